#pragma once
// UView: the base of every visible element of the toolkit. Views form a tree: each view has at
// most one parent and an ordered list of subviews, and the root of every visible tree is a
// window. The tree draws back to front, maps invalidation up to the window, hit-tests front to
// back, lays out subviews when a view is resized and searches for the keyboard focus.
//
// Geometry. frame is the view's rectangle in its parent's content coordinates; bounds is the
// content area in frame-relative coordinates. Content coordinates are frame-relative minus the
// top-left of bounds, so a point p of the parent is, in the child, p - frame top-left - bounds
// top-left. For an ordinary view bounds is 0,0,width,height of the frame and both coincide.
//
// Ownership. A parent holds one reference to each subview: addSubview takes over the caller's
// reference, removeSubview hands it back, the destructor releases what is left. The parent
// pointer is not counted. The draw device binding is the device's own: a device made for a
// view stores itself here and clears the binding when it goes; the view releases the device
// it still holds when it is destroyed.
//
// Order. Subviews draw first to last (the last is on top); presses, releases, hit tests and the
// activation broadcast go last to first. User-interface thread only.

#include <cstdint>
#include <iosfwd>
#include "framework/core/controller.h"
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class CmIterator;
class UDragPack;
class UDrawDevice;
class UKeyStroke;
class UValue;
class UView;

// What a view asks of its nearest enclosing scroll view: its focus frame, and the scroll
// positions that automatic scrolling moves. The scroll view implements it.
class UScrollHost {
public:
    virtual void showFocusFrame(bool show) = 0;
    // The position value of the bar for orientation 0 (horizontal) or 1 (vertical); null when
    // the scroll view has no such bar.
    virtual UValue* scrollPosition(int32_t orientation) = 0;
    // Pixels per position unit for the orientation; 0 or less: one pixel.
    virtual int32_t scrollUnit(int32_t orientation) const = 0;
    // One page back or forth: direction -1 or +1 horizontally, -2 or +2 vertically; false
    // when the scroll view has no such bar.
    virtual bool scrollPage(int32_t direction)
    {
        (void)direction;
        return false;
    }

protected:
    ~UScrollHost() = default;
};

class UView : public FShared {
    CM_DECLARE_CLASS(UView, FShared)
public:
    // Flag bits.
    static constexpr uint32_t kVisible = 0x1;
    static constexpr uint32_t kWantsFocus = 0x4;
    static constexpr uint32_t kDeferredDraw = 0x8;
    static constexpr uint32_t kHilited = 0x10;
    static constexpr uint32_t kNoLayout = 0x20;
    static constexpr uint32_t kPassResize = 0x40;
    static constexpr uint32_t kDisabled = 0x80;
    static constexpr uint32_t kKeepLeft = 0x100;      // stretch horizontally
    static constexpr uint32_t kKeepTop = 0x200;       // stretch vertically
    static constexpr uint32_t kFollowRight = 0x400;
    static constexpr uint32_t kFollowBottom = 0x800;
    static constexpr uint32_t kSizingMask = 0xFF00;

    using Predicate = bool (*)(UView* view, void* value);

    // Invisible, with empty frame, bounds and name.
    UView();
    // Visible; bounds 0,0,frame width,frame height.
    UView(const URect& frame, const char* name);
    // A copy is a detached view without subviews or device: it takes flags, geometry and name
    // only, so that no two views share (and release) the same subviews or device.
    UView(const UView& other);
    UView& operator=(const UView&) = delete;
    ~UView() override;

    std::ostream& printOn(std::ostream& stream) const override;

    // Drawing. draw takes content coordinates, drawContent frame-relative ones.
    virtual bool draw(const URect& rect);
    virtual bool drawContent(const URect& rect);
    virtual bool setHilited(bool hilited);
    virtual bool propagateToSubviews(bool active);
    virtual bool invalidate(const URect& rect);
    virtual bool validate(const URect& rect);
    virtual bool refresh(const URect& rect);
    virtual void setDeferredDraw(bool deferred);
    virtual bool isShown() const;
    virtual void show();
    virtual void hide();

    // Mouse, in content coordinates.
    virtual bool mouseDown(const UPoint& point);
    virtual bool mouseUp(const UPoint& point);
    virtual bool mouseMoved(const UPoint& point);
    virtual bool mouseEntered(const UPoint& point);
    virtual bool mouseExited(const UPoint& point);
    virtual void setEnabled(bool enabled);

    // Keyboard and focus.
    virtual bool keyDown(const UKeyStroke& key);
    virtual bool keyUp(const UKeyStroke& key);
    virtual void setWantsFocus(bool wants);
    virtual void focusGained();
    virtual void focusLost();
    virtual void showFocus(bool show);
    // The controller's name for showFocus when the key focus comes (true) or goes (false).
    void requestScroll(bool gained) { showFocus(gained); }
    virtual bool idle();

    // Drag and drop.
    virtual bool acceptsDrag(const UPoint& point, UDragPack* pack);
    virtual bool dragExited(const UPoint& point, UDragPack* pack);
    virtual bool dragMoved(const UPoint& point, UDragPack* pack);
    virtual int32_t drop(const UPoint& point, UDragPack* pack);

    // The tree.
    virtual bool addSubview(UView* view);
    virtual bool removeSubview(UView* view);
    virtual bool bringToFront(UView* view);
    virtual void setName(const char* name);

    // Geometry and layout.
    virtual bool setFrame(const URect& frame, bool redraw);
    virtual void moved();
    // The window came to the front of the others, or a modal window in front of it closed.
    virtual void becameFront() {}
    virtual bool parentResized(const URect& oldBounds);
    virtual bool setSubviewFrame(UView* view, const URect& rect, bool redraw);
    virtual void updateFrame();
    virtual void boundsFromFrame();
    virtual UView* getWindow();
    virtual bool isAttached() const;
    virtual bool frameClicked(const UPoint& framePoint);
    // Adds the offset of the content origin in the window to point and returns it.
    virtual UPoint& getWindowOffset(UPoint& point);
    // A counted reference: the bound device, else the parent's answer, else null.
    virtual UDrawDevice* getDrawDevice();
    virtual bool detachFromWindow(UView* parent);
    virtual bool attachToWindow(UView* parent);
    // Window client coordinates to screen pixels; a window maps through its system window.
    // Views that are no window leave the point as it is and answer false.
    virtual bool clientToScreen(UPoint& point);

    // Fields.
    UView* getParent() const { return parent_; }
    void setParent(UView* parent) { parent_ = parent; }
    const CmString& getName() const { return name_; }
    const URect& getBounds() const { return bounds_; }
    const URect& getFrame() const { return frame_; }
    int getWidth() const { return bounds_.width(); }
    int getHeight() const { return bounds_.height(); }
    URect getLocalBounds() const { return URect(bounds_.width(), bounds_.height()); }
    URect getFrameSize() const { return URect(frame_.width(), frame_.height()); }
    uint32_t getFlags() const { return flags_; }
    // The device binding, for the device that binds itself; not counted.
    void bindDrawDevice(UDrawDevice* device) { drawDevice_ = device; }
    UDrawDevice* boundDrawDevice() const { return drawDevice_; }

    // Flags.
    bool isVisible() const { return (flags_ & kVisible) != 0; }
    bool isHilited() const { return (flags_ & kHilited) != 0; }
    bool isEnabled() const { return (flags_ & kDisabled) == 0; }
    bool wantsFocus() const { return (flags_ & kWantsFocus) != 0; }
    bool isDeferredDraw() const { return (flags_ & kDeferredDraw) != 0; }
    uint32_t getSizing() const { return flags_ & kSizingMask; }
    // Keeps the low byte and replaces the rest by the argument widened with its sign.
    void setSizing(int16_t bits);
    void setNoLayout(bool on) { setFlag(kNoLayout, on); }
    void setPassResize(bool on) { setFlag(kPassResize, on); }

    // Point conversions: each changes the point in place and returns it.
    UPoint& parentToLocal(UPoint& point) const;
    UPoint& localToParent(UPoint& point) const;
    UPoint& parentToFrame(UPoint& point) const;
    UPoint& frameToParent(UPoint& point) const;
    UPoint& localToWindow(UPoint& point);
    UPoint& windowToLocal(UPoint& point);
    UPoint& frameToWindow(UPoint& point);
    UPoint& windowToFrame(UPoint& point);
    UPoint& localToScreen(UPoint& point);
    UPoint& screenToLocal(UPoint& point);
    UPoint& frameToScreen(UPoint& point);
    UPoint& screenToFrame(UPoint& point);

    // 0,0,width,height of bounds contains the point (edges included).
    bool contentContains(const UPoint& point) const;
    // The visible part of the content area in content coordinates; whether it is non-empty.
    bool getVisibleRect(URect& out) const;
    // The visible part of the whole frame in frame-relative coordinates.
    bool getVisibleFrame(URect& out) const;

    // Drawing helpers.
    bool drawSubview(UView* subview, const URect& frameRect);
    // Refresh of the visible rectangle; true when nothing is visible.
    bool redraw();
    bool invalidateAll();
    bool invalidateInParent();

    // Subview access. The iterator belongs to the caller; null without list.
    CmIterator* makeSubviewIterator() const;
    UView* getFirstSubview() const;
    UView* getLastSubview() const;
    UView* subviewAfter(const UView* view) const;
    UView* subviewBefore(const UView* view) const;
    int32_t subviewCount() const;

    // Searches: the first match or null.
    UView* findSubview(Predicate test, void* value) const;
    UView* findSubviewBackward(Predicate test, void* value) const;
    UView* findSubviewAfter(Predicate test, void* value, const UView* start) const;
    UView* findSubviewBefore(Predicate test, void* value, const UView* start) const;
    UView* findDeep(Predicate test, void* value) const;
    UView* findDeepBackward(Predicate test, void* value) const;
    UView* findDeepAfter(Predicate test, void* value, const UView* start) const;
    UView* findDeepBefore(Predicate test, void* value, const UView* start) const;
    static bool isSameView(UView* view, void* other);
    static bool canTakeFocus(UView* view, void* unused);
    UView* firstFocusable() const { return findDeep(&canTakeFocus, nullptr); }
    UView* lastFocusable() const { return findDeepBackward(&canTakeFocus, nullptr); }

    UView* findSubviewAt(const UPoint& point, bool deep);

    // Controller bridges.
    bool isFocusView() const;
    UPoint getMouseLocal();
    static int32_t getMouseButtons();
    void setCursor(CmObject* cursor);
    void addToIdleViews();
    // The view's entry in the controller's idle views.
    UIdleView* idleEntry() { return &idleLink_; }

    // Scrolls the nearest enclosing scroll view toward a point outside the visible area
    // while dragging; whether it scrolled.
    bool autoScroll(const UPoint& point);

protected:
    void setFlag(uint32_t bit, bool on);
    // For classes whose content area is not their whole frame (windows, bordered views).
    void setBounds(const URect& bounds) { bounds_ = bounds; }
    // For windows, whose frame follows their system window: the frame alone, no layout.
    void setFrameField(const URect& frame) { frame_ = frame; }
    // For lists of views held without a reference and without parent (the window planes):
    // the view goes to the first place (the list is made on first use; false when that
    // fails), and the list is emptied without releasing anything.
    bool prependUnowned(UView* view);
    void dropUnowned();
    // Moves a subview to the place index (from 0) of the subview list, which sets the drawing
    // order; false when it is none of ours or the index lies outside the list.
    bool moveSubviewTo(UView* view, int32_t index);
    // The nearest enclosing scroll view, or null.
    UScrollHost* enclosingScrollHost() const;

private:
    // The controller's idle calls reach the view through this link.
    class IdleLink final : public UIdleView {
    public:
        explicit IdleLink(UView& view) : view_(view) {}
        void idle() override { view_.idle(); }

    private:
        UView& view_;
    };

    enum class Direction { Forward, Backward };
    UView* findDirect(Predicate test, void* value, const UView* start, Direction direction) const;
    // Walks the subtree in the deep-search order; with a start, tests only what follows it.
    UView* walkDeep(Predicate test, void* value, const UView*& start, Direction direction) const;
    void invalidateStrips(const URect& oldFrame, const URect& newFrame, const URect& oldBounds);

    UView* parent_;              // not counted
    CmLinkedList* subviews_;     // made on the first addSubview; the references are ours
    uint32_t flags_;
    UDrawDevice* drawDevice_;    // bound by the device itself
    URect bounds_;               // frame-relative
    URect frame_;                // parent's content coordinates
    CmString name_;
    IdleLink idleLink_;
};

// A plain record of a rectangle and a tag; made only through its class record.
class USubView : public CmObject {
    CM_DECLARE_CLASS(USubView, CmObject)
public:
    USubView();
    USubView(int32_t tag, const URect& rect);
    USubView(const USubView& other);
    ~USubView() override;

    const URect& getRect() const { return rect_; }
    void setRect(const URect& rect) { rect_ = rect; }
    int32_t getTag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }

private:
    URect rect_;
    int32_t tag_;
};

// The focus change that a press or the focus traversal asks of the controller: a null view or
// one in no window answers false; otherwise the old focus view loses the focus (showFocus false,
// focusLost) and the view gains it (showFocus true, focusGained) when it wants the focus.
bool focus_window_of(UView* view);

// The toolkit's cursor number (0: the arrow) made current for the view through the controller.
void show_cursor_number(UView& view, int32_t number);

// Delivers the deferred change notifications now: through the controller, else the table.
void flush_deferred_changes();

// Prints an object through its printOn and returns the stream.
std::ostream& print_object(std::ostream& stream, const CmObject& object);
