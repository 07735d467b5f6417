// The bevel routines by pixels: the four pens of the two-pixel frames, the line pairs, the
// thin sunken edge, the button face's edge and caption placement, the popup field and the
// three control looks.

#include <algorithm>
#include <string>
#include <vector>
#include "shell/drawing/control_frames.h"
#include "shell/tests/drawing_fixture.h"

namespace drawtest {
namespace {

// The client is painted in a colour that no frame uses, so that white and highlight lines show.
inline constexpr uint32_t kFramePaper = 0x4080C0;

// Paints the whole client in the paper colour after the base fixture has set it up. A pixel that
// still has this colour was not drawn on.
class ControlFrames : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        const pg::GdiId paper = pg::brush_solid(kFramePaper);
        pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, paper);
        pg::object_delete(paper);
    }
    // Turns a stretch of one row into text, a dot for paper and a hash for any other colour. Both
    // ends count, so 8 to 22 gives 15 characters.
    static std::string line(int y, int a, int b)
    {
        std::string s;
        for (int x = a; x <= b; ++x)
            s += at(x, y) == kFramePaper ? '.' : '#';
        return s;
    }
    // The same picture for a column, read from top to bottom.
    static std::string col(int x, int a, int b)
    {
        std::string s;
        for (int y = a; y <= b; ++y)
            s += at(x, y) == kFramePaper ? '.' : '#';
        return s;
    }
};

uint32_t frame_sys(pg::SysColor c) { return pg::sys_color(int(c)); }

struct FramePixel {
    int x, y;
    uint32_t color;
};

void expect_pixels(const std::vector<FramePixel>& pixels, uint32_t (*at)(int, int))
{
    for (const FramePixel& p : pixels)
        EXPECT_EQ(at(p.x, p.y), p.color) << "at " << p.x << "," << p.y;
}

// A frame's right and bottom edges are exclusive: the rectangle from 10 to 30 draws its last
// column at 29, and 30 is still paper. The raised frame swaps the sides, with light and face at
// the top left, black and shadow at the bottom right. The corner pixels are listed because they
// show which line ends where.
TEST_F(ControlFrames, SunkenAndRaisedFramesUseTheirFourPens)
{
    const uint32_t shadow = frame_sys(pg::SysColor::BtnShadow), face = frame_sys(pg::SysColor::BtnFace);
    const uint32_t light = frame_sys(pg::SysColor::BtnHighlight), black = 0;
    draw_sunken_frame(ClassicRect{10, 10, 30, 25});
    draw_raised_frame(ClassicRect{50, 10, 70, 25});
    expect_pixels({{10, 10, shadow}, {10, 23, shadow}, {28, 10, shadow}, {11, 11, black}, {11, 22, black},
                   {27, 11, black}, {28, 11, face}, {28, 23, face}, {11, 23, face}, {29, 10, light},
                   {29, 24, light}, {10, 24, light}, {30, 10, kFramePaper}, {10, 25, kFramePaper}, {12, 12, kFramePaper},
                   {50, 10, light}, {51, 11, face}, {68, 11, black}, {69, 24, shadow}},
                  at);
}

TEST_F(ControlFrames, LinePairsAndTheThinSunkenEdge)
{
    const uint32_t shadow = frame_sys(pg::SysColor::BtnShadow), light = frame_sys(pg::SysColor::BtnHighlight);
    // Covers x 10 to 19, since the end is exclusive. The second line lies one pixel lower and
    // starts one pixel later, which gives ten hashes and then nine.
    draw_etched_hline(10, 5, 20);
    EXPECT_EQ(line(5, 8, 22), "..##########...");
    EXPECT_EQ(line(6, 8, 22), "...#########...");
    EXPECT_EQ(at(10, 5), shadow);
    EXPECT_EQ(at(11, 6), light);
    draw_dark_vline2(40, 10, 20);
    EXPECT_EQ(col(40, 8, 22), "..##########...");
    EXPECT_EQ(col(41, 8, 22), "...#########...");
    EXPECT_EQ(at(41, 11), 0u);
    draw_light_hline2(10, 30, 20);
    EXPECT_EQ(at(11, 31), kWhite);
    EXPECT_EQ(line(30, 8, 22), "..##########...");

    // The shadow stops one pixel short, at 78 and 58. The last column begins with the window
    // colour at 79,40 and is white from the next pixel on.
    draw_thin_sunken_edge(ClassicRect{60, 40, 80, 60});
    const uint32_t window = frame_sys(pg::SysColor::Window);
    expect_pixels({{60, 40, shadow}, {78, 40, shadow}, {60, 58, shadow}, {79, 40, window}, {60, 59, window},
                   {79, 41, kWhite}, {61, 59, kWhite}, {61, 41, kFramePaper}},
                  at);
    // The 20 hashes are x 60 to 79, so the window-coloured corner counts as drawn.
    EXPECT_EQ(line(40, 59, 81), ".####################..");
}

TEST_F(ControlFrames, ButtonFaceEdgeFollowsTheState)
{
    // The soft edge's top-left pixel tells raised from sunken; the edge drawn by draw_edge3d is
    // the reference.
    draw_edge3d(ClassicRect{0, 0, 9, 9}, true);
    // Drawn first and well apart from the other, so both reference pixels can be read before any
    // button is painted.
    draw_edge3d(ClassicRect{0, 20, 9, 29}, false);
    const uint32_t sunken = at(0, 0), raised = at(0, 20);
    ASSERT_NE(sunken, raised);
    struct Case {
        int32_t state;
        bool sunken;
    };
    // Disabled wins and gives a raised edge even when the button is on. Otherwise the edge is
    // sunken if the button is pressed or lacks kButtonUp, which is why state 0 is sunken.
    const std::vector<Case> cases = {
        {kButtonUp, false}, {kButtonOn, true}, {kButtonOn | kButtonDisabled, false},
        {kButtonUp | kButtonPressed, true}, {0, true}, {kButtonDisabled, false},
    };
    int16_t x = 20;
    for (const Case& c : cases) {
        draw_button_face(ClassicRect{x, 10, int16_t(x + 15), 25}, nullptr, c.state);
        EXPECT_EQ(at(x, 10), c.sunken ? sunken : raised) << "state " << c.state;
        // With no caption, the middle of the button shows plain face colour in each state.
        EXPECT_EQ(at(x + 7, 17), frame_sys(pg::SysColor::BtnFace)) << "state " << c.state;
        x = int16_t(x + 20);
    }
}

TEST_F(ControlFrames, ButtonCaptionCentredOrLeftAlignedWhenWide)
{
    // The caption's leftmost ink: centred for a short text, one pixel inside the text area for
    // a text wider than the button.
    auto first_ink = [](int x0, int x1, int y0, int y1) {
        // Goes column by column, so the first hit is the leftmost ink. Only the exact text colour
        // counts. If nothing is found, the -1 fails the range checks below.
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                if (at(x, y) == frame_sys(pg::SysColor::BtnText))
                    return x;
        return -1;
    };
    draw_button_face(ClassicRect{10, 10, 110, 30}, "Go", kButtonUp);
    const int centred = first_ink(12, 107, 12, 27);
    // The button's middle is at x 60, so a short centred caption has to start a little to the left
    // of it.
    EXPECT_GT(centred, 50);
    EXPECT_LT(centred, 60);
    // Centring a caption wider than this 30-pixel button would start it outside the left edge. It
    // is placed from the left instead.
    draw_button_face(ClassicRect{10, 50, 40, 70}, "A much longer caption", kButtonUp);
    const int left = first_ink(11, 37, 52, 67);
    EXPECT_GE(left, 12);
    EXPECT_LE(left, 13);
}

TEST_F(ControlFrames, PopupFieldPressedKeepsTheText)
{
    const ClassicRect field{10, 10, 90, 30};
    draw_control_frame(field, "Piano", kFramePopupField, kButtonUp);
    std::vector<uint32_t> text_row;
    for (int x = 13; x < 70; ++x)
        text_row.push_back(at(x, 20));
    // Proves that the first look did draw text in this row. Without that, the empty row after the
    // pressed look would show nothing.
    EXPECT_NE(std::count(text_row.begin(), text_row.end(), frame_sys(pg::SysColor::WindowText)), 0);
    // The pressed look over a changed text area: only the arrow and the frame are drawn.
    const pg::GdiId paper = pg::brush_solid(kFramePaper);
    pg::fill_rect(draw_device(), pg::Rect{13, 13, 70, 27}, paper);
    pg::object_delete(paper);
    // A different caption is passed on purpose. The 57 dots, x 13 to 69, show that neither the new
    // text nor a background was painted.
    draw_control_frame(field, "Organ", kFramePopupField, kButtonPressed);
    EXPECT_EQ(line(20, 13, 69), std::string(57, '.'));
    EXPECT_EQ(at(80, 20), frame_sys(pg::SysColor::BtnFace));
    // Unknown kinds draw nothing.
    draw_control_frame(ClassicRect{100, 10, 150, 30}, "x", 3, 0);
    EXPECT_EQ(line(20, 100, 150), std::string(51, '.'));
}

// Puts the looks side by side, at places that do not overlap, and compares them as one image. A
// change to any of these routines shows up here even where the pixel tests above do not look.
TEST_F(ControlFrames, ControlLooks)
{
    draw_control_frame(ClassicRect{6, 6, 70, 24}, "Piano", kFramePopupField, kButtonUp);
    draw_control_frame(ClassicRect{80, 6, 150, 24}, "120", kFrameTextField, 0);
    draw_control_frame(ClassicRect{80, 30, 150, 48}, "off", kFrameTextField, kButtonDisabled);
    draw_control_frame(ClassicRect{6, 32, 70, 46}, "Loop", kFrameCheckBox, kButtonOn);
    draw_control_frame(ClassicRect{6, 52, 70, 66}, "Hidden", kFrameCheckBox, kButtonPressed);
    draw_button_face(ClassicRect{6, 72, 70, 92}, "OK", kButtonUp | kButtonHardEdge);
    draw_button_face(ClassicRect{80, 72, 150, 92}, "Cancel", kButtonDisabled);
    draw_popup_frame(ClassicRect{6, 96, 70, 114}, true, true);
    draw_popup_frame(ClassicRect{80, 96, 150, 114}, false, false);
    release_drawing_objects();
    expect_client_golden("control_looks.png");
}

}  // namespace
}  // namespace drawtest
