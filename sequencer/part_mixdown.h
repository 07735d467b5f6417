#pragma once
// Mixdown: the current arrangement played offline between the locators through the ordinary
// players, every event they would send caught into one new part on the selected track. Notes
// are caught with their lengths, so no note-off reaches the part's data. User-interface
// thread.

#include <cstdint>

struct OutputNode;
struct PackedEvent;
struct TrackRecord;

constexpr int32_t kTextMixdownTracks = 15477;   // warning: the track cannot be mixed down
constexpr int32_t kTextMixdown = 15478;         // undo step and the new part's name

// What mixdown asks of the editors (defaults: no undo step, warnings to the warning box).
struct MixdownLinks {
    void (*begin_undo)(const char* name);
    void (*show_warning)(const char* text);
};
extern MixdownLinks mixdown_links;
void reset_mixdown_links();

// 1 made a part on the track, 0 not.
int16_t mixdown_to_part(TrackRecord* track);
// Plays [left, right) into `out` (a new packed stream), positions from left; 1 done, -1 out
// of memory or no arrangement.
int16_t render_arrangement_range(PackedEvent* out);
// Writes a pending node as part data at `position`; the write position after it (a note-off
// writes nothing), null when out of memory.
PackedEvent* output_node_to_packed(const OutputNode* node, PackedEvent* w, int32_t position);
