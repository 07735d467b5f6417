#pragma once
// The symbol fixture with a tempo map of signatures and the window's bar list over it, for
// the passes that ask bars and beats; chords, notes and rests made by hand on a staff.

#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include "score/bar_list.h"
#include "score/beat_grid.h"
#include "score/tests/symbol_fixture.h"
#include "score/time_signatures.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace scoretest {

class MeterTest : public SymbolTest {
protected:
    void SetUp() override
    {
        SymbolTest::SetUp();
        current_arrangement = 0;
        reset_grid_caches();
        set_grid_hook(nullptr);
    }
    void TearDown() override
    {
        set_grid_hook(nullptr);
        reset_grid_caches();
        free_composite_signatures();
        free_bar_list(&window_);
        if (arrangement_table.tempo_maps[0] != nullptr)
            free_tempo_map(0);
        arrangement_table.tempo_maps[0] = nullptr;
        current_arrangement = -1;
        SymbolTest::TearDown();
    }
    // Signature words (numerator x 256 + denominator) at their ticks; the first at 0.
    void signatures(const std::vector<std::pair<int32_t, int16_t>>& changes)
    {
        if (arrangement_table.tempo_maps[0] != nullptr)
            free_tempo_map(0);
        ASSERT_EQ(create_tempo_map(0), 1);
        auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        for (const auto& [at, word] : changes) {
            EventNode node{};
            node.next = &node;
            node.position = at;
            node.status = kMapSignature;
            node.value = word;
            place = node_to_map_record(&node, place);
        }
        EventNode end{};
        node_to_map_record(&end, place);
        reset_grid_caches();
        ASSERT_EQ(build_bar_list(&window_), 1);
    }
    void signature(int16_t word) { signatures({{0, word}}); }

    // A chord column of the length at the position; with notes it holds one note of it.
    static ChordSymbol* chord(StaffRecord* staff, int32_t at, int32_t length, bool notes = true)
    {
        auto* c = static_cast<ChordSymbol*>(add(staff, kClosingChordKey, at));
        c->length = length;
        c->staff = staff;
        if (notes) {
            c->chordFlags |= kChordNotes;
            auto* n = static_cast<NoteSymbol*>(new_symbol(0xC001));
            EXPECT_NE(n, nullptr);
            n->position = at;
            n->pitch = 60;
            insert_symbol_after(c, n);
            c->groupEnd = n;
        } else {
            auto* r = new_symbol(0xC002);
            EXPECT_NE(r, nullptr);
            r->position = at;
            insert_symbol_after(c, r);
            c->groupEnd = r;
        }
        return c;
    }
    // Chords of the staff in list order.
    static std::vector<ChordSymbol*> chords_of(const StaffRecord* staff)
    {
        std::vector<ChordSymbol*> out;
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymChord && s->position != kScoreEnd)
                out.push_back(static_cast<ChordSymbol*>(s));
        return out;
    }
};

}  // namespace scoretest
