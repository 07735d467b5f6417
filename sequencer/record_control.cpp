/*
 * Carries out Record, Stop and Play and keeps the transport status, the permission bits and the
 * transport block's flags in step. record_control checks the permission, hands over to one routine
 * per control, then updates the replace word and the display. Record from a standing transport
 * goes through start_count_in, which chooses between immediate recording, a pre-roll with the song
 * playing and a count-in, and places the punch-in position that record_at_locator_crossing waits
 * for. When a take ends, its stop position must be stored before the take is closed into parts,
 * and the record slots are released only after that.
 */
#include "sequencer/record_control.h"

#include "realtime/keld32/keld32.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/punch.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/dialogs/snap_grid.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"

std::atomic<uint32_t> armed_slot_mask{0};
std::atomic<int16_t> armed_slot_mask_kept{0};
// One bit per edit slot an editor has recorded into. While any bit is set, stop_type and
// cancel_count_in leave the punch-in and locator checking switches alone.
std::atomic<uint32_t> editor_recorded_mask{0};
std::atomic<int32_t> audio_preroll_difference{0};
std::atomic<int32_t> audio_preroll_trigger{0};

namespace {

constexpr int16_t kStatusNotRecordingOrPreRoll = ~(kStatusRecording | kStatusPreRoll);
constexpr int16_t kStatusEndsEditorTake = ~(kStatusRecording | kStatusCountIn | kStatusPreRoll);
constexpr int16_t kModeClearPunchAndCheck = 0x7D;   // punch-in and locator checking off

TransportBlock& rc_block() { return live_transport_block(); }
int16_t& rc_status() { return transport_state.status; }
bool rc_recording() { return (rc_block().recordFlags & kRecordingNow) != 0; }
bool rc_clock_runs() { return time_record_now().running != 0; }
int32_t rc_song_position() { return time_record_now().position; }
// True between a punch-out on the timer thread and the handling of its request. Without a request
// word there is nothing pending.
bool stop_request_pending()
{
    return input_state_cells.requestWord != nullptr &&
           (std::atomic_ref<uint16_t>(*input_state_cells.requestWord).load() & kRequestEndTake) != 0;
}
void punch_in_on() { rc_block().modeFlags = int16_t(rc_block().modeFlags | kModePunchIn); }

void refresh_after_control()
{
    refresh_transport_display();
    transport_link.show_punch(int16_t((rc_block().modeFlags & kModePunchIn) != 0),
                              int16_t((rc_block().modeFlags & kModePunchOut) != 0));
    broadcast_punch_state();
}

// The first matching branch wins, so the editor cases must come before the general ones. The
// answer 0 comes only from a refused punch-in during playback; a warning or a count-in that could
// not start still answers 1, and the display is refreshed.
int16_t record_type(bool er, bool eb)
{
    TransportBlock& b = rc_block();
    TransportState& s = transport_state;
    int16_t& status = rc_status();
    if (er && eb) {
        b.recordFlags = int16_t(b.recordFlags & 0x7FFB);
        close_recorded_notes_at_stop();
        s.permission |= 1;
        status = int16_t(status & kStatusNotRecordingOrPreRoll);
        b.recordEnd = rc_song_position();
    } else if (er && (rc_recording() || stop_request_pending())) {
        b.recordFlags = int16_t(b.recordFlags & ~kRecordingNow);
        close_recorded_notes_at_stop();
        s.permission |= 1;
        status = int16_t(status & kStatusEndsEditorTake);
        b.recordEnd = rc_song_position();
        mark_editor_recorded_slots();
    } else if (editors_open_cache.load() != 0 && !er && !rc_recording() && record_tracks_have_marked_part() != 0) {
        record_link.show_warning(get_message_text(kTextMarkedPartsRecord));
    } else if ((status & kStatusStopped) != 0 && (status & kStatusCountIn) == 0 && !rc_recording()) {
        // The order matters: start_count_in changes the transport, so it runs only after the slots
        // and locators have passed. It answers 0 for a pre-roll, which has set its own permission
        // that must not be overwritten here.
        if (armed_slots() != 0 && b.left < b.right && any_record_slot() != 0 && start_count_in() == 1) {
            // Straight into the take (no count-in bars, or standby): no count-in to flag.
            if (b.countInBars != 0 && record_link.record_standby() == 0) status = int16_t(status | 0x21);
            s.permission = kPermitCountIn;
        }
    } else if ((status & (kStatusCountIn | kStatusRecording)) == 0) {
        if ((b.recordOptions & kRecordOptionNoTakeAtLocator) != 0 || armed_slots() == 0) return 0;
        const int32_t p = rc_song_position();
        // In cycle mode the take must start inside the loop. With locators 1536 and 6144, position
        // 1536 is accepted and 6144 refused.
        if ((b.modeFlags & kModeCycle) != 0 && (p < b.left || p >= b.right)) return 0;
        if (!er) mark_replace_targets();
        if (start_takes(2) == 0) return 0;
        status = kStatusRecording | kStatusPlaying;
        s.permission = kPermitCountIn;
        // Recording is already running, so the switch goes off and the next locator crossing skips
        // its punch-in half.
        b.modeFlags = int16_t(b.modeFlags & ~kModePunchIn);
    } else if ((status & kStatusRecording) != 0) {
        const bool pending = stop_request_pending();
        status = int16_t(status & kStatusNotRecordingOrPreRoll);
        // A pending request means the punch-out has already stored the locator as the end; the
        // present song position would be later and would lengthen the take.
        if (!pending) b.recordEnd = rc_song_position();
        b.recordFlags = int16_t(b.recordFlags & ~kRecordingNow);
        // Copied before close_record_part, which turns the take into parts.
        recorder_state.record_stop = b.recordEnd;
        mark_take_stopped();
        record_link.close_record_part();
        record_link.punch_out_audio_tracks();
        s.permission = kPermitStopped;
        b.modeFlags = int16_t(b.modeFlags & ~kModeLocatorCheck);
    }
    return 1;
}

// An editor's take may end early here with its own status and permission; every other stop runs
// through to the release of the record slots.
void stop_type(bool er, bool eb)
{
    TransportBlock& b = rc_block();
    TransportState& s = transport_state;
    editor_replace_word.store(0);
    if (er && rc_recording()) {
        b.recordEnd = rc_song_position();
        record_link.punch_out_audio_tracks();
        TM(1);
        // The counter restarts at 2 when it leaves the positive range: 32767 + 1 becomes -32768 as
        // a 16-bit value, which is replaced by 2.
        int16_t next = int16_t(take_counter.load() + 1);
        if (next < 0) next = 2;
        take_counter.store(next);
        b.recordFlags = int16_t(b.recordFlags & ~kRecordingNow);
        close_recorded_notes_at_stop();
        if (!eb) {
            // The bits set here also make the test at the end of this routine fail, so the
            // punch-in switch survives the stop of an editor's take.
            mark_editor_recorded_slots();
            b.recordEnd = rc_song_position();
        } else {
            // The editor's take stays until Record or Play: the stop below would lose it.
            s.status = kStatusRecording | kStatusStopped;
            s.permission = kPermitEditorTakeStopped;
            return;
        }
    }
    // Has to come before the status is overwritten, since the count-in bit is read from it.
    if ((s.status & kStatusCountIn) != 0) cancel_count_in();
    s.status = kStatusStopped;
    s.permission = kPermitStopped;
    if (rc_recording()) {
        b.recordEnd = rc_song_position();
        recorder_state.record_stop = b.recordEnd;
        b.recordFlags = int16_t(b.recordFlags & ~kRecordingNow);
    }
    TM(1);
    // A take that ran becomes its parts before its slots go.
    if ((slot_record_state.record_state & kRecordStateRecording) != 0) {
        recorder_state.record_stop = b.recordEnd;
        mark_take_stopped();
        record_link.close_record_part();
    }
    record_link.release_take_slots();
    // After an ordinary take, punch-in and locator checking are switched off, so that the next
    // Play does not punch in again by itself.
    if ((b.recordFlags & kRecordTakeStarted) != 0 && editor_recorded_mask.load() == 0) {
        b.modeFlags = int16_t(b.modeFlags & kModeClearPunchAndCheck);
        b.recordFlags = int16_t(b.recordFlags & int16_t(0xBFFB));
    }
}

void play_type()
{
    TransportBlock& b = rc_block();
    TransportState& s = transport_state;
    if ((s.status & kStatusRecording) != 0) {
        s.status = int16_t(s.status | kStatusPlaying);
    } else {
        s.status = kStatusPlaying;
        // With pre-punch on, a left locator of 6144 gives 6076, and one of 50 gives 0 instead of
        // -18. While recording, the punch-in position is left as it is.
        b.punchInPosition = b.prePunch != 0 ? std::max(b.left - kPrePunchTicks, int32_t{0}) : b.left;
    }
    s.permission = kPermitPlaying;
}

}  // namespace

// With armed_slot_mask_kept set, the stored mask is the answer. Otherwise it is built from the
// assigned slots: edit slots 3 and 5 give 0x28. Numbers from 32 up have no bit and are left out.
uint32_t armed_slots()
{
    if (armed_slot_mask_kept.load() != 0) return armed_slot_mask.load();
    uint32_t mask = 0;
    for (int16_t i = 0; i < kRecordSlots; ++i) {
        const int16_t edit = assigned_edit_slot(i);
        if (edit >= 0 && edit < 32) mask |= 1u << edit;
    }
    return mask;
}

int16_t record_control_allowed(int16_t type) { return (transport_state.permission & uint16_t(type)) != 0 ? 1 : 0; }

int16_t record_control(int16_t type)
{
    // Both values are taken before the control acts, because the routines below change the flags
    // they come from.
    const bool er = editor_recording();
    const bool eb = (rc_block().recordFlags & kRecordIntoEditor) != 0;
    // Stored even if the control is then refused; record_type and the timer thread's punch rely on
    // this copy.
    editors_open_cache.store(editors_open());
    if (record_control_allowed(type) == 0) return 0;
    if (type == kControlRecord) {
        if (record_type(er, eb) == 0) return 0;
    } else if (type == kControlStop) {
        stop_type(er, eb);
    } else if (type == kControlPlay) {
        play_type();
    } else {
        return 0;
    }
    // Asked afresh after the control, since it may have started or ended the recording. The slot
    // players then see 2 only while an editor really replaces.
    const bool replacing = editor_recording() && rc_recording() && (rc_block().modeFlags & kModeReplace) != 0;
    editor_replace_word.store(replacing ? 2 : 0);
    refresh_after_control();
    return 1;
}

int16_t mark_editor_recorded_slots()
{
    for (int16_t i = 0; i < kRecordSlots; ++i) {
        const int16_t edit = slot_record_state.record_slots[i];
        if (edit >= 0 && edit < 32) editor_recorded_mask.fetch_or(1u << edit);
    }
    return 1;
}

// Answers 1 when recording or a count-in was set up, and 0 when the song plays a pre-roll up to
// the punch. A 3/4 bar is 3 * 1536 / 4 = 1152 ticks, so two bars of pre-roll before 6144 start at
// 3840.
int16_t start_count_in()
{
    TransportBlock& b = rc_block();
    TransportState& s = transport_state;
    int16_t numerator = 4, denominator = 4;
    const int32_t pos = position_to_bar(current_arrangement, b.left, &numerator, &denominator, nullptr);
    // The count-in's own time signature counts only if both its values are positive; otherwise the
    // one found at the left locator stays.
    if (b.countInDenominator >= 0 && b.countInNumerator > 0 && b.countInDenominator > 0) {
        numerator = b.countInNumerator;
        denominator = b.countInDenominator;
    }
    if (numerator <= 0) numerator = 4;
    if (denominator <= 0) denominator = 4;
    // The numerator in the high byte, as the count-in of the time entry reads it.
    const int16_t signature = int16_t(numerator * 256 + denominator);
    const int32_t bar = numerator * 1536 / denominator;
    int32_t pre = b.preRoll != 0 ? bar * b.countInBars : 0;
    // Too little song before the locator for the whole pre-roll: it is dropped altogether, and the
    // bars are counted without the song running.
    if (pos - pre < 0) pre = 0;
    int32_t start = pos - pre;
    TM(3, b.countInBars != 0 ? pos - pre : b.left);
    const bool standby = record_link.record_standby() != 0;
    if (b.countInBars == 0 || standby) {
        punch_in_on();
        if (!standby) {
            transport_link.prepare_audio_start();
            TM(2);
        }
        start_recording_now();
        return 1;
    }
    // Set only for a count-in with pre-punch; the early-take flag depends on it two lines down, so
    // the case without pre-punch fills in the length later and does not raise that flag.
    b.countInLength = pre == 0 && b.prePunch != 0 ? bar * b.countInBars : 0;
    b.modeFlags = int16_t(b.modeFlags | kModePunchIn | kModeLocatorCheck);
    if (b.countInLength != 0) b.recordFlags = int16_t(b.recordFlags | kRecordEarlyTake);
    if (pre != 0 && pos - pre < b.left) {
        b.modeFlags = int16_t(b.modeFlags & ~kModeLocatorCheck);
        b.punchInPosition = b.prePunch != 0 ? pos - kPrePunchTicks : b.left;
    } else {
        b.punchInPosition = b.left - b.countInLength - kPrePunchTicks;
    }
    if (pre == 0 && b.prePunch == 0) {
        b.punchInPosition = b.left - kPrePunchTicks;
        b.countInLength = bar * b.countInBars;
    }
    if (pre != 0) {
        b.recordFlags = int16_t(b.recordFlags & ~kRecordEarlyTake);
        s.status = kStatusPlaying;
        s.permission = kPermitPreRoll;
        refresh_transport_display();
        transport_link.prepare_audio_start();
        TM(2);
        // With the punch-in on the left locator, the point 68 ticks earlier is served by the
        // second branch of record_at_locator_crossing, which tests pre-punch itself.
        if (b.prePunch != 0) b.punchInPosition = b.left;
        return 0;
    }
    if (record_link.any_audio_record_slot() != 0) {
        int32_t punch = record_link.audio_punch_mode() == 1 ? b.left - kPrePunchTicks : b.left;
        // A locator nearer than 68 ticks to the song start leaves no room for the early punch, so
        // the locator itself is used: 50 stays 50.
        if (punch < 0 || b.prePunch == 0) punch = b.left;
        b.punchInPosition = punch;
        // The audio has to start before the count-in's target position, so the pre-roll is
        // prepared and flagged for the punch-in to find.
        if (punch < start) {
            start = punch;
            record_link.prepare_audio_preroll(::ppq_to_smpte(punch));
            s.status = int16_t(s.status | kStatusPreRoll);
        }
        audio_preroll_trigger.store(kAudioPreRollTrigger);
        if (punch < b.left) audio_preroll_difference.store(::ppq_to_smpte(b.left) - ::ppq_to_smpte(punch));
        TM(8, 0, b.countInBars, signature);
        b.lastTickPosition = pos - b.countInLength - pre;
        return 1;
    }
    TM(8, 0, b.countInBars, signature);
    b.lastTickPosition = pos - b.countInLength - pre;
    // Moves a punch-in that lies before the first counted tick to just after it, on a multiple of
    // 4. One 4/4 bar before 6144 with pre-punch gives 4540 against a first tick of 4608; (4608 +
    // 7) & ~3 makes it 4612.
    if (b.punchInPosition < b.lastTickPosition) b.punchInPosition = (b.lastTickPosition + 7) & ~3;
    return 1;
}

// Starts no take itself; the punch-in switch leaves that to the locator crossing. The status is
// written whole, which drops the stopped, count-in and pre-roll bits.
void start_recording_now()
{
    TransportState& s = transport_state;
    if (!editor_recording()) mark_replace_targets();
    if (record_link.record_standby() == 0)
        TM(2);
    else
        punch_in_on();
    s.status = kStatusRecording | kStatusPlaying;
    s.permission = kPermitCountIn;
    refresh_transport_display();
}

int16_t cancel_count_in()
{
    TransportBlock& b = rc_block();
    // The switches are kept while the clock runs or an editor's recorded slots are still marked;
    // the early-take flag goes in either case.
    if (!rc_clock_runs() && editor_recorded_mask.load() == 0)
        b.modeFlags = int16_t(b.modeFlags & kModeClearPunchAndCheck);
    b.recordFlags = int16_t(b.recordFlags & ~kRecordEarlyTake);
    return 1;
}

// Answers a negative number when a take is already running or no list could be made, otherwise the
// answer of record_control. A slot that is already a record slot is used directly, so no second
// list is created for it.
int16_t editor_record(int16_t list_id, int16_t slot)
{
    if (rc_recording()) return -1;
    for (int16_t i = 0; i < kRecordSlots; ++i)
        if (slot_record_state.record_slots[i] == slot) return record_control(kControlRecord);
    // The top bit is added to the slot number: slot 3 is passed as 0x8003, which is negative as a
    // 16-bit value.
    const int16_t made = record_link.create_editor_list(list_id, int16_t(slot | 0x8000), current_arrangement, 0);
    if (made < 0) return made;
    return record_control(kControlRecord);
}
