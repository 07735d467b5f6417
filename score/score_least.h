#pragma once
// The score editor's later units in their least form, under the names their own units will
// keep: drawing in score units, the staff rebuild
// (one staff per shown slot, two for a split track), one layout line over the shown range,
// a white score area with the staves' lines at 100 %, keys (Return keeps, Escape drops).
// What they leave out is each named unit's work.
// User-interface thread only.

#include <cstdint>
#include <stdexcept>
#include <vector>
#include "score/accidental_columns.h"
#include "score/change_records.h"
#include "score/interpretation.h"
#include "score/refresh.h"
#include "score/score_areas.h"
#include "score/score_prefs.h"
#include "score/line_spacing.h"
#include "score/score_symbols.h"
#include "song/model/classic_geometry.h"

struct ScoreWindow;
struct StaffRecord;
struct StaffMetrics;
struct TrackSettings;
struct ChildWindow;
struct EventNode;
struct TrackRecord;

// A fatal score error: leaves the window's event through the handler, which marks the
// window failed. Thrown only inside a score window event.
struct ScoreFatalError {
    int16_t code;             // 0: the general text, else shown after text 8357
};
[[noreturn]] void score_fatal_error(int16_t code);

// Score texts (block 8193).
constexpr int32_t kTextScoreFailed = 8195;
constexpr int32_t kTextScoreUndo = 8333;
constexpr int32_t kTextScoreErrorNumber = 8357;
constexpr int32_t kTextNoChordTrack = 8359;


void delete_layout_symbol(ScoreSymbol* symbol);
// What the staff settings and the note attributes ask of later units, in their least form:
// deselect_all (the mouse tools) clears every selection of the window; edit_staff_settings (the
// staff settings dialog) answers 0, cancelled; transpose_key_events leaves the key
// events as they are; mark_event_changed (the score commands) marks the event's slot changed
// with a notice due after the current event.
struct OpenStaffSettings;
void deselect_all();
int16_t edit_staff_settings(OpenStaffSettings* open);
void transpose_key_events(int16_t slot, int16_t semitones);
void mark_event_changed(EventNode* event);


// The chord quality templates of chord names and spelling, by quality 0..7: a 12-bit mask whose
// bit k stands for k + 1 semitones above the root.
extern uint16_t chordQualityTemplates[8];
void setup_chord_templates();


// The tracks' settings node lists (the staff settings record fills them): node 1 of a track
// is reset to the default node, keeping its visibility bit 0x40, when a part of the track is
// attached to a score window (made when missing); the list goes when no slot shows the track.
TrackSettings* track_settings_node(const TrackRecord* track, int16_t index);
// The track of the part a slot shows (the part itself when it has no track), none for a slot
// not in use.
const TrackRecord* track_of_slot(int16_t slot);
TrackSettings* reset_track_settings(const TrackRecord* track);
void forget_track_settings(const TrackRecord* track);
// What the window's staves take from their slots: the node 1 of the slot's track, else the
// default node.
TrackSettings* slot_staff_settings(int16_t slot);
int8_t slot_transposition(int16_t slot);
void set_slot_note_display(int16_t slot, int8_t transposition, bool drums);
// The note display record of a slot's part: made from the default when the part has none
// (programs 114 and above, the percussive ones, show cross heads on its first staff), and
// forgotten when the slot's last editor lets it go.
void make_slot_note_display(int16_t slot, int32_t program);
void forget_slot_note_display(int16_t slot);
// The bit of the staff's line within its part in the note display record's cross-head word.
bool slot_cross_heads(int16_t slot, uint8_t lineIndex);
// The drum display byte of a pitch (high nibble: the head group) on a slot that shows drums
// without the drum map, -1 on any other slot.
int16_t drum_display_byte(int16_t slot, int16_t pitch);
// A head group's note head: byte 0 for whole and half notes, byte 2 for the others.
uint8_t head_group_byte(uint8_t group, int16_t which);
void place_staff_vertically(StaffRecord* staff);
int16_t note_head_width(const StaffRecord* staff, uint8_t head);

// A range of staves and ticks to lay out again (the refresh pipeline): staff mask (bit n = edit
// slot n, all bits = every staff), from and to ticks, and whether the notes are interpreted
// again (1) or only laid out and redrawn (0).
struct RefreshRange {
    uint32_t staffMask;
    int32_t from;
    int32_t to;
    int16_t rebuild = 1;
};
// Least forms of the score commands: begin_score_undo opens a new undo set of the editors'
// event edits (the Edit menu is not told yet); rebuild_score (with an undo step or not) gathers
// the signatures and the beat grid again and lays every staff out again.
void begin_score_undo();
void rebuild_score(int16_t withUndo);

// Neighbours' services the window uses.
void set_active_editor(ChildWindow* window);
void clear_active_editor();
using ScoreEventFilter = bool (*)(const EventNode* event);
void set_selection_filter(ScoreEventFilter filter);
ScoreEventFilter selection_filter();
void enable_page_setup_item(int16_t grey);
void place_remembered_window(ChildWindow* owner, int32_t leftTop, int32_t widthHeight);
void move_song_position_line(int32_t position);
// The edit slots that play their own loop in an editor.
extern uint32_t editor_own_loop_mask;
int32_t slot_loop_position(int16_t slot);

// The layout settings symbol (type 32): its first data byte is the multi-bar rest threshold;
// the zoom is the page zoom percentage.
struct LayoutSettingsSymbol : ScoreSymbol {
    uint8_t data[2];
    int16_t zoom;
};
SCORE_SYMBOL_FITS(LayoutSettingsSymbol, 22);
// The bar count a run of empty bars must exceed to become a multi-bar rest (no settings: 1).
int16_t multi_rest_threshold(const ScoreWindow* w);
// The break positions of the layout part that start bar break markers (mode set: its line
// and page break events mapped into the real bars; clear: the breaks it reports).
void layout_break_positions(ScoreWindow* w, int16_t mode, std::vector<int32_t>* positions);

// The tick at a point of the window (score units in the staff): across the staff's width
// from its first to its last tick.
int32_t point_to_position(const StaffRecord* staff, int16_t x, int16_t y);

// Window building and layout.
int16_t rebuild_staff_records(ScoreWindow* w);
void free_staff_records(ScoreWindow* w);
void edit_range_of_window(ScoreWindow* w);
// The two staff margins of the window (units): page mode 192 and 32, else 128 and 128
// (the staff utilities).
void score_margins(int16_t* x, int16_t* y);
// The note value palette over its row: 0 when it cannot be shown; its row repainted.
int16_t show_palette(const ClassicRect* rect);
void refresh_palette(const ClassicRect* rect);

// Input and commands.
int16_t score_key(int16_t key);
void score_mouse_press();
void track_mouse(int16_t preview);
void score_tick_input();
int16_t score_command(const int16_t* args);
void notify_editors(uint32_t slots, int16_t code);
void show_heard_position();
int32_t page_follow_target();
void show_tick_any_mode(int32_t tick, int16_t how);
StaffRecord* staff_of_slot_at(int16_t slot, int32_t tick);
bool staff_fully_visible(const StaffRecord* staff);
bool scroll_to_staff(StaffRecord* staff);
void forget_position_line();
// The staff's channel from its settings, for a note that was just recorded.
void recompute_note_channel(EventNode* note, int16_t slot);

// Symbol editing, least form: a symbol lets go of its stored event (the event stays in the
// part).
void release_symbol_event(ScoreSymbol* symbol);

// The window's selection counts after the symbols changed.
void update_selection_state();

// Position and x on a staff, least form (direction 0 the x of a position, 1 the position of
// an x), through the placement's column mapping.
int32_t staff_position_x(int32_t value, const StaffRecord* staff, int16_t direction);
// A press of a mouse tool as the type handlers receive it (least form of the mouse tools):
// the command code, the staff and the point, the modifiers, the position record, the hit
// rectangle and the insert length of the rest and note insert tools.
struct ScoreHit {
    int16_t code;
    StaffRecord* staff;
    int16_t x, y;                 // window pixels
    int16_t modifiers;
    int16_t layoutX, layoutY;     // staff units
    int16_t stepOffset;
    int16_t pitch;
    int32_t tick;
    ClassicRect hitRect;
    int32_t insertLength;         // ticks
};

// Least forms of the later score units the note, chord and rest symbols call:
// - the layout state that stretches a chord's box to the next chord (the window areas);
// - the note editing commands: code 9 answers the note unless it is a tied continuation,
//   code 2 (remove) answers the note, the other codes refuse.
extern bool reachToNextChord;
ScoreSymbol* note_editing_command(int16_t code, NoteSymbol* note, void* argument);

