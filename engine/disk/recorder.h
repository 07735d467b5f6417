#pragma once
// SmRecorder: writes the live input of audio channels into their record files while the
// transport runs. The host names each channel's file beforehand (an existing file whose header
// it writes itself; recording starts at the channel's start offset). Arming opens the file,
// punching in marks the channel, the next trigger (SM_record, SM_recordTracks) makes the
// punched channels the recording set, and once per engine block the mixing thread copies the
// recording channels' input into spare file-cache nodes whose writes go through the disk queue.
//
// Threads: arming, disarming, punching and the trigger run on the host's threads under the
// engine lock; writing a block runs on the mixing thread without it and only copies samples
// into nodes made beforehand and queues their writes (no allocation, no file call).

#include <atomic>
#include <cstdint>

#include "engine/api/index_set.h"
#include "engine/disk/disk_queue.h"

struct SmCacheNode;
class SmFileCache;

inline constexpr int32_t kSmRecordChannels = 64;
inline constexpr int32_t kSmRecordSpares = 3;   // spare nodes each armed channel adds

struct SmRecordChannel {
    char path[kSmPathBytes] = {};       // empty: none
    SmCacheNode* node = nullptr;        // being filled
    uint8_t* fill = nullptr;            // next byte to fill in it
    SmFileEntry* fileEntry = nullptr;   // the open record file
    int32_t nodeFrames = 0;
    int32_t writePos = 0;               // file offset of the next write
    int32_t nodeCapacity = 0;           // frames that fit in the node
    int32_t startOffset = 0;            // where recorded samples begin in the file
    uint32_t index = 0;
    bool stereo = false;                // index and index + 1 interleaved into one file
    bool reverseBytes = false;
};

class SmRecorder {
public:
    SmRecordChannel* channels[kSmRecordChannels] = {};
    SmIndexSet armedSet{SmIndexSet::kCapacity};
    SmIndexSet recordingSet{SmIndexSet::kCapacity};
    SmIndexSet punchedSet{SmIndexSet::kCapacity};
    SmFileTable* fileTable = nullptr;
    int32_t count = 0;
    int32_t blockFrames = 0;
    int32_t triggerPos = 0;             // song position where the recorded data begins
    int32_t preFrames = 0;              // frames of the block before the trigger, written at it
    bool preCapture = true;
    std::atomic<bool> failed{false};
    std::atomic<bool> triggerPending{false};
    bool defaultReverse = false;
    // Not part of the record above: where nodes come from and the host clock at the trigger.
    SmFileCache* cache = nullptr;
    int32_t triggerClock = 0;
};

// Made with the engine's devices over the track manager's file table and cache.
SmRecorder* recorderCreate(SmFileTable* fileTable, SmFileCache* cache, int32_t channels);
void recorderDestroy(SmRecorder* recorder);
bool recorderAddChannels(SmRecorder& recorder, int32_t n);
void recorderRemoveChannels(SmRecorder& recorder, int32_t n);
void recorderSetBlock(SmRecorder& recorder, int32_t frames);

// The engine's recorder (smEngine.recorder); each answers as with nothing to do when there is none.
bool recorderHasPath(int32_t channel);
bool recorderArm(int32_t channel, bool stereo);
void recorderDisarm(int32_t channel, bool flush);
bool recorderPunchIn(int32_t channel);
bool recorderPunchOut(int32_t channel, bool flush);
void recorderTrigger();
void recorderSetPreCapture(bool on);
// A record write the disk thread could not execute: nothing more is written until a punch-in
// or a disarm.
void recorderWriteFailed();
// Once per engine block on the mixing thread.
void recorderWriteBlock();
// The master's links to the recorder.
void recorderInstallLinks();

// Bytes of one recorded sample: the driver host's input width.
int32_t recordBytesPerSample();
// Copies `frames` samples of `bytes` each from `src` to every `stride`-th sample slot of
// `dst`, each sample's bytes reversed when asked.
void copyRecordSamples(uint8_t* dst, const uint8_t* src, int32_t frames, int32_t bytes, int32_t stride, bool reverse);
