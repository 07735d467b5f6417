/*
 * Builds a dialog around the controller's modal loop: runModal places and shows the window, then
 * stays in the loop until close stops it. Closing neither destroys the system window nor frees the
 * object; the destructor does the former. The default button links the parts: addOkCancelButtons
 * or a caller sets it, Return presses it through its value, and the destructor gives up the
 * reference.
 */
#include "framework/ui/windows/modal_dialog.h"

#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/windows/toolkit_window.h"
#include "framework/ui/values/value.h"
#include "platform/win/codes.h"

namespace win = plat::win;

namespace {

constexpr uint32_t kModalLowStyle = 0x84;  // the low style bits of a modal dialog
constexpr char kDialogReturnKey = 4;             // special-key codes
constexpr char kEscapeKey = 6;
constexpr int32_t kMarginMetric = 0;  // the scheme's layout metrics
constexpr int32_t kButtonHeightMetric = 1;
constexpr int32_t kButtonWidthMetric = 2;

}  // namespace

CM_DEFINE_CLASS(UModalDialog, 0);

UModalDialog::UModalDialog() : defaultButton_(nullptr) {}

UModalDialog::UModalDialog(const URect& frame, int style, const char* caption)
    : UWindow(frame, style | kForcedStyle, caption), defaultButton_(nullptr)
{
    createSystemWindow();
    updateFrame();
    boundsFromFrame();
}

void UModalDialog::createSystemWindow()
{
    const uint32_t system = win::Style::Popup | kModalLowStyle | toolkit_window_style(getStyle());
    const win::WinId area = the_controller != nullptr ? the_controller->clientWindowHandle()
                                                      : win::WinId{};
    create_toolkit_window(*this, kModalWindowClass, system, win::ExStyle::DlgModalFrame, area);
}

UModalDialog::UModalDialog(const UModalDialog& other) : UWindow(other), defaultButton_(nullptr)
{
    setHWND(win::WinId{});
}

UModalDialog::~UModalDialog()
{
    detachFromWindow(this);
    // The counted reference keeps the button valid up to here, whatever detaching did to the view
    // tree.
    setDefaultButton(nullptr);
    destroy_toolkit_window(*this);
}

bool UModalDialog::keyDown(const UKeyStroke& key)
{
    // Return without a default button falls through to the Esc test, fails it and does nothing,
    // yet still counts as taken.
    if (defaultButton_ != nullptr && key.code == kDialogReturnKey) {
        if (UValue* value = defaultButton_->getValue()) {
            value->setValueByUser(value->getMax());
            value->setValue(value->getMin());
        }
    } else if (key.code == kEscapeKey) {
        requestClose();
    }
    return true;
}

void UModalDialog::show()
{
    show_toolkit_window(*this, true);
}

void UModalDialog::hide()
{
    show_toolkit_window(*this, false);
}

bool UModalDialog::canClose()
{
    return true;
}

void UModalDialog::close()
{
    if (the_controller != nullptr)
        the_controller->stopModal();
}

int32_t UModalDialog::runModal()
{
    // A loop over a window that was never made could not be closed by anyone.
    if (!getHWND())
        return 0;
    // Centring comes before showing, so the window does not appear in one place and jump to
    // another.
    centerOnScreen();
    show();
    return the_controller != nullptr ? the_controller->runModal(this) : 0;
}

void UModalDialog::setDefaultButton(UControl* button)
{
    // Setting the same button again must stop here: the code below releases the old button before
    // it retains the new one, and could free the very button it is about to keep.
    if (button == defaultButton_)
        return;
    if (UControl* old = defaultButton_) {
        // The field is emptied first, so code reached from setDefault or release finds no default
        // button instead of one on its way out.
        defaultButton_ = nullptr;
        old->setDefault(false);
        old->release();
    }
    defaultButton_ = button;
    if (button != nullptr) {
        button->addRef();
        button->setDefault(true);
    }
}

void UModalDialog::addOkCancelButtons(int32_t okTag, int32_t cancelTag)
{
    const UScheme& scheme = control_scheme();
    const int32_t margin = scheme.metric(kMarginMetric);
    const int32_t height = scheme.metric(kButtonHeightMetric);
    const int32_t width = scheme.metric(kButtonWidthMetric);
    // With a width of 300, a height of 200, a margin of 10 and buttons of 80 by 25, "OK" covers
    // 210,165 to 290,190. The offset of -90 then puts "Cancel" at 120 to 200, leaving a gap of 10.
    URect place(getWidth() - margin - width, getHeight() - margin - height, getWidth() - margin,
                getHeight() - margin);
    auto* ok = new UTextButton(place, 0, nullptr, "OK");
    ok->setOwner(this, okTag);
    setDefaultButton(ok);
    addSubview(ok);
    if (cancelTag == kNoCancel)
        return;
    place.offset(-(width + margin), 0);
    auto* cancel = new UTextButton(place, 0, nullptr, "Cancel");
    cancel->setOwner(this, cancelTag);
    addSubview(cancel);
}
