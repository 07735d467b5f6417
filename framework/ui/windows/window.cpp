/*
 * Joins the view tree to system windows. Document windows and panels get theirs from the classic
 * layer, whose record and handle UWindow keeps from bindClassicWindow until close() or
 * clearClassicBinding; the window procedures at the end serve the toolkit's own classes. Places
 * flow from the system window to the view: updateFrame reads the frame and boundsFromFrame the
 * content bounds, so code that moves or resizes a window calls them afterwards. Ownership is a
 * tree kept in two links, owner_ and ownedWindows_, which have to agree because menus, closing and
 * minimising walk them.
 */
#include "framework/ui/windows/window.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/dependencies.h"
#include "framework/core/message.h"
#include "framework/ui/menus/menu_bar.h"
#include "framework/ui/windows/classic_window.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/drawing/draw_device.h"
#include "framework/ui/windows/window_paint.h"
#include "framework/ui/windows/window_proc.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/input/input.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/windows/message.h"
#include "platform/win/painting/paint.h"
#include "platform/win/controls/tooltip.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"

namespace win = plat::win;

namespace {

// While set, canClose lets a window go even inside a modal loop.
bool gAllowClose = false;
// While set, setMinimizedState passes both minimising and restoring on to all owned windows,
// whatever their styles.
bool gOwnedFollow = false;

// The controller flushes when there is one; before or after its life the dependencies are flushed
// directly, and with neither nothing happens.
void flushDeferredChanges()
{
    if (the_controller != nullptr)
        the_controller->flushChanges();
    else if (gDependencies != nullptr)
        gDependencies->flushChanges();
}

// The classic style bit of a document window for each bit of the style word.
struct ClassicStyleBit {
    uint32_t style;
    int16_t classic;
};
constexpr ClassicStyleBit kClassicStyleBits[] = {
    {UWindow::kResizable, 0x20},      {UWindow::kStartMaximized, 0x8}, {UWindow::kMaximizeBox, 0x4},
    {UWindow::kMinimizeBox, 0x80},    {UWindow::kCaptionSysMenu, 0x2}, {UWindow::kCaptionSysMenu2, 0x10},
    {UWindow::kCaption, 0x1},
};

// Style bits without a table entry are dropped. Example: kResizable with kCaption gives 0x20 | 0x1
// = 0x21.
int16_t classicDocumentStyle(uint32_t style)
{
    int16_t bits = 0;
    for (const ClassicStyleBit& bit : kClassicStyleBits) {
        if ((style & bit.style) != 0)
            bits |= bit.classic;
    }
    return bits;
}

// The tool record of a view: this window's handle and the view as identifier.
win::ToolInfo toolOf(UWindow& window, UView* view)
{
    win::ToolInfo info;
    // The size stops short of lparam, a form of the record that older tool-tip controls accept as
    // well.
    info.size = uint32_t(offsetof(win::ToolInfo, lparam));
    // Without flags the control takes id as a plain number and not as a window handle, and watches
    // the rectangle given. Owner and id together name the tool, so adding, updating and deleting
    // all have to build them here.
    info.flags = 0;
    info.owner = window.getHWND();
    info.id = reinterpret_cast<uintptr_t>(view);
    return info;
}

// A maximised window keeps its size: the change goes to its restored place, which is written
// back to be shown without activation.
template <typename Change>
void changeRestoredPlace(win::WinId hwnd, const Change& change)
{
    win::Placement placement;
    // The system call needs the length filled in beforehand: three 4-byte fields, two points of 8
    // bytes and a rectangle of 16 make 44.
    placement.length = 44;
    if (!win::get_placement(hwnd, &placement))
        return;
    change(placement);
    placement.show_cmd = win::Show::ShowNA;
    win::set_placement(hwnd, placement);
}

// An activated window not yet in front of its plane goes there and takes the focus.
void comeToFront(UView* plane, UWindow& window)
{
    // A window already in front is left alone, so activating it again does not take the focus from
    // one of its subviews.
    if (plane == nullptr || plane->getFirstSubview() == &window)
        return;
    plane->bringToFront(&window);
    if (the_controller != nullptr)
        the_controller->setFocusView(&window);
}

}  // namespace

void set_allow_window_close(bool allow)
{
    gAllowClose = allow;
}

bool allow_window_close()
{
    return gAllowClose;
}

void set_owned_windows_follow(bool follow)
{
    gOwnedFollow = follow;
}

bool owned_windows_follow()
{
    return gOwnedFollow;
}

// ---- UWindow

CM_DEFINE_ABSTRACT_CLASS(UWindow, 0);

UWindow::UWindow()
    : classicWindow_(nullptr),
      menuBar_(nullptr),
      style_(0),
      focusView_(nullptr),
      state_(0),
      owner_(nullptr)
{
    setFlag(kVisible, false);
}

// The default size limits read as a minimum of 80 x 20 and a maximum of 2000 x 2000, not as a
// place; setSizeLimits uses the same layout.
UWindow::UWindow(const URect& frame, int style, const char* name)
    : UView(frame, name),
      classicWindow_(nullptr),
      sizeLimits_(80, 20, 2000, 2000),
      background_(scheme_background_brush()),
      menuBar_(nullptr),
      style_(uint32_t(style)),
      focusView_(nullptr),
      state_(0),
      owner_(nullptr)
{
    setFlag(kVisible, false);
}

// The copy names the same system window and classic record as the original, but its list of owned
// windows starts empty. The owner is copied without the owner's list gaining the copy, so
// removeOwnedWindow finds nothing to take out when the copy goes.
UWindow::UWindow(const UWindow& other)
    : UView(other),
      UToolTipHost(other),
      classicWindow_(other.classicWindow_),
      hwnd_(other.hwnd_),
      zoomRect_(other.zoomRect_),
      sizeLimits_(other.sizeLimits_),
      background_(other.background_),
      menuBar_(other.menuBar_),
      style_(other.style_),
      focusView_(other.focusView_),
      state_(other.state_),
      owner_(other.owner_),
      toolTipControl_(other.toolTipControl_)
{
    // Each window counts the bar for itself, to match the releaseBar in the destructor.
    if (menuBar_ != nullptr)
        menuBar_->retainBar();
}

UWindow::~UWindow()
{
    // Owned windows go with the window; each is taken out first so that its own destructor
    // does not come back to this list. One the classic layer holds is closed instead (unless
    // its close is under way): the layer's records still name it until its close arrives.
    while (CmObject* element = ownedWindows_.removeFirst()) {
        auto* owned = static_cast<UWindow*>(element);
        // The menu entries go while the owned window still exists, since the bars know an entry by
        // the window's pointer.
        forEachWindowMenuBar([](UMenuBarLink& bar, UWindow& w) { bar.removeWindowEntry(&w); }, *owned);
        owned->owner_ = nullptr;
        if (!owned->heldByClassicLayer_)
            owned->release();
        else if (owned->classicWindow_ != nullptr)
            owned->close();
    }
    if (owner_ != nullptr)
        owner_->removeOwnedWindow(this);
    toolTipControl_ = win::WinId{};
    if (menuBar_ != nullptr) {
        // The member is emptied before the bar is told, so a call back into this window finds no
        // bar; the local keeps it for the final release.
        UMenuBarLink* bar = menuBar_;
        menuBar_ = nullptr;
        bar->bindToWindow(nullptr);
        bar->releaseBar();
    }
}

int32_t UWindow::handleMessage(FMessage& message)
{
    // Such a message ends here either way: 1 when an item with a negative tag targets this window,
    // -1 otherwise, without going on to UView.
    if (message.hasId(1001)) {
        auto* item = dynamic_cast<UMenuItemLink*>(message.getObject("MenuItem"));
        if (item != nullptr && item->menuTag() < 0 && item->menuTarget() == this) {
            activate();
            return 1;
        }
        return -1;
    }
    if (message.isNamed("Activate")) {
        activate();
        return 1;
    }
    if (message.isNamed("closeWindow")) {
        close();
        return 1;
    }
    return UView::handleMessage(message);
}

// Binding null drops the record and handle but leaves heldByClassicLayer_ set. The layer's hold
// ends only in releaseFromClassicLayer, and an owner's destructor reads the flag to choose between
// releasing this window and closing it.
void UWindow::bindClassicWindow(ChildWindow* record)
{
    classicWindow_ = record;
    hwnd_ = record != nullptr ? record->window : win::WinId{};
    if (record != nullptr)
        heldByClassicLayer_ = true;
}

void UWindow::releaseFromClassicLayer()
{
    // Cleared before the release, which may destroy this object.
    heldByClassicLayer_ = false;
    release();
}

void UWindow::clearClassicBinding()
{
    classicWindow_ = nullptr;
    hwnd_ = win::WinId{};
}

// ---- view operations

bool UWindow::drawContent(const URect&)
{
    return bool(hwnd_);
}

bool UWindow::setHilited(bool hilited)
{
    if (!hwnd_)
        return false;
    // This message only redraws the caption as active or inactive; real activation goes through
    // activate().
    win::send_message(hwnd_, win::Msg::NcActivate, hilited ? 1 : 0, 0);
    propagateToSubviews(hilited);
    return hilited;
}

bool UWindow::invalidate(const URect& rect)
{
    if (!hwnd_)
        return false;
    const win::Rect r = rect.getRECT();
    return win::invalidate_rect(hwnd_, &r, true);
}

bool UWindow::validate(const URect& rect)
{
    if (!hwnd_)
        return false;
    const win::Rect r = rect.getRECT();
    return win::validate_rect(hwnd_, &r);
}

bool UWindow::isShown() const
{
    return isVisible();
}

void UWindow::setDeferredDraw(bool deferred)
{
    // Read before the base call changes it: only the step from deferred to not deferred repaints,
    // once and for the whole window, to make up for drawing held back meanwhile.
    const bool was = isDeferredDraw();
    UView::setDeferredDraw(deferred);
    if (was && !deferred && hwnd_)
        win::invalidate_rect(hwnd_, nullptr, true);
}

void UWindow::show()
{
    if (classicWindow_ == nullptr)
        return;
    // The view is marked shown before the system window appears, so a paint arriving during that
    // call finds it shown. hide() goes the other way round and unmarks the view last.
    UView::show();
    if (UClassicLayer* layer = classic_layer())
        layer->showChildWindow(classicWindow_, true);
    boundsFromFrame();
    updateFrame();
}

void UWindow::hide()
{
    if (classicWindow_ == nullptr)
        return;
    if (UClassicLayer* layer = classic_layer())
        layer->showChildWindow(classicWindow_, false);
    boundsFromFrame();
    updateFrame();
    UView::hide();
}

bool UWindow::mouseDown(const UPoint& point)
{
    // A press while another button is down is refused: two held buttons set two bits and count 2,
    // a single press counts 1.
    if (std::popcount(uint32_t(UController::heldMouseButtons())) > 1)
        return false;
    UController* controller = the_controller;
    // The earlier state is kept and put back after the press, so a press handled inside another
    // one does not lift the outer suspension.
    const bool suspended = controller != nullptr && controller->setTrackingSuspended(true);
    if (controller != nullptr) {
        UView* edit = controller->getInPlaceEdit();
        // A press on anything but the edit itself ends the edit before the press is handled. The
        // focus is dropped first, in the window and in the controller, so neither still names the
        // edit when it ends.
        if (edit != nullptr && edit->getWindow() == this && findSubviewAt(point, true) != edit) {
            setFocusView(nullptr);
            controller->storeFocusView(nullptr);
            controller->endInPlaceEdit(this);
        }
    }
    const bool taken = UView::mouseDown(point);
    if (controller != nullptr)
        controller->setTrackingSuspended(suspended);
    return taken;
}

bool UWindow::mouseUp(const UPoint& point)
{
    return UView::mouseUp(point);
}

void UWindow::focusLost() {}

void UWindow::setName(const char* name)
{
    UView::setName(name);
    // Entries for owned windows stand in menus reached through the owner, so the owner does the
    // walk; a window without one has nothing to rename.
    if (owner_ != nullptr)
        owner_->forEachWindowMenuBar([](UMenuBarLink& bar, UWindow& w) { bar.renameWindowEntry(&w); }, *this);
    if (hwnd_)
        win::set_window_text(hwnd_, getName().getText());
    if (classicWindow_ != nullptr) {
        // strncpy writes no terminator when the name fills all kTitleMax characters, so the next
        // line sets one. The title array therefore needs kTitleMax + 1 elements.
        std::strncpy(classicWindow_->title, getName().getText(), ChildWindow::kTitleMax);
        classicWindow_->title[ChildWindow::kTitleMax] = '\0';
        // An id of 0 means the record has no window-menu entry yet; it gets one now that its title
        // is filled in.
        if (classicWindow_->windowMenuId == 0) {
            if (UClassicLayer* layer = classic_layer())
                layer->addWindowMenuEntry(classicWindow_);
        }
    }
}

void UWindow::moved()
{
    windowMoved();
}

bool UWindow::windowMoved()
{
    updateFrame();
    return true;
}

bool UWindow::parentResized(const URect& oldBounds)
{
    // An open in-place edit is ended before the subviews are laid out anew; the frame and bounds
    // are then refreshed ahead of the base call, which compares against the old bounds.
    if (the_controller != nullptr)
        the_controller->endInPlaceEdit(nullptr);
    updateFrame();
    boundsFromFrame();
    UView::parentResized(oldBounds);
    if (isShown())
        paint(false);
    return true;
}

void UWindow::updateFrame()
{
    if (!hwnd_)
        return;
    win::Rect r = win::window_rect(hwnd_);
    const win::WinId parent = win::parent(hwnd_);
    if (parent) {
        // A child's frame is kept in the coordinates of the controller's client window, or in its
        // parent's when there is none; a window without a parent keeps screen coordinates.
        const win::WinId area = the_controller != nullptr && the_controller->clientWindowHandle()
                                    ? the_controller->clientWindowHandle()
                                    : parent;
        // Only the corner is converted and the size is carried over. Example: with the area's
        // client origin at screen (100, 80), a window at (150, 120, 450, 320) gets the frame (50,
        // 40, 350, 240).
        const win::Point tl = win::screen_to_client(area, {r.left, r.top});
        r = {tl.x, tl.y, tl.x + r.width(), tl.y + r.height()};
    }
    URect frame;
    frame.setFromRECT(r);
    if (frame != getFrame())
        setFrameField(frame);
}

void UWindow::boundsFromFrame()
{
    URect bounds(getFrame().width(), getFrame().height());
    if (hwnd_) {
        const win::Rect outer = win::window_rect(hwnd_);
        // The outer corner seen from the client origin is negative by the border and caption, and
        // its negation becomes the origin of the bounds. Example: a corner of (-8, -30) and a
        // client area of 400 x 300 give bounds (8, 30, 408, 330). Without a handle the bounds just
        // take the frame's size.
        const win::Point corner = win::screen_to_client(hwnd_, {outer.left, outer.top});
        const win::Rect client = win::client_rect(hwnd_);
        bounds.set(-corner.x, -corner.y, -corner.x + client.width(), -corner.y + client.height());
    }
    setBounds(bounds);
}

UView* UWindow::getWindow()
{
    return this;
}

bool UWindow::isAttached() const
{
    return true;
}

UPoint& UWindow::getWindowOffset(UPoint& point)
{
    return point.set(0, 0);
}

UDrawDevice* UWindow::getDrawDevice()
{
    if (UDrawDevice* device = boundDrawDevice()) {
        // A reference is added for the caller, who has to release the device when done.
        device->addRef();
        return device;
    }
    return make_window_screen(this);
}

bool UWindow::clientToScreen(UPoint& point)
{
    // Document windows and dialogs go through their frame in the document area.
    if (isKindOf("UDocWindow") || isKindOf("UDialog")) {
        const win::WinId area = the_controller != nullptr ? the_controller->clientWindowHandle()
                                                          : win::WinId{};
        if (area) {
            // The frame leads from the area to the window's corner and the bounds' origin from
            // there to the client area. Example: point (10, 20) with the frame at (50, 40) and the
            // bounds at (8, 30) becomes (68, 90) in the area, then goes to the screen.
            const win::Point p = win::client_to_screen(
                area, {point.x + getFrame().left + getBounds().left,
                       point.y + getFrame().top + getBounds().top});
            point.set(p.x, p.y);
            return true;
        }
    }
    if (!hwnd_)
        return false;
    const win::Point p = win::client_to_screen(hwnd_, {point.x, point.y});
    point.set(p.x, p.y);
    return true;
}

// ---- own operations

uint32_t UWindow::getStyle() const
{
    return style_;
}

bool UWindow::paint(bool useOffscreen)
{
    return paint_window(*this, useOffscreen);
}

bool UWindow::requestClose()
{
    if (!canClose())
        return false;
    // A snapshot: closing may take windows out of the list.
    std::vector<UWindow*> owned;
    CmIteratorRef it(ownedWindows_.makeIterator());
    while (it && !it->isDone())
        owned.push_back(static_cast<UWindow*>(it->next()));
    for (UWindow* window : owned) {
        // The list is asked again before each call, because closing one window may have taken a
        // later one out and its pointer may be dead. A refusal stops here: windows closed earlier
        // stay closed, and this one stays open.
        if (ownedWindows_.containsPtr(window) && !window->requestClose())
            return false;
    }
    close();
    return true;
}

bool UWindow::canClose()
{
    return !(the_controller != nullptr && the_controller->inModalLoop() && !gAllowClose);
}

void UWindow::close()
{
    flushDeferredChanges();
    focusLost();
    // The record is kept in a local because the binding is cleared before the layer is called. A
    // close() that comes back during the closing then finds no record and returns, and the layer
    // can still be told which window to close.
    ChildWindow* record = classicWindow_;
    if (record == nullptr)
        return;
    clearClassicBinding();
    UClassicLayer* layer = classic_layer();
    if (layer == nullptr)
        return;
    // Either call may release this window.
    if ((record->kind & ChildWindow::kDocument) != 0)
        layer->closeWind(record, 256);
    else
        layer->destroyDialogWindow(record);
}

bool UWindow::isResizable() const
{
    return (style_ & kResizable) != 0;
}

bool UWindow::hasMaximizeBox() const
{
    return (style_ & kMaximizeBox) != 0;
}

bool UWindow::activated()
{
    return true;
}

bool UWindow::deactivated()
{
    return true;
}

bool UWindow::setMinimizedState(bool minimized)
{
    setState(kMinimized, minimized);
    // Minimised and maximised exclude each other only when one is switched on; switching one off
    // leaves the other as it was.
    if (minimized)
        setState(kMaximized, false);
    // A snapshot, since minimize() on an owned window can run code that changes the list.
    std::vector<UWindow*> owned;
    CmIteratorRef it(ownedWindows_.makeIterator());
    while (it && !it->isDone())
        owned.push_back(static_cast<UWindow*>(it->next()));
    for (UWindow* window : owned) {
        // With following off, minimising the owner touches no owned window, while restoring it
        // brings back those without a minimise box. Such windows have no button of their own to
        // come back with.
        if (gOwnedFollow || (!minimized && (window->getStyle() & kMinimizeBox) == 0))
            window->minimize(minimized);
    }
    return true;
}

bool UWindow::setMaximizedState(bool maximized)
{
    setState(kMaximized, maximized);
    if (maximized)
        setState(kMinimized, false);
    return true;
}

void UWindow::moveTo(const UPoint& point)
{
    if (!hwnd_)
        return;
    if (win::is_zoomed(hwnd_)) {
        changeRestoredPlace(hwnd_, [&point](win::Placement& placement) {
            // The restored rectangle moves and keeps its size. Example: (10, 10, 410, 310) moved
            // to (50, 60) becomes (50, 60, 450, 360).
            const int w = placement.normal.width();
            const int h = placement.normal.height();
            placement.normal = {point.x, point.y, point.x + w, point.y + h};
            placement.flags = 0;
        });
    } else {
        const win::Rect outer = win::window_rect(hwnd_);
        win::move_window(hwnd_, point.x, point.y, outer.width(), outer.height(), true);
    }
    updateFrame();
    moved();
}

void UWindow::getPosition(UPoint& out)
{
    out.set(getFrame().left, getFrame().top);
}

void UWindow::setClientSize(const UPoint& size)
{
    if (!hwnd_)
        return;
    if (win::is_zoomed(hwnd_)) {
        changeRestoredPlace(hwnd_, [&size](win::Placement& placement) {
            placement.normal.right = placement.normal.left + size.x;
            placement.normal.bottom = placement.normal.top + size.y;
        });
        // The maximised window on the screen has not changed size, so the frame and bounds need no
        // refresh.
        return;
    }
    const win::Rect outer = win::window_rect(hwnd_);
    const win::Rect client = win::client_rect(hwnd_);
    // The system call wants the outer size, so the borders are measured and added. Example: an
    // outer 316 x 239 around a client area of 300 x 200 has borders of 16 x 39, and a wanted
    // client size of 400 x 300 asks for 416 x 339.
    win::set_window_pos(hwnd_, win::WinId{}, 0, 0, size.x + outer.width() - client.width(),
                        size.y + outer.height() - client.height(),
                        win::Swp::NoMove | win::Swp::NoZOrder | win::Swp::NoActivate);
    updateFrame();
    boundsFromFrame();
}

void UWindow::getClientSize(UPoint& out)
{
    out.set(getBounds().width(), getBounds().height());
}

// The rectangle carries four limits and no place: left and top are the smallest width and height,
// right and bottom the largest. The classic record holds them in 16 bits, so they have to stay
// within 32767.
void UWindow::setSizeLimits(const URect& limits)
{
    sizeLimits_ = limits;
    if (classicWindow_ != nullptr) {
        classicWindow_->minWidth = int16_t(limits.left);
        classicWindow_->minHeight = int16_t(limits.top);
        classicWindow_->maxWidth = int16_t(limits.right);
        classicWindow_->maxHeight = int16_t(limits.bottom);
    }
}

void UWindow::getSizeLimits(URect& out) const
{
    out = sizeLimits_;
}

void UWindow::setZoomRect(const URect& rect)
{
    zoomRect_ = rect;
}

void UWindow::getZoomRect(URect& out) const
{
    out = zoomRect_;
}

void UWindow::centerOnScreen()
{
    URect frame(getFrame());
    // Centred on a copy; only the resulting corner is used, and the view's own frame changes when
    // moveTo reads the system window back.
    frame.centerIn(UDesktop::screenRect());
    UPoint origin;
    moveTo(frame.topLeft(origin));
}

void UWindow::minimize(bool minimize)
{
    if (!hwnd_)
        return;
    if ((style_ & kMinimizeBox) != 0) {
        win::show_window(hwnd_, minimize ? win::Show::ShowMinimized : win::Show::Restore);
        return;
    }
    // Without a minimise box the window is hidden or shown instead, and its state is recorded here
    // by hand; that call also passes the change on to the owned windows.
    if (minimize)
        hide();
    else
        show();
    setMinimizedState(minimize);
}

void UWindow::maximize(bool maximize)
{
    if (hwnd_)
        win::show_window(hwnd_, maximize ? win::Show::ShowMaximized : win::Show::Restore);
}

void UWindow::activate()
{
    if (the_controller != nullptr)
        the_controller->activateWindow(this);
}

void UWindow::ignoreValue(CmObject*) {}

bool UWindow::isActive() const
{
    UClassicLayer* layer = classic_layer();
    if (classicWindow_ == nullptr || layer == nullptr)
        return false;
    // Active means first in its list. Documents and dialogs have separate lists, so one window of
    // each kind can be active at the same time.
    return layer->documentList() == classicWindow_ || layer->dialogList() == classicWindow_;
}

win::WinId UWindow::getHWND() const
{
    return hwnd_;
}

void UWindow::setBackground(const UBrush& brush)
{
    background_ = brush;
}

UView* UWindow::getFocusView()
{
    // The stored pointer is looked for among the subviews at each request and forgotten when it is
    // not there, so a view that has left the window is not handed out.
    if (focusView_ != nullptr && findDeep(&UView::isSameView, focusView_) == nullptr)
        focusView_ = nullptr;
    return focusView_;
}

void UWindow::setFocusView(UView* view)
{
    focusView_ = view;
}

void UWindow::setMenuBar(UMenuBarLink* menuBar)
{
    // Setting the same bar again has to stop here: releasing it first could drop the last
    // reference before it is retained.
    if (menuBar == menuBar_)
        return;
    if (UMenuBarLink* old = menuBar_) {
        menuBar_ = nullptr;
        old->bindToWindow(nullptr);
        old->releaseBar();
    }
    if (menuBar != nullptr) {
        // Retained and stored before the bar is bound, so a bar that calls back during
        // bindToWindow finds itself in place.
        menuBar->retainBar();
        menuBar_ = menuBar;
        menuBar->bindToWindow(this);
    }
}

void UWindow::forEachWindowMenuBar(void (*call)(UMenuBarLink& bar, UWindow& owned), UWindow& owned)
{
    // Window mode 0 lists owned windows in the controller's menu bar; mode 1 uses the
    // windows' own bars.
    if (the_controller == nullptr)
        return;
    if (the_controller->windowMode() != 1) {
        if (UMenuBar* bar = the_controller->getMenuBar())
            call(*bar, owned);
        return;
    }
    if (menuBar_ != nullptr)
        call(*menuBar_, owned);
    // The walk goes on to the top of the owner chain and does not stop at the nearest root, so the
    // entry is kept in step in the bar of each window-menu root above.
    for (UWindow* up = owner_; up != nullptr; up = up->owner_) {
        if (up->isWindowMenuRoot() && up->menuBar_ != nullptr)
            call(*up->menuBar_, owned);
    }
}

void UWindow::addOwnedWindow(UWindow* window)
{
    // A window owning itself would make the walk up owner_ in forEachWindowMenuBar endless.
    if (window == nullptr || window == this || window->owner_ == this)
        return;
    // A window has one owner at a time; the former one also takes the entry out of its menus.
    if (window->owner_ != nullptr)
        window->owner_->removeOwnedWindow(window);
    if (ownedWindows_.containsPtr(window))
        return;
    // The owner link is set only after the append has succeeded, so the two links agree; after a
    // failure the window is left without an owner.
    if (!ownedWindows_.append(window))
        return;
    window->owner_ = this;
    forEachWindowMenuBar([](UMenuBarLink& bar, UWindow& owned) { bar.addWindowEntry(&owned); },
                         *window);
    if (gDesktop != nullptr)
        gDesktop->changed(1);
}

bool UWindow::removeOwnedWindow(UWindow* window)
{
    // A window not in the list answers false and keeps its owner link, menus and desktop
    // untouched.
    if (window == nullptr || !ownedWindows_.remove(window))
        return false;
    window->owner_ = nullptr;
    forEachWindowMenuBar([](UMenuBarLink& bar, UWindow& owned) { bar.removeWindowEntry(&owned); },
                         *window);
    if (gDesktop != nullptr)
        gDesktop->changed(1);
    return true;
}

UWindow* UWindow::getOwner() const
{
    return owner_;
}

CmLinkedList& UWindow::getOwnedWindows()
{
    return ownedWindows_;
}

void UWindow::leavePlane()
{
    // The destructors of UDocWindow and UPanel call this, before ~UWindow runs, so the controller
    // still gets a whole UWindow to take out.
    detachFromWindow(this);
    if (the_controller != nullptr)
        the_controller->removeWindow(this);
}

void UWindow::tileWindows(bool horizontal, const CmContainer* list, const CmContainer* excluded)
{
    arrange(true, horizontal, list, excluded);
}

void UWindow::cascadeWindows(const CmContainer* list, const CmContainer* excluded)
{
    arrange(false, false, list, excluded);
}

void UWindow::arrange(bool tile, bool horizontal, const CmContainer* list,
                      const CmContainer* excluded)
{
    if (list == nullptr)
        list = &ownedWindows_;
    const int32_t count = list->count();
    // A list longer than kMaxArranged is not cut to the limit: nothing is arranged at all. The
    // count is taken before exclusions, so excluded windows weigh in too.
    if (count == 0 || count > kMaxArranged)
        return;
    std::vector<win::WinId> handles;
    CmIteratorRef it(list->makeIterator());
    while (it && !it->isDone() && handles.size() < size_t(kMaxArranged)) {
        auto* window = dynamic_cast<UWindow*>(it->next());
        if (window == nullptr || (excluded != nullptr && excluded->containsPtr(window)))
            continue;
        if (window->hwnd_)
            handles.push_back(window->hwnd_);
    }
    const win::WinId area = the_controller != nullptr ? the_controller->clientWindowHandle()
                                                      : win::WinId{};
    win::Rect target = win::client_rect(area);
    if (tile && hwnd_) {
        // This window's own content area, placed at its client origin in the document area.
        const win::Point origin = win::screen_to_client(area, win::client_to_screen(hwnd_, {0, 0}));
        // Example: a client origin at (20, 30) in the area and bounds of 400 x 300 give (20, 30,
        // 420, 330). Cascading, and tiling without a handle, use the whole document area.
        target = {origin.x, origin.y, origin.x + getBounds().width(),
                  origin.y + getBounds().height()};
    }
    if (tile)
        win::tile_windows(area, horizontal ? win::MdiTile::Horizontal : win::MdiTile::Vertical,
                          &target, handles);
    else
        win::cascade_windows(area, win::MdiTile::SkipDisabled, &target, handles);
}

bool UWindow::drawAll(const URect& rect)
{
    setDrawn(true);
    drawContent(rect);
    draw(rect);
    return true;
}

int32_t UWindow::getFixedValue() const
{
    return 20;
}

bool UWindow::hasHWND(win::WinId handle) const
{
    return handle == hwnd_;
}

bool UWindow::isOfClass(const char* className) const
{
    return isA(className);
}

bool UWindow::frameContains(const UPoint& point) const
{
    return getFrame().contains(point);
}

// ---- tool tips

bool UWindow::updateToolTip(UView* view, const char* text, bool rectChanged)
{
    // A view of another window or a missing control answers false, which keeps showAt from marking
    // the record as registered.
    if (view == nullptr || view->getWindow() != this || !toolTipControl_)
        return false;
    win::ToolInfo info = toolOf(*this, view);
    URect visible;
    view->getVisibleRect(visible);
    // The visible rectangle is in the view's own coordinates while the control watches the
    // window's, so the view's offset within the window is added.
    UPoint origin(0, 0);
    visible.offset(view->getWindowOffset(origin));
    info.rect = visible.getRECT();
    info.instance = the_controller != nullptr ? the_controller->instanceHandle() : 0;
    info.text = text;
    // NewToolRect finds the tool by its owner and id and replaces its rectangle, so the tool has
    // to have been added before.
    win::send_message(toolTipControl_, rectChanged ? win::Ttm::NewToolRect : win::Ttm::AddTool, 0,
                      reinterpret_cast<intptr_t>(&info));
    return true;
}

bool UWindow::removeToolTip(UView* view)
{
    // True is answered even when there was nothing to remove; the view is used as an identifier,
    // so its pointer has to be the one the tool was added with.
    if (view != nullptr && view->getWindow() != nullptr && toolTipControl_) {
        win::ToolInfo info = toolOf(*this, view);
        win::send_message(toolTipControl_, win::Ttm::DelTool, 0, reinterpret_cast<intptr_t>(&info));
    }
    return true;
}

void UWindow::activateToolTips(bool active)
{
    if (toolTipControl_)
        win::send_message(toolTipControl_, win::Ttm::Activate, active ? 1 : 0, 0);
}

bool UWindow::addToolTip(UView* view, const char* text, bool update)
{
    return updateToolTip(view, text, update);
}

// ---- UDocWindow

CM_DEFINE_CLASS(UDocWindow, 0);

UDocWindow::UDocWindow() : extra_(0) {}

// A frame without width or height is replaced by (50, 50, 500, 400), that is 450 x 350.
UDocWindow::UDocWindow(const URect& frame, int style, const char* name)
    : UWindow(frame.width() == 0 || frame.height() == 0 ? URect(50, 50, 500, 400) : frame, style,
              name),
      extra_(0)
{
    UClassicLayer* layer = classic_layer();
    if (layer == nullptr)
        return;
    int16_t args[16] = {};
    // The object goes into args because nothing else in the call names this window to the layer.
    store_object_in_args(args, this);
    ChildWindow* record = layer->createChildWindow(&doc_window_event_handler,
                                                   classicDocumentStyle(uint32_t(style)), 0, args,
                                                   ChildWindow::kToolkitDocument);
    // Without a record the object stays a view with no system window: show() and hide() do
    // nothing, and the controller is not told of it.
    if (record == nullptr)
        return;
    bindClassicWindow(record);
    updateFrame();
    boundsFromFrame();
    if (the_controller != nullptr)
        the_controller->addDocWindow(this);
}

UDocWindow::UDocWindow(const UDocWindow& other) : UWindow(other), extra_(other.extra_) {}

UDocWindow::~UDocWindow()
{
    leavePlane();
}

bool UDocWindow::activated()
{
    if (gDesktop != nullptr)
        comeToFront(gDesktop->getDocumentPlane(), *this);
    return UWindow::activated();
}

bool UDocWindow::deactivated()
{
    return UWindow::deactivated();
}

bool UDocWindow::setMinimizedState(bool minimized)
{
    return UWindow::setMinimizedState(minimized);
}

// ---- UPanel

CM_DEFINE_CLASS(UPanel, 0);

UPanel::UPanel() = default;

UPanel::UPanel(const URect& frame, int style, const char* name)
    : UWindow(frame, style, name != nullptr && name[0] != '\0' ? name : "Panel")
{
    UClassicLayer* layer = classic_layer();
    if (layer == nullptr)
        return;
    int16_t args[16] = {};
    store_object_in_args(args, this);
    // The style is compared whole and not by bits, so kTransportStyle with another bit added opens
    // as an ordinary panel on template 1201.
    const bool transport = style == kTransportStyle;
    ChildWindow* record = layer->openTemplateDialog(
        &panel_event_handler, transport ? int16_t(0) : int16_t(16400),
        transport ? ChildWindow::kToolkitInput : int32_t(0x80000000u), args,
        ChildWindow::kToolkitDialog, transport ? 1200 : 1201);
    if (record == nullptr)
        return;
    bindClassicWindow(record);
    updateFrame();
    if (the_controller != nullptr)
        the_controller->addPanel(this);
    updateFrame();
    boundsFromFrame();
}

UPanel::UPanel(const UPanel& other) = default;

UPanel::~UPanel()
{
    leavePlane();
}

bool UPanel::activated()
{
    if (gDesktop != nullptr)
        comeToFront(gDesktop->getPanelPlane(), *this);
    return true;
}

bool UPanel::deactivated()
{
    return true;
}

// A panel answers its place on the screen, read afresh from the system window, where UWindow
// answers the corner of the stored frame.
void UPanel::getPosition(UPoint& out)
{
    const win::Rect r = win::window_rect(getHWND());
    out.set(r.left, r.top);
}

void UPanel::setClientSize(const UPoint& size)
{
    const win::WinId hwnd = getHWND();
    if (!hwnd)
        return;
    const win::Rect outer = win::window_rect(hwnd);
    const win::Rect client = win::client_rect(hwnd);
    // A child moves in its parent's client coordinates, a top-level panel (whose parent is its
    // owner) on the screen.
    const bool child = (win::window_style(hwnd) & win::Style::Child) != 0 && win::parent(hwnd);
    const win::Point corner = child ? win::screen_to_client(win::parent(hwnd), {outer.left, outer.top})
                                    : win::Point{outer.left, outer.top};
    win::move_window(hwnd, corner.x, corner.y, outer.width() + size.x - client.width(),
                     outer.height() + size.y - client.height(), true);
    // The views draw within the new client area.
    updateFrame();
    boundsFromFrame();
}

// ---- the toolkit's own window classes

UWindow* window_of_handle(win::WinId handle)
{
    if (!handle)
        return nullptr;
    // The slot is read as a UWindow without a check, so the handle has to name a window whose user
    // data the toolkit has set or left at 0. Where that is uncertain the result may only be
    // compared, as destroy_toolkit_window does.
    return reinterpret_cast<UWindow*>(win::window_long_ptr(handle, win::Gwl::UserData));
}

namespace {

intptr_t passToShared(win::WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    const int32_t answer = shared_window_proc(hwnd, msg, wp, lp);
    // An answer of -1 from the shared procedure means the message was not handled.
    return answer == -1 ? win::default_window_proc(hwnd, msg, wp, lp) : answer;
}

// A dialog window among the document windows: what the shared procedure leaves goes to the
// default handling of a document child (a stand-alone one gets the plain default).
intptr_t doc_window_proc(win::WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    const int32_t answer = shared_window_proc(hwnd, msg, wp, lp);
    if (answer != -1)
        return answer;
    // The system expects a document child to end in this default, which does the child's
    // activation and maximising work that the plain one lacks.
    if ((win::window_ex_style(hwnd) & win::ExStyle::MdiChild) != 0)
        return win::def_mdi_child_proc(hwnd, msg, wp, lp);
    return win::default_window_proc(hwnd, msg, wp, lp);
}

intptr_t popup_window_proc(win::WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    // Only the low word holds the activation state; the high word tells whether the window is
    // minimised, so the whole of wp cannot be compared. The handle is gone after the destruction,
    // so the message is passed no further.
    if (msg == win::Msg::Activate && win::low_word(wp) == win::Wa::Inactive) {
        win::destroy_window(hwnd);
        return 0;
    }
    return passToShared(hwnd, msg, wp, lp);
}

intptr_t modal_window_proc(win::WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == win::Msg::Destroy)
        return 0;
    // The default handling would destroy the window at once. Here requestClose decides, so
    // canClose can refuse and owned windows are asked as well.
    if (msg == win::Msg::Close) {
        if (gDesktop != nullptr) {
            if (UWindow* window = gDesktop->findWindowByHWND(hwnd))
                window->requestClose();
        }
        return 0;
    }
    return passToShared(hwnd, msg, wp, lp);
}

bool registerOne(const char* name, win::WndProc proc, uintptr_t instance)
{
    win::ClassInfo info;
    info.name = name;
    info.proc = proc;
    info.instance = instance;
    info.cursor = win::system_cursor(win::Idc::Arrow);
    // Registering a name a second time fails, so the class is then looked up: finding it tells an
    // earlier registration from a real failure.
    if (win::register_class(info) != 0)
        return true;
    win::ClassInfo existing;
    return win::class_info(name, instance, &existing);
}

}  // namespace

bool register_window_classes(uintptr_t instance)
{
    // Each result is stored before they are combined; joining the calls themselves with && would
    // skip the remaining classes after the first failure.
    const bool popup = registerOne(kPopupWindowClass, &popup_window_proc, instance);
    const bool modal = registerOne(kModalWindowClass, &modal_window_proc, instance);
    const bool doc = registerOne(kDocWindowClass, &doc_window_proc, instance);
    return popup && modal && doc;
}
