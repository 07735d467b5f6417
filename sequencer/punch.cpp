/*
 * Begins and ends takes as the running clock reaches the punch points. record_at_locator_crossing
 * decides from the transport block's switches whether this tick matters; the work then goes down
 * through start_takes, which picks the assigned record slots, to start_slot_take, which sets up
 * one of them. The outcome stays in shared state: flags and recordStart in the transport block,
 * start and target in recorder_state, and a recording bit that mark_take_stopped later turns into
 * "something recorded". Replace mode works in two ways: whole source tracks are muted, or, when an
 * editor records, single events are flagged.
 */
#include "sequencer/punch.h"

#include "sequencer/engine_steps.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_input.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/takes.h"

std::atomic<int16_t> take_counter{0};
std::atomic<int16_t> editor_replace_word{0};
std::atomic<int16_t> editors_open_cache{0};

namespace {

RecordLink default_record_link()
{
    // Every entry gets a function here, because the punch and the record control call through the
    // link without a null test. A replacement link has to fill them all as well.
    RecordLink l{};
    l.start_audio_preroll = [] {};
    l.punch_out_audio_tracks = [] {};
    l.start_audio_track_recording = [](TrackRecord*) {};
    // Without drag associations every track is its window's own.
    l.is_track_owner = [](TrackRecord*) -> int16_t { return 1; };
    l.prepare_audio_preroll = [](int32_t) {};
    l.any_audio_record_slot = []() -> int16_t { return 0; };
    l.audio_punch_mode = []() -> int16_t { return 0; };
    l.show_warning = [](const char* text) {
        if (slot_loading_link.show_warning != nullptr) slot_loading_link.show_warning(text);
    };
    l.close_record_part = finish_recording;
    l.release_take_slots = release_idle_record_slots;
    // The negative answer makes editor_record return at once instead of going on to record.
    l.create_editor_list = [](int16_t, int16_t, int16_t, int16_t) -> int16_t { return -1; };
    l.record_standby = []() -> uint8_t { return 0; };
    return l;
}

// The transport status word is the user-interface thread's, but the punch changes it on the
// timer thread too: every change goes through one atomic view of it.
void status_or(int16_t bits) { std::atomic_ref<int16_t>(transport_state.status).fetch_or(bits); }
void status_and(int16_t bits) { std::atomic_ref<int16_t>(transport_state.status).fetch_and(bits); }
int16_t status_now() { return std::atomic_ref<int16_t>(transport_state.status).load(); }

bool recording_now() { return (live_transport_block().recordFlags & kRecordingNow) != 0; }
bool replace_mode() { return (live_transport_block().modeFlags & kModeReplace) != 0; }
bool punch_clock_runs() { return time_record_now().running != 0; }

// Null when the slot has no source track. The slot number is not checked here, so callers stay
// within 0..kRecordSlots-1.
TrackRecord* source_track_of(int16_t record_slot)
{
    const int16_t index = slot_record_state.record_tracks[record_slot];
    if (index < 0) return nullptr;
    return get_track(index, current_arrangement);
}

// The take starts on the slots; the status and the record flags follow (the START step).
bool start_take_at(int32_t a)
{
    // If no slot could start, the status and the record flags keep their old values and the caller
    // is told so.
    if (start_takes(1) == 0) return false;
    TransportBlock& b = live_transport_block();
    // start_slot_take has just set recordStart to the song position less the latency. With the
    // clock standing, the crossing tick itself replaces that value.
    if (!punch_clock_runs()) b.recordStart = a;
    status_or(kStatusRecording);
    // Stopped and the two internal bits go; a count-in is over once its take starts.
    status_and(int16_t(0xE5 & ~kStatusCountIn));
    b.recordFlags = int16_t(b.recordFlags | kRecordingNow | kRecordTakeStarted | kRecordEarlyTake);
    return true;
}

// The status shows recording and playing from here on, whether or not a take is started below.
void at_left_locator(int32_t a, bool er)
{
    TransportBlock& b = live_transport_block();
    status_or(kStatusRecording | kStatusPlaying);
    b.modeFlags = int16_t(b.modeFlags & ~kModeLocatorCheck);
    b.recordFlags = int16_t(b.recordFlags & ~(kRecordEarlyTake | kRecordPrePunch));
    if (er && replace_mode()) editor_replace_word.store(2);
    post_transport_request(kRequestPanel);
    // With the punch-in position on the left locator, the take has already begun earlier in the
    // same crossing; the recording_now() test then prevents a second start.
    if (!recording_now() && punch_clock_runs() && (b.recordOptions & kRecordOptionNoTakeAtLocator) == 0) {
        if (!er) mark_replace_targets();
        start_take_at(a);
    }
}

}  // namespace

RecordLink record_link = default_record_link();
void reset_record_link() { record_link = default_record_link(); }

// The functions read the position and the locators at each call, so the finisher sees values
// changed after this installation.
void install_take_links()
{
    arrangement_link.song_position = [] { return song_position.load(); };
    arrangement_link.left_locator = [] { return live_transport_block().left; };
    arrangement_link.right_locator = [] { return live_transport_block().right; };
}

// Without the recording bit nothing changes, so a second call after the same take has no effect.
void mark_take_stopped()
{
    uint16_t& state = slot_record_state.record_state;
    if ((state & kRecordStateRecording) == 0) return;
    state = uint16_t((state & ~kRecordStateRecording) | kRecordStateSomethingRecorded);
}

void count_take() { take_counter.fetch_add(1); }

// Stricter than a look at record_slots: the edit slot must be in range, marked in use and have a
// record, so callers may use its table entry without further tests.
int16_t assigned_edit_slot(int16_t record_slot)
{
    if (record_slot < 0 || record_slot >= kRecordSlots) return -1;
    const int16_t edit = slot_record_state.record_slots[record_slot];
    if (edit < 0 || edit >= kEditSlots || edit_slot_table.in_use[edit] == 0 || edit_slot_table.slots[edit] == nullptr)
        return -1;
    return edit;
}

// Tests only the stored number. A slot whose edit slot is no longer in use still counts here,
// though assigned_edit_slot answers -1 for it.
int16_t any_record_slot()
{
    for (int16_t i = 0; i < kRecordSlots; ++i)
        if (slot_record_state.record_slots[i] >= 0) return 1;
    return 0;
}

int16_t record_tracks_have_marked_part()
{
    for (int16_t i = 0; i < kRecordSlots; ++i) {
        if (assigned_edit_slot(i) < 0) continue;
        TrackRecord* track = source_track_of(i);
        if (track == nullptr) continue;
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
            if ((p->flags & kRecordInEditSlot) != 0) return 1;
    }
    return 0;
}

// Mutes the source tracks so that the old material is silent under the new take. An editor's take
// is left out, since mark_replaced_events handles it event by event. The answer 1 means replace
// mode applies, even if no track was found to mute.
int16_t mark_replace_targets()
{
    if (!replace_mode() || editor_recording()) return 0;
    for (int16_t i = 0; i < kRecordSlots; ++i) {
        if (slot_record_state.record_slots[i] < 0) continue;
        TrackRecord* track = source_track_of(i);
        if (track == nullptr) continue;
        track->state |= kTrackMuted;
        set_part_mute(track, true);
    }
    return 1;
}

// Flags the events that playback has already passed but that lie at or after recordStart, which
// must therefore be set before the call. With recordStart 1000 and nodes at 1200, 1000 and 960
// behind the read node, the first two are flagged and the walk ends at 960.
int16_t mark_replaced_events(int16_t edit_slot)
{
    if (!editor_recording() || !replace_mode()) return 0;
    TrackPlayer* player = find_slot_player(edit_slot);
    if (player == nullptr) return 0;
    const int32_t from = live_transport_block().recordStart;
    // Slots outside 0..31 have no bit in the mask; their events are still flagged, but
    // recorded_slot_mask stays unchanged.
    const uint32_t bit = edit_slot >= 0 && edit_slot < 32 ? 1u << edit_slot : 0;
    int16_t marked = 0;
    // Backwards from the read node down to the head sentinel (its prev is null).
    for (auto* n = static_cast<EventNode*>(player->readPos); n != nullptr && n->prev != nullptr && n->position >= from;
         n = n->prev) {
        if (n->next == nullptr) continue;   // the tail sentinel
        n->flags |= kReplacedEventMark;
        recorded_slot_mask.fetch_or(bit);
        marked = 1;
    }
    return marked;
}

void start_slot_take(TrackRecord* track, int16_t slot)
{
    TransportBlock& b = live_transport_block();
    const int16_t edit = assigned_edit_slot(slot);
    if (track == nullptr || edit < 0) return;
    EditSlotRecord* list = edit_slot_table.slots[edit];
    input_state.sysexPort = -1;
    // Only the first slot to record advances the counter. It sets kRecordingNow further down, so
    // the slots after it in the same start_takes loop keep the same take number and the sysex
    // state already reset.
    if (!recording_now()) {
        const int16_t take = int16_t(take_counter.fetch_add(1) + 1);
        b.takeNumber = take;
        input_state.sysexFill = 0;
        input_state.sysexBlockAllocated = 0;
    }
    const int32_t position = song_position.load();
    // recordStart lies earlier than the song position by the latency, while the slot range below
    // starts at the uncorrected position or, in cycle mode, at the left locator.
    b.recordStart = position - latency_ticks_now();
    if (!editor_recording()) {
        const bool cycle = (b.modeFlags & kModeCycle) != 0;
        set_slot_range_start(list->head, cycle ? b.left : position);
        set_slot_range_end(list->head, cycle ? b.right : position + kTakeRangeWithoutCycle);
    }
    lap_pending[slot] = 1;
    if (TrackPlayer* player = find_slot_player(edit)) player->audioIndex = uint8_t(slot);
    const bool audio = track->track_class == kTrackClassAudio;
    // Extras exist only for the first kPlayerSlots edit slots, so each use below tests the
    // pointer.
    SlotRecordExtra* extra = edit < kPlayerSlots ? &slot_record_extras[edit] : nullptr;
    if (audio && extra != nullptr) extra->flags |= kSlotOnlyMarkers;
    mark_replaced_events(edit);
    if (extra != nullptr) extra->lapFirst = extra->lapLast = nullptr;
    // A slot marked as recording nothing does not switch recording on, except for a style player
    // track.
    if (track->track_class == kTrackClassStylePlayer || extra == nullptr || (extra->flags & kSlotRecordsNothing) == 0)
        b.recordFlags = int16_t(b.recordFlags | kRecordingNow | kRecordTakeStarted);
    // What the take finisher reads of this take.
    recorder_state.record_start = b.recordStart;
    recorder_state.transport_flags = uint16_t(b.modeFlags);
    // The target of an audio take is its track; other takes go to the part or track at the head of
    // the edit list.
    recorder_state.record_target[slot] = audio ? track : list->head.part;
    slot_record_state.record_state |= kRecordStateRecording;
    if (audio && record_link.is_track_owner(track) != 0) record_link.start_audio_track_recording(track);
}

int16_t start_takes(int16_t)
{
    TransportBlock& b = live_transport_block();
    int16_t started = 0;
    for (int16_t i = 0; i < kRecordSlots; ++i) {
        const int16_t edit = assigned_edit_slot(i);
        if (edit < 0) continue;
        if (editor_recording()) b.recordFlags = int16_t(b.recordFlags | kRecordIntoEditor);
        TrackRecord* rec = edit_slot_table.slots[edit]->head.part;
        if (rec == nullptr) continue;
        // An audio slot may hold a part; the take needs the track that owns it, because
        // start_slot_take judges by the track class and hands the track to the audio side.
        if (rec->track_class == kTrackClassAudio && is_part_record(rec)) rec = track_of_part(rec);
        if (rec == nullptr) continue;
        start_slot_take(rec, i);
        started = 1;
    }
    return started;
}

// Needs an exact hit, so it must be called for each tick concerned. With left at 6144 and the
// punch-in position at 6076, the take starts at 6076 and the call returns; at 6144 the else branch
// runs at_left_locator, which finds recording on and starts nothing more.
void record_at_locator_crossing(int32_t a)
{
    if (any_record_slot() == 0) return;
    TransportBlock& b = live_transport_block();
    const bool er = editor_recording();
    if ((b.modeFlags & kModePunchIn) != 0) {
        const bool marked = record_tracks_have_marked_part() != 0;
        if (a == b.punchInPosition) {
            // Open editors combined with a marked part hold back an ordinary take; an editor's own
            // recording is not held back.
            const bool editorsHold = editors_open_cache.load() != 0 && !er && marked;
            if (!editorsHold && !recording_now() && (b.recordOptions & kRecordOptionNoTakeAtLocator) == 0) {
                if (punch_clock_runs()) b.recordFlags = int16_t(b.recordFlags | kRecordPrePunch);
                mark_replace_targets();
                if ((status_now() & kStatusPreRoll) != 0) record_link.start_audio_preroll();
                if (!start_take_at(a)) return;
            }
            if (b.punchInPosition == b.left && (er || !marked)) at_left_locator(a, er);
            // Elsewhere than on the left locator the tick is finished, and the punch-out test
            // below is not reached.
            if (b.punchInPosition != b.left) return;
        } else {
            if (a == b.left - kPrePunchTicks && !marked && !recording_now() && b.prePunch != 0) {
                b.recordFlags = int16_t(b.recordFlags | kRecordPrePunch);
                if (punch_clock_runs() && (status_now() & kStatusPreRoll) == 0) {
                    mark_replace_targets();
                    start_takes(1);
                }
            }
            if (a == b.left && (er || !marked)) at_left_locator(a, er);
        }
    }
    // In cycle mode the right locator starts the next lap instead of ending the take, so punch-out
    // is passed over.
    if (a == b.right && (b.modeFlags & kModePunchOut) != 0 && recording_now() && (b.modeFlags & kModeCycle) == 0) {
        b.recordEnd = a;
        close_recorded_notes_at_stop();
        record_link.punch_out_audio_tracks();
        if (!er || (b.recordFlags & kRecordIntoEditor) == 0) {
            b.recordFlags = int16_t(b.recordFlags & ~kRecordingNow);
            // The take is only closed on request: the posted bit is what stop_request_pending
            // sees, and recordEnd already holds the exact locator position by then.
            post_transport_request(kRequestPanel | kRequestEndTake);
        }
    }
}
