// The pool window over a device: opening and closing with the place the device keeps, the
// rebuild mark, keys, and the list drawn on the headless desktop.

#include "audio/tests/audio_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/windows/audio_window_geometry.h"
#include "audio/windows/pool_window.h"
#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "audio/windows/pane_kit.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/scrollers.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangement_link.h"
#include "song/model/records.h"

namespace {

namespace gfx = plat::gfx;
namespace pw = plat::win;

// Fixture that drives the window's handler directly: window is a plain ChildWindow member with its
// handler and type filled in by hand, so these tests need no desktop. Tests that need drawing or a
// real window use PoolWindowPicture, which is built on this one.
class PoolWindow : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // The links are global, so they are reset before and after a test; a pool_command set by
        // one test would otherwise still be called in the next.
        reset_pool_window_links();
        warnings.clear();
        arrangement_link.show_warning = [](const char* text) { warnings.emplace_back(text); };
        window.handler = pool_window_handler;
        window.type = kPoolWindowType;
    }
    void TearDown() override
    {
        // A test may have closed the window itself or never opened it. The close event is sent
        // only while a record still exists.
        if (pool_record(&window) != nullptr) pool_window_handler(&window, kEventClose);
        reset_pool_window_links();
        AudioTest::TearDown();
    }
    // Makes the record without open_pool_window and then sets device->window itself, the link that
    // closing is later expected to clear. Gives nullptr when the record is refused.
    PoolWindowRecord* open()
    {
        if (open_pool_window_record(&window, kAudioDeviceKey) == 0) return nullptr;
        device->window = &window;
        return pool_record(&window);
    }
    // Static because show_warning is a plain function pointer, and a lambda without captures can
    // reach nothing else. It therefore outlives a test and is cleared in SetUp.
    static inline std::vector<std::string> warnings;
    ChildWindow window{};
};

TEST_F(PoolWindow, WithoutAnArrangementOnlyTheWarning)
{
    current_arrangement = -1;
    EXPECT_EQ(open_pool_window(kAudioDeviceKey, 0), nullptr);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(document_windows, nullptr);
}

TEST_F(PoolWindow, AMissingDeviceRefusesTheWindow)
{
    // No device has the key one above the fixture's, so the opening must fail and leave no record
    // behind.
    EXPECT_EQ(open_pool_window_record(&window, kAudioDeviceKey + 1), 0);
    EXPECT_EQ(pool_record(&window), nullptr);
}

TEST_F(PoolWindow, OpensFromTheDevicesDefaultsAndReopensAsItWasLeft)
{
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags, kPoolDefaultFlags);
    EXPECT_EQ(w->row_height, 14) << "a device's row height 0 opens as 14";
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 20);
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 340);
    EXPECT_EQ(std::string(window.title).rfind("Audio", 0), 0u) << "the device's name leads the title";
    EXPECT_EQ(w->pane_rects[1], (ClassicRect{-1, 48, 622, 341}));
    // The list is 341 - 48 = 293 pixels high. Adding 13 before dividing by 14 rounds up, so 306 /
    // 14 gives 21 rows: 20 whole ones and a partly visible last one.
    EXPECT_EQ(w->visible_rows, (341 - 48 + 13) / 14);

    // Each value differs from what the first opening gave, so a reopening that fell back to the
    // defaults would show in the checks below.
    w->flags = static_cast<uint16_t>(kPoolWaveformFrames | kPoolTimeBars);
    w->row_height = 20;
    w->first_row = 3;
    window.x = 10;
    window.y = 30;
    window.width = 500;
    window.height = 300;
    window.state |= ChildWindow::kMaximised;
    EXPECT_EQ(pool_window_handler(&window, kEventClose), 1);
    EXPECT_EQ(device->window, nullptr);
    EXPECT_EQ(pool_record(&window), nullptr);

    // A blank window drops the old position, size and state, so what the second opening shows can
    // come only from the device.
    window = ChildWindow{};
    window.handler = pool_window_handler;
    window.type = kPoolWindowType;
    // Ten files give the list rows 0 to 9, so the remembered first row 3 exists when the window
    // opens again.
    for (int i = 0; i < 10; ++i) file_with_segment(1000);
    w = open();
    ASSERT_NE(w, nullptr);
    // The maximised state was set in window.state, not in the flags. It comes back as an
    // additional flag in the record and as the window's own state bit.
    EXPECT_EQ(w->flags, kPoolWaveformFrames | kPoolTimeBars | kPoolMaximised);
    EXPECT_NE(window.state & ChildWindow::kMaximised, 0);
    EXPECT_EQ(w->row_height, 20);
    EXPECT_EQ(w->first_row, 3);
    EXPECT_EQ(window.x, 10);
    EXPECT_EQ(window.y, 30);
    EXPECT_EQ(window.width, 500);
    EXPECT_EQ(window.height, 300);
    // The stored flags lack the header, so the list starts at 20 instead of the 48 of the default
    // window.
    EXPECT_EQ(w->pane_rects[1].top, 20) << "the header is off";
}

TEST_F(PoolWindow, ChangesMarkTheDevicesWindowsAndTheTickRecounts)
{
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    // The window list of the classic layer holds the window for the mark to find it.
    window.next = document_windows;
    document_windows = &window;
    file_with_segment(1000);
    mark_pool_windows_changed(kAudioDeviceKey + 1);
    EXPECT_EQ(w->flags & kPoolRebuild, 0) << "another device's change";
    mark_pool_windows_changed(kAudioDeviceKey);
    EXPECT_NE(w->flags & kPoolRebuild, 0);
    // Marking sets just the flag. The file already exists, but the row count stays at its old
    // value until the tick rebuilds the list and clears the mark.
    EXPECT_EQ(w->row_count, 0);
    pool_window_handler(&window, kEventTick);
    EXPECT_EQ(w->flags & kPoolRebuild, 0);
    EXPECT_EQ(w->row_count, 1);
    // document_windows is global and the window belongs to the fixture, so it is unlinked before
    // the test ends; otherwise the list would point to a destroyed object.
    document_windows = window.next;
    window.next = nullptr;
}

TEST_F(PoolWindow, KeysBecomeCommands)
{
    // Static so that the lambda below can reach it without a capture; cleared because it would
    // keep its codes if the test were repeated in one run.
    static std::vector<int16_t> codes;
    codes.clear();
    pool_window_links.pool_command = [](ChildWindow*, int16_t code) {
        codes.push_back(code);
        return int16_t{1};
    };
    ASSERT_NE(open(), nullptr);
    struct Case {
        int16_t key;
        bool shift;
        int16_t code;
    };
    // Shift changes the code of 9102, two pairs of keys share a code, and 'A' stands for keys
    // without a command, which give 0.
    const Case cases[] = {{9102, true, 2074}, {9102, false, 2075}, {9105, false, 2084}, {9109, false, 2084},
                          {9107, false, 2085}, {9111, false, 2085}, {'A', false, 0}};
    for (const Case& c : cases) EXPECT_EQ(pool_key_code(c.key, c.shift, false), c.code) << c.key;
    EXPECT_EQ(pool_key_code(9105, false, true), 0) << "nothing while Alt is held";
    window.args[0] = 9105;
    EXPECT_EQ(pool_window_handler(&window, kEventKey), 1);
    // A key with code 0 is reported as not handled and sends no command, so 'A' leaves no entry in
    // codes.
    window.args[0] = 'A';
    EXPECT_EQ(pool_window_handler(&window, kEventKey), 0);
    // A command event passes its code on unchanged, without the key table. Together with the key
    // 9105 this makes the two entries checked below.
    window.args[0] = 31448;
    pool_window_handler(&window, kEventCommand);
    EXPECT_EQ(codes, (std::vector<int16_t>{2084, 31448}));
}

TEST_F(PoolWindow, ToolbarClicksByElement)
{
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    struct Case {
        int16_t x, y;
        int16_t code;
    };
    // The points lie on both sides of the element edges: x 66 still hits the first element, 67
    // falls in a gap and 68 hits the next. The bottom edges differ as well: y 17 hits at x 132 but
    // misses at x 202.
    const Case cases[] = {
        {2, 5, 31451},   {66, 16, 31451}, {67, 5, 0},      {68, 5, 31450}, {132, 17, 31450},
        {134, 5, 31449}, {198, 5, 31449}, {200, 5, 31448}, {201, 5, 0},    {202, 15, 2050},
        {202, 17, 0},    {230, 3, 2052},  {241, 5, 0},     {100, 18, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pool_toolbar_code(w, ClassicPoint{c.x, c.y}), c.code) << c.x << "," << c.y;
}

TEST_F(PoolWindow, TheScrollBarFollowsTheRowsAndMovesTheFirstRow)
{
    for (int i = 0; i < 40; ++i) file_with_segment(1000, ("F" + std::to_string(i)).c_str());
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    Pane* bar = w->panes->next->next->next;
    // The bar is reached by its place in the pane chain, so its index is checked before its data
    // is cast to a PaneScroller.
    ASSERT_EQ(bar->index, 3);
    Scroller* s = static_cast<PaneScroller*>(bar->data)->scroller;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w->row_count, 40);
    EXPECT_EQ(s->maximum, 39);
    // A page is three quarters of the view, rounded up, so some rows stay in sight: 21 visible
    // rows give 21 - 5 = 16.
    EXPECT_EQ(s->page_step, w->visible_rows - w->visible_rows / 4);
    EXPECT_EQ(s->zoom, 14);
    s->position = 12;
    // The callback returns the offset of the contents in pixels: row 12 at height 14 gives -168,
    // as the list moves up when the position grows.
    EXPECT_EQ(s->scrolled(s), (0 - 12) * 14);
    EXPECT_EQ(w->first_row, 12);
    s->position = 99;
    s->scrolled(s);
    EXPECT_EQ(w->first_row, 39) << "never beyond the last row";
    // The argument is a change, not a height: 14 + 6 gives 20. The later call would give 20 + 20 =
    // 40 and is held at the limit of 25.
    s->zoom_callback(s->zoom_user_data, 6);
    EXPECT_EQ(w->row_height, 20);
    EXPECT_EQ(w->columns[2], 2 + 165) << "the columns follow the row height";
    s->zoom_callback(s->zoom_user_data, 20);
    EXPECT_EQ(w->row_height, 25);
}

// Adds a headless desktop and makes its screen the current drawing target, so painted pixels can
// be read back and compared.
class PoolWindowPicture : public PoolWindow {
protected:
    void SetUp() override
    {
        PoolWindow::SetUp();
        ASSERT_TRUE(pw::start_headless(pw::HeadlessConfig{1024, 768, 32}));
        screen_ = pw::get_dc({});
        current_draw_dc = screen_.v;
        current_draw_window = {};
    }
    void TearDown() override
    {
        // The window closes first, while the device context and the desktop still exist. Drawing
        // objects, the context and the desktop follow in that order, each before what it depends
        // on.
        PoolWindow::TearDown();
        release_drawing_objects();
        pw::release_dc({}, screen_);
        current_draw_dc = 0;
        pw::reset_desktop();
    }
    gfx::DcId screen_;
};

TEST_F(PoolWindowPicture, ExpandedFilesDetailedColumnsAndRangeBars)
{
    AudioSegment* a = file_with_segment(88200, "Drums", true);
    // A second, selected segment in the same file, covering the quarter to the half of its 88200
    // frames, gives a range bar that touches neither end.
    AudioSegment* a2 = add_audio_segment(a->file);
    a2->start = 22050;
    a2->end = 44100;
    std::strcpy(a2->name, "Fill");
    a2->flags |= kEntrySelected;
    // This flag shows the file's segments as rows below it. The file named Collapsed is left
    // without it, so both forms are in the picture.
    a->file->flags |= kFileListed;
    AudioSegment* b = file_with_segment(1000, "A name longer than twenty-four");
    b->file->flags |= kFileListed;
    file_with_segment(5000, "Collapsed");
    // The device gives the 16-bit format of the files open in it.
    device->handler = [](DeviceMessage* m) -> int32_t {
        if (m->code != kMsgReadFormat) return m->code == kMsgSongChanged ? 1 : 0;
        auto* f = static_cast<AudioFileFormat*>(arg_pointer(*m, kMessageArgument));
        f->bytes_per_sample = 2;
        f->channels = 2;
        f->length = 88200;
        f->data_offset = 44;
        return 1;
    };
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    pool_window_handler(&window, kEventResize);
    paint_pool_window(w);
    // The selected segment's row is filled with the selection colour.
    ClassicRect row{};
    ASSERT_TRUE(pool_row_rect(w, a2, &row));
    // The pixel is taken near the row's top left corner, 5 to the right and 1 down, to meet the
    // background rather than the text.
    EXPECT_EQ(gfx::color_of_pixel(gfx::screen_surface().rgb(row.left + 5, row.top + 1)), sys_color(13));
    wintest::expect_golden(pw::Rect{0, 0, 640, 140}, "pool_window_detailed.png");

    // Without detailed columns the range bar follows the segment's name.
    w->flags = static_cast<uint16_t>(w->flags & ~kPoolDetailed);
    paint_pool_window(w);
    wintest::expect_golden(pw::Rect{0, 0, 640, 140}, "pool_window_plain.png");

    // Positions in bars and beats: an unused segment starts at the song's start.
    w->flags |= kPoolDetailed;
    pool_set_time_format(w, 2);
    paint_pool_window(w);
    wintest::expect_golden(pw::Rect{0, 0, 640, 140}, "pool_window_bars.png");
}

TEST_F(PoolWindow, NotificationsGoToTheOtherWindowsAndAnEntryIsScrolledIntoView)
{
    for (int i = 0; i < 40; ++i) file_with_segment(1000);
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    static int16_t received[3];
    static void* received_entry;
    ChildWindow other{};
    other.type = kAudioEventWindowType;
    other.handler = [](ChildWindow* c, int16_t event) -> int16_t {
        if (event != kEventCommand) return 1;
        received[0] = c->args[0];
        received[1] = c->args[1];
        // The entry's pointer spans several argument slots from the third on, so its bytes are
        // copied out instead of being read from one slot.
        std::memcpy(&received_entry, &c->args[2], sizeof received_entry);
        return 1;
    };
    other.window = pw::WinId{1};
    window.next = &other;
    document_windows = &window;
    void* entry = get_audio_file_list();
    pool_notify_windows(&window, 11237, entry);
    // Both windows leave the global list before the local one goes out of scope.
    document_windows = nullptr;
    window.next = nullptr;
    EXPECT_EQ(received[0], 10);
    EXPECT_EQ(received[1], 11237);
    EXPECT_EQ(received_entry, entry);

    void* last = nullptr;
    for (void* e = pool_first_entry(w); e != nullptr; e = pool_next_entry(w, e)) last = e;
    EXPECT_EQ(pool_ensure_visible(w, last), 1);
    // The partly visible bottom row does not count as in view. With 21 visible rows the first row
    // becomes 20, which puts row 39 in the twentieth and last whole place.
    EXPECT_EQ(w->first_row, 39 - w->visible_rows + 2);
    EXPECT_EQ(pool_ensure_visible(w, last), 0) << "already in view";
}

} // namespace

// Over the window the tick puts the default cursor back; elsewhere the cursor is left alone.
TEST_F(PoolWindowPicture, TheTickShowsTheDefaultCursorOnlyOverTheWindow)
{
    pw::ClassInfo c;
    c.name = "PoolTickTest";
    c.proc = pw::default_window_proc;
    ASSERT_NE(pw::register_class(c), 0);
    pw::CreateInfo ci;
    ci.class_name = "PoolTickTest";
    ci.style = pw::Style::Popup | pw::Style::Visible;
    ci.x = 100;
    ci.y = 100;
    ci.width = 200;
    ci.height = 150;
    window.window = pw::create_window(ci);
    ASSERT_TRUE(window.window);
    // window_at_cursor must be able to find this window, so it needs both the real window made
    // above and a place in the list.
    window.next = document_windows;
    document_windows = &window;
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    const gfx::IconId arrow = load_cursor(32512);
    const gfx::IconId tool = load_cursor(32514);   // the wait cursor
    ASSERT_TRUE(arrow);
    ASSERT_TRUE(tool);
    // If both loads gave the same cursor, the checks below would pass whatever the tick did.
    ASSERT_NE(arrow, tool);

    // The window covers 100 to 300 across and 100 to 250 down, so 400,400 is outside it and
    // 150,150 inside.
    pw::set_cursor_pos(pw::Point{400, 400});
    pw::set_cursor(tool);
    pool_window_handler(&window, kEventTick);
    EXPECT_EQ(pw::current_cursor(), tool) << "the mouse is outside the window";

    pw::set_cursor_pos(pw::Point{150, 150});
    ASSERT_EQ(window_at_cursor(), &window);
    pool_window_handler(&window, kEventTick);
    EXPECT_EQ(pw::current_cursor(), arrow);

    pool_window_handler(&window, kEventClose);
    document_windows = window.next;
    window.next = nullptr;
}
