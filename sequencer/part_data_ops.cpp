/*
 * Reworks packed event streams in place: scaling times, dropping events, splitting at silences and
 * renumbering track mutes. A stream is walked with packed_next up to its end record; a
 * continuation record belongs to the event before it, so walks skip it or treat it along with that
 * event. Code that moves or removes records stops playback first, then rescans the part's end and
 * restarts. The gap split works piece by piece, each step handing back the piece behind the cut.
 * The two install functions at the end hang these operations into link tables, through which the
 * arrangement reader, the arrangement code and the MIDI import reach them.
 */
#include "sequencer/part_data_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "sequencer/live_edits.h"
#include "sequencer/part_dissolve.h"
#include "sequencer/part_edits.h"
#include "sequencer/transport.h"
#include "sequencer/transport_keys.h"
#include "song/model/arrangement_link.h"
#include "song/files/arrangement_section.h"
#include "song/files/midi_import.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/group_parts.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/bar_position.h"

namespace {

constexpr int kOpsStoredLocators = 10;
constexpr int32_t kOpsLastEventPosition = 0xFFFFFD;   // an event past this would read as an end
constexpr int kOpsMaxGapPieces = 0x10000;             // a damaged part cannot keep the split going

// The product is formed in 64 bits, so a 32-bit value cannot overflow before the clamp. Division
// drops the fraction: 5 times 3 / 2 gives 7. A zero denominator leaves the value unscaled but
// still clamped.
int32_t ops_scaled(int64_t value, int16_t numerator, int16_t denominator, int64_t low, int64_t high)
{
    if (denominator == 0) return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
    return static_cast<int32_t>(std::clamp<int64_t>(value * numerator / denominator, low, high));
}

// The sum is done in int, so it saturates instead of wrapping: 20000 gives 32767.
int16_t ops_doubled_delay(int16_t delay) { return static_cast<int16_t>(std::clamp(delay * 2, -32768, 32767)); }

bool ops_is_note_on(const PackedEvent& e) { return (e.status & 0xF0) == 0x90; }

// The continuation record right after an event record, or null.
PackedEvent* ops_continuation_after(PackedEvent* event)
{
    PackedEvent* c = packed_next(event);
    return c != nullptr && is_continuation(*c) ? c : nullptr;
}

// The length lies low byte first in position[1] and position[2]: 300 (0x012C) is stored as 0x2C,
// 0x01.
uint16_t ops_note_length(const PackedEvent& c) { return static_cast<uint16_t>(c.position[1] | c.position[2] << 8); }
// Only the low 16 bits are kept, so callers clamp to 0xFFFF beforehand.
void ops_set_note_length(PackedEvent& c, uint32_t length)
{
    c.position[1] = static_cast<uint8_t>(length);
    c.position[2] = static_cast<uint8_t>(length >> 8);
}

// 3/4 gives 1152 ticks and 4/4 gives 1536. An unusable signature counts as a whole note, and the
// result is at least 1, so a bar is never empty in the gap comparisons.
int32_t ops_bar_ticks(int16_t numerator, int16_t denominator)
{
    if (denominator <= 0 || numerator <= 0) return kWholeNoteTicks;
    return std::max<int32_t>(1, kWholeNoteTicks * numerator / denominator);
}

// The bar length at a song position of the arrangement; its start goes to *bar_start.
int32_t ops_bar_at(int16_t arrangement, int32_t position, int32_t* bar_start)
{
    int16_t numerator = 4, denominator = 4;
    const int32_t start = position_to_bar(arrangement, std::max(position, 0), &numerator, &denominator, nullptr);
    // With a negative arrangement and no bar found, the position itself serves as the bar start.
    if (bar_start != nullptr) *bar_start = start == kNoArrangementBar && arrangement < 0 ? position : start;
    return ops_bar_ticks(numerator, denominator);
}

// Null for missing data as well as for a stream that holds nothing before its end record.
PackedEvent* ops_first_event(PackedEvent* data)
{
    for (PackedEvent* r = data; r != nullptr; r = packed_next(r)) {
        if (is_continuation(*r)) continue;
        return is_end_record(*r) ? nullptr : r;
    }
    return nullptr;
}

// Looks only behind the given part and wants the exact start, which is how the split finds the
// piece it has just made.
TrackRecord* ops_piece_at(TrackRecord* part, int32_t start)
{
    for (TrackRecord* p = part->part_next; p != nullptr; p = p->part_next)
        if (!is_hidden_record(p) && p->start == start) return p;
    return nullptr;
}

// The part takes a copy of data that other parts share, so that moving its events leaves
// theirs alone; false when no block could be had.
bool ops_own_data(TrackRecord* part)
{
    // A count of one or less means nobody else reads this stream, so it can be changed directly.
    if (part->data == nullptr || count_part_copies(part->arrangement, part->data) <= 1) return true;
    PackedEvent* own = new_packed_stream(kPurposePartData);
    // On failure the half-made copy is freed and the part keeps the shared stream untouched.
    if (own == nullptr || copy_packed_stream(part->data, own) == nullptr || out_of_memory != 0) {
        if (own != nullptr) free_packed_data(block_of_payload(own));
        return false;
    }
    // The old stream is not freed here: the other parts still use it.
    part->data = own;
    part->flags &= static_cast<uint8_t>(~kRecordSharesData);
    scan_part_end(part, false);
    return true;
}

// One step of the gap split: the piece behind the split, or null when the part needs no
// split (or is gone: *deleted).
TrackRecord* ops_split_at_first_gap(TrackRecord* p, bool* deleted)
{
    const int16_t arrangement = p->arrangement;
    int32_t bar = ops_bar_at(arrangement, p->start, nullptr);
    p->flags69 |= kRecordShiftDone;
    PackedEvent* first = ops_first_event(p->data);
    if (first == nullptr) {
        delete_part(p, arrangement);
        *deleted = true;
        return nullptr;
    }
    // Event positions count from the part's start, not from the start of the song.
    const int32_t first_position = packed_position(*first);
    if (first_position >= bar) {
        // Empty leading bars go: the part starts at the bar of its first event.
        int32_t bar_start = 0;
        // The bar length is read again at the first event, as the time signature may differ there.
        // With a part at 1536 and its first event at 3200 in 4/4, the song position is 4736, its
        // bar starts at 4608, the shift is 3072 and the event ends up at 128.
        bar = ops_bar_at(arrangement, static_cast<int32_t>(clamp_position(int64_t{p->start} + first_position)), &bar_start);
        const int32_t shift = bar_start - p->start;
        // A shift beyond the first event would make its position negative. The private copy is
        // asked for last, so it is made only when the shift will really happen; without it the
        // part stays where it is.
        if (shift > 0 && shift <= first_position && ops_own_data(p)) {
            stop_part_playback(p);
            shift_event_positions(p->data, kEndOfPart, -shift);
            // Shortening by the shift keeps the part's end at the same place in the song.
            p->length = std::max(p->length - shift, 1);
            move_part(p, p->track_number, arrangement, bar_start);
            scan_part_end(p, false);
            restart_part_playback(p);
        }
    }
    // max_end is the furthest point reached by any sound so far, gap_end the place where a long
    // enough silence ends, or -1.
    int32_t max_end = 0;
    int32_t gap_end = -1;
    for (PackedEvent* r = p->data; r != nullptr; r = packed_next(r)) {
        if (is_continuation(*r)) continue;
        if (is_end_record(*r)) break;
        const int32_t position = packed_position(*r);
        // Silence is measured from the furthest end, not from the previous event. After a note at
        // 0 of length 2000 in 4/4, an event at 3000 leaves no gap (1000 ticks), while one at 3600
        // does (1600).
        if (position - max_end >= bar) {
            gap_end = position;
            break;
        }
        int32_t end = position;
        if (p->track_class == kTrackClassAudio) {
            end = packing_link.audio_event_end(r, p);
        } else if (ops_is_note_on(*r)) {
            // Events other than note-ons, and notes without a continuation record, end where they
            // start.
            if (const PackedEvent* c = ops_continuation_after(r)) end = position + ops_note_length(*c);
        }
        max_end = std::max(max_end, end);
    }
    if (gap_end < 0) {
        // A silent tail of a bar or more counts as a gap too. The piece cut off there holds no
        // events, so the next step deletes it.
        if (p->length - max_end < bar) return nullptr;
        gap_end = p->length;
    }
    const int64_t sounding_end = int64_t{p->start} + max_end;
    int32_t s = 0;
    // A silence of exactly four bars is cut right where the sound ends. Otherwise the cut falls on
    // the bar line at or before one bar past that end: sound ending at 2000 in 4/4 looks at 3536
    // and cuts at 3072.
    if (int64_t{gap_end} - max_end == int64_t{4} * bar)
        s = clamp_position(sounding_end);
    else
        ops_bar_at(arrangement, clamp_position(sounding_end + bar), &s);
    // The cut must lie behind the part's start, or the first piece would have no length.
    if (s <= p->start) s = clamp_position(int64_t{p->start} + bar);
    // The pieces are new parts: none of them needs an undo copy of its own.
    p->flags |= kRecordWorkMark;
    TrackRecord* track = p;
    while (track->part_back != nullptr) track = track->part_back;
    tidy_arrangement(track, p);
    const int16_t split = split_part(p, s);
    tidy_arrangement(track, p);
    // The caller goes on with the piece that starts at the cut; any other answer from the split
    // ends the chain.
    return split == 1 ? ops_piece_at(p, s) : nullptr;
}

}  // namespace

// The stream is changed in place, so every part sharing it sees the new positions;
// double_part_resolution therefore keeps sharing parts away from here.
void scale_part_times(TrackRecord* part, int16_t n, int16_t d)
{
    if (part == nullptr || d == 0) return;
    part->start = ops_scaled(part->start, n, d, 0, 0x7FFFFFFE);
    part->length = ops_scaled(part->length, n, d, 0, 0x7FFFFFFE);
    part->delay = ops_doubled_delay(part->delay);
    for (PackedEvent* r = part->data; r != nullptr; r = packed_next(r)) {
        if (is_continuation(*r)) continue;
        if (is_end_record(*r)) break;
        set_packed_position(*r, ops_scaled(packed_position(*r), n, d, 0, kOpsLastEventPosition));
        if (!ops_is_note_on(*r)) continue;
        PackedEvent* c = ops_continuation_after(r);
        if (c == nullptr) continue;
        // A length of 40000 doubled would be 80000 and is held at 65535.
        ops_set_note_length(*c, static_cast<uint32_t>(ops_scaled(ops_note_length(*c), n, d, 0, 0xFFFF)));
        // The 11-bit field of bytes 4-5 doubles; its top bit is lost, bits 3-7 of byte 4 stay.
        const uint16_t field = static_cast<uint16_t>(((c->status & 0x07) << 8 | c->data2) * 2 & 0x7FF);
        // A field of 0x380 doubles to 0x700: 7 goes into the low bits of the status byte and 0
        // into data2.
        c->status = static_cast<uint8_t>((c->status & 0xF8) | field >> 8);
        c->data2 = static_cast<uint8_t>(field);
    }
}

void double_part_resolution(TrackRecord* part)
{
    if (part == nullptr) return;
    // Scaling a shared stream once per part would double its events repeatedly, so here only the
    // part's own record changes.
    if ((part->flags & (kRecordSharesData | kRecordGroupPart)) == 0) {
        scale_part_times(part, 2, 1);
        return;
    }
    part->start = ops_scaled(part->start, 2, 1, 0, 0x7FFFFFFE);
    part->length = ops_scaled(part->length, 2, 1, 0, 0x7FFFFFFE);
    part->delay = ops_doubled_delay(part->delay);
}

void double_arrangement_resolution(int16_t slot)
{
    if (slot < 0 || slot >= kSongArrangements) return;
    if (uint8_t* companion = arrangement_table.companions[slot]) {
        for (const int base : {kCompanionStoredLeft, kCompanionStoredRight})
            for (int i = 0; i < kOpsStoredLocators; ++i) {
                int32_t v = 0;
                // The table is raw bytes with no promised alignment, hence the copy in and out.
                std::memcpy(&v, companion + base + 4 * i, sizeof v);
                v = ops_scaled(v, 2, 1, INT32_MIN, INT32_MAX);
                std::memcpy(companion + base + 4 * i, &v, sizeof v);
            }
    }
    for (int g = 0; g < kGroupTableEntries; ++g) {
        if (group_heads[g].owner_or_count != slot) continue;
        GroupNode* tail = &group_tails[g];
        GroupNode* member = group_heads[g].next;
        if (member == nullptr || member == tail) continue;
        // Stepping on before the first scaling leaves the first member's offset as it is.
        for (member = member->next; member != nullptr && member != tail; member = member->next)
            member->offset = ops_scaled(member->offset, 2, 1, INT32_MIN + 2, INT32_MAX - 1);
    }
}

// Compacts the stream with a read and a write pointer. With events A, B, C and B rejected, C is
// copied over B and the end record goes where C stood.
int16_t delete_part_events_if(TrackRecord* part, StatusPredicate keep)
{
    if (part == nullptr || part->data == nullptr || keep == nullptr) return 1;
    stop_part_playback(part);
    stop_part_players(part->data);
    PackedEvent* r = part->data;
    PackedEvent* w = part->data;
    // A continuation record follows the verdict on its event; any that precede the first event are
    // kept.
    bool kept = true;
    for (; r != nullptr; r = packed_next(r)) {
        if (!is_continuation(*r)) {
            if (is_end_record(*r)) break;
            kept = keep(r->status);
        }
        if (!kept) continue;
        // The write position never passes the read position: it steps through the same blocks.
        if (w != r) *w = *r;
        w = packed_next(w);
    }
    // The write position is null only when a stream without an end record ran out with nothing
    // removed; there is then no place for an end.
    if (w != nullptr) {
        PackedEvent end{};
        set_end_record(end);
        *w = end;
        EventBlock* last = block_of_record(w);
        EventBlock* behind = last->forward;
        // The chain is cut before the rest is freed, so the part never links to freed blocks.
        // dummy_block only marks the end of a chain and must not be freed.
        if (behind != nullptr && behind != &dummy_block) {
            last->forward = nullptr;
            free_block_list(behind);
        }
        part->last_block = last;
    }
    scan_part_end(part, false);
    restart_part_playback(part);
    return 1;
}

int16_t split_part_at_gaps(TrackRecord* part)
{
    if (part == nullptr) return 0;
    if (current_arrangement == -1) current_arrangement = 0;
    const int16_t arrangement = part->arrangement;
    clear_track_flags(arrangement, kRecordWorkMark);
    int16_t answer = 1;
    std::vector<TrackRecord*> pieces;
    TrackRecord* p = part;
    // Each pass treats one piece and takes the piece behind its cut as the next; running out of
    // memory ends the work with the pieces made so far.
    for (int piece = 0; p != nullptr && piece < kOpsMaxGapPieces && out_of_memory == 0; ++piece) {
        bool deleted = false;
        TrackRecord* next = ops_split_at_first_gap(p, &deleted);
        // Only the loss of the original part counts as failure; empty later pieces simply vanish.
        if (deleted && piece == 0) answer = 0;
        // A deleted part must stay out of the list, because the marks are set through these
        // pointers afterwards.
        if (!deleted) pieces.push_back(p);
        p = next;
    }
    // The data changes of later splits clear the mark on the whole arrangement: set it again.
    for (TrackRecord* q : pieces) q->flags69 |= kRecordShiftDone;
    clear_track_flags(arrangement, kRecordWorkMark);
    return answer;
}

// Moving track 2 to 5 turns 2 into 5, and 3, 4, 5 into 2, 3, 4. Moving 5 to 2 turns 5 into 2, and
// 2, 3, 4 into 3, 4, 5. Numbers outside the range stay.
void renumber_track_mute(PackedEvent* e, int16_t old_track, int16_t new_track)
{
    if (e == nullptr || e->status != kTrackMuteEvent) return;
    const int t = e->data1 & 0x7F;
    if (new_track < 0) {
        // The changed status makes later renumberings pass the event by; the other tracks' numbers
        // are not closed up here.
        if (t == old_track) e->status = kDeadTrackMuteEvent;
        return;
    }
    if (t == old_track)
        e->data1 = static_cast<uint8_t>(new_track & 0x7F);
    else if (old_track < new_track && t > old_track && t <= new_track)
        e->data1 = static_cast<uint8_t>(t - 1);   // the tracks up to the new place move down
    else if (old_track > new_track && t >= new_track && t < old_track)
        e->data1 = static_cast<uint8_t>(t + 1);   // the tracks from the new place on move up
}

int16_t renumber_in_parts(int16_t arrangement, int16_t old_track, int16_t new_track)
{
    if (arrangement < 0 || arrangement >= kSongArrangements) return 1;
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if (p->track_class != kTrackClassMidi || is_group_record(p)) return;
        for (PackedEvent* r = p->data; r != nullptr; r = packed_next(r)) {
            if (is_continuation(*r)) continue;
            if (is_end_record(*r)) break;
            renumber_track_mute(r, old_track, new_track);
        }
    });
    return 1;
}

// A null predicate accepts every event.
PackedEvent* find_event_if(PackedEvent* first, EventPredicate accept)
{
    for (PackedEvent* r = first; r != nullptr; r = packed_next(r)) {
        if (is_continuation(*r)) continue;
        if (is_end_record(*r)) return nullptr;
        if (accept == nullptr || accept(r)) return r;
    }
    return nullptr;
}

int16_t for_each_part_event(uint16_t arrangements, int32_t value1, int32_t value2, PartPredicate part_ok,
                            PartEventAction action, EventPredicate event_ok)
{
    if (action == nullptr) return 1;
    for (int16_t a = 0; a < kSongArrangements; ++a) {
        if ((arrangements & (1u << a)) == 0) continue;
        for_each_arrangement_part(a, [&](TrackRecord* p) {
            if (p->data == nullptr || (part_ok != nullptr && !part_ok(p))) return;
            for (PackedEvent* e = find_event_if(p->data, event_ok); e != nullptr;) {
                // The successor is fetched before the action, which may change the event. It can
                // be the event's own continuation record, which the search skips.
                PackedEvent* next = packed_next(e);
                action(e, p, value1, value2);
                e = next != nullptr ? find_event_if(next, event_ok) : nullptr;
            }
        });
    }
    return 1;
}

int16_t set_voice_mutes(TrackRecord* style_track, int16_t on)
{
    constexpr int kVoiceFlags = 53 - 8;   // the flag byte in an extension's image bytes
    if (style_track == nullptr) return 1;
    for (TrackExtension* voice = style_track->extensions; voice != nullptr; voice = voice->next) {
        if (on != 0)
            voice->body[kVoiceFlags] |= kRecordTrackMuted;
        else
            voice->body[kVoiceFlags] &= static_cast<uint8_t>(~kRecordTrackMuted);
    }
    return 1;
}

void install_part_data_ops()
{
    arrangement_section_link.double_part_resolution = double_part_resolution;
    arrangement_section_link.double_arrangement_resolution = double_arrangement_resolution;
    arrangement_link.renumber_track_mutes = [](int16_t arrangement, int16_t old_track, int16_t new_track) {
        renumber_in_parts(arrangement, old_track, new_track);
    };
    arrangement_link.set_style_part_mute = [](TrackRecord* track, bool on) { set_voice_mutes(track, on ? 1 : 0); };
}

void install_import_splits()
{
    midi_import_link.split_part_at_gaps = split_part_at_gaps;
    midi_import_link.split_track_by_channel = dissolve_part;
    // A locator function that is already set stays in place.
    if (midi_import_link.set_locators == nullptr)
        midi_import_link.set_locators = [](int32_t left, int32_t right) { set_locators(left, right); };
}
