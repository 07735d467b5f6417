// Number, note and position texts both ways, the snap grid and the time converters: every
// format, its limits and the texts that do not parse. The texts come from the English
// language module; the time texts from the real-time extension, started on the virtual clock
// at 25 frames per second and the fixed tempo of 120 bpm (a quarter note lasts 1000 subframes).

#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "platform/win/codes.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/tests/drawing_fixture.h"
#include "shell/tests/shell_fixture.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

namespace number_text_test {

using namespace shellstart;

// ---- Texts that need neither the language texts nor the time record

TEST(NumberText, WritesDecimalNumbersAndFixedFields)
{
    // The conversions return a pointer to the end of what they wrote, so a caller can append
    // there: "0" ends at text + 1 and "-5" at text + 2. INT32_MIN is in the list because its
    // magnitude does not fit in an int32_t, so a plain negation would overflow.
    char text[16];
    EXPECT_EQ(long_to_text(0, text), text + 1);
    EXPECT_STREQ(text, "0");
    EXPECT_EQ(int_to_text(-5, text), text + 2);
    EXPECT_STREQ(text, "-5");
    long_to_text(INT32_MIN, text);
    EXPECT_STREQ(text, "-2147483648");

    struct Case {
        void (*format)(int16_t, char*);
        int16_t value;
        const char* text;
    };
    // Values outside the field are limited, not cut: 150 in two digits gives 99 and -3 gives 0.
    // Short numbers are filled with blanks on the left, so the width stays fixed.
    const Case cases[] = {
        {format_2digits, 7, " 7"},   {format_2digits, 150, "99"}, {format_2digits, -3, " 0"},
        {format_2digits, 42, "42"},  {format_3digits, 5, "  5"},  {format_3digits, 45, " 45"},
        {format_3digits, 1000, "999"}, {format_3digits, 105, "105"}, {format_3digits, -1, "  0"},
    };
    for (const Case& c : cases) {
        c.format(c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }

    // The buffer is filled first so that untouched characters show. A field function writes its
    // three or five characters and no NUL, which lets it fill a column inside a longer line.
    std::strcpy(text, "abcdefg");
    field3_int8(5, text);
    EXPECT_STREQ(text, "  5defg") << "the fourth character stays";
    // -100 needs four characters and spills out of the three-character field. The text then ends
    // after the fourth one, although an 'e' from the earlier filling stood there.
    field3_int8(-100, text);
    EXPECT_STREQ(text, "-100");
    std::strcpy(text, "abcdefg");
    field3_uint8(200, text);
    EXPECT_STREQ(text, "200defg");
    std::strcpy(text, "abcdefg");
    field5_int16(-42, text);
    EXPECT_STREQ(text, "  -42fg");
    std::strcpy(text, "abcdefg");
    field5_uint16(65535, text);
    EXPECT_STREQ(text, "65535fg");
    std::strcpy(text, "abcdefg");
    // The "ended" form puts a NUL behind the field, so the old "defg" no longer shows.
    field3_int8_ended(7, text);
    EXPECT_STREQ(text, "  7");
    field3_int8_ended(-128, text);
    EXPECT_STREQ(text, "-128") << "a four-character number is not cut";
}

TEST(NumberText, WritesSignaturesSecondsHundredthsSizesAndHex)
{
    char text[32];
    // A signature is packed as numerator * 256 + denominator, so 0x0304 is 3/4. Both parts are
    // written with two digits.
    signature_text(0x0304, text);
    EXPECT_STREQ(text, "03/04");
    signature_text(0x0C08, text);
    EXPECT_STREQ(text, "12/08");
    format_ms_seconds(5, text);
    EXPECT_STREQ(text, "  0.005");
    // The minus takes a place of its own in front of the seven-character field, so negative texts
    // are one character longer than the others.
    format_ms_seconds(-250, text);
    EXPECT_STREQ(text, "-  0.250");
    format_ms_seconds(1500, text);
    EXPECT_STREQ(text, "  1.500");
    format_ms_seconds(120000, text);
    EXPECT_STREQ(text, "120.000");
    // -2147483648 ms is 2147483 seconds and 648 ms. Only the seconds are limited to 999, the
    // milliseconds stay as they are.
    format_ms_seconds(INT32_MIN, text);
    EXPECT_STREQ(text, "-999.648") << "seconds beyond the field are limited";
    hundredths_text(150, text);
    EXPECT_STREQ(text, "+ 1 : 50");
    hundredths_text(-5, text);
    EXPECT_STREQ(text, "- 0 : 05");
    hundredths_text(0, text);
    EXPECT_STREQ(text, "+ 0 : 00");
    // The size is judged by its magnitude, so -1023 reads like 1023. From there on the bytes are
    // divided by 1024: 1536 * 1024 * 1000 still fits in an int32_t and gives 1536000.
    EXPECT_STREQ(kilobytes_text(1023, text), "<1K");
    EXPECT_STREQ(kilobytes_text(-1023, text), "<1K");
    EXPECT_STREQ(kilobytes_text(2048, text), "2K");
    EXPECT_STREQ(kilobytes_text(1536 * 1024 * 1000, text), "1.536.000K") << "grouped by the locale's separator";
    byte_to_hex(0x3C, text);
    EXPECT_STREQ(text, "3C");
    // Only the low byte is written, so 0x1FF gives FF and the text never grows past two digits.
    byte_to_hex(0x1FF, text);
    EXPECT_STREQ(text, "FF");
}

TEST(NumberText, ReadsNumbersFractionsAndHex)
{
    struct IntCase {
        int32_t (*read)(const char*);
        const char* text;
        int32_t value;
    };
    // Digits beyond the wanted precision are dropped, not rounded ("0.0005" is 0), and a comma
    // serves as a decimal point. In beats and ticks the first field counts 1536 ticks: 3 * 1536 +
    // 100 = 4708. Behind a colon the second field is a plain number, so "1:5" is 105 and not 150,
    // and the minus covers both fields. In hex a stray letter is skipped ("1g2" reads as 0x12),
    // while a blank after the digits ends the number.
    const IntCase cases[] = {
        {text_to_int, "  -42x", -42},       {text_to_int, "", 0},          {text_to_int, "+7", 7},
        {text_to_int, "x5", 0},             {text_to_int, "--5", 0},       {text_to_thousandths, "120.5", 120500},
        {text_to_thousandths, "0.0005", 0}, {text_to_hundredths, "1,25", 125}, {text_to_thousandths, "3", 3000},
        {text_to_thousandths, "2.", 2000},  {text_to_beats_ticks, "3.100", 4708}, {text_to_beats_ticks, "3", 4608},
        {text_to_beats_ticks, "0:5", 5},    {text_to_whole_and_hundredths, "1:5", 105},
        {text_to_whole_and_hundredths, "-1:50", -150}, {text_to_whole_and_hundredths, "-1:5", -105},
        {text_to_whole_and_hundredths, "abc", 0}, {text_to_whole_and_hundredths, "7", 700},
        {hex_to_int, " 1f ", 31},           {hex_to_int, "1g2", 18},       {hex_to_int, "7F 12", 127},
        {hex_to_int, "", 0},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(c.read(c.text), c.value) << '"' << c.text << '"';

    // Hundredths and hex both ways.
    char text[32];
    // The written form has blanks around the sign and the colon, such as "- 1 : 05" for -105, so
    // the reader has to accept them.
    for (int32_t v : {0, 5, 150, -105, 99999}) {
        hundredths_text(v, text);
        EXPECT_EQ(text_to_whole_and_hundredths(text), v) << text;
    }
    // Steps of 17 give 00, 11, 22 up to FF, which puts each hex digit in both places.
    for (int32_t v = 0; v < 256; v += 17) {
        byte_to_hex(v, text);
        EXPECT_EQ(hex_to_int(text), v) << text;
    }
}

TEST(NumberText, ReadsSignaturesBothWays)
{
    // 3 * 256 + 4 = 772. A denominator that is not accepted, or is absent, makes the whole result
    // 0, while a numerator out of range is moved to the nearest limit: 20 becomes 16 (16 * 256 + 4
    // = 4100) and 0 becomes 1.
    EXPECT_EQ(text_to_signature("3/4"), 772);
    EXPECT_EQ(text_to_signature("3/5"), 0);
    EXPECT_EQ(text_to_signature("20/4"), 4100) << "the numerator is limited to 16";
    EXPECT_EQ(text_to_signature("0/8"), 0x0108);
    EXPECT_EQ(text_to_signature("4"), 0);
    EXPECT_EQ(text_to_signature(""), 0);
    char text[8];
    for (int16_t n = 1; n <= 16; ++n)
        for (int16_t d : {2, 4, 8, 16}) {
            signature_text(int16_t(n * 256 + d), text);
            EXPECT_EQ(text_to_signature(text), n * 256 + d) << text;
        }
}

TEST(NumberText, DigitRunsContinueAtTheSavedPosition)
{
    // The first call names the text and later calls pass nullptr to go on from the saved position,
    // much like strtok. The calls therefore depend on their order, and a new text replaces the
    // saved position. Characters that are not digits, like the leading plus or "/ab", are skipped.
    char text[] = "+12:3/ab45";
    EXPECT_STREQ(next_digit_run(text), "12");
    EXPECT_STREQ(next_digit_run(nullptr), "3");
    EXPECT_STREQ(next_digit_run(nullptr), "45");
    EXPECT_EQ(next_digit_run(nullptr), nullptr) << "the run ended the text";
    char none[] = "ab";
    EXPECT_EQ(next_digit_run(none), nullptr);
    char empty[] = "";
    EXPECT_EQ(next_digit_run(empty), nullptr);
}

TEST(NumberText, HelpersAlignGroupAndConvertEnds)
{
    // The second argument is the index where the last character lands, not the width: with 4, "42"
    // ends at text[4] behind three blanks.
    char text[32] = "42";
    right_align(text, 4);
    EXPECT_EQ(std::string(text, 5), "   42");
    std::strcpy(text, "123456");
    right_align(text, 2);
    EXPECT_STREQ(text, "123456") << "a text that does not fit stays";

    struct Group {
        const char* in;
        const char* out;
    };
    // A minus is not counted as a digit. Otherwise "-123" would have four characters to group and
    // become "-.123".
    for (const Group& g : {Group{"1234567", "1.234.567"}, Group{"123", "123"}, Group{"1234", "1.234"},
                           Group{"", ""}, Group{"123456", "123.456"}, Group{"-123", "-123"},
                           Group{"-1234", "-1.234"}}) {
        std::strcpy(text, g.in);
        EXPECT_STREQ(group_digits(text, '.'), g.out) << g.in;
    }
    text[0] = '\0';
    EXPECT_STREQ(localize_decimal_point(text), "");
    // Only a separator with a digit in front of it is converted, so the comma in "1,5" changes and
    // the one in "x,5" stays.
    std::strcpy(text, ".5 and 1,5 and 2.5 and x,5");
    EXPECT_STREQ(localize_decimal_point(text), ".5 and 1.5 and 2.5 and x,5") << "the en-US separator";

    // The 0xFF takes the place of the NUL, which leaves the text open at its end. The NUL set by
    // hand at text[5] stops it from running on into characters left by the text before.
    std::strcpy(text, "Name");
    c_to_ff_string(text);
    EXPECT_EQ(uint8_t(text[4]), 0xFF);
    text[5] = '\0';
    EXPECT_STREQ(ff_to_c_string(text), "Name");
    std::strcpy(text, "plain");
    EXPECT_STREQ(ff_to_c_string(text), "plain");

    // The result counts the letters before the first other character, here 3, but the copy covers
    // all six characters. The filling shows that the seventh is untouched.
    char lowered[16] = "##########";
    EXPECT_EQ(lower_letters_prefix(lowered, "AbC#3x"), 3);
    EXPECT_EQ(std::string(lowered, 7), "abc#3x#") << "no NUL after the copy";

    // The arguments are value, minimum, maximum. With the limits crossed, the result is as if the
    // maximum came first (5 becomes 1) and the minimum after it (1 becomes 10).
    EXPECT_EQ(clamp16(5, 10, 1), 10) << "the minimum wins";
    EXPECT_EQ(clamp32(-7, 0, 9), 0);
    EXPECT_EQ(clamp8(100, -5, 50), 50);

    // Bars and beats of a position count from 1 and those of a length from 0, so both lose 1 while
    // the ticks stay. "10" becomes "   9" with a blank more, which keeps the columns in place.
    std::strcpy(text, "   2. 1.  0");
    EXPECT_STREQ(bar_text_to_length_text(text), "   1. 0.  0");
    std::strcpy(text, "  10. 3.  5");
    EXPECT_STREQ(bar_text_to_length_text(text), "   9. 2.  5");
    std::strcpy(text, "   0. 0. 12");
    EXPECT_STREQ(bar_text_to_length_text(text), "   0. 0. 12") << "fields of 0 stay";
}

TEST(NumberText, RandomDigitsKeepTheCapacity)
{
    // The digits are random, so the checks can only bound the length and the kind of characters.
    char text[64];
    std::strcpy(text, "0123456789");
    append_random_digits(text, 28);
    const size_t first = std::strlen(text);
    EXPECT_GT(first, 10u);
    EXPECT_LE(first, 20u) << "at most the ten digits of the random text";
    EXPECT_EQ(std::strspn(text + 10, "0123456789"), first - 10);
    // A text too long for the capacity is shortened to make room: of the 25 characters the first
    // 28 - 7 = 21 stay, and the digits follow them.
    std::strcpy(text, "abcdefghijklmnopqrstuvwxy");   // 25 characters
    append_random_digits(text, 28);
    EXPECT_EQ(std::string(text, 21), "abcdefghijklmnopqrstu");
    EXPECT_GT(std::strlen(text), 21u);
    EXPECT_LE(std::strlen(text), 26u);
    std::strcpy(text, "abcdef");
    // With a capacity of 4 the result is three characters and the NUL, so text[4] still holds the
    // 'e' of "abcdef".
    append_random_digits(text, 4);
    EXPECT_EQ(std::strlen(text), 3u) << "a capacity below 7 is kept too";
    EXPECT_EQ(text[4], 'e') << "nothing written past the capacity";
    random_digits_text(text);
    EXPECT_GE(std::strlen(text), 2u);
    EXPECT_EQ(std::strspn(text, "0123456789"), std::strlen(text));
}

TEST(SnapGrid, TheStandardTableAndOtherQuarterLengths)
{
    // After three entries of 1 the table runs in groups of three: triplet, plain and dotted. Index
    // 4 is the plain 64th, 4 * 384 / 64 = 24 ticks; index 3 is two thirds of it, 16, and index 5
    // one and a half times it, 36.
    build_snap_table(384);
    const int16_t standard[24] = {1,   1,   1,   16,  24,  36,  32,  48,   72,   64,   96,   144,
                                  128, 192, 288, 256, 384, 576, 512, 768, 1152, 1024, 1536, 2304};
    for (int16_t i = 0; i <= snap_index_max(); ++i)
        EXPECT_EQ(get_snap_ticks(i), standard[i]) << i;
    EXPECT_EQ(snap_index_max(), 23);
    EXPECT_STREQ(snap_name(4), " 64 ");
    EXPECT_STREQ(snap_name(17), "  4.");
    EXPECT_STREQ(snap_name(21), "  1T");
    EXPECT_EQ(get_snap_ticks(24), 2304) << "outside the table: the nearest entry";
    EXPECT_EQ(get_snap_ticks(-1), 1);
    char name[8];
    EXPECT_STREQ(snap_name_copy(9, name), " 16T");

    // The entries scale with the quarter length, apart from the fixed 1 at index 0. At 480 a whole
    // note is 1920 ticks, its triplet 1280 and a 64th 30.
    build_snap_table(480);
    EXPECT_EQ(get_snap_ticks(22), 1920);
    EXPECT_EQ(get_snap_ticks(23), 2880);
    EXPECT_EQ(get_snap_ticks(21), 1280);
    EXPECT_EQ(get_snap_ticks(4), 30);
    EXPECT_EQ(get_snap_ticks(5), 45);
    EXPECT_EQ(get_snap_ticks(3), 20);
    EXPECT_EQ(get_snap_ticks(0), 1);
    // The table is shared by the whole program, so it is built again for 384 ticks before the test
    // ends.
    build_snap_table(384);
    EXPECT_EQ(get_snap_ticks(21), 1024);

    // The "off" names hold their text number until the editors resolve them.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(snap_name_table()[0]), uintptr_t{kSnapOffText});
    // The slot after the last name, index 23, is null and so marks the end of the list.
    EXPECT_EQ(snap_name_table()[24], nullptr);
}

// ---- Texts over the language texts and the real-time extension

class TimeTexts : public ProgramFolder {
protected:
    // The base fixture has to be up first. At 25 frames of 80 subframes a second has 2000
    // subframes, and at 120 bpm a quarter note lasts half of that, so 384 ticks correspond to 1000
    // subframes. Both display offsets are cleared, and with current_arrangement at -1 bar
    // positions count in 4/4.
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        std::strcpy(client_.name, "TEXT");
        key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        TM(51, 1);
        TM(27, 0);   // the fixed tempo
        TM(26, 120000);
        TM(24, 1);   // 25 frames per second
        record().displayOffset = 0;
        record().barOffset = 0;
        current_arrangement = -1;
    }
    // Some tests change the frame type, so it goes back to 25 frames per second here. The key
    // taken in SetUp is handed back before the base fixture is torn down.
    void TearDown() override
    {
        TM(24, 1);
        MEM(1, int(key_));
        ProgramFolder::TearDown();
    }
    // TM(40) answers the address of the extension's own record, so an assignment through this
    // reference takes effect in the extension at once.
    static TmTimeRecord& record() { return *reinterpret_cast<TmTimeRecord*>(TM(40)); }

    // As a member, the virtual clock is in place before SetUp runs and lasts until after TearDown,
    // so the extension does not meet the real clock in between.
    plat::VirtualClockScope clock_{0xFFFFF000u, 1};
    MemClient client_{};
    int16_t key_ = 0;
};

TEST_F(TimeTexts, ChannelsProgramsAndOffValues)
{
    // "keep" marks a buffer that must not be written: values below -1 leave the text alone, while
    // -1 has a word of its own.
    char text[32] = "keep";
    channel_text(0, text);
    EXPECT_STREQ(text, "1");
    channel_text(-1, text);
    EXPECT_STREQ(text, "Any");
    std::strcpy(text, "keep");
    channel_text(-2, text);
    EXPECT_STREQ(text, "keep");
    // Program 200 is limited to the last General MIDI program, Gunshot; only -1 gives the "off"
    // word.
    gm_program_text(200, text);
    EXPECT_STREQ(text, "Gunshot");
    gm_program_text(0, text);
    EXPECT_STREQ(text, "Grand Piano");
    gm_program_text(-1, text);
    EXPECT_STREQ(text, "Off");
    number_or_off_text(5, text);
    EXPECT_STREQ(text, "5");
    one_based_or_off_text(5, text);
    EXPECT_STREQ(text, "6");
    one_based_or_off_text(-1, text);
    EXPECT_STREQ(text, "Off");
    std::strcpy(text, "keep");
    number_or_off_text(-3, text);
    EXPECT_STREQ(text, "keep");
    off_text_if(4, 5, text);
    EXPECT_STREQ(text, "keep");
    off_text_if(5, 5, text);
    EXPECT_STREQ(text, "Off");

    // Typed back: the first letter of the "off" word, any case, is -1.
    EXPECT_EQ(text_to_number_or_off("off"), -1);
    EXPECT_EQ(text_to_number_or_off("O"), -1);
    EXPECT_EQ(text_to_number_or_off("12"), 12);
    EXPECT_EQ(text_to_index_or_off("12"), 11);
    // The "off" word answers -1 itself. The minus 1 that turns a typed number into an index is not
    // applied to it, or the result would be -2.
    EXPECT_EQ(text_to_index_or_off("Off"), -1);
    // A long digit run wraps in the number and again in the minus 1, never overflows.
    EXPECT_EQ(text_to_index_or_off("2147483648"), 2147483647);
    EXPECT_EQ(text_to_index_or_off("-2147483648"), 2147483647);
    // 65537 keeps only its low 16 bits, which is 1, and the minus 1 then gives 0.
    EXPECT_EQ(text_to_index16_or_off("65537"), 0) << "the 16-bit number, minus 1";
    EXPECT_EQ(text_to_index16_or_off("o"), -1);
    for (int16_t v = 0; v < 300; v += 37) {
        number_or_off_text(v, text);
        EXPECT_EQ(text_to_number_or_off(text), v);
        one_based_or_off_text(v, text);
        EXPECT_EQ(text_to_index_or_off(text), v);
    }
}

TEST_F(TimeTexts, ScaleChoicesBothWays)
{
    char text[16] = "keep";
    scale_text(0, text);
    EXPECT_STREQ(text, "Off");
    scale_text(7, text);
    EXPECT_STREQ(text, "200%");
    std::strcpy(text, "keep");
    scale_text(8, text);
    EXPECT_STREQ(text, "keep");
    scale_text(-1, text);
    EXPECT_STREQ(text, "keep");
    struct Case {
        const char* text;
        int16_t choice;
    };
    // The percent sign is optional. A number that matches no choice, like 90, answers 0, the same
    // as "off", an empty text or a text without a number.
    for (const Case& c : {Case{"50", 2}, Case{"50%", 2}, Case{"3", 3}, Case{"90", 0}, Case{"200", 7},
                          Case{"125%", 4}, Case{"off", 0}, Case{"", 0}, Case{"x", 0}})
        EXPECT_EQ(text_to_percent_choice(c.text), c.choice) << c.text;
    for (int16_t i = 0; i < kScaleChoices; ++i) {
        scale_text(i, text);
        EXPECT_EQ(text_to_percent_choice(text), i) << text;
    }
}

TEST_F(TimeTexts, NoteNamesInEveryStyleAndBack)
{
    char text[8];
    struct Case {
        uint8_t note;
        int16_t style;
        const char* field;
    };
    // The octave is note / 12 - 2, so 60 is C3 and 127, with 10 octaves and 7 semitones, is G8.
    // Styles 2 and 3 name note 71 H and note 70 B in the German way. "Do#-2" fills all five
    // characters of the field.
    const Case fields[] = {
        {60, 0, "   C3"}, {61, 0, "  C#3"}, {0, 0, "  C-2"}, {127, 0, "   G8"}, {61, 1, "  Db3"},
        {71, 2, "   H3"}, {70, 3, "   B3"}, {1, 4, "Do#-2"}, {67, 4, " Sol3"}, {66, 5, " Sob3"},
        {61, 9, "  C#3"},   // a style outside 0..5 counts as 0
    };
    for (const Case& c : fields) {
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(note_name_field(c.note, text, c.style), 1);
        EXPECT_EQ(std::string(text, 5), c.field) << int(c.note) << " style " << c.style;
        EXPECT_EQ(text[5], 'x') << "no NUL after the field";
    }
    // A note above 127 answers 0 and, unlike a valid one, leaves an empty text that is properly
    // ended.
    EXPECT_EQ(note_name_field(128, text, 0), 0);
    EXPECT_STREQ(text, "");
    note_name_text(60, text);
    EXPECT_STREQ(text, "C3");
    note_name_text(1, text);
    EXPECT_STREQ(text, "C#-2");
    note_name_without_octave(1, text);
    EXPECT_STREQ(text, "C#");
    note_name_without_octave(127, text);
    EXPECT_STREQ(text, "G");
    note_name_text(200, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(pitch_class_text(1, text), text + 2);
    EXPECT_STREQ(text, "C#");
    pitch_class_text(20, text);
    EXPECT_STREQ(text, "B") << "the class is limited to 0..11";

    struct Typed {
        const char* text;
        int16_t note;
    };
    // Upper and lower case both count, and a bare number is taken as the note itself. "a-1" is (-1
    // + 2) * 12 + 9 = 21. Without an octave "C" is 24, the C of octave 0.
    for (const Typed& t : {Typed{"c3", 60}, Typed{"C#3", 61}, Typed{"a-1", 21}, Typed{"c-2", 0}, Typed{"C", 24},
                           Typed{"60", 60}, Typed{"d#3", 63}, Typed{"Bx", 47}, Typed{"", 0}, Typed{"?", 0}})
        EXPECT_EQ(text_to_note(t.text), t.note) << t.text;
    for (int n = 0; n < 128; ++n) {
        note_name_text(uint8_t(n), text);
        EXPECT_EQ(text_to_note(text), n) << text;
    }
}

TEST_F(TimeTexts, WithoutTheTextsNotesAreEmptyAndTypedNamesAreNumbers)
{
    release_language_texts();
    char text[8] = "keep";
    EXPECT_EQ(note_name_field(60, text, 0), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(text_to_note("60"), 60) << "an empty note name matches nothing";
    // Without the language texts the "off" word is empty as well. An empty input must not count as
    // a match for it and become -1.
    EXPECT_EQ(text_to_number_or_off(""), 0);
}

TEST_F(TimeTexts, TheConvertersCallTheExtensionsTable)
{
    // The table has to be fetched before the first conversion, because the converters call through
    // it.
    fetch_time_conversion_table();
    EXPECT_EQ(ppq_to_smpte(384), 1000);
    EXPECT_EQ(ppq_to_smpte(0), 0);
    EXPECT_EQ(ppq_to_smpte(-5), 0);
    // A tick is about 2.6 subframes, so rounding to whole subframes still leads back to the same
    // tick.
    for (int32_t ticks : {1, 384, 1536, 100000})
        EXPECT_EQ(smpte_to_ppq(ppq_to_smpte(ticks)), ticks) << ticks;
    EXPECT_EQ(smpte_to_ppq(2000), 768);
}

TEST_F(TimeTexts, TheSongModelsTimeRecordFollowsTheExtensionOnceConnected)
{
    // 2000 subframes are one second at the extension's 25 frames per second; the stand-ins
    // count 24 and would show 1 s and a frame.
    connect_song_time();
    char text[kPositionTextBytes];
    char short_text[kShortTextBytes];
    position_text(1, 2000, text, short_text, false);
    EXPECT_STREQ(text, "00:00:01:00:00");
    EXPECT_EQ(song_time.frames_per_second, 25);
    TempoWalker w;
    tempo_walker_init(&w, &song_time, 0);
    EXPECT_EQ(w.K, 312500) << "25 x 12500";
    EXPECT_EQ(song_time.ticks_to_time(384), ppq_to_smpte(384));
    // The fields are the extension's as they are now, not as they were when connected.
    TM(24, 2);  // 30 frames per second
    TM(26, 100000);
    // 30 frames of 80 subframes make 2400, again exactly one second. The new rate is already used
    // here, before refresh_song_time is called by hand.
    position_text(1, 2400, text, short_text, false);
    EXPECT_STREQ(text, "00:00:01:00:00");
    refresh_song_time();
    EXPECT_EQ(song_time.K, 30 * 12500);
    EXPECT_EQ(song_time.song_tempo, 100000);
    EXPECT_EQ(song_time.tempo_map_in_use, 0);
    position_text(0, 1536, text, short_text, false);
    EXPECT_STREQ(text, "   0002.01.000") << "the extension's bar text";
    reset_song_time();
    EXPECT_EQ(song_time.refresh, nullptr);
    EXPECT_EQ(song_time.frames_per_second, 24);
}

TEST_F(TimeTexts, TimesAreReadFromTheLastFieldBackwards)
{
    struct Case {
        const char* text;
        bool subframes;
        int16_t mode;
        int32_t time;
    };
    // The last field is frames, or subframes if the flag is set, and the fields before it are
    // seconds, minutes and hours. Mode 3 is an absolute time, 1 a plus and 2 a minus, with the
    // value itself kept positive. Fields are limited one by one, so "1:95" is 80 + 79 = 159. With
    // six fields the sixth is ignored.
    const Case cases[] = {
        {"5", false, 3, 400},
        {"1:00", false, 3, 2000},
        {"1:02:03:04", false, 3, 7446320},
        {"1:40", true, 3, 120},
        {"1:95", true, 3, 159},
        {"+1:00", false, 1, 2000},
        {"-0:30:0", false, 2, 60000},
        {"99:99:99:99", false, 3, ((23 * 3600 + 59 * 60 + 59) * 25 + 24) * 80},
        {"1:2:3:4:5:6", true, 3, ((1 * 3600 + 2 * 60 + 3) * 25 + 4) * 80 + 5},
    };
    for (const Case& c : cases) {
        // -7 is none of the expected times, so a call that fails to store its result is noticed.
        int32_t time = -7;
        EXPECT_EQ(text_to_time(c.text, &time, c.subframes), c.mode) << c.text;
        EXPECT_EQ(time, c.time) << c.text;
    }
    int32_t time = -7;
    EXPECT_EQ(text_to_time("", &time, false), -1);
    EXPECT_EQ(text_to_time("abc", &time, false), 0);
    EXPECT_EQ(text_to_time("+", &time, true), 0);
    EXPECT_EQ(time, -7) << "a text that does not parse keeps the value";

    // Drop-frame numbering at 29.97 frames per second: minute 1 starts at frame 2, and an
    // hour is 108 frames short.
    TM(24, 3);
    struct DropCase {
        const char* text;
        int32_t time;
    };
    // Ten minutes hold 18000 frame numbers, but minutes 1 to 9 skip two each, which leaves 17982
    // frames. "0:0:59:29" is frame 1799, the last before the first skip, and "0:1:0:2" is the very
    // next frame.
    for (const DropCase& c : {DropCase{"0:1:0:2", 1800 * 80}, DropCase{"1:0:0:0", 8631360},
                              DropCase{"0:10:0:0", 17982 * 80}, DropCase{"0:0:59:29", 1799 * 80}}) {
        EXPECT_EQ(text_to_time(c.text, &time, false), 3) << c.text;
        EXPECT_EQ(time, c.time) << c.text;
    }
}

TEST_F(TimeTexts, TimeTextsReadBackAtEveryFrameType)
{
    char text[32], again[32];
    for (int16_t type = 0; type <= 5; ++type) {
        TM(24, type);
        // 1799, 1800 and 1802 lie around the first skipped frame numbers, 17982 is ten minutes and
        // 107892 one hour in drop-frame counting. The same counts run through the other frame
        // types too.
        for (int32_t frames : {0, 1, 29, 1799, 1800, 1802, 17982, 107892, 900000}) {
            const int32_t t = frames * 80;
            ltosmp1(t, text);
            int32_t back = -1;
            ASSERT_EQ(text_to_time(text, &back, false), 3);
            EXPECT_EQ(back, t) << "type " << type << ": " << text;
            real_time_subframe_text(t + 37, text);
            ASSERT_EQ(text_to_time(text, &back, true), 3);
            EXPECT_EQ(back, t + 37) << "type " << type << ": " << text;
            ltosmp1(back, again);
            EXPECT_EQ(std::string(again) + ":37", std::string(text));
        }
    }
}

TEST_F(TimeTexts, SubframeTextsAndTheOffset)
{
    // The set top bit marks the value as a time in subframes. Without it the 7 would count as
    // ticks, and the expected ":07" would not come out.
    const auto real = [](int32_t t) { return int32_t(uint32_t(t) | 0x80000000u); };
    char text[32], plain[32];
    ltosmp1(2000 * 61 + 80 * 3, plain);
    real_time_subframe_text(2000 * 61 + 80 * 3 + 7, text);
    EXPECT_EQ(std::string(text), std::string(plain) + ":07") << "the subframes zero-filled";
    EXPECT_EQ(std::strlen(text), 14u);

    // The comparison text is made while the offset is still 0, so it stays the text without an
    // offset.
    ltosmp1(0, plain);
    record().displayOffset = 2000 * 3600;
    real_time_subframe_text(7, text);
    EXPECT_NE(std::string(text), std::string(plain) + ":07") << "the offset is shown";
    subframe_time_text_no_offset(real(7), text);
    EXPECT_EQ(std::string(text), std::string(plain) + ":07");
    EXPECT_EQ(record().displayOffset, 2000 * 3600) << "the offset is put back";
    record().displayOffset = 0;

    // A position of one quarter note: 1000 subframes, 12 frames and 40 subframes.
    position_subframe_text(384, text);
    // 1000 subframes are 12 * 80 = 960 and 40 more, so the frame text is the same as for 960 and
    // ":40" follows.
    ltosmp1(1000, plain);
    EXPECT_EQ(std::string(text), std::string(plain) + ":40");
    time_text(384, text);
    EXPECT_STREQ(text, plain);
    int32_t back = 0;
    ASSERT_EQ(text_to_time(text, &back, false), 3);
    EXPECT_EQ(back, 960) << "the time text shows whole frames";
}

TEST_F(TimeTexts, BarPositionsWithoutAnArrangementCountInFourFour)
{
    struct Case {
        const char* text;
        int16_t mode;
        int32_t position;
    };
    // Positions count bars and beats from 1, lengths with a sign count them from 0: "2" and "+1"
    // are both 1536. A length of "+0.0" answers one beat, 384, instead of nothing. Beats and ticks
    // too large for the bar are limited, so "1.9.999" becomes 3 * 384 + 383, and bar 99999 becomes
    // 9999. Bar 0 is the bar before the start.
    const Case cases[] = {
        {"2", 3, 1536},     {"1.3.10", 3, 778}, {"+1", 1, 1536},  {"+0.2", 1, 768},
        {"+0.0", 1, 384},   {"-2.1.5", 2, 3072 + 384 + 5}, {"1.9.999", 3, 3 * 384 + 383},
        {"0", 3, -1536},    {"99999", 3, 9998 * 1536},
    };
    for (const Case& c : cases) {
        int32_t position = -7;
        EXPECT_EQ(text_to_bar_position(c.text, &position), c.mode) << c.text;
        EXPECT_EQ(position, c.position) << c.text;
    }
    int32_t position = -7;
    EXPECT_EQ(text_to_bar_position("", &position), -1);
    EXPECT_EQ(text_to_bar_position("bar", &position), -1);
    EXPECT_EQ(text_to_bar_position("+", &position), -1);
    EXPECT_EQ(position, -7);

    record().barOffset = 2;
    EXPECT_EQ(text_to_bar_position("3", &position), 3);
    EXPECT_EQ(position, 0) << "bar 3 shown with an offset of 2 is the first bar";

    // The extension's bar texts read back.
    record().barOffset = 0;
    char text[32];
    for (int32_t p : {0, 1, 383, 384, 1535, 1536, 100000}) {
        format_bar_position(p, text);
        ASSERT_EQ(text_to_bar_position(text, &position), 3) << text;
        EXPECT_EQ(position, p) << text;
    }
    // A null map means 4/4 throughout, with 1536 ticks to a bar.
    EXPECT_EQ(bar_start(1, nullptr), 0);
    EXPECT_EQ(bar_start(0, nullptr), -1536);
}

TEST_F(TimeTexts, BarPositionsCountThroughTheArrangementsSignatures)
{
    // 4/4 for bars 1..4, 3/4 for bars 5..7, 6/8 from bar 8 on.
    TempoMapRecord map[] = {
        {0, {0xC0, 0xD4, 0x01}, kMapTempo},   // 120 bpm
        {0, {4, 4, 0}, kMapSignature},
        {6144, {4, 3, 0}, kMapSignature},
        {9600, {8, 6, 0}, kMapSignature},
        {kMapEndPosition, {0, 0, 0}, 0},
    };
    // The signature records hold the denominator before the numerator. Four bars of 1536 lead to
    // 6144 and three of 1152 to 9600; a 6/8 bar has 6 * 192 = 1152 ticks as well. The old table
    // entry is kept because the map lives only as long as this function.
    uint8_t* const kept = arrangement_table.tempo_maps[0];
    arrangement_table.tempo_maps[0] = reinterpret_cast<uint8_t*>(map);
    current_arrangement = 0;
    struct Case {
        const char* text;
        int32_t position;
    };
    // The limits follow the bar's own signature. "5.4" falls back to beat 3 in 3/4, and in 6/8 a
    // beat has 192 ticks, so "9.7.999" becomes 10752 + 5 * 192 + 191 = 11903.
    const Case cases[] = {
        {"5", 6144},           {"5.2", 6528},         {"5.4", 6144 + 768},   {"6", 7296},
        {"6.3.5", 7296 + 773}, {"8", 9600},           {"9.6.191", 11903},    {"9.7.999", 11903},
        {"9.1.500", 10752 + 191}, {"1.4.383", 1535},
    };
    for (const Case& c : cases) {
        int32_t position = -7;
        EXPECT_EQ(text_to_bar_position(c.text, &position), 3) << c.text;
        EXPECT_EQ(position, c.position) << c.text;
    }
    int32_t position = 0;
    EXPECT_EQ(text_to_bar_position("+1.2", &position), 1);
    EXPECT_EQ(position, 1536 + 2 * 384) << "a length of one bar and two beats from the start";
    EXPECT_EQ(bar_start(9, map), 10752);
    EXPECT_EQ(bar_start(1, map), 0);

    // The extension's bar texts over the same map read back.
    TM(27, map);
    char text[32];
    for (int32_t p : {0, 1535, 6144, 6528 + 17, 9599, 9600, 11903, 50000}) {
        format_bar_position(p, text);
        ASSERT_EQ(text_to_bar_position(text, &position), 3) << text;
        EXPECT_EQ(position, p) << text;
    }
    // The extension was given the address of the local map, so it returns to the fixed tempo
    // before the map goes out of scope.
    TM(27, 0);
    arrangement_table.tempo_maps[0] = kept;
    current_arrangement = -1;
}

// The pitch-class popup over the shell's menus: a frame that runs the next scripted step
// whenever the open popup waits with its input used up.
std::deque<std::function<void()>>& popup_steps()
{
    // The queue is static and outlives each test, which is why the fixture clears it at both ends.
    static std::deque<std::function<void()>> steps;
    return steps;
}

intptr_t popup_frame_proc(pw::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    // A step waits until the input scripted by the one before is used up; otherwise its own clicks
    // and keys could mix with input still on its way.
    if (msg == pw::Msg::EnterIdle && !popup_steps().empty() && pw::script_pending() == 0) {
        // The step leaves the queue before it runs, so a further idle message during the step
        // cannot start it a second time.
        auto step = std::move(popup_steps().front());
        popup_steps().pop_front();
        step();
        return 0;
    }
    return pw::default_window_proc(w, msg, wp, lp);
}

class PitchClassPopup : public drawtest::DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        pw::ClassInfo c;
        c.name = "PitchPopupFrame";
        c.proc = popup_frame_proc;
        ASSERT_NE(pw::register_class(c), 0);
        pw::CreateInfo info;
        info.class_name = "PitchPopupFrame";
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.x = 300;
        info.y = 400;
        info.width = 300;
        info.height = 200;
        frame_window = pw::create_window(info);
        ASSERT_TRUE(frame_window);
        ASSERT_TRUE(pw::pump_until_idle());
        popup_steps().clear();
    }
    // The window goes before its class, since a class still used by a window cannot be
    // unregistered. Both names are free again for the next test.
    void TearDown() override
    {
        popup_steps().clear();
        pw::destroy_window(frame_window);
        frame_window = {};
        pw::unregister_class("PitchPopupFrame");
        DrawingTest::TearDown();
    }
    // The menu's id is read from the popup window itself, so this works only while a menu is open,
    // that is, from inside a step.
    static pw::MenuId open_menu()
    {
        const pw::WinId popup = pw::find_window(pw::kMenuClass, "");
        EXPECT_TRUE(popup);
        return pw::MenuId{uint32_t(pw::window_long(popup, 0))};
    }
};

TEST_F(PitchClassPopup, ShowsTheTwelveNamesAndAnswersTheChosenClass)
{
    // The step is queued first because choose_pitch_class returns only after the menu has closed.
    // The command numbers are the class plus 1: command 2 is C# and command 12 is B.
    popup_steps().push_back([] {
        const pw::MenuId menu = open_menu();
        ASSERT_EQ(pw::get_menu_item_count(menu), 12);
        std::string text;
        pw::get_menu_string(menu, 2, &text, pw::Mf::ByCommand);
        EXPECT_EQ(text, "C#");
        pw::get_menu_string(menu, 12, &text, pw::Mf::ByCommand);
        EXPECT_EQ(text, "B");
        // The current class lies under the mouse: entry 4 for class 3.
        pw::Rect r{};
        ASSERT_TRUE(pw::get_menu_item_rect({}, menu, 3, &r));
        const plat::gfx::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const uint32_t t = plat::clock_ms();
        // The input is stamped slightly ahead of the current virtual time, with the move before
        // the click, so the mouse is over the entry when the button goes down.
        pw::script_move(t + 5, at);
        pw::script_click(t + 15, at);
    });
    EXPECT_EQ(choose_pitch_class(3, 10, 10), 3);
    EXPECT_EQ(popup_settings.current_entry, 0) << "the popup resets its current entry";

    popup_steps().push_back([] {
        const uint32_t t = plat::clock_ms();
        pw::script_key(t + 5, pw::Vk::Escape, true);
        pw::script_key(t + 6, pw::Vk::Escape, false);
    });
    // Escape closes the menu without a choice. The answer -2 lies outside the classes 0 to 11, so
    // it cannot be taken for C, which is 0.
    EXPECT_EQ(choose_pitch_class(0, 10, 10), -2) << "nothing chosen";
}

}  // namespace number_text_test
