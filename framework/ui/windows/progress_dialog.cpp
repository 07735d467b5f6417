/*
 * Shows the progress of a long task as one or two lines of text with a bar, plus an optional
 * "Abort" button. The task drives the dialog through the setters, and the dialog answers only
 * through the abort flag, a char owned by the caller that a press sets to 1. Setting a text or
 * showing the dialog also calls the controller's refresh hook when the bar's value has its refresh
 * switch on. Both dialog classes build their content from the same addLine and addAbortButton.
 */
#include "framework/ui/windows/progress_dialog.h"

#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/controls/progress_bar.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/text_view.h"

namespace {

constexpr int kProgressPanelStyle = 0xF2;
constexpr const char* kProgressDefaultTitle = "Progress";
constexpr int32_t kProgressMarginMetric = 0;
constexpr int32_t kProgressButtonHeightMetric = 1;
constexpr int32_t kProgressAbortWidth = 100;
constexpr int32_t kProgressLineHeight = 20;  // text line; the bar below it is 25 high
constexpr int32_t kProgressBarHeight = 25;
constexpr int32_t kProgressFirstLine = 30;
constexpr int32_t kProgressSecondLine = 110;

const char* progressTitleOr(const char* title)
{
    return title != nullptr ? title : kProgressDefaultTitle;
}

// A missing bar, or a bar without a progress value, counts as switched off.
bool progressRefreshSwitchOf(const UProgressBar* bar)
{
    const UProgressIntValue* value = bar != nullptr ? bar->progressValue() : nullptr;
    return value != nullptr && value->getRefresh();
}

void callProgressDialogRefreshHook()
{
    if (the_controller != nullptr)
        the_controller->refreshHook();
}

}  // namespace

// ---- UProgressDialog

CM_DEFINE_CLASS(UProgressDialog, 0);

UProgressDialog::UProgressDialog() : bar_(nullptr), text_(nullptr), abort_(nullptr) {}

// Builds only the panel, without lines or button, so that each dialog class can add its own
// layout. The abort pointer is kept, not copied, so the char must outlive the dialog. It is
// cleared here, which discards a 1 left from an earlier run.
UProgressDialog::UProgressDialog(const URect& frame, const char* title, char* abort)
    : UPanel(frame, kProgressPanelStyle, progressTitleOr(title)), bar_(nullptr), text_(nullptr), abort_(abort)
{
    if (abort_ != nullptr)
        *abort_ = 0;
}

UProgressDialog::UProgressDialog(const char* title, char* abort, int barFlags)
    : UProgressDialog(URect(0, 0, 400, 140), title, abort)
{
    // kBevel is added to whatever flags the caller gives.
    addLine(kProgressFirstLine, barFlags | UProgressBar::kBevel, text_, bar_);
    addAbortButton();
    centerOnScreen();
}

// The copy shares the source's abort flag but has no bar or text of its own, so its setters do
// nothing.
UProgressDialog::UProgressDialog(const UProgressDialog& other)
    : UPanel(other), bar_(nullptr), text_(nullptr), abort_(other.abort_)
{
}

UProgressDialog::~UProgressDialog() = default;

// The new views are returned through the reference parameters, which lets one method fill either
// pair of fields. For top 30 the text covers 30 to 50 and the bar 50 to 75; for top 110 they cover
// 110 to 130 and 130 to 155. The range ends at 100 until a caller sets another maximum.
void UProgressDialog::addLine(int32_t top, int32_t barFlags, UTextView*& text, UProgressBar*& bar)
{
    const int32_t m = control_scheme().metric(kProgressMarginMetric);
    const int32_t w = getBounds().width();
    text = new UTextView(URect(m, top, w - m, top + kProgressLineHeight), "", 0);
    addSubview(text);
    bar = new UProgressBar(URect(m, top + kProgressLineHeight, w - m, top + kProgressLineHeight + kProgressBarHeight), barFlags);
    bar->setMax(100);
    addSubview(bar);
}

void UProgressDialog::addAbortButton()
{
    // Without a flag to set, a press could have no effect, so no button is made.
    if (abort_ == nullptr)
        return;
    const UScheme& scheme = control_scheme();
    const int32_t m = scheme.metric(kProgressMarginMetric);
    const int32_t w = getBounds().width(), h = getBounds().height();
    // In a panel 400 wide with a margin of 10, the button runs from 290 to 390. The bounds are
    // read here, so the button follows the panel's height, which differs between the two dialogs.
    auto* button = new UTextButton(URect(w - m - kProgressAbortWidth, h - m - scheme.metric(kProgressButtonHeightMetric), w - m, h - m),
                                   0, nullptr, "Abort");
    button->setOwner(this, kAbortTag);
    addSubview(button);
}

// Reached when the button's value changes; the tag is the one given to setOwner in addAbortButton.
// The flag is only set, never cleared, and the dialog stays open: the running task has to read the
// flag and stop by itself.
void UProgressDialog::update(CmObject* subject, int32_t code)
{
    auto* value = dynamic_cast<UValue*>(subject);
    if (value != nullptr && code == UValue::kChanged && value->getTag() == kAbortTag && abort_ != nullptr)
        *abort_ = 1;
}

void UProgressDialog::show()
{
    UPanel::show();
    if (progressRefreshSwitchOf(bar_))
        callProgressDialogRefreshHook();
}

bool UProgressDialog::canClose()
{
    // Refusing to close keeps the dialog in place while the task runs; the button is the way to
    // ask for an end.
    return false;
}

// The answer is the bar's refresh switch, not whether a text was set: without a text view the hook
// may still run and the answer may still be true.
bool UProgressDialog::setLineText(UTextView* text, UProgressBar* bar, const char* line)
{
    if (text != nullptr)
        text->setName(line);
    const bool on = progressRefreshSwitchOf(bar);
    if (on)
        callProgressDialogRefreshHook();
    return on;
}

bool UProgressDialog::setText(const char* text)
{
    return setLineText(text_, bar_, text);
}

// Objects from the default or copy constructor have no bar, so this and the setters below ignore
// the call there.
void UProgressDialog::setMinimum(int32_t value)
{
    if (bar_ != nullptr)
        bar_->setMin(value);
}

void UProgressDialog::setMaximum(int32_t value)
{
    if (bar_ != nullptr)
        bar_->setMax(value);
}

void UProgressDialog::setValue(int32_t value)
{
    if (bar_ != nullptr)
        bar_->setCurrent(value);
}

void UProgressDialog::setBarFlags(int32_t flags)
{
    if (bar_ != nullptr)
        bar_->setFlags(flags);
}

void UProgressDialog::setRefresh(bool refresh)
{
    if (bar_ == nullptr)
        return;
    // The flag has the opposite sense of the parameter: switching refresh on clears kNoRefresh.
    if (refresh)
        bar_->clearFlags(UProgressBar::kNoRefresh);
    else
        bar_->addFlags(UProgressBar::kNoRefresh);
}

// ---- UMultiStepProgressDialog

CM_DEFINE_CLASS(UMultiStepProgressDialog, 0);

UMultiStepProgressDialog::UMultiStepProgressDialog() : secondBar_(nullptr), secondText_(nullptr) {}

// Uses the base constructor that adds no content, since the one taking bar flags would already
// place a line and a button. The height of 210 leaves room for the second bar, which ends at 155.
UMultiStepProgressDialog::UMultiStepProgressDialog(const char* title, char* abort)
    : UProgressDialog(URect(0, 0, 400, 210), title, abort), secondBar_(nullptr), secondText_(nullptr)
{
    addLine(kProgressFirstLine, UProgressBar::kBevel, text_, bar_);
    addLine(kProgressSecondLine, UProgressBar::kBevel, secondText_, secondBar_);
    addAbortButton();
    centerOnScreen();
}

UMultiStepProgressDialog::UMultiStepProgressDialog(const UMultiStepProgressDialog& other)
    : UProgressDialog(other), secondBar_(nullptr), secondText_(nullptr)
{
}

UMultiStepProgressDialog::~UMultiStepProgressDialog() = default;

bool UMultiStepProgressDialog::setSecondText(const char* text)
{
    // The second bar's own switch decides about the hook here, while show() looks only at the
    // first bar.
    return setLineText(secondText_, secondBar_, text);
}

void UMultiStepProgressDialog::setSecondMinimum(int32_t value)
{
    if (secondBar_ != nullptr)
        secondBar_->setMin(value);
}

void UMultiStepProgressDialog::setSecondMaximum(int32_t value)
{
    if (secondBar_ != nullptr)
        secondBar_->setMax(value);
}

void UMultiStepProgressDialog::setSecondValue(int32_t value)
{
    if (secondBar_ != nullptr)
        secondBar_->setCurrent(value);
}

int32_t UMultiStepProgressDialog::getSecondValue() const
{
    // An answer of 0 can mean either a bar standing at 0 or no second bar at all.
    return secondBar_ != nullptr ? secondBar_->getCurrent() : 0;
}
