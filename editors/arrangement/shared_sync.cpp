/*
 * Keeps a shared arrangement in step with a sharing module by walking lists of associations,
 * objects that tie local tracks, parts, event data and audio files to their shared ids. sync_pass
 * drives the work: a first sweep settles removals, then new local objects are given associations,
 * then a second sweep announces and updates. In a sweep, an association's apply step reads its
 * local and remote state bits, sends messages or carries out what arrived, and returns 0 when it
 * should leave its list. The steps share association_list, and lookups match records by pointer,
 * so a pointer to events must be switched everywhere at once when new events arrive.
 */
#include "editors/arrangement/shared_sync.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include "editors/arrangement/arrangement_edits.h"
#include "sequencer/part_edits.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport_keys.h"
#include "services/memory.h"
#include "shell/commands/clipboards.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/time_lock.h"

// A set of bits: installing a received tempo map adds kTempoModeReceived and leaves the other bits
// as they are.
int16_t shared_tempo_mode = 0;

namespace {

// Stands in the folder argument of resolve_received_file when the caller knows just a file name;
// the file is then looked for in the list's own cache folder.
constexpr const char* kNoCache = "NO CACHE";
constexpr const char* kNoInstruments = "There are no Instruments set in some MIDI Tracks. Continue ?";

TrackRecord master_record{};
TrackRecord settings_record{};

// At most bytes characters and a zero byte.
void put_text(SharingMessage* record, size_t offset, const char* text, size_t bytes)
{
    auto* at = reinterpret_cast<char*>(record) + offset;
    // Clears one byte more than the text may fill, so the target field must be at least bytes + 1
    // long. With bytes = 11, "MasterData" copies 10 characters into 12 cleared bytes.
    std::memset(at, 0, bytes + 1);
    if (text != nullptr)
        std::memcpy(at, text, strnlen(text, bytes));
}

void put_name(SharingMessage* record, size_t offset, const TrackRecord* r)
{
    // The record's name is taken as a fixed run of bytes that need not end in zero; the extra byte
    // here ends it even when the name fills the whole field.
    char name[kTrackNameBytes + 1] = {};
    std::memcpy(name, r->name, kTrackNameBytes);
    put_text(record, offset, name, kTrackNameBytes);
}

int32_t send(int32_t kind, int16_t code, SharingMessage* record) { return send_to_sharing_module(kind, code, record); }

void redraw_all()
{
    if (arrangement_shared())
        arrangement_link.redraw(association_list->shared_arrangement, int16_t(kRedrawTracksAndParts | kRedrawGroups),
                                nullptr);
}

bool owned_here(const lum_drg_association* a) { return is_local_owner(a->owner_id); }

// Every record of every arrangement whose events these are, hidden undo records included.
bool data_in_use(const PackedEvent* data)
{
    for (int16_t a = 0; a < kArrangements; ++a) {
        bool used = false;
        // The visitor cannot stop the walk, so used gathers the answer and the search ends after
        // the first arrangement with a match.
        for_each_arrangement_part(a, [&](TrackRecord* p) { used = used || p->data == data; });
        if (used)
            return true;
    }
    return false;
}

// The track's description in a track message.
void describe_track(SharingMessage* record, lum_drg_track_association* a)
{
    const TrackRecord* t = a->track;
    record->list = sharing_handle(association_list);
    record->id = a->track_id;
    put_name(record, 24, t);
    record->zero72 = 0;
    record->program = int16_t(uint8_t(t->program) & 0x7F);
    record->zero76 = 0;
    // Bytes two and three of the output word depend on the class: stereo flag and channel for
    // audio, volume and pan otherwise. The device fills the low 16 bits. A MIDI track on device 2
    // with volume 100 and pan 64 gives 0x40640002.
    const bool audio = t->track_class == kTrackClassAudio;
    const uint32_t second = audio ? (t->channel >= 0 && (t->flags75 & kRecordStereo) != 0 ? 1u : 0u)
                                  : uint32_t(uint8_t(t->volume));
    const uint32_t third = audio ? uint32_t(uint8_t(t->channel)) : uint32_t(uint8_t(t->pan));
    record->output = uint32_t(uint16_t(t->device)) | second << 16 | third << 24;
    // Channel index 9 adds 0x80 to the program, cut to one byte: program 5 gives 0x85 there and
    // 0x05 elsewhere. An unset program of -1 gives 0xFF on other channels and 0x7F on 9. The bank
    // bytes and the track class fill the three bytes above.
    const uint32_t instrument = uint32_t(uint8_t(t->program) + (t->channel == 9 ? 0x80 : 0)) & 0xFF;
    record->kind_word = instrument | uint32_t(uint8_t(t->bank_lsb)) << 8 | uint32_t(uint8_t(t->bank_msb)) << 16 |
                        uint32_t(t->track_class) << 24;
    record->track_association = sharing_handle(a);
}

// A removal made here, told unless the object was never announced or the module is the one
// removing it.
void tell_removed(int32_t kind, int32_t id, int16_t message_code, int16_t removing)
{
    if (id == 0 || message_code == removing)
        return;
    SharingMessage record{};
    record.list = sharing_handle(association_list);
    record.id = id;
    send(kind, kCodeRemoved, &record);
}

// Answers 0 both for a record without a track association and for a track whose association has no
// id yet.
int32_t track_id_of(const TrackRecord* record)
{
    const lum_drg_track_association* t = track_association(record);
    return t != nullptr ? t->track_id : 0;
}

int16_t raw_kind_of_block(const uint8_t* block)
{
    // The header is copied out rather than read through a cast pointer, as a byte block promises
    // no alignment. A kind that matches none of the three tests counts as ordinary part data.
    DataBlockHeader h;
    std::memcpy(&h, block, sizeof h);
    return h.kind == kBlockAudio ? kRawAudioPartData : h.kind == kBlockSettings ? kRawSetupData
                                                      : h.kind == kBlockMaster ? kRawMasterData
                                                                               : kRawPartData;
}

// A new raw-data association in the list; null when memory runs out.
lum_drg_rawdata_association* new_raw_association(PackedEvent* data, TrackRecord* part, int16_t kind)
{
    auto* raw = new (std::nothrow) lum_drg_rawdata_association();
    if (raw == nullptr)
        return nullptr;
    raw->data = data;
    // replaced starts equal to data, which apply reads as nothing to switch; it matters once data
    // points to newer events than replaced does.
    raw->replaced = data;
    raw->part = part;
    raw->kind = kind;
    // On success the list takes over the reference the object was created with. On failure that
    // reference is given up here, and the events stay with the caller.
    if (!association_list->raw_data.add(raw)) {
        raw->data = nullptr;
        raw->release();
        return nullptr;
    }
    return raw;
}

void hold_raw(lum_drg_part_association* p, lum_drg_rawdata_association* raw)
{
    // Each part association counts one reference on the raw data it points to. The new reference
    // is taken before the old one is given back, and a null raw just lets go of what was held.
    if (p->raw == raw)
        return;
    if (raw != nullptr)
        raw->addRef();
    if (p->raw != nullptr)
        p->raw->release();
    p->raw = raw;
}

// A block of the raw data's events into the record (raw-data layout); the block to free.
uint8_t* raw_block(lum_drg_rawdata_association* raw, SharingMessage* record, PackedEvent* data, TrackRecord* part)
{
    int32_t size = 0;
    // The record carries a handle to the block, not the bytes, so the block must live until send
    // has returned; the caller then frees it with Mfree. A null return leaves the record untouched
    // and nothing to free.
    uint8_t* block = make_data_block(association_list, data, &size, part);
    if (block == nullptr)
        return nullptr;
    // Callers that announce new data overwrite this id with 0 before sending.
    record->id = raw->data_id;
    record->word24 = int32_t(sharing_handle(block));
    record->word28 = size;
    return block;
}

// Takes the association out of its list: references beyond the list's go, and part
// associations holding raw data forget them first, so that none keeps a freed pointer.
void drop(CmDLinkedList& list, lum_drg_association* a)
{
    // Raw data can be held by several part associations. With a count of 3, the list's and two
    // parts', both part pointers are cleared here without a release, the loop below gives back
    // those two references, and the last is left for list.remove.
    if (a->isA(lum_drg_rawdata_association::cmClassName)) {
        CmIteratorRef it(association_list->parts.makeIterator());
        while (!it->isDone()) {
            auto* p = static_cast<lum_drg_part_association*>(it->next());
            if (p->raw == a)
                p->raw = nullptr;   // its reference goes below
        }
        if (association_list->master == a)
            association_list->master = nullptr;
        if (association_list->settings == a)
            association_list->settings = nullptr;
    }
    while (a->refCount() > 1)
        a->release();
    list.remove(a);
}

void sweep(CmDLinkedList& list, int16_t flags)
{
    // Works on a snapshot, since drop changes the list during the loop. Associations added to the
    // list while a sweep runs are therefore not visited until the next sweep.
    std::vector<lum_drg_association*> elements;
    CmIteratorRef it(list.makeIterator());
    while (!it->isDone())
        elements.push_back(static_cast<lum_drg_association*>(it->next()));
    for (lum_drg_association* a : elements)
        if (a->apply(flags) == 0)
            drop(list, a);
}

TrackRecord* first_record(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    return head != nullptr ? head->next : nullptr;
}

template <class F>
void for_each_visible_record(int16_t arrangement, F f)
{
    // The loop stops at the record without a successor, so the end of the chain is not passed to
    // f. The next pointer is read before the call, which lets f unlink the record it was given.
    for (TrackRecord* r = first_record(arrangement); r != nullptr && r->next != nullptr;) {
        TrackRecord* next = r->next;
        if (!is_hidden_record(r))
            f(r);
        r = next;
    }
}

// Every track record of the arrangement in chain order, hidden ones included.
std::vector<TrackRecord*> tracks_of(int16_t arrangement)
{
    // Relies on the tracks standing together at the front, as the walk ends at the first record of
    // another kind. Callers get a copy of the order and may move tracks while going through it.
    std::vector<TrackRecord*> tracks;
    for (TrackRecord* r = first_record(arrangement); r != nullptr && is_track_record(r); r = r->next)
        tracks.push_back(r);
    return tracks;
}

// The owner-group byte of the track and its parts. Every side sets it alike, so the copies
// last reported take it too and it is never announced as a settings change.
void set_owner_group(TrackRecord* track, uint8_t group)
{
    track->colour = group;
    if (lum_drg_track_association* a = track_association(track))
        a->copy.colour = group;
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) {
        p->colour = group;
        if (lum_drg_part_association* a = part_association(p))
            a->copy.colour = group;
    }
}

// The last '/' or '\\' of a path: the program's own paths use the second.
char* last_separator(char* path)
{
    char* slash = std::strrchr(path, '/');
    char* backslash = std::strrchr(path, '\\');
    // With both kinds present the later one wins, so "C:\songs/kick.wav" splits before "kick.wav".
    // Both pointers lie in the same string, which makes comparing them valid. A path without a
    // separator gives null.
    if (slash == nullptr || backslash == nullptr)
        return slash != nullptr ? slash : backslash;
    return slash > backslash ? slash : backslash;
}

bool plain_file_name(const char* name)
{
    // The name is later joined to the cache folder, so it must not lead to another one. Two dots
    // are refused anywhere, which also turns away a name like "a..wav".
    return name != nullptr && *name != 0 && std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
           std::strstr(name, "..") == nullptr;
}

}  // namespace

TrackRecord* master_pseudo_record()
{
    master_record.track_class = kMasterClass;
    return &master_record;
}

TrackRecord* settings_pseudo_record()
{
    settings_record.track_class = kSettingsClass;
    return &settings_record;
}

// ---- the associations' steps

int16_t lum_drg_track_association::apply(int16_t flags)
{
    const bool out = (flags & kApplyOutgoing) != 0;
    const bool first = (flags & kApplyFirstSweep) != 0;
    // An id of 0 means not yet announced. Nothing is read back from the record here;
    // announcing_track tells code that runs during the send which association the message is
    // about. If the id is still 0 afterwards, the next outgoing second sweep announces the track
    // again.
    if (track_id == 0 && out && !first && track != nullptr) {
        SharingMessage record{};
        announcing_track = this;
        describe_track(&record, this);
        send(kMessageTrack, kCodeNew, &record);
        announcing_track = nullptr;
    }
    if ((remote_state & kRemoteRemoved) != 0 && first) {
        // Removed on both sides: there is nothing to delete, so the association is kept for now,
        // and the local removal step further down ends it in the outgoing second sweep.
        if ((local_state & kLocalRemoved) != 0)
            return 1;
        if (track != nullptr) {
            // Read before the delete, because the track record may not be used afterwards.
            const int16_t arrangement = track->arrangement;
            EditCommand c{};
            c.track = track;
            c.slot = arrangement;
            c.newUndo = 1;
            clip_clear(0);
            // The delete goes through the ordinary edit command and opens a new undo step. The
            // association is dropped whatever the edit answers; just a result of 1 leads to
            // renumbering, reordering and a redraw.
            if (arrangement_edit(kEditDeleteTrack, &c) == 1) {
                const uint8_t quiet = association_quiet;
                association_quiet = 1;
                clip_clear(0);
                association_quiet = quiet;
                renumber_tracks(arrangement);
                order_tracks_by_owner(arrangement, association_list->local_owner);
                redraw_all();
            }
        }
        return 0;
    }
    // Runs in the first sweep as well, so a removal goes out before anything new is announced.
    if ((local_state & kLocalRemoved) != 0 && out) {
        tell_removed(kMessageTrack, track_id, message_code, kRemovingTrack);
        return 0;
    }
    if ((local_state & kLocalSettingsChanged) != 0 && out && !first && owned_here(this) && track != nullptr) {
        SharingMessage record{};
        describe_track(&record, this);
        send(kMessageTrack, kCodeChanged, &record);
        // The values just sent become the copy last reported, the base for telling later changes.
        copy = *track;
        set_association_state(this, kLocalSettingsChanged, 0);
    }
    return 1;
}

int16_t lum_drg_part_association::apply(int16_t flags)
{
    const bool out = (flags & kApplyOutgoing) != 0;
    const bool first = (flags & kApplyFirstSweep) != 0;
    // Without a record there is nothing to send, so the association just waits until one side has
    // marked it as removed.
    if (part == nullptr)
        return (remote_state & kRemoteRemoved) != 0 || (local_state & kLocalRemoved) != 0 ? 0 : 1;
    if (part_id == 0 && out && !first) {
        int32_t size = 0;
        uint8_t* block = make_data_block(association_list, part->data, &size, part);
        if (block == nullptr)
            return 1;
        // Raw data are found by the events pointer, so two parts playing the same events share one
        // association: the second part finds the one made for the first. If none can be made for
        // lack of memory, the part is announced all the same and holds no raw data.
        lum_drg_rawdata_association* r = raw_association(part->data);
        if (r == nullptr) {
            const int16_t kind = raw_kind_of_block(block);
            TrackRecord* user = kind == kRawSetupData    ? settings_pseudo_record()
                                : kind == kRawMasterData ? master_pseudo_record()
                                                         : part;
            r = new_raw_association(part->data, user, kind);
        }
        hold_raw(this, r);
        SharingMessage record{};
        record.list = sharing_handle(association_list);
        record.part_association = sharing_handle(this);
        record.sub_code = kSubAnnounce;
        record.word24 = data_id;
        // A track id already stored in the association wins; otherwise the part's track is looked
        // up, which gives 0 while that track has no id. This is why tracks are swept before parts.
        record.word28 = track_id != 0 ? track_id : track_id_of(part);
        record.word32 = int32_t(sharing_handle(block));
        record.word36 = size;
        record.start = part->start;
        record.length = part->length;
        put_name(&record, 48, part);
        announcing_part = this;
        send(kMessagePart, kCodeNew, &record);
        announcing_part = nullptr;
        if (r != nullptr) {
            // The record works in both directions: word24 went out with the id known so far and is
            // read back after the send as the id of the events. The raw data then take the owner
            // of the part's track.
            r->data_id = record.word24;
            if (const lum_drg_track_association* t = track_association(part))
                r->owner_id = t->owner_id;
        }
        data_id = record.word24;
        Mfree(block);
    }
    if ((remote_state & kRemoteRemoved) != 0) {
        if ((local_state & kLocalRemoved) != 0)
            return 0;
        // A part being edited is not pulled from under its editor. The remote removal bit stays
        // set, so a later sweep tries again once the editor is closed; until then the part's own
        // changes are not sent either.
        if (part_open_in_editor(part))
            return 1;
        // association_quiet is raised around the delete because the removal came from the other
        // side. The earlier value is put back rather than 0, so a caller that had raised it keeps
        // it raised.
        const uint8_t quiet = association_quiet;
        association_quiet = 1;
        delete_part(part, part->arrangement);
        association_quiet = quiet;
        part = nullptr;
        return 0;   // its raw data lose the reference it held
    }
    if ((local_state & kLocalRemoved) != 0 && out) {
        tell_removed(kMessagePart, part_id, message_code, kRemovingPart);
        return 0;
    }
    if ((local_state & (kLocalDataChanged | kLocalSettingsChanged)) != 0 && out && !first) {
        if ((local_state & kLocalDataChanged) != 0) {
            lum_drg_rawdata_association* r = raw_association(part->data);
            // Events the module has no id for must be announced first, since the part message
            // below refers to them by id. The id is set to 0 for the send, and the new one is read
            // back from the same field.
            if (r == nullptr || r->data_id <= 0) {
                if (r == nullptr) {
                    r = new_raw_association(part->data, part, part->track_class == kTrackClassAudio ? kRawAudioPartData
                                                                                                    : kRawPartData);
                }
                if (r != nullptr) {
                    SharingMessage record{};
                    if (uint8_t* block = raw_block(r, &record, part->data, part)) {
                        record.id = 0;
                        record.word32 = part->length;
                        put_name(&record, 40, part);
                        send(kMessageRawData, kCodeNew, &record);
                        r->data_id = record.id;
                        Mfree(block);
                    }
                }
            }
            hold_raw(this, r);
            if (r != nullptr)
                data_id = r->data_id;
            // New events reach the others by withdrawing the part and announcing it again under
            // the same part id. message_code marks the association for the length of this pair of
            // messages and returns to 0 after it.
            message_code = kReannouncing;
            SharingMessage record{};
            record.list = sharing_handle(association_list);
            record.part_association = sharing_handle(this);
            record.sub_code = kSubWithdraw;
            record.id = part_id;
            // The withdrawal names the track stored earlier and the announcement names the part's
            // present one, so a part that changed tracks leaves the old and joins the new. track
            // must therefore not be updated until both messages are out.
            record.word28 = track_id_of(track);
            send(kMessagePart, kCodeRemoved, &record);
            record = SharingMessage{};
            record.list = sharing_handle(association_list);
            record.part_association = sharing_handle(this);
            record.sub_code = kSubAnnounce;
            record.id = part_id;
            record.word24 = data_id;
            record.word28 = track_id_of(part);
            record.start = part->start;
            record.length = part->length;
            put_name(&record, 48, part);
            send(kMessagePart, kCodeNew, &record);
            message_code = 0;
            track = track_of_part(part);
            set_association_state(this, kLocalDataChanged, 0);
        }
        if ((local_state & kLocalSettingsChanged) != 0) {
            SharingMessage record{};
            record.id = part_id;
            // Of the changed settings, the message carries the name alone.
            put_name(&record, 24, part);
            send(kMessagePartName, kCodeRenamed, &record);
            set_association_state(this, kLocalSettingsChanged, 0);
        }
        copy = *part;
    }
    return 1;
}

int16_t lum_drg_rawdata_association::apply(int16_t flags)
{
    lum_drg_association_list* list = association_list;
    const bool in = (flags & kApplyIncoming) != 0;
    const bool out = (flags & kApplyOutgoing) != 0;
    const bool first = (flags & kApplyFirstSweep) != 0;
    if ((remote_state & kRemoteDataReceived) != 0 && in) {
        const uint8_t quiet = association_quiet;
        association_quiet = 1;
        // By now data holds the new events and replaced the old ones that the parts still point
        // to. If both are the same, or replaced is null, there is nothing to switch.
        if (replaced != nullptr && replaced != data) {
            if (kind == kRawPartData || kind == kRawAudioPartData) {
                // Carries just the old events pointer and the arrangement number. It is not in the
                // arrangement's chain, so the call, which passes over the record it is given,
                // still reaches the parts that play these events.
                TrackRecord stand_in{};
                stand_in.data = replaced;
                stand_in.arrangement = uint8_t(list->shared_arrangement);
                apply_received_part_data(&stand_in, data, this);
                // Must follow the switch. Another arrangement or a hidden undo record may still
                // play the old events, and they are then kept.
                if (!data_in_use(replaced))
                    free_packed_data(block_of_payload(replaced));
            } else if (kind == kRawMasterData) {
                list->master = this;
                shared_tempo_mode = int16_t(shared_tempo_mode | kTempoModeReceived);
                // A received tempo map goes into a slot of its own, leaving the arrangement's own
                // map in place.
                arrangement_table.tempo_maps[kReceivedTempoMapSlot] = reinterpret_cast<uint8_t*>(data);
            }
        }
        if (received != nullptr && part != nullptr) {
            sharing_file_link.read_part_image(received, received_size, part);
            resolve_pending_files();
            // The received buffer belongs to this association. Clearing the pointer and the size
            // with the free keeps a later pass from reading it again.
            Mfree(received);
            received = nullptr;
            received_size = 0;
            sharing_file_link.reload_audio_events(list->shared_arrangement, data);
            sharing_audio_link.song_changed();
        }
        association_quiet = quiet;
        redraw_all();
        replaced = nullptr;
        remote_state = int16_t(remote_state & ~kRemoteDataReceived);
    }
    if ((local_state & kLocalDataChanged) != 0 && out && !first && owned_here(this)) {
        SharingMessage record{};
        if (uint8_t* block = raw_block(this, &record, data, part)) {
            record.word32 = length;
            send(kMessageRawData, kCodeChanged, &record);
            Mfree(block);
        }
        set_association_state(this, kLocalDataChanged, 0);
    }
    const bool removed_out = (local_state & kLocalRemoved) != 0 && out;
    if (!removed_out) {
        // Follows the part sweep, so parts removed in the same pass no longer count as users of
        // these events. Tempo and settings data stay listed.
        if ((remote_state & kRemoteRemoved) != 0 && (kind == kRawPartData || kind == kRawAudioPartData))
            return free_data();
        if ((local_state & kLocalNew) != 0 && out) {
            SharingMessage record{};
            if (uint8_t* block = raw_block(this, &record, data, part)) {
                // raw_block filled in the current id; 0 marks the data as new, and the module's id
                // is read back after the send.
                record.id = 0;
                record.word32 = kNewRawDataLength;
                put_text(&record, 40,
                         kind == kRawMasterData  ? "MasterData"
                         : kind == kRawSetupData ? "SetupData"
                                                 : "AnyData",
                         11);
                send(kMessageRawData, kCodeNew, &record);
                data_id = record.id;
                Mfree(block);
            }
            set_association_state(this, kLocalNew, 0);
        }
        return 1;
    }
    const bool fixed = kind == kRawMasterData || kind == kRawSetupData;
    // A count of 2 is the list's reference and one holder's. For data owned here with an id, the
    // removal is sent but the association stays; for part data, a remote removal bit set later
    // leads to free_data.
    if (refCount() <= 2 && owned_here(this) && data_id != 0) {
        local_state = 0;
        SharingMessage record{};
        record.id = data_id;
        send(kMessageRawData, kCodeRemoved, &record);
        return 1;
    }
    // Keeps what is still needed: with id 7 and a count of 3 the data stay. With id 7, a count of
    // 2 and another owner, or with no id at all, part data fall through to free_data. Tempo and
    // settings data are kept in every case that gets here.
    if ((data_id != 0 || fixed) && (refCount() > 2 || owned_here(this) || fixed)) {
        local_state = 0;
        return 1;
    }
    return free_data();
}

// Returns 0 so that apply can pass it on and have the sweep drop the association. Tempo and
// settings events are not freed here; the pointer to them is just forgotten.
int16_t lum_drg_rawdata_association::free_data()
{
    // Events some part still plays are left to it.
    if (data != nullptr && kind != kRawMasterData && kind != kRawSetupData && !data_in_use(data))
        free_packed_data(block_of_payload(data));
    data = nullptr;
    return 0;
}

int16_t lum_drg_file_association::apply(int16_t flags)
{
    lum_drg_association_list* list = association_list;
    const bool in = (flags & kApplyIncoming) != 0;
    const bool out = (flags & kApplyOutgoing) != 0;
    const SharingAudioLink& audio = sharing_audio_link;
    if (file_id == 0 && out && file != nullptr && audio.file_ready(file)) {
        audio.file_path(file, path, kPathBytes);
        // Splits the full path in place: "C:\Songs\kick.wav" leaves "C:\Songs" in path and
        // "kick.wav" in name. The name must be copied before the separator is overwritten.
        if (char* slash = last_separator(path)) {
            std::snprintf(name, kFileNameBytes, "%s", slash + 1);
            *slash = 0;
        }
        SharingMessage record{};
        record.id = int32_t(sharing_handle(list->cache_folder));
        send(kMessageAudioFile, kCodeCacheFolder, &record);
        // The engine lets go of its files while the module is given the path, and the outputs
        // resume after the send.
        audio.release_engine_files();
        record = SharingMessage{};
        record.id = int32_t(sharing_handle(path));
        put_text(&record, 24, display_name, kDisplayNameBytes - 1);
        put_text(&record, 152, name, kFileNameBytes - 1);
        send(kMessageAudioFile, kCodeNew, &record);
        audio.resume_outputs();
        file_id = record.file_id;
        int32_t owner = 0, second = 0;
        audio.file_ids(file, &owner, &second);
        // The file keeps its owner and takes the module's second id. resolve_received_file can
        // later recognise a file by this pair, whatever it is called.
        audio.set_file_ids(file, owner, record.second_id);
    }
    if ((remote_state & kRemoteDataReceived) != 0 && in) {
        refresh();
        if (file != nullptr)
            resolve_received_file(kNoCache, name, owner_id, second_id);
        remote_state = int16_t(remote_state & ~kRemoteDataReceived);
    }
    if ((local_state & kLocalRemoved) != 0 && out) {
        // Just the owner tells the others; the association is dropped on either side.
        if (owned_here(this)) {
            SharingMessage record{};
            record.file_id = file_id;
            send(kMessageAudioFile, kCodeRemoved, &record);
        }
        set_association_state(this, kLocalRemoved, 0);
        return 0;
    }
    if ((local_state & kLocalDataChanged) != 0 && out) {
        refresh();
        audio.release_engine_files();
        if (owned_here(this)) {
            SharingMessage record{};
            record.file_id = file_id;
            record.id = int32_t(sharing_handle(path));
            send(kMessageAudioFile, kCodeChanged, &record);
        }
        audio.resume_outputs();
        set_association_state(this, kLocalDataChanged, 0);
        // Dropped after the change has been handled. If the arrangement still uses the file, a
        // later call of add_new_associations finds no association for it and makes a fresh one.
        return 0;
    }
    return 1;
}

// ---- the pass

void sync_shared_arrangement()
{
    // The pass works on the open arrangement, so a request made while another one is open does
    // nothing.
    if (!arrangement_shared() || current_arrangement != association_list->shared_arrangement)
        return;
    clip_clear(0);
    // Set on each request, so settings owned here are sent again even if nothing marked them as
    // changed.
    association_list->settings_changed = 1;
    sync_pass(association_list, kApplyIncoming | kApplyOutgoing);
}

void sync_pass(lum_drg_association_list* list, int16_t mode)
{
    if (list == nullptr || list->shared_arrangement == kNoSharedArrangement)
        return;
    // The records' references go before the lists are cleared; otherwise records would keep
    // pointers to associations that no longer exist.
    if (list->reset != 0) {
        // The events stay with the parts that use them.
        drop_association_references(list);
        clear_association_lists(list);
        SharingMessage record{};
        send(kMessageConnection, kCodeReset, &record);
        list->reset = 0;
    }
    // A tempo map edited here waits until there is a master association owned by this side.
    // Marking it changed lets the second raw-data sweep below send it in the same pass.
    if (list->pending_tempo_map != nullptr && list->master != nullptr && owned_here(list->master)) {
        list->master->part = master_pseudo_record();
        set_association_state(list->master, kLocalDataChanged, 1);
        list->master->data = list->pending_tempo_map;
        list->pending_tempo_map = nullptr;
    }
    // Whole division drops the fraction: 120500 gives 120, and a change to 120900 sends nothing
    // because the whole number stays the same.
    const int32_t bpm = time_record_now().tempo / 1000;
    if (bpm != list->announced_tempo) {
        SharingMessage record{};
        record.tempo = bpm;
        send(kMessageConnection, kCodeTempo, &record);
        list->announced_tempo = bpm;
    }
    // The request stays pending until there is a settings association owned here.
    if (list->settings_changed == 1 && list->settings != nullptr && owned_here(list->settings)) {
        list->settings_changed = 0;
        set_association_state(list->settings, kLocalDataChanged, 1);
    }
    const int16_t first = int16_t((mode & 3) | kApplyFirstSweep);
    // Parts go first: once removed parts are deleted, the raw-data step can see that nobody plays
    // their events and free them. Tracks follow when their parts have been dealt with.
    sweep(list->parts, first);
    sweep(list->raw_data, first);
    sweep(list->tracks, first);
    // A purely incoming pass skips this, so it neither reports local changes nor creates
    // associations.
    if ((mode & 3) != kApplyIncoming) {
        report_owned_tracks();
        add_new_associations();
    }
    // Tracks now come first and parts last, because a part's announcement carries the id its track
    // was given.
    sweep(list->tracks, mode);
    sweep(list->files, mode);
    sweep(list->raw_data, mode);
    sweep(list->parts, mode);
    mark_owner_groups(list->shared_arrangement);
    redraw_all();
}

int16_t check_instruments()
{
    bool missing = false;
    // Asks just about MIDI tracks without an association, those about to be shared; a program of
    // -1 means no instrument is set. Returns 0 if the user cancels and 1 to go on.
    for_each_visible_record(association_list->shared_arrangement, [&](TrackRecord* r) {
        if (is_track_record(r) && r->track_class == kTrackClassMidi && track_association(r) == nullptr &&
            r->program == -1)
            missing = true;
    });
    if (!missing)
        return 1;
    return arrangement_link.ask(kNoInstruments, get_message_text(kTextInstrumentsCancel),
                                get_message_text(kTextInstrumentsContinue)) == 0
               ? 0
               : 1;
}

void add_new_associations()
{
    lum_drg_association_list* list = association_list;
    if (!arrangement_shared() || current_arrangement != list->shared_arrangement)
        return;
    // Cancelling leaves new tracks, parts and files without associations until another pass asks
    // again; the rest of the current pass still runs.
    if (check_instruments() == 0)
        return;
    const int16_t arrangement = list->shared_arrangement;
    for_each_visible_record(arrangement, [&](TrackRecord* r) {
        const uint8_t c = r->track_class;
        if (c == 9 || c == kTrackClassGroup || is_group_record(r))
            return;
        const bool part = is_part_record(r);
        if (part || c == kTrackClassStylePlayer) {
            // A part gets an association on the side that owns its track, so that two sides do not
            // announce the same part. Style player records are treated like parts.
            if (part_association(r) == nullptr && track_owned_by(r, list->local_owner) != 0) {
                auto* a = new (std::nothrow) lum_drg_part_association(r, 0, 0, 0, r->start, nullptr);
                if (a != nullptr && !list->parts.add(a))
                    a->release();
            }
            return;
        }
        if (track_association(r) != nullptr)
            return;
        auto* t = new (std::nothrow) lum_drg_track_association(r);
        if (t == nullptr)
            return;
        t->owner_id = list->local_owner;
        if (!list->tracks.add(t)) {
            t->release();
            return;
        }
        unlock_track_parts(arrangement, r->track_number);
    });
    const SharingAudioLink& audio = sharing_audio_link;
    for (int32_t i = 0, n = audio.file_count(); i < n; ++i) {
        const void* file = audio.file_at(i);
        if (file == nullptr || !audio.file_used(file, arrangement) || find_association(list->files, file, 0) != nullptr)
            continue;
        auto* f = new (std::nothrow) lum_drg_file_association(file, 0, nullptr, nullptr, nullptr, 0);
        if (f == nullptr)
            continue;
        int32_t owner = 0, second = 0;
        audio.file_ids(file, &owner, &second);
        // A file without an owner is claimed for this side; one that has an owner keeps it in the
        // engine.
        if (owner == 0)
            audio.set_file_ids(file, list->local_owner, second);
        f->owner_id = list->local_owner;
        if (!list->files.add(f))
            f->release();
    }
    // One side supplies the tempo map: this one, if no master owner is known yet or it is the
    // owner itself.
    if (list->master == nullptr && list->local_owner != 0 &&
        (list->master_owner == 0 || list->master_owner == list->local_owner)) {
        auto* map = reinterpret_cast<PackedEvent*>(arrangement_table.tempo_maps[arrangement]);
        if (lum_drg_rawdata_association* m = new_raw_association(map, master_pseudo_record(), kRawMasterData)) {
            // list->master counts as a holder beside the list, making the count 2. kLocalNew then
            // has the second raw-data sweep announce the map.
            m->addRef();
            m->local_state = kLocalNew;
            m->owner_id = list->local_owner;
            list->master = m;
        }
    }
}

void report_owned_tracks()
{
    if (!arrangement_shared() || current_arrangement != association_list->shared_arrangement)
        return;
    // Comes before the second track sweep, so a settings change marked by this report is sent in
    // the same pass.
    for_each_visible_record(association_list->shared_arrangement, [](TrackRecord* r) {
        if (is_track_record(r) && is_track_owner(r))
            notify_association_change(kAssociationTrack, kReportChanged, r, 0);
    });
}

void mark_owner_groups(int16_t arrangement)
{
    const int32_t local = association_list->local_owner;
    // An owned track in group 0 moves to group 1, and other tracks keep their group. Writing it
    // again even when unchanged brings the parts into their track's group.
    for (TrackRecord* t : tracks_of(arrangement))
        set_owner_group(t, track_owned_by(t, local) != 0 && t->colour == 0 ? 1 : t->colour);
}

void order_tracks_by_owner(int16_t arrangement, int32_t local_id)
{
    const std::vector<TrackRecord*> tracks = tracks_of(arrangement);
    if (tracks.size() < 2)
        return;
    std::vector<TrackRecord*> order;
    order.reserve(tracks.size() + 1);
    std::vector<bool> placed(tracks.size(), false);
    // Takes the tracks of one owner in their present order. For the local group, owner 0 counts as
    // local too.
    auto take_group = [&](int32_t owner, bool local, uint8_t group) {
        for (size_t i = 0; i < tracks.size(); ++i) {
            const int32_t o = owner_of_track(tracks[i]);
            if (placed[i] || !(local ? o == local_id || o == 0 : o == owner))
                continue;
            placed[i] = true;
            set_owner_group(tracks[i], group);
            order.push_back(tracks[i]);
        }
    };
    // The local group is 1, and other owners get 2, 3 and so on in order of first appearance. With
    // local owner 5 and tracks owned by 7, 5, 0, 7, the order becomes 5, 0, 7, 7 and the groups 1,
    // 1, 2, 2.
    uint8_t group = 1;
    take_group(local_id, true, group);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (!placed[i])
            take_group(owner_of_track(tracks[i]), false, ++group);
    // Each in turn to the front, the last first, leaves them in order.
    for (auto t = order.rbegin(); t != order.rend(); ++t)
        move_track(*t, 0);
    renumber_tracks(arrangement);
}

void apply_received_part_data(TrackRecord* part, PackedEvent* data, lum_drg_rawdata_association* raw)
{
    std::vector<TrackRecord*> switched;
    // part just names the old events and the arrangement and is itself passed over; the other
    // parts sharing those events are switched.
    const PackedEvent* old = part->data;
    for_each_arrangement_part(part->arrangement, [&](TrackRecord* p) {
        if (p == part || p->data != old || is_group_record(p))
            return;
        // Playback must stop before the pointer changes, or it could go on reading events that are
        // about to be replaced. It restarts below, once last_block is right.
        stop_part_playback(p);
        p->data = data;
        p->last_block = block_of_payload(data);
        if (lum_drg_part_association* a = part_association(p)) {
            // The copy last reported takes the new pointer too, so the switch does not look like a
            // change made here.
            a->copy.data = data;
            hold_raw(a, raw);
        }
        if (part_open_in_editor(p) && !is_audio_record(p))
            refresh_part_editor_list(p);
        switched.push_back(p);
    });
    if (switched.empty())
        return;
    // The parts play the same events, so the end is searched for once and the others copy the
    // resulting last_block.
    scan_part_end(switched.front(), false);
    for (TrackRecord* p : switched) {
        if (p != switched.front())
            p->last_block = switched.front()->last_block;
        restart_part_playback(p);
        if (part_open_in_editor(p) && is_audio_record(p))
            sharing_file_link.refresh_audio_part(p);
    }
}

int16_t refresh_part_editor_list(TrackRecord* part)
{
    const int16_t slot = part->edit_slot;
    if (slot >= kEditSlots || edit_slot_table.in_use[slot] == 0)
        return 0;
    EventNode* head = get_edit_list(slot);
    EventNode* tail = get_list_tail(slot);
    // A slot may hold events of several parts. Such a list is left alone, as reloading one part
    // would lose the events of the others.
    for (EventNode* n = head->next; n != tail; n = n->next)
        if (n->part != part)
            return 0;
    // A copy that no slot holds loads into a slot of its own, leaving the part's slot as it is.
    TrackRecord copy = *part;
    copy.flags = uint8_t(copy.flags & ~kRecordInEditSlot);
    int16_t fresh = 1;
    // Loads the range the old list covered, so the editor goes on showing the same stretch.
    if (unpack_parts_to_slot(&copy, slot_range_start(*head), slot_range_end(*head), copy.start, &fresh, false) != 1)
        return 0;
    EventNode* fresh_tail = get_list_tail(fresh);
    // The loaded nodes refer to the local copy, which ends with this method, so they must be
    // pointed at the real part before the editor gets them.
    for (EventNode* n = get_edit_list(fresh)->next; n != fresh_tail; n = n->next)
        n->part = part;
    for (EventNode* n = head->next; n != tail; n = n->next)
        n->flags |= kNodeHidden;
    // The editor keeps its slot number and gets the new list. The other slot now holds the old
    // one, so the frees below take the old events, and the slot itself goes last.
    exchange_slot_lists(slot, fresh);
    free_slot_long_data(fresh);
    free_event_list_nodes(get_edit_list(fresh));
    free_edit_slot(fresh);
    return 1;
}

const void* resolve_received_file(const char* folder, const char* name, int32_t owner_id, int32_t second_id)
{
    lum_drg_association_list* list = association_list;
    if (list == nullptr || folder == nullptr || !plain_file_name(name))
        return nullptr;
    // Either the mark or the list's own cache folder is accepted; any other folder is refused.
    if (std::strcmp(folder, kNoCache) != 0 && std::strcmp(folder, list->cache_folder) != 0)
        return nullptr;
    const SharingAudioLink& audio = sharing_audio_link;
    const char* dot = std::strrchr(name, '.');
    // Length of the name without its extension. For "kick.wav" it is 4, so a file known as "kick"
    // matches as well as "kick.wav", but "kick.aif" does not.
    const size_t stem = dot != nullptr ? size_t(dot - name) : std::strlen(name);
    for (int32_t i = 0, n = audio.file_count(); i < n; ++i) {
        const void* file = audio.file_at(i);
        if (file == nullptr)
            continue;
        char own[kFileNameBytes] = {};
        audio.file_name(file, own, kFileNameBytes);
        int32_t o = 0, s = 0;
        audio.file_ids(file, &o, &s);
        const bool by_name =
            std::strcmp(own, name) == 0 || (std::strlen(own) == stem && std::strncmp(own, name, stem) == 0);
        // Both ids must be set, so files without ids do not match each other by chance. The first
        // file that fits by name or by ids wins.
        const bool by_ids = owner_id != 0 && second_id != 0 && o == owner_id && s == second_id;
        if (!by_name && !by_ids)
            continue;
        char path[kPathBytes + kFileNameBytes + 1] = {};
        const char separator = std::strchr(list->cache_folder, '\\') != nullptr ? '\\' : '/';
        std::snprintf(path, sizeof path, "%s%c%s", list->cache_folder, separator, name);
        if (audio.open_received(file, path))
            audio.song_changed();
        // The match is returned even if the file could not be opened; the song is told of a change
        // just when it was.
        return file;
    }
    return nullptr;
}

int16_t resolve_pending_files()
{
    int16_t found = 0;
    CmIteratorRef it(association_list->files.makeIterator());
    while (!it->isDone()) {
        auto* f = static_cast<lum_drg_file_association*>(it->next());
        // Associations that already have a file are left alone. For the rest the file name is
        // tried first, then the display name, and one success is enough for the answer 1.
        if (f->file != nullptr)
            continue;
        const void* file = resolve_received_file(kNoCache, f->name, f->owner_id, f->second_id);
        if (file == nullptr)
            file = resolve_received_file(kNoCache, f->display_name, f->owner_id, f->second_id);
        if (file == nullptr)
            continue;
        f->file = file;
        f->refresh();
        found = 1;
    }
    return found;
}

// Key commands reach the pass through this pointer, so it has to be set before they can start one.
void install_sharing_links() { key_command_link.sync_shared_arrangement = sync_shared_arrangement; }
