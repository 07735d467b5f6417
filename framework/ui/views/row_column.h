#pragma once
// URowColumn: a view that places its subviews one after the other, left to right (a row) or
// top to bottom (a column), and then sizes itself around them. spacing x and y are the gap
// before every element along the layout axis and the margin on both sides across it. Adding,
// inserting and removing lay out again unless the layout is suspended; a caller adding many
// subviews suspends it and calls layout once at the end.

#include <cstdint>
#include "framework/ui/views/view.h"

class URowColumn : public UView {
    CM_DECLARE_CLASS(URowColumn, UView)
public:
    // Invisible, empty frame (the class factory).
    URowColumn();
    // Visible, no name, spacing 0 and 0; vertical not 0: a column.
    URowColumn(const URect& frame, int vertical);
    URowColumn(const URowColumn& other);
    ~URowColumn() override;

    // UView's addSubview, then layout; true.
    bool addSubview(UView* view) override;
    // Removes and, when it removed the view, lays out; whether it removed.
    bool removeSubview(UView* view) override;
    // Added just before the other view when that is a subview, else last; then layout.
    bool insertSubviewBefore(UView* view, UView* other);
    // Added at the index (from 0) when that lies before the last place, else last; then
    // layout.
    bool insertSubviewAt(UView* view, int32_t index);

    // Then layout.
    void setSpacing(int32_t x, int32_t y);
    int32_t getSpacingX() const { return spacingX_; }
    int32_t getSpacingY() const { return spacingY_; }
    // Neither lays out.
    void setVertical(bool vertical) { vertical_ = vertical ? 1 : 0; }
    bool isVertical() const { return vertical_ != 0; }
    void setLayoutSuspended(bool suspended) { suspended_ = suspended ? 1 : 0; }
    bool isLayoutSuspended() const { return suspended_ != 0; }

    // Places the subviews and sizes the view around them; nothing without subviews or while
    // suspended.
    void layout();

private:
    // The subview that was added last goes to the place of before (a subview).
    bool moveLastBefore(UView* before);

    int32_t spacingX_;  // pixels
    int32_t spacingY_;  // pixels
    int32_t vertical_;  // 0 row, else column
    uint8_t suspended_;
};
