/*
 * Drives the song file reader and writer end to end: a song is built in memory, saved to a real
 * file, the bytes are patched, cut or extended, and the result is loaded and compared. The fixture
 * replaces the message, tempo, groove and shell hooks with small recorders that write into one
 * shared record, emptied before each test. Saving and loading take their file from a shared path
 * buffer, so the path has to be set before either call. Since the tests touch process-wide tables
 * and settings, setup saves or resets these and teardown puts them back.
 */
#include <algorithm>
#include <cstring>
#include "arrangement_section_fixture.h"
#include "song/files/byte_order.h"
#include "song/model/part_packing.h"
#include "song/files/record_converters.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"
#include "song/time/tempo_map.h"

namespace {

// Offsets in a file of our writer with no program names and an empty chunk section.
constexpr size_t kSongSettingsAt = 8 + kSongHeaderBytes;
// The settings begin with the click, sync and reserved blocks, and the option bytes follow them.
// Tests patch options at this offset plus a song_options offset.
constexpr size_t kSongOptionsAt = kSongSettingsAt + kClickSettingsBytes + kSyncRecordBytes + kReservedOptionBytes;

// Reads a big-endian word. The high bytes are widened to uint32_t before the shift, so a top byte
// of 0x80 or more doesn't reach the sign bit of an int. Nothing checks the range: at + 3 must lie
// inside b.
uint32_t song_be32_at(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void put_song_be32_at(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // The shift falls 24, 16, 8, 0, so the high byte goes first: 98765 is 0x000181CD and is stored
    // as 00 01 81 CD.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// What the hooks saw during a test. It lives outside the fixture so that plain functions and
// lambdas without captures can write to it.
struct SongFileCalls {
    std::vector<int32_t> messages;
    std::vector<bool> song_in_place;   // per message: arrangement 5 was in memory as it came
    std::vector<int32_t> tempos;
    std::vector<std::string> chunk_records;
    int grooves_made = 0;
    std::vector<uint8_t> style;
    int16_t drum_function_slot = -1;
};
SongFileCalls song_file_calls;
// Both vectors grow together, one entry per message, so a test can compare song_in_place with
// messages.size() copies of true. Slot 5 is the one the damage test fills with its song to be
// kept.
void note_message(int32_t n)
{
    song_file_calls.messages.push_back(n);
    song_file_calls.song_in_place.push_back(arrangement_table.heads[5] != nullptr);
}

// A registered chunk kind "QZ01": one record of text.
std::string song_qz_record;
// An empty song_qz_record reports no records at all, so tests that leave it empty add nothing to
// the chunk section even if the handler is registered.
int song_qz_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = song_qz_record.empty() ? 0 : 1;
    *size = int32_t(song_qz_record.size());
    return 0;
}
// Copies size bytes without a terminator, so size may not exceed the length that song_qz_size
// reported.
int song_qz_write(int16_t, uint8_t* buffer, int32_t size)
{
    std::memcpy(buffer, song_qz_record.data(), size_t(size));
    return 1;
}
// The length is given explicitly because the stored text has no terminator. Records are appended
// as they arrive, which lets a test check the order in which sections were read.
int song_qz_read(int16_t, int16_t, uint8_t* buffer, int32_t size)
{
    song_file_calls.chunk_records.emplace_back(reinterpret_cast<char*>(buffer), size_t(size));
    return 1;
}
ChunkHandler song_qz_handler{chunk_tag("QZ01"), 1, song_qz_size, song_qz_write, song_qz_read};

// Joins the arrangement fixture with the song file's global state. The helpers form one path:
// name() sets the file, save() writes and returns its bytes, load() stores given bytes and reads
// them as a song.
class SongFileTest : public ArrangementSectionTest {
protected:
    void SetUp() override
    {
        ArrangementSectionTest::SetUp();
        master_track_switch = 1;
        song_file_calls = SongFileCalls{};
        song_qz_record.clear();
        // The handler table must be copied before the next line clears it, as TearDown restores it
        // from this copy.
        std::copy(std::begin(chunk_handler_table), std::end(chunk_handler_table), handlers_);
        std::fill(std::begin(chunk_handler_table), std::end(chunk_handler_table), nullptr);
        reset_song_chunk_owners();
        reset_song_settings();
        reset_song_file_link();
        // The recorders are installed after the link is reset, so the reset can't drop them. The
        // shell set next turns a message number into decimal text and its message callback parses
        // it back, so 12 becomes "12" and then 12 again, and both routes end in note_message.
        song_file_link.message = note_message;
        // the stream's own messages (a read failure when it closes) come through the shell
        set_song_file_shell({[](int) { return std::string("text"); }, [](int n) { return std::to_string(n); },
                             [](const char* text) { note_message(std::atoi(text)); },
                             [](const char*, const char*, const char*) { return 1; },
                             [](const char*) { return int32_t(0x7FFFFFFF); }});
        song_file_link.set_tempo = [](int32_t t) { song_file_calls.tempos.push_back(t); };
        song_file_link.make_groove_parts = [](const uint8_t*) { ++song_file_calls.grooves_made; };
        arrangement_section_link.message = note_message;
        last_song_message = 0;
    }
    void TearDown() override
    {
        std::copy(std::begin(handlers_), std::end(handlers_), chunk_handler_table);
        // A test may have pointed an owner at an array on its own stack, so the owners are dropped
        // before another test can use them.
        reset_song_chunk_owners();
        reset_song_file_link();
        reset_song_settings();
        free_program_names();
        master_track_switch = 1;
        ArrangementSectionTest::TearDown();
    }
    // Reads through the host spelling of the directory, while name() gives the song code the
    // Windows spelling. A file that doesn't exist comes back as an empty vector.
    std::vector<uint8_t> file(const std::string& name) const
    {
        std::ifstream in(host_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void put_file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(host_ + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Changes the shared path that later saves and loads use, so a test switching between files
    // has to call it again before each operation.
    void name(const std::string& file_name) { std::strcpy(song_file_path, (windows_ + "\\" + file_name).c_str()); }
    // A failed save is reported but doesn't stop the test. The bytes returned are then whatever
    // the file of that name holds.
    std::vector<uint8_t> save(const std::string& file_name = "song.all")
    {
        name(file_name);
        EXPECT_EQ(save_song(), 1);
        return file(file_name);
    }
    // Returns the loader's result unchecked because some tests expect 0. The default input name
    // differs from the one save() uses, so loading doesn't overwrite a saved song.
    int16_t load(const std::vector<uint8_t>& bytes, const std::string& file_name = "in.all")
    {
        put_file(file_name, bytes);
        name(file_name);
        return load_song(true);
    }
    // A song of two arrangements and settings in every item.
    void build_song()
    {
        ASSERT_NO_FATAL_FAILURE(build_full(0));
        ASSERT_EQ(new_arrangement(3), 1);
        add_record(3, false, 0, 0, "Keys");
        give_data(add_record(3, true, 0, 768, "Chords"), 100);
        link_parts_to_tracks(3, kSectionFormat);
        // Marks the hand-made records as belonging to slot 3, the arrangement they were added to.
        for (TrackRecord* r : records(3)) r->arrangement = 3;
        SongSettings& s = song_settings;
        // Neighbouring bytes get different values here and in the blocks below, so a block stored
        // or read one byte off shows up in the comparison.
        for (int i = 0; i < kClickSettingsBytes; ++i) s.click[i] = uint8_t(i + 1);
        for (int i = 0; i < kSyncRecordBytes; ++i) s.sync[i] = uint8_t(3 * i);
        uint8_t* m = s.options;
        m[song_options::master_track] = 1;
        // Options are kept little-endian in memory but stored big-endian in the file. That is why
        // tests use put32 and le32 here and put_song_be32_at on file bytes.
        put32(m + song_options::tempo, 98765);
        for (int i = 0; i < 9; ++i) m[song_options::arrangement_settings + i] = uint8_t(10 + i);
        // Mode 4 is stored as 3 and becomes 4 again on loading, so the round trip covers that
        // conversion too.
        m[song_options::song_mode] = 4;
        m[song_options::edit_mark] = 'U';
        put16(m + song_options::time_setting, 5);
        put16(m + song_options::second_time_setting, 7);
        put32(s.transport + transport_block::left_locator, 1536);
        put32(s.transport + transport_block::right_locator, 6144);
        put16(s.transport + transport_block::flags, transport_block::kCycleOn);
        s.transport_modes[2] = 0x01020304;
        for (int i = 0; i < kThruMapBytes; ++i) s.thru_map[i] = uint8_t(127 - i);
        for (int i = 0; i < kGrooveDefinitionBytes; ++i) s.grooves[i] = uint8_t(i);
        // the score editor's window record travels at the settings' end
        score_record.assign(kScoreSettingsBytes, 0);
        score_record[1] = 0x89, score_record[2] = 0x09, score_record[3] = 0x18;
        score_record[30] = 0x55;
        // Copies as many bytes as score_record holds, so it must have its full kScoreSettingsBytes
        // before a save. A test that clears it has to load a song with a record first.
        song_file_link.write_score_record = [](uint8_t* stored) {
            std::copy(score_record.begin(), score_record.end(), stored);
            return true;
        };
        song_file_link.read_score_record = [](const uint8_t* stored) {
            score_record.assign(stored, stored + kScoreSettingsBytes);
        };
        ASSERT_EQ(init_program_names(), 1);
        ASSERT_EQ(set_program_name(1, 2, "Piano"), 1);
    }
    // The song in memory as our writer gives it.
    std::vector<uint8_t> current() { return save("current.all"); }

    ChunkHandler* handlers_[kChunkHandlerSlots] = {};
    // Static so that the score hooks, which capture nothing, can reach it. It outlives a single
    // test, and build_song fills it afresh.
    static inline std::vector<uint8_t> score_record;
};

TEST_F(SongFileTest, ASongSavedLoadedAndSavedAgainGivesTheSameBytes)
{
    ASSERT_NO_FATAL_FAILURE(build_song());
    register_chunk_handler(&song_qz_handler);
    song_qz_record = "settings";
    const std::vector<uint8_t> first = save();
    EXPECT_EQ(song_be32_at(first, 0), uint32_t(kSongHeaderBytes));
    EXPECT_EQ(song_be32_at(first, 4), uint32_t(kSongFileVersion));
    EXPECT_FALSE(std::filesystem::exists(host_ + "/song.all" + kSongTemporarySuffix));

    // Settings, arrangements, program names and score record are wiped before loading, so what the
    // checks below find has to come from the file.
    reset_song_settings();
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    clear_program_names();
    score_record.clear();
    ASSERT_EQ(load(first), 1);
    EXPECT_TRUE(song_file_calls.messages.empty());
    EXPECT_EQ(song_file_calls.chunk_records, std::vector<std::string>{"settings"});
    EXPECT_EQ(records(0).size(), 6u);
    ASSERT_NE(arrangement_table.heads[3], nullptr);
    EXPECT_STREQ(records(3)[1]->name, "Chords");
    // A slot that was empty when saved must stay empty, not just the used ones be filled.
    EXPECT_EQ(arrangement_table.heads[1], nullptr);
    EXPECT_EQ(le32(song_settings.options + song_options::tempo), 98765u);
    EXPECT_EQ(song_settings.thru_map[0], 127);
    EXPECT_EQ(song_settings.transport_modes[2], 0x01020304);
    ASSERT_EQ(score_record.size(), size_t(kScoreSettingsBytes));
    EXPECT_EQ(score_record[30], 0x55);
    char program[9];
    ASSERT_EQ(get_program_name(1, 2, program), 1);
    EXPECT_STREQ(program, "Piano");
    EXPECT_TRUE(song_file_calls.tempos.empty());  // the master track is on
    const std::vector<uint8_t> again = save("again.all");
    EXPECT_EQ(again.size(), first.size());
    // Stops at the first differing byte or at the end of the shorter file, so the failure text
    // gives an offset that can be looked up in the layout.
    const auto differ = std::mismatch(again.begin(), again.end(), first.begin(), first.end());
    EXPECT_EQ(differ.first, again.end()) << "first difference at " << (differ.first - again.begin());
}

TEST_F(SongFileTest, WithoutAScoreRecordTheSettingsTakeNoneOfTheBytesAfterThem)
{
    ASSERT_NO_FATAL_FAILURE(build_song());
    song_file_link.write_score_record = nullptr;  // no score editor: no record
    const std::vector<uint8_t> first = save();
    reset_song_settings();
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    clear_program_names();
    // A one-byte marker. The read hook is still installed and would replace it with
    // kScoreSettingsBytes bytes, so an unchanged marker proves the hook wasn't given a record.
    score_record.assign(1, 0xEE);
    ASSERT_EQ(load(first), 1);
    EXPECT_EQ(score_record, std::vector<uint8_t>(1, 0xEE)) << "nothing was given to the score editor";
    ASSERT_NE(arrangement_table.heads[3], nullptr);
    // The arrangements follow the settings in the file, so finding their names and counts intact
    // shows that the reader didn't take a missing score record out of the sections.
    EXPECT_STREQ(records(3)[1]->name, "Chords");
    EXPECT_EQ(records(0).size(), 6u);
}

TEST_F(SongFileTest, ADamagedOrCutFileChangesNeitherTheSongNorTheFile)
{
    ASSERT_NO_FATAL_FAILURE(build_song());
    const std::vector<uint8_t> good = save();
    // a different song in memory, which every failed load must leave as it is (and show)
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    // Groups are cleared by hand along with the arrangements, so nothing of the saved song remains
    // in them when the song to be kept is built.
    for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
    ASSERT_EQ(new_arrangement(5), 1);
    give_data(add_record(5, true, 0, 0, "Kept"), 3);
    song_settings.thru_notes[0] = 0x90;
    // The reference is a full save of the song to be kept. Comparing saves covers all that the
    // writer stores, not just a few fields.
    const std::vector<uint8_t> before = current();

    // One way to spoil a good file. Either the file is cut to keep bytes, or it keeps its full
    // length and one byte is changed.
    struct Damage {
        const char* what;
        size_t keep;  // bytes kept
        size_t at;    // byte changed, with its new value (-1 none)
        int value;
        int32_t message;
    };
    const size_t all = good.size();
    // An empty slot is stored as a bare section header, so the last one starts exactly one header
    // length before the end.
    const size_t last_section = all - kSectionHeaderBytes;  // slot 15, empty
    // Cuts come first, at growing depth, then single changed bytes. In "header too long", byte 2
    // counts 256s in the big-endian length, so 0x10 there asks for at least 4096 bytes.
    const Damage cases[] = {
        {"empty", 0, 0, -1, kMessageSongReadFailed},
        {"inside the header", 40, 0, -1, kMessageSongReadFailed},
        {"inside the settings", kSongOptionsAt + 10, 0, -1, kMessageSongReadFailed},
        {"inside the first arrangement", all / 2, 0, -1, kMessageSongReadFailed},
        {"before the last byte", all - 1, 0, -1, kMessageSongReadFailed},
        {"header too long", all, 2, 0x10, kMessageSongReadFailed},
        {"header refuses the song", all, 8 + kSongHeaderCheckByte, 15, kMessageSongHeaderRefused},
        {"too many blocks needed", all, 8 + kSongHeaderBlocksWord, 0xFF, kMessageSongNeedsBlocks},
        {"program names without their end", all, kSongOptionsAt + kSongOptionsBytes + 12, 'x', kMessageSongReadFailed},
        {"a section of a format the reader refuses", all, last_section + 16, kSectionRefusedFormat,
         kMessageSongReadFailed},
        {"a section that needs more blocks than there are", all, last_section + 4, 0x40, kMessageNotEnoughBlocks},
    };
    // the free memory gives about 5000 more blocks: a song or section needing more is refused
    const MemoryHooks* plenty = set_memory_hooks(&FailingAllocator::little_hooks);
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bytes(good.begin(), good.begin() + std::ptrdiff_t(d.keep));
        if (d.value >= 0) bytes[d.at] = uint8_t(d.value);
        // The row is recognised by its offset, so another row that changes the same byte would get
        // this second change as well.
        if (d.at == last_section + 16) bytes[last_section + 1] = 1;  // one record
        song_file_calls.messages.clear();
        song_file_calls.song_in_place.clear();
        EXPECT_EQ(load(bytes), 0);
        EXPECT_EQ(file("in.all"), bytes);
        ASSERT_FALSE(song_file_calls.messages.empty());
        // The last message is compared because a failed load may give more than one.
        EXPECT_EQ(song_file_calls.messages.back(), d.message);
        // told once the song in memory was back, so windows repainted behind the box show it
        EXPECT_EQ(song_file_calls.song_in_place, std::vector<bool>(song_file_calls.messages.size(), true));
        // current() writes to a file of its own, so this check doesn't touch in.all. It also
        // changes song_file_path, which the next load() sets again.
        EXPECT_EQ(current(), before);
        EXPECT_EQ(song_settings.thru_notes[0], 0x90);
    }
    // Puts back the hooks that set_memory_hooks returned above, so later tests don't run with the
    // small memory.
    set_memory_hooks(plenty);
}

TEST_F(SongFileTest, ASaveThatFailsLeavesTheEarlierFileWhole)
{
    ASSERT_NO_FATAL_FAILURE(build_song());
    put_file("song.all", {'o', 'l', 'd'});
    // The last function tells the free disk space: 2000 bytes here instead of the huge value from
    // SetUp, too little for this song. The message callback does nothing, so the reason is read
    // from last_arrangement_message.
    set_song_file_shell({[](int) { return std::string("text"); }, [](int) { return std::string("text"); },
                         [](const char*) {}, [](const char*, const char*, const char*) { return 1; },
                         [](const char*) { return int32_t(2000); }});
    name("song.all");
    EXPECT_EQ(save_song(), 0);
    EXPECT_EQ(last_arrangement_message, kMessageNoDiskSpace);
    // The three old bytes survive, and the next check shows that no temporary file stays behind
    // after the failure.
    EXPECT_EQ(file("song.all"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(host_ + "/song.all" + kSongTemporarySuffix));
}

TEST_F(SongFileTest, AnEarlyChunkSectionAndTheSettingsOneAreBothRead)
{
    register_chunk_handler(&song_qz_handler);
    song_qz_record = "late";
    std::vector<uint8_t> bytes = save();
    // The version word at offset 4 is set to the first version with a chunk section between header
    // and settings, so the reader looks for one there.
    put_song_be32_at(bytes, 4, uint32_t(kEarlyChunksFirstVersion));
    // Each chunk header is ten bytes: a tag, a 16-bit number and a 32-bit length. The first chunk
    // carries the five bytes of "early", and the bare S000 header ends the section.
    const uint8_t early[] = {'Q', 'Z', '0', '1', 0, 1, 0, 0, 0, 5, 'e', 'a', 'r', 'l', 'y',
                             'S', '0', '0', '0', 0, 0, 0, 0, 0, 0};
    // Inserted right where the settings began, so these move back by 25 bytes, and kSongSettingsAt
    // and kSongOptionsAt no longer fit this file.
    bytes.insert(bytes.begin() + kSongSettingsAt, std::begin(early), std::end(early));
    ASSERT_EQ(load(bytes), 1);
    EXPECT_EQ(song_file_calls.chunk_records, (std::vector<std::string>{"early", "late"}));
}

TEST_F(SongFileTest, TheMasterTrackSwitchIsSavedAndLoadedWithTheSong)
{
    for (const int16_t on : {int16_t{0}, int16_t{1}}) {
        master_track_switch = on;
        const std::vector<uint8_t> bytes = save();
        EXPECT_EQ(bytes[kSongOptionsAt + song_options::master_track], on);
        // The switch is turned to the opposite value before loading, so a load that left it alone
        // would fail the check.
        master_track_switch = int16_t(1 - on);
        ASSERT_EQ(load(bytes), 1);
        EXPECT_EQ(master_track_switch, on);
    }
}

TEST_F(SongFileTest, SongOptionsAreTakenByTheirOwnersRules)
{
    master_track_switch = 0;  // the stored tempo applies only without the master track
    const std::vector<uint8_t> plain = save();
    struct Case {
        int32_t tempo;
        bool applied;
    };
    // Both limits are excluded: 30000 and 250000 are ignored while 30001 is applied. The load
    // itself succeeds in all four cases, so a tempo out of range doesn't make a file bad.
    for (const Case c : {Case{30000, false}, Case{250000, false}, Case{120000, true}, Case{30001, true}}) {
        std::vector<uint8_t> bytes = plain;
        put_song_be32_at(bytes, kSongOptionsAt + song_options::tempo, uint32_t(c.tempo));
        song_file_calls.tempos.clear();
        ASSERT_EQ(load(bytes), 1);
        EXPECT_EQ(song_file_calls.tempos, c.applied ? std::vector<int32_t>{c.tempo} : std::vector<int32_t>{}) << c.tempo;
    }

    // without the mark at 28 the nine settings and the mode stay; switches read as told
    std::vector<uint8_t> bytes = plain;
    bytes[kSongOptionsAt + song_options::arrangement_mark] = 0;
    // The file gets 99 while memory gets 0 to 8 below, so it is clear which side each value came
    // from after loading.
    for (int i = 0; i < 9; ++i) bytes[kSongOptionsAt + song_options::arrangement_settings + size_t(i)] = 99;
    bytes[kSongOptionsAt + song_options::song_mode] = 1;
    // The option word is big-endian, so this is its low byte. 0x1E is binary 00011110, which puts
    // 7 in the three bits from bit 2. The load brings that field down to 2, hence the 2 << 2
    // expected below.
    bytes[kSongOptionsAt + 1] = 0x1E;  // bit 1 set and the track classes at 7
    bytes[kSongOptionsAt + 0] = 0;     // bit 10 clear
    // Points into the live settings, not a copy, so the same pointer shows the values before and
    // after each load.
    uint8_t* m = song_settings.options;
    for (int i = 0; i < 9; ++i) m[song_options::arrangement_settings + i] = uint8_t(i);
    m[song_options::song_mode] = 2;
    ASSERT_EQ(load(bytes), 1);
    EXPECT_EQ(m[song_options::arrangement_settings + 8], 8);
    EXPECT_EQ(m[song_options::song_mode], 2);
    EXPECT_EQ(le16(m), song_options::kReadAsOne | (2 << 2));

    // with it, a stored 3 is kept as the model's mode 4 and written as 3 again
    bytes = plain;
    bytes[kSongOptionsAt + song_options::song_mode] = 3;
    ASSERT_EQ(load(bytes), 1);
    EXPECT_EQ(m[song_options::song_mode], 4);
    EXPECT_EQ(save("mode.all")[kSongOptionsAt + song_options::song_mode], 3);
}

TEST_F(SongFileTest, OldThruRecordsAreUpgradedAndGrooveDefinitionsMadeOnce)
{
    const std::vector<uint8_t> plain = save();
    // the thru block follows the empty chunk section and 318 bytes of transport and thru data
    const size_t chunks = kSongOptionsAt + kSongOptionsBytes + 12;
    // These two checks guard the computed offsets. If the layout moves, the test stops here
    // instead of patching unrelated bytes.
    ASSERT_EQ(song_be32_at(plain, chunks), chunk_tag("S000"));
    const size_t thru = chunks + kSongChunkHeaderSize + 318;
    ASSERT_EQ(plain[thru + 6] << 8 | plain[thru + 7], thru_record::kCurrentVersion);
    struct Case {
        int version;
        int grooves;
    };
    // The boundary lies between 263 and 264: up to 263 the groove definitions are made once, from
    // 264 on they are left alone. In bytes, 263 is 01 07 and 264 is 01 08.
    for (const Case c : {Case{261, 1}, Case{263, 1}, Case{264, 0}, Case{265, 0}}) {
        std::vector<uint8_t> bytes = plain;
        bytes[thru + 6] = uint8_t(c.version >> 8);
        bytes[thru + 7] = uint8_t(c.version);
        bytes[thru + 8] = 0;
        song_file_calls.grooves_made = 0;
        ASSERT_EQ(load(bytes), 1);
        EXPECT_EQ(song_file_calls.grooves_made, c.grooves) << c.version;
        // Whatever version was stored, the record in memory ends up with the current version and
        // the default long.
        EXPECT_EQ(le16(song_settings.thru + thru_record::version), thru_record::kCurrentVersion);
        EXPECT_EQ(le32(song_settings.thru + thru_record::defaults), thru_record::kDefaultLong);
    }
}

TEST_F(SongFileTest, TheStyleSectionIsOptionalAndGoesToItsOwner)
{
    ASSERT_NO_FATAL_FAILURE(build_song());
    std::vector<uint8_t> bytes = save();
    song_file_link.read_style_section = [](const std::vector<uint8_t>& b) { song_file_calls.style = b; };
    ASSERT_EQ(load(bytes), 1);
    // With nothing after the last arrangement section, the load still succeeds and the owner gets
    // no bytes.
    EXPECT_TRUE(song_file_calls.style.empty());
    // Bytes after the last arrangement section are handed over whole, including the leading 'X'.
    bytes.insert(bytes.end(), {'X', 1, 2, 3});
    ASSERT_EQ(load(bytes), 1);
    EXPECT_EQ(song_file_calls.style, (std::vector<uint8_t>{'X', 1, 2, 3}));
}

TEST_F(SongFileTest, AHeaderLongerThanItsRecordHasTheSurplusSkipped)
{
    std::vector<uint8_t> bytes = save();
    // The length word and the inserted bytes must agree: the header is declared 100 bytes longer,
    // and 100 filler bytes go in right after the known record, before the settings.
    put_song_be32_at(bytes, 0, kSongHeaderBytes + 100);
    bytes.insert(bytes.begin() + 8 + kSongHeaderBytes, 100, 0xEE);
    song_settings.thru_map[5] = 0;
    ASSERT_EQ(load(bytes), 1);
    EXPECT_EQ(song_settings.thru_map[5], 0);
    EXPECT_EQ(save("short.all"), save("again.all"));
}

TEST_F(SongFileTest, SettingsAndDrumMapFilesRoundTripAndACutOneChangesNothing)
{
    uint8_t drum_map[kDrumMapSize] = {};
    drum_map[100] = 42;
    // The owner keeps a pointer to this local array, so the map is read and written in place and
    // direct changes to drum_map are seen by the next settings_file call.
    song_chunk_owners.drum_map = drum_map;
    song_settings.thru_notes[3] = 0x91;
    name("mine.set");
    // A first argument of 1 writes the named file and 0 reads it. The second picks which kind of
    // content is handled.
    ASSERT_EQ(settings_file(1, kSettingsFileKind), 1);
    name("mine.drm");
    ASSERT_EQ(settings_file(1, kDrumMapFileKind), 1);
    const std::vector<uint8_t> drums = file("mine.drm");

    // Both values are cleared so that the settings file alone has to bring them back.
    song_settings.thru_notes[3] = 0;
    drum_map[100] = 0;
    name("mine.set");
    ASSERT_EQ(settings_file(0, kSettingsFileKind), 1);
    EXPECT_EQ(song_settings.thru_notes[3], 0x91);
    EXPECT_EQ(drum_map[100], 42);  // the settings carry the drum map too
    drum_map[100] = 0;
    name("mine.drm");
    ASSERT_EQ(settings_file(0, kDrumMapFileKind), 1);
    EXPECT_EQ(drum_map[100], 42);

    // the settings block read on a stream its caller opened, as the default files are
    song_settings.thru_notes[3] = 0;
    drum_map[100] = 0;
    name("mine.set");
    // The order matters: the file is opened first, then the stream on it, and read_song_settings
    // works on that open stream. They are closed in reverse, stream before file.
    ASSERT_EQ(open_song_file(false, 0), 1);
    ASSERT_EQ(open_file_stream(0), 1);
    EXPECT_EQ(read_song_settings(), 1);
    EXPECT_EQ(close_file_stream(), 1);
    close_song_file();
    EXPECT_EQ(song_settings.thru_notes[3], 0x91);
    EXPECT_EQ(drum_map[100], 42);

    // 7 differs from both the stored 42 and the cleared 0, so a partly applied read or a cleared
    // map would be noticed.
    drum_map[100] = 7;
    put_file("cut.drm", std::vector<uint8_t>(drums.begin(), drums.end() - 4));
    name("cut.drm");
    EXPECT_EQ(settings_file(0, kDrumMapFileKind), 0);
    EXPECT_EQ(drum_map[100], 7);
    EXPECT_EQ(file("cut.drm").size(), drums.size() - 4);
}

TEST_F(SongFileTest, DrumRecordsBecomeMidiRecordsThroughTheEditFunction)
{
    ASSERT_EQ(new_arrangement(2), 1);
    TrackRecord* track = add_record(2, false, 0, 0, "Drums");
    TrackRecord* part = add_record(2, true, 0, 0, "Beat");
    give_data(part, 40);
    TrackRecord* shared = add_record(2, true, 0, 3072, "Beat 2");
    // The second part borrows the first one's events: the sharing flag is set and both pointers
    // are the same. Converting the part must therefore move this record along with it.
    shared->flags |= kRecordSharesData;
    shared->data = part->data;
    shared->last_block = part->last_block;
    for (TrackRecord* r : {track, part, shared}) r->track_class = kTrackClassDrum;
    link_parts_to_tracks(2, kSectionFormat);
    // Kept for comparing addresses only. After the conversion it may no longer point to live
    // events.
    PackedEvent* const old = part->data;
    // Stands in for the edit function. It notes the slot it was given and changes no events, so
    // the count at the end must still be 40.
    arrangement_section_link.midi_function = [](int16_t function, int16_t slot) {
        EXPECT_EQ(function, kDrumToMidiFunction);
        song_file_calls.drum_function_slot = slot;
    };
    convert_class2_tracks(2);
    for (TrackRecord* r : {track, part, shared}) {
        EXPECT_EQ(r->track_class, kTrackClassMidi);
        EXPECT_EQ(r->pan, -1);
    }
    // The slot starts at -1, so a value of 0 or more proves that the edit function was called.
    EXPECT_GE(song_file_calls.drum_function_slot, 0);
    // The events now live in new storage, the sharing part points to that same storage, and the
    // edit slot flag is gone from the part.
    EXPECT_NE(part->data, old);
    EXPECT_EQ(shared->data, part->data);
    EXPECT_EQ(part->flags & kRecordInEditSlot, 0);
    int events = 0;
    // Walks the packed events up to the end record, or to a null pointer if the chain ends first.
    // The end record isn't counted.
    for (PackedEvent* e = part->data; e != nullptr && !::is_end_record(*e); e = next_packed_event(e)) ++events;
    EXPECT_EQ(events, 40);
}

}  // namespace
