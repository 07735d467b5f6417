#pragma once
// What the DirectSound output and capture ports share, over the buffer type each streams
// through: the library reference and the device object taken at open, the stream and header
// ring of allocate, prepare and its undoing, block lock and unlock on the device buffer, the
// format test and change, and the position pair. The classes add their own buffers, start,
// stop and buffer switch.

#include "drivers/dsound/drav_port.h"
#include "drivers/dsound/ds_library.h"
#include "platform/media/dsound/dsound.h"

namespace plat {
class Event;
}

namespace dravdx {

template <class BufferT>
struct DsApi;

template <>
struct DsApi<plat::dsound::Buffer> {
    using Device = plat::dsound::Device;
    using Desc = plat::dsound::BufferDesc;
    using Create = plat::dsound::CreateEntry;
    static constexpr uint16_t kPair = kPairPlayback;
    static plat::dsound::HResult make(Device* d, const Desc* desc, plat::dsound::Buffer** out) {
        return d->CreateSoundBuffer(desc, out, nullptr);
    }
};

template <>
struct DsApi<plat::dsound::CaptureBuffer> {
    using Device = plat::dsound::CaptureDevice;
    using Desc = plat::dsound::CaptureBufferDesc;
    using Create = plat::dsound::CaptureCreateEntry;
    static constexpr uint16_t kPair = kPairCapture;
    static plat::dsound::HResult make(Device* d, const Desc* desc, plat::dsound::CaptureBuffer** out) {
        return d->CreateCaptureBuffer(desc, out, nullptr);
    }
};

// The operation bytes of a class's results.
struct DsOps {
    uint8_t open, allocate, release, resetBlocks, prepare, unprepare, format, position, close;
};

template <class BufferT>
class DsPort : public DravPort {
public:
    using Api = DsApi<BufferT>;
    using Device = typename Api::Device;

    ~DsPort() override = default;

    uint32_t open(uint16_t index, uintptr_t window, int32_t rate, uint16_t syncMode, plat::Event** event) override;
    uint32_t close() override;
    uint32_t prepare() override;
    uint32_t unprepare() override;
    uint32_t resetBlocks() override;
    uint32_t release() override;
    int32_t lockBlock(LockRequest* request) override;
    int32_t unlockBlock(LockRequest* request) override;
    uint32_t format(uint16_t selector, PortFormat* format) override;
    uint32_t bufferFrames(const PortFormat*) override { return frames; }
    uint32_t blockDone(DravPort*, HeaderRing::Header*) override { return 0; }
    uint32_t readPosition(uint16_t selector, uint32_t* position, double* time) override;
    uint32_t resetState() override { return 0; }
    uint32_t transfer(uint16_t, HeaderRing::Header*) override { return 0; }

    typename Api::Create create = nullptr;
    plat::dsound::EnumerateEntry enumerate = nullptr;
    plat::dsound::WaveFormatEx waveFormat{};
    Device* device = nullptr;
    BufferT* buffer = nullptr;   // the looping buffer the blocks live in

protected:
    DsPort(const DravPortRecord* record, uint16_t kind, uint32_t resultBase, const DsOps& ops);

    uint32_t fail(uint8_t operation, uint32_t reason, int32_t systemResult);
    // Open's class steps around the shared ones: the wake-up event (made before the library is
    // loaded, dropped when open fails) and the latency once the port is open.
    virtual uint32_t makeEvent(plat::Event**) { return 0; }
    virtual void dropEvent() {}
    virtual uint32_t openLatency() const = 0;
    // The first steps of allocate: refusals, the position clock, the port's stream, the buffer
    // duration and the wave format; 0 when the class may make its buffers.
    uint32_t beginAllocate(uint16_t entry, uint16_t ownData);
    // The last steps: the header ring; on a failure the buffers and the stream are given back.
    uint32_t finishAllocate();
    // The class's device buffers, given back (release, a failed allocate, close).
    virtual void releaseBuffers() = 0;
    // Format selector 2 on an allocated port: the class's buffer made anew in the format.
    virtual plat::dsound::HResult remakeBuffer(const plat::dsound::WaveFormatEx& format) = 0;

    const DsOps ops_;

private:
    void dropDevice();
    bool libraryHeld_ = false;
};

extern template class DsPort<plat::dsound::Buffer>;
extern template class DsPort<plat::dsound::CaptureBuffer>;

template <class T>
void releaseRef(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace dravdx
