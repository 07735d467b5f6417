// The controller's operations on views and windows: the pointer and hover tracking, the two
// key passes, the focus, the in-place edit, the window planes and the modal loop. The
// controller's core part knows views only as objects; this part is the toolkit's.

#include "framework/core/controller.h"

#include "framework/ui/menus/menu_bar.h"
#include "framework/ui/windows/classic_window.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"

namespace win = plat::win;

namespace {

// The controller holds its views as plain objects. Null and an object that is not a view both give
// null, so callers need just one test.
UView* asView(CmObject* object)
{
    return dynamic_cast<UView*>(object);
}

// Chooses the plane by the window's class, not by where the window is now, so removeWindow still
// has to look for it there.
UView* planeOf(UWindow* window)
{
    if (gDesktop == nullptr)
        return nullptr;
    return window->isA("UPanel") ? gDesktop->getPanelPlane() : gDesktop->getDocumentPlane();
}

}  // namespace

// The new view must not be null. The old one is taken out of focusView before its focusLost runs,
// so a handler that asks for the focus finds none instead of the view that is losing it. An old
// view without a window gets no notice.
void UController::moveFocusTo(UView* view)
{
    if (UView* old = asView(focusView)) {
        storeFocusView(nullptr);
        if (old->getWindow() != nullptr) {
            old->requestScroll(false);
            old->focusLost();
        }
    }
    storeFocusView(view);
    view->requestScroll(true);
    view->focusGained();
}

void UController::mouseLocation(UPoint& out)
{
    const win::Point p = win::cursor_pos();
    out.set(p.x, p.y);
}

void UController::trackMovedMouse()
{
    const win::Point now = win::cursor_pos();
    if (now.x == lastMouseLocation.x && now.y == lastMouseLocation.y)
        return;
    trackMouse(UPoint(now.x, now.y));
    // Recorded even while tracking is suspended, so a move made in that time is not reported later
    // if the pointer then rests.
    lastMouseLocation = now;
}

void UController::trackMouse(const UPoint& screen)
{
    if (mouseTrackingSuspended)
        return;
    UView* view = nullptr;
    UPoint local(screen);
    if (gDesktop != nullptr) {
        if (UWindow* window = gDesktop->findWindowAt(screen)) {
            window->screenToLocal(local);
            view = window->findSubviewAt(local, true);
            // The search needed window coordinates; the view's own are worked out afresh from the
            // screen point.
            local = screen;
            view->screenToLocal(local);
        }
    }
    UView* hover = asView(viewUnderMouse);
    // Null takes part in the comparison, so leaving the toolkit's windows counts as a change and
    // sends the exit. The old view hears of it before the new one, each with the point in its own
    // coordinates.
    if (view != hover) {
        if (hover != nullptr) {
            UPoint old(screen);
            hover->screenToLocal(old);
            hover->mouseExited(old);
        }
        viewUnderMouse = view;
        if (view != nullptr)
            view->mouseEntered(local);
    } else if (view != nullptr) {
        view->mouseMoved(local);
    }
    // Comes after the hover update because it compares with the new viewUnderMouse: a cursor
    // belonging to a view the pointer has left gives way to the arrow.
    if (cursorOwner != nullptr && cursorOwner != viewUnderMouse) {
        cursorOwner = nullptr;
        auto* arrow = new (std::nothrow) UCursor(0);
        setCursor(arrow, nullptr);
        if (arrow != nullptr)
            arrow->release();
    }
}

// The key is offered to the focus view, the front document window and the application in that
// order, and the first to take it ends the pass.
bool UController::dispatchKeyDown(UKeyStroke stroke)
{
    if (UView* focus = asView(focusView); focus != nullptr && focus->keyDown(stroke))
        return true;
    if (gDesktop != nullptr) {
        if (UWindow* front = gDesktop->getFrontDocWindow(); front != nullptr && front->keyDown(stroke))
            return true;
    }
    if (application_ != nullptr)
        return applicationKey_ && applicationKey_(*application_, stroke);
    return false;
}

bool UController::dispatchKeyUp(UKeyStroke stroke)
{
    // Unlike a key press, a release reaches both the focus view and the front window. The view's
    // answer is dropped, so the result is the window's alone.
    if (UView* focus = asView(focusView))
        focus->keyUp(stroke);
    UWindow* front = gDesktop != nullptr ? gDesktop->getFrontDocWindow() : nullptr;
    return front != nullptr && front->keyUp(stroke);
}

void UController::setFocusView(UWindow* window)
{
    UView* view = window != nullptr ? window->getFocusView() : nullptr;
    if (view != nullptr) {
        // A focus view that does not want the focus leaves the present focus untouched; the focus
        // is cleared below just for a null window or one without a focus view. Comparing with
        // focusView spares a view that already has the focus a needless lost and gained pair.
        if (view->wantsFocus() && focusView != view)
            moveFocusTo(view);
        return;
    }
    if (UView* old = asView(focusView)) {
        storeFocusView(nullptr);
        old->requestScroll(false);
        old->focusLost();
    }
}

bool UController::focusWindowOf(UView* view)
{
    auto* window = view != nullptr ? dynamic_cast<UWindow*>(view->getWindow()) : nullptr;
    if (window == nullptr)
        return false;
    // The window has to record the view first, because setFocusView reads it back from the window.
    // The true below means that the view has a window, not that it accepted the focus.
    window->setFocusView(view);
    setFocusView(window);
    return true;
}

void UController::clearFocus()
{
    UView* old = asView(focusView);
    if (old == nullptr)
        return;
    storeFocusView(nullptr);
    // The window's own record of its focus view is cleared too, which setFocusView(nullptr) does
    // not do; otherwise focusing the window again could bring the old view back.
    if (auto* window = dynamic_cast<UWindow*>(old->getWindow()))
        window->setFocusView(nullptr);
    old->requestScroll(false);
    old->focusLost();
}

bool UController::focusNextView(bool forward, bool stayInGroup)
{
    UView* focus = asView(focusView);
    if (focus == nullptr) {
        UWindow* front = gDesktop != nullptr ? gDesktop->getFrontDocWindow() : nullptr;
        if (stayInGroup || front == nullptr)
            return false;
        // False as well when nothing in the front window takes the focus: nothing moved.
        return focusWindowOf(front->firstFocusable());
    }
    UView* window = focus->getWindow();
    UView* group = focus->getParent();
    if (window == nullptr || group == nullptr)
        return false;
    UView* next = nullptr;
    // Widens the search one parent at a time up to the window, so a neighbour in the same group is
    // preferred to a view outside it. With stayInGroup it ends after the first round.
    for (UView* scope = group; scope != nullptr && next == nullptr; scope = scope->getParent()) {
        next = forward ? scope->findDeepAfter(&UView::canTakeFocus, nullptr, focus)
                       : scope->findDeepBefore(&UView::canTakeFocus, nullptr, focus);
        if (stayInGroup || scope == window)
            break;
    }
    // Wraps around at the end: with focusable views A, B and C, going forward from C gives A and
    // going back from A gives C. With stayInGroup the wrap stays within the group.
    if (next == nullptr) {
        UView* scope = stayInGroup ? group : window;
        next = forward ? scope->firstFocusable() : scope->lastFocusable();
    }
    // A sole focusable view wraps to itself, which counts as no move.
    if (next == nullptr || next == focus)
        return false;
    return focusWindowOf(next);
}

UView* UController::getInPlaceEdit() const
{
    return asView(inPlaceEdit_);
}

void UController::setInPlaceEdit(UView* view)
{
    inPlaceEdit_ = view;
}

void UController::endInPlaceEdit(UWindow* window)
{
    UView* edit = asView(inPlaceEdit_);
    if (edit == nullptr || (window != nullptr && edit->getWindow() != window))
        return;
    // Cleared before focusLost, so a handler that ends the edit again finds none and is not called
    // twice.
    inPlaceEdit_ = nullptr;
    edit->focusLost();
}

void UController::activateWindow(UWindow* window)
{
    if (effect_windows_hidden()) {
        // Null stands for the whole group here; when the group is not hidden, a null window does
        // nothing.
        if (window == nullptr) {
            bring_effect_windows_to_top();
            return;
        }
        window->show();
    }
    UClassicLayer* layer = classic_layer();
    if (window != nullptr && layer != nullptr && window->getClassicWindow() != nullptr)
        layer->showWindowFront(window->getClassicWindow());
}

void UController::addDocWindow(UWindow* window)
{
    if (window == nullptr || gDesktop == nullptr || gDesktop->getDocumentPlane() == nullptr)
        return;
    // Has to be read before the new window is added, since a plane puts new windows in front.
    if (UWindow* front = gDesktop->getFrontDocWindow()) {
        front->setHilited(false);
        front->focusLost();
    }
    gDesktop->getDocumentPlane()->addSubview(window);
    window->focusGained();
}

void UController::addDialog(UWindow* window)
{
    addDocWindow(window);
}

void UController::addPanel(UWindow* window)
{
    if (window == nullptr || gDesktop == nullptr || gDesktop->getPanelPlane() == nullptr)
        return;
    // No front window gives up its highlight for a panel, unlike in addDocWindow.
    gDesktop->getPanelPlane()->addSubview(window);
    window->focusGained();
}

void UController::removeWindow(UWindow* window)
{
    UView* plane = window != nullptr ? planeOf(window) : nullptr;
    // A window that never entered its plane (its system window was refused) changes nothing.
    if (plane == nullptr || plane->findSubview(&UView::isSameView, window) == nullptr)
        return;
    window->focusLost();
    plane->removeSubview(window);
    // The window now first in the plane gets the highlight and the focus, whether or not the
    // removed one was in front.
    if (auto* front = static_cast<UWindow*>(plane->getFirstSubview())) {
        front->setHilited(true);
        front->focusGained();
    }
}

int32_t UController::runModal(UWindow* window)
{
    if (window == nullptr || gDesktop == nullptr || gDesktop->getModalPlane() == nullptr)
        return 0;
    UWindow* before = gDesktop->getFrontDocWindow();
    UView* beforePlane = gDesktop->getDocumentPlane();
    // With no document open, the front panel steps back for the modal window instead. Its plane is
    // kept for the lookup after the loop.
    if (before == nullptr) {
        before = gDesktop->getFrontPanel();
        beforePlane = gDesktop->getPanelPlane();
    }
    if (before != nullptr) {
        before->setHilited(false);
        before->focusLost();
    }
    if (menuBar_ != nullptr)
        menuBar_->setLocked(true);
    window->show();
    gDesktop->getModalPlane()->addSubview(window);
    window->focusGained();
    // Modal loops can nest and share modal_. Restoring the earlier value lets an outer loop go on
    // after an inner one ends, and the menu bar stays locked until the outermost returns.
    const bool outer = modal_;
    modal_ = true;
    // Stays 0 when a quit ends the loop without a call of stopModal.
    modalResult_ = 0;
    while (modal_ && processNextEvent()) {
    }
    window->focusLost();
    gDesktop->getModalPlane()->removeSubview(window);
    modal_ = outer;
    if (!outer && menuBar_ != nullptr)
        menuBar_->setLocked(false);
    // A window closed during the loop (the window list closes windows from its own modal
    // dialog) has left its plane and may be gone: only one still there is given its
    // highlight back.
    if (before != nullptr && beforePlane->findSubview(&UView::isSameView, before) != nullptr) {
        before->setHilited(true);
        before->focusGained();
    }
    return modalResult_;
}

void UController::stopModal(int32_t result)
{
    // Only marks the end: the loop in runModal leaves after the current event has been handled, so
    // code following this call still runs.
    modal_ = false;
    modalResult_ = result;
}

bool UController::processNextEvent()
{
    if (quitting_)
        return false;
    // The loops around this one see the quit too.
    if (!dispatchOneMessage(true))
        quitting_ = true;
    // Also done in the round that notices the quit, so messages already posted are still
    // delivered.
    deliverPostedMessages(hooks_.deliverPosted);
    return !quitting_;
}

UPoint UController::lastPressLocation() const
{
    return UPoint(lastPointerX_, lastPointerY_);
}

bool UController::openDocumentWindow(UWindow* window)
{
    // The answer is true even when nothing was added, as for a null window. openDialogWindow,
    // openPanel and closeWindow answer in the same way.
    addDocWindow(window);
    return true;
}

bool UController::openDialogWindow(UWindow* window)
{
    addDialog(window);
    return true;
}

bool UController::openPanel(UWindow* window)
{
    addPanel(window);
    return true;
}

bool UController::closeWindow(UWindow* window)
{
    removeWindow(window);
    return true;
}

void UController::setPopupView(UView* view)
{
    popupView_ = view;
}

UView* UController::popupView() const
{
    return asView(popupView_);
}

void UController::dismissPopupView(UWindow* window)
{
    UView* popup = asView(popupView_);
    if (popup == nullptr)
        return;
    // A null window dismisses the popup wherever it is; otherwise a popup of another window stays.
    if (window != nullptr && popup->getWindow() != window)
        return;
    popupView_ = nullptr;
    popup->focusLost();
}

void UController::removeIdleView(UView* view)
{
    if (view == nullptr)
        return;
    // The hover and focus pointers are dropped without mouseExited or focusLost, so the view gets
    // no last call through them.
    if (viewUnderMouse == view)
        viewUnderMouse = nullptr;
    if (focusView == view)
        focusView = nullptr;
    forgetView(view->idleEntry());
}
