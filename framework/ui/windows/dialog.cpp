/*
 * Makes the dialog's system window, enters the dialog in a desktop plane through the controller
 * and undoes both on destruction. Messages go to the window's own handler first and then up the
 * owner chain until one gives an answer other than 0. Activation, in turn, changes the plane order
 * and the key focus. inPlane_ ties entering to leaving, so only an object that entered a plane
 * asks to be removed.
 */
#include "framework/ui/windows/dialog.h"

#include "framework/core/class_registry.h"
#include "framework/core/message.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/toolkit_window.h"
#include "framework/ui/windows/window_proc.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window_pos.h"

namespace win = plat::win;

CM_DEFINE_CLASS(UDialog, 0);

UDialog::UDialog() : inPlane_(false) {}

UDialog::UDialog(const URect& frame, int style, const char* title)
    : UWindow(frame, style, title), inPlane_(false)
{
    createSystemWindow();
    if (the_controller != nullptr) {
        // The system window is made first, so the dialog already has whatever handle it got when
        // the controller enters it.
        the_controller->addDialog(this);
        inPlane_ = true;
    }
    boundsFromFrame();
}

void UDialog::createSystemWindow()
{
    const win::WinId area = the_controller != nullptr ? the_controller->clientWindowHandle()
                                                      : win::WinId{};
    // In window mode 0 a document child of the area (the child style is what the
    // document-child extended style stands for); in mode 1 document windows stand alone.
    const bool standAlone = the_controller != nullptr && the_controller->windowMode() != 0;
    const win::WinId hwnd = create_toolkit_window(
        *this, kDocWindowClass, (standAlone ? 0u : win::Style::Child) | toolkit_window_style(getStyle()),
        standAlone ? win::ExStyle::WindowEdge : win::ExStyle::MdiChild, area);
    if (hwnd) {
        register_drop_target(*this, hwnd);
        win::bring_to_top(hwnd);
        win::send_message(hwnd, win::Msg::NcActivate, 1, 0);
    }
    updateFrame();
}

UDialog::UDialog(const UDialog& other) : UWindow(other), inPlane_(false)
{
    // The copy must not keep a handle to the source's system window, because its destructor passes
    // the copy to destroy_toolkit_window.
    setHWND(win::WinId{});
}

UDialog::~UDialog()
{
    detachFromWindow(this);
    if (inPlane_ && the_controller != nullptr)
        the_controller->removeWindow(this);
    destroy_toolkit_window(*this);
}

int32_t UDialog::handleMessage(FMessage& message)
{
    const int32_t answer = UWindow::handleMessage(message);
    if (answer != 0)
        return answer;
    UWindow* owner = getOwner();
    // The desktop offers a message to the windows of its planes, so handing it on there would
    // bring it back to this dialog without end.
    if (owner == nullptr || owner == gDesktop)
        return 0;
    return owner->handleMessage(message);
}

bool UDialog::activated()
{
    // A dialog that is already in front is left alone, so repeated activation does not take the
    // focus from the view that has it.
    if (gDesktop != nullptr && gDesktop->getFrontDocWindow() != this) {
        if (UView* plane = gDesktop->getDocumentPlane())
            plane->bringToFront(this);
        if (the_controller != nullptr)
            the_controller->setFocusView(this);
    }
    return true;
}

void UDialog::show()
{
    show_toolkit_window(*this, true);
}

void UDialog::hide()
{
    show_toolkit_window(*this, false);
}
