#pragma once
// USeparatorView: a splitter bar between two views of one parent. It sits in the gap between
// them, shows a bevelled bar (a UFrame) and a resize cursor while the mouse is over it; a
// drag moves a grey bar (a USprite) with the pointer, and only the release moves the
// boundary: the views of the first side grow or shrink at their right (or bottom) edge, those
// of the second side at their left (or top) edge, the moving views and the separator shift.
//
// The lists hold the views without references: they are the parent's subviews, which live as
// long as the separator. The pointer stays the first minimum inside the first view's outer
// edge and the second minimum inside the second view's outer edge.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/ui/views/view.h"

class UDrawPort;
class USprite;

class USeparatorView : public UView {
    CM_DECLARE_CLASS(USeparatorView, UView)
public:
    // Flag bits.
    static constexpr int32_t kHorizontal = 0x1;  // a bar between views one above the other
    static constexpr int32_t kDragging = 0x100;

    // Empty lists (the class factory).
    USeparatorView();
    // Places the separator in the gap between the two views (which already have their
    // frames): the gap becomes at least 4 pixels, overlapping views giving up half of the
    // overlap each. The caller adds the separator to the views' parent afterwards.
    USeparatorView(UView* first, UView* second, int flags, int frameStyle);
    // The lists, flags and minima; not the bar.
    USeparatorView(const USeparatorView& other);
    ~USeparatorView() override;

    // Erases the rectangle, then the bar.
    bool draw(const URect& rect) override;
    // The drag; false in no window.
    bool mouseDown(const UPoint& point) override;
    // The resize cursor of the bar's direction.
    bool mouseEntered(const UPoint& point) override;
    // The default cursor again, unless a drag is in progress.
    bool mouseExited(const UPoint& point) override;
    bool parentResized(const URect& oldBounds) override;

    // The view at the index of the first or second list; null past the end.
    UView* getFirstSideView(int32_t index) const;
    UView* getSecondSideView(int32_t index) const;
    void addFirstSideView(UView* view);
    void addSecondSideView(UView* view);
    void addMovingView(UView* view);
    void setFirstMinimum(int32_t pixels) { firstMinimum_ = pixels; }
    void setSecondMinimum(int32_t pixels) { secondMinimum_ = pixels; }
    // Moves the boundary by delta pixels along the bar's axis (see above).
    void moveBy(int32_t delta);

    bool isHorizontal() const { return (flags_ & kHorizontal) != 0; }
    bool isDragging() const { return (flags_ & kDragging) != 0; }
    int32_t getFirstMinimum() const { return firstMinimum_; }
    int32_t getSecondMinimum() const { return secondMinimum_; }

    // The sprite's picture during a drag: its rectangle in mid grey.
    static void drawDragBar(UDrawPort& port, USprite& sprite);

private:
    // The first view of the list as a rectangle in window coordinates.
    static URect windowRectOf(UView* view);
    // Through the parent when there is one.
    static void placeView(UView* view, const URect& frame);

    CmLinkedList firstViews_;   // not owned; starts with the first view
    CmLinkedList secondViews_;  // not owned; starts with the second view
    CmLinkedList movingViews_;  // not owned
    int32_t flags_;             // kHorizontal, kDragging
    int32_t firstMinimum_;      // pixels
    int32_t secondMinimum_;     // pixels
};
