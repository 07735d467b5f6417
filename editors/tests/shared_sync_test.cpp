// The synchronisation pass of a shared arrangement over a test sharing module that numbers
// what it is told of and records every message.

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "editors/tests/sharing_fixture.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport_keys.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"

namespace {

using T = CommandTrace;

// One message as the pass sent it. The record is a copy made before the module writes its ids, so
// the tests see what was asked and not what was answered.
struct SyncSent {
    int32_t kind;
    int16_t code;
    SharingMessage record;
    std::string text40;   // raw data: the name
};
std::vector<SyncSent> sync_sent;
// The count runs on from test to test, so the tests compare ids with one another and expect no
// fixed number. Starting above 100 keeps them apart from the partner's track id 55.
int32_t sync_next_id = 100;
// The audio file messages and the engine calls around them, in their order.
std::vector<std::string> file_steps;

// Numbers tracks, parts, raw data and files as a module would, through the handles.
int32_t numbering_module(int32_t kind, int16_t code, SharingMessage* r)
{
    // The text starts out empty. Byte 40 holds a name in raw data messages only, so it is read as
    // text for that kind alone.
    SyncSent s{kind, code, *r, std::string(reinterpret_cast<const char*>(r) + 40, 0)};
    if (kind == kMessageRawData)
        s.text40 = std::string(reinterpret_cast<const char*>(r) + 40);
    sync_sent.push_back(s);
    // The fake engine calls add to the same list, which is how a test can check the order of
    // messages and engine calls.
    if (kind == kMessageAudioFile)
        file_steps.push_back(code == kCodeCacheFolder ? "cache folder" : code == kCodeNew ? "new" : code == kCodeChanged ? "changed" : "other");
    if (kind == kMessageTrack && code == kCodeNew)
        if (auto* t = static_cast<lum_drg_track_association*>(sharing_handle_pointer(r->track_association)))
            t->track_id = ++sync_next_id;
    // Parts are numbered on the announcing sub code alone, so other new-part messages pass through
    // unchanged.
    if (kind == kMessagePart && code == kCodeNew && r->sub_code == kSubAnnounce) {
        if (auto* p = static_cast<lum_drg_part_association*>(sharing_handle_pointer(r->part_association)))
            if (p->part_id == 0)
                p->part_id = ++sync_next_id;
        // The data id goes back through the message, not through the association; the pass then
        // has to store it with the part and with its raw data.
        if (r->word24 <= 0)
            r->word24 = ++sync_next_id;
    }
    if (kind == kMessageRawData && code == kCodeNew)
        r->id = ++sync_next_id;
    if (kind == kMessageAudioFile && code == kCodeNew) {
        // The pass has to carry both ids over to the file's record; the 9 is looked for there
        // later.
        r->file_id = ++sync_next_id;
        r->second_id = 9;
    }
    return 1;
}

int sent_count(int32_t kind, int16_t code)
{
    int n = 0;
    for (const SyncSent& s : sync_sent)
        n += s.kind == kind && s.code == code ? 1 : 0;
    return n;
}

// Fixture with two tracks, local user 1 and the numbering module in place. Tests change the song,
// run pass and look at what was sent. They often clear sync_sent between two passes, so that the
// counts cover the second one only.
class SharedSync : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        use_module(numbering_module);
        add_tracks(2);
        // With a program set, the pass does not stop to ask about missing instruments.
        for (int16_t i = 0; i < 2; ++i)
            get_track(i, 0)->program = 0;
        list->local_owner = 1;
        // The current tempo counts as announced already, so no tempo message gets mixed into the
        // other tests' counts.
        list->announced_tempo = time_record_now().tempo / 1000;
        sync_sent.clear();
    }
    // A partner's track: announced by them, owned by owner 2.
    lum_drg_track_association* partners_track(TrackRecord* track)
    {
        auto* a = new lum_drg_track_association(track);
        a->owner_id = 2;
        a->track_id = 55;
        list->tracks.add(a);
        return a;
    }
    // Applies the partners' changes and sends the local ones in one call, without the transport
    // key's check of the current arrangement.
    static void pass() { sync_pass(association_list, kApplyIncoming | kApplyOutgoing); }
    // A part and a ghost of it on the second track sharing its events, announced.
    static std::pair<TrackRecord*, TrackRecord*> announced_part_and_ghost()
    {
        TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
        TrackRecord* ghost = add_part(0, 1, 3072, 1536);
        // The second part takes over the first one's events, and the flag marks them as shared.
        ghost->data = part->data;
        ghost->flags |= kRecordSharesData;
        // After this pass the events have a raw-data association with an id, which
        // receive_partners_notes needs to find.
        pass();
        return {part, ghost};
    }
    // A partner's block of two notes for the raw data of these events, taken in: true.
    bool receive_partners_notes(PackedEvent* data)
    {
        // A short-lived part serves to build a real block. It is gone before the next pass, so it
        // is never announced itself.
        TrackRecord* source = add_part(0, 0, 6144, 1536, {{0, 0x90, 72, 90}, {48, 0x80, 72, 0}});
        int32_t size = 0;
        uint8_t* block = make_data_block(list, source->data, &size, source);
        delete_part(source, 0);
        // The lookup goes by the events' address, so it has to happen while the part still uses
        // its old events.
        lum_drg_rawdata_association* raw = raw_association(data);
        const bool taken = raw != nullptr && block != nullptr && receive_data_block(raw, block, size);
        // The block stays the caller's after it has been received, and it is freed whether or not
        // it was accepted.
        Mfree(block);
        return taken;
    }
};

TEST_F(SharedSync, NewTracksAndOwnPartsAreAnnouncedOnceAndAnotherUsersPartNever)
{
    partners_track(get_track(1, 0));
    TrackRecord* own = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    TrackRecord* theirs = add_part(0, 1, 0, 1536, {{0, 0x90, 62, 100}});
    pass();
    EXPECT_EQ(sent_count(kMessageTrack, kCodeNew), 1) << "only the local track";
    ASSERT_EQ(sent_count(kMessagePart, kCodeNew), 1);
    const SyncSent* announce = nullptr;
    // Exactly one part message was counted above, so the loop ends on that one.
    for (const SyncSent& s : sync_sent)
        if (s.kind == kMessagePart)
            announce = &s;
    EXPECT_EQ(announce->record.sub_code, kSubAnnounce);
    EXPECT_EQ(announce->record.start, own->start);
    EXPECT_EQ(announce->record.length, own->length);
    EXPECT_GT(announce->record.word36, 24) << "the block's size";
    EXPECT_EQ(part_association(theirs), nullptr);
    lum_drg_part_association* a = part_association(own);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->part_id, 0);
    ASSERT_NE(a->raw, nullptr);
    EXPECT_EQ(a->raw->data, own->data);
    // The module returned the data id in the message, and it must have reached both places.
    EXPECT_EQ(a->raw->data_id, a->data_id);
    EXPECT_EQ(sent_count(kMessageRawData, kCodeNew), 1) << "the tempo map as MasterData";

    // With nothing changed, a second pass must be silent. A message that does go out is reported
    // with its kind and codes, which says more than a wrong count.
    sync_sent.clear();
    pass();
    for (const SyncSent& x : sync_sent)
        ADD_FAILURE() << "sync_sent " << x.kind << "/" << x.code << " sub " << x.record.sub_code;
}

TEST_F(SharedSync, AMovedPartIsWithdrawnAndAnnouncedAgainWithItsData)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    pass();
    // The id is read before the move, because the withdrawal must name the announcement that the
    // partners know.
    const int32_t part_id = part_association(part)->part_id;
    sync_sent.clear();
    move_part(part, 0, 0, 3072);
    pass();
    ASSERT_EQ(sent_count(kMessagePart, kCodeRemoved), 1);
    ASSERT_EQ(sent_count(kMessagePart, kCodeNew), 1);
    // The withdrawal comes first, so the partners do not hold the part at both places in between.
    EXPECT_EQ(sync_sent[0].record.sub_code, kSubWithdraw);
    EXPECT_EQ(sync_sent[0].record.id, part_id);
    EXPECT_EQ(sync_sent[1].record.sub_code, kSubAnnounce);
    EXPECT_EQ(sync_sent[1].record.start, 3072);
    EXPECT_EQ(sent_count(kMessageRawData, kCodeNew), 0) << "the data already have an id";
}

TEST_F(SharedSync, ADeletedPartIsRemovedAtThePartnersButNotEchoed)
{
    TrackRecord* a = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    TrackRecord* b = add_part(0, 0, 3072, 1536, {{0, 0x90, 64, 100}});
    pass();
    const int32_t id_a = part_association(a)->part_id;
    // The mark says that this part is being removed on a partner's word, so its deletion must not
    // be told back to them. The first part has no mark and is told.
    part_association(b)->message_code = kRemovingPart;
    sync_sent.clear();
    delete_part(a, 0);
    delete_part(b, 0);
    pass();
    ASSERT_EQ(sent_count(kMessagePart, kCodeRemoved), 1);
    EXPECT_EQ(sync_sent[0].record.id, id_a);
    EXPECT_EQ(list->parts.size(), 0);
}

TEST_F(SharedSync, APartnersTrackRemovalIsHiddenAndCommittedWithNoUndoStep)
{
    lum_drg_track_association* t = partners_track(get_track(1, 0));
    add_part(0, 1, 0, 1536, {{0, 0x90, 62, 100}});
    t->remote_state = kRemoteRemoved;
    pass();
    EXPECT_NE(get_track(0, 0), nullptr);
    // An ordinary deletion may keep a hidden record for undo; here the slot is empty, so a local
    // undo cannot bring back a track that its owner removed.
    EXPECT_EQ(get_track(1, 0), nullptr) << "deleted, not hidden for undo";
    EXPECT_EQ(clip_kind(0), 0) << "nothing left to undo";
    EXPECT_EQ(find_association(list->tracks, nullptr, 55), nullptr);
    EXPECT_EQ(sent_count(kMessageTrack, kCodeRemoved), 0) << "not echoed";
}

TEST_F(SharedSync, APartnersPartRemovalDeletesThePartUnlessItIsOpen)
{
    partners_track(get_track(1, 0));
    TrackRecord* open = add_part(0, 1, 0, 1536, {{0, 0x90, 62, 100}});
    TrackRecord* gone = add_part(0, 1, 3072, 1536, {{0, 0x90, 64, 100}});
    for (TrackRecord* p : {open, gone}) {
        // The start makes the ids differ: 70 for the part at 0 and 3142 for the one at 3072.
        auto* a = new lum_drg_part_association(p, 70 + p->start, 0, 55, p->start, nullptr);
        a->remote_state = kRemoteRemoved;
        list->parts.add(a);
    }
    // The flag says that an editor holds the part. Deleting it now would take the record away from
    // that editor, so the removal has to stay pending.
    open->flags |= kRecordInEditSlot;
    pass();
    EXPECT_EQ(find_part_at(3072, 1, 0), nullptr);
    EXPECT_EQ(find_part_at(0, 1, 0), open);
    EXPECT_EQ(list->parts.size(), 1) << "the open part waits";
    // The complement is computed as an int, so it is cast back to the width of the flags.
    open->flags &= uint8_t(~kRecordInEditSlot);
    pass();
    EXPECT_EQ(find_part_at(0, 1, 0), nullptr);
    EXPECT_EQ(sent_count(kMessagePart, kCodeRemoved), 0);
}

TEST_F(SharedSync, ReceivedDataReplaceThePartsEventsOnce)
{
    const auto [part, ghost] = announced_part_and_ghost();
    lum_drg_rawdata_association* raw = raw_association(part->data);
    ASSERT_TRUE(receive_partners_notes(part->data));
    // Cleared after the announcements, so whatever is left comes from applying the partner's data.
    sync_sent.clear();
    pass();
    const std::vector<TestEvent> expected{{0, 0x90, 72, 90}, {48, 0x80, 72, 0}};
    EXPECT_EQ(events_of(part->data), expected);
    // The pass puts new events in place of the old ones, so the ghost has to be moved to them as
    // well or it would point at the replaced list.
    EXPECT_EQ(ghost->data, part->data);
    EXPECT_EQ(raw->data, part->data);
    // Nothing left to replace and no remote mark mean that the next pass will not apply the same
    // data again.
    EXPECT_EQ(raw->replaced, nullptr);
    EXPECT_EQ(raw->remote_state, 0);
    EXPECT_TRUE(sync_sent.empty()) << "applied changes are not sync_sent back";
}

// The events of a slot's list (continuation nodes left out), each naming the part and shown.
std::vector<TestEvent> slot_events(int16_t slot, const TrackRecord* part)
{
    std::vector<TestEvent> events;
    EventNode* tail = get_list_tail(slot);
    // The walk starts behind the head node and stops at the tail, neither of which is an event.
    for (EventNode* n = get_edit_list(slot)->next; n != tail; n = n->next) {
        EXPECT_EQ(n->part, part);
        EXPECT_EQ(n->flags & kNodeHidden, 0);
        if (!is_continuation_node(n))
            events.push_back({n->position, n->status, n->data1, n->data2});
    }
    return events;
}

TEST_F(SharedSync, ReceivedDataReachTheEditorOfAnOpenPart)
{
    const auto [part, ghost] = announced_part_and_ghost();
    // The ghost is opened and not the part whose data arrive, so the change must also reach
    // editors of parts that merely share the events.
    const int16_t slot = load_part_for_edit(ghost);
    ASSERT_GE(slot, 0);
    // Counted while the ghost is open, so a slot borrowed during the pass and not returned would
    // show.
    const int16_t in_use = slots_in_use();
    ASSERT_TRUE(receive_partners_notes(part->data));
    pass();
    // Slot positions count from the start of the song: the ghost begins at 3072, so the event at
    // 48 stands at 3120.
    const std::vector<TestEvent> expected{{3072, 0x90, 72, 90}, {3120, 0x80, 72, 0}};
    EXPECT_EQ(slot_events(slot, ghost), expected);
    EXPECT_EQ(slots_in_use(), in_use) << "the slot used for loading is freed";
    EXPECT_EQ(release_edit_slot(slot), 1);
}

TEST_F(SharedSync, TheTempoIsAnnouncedOnceWhenItChanges)
{
    TmTimeRecord& time = time_record_now();
    const int32_t saved = time.tempo;
    time.tempo = 120000;
    // Zero differs from the current 120, so the first pass has something to tell and the second
    // has not.
    list->announced_tempo = 0;
    pass();
    pass();
    ASSERT_EQ(sent_count(kMessageConnection, kCodeTempo), 1);
    for (const SyncSent& s : sync_sent)
        if (s.kind == kMessageConnection)
            EXPECT_EQ(s.record.tempo, 120);
    SharingMessage probe{};
    probe.tempo = 120;
    // The tempo must stay at byte 68 of the message. Reading one byte is enough on a little-endian
    // machine, where 120 fits in the lowest byte.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&probe)[68], 120) << "offset 68";
    time.tempo = saved;
}

TEST_F(SharedSync, TheTempoMapIsAnnouncedAsMasterDataAndItsChangesFollow)
{
    // The first pass makes the master association, which the rest of the test then hands from one
    // user to another.
    pass();
    ASSERT_NE(list->master, nullptr);
    EXPECT_EQ(list->master->kind, kRawMasterData);
    bool named = false;
    for (const SyncSent& s : sync_sent)
        named = named || (s.kind == kMessageRawData && s.code == kCodeNew && s.text40 == "MasterData" &&
                          s.record.word32 == kNewRawDataLength);
    EXPECT_TRUE(named);
    list->master_owner = 2;
    list->master->owner_id = 2;
    // A map waiting here is what makes the pass send a change; whether it may be sent depends on
    // who owns the master association.
    list->pending_tempo_map = reinterpret_cast<PackedEvent*>(arrangement_table.tempo_maps[0]);
    sync_sent.clear();
    pass();
    EXPECT_EQ(sent_count(kMessageRawData, kCodeChanged), 0) << "another user's map stays pending";
    EXPECT_NE(list->pending_tempo_map, nullptr);
    // The list's master_owner is still 2, so it is the association's own owner id that lets the
    // map go out.
    list->master->owner_id = 1;
    pass();
    EXPECT_EQ(sent_count(kMessageRawData, kCodeChanged), 1);
    EXPECT_EQ(list->pending_tempo_map, nullptr);
}

TEST_F(SharedSync, TracksAreGroupedByOwnerLocalFirst)
{
    // There are four tracks now. Tracks 1 and 3 have no association and count as the local user's.
    add_tracks(2);
    partners_track(get_track(0, 0))->owner_id = 3;
    partners_track(get_track(2, 0))->owner_id = 2;
    // The records are held by pointer, since the track numbers change with the ordering.
    TrackRecord* first_theirs = get_track(0, 0);
    TrackRecord* second_theirs = get_track(2, 0);
    TrackRecord* mine = get_track(1, 0);
    // The local tracks come first, then the other owners in the order they first appear and not by
    // number: owner 3 on track 0 stays ahead of owner 2 on track 2. The colours count the groups,
    // so owner 3 gets colour 2.
    order_tracks_by_owner(0, 1);
    EXPECT_EQ(get_track(0, 0), mine);
    EXPECT_EQ(get_track(2, 0), first_theirs);
    EXPECT_EQ(get_track(3, 0), second_theirs);
    EXPECT_EQ(mine->colour, 1);
    EXPECT_EQ(first_theirs->colour, 2);
    EXPECT_EQ(second_theirs->colour, 3);
}

TEST_F(SharedSync, MissingInstrumentsAskAndTheFirstAnswerStopsNewAssociations)
{
    get_track(0, 0)->program = -1;
    // The question is noted and answered from T::answer, a static value, since a plain function
    // pointer cannot carry captures.
    arrangement_link.ask = [](const char* q, const char*, const char*) -> int16_t {
        T::note(q);
        return T::answer;
    };
    T::answer = 0;
    pass();
    EXPECT_TRUE(T::saw("There are no Instruments set in some MIDI Tracks. Continue ?"));
    // After a no the pass gives up before it makes an association, so the same question can be
    // asked again on the next pass.
    EXPECT_EQ(list->tracks.size(), 0);
    T::answer = 1;
    pass();
    EXPECT_EQ(list->tracks.size(), 2);
    // The default comes from a freshly made link, so the test need not have saved the old one.
    arrangement_link.ask = ArrangementLink{}.ask;
}

// A song file as the audio link sees it.
struct FakeFile {
    char name[32];
    // The files can be told apart by what the lookup needs: the first has an extension in its name
    // and no ids, the second has ids 4 and 8 and no extension.
    bool ready;
    int32_t owner, second;
    std::string path;
};
FakeFile song_files[2];

void fake_audio()
{
    song_files[0] = {"Take 1.wav", true, 0, 0, {}};
    song_files[1] = {"Take 2", true, 4, 8, {}};
    SharingAudioLink& l = sharing_audio_link;
    l.file_count = [] { return int32_t{2}; };
    l.file_at = [](int32_t i) -> const void* { return &song_files[i]; };
    // Just the first file is in use, so the passes announce one file even though the pool holds
    // two.
    l.file_used = [](const void* f, int16_t) { return f == &song_files[0]; };
    l.file_ready = [](const void* f) { return static_cast<const FakeFile*>(f)->ready; };
    l.file_name = [](const void* f, char* b, int n) { std::snprintf(b, size_t(n), "%s", static_cast<const FakeFile*>(f)->name); };
    l.file_path = [](const void* f, char* b, int n) {
        std::snprintf(b, size_t(n), "/home/u/audio/%s", static_cast<const FakeFile*>(f)->name);
    };
    l.file_ids = [](const void* f, int32_t* o, int32_t* s) {
        *o = static_cast<const FakeFile*>(f)->owner;
        *s = static_cast<const FakeFile*>(f)->second;
    };
    l.set_file_ids = [](const void* f, int32_t o, int32_t s) {
        // The link hands records around as const pointers; the fake writes to its own array, so
        // the cast is allowed.
        auto* x = static_cast<FakeFile*>(const_cast<void*>(f));
        x->owner = o;
        x->second = s;
    };
    l.release_engine_files = [] { file_steps.push_back("release files"); };
    l.resume_outputs = [] { file_steps.push_back("resume outputs"); };
    l.open_received = [](const void* f, const char* path) {
        // The path is kept so that a test can see which file would have been opened, or that none
        // was.
        static_cast<FakeFile*>(const_cast<void*>(f))->path = path;
        return true;
    };
}

TEST_F(SharedSync, AFileLeavingThePoolIsToldRemovedWithoutItsRecordBeingRead)
{
    fake_audio();
    pass();
    auto* f = static_cast<lum_drg_file_association*>(find_association(list->files, &song_files[0], 0));
    ASSERT_NE(f, nullptr);
    // The record's address travels in the number argument, since the pointer argument is meant for
    // track records.
    notify_association_change(kReportAudioFile, kReportRemoved, nullptr, reinterpret_cast<intptr_t>(&song_files[0]));
    EXPECT_EQ(f->file, nullptr) << "the record is freed after the report";
    // The pool is empty as well, so the pass has to manage with what the association itself still
    // holds.
    sharing_audio_link.file_count = [] { return int32_t{0}; };
    sync_sent.clear();
    pass();
    EXPECT_EQ(sent_count(kMessageAudioFile, kCodeRemoved), 1);
    EXPECT_EQ(list->files.size(), 0);
}

// A pool path in the program's own form: the name is cut at its last backslash.
TEST_F(SharedSync, AFileIsAnnouncedByItsNameAndFolderInEitherPathForm)
{
    fake_audio();
    sharing_audio_link.file_path = [](const void*, char* b, int n) { std::snprintf(b, size_t(n), "C:\\audio\\Take 1.wav"); };
    pass();
    auto* f = static_cast<lum_drg_file_association*>(find_association(list->files, &song_files[0], 0));
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->path, "C:\\audio");
    EXPECT_STREQ(f->name, "Take 1.wav");
}

TEST_F(SharedSync, AChangedAudioFileIsDroppedAndAnnouncedAgainNextPass)
{
    fake_audio();
    // With a cache folder set, the pass first tells the module where that folder is.
    std::strcpy(list->cache_folder, "/home/u/cache");
    file_steps.clear();
    pass();
    // The engine lets go of its files while the module copies one.
    EXPECT_EQ(file_steps, (std::vector<std::string>{"cache folder", "release files", "new", "resume outputs"}));
    ASSERT_EQ(sent_count(kMessageAudioFile, kCodeNew), 1);
    EXPECT_EQ(sent_count(kMessageAudioFile, kCodeCacheFolder), 1);
    const SyncSent* announce = nullptr;
    for (const SyncSent& s : sync_sent)
        if (s.kind == kMessageAudioFile && s.code == kCodeNew)
            announce = &s;
    EXPECT_STREQ(announce->record.file_name, "Take 1.wav");
    EXPECT_EQ(song_files[0].owner, 1) << "the local owner";
    EXPECT_EQ(song_files[0].second, 9) << "the module's second id";
    auto* f = static_cast<lum_drg_file_association*>(find_association(list->files, &song_files[0], 0));
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->path, "/home/u/audio");
    notify_association_change(kReportAudioFile, kReportChanged, nullptr, reinterpret_cast<intptr_t>(&song_files[0]));
    sync_sent.clear();
    file_steps.clear();
    pass();
    // The folder is not told a second time, but the engine still has to let go of its files around
    // the change message.
    EXPECT_EQ(file_steps, (std::vector<std::string>{"release files", "changed", "resume outputs"}));
    EXPECT_EQ(sent_count(kMessageAudioFile, kCodeChanged), 1);
    EXPECT_EQ(sent_count(kMessageAudioFile, kCodeNew), 0);
    EXPECT_EQ(list->files.size(), 0) << "dropped after its message";
    sync_sent.clear();
    pass();
    // The changed file goes through two passes: one sends the change and drops the association,
    // the next finds a used file without one and announces it as new.
    EXPECT_EQ(sent_count(kMessageAudioFile, kCodeNew), 1) << "made anew and announced on the next pass";
    EXPECT_EQ(list->files.size(), 1);
}

TEST_F(SharedSync, AReceivedFileIsFoundByPlainNameInsideTheCacheFolderOnly)
{
    fake_audio();
    std::strcpy(list->cache_folder, "/home/u/cache");
    // One received name with the ids that came with it, and the pool record it should lead to, or
    // null when it must be turned down.
    struct Case {
        const char* folder;
        const char* name;
        int32_t owner, second;
        const void* found;
    };
    // A pool name without an extension accepts a received one that has it, but "Take 1" does not
    // match "Take 1.wav". Ids 4 and 8 find the second file under a different name. Names with a
    // folder part, dots alone or nothing at all are refused, and so is a folder that is not the
    // cache folder.
    const Case cases[] = {
        {"NO CACHE", "Take 1.wav", 0, 0, &song_files[0]},
        {"NO CACHE", "Take 1", 0, 0, nullptr},
        {"NO CACHE", "Take 1.aif", 0, 0, nullptr},
        {"/home/u/cache", "Take 2.wav", 0, 0, &song_files[1]},
        {"NO CACHE", "other.wav", 4, 8, &song_files[1]},
        {"NO CACHE", "../Take 1.wav", 0, 0, nullptr},
        {"NO CACHE", "sub/Take 1.wav", 0, 0, nullptr},
        {"NO CACHE", "..", 0, 0, nullptr},
        {"NO CACHE", "", 0, 0, nullptr},
        {"/etc", "Take 1.wav", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Both paths are emptied for each case, so a path opened by an earlier one cannot pass for
        // a result.
        song_files[0].path.clear();
        song_files[1].path.clear();
        EXPECT_EQ(resolve_received_file(c.folder, c.name, c.owner, c.second), c.found) << c.folder << " " << c.name;
        if (c.found != nullptr) {
            // The path is built from the list's own cache folder, even when the sender said that
            // it has none.
            EXPECT_EQ(static_cast<const FakeFile*>(c.found)->path, std::string("/home/u/cache/") + c.name);
        } else {
            EXPECT_TRUE(song_files[0].path.empty() && song_files[1].path.empty()) << c.name;
        }
    }
}

TEST_F(SharedSync, TheTransportKeyRunsThePassOnlyOnTheSharedArrangement)
{
    add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    // Arrangement 0 is the shared one, so with 1 in front the key must not start a pass.
    current_arrangement = 1;
    transport_key_command(nullptr, 40);
    EXPECT_TRUE(sync_sent.empty());
    current_arrangement = 0;
    EXPECT_EQ(transport_key_command(nullptr, 40), 1);
    EXPECT_EQ(sent_count(kMessagePart, kCodeNew), 1);
}

TEST_F(SharedSync, AResetEmptiesTheListsAndKeepsThePartsEvents)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    pass();
    ASSERT_GT(list->raw_data.size(), 0);
    list->reset = 1;
    sync_sent.clear();
    // Only the incoming half runs. The outgoing half could announce the part again and fill the
    // lists that are checked below.
    sync_pass(list, kApplyIncoming);
    EXPECT_EQ(sent_count(kMessageConnection, kCodeReset), 1);
    // The request is used up, so the next pass will not reset again.
    EXPECT_EQ(list->reset, 0);
    EXPECT_EQ(list->parts.size(), 0);
    const std::vector<TestEvent> expected{{0, 0x90, 60, 100}};
    // The associations pointed at the part's events without owning them, so clearing the lists
    // must leave the song as it was.
    EXPECT_EQ(events_of(part->data), expected);
}

}  // namespace
