#pragma once
// UDesktop: the one object that knows every toolkit window. It is a window without system
// window whose subviews are five window planes, each an ordered list of windows of one role:
// 0 the modal plane (the window of each running modal loop), 1 the panel plane, 2 no role,
// 3 the document plane (document windows and plain dialogs), 4 no role. In a plane the first
// window is the front one; windows are added at the front and bringToFront moves one there.
// A plane holds plain pointers: it neither retains nor releases its windows, and a window in
// a plane has no parent (it stays the root of its tree). Windows enter and leave their plane
// through the controller. User-interface thread only.

#include <cstdint>
#include "framework/ui/windows/window.h"

class UWindowPlane : public UView {
    CM_DECLARE_CLASS(UWindowPlane, UView)
public:
    UWindowPlane();
    // A visible plane over the rectangle.
    explicit UWindowPlane(const URect& frame);
    UWindowPlane(const UWindowPlane& other);
    // Lets go of its windows without releasing them.
    ~UWindowPlane() override;

    // The window goes to the first place; no parent, no layout, nothing attached or
    // invalidated. True (also for null, which inserts nothing), false only when the list
    // cannot be made.
    bool addSubview(UView* view) override;
};

class UDesktop : public UWindow {
    CM_DECLARE_CLASS(UDesktop, UWindow)
public:
    enum Plane { kModalPlane = 0, kPanelPlane = 1, kPlane2 = 2, kDocumentPlane = 3, kPlane4 = 4 };

    using WindowPredicate = bool (*)(UWindow* window, const void* value);

    // The empty window over the screen with its five planes; becomes gDesktop.
    UDesktop();
    UDesktop(const UDesktop& other);
    ~UDesktop() override;

    // Offered to every window of every plane (planes in order, windows front to back); the
    // first answer that is not 0, else 0.
    int32_t handleMessage(FMessage& message) override;
    void updateFrame() override;
    UDrawDevice* getDrawDevice() override;
    void close() override;
    // list null: the document plane's windows.
    void tileWindows(bool horizontal, const CmContainer* list, const CmContainer* excluded) override;
    void cascadeWindows(const CmContainer* list, const CmContainer* excluded) override;
    virtual void emptyHook();

    UView* getModalPlane() const { return planeAt(kModalPlane); }
    UView* getPanelPlane() const { return planeAt(kPanelPlane); }
    UView* getPlane2() const { return planeAt(kPlane2); }
    UView* getDocumentPlane() const { return planeAt(kDocumentPlane); }
    UView* getPlane4() const { return planeAt(kPlane4); }
    UView* planeAt(int32_t index) const;

    // Front windows (first of their plane), null when the plane is empty.
    UWindow* getModalWindow() const;
    UWindow* getFrontPanel() const;
    UWindow* getFrontDocWindow() const;
    UWindow* getFrontPlane2Window() const;
    // The last window of the panel plane.
    UWindow* getLastPanel() const;

    // The first window, planes in order and windows front to back, for which the predicate
    // answers true; null when none.
    UWindow* findWindow(WindowPredicate predicate, const void* value) const;
    UWindow* findWindowByHWND(plat::win::WinId handle) const;
    // The exact class name; subclasses do not count.
    UWindow* findWindowOfClass(const char* className) const;
    // The toolkit window whose system window is under the screen point, or null.
    UWindow* findWindowAt(const UPoint& screen) const;
    // Adds every window (name null), or every window whose kind test accepts the name, to
    // the container.
    void collectWindows(const char* className, CmContainer& out) const;
    // Adds every view of every window's tree, the window included, whose kind test accepts
    // the name; depth-first, a view before its subviews.
    void collectViews(const char* className, CmContainer& out) const;
    int32_t countWindows() const;
    // Hides (true) or shows (false) every panel whose style lacks 0x400.
    void showAllPanels(bool hide);

    // 0, 0 and the full-screen size on one display, the virtual screen on several. One shared
    // rectangle, recomputed on every call: callers copy it at once.
    const URect& getScreenRect() const;
    void getScreenRectInto(URect& out) const;
    // From the main frame window's outer size w by h: 0, 4, w, h - 40. Shared as above.
    const URect& getMainFrameArea() const;
    // Centres the rectangle on the front document window and keeps it 16 pixels inside the
    // main frame area, or centres it in that area when there is no front document window.
    URect& placeNewWindow(URect& rect) const;
    // Closes every window at shut-down; false, closing nothing, when the desktop refuses to
    // close (a modal loop runs).
    bool closeAll();

    int32_t getMonitorCount() const { return monitorCount_; }
    // The screen rectangle of the desktop, or of the display when there is no desktop.
    static URect screenRect();

private:
    int32_t monitorCount_;
};

// The desktop while it lives, else null.
extern UDesktop* gDesktop;
