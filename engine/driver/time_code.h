#pragma once
// SmTimeCodeReader: the engine's one reader of the external time code that a DRAV driver may
// deliver with each timed buffer half. It switches reading on and off in the driver, hands out
// the current code position in samples (less the offset) and follows the code's continuity
// once per half, telling the host through the error word when it locked to the code (0x2),
// lost the lock (0x4) and when the code stopped coming (0x80).
//
// Threads: switching runs on the host's thread under the engine lock; the pointer is stored
// and the lock followed on the thread that announces the half. Nothing here allocates.

#include <cstdint>

struct DravTimeCode;

struct SmTimeCodeReader {
    double cached = 0.0;            // samples; 0 = not computed for this half
    double lastPosition = 0.0;      // where the lock logic expects the code
    const DravTimeCode* timeCode = nullptr;
    uint32_t lastHigh = 0, lastLow = 0;
    int32_t offset = 0;
    int32_t freewheel = 0;          // samples the lock survives without code
    int32_t runLength = 0;          // samples the code advanced without a break
    int32_t lockThreshold = 24000;
    uint32_t lossCounter = 0;
    bool enabled = false, locked = false, lost = false;
};

extern SmTimeCodeReader smTimeCode;

// Switches reading (1/0); a positive offset replaces the stored one even when nothing else
// changes or the driver refuses.
int32_t setTimeCodeRead(bool on, int32_t offset);
bool timeCodeReadingOn();
// The timed half's record, kept while reading is on.
void setTimeCodePointer(const DravTimeCode* timeCode);
double currentTimeCode();
// Once per buffer half, before the position is taken.
void updateTimeCode();
void resetTimeCodeLock();
// The reader as the library makes it: off, no offset, no pointer.
void resetTimeCodeReader();
