#pragma once
// One DirectSound capture device: a looping capture buffer holding the ring of blocks. It
// has no wake-up event; whoever polls it calls bufferReady, which reads the capture cursor,
// counts the blocks completed since the last look, moves the position clock and pushes each
// completed block onto the block manager's input queue.

#include "drivers/dsound/ds_port_base.h"
#include "platform/media/dsound/dsound.h"

namespace dravdx {

class DsCapturePort final : public DsPort<plat::dsound::CaptureBuffer> {
public:
    explicit DsCapturePort(const DravPortRecord* record);
    ~DsCapturePort() override;

    uint32_t arm(int32_t) override { return 0; }
    uint32_t start(int32_t flag) override;
    uint32_t stop() override;
    uint32_t allocate(uint16_t hostEntry) override;
    uint32_t detectBufferSize(void*, int32_t) override;
    uint32_t setBufferFrames(int32_t ignored, int32_t frames, uint16_t count) override;
    uint32_t bufferReady(int32_t zero) override;

    plat::dsound::CaptureBufferDesc captureDesc{};

private:
    uint32_t openLatency() const override;
    void releaseBuffers() override { releaseRef(buffer); }
    plat::dsound::HResult remakeBuffer(const plat::dsound::WaveFormatEx& format) override;
    uint32_t ringBytes() const { return frames * waveFormat.blockAlign * bufferCount; }
};

}  // namespace dravdx
