/*
 * Keeps one error code per thread and translates codes in two directions: into message text for
 * people, and from host errno values into the platform's own numbers. A platform call that fails
 * stores its code with set_last_error, often after passing errno through error_from_errno, and the
 * caller reads it back with last_error on the same thread. The two translations are plain lookups
 * that neither read nor change the stored code.
 */
#include "platform/base/error.h"

#include <cerrno>

namespace plat {

namespace {
// Each thread has its own copy, starting at Success, so no lock is needed and a failure on one
// thread cannot replace the code another thread is about to read.
thread_local Error t_last_error = Error::Success;
}

Error last_error() { return t_last_error; }
// Reading does not clear the value, so a code stays until the next store on the same thread, which
// may store Success.
void set_last_error(Error e) { t_last_error = e; }

// The switch has no default: a value without a case leaves it and reaches the numbered text below,
// and compilers that check enum switches can report an enumerator that lacks a message.
std::string error_text(Error e) {
    switch (e) {
    case Error::Success: return "The operation completed successfully.";
    case Error::InvalidFunction: return "Incorrect function.";
    case Error::FileNotFound: return "The system cannot find the file specified.";
    case Error::PathNotFound: return "The system cannot find the path specified.";
    case Error::TooManyOpenFiles: return "The system cannot open the file.";
    case Error::AccessDenied: return "Access is denied.";
    case Error::InvalidHandle: return "The handle is invalid.";
    case Error::NotEnoughMemory: return "Not enough storage is available to process this command.";
    case Error::InvalidData: return "The data is invalid.";
    case Error::OutOfMemory: return "Not enough storage is available to complete this operation.";
    case Error::InvalidDrive: return "The system cannot find the drive specified.";
    case Error::NotSameDevice: return "The system cannot move the file to a different disk drive.";
    case Error::NoMoreFiles: return "There are no more files.";
    case Error::WriteProtect: return "The media is write protected.";
    case Error::NotReady: return "The device is not ready.";
    case Error::SharingViolation:
        return "The process cannot access the file because it is being used by another process.";
    case Error::LockViolation:
        return "The process cannot access the file because another process has locked a portion of the file.";
    case Error::HandleEof: return "Reached the end of the file.";
    case Error::NotSupported: return "The request is not supported.";
    case Error::BadNetPath: return "The network path was not found.";
    case Error::FileExists: return "The file exists.";
    case Error::InvalidParameter: return "The parameter is incorrect.";
    case Error::BrokenPipe: return "The pipe has been ended.";
    case Error::DiskFull: return "There is not enough space on the disk.";
    case Error::InsufficientBuffer: return "The data area passed to a system call is too small.";
    case Error::InvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case Error::NegativeSeek:
        return "An attempt was made to move the file pointer before the beginning of the file.";
    case Error::DirNotEmpty: return "The directory is not empty.";
    case Error::NotLocked: return "The segment is already unlocked.";
    case Error::BadPathName: return "The specified path is invalid.";
    case Error::ModNotFound: return "The specified module could not be found.";
    case Error::ProcNotFound: return "The specified procedure could not be found.";
    case Error::BadExeFormat: return "The module is not a valid application.";
    case Error::AlreadyExists: return "Cannot create a file when that file already exists.";
    case Error::FilenameTooLong: return "The filename or extension is too long.";
    case Error::MoreData: return "More data is available.";
    case Error::WaitTimeout: return "The wait operation timed out.";
    case Error::NoMoreItems: return "No more data is available.";
    case Error::Directory: return "The directory name is invalid.";
    case Error::NotOwner: return "Attempt to release mutex not owned by caller.";
    case Error::TooManyPosts: return "Too many posts were made to a semaphore.";
    case Error::RegistryCorrupt: return "The registry is corrupted.";
    case Error::DllInitFailed: return "A dynamic link library (DLL) initialization routine failed.";
    case Error::ResourceDataNotFound: return "The specified image file did not contain a resource section.";
    case Error::ResourceTypeNotFound: return "The specified resource type cannot be found in the image file.";
    case Error::KeyDeleted: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    }
    // Numbers outside the enumeration arrive through the uint32_t overload; 5000 gives "Unknown
    // error 5000.".
    return "Unknown error " + std::to_string(static_cast<uint32_t>(e)) + ".";
}

// Several errno values share one code, so the mapping cannot be reversed. A caller that needs
// another answer for one value tests errno first, as create_folder and remove_folder do with
// EEXIST.
Error error_from_errno(int err) {
    switch (err) {
    case 0: return Error::Success;
    case ENOENT: return Error::FileNotFound;
    case ENOTDIR: return Error::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return Error::AccessDenied;
    case EBADF: return Error::InvalidHandle;
    case ENOMEM: return Error::NotEnoughMemory;
    case EMFILE:
    case ENFILE: return Error::TooManyOpenFiles;
    case EEXIST: return Error::FileExists;
    case EINVAL: return Error::InvalidParameter;
    case ENOSPC:
    case EDQUOT: return Error::DiskFull;
    case ENAMETOOLONG: return Error::FilenameTooLong;
    case ENOTEMPTY: return Error::DirNotEmpty;
    case EPIPE: return Error::BrokenPipe;
    case EXDEV: return Error::NotSameDevice;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a case of its own would be a duplicate
    // label there.
    case EAGAIN: return Error::LockViolation;
    case ENOTSUP: return Error::NotSupported;
    // An errno without a case still yields a failure code, so a failed call is never recorded as
    // Success.
    default: return Error::InvalidFunction;
    }
}

}  // namespace plat
