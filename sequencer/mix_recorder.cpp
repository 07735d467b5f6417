#include "sequencer/mix_recorder.h"

#include <array>
#include <cstring>

namespace {

std::array<MixMap, kMixMapSlots> g_maps{};
MixRecorder* g_recorder = nullptr;

bool slot_in_range(int16_t slot) { return slot >= 0 && slot < kMixMapSlots; }

} // namespace

bool create_mix_map(const MixMapEntry* entries, int16_t slot, int32_t count, const char* name,
                    MixMapPlayback playback)
{
    if (!slot_in_range(slot) || entries == nullptr || count <= 0) return false;
    MixMap& m = g_maps[static_cast<size_t>(slot)];
    if (m.entries != nullptr) return false;
    m.entries = entries;
    m.count = count;
    std::memset(m.name, 0, sizeof m.name);
    if (name != nullptr) std::strncpy(m.name, name, sizeof m.name - 1);
    m.playback = playback;
    return true;
}

const MixMap* mix_map(int16_t slot)
{
    if (!slot_in_range(slot)) return nullptr;
    const MixMap& m = g_maps[static_cast<size_t>(slot)];
    return m.entries != nullptr ? &m : nullptr;
}

void clear_mix_maps() { g_maps.fill(MixMap{}); }

void play_mix_event(int16_t slot, const uint8_t* message, int32_t length, bool timed, int32_t timerArgument)
{
    const MixMap* m = mix_map(slot);
    if (m == nullptr || message == nullptr) return;
    if (timed && m->playback.play_timed != nullptr) m->playback.play_timed(message, length, timerArgument);
    if (m->playback.play != nullptr) m->playback.play(message, length);
}

void install_mix_recorder(MixRecorder* recorder) { g_recorder = recorder; }
MixRecorder* installed_mix_recorder() { return g_recorder; }

int16_t mix_recorder_open(const MixMapEntry* map, int32_t count)
{
    return g_recorder != nullptr ? g_recorder->open(map, count) : int16_t{0};
}

void mix_recorder_close()
{
    if (g_recorder != nullptr) g_recorder->close();
}

int16_t mix_recorder_state() { return g_recorder != nullptr ? g_recorder->state() : int16_t{0}; }

void mix_recorder_record(int32_t time, int32_t index, int32_t value, int32_t flags)
{
    if (g_recorder != nullptr) g_recorder->record(time, index, value, flags);
}

void mix_recorder_touch(int32_t index, bool on)
{
    if (g_recorder != nullptr) g_recorder->touch(index, on);
}
