#pragma once
// TmTimeRecord: the one record that holds the MIDI extension's clock (song time and position,
// tempo, signature, frame type, transport, locators, sync state, task-list counts, caches).
// TM 40 hands out its address; the program exports it as `glbtm` and modules read it every
// frame, so the layout is fixed byte for byte (696 bytes, little-endian). The timer thread
// writes most fields; the lock counter (0x74) and the tick nesting level (0x14A) are only
// ever changed atomically (see song/model/rt_lock.h).
//
// Fields that held an address keep their 32-bit width and read 0: addresses are 64 bits
// here, so the extension keeps them beside the record (TimeRecordLinks). The id of the thread
// inside a tick, which the lock needs, sits in the reserved bytes at 0x268.
//
// Units: time in subframes (80 per frame, a timer tick is 2); position in ticks (384 per
// quarter); tempo in bpm x 1000.

#include <cstddef>
#include <cstdint>

#include "song/model/rt_lock.h"

#pragma pack(push, 1)
struct alignas(8) TmTimeRecord {
    // Position header, 0x00..0x3F (copied as one block to and from the cycle snapshot).
    int32_t time;                 // 00 subframes
    int32_t position;             // 04 ticks
    uint32_t nextTempoRecord;     // 08 address field, 0 (TimeRecordLinks)
    int32_t nextTempoPosition;    // 0C
    int32_t tempo;                // 10 bpm x 1000
    uint8_t reserved14[4];
    int16_t beatTicksLeft;        // 18
    int16_t ticksPerBeat;         // 1A
    int16_t barBeatsLeft;         // 1C
    int16_t barIndex;             // 1E 0 first bar
    int16_t numerator;            // 20
    int16_t denominator;          // 22
    int16_t quarterFramePiece;    // 24 0..7
    uint8_t smpteFrames, smpteSeconds, smpteMinutes, smpteHours;   // 26..29
    int32_t targetPosition;       // 2A ticks the position may advance to
    uint8_t reserved2E[4];
    int32_t targetTime;           // 32 subframes the time may advance to
    uint8_t reserved36[10];

    // Transport, frame type and display, 0x40..0x12F.
    int16_t running;              // 40
    int16_t frameType;            // 42 0..5
    int16_t clickOn;              // 44 internal click
    uint8_t clickBeatNote;        // 46
    uint8_t clickBarNote;         // 47
    int16_t smpteH, smpteM, smpteS, smpteF, smpteSub;   // 48..50
    uint8_t reserved52[2];
    int16_t framesPerSecond;      // 54 24, 25 or 30
    int32_t lastConvertedTime;    // 56
    uint32_t tempoMap;            // 5A address field, 0
    int16_t timecodeSyncSlot;     // 5E
    int16_t tempoMapActive;       // 60
    int16_t clockSyncSlot;        // 62
    int32_t leftLocator;          // 64 ticks
    int32_t rightLocator;         // 68 ticks
    int16_t cycleOn;              // 6C
    uint8_t reserved6E[6];
    int32_t lockCounter;          // 74 real-time lock (atomic only)
    int16_t deferredCount;        // 78
    uint32_t deferredRingEnd;     // 7A byte offset of the ring's end
    int16_t locatorsChanged;      // 7E
    int16_t missedTicks;          // 80
    int16_t barOffset;            // 82
    int32_t idleTime;             // 84 subframes counted while stopped
    uint8_t reserved88[4];
    int16_t lastTaskId;           // 8C
    int16_t clockOutputTaskId;    // 8E
    int16_t realtimePhase;        // 90
    int16_t timecodeSubframes;    // 92
    int16_t timecodeRateCount;    // 94
    int16_t followTimecodeRate;   // 96
    int16_t lastEvenQuarterFrame; // 98
    int16_t timecodeStandsStill;  // 9A
    int32_t previousTimecodeTime; // 9C
    int32_t idleTicks;            // A0
    uint8_t reservedA4[2];
    int32_t timecodeOffset;       // A6
    int16_t timecodeWatchdog;     // AA
    int32_t idleAccumulator;      // AC
    int16_t countInNumerator;     // B0
    int16_t countInBeatsLeft;     // B2
    int16_t countInBarsLeft;      // B4
    int16_t countInTicksPerBeat;  // B6
    int16_t countInTicksLeft;     // B8
    int16_t countInActive;        // BA
    int16_t barTextBlanks;        // BC
    int16_t timeTextBlanks;       // BE
    char timeSeparator;           // C0
    char barSeparator;            // C1
    int16_t barTickShift;         // C2
    int16_t convBar;              // C4
    int16_t convNumerator;        // C6
    int16_t convDenominator;      // C8
    int16_t convTicksPerBar;      // CA
    int16_t convTicksPerBeat;     // CC
    int16_t convTickInBeat;       // CE
    int16_t convBeat;             // D0
    int32_t convTempo;            // D2
    int16_t countInDenominator;   // D6
    int16_t timecodeOutputOn;     // D8
    int16_t clockOutputOn;        // DA
    uint32_t timecodeOutputPort;  // DC address field, 0
    uint32_t clockOutputPort;     // E0 address field, 0
    uint8_t reservedE4[2];
    int16_t taskCount;            // E6
    int16_t musicalTickCount;     // E8
    int16_t realtimeTickCount;    // EA
    int16_t startCount;           // EC
    int16_t stopCount;            // EE
    int16_t locateCount;          // F0
    int16_t locatorCount;         // F2
    int16_t cycleJumpCount;       // F4
    uint8_t reservedF6[2];
    int16_t realtimeClockPhase;   // F8
    int16_t midiClickOn;          // FA
    uint32_t midiClickBeat;       // FC packed message
    uint32_t midiClickBar;        // 100 packed message
    uint32_t midiClickPort;       // 104 address field, 0
    int16_t musicalClockCount;    // 108
    int16_t realtimeClockCount;   // 10A
    int16_t lockedToTimecode;     // 10C
    int16_t followingClock;       // 10E
    int16_t clockStartReceived;   // 110
    int16_t clockTicksAllowed;    // 112
    int16_t timecodeFrameType;    // 114
    int16_t chaseLead;            // 116
    int32_t chaseLeadSubframes;   // 118
    int16_t dropOutLimit;         // 11C timer ticks
    int32_t freeRunning;          // 11E +2 every timer tick
    uint32_t timecodeInputPort;   // 122 address field, 0
    uint32_t clockInputPort;      // 126 address field, 0
    uint32_t tm50Table;           // 12A address field, 0
    uint8_t reserved12E[8];

    // Clock constants, rings, sync and caches, 0x130..0x277 (0x130..0x135 reserved above).
    int32_t tempoDivisor;         // 136 fps x 12500
    int32_t fps4800000;           // 13A
    int32_t fps600000;            // 13E
    uint32_t deferredWrite;       // 142 byte offset in the deferred ring
    uint32_t deferredRead;        // 146 byte offset in the deferred ring
    int16_t tickNesting;          // 14A -1 idle (atomic only)
    int32_t chaseLocateTime;      // 14C 0x7FFFFFFF none
    uint8_t reserved150[8];
    int32_t workingTempo;         // 158
    uint8_t reserved15C[14];
    int16_t syncLostCount;        // 16A
    int16_t ignoreNextFrame;      // 16C
    uint8_t reserved16E[8];
    int32_t conversionRemainder;  // 176
    uint8_t reserved17A[6];
    int32_t displayOffset;        // 180
    uint8_t reserved184[2];
    int32_t leftLocatorTime;      // 186
    int32_t rightReachedTime;     // 18A
    uint8_t reserved18E[16];
    int32_t lastBarTextPosition;  // 19E
    int32_t fps4800;              // 1A2
    int16_t tempoClocksLeft;      // 1A6
    uint8_t reserved1A8[12];
    int32_t lastTempoMeasure;     // 1B4
    int16_t timecodeStillCount;   // 1B8
    int16_t timecodeHoursByte;    // 1BA
    int16_t lastQuarterFrame;     // 1BC
    int32_t assemblingFrames;     // 1BE
    int32_t assemblingSeconds;    // 1C2
    int32_t dropFrameCorrection;  // 1C6
    int32_t lastFramePairTime;    // 1CA
    int32_t externalTime;         // 1CE
    int32_t assembledTimecode;    // 1D2
    int32_t countInBudget;        // 1D6
    uint32_t convTempoRecord;     // 1DA address field, 0
    uint8_t reserved1DE[2];
    int32_t tempoAccumulator;     // 1E0
    int16_t cycleJumpPending;     // 1E4
    int16_t msAccumulator;        // 1E6
    int32_t songMs;               // 1E8
    int16_t subframesPerSecond;   // 1EC 1920, 2000 or 2400
    int16_t timecodeDiscontinuity;// 1EE
    int16_t lastFrameMinutes;     // 1F0
    int16_t previousFrameMinutes; // 1F2
    uint8_t reserved1F4[4];
    int16_t framePairsBeforeLock; // 1F8
    int16_t resyncCount;          // 1FA
    int16_t speedCount;           // 1FC
    int32_t speedSum;             // 1FE
    int32_t externalPhase;        // 202
    int32_t externalSpeed;        // 206 2080 nominal
    int32_t lastFramePairLength;  // 20A
    int32_t cycleSyncTime;        // 20E
    uint8_t reserved212[4];
    int32_t cacheTime;            // 216
    uint32_t cacheTempoRecord;    // 21A address field, 0
    int32_t cacheRemainder;       // 21E
    int32_t cachePosition;        // 222 0x7FFFFFFF empty
    uint8_t reserved226[16];
    uint16_t dropFrameBits;       // 236 bit 0 drop-frame numbering
    uint8_t reserved238[12];
    int32_t inputStamp;           // 244 ms of the lower library's clock
    int16_t musicalRunningPriority;   // 248 0x8001 none
    int16_t realtimeRunningPriority;  // 24A 0x8001 none
    int32_t currentMs;            // 24C timer millisecond being processed
    uint8_t reserved250[4];
    int32_t prerollMs;            // 254 50..2000
    uint8_t reserved258[4];
    int32_t largestLateness;      // 25C ms
    int32_t chaseStartPending;    // 260
    uint8_t reserved264[4];
    uint64_t tickThread;          // 268 (reserved range) thread inside a tick, for the lock
    uint8_t reserved270[8];
    uint8_t cycleSnapshot[64];    // 278 the position header at the left locator
};
#pragma pack(pop)

static_assert(sizeof(TmTimeRecord) == 696);
static_assert(offsetof(TmTimeRecord, targetPosition) == 0x2A);
static_assert(offsetof(TmTimeRecord, targetTime) == 0x32);
static_assert(offsetof(TmTimeRecord, running) == 0x40);
static_assert(offsetof(TmTimeRecord, framesPerSecond) == 0x54);
static_assert(offsetof(TmTimeRecord, tempoMap) == 0x5A);
static_assert(offsetof(TmTimeRecord, leftLocator) == 0x64);
static_assert(offsetof(TmTimeRecord, lockCounter) == 0x74);
static_assert(offsetof(TmTimeRecord, deferredRingEnd) == 0x7A);
static_assert(offsetof(TmTimeRecord, idleTime) == 0x84);
static_assert(offsetof(TmTimeRecord, lastTaskId) == 0x8C);
static_assert(offsetof(TmTimeRecord, idleTicks) == 0xA0);
static_assert(offsetof(TmTimeRecord, timecodeOffset) == 0xA6);
static_assert(offsetof(TmTimeRecord, idleAccumulator) == 0xAC);
static_assert(offsetof(TmTimeRecord, timeSeparator) == 0xC0);
static_assert(offsetof(TmTimeRecord, convTempo) == 0xD2);
static_assert(offsetof(TmTimeRecord, timecodeOutputPort) == 0xDC);
static_assert(offsetof(TmTimeRecord, taskCount) == 0xE6);
static_assert(offsetof(TmTimeRecord, realtimeClockPhase) == 0xF8);
static_assert(offsetof(TmTimeRecord, midiClickBeat) == 0xFC);
static_assert(offsetof(TmTimeRecord, musicalClockCount) == 0x108);
static_assert(offsetof(TmTimeRecord, chaseLead) == 0x116);
static_assert(offsetof(TmTimeRecord, freeRunning) == 0x11E);
static_assert(offsetof(TmTimeRecord, tm50Table) == 0x12A);
static_assert(offsetof(TmTimeRecord, tempoDivisor) == 0x136);
static_assert(offsetof(TmTimeRecord, deferredWrite) == 0x142);
static_assert(offsetof(TmTimeRecord, tickNesting) == 0x14A);
static_assert(offsetof(TmTimeRecord, chaseLocateTime) == 0x14C);
static_assert(offsetof(TmTimeRecord, workingTempo) == 0x158);
static_assert(offsetof(TmTimeRecord, syncLostCount) == 0x16A);
static_assert(offsetof(TmTimeRecord, conversionRemainder) == 0x176);
static_assert(offsetof(TmTimeRecord, displayOffset) == 0x180);
static_assert(offsetof(TmTimeRecord, leftLocatorTime) == 0x186);
static_assert(offsetof(TmTimeRecord, lastBarTextPosition) == 0x19E);
static_assert(offsetof(TmTimeRecord, lastTempoMeasure) == 0x1B4);
static_assert(offsetof(TmTimeRecord, assembledTimecode) == 0x1D2);
static_assert(offsetof(TmTimeRecord, tempoAccumulator) == 0x1E0);
static_assert(offsetof(TmTimeRecord, subframesPerSecond) == 0x1EC);
static_assert(offsetof(TmTimeRecord, framePairsBeforeLock) == 0x1F8);
static_assert(offsetof(TmTimeRecord, cycleSyncTime) == 0x20E);
static_assert(offsetof(TmTimeRecord, cacheTime) == 0x216);
static_assert(offsetof(TmTimeRecord, cachePosition) == 0x222);
static_assert(offsetof(TmTimeRecord, dropFrameBits) == 0x236);
static_assert(offsetof(TmTimeRecord, inputStamp) == 0x244);
static_assert(offsetof(TmTimeRecord, currentMs) == 0x24C);
static_assert(offsetof(TmTimeRecord, prerollMs) == 0x254);
static_assert(offsetof(TmTimeRecord, largestLateness) == 0x25C);
static_assert(offsetof(TmTimeRecord, chaseStartPending) == 0x260);
static_assert(offsetof(TmTimeRecord, tickThread) == 0x268);
static_assert(offsetof(TmTimeRecord, cycleSnapshot) == 0x278);

inline constexpr int16_t kNoRunningPriority = static_cast<int16_t>(0x8001);
inline constexpr int32_t kDefaultMidiClick = 0x00402A90;   // note 42, velocity 64, channel 1

// The one time record (TM 40).
TmTimeRecord& time_record();

// The lock's cells inside the time record, for song/model/rt_lock.h's functions and bind_rt_lock.
const RtLockCells& time_record_lock();
