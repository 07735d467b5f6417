#pragma once
// One wave input or output device of the host, run through a ring of device headers that
// point into the port's blocks in the block manager. Buffers come back on the device's service
// thread, where the port time-stamps them, completes the block under its transfer lock and
// reports itself on the block manager's queue of its direction. Besides streaming, a wave port
// serves as a test port: in buffer-timing mode (kPortTimingTest) it measures how long the
// device takes for its first buffers, in looping mode (kPortLoopingTest) the same blocks go
// round without the block manager.
//
// The two directions are built alike; the few steps that differ are told apart by the kind.

#include <atomic>
#include <memory>

#include "drivers/dsound/drav_port.h"
#include "platform/base/sync.h"
#include "platform/media/wave/wave.h"

namespace dravdx {

// The argument of a wave port's detectBufferSize: the test bytes of each header, then the
// four results (the first buffer's time, then each later buffer's time after the one before).
struct DetectionRecord {
    int32_t testBytes = 0;
    int32_t results[4] = {};
};

class WavePort : public DravPort {
public:
    ~WavePort() override;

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
    int32_t lockBlock(LockRequest*) override { return 0; }
    int32_t unlockBlock(LockRequest*) override { return 0; }
    uint32_t format(uint16_t selector, PortFormat* format) override;
    // `argument` is a DetectionRecord.
    uint32_t detectBufferSize(void* argument, int32_t) override;
    uint32_t bufferFrames(const PortFormat* format) override;
    uint32_t setBufferFrames(int32_t ignored, int32_t frames, uint16_t count) override;
    uint32_t bufferReady(int32_t zero) override;
    uint32_t blockDone(DravPort* self, HeaderRing::Header* header) override;
    uint32_t readPosition(uint16_t selector, uint32_t* position, double* time) override;
    uint32_t resetState() override;
    uint32_t transfer(uint16_t op, HeaderRing::Header* header) override;

    bool isInput() const { return (kind & kKindInput) != 0; }
    plat::wave::Device* device() const { return device_.get(); }
    uint32_t armTime = 0;   // input only
    struct Ops;   // the operation bytes of a direction

    // The device's callback: the port is the instance; buffers that came back, every other
    // message ignored.
    static void deviceCallback(plat::wave::Device* device, plat::wave::Msg msg, void* instance,
                               plat::wave::Header* header);

protected:
    WavePort(const DravPortRecord* record, uint16_t kind, uint32_t resultBase);

private:
    const Ops& ops() const;
    void arrived(plat::wave::Header* header);
    // The steps of the Part that answer a bare reason (0 for success).
    uint32_t queueNext();
    uint32_t completeBlock(plat::wave::Header* header);
    void unprepareAll();
    void closeDevice();
    uint32_t systemFailure(uint8_t operation, uint32_t reason, plat::wave::Mm result);
    void setLatency(uint16_t count, uint32_t frames);

    std::unique_ptr<plat::wave::Device> device_;
    // Each admits one holder (a count of 1 up to 512).
    plat::Semaphore positionLock_{0, 512};
    plat::Semaphore transferLock_{0, 512};
};

class WaveInPort final : public WavePort {
public:
    explicit WaveInPort(const DravPortRecord* record);
};

class WaveOutPort final : public WavePort {
public:
    explicit WaveOutPort(const DravPortRecord* record);
};

}  // namespace dravdx
