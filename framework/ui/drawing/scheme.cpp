/*
 * Paints the frames, fields, buttons and tabs of controls from numbered pens and brushes. Colours
 * enter through reloadColors, which hands them one by one to setColour so that pen and brush of an
 * index agree; loadFonts fills the fonts from a table. Both must run before drawing, since the
 * constructors call neither. drawFrame turns a kind into a call of one virtual drawing method, and
 * these build their edges from short pixel paths, later strokes covering earlier ones. Titled
 * frames measure the title first, draw the frame, then paint the title over its top line.
 * the_scheme is shared by all users and changed through makeCurrent.
 */
#include "framework/ui/drawing/scheme.h"

#include <initializer_list>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_device.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/objects.h"

// Holds one reference to the current scheme, which makeCurrent gives up when another takes its
// place.
UScheme* the_scheme = nullptr;

namespace {

using plat::gfx::SysColor;

// The system colour behind each scheme colour.
constexpr SysColor kSystemColours[UScheme::kColourCount] = {
    SysColor::BtnFace,       SysColor::Light3D,       SysColor::BtnShadow,
    SysColor::BtnHighlight,  SysColor::DkShadow3D,    SysColor::WindowFrame,
    SysColor::BtnHighlight,  SysColor::BtnShadow,     SysColor::Window,
    SysColor::BtnText,       SysColor::BtnShadow,     SysColor::BtnHighlight,
    SysColor::BtnFace,       SysColor::BtnText,       SysColor::Window,
    SysColor::Highlight,     SysColor::Highlight,     SysColor::BtnText,
    SysColor::HighlightText, SysColor::Window,        SysColor::BtnText,
    SysColor::Highlight,     SysColor::HighlightText, SysColor::InfoBk,
    SysColor::InfoText,
};

// The system colour table entry behind each colour of the grey scheme.
constexpr int32_t kGrayEntries[UScheme::kColourCount] = {
    6, 3, 9, 1, 9, 0, 3, 8, 2, 0, 3, 9, 6, 0, 3, 18, 11, 0, 0, 3, 0, 17, 18, 24, 0,
};

// One row of the font table, copied into a UFont by loadFonts. Both face codes used below fit in
// the low byte, so their character set is 0.
struct FontSpec {
    int16_t faceCode;  // character set << 8 | pitch and family
    const char* faceName;
    int32_t size;      // pixels
    int16_t style;     // 1 bold
};

constexpr FontSpec kFonts[UScheme::kFontCount] = {
    {0x22, "Arial", 12, 0},       {0x22, "Arial", 12, 0},       {0x22, "Arial", 11, 0},
    {0x22, "Arial", 9, 0},        {0x22, "Arial", 12, 1},       {0x22, "Arial", 11, 0},
    {0x22, "Arial", 20, 1},       {0x31, "Courier New", 12, 1}, {0x31, "Courier New", 10, 1},
    {0x22, "Arial", 12, 0},
};

constexpr int32_t kMetrics[UScheme::kMetricCount] = {8, 22, 80, 20, 80, 2, 18, 16};

// Moves to the first point and draws lines through the others with the pen.
void drawPath(UDrawDevice& port, const UPen& pen, std::initializer_list<UPoint> points)
{
    // The list needs at least one point, because the first is read without a test; a single point
    // moves the pen and draws nothing. The end pixel of the whole path stays unset, so callers aim
    // one pixel past the last one they want.
    port.setPen(pen);
    const UPoint* point = points.begin();
    port.moveTo(*point);
    while (++point != points.end())
        port.lineTo(*point);
}

void fill(UDrawDevice& port, const UBrush& brush, const URect& rect)
{
    port.setBrush(brush);
    port.fillRect(rect);
}

void frame(UDrawDevice& port, const UPen& pen, const URect& rect)
{
    port.setPen(pen);
    port.frameRect(rect);
}

}  // namespace

CM_DEFINE_CLASS(UScheme, 0);

UScheme::UScheme() = default;

UScheme::~UScheme() = default;

// Takes over the caller's reference: the scheme is not retained here, but it is released when
// replaced.
void UScheme::makeCurrent(UScheme* scheme)
{
    UScheme* previous = the_scheme;
    // The new scheme is installed before the old one is released, so the_scheme does not point to
    // a dying object meanwhile.
    the_scheme = scheme;
    // Setting the current scheme again must not release it, as the_scheme still uses that
    // reference.
    if (previous != nullptr && previous != scheme)
        previous->release();
}

// Reads the brush, but pen i gives the same answer because setColour writes both.
const UColor& UScheme::colour(int32_t i) const
{
    return brushes_[i].getColor();
}

const UBrush& UScheme::brush(int32_t i) const
{
    return brushes_[i];
}

const UPen& UScheme::pen(int32_t i) const
{
    return pens_[i];
}

const UFont& UScheme::font(int32_t i) const
{
    return fonts_[i];
}

int32_t UScheme::metric(int32_t i) const
{
    return kMetrics[i];
}

// The calls are virtual, so a subclass that overrides one drawing method changes the matching kind
// here too. The result is true even for a kind that draws nothing.
bool UScheme::drawFrame(UDrawDevice& port, const URect& rect, int32_t kind, const char* title)
{
    switch (kind) {
    case kSunkenBevel: drawSunkenBevel(port, rect, 0); break;
    case kGroupFrame: drawGroupFrame(port, rect, title); break;
    case kEtchedFrame: drawEtchedFrame(port, rect, title); break;
    case kRaisedFace: drawRaisedFace(port, rect, title); break;
    case kSunkenBorder: drawSunkenBorder(port, rect, title); break;
    case kSunkenField: drawSunkenField(port, rect); break;
    case kSunkenFace: drawSunkenFace(port, rect); break;
    case kButtonFace: drawButtonFace(port, rect); break;
    case kFlatFrame: drawFlatFrame(port, rect); break;
    case kUntitledGroupFrame: drawGroupFrame(port, rect, nullptr); break;
    case kSelectedTopTab: drawTopTab(port, rect, 1, 0); break;
    case kTopTab: drawTopTab(port, rect, 0, 0); break;
    case kSelectedBottomTab: drawBottomTab(port, rect, 1, 0); break;
    case kBottomTab: drawBottomTab(port, rect, 0, 0); break;
    default: break;
    }
    return true;
}

void UScheme::drawSunkenBevel(UDrawDevice& port, const URect& rect, int32_t)
{
    // Ending the inner light edge at the top itself makes its last set pixel the one at top + 1.
    drawSunkenEdge(port, rect, rect.top);
}

void UScheme::drawNothingA(UDrawDevice&, const URect&, int32_t) {}

void UScheme::drawGroupFrame(UDrawDevice& port, const URect& rect, const char* title)
{
    URect box;
    const int32_t top = placeTitle(port, rect, title, box);
    // The frame comes before the title, whose filled box then wipes out the stretch of top line
    // behind the text.
    drawThinBevel(port, URect(rect.left, top, rect.right, rect.bottom), 1);
    drawTitle(port, box, title);
}

void UScheme::drawEtchedFrame(UDrawDevice& port, const URect& rect, const char* title)
{
    URect box;
    const int32_t l = rect.left, t = placeTitle(port, rect, title, box), r = rect.right,
                  b = rect.bottom;
    // The light rectangle lies one pixel right and down of the dark one, which is drawn second and
    // wins where they cross.
    frame(port, pens_[6], URect(l + 1, t + 1, r, b));
    frame(port, pens_[7], URect(l, t, r - 1, b - 1));
    drawTitle(port, box, title);
}

void UScheme::drawLitFace(UDrawDevice& port, const URect& rect)
{
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    fill(port, brushes_[0], rect);
    drawPath(port, pens_[3], {{l, b - 1}, {l, t}, {r - 1, t}});
    drawPath(port, pens_[1], {{l + 1, b - 2}, {l + 1, t + 1}, {r - 1, t + 1}});
}

void UScheme::drawRaisedFace(UDrawDevice& port, const URect& rect, const char*)
{
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    fill(port, brushes_[0], rect);
    drawPath(port, pens_[3], {{l, b - 2}, {l, t}, {r - 2, t}});
    // The dark edge starts in the bottom left corner, which the highlight left free by starting at
    // b - 2.
    drawPath(port, pens_[4], {{l, b - 1}, {r - 1, b - 1}, {r - 1, t}});
    drawPath(port, pens_[1], {{l + 1, b - 3}, {l + 1, t + 1}, {r - 3, t + 1}, {r - 2, t + 1}});
    drawPath(port, pens_[2], {{l + 1, b - 2}, {r - 2, b - 2}, {r - 2, t + 1}});
}

void UScheme::drawSunkenBorder(UDrawDevice& port, const URect& rect, const char*)
{
    // One pixel lower than in drawSunkenBevel: with top 10 the light edge's last pixel is row 12
    // instead of 11.
    drawSunkenEdge(port, rect, rect.top + 1);
}

void UScheme::drawSunkenField(UDrawDevice& port, const URect& rect)
{
    // The fill covers the whole rectangle, so it has to come before the bevel or it would erase
    // it.
    fill(port, brushes_[14], rect);
    drawSunkenBevel(port, rect, 0);
}

void UScheme::drawSunkenFace(UDrawDevice& port, const URect& rect)
{
    fill(port, brushes_[12], rect);
    drawSunkenBevel(port, rect, 0);
}

void UScheme::drawButtonFace(UDrawDevice& port, const URect& rect)
{
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    fill(port, brushes_[0], rect);
    drawPath(port, pens_[1], {{l, b - 2}, {l, t}, {r - 1, t}});
    // Aiming at t - 1 fills the top right corner: with top 10 the path ends at 9, which is not
    // set, so row 10 is the last one drawn.
    drawPath(port, pens_[4], {{l, b - 1}, {r - 1, b - 1}, {r - 1, t - 1}});
    drawPath(port, pens_[3], {{l + 1, b - 3}, {l + 1, t + 1}, {r - 2, t + 1}});
    drawPath(port, pens_[2], {{l + 1, b - 2}, {r - 2, b - 2}, {r - 2, t}});
}

void UScheme::drawFlatFrame(UDrawDevice& port, const URect& rect)
{
    fill(port, brushes_[0], rect);
    frame(port, pens_[4], rect);
}

void UScheme::drawNothingB(UDrawDevice&, const URect&) {}

void UScheme::drawTopTab(UDrawDevice& port, const URect& rect, uint8_t selected, int32_t)
{
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    fill(port, brushes_[12], rect);
    // The slanted piece cuts the corner by two pixels: for a tab at 0, 0 it sets (0, 2) and (1,
    // 1), then the top line starts at (2, 0).
    drawPath(port, pens_[3], {{l, b - 2}, {l, t + 2}, {l + 2, t}, {r - 3, t}});
    drawPath(port, pens_[2], {{r - 3, t + 1}, {r - 2, t + 2}, {r - 2, b - 2}});
    drawPath(port, pens_[4], {{r - 1, t + 3}, {r - 1, b - 1}});
    // The closing lines come last and run the full width, covering the lower ends of the side
    // edges.
    if (selected == 0) {
        drawPath(port, pens_[3], {{l, b - 2}, {r, b - 2}});
        drawPath(port, pens_[1], {{l, b - 1}, {r, b - 1}});
    }
}

void UScheme::drawBottomTab(UDrawDevice& port, const URect& rect, uint8_t selected, int32_t)
{
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    fill(port, brushes_[12], rect);
    drawPath(port, pens_[3], {{l, b - 3}, {l, t + 1}});
    drawPath(port, pens_[4], {{l + 2, b - 1}, {r - 3, b - 1}, {r - 1, b - 3}, {r - 1, t}});
    drawPath(port, pens_[2], {{l + 1, b - 3}, {l + 1, b - 2}, {r - 3, b - 2}, {r - 2, b - 3}});
    // Sets the pixel (r - 2, b - 3) that the path above aimed at but left out as its end, then
    // goes on up the right side.
    drawPath(port, pens_[2], {{r - 3, b - 3}, {r - 2, b - 3}, {r - 2, t + 1}});
    if (selected == 0) {
        drawPath(port, pens_[2], {{l - 1, t}, {r, t}});
        drawPath(port, pens_[4], {{l, t + 1}, {r - 1, t + 1}});
    }
}

void UScheme::drawSeparator(UDrawDevice& port, const URect& rect)
{
    // The current scheme's pens; this scheme's own when none is current yet.
    const UScheme& scheme = the_scheme != nullptr ? *the_scheme : *this;
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // A 2 by 20 rectangle gets a vertical line; a square one, like 20 by 2, gets a horizontal
    // line.
    if (r - l < b - t) {
        drawPath(port, scheme.pen(6), {{l, t}, {l, b}});
        drawPath(port, scheme.pen(7), {{l + 1, t}, {l + 1, b}});
    } else {
        drawPath(port, scheme.pen(6), {{l, t}, {r, t}});
        drawPath(port, scheme.pen(7), {{l, t + 1}, {r, t + 1}});
    }
}

void UScheme::drawNothingC(UDrawDevice&, const URect&, int32_t) {}

void UScheme::drawRaisedLine(UDrawDevice& port, const URect& rect, int32_t)
{
    drawThinBevel(port, rect, 1);
}

bool UScheme::reloadColors()
{
    for (int32_t i = 0; i < kColourCount; ++i) {
        UColor colour;
        // The system is asked again on each call, so calling this after a colour change refreshes
        // every pen and brush in place.
        colour.setFromEntry(plat::gfx::sys_color(int(kSystemColours[i])));
        setColour(i, colour);
    }
    return true;
}

bool UScheme::loadFonts()
{
    for (int32_t i = 0; i < kFontCount; ++i) {
        const FontSpec& spec = kFonts[i];
        // The fonts are changed in place, so references handed out by font() stay valid and show
        // the new settings.
        fonts_[i].setFaceName(spec.faceCode, spec.faceName);
        fonts_[i].setSize(spec.size);
        fonts_[i].setStyle(spec.style);
    }
    return true;
}

// Keeps the rule that pen i and brush i share a colour; both reloadColors versions go through it.
void UScheme::setColour(int32_t i, const UColor& colour)
{
    pens_[i].setColor(colour);
    brushes_[i].setColor(colour);
}

void UScheme::drawSunkenEdge(UDrawDevice& port, const URect& rect, int32_t lightEnd)
{
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // Shadow edges stop short of the bottom left and top right corners, which the light edges then
    // take.
    drawPath(port, pens_[2], {{l, b - 2}, {l, t}, {r - 1, t}});
    drawPath(port, pens_[3], {{l, b - 1}, {r - 1, b - 1}, {r - 1, t}});
    drawPath(port, pens_[4], {{l + 1, b - 3}, {l + 1, t + 1}, {r - 2, t + 1}});
    drawPath(port, pens_[1], {{l + 1, b - 2}, {r - 2, b - 2}, {r - 2, lightEnd}});
}

void UScheme::drawThinBevel(UDrawDevice& port, const URect& rect, uint8_t raised)
{
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // Swapping the two pens is all that separates raised from sunken; the paths stay the same.
    const UPen& light = raised != 0 ? pens_[6] : pens_[7];
    const UPen& dark = raised != 0 ? pens_[7] : pens_[6];
    drawPath(port, light, {{l, b - 1}, {l, t}, {r - 2, t}});
    drawPath(port, dark, {{l + 1, b - 1}, {r - 1, b - 1}, {r - 1, t + 1}});
}

int32_t UScheme::placeTitle(UDrawDevice& port, const URect& rect, const char* title, URect& box)
{
    if (title == nullptr)
        return rect.top;
    // The font must be set before measuring, and it stays on the port for drawTitle to use.
    port.setFont(fonts_[1]);
    port.stringRect(title, box);
    const int32_t inset = metric(0);
    // Right and bottom of the measured box serve as its width and height. A 50 by 15 text gives a
    // 58 by 19 box, placed 8 pixels in from the left, and the frame's top line runs 19 / 2 = 9
    // pixels below rect.top.
    box.set(0, 0, box.right + inset, box.bottom + 4);
    box.offset(rect.left + inset, rect.top);
    return rect.top + box.height() / 2;
}

void UScheme::drawTitle(UDrawDevice& port, const URect& box, const char* title)
{
    if (title == nullptr)
        return;
    fill(port, brushes_[12], box);
    // The margin is 8 / 2 = 4, half of the width that placeTitle added to the text.
    port.drawStringInRect(title, box, 0, metric(0) / 2);
}

CM_DEFINE_CLASS(UGrayScheme, 0);

UGrayScheme::UGrayScheme() = default;

UGrayScheme::~UGrayScheme() = default;

bool UGrayScheme::reloadColors()
{
    for (int32_t i = 0; i < kColourCount; ++i) {
        UColor colour;
        // Sets a fixed table index instead of asking for a system colour, so running it again
        // gives the same scheme.
        colour.setIndex(kGrayEntries[i]);
        setColour(i, colour);
    }
    return true;
}
