#include "framework/ui/views/scroll_view.h"

#include <algorithm>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/message.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/scroll_bar.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/windows/window.h"

namespace {

constexpr int32_t kBarMetric = 6;         // the scheme's scroll-bar thickness
constexpr int32_t kBackgroundBrush = 14;  // the scheme's field background
constexpr int32_t kCornerBrush = 0;       // the face of bevelled surfaces
constexpr int32_t kHandCursor = 5;
constexpr int32_t kBorderInset = 2;       // pixels of the bevelled border
constexpr uint32_t kClientSizing = 0xF00; // stretches both ways
constexpr uint32_t kHorizontalBarSizing = 0xD00;
constexpr int32_t kVerticalBarSizing = 0xE00;
constexpr int32_t kMiddleButton = 2;

// A position in pixels: steps of the unit when it is above 0.
int32_t pixelsOf(int32_t position, int32_t unit)
{
    return unit > 0 ? position * unit : position;
}

int32_t barThickness()
{
    return control_scheme().metric(kBarMetric);
}

void flushDeferredChanges()
{
    if (the_controller != nullptr)
        the_controller->flushChanges();
    else if (gDependencies != nullptr)
        gDependencies->flushChanges();
}

// The cursor number n made current for the view.
void showCursor(UView& view, int32_t number)
{
    auto* cursor = new (std::nothrow) UCursor(number);
    view.setCursor(cursor);
    if (cursor != nullptr)
        cursor->release();
}

// Range, page and steps of one bar over the visible and total extents along its axis.
void fitBar(UScrollBar& bar, int32_t visible, int32_t total, int32_t unit, bool raiseFirst)
{
    if (raiseFirst) {
        visible = std::max(1, visible);
        total = std::max(1, total);
    }
    if (unit > 0) {
        visible = (visible + unit / 2) / unit;
        total = (total + unit / 2) / unit;
    }
    if (!raiseFirst) {
        visible = std::max(1, visible);
        total = std::max(1, total);
    }
    bar.setLineStep(unit > 0 ? 1 : visible / 5);
    bar.setPageStep(visible - visible / 10);
    bar.setPageSize(std::min(visible, total));
    bar.setMax(total - bar.getPageSize());
}

}  // namespace

// ---- UScrollClient

CM_DEFINE_CLASS(UScrollClient, 0);

UScrollClient::UScrollClient() = default;

UScrollClient::UScrollClient(const URect& frame) : UView(frame, "") {}

UScrollClient::UScrollClient(const UScrollClient& other) = default;

UScrollClient::~UScrollClient() = default;

UScrollView* UScrollClient::scrollView() const
{
    UView* parent = getParent();
    return parent != nullptr && parent->isKindOf("UScrollView") ? static_cast<UScrollView*>(parent)
                                                                 : nullptr;
}

bool UScrollClient::refresh(const URect& rect)
{
    UScrollView* owner = scrollView();
    if (owner == nullptr || !isShown())
        return true;
    if (isDeferredDraw()) {
        invalidate(rect);
        return true;
    }
    UDrawPort port(this);
    port.setBrush(owner->getBackground());
    port.fillRect(rect);
    draw(rect);
    return true;
}

bool UScrollClient::parentResized(const URect& oldBounds)
{
    return UView::parentResized(oldBounds);
}

bool UScrollClient::placeSubview(UView* view, const URect& rect, bool redraw)
{
    if (!UView::placeSubview(view, rect, redraw))
        return false;
    if (UScrollView* owner = scrollView())
        owner->updateScrollBars();
    return true;
}

// ---- UScrollView

CM_DEFINE_CLASS(UScrollView, 0);

UScrollView::UScrollView()
    : scrollStyle_(0), content_(nullptr), client_(nullptr), header_(nullptr),
      barMargins_(-1, -1, -1, -1), horizontalBar_(nullptr), verticalBar_(nullptr),
      horizontalValue_(new UIntValue(0, 0)), verticalValue_(new UIntValue(0, 0)),
      horizontalOffset_(0), verticalOffset_(0), horizontalUnit_(-1), verticalUnit_(-1),
      background_(control_scheme().brush(kBackgroundBrush))
{
    horizontalValue_->addDependent(this);
    verticalValue_->addDependent(this);
}

UScrollView::UScrollView(const URect& frame, int style, UView* content)
    : UView(frame, ""), scrollStyle_(uint32_t(style)), content_(content), client_(nullptr),
      header_(nullptr), barMargins_(-1, -1, -1, -1), horizontalBar_(nullptr),
      verticalBar_(nullptr), horizontalValue_(new UIntValue(0, 0)),
      verticalValue_(new UIntValue(0, 0)), horizontalOffset_(0), verticalOffset_(0),
      horizontalUnit_(-1), verticalUnit_(-1),
      background_(control_scheme().brush(kBackgroundBrush))
{
    // The base constructor laid out bounds before this class could inset them.
    boundsFromFrame();
    client_ = new (std::nothrow) UScrollClient(clientRect());
    if (client_ != nullptr) {
        client_->setSizing(int16_t(kClientSizing));
        if (content_ != nullptr)
            client_->addSubview(content_);
        addSubview(client_);
    } else if (content_ != nullptr) {
        content_->release();
        content_ = nullptr;
    }
    horizontalValue_->addDependent(this);
    verticalValue_->addDependent(this);
    const URect contentFrame = content_ != nullptr ? content_->getFrame() : URect();
    if ((scrollStyle_ & kHorizontalBar) != 0) {
        horizontalValue_->setMax(10);
        horizontalBar_ = new (std::nothrow) UScrollBar(horizontalBarRect(), 0, horizontalValue_);
        if (horizontalBar_ != nullptr) {
            horizontalBar_->setCurrent(-contentFrame.left);
            horizontalBar_->setSizing(int16_t(kHorizontalBarSizing));
            addSubview(horizontalBar_);
        }
    }
    if ((scrollStyle_ & kVerticalBar) != 0) {
        verticalValue_->setMax(10);
        verticalBar_ = new (std::nothrow) UScrollBar(verticalBarRect(), 1, verticalValue_);
        if (verticalBar_ != nullptr) {
            verticalBar_->setCurrent(-contentFrame.top);
            verticalBar_->setSizing(int16_t(kVerticalBarSizing));
            addSubview(verticalBar_);
        }
    }
    updateScrollBars();
}

UScrollView::UScrollView(const UScrollView& other)
    : UView(other), UScrollHost(), scrollStyle_(other.scrollStyle_), content_(nullptr),
      client_(nullptr), header_(nullptr), barMargins_(other.barMargins_),
      horizontalBar_(nullptr), verticalBar_(nullptr), horizontalValue_(new UIntValue(0, 0)),
      verticalValue_(new UIntValue(0, 0)), horizontalOffset_(0), verticalOffset_(0),
      horizontalUnit_(other.horizontalUnit_), verticalUnit_(other.verticalUnit_),
      background_(other.background_)
{
    horizontalValue_->addDependent(this);
    verticalValue_->addDependent(this);
}

UScrollView::~UScrollView()
{
    for (UIntValue* value : {horizontalValue_, verticalValue_}) {
        value->removeDependent(this);
        value->release();
    }
}

// ---- layout

bool UScrollView::hasCorner() const
{
    return (scrollStyle_ & kCornerBox) != 0 || (horizontalBar_ != nullptr && verticalBar_ != nullptr);
}

URect UScrollView::clientRect() const
{
    const int32_t t = barThickness();
    URect r(0, (scrollStyle_ & kHeaderStrip) != 0 ? kHeaderHeight : 0, getWidth(), getHeight());
    if ((scrollStyle_ & kVerticalBar) != 0)
        r.right -= t;
    if ((scrollStyle_ & kHorizontalBar) != 0)
        r.bottom -= t;
    return r;
}

URect UScrollView::horizontalBarRect() const
{
    const int32_t t = barThickness();
    URect r(0, getHeight() - t, getWidth(), getHeight());
    if ((scrollStyle_ & (kVerticalBar | kCornerBox)) != 0)
        r.right -= t;
    if (barMargins_.left > 0)
        r.left += barMargins_.left;
    if (barMargins_.right > 0)
        r.right -= barMargins_.right;
    return r;
}

URect UScrollView::verticalBarRect() const
{
    const int32_t t = barThickness();
    URect r(getWidth() - t, (scrollStyle_ & kHeaderStrip) != 0 ? kHeaderHeight : 0, getWidth(),
            getHeight());
    if ((scrollStyle_ & (kHorizontalBar | kCornerBox)) != 0)
        r.bottom -= t;
    if (barMargins_.top > 0)
        r.top += barMargins_.top;
    if (barMargins_.bottom > 0)
        r.bottom -= barMargins_.bottom;
    return r;
}

URect UScrollView::cornerRect() const
{
    const int32_t t = barThickness();
    return URect(getWidth() - t, getHeight() - t, getWidth(), getHeight());
}

void UScrollView::boundsFromFrame()
{
    if ((scrollStyle_ & kBorder) == 0) {
        UView::boundsFromFrame();
        return;
    }
    const URect& f = getFrame();
    setBounds(URect(kBorderInset, kBorderInset, f.width() - kBorderInset, f.height() - kBorderInset));
}

bool UScrollView::parentResized(const URect& oldBounds)
{
    UView::parentResized(oldBounds);
    if (client_ != nullptr)
        client_->setDeferredDraw(true);
    updateScrollBars();
    if (hasCorner())
        invalidate(cornerRect());
    if (client_ != nullptr)
        client_->setDeferredDraw(false);
    return true;
}

void UScrollView::updateScrollBars()
{
    if (content_ == nullptr || client_ == nullptr)
        return;
    if (horizontalBar_ != nullptr)
        fitBar(*horizontalBar_, client_->getWidth(), content_->getFrame().width(), horizontalUnit_,
               true);
    if (verticalBar_ != nullptr)
        fitBar(*verticalBar_, client_->getHeight(), content_->getFrame().height(), verticalUnit_,
               false);
}

// ---- content, header, values

bool UScrollView::setContent(UView* view)
{
    if (client_ == nullptr) {
        if (view != nullptr)
            view->release();
        return true;
    }
    if (content_ != nullptr && client_->removeSubview(content_))
        content_->release();
    content_ = view;
    if (content_ != nullptr && !client_->addSubview(content_))
        content_ = nullptr;
    updateScrollBars();
    return true;
}

bool UScrollView::setHeader(UView* view)
{
    if ((scrollStyle_ & kHeaderStrip) == 0)
        return false;
    if (header_ != nullptr && removeSubview(header_))
        header_->release();
    header_ = view;
    if (header_ != nullptr && !addSubview(header_))
        header_ = nullptr;
    return true;
}

bool UScrollView::setScrollUnits(int32_t horizontal, int32_t vertical)
{
    horizontalUnit_ = horizontal;
    verticalUnit_ = vertical;
    updateScrollBars();
    return true;
}

void UScrollView::bindValue(UIntValue*& field, UIntValue* value, UScrollBar* bar)
{
    if (value == nullptr || value == field)
        return;
    value->addRef();
    field->removeDependent(this);
    field->release();
    field = value;
    field->addDependent(this);
    if (bar != nullptr)
        bar->setValue(field);
    updateScrollBars();
}

void UScrollView::setHorizontalValue(UIntValue* value)
{
    bindValue(horizontalValue_, value, horizontalBar_);
}

void UScrollView::setVerticalValue(UIntValue* value)
{
    bindValue(verticalValue_, value, verticalBar_);
}

int32_t UScrollView::getHorizontalPosition() const
{
    return horizontalValue_->getValue();
}

void UScrollView::setHorizontalPosition(int32_t position)
{
    horizontalValue_->setValue(position);
}

int32_t UScrollView::getVerticalPosition() const
{
    return verticalValue_->getValue();
}

void UScrollView::setVerticalPosition(int32_t position)
{
    verticalValue_->setValue(position);
}

bool UScrollView::scrollBy(int32_t direction, bool page)
{
    UScrollBar* bar = nullptr;
    if (direction == 1 || direction == -1)
        bar = horizontalBar_;
    else if (direction == 2 || direction == -2)
        bar = verticalBar_;
    if (bar == nullptr)
        return false;
    const int32_t step = page ? bar->getPageStep() : bar->getLineStep();
    bar->setCurrent(direction > 0 ? bar->getCurrent() + step : bar->getCurrent() - step);
    return true;
}

bool UScrollView::scrollByPage(int32_t direction)
{
    return scrollBy(direction, true);
}

bool UScrollView::scrollByLine(int32_t direction)
{
    return scrollBy(direction, false);
}

void UScrollView::setHorizontalBarMargins(int32_t left, int32_t right)
{
    barMargins_.left = left;
    barMargins_.right = right;
    if (horizontalBar_ != nullptr) {
        horizontalBar_->setFrame(horizontalBarRect(), true);
        horizontalBar_->redraw();
    }
    updateScrollBars();
}

void UScrollView::setVerticalBarMargins(int32_t top, int32_t bottom)
{
    barMargins_.top = top;
    barMargins_.bottom = bottom;
    if (verticalBar_ != nullptr) {
        verticalBar_->setFrame(verticalBarRect(), true);
        verticalBar_->redraw();
    }
    updateScrollBars();
}

void UScrollView::setBackground(const UBrush& brush)
{
    background_ = brush;
}

UValue* UScrollView::scrollPosition(int32_t orientation)
{
    if (orientation == 0)
        return horizontalBar_ != nullptr ? horizontalValue_ : nullptr;
    return verticalBar_ != nullptr ? verticalValue_ : nullptr;
}

int32_t UScrollView::scrollUnit(int32_t orientation) const
{
    return orientation == 0 ? horizontalUnit_ : verticalUnit_;
}

// ---- following the values

void UScrollView::update(CmObject* subject, int32_t code)
{
    if (code == UValue::kGoingAway || content_ == nullptr || client_ == nullptr)
        return;
    (void)subject;
    int32_t dx = 0;
    int32_t dy = 0;
    const URect contentFrame = content_->getFrame();
    // Compared in pixels: a position in steps may equal the old pixel offset by chance.
    const int32_t h = pixelsOf(horizontalValue_->getValue(), horizontalUnit_);
    if (h != horizontalOffset_) {
        horizontalOffset_ = h;
        dx = horizontalOffset_ + contentFrame.left;
    }
    const int32_t v = pixelsOf(verticalValue_->getValue(), verticalUnit_);
    if (v != verticalOffset_) {
        verticalOffset_ = v;
        dy = verticalOffset_ + contentFrame.top;
    }
    if (dx != 0 && header_ != nullptr && (scrollStyle_ & kHeaderFollows) != 0) {
        URect r(header_->getFrame());
        r.left -= dx;
        header_->setFrame(r, false);
        header_->redraw();
    }
    if (dx == 0 && dy == 0)
        return;
    auto* window = dynamic_cast<UWindow*>(getWindow());
    if (window != nullptr)
        window->paint(false);
    URect moved(contentFrame);
    moved.offset(-dx, -dy);
    content_->setFrame(moved, false);
    if (getWindow() == nullptr)
        return;
    scrollPicture(dx, dy);
}

void UScrollView::scrollPicture(int32_t dx, int32_t dy)
{
    UView* window = getWindow();
    const URect whole = client_->getLocalBounds();
    if (window->isDeferredDraw()) {
        client_->invalidateAll();
        return;
    }
    URect shifted(whole);
    shifted.offset(-dx, -dy);
    if (shifted.intersects(whole)) {
        UDrawPort port(client_);
        port.scrollRect(whole, UPoint(-dx, -dy));
        return;
    }
    if (!client_->isShown())
        return;
    // No pixel of the old picture stays: drawn whole in memory, then shown at once.
    UDrawPort port(client_, new (std::nothrow) UOffscreen(client_, whole));
    port.setBrush(background_);
    port.fillRect(whole);
    client_->draw(whole);
}

// ---- drawing

bool UScrollView::drawContent(const URect&)
{
    if ((scrollStyle_ & kBorder) != 0) {
        UDrawPort port(this);
        port.setOriginToFrame();
        port.setBrush(background_);
        port.fillRect(getFrameSize());
        control_scheme().drawSunkenBevel(port, getFrameSize(),
                                         content_ != nullptr && content_->isFocusView());
    }
    return true;
}

bool UScrollView::draw(const URect& rect)
{
    UView::draw(rect);
    if (hasCorner() && cornerRect().intersects(rect)) {
        UDrawPort port(this);
        port.setBrush(control_scheme().brush(kCornerBrush));
        port.fillRect(cornerRect());
    }
    return true;
}

bool UScrollView::refresh(const URect& rect)
{
    if (!isShown())
        return true;
    if (isDeferredDraw()) {
        invalidate(rect);
        return true;
    }
    UDrawPort port(this);
    port.setBrush(background_);
    port.fillRect(rect);
    draw(rect);
    return true;
}

void UScrollView::drawFrame(bool focused)
{
    if ((scrollStyle_ & kBorder) == 0 || !isShown())
        return;
    UDrawPort port(this);
    port.setOriginToFrame();
    control_scheme().drawSunkenBevel(port, getFrameSize(), focused);
}

void UScrollView::showFocus(bool show)
{
    drawFrame(show);
}

void UScrollView::showFocusFrame(bool show)
{
    showFocus(show);
}

// ---- mouse

bool UScrollView::mouseDown(const UPoint& point)
{
    if (the_controller == nullptr || (the_controller->getMessageButtons() & kMiddleButton) == 0)
        return UView::mouseDown(point);
    // The nested event loop may close the window meanwhile.
    addRef();
    showCursor(*this, kHandCursor);
    const int32_t startH = horizontalValue_->getValue();
    const int32_t startV = verticalValue_->getValue();
    UPoint last(point);
    while (getMouseButtons() != 0 && the_controller != nullptr && the_controller->processNextEvent()) {
        const UPoint p = getMouseLocal();
        if (p == last)
            continue;
        last = p;
        verticalValue_->setValueByUser(point.y + startV - p.y);
        horizontalValue_->setValueByUser(point.x + startH - p.x);
    }
    showCursor(*this, 0);
    release();
    return true;
}

int32_t UScrollView::handleMessage(FMessage& message)
{
    if (!message.isNamed("Wheel"))
        return 0;
    if (client_ == nullptr)
        return 1;
    const int32_t distance = message.getInt("Distance");
    if (verticalBar_ != nullptr) {
        const int32_t step = client_->getHeight() / 5;
        verticalValue_->setValueByUser(verticalValue_->getValue() - step * distance);
    } else if (horizontalBar_ != nullptr) {
        const int32_t step = client_->getWidth() / 5;
        horizontalValue_->setValueByUser(horizontalValue_->getValue() - step * distance);
    }
    return 1;
}

// ---- UScroller

CM_DEFINE_CLASS(UScroller, 0);

UScroller::UScroller() : view_(nullptr), nextTime_(kNotArmed), dx_(0), dy_(0) {}

UScroller::UScroller(const UScroller& other)
    : CmObject(other), view_(other.view_), nextTime_(other.nextTime_), dx_(other.dx_), dy_(other.dy_)
{
}

UScroller::~UScroller() = default;

void UScroller::reset()
{
    view_ = nullptr;
    nextTime_ = kNotArmed;
}

bool UScroller::shouldScroll(UView* dragged)
{
    dx_ = 0;
    dy_ = 0;
    if (dragged == nullptr)
        return false;
    URect visible;
    dragged->getVisibleRect(visible);
    if (visible.containsRect(dragged->getLocalBounds()))
        return false;
    view_ = nullptr;
    for (UView* v = dragged->getParent(); v != nullptr; v = v->getParent()) {
        if (v->isKindOf("UScrollView")) {
            view_ = static_cast<UScrollView*>(v);
            break;
        }
    }
    if (view_ == nullptr || view_->getClient() == nullptr)
        return false;
    UScrollClient* client = view_->getClient();
    const URect area(client->getWidth(), client->getHeight());
    const UPoint mouse = client->getMouseLocal();
    if (mouse.x < area.left + kMargin)
        dx_ = -(area.left - mouse.x + kMargin);
    else if (mouse.x > area.right - kMargin)
        dx_ = mouse.x - area.right + kMargin;
    if (mouse.y < area.top + kMargin)
        dy_ = -(area.top - mouse.y + kMargin);
    else if (mouse.y > area.bottom - kMargin)
        dy_ = mouse.y - area.bottom + kMargin;
    if (dx_ == 0 && dy_ == 0) {
        nextTime_ = kNotArmed;
        return false;
    }
    const uint32_t now = UController::tickCount();
    if (nextTime_ == kNotArmed) {
        nextTime_ = now + kDelay;
        return false;
    }
    return int32_t(now - nextTime_) > 0;
}

void UScroller::scroll()
{
    if (view_ == nullptr)
        return;
    if (dx_ != 0)
        view_->getHorizontalValue()->setValueByUser(view_->getHorizontalPosition() + dx_);
    if (dy_ != 0)
        view_->getVerticalValue()->setValueByUser(view_->getVerticalPosition() + dy_);
    flushDeferredChanges();
}
