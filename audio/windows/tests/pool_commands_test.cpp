// The pool window's dispatcher on a small test pool: removal and undo, new segments, a
// refused rename, stereo pairs dragged into the arrangement, range edits and the folder menu.

#include "audio/tests/audio_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/tracks/arrangement_audio.h"
#include "audio/audio_data_layer.h"
#include "audio/pool/audio_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/windows/pool_commands.h"
#include "audio/pool/pool_file.h"
#include "audio/pool/pool_operations.h"
#include "audio/windows/pool_window.h"
#include "audio/windows/pool_window_model.h"
#include "audio/system/time_converter.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "shell/commands/clipboards.h"
#include "shell/drawing/drawing_context.h"
#include "shell/devices/device_registry.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_procs.h"
#include "song/model/arrangement_link.h"

namespace {

namespace pw = plat::win;

// Sends numbered commands to the pool window's dispatcher and checks the changes in entry flags,
// segment lists, undo fields and recorded link calls. The links to the outside, such as modifier
// keys, questions, popups and program starts, are replaced by lambdas without captures, which can
// reach static storage only, so their answers and records sit in static members that are set
// afresh before each test. A test creates files, calls open() to attach a record to the window,
// sets flags or links, then sends codes through run(). run() writes through the record and
// therefore needs a successful open() first. A derived fixture adds desktop windows for a drag
// made of input events.
class PoolCommands : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // Both link tables are reset before the lambdas go in, so a link that one test replaced
        // does not carry over into the next.
        reset_pool_window_links();
        reset_pool_command_links();
        log.clear();
        mods = 0;
        answer = 1;
        chosen = 0;
        popup_items.clear();
        started.clear();
        dropped = nullptr;
        PoolCommandLinks& l = pool_command_links;
        l.modifiers = [] { return mods; };
        l.ask = [](const char*, const char*, const char*) { return answer; };
        // A negative chosen answers with the item count, which is the number of the last item:
        // with five items, -1 gives 5. Other values are returned unchanged.
        l.popup = [](const char* const* items, int16_t count, int16_t, int16_t) {
            popup_items.assign(items, items + count);
            return chosen < 0 ? count : chosen;
        };
        l.set_edit_menu = [](int16_t, const char*) {};
        l.set_undo_text = [](const char*, int16_t) {};
        // The words are kept for comparison and no program is launched.
        l.start_program = [](const std::vector<std::string>& argv) {
            started = argv;
            return 0;
        };
        l.host_folder = [](const std::string& folder) { return "/host/" + folder; };
        l.suspend_player = [](int16_t) {};
        l.resume_player = [](int16_t) {};
        arrangement_link.show_warning = [](const char* text) { log.emplace_back(std::string("warn ") + text); };
        // The static string keeps the returned pointer valid after the lambda ends. The next call
        // overwrites it, so a caller that needs two texts must copy the first.
        audio_links.audio_text = [](int16_t n) {
            static std::string t;
            t = std::to_string(n);
            return t.c_str();
        };
        // Commands raised by the window's own handler reach the same dispatcher that run() calls,
        // which the mouse press in the drag test depends on.
        pool_window_links.pool_command = pool_command;
        window.handler = pool_window_handler;
        window.type = kPoolWindowType;
    }
    void TearDown() override
    {
        // A window that was never opened has no record, and the close event is skipped. Closing
        // comes before the resets so that the handler still runs with the test's links in place.
        if (pool_record(&window) != nullptr) pool_window_handler(&window, kEventClose);
        reset_pool_command_links();
        reset_pool_window_links();
        AudioTest::TearDown();
    }
    // Returns null when no record could be attached, so callers assert on the result before they
    // use it. On success the device also points at the fixture's window.
    PoolWindowRecord* open()
    {
        if (open_pool_window_record(&window, kAudioDeviceKey) == 0) return nullptr;
        device->window = &window;
        return pool_record(&window);
    }
    // The entry is written on each call, so leaving it out clears the one an earlier command
    // worked on.
    void run(int16_t code, void* entry = nullptr)
    {
        pool_record(&window)->current_entry = entry;
        pool_command(&window, code);
    }
    // Skips hidden segments and those marked for purge, so a removed or undone segment drops out
    // of the count even if its record is still linked to the file.
    static int segments_of(AudioFileRecord* f)
    {
        int n = 0;
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
            if ((s->flags & (kEntryHidden | kEntryPurge)) == 0) ++n;
        return n;
    }
    static inline std::vector<std::string> log;
    static inline int16_t mods = 0;
    // Answer to each question the dispatcher asks. In the rename test 1 gives up and 0 tries
    // again.
    static inline int16_t answer = 1;
    static inline int16_t chosen = 0;
    static inline std::vector<std::string> popup_items;
    static inline std::vector<std::string> started;
    static inline AudioSegment* dropped = nullptr;
    ChildWindow window{};
};

// Removal only sets the hidden flag on the file, and undo clears it on the same record, so the
// pointers taken at the start stay usable throughout.
TEST_F(PoolCommands, RemovingHidesUnusedEntriesAndUndoBringsThemBackSelected)
{
    AudioSegment* a = file_with_segment(5000, "Kick");
    AudioSegment* b = file_with_segment(5000, "Snare");
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);

    run(5);
    EXPECT_EQ(w->undo_name, 0) << "nothing selected: nothing removed, no undo name";
    EXPECT_EQ(a->file->flags & kEntryHidden, 0);

    // The flag is set directly, so this test does not depend on the selection commands.
    a->file->flags |= kEntrySelected;
    run(2075);
    EXPECT_NE(a->file->flags & kEntryHidden, 0);
    EXPECT_EQ(a->file->flags & kEntrySelected, 0);
    EXPECT_EQ(b->file->flags & kEntryHidden, 0);
    EXPECT_EQ(w->undo_name, kUndoNameRemove);
    EXPECT_NE(b->file->flags & kEntrySelected, 0) << "the entry after the removed one is selected";

    run(1);
    EXPECT_EQ(a->file->flags & kEntryHidden, 0);
    EXPECT_NE(a->file->flags & kEntrySelected, 0);
    EXPECT_EQ(w->undo_state, 1);
}

// With two files selected the command warns and adds nothing to either; with one it adds a
// segment, taking the count from 1 to 2, and undo takes it back to 1.
TEST_F(PoolCommands, NewSegmentNeedsExactlyOneSelectedEntry)
{
    AudioSegment* a = file_with_segment(5000, "Kick");
    AudioSegment* b = file_with_segment(5000, "Snare");
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    a->file->flags |= kEntrySelected;
    b->file->flags |= kEntrySelected;
    run(31460);
    // The expected text is fetched by the same number, so the check fixes which message appears
    // and that it appears once, not its wording.
    EXPECT_EQ(log, (std::vector<std::string>{std::string("warn ") + get_audio_text(20507)}));
    EXPECT_EQ(segments_of(a->file), 1);
    EXPECT_EQ(segments_of(b->file), 1);

    b->file->flags &= static_cast<uint8_t>(~kEntrySelected);
    run(31460);
    EXPECT_EQ(segments_of(a->file), 2);
    EXPECT_EQ(w->undo_name, kUndoNameNewSegment);
    run(1);
    EXPECT_EQ(segments_of(a->file), 1) << "the new segment is undoable";

    // A selected segment beneath a collapsed file is the one entry: it is duplicated.
    run(2059);
    // Command 2059 has just emptied the selection, so this flag makes the segment the only
    // selected entry. A file still selected beside it would make two, and the command wants
    // exactly one.
    a->flags |= kEntrySelected;
    run(31460);
    EXPECT_EQ(segments_of(a->file), 2);
}

TEST_F(PoolCommands, ARefusedRenameKeepsTheOldName)
{
    AudioSegment* a = file_with_segment(5000, "Kick");
    ASSERT_NE(open(), nullptr);
    // Static because both link lambdas are without captures. It outlives a single call, so it is
    // set back to 0 before each of the two renames.
    static int tries;
    tries = 0;
    // Plays the part of the user typing a new name: the buffer is overwritten with Bass, and the
    // dispatcher must offer room for 127 characters.
    pool_command_links.edit_text = [](char* buffer, const ClassicRect&, int16_t max_length) {
        EXPECT_EQ(max_length, 127);
        std::strcpy(buffer, "Bass");
    };
    pool_command_links.rename_on_disk = [](AudioFileRecord*, const char*) {
        ++tries;
        // The first two attempts are refused and the third is accepted, so a rename that keeps
        // trying ends with tries at 3.
        return int32_t{tries > 2 ? 1 : 0};
    };
    answer = 1;   // give up after the first refusal
    run(31453, a->file);
    char name[40];
    // The typed name was already in the buffer when the refusal came, so this shows that the
    // file's name changes only after the disk rename succeeds.
    EXPECT_STREQ(get_audio_file_name(a->file, name), "Kick");
    EXPECT_EQ(tries, 1);

    tries = 0;
    answer = 0;   // try again until the device takes it
    run(31453, a->file);
    EXPECT_STREQ(get_audio_file_name(a->file, name), "Bass");
    EXPECT_EQ(tries, 3);
}

TEST_F(PoolCommands, AStereoPairDragsAsTwoEvents)
{
    struct Case {
        const char* dragged;
        const char* other;
        bool paired;
    };
    // A pair needs the same base name and opposite sides, in either the dotted or the bracketed
    // form. Pad.L twice is the same side, Pads.R has another base, and plain Pad has no side mark.
    const Case cases[] = {{"Pad.L", "Pad.R", true}, {"Pad(R)", "Pad(L)", true}, {"Pad.L", "Pad.L", false},
                          {"Pad.L", "Pads.R", false}, {"Pad", "Pad.R", false}};
    for (const Case& c : cases) {
        AudioSegment* left = file_with_segment(5000, c.dragged);
        AudioSegment* right = file_with_segment(5000, c.other);
        ChildWindow arrangement{};
        arrangement.type = 1;
        // The arrangement is a local of the loop body, so the static pointer is set again in each
        // pass; a pointer kept from the pass before would dangle.
        static ChildWindow* target;
        target = &arrangement;
        ASSERT_NE(open(), nullptr);
        // Acts as a drag that ended over the arrangement at 10, 20.
        pool_command_links.drag_rect = [](const ClassicRect&, int32_t, ClassicPoint* mouse) {
            *mouse = ClassicPoint{10, 20};
            return target;
        };
        pool_command_links.drop_on_arrangement = [](ChildWindow*, AudioSegment* s, ClassicPoint, int16_t) {
            dropped = s;
            return int16_t{1};
        };
        run(2068, left->file);
        // The commands work through links, so a drag that never reached the drop would leave this
        // null; asserting here protects the dereferences that follow.
        ASSERT_NE(dropped, nullptr) << c.dragged;
        EXPECT_EQ(dropped->file, left->file);
        EXPECT_NE(dropped, left) << "a file drags a new whole-file segment";
        // The file is 5000 frames long, so a length of 5000 shows that the new segment covers all
        // of it.
        EXPECT_EQ(dropped->end - dropped->start, 5000);
        AudioFileRecord* partner = take_pool_stereo_partner(left->file);
        EXPECT_EQ(partner, c.paired ? right->file : nullptr) << c.dragged << " / " << c.other;
        // Only a real partner gets a whole-file segment of its own, which takes its count from 1
        // to 2. An unpaired file keeps the one it was created with.
        EXPECT_EQ(segments_of(right->file), c.paired ? 2 : 1);
        if (c.paired) {
            EXPECT_NE(right->file->first_segment, right) << "the partner's new segment leads";
        }
        // The record is looked up by the window, so it is closed before the window is overwritten.
        // The overwrite also wipes handler and type, which are put back, and the pool is emptied
        // so that the next case's names can pair only with each other.
        pool_window_handler(&window, kEventClose);
        window = ChildWindow{};
        window.handler = pool_window_handler;
        window.type = kPoolWindowType;
        clear_pool_for_loading();
        dropped = nullptr;
    }
}

TEST_F(PoolCommands, ADragOutsideAnyWindowLeavesNoNewSegment)
{
    AudioSegment* a = file_with_segment(5000, "Kick");
    ASSERT_NE(open(), nullptr);
    // The drag link keeps its reset value here, so the drag finds no window to drop on. A segment
    // created for the drag must not remain: the count stays at 1.
    run(2068, a->file);
    EXPECT_EQ(segments_of(a->file), 1);
}

// The pool and an arrangement as windows on the headless desktop, side by side.
class PoolDrag : public PoolCommands {
protected:
    // The base setup runs first because it prepares the window structure that is then given a real
    // desktop window.
    void SetUp() override
    {
        PoolCommands::SetUp();
        ASSERT_TRUE(pw::start_headless(pw::HeadlessConfig{1024, 768, 32}));
        pw::ClassInfo c;
        c.name = "PoolDragTest";
        c.proc = pw::default_window_proc;
        ASSERT_NE(pw::register_class(c), 0);
        // The pool covers x 0 to 639 and the arrangement starts at 660, so the windows do not
        // overlap and a screen point belongs to one of them at most.
        window.window = make_window(0, 60, 640, 340);
        window.width = 640;
        window.height = 340;
        arrangement.type = 1;
        arrangement.window = make_window(660, 60, 300, 300);
        // Both records hang in the list headed by document_windows, which lets the window under
        // the mouse be traced back to its record.
        window.next = &arrangement;
        document_windows = &window;
        current_event_window = window.window;
    }
    // The globals point at members of this fixture and must be cleared before it goes away. The
    // desktop is reset last, since the base teardown closes the pool while its desktop window
    // still exists.
    void TearDown() override
    {
        document_windows = nullptr;
        current_event_window = {};
        current_draw_window = {};
        release_drawing_objects();
        current_draw_dc = 0;
        click_x = click_y = 0;
        PoolCommands::TearDown();
        pw::reset_desktop();
    }
    // With a popup style and no frame style the client area fills the window, which agrees with
    // the width and height stored in the pool's record.
    static pw::WinId make_window(int x, int y, int width, int height)
    {
        pw::CreateInfo ci;
        ci.class_name = "PoolDragTest";
        ci.style = pw::Style::Popup | pw::Style::Visible;
        ci.x = x;
        ci.y = y;
        ci.width = width;
        ci.height = height;
        return pw::create_window(ci);
    }
    // Positions are in screen coordinates, so callers convert client points first.
    static void input(pw::InputKind kind, pw::Point at)
    {
        pw::InputEvent e;
        e.kind = kind;
        e.pos = at;
        pw::inject_input(e);
    }
    ChildWindow arrangement{};
};

// A loaded machine handles the press late: the mouse has gone over the arrangement and come up
// there, and the polls have taken its position, before the pool sees the press. The row under the
// press is still the one dragged, and it drops where the button came up.
TEST_F(PoolDrag, ARowPressedOnALoadedMachineDropsWhereTheButtonCameUp)
{
    AudioSegment* segment = file_with_segment(5000, "Kick");
    // The file must be expanded, because a segment under a collapsed file has no row to press.
    segment->file->flags |= kFileListed;
    file_with_segment(5000, "Snare");
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    // Lays out the panes for the 640 by 340 window before row and column positions are read from
    // the record.
    pool_window_handler(&window, kEventResize);
    ClassicRect row{};
    ASSERT_TRUE(pool_row_rect(w, segment, &row));
    // Searches for the first x that falls in column 2 instead of fixing a number that depends on
    // the row height. The extra 3 pixels move the press clear of the column's edge, and -1 means
    // the search found nothing.
    int16_t name_x = -1;
    for (int16_t x = 0; x < 300 && name_x < 0; ++x)
        if (pool_column_at(w, true, x) == 2) name_x = static_cast<int16_t>(x + 3);
    ASSERT_GE(name_x, 0);
    static ChildWindow* target;
    static ClassicPoint at;
    target = nullptr;
    pool_command_links.drop_on_arrangement = [](ChildWindow* t, AudioSegment* s, ClassicPoint mouse, int16_t) {
        target = t;
        at = mouse;
        dropped = s;
        return int16_t{1};
    };
    // The column position is relative to the list pane, so the pane's left edge is added; 2 pixels
    // below the row's top lies inside the row.
    const ClassicPoint press{static_cast<int16_t>(w->pane_rects[1].left + name_x), static_cast<int16_t>(row.top + 2)};
    const pw::Point press_screen = pw::client_to_screen(window.window, {press.x, press.y});
    const pw::Point release = pw::client_to_screen(arrangement.window, {100, 40});
    // The whole gesture is queued before the pool handles any of it: press over the row, release
    // over the arrangement, then one more move away from the release point.
    input(pw::InputKind::MouseMove, press_screen);
    input(pw::InputKind::ButtonDown, press_screen);
    input(pw::InputKind::MouseMove, release);
    input(pw::InputKind::ButtonUp, release);
    // The mouse moved on after the release.
    input(pw::InputKind::MouseMove, pw::client_to_screen(arrangement.window, {20, 200}));
    // The press position travels in these two globals. The current mouse position can no longer
    // supply it, as the update that follows moves it past the release.
    click_x = press.x;
    click_y = press.y;
    update_mouse_pos();
    pool_window_handler(&window, kEventMouseDown);
    EXPECT_EQ(target, &arrangement) << "the outline followed the mouse onto the arrangement";
    // A dragged segment is dropped itself, whereas a dragged file makes a new segment.
    EXPECT_EQ(dropped, segment);
    // 100, 40 is where the button came up, in the arrangement's client coordinates. Reading the
    // latest mouse position instead would give 20, 200.
    EXPECT_EQ(at, (ClassicPoint{100, 40}));
}

TEST_F(PoolCommands, RangeBarEdits)
{
    // The segment covers the file.
    AudioSegment* s = file_with_segment(1000);
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    // With the detailed columns off the range bar takes their place, and the cell computed further
    // down is built for that layout.
    w->flags = static_cast<uint16_t>(w->flags & ~kPoolDetailed);
    run(31481, s);
    EXPECT_EQ(s->start, 0);
    EXPECT_EQ(s->end, 1000) << "a file under 2048 frames has no range edit";
    // The short file is cleared away completely, record first, so that the long file starts with a
    // fresh window and an empty pool.
    pool_window_handler(&window, kEventClose);
    window = ChildWindow{};
    window.handler = pool_window_handler;
    window.type = kPoolWindowType;
    clear_pool_for_loading();

    s = file_with_segment(100000);
    w = open();
    ASSERT_NE(w, nullptr);
    w->flags = static_cast<uint16_t>(w->flags & ~kPoolDetailed);
    static int16_t bar_left;
    ClassicRect row{};
    // File and segment columns share one array, with the segment columns after the file columns.
    // The 4 picks the segment column where the bar begins when details are off.
    pool_row_rect(w, s, &row);
    const ClassicRect cell{static_cast<int16_t>(w->pane_rects[1].left + w->columns[kPoolColumnCount + 1 + 4]), row.top,
                           w->pane_rects[1].right, row.bottom};
    PoolRangeMarks marks{};
    ASSERT_EQ(pool_range_marks(cell, w->pane_rects[1].right, 100000, 0, 100000, &marks), 1);
    bar_left = marks.bar.left;
    // The frame conversion works on the inside of the bar, so one pixel is taken off at each end.
    const int32_t width = marks.bar.right - marks.bar.left - 2;
    static int16_t press, release;
    // The press is kept as an offset into the bar and turned into a window position here. The
    // release goes to the tracking callback as a plain bar offset.
    pool_command_links.mouse_x = [] { return static_cast<int16_t>(bar_left + press); };
    pool_command_links.track_range = [](int32_t, const ClassicRect&, void (*moved)(int16_t, void*), void* user) {
        moved(release, user);
    };
    pool_command_links.min_frames = [](int16_t) { return int32_t{100}; };
    // The start mark dragged to the bar's middle, then the whole range moved with Ctrl.
    press = static_cast<int16_t>(marks.start_x - marks.bar.left);
    release = static_cast<int16_t>(width / 2);
    run(31481, s);
    // Half the bar's width stands for half the file: with a width of 100 the start would land on
    // frame 50000.
    EXPECT_EQ(s->start, range_bar_frame(width / 2, width, 100000));
    EXPECT_EQ(s->end, 100000);
    EXPECT_EQ(w->undo_name, kUndoNameSegmentEdit);
    const int32_t start = s->start;
    const int16_t id = s->id;
    mods = kModCtrl;
    press = static_cast<int16_t>(width / 2);
    release = static_cast<int16_t>(width / 4);
    run(31481, s);
    // The distance is negative, since the mouse goes from the middle back to a quarter. With a
    // width of 100 it is 25000 - 50000 = -25000, and both ends shift by it, so the segment keeps
    // its length.
    const int32_t d = range_bar_frame(width / 4, width, 100000) - range_bar_frame(width / 2, width, 100000);
    EXPECT_EQ(s->start, start + d);
    EXPECT_EQ(s->end, 100000 + d);
    run(1);
    // Looked up again by id, so the check does not rely on the old pointer surviving the undo.
    ASSERT_NE(find_audio_segment(id), nullptr);
    EXPECT_EQ(find_audio_segment(id)->start, start) << "undo restores the range before the move";
}

TEST_F(PoolCommands, PositionsByTimeFormat)
{
    AudioSegment* s = file_with_segment(441000);
    s->start = 44100;
    s->end = 88200;
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    w->flags |= kPoolDetailed;
    pool_command_links.min_frames = [](int16_t) { return int32_t{1000}; };
    static int32_t typed, low, high;
    // Stores the limits the editor was offered and writes the typed value without holding it to
    // them, so the holding must happen in edit_segment_position.
    pool_command_links.edit_frames = [](int32_t* value, const ClassicRect&, int32_t minimum, int32_t maximum) {
        low = minimum;
        high = maximum;
        *value = typed;
    };
    // A negative typed value means the user left the entry alone, and the number is not written.
    pool_command_links.edit_subframes = [](int32_t* value, const ClassicRect&, int32_t, int32_t) {
        if (typed >= 0) *value = typed;
    };
    // Samples: the limits keep the minimum length; a typed value beyond them is held there.
    typed = 200000;
    pool_set_time_format(w, 0);
    EXPECT_EQ(edit_segment_position(w, s, 0), 1);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 88200 - 1000);
    // 200000 lies beyond the upper limit of 87200, so the start stops there, 1000 frames before
    // the end.
    EXPECT_EQ(s->start, 88200 - 1000);
    typed = 50000;
    EXPECT_EQ(edit_segment_position(w, s, 1), 0) << "held at the old end: no change";
    // With the start now at 87200, start + 1000 is 88200, the same as the old end. 50000 is raised
    // to that limit, nothing changes, and the result is 0.
    EXPECT_EQ(low, 88200) << "min(end, start + m)";
    EXPECT_EQ(high, 441000);
    EXPECT_EQ(s->end, 88200) << "the end never comes closer than the minimum length";
    // SMPTE: an untouched entry leaves the start; a changed one is the converted value + 1.
    s->start = 44100;
    pool_set_time_format(w, 1);
    typed = -1;
    EXPECT_EQ(edit_segment_position(w, s, 0), 0);
    EXPECT_EQ(s->start, 44100);
    // The value is converted to subframes and back for the expected start, so rounding in the
    // conversion is part of what is expected.
    typed = samples_to_subframes(22050, 44100);
    EXPECT_EQ(edit_segment_position(w, s, 0), 1);
    EXPECT_EQ(s->start, subframes_to_samples(typed, 44100) + 1);
    // Bars: no entry.
    pool_set_time_format(w, 2);
    typed = 0;
    EXPECT_EQ(edit_segment_position(w, s, 0), 0);
    // Through the command: an undoable edit.
    pool_set_time_format(w, 0);
    const int16_t id = s->id;
    const int32_t before = s->start;
    typed = 1000;
    run(31455, s);
    // 1000 lies between 0 and the upper limit of 87200, so it is taken exactly as typed.
    EXPECT_EQ(s->start, 1000);
    EXPECT_EQ(w->undo_name, kUndoNameSegmentEdit);
    run(1);
    EXPECT_EQ(find_audio_segment(id)->start, before);
}

TEST_F(PoolCommands, ActivationEmptiesTheClipboardAndSetsTheEditMenu)
{
    AudioSegment* a = file_with_segment(5000);
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    static std::vector<std::pair<int16_t, int16_t>> menu;   // (bits, undo mode)
    menu.clear();
    // Both links append to one list, so the order of the two calls is checked too. The -9 fills
    // the half of the pair that a link does not supply.
    pool_command_links.set_edit_menu = [](int16_t bits, const char*) { menu.emplace_back(bits, int16_t{-9}); };
    pool_command_links.set_undo_text = [](const char*, int16_t mode) { menu.emplace_back(int16_t{-9}, mode); };
    // Registers a kind and copies it, so the clipboard has something in it and the zero kind
    // checked later is the work of the activation.
    clip_register(0, 3, [](intptr_t, intptr_t) {}, [](void*, intptr_t*, intptr_t*) { return int16_t{1}; },
                  [](int16_t, intptr_t, intptr_t, intptr_t*) { return intptr_t{0}; });
    clip_copy(0, nullptr);
    a->file->flags |= kEntrySelected;
    w->undo_name = kUndoNameNewSegment;
    // Set as it would be after an undo; activation must bring it back to 0.
    w->undo_state = 1;
    pool_window_handler(&window, kEventActivate);
    EXPECT_EQ(clip_kind(0), 0);
    EXPECT_EQ(w->undo_state, 0);
    using M = std::vector<std::pair<int16_t, int16_t>>;
    EXPECT_EQ(menu, (M{{0x10, -9}, {-9, 1}})) << "a selection, no undo; the stored name after an edit";
}

TEST_F(PoolCommands, DeviceMenus)
{
    AudioSegment* a = file_with_segment(5000);
    ASSERT_NE(open(), nullptr);
    // Counts codes 311 and 312 only, since other messages may be in the same record.
    auto menu_messages = [] {
        int n = 0;
        for (const SentMessage& m : sent) n += m.code == 311 || m.code == 312;
        return n;
    };
    static bool running;
    running = true;
    pool_command_links.is_running = [] { return running; };
    run(31451);
    EXPECT_EQ(log, (std::vector<std::string>{std::string("warn ") + get_audio_text(20736)}));
    EXPECT_EQ(menu_messages(), 0) << "not while the sequencer runs";

    running = false;
    log.clear();
    sent.clear();
    run(31449);
    run(31451);
    ASSERT_EQ(menu_messages(), 2);
    EXPECT_TRUE(log.empty());
    std::vector<int16_t> codes;
    for (const SentMessage& m : sent)
        if (m.code == 311 || m.code == 312) codes.push_back(static_cast<int16_t>(m.code));
    // The codes run opposite to the commands: 31449 sends 312 and 31451 sends 311.
    EXPECT_EQ(codes, (std::vector<int16_t>{312, 311}));

    // A selection whose import entries the device cannot lend paths for: the menu is not shown.
    sent.clear();
    a->flags |= kEntrySelected;
    run(31451);
    EXPECT_EQ(menu_messages(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{std::string("warn ") + get_audio_text(20735)}));
}

TEST_F(PoolCommands, RangeBarFrames)
{
    struct Case {
        int32_t x, width, length, frame;
    };
    // The frame is x * length / width, cut down to a whole number: 99 * 50 / 100 = 49.5 gives 49.
    // A zero width gives 0 instead of a division, and x equal to the width gives the full length.
    const Case cases[] = {{0, 100, 1000000, 0}, {50, 100, 1000000, 500000}, {100, 100, 1000000, 1000000},
                          {10, 100, 50, 5}, {99, 100, 50, 49}, {5, 0, 100, 0}};
    for (const Case& c : cases) EXPECT_EQ(range_bar_frame(c.x, c.width, c.length), c.frame) << c.x << " " << c.length;
}

TEST_F(PoolCommands, TheFolderMenuOpensTheFolderWithTheDesktopOpener)
{
    AudioSegment* a = file_with_segment(5000);
    a->file->path = tname_set_text(a->file->path, "C:\\audio\\Take.wav");
    ASSERT_NE(open(), nullptr);
    chosen = -1;   // the last item
    run(31452, a);
    // The path's three parts are followed by a separator and the one item that acts, so the last
    // item is number 5.
    EXPECT_EQ(popup_items, (std::vector<std::string>{"C:", "audio", "Take.wav", "(---", get_audio_text(21043)}));
    // The file name is dropped and the remaining parts are joined again before the host folder
    // link adds its prefix.
    EXPECT_EQ(started, (std::vector<std::string>{"xdg-open", "/host/C:\\audio"}));

    started.clear();
    chosen = 2;
    run(31452, a);
    EXPECT_TRUE(started.empty()) << "only the last item acts";

    static std::vector<std::string> deep;
    // At 31 parts the separator and the acting item are left out, so choosing the last item picks
    // a mere part of the path and nothing starts.
    deep.assign(31, "d");
    pool_command_links.path_components = [](AudioFileRecord*) { return deep; };
    chosen = -1;
    run(31452, a);
    EXPECT_EQ(popup_items.size(), 31u) << "31 components: the components only";
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(folder_opener_words(deep).empty());
}

TEST_F(PoolCommands, SelectingAndStepping)
{
    AudioSegment* a = file_with_segment(5000, "A");
    AudioSegment* b = file_with_segment(5000, "B");
    AudioSegment* c = file_with_segment(5000, "C");
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    run(2057, b->file);
    EXPECT_EQ(pool_count_selected(w, 0), 1);
    mods = kModShift;
    run(2057, c->file);
    // B and C are neighbours, so the count of 2 fits both adding an entry and extending a range;
    // the test does not tell them apart.
    EXPECT_EQ(pool_count_selected(w, 0), 2);
    mods = 0;
    run(2085);
    // The step starts from the first selected entry, B, and replaces the whole selection: two
    // entries become one.
    EXPECT_EQ(pool_first_selected(w), a->file) << "previous of the first selected";
    EXPECT_EQ(pool_count_selected(w, 0), 1);
    run(2085);
    EXPECT_EQ(pool_first_selected(w), a->file) << "none before the first file: the first file";
    run(2084);
    EXPECT_EQ(pool_first_selected(w), b->file);
    run(2059);
    EXPECT_EQ(pool_count_selected(w, 0), 0);
    run(38);
    EXPECT_EQ(pool_count_selected(w, 0), 6) << "files and their segments";
}

TEST_F(PoolCommands, PreviewsPlayTheSegmentThroughItsDevice)
{
    AudioSegment* s = file_with_segment(441000, "Pad");
    s->start = 1000;
    s->end = 300000;
    AudioSegment* other = file_with_segment(441000, "Other");
    PoolWindowRecord* w = open();
    ASSERT_NE(w, nullptr);
    w->flags = static_cast<uint16_t>(w->flags & ~kPoolDetailed);
    struct Played {
        int32_t start, length;
        int16_t to_end;   // played while the button is held, to the segment's end
        bool operator==(const Played&) const = default;
    };
    static std::vector<Played> played;
    static DeviceHandler previous;
    previous = device->handler;
    // Only audition requests are caught. The rest go to the handler that was there before, so the
    // pool keeps a working device. The fields are copied because the request belongs to the
    // sender.
    device->handler = [](DeviceMessage* m) -> int32_t {
        if (m->code != kMsgAuditionRegion) return previous(m);
        const auto* r = static_cast<const AuditionRequest*>(arg_pointer(*m, 0));
        played.push_back({r->start, r->length, r->waitMode});
        return 1;
    };
    // The preview is cut to the segment when the segment is shorter; this one is 299000 frames
    // long.
    const int32_t whole = std::min(preview_length(), s->end - s->start);
    struct Case {
        const char* what;
        int16_t code;
        void* entry;
        std::vector<AudioSegment*> segments;   // selected
        std::vector<AudioFileRecord*> files;
        std::vector<Played> want;
    };
    // Command 2121 plays the selection and needs exactly one segment, while 2126 plays the clicked
    // entry. Files and double selections stay silent. The clicked segment runs from 1000 to
    // 300000, hence 299000 frames.
    const Case cases[] = {
        {"the selected segment from its start", 2121, nullptr, {s}, {}, {{1000, whole, 0}}},
        {"two selected entries", 2121, nullptr, {s, other}, {}, {}},
        {"a selected file", 2121, nullptr, {}, {s->file}, {}},
        {"the clicked segment to its end", 2126, s, {}, {}, {{1000, 299000, 1}}},
        {"a clicked file", 2126, s->file, {}, {}, {}},
    };
    for (const Case& c : cases) {
        played.clear();
        // Empties the selection left by the previous case, as the cases only add flags.
        run(2059);
        for (AudioSegment* e : c.segments) e->flags |= kEntrySelected;
        for (AudioFileRecord* f : c.files) f->flags |= kEntrySelected;
        run(c.code, c.entry);
        EXPECT_EQ(played, c.want) << c.what;
    }

    // A press inside the range bar away from its marks plays from the frame under the mouse.
    ClassicRect row{};
    pool_row_rect(w, s, &row);
    const ClassicRect cell{static_cast<int16_t>(w->pane_rects[1].left + w->columns[kPoolColumnCount + 1 + 4]), row.top,
                           w->pane_rects[1].right, row.bottom};
    PoolRangeMarks marks{};
    ASSERT_EQ(pool_range_marks(cell, w->pane_rects[1].right, 441000, s->start, s->end, &marks), 1);
    static int16_t press_x;
    // Halfway between the marks is far from both, so the press counts as a preview and not as the
    // drag of a mark.
    press_x = static_cast<int16_t>((marks.start_x + marks.end_x) / 2);
    pool_command_links.mouse_x = [] { return press_x; };
    played.clear();
    run(31481, s);
    const int32_t frame = range_bar_frame(press_x - marks.bar.left, marks.bar.right - marks.bar.left - 2, 441000);
    EXPECT_EQ(played, (std::vector<Played>{{frame, 300000 - frame, 1}}));
    // The same command edits the range when a mark is pressed, so the unchanged ends show that the
    // press only played.
    EXPECT_EQ(s->start, 1000);
    EXPECT_EQ(s->end, 300000);
    // Put back before the fixture closes the window, so the teardown runs with the device's own
    // handler.
    device->handler = previous;
}

TEST_F(PoolCommands, TheOverviewRebuild)
{
    AudioSegment* s = file_with_segment(5000, "Kick");
    ASSERT_NE(open(), nullptr);
    static bool running, opens, builds;
    static int built;
    static std::vector<int16_t> commands;
    pool_command_links.is_running = [] { return running; };
    pool_command_links.ensure_file_open = [](AudioFileRecord*) { return int16_t(opens ? 1 : 0); };
    pool_command_links.build_overview = [](AudioFileRecord*) {
        ++built;
        return int16_t(builds ? 1 : 0);
    };
    pool_command_links.command_windows = [](int32_t mask, ChildWindow*, int16_t code) {
        EXPECT_EQ(mask, 1);
        commands.push_back(code);
    };
    struct Case {
        bool running, opens, builds;
        bool warned;
        int built;
        bool told;
    };
    // Each row lets the command get one step further: the sequencer check, opening the file,
    // building the overview, telling the windows. Only the running sequencer produces a warning.
    const Case cases[] = {
        {true, true, true, true, 0, false},     // not while the sequencer runs
        {false, false, true, false, 0, false},  // a file left closed is not built
        {false, true, false, false, 1, false},  // a failed build tells no one
        {false, true, true, false, 1, true},
    };
    for (const Case& c : cases) {
        // The case values are copied to statics because the link lambdas cannot see the loop
        // variable.
        running = c.running;
        opens = c.opens;
        builds = c.builds;
        built = 0;
        commands.clear();
        log.clear();
        run(31487, s);
        EXPECT_EQ(!log.empty(), c.warned) << c.running << c.opens << c.builds;
        EXPECT_EQ(built, c.built);
        EXPECT_EQ(commands, c.told ? std::vector<int16_t>{54} : std::vector<int16_t>{});
    }
}

}  // namespace
