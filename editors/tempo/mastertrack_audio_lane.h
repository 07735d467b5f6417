#pragma once
// The audio lane of the tempo-track editor's graphic window: one audio event of the song drawn
// as its waveform under the tempo lane, so that the tempo can be fitted to recorded audio.
//
// The shown event is named by the settings block's run-time words (offset 46 a token of the
// event, offset 44 its segment id); a song read clears both. The slice markers of the event's
// segment (attached-list kinds 0x50..0x5F) become time markers of the working list with the
// value 30 << 16 | segment id, behind an anchor event of type 96 at the event's position, each
// placed where its slice sounds at the editor's tempo. Moved markers are written back into the
// segment before anything rebuilds them. A fine-adjust strip under the lane stretches the
// marker distances by a small factor: its slider runs 0..2999 with the rest at 1500, and its
// range menu chooses how far the two ends reach (from 30% down to 1%).

#include <cstdint>
#include "editors/tempo/mastertrack_lanes.h"

struct AudioSegment;

constexpr uint8_t kSliceKind = 0x50;             // attached-list kinds 0x50..0x5F
constexpr uint16_t kSliceStoredMark = 0x0040;    // anchors and markers stored with the mark flag
constexpr int16_t kAdjustLimit = 3000;
constexpr int16_t kAdjustRest = 1500;
constexpr int16_t kAdjustRanges = 18;
constexpr int16_t kAdjustDefaultRange = 10;
constexpr int16_t kAudioLaneTools = 6;           // select and audition
constexpr int32_t kTextNoAudioEvent = 20999;

struct AdjustStrip {
    ClassicRect rect{};       // the strip, inset in the area below the lane
    ClassicRect slider{};     // the slider's track
    ClassicRect label{};      // the range box at the right end
    uint8_t enabled = 0;      // only while an event is shown
    uint8_t reversed = 0;     // the slider is drawn right to left
    uint8_t laid_out = 0;
    int16_t value = kAdjustRest;
    int16_t limit = kAdjustLimit;
    int16_t range = kAdjustDefaultRange;  // 1..18, 0 none
};

// A line across the lane at a position, drawn inverted; shows and hides nest.
struct PositionCursor {
    int16_t nesting = 0;
    int16_t x = -1;
    int16_t top = 0;
    int16_t bottom = 0;
};

struct MastertrackAudioLane {
    MastertrackLane lane;
    AdjustStrip strip;
    PositionCursor cursor;
    EventNode last_seen{};    // the shown event as it was when its markers were made
    const EventNode* seen_node = nullptr;   // which node that was
    int32_t last_length = -1; // its length in ticks then; -1 none
    uint8_t built = 0;        // the lane was set up with an event shown
};
extern MastertrackAudioLane mastertrack_audio;

// What the lane asks of the program; tests replace the entries.
struct MastertrackAudioLink {
    // The range menu: the chosen entry 1..count, 0 none.
    int16_t (*popup)(const char* const* entries, int16_t count, int16_t x, int16_t y);
    // Plays the segment from a frame to its end on the event's output.
    void (*preview)(AudioSegment* segment, int32_t frame, EventNode* event);
    void (*warn)(int32_t text);   // an audio text
    int16_t (*modifiers)();       // kMod... held now
};
extern MastertrackAudioLink mastertrack_audio_link;
void reset_mastertrack_audio_link();

// The shown event (a node of the song's audio event list); null forgets it.
void show_audio_event_in_tempo_track(EventNode* event);
// The shown event, or null: none named, or the named node is no longer in the list.
EventNode* shown_audio_event();
void forget_shown_audio_event();
// The one audio event of the current arrangement's selected audio parts (hidden ones left
// out), or null when there is none or more than one.
EventNode* selected_arrangement_audio_event();
// Opening or activating the editor: that event becomes the shown one; with none or several
// the shown event stays. 1 when the shown event changed.
int16_t show_selected_audio_event();

// x * a / b truncated toward zero (0 for b = 0).
int32_t mul_div_forward(int32_t x, int32_t a, int32_t b);
// The strip's stretch factors: positions scale by a / b.
void adjust_factors(const AdjustStrip& strip, int32_t* a, int32_t* b);
const char* adjust_range_text(int16_t range);
int32_t adjust_range_base(int16_t range);

// The lane record (type 96, tools 1 and 2) and its markers.
void setup_audio_lane(MastertrackAudioLane* audio, MastertrackLane* lane_template);
int16_t show_slice_markers(MastertrackAudioLane* audio);
int16_t store_slice_markers(EventNode* list, int16_t mark);
// 1 when the shown event changed or went away (the lane must be built again), 0 unchanged.
int16_t audio_lane_changed(MastertrackAudioLane* audio);
// Deletes every event whose kind's high nibble is kind's from an edit list.
void remove_events_of_kind(int16_t slot, uint8_t kind);

bool audio_lane_audition(MastertrackAudioLane* audio, const MastertrackMouse& click);
// The song position the lane's preview last reported, -1 before it reported one.
int32_t audio_lane_preview_position();
// The running preview's report of the file frame it plays: kept as a song position, and the
// lane's position cursor moves there. The cursor goes when the preview ends.
void audio_lane_preview_report(int32_t frame);
void audio_lane_paint(MastertrackAudioLane* audio);
bool audio_lane_mouse(MastertrackAudioLane* audio, const MastertrackMouse& mouse);
// Called by the window's lane loop for the audio lane; it has no effect.
void lane_strip_hook(MastertrackLane* lane);

// The fine-adjust strip.
void layout_adjust_strip(AdjustStrip* strip, const ClassicRect& area);
bool click_adjust_strip(MastertrackAudioLane* audio, const MastertrackMouse& mouse);
void drag_adjust_slider(MastertrackAudioLane* audio, const MastertrackMouse& mouse);
int16_t slider_value_at(const AdjustStrip& strip, int16_t x, int16_t modifiers);
void draw_adjust_label(const AdjustStrip& strip);
void draw_adjust_slider(const AdjustStrip& strip);
void redraw_adjust_strip(const AdjustStrip& strip);

void show_position_cursor(PositionCursor* cursor);
void hide_position_cursor(PositionCursor* cursor);

// The working copy's list stores its slice markers back into their segment when it is written
// back with the marker records; the offline processing gathers the shown event's segment.
void install_mastertrack_audio_links();
