/*
 * Maps the module layer's statuses to result codes and result codes to sentences for a person.
 * Both functions are plain switches without state, so they can be called from any thread. A value
 * that a switch does not list falls through to a general answer behind it.
 */
#include "platform/com/result.h"

#include <cstdio>

namespace plat::com {

HResult from_module_status(ModuleStatus s) {
    switch (s) {
    case ModuleStatus::Ok: return kOk;
    case ModuleStatus::NotFound:
    case ModuleStatus::LoadFailed: return kModuleNotFound;
    case ModuleStatus::BadFormat: return kBadExeFormat;
    case ModuleStatus::Refused: return kDllInitFailed;
    case ModuleStatus::InvalidHandle: return kHandle;
    case ModuleStatus::SymbolNotFound:
    case ModuleStatus::OrdinalNotFound:
    case ModuleStatus::DataOnly: return kProcNotFound;
    // These statuses have no result code of their own here, so a caller sees kFail and cannot tell
    // them apart.
    case ModuleStatus::NoResources:
    case ModuleStatus::NoVersion:
    case ModuleStatus::Damaged: return kFail;
    }
    // The switch has no default, which lets a compiler warn when a status is added; a value
    // outside the enumeration ends here.
    return kFail;
}

std::string result_text(HResult r) {
    switch (r) {
    case kOk: return "Success.";
    case kFalse: return "Success, answered false.";
    case kNotImpl: return "Not implemented.";
    case kNoInterface: return "The object does not have that interface.";
    case kPointer: return "A required pointer is missing.";
    case kAbort: return "The operation was aborted.";
    case kFail: return "Unspecified failure.";
    case kUnexpected: return "Unexpected failure.";
    case kAccessDenied: return "Access is denied.";
    case kHandle: return "The handle is not valid.";
    case kOutOfMemory: return "Out of memory.";
    case kInvalidArg: return "An argument is not valid.";
    case kClassNoAggregation: return "The class does not support aggregation.";
    case kClassNotAvailable: return "The module does not provide that class.";
    case kClassNotRegistered: return "The class is not registered.";
    case kNotInitialized: return "COM is not initialised on this thread.";
    case kSelfRegTypeLib: return "The module could not register its type library.";
    case kSelfRegClass: return "The module could not register its classes.";
    case kFileNotFound: return "The file could not be found.";
    case kModuleNotFound: return "The module could not be found or loaded.";
    case kProcNotFound: return "The module lacks a required entry.";
    case kBadExeFormat: return "The file is not a module of this machine.";
    case kDllInitFailed: return "The module's entry refused the load.";
    }
    // Reached only by codes without a text above. A positive code such as 2 counts as success; a
    // negative one such as 0x80070020 goes on to be printed as "Result 0x80070020.".
    if (succeeded(r)) return "Success.";
    char buf[32];
    std::snprintf(buf, sizeof buf, "Result 0x%08X.", static_cast<unsigned>(r));
    return buf;
}

}  // namespace plat::com
