#include "sequencer/style/chord_events.h"

#include <cstdint>

#include "sequencer/engine_steps.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"

ChordTrackChord previous_chord_track_chord;

namespace {

ChordTrackChord g_chord_track;

// By channel count (2, 3, 4, 6) and selector 0..6.
constexpr int8_t kChannelRows[4][7] = {
    {0, 0, 0, 0, 1, 1, 1},
    {0, 0, 1, 1, 2, 2, 2},
    {0, 0, 1, 1, 2, 3, 3},
    {0, 0, 1, 2, 3, 4, 5},
};

}  // namespace

void set_chord_track_chord(uint8_t data1, uint8_t data2, int32_t word, int16_t extra)
{
    previous_chord_track_chord = g_chord_track;
    g_chord_track = ChordTrackChord{data1, data2, word, extra};
    chord_state.chordTrackRootKey = data1;
    chord_state.chordTrackWord = word;
    if (style_state.chordMode == 1 && style_state.selectorSource == 0) classify_chord(word >> 3 | 1);
}

int32_t chord_event_word(const PlayEvent* ev)
{
    if (ev->object != nullptr) return static_cast<int32_t>(reinterpret_cast<uintptr_t>(ev->object) & 0xFFFF);
    return ev->length & 0xFFFF;
}

int16_t selected_style_channel(int16_t count)
{
    const StyleState& s = style_state;
    if (s.selectorSource == 0) {
        const int row = count == 2 ? 0 : count == 3 ? 1 : count == 4 ? 2 : count == 6 ? 3 : -1;
        if (row < 0 || s.selector < 0 || s.selector > 6) return -1;
        return kChannelRows[row][s.selector];
    }
    return static_cast<int16_t>(s.selector * count / (s.selectorRange + 1));
}

bool style_channel_passes(const TrackRecord* part, uint8_t channel)
{
    if (part == nullptr || (part->flags75 & kStyleMultiChannel) == 0) return true;
    const int32_t count = part->state;
    if (count < 2) return true;
    return selected_style_channel(static_cast<int16_t>(count)) == channel;
}

// ---- the engine steps the players call

void set_style_track_scale(uint8_t scale, uint8_t root)
{
    style_state.trackScale = scale;
    style_state.trackScaleRoot = root;
}

void chase_chord_event(const PlayEvent* ev)
{
    set_chord_track_chord(ev->data1, ev->data2, chord_event_word(ev), ev->extra);
}

void apply_chord_event(MidiOutWord word, void* data)
{
    chord_state.detectedMask = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) | 0x80000000u);
    chord_state.detectedRootPc = static_cast<int8_t>((word >> 8) & 0xFF);
    chord_state.analysisCountdown = 2;
}
