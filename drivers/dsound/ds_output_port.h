#pragma once
// One DirectSound output device: a looping secondary buffer (the port's buffer) holding the
// ring of blocks, with a notification at its start and its middle that wakes the driver's
// buffer-switch thread. Each wake-up time-stamps the half that has begun, frees the block the device has played and has
// the block manager fill the next block from the host's output halves.

#include <memory>

#include "drivers/dsound/ds_port_base.h"
#include "platform/media/dsound/dsound.h"

namespace plat {
class Event;
}

namespace dravdx {

class DsOutputPort final : public DsPort<plat::dsound::Buffer> {
public:
    explicit DsOutputPort(const DravPortRecord* record);
    ~DsOutputPort() override;

    uint32_t arm(int32_t flag) override;
    uint32_t start(int32_t flag) override;
    uint32_t stop() override;
    uint32_t allocate(uint16_t hostEntry) override;
    // `argument` is the port format.
    uint32_t detectBufferSize(void* argument, int32_t) override;
    uint32_t setBufferFrames(int32_t ignored, int32_t frames, uint16_t count) override;
    uint32_t bufferReady(int32_t zero) override;

    uint16_t halfFlag = 1;
    uint32_t halfCounter = 0;
    uint32_t halfPoint = 0;
    uint32_t ringBytes = 0;
    plat::com::Guid notifyId = plat::dsound::kIidNotify;
    plat::dsound::BufferDesc primaryDesc{};
    plat::dsound::BufferDesc secondaryDesc{};
    plat::dsound::Buffer* primary = nullptr;
    plat::dsound::Notify* notify = nullptr;
    plat::dsound::PositionNotify positions[2] = {};

private:
    bool ownBuffers() const { return record.deviceFlags & kDeviceOwnBuffers; }
    uint32_t makeEvent(plat::Event** event) override;
    void dropEvent() override;
    uint32_t openLatency() const override;
    void releaseBuffers() override;
    plat::dsound::HResult remakeBuffer(const plat::dsound::WaveFormatEx& format) override;
    std::unique_ptr<plat::Event> event_;
};

}  // namespace dravdx
