#pragma once
// Result codes of the COM layer with their classic numbers. Negative (bit 31 set) is a
// failure. Codes of the 0x8007xxxx family carry a platform error code in the low 16 bits.

#include <cstdint>
#include <string>

#include "platform/base/error.h"
#include "platform/base/module.h"

namespace plat::com {

using HResult = int32_t;

constexpr HResult hresult(uint32_t bits) { return static_cast<HResult>(bits); }
constexpr bool succeeded(HResult r) { return r >= 0; }
constexpr bool failed(HResult r) { return r < 0; }

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNotImpl = hresult(0x80004001);
inline constexpr HResult kNoInterface = hresult(0x80004002);
inline constexpr HResult kPointer = hresult(0x80004003);
inline constexpr HResult kAbort = hresult(0x80004004);
inline constexpr HResult kFail = hresult(0x80004005);
inline constexpr HResult kUnexpected = hresult(0x8000FFFF);
inline constexpr HResult kAccessDenied = hresult(0x80070005);
inline constexpr HResult kHandle = hresult(0x80070006);
inline constexpr HResult kOutOfMemory = hresult(0x8007000E);
inline constexpr HResult kInvalidArg = hresult(0x80070057);
inline constexpr HResult kClassNoAggregation = hresult(0x80040110);
inline constexpr HResult kClassNotAvailable = hresult(0x80040111);
inline constexpr HResult kClassNotRegistered = hresult(0x80040154);
inline constexpr HResult kNotInitialized = hresult(0x800401F0);
inline constexpr HResult kSelfRegTypeLib = hresult(0x80040200);
inline constexpr HResult kSelfRegClass = hresult(0x80040201);
// Platform errors as results, for the failures of loading a server module.
inline constexpr HResult kFileNotFound = hresult(0x80070002);
inline constexpr HResult kModuleNotFound = hresult(0x8007007E);
inline constexpr HResult kProcNotFound = hresult(0x8007007F);
inline constexpr HResult kBadExeFormat = hresult(0x800700C1);
inline constexpr HResult kDllInitFailed = hresult(0x8007045A);

// A platform error code as a result: Success is kOk, anything else 0x8007xxxx.
constexpr HResult from_error(Error e) {
    const uint32_t code = static_cast<uint32_t>(e);
    return code == 0 ? kOk : hresult(0x80070000u | (code & 0xFFFFu));
}

// Why a server module could not be had: NotFound and LoadFailed are kModuleNotFound (a
// missing dependency is a missing module too), BadFormat kBadExeFormat, Refused
// kDllInitFailed, SymbolNotFound kProcNotFound.
HResult from_module_status(ModuleStatus s);

// A short text for a result ("The class is not registered."); unknown codes give
// "Result 0x8XXXXXXX." and successes without a text "Success.".
std::string result_text(HResult r);

}  // namespace plat::com
