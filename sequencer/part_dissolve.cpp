/*
 * Spreads the events of one track between the left and right locators over several tracks: by
 * channel for MIDI, by the first data byte of note-ons for drum and audio tracks. dissolve_part
 * merges the range into one stream, then takes a filtered copy for each value and hands it on to
 * become a part on a matching or new track, where it is split at its silences. Events that no
 * value covers are gathered first on a track of their own. At the end, parts that did not exist
 * before are marked as added for undo. The last two functions make room for a record inside a
 * stream.
 */
#include "sequencer/part_dissolve.h"

#include <algorithm>
#include <cstring>
#include <set>
#include "sequencer/editor_playback.h"
#include "sequencer/part_data_ops.h"
#include "sequencer/part_edits.h"
#include "sequencer/part_placing.h"
#include "sequencer/transport.h"
#include "shell/dialogs/snap_grid.h"
#include "song/files/drum_map.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"

namespace {

// This and the next two are the last index tried, not counts: the loop in dissolve_part includes
// them.
constexpr int kDisLastMidiChannel = 15;
constexpr int kDisLastDrumIndex = 64;
constexpr int kDisLastAudioChannel = 96;
constexpr int kDisMostTracks = 64;

// The hooks do nothing by default and every track counts as owned, so callers need no null test.
constexpr DissolveLinks default_dissolve_links()
{
    DissolveLinks l{};
    l.begin_undo = [](const char*) {};
    l.wait_cursor = [](bool) {};
    l.owns_track = [](const TrackRecord*) { return true; };
    l.refresh_audio_channels = [] {};
    return l;
}

// The filter's condition test: 0 always, 1 above a, 2 below a, 3 equal, 4 unequal, 5 inside
// [a, b], 6 outside it; an unknown condition never holds.
int16_t compare_values(int16_t value, int16_t a, int16_t b, int16_t condition)
{
    switch (condition) {
    case 0: return 1;
    case 1: return value > a;
    case 2: return value < a;
    case 3: return value == a;
    case 4: return value != a;
    // Both ends belong to the range; with a above b this never holds and condition 6 always does.
    case 5: return a <= value && value <= b;
    case 6: return value < a || value > b;
    default: return 0;
    }
}

// Conditions 1 to 4 look at low alone; high matters only for the two range tests.
int16_t passes_test(const PackedFilterTest& t, int16_t value)
{
    return compare_values(value, t.low, t.high, t.kind);
}

void dis_free_data(PackedEvent* data)
{
    if (data != nullptr) free_packed_data(block_of_payload(data));
}

// A chain ends at null or at dummy_block, so both must stop the walk.
EventBlock* dis_last_block_of(PackedEvent* data)
{
    EventBlock* b = block_of_payload(data);
    while (b->forward != nullptr && b->forward != &dummy_block) b = b->forward;
    return b;
}

// A new stream with the events of `data` (and their continuation records) that pass the
// filter; null when out of memory. *any tells whether one did.
PackedEvent* dis_filtered_copy(PackedEvent* data, const PackedEventFilter& filter, bool* any)
{
    *any = false;
    PackedEvent* out = new_packed_stream(kPurposePartData);
    if (out == nullptr) return nullptr;
    PackedEvent* w = out;
    // Continuation records before the first event are dropped, since no accepted event owns them.
    bool taking = false;
    for (PackedEvent* r = data; r != nullptr && w != nullptr; r = packed_next(r)) {
        if (!is_continuation(*r)) {
            if (is_end_record(*r)) break;
            taking = event_passes_filter(r, &filter) != 0;
            *any = *any || taking;
        }
        if (taking) w = put_packed(w, *r);
    }
    // The end record is written even when nothing passed, so the result is a valid stream that the
    // caller must free whatever *any says.
    PackedEvent end{};
    set_end_record(end);
    if (w == nullptr || put_packed(w, end) == nullptr || out_of_memory != 0) {
        dis_free_data(out);
        return nullptr;
    }
    return out;
}

// The test sees the status without its channel, so 0x90 stands for note-ons on all sixteen
// channels.
PackedEventFilter dis_status_class_filter(int16_t kind, int16_t low, int16_t high)
{
    PackedEventFilter f{};
    f.flags = kPackedFilterStatus;
    f.status = {kind, low, high};
    return f;
}

// The field is cleared before the copy, so the name must not point into this same record.
void dis_set_name(TrackRecord* r, const char* name)
{
    std::memset(r->name, 0, sizeof r->name);
    if (name != nullptr) std::strncpy(r->name, name, kTrackNameBytes - 1);
}

// A new track at the end of the arrangement made from `like`; null when none could be had.
TrackRecord* dis_new_track_like(const TrackRecord& like, int16_t arrangement)
{
    // The new track gets the number count + 1, and that must stay below 64: 62 tracks allow one
    // more, 63 do not.
    if (count_tracks(arrangement) + 1 >= kDisMostTracks) return nullptr;
    // Works on a copy, so the model track keeps its selection and mute state.
    TrackRecord source = like;
    source.flags &= static_cast<uint8_t>(~(kRecordSelected | kRecordInEditSlot | kRecordWorkMark));
    source.state &= ~kTrackStateMuted;
    return new_track(&source, arrangement, static_cast<int16_t>(count_tracks(arrangement) + 1));
}

// What a dissolved part takes over instead of the source part's values. The name is only borrowed
// and must outlive the call that uses it.
struct DissolvedPiece {
    uint8_t track_class;
    int8_t channel;
    uint8_t port;
    uint8_t colour;
    uint8_t pan;
    const char* name;
};

// The data as a new part copied from p at the left locator on track `number`, then split
// at its gaps; false when no record could be had (the data is freed).
bool dis_place_piece(TrackRecord* p, PackedEvent* data, int16_t number, const DissolvedPiece& piece, int32_t left, int32_t right)
{
    const int16_t arrangement = p->arrangement;
    TrackRecord* r = alloc_track();
    if (r == nullptr || out_of_memory != 0) {
        dis_free_data(data);
        return false;
    }
    *r = *p;
    // The copy still carries the source part's links and extensions. Left in, the new record would
    // point into lists it is not part of and share extensions with the source.
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->extensions = nullptr;
    r->state = 0;
    r->edit_slot = kNoEditSlot;
    arrangement_link.clear_undo_state(r);
    // The filtered stream belongs to this part alone, so the sharing flag must go along with the
    // source's selection, mute and group marks.
    r->flags &= static_cast<uint8_t>(~(kRecordSharesData | kRecordInEditSlot | kRecordGroupPart | kRecordWorkMark |
                                       kRecordSelected | kRecordTrackMuted));
    r->flags69 |= kRecordShiftDone;
    r->track_class = piece.track_class;
    r->channel = piece.channel;
    r->port = piece.port;
    r->colour = piece.colour;
    r->pan = static_cast<int8_t>(piece.pan);
    dis_set_name(r, piece.name);
    r->start = left;
    r->length = right - left;
    r->lead_offset = 0;
    r->delay = 0;
    r->data = data;
    r->last_block = dis_last_block_of(data);
    r->track_number = number;
    if (!set_part_track(r, arrangement, number, left)) {
        // The data is detached before the record is freed and then freed by itself, so it is
        // released once.
        r->data = nullptr;
        free_track_record(r);
        dis_free_data(data);
        return false;
    }
    renumber_tracks(arrangement);
    scan_part_end(r, false);
    restart_part_playback(r);
    // The callers (the arrangement's command, the import) end the wait cursor.
    dissolve_links.wait_cursor(true);
    // The split climbs part_back to the track and looks for new pieces along part_next, so the
    // part has to be in its track by now.
    split_part_at_gaps(r);
    return true;
}

}  // namespace

// Initialised at compile time, so the hooks can already be called while other static objects are
// being built.
constinit DissolveLinks dissolve_links = default_dissolve_links();
void reset_dissolve_links() { dissolve_links = default_dissolve_links(); }

// The selected tests must all hold. A null event fails; a missing filter or one without flags lets
// everything through.
int16_t event_passes_filter(const PackedEvent* e, const PackedEventFilter* f)
{
    if (e == nullptr) return 0;
    if (f == nullptr || f->flags == 0) return 1;
    if ((f->flags & kPackedFilterRange) != 0) {
        const int32_t at = packed_position(*e);
        // The range excludes its end: from 1536 to 3072, an event at 3072 fails.
        if (at < f->range_start || at >= f->range_end) return 0;
        if (f->flags == kPackedFilterRange) return 1;
    }
    if ((f->flags & kPackedFilterData1) != 0 && !passes_test(f->data1, e->data1 & 0x7F)) return 0;
    // Status and channel are tested apart: 0x93 counts as 0x90 here and as channel 3 below.
    if ((f->flags & kPackedFilterStatus) != 0 && !passes_test(f->status, e->status & 0xF0)) return 0;
    if ((f->flags & kPackedFilterData2) != 0 && !passes_test(f->data2, e->data2 & 0x7F)) return 0;
    if ((f->flags & kPackedFilterChannel) != 0 && !passes_test(f->channel, e->status & 0x0F)) return 0;
    return 1;
}

void set_drum_note_and_length(TrackRecord* part, uint8_t note, uint16_t length)
{
    if (part == nullptr) return;
    for (PackedEvent* r = part->data; r != nullptr; r = packed_next(r)) {
        if (is_continuation(*r)) continue;
        if (is_end_record(*r)) break;
        // Note-offs take the new note as well, so they still match their note-ons; all other
        // events stay as they are.
        if (r->status < 0x80 || r->status >= 0xA0) continue;
        r->data1 = note & 0x7F;
        if ((r->status & 0xF0) != 0x90) continue;
        PackedEvent* c = packed_next(r);
        if (c == nullptr || !is_continuation(*c)) continue;
        // Low byte first: a length of 384 (0x0180) is stored as 0x80, 0x01.
        c->position[1] = static_cast<uint8_t>(length);
        c->position[2] = static_cast<uint8_t>(length >> 8);
    }
}

// Gives the number of the first visible, owned track that agrees in channel, class and port, or
// -1. The number in avoid is passed over, so a track being dissolved is not chosen as its own
// target.
int16_t find_track_for_channel(int16_t arrangement, int16_t channel, int16_t avoid, uint8_t track_class, uint8_t port)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return -1;
    for (TrackRecord* t = head->next; t != nullptr && is_track_record(t); t = t->next) {
        if (is_hidden_record(t) || !dissolve_links.owns_track(t)) continue;
        if (t->channel == channel && t->track_number != avoid && t->track_class == track_class && t->port == port)
            return t->track_number;
    }
    return -1;
}

int16_t dissolve_part(TrackRecord* p)
{
    if (p == nullptr) return 0;
    const TransportBlock& b = live_transport_block();
    const int32_t left = b.left, right = b.right;
    // An empty or reversed locator range and a time-locked part are turned down before the undo
    // step begins.
    if (left >= right || is_time_locked(p)) return 0;
    const int16_t arrangement = p->arrangement;
    TrackRecord* track = get_track(p->track_number, arrangement);
    if (track == nullptr) return 0;
    dissolve_links.begin_undo(get_message_text(kTextDissolve));
    PackedEvent* events = merge_range_of_parts(arrangement, p->track_number, left, right);
    if (events == nullptr) return 0;
    const uint8_t cls = track->track_class;
    const bool drum = cls == kTrackClassDrum;
    const bool audio = cls == kTrackClassAudio;
    // Copied before any track is added, so every new track starts from the same values.
    const TrackRecord like = *track;
    int made = 0;
    // What is there before: every other part is new and goes with the undo step.
    std::set<const TrackRecord*> existing;
    // The addresses of all present parts are noted now; after the loop, whatever is not among them
    // must be new.
    for_each_arrangement_part(arrangement, [&](TrackRecord* q) { existing.insert(q); });

    // The events no channel holds: a drum track's non-notes, else everything but channel
    // messages (system exclusive data and the song's own kinds below 0x80).
    bool any = false;
    // Condition 4 passes every status class except 0x90, so 0x80 lands on the rest track too.
    // Condition 6 passes what lies outside 0x80 to 0xE0, such as 0xF0 or 0x10.
    const PackedEventFilter rest = drum ? dis_status_class_filter(4, 0x90, 0) : dis_status_class_filter(6, 0x80, 0xE0);
    if (PackedEvent* data = dis_filtered_copy(events, rest, &any)) {
        // The track is made only if something passed, so no empty rest track appears.
        TrackRecord* t = any ? dis_new_track_like(like, arrangement) : nullptr;
        const DissolvedPiece piece{cls, p->channel, p->port, p->colour, static_cast<uint8_t>(p->pan),
                          get_message_text(kTextDissolveRest)};
        if (t != nullptr) {
            dis_set_name(t, piece.name);
            if (dis_place_piece(p, data, t->track_number, piece, left, right)) ++made;
        } else {
            dis_free_data(data);
        }
    }

    const int last = drum ? kDisLastDrumIndex : audio ? kDisLastAudioChannel : kDisLastMidiChannel;
    // The rest track counts towards the limit as well. Running out of memory ends the loop, but
    // the pieces made so far stay and are still marked for undo below.
    for (int i = 0; i <= last && made < kMostDissolvedTracks && out_of_memory == 0; ++i) {
        PackedEventFilter f{};
        if (drum || audio) {
            f.flags = kPackedFilterStatus | kPackedFilterData1;
            f.status = {3, 0x90, 0};
            f.data1 = {3, static_cast<int16_t>(i), 0};
        } else {
            f.flags = kPackedFilterStatus | kPackedFilterChannel;
            // Takes the channel messages 0x80 to 0xE0 whose low status bits equal i.
            f.status = {5, 0x80, 0xE0};
            f.channel = {3, static_cast<int16_t>(i), 0};
        }
        PackedEvent* data = dis_filtered_copy(events, f, &any);
        if (data == nullptr) break;
        if (!any) {
            dis_free_data(data);
            continue;
        }
        // Colours repeat every eight values: channel 9 gets colour 1.
        DissolvedPiece piece{cls, static_cast<int8_t>(i), p->port, static_cast<uint8_t>(i & 7), static_cast<uint8_t>(p->pan),
                    get_message_text(kTextDissolveChannel)};
        int16_t number = -1;
        const DrumMapEntry* entry = nullptr;
        if (drum) {
            // Without a drum map, or without an entry for this index, the part's own channel, port
            // and name are used.
            entry = editor_playback_link.drum_map_entry != nullptr
                        ? editor_playback_link.drum_map_entry(static_cast<int16_t>(i))
                        : nullptr;
            piece.track_class = kTrackClassMidi;
            piece.channel = entry != nullptr ? static_cast<int8_t>(entry->channel & 0x0F) : p->channel;
            piece.port = entry != nullptr ? entry->port : p->port;
            piece.colour = kDrumTrackColour;
            piece.pan = kNoDrumMap;
            piece.name = entry != nullptr ? entry->name : p->name;
        } else if (!audio) {
            // Only MIDI channels reuse an existing track; drum and audio pieces keep -1 and so get
            // a new one each.
            number = find_track_for_channel(arrangement, static_cast<int16_t>(i), p->track_number, cls, p->port);
        }
        if (number < 0) {
            TrackRecord t = like;
            t.track_class = piece.track_class;
            t.channel = piece.channel;
            t.port = piece.port;
            t.colour = piece.colour;
            t.pan = static_cast<int8_t>(piece.pan);
            char name[kTrackNameBytes] = {};
            std::strncpy(name, piece.name != nullptr ? piece.name : "", kTrackNameBytes - 1);
            dis_set_name(&t, name);
            TrackRecord* made_track = dis_new_track_like(t, arrangement);
            if (made_track == nullptr) {
                dis_free_data(data);
                break;
            }
            number = made_track->track_number;
        }
        // The name is cut to fit and kept in a buffer that lasts until the end of this pass,
        // beyond the call that reads it.
        char name[kTrackNameBytes] = {};
        std::strncpy(name, piece.name != nullptr ? piece.name : "", kTrackNameBytes - 1);
        piece.name = name;
        if (entry != nullptr) {
            // The instrument's output note and fixed length, before the gaps are looked for.
            TrackRecord holder{};
            holder.data = data;
            // The holder is a temporary record that only lends the stream to this function and
            // does not own it. A negative tick count becomes length 0.
            set_drum_note_and_length(&holder, entry->outputNote,
                                     static_cast<uint16_t>(std::max<int16_t>(get_snap_ticks(entry->lengthIndex), 0)));
        }
        // No freeing here: the failed call has already released the data.
        if (!dis_place_piece(p, data, number, piece, left, right)) break;
        ++made;
    }
    // Each piece has its own copy of its events, so the merged stream is no longer needed.
    dis_free_data(events);
    for_each_arrangement_part(arrangement, [&](TrackRecord* q) {
        // The flag test keeps a part that is already marked as added from being reported twice.
        if (existing.count(q) != 0 || is_hidden_record(q) || (q->undo_flags & kUndoAdded) != 0) return;
        part_edit_undo.mark_added(q);
        q->undo_flags |= kUndoAdded;
    });
    if (audio) dissolve_links.refresh_audio_channels();
    return 1;
}

// Copies from the last record down to and including stop. When records move towards the end over
// themselves, this order reads each one before it is overwritten.
int16_t copy_packed_backwards(PackedEvent* from, PackedEvent* to, PackedEvent* stop)
{
    while (from != nullptr && to != nullptr) {
        *to = *from;
        if (from == stop) break;
        from = packed_prev(from);
        to = packed_prev(to);
    }
    return 1;
}

// With records A, B, C, end and at = B, the end moves one place on, C goes to the old end's place
// and B to C's. The place at still holds the old B, ready to be overwritten.
int16_t open_record_gap(TrackRecord* part, PackedEvent* at)
{
    if (part == nullptr || at == nullptr) return 0;
    PackedEvent* end = nullptr;
    bool seen = false;
    for (PackedEvent* r = part->data; r != nullptr; r = packed_next(r)) {
        // The place must belong to this part's stream, or the backward copy would not meet its
        // stop. The end record itself is allowed.
        seen = seen || r == at;
        if (!is_continuation(*r) && is_end_record(*r)) {
            end = r;
            break;
        }
    }
    if (end == nullptr || !seen) return 0;
    // One record on from the end record, taking a block where the end sat last in its own.
    PackedEvent* behind = put_packed(end + 1, *end);
    // Nothing has been moved yet, so the stream is unchanged when no room could be had.
    if (behind == nullptr) return 0;
    // put_packed answers with the place behind the record it wrote, so the new end is one before
    // it, possibly in a new block that must become the part's last.
    PackedEvent* new_end = behind - 1;
    part->last_block = block_of_record(new_end);
    // When the gap is wanted at the end itself, no record has to move.
    if (end != at) copy_packed_backwards(packed_prev(end), end, at);
    return 1;
}
