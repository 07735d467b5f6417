// Beat groups, automatic triplet marks, beam links, the voice display options and the chord
// columns of a system.
#include <gtest/gtest.h>
#include <vector>
#include "score/beat_groups.h"
#include "score/tests/meter_fixture.h"

namespace {

using scoretest::MeterTest;

class BeatGroups : public MeterTest {
protected:
    std::vector<TupletSymbol*> marks(const StaffRecord* staff)
    {
        std::vector<TupletSymbol*> out;
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymTuplet)
                out.push_back(static_cast<TupletSymbol*>(s));
        return out;
    }
    static std::vector<int32_t> starts(const StaffRecord* staff)
    {
        std::vector<int32_t> out;
        for (const ChordSymbol* c : chords_of(staff))
            if ((c->chordFlags & kChordBeamStart) != 0)
                out.push_back(c->position);
        return out;
    }
    // Each chord's next-in-beam position, -1 for none.
    static std::vector<int32_t> beams(const StaffRecord* staff)
    {
        std::vector<int32_t> out;
        for (const ChordSymbol* c : chords_of(staff))
            out.push_back(c->beamNext != nullptr ? c->beamNext->position : -1);
        return out;
    }
};

TEST_F(BeatGroups, ThreeTripletEighthsGetOneMarkOverTheirBeat)
{
    signature(0x0404);
    StaffRecord* staff = add_staff();
    for (int32_t at : {0, 128, 256})
        chord(staff, at, 128);
    chord(staff, 384, 192);
    chord(staff, 576, 192);
    ASSERT_EQ(beat_group_pass(0, 1536), 1);
    std::vector<TupletSymbol*> m = marks(staff);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->position, 0);
    EXPECT_EQ(m[0]->length, 384);
    EXPECT_EQ(m[0]->number, 3);
    EXPECT_NE(m[0]->key & kKeyAutomatic, 0);
    EXPECT_EQ(m[0]->next, chords_of(staff)[0]) << "in front of its first chord";
    // the triplets beam together, the eighths after them by their beat
    EXPECT_EQ(starts(staff), (std::vector<int32_t>{0, 384}));
    EXPECT_EQ(beams(staff), (std::vector<int32_t>{128, 256, -1, 576, -1}));
    // the chords are chained along the staff
    EXPECT_EQ(chords_of(staff)[2]->nextChord, chords_of(staff)[3]);
    // a second pass makes the mark again rather than a second one
    ASSERT_EQ(beat_group_pass(0, 1536), 1);
    EXPECT_EQ(marks(staff).size(), 1u);
}

TEST_F(BeatGroups, MarksCloseAtTheRangeEndAndNotInsideAStoredTuplet)
{
    signature(0x0404);
    StaffRecord* staff = add_staff();
    // a stored bracket over the first beat: its triplets get no mark
    auto* stored = static_cast<TupletSymbol*>(add(staff, kSymTuplet | kKeyLinked, 0));
    stored->length = 384;
    stored->number = 3;
    for (int32_t at : {0, 128, 256})
        chord(staff, at, 128);
    // triplet quarters over the second half, the last one running to the range end
    for (int32_t at : {768, 1024, 1280})
        chord(staff, at, 256);
    ASSERT_EQ(beat_group_pass(0, 1536), 1);
    std::vector<TupletSymbol*> m = marks(staff);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], stored);
    EXPECT_EQ(m[1]->position, 768);
    EXPECT_EQ(m[1]->length, 1536 - 768);
    // quarter-note triplets never beam
    EXPECT_EQ(starts(staff), (std::vector<int32_t>{0, 768, 1024, 1280}));
}

TEST_F(BeatGroups, AQuarterInsideAGroupEndsIt)
{
    signature(0x0404);
    StaffRecord* staff = add_staff();
    // one explicit group over the whole bar
    static_cast<GroupSymbol*>(add(staff, kSymGroup, 0))->length = 1536;
    chord(staff, 0, 192);
    chord(staff, 192, 192);
    chord(staff, 384, 384);   // the quarter
    chord(staff, 768, 192);
    chord(staff, 960, 192);
    chord(staff, 1152, 192, false);   // a rest: no beam reaches it
    chord(staff, 1344, 192);
    ASSERT_EQ(beat_group_pass(0, 1536), 1);
    EXPECT_EQ(starts(staff), (std::vector<int32_t>{0, 384, 768, 1344}));
    EXPECT_EQ(beams(staff), (std::vector<int32_t>{192, -1, -1, 960, -1, -1, -1}));
}

TEST_F(BeatGroups, GroupsFollowTheBeatsOrOneChordEach)
{
    signature(0x0608);
    StaffRecord* staff = add_staff();
    for (int32_t at = 0; at < 1152; at += 192)
        chord(staff, at, 192);
    ASSERT_EQ(beat_group_pass(0, 1152), 1);
    EXPECT_EQ(starts(staff), (std::vector<int32_t>{0, 576}));
    EXPECT_EQ(beams(staff), (std::vector<int32_t>{192, 384, -1, 768, 960, -1}));
    staff->displayFlags |= kStaffOneChordPerGroup;
    ASSERT_EQ(beat_group_pass(0, 1152), 1);
    EXPECT_EQ(starts(staff), (std::vector<int32_t>{0, 192, 384, 576, 768, 960}));
    EXPECT_EQ(beams(staff), (std::vector<int32_t>{-1, -1, -1, -1, -1, -1}));
}

TEST_F(BeatGroups, VoiceOptionsHideRestsAndMarkNotes)
{
    signature(0x0404);
    StaffRecord* staff = add_staff();
    ChordSymbol* note = chord(staff, 0, 384);
    ChordSymbol* rest = chord(staff, 384, 384, false);
    ChordSymbol* automatic = chord(staff, 768, 384, false);
    automatic->groupEnd->flags |= kSymbol8000;
    ScoreSymbol* restSymbol = rest->groupEnd;
    ScoreSymbol* automaticSymbol = automatic->groupEnd;
    auto* noteSymbol = static_cast<NoteSymbol*>(note->groupEnd);
    const auto reset = [&] {
        restSymbol->flags = uint16_t(restSymbol->flags & ~kSymbolHidden);
        automaticSymbol->flags = uint16_t(automaticSymbol->flags & ~kSymbolHidden);
    };
    // split mode on five lines: nothing is applied
    staff->layoutFlags = 0x10;
    ASSERT_EQ(beat_group_pass(0, 1536), 1);
    EXPECT_EQ(restSymbol->flags & kSymbolHidden, 0);
    EXPECT_EQ(noteSymbol->noteFlags & kNoteVoiceDisplay, 0);
    struct Case {
        uint8_t mode;
        bool restHidden, automaticHidden, noteBit;
    };
    staff->settings->polyphonyMode = 1;
    for (const Case c : {Case{0x00, true, true, false}, Case{0x01, false, false, false},
                         Case{0x80, false, true, false}, Case{0x11, false, false, true},
                         Case{0x21, false, false, true}}) {
        SCOPED_TRACE(int(c.mode));
        reset();
        staff->layoutFlags = c.mode;
        ASSERT_EQ(beat_group_pass(0, 1536), 1);
        EXPECT_EQ((restSymbol->flags & kSymbolHidden) != 0, c.restHidden);
        EXPECT_EQ((automaticSymbol->flags & kSymbolHidden) != 0, c.automaticHidden);
        EXPECT_EQ((noteSymbol->noteFlags & kNoteVoiceDisplay) != 0, c.noteBit);
    }
    // the settings' flag forbids the rests that mode 0x01 would show
    reset();
    staff->layoutFlags = 0x01;
    staff->settings->flags |= kSettingsVoiceDisplay;
    ASSERT_EQ(beat_group_pass(0, 1536), 1);
    EXPECT_NE(restSymbol->flags & kSymbolHidden, 0);
    // a further voice of a group hides its line-start symbols
    ScoreSymbol* bar = add(staff, 5 | kKeyLineStart, 1536 - 1);
    staff->layoutFlags = 0x04 | 0x01;
    ASSERT_EQ(beat_group_pass(0, 1536), 1);
    EXPECT_NE(bar->flags & kSymbolHidden, 0);
}

TEST_F(BeatGroups, ColumnsLinkTheChordsOfOneTickAcrossTheSystem)
{
    signature(0x0404);
    StaffRecord* a = add_staff(0);
    StaffRecord* b = add_staff(1);
    one_system();
    window_.leftTick = 384;
    window_.rightTick = 1536;
    chord(a, 0, 384);   // before the left tick: not taken
    ChordSymbol* a1 = chord(a, 384, 384);
    ChordSymbol* a2 = chord(a, 1152, 384);
    ChordSymbol* b1 = chord(b, 384, 192);
    ChordSymbol* b2 = chord(b, 576, 192);
    ChordSymbol* secondary = chord(b, 576, 192);
    secondary->flags |= kSymbol8000;
    ChordSymbol* b3 = chord(b, 1152, 192);
    chord(b, 1536, 192);   // at the right tick: not taken
    column_pass();
    EXPECT_EQ(a1->nextStaffColumn, b1);
    EXPECT_EQ(b1->nextStaffColumn, nullptr);
    EXPECT_EQ(a1->nextInTime, b2);
    EXPECT_EQ(b2->nextStaffColumn, nullptr);
    EXPECT_EQ(b2->nextInTime, a2);
    EXPECT_EQ(a2->nextStaffColumn, b3);
    EXPECT_EQ(a2->nextInTime, nullptr);
    // the system walk visits them column by column
    std::vector<ChordSymbol*> seen;
    for_each_column(
        [](ChordSymbol* c, void* user) -> int16_t {
            static_cast<std::vector<ChordSymbol*>*>(user)->push_back(c);
            return 1;
        },
        a1, kScoreEnd, &seen);
    EXPECT_EQ(seen, (std::vector<ChordSymbol*>{a1, b1, b2, a2, b3}));
}

}  // namespace
