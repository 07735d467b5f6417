// The score's preference blocks in the chunk section of a settings file: their defaults as
// stored, write-read round trips, short and foreign records, the handlers' tags and records,
// the drum notation lookups; and the staff preset list.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "platform/base/files.h"
#include "score/score_prefs.h"
#include "score/staff_presets.h"
#include "shell/dialogs/question_boxes.h"
#include "song/files/drum_map.h"
#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"
#include "song/model/records.h"

namespace {

// Gives the low bytes of v with the highest first, the order of the file: be(0x1234, 2) is 0x12
// then 0x34. Bits above the asked width are dropped by the cast to char.
std::string be(uint32_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += char(v >> (8 * i));
    return s;
}
// Builds a ten-byte header, tag, count and size, and puts the body behind it. The size is that of
// one record, so the body has to hold count times size bytes: two records of 142 bytes need a body
// of 284. The tag must have at least four characters, since four are read.
std::string chunk(const char* tag, int16_t count, int32_t size, const std::string& body)
{
    return std::string(tag, 4) + be(uint16_t(count), 2) + be(uint32_t(size), 4) + body;
}
// A chunk without records: ten header bytes and no body. The hand-made sections below finish with
// it.
const std::string end_chunk = chunk("S000", 0, 0, "");

// The body of the first chunk with this tag in a section, or "" (and found false).
std::string chunk_body(const std::string& section, const char* tag, int16_t* count = nullptr)
{
    size_t at = 0;
    // A header needs ten whole bytes; a shorter remainder ends the walk.
    while (at + 10 <= section.size()) {
        // The step through uint8_t matters: a char of 0x80 or more may be negative, and its sign
        // bits would spoil the words put together below.
        const auto u = [&](size_t i) { return uint32_t(uint8_t(section[at + i])); };
        const int16_t n = int16_t(u(4) << 8 | u(5));
        const int32_t size = int32_t(u(6) << 24 | u(7) << 16 | u(8) << 8 | u(9));
        if (section.compare(at, 4, tag) == 0) {
            if (count != nullptr) *count = n;
            return section.substr(at + 10, size_t(n) * size_t(size));
        }
        // Steps over header and records alike. A chunk of one 142-byte record moves the position
        // on by 152.
        at += 10 + size_t(n) * size_t(size);
    }
    // The count is left untouched here. A caller that sets it to -1 beforehand can tell a missing
    // chunk from one with an empty body, as both return "".
    return "";
}

// Makes one 56-byte preset record: settings in bytes 0 to 41, the name in 42 to 53 and the number,
// high byte first, in 54 and 55. The fill byte tells the records of a test apart. A name may have
// 11 characters if its closing zero is to fit.
std::string preset_record(int16_t number, const char* name, uint8_t fill)
{
    std::string r(56, char(fill));
    r[2] = 0x12, r[3] = 0x34;  // a big-endian word of the staff settings
    std::string n(12, '\0');
    std::memcpy(n.data(), name, std::strlen(name));
    r.replace(42, 12, n);
    r[54] = char(number >> 8), r[55] = char(number);
    return r;
}

// The preference blocks, the handler table and the song file path are globals, so each test starts
// from built-in values with a folder of its own, and the same state is put back afterwards.
class ScorePrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TMPDIR counts only as an absolute path; unset or relative, it gives way to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-score-prefs-XXXXXX";
        // mkdtemp writes the final name over the X characters in place, so the pattern must be a
        // writable string, and host is copied from it only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host = pattern;
        // The folder goes by two names: host for the standard streams of the test, and this one
        // for the program's own file functions. Both have to lead to the same place, or read and
        // write would work on different files.
        const std::string windows = plat::fs::temp_folder() + std::filesystem::path(host).filename().string();
        std::strcpy(song_file_path, (windows + "\\prefs.set").c_str());
        // These callbacks let the file code run without a window: numbers become plain text, the
        // message is swallowed, the question is answered with 0, and the last one reports the
        // largest int32_t for whatever path it is given.
        set_song_file_shell({[](int n) { return std::to_string(n); }, [](int n) { return std::to_string(n); },
                             [](const char*) {}, [](const char*, const char*, const char*) { return 0; },
                             [](const char*) { return int32_t{0x7FFFFFFF}; }});
        // The table is emptied before register_score_chunks fills it. In the other order the
        // score's handlers would be wiped out again, and without this step handlers left by other
        // tests could add chunks to the section.
        for (ChunkHandler*& h : chunk_handler_table) h = nullptr;
        reset_song_chunk_owners();
        reset_track_template();
        restore_builtins();
        register_score_chunks();
    }
    void TearDown() override
    {
        unregister_score_chunks();
        free_presets();
        restore_builtins();
        reset_track_template();
        reset_song_chunk_owners();
        set_song_file_shell({});
        std::filesystem::remove_all(host);
    }
    // Also called in the middle of a round trip, to wipe the live values so that a match
    // afterwards can come only from the file.
    static void restore_builtins()
    {
        // The working block and its defaults are both set, so that a change to either one does not
        // carry over into the next test.
        scorePrefs = defaultScorePrefs = builtin_score_prefs();
        scoreConstants = builtin_score_constants();
        reset_shortcut_table();
        reset_drum_notation_map();
        free_presets();
    }
    // Puts the bytes in the settings file and runs the program's chunk reader over them. The
    // result is the reader's own, 1 in the tests below.
    int16_t read(const std::string& bytes)
    {
        // The stream is a temporary that dies at the end of this statement, so the bytes are
        // flushed and the file is closed before the program opens it.
        std::ofstream(host + "/prefs.set", std::ios::binary) << bytes;
        EXPECT_EQ(open_song_file(false, 0), 1);
        EXPECT_EQ(open_file_stream(0), 1);
        const int16_t r = read_song_chunks();
        close_file_stream();
        close_song_file();
        return r;
    }
    // Lets the registered handlers write a settings section and returns the raw bytes of the file,
    // so that tests can check the layout without going through the reader.
    std::string write()
    {
        EXPECT_EQ(open_song_file(true, 0), 1);
        EXPECT_EQ(open_file_stream(1), 1);
        write_song_chunks(kChunkFileSettings);
        close_file_stream();
        close_song_file();
        // Read only after both closes, when nothing can be left in a buffer.
        std::ifstream in(host + "/prefs.set", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string host;
};

TEST_F(ScorePrefsTest, TheBuiltInBlocksAreWrittenInTheirFileLayout)
{
    const std::string section = write();
    // Twelve entries of four bytes, each beginning with a big-endian word that holds the
    // character. The length is given because the text is full of zeros. An octal escape takes at
    // most three digits, so \0001 is a zero byte followed by the character 1.
    EXPECT_EQ(chunk_body(section, "N100"), std::string("\0I\0\0\0+\0\0\0=\0\0\0>\0\0\0*\0\0\0001\0\0\0000\0\0\0A\0\0"
                                                       "\0B\0\0\0\n\0\0\0C\0\0\0<\0\0",
                                                       48));
    const std::string prefs = chunk_body(section, "N200");
    ASSERT_EQ(prefs.size(), 142u);
    // Bytes 6 and 7 are the bar number interval, 4 by default, high byte first; byte 14, here
    // 0x7A, holds the chord options.
    EXPECT_EQ(prefs.substr(0, 16), std::string("\3\0JKLM\0\4\0\4\2\0\2\3\x7A\x12", 16));
    EXPECT_EQ(prefs.substr(18, 8), std::string("\0\4\0\x0A\0\0\0\x21", 8));  // bar numbers
    EXPECT_EQ(prefs.substr(58, 8), std::string("\0\4\0\x0A\x80\0\0\3", 8));
    EXPECT_EQ(prefs.substr(90, 6), std::string("Page \0", 6));
    EXPECT_EQ(prefs.substr(106, 12), std::string("\0\4\0\x0A\0\0\0\0\x80\0\0\2", 12));
    EXPECT_EQ(prefs.substr(120, 8), std::string("\0\2\0\0\1\0\1\1", 8));  // the flags word low byte first
    const std::string drums = chunk_body(section, "N300");
    // 128 pitches of two bytes make 256, and 16 head groups of three make 48: 304 together.
    ASSERT_EQ(drums.size(), 304u);
    // Pitch 38 has its pair at byte 76: shown as itself, 0x26, with a zero second byte.
    EXPECT_EQ(drums.substr(2 * 38, 2), std::string("\x26\0", 2));
    EXPECT_EQ(drums.substr(256, 6), std::string("\1\1\2\3\3\3", 6));
    // The head groups begin at byte 256. Group 15, the last, is at 256 + 15 * 3 = 301, which the
    // next check reads.
    EXPECT_EQ(drums.substr(301, 3), "\x13\x14\x15");
    int16_t count = -1;
    EXPECT_EQ(chunk_body(section, "N401", &count), "");
    EXPECT_EQ(count, -1);  // no presets: no chunk
    const std::string constants = chunk_body(section, "N501", &count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(constants.size(), 60u);
    EXPECT_EQ(constants.substr(0, 2), std::string("\0\x40", 2));
    // Bytes 46 to 49 are words 23 and 24. Negative values are stored in two's complement, so -128
    // is 0xFF80.
    EXPECT_EQ(constants.substr(46, 4), "\xFF\x80\xFF\x40");  // -128, -192
    EXPECT_EQ(constants.substr(54, 2), "\x02\x80");          // 640
}

TEST_F(ScorePrefsTest, WrittenBlocksReadBackWhole)
{
    // Filling the whole block makes a field that is lost on the way show up, whichever it is.
    std::memcpy(&scorePrefs, std::string(142, 'p').data(), 142);
    // The two bytes of a word filled with 'p' are equal and would look right even when swapped.
    // The bytes of -3 (0xFFFD) and 0x1234 differ, so a swap done in one direction only is noticed.
    scorePrefs.barNumberInterval = -3;
    scorePrefs.layoutOptions = 0x1234;
    scorePrefs.lastByte = 0;
    shortcutTable[0] = 'Q';
    drumNotationMap.pitches[36][1] = 0x31;
    drumNotationMap.headGroups[15][2] = 99;
    // Runs from -7000 in word 0 to 22000 in word 29, which takes both signs through the
    // conversion.
    for (int i = 0; i < kScoreConstantWords; ++i) scoreConstants.words[i] = int16_t(i * 1000 - 7000);
    uint8_t data[kPresetDataBytes];
    for (int i = 0; i < kPresetDataBytes; ++i) data[i] = uint8_t(i * 5);
    ASSERT_EQ(store_preset(data, "Violin", 0), 1);
    ASSERT_EQ(store_preset(data, "ABCDEFGHIJK", 1), 1);
    // The copies are taken before anything is written, since restore_builtins overwrites the live
    // blocks later.
    const ScorePrefs prefs = scorePrefs;
    const ScoreConstants constants = scoreConstants;
    const DrumNotationMap drums = drumNotationMap;
    uint8_t shortcuts[kShortcutTableBytes];
    std::memcpy(shortcuts, shortcutTable, sizeof shortcuts);
    const std::string first = write();
    EXPECT_NE(first.find("N401"), std::string::npos);
    EXPECT_NE(first.find("N501"), std::string::npos);

    restore_builtins();
    ASSERT_EQ(read(first), 1);
    EXPECT_EQ(std::memcmp(&scorePrefs, &prefs, sizeof prefs), 0);
    EXPECT_EQ(std::memcmp(&scoreConstants, &constants, sizeof constants), 0);
    EXPECT_EQ(std::memcmp(&drumNotationMap, &drums, sizeof drums), 0);
    EXPECT_EQ(std::memcmp(shortcutTable, shortcuts, sizeof shortcuts), 0);
    ASSERT_EQ(preset_count(), 2);
    EXPECT_STREQ(preset_at(1)->name, "ABCDEFGHIJK");
    EXPECT_EQ(std::memcmp(preset_at(1)->data, data, kPresetDataBytes), 0);
    // A second write with the same bytes shows that the read brought back what the file holds,
    // presets included.
    EXPECT_EQ(write(), first);
}

TEST_F(ScorePrefsTest, AShortPreferencesRecordLeavesTheRestAtTheBuiltInValues)
{
    // an earlier song changed the whole block
    std::memset(&scorePrefs, 0x55, sizeof scorePrefs);
    // 100 of the 142 bytes, zero but for the ones set here.
    std::string record(100, '\0');
    record[6] = 0, record[7] = 9;  // bars between numbers, big-endian
    record[14] = 0x01;
    ASSERT_EQ(read(chunk("N200", 1, 100, record) + end_chunk), 1);
    EXPECT_EQ(scorePrefs.barNumberInterval, 9);
    EXPECT_EQ(scorePrefs.chordOptions, 0x01);
    const ScorePrefs builtin = builtin_score_prefs();
    // The 42 bytes behind the record must equal a fresh built-in block and not 0x55, so the reader
    // has to lay down the built-in values before it copies a short record over them.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&scorePrefs) + 100,
                          reinterpret_cast<const uint8_t*>(&builtin) + 100, 42),
              0);
    EXPECT_EQ(scorePrefs.layoutOptions, kPrefsSteepBeams);
}

TEST_F(ScorePrefsTest, ChunkVersionsAndRecordsThatAreDropped)
{
    // One 8-byte record, where the written table has 48. Its first word is 'Z' with the high byte
    // in front.
    const std::string shortcuts = std::string("\0Z\0\0", 4) + std::string(4, '\0');
    const std::string constants58 = std::string(58, '\x11');
    std::string constants60;
    for (int i = 0; i < 30; ++i) constants60 += be(uint16_t(i + 1), 2);
    const std::string preferences2 = std::string(142, '\0') + std::string(142, 'x');
    // N107 and N203 reach the same handlers as the N100 and N200 that are written: their last
    // digits do not matter here.
    ASSERT_EQ(read(chunk("N107", 1, 8, shortcuts) + chunk("N500", 1, 58, constants58) + chunk("N203", 2, 142, preferences2) +
                   end_chunk),
              1);
    uint16_t first = 0;
    std::memcpy(&first, shortcutTable, 2);
    EXPECT_EQ(first, 'Z');                // N107 is the shortcut table, its word converted
    EXPECT_EQ(shortcutTable[8 + 1], 0);   // the entries the record did not give are cleared
    // 64 is the built-in word 0. Had the 58 bytes been taken, it would be 0x1111, which is 4369.
    EXPECT_EQ(scoreConstants.words[0], 64);  // 58 bytes: ignored
    EXPECT_EQ(scorePrefs.chordOptions, 0);   // only the first record counts
    EXPECT_EQ(scorePrefs.chordQualityChars[0], 0);

    // Here too the first of two records wins; the second would have made word 0 equal to 0x7F7F.
    ASSERT_EQ(read(chunk("N501", 2, 60, constants60 + std::string(60, '\x7F')) + end_chunk), 1);
    EXPECT_EQ(scoreConstants.words[0], 1);
    EXPECT_EQ(scoreConstants.words[29], 30);
}

TEST_F(ScorePrefsTest, APresetChunkOfThreeRecordsLeavesExactlyThoseThree)
{
    uint8_t data[kPresetDataBytes] = {};
    // Five presets beforehand, more than the chunk brings, so that leftovers would show in the
    // count.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(store_preset(data, "Old", int16_t(i)), 1);
    ASSERT_EQ(read(chunk("N401", 3, 56, preset_record(0, "Flute", 1) + preset_record(1, "Oboe", 2) +
                                            preset_record(2, "Horn", 3)) +
                   end_chunk),
              1);
    ASSERT_EQ(preset_count(), 3);
    EXPECT_STREQ(preset_at(0)->name, "Flute");
    EXPECT_STREQ(preset_at(2)->name, "Horn");
    EXPECT_EQ(preset_at(2)->index, 2);
    // The file bytes 0x12 0x34 must come out as the number 0x1234 in the machine's own order.
    // memcpy reads the word without asking for its alignment.
    uint16_t word = 0;
    std::memcpy(&word, preset_at(1)->data + 2, 2);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(preset_at(1)->data[10], 2);

    ASSERT_EQ(read(chunk("N401", 1, 40, std::string(40, '?')) + end_chunk), 1);
    EXPECT_EQ(preset_count(), 0);  // emptied at record 0; a record of another size is skipped
}

// Looks at what SetUp leaves in the template, and at a second registration of a handler, which
// still reports 1.
TEST_F(ScorePrefsTest, StartUpDefaultsOfTheNewTrackTemplate)
{
    EXPECT_EQ(track_template.setting_46, 153);
    EXPECT_EQ(track_template.setting_77, 16);
    EXPECT_EQ(track_template.flags69 & 1, 1);
    EXPECT_EQ(register_chunk_handler(&presetsChunkHandler), 1);  // already in the table
}

// The track's class picks the source: a drum track uses the song's drum map, the other one the
// notation map of the preferences. Both pack voice and head in one byte: the low half is the
// voice, the high half plus 2 the head. So 0x53 gives voice 3 and head 7, and 0xA4 gives voice 4
// and head 12.
TEST_F(ScorePrefsTest, DrumNotationOfAPitch)
{
    uint8_t map[kDrumMapSize] = {};
    auto* entries = reinterpret_cast<DrumMapEntry*>(map);
    entries[0].thirdNote = 40, entries[0].settings = 0x12;
    entries[63].thirdNote = 50, entries[63].settings = 0x53;
    // This points at a local array, so it must not be used once the test body has ended; TearDown
    // resets the owners.
    song_chunk_owners.drum_map = map;
    drumNotationMap.pitches[70][0] = 77;
    drumNotationMap.pitches[70][1] = 0xA4;
    TrackRecord drums{}, keys{};
    drums.track_class = kTrackClassDrum;
    keys.track_class = kTrackClassMidi;
    struct Case {
        int16_t pitch;
        const TrackRecord* track;
        int16_t display, voice, head;
    };
    // On the drum track a pitch is held within the map's entries 0 to 63: 70 and 127 both land on
    // 63, and -4 on 0. On the other track 42 still has its built-in pair, itself and 0, hence head
    // 2.
    const Case cases[] = {{70, &drums, 50, 3, 7}, {127, &drums, 50, 3, 7}, {-4, &drums, 40, 2, 3},
                          {70, &keys, 77, 4, 12}, {42, &keys, 42, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        // No case expects -1, so an output that was never written fails.
        int16_t display = -1, voice = -1, head = -1;
        drum_notation_of_pitch(c.pitch, c.track, &display, &voice, &head);
        EXPECT_EQ(display, c.display);
        EXPECT_EQ(voice, c.voice);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(drum_voice_of_pitch(c.pitch, c.track), c.voice);
    }
}

// ---- the preset list ----

class StaffPresetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        free_presets();
        std::strcpy(defaultPresetName, "Default");
    }
    void TearDown() override
    {
        free_presets();
        set_question_responder({});
        std::memset(defaultPresetName, 0, sizeof defaultPresetName);
    }
};

TEST_F(StaffPresetTest, StoringGettingAndNaming)
{
    // Vectors of const char* compare addresses, so the single entry must be defaultPresetName
    // itself and not a copy of its text.
    EXPECT_EQ(preset_menu_entries(), std::vector<const char*>{defaultPresetName});
    uint8_t data[kPresetDataBytes], out[kPresetDataBytes] = {};
    for (int i = 0; i < kPresetDataBytes; ++i) data[i] = uint8_t(i + 1);
    EXPECT_EQ(store_preset(nullptr, "Nothing", 0), 0);  // a new preset needs data
    ASSERT_EQ(store_preset(data, "Elevenchars", 7), 1);
    // Index 9 lies past the end, so the preset is appended and numbered by its place. The name is
    // cut to 11 characters.
    ASSERT_EQ(store_preset(data, "A name too long", 9), 1);
    ASSERT_EQ(preset_count(), 2);
    EXPECT_EQ(preset_at(1)->index, 1);  // appended: count - 1
    EXPECT_STREQ(preset_at(0)->name, "Elevenchars");
    EXPECT_STREQ(preset_at(1)->name, "A name too ");
    EXPECT_EQ(store_preset(nullptr, "", 1), 1);  // the name only
    char name[kPresetNameChars + 1];
    // preset_name counts from 1, while preset_at and get_preset count from 0. Number 2 is the
    // preset whose name was just emptied, and an empty name reads as the default name.
    preset_name(2, name);
    EXPECT_STREQ(name, "Default");
    preset_name(1, name);
    EXPECT_STREQ(name, "Elevenchars");
    for (int16_t index : {-1, 2, 300}) EXPECT_EQ(get_preset(out, index), 0) << index;
    ASSERT_EQ(get_preset(out, 1), 1);
    // The earlier call without data changed the name alone: the settings stored first are still
    // there.
    EXPECT_EQ(std::memcmp(out, data, kPresetDataBytes), 0);
    // Two presets and the default entry make three. The unnamed preset appears under the default
    // name, so that text occurs twice.
    const std::vector<const char*> menu = preset_menu_entries();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_STREQ(menu[1], "Default");
    EXPECT_STREQ(menu[2], "Default");
    // One item more than the list's limit leaves room for the closing item, whose name is null.
    PresetListItem items[kPresetListItems + 1];
    EXPECT_EQ(list_presets(items), 2);
    EXPECT_STREQ(items[0].name, "Elevenchars");
    EXPECT_EQ(items[2].name, nullptr);
}

TEST_F(StaffPresetTest, DeletingAsksFirstAndTheLastOneFreesTheBlock)
{
    uint8_t data[kPresetDataBytes] = {};
    for (const char* n : {"One", "Two", "Three"}) ASSERT_EQ(store_preset(data, n, 99), 1);
    // Static, so the responder below can use both without capturing them. They outlive the test,
    // which is why the answer is set again before the first question.
    static std::string asked;
    static int16_t answer = 2;
    set_question_responder([](int16_t, const std::string& message, const std::string (&)[3]) {
        asked = message;
        return answer;
    });
    answer = 2;  // the second button keeps it
    // The result 1 says that the index was valid, not that something was deleted: it is the same
    // for a kept preset and a deleted one. Index 5 further down gives 0.
    EXPECT_EQ(delete_preset(1), 1);
    EXPECT_EQ(preset_count(), 3);
    EXPECT_NE(asked.find("Two ?"), std::string::npos);
    answer = 1;
    EXPECT_EQ(delete_preset(1), 1);
    ASSERT_EQ(preset_count(), 2);
    EXPECT_STREQ(preset_at(1)->name, "Three");
    EXPECT_EQ(preset_at(1)->index, 1) << "numbered by its new place";
    EXPECT_EQ(delete_preset(5), 0);
    EXPECT_EQ(delete_preset(0), 1);
    EXPECT_EQ(delete_preset(0), 1);
    EXPECT_EQ(preset_count(), 0);
    // With the last preset gone the list holds no block at all, where an empty one might have been
    // kept.
    EXPECT_EQ(staffPresetList.records, nullptr);
}

}  // namespace
