#pragma once
// What the sound-output objects need of a backend: the device list; per playing secondary
// buffer, a stream that says how many bytes have been played since it started and takes the
// ring's bytes as they are due; per running capture buffer, a stream that hands the ring the
// device's bytes as they come.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/dsound/dsound.h"

namespace plat::dsound::detail {

struct DeviceEntry {
    Guid id{};
    std::string name;           // the backend's own name of the device (sink or source)
    std::string description;    // as enumerated
    Caps caps{};
    uint32_t primaryBytes = 4096;
    CaptureCaps captureCaps{};
    std::vector<test::Call> failing;
    std::function<void(const uint8_t*, uint32_t)> sink;
    std::function<void(uint8_t*, uint32_t)> source;

    bool fails(test::Call c) const;
};

// Reads the ring for a stream: copies `count` bytes from unwrapped position `at` on.
struct RingReader {
    virtual void read(uint64_t at, uint8_t* out, uint32_t count) = 0;
    virtual ~RingReader() = default;
};

class Stream {
public:
    virtual ~Stream() = default;
    // Bytes played since the stream started (whole frames).
    virtual uint64_t played() = 0;
    // Called often by the notification thread: the in-process stream hands what was played to
    // the device's sink.
    virtual void service() {}
};

// Takes a capture stream's bytes in the order they were captured.
struct RingWriter {
    virtual void write(const uint8_t* data, uint32_t count) = 0;
    virtual ~RingWriter() = default;
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Brings the writer up to date where the backend does not deliver on its own.
    virtual void service() {}
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::vector<DeviceEntry> outputs() = 0;
    virtual std::vector<DeviceEntry> captures() = 0;
    // A stream of `format` playing from the reader; null when the backend refuses.
    virtual std::unique_ptr<Stream> play(const DeviceEntry& device, const WaveFormatEx& format,
                                         uint32_t ringBytes, RingReader* reader) = 0;
    // A stream of `format` recording from the capture device into the writer; null when the
    // backend refuses.
    virtual std::unique_ptr<CaptureStream> record(const DeviceEntry& device, const WaveFormatEx& format,
                                                  uint32_t ringBytes, RingWriter* writer) = 0;
};

Backend& backend();
std::unique_ptr<Backend> make_inprocess_backend(std::vector<DeviceEntry> outputs, std::vector<DeviceEntry> captures);
std::unique_ptr<Backend> make_pulse_backend();

}  // namespace plat::dsound::detail
