#pragma once
// Error codes of the platform layer and the calling thread's last error.
// The codes keep the numbers the classic system used, because callers compare and store
// them (a registry query answers MoreData = 234, a failed open leaves FileNotFound = 2).
// Every platform call that fails sets the last error; a call that succeeds may leave it.

#include <cstdint>
#include <string>

namespace plat {

enum class Error : uint32_t {
    Success = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    NotEnoughMemory = 8,
    InvalidData = 13,
    OutOfMemory = 14,
    InvalidDrive = 15,
    NotSameDevice = 17,
    NoMoreFiles = 18,
    WriteProtect = 19,
    NotReady = 21,
    SharingViolation = 32,
    LockViolation = 33,
    HandleEof = 38,
    NotSupported = 50,
    BadNetPath = 53,
    FileExists = 80,
    InvalidParameter = 87,
    BrokenPipe = 109,
    DiskFull = 112,
    InsufficientBuffer = 122,
    InvalidName = 123,
    NegativeSeek = 131,
    DirNotEmpty = 145,
    NotLocked = 158,
    BadPathName = 161,
    ModNotFound = 126,
    ProcNotFound = 127,
    AlreadyExists = 183,
    BadExeFormat = 193,
    FilenameTooLong = 206,
    MoreData = 234,
    WaitTimeout = 258,
    NoMoreItems = 259,
    Directory = 267,
    NotOwner = 288,
    TooManyPosts = 298,
    RegistryCorrupt = 1015,
    DllInitFailed = 1114,
    ResourceDataNotFound = 1812,
    ResourceTypeNotFound = 1813,
    KeyDeleted = 1018,
};

// Last error of the calling thread.
Error last_error();
void set_last_error(Error e);

// The message text of a code, as shown to the user ("The system cannot find the file
// specified."); an unknown code gives "Unknown error <n>.".
std::string error_text(Error e);
inline std::string error_text(uint32_t code) { return error_text(static_cast<Error>(code)); }

// The code that stands for a host errno value.
Error error_from_errno(int err);

}  // namespace plat
