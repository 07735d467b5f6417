#pragma once
// The shell-link object: a shortcut file loaded, resolved and asked for its target's path.
// The COM loader serves its class itself (after the classes the process registers), so
// create_instance(kClsidShellLink, ...) works without a registry entry.
//
// A shortcut on this platform is a host symbolic link: Load reads where the link points
// (a target relative to the link's folder is taken from there) and keeps the target as a
// full Windows path. A file that is no symbolic link, such as a binary shortcut another
// system wrote, is not read: Load answers kFail and the object stays without target. A
// target outside every mapped drive cannot be named and fails Load with the PathNotFound
// result. Resolve checks that the target still exists; there is no search for a target
// that moved, so a missing one fails with the FileNotFound result, with or without user
// interface. The file layer keeps no short names: GetPath gives the full path for either
// form.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/com/unknown.h"

namespace plat::com {

inline constexpr Guid kClsidShellLink{0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidShellLinkA{0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidPersistFile{0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Resolve flags; with NoUi the high 16 bits are the search time in ms (unused here).
namespace Slr {
inline constexpr uint32_t NoUi = 0x0001;
inline constexpr uint32_t AnyMatch = 0x0002;
inline constexpr uint32_t Update = 0x0004;
inline constexpr uint32_t NoSearch = 0x0010;
}  // namespace Slr
// GetPath flags.
namespace Slgp {
inline constexpr uint32_t ShortPath = 0x1;
inline constexpr uint32_t UncPriority = 0x2;
inline constexpr uint32_t RawPath = 0x4;
}  // namespace Slgp

struct IPersistFile : IUnknown {
    // Reads the shortcut at a Windows path given in UTF-16. The mode is accepted; the file is
    // only read. kOk, kFail for a file that is no shortcut, the file layer's error as a
    // result (from_error) for a path that cannot be reached, kPointer for a null name.
    virtual HResult Load(const char16_t* file, uint32_t mode) = 0;

protected:
    ~IPersistFile() = default;
};

struct IShellLinkA : IUnknown {
    // The target's full Windows path (CP1252) into out, capacity bytes with the zero; the
    // find data is not filled. kOk; kFalse with an empty text before a successful Load;
    // the InsufficientBuffer result with an empty text when the path does not fit (nothing
    // is cut); kInvalidArg for no buffer.
    virtual HResult GetPath(char* out, int32_t capacity, void* find_data, uint32_t flags) = 0;
    // kOk when the loaded target exists; the FileNotFound result when it is gone, kFail
    // before a successful Load. The window is not used: nothing is shown.
    virtual HResult Resolve(uintptr_t window, uint32_t flags) = 0;

protected:
    ~IShellLinkA() = default;
};

// The class object of the shell link (lives for the whole run).
IClassFactory& shell_link_factory();

}  // namespace plat::com
