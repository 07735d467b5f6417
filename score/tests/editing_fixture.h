/*
 * Opens a score window on generated notes and gives tests ways to read back what the window holds
 * and shows. A test calls open_notes first, which fills slot and w; the list walkers use both
 * without checking them. note_ons walks the part's edit list, notes walks the staves' symbol
 * lists, and note_of joins the two through the event pointer in each note symbol. The editing
 * state is global, so it is reset before and after each test.
 */
#pragma once
// A laid-out score window on one part of a new track with the notes given, for the change
// recording and the symbol editing routines: the notes' events and symbols, and the window's
// pixels sampled after a repaint.

#include <algorithm>
#include <tuple>
#include <vector>
#include "platform/gfx/draw.h"
#include "score/change_records.h"
#include "score/score_areas.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/symbol_editing.h"
#include "score/tests/score_window_fixture.h"
#include "shell/drawing/drawing_context.h"

namespace arrtest {

class EditingFixture : public ScoreFixture {
protected:
    struct Note {
        int32_t at;
        uint8_t pitch;
        uint16_t length;
    };
    void SetUp() override
    {
        ScoreFixture::SetUp();
        reset_changes();
        pendingEventDeletions = pendingSymbolRemovals = false;
        scoreDrag.applied = 0;
    }
    void TearDown() override
    {
        // The template, selection force and out-of-memory mark are globals too and would otherwise
        // reach the next test.
        reset_changes();
        pendingEventDeletions = pendingSymbolRemovals = false;
        remember_template(nullptr, 0);
        set_sticky_template(0);
        set_selection_force(0);
        out_of_memory = 0;
        ScoreFixture::TearDown();
    }
    ScoreWindow* open_notes(int32_t bars, std::initializer_list<Note> notes)
    {
        add_track(0, "Keys");
        // The part starts empty, 1536 ticks to a 4/4 bar; the notes are then added to the loaded
        // slot.
        slot = load_part_for_edit(part_with_notes(0, 0, bars * 1536, "Tune", {}));
        EXPECT_GE(slot, 0);
        for (const Note& n : notes)
            add_event(slot, n.at, 0x90, n.pitch, 100, n.length);
        w = open_score({slot});
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(pw::pump_until_idle());
        currentScoreWindow = w;
        currentStaff = w != nullptr ? w->currentStaff : nullptr;
        return w;
    }
    std::vector<EventNode*> note_ons() const
    {
        std::vector<EventNode*> out;
        // Stopping at the node without a successor leaves out the list's closing node.
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            if ((e->status & 0xF0) == 0x90 && !is_continuation_node(e))
                out.push_back(e);
        return out;
    }
    // The note symbols of the window, in list order.
    std::vector<NoteSymbol*> notes() const
    {
        std::vector<NoteSymbol*> out;
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            for (ScoreSymbol* t = s->next; t != nullptr && (t->flags & kSymbolBoundary) == 0; t = t->next)
                if (symbol_type(t) == kSymNote)
                    out.push_back(static_cast<NoteSymbol*>(t));
        return out;
    }
    NoteSymbol* note_of(const EventNode* e) const
    {
        // If several symbols carry the same event, the first in staff order is returned.
        for (NoteSymbol* n : notes())
            if (n->event == e)
                return n;
        return nullptr;
    }
    static std::vector<plat::gfx::ColorRef> sample(const ClassicRect& r)
    {
        std::vector<plat::gfx::ColorRef> out;
        // Only every second pixel is read, so a one-pixel change can be missed.
        for (int16_t y = r.top; y <= r.bottom; y += 2)
            for (int16_t x = r.left; x <= r.right; x += 2)
                out.push_back(plat::gfx::get_pixel(draw_device(), {x, y}));
        return out;
    }
    static bool all_black(const ClassicRect& r)
    {
        const auto pixels = sample(r);
        // An inverted rectangle gives no samples and counts as black.
        return std::all_of(pixels.begin(), pixels.end(), [](plat::gfx::ColorRef c) { return c == plat::gfx::ColorRef(0); });
    }
    void mark_score_area() const
    {
        select_brush(kBrushBlack);
        // One is added so that the last column and row, which sample also reads, are filled.
        fill_rect(ClassicRect{w->scoreRect.left, w->scoreRect.top, int16_t(w->scoreRect.right + 1), int16_t(w->scoreRect.bottom + 1)});
    }

    int16_t slot = -1;
    ScoreWindow* w = nullptr;
};

}  // namespace arrtest
