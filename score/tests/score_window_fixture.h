#pragma once
// A score window over the headless frame on parts of new MIDI tracks, made the current score
// window so that the staff routines can be called between its events.

#include <initializer_list>
#include "editors/tests/part_editor_fixture.h"
#include "score/score_handler.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "shell/dialogs/question_boxes.h"

namespace arrtest {

// A score window opened as the menus open it, on up to 11 edit slots (all in the mask).
inline ChildWindow* open_score_window_on(std::initializer_list<int16_t> slots)
{
    int16_t args[16] = {};
    uint32_t mask = 0;
    int i = 0;
    for (int16_t s : slots) {
        mask |= 1u << s;
        if (i < 11)
            args[i++] = s;
    }
    for (; i < 11; ++i)
        args[i] = -1;
    args[12] = int16_t(mask & 0xFFFF);
    args[13] = int16_t(mask >> 16);
    return create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
}

class ScoreFixture : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        keptRemembered_ = rememberedScoreState;
    }
    void TearDown() override
    {
        set_question_responder({});
        currentScoreWindow = nullptr;
        currentStaff = nullptr;
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kScoreCloseDrop) == 0)
                break;
        EXPECT_EQ(openScoreWindowCount, 0);
        // The place and size a test's window was left at would be the next test's.
        rememberedScoreState = keptRemembered_;
        PartEditorTest::TearDown();
    }
    // A score window on the slots, made current.
    ScoreWindow* open_score(std::initializer_list<int16_t> slots)
    {
        ChildWindow* w = open_score_window_on(slots);
        EXPECT_NE(w, nullptr);
        if (w == nullptr)
            return nullptr;
        auto* score = static_cast<ScoreWindow*>(w->user);
        currentScoreWindow = score;
        currentStaff = score != nullptr ? score->firstStaff : nullptr;
        return score;
    }
    // The questions asked, each answered with the button given (0 the first).
    void answer_questions(int16_t button)
    {
        set_question_responder([this, button](int16_t, const std::string& message, const std::string(&)[3]) {
            questions.push_back(message);
            return int16_t(button + 1);
        });
    }
    std::vector<std::string> questions;
    RememberedScoreState keptRemembered_{};
};

}  // namespace arrtest
