#pragma once
// The configuration test the driver object runs on itself, as the driver object sees it: the
// prompts that ask whether to test, and the 30-second test acting as a host of the driver's
// own interface (prepare, run, release). The driver reaches it through DravMmeServices, so
// that tests answer the prompts and the test's verdict themselves.

#include <cstdint>

#include "drivers/common/drav_driver.h"

class SelfTest {
public:
    // Which prompt: first start (dialog 138), changed configuration (140), never tested or
    // failed (142), card changed (146).
    enum PromptKind : int32_t { kFirstStart = 1, kChanged = 2, kUntested = 3, kCardChanged = 4 };
    // 1 test, 0 not. The alert word comes and goes: the prompts' "show this alert next time"
    // box sets or clears its bits 0x4 and 0x8.
    virtual int32_t prompt(DravDriver* driver, int32_t kind, int32_t* alert) = 0;
    // Allocates the driver's buffers for a test of `ms` milliseconds: 0, or the failed step.
    virtual int32_t prepare(DravDriver* driver, int32_t ms) = 0;
    // Streams and judges: 0 passed, -1 failed, -2 aborted or not prepared, -1000 not every
    // device started.
    virtual int32_t run(uint32_t parent, DravDriver* driver, int32_t showFailure, int32_t stopAtFirstLoss) = 0;
    // Stops and releases what prepare and run took: 0, -1 without a driver.
    virtual int32_t release(DravDriver* driver) = 0;

protected:
    ~SelfTest() = default;
};
