/*
 * Moves 16-bit audio between device blocks, where channels are interleaved, and a host block set
 * of separate channel buffers arranged in halves. A port is registered as a stream and activated,
 * then processBlock is called with its index: serveBlock copies until the port's current device
 * block is complete or a transfer is refused. The host entries drained and filled are counted
 * against the active ports, and when both directions are through, checkHalf hands the half to the
 * host callback and moves on to the other one. Ports that cannot be served wait as indices in two
 * queues. Separate semaphores guard block processing, the queues and the switch count.
 */
#include "drivers/dsound/block_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drivers/common/test_dialogs.h"
#include "drivers/dsound/drav_port.h"
#include "drivers/dsound/port_record.h"
#include "platform/base/clock.h"

namespace dravdx {

namespace {

// Holds one of the block manager's semaphores (each admits one holder).
class Hold {
public:
    explicit Hold(plat::Semaphore* s) : s_(s) {
        // A null semaphore is tolerated, so a method that takes a Hold before init or after
        // destroy runs without locking instead of crashing.
        if (s_) s_->acquire(plat::kInfinite);
    }
    ~Hold() {
        if (s_) s_->release();
    }
    // A copied Hold would release the semaphore twice and let a second holder in.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    plat::Semaphore* s_;
};

std::unique_ptr<plat::Semaphore> makeLock() {
    auto s = std::unique_ptr<plat::Semaphore>(new (std::nothrow) plat::Semaphore(0, 512));
    // The semaphore starts with no permit; this one release puts in the single permit that makes
    // it work as a lock.
    if (s) s->release();
    return s;
}

// Any kind without the input bit is handled as an output.
bool isInput(uint16_t kind) { return kind & kKindInput; }

}  // namespace

// Writes n consecutive samples of one channel into every channels-th slot. With n = 3 and channels
// = 2 the slots 0, 2 and 4 are written; the caller selects the channel by offsetting destination.
void interleave(const int16_t* source, int16_t* destination, uint32_t n, uint16_t channels) {
    for (uint32_t i = 0; i < n; ++i) {
        *destination = *source++;
        destination += channels;
    }
}

// The reverse of interleave: reads every channels-th sample, starting at the channel source points
// to, and packs them together.
void deinterleave(const int16_t* source, int16_t* destination, uint32_t n, uint16_t channels) {
    for (uint32_t i = 0; i < n; ++i) {
        *destination++ = *source;
        source += channels;
    }
}

int32_t BlockManager::init(uint16_t capacity) {
    // Whatever an earlier init set up is released first, so init may be called again; streams
    // registered before it are gone.
    destroy();
    // The trailing parentheses zero the table, so a port without a stream reads as null.
    inputs_ = new (std::nothrow) PortStream*[capacity]();
    outputs_ = new (std::nothrow) PortStream*[capacity]();
    switchLock_ = makeLock();
    processLock_ = makeLock();
    queueLock_ = makeLock();
    if (!inputs_ || !outputs_ || !switchLock_ || !processLock_ || !queueLock_) {
        destroy();
        return static_cast<int32_t>(kBmInitFailed | 0x01);
    }
    inputQueue_ = PortQueue{};
    outputQueue_ = PortQueue{};
    inputCapacity = outputCapacity = capacity;
    return 0;
}

void BlockManager::destroy() {
    // The chain owns the streams; inputs_ and outputs_ only point to them, so the tables are
    // deleted as plain arrays.
    while (chain) {
        StreamNode* node = chain;
        chain = node->next;
        freeNode(node);
    }
    freeHostBlockSet();
    delete[] inputs_;
    delete[] outputs_;
    inputs_ = outputs_ = nullptr;
    switchLock_.reset();
    processLock_.reset();
    queueLock_.reset();
    inputCapacity = outputCapacity = 0;
    activeInputs = activeOutputs = 0;
}

// Frees a node with everything it owns, for port nodes and the host node alike. Members not yet
// set are null and harmless to delete, which lets failed allocations end here too.
void BlockManager::freeNode(StreamNode* node) {
    if (!node) return;
    delete node->stream;
    delete[] node->descriptors;
    delete[] node->data;
    delete node->hostSet;
    delete node;
}

// Builds a port's stream with its block descriptors and, if ownData is set, one contiguous sample
// area. Without ownData the blocks start with no data pointer; for DirectSound kinds serveBlock
// takes it from the lock.
int32_t BlockManager::registerStream(const AllocateRequest* request) {
    if (!request) return static_cast<int32_t>(kBmNullRequest);
    const AllocateRequest& r = *request;
    auto* stream = new (std::nothrow) PortStream{};
    auto* node = new (std::nothrow) StreamNode{};
    if (!stream || !node) {
        delete stream;
        delete node;
        return static_cast<int32_t>(kBmNoMemory);
    }
    stream->hostEntry = r.hostEntry;
    // For 16 bits and 2 channels a frame is 4 bytes, so a block of 480 frames has 1920 bytes and
    // four such blocks need 7680.
    stream->bytesPerFrame = static_cast<uint16_t>(r.bits / 8 * r.channels);
    stream->blockBytes = stream->bytesPerFrame * r.blockFrames;
    stream->blockFrames = r.blockFrames;
    stream->channels = r.channels;
    stream->channelMask = r.channelMask;
    stream->blockCount = r.blockCount;

    node->request = r;
    node->descriptorBytes = static_cast<uint32_t>(sizeof(BlockDescriptor) * r.blockCount);
    node->dataBytes = r.ownData ? stream->blockBytes * r.blockCount : 0;
    node->descriptors = new (std::nothrow) BlockDescriptor[r.blockCount]();
    if (node->dataBytes > 0) node->data = new (std::nothrow) uint8_t[node->dataBytes];
    if ((r.blockCount && !node->descriptors) || (node->dataBytes > 0 && !node->data)) {
        // The node takes the stream over before it is freed, so that freeNode releases both.
        node->stream = stream;
        freeNode(node);
        return static_cast<int32_t>(kBmNoMemory);
    }
    if (node->data) fillBytes(node->data, 0, static_cast<int32_t>(node->dataBytes));
    stream->blocks = node->descriptors;
    node->stream = stream;
    // New nodes go to the end of the chain, so findNode meets them in order of registration.
    StreamNode** tail = &chain;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    PortStream** table = isInput(r.kind) ? inputs_ : outputs_;
    const uint16_t capacity = isInput(r.kind) ? inputCapacity : outputCapacity;
    // The transfer path finds streams through this table alone; a port index at or above the
    // capacity stays in the chain but cannot be activated or served.
    if (table && r.portIndex < capacity) table[r.portIndex] = stream;
    // Runs last because it looks the node up in the chain and fills the descriptors from the
    // finished stream.
    resetPortBlocks(r.portIndex, r.kind, r.hostEntry);
    return 0;
}

// The whole kind value must match, not just its direction bit.
StreamNode* BlockManager::findNode(uint16_t portIndex, uint16_t kind) {
    for (StreamNode* n = chain; n; n = n->next)
        if (n->request.portIndex == portIndex && n->request.kind == kind) return n;
    return nullptr;
}

void BlockManager::removeStream(uint16_t portIndex, uint16_t kind) {
    // Walks the links rather than the nodes, so the first node is unlinked in the same way as a
    // later one.
    for (StreamNode** link = &chain; *link; link = &(*link)->next) {
        StreamNode* n = *link;
        if (n->request.portIndex != portIndex || n->request.kind != kind) continue;
        *link = n->next;
        PortStream** table = isInput(kind) ? inputs_ : outputs_;
        const uint16_t capacity = isInput(kind) ? inputCapacity : outputCapacity;
        if (table && portIndex < capacity && table[portIndex] == n->stream) table[portIndex] = nullptr;
        if (n->stream && n->stream->active) deactivate(portIndex, kind);
        freeNode(n);
        return;
    }
}

// Returns a port's blocks to their initial state: indices at 0, own samples silent, descriptors
// rebuilt from the stream. An unknown port is ignored.
void BlockManager::resetPortBlocks(uint16_t portIndex, uint16_t kind, uint16_t hostEntry) {
    StreamNode* node = findNode(portIndex, kind);
    if (!node || !node->stream) return;
    PortStream& s = *node->stream;
    s.fillIndex = s.playIndex = s.pendingCount = 0;
    if (node->data) std::memset(node->data, 0, node->dataBytes);
    for (uint16_t i = 0; i < s.blockCount; ++i) {
        BlockDescriptor& b = s.blocks[i];
        // The port pointer comes from bindHeaders, not from the stream, so it is carried across
        // the wipe.
        DravPort* port = b.port;
        b = BlockDescriptor{};
        b.port = port;
        b.blockNumber = i;
        b.portIndex = portIndex;
        b.hostEntry = hostEntry;
        b.kind = kind;
        b.channels = s.channels;
        b.bytesPerFrame = s.bytesPerFrame;
        b.channelMask = s.channelMask;
        b.length = b.firstRegionBytes = s.blockBytes;
        // Block i starts i x blockBytes into the area: with 1920-byte blocks, block 2 starts at
        // 3840.
        b.data = node->data ? node->data + std::size_t(i) * s.blockBytes : nullptr;
    }
}

// Replaces the host block set. Inputs take the first entries and outputs follow, and
// channelsPerEntry uses that order. Its sum has to equal request.channels, because resetHostBlocks
// places the entries by the former and hostChannelBuffer computes addresses from the latter.
int32_t BlockManager::createHostBlockSet(const AllocateRequest& request, uint16_t inputs, uint16_t outputs,
                                         const uint8_t* channelsPerEntry) {
    freeHostBlockSet();
    const uint16_t entries = static_cast<uint16_t>(inputs + outputs);
    if (entries > kMaxHostEntries) return static_cast<int32_t>(kBmNoMemory);
    auto* node = new (std::nothrow) StreamNode{};
    auto* set = new (std::nothrow) HostBlockSet{};
    if (!node || !set) {
        delete node;
        delete set;
        return static_cast<int32_t>(kBmNoMemory);
    }
    node->request = request;
    node->hostSet = set;
    set->entries = entries;
    if (channelsPerEntry) std::copy(channelsPerEntry, channelsPerEntry + entries, set->channelsPerEntry);
    set->channels = request.channels;
    // checkHalf alternates between rows 0 and 1, so the request must ask for at least two blocks.
    set->halves = request.blockCount;
    set->bytesPerSample = static_cast<uint16_t>(request.bits / 8);
    set->blockFrames = request.blockFrames;
    set->channelBlockBytes = set->bytesPerSample * request.blockFrames;
    // Each channel has its own block per half: 480 frames of 16 bits are 960 bytes, and 4 channels
    // in 2 halves take 7680.
    node->dataBytes = set->channelBlockBytes * set->halves * set->channels;
    node->descriptorBytes = static_cast<uint32_t>(sizeof(BlockDescriptor) * set->halves * entries);
    node->data = node->dataBytes ? new (std::nothrow) uint8_t[node->dataBytes] : nullptr;
    node->descriptors = new (std::nothrow) BlockDescriptor[std::size_t(set->halves) * entries]();
    if ((node->dataBytes && !node->data) || (set->halves * entries != 0 && !node->descriptors)) {
        freeNode(node);
        return static_cast<int32_t>(kBmNoMemory);
    }
    set->descriptors = node->descriptors;
    for (uint16_t e = 0; e < entries; ++e) set->direction[e] = e < inputs ? 1 : 2;
    uint16_t inputChannels = 0;
    for (uint16_t e = 0; e < inputs; ++e) inputChannels = static_cast<uint16_t>(inputChannels + set->channelsPerEntry[e]);
    set->inputChannels = inputChannels;
    // hostNode is set only once the allocations have succeeded, and resetHostBlocks needs it to
    // reach the set.
    hostNode = node;
    resetHostBlocks();
    return 0;
}

void BlockManager::freeHostBlockSet() {
    if (!hostNode) return;
    freeNode(hostNode);
    hostNode = nullptr;
}

// Restarts the exchange at half 0 with silent buffers and empty port queues. It does not take the
// process lock, so it must not run alongside processBlock.
void BlockManager::resetHostBlocks() {
    HostBlockSet* set = hostSet();
    if (!set) return;
    set->transfers = set->currentHalf = set->outputsDone = set->inputsDone = 0;
    uint16_t none = 0;
    // A reset clears the queues of both directions whatever kind is passed.
    queue(&none, 0, kQueueReset);
    if (hostNode->data) std::memset(hostNode->data, 0, hostNode->dataBytes);
    uint8_t* next = hostNode->data;
    for (uint16_t h = 0; h < set->halves; ++h) {
        for (uint16_t e = 0; e < set->entries; ++e) {
            BlockDescriptor& d = set->descriptors[h * set->entries + e];
            d = BlockDescriptor{};
            d.blockNumber = e;
            d.kind = set->direction[e];
            // Outputs start as filled, so the zeroed buffers play as silence before the host has
            // delivered anything; inputs start empty and wait for recorded data.
            d.ready = set->direction[e] == 2 ? 1 : 0;
            d.channels = set->channelsPerEntry[e];
            d.bytesPerFrame = set->bytesPerSample;
            d.length = d.firstRegionBytes = set->channelBlockBytes;
            d.data = next;
            // Entries lie one after another, half by half. With 960-byte channel blocks and
            // entries of 2 and 1 channels, the entries of half 0 start at 0 and 1920, and half 1
            // starts at 2880.
            if (next) next += std::size_t(set->channelBlockBytes) * set->channelsPerEntry[e];
        }
    }
}

// Gives the address of one channel in one half, or null when an index is out of range or there is
// no memory. With 3 channels of 960 bytes, half 1 and channel 1 give (1 x 3 + 1) x 960 = 3840.
int16_t* BlockManager::hostChannelBuffer(uint16_t half, uint16_t channel) const {
    const HostBlockSet* set = hostSet();
    if (!set || half >= set->halves || channel >= set->channels || !hostNode->data) return nullptr;
    return reinterpret_cast<int16_t*>(hostNode->data +
                                      (std::size_t(half) * set->channels + channel) * set->channelBlockBytes);
}

// The active counts tell checkHalf how many ports must finish before a half is complete, so a port
// is counted once however often this is called.
void BlockManager::activate(uint16_t portIndex, uint16_t kind) {
    PortStream* s = isInput(kind) ? inputStream(portIndex) : outputStream(portIndex);
    if (!s || s->active) return;
    s->active = 1;
    ++(isInput(kind) ? activeInputs : activeOutputs);
}

void BlockManager::deactivate(uint16_t portIndex, uint16_t kind) {
    PortStream* s = isInput(kind) ? inputStream(portIndex) : outputStream(portIndex);
    if (!s || !s->active) return;
    s->active = 0;
    uint16_t& count = isInput(kind) ? activeInputs : activeOutputs;
    if (count > 0) --count;
}

// Reached from queue() with queueLock_ held, so it must not take that lock itself: the semaphore
// has one permit and the thread would wait forever. It also sets the capacity, which queue() uses
// as the modulus of its ring indices.
void BlockManager::resetQueues() {
    inputQueueCount = outputQueueCount = 0;
    status.store(0);
    starved.store(0);
    inputQueue_.count = inputQueue_.writeIndex = inputQueue_.readIndex = 0;
    outputQueue_.count = outputQueue_.writeIndex = outputQueue_.readIndex = 0;
    inputQueue_.capacity = outputQueue_.capacity = kQueueCapacity;
}

// All operations on the two rings of waiting port indices, under one lock. Push, pop and reset
// return 0 on success, and -1 reports a refusal; count returns the direction's number and accepts
// a null entry.
int32_t BlockManager::queue(uint16_t* entry, uint16_t kind, int op) {
    Hold hold(queueLock_.get());
    PortQueue& q = isInput(kind) ? inputQueue_ : outputQueue_;
    uint32_t& directionCount = isInput(kind) ? inputQueueCount : outputQueueCount;
    switch (op) {
    case kQueuePush:
        // A full ring refuses the new index and keeps the older ones.
        if (!entry || q.count >= q.capacity) return -1;
        q.entries[q.writeIndex] = *entry;
        q.writeIndex = static_cast<uint16_t>((q.writeIndex + 1) % q.capacity);
        ++q.count;
        ++directionCount;
        return 0;
    case kQueuePop:
        if (!entry) return -1;
        *entry = 0xFFFF;
        if (directionCount == 0) return -1;
        --directionCount;
        if (q.count == 0) return -1;
        *entry = q.entries[q.readIndex];
        q.readIndex = static_cast<uint16_t>((q.readIndex + 1) % q.capacity);
        --q.count;
        return 0;
    case kQueueReset:
        resetQueues();
        return 0;
    case kQueueCount:
        return static_cast<int32_t>(directionCount);
    default:
        return -1;
    }
}

// With op 1 it records a switch: time, count, and a status that climbs from 0 to 2 and stays
// there. Any other op returns the switches counted since the last such call and clears the count.
uint16_t BlockManager::switchCount(int op) {
    Hold hold(switchLock_.get());
    if (op == 1) {
        const uint32_t now = plat::clock_ms();
        lastSwitchTime.store(now);
        switches.fetch_add(1);
        uint16_t s = status.load();
        // A failed exchange reloads s, so the limit of 2 is tested again against the current
        // status before another try.
        while (s < 2 && !status.compare_exchange_weak(s, static_cast<uint16_t>(s + 1))) {
        }
        previousSwitchTime.store(now);
        return 0;
    }
    return switches.exchange(0);
}

// Entry point for a port whose block is due. The process lock is held for the whole pass, the host
// callback included, so ports are served one at a time.
int32_t BlockManager::processBlock(uint16_t portIndex, uint16_t kind) {
    Hold hold(processLock_.get());
    uint16_t entry = portIndex;
    if (!hostSet()) {
        // Without a host set there is nothing to copy to or from; the index is only remembered.
        queue(&entry, kind, kQueuePush);
        return 0;
    }
    bool switched = false;
    const int32_t result = serveBlock(portIndex, kind, switched);
    // A half completed on this pass: output ports whose block stopped part-way for want of it
    // (their entry of the old half done, the others' not yet) go on into the new half now, not
    // at their next notification, when the device would already be playing that block.
    while (switched) {
        switched = false;
        // The number of waiting ports is read once per round, so an index that serveBlock puts
        // back is not popped again in the same round.
        for (int32_t waiting = queue(nullptr, kKindOutput, kQueueCount); waiting > 0; --waiting) {
            uint16_t index = 0xFFFF;
            if (queue(&index, kKindOutput, kQueuePop) != 0) break;
            const PortStream* s = outputStream(index);
            if (!s || !s->active || !s->blocks || s->blockCount == 0) continue;
            // Only a block begun and left part-way; the port's next block waits for its turn.
            const BlockDescriptor& d = s->blocks[s->fillIndex];
            if (d.ready || d.bytesDone == 0) continue;
            serveBlock(index, d.kind, switched);
        }
    }
    return result;
}

// Serves the port's current block until it is complete or a transfer is refused, and sets switched
// when a half was completed on the way. Runs under the process lock taken by processBlock. The
// return value is normally that of the last checkHalf, not of the transfer.
int32_t BlockManager::serveBlock(uint16_t portIndex, uint16_t kind, bool& switched) {
    HostBlockSet* set = hostSet();
    uint16_t entry = portIndex;
    PortStream* s = isInput(kind) ? inputStream(portIndex) : outputStream(portIndex);
    if (!s || !s->blocks || s->blockCount == 0) return static_cast<int32_t>(kBmNoHostSet);
    const bool directSound = kind & kKindDirectSound;
    // One transfer moves as much as the host's half and the device block have in common; a
    // block that is longer than the host's half takes the next half as soon as the host has
    // filled it, so every notification completes its block whatever the two lengths are.
    for (;;) {
        // Inputs are drained at playIndex and outputs filled at fillIndex; the index is read anew
        // on each turn.
        BlockDescriptor& d = s->blocks[isInput(kind) ? s->playIndex : s->fillIndex];
        if (directSound) {
            // The whole block is locked from its start; the device offset tells how far it is done.
            d.lock.offsetBase = d.length;
            d.lock.length = d.length;
            d.lock.blockNumber = d.blockNumber;
            d.lock.first = d.lock.second = nullptr;
            d.lock.firstLength = d.lock.secondLength = 0;
            // If the lock fails nothing has moved, so the port is queued and the half is not
            // checked.
            if (!d.port || d.port->lockBlock(&d.lock) != 0) {
                queue(&entry, kind, kQueuePush);
                return static_cast<int32_t>(0xFE440000u | 0x509);
            }
            d.locked = 1;
            d.data = static_cast<uint8_t*>(d.lock.first);
            d.firstRegionBytes = d.lock.firstLength;
            // A DirectSound buffer is circular, so a locked range that passes its end comes back
            // in two parts.
            if (d.lock.secondLength != 0) {
                d.second = static_cast<uint8_t*>(d.lock.second);
                d.secondRegionBytes = d.lock.secondLength;
            } else {
                d.second = nullptr;
                d.secondRegionBytes = 0;
            }
        }
        ++d.visits;
        const int32_t result = isInput(kind) ? inputTransfer(d, *s) : outputTransfer(d, *s);
        // Unlocked before checkHalf, so the device buffer is not held while the host callback
        // runs.
        if (directSound && d.port) d.port->unlockBlock(&d.lock);
        // Transfers return 1 for a completed block, 0 for a partial one, and otherwise a code with
        // its reason in the low 16 bits.
        if (result > 0) {
            d.visits = 0;
            ++set->transfers;
        }
        const int32_t half = checkHalf();
        if (half == 0) switched = true;
        // Partly done: the host's half ran out before the device block was full (or, coming in,
        // filled before the block was drained); the half just checked may have brought the next.
        if (result == 0) continue;
        const uint32_t reason = static_cast<uint32_t>(result) & 0xFFFF;
        if (result != 1 && (reason == 0x500 || reason == 0x501 || reason == 0x503))
            queue(&entry, kind, kQueuePush);
        return half;
    }
}

// Copies from the host's current half into one output block. The checks come before any change, so
// a refused call leaves both descriptors as they were.
int32_t BlockManager::outputTransfer(BlockDescriptor& d, PortStream& s) {
    HostBlockSet& set = *hostSet();
    if (d.ready) return static_cast<int32_t>(kOutAlreadyFilled);
    if (d.firstRegionBytes == d.deviceOffset) return static_cast<int32_t>(kOutNoRoom);
    if (set.outputsDone >= activeOutputs) return static_cast<int32_t>(kOutAllServed);
    if (d.hostEntry >= set.entries) return static_cast<int32_t>(kOutHostNotReady);
    BlockDescriptor& h = set.descriptors[set.currentHalf * set.entries + d.hostEntry];
    if (!h.ready) return static_cast<int32_t>(kOutHostNotReady);
    if (h.length == h.hostOffset) return static_cast<int32_t>(kOutHostEmpty);
    if (d.bytesPerFrame == 0 || !d.data) return static_cast<int32_t>(kOutNoRoom);
    // Host channels are counted in 16-bit samples, the device in whole frames. A host block of 960
    // bytes at offset 80 has 440 frames left, and an empty 1920-byte device block at 4 bytes per
    // frame has room for 480, so 440 are moved.
    const uint32_t n = std::min((h.length - h.hostOffset) / 2, (d.firstRegionBytes - d.deviceOffset) / d.bytesPerFrame);
    if (n == 0) return static_cast<int32_t>(kOutNoRoom);   // less than a frame left: nothing would move
    // Counted when this copy drains the host entry, which is the point at which the port has
    // finished with the half.
    if (h.hostOffset + n * 2 >= h.length) ++set.outputsDone;
    uint32_t copied = 0;
    for (uint16_t k = 0; k < d.channels; ++k) {
        if (!(d.channelMask & (1u << k))) continue;
        // Host buffers exist only for channels in the mask, so they are indexed by copied and not
        // by k. With mask 0b101, device channel 0 uses host block 0 and device channel 2 uses host
        // block 1.
        const auto* source = reinterpret_cast<const int16_t*>(h.data + h.hostOffset + std::size_t(copied) * set.channelBlockBytes);
        auto* destination = reinterpret_cast<int16_t*>(d.data + d.deviceOffset + 2 * k);
        interleave(source, destination, n, d.channels);
        ++copied;
    }
    h.hostOffset += n * 2;
    if (h.hostOffset >= h.length) {
        h.hostOffset = 0;
        // Marks the entry as used up until checkHalf or a reset makes it ready again.
        h.ready = 0;
    }
    d.deviceOffset += n * d.bytesPerFrame;
    d.bytesDone += n * d.bytesPerFrame;
    if (d.deviceOffset >= d.firstRegionBytes) {
        // With no second region the block is complete: filledBytes takes its total and fillIndex
        // moves on, from 3 back to 0 with four blocks.
        if (!d.second) {
            d.filledBytes = d.bytesDone;
            d.bytesDone = d.deviceOffset = 0;
            ++s.pendingCount;
            s.fillIndex = static_cast<uint16_t>((s.fillIndex + 1) % s.blockCount);
            d.locked = 0;
            d.ready = 1;
            return 1;
        }
        d.data = d.second;
        d.firstRegionBytes = d.secondRegionBytes;
        d.second = nullptr;
        d.secondRegionBytes = 0;
        d.deviceOffset = 0;
        return static_cast<int32_t>(kOutSecondRegion);
    }
    return 0;
}

// Copies one recorded block into the host's current half. The ready flag reads the other way round
// on the two sides: the device block must be ready, meaning recorded, and the host entry must not
// be, since there ready means full.
int32_t BlockManager::inputTransfer(BlockDescriptor& d, PortStream& s) {
    HostBlockSet& set = *hostSet();
    // Retires a drained block: its offsets are cleared, playIndex advances and ready drops, so it
    // is refused until it is marked as recorded again.
    auto complete = [&] {
        d.filledBytes = d.hostOffset = 0;
        ++s.pendingCount;
        s.playIndex = static_cast<uint16_t>((s.playIndex + 1) % s.blockCount);
        d.ready = 0;
        return 1;
    };
    if (!d.ready) return static_cast<int32_t>(kInNoData);
    // Nothing left to drain, which includes a block recorded with zero bytes; it is completed
    // without touching the host half.
    if (d.filledBytes == d.hostOffset) return complete();
    if (set.inputsDone >= activeInputs) return static_cast<int32_t>(kInAllServed);
    if (d.hostEntry >= set.entries) return static_cast<int32_t>(kInHostFilled);
    BlockDescriptor& h = set.descriptors[set.currentHalf * set.entries + d.hostEntry];
    if (h.ready) return static_cast<int32_t>(kInHostFilled);
    if (h.length == h.deviceOffset) return static_cast<int32_t>(kInHostFull);
    if (d.bytesPerFrame == 0 || !d.data) return static_cast<int32_t>(kInNoData);
    const uint32_t n = std::min((h.length - h.deviceOffset) / 2, (d.filledBytes - d.hostOffset) / d.bytesPerFrame);
    if (n == 0) return static_cast<int32_t>(kInNoData);
    // The copy that fills the host entry counts the port as done for this half.
    if (h.deviceOffset + n * 2 >= h.length) ++set.inputsDone;
    uint32_t copied = 0;
    for (uint16_t k = 0; k < d.channels; ++k) {
        if (!(d.channelMask & (1u << k))) continue;
        const auto* source = reinterpret_cast<const int16_t*>(d.data + d.hostOffset + 2 * k);
        auto* destination = reinterpret_cast<int16_t*>(h.data + h.deviceOffset + std::size_t(copied) * set.channelBlockBytes);
        deinterleave(source, destination, n, d.channels);
        ++copied;
    }
    h.deviceOffset += n * 2;
    if (h.deviceOffset >= h.length) {
        h.deviceOffset = 0;
        h.ready = 1;
    }
    // What did not fit stays in the block, and hostOffset marks where the next half continues.
    d.hostOffset += n * d.bytesPerFrame;
    if (d.hostOffset >= d.filledBytes) return complete();
    return 0;
}

// Completes the half once all active outputs and inputs are done with it. Returns 0 only when it
// switched; otherwise a code tells what is still missing.
int32_t BlockManager::checkHalf() {
    HostBlockSet* set = hostSet();
    if (!set) return static_cast<int32_t>(kBmNoHostSet);
    if (activeInputs == 0 && activeOutputs == 0) return -1;
    if (set->outputsDone < activeOutputs) return static_cast<int32_t>(kBmMoreOutputs);
    if (set->inputsDone < activeInputs) return static_cast<int32_t>(kBmMoreInputs);
    switchCount(0);
    const uint16_t half = set->currentHalf;
    // The host gets the half that was just played and recorded, while the other half goes to the
    // devices. The process lock is held here, so a callback that calls processBlock on this thread
    // would wait forever.
    if (callbacks && callbacks->bufferHalfReady) callbacks->bufferHalfReady(half, 1);
    set->currentHalf = static_cast<uint16_t>(1 - half);
    set->transfers = set->outputsDone = set->inputsDone = 0;
    BlockDescriptor* row = set->descriptors + std::size_t(set->currentHalf) * set->entries;
    for (uint16_t e = 0; e < set->entries; ++e) {
        BlockDescriptor& d = row[e];
        // The host had this half at the previous switch, so its outputs count as filled; its
        // inputs are opened for new recordings.
        d.ready = set->direction[e] == 2 ? 1 : 0;
        d.hostOffset = d.deviceOffset = d.bytesDone = d.filledBytes = 0;
        d.firstRegionBytes = d.length;
    }
    return 0;
}

// Ties header i to the data of block i and gives the blocks their port, which serveBlock needs for
// locking. The counts must match; otherwise 0x2C is returned and nothing is changed.
uint32_t BlockManager::bindHeaders(HeaderRing& ring, PortStream& stream, DravPort* port) {
    if (ring.count != stream.blockCount) return 0x2C;
    ring.queueIndex = ring.completeIndex = ring.pending = 0;
    for (uint16_t i = 0; i < ring.count; ++i) {
        ring.headers[i].data = stream.blocks[i].data;
        ring.headers[i].user = 0;
    }
    for (uint16_t i = 0; i < stream.blockCount; ++i) stream.blocks[i].port = port;
    return 0;
}

}  // namespace dravdx
