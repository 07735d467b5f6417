/*
 * Checks the conversion of song file records between their stored big-endian bytes and machine
 * order, along with the track image helpers and the program name table. The central test takes
 * each table row's random image, shapes it, encodes it into a second buffer and converts that back
 * in place. The other converter tests start from hand-written or random stored bytes and check
 * single fields. The name tests work on one global table and the global song link, so their
 * fixture creates and frees the table and resets the link around every test.
 */
#include "song/files/record_converters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "song/model/sequencer_link.h"

namespace {

// The standard fixes the output of mt19937 for a given seed, so a failing case fails again with
// the same bytes. The count must not be negative, because the cast to size_t would turn it into a
// huge length.
std::vector<uint8_t> random_bytes(int32_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// One row of the round-trip table: a record type, its length in bytes, and a function that adjusts
// the random image before it is encoded.
struct RoundTrip {
    StoredRecord type;
    int32_t count;
    // Makes the machine-order image one that reading gives back unchanged.
    void (*shape)(std::vector<uint8_t>&);
};

void no_shape(std::vector<uint8_t>&) {}
// Reading a track record clears its chain link in bytes 0 to 3, so an image with anything else
// there could not come back equal.
void first_word_zero(std::vector<uint8_t>& v) { std::memset(v.data(), 0, 4); }
// The word at byte 8 is 1 in machine order, low byte first, which marks the record as an
// extension. Byte 45 stays random here.
void extension_kind(std::vector<uint8_t>& v) { v[8] = 1, v[9] = 0; }
// Byte 45 is pinned to a positive value, so the layout chosen by its sign does not hang on the
// random draw. The negative side is covered by the test that sets it to 0x80.
void extension_high_words(std::vector<uint8_t>& v) { v[8] = 1, v[9] = 0, v[45] = 5; }
// With a word other than 1 at byte 8 the bytes are converted as a track record, but the chain link
// is not cleared, so the first four bytes may stay random.
void not_extension(std::vector<uint8_t>& v) { v[8] = 2, v[9] = 0; }
void byte0_zero(std::vector<uint8_t>& v) { v[0] = 0; }
// The image must have at least 142 bytes; the row that uses this has 150.
void byte141_zero(std::vector<uint8_t>& v) { v[141] = 0; }
void two_chained(std::vector<uint8_t>& v)
{
    // Record 1: 12-byte header with length 8, then 8 data bytes; record 2 ends the chain.
    v[8] = 8, v[9] = v[10] = v[11] = 0;
    // The second header starts at 12 + 8 = 20, so its length lies in bytes 28 to 31. Zero there
    // stops the walk.
    v[28] = v[29] = v[30] = v[31] = 0;
}

TEST(RecordConverters, EveryTypeRoundTripsItsImageByteForByte)
{
    // Some types appear more than once because one length or image cannot reach every branch:
    // track records at 96 and at the old 70 bytes, extensions once for each way that the word at 8
    // and byte 45 can steer them.
    const RoundTrip cases[] = {
        {StoredRecord::ArrangementHeader, 24, no_shape},
        {StoredRecord::TrackRecord, 96, first_word_zero},
        {StoredRecord::TrackRecord, 70, first_word_zero},
        {StoredRecord::TrackExtension, 96, extension_kind},
        {StoredRecord::TrackExtension, 96, extension_high_words},
        {StoredRecord::TrackExtension, 96, not_extension},
        {StoredRecord::EventBlock, 192, no_shape},
        {StoredRecord::GroupRecord, 16, no_shape},
        {StoredRecord::GroupName, 14, no_shape},
        {StoredRecord::TempoMapBlock, 192, no_shape},
        {StoredRecord::ArrangementCompanion, 192, no_shape},
        {StoredRecord::WindowState, 202, no_shape},
        {StoredRecord::RawBlock, 77, no_shape},
        {StoredRecord::BigEndianLongs, 40, no_shape},
        {StoredRecord::BigEndianShorts, 22, no_shape},
        {StoredRecord::PartFileHeader, 10, no_shape},
        {StoredRecord::SongHeader, 72, no_shape},
        {StoredRecord::ChunkHeader, 10, no_shape},
        {StoredRecord::SyncRecord, 22, no_shape},
        {StoredRecord::SongOptions, 66, no_shape},
        {StoredRecord::ScoreLayout, 72, no_shape},
        {StoredRecord::TransportBlock, 58, no_shape},
        {StoredRecord::ThruBlock, 52, byte0_zero},
        {StoredRecord::PageRecord, 18, no_shape},
        {StoredRecord::ScoreWordGroups, 40, no_shape},
        {StoredRecord::ScoreSettings, 150, byte141_zero},
        {StoredRecord::PoolChunkHeader, 16, no_shape},
        {StoredRecord::PoolRecordA, 124, no_shape},
        {StoredRecord::PoolRecordB, 36, no_shape},
        {StoredRecord::PoolRecordC, 16, no_shape},
        {StoredRecord::PoolRecordD, 48, no_shape},
        {StoredRecord::PoolRecordE, 64, no_shape},
        {StoredRecord::PairTable, 192, no_shape},
        {StoredRecord::ChainedRecords, 32, two_chained},
        {StoredRecord::ShortHeader, 12, no_shape},
        {StoredRecord::StyleEntries, 3072, no_shape},
        {StoredRecord::StyleTail, 28, no_shape},
        {StoredRecord::StyleSectionHead, 10, no_shape},
        {StoredRecord::ScoreHandlerRecord, 56, no_shape},
    };
    // Each row draws from its own seed. A row inserted in the middle shifts the seeds, and so the
    // bytes, of all rows after it.
    uint32_t seed = 1;
    for (const RoundTrip& k : cases) {
        std::vector<uint8_t> image = random_bytes(k.count, seed++);
        k.shape(image);
        std::vector<uint8_t> stored(image.size());
        // Event conversion carries note state from one block to the next, so writing and reading
        // each start from a fresh state of their own.
        PackedEventState write_state, read_state;
        // Encoding goes to a separate buffer, which leaves the image untouched for the comparison
        // below.
        encode_record(k.type, image.data(), stored.data(), k.count, write_state);
        std::vector<uint8_t> back = stored;
        convert_record(k.type, back.data(), k.count, read_state);
        EXPECT_EQ(back, image) << stored_record_name(k.type) << ", " << k.count << " bytes";
        // A pair of converters that both did nothing would pass the round trip. The stored bytes
        // must therefore differ from the image, except for the two types that hold plain bytes.
        const bool changes = k.type != StoredRecord::RawBlock && k.type != StoredRecord::GroupName;
        if (changes) {
            EXPECT_NE(stored, image) << stored_record_name(k.type) << " converts nothing";
        }
    }
}

// Builds a stored record byte by byte, converts it in place, then unpacks it into the struct. The
// order matters: track_from_image expects the machine order that convert_record leaves behind.
TEST(RecordConverters, AStoredTrackRecordReadsIntoItsFields)
{
    uint8_t stored[96] = {};
    const uint8_t link[] = {0xAA, 0xBB, 0xCC, 0xDD};
    std::memcpy(stored + 0, link, 4);                      // chain link: cleared on reading
    const uint8_t start[] = {0x01, 0x02, 0x03, 0x04};      // start, big-endian
    std::memcpy(stored + 20, start, 4);
    // High byte first: 0x0180 is 256 + 128 = 384.
    stored[28] = 0x01, stored[29] = 0x80;                   // lead offset 384
    stored[30] = 0xFF, stored[31] = 0xFF;                   // group -1
    // Already low byte first on disk. Swapping it like its neighbours would give 0x0500, which is
    // 1280 instead of 5.
    stored[38] = 0x05, stored[39] = 0x00;                   // track number, kept little-endian
    stored[40] = 0x00, stored[41] = 0x10;                   // delay 16
    stored[43] = 0xFF;                                      // edit slot: none
    stored[48] = 0x60;                                      // setting 48
    std::memcpy(stored + 54, "Bass\0", 5);
    // A 32-bit value, high byte first, that reads as 0x00004001.
    stored[84] = 0x00, stored[85] = 0x00, stored[86] = 0x40, stored[87] = 0x01; // state
    stored[89] = kTrackClassAudio;
    stored[90] = 0x12, stored[91] = 0x34;                   // time span
    convert_record(StoredRecord::TrackRecord, stored, 96);
    // The OR is zero only when all four link bytes are.
    EXPECT_EQ(stored[0] | stored[1] | stored[2] | stored[3], 0);
    TrackRecord r{};
    track_from_image(stored, 96, r);
    EXPECT_EQ(r.start, 0x01020304);
    EXPECT_EQ(r.lead_offset, 384);
    EXPECT_EQ(r.group, -1);
    EXPECT_EQ(r.track_number, 5);
    EXPECT_EQ(r.delay, 16);
    EXPECT_EQ(r.edit_slot, kNoEditSlot);
    EXPECT_EQ(r.setting_48, 0x60);
    EXPECT_STREQ(r.name, "Bass");
    EXPECT_EQ(r.state, 0x4001);
    EXPECT_EQ(r.track_class, kTrackClassAudio);
    EXPECT_EQ(r.time_span, 0x1234);
}

// The buffer holds 96 bytes but the length passed is 70, so the last 26 bytes show whether the
// converter respects the length.
TEST(RecordConverters, AnOldTrackRecordConvertsOnlyTheFieldsBelowSeventy)
{
    std::vector<uint8_t> stored = random_bytes(96, 7);
    std::vector<uint8_t> converted = stored;
    convert_record(StoredRecord::TrackRecord, converted.data(), 70);
    EXPECT_TRUE(std::equal(stored.begin() + 70, stored.end(), converted.begin() + 70));
    // The start is a 32-bit value in bytes 20 to 23, so its lowest byte moves from 23 to 20. The
    // delay below is 16 bits wide and only trades 40 with 41.
    EXPECT_EQ(converted[20], stored[23]);
    EXPECT_EQ(converted[40], stored[41]);
    EXPECT_EQ(converted[38], stored[38]) << "the track number is kept";
}

// Converts the same random bytes twice, changing only the stored word at 8 from 1 to 2, to show
// that this word alone picks the layout.
TEST(RecordConverters, TheWordAtEightTellsAnExtensionFromATrackRecord)
{
    std::vector<uint8_t> ext = random_bytes(96, 3);
    ext[8] = 0, ext[9] = 1, ext[45] = 0x80; // extension with a negative byte 45: words 18, 22
    std::vector<uint8_t> e = ext;
    convert_record(StoredRecord::TrackExtension, e.data(), 96);
    EXPECT_EQ(e[8], 1);
    EXPECT_EQ(e[18], ext[19]);
    EXPECT_EQ(e[26], ext[26]);
    // Byte 20 lies between the swapped words at 18 and 22. A track conversion would have replaced
    // it with byte 23.
    EXPECT_EQ(e[20], ext[20]) << "not a track record: the start stays";

    std::vector<uint8_t> track = ext;
    track[9] = 2;
    std::vector<uint8_t> t = track;
    convert_record(StoredRecord::TrackExtension, t.data(), 96);
    EXPECT_EQ(t[20], track[23]) << "converted as a track record";
    EXPECT_EQ(t[0], track[0]) << "without the reset of the chain link";
}

// A note-on is followed by a record that continues it, marked by 0x80 in its first byte. Here the
// block boundary falls between the two, so only the shared state can tell the second call what its
// first record is.
TEST(RecordConverters, ANoteSplitOverTwoBlocksConvertsItsContinuation)
{
    uint8_t first[192] = {};
    uint8_t second[192] = {};
    // Last record of the first block: note-on at position 0x010203 (stored high byte first).
    uint8_t* on = first + 31 * 6;
    // A block has 192 / 6 = 32 records, so index 31 is the last. The position takes bytes 1 to 3
    // and the event kind byte 4.
    on[0] = 60, on[1] = 0x01, on[2] = 0x02, on[3] = 0x03, on[4] = 0x90, on[5] = 100;
    // Its note record opens the second block: length 0x0180 stored big-endian.
    second[0] = 0x80, second[1] = 64, second[2] = 0x01, second[3] = 0x80, second[4] = 0xAB, second[5] = 0xCD;
    // A note-off with two continuations, then a third that stays as it is.
    uint8_t* off = second + 6;
    off[0] = 60, off[4] = 0x80;
    const uint8_t c1[] = {0x80, 0, 0x11, 0x22, 0x33, 0x44};
    const uint8_t c2[] = {0x80, 0, 0x55, 0x66, 0x77, 0x88};
    const uint8_t c3[] = {0x80, 0, 0x99, 0xAA, 0xBB, 0xCC};
    std::memcpy(second + 12, c1, 6);
    std::memcpy(second + 18, c2, 6);
    std::memcpy(second + 24, c3, 6);
    // One state serves both calls, and the blocks must be converted in file order. With a fresh
    // state for the second block the link to the note-on would be lost.
    PackedEventState state;
    convert_record(StoredRecord::EventBlock, first, 192, state);
    convert_record(StoredRecord::EventBlock, second, 192, state);
    EXPECT_EQ(on[1] | on[2] << 8 | on[3] << 16, 0x010203);
    EXPECT_EQ(second[2] | second[3] << 8, 0x0180);
    EXPECT_EQ(second[4], 0xAB) << "later bytes of a note record stay";
    // The first continuation swaps only the word at bytes 2 and 3, so 0x11 0x22 becomes 0x22 0x11.
    // The second swaps both of its words, and the third comes through unchanged.
    const uint8_t e1[] = {0x80, 0, 0x22, 0x11, 0x33, 0x44};
    const uint8_t e2[] = {0x80, 0, 0x66, 0x55, 0x88, 0x77};
    EXPECT_EQ(0, std::memcmp(second + 12, e1, 6));
    EXPECT_EQ(0, std::memcmp(second + 18, e2, 6));
    EXPECT_EQ(0, std::memcmp(second + 24, c3, 6));
}

TEST(RecordConverters, ReadingResetsWhatTheFilesMustNotCarry)
{
    std::vector<uint8_t> thru = random_bytes(52, 11);
    convert_record(StoredRecord::ThruBlock, thru.data(), 52);
    EXPECT_EQ(thru[0], 0);
    // 142 bytes is the shortest length that still includes byte 141.
    std::vector<uint8_t> score = random_bytes(142, 12);
    convert_record(StoredRecord::ScoreSettings, score.data(), 142);
    EXPECT_EQ(score[141], 0);
    std::vector<uint8_t> header = random_bytes(20, 13);
    const std::vector<uint8_t> original = header;
    convert_record(StoredRecord::ShortHeader, header.data(), 20);
    EXPECT_EQ(header[0], original[1]);
    EXPECT_EQ(header[11], original[10]);
    // A short header has 12 bytes of content. When more are read, the rest is zeroed rather than
    // kept.
    for (int i = 12; i < 20; ++i) EXPECT_EQ(header[i], 0);
}

TEST(RecordConverters, AChainEndsAtAZeroLengthOrTheEndOfTheBytes)
{
    // Two records, the second with a length running past the bytes read.
    uint8_t stored[40] = {};
    // The length is big-endian in bytes 8 to 11 and counts only the data after the 12-byte header,
    // so the next record starts at 12 + 4 = 16.
    stored[11] = 4;               // first record: length 4 -> next at 16
    // A length of 127 would put the next header at 16 + 12 + 127 = 155, far beyond the 40 bytes
    // given.
    stored[16 + 11] = 0x7F;       // second: length far too long
    stored[16 + 3] = 0x01;        // its first word
    stored[32 + 3] = 0x09;        // would be a third record
    convert_record(StoredRecord::ChainedRecords, stored, 40);
    EXPECT_EQ(stored[8], 4);
    // The header of the overlong record is still converted: its first long moves the 1 from byte
    // 19 to byte 16.
    EXPECT_EQ(stored[16], 0x01);
    EXPECT_EQ(stored[32 + 3], 0x09) << "the chain ended before it";
}

TEST(RecordConverters, HelpersSwapInPlace)
{
    uint8_t words[] = {1, 2, 3, 4};
    // The count is in 16-bit words, not bytes: 2 covers all four bytes and gives 2, 1, 4, 3.
    swap_shorts(words, 2);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[3], 3);
    uint8_t value[] = {1, 2, 3, 4};
    swap_long(value);
    EXPECT_EQ(value[0], 4);
    EXPECT_EQ(value[1], 3);
}

TEST(TrackImages, ARecordRoundTripsThroughItsImage)
{
    std::vector<uint8_t> image = random_bytes(96, 21);
    // A pointer's image only records whether it is set, so random values in these seven places
    // could not be reproduced. They are zeroed before unpacking.
    for (int offset : {track_image::next, track_image::prev, track_image::part_back, track_image::part_next,
                       track_image::data, track_image::last_block, track_image::extensions})
        std::memset(image.data() + offset, 0, 4);
    TrackRecord r{};
    track_from_image(image.data(), 96, r);
    uint8_t back[96];
    track_to_image(r, back);
    EXPECT_EQ(0, std::memcmp(back, image.data(), 96));

    // Set pointers are stored as 1: the loaders only ask whether they are set.
    TrackExtension ext{};
    // The targets are never followed here; any address that is not null will do, even the record's
    // own.
    r.extensions = &ext;
    r.part_next = &r;
    track_to_image(r, back);
    EXPECT_EQ(back[track_image::extensions], 1);
    EXPECT_EQ(back[track_image::part_next], 1);
    EXPECT_EQ(back[track_image::next], 0);
}

class ProgramNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the link first, so that no callback set by an earlier test is still in place.
        reset_song_link();
        ASSERT_EQ(init_program_names(), 1);
    }
    void TearDown() override
    {
        free_program_names();
        reset_song_link();
    }
};

TEST_F(ProgramNames, SetGetAndDelete)
{
    // Eight characters and a terminator, the most a name needs.
    char name[9];
    EXPECT_EQ(get_program_name(1, 2, name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(set_program_name(1, 2, "Grand Piano"), 1);
    EXPECT_EQ(get_program_name(1, 2, name), 1);
    EXPECT_STREQ(name, "Grand Pi");
    // Renaming replaces the whole name. If only the new letters were written, the tail of the
    // longer one would show as "Organ Pi".
    EXPECT_EQ(set_program_name(1, 2, "Organ"), 1);
    EXPECT_EQ(get_program_name(1, 2, name), 1);
    EXPECT_STREQ(name, "Organ");
    delete_program_name(1, 2);
    EXPECT_EQ(get_program_name(1, 2, name), 0);
    EXPECT_EQ(get_program_name(kFreeProgramKey, kFreeProgramKey, name), 0) << "free entries never match";
}

TEST_F(ProgramNames, UsedEntriesSortBetweenFreeOnes)
{
    // Entries are written directly because the test needs chosen indexes with a gap at 1, which
    // set_program_name does not let it pick.
    ProgramNameEntry* e = program_names->entries;
    auto put = [&](int index, uint8_t key, const char* name) {
        e[index].key1 = key;
        e[index].key2 = 0;
        std::memset(e[index].name, 0, kProgramNameChars);
        std::memcpy(e[index].name, name, std::strlen(name));
    };
    put(0, 1, "Kilo");
    put(2, 2, "Echo");
    put(3, 3, "Alpha");
    // Index 0 is a run of its own and stays. Indexes 2 and 3 form another run, where Alpha with
    // key 3 moves ahead of Echo with key 2.
    sort_program_names();
    EXPECT_EQ(e[0].key1, 1) << "a free entry is a wall";
    EXPECT_EQ(e[1].key1, kFreeProgramKey);
    EXPECT_EQ(e[2].key1, 3);
    EXPECT_EQ(e[3].key1, 2);
    // Filling the free entry joins the runs, and the whole run sorts.
    set_program_name(4, 0, "Bravo");
    // No sort call is needed here: setting the new name has left indexes 0 to 3 in order.
    char name[9];
    const char* expected[] = {"Alpha", "Bravo", "Echo", "Kilo"};
    for (int i = 0; i < 4; ++i) {
        get_program_name(e[i].key1, e[i].key2, name);
        EXPECT_STREQ(name, expected[i]);
    }
    // equal names keep their order
    put(10, 9, "Same");
    put(11, 8, "Same");
    put(12, 7, "Delta");
    sort_program_names();
    // Delta comes first, then the two equal names with key 9 still ahead of key 8. Had the sort
    // broken ties by key, they would have changed places.
    EXPECT_EQ(e[10].key1, 7);
    EXPECT_EQ(e[11].key1, 9);
    EXPECT_EQ(e[12].key1, 8);
}

TEST_F(ProgramNames, AFullTableRefusesANewPair)
{
    // Quotient and remainder by 100 give every entry its own pair; 105, for example, becomes (1,
    // 5).
    for (int i = 0; i < kProgramNames; ++i)
        ASSERT_EQ(set_program_name(static_cast<uint8_t>(i / 100), static_cast<uint8_t>(i % 100), "x"), 1);
    EXPECT_EQ(set_program_name(99, 99, "y"), 0);
    // The pair (0, 5) was stored at i = 5, so it needs no free entry.
    EXPECT_EQ(set_program_name(0, 5, "z"), 1) << "a present pair is renamed";
}

TEST_F(ProgramNames, ChooseShowsTheUsedNamesAndAnswersTheTableIndex)
{
    EXPECT_EQ(choose_program_name(10, 10, 1, 1), -1) << "empty table";
    // Added in reverse alphabetical order: Alto ends up at index 0 and Bass at 1, which is why the
    // pair (1, 1) is preselected at 1.
    set_program_name(1, 1, "Bass");
    set_program_name(2, 2, "Alto");
    // Static, so that the callback below can reach them without a capture.
    static std::vector<std::string> shown;
    static int16_t preselected = -1;
    song_link.popup_menu = [](int16_t, int16_t, const std::vector<std::string>& items, int16_t pre) -> int16_t {
        shown = items;
        preselected = pre;
        // Picks the second item. No free entry lies before it, so its place in the menu and its
        // table index are the same.
        return 1;
    };
    EXPECT_EQ(choose_program_name(10, 10, 1, 1), 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Alto", "Bass"}));
    EXPECT_EQ(preselected, 1);
}

TEST(RecordConverters, AnOldTrackRecordIsCompletedByItsClassBits)
{
    // The rows follow the choice of class: the group flag gives a group, the top bit of flags69 a
    // device mixer, and otherwise a negative pan gives MIDI and a positive one a drum track. The
    // mixer row also loses that top bit, 0x81 becoming 0x01, and its pan.
    struct Case {
        uint8_t flags, flags69;
        int8_t pan;
        uint8_t want_class, want_flags69;
        int8_t want_pan;
    } cases[] = {
        {kRecordGroupPart, 0x80, 5, kTrackClassGroup, 0x80, 5},
        {0, 0x81, 5, kTrackClassDeviceMixer, 0x01, 0},
        {0, 0x01, int8_t(0x85), kTrackClassMidi, 0x01, int8_t(0x85)},
        {0, 0x01, 5, kTrackClassDrum, 0x01, 5},
    };
    for (const Case& c : cases) {
        TrackRecord r{};
        r.flags = c.flags;
        r.flags69 = c.flags69;
        r.pan = c.pan;
        // Set to something other than zero, like flags94 below, so that the reset is visible.
        r.lead_offset = 77;
        r.flags94 = 0x13;
        upgrade_old_track_record(&r);
        EXPECT_EQ(r.track_class, c.want_class);
        EXPECT_EQ(r.flags69, c.want_flags69);
        EXPECT_EQ(r.pan, c.want_pan);
        EXPECT_EQ(r.lead_offset, 0);
        EXPECT_EQ(r.flags94, 0);
        EXPECT_EQ(r.bank_lsb, -1);
        EXPECT_EQ(r.bank_msb, -1);
        EXPECT_EQ(r.setting_76, 0x81);
    }
}

} // namespace
