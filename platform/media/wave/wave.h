#pragma once
// Wave-in and wave-out devices of the host, in the shape of the classic wave functions:
// device counts and capabilities per direction, a format query that opens nothing, open with
// a callback and instance data, buffer headers that are prepared, queued and returned, pause
// and restart of an output, start and stop of an input, reset (every queued buffer comes back
// as done), the position, and close. Result codes keep the classic numbers.
//
// Two backends, one chosen per process: ALSA PCM ("default", then every PCM device of every
// card, through the plug layer; no card means zero devices, quietly) and the in-process
// devices that tests set up (namespace test). The in-process backend is taken once
// test::set_devices has been called, or when LUMISEL_WAVE=inprocess (no devices) or
// LUMISEL_WAVE=capture (one output and one input "Capture", paced as a card) is in the
// environment; with LUMISEL_WAVE_SINK=PATH that output writes what it plays into the WAV file
// PATH (host path; the header's sizes are completed when the device closes, and each open
// starts the file anew), and with LUMISEL_WAVE_SOURCE=PATH its input records the 16-bit PCM
// WAV file PATH (mono or stereo; from the file's start at each open, its frames at the input's
// rate and in its format, silence after its end; a file that cannot be read records silence).
//
// Threads. Every open device has one service thread of its own. It completes the queued
// buffers in order (the real backend writes or reads each one; an in-process device waits
// until its duration has passed on the platform clock), marks each done, and calls back with
// it, holding no lock of the device, so a callback may queue the next buffer at once. The
// Done message of a buffer comes after its flags are set: a header is never seen as done and
// still queued. Open and Close messages are sent on the thread that opens or closes.
//
// Headers. A header belongs to the caller. While it is queued (kInQueue) the device uses its
// data and its `next` field; the caller must not change or free it until it is back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::wave {

enum class Dir { In, Out };

// Classic result numbers.
enum class Mm : uint32_t {
    Ok = 0,
    Error = 1,          // unspecified failure of the device
    BadDeviceId = 2,    // no such device number
    NotEnabled = 3,
    Allocated = 4,      // the device is in use (or refuses to open)
    InvalidHandle = 5,  // a closed device
    NoDriver = 6,
    NoMem = 7,
    NotSupported = 8,   // the device cannot do that (pause of an input and the like)
    InvalidFlag = 10,
    InvalidParam = 11,  // a null header or format, a header of zero length
    HandleBusy = 12,
    BadFormat = 32,     // the format is not one the device opens with
    StillPlaying = 33,  // buffers are still queued (unprepare of a queued header, close)
    Unprepared = 34,    // the header was not prepared
    Sync = 35,
};

// Format bits of the capabilities: rate x channels x width, as the classic flags.
namespace Fmt {
inline constexpr uint32_t k1M08 = 0x1, k1S08 = 0x2, k1M16 = 0x4, k1S16 = 0x8;          // 11.025 kHz
inline constexpr uint32_t k2M08 = 0x10, k2S08 = 0x20, k2M16 = 0x40, k2S16 = 0x80;      // 22.05 kHz
inline constexpr uint32_t k4M08 = 0x100, k4S08 = 0x200, k4M16 = 0x400, k4S16 = 0x800;  // 44.1 kHz
inline constexpr uint32_t k48M08 = 0x1000, k48S08 = 0x2000, k48M16 = 0x4000, k48S16 = 0x8000;
inline constexpr uint32_t k96M08 = 0x10000, k96S08 = 0x20000, k96M16 = 0x40000, k96S16 = 0x80000;
}  // namespace Fmt
// The format bits of one rate, channel count and width (0 when there is no such bit).
uint32_t format_bit(uint32_t rate, uint16_t channels, uint16_t bits);

inline constexpr uint32_t kMaxNameBytes = 31;   // product names are cut to 31 bytes and a NUL
inline constexpr uint16_t kChannelsUnknown = 0xFFFF;

struct Caps {
    std::string name;              // product name, at most kMaxNameBytes bytes
    uint16_t mid = 0;              // manufacturer id
    uint16_t pid = 0;              // product id
    uint32_t driver_version = 0;
    uint32_t formats = 0;          // Fmt bits
    uint16_t channels = 2;         // kChannelsUnknown when the device does not say
    uint32_t support = 0;
};

inline constexpr uint16_t kFormatPcm = 1;

// The classic PCM format record.
struct Format {
    uint16_t tag = kFormatPcm;
    uint16_t channels = 2;
    uint32_t rate = 44100;             // frames per second
    uint32_t bytes_per_second = 176400;
    uint16_t block_align = 4;          // bytes per frame
    uint16_t bits = 16;
    uint16_t extra = 0;
};
// The PCM format with block align and bytes per second made from the rest.
Format pcm_format(uint16_t channels, uint32_t rate, uint16_t bits);
// Ok, or BadFormat for a record that is not plain PCM of 8, 16, 24 or 32 bits with its block
// align and rate consistent (1 to 64 channels, 1000 to 384000 Hz).
Mm check_format(const Format& format);

// Header flags.
inline constexpr uint32_t kDone = 0x1;
inline constexpr uint32_t kPrepared = 0x2;
inline constexpr uint32_t kBeginLoop = 0x4;
inline constexpr uint32_t kEndLoop = 0x8;
inline constexpr uint32_t kInQueue = 0x10;

struct Header;
// Header flags are written by the service thread while the caller may look: every access
// goes through these (atomic on the field).
uint32_t header_flags(const Header& header);
void set_header_flags(Header& header, uint32_t flags);

struct Header {
    void* data = nullptr;
    uint32_t length = 0;            // bytes
    uint32_t recorded = 0;          // bytes filled (inputs)
    uintptr_t user = 0;
    uint32_t flags = 0;
    uint32_t loops = 0;
    Header* next = nullptr;         // the device's while queued
    uintptr_t reserved = 0;         // the device's while queued
};

// Classic message numbers of the callback.
enum class Msg : uint32_t {
    OutOpen = 0x3BB, OutClose = 0x3BC, OutDone = 0x3BD,
    InOpen = 0x3BE, InClose = 0x3BF, InData = 0x3C0,
};

// How the caller buffers: the frames of each buffer it queues, its latency setting (0: the
// backend's own choice). A backend with device buffering of its own sizes it from this.
struct Buffering {
    uint32_t buffer_frames = 0;
};

// What an open device met while it ran. Underruns: it ran dry (or, recording, overran);
// recoveries: it was made to run again after one or after an error. Unpaced: its position ran
// ahead of the clock (a device that takes every buffer at once); the device then keeps time
// itself. Period and buffer: the device buffering granted at the open (frames; 0 for devices
// without any); delay: the frames between the caller's writes and what is heard, last seen.
struct Health {
    uint32_t underruns = 0;
    uint32_t recoveries = 0;
    bool unpaced = false;
    uint32_t period_frames = 0;
    uint32_t buffer_frames = 0;
    uint32_t delay_frames = 0;
};

// The text of the last failure of a device: an open that it refused or a fault that it met
// while it ran, with the system's own message; empty when there was none since the listing.
std::string device_error_text(Dir dir, uint32_t dev);
// Why the last listing of the direction found no device, in the system's words ("" when it
// found one, or could not tell).
std::string listing_error_text(Dir dir);
// The health of the device (dir, dev) while it is open; zeros when it is not.
Health device_health(Dir dir, uint32_t dev);

class Device;
// `header` is set for OutDone and InData only.
using Callback = void (*)(Device* device, Msg msg, void* instance, Header* header);

// Position types.
enum class TimeType : uint32_t { Ms = 1, Samples = 2, Bytes = 4 };
struct Time {
    TimeType type = TimeType::Bytes;   // asked for; answers what was given
    uint32_t value = 0;
};

namespace detail {
// The backend's open, the device listed and told it opened.
Mm open_backend_device(Dir dir, uint32_t dev, const Format& format, Callback callback, void* instance,
                       std::unique_ptr<Device>& out, const Buffering& buffering);
}  // namespace detail

enum class Backend { Alsa, InProcess };
void use_backend(Backend backend);   // before the first listing; tests call test::set_devices
Backend current_backend();

uint32_t count(Dir dir);             // lists the host's devices anew
Mm caps(Dir dir, uint32_t dev, Caps& caps);   // BadDeviceId for a number past the count

class Device {
public:
    // Whether the device would open with the format; opens nothing and keeps no handle.
    static Mm query(Dir dir, uint32_t dev, const Format& format);
    // Opens the device; the callback (null: none) gets OutOpen or InOpen before this returns.
    // A refusal leaves its reason in device_error_text.
    static Mm open(Dir dir, uint32_t dev, const Format& format, Callback callback, void* instance,
                   std::unique_ptr<Device>& out, const Buffering& buffering = {});
    virtual ~Device();   // closes; buffers still queued are returned first

    Dir dir() const { return dir_; }
    const Format& format() const { return format_; }

    // Sets kPrepared; InvalidParam for a header without data or length.
    Mm prepare(Header& header);
    // Clears kPrepared; StillPlaying while the header is queued.
    Mm unprepare(Header& header);
    // Output: queues a buffer to play (write). Input: queues a buffer to fill (add). Clears
    // kDone, sets kInQueue. Unprepared for a header not prepared, StillPlaying for one queued.
    virtual Mm submit(Header& header) = 0;
    // Output: pause (nothing is played until restart; buffers may be queued meanwhile) and
    // restart. Input: NotSupported.
    virtual Mm pause() = 0;
    virtual Mm restart() = 0;
    // Input: start and stop recording. Stop returns the buffer being filled when it holds any
    // bytes; the other buffers stay queued. Output: NotSupported.
    virtual Mm start() = 0;
    virtual Mm stop() = 0;
    // Stops the device and returns every queued buffer as done; the position becomes 0. Every
    // Done callback has run when this returns (unless it is called from a callback).
    virtual Mm reset() = 0;
    // Bytes played (output) or recorded (input) since the open or the last reset, or samples
    // when asked for them (Ms is answered in bytes). 0 while an input was never started.
    virtual Mm position(Time& time) = 0;
    // StillPlaying while buffers are queued; else closes, sends OutClose or InClose, and the
    // device answers InvalidHandle from then on.
    Mm close();
    // Any thread, at any time: plain loads only.
    virtual Health health() const { return {}; }

protected:
    Device(Dir dir, const Format& format, Callback callback, void* instance);
    // Sends a message to the callback, if there is one.
    void notify(Msg msg, Header* header);
    // The backend's own close: stop the service thread; called with no buffer queued.
    virtual void shut() = 0;
    virtual bool has_queued() = 0;
    bool closed() const { return closed_; }
    // For the backends' destructors: reset, shut and send the close message unless closed.
    void close_at_destruction();
    // The checks of submit (InvalidHandle, InvalidParam, Unprepared, StillPlaying); on Ok the
    // header is marked queued (kDone cleared, kInQueue set, nothing recorded yet).
    Mm accept(Header& header);

private:
    friend Health device_health(Dir dir, uint32_t dev);
    friend Mm detail::open_backend_device(Dir dir, uint32_t dev, const Format& format, Callback callback,
                                          void* instance, std::unique_ptr<Device>& out,
                                          const Buffering& buffering);
    void enlist(uint32_t dev);   // open devices are found by device_health
    void unlist();
    // Marks the device closed and tells the mix source and the callback.
    void finish_close();

    const Dir dir_;
    const Format format_;
    const Callback callback_;
    void* const instance_;
    bool closed_ = false;
    uint32_t dev_ = 0;
};

// A source the platform mixes into the program's wave output (the SoundFont synthesizer).
// The hooks run on the thread that opens or closes an output; mix runs on the thread that
// queues a buffer of the output (often its service thread) and must never wait.
class MixSource {
public:
    virtual ~MixSource() = default;
    // An output of this format is about to open (`own`: the source opens it itself), queueing
    // buffers of `buffer_frames` (0: not told).
    virtual void output_opening(const Format& format, bool own, uint32_t buffer_frames) = 0;
    // The output opened (null: the open failed) or closed.
    virtual void output_opened(Device* device) = 0;
    virtual void output_closed(Device* device) = 0;
    // Adds the source into a buffer the output is given to play.
    virtual void mix(Device* device, void* data, uint32_t bytes) = 0;
};
// The one source (null: none). The caller keeps it alive while it is set and after.
void set_mix_source(MixSource* source);
// Opens an output for the source itself, told apart from the program's outputs.
Mm open_for_mix_source(uint32_t dev, const Format& format, Callback callback, void* instance,
                       std::unique_ptr<Device>& out, const Buffering& buffering = {});

namespace test {

// One in-process device. Buffers complete on the platform clock: a device that plays or
// records starts a stream when it has a buffer (after `extra_latency_ms`), takes bytes at the
// format's rate and returns each buffer once its last byte is through; with a card block
// (`block_bytes` > 0) buffers come back only at block boundaries of the stream, so the
// first buffer of any length up to one block takes one block's time. A stream that runs out
// of buffers stops; the next buffer starts a new one.
struct VirtualDevice {
    Caps caps;
    std::vector<uint32_t> rates = {11025, 22050, 32000, 44100, 48000, 64000, 88200, 96000};
    std::vector<uint16_t> widths = {8, 16, 24, 32};
    uint16_t max_channels = 2;       // 1 up to this many channels open
    uint32_t block_bytes = 0;        // the card's own buffering
    uint32_t extra_latency_ms = 0;   // from the start of a stream to its first byte
    bool refuse_open = false;        // open (not query) answers Allocated
    int loopback_to = -1;            // output: what it plays is recorded by this input device
    std::string sink_path;           // output: what it plays goes into this WAV file (host path)
    std::string source_path;         // input without `source`: records this WAV file (host path)
    // Input: fills each buffer; `offset` counts the bytes recorded before it since the open.
    std::function<void(void* data, uint32_t bytes, uint64_t offset)> source;
};

// Replaces the in-process devices of one direction (open devices must be closed first) and
// makes the in-process backend the process's backend.
void set_devices(Dir dir, std::vector<VirtualDevice> devices);
// A device that stops in mid-stream: no buffer comes back and the position stands until it is
// released (a reset still returns the buffers).
void stall(Dir dir, uint32_t dev, bool stalled);
void refuse_open(Dir dir, uint32_t dev, bool refuse);

// The ALSA backend also lists these PCMs (ALSA names such as "null"), after the cards'
// devices and even with no card: tests of the real backend on a host without sound.
void add_alsa_pcm(Dir dir, std::string pcm, std::string name);
void clear_alsa_pcms();

}  // namespace test

}  // namespace plat::wave
