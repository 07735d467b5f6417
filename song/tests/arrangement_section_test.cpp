/*
 * Checks sections by their bytes and by the records they become. The tests build an arrangement,
 * write it, read the bytes back as they are or with a few changed, and look at the links, groups,
 * maps and messages; writing the slot again shows whether it stayed the same. Offsets into a
 * section are added up from its parts: the header, 96 bytes for a record or extension, 192 for a
 * block, with a part's blocks right behind its record. They hold only for the order in which
 * build_full adds its records.
 */
#include <algorithm>
#include "arrangement_section_fixture.h"
#include "song/model/arrangements.h"
#include "song/model/kept_blocks.h"
#include "song/model/member_set.h"

namespace {

// Numbers in a section stand high byte first: the bytes 0x01 0x2C give 300.
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

TEST_F(ArrangementSectionTest, ASectionWrittenReadAndWrittenAgainGivesTheSameBytes)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    const std::vector<uint8_t> first = write(0);
    ASSERT_GT(first.size(), size_t(kSectionHeaderBytes));
    EXPECT_EQ(be16(first, 0), 6);      // records
    EXPECT_EQ(be16(first, 2), 2);      // group members
    EXPECT_EQ(be16(first, 4), 2 + 1 + 1);  // part blocks: 41 records in two blocks, one, the data record's one
    EXPECT_EQ(be16(first, 6), 2);      // tempo blocks
    // Byte 16 is the format; other tests lower it to have the same bytes read as an older section.
    EXPECT_EQ(first[16], kSectionFormat);
    EXPECT_EQ(first[17], 1);
    EXPECT_EQ(first[18], 1);

    // Reads into the slot the section came from, so every record pointer taken before this is
    // stale and the list is fetched anew.
    ASSERT_EQ(read(first, 0), 1);
    EXPECT_EQ(last_arrangement_message, 0);
    const std::vector<TrackRecord*> r = records(0);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_STREQ(r[0]->name, "Drums");
    ASSERT_NE(r[0]->extensions, nullptr);
    EXPECT_EQ(r[0]->extensions->body[10], 0x42);
    // parts follow their tracks, in list order
    EXPECT_EQ(r[0]->part_next, r[2]);
    EXPECT_EQ(r[2]->part_next, r[4]);
    EXPECT_EQ(r[4]->part_back, r[2]);
    EXPECT_EQ(r[1]->part_next, r[3]);
    EXPECT_EQ(r[3]->part_next, r[5]);
    // the shared part uses the first part's blocks
    EXPECT_EQ(r[4]->data, r[2]->data);
    EXPECT_EQ(r[4]->last_block, r[2]->last_block);
    EXPECT_EQ(packed_position(*r[2]->data), 0);
    EXPECT_EQ(arrangement_groups[7].owner, 0);
    ASSERT_EQ(arrangement_groups[7].members.size(), 2u);
    // The member names the record just read, not the one that was written, so the reader has to
    // turn what the section stores into a new pointer.
    EXPECT_EQ(arrangement_groups[7].members[1].record, r[3]);
    EXPECT_EQ(arrangement_groups[7].members[1].word, 22u);
    // build_full puts the tempo first and the signature second, both at tick 0, so the signature
    // is one record after the start of the map.
    EXPECT_EQ(signature_value(next_record(map())), 0x0304);
    EXPECT_EQ(arrangement_table.companions[0][177], 4);
    ASSERT_NE(arrangement_extras[0].score, nullptr);
    EXPECT_EQ(arrangement_extras[0].score->payload[5], 0x3C);
    ASSERT_NE(arrangement_table.extra_records[0], nullptr);

    const std::vector<uint8_t> second = write(0);
    EXPECT_EQ(second.size(), first.size());
    // With four iterators mismatch stops at the end of the shorter vector. The sizes are compared
    // separately, as a longer second section would otherwise pass here.
    const auto diff = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
    EXPECT_EQ(diff.first, first.end()) << "first difference at " << (diff.first - first.begin());

    // LUMISEL_SECTION_CORPUS=folder keeps the sections this writer made as fuzz seeds
    // (song/fuzz/corpus/arrangement_section)
    if (const char* folder = std::getenv("LUMISEL_SECTION_CORPUS")) {
        auto keep = [&](const char* name, const std::vector<uint8_t>& bytes) {
            std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
        keep("song", first);
        keep("arrangement_file", write(0, kArrangementFileKind));
        keep("drag", write(0, kDragArrangementKind));
        // Nothing was built in slot 9, so this seed is a bare header.
        keep("empty", write(9));
    }
}

TEST_F(ArrangementSectionTest, AnEmptySlotIsAHeaderOfZerosThatReadsBackAsNothing)
{
    const std::vector<uint8_t> empty = write(3);
    std::vector<uint8_t> expected(kSectionHeaderBytes, 0);
    expected[16] = kSectionFormat;
    EXPECT_EQ(empty, expected);
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    const std::vector<uint8_t> before = write(0);
    // Answers 1 although there is nothing to take in; the filled slot must stay as it was, which
    // the next write shows.
    EXPECT_EQ(read(empty, 0), 1);
    EXPECT_EQ(write(0), before);
}

TEST_F(ArrangementSectionTest, APartWithoutEndRecordGetsAnEndBlock)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    std::vector<uint8_t> bytes = write(0);
    // the second part's only block: its end record (data1 0, position 0xFFFFFF) made an event
    const size_t part1 = kSectionHeaderBytes + 96 * 2 + 96 /*extension*/ + 96 + 2 * 192 + 96;
    // A packed record has 6 bytes and three events come first, so the end record begins at 18 and
    // this is one of its three position bytes. With that byte at 0 the position is no longer
    // kEndOfPart and the block has no end record.
    ASSERT_EQ(bytes[part1 + 3 * 6 + 1], 0xFF);
    bytes[part1 + 3 * 6 + 1] = 0x00;
    ASSERT_EQ(read(bytes, 0), 1);
    const TrackRecord* part = records(0)[3];
    EventBlock* first = block_of_payload(part->data);
    EXPECT_EQ(block_has_end_record(first), 0);
    // The damaged block stays as it is. The end record goes into a further block chained behind
    // it, and last_block has to name that one.
    ASSERT_EQ(first->forward, part->last_block);
    EXPECT_EQ(block_has_end_record(part->last_block), 1);
}

TEST_F(ArrangementSectionTest, DamagedSectionsLeaveTheSlotAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    const std::vector<uint8_t> good = write(0);
    // a first read grows the record pools, which keep their blocks
    ASSERT_EQ(read(good, 0), 1);
    // Taken after the successful read, so that blocks the pools keep do not look like a leak in
    // the failed reads below.
    const int32_t blocks = available_blocks();

    // cut anywhere: nothing changes and nothing is kept
    for (size_t cut = 1; cut < good.size(); cut += 37) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        last_arrangement_message = 0;
        EXPECT_EQ(read(part, 0), 0) << cut;
        EXPECT_EQ(last_arrangement_message, kMessageArrangementFailed) << cut;
    }
    // The same number of free blocks as before shows that each failed read gave back what it had
    // taken.
    EXPECT_EQ(available_blocks(), blocks);
    EXPECT_EQ(write(0), good);

    // One byte to change in a good section, with the result and the message that reading it must
    // give.
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
        int16_t result;
        int32_t message;
    };
    // The counts in the header are 2 members, 4 part blocks and 2 tempo blocks. 0xFF in byte 4, a
    // high byte, asks for 0xFF04 = 65284 part blocks, while byte 5 lowers the 4 to 2. The link
    // mark goes into the first data byte of Beat, behind two tracks, one extension and its own
    // record, hence 96 * 4. The unknown version is refused without a message.
    const Damage cases[] = {
        {"version 40", 16, 40, 0, 0},
        {"too many blocks", 4, 0xFF, 0, kMessageNotEnoughBlocks},
        {"more group members than written", 3, 9, 0, kMessageArrangementFailed},
        {"no tempo block", 7, 0, 0, kMessageArrangementFailed},
        {"link mark inside part data", kSectionHeaderBytes + 96 * 4, 0xFF, 0, kMessageArrangementFailed},
        {"fewer part blocks than the parts hold", 5, 2, 0, kMessageArrangementFailed},
    };
    // Answers the hooks used so far. They are put back after the loop, as the setting would
    // outlast this test.
    const MemoryHooks* plenty = set_memory_hooks(&FailingAllocator::little_hooks);
    for (const Damage& d : cases) {
        std::vector<uint8_t> bad = good;
        bad[d.at] = d.value;
        last_arrangement_message = 0;
        EXPECT_EQ(read(bad, 0), d.result) << d.what;
        EXPECT_EQ(last_arrangement_message, d.message) << d.what;
        // Written after every case, so each damage meets an unchanged slot and a failure names its
        // own case.
        EXPECT_EQ(write(0), good) << d.what;
    }
    set_memory_hooks(plenty);
}

TEST_F(ArrangementSectionTest, UnresolvableSharedPartsAndMembersAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    std::vector<uint8_t> bytes = write(0);
    // the shared part's field 30 names the group part (index 5), then an index past the records
    const size_t shared = kSectionHeaderBytes + 96 * 2 + 96 + 96 + 2 * 192 + 96 + 192;
    // Index 2 is Beat, the part whose blocks Beat 2 uses.
    ASSERT_EQ(be16(bytes, shared + 30), 2);
    for (uint16_t index : {uint16_t(5), uint16_t(300)}) {
        // High byte first again: 300 is stored as 0x01 and 0x2C. Index 5 exists but is the group
        // part, which has no data; 300 lies past the six records.
        bytes[shared + 30] = uint8_t(index >> 8);
        bytes[shared + 31] = uint8_t(index);
        ASSERT_EQ(read(bytes, 0), 1);
        const std::vector<TrackRecord*> r = records(0);
        // Only the shared part is gone, so Group moves up from place 5 to place 4.
        ASSERT_EQ(r.size(), 5u);
        EXPECT_STREQ(r[4]->name, "Group");
        for (TrackRecord* x : r) EXPECT_STRNE(x->name, "Beat 2");
    }
}

// A part that names a track the section does not hold gets a track of its own, named like it,
// so that reading, renumbering (as the arrangement file loader does) and writing again change
// nothing: left out, the part would go to the track that the renumbering gave its number.
TEST_F(ArrangementSectionTest, APartWithoutItsTrackGetsATrackAndRoundTripsUnchanged)
{
    ASSERT_EQ(new_arrangement(0), 1);
    add_record(0, false, 3, 0, "Bass");
    give_data(add_record(0, true, 3, 0, "Line"), 3);
    // No track record here has number 0; the only one has number 3.
    TrackRecord* lost = add_record(0, true, 0, 768, "Keys");
    give_data(lost, 3);
    lost->length = 0x40000300;  // beyond the 24 bits a track's parts keep
    const std::vector<uint8_t> first = write(0);
    ASSERT_EQ(read(first, 1), 1);
    const std::vector<TrackRecord*> r = records(1);
    // Two tracks and two parts: Bass, the added Keys track, then the parts Line and Keys.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_STREQ(r[1]->name, "Keys");
    EXPECT_EQ(r[1]->data, nullptr);
    EXPECT_EQ(r[3]->part_back, r[1]);
    EXPECT_EQ(r[1]->part_next, r[3]);
    renumber_tracks(1);
    // Renumbering counts the tracks in list order, so the added track, second in the list, gets 1
    // and its part goes with it.
    EXPECT_EQ(r[3]->track_number, 1);
    const std::vector<uint8_t> second = write(1);
    ASSERT_EQ(read(second, 1), 1);  // into the same slot: each record holds its slot
    renumber_tracks(1);
    EXPECT_EQ(write(1), second);
}

TEST_F(ArrangementSectionTest, ArrangementFilesTakeFreeGroupNumbersAndStyleSlotsOnlyTracks)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    const std::vector<uint8_t> file = write(0, kArrangementFileKind);
    std::strcpy(song_file_short_name, "");
    // group 7 belongs to slot 0: slot 2 gets group 0 and its group part follows
    ASSERT_EQ(read(file, 2, kArrangementFileKind), 1);
    EXPECT_EQ(arrangement_groups[7].owner, 0);
    EXPECT_EQ(arrangement_groups[0].owner, 2);
    EXPECT_EQ(records(2)[5]->group, 0);
    EXPECT_EQ(arrangement_groups[0].members.size(), 2u);
    // a song section may not take another slot's group
    EXPECT_EQ(read(write(0), 4), 0);
    // The refused section must not leave a half-made arrangement in a slot that was empty before.
    EXPECT_EQ(arrangement_table.heads[4], nullptr);

    // The same bytes read as a style: the six records arrive, while the map, the kept blocks and
    // the group of the section leave nothing behind for slot 20.
    ASSERT_EQ(read(file, 20, kStyleArrangementKind), 1);
    EXPECT_EQ(records(20).size(), 6u);
    EXPECT_EQ(arrangement_table.tempo_maps[20], nullptr);
    EXPECT_EQ(arrangement_extras[20].kept, nullptr);
    for (const ArrangementGroup& g : arrangement_groups) EXPECT_NE(g.owner, 20);
}

TEST_F(ArrangementSectionTest, WritingKeepsTheTrackNumbersTheUndoSavedInTheRecords)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    std::vector<TrackRecord*> r = records(0);
    // The values 40 to 45 lie outside the record indexes 0 to 5, so an index left in the field
    // would show.
    for (size_t i = 0; i < r.size(); ++i) r[i]->saved_track = uint16_t(40 + i);
    SectionHeader header;
    // The estimate is run as well, since it too has to leave the saved numbers alone.
    estimate_arrangement_size(0, kSongArrangementKind, &header);
    const std::vector<uint8_t> first = write(0);
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i]->saved_track, 40 + i) << i;
    EXPECT_EQ(write(0), first) << "the written numbers are the writer's own";
}

TEST_F(ArrangementSectionTest, TooLittleDiskSpaceRefusesTheWrite)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    SectionHeader header;
    const int32_t estimate = estimate_arrangement_size(0, kSongArrangementKind, &header);
    // Seven entries of 96 bytes, two members of 16 and eight blocks of 192: 672 + 32 + 1536 =
    // 2240. The header is not in this sum.
    EXPECT_EQ(estimate, (6 + 1) * 96 + 2 * 16 + (4 + 2 + 1 + 1) * 192);
    std::strcpy(song_file_path, (windows_ + "\\full.arr").c_str());
    ASSERT_EQ(open_song_file(true, kNoSpaceCheck), 1);
    ASSERT_EQ(open_file_stream(1), 1);
    // One byte less than the estimate and the slack together, so the slack has to count for the
    // write to be refused.
    song_disk_free = estimate + kSectionSlack - 1;
    EXPECT_EQ(write_arrangement(0, kSongArrangementKind), 0);
    EXPECT_EQ(last_arrangement_message, kMessageNoDiskSpace);
    // After the refusal closing the stream answers 0, and no part of a file may stay behind.
    EXPECT_EQ(close_file_stream(), 0);
    close_song_file();
    EXPECT_FALSE(std::filesystem::exists(host_ + "/full.arr"));
}

TEST_F(ArrangementSectionTest, StyleSlotSectionsHoldTheSlotsOwnTracksAndPartsWhateverIsCurrent)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    for (int16_t slot : {17, 18}) {
        ASSERT_EQ(new_arrangement(slot), 1);
        add_record(slot, false, 0, 0, slot == 17 ? "Bass" : "Drums");
        // 19 and 20 events, which with the end record still fit into one block each.
        give_data(add_record(slot, true, 0, 0, slot == 17 ? "Walk" : "Beat"), 2 + slot);
    }
    const int16_t kept_current = current_arrangement;
    // Slot 0 has much that slot 17 lacks, so a writer that looked at the current arrangement would
    // make the section larger than one track, one part and one block.
    current_arrangement = 0;   // a song arrangement with a group, a map, kept blocks and a layout
    const std::vector<uint8_t> style = write(17, kStyleArrangementKind);
    EXPECT_EQ(style.size(), size_t(kSectionHeaderBytes + 2 * 96 + 192));
    EXPECT_EQ(be16(style, 2), 0) << "no group members";
    EXPECT_EQ(be16(style, 6), 0) << "no tempo map";
    std::vector<uint8_t> both = style;
    const std::vector<uint8_t> second = write(18, kStyleArrangementKind);
    both.insert(both.end(), second.begin(), second.end());

    // Sections of style slots follow one another, as the song's style section keeps them.
    {
        std::ofstream out(host_ + "/styles.bin", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(both.data()), std::streamsize(both.size()));
    }
    std::strcpy(song_file_path, (windows_ + "\\styles.bin").c_str());
    ASSERT_EQ(open_song_file(false, 0), 1);
    ASSERT_EQ(open_file_stream(0), 1);
    // Both reads use one open stream, which the fixture's read cannot do. The first must stop
    // exactly where its section ends, or the second would not start at a header.
    EXPECT_EQ(read_arrangement(20, kStyleArrangementKind), 1);
    EXPECT_EQ(read_arrangement(21, kStyleArrangementKind), 1);
    close_file_stream();
    close_song_file();
    current_arrangement = kept_current;
    for (int16_t slot : {20, 21}) {
        ASSERT_NE(arrangement_table.heads[slot], nullptr) << slot;
        const std::vector<TrackRecord*> r = records(slot);
        ASSERT_EQ(r.size(), 2u) << slot;
        EXPECT_STREQ(r[0]->name, slot == 20 ? "Bass" : "Drums");
        EXPECT_STREQ(r[1]->name, slot == 20 ? "Walk" : "Beat");
        EXPECT_EQ(r[0]->part_next, r[1]);
    }
}

TEST_F(ArrangementSectionTest, DragSectionsHoldOnlyHeaderTracksAndParts)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    const std::vector<uint8_t> drag = write(0, kDragArrangementKind);
    // Six records and one extension, then two blocks for Beat and one for Line. Beat 2 shares its
    // blocks and the group part has none.
    EXPECT_EQ(drag.size(), size_t(kSectionHeaderBytes + 7 * 96 + 3 * 192));
}

}  // namespace

namespace {

TEST_F(ArrangementSectionTest, OldArrangementsPutTracksInNumberOrderAndPartsByStart)
{
    ASSERT_EQ(new_arrangement(5), 1);
    // The records are added in the wrong order on purpose: each part stands before its track, and
    // track 7 before track 2.
    TrackRecord* late = add_record(5, true, 7, 3000, "late");
    give_data(late, 1);
    TrackRecord* t7 = add_record(5, false, 7, 50, "seven");
    TrackRecord* early = add_record(5, true, 2, 100, "early");
    give_data(early, 1);
    TrackRecord* t2 = add_record(5, false, 2, 10, "two");
    reorder_old_arrangement(nullptr, 5);
    const std::vector<TrackRecord*> r = records(5);
    EXPECT_EQ(r, (std::vector<TrackRecord*>{t2, t7, early, late}));
    // The gaps in the numbers close: track 2 becomes 0 and track 7 becomes 1, and the parts take
    // the new number of their track.
    EXPECT_EQ(t2->track_number, 0);
    EXPECT_EQ(t7->track_number, 1);
    EXPECT_EQ(t2->start, -1);
    EXPECT_EQ(early->track_number, 0);
    EXPECT_EQ(late->track_number, 1);
    // Linking is a step of its own and goes by the new numbers: late and its track now both have
    // 1.
    link_parts_to_tracks(5, 8);
    EXPECT_EQ(t7->part_next, late);
}

}  // namespace

namespace {

TEST_F(ArrangementSectionTest, SectionsBelowFormat13AreReadAtTwiceTheirTicks)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    std::vector<uint8_t> bytes = write(0);
    // Only the format byte changes, so the same stored ticks count as old ones and are doubled:
    // 1536 becomes 3072.
    bytes[16] = 12;
    ASSERT_EQ(read(bytes, 0), 1);
    const std::vector<TrackRecord*> r = records(0);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[3]->start, 2 * 1536);
    EXPECT_EQ(r[3]->length, 2 * 1536);
    EXPECT_EQ(r[5]->start, 2 * 6144);  // group parts too
    const PackedEvent* events = r[3]->data;
    EXPECT_EQ(packed_position(events[1]), 20);
    // The end position is a mark and not a time, so it must come through undoubled.
    EXPECT_EQ(packed_position(events[3]), kEndOfPart);
    // The word kept with a group member is doubled like a tick value, from 22 to 44.
    EXPECT_EQ(arrangement_groups[7].members[1].word, 44u);
}

}  // namespace

namespace {

struct NeighbourCalls {
    int clipboard = 0, layout = 0, audio = 0, old_fix = 0, checks = 0, stereo = 0;
};
// Global, so that the lambdas in the link can count without capturing anything.
NeighbourCalls neighbour_calls;

TEST_F(ArrangementSectionTest, TheNeighboursAreAskedAtTheirStepsAndOldAudioChannelsAreDoubledOnce)
{
    neighbour_calls = NeighbourCalls{};
    // The fixture resets this link before and after each test, so the functions set here end with
    // this one.
    ArrangementSectionLink& l = arrangement_section_link;
    l.clear_clipboard = [] { ++neighbour_calls.clipboard; };
    l.update_window_layout = [](int16_t slot) {
        ++neighbour_calls.layout;
        arrangement_extras[slot].has_layout = true;  // the window keeps its latest layout
        arrangement_extras[slot].layout[3] = 0x77;
    };
    l.prepare_audio_track = [](TrackRecord&) { ++neighbour_calls.audio; };
    l.old_version_fix = [](int16_t) { ++neighbour_calls.old_fix; };
    l.check_arrangement = [](int16_t) { ++neighbour_calls.checks; };
    l.convert_stereo_audio = [](int16_t) { ++neighbour_calls.stereo; };
    // With eight channels 3 doubles to 6 and is kept, while 5 doubles to 10 and ends as -1.
    l.audio_channel_count = [] { return int16_t(8); };
    ASSERT_EQ(new_arrangement(0), 1);
    TrackRecord* audio = add_record(0, false, 0, 0, "Audio");
    audio->track_class = kTrackClassAudio;
    audio->channel = 3;
    TrackRecord* high = add_record(0, false, 1, 0, "High");
    high->track_class = kTrackClassAudio;
    high->channel = 5;
    std::vector<uint8_t> bytes = write(0);
    EXPECT_EQ(neighbour_calls.clipboard, 1);
    EXPECT_EQ(neighbour_calls.layout, 1);
    // The layout is the last thing in the section, so its byte 3 is found from the end. The value
    // shows that the window was asked before the layout was written.
    EXPECT_EQ(bytes[bytes.size() - kStoredLayoutBytes + 3], 0x77);

    bytes[16] = 15;
    stereo_pair_conversion = 1;
    ASSERT_EQ(read(bytes, 0), 1);
    EXPECT_EQ(last_arrangement_format, 15);
    EXPECT_EQ(neighbour_calls.audio, 4);  // as read, and as linked to their parts
    EXPECT_EQ(neighbour_calls.old_fix, 1);
    EXPECT_EQ(neighbour_calls.checks, 1);
    EXPECT_EQ(neighbour_calls.stereo, 1);
    // Reading clears the request, so the channels of a later section are not doubled again.
    EXPECT_EQ(stereo_pair_conversion, 0);
    const std::vector<TrackRecord*> r = records(0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->channel, 6);
    EXPECT_EQ(r[1]->channel, -1);  // doubled beyond the channels there are

    // format 20 needs no fix; without the flag the channels stay
    bytes = write(0);
    ASSERT_EQ(read(bytes, 0), 1);
    EXPECT_EQ(neighbour_calls.old_fix, 1);
    EXPECT_EQ(neighbour_calls.checks, 2);
    EXPECT_EQ(records(0)[0]->channel, 6);
}

}  // namespace

namespace {

TEST_F(ArrangementSectionTest, KeptBlocksAreCountedAlongTheirForwardLinksAndSizeTheSection)
{
    EXPECT_EQ(count_kept_blocks(3), 0) << "empty chain";
    // Slots outside the table, on either side, count as empty.
    EXPECT_EQ(count_kept_blocks(-1), 0);
    EXPECT_EQ(count_kept_blocks(kArrangements), 0);
    ASSERT_NO_FATAL_FAILURE(build_full(3));
    EXPECT_EQ(count_kept_blocks(3), 1);
    EventBlock* second = alloc_event_blocks(kPurposeFixed);
    ASSERT_NE(second, nullptr);
    // The new block must end the chain itself before it is hung behind the first one.
    second->forward = nullptr;
    arrangement_extras[3].kept->forward = second;
    EXPECT_EQ(count_kept_blocks(3), 2);
    const std::vector<uint8_t> bytes = write(3);
    ASSERT_GT(bytes.size(), size_t(kSectionHeaderBytes));
    EXPECT_EQ(bytes[17], 2) << "the header's kept-block count";
}

}  // namespace

namespace {

TEST_F(ArrangementSectionTest, AClass7RecordKeepsItsWholeMemberSetThroughTheSection)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    // An easily recognised identifier: if it were put into this record as into others, it would
    // overwrite the first word of the member set.
    arrangement_section_link.port_identifier = [](uint8_t port) { return int32_t(0x5000 + port); };
    TrackRecord* style = arrangement_table.extra_records[0];
    // build_full made this record with another class; it has to be changed before the member set
    // is written.
    style->track_class = kTrackClassStyle;
    uint8_t mask[kMemberSetBytes] = {};
    // Takes the first and the last member and both sides of a 32-bit word border. Member 70, for
    // example, is bit 6 of byte 8.
    for (int track : {0, 3, 31, 32, 70, 127})
        mask[track / 8] = uint8_t(mask[track / 8] | 1 << (track % 8));
    write_member_set(style, mask);
    const std::vector<uint8_t> bytes = write(0);
    ASSERT_EQ(read(bytes, 0), 1);
    // Fetched again, since the read put a new record in place of the one style points to.
    const TrackRecord* back = arrangement_table.extra_records[0];
    ASSERT_NE(back, nullptr);
    uint8_t read_mask[kMemberSetBytes];
    read_member_set(back, read_mask);
    EXPECT_EQ(std::vector<uint8_t>(read_mask, read_mask + kMemberSetBytes), std::vector<uint8_t>(mask, mask + kMemberSetBytes))
        << "word 0 is not the port's identifier of other records";
    for (int track : {0, 3, 31, 32, 70, 127})
        EXPECT_TRUE(member_set_holds(back, int16_t(track))) << track;
    EXPECT_FALSE(member_set_holds(back, 1));
    // One past the last member, 127, is answered with false.
    EXPECT_FALSE(member_set_holds(back, 128));
}

}  // namespace
