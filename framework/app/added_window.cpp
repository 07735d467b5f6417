/*
 * Places a framework view inside a dialog: a child system window is made in the dialog's hook
 * window and tied to a UAddedWindow, and added_window_proc turns its messages into calls on that
 * object. attach_view_to_dialog runs the steps in the order they need: widen the view, wrap it,
 * create the system window, show it, then place the hook window. The system window can exist
 * without its object, so the procedure has to cope with a null one.
 */
#include "framework/app/added_window.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/windows/window_proc.h"
#include "platform/win/codes.h"
#include "platform/gfx/constants.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"

namespace win = plat::win;

CM_DEFINE_CLASS(UAddedWindow, 0);

namespace {

uintptr_t programInstance()
{
    return the_controller != nullptr ? the_controller->instanceHandle() : 0;
}

}  // namespace

UAddedWindow::UAddedWindow() : UWindow(URect(), 0, kClassName) {}

UAddedWindow::UAddedWindow(UView* view)
    : UWindow(view != nullptr ? view->getFrame() : URect(), 0, kClassName), view_(view)
{
    if (view_ == nullptr)
        return;
    view_->addRef();
    view_->setSizing(int16_t(UView::kKeepLeft | UView::kKeepTop | UView::kFollowRight |
                             UView::kFollowBottom));
    // The window's subview list takes a reference of its own.
    view_->addRef();
    if (!addSubview(view_))
        view_->release();
}

// view_ is not taken over: sharing the pointer without an addRef would make the destructor release
// a reference the copy never took.
UAddedWindow::UAddedWindow(const UAddedWindow& other) : UWindow(other) {}

UAddedWindow::~UAddedWindow()
{
    detachFromWindow(this);
    // The system window outlives the object: it must not find it any more.
    if (getHWND() && window_of_handle(getHWND()) == this)
        win::set_window_long_ptr(getHWND(), win::Gwl::UserData, 0);
    win::unregister_class(kClassName, programInstance());
    if (view_ != nullptr)
        view_->release();
}

int32_t UAddedWindow::handleMessage(FMessage& message)
{
    // The view has the first say; an answer of 1 ends the handling, and anything else goes on to
    // UWindow.
    if (view_ != nullptr && view_->handleMessage(message) == 1)
        return 1;
    return UWindow::handleMessage(message);
}

void UAddedWindow::show()
{
    // Without a system window this does nothing, so createSystemWindow has to come first.
    if (!getHWND() || isShown())
        return;
    UView::show();
    boundsFromFrame();
    updateFrame();
}

bool UAddedWindow::createSystemWindow(win::WinId parent)
{
    win::ClassInfo info;
    info.name = kClassName;
    info.proc = &added_window_proc;
    info.instance = programInstance();
    // A system colour index plus one stands for that colour's brush.
    info.background = plat::gfx::GdiId{uint32_t(int(plat::gfx::SysColor::BtnFace) + 1)};
    // The result is not tested: on Windows a second registration of the same class name fails, but
    // windows can still be created from the first. create_window decides success.
    win::register_class(info);
    win::CreateInfo create;
    create.class_name = kClassName;
    create.title = "Added Window";
    create.style = win::Style::Child | win::Style::Visible;
    create.x = 0;
    create.y = 0;
    create.width = getBounds().width();
    create.height = getBounds().height();
    create.parent = parent;
    create.instance = programInstance();
    const win::WinId hwnd = win::create_window(create);
    setHWND(hwnd);
    if (!hwnd)
        return false;
    // Messages sent while create_window runs arrive before this store, which is one reason why
    // added_window_proc tests w for null.
    win::set_window_long_ptr(hwnd, win::Gwl::UserData, reinterpret_cast<intptr_t>(this));
    return true;
}

intptr_t added_window_proc(win::WinId hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    UWindow* w = window_of_handle(hwnd);
    switch (msg) {
    case win::Msg::LButtonDown:
    case win::Msg::RButtonDown:
    case win::Msg::MButtonDown:
    case win::Msg::LButtonUp:
    case win::Msg::RButtonUp:
    case win::Msg::MButtonUp:
    case win::Msg::Move:
    case win::Msg::Size:
    case win::Msg::SysColorChange:
        shared_window_proc(hwnd, msg, wParam, lParam);
        break;
    case win::Msg::Command:
        if (w != nullptr) {
            shared_window_proc(hwnd, msg, wParam, lParam);
            return 0;
        }
        break;
    case win::Msg::CtlColorEdit:
    case win::Msg::SetCursor:
    case win::Msg::QueryNewPalette: {
        const int32_t answer = shared_window_proc(hwnd, msg, wParam, lParam);
        // An answer of -1 leaves the message to the default procedure, so SetCursor with 1 returns
        // 1 and with -1 falls through. QueryNewPalette never falls through: both 0 and -1 return
        // 0.
        if (answer != -1 && (msg != win::Msg::QueryNewPalette || answer != 0))
            return answer;
        if (msg == win::Msg::QueryNewPalette)
            return 0;
        break;
    }
    case win::Msg::Paint:
        if (w != nullptr && win::update_rect(hwnd, nullptr, false)) {
            w->paint(false);
            return 0;
        }
        break;
    case win::Msg::MouseWheel:
        if (w != nullptr) {
            auto* message = new (std::nothrow) FMessage("Wheel");
            if (message != nullptr) {
                // The high word is signed, and 120 is one wheel notch: 240 gives 2, and 0xFF88 is
                // -120 and gives -1. Without the 16-bit cast, turning back would look like a large
                // forward distance.
                message->addInt("Distance", int32_t(int16_t(win::high_word(wParam))) / 120);
                w->handleMessage(*message);
                message->release();
            }
        }
        break;
    default:
        break;
    }
    return win::default_window_proc(hwnd, msg, wParam, lParam);
}

UAddedWindow* attach_view_to_dialog(UView* view, win::WinId hookWindow)
{
    if (view == nullptr || !hookWindow)
        return nullptr;
    // For a dialog 400 wide and 300 high and a view 80 high, the view becomes 392 wide, and the
    // hook window goes to 0, 299 with a size of 400 by 80.
    const win::Rect outer = win::window_rect(win::parent(hookWindow));
    const int32_t height = view->getFrame().height();
    URect frame = view->getFrame();
    frame.right = frame.left + outer.width() - 8;
    view->setFrame(frame, true);
    auto* window = new (std::nothrow) UAddedWindow(view);
    if (window == nullptr)
        return nullptr;
    window->createSystemWindow(hookWindow);
    window->show();
    win::set_window_pos(hookWindow, win::WinId{}, 0, outer.height() - 1, outer.width(), height,
                        win::Swp::NoZOrder);
    return window;
}
