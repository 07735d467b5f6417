#pragma once
// What the style runs on the virtual clock share: the note-ons heard at the MIDI output with
// their song positions, chords held on the input, and the style switched on for one slot.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "sequencer/midi_input.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_state.h"
#include "sequencer/style/style_tick.h"
#include "sequencer/thru_block.h"
#include "shell/start/shell_state.h"

namespace style_run_support {

struct Heard {
    uint8_t note;
    int32_t position;
};

inline std::vector<Heard>& heard()
{
    static std::vector<Heard> list;
    return list;
}

// The MIDI send function: keeps every note-on with the position it went out at.
inline intptr_t capture(uint32_t w, int16_t)
{
    if ((w & 0xF0) == 0x90 && ((w >> 16) & 0x7F) != 0) heard().push_back({uint8_t(w >> 8), glbtm->position});
    return 0;
}

// The keys held on the input, as the thru input leaves them for the style's chord detection.
inline void hold_keys(std::initializer_list<int> keys)
{
    std::memset(input_key_table, 0, 128);
    for (int k : keys) input_key_table[k] = 100;
    thru_input_state()[style_input::kNoteOnFlag] = 1;
}

// The style of the slot on, one pattern, its notes mapped to the chord on a one-step grid.
inline void switch_style_on(int16_t slot)
{
    StyleState& s = style_state;
    s.on = 1;
    s.enabled = 1;
    s.chordMode = 2;
    s.chordGrid = 1;
    s.styleSlot = slot;
    s.currentPattern = 0;
    s.patternCount = 1;
}

}  // namespace style_run_support
