#pragma once
// Windows paths to host paths. Inside the program every path is a Windows path in CP1252
// ("C:\Songs\Démo.all"); only this unit knows where it lives on the host.
//
// - Drives: a map from letters to host folders. By default only C: is mapped, to the host
//   root, so "C:\home\me\a.all" is "/home/me/a.all". A letter that is not mapped gives
//   Error::InvalidDrive. UNC paths ("\\server\share\...") are refused with BadNetPath.
// - Separators: '\' and '/' both separate components; "." and ".." are resolved as text
//   and never climb above the drive root. Relative paths resolve against one process-wide
//   current directory (a Windows path); "\x" is rooted on the current directory's drive,
//   "D:x" resolves against the current directory when it is on D: and against D:'s root
//   otherwise (there are no per-drive current folders).
// - Letter case: each component is looked up exactly first; when no such name exists the
//   folder is scanned for names equal without regard to case (ASCII and CP1252 letters).
//   When several differ only in case, the first in byte order of the host name wins.
//   Components that do not exist keep the case they were given.
// - Names: CP1252 bytes become UTF-8 on the host and back. Components holding the five
//   bytes CP1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), control characters or
//   any of < > : " | ? * are refused with InvalidName. Host names that CP1252 cannot
//   spell come back with '?' in their place.
// - Length: a path longer than 259 characters, as given or once made absolute, is refused
//   with FilenameTooLong (every call that takes a path by name checks it).
// The map and the current directory are guarded by one lock; lookups may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace plat::fs {

inline constexpr std::size_t kMaxPath = 260;  // characters, the terminating zero included

// Maps a drive letter (either case) to an existing host folder (absolute). False with
// InvalidDrive for a letter outside A-Z, PathNotFound when the folder does not exist.
bool map_drive(char letter, std::string_view host_folder);
bool unmap_drive(char letter);
// Back to the default: C: is the host root, no other drive.
void reset_drive_map();
// Bit 0 for A:, bit 2 for C:, ... for every mapped drive.
uint32_t mapped_drives();
std::optional<std::string> drive_host_root(char letter);

// The process-wide current directory, a full Windows path ("C:\home\me", "D:\").
// Starts as the Windows form of the host's working directory.
std::string current_directory();
// False (PathNotFound, FileNotFound, InvalidDrive, ...) unless the path is an existing folder.
bool set_current_directory(std::string_view windows_path);

// The absolute, normalised Windows form of a path: upper-case drive letter, '\' separators,
// "." and ".." resolved, no trailing separator except after the root. No disk access.
std::optional<std::string> full_path(std::string_view windows_path);

struct ResolvedPath {
    std::string windows;   // full Windows path as given (full_path's answer)
    std::string host;      // host path, UTF-8, with the case found on disk
    bool exists = false;         // the last component exists on disk
    bool parent_exists = false;  // every folder above the last component exists
    bool is_root = false;        // the path is a drive root
    // The host's status of the path, a last link not followed, when the look-up found the
    // path as given: the file calls take it instead of looking again.
    std::optional<struct stat> status;
};
// Full resolution, with the case-insensitive lookup on disk. Sets the last error on failure.
std::optional<ResolvedPath> resolve_path(std::string_view windows_path);
// Only the host path of a Windows path, for the rare caller that hands it to a host library.
std::optional<std::string> host_path(std::string_view windows_path);
// The Windows path of a host path, through the drive whose folder is the longest prefix of
// it (on a component boundary; the first letter wins a tie). Relative host paths are taken
// from the host's working directory. PathNotFound when no mapped drive holds it.
std::optional<std::string> host_to_windows(std::string_view host_path);

// CP1252 to UTF-8; undefined bytes become U+FFFD.
std::string ansi_to_utf8(std::string_view cp1252);
// UTF-8 to CP1252; code points CP1252 has no byte for, and bytes that are not UTF-8,
// become the fallback character.
std::string utf8_to_ansi(std::string_view utf8, char fallback = '?');

// CP1252 to UTF-16, one unit per byte; undefined bytes become U+FFFD.
std::u16string ansi_to_utf16(std::string_view cp1252);
// UTF-16 to CP1252; units CP1252 has no byte for (a surrogate pair counts as one) become the
// fallback character.
std::string utf16_to_ansi(std::u16string_view utf16, char fallback = '?');

// Upper case of a CP1252 character (ASCII and the accented and Latin-extended letters).
char ansi_upper(char c);
// Equality without regard to case, in CP1252.
bool equal_no_case(std::string_view a, std::string_view b);

}  // namespace plat::fs
