#pragma once
// SmScrubPlayer: plays one audio channel around a target position that the host keeps moving
// while the transport stands (a mouse drag), at a speed that follows the target smoothly,
// interpolating between samples, into the main mix pair. It keeps its own segment list, fed
// by the host's feeder and SM_append_segment like a track's, and its own chain of file-cache
// nodes covering 65536 samples on either side of the target, read through the disk queue.
//
// Threads: the target and the segment appends change on the host's thread (the feeder is
// called there); the block producer runs on the driver's thread and skips every block while
// `busy` is raised, which the host side does around every change of the chain.

#include <atomic>
#include <cstdint>

#include "engine/api/orbdll.h"
#include "engine/disk/disk_queue.h"

struct SmCacheNode;
class SmFileCache;

struct SmScrubSegment {
    SmScrubSegment* prev = nullptr;
    SmScrubSegment* next = nullptr;
    char path[kSmPathBytes] = {};   // empty: silence
    int32_t start = 0;
    int32_t fileOffset = 0;
    int32_t dataOffset = 0;
    int32_t length = 0;
    int32_t bytesPerSample = 0;     // 33: 32-bit float
    int32_t channels = 1;
    uint16_t kind = 0;
    bool swapped = false;
    float gainLeft = 1.0f, gainRight = 1.0f;
};

struct SmScrubPlayer {
    SmSampleFeeder feed = nullptr;
    SmCacheNode* chain = nullptr;
    SmScrubSegment head, tail;
    int32_t radius = 0x10000;
    int32_t spanStart = 0, spanEnd = 0;
    int32_t wantStart = 0, wantEnd = 0;
    int32_t grain = 0x4000;
    std::atomic<int32_t> busy{0};
    std::atomic<int32_t> target{0};
    double position = 0.0;
    double targetD = 0.0;
    double speed = 0.0;
    double smoothing = 0.2;
    double pull = 1.0 / 4096.0;
    int32_t channel = 0;
    SmFileCache* cache = nullptr;
    SmFileTable* fileTable = nullptr;
    SmFileEntry* fileEntry = nullptr;
    char filePath[kSmPathBytes] = {};
};

// The engine's player while one exists.
extern std::atomic<SmScrubPlayer*> smScrubPlayer;

SmScrubPlayer* scrubCreate(int32_t channel, SmSampleFeeder feed, SmFileCache* cache, SmFileTable* fileTable,
                           int32_t startPos);
void scrubDestroy(SmScrubPlayer* player);
// Clears the engine's pointer, then destroys its player.
void scrubEnd();
void scrubSetTime(SmScrubPlayer& player, int32_t pos);
void scrubAppendTo(SmScrubPlayer& player, const SmSegmentRecord& record);
const SmScrubSegment* scrubFindSegment(const SmScrubPlayer& player, int32_t pos);
// Adds one block of the channel around the target to the pair (driver's thread).
void scrubProduceBlock(SmScrubPlayer& player, float* left, float* right, int32_t frames);
// A node's value at frame k (interpolated toward k + 1 by `fraction`).
float scrubSample(const SmCacheNode& node, int32_t k, double fraction);

// What the tracks ask: whether a player runs, and handing it appended segments.
bool scrubPlayerActive();
void scrubAppendSegment(const SmSegmentRecord& record);
// The master's link to the player.
void scrubInstallLink();
