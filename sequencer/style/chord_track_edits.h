#pragma once
// Two edit functions over a chord track: the analysis that puts scale events into the list
// from the notes and chords it holds, and the fitting of selected notes to the chords and
// scales of a chord list. User-interface thread only.

#include <cstdint>

struct EventNode;

// What these functions use of the editors; the defaults pass every event, mute nothing and
// delete nothing.
struct ChordTrackLinks {
    int16_t (*passes_filter)(const EventNode* event) = [](const EventNode*) { return int16_t{1}; };
    void (*begin_edit)(int16_t slot) = [](int16_t) {};
    void (*finish_edit)(int16_t slot) = [](int16_t) {};
    // Deletes the masked events of a slot's function range.
    void (*delete_masked)(int16_t slot) = [](int16_t) {};
};
extern ChordTrackLinks chord_track_links;

constexpr uint8_t kScaleEvent = 22, kScaleEventOld = 23, kChordEvent = 24, kStylePatternEvent = 25;
constexpr uint8_t kMaskedStatus = 0xA0;
// The question whether notes follow the chords as well; its buttons are "No" (1) and "Yes" (2).
constexpr int32_t kTextFollowChords = 15560, kTextNo = 15459, kTextYes = 15460;
constexpr int32_t kFollowChordsAnswer = 2;

int16_t analyse_chord_track(int16_t slot);
// grid: the editor's grid in ticks; chord_slot: the edit slot that holds the chord list.
int16_t harmonize_to_chord_track(int16_t slot, int16_t grid, int16_t chord_slot);
// Fits one note to the chord list of chord_slot at its place; origin is where the list's
// chords begin to count.
void harmonize_event(EventNode* event, int32_t origin, int16_t chord_slot, bool follow_chords);
