// A layout edit in an open score window: closing with Return writes the window's layout part
// into a layout track of its tracks, Escape drops it with the other edits.

#include <algorithm>
#include <string>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "score/layout_edits.h"
#include "score/layout_part.h"
#include "score/line_table.h"
#include "score/score_handler.h"
#include "score/score_window.h"
#include "song/model/member_set.h"

namespace arrtest {
namespace {

// Drives a score window with key events and checks what its layout leaves behind in the
// arrangement. The helpers open a window on the second track's part, set a bar style in it and
// send a key. A test then pumps until idle and expects no open window before it looks at the extra
// track records or opens the same part again. What a test compares across a close is copied out
// first.
class LayoutWindowTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
    }
    void TearDown() override
    {
        // Closes whichever window heads the list until none is left. A result of 0 ends the loop,
        // so a window that won't close can't hang the run; the count below then reports it.
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kScoreCloseDrop) == 0)
                break;
        EXPECT_EQ(openScoreWindowCount, 0);
        PartEditorTest::TearDown();
    }
    // A score window on the part of the second track (made at the first call).
    ChildWindow* open_on_the_part()
    {
        // The part is kept, so a second opening in the same test finds the same track and the
        // layout stored for it.
        if (part_ == nullptr) {
            add_track(0, "Flute");
            add_track(0, "Oboe");
            part_ = part_with_notes(1, 0, 1536 * 4, "Tune", {{0, 72}, {1536, 74}});
        }
        const int16_t slot = load_part_for_edit(part_);
        // The initializer fills entries 0 to 10; 11 to 15 start at zero. Entry 12 then gets a mask
        // with the slot's bit, so slot 3 gives 8.
        int16_t args[16] = {slot, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        args[12] = int16_t(1u << slot);
        ChildWindow* w = create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
        EXPECT_NE(w, nullptr);
        return w;
    }
    // The same, with a bar style set in it.
    ChildWindow* open_with_a_bar_style()
    {
        ChildWindow* w = open_on_the_part();
        if (w == nullptr)
            return nullptr;
        // set_bar_style takes no window argument, so this one is made current for the call and the
        // previous one put back.
        ScoreWindow* kept = currentScoreWindow;
        currentScoreWindow = static_cast<ScoreWindow*>(w->user);
        // Tick 1546 lies ten ticks inside the second bar, not on its bar line.
        EXPECT_EQ(set_bar_style(1536 + 10, 2), 1);
        currentScoreWindow = kept;
        return w;
    }
    TrackRecord* part_ = nullptr;
    static std::vector<int> layout_statuses(TrackRecord* track)
    {
        std::vector<int> out;
        const int16_t slot = load_part_for_edit(track);
        EXPECT_GE(slot, 0);
        // Skips the list's head and its last node: head, A, B, tail yields the statuses of A and
        // B.
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            out.push_back(e->status);
        release_edit_slot(slot);
        return out;
    }
    static int16_t key(ChildWindow* w, int16_t code)
    {
        w->args[0] = code;
        return send_window_event(w, kEventKey);
    }
};

TEST_F(LayoutWindowTest, ReturnStoresTheEditedLayoutInALayoutTrackOfTheWindowsTracks)
{
    ChildWindow* w = open_with_a_bar_style();
    ASSERT_NE(w, nullptr);
    key(w, 13);
    ASSERT_TRUE(pw::pump_until_idle());
    ASSERT_EQ(openScoreWindowCount, 0);
    TrackRecord* track = arrangement_table.extra_records[0];
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->track_class, kTrackClassStyle);
    EXPECT_STREQ(track->name, "Oboe");
    EXPECT_TRUE(member_set_holds(track, get_track(1, 0)->track_number));
    // The window was opened on the Oboe part alone, so the Flute must stay out of the set.
    EXPECT_FALSE(member_set_holds(track, get_track(0, 0)->track_number));
    const std::vector<int> statuses = layout_statuses(track);
    ASSERT_GE(statuses.size(), 5u);
    EXPECT_EQ(statuses[0], kLayoutHeaderStatus);
    EXPECT_EQ(statuses[1], kLayoutDataStatus);
    EXPECT_EQ(statuses[2], kLayoutEndBarStatus);
    // One style was set, so a count of 0 means it was lost and 2 that it was written twice.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 149), 1) << "the bar style";
}

TEST_F(LayoutWindowTest, AWindowOpenedAgainReadsItsStoredLayoutIntoTheLineTable)
{
    ChildWindow* w = open_with_a_bar_style();
    ASSERT_NE(w, nullptr);
    const auto* first = static_cast<ScoreWindow*>(w->user);
    EXPECT_EQ(first->layoutSettings->flags & 0x6000, 0x6000) << "nothing stored yet";
    auto styles_of = [](const ScoreWindow* score) {
        std::string seen;
        for (const ScoreSymbol* s = score->layoutSymbols->next; s != nullptr; s = s->next)
            if (symbol_type(s) == kSymBarStyle)
                seen += std::to_string(s->position) + "/" + std::to_string(static_cast<const BarLayoutSymbol*>(s)->barNumber) + " ";
        return seen;
    };
    const std::string set = styles_of(first);
    // Without this, two empty strings would compare equal further down and prove nothing.
    ASSERT_FALSE(set.empty());
    auto widths_of = [](const ScoreWindow* score) {
        std::vector<int> out;
        // Widths of all lines run together in one list, so the comparison covers their order but
        // not where lines break.
        for (const auto* l = static_cast<const LayoutLine*>(score->lineTable); l != nullptr; l = static_cast<const LayoutLine*>(l->next))
            for (const ScoreSymbol* b = l->bars; b != nullptr; b = b->next)
                out.push_back(static_cast<const LayoutBar*>(b)->width);
        return out;
    };
    const std::vector<int> widths = widths_of(first);
    key(w, 13);
    ASSERT_TRUE(pw::pump_until_idle());
    ASSERT_EQ(openScoreWindowCount, 0);

    // Opened without setting a style, so one found now can only come from the stored layout.
    w = open_on_the_part();
    ASSERT_NE(w, nullptr);
    auto* score = static_cast<ScoreWindow*>(w->user);
    EXPECT_EQ(stored_layout_format(), kLayoutFormat);
    EXPECT_EQ(score->layoutSettings->flags & 0x2000, 0);
    const auto* line = static_cast<const LayoutLine*>(score->lineTable);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->position, score->startTick);
    int bars = 0;
    for (const ScoreSymbol* b = line->bars; b != nullptr; b = b->next)
        ++bars;
    EXPECT_EQ(bars, line->barCount);
    EXPECT_EQ(score->rightTick, line->position + line->length) << "the first line is shown";
    EXPECT_EQ(styles_of(score), set) << "the bar style came back with the stored layout, at its bar";
    EXPECT_EQ(widths_of(score), widths) << "the stored widths, as they were";
}

TEST_F(LayoutWindowTest, EscapeDropsTheLayoutEditWithTheOthers)
{
    ChildWindow* w = open_with_a_bar_style();
    ASSERT_NE(w, nullptr);
    key(w, 9101);
    ASSERT_TRUE(pw::pump_until_idle());
    ASSERT_EQ(openScoreWindowCount, 0);
    // Return fills this same entry in the first test; here it must stay empty.
    EXPECT_EQ(arrangement_table.extra_records[0], nullptr);
}

}  // namespace
}  // namespace arrtest
