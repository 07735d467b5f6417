#pragma once
// What the mixer asks of the layers above it: the arrangement window, the song's tracks and
// the sequencer's mix automation. The program fills these at start-up; until then, and in
// tests, each entry does nothing.

#include <cstdint>

struct MixerLinks {
    // A redraw of the arrangement window's part area at its next update.
    void (*invalidate_arrangement_parts)() = [] {};
    // On: mutes the current arrangement's MIDI, group and mixer tracks, remembering their own
    // mutes; off: gives them back.
    void (*mute_arrangement_tracks)(bool on) = [](bool) {};
    // Merges the last recorded mix into the arrangement.
    void (*commit_mix_automation)() = [] {};
    // A common language text shown as a message.
    void (*show_common_text)(int32_t number) = [](int32_t) {};
};
extern MixerLinks mixer_links;
