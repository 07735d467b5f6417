// The in-process devices: the play cursor moves on the platform clock at the buffer's rate,
// and what was played goes to the device's sink; a capture device records what its source
// gives (silence without one), as much as the clock says has come in.

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/base/clock.h"
#include "platform/media/dsound/backend.h"

namespace plat::dsound::detail {

namespace {

// Nothing here runs by itself: the position is worked out from the clock when asked for, and the
// sink gets its bytes only when service() is called.
class ClockStream final : public Stream {
public:
    ClockStream(const DeviceEntry& device, const WaveFormatEx& format, RingReader* reader)
        : sink_(device.sink), rate_(format.samplesPerSec), align_(format.blockAlign), reader_(reader),
          startNs_(clock_hires_ns()) {}

    // Counts bytes since construction and does not wrap at the ring's size. The division drops a
    // partial frame before the multiplication by the block size, so the result stays on a frame
    // boundary: 10 ms at 44100 Hz with 4-byte frames gives 441 frames, 1764 bytes.
    uint64_t played() override {
        const uint64_t frames = (clock_hires_ns() - startNs_) * rate_ / 1000000000ull;
        return frames * align_;
    }
    void service() override {
        if (!sink_) return;
        // Read once, so a slow sink cannot prolong the loop; what falls due meanwhile waits for
        // the next call.
        const uint64_t now = played();
        while (fed_ < now) {
            // The minimum is taken in 64 bits before narrowing. A backlog of 40000 bytes goes out
            // as 16384, 16384 and 7232.
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(now - fed_, chunk_.size()));
            reader_->read(fed_, chunk_.data(), n);
            sink_(chunk_.data(), n);
            fed_ += n;
        }
    }

private:
    std::function<void(const uint8_t*, uint32_t)> sink_;
    uint64_t rate_;
    uint64_t align_;
    // Not owned; it must stay valid for as long as service() can be called.
    RingReader* reader_;
    uint64_t startNs_;
    // Bytes already handed to the sink, on the same running count as played(); the difference is
    // the backlog.
    uint64_t fed_ = 0;
    std::vector<uint8_t> chunk_ = std::vector<uint8_t>(16384);
};

class ClockCapture final : public CaptureStream {
public:
    // 8-bit PCM is unsigned, so its silence is the midpoint 0x80; signed 16-bit samples rest at 0.
    ClockCapture(const DeviceEntry& device, const WaveFormatEx& format, RingWriter* writer)
        : source_(device.source), rate_(format.samplesPerSec), align_(format.blockAlign), writer_(writer),
          startNs_(clock_hires_ns()), quiet_(format.bitsPerSample == 8 ? 0x80 : 0) {}

    void service() override {
        const uint64_t now = (clock_hires_ns() - startNs_) * rate_ / 1000000000ull * align_;
        while (taken_ < now) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(now - taken_, chunk_.size()));
            // Refilled on every pass, so a source that writes less than n bytes leaves silence
            // behind and not the previous chunk's data.
            std::fill(chunk_.begin(), chunk_.begin() + n, quiet_);
            if (source_) source_(chunk_.data(), n);
            writer_->write(chunk_.data(), n);
            taken_ += n;
        }
    }

private:
    std::function<void(uint8_t*, uint32_t)> source_;
    uint64_t rate_;
    uint64_t align_;
    RingWriter* writer_;
    uint64_t startNs_;
    uint8_t quiet_;
    uint64_t taken_ = 0;
    std::vector<uint8_t> chunk_ = std::vector<uint8_t>(16384);
};

class InProcessBackend final : public Backend {
public:
    InProcessBackend(std::vector<DeviceEntry> outputs, std::vector<DeviceEntry> captures)
        : outputs_(std::move(outputs)), captures_(std::move(captures)) {}
    std::vector<DeviceEntry> outputs() override { return outputs_; }
    std::vector<DeviceEntry> captures() override { return captures_; }
    // The stream's clock starts at construction, so position zero is the moment of this call. The
    // unnamed number is ignored.
    std::unique_ptr<Stream> play(const DeviceEntry& device, const WaveFormatEx& format, uint32_t,
                                 RingReader* reader) override {
        return std::make_unique<ClockStream>(device, format, reader);
    }
    std::unique_ptr<CaptureStream> record(const DeviceEntry& device, const WaveFormatEx& format, uint32_t,
                                          RingWriter* writer) override {
        return std::make_unique<ClockCapture>(device, format, writer);
    }

private:
    std::vector<DeviceEntry> outputs_;
    std::vector<DeviceEntry> captures_;
};

}  // namespace

std::unique_ptr<Backend> make_inprocess_backend(std::vector<DeviceEntry> outputs, std::vector<DeviceEntry> captures) {
    return std::make_unique<InProcessBackend>(std::move(outputs), std::move(captures));
}

}  // namespace plat::dsound::detail
