// The MIDI and device mixer track classes: their events, the record slots the MIDI class
// hands out, the track list columns and the inspector rows.

#include "editors/midi_track_class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/editor_links.h"
#include "editors/editor_opening.h"
#include "editors/functions/record_slots.h"
#include "editors/parteditor/part_editor.h"
#include "editors/track_list.h"
#include "platform/gfx/types.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/players.h"
#include "sequencer/record_control.h"
#include "sequencer/thru_block.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "shell/commands/main_commands.h"
#include "shell/commands/main_menu.h"
#include "shell/commands/menus.h"
#include "shell/devices/midi_ports.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/value_entry.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/application.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/parts.h"
#include "song/model/records.h"

// Connects two track classes to the sequencer, the track list and the inspector through two
// dispatch functions that answer class codes. A click on a cell or row opens a value entry or
// chooser, and the result goes to the shown record, then to the parts or tracks it reaches, with
// redraw flags raised for the window to act on later. MIDI output passes through the link table
// below, whose entries may be null and are tested before use. Record slots are shared state:
// slot_record_state holds the track number in a slot, and input_state holds the current slot and
// the slot mode. Notes are silenced before a slot is emptied or passed on, while the track can
// still be found through it.
MidiClassLinks midi_class_links;

namespace pg = plat::gfx;

namespace {

constexpr int32_t kMidiClassText = 1052;
constexpr int32_t kMixerClassText = 1054;
constexpr int32_t kAnyChannelText = 39;   // common text
constexpr int32_t kOffText = 17;          // common text
constexpr int32_t kUndoInterruptedText = 1100;
constexpr int32_t kMuteMarkText = 1035;
// The row is recordSlotMode minus 1. Within a row the first text is the choice for no slot and the
// other four stand for slots 0 to 3, which record_click relies on when it subtracts 2 from the
// menu choice.
constexpr int32_t kSlotTexts[2][5] = {{1091, 1092, 1093, 1094, 1095}, {1091, 1096, 1097, 1098, 1099}};
constexpr int16_t kScoreEditorKind = 4;
constexpr int16_t kOutputValueKind = 12;
constexpr int16_t kChannelValueKind = 10;
constexpr int16_t kBankValueKind = 3;
constexpr int16_t kProgramValueKind = 26;
constexpr int16_t kVolumeValueKind = 25;
constexpr int16_t kTransposeValueKind = 7;
constexpr int16_t kVelocityValueKind = 1;
constexpr int16_t kDelayValueKind = 3;
constexpr uint8_t kTemplateOff = 0xFF;
constexpr int16_t kDrawInverted = 2, kDrawPlain = 1;

// Filled by kClassLoad and emptied by kClassFree of the two classes. A null mark is allowed:
// draw_mark then writes a text in its place.
pg::GdiId class_icon, record_mark, mute_mark, mixer_icon;

uint8_t port_of(const TrackRecord* t) { return t->port; }
// The view's slot wins when there is a view. Without one, the arrangement stored in the track is
// used, so callers may pass a ref with no view.
int16_t arrangement_of(const TrackRef* ref)
{
    return ref->view != nullptr ? ref->view->slot : int16_t(ref->track->arrangement);
}
bool multi_record() { return input_state.multiRecord != 0; }
// Returns a reference, so assigning to the call changes the shared input state.
int16_t& current_slot() { return input_state.currentRecordSlot; }
// An index outside the slots gives -1, the same answer as an empty slot, so callers need just one
// test for "no track here".
int16_t slot_track(int16_t n) { return n >= 0 && n < kRecordSlots ? slot_record_state.record_tracks[n] : int16_t(-1); }
bool is_part(const TrackRecord* r) { return r->part_back != nullptr; }
bool alt_held() { return modifier_keys_down(kModAlt) != 0; }

// The track a record stands for: itself, or the head of a part's chain.
TrackRecord* owner_track(TrackRecord* r)
{
    while (r->part_back != nullptr)
        r = r->part_back;
    return r;
}

// Without a send link the message is dropped silently, and callers are not told.
void send(uint8_t port, uint8_t status, uint8_t data1, uint8_t data2)
{
    if (midi_class_links.send_message != nullptr)
        midi_class_links.send_message(port, status, data1, data2);
}

// A slot stores a track number rather than a pointer, so the record is looked up afresh in the
// given arrangement. The result is null for an empty slot and may be null when the number is not
// found there, so callers test it.
TrackRecord* track_in_slot(int16_t n, int16_t arrangement)
{
    const int16_t number = slot_track(n);
    return number >= 0 ? get_track(number, arrangement) : nullptr;
}

// Has to run before release_slot: once the slot is empty, the track whose notes may still sound
// can no longer be found through it.
void silence_slot(int16_t n, int16_t arrangement)
{
    if (TrackRecord* t = track_in_slot(n, arrangement))
        track_notes_off(t);
}

// The release goes by track number, not by slot index, so the number is read from the slot first.
// An empty slot is left alone.
void release_slot(int16_t n)
{
    const int16_t number = slot_track(n);
    if (number >= 0)
        release_record_track(number);
}

// The left locator of the live transport block goes along as the first argument. Callers empty the
// slot beforehand.
void assign_slot(TrackRecord* track, int16_t arrangement, int16_t n)
{
    create_editor_list(live_transport_block().left, track->track_number, arrangement, n);
}

// Accepts a null view, a view without a window and a null track, so callers can pass on whatever a
// slot lookup gave them.
void redraw_record_of(ArrangementView* view, TrackRecord* track)
{
    if (view == nullptr || view->window == nullptr || track == nullptr)
        return;
    TrackRef ref{view, track};
    redraw_record_cell(&ref);
}

// ---- Selection and release

void release_track_slot(TrackRef* ref)
{
    // A part has no slot of its own; the slot belongs to the track at the head of its chain.
    TrackRecord* track = owner_track(ref->track);
    const int16_t n = record_slot_of_track(track);
    if (n < 0)
        return;
    // Recording is interrupted before the slot changes, and kRecordInterrupted remembers this.
    // track_selected takes up the flag once a new track has the slot, so the two methods work as a
    // pair.
    if (is_recording() != 0) {
        record_control(kControlRecord);
        live_transport_block().recordFlags |= kRecordInterrupted;
        arrangementRedrawFlags |= kArrangeRedrawParts;
    }
    // The notes go off while the track still holds its slot; the release follows.
    track_notes_off(track);
    release_slot(n);
}

void track_selected(TrackRef* ref)
{
    TrackRecord* track = owner_track(ref->track);
    const int16_t arrangement = arrangement_of(ref);
    // In multi record, selecting a track leaves the slot assignments as they are and just makes
    // the track's slot the current one. A track without a slot, or one already current, changes
    // nothing.
    if (multi_record()) {
        const int16_t n = record_slot_of_track(track);
        if (n >= 0 && n != current_slot()) {
            // The slot being left is silenced before the current index moves, as afterwards its
            // number would be lost.
            silence_slot(current_slot(), arrangement);
            current_slot() = n;
        }
        return;
    }
    // Outside multi record, slot 0 follows the selection. Its present holder is released first,
    // which also interrupts a running recording through release_track_slot.
    if (TrackRecord* holder = track_in_slot(0, arrangement); holder != nullptr) {
        TrackRef held{ref->view, holder};
        release_track_slot(&held);
        release_slot(0);
    }
    assign_slot(track, arrangement, 0);
    // The flag may come from the release just above or from an earlier kClassDeselected. Recording
    // is switched back on after the new track is in slot 0, and the flag is cleared so that the
    // next selection does not switch it again.
    if ((live_transport_block().recordFlags & kRecordInterrupted) != 0) {
        record_control(kControlRecord);
        live_transport_block().recordFlags &= int16_t(~kRecordInterrupted);
        set_undo_menu_text(get_track_text(kUndoInterruptedText), 1);
    }
}

// ---- Track list columns

void select_track_list_font(const ArrangementView* view)
{
    // The track list's small list font below 19 pixels a row, else one sized by the row.
    const int16_t rows = view != nullptr ? view->rowHeight : 0;
    // The larger font grows by half the row height: 19 pixels give size 15 and 30 pixels give size
    // 21. A null view counts as 0 rows and gets the small font.
    FontRecord font = rows < 19 ? FontRecord{kFontSmall2, 9, 0} : FontRecord{kFontDialog, int16_t(rows / 2 + 6), 0};
    select_font(&font);
}

// A mark drawn from its bitmap, or a text in its place when the bitmap is missing.
void draw_mark(pg::GdiId bitmap, const char* fallback, int16_t x, int16_t y, bool selected)
{
    // The bitmap is placed by its top edge, while the text goes 8 pixels lower because callers
    // have already subtracted about that much from the baseline.
    if (bitmap) {
        draw_bitmap_masked(bitmap, x, y, 0, 0, selected);
        return;
    }
    set_textcolor(selected ? 0xFFFFFF : 0x000000, selected ? 0x000000 : 0xFFFFFF);
    set_bk_mode(int32_t(pg::BkMode::Transparent));
    draw_string(fallback, x, int16_t(y + 8));
}

void mute_click(TrackRef* ref, ClassicRect* cell)
{
    (void)cell;
    TrackRecord* track = owner_track(ref->track);
    const int16_t arrangement = arrangement_of(ref);
    // The new state is the opposite of the current one: a result of 0 from is_track_muted passes
    // true. The cell is redrawn afterwards so that it shows the new state.
    set_track_mute(is_track_muted(arrangement, track->track_number) == 0, arrangement, track->track_number);
    if (ref->view != nullptr && ref->view->window != nullptr)
        redraw_mute_cell(ref);
    wait_mouse_release();
}

void mute_draw(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    if (is_track_muted(arrangement_of(ref), track->track_number) == 0)
        return;
    draw_mark(mute_mark, get_track_text(kMuteMarkText), int16_t(cell->left + 2), int16_t(text_baseline(cell) - 8),
              record_selected(track));
}

// Works out two slots, cur to be emptied and target to be filled, then does the emptying before
// the filling. With cur set and target -1, the track just loses its slot; with cur -1 and target
// set, it just gains one.
void record_click(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    const int16_t arrangement = arrangement_of(ref);
    int16_t cur = record_slot_of_track(track);
    int16_t target = -1;
    const int16_t mode = input_state.recordSlotMode;
    if (mode == 1 || mode == 2) {
        // The pointers are fetched on the first use of a mode and kept for the rest of the run, so
        // get_track_text must return text that stays valid.
        static const char* texts[2][5];
        const char** list = texts[mode - 1];
        for (int i = 0; i < 5; ++i)
            if (list[i] == nullptr)
                list[i] = get_track_text(kSlotTexts[mode - 1][i]);
        const int16_t choice = popup_menu(list, 5, cell->left, cell->top);
        // Choice 1 gives -1, no slot, and choice 4 gives slot 2. A choice of 0 or less gives -2,
        // which leaves everything unchanged; this must stay distinct from -1, which still releases
        // the current slot.
        target = choice >= 1 ? int16_t(choice - 2) : int16_t(-2);
        if (target == -2)
            return;
    } else if (cur < 0) {
        // A track without a slot takes the first free one. When none is free, cur and target both
        // become 3, so the block below evicts the holder of slot 3 and the track then moves in. A
        // track that already has a slot skips this branch and is released, which makes the click a
        // toggle.
        target = first_free_record_slot();
        if (target < 0)
            target = cur = 3;
    }
    if (cur >= 0) {
        // The holder is looked up before the release because it may be another track, as in the
        // eviction case, and its cell needs a redraw once the slot is empty.
        TrackRecord* holder = track_in_slot(cur, arrangement);
        silence_slot(cur, arrangement);
        release_slot(cur);
        redraw_record_of(ref->view, holder != nullptr ? holder : track);
    }
    if (target >= 0) {
        // Reached with a holder when the menu picked a slot that another track occupies. That
        // track gives way, so a slot has one owner at a time.
        if (TrackRecord* holder = track_in_slot(target, arrangement)) {
            track_notes_off(holder);
            release_slot(target);
            redraw_record_of(ref->view, holder);
        }
        assign_slot(track, arrangement, target);
        // The previously current slot is silenced before target replaces it as the slot for live
        // input.
        if (current_slot() != target)
            silence_slot(current_slot(), arrangement);
        current_slot() = target;
        redraw_record_of(ref->view, track);
    }
}

void record_draw(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    const int16_t n = record_slot_of_track(track);
    if (n < 0)
        return;
    // The two menu modes show which slot the track has, counted from 1, so slot 0 reads "1". Other
    // modes show just a mark that it has one.
    const int16_t mode = input_state.recordSlotMode;
    if (mode == 1 || mode == 2) {
        char text[4];
        std::snprintf(text, sizeof text, "%d", n + 1);
        set_textcolor(0x000000, 0xFFFFFF);
        set_bk_mode(int32_t(pg::BkMode::Transparent));
        draw_string(text, int16_t(cell->left + 2), text_baseline(cell));
        return;
    }
    draw_mark(record_mark, "R", int16_t(cell->left + 2), int16_t(text_baseline(cell) - 7), record_selected(track));
}

// Carries a port chosen in the track list to the parts of the track. With Ctrl held and neither
// Alt nor Shift, it goes to the records of the whole arrangement as well, and the track list is
// redrawn.
void after_output_change(TrackRef* ref, uint8_t port)
{
    TrackRecord* record = ref->track;
    apply_to_track_parts(owner_track(record), [](TrackRecord* r, int32_t v) { set_record_output(r, v); }, port);
    if (modifier_keys_down(kModCtrl | kModAlt | kModShift) == kModCtrl) {
        if (TrackRecord* head = head_of_arrangement(arrangement_of(ref)))
            apply_to_all_records(head, [](TrackRecord* r, int32_t v) { set_record_output(r, v); }, port);
        arrangementRedrawFlags |= kArrangeRedrawTrackList;
    }
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    update_midi_thru(1);
}

// Builds an entry placed over the given rectangle. Fields not set here are zero, so callers add
// port, format, before_change and user where they need them.
ValueEntry entry_over(const ClassicRect* rect, int16_t kind, void* target, int32_t minimum, int32_t maximum)
{
    ValueEntry e{};
    e.target = target;
    e.kind = kind;
    e.rect[0] = rect->left, e.rect[1] = rect->top, e.rect[2] = rect->right, e.rect[3] = rect->bottom;
    e.minimum = minimum;
    e.maximum = maximum;
    e.step = 1;
    return e;
}

// Positive values get a plus sign: 5 gives "+5", 0 gives "0" and -3 gives "-3". The buffer's size
// is not checked, so it must have room for the longest number.
void signed_text(int32_t value, char* out) { std::sprintf(out, value > 0 ? "+%d" : "%d", int(value)); }

// Called by the value entry through before_change, with the track or part packed into the integer
// user field. It silences the owner track if that has a record slot.
void silence_if_recording_slot(intptr_t user)
{
    auto* track = reinterpret_cast<TrackRecord*>(user);
    if (record_slot_of_track(owner_track(track)) >= 0)
        track_notes_off(owner_track(track));
}

void output_click(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    // The notes are ended while the track still holds its old port, before the entry can change
    // it.
    if (record_slot_of_track(track) >= 0)
        track_notes_off(track);
    ValueEntry e = entry_over(cell, kOutputValueKind, nullptr, 0, 255);
    // The entry works on a local copy reached through e.port; target stays null. The copy is
    // written back after the entry closes, and after_output_change then runs even if the port is
    // the same.
    uint8_t port = track->port;
    e.port = &port;
    const uint8_t before = port;
    edit_value(e);
    track->port = port;
    if (port != before && ref->view != nullptr && ref->view->window != nullptr)
        redraw_output_cell(ref);
    after_output_change(ref, port);
}

void output_draw(TrackRef* ref, ClassicRect* cell)
{
    char name[64] = {};
    port_name_text(0, ref->track->port, name);
    select_track_list_font(ref->view);
    set_textcolor(0x000000, 0xFFFFFF);
    set_bk_mode(int32_t(pg::BkMode::Transparent));
    draw_string(name, int16_t(cell->left + 4), text_baseline(cell));
}

void channel_click(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    // The entry writes straight into the track's channel, in the range -1 to 15. The old value is
    // kept aside to decide whether the cell needs a redraw; the parts are given the channel either
    // way.
    ValueEntry e = entry_over(cell, kChannelValueKind, &track->channel, -1, 15);
    e.port = &track->port;
    e.before_change = silence_if_recording_slot;
    e.user = reinterpret_cast<intptr_t>(track);
    const int8_t before = track->channel;
    edit_value(e);
    if (track->channel != before && ref->view != nullptr && ref->view->window != nullptr)
        redraw_channel_cell(ref);
    apply_to_track_parts(track, [](TrackRecord* r, int32_t v) { set_record_channel(r, v); }, track->channel);
    update_midi_thru(1);
    arrangementRedrawFlags |= kArrangeRedrawInspector;
}

// Stored channels count from 0 and are shown from 1, so 0 reads "1" and 15 reads "16". A negative
// channel shows the common text instead of a number.
void channel_text(const TrackRecord* record, char* out, size_t size)
{
    if (record->channel < 0)
        std::snprintf(out, size, "%s", common_text(kAnyChannelText));
    else
        std::snprintf(out, size, "%d", record->channel + 1);
}

void channel_draw(TrackRef* ref, ClassicRect* cell)
{
    char text[32];
    // Audio tracks use this column too, but their text comes from a link. If the link is not set,
    // they fall back to the MIDI wording.
    if (track_class_of(ref->track) == kTrackClassAudio && editor_links.audio_channel_text != nullptr)
        editor_links.audio_channel_text(ref->track, text, sizeof text);
    else
        channel_text(ref->track, text, sizeof text);
    select_track_list_font(ref->view);
    set_textcolor(0x000000, 0xFFFFFF);
    set_bk_mode(int32_t(pg::BkMode::Transparent));
    draw_string(text, int16_t(cell->left + 4), text_baseline(cell));
}

// ---- Inspector rows

// Writes a value the shown record took to the records the row reaches: a shown part's
// selected parts, a shown track's parts.
void apply_row(TrackRef* ref, RecordFunction set, int32_t value, bool list_redraw)
{
    TrackRecord* record = ref->track;
    if (is_part(record)) {
        apply_to_selected_parts(first_arrangement_record(arrangement_of(ref)), set, value);
    } else {
        // Of the callers, the output and channel rows ask for the list redraw, as those two values
        // also have columns in the track list. For a part no list redraw is raised.
        apply_to_track_parts(record, set, value);
        if (list_redraw)
            arrangementRedrawFlags |= kArrangeRedrawTrackList;
    }
}

void label_output(const ClassicRect* r) { draw_heading_label(r, get_track_text(1041)); }
void label_channel(const ClassicRect* r) { draw_boxed_label(r, get_track_text(1101)); }
void label_program_name(const ClassicRect* r) { draw_heading_label(r, get_track_text(1120)); }
void label_bank(const ClassicRect* r) { draw_boxed_label(r, get_track_text(1043)); }
void label_program(const ClassicRect* r) { draw_boxed_label(r, get_track_text(1042)); }
void label_volume(const ClassicRect* r) { draw_boxed_label(r, get_track_text(1044)); }
void label_transpose(const ClassicRect* r) { draw_boxed_label(r, get_track_text(1045)); }
void label_velocity(const ClassicRect* r) { draw_boxed_label(r, get_track_text(1046)); }
void label_delay(const ClassicRect* r) { draw_boxed_label(r, get_track_text(1047)); }

void boxed_value(const ClassicRect* rect, const char* text)
{
    const ClassicRect box = value_box(rect);
    draw_row_value(&box, text);
}

void value_output(TrackRef* ref, const ClassicRect* r)
{
    char name[64] = {};
    port_name_text(0, ref->track->port, name);
    draw_heading_value(r, name);
}

void click_output(TrackRef* ref, const ClassicRect* r)
{
    TrackRecord* record = ref->track;
    ValueEntry e = entry_over(r, kOutputValueKind, nullptr, 0, 255);
    // Edited as a copy so that a cancelled entry leaves the record untouched. The modifier keys
    // are read after the entry has closed, so the keys held at that moment decide how far the port
    // spreads.
    uint8_t port = record->port;
    e.port = &port;
    value_entry_framed = 1;
    if (edit_value(e) == 0)
        return;
    apply_output_row(ref, port, modifier_keys_down(kModCtrl | kModAlt | kModShift));
}

void value_channel(TrackRef* ref, const ClassicRect* r)
{
    char text[32];
    channel_text(ref->track, text, sizeof text);
    boxed_value(r, text);
}

void click_channel(TrackRef* ref, const ClassicRect* r)
{
    TrackRecord* record = ref->track;
    const ClassicRect box = value_box(r);
    ValueEntry e = entry_over(&box, kChannelValueKind, &record->channel, -1, 15);
    // The port is passed along with the channel field itself, so the entry changes the record in
    // place. Its result is not tested: the channel is spread to the other records in either case.
    e.port = &record->port;
    e.before_change = silence_if_recording_slot;
    e.user = reinterpret_cast<intptr_t>(record);
    value_entry_framed = 1;
    edit_value(e);
    apply_row(ref, [](TrackRecord* t, int32_t v) { set_record_channel(t, v); }, record->channel, true);
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    update_midi_thru(1);
}

// Without the link no port counts as a SoundFont output, and the program and bank rows take their
// other paths.
bool soundfont(const TrackRecord* r)
{
    return midi_class_links.is_soundfont_output != nullptr && midi_class_links.is_soundfont_output(r->port);
}

// For SoundFont ports the bank number lies in bank_msb, as apply_bank stores it. A bank that is
// off, marked by 0xFF in bank_lsb, is looked up as bank 0.
int16_t soundfont_bank(const TrackRecord* r) { return uint8_t(r->bank_lsb) == 0xFF ? 0 : int16_t(r->bank_msb & 127); }

void value_program_name(TrackRef* ref, const ClassicRect* r)
{
    const TrackRecord* record = ref->track;
    const char* name = nullptr;
    // The SoundFont test comes first, so a port that passes it is not tried as a General MIDI
    // port. With no name from either source the row is drawn empty, and a General MIDI name also
    // needs a program of 0 or above.
    if (soundfont(record)) {
        if (midi_class_links.soundfont_program_name != nullptr)
            name = midi_class_links.soundfont_program_name(record->port, soundfont_bank(record), record->program);
    } else if (midi_class_links.is_gm_port != nullptr && midi_class_links.is_gm_port(record->port) &&
               midi_class_links.gm_program_name != nullptr && record->program >= 0) {
        name = midi_class_links.gm_program_name(record->program);
    }
    draw_heading_value(r, name != nullptr ? name : "");
}

// The shown record is written directly because apply_row reaches just the selected parts when a
// part is shown. The write must also come before send_program_change, which reads the program from
// the record.
void store_program(TrackRef* ref, int16_t program)
{
    set_record_program(ref->track, program);
    apply_row(ref, [](TrackRecord* t, int32_t v) { set_record_program(t, v); }, program, false);
    send_program_change(ref->track);
    arrangementRedrawFlags |= kArrangeRedrawInspector;
}

void click_program_name(TrackRef* ref, const ClassicRect* r)
{
    TrackRecord* record = ref->track;
    if (soundfont(record)) {
        if (midi_class_links.choose_soundfont_program == nullptr)
            return;
        // This chooser counts programs from 0, so 0 is a valid answer and a negative one means no
        // choice.
        const int16_t chosen = midi_class_links.choose_soundfont_program(record->port, soundfont_bank(record),
                                                                         record->program, r->left, r->top);
        if (chosen < 0)
            return;
        store_program(ref, chosen);
    } else if (midi_class_links.is_gm_port != nullptr && midi_class_links.is_gm_port(record->port)) {
        // A result of 2 from check_double_click does not open the chooser again.
        if (check_double_click() == 2 || midi_class_links.choose_gm_program == nullptr)
            return;
        // This chooser counts from 1: stored program 4 goes in as 5, and an answer of 5 is stored
        // as 4. Program off, -1, goes in as 0, and an answer of 0 or less changes nothing.
        const int16_t chosen = midi_class_links.choose_gm_program(int16_t(record->program + 1), r->left, r->top);
        if (chosen <= 0)
            return;
        store_program(ref, int16_t(chosen - 1));
    }
}

void value_bank(TrackRef* ref, const ClassicRect* r)
{
    const int32_t bank = record_bank_number(ref->track);
    char text[16];
    if (bank == -1)
        std::snprintf(text, sizeof text, "%s", common_text(kOffText));
    else if (bank < -1)
        std::snprintf(text, sizeof text, "Stu");
    else
        std::snprintf(text, sizeof text, "%d", int(bank));
    boxed_value(r, text);
}

void click_bank(TrackRef* ref, const ClassicRect* r)
{
    TrackRecord* record = ref->track;
    // Holding Alt on a SoundFont port skips the chooser and allows a number to be typed instead.
    const bool sf = soundfont(record) && !alt_held();
    int32_t v = record_bank_number(record);
    if (sf) {
        if (midi_class_links.choose_soundfont_bank == nullptr)
            return;
        const int16_t chosen = midi_class_links.choose_soundfont_bank(record->port, int16_t(v), r->left, r->top);
        if (chosen < 0)
            return;
        v = chosen;
    } else {
        const ClassicRect box = value_box(r);
        // The record's number is brought into the entry's range first, so -5 would start as -1.
        // The top value 16383 is 127 * 128 + 127, the largest number two 7-bit halves can hold,
        // and it fits an int16_t.
        int16_t value = int16_t(std::clamp<int32_t>(v, -1, 16383));
        ValueEntry e = entry_over(&box, kBankValueKind, &value, -1, 16383);
        value_entry_framed = 1;
        if (edit_value(e) == 0)
            return;
        v = value;
    }
    // The port is asked again instead of passing sf, so a number typed with Alt held is still
    // split in the SoundFont way.
    apply_bank(ref, v, soundfont(record));
}

void value_program(TrackRef* ref, const ClassicRect* r)
{
    char text[16];
    if (ref->track->program < 0)
        std::snprintf(text, sizeof text, "%s", common_text(kOffText));
    else
        std::snprintf(text, sizeof text, "%d", ref->track->program + 1);
    boxed_value(r, text);
}

void click_program(TrackRef* ref, const ClassicRect* r)
{
    const ClassicRect box = value_box(r);
    // Works on a copy, so cancelling changes nothing. Stored programs run from 0 to 127, with -1
    // for off, and value_program shows them from 1 to 128.
    int8_t program = ref->track->program;
    ValueEntry e = entry_over(&box, kProgramValueKind, &program, -1, 127);
    value_entry_framed = 1;
    if (edit_value(e) == 0)
        return;
    store_program(ref, program);
}

void value_volume(TrackRef* ref, const ClassicRect* r)
{
    char text[16];
    if (ref->track->volume < 0)
        std::snprintf(text, sizeof text, "%s", common_text(kOffText));
    else
        std::snprintf(text, sizeof text, "%d", ref->track->volume);
    boxed_value(r, text);
}

void click_volume(TrackRef* ref, const ClassicRect* r)
{
    const ClassicRect box = value_box(r);
    int8_t volume = ref->track->volume;
    ValueEntry e = entry_over(&box, kVolumeValueKind, &volume, -1, 127);
    value_entry_framed = 1;
    if (edit_value(e) == 0)
        return;
    // The shown record takes the volume first, since it may be a part outside the selection and
    // send_track_volume reads the value from it. Unlike programs, volumes are shown as stored,
    // with no 1 added.
    set_record_volume(ref->track, volume);
    apply_row(ref, [](TrackRecord* t, int32_t v) { set_record_volume(t, v); }, volume, false);
    send_track_volume(ref->track);
}

void signed_value(const ClassicRect* r, int32_t value)
{
    char text[16];
    signed_text(value, text);
    boxed_value(r, text);
}

void value_transpose(TrackRef* ref, const ClassicRect* r) { signed_value(r, ref->track->transpose); }
void value_velocity(TrackRef* ref, const ClassicRect* r) { signed_value(r, ref->track->velocity_shift); }
void value_delay(TrackRef* ref, const ClassicRect* r) { signed_value(r, ref->track->delay); }

// A template because the edited fields may differ in type. The entry writes into the field itself,
// so after a true result the caller reads the new value from the record and passes it on.
template <typename T>
bool edit_signed(const ClassicRect* r, int16_t kind, T* field, int32_t minimum, int32_t maximum)
{
    const ClassicRect box = value_box(r);
    ValueEntry e = entry_over(&box, kind, field, minimum, maximum);
    e.format = signed_text;
    value_entry_framed = 1;
    return edit_value(e) != 0;
}

void click_transpose(TrackRef* ref, const ClassicRect* r)
{
    if (!edit_signed(r, kTransposeValueKind, &ref->track->transpose, -127, 127))
        return;
    // For a part, selected parts of classes other than MIDI and group are deselected before the
    // value is applied, so that apply_row does not transpose them. The mask has one bit per class
    // number.
    if (is_part(ref->track))
        deselect_other_classes(arrangement_of(ref), int16_t((1 << kTrackClassMidi) | (1 << kTrackClassGroup)));
    apply_row(ref, [](TrackRecord* t, int32_t v) { set_record_transpose(t, v); }, ref->track->transpose, false);
    update_midi_thru(1);
}

void click_velocity(TrackRef* ref, const ClassicRect* r)
{
    if (!edit_signed(r, kVelocityValueKind, &ref->track->velocity_shift, -127, 127))
        return;
    apply_row(ref, [](TrackRecord* t, int32_t v) { set_record_velocity(t, v); }, ref->track->velocity_shift, false);
    update_midi_thru(1);
}

void click_delay(TrackRef* ref, const ClassicRect* r)
{
    if (!edit_signed(r, kDelayValueKind, &ref->track->delay, -256, 256))
        return;
    apply_row(ref, [](TrackRecord* t, int32_t v) { set_record_delay(t, v); }, ref->track->delay, false);
    update_midi_thru(1);
}

// Choice 0 opens the key editor and 2 the list editor. Other choices mean the score editor, which
// opens only if its link is set.
void open_midi_editor()
{
    switch (window_choice) {
    case 0:
        open_part_editor(part_editor_proc, kKeyEditorWindow);
        break;
    case 2:
        open_part_editor(part_editor_proc, kListEditorWindow);
        break;
    default:
        if (midi_class_links.score_editor != nullptr)
            open_part_editor(midi_class_links.score_editor, kScoreEditorKind);
        break;
    }
}

// The default send link. Note the order: the port comes first here but last in midi_word.
void send_now(uint8_t port, uint8_t status, uint8_t data1, uint8_t data2)
{
    midi_out_now(midi_word(status, data1, data2, port));
}

}  // namespace

// The row with null functions ends the list and must stay last. The transpose and velocity rows
// take their top edges from named constants because the key commands below find their row by that
// same value.
InspectorRow midiInspectorRows[9] = {
    {{3, 89, 78, 107}, label_output, value_output, click_output},
    {{3, 109, 78, 127}, label_channel, value_channel, click_channel},
    {{3, 141, 78, 159}, label_program_name, value_program_name, click_program_name},
    {{3, 161, 78, 179}, label_bank, value_bank, click_bank},
    {{3, 181, 78, 199}, label_program, value_program, click_program},
    {{3, 221, 78, 239}, label_volume, value_volume, click_volume},
    {{3, kTransposeRowTop, 78, 259}, label_transpose, value_transpose, click_transpose},
    {{3, kVelocityRowTop, 78, 279}, label_velocity, value_velocity, click_velocity},
    {{0, 0, 0, 0}, nullptr, nullptr, nullptr},
};

// The mixer class has just the delay row, followed by the same kind of end row.
InspectorRow mixerInspectorRows[2] = {
    {{3, 281, 78, 299}, label_delay, value_delay, click_delay},
    {{0, 0, 0, 0}, nullptr, nullptr, nullptr},
};

// The shown record gets the port directly, as a shown part need not be among the selected ones.
// Ctrl alone spreads it to the records of the arrangement; with other modifier states, including
// Ctrl plus Shift, it follows the usual reach of an inspector row.
void apply_output_row(TrackRef* ref, uint8_t port, int16_t modifiers)
{
    ref->track->port = port;
    const auto set = [](TrackRecord* t, int32_t v) { set_record_output(t, v); };
    if (modifiers == kModCtrl) {
        if (TrackRecord* head = head_of_arrangement(arrangement_of(ref)))
            apply_to_all_records(head, set, port);
        arrangementRedrawFlags |= kArrangeRedrawTrackList;
    } else {
        apply_row(ref, set, port, true);
    }
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    update_midi_thru(1);
}

// Clears the whole table, so links set earlier by others are lost and must be set again after this
// call. Just sending and waiting get defaults.
void reset_midi_class_links()
{
    midi_class_links = MidiClassLinks{};
    midi_class_links.send_message = send_now;
    midi_class_links.wait_ticks = delay_ticks;
}

namespace {
// Runs the reset during static initialisation. It follows the table's definition in this file, so
// the table is constructed by then; the variable itself is not read.
[[maybe_unused]] const bool midi_links_ready = (reset_midi_class_links(), true);
}

// Returns the first slot holding the track's number, or -1. The test for 0 or above keeps an empty
// slot from matching a track whose number is negative. The arrangement plays no part in the
// comparison.
int16_t record_slot_of_track(const TrackRecord* track)
{
    for (int16_t n = 0; n < kRecordSlots; ++n)
        if (slot_record_state.record_tracks[n] >= 0 && slot_record_state.record_tracks[n] == track->track_number)
            return n;
    return -1;
}

// Returns -1 when the slots are full; record_click then falls back to slot 3.
int16_t first_free_record_slot()
{
    for (int16_t n = 0; n < kRecordSlots; ++n)
        if (slot_record_state.record_tracks[n] < 0)
            return n;
    return -1;
}

// Returns 0 when there is nothing to step through: no multi record or no view. Otherwise it
// silences the slot being left, moves on with a wrap from the last slot to 0, and selects the
// track found there. An empty slot still becomes current, and no track is selected for it.
int16_t next_record_slot(ArrangementView* view)
{
    if (!multi_record() || view == nullptr)
        return 0;
    silence_slot(current_slot(), view->slot);
    current_slot() = int16_t((current_slot() + 1) % kRecordSlots);
    // Dropping the selection does not empty the slots, because kClassDeselected releases a slot
    // only outside multi record.
    for_each_track(view, deselect_track);
    if (TrackRecord* track = track_in_slot(current_slot(), view->slot)) {
        TrackRef ref{view, track};
        select_track(&ref);
    }
    return 1;
}

void edit_transpose_by_key(ArrangementView* view) { open_inspector_row_by_key(view, midiInspectorRows, kTransposeRowTop); }
void edit_velocity_by_key(ArrangementView* view) { open_inspector_row_by_key(view, midiInspectorRows, kVelocityRowTop); }

// Returns 1 without sending when Alt is held, otherwise 0, even if the program is off and nothing
// goes out. Program 5 on stored channel 2 is sent as 0xC2, 5. A program change has one data byte,
// so the last argument is filler.
int16_t send_program_change(const TrackRecord* track)
{
    if (alt_held())
        return 1;
    if (track->program != -1)
        send(port_of(track), uint8_t(0xC0 | (track->channel & 15)), uint8_t(track->program & 127), 0xFF);
    return 0;
}

// Sends controller 7, channel volume. A volume that is off, -1, is sent as the full 127. Holding
// Alt suppresses the message and returns 1.
int16_t send_track_volume(const TrackRecord* track)
{
    if (alt_held())
        return 1;
    const uint8_t volume = track->volume == -1 ? 127 : uint8_t(track->volume & 127);
    send(port_of(track), uint8_t(0xB0 | (track->channel & 15)), 7, volume);
    return 0;
}

// Joins the two stored halves: lsb 2 and msb 1 give 2 + 128 = 130. The off state is judged by
// bank_lsb alone and reported as -1.
int32_t record_bank_number(const TrackRecord* record)
{
    if (uint8_t(record->bank_lsb) == 0xFF)
        return -1;
    return int32_t(record->bank_lsb) + 128 * int32_t(record->bank_msb);
}

// Sends the bank to the device, then stores it in the shown record and those its row reaches. A v
// of -1 stores 0xFF in both halves but sends 0 for both controllers, as 0xFF is not a valid data
// byte.
void apply_bank(TrackRef* ref, int32_t v, bool sf)
{
    TrackRecord* record = ref->track;
    uint8_t lsb = 0xFF, msb = 0xFF;
    uint8_t controller0 = 0, controller32 = 0;
    if (v != -1) {
        // A SoundFont bank has its low seven bits in msb, the other way round from a plain bank
        // number. For v = 130, the plain split gives lsb 2 and msb 1, the SoundFont split lsb 1
        // and msb 2.
        if (sf) {
            lsb = uint8_t((v >> 7) & 127);
            msb = uint8_t(v & 127);
        } else {
            lsb = uint8_t(v & 127);
            msb = uint8_t((v >> 7) & 127);
        }
        controller0 = msb;
        controller32 = lsb;
    }
    const uint8_t status = uint8_t(0xB0 | (record->channel & 15));
    // Bank select goes out as controller 0, then controller 32, with a pause after each if the
    // wait link is set. The order matters: a MIDI device applies the new bank with the next
    // program change, which is why the program is sent again last.
    send(record->port, status, 0, controller0);
    if (midi_class_links.wait_ticks != nullptr)
        midi_class_links.wait_ticks(4);
    send(record->port, status, 32, controller32);
    if (midi_class_links.wait_ticks != nullptr)
        midi_class_links.wait_ticks(8);
    if (record->program != -1)
        send(record->port, uint8_t(0xC0 | (record->channel & 15)), uint8_t(record->program & 127), 0xFF);
    // The low byte is lsb and the high byte msb, so lsb 2 and msb 1 pack to 258, and off packs to
    // 0xFFFF. This is not the bank number itself, which uses a factor of 128.
    const int32_t packed = lsb | (msb << 8);
    set_record_bank(record, packed);
    apply_row(ref, [](TrackRecord* t, int32_t p) { set_record_bank(t, p); }, packed, false);
    arrangementRedrawFlags |= kArrangeRedrawInspector;
}

// Answers the class codes for MIDI tracks. A null ref is accepted: codes that need a track check
// for it and otherwise do nothing. Pointers and bitmap handles are returned as integers, which the
// caller turns back according to the code it sent.
intptr_t midi_track_class(TrackRef* ref, int16_t code, void* args)
{
    // The cast is made whatever the code is, but cell is used just for the click and draw codes,
    // where args must point to the cell's rectangle.
    auto* cell = static_cast<ClassicRect*>(args);
    TrackRecord* track = ref != nullptr ? ref->track : nullptr;
    switch (code) {
    case kClassId:
        return kTrackClassMidi;
    case kClassAttach:
        if (track != nullptr) {
            // The class number sits in the low four bits; the high four are kept as they were. A
            // record arriving from another class gets pan switched off, its channel forced into -1
            // to 15, and a set of values from the track template.
            track->track_class = uint8_t((track->track_class & 0xF0) | kTrackClassMidi);
            track->pan = int8_t(kTemplateOff);
            track->channel = clamp8(track->channel, -1, 15);
            track->setting_48 = track_template.setting_48;
            track->setting_76 = track_template.setting_76;
            track->setting_77 = track_template.setting_77;
            track->setting_47 = track_template.setting_47;
            track->setting_46 = track_template.setting_46;
            track->velocity_shift = track_template.velocity_shift;
            track->velocity_comp = track_template.velocity_comp;
        }
        return 1;
    case kClassDetach:
        return 1;
    case kClassName:
        return reinterpret_cast<intptr_t>(get_track_text(kMidiClassText));
    case kClassIcon:
        return intptr_t(class_icon.v);
    case kClassLoad:
        class_icon = load_bitmap_by_name("BM5101");
        record_mark = load_bitmap_by_name("BM5109");
        mute_mark = load_bitmap_by_name("MUTEMARK");
        return 1;
    case kClassFree:
        // Clearing a handle after deleting it makes a second kClassFree harmless and lets
        // draw_mark fall back to text.
        for (pg::GdiId* b : {&class_icon, &record_mark, &mute_mark}) {
            if (*b)
                delete_gdi_object(*b);
            *b = {};
        }
        return 0;
    case kClassOpenEditor:
        open_midi_editor();
        return 0;
    case kClassInspectorRows:
        return reinterpret_cast<intptr_t>(midiInspectorRows);
    case kClassTaken:
    case kClassSelected:
        if (ref != nullptr && track != nullptr)
            track_selected(ref);
        return 0;
    // Leaving the class gives up the slot even in multi record, unlike mere deselection below.
    case kClassLeaving:
        if (ref != nullptr && track != nullptr)
            release_track_slot(ref);
        return 0;
    // In multi record a track keeps its slot when deselected, so several tracks can stay armed
    // while the selection moves.
    case kClassDeselected:
        if (ref != nullptr && track != nullptr && !multi_record())
            release_track_slot(ref);
        return 0;
    case kClassMuteClick:
        if (ref != nullptr && track != nullptr && cell != nullptr)
            mute_click(ref, cell);
        return 0;
    case kClassMuteDraw:
        if (ref != nullptr && track != nullptr && cell != nullptr)
            mute_draw(ref, cell);
        return 0;
    case kClassRecordClick:
        if (ref != nullptr && track != nullptr && cell != nullptr)
            record_click(ref, cell);
        return 0;
    case kClassRecordDraw:
        if (ref != nullptr && track != nullptr && cell != nullptr)
            record_draw(ref, cell);
        return 0;
    case kClassOutputClick:
        if (ref != nullptr && track != nullptr && cell != nullptr)
            output_click(ref, cell);
        return 0;
    case kClassOutputDraw:
        if (ref != nullptr && track != nullptr && cell != nullptr)
            output_draw(ref, cell);
        return 0;
    case kClassChannelClick:
        if (ref != nullptr && track != nullptr && cell != nullptr)
            channel_click(ref, cell);
        return 0;
    case kClassChannelDraw:
        if (ref != nullptr && track != nullptr && cell != nullptr)
            channel_draw(ref, cell);
        return 0;
    default:
        return 0;
    }
}

intptr_t mixer_track_class(TrackRef* ref, int16_t code, void* args)
{
    TrackRecord* track = ref != nullptr ? ref->track : nullptr;
    switch (code) {
    case kClassId:
        return kTrackClassDeviceMixer;
    case kClassAttach:
        if (track != nullptr) {
            // For this class pan holds a device number, which kClassOpenEditor compares with
            // kAudioMixerDevice. It starts at 0 here and is set back to off on detach, so that the
            // number is not left behind as a pan value.
            track->pan = 0;
            track->track_class = uint8_t((track->track_class & 0xF0) | kTrackClassDeviceMixer);
        }
        return 1;
    case kClassDetach:
        if (track != nullptr)
            track->pan = int8_t(kTemplateOff);
        return 1;
    case kClassName:
        return reinterpret_cast<intptr_t>(get_track_text(kMixerClassText));
    case kClassIcon:
        return intptr_t(mixer_icon.v);
    case kClassLoad:
        mixer_icon = load_bitmap_by_name("BM5102");
        return 0;
    case kClassFree:
        if (mixer_icon)
            delete_gdi_object(mixer_icon);
        mixer_icon = {};
        return 0;
    case kClassOpenEditor:
        // Just the audio mixer device has a window to open here; with another device number or no
        // link the request is ignored.
        if (track != nullptr && track->pan == kAudioMixerDevice && midi_class_links.open_audio_mixer_window != nullptr)
            midi_class_links.open_audio_mixer_window();
        return 0;
    case kClassInspectorRows:
        return reinterpret_cast<intptr_t>(mixerInspectorRows);
    // Muting works the same for both classes, so ref, code and cell go on unchanged to the MIDI
    // class, which also owns the mute bitmap.
    case kClassMuteClick:
    case kClassMuteDraw:
        return midi_track_class(ref, code, args);
    default:
        return 0;
    }
}
