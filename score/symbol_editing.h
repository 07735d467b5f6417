#pragma once
// The shared editing routines of the score: the mouse tools, commands and symbol classes
// change part events and the symbols that show them through these. Creating an event with
// its symbol, moving and copying event chains, keeping symbol links right, deleting a symbol
// with its event, selection with the staves' counts, the remembered template symbol, the
// note glue, cut and length edits, the voice a note shows under, and the geometry routines
// of the beam drawing.
//
// An event chain is an event and the nodes that continue it (kNodeContinues); an offset
// attribute (status 51, 114 or 117) stands in front of its event, one of status 52 after it.
// List changes go through the editors' undo primitives, under the real-time lock where the
// part may be playing. User-interface thread only, on the current score window.

#include <cstdint>
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"
#include "song/model/records.h"

struct ScoreSymbol;
struct StaffRecord;
struct NoteSymbol;
struct ScoreHit;

// Event flags of the score's edits.
constexpr uint16_t kEventRemove = kNodeHidden;      // 0x40: removed at the next purge
constexpr uint16_t kEventShifted = kNodeTouched;      // 0x80: moved in the current pass; handled
                                                    // by mark_changed_notes
constexpr uint16_t kEventShownSelected = kNodeSelected | kNodeSplit;  // 0x11, 0x01 kept on deselection
constexpr uint16_t kEventCreated = kNodeScoreAttribute | kNodeSelected;  // 0x2010
// Statuses of the offset attributes around an event.
constexpr uint8_t kAttributeXY = 51;
constexpr uint8_t kAttributeXYAfter = 52;
constexpr uint8_t kAttributeY = 114;
constexpr uint8_t kAttributeX = 117;
// Key variant flag of a lyric: no symbol is made for such a request.
constexpr uint16_t kCreateLyric = 0x400;
// Undo step name of the glue tool (block 8193).
constexpr int32_t kTextGlueUndo = 8222;

// Fills a new event (and may link events in front of it); answers the first event of the
// chain, or none to give the event up.
using EventFill = EventNode* (*)(EventNode* event, void* data);
struct CreateEventRequest {
    int16_t track = -1;           // edit slot
    StaffRecord* staff = nullptr; // none: the event alone, no symbol
    uint16_t keyFlags = 0;        // kCreateLyric
    int16_t modifiers = 0;        // at the press: Alt alone remembers the symbol as template
    int32_t position = 0;
    EventFill fill = nullptr;
    void* data = nullptr;
    ScoreSymbol* made = nullptr;  // out: the symbol made for the event
};
// A new event chain inserted at the position with undo, and its symbol made and placed when
// a staff is named (a level-9 change recorded for it). Answers the new event, or none when
// no event or symbol record could be had (the half-made event is freed), the fill gave up,
// or for a lyric request.
EventNode* create_event_symbol(CreateEventRequest* request);
// The symbol of a new event, through the interpretation: linked in order into the staff,
// placed and marked changed. None when no record could be had.
ScoreSymbol* make_event_symbol(StaffRecord* staff, EventNode* event);
// Records in the event which voice group of its track the staff shows.
void stamp_staff_voice(const StaffRecord* staff, EventNode* event);
// The symbols that show the event (a note: every note of its tied chain) link the new event.
void relink_event_symbols(EventNode* event, EventNode* replacement);

// Answers whether the filter keeps a node of the chain.
using ChainFilter = bool (*)(const EventNode* node, void* data);
// Given the new chain (its first node): may append nodes to it; answers its first node.
using ChainAfter = EventNode* (*)(EventNode* chain, void* data);
// Replaces the chain that holds the event by a copy of the nodes the filter keeps (all
// without a filter), the symbols relinked; after the after routine the copy is inserted in
// front of the old chain and the old one deleted with its attribute. When a copy fails the
// copies are freed and the old chain stays. Answers the last event of the new chain (the
// event in front of the old chain when nothing was inserted).
EventNode* replace_event_chain(EventNode* event, ChainFilter filter, ChainAfter after, void* data);
// The chain that holds the event replaced by a copy of itself followed by the detached chain
// of other (whose nodes are taken as they are). Answers the last event of the new chain.
EventNode* append_to_chain(EventNode* event, EventNode* other);
// Moves the chain (at least to the window's leftTick) in order; its events get the position,
// the part covering it and flags 0x81. Answers the event that followed the chain.
EventNode* move_event_chain(EventNode* event, int32_t position);
// A copy of the event's chain inserted at the position of the track's list (flags 0x2010,
// the part of the track covering the source's position). Answers the first copy, or none.
EventNode* copy_event_chain_to(EventNode* event, int32_t position, int16_t track);
int32_t not_before_list_start(const StaffRecord* staff, int32_t position);
// Every event of the list not yet moved moves by delta (not below 0).
void shift_events(EventNode* list, int32_t delta);
// Moves the symbol's event chain and the symbol to the position (a level-9 change).
void move_linked_symbol(StaffRecord* staff, ScoreSymbol* symbol, int32_t position);
// The note symbol that shows the first tied continuation of the symbol's note, or none.
NoteSymbol* tied_note_symbol(ScoreSymbol* symbol);

// Asks of delete_symbol_with_event: an undo step (once: cleared when taken) and the
// deselection of a selected symbol.
struct DeleteRequest {
    int16_t undo = 0;
    int16_t deselect = 1;
};
// 1 deleted, 0 when the symbol refused command 2.
int16_t delete_symbol_with_event(ScoreSymbol* symbol, ScoreHit* argument, DeleteRequest* request);
// Events marked for removal leave every track of the window (one inside a chain by a
// replacement of the chain without it); symbols marked dead are deleted.
void purge_marked_events();
void remove_dead_symbols();
void mark_symbol_changed(ScoreSymbol* symbol);

// Selection, counted on the staves. The force flag selects outside the visible area too.
void select_symbol(ScoreSymbol* symbol, StaffRecord* staff);
void deselect_symbol(ScoreSymbol* symbol, StaffRecord* staff);
void set_selection_force(int16_t on);

// The remembered template symbol: taken while Alt alone is held or the sticky flag is set and
// none is remembered; remembering none forgets it. template_of answers it when its type
// matches or the asked type has bit 0x8000.
void remember_template(ScoreSymbol* symbol, uint16_t type);
ScoreSymbol* template_of(uint16_t type);
void remember_if_asked(ScoreSymbol* symbol, uint16_t type, int16_t modifiers);
void set_sticky_template(int16_t on);
// Whether the modifier bits (1 Ctrl, 2 Alt, 4 Shift), or the keys held now when they are 0,
// are exactly the mask.
bool modifiers_match(int16_t modifiers, int16_t mask);

// Note edits.
int16_t glue_note(ScoreSymbol* symbol);
int16_t cut_tied_note(ScoreSymbol* symbol);
void set_selected_lengths(int32_t length);
// The channel a note is shown under on the staff.
int16_t note_voice(const StaffRecord* staff, const EventNode* note);

// Geometry of the beams. round_multiple: mode 0 nearest (ties away from zero), 1 away from
// zero, 2 toward zero.
int32_t round_multiple(int32_t value, int32_t grid, int16_t mode);
int32_t scaled_round(int32_t a, int32_t b, int32_t c);
struct ScoreLine {
    int16_t left, top, right, bottom;
};
int16_t y_on_line(const ScoreLine& line, int16_t x);
void band_part(const ScoreLine& line, ScoreLine* out, int16_t x1, int16_t x2, int16_t dy);
void draw_band(const ScoreLine& line, int16_t thickness);
ClassicPoint map_point_to_staff(const StaffRecord* from, ClassicPoint point, const StaffRecord* to);
void point_rects(const ClassicPoint* points, int16_t count, ClassicRect* out);
// A bitmap with its top left corner at a point of score units (the palette's previews).
void draw_bitmap_at(plat::gfx::GdiId bitmap, int16_t x, int16_t y);
