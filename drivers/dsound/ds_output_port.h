#pragma once
// One DirectSound output device: a looping secondary buffer holding the ring of blocks, with a
// notification at its start and its middle that wakes the driver's buffer-switch thread. Each
// wake-up time-stamps the half that has begun, frees the block the device has played and has
// the block manager fill the next block from the host's output halves.

#include <memory>

#include "drivers/dsound/drav_port.h"
#include "platform/media/dsound/dsound.h"

namespace plat {
class Event;
}

namespace dravdx {

class DsOutputPort final : public DravPort {
public:
    explicit DsOutputPort(const DravPortRecord* record);
    ~DsOutputPort() override;

    uint32_t open(uint16_t index, uintptr_t window, int32_t rate, uint16_t syncMode, plat::Event** event) override;
    uint32_t close() override;
    uint32_t prepare() override;
    uint32_t unprepare() override;
    uint32_t resetBlocks() override;
    uint32_t arm(int32_t flag) override;
    uint32_t start(int32_t flag) override;
    uint32_t stop() override;
    uint32_t allocate(uint16_t hostEntry) override;
    uint32_t release() override;
    int32_t lockBlock(LockRequest* request) override;
    int32_t unlockBlock(LockRequest* request) override;
    uint32_t format(uint16_t selector, PortFormat* format) override;
    uint32_t detectBufferSize(void* argument, int32_t) override;
    uint32_t bufferFrames(const PortFormat*) override { return frames; }
    uint32_t setBufferFrames(int32_t ignored, int32_t frames, uint16_t count) override;
    uint32_t bufferReady(int32_t zero) override;
    uint32_t blockDone(DravPort*, HeaderRing::Header*) override { return 0; }
    uint32_t readPosition(uint16_t selector, uint32_t* position, double* time) override;
    uint32_t resetState() override { return 0; }
    uint32_t transfer(uint16_t, HeaderRing::Header*) override { return 0; }

    plat::dsound::CreateEntry create = nullptr;
    plat::dsound::EnumerateEntry enumerate = nullptr;
    uint16_t halfFlag = 1;
    uint32_t halfCounter = 0;
    uint32_t halfPoint = 0;
    uint32_t ringBytes = 0;
    plat::com::Guid notifyId = plat::dsound::kIidNotify;
    plat::dsound::BufferDesc primaryDesc{};
    plat::dsound::BufferDesc secondaryDesc{};
    plat::dsound::WaveFormatEx waveFormat{};
    plat::dsound::Buffer* primary = nullptr;
    plat::dsound::Device* device = nullptr;
    plat::dsound::Buffer* secondary = nullptr;
    plat::dsound::Notify* notify = nullptr;
    plat::dsound::PositionNotify positions[2] = {};

private:
    bool ownBuffers() const { return record.deviceFlags & kDeviceOwnBuffers; }
    void releaseBuffers();
    uint32_t fail(uint8_t operation, uint32_t reason, int32_t systemResult);
    std::unique_ptr<plat::Event> event_;
    bool libraryHeld_ = false;
};

}  // namespace dravdx
