#pragma once
// The sequencer's side of mix automation: the mix maps that subsystems register (one per
// slot, each an array of parameter messages the song's mix events refer to by index), the
// playback of a mix message through its map's owner, and the mix recorder that turns
// parameter changes into mix events of the song.
//
// The recorder is an object that the part and mix automation code installs; while none is
// installed, opening answers 0 and the other calls do nothing. Main thread.

#include <cstdint>

// One parameter of a mix map: the parameter message the events of that index copy.
struct MixMapEntry {
    uint8_t reserved[2];
    const uint8_t* message;
    int16_t length;
};

// How the owner of a map plays a message of the song: plain, and through the timed path
// with the timer argument (the sample time the message belongs to).
struct MixMapPlayback {
    void (*play)(const uint8_t* message, int32_t length) = nullptr;
    void (*play_timed)(const uint8_t* message, int32_t length, int32_t timerArgument) = nullptr;
};

struct MixMap {
    const MixMapEntry* entries = nullptr;
    int32_t count = 0;
    char name[32] = {};
    MixMapPlayback playback;
};

inline constexpr int16_t kMixMapSlots = 16;

// Makes the mix map of a slot once: false for a slot out of range, a map without entries, or
// a slot that already has its map (which stays).
bool create_mix_map(const MixMapEntry* entries, int16_t slot, int32_t count, const char* name,
                    MixMapPlayback playback = {});
// The map of a slot; null when none was made.
const MixMap* mix_map(int16_t slot);
// Forgets every map (the owners' arrays stay theirs).
void clear_mix_maps();
// Plays a mix message of a slot's map: the timed form first when asked, then the plain one.
void play_mix_event(int16_t slot, const uint8_t* message, int32_t length, bool timed, int32_t timerArgument);

// Flags of a recorded value.
inline constexpr int32_t kMixRecordSwitch = 0x1;   // the value is a switch's (number and state)

class MixRecorder {
public:
    virtual ~MixRecorder() = default;
    // 0 failed, 1 opened, 2 opened for a fresh pass.
    virtual int16_t open(const MixMapEntry* map, int32_t count) = 0;
    virtual void close() = 0;
    virtual int16_t state() = 0;
    // The recorder decides by its permission for the index whether the value is kept.
    virtual void record(int32_t time, int32_t index, int32_t value, int32_t flags) = 0;
    virtual void touch(int32_t index, bool on) = 0;
};

// The recorder the calls below reach; null: none.
void install_mix_recorder(MixRecorder* recorder);
MixRecorder* installed_mix_recorder();

int16_t mix_recorder_open(const MixMapEntry* map, int32_t count);
void mix_recorder_close();
int16_t mix_recorder_state();
void mix_recorder_record(int32_t time, int32_t index, int32_t value, int32_t flags);
void mix_recorder_touch(int32_t index, bool on);
