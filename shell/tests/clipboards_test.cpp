// The two internal clipboards: who releases the content when, that the callbacks get the
// content words, and that the clipboards do not touch each other.

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "shell/commands/clipboards.h"

namespace {

std::vector<std::string> calls;

void note_free(intptr_t data, intptr_t size) { calls.push_back("free " + std::to_string(data) + " " + std::to_string(size)); }
// Keeps the first source in data and the last in size, as a chain would.
int16_t chain_copy(void* source, intptr_t* data, intptr_t* size)
{
    const auto s = reinterpret_cast<intptr_t>(source);
    if (*data == 0)
        *data = s;
    *size = s;
    return 1;
}
intptr_t step_paste(int16_t argument, intptr_t data, intptr_t size, intptr_t* extra)
{
    *extra = argument == 0 ? data : *extra + 1;
    calls.push_back("paste " + std::to_string(argument) + " " + std::to_string(data) + " " + std::to_string(size));
    return *extra;
}

class ClipboardsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        for (int16_t s : {0, 1})
            internal_clipboard(s) = InternalClipboard{};
        calls.clear();
    }
    static void* source(intptr_t n) { return reinterpret_cast<void*>(n); }
};

TEST_F(ClipboardsTest, CopiesReachTheOwnerAndPasteStepsThroughItsContent)
{
    ASSERT_EQ(clip_register(0, 2, note_free, chain_copy, step_paste), 1);
    EXPECT_EQ(clip_kind(0), 2);
    EXPECT_EQ(clip_copy(0, source(10)), 1);
    EXPECT_EQ(clip_copy(0, source(30)), 1);
    EXPECT_EQ(internal_clipboard(0).data, 10);
    EXPECT_EQ(internal_clipboard(0).size, 30);
    EXPECT_EQ(clip_paste(0, 0), 10);
    EXPECT_EQ(clip_paste(0, 1), 11);   // the extra word keeps the paste cursor
    EXPECT_EQ(calls, (std::vector<std::string>{"paste 0 10 30", "paste 1 10 30"}));
    calls.clear();

    ASSERT_EQ(clip_register(7, 1, note_free, chain_copy, step_paste), 1);   // any nonzero: clipboard 1
    EXPECT_EQ(clip_kind(1), 1);
    EXPECT_EQ(clip_kind(0), 2);
    EXPECT_EQ(internal_clipboard(0).data, 10);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ClipboardsTest, ANewOwnerReleasesTheContentAndANullCallbackLeavesItOwnerless)
{
    ASSERT_EQ(clip_register(1, 5, note_free, chain_copy, step_paste), 1);
    clip_copy(1, source(4));
    EXPECT_EQ(clip_register(1, 1, note_free, chain_copy, nullptr), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"free 4 4"}));
    const InternalClipboard& c = internal_clipboard(1);
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.free, nullptr);
    EXPECT_EQ(c.copy, nullptr);
    EXPECT_EQ(c.paste, nullptr);
    EXPECT_EQ(c.data, 0);
    EXPECT_EQ(clip_copy(1, source(9)), 0);
    EXPECT_EQ(clip_paste(1, 0), 0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ClipboardsTest, EmptyContentIsReleasedWithoutTheFreeCallback)
{
    ASSERT_EQ(clip_register(0, 2, note_free, chain_copy, step_paste), 1);
    EXPECT_EQ(clip_register(0, 2, note_free, chain_copy, step_paste), 1);
    EXPECT_EQ(clip_clear(0), 1);
    EXPECT_EQ(clip_clear(1), 1);   // never owned
    EXPECT_EQ(clip_paste(1, 0), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ClipboardsTest, ClearingReleasesOnlyWhileAKindIsSetAndKeepsTheCallbacks)
{
    ASSERT_EQ(clip_register(0, 1, note_free, chain_copy, step_paste), 1);
    clip_copy(0, source(6));
    EXPECT_EQ(clip_clear(0), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"free 6 6"}));
    EXPECT_EQ(clip_kind(0), 0);
    EXPECT_EQ(internal_clipboard(0).data, 0);

    // The callbacks stay: a copy after the clear refills the words while the kind says empty,
    // so neither a clear nor, here, anything else frees them.
    EXPECT_EQ(clip_copy(0, source(8)), 1);
    EXPECT_EQ(clip_paste(0, 0), 8);
    EXPECT_EQ(clip_clear(0), 1);
    EXPECT_EQ(calls.size(), 2u);   // the free was not called again: kind 0
    EXPECT_EQ(internal_clipboard(0).data, 0);

    // A registration releases whatever a registered owner holds, kind or not.
    clip_copy(0, source(3));
    ASSERT_EQ(clip_register(0, 2, note_free, chain_copy, step_paste), 1);
    EXPECT_EQ(calls.back(), "free 3 3");
}

}  // namespace
