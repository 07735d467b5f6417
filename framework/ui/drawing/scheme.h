#pragma once
// UScheme: the toolkit's look. It holds 25 numbered colours, each as a pen and a brush, the
// ten standard fonts and eight layout metrics, and draws the bevelled frames, fields, buttons,
// tabs and separators of controls and panels. There is one current scheme (the_scheme), made
// by the application at start; controls take their colours and fonts from it and let it draw
// their frames. UScheme takes its colours from the system colours and reloads them when those
// change; UGrayScheme takes fixed entries of the system colour table instead.
//
// Scheme colour i is the colour of pen i and brush i. The scheme's own drawing uses: 0 the
// face of bevelled surfaces, 1 the inner light edge, 2 the inner shadow edge, 3 the outer
// highlight edge, 4 the outer dark shadow edge, 6 and 7 the light and dark lines of etched
// lines and group frames, 12 the face behind titles and tabs, 14 the background of sunken
// fields. Font 1 is the font of frame titles.
//
// The drawing operations take a port and a rectangle in the port's coordinates; they leave the
// pens, brushes and (for titles) the font they set on the port. Lines follow the device's rule
// that a line does not set its end pixel. Indices are not range-tested: 0..24 for colours, pens
// and brushes, 0..9 for fonts, 0..7 for metrics.

#include <cstdint>
#include "framework/core/object.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/geometry/rect.h"

class UColor;
class UDrawDevice;

class UScheme : public CmObject {
    CM_DECLARE_CLASS(UScheme, CmObject)
public:
    static constexpr int32_t kColourCount = 25;
    static constexpr int32_t kFontCount = 10;
    static constexpr int32_t kMetricCount = 8;

    // Frame kinds of drawFrame.
    enum FrameKind : int32_t {
        kSunkenBevel = 0,
        kGroupFrame = 1,       // with the title
        kEtchedFrame = 2,      // with the title
        kRaisedFace = 3,
        kSunkenBorder = 4,
        kSunkenField = 5,
        kSunkenFace = 6,
        kButtonFace = 7,
        kFlatFrame = 8,
        kUntitledGroupFrame = 9,
        kSelectedTopTab = 10,
        kTopTab = 11,
        kSelectedBottomTab = 12,
        kBottomTab = 13,
    };

    // Default pens (entry 0), brushes (entry 1) and fonts; reloadColors and loadFonts fill
    // them.
    UScheme();
    UScheme(const UScheme& other) = default;
    UScheme& operator=(const UScheme& other) = default;
    ~UScheme() override;

    // The scheme becomes the_scheme; the one before is released. Null leaves none current.
    static void makeCurrent(UScheme* scheme);

    // The colour of brush i.
    virtual const UColor& colour(int32_t i) const;
    virtual const UBrush& brush(int32_t i) const;
    virtual const UPen& pen(int32_t i) const;
    virtual const UFont& font(int32_t i) const;
    // Draws the frame of a kind (above) around the rectangle; title is the title text of
    // kinds 1 and 2 (null for none) and passed to, but not used by, kinds 3 and 4. Any other
    // kind draws nothing. True.
    virtual bool drawFrame(UDrawDevice& port, const URect& rect, int32_t kind, const char* title);
    // 8, 22, 80, 20, 80, 2, 18, 16. Metric 0 is the horizontal inset of a frame title and
    // twice its text margin.
    virtual int32_t metric(int32_t i) const;
    // A two-pixel sunken edge without fill; the parameter plays no part in the look.
    virtual void drawSunkenBevel(UDrawDevice& port, const URect& rect, int32_t parameter);
    virtual void drawNothingA(UDrawDevice& port, const URect& rect, int32_t parameter);
    // A one-pixel raised frame whose top edge runs through the middle of the title (null for
    // none); the title sits on the face colour, in font 1.
    virtual void drawGroupFrame(UDrawDevice& port, const URect& rect, const char* title);
    // A two-line etched frame, titled as drawGroupFrame.
    virtual void drawEtchedFrame(UDrawDevice& port, const URect& rect, const char* title);
    // The face with a lit top-left edge only.
    virtual void drawLitFace(UDrawDevice& port, const URect& rect);
    // A two-pixel raised edge on the face colour; the title is not used.
    virtual void drawRaisedFace(UDrawDevice& port, const URect& rect, const char* title);
    // The sunken bevel with the inner light edge one pixel shorter at the top right; the title
    // is not used.
    virtual void drawSunkenBorder(UDrawDevice& port, const URect& rect, const char* title);
    // Field background, then the sunken bevel.
    virtual void drawSunkenField(UDrawDevice& port, const URect& rect);
    // Face colour, then the sunken bevel.
    virtual void drawSunkenFace(UDrawDevice& port, const URect& rect);
    // The raised edge of push buttons on the face colour.
    virtual void drawButtonFace(UDrawDevice& port, const URect& rect);
    // The face colour outlined in the dark shadow colour.
    virtual void drawFlatFrame(UDrawDevice& port, const URect& rect);
    virtual void drawNothingB(UDrawDevice& port, const URect& rect);
    // A tab with its bevelled corners at the top; a tab that is not selected is closed at its
    // foot, a selected one stays open toward its page. The last argument is not used.
    virtual void drawTopTab(UDrawDevice& port, const URect& rect, uint8_t selected, int32_t unused);
    // The same shape with its bevelled corners at the bottom, open at the top when selected.
    virtual void drawBottomTab(UDrawDevice& port, const URect& rect, uint8_t selected,
                               int32_t unused);
    // An etched line along the left edge of a rectangle narrower than high, else along its
    // top edge, in pens 6 and 7 of the current scheme.
    virtual void drawSeparator(UDrawDevice& port, const URect& rect);
    virtual void drawNothingC(UDrawDevice& port, const URect& rect, int32_t parameter);
    // The one-pixel raised bevel; the last argument is not used.
    virtual void drawRaisedLine(UDrawDevice& port, const URect& rect, int32_t unused);
    // A one-pixel edge: light top-left and dark bottom-right when raised, else the reverse
    // (the groove of a slider).
    void drawThinBevel(UDrawDevice& port, const URect& rect, uint8_t raised);
    // Pen and brush i take the system colour of the scheme's table. True.
    virtual bool reloadColors();
    // The ten standard fonts: face, size and style from the font table. True.
    virtual bool loadFonts();

protected:
    // Pen i and brush i take the colour.
    void setColour(int32_t i, const UColor& colour);

private:
    // The two-pixel sunken edge; the inner light edge ends (without its end pixel) at
    // lightEnd on the right.
    void drawSunkenEdge(UDrawDevice& port, const URect& rect, int32_t lightEnd);
    // The height of the frame's top line: for a title (not null) the middle of the title box,
    // which is placed in font 1 (set on the port) at the title inset below the rectangle's top
    // edge; the top edge itself without a title, and box is left alone.
    int32_t placeTitle(UDrawDevice& port, const URect& rect, const char* title, URect& box);
    // The title box on the face colour with the title centred in it; nothing without a title.
    void drawTitle(UDrawDevice& port, const URect& box, const char* title);

    UPen pens_[kColourCount];
    UBrush brushes_[kColourCount];
    UFont fonts_[kFontCount];
};

// A scheme in fixed greys and colours of the system colour table, whatever the system colours
// are.
class UGrayScheme : public UScheme {
    CM_DECLARE_CLASS(UGrayScheme, UScheme)
public:
    UGrayScheme();
    UGrayScheme(const UGrayScheme& other) = default;
    ~UGrayScheme() override;

    // Pen and brush i take the grey scheme's table entry. True.
    bool reloadColors() override;
};

// The current scheme, or null before the application has started.
extern UScheme* the_scheme;
