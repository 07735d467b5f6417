#pragma once
// One DirectSound capture device: a looping capture buffer holding the ring of blocks. It
// has no wake-up event; whoever polls it calls bufferReady, which reads the capture cursor,
// counts the blocks completed since the last look, moves the position clock and pushes each
// completed block onto the block manager's input queue.

#include "drivers/dsound/drav_port.h"
#include "platform/media/dsound/dsound.h"

namespace dravdx {

class DsCapturePort final : public DravPort {
public:
    explicit DsCapturePort(const DravPortRecord* record);
    ~DsCapturePort() override;

    uint32_t open(uint16_t index, uintptr_t window, int32_t rate, uint16_t syncMode, plat::Event** event) override;
    uint32_t close() override;
    uint32_t prepare() override;
    uint32_t unprepare() override;
    uint32_t resetBlocks() override;
    uint32_t arm(int32_t) override { return 0; }
    uint32_t start(int32_t flag) override;
    uint32_t stop() override;
    uint32_t allocate(uint16_t hostEntry) override;
    uint32_t release() override;
    int32_t lockBlock(LockRequest* request) override;
    int32_t unlockBlock(LockRequest* request) override;
    uint32_t format(uint16_t selector, PortFormat* format) override;
    uint32_t detectBufferSize(void*, int32_t) override;
    uint32_t bufferFrames(const PortFormat*) override { return frames; }
    uint32_t setBufferFrames(int32_t ignored, int32_t frames, uint16_t count) override;
    uint32_t bufferReady(int32_t zero) override;
    uint32_t blockDone(DravPort*, HeaderRing::Header*) override { return 0; }
    uint32_t readPosition(uint16_t selector, uint32_t* position, double* time) override;
    uint32_t resetState() override { return 0; }
    uint32_t transfer(uint16_t, HeaderRing::Header*) override { return 0; }

    plat::dsound::CaptureCreateEntry create = nullptr;
    plat::dsound::EnumerateEntry enumerate = nullptr;
    plat::dsound::CaptureBufferDesc captureDesc{};
    plat::dsound::WaveFormatEx waveFormat{};
    plat::dsound::CaptureDevice* device = nullptr;
    plat::dsound::CaptureBuffer* buffer = nullptr;

private:
    uint32_t fail(uint8_t operation, uint32_t reason, int32_t systemResult);
    uint32_t ringBytes() const { return frames * waveFormat.blockAlign * bufferCount; }
    bool libraryHeld_ = false;
};

}  // namespace dravdx
