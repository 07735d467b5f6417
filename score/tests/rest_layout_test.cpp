// Rests as the score window lays out an opened part: whole-bar rests centred between the bar
// lines around them, which stand at one x over the staves of a system.

#include <algorithm>
#include <string>
#include <vector>
#include "score/glyph_table.h"
#include "score/interpretation.h"
#include "score/layout_edits.h"
#include "score/rest_symbols.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"
#include "score/tests/score_window_fixture.h"
#include "tools/songdump/song_dump.h"

namespace arrtest {
namespace {

class RestLayout : public ScoreFixture {
protected:
    // The program's own glyph boxes, so that rests measure as they are drawn (loaded here
    // unless the score's start-up has loaded them, and then left to it).
    void SetUp() override
    {
        ScoreFixture::SetUp();
        keptMetrics_ = defaultStaffMetrics;
        ownsGlyphs_ = glyphTable == nullptr;
        if (ownsGlyphs_)
            load_glyph_table();
        ASSERT_TRUE(glyphTable != nullptr);
    }
    void TearDown() override
    {
        ScoreFixture::TearDown();
        if (ownsGlyphs_)
            free_glyph_table();
        // the staves' drawing wrote their step into the default record
        defaultStaffMetrics = keptMetrics_;
        select_staff_metrics(nullptr);
    }
    bool ownsGlyphs_ = false;
    StaffMetrics keptMetrics_{};
    // The x of every bar line of the staff after its line-start one, by position.
    static std::vector<std::pair<int32_t, int16_t>> bar_lines(const StaffRecord* staff)
    {
        std::vector<std::pair<int32_t, int16_t>> out;
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymBarLine && s->position != staff->position)
                out.emplace_back(s->position, static_cast<BarLineSymbol*>(s)->x);
        return out;
    }
    static std::vector<RestSymbol*> rests(const StaffRecord* staff)
    {
        std::vector<RestSymbol*> out;
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymRest)
                out.push_back(static_cast<RestSymbol*>(s));
        return out;
    }
};

// A split track whose notes all lie above the split: the lower staff shows a whole-bar rest
// in each bar. Its bar lines stand where the upper staff's do (the upper staff's are drawn
// through it), and each rest after the first bar stands halfway between the bar lines of its
// bar, not between the place its own staff's columns reach and the next bar's notes.
TEST_F(RestLayout, WholeBarRestsOfALowerStaffStandInTheMiddleOfTheirBars)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 3 * 1536, "Music",
                                        {{0, 72}, {192, 74}, {384, 76}, {576, 77}, {768, 79}, {1152, 81},
                                         {1536, 72}, {1920, 74}, {2304, 76}, {2688, 77},
                                         {3072, 72}, {3264, 74}, {3456, 76}});
    get_track(0, 0)->setting_48 = 60;
    ScoreWindow* w = open_score({load_part_for_edit(part)});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->staffCount, 2);
    StaffRecord* upper = w->firstStaff;
    StaffRecord* lower = upper->nextStaff;
    const auto bars = bar_lines(upper);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bar_lines(lower), bars);
    const std::vector<RestSymbol*> shown = rests(lower);
    ASSERT_EQ(shown.size(), 3u);
    use_staff_metrics(lower);
    for (size_t i = 1; i < shown.size(); ++i) {
        RestSymbol* r = shown[i];
        ASSERT_NE(r->flags & kRestWholeBar, 0);
        EXPECT_EQ(r->position, bars[i - 1].first);
        ClassicRect box{};
        ASSERT_EQ(rest_bounds(&box, r, 1), 1);
        const int middle = (bars[i - 1].second + bars[i].second) / 2;
        EXPECT_NEAR((box.left + box.right) / 2, middle, 16) << "the rest of bar " << i + 1;
    }
}

// The scale in B flat split at middle C: the lower staff's last bar ends with the scale's
// last note on the fourth beat and an eighth rest after it, where the upper staff holds one
// quarter rest. Every chord of both staves stands in the system's column chain, and along
// each staff the chords stand left to right, the last rest inside its bar.
TEST_F(RestLayout, AChordAfterTheFirstStaffsLastChordIsSpacedInItsBar)
{
    std::string error;
    install_dump_shell();
    ASSERT_TRUE(load_dump_file(LUMISEL_TEST_DATA "/scale_flat.mid", error)) << error;
    TrackRecord* music = nullptr;
    for (int16_t i = 0; TrackRecord* t = get_track(i, 0); ++i)
        if (std::string(t->name) == "Music")
            music = t;
    ASSERT_NE(music, nullptr);
    music->setting_46 = uint8_t((10 - 1) << 4 | (10 - 1));   // the import's eighth grids
    music->setting_48 = 60;
    ScoreWindow* w = open_score({load_part_for_edit(music->part_next)});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->staffCount, 2);
    std::vector<const ChordSymbol*> chained;
    ChordSymbol* head = nullptr;
    for (ScoreSymbol* s = w->firstStaff->next; head == nullptr && s != nullptr; s = s->next)
        if (is_chord(s) && (s->flags & kSymbol8000) == 0)
            head = static_cast<ChordSymbol*>(s);
    for (ChordSymbol* c = head; c != nullptr && c->position != kScoreEnd; c = c->nextInTime)
        for (ChordSymbol* d = c; d != nullptr; d = d->nextStaffColumn)
            chained.push_back(d);
    const StaffRecord* lower = w->firstStaff->nextStaff;
    bool restAtTheEnd = false;
    for (const StaffRecord* staff : {static_cast<const StaffRecord*>(w->firstStaff), lower}) {
        int previous = -1;
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
            if (!is_chord(s) || (s->flags & kSymbol8000) != 0)
                continue;
            const auto* c = static_cast<const ChordSymbol*>(s);
            EXPECT_TRUE(std::find(chained.begin(), chained.end(), c) != chained.end())
                << "the chord at " << c->position << " of staff " << staff->index;
            EXPECT_GT(c->x, previous) << "the chord at " << c->position << " of staff " << staff->index;
            previous = c->x;
            restAtTheEnd = staff == lower && c->position == 2880 && (c->chordFlags & kChordNotes) == 0;
        }
        const auto bars = bar_lines(staff);
        ASSERT_FALSE(bars.empty());
        EXPECT_LT(previous, bars.back().second) << "the last chord before the closing bar line";
    }
    EXPECT_TRUE(restAtTheEnd) << "an eighth rest after the scale's last note";
}

}  // namespace
}  // namespace arrtest

