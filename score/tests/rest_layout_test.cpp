// Rests as the score window lays out an opened part: whole-bar rests centred between the bar
// lines around them, which stand at one x over the staves of a system.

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

namespace arrtest {
namespace {

class RestLayout : public ScoreFixture {
protected:
    // The program's own glyph boxes, so that rests measure as they are drawn.
    void SetUp() override
    {
        ScoreFixture::SetUp();
        load_glyph_table();
        ASSERT_TRUE(glyphTable != nullptr);
    }
    void TearDown() override
    {
        ScoreFixture::TearDown();
        free_glyph_table();
    }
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

}  // namespace
}  // namespace arrtest
