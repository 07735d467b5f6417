// The arrangement window's command dispatcher and key handler, the Edit menu's state and the
// track, part and selection commands they run directly.

#include "editors/arrangement_commands.h"
#include "editors/midi_track_class.h"
#include "editors/parteditor/editor_geometry.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "editors/arrangement/arrangement_undo.h"
#include "editors/arrangement/repeat_dialog.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/functions/edit_functions.h"
#include "editors/functions/grooves.h"
#include "editors/part_drawing.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "framework/ui/windows/classic_window.h"
#include "realtime/keld32/time_record.h"
#include "editors/arrangement/shared_associations.h"
#include "sequencer/live_edits.h"
#include "sequencer/part_edits.h"
#include "sequencer/part_mixdown.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/start/application.h"
#include "shell/windows/child_windows.h"
#include "shell/commands/clipboards.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/keys.h"
#include "shell/commands/main_menu.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/start/texts.h"
#include "shell/dialogs/text_popup.h"
#include "shell/windows/window_geometry.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/parts.h"

// The table through which the commands reach undo, clipboard, audio and drawing work.
// link_defaults fills it during static initialisation, so it must stay defined above that object
// in this source.
ArrangementCommandLinks arrangement_command_links;

namespace {

// Texts of the track text block, and of the audio file block.
constexpr int32_t kTextGroupOrHiddenTrack = 1061;
constexpr int32_t kTextTooManyTracks = 1063;
constexpr int32_t kTextDeleteAudioTrackForGood = 1064;
constexpr int32_t kTextNoPartToRepeat = 1065;
constexpr int32_t kTextLocked = 1073;
constexpr int32_t kTextNoTrack = 1074;
constexpr int32_t kTextAnswerYes = 1089;
constexpr int32_t kTextAnswerNo = 1090;
constexpr int32_t kTextTrackName = 1105;
constexpr int32_t kTextDeleteParts = 1117;
constexpr int32_t kTextDeleteTrack = 1118;
constexpr int32_t kTextDeleteTrackWithParts = 1119;
constexpr int32_t kTextDeleteAudioForGood = 20509;

constexpr int16_t kUndoMenuUnavailable = 3;
// The signed byte fields that receive this value hold it as -1.
constexpr uint8_t kNoSetting = 0xFF;
constexpr int32_t kScrollLead = 1536;    // a part brought into view starts a bar from the edge

const char* text_of(int32_t number)
{
    // The first matching test decides which text table answers. The bounded block of 1024 numbers
    // is tested ahead of the two open-ended thresholds, so changing the order can send a number to
    // a different table. A number that passes no test is looked up among the track texts.
    if (number >= kSongMessageBlock && number < kSongMessageBlock + 1024)
        return get_message_text(number);
    if (number >= kAudioSystemTexts)
        return audio_system_text(number);
    if (number >= kAudioFileTexts)
        return audio_file_text(number);
    return get_track_text(number);
}

}  // namespace

void show_arrangement_warning(int32_t text) { show_warning(text_of(text)); }

namespace {

bool window_open(const ArrangementView* view) { return view != nullptr && view->window != nullptr; }

// Fills more than the table passed in: the undo, question and ownership hooks of mixdown_links and
// part_edit_links are set here too. Several defaults are empty or answer "no", so the commands can
// call them without testing for null.
void set_defaults(ArrangementCommandLinks& l)
{
    l.arrangement_undo = [](ArrangementView*) {};
    l.cut_parts = [](ArrangementView*) {};
    l.copy_parts = [](ArrangementView*) {};
    l.paste_parts = [](ArrangementView*, int32_t) {};
    l.selection_menu_command = [](int16_t) {};
    l.delete_question_off = [] { return false; };
    l.apply_midi_function_to_parts = apply_function_to_selection;
    // A negative slot means that no edit slot is chosen, which makes run_on_temporary_slot open
    // one of its own.
    l.midi_target_slot = []() -> int16_t { return -1; };
    // The reference list is built only after a slot was really opened. A negative result is passed
    // on unchanged, and run_on_temporary_slot takes it as the signal to stop.
    l.make_temporary_edit_slot = [](TrackRecord* part, int32_t) -> int16_t {
        const int16_t slot = open_reference_part(part);
        if (slot >= 0)
            make_reference_list(get_edit_list(slot));
        return slot;
    };
    l.release_temporary_edit_slot = [](int16_t slot) { release_reference_part(slot, nullptr); };
    l.midi_length_setting = []() -> uint8_t { return 0; };
    mixdown_links.begin_undo = [](const char* name) { begin_arrangement_undo(name); };
    // The redraw bits are raised only for a result of 1, so any other outcome leaves the pending
    // redraw state as it was.
    l.mixdown_to_part = [](TrackRecord* track) {
        if (::mixdown_to_part(track) == 1) arrangementRedrawFlags |= 0x23;
    };
    l.dissolve_part = [](TrackRecord*) {};
    part_edit_links.begin_undo = [](const char* name) { begin_arrangement_undo(name); };
    part_edit_links.decide = [](const char* text, const char* first, const char* second) {
        return ::decide_box(text, first, second);
    };
    part_edit_links.owns_track = [](const TrackRecord* track) { return is_track_owner(track); };
    l.new_part_between_locators = [](TrackRecord* track) {
        if (::new_part_between_locators(track) == 1) arrangementRedrawFlags |= 0x23;
    };
    l.run_repeat_dialog = [] { repeat_parts_dialog(current_arrangement_view()); };
    l.rebuild_players = ::rebuild_players;
    l.solo_mode = [] { return transport_state.soloMode != 0; };
    l.tempo_track_on = [] { return transport_state.tempoTrack != 0; };
    l.edit_transpose_by_key = ::edit_transpose_by_key;
    l.edit_velocity_by_key = ::edit_velocity_by_key;
    l.flush_audio_song_changes = [] {};
    l.split_audio_events = [](TrackRecord*, int32_t) {};
    l.resize_audio_events = [](TrackRecord*, int32_t, int32_t) {};
    l.scrub_audio_part = [](TrackRecord*, int32_t) {};
    l.any_audio_channel_busy = [] { return false; };
    l.audio_undo_pending = [] { return false; };
    l.count_selected_audio_references = [](ArrangementView*) -> int16_t { return 0; };
    l.delete_selected_audio_parts_for_good = [](ArrangementView*) {};
    l.delete_audio_track_parts_for_good = [](TrackRecord*, int16_t) {};
    l.bake_play_parameters = [] {};
    // The byte order is part of the contract: settings 76, 77, 47, 48. add_arrangement_track reads
    // them back by index in the same order, so a replacement link has to keep it.
    l.track_defaults = [](uint8_t bytes[4]) {
        bytes[0] = track_template.setting_76;
        bytes[1] = track_template.setting_77;
        bytes[2] = track_template.setting_47;
        bytes[3] = track_template.setting_48;
    };
    // Reduces the box's answer to 0 or 1. Callers take 0 as consent to the Yes text, which is
    // passed first; every other result becomes 1 and counts as a refusal.
    l.ask = [](int32_t text) -> int16_t {
        return decide_box(text_of(text), get_track_text(kTextAnswerYes), get_track_text(kTextAnswerNo)) == 0 ? 0 : 1;
    };
    l.edit_text = [](char* buffer, const ClassicRect* rect, int16_t max_length) {
        const int16_t r[4] = {rect->left, rect->top, rect->right, rect->bottom};
        edit_text_popup(buffer, r, max_length);
    };
    l.beep = ::beep;
    l.modifiers = ::poll_modifier_keys;
    l.wait_cursor = [](bool on) { on ? set_wait_cursor() : set_arrow_cursor(); };
    // A null rectangle removes the clip instead of setting one, which is how commands lift the
    // limit before drawing elsewhere in the window. Without an open window nothing is touched.
    l.clip = [](ArrangementView* view, const ClassicRect* rect) {
        if (!window_open(view))
            return;
        rect != nullptr ? set_clip_rect(*rect) : clear_clip();
    };
    l.draw_single_part = [](ArrangementView* view, TrackRecord* part) {
        if (!window_open(view))
            return;
        // The flag is up only while this one box is drawn. It is cleared afterwards without
        // restoring an earlier value, so code that needs it set for longer cannot call this link
        // in between.
        view->flags |= kViewSinglePart;
        draw_part_box(view, part, 1);
        view->flags &= uint16_t(~kViewSinglePart);
    };
    l.redraw_track_row = [](TrackRef* ref) {
        if (window_open(ref->view))
            draw_track_row(ref);
    };
    l.redraw_mute_cell = [](TrackRef* ref) {
        if (!window_open(ref->view))
            return;
        // The clip is narrowed to the track list for the cell alone. Push and pop must stay
        // paired, otherwise the caller's clip would be lost or the list's clip would remain in
        // force for later drawing.
        push_clip();
        set_clip_rect(ref->view->listRect);
        redraw_mute_cell(ref);
        pop_clip();
    };
    l.run_redraw = [](ArrangementView* view) {
        if (window_open(view))
            run_arrangement_redraw(view);
    };
}

// Its constructor runs the defaults at program start. The table is defined earlier in the same
// source, and objects of one source are initialised in order of definition, so the table already
// exists when it is filled.
struct LinkDefaults {
    LinkDefaults() { set_defaults(arrangement_command_links); }
} link_defaults;

ArrangementCommandLinks& links() { return arrangement_command_links; }


// Returns p itself when it is not hidden, and null when the chain is empty or holds only hidden
// records. Loops therefore start with a track's part_next and go on with the found part's
// part_next.
TrackRecord* first_shown_part(TrackRecord* p)
{
    while (p != nullptr && is_hidden_record(p))
        p = p->part_next;
    return p;
}

// A track whose parts are all hidden counts as empty, so delete_selected_track removes it without
// asking about parts.
bool has_parts(const TrackRecord* track) { return first_shown_part(track->part_next) != nullptr; }


// The client area of the track list, one pixel in from its edges.
ClassicRect list_less_one_pixel(const ArrangementView* view)
{
    const ClassicRect& r = view->listRect;
    return {int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 1), int16_t(r.bottom - 1)};
}

// Brings a part's row into view when it lies outside the visible rows.
void show_row_of(ArrangementView* view, const TrackRecord* part)
{
    if (part->track_number < view->firstRow || part->track_number > view->lastRow)
        set_first_row(view, part->track_number);
}

int16_t quantise_value(const ArrangementView* view) { return get_snap_ticks(view->quantiseIndex); }

// The field must belong to default_function_params, since that is the block
// run_arrangement_midi_function hands to the function. The value is not put back afterwards: a
// later run that does not set the same field still finds it there.
int16_t midi_function_with(int16_t function, int16_t* field, int16_t value)
{
    *field = value;
    return run_arrangement_midi_function(function);
}

// A click of a track list column on the selected track, with the column's cell.
void click_selected_track_column(ArrangementView* view, int16_t key, int16_t code, bool as_double)
{
    TrackRecord* track = first_selected_track(view->slot);
    if (track == nullptr)
        return;
    TrackRef ref{view, track};
    ClassicRect cell{};
    column_rect(&ref, key, &cell);
    // The click state has to be set before the class call or rename below, because neither
    // receives a double-click argument.
    if (as_double)
        set_click_state(ClickState::Double);
    // The name column does not go through the track class. It is renamed directly and its cell
    // redrawn, so the code argument is unused here and command 53 passes 0.
    if (key == kColumnName) {
        editor_links.rename_record(&ref, &cell);
        redraw_name_cell(&ref);
        arrangementRedrawFlags |= kArrangeRedrawInspector;
        return;
    }
    track_class_call(&ref, code, &cell);
}


bool has_audio_track(int16_t slot)
{
    // Rows are probed from 0 upwards until a lookup returns null, so the search relies on visible
    // rows being numbered without gaps.
    for (int16_t row = 0;; ++row) {
        const TrackRecord* t = get_visible_track(row, slot);
        if (t == nullptr)
            return false;
        if (record_class(t) == kTrackClassAudio)
            return true;
    }
}

void type_track_number(ArrangementView* view)
{
    char text[6] = {};
    links().edit_text(text, &view->listRect, 5);
    if (text[0] == 0)
        return;
    const int16_t count = count_visible_tracks(view->slot);
    if (count <= 0)
        return;
    // Typed numbers count from 1 and rows from 0. With 12 tracks, "99" is clamped to 12 and
    // selects row 11; text without a leading number parses as 0, is raised to 1 and selects row 0.
    // The count test above keeps the clamp's upper bound from falling below its lower one.
    const int16_t n = int16_t(std::clamp<long>(std::strtol(text, nullptr, 10), 1, count));
    deselect_all_parts(view);
    deselect_all_tracks(view);
    select_track_row(view, int16_t(n - 1));
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    scroll_to_row(view, int16_t(n - 1));
}

void type_track_class(ArrangementView* view)
{
    char text[2] = {};
    links().edit_text(text, &view->listRect, 1);
    TrackRecord* track = first_selected_track(view->slot);
    if (text[0] == 0 || track == nullptr)
        return;
    const char* names[kTrackClassSlots] = {};
    int16_t ids[kTrackClassSlots] = {};
    const int16_t count = list_track_classes(names, ids);
    int16_t pick = -1;
    const char typed = char(std::toupper(static_cast<unsigned char>(text[0])));
    // A digit is a place in the class list counted from 1, so '3' picks index 2 if at least three
    // classes exist. A digit beyond the list is not rejected here but goes on to the comparison of
    // first letters, as '0' does.
    if (typed >= '1' && typed <= '9' && typed - '0' <= count) {
        pick = int16_t(typed - '1');
    } else if (typed == 'X') {
        // 'X' is a fixed shortcut to the third entry, whatever its name. With fewer than three
        // classes pick stays -1 and the track is left unchanged.
        if (count >= 3)
            pick = 2;
    } else {
        // The condition on pick ends the search at the first match, so of two classes with the
        // same initial the earlier one in the list wins.
        for (int16_t i = 0; i < count && pick < 0; ++i)
            if (names[i] != nullptr && std::toupper(static_cast<unsigned char>(names[i][0])) == typed)
                pick = i;
    }
    if (pick < 0)
        return;
    TrackRef ref{view, track};
    change_track_class(&ref, ids[pick]);
    arrangementRedrawFlags |= kArrangeRedrawInspector | kArrangeRedrawTrackList;
}

void repeat_selected_parts(ArrangementView* view)
{
    if (first_selected_part(view->slot) == nullptr) {
        editor_links.show_warning(kTextNoPartToRepeat);
        return;
    }
    // One locked part among the shown selected ones cancels the whole repeat before the dialog
    // opens, without a message. The walk ends at the record that has no successor and does not
    // test that record.
    for (TrackRecord* r = first_selected_part(view->slot); r != nullptr && r->next != nullptr; r = r->next)
        if (is_part_record(r) && (r->flags & kRecordSelected) != 0 && !is_hidden_record(r) && track_is_locked(r))
            return;
    links().run_repeat_dialog();
    // The dialog link returns nothing, so the players are rebuilt and the parts redrawn whatever
    // happened in it.
    links().rebuild_players();
    arrangementRedrawFlags |= kArrangeRedrawParts;
}

void mixdown_selected_track(ArrangementView* view)
{
    TrackRecord* track = first_selected_track(view->slot);
    if (track == nullptr) {
        editor_links.show_warning(kTextNoTrack);
        return;
    }
    if (is_group_or_hidden(track)) {
        editor_links.show_warning(kTextGroupOrHiddenTrack);
        return;
    }
    links().wait_cursor(true);
    links().mixdown_to_part(track);
    links().wait_cursor(false);
}

// Function 11 takes its slot number through the delta field. A slot supplied by midi_target_slot
// belongs to someone else and stays open, while one made here is released after the run. If none
// can be opened, the function returns before delta is touched.
void run_on_temporary_slot(ArrangementView* view)
{
    int16_t slot = links().midi_target_slot();
    const bool temporary = slot < 0;
    if (temporary) {
        slot = links().make_temporary_edit_slot(first_selected_part(view->slot), 0);
        if (slot < 0)
            return;
    }
    default_function_params.delta = slot;
    midi_function_with(11, &default_function_params.grid, quantise_value(view));
    if (temporary)
        links().release_temporary_edit_slot(slot);
}

void set_quantise_index(ArrangementView* view, int16_t p)
{
    // currentQuantiseTicks mirrors the view's index as ticks, so both have to change together. The
    // clip is lifted before the redraw so that a rectangle left by earlier drawing cannot cut off
    // the field.
    view->quantiseIndex = uint8_t(snap_variant(view->quantiseIndex, p));
    currentQuantiseTicks = get_snap_ticks(view->quantiseIndex);
    links().clip(view, nullptr);
    redraw_quantise_field(view);
}

// Runs one code; answers whether the audio side must hear of the change.
bool run_command(ArrangementView* view, int16_t code, int16_t parameter)
{
    EditFunctionParams& m = default_function_params;
    // Read once before the switch, so a case that changes the quantise index does not affect the
    // value already taken.
    const int16_t q = quantise_value(view);
    switch (code) {
    case 1:
        links().arrangement_undo(view);
        arrangementRedrawFlags |= kArrangeRedrawInspector | kArrangeRedrawTrackList;
        return true;
    case 2: links().cut_parts(view); return true;
    case 3: links().copy_parts(view); return true;
    // The paste position is the song position at the moment the command runs, not the left edge of
    // the window.
    case 4: links().paste_parts(view, time_record_now().position); return true;
    case 5: delete_arrangement_selection(view); break;
    case 6: midi_function_with(1, &m.grid, q); break;
    case 7: run_arrangement_midi_function(10); break;
    case 14: midi_function_with(6, &m.length, q); break;
    case 15: midi_function_with(3, &m.length, q); break;
    case 17: mixdown_selected_track(view); break;
    case 18:
        if (TrackRecord* track = first_selected_track(view->slot)) {
            links().wait_cursor(true);
            links().dissolve_part(track);
            links().wait_cursor(false);
            arrangementRedrawFlags |= kArrangeRedrawParts;
        }
        break;
    case 19: new_part_on_selected_track(view); break;
    case 20: midi_function_with(2, &m.grid, q); break;
    case 21: run_on_temporary_slot(view); break;
    case 22: midi_function_with(12, &m.grid, q); break;
    case 23: run_arrangement_midi_function(33); break;
    case 24: run_arrangement_midi_function(51); break;
    case 25: midi_function_with(17, &m.grid, q); break;
    case 26: run_arrangement_midi_function(32); break;
    case 27: run_arrangement_midi_function(36); break;
    case 28: run_arrangement_midi_function(34); break;
    case 29: midi_function_with(18, &m.grid, q); break;
    case 31:
        // update_arrangement_edit_menu offers undo while clipboard 0 is of kind 2. Emptying it
        // before the track is added keeps an earlier undo from being offered across that change.
        clip_clear(0);
        set_undo_menu_text(nullptr, kUndoMenuUnavailable);
        add_arrangement_track(view);
        break;
    case 34:
        arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawRuler;
        // The tempo flag is copied to the current arrangement's view, which need not be the view
        // the command was sent to and may be null.
        if (ArrangementView* current = current_arrangement_view()) {
            current->flags = uint16_t(links().tempo_track_on() ? current->flags | kViewTempoTrack
                                                                      : current->flags & ~kViewTempoTrack);
        }
        break;
    case 38: {
        const ClassicRect& r = view->partRect;
        // Selecting parts draws them, so the clip is set first to the part area, less two pixels
        // at the bottom, to keep that drawing inside it.
        const ClassicRect area{r.left, r.top, r.right, int16_t(r.bottom - 2)};
        links().clip(view, &area);
        for_each_part(view, select_part);
        break;
    }
    case 39: set_quantise_index(view, parameter); break;
    case 40: set_quantise_index(view, -1); break;
    case 41: set_quantise_index(view, -2); break;
    case 42: run_arrangement_midi_function(13); break;
    case 43: run_arrangement_midi_function(19); return true;
    case 44: repeat_selected_parts(view); return true;
    case 46:
        if (view->window != nullptr) {
            set_arrangement_title(view->window, view->slot);
            apply_window_title(view->window);
        }
        break;
    case 49: toggle_inspector(view); break;
    case 50:
        // Unlike the channel and name columns, the output column is clicked only when this window
        // is in front.
        if (view->window != nullptr && view->window == front_window())
            click_selected_track_column(view, kColumnOutput, kClassOutputClick, false);
        break;
    case 51: click_selected_track_column(view, kColumnChannel, kClassChannelClick, true); break;
    case 53: click_selected_track_column(view, kColumnName, 0, true); break;
    case 54:
        arrangementRedrawFlags |= kArrangeRedrawParts;
        // Carries out the pending redraw at once, where the other cases leave their bits for a
        // later pass.
        links().run_redraw(view);
        break;
    case 55: zoom_rows(view, 1); break;
    case 56: zoom_rows(view, -1); break;
    case 57: zoom_time(view, 1); break;     // one zoom index down: fewer ticks per pixel
    case 58: zoom_time(view, -1); break;
    // Here the length comes from the MIDI length setting, not from the quantise grid as in codes
    // 14 and 15.
    case 65: midi_function_with(22, &m.length, links().midi_length_setting()); break;
    case 66: run_arrangement_midi_function(15); break;
    case 72: select_neighbour_track(view, -1); break;
    case 73: select_neighbour_track(view, 1); break;
    case 74: select_previous_part(view); break;
    case 75: select_next_part(view); break;
    case 77:
        if (TrackRecord* track = first_selected_track(view->slot)) {
            TrackRef ref{view, track};
            track_class_call(&ref, kClassMuteClick, nullptr);
        }
        break;
    case 80: arrangementRedrawFlags |= kArrangeRedrawRuler; break;
    case 84:
        // With the tempo track on, the view's stored tempo is left alone. With it off, the view
        // takes over the current tempo, and the parts are redrawn only if the arrangement has an
        // audio track.
        if (ArrangementView* current = current_arrangement_view(); current != nullptr && !links().tempo_track_on()) {
            current->tempo = time_record_now().tempo;
            if (has_audio_track(current->slot))
                arrangementRedrawFlags |= kArrangeRedrawParts;
        }
        break;
    case 94: type_track_number(view); break;
    case 106: clear_selected_track(view); break;
    case 107: go_to_track_end(view); break;
    case 108: merge_selected_track_parts(view); break;
    case 110:
        // The transpose entry opens in the inspector's row, so a hidden inspector is shown first.
        if (TrackRecord* t = first_selected_track(view->slot); t != nullptr && record_class(t) == kTrackClassMidi) {
            if ((view->flags & kViewInspector) == 0)
                toggle_inspector(view);
            links().edit_transpose_by_key(view);
        } else {
            editor_links.show_warning(kTextNoTrack);
        }
        break;
    case 111:
        if (TrackRecord* t = first_selected_track(view->slot);
            t != nullptr && (record_class(t) == kTrackClassMidi || record_class(t) == kTrackClassDrum))
            links().edit_velocity_by_key(view);
        break;
    case 112: deselect_all_parts(view); break;
    case 120: links().selection_menu_command(parameter); break;
    case 127:
        // The parameter names a slot, and a view showing another slot ignores the command. The
        // flag is flipped, not set, so sending the same command twice restores the first state.
        if (parameter == view->slot) {
            view->flags ^= kViewSolo;
            redraw_solo_button(view);
        }
        break;
    case 130:
        view->snapMode = uint8_t(parameter);
        redraw_snap_field(view);
        break;
    case 132: type_track_class(view); break;
    default: break;
    }
    return false;
}

}  // namespace

// Tests or other callers that replaced links get the defaults back, including the hooks in
// mixdown_links and part_edit_links that set_defaults also writes.
void reset_arrangement_command_links() { set_defaults(arrangement_command_links); }

// args must hold at least two values, because the parameter is read even for codes that ignore it.
// The clip is lifted before the command and the Edit menu is refreshed after it, since a command
// can change the selection and the clipboards. The result is 0 for every code.
int16_t arrangement_command(ArrangementView* view, const int16_t* args)
{
    reset_part_name_font();
    links().clip(view, nullptr);
    if (run_command(view, args[0], args[1]))
        links().flush_audio_song_changes();
    update_arrangement_edit_menu(view, 1);
    return 0;
}

int16_t arrangement_key(ArrangementView* view)
{
    auto command = [view](int16_t code) {
        // The remaining 15 elements are zero, so commands sent from the keyboard run with
        // parameter 0.
        const int16_t args[16] = {code};
        arrangement_command(view, args);
    };
    switch (shared_key_code) {
    case kKeyBackspace: delete_arrangement_selection(view); return 1;
    case kKeyDown: command(73); return 1;
    case kKeyLeft: command(74); return 1;
    case kKeyRight: command(75); return 1;
    case kKeyUp: command(72); return 1;
    case kKeyHome: {
        // The left edge of the view may lie before the song's start; the song position is then set
        // to 0.
        const int32_t position = std::max(0, view->leftTick);
        goto_position(&position);
        return 1;
    }
    case kKeyNextRecordSlot: editor_links.next_record_slot(view); return 1;
    default: return 0;
    }
}

// Without an active view the menu is left untouched. Any mode other than 1 passes flags 0 and no
// text, which also marks undo as unavailable.
void update_arrangement_edit_menu(ArrangementView* view, int16_t mode)
{
    if (view == nullptr || activeView == nullptr)
        return;
    int16_t flags = 0;
    const char* text = nullptr;
    if (mode == 1) {
        const bool part = first_selected_part(view->slot) != nullptr;
        // A selected part adds 0x06 to the base 0x10. With undo possible (0x01) and clipboard 1 of
        // kind 2 (0x08) as well, the flags come to 0x1F.
        flags = part ? 0x16 : 0x10;
        text = get_track_text(part ? kTextDeleteParts : kTextDeleteTrack);
        if (clip_kind(0) == 2 || links().audio_undo_pending())
            flags |= 0x01;
        if (clip_kind(1) == 2)
            flags |= 0x08;
    }
    set_edit_menu_state(flags, text);
    if ((flags & 0x01) == 0)
        set_undo_menu_text(nullptr, kUndoMenuUnavailable);
}

int16_t run_arrangement_midi_function(int16_t function)
{
    links().wait_cursor(true);
    // The parameter block is shared and lives on between runs, so conditions left by an earlier
    // use are cleared before each function.
    default_function_params.conditions = 0;
    links().apply_midi_function_to_parts(function, &default_function_params);
    links().wait_cursor(false);
    if (partDisplayWord == kPartDisplayContents)
        arrangementRedrawFlags |= kArrangeRedrawParts;
    // The return value is the part display setting, not a success code. The parts are redrawn only
    // when they show their contents, since just then a changed event is visible.
    return partDisplayWord;
}

int16_t add_arrangement_track(ArrangementView* view)
{
    const int16_t slot = view->slot;
    const int16_t count = count_visible_tracks(slot);
    if (count >= 64) {
        editor_links.show_warning(kTextTooManyTracks);
        return -1;
    }
    TrackRecord* selected = first_selected_track(slot);
    const int16_t row = count;
    // The selected track serves as the pattern for the new one, so whatever is not overwritten
    // below is inherited from it. Without a selection the general template is used, forced to the
    // MIDI class.
    TrackRecord record = selected != nullptr ? *selected : track_template;
    if (selected == nullptr)
        record.track_class = kTrackClassMidi;
    if (selected != nullptr) {
        const bool audio = record_class(selected) == kTrackClassAudio;
        int16_t channel = selected->channel;
        // The new track gets the next channel: 3 becomes 4, while a track that is not audio stays
        // at 15 once there. An audio track is not limited here, and a stereo one advances by two,
        // so 3 becomes 5.
        if (channel < 15 || audio)
            ++channel;
        if (audio && (selected->flags75 & kRecordStereo) != 0)
            ++channel;
        record.channel = int8_t(channel);
    }
    // A new row at or past the last visible one moves the list down five rows before the track is
    // made.
    if (row >= view->lastRow)
        set_first_row(view, int16_t(view->firstRow + 5));
    deselect_all_tracks(view);
    deselect_all_parts(view);
    record.group = -1;
    record.arrangement = uint8_t(slot);
    record.track_number = row;
    record.program = record.volume = record.pan = int8_t(kNoSetting);
    record.bank_lsb = record.bank_msb = int8_t(kNoSetting);
    record.length_comp = record.velocity_comp = 0;
    record.transpose = 0;
    record.delay = 0;
    uint8_t defaults[4];
    links().track_defaults(defaults);
    record.setting_76 = defaults[0];
    record.setting_77 = defaults[1];
    record.setting_47 = defaults[2];
    record.setting_48 = defaults[3];
    // Names count from 1, so row 4 gets the default name followed by 5. snprintf cuts a long text
    // to the size of the name field.
    std::snprintf(record.name, sizeof record.name, "%s%d", get_track_text(kTextTrackName), row + 1);
    new_track(&record, slot, row);
    // The local record ends with this function, so selection, class and mute are applied to the
    // record found by row in the arrangement. If the lookup fails, the result is the row before
    // the new one.
    TrackRecord* track = get_visible_track(row, slot);
    if (track == nullptr)
        return int16_t(row - 1);
    track->flags |= kRecordSelected;
    // A track patterned on a style player does not become a second one but is turned into a MIDI
    // track.
    if (track->track_class == kTrackClassStylePlayer)
        track->track_class = kTrackClassMidi;
    set_track_mute(false, slot, row);
    TrackRef ref{view, track};
    track_class_call(&ref, kClassSelected, nullptr);
    track_class_call(&ref, kClassAttach, nullptr);
    arrangementRedrawFlags |= kArrangeRedrawInspector | kArrangeRedrawTrackList;
    return row;
}

namespace {

// Each answers whether it changed the song.
bool delete_selected_parts(ArrangementView* view, TrackRecord* part)
{
    const int16_t slot = view->slot;
    std::vector<TrackRecord*> parts;
    // The walk starts at the first selected part, so no selected part before it is missed, and it
    // stops at the record without a successor.
    for (TrackRecord* r = part; r != nullptr && r->next != nullptr; r = r->next)
        if (is_part_record(r) && (r->flags & kRecordSelected) != 0 && !is_hidden_record(r))
            parts.push_back(r);
    // Locks are checked for the whole list before the first edit. One locked part therefore stops
    // the deletion with nothing removed, instead of leaving it half done.
    for (TrackRecord* p : parts)
        if (track_is_locked(p)) {
            editor_links.show_warning(kTextLocked);
            return false;
        }
    const bool ctrl = (links().modifiers() & kModCtrl) != 0;
    // The order of the tests matters: the question appears only for an audio part with Ctrl held
    // and at least one reference counted. A refusal does not cancel the command but falls through
    // to the ordinary deletion.
    if (record_class(part) == kTrackClassAudio && ctrl && links().count_selected_audio_references(view) > 0 &&
        links().ask(kTextDeleteAudioForGood) == 0) {
        links().delete_selected_audio_parts_for_good(view);
    } else {
        // Collected first: each edit takes its part out of the chain.
        bool first = true;
        for (TrackRecord* p : parts) {
            ArrangementEditRequest request{};
            request.part = p;
            request.slot = slot;
            // Only the first request opens an undo step. Three parts are sent with 1, 0, 0 and so
            // come back with a single undo.
            request.newUndo = first ? 1 : 0;
            first = false;
            editor_links.arrangement_edit(kEditDeletePart, &request);
        }
    }
    arrangementRedrawFlags |= kArrangeRedrawInspector | kArrangeRedrawParts;
    return true;
}

bool delete_selected_track(ArrangementView* view, TrackRecord* track)
{
    const int16_t slot = view->slot;
    if (track_is_locked(track)) {
        editor_links.show_warning(kTextLocked);
        return false;
    }
    // A refusal here leaves everything as it was, because the deselection and the release of the
    // record slot come later.
    if (!links().delete_question_off() && has_parts(track)) {
        links().beep();
        if (links().ask(kTextDeleteTrackWithParts) == 1)
            return false;
    }
    // The row is kept in a local because the track record must not be read after the deletion,
    // while the redraw, the new selection and the undo request still need the number.
    const int16_t row = track->track_number;
    TrackRef ref{view, track};
    deselect_track(&ref);
    if (editor_links.multi_record_mode())
        editor_links.release_record_slot(row);
    const bool ctrl = (links().modifiers() & kModCtrl) != 0;
    // This second question concerns only the audio behind the parts. Declining it still deletes
    // the track through the normal, undoable edit.
    if (record_class(track) == kTrackClassAudio && has_parts(track) && ctrl &&
        links().ask(kTextDeleteAudioTrackForGood) == 0) {
        links().delete_audio_track_parts_for_good(track, 1);
    } else {
        ArrangementEditRequest request{};
        request.track = track;
        request.row = row;
        request.slot = slot;
        request.newUndo = 1;
        editor_links.arrangement_edit(kEditDeleteTrack, &request);
    }
    if (row >= view->firstRow)
        arrangementRedrawFlags |= kArrangeRedrawInspector | kArrangeRedrawTrackList | kArrangeRedrawParts;
    const int16_t count = count_visible_tracks(slot);
    // The selection moves to the row above: after deleting row 3, row 2 is selected, and after row
    // 0 the new row 0.
    if (count > 0)
        select_track_row(view, std::max<int16_t>(0, int16_t(row - 1)));
    // Scrolls back when the list has become too short for the view. With rows 10 to 30 visible and
    // 20 tracks left, 20 is below 26 and the new first row is 20 + 10 - 30 + 2 = 2; a negative
    // result is raised to 0.
    if (count < view->lastRow - 4)
        set_first_row(view, std::max<int16_t>(0, int16_t(count + view->firstRow - view->lastRow + 2)));
    update_row_range(view);
    return true;
}

}  // namespace

// Selected parts take precedence, and the track is considered only when no part is selected.
// Devices are told only of a real change, so a locked or refused deletion stays silent towards
// them.
void delete_arrangement_selection(ArrangementView* view)
{
    bool changed = false;
    if (TrackRecord* part = first_selected_part(view->slot))
        changed = delete_selected_parts(view, part);
    else if (TrackRecord* track = first_selected_track(view->slot))
        changed = delete_selected_track(view, track);
    if (changed)
        editor_links.notify_devices_song_changed();
}

void new_part_on_selected_track(ArrangementView* view)
{
    links().clip(view, nullptr);
    deselect_all_parts(view);
    TrackRecord* track = first_selected_track(view->slot);
    if (track == nullptr) {
        // With no track selected, the first row is taken, or a track is created if there is none.
        // The selection is then looked up again, as adding a track can fail.
        if (count_visible_tracks(view->slot) > 0)
            select_track_row(view, 0);
        else
            add_arrangement_track(view);
        track = first_selected_track(view->slot);
    }
    if (track == nullptr || is_group_or_hidden(track))
        return;
    links().new_part_between_locators(track);
    arrangementRedrawFlags |= kArrangeRedrawInspector | kArrangeRedrawParts;
}

// Returns 1 only when an existing track selection was moved. At either end of the list the clamped
// target equals the current row and nothing changes.
int16_t select_neighbour_track(ArrangementView* view, int16_t direction)
{
    const int16_t slot = view->slot;
    const int16_t count = count_visible_tracks(slot);
    if (count <= 0)
        return 0;
    TrackRecord* track = first_selected_track(slot);
    const int16_t last = int16_t(count - 1);
    int16_t target = 0;
    if (track != nullptr) {
        target = std::clamp<int16_t>(int16_t(track->track_number + direction), 0, last);
        if (target == track->track_number)
            return 0;
    }
    // The refusal is checked before the part and track selections are altered, so a refused switch
    // leaves both as they were.
    if (audio_track_switch_refused(get_visible_track(target, slot)))
        return 0;
    if (TrackRecord* part = first_selected_part(slot)) {
        const int32_t start = part->start;
        const int16_t row = std::clamp<int16_t>(int16_t(part->track_number + direction), 0, last);
        deselect_all_parts(view);
        // The part selection moves to a part found at the same start one row on, and the track
        // follows that part. With track row 2 and a part on row 5 selected, moving down tries row
        // 6 and selects track 6 if a part is found; otherwise track 3 is selected and no part.
        if (TrackRecord* neighbour = find_part_at(start, row, slot)) {
            TrackRef ref{view, neighbour};
            select_part(&ref);
            target = neighbour->track_number;
        }
    }
    if (track == nullptr) {
        select_track_row(view, 0);
        return 0;
    }
    const ClassicRect clip = list_less_one_pixel(view);
    links().clip(view, &clip);
    deselect_all_tracks(view);
    select_track_row(view, target);
    scroll_to_row(view, target);
    return 1;
}

void select_previous_part(ArrangementView* view)
{
    TrackRecord* part = first_selected_part(view->slot);
    if (part == nullptr)
        return;
    if ((links().modifiers() & kModShift) == 0) {
        deselect_all_parts(view);
    } else {
        // With Shift the selection grows, so the search goes back to the front of the run of
        // adjacent selected parts and continues from there. The walk ends at the first record that
        // is not a part.
        while (is_part_record(part->part_back) && (part->part_back->flags & kRecordSelected) != 0 &&
               !is_hidden_record(part->part_back))
            part = part->part_back;
    }
    TrackRecord* previous = part->part_back;
    while (previous != nullptr && is_part_record(previous) && is_hidden_record(previous))
        previous = previous->part_back;
    if (previous == nullptr)
        return;
    // Going back past the first part arrives at the track's own record. The track row is then
    // selected in place of a part.
    if (!is_part_record(previous)) {
        if (count_visible_tracks(view->slot) > 0) {
            deselect_all_tracks(view);
            select_track_row(view, previous->track_number);
        }
        return;
    }
    // The lead is limited at the song's start: a part at tick 1000 would give -536 and scrolls to
    // 0.
    if (!part_visible(view, previous) || previous->start < view->leftTick)
        scroll_to_tick(view, std::max(0, previous->start - kScrollLead));
    TrackRef ref{view, previous};
    select_part(&ref);
    show_row_of(view, previous);
}

void select_next_part(ArrangementView* view)
{
    TrackRecord* part = first_selected_part(view->slot);
    if (part == nullptr) {
        // With no part selected, the first shown part of the selected track starts the sequence.
        // It is only selected, without scrolling.
        if (TrackRecord* track = first_selected_track(view->slot))
            if (TrackRecord* first = first_shown_part(track->part_next)) {
                TrackRef ref{view, first};
                select_part(&ref);
            }
        return;
    }
    if ((links().modifiers() & kModShift) != 0) {
        // Shift extends from the end of the adjacent selected run. Without Shift the old selection
        // is dropped first, and it stays dropped if no shown part follows.
        while (part->part_next != nullptr && (part->part_next->flags & kRecordSelected) != 0 &&
               !is_hidden_record(part->part_next))
            part = part->part_next;
    } else {
        deselect_all_parts(view);
    }
    TrackRecord* next = first_shown_part(part->part_next);
    if (next == nullptr)
        return;
    if (!part_visible(view, next))
        scroll_to_tick(view, next->start - kScrollLead);
    TrackRef ref{view, next};
    select_part(&ref);
    show_row_of(view, next);
}

// Leaves some rows of context around the target and does nothing if it is already visible. With
// rows 0 to 20 visible, row 25 makes 21 the first row, which is never set above 74 here. With rows
// 30 to 50 visible, row 12 makes 4 the first. A window showing fewer rows uses its own span as the
// margin.
int16_t scroll_to_row(ArrangementView* view, int16_t row)
{
    const int16_t v = int16_t(view->lastRow - view->firstRow);
    if (row > view->lastRow)
        return set_first_row(view, std::min<int16_t>(int16_t(row - std::min<int16_t>(v, 4)), 74));
    if (row < view->firstRow)
        return set_first_row(view, std::max<int16_t>(0, int16_t(row - std::min<int16_t>(v, 8))));
    return 0;
}

void go_to_track_end(ArrangementView* view)
{
    TrackRecord* track = first_selected_track(view->slot);
    if (track == nullptr)
        return;
    const int32_t end = track_end(track);
    const int32_t width = view->rightTick - view->leftTick;
    // The track's end is placed three quarters across the view. For a width of 6144 ticks q is
    // 4608, so an end at 20000 scrolls the left edge to 15392. An end already within the first
    // three quarters causes no scrolling, and a short track out of view returns to the first left
    // tick.
    const int32_t q = width / 4 * 3;
    deselect_all_parts(view);
    TrackRecord* last = nullptr;
    for (TrackRecord* p = first_shown_part(track->part_next); p != nullptr; p = first_shown_part(p->part_next))
        last = p;
    if (last != nullptr) {
        TrackRef ref{view, last};
        select_part(&ref);
    }
    if (end >= view->leftTick && end <= view->leftTick + q)
        return;
    scroll_to_tick(view, end > width || end > q ? end - q : kFirstLeftTick);
}

void clear_selected_track(ArrangementView* view)
{
    TrackRecord* track = first_selected_track(view->slot);
    if (track == nullptr)
        return;
    deselect_all_parts(view);
    // Selecting the parts and passing them to delete_arrangement_selection gives them the same
    // lock check, audio question and single undo step as a deletion by hand.
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) {
        TrackRef ref{view, p};
        select_part(&ref);
    }
    delete_arrangement_selection(view);
}

void merge_selected_track_parts(ArrangementView* view)
{
    TrackRecord* track = first_selected_track(view->slot);
    if (track == nullptr)
        return;
    TrackRecord* first = first_shown_part(track->part_next);
    if (first == nullptr)
        return;
    ArrangementEditRequest request{};
    request.part = first;
    request.slot = view->slot;
    request.newUndo = 1;
    const int16_t saved = key_modifiers;
    // The glue edit receives no modifier in its request, so Alt is put into the global key state
    // for the length of the call. The saved value must be restored, or later code would see Alt as
    // still pressed.
    key_modifiers = int16_t(links().modifiers() | kModAlt);
    editor_links.arrangement_edit(kEditGlue, &request);
    key_modifiers = saved;
    arrangementRedrawFlags |= kArrangeRedrawParts;
}

// Returns 1 after the parameters were baked. Without a valid slot, or with a slot that has no
// arrangement, nothing is done and the slot number is the result.
int16_t apply_play_parameters()
{
    const int16_t slot = get_current_slot();
    if (slot < 0 || head_of_arrangement(slot) == nullptr)
        return slot;
    links().bake_play_parameters();
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    return 1;
}
