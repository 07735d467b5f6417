/*
 * Shows the operator graph as boxes with node squares and connecting lines, and lets the mouse
 * edit it. The container view makes a box per operator and each box makes its node views; the
 * lines are not views but are read from the graph at each draw, by looking up the node views at
 * both ends. Pressing a node cuts or draws a connection, after which the container rebuilds its
 * order, while pressing a box moves it or opens an editor. Dragging a row of the template list
 * onto the diagram adds an operator.
 */
#include "mixer/operator_views.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/app/drag_pack.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/views/column_view.h"
#include "mixer/mixer_device.h"
#include "mixer/operator.h"
#include "mixer/operator_container.h"

// The names count at run time: open_operator_window makes the diagram and the list by name, and
// the isKindOf tests before the casts below compare against them.
CM_DEFINE_CLASS(ANodeView, 0);
CM_DEFINE_CLASS(AOperatorView, 0);
CM_DEFINE_CLASS(AOperatorContainerView, 0);
CM_DEFINE_CLASS(AOperatorListView, 0);
CM_DEFINE_CLASS(AOperatorWindow, 0);
CM_DEFINE_CLASS(AOperatorDisplay, 0);

namespace {

// System colour indexes.
constexpr int32_t kInputNodeColour = 11;
constexpr int32_t kOutputNodeColour = 15;
constexpr int32_t kNodeFrameColour = 20;
constexpr int32_t kUnplacedColour = 1;
constexpr int32_t kOnColour = 23;
constexpr int32_t kOffColour = 14;
constexpr int32_t kLineColour = 0;
constexpr int32_t kNameFont = 2;
constexpr int16_t kNotXorMode = 2;

// The one open window, entered by its constructors except the copy constructor, and cleared by the
// destructor.
AOperatorWindow* gOperatorWindow = nullptr;

// The operator a drag carries, none when it carries something else.
AOperator* dragged_operator(UDragPack* pack)
{
    if (pack == nullptr || !pack->hasObjectOfClass(-1, "AOperator")) return nullptr;
    for (int32_t i = 0; i < pack->objectCount(); ++i)
        if (CmObject* o = pack->getObjectDirect(i, "AOperator")) return static_cast<AOperator*>(o);
    return nullptr;
}

UPoint centre_of(const URect& r) { return UPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

}  // namespace

URect operator_box(AOperator* op, int32_t x, int32_t y)
{
    const int32_t chars = op != nullptr && op->name() != nullptr ? int32_t(std::strlen(op->name())) : 0;
    // A name of 10 characters gives a width of 77; a short or missing one stops at 32. The height
    // follows the side with more nodes: 3 inputs and 1 output give 11 * 3 + 8 = 41.
    const int32_t width = std::max(6 * chars + 17, 32);
    const int32_t nodes = op != nullptr ? std::max(op->numInputs(), op->numOutputs()) : 0;
    return URect(x, y, x + width, y + 11 * nodes + 8);
}

// ---- ANodeView

ANodeView::ANodeView() = default;

ANodeView::ANodeView(const URect& frame, ANode* node) : UView(frame, ""), node_(node) {}

ANodeView::ANodeView(const ANodeView& other) : UView(other), node_(other.node_) {}

ANodeView::~ANodeView() = default;

bool ANodeView::draw(const URect&)
{
    UDrawPort port(this);
    const URect all(0, 0, getFrame().width(), getFrame().height());
    port.setFillColor(node_ != nullptr && node_->isInput() ? kInputNodeColour : kOutputNodeColour);
    port.fillRect(all);
    port.setPenColor(kNodeFrameColour);
    port.frameRect(all);
    return true;
}

bool ANodeView::mouseDown(const UPoint&) { return true; }

// ---- AOperatorView

AOperatorView::AOperatorView() = default;

AOperatorView::AOperatorView(const URect& frame, AOperator* op) : UView(frame, ""), op_(op)
{
    if (op_ == nullptr) return;
    const int32_t w = frame.width();
    // Rows are 11 apart and squares 8 high: node 0 spans 3 to 11, node 1 spans 14 to 22. This must
    // agree with the height operator_box gives, which leaves 8 below the last square. Inputs sit
    // on the left edge, outputs on the right, and a null node leaves its row empty.
    for (int32_t i = 0; i < op_->numInputs(); ++i)
        if (ANode* n = op_->inputNode(i))
            if (auto* v = new (std::nothrow) ANodeView(URect(0, 3 + 11 * i, 8, 11 + 11 * i), n)) {
                addSubview(v);
            }
    for (int32_t j = 0; j < op_->numOutputs(); ++j)
        if (ANode* n = op_->outputNode(j))
            if (auto* v = new (std::nothrow) ANodeView(URect(w - 8, 3 + 11 * j, w, 11 + 11 * j), n)) {
                addSubview(v);
            }
}

AOperatorView::AOperatorView(const AOperatorView& other) : UView(other), op_(other.op_) {}

AOperatorView::~AOperatorView() = default;

ANodeView* AOperatorView::nodeViewOf(const ANode* node) const
{
    for (UView* v = getFirstSubview(); v != nullptr; v = subviewAfter(v))
        if (v->isKindOf("ANodeView") && static_cast<ANodeView*>(v)->node() == node) return static_cast<ANodeView*>(v);
    return nullptr;
}

bool AOperatorView::draw(const URect& rect)
{
    UDrawPort port(this);
    const int32_t w = getFrame().width();
    const int32_t h = getFrame().height();
    // The body stops 3 short of both sides, so the node squares, which start at the very edge,
    // stick out of it.
    const URect body(3, 0, w - 3, h);
    int32_t fill = kUnplacedColour;
    // An operator outside the processing order keeps the unplaced colour whether it is on or off.
    if (op_ != nullptr && op_->isScheduled()) fill = op_->isOn() ? kOnColour : kOffColour;
    port.setFillColor(fill);
    port.fillRect(body);
    port.setPenColor(0);
    port.frameRect(body);
    if (op_ != nullptr && op_->name() != nullptr) {
        port.setFont(control_scheme().font(kNameFont));
        port.drawStringInRect(op_->name(), URect(11, 0, w - 3, h), UDrawDevice::kAlignLeft, 0);
    }
    // Comes after the body, whose fill would otherwise cover the node squares.
    UView::draw(rect);
    return true;
}

bool AOperatorView::mouseDown(const UPoint& point)
{
    if (op_ == nullptr) return true;
    // The first match wins: the plug-in's own editor, then the send effects window for an operator
    // on a send, then the generic display. An operator with none of these takes the double-click
    // without effect, and no drag starts.
    if (the_controller != nullptr && the_controller->isDoubleClick()) {
        if (op_->hasEditor()) {
            op_->openEditor();
        } else if (op_->sendIndex() >= 0) {
            if (mixer_device != nullptr) mixer_device->openEditor(kSendEffectsWindow);
        } else if (op_->hasPlugin()) {
            if (auto* display = new (std::nothrow) AOperatorDisplay(URect(40, 40, 100, 200), op_)) display->show();
        }
        return true;
    }
    dragBox(point);
    return true;
}

void AOperatorView::dragBox(const UPoint& press)
{
    UView* diagram = getParent();
    UView* window = getWindow();
    if (diagram == nullptr || the_controller == nullptr) return;
    // Kept in screen coordinates like the mouse positions it is compared with. Local ones would
    // shift with the box as it moves and spoil the differences.
    UPoint last = press;
    localToScreen(last);
    addRef();   // the loop may rebuild the diagram
    while (the_controller->mouseButtons() != 0) {
        the_controller->flushChanges();
        UPoint now;
        UController::mouseLocation(now);
        if (now.x == last.x && now.y == last.y) continue;
        // Drawing is held back while the old and the new place are both invalidated, then one
        // paint shows the move without an in-between state.
        if (window != nullptr) window->setDeferredDraw(true);
        URect frame = getFrame();
        diagram->invalidate(frame);
        frame.offset(now.x - last.x, now.y - last.y);
        // A box dragged past the left or top edge is set back to 0: a left of -5 is offset by 5.
        // There is no limit to the right or below.
        if (frame.left < 0) frame.offset(-frame.left, 0);
        if (frame.top < 0) frame.offset(0, -frame.top);
        setFrame(frame, false);
        diagram->invalidate(frame);
        // The operator keeps the position, since rebuild places a new box from there and not from
        // the old view.
        if (op_ != nullptr) op_->setPosition(frame.left, frame.top);
        if (window != nullptr) {
            window->setDeferredDraw(false);
            static_cast<UWindow*>(window)->paint(false);
        }
        last = now;
    }
    the_controller->flushChanges();
    // Pairs with the addRef before the loop and may drop the last reference, so no member may be
    // used after it.
    release();
}

// ---- AOperatorContainerView

AOperatorContainerView::AOperatorContainerView() = default;

AOperatorContainerView::AOperatorContainerView(const URect& frame, AOperatorContainer* container)
    : UView(frame, ""), container_(container)
{
    rebuild();
}

AOperatorContainerView::AOperatorContainerView(const AOperatorContainerView& other)
    : UView(other), container_(other.container_)
{
}

AOperatorContainerView::~AOperatorContainerView() = default;

void AOperatorContainerView::setContainer(AOperatorContainer* container)
{
    container_ = container;
    rebuild();
    invalidateAll();
}

void AOperatorContainerView::rebuild()
{
    // Takes the first view until none is left, so the loop never steps on from a view that has
    // been released. The release gives up the reference the box was made with.
    while (UView* v = getFirstSubview()) {
        removeSubview(v);
        v->release();
    }
    builtCount_ = container_ != nullptr ? container_->operatorCount() : 0;
    if (container_ == nullptr) return;
    for (int32_t i = 0; i < container_->operatorCount(); ++i) {
        AOperator* op = container_->operatorAt(i);
        if (op == nullptr) continue;
        int32_t x = 0, y = 0;
        op->getPosition(&x, &y);
        if (auto* box = new (std::nothrow) AOperatorView(operator_box(op, x, y), op)) {
            addSubview(box);
        }
    }
}

ANodeView* AOperatorContainerView::findNodeView(const ANode* node) const
{
    // draw passes the null of an output that leads nowhere straight in and relies on getting null
    // back.
    if (node == nullptr) return nullptr;
    for (UView* v = getFirstSubview(); v != nullptr; v = subviewAfter(v))
        if (v->isKindOf("AOperatorView"))
            if (ANodeView* n = static_cast<AOperatorView*>(v)->nodeViewOf(node)) return n;
    return nullptr;
}

UPoint AOperatorContainerView::nodeCentre(const ANodeView* view) const
{
    // A node's frame is relative to its box and the box's frame to the diagram, so one offset is
    // enough: a square from (0, 3) to (8, 11) in a box at (100, 50) has its centre at (104, 57).
    UPoint c = centre_of(view->getFrame());
    if (const UView* box = view->getParent()) c = UPoint(c.x + box->getFrame().left, c.y + box->getFrame().top);
    return c;
}

bool AOperatorContainerView::draw(const URect& rect)
{
    if (container_ == nullptr) return UView::draw(rect);
    // The boxes point straight at operators, so after a change they are made anew before anything
    // is painted.
    if (container_->takeChanged()) rebuild();
    for (int32_t i = 0; i < container_->operatorCount(); ++i) {
        AOperator* op = container_->operatorAt(i);
        if (op == nullptr) continue;
        // Finds operators that have no box yet by looking for the view of their first output, or
        // first input when there is no output. An operator without nodes is passed over: the
        // search could never find it, and it would gain another box at each draw.
        ANode* node = op->outputNode(0);
        if (node == nullptr) node = op->inputNode(0);
        if (node == nullptr || findNodeView(node) != nullptr) continue;
        int32_t x = 0, y = 0;
        op->getPosition(&x, &y);
        if (auto* box = new (std::nothrow) AOperatorView(operator_box(op, x, y), op)) {
            addSubview(box);
        }
    }
    UView::draw(rect);
    UDrawPort port(this);
    port.setPenColor(kLineColour);
    // Runs after the subviews are drawn, so the lines lie over the boxes. Going by outputs alone
    // draws a connection once, not once from each end; a missing view at either end skips the
    // line.
    for (int32_t i = 0; i < container_->operatorCount(); ++i) {
        AOperator* op = container_->operatorAt(i);
        if (op == nullptr) continue;
        for (int32_t j = 0; j < op->numOutputs(); ++j) {
            ANode* out = op->outputNode(j);
            ANode* in = out != nullptr ? out->connectedNode(0) : nullptr;
            const ANodeView* from = findNodeView(out);
            const ANodeView* to = findNodeView(in);
            if (from == nullptr || to == nullptr) continue;
            port.moveTo(nodeCentre(from));
            port.lineTo(nodeCentre(to));
        }
    }
    return true;
}

bool AOperatorContainerView::mouseDown(const UPoint& point)
{
    // The search must reach into the boxes, as node views are children of a box and not of the
    // diagram. A press that hits no node takes the base class's path.
    UView* hit = findSubviewAt(point, true);
    if (hit == nullptr || !hit->isKindOf("ANodeView")) return UView::mouseDown(point);
    auto* pressed = static_cast<ANodeView*>(hit);
    // A press on a wired node only cuts its connection; drawing a new one takes a second press.
    // The processing order depends on the wiring, so it is rebuilt before the repaint.
    if (pressed->node() != nullptr && pressed->node()->isConnected()) {
        pressed->node()->disconnect(nullptr);
        if (container_ != nullptr) container_->rebuildOrder();
        invalidateAll();
        return true;
    }
    drawConnection(pressed, point);
    return true;
}

void AOperatorContainerView::drawConnection(ANodeView* pressed, const UPoint& press)
{
    if (the_controller == nullptr) return;
    // Pending changes run inside the loop and could let go of this view; the reference keeps it
    // until the release at the end.
    addRef();
    UDrawPort port(this);
    UPen pen;
    pen.setMode(kNotXorMode);
    port.setPen(pen);
    UPoint end = press;
    // Tells whether a line is on the screen now. The first pass then draws without erasing, and a
    // button already up on entry leaves nothing to erase.
    bool drawn = false;
    while (the_controller->mouseButtons() != 0) {
        the_controller->flushChanges();
        UPoint now;
        UController::mouseLocation(now);
        screenToLocal(now);
        // An unmoved mouse is skipped, as erasing and redrawing the same line would only flicker.
        if (drawn && now.x == end.x && now.y == end.y) continue;
        if (drawn) {   // the same line again erases it
            port.moveTo(press);
            port.lineTo(end);
        }
        end = now;
        port.moveTo(press);
        port.lineTo(end);
        drawn = true;
    }
    // Removes the last line before the result is known; a connection that is made gets its lasting
    // line from draw.
    if (drawn) {
        port.moveTo(press);
        port.lineTo(end);
    }
    the_controller->flushChanges();
    // Read once more because end holds the last place seen with the button down, and the mouse may
    // have moved since.
    UPoint release_at;
    UController::mouseLocation(release_at);
    screenToLocal(release_at);
    UView* hit = findSubviewAt(release_at, true);
    // Letting go over empty space, a box body or the pressed node itself leaves the graph as it
    // was.
    if (hit != nullptr && hit->isKindOf("ANodeView") && hit != pressed) {
        ANode* target = static_cast<ANodeView*>(hit)->node();
        if (target != nullptr && pressed->node() != nullptr) {
            target->connect(pressed->node());
            if (container_ != nullptr) container_->rebuildOrder();
            invalidateAll();
        }
    }
    release();
}

bool AOperatorContainerView::acceptsDrag(const UPoint&, UDragPack* pack) { return dragged_operator(pack) != nullptr; }

bool AOperatorContainerView::dragMoved(const UPoint&, UDragPack* pack) { return dragged_operator(pack) != nullptr; }

int32_t AOperatorContainerView::drop(const UPoint& point, UDragPack* pack)
{
    AOperator* templ = dragged_operator(pack);
    if (templ == nullptr || container_ == nullptr) return UDragPack::kResultNothing;
    // The dragged operator is the template and stays in its list. From here on only the operator
    // that addOperator answers is used; null means none was added, and the drag ends without a
    // result.
    AOperator* added = container_->addOperator(templ);
    if (added == nullptr) return UDragPack::kResultNothing;
    added->setPosition(point.x, point.y);
    // Made at once at the drop point. The next draw adds no second box for it: it either rebuilds
    // them all or finds the node views made here.
    if (auto* box = new (std::nothrow) AOperatorView(operator_box(added, point.x, point.y), added)) {
        addSubview(box);
    }
    invalidateAll();
    return UDragPack::kResultCopied;
}

// ---- AOperatorListView

AOperatorListView::AOperatorListView() = default;

AOperatorListView::AOperatorListView(AOperatorList* list) : list_(list) {}

AOperatorListView::AOperatorListView(const AOperatorListView& other) : UMatrixDef(other), list_(other.list_) {}

AOperatorListView::~AOperatorListView() = default;

bool AOperatorListView::drawCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row)
{
    // Only column 0 has text. Other columns, and rows without a named operator, count as drawn and
    // stay empty.
    if (columnId != 0 || list_ == nullptr) return true;
    AOperator* op = list_->at(row);
    if (op == nullptr || op->name() == nullptr) return true;
    URect place = cell;
    place.offset(3, 0);
    port.setFont(control_scheme().font(0));
    port.drawStringInRect(op->name(), place, UDrawDevice::kAlignLeft, 0);
    return true;
}

bool AOperatorListView::clickCell(UDrawPort&, const URect&, int32_t, int32_t row, bool fromKeyboard)
{
    if (fromKeyboard) return false;
    AOperator* op = list_ != nullptr ? list_->at(row) : nullptr;
    // waitForDrag tells a drag from a plain click, which starts nothing. The pack carries the
    // template itself, and the reference to the pack is given up once doDragDrop returns.
    if (op != nullptr && the_controller != nullptr && the_controller->waitForDrag()) {
        UView* source = getOwner() != nullptr ? static_cast<UView*>(getOwner()->getMatrixClient()) : nullptr;
        if (auto* pack = new (std::nothrow) UDragPack(op, source, 0)) {
            pack->doDragDrop();
            pack->release();
        }
    }
    return true;
}

bool AOperatorListView::selectRow(int32_t) { return true; }

// ---- AOperatorWindow

AOperatorWindow::AOperatorWindow() { gOperatorWindow = this; }

AOperatorWindow::AOperatorWindow(const URect& frame) : GEditor(frame, kWindowStyle) { gOperatorWindow = this; }

// A copy does not enter itself in gOperatorWindow, which stays with the window that set it.
AOperatorWindow::AOperatorWindow(const AOperatorWindow& other) : GEditor(other) {}

AOperatorWindow::~AOperatorWindow()
{
    // The test matters for a window that is not the registered one, such as a copy: its end must
    // not clear the pointer to another.
    if (gOperatorWindow == this) gOperatorWindow = nullptr;
}

// Only answers the window that is up, or null; open_operator_window is what makes one.
AOperatorWindow* AOperatorWindow::open() { return gOperatorWindow; }

// ---- AOperatorDisplay

AOperatorDisplay::AOperatorDisplay() = default;

AOperatorDisplay::AOperatorDisplay(const URect& frame, AOperator* op) : GEditor(frame, kWindowStyle)
{
    // The generic parameter view of the operator's plug-in shows no controls yet: the window
    // keeps the frame's size.
    if (op != nullptr && op->name() != nullptr) setName(op->name());
}

AOperatorDisplay::AOperatorDisplay(const AOperatorDisplay& other) : GEditor(other) {}

AOperatorDisplay::~AOperatorDisplay() = default;

// ---- opening

AOperatorWindow* open_operator_window()
{
    // A second request brings the existing window to the front, so there are never two diagrams
    // from here.
    if (gOperatorWindow != nullptr) {
        gOperatorWindow->activate();
        return gOperatorWindow;
    }
    auto* window = new (std::nothrow) AOperatorWindow(URect(60, 60, 60 + 640, 60 + 400));
    if (window == nullptr) return nullptr;
    window->setName("Operators");
    UPoint client;
    // The views are laid out from the client area, not from the 640 by 400 frame: the list takes
    // the left 140 and the diagram the width that remains.
    window->getClientSize(client);
    constexpr int32_t kListWidth = 140;
    // Without a class registry neither view can be made, and the window opens empty.
    if (gClassRegistry != nullptr) {
        auto* diagram = static_cast<AOperatorContainerView*>(gClassRegistry->newInstance("AOperatorContainerView"));
        if (diagram != nullptr) {
            diagram->setFrame(URect(kListWidth, 0, client.x, client.y), false);
            diagram->setSizing(int16_t(UView::kKeepLeft | UView::kKeepTop));
            // The container may be null when no graph exists; the diagram then has no boxes.
            diagram->setContainer(operator_container);
            diagram->show();   // made by name: a view starts hidden
            window->addSubview(diagram);
        }
        auto* listDef = static_cast<AOperatorListView*>(gClassRegistry->newInstance("AOperatorListView"));
        if (listDef != nullptr) {
            listDef->setList(operator_templates);
            auto* columns = new (std::nothrow) UColumnList(3);
            // The column is 124 wide, less than the list's 140, which also has to hold the
            // vertical bar.
            if (columns != nullptr) columns->addColumn(kListWidth - 16, "Operators");
            auto* list = new (std::nothrow)
                UMatrixView(URect(0, 0, kListWidth, client.y), short(UScrollView::kVerticalBar | UScrollView::kHeaderStrip),
                            listDef, columns);
            if (list != nullptr) {
                list->setRowHeight(16);
                // Counted once, when the window is made; without a template list there are no
                // rows.
                list->setRowCount(operator_templates != nullptr ? operator_templates->count() : 0);
                list->setSizing(int16_t(UView::kKeepTop));
                window->addSubview(list);
            } else {
                // The matrix view takes over the definition and the columns when it is made. If it
                // could not be, both are still owned here and are given up, the columns by
                // release.
                delete listDef;
                if (columns != nullptr) columns->release();
            }
        }
    }
    window->show();
    return window;
}

void invalidate_operator_window()
{
    // Does nothing while no window is open, so callers need not ask first.
    if (gOperatorWindow != nullptr) gOperatorWindow->invalidateAll();
}
