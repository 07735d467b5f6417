/*
 * Tests the text and number helpers: search, formatter, copies and fills, rounding, and the
 * conversion of typed text. Each test calls the helpers directly with literals and small local
 * buffers. The typed-text test switches the global japanese_fonts on and sets it back to 0 before
 * its last checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "services/text.h"

namespace {

TEST(TextHelpers, SearchIgnoresCaseAndTriesEveryStart)
{
    struct Case {
        const char* text;
        const char* part;
        int found;
    };
    const Case cases[] = {
        {"AWE64 GOLD", "awe", 1},
        {"aaab", "aab", 1}, // the part's beginning also occurs just before it
        {"Synth", "synthesizer", 0},
        {"abc", "", 1},
        {"", "a", 0},
        {"Caf\xC9", "caf\xE9", 1}, // CP1252 letters fold too
    };
    for (const Case& c : cases) EXPECT_EQ(contains_text(c.text, c.part), c.found) << c.text << " / " << c.part;
    // One character over the limit. The text does contain the part, so the 0 can only come from
    // its length.
    const std::string long_text(261, 'a');
    EXPECT_EQ(contains_text(long_text.c_str(), "a"), 0) << "texts longer than 260 characters answer 0";
}

TEST(TextHelpers, TheFormatterKnowsItsOwnCodesOnly)
{
    char out[64];
    struct Case {
        std::string got;
        const char* expected;
    };
    // "%l" is a complete code, so the d of "%ld" is copied as text. "%d" keeps 16 bits: 70000 -
    // 65536 = 4464. A lone percent sign at the end prints nothing.
    const Case cases[] = {
        {format_text(out, sizeof out, "%ld", int32_t{70000}), "70000d"},
        {format_text(out, sizeof out, "%d|%l", 70000, int32_t{-70000}), "4464|-70000"}, // %d is 16 bits
        {format_text(out, sizeof out, "100%% %c%s", 'x', "yz"), "100% xyz"},
        {format_text(out, sizeof out, "%q%"), "q"},
        {format_text(out, sizeof out, "%s", static_cast<const char*>(nullptr)), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
    char small[6];
    EXPECT_STREQ(format_text(small, sizeof small, "%s", "truncated"), "trunc") << "bounded by its size";
}

TEST(TextHelpers, CopiesFillsAndPadsKeepTheirZero)
{
    char buffer[16];
    // Filled with x, so that a missing end zero would show.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(copy_text_n(buffer, "abcdefgh", 4), 4);
    EXPECT_STREQ(buffer, "abcd");
    std::strcpy(buffer, "ab");
    pad_with_spaces(buffer, 5);
    EXPECT_STREQ(buffer, "ab   ");
    fill_text(buffer, '-', 3);
    EXPECT_STREQ(buffer, "---");
    std::strcpy(buffer, "a|b||c");
    char* end = bars_to_newlines(buffer);
    EXPECT_STREQ(buffer, "a\nb\n\nc");
    EXPECT_EQ(end, buffer + 6);
}

TEST(TextHelpers, NumbersRoundAndCompareAsSigned)
{
    EXPECT_EQ(round_to_multiple(14, 10), 10);
    // (14 + 5) / 10 is 1 and (15 + 5) / 10 is 2, hence 10 and 20.
    EXPECT_EQ(round_to_multiple(15, 10), 20);
    EXPECT_EQ(round_to_multiple(7, 0), 7);
    EXPECT_EQ(min16(-3, 2), -3);
    EXPECT_EQ(max32(-3, -7), -3);
    int32_t a = 1, b = 2;
    swap_ints(&a, &b);
    EXPECT_EQ(a, 2);
    int16_t flag = 0;
    toggle_flag(&flag);
    EXPECT_EQ(flag, 1);
    toggle_flag(&flag);
    EXPECT_EQ(flag, 0);
    for (int k = 0; k < 100; ++k) EXPECT_GE(random_product(), 0);
}

TEST(TypedText, FullWidthCharactersBecomeAsciiWithTheJapaneseFonts)
{
    japanese_fonts = 1;
    char out[16];
    copy_typed_text("\x82\x50\x82\x51", out, 10);
    EXPECT_STREQ(out, "12");
    copy_typed_text("\x81\x44\xA1x", out, 10);
    EXPECT_STREQ(out, "..x");
    // The literal is split because a hex escape would otherwise take the 2 as another digit.
    copy_typed_text("1\x82\x60" "2", out, 10);
    EXPECT_STREQ(out, "1") << "a pair not in the table ends the text";
    // With the fonts on, n counts characters without the zero, so 3 fills four bytes.
    copy_typed_text("123456", out, 3);
    EXPECT_STREQ(out, "123");
    japanese_fonts = 0;
    copy_typed_text("\x82\x50", out, 10);
    EXPECT_STREQ(out, "\x82\x50") << "copied as it is";
    copy_typed_text("abcdef", out, 4);
    EXPECT_STREQ(out, "abc") << "at most n bytes, the zero included";
}

} // namespace
