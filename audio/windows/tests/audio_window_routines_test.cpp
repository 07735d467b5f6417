// The audio windows' small routines: the pool's tool cursors, the audio controls' bitmaps
// (drawn on the headless desktop), ratio scaling, peaks and the file time columns.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "audio/audio_links.h"
#include "audio/tracks/audio_options.h"
#include "audio/windows/audio_window_routines.h"
#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "song/model/classic_geometry.h"

namespace {

namespace gfx = plat::gfx;
namespace pw = plat::win;

// Checks the small helpers with tables of inputs and results, then draws the audio bitmaps and
// controls and compares them with a stored picture. The plain tests need no setup. The picture
// tests share a fixture that starts a headless desktop, loads the bitmap table and lets
// shell_bitmap answer from it, so the table must be loaded before anything is looked up or drawn.
TEST(AudioWindowRoutines, PoolCommandsHaveTheirCursors)
{
    // Most listed commands use their own number as cursor, 18000 and 18001 share 106, and other
    // numbers, negative ones included, fall back to 32512. The gaps matter: 104 and 17005 lie next
    // to known commands but get the fallback.
    const std::pair<int16_t, int32_t> cases[] = {{102, 102}, {103, 103}, {109, 109}, {110, 110}, {112, 112},
                                                 {113, 113}, {114, 114}, {119, 119}, {123, 123}, {17004, 17004},
                                                 {106, 106}, {18000, 106}, {18001, 106}, {0, 32512},
                                                 {104, 32512}, {17005, 32512}, {-1, 32512}};
    for (const auto& [id, cursor] : cases) EXPECT_EQ(pool_cursor_number(id), cursor) << id;
}

TEST(AudioWindowRoutines, RatiosScaleInIntegersAndPeaksAreUnsigned)
{
    struct Case {
        int32_t a, b, c, scaled;
    };
    // The integer steps are part of the expected result. For 3, 1000, 8 the divisor 8 / 3 becomes
    // 2, giving 500 where exact arithmetic gives 375. In the last case 100000 x 3000000 needs more
    // than 32 bits before the division by 1000 brings it back to 300000000.
    const Case cases[] = {
        {1, 1000, 4, 250},          // a < c: b / (c / a)
        {3, 1000, 8, 500},          // c / a rounds down to 2
        {8, 1000, 8, 1000},         // a = c
        {3, 1000, 2, 1500},         // a > c: b x (a x 1000 / c) / 1000
        {2, 7, 3, 7},               // c / a is 1
        {44100, 100000, 22050, 200000},
        {0, 1000, 4, 0},            // no division by zero
        {5, 1000, 0, 0},
        {3000, 100000, 1, 300000000},   // b x (a x 1000 / c) does not overflow on the way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scale_by_ratio(c.a, c.b, c.c), c.scaled) << c.a << " " << c.b << " " << c.c;
    }
    const uint8_t block[] = {3, 0x7F, 0xFE, 0x80, 9};
    // As signed bytes 0x7F would be the largest, because 0xFE would count as -2. An empty or null
    // block gives 0.
    EXPECT_EQ(peak_byte(block, sizeof block), 0xFE);
    EXPECT_EQ(peak_byte(block, 2), 0x7F);
    EXPECT_EQ(peak_byte(block, 0), 0);
    EXPECT_EQ(peak_byte(nullptr, 4), 0);
}

TEST(AudioWindowRoutines, FileTimesShowWithoutSecondsAndDatesShort)
{
    // Only the form of the texts is checked, not the values, up to the largest number a uint32_t
    // holds. The buffers start as "x", so a call that writes nothing fails the match.
    for (uint32_t time : {0u, 86399u, 1700000000u, 0xFFFFFFFFu}) {
        char clock[64] = "x", date[64] = "x";
        file_time_text(time, clock);
        file_date_text(time, date);
        EXPECT_TRUE(std::regex_match(clock, std::regex("[0-9]{1,2}:[0-9]{2} (AM|PM)"))) << clock;
        EXPECT_TRUE(std::regex_match(date, std::regex("[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}"))) << date;
    }
}

class AudioBitmapPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pw::start_headless(pw::HeadlessConfig{1024, 768, 32}));
        screen_ = pw::get_dc({});
        current_draw_dc = screen_.v;
        current_draw_window = {};
        // The table comes first because the hook below looks up audio_bitmap(27) each time it is
        // called. It answers for position 1 alone; other positions give an empty id.
        load_audio_bitmap_table();
        shell_bitmap = [](int16_t position) { return position == 1 ? audio_bitmap(27) : gfx::GdiId{}; };
    }
    void TearDown() override
    {
        // The hook is replaced before the table is freed, so later callers cannot reach bitmaps
        // that are gone. The links are reset because a test may have pointed them at its own
        // functions.
        shell_bitmap = [](int16_t) { return gfx::GdiId{}; };
        reset_audio_links();
        free_audio_bitmap_table();
        release_drawing_objects();
        pw::release_dc({}, screen_);
        current_draw_dc = 0;
        pw::reset_desktop();
    }
    gfx::DcId screen_;
};

// Every audio bitmap comes from the resources, and the codes lead to the bitmaps of their table.
TEST_F(AudioBitmapPicture, ControlCodesNameTheirBitmaps)
{
    for (int16_t i = 0; i < kAudioBitmaps; ++i) EXPECT_TRUE(audio_bitmap(i)) << 5000 + i;
    const std::pair<int16_t, int16_t> cases[] = {{0, 10},  {1, 9},   {2, 12},  {3, 19},  {5, 28},  {6, 28},
                                                 {7, 11},  {13, 13}, {18, 3},  {21, 0},  {24, 6},  {27, 7},
                                                 {28, 8},  {48, 25}, {50, 26}, {57, 23}, {59, 20}, {63, 24},
                                                 {64, 27}, {12, 18}, {11, 17}, {10, 16}};
    for (const auto& [code, index] : cases) EXPECT_EQ(audio_control_bitmap(code), audio_bitmap(index)) << code;
    // Bitmap 27 is what the fixture's shell_bitmap returns for position 1, so codes 30 and 31 are
    // expected to end at the same picture as code 64.
    EXPECT_EQ(audio_control_bitmap(30), audio_bitmap(27)) << "shared slot 1";
    EXPECT_EQ(audio_control_bitmap(31), audio_bitmap(27));
    // Codes without a picture give an empty id, both inside the range, such as 4 and 14, and
    // outside it, such as -1.
    for (int16_t code : {4, 14, 17, 25, 26, 29, 38, 49, 58, 65, -1}) EXPECT_FALSE(audio_control_bitmap(code)) << code;
    for (int16_t slot : {15, 20, 23, 26, -1}) EXPECT_FALSE(shared_bitmap(slot)) << slot;
    EXPECT_EQ(shared_bitmap(14), shared_bitmap(1));
}

// The pool rows' pictures and the audio windows' buttons as they are drawn.
TEST_F(AudioBitmapPicture, TheAudioControlsAsDrawn)
{
    // The drawing code reaches these functions through audio_links, so they are connected before
    // the first control is drawn. TearDown resets them.
    audio_links.audio_control_bitmap = audio_control_bitmap;
    audio_links.draw_editor_bitmap_button = [](gfx::GdiId bitmap, const ClassicRect& rect, bool pressed) {
        draw_audio_bitmap_button(bitmap, rect, pressed);
    };
    const ClassicRect ground{0, 0, 320, 80};
    fill_rect_face_plain(ground);
    int16_t x = 4;
    for (int16_t code : {0, 1, 7, 2, 13, 10, 11, 12}) {
        draw_bitmap(audio_control_bitmap(code), x, 4);
        x = int16_t(x + 18);
    }
    x = 4;
    // Bitmaps stand 15 pixels apart from x 4. After the twentieth, x is 304 and the loop ends,
    // which keeps the row inside the 320 pixel ground.
    for (int16_t code : {21, 22, 23, 18, 19, 20, 24, 27, 28, 8, 9, 3, 59, 60, 61, 57, 63, 48, 50, 64, 5}) {
        draw_bitmap(audio_control_bitmap(code), x, 24);
        x = int16_t(x + 15);
        if (x > 300) break;
    }
    const int16_t controls[] = {12600, 16010, 16014, 16016, 16020, 16022, 16034, 16000};
    x = 4;
    for (int16_t id : controls) {
        // Buttons are placed every 24 pixels, and 16014 alone is drawn pressed so that the picture
        // holds both states.
        draw_audio_control(ClassicRect{x, 44, int16_t(x + 20), 62}, id, id == 16014);
        x = int16_t(x + 24);
    }
    // The comparison covers the whole ground, so a change in the order, spacing or number of items
    // above also changes the expected picture.
    wintest::expect_golden(pw::Rect{0, 0, 320, 80}, "audio_control_bitmaps.png");
}

}  // namespace
