/*
 * Turns edits of the shared arrangement into pending-change bits on reference-counted objects kept
 * in lists for parts, tracks, raw data and files. The links installed at the end carry the song
 * model's reports to notify_association_change, which finds an association by pointer through the
 * virtual matches(), compares the record with the stored copy and sets bits in local_state. A list
 * holds one reference on its objects and a part association another on its raw data, so teardown
 * drops the extra references before it empties the lists. The list pointer may be null, and
 * association_quiet silences reports.
 */
#include "editors/arrangement/shared_associations.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "framework/core/class_registry.h"
#include "framework/core/shared_references.h"
#include "sequencer/punch.h"
#include "services/memory.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"

CM_DEFINE_CLASS(lum_drg_association, 0);
CM_DEFINE_CLASS(lum_drg_rawdata_association, 0);
CM_DEFINE_CLASS(lum_drg_track_association, 0);
CM_DEFINE_CLASS(lum_drg_part_association, 0);
CM_DEFINE_CLASS(lum_drg_file_association, 0);
CM_DEFINE_CLASS(desc_mem_assoc, 0);
CM_DEFINE_CLASS(lum_drg_association_list, 0);

SharingAudioLink sharing_audio_link;
lum_drg_association_list* association_list = nullptr;
uint8_t association_quiet = 0;
lum_drg_track_association* announcing_track = nullptr;
lum_drg_part_association* announcing_part = nullptr;

namespace {

// True while destroy_association_list deletes the list; the raw-data destructor then returns at
// once and frees no events.
bool shutting_down = false;

// A null source leaves the destination as it was, which the file association uses to keep a name
// already filled in. Longer text is cut: a 128-byte buffer takes 127 characters and the
// terminator.
void copy_text(char* to, int size, const char* from)
{
    if (from == nullptr)
        return;
    std::strncpy(to, from, size_t(size) - 1);
    to[size - 1] = 0;
}

// The arrangement_shared() test comes first because it also proves that association_list is not
// null before it is dereferenced.
bool of_shared_arrangement(const TrackRecord* record)
{
    return arrangement_shared() && record != nullptr && record->arrangement == association_list->shared_arrangement;
}

// One reference less while others than the list hold it.
void release_extra(lum_drg_association* a)
{
    if (a != nullptr && a->refCount() > 1)
        a->release();
}

// Before the extra references go: a raw-data association forgets its data, so that no
// events are freed, and a part association its raw data, whose reference goes with them.
void forget_links(CmObject* element)
{
    // A part association that kept its raw pointer would release it again in its destructor, after
    // the extra reference has already been dropped.
    if (element->isA(lum_drg_rawdata_association::cmClassName))
        static_cast<lum_drg_rawdata_association*>(element)->data = nullptr;
    else if (element->isA(lum_drg_part_association::cmClassName))
        static_cast<lum_drg_part_association*>(element)->raw = nullptr;
}

}  // namespace

bool arrangement_shared()
{
    return association_list != nullptr && association_list->shared_arrangement != kNoSharedArrangement;
}

lum_drg_track_association* track_association(const TrackRecord* record)
{
    if (association_list == nullptr || record == nullptr)
        return nullptr;
    // A part is first mapped to its track, so callers may pass either kind of record.
    TrackRecord* track = track_of_part(const_cast<TrackRecord*>(record));
    return static_cast<lum_drg_track_association*>(find_association(association_list->tracks, track, 0));
}

// A null part needs no test of its own: with id 0 as well, matches() refuses it and the answer is
// null.
lum_drg_part_association* part_association(const TrackRecord* part)
{
    return association_list != nullptr
               ? static_cast<lum_drg_part_association*>(find_association(association_list->parts, part, 0))
               : nullptr;
}

lum_drg_rawdata_association* raw_association(const PackedEvent* data)
{
    return association_list != nullptr && data != nullptr
               ? static_cast<lum_drg_rawdata_association*>(find_association(association_list->raw_data, data, 0))
               : nullptr;
}

// ---- the associations

lum_drg_association::lum_drg_association(const lum_drg_association& other)
    : FShared(other), owner_id(other.owner_id), local_state(other.local_state), remote_state(other.remote_state),
      word(other.word), long_word(other.long_word), message_code(other.message_code)
{
}

// The base step answers 1, which keeps the association in its list.
int16_t lum_drg_association::apply(int16_t) { return 1; }
void* lum_drg_association::first_hook() { return nullptr; }
void* lum_drg_association::second_hook() { return nullptr; }
lum_drg_association* lum_drg_association::matches(const void*, int32_t) { return nullptr; }

lum_drg_rawdata_association::lum_drg_rawdata_association(const lum_drg_rawdata_association& other)
    : lum_drg_association(other), data(other.data), part(other.part), replaced(other.replaced),
      data_id(other.data_id), length(other.length), kind(other.kind), long_word2(other.long_word2)
{
}

// Frees what the association owns and then takes it out of the raw-data list. Each early return
// protects something: song data at shutdown, master and setup data, or a list that is just being
// emptied.
lum_drg_rawdata_association::~lum_drg_rawdata_association()
{
    if (shutting_down)
        return;
    Mfree(received);
    // For these two kinds the data block is left alone and the raw-data list is not touched.
    if (kind == kRawMasterData || kind == kRawSetupData)
        return;
    if (data != nullptr)
        free_packed_data(block_of_payload(data));
    // With reset set, clear_association_lists is inside removeAll, and removing the element here
    // would change the list under it.
    if (association_list == nullptr || association_list->reset != 0)
        return;
    // Released while still listed: unlinked without a second release.
    CmDLinkedList& list = association_list->raw_data;
    list.setOwnsObjects(false);
    list.remove(this);
    list.setOwnsObjects(true);
}

lum_drg_association* lum_drg_rawdata_association::matches(const void* object, int32_t id)
{
    if ((remote_state & kRemoteRemoved) != 0)
        return nullptr;
    // A null pointer and an id of 0 count as "not given", so associations without data or without
    // an id are not mistaken for each other. A lookup with (nullptr, 0) finds nothing.
    return (object != nullptr && object == data) || (id != 0 && id == data_id) ? this : nullptr;
}

lum_drg_track_association::lum_drg_track_association(TrackRecord* t) : track(t)
{
    // The copy is the baseline for later reports: track_record_differs compares the edited record
    // with it.
    if (t != nullptr)
        copy = *t;
}

lum_drg_association* lum_drg_track_association::matches(const void* object, int32_t id)
{
    if ((remote_state & kRemoteRemoved) != 0)
        return nullptr;
    return (object != nullptr && object == track) || (id != 0 && id == track_id) ? this : nullptr;
}

// With a part given, the constructor just records it. Without one it builds an empty part on the
// track with id tid. If that fails, part, track and copy keep their defaults, so a caller has to
// test part before using the object.
lum_drg_part_association::lum_drg_part_association(TrackRecord* p, int32_t pid, int32_t did, int32_t tid,
                                                   int32_t start, PackedEvent* data)
    : part(p), part_id(pid), data_id(did), track_id(tid)
{
    if (part == nullptr) {
        // The track is searched by id alone. A tid of 0 or a track already removed remotely yields
        // no owner, and no part is made.
        auto* owner = association_list != nullptr ? static_cast<lum_drg_track_association*>(
                                                        find_association(association_list->tracks, nullptr, tid))
                                                  : nullptr;
        TrackRecord* t = owner != nullptr ? owner->track : nullptr;
        if (t == nullptr)
            return;
        PackedEvent* events = data != nullptr ? data : new_packed_stream(kPurposePartData);
        TrackRecord* made = events != nullptr ? alloc_track() : nullptr;
        if (made == nullptr) {
            // Only a stream made here is freed; data passed in stays with the caller when no
            // record could be allocated.
            if (events != nullptr && events != data)
                free_packed_data(block_of_payload(events));
            return;
        }
        *made = *t;
        // The record was copied whole from the track, so its list links and extensions still point
        // at the track's neighbours and data. They are cleared before the part is inserted
        // anywhere.
        made->next = made->prev = made->part_back = made->part_next = nullptr;
        made->extensions = nullptr;
        arrangement_link.clear_undo_state(made);
        // data and last_block have to describe the same block; the copied values belonged to the
        // track.
        made->data = events;
        made->last_block = block_of_payload(events);
        made->start = start;
        made->length = kEmptyPartLength;
        made->track_class = t->track_class;
        // Selection, edit slot and data sharing were states of the track and do not hold for the
        // new part.
        made->flags = uint8_t(made->flags & ~(kRecordSelected | kRecordInEditSlot | kRecordSharesData));
        // The old value is saved and put back, not simply cleared, because the caller may already
        // have silenced reports. Without the silence, inserting a partner's part could be reported
        // as a local edit.
        const uint8_t quiet = association_quiet;
        association_quiet = 1;
        if (!set_part_track(made, t->arrangement, t->track_number, start)) {
            association_quiet = quiet;
            free_part(made);
            return;
        }
        scan_part_end(made, false);
        restart_part_playback(made);
        association_quiet = quiet;
        part = made;
    }
    // Both routes meet here: a given part and a newly made one get the same baseline copy and
    // track.
    copy = *part;
    track = track_of_part(part);
}

lum_drg_part_association::lum_drg_part_association(const lum_drg_part_association& other)
    : lum_drg_association(other), part(other.part), copy(other.copy), track(other.track), part_id(other.part_id),
      data_id(other.data_id), track_id(other.track_id), raw(other.raw)
{
    // The copy shares the raw-data association, so it takes its own reference; both destructors
    // release one.
    if (raw != nullptr)
        raw->addRef();
}

lum_drg_part_association::~lum_drg_part_association()
{
    if (raw != nullptr)
        raw->release();
}

lum_drg_association* lum_drg_part_association::matches(const void* object, int32_t id)
{
    // Stricter than for tracks and raw data: a local removal hides the part from lookups, and so
    // does any remote bit, not just kRemoteRemoved.
    if ((local_state & kLocalRemoved) != 0 || remote_state != 0)
        return nullptr;
    return (object != nullptr && object == part) || (id != 0 && id == part_id) ? this : nullptr;
}

lum_drg_file_association::lum_drg_file_association(const void* f, int32_t id, const char* p, const char* n,
                                                   const char* d, int32_t second)
    : file(f), file_id(id), second_id(second)
{
    // refresh() runs before the texts are copied, so a name passed in replaces the pool's name,
    // while a null one leaves the pool's name standing.
    if (file != nullptr)
        refresh();
    copy_text(path, kPathBytes, p);
    copy_text(name, kFileNameBytes, n);
    copy_text(display_name, kDisplayNameBytes, d);
}

void lum_drg_file_association::refresh()
{
    sharing_audio_link.copy_file_record(file, record);
    sharing_audio_link.file_name(file, name, kFileNameBytes);
}

lum_drg_association* lum_drg_file_association::matches(const void* object, int32_t id)
{
    if ((local_state & kLocalRemoved) != 0 || remote_state != 0)
        return nullptr;
    return (object != nullptr && object == file) || (id != 0 && id == file_id) ? this : nullptr;
}

// The copy points at the same block with owns 0, so only the original frees it; the copy's pointer
// is valid no longer than that block.
desc_mem_assoc::desc_mem_assoc(const desc_mem_assoc& other)
    : CmObject(other), size(other.size), block(other.block), owns(0), word(other.word)
{
}

desc_mem_assoc::~desc_mem_assoc()
{
    if (owns != 0 && block != nullptr)
        Mfree(block);
}

lum_drg_association_list::lum_drg_association_list()
{
    // Owning lists release an object when it is removed, so taking an association out of its list
    // gives up the list's reference.
    for (CmDLinkedList* l : {&parts, &tracks, &raw_data, &files})
        l->setOwnsObjects(true);
}

lum_drg_association_list::lum_drg_association_list(const lum_drg_association_list& other)
    : lum_drg_association_list()
{
    shared_arrangement = other.shared_arrangement;
    connection_id = other.connection_id;
    local_owner = other.local_owner;
    master_owner = other.master_owner;
    std::memcpy(cache_folder, other.cache_folder, sizeof cache_folder);
    announced_tempo = other.announced_tempo;
}

lum_drg_association_list::~lum_drg_association_list()
{
    // The order matters: emptying a list gives up just the list's own reference, so an object with
    // further references would survive if these were not dropped first.
    drop_association_references(this);
    clear_association_lists(this);
}

// ---- the list

void create_association_list()
{
    if (association_list == nullptr)
        association_list = new lum_drg_association_list();
}

void destroy_association_list()
{
    // The flag has to be set before the delete, as the list's destructor sets off the raw-data
    // destructors. The pointer is cleared afterwards, because it still names the list while those
    // run.
    shutting_down = true;
    delete association_list;
    association_list = nullptr;
    shutting_down = false;
}

// The first match in list order wins, and each class decides in matches() which states hide it.
// The cast is unchecked, so the list may hold nothing but associations.
lum_drg_association* find_association(CmDLinkedList& list, const void* object, int32_t id)
{
    CmIteratorRef it(list.makeIterator());
    while (!it->isDone())
        if (auto* a = static_cast<lum_drg_association*>(it->next())->matches(object, id))
            return a;
    return nullptr;
}

void set_association_state(lum_drg_association* a, int16_t bits, int16_t on)
{
    // Exactly 1 sets the bits and any other value clears them. State 0x04 with bits 0x08 becomes
    // 0x0C when set; clearing 0x04 then leaves 0x08.
    a->local_state = int16_t(on == 1 ? a->local_state | bits : a->local_state & ~bits);
}

int16_t association_state(const lum_drg_association* a) { return a->local_state; }
int16_t association_remote_state(const lum_drg_association* a) { return a->remote_state; }

bool is_local_owner(int32_t owner_id) { return association_list == nullptr || owner_id == association_list->local_owner; }

// Ownership is denied only by a live association with another owner. A null record, one outside
// the shared arrangement, and a track with no association or a removed one all count as the local
// user's.
bool is_track_owner(const TrackRecord* record)
{
    if (record == nullptr || !of_shared_arrangement(record))
        return true;
    const lum_drg_track_association* a = track_association(record);
    if (a == nullptr || (a->local_state & kLocalRemoved) != 0 || (a->remote_state & kRemoteRemoved) != 0)
        return true;
    return a->owner_id == association_list->local_owner;
}

// Unlike is_track_owner, a track without an association answers 0 here, whatever the owner id.
int16_t track_owned_by(const TrackRecord* record, int32_t owner_id)
{
    const lum_drg_track_association* a = track_association(record);
    return a != nullptr && a->owner_id == owner_id ? 1 : 0;
}

int32_t owner_of_track(const TrackRecord* track)
{
    const lum_drg_track_association* a = track_association(track);
    return a != nullptr ? a->owner_id : 0;
}

void owner_label(const TrackRecord* record, char* buffer, int buffer_size)
{
    const lum_drg_track_association* a = track_association(record);
    const TrackRecord* track = track_of_part(const_cast<TrackRecord*>(record));
    // The track name may fill all 10 bytes without a terminator; the eleventh, zeroed byte
    // supplies it. A track named Bass without an association gives "Local:Bass".
    char name[11] = {};
    std::memcpy(name, track->name, 10);
    std::snprintf(buffer, size_t(buffer_size), "%.*s:%s", kOwnerNameBytes, a != nullptr ? a->owner_name : "Local", name);
}

int16_t is_shared_event_data(const PackedEvent* data) { return arrangement_shared() && raw_association(data) != nullptr ? 1 : 0; }

void report_part_changed(TrackRecord* part)
{
    if (!of_shared_arrangement(part))
        return;
    // Sets the bit without comparing anything, for edits inside the events, which the record's
    // fields need not show.
    if (lum_drg_part_association* a = part_association(part))
        set_association_state(a, kLocalDataChanged, 1);
}

// Gives the part a raw-data association of its own in place of the one it used. The change bit is
// set first, so it stays set even if no new association can be made and the old one is kept.
void detach_part_raw_data(TrackRecord* part, PackedEvent*)
{
    if (!of_shared_arrangement(part))
        return;
    lum_drg_part_association* a = part_association(part);
    if (a == nullptr)
        return;
    set_association_state(a, kLocalDataChanged, 1);
    if (a->raw == nullptr)
        return;
    auto* fresh = new (std::nothrow) lum_drg_rawdata_association();
    if (fresh == nullptr)
        return;
    if (!association_list->raw_data.add(fresh)) {
        fresh->release();
        return;
    }
    // The list has the first reference and this one is the part's. The old association loses the
    // part's reference only now that the new one is safely listed.
    fresh->addRef();
    a->raw->release();
    a->raw = fresh;
    fresh->part = part;
    // The former id belongs to the raw data the part has just left.
    a->data_id = -1;
}

// Sorts one report by kind and marks the associations concerned. The answer is 0 on every path, so
// it tells the caller nothing about whether something was found.
int16_t notify_association_change(int16_t kinds, int32_t bits, TrackRecord* record, intptr_t extra)
{
    bool pending = false;
    // The pending bit is read and cleared even when the report is then ignored, so a leftover bit
    // cannot affect a later report.
    if (record != nullptr) {
        pending = (record->flags75 & kRecordReportPending) != 0;
        record->flags75 &= uint8_t(~kRecordReportPending);
    }
    if (!arrangement_shared() || association_quiet != 0)
        return 0;
    lum_drg_association_list* list = association_list;
    // The new tempo map is merely noted here; a second report before it is picked up replaces the
    // first.
    if ((kinds & kReportTempoMap) != 0)
        list->pending_tempo_map = reinterpret_cast<PackedEvent*>(extra);
    const bool removed = (bits & kReportRemoved) != 0;
    const bool changed = (bits & kReportChanged) != 0;
    if ((kinds & kReportAudioFile) != 0)
        if (auto* f = find_association(list->files, reinterpret_cast<const void*>(extra), 0)) {
            // The record is going: the association keeps only what its removal message needs.
            if (removed) {
                set_association_state(f, kLocalRemoved, 1);
                static_cast<lum_drg_file_association*>(f)->file = nullptr;
            }
            if (changed)
                set_association_state(f, kLocalDataChanged, 1);
        }
    if ((kinds & kAssociationPart) != 0 && record != nullptr) {
        lum_drg_part_association* p = part_association(record);
        // The data pointer of the last report is tried first: if the edit gave the part a new
        // block, the raw association still knows the old one. The current pointer is the second
        // try.
        lum_drg_rawdata_association* raw =
            raw_association(p != nullptr && p->copy.data != nullptr ? p->copy.data : record->data);
        if (raw == nullptr)
            raw = raw_association(record->data);
        if (p != nullptr && raw != nullptr && removed) {
            release_extra(raw);
            set_association_state(raw, kLocalRemoved, 1);
        }
        // Returning here also skips the track and arrangement steps below, should a report combine
        // kinds.
        if (p == nullptr)
            return 0;
        if (((p->local_state | p->remote_state) & 0x01) != 0)
            return 0;
        // Neither pointer was known, for instance because p->raw still has the null data that
        // detach_part_raw_data leaves. It adopts the part's current block and length without being
        // marked as changed.
        if (raw == nullptr && !removed && p->raw != nullptr) {
            p->raw->data = record->data;
            p->raw->length = record->length;
        }
        if ((bits & kReportOwnEvents) != 0) {
            detach_part_raw_data(record, record->data);
            release_extra(raw);
        }
        if (removed)
            set_association_state(p, kLocalRemoved, 1);
        if (changed) {
            // A new block shows as a different pointer. An edit within the same block does not,
            // and then the pending bit read at the start is what marks the raw data.
            if (raw != nullptr && (raw->data != record->data || pending)) {
                set_association_state(raw, kLocalDataChanged, 1);
                raw->data = record->data;
                raw->length = record->length;
                raw->part = record;
            }
            // Both comparisons need the old copy. Moving a part from start 0 to 3840 sets only the
            // data bit 0x08; renaming it sets only the settings bit 0x04.
            if (track_record_differs(&p->copy, record, 4))
                set_association_state(p, kLocalSettingsChanged, 1);
            if (track_record_differs(&p->copy, record, 8))
                set_association_state(p, kLocalDataChanged, 1);
        }
        // Must follow the comparisons: refreshed earlier, the copy would equal the record and no
        // change would be seen.
        p->copy = *record;
    }
    if ((kinds & kAssociationTrack) != 0 && record != nullptr) {
        // The record is looked up as it is, without track_of_part, so it has to be the track
        // itself and not one of its parts.
        auto* t = static_cast<lum_drg_track_association*>(find_association(list->tracks, record, 0));
        if (t == nullptr)
            return 0;
        if (removed)
            set_association_state(t, kLocalRemoved, 1);
        // Start and length are not compared for a track, and its copy is not refreshed here, so
        // later reports are still measured against the same baseline.
        if (changed && track_record_differs(&t->copy, record, 4))
            set_association_state(t, kLocalSettingsChanged, 1);
    }
    // Removing the shared arrangement ends the sharing. The references go first, with the data
    // pointers forgotten, so clearing the lists does not free events of the arrangement. The local
    // owner and cache folder are kept.
    if ((kinds & kAssociationArrangement) != 0 && removed && extra == list->shared_arrangement) {
        drop_association_references(list);
        clear_association_lists(list);
        list->shared_arrangement = kNoSharedArrangement;
        list->connection_id = 0;
    }
    return 0;
}

void clear_association_lists(lum_drg_association_list* list)
{
    // Stays set until all lists are empty: a raw-data association still referenced by a part
    // outlives the first removeAll and is destroyed when the part releases it, and it must not
    // unlink itself then either.
    list->reset = 1;
    list->master = nullptr;
    if (list->block != nullptr) {
        Mfree(list->block);
        list->block = nullptr;
    }
    list->raw_data.removeAll();
    list->parts.removeAll();
    list->tracks.removeAll();
    list->files.removeAll();
    list->reset = 0;
}

void drop_association_references(lum_drg_association_list* list)
{
    // Track associations hold neither events nor a raw-data reference, so they need no
    // preparation.
    cm_release_extra_references(list->tracks, nullptr);
    cm_release_extra_references(list->parts, forget_links);
    cm_release_extra_references(list->raw_data, forget_links);
}

// Modes are exact values, not combinable bits; anything but 4 and 8 answers false. Mode 8 looks at
// position and length, not at the events themselves.
bool track_record_differs(const TrackRecord* a, const TrackRecord* b, int16_t mode)
{
    if (mode == 8)
        return a->start != b->start || a->length != b->length || a->track_number != b->track_number;
    if (mode != 4)
        return false;
    // All 10 name bytes are compared, including any behind a terminator, so two names that read
    // the same can still differ.
    return std::memcmp(a->name, b->name, 10) != 0 || a->delay != b->delay || a->length_comp != b->length_comp ||
           a->velocity_shift != b->velocity_shift || a->velocity_comp != b->velocity_comp ||
           a->setting_46 != b->setting_46 || a->setting_47 != b->setting_47 || a->setting_48 != b->setting_48 ||
           a->port != b->port || a->transpose != b->transpose || a->program != b->program || a->volume != b->volume ||
           a->pan != b->pan || a->device != b->device || a->track_class != b->track_class ||
           a->bank_lsb != b->bank_lsb || a->bank_msb != b->bank_msb || a->colour != b->colour;
}

void install_association_links()
{
    create_association_list();
    record_link.is_track_owner = [](TrackRecord* track) -> int16_t { return is_track_owner(track) ? 1 : 0; };
    // A free reports with no bits: the record goes. An arrangement's removal names its head.
    arrangement_link.notify_association = [](int16_t kinds, int16_t bits, TrackRecord* record) {
        // A part or track report with bits 0 becomes kReportRemoved (1), while bits 8 passes
        // through as kReportChanged. For other kinds 0 stays 0.
        const int32_t report = bits == 0 && (kinds & (kAssociationPart | kAssociationTrack)) != 0 ? kReportRemoved : bits;
        const intptr_t extra = (kinds & kAssociationArrangement) != 0 && record != nullptr ? record->arrangement : -1;
        notify_association_change(kinds, report, record, extra);
    };
    arrangement_link.association_holds_data = [](const PackedEvent* data) { return is_shared_event_data(data) != 0; };
    // A part that took its own events from shared data: its raw data go apart.
    slot_loading_link.part_stops_sharing = [](TrackRecord* part) {
        // Both bits are needed: kReportOwnEvents separates the raw data, and kReportChanged has
        // the record compared with its copy.
        notify_association_change(kAssociationPart, kReportChanged | kReportOwnEvents, part, 0);
        arrangement_link.redraw(part->arrangement, kRedrawTrack, part);
    };
}
