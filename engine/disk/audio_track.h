#pragma once
// SmTrack: the playback source of one audio channel. It holds the channel's strip, a
// time-ordered list of segments (which file region or silence sounds at each sample
// position), and a chain of cache nodes that it asked the disk queue to fill ahead of the play
// position. The host either pushes segments (SM_add_segment, SM_append_segment) or installs
// a feeder that the track asks for more whenever its read-ahead runs past what it knows.
//
// A stereo pair is channels 2k and 2k+1: the even track reads two-channel files into one
// chain that its strip plays as left and right; the odd one (`second`) is inert.
//
// Threads: segment lists, chains and flags change under the engine lock (transport, periodic
// work, exports); the driver's thread plays the chain from the published-chain slot and
// takes the engine lock only to cut the chain at the start of playback, and only when no one
// else holds it. The disk thread reports completed reads through trackReadCompleted.
// Positions are int32 samples on the song's timeline; kSmEndPosition means "end" or "never".

#include <atomic>
#include <cstdint>

#include "engine/api/orbdll.h"
#include "engine/disk/disk_queue.h"
#include "engine/disk/file_cache.h"
#include "engine/strip/channel_strip.h"

class SmTrackManager;

enum SmTrackState : int32_t {
    kTrackPlaying = 0,
    kTrackMonitoring = 1,
    kTrackRecording = 2,
    kTrackRecordingMonitoring = 3,
};

inline constexpr uint32_t kTagTrack = 0x4154726B;   // 'ATrk'

struct SmSegment {
    double rate = 44100.0;             // of the source file
    SmSegment* next = nullptr;
    SmSegment* prev = nullptr;
    int32_t start = 0;                 // samples: track position of the first sample
    int32_t fileOffset = 0;            // sample frame in the file where the audio begins
    int32_t dataOffset = 0;            // bytes: offset of frame 0 in the file (the header)
    int32_t length = 0;                // samples
    int32_t bits = 16;
    int16_t channels = 1;
    char path[kSmPathBytes] = {};      // empty for silence
    uint16_t kind = 0;                 // 0 silence, 2 mono file, 4 (or 3) stereo file
    bool swapped = false;              // samples in the other byte order
    float gainLeft = 1.0f, gainRight = 1.0f;
};

// One array of segments shared by all tracks, kept as a free list; 64 per channel, 512..4096.
struct SmSegmentPool {
    SmSegment* nodes = nullptr;
    SmSegment* freeList = nullptr;
    int32_t size = 0;
};

struct SmTrack {
    int32_t segEnd = 0;                // end of the last segment added: where the feeder goes on
    SmSegment head, tail;              // sentinels of the segment list
    SmSampleFeeder feeder = nullptr;
    int32_t feederTrack = 0;
    int32_t feederSpan = 0;            // samples: 3 s, how far beyond segEnd one feeder call reaches
    bool poolEmpty = false;            // appends refused until the next feeder round
    bool feederMode = false;
    SmChannelStrip strip;
    int32_t aheadPos = 0;              // samples: up to here cache nodes are requested
    int32_t startPos = 0;              // position of the last locate
    std::atomic<int32_t> readyEnd{0};  // end of the most recently completed read
    std::atomic<int32_t> maxReadyEnd{0};
    int32_t index = 0;
    SmTrackManager* manager = nullptr;
    SmFileTable* fileTable = nullptr;
    SmFileEntry* fileEntry = nullptr;  // the file open for playback
    SmFileCache* cache = nullptr;
    char filePath[kSmPathBytes] = {};
    SmCacheNode* current = nullptr;    // first node of the chain
    SmCacheNode* last = nullptr;       // last node of the chain
    SmCacheNode* leadNode = nullptr;   // the track's own silence node
    int32_t state = kTrackPlaying;
    uint32_t tag = kTagTrack;
    int32_t openFiles = 0;
    int32_t satisfiedSpan = 0;         // samples: 2 s
    int32_t askSpan = 0;               // samples: 4 s
    int32_t reserved = 0;              // cache nodes reserved: 0 or 2
    int32_t lastLocate = 0;
    int32_t outputLatency = 0;         // samples, taken when its output pair is set
    bool armed = false;
    bool published = false;
    bool located = false;
    bool satisfied = false;
    bool running = false;
    bool monitorWanted = false;
    bool outputStarted = false;
    bool urgentOpen = false;
    std::atomic<bool> resync{false};   // rebuild the chain at the next read-ahead step
    bool align = false;
    bool stereo = false;
    bool second = false;               // the odd half of a pair: every operation does nothing
    std::atomic<bool> openFailed{false};   // the disk thread could not open its file
};

bool segmentPoolCreate(SmSegmentPool& pool, int32_t channels);
void segmentPoolDestroy(SmSegmentPool& pool);

// 1, or 0 when the pool is empty.
int32_t segmentAdd(SmTrack& track, const char* path, int32_t start, int32_t fileOffset, int32_t length,
                   int32_t dataOffset, uint16_t kind);
void segmentAppend(SmTrack& track, const SmSegmentRecord& record);
void segmentsClear(SmTrack& track);
SmSegment* segmentAt(SmTrack& track, int32_t pos);
SmSegment* segmentsForRange(SmTrack& track, int32_t from, int32_t to);

bool trackCreate(SmTrack& track, SmFileTable* fileTable, SmFileCache* cache, int32_t index);
void trackDestroy(SmTrack& track);
bool trackReset(SmTrack& track, bool closeFile);
bool trackLocate(SmTrack& track, int32_t pos);
bool trackArm(SmTrack& track);
void trackRelocate(SmTrack& track, int32_t pos);
void trackResync(SmTrack& track);
bool trackReadAhead(SmTrack& track);
int32_t trackRequestNext(SmTrack& track);
bool trackSetMonitor(SmTrack& track, bool on);
bool trackSetRecord(SmTrack& track, bool on);
bool trackSetStereo(SmTrack& track, bool on);
void trackProduceBlock(SmTrack& track, int32_t frames);
int32_t trackReadyEnd(const SmTrack& track);
// Whether the reads its locate chained at once (its first quarter second) are in: no buffered
// node from the chain's first on still waits for the disk. A track that is not located
// playback has none to wait for.
bool trackFirstReadsReady(const SmTrack& track);
void trackInsertLead(SmTrack& track, int32_t samples);
void trackReleaseReservation(SmTrack& track);
void trackResetEq(SmTrack& track);
// The spans that count in seconds and the EQ designs after the engine rate changed.
void trackRateChanged(SmTrack& track);
// Whether skipChannels leaves the track alone: a pending start, monitoring, the odd half.
bool trackHoldsPosition(const SmTrack& track);

// What the disk queue and the file cache ask of the engine's tracks, by track index (a
// negative or missing index answers false and changes nothing).
void trackReadCompleted(int32_t track, int32_t end);
bool trackOpenFailed(int32_t track);
bool trackHoldsAsLast(int32_t track, const SmCacheNode* node);
bool trackRanPastChain(int32_t track);
void trackRequestResync(int32_t track);
