/*
 * Draws with UScheme on small off-screen canvases and compares the result pixel by pixel with
 * pictures written as text. DistinctScheme gives each of the 25 scheme colours its own RGB value,
 * and SchemeCanvas turns each pixel back into the character of its colour, so a picture shows
 * which pen or brush drew where. The later tests cover where the colours come from, the fonts and
 * metrics, creation by name, cloning, and the current scheme. That scheme and the system colours
 * are shared state, so small guard classes put them back when a test ends.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/drawing/scheme.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/tests/canvas.h"

namespace {

using plat::gfx::ColorRef;
using plat::gfx::SysColor;

// Colours from 10 on are letters: 'a' is 10, 'c' is 12 and 'e' is 14. The position in this string
// is the colour's number, so the order must stay as it is.
constexpr char kIndexChars[] = "0123456789abcdefghijklmno";  // scheme colour 0..24
// Its red of 18 lies below the lowest red that distinctColour gives, 20, so untouched background
// is never taken for a scheme colour.
constexpr ColorRef kBackground = plat::gfx::rgb(0x12, 0x34, 0x56);

// The RGB bytes of scheme colour i in DistinctScheme.
ColorRef distinctColour(int i)
{
    // For i from 0 to 24 red runs from 20 to 236, green from 220 to 52 and blue from 50 to 122, so
    // no byte wraps and no two colours are equal. A larger factor or more colours could break
    // that.
    return plat::gfx::rgb(uint8_t(20 + i * 9), uint8_t(220 - i * 7), uint8_t(50 + i * 3));
}

// Every scheme colour different, so that a picture shows which pen or brush drew each pixel.
class DistinctScheme : public UScheme {
public:
    // A virtual call from a constructor reaches this class's own version, so the distinct colours
    // are in place as soon as the object exists. Without it the pens and brushes would keep their
    // defaults.
    DistinctScheme() { reloadColors(); }
    bool reloadColors() override
    {
        for (int i = 0; i < kColourCount; ++i) {
            const ColorRef c = distinctColour(i);
            // ColorRef holds red in its lowest byte. Each 8-bit channel is moved to the high byte
            // of a 16-bit one: red 20 becomes 5120.
            setColour(i, UColor((c & 0xFF) << 8, ((c >> 8) & 0xFF) << 8, ((c >> 16) & 0xFF) << 8));
        }
        return true;
    }
};

// A scheme's drawing on a small canvas, read back as rows of scheme colour characters: '.'
// for the untouched background, '#' for any colour that is no scheme colour.
class SchemeCanvas {
public:
    SchemeCanvas(int width, int height) : canvas_(width, height, 32, kBackground)
    {
        device_.setHDC(canvas_.dc());
    }
    // Runs before the members are destroyed, so the device gives up its drawing objects while the
    // canvas and its DC still exist.
    ~SchemeCanvas() { device_.releaseObjects(); }

    UDrawDevice& device() { return device_; }
    gfx_test::Canvas& canvas() { return canvas_; }

    std::vector<std::string> picture() const
    {
        std::vector<std::string> rows;
        for (int y = 0; y < canvas_.height(); ++y) {
            std::string row;
            for (int x = 0; x < canvas_.width(); ++x)
                row += charAt(x, y);
            rows.push_back(row);
        }
        return rows;
    }
    // Tries the background first, then the colours in order. Black text comes out as '#', because
    // no distinct colour is black; the title tests rely on this.
    char charAt(int x, int y) const
    {
        const ColorRef c = canvas_.at(x, y);
        if (c == kBackground)
            return '.';
        for (int i = 0; i < UScheme::kColourCount; ++i) {
            if (c == distinctColour(i))
                return kIndexChars[i];
        }
        return '#';
    }

private:
    gfx_test::Canvas canvas_;
    UPhysicalDrawDevice device_;
};

std::string joined(const std::vector<std::string>& rows)
{
    // The leading newline puts the first row on a line of its own, so the two pictures in a
    // failure message line up.
    std::string s = "\n";
    for (const std::string& row : rows)
        s += row + "\n";
    return s;
}

// The test rectangle 2, 1, 12, 9 on a 15 by 11 canvas, so that pixels outside it show too.
const URect kBox(2, 1, 12, 9);

// The one-pixel raised bevel on kBox: the untitled group frame and the raised line.
const std::vector<std::string> kThinRaisedBevel = {"...............",
                                                   "..666666666....",
                                                   "..6........7...",
                                                   "..6........7...",
                                                   "..6........7...",
                                                   "..6........7...",
                                                   "..6........7...",
                                                   "..6........7...",
                                                   "..6777777777...",
                                                   "...............",
                                                   "..............."};

// One expected picture: the kind passed to drawFrame and what it must leave on the canvas.
struct FramePicture {
    int32_t kind;
    std::vector<std::string> rows;
};

TEST(SchemeFrames, EveryUntitledKindDrawsItsPixels)
{
    // Right and bottom are exclusive, so kBox covers columns 2 to 11 and rows 1 to 8. Some kinds
    // draw beyond it on purpose of the picture: kind 7 sets a pixel in row 0, the foot line of
    // kind 11 reaches column 12, and the top line of kind 13 runs from column 1 to 12. Kinds 1 and
    // 2 have their own tests below.
    const std::vector<FramePicture> cases = {
        {0, {"...............",  // sunken bevel: no fill
             "..2222222213...",
             "..2444444413...",
             "..24......13...",
             "..24......13...",
             "..24......13...",
             "..24......13...",
             "..2111111113...",
             "..3333333333...",
             "...............",
             "..............."}},
        {3, {"...............",  // raised face
             "..3333333334...",
             "..3111111124...",
             "..3100000024...",
             "..3100000024...",
             "..3100000024...",
             "..3100000024...",
             "..3222222224...",
             "..4444444444...",
             "...............",
             "..............."}},
        {4, {"...............",  // sunken border: the inner light edge stops one pixel lower
             "..2222222223...",
             "..2444444413...",
             "..24......13...",
             "..24......13...",
             "..24......13...",
             "..24......13...",
             "..2111111113...",
             "..3333333333...",
             "...............",
             "..............."}},
        {5, {"...............",  // sunken field on the field background
             "..2222222213...",
             "..2444444413...",
             "..24eeeeee13...",
             "..24eeeeee13...",
             "..24eeeeee13...",
             "..24eeeeee13...",
             "..2111111113...",
             "..3333333333...",
             "...............",
             "..............."}},
        {6, {"...............",  // sunken face on the title face
             "..2222222213...",
             "..2444444413...",
             "..24cccccc13...",
             "..24cccccc13...",
             "..24cccccc13...",
             "..24cccccc13...",
             "..2111111113...",
             "..3333333333...",
             "...............",
             "..............."}},
        {7, {"...........4...",  // button face: its right edge runs up to the row above
             "..1111111124...",
             "..1333333324...",
             "..1300000024...",
             "..1300000024...",
             "..1300000024...",
             "..1300000024...",
             "..1222222224...",
             "..4444444444...",
             "...............",
             "..............."}},
        {8, {"...............",  // flat frame: the pressed button
             "..4444444444...",
             "..4000000004...",
             "..4000000004...",
             "..4000000004...",
             "..4000000004...",
             "..4000000004...",
             "..4000000004...",
             "..4444444444...",
             "...............",
             "..............."}},
        {9, kThinRaisedBevel},  // group frame without title
        {10, {"...............",  // selected top tab: open at its foot
              "..cc333333cc...",
              "..c3ccccc2cc...",
              "..3ccccccc2c...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..ccccccccc4...",
              "...............",
              "..............."}},
        {11, {"...............",  // top tab, closed at its foot
              "..cc333333cc...",
              "..c3ccccc2cc...",
              "..3ccccccc2c...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..33333333333..",
              "..11111111111..",
              "...............",
              "..............."}},
        {12, {"...............",  // selected bottom tab: open at its top
              "..ccccccccc4...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..32ccccc224...",
              "..c22222224c...",
              "..cc444444cc...",
              "...............",
              "..............."}},
        {13, {"...............",  // bottom tab, closed at its top from one pixel left of it
              ".222222222222..",
              "..4444444444...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..3ccccccc24...",
              "..32ccccc224...",
              "..c22222224c...",
              "..cc444444cc...",
              "...............",
              "..............."}},
    };
    for (const FramePicture& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        // A new scheme and canvas for each kind, so nothing drawn by one case can hide a gap in
        // the next.
        DistinctScheme scheme;
        SchemeCanvas canvas(15, 11);
        EXPECT_TRUE(scheme.drawFrame(canvas.device(), kBox, c.kind, nullptr));
        EXPECT_EQ(joined(canvas.picture()), joined(c.rows));
    }
}

TEST(SchemeFrames, UnknownKindsAndTheEmptyRoutinesDrawNothing)
{
    DistinctScheme scheme;
    SchemeCanvas canvas(15, 11);
    const std::vector<std::string> blank(11, std::string(15, '.'));
    // 14 is the first number after the last kind in the table above. Unknown kinds still answer
    // true and ignore the title, so the return value does not tell whether anything was drawn.
    for (int32_t kind : {14, -1, 1000}) {
        EXPECT_TRUE(scheme.drawFrame(canvas.device(), kBox, kind, "Title"));
        EXPECT_EQ(joined(canvas.picture()), joined(blank)) << "kind " << kind;
    }
    scheme.drawNothingA(canvas.device(), kBox, 1);
    scheme.drawNothingB(canvas.device(), kBox);
    scheme.drawNothingC(canvas.device(), kBox, 1);
    EXPECT_EQ(joined(canvas.picture()), joined(blank));
}

TEST(SchemeFrames, LitFaceEtchedFrameAndRaisedLine)
{
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so calls with different
        // arguments fit into one table.
        void (*draw)(UScheme&, UDrawDevice&);
        std::vector<std::string> rows;
    };
    // The etched frame is two outlines one pixel apart, 7 laid over 6. In the row below its top,
    // the 6 line runs from column 3 to 11 and the right side of the 7 outline cuts it at column
    // 10.
    const std::vector<Case> cases = {
        {"lit face", [](UScheme& s, UDrawDevice& d) { s.drawLitFace(d, kBox); },
         {"...............",
          "..3333333333...",
          "..3111111111...",
          "..3100000000...",
          "..3100000000...",
          "..3100000000...",
          "..3100000000...",
          "..3100000000...",
          "..3000000000...",
          "...............",
          "..............."}},
        {"etched frame without title",
         [](UScheme& s, UDrawDevice& d) { s.drawFrame(d, kBox, 2, nullptr); },
         {"...............",
          "..777777777....",
          "..7666666676...",
          "..76......76...",
          "..76......76...",
          "..76......76...",
          "..76......76...",
          "..7777777776...",
          "...666666666...",
          "...............",
          "..............."}},
        {"raised line", [](UScheme& s, UDrawDevice& d) { s.drawRaisedLine(d, kBox, 5); },
         kThinRaisedBevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DistinctScheme scheme;
        SchemeCanvas canvas(15, 11);
        c.draw(scheme, canvas.device());
        EXPECT_EQ(joined(canvas.picture()), joined(c.rows));
    }
}

TEST(SchemeFrames, SunkenBevelOnTheOriginSquare)
{
    DistinctScheme scheme;
    SchemeCanvas canvas(10, 10);
    // At 0, 0 the bevel fills the canvas exactly: 2 and 4 along the top and left, 1 and 3 along
    // the bottom and right, each one pixel thick. The 6 by 6 middle stays background, since a
    // bevel has no fill.
    scheme.drawSunkenBevel(canvas.device(), URect(0, 0, 10, 10), 1);
    EXPECT_EQ(joined(canvas.picture()), joined({"2222222213",
                                                "2444444413",
                                                "24......13",
                                                "24......13",
                                                "24......13",
                                                "24......13",
                                                "24......13",
                                                "24......13",
                                                "2111111113",
                                                "3333333333"}));
}

// Makes a scheme current for one test and puts none back at its end.
class CurrentScheme {
public:
    // makeCurrent takes over the reference that new created, so the scheme must come from the heap
    // and the test must not release it.
    explicit CurrentScheme(UScheme* scheme) { UScheme::makeCurrent(scheme); }
    // Putting none in place releases the scheme. As a destructor it also runs when an assertion
    // leaves the test early, so no later test finds this scheme still current.
    ~CurrentScheme() { UScheme::makeCurrent(nullptr); }
};

TEST(SchemeSeparator, RunsAlongTheLeftEdgeWhenNarrowerThanHighElseAlongTheTop)
{
    CurrentScheme current(new DistinctScheme());
    struct Case {
        const char* what;
        URect rect;
        std::vector<std::string> rows;
    };
    // Along the top the line includes the column rect.right itself: the square is 3 wide, yet its
    // line covers columns 1 to 4. Equal sides count as not narrower, which is why the square gets
    // a horizontal line.
    const std::vector<Case> cases = {
        {"2 wide, 9 high", URect(3, 1, 5, 10),
         {"..........", "...67.....", "...67.....", "...67.....", "...67.....", "...67.....",
          "...67.....", "...67.....", "...67.....", "...67....."}},
        {"8 wide, 2 high", URect(1, 2, 9, 4),
         {"..........", "..........", ".666666666", ".777777777", "..........", "..........",
          "..........", "..........", "..........", ".........."}},
        {"square", URect(1, 1, 4, 4),
         {"..........", ".6666.....", ".7777.....", "..........", "..........", "..........",
          "..........", "..........", "..........", ".........."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeCanvas canvas(10, 10);
        the_scheme->drawSeparator(canvas.device(), c.rect);
        EXPECT_EQ(joined(canvas.picture()), joined(c.rows));
    }
}

TEST(SchemeSeparator, DrawsWithTheCurrentSchemesPensWhateverSchemeIsAsked)
{
    UGrayScheme gray;
    gray.reloadColors();
    SchemeCanvas canvas(10, 4);
    {
        // The inner block ends this scheme's time as the current one, so the second half of the
        // test runs with none.
        CurrentScheme current(new DistinctScheme());
        gray.drawSeparator(canvas.device(), URect(1, 1, 9, 3));
        // charAt answers '6' and '7' only for the colours of DistinctScheme, so the pens came from
        // the current scheme and not from the grey one that was asked.
        EXPECT_EQ(canvas.charAt(1, 1), '6');
        EXPECT_EQ(canvas.charAt(1, 2), '7');
    }
    // With no current scheme the scheme asked draws with its own pens.
    DistinctScheme own;
    // The first line must go, or its pixels would satisfy the checks below without anything being
    // drawn.
    canvas.canvas().clear(kBackground);
    own.drawSeparator(canvas.device(), URect(1, 1, 9, 3));
    EXPECT_EQ(canvas.charAt(8, 1), '6');
    EXPECT_EQ(canvas.charAt(8, 2), '7');
}

// An expected picture built from spans of scheme colour characters.
class Expected {
public:
    // Every cell starts as '.', the character of untouched background, so whatever a test does not
    // draw is expected to stay blank.
    Expected(int width, int height) : rows_(size_t(height), std::string(size_t(width), '.')) {}
    void hline(int x0, int x1, int y, char c)  // x0..x1 inclusive
    {
        for (int x = x0; x <= x1; ++x)
            rows_[size_t(y)][size_t(x)] = c;
    }
    void vline(int x, int y0, int y1, char c)  // y0..y1 inclusive
    {
        for (int y = y0; y <= y1; ++y)
            rows_[size_t(y)][size_t(x)] = c;
    }
    // Takes a rectangle with exclusive right and bottom and draws on its last column and row
    // inside: 0, 0, 3, 3 gives lines at 0 and 2.
    void outline(const URect& r, char c)
    {
        hline(r.left, r.right - 1, r.top, c);
        hline(r.left, r.right - 1, r.bottom - 1, c);
        vline(r.left, r.top, r.bottom - 1, c);
        vline(r.right - 1, r.top, r.bottom - 1, c);
    }
    const std::vector<std::string>& rows() const { return rows_; }

private:
    std::vector<std::string> rows_;
};

// Compares a picture with the expected one outside the title box; inside it every pixel is the
// face behind titles ('c') or the text (font colour black, '#'), and both occur.
void expectTitledPicture(const SchemeCanvas& canvas, const Expected& expected, const URect& box)
{
    // Both pictures are copies, so they can be marked below. The box must lie inside them, because
    // the rows are indexed without a check.
    std::vector<std::string> got = canvas.picture();
    std::vector<std::string> want = expected.rows();
    int text = 0, face = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            char& c = got[size_t(y)][size_t(x)];
            text += c == '#';
            face += c == 'c';
            EXPECT_TRUE(c == '#' || c == 'c') << "at " << x << ", " << y;
            // c refers into got, so this writes the same mark to both pictures. The comparison at
            // the end then depends only on the pixels outside the box.
            c = want[size_t(y)][size_t(x)] = 'T';
        }
    }
    // Requiring both rules out a box that was filled without its text, and one where the text
    // covers everything.
    EXPECT_GT(text, 0);
    EXPECT_GT(face, 0);
    EXPECT_EQ(joined(got), joined(want));
}

TEST(SchemeFrames, TitledFramesRunTheirTopLineThroughTheMiddleOfTheTitleBox)
{
    DistinctScheme scheme;
    // A new scheme's fonts have no face name, so they must be loaded before the title is measured
    // and drawn.
    scheme.loadFonts();
    const char* title = "Gain";
    const URect rect(10, 40, 110, 78);
    const int l = rect.left, r = rect.right, b = rect.bottom;

    for (int32_t kind : {1, 2}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        SchemeCanvas canvas(120, 80);
        // The title's extent in font 1 on this very device.
        URect extent;
        // The extent depends on the font in use, so it is measured on the device that draws the
        // frame instead of being written down as a number.
        canvas.device().setFont(scheme.font(1));
        canvas.device().stringRect(title, extent);
        ASSERT_GT(extent.width(), 0);
        ASSERT_GT(extent.height(), 0);
        // The box begins 8 pixels right of the frame and is 8 wider and 4 higher than the text. An
        // extent of 24 by 15 would give the box 18, 40, 50, 59.
        const URect box(l + 8, 40, l + 8 + extent.width() + 8, 40 + extent.height() + 4);
        // Half the box height, rounded down: with a height of 19 the top line lies at 40 + 9 = 49.
        // The frame starts there, and the upper half of the title stands above it.
        const int t = 40 + box.height() / 2;

        EXPECT_TRUE(scheme.drawFrame(canvas.device(), rect, kind, title));
        Expected expected(120, 80);
        // Kind 1 has the shape of kThinRaisedBevel with its top moved down to t. The pixel at r -
        // 1, t stays background, since the 6 line stops at r - 2 and the 7 line starts at t + 1.
        if (kind == 1) {
            // Thin horizontal and vertical lines keep both their ends.
            expected.vline(l, t, b - 1, '6');
            expected.hline(l, r - 2, t, '6');
            expected.hline(l + 1, r - 1, b - 1, '7');
            expected.vline(r - 1, t + 1, b - 1, '7');
        } else {
            // The order matters: the 7 outline is drawn second and covers the 6 outline where the
            // two cross.
            expected.outline(URect(l + 1, t + 1, r, b), '6');
            expected.outline(URect(l, t, r - 1, b - 1), '7');
        }
        expectTitledPicture(canvas, expected, box);
    }
}

// The system colour behind each scheme colour, and the table entry of the grey scheme.
struct ColourRow {
    SysColor system;
    int gray;
};
// The row number is the scheme colour. One system colour may serve several rows: BtnFace stands in
// rows 0 and 12 only, and the test that changes the button face checks just these two.
const std::array<ColourRow, 25> kColourTable = {{
    {SysColor::BtnFace, 6},        {SysColor::Light3D, 3},        {SysColor::BtnShadow, 9},
    {SysColor::BtnHighlight, 1},   {SysColor::DkShadow3D, 9},     {SysColor::WindowFrame, 0},
    {SysColor::BtnHighlight, 3},   {SysColor::BtnShadow, 8},      {SysColor::Window, 2},
    {SysColor::BtnText, 0},        {SysColor::BtnShadow, 3},      {SysColor::BtnHighlight, 9},
    {SysColor::BtnFace, 6},        {SysColor::BtnText, 0},        {SysColor::Window, 3},
    {SysColor::Highlight, 18},     {SysColor::Highlight, 11},     {SysColor::BtnText, 0},
    {SysColor::HighlightText, 0},  {SysColor::Window, 3},         {SysColor::BtnText, 0},
    {SysColor::Highlight, 17},     {SysColor::HighlightText, 18}, {SysColor::InfoBk, 24},
    {SysColor::InfoText, 0},
}};

UColor colourOfEntry(uint32_t entry)
{
    UColor colour;
    colour.setFromEntry(entry);
    return colour;
}

UColor systemColour(SysColor which)
{
    return colourOfEntry(plat::gfx::sys_color(int(which)));
}

// Changes one system colour for a test and puts the old one back afterwards.
class SystemColourChange {
public:
    // The old colour is read in the initialiser list, before the body sets the new one; the other
    // way round it would be lost.
    SystemColourChange(SysColor which, ColorRef colour)
        : index_(int(which)), old_(plat::gfx::sys_color(index_))
    {
        set(colour);
    }
    // System colours outlive the test, so they are put back even when an assertion ends it early.
    // Otherwise the tests after it would see the changed colour.
    ~SystemColourChange() { set(old_); }

private:
    void set(ColorRef colour)
    {
        const int indices[] = {index_};
        const ColorRef colours[] = {colour};
        EXPECT_TRUE(plat::gfx::set_sys_colors(indices, colours));
    }
    // Must stay declared before old_: members are initialised in this order, and old_ is read with
    // this index.
    int index_;
    ColorRef old_;
};

// Colour, pen and brush i agree and equal the colour given.
void expectColour(const UScheme& scheme, int i, const UColor& want)
{
    EXPECT_TRUE(scheme.colour(i) == want) << "colour " << i;
    // The index is checked besides equality, so a colour must also agree in how it is specified,
    // for example as kPlainRgb.
    EXPECT_EQ(scheme.colour(i).getIndex(), want.getIndex()) << "colour " << i;
    EXPECT_TRUE(scheme.pen(i).getColor() == want) << "pen " << i;
    EXPECT_TRUE(scheme.brush(i).getColor() == want) << "brush " << i;
}

TEST(SchemeColours, NewSchemeHasDefaultPensAndBrushesUntilReloaded)
{
    UScheme scheme;
    for (int i = 0; i < UScheme::kColourCount; ++i) {
        // Constructing a scheme loads no colours. Every pen starts as UColor(0) and every brush as
        // UColor(1), so drawing before reloadColors() would not show the scheme's colours.
        EXPECT_TRUE(scheme.pen(i).getColor() == UColor(0)) << i;
        EXPECT_EQ(scheme.pen(i).getWidth(), 1);
        EXPECT_EQ(scheme.pen(i).getPattern(), 0);
        EXPECT_EQ(scheme.pen(i).getMode(), 0);
        EXPECT_TRUE(scheme.brush(i).getColor() == UColor(1)) << i;
        EXPECT_EQ(scheme.brush(i).getMode(), 0);
        EXPECT_EQ(scheme.brush(i).getPattern(), nullptr);
    }
}

TEST(SchemeColours, ReloadTakesEachSchemeColourFromItsSystemColourOrGreyEntry)
{
    UScheme scheme;
    UGrayScheme gray;
    EXPECT_TRUE(scheme.reloadColors());
    EXPECT_TRUE(gray.reloadColors());
    for (int i = 0; i < UScheme::kColourCount; ++i) {
        expectColour(scheme, i, systemColour(kColourTable[size_t(i)].system));
        // The grey scheme takes its colours from fixed table entries and not from the system
        // colours, so the two schemes need different expected values.
        expectColour(gray, i, colourOfEntry(USystemColorTable::entry(kColourTable[size_t(i)].gray)));
        EXPECT_EQ(scheme.pen(i).getWidth(), 1);
        EXPECT_EQ(scheme.pen(i).getPattern(), 0);
    }
    // The classic face colour as a plain RGB colour.
    EXPECT_EQ(scheme.colour(0).getIndex(), UColor::kPlainRgb);
    EXPECT_EQ(scheme.colour(0).toColorRef(), plat::gfx::sys_color(int(SysColor::BtnFace)));
}

TEST(SchemeColours, ChangedButtonFaceReachesPensBrushesAndDrawingAfterTheReload)
{
    UScheme scheme;
    UGrayScheme gray;
    scheme.reloadColors();
    gray.reloadColors();
    const ColorRef newFace = plat::gfx::rgb(0x33, 0x66, 0x99);
    // Made after both reloads, so the schemes still hold the old colours. The object lives to the
    // end of the test, which keeps the new face colour in force for the drawing below.
    SystemColourChange change(SysColor::BtnFace, newFace);

    // Nothing changes before the reload.
    EXPECT_NE(scheme.colour(0).toColorRef(), newFace);
    EXPECT_TRUE(scheme.reloadColors());
    EXPECT_TRUE(gray.reloadColors());
    for (int i : {0, 12}) {
        expectColour(scheme, i, colourOfEntry(newFace));
        // The grey scheme was reloaded too but still shows entry 6, as it does not follow the
        // system's button face.
        expectColour(gray, i, colourOfEntry(USystemColorTable::entry(6)));
    }
    // The other colours stay with their own system colours.
    expectColour(scheme, 2, systemColour(SysColor::BtnShadow));

    gfx_test::Canvas canvas(6, 6, 32, kBackground);
    UPhysicalDrawDevice device;
    device.setHDC(canvas.dc());
    // A flat frame draws its border with colour 4 and fills the inside with colour 0. On this 6 by
    // 6 canvas 0, 0 lies on the border and 2, 2 inside, so the two checks cover one pen and one
    // brush.
    scheme.drawFrame(device, URect(0, 0, 6, 6), UScheme::kFlatFrame, nullptr);
    EXPECT_EQ(canvas.at(2, 2), newFace);
    EXPECT_EQ(canvas.at(0, 0), plat::gfx::sys_color(int(SysColor::DkShadow3D)));
    // The canvas is still alive here, so the device can give up its objects while the DC exists.
    device.releaseObjects();
}

TEST(SchemeFonts, LoadFontsSetsTheTenStandardFonts)
{
    struct Row {
        int16_t faceCode;
        const char* faceName;
        int32_t size;
        int16_t style;
    };
    const Row rows[UScheme::kFontCount] = {
        {0x22, "Arial", 12, 0}, {0x22, "Arial", 12, 0},       {0x22, "Arial", 11, 0},
        {0x22, "Arial", 9, 0},  {0x22, "Arial", 12, 1},       {0x22, "Arial", 11, 0},
        {0x22, "Arial", 20, 1}, {0x31, "Courier New", 12, 1}, {0x31, "Courier New", 10, 1},
        {0x22, "Arial", 12, 0},
    };
    UScheme scheme;
    for (int i = 0; i < UScheme::kFontCount; ++i) {
        // Before loading, a font has no face name and the default size, which shows that the
        // values checked further down come from loadFonts().
        EXPECT_EQ(scheme.font(i).getFaceName(), nullptr) << "font " << i;
        EXPECT_EQ(scheme.font(i).getSize(), UFont::kDefaultSize) << "font " << i;
    }
    EXPECT_TRUE(scheme.loadFonts());
    for (int i = 0; i < UScheme::kFontCount; ++i) {
        SCOPED_TRACE("font " + std::to_string(i));
        const UFont& font = scheme.font(i);
        EXPECT_EQ(font.getFaceCode(), rows[i].faceCode);
        EXPECT_STREQ(font.getFaceName(), rows[i].faceName);
        EXPECT_EQ(font.getSize(), rows[i].size);
        EXPECT_EQ(font.getStyle(), rows[i].style);
        EXPECT_TRUE(font.getColor() == UColor(0));
        EXPECT_EQ(font.getBackgroundMode(), 0);
    }
}

TEST(SchemeMetrics, AnswerTheFixedTable)
{
    const int32_t metrics[UScheme::kMetricCount] = {8, 22, 80, 20, 80, 2, 18, 16};
    // This scheme has loaded neither colours nor fonts, so the metrics must not depend on either.
    UGrayScheme scheme;
    for (int i = 0; i < UScheme::kMetricCount; ++i)
        EXPECT_EQ(scheme.metric(i), metrics[i]) << "metric " << i;
}

TEST(SchemeRecords, BothSchemesAreRegisteredMadeByNameAndClonedWhole)
{
    struct Record {
        const char* name;
        const char* base;
    };
    // The record's base name must match the real class chain, so UGrayScheme names UScheme and not
    // CmObject directly.
    for (const Record& r : {Record{"UScheme", "CmObject"}, Record{"UGrayScheme", "UScheme"}}) {
        SCOPED_TRACE(r.name);
        FClass* record = gClassRegistry->find(r.name);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->baseName(), r.base);
        CmObject* object = gClassRegistry->newInstance(r.name);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->isA(r.name));
        // Both objects must count as a UScheme and a CmObject, whatever their own class. The
        // relation runs one way only: the plain scheme checked after the loop is no UGrayScheme.
        EXPECT_TRUE(object->isKindOf("UScheme"));
        EXPECT_TRUE(object->isKindOf("CmObject"));
        EXPECT_STREQ(object->className(), r.name);
        object->release();
    }
    UScheme plain;
    EXPECT_FALSE(plain.isKindOf("UGrayScheme"));

    UGrayScheme gray;
    gray.reloadColors();
    gray.loadFonts();
    // Cloning through the virtual method keeps the real class: the result is held as a UScheme but
    // must still be a UGrayScheme.
    auto* copy = static_cast<UScheme*>(gray.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isA("UGrayScheme"));
    for (int i = 0; i < UScheme::kColourCount; ++i)
        expectColour(*copy, i, gray.colour(i));
    for (int i = 0; i < UScheme::kFontCount; ++i) {
        EXPECT_EQ(copy->font(i).getSize(), gray.font(i).getSize());
        // Compares the pointers and not the text, so the copy must refer to the very same name
        // string as the original.
        EXPECT_EQ(copy->font(i).getFaceName(), gray.font(i).getFaceName());
        EXPECT_EQ(copy->font(i).getStyle(), gray.font(i).getStyle());
    }
    copy->release();
}

TEST(SchemeCurrent, MakingASchemeCurrentReleasesTheOneBefore)
{
    // Static because a local struct cannot use an automatic variable of the function around it.
    static int destroyed;
    struct Counted : UScheme {
        ~Counted() override { ++destroyed; }
    };
    // A static keeps its value between runs, so it is reset in case the test is repeated in the
    // same process.
    destroyed = 0;
    auto* first = new Counted();
    auto* second = new Counted();
    UScheme::makeCurrent(first);
    EXPECT_EQ(the_scheme, first);
    // If this released the scheme before, the scheme being set would itself be destroyed; the
    // count of 0 shows that it survives.
    UScheme::makeCurrent(first);  // the same again keeps it
    EXPECT_EQ(destroyed, 0);
    UScheme::makeCurrent(second);
    EXPECT_EQ(the_scheme, second);
    EXPECT_EQ(destroyed, 1);
    UScheme::makeCurrent(nullptr);
    EXPECT_EQ(the_scheme, nullptr);
    // Setting none releases the second scheme as well, so the test has nothing left to release.
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
