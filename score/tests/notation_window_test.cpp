// Score windows opened through the real import and open path on songs that python3-mido wrote
// (score/tests/data/triplets.mid and scale_sharp.mid, scripts/tests/make_notation_cases.py):
// the beat groups and automatic triplet marks of the interpreted staves.

#include <string>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "score/beat_groups.h"
#include "score/interpretation.h"
#include "score/score_handler.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "tools/songdump/song_dump.h"

namespace arrtest {
namespace {

// Fixture for tests that load a song with open_file, let the window build its staves, then flatten
// a staff's symbol list with columns_of into plain positions that can be compared with expected
// lists.
class NotationWindowTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        install_dump_shell();
    }
    void TearDown() override
    {
        // The globals are cleared before the windows close, so neither is left pointing at a
        // window or staff that the loop destroys. The base fixture is torn down last, after the
        // windows are gone.
        currentScoreWindow = nullptr;
        currentStaff = nullptr;
        // The list head is read again after each close. A result of 0 ends the loop, which would
        // otherwise try the same window forever.
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kScoreCloseDrop) == 0)
                break;
        PartEditorTest::TearDown();
    }
    // The file's "Music" track in a score window, its display quantise byte set first.
    ScoreWindow* open_file(const char* name, uint8_t quantise)
    {
        std::string error;
        EXPECT_TRUE(load_dump_file(std::string(LUMISEL_TEST_DATA) + "/" + name, error)) << error;
        TrackRecord* music = nullptr;
        // The walk ends at the first null track. It does not stop at a match, so with duplicate
        // names the last "Music" track is used.
        for (int16_t i = 0; TrackRecord* t = get_track(i, 0); ++i)
            if (std::string(t->name) == "Music")
                music = t;
        EXPECT_NE(music, nullptr);
        // ASSERT macros need a void function, so failure is passed on by returning null, which the
        // tests assert against.
        if (music == nullptr)
            return nullptr;
        music->setting_46 = quantise;
        const int16_t slot = load_part_for_edit(music->part_next);
        EXPECT_GE(slot, 0);
        // The last two values are one 32-bit mask with the slot's bit set, split into low and high
        // words: slot 3 gives 8 and 0, slot 17 gives 0 and 2.
        int16_t args[16] = {slot, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, int16_t((1u << slot) & 0xFFFF),
                            int16_t((1u << slot) >> 16)};
        ChildWindow* w = create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
        EXPECT_NE(w, nullptr);
        auto* score = w != nullptr ? static_cast<ScoreWindow*>(w->user) : nullptr;
        currentScoreWindow = score;
        return score;
    }
    struct Columns {
        std::vector<int32_t> notes;       // positions of the note columns
        std::vector<int32_t> beamStarts;  // of the note columns that start a beam group
        std::vector<int32_t> triplets;    // positions of the automatic triplet marks
    };
    static Columns columns_of(const StaffRecord* staff)
    {
        Columns c;
        for (const ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
            // Marks are picked out by key before the chord filter below, which would skip a symbol
            // of another type.
            if (s->key == kAutomaticTripletKey)
                c.triplets.push_back(s->position);
            if (symbol_type(s) != kSymChord || s->position == kScoreEnd)
                continue;
            const auto* chord = static_cast<const ChordSymbol*>(s);
            // Chord columns without notes, such as rests, are left out of both lists, so
            // beamStarts is always a subset of notes.
            if ((chord->chordFlags & kChordNotes) == 0)
                continue;
            c.notes.push_back(s->position);
            if ((chord->chordFlags & kChordBeamStart) != 0)
                c.beamStarts.push_back(s->position);
        }
        return c;
    }
};

TEST_F(NotationWindowTest, EighthTripletsGroupByTheBeatUnderTheirMarks)
{
    // Both nibbles hold the grid number less one: 11 and 11 make 0xBB.
    ScoreWindow* w = open_file("triplets.mid", uint8_t((12 - 1) << 4 | (12 - 1)));   // an eighth-triplet grid
    ASSERT_NE(w, nullptr);
    const Columns c = columns_of(w->firstStaff);
    std::vector<int32_t> beats, thirds;
    // Eight beats of 384 ticks, each in steps of 128: beat 2 gives 768, 896 and 1024. The quarters
    // follow at 8 x 384 = 3072.
    for (int32_t beat = 0; beat < 8; ++beat) {
        beats.push_back(beat * 384);
        for (int32_t k = 0; k < 3; ++k)
            thirds.push_back(beat * 384 + k * 128);
    }
    std::vector<int32_t> all = thirds;
    for (int32_t q = 0; q < 4; ++q)
        all.push_back(3072 + q * 384);
    EXPECT_EQ(c.notes, all) << "three columns to a beat, then the quarters";
    EXPECT_EQ(c.triplets, beats) << "a triplet mark over every beat of triplets";
    std::vector<int32_t> starts = beats;
    for (int32_t q = 0; q < 4; ++q)
        starts.push_back(3072 + q * 384);
    EXPECT_EQ(c.beamStarts, starts) << "each beat's triplets one beam group, each quarter its own";
}

TEST_F(NotationWindowTest, AScaleOfEighthsIsBeamedByTheBeat)
{
    ScoreWindow* w = open_file("scale_sharp.mid", uint8_t((13 - 1) << 4 | (13 - 1)));   // an eighth grid
    ASSERT_NE(w, nullptr);
    const Columns c = columns_of(w->firstStaff);
    // Stops the test before the loop can index past the end; further columns are allowed.
    ASSERT_GE(c.notes.size(), 15u);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(c.notes[i], int32_t(i) * 192) << i;
    EXPECT_TRUE(c.triplets.empty());
    std::vector<int32_t> starts;
    // Expected starts come from the columns found, so those after the fifteenth are checked too: 0
    // and 384 start a group, 192 does not.
    for (const int32_t at : c.notes)
        if (at % 384 == 0)
            starts.push_back(at);
    EXPECT_EQ(c.beamStarts, starts) << "two eighths to a beam group";
}

}  // namespace
}  // namespace arrtest
