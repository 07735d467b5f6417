/*
 * Checks groups, which list parts with offsets, and group parts, which place such a list on a
 * group track without event data of their own. The tests fill a group through make_group, show it
 * with create_group_part and then look at the part chain, the member list or the calls noted by
 * LinkRecorder. Group table, member pool and part chain have to stay in step: losing its last
 * member frees a group and removes its group parts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "arrangement_fixture.h"

class GroupPartsTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        ASSERT_EQ(create_arrangement(0), 1);
        ASSERT_EQ(select_arrangement(0), 1);
        add_track(0, kTrackClassMidi, "M0");
        add_track(0, kTrackClassGroup, "G1");
    }
    // A group of arrangement 0 with the parts at the offsets.
    static int16_t make_group(std::initializer_list<std::pair<TrackRecord*, int32_t>> members, const char* name = "Verse")
    {
        // The arrangement passed here becomes the group's owner. Members keep the order in which
        // they are appended.
        const int16_t g = alloc_group(0);
        std::memset(group_names[g].name, 0, kGroupNameBytes);
        std::strncpy(group_names[g].name, name, kGroupNameBytes);
        for (auto [part, offset] : members) EXPECT_NE(append_group_member(g, part, offset), nullptr);
        return g;
    }
    // Keeps the order of the part chain, which lets a test take the first entry as the earlier
    // group part.
    static std::vector<TrackRecord*> group_parts_of(int16_t group)
    {
        std::vector<TrackRecord*> out;
        for (TrackRecord* p : chain_parts(0))
            if (is_group_record(p) && p->group == group) out.push_back(p);
        return out;
    }
};

TEST_F(GroupPartsTest, AGroupIsAsLongAsItsFurthestReachingMember)
{
    TrackRecord* a = add_part(0, 0, 0, 1536);
    TrackRecord* b = add_part(0, 0, 2000, 384);
    const int16_t g = make_group({{a, 0}, {b, 768}});
    // The longer reach wins: a ends at 0 + 1536, b at 768 + 384 = 1152. An invalid group number
    // counts as length 0.
    EXPECT_EQ(group_length(g), 1536);
    EXPECT_EQ(group_length(-1), 0);
    EXPECT_TRUE(group_has_member(g, b));
    EXPECT_EQ(group_tails[g].prev->part, b);
    EXPECT_EQ(group_heads[g].next->part, a);
}

TEST_F(GroupPartsTest, TheSixtyFifthGroupIsRefused)
{
    // Entries are handed out from index 0 upwards and -1 means the table is full. Freeing by
    // arrangement empties the whole table here, as arrangement 0 owns every entry.
    for (int i = 0; i < kGroupTableEntries; ++i) EXPECT_EQ(alloc_group(0), i);
    EXPECT_EQ(alloc_group(0), -1);
    free_arrangement_groups(0);
    EXPECT_EQ(alloc_group(3), 0);
}

TEST_F(GroupPartsTest, AGroupPartShowsTheGroupOnItsTrack)
{
    TrackRecord* a = add_part(0, 0, 0, 1536);
    TrackRecord* b = add_part(0, 0, 2000, 384);
    const int16_t g = make_group({{a, 0}, {b, 768}}, "Chorus12345");
    ASSERT_EQ(create_group_part(3072, g, 0, 1, false), 1);
    const std::vector<TrackRecord*> shown = group_parts_of(g);
    ASSERT_EQ(shown.size(), 1u);
    TrackRecord* gp = shown[0];
    EXPECT_EQ(gp->start, 3072);
    EXPECT_EQ(gp->length, 1536);
    EXPECT_EQ(gp->flags & kRecordGroupPart, kRecordGroupPart);
    EXPECT_EQ(gp->track_class, kTrackClassGroup);
    EXPECT_EQ(gp->pan, -1);
    EXPECT_EQ(gp->data, nullptr);
    EXPECT_STREQ(gp->name, "Chorus123");
    EXPECT_EQ(gp->track_number, 1);
    EXPECT_EQ(track_parts(get_track(1, 0)), std::vector<TrackRecord*>{gp});
    // making room moves the part it lands in and every later one by the group length
    TrackRecord* later = group_parts_of(g)[0];
    // Position 3500 falls inside the part from 3072 to 4608. The new part takes over the start of
    // that part, 3072, instead of splitting it, and the old one moves on to 4608.
    ASSERT_EQ(create_group_part(3500, g, 0, 1, true), 1);
    EXPECT_EQ(later->start, 3072 + 1536);
    const std::vector<TrackRecord*> two = group_parts_of(g);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->start, 3072);
}

TEST_F(GroupPartsTest, AGroupPartPlaysItsMembersAtItsStartPlusTheirOffsets)
{
    TrackRecord* a = add_part(0, 0, 0, 1536);
    TrackRecord* b = add_part(0, 0, 2000, 384);
    const int16_t g = make_group({{a, 0}, {b, 768}});
    LinkRecorder::play_position = 4000;
    ASSERT_EQ(create_group_part(3072, g, 0, 1, false), 1);
    // At play position 4000 both members are sounding: a runs from 3072 to 4608, b from 3072 + 768
    // = 3840 to 4224.
    ASSERT_EQ(LinkRecorder::chases.size(), 2u);
    EXPECT_EQ(LinkRecorder::chases[0], std::make_pair(a, int32_t{3072}));
    EXPECT_EQ(LinkRecorder::chases[1], std::make_pair(b, int32_t{3840}));
    LinkRecorder::chases.clear();
    // With the group player running, a restart only clears the members' stopped flags and chases
    // nothing.
    arrangement_link.group_player_running = [](TrackRecord*) { return true; };
    a->flags |= kRecordStopped;
    restart_part_playback(group_parts_of(g)[0]);
    EXPECT_TRUE(LinkRecorder::chases.empty());
    EXPECT_EQ(a->flags & kRecordStopped, 0);
    // stopping the group part stops each member
    stop_part_playback(group_parts_of(g)[0]);
    EXPECT_NE(a->flags & kRecordStopped, 0);
    EXPECT_NE(b->flags & kRecordStopped, 0);
    // a member of a group part that covers the left locator counts as playing in the cycle
    arrangement_link.left_locator = [] { return int32_t{3500}; };
    arrangement_link.right_locator = [] { return int32_t{6000}; };
    EXPECT_EQ(part_in_playing_group(b), 0) << "group tracks must lead the track list";
    move_track(get_track(1, 0), 0);
    EXPECT_EQ(part_in_playing_group(b), 1);
    // Moving the group track to the front made the MIDI track index 1, so this is an ordinary part
    // that belongs to no group.
    TrackRecord* stranger = add_part(0, 1, 9000, 10);
    EXPECT_EQ(part_in_playing_group(stranger), 0);
}

TEST_F(GroupPartsTest, AnEmptyGroupIsFreedInsteadOfShown)
{
    const int16_t g = make_group({});
    EXPECT_EQ(create_group_part(0, g, 0, 1, false), 0);
    // owner_or_count holds the owning arrangement while a group is in use and -1 once its entry is
    // free.
    EXPECT_EQ(group_heads[g].owner_or_count, -1);
    EXPECT_TRUE(chain_parts(0).empty());
}

TEST_F(GroupPartsTest, DeletingTheLastMemberFreesTheGroupAndItsGroupParts)
{
    TrackRecord* a = add_part(0, 0, 0, 1536);
    const int16_t g = make_group({{a, 0}});
    ASSERT_EQ(create_group_part(3072, g, 0, 1, false), 1);
    ASSERT_EQ(create_group_part(6144, g, 0, 1, false), 1);
    EXPECT_TRUE(delete_group_parts(g, false));
    const int32_t spare = pool_spare_records(group_member_pool);
    ASSERT_EQ(delete_part(a, 0), 1);
    EXPECT_EQ(group_heads[g].owner_or_count, -1);
    EXPECT_EQ(group_heads[g].next, &group_tails[g]);
    EXPECT_TRUE(chain_parts(0).empty());
    EXPECT_FALSE(delete_group_parts(g, false));
    // The group had one member, so exactly one record goes back to the pool.
    EXPECT_EQ(pool_spare_records(group_member_pool), spare + 1);
}

TEST_F(GroupPartsTest, DeletingASharedMemberHandsItsPlaceToTheDataOwner)
{
    TrackRecord* a = add_part(0, 0, 0, 1536);
    TrackRecord* copy = copy_part_to(a, 0, 0, 4000, 1);
    ASSERT_NE(copy, nullptr);
    const int16_t g = make_group({{copy, 0}});
    ASSERT_EQ(delete_part(copy, 0), 1);
    EXPECT_EQ(group_heads[g].owner_or_count, 0);
    // a was never appended; it takes the place of the copy that shared its data, so the group
    // stays alive.
    EXPECT_EQ(group_heads[g].next->part, a);
    // groups of other arrangements are not touched
    ASSERT_EQ(create_arrangement(1), 1);
    add_track(1, kTrackClassMidi);
    TrackRecord* other = add_part(1, 0, 0, 100);
    const int16_t h = alloc_group(1);
    append_group_member(h, other, 0);
    ASSERT_EQ(delete_part(a, 0), 1);
    EXPECT_EQ(group_heads[g].owner_or_count, -1);
    // Group h survives the deletion of a because a's removal only reaches groups owned by
    // arrangement 0.
    EXPECT_EQ(group_heads[h].owner_or_count, 1);
    ASSERT_EQ(delete_arrangement(1), 1);
    EXPECT_EQ(group_heads[h].owner_or_count, -1) << "an arrangement's groups go with it";
}
