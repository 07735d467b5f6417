#pragma once
// Edits of the tempo-track editor's working list: inserting, changing, deleting, moving and
// copying tempo, signature and marker events, shifting and repeating the selection, the
// clipboard, marker names and marker pairs, the notes that let markers sound, and the edit
// commands both windows share.
//
// Rules every edit keeps: the tempo and the signature at position 0 stay (they can be
// changed, not removed or replaced by an insert); a signature lies on a bar line of the
// signature before it, and when a signature changes the next one keeps its number of whole
// bars, later ones following it. The core operations neither lock nor refresh; the locked
// ones (what windows call) run inside mastertrack_lock, mark the state modified when they
// changed something and end with mastertrack_refresh. Their caller commits the previous undo
// step first (mastertrack_begin_step).

#include <cstdint>
#include "editors/tempo/mastertrack_state.h"

constexpr int16_t kFreshLinkBit = 0x2000;  // a copied pair still to be renumbered
constexpr int16_t kMaxLinkId = 8190;
constexpr int kMarkerNameChars = 17;
constexpr int16_t kMastertrackClipKind = 5;
constexpr int32_t kSliceMarkerTag = 30;    // high 16 bits of an audio slice marker's value

// The two 4-byte note templates (status, data1, data2, switch) come with the song: the click
// messages of the tempo-track chunk (0: time markers, 1: position markers).
extern int16_t marker_notes_slot;            // -1 none
extern uint8_t audio_slices_changed;

// Core operations.
EventNode* mastertrack_insert_event(MastertrackState* state, int32_t position, uint8_t type, int32_t value, const char* name);
bool mastertrack_set_value(MastertrackState* state, EventNode* node, int32_t value);
int16_t mastertrack_delete_event(MastertrackState* state, EventNode* node, bool unlink);
bool mastertrack_delete_selected_of(MastertrackState* state, uint8_t type);
EventNode* mastertrack_move_event(MastertrackState* state, EventNode* node, int32_t position);
EventNode* mastertrack_copy_event(MastertrackState* state, EventNode* node, int32_t position);
bool mastertrack_shift(MastertrackState* state, int32_t delta, bool copy);
void mastertrack_repeat(MastertrackState* state, int32_t from, int32_t to, int32_t destination, int16_t count);
bool mastertrack_delete_range(MastertrackState* state, int32_t from, int32_t to, uint8_t type, bool keep_selected);
void mastertrack_copy_to_clipboard(MastertrackState* state);
int32_t mastertrack_paste_at(MastertrackState* state, int32_t position);
void mastertrack_resnap_signatures(MastertrackState* state, EventNode* list, int32_t position, int32_t old_signature);
bool mastertrack_snap_signatures(MastertrackState* state, int16_t slot);

// Markers.
int16_t mastertrack_event_name(const EventNode* node, char* text);  // text: 18 bytes; -1 without a name
void mastertrack_copy_name(MastertrackWorkingCopy* copy, EventNode* to, const EventNode* from);
void mastertrack_add_name(MastertrackWorkingCopy* copy, EventNode* marker, const char* text);
int16_t mastertrack_free_link_id(EventNode* list);
EventNode* mastertrack_partner(EventNode* list, const EventNode* marker);
void mastertrack_unlink(MastertrackState* state, EventNode* a, EventNode* b);
void mastertrack_unlink_partner(MastertrackState* state, EventNode* marker);
void mastertrack_renumber_copies(MastertrackState* state, EventNode* list);

// The marker note slot.
void mastertrack_rebuild_marker_notes(MastertrackState* state);
void mastertrack_apply_note_templates();
void mastertrack_free_marker_notes();

// The visible span of the time axis, for selection stepping.
struct MastertrackSpan {
    int32_t start;  // ticks
    int32_t end;
};
int16_t mastertrack_select_neighbour(MastertrackSpan* axis, MastertrackState* state, bool extend, bool forward, bool scroll);

// Runs op inside mastertrack_lock; a true result marks the state modified; the state is
// refreshed afterwards.
template <class Op>
auto mastertrack_locked(MastertrackState* state, Op op)
{
    mastertrack_lock();
    auto result = op();
    if (result) state->modified = 1;
    mastertrack_unlock();
    mastertrack_refresh(state);
    return result;
}

// Locked operations.
EventNode* mastertrack_add_event(MastertrackState* state, int32_t position, uint8_t type, int32_t value, const char* name);
bool mastertrack_remove_event(MastertrackState* state, EventNode* node);
bool mastertrack_change_value(MastertrackState* state, EventNode* node, int32_t value);
EventNode* mastertrack_move_to_position(MastertrackState* state, EventNode* node, int32_t position, bool copy);
EventNode* mastertrack_move_to_time(MastertrackState* state, EventNode* node, int32_t time, bool copy);
bool mastertrack_shift_selection(MastertrackState* state, int32_t delta, bool copy);
void mastertrack_repeat_range(MastertrackState* state, int32_t from, int32_t to, int32_t destination, int16_t count);
bool mastertrack_delete_selected(MastertrackState* state, uint8_t type);
bool mastertrack_cut(MastertrackState* state, uint8_t type);
int32_t mastertrack_paste(MastertrackState* state, int32_t position);

// The commands both windows share; 0 when not handled.
int16_t mastertrack_command(MastertrackState* state, int16_t command);
void mastertrack_update_edit_menu(MastertrackState* state);
// Undo texts of the step just made (texts of block 16385).
void mastertrack_undo_text(int32_t text);
