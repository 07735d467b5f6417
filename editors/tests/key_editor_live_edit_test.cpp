// key_editor_live_edit: the part editor's edits while its slot plays in a cycle on a running
// timer: erasing, value drags, MIDI edits, drawn notes, nudges, Delete, Undo and a velocity line
// in the lane change the list the timer thread walks, each in the middle of a clock step; the
// held-button drags (notes moved or copied by the arrow, a length drawn by the pencil, lines
// in the velocity and a controller lane) run while the timer thread plays on, the tools' own
// polls moving the virtual clock. The list must stay linked and sorted, the slot go on
// playing, every note that sounded end, and the timer thread allocate nothing (operator new
// is replaced for this test program: it counts what the timer thread allocates once a task of
// the test has marked that thread).

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <tuple>
#include <utility>
#include <vector>
#include "editors/functions/event_edits.h"
#include "editors/parteditor/controller_lane.h"
#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/mouse_tools.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/key_rows.h"
#include "editors/parteditor/list_rows.h"
#include "editors/parteditor/mouse_editing.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/part_editor.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "sequencer/engine_steps.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_output.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "shell/windows/pointer.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"
#include "song/model/parts.h"
#include "realtime/keld32/records.h"

// The replaced operator new and delete below pair malloc and free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool t_timer_thread = false;
std::atomic<uint64_t> g_timer_allocations{0};
std::atomic<int> g_marked_ticks{0};
void count_allocation()
{
    if (t_timer_thread)
        g_timer_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t n)
{
    count_allocation();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    count_allocation();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace seq_test;

constexpr int kNotes = 64;
constexpr int32_t kStep = 48;
constexpr int32_t kCycle = kNotes * kStep;
constexpr int16_t kDeleteArgs[16] = {kEditorCommandDelete};
constexpr int16_t kUndoArgs[16] = {kEditorCommandUndo};
constexpr const char* kSurfaceClass = "LiveEditSurface";
constexpr int16_t kArrowTool = 0, kLineTool = 4;
constexpr int16_t kVolumeController = 7;

class KeyEditorLiveEdit : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        ASSERT_EQ(init_part_editors(), 1);   // the key rows' units
        midi_send_function.store(reinterpret_cast<SendPackedFn>(reinterpret_cast<void (**)()>(IOM(25))[0]));
        open_devices(2);
        TM(26, 120000);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        TrackRecord source = track_template;
        source.track_class = kTrackClassMidi;
        source.channel = 2;
        source.port = port_of_device(1);
        TrackRecord* track = new_track(&source, 0, 1);
        ASSERT_NE(track, nullptr);
        int16_t slot = 0;
        ASSERT_NE(alloc_edit_slot(&slot), nullptr);
        slot_ = slot;
        EventNode* head = get_edit_list(slot_);
        head->part = track;
        for (int i = 0; i < kNotes; ++i) {
            EventNode* n = new_event_node();
            *n = EventNode{};
            n->position = i * kStep;
            n->status = 0x92;
            n->data1 = uint8_t(48 + i % 24);
            n->data2 = 90;
            n->data3 = 64;
            n->length = 40;
            n->flags = kNodeHasLength;
            n->part = track;
            insert_node_before(get_list_tail(slot_), n);
        }
        editor_.window = &window_;
        editor_.active = 1;
        editor_.entryCount = 1;
        editor_.entries[0] = {head->next, get_list_tail(slot_), 0, kCycle, slot_, track};
        editor_.mainEntry = &editor_.entries[0];
        editor_.part = track;
        editor_.toolbar.slotMask = int32_t(1u << slot_);
        editor_.toolbar.snapIndex = 10;
        editor_.toolbar.lengthIndex = 15;
        editor_.ticksPerPixel = 4;
        editor_.rowHeight = 3;
        editor_.firstRow = 84;
        editor_.eventRect = {40, 60, 40 + kCycle / 4, 600};
        editor_.eventCopy = editor_.eventRect;
        editor_.valueRect = {720, 60, 752, 600};
        editor_.lastPosition = kCycle;
        editor_.visibleRows = 50;
        for (int16_t& f : editor_.typeFilter)
            f = 1;
        use_kind(kKeyKind);
        reset_midi_input_queue();
        // The pointer of the held drags: a borderless window over the whole screen, so that
        // its client points are screen points.
        ASSERT_TRUE(plat::win::start_headless());
        plat::win::ClassInfo c;
        c.name = kSurfaceClass;
        c.proc = plat::win::default_window_proc;
        ASSERT_NE(plat::win::register_class(c), 0);
        plat::win::CreateInfo info;
        info.class_name = kSurfaceClass;
        info.style = plat::win::Style::Popup | plat::win::Style::Visible;
        info.x = 0, info.y = 0, info.width = 1024, info.height = 768;
        surface_ = plat::win::create_window(info);
        ASSERT_TRUE(plat::win::is_window(surface_));
        current_event_window = surface_;
    }
    void TearDown() override
    {
        TM(1);
        TM(3, 0);   // the song start, as the other tests expect it
        run_ms(5);
        commit_event_undo();
        clip_clear(0);   // the undo set holds records of this test's song memory
        slot_play_range_mask = 0;
        live_transport_block().modeFlags = 0;
        free_edit_slot(slot_);
        delete_arrangement(0);
        current_arrangement = -1;
        done_part_editors();
        current_event_window = {};
        plat::win::script_clear();
        plat::win::destroy_window(surface_);
        plat::win::unregister_class(kSurfaceClass);
        plat::win::reset_desktop();
        StartedTest::TearDown();
    }
    void use_kind(uint8_t kind)
    {
        editor_.toolbar.kind = kind;
        editor_.ops = kind_operations(kind);
        editor_.rowHeight = kind == kListKind ? 10 : 3;
        refresh_shown_ranges(&editor_);
    }
    EventNode* nth(int i)
    {
        EventNode* n = get_edit_list(slot_)->next;
        for (; i > 0 && n->next != nullptr && n->next->next != nullptr; --i)
            n = n->next;
        return n;
    }
    // The i-th shown note, null when there are fewer.
    EventNode* nth_note(int i)
    {
        for (EventNode* n = get_edit_list(slot_)->next; n->next != nullptr; n = n->next)
            if ((n->status & 0xF0) == 0x90 && (n->flags & (kNodeHasLength | kNodeHidden)) == kNodeHasLength && i-- == 0)
                return n;
        return nullptr;
    }
    bool linked_and_sorted()
    {
        EventNode* head = get_edit_list(slot_);
        for (EventNode* n = head; n->next != nullptr; n = n->next)
            if (n->next->prev != n || (n->prev != nullptr && n->next->next != nullptr && n->next->position < n->position))
                return false;
        return true;
    }
    // A press of the tool on the note's rectangle.
    void press_note(EventNode* n)
    {
        ClassicRect r;
        if (n->next != nullptr && editor_.ops.eventRect(&editor_, n, &r))
            editor_mouse = {int16_t(r.left + 1), int16_t(r.top + 1), 1, 0, 0};
    }
    // Runs the tool with the primary button held from the first point through the others, one
    // point every gap_ms, released after the last; modifiers are those of the press. Every
    // clock query of the tool moves the virtual clock by 5 us, so that the tool's waits and
    // polls let the timer thread play on while the button is held.
    template <class Tool>
    void hold(std::initializer_list<std::pair<int16_t, int16_t>> points, int16_t modifiers, uint32_t gap_ms, Tool tool)
    {
        const auto [x0, y0] = *points.begin();
        plat::win::set_cursor_pos(plat::win::Point{x0, y0});
        shared_mouse_x = x0, shared_mouse_y = y0;
        editor_mouse = {x0, y0, 1, modifiers, 0};
        uint32_t t = plat::clock_ms();
        plat::win::script_button(t, 1, true);
        for (auto [x, y] : points)
            plat::win::script_move(t += gap_ms, plat::win::Point{x, y});
        plat::win::script_button(t + gap_ms, 1, false);
        clock_->set_quantum_ns(5'000);
        tool();
        // the rest of the script (a tool may end before the release) goes in as time passes
        while (plat::win::script_pending() != 0)
            plat::win::async_key_state(plat::win::Vk::LButton);
        clock_->set_quantum_ns(1);
    }
    void show_lane(int16_t code)
    {
        PartEditor* e = &editor_;
        e->flags = int16_t(e->flags | kEditorLaneShown);
        e->laneRect = {e->eventRect.left, 610, e->eventRect.right, 700};
        set_lane_code(e, code);
        build_display_filter(e);
    }
    void hide_lane()
    {
        editor_.flags = int16_t(editor_.flags & ~kEditorLaneShown);
        editor_.tool = kArrowTool;
    }
    // The lane y of a 15-bit value.
    int16_t lane_y(int value) const
    {
        const int h = editor_.laneRect.bottom - editor_.laneRect.top;
        return int16_t(editor_.laneRect.bottom - (value * h + 0x7FFE) / 0x7FFF);
    }
    using Snapshot = std::vector<std::tuple<int32_t, uint8_t, uint8_t, uint8_t, uint16_t>>;
    Snapshot snapshot()
    {
        Snapshot out;
        for (EventNode* n = get_edit_list(slot_)->next; n->next != nullptr; n = n->next)
            out.emplace_back(n->position, n->status, n->data1, n->data2, n->length);
        return out;
    }
    bool has_dragged_note(uint8_t pitch)
    {
        for (EventNode* n = get_edit_list(slot_)->next; n->next != nullptr; n = n->next)
            if ((n->status & 0xF0) == 0x90 && n->data1 == pitch && n->length != length_for_index(editor_.toolbar.lengthIndex))
                return true;
        return false;
    }
    // One held-button drag of each kind in turn, while the slot plays; whether it changed the
    // list as the drag asks.
    bool drag(int round)
    {
        PartEditor* e = &editor_;
        use_kind(kKeyKind);
        const Snapshot before = snapshot();
        switch (round % 4) {
        case 0: {
            // the arrow takes a note two grid steps later and two rows up (Alt: a copy)
            ClassicRect r;
            EventNode* n = nth_note(round % 13);
            if (n == nullptr || !e->ops.eventRect(e, n, &r))
                break;
            const int16_t x = int16_t(r.left + 1), y = int16_t(r.top + 1);
            hold({{x, y}, {int16_t(x + 12), int16_t(y - 3)}, {int16_t(x + 48), int16_t(y - 6)}},
                 round % 8 == 4 ? kModifierAlt : 0, 150, [e] { move_events(e, kMoveDrag); });
            break;
        }
        case 1: {
            // the pencil draws a note on a free row at a grid point and, held past its wait, drags
            // its end from the press to four grid steps later
            const int16_t x = editor_tick_to_x(e, (round * 53) % (kCycle - 16 * kStep) / 96 * 96);
            const int16_t y = int16_t(key_pitch_y(e, 76 + round % 3) + 1);
            hold({{x, y}, {x, y}, {int16_t(x + 40), y}, {int16_t(x + 90), y}}, 0, 400,
                 [e] { draw_notes(e, kPencilNote); });
            return has_dragged_note(uint8_t(76 + round % 3));
        }
        case 2: {
            // a line in the velocity lane over a third of the cycle, either way
            show_lane(kLaneCodeVelocity);
            e->tool = kLineTool;
            const int16_t a = editor_tick_to_x(e, (round * 31) % (kCycle / 2)), b = int16_t(a + kCycle / 12);
            const std::pair<int16_t, int16_t> low{a, lane_y(0x1000)}, high{b, lane_y(0x7000)};
            hold({round % 8 == 2 ? low : high, {int16_t((a + b) / 2), lane_y(0x4000)}, round % 8 == 2 ? high : low}, 0,
                 150, [e] { lane_mouse_down(e); });
            hide_lane();
            break;
        }
        default: {
            // Alt and a line in a controller lane: the events of its range go, new ones come
            show_lane(kVolumeController);
            e->tool = kLineTool;
            const int16_t a = editor_tick_to_x(e, (round * 41) % (kCycle / 2)), b = int16_t(a + kCycle / 16);
            hold({{a, lane_y(0x2000)}, {int16_t((a + b) / 2), lane_y(0x3000)}, {b, lane_y(0x6000)}}, kModifierAlt, 150,
                 [e] { lane_mouse_down(e); });
            dedupe_lane_events(e);
            hide_lane();
            break;
        }
        }
        return snapshot() != before;
    }
    // One edit of each kind in turn, in the middle of a clock step.
    void edit(int round)
    {
        PartEditor* e = &editor_;
        if (round % 10 == 9) {
            EXPECT_TRUE(drag(round / 10)) << "drag " << round / 10;
            return;
        }
        switch (round % 10) {
        case 3: {
            // a note drawn on a free row (by the paint tool, which inserts as the pencil does
            // without the pencil's wait for a length drag)
            use_kind(kKeyKind);
            editor_mouse = {editor_tick_to_x(e, (round * 97) % kCycle), int16_t(key_pitch_y(e, 80) + 1), 1, 0, 0};
            draw_notes(e, kPaintNotes);
            break;
        }
        case 4:
            use_kind(kKeyKind);
            press_note(nth(round % 9));
            move_events(e, round % 2 == 0 ? kNudgeRight : kNudgeLeft);
            break;
        case 5:
            use_kind(kKeyKind);
            nth(round % 6)->flags |= kNodeSelected;
            nth(round % 6 + 1)->flags |= kNodeSelected;
            part_editor_command(e, kDeleteArgs);
            break;
        case 6:
            use_kind(kKeyKind);
            part_editor_command(e, kUndoArgs);
            break;
        case 7: {
            use_kind(kKeyKind);
            e->laneContent = kLaneCodeVelocity;
            e->flags = int16_t(e->flags | 0x40);   // every pitch's velocity
            build_display_filter(e);
            e->snapshotPending = 1;
            open_edit_step(e);
            EventNode* a = nth(round % 5);
            EventNode* b = nth(round % 5 + 6);
            if (a->next != nullptr && b->next != nullptr && a->position <= b->position)
                set_values_along_line(e, a, b, 0x2000, 0x7000, a->position, b->position);
            break;
        }
        case 8: {
            // an info-line edit of a note: a later position (sorted again) or another pitch
            use_kind(kKeyKind);
            EventNode* n = nth(round % 11);
            if (n->next != nullptr) {
                e->snapshotPending = 1;
                open_edit_step(e);
                EventNode copy = *n;
                if (round % 2 == 0)
                    copy.position = (n->position + 5 * kStep) % kCycle;
                else
                    copy.data1 = uint8_t(40 + round % 30);
                apply_info_line_edit(e, &copy, n);
            }
            break;
        }
        case 0: {
            use_kind(kKeyKind);
            e->toolbar.flags = int16_t(round % 2 == 0 ? e->toolbar.flags | kToolbarInsertMode : e->toolbar.flags & ~kToolbarInsertMode);
            ClassicRect r;
            EventNode* n = nth(round % 7);
            if (n->next != nullptr && e->ops.eventRect(e, n, &r)) {
                e->snapshotPending = 1;
                erase_event_at(e, int16_t(r.left + 1), int16_t(r.top + 1));
                finish_erasing(e);
            }
            break;
        }
        case 1: {
            use_kind(kListKind);
            EventNode* n = nth(round % 5);
            const int16_t y = list_event_y(e, n);
            if (y >= 0) {
                editor_mouse = {int16_t(e->valueRect.right - round % 33), int16_t(y + 1), 1, 0, 0};
                value_column_drag(e);
            }
            break;
        }
        default:
            use_kind(kKeyKind);
            nth(round % 4)->flags |= kNodeSelected;
            e->toolbar.flags = int16_t(kToolbarMidiInput | kToolbarTakePitch | kToolbarTakeVelocity | kToolbarTakeRelease);
            for (uint32_t m : {0x00503090u + uint32_t(round % 12 << 8), 0x00403080u + uint32_t(round % 12 << 8)})
                push_midi_input(m, 0, 0);
            editor_midi_input(e);
            break;
        }
    }

    int16_t slot_ = -1;
    ChildWindow window_{};
    PartEditor editor_{};
    plat::win::WinId surface_{};

};

TEST_F(KeyEditorLiveEdit, EditsWhileTheSlotPlaysInACycleKeepItPlayingAndEveryNoteEnds)
{
    // marks the timer thread so that its allocations are counted
    TmTask marker{};
    marker.tick = [](TmTask*) {
        t_timer_thread = true;
        g_marked_ticks.fetch_add(1, std::memory_order_relaxed);
    };
    marker.divider = 1;
    const auto marker_id = TM(32, &marker, 1);
    set_ruler_range(&editor_, 0, kCycle);
    ASSERT_NE(slot_play_range_mask.load() & (1u << slot_), 0u);
    TM(3, 0);
    run_ms(2);
    plat::midi::test::clear_captured(1);
    const uint32_t since = plat::clock_ms();
    TM(2);
    const uint32_t cycle_ms = uint32_t(kCycle * 1000 / 768);
    g_timer_allocations = 0;
    for (int round = 0; round < 120; ++round) {
        clock_->advance(cycle_ms / 20);
        edit(round);
        clock_->settle();
        ASSERT_TRUE(linked_and_sorted()) << round;
    }
    run_ms(cycle_ms);
    TM(1);
    run_ms(100);   // the note-offs of the stop arrive
    int notes_heard = 0;
    for (const HeardMessage& m : arrived(1, since))
        if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes.size() > 2 && m.bytes[2] != 0)
            ++notes_heard;
    EXPECT_GT(notes_heard, kNotes);   // the slot went on playing round its cycle
    EXPECT_TRUE(linked_and_sorted());
    // every note-on that went out has its note-off
    std::map<int, int> sounding;
    for (const HeardMessage& m : arrived(1, since)) {
        if (m.bytes.size() < 3 || (m.bytes[0] & 0xE0) != 0x80)
            continue;
        const bool on = (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
        sounding[(m.bytes[0] & 0x0F) << 8 | m.bytes[1]] += on ? 1 : -1;
    }
    for (const auto& [key, count] : sounding)
        EXPECT_EQ(count, 0) << "channel " << (key >> 8) << " key " << (key & 0xFF);
    EXPECT_GT(g_marked_ticks.load(), 0) << "the timer thread was marked";
    EXPECT_EQ(g_timer_allocations.load(), 0u) << "the timer thread allocated";
    TM(33, static_cast<int>(marker_id));
}

}  // namespace
