#pragma once
// Window classes: named templates of windows (procedure, class style, cursor, icons,
// background, extra bytes), registered by name and looked up without regard to case.
//
// A class belongs to the instance (module value) that registered it; a global class
// (ClassStyle::GlobalClass) and the system's own classes serve every instance. Registering a
// name that the same instance (or a global class) already has is refused and changes nothing,
// so a repeated registration is harmless. A class with windows cannot be unregistered.
// Class names and registered messages share one table of atoms, 0xC000..0xFFFF.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gfx/types.h"
#include "platform/win/types.h"

namespace plat::win {

struct ClassInfo {
    std::string name;
    WndProc proc = nullptr;
    uint32_t style = 0;        // ClassStyle::
    int class_extra = 0;       // bytes of class data, 0..kMaxExtraBytes
    int window_extra = 0;      // bytes of data in every window, 0..kMaxExtraBytes
    uintptr_t instance = 0;
    gfx::IconId icon;
    gfx::IconId small_icon;
    gfx::IconId cursor;        // set over the client area by the default procedure; null: none
    // A brush, or (values 1..31) a system colour index plus one; null: the window erases its
    // own background.
    gfx::GdiId background;
    std::string menu_name;
};

inline constexpr int kMaxExtraBytes = 4096;

// Answers the class atom, or 0 with the last error set (ClassAlreadyExists, InvalidParameter
// for a missing name or procedure or a bad extra size).
uint16_t register_class(const ClassInfo& info);
// A class of the system itself (controls, dialogs, menus): it serves every instance, comes
// after an instance's own and global classes of the name, cannot be unregistered and
// survives reset_desktop.
uint16_t register_system_class(const ClassInfo& info);
bool unregister_class(std::string_view name, uintptr_t instance = 0);
// The class that windows made by `instance` under `name` would get.
bool class_info(std::string_view name, uintptr_t instance, ClassInfo* out);
std::string class_name(WinId win);
// Class data: a Gcl:: index, or a byte offset into the class extra bytes (4 bytes read).
intptr_t class_long(WinId win, int index);
// Answers the previous value; 0 with InvalidIndex for an index out of range.
intptr_t set_class_long(WinId win, int index, intptr_t value);

}  // namespace plat::win
