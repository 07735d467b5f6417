// The score editor's start-up and shut-down over the headless frame: what it sets up and
// gives back, its texts, the tool choice and cursor table, the refusal without a glyph table;
// and the score window record of the settings.

#include <array>
#include <cstring>
#include <string>
#include "editors/tests/part_editor_fixture.h"
#include "score/score_handler.h"
#include "score/pitch_spelling.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_settings_record.h"
#include "score/score_startup.h"
#include "score/score_window.h"
#include "score/staff_metrics.h"
#include "score/staff_presets.h"
#include "score/glyph_table.h"
#include "platform/gfx/font.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/fonts.h"
#include "shell/start/texts.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"

namespace arrtest {
namespace {

namespace pg = plat::gfx;

// Checks what score_startup builds, what score_shutdown takes down, and how the remembered window
// state is packed into its settings record. The start-up tests need the headless frame and the
// music font, and they work on shared tables for cursors, metrics, presets and constants, so a
// change a test makes there has to be undone before the next one. The record tests at the end use
// a lighter fixture: they write rememberedScoreState to bytes or feed it hand-built bytes, and
// open no window.
class ScoreStartupTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        // The music font lies beside the program, not beside the tests.
        ASSERT_TRUE(plat::gfx::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf"));
    }
    void TearDown() override
    {
        // Also runs after tests that have shut down already or never started up, so shutting down
        // has to bear being repeated.
        score_shutdown();
        // One test replaces the load function; the real service has to be back before another
        // start-up.
        glyphTableService = kScoreGlyphService;
        currentScoreWindow = nullptr;
        rememberedScoreState = RememberedScoreState{};
        reset_track_template();
        PartEditorTest::TearDown();
    }
};

// The chord quality templates and the accidental boxes, measured again for a staff of
// another size.
TEST_F(ScoreStartupTest, StartUpSetsTheChordTemplatesAndMeasuresTheAccidentals)
{
    score_startup();
    // Each interval above the root sets the bit one below its semitone count: 4 gives 8 and 7
    // gives 64, together 72. The tenth semitone adds 512 for 584, and 3 and 6 give 4 + 32 = 36.
    EXPECT_EQ(chordQualityTemplates[0], 72) << "major: 4 and 7 semitones";
    EXPECT_EQ(chordQualityTemplates[1], 584) << "dominant seventh: 4, 7 and 10";
    EXPECT_EQ(chordQualityTemplates[7], 36) << "diminished: 3 and 6";
    // Works out the expected box from the glyph as it measures now, so the same check serves the
    // full and the half size.
    const auto expectBox = [](int index, int16_t glyph, const char* what) {
        ClassicRect g{};
        ASSERT_EQ(get_glyph_box(glyph, &g), 1) << what;
        // Read at the time of the call, because the current metrics change between calls.
        const int16_t unit = current_staff_metrics()->unit;
        const AccidentalBox& box = accidentalBoxes[index];
        EXPECT_EQ(box.width, g.right - g.left + unit) << what;
        EXPECT_EQ(box.height, g.bottom - g.top + 2 * unit) << what;
        // The box lies wholly to the left of its origin, its right edge at 0.
        EXPECT_EQ(box.x, -box.width) << what;
        EXPECT_EQ(box.y, g.top + unit) << what;
        // With an empty glyph the sums above would still agree, so this rules out a font that was
        // not found.
        EXPECT_GT(box.width, unit) << what << ": the glyph has ink";
    };
    expectBox(1, 3, "flat");
    expectBox(2, 4, "sharp");
    expectBox(7, 101, "small sharp");
    EXPECT_LT(accidentalBoxes[7].width, accidentalBoxes[2].width) << "the small sharp is narrower";
    const int16_t parentheses = accidentalParenthesesWidth;
    EXPECT_GT(parentheses, 2);
    // A staff at half size makes its metrics current: its accidentals measure half as wide.
    const int16_t fullSharp = accidentalBoxes[2].width;
    // The shared default metrics are put back at the end, so that switching staves here does not
    // reach later tests.
    const int16_t keptStep = defaultStaffMetrics.stepValue;
    StaffMetrics half{};
    fill_metrics_copy(&half, 50);
    StaffRecord staff{};
    staff.metrics = &half;
    staff.lineSpacing = 24;
    use_staff_metrics(&staff);
    expectBox(2, 4, "sharp at half size");
    // Scaled glyphs are measured in whole units, so the half width may be off by a little.
    EXPECT_NEAR(accidentalBoxes[2].width, fullSharp / 2, 2);
    EXPECT_LT(accidentalParenthesesWidth, parentheses);
    // Null selects the default metrics again, and the accidentals are measured anew to their full
    // width.
    use_staff_metrics(nullptr);
    EXPECT_EQ(accidentalBoxes[2].width, fullSharp);
    defaultStaffMetrics.stepValue = keptStep;
}

TEST_F(ScoreStartupTest, StartUpSetsUpWhatShutDownGivesBack)
{
    // Changed before start-up, which has to carry the value into the spacing table and into the
    // kept defaults.
    scoreConstants.words[2] = 80;
    score_startup();
    EXPECT_EQ(glyphTableState, 1);
    EXPECT_EQ(scoreCursors[3], load_cursor(32513));
    EXPECT_EQ(scoreCursors[4], load_cursor(210));
    EXPECT_NE(scoreCursors[4], scoreCursors[0]) << "the program has the note input cursors";
    EXPECT_NE(scoreCursors[5], scoreCursors[4]);
    for (const pg::GdiId& bitmap : scoreBitmaps) EXPECT_TRUE(bitmap);
    for (int i = 8; i <= 10; ++i) EXPECT_FALSE(scoreCursors[i]) << i;
    // The remaining entries share the arrow of entry 0, so using one of them still gives a valid
    // cursor.
    for (int i = 11; i < kScoreCursors; ++i) EXPECT_EQ(scoreCursors[i], scoreCursors[0]) << i;
    EXPECT_EQ(scoreCursors[0], load_cursor(32512));
    EXPECT_STREQ(defaultPresetName, setup_text(kTextDefaultPresetName));
    EXPECT_STREQ(defaultPresetName, "Staff");
    EXPECT_NE(font_table.entries, nullptr);
    EXPECT_EQ(spacingGapTable[2], 80);
    EXPECT_EQ(defaultScoreConstants.words[2], 80);
    EXPECT_EQ(register_chunk_handler(&constantsChunkHandler), 1);  // registered
    EXPECT_NE(song_chunk_owners.score_block, nullptr);
    EXPECT_NE(song_file_link.write_score_record, nullptr);
    // One preset is stored so that the count of 0 after shut-down means something.
    uint8_t data[kPresetDataBytes] = {};
    ASSERT_EQ(store_preset(data, "Cello", 0), 1);

    score_shutdown();
    EXPECT_EQ(font_table.entries, nullptr);
    EXPECT_EQ(preset_count(), 0);
    EXPECT_EQ(song_chunk_owners.score_block, nullptr);
    EXPECT_EQ(song_file_link.read_score_record, nullptr);
    EXPECT_EQ(unregister_chunk_handler(&presetsChunkHandler), -1);  // already gone
    // -1 differs from the 0 of a failed load, so a table given back is not taken for one that
    // could not be loaded.
    EXPECT_EQ(glyphTableState, -1);
    // The constants are shared and shut-down is not relied on to undo the 80 set above.
    scoreConstants = builtin_score_constants();
}

TEST_F(ScoreStartupTest, ScoreTextLoadsItsBlockAtFirstUse)
{
    // Drops a block an earlier test may have loaded, so that the next call has to load it itself;
    // start-up is not needed for that.
    free_score_texts();
    EXPECT_STREQ(score_text(kTextNoteInputTools), "Page");
    EXPECT_STREQ(score_text(kTextDeletePreset), "Delete the staff preset ");
    free_score_texts();
    EXPECT_STREQ(score_text(8195), "The score cannot be shown: there is not enough memory, or the score could not be laid out.");
}

TEST_F(ScoreStartupTest, ToolChoices)
{
    score_startup();
    ScoreWindow w{};
    currentScoreWindow = &w;
    struct Case {
        int16_t noteValue, before, choice, after;
    };
    // Tool 9 is not the result of any choice here, so a 9 afterwards means the choice was refused.
    // Choices 1 to 4 and 8 give the number less one, while 6 and 7 give 5 and 4. Those two also
    // depend on the note value: 6 is taken at 3 but refused at 2, and 7 is taken at 4 but refused
    // at 1 and 0.
    const Case cases[] = {{4, 9, 1, 0}, {4, 9, 2, 1}, {4, 9, 3, 2}, {4, 9, 4, 3}, {4, 9, 8, 7}, {4, 9, 5, 9},
                          {4, 9, 6, 5}, {4, 9, 7, 4}, {3, 9, 6, 5}, {2, 9, 6, 9}, {1, 9, 7, 9}, {0, 3, 7, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.noteValue << " choice " << c.choice);
        w.editorBar.lengthIndex = c.noteValue;
        w.tool = c.before;
        set_tool_from_choice(&w, c.choice);
        EXPECT_EQ(w.tool, c.after);
        EXPECT_EQ(w.cursorShape, 0);  // the mouse is not over the window: the arrow
    }
    // The cursor follows the note value: with 6, entry 5 loads 300 + 6 and entry 4 loads 200 + 6.
    w.editorBar.lengthIndex = 6;
    reload_note_cursor(5);
    EXPECT_EQ(scoreCursors[5], load_cursor(306));
    EXPECT_NE(scoreCursors[5], scoreCursors[0]);
    reload_note_cursor(5);
    EXPECT_EQ(scoreCursors[5], load_cursor(306)) << "the same cursor again";
    // Reloading replaces the 0 left by the tool choice with a value that matches no entry of the
    // cursor table.
    EXPECT_EQ(w.cursorShape, -2);
    reload_note_cursor(4);
    EXPECT_EQ(scoreCursors[4], load_cursor(206));
}

TEST_F(ScoreStartupTest, WithoutAGlyphTableScoreWindowsAreRefused)
{
    // Replaced before start-up, since that is when the table is loaded; 0 reports failure.
    glyphTableService.load = [] { return int16_t(0); };
    score_startup();
    EXPECT_EQ(glyphTableState, 0);
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    const int16_t slot = load_part_for_edit(part);
    ChildWindow owner{};
    // Filled by hand as the menus would: the slot list ended by -1, and in args[12] the low half
    // of the slot mask.
    owner.args[0] = slot;
    owner.args[1] = -1;
    owner.args[12] = int16_t(1u << slot);
    // Cleared so that the count below covers this opening alone.
    shown_boxes().clear();
    EXPECT_EQ(open_score_window(&owner), 0);
    EXPECT_EQ(openScoreWindowCount, 0);
    EXPECT_EQ(owner.user, nullptr);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, std::string(score_text(kTextScoreFailed)));
    // The refused opening leaves no window whose closing could release the slot, so the test gives
    // it back.
    release_edit_slot(slot);
}

// ---- the settings record ----

uint16_t be16_at(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// The bytes are widened before shifting, because a first byte of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t be32_at(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A stored record whose two groups hold these fields.
std::array<uint8_t, kScoreRecordBytes> stored_record(uint32_t mark, uint16_t reserved, uint16_t flags)
{
    std::array<uint8_t, kScoreRecordBytes> r{};
    for (int g = 0; g < 2; ++g) {
        // Each group takes 24 bytes, high byte first: the mark at 0, four words from 4, two longs
        // from 12, the reserved word at 20 and the flags at 22.
        uint8_t* p = r.data() + 24 * g;
        const uint16_t words[4] = {0x0102, 7, 11, 4};
        p[0] = uint8_t(mark >> 24), p[1] = uint8_t(mark >> 16), p[2] = uint8_t(mark >> 8), p[3] = uint8_t(mark);
        for (int i = 0; i < 4; ++i) p[4 + 2 * i] = uint8_t(words[i] >> 8), p[5 + 2 * i] = uint8_t(words[i]);
        const uint32_t longs[2] = {0x00400030, 0x01E00280};  // top 64 left 48, height 480 width 640
        // The shift runs 24, 16, 8, 0, so 0x01E00280 is stored as 01 E0 02 80.
        for (int i = 0; i < 2; ++i)
            for (int b = 0; b < 4; ++b) p[12 + 4 * i + b] = uint8_t(longs[i] >> (24 - 8 * b));
        p[20] = uint8_t(reserved >> 8), p[21] = uint8_t(reserved);
        p[22] = uint8_t(flags >> 8), p[23] = uint8_t(flags);
    }
    return r;
}

class ScoreRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rememberedScoreState = RememberedScoreState{};
        // Neither this nor the reserved word is zero, so a test can tell a value that was kept
        // from one that was cleared or overwritten.
        rememberedScoreState.flags = 0x800F;
        rememberedScoreState.reservedWord = 0x4444;
    }
    void TearDown() override { rememberedScoreState = RememberedScoreState{}; }
};

TEST_F(ScoreRecordTest, WritingMasksTheFlagsAndRepeatsTheGroup)
{
    RememberedScoreState& r = rememberedScoreState;
    // All bits are set, so that the bits the writer masks out show as missing.
    r.flags = 0xFFFF;
    r.tool = 5;
    r.editorBar.flags = 0x21;
    r.editorBar.lengthIndex = 8;
    r.editorBar.snapIndex = 12;
    r.leftTop = 0x00200010;
    r.widthHeight = 0x01000200;
    uint8_t stored[kScoreRecordBytes];
    write_score_settings_record(stored);
    EXPECT_EQ(be32_at(stored), kScoreRecordMark);
    EXPECT_EQ(be16_at(stored + 4), 0x21);
    EXPECT_EQ(be16_at(stored + 6), 8);
    EXPECT_EQ(be16_at(stored + 8), 12);
    EXPECT_EQ(be16_at(stored + 10), 5);
    EXPECT_EQ(be32_at(stored + 12), 0x00200010u);
    EXPECT_EQ(be32_at(stored + 16), 0x01000200u);
    EXPECT_EQ(be16_at(stored + 20), 0x4444);
    EXPECT_EQ(be16_at(stored + 22), kScoreRecordFlags);
    // The second group is a byte-for-byte copy of the first.
    EXPECT_EQ(std::memcmp(stored, stored + 24, 24), 0);

    RememberedScoreState written = r;
    // Cleared so that the values checked next can come only from the stored bytes; r is a
    // reference and sees the new state.
    rememberedScoreState = RememberedScoreState{};
    ASSERT_EQ(read_score_settings_record(stored), 1);
    EXPECT_EQ(r.tool, 5);
    EXPECT_EQ(r.editorBar.snapIndex, 12);
    EXPECT_EQ(r.widthHeight, written.widthHeight);
    EXPECT_EQ(r.reservedWord, 0x4444);
    EXPECT_EQ(r.flags, kScoreRecordFlags);
}

TEST_F(ScoreRecordTest, TheMarkDecidesWhatIsTaken)
{
    const RememberedScoreState& r = rememberedScoreState;
    // the current form: the masked flags and the reserved word too; other flag bits stay
    auto current = stored_record(kScoreRecordMark, 0x0BAD, 0xFFFF);
    ASSERT_EQ(read_score_settings_record(current.data()), 1);
    // The record offers all 16 bits, but only those in the mask are taken; the other bits of
    // 0x800F stay as they were.
    EXPECT_EQ(r.flags, uint16_t(0x800F | kScoreRecordFlags));
    EXPECT_EQ(r.reservedWord, 0x0BAD);
    EXPECT_EQ(r.tool, 4);
    EXPECT_EQ(r.editorBar.flags, 0x0102);
    EXPECT_EQ(r.editorBar.lengthIndex, 7);
    EXPECT_EQ(r.editorBar.snapIndex, 11);
    EXPECT_EQ(r.leftTop, 0x00400030);
    EXPECT_EQ(r.widthHeight, 0x01E00280);

    // the older form: the bar words, the tool and the place, not the flags or the word
    rememberedScoreState = RememberedScoreState{};
    rememberedScoreState.flags = 0x800F;
    rememberedScoreState.reservedWord = 0x4444;
    auto old = stored_record(kScoreRecordOldMark, 0x0BAD, 0xFFFF);
    ASSERT_EQ(read_score_settings_record(old.data()), 1);
    // The record carried 0xFFFF and 0x0BAD here too, so unchanged values show that the older mark
    // makes the reader pass over both.
    EXPECT_EQ(r.flags, 0x800F);
    EXPECT_EQ(r.reservedWord, 0x4444);
    EXPECT_EQ(r.tool, 4);
    EXPECT_EQ(r.leftTop, 0x00400030);

    // a foreign record changes nothing
    rememberedScoreState = RememberedScoreState{};
    // The fields are filled as in a valid record; the mark alone causes the refusal.
    auto foreign = stored_record(0x00890919, 1, 0xFFFF);
    EXPECT_EQ(read_score_settings_record(foreign.data()), 0);
    EXPECT_EQ(r.tool, 0);
    EXPECT_EQ(r.widthHeight, 0);
}

TEST_F(ScoreRecordTest, ReadingRebuildsTheKeySpellingTable)
{
    scorePrefs.chromaticSpelling[1] = 1;  // 3 semitones up spelled as a sharp
    // The mark 0 is refused, yet the table must be rebuilt all the same, so the spelling does not
    // depend on a usable record.
    auto foreign = stored_record(0, 0, 0);
    read_score_settings_record(foreign.data());
    EXPECT_EQ(keyTable[0][3], kAccidentalSharp) << "D sharp in C major";
    EXPECT_EQ(keyTable[0][1], kAccidentalFlat) << "D flat: the flat choice";
    EXPECT_EQ(keyTable[0][2], int8_t(kScaleTone | kAccidentalNatural));
    // Preferences and table are both shared; restoring the first without rebuilding the second
    // would leave the D sharp spelling in place.
    scorePrefs = builtin_score_prefs();
    build_key_table();
}

}  // namespace
}  // namespace arrtest
