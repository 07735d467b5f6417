// The arrangement window over the shell's frame: opening with a new or a stored view, the
// tick, discarding on close, the view image, layout and zoom edges, and the part area of a
// generated 16-track arrangement against golden images at two zoom steps.

#include <cstring>
#include <vector>
#include "editors/arrangement_layout.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/editor_links.h"
#include "editors/part_drawing.h"
#include "editors/track_classes.h"
#include "editors/tests/arrangement_fixture.h"
#include "platform/base/clock.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/surface.h"
#include "platform/win/painting/paint.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/window.h"
#include "sequencer/sequencer_link.h"
#include "shell/drawing/bitmaps.h"
#include "shell/start/application.h"
#include "shell/start/system_services.h"

namespace {

using namespace arrtest;

TEST_F(ArrangementWindowTest, ANewViewStartsWithItsPresetsAndAltCloseDiscardsTheArrangement)
{
    build_sixteen(0);
    std::strcpy(arrangement_file_name(0), "Verse");
    ChildWindow* window = open_arrangement(0, 0);
    ASSERT_NE(window, nullptr);
    ArrangementView* view = get_arrangement_view(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->window, window);
    EXPECT_EQ(window->user, view);
    EXPECT_EQ(activeView, view);
    EXPECT_EQ(view->zoomIndex, 6);
    EXPECT_EQ(view->ticksPerPixel, 48);
    EXPECT_EQ(view->rowHeight, 17);
    EXPECT_EQ(view->listWidth, 200);
    EXPECT_EQ(view->leftTick, -1536);
    EXPECT_EQ(view->snapMode, 1);
    EXPECT_EQ(view->quantiseIndex, 10);
    EXPECT_EQ(view->tool, 1);
    EXPECT_EQ(view->scoreMark, kScoreMark);
    EXPECT_EQ(view->flags & (kViewWindowOpen | kViewActivated), kViewWindowOpen | kViewActivated);
    EXPECT_EQ(view->rightTick, view->leftTick + 48 * (view->partRect.right - view->partRect.left));
    EXPECT_EQ(view->listRect.left, 0);
    EXPECT_EQ(view->partRect.left, view->listWidth + 1);
    EXPECT_EQ(view->partRect.right, window->width - 19);
    // The title carries the name in the slot's companion record.
    EXPECT_EQ(pw::window_text(window->window), std::string(get_track_text(1075)) + "Verse");
    // The first track is selected when nothing was.
    EXPECT_NE(get_track(0, 0)->flags & kRecordSelected, 0);

    arrangementRedrawFlags = kArrangeRedrawParts | kArrangeRedrawRuler;
    EXPECT_EQ(send_window_event(window, kEventTick), 0);
    EXPECT_EQ(arrangementRedrawFlags, 0) << "the tick runs the deferred redraw";

    window->args[0] = kCloseQuit;
    EXPECT_EQ(close_arrangement_window(window), 1);
    EXPECT_EQ(arrangement_table.heads[0], nullptr);
    EXPECT_EQ(get_arrangement_view(0), nullptr);
    EXPECT_EQ(current_arrangement, -1);
    EXPECT_EQ(activeView, nullptr);
}

TEST_F(ArrangementWindowTest, ThePartAreaFollowsTheSongOnlyWhileFollowingIsOn)
{
    ASSERT_EQ(new_arrangement(0), 1);
    ASSERT_NE(open_arrangement(0, 0), nullptr);
    ArrangementView* view = get_arrangement_view(0);
    ASSERT_EQ(current_arrangement, 0);
    const int32_t left = view->leftTick;
    const int32_t beyond = view->rightTick + 4 * 1536;
    follow_song_switch = 0;
    arrangement_follow_position(beyond, view);
    EXPECT_EQ(view->shownPosition, beyond);
    EXPECT_EQ(view->leftTick, left) << "following is off";
    follow_song_switch = 1;
    arrangement_follow_position(beyond + 1536, view);
    EXPECT_EQ(view->leftTick, beyond + 1536 - 1536) << "one bar before the position";
}

// The tick moves the position line to where the song is heard, drawing it on the tick's own
// context: each move erases the line where it stood, so the way back leaves the window as it was.
TEST_F(ArrangementWindowTest, TheTickMovesThePositionLineAndLeavesNothingWhereItStood)
{
    static int32_t heard;
    struct Restore {
        int32_t (*position)() = sequencer_link.panel_position;
        int16_t follow = follow_song_switch;
        ~Restore()
        {
            sequencer_link.panel_position = position;
            follow_song_switch = follow;
        }
    } restore;
    sequencer_link.panel_position = [] { return heard; };
    follow_song_switch = 0;
    build_sixteen(0);
    ChildWindow* window = open_arrangement(0, 0);
    ASSERT_NE(window, nullptr);
    ArrangementView* view = get_arrangement_view(0);
    ASSERT_TRUE(pw::pump_until_idle());
    const int32_t start = view->shownPosition;
    const plat::win::Point origin = plat::win::client_to_screen(window->window, {0, 0});
    const plat::win::Rect area{origin.x + view->rulerRect.left, origin.y + view->rulerRect.top,
                               origin.x + view->partRect.right, origin.y + view->partRect.bottom};
    const auto grab = [&] {
        std::vector<uint32_t> pixels;
        const plat::gfx::GdiId shot = plat::win::grab_screen(area);
        EXPECT_TRUE(shot);
        if (!shot)
            return pixels;
        const plat::gfx::Surface& s = *plat::gfx::bitmap_surface(shot);
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                pixels.push_back(s.rgb(x, y));
        plat::gfx::object_delete(shot);
        return pixels;
    };
    const int width = area.right - area.left;
    const int row = view->partRect.top + 20 - view->rulerRect.top;
    const auto column = [&](int32_t position) { return tick_to_x(view, position) - view->rulerRect.left; };
    const std::vector<uint32_t> first = grab();
    ASSERT_FALSE(first.empty());

    const int32_t a = view->leftTick + 123 * view->ticksPerPixel;
    const int32_t b = a + 200 * view->ticksPerPixel;
    ASSERT_LT(b, view->rightTick);
    heard = a;
    send_window_event(window, kEventTick);
    EXPECT_EQ(view->shownPosition, a);
    std::vector<uint32_t> now = grab();
    ASSERT_EQ(now.size(), first.size());
    const size_t at_a = size_t(row) * width + size_t(column(a));
    const size_t at_b = size_t(row) * width + size_t(column(b));
    EXPECT_NE(now[at_a], first[at_a]) << "the line where the song is heard";

    heard = b;
    send_window_event(window, kEventTick);
    EXPECT_EQ(view->shownPosition, b);
    now = grab();
    EXPECT_EQ(now[at_a], first[at_a]) << "erased where it stood";
    EXPECT_NE(now[at_b], first[at_b]);

    heard = start;
    send_window_event(window, kEventTick);
    EXPECT_EQ(view->shownPosition, start);
    EXPECT_TRUE(grab() == first) << "back where it started, nothing else left drawn";
}

TEST_F(ArrangementWindowTest, OnlyTheCurrentArrangementsTickUpdatesTheTrackActivity)
{
    static int updates;
    updates = 0;
    editor_links.update_track_activity = [] { ++updates; };
    ASSERT_EQ(new_arrangement(0), 1);
    ChildWindow* window = open_arrangement(0, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(current_arrangement, 0);
    send_window_event(window, kEventTick);
    send_window_event(window, kEventTick);
    EXPECT_EQ(updates, 2) << "once a tick";
    current_arrangement = 1;
    send_window_event(window, kEventTick);
    EXPECT_EQ(updates, 2) << "another arrangement is current";
    current_arrangement = 0;
    editor_links.update_track_activity = nullptr;
}

TEST_F(ArrangementWindowTest, RenamingAPartRenamesItsCopiesAndWithCtrlEveryPartOfItsTrack)
{
    ASSERT_EQ(new_arrangement(0), 1);
    add_track(0, "Keys");
    add_track(0, "Bass");
    TrackRecord* verse = add_part(0, 0, 0, 1536, "A");
    TrackRecord* copy = add_part(0, 0, 3072, 1536, "B");
    TrackRecord* own = add_part(0, 0, 6144, 1536, "C");
    TrackRecord* elsewhere = add_part(0, 1, 0, 1536, "D");
    TrackRecord* kept = add_part(0, 1, 3072, 1536, "E");
    ASSERT_NE(open_arrangement(0, 0), nullptr);
    ArrangementView* view = get_arrangement_view(0);
    // B, D and E share A's data; E keeps its own name.
    PackedEvent* const data[3] = {copy->data, elsewhere->data, kept->data};
    copy->data = elsewhere->data = kept->data = verse->data;
    kept->flags |= 0x80;
    const ClassicRect cell{10, 10, 90, 26};
    auto rename = [&](TrackRecord* part, const char* typed, bool ctrl) {
        const uint32_t t = plat::clock_ms();
        if (ctrl)
            pw::script_key(t + 2, pw::Vk::Control, true);
        if (typed != nullptr)
            pw::script_text(t + 5, typed);
        pw::script_key(t + 20, pw::Vk::Return, true);
        pw::script_key(t + 22, pw::Vk::Return, false);
        TrackRef ref{view, part};
        editor_links.rename_record(&ref, &cell);
        if (ctrl) {
            pw::script_key(plat::clock_ms() + 1, pw::Vk::Control, false);
            ASSERT_TRUE(pw::pump_until_idle());
        }
    };
    rename(verse, "Verse", false);
    for (const TrackRecord* p : {verse, copy, elsewhere})
        EXPECT_STREQ(p->name, "Verse");
    EXPECT_STREQ(own->name, "C");
    EXPECT_STREQ(kept->name, "E");
    // With Ctrl held every part of the track takes the name, kept as it was.
    rename(own, nullptr, true);
    for (const TrackRecord* p : {verse, copy, own})
        EXPECT_STREQ(p->name, "C");
    EXPECT_STREQ(elsewhere->name, "Verse") << "another track";
    copy->data = data[0];
    elsewhere->data = data[1];
    kept->data = data[2];
}

TEST_F(ArrangementWindowTest, NoArrangementOpensNoWindow)
{
    EXPECT_EQ(open_arrangement(3, 0), nullptr);
    EXPECT_EQ(document_windows, nullptr);
}

TEST_F(ArrangementWindowTest, AStoredViewComesBackWithItsZoomAndScrollButToolAndTimeRulerReset)
{
    build_sixteen(2);
    ASSERT_NE(open_arrangement(2, 0), nullptr);
    ArrangementView* view = get_arrangement_view(2);
    zoom_time(view, -2);
    zoom_rows(view, 3);
    scroll_to_tick(view, 7000);
    view->tool = 4;
    view->flags |= kViewTimeRuler;
    view->scoreMark = 0;
    view->scoreBlock = reinterpret_cast<uint8_t*>(view);
    EXPECT_EQ(view->zoomIndex, 8);
    EXPECT_EQ(view->leftTick, 6144);
    uint8_t image[kViewImageBytes];
    std::memcpy(image, build_view_image(2), kViewImageBytes);
    EXPECT_TRUE(arrangement_extras[2].has_layout);

    // The window goes; the stored image becomes the slot's view, opened anew.
    view->window->user = nullptr;
    close_document_window(view->window, kCloseClose);
    ASSERT_EQ(load_view_image(2, image), 2);
    ChildWindow* window = open_arrangement(2, 0);
    ASSERT_NE(window, nullptr);
    view = get_arrangement_view(2);
    EXPECT_EQ(view->zoomIndex, 8);
    EXPECT_EQ(view->ticksPerPixel, 64);
    EXPECT_EQ(view->rowHeight, 20);
    EXPECT_EQ(view->leftTick, 6144);
    EXPECT_EQ(view->tool, 1);
    EXPECT_EQ(view->flags & kViewTimeRuler, 0);
    EXPECT_EQ(view->scoreBlock, nullptr) << "a view without the score mark loses its score block";
    EXPECT_EQ(view->scoreMark, kScoreMark);
}

TEST_F(ArrangementWindowTest, ADamagedImageIsBroughtIntoRange)
{
    ASSERT_EQ(new_arrangement(4), 1);
    uint8_t image[kViewImageBytes];
    std::memset(image, 0xFF, sizeof image);
    load_view_image(4, image);
    ASSERT_NE(open_arrangement(4, 0), nullptr);
    const ArrangementView* view = get_arrangement_view(4);
    EXPECT_EQ(view->zoomIndex, 0);
    EXPECT_EQ(view->ticksPerPixel, 6);
    EXPECT_EQ(view->rowHeight, kMinRowHeight);
    EXPECT_GE(view->listWidth, 20);
}

TEST_F(ArrangementWindowTest, EachStoredFieldAtItsExtremesOpensAWindowInRange)
{
    build_sixteen(1);
    ASSERT_NE(open_arrangement(1, 0), nullptr);
    uint8_t stored[kViewImageBytes];
    std::memcpy(stored, build_view_image(1), kViewImageBytes);
    // The windows go without the closing question; each image read becomes the slot's view.
    const auto close = [](ChildWindow* window) {
        window->user = nullptr;
        close_document_window(window, kCloseClose);
    };
    close(get_arrangement_view(1)->window);

    // Every field of the image by offset and width: positions and ticks, zoom and rows, the
    // rectangles, the side area, snap and quantise, both scroll bars, the list width, tool,
    // time offset, flags, tempo, inspector and score mark.
    struct Field { int offset; int width; };
    std::vector<Field> fields;
    for (int at = 4; at <= 24; at += 4) fields.push_back({at, 4});
    for (int at = 28; at <= 80; at += 2) fields.push_back({at, 2});
    fields.push_back({82, 1});
    fields.push_back({83, 1});
    for (int bar : {84, 126}) {
        for (int at = 0; at < 8; at += 2) fields.push_back({bar + at, 2});
        for (int at = 10; at <= 30; at += 4) fields.push_back({bar + at, 4});
    }
    for (Field f : {Field{168, 2}, {172, 1}, {178, 4}, {182, 2}, {184, 4}, {192, 2}, {194, 2}, {196, 2}, {198, 2},
                    {200, 2}})
        fields.push_back(f);
    for (const Field& f : fields) {
        for (const uint8_t fill : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
            uint8_t image[kViewImageBytes];
            std::memcpy(image, stored, sizeof image);
            // Little- or big-endian, the extremes of a field are its bytes all 00, 7F, 80 or FF
            // with the sign byte set apart: all four fills reach them.
            std::memset(image + f.offset, fill, size_t(f.width));
            ASSERT_EQ(load_view_image(1, image), 1);
            ChildWindow* window = open_arrangement(1, 0);
            ASSERT_NE(window, nullptr) << f.offset << " " << int(fill);
            ArrangementView* view = get_arrangement_view(1);
            ASSERT_TRUE(pw::pump_until_idle());
            EXPECT_TRUE(view->zoomIndex >= 0 && view->zoomIndex < kTimeZoomSteps) << f.offset;
            EXPECT_EQ(view->ticksPerPixel, kZoomTicksPerPixel[view->zoomIndex]) << f.offset;
            EXPECT_TRUE(view->rowHeight >= kMinRowHeight && view->rowHeight <= kMaxRowHeight) << f.offset;
            EXPECT_TRUE(view->leftTick >= kFirstLeftTick && view->leftTick <= kSongEnd) << f.offset;
            EXPECT_TRUE(view->listWidth >= 20 && view->listWidth <= 2000) << f.offset;
            EXPECT_LE(view->snapMode, 5) << f.offset;
            EXPECT_TRUE(view->quantiseIndex >= 1 && view->quantiseIndex <= 23) << f.offset;
            EXPECT_LE(view->partRect.right, window->width) << f.offset;
            scroll_to_tick(view, 7000);
            zoom_time(view, 1);
            zoom_rows(view, -1);
            send_window_event(window, kEventTick);
            // What the window stores again reads back as itself.
            uint8_t again[kViewImageBytes];
            std::memcpy(again, build_view_image(1), sizeof again);
            close(window);
            ASSERT_EQ(load_view_image(1, again), 1);
            EXPECT_EQ(std::memcmp(build_view_image(1), again, sizeof again), 0) << f.offset << " " << int(fill);
        }
    }
}

TEST_F(ArrangementWindowTest, LayoutWithoutTracksAndZoomAndScrollEdges)
{
    ASSERT_EQ(new_arrangement(1), 1);
    ASSERT_NE(open_arrangement(1, 0), nullptr);
    ArrangementView* view = get_arrangement_view(1);
    EXPECT_EQ(view->vScroll.page, 1000);
    EXPECT_EQ(view->vScroll.maximum, 0);

    view->zoomIndex = 20;
    view->ticksPerPixel = 768;
    update_visible_range(view);
    const int32_t right = view->rightTick;
    // A redraw would run the pending inspector bit and clear it: a zoom that changes nothing
    // leaves it waiting.
    arrangementRedrawFlags = kArrangeRedrawInspector;
    EXPECT_EQ(zoom_time(view, -1), 0);
    EXPECT_EQ(view->zoomIndex, 20);
    EXPECT_EQ(view->rightTick, right);
    EXPECT_EQ(arrangementRedrawFlags, kArrangeRedrawInspector) << "zooming past the last step redraws nothing";
    zoom_time(view, 3);
    EXPECT_EQ(view->zoomIndex, 17);
    EXPECT_EQ(view->ticksPerPixel, 480);
    EXPECT_EQ(arrangementRedrawFlags, 0) << "the zoom that changed the step redrew";
    view->rowHeight = kMaxRowHeight;
    arrangementRedrawFlags = kArrangeRedrawInspector;
    EXPECT_EQ(zoom_rows(view, 1), 0);
    EXPECT_EQ(view->rowHeight, kMaxRowHeight);
    EXPECT_EQ(arrangementRedrawFlags, kArrangeRedrawInspector) << "rows past the highest redraw nothing";
    arrangementRedrawFlags = 0;

    EXPECT_EQ(scroll_to_tick(view, -1536 + 700), 0) << "inside the first visible bar";
    EXPECT_EQ(view->leftTick, -1536);
    const int16_t moved = scroll_to_tick(view, 2 * 1536 + 100);
    EXPECT_EQ(view->leftTick, 3072);
    EXPECT_EQ(moved, -(3072 + 1536) / 480);
    keep_tick_visible(view, 0);
    EXPECT_EQ(view->leftTick, 0) << "scrolled left by two bars, not below 0";
}

TEST_F(ArrangementWindowTest, SixteenTracksAtTwoZoomSteps)
{
    build_sixteen(0);
    std::strcpy(arrangement_file_name(0), "Verse");
    ChildWindow* window = open_arrangement(0, 0);
    ASSERT_NE(window, nullptr);
    ArrangementView* view = get_arrangement_view(0);
    ASSERT_TRUE(pw::pump_until_idle());
    const auto shot = [&](const char* name) {
        const plat::win::Point origin = plat::win::client_to_screen(window->window, {0, 0});
        const ClassicRect& r = view->partRect;
        wintest::expect_golden({origin.x + r.left, origin.y + r.top, origin.x + r.right + 2, origin.y + r.bottom + 1},
                               name);
    };
    shot("parts_zoom6.png");
    zoom_time(view, 3);
    ASSERT_EQ(view->ticksPerPixel, 18);
    ASSERT_TRUE(pw::pump_until_idle());
    shot("parts_zoom3.png");
}

// A buffered redraw of the ruler and the part area outside a paint, and the paint after it on
// another device, leave the window as a paint drew it: the ruler copies back only what
// it draws, and the part names keep their font from one drawing to the next.
TEST_F(ArrangementWindowTest, ABufferedRedrawAndTheNextPaintDrawTheRulerAndPartsAsAPaintDoes)
{
    // The program's shared buffer, which a buffered drawing fills with the window colour first.
    ASSERT_FALSE(offscreen_buffer());
    create_offscreen_buffer();
    ASSERT_TRUE(offscreen_buffer());
    struct DropBuffer {
        ~DropBuffer()
        {
            delete_offscreen_buffer();
            offscreen_enabled = 1;
        }
    } drop_buffer;
    build_sixteen(0);
    ChildWindow* window = open_arrangement(0, 0);
    ASSERT_NE(window, nullptr);
    ArrangementView* view = get_arrangement_view(0);
    ASSERT_TRUE(pw::pump_until_idle());
    // The window as a paint of the whole client area draws it, after its first.
    ASSERT_TRUE(pw::invalidate_rect(window->window, nullptr, true));
    ASSERT_TRUE(pw::pump_until_idle());
    const plat::win::Point origin = plat::win::client_to_screen(window->window, {0, 0});
    const plat::win::Rect area{origin.x + view->rulerRect.left, origin.y + view->rulerRect.top - 2,
                               origin.x + view->rulerRect.right + 2, origin.y + view->partRect.bottom + 1};
    const plat::gfx::GdiId first = plat::win::grab_screen(area);
    ASSERT_TRUE(first);
    const auto expect_as_first = [&](const char* after) {
        SCOPED_TRACE(after);
        const plat::gfx::GdiId now = plat::win::grab_screen(area);
        ASSERT_TRUE(now);
        const plat::gfx::Surface& a = *plat::gfx::bitmap_surface(first);
        const plat::gfx::Surface& b = *plat::gfx::bitmap_surface(now);
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.rgb(x, y) != b.rgb(x, y) && differ++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << b.rgb(x, y) << " instead of "
                                  << a.rgb(x, y);
        EXPECT_EQ(differ, 0);
        plat::gfx::object_delete(now);
    };
    arrangementRedrawFlags |= kArrangeRedrawRuler | kArrangeRedrawParts;
    run_arrangement_redraw(view);
    ASSERT_TRUE(pw::pump_until_idle());
    expect_as_first("the buffered redraw");
    ASSERT_TRUE(pw::invalidate_rect(window->window, nullptr, true));
    ASSERT_TRUE(pw::pump_until_idle());
    expect_as_first("the next paint");
    plat::gfx::object_delete(first);
}

}  // namespace
