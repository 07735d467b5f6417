#pragma once
// SmTrackManager: the engine's one owner of the audio channels (one SmTrack each, with the
// channel's strip) and of the submixer channels (bare strips whose input the host fills), of
// the transport words and of the channel sets the transport and the read-ahead use.
//
// Channels change only with the transport stopped, under the engine lock and with the master
// inactive (beginChannelChange / endChannelChange), so no audio thread sees a half-changed
// array. Submixer channels change without the lock: the submixer processing skips the slots
// while submixerChanging is set.
//
// The manager also owns what the tracks share: the engine's end node (what an idle channel's
// published-chain slot holds), the file cache with its disk queue, the open-file table and the
// segment pool. Each grows and shrinks with the channel count, with roll-back on failure.

#include <atomic>
#include <cstdint>

#include "engine/api/engine_state.h"
#include "engine/api/index_set.h"
#include "engine/api/orbdll.h"
#include "engine/disk/audio_track.h"
#include "engine/disk/disk_queue.h"
#include "engine/disk/file_cache.h"
#include "engine/master/master_processor.h"
#include "engine/strip/channel_strip.h"

inline constexpr int32_t kSmMaxSubmixers = 63;
inline constexpr int32_t kSmAllChannelBits = 256;   // bits set in the all-channels set


// Transport states.
enum SmTransportState : int32_t {
    kTransportStopped = 0,
    kTransportStopping = 1,
    kTransportRunning = 2,
    kTransportStarting = 3,
    kTransportLocated = 4,
    kTransportLocating = 5,
    kTransportPeriodic = 6,
};

class SmTrackManager {
public:
    SmTrackManager(int32_t channels, int32_t fileBuffers, int32_t bufferBytes);
    ~SmTrackManager();
    SmTrackManager(const SmTrackManager&) = delete;
    SmTrackManager& operator=(const SmTrackManager&) = delete;

    bool addChannels(int32_t n);
    void removeChannels(int32_t n);
    bool addSubmixerChannel(int32_t index);
    bool removeSubmixerChannel(int32_t index);
    void beginChannelChange();
    void endChannelChange();
    void installFeeder(SmSampleFeeder feeder);
    void replanLatency(bool forced);
    void setLatencyCompensation(bool on);
    int32_t resetChannelFilters();
    void resetRouting();
    // The strip of a global index: channel n or 64 + submixer n; null when there is none.
    SmChannelStrip* strip(int32_t globalIndex);

    SmTrack* channels[kSmMaxChannels] = {};
    SmChannelStrip* submixers[kSmMaxChannels] = {};
    std::atomic<int32_t> state{kTransportStopped};
    SmTransportWords words;              // current, located, previous position and running
    SmIndexSet allChannels{SmIndexSet::kCapacity};
    SmIndexSet recording{SmIndexSet::kCapacity};
    SmIndexSet located{SmIndexSet::kCapacity};
    SmIndexSet readAhead{SmIndexSet::kCapacity};
    SmCacheNode* chainSlots[kSmMaxChannels] = {};   // per channel, the node its strip plays next
    SmSampleFeeder feeder = nullptr;
    int32_t savedState = kTransportStopped;
    int32_t channelCount = 0;            // 0..64
    std::atomic<int32_t> submixerCount{0};   // 0..63
    int32_t offlinePosition = 0;         // samples, while an offline mixdown runs
    int32_t largestInsertLatency = 0;    // samples
    bool savedMasterActive = false;
    std::atomic<bool> submixerChanging{false};
    bool latencyCompensation = false;
    int32_t fileBuffers = 0;             // the disk pool the file cache is made with: nodes
    int32_t bufferBytes = 0;             // and bytes per node
    SmCacheNode* endNode = nullptr;      // silence without end that links to itself
    SmFileCache* cache = nullptr;        // also the engine's disk queue
    SmFileTable fileTable;
    SmSegmentPool segmentPool;

private:
    SmTrack* makeTrack(int32_t index);
    void dropTrack(int32_t index);
    bool growShared(int32_t n);
    void shrinkShared(int32_t n);
};

// The engine's side: made at open (with its tracks), deleted at teardown.
SmTrackManager* trackManagerCreate(int32_t channels, int32_t fileBuffers, int32_t bufferBytes);
void trackManagerDelete(SmTrackManager* manager);
int32_t trackManagerChannels(const SmTrackManager* manager);
void resetAllRouting(SmTrackManager* manager);
void installFeeder(SmTrackManager* manager, SmSampleFeeder feeder);
// The strip of a global index in the engine's manager; null when there is none.
SmChannelStrip* stripByIndex(int32_t index);
// What the exports address while the engine is open: a channel's track, a submixer's strip;
// null when closed or out of range.
SmTrack* openChannelTrack(int32_t channel);
SmChannelStrip* openSubmixerStrip(int32_t index);

// The periodic work's steps under the engine lock at depth 1: read-ahead scheduling, the
// automation tick and the copy of the disk failure bits (target 0: six seconds ahead).
void trackManagerPeriodicSteps(SmTrackManager* manager, int32_t target);
// Under the engine lock: stopped or located with no located track that wants reads within the
// horizon and no file that failed to open, so that the steps have nothing to do until a start,
// a locate, a track reset or the disk thread changes that.
bool trackManagerStanding(SmTrackManager* manager);
// The engine's disk queue served until it is empty (the disk thread's work).
void serveEngineDiskQueue();

// The stereo pairing of channel or submixer pairs; 1/0 as the exports answer.
int32_t setChannelStereo(SmTrackManager& manager, int32_t channel, bool on);
int32_t setSubmixerStereo(SmTrackManager& manager, int32_t index, bool on);
