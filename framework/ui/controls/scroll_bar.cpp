/*
 * Keeps a system scroll bar and an integer value in step, in both directions. From value to
 * screen, update writes range, page and position to the system window; attaching, the range
 * setters and the page size all go through it. From screen to value, scroll leads to handleScroll,
 * which works out a new position, clamps it and sets it as a user change, and the thumb follows
 * through update. The steps serve only this second direction, so they are not sent to the system.
 */
#include "framework/ui/controls/scroll_bar.h"

#include <algorithm>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "platform/win/codes.h"
#include "platform/win/input/focus.h"
#include "platform/win/painting/paint.h"
#include "platform/win/controls/scroll_bar.h"

namespace win = plat::win;

namespace {

constexpr int32_t kThicknessMetric = 6;  // the scheme's scroll-bar thickness

// The frame with the bar's thickness across its length.
URect barFrame(const URect& frame, bool vertical)
{
    URect r(frame);
    const int32_t thickness = control_scheme().metric(kThicknessMetric);
    if (vertical)
        r.right = r.left + thickness;
    else
        r.bottom = r.top + thickness;
    return r;
}

}  // namespace

CM_DEFINE_CLASS(UScrollBar, 0);

UScrollBar::UScrollBar() : vertical_(0), pageSize_(1), lineStep_(1), pageStep_(1) {}

UScrollBar::UScrollBar(const URect& frame, int orientation, UValue* value)
    : UControl(frame, nullptr, value), vertical_(orientation != 0 ? 1 : 0), pageSize_(1)
{
    // Called in the body because the steps come from the range, which the base must have bound
    // first.
    initSteps(frame);
}

UScrollBar::UScrollBar(const URect& frame, int orientation, int start, int min, int max)
    : UControl(frame, nullptr, start, min, max), vertical_(orientation != 0 ? 1 : 0),
      pageSize_(1)
{
    initSteps(frame);
}

void UScrollBar::initSteps(const URect& frame)
{
    // A frame without height would divide by zero: one position per step then.
    const int32_t height = frame.height();
    // A range 0..1000 over a height of 200 gives a line step of 5 and a page step of 25; 0..100
    // divides to 0, is raised to 1 and pages by 5. The steps are not worked out again when the
    // range changes later.
    lineStep_ = height > 0 ? std::max(1, (getMax() - getMin()) / height) : 1;
    pageStep_ = 5 * lineStep_;
    setFrame(barFrame(frame, vertical_ != 0), false);
}

// hwnd_ is left out: two bars holding one system window would both destroy it.
UScrollBar::UScrollBar(const UScrollBar& other)
    : UControl(other), UScrollBarLink(other), vertical_(other.vertical_),
      pageSize_(other.pageSize_), lineStep_(other.lineStep_), pageStep_(other.pageStep_)
{
}

UScrollBar::~UScrollBar()
{
    destroySystemControl(hwnd_);
}

void UScrollBar::update(CmObject* subject, int32_t code)
{
    // Tested before the window check, so that a bar without a window also reaches the base's
    // handling.
    if (code == UValue::kGoingAway) {
        UControl::update(subject, code);
        return;
    }
    if (!hwnd_ || (subject != nullptr && subject != getValue()))
        return;
    const int32_t min = getMin();
    const int32_t max = getMax();
    win::ScrollInfo info;
    info.mask = win::Sif::DisableNoScroll | win::Sif::Pos | win::Sif::Page | win::Sif::Range;
    info.min = min;
    // The system stops the thumb at its maximum - page + 1. For 0..100 and page 10 the end sent is
    // 109, so the thumb stops at 100.
    info.max = max + pageSize_ - 1;
    info.page = uint32_t(std::max(0, pageSize_));
    info.pos = getCurrent();
    win::set_scroll_info(hwnd_, win::Sb::Ctl, info, false);
    win::enable_scroll_bar(hwnd_, win::Sb::Ctl,
                           max - min > 0 ? win::Esb::EnableBoth : win::Esb::DisableBoth);
    win::invalidate_rect(hwnd_, nullptr, false);
}

bool UScrollBar::drawContent(const URect&)
{
    return true;
}

bool UScrollBar::propagateToSubviews(bool)
{
    return true;
}

bool UScrollBar::mouseDown(const UPoint&)
{
    return true;
}

bool UScrollBar::keyDown(const UKeyStroke&)
{
    return true;
}

bool UScrollBar::keyUp(const UKeyStroke&)
{
    return true;
}

void UScrollBar::focusGained()
{
    if (hwnd_)
        win::set_focus(hwnd_);
}

void UScrollBar::focusLost()
{
    win::set_focus(win::foreground_window());
}

bool UScrollBar::attachToWindow(UView*)
{
    if (hwnd_)
        return true;
    hwnd_ = createSystemControl(win::kScrollBarClass,
                                win::Style::Child | win::Style::Visible |
                                    (vertical_ != 0 ? win::Sbs::Vert : win::Sbs::Horz),
                                nullptr);
    if (!hwnd_)
        return false;
    // hwnd_ must be set by now, as update does nothing without it; this brings over changes made
    // while there was no window.
    update(getValue(), UValue::kChanged);
    return true;
}

bool UScrollBar::detachFromWindow(UView* parent)
{
    if (!hwnd_)
        return true;
    destroySystemControl(hwnd_);
    return UControl::detachFromWindow(parent);
}

void UScrollBar::moved()
{
    windowMoved();
}

bool UScrollBar::windowMoved()
{
    placeSystemControl(hwnd_, true);
    // The base's version by name: a plain moved() would come back here without end.
    UControl::moved();
    return true;
}

bool UScrollBar::parentResized(const URect& oldBounds)
{
    placeSystemControl(hwnd_, false);
    return UControl::parentResized(oldBounds);
}

void UScrollBar::setMin(int32_t min)
{
    UControl::setMin(min);
    if (hwnd_)
        update(getValue(), UValue::kChanged);
}

void UScrollBar::setMax(int32_t max)
{
    UControl::setMax(max);
    if (hwnd_)
        update(getValue(), UValue::kChanged);
}

bool UScrollBar::scroll(int32_t code, int32_t position)
{
    return handleScroll(code, position);
}

bool UScrollBar::handleScroll(int32_t code, int32_t)
{
    const int32_t current = getCurrent();
    win::ScrollInfo info;
    info.mask = win::Sif::TrackPos;
    // Without a window, or if the query fails, the thumb codes leave the value where it is.
    const int32_t track = hwnd_ && win::get_scroll_info(hwnd_, win::Sb::Ctl, &info) ? info.track_pos
                                                                                   : current;
    int64_t next = current;
    switch (code) {
    case win::Sb::LineUp:
        next = int64_t(current) - lineStep_;
        break;
    case win::Sb::LineDown:
        next = int64_t(current) + lineStep_;
        break;
    case win::Sb::PageUp:
        next = int64_t(current) - pageStep_;
        break;
    case win::Sb::PageDown:
        next = int64_t(current) + pageStep_;
        break;
    case win::Sb::ThumbPosition:
    case win::Sb::ThumbTrack:
        next = track;
        break;
    case win::Sb::Top:
        next = getMin();
        break;
    case win::Sb::Bottom:
        next = getMax();
        break;
    default:
        break;
    }
    // In 64 bits first: a step from near either end of the 32-bit range must not wrap.
    next = std::min<int64_t>(std::max<int64_t>(next, getMin()), getMax());
    // From 98 in 0..100 with a line step of 5 the step down gives 103, clamped to 100.
    getValue()->setValueByUser(int32_t(next));
    return true;
}

int32_t UScrollBar::getPageSize() const
{
    return pageSize_;
}

void UScrollBar::setPageSize(int32_t size)
{
    pageSize_ = size;
    // Reaches the system window at once if there is one, otherwise when attachToWindow makes it.
    update(getValue(), UValue::kChanged);
}

void UScrollBar::setLineStep(int32_t step)
{
    // A step of 0 would make the arrows idle and a negative one would reverse them. The page step
    // keeps its own value.
    lineStep_ = std::max(1, step);
}

int32_t UScrollBar::getLineStep() const
{
    return lineStep_;
}

void UScrollBar::setPageStep(int32_t step)
{
    pageStep_ = std::max(1, step);
}

int32_t UScrollBar::getPageStep() const
{
    return pageStep_;
}
