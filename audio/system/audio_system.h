#pragma once
// The audio system: the one object through which the program drives the audio engine. It
// registers itself as the device with key 6 ("ORB") once the engine is open and answers the
// numbered device messages the rest of the program sends there (audioDeviceMessages), and the
// requests of its audio channels (audioChannelRequests). Its periodic poll turns the engine's
// error bits into warnings and keeps the MIDI transport in step with an external time code;
// the audio setup block travels through it in pieces to and from the pool file.
//
// Opening, closing and the reconfigurations are in audio/system/audio_open.cpp; the transport that
// follows the song clock in audio/system/audio_transport.cpp. Everything here runs on the
// user-interface thread, except the flags that the timer thread's hooks read, which are
// atomics.

#include <atomic>
#include <cstdint>

#include "audio/tracks/channel_bit_set.h"
#include "engine/api/orbdll.h"

struct DeviceMessage;
struct DeviceRecord;
struct AudioChannelRecord;
class AAudioTimer;

inline constexpr int16_t kAudioSystemKey = 6;
inline constexpr double kAudioDefaultRate = 44100.0;
// The audio texts' block (24577) and the numbers shown here.
inline constexpr int32_t kAudioTextBlock = 24577;
// The setup block's header: int32 kind, int16 version, int32 length, big-endian.
inline constexpr int32_t kSetupHeaderBytes = 10;
inline constexpr int32_t kSetupTransferBytes = 22214;
// Device record flags (`DeviceRecord::flags`) the audio device keeps.
inline constexpr uint16_t kDeviceLocated = 0x2;
inline constexpr uint16_t kDeviceRunning = 0x4;
inline constexpr uint16_t kDeviceInputMonitoring = 0x400;
inline constexpr uint32_t kDeviceAudioFlag = 0x100;   // second flag word

class AAudioSystem {
public:
    AAudioSystem();
    ~AAudioSystem();
    AAudioSystem(const AAudioSystem&) = delete;
    AAudioSystem& operator=(const AAudioSystem&) = delete;

    // ---- messages (audio_system.cpp)
    int32_t handleMessage(DeviceMessage* message);
    int32_t handleChannelRequest(AudioChannelRecord* channel, int16_t request, int32_t* argument);
    void poll();
    void suspend();
    void resume();

    // ---- open, close, reconfiguration (audio_open.cpp)
    bool open();
    int16_t close();
    void setAudioOn(bool on);
    void setKeepDriver(bool keep);
    bool setAudioProcess(int32_t mode);
    double sampleRate() const;
    void applySampleRate(double rate, bool quiet);
    // Re-reads the engine's rate into the device record and the audio system.
    void rereadSampleRate();
    int16_t changeDriver(const char* name, bool ask);
    int16_t changeBuffers(const SmOpenRecord& previous, bool keepPlugins);

    // ---- transport (audio_transport.cpp)
    void start();
    void stop();
    void locate(int32_t time);   // subframes of the song clock

    // State (see the table of the audio device).
    ChannelBitSet stereo{ChannelBitSet::kMaxMembers};
    double rate = kAudioDefaultRate;            // last engine rate, Hz
    int32_t window = 0;                          // the frame window
    SmHostProcedure secondProcessor = nullptr;
    bool secondProcessorActive = false;
    bool audioProcessOn = false;
    int32_t locatedTime = -1;                    // subframes
    int32_t locatedSample = 0;
    bool relocateNeeded = false;
    bool engineOpen = false;
    std::atomic<bool> suspended{false};
    std::atomic<bool> running{false};
    bool audioOn = false;
    bool keepDriverRunning = true;
    DeviceRecord* device = nullptr;
    AAudioTimer* timer = nullptr;

private:
    int32_t readSetupBlock(DeviceMessage* message);
    int32_t writeSetupBlock(DeviceMessage* message);
    // The phase a record of this direction must carry: a transfer under way the other way
    // gives it none but a new start.
    int32_t transferPhaseFor(bool writing) const { return transferWrites_ == writing ? transferPhase_ : 0; }
    void startupReset(DeviceMessage* message);
    int32_t recordMask(DeviceMessage* message);

    uint8_t* transferBlock_ = nullptr;           // the setup block while it travels
    int32_t transferAt_ = 0;                     // bytes of it already moved
    int32_t transferPhase_ = 0;                  // the phase the caller must come back with
    bool transferWrites_ = false;                // the transfer under way is a write (309)
};

// The process's audio system while it exists.
extern AAudioSystem* audio_system;

// The device's handler and its channels' handler: 0 while the engine is closed.
int32_t audio_device_handler(DeviceMessage* message);
int32_t audio_channel_handler(AudioChannelRecord* channel, int16_t request, int32_t* argument);
// Fills in a new channel record of the device while the engine is open (1), else 0.
int16_t attach_audio_channel(AudioChannelRecord* channel, void* user);
// Text n of the audio block (through the links); the block's own text, empty when the block
// is missing. Numbers below the block are the audio file texts (from 20481).
const char* audio_text(int32_t number);
const char* audio_block_text(int32_t number);
void free_audio_texts();
// Shows audio text n as a warning.
void show_audio_text(int32_t number);
