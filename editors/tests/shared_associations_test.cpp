// The associations of a shared arrangement: ownership of tracks and parts, the song model's
// change reports, and the end of the sharing.

#include <gtest/gtest.h>
#include <cstdio>
#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement/shared_associations.h"
#include "editors/tests/command_fixture.h"
#include "shell/commands/clipboards.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/part_packing.h"

namespace {

using T = CommandTrace;

// Fixture that works on the association list behind the global pointer. The tests add parts,
// describe them to the list by hand with share and associate, and then ask ownership questions or
// send change reports. share must come first where ownership matters, because with no shared
// arrangement the local user counts as the owner.
class SharedAssociations : public ArrangementView0 {
protected:
    void SetUp() override
    {
        ArrangementView0::SetUp();
        install_arrangement_edit_links();
        install_association_links();
        // Warnings go to the command trace with "box " in front, so a refused edit can be checked
        // by its text and no dialog opens.
        arrangement_link.show_warning = [](const char* text) { T::note(std::string("box ") + text); };
        add_tracks(2);
        list = association_list;
        ASSERT_NE(list, nullptr);
        // A test may leave this global raised, and a raised value would make the next test's
        // reports go unheard.
        association_quiet = 0;
    }
    void TearDown() override
    {
        drop_association_references(list);
        clear_association_lists(list);
        // share changed these two fields on the list itself. They are put back so that a later
        // test does not begin with arrangement 0 still shared.
        list->shared_arrangement = kNoSharedArrangement;
        list->local_owner = -5;
        clip_register(0, 0, nullptr, nullptr, nullptr);
        ArrangementView0::TearDown();
    }
    // Shares arrangement 0 with the local user 1; the track's association is owned by owner.
    lum_drg_track_association* share(TrackRecord* track, int32_t owner)
    {
        // The local user is 1, so an owner of 1 makes the track the local user's own and an owner
        // of 2 makes it somebody else's.
        list->shared_arrangement = 0;
        list->local_owner = 1;
        auto* a = new lum_drg_track_association(track);
        a->owner_id = owner;
        std::strcpy(a->owner_name, "Ann");
        list->tracks.add(a);
        return a;
    }
    lum_drg_part_association* associate(TrackRecord* part)
    {
        // The numbers are the part id, the data id and the track id, followed by the start; with a
        // part given, the constructor has no need to make one.
        auto* p = new lum_drg_part_association(part, 7, 0, 0, part->start, nullptr);
        auto* raw = new lum_drg_rawdata_association();
        raw->data = part->data;
        raw->part = part;
        list->raw_data.add(raw);
        // The part's pointer takes a counted reference of its own, since the list and the part
        // both name this object and one letting go must not end it for the other.
        raw->addRef();
        p->raw = raw;
        list->parts.add(p);
        return p;
    }
    lum_drg_association_list* list = nullptr;
};

TEST_F(SharedAssociations, NothingSharedOwnsEverythingAndAnotherUsersTrackRefusesEdits)
{
    TrackRecord* track = get_track(0, 0);
    TrackRecord* part = add_part(0, 0, 0, 1536);
    EXPECT_TRUE(is_track_owner(track));
    EXPECT_TRUE(is_track_owner(part));
    EXPECT_TRUE(is_track_owner(nullptr));
    EditCommand c{};
    c.part = part;
    c.slot = 0;
    c.newUndo = 1;
    EXPECT_EQ(arrangement_edit(kEditDeletePart, &c), 1);
    EXPECT_FALSE(T::saw("box You are not the owner of this track!"));

    // The first part went with the accepted edit above, so the refusal needs a fresh one.
    TrackRecord* kept = add_part(0, 0, 3072, 1536);
    lum_drg_track_association* a = share(track, 2);
    EXPECT_FALSE(is_track_owner(kept)) << "a part climbs to its track";
    EXPECT_TRUE(is_track_owner(get_track(1, 0))) << "no association: owned";
    c.part = kept;
    c.newUndo = 1;
    EXPECT_EQ(arrangement_edit(kEditDeletePart, &c), 0);
    EXPECT_TRUE(T::saw("box You are not the owner of this track!"));
    // The return value alone would not show that the refusal came before the part was touched.
    EXPECT_FALSE(is_hidden_record(kept));
    char label[64];
    owner_label(kept, label, int(sizeof label));
    // The label joins the owner's name from the association with the track's name, although a part
    // was passed in.
    EXPECT_STREQ(label, (std::string("Ann:") + track->name).c_str());
    EXPECT_EQ(owner_of_track(kept), 2);
    EXPECT_EQ(track_owned_by(kept, 2), 1);
    EXPECT_EQ(track_owned_by(kept, 1), 0);

    // One removed mark is enough, on either side. The zeros are cast to int16_t because both pairs
    // must have the same type for the braced list to compile.
    for (auto [local, remote] : {std::pair{kLocalRemoved, int16_t(0)}, std::pair{int16_t(0), kRemoteRemoved}}) {
        a->local_state = local;
        a->remote_state = remote;
        EXPECT_TRUE(is_track_owner(kept)) << "removed by either side: owned again";
    }
}

TEST_F(SharedAssociations, ReportsMarkThePartsAssociationOnlyWhenOneExistsAndNotWhileQuiet)
{
    TrackRecord* part = add_part(0, 0, 0, 1536);
    share(get_track(0, 0), 1);
    notify_association_change(kAssociationPart, kReportChanged, part, 0);
    EXPECT_EQ(list->parts.size(), 0) << "no association: nothing made";

    lum_drg_part_association* p = associate(part);
    part->start = 768;
    // The start has already moved, so there is a real difference to find and the quiet flag is
    // what holds the report back.
    association_quiet = 1;
    notify_association_change(kAssociationPart, kReportChanged, part, 0);
    EXPECT_EQ(association_state(p), 0) << "quiet";
    association_quiet = 0;
    notify_association_change(kAssociationPart, kReportChanged, part, 0);
    EXPECT_EQ(association_state(p), kLocalDataChanged) << "start moved";
    // The report also brings the kept copy up to date, so the next comparison starts from 768.
    EXPECT_EQ(p->copy.start, 768);
    // Six bytes take the terminating zero along with the five letters.
    std::memcpy(part->name, "Other", 6);
    notify_association_change(kAssociationPart, kReportChanged, part, 0);
    EXPECT_NE(association_state(p) & kLocalSettingsChanged, 0);
    EXPECT_EQ(is_shared_event_data(part->data), 1);

    // Its own events: a new raw-data association waits for an id.
    lum_drg_rawdata_association* old = p->raw;
    notify_association_change(kAssociationPart, kReportOwnEvents, part, 0);
    EXPECT_NE(p->raw, old);
    // Minus one marks data that no module has numbered yet.
    EXPECT_EQ(p->data_id, -1);
    EXPECT_EQ(p->raw->part, part);

    notify_association_change(kAssociationPart, kReportRemoved, part, 0);
    EXPECT_NE(association_state(p) & kLocalRemoved, 0);
    EXPECT_EQ(find_association(list->parts, part, 0), nullptr) << "a removed part matches no more";
}

TEST_F(SharedAssociations, RemovingTheSharedArrangementEndsTheSharingWithoutFreeingEvents)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}, {384, 0x90, 64, 100}});
    share(get_track(0, 0), 2);
    associate(part);
    // The last argument is the number of the removed arrangement. Number 1 is not the shared one,
    // so the sharing goes on until 0 is reported.
    notify_association_change(kAssociationArrangement, kReportRemoved, nullptr, 1);
    EXPECT_EQ(list->shared_arrangement, 0) << "another arrangement";
    notify_association_change(kAssociationArrangement, kReportRemoved, nullptr, 0);
    EXPECT_EQ(list->shared_arrangement, kNoSharedArrangement);
    EXPECT_EQ(list->parts.size(), 0);
    EXPECT_EQ(list->raw_data.size(), 0);
    EXPECT_EQ(list->tracks.size(), 0);
    // The track belonged to user 2, so owning the part again shows that the old association no
    // longer counts.
    EXPECT_TRUE(is_track_owner(part));
    EXPECT_EQ(events_of(part->data).size(), 2u) << "the part's events stay";
}

TEST_F(SharedAssociations, APartReceivedForATrackIsMadeEmptyOnIt)
{
    TrackRecord* track = get_track(1, 0);
    lum_drg_track_association* t = share(track, 2);
    t->track_id = 44;
    // No part is passed, so the constructor looks for the track with id 44, which is track 1, and
    // makes the part there at 3072.
    auto* p = new lum_drg_part_association(nullptr, 9, 3, 44, 3072, nullptr);
    ASSERT_NE(p->part, nullptr);
    EXPECT_EQ(p->part->start, 3072);
    EXPECT_EQ(p->part->length, kEmptyPartLength);
    EXPECT_EQ(p->part->track_number, 1);
    EXPECT_EQ(p->part->flags & kRecordSelected, 0);
    EXPECT_TRUE(events_of(p->part->data).empty());
    EXPECT_EQ(p->copy.start, 3072);
    list->parts.add(p);

    auto* none = new lum_drg_part_association(nullptr, 10, 3, 45, 0, nullptr);
    EXPECT_EQ(none->part, nullptr) << "no such track: stays empty";
    // This one never entered the list, so the teardown would not reach it and the test gives up
    // its reference here.
    none->release();
}

TEST_F(SharedAssociations, ARawDataAssociationReleasedWhileListedLeavesTheList)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    share(get_track(0, 0), 1);
    lum_drg_part_association* p = associate(part);
    // The spare names no part and no events, and nothing but the list knows of it, so one release
    // ends it.
    auto* spare = new lum_drg_rawdata_association();
    list->raw_data.add(spare);
    ASSERT_EQ(list->raw_data.size(), 2);
    spare->release();
    EXPECT_EQ(list->raw_data.size(), 1) << "it took itself out";
    EXPECT_EQ(list->raw_data.at(0), p->raw);
    EXPECT_EQ(events_of(part->data).size(), 1u);
}

TEST_F(SharedAssociations, AFileAssociationCopiesTheFilesRecordAndName)
{
    static uint8_t file[kFileRecordBytes];
    // Neighbouring bytes differ, so a shifted or shortened copy would fail the comparison.
    for (int i = 0; i < kFileRecordBytes; ++i)
        file[i] = uint8_t(i);
    // The link is global, so the whole of it is saved here and put back at the end for the tests
    // that follow.
    const SharingAudioLink saved = sharing_audio_link;
    sharing_audio_link.copy_file_record = [](const void* f, uint8_t* image) {
        std::memcpy(image, f, kFileRecordBytes);
    };
    sharing_audio_link.file_name = [](const void*, char* buffer, int size) { std::snprintf(buffer, size_t(size), "Take 1.wav"); };
    lum_drg_file_association a(file, 5, nullptr, nullptr, "Take", 0);
    EXPECT_EQ(std::memcmp(a.record, file, kFileRecordBytes), 0);
    EXPECT_STREQ(a.name, "Take 1.wav");
    EXPECT_STREQ(a.display_name, "Take");
    lum_drg_file_association given(file, 5, nullptr, "Other.wav", nullptr, 0);
    EXPECT_STREQ(given.name, "Other.wav") << "a given name holds";
    sharing_audio_link = saved;
}

TEST_F(SharedAssociations, APartThatStopsSharingItsDataGetsItsOwnRawData)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    share(get_track(0, 0), 1);
    lum_drg_part_association* p = associate(part);
    lum_drg_rawdata_association* old = p->raw;
    // This goes through the hook that slot loading calls and not through a report, yet the part
    // must end up as after an own-events report.
    slot_loading_link.part_stops_sharing(part);
    EXPECT_NE(p->raw, old);
    EXPECT_EQ(p->data_id, -1);
    EXPECT_NE(association_state(p) & kLocalDataChanged, 0);
}

TEST_F(SharedAssociations, SettingsAndPlaceDifferencesAreToldApart)
{
    TrackRecord* part = add_part(0, 0, 0, 1536);
    TrackRecord copy = *part;
    // The last argument picks the fields to compare: 4 covers settings such as the transposition,
    // 8 covers the place, such as the length.
    EXPECT_FALSE(track_record_differs(&copy, part, 4));
    EXPECT_FALSE(track_record_differs(&copy, part, 8));
    part->transpose = 3;
    EXPECT_TRUE(track_record_differs(&copy, part, 4));
    EXPECT_FALSE(track_record_differs(&copy, part, 8));
    // The first difference is taken back, so the next two checks see the length alone.
    part->transpose = copy.transpose;
    part->length = 3072;
    EXPECT_FALSE(track_record_differs(&copy, part, 4));
    EXPECT_TRUE(track_record_differs(&copy, part, 8));
}

}  // namespace
