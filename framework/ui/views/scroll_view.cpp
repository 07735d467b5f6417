/*
 * Shows a large content view through a smaller client view and moves it by two integer values, one
 * per axis. Bars, wheel, middle-button drag and callers do not move the content themselves: they
 * set a value, whose notification reaches update, and update shifts the content's frame and the
 * picture. In the other direction, a change of the content's or client's size goes to
 * updateScrollBars, which refits range and page of the bars. UScroller drives the same values
 * while something is dragged near the client's edge. Values count in pixels, or in steps of the
 * scroll unit when that is above 0.
 */
#include "framework/ui/views/scroll_view.h"

#include <algorithm>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/scroll_bar.h"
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

// Range, page and steps of one bar over the visible and total extents along its axis.
void fitBar(UScrollBar& bar, int32_t visible, int32_t total, int32_t unit, bool raiseFirst)
{
    // Raised before the conversion, the extents are at least one pixel; raised after it, they are
    // at least one step, so 5 pixels at unit 20, which round to 0, count as 1.
    if (raiseFirst) {
        visible = std::max(1, visible);
        total = std::max(1, total);
    }
    if (unit > 0) {
        // Rounds to the nearest step: at unit 20, 205 visible of 1000 pixels become 10 of 50
        // steps, which gives line step 1, page step 9, page size 10 and maximum 40.
        visible = (visible + unit / 2) / unit;
        total = (total + unit / 2) / unit;
    }
    if (!raiseFirst) {
        visible = std::max(1, visible);
        total = std::max(1, total);
    }
    bar.setLineStep(unit > 0 ? 1 : visible / 5);
    bar.setPageStep(visible - visible / 10);
    // The page is limited to the total, so content smaller than the client gives a maximum of 0
    // and never a negative one.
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
    // The kind is checked before the cast because a client may be detached or sit in some other
    // parent; callers must handle null.
    UView* parent = getParent();
    return parent != nullptr && parent->isKindOf("UScrollView") ? static_cast<UScrollView*>(parent)
                                                                 : nullptr;
}

bool UScrollClient::refresh(const URect& rect)
{
    UScrollView* owner = scrollView();
    if (owner == nullptr || !isShown())
        return true;
    // While drawing is deferred the area is just marked, and the later paint covers it together
    // with others.
    if (isDeferredDraw()) {
        invalidate(rect);
        return true;
    }
    UDrawPort port(this);
    // The client has no brush of its own; the background is the scroll view's and must be filled
    // before the content draws over it.
    port.setBrush(owner->getBackground());
    port.fillRect(rect);
    draw(rect);
    return true;
}

bool UScrollClient::parentResized(const URect& oldBounds)
{
    return UView::parentResized(oldBounds);
}

bool UScrollClient::setSubviewFrame(UView* view, const URect& rect, bool redraw)
{
    if (!UView::setSubviewFrame(view, rect, redraw))
        return false;
    // Content that is resized through its parent gets matching bars here. Scrolling calls the
    // content's setFrame directly instead, since a mere move leaves the extents as they are.
    if (UScrollView* owner = scrollView())
        owner->updateScrollBars();
    return true;
}

// ---- UScrollView

CM_DEFINE_CLASS(UScrollView, 0);

UScrollView::UScrollView()
    : scrollStyle(0), content(nullptr), client(nullptr), header(nullptr),
      barMargins(-1, -1, -1, -1), horizontalBar(nullptr), verticalBar(nullptr),
      horizontalValue(new UIntValue(0, 0)), verticalValue(new UIntValue(0, 0)),
      horizontalOffset(0), verticalOffset(0), horizontalUnit(-1), verticalUnit(-1),
      background(control_scheme().brush(kBackgroundBrush))
{
    // Both values exist from construction to destruction, with or without bars, so the position
    // methods need no null check.
    horizontalValue->addDependent(this);
    verticalValue->addDependent(this);
}

UScrollView::UScrollView(const URect& frame, int style, UView* view)
    : UView(frame, ""), scrollStyle(uint32_t(style)), content(view), client(nullptr),
      header(nullptr), barMargins(-1, -1, -1, -1), horizontalBar(nullptr),
      verticalBar(nullptr), horizontalValue(new UIntValue(0, 0)),
      verticalValue(new UIntValue(0, 0)), horizontalOffset(0), verticalOffset(0),
      horizontalUnit(-1), verticalUnit(-1),
      background(control_scheme().brush(kBackgroundBrush))
{
    // The base constructor laid out bounds before this class could inset them.
    boundsFromFrame();
    // Comes after the bounds are set, because clientRect measures the area inside the border.
    client = new (std::nothrow) UScrollClient(clientRect());
    if (client != nullptr) {
        client->setSizing(int16_t(kClientSizing));
        if (content != nullptr)
            client->addSubview(content);
        addSubview(client);
    } else if (content != nullptr) {
        // The constructor took over the content's reference; with no client to hold the view, it
        // has to be given up here.
        content->release();
        content = nullptr;
    }
    horizontalValue->addDependent(this);
    verticalValue->addDependent(this);
    const URect contentFrame = content != nullptr ? content->getFrame() : URect();
    if ((scrollStyle & kHorizontalBar) != 0) {
        // A provisional range; when there is content, updateScrollBars at the end of the
        // constructor replaces it with the fitting one.
        horizontalValue->setMax(10);
        horizontalBar = new (std::nothrow) UScrollBar(horizontalBarRect(), 0, horizontalValue);
        if (horizontalBar != nullptr) {
            // A frame's left edge is the negative scroll position: content at -8 is content
            // scrolled by 8.
            horizontalBar->setCurrent(-contentFrame.left);
            horizontalBar->setSizing(int16_t(kHorizontalBarSizing));
            addSubview(horizontalBar);
        }
    }
    if ((scrollStyle & kVerticalBar) != 0) {
        verticalValue->setMax(10);
        verticalBar = new (std::nothrow) UScrollBar(verticalBarRect(), 1, verticalValue);
        if (verticalBar != nullptr) {
            verticalBar->setCurrent(-contentFrame.top);
            verticalBar->setSizing(int16_t(kVerticalBarSizing));
            addSubview(verticalBar);
        }
    }
    updateScrollBars();
}

UScrollView::UScrollView(const UScrollView& other)
    : UView(other), UScrollHost(), scrollStyle(other.scrollStyle), content(nullptr),
      client(nullptr), header(nullptr), barMargins(other.barMargins),
      horizontalBar(nullptr), verticalBar(nullptr), horizontalValue(new UIntValue(0, 0)),
      verticalValue(new UIntValue(0, 0)), horizontalOffset(0), verticalOffset(0),
      horizontalUnit(other.horizontalUnit), verticalUnit(other.verticalUnit),
      background(other.background)
{
    // The copy listens to new values of its own, so scrolling it does not move the original. It
    // has neither client nor bars, though the style bits are copied.
    horizontalValue->addDependent(this);
    verticalValue->addDependent(this);
}

UScrollView::~UScrollView()
{
    for (UIntValue* value : {horizontalValue, verticalValue}) {
        // Unregistering comes first: a value set through setHorizontalValue or setVerticalValue
        // may outlive this view and would go on notifying it.
        value->removeDependent(this);
        value->release();
    }
}

// ---- layout

int32_t UScrollView::barThickness()
{
    return control_scheme().metric(kBarMetric);
}

bool UScrollView::hasCorner() const
{
    // The style bit asks for the corner without both bars; otherwise it appears just when both
    // bars really exist.
    return (scrollStyle & kCornerBox) != 0 || (horizontalBar != nullptr && verticalBar != nullptr);
}

URect UScrollView::clientRect() const
{
    const int32_t t = barThickness();
    // In local coordinates, inside the border. With a bar thickness of 16, an area of 200 x 100
    // with both bars and no header leaves (0, 0, 184, 84).
    URect r(0, (scrollStyle & kHeaderStrip) != 0 ? kHeaderHeight : 0, getWidth(), getHeight());
    if ((scrollStyle & kVerticalBar) != 0)
        r.right -= t;
    if ((scrollStyle & kHorizontalBar) != 0)
        r.bottom -= t;
    return r;
}

URect UScrollView::horizontalBarRect() const
{
    const int32_t t = barThickness();
    URect r(0, getHeight() - t, getWidth(), getHeight());
    // Stops short of the corner square, so that the two bars do not overlap and a corner box stays
    // free.
    if ((scrollStyle & (kVerticalBar | kCornerBox)) != 0)
        r.right -= t;
    // Margins shorten the bar to leave room beside it; 0 and the initial -1 both mean none.
    if (barMargins.left > 0)
        r.left += barMargins.left;
    if (barMargins.right > 0)
        r.right -= barMargins.right;
    return r;
}

URect UScrollView::verticalBarRect() const
{
    const int32_t t = barThickness();
    URect r(getWidth() - t, (scrollStyle & kHeaderStrip) != 0 ? kHeaderHeight : 0, getWidth(),
            getHeight());
    if ((scrollStyle & (kHorizontalBar | kCornerBox)) != 0)
        r.bottom -= t;
    if (barMargins.top > 0)
        r.top += barMargins.top;
    if (barMargins.bottom > 0)
        r.bottom -= barMargins.bottom;
    return r;
}

URect UScrollView::cornerRect() const
{
    const int32_t t = barThickness();
    return URect(getWidth() - t, getHeight() - t, getWidth(), getHeight());
}

void UScrollView::boundsFromFrame()
{
    if ((scrollStyle & kBorder) == 0) {
        UView::boundsFromFrame();
        return;
    }
    // A bordered frame of 200 x 100 gets the bounds (2, 2, 198, 98). Subviews are laid out in
    // these bounds and so stay off the bevel.
    const URect& f = getFrame();
    setBounds(URect(kBorderInset, kBorderInset, f.width() - kBorderInset, f.height() - kBorderInset));
}

bool UScrollView::parentResized(const URect& oldBounds)
{
    UView::parentResized(oldBounds);
    // Refitting the bars can change the position and with it the content; until the deferral ends,
    // the client's refresh only marks areas instead of drawing them one by one.
    if (client != nullptr)
        client->setDeferredDraw(true);
    updateScrollBars();
    if (hasCorner())
        invalidate(cornerRect());
    if (client != nullptr)
        client->setDeferredDraw(false);
    return true;
}

void UScrollView::updateScrollBars()
{
    if (content == nullptr || client == nullptr)
        return;
    // The client's size is the visible part and the content's frame the total. Must run after a
    // change to either of them, to a unit or to a bound value.
    if (horizontalBar != nullptr)
        fitBar(*horizontalBar, client->getWidth(), content->getFrame().width(), horizontalUnit,
               true);
    if (verticalBar != nullptr)
        fitBar(*verticalBar, client->getHeight(), content->getFrame().height(), verticalUnit,
               false);
}

// ---- content, header, values

bool UScrollView::setContent(UView* view)
{
    // Without a client nothing can hold the view, but its reference was handed over all the same,
    // so it is released and the call still answers true.
    if (client == nullptr) {
        if (view != nullptr)
            view->release();
        return true;
    }
    // Once the client has let the old content go, its reference is dropped here.
    if (content != nullptr && client->removeSubview(content))
        content->release();
    content = view;
    if (content != nullptr && !client->addSubview(content))
        content = nullptr;
    updateScrollBars();
    return true;
}

bool UScrollView::setHeader(UView* view)
{
    // When refused, the view is not released: the reference stays with the caller.
    if ((scrollStyle & kHeaderStrip) == 0)
        return false;
    if (header != nullptr && removeSubview(header))
        header->release();
    header = view;
    if (header != nullptr && !addSubview(header))
        header = nullptr;
    return true;
}

bool UScrollView::setScrollUnits(int32_t horizontal, int32_t vertical)
{
    // Positions are read in the new unit from here on: at unit 20, position 3 means 60 pixels.
    horizontalUnit = horizontal;
    verticalUnit = vertical;
    updateScrollBars();
    return true;
}

void UScrollView::bindValue(UIntValue*& field, UIntValue* value, UScrollBar* bar)
{
    // Null or the value already bound changes nothing and takes no reference.
    if (value == nullptr || value == field)
        return;
    // The view takes its own reference and the caller keeps its one. Two scroll views bound to one
    // value scroll together, as both are its dependents.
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
    bindValue(horizontalValue, value, horizontalBar);
}

void UScrollView::setVerticalValue(UIntValue* value)
{
    bindValue(verticalValue, value, verticalBar);
}

int32_t UScrollView::getHorizontalPosition() const
{
    return horizontalValue->getValue();
}

void UScrollView::setHorizontalPosition(int32_t position)
{
    // Setting the value is enough: update moves the content when the value reports the change.
    horizontalValue->setValue(position);
}

int32_t UScrollView::getVerticalPosition() const
{
    return verticalValue->getValue();
}

void UScrollView::setVerticalPosition(int32_t position)
{
    verticalValue->setValue(position);
}

bool UScrollView::scrollBy(int32_t direction, bool page)
{
    UScrollBar* bar = nullptr;
    // Directions 1 and -1 go right and left, 2 and -2 down and up. An axis without a bar answers
    // false, because the step sizes are kept in the bar.
    if (direction == 1 || direction == -1)
        bar = horizontalBar;
    else if (direction == 2 || direction == -2)
        bar = verticalBar;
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
    barMargins.left = left;
    barMargins.right = right;
    if (horizontalBar != nullptr) {
        horizontalBar->setFrame(horizontalBarRect(), true);
        horizontalBar->redraw();
    }
    updateScrollBars();
}

void UScrollView::setVerticalBarMargins(int32_t top, int32_t bottom)
{
    barMargins.top = top;
    barMargins.bottom = bottom;
    if (verticalBar != nullptr) {
        verticalBar->setFrame(verticalBarRect(), true);
        verticalBar->redraw();
    }
    updateScrollBars();
}

void UScrollView::setBackground(const UBrush& brush)
{
    // Nothing is redrawn here; the brush shows with the next drawing.
    background = brush;
}

UValue* UScrollView::scrollPosition(int32_t orientation)
{
    // The value exists even without a bar, but is handed out only when the axis has one.
    if (orientation == 0)
        return horizontalBar != nullptr ? horizontalValue : nullptr;
    return verticalBar != nullptr ? verticalValue : nullptr;
}

int32_t UScrollView::scrollUnit(int32_t orientation) const
{
    return orientation == 0 ? horizontalUnit : verticalUnit;
}

// ---- following the values

void UScrollView::update(CmObject*, int32_t code)
{
    // A value that is going away must not be read any more, and without content or client there is
    // nothing to move.
    if (code == UValue::kGoingAway || content == nullptr || client == nullptr)
        return;
    int32_t dx = 0;
    int32_t dy = 0;
    const URect contentFrame = content->getFrame();
    // Compared in pixels: a position in steps may equal the old pixel offset by chance.
    const int32_t h = pixelsOf(horizontalValue->getValue(), horizontalUnit);
    if (h != horizontalOffset) {
        horizontalOffset = h;
        // Measured from where the content really is: offset 100 with the left edge at -80 gives
        // 20, while content already at -100 gives 0 and stays put.
        dx = horizontalOffset + contentFrame.left;
    }
    const int32_t v = pixelsOf(verticalValue->getValue(), verticalUnit);
    if (v != verticalOffset) {
        verticalOffset = v;
        dy = verticalOffset + contentFrame.top;
    }
    if (dx != 0 && header != nullptr && (scrollStyle & kHeaderFollows) != 0) {
        URect r(header->getFrame());
        // Only the left edge moves, so the header grows to the left by dx and its right end still
        // covers the strip.
        r.left -= dx;
        header->setFrame(r, false);
        header->redraw();
    }
    if (dx == 0 && dy == 0)
        return;
    // The window paints before the content moves, because scrollPicture copies pixels already on
    // the screen and would carry outdated ones along.
    auto* window = dynamic_cast<UWindow*>(getWindow());
    if (window != nullptr)
        window->paint(false);
    URect moved(contentFrame);
    moved.offset(-dx, -dy);
    // Set without a redraw, since scrollPicture brings the pixels up to date at less cost.
    content->setFrame(moved, false);
    if (getWindow() == nullptr)
        return;
    scrollPicture(dx, dy);
}

void UScrollView::scrollPicture(int32_t dx, int32_t dy)
{
    UView* window = getWindow();
    const URect whole = client->getLocalBounds();
    // Needs a window, which update has checked. Copying pixels makes no sense while drawing is
    // deferred, so the whole client is marked instead.
    if (window->isDeferredDraw()) {
        client->invalidateAll();
        return;
    }
    URect shifted(whole);
    shifted.offset(-dx, -dy);
    // In a client 100 high, dy 30 leaves 70 rows of the old picture to copy, while dy 120 leaves
    // none and everything is drawn anew.
    if (shifted.intersects(whole)) {
        UDrawPort port(client);
        port.scrollRect(whole, UPoint(-dx, -dy));
        return;
    }
    if (!client->isShown())
        return;
    // No pixel of the old picture stays: drawn whole in memory, then shown at once.
    UDrawPort port(client, new (std::nothrow) UOffscreen(client, whole));
    // Drawing the client does not fill its background, so the memory picture needs it first, as in
    // refresh.
    port.setBrush(background);
    port.fillRect(whole);
    client->draw(whole);
}

// ---- drawing

bool UScrollView::drawContent(const URect&)
{
    if ((scrollStyle & kBorder) != 0) {
        UDrawPort port(this);
        // The border lies outside the bounds, so the origin has to move to the frame before it can
        // be drawn.
        port.setOriginToFrame();
        port.setBrush(background);
        port.fillRect(getFrameSize());
        control_scheme().drawSunkenBevel(port, getFrameSize(),
                                         content != nullptr && content->isFocusView());
    }
    return true;
}

bool UScrollView::draw(const URect& rect)
{
    UView::draw(rect);
    // No subview covers the corner square, so it is painted here, after the subviews.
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
    port.setBrush(background);
    port.fillRect(rect);
    draw(rect);
    return true;
}

void UScrollView::drawFrame(bool focused)
{
    if ((scrollStyle & kBorder) == 0 || !isShown())
        return;
    // Draws just the bevel and no background, so a change of focus leaves the content's pixels
    // alone.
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
    show_cursor_number(*this, kHandCursor);
    const int32_t startH = horizontalValue->getValue();
    const int32_t startV = verticalValue->getValue();
    UPoint last(point);
    // Events are processed inside the loop so that the picture follows during the drag. It ends
    // with the buttons released, the controller gone or no further event to process; the
    // controller is tested each time as an event may end it.
    while (getMouseButtons() != 0 && the_controller != nullptr && the_controller->processNextEvent()) {
        const UPoint p = getMouseLocal();
        if (p == last)
            continue;
        last = p;
        // Reckoned from the press and not from the last point, so errors do not add up. Pressed at
        // y 100 with value 50, the mouse at 80 gives 70: the content follows the hand upwards.
        verticalValue->setValueByUser(point.y + startV - p.y);
        horizontalValue->setValueByUser(point.x + startH - p.x);
    }
    show_cursor_number(*this, 0);
    // Balances the addRef above and may delete the view, so no member may be used after it.
    release();
    return true;
}

int32_t UScrollView::handleMessage(FMessage& message)
{
    // 0 passes the message on as not handled; a wheel message counts as handled even when there is
    // nothing to scroll.
    if (!message.isNamed("Wheel"))
        return 0;
    if (client == nullptr)
        return 1;
    const int32_t distance = message.getInt("Distance");
    if (verticalBar != nullptr) {
        const int32_t step = client->getHeight() / 5;
        // A positive distance scrolls back: with a client 200 high the step is 40, so value 100
        // and distance 1 give 60. The horizontal axis gets the wheel only when there is no
        // vertical bar.
        verticalValue->setValueByUser(verticalValue->getValue() - step * distance);
    } else if (horizontalBar != nullptr) {
        const int32_t step = client->getWidth() / 5;
        horizontalValue->setValueByUser(horizontalValue->getValue() - step * distance);
    }
    return 1;
}

// ---- UScroller

CM_DEFINE_CLASS(UScroller, 0);

UScroller::UScroller() : view(nullptr), nextTime(kNotArmed), dx(0), dy(0) {}

UScroller::UScroller(const UScroller& other)
    : CmObject(other), view(other.view), nextTime(other.nextTime), dx(other.dx), dy(other.dy)
{
}

UScroller::~UScroller() = default;

void UScroller::reset()
{
    // The view is not counted, so the pointer must not be kept beyond the drag; disarming makes
    // the next one wait for the full delay again.
    view = nullptr;
    nextTime = kNotArmed;
}

bool UScroller::shouldScroll(UView* dragged)
{
    dx = 0;
    dy = 0;
    if (dragged == nullptr)
        return false;
    URect visible;
    dragged->getVisibleRect(visible);
    // A dragged view that is wholly visible needs no scrolling.
    if (visible.containsRect(dragged->getLocalBounds()))
        return false;
    view = nullptr;
    // The nearest enclosing scroll view is taken, so of nested ones the innermost scrolls.
    for (UView* v = dragged->getParent(); v != nullptr; v = v->getParent()) {
        if (v->isKindOf("UScrollView")) {
            view = static_cast<UScrollView*>(v);
            break;
        }
    }
    if (view == nullptr || view->getClient() == nullptr)
        return false;
    UScrollClient* client = view->getClient();
    const URect area(client->getWidth(), client->getHeight());
    const UPoint mouse = client->getMouseLocal();
    // The distance grows the further the mouse goes: if kMargin were 10, x 3 would give -7 and x
    // -5 would give -15; in a client 200 wide, x 195 would give 5.
    if (mouse.x < area.left + kMargin)
        dx = -(area.left - mouse.x + kMargin);
    else if (mouse.x > area.right - kMargin)
        dx = mouse.x - area.right + kMargin;
    if (mouse.y < area.top + kMargin)
        dy = -(area.top - mouse.y + kMargin);
    else if (mouse.y > area.bottom - kMargin)
        dy = mouse.y - area.bottom + kMargin;
    if (dx == 0 && dy == 0) {
        // Leaving the margin disarms the timer, so a mouse that merely crosses the edge does not
        // scroll.
        nextTime = kNotArmed;
        return false;
    }
    const uint32_t now = UController::tickCount();
    // The first call with the mouse in the margin only starts the delay. It is not armed again
    // afterwards, so once the delay is over each call answers true while the mouse stays there.
    if (nextTime == kNotArmed) {
        nextTime = now + kDelay;
        return false;
    }
    // The signed difference survives a wrap of the tick counter: for a due time of 5, a tick of
    // 0xFFFFFFFF gives -6, not yet due, and a tick of 7 gives 2.
    return int32_t(now - nextTime) > 0;
}

void UScroller::scroll()
{
    if (view == nullptr)
        return;
    // Uses the distances of the last shouldScroll call, so that one must come first and have
    // answered true.
    if (dx != 0)
        view->getHorizontalValue()->setValueByUser(view->getHorizontalPosition() + dx);
    if (dy != 0)
        view->getVerticalValue()->setValueByUser(view->getVerticalPosition() + dy);
    flush_deferred_changes();
}
