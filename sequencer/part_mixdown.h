#pragma once
// Mixdown: the current arrangement played offline between the locators through the ordinary
// players, every event they would send caught into one new part on the selected track. Notes
// are caught with their lengths, so no note-off reaches the part's data. On an audio track the
// audio side renders the range through the mixer into a new file, which a new audio part
// plays. User-interface thread.

#include <cstdint>

struct OutputNode;
struct PackedEvent;
struct TrackRecord;

constexpr int32_t kTextMixdownTracks = 15477;   // warning: the track cannot be mixed down
constexpr int32_t kTextMixdown = 15478;         // undo step and the new part's name

// What mixdown asks of the editors and the audio side (defaults: no undo step, warnings to the
// warning box, no audio made).
struct MixdownLinks {
    void (*begin_undo)(const char* name);
    void (*show_warning)(const char* text);
    // The arrangement's audio between the positions rendered through the mixer into a new file
    // of the pool for the audio track: 1 with the file's segment in *made, 0 nothing made.
    int16_t (*mixdown_audio_range)(int32_t from, int32_t to, const TrackRecord* track, const void** made);
    // The new audio part's events: one event of the segment at its start; 1 done.
    int16_t (*make_part_audio_events)(TrackRecord* part, const void* segment);
    // The arrangement window's redraw bits.
    void (*set_redraw)(uint8_t bits);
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
