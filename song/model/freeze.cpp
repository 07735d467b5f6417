/*
 * Writes the play parameters of parts, such as delay, transpose and volume, into their event data
 * and then resets them, so that the data itself holds their effect. freeze_play_parameters marks
 * the parts to convert in the current arrangement, asks before it touches shared data, gives
 * sharing parts data of their own and freezes them one by one. Each new stream is complete before
 * it replaces the old one, so running out of blocks leaves that part's events as they were.
 */
#include "song/model/freeze.h"

#include <algorithm>
#include <array>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"

namespace {

constexpr uint16_t kChangedForNewData = 0x27; // change flag bits 0-2 and 5

bool freeze_held(const TrackRecord* r) { return (r->flags & kRecordInEditSlot) != 0; }
bool freeze_group_part(const TrackRecord* r) { return r->track_class == kTrackClassGroup || is_group_record(r); }
bool freezable(const TrackRecord* r) { return !is_hidden_record(r) && !freeze_held(r) && !freeze_group_part(r) && !is_time_locked(r); }
bool freeze_marked(const TrackRecord* r) { return (r->flags94 & kFlags94Freeze) != 0; }

// The compensation percentage of an index; one out of the table (a damaged file) is 100 %.
int32_t compensation_percent(uint8_t index) { return index < 8 ? kCompensationPercent[index] : 100; }

// -1 stands for a parameter that is off: freeze_part_play_parameters writes no event for it. Pan
// is left to the caller, and on an audio record only the delay changes.
void reset_play_parameters(TrackRecord* r)
{
    r->delay = 0;
    if (is_audio_record(r)) return;
    r->transpose = 0;
    r->velocity_shift = 0;
    r->length_comp = 0;
    r->velocity_comp = 0;
    r->bank_msb = r->bank_lsb = r->volume = r->program = -1;
}

TrackRecord* selected_track_for_freeze(int16_t arrangement)
{
    if (arrangement_link.first_selected_track != nullptr) return arrangement_link.first_selected_track(arrangement);
    TrackRecord* head = head_of_arrangement(arrangement);
    for (TrackRecord* r = head != nullptr ? head->next : nullptr; r != nullptr && is_track_record(r); r = r->next)
        if ((r->flags & kRecordSelected) != 0) return r;
    return nullptr;
}

// An event that a parameter puts at part position 0: it takes the place of the first such
// event already there, or goes in front of the copied events.
struct StartEvent {
    PackedEvent record{};
    PackedEvent* replaces = nullptr;
};

PackedEvent start_channel_event(uint8_t kind, uint8_t channel, uint8_t data1, uint8_t data2)
{
    PackedEvent e{};
    e.status = static_cast<uint8_t>(kind | channel);
    e.data1 = static_cast<uint8_t>(data1 & 0x7F);
    e.data2 = static_cast<uint8_t>(data2 & 0x7F);
    set_packed_position(e, 0);
    return e;
}

// The event as the part's parameters would play it.
PackedEvent frozen_event(const PackedEvent& source, const TrackRecord* part)
{
    PackedEvent e = source;
    const bool audio = is_audio_record(part);
    // The upper limit 0xFFFFFD keeps a late event below the positions that mark stream ends. An
    // event at 100 with a delay of -120 lands at 0.
    const int32_t moved = std::clamp(packed_position(e) + int32_t{part->delay}, 0, kLongDataPlaceholder - 1);
    set_packed_position(e, moved);
    if (audio) return e;
    if (e.status >= 0x80 && e.status < 0xF0 && part->channel != -1)
        e.status = static_cast<uint8_t>((e.status & 0xF0) | (part->channel & 0x0F));
    if (e.status >= 0x90 && e.status <= 0x9F) {
        // The mask keeps the first byte below 0x80, so a note cannot turn into a continuation
        // record: 120 + 12 is stored as 4.
        e.data1 = static_cast<uint8_t>((e.data1 + part->transpose) & 0x7F);
        // The percentage is applied and capped before the shift is added. At 150 %, velocity 100
        // gives 150, capped to 127, and a shift of -10 then makes it 117. Bit 7 of data2 is a
        // separate flag and is carried over.
        int32_t velocity = std::min(127, (e.data2 & 0x7F) * compensation_percent(part->velocity_comp) / 100);
        velocity = std::min(127, velocity + part->velocity_shift);
        if (velocity < 0) velocity = 1;
        e.data2 = static_cast<uint8_t>((e.data2 & 0x80) | velocity);
    }
    return e;
}

}  // namespace

// The old stream is not freed here because other parts still use it. On failure the unfinished
// copy is freed, the part keeps its shared data and the answer is 0.
int16_t unshare_part_data(TrackRecord* part)
{
    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data == nullptr) return 0;
    if (copy_packed_stream(part->data, data) == nullptr || out_of_memory != 0) {
        free_packed_data(block_of_payload(data));
        return 0;
    }
    part->data = data;
    part->flags &= static_cast<uint8_t>(~kRecordSharesData);
    arrangement_link.mark_arrangement_changed(part->arrangement, kChangedForNewData);
    scan_part_end(part, true);
    arrangement_link.notify_association(kAssociationPart, kAssociationDataChanged, part);
    return 1;
}

// Answers 1 also when there is nothing to convert: no part, no data or a group part. 0 means that
// blocks ran out, and the part is then unchanged.
int16_t freeze_part_play_parameters(TrackRecord* part)
{
    if (part == nullptr || part->data == nullptr || freeze_group_part(part)) return 1;
    const uint8_t channel = static_cast<uint8_t>(part->channel == -1 ? 0 : part->channel & 0x0F);
    const bool audio = is_audio_record(part);
    PackedEvent* old = part->data;
    std::array<StartEvent, 5> start{};
    int count = 0;
    auto place = [&](uint8_t kind, int16_t number, uint8_t data1, uint8_t data2) {
        StartEvent& s = start[count++];
        s.record = start_channel_event(kind, channel, data1, data2);
        s.replaces = find_controller_event(old, kind, number, 0);
        // Only an event at position 0 gives way to the parameter; a later one must stay, since it
        // changes the value in the course of the part.
        if (s.replaces != nullptr && packed_position(*s.replaces) != 0) s.replaces = nullptr;
    };
    if (!audio) {
        if (part->bank_lsb != -1) {
            // The bank is placed before the program because MIDI applies a bank select at the next
            // program change.
            place(0xB0, 0, 0, static_cast<uint8_t>(part->bank_msb));
            place(0xB0, 32, 32, static_cast<uint8_t>(part->bank_lsb));
        }
        if (part->program != -1) place(0xC0, -1, static_cast<uint8_t>(part->program), 0);
    }
    if (part->volume != -1) place(0xB0, 7, 7, static_cast<uint8_t>(part->volume));
    if (part->track_class == kTrackClassMidi && part->pan != -1) place(0xB0, 10, 10, static_cast<uint8_t>(part->pan));

    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data == nullptr) return 0;
    PackedEvent* at = data;
    // After a failed write the remaining calls do nothing, so one test behind the loop covers them
    // all.
    auto put = [&](const PackedEvent& e) {
        if (at != nullptr && out_of_memory == 0) at = put_packed(at, e);
    };
    for (int i = 0; i < count; ++i)
        if (start[i].replaces == nullptr) put(start[i].record);
    const int32_t length_percent = compensation_percent(part->length_comp);
    for (PackedEvent* r = old; r != nullptr && !is_end_record(*r) && at != nullptr;) {
        if (is_continuation(*r)) { // continuation with no event before it: copied as it is
            put(*r);
            r = packed_next(r);
            continue;
        }
        const auto* replacement = std::find_if(start.begin(), start.begin() + count,
                                               [&](const StartEvent& s) { return s.replaces == r; });
        const bool note = !audio && r->status >= 0x90 && r->status <= 0x9F;
        // A replacement is written at position 0 as it stands, without the part's delay.
        put(replacement != start.begin() + count ? replacement->record : frozen_event(*r, part));
        PackedEvent* next = packed_next(r);
        // This must come before the length step below, which would otherwise scale the time record
        // as if it were a note length.
        if (is_time_locked(part) && next != nullptr && is_continuation(*next)) { // its time record
            put(*next);
            next = packed_next(next);
        }
        if (note && next != nullptr && is_continuation(*next)) {
            PackedEvent n = *next;
            // The first continuation of a note holds the length in the upper two position bytes,
            // low byte first. At 150 %, a length of 400 becomes 600 and is stored as 0x58, 0x02;
            // larger results stop at 65535.
            const int32_t length = n.position[1] | (n.position[2] << 8);
            const int32_t scaled = std::min(0xFFFF, length_percent * length / 100);
            n.position[1] = static_cast<uint8_t>(scaled);
            n.position[2] = static_cast<uint8_t>(scaled >> 8);
            put(n);
            next = packed_next(next);
        }
        for (; next != nullptr && is_continuation(*next); next = packed_next(next)) put(*next);
        r = next;
    }
    PackedEvent end{};
    set_end_record(end);
    put(end);
    if (at == nullptr || out_of_memory != 0) {
        free_packed_data(block_of_payload(data));
        return 0;
    }
    // Playback stops before the swap because the old stream may be freed a few steps below, and it
    // restarts only after the new data has been scanned.
    stop_part_playback(part);
    arrangement_link.redraw_part(part);
    // The switch comes before the count of copies below, so that this part no longer refers to the
    // old stream when that is counted.
    part->data = data;
    part->flags &= static_cast<uint8_t>(~kRecordSharesData);
    // The old data stays with the parts that still share it; with none left it goes.
    if (count_part_copies(part->arrangement, old) == 0) free_packed_data(block_of_payload(old));
    // The events now contain these values; left in place, the parameters would be applied a second
    // time.
    reset_play_parameters(part);
    if (part->track_class == kTrackClassMidi) part->pan = -1;
    scan_part_end(part, true);
    restart_part_playback(part);
    return 1;
}

int16_t freeze_play_parameters()
{
    const int16_t arrangement = current_arrangement;
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return 0;
    // Marks of an earlier run are still set, as nothing clears them when the command ends.
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next)
        r->flags94 &= static_cast<uint8_t>(~kFlags94Freeze);
    int marks = 0;
    int sharing = 0;
    auto mark = [&](TrackRecord* p) {
        p->flags94 |= kFlags94Freeze;
        ++marks;
        if ((p->flags & kRecordSharesData) != 0) ++sharing;
    };
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if ((p->flags & kRecordSelected) != 0 && freezable(p)) mark(p);
    });
    // With no freezable part selected, the freezable parts of the selected track are taken
    // instead.
    if (marks == 0) {
        TrackRecord* track = selected_track_for_freeze(arrangement);
        if (track != nullptr) {
            reset_play_parameters(track);
            for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
                if (freezable(p)) mark(p);
        }
    }
    if (marks == 0) return 0;
    if (sharing > 0 && slot_record_state.batch_quiet == 0 &&
        arrangement_link.ask(get_message_text(kTextFreezeShared), get_message_text(kTextFreezeCancel),
                             get_message_text(kTextFreezeGo)) == 0)
        return 0;
    arrangement_link.open_undo_edit(get_message_text(kTextFreezeUndo));
    arrangement_link.set_busy_cursor(true);
    bool exhausted = false;
    // The callback has no way to stop the walk, so exhausted turns the remaining visits into
    // no-ops. A sharing part first gets its own data, then the undo copy is kept, and only then
    // are its events replaced.
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if (exhausted || !freeze_marked(p) || is_hidden_record(p) || freeze_held(p)) return;
        if ((p->flags & kRecordSharesData) != 0 && unshare_part_data(p) == 0) {
            exhausted = true;
            return;
        }
        arrangement_link.keep_undo_copy(p);
        if (freeze_part_play_parameters(p) == 0) exhausted = true;
    });
    arrangement_link.set_busy_cursor(false);
    // Blocks that ran out end the command: the parts frozen so far stay frozen.
    return exhausted ? 0 : 1;
}
