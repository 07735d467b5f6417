/*
 * Keeps the list of window classes and the table of name atoms, both in the shared State under the
 * one mutex. Registration checks the request, looks for a clash, takes an atom and appends a
 * ClassRec; lookup walks the same list and prefers an instance's own class to a global one, and a
 * global one to a system one. The records are held by unique_ptr, so the plain pointer a window
 * keeps to its class stays good while the list grows. Functions ending in _locked expect the
 * caller to hold the mutex; the public ones take it themselves.
 */
#include "platform/win/windows/window_class.h"

#include <cstring>

#include "platform/gfx/objects.h"
#include "platform/win/internal.h"

namespace plat::win {

namespace detail {

namespace {

// Folds only the letters A to Z, whatever the locale, so "Edit" and "EDIT" become one key while
// accented letters in upper and lower case stay different.
std::string lower_name(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool same_name(std::string_view a, std::string_view b) { return lower_name(a) == lower_name(b); }

// Read from the live style on every lookup, so writing Gcl::Style through set_class_long also
// changes which instances find the class.
bool is_global(const ClassRec& c) { return (c.info.style & ClassStyle::GlobalClass) != 0; }

ClassRec* class_of_locked(WinId win) {
    Window* w = find_locked(win);
    return w ? w->cls : nullptr;
}

// Reads or writes `size` bytes at an offset of a block; false when they do not fit.
bool extra_access(std::vector<uint8_t>& block, int offset, size_t size, int64_t* value, bool write) {
    // The sign is tested first because a negative offset would turn into a huge size_t. With a
    // block of 8 bytes and size 4, offset 4 still fits (4 + 4 = 8), while offset 5 is refused.
    if (offset < 0 || static_cast<size_t>(offset) + size > block.size()) {
        set_last_error(WinError::InvalidIndex);
        return false;
    }
    if (write) {
        if (size == 4) {
            const int32_t v = static_cast<int32_t>(*value);
            // Copied with memcpy because an offset need not be a multiple of the value's size.
            std::memcpy(block.data() + offset, &v, 4);
        } else {
            std::memcpy(block.data() + offset, value, 8);
        }
        return true;
    }
    if (size == 4) {
        int32_t v;
        // Going through int32_t extends the sign: four bytes of 0xFF read back as -1, not as
        // 4294967295.
        std::memcpy(&v, block.data() + offset, 4);
        *value = v;
    } else {
        std::memcpy(value, block.data() + offset, 8);
    }
    return true;
}

}  // namespace

// Answers the atom the name already has, in whatever case it was first written, or hands out the
// next number. Answers 0 for an empty name and once the numbers up to Msg::RegisteredLast are used
// up. Unregistering a class leaves its atom in the table, so the name gets the same one again.
uint16_t atom_locked(std::string_view name) {
    if (name.empty()) return 0;
    State& s = state();
    const std::string key = lower_name(name);
    if (auto it = s.atoms.find(key); it != s.atoms.end()) return it->second;
    if (s.next_atom > Msg::RegisteredLast) return 0;
    const auto atom = static_cast<uint16_t>(s.next_atom++);
    s.atoms.emplace(key, atom);
    return atom;
}

// A class of the asking instance ends the search at once; global and system matches are only
// remembered, because an own class may still follow later in the list.
ClassRec* find_class_locked(std::string_view name, uintptr_t instance) {
    State& s = state();
    ClassRec* global = nullptr;
    ClassRec* system = nullptr;
    for (auto& c : s.classes) {
        if (!same_name(c->info.name, name)) continue;
        if (c->system) {
            if (!system) system = c.get();
        } else if (is_global(*c)) {
            if (!global) global = c.get();
        } else if (c->info.instance == instance) {
            return c.get();
        }
    }
    return global ? global : system;
}

namespace {

ClassRec* add_class_locked(const ClassInfo& info, bool system) {
    if (info.name.empty() || !info.proc || info.class_extra < 0 || info.class_extra > kMaxExtraBytes ||
        info.window_extra < 0 || info.window_extra > kMaxExtraBytes) {
        set_last_error(Error::InvalidParameter);
        return nullptr;
    }
    State& s = state();
    for (auto& c : s.classes) {
        // System and other classes never clash with each other, so a program may register a name
        // the system also uses and find_class_locked then prefers the program's class. Among the
        // others only a global class or one of the same instance is in the way; instances 1 and 2
        // can each have their own "Main".
        if (!same_name(c->info.name, info.name) || c->system != system) continue;
        if (system || is_global(*c) || c->info.instance == info.instance) {
            set_last_error(WinError::ClassAlreadyExists);
            return nullptr;
        }
    }
    // Taken only after the checks above, so a refused registration uses up no atom.
    const uint16_t atom = atom_locked(info.name);
    if (!atom) {
        set_last_error(Error::NotEnoughMemory);
        return nullptr;
    }
    auto rec = std::make_unique<ClassRec>();
    rec->info = info;
    rec->atom = atom;
    rec->system = system;
    rec->extra.assign(static_cast<size_t>(info.class_extra), 0);
    s.classes.push_back(std::move(rec));
    return s.classes.back().get();
}

}  // namespace

// Windows point straight at their ClassRec, so those of the erased classes must be gone or never
// used again once this runs. The system classes stay, with their window counts back at 0.
void reset_classes_locked() {
    State& s = state();
    std::erase_if(s.classes, [](const std::unique_ptr<ClassRec>& c) { return !c->system; });
    for (auto& c : s.classes) c->windows = 0;
}

gfx::GdiId background_brush(gfx::GdiId background) {
    // The value is one higher than the colour index so that 0 can mean no brush: 6 gives the brush
    // of system colour 5. Null and real brushes pass through unchanged.
    if (background.v >= 1 && background.v <= 31) return gfx::sys_color_brush(static_cast<int>(background.v - 1));
    return background;
}

}  // namespace detail

using namespace detail;

uint16_t register_class(const ClassInfo& info) {
    Guard lock(mutex());
    ClassRec* c = add_class_locked(info, false);
    return c ? c->atom : 0;
}

uint16_t register_system_class(const ClassInfo& info) {
    Guard lock(mutex());
    ClassRec* c = add_class_locked(info, true);
    return c ? c->atom : 0;
}

bool unregister_class(std::string_view name, uintptr_t instance) {
    Guard lock(mutex());
    State& s = state();
    for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
        ClassRec& c = **it;
        // A global class too is removed only under the instance that registered it, although every
        // instance can find it.
        if (c.system || !same_name(c.info.name, name) || c.info.instance != instance) continue;
        if (c.windows > 0) {
            set_last_error(WinError::ClassHasWindows);
            return false;
        }
        s.classes.erase(it);
        return true;
    }
    set_last_error(WinError::ClassDoesNotExist);
    return false;
}

bool class_info(std::string_view name, uintptr_t instance, ClassInfo* out) {
    Guard lock(mutex());
    ClassRec* c = find_class_locked(name, instance);
    if (!c) {
        set_last_error(WinError::ClassDoesNotExist);
        return false;
    }
    // A copy, so the caller can use it after the lock is released; a null out just asks whether
    // the class exists.
    if (out) *out = c->info;
    return true;
}

std::string class_name(WinId win) {
    Guard lock(mutex());
    ClassRec* c = class_of_locked(win);
    return c ? c->info.name : std::string();
}

namespace {

// One access path for reading and writing class data: answers the old value.
intptr_t class_long_access(WinId win, int index, intptr_t value, bool write) {
    Guard lock(mutex());
    ClassRec* c = class_of_locked(win);
    if (!c) return 0;
    ClassInfo& i = c->info;
    if (index >= 0) {
        int64_t v = value;
        int64_t old = 0;
        // This read also checks the range, so the write after it cannot fail and nothing is
        // changed for a bad index.
        if (!extra_access(c->extra, index, 4, &old, false)) return 0;
        if (write) extra_access(c->extra, index, 4, &v, true);
        return static_cast<intptr_t>(old);
    }
    intptr_t old = 0;
    auto swap_u32 = [&](uint32_t& field) {
        old = static_cast<intptr_t>(field);
        if (write) field = static_cast<uint32_t>(value);
    };
    auto swap_icon = [&](gfx::IconId& field) {
        old = static_cast<intptr_t>(field.v);
        if (write) field = gfx::IconId{static_cast<uint32_t>(value)};
    };
    switch (index) {
    case Gcl::Background:
        old = static_cast<intptr_t>(i.background.v);
        if (write) i.background = gfx::GdiId{static_cast<uint32_t>(value)};
        break;
    case Gcl::Cursor: swap_icon(i.cursor); break;
    case Gcl::Icon: swap_icon(i.icon); break;
    case Gcl::SmallIcon: swap_icon(i.small_icon); break;
    case Gcl::Style: swap_u32(i.style); break;
    case Gcl::Module:
        old = static_cast<intptr_t>(i.instance);
        if (write) i.instance = static_cast<uintptr_t>(value);
        break;
    case Gcl::WndProc:
        old = reinterpret_cast<intptr_t>(i.proc);
        // A null procedure is ignored, keeping the rule from registration that a class has one;
        // the answer is still the current procedure.
        if (write && value) i.proc = reinterpret_cast<WndProc>(value);
        break;
    case Gcl::WindowExtra:
    case Gcl::ClassExtra:
    case Gcl::Atom:
    case Gcl::MenuName:
        // Sizes, the atom and the menu name are fixed once registered.
        if (write) {
            set_last_error(WinError::InvalidIndex);
            return 0;
        }
        old = index == Gcl::WindowExtra ? i.window_extra : index == Gcl::ClassExtra ? i.class_extra
            : index == Gcl::Atom       ? c->atom
                                       : 0;
        break;
    default: set_last_error(WinError::InvalidIndex); return 0;
    }
    return old;
}

}  // namespace

intptr_t class_long(WinId win, int index) { return class_long_access(win, index, 0, false); }

intptr_t set_class_long(WinId win, int index, intptr_t value) { return class_long_access(win, index, value, true); }

}  // namespace plat::win
