/*
 * Builds, places and runs a message dialog whose size follows from its contents. The main
 * constructor works in a fixed order: button widths first, because the text area must be at least
 * as wide as their sum, then the wrapped height of the message, then the client size, which both
 * the placing and the button row need. A press comes back through update as a change of the
 * button's value, and the value's tag becomes the answer in the caller's integer. alert_question
 * wraps the whole life of one dialog for callers that only want the number.
 */
#include "framework/app/alert.h"

#include <algorithm>
#include <cstring>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/frame.h"
#include "framework/ui/views/label.h"
#include "framework/ui/views/text_layout.h"
#include "framework/ui/views/text_view.h"
#include "framework/ui/windows/desktop.h"
#include "platform/win/windows/window.h"

namespace {

constexpr int32_t kAlertStartLeft = 150;  // the frame the dialog is built with
constexpr int32_t kAlertStartTop = 150;
constexpr int32_t kAlertStartRight = 450;
constexpr int32_t kAlertStartBottom = 300;
constexpr int32_t kAlertMarginMetric = 0;
constexpr int32_t kAlertButtonHeightMetric = 1;
constexpr int32_t kAlertButtonWidthMetric = 2;
constexpr int32_t kAlertTextFont = 0;
constexpr int32_t kAlertSignFont = 6;
constexpr int32_t kAlertSignFontSize = 36;
constexpr int32_t kAlertFrameStyle = 2;
constexpr int32_t kAlertTitlePadding = 20;

int32_t alertMargin()
{
    return control_scheme().metric(kAlertMarginMetric);
}

// The screen rectangle of a window: its system window's, else its frame.
URect alertScreenPlaceOf(UWindow& window)
{
    URect place(window.getFrame());
    if (window.getHWND())
        place.setFromRECT(plat::win::window_rect(window.getHWND()));
    return place;
}

}  // namespace

CM_DEFINE_CLASS(UAlert, 0);

UAlert::UAlert() : result_(nullptr), message_(nullptr), titles_{}, widths_{}, buttons_{} {}

// A null message becomes an empty string here because widestLine takes the length of message_
// without testing it.
UAlert::UAlert(int* result, const char* message, const char* first, const char* second, const char* third)
    : UModalDialog(URect(kAlertStartLeft, kAlertStartTop, kAlertStartRight, kAlertStartBottom), kForcedStyle, nullptr),
      result_(result),
      message_(message != nullptr ? message : ""),
      titles_{first != nullptr ? first : "OK", second, third},
      widths_{},
      buttons_{}
{
    const UScheme& scheme = control_scheme();
    const int32_t m = alertMargin();
    const int32_t buttonHeight = scheme.metric(kAlertButtonHeightMetric);
    if (the_controller != nullptr)
        setName(the_controller->applicationName().getText());

    // The sign.
    const URect signPlace(m, m, m + kSignSize, m + kSignSize);
    addSubview(new UFrame(signPlace, kAlertFrameStyle, nullptr));
    // The integer is read once, now, so its starting value chooses the sign: alert_question starts
    // it at 1 and gets "?".
    auto* sign = new ULabel(signPlace, result_ != nullptr && *result_ != 0 ? "?" : "!", 0);
    UFont signFont(scheme.font(kAlertSignFont));
    signFont.setSize(kAlertSignFontSize);
    sign->setFont(signFont);
    addSubview(sign);

    // The text area: as wide as the widest line (at most kMaxTextWidth), at least as wide as
    // the buttons; as high as the wrapped message.
    measureButtons();
    // An absent title counts as 0. The gaps between buttons are not in the sum: a row of three
    // needs buttonsWidth + 4 * m, and the client width is at least buttonsWidth + 3 * m + 48, so
    // the row fits while the margin is at most 48.
    const int32_t buttonsWidth = widths_[0] + widths_[1] + widths_[2];
    int32_t textWidth = std::min(widestLine() + 3 * m, kMaxTextWidth);
    // Done after the cap, so wide button titles can make the text area wider than kMaxTextWidth.
    textWidth = std::max(textWidth, buttonsWidth);
    const int32_t textHeight =
        std::max(UTextLayout::measureHeight(message_, textWidth, scheme.font(kAlertTextFont), 0) + 3 * m, kSignSize);

    // The three margins lie left of the sign, between sign and text, and right of the text. With a
    // margin of 10 and a text width of 200 the client is 200 + 30 + 48 = 278 wide.
    const int32_t clientWidth = textWidth + 3 * m + kSignSize;
    const int32_t clientHeight = textHeight + 3 * m + buttonHeight;
    // Must come before placeOnScreen, which takes the dialog's size from its frame.
    setClientSize(UPoint(clientWidth, clientHeight));
    placeOnScreen();

    auto* textFrame = new UFrame(URect(2 * m + kSignSize, m, 2 * m + kSignSize + textWidth, m + textHeight),
                                 kAlertFrameStyle, nullptr);
    auto* text = new UTextView(URect(m, m, textWidth, textHeight - m), message_, 1);
    text->setFont(scheme.font(kAlertTextFont));
    textFrame->addSubview(text);
    addSubview(textFrame);

    // The buttons, first to last from left to right, the last a margin from the right edge.
    int32_t left = clientWidth - m - widths_[0];
    // Steps back from the last button's place to the first one's. With a client width of 300, a
    // margin of 10 and two buttons of 80, left goes from 210 to 120; the buttons then start at 120
    // and 210 and end at 290.
    for (int i = 1; i < 3; ++i) {
        if (titles_[i] != nullptr)
            left -= m + widths_[i];
    }
    const int32_t top = clientHeight - m - buttonHeight;
    for (int i = 0; i < 3; ++i) {
        if (titles_[i] == nullptr)
            continue;
        auto* button = new UTextButton(URect(left, top, left + widths_[i], clientHeight - m), 0, nullptr, titles_[i]);
        // The number follows the title's position, not the count of buttons: with the second title
        // absent, the third button still answers 3.
        button->setOwner(this, i + 1);
        addSubview(button);
        buttons_[i] = button;
        left += widths_[i] + m;
    }
    // The first button exists in each alert built here, since a null first title was replaced.
    setDefaultButton(buttons_[0]);
    if (the_controller != nullptr)
        the_controller->focusWindowOf(buttons_[0]);
}

// The copy shares the caller's integer and message text, so both must outlive it too. Its button
// pointers stay null because the buttons belong to the other alert's view tree.
UAlert::UAlert(const UAlert& other)
    : UModalDialog(other), result_(other.result_), message_(other.message_), titles_{}, widths_{}, buttons_{}
{
    std::copy(std::begin(other.titles_), std::end(other.titles_), titles_);
    std::copy(std::begin(other.widths_), std::end(other.widths_), widths_);
}

UAlert::~UAlert() = default;

int32_t UAlert::buttonWidth(const char* title)
{
    if (title == nullptr)
        return 0;
    const UScheme& scheme = control_scheme();
    // At least 1, because the rounding below divides by it and a scheme may give a margin of 0.
    const int32_t m = std::max(scheme.metric(kAlertMarginMetric), 1);
    const int32_t padded = UDrawDevice::textWidth(scheme.font(kAlertTextFont), title) + kAlertTitlePadding;
    // With a margin of 8 and a padded width of 65 this gives (65 + 7) / 8 * 8 = 72.
    const int32_t rounded = (padded + m - 1) / m * m;
    return std::max(rounded, scheme.metric(kAlertButtonWidthMetric));
}

void UAlert::measureButtons()
{
    for (int i = 0; i < 3; ++i)
        widths_[i] = buttonWidth(titles_[i]);
}

int32_t UAlert::widestLine()
{
    // The measuring copy holds the first kMeasuredChars characters of a longer message.
    char copy[kMeasuredChars + 1];
    const size_t n = std::min(std::strlen(message_), size_t(kMeasuredChars));
    std::memcpy(copy, message_, n);
    copy[n] = '\0';
    UDrawPort port(this);
    port.setFont(control_scheme().font(kAlertTextFont));
    int32_t widest = 0;
    for (char* line = copy; line != nullptr;) {
        // Each newline in the copy is overwritten with a terminator, so that getStringRect sees
        // one line at a time; the caller's message is not touched. Empty lines are skipped, and an
        // empty message gives 0.
        char* end = std::strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        if (*line != '\0') {
            URect r;
            port.getStringRect(line, r);
            widest = std::max(widest, r.width());
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    return widest;
}

void UAlert::placeOnScreen()
{
    URect place(kAlertStartLeft, kAlertStartTop, kAlertStartLeft + getFrame().width(), kAlertStartTop + getFrame().height());
    UWindow* over = nullptr;
    if (gDesktop != nullptr) {
        over = gDesktop->getModalWindow();
        // The front modal window can be this alert itself, which is no use as a place to centre
        // on.
        if (over == this || over == nullptr)
            over = gDesktop->getFrontDocWindow();
    }
    if (over != nullptr) {
        place.centerIn(alertScreenPlaceOf(*over));
        URect usable(UDesktop::screenRect());
        usable.inset(kScreenBorder, kScreenBorder);
        // std::clamp needs a lower bound not above the upper one, which this test ensures; a
        // dialog too large for the area stays centred. With a usable range of 40 to 1000, a width
        // of 300 and a left edge of 850, the bound is 700 and dx is -150.
        if (place.width() <= usable.width() && place.height() <= usable.height()) {
            const int32_t dx = std::clamp(place.left, usable.left, usable.right - place.width()) - place.left;
            const int32_t dy = std::clamp(place.top, usable.top, usable.bottom - place.height()) - place.top;
            place.offset(dx, dy);
        }
    }
    UPoint origin;
    moveTo(place.topLeft(origin));
}

void UAlert::centerOnScreen()
{
    placeOnScreen();
}

void UAlert::update(CmObject* subject, int32_t)
{
    auto* value = dynamic_cast<UValue*>(subject);
    if (value == nullptr || !value->isKindOf("UValue"))
        return;
    // Written before close, so the answer is in place when the modal run ends. A null result just
    // closes the alert.
    if (result_ != nullptr)
        *result_ = value->getTag();
    close();
}

int32_t alert_question(const char* text, const char* firstButton, const char* secondButton,
                       const char* thirdButton)
{
    // The 1 serves twice: it selects the "?" sign, and it is the answer left standing when no
    // button is pressed.
    int result = 1;
    auto* alert = new UAlert(&result, text, firstButton, secondButton, thirdButton);
    alert->runModal();
    alert->release();
    return result;
}
