#pragma once
// SmErrorBits: the engine's error word. Any engine unit on any thread ORs bits into the
// pending word; the transport exports and SM_error move them into the reported word, and
// SM_error hands that to the host and clears it. A bit never clears on its own.

#include <cstdint>

enum SmErrorBits : uint32_t {
    kSmErrorHalfOutOfStep = 0x1,        // an untimed buffer half did not follow the previous one
    kSmErrorTimeCodeLocked = 0x2,
    kSmErrorTimeCodeLost = 0x4,
    kSmErrorSegmentPoolEmpty = 0x8,
    kSmErrorDiskRequest = 0x10,         // with one of the request-kind bits below
    kSmErrorUnknownRequest = 0x20,
    kSmErrorTimeCodeSilent = 0x80,
    kSmErrorNoDriverA = 0x100,
    kSmErrorNoDriverB = 0x200,
    kSmErrorRecordWrite = 0x400,
    kSmErrorDriverReset = 0x800,
    kSmErrorDriverHeld = 0x1000,        // the driver held the engine for more than 750 ms
    kSmErrorOutOfMemory = 0x2000,
    kSmErrorDriver = 0x4000,            // its text is kept for SM_getDRAVError
    kSmErrorRateChanged = 0x8000,
    kSmErrorDiskRead = 0x10000,
    kSmErrorDiskWrite = 0x20000,
    kSmErrorDiskOpen = 0x40000,
    kSmErrorDiskClose = 0x80000,
    kSmErrorDiskOther = 0x100000,

    kSmErrorNoDriver = kSmErrorNoDriverA | kSmErrorNoDriverB | kSmErrorDriver,   // 0x4300
    kSmErrorSwitchFailed = kSmErrorNoDriverA | kSmErrorNoDriverB,                // 0x300
};
