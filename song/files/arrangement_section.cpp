/*
 * Reads and writes one arrangement slot as a section of the song file stream, and converts what
 * older section formats stored differently. A read builds the records, groups, tempo map and
 * further blocks in a Staged object; only when the whole section is good does commit release the
 * slot's old arrangement and put the new one in, so a failed read leaves the slot as it was. A
 * write first numbers the records and fills the header counts, then puts out header, records and
 * the rest in the order the reader takes them. An arrangement is a doubly linked list between a
 * head and a tail sentinel, which is why the walks here stop at the record whose next is null.
 * Blocks and records come from shared pools, and calls into the rest of the program go through
 * arrangement_section_link.
 */
#include "song/files/arrangement_section.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <unordered_map>
#include "song/time/bar_position.h"
#include "song/files/byte_order.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/kept_blocks.h"
#include "song/files/file_stream.h"
#include "song/model/part_packing.h"
#include "song/files/record_converters.h"
#include "song/model/record_pool.h"
#include "song/time/tempo_map.h"

// Shared by all slots: a group belongs to the slot in its owner field, and -1 there means it is
// free. Members are raw record pointers, so they hold only as long as the owner's records do;
// release_arrangement resets both together.
ArrangementGroup arrangement_groups[kGroups];
// Per slot, the blocks that only pass through from reading to writing. The kept and score chains
// are owned here and freed by release_section_extras.
ArrangementExtras arrangement_extras[kArrangements];
// Each hook is tested for null before it is called, and several have a built-in fallback, so the
// section code also runs with an empty link.
ArrangementSectionLink arrangement_section_link{};
int32_t last_arrangement_message = 0;
// A request, not a setting: when it is nonzero the next commit that gets to its end converts the
// stereo pairs, and convert_stereo_pairs sets it back to 0.
int16_t stereo_pair_conversion = 0;
// The version byte as stored, before formats below 4 are treated as 8. It is 0 during a read and
// stays 0 after a failed, refused or empty one.
uint8_t last_arrangement_format = 0;

void reset_arrangement_section_link() { arrangement_section_link = ArrangementSectionLink{}; }

namespace {

namespace t = track_image;

void deliver(int32_t number)
{
    if (arrangement_section_link.message != nullptr)
        arrangement_section_link.message(number);
}

// The number is recorded even when the message is held back; deliver is called directly only if
// song_message_held answers false.
void show(int32_t number)
{
    last_arrangement_message = number;
    if (!song_message_held(deliver, number)) deliver(number);
}


bool valid_arrangement(int16_t slot) { return slot >= 0 && slot < kArrangements; }

// A part in memory: it has packed data (its own or shared) or shows a group.
bool is_part(const TrackRecord* r) { return r->data != nullptr || (r->flags & kRecordGroupPart) != 0; }
// Data belongs to exactly the parts without the share and group flags, and only those free it. The
// answer needs data to be set already, so while a record is still being read the flags are tested
// directly instead.
bool owns_data(const TrackRecord* r) { return is_part(r) && (r->flags & (kRecordSharesData | kRecordGroupPart)) == 0; }

// Reads count bytes and converts them; false when the stream came short or failed.
bool get(StoredRecord type, void* buffer, int32_t count, PackedEventState& state)
{
    // A short or failed read returns before the conversion, so the buffer may then be partly
    // filled and unconverted; callers must drop it.
    if (read_file_stream(buffer, count) != count || file_stream_ok() == 0)
        return false;
    convert_record(type, static_cast<uint8_t*>(buffer), count, state);
    return true;
}
bool get(StoredRecord type, void* buffer, int32_t count)
{
    // A fresh state for records that stand alone. A track record and its event blocks must instead
    // go through one common state, passed in by the caller.
    PackedEventState state;
    return get(type, buffer, count, state);
}

// Starts a chain when last is null, otherwise extends it by one cleared block. The allocators
// answer with dummy_block when there is no block, and this is turned into null so that callers
// have one failure test; the chain built so far stays theirs to free.
EventBlock* chain_block(EventBlock* last, uint16_t purpose)
{
    EventBlock* b = last == nullptr ? alloc_event_blocks(purpose) : next_event_block(last);
    if (b == &dummy_block) {
        if (last != nullptr)
            last->forward = nullptr;  // keep the chain ending cleanly for the clean-up
        return nullptr;
    }
    clear_block_payload(b);
    b->forward = nullptr;
    return b;
}

// Accepts null and dummy_block, so clean-up code can call it on chains that were never started.
// The dummy block must not get into the free list.
void free_chain(EventBlock* first)
{
    if (first != nullptr && first != &dummy_block)
        free_block_chain(first);
}

// Counts up to and including last. With a null last it counts to the end of the chain; an empty
// chain gives 0.
int32_t chain_length(const EventBlock* first, const EventBlock* last)
{
    int32_t n = 0;
    for (const EventBlock* b = first; b != nullptr && b != &dummy_block; b = b->forward) {
        ++n;
        if (b == last)
            break;
    }
    return n;
}

// The template copy overwrites the whole record, so the links and data pointers are cleared
// afterwards: a new record owns nothing and is in no list. Answers null when the pool is empty.
TrackRecord* new_record()
{
    auto* r = static_cast<TrackRecord*>(pool_alloc(track_pool));
    if (is_dummy(r))
        return nullptr;
    *r = track_template;
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->data = nullptr;
    r->last_block = nullptr;
    r->extensions = nullptr;
    return r;
}

void free_extensions(TrackRecord* r)
{
    for (TrackExtension* e = r->extensions; e != nullptr;) {
        // The successor is fetched first because the links are cleared before the extension goes
        // back to the pool.
        TrackExtension* next = e->next;
        e->next = e->prev = nullptr;
        push_free_record(track_extension_pool, e);
        e = next;
    }
    r->extensions = nullptr;
}

// Gives back the record with its extensions and, if it owns any, its data blocks. It doesn't
// unlink the record from its neighbours or from parts sharing its data; the caller must be done
// with those.
void free_record(TrackRecord* r)
{
    if (owns_data(r) && r->data != nullptr)
        free_chain(block_of_payload(r->data));
    free_extensions(r);
    r->next = r->prev = nullptr;
    push_free_record(track_pool, r);
}

void free_record_list(TrackRecord* first)
{
    for (TrackRecord* r = first; r != nullptr;) {
        TrackRecord* next = r->next;
        free_record(r);
        r = next;
    }
}

// Sentinels are wiped rather than left with template values, since they carry no data. The tail is
// recognised everywhere by its null next, not by the values set here.
void make_sentinel(TrackRecord* r, bool head)
{
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->start = head ? kHeadSentinelStart : kTailSentinelStart;
    r->track_number = head ? 0 : -1;
    r->group = -1;
    r->edit_slot = kNoEditSlot;
}

// Everything a section read produces, before it replaces the slot's arrangement.
struct Staged {
    std::vector<TrackRecord*> records;     // in file order, until linked
    // Finds a record by its stored number for shared parts and group members. It owns nothing,
    // leaves out group parts, and has null where no record bears the number or the record was
    // dropped.
    std::vector<TrackRecord*> index_map;
    // Runs parallel to records, index for index; link_records rebuilds both together.
    std::vector<bool> part;                // per record: stored as a part
    struct Group {
        int16_t number;
        std::array<uint8_t, 14> name;
        std::vector<GroupMember> members;
    };
    std::vector<Group> groups;
    EventBlock* map = nullptr;
    EventBlock* companion = nullptr;
    EventBlock* kept = nullptr;
    bool has_layout = false;
    std::array<uint8_t, kLayoutBytes> layout{};
    EventBlock* score = nullptr;
    std::vector<TrackRecord*> data_records;

    // Freeing the records in list order is enough even with shared data, since free_record frees
    // blocks only for the owner. Sentinels are not in records and are returned separately by
    // read_arrangement.
    void release()
    {
        for (TrackRecord* r : records) free_record(r);
        for (TrackRecord* r : data_records) free_record(r);
        records.clear();
        data_records.clear();
        free_chain(map);
        free_chain(companion);
        free_chain(kept);
        free_chain(score);
        map = companion = kept = score = nullptr;
    }
};

// A record with a link mark inside a payload would send every walker of the data astray;
// the writer never makes one, so a block that holds one is damaged.
bool holds_link_mark(const EventBlock* b)
{
    // Only the first byte of each packed event can hold a mark, so the payload is tested in steps
    // of kPackedEventBytes.
    for (int i = 0; i < kEventsPerBlock; ++i)
        if (b->payload[i * kPackedEventBytes] >= kBackLinkMark) return true;
    return false;
}

// The packed data of a part: blocks until one holds an end record or count were read; an
// end block is added when the count ran out first. budget is the part blocks left in the header.
bool read_part_blocks(TrackRecord* r, int32_t count, int32_t& budget, PackedEventState& state)
{
    EventBlock* first = nullptr;
    EventBlock* last = nullptr;
    bool ended = false;
    for (int32_t i = 0; i < count && !ended; ++i) {
        // The budget starts as the header's part block count, which the free memory was checked
        // against, and is used up across all records of the section. With 5 in the header, a part
        // asking for 4 after another took 3 fails at its third block.
        if (budget <= 0) {
            free_chain(first);
            return false;
        }
        --budget;
        EventBlock* b = chain_block(last, kPurposePartData);
        if (b == nullptr) {
            free_chain(first);
            return false;
        }
        if (first == nullptr)
            first = b;
        last = b;
        if (!get(StoredRecord::EventBlock, b->payload, kPayloadBytes, state) || holds_link_mark(b)) {
            free_chain(first);
            return false;
        }
        ended = block_has_end_record(b) != 0;
    }
    // This also makes the empty part: with a count of 0 the loop doesn't run, and the part becomes
    // one block with an end record at its start. The block is not charged to the budget, as it
    // isn't in the file.
    if (!ended) {
        EventBlock* b = chain_block(last, kPurposePartData);
        if (b == nullptr) {
            free_chain(first);
            return false;
        }
        if (first == nullptr)
            first = b;
        last = b;
        auto* end = reinterpret_cast<PackedEvent*>(b->payload);
        set_packed_position(*end, kEndOfPart);
    }
    // The data pointer addresses the first payload, not the block; block_of_payload gets the block
    // back when the chain is walked or freed.
    r->data = reinterpret_cast<PackedEvent*>(first->payload);
    r->last_block = last;
    return true;
}

// Each extension is linked to the record as soon as it is allocated, so after a failure the ones
// already read are freed with the record.
bool read_extensions(TrackRecord* r)
{
    TrackExtension* last = nullptr;
    for (;;) {
        uint8_t image[t::kBytes];
        if (!get(StoredRecord::TrackExtension, image, t::kBytes))
            return false;
        auto* e = static_cast<TrackExtension*>(pool_alloc(track_extension_pool));
        if (is_dummy(e))
            return false;
        e->next = nullptr;
        e->prev = last;
        std::memcpy(e->body, image + 8, sizeof e->body);
        if (last == nullptr)
            r->extensions = e;
        else
            last->next = e;
        last = e;
        // The first word of the image is no pointer here but a mark: nonzero says that another
        // extension follows. write_extensions stores 1 or 0 accordingly.
        if (le32(image) == 0)
            return true;
    }
}

// One track or part record and what follows it.
bool read_one_record(Staged& s, const SectionHeader& h, int32_t& budget, int16_t kind)
{
    TrackRecord* r = new_record();
    if (r == nullptr)
        return false;
    // Staged before anything is read into it, so that every later failure return leaves the record
    // to Staged::release.
    s.records.push_back(r);
    uint8_t image[t::kBytes] = {};
    PackedEventState state;
    // Old records are shorter. As the image starts out as zeros, fields beyond the stored bytes
    // read as 0 below, which means no mark and no extensions.
    const int32_t size = h.version < 10 ? t::kOldBytes : t::kBytes;
    if (!get(StoredRecord::TrackRecord, image, size, state))
        return false;
    track_from_image(image, size, *r);  // an old record keeps the template beyond its 70 bytes
    // The word is written as 1 or 0 by record_image and tells parts from tracks. It has to be
    // taken from the image, since data is not set yet and is_part can't answer.
    const bool part = le32(image + t::part_back) != 0;
    s.part.push_back(part);
    if (h.version > 10 && le32(image + t::extensions) != 0 && !read_extensions(r))
        return false;
    r->flags &= uint8_t(~0x0E);
    r->flags94 &= uint8_t(~0x80);
    if (h.version < kDoubledTicksFormat)
        upgrade_old_track_record(r);
    r->flags69 &= uint8_t(~kRecordCopyClear);
    if (h.version < 20)
        r->track_number = image[t::track_number + 1];  // low byte of the big-endian word
    // The bound keeps the index inside index_map, which has one entry for each record in the
    // header. If two records bear the same number, the later one takes the entry.
    if ((r->flags & kRecordGroupPart) == 0 && r->saved_track < h.records)
        s.index_map[r->saved_track] = r;
    // For a part with its own data the stored group field is the number of blocks that follow. For
    // a sharing part it is the number of the source record, and for a group part the group.
    if (part && (r->flags & (kRecordSharesData | kRecordGroupPart)) == 0 && r->group >= 0 &&
        !read_part_blocks(r, r->group, budget, state))
        return false;
    if (part && (r->flags & (kRecordSharesData | kRecordGroupPart)) == 0 && r->group < 0) {
        // a part with own data but no block count: it gets an empty part
        int32_t none = 1;
        // Nothing is read with a count of 0; the call only makes the block with the end record.
        if (!read_part_blocks(r, 0, none, state))
            return false;
    }
    // Has to follow the reading of the blocks, because the fallback doubles the event positions in
    // them as well as the part's own times.
    if (part && h.version < kDoubledTicksFormat) {
        if (arrangement_section_link.double_part_resolution != nullptr)
            arrangement_section_link.double_part_resolution(r);
        else
            convert_old_part(*r);
    }
    if (h.version < 17)
        r->colour = 0;
    const int32_t port_id = int32_t(le32(image + t::undo_link));
    // In an arrangement file the port is found by the identifier that record_image stored, since
    // port numbers can differ between set-ups. A negative answer leaves the stored port number.
    if (kind == kArrangementFileKind && arrangement_section_link.port_of_identifier != nullptr) {
        const int16_t port = arrangement_section_link.port_of_identifier(port_id);
        if (port >= 0)
            r->port = uint8_t(port);
    }
    if (r->track_class == kTrackClassAudio) {
        const ArrangementSectionLink& l = arrangement_section_link;
        const int32_t channels = l.audio_channel_count != nullptr ? l.audio_channel_count() : 0x7F;
        if (r->channel >= channels)
            r->channel = -1;  // no such channel
        if (l.prepare_audio_track != nullptr)
            l.prepare_audio_track(*r);
    }
    r->undo_link.undo_start = 0;
    r->undo_flags &= uint8_t(~0x44);
    return true;
}

// Links the staged records, drops unresolved shared parts and marked records, and links
// parts to their tracks.
void link_records(Staged& s, int16_t version, TrackRecord* head, TrackRecord* tail)
{
    const auto n = int32_t(s.index_map.size());
    for (size_t i = 0; i < s.records.size(); ++i) {
        TrackRecord* r = s.records[i];
        if (!s.part[i] || (r->flags & kRecordSharesData) == 0 || (r->flags & kRecordGroupPart) != 0)
            continue;
        // The source must itself own data, so a part sharing from another sharer is dropped.
        // Example: a part with group 4 takes the data of the record numbered 4; a stored -1, or a
        // number not below the record count, finds nothing.
        TrackRecord* source = r->group >= 0 && r->group < n ? s.index_map[r->group] : nullptr;
        // a source that is itself dropped would leave the sharer on freed data
        const bool usable = source != nullptr && source != r && owns_data(source) && (source->flags & kRecordWorkMark) == 0;
        if (usable) {
            r->data = source->data;
            r->last_block = source->last_block;
        } else {
            r->flags |= kRecordWorkMark;
            // Tested first, because with a duplicate number the entry may by now belong to a later
            // record that stays.
            if (r->saved_track < n && s.index_map[r->saved_track] == r)
                s.index_map[r->saved_track] = nullptr;
        }
    }
    TrackRecord* last = head;
    std::vector<TrackRecord*> kept;
    std::vector<bool> kept_part;
    for (size_t i = 0; i < s.records.size(); ++i) {
        TrackRecord* r = s.records[i];
        if ((r->flags & kRecordWorkMark) != 0) {
            // Dropped records must leave the index before they are freed, or read_groups would put
            // a freed record into a group.
            for (auto& slot : s.index_map)
                if (slot == r) slot = nullptr;
            free_record(r);
            continue;
        }
        // a part without data and without group cannot stand: it is dropped as well
        r->prev = last;
        last->next = r;
        last = r;
        kept.push_back(r);
        kept_part.push_back(s.part[i]);
    }
    last->next = tail;
    tail->prev = last;
    tail->next = nullptr;
    // From here records holds only what is linked between the sentinels, so a later failure frees
    // each record once.
    s.records = std::move(kept);
    s.part = std::move(kept_part);
    (void)version;
}

// Reads groups until the members counted in the header are reached. Groups go into the staging
// area and arrangement_groups is only looked at, so a failure here leaves the table unchanged.
bool read_groups(Staged& s, const SectionHeader& h, int16_t slot, int16_t kind)
{
    int32_t members_read = 0;
    bool taken[kGroups] = {};
    while (members_read < h.group_members) {
        uint8_t header[16];
        if (!get(StoredRecord::GroupRecord, header, 16))
            return false;
        const int32_t count = le16(header + 12);
        const int16_t stored = int16_t(le16(header + 14));
        if (count > h.group_members - members_read || stored < 0 || stored >= kGroups)
            return false;  // more members than the header counts, or no such group
        int16_t number = stored;
        if (kind == kSongArrangementKind) {
            // A song section keeps its group numbers, so each must be free or already this slot's
            // own, which commit will release. A number that appears twice in the section is
            // refused.
            const int16_t owner = arrangement_groups[number].owner;
            if (taken[number] || (owner != -1 && owner != slot))
                return false;  // the group is another slot's
        } else {
            number = -1;
            // Other kinds take the lowest group that is free or this slot's own and not yet used
            // by this section.
            for (int16_t g = 0; g < kGroups && number < 0; ++g)
                if (!taken[g] && (arrangement_groups[g].owner == -1 || arrangement_groups[g].owner == slot))
                    number = g;
            if (number < 0)
                return false;
            // The mark keeps a part from being renumbered twice. Example: stored group 3 becomes
            // 0, then stored group 0 becomes 1; the parts just moved to 0 are marked and stay
            // there.
            for (TrackRecord* r : s.records)
                if ((r->flags & kRecordGroupPart) != 0 && r->group == stored && (r->flags & kRecordWorkMark) == 0) {
                    r->group = number;
                    r->flags |= kRecordWorkMark;
                }
        }
        taken[number] = true;
        Staged::Group group{number, {}, {}};
        if (!get(StoredRecord::GroupName, group.name.data(), 14))
            return false;
        for (int32_t m = 0; m < count; ++m) {
            uint8_t member[16];
            if (!get(StoredRecord::GroupRecord, member, 16))
                return false;
            const uint16_t index = le16(member + 12);
            TrackRecord* record = index < s.index_map.size() ? s.index_map[index] : nullptr;
            // A member whose record was dropped or never existed is left out. The count still
            // advances by the stored number, since its 16 bytes were read.
            if (record != nullptr)
                group.members.push_back({le32(member + 8), record});
        }
        members_read += count;
        s.groups.push_back(std::move(group));
    }
    // Both bits served only the reading; a mark left set would make later renumbering pass over
    // the part.
    for (TrackRecord* r : s.records) {
        r->flags &= uint8_t(~kRecordWorkMark);
        r->flags69 &= uint8_t(~kRecordShiftDone);
    }
    return true;
}

// Every record slot of the map's blocks, until the end record; false when none ends it.
bool map_has_end(EventBlock* first)
{
    for (EventBlock* b = first; b != nullptr && b != &dummy_block; b = b->forward) {
        const auto* records = reinterpret_cast<const TempoMapRecord*>(b->payload);
        for (int i = 0; i < kMapRecordsPerBlock; ++i)
            if (is_end_record(records + i))
                return true;
    }
    return false;
}

// first is set as soon as there is a block, so after a failure the caller's pointer already holds
// the partial chain and Staged::release frees it.
bool read_raw_chain(EventBlock*& first, int32_t count, uint16_t purpose, StoredRecord type)
{
    EventBlock* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        EventBlock* b = chain_block(last, purpose);
        if (b == nullptr)
            return false;
        if (first == nullptr)
            first = b;
        last = b;
        if (!get(type, b->payload, kPayloadBytes))
            return false;
    }
    return true;
}

bool read_rest(Staged& s, const SectionHeader& h, int16_t kind, int32_t& budget)
{
    // The end record must be found before the repair, which gets a bare pointer to the first
    // record and no length.
    if (h.tempo_blocks == 0 || !read_raw_chain(s.map, h.tempo_blocks, kPurposeTempoMap, StoredRecord::TempoMapBlock) ||
        !map_has_end(s.map))
        return false;
    repair_tempo_map(reinterpret_cast<TempoMapRecord*>(s.map->payload));
    if (!read_raw_chain(s.companion, 1, kPurposeCompanion, StoredRecord::ArrangementCompanion))
        return false;
    uint8_t* companion = s.companion->payload;
    // Ends the name field, bytes 160 to 170, whatever the file held there.
    companion[171] = 0;
    // An arrangement file gives the arrangement its own name: at most 11 characters, with the rest
    // of the 12 bytes zero.
    if (kind == kArrangementFileKind) {
        std::memset(companion + 160, 0, 12);
        std::memcpy(companion + 160, song_file_short_name, strnlen(song_file_short_name, 11));
    }
    if (!read_raw_chain(s.kept, h.kept_blocks, kPurposeFixed, StoredRecord::RawBlock))
        return false;
    uint8_t stored[kStoredLayoutBytes];
    if (!get(StoredRecord::WindowState, stored, kStoredLayoutBytes))
        return false;
    layout_from_stored(stored, s.layout.data());
    s.has_layout = true;
    // The word at 188 of the stored layout is the score mark: 188 lies 20 bytes into the last
    // stored run, which goes to layout byte 232 + 20 = 252, where write_arrangement sets it.
    if (h.version > 7 && le32(stored + 188) != 0 && !read_raw_chain(s.score, 1, kPurposeScoreSettings, StoredRecord::RawBlock))
        return false;
    for (int32_t i = 0; h.version > 11 && i < h.data_records; ++i) {
        TrackRecord* r = new_record();
        if (r == nullptr)
            return false;
        s.data_records.push_back(r);
        uint8_t image[t::kBytes] = {};
        PackedEventState state;
        if (!get(StoredRecord::TrackRecord, image, t::kBytes, state))
            return false;
        track_from_image(image, t::kBytes, *r);
        // The group field is again the block count. A negative count is taken as 0 and gives a
        // part with only an end record. These blocks come out of the same budget as those of the
        // ordinary parts.
        if (!read_part_blocks(r, std::max<int16_t>(r->group, 0), budget, state))
            return false;
    }
    return true;
}

// Nothing in here can fail back to the old arrangement, so it must run only after the whole
// section was read. The order matters: release the old contents, put in the list, sort old
// formats, link parts, then store the rest and convert it.
void commit(Staged& s, int16_t slot, int16_t kind, TrackRecord* head, int16_t version)
{
    release_arrangement(slot);
    arrangement_table.heads[slot] = head;
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next)
        r->arrangement = uint8_t(slot);
    // Has to come before the linking, which expects all tracks to stand ahead of the parts.
    if (version == 7 || version == 8)
        reorder_old_arrangement(nullptr, slot);
    link_parts_to_tracks(slot, version);
    // A style section has no more than its records, so the slot ends up without tempo map,
    // companion block or groups. The list is cleared because the slot owns the records now.
    if (kind == kStyleArrangementKind) {
        s.records.clear();
        return;
    }
    if (s.map != nullptr) {
        arrangement_table.tempo_maps[slot] = s.map->payload;
    } else {
        create_tempo_map(slot);
    }
    if (s.companion != nullptr) {
        arrangement_table.companions[slot] = s.companion->payload;
    } else {
        EventBlock* c = chain_block(nullptr, kPurposeCompanion);
        if (c != nullptr) {
            std::memcpy(c->payload, arrangement_companion_template.data(), kPayloadBytes);
            arrangement_table.companions[slot] = c->payload;
        }
    }
    for (Staged::Group& g : s.groups) {
        ArrangementGroup& target = arrangement_groups[g.number];
        target.owner = slot;
        target.name = g.name;
        target.members = std::move(g.members);
    }
    ArrangementExtras& x = arrangement_extras[slot];
    x.kept = s.kept;
    x.has_layout = s.has_layout;
    x.layout = s.layout;
    x.score = s.score;
    if (slot < kSongArrangements) {
        TrackRecord* prev = nullptr;
        for (TrackRecord* r : s.data_records) {
            r->prev = prev;
            r->next = nullptr;
            if (prev != nullptr)
                prev->next = r;
            else
                arrangement_table.extra_records[slot] = r;
            prev = r;
        }
    } else {
        // Slots from kSongArrangements up have no place for these records, so they are freed with
        // their blocks.
        for (TrackRecord* r : s.data_records) free_record(r);
    }
    s.records.clear();
    s.data_records.clear();
    s.map = s.companion = s.kept = s.score = nullptr;
    // Comes after the groups and the companion block are in place, since the conversion works on
    // the slot's own tables.
    if (version < kDoubledTicksFormat)
        convert_old_slot(slot);
    const ArrangementSectionLink& l = arrangement_section_link;
    if (version < kFixedFormat && l.old_version_fix != nullptr)
        l.old_version_fix(slot);
    if (l.check_arrangement != nullptr)
        l.check_arrangement(slot);
    if (stereo_pair_conversion != 0)
        convert_stereo_pairs(slot, version);
}

int32_t image_index(const TrackRecord* r) { return r->saved_track; }

// Writes at most count blocks and stops early if the chain is shorter. The count has to equal the
// one stored in the record, as the reader relies on it.
void write_blocks(const TrackRecord* r, int32_t count, PackedEventState& state)
{
    EventBlock* b = r->data != nullptr ? block_of_payload(r->data) : nullptr;
    for (int32_t i = 0; i < count && b != nullptr && b != &dummy_block; ++i, b = b->forward)
        write_record(StoredRecord::EventBlock, b->payload, kPayloadBytes, state);
}

void write_extensions(const TrackRecord* r)
{
    for (const TrackExtension* e = r->extensions; e != nullptr; e = e->next) {
        uint8_t image[t::kBytes] = {};
        put32(image, e->next != nullptr ? 1 : 0);
        std::memcpy(image + 8, e->body, sizeof e->body);
        write_record(StoredRecord::TrackExtension, image, t::kBytes);
    }
}

int32_t extension_count(const TrackRecord* r)
{
    int32_t n = 0;
    for (const TrackExtension* e = r->extensions; e != nullptr; e = e->next) ++n;
    return n;
}

void record_image(const TrackRecord* r, uint8_t* image, int16_t kind, bool track)
{
    track_to_image(*r, image);
    // track_to_image fills the image first; the words set after it replace memory links with marks
    // and values that mean something in a file.
    put32(image + t::part_back, is_part(r) ? 1 : 0);  // the mark that tells a part on reading
    // a class-7 record keeps word 0 of its member set there (song/model/member_set.h)
    if (r->track_class != kTrackClassStyle) {
        const int32_t id = arrangement_section_link.port_identifier != nullptr ? arrangement_section_link.port_identifier(r->port) : 0;
        put32(image + t::undo_link, uint32_t(id));
    }
    if (track && (kind == kArrangementFileKind || kind == kStyleArrangementKind) && arrangement_section_link.song_tempo != nullptr)
        put16(image + t::time_span, uint16_t(arrangement_section_link.song_tempo() / 1000));
}

// Sharing is known in memory only by equal data pointers, so the source is the first other record
// that owns the same data. Null means there is no owner in this list, and the writer then stores
// -1.
const TrackRecord* share_source(const TrackRecord* head, const TrackRecord* part)
{
    for (const TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next)
        if (r != part && owns_data(r) && r->data == part->data)
            return r;
    return nullptr;
}

// Style and drag sections hold the header, the tracks and the parts alone: what the reader
// takes of a style section, so that sections of several slots follow one another.
bool records_only(int16_t kind) { return kind == kStyleArrangementKind || kind == kDragArrangementKind; }

}  // namespace

// The stored form is 84 + 42 + 42 + 34 = 202 bytes, packed without the gaps the layout has at
// bytes 126 to 157 and 200 to 231. Bytes that aren't stored become 0. layout_to_stored must use
// the same runs.
void layout_from_stored(const uint8_t* stored, uint8_t* layout)
{
    std::memset(layout, 0, kLayoutBytes);
    std::memcpy(layout, stored, 84);
    std::memcpy(layout + 84, stored + 84, 42);
    std::memcpy(layout + 158, stored + 126, 42);
    std::memcpy(layout + 232, stored + 168, 34);
}

void layout_to_stored(const uint8_t* layout, uint8_t* stored)
{
    std::memcpy(stored, layout, 84);
    std::memcpy(stored + 84, layout + 84, 42);
    std::memcpy(stored + 126, layout + 158, 42);
    std::memcpy(stored + 168, layout + 232, 34);
}

int16_t block_has_end_record(const EventBlock* block)
{
    const auto* e = reinterpret_cast<const PackedEvent*>(block->payload);
    // Continuation records, with the top bit of data1 set, are passed over because their bytes are
    // not a position and could look like the end by chance.
    for (int i = 0; i < kEventsPerBlock; ++i)
        if ((e[i].data1 & 0x80) == 0 && packed_position(e[i]) == kEndOfPart)
            return 1;
    return 0;
}

void clear_flag69_bits(int16_t slot, uint8_t bits)
{
    if (!valid_arrangement(slot) || arrangement_table.heads[slot] == nullptr) return;
    for (TrackRecord* r = arrangement_table.heads[slot]->next; r != nullptr && r->next != nullptr; r = r->next)
        r->flags69 &= uint8_t(~bits);
}

void clear_flag94_bits(int16_t slot, uint8_t bits)
{
    if (!valid_arrangement(slot) || arrangement_table.heads[slot] == nullptr) return;
    for (TrackRecord* r = arrangement_table.heads[slot]->next; r != nullptr && r->next != nullptr; r = r->next)
        r->flags94 &= uint8_t(~bits);
}

// Marked parts are passed over, so a series of calls doesn't move a part twice: after 2 to 5, a
// call for 5 to 7 leaves the parts that came from 2. The caller clears the marks when the series
// is done.
void renumber_group_parts(TrackRecord* first, int16_t old_group, int16_t new_group)
{
    for (TrackRecord* r = first; r != nullptr && r->next != nullptr; r = r->next)
        if ((r->flags & kRecordGroupPart) != 0 && r->group == old_group && (r->flags & kRecordWorkMark) == 0) {
            r->group = new_group;
            r->flags |= kRecordWorkMark;
        }
}

void convert_old_part(TrackRecord& part)
{
    // Computed in 64 bits and then limited, so that large stored values neither overflow nor
    // change sign. A delay of 20000 becomes 32767, not 40000.
    auto twice = [](int32_t v, int32_t limit) { return int32_t(std::clamp<int64_t>(int64_t(v) * 2, -limit, limit)); };
    part.start = twice(part.start, 0x3FFFFFFF);
    part.length = twice(part.length, 0x3FFFFFFF);
    part.delay = int16_t(twice(part.delay, 0x7FFF));
    // Sharing parts double only their own times. Their events are doubled once, through the part
    // that owns them.
    if (!owns_data(&part) || part.data == nullptr) return;
    // Kept outside the block loop, because a note may be the last event of one block with its
    // length record first in the next.
    bool after_note = false;
    bool ended = false;
    // block by block: the payloads were checked to hold no link marks
    for (EventBlock* b = block_of_payload(part.data); b != nullptr && b != &dummy_block && !ended; b = b->forward) {
        auto* events = reinterpret_cast<PackedEvent*>(b->payload);
        for (int i = 0; i < kEventsPerBlock && !ended; ++i) {
            PackedEvent* e = events + i;
            if (is_continuation(*e)) {
                // the note record right after a note: bytes 2..3 hold its length
                if (after_note && (part.flags88 & kRecordTimeLocked) == 0) {
                    auto* bytes = reinterpret_cast<uint8_t*>(e);
                    // The length is a 16-bit value, low byte first, and is held at the largest
                    // one: 0x9000 doubled would be 0x12000 and is stored as 0xFFFF.
                    const int32_t length = std::min(2 * (bytes[2] | (bytes[3] << 8)), 0xFFFF);
                    bytes[2] = uint8_t(length);
                    bytes[3] = uint8_t(length >> 8);
                }
                after_note = false;
                continue;
            }
            const int32_t position = packed_position(*e);
            ended = position == kEndOfPart;
            if (!ended) {
                // Limited to one below kLongDataPlaceholder, so that a doubled position can't turn
                // into that special value.
                set_packed_position(*e, std::min(2 * position, kLongDataPlaceholder - 1));
                after_note = e->status >= 0x80 && e->status <= 0x9F;
            }
        }
        if (b == part.last_block) break;
    }
}

void convert_old_slot(int16_t slot)
{
    if (!valid_arrangement(slot)) return;
    if (arrangement_section_link.double_arrangement_resolution != nullptr) {
        arrangement_section_link.double_arrangement_resolution(slot);
    } else if (uint8_t* c = arrangement_table.companions[slot]) {
        // Words 20 to 39 are bytes 80 to 159 of the companion block. This fallback runs only when
        // the hook is not set; otherwise the doubling would happen twice.
        for (int w = 20; w < 40; ++w) put32(c + 4 * w, le32(c + 4 * w) * 2u);
    }
    // the section's own group table: the members after the first lie at doubled offsets
    for (ArrangementGroup& g : arrangement_groups)
        if (g.owner == slot)
            for (size_t i = 1; i < g.members.size(); ++i) g.members[i].word *= 2u;
}

// Rebuilds the list as tracks in number order followed by parts in start order, and renumbers the
// tracks from 0. Example: tracks 5, 2 and 9 become 2, 5, 9 with the numbers 0, 1, 2, and a part of
// track 5 gets number 1.
void reorder_old_arrangement(TrackRecord* first, int16_t slot)
{
    if (!valid_arrangement(slot) || arrangement_table.heads[slot] == nullptr) return;
    TrackRecord* head = arrangement_table.heads[slot];
    TrackRecord* tail = head;
    while (tail->next != nullptr) tail = tail->next;
    std::vector<TrackRecord*> tracks, parts;
    for (TrackRecord* r = first != nullptr ? first : head->next; r != nullptr && r->next != nullptr; r = r->next) {
        if (is_part(r)) {
            // by start position; equal starts keep their order
            auto at = std::upper_bound(parts.begin(), parts.end(), r->start,
                                       [](int32_t start, const TrackRecord* p) { return start < p->start; });
            parts.insert(at, r);
        } else {
            r->start = -1;
            // before the first track whose number is equal or greater
            auto at = std::find_if(tracks.begin(), tracks.end(),
                                   [&](const TrackRecord* t) { return t->track_number >= r->track_number; });
            tracks.insert(at, r);
        }
    }
    std::unordered_map<int16_t, int16_t> renumbered;
    for (size_t i = 0; i < tracks.size(); ++i) {
        // emplace keeps the first entry, so when several tracks had the same number their parts
        // all go to the first of them.
        renumbered.emplace(tracks[i]->track_number, int16_t(i));
        tracks[i]->track_number = int16_t(i);
    }
    TrackRecord* last = head;
    // The links are rewritten only after both lists are complete; the walk above still needs the
    // old ones.
    auto append = [&](TrackRecord* r) {
        last->next = r;
        r->prev = last;
        last = r;
    };
    for (TrackRecord* r : tracks) append(r);
    for (TrackRecord* r : parts) {
        auto it = renumbered.find(r->track_number);
        if (it != renumbered.end()) r->track_number = it->second;
        append(r);
    }
    last->next = tail;
    tail->prev = last;
}

namespace {

// A track made like a part, linked before `before`; null when no record is left.
TrackRecord* track_for_part(const TrackRecord& part, TrackRecord* before, int16_t slot)
{
    TrackRecord* r = new_record();
    if (r == nullptr) return nullptr;
    // The pool record's own number is put back after the copy, so the new track does not pass for
    // the part it was made from.
    const uint16_t saved = r->saved_track;
    *r = part;
    r->saved_track = saved;
    r->part_back = r->part_next = nullptr;
    r->data = nullptr;
    r->last_block = nullptr;
    r->extensions = nullptr;
    r->start = 0;
    r->length = track_template.length;
    r->lead_offset = 0;
    r->flags = 0;
    r->flags69 &= uint8_t(~kRecordCopyClear);
    r->arrangement = uint8_t(slot);
    // Needs a predecessor, which the head sentinel provides even when the part is the first
    // record.
    r->prev = before->prev;
    r->next = before;
    before->prev->next = r;
    before->prev = r;
    return r;
}

}  // namespace

// Builds the chain of each track: part_next leads from the track through its parts in list order,
// part_back leads back one step, and the first part's part_back is the track. Tracks must stand
// before all parts.
void link_parts_to_tracks(int16_t slot, int16_t version)
{
    if (!valid_arrangement(slot) || arrangement_table.heads[slot] == nullptr) return;
    TrackRecord* head = arrangement_table.heads[slot];
    std::vector<TrackRecord*> parts;
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
        r->part_next = nullptr;
        if (is_part(r)) parts.push_back(r);
    }
    // the tracks are the records before the first part; the first track of a number takes its parts
    std::unordered_map<int16_t, TrackRecord*> last_of_track;
    std::vector<TrackRecord*> tracks;
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr && !is_part(r); r = r->next) {
        if (version <= 8) r->lead_offset = 0;
        r->part_back = nullptr;
        tracks.push_back(r);
        last_of_track.emplace(r->track_number, r);
    }
    for (TrackRecord* p : parts) {
        auto it = last_of_track.find(p->track_number);
        if (it == last_of_track.end()) {
            // A part whose track is not there (a damaged file) gets a track of its own after the
            // others: out of every chain it would show nowhere, keep a length no track masks, and
            // go to whichever track bears its number after the next renumbering.
            TrackRecord* track = track_for_part(*p, parts.front(), slot);
            if (track == nullptr) {
                p->part_back = nullptr;
                continue;
            }
            tracks.push_back(track);
            it = last_of_track.emplace(p->track_number, track).first;
        }
        p->part_back = it->second;
        it->second->part_next = p;
        it->second = p;
    }
    for (TrackRecord* track : tracks) {
        if (track->track_class == kTrackClassAudio && arrangement_section_link.prepare_audio_track != nullptr)
            arrangement_section_link.prepare_audio_track(*track);
        // A track takes over the class of its first part if they differ. Audio tracks keep theirs.
        if (track->part_next != nullptr && track->part_next->track_class != track->track_class &&
            track->track_class != kTrackClassAudio)
            track->track_class = track->part_next->track_class;
    }
}

void release_section_extras(int16_t slot)
{
    if (slot < 0 || slot >= kArrangements)
        return;
    ArrangementExtras& x = arrangement_extras[slot];
    free_chain(x.kept);
    free_chain(x.score);
    x = ArrangementExtras{};
}

// Empties the slot completely and can be called on an empty one. Table entries are nulled as their
// contents go, so a second call frees nothing again.
void release_arrangement(int16_t slot)
{
    if (!valid_arrangement(slot)) return;
    TrackRecord* head = arrangement_table.heads[slot];
    if (head != nullptr) {
        TrackRecord* tail = head;
        while (tail->next != nullptr) tail = tail->next;
        for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr;) {
            TrackRecord* next = r->next;
            free_record(r);
            r = next;
        }
        // The sentinels own no data or extensions, so they go straight back to the pool after the
        // records between them.
        if (tail != head) push_free_record(track_pool, tail);
        push_free_record(track_pool, head);
        arrangement_table.heads[slot] = nullptr;
    }
    if (arrangement_table.tempo_maps[slot] != nullptr) {
        free_tempo_map(slot);
        arrangement_table.tempo_maps[slot] = nullptr;
    }
    if (arrangement_table.companions[slot] != nullptr) {
        free_chain(block_of_payload(arrangement_table.companions[slot]));
        arrangement_table.companions[slot] = nullptr;
    }
    // The members point at records just freed, so the groups must go with them.
    for (ArrangementGroup& g : arrangement_groups)
        if (g.owner == slot) g = ArrangementGroup{};
    release_section_extras(slot);
    if (slot < kSongArrangements) {
        free_record_list(arrangement_table.extra_records[slot]);
        arrangement_table.extra_records[slot] = nullptr;
    }
}

// Answers 1 when an empty arrangement was made, 0 when the slot is invalid, already in use or no
// records are left. An arrangement in use must be released first.
int16_t new_arrangement(int16_t slot)
{
    if (!valid_arrangement(slot) || arrangement_table.heads[slot] != nullptr) return 0;
    TrackRecord* head = new_record();
    TrackRecord* tail = head != nullptr ? new_record() : nullptr;
    if (tail == nullptr) {
        if (head != nullptr) push_free_record(track_pool, head);
        return 0;
    }
    make_sentinel(head, true);
    make_sentinel(tail, false);
    head->next = tail;
    tail->prev = head;
    arrangement_table.heads[slot] = head;
    // Only song slots get a tempo map and a companion block. Without a free block the companion
    // stays null and the call still succeeds; write_arrangement then writes the template.
    if (slot < kSongArrangements) {
        create_tempo_map(slot);
        EventBlock* c = chain_block(nullptr, kPurposeCompanion);
        if (c != nullptr) {
            std::memcpy(c->payload, arrangement_companion_template.data(), kPayloadBytes);
            arrangement_table.companions[slot] = c->payload;
        }
    }
    return 1;
}

namespace {

// The writer numbers the records in saved_track, which the arrangement undo keeps a moved
// record's old track in: the numbers go back when the section is written.
class SavedTrackNumbers {
public:
    // Has to be constructed before number_section_records changes the numbers. The destructor
    // restores them on every return path, and no record in the list may be freed while the object
    // lives.
    explicit SavedTrackNumbers(int16_t slot)
    {
        TrackRecord* head = valid_arrangement(slot) ? arrangement_table.heads[slot] : nullptr;
        for (TrackRecord* r = head != nullptr ? head->next : nullptr; r != nullptr && r->next != nullptr; r = r->next)
            kept_.emplace_back(r, r->saved_track);
    }
    ~SavedTrackNumbers()
    {
        for (auto& [record, number] : kept_)
            record->saved_track = number;
    }
    SavedTrackNumbers(const SavedTrackNumbers&) = delete;
    SavedTrackNumbers& operator=(const SavedTrackNumbers&) = delete;

private:
    std::vector<std::pair<TrackRecord*, uint16_t>> kept_;
};

// Numbers the records in saved_track for the writer and answers the section's size.
int32_t number_section_records(int16_t slot, int16_t kind, SectionHeader* header)
{
    *header = SectionHeader{};
    header->version = kSectionFormat;
    if (!valid_arrangement(slot) || arrangement_table.heads[slot] == nullptr) return kSectionHeaderBytes;
    if (kind == kSongArrangementKind || kind == kArrangementFileKind)
        header->kept_blocks = uint8_t(std::min<int32_t>(count_kept_blocks(slot), 255));
    int32_t tempo_blocks = 1, records = 0, extensions = 0, part_blocks = 0, members = 0;
    uint16_t index = 0;
    for (TrackRecord* r = arrangement_table.heads[slot]->next; r != nullptr && r->next != nullptr; r = r->next) {
        r->flags &= uint8_t(~kRecordWorkMark);
        // The bit is set on records that are not selected and cleared on the selected ones.
        // write_arrangement takes it off again once the records are written.
        r->flags69 = uint8_t((r->flags69 & ~kRecordShiftDone) | ((r->flags & kRecordSelected) ? 0 : kRecordShiftDone));
        if ((r->flags & kRecordGroupPart) != 0) {
            const int16_t g = r->group;
            if (kind == kArrangementFileKind && g >= 0 && g < kGroups && arrangement_groups[g].owner != slot)
                r->flags |= kRecordWorkMark;
        } else if (is_part(r)) {
            r->group = -1;
            if (owns_data(r)) {
                // For the time of writing, the group field of a part with its own data holds its
                // block count; tracks and sharing parts get -1. write_blocks reads the count back
                // from here.
                r->group = int16_t(chain_length(block_of_payload(r->data), r->last_block));
                part_blocks += r->group;
            }
        } else {
            r->group = -1;
        }
        // Numbers follow list order from 0 and count tracks and parts alike. Sharing parts and
        // group members refer to records by them in the file.
        r->saved_track = index++;
        extensions += extension_count(r);
        ++records;
    }
    if ((kind == kSongArrangementKind || kind == kArrangementFileKind) && slot < kSongArrangements) {
        int32_t data_records = 0;
        for (TrackRecord* r = arrangement_table.extra_records[slot]; r != nullptr; r = r->next) {
            r->group = r->data != nullptr ? int16_t(chain_length(block_of_payload(r->data), r->last_block)) : 0;
            part_blocks += r->group;
            ++data_records;
        }
        // The header has one byte for this count, so it stops at 255; the writer keeps to the same
        // limit.
        header->data_records = uint8_t(std::min(data_records, 255));
    }
    header->records = uint16_t(records);
    header->part_blocks = uint16_t(part_blocks);
    if (records_only(kind))
        return (records + extensions) * 96 + part_blocks * kPayloadBytes;
    for (const ArrangementGroup& g : arrangement_groups)
        if (g.owner == slot) members += int32_t(g.members.size());
    // With no last block given, the whole map chain is counted. A slot without a map counts as one
    // block.
    if (arrangement_table.tempo_maps[slot] != nullptr)
        tempo_blocks = chain_length(block_of_payload(arrangement_table.tempo_maps[slot]), nullptr);
    header->group_members = uint16_t(members);
    header->tempo_blocks = uint16_t(tempo_blocks);
    // The final 1 stands for the companion block. Example: 10 records, 2 extensions and 3 members
    // come to 12 * 96 + 3 * 16 = 1200 bytes, plus the payloads. write_arrangement adds
    // kSectionSlack to the sum.
    return (records + extensions) * 96 + members * 16 + (part_blocks + tempo_blocks + header->kept_blocks + 1) * kPayloadBytes;
}

}  // namespace

int32_t estimate_arrangement_size(int16_t slot, int16_t kind, SectionHeader* header)
{
    const SavedTrackNumbers saved_tracks(slot);
    return number_section_records(slot, kind, header);
}

int16_t write_arrangement(int16_t slot, int16_t kind)
{
    if (arrangement_section_link.clear_clipboard != nullptr)
        arrangement_section_link.clear_clipboard();
    // Lives until the function returns, since the numbers are needed for the records, the sharing
    // parts and the group members.
    const SavedTrackNumbers saved_tracks(slot);
    SectionHeader h;
    const int32_t estimate = number_section_records(slot, kind, &h) + kSectionSlack;
    // Checked before the first byte goes out, so a section that won't fit is not begun. The stream
    // is marked as failed as well, for callers that look only at the stream.
    if (song_disk_free < estimate) {
        show(kMessageNoDiskSpace);
        fail_file_stream();
        return 0;
    }
    uint8_t header[kSectionHeaderBytes] = {};
    put16(header + 0, h.records);
    put16(header + 2, h.group_members);
    put16(header + 4, h.part_blocks);
    put16(header + 6, h.tempo_blocks);
    header[16] = h.version;
    header[17] = h.kept_blocks;
    header[18] = h.data_records;
    write_record(StoredRecord::ArrangementHeader, header, kSectionHeaderBytes);
    TrackRecord* head = valid_arrangement(slot) ? arrangement_table.heads[slot] : nullptr;
    // An empty slot is written as a header with zero counts, which read_arrangement accepts as
    // success without touching its slot.
    if (head == nullptr) return 1;

    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
        uint8_t image[t::kBytes];
        // One state for the record and its blocks, as in read_one_record, so that both directions
        // convert the events with the same knowledge of the record.
        PackedEventState state;
        const bool part = is_part(r);
        record_image(r, image, kind, !part);
        if ((r->flags & kRecordGroupPart) != 0) {
            write_record(StoredRecord::TrackRecord, image, t::kBytes, state);
            // Cleared only after the image was made, so the image is taken while a part showing
            // another slot's group still has its mark.
            r->flags &= uint8_t(~kRecordWorkMark);
            write_extensions(r);
            continue;
        }
        if (part && (r->flags & kRecordSharesData) != 0) {
            const TrackRecord* source = share_source(head, r);
            // Only the image gets the source's number; the part in memory keeps its -1. Without a
            // source the stored -1 makes the reader drop the part.
            put16(image + t::group, uint16_t(source != nullptr ? image_index(source) : -1));
        }
        image[t::flags] &= uint8_t(~kRecordInEditSlot);
        write_record(StoredRecord::TrackRecord, image, t::kBytes, state);
        // Record, extensions, blocks: the reader takes them in this order, and nothing in the file
        // would let it find them in another.
        write_extensions(r);
        if (owns_data(r)) write_blocks(r, r->group, state);
    }
    clear_flag69_bits(slot, kRecordShiftDone);
    if (records_only(kind)) return 1;

    if (h.group_members != 0)
        for (int16_t g = 0; g < kGroups; ++g) {
            const ArrangementGroup& group = arrangement_groups[g];
            if (group.owner != slot) continue;
            uint8_t gh[16] = {};
            put16(gh + 12, uint16_t(group.members.size()));
            put16(gh + 14, uint16_t(g));
            write_record(StoredRecord::GroupRecord, gh, 16);
            write_record(StoredRecord::GroupName, group.name.data(), 14);
            for (const GroupMember& m : group.members) {
                uint8_t mr[16] = {};
                put32(mr + 8, m.word);
                // The number given by number_section_records stands for the pointer; the reader
                // turns it back through index_map.
                put16(mr + 12, uint16_t(m.record->saved_track));
                write_record(StoredRecord::GroupRecord, mr, 16);
            }
        }
    EventBlock* map = arrangement_table.tempo_maps[slot] != nullptr ? block_of_payload(arrangement_table.tempo_maps[slot]) : nullptr;
    for (int32_t i = 0; i < h.tempo_blocks; ++i) {
        static const uint8_t empty_map[kPayloadBytes] = {};
        write_record(StoredRecord::TempoMapBlock, map != nullptr ? map->payload : empty_map, kPayloadBytes);
        if (map != nullptr) map = map->forward != &dummy_block ? map->forward : nullptr;
    }
    // Called before the layout is copied below, so that changes it makes to this slot's extras
    // still get into the section.
    if (arrangement_section_link.update_window_layout != nullptr)
        arrangement_section_link.update_window_layout(slot);
    uint8_t* companion = arrangement_table.companions[slot];
    uint8_t companion_copy[kPayloadBytes];
    std::memcpy(companion_copy, companion != nullptr ? companion : arrangement_companion_template.data(), kPayloadBytes);
    // With a companion block in the slot the two values below are set in the block itself, not
    // only in what is written; the copy serves slots without one.
    uint8_t* c = companion != nullptr ? companion : companion_copy;
    c[177] = 4;
    put16(c + 190, uint16_t(arrangement_section_link.time_setting != nullptr ? arrangement_section_link.time_setting() : 0));
    write_record(StoredRecord::ArrangementCompanion, c, kPayloadBytes);
    const ArrangementExtras& x = arrangement_extras[slot];
    int32_t kept = 0;
    for (EventBlock* b = arrangement_extras[slot].kept; b != nullptr && b != &dummy_block && kept < h.kept_blocks; b = b->forward, ++kept)
        write_record(StoredRecord::RawBlock, b->payload, kPayloadBytes);
    uint8_t layout[kLayoutBytes] = {};
    if (x.has_layout) std::memcpy(layout, x.layout.data(), kLayoutBytes);
    // the stored score reference says whether a score block follows
    put32(layout + 252, x.score != nullptr ? 1 : 0);
    put16(layout + 264, x.score != nullptr ? uint16_t(kScorePresentMark) : 0);
    uint8_t stored[kStoredLayoutBytes];
    layout_to_stored(layout, stored);
    write_record(StoredRecord::WindowState, stored, kStoredLayoutBytes);
    if (x.score != nullptr) write_record(StoredRecord::RawBlock, x.score->payload, kPayloadBytes);
    if (slot < kSongArrangements && (kind == kSongArrangementKind || kind == kArrangementFileKind)) {
        int32_t written = 0;
        for (TrackRecord* r = arrangement_table.extra_records[slot]; r != nullptr && written < h.data_records; r = r->next, ++written) {
            uint8_t image[t::kBytes];
            PackedEventState state;
            record_image(r, image, kind, false);
            write_record(StoredRecord::TrackRecord, image, t::kBytes, state);
            write_blocks(r, r->group, state);
        }
    }
    return 1;
}

// Answers 1 when the section was read or was empty, 0 otherwise. A refused format returns without
// a message; the other failures after the slot check show one.
int16_t read_arrangement(int16_t slot, int16_t kind)
{
    last_arrangement_format = 0;
    if (!valid_arrangement(slot)) return 0;
    uint8_t header[kSectionHeaderBytes];
    if (!get(StoredRecord::ArrangementHeader, header, kSectionHeaderBytes)) {
        show(kMessageArrangementFailed);
        return 0;
    }
    SectionHeader h{le16(header), le16(header + 2), le16(header + 4), le16(header + 6), header[16], header[17], header[18]};
    if (h.version >= kSectionRefusedFormat) return 0;
    const int32_t spare_records = pool_spare_records(track_pool);
    const int32_t spare_members = pool_spare_records(group_member_pool);
    // Only records beyond the spare ones need new blocks, at 2 records or 12 members a block.
    // Example: 10 part blocks, 1 tempo block, 40 records with 30 spare and 30 members with 6 spare
    // need 10 + 1 + 5 + 2 = 18.
    const int32_t needed = h.part_blocks + h.tempo_blocks + h.kept_blocks + std::max(0, h.records - spare_records) / 2 +
                           std::max(0, h.group_members - spare_members) / 12;
    // the blocks there are and those the free memory still gives
    if (estimate_free_blocks() < needed) {
        show(kMessageNotEnoughBlocks);
        return 0;
    }
    // Every later version test sees 8, so these sections are also sorted by
    // reorder_old_arrangement and get the conversions for old formats.
    if (h.version < 4) h.version = 8;  // read like format 8: kept blocks and layout follow
    if (h.records == 0 && needed == 0) return 1;

    Staged s;
    s.index_map.assign(h.records, nullptr);
    int32_t budget = h.part_blocks;
    TrackRecord* head = new_record();
    TrackRecord* tail = head != nullptr ? new_record() : nullptr;
    bool ok = tail != nullptr;
    if (ok) {
        make_sentinel(head, true);
        make_sentinel(tail, false);
        head->next = tail;
        tail->prev = head;
    }
    for (int32_t i = 0; ok && i < h.records; ++i) ok = read_one_record(s, h, budget, kind);
    // Must precede the groups, which are resolved through index_map once the dropped records are
    // out of it.
    if (ok) link_records(s, h.version, head, tail);
    if (ok && kind != kStyleArrangementKind) ok = read_groups(s, h, slot, kind) && read_rest(s, h, kind, budget);
    if (!ok) {
        // nothing of the section stays: the slot keeps its arrangement
        s.release();
        // The sentinels are returned apart from the staged records, and either may be null if the
        // pool ran out.
        if (head != nullptr) push_free_record(track_pool, head);
        if (tail != nullptr) push_free_record(track_pool, tail);
        show(kMessageArrangementFailed);
        return 0;
    }
    commit(s, slot, kind, head, h.version);
    last_arrangement_format = header[16];
    return 1;
}

// Turns the number of a channel pair into the number of its first channel, for formats up to 20.
// Channel 3 becomes 6; with 16 channels, 8 would become 16, which doesn't exist, so it is set to
// -1. Negative channels stay as they are.
void convert_stereo_pairs(int16_t slot, int16_t format)
{
    if (!valid_arrangement(slot) || arrangement_table.heads[slot] == nullptr) return;
    const ArrangementSectionLink& l = arrangement_section_link;
    const int32_t channels = l.audio_channel_count != nullptr ? l.audio_channel_count() : 0x7F;
    for (TrackRecord* r = arrangement_table.heads[slot]->next; format <= 20 && r != nullptr && r->next != nullptr;
         r = r->next)
        if (r->track_class == kTrackClassAudio && r->channel >= 0) {
            const int32_t doubled = 2 * r->channel;
            r->channel = int8_t(doubled >= channels ? -1 : doubled);
        }
    // Runs for every format, also when the loop above had nothing to do, and sees the channels
    // already doubled.
    if (l.convert_stereo_audio != nullptr)
        l.convert_stereo_audio(slot);
    stereo_pair_conversion = 0;
}

namespace {

// The part's events through the drum-to-MIDI edit function and into new blocks; false when
// memory ran out (the part keeps its data).
bool convert_drum_part(TrackRecord* part, TrackRecord* head)
{
    // only this part: its track's later parts stay where they are
    TrackRecord* const after = part->part_next;
    part->part_next = nullptr;
    int16_t edit_slot = 1;  // a slot without a player
    // start and length come from a file: the range must stay far from the int32 limits
    constexpr int32_t kReach = 0x3FFFFFFF;
    if (part->start < -kReach || part->start > kReach) return true;  // no events can lie there
    // The part must span at least one tick, and the sum stays within int32: at most 0x3FFFFFFF +
    // 0x3FFFFFFF = 0x7FFFFFFE.
    const int32_t end = part->start + std::clamp(part->length, 1, kReach);
    const int16_t loaded = unpack_parts_to_slot(part, part->start, end, part->start, &edit_slot, false);
    part->part_next = after;
    if (loaded != 1) return false;
    if (arrangement_section_link.midi_function != nullptr)
        arrangement_section_link.midi_function(kDrumToMidiFunction, edit_slot);
    bool done = false;
    if (PackedEvent* data = new_packed_stream(kPurposePartData)) {
        pack_event_list(get_edit_list(edit_slot), data, part, -part->start, end);
        // Packing reports lack of memory through this variable, so the stream may be incomplete
        // although it exists. It is freed and the part keeps its old data.
        if (out_of_memory != 0) {
            free_packed_data(block_of_payload(data));
        } else {
            PackedEvent* const old = part->data;
            part->data = data;
            // The scan sets the part up for its new data; the length is saved around it so that
            // the part stays as long as it was.
            const int32_t length = part->length;
            scan_part_end(part, false);
            part->length = length;
            // the parts that share the old data follow it to the new blocks
            for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next)
                if (r != part && r->data == old && (r->flags & kRecordSharesData) != 0) {
                    r->data = part->data;
                    r->last_block = part->last_block;
                }
            // Only after the part and all its sharers point to the new blocks; earlier, they would
            // be left on freed data.
            free_packed_data(block_of_payload(old));
            done = true;
        }
    }
    release_edit_slot(edit_slot);
    part->flags &= uint8_t(~kRecordInEditSlot);
    return done;
}

}  // namespace

// Makes MIDI tracks and parts out of drum ones. A sharing part only changes its class, since its
// events are converted with the owner's. When a part can't be converted the walk ends there: what
// came before stays converted, and that part and the rest keep their class.
void convert_class2_tracks(int16_t slot)
{
    if (!valid_arrangement(slot) || arrangement_table.heads[slot] == nullptr) return;
    TrackRecord* head = arrangement_table.heads[slot];
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
        if (r->track_class != kTrackClassDrum) continue;
        r->pan = -1;
        if (owns_data(r) && r->data != nullptr && !convert_drum_part(r, head)) return;
        r->track_class = kTrackClassMidi;
    }
}

// After a false answer the record may hold the extensions read before the failure, so they still
// have to be freed with it.
bool read_track_extensions(TrackRecord* record) { return read_extensions(record); }
void write_track_extensions(const TrackRecord* record) { write_extensions(record); }
bool payload_holds_link_mark(const EventBlock* block) { return holds_link_mark(block); }
