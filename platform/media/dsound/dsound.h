#pragma once
// Sound output and capture in the shape of the classic streaming-buffer interfaces: a device
// object per output device with its capabilities and cooperative level, a primary buffer
// (the device's format) and looping secondary buffers that the caller writes in place through
// a two-region Lock and Unlock, play and write cursors, position notifications that set an
// event, and capture devices with capture buffers. Records and flags keep the classic numbers.
//
// The caller reaches it through the system module "dsound.dll" (our stand-in in the system
// folder), whose four entries forward here: create and enumerate, for output and for capture.
//
// Two backends, one per process. The sound server's (libpulse's asynchronous API): the
// server's sinks are the output devices, announced first as the default without identifier,
// then each sink with an identifier made from its name; its sources are the capture devices.
// A playing secondary buffer is one playback stream; the stand-in hands the server the ring's
// bytes from the play position on, never more than a quarter of the ring ahead of it, and the
// play cursor follows the server's timing; a started capture buffer is one record stream that
// writes what the source gives at the capture cursor. The in-process backend (namespace
// test): scripted devices, capabilities and failing calls, with the play and capture cursors
// moving on the platform clock (the virtual clock in tests) at the buffer's rate. It is taken once test::set_devices has
// been called, or when LUMISEL_DSOUND=inprocess is in the environment.
//
// Notifications: an event is set once the play cursor has moved past its offset (a cursor
// exactly on the offset has not passed it), from a thread of the stand-in's own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace plat {
class Event;
}

namespace plat::dsound {

using com::Guid;
using com::HResult;

// Results.
inline constexpr HResult kOk = 0;
inline constexpr HResult kGeneric = com::hresult(0x80004005);
inline constexpr HResult kInvalidParam = com::hresult(0x80070057);
inline constexpr HResult kOutOfMemory = com::hresult(0x8007000E);
inline constexpr HResult kNoDriver = com::hresult(0x88780078);
inline constexpr HResult kBadFormat = com::hresult(0x88780064);
inline constexpr HResult kInvalidCall = com::hresult(0x88780032);
inline constexpr HResult kAllocated = com::hresult(0x8878000A);
inline constexpr HResult kBufferLost = com::hresult(0x88780096);
inline constexpr HResult kPrioLevelNeeded = com::hresult(0x88780046);

// Device capability flags.
inline constexpr uint32_t kCapsPrimaryMono = 0x1;
inline constexpr uint32_t kCapsPrimaryStereo = 0x2;
inline constexpr uint32_t kCapsPrimary8Bit = 0x4;
inline constexpr uint32_t kCapsPrimary16Bit = 0x8;
inline constexpr uint32_t kCapsContinuousRate = 0x10;
inline constexpr uint32_t kCapsEmulDriver = 0x20;
inline constexpr uint32_t kCapsCertified = 0x40;
inline constexpr uint32_t kCapsSecondaryMono = 0x100;
inline constexpr uint32_t kCapsSecondaryStereo = 0x200;
inline constexpr uint32_t kCapsSecondary8Bit = 0x400;
inline constexpr uint32_t kCapsSecondary16Bit = 0x800;

// Buffer description flags.
inline constexpr uint32_t kBufPrimary = 0x1;
inline constexpr uint32_t kBufCtrlFrequency = 0x20;
inline constexpr uint32_t kBufCtrlPan = 0x40;
inline constexpr uint32_t kBufCtrlVolume = 0x80;
inline constexpr uint32_t kBufCtrlPositionNotify = 0x100;
inline constexpr uint32_t kBufGlobalFocus = 0x8000;
inline constexpr uint32_t kBufGetCurrentPosition2 = 0x10000;

// Cooperative levels, play flags, buffer status bits.
inline constexpr uint32_t kLevelNormal = 1;
inline constexpr uint32_t kLevelPriority = 2;
inline constexpr uint32_t kLevelExclusive = 3;
inline constexpr uint32_t kPlayLooping = 0x1;
inline constexpr uint32_t kStatusPlaying = 0x1;
inline constexpr uint32_t kStatusLooping = 0x4;
inline constexpr uint32_t kCaptureLooping = 0x1;

inline constexpr Guid kIidNotify{0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

struct WaveFormatEx {
    uint16_t formatTag;       // 1 PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// The device capabilities (96 bytes with the size field set).
struct Caps {
    uint32_t size;
    uint32_t flags;
    uint32_t minSecondaryRate;
    uint32_t maxSecondaryRate;
    uint32_t primaryBuffers;
    uint32_t maxHwMixingAllBuffers, maxHwMixingStaticBuffers, maxHwMixingStreamingBuffers;
    uint32_t freeHwMixingAllBuffers, freeHwMixingStaticBuffers, freeHwMixingStreamingBuffers;
    uint32_t maxHw3dAllBuffers, maxHw3dStaticBuffers, maxHw3dStreamingBuffers;
    uint32_t freeHw3dAllBuffers, freeHw3dStaticBuffers, freeHw3dStreamingBuffers;
    uint32_t totalHwMemBytes, freeHwMemBytes, maxContigFreeHwMemBytes;
    uint32_t unlockTransferRateHwBuffers, playCpuOverheadSwBuffers;
    uint32_t reserved1, reserved2;
};
static_assert(sizeof(Caps) == 96);

// The capture device capabilities (16 bytes).
struct CaptureCaps {
    uint32_t size;
    uint32_t flags;
    uint32_t formats;
    uint32_t channels;
};
static_assert(sizeof(CaptureCaps) == 16);

// A buffer description (20 bytes in the classic layout; the format is a pointer here).
struct BufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const WaveFormatEx* format;
};

struct BufferCaps {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t unlockTransferRate;
    uint32_t playCpuOverhead;
};

struct PositionNotify {
    uint32_t offset;
    Event* event;
};

struct CaptureBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const WaveFormatEx* format;
};

struct Buffer : com::IUnknown {
    virtual HResult GetCaps(BufferCaps* caps) = 0;
    virtual HResult GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual HResult GetFormat(WaveFormatEx* format, uint32_t bytes, uint32_t* written) = 0;
    virtual HResult GetStatus(uint32_t* status) = 0;
    virtual HResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                         uint32_t* secondBytes, uint32_t flags) = 0;
    virtual HResult Play(uint32_t reserved1, uint32_t priority, uint32_t flags) = 0;
    virtual HResult SetCurrentPosition(uint32_t position) = 0;
    virtual HResult SetFormat(const WaveFormatEx* format) = 0;
    virtual HResult Stop() = 0;
    virtual HResult Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;
    virtual HResult Restore() = 0;

protected:
    ~Buffer() = default;
};

struct Notify : com::IUnknown {
    virtual HResult SetNotificationPositions(uint32_t count, const PositionNotify* positions) = 0;

protected:
    ~Notify() = default;
};

struct Device : com::IUnknown {
    virtual HResult CreateSoundBuffer(const BufferDesc* desc, Buffer** out, com::IUnknown* outer) = 0;
    virtual HResult GetCaps(Caps* caps) = 0;
    virtual HResult SetCooperativeLevel(uintptr_t window, uint32_t level) = 0;
    virtual HResult Compact() = 0;

protected:
    ~Device() = default;
};

struct CaptureBuffer : com::IUnknown {
    virtual HResult GetCurrentPosition(uint32_t* capture, uint32_t* read) = 0;
    virtual HResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                         uint32_t* secondBytes, uint32_t flags) = 0;
    virtual HResult Start(uint32_t flags) = 0;
    virtual HResult Stop() = 0;
    virtual HResult Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;

protected:
    ~CaptureBuffer() = default;
};

struct CaptureDevice : com::IUnknown {
    virtual HResult CreateCaptureBuffer(const CaptureBufferDesc* desc, CaptureBuffer** out,
                                        com::IUnknown* outer) = 0;
    virtual HResult GetCaps(CaptureCaps* caps) = 0;

protected:
    ~CaptureDevice() = default;
};

// The enumeration callback: (identifier or null for the default, description, module, context);
// answering 0 ends the enumeration.
using EnumCallback = int (*)(const Guid* id, const char* description, const char* module, void* context);
using CreateEntry = HResult (*)(const Guid* id, Device** out, com::IUnknown* outer);
using EnumerateEntry = HResult (*)(EnumCallback callback, void* context);
using CaptureCreateEntry = HResult (*)(const Guid* id, CaptureDevice** out, com::IUnknown* outer);

// What the stand-in's entries call.
HResult create(const Guid* id, Device** out, com::IUnknown* outer);
HResult enumerate(EnumCallback callback, void* context);
HResult capture_create(const Guid* id, CaptureDevice** out, com::IUnknown* outer);
HResult capture_enumerate(EnumCallback callback, void* context);

// The identifier of a server device name (a stable hash of the name, as a version-5 style id).
Guid device_guid(const std::string& name);

namespace test {

// Calls the in-process devices can be told to refuse.
enum class Call {
    Create, GetCaps, CooperativeLevel, CreatePrimary, CreateSecondary, PrimaryCaps, Lock, Play,
    GetPosition, QueryNotify, CaptureCreate, CaptureCaps,
};

struct VirtualDevice {
    std::string description;           // as enumerated
    Caps caps{};                       // size is set by GetCaps
    uint32_t primaryBytes = 0;         // the primary buffer's size (0: 4 x 1024 bytes)
    CaptureCaps captureCaps{};
    std::vector<Call> failing;         // these calls answer kGeneric
    // Receives every frame the device plays (the ring's bytes as they are passed).
    std::function<void(const uint8_t* bytes, uint32_t count)> sink;
    // A capture device records what this writes (silence where it is not set).
    std::function<void(uint8_t* bytes, uint32_t count)> source;
};

// Makes the in-process backend the process's and lists these devices (output and capture);
// an empty description list of a direction leaves it without devices.
void set_devices(std::vector<VirtualDevice> outputs, std::vector<VirtualDevice> captures = {});
// How many device objects are alive (made and not yet released).
int live_devices();

}  // namespace test

}  // namespace plat::dsound
