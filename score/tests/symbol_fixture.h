#pragma once
// Song memory with the five symbol pools and a score window record of our own as the
// current window: staves are made by hand, with no window, slot or drawing behind them.

#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "shell/windows/keys.h"
#include "song/model/event_block.h"
#include "song/model/records.h"

namespace scoretest {

class SymbolTest : public ::testing::Test {
protected:
    // The notes of a chord's group, in list order.
    static std::vector<NoteSymbol*> notes(ChordSymbol* chord)
    {
        std::vector<NoteSymbol*> out;
        for (ScoreSymbol* s = chord->next; s != nullptr; s = s->next) {
            if (symbol_type(s) == kSymNote)
                out.push_back(static_cast<NoteSymbol*>(s));
            if (s == chord->groupEnd)
                break;
        }
        return out;
    }
    void SetUp() override
    {
        out_of_memory = 0;
        init_block_manager();
        init_symbol_pools();
        ASSERT_EQ(create_symbol_pools(), 1);
        window_ = ScoreWindow{};
        window_.leftTick = 0;
        window_.rightTick = 1536 * 16;
        window_.startTick = 0;
        window_.endTick = 1536 * 16;
        window_.staffCount = 1;
        window_.zoomPercent = 100;
        window_.scaleX[0] = window_.scaleX[1] = window_.scaleY[0] = window_.scaleY[1] = ScaleFactor{1, 16};
        currentScoreWindow = &window_;
        key_modifiers = 0;
    }
    void TearDown() override
    {
        free_metrics_copies(&window_);
        free_staff_chain();
        currentScoreWindow = nullptr;
        currentStaff = nullptr;
        free_symbol_pools();
        free_block_manager();
        out_of_memory = 0;
        key_modifiers = 0;
    }

    // A staff of the window over [from, to) on a track, with its lines' settings.
    StaffRecord* add_staff(int16_t track = 0, int32_t from = 0, int32_t to = 1536 * 16)
    {
        StaffRecord* last = window_.firstStaff;
        while (last != nullptr && last->nextStaff != nullptr)
            last = last->nextStaff;
        StaffRecord* s = new_staff(last);
        EXPECT_NE(s, nullptr);
        s->position = from;
        s->endPosition = to;
        s->track = track;
        settings_.push_back(std::make_unique<TrackSettings>());
        s->settings = settings_.back().get();
        s->lineSpacing = 64;
        s->systemFirst = s->systemLast = s;
        return s;
    }
    // Makes the window's staves one system.
    void one_system()
    {
        StaffRecord* last = window_.firstStaff;
        int16_t index = 1;
        for (StaffRecord* s = window_.firstStaff; s != nullptr; s = s->nextStaff) {
            s->index = index++;
            last = s;
        }
        for (StaffRecord* s = window_.firstStaff; s != nullptr; s = s->nextStaff) {
            s->systemFirst = window_.firstStaff;
            s->systemLast = last;
        }
        window_.staffCount = int16_t(index - 1);
    }
    static ScoreSymbol* add(StaffRecord* staff, uint16_t key, int32_t position)
    {
        ScoreSymbol* s = insert_new_symbol(key, position, staff, true);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // The types of a staff's chain from its first symbol to the end mark.
    static std::vector<int> types_of(const StaffRecord* staff)
    {
        std::vector<int> types;
        for (const ScoreSymbol* s = staff->next; s != nullptr; s = s->next)
            types.push_back(symbol_type(s));
        return types;
    }

    ScoreWindow window_{};
    std::vector<std::unique_ptr<TrackSettings>> settings_;
};

}  // namespace scoretest
