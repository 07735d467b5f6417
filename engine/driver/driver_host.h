#pragma once
// SmDriverHost: the engine's one host of the current DRAV driver. It opens the driver that the
// driver list made current, settles block size, rate and latencies, allocates the driver's
// buffers for the ports in use and answers the driver's callbacks: once per buffer half on the
// driver's buffer-switch thread it copies the inputs into engine buffers and hands the half
// to the master processor.
//
// Threads: control operations run on the host's thread; the callbacks come on the driver's
// threads and take no lock of their own, except the hold (driver message 5), which takes the
// engine lock on whichever driver thread asks and gives it back on the buffer-switch thread,
// so the engine lock is a hand-off lock. The hold never waits for the lock: when the lock is
// taken, the next half tries again. The buffer-half path allocates nothing.

#include <atomic>
#include <cstdint>

#include "drivers/common/drav_driver.h"
#include "engine/driver/driver_list.h"
#include "engine/driver/sample_format.h"
#include "engine/master/output_conversion.h"
#include "platform/base/sync.h"

inline constexpr int32_t kSmMaxDriverPorts = 128;
inline constexpr int32_t kSmChannelInputs = 64;
inline constexpr int32_t kSmMaxBlockFrames = 1024;
inline constexpr int32_t kSmHostVersion = 3;
inline constexpr double kSmHoldNs = 750000000.0;

struct SmDriverHost {
    double positionOffset = 0.0;        // samples
    double anchorSongPosition = 0.0;    // samples
    std::atomic<double> lastTimeStamp{0.0};       // ns, of the current half
    std::atomic<double> lastSamplePosition{0.0};  // samples
    double nextRatePoll = 0.0;
    double previousPosition = 0.0;
    int32_t framesPerHalf = 0;
    std::atomic<int32_t> currentHalf{0};
    int32_t subBlocks = 1;
    int32_t rateBits = 0;
    const int32_t inputSampleBits = 16;
    const SmSampleFormat inputFormat = kSmInt16LE;
    bool loaded = false;
    bool running = false;
    bool outputReadySupported = false;
    bool firstHalfPending = false;
    std::atomic<bool> held{false};
    std::atomic<bool> holdWanted{false};   // asked for while the engine lock was taken
    bool direct = false;
};

// The host and its globals. Block size, sub-blocks per half and the latencies are the
// engine state's own fields (smEngine), which every engine unit reads.
extern SmDriverHost smDriverHost;
extern DravDriverInfo smDriverInfo;
extern int32_t smDriverInputs, smDriverOutputs;
extern std::atomic<int32_t> smSubBlockIndex;
extern int32_t smUsedInputs, smUsedOutputs;
extern double smHoldDeadline;
extern bool smInputMonitoring;
extern int32_t smChannelInputMap[kSmChannelInputs];
extern DravCallbacks smDriverCallbacks;
extern SmDriverChannel smInputChannels[kSmMaxDriverPorts];
extern SmDriverChannel smOutputChannels[kSmMaxDriverPorts];
extern plat::HoldToken smHoldToken;

// Block size and sub-blocks of a preferred driver buffer size.
struct SmBlockSplit {
    int32_t blockSize;
    int32_t subBlocks;
};
SmBlockSplit splitDriverBuffer(int32_t preferred);

int32_t openDriver();
void closeDriver();
int32_t openAndStartDriver();
int32_t openForBlockSize();
int32_t loadDriver(const char* name, const char* fallback);
int32_t switchDriver(const char* name, const char* fallback, int32_t startAfter);
int32_t allocateChannels();      // a failure releases the driver
int32_t tryAllocateChannels();   // a failure keeps it loaded
void releaseChannels();
int32_t startDriver();
int32_t stopDriver();
// Stop and start that keep the channels and buffers: resume starts again only a driver that
// was running when it was suspended (1/0).
int32_t suspendDriver();
int32_t resumeDriver();
int32_t createEngineDevices();
void destroyEngineDevices();
void rereadLatencies();

// Callbacks given to the driver.
void onBufferHalf(int32_t half, int32_t direct);
void onRateChanged(double rate);
int32_t onDriverMessage(int32_t selector, int32_t value, void* message, double* option);
DravTimeInfo* onBufferHalfTimed(DravTimeInfo* info, int32_t half, int32_t direct);

// For the master processor and the recorder.
uint8_t* outputBuffer(int32_t output);   // the current sub-block of the current half
uint8_t* outputSubBlock(int32_t output, int32_t subBlock);
SmPortFormat outputPortFormat(int32_t output);
// The host's entries of the master's links (port count, formats, buffers, output ready,
// time stamps, direct flag, mixing-thread wake-up); set by the open, before any half comes.
void installMasterLinks();
// A channel's input of the current block, and of the block before it (the sub-block before
// in this half, or the other half's last one).
uint8_t* inputBufferForChannel(int32_t channel);
uint8_t* previousInputBlockForChannel(int32_t channel);
uint8_t* inputBufferForPort(int32_t input);
void signalOutputReadyIfSupported();
int32_t outputBytesPerHalf(int32_t output);
int32_t waitForNextHalf();
void driverErrorText(char* buffer);
// Converts an input half in place into the host's input format.
void* convertInputInPlace(const SmDriverChannel& channel, void* buffer);
