/*
 * These tests write or build a file, load it into a slot through import_part_file or
 * load_arrangement_file, and compare the slot with its source or with a snapshot taken before. For
 * part files they cover where parts land (start and track), how the versions differ, and that
 * damaged input changes nothing. For arrangement files they cover the round trip, the order of
 * clock and player calls, and who closes the file. Results are read from the record chain, which
 * runs in order of start, and from the texts in PartFileCalls, which a test clears once its
 * preparation is done.
 */
#include <algorithm>
#include <climits>
#include "part_files_fixture.h"
#include "song/files/song_file.h"

namespace {

// Keeps the order of the chain, so an expected list has to name the tracks by part start.
std::vector<int16_t> track_numbers(const std::vector<TrackRecord*>& parts)
{
    std::vector<int16_t> out;
    for (const TrackRecord* p : parts) out.push_back(p->track_number);
    return out;
}

// Walks from behind the head up to the tail sentinel. The slot must hold an arrangement, because
// the head is used without a test.
void clear_selection(int16_t slot)
{
    for (TrackRecord* r = head_of_arrangement(slot)->next; r->next != nullptr; r = r->next) r->flags &= uint8_t(~kRecordSelected);
}

}  // namespace

TEST_F(PartFileTest, PartsWrittenAndImportedLandAtTheLeftLocatorOnTracksOfTheirOwn)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi, "Keys", 3);
    add_track(0, kTrackClassMidi, "Bass", 4);
    std::vector<TestEvent> many;  // more than one block holds
    // The last note is at 49 * 12 = 588, still inside the part's length of 768.
    for (int i = 0; i < 50; ++i) many.push_back({i * 12, 0x90, uint8_t(40 + i), 90});
    TrackRecord* a = add_part(0, 0, 1536, 768, many);
    TrackRecord* b = add_part(0, 0, 3072, 768, {{10, 0xB0, 7, 90}});
    TrackRecord* c = add_part(0, 1, 2000, 768, {{5, 0x90, 40, 80}});
    a->state = kTrackStateMuted;  // a part's time-locked word: the tracks made from it are not muted
    name("out.prt");
    // 1536 is the origin. Import places a part at left locator + start - origin, so b goes to 7680
    // + 3072 - 1536 = 9216.
    ASSERT_EQ(write_part_file({a, b, c}, 1536), 1);
    const std::vector<uint8_t> bytes = file("out.prt");

    // into an empty slot: the arrangement and its first track are made, and two tracks for the
    // two source tracks; the first track stays without parts
    PartFileCalls::left_locator = 7680;
    PartFileCalls::calls.clear();
    ASSERT_EQ(import(bytes, 2), 1);
    ASSERT_NE(head_of_arrangement(2), nullptr);
    const std::vector<TrackRecord*> parts = chain_parts(2);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->start, 7680);
    EXPECT_EQ(parts[1]->start, 7680 + 2000 - 1536);
    EXPECT_EQ(parts[2]->start, 7680 + 1536);
    // The second source track's part starts at 7680 + 2000 - 1536 = 8144, before b at 9216, so it
    // stands in the middle of the chain.
    EXPECT_EQ(track_numbers(parts), (std::vector<int16_t>{0, 1, 0}));
    EXPECT_EQ(event_texts(parts[0]->data), event_texts(a->data));
    EXPECT_EQ(event_texts(parts[2]->data), event_texts(b->data));
    EXPECT_EQ(event_texts(parts[1]->data), event_texts(c->data));
    for (TrackRecord* p : parts) {
        // Import leaves the new parts selected.
        EXPECT_NE(p->flags & kRecordSelected, 0) << p->name;
        EXPECT_EQ(p->flags & kRecordTrackMuted, 0) << p->name;
    }
    // the free tracks took the settings of their first parts
    EXPECT_STREQ(get_track(0, 2)->name, "Keys");
    EXPECT_EQ(get_track(1, 2)->channel, 4);
    // count_tracks answers one less than the number of tracks, hence the + 1 wherever it is
    // compared.
    EXPECT_EQ(count_tracks(2) + 1, 2);  // the first track and the one made for the second source
    EXPECT_EQ(PartFileCalls::calls, (std::vector<std::string>{"redraw 2", "recording -1", "players"}));

    // a second import selects only the new parts and puts them on tracks of their own
    ASSERT_EQ(import(bytes, 2), 1);
    int selected = 0;
    for (TrackRecord* p : chain_parts(2)) {
        if ((p->flags & kRecordSelected) == 0) continue;
        ++selected;
        // The first import has filled tracks 0 and 1, so the new parts may only stand on 2 or
        // higher.
        EXPECT_GE(p->track_number, 2);
    }
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(count_tracks(2) + 1, 4);
}

// Without the marker 200 is cut to 200 & 0x7F = 72, so the parts of tracks 200 and 72 count as one
// source. With the marker they stay apart.
TEST_F(PartFileTest, TrackNumbersKeepSevenBitsWithoutTheMarkerAndAllBitsWithIt)
{
    struct Case {
        const char* what;
        int16_t version;
        bool marker;
        size_t tracks;  // tracks the two parts land on
    };
    const Case cases[] = {
        {"200 and 72 without the marker are one source", kPartFileVersion, false, 1},
        {"200 and 72 with the marker are two sources", kPartFileVersion, true, 2},
        {"old 70-byte records without the marker", kPartFileOldVersion, false, 1},
        {"version 4712 with the marker", kPartFileMiddleVersion, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(create_arrangement(1), 1);
        // The first source takes this empty track, so the expected track total equals the number
        // of sources.
        add_track(1, kTrackClassMidi);
        ASSERT_EQ(import(part_file(c.version, 0, {{200, c.marker}, {72, c.marker, 384}}), 1), 1);
        const std::vector<TrackRecord*> parts = chain_parts(1);
        ASSERT_EQ(parts.size(), 2u);
        // Compares two truth values: the parts share a track exactly when the case expects one
        // track.
        EXPECT_EQ(parts[0]->track_number == parts[1]->track_number, c.tracks == 1);
        EXPECT_EQ(parts[1]->start, 384);
        EXPECT_EQ(count_tracks(1) + 1, int16_t(c.tracks));
        // The next case needs a slot with a single empty track again.
        delete_arrangement(1);
    }
}

TEST_F(PartFileTest, OldRecordsAreConvertedAndUnknownVersionsImportNothing)
{
    ASSERT_EQ(import(part_file(kPartFileOldVersion, 0, {{0}, {1}}), 3), 1);
    const std::vector<TrackRecord*> old_parts = chain_parts(3);
    ASSERT_EQ(old_parts.size(), 2u);
    for (const TrackRecord* p : old_parts) {
        EXPECT_EQ(p->bank_lsb, -1);  // completed: the 70-byte record has no bank
        EXPECT_EQ(p->bank_msb, -1);
        EXPECT_EQ(p->setting_76, 0x81);
    }
    std::vector<uint8_t> current = part_file(kPartFileVersion, 0, {{0}});
    // Ten header bytes, then offset 92 in the first track record. The value comes back as 3 below,
    // so this byte passes the converter unchanged.
    current[10 + 92] = 3;  // bank bytes of the part
    ASSERT_EQ(import(current, 4), 1);
    ASSERT_EQ(chain_parts(4).size(), 1u);
    EXPECT_EQ(chain_parts(4)[0]->bank_lsb, 3) << "only old records are completed";

    const std::vector<std::string> before = snapshot(3);
    for (int16_t version : {int16_t(4710), int16_t(4714), int16_t(0)}) {
        SCOPED_TRACE(version);
        // The answer is 1 although nothing is imported, so only the snapshot can show that the
        // version was turned down.
        EXPECT_EQ(import(part_file(version, 0, {{0}}), 3), 1);
        EXPECT_EQ(snapshot(3), before);
    }
    EXPECT_EQ(import(part_file(4714, 0, {{0}}), 5), 1);
    EXPECT_EQ(head_of_arrangement(5), nullptr);  // nothing imported, nothing made
}

// Each damaged file must leave the records, their selection and the number of free blocks as they
// were. The import answers 1 even then, so the failure shows only in the message box.
TEST_F(PartFileTest, ADamagedOrCutFileLeavesTheSongAsItWas)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi, "Keys");
    TrackRecord* a = add_part(0, 0, 0, 768);
    // A good import selects only its new parts. With this part selected, the snapshot also shows
    // whether a failed import touched the selection.
    a->flags |= kRecordSelected;
    const std::vector<uint8_t> good = part_file(kPartFileVersion, 0, {{0}, {1}, {2}});
    std::vector<std::vector<uint8_t>> damaged;
    // The cuts fall at nothing at all, inside the header, right behind it, inside the first track
    // record (bytes 10 to 105), right behind that record, further on among the parts, and one byte
    // before the end.
    for (size_t cut : {size_t(0), size_t(4), size_t(10), size_t(60), size_t(106), size_t(300), good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + long(cut));
    std::vector<uint8_t> link_mark = good;
    // Byte 10 + 96 + 18 = 124 is the first byte of the fourth six-byte record in the first block.
    link_mark[10 + 96 + 6 * 3] = kBackLinkMark;  // a record of the first block reads as a link
    damaged.push_back(link_mark);
    std::vector<uint8_t> huge_count = good;
    huge_count[10 + 30] = 0x7F;  // 32,000 blocks the file does not hold
    damaged.push_back(huge_count);
    std::vector<uint8_t> many_parts = good;
    // The first two header bytes hold the part count; with both at 0xFF the count is 65,535 in
    // either byte order.
    many_parts[0] = many_parts[1] = 0xFF;  // 65,535 parts
    damaged.push_back(many_parts);

    import(damaged.back(), 0);  // the record pool grows once and keeps its blocks
    const std::vector<std::string> before = snapshot(0);
    // Counted after that import, so a difference in the loop is a block the failed import did not
    // give back.
    const int32_t blocks = available_blocks();
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        PartFileCalls::calls.clear();
        EXPECT_EQ(import(damaged[i], 0), 1);
        EXPECT_EQ(snapshot(0), before);
        EXPECT_EQ(available_blocks(), blocks);
        // the read failure is told once, when the stream closes
        EXPECT_EQ(std::count(PartFileCalls::calls.begin(), PartFileCalls::calls.end(), "box 15504"), 1);
    }
}

TEST_F(PartFileTest, AMissingFileAnswers0WithTheMessageThatNamesIt)
{
    name("missing.prt");
    EXPECT_EQ(import_part_file(0, 0), 0);
    ASSERT_EQ(PartFileCalls::calls.size(), 1u);
    // rfind with position 0 tests how the text begins; what follows the number is not compared.
    EXPECT_EQ(PartFileCalls::calls[0].rfind("box 36", 0), 0u);
    EXPECT_EQ(head_of_arrangement(0), nullptr);
}

// In groove mode the data comes from a stream the caller has opened and still owns afterwards. The
// origin is taken off, but the left locator is not added and both parts go to track 0 whatever
// their stored number.
TEST_F(PartFileTest, GrooveModeReadsFromTheOpenStreamOntoTrackZeroKeepingTheBank)
{
    std::vector<uint8_t> bytes = part_file(kPartFileVersion, 1000, {{5, true, 1200}, {9, true, 1300}});
    bytes[10 + 92] = 3;  // bank bytes of the first part
    bytes[10 + 93] = 4;
    bytes.push_back(0x5A);  // what follows the groove parts in the settings
    // Far from the expected starts, so a locator that was added would show at once.
    PartFileCalls::left_locator = 99999;
    ASSERT_EQ(open_file_stream_on_bytes(bytes.data(), int32_t(bytes.size())), 1);
    EXPECT_EQ(import_part_file(kGrooveArrangement, kGrooveImportMode), 1);
    uint8_t next = 0;
    // Reading one more byte proves that the import took exactly its parts and left the stream at
    // the next byte.
    EXPECT_EQ(read_file_stream(&next, 1), 1);  // the stream stays open, right after the parts
    EXPECT_EQ(next, 0x5A);
    EXPECT_EQ(close_file_stream(), 1);
    const std::vector<TrackRecord*> parts = chain_parts(kGrooveArrangement);
    ASSERT_EQ(parts.size(), 2u);
    // 1200 - 1000 = 200, and 1300 - 1000 = 300 for the second part.
    EXPECT_EQ(parts[0]->start, 200);
    EXPECT_EQ(parts[1]->start, 300);
    EXPECT_EQ(track_numbers(parts), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(parts[0]->bank_lsb, 3);
    EXPECT_EQ(parts[0]->bank_msb, 4);
    EXPECT_TRUE(PartFileCalls::calls.empty());  // no redraw, recording set-up or players
}

TEST_F(PartFileTest, AudioPartsThatCannotBePlacedAreDroppedWithOneWarning)
{
    // Static, because the hook below captures nothing. It is set to 0 separately since the
    // initializer runs only once in a process.
    static int registered = 0;
    registered = 0;
    part_file_link.assign_audio_channel = [](TrackRecord*) { return int16_t(5); };
    // Only the first audio part is accepted. The other two are refused, which leaves that one and
    // the MIDI part.
    part_file_link.register_audio_part = [](TrackRecord*, int16_t, TrackRecord*) { return ++registered == 1; };
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi);
    const std::vector<uint8_t> bytes =
        part_file(kPartFileVersion, 0, {{0, true, 0, kTrackClassAudio, 60, true}, {1, true, 0, kTrackClassAudio},
                                        {2, true, 0, kTrackClassAudio}, {3, true, 0, kTrackClassMidi}});
    ASSERT_EQ(import(bytes, 0), 1);
    EXPECT_EQ(registered, 3);
    // Two parts are refused but the warning is queued once for the whole import.
    EXPECT_EQ(PartFileCalls::queued, (std::vector<std::string>{kTextAudioPartsNotImported}));
    const std::vector<TrackRecord*> parts = chain_parts(0);
    ASSERT_EQ(parts.size(), 2u);
    // Both remaining parts start at 0, so the audio part is found by its class and not by its
    // place in the chain.
    const auto audio = std::find_if(parts.begin(), parts.end(), [](TrackRecord* p) { return is_audio_record(p); });
    ASSERT_NE(audio, parts.end());
    EXPECT_EQ((*audio)->channel, 5);
    EXPECT_NE((*audio)->flags75 & kRecordStereo, 0);  // its track became a stereo track for it
    EXPECT_EQ(get_track((*audio)->track_number, 0)->track_class, kTrackClassAudio);
    EXPECT_NE(parts[0]->track_number, parts[1]->track_number);
    // with a failed audio part the tracks made for the import stay, parts or not
    EXPECT_EQ(count_tracks(0) + 1, 4);
}

TEST_F(PartFileTest, TrackNumbersBeyondTheMapAndFarStartsStayInRange)
{
    // whole 16-bit track numbers beyond the map share one track; starts that would wrap are
    // kept between the sentinels
    PartFileCalls::left_locator = INT32_MAX - 10;
    // In whole numbers the first start would be 2147483637 + 2147483643 = 4294967280, more than 32
    // bits hold.
    ASSERT_EQ(import(part_file(kPartFileVersion, INT32_MIN + 5, {{1000}, {-3, true, 100}, {32000, true, 200}, {7}}), 4), 1);
    const std::vector<TrackRecord*> parts = chain_parts(4);
    ASSERT_EQ(parts.size(), 4u);
    for (TrackRecord* p : parts) {
        EXPECT_GT(p->start, kHeadSentinelStart);
        EXPECT_LT(p->start, kTailSentinelStart);
    }
    std::vector<int16_t> numbers = track_numbers(parts);
    std::sort(numbers.begin(), numbers.end());
    // unique drops only neighbours that are equal, so the numbers are sorted first; what remains
    // is one entry for each track in use.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(numbers.size(), 2u);  // one for 1000, -3 and 32000, one for 7
}

TEST_F(PartFileTest, ArrangementFilesRoundTripIntoAnotherSlot)
{
    // Static for the hook without captures, and cleared because it keeps its content when the test
    // is repeated.
    static std::vector<int16_t> finished;
    finished.clear();
    song_file_link.finish_arrangement = [](int16_t s) { finished.push_back(s); };
    ASSERT_EQ(create_arrangement(2), 1);
    add_track(2, kTrackClassMidi, "Keys");
    add_track(2, kTrackClassMidi, "Bass");
    add_part(2, 1, 768, 1536, {{0, 0x90, 50, 70}});
    clear_selection(2);  // the reader clears it
    name("song.arr");
    ASSERT_EQ(write_arrangement_file(2), 1);
    PartFileCalls::calls.clear();
    ASSERT_EQ(load_arrangement_file(3), 1);
    EXPECT_EQ(snapshot(3), snapshot(2));
    EXPECT_EQ(event_texts(chain_parts(3)[0]->data), event_texts(chain_parts(2)[0]->data));
    EXPECT_EQ(finished, std::vector<int16_t>{3});
    // a slot that is not the current one: its players only, the clock untouched
    EXPECT_EQ(PartFileCalls::calls, std::vector<std::string>{"players 3"});
    // TearDown of PartFileTest does not reset this link, so the hook is taken out here, before the
    // next test.
    song_file_link.finish_arrangement = nullptr;
}

TEST_F(PartFileTest, AProgramChangeInsideAPartOutlivesEverySaveAndLoad)
{
    ASSERT_EQ(create_arrangement(2), 1);
    add_track(2, kTrackClassMidi, "Bass");
    TrackRecord* a = add_part(2, 0, 0, 768);
    TrackRecord* b = add_part(2, 0, 768, 768, {{0, 0x90, 40, 70}, {96, 0xC0, 7, 0}});
    TrackRecord* c = add_part(2, 0, 1536, 768);
    a->program = a->end_program = 5;
    b->program = 5;
    // The second part starts with program 5 and its change at 96 leaves 7 in effect at its end.
    b->end_program = 7;
    c->program = c->end_program = 5;
    clear_selection(2);
    // every load drops the repeated program changes again: 2 -> 3 -> 4
    for (int16_t from = 2; from < 4; ++from) {
        SCOPED_TRACE(from);
        name("song.arr");
        ASSERT_EQ(write_arrangement_file(from), 1);
        ASSERT_EQ(load_arrangement_file(int16_t(from + 1)), 1);
        const std::vector<TrackRecord*> parts = chain_parts(int16_t(from + 1));
        ASSERT_EQ(parts.size(), 3u);
        // The part before ends with program 5, so this part's own 5 repeats it and is dropped. The
        // 7 at its end has to survive, or the third part's 5 would look repeated too.
        EXPECT_EQ(parts[1]->program, -1);
        EXPECT_EQ(parts[1]->end_program, 7);
        EXPECT_EQ(parts[2]->program, 5) << "program 7 is in effect when the third part starts";
    }
}

TEST_F(PartFileTest, LoadingTheCurrentSlotWhilePlayingContinuesPlayback)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi, "Keys");
    add_part(0, 0, 0, 1536);
    name("song.arr");
    ASSERT_EQ(write_arrangement_file(0), 1);
    // Loading into the current slot brings in the clock, tempo and locator calls; another slot
    // gets only its players.
    current_arrangement = 0;
    LinkRecorder::running = true;
    PartFileCalls::cycle = true;
    PartFileCalls::calls.clear();
    ASSERT_EQ(load_arrangement_file(0), 1);
    // The clock stops before the slot is replaced and continues last, once players, tempo and
    // position are set.
    EXPECT_EQ(PartFileCalls::calls,
              (std::vector<std::string>{"stop", "players 0", "tempo map 0", "locate 0", "locators", "continue"}));

    // a damaged file: the slot stays, and so does the playback
    const std::vector<std::string> before = snapshot(0);
    std::vector<uint8_t> cut = file("song.arr");
    cut.resize(cut.size() / 2);
    put_file("song.arr", cut);
    PartFileCalls::calls.clear();
    EXPECT_EQ(load_arrangement_file(0), 0);
    EXPECT_EQ(snapshot(0), before);
    // Only the first and the last call are fixed here: after a failed load, too, the stopped clock
    // must run on.
    EXPECT_EQ(PartFileCalls::calls.front(), "stop");
    EXPECT_EQ(PartFileCalls::calls.back(), "continue");
}

TEST_F(PartFileTest, TheCallersFileGoesIntoTheCurrentSlotAndIsClosedWhenThereIsNone)
{
    ASSERT_EQ(create_arrangement(6), 1);
    add_track(6, kTrackClassMidi, "Keys");
    clear_selection(6);
    name("song.arr");
    ASSERT_EQ(write_arrangement_file(6), 1);
    // For slot -1 the loader reads from the file that is already open, so the test opens it
    // itself.
    ASSERT_GT(open_song_file_handle(song_file_path, false), 0);
    current_arrangement = -1;
    // Without a current slot nothing can be loaded, yet the loader still has to close the file
    // handed to it.
    EXPECT_EQ(load_arrangement_file(-1), 0);
    EXPECT_EQ(song_file_handle, 0);
    ASSERT_GT(open_song_file_handle(song_file_path, false), 0);
    current_arrangement = 1;
    // The same file now goes into slot 1, the current one, and the handle is closed after success
    // as well.
    EXPECT_EQ(load_arrangement_file(-1), 1);
    EXPECT_EQ(song_file_handle, 0);
    EXPECT_EQ(snapshot(1), snapshot(6));
}
