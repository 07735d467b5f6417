// The track inspector over an open arrangement window: which record it shows, full and
// partial redraws, the rows a press and a key reach, and the row helpers' geometry.

#include <algorithm>
#include <string>
#include <vector>
#include "editors/tests/arrangement_fixture.h"
#include "editors/track_inspector.h"
#include "shell/windows/child_windows.h"

namespace {

using namespace arrtest;

// Records what the panel calls: handlers built from one template write their class number and the
// rectangle's top into this shared log. The fixture opens an arrangement with a MIDI track, an
// audio track and a part, selects the MIDI track, shows the panel and clears the log once the
// window has settled. Tests then redraw with a mask, press at a point or pass a row's top, and
// compare the log with the tops expected from the table. The last test checks the table and
// rectangle helpers without a window.
std::vector<std::string> g_log;

// One handler and one row table per class number, so a log entry such as "value 4 …" tells which
// class's table the panel used.
template <int Class>
struct LoggingClass {
    // Logs the top as received. Labels get the row's full rectangle while values and clicks get it
    // inset by one, so a label's number is one lower than its value's.
    static void label(const ClassicRect* r) { g_log.push_back("label " + std::to_string(Class) + " " + std::to_string(r->top)); }
    static void value(TrackRef*, const ClassicRect* r)
    {
        g_log.push_back("value " + std::to_string(Class) + " " + std::to_string(r->top));
    }
    static void click(TrackRef* ref, const ClassicRect* r)
    {
        g_log.push_back("click " + std::to_string(Class) + " " + std::to_string(r->top) + " " + ref->track->name);
    }
    // Row k answers to mask bit k, so bit 3 is the row at top 110. The gaps of ten between rows
    // give a press somewhere to miss, and the fifth row has no click. The closing row ends both
    // kinds of walk: drawing and presses stop at its null label, the key search at its zero top.
    static inline InspectorRow rows[6] = {
        {{3, 50, 78, 60}, label, value, click},  {{3, 70, 78, 80}, label, value, click},
        {{3, 90, 78, 100}, label, value, click}, {{3, 110, 78, 120}, label, value, click},
        {{3, 130, 78, 140}, label, value, nullptr}, {{0, 0, 0, 0}, nullptr, nullptr, nullptr}};
    static intptr_t handler(TrackRef*, int16_t code, void*)
    {
        if (code == kClassId)
            return Class;
        if (code == kClassInspectorRows)
            return reinterpret_cast<intptr_t>(rows);
        return 0;
    }
};

class TrackInspector : public ArrangementWindowTest {
protected:
    void SetUp() override
    {
        ArrangementWindowTest::SetUp();
        // Leaves just the two logging classes in the table, so rows come from no other handler.
        std::fill(std::begin(trackClassTable), std::end(trackClassTable), nullptr);
        register_track_class(LoggingClass<kTrackClassMidi>::handler);
        register_track_class(LoggingClass<kTrackClassAudio>::handler);
        ASSERT_EQ(new_arrangement(0), 1);
        keys = add_track(0, "Keys");
        drums = add_track(0, "Drums");
        // Sets the byte directly, without the events of a class change.
        drums->track_class = kTrackClassAudio;
        verse = add_part(0, 0, 0, 1536, "Verse");
        // A selected part would take precedence over the selected track, and the tests begin with
        // the track shown.
        verse->flags &= uint8_t(~kRecordSelected);  // placing a part selects it
        keys->flags |= kRecordSelected;
        ASSERT_NE(open_arrangement(0, 0), nullptr);
        view = get_arrangement_view(0);
        // Toggling a panel that is already open would hide it, so the flag is checked first.
        if ((view->flags & kViewInspector) == 0)
            toggle_inspector(view);
        // Opening the window may paint the panel; letting that finish before the log is cleared
        // keeps those entries out of the tests.
        ASSERT_TRUE(pw::pump_until_idle());
        g_log.clear();
    }
    void TearDown() override
    {
        std::fill(std::begin(trackClassTable), std::end(trackClassTable), nullptr);
        ArrangementWindowTest::TearDown();
    }
    // redraw_inspector does not choose a draw target itself, so the window is pushed around the
    // call.
    void redraw(uint16_t mask)
    {
        g_log.clear();
        push_and_draw_to(view->window);
        redraw_inspector(view, mask);
        pop_draw_target();
    }
    // Rows as the panel places them: the row's top in the window, inset by one.
    int16_t at(int16_t top) const { return int16_t(view->inspectorRect.top + top + 1); }
    // Builds the entry for a value or click, whose top includes the inset of one. For a label the
    // tests subtract that one again.
    std::string entry(const char* what, int cls, int16_t top) const
    {
        return std::string(what) + " " + std::to_string(cls) + " " + std::to_string(at(top));
    }
    // inspector_click reads the point from the window's first two arguments, so it is placed there
    // first.
    void press(int16_t x, int16_t y)
    {
        view->window->args[0] = x;
        view->window->args[1] = y;
        g_log.clear();
        inspector_click(view);
    }

    ArrangementView* view = nullptr;
    TrackRecord* keys = nullptr;
    TrackRecord* drums = nullptr;
    TrackRecord* verse = nullptr;
};

TEST_F(TrackInspector, ThePanelShowsTheSelectedPartBeforeTheSelectedTrack)
{
    EXPECT_EQ(inspector_width(view), kInspectorWidth);
    EXPECT_EQ(view->inspectorRect.right - view->inspectorRect.left, kInspectorWidth);
    // The tests change the selection flags directly; the record is looked up afresh on each call.
    EXPECT_EQ(inspector_record(view), keys);
    verse->flags |= kRecordSelected;
    EXPECT_EQ(inspector_record(view), verse);
    verse->flags &= uint8_t(~kRecordSelected);
    keys->flags &= uint8_t(~kRecordSelected);
    EXPECT_EQ(inspector_record(view), nullptr);
    toggle_inspector(view);
    EXPECT_EQ(inspector_width(view), 0);
    // A hidden panel neither draws nor opens a row.
    redraw(0);
    EXPECT_TRUE(g_log.empty());
    // The row at top 50 exists, so the refusal comes from the hidden panel.
    EXPECT_EQ(open_inspector_row_by_key(view, LoggingClass<kTrackClassMidi>::rows, 50), 0);
}

TEST_F(TrackInspector, AMaskRedrawsItsRowsOnlyAndAClassChangeRepaintsEverything)
{
    redraw(0);  // whatever was shown before, this is a full repaint now
    // The redraw before it left the MIDI class remembered, which lets this mask take the partial
    // path.
    redraw(1 << 3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"label 1 " + std::to_string(at(110) - 1), entry("value", 1, 110)}));
    // Bits 0 and 4 pick the tops 50 and 130, drawn in table order.
    redraw((1 << 0) | (1 << 4));
    EXPECT_EQ(g_log, (std::vector<std::string>{"label 1 " + std::to_string(at(50) - 1), entry("value", 1, 50),
                                               "label 1 " + std::to_string(at(130) - 1), entry("value", 1, 130)}));
    // Mask 0 on the same record: every class row, no name row.
    redraw(0);
    // The name row is drawn by functions that do not log, so the count covers the class rows
    // alone.
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const std::string& s) { return s.rfind("value 1", 0) == 0; }),
              5);
    // The shown record's class changed: the whole panel, whatever the mask.
    keys->flags &= uint8_t(~kRecordSelected);
    drums->flags |= kRecordSelected;
    // The remembered class is 1 and the record now shown has 4, so the mask is ignored and five
    // labels of class 4 are expected.
    redraw(1 << 3);
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const std::string& s) { return s.rfind("label 4", 0) == 0; }),
              5);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), std::string("value 1 ") + std::to_string(at(110))), 0);
}

TEST_F(TrackInspector, APressRunsTheRowUnderItAndDrawsItsValueAgain)
{
    const int16_t x = int16_t(view->inspectorRect.left + 10);
    // 95 lies in the row from 90 to 100. The click comes first and the value after it, so the
    // panel shows what the click changed.
    press(x, int16_t(view->inspectorRect.top + 95));
    EXPECT_EQ(g_log, (std::vector<std::string>{entry("click", 1, 90) + " Keys", entry("value", 1, 90)}));
    // A row without a click still draws its value; between rows nothing happens.
    press(x, int16_t(view->inspectorRect.top + 135));
    EXPECT_EQ(g_log, (std::vector<std::string>{entry("value", 1, 130)}));
    // 65 falls between the rows ending at 60 and starting at 70.
    press(x, int16_t(view->inspectorRect.top + 65));
    EXPECT_TRUE(g_log.empty());
    // The part's rows once it is selected.
    verse->flags |= kRecordSelected;
    // The same table is used, but the click now receives the part's record, as the name in the
    // entry shows.
    press(x, int16_t(view->inspectorRect.top + 55));
    EXPECT_EQ(g_log, (std::vector<std::string>{entry("click", 1, 50) + " Verse", entry("value", 1, 50)}));
}

TEST_F(TrackInspector, AKeyOpensOnlyARowOfTheTable)
{
    const InspectorRow* rows = LoggingClass<kTrackClassMidi>::rows;
    // The key is the row's top as written in the table, not a window coordinate.
    EXPECT_EQ(open_inspector_row_by_key(view, rows, 70), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{entry("click", 1, 70) + " Keys", entry("value", 1, 70)}));
    g_log.clear();
    // Zero is the top of the closing row, 71 misses a row by one, and 241 is not in the table.
    for (int16_t top : {int16_t(0), int16_t(71), int16_t(241)})
        EXPECT_EQ(open_inspector_row_by_key(view, rows, top), 0) << top;
    EXPECT_TRUE(g_log.empty());
    // With nothing selected there is no record to hand to the row.
    keys->flags &= uint8_t(~kRecordSelected);
    EXPECT_EQ(open_inspector_row_by_key(view, rows, 70), 0);
}

TEST(InspectorTables, AStoredTableIsTurnedIntoLeftTopRightBottom)
{
    // Stored in the order top, left, bottom, right. The labels do nothing, but they must not be
    // null, because a null label ends the walk.
    InspectorRow rows[3] = {{{55, 3, 73, 78}, [](const ClassicRect*) {}, nullptr, nullptr},
                            {{141, 3, 777, 78}, [](const ClassicRect*) {}, nullptr, nullptr},
                            {{0, 0, 0, 0}, nullptr, nullptr, nullptr}};
    transpose_inspector_table(rows);
    EXPECT_EQ(rows[0].rect.left, 3);
    EXPECT_EQ(rows[0].rect.top, 55);
    EXPECT_EQ(rows[0].rect.right, 78);
    EXPECT_EQ(rows[0].rect.bottom, 73);
    // The second row shows that the walk goes on past the first.
    EXPECT_EQ(rows[1].rect.bottom, 777);
    const ClassicRect r{3, 10, 78, 28};
    const ClassicRect box = value_box(&r);
    EXPECT_EQ(box.right - box.left, kValueBoxWidth);
    EXPECT_EQ(box.top, 10);
}

}  // namespace
