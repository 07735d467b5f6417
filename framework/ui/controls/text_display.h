#pragma once
// UTextDisplay: a control that shows its value's text in a box, optionally with a sunken
// bevel around the box and a label beside it (the view's name). The box is the view's bounds;
// the bevel and the label are drawn in frame coordinates around and beside it. Style bits:
// 0x1 bevelled box with label; 0x4 the box at the right end of the frame with the label left
// of it (else the box at the left end and the label right of it). A box width above 0 narrows
// the box inside the frame; a negative width given with a label asks for an automatic width.
//
// A change of the value redraws only the text: the text is padded with blanks on its open
// sides and drawn with an opaque background, which paints over what a longer text left.

#include <cstdint>
#include "framework/core/string.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/font.h"

class UDrawDevice;

class UTextDisplay : public UControl {
    CM_DECLARE_CLASS(UTextDisplay, UControl)
public:
    static constexpr int32_t kBevel = 0x1;
    static constexpr int32_t kBoxRight = 0x4;
    static constexpr int32_t kMaxText = 200;   // characters of value text and unit drawn
    static constexpr int32_t kPadding = 37;    // blanks on each open side of the text
    static constexpr int32_t kBevelMetric = 5; // the scheme's metric of the bevel's width

    // Default font, background and no unit; alignment, style and box width 0 (the class
    // factory).
    UTextDisplay();
    // A null value binds a new empty UStringValue that the display alone holds. Then
    // initialize.
    UTextDisplay(const URect& frame, int style, UValue* value, const char* label, int boxWidth);
    UTextDisplay(const UTextDisplay& other);
    ~UTextDisplay() override;

    // The scheme's brush 8 as background and font 4 in colour 9; an automatic box width
    // becomes 100, at most the view's width - 20, with left alignment; the bounds follow.
    bool initialize() override;
    // Fills the box with the background and draws the text; true.
    bool draw(const URect& rect) override;
    // The bevel and the label, only with style bit 0x1; true.
    bool drawContent(const URect& rect) override;
    // The text alone over the whole box, without filling it first.
    bool refresh(const URect& rect) override;
    // Tells the value's owner update(value, 1) while the value is enabled (the value itself
    // does not change), then offers the press to the subviews.
    bool mouseDown(const UPoint& point) override;
    // The whole frame, less the bevel, narrowed to the box width.
    void boundsFromFrame() override;

    // None of the setters redraws.
    virtual void setFont(const UFont& font);
    // 1 left, 2 right, 0 or 3 centred.
    virtual void setAlignment(int alignment);
    virtual void setBackground(const UBrush& brush);
    virtual void setStyle(int style);
    virtual int getStyle() const;
    // Lowered to the view's width; the bounds change at the next boundsFromFrame.
    virtual void setBoxWidth(int width);
    // The value's text while it is enabled, else the empty text.
    virtual void getDisplayText(CmString& out) const;
    // The value's setText (a user change) while it is enabled.
    virtual void setDisplayText(const char* text);
    virtual void setUnit(const char* unit);

    int32_t getAlignment() const { return alignment_; }
    int32_t getBoxWidth() const { return boxWidth_; }
    const UFont& getFont() const { return font_; }

protected:
    // The padded text with the unit, in the display's font on its background.
    void drawValueText(UDrawDevice& port, const URect& rect);
    // The label in the scheme's font 1 and colour 13, as high as the view, beside the anchor
    // (frame coordinates): ending there, flush right, with the box at the right (style bit
    // 0x4), else starting there, flush left; nothing without a label.
    void drawLabel(UDrawDevice& port, int32_t anchor, int32_t margin);
    const CmString& getUnit() const { return unit_; }
    const UBrush& getBackground() const { return background_; }

private:
    UFont font_;
    UBrush background_;
    int32_t alignment_;
    int32_t style_;
    int32_t boxWidth_;
    CmString unit_;
};
