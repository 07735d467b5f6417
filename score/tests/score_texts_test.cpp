// The stored form of styled texts: the escapes read from a text's front, written back for a
// style, and a text event's style and characters kept in its slot's long data.

#include <gtest/gtest.h>
#include <string>
#include "score/score_texts.h"

namespace {

struct Read {
    const char* text;
    int16_t font, size;           // the data bytes
    int16_t wantFont, wantSize;
    uint16_t wantStyle;
    const char* rest;
};

TEST(TextEscapes, TheReaderTakesEachEscapeAndStopsAtTheCharacters)
{
    for (const Read& r : {
             Read{"Piano", 4, 10, 4, 10, 0, "Piano"},
             Read{"\\bPiano", 4, 10, 4, 10, 0x1, "Piano"},
             Read{"\\b\\i\\u\\o\\s\\x\\r\\qf", 4, 10, 4, 10, 0xC07D, "f"},
             Read{"\\R\x05\x02x", 125, 10, 261, 10, 0, "x"},
             Read{"\\R\x05\x02\\Xy", 125, 10, 261 + 0x4000, 10, 0, "y"},
             Read{"\\S\x0A" "dolce", 4, 126, 4, 136, 0, "dolce"},
             Read{"\\F\xFEz", 10, 12, 8, 12, 0, "z"},          // a signed step
             Read{"\\zText", 4, 10, 4, 10, 0, "Text"},          // an unknown letter is skipped
             Read{"a\\b", 4, 10, 4, 10, 0, "a\\b"},             // escapes only at the front
             Read{"\\R\x05", 4, 10, 4, 10, 0, ""},              // a value cut by the end
             Read{"\\", 4, 10, 4, 10, 0, "\\"},
         }) {
        TextStyle style{r.font, r.size, 0, 0};
        const char* rest = parse_text_escapes(r.text, &style);
        EXPECT_EQ(style.font, r.wantFont) << r.text;
        EXPECT_EQ(style.size, r.wantSize) << r.text;
        EXPECT_EQ(style.style, r.wantStyle) << r.text;
        EXPECT_STREQ(rest, r.rest) << r.text;
        EXPECT_EQ(skip_text_escapes(r.text), rest) << r.text;
    }
}

// The stored bytes of four styles: font 200, size 150, bold and framed; font 0x4010; a size
// above 252; style bits without a letter.
TEST(TextEscapes, TheWriterPutsEachEscapeInItsOrder)
{
    struct Case {
        TextStyle style;
        std::string bytes;
    };
    for (const Case& c : {
             Case{TextStyle{200, 150, 0x1 | 0x8000, 0}, std::string("\\R\x48\x01\\S\x18\\b\\qf", 12)},
             Case{TextStyle{0x4010, 10, 0, 0}, std::string("\\R\x10\x00\\Xf", 7)},
             Case{TextStyle{4, 300, 0, 0}, std::string("\\S\x7E" "f", 4)},
             Case{TextStyle{4, 10, 0x2 | 0x80 | 0x2000 | 0x40, 0}, std::string("\\xf", 3)},
         }) {
        char out[32];
        const size_t n = write_text_escapes("f", c.style, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.bytes) << c.style.font << " " << c.style.size;
    }
    // A size above 252 reads back as 252: 126 in the data byte and 126 more.
    TextStyle back{4, 126, 0, 0};
    parse_text_escapes("\\S\x7E" "f", &back);
    EXPECT_EQ(back.size, 252);
}

// What the writer puts in front of the characters reads back as the style, over the data
// bytes that hold what fits; style bits without a letter are dropped; the text's own
// escapes are replaced.
TEST(TextEscapes, AWrittenStyleReadsBack)
{
    for (int16_t font : {4, 125, 126, 256, 300, 0x3FFF, 0x4005, 0x7FFF})
        for (int16_t size : {10, 126, 127, 200, 252})
            for (uint16_t bits : {0x0, 0x1 | 0x4000, 0x8000 | 0x40, 0x2 | 0x80 | 0x2000}) {
                char out[64];
                const size_t n = write_text_escapes("\\b\\uLargo", TextStyle{font, size, bits, 0}, out, sizeof out);
                TextStyle back{int16_t(font > 125 ? 125 : font), int16_t(size > 126 ? 126 : size), 0, 0};
                const char* rest = parse_text_escapes(out, n, &back);
                EXPECT_EQ(back.font, font);
                EXPECT_EQ(back.size, size);
                EXPECT_EQ(back.style, bits & kTextEscapeStyleBits) << "bits " << bits;
                EXPECT_STREQ(rest, "Largo");
            }
    char small[6];
    EXPECT_EQ(write_text_escapes("Largo", TextStyle{4, 10, 0x1, 0}, small, sizeof small), 5u);
    EXPECT_STREQ(small, "\\bLar") << "cut at the capacity";
}

}  // namespace
