#pragma once
// Between the host's channel buffers and the ports' device buffers: one stream of equal
// blocks per allocated port, a host block set that describes both halves of the host's
// buffers, the copy of one block's worth of 16-bit samples between a host half (one buffer
// per channel) and a device block (interleaved frames), and the host call once every active
// port of both directions has been served for the current half. Two queues of port indexes
// take the ports' reports of completed blocks.
//
// Nothing is allocated while streaming: streams, descriptors and host buffers are made when
// the host allocates its buffers.

#include <atomic>
#include <cstdint>
#include <memory>

#include "drivers/common/drav_driver.h"
#include "platform/base/sync.h"
#include "platform/media/wave/wave.h"

namespace dravdx {

class DravPort;

inline constexpr uint16_t kQueueCapacity = 2048;
inline constexpr int kMaxHostEntries = 64;

// Codes.
inline constexpr uint32_t kBmInitFailed = 0xFE410000;
inline constexpr uint32_t kBmNoMemory = 0xFE420001;
inline constexpr uint32_t kBmNullRequest = 0xFE420002;
inline constexpr uint32_t kBmNoHostSet = 0xFE430509;
inline constexpr uint32_t kBmMoreOutputs = 0xFE430507;
inline constexpr uint32_t kBmMoreInputs = 0xFE430508;
inline constexpr uint32_t kBmLockFailed = 0xFE440509;
inline constexpr uint32_t kOutAlreadyFilled = 0xFE450502;
inline constexpr uint32_t kOutNoRoom = 0xFE450504;
inline constexpr uint32_t kOutAllServed = 0xFE450500;
inline constexpr uint32_t kOutHostNotReady = 0xFE450503;
inline constexpr uint32_t kOutHostEmpty = 0xFE450505;
inline constexpr uint32_t kOutSecondRegion = 0xFE45050A;
inline constexpr uint32_t kInNoData = 0xFE460502;
inline constexpr uint32_t kInAllServed = 0xFE460501;
inline constexpr uint32_t kInHostFilled = 0xFE460503;
inline constexpr uint32_t kInHostFull = 0xFE460505;

struct PortQueue {
    uint16_t count = 0;
    uint16_t writeIndex = 0;
    uint16_t readIndex = 0;
    uint16_t capacity = kQueueCapacity;
    uint16_t entries[kQueueCapacity] = {};
};

struct AllocateRequest {
    uint16_t ownData = 0;
    uint16_t hostEntry = 0;
    uint16_t portIndex = 0;
    uint16_t kind = 0;
    uint16_t channels = 0;
    uint32_t channelMask = 0;
    uint16_t bits = 16;
    uint16_t blockCount = 0;
    uint32_t blockFrames = 0;
};

// The lock part of a block: the device offset locked is offsetBase x blockNumber.
struct LockRequest {
    uint32_t offsetBase = 0;
    uint32_t length = 0;
    uint32_t blockNumber = 0;
    void* first = nullptr;
    uint32_t firstLength = 0;
    void* second = nullptr;
    uint32_t secondLength = 0;
};

struct BlockDescriptor {
    uint8_t* data = nullptr;
    uint8_t* second = nullptr;
    uint16_t blockNumber = 0;
    uint16_t portIndex = 0;
    uint16_t hostEntry = 0;
    DravPort* port = nullptr;
    LockRequest lock;
    uint16_t kind = 0;
    uint32_t ready = 0;
    uint16_t locked = 0;
    uint16_t channels = 0;
    uint32_t channelMask = 0;
    uint16_t bytesPerFrame = 0;
    uint32_t length = 0;
    uint32_t bytesDone = 0;
    uint32_t firstRegionBytes = 0;
    uint32_t secondRegionBytes = 0;
    uint32_t filledBytes = 0;
    uint32_t deviceOffset = 0;
    uint32_t hostOffset = 0;
    uint16_t visits = 0;
};

struct PortStream {
    uint16_t active = 0;
    uint16_t hostEntry = 0;
    uint32_t blockBytes = 0;
    uint32_t blockFrames = 0;
    uint16_t bytesPerFrame = 0;
    uint16_t channels = 0;
    uint32_t channelMask = 0;
    uint16_t blockCount = 0;
    uint16_t fillIndex = 0;
    uint16_t playIndex = 0;
    uint16_t pendingCount = 0;
    BlockDescriptor* blocks = nullptr;
};

struct HostBlockSet {
    uint16_t entries = 0;
    uint8_t direction[kMaxHostEntries] = {};   // 1 input, 2 output
    uint16_t channels = 0;
    uint16_t halves = 2;
    uint32_t channelBlockBytes = 0;
    uint32_t blockFrames = 0;
    uint16_t bytesPerSample = 2;
    uint16_t inputChannels = 0;
    uint16_t transfers = 0;
    uint16_t currentHalf = 0;
    uint16_t outputsDone = 0;
    uint16_t inputsDone = 0;
    uint8_t channelsPerEntry[kMaxHostEntries] = {};
    BlockDescriptor* descriptors = nullptr;   // halves x entries, half-major
};

struct StreamNode {
    AllocateRequest request;
    PortStream* stream = nullptr;
    uint32_t dataBytes = 0;
    uint8_t* data = nullptr;
    uint32_t descriptorBytes = 0;
    BlockDescriptor* descriptors = nullptr;
    StreamNode* next = nullptr;
    HostBlockSet* hostSet = nullptr;   // the host node only
};

// A port's ring of device headers (laid out as the classic wave header).
struct HeaderRing {
    uint16_t count = 0;
    uint16_t queueIndex = 0;
    uint16_t completeIndex = 0;
    uint16_t pending = 0;
    using Header = plat::wave::Header;
    Header* headers = nullptr;
};

enum QueueOp : int { kQueuePop = 0, kQueuePush = 1, kQueueReset = 2, kQueueCount = 3 };

class BlockManager {
public:
    BlockManager() = default;
    BlockManager(const BlockManager&) = delete;
    BlockManager& operator=(const BlockManager&) = delete;
    ~BlockManager() { destroy(); }

    int32_t init(uint16_t capacity);
    void destroy();

    int32_t registerStream(const AllocateRequest* request);
    void removeStream(uint16_t portIndex, uint16_t kind);
    StreamNode* findNode(uint16_t portIndex, uint16_t kind);
    void resetPortBlocks(uint16_t portIndex, uint16_t kind, uint16_t hostEntry);

    int32_t createHostBlockSet(const AllocateRequest& request, uint16_t inputs, uint16_t outputs,
                               const uint8_t* channelsPerEntry);
    void freeHostBlockSet();
    void resetHostBlocks();
    // The host's channel buffer `channel` (counted over all entries) of `half`.
    int16_t* hostChannelBuffer(uint16_t half, uint16_t channel) const;

    void activate(uint16_t portIndex, uint16_t kind);
    void deactivate(uint16_t portIndex, uint16_t kind);

    int32_t queue(uint16_t* entry, uint16_t kind, int op);
    uint16_t switchCount(int op);
    int32_t processBlock(uint16_t portIndex, uint16_t kind);
    static uint32_t bindHeaders(HeaderRing& ring, PortStream& stream, DravPort* port);

    PortStream* inputStream(uint16_t i) const { return inputs_ && i < inputCapacity ? inputs_[i] : nullptr; }
    PortStream* outputStream(uint16_t i) const { return outputs_ && i < outputCapacity ? outputs_[i] : nullptr; }
    HostBlockSet* hostSet() const { return hostNode ? hostNode->hostSet : nullptr; }

    StreamNode* chain = nullptr;
    StreamNode* hostNode = nullptr;
    uint16_t activeInputs = 0;
    uint16_t activeOutputs = 0;
    const DravCallbacks* callbacks = nullptr;
    uint32_t inputQueueCount = 0;
    uint32_t outputQueueCount = 0;
    std::atomic<uint16_t> switches{0};
    std::atomic<uint16_t> status{0};
    std::atomic<uint32_t> lastSwitchTime{0};
    std::atomic<uint32_t> previousSwitchTime{0};
    uint16_t flag = 0;
    // Set by the driver core while it streams.
    std::atomic<uint16_t> running{0};
    // Set when a wave port's device gave back its last queued buffer; cleared with the queues.
    std::atomic<uint16_t> starved{0};
    uint16_t inputCapacity = 0;
    uint16_t outputCapacity = 0;

private:
    int32_t outputTransfer(BlockDescriptor& d, PortStream& s);
    int32_t inputTransfer(BlockDescriptor& d, PortStream& s);
    int32_t checkHalf();
    // Transfers into (or out of) the port's current block until it is done or cannot go on;
    // `switched` is set when a half completed on the way.
    int32_t serveBlock(uint16_t portIndex, uint16_t kind, bool& switched);
    void resetQueues();
    void freeNode(StreamNode* node);

    PortStream** inputs_ = nullptr;
    PortStream** outputs_ = nullptr;
    std::unique_ptr<plat::Semaphore> switchLock_, processLock_, queueLock_;
    PortQueue inputQueue_;
    PortQueue outputQueue_;
};

// The copy kernels: n 16-bit samples with fixed strides.
void interleave(const int16_t* source, int16_t* destination, uint32_t n, uint16_t channels);
void deinterleave(const int16_t* source, int16_t* destination, uint32_t n, uint16_t channels);

}  // namespace dravdx
