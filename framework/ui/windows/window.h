#pragma once
// UWindow: the view at the root of every visible view tree, bound to one system window. It
// reads the system window's geometry into its frame (document-area client coordinates) and
// bounds (the client area measured from the outer top-left corner), paints the tree when the
// system window asks, keeps the style word, size limits, background, focus view, menu bar
// and the windows it owns, and moves, sizes, minimises, maximises, arranges and closes.
//
// Two concrete kinds live here, both windows of the classic window layer, which owns their
// system windows and hands the toolkit their events: UDocWindow (a document window, listed
// in the desktop's document plane) and UPanel (a tool window made from a dialog template,
// listed in the panel plane). The popup, modal and plain dialog windows make their system
// windows themselves on the three classes registered here.
//
// Style word (one for all kinds, mapped by each creator): 0x1 resizable, 0x2 start maximised,
// 0x4 maximise box, 0x8 minimise box, 0x10 and 0x20 caption and system menu, 0x40 caption,
// 0x80 popups: dialog frame, 0x100 no automatic focus on the first paint, 0x400 panels: left
// alone when all panels are hidden or shown. User-interface thread only.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/windows/tool_tip_collection.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/window_links.h"
#include "platform/win/types.h"

struct ChildWindow;
class CmContainer;

// The classes of the toolkit's own system windows.
inline constexpr const char* kPopupWindowClass = "KorvanellPopupWindowClass";
inline constexpr const char* kModalWindowClass = "KorvanellModalWindowClass";
inline constexpr const char* kDocWindowClass = "KorvanellDocWindowClass";

class UWindow : public UView, public UToolTipHost {
    CM_DECLARE_ABSTRACT_CLASS(UWindow, UView)
public:
    // Style bits.
    static constexpr uint32_t kResizable = 0x1;
    static constexpr uint32_t kStartMaximized = 0x2;
    static constexpr uint32_t kMaximizeBox = 0x4;
    static constexpr uint32_t kMinimizeBox = 0x8;
    static constexpr uint32_t kCaptionSysMenu = 0x10;
    static constexpr uint32_t kCaptionSysMenu2 = 0x20;
    static constexpr uint32_t kCaption = 0x40;
    static constexpr uint32_t kDialogFrame = 0x80;
    static constexpr uint32_t kNoFirstFocus = 0x100;
    static constexpr uint32_t kKeepPanel = 0x400;
    // State bits.
    static constexpr uint32_t kDrawn = 0x1;
    static constexpr uint32_t kMinimized = 0x2;
    static constexpr uint32_t kMaximized = 0x4;
    static constexpr uint32_t kWindowMenuRoot = 0x8;
    // More windows than this are neither tiled nor cascaded.
    static constexpr int32_t kMaxArranged = 128;

    // Invisible, empty rectangles, a default brush, style 0, all size limits 0.
    UWindow();
    // Invisible; size limits 80, 20, 2000, 2000; the scheme's button-face brush; no system
    // window yet.
    UWindow(const URect& frame, int style, const char* name);
    // Plain copies of handle, record, rectangles, brush, menu bar, style, focus view, state,
    // owner and tool-tip control. The copy holds its own reference to the menu bar; it owns
    // no windows (they stay the original's, which destroys them).
    UWindow(const UWindow& other);
    // Owned windows are destroyed with the window (those of the classic layer are closed,
    // and the layer lets them go); it leaves its owner.
    ~UWindow() override;

    CmObject* clone() const override = 0;
    int32_t handleMessage(FMessage& message) override;

    // ---- the view operations a window replaces
    bool drawContent(const URect& rect) override;
    bool setHilited(bool hilited) override;
    bool invalidate(const URect& rect) override;
    bool validate(const URect& rect) override;
    bool isShown() const override;
    // While set the window paints nothing; clearing it asks for the whole window again.
    void setDeferredDraw(bool deferred) override;
    void show() override;
    void hide() override;
    bool mouseDown(const UPoint& point) override;
    bool mouseUp(const UPoint& point) override;
    void focusLost() override;
    void setName(const char* name) override;
    void moved() override;
    bool parentResized(const URect& oldBounds) override;
    void updateFrame() override;
    void boundsFromFrame() override;
    UView* getWindow() override;
    bool isAttached() const override;
    UPoint& getWindowOffset(UPoint& point) override;
    UDrawDevice* getDrawDevice() override;
    bool clientToScreen(UPoint& point) override;
    // What other code calls the replacement of moved by: the frame is read again; true.
    virtual bool windowMoved();

    // ---- own operations
    virtual uint32_t getStyle() const;
    virtual bool paint(bool useOffscreen);
    // A close asked by the system or the user: false when the window or an owned window
    // refuses (owned windows asked before may be closed already).
    virtual bool requestClose();
    virtual bool canClose();
    virtual void close();
    virtual bool isResizable() const;
    virtual bool hasMaximizeBox() const;
    virtual bool activated();
    virtual bool deactivated();
    virtual bool setMinimizedState(bool minimized);
    virtual bool setMaximizedState(bool maximized);
    virtual void moveTo(const UPoint& point);
    virtual void getPosition(UPoint& out);
    virtual void setClientSize(const UPoint& size);
    virtual void getClientSize(UPoint& out);
    virtual void setSizeLimits(const URect& limits);
    virtual void getSizeLimits(URect& out) const;
    virtual void setZoomRect(const URect& rect);
    // The size the window takes when maximised (the zoom rectangle).
    void setMaximizedSize(const URect& rect) { setZoomRect(rect); }
    virtual void getZoomRect(URect& out) const;
    virtual void centerOnScreen();
    virtual void minimize(bool minimize);
    virtual void maximize(bool maximize);
    virtual void activate();
    virtual void ignoreValue(CmObject* value);
    virtual bool isActive() const;
    virtual plat::win::WinId getHWND() const;
    virtual void setBackground(const UBrush& brush);
    virtual UView* getFocusView();
    virtual void setFocusView(UView* view);
    virtual void setMenuBar(UMenuBarLink* menuBar);
    virtual void addOwnedWindow(UWindow* window);
    virtual bool removeOwnedWindow(UWindow* window);
    virtual UWindow* getOwner() const;
    virtual CmLinkedList& getOwnedWindows();
    // list null: the owned windows; excluded: windows left out (may be null).
    virtual void tileWindows(bool horizontal, const CmContainer* list, const CmContainer* excluded);
    virtual void cascadeWindows(const CmContainer* list, const CmContainer* excluded);
    virtual bool drawAll(const URect& rect);
    virtual int32_t getFixedValue() const;
    virtual bool hasHWND(plat::win::WinId handle) const;
    virtual bool isOfClass(const char* className) const;
    virtual bool frameContains(const UPoint& point) const;

    // ---- tool tips through the window's tool-tip control
    bool updateToolTip(UView* view, const char* text, bool rectChanged);
    bool removeToolTip(UView* view) override;
    void activateToolTips(bool active);
    bool addToolTip(UView* view, const char* text, bool update) override;
    void setToolTipControl(plat::win::WinId control) { toolTipControl_ = control; }
    plat::win::WinId getToolTipControl() const { return toolTipControl_; }

    // ---- state bits
    void setDrawn(bool on) { setState(kDrawn, on); }
    bool isDrawn() const { return (state_ & kDrawn) != 0; }
    void setMinimizedBit(bool on) { setState(kMinimized, on); }
    bool isMinimized() const { return (state_ & kMinimized) != 0; }
    void setMaximizedBit(bool on) { setState(kMaximized, on); }
    bool isMaximized() const { return (state_ & kMaximized) != 0; }
    bool isWindowMenuRoot() const { return (state_ & kWindowMenuRoot) != 0; }
    uint32_t getState() const { return state_; }

    UMenuBarLink* getMenuBar() const { return menuBar_; }
    const UBrush& getBackground() const { return background_; }
    ChildWindow* getClassicWindow() const { return classicWindow_; }

    // For the windows that make their system windows themselves, and for the classic layer's
    // handlers: the binding to the system window and to the classic record.
    void setHWND(plat::win::WinId handle) { hwnd_ = handle; }
    // Binding to a record hands the window's reference to the classic layer, which gives it
    // up through releaseFromClassicLayer once the system window has closed.
    void bindClassicWindow(ChildWindow* record);
    void clearClassicBinding();
    void releaseFromClassicLayer();

protected:
    void setState(uint32_t bit, bool on) { state_ = on ? (state_ | bit) : (state_ & ~bit); }
    void setStyleWord(uint32_t style) { style_ = style; }
    // What a document window or panel does as it goes: detached from itself and taken out of
    // its desktop plane by the controller.
    void leavePlane();
    // The menu bars that list owned windows: the controller's in window mode 0; in mode 1
    // this window's own bar and those of the window-menu roots up the owner chain.
    void forEachWindowMenuBar(void (*call)(UMenuBarLink& bar, UWindow& owned), UWindow& owned);

private:
    void arrange(bool tile, bool horizontal, const CmContainer* list, const CmContainer* excluded);

    ChildWindow* classicWindow_;   // the classic record; null otherwise and after closing
    plat::win::WinId hwnd_;
    URect zoomRect_;
    URect sizeLimits_;             // min width, min height, max width, max height
    UBrush background_;
    UMenuBarLink* menuBar_;        // counted
    uint32_t style_;
    UView* focusView_;             // not counted
    uint32_t state_;
    CmLinkedList ownedWindows_;    // not retained; owning while the window is destroyed
    UWindow* owner_;               // not counted
    plat::win::WinId toolTipControl_;
    bool heldByClassicLayer_ = false;  // the layer holds the reference, until its close
};

// A document window: a child window of the document area made by the classic layer.
class UDocWindow : public UWindow {
    CM_DECLARE_CLASS(UDocWindow, UWindow)
public:
    // Only the object (for the class factory); no system window.
    UDocWindow();
    // An empty frame becomes 50, 50, 500, 400. The classic layer makes the system window and
    // the controller enters the window in the document plane.
    UDocWindow(const URect& frame, int style, const char* name);
    UDocWindow(const UDocWindow& other);
    // Leaves the document plane; the next front window gets its highlight back.
    ~UDocWindow() override;

    bool activated() override;
    bool deactivated() override;
    bool setMinimizedState(bool minimized) override;

    int32_t getExtra() const { return extra_; }
    void setExtra(int32_t value) { extra_ = value; }

private:
    int32_t extra_;
};

// A tool window (palette): a modeless template dialog of the classic layer.
class UPanel : public UWindow {
    CM_DECLARE_CLASS(UPanel, UWindow)
public:
    // The style word of the transport panel: template 1200, presses and keys through the
    // toolkit.
    static constexpr int kTransportStyle = 210;

    UPanel();
    // An empty name becomes "Panel".
    UPanel(const URect& frame, int style, const char* name);
    UPanel(const UPanel& other);
    ~UPanel() override;

    bool activated() override;
    bool deactivated() override;
    void getPosition(UPoint& out) override;
    void setClientSize(const UPoint& size) override;
};

// Set while the application framework's window list closes windows from its own modal
// dialog: canClose then answers true during a modal loop.
void set_allow_window_close(bool allow);
bool allow_window_close();

// Set by the window procedure while Shift is held during a size change: minimising or
// restoring a window carries its owned windows along.
void set_owned_windows_follow(bool follow);
bool owned_windows_follow();

// Registers the three classes of the toolkit's own system windows for the instance; again
// for the same instance is harmless. Whether all three are registered afterwards.
bool register_window_classes(uintptr_t instance);
// The window object kept in a system window's user data, or null.
UWindow* window_of_handle(plat::win::WinId handle);
