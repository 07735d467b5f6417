#pragma once
// UScrollBar: a control over an integer position value shown by a system "SCROLLBAR" child
// window. The value's minimum and maximum are the ends of the range and the page size sets
// the thumb's length; the system range therefore runs to maximum + page size - 1, so that the
// thumb reaches the end exactly at the maximum. The system window exists while the bar is
// attached to a window; every change of the value, its range or the page size is pushed to
// it, and every user action comes back through scroll as a new value, clamped to the range
// and set as a user change so that the value's owner hears of each one.

#include <cstdint>
#include "framework/ui/controls/control.h"
#include "framework/ui/windows/window_links.h"

class UScrollBar : public UControl, public UScrollBarLink {
    CM_DECLARE_CLASS(UScrollBar, UControl)
public:
    // Horizontal; page size, line step and page step 1 (the class factory).
    UScrollBar();
    // Orientation 0 horizontal, any other vertical; bound to the value (null: a new 0..100
    // integer value). Page size 1, line step (maximum - minimum) / the frame's height but at
    // least 1, page step 5 line steps; the thickness becomes the scheme's scroll-bar metric.
    UScrollBar(const URect& frame, int orientation, UValue* value);
    // The same over a new integer value (min, max) set to start, which the bar alone holds.
    UScrollBar(const URect& frame, int orientation, int start, int min, int max);
    // Orientation, page size and steps; no system window of its own yet.
    UScrollBar(const UScrollBar& other);
    ~UScrollBar() override;

    // Code 2 rebinds as any control; any other code brings the system window in line.
    void update(CmObject* subject, int32_t code) override;
    bool drawContent(const URect& rect) override;
    // The system window draws and handles the bar: the flag passed down is ignored, clicks
    // and keys are consumed here; all answer true.
    bool propagateToSubviews(bool active) override;
    bool mouseDown(const UPoint& point) override;
    bool keyDown(const UKeyStroke& key) override;
    bool keyUp(const UKeyStroke& key) override;
    // The system window takes the keyboard focus.
    void focusGained() override;
    // The keyboard focus goes back to the foreground window.
    void focusLost() override;
    // Makes the system window (false in no window) and shows range, page and position.
    bool attachToWindow(UView* parent) override;
    bool detachFromWindow(UView* parent) override;
    // The view or an ancestor moved: the system window follows (windowMoved).
    void moved() override;
    bool windowMoved();
    bool parentResized(const URect& oldBounds) override;
    // The value's range; the system window follows.
    void setMin(int32_t min) override;
    void setMax(int32_t max) override;

    // A user action on the bar (the scroll codes of WM_HSCROLL and WM_VSCROLL): arrows move
    // by the line step, the shaft by the page step, the thumb codes take the 32-bit position
    // tracked by the system bar, top and bottom the ends, any other code keeps the value; the
    // 16-bit position of the message is not used. The result, clamped to the range, is a user
    // change even when it equals the value, so the owner hears of every action. True.
    bool handleScroll(int32_t code, int32_t position);
    // The window procedure's entry: handleScroll.
    bool scroll(int32_t code, int32_t position) override;

    virtual int32_t getPageSize() const;
    virtual void setPageSize(int32_t size);
    // Values below 1 are stored as 1.
    virtual void setLineStep(int32_t step);
    virtual int32_t getLineStep() const;
    virtual void setPageStep(int32_t step);
    virtual int32_t getPageStep() const;

    bool isVertical() const { return vertical_ != 0; }
    plat::win::WinId getHWND() const { return hwnd_; }

private:
    // Line and page steps from the range over the frame's height, and the bar's thickness.
    void initSteps(const URect& frame);

    int16_t vertical_;       // 0 horizontal
    plat::win::WinId hwnd_;  // while attached
    int32_t pageSize_;       // positions per thumb length
    int32_t lineStep_;       // positions per arrow click, at least 1
    int32_t pageStep_;       // positions per shaft click, at least 1
};
