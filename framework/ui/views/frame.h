#pragma once
// UFrame: a decoration that draws one of the scheme's frame kinds around its area, with its
// name as title for the titled kinds, and keeps its content (the subviews it holds) inside
// the border and below the title. A negative style draws nothing.

#include <cstdint>
#include "framework/ui/views/decor.h"

class UFrame : public UDecor {
    CM_DECLARE_CLASS(UFrame, UDecor)
public:
    // Empty rectangle, no name, style 0, not laid out (the class factory).
    UFrame();
    // The style is the scheme's frame kind; the name its title (empty: none).
    UFrame(const URect& frame, int style, const char* name);
    UFrame(const UFrame& other);
    ~UFrame() override;

    // The scheme's frame of the style around the whole area; true.
    bool drawContent(const URect& rect) override;
    // The name, then the layout again.
    void setName(const char* name) override;
    void boundsFromFrame() override;

    // Bounds 2 pixels inside the border; a titled frame (kinds 1 and 2 with a name) keeps the
    // title's height plus 4 pixels at the top.
    void layout();
    // Grows or shrinks the frame, its top-left corner kept, until the bounds have the
    // rectangle's size (laid out first); an equal size changes nothing.
    void fitInnerSize(const URect& inner, bool redraw);
    int32_t getStyle() const { return style_; }

private:
    int32_t style_;  // the scheme's frame kind; negative: none
};
