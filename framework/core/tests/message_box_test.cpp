/*
 * Checks the message box entry point with its two ways of answering: a headless recorder and an
 * installed backend. Without a backend a request is recorded and answered from a queue of scripted
 * answers, or with the style's default button once the queue is empty. A backend takes over both
 * the showing and the answer, and nothing is recorded meanwhile. This state outlives a single
 * test, so the fixture clears it before and after.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <iterator>
#include <vector>
#include "framework/core/message_box.h"

namespace {

class MessageBox : public ::testing::Test {
protected:
    void SetUp() override { reset_headless_message_boxes(); }
    void TearDown() override
    {
        // Removes a backend whose callback may refer to locals of the test that has just ended.
        set_message_box_backend(nullptr);
        set_program_window(0);
        reset_headless_message_boxes();
    }
};

TEST_F(MessageBox, AnswersTheDefaultButtonOfEachButtonSet)
{
    struct Case {
        uint32_t style;
        int32_t answer;
    };
    // The default-button bits pick by position within the set, so the second of Yes, No and Cancel
    // is No. A position the set does not have falls back to its first button, and icon or modality
    // bits change nothing.
    const Case cases[] = {
        {kMbOk, kIdOk},
        {kMbOk | kMbIconExclamation | kMbTaskModal, kIdOk},
        {kMbOkCancel | kMbDefaultButton2, kIdCancel},
        {kMbOkCancel | kMbDefaultButton3, kIdOk},  // no third button: the first
        {kMbAbortRetryIgnore | kMbDefaultButton3, kIdIgnore},
        {kMbYesNoCancel | kMbDefaultButton2, kIdNo},
        {kMbYesNo, kIdYes},
        {kMbYesNo | kMbDefaultButton2 | kMbIconQuestion, kIdNo},
        {kMbRetryCancel, kIdRetry},
        {kMbCancelTryContinue | kMbDefaultButton3, kIdContinue},
        {kMbOk | 0x300, kIdOk},  // a fourth default button does not exist
        {0x7, 0},                // unknown button set
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_box_default_answer(c.style), c.answer) << std::hex << c.style;
        // No answer is scripted here, so the box must agree with the default worked out directly.
        EXPECT_EQ(message_box(0, "text", "title", c.style), c.answer) << std::hex << c.style;
    }
    // The box with an unknown button set was not shown.
    EXPECT_EQ(headless_message_box_requests().size(), std::size(cases) - 1);
}

TEST_F(MessageBox, RecordsEachRequestAndGivesTheScriptedAnswersInTurn)
{
    script_message_box_answer(kIdNo);
    script_message_box_answer(kIdCancel);
    EXPECT_EQ(message_box(0x1234, "first", "Caption", kMbYesNoCancel), kIdNo);
    EXPECT_EQ(message_box(0, "second", nullptr, kMbYesNoCancel), kIdCancel);
    // With both scripted answers taken, the default button of the set answers, and the null text
    // is recorded as an empty string.
    EXPECT_EQ(message_box(0, nullptr, "third", kMbYesNoCancel), kIdYes);  // script used up

    const auto requests = headless_message_box_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].owner, 0x1234u);
    EXPECT_EQ(requests[0].text, "first");
    EXPECT_EQ(requests[0].title, "Caption");
    EXPECT_EQ(requests[0].style, uint32_t(kMbYesNoCancel));
    EXPECT_EQ(requests[1].title, "Error");  // asked without a title
    EXPECT_EQ(requests[2].text, "");

    reset_headless_message_boxes();
    EXPECT_TRUE(headless_message_box_requests().empty());
}

TEST_F(MessageBox, AnInstalledBackendShowsTheBoxesUntilItIsRemoved)
{
    std::vector<FMessageBoxRequest> shown;
    set_message_box_backend([&shown](const FMessageBoxRequest& request) {
        shown.push_back(request);
        return int32_t(kIdRetry);
    });
    set_program_window(0x42);
    // Retry is also the default for this button set, so the answer alone does not prove that the
    // backend ran; the entry in shown does.
    EXPECT_EQ(message_box(program_window(), "disk full", program_title().c_str(), kMbRetryCancel), kIdRetry);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, 0x42u);
    EXPECT_EQ(shown[0].title, "Lumora");
    EXPECT_TRUE(headless_message_box_requests().empty());

    set_message_box_backend(nullptr);
    // The recorder is back in charge: it gains one request while the backend's list stays at one.
    EXPECT_EQ(message_box(0, "again", "t", kMbRetryCancel), kIdRetry);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(headless_message_box_requests().size(), 1u);
}

}  // namespace
