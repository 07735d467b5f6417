#pragma once
// The records that clients and drivers share with the MIDI extension: timer tasks, drivers
// and their port arrays, input clients, notification clients, send nodes and the tables.
// They hold pointers, so they are laid out by field name with the host's pointer width; a
// client owns its records and keeps them unchanged (and in place) while registered.
//
// Threads: ring indices, the output state and the counters that the timer thread and client
// threads share are atomics. Every output operation on a port runs under the port's own
// recursive lock (PortLock), which is the only lock the timer thread ever waits on.

#include <atomic>
#include <cstdint>

struct TmTask;
struct IomDriver;
struct IomPort;
struct SendNode;

using TmTickFn = void (*)(TmTask* task);
using TmPlainFn = void (*)();
using TmLocateFn = void (*)(int32_t position, int32_t time);
using TmLocatorsFn = void (*)(int32_t left, int32_t right);

// A timer task. Any function slot may be null.
struct TmTask {
    TmTickFn tick;              // every divider steps of the time base
    TmPlainFn start;            // on start or continue
    TmPlainFn stop;
    TmLocateFn locate;
    TmLocatorsFn locators;      // locators changed while cycle is on
    TmPlainFn cycleJump;
    TmTickFn clock;             // every divider steps while the song stands still
    int16_t divider;            // 1 or more
    int16_t timeBase;           // 0 musical (song ticks), else real time (5 subframes; clocks 1)
    int16_t priority;           // higher runs first
    int16_t tickCountdown;
    int16_t id;                 // given by TM 32
    int16_t dividerCopy;        // divider at registration
    int16_t clockCountdown;
    std::atomic<int16_t> busy;  // 0x80 while its tick or clock function runs
    int32_t tickCounter;        // position (musical) or time (real time) counted up to
    int16_t key;                // client key given to TM 32
    int32_t clockCounter;
};

using IomFrameRateFn = void (*)(IomDriver* driver, int16_t frameType);
using IomGeneratorCtlFn = int16_t (*)(IomDriver* driver, int16_t command, int32_t value);
using IomClockSyncFn = int16_t (*)(IomDriver* driver, int16_t on, int16_t slot, int16_t port);
using IomTimecodeSyncFn = int16_t (*)(IomDriver* driver, int16_t on, int16_t inSlot, int16_t inPort,
                                      int16_t outSlot, int16_t outPort);
using IomDriverFn = void (*)(IomDriver* driver);
using IomReadyFn = void (*)(IomPort* port);
using SendGeneratorFn = int16_t (*)(SendNode* node);

// Recursive lock of one port's output: the owning thread may enter again (an output-ready
// function that sends to its own port); other threads spin briefly.
struct PortLock {
    std::atomic<uint64_t> owner;
    int32_t depth;
};

struct IomPort {
    // Input ring: the parser writes, IOM 5 reads.
    std::atomic<uint8_t*> inWrite;
    uint8_t* inStart;
    uint8_t* inEnd;             // one past the last byte
    std::atomic<uint8_t*> inRead;
    uint32_t inputBit;
    int16_t inputId;            // slot x 16 + index
    int32_t positionStamp;      // ticks, of the input message being assembled
    int32_t timeStamp;          // subframes
    // Output ring: senders write, the driver takes.
    std::atomic<uint8_t*> outWrite;
    uint8_t* outStart;
    uint8_t* outEnd;
    std::atomic<uint8_t*> outRead;
    std::atomic<int16_t> outputActive;   // 0 idle, 0x80 by a byte or message, 1 by a queued send
    std::atomic<int16_t> sendNesting;
    int16_t inSysex;
    int16_t chunkIndex;
    std::atomic<int16_t> longBlockOpen;
    int16_t outputId;
    int16_t servingQueue;
    std::atomic<int16_t> queueNesting;
    uint32_t assembled;         // status, data 1, data 2, 0
    uint32_t lastSent;          // last packed message or byte
    void* lowerDevice;          // lower-library device record
    int16_t lowerDeviceNumber;
    int16_t dataNeeded;         // 1 or 2
    int16_t dataReceived;
    uint8_t* defaultInStart;
    uint8_t* defaultInEnd;
    uint8_t* defaultOutStart;
    uint8_t* defaultOutEnd;
    int16_t outputMode;         // 1 sends every status byte
    int16_t runningStatus;      // status byte last sent, 0 none
    uint8_t chunk[8];           // system-exclusive chunk being assembled
    SendNode* queueHead;
    SendNode* queueTail;
    int16_t priorityFlag;       // of the last send: 1 at once, 0 scheduled
    int16_t timecodeReceiver;
    int16_t clockReceiver;
    IomReadyFn outputReady;     // called when the output turns from idle to active
    int16_t internalLoopback;
    char name[24];
    PortLock lock;
    std::atomic<uint32_t> inDropped;    // bytes that found the input ring full
    std::atomic<uint32_t> outDropped;   // bytes that found the output ring full
};

struct IomDriver {
    IomPort* ports;
    int16_t id;                 // 8..15 claim slot id - 8; any other is appended
    int16_t hasPorts;
    int16_t clockSource;
    int16_t timecodeSource;
    IomFrameRateFn frameRate;
    IomGeneratorCtlFn generator;
    IomClockSyncFn clockSync;
    IomTimecodeSyncFn timecodeSync;
    std::atomic<int16_t> open;
    int16_t slot;               // set at registration
    int16_t inputs;
    int16_t outputs;
    IomDriverFn openFn;
    IomDriverFn closeFn;
    IomDriverFn spareFn;        // never called
    char name[32];              // NUL-terminated; compared over at most 32 characters
};

using IomClientFn = void (*)(int32_t message, int32_t stamp, IomPort* port);

struct IomClient {
    uint32_t portMask;          // ports whose bit is set here
    IomClientFn callback;
    int16_t stampKind;          // 0 position stamp (ticks), else time stamp (subframes)
    int16_t key;                // set by IOM 16
    int16_t value;              // given to IOM 16
};

struct SendNode {
    SendNode* next;
    SendGeneratorFn generator;  // a byte 0..255, or negative when exhausted
    const uint8_t* data;
    int32_t count;
    void* outStruct;            // lower-library out-structure
    int16_t state;              // 0 pending, 1 done, 2 long sysex handed to a device, 3 aborted
    // Kept by the client's byte supplier (the extension leaves them alone): the address of
    // the system-exclusive start it watches, and its byte place in the current record.
    const uint8_t* sysexStart = nullptr;
    int16_t recordByte = 0;
};

inline constexpr int kDriverSlots = 15;
inline constexpr int kInputClients = 16;
inline constexpr int kSendNodes = 64;

using SendPackedFn = intptr_t (*)(uint32_t message, int16_t flag);
using SendGeneratedFn = intptr_t (*)(int16_t slot, int16_t port, SendGeneratorFn generator,
                                     const void* data, int32_t count, int16_t flag);

struct IomTable {
    int16_t slotCount;          // 8 at start-up, at most 15
    SendNode* freeNodes;
    int16_t clientCount;
    int16_t lastClientKey;
    uint32_t nextInputBit;      // the lowest bit no registered input holds (1 at start-up)
    int16_t cursor[3];          // IOM 22 kinds 0, 1, 2 (and the plain listing)
    IomDriver* drivers[kDriverSlots];
    IomClient* clients[kInputClients];
    SendPackedFn sendPacked;
    SendGeneratedFn sendGenerated;
    SendNode nodes[kSendNodes];
};

using MemNotifyFn = void (*)(int32_t code, int32_t a, int32_t b);

struct MemClient {
    MemNotifyFn callback;
    int16_t active;             // set to 1 by MEM 0 for an active client
    int16_t id;                 // set by MEM 0
    int16_t sameNameCount;      // clients registered earlier under the same name
    int16_t key;                // set by MEM 0
    int16_t removable;          // 0; MEM 1 removes only clients with 0 here
    int16_t registered;         // set to 1 by MEM 0
    int16_t passive;            // set before MEM 0: does not keep the extension running
    char name[32];
};

inline constexpr int kMemClients = 32;

// MEM 4's table: 16 slots; a cell is a variable holding a function pointer, the slot holds
// the cell's address.
using ServiceTable = void* [16];

struct MemTable {
    MemClient* clients[kMemClients];
    int16_t count;
    int16_t lastKey;
    int16_t startingUp;
    int16_t lastId;
    int16_t passiveCount;
    int16_t shuttingDown;
    void* services[16];
};

// Hook cells of the service table.
using DriveHookFn = void (*)();
using TransportHookFn = int32_t (*)(int32_t code, int32_t value);
using SpareHookFn = int32_t (*)();
using ClickHookFn = int32_t (*)(uint8_t note);
using InputFilterFn = int32_t (*)(uint32_t message, int32_t second, IomPort* port);
using FeedByteFn = void (*)(IomPort* port, uint8_t byte);
using NextByteFn = int32_t (*)(IomPort* port);
using SyncByteFn = void (*)(uint8_t byte);

enum ServiceSlot : int {
    kServiceMemTable = 0,
    kServiceIomTable = 1,
    kServiceTimeRecord = 2,
    kServiceFeedByte = 3,
    kServiceNextByte = 4,
    kServiceClockInput = 5,
    kServiceQuarterFrame = 6,
    kServiceSendPacked = 7,
    kServiceDrivers = 8,
    kServiceDriveHook = 9,
    kServiceTransportHook = 10,
    kServiceTasks = 12,
    kServiceSpareHook = 13,
    kServiceInputFilter = 14,
    kServiceClickHook = 15,
};
