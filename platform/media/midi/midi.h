#pragma once
// MIDI devices of the host: counts and capabilities per direction, open and close, short and
// long (system-exclusive) messages with their completion, input with millisecond time stamps
// of the platform clock, and reset.
//
// Two backends, one chosen per process: the ALSA sequencer (every readable and writable port
// of every other client, in client:port order, named by port name; Lumisel shows itself as
// one client "Lumisel"; no sequencer means zero devices, quietly) and the in-process backend
// that tests set up (namespace test). The in-process backend is taken once test::set_devices
// has been called, or when LUMISEL_MIDI=inprocess (no devices) or LUMISEL_MIDI=capture (one
// output, "Capture") is in the environment.
//
// Device numbers index the last listing: out_count() and in_count() list the host's ports
// anew, so ports that appeared since are there and ports that went away are gone (the
// numbers behind them move up). A device keeps the port it opened while it stays open.
// While the SoundFont synthesizer runs (platform/media/soundfont/synth.h), both backends list
// it as one more output, a software synthesizer of its name, after their own.
//
// Callbacks are plain function pointers with a context, so the real-time caller allocates
// nothing per message. The input callback runs on the device's own thread (in-process: the
// thread that delivered the message); the callbacks of one input device never overlap.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace plat::midi {

inline constexpr uint32_t kMaxNameBytes = 31;   // product names are cut to 31 bytes and a NUL

// Technology values of an output.
inline constexpr uint16_t kTechMidiPort = 1;   // a hardware port
inline constexpr uint16_t kTechSynth = 2;
inline constexpr uint16_t kTechSoftwareSynth = 7;
// Support bits of an output.
inline constexpr uint32_t kSupportVolume = 1;
inline constexpr uint32_t kSupportLrVolume = 2;
inline constexpr uint32_t kSupportCache = 4;   // patch caching

struct OutCaps {
    std::string name;              // product name, at most kMaxNameBytes bytes
    uint16_t mid = 0;              // manufacturer id
    uint16_t pid = 0;              // product id
    uint32_t driver_version = 0;
    uint16_t technology = kTechMidiPort;
    uint32_t support = 0;          // kSupport* bits
    uint16_t voices = 0;
    uint16_t notes = 0;
    uint16_t channel_mask = 0xFFFF;
};

struct InCaps {
    std::string name;
    uint16_t mid = 0;
    uint16_t pid = 0;
    uint32_t driver_version = 0;
};

enum class Backend { Alsa, InProcess };
void use_backend(Backend backend);   // before the first listing; tests call test::set_devices
Backend current_backend();

uint32_t out_count();
bool out_caps(uint32_t dev, OutCaps& caps);   // false: no such device
uint32_t in_count();
bool in_caps(uint32_t dev, InCaps& caps);

// One arrived message. short_msg: status | data1 << 8 | data2 << 16, 0 for system exclusive;
// sysex: the bytes as they came (a whole message or a piece of one), valid during the call.
struct InEvent {
    uint32_t time_ms;              // plat::clock_ms() at arrival
    uint32_t short_msg;
    std::span<const uint8_t> sysex;
};
using InCallback = void (*)(void* context, const InEvent& event);
// Completion of a long send: Success once the bytes went out, NotReady when the device dropped
// them (reset, or it stopped answering).
using LongDone = void (*)(void* context, Error result);

// Data bytes that follow a status byte; -1 for a status not sent as a short message.
int short_data_bytes(uint8_t status);

class Out {
public:
    // InvalidParameter: no such device; AccessDenied: the device refused (in use elsewhere);
    // NotReady: the port is gone.
    static Error open(uint32_t dev, std::unique_ptr<Out>& out);
    virtual ~Out() = default;   // closes

    // Sends at once. NotReady when the device does not take it.
    virtual Error send_short(uint32_t packed) = 0;
    // Sends the bytes at once (they may be a piece of a longer message) and calls done, on any
    // thread, when the device is through with them; the bytes must stay valid until then. An
    // answer other than Success means done is not called.
    virtual Error send_long(std::span<const uint8_t> bytes, LongDone done, void* context) = 0;
    // Every note of every channel off: all-notes-off and sustain off on the 16 channels.
    void reset();
};

class In {
public:
    static Error open(uint32_t dev, InCallback callback, void* context, std::unique_ptr<In>& in);
    virtual ~In() = default;   // stops and closes; no callback runs after it

    virtual void start() = 0;   // messages arrive from now on
    virtual void stop() = 0;    // no callback runs after stop() returns
};

namespace test {

// Replaces the in-process devices (closing none: tests close what they opened first) and
// makes the in-process backend the process's backend.
void set_devices(std::vector<OutCaps> outs, std::vector<InCaps> ins);
// What is sent to out_dev arrives at in_dev too (-1: no loopback), stamped with the send time.
void loopback(uint32_t out_dev, int in_dev);
// in_dev receives `bytes` (one short message or system exclusive) once the clock reaches
// time_ms and the device is started.
void inject(uint32_t in_dev, uint32_t time_ms, std::vector<uint8_t> bytes);
// A device that refuses to open (AccessDenied).
void refuse_open(bool output, uint32_t dev, bool refuse);
// A device that stops answering: an output takes nothing (NotReady), an input delivers
// nothing until it answers again.
void stop_answering(bool output, uint32_t dev, bool stopped);

struct Sent {
    uint32_t time_ms;              // plat::clock_ms() when sent
    uint64_t time_ns;              // plat::clock_hires_ns() when sent
    std::vector<uint8_t> bytes;
};
// Everything sent to out_dev since set_devices or the last clear_captured, in order.
std::vector<Sent> captured(uint32_t out_dev);
size_t captured_count(uint32_t out_dev);   // cheap: for waiting on a run without copying it
void clear_captured(uint32_t out_dev);
// Room for what the tests will send, made before a real-time run so that capturing allocates
// nothing (default: 4096 messages and 256 KiB per output).
void reserve_capture(uint32_t out_dev, size_t messages, size_t bytes);

}  // namespace test

}  // namespace plat::midi
