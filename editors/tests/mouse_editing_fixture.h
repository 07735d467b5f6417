#pragma once
// Part editor mouse editing over the headless frame: an editor of either kind over notes at
// 96-tick steps, with no timer tick running, and the helpers that press at a note, list the
// positions and close the window after the test's edits.

#include <tuple>
#include <vector>
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/mouse_editing.h"
#include "editors/tests/part_editor_fixture.h"
#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/engine_steps.h"
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "shell/windows/pointer.h"
#include "song/model/midi_input_queue.h"

namespace arrtest {

class MouseEditingTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        // No timer tick runs: a locate takes the real-time lock at once.
        reinterpret_cast<TmTimeRecord*>(TM(40))->tickNesting = -1;
        kept_position = reinterpret_cast<TmTimeRecord*>(TM(40))->position;
    }
    void TearDown() override
    {
        TM(3, kept_position);   // the ruler located the song
        slot_play_range_mask.store(0);
        reset_midi_input_queue();
        double_click_state = -1;
        editor_mouse = {};
        PartEditorTest::TearDown();
    }
    // An editor of the kind over notes at 96-tick steps (pitch 60 + i).
    std::vector<EventNode*> open_with_notes(int16_t kind, int count)
    {
        std::tie(window, slot) = open_empty(kind);
        EXPECT_NE(window, nullptr);
        e = editor_of(window);
        std::vector<EventNode*> notes;
        for (int i = 0; i < count; ++i)
            notes.push_back(add_event(slot, 96 * i, 0x90, uint8_t(60 + i), 100, 48));
        e->displayStart = 0;
        e->firstRow = kind == kKeyEditorWindow ? 84 : 0;
        refresh_shown_ranges(e);
        update_editor_scrollers(e, false, true);
        return notes;
    }
    std::vector<int32_t> positions() const
    {
        std::vector<int32_t> out;
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            out.push_back(n->position);
        return out;
    }
    void press_at(const EventNode* n)
    {
        ClassicRect r;
        ASSERT_TRUE(e->ops.eventRect(e, n, &r));
        editor_mouse = {int16_t(r.left + 1), int16_t(r.top + 1), 1, 0, 0};
    }
    pw::Point screen(int16_t x, int16_t y) const { return pw::client_to_screen(window->window, pw::Point{x, y}); }

    // Runs the tool with the button held from the first point through the others, released at
    // the last; modifiers are those of the press.
    template <class Tool>
    void stroke(std::initializer_list<std::pair<int16_t, int16_t>> points, int16_t modifiers, Tool tool)
    {
        const auto first = *points.begin();
        current_event_window = window->window;
        pw::set_cursor_pos(screen(first.first, first.second));
        shared_mouse_x = first.first, shared_mouse_y = first.second;
        editor_mouse = {first.first, first.second, 1, modifiers, 0};
        uint32_t t = plat::clock_ms();
        pw::script_button(t, 1, true);
        // far enough apart that every point is read before the next comes
        for (auto [x, y] : points)
            pw::script_move(t += 100, screen(x, y));
        pw::script_button(t + 200, 1, false);
        push_and_draw_to(window);
        tool();
        pop_draw_target();
        while (pw::script_pending() != 0)
            ASSERT_TRUE(pw::pump_until_idle());
        current_event_window = {};
    }
    // A press without a held button.
    template <class Tool>
    void click(int16_t x, int16_t y, int16_t modifiers, Tool tool)
    {
        editor_mouse = {x, y, 1, modifiers, 0};
        shared_mouse_x = x, shared_mouse_y = y;
        push_and_draw_to(window);
        tool();
        pop_draw_target();
    }
    // The undo set of the test's edits goes before the window drops the slot's nodes.
    void close()
    {
        commit_event_undo();
        clip_clear(0);
        close_document_window(window, kCloseDrop);
    }

    ChildWindow* window = nullptr;
    int16_t slot = -1;
    PartEditor* e = nullptr;
    int32_t kept_position = 0;
};

}  // namespace arrtest
