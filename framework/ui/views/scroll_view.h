#pragma once
// UScrollView: a larger content view seen through a window of the scroll view's own size,
// with optional scroll bars, a header strip above the content, a background and a bevelled
// border. The two scroll positions are integer values shared with the bars; the scroll view is
// a dependent of both and moves the content whenever either changes, whoever changed it (a
// bar, the wheel, a hand drag, code). A position counts pixels, or steps of the axis's scroll
// unit when that is above 0.
//
// Tree: scroll view -> UScrollClient (the clipping view) -> content; the bars and the header
// are direct subviews. UScroller scrolls the nearest enclosing scroll view while a drag holds
// the mouse near the edge of its client. User-interface thread only.

#include <cstdint>
#include "framework/ui/drawing/brush.h"
#include "framework/ui/views/view.h"

class UIntValue;
class UScrollBar;
class UScrollView;

// The view between the scroll view and its content: it clips the content and keeps the bars
// right when the content is placed anew.
class UScrollClient : public UView {
    CM_DECLARE_CLASS(UScrollClient, UView)
public:
    UScrollClient();
    explicit UScrollClient(const URect& frame);
    UScrollClient(const UScrollClient& other);
    ~UScrollClient() override;

    // Fills with the enclosing scroll view's background and draws; nothing without a parent.
    bool refresh(const URect& rect) override;
    bool parentResized(const URect& oldBounds) override;
    // Places the subview, then updates the enclosing scroll view's bars.
    bool setSubviewFrame(UView* view, const URect& rect, bool redraw) override;

private:
    UScrollView* scrollView() const;
};

class UScrollView : public UView, public UScrollHost {
    CM_DECLARE_CLASS(UScrollView, UView)
public:
    // Style bits.
    static constexpr uint32_t kHorizontalBar = 0x1;
    static constexpr uint32_t kVerticalBar = 0x2;
    static constexpr uint32_t kCornerBox = 0x4;      // the corner square kept and drawn
    static constexpr uint32_t kHeaderStrip = 0x8;    // a 16-pixel strip above the client
    static constexpr uint32_t kBorder = 0x10;        // bounds inset by 2, bevel, focus look
    static constexpr uint32_t kHeaderFollows = 0x20; // the header follows horizontal scrolling
    static constexpr int32_t kHeaderHeight = 16;     // pixels

    // Empty: no bars, no client, no content; units -1.
    UScrollView();
    // Frame, style bits and the content (null for none, taken over by the client).
    UScrollView(const URect& frame, int style, UView* content);
    // A detached copy: style, margins, units and background, fresh values, no subviews.
    UScrollView(const UScrollView& other);
    // Leaves both values' dependents and releases them.
    ~UScrollView() override;

    // The positions changed: the content moves by the difference and the picture follows.
    void update(CmObject* subject, int32_t code) override;
    // "Wheel" with its "Distance": answer 1; anything else 0.
    int32_t handleMessage(FMessage& message) override;
    bool draw(const URect& rect) override;
    bool drawContent(const URect& rect) override;
    bool refresh(const URect& rect) override;
    // The middle button drags the content by hand; other presses go to the subviews.
    bool mouseDown(const UPoint& point) override;
    void showFocus(bool show) override;
    bool parentResized(const URect& oldBounds) override;
    void boundsFromFrame() override;

    UView* getContent() const { return content; }
    // Takes the old content out of the client (handing it back to no one: it is released)
    // and puts the new one in; true.
    bool setContent(UView* view);
    UView* getHeader() const { return header; }
    // False without the header strip; otherwise the old header goes and the new one becomes
    // a subview, placed by the caller.
    bool setHeader(UView* view);
    // Pixels per step of each axis (0 or less: pixels); true.
    bool setScrollUnits(int32_t horizontal, int32_t vertical);
    int32_t getHorizontalUnit() const { return horizontalUnit; }
    int32_t getVerticalUnit() const { return verticalUnit; }
    UIntValue* getHorizontalValue() const { return horizontalValue; }
    UIntValue* getVerticalValue() const { return verticalValue; }
    // The old value leaves and is released; the new one is referenced, watched and bound to
    // the bar. Null is refused.
    void setHorizontalValue(UIntValue* value);
    void setVerticalValue(UIntValue* value);
    int32_t getHorizontalPosition() const;
    void setHorizontalPosition(int32_t position);
    int32_t getVerticalPosition() const;
    void setVerticalPosition(int32_t position);
    // Direction 1 / -1 horizontal, 2 / -2 vertical; false for any other or without that bar.
    bool scrollByPage(int32_t direction);
    // A viewer's PageUp and PageDown (through UScrollHost) page as scrollByPage does.
    bool scrollPage(int32_t direction) override { return scrollByPage(direction); }
    bool scrollByLine(int32_t direction);
    void setHorizontalBarMargins(int32_t left, int32_t right);
    void setVerticalBarMargins(int32_t top, int32_t bottom);
    void setBackground(const UBrush& brush);
    const UBrush& getBackground() const { return background; }
    // Range, page and steps of both bars from the client's and the content's extents.
    void updateScrollBars();

    uint32_t getScrollStyle() const { return scrollStyle; }
    UScrollClient* getClient() const { return client; }
    UScrollBar* getHorizontalBar() const { return horizontalBar; }
    UScrollBar* getVerticalBar() const { return verticalBar; }
    int32_t getHorizontalOffset() const { return horizontalOffset; }
    int32_t getVerticalOffset() const { return verticalOffset; }
    const URect& getBarMargins() const { return barMargins; }

    // What views inside ask of their scroll view.
    void showFocusFrame(bool show) override;
    UValue* scrollPosition(int32_t orientation) override;
    int32_t scrollUnit(int32_t orientation) const override;

    // The scheme's thickness of a scroll bar, pixels.
    static int32_t barThickness();

    // The rectangles of the layout, in content coordinates.
    URect clientRect() const;
    URect horizontalBarRect() const;
    URect verticalBarRect() const;
    URect cornerRect() const;

protected:
    // For subclasses that add style bits of their own in the same word.
    void setScrollStyle(uint32_t style) { scrollStyle = style; }

private:
    bool hasCorner() const;
    void drawFrame(bool focused);
    // Moves the content's picture by the shift: copies the pixels when the old and new
    // pictures overlap, else redraws the client offscreen.
    void scrollPicture(int32_t dx, int32_t dy);
    void bindValue(UIntValue*& field, UIntValue* value, UScrollBar* bar);
    bool scrollBy(int32_t direction, bool page);

    uint32_t scrollStyle;
    UView* content;              // a subview of the client, or null
    UScrollClient* client;       // a subview, or null
    UView* header;               // a subview, or null
    URect barMargins;            // left, right shorten the horizontal bar, top, bottom the
                                  // vertical one; an edge counts when above 0
    UScrollBar* horizontalBar;   // a subview, or null
    UScrollBar* verticalBar;
    UIntValue* horizontalValue;  // counted; the view is its dependent
    UIntValue* verticalValue;
    int32_t horizontalOffset;    // pixels last applied to the content
    int32_t verticalOffset;
    int32_t horizontalUnit;      // pixels per step; 0 or less: the position counts pixels
    int32_t verticalUnit;
    UBrush background;
};

// Scrolls a scroll view while a drag holds the mouse near the edge of its client: after the
// mouse has stayed within the margin for 300 ms, each test asks for one step.
class UScroller : public CmObject {
    CM_DECLARE_CLASS(UScroller, CmObject)
public:
    static constexpr uint32_t kNotArmed = 0xFFFFFFFFu;
    static constexpr int32_t kMargin = 10;       // pixels inside the client's edge
    static constexpr uint32_t kDelay = 300;      // ms before the first step

    UScroller();
    UScroller(const UScroller& other);
    ~UScroller() override;

    void reset();
    // Whether a step is pending for the dragged view and the delay has passed.
    bool shouldScroll(UView* dragged);
    // Applies the pending step to the scroll view found by the last test.
    void scroll();

    UScrollView* getView() const { return view; }
    uint32_t getNextTime() const { return nextTime; }
    int32_t getDx() const { return dx; }
    int32_t getDy() const { return dy; }

private:
    UScrollView* view;   // not counted
    uint32_t nextTime;   // tick from which scrolling may start; kNotArmed
    int32_t dx;          // pixels, negative towards the left
    int32_t dy;          // pixels, negative towards the top
};
