#pragma once
// The loader tests' server module (lmcounter.dll): one class, Counter, and a few exports
// through which the tests watch the module's entry and statics.

#include <cstdint>

#include "platform/com/unknown.h"

namespace counter_module {

inline constexpr plat::com::Guid kClsidCounter{0x6C6D6374, 0x0001, 0x4A11, {0x8E, 0x20, 0x1C, 0x4B, 0x7D, 0x55, 0x90, 0x01}};
inline constexpr plat::com::Guid kIidCounter{0x6C6D6374, 0x0002, 0x4A11, {0x8E, 0x20, 0x1C, 0x4B, 0x7D, 0x55, 0x90, 0x02}};
inline constexpr const char* kDescription = "Counter test class";

struct ICounter : plat::com::IUnknown {
    // Adds n to the object's total and answers the new total.
    virtual int32_t Add(int32_t n) = 0;

protected:
    ~ICounter() = default;
};

// Exports of the module (C symbols).
using BumpEntry = int (*)();                  // lmcounter_bump: adds 1 to a function-local static
using CountEntry = int (*)();                 // lmcounter_attaches: attach calls seen by this mapping
using WatchEntry = void (*)(int* detaches);   // lmcounter_watch: the detach entry adds 1 to *detaches
using SelfEntry = uint32_t (*)();             // lmcounter_self: the handle the attach entry was given
using MainEntry = int (*)(int);               // exported as "main": answers its argument + 1000

}  // namespace counter_module
