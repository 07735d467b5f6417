// The transport commands and their state. See transport.h for the threads: all of this runs
// on the user-interface thread, the timer side only posts request bits.



#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/record_control.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "sequencer/transport_entries.h"
#include "sequencer/transport_keys.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/start/system_services.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"
#include "song/files/song_file.h"
#include "song/time/tempo_map.h"
#include "song/time/time_lock.h"
#include <algorithm>
#include <cstring>


// Commands set bits in panelRefresh and leave the drawing to others; in this file only
// reset_transport_state clears them, together with the hook and the record window.
TransportState transport_state;

// The timer thread reads the block's 32-bit fields while this thread writes them: they must
// not straddle a word.
static_assert(offsetof(SongSettings, transport) % alignof(int32_t) == 0);

namespace {

// Window commands, events and arguments the transport sends.
constexpr int16_t kCommandNewTake = 256;
constexpr int16_t kArgumentNewTake = 10;
constexpr int16_t kCommandEditorRecord = 16;
constexpr int16_t kCommandTempoTrack = -43;
constexpr int16_t kCommandTempoEntered = -1;
constexpr int16_t kArgumentTempoEntered = 84;
constexpr int16_t kArgumentTempo = 34;
// The arrangement windows' solo command: word 0 the code, word 1 the arrangement slot.
constexpr int16_t kCommandSolo = 127;
constexpr int32_t kTypeTempoEditor = 0x2000;   // also its window command
constexpr int32_t kTypeSignatureEditors = 256 | 4;
constexpr int32_t kTypeEditorsOpen = 9518;
constexpr int32_t kTypeCloseWhenMemoryFull = 46;
constexpr int16_t kRecordWindowState = 0x10;
constexpr int32_t kUndoRecordText = 52;       // common text of the Undo entry while recording
// Real-time client messages (MEM 2): message 124 with an item and its value.
constexpr int32_t kClientTransportMessage = 124;
constexpr int32_t kItemRecording = 1, kItemPunchIn = 4, kItemPunchOut = 5;
// Remote commands that run while the remote key is held.
constexpr int16_t kRemoteFastForward = 9106;
constexpr int16_t kRemoteRewind = 9112;
constexpr int32_t kFreeEventBlocks = 500;
// Panel value ids and kinds of the in-place entries.
constexpr int16_t kValueTempo = 21, kValueSignature = 23;
constexpr int16_t kEntryPosition = 4096, kEntryTime = 1048, kEntryLeft = 4105, kEntryRight = 4107;


TmTimeRecord& transport_time_record() { return time_record_now(); }
// Asks the time record, not transport_state.status. The two can differ: during a held count-in the
// status says recording while the clock still stands.
bool transport_clock_runs() { return transport_time_record().running != 0; }
TransportBlock& transport_blk() { return live_transport_block(); }

// Gives 1 or 0 whichever bit is asked for, so the result can go straight to the displays and the
// real-time clients.
int16_t transport_mode_bit(int16_t bit) { return (transport_blk().modeFlags & bit) != 0 ? 1 : 0; }
void flip_transport_mode(int16_t bit) { transport_blk().modeFlags = int16_t(transport_blk().modeFlags ^ bit); }

void tell_transport_clients(int32_t item, int32_t value) { MEM(2, 0, kClientTransportMessage, item, value); }

// Window command `command` with its argument, as the windows' event arguments carry it.
void broadcast_transport_command(int16_t command, int16_t argument)
{
    const int16_t args[16] = {command, argument};
    transport_link.broadcast_command(args);
}
void send_transport_command(ChildWindow* window, int16_t command, int16_t argument)
{
    // A missing window is accepted, which lets callers pass front_window() without a test of their
    // own.
    if (window == nullptr) return;
    const int16_t args[16] = {command, argument};
    transport_link.send_window_event(window, kEventCommand, args);
}
void broadcast_tempo_refresh()
{
    const int16_t args[16] = {kArgumentTempo};
    transport_link.broadcast_event(kEventCommand, args);
}

// The open tempo editor redraws its tempo; without one the audio events move to the new
// tempo and the devices learn of the change.
void retime_after_tempo_change()
{
    // The editor's redraw replaces the two calls below, so audio events and devices are not told
    // from here while it is open.
    if (ChildWindow* editor = transport_link.find_window_of_type(kTypeTempoEditor)) {
        send_transport_command(editor, int16_t(kTypeTempoEditor), kArgumentTempo);
        return;
    }
    transport_link.update_audio_event_positions(0);
    transport_link.notify_devices_song_changed();
}

// The view's audio tracks get ready to record when a punch-in lies ahead of the position.
void arm_view_for_punch()
{
    ArrangementView* view = transport_link.current_view();
    const bool beforeLeft = transport_time_record().position < transport_blk().left;
    if (view != nullptr && beforeLeft && transport_mode_bit(kModePunchIn) != 0) transport_link.arm_audio_record_tracks(view);
}

void show_punch_states()
{
    transport_link.show_punch(transport_mode_bit(kModePunchIn), transport_mode_bit(kModePunchOut));
    broadcast_punch_state();
}

int32_t clamp_locator(int32_t position, int32_t limit) { return std::clamp(position, int32_t{0}, limit); }

// Rounds a locator down to a position the timer steps on (1, 2 or up to 4 ticks per call).
int32_t round_to_timer_step(int32_t position, int16_t step)
{
    if (step == 2) return position & ~1;
    if (step >= 3) return position & ~3;
    return position;
}

// Visits the tracks in list order and ends at the first record that is not a track. The link is
// read after f has run, so f must not unlink or free its track. An empty slot does nothing.
template <class F>
void for_each_track_of(int16_t slot, F f)
{
    TrackRecord* head = head_of_arrangement(slot);
    if (head == nullptr) return;
    for (TrackRecord* t = head->next; t != nullptr && is_track_record(t); t = t->next) f(t);
}

// ---- Least forms of what the units around the transport provide

// One wind step (TM 9 or 10 by a quarter note) per frame tick while the key is held.
void wind_while_held(int16_t forward)
{
    // Holds the user-interface thread until the key is released; the one-tick delay sets the pace
    // of the winding.
    while (transport_link.remote_key_held() != 0) {
        TM(forward != 0 ? 9 : 10, 0);
        transport_link.delay_ticks(1);
    }
}

ChildWindow* first_document_window()
{
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if ((w->kind & ChildWindow::kDocument) != 0) return w;
    return nullptr;
}

// Fills the table with working calls where they exist and neutral answers elsewhere. The transport
// calls these pointers without testing them, so a new TransportLink member needs an entry here
// too. The neutral values are chosen to fit the callers' tests, as noted below.
TransportLink default_transport_link()
{
    TransportLink l{};
    l.record_control = record_control;
    l.rebuild_cycle = [] { rebuild_cycle(); };
    l.apply_locators = [](int32_t left, int32_t right) { apply_locators(left, right); };
    l.prepare_cycle_on = prepare_cycle_on;
    l.prepare_cycle_off = prepare_cycle_off;
    l.update_cycle_time = [] { update_cycle_time(); };
    l.reset_all_outputs = [] { reset_all_outputs(); };
    l.transport_key_command = [](int16_t id) { return ::transport_key_command(transport_link.front_window(), id); };
    l.window_key_command = ::window_key_command;
    l.remote_key_held = remote_key_entry;
    l.wind_while_held = wind_while_held;
    l.remote_command = zero_hook;
    // With no view, the steps that arm tracks, redraw them or retime locked parts are skipped.
    l.current_view = []() -> ArrangementView* { return nullptr; };
    l.view_has_document = [](ArrangementView*) -> int16_t { return 0; };
    l.view_flags = [](ArrangementView*) -> int16_t { return 0; };
    l.set_view_fixed_tempo = [](ArrangementView*, int32_t) {};
    l.redraw_view_track = [](ArrangementView*, int16_t) {};
    l.deselect_view_parts = [](ArrangementView*) {};
    l.update_arrangement_edit_menu = [](ArrangementView*, int16_t) {};
    l.arm_audio_record_tracks = [](ArrangementView*) {};
    l.report_transport_status = [](int16_t) {};
    l.set_arrangement_redraw = [](int16_t) {};
    l.update_left_locator_line = [] {};
    l.update_right_locator_line = [] {};
    // A negative end makes update_song_end_display leave the panel as it is.
    l.arrangement_end = [](int16_t) -> int32_t { return -1; };
    l.panel_open = []() -> int16_t { return 0; };
    l.open_panel = [] {};
    l.close_panel = [] {};
    l.redraw_panel = [] {};
    l.show_position = [](int32_t) {};
    l.show_locators = [] {};
    l.show_cycle = [](int16_t) {};
    l.show_punch = [](int16_t, int16_t) {};
    l.show_tempo = [](int32_t, const char*) {};
    l.show_song_end = [](int32_t) {};
    l.enter_panel_value = [](int16_t, PanelValue*) -> int16_t { return 0; };
    // Answers ready, since 0 would make transport_record give up before it starts.
    l.audio_record_ready = []() -> int16_t { return 1; };
    l.prepare_audio_start = [] {};
    l.update_audio_event_positions = [](int16_t) {};
    l.notify_devices_song_changed = [] {};
    l.hold_song_notifications = [] {};
    l.release_song_notifications = [] {};
    l.suspend_device_outputs = [](int16_t) {};
    // Reads recordRunning at the time of the call, so transport_record has to set that field
    // before it calls this.
    l.suspend_ui_effects = [] { transport_started(transport_state.recordRunning != 0); };
    l.restore_ui_effects = [] { transport_stopped(); };
    l.smpte_to_ppq = ::smpte_to_ppq;
    // One tick per call means that set_locators rounds nothing.
    l.get_timer_step = []() -> int16_t { return 1; };
    l.delay_ticks = ::delay_ticks;
    l.set_tempo_mode = [](intptr_t map) { TM(27, map); };
    l.set_undo_menu_text = [](int32_t, int16_t) {};
    l.run_deferred_shell_work = compact_if_requested;
    l.ensure_free_event_blocks = [](int32_t) {};
    l.compact_event_blocks = [] {};
    l.program_started = []() -> int16_t { return 1; };
    l.show_memory_full = [] {};
    l.reset_edit_state = [] {};
    l.apply_sync_ports = [](int16_t) {};
    l.apply_sync_settings = [] {};
    l.toggle_slot_auto_flags = [] {};
    l.install_new_tempo_map = [] {};
    l.sync_tempo_map = []() -> const uint8_t* { return nullptr; };
    l.score_set_signature = [](int32_t) {};
    l.deliver_dialog_event = [](ChildWindow*, int16_t, int16_t) -> int16_t { return 0; };
    l.front_window = ::front_window;
    l.front_document_window = first_document_window;
    l.find_window_of_type = ::find_window_of_type;
    l.modal_dialog_open = []() -> int16_t { return modal_dialogs != nullptr ? 1 : 0; };
    l.broadcast_command = [](const int16_t args[16]) { ::broadcast_command(0, 0, nullptr, args); };
    l.broadcast_event = [](int16_t event, const int16_t args[16]) { ::broadcast_event(event, 0, 0, nullptr, args); };
    // The arguments are placed in the window first, because the event call itself carries only the
    // event code.
    l.send_window_event = [](ChildWindow* window, int16_t event, const int16_t args[16]) -> int16_t {
        set_window_args(window, args);
        return ::send_window_event(window, event);
    };
    l.close_windows_of_type = [](int32_t mask) { ::close_windows_of_type(mask); };
    l.push_draw_target = push_and_draw_to;
    l.pop_draw_target = ::pop_draw_target;
    l.set_wait_cursor = [](int16_t) {};
    return l;
}

}  // namespace

TransportLink transport_link = default_transport_link();

void reset_transport_link() { transport_link = default_transport_link(); }

// The block lives inside memory owned elsewhere and is viewed in place, so writes through this
// reference reach the timer side directly.
TransportBlock& live_transport_block() { return *reinterpret_cast<TransportBlock*>(get_transport_block()); }

void reset_transport_state() { transport_state = TransportState{}; }

void set_transport_request_word(uint16_t* word, const uint8_t* message) { bind_request_cells(word, message); }

// Adds bits without losing those already waiting. The release half pairs with the acquiring
// exchange in poll_transport_requests, so data written before the post, such as a remote message,
// is visible once the bit is seen. The request word must have been bound beforehand, as the
// pointer is used untested.
void post_transport_request(uint16_t bits) noexcept
{
    std::atomic_ref<uint16_t>(*input_state_cells.requestWord).fetch_or(bits, std::memory_order_acq_rel);
}

// ---- Start-up and shut-down

int16_t transport_create()
{
    // Comes first because it replaces the whole state; savedTempo is filled in after it.
    reset_transport_state();
    TransportBlock& b = transport_blk();
    b.recordFlags = 0;
    // Drops the three working flags of an earlier run and keeps the user's modes, such as cycle,
    // punch and replace.
    b.modeFlags = int16_t(b.modeFlags & ~(kModeLocatorCheck | kModeCycleRebuild | kModeLeftMoved));
    // With pre-punch on, the punch-in point lies kPrePunchTicks before the left locator but not
    // before the song start; without it, the two are equal.
    b.punchInPosition = b.prePunch != 0 ? std::max(b.left - kPrePunchTicks, int32_t{0}) : b.left;
    transport_state.savedTempo = transport_time_record().tempo;
    // Requests posted before start-up are discarded, so the first poll does not act on them.
    std::atomic_ref<uint16_t>(*input_state_cells.requestWord).store(0);
    return 1;
}

int16_t transport_destroy()
{
    transport_link.close_panel();
    // Hook and context go together, and the record window with them, so that no later command
    // draws or sends through a window that may be gone.
    transport_state.followHook = nullptr;
    transport_state.followContext = nullptr;
    transport_state.recordWindow = nullptr;
    return 1;
}

// ---- Play, stop, record

void transport_play()
{
    transport_link.suspend_ui_effects();
    arm_view_for_punch();
    transport_link.report_transport_status(int16_t(transport_state.status | kStatusPlaying));
    if (transport_link.record_control(kControlPlay) != 0) {
        transport_link.prepare_audio_start();
        TM(2);
    }
}

void transport_stop()
{
    transport_link.report_transport_status(kStatusStopped);
    const int16_t status = transport_state.status;
    // Taken before record_control can change the status, so that the new-take command below still
    // goes out for a take that this Stop ended.
    const bool wasRecording = (status & kStatusRecording) != 0;
    if ((status & (kStatusRecording | kStatusPlaying)) != 0) {
        transport_link.record_control(kControlStop);
    } else {
        // The clock already stands: a second Stop goes to the left locator, then to the start.
        const int32_t position = transport_time_record().position;
        // With left at 3840 and the position at 5000, one Stop goes to 3840 and the next to 0. A
        // position at or before the left locator goes straight to 0, and at 0 nothing moves.
        const int32_t left = transport_blk().left;
        const int32_t zero = 0;
        if (position > left)
            goto_position(&left);
        else if (position != 0)
            goto_position(&zero);
    }
    // Follows the stop or locate, so the reset messages come after whatever those steps sent.
    if (transport_state.resetOnStop != 0) transport_link.reset_all_outputs();
    if (wasRecording) broadcast_transport_command(kCommandNewTake, kArgumentNewTake);
    transport_link.restore_ui_effects();
    transport_state.recordRunning = 0;
}

// Checks that recording is possible, marks the arrangement as changed and hands over to
// start_recording or to the registered record window. Returns 1 once one of them has been called,
// which does not itself prove that recording began.
int16_t transport_record()
{
    if (current_arrangement < 0) return 0;
    arm_view_for_punch();
    if (transport_link.audio_record_ready() == 0) return 0;
    // Must precede suspend_ui_effects, whose default passes this flag on to tell a recording start
    // from plain playback.
    transport_state.recordRunning = 1;
    transport_link.suspend_ui_effects();
    ChildWindow* recordWindow = transport_state.recordWindow;
    // A registered record window takes precedence over the front window.
    ChildWindow* target = recordWindow != nullptr ? recordWindow : transport_link.front_window();
    if (target == nullptr) return 0;
    target->state = int16_t(target->state | kRecordWindowState);
    set_arrangement_changed(current_arrangement);
    ArrangementView* view = transport_link.current_view();
    // The other branch is reached only with a registered record window and no current view, so
    // target is then that record window, and the editor starts the recording itself.
    if (view != nullptr || recordWindow == nullptr)
        start_recording(view);
    else
        send_transport_command(target, kCommandEditorRecord, 0);
    return 1;
}

// Serves three cases: it ends a held count-in, starts a recording from standstill, or switches
// recording while the clock runs. view may be null; the steps on parts and the edit menu are then
// left out.
void start_recording(ArrangementView* view)
{
    TransportState& s = transport_state;
    TransportBlock& b = transport_blk();
    // Punch-out is switched on at each recording start, whatever the user had set.
    b.modeFlags = int16_t(b.modeFlags | kModePunchOut);
    if ((s.status & kStatusRecording) != 0 && s.holdCountIn != 0 && !transport_clock_runs()) {
        TM(2);   // the held count-in ends, the clock starts
    } else {
        const int32_t position = transport_time_record().position;
        // Both locators count as inside. Recording from a position beyond them while cycling turns
        // the cycle off first; otherwise the cycle range would not contain the take.
        const bool outside = position < b.left || position > b.right;
        if (transport_clock_runs() && transport_mode_bit(kModeCycle) != 0 && outside) toggle_cycle();
        if (!transport_clock_runs())
            transport_link.report_transport_status(b.preRoll != 0 ? kStatusPlaying : s.status);
        if (transport_link.record_control(kControlRecord) != 0) {
            refresh_transport_display();
            // Asked after record_control, because that call decides whether the recording flag is
            // set. Parts stay selected while a modal dialog is open.
            if (is_recording() != 0 && view != nullptr && transport_link.view_has_document(view) != 0 &&
                transport_link.modal_dialog_open() == 0)
                transport_link.deselect_view_parts(view);
            transport_link.set_undo_menu_text(kUndoRecordText, 1);
        }
    }
    if (view != nullptr) transport_link.update_arrangement_edit_menu(view, 1);
    // Clients also get 1 when punch-in is merely switched on, before the recording flag is set.
    tell_transport_clients(kItemRecording, is_recording() != 0 || transport_mode_bit(kModePunchIn) != 0 ? 1 : 0);
}

// ---- Locate and locators

void goto_position(const int32_t* position)
{
    // Read before the locate, which may change the status.
    const bool wasPlaying = (transport_state.status & kStatusPlaying) != 0;
    TM(3, *position);
    if (wasPlaying) {
        transport_link.prepare_audio_start();
        TM(2);
    }
    // Read back from the time record, so the displays show where the locate really ended up and
    // not just what was asked for.
    const int32_t now = transport_time_record().position;
    transport_link.show_position(now);
    follow_song_position(now);
}

// Sets both locators, clamped to 0 and the limit. Returns 0 and changes nothing while recording,
// otherwise 1. There are two ways through: in a running cycle with liveLocators on, the left one
// moves at once and the right one waits in pendingRight; in all other cases both are rounded and
// applied together.
int16_t set_locators(int32_t left, int32_t right)
{
    TransportState& s = transport_state;
    TransportBlock& b = transport_blk();
    const int32_t limit = transport_link.smpte_to_ppq(kLocatorLimitTime);
    left = clamp_locator(left, limit);
    right = clamp_locator(right, limit);
    // During a locator entry on the panel the outputs are not held and the devices not notified,
    // so a drag does not do this for each value it passes.
    const bool holdOutputs = s.locatorEntry == 0;
    if (holdOutputs) transport_link.suspend_device_outputs(1);
    if (is_recording() != 0) {
        // nothing changes, but the outputs held above must not stay held
        if (holdOutputs) transport_link.suspend_device_outputs(0);
        return 0;
    }
    if (s.liveLocators != 0 && transport_clock_runs() && transport_mode_bit(kModeCycle) != 0) {
        // kModeLeftMoved marks a move that is still being worked in. Until it is cleared, a
        // different left locator is passed over, while a call with the same left can still replace
        // the pending right one.
        if ((b.modeFlags & kModeLeftMoved) == 0 || left == b.left) {
            b.left = left;
            s.pendingRight = right;
            transport_link.rebuild_cycle();
            // The timer gets the new left with the old right locator; the new right one stays in
            // pendingRight.
            TM(5, left, b.right);
            b.modeFlags = int16_t(b.modeFlags | kModeLeftMoved);
        }
    } else {
        const int16_t step = transport_link.get_timer_step();
        // Rounding keeps the locators on positions that the timer's steps can hit: at four ticks
        // per call, 1923 becomes 1920.
        transport_link.apply_locators(round_to_timer_step(left, step), round_to_timer_step(right, step));
    }
    if (holdOutputs) {
        transport_link.notify_devices_song_changed();
        transport_link.suspend_device_outputs(0);
    }
    s.panelRefresh |= kPanelLocators;
    return 1;
}

// Also runs as the live function of a panel entry, so it can be called many times during one drag.
// The line and the numbers are refreshed even if set_locators refused, which puts the valid value
// back on display.
void set_left_locator(const int32_t* position)
{
    set_locators(*position, transport_blk().right);
    transport_link.update_left_locator_line();
    transport_link.show_locators();
}

void set_right_locator(const int32_t* position)
{
    set_locators(transport_blk().left, *position);
    transport_link.update_right_locator_line();
    transport_link.show_locators();
}

// ---- Cycle, punch, modes

void set_cycle(int16_t on)
{
    TransportBlock& b = transport_blk();
    if (on != 0) {
        transport_link.prepare_cycle_on();
        b.modeFlags = int16_t(b.modeFlags | kModeCycle);
    } else {
        transport_link.prepare_cycle_off();
        b.modeFlags = int16_t(b.modeFlags & ~kModeCycle);
    }
    TM(7, int(on != 0 ? 1 : 0));
    transport_state.panelRefresh |= kPanelCycle;
}

void toggle_cycle()
{
    if (is_recording() != 0) {
        // The mode cannot change during a recording; showing it again returns a clicked button to
        // the true state.
        transport_link.show_cycle(transport_mode_bit(kModeCycle));
        return;
    }
    // Remembered for the TM(2) at the end, which sets the transport going again after the change.
    const bool running = (transport_state.status & (kStatusRecording | kStatusPlaying)) != 0;
    if (transport_mode_bit(kModeCycle) != 0) {
        set_cycle(0);
    } else {
        set_cycle(1);
        // the real-time cycle is at least 192 ticks long; the right locator keeps its value
        const TransportBlock& b = transport_blk();
        // With left 768 and right 800 the timer is given 768 to 960, while the block still holds
        // 800. A right locator before the left one is not extended.
        if (b.right >= b.left && b.right < b.left + kMinimumCycle) TM(5, b.left, b.left + kMinimumCycle);
    }
    transport_link.show_cycle(transport_mode_bit(kModeCycle));
    if (running) TM(2);
    transport_link.notify_devices_song_changed();
}

void toggle_punch_in()
{
    flip_transport_mode(kModePunchIn);
    show_punch_states();
    ArrangementView* view = transport_link.current_view();
    // Tests the bit after the flip, so tracks are armed when punch-in goes on. Unlike
    // arm_view_for_punch, this does not ask where the position is.
    if (transport_mode_bit(kModePunchIn) != 0 && view != nullptr) transport_link.arm_audio_record_tracks(view);
    // The status itself is unchanged; the report is repeated for the new punch mode.
    transport_link.report_transport_status(transport_state.status);
}

void toggle_punch_out()
{
    flip_transport_mode(kModePunchOut);
    show_punch_states();
}

void toggle_replace_mode()
{
    // The panel is not redrawn here: the refresh bit leaves that to the next panel update, as with
    // the sync and slot flags.
    flip_transport_mode(kModeReplace);
    transport_state.panelRefresh |= kPanelReplace;
}

void toggle_slot_auto_flags()
{
    transport_link.toggle_slot_auto_flags();
    transport_state.panelRefresh |= kPanelSlotAutoFlags;
}

void toggle_sync()
{
    // Changed before apply_sync_settings, so the new value is in the state when the settings are
    // applied.
    transport_state.sync = transport_state.sync != 0 ? 0 : 1;
    transport_link.apply_sync_settings();
    transport_state.panelRefresh |= kPanelSync;
}

void broadcast_punch_state()
{
    tell_transport_clients(kItemPunchIn, transport_mode_bit(kModePunchIn));
    tell_transport_clients(kItemPunchOut, transport_mode_bit(kModePunchOut));
}

// ---- Tempo and signature

void set_tempo(const int32_t* tempo)
{
    const int32_t t = *tempo;
    // With the tempo track on, the map rules the tempo and a fixed value is ignored.
    if (transport_state.tempoTrack != 0 || t == transport_time_record().tempo) return;
    TM(26, t);
    transport_link.delay_ticks(1);
    if (transport_link.panel_open() != 0) {
        char text[32] = {};
        TM(20, text);
        transport_link.show_tempo(t, text);
    }
    if (ArrangementView* view = transport_link.current_view()) {
        if ((transport_link.view_flags(view) & 0x4) != 0) transport_link.set_arrangement_redraw(kRedrawRuler);
        // Comes after TM(26), since parts locked to time get their positions from the tempo now in
        // force.
        retime_locked_parts(current_arrangement);
        transport_link.set_arrangement_redraw(kRedrawPartArea);
        transport_link.set_view_fixed_tempo(view, t);
    }
    // During a recording the cycle time and the positions of the audio events are left alone; the
    // tempo itself has already changed.
    if (is_recording() != 0) return;
    transport_link.update_cycle_time();
    retime_after_tempo_change();
}

void toggle_tempo_track()
{
    TransportState& s = transport_state;
    if (is_recording() != 0) return;
    transport_link.suspend_device_outputs(1);
    // Switching on saves the fixed tempo and hands over to the map; switching off gives that tempo
    // back. If 500000 was set before, it returns on switching off, whatever the map played in
    // between.
    s.tempoTrack = s.tempoTrack != 0 ? 0 : 1;
    if (s.tempoTrack != 0) {
        s.savedTempo = transport_time_record().tempo;
        transport_link.set_tempo_mode(-1);
    } else {
        transport_link.set_tempo_mode(0);
        TM(26, s.savedTempo);
    }
    transport_link.notify_devices_song_changed();
    transport_link.suspend_device_outputs(0);
    transport_link.set_arrangement_redraw(kRedrawRuler);
    broadcast_transport_command(kCommandTempoTrack, kArgumentTempo);
    s.panelRefresh |= kPanelTempoTrackToggled;
}

void edit_tempo(PanelValue* value)
{
    // set_tempo ignores values while the tempo track is on, so the track goes off first; otherwise
    // the live entry would have no effect.
    if (transport_state.tempoTrack != 0) toggle_tempo_track();
    value->kind = kValueTempo;
    value->value = transport_time_record().tempo;
    value->live = set_tempo;
    transport_link.hold_song_notifications();
    transport_link.enter_panel_value(kValueTempo, value);
    transport_link.release_song_notifications();
    broadcast_transport_command(kCommandTempoEntered, kArgumentTempoEntered);
    // The map's first record, or the second when the first is not a tempo; the end record
    // is never taken, so that a map without a tempo keeps its end.
    auto* map = const_cast<TempoMapRecord*>(current_tempo_map());
    if (map == nullptr) return;
    // Testing for an end record at map[0] also keeps the code from looking at map[1] of an empty
    // map.
    TempoMapRecord* r = map[0].kind == kMapTempo || is_end_record(&map[0]) ? &map[0] : &map[1];
    if (is_end_record(r) || is_link_record(r)) return;
    const int32_t t = value->value;
    // The extension does not call the timer tasks while this lock is held, so they cannot see a
    // record with half of its bytes replaced. The result of entering is handed back on leaving.
    const int16_t entered = enter_rt_lock();
    r->kind = kMapTempo;
    // The tempo is stored in three bytes, lowest first: 500000 is 0x07A120 and becomes 0x20, 0xA1,
    // 0x07. Higher bits would be lost.
    r->value[0] = uint8_t(t);
    r->value[1] = uint8_t(t >> 8);
    r->value[2] = uint8_t(t >> 16);
    leave_rt_lock(entered);
    TM(26, t);
}

void edit_signature(PanelValue* value)
{
    // An open signature editor keeps charge of the signature, so no entry starts beside it.
    if (transport_link.find_window_of_type(kTypeSignatureEditors) != nullptr) return;
    // Used when the map has no signature record. Numerator times 256 plus denominator: 4/4 is 1028
    // and 3/4 is 772.
    int32_t signature = 4 * 256 + 4;
    if (const TempoMapRecord* map = current_tempo_map()) {
        for (const TempoMapRecord* r = map; !is_end_record(r) && !is_link_record(r); ++r)
            if (r->kind == kMapSignature) {
                // The first signature in the map is offered, not the one in force at the current
                // position.
                signature = signature_value(r);
                break;
            }
    }
    value->kind = kValueSignature;
    value->value = signature;
    // There is no live function, so nothing changes until the entry has ended.
    value->live = nullptr;
    transport_link.enter_panel_value(kValueSignature, value);
    transport_link.score_set_signature(value->value);
    transport_link.set_arrangement_redraw(kRedrawPartArea | kRedrawRuler);
    transport_state.panelRefresh |= kPanelLocators | kPanelTempoTrackState;
}

void refresh_tempo_displays()
{
    broadcast_tempo_refresh();
    retime_after_tempo_change();
}

// ---- Position entry

void position_entry_changed(const int32_t* value)
{
    int32_t position = *value;
    // The mark tells a timecode value from a tick position and has to be removed before the
    // conversion.
    if ((position & kMarkedTime) != 0) position = transport_link.smpte_to_ppq(position & ~kMarkedTime);
    transport_link.show_position(position);
    follow_song_position(position);
}

// Runs the panel entry for one of four fields. Position and time are located once, and only if the
// entry returns nonzero. The locators follow each change through their live function and are set
// once more at the end. Other ids do nothing.
void edit_transport_position(int16_t id, PanelValue* value)
{
    const TmTimeRecord& r = transport_time_record();
    const TransportBlock& b = transport_blk();
    switch (id) {
    case kEntryPosition:
    case kEntryTime:
        // A time carries kMarkedTime, so position_entry_changed can tell it from ticks.
        value->value = id == kEntryPosition ? r.position : (r.time | kMarkedTime);
        value->minimum = 0;
        value->maximum = id == kEntryPosition ? kPositionEntryMax : kTimeEntryMax;
        value->live = position_entry_changed;
        if (transport_link.enter_panel_value(id, value) != 0) goto_position(&value->value);
        return;
    case kEntryLeft:
    case kEntryRight: {
        const bool left = id == kEntryLeft;
        void (*set)(const int32_t*) = left ? set_left_locator : set_right_locator;
        value->value = left ? b.left : b.right;
        value->minimum = 0;
        value->maximum = kPositionEntryMax;
        value->live = set;
        transport_link.hold_song_notifications();
        // While this is set, set_locators neither holds the outputs nor notifies the devices. It
        // goes back to 0 before the last set call, so the devices hear of the final value once.
        transport_state.locatorEntry = 1;
        transport_link.enter_panel_value(id, value);
        transport_state.locatorEntry = 0;
        set(&value->value);
        transport_link.release_song_notifications();
        return;
    }
    default:
        return;
    }
}

// ---- Follow hook, record window, changed arrangements

void set_follow_hook(FollowHook hook, void* context)
{
    transport_state.followHook = hook;
    // Removing the hook drops its context too, so no stale pointer is kept.
    transport_state.followContext = hook != nullptr ? context : nullptr;
}

// Calls the hook with the front document window as the draw target. Without a hook or such a
// window nothing happens. The push and pop must stay paired around the call, or later drawing
// would land in the wrong window.
void follow_song_position(int32_t position)
{
    const TransportState& s = transport_state;
    if (s.followHook == nullptr) return;
    ChildWindow* window = transport_link.front_document_window();
    if (window == nullptr) return;
    transport_link.push_draw_target(window);
    s.followHook(position, s.followContext);
    transport_link.pop_draw_target();
}

void register_record_window(ChildWindow* window) { transport_state.recordWindow = window; }
void unregister_record_window() { transport_state.recordWindow = nullptr; }

uint32_t set_arrangement_changed(int16_t slot)
{
    // One bit per slot: slot 3 sets the value 8. The mask keeps the shift within 32 bits.
    transport_state.changedArrangements |= 1u << (slot & 31);
    return transport_state.changedArrangements;
}

void clear_arrangement_changed() { transport_state.changedArrangements = 0; }

int16_t any_arrangement_changed()
{
    for (int n = 0; n < kSongArrangements; ++n)
        if (arrangement_table.heads[n] != nullptr && (transport_state.changedArrangements & (1u << n)) != 0) return 1;
    return 0;
}

// ---- Solo and mutes

void save_track_play_states(int16_t slot)
{
    for_each_track_of(slot, [](TrackRecord* t) {
        t->state = (t->state & ~kTrackSoloSavedMute) | ((t->state & kTrackMuted) != 0 ? kTrackSoloSavedMute : 0);
    });
}

// The reverse of save_track_play_states. The saved bit stays set, which does no harm because the
// next save rewrites it.
void restore_track_play_states(int16_t slot)
{
    for_each_track_of(slot, [](TrackRecord* t) {
        t->state = (t->state & ~kTrackMuted) | ((t->state & kTrackSoloSavedMute) != 0 ? kTrackMuted : 0);
    });
}

// Passes the audible mute of each track to the real-time side without changing the track's own
// state. With a view the tracks are redrawn one by one; with redraw 0 or no view, a redraw flag is
// left instead.
void apply_track_mutes(int16_t slot, int16_t redraw)
{
    ArrangementView* view = redraw != 0 ? transport_link.current_view() : nullptr;
    const bool solo = transport_state.soloMode != 0;
    transport_link.hold_song_notifications();
    for_each_track_of(slot, [&](TrackRecord* t) {
        // In solo a selected track sounds although its mute bit is set: apply_solo_mode mutes all
        // tracks, and this exception lets the selected ones through.
        const bool muted = (t->state & kTrackMuted) != 0 && !(solo && (t->flags & kRecordSelected) != 0);
        set_track_mute(muted, slot, t->track_number);
        if (view != nullptr)
            transport_link.redraw_view_track(view, t->track_number);
        else
            transport_link.set_arrangement_redraw(kRedrawTracks);
    });
    transport_link.release_song_notifications();
}

// Turns the current soloMode into track mutes. Run it once per change of mode: a second run with
// solo on would save the all-muted state over the user's mutes, and leaving solo would then keep
// every track muted.
void apply_solo_mode(int16_t slot, int16_t redraw)
{
    if (transport_state.soloMode != 0) {
        save_track_play_states(slot);
        for_each_track_of(slot, [](TrackRecord* t) { t->state |= kTrackMuted; });
    } else {
        restore_track_play_states(slot);
    }
    apply_track_mutes(slot, redraw);
}

void toggle_solo_mode()
{
    transport_link.set_wait_cursor(1);
    // Changed before the broadcast and apply_solo_mode, both of which depend on the new mode.
    transport_state.soloMode = transport_state.soloMode != 0 ? 0 : 1;
    const int16_t args[16] = {kCommandSolo, current_arrangement};
    transport_link.broadcast_command(args);
    apply_solo_mode(current_arrangement, 1);
    transport_link.set_wait_cursor(0);
}

// ---- Requests of the timer side

void poll_transport_requests()
{
    TransportState& s = transport_state;
    transport_link.run_deferred_shell_work();
    transport_link.ensure_free_event_blocks(kFreeEventBlocks);
    update_song_end_display(transport_time_record().position);
    // Taken whole: a bit the timer side sets while these run waits for the next poll.
    const uint16_t bits = std::atomic_ref<uint16_t>(*input_state_cells.requestWord).exchange(0, std::memory_order_acq_rel);
    if ((bits & kRequestPanel) != 0) refresh_transport_display();
    if ((bits & kRequestRemote) != 0) {
        int32_t message = 0;
        // The cell is a plain byte array, so the four bytes are copied instead of being read
        // through an integer pointer.
        std::memcpy(&message, input_state_cells.remoteMessage, sizeof message);
        const int16_t id = transport_link.remote_command(message, 0);
        if (id == kRemoteFastForward || id == kRemoteRewind) {
            transport_link.wind_while_held(id == kRemoteFastForward ? 1 : 0);
        } else if (id != 0 && transport_link.transport_key_command(id) == 0) {
            ChildWindow* front = transport_link.front_window();
            if (front != nullptr && transport_link.window_key_command(front, id) == 0) {
                const int16_t args[16] = {id};
                transport_link.send_window_event(front, kEventKey, args);
            }
        }
    }
    if ((bits & kRequestLocators) != 0) {
        TM(5, transport_blk().left, transport_blk().right);
        s.panelRefresh |= kPanelLocators;
    }
    // The punch-out's end of a take. A Stop that came first has ended the take already: the
    // request then finds the transport stopped, and Record there would start another count-in.
    const bool takeRuns = (s.status & kStatusRecording) != 0 && (s.status & kStatusStopped) == 0;
    if ((bits & kRequestEndTake) != 0 && takeRuns) {
        // The recording bit leaves the reported status before record_control is called to end the
        // take.
        transport_link.report_transport_status(int16_t(s.status & ~kStatusRecording));
        transport_link.record_control(kControlRecord);
    }
    // The flag is checked besides the request, so a shortage that has been dealt with already
    // brings no second message.
    if ((bits & kRequestMemoryFull) != 0 && transport_link.program_started() != 0 && out_of_memory.load() != 0) {
        out_of_memory.store(0);
        transport_link.show_memory_full();
        transport_link.reset_edit_state();
        transport_link.close_windows_of_type(kTypeCloseWhenMemoryFull);
        transport_link.apply_sync_ports(0);
        transport_link.compact_event_blocks();
    }
    if ((bits & kRequestNewTempoMap) != 0 && current_arrangement >= 0) {
        transport_link.install_new_tempo_map();
        broadcast_tempo_refresh();
    }
    if ((bits & kRequestStopAndLocate) != 0) {
        // On a standing transport this may itself move to the left locator or the start; the
        // locate that follows decides the final position.
        transport_stop();
        const int32_t target = transport_blk().locateAfterStop;
        goto_position(&target);
    }
    if ((bits & kRequestCommand61) != 0) send_transport_command(transport_link.front_window(), 61, 0);
    if ((bits & kRequestCommand62) != 0) send_transport_command(transport_link.front_window(), 62, 0);
    if ((bits & kRequestSyncTempoMap) != 0) {
        const uint8_t* map = transport_link.sync_tempo_map();
        // The tempo displays are refreshed only if the map differs from the arrangement's own.
        // tempoTrack below follows the mere presence of a map, without going through
        // toggle_tempo_track.
        if (map != nullptr && current_arrangement >= 0 && map != arrangement_table.tempo_maps[current_arrangement])
            broadcast_tempo_refresh();
        s.tempoTrack = map != nullptr ? 1 : 0;
        s.panelRefresh |= kPanelTempoTrackState;
    }
    if ((bits & kRequestCommand6) != 0) send_transport_command(transport_link.front_window(), 6, 0);
}

// ---- Queries

TransportEntries transport_entries()
{
    return {transport_create, transport_destroy, transport_stop, any_arrangement_changed, clear_arrangement_changed,
            set_arrangement_changed};
}
bool transport_recording_now() { return (live_transport_block().recordFlags & kRecordingNow) != 0; }

// Returns the flag bit itself and not necessarily 1, so compare it with 0.
int16_t is_recording() { return int16_t(transport_blk().recordFlags & kRecordingNow); }
int16_t is_cycle_recording() { return is_recording() != 0 && transport_mode_bit(kModeCycle) != 0 ? 1 : 0; }

int16_t can_edit_now()
{
    const TmTimeRecord& r = transport_time_record();
    // Editing is refused while the clock runs locked to timecode, and during a cycle recording; an
    // ordinary recording does not block it.
    if (r.lockedToTimecode != 0 && r.running != 0) return 0;
    return is_cycle_recording() != 0 ? 0 : 1;
}

int16_t editors_open()
{
    return transport_state.editorOpenOverride != 0 || transport_link.find_window_of_type(kTypeEditorsOpen) != nullptr
               ? 1
               : 0;
}

// Nonzero asks for the left locator and 0 for the right; get_punch uses the same order for in and
// out.
int32_t get_locator(int16_t which) { return which != 0 ? transport_blk().left : transport_blk().right; }
int16_t get_punch(int16_t which) { return transport_mode_bit(which != 0 ? kModePunchIn : kModePunchOut); }
int16_t is_cycle_on() { return transport_mode_bit(kModeCycle); }
int16_t get_replace_mode() { return int16_t(transport_blk().modeFlags & kModeReplace); }
int16_t get_sync() { return transport_state.sync; }

int get_signature_word()
{
    const TmTimeRecord& r = transport_time_record();
    // The same packing as in edit_signature, but for the signature now in the time record: 6/8
    // gives 1544.
    return r.numerator * 256 + r.denominator;
}

int front_window_type_bits()
{
    const ChildWindow* w = transport_link.front_window();
    return w != nullptr ? int(w->type & kTypeEditors) : 0;
}

// ---- Panel

void refresh_transport_display() { transport_link.redraw_panel(); }
void open_transport_panel() { transport_link.open_panel(); }
void close_transport_panel() { transport_link.close_panel(); }

void update_song_end_display(int32_t position)
{
    (void)position;
    if (current_arrangement < 0) return;
    const int32_t end = transport_link.arrangement_end(current_arrangement);
    // Called from each poll, so an unchanged end is filtered out to avoid needless redraws.
    if (end < 0 || end == transport_state.songEnd) return;
    transport_state.songEnd = end;
    transport_link.show_song_end(end);
}

// Clamped on reading as well as on writing, so a stored 0 reads as 1 and a stored 7 as 3.
int16_t transport_cycle_record_mode() { return int16_t(std::clamp(cycle_record_modes[0], int32_t{1}, int32_t{3})); }

void set_transport_cycle_record_mode(int16_t mode)
{
    cycle_record_modes[0] = std::clamp(int32_t{mode}, int32_t{1}, int32_t{3});
    transport_state.panelRefresh |= kPanelCycleRecordMode;
}

uint8_t take_midi_activity()
{
    // Reads and clears in one step, so activity noted between two calls is reported once and not
    // lost. Without a bound cell the answer is 0.
    return input_state_cells.activity != nullptr ? input_state_cells.activity->exchange(0, std::memory_order_acq_rel) : 0;
}
