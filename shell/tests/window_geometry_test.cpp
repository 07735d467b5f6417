// Where classic windows go and how they stay on the screen, resizing to a client size, the
// repaint of what dialogs covered after a scroll, and the frame's title, over a frame and its
// document area on the headless desktop (1024 x 768).

#include "platform/win/menus/mdi.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "shell/windows/event_links.h"
#include "shell/tests/shell_fixture.h"
#include "shell/windows/window_geometry.h"

namespace geometry_tests {

using namespace shellstart;

// Shared by the handlers of all tests here, which are plain functions and cannot carry state of
// their own. SetUp empties it, and a test that counts events empties it again after creating its
// windows.
std::vector<std::string> g_events;

// A plain top-level window of the test's own class.
pw::WinId make_popup(int x, int y, int width, int height)
{
    // Registered again for each desktop (a repeated registration is refused and harmless).
    pw::ClassInfo c;
    c.name = "GeometryTestPopup";
    c.proc = pw::default_window_proc;
    pw::register_class(c);
    pw::CreateInfo info;
    info.class_name = "GeometryTestPopup";
    info.style = pw::Style::Popup | pw::Style::Visible;
    info.x = x;
    info.y = y;
    info.width = width;
    info.height = height;
    return pw::create_window(info);
}

// Answers 1 to every event, because create_child_window drops the record when the open event
// answers 0 and a close answered with 0 is refused. Resizes are the one event it notes.
int16_t quiet_handler(ChildWindow* w, int16_t event)
{
    if (event == kEventResize)
        g_events.push_back(std::string(w->title) + " resized");
    return 1;
}

// Builds a real frame with its document area before each test, so the geometry functions work on
// live windows as well as on bare records.
class WindowGeometry : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        g_events.clear();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        // Has to come before the first child window, since create_child_window takes the default
        // size and the size limits from these figures.
        update_screen_metrics(false);
        install_geometry_links();
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.instance = program_instance;  // the classes are registered with it
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        // Several expectations rest on this width, such as the 85 characters of a shortened title;
        // a test that shrinks the frame and goes on sets 1024 x 740 again.
        info.width = 1024;
        info.height = 740;
        ASSERT_TRUE(pw::create_window(info));
        // Creating the frame must also have made the document area, which is the parent of every
        // child window made below.
        ASSERT_TRUE(mdi_client);
    }
    void TearDown() override
    {
        // An empty set of links replaces the installed one first, so that none of them runs while
        // the classes and the base fixture are taken down.
        set_shell_event_links({});
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    // The title goes into the record after creation, so neither the window's caption nor the
    // events of the creation carry it. The new window is also the head of document_windows. The
    // style must leave out the one-of-a-type bit, as some tests make two windows of type 2.
    static ChildWindow* make(const char* title)
    {
        ChildWindow* w = create_child_window(quiet_handler, 0xAF, 2, nullptr, ChildWindow::kDocument);
        if (w != nullptr)
            std::snprintf(w->title, sizeof w->title, "%s", title);
        return w;
    }

    // Time stands under the test's control from before SetUp until after TearDown, which lets the
    // drags below place pointer events at exact milliseconds.
    plat::VirtualClockScope clock_;
};

// The four numbers use the record's own 16-bit type, so a row can be copied in and compared
// without conversion.
struct PlaceCase {
    const char* what;
    int16_t in[4];   // x, y, width, height
    int16_t out[4];
};

TEST_F(WindowGeometry, KeepsAWindowOnTheScreenByTheSixRules)
{
    // Screen figures: width 1024, SM_CYSCREEN 768, default size 894 x 429, largest client
    // height 741, menu height 19 (so a window must end above 722).
    ASSERT_EQ(screen_metrics.default_width, 894);
    ASSERT_EQ(screen_metrics.default_height, 429);
    // 741 less the menu's 19 gives 722, the limit the bottom rows of the table are built around.
    ASSERT_EQ(screen_metrics.max_client_height - screen_metrics.menu_height, 722);
    // Each row is meant to break one rule. Past the right edge: 600 + 500 = 1100 lies beyond 894,
    // so x becomes 0 and the width stays. Past the bottom: 500 + 300 = 800 lies beyond 722, so y
    // becomes 0. In the last row the negative corner stays, since -40 + 400 = 360 and -10 + 300 =
    // 290 are well inside.
    const PlaceCase cases[] = {
        {"x beyond the screen width goes to 0", {2000, 10, 400, 300}, {0, 10, 400, 300}},
        {"a narrow, low window grows to 300 x 200", {10, 10, 100, 100}, {10, 10, 300, 200}},
        {"past the default right edge: back to x 0", {600, 20, 500, 300}, {0, 20, 500, 300}},
        {"too wide: the default width", {0, 20, 1000, 300}, {0, 20, 894, 300}},
        {"y beyond SM_CYSCREEN goes to 0", {10, 900, 400, 300}, {10, 0, 400, 300}},
        {"past the bottom: back to y 0", {10, 500, 400, 300}, {10, 0, 400, 300}},
        {"too high: the default height", {10, 100, 400, 700}, {10, 0, 400, 429}},
        {"a window that fits stays", {-40, -10, 400, 300}, {-40, -10, 400, 300}},
    };
    for (const PlaceCase& c : cases) {
        ChildWindow record;
        // With the pending handle there is no window to move, so the result can be read from the
        // record alone.
        record.window = ChildWindow::kPendingWindow;
        record.x = c.in[0];
        record.y = c.in[1];
        record.width = c.in[2];
        record.height = c.in[3];
        keep_window_on_screen(&record);
        // Comparing whole vectors prints all four numbers when a row fails, and the row's text
        // tells which one it was.
        EXPECT_EQ((std::vector<int16_t>{record.x, record.y, record.width, record.height}),
                  (std::vector<int16_t>(c.out, c.out + 4)))
            << c.what;
    }
}

TEST_F(WindowGeometry, AnExistingWindowIsMovedBackOntoTheScreen)
{
    ChildWindow* w = make("lost");
    ASSERT_NE(w, nullptr);
    w->x = 2000;
    w->y = 30;
    w->width = 100;
    w->height = 250;
    // The record now disagrees with the real window, and the call has to bring both to a legal
    // place.
    keep_window_on_screen(w);
    const pw::Rect outer = pw::window_rect(w->window);
    // window_rect answers in screen coordinates, while the record's x and y count from the
    // document area, hence the conversion.
    EXPECT_EQ(pw::screen_to_client(mdi_client, {outer.left, outer.top}).x, 0);
    // The record's sizes are client sizes: the width 100 is raised to the minimum of 300, while
    // 250 is above the minimum height of 200 and stays.
    EXPECT_EQ(pw::client_rect(w->window).width(), 300);
    EXPECT_EQ(pw::client_rect(w->window).height(), 250);
}

TEST_F(WindowGeometry, ADefaultPlaceFitsASmallDocumentArea)
{
    ChildWindow waiting;
    waiting.window = ChildWindow::kPendingWindow;
    waiting.x = 50;
    default_window_place(&waiting);
    EXPECT_EQ(waiting.x, 0);
    EXPECT_EQ(waiting.width, 894);
    EXPECT_EQ(waiting.height, 429);

    // A frame 500 wide leaves a document area narrower than the default 894, so the default place
    // has to shrink to fit.
    pw::move_window(frame_window, 0, 0, 500, 400, true);
    const pw::Rect area = pw::client_rect(mdi_client);
    ASSERT_LT(area.width(), 894);
    default_window_place(&waiting);
    EXPECT_EQ(waiting.width, area.width());
    EXPECT_LE(waiting.height, area.height());

    // An existing window is restored from maximised and moved to the default place.
    pw::move_window(frame_window, 0, 0, 1024, 740, true);
    ChildWindow* w = make("editor");
    ASSERT_NE(w, nullptr);
    pw::show_window(w->window, pw::Show::ShowMaximized);
    // show_window is called past the layer here, so the record's flag is set by hand to match the
    // window.
    w->state = int16_t(w->state | ChildWindow::kMaximised);
    default_window_place(w);
    EXPECT_FALSE(pw::is_zoomed(w->window));
    EXPECT_EQ(w->state & ChildWindow::kMaximised, 0);
    const pw::Rect outer = pw::window_rect(w->window);
    const pw::Point at = pw::screen_to_client(mdi_client, {outer.left, outer.top});
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    // For a window that exists, the default width is the outer width, frame included.
    EXPECT_EQ(outer.width(), 894);
}

TEST_F(WindowGeometry, AMaximisedChildKeepsItsFrameAndCaptionOutsideTheArea)
{
    // Set by hand so that the expected numbers do not depend on the size of the frame made in
    // SetUp.
    maximised_child_width = 1000;
    maximised_child_height = 600;
    ChildWindow record;
    maximised_place(&record);
    // SM_CXFRAME and SM_CYFRAME 4, caption 19.
    EXPECT_EQ(record.x, -4);
    // The caption and the top frame lie above the area: -(19 + 4) = -23.
    EXPECT_EQ(record.y, -23);
    EXPECT_EQ(record.width, 1012);
    EXPECT_EQ(record.height, 600 + 19 + 4 + 2);
}

TEST_F(WindowGeometry, AClientSizeIsSetInPlaceWithoutAResizeEvent)
{
    ChildWindow* w = make("sized");
    ASSERT_NE(w, nullptr);
    const pw::Rect before = pw::window_rect(w->window);
    // Creation sends a resize event of its own, which would otherwise be taken for one from
    // set_client_size.
    g_events.clear();
    set_client_size(w, pw::Rect{0, 0, 420, 310});
    EXPECT_EQ(pw::client_rect(w->window).width(), 420);
    EXPECT_EQ(pw::client_rect(w->window).height(), 310);
    EXPECT_EQ(pw::window_rect(w->window).left, before.left);
    EXPECT_EQ(pw::window_rect(w->window).top, before.top);
    EXPECT_EQ(w->width, 420);
    EXPECT_EQ(w->height, 310);
    EXPECT_TRUE(g_events.empty()) << "the layer's own resize sends no resize event";
    // The mark that the layer itself is resizing must be gone afterwards, or later resizes by the
    // user would be taken for the layer's own.
    EXPECT_FALSE(layer_resizing());
    ASSERT_TRUE(w->sizeGrip);
    const pw::Rect grip = pw::window_rect(w->sizeGrip);
    const pw::Point grip_at = pw::screen_to_client(w->window, {grip.left, grip.top});
    // The grip follows the new corner: 420 - 16 = 404 across and 310 - 16 = 294 down, in the
    // window's client coordinates.
    EXPECT_EQ(grip_at.x, 420 - 16);
    EXPECT_EQ(grip_at.y, 310 - 16);
    EXPECT_EQ(grip.width(), 15);

    pw::Rect client;
    EXPECT_EQ(get_window_client_rect(w, &client), 1);
    EXPECT_EQ(client, (pw::Rect{0, 0, 420, 310}));
    EXPECT_EQ(get_window_client_rect(nullptr, &client), 0);
}

TEST_F(WindowGeometry, PositionsMoveTheNormalRectangleAndCentre)
{
    ChildWindow* w = make("moved");
    ASSERT_NE(w, nullptr);
    pw::Point to{40, 30};
    // The last argument chooses the direction: true moves the window to the point, false reads its
    // place back into the point.
    EXPECT_EQ(window_position(w, &to, true), 1);
    pw::Point read{};
    EXPECT_EQ(window_position(w, &read, false), 1);
    EXPECT_EQ(read.x, 40);
    EXPECT_EQ(read.y, 30);
    EXPECT_EQ(window_position(nullptr, &read, false), 0);

    const pw::WinId popup = make_popup(0, 0, 200, 100);
    center_window_handle(popup, false);
    // Centred on the whole 1024 x 768 screen: (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334.
    EXPECT_EQ(pw::window_rect(popup), (pw::Rect{412, 334, 612, 434}));
}

TEST_F(WindowGeometry, CascadingClearsTheMaximisedState)
{
    ChildWindow* a = make("a");
    ChildWindow* b = make("b");
    ASSERT_NE(b, nullptr);
    // Only the record says maximised; the window itself is not, so the cascade has to clear the
    // flag without help from a restore message.
    a->state = int16_t(a->state | ChildWindow::kMaximised);
    arrange_windows(pw::Msg::MdiCascade, 0);
    EXPECT_EQ(a->state & ChildWindow::kMaximised, 0);
    // Cascading may hold the ticks back while it moves windows, but must leave them running.
    EXPECT_EQ(ticks_suppressed, 0);
    EXPECT_NE(pw::window_rect(a->window).left, pw::window_rect(b->window).left);
}

TEST_F(WindowGeometry, TilingLeavesWindowsOfOtherTypesWhereTheyAre)
{
    ChildWindow* editor = make("editor");
    ChildWindow* other = make("other");
    ASSERT_NE(other, nullptr);
    // The type is changed after creation, so the two windows differ in nothing but the type bits
    // that the tiling mask tests.
    other->type = kTypeScore;
    const pw::Rect kept = pw::window_rect(other->window);
    tile_windows_of_type(2, 0);
    EXPECT_EQ(pw::window_rect(other->window), kept);
    // Standard MDI tiling can be told to skip disabled children, so a window kept out that way
    // must not stay disabled.
    EXPECT_TRUE(pw::is_enabled(other->window));
    const pw::Rect area = pw::client_rect(mdi_client);
    EXPECT_EQ(pw::window_rect(editor->window).width(), area.width()) << "the only tiled window fills the area";
}

// Reaches the drawing function through its untyped data pointer, because a plain function pointer
// cannot capture the test's variables.
struct Covered {
    std::vector<ClassicRect> areas;
};

TEST_F(WindowGeometry, AfterAScrollTheAreaUnderADialogMovesWithIt)
{
    ChildWindow* front = make("front");
    ASSERT_NE(front, nullptr);
    // A visible modeless dialog over the front window's client area.
    const pw::Point origin = pw::client_to_screen(front->window, {0, 0});
    ChildWindow dialog;
    dialog.kind = ChildWindow::kModelessDialog;
    dialog.window = make_popup(origin.x + 100, origin.y + 50, 60, 40);
    ASSERT_TRUE(dialog.window);
    // The dialog is linked by hand and lives on the stack, so the list must be emptied again
    // before the test ends.
    modeless_dialogs = &dialog;

    Covered seen;
    const AreaFunction note = [](const ClassicRect* r, void* data) { static_cast<Covered*>(data)->areas.push_back(*r); };
    redraw_under_dialogs(note, &seen, nullptr, 0, 10);
    // The list is emptied before the assertion, which may leave the test at once and would leave
    // the global pointing at a dead record.
    modeless_dialogs = nullptr;
    ASSERT_EQ(seen.areas.size(), 1u);
    modeless_dialogs = &dialog;
    // The dialog covers client x 100 to 159 and y 50 to 89. A scroll by 10 down carries the hidden
    // part to y 60 to 99, with right and bottom counted as inside.
    EXPECT_EQ(seen.areas[0], (ClassicRect{100, 60, 159, 99}));

    // A scroll larger than the area repaints it all anyway: nothing here.
    const ClassicRect small{0, 0, 199, 99};
    // The area is 100 rows high and the scroll is 120, so nothing of the old picture remains in
    // it.
    seen.areas.clear();
    redraw_under_dialogs(note, &seen, &small, 0, 120);
    EXPECT_TRUE(seen.areas.empty());
    // Moved out of the area: nothing either.
    redraw_under_dialogs(note, &seen, &small, 0, 60);
    // A scroll by 60 takes the covered part to 50 + 60 = 110, below the area's last row 99.
    EXPECT_TRUE(seen.areas.empty());
    modeless_dialogs = nullptr;
    pw::destroy_window(dialog.window);
}

TEST_F(WindowGeometry, AnAreaIsRedrawnInsideItsClipWithInclusiveEdges)
{
    ChildWindow* w = make("area");
    ASSERT_NE(w, nullptr);
    // Any waiting paint is done first, so that it cannot later cover the pixels tested here.
    pw::update_window(w->window);
    draw_to_window(w);
    // draw_to_window only noted the window; converting the device is what really fetches the
    // context.
    const plat::gfx::DcId dc{uint32_t(current_draw_dc)};
    // Colours are kept as blue, green, red from the high byte down, so the low byte is red.
    const plat::gfx::ColorRef red = 0x0000FF;
    const ClassicRect area{10, 10, 19, 19};
    redraw_window_area(w, [](const ClassicRect*, void*) {
        const plat::gfx::GdiId brush = plat::gfx::brush_solid(0x0000FF);
        // Fills far more than the area on purpose, so that the clip alone decides which pixels
        // turn red.
        plat::gfx::fill_rect(plat::gfx::DcId{uint32_t(current_draw_dc)}, {0, 0, 100, 100}, brush);
        plat::gfx::object_delete(brush);
    }, nullptr, &area);
    EXPECT_EQ(plat::gfx::get_pixel(dc, {10, 10}), red);
    EXPECT_EQ(plat::gfx::get_pixel(dc, {19, 19}), red) << "right and bottom are inside";
    EXPECT_NE(plat::gfx::get_pixel(dc, {20, 19}), red);
    EXPECT_NE(plat::gfx::get_pixel(dc, {9, 10}), red);

    // Without a function the window gets the paint event with the area in its arguments.
    w->handler = [](ChildWindow* window, int16_t event) -> int16_t {
        if (event == kEventPaint)
            g_events.push_back("paint " + std::to_string(window->args[0]) + " " + std::to_string(window->args[3]));
        return 1;
    };
    g_events.clear();
    redraw_window_area(w, nullptr, nullptr, &area);
    // The arguments hold left, top, right and bottom, so the first is 10 and the fourth 19.
    EXPECT_EQ(g_events, (std::vector<std::string>{"paint 10 19"}));
    w->state = int16_t(w->state | ChildWindow::kClosing);
    redraw_window_area(w, nullptr, nullptr, &area);
    EXPECT_EQ(g_events.size(), 1u) << "nothing for a closing window";
    w->state = int16_t(w->state & ~ChildWindow::kClosing);
    release_draw_target(w->window);
}

TEST_F(WindowGeometry, TheFrameTitleShortensALongNameInTheMiddle)
{
    // Two different halves show which part of the name was cut: the ends must survive and the
    // middle go.
    const std::string name = std::string(100, 'a') + std::string(100, 'z');
    set_frame_title(name.c_str());
    const std::string title = pw::window_text(frame_window);
    // 1024 / 12 = 85 characters: 41, "...", 41.
    EXPECT_EQ(title, std::string(41, 'a') + "..." + std::string(41, 'z') + " - " + program_title());
    set_frame_title("");
    EXPECT_EQ(pw::window_text(frame_window), program_title());
    set_frame_title("Song.all");
    EXPECT_EQ(pw::window_text(frame_window), "Song.all - " + program_title());

    ChildWindow* w = make("x");
    ASSERT_NE(w, nullptr);
    std::snprintf(w->title, sizeof w->title, "Key Editor");
    apply_window_title(w);
    char text[5];
    // A buffer of 5 takes four characters and the terminator, and the answer counts the characters
    // without the terminator.
    EXPECT_EQ(get_window_text(w, text, sizeof text), 4);
    EXPECT_STREQ(text, "Key ");
    EXPECT_EQ(get_window_text(nullptr, text, sizeof text), 0);
}

}  // namespace geometry_tests

namespace geometry_tests {

class DialogDrag : public WindowGeometry {
protected:
    // Presses on the dialog at (150, 150), moves by (100, 60) in two steps (each held longer
    // than the 32 ms of a drag frame) and lets go;
    // answers where the dialog went.
    static pw::Rect drag(ChildWindow* dialog)
    {
        const uint32_t now = plat::clock_ms();
        pw::script_move(now + 1, {150, 150});
        pw::script_button(now + 2, 1, true);
        // Lets the press be handled before the drag starts, so that drag_window finds the button
        // already held.
        pw::pump_for(5);
        // Read again because the pumping moved the clock on.
        const uint32_t t = plat::clock_ms();
        pw::script_move(t + 20, {200, 180});
        pw::script_move(t + 100, {250, 210});
        pw::script_button(t + 200, 1, false);
        // The moves and the release are scripted beforehand, since drag_window comes back after
        // the button is let go.
        drag_window(dialog);
        return pw::window_rect(dialog->window);
    }
};

TEST_F(DialogDrag, ADialogFollowsThePointerWithOrWithoutItsContents)
{
    ChildWindow* document = make("drawn");
    ASSERT_NE(document, nullptr);
    for (int16_t contents : {1, 0}) {
        drag_full_windows = contents;
        draw_to_window(document);
        ChildWindow dialog;
        dialog.window = make_popup(100, 100, 120, 80);
        ASSERT_TRUE(dialog.window);
        // The dialog keeps its distance to the pointer: 100 + (250 - 150) = 200 and 100 + (210 -
        // 150) = 160, with the size still 120 x 80.
        EXPECT_EQ(drag(&dialog), (pw::Rect{200, 160, 320, 240})) << "contents " << contents;
        EXPECT_EQ(dialog.width, 120);
        EXPECT_EQ(dialog.height, 80);
        // The drag may push drawing targets of its own, but each has to be popped again.
        EXPECT_EQ(draw_target_depth(), 0);
        EXPECT_EQ(current_draw_window, document->window) << "the drawing target comes back";
        EXPECT_NE(current_draw_dc, 0u);
        release_draw_target(document->window);
        pw::destroy_window(dialog.window);
    }
    drag_full_windows = 0;
}

// Without contents the drag shows the focus rectangle of the place on the screen, and takes
// each one away again: after the drag the screen outside the dialog is as it was.
struct FrameSeen {
    std::vector<uint32_t> during;
    bool looked = false;
};
FrameSeen* g_frame_seen = nullptr;

// The screen's pixels along the top edge of the place the dialog passes (150, 130), right of
// where it started and left of where it ends.
std::vector<uint32_t> passing_edge()
{
    const plat::gfx::Surface& screen = plat::gfx::screen_surface();
    std::vector<uint32_t> out;
    // The dialog starts on x 100 to 219 and ends with its top at y 160. At y 130 the pixels 222 to
    // 267 are therefore touched by the place in between, which spans x 150 to 269, and by neither
    // end.
    for (int x = 222; x < 268; ++x)
        out.push_back(screen.rgb(x, 130));
    return out;
}

TEST_F(DialogDrag, WithoutContentsTheFocusRectangleFollowsAndLeavesNothing)
{
    ChildWindow* document = make("drawn");
    ASSERT_NE(document, nullptr);
    drag_full_windows = 0;
    draw_to_window(document);
    ChildWindow dialog;
    dialog.window = make_popup(100, 100, 120, 80);
    ASSERT_TRUE(dialog.window);
    // The new popup must be painted before the reference pixels are taken, or its own painting
    // would count as a difference.
    pw::pump_until_idle();
    const std::vector<uint32_t> before = passing_edge();
    FrameSeen seen;
    g_frame_seen = &seen;
    // A look between the first move (to 200, 180) and the second, from the pending work that
    // the drag keeps running.
    static uint32_t s_look_at = 0;
    // The press takes about 5 ms, so the moves come near 25 and 105 ms from here; a look at 70
    // falls between them.
    s_look_at = plat::clock_ms() + 70;
    // Static, so that the function can name itself without a capture. It queues itself again until
    // the time has come and then looks once.
    static DeferredCall s_look = [](int32_t) {
        if (plat::clock_ms() < s_look_at) {
            queue_deferred_call(s_look, 0);
            return;
        }
        g_frame_seen->during = passing_edge();
        g_frame_seen->looked = true;
    };
    deferred_call_runner = run_deferred_calls;
    queue_deferred_call(s_look, 0);
    EXPECT_EQ(drag(&dialog), (pw::Rect{200, 160, 320, 240}));
    // The pointer, the runner and the queue are cleared before the assertion, so that an early
    // exit leaves nothing aimed at this stack frame.
    g_frame_seen = nullptr;
    deferred_call_runner = nullptr;
    clear_deferred_calls();
    // Without this check a look that never happened would leave an empty vector, which differs
    // from the reference and would pass the next line.
    ASSERT_TRUE(seen.looked);
    EXPECT_NE(seen.during, before) << "the frame is on the screen during the drag";
    EXPECT_EQ(passing_edge(), before) << "and gone after it";
    release_draw_target(document->window);
    pw::destroy_window(dialog.window);
}

}  // namespace geometry_tests
