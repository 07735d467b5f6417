/*
 * Turns mouse presses, keys and messages that reach a view into gestures, navigation, Edit tests
 * and undoable moves. A press goes to the subviews first, then to a manipulator that runs the
 * whole gesture before mouseDown returns; its result is offered to a viewer, and to the
 * manipulator source only if that viewer declines. The base class answers its item operations with
 * neutral defaults, and the subclass replaces them with ones that work on subviews. The lazily
 * made selection feeds the Edit tests, the hilite and the "Move" action, which passes through the
 * action processor and is carried out by the do, undo and redo messages.
 */
#include "framework/app/viewer.h"

#include <cstring>
#include <new>
#include "framework/app/action.h"
#include "framework/app/action_processor.h"
#include "framework/app/clipboard.h"
#include "framework/app/editor.h"
#include "framework/app/manipulator.h"
#include "framework/app/selection.h"
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/controller.h"
#include "framework/core/linked_list.h"
#include "framework/core/message.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/windows/window.h"
#include "platform/win/input/focus.h"

CM_DEFINE_ABSTRACT_CLASS(GManipulatorSource, 0);
CM_DEFINE_CLASS(GViewer, 0);
CM_DEFINE_CLASS(GViewViewer, 0);

namespace {

constexpr char kLeftKey = 11;
constexpr char kDownKey = 14;
// Either bit alone blocks navigation: modifiers 5 give 5 & 6 = 4, so keyDown leaves the arrow key
// unconsumed.
constexpr char kAltOrCtrl = 2 | 4;

// Null when the message's "Action" object is not a GAction, so callers test the result before they
// pass it to named.
GAction* actionOf(const FMessage& message)
{
    return dynamic_cast<GAction*>(message.getObject("Action"));
}

// Exact, case-sensitive match; the action must not be null.
bool named(const GAction* action, const char* name)
{
    return std::strcmp(action->getName().text(), name) == 0;
}

}  // namespace

// ---- GViewer

GViewer::GViewer() = default;

GViewer::GViewer(const URect& frame, FShared* model) : GView(frame, model) {}

GViewer::GViewer(const URect& frame, const char* name) : GView(frame, nullptr)
{
    setName(name);
}

// The three pointers keep their null initialisers instead of being copied, so the two destructors
// never release the same reference.
GViewer::GViewer(const GViewer& other) : GView(other) {}

GViewer::~GViewer()
{
    if (source_ != nullptr)
        source_->release();
    if (selection_ != nullptr)
        selection_->release();
}

int32_t GViewer::handleMessage(FMessage& message)
{
    if (message.hasId(GAction::kPerform)) {
        GAction* action = actionOf(message);
        if (action != nullptr && (named(action, "PageUp") || named(action, "PageDown"))) {
            const int32_t direction = named(action, "PageUp") ? kPageUp : kPageDown;
            UView* parent = getParent();
            // The climb starts above the direct parent, and the nearest UScrollView ends it even
            // when it cannot scroll, so an outer one is never paged in its place. A refused page
            // falls through to GView.
            for (UView* up = parent != nullptr ? parent->getParent() : nullptr; up != nullptr;
                 up = up->getParent()) {
                if (!up->isKindOf("UScrollView"))
                    continue;
                auto* host = dynamic_cast<UScrollHost*>(up);
                if (host != nullptr && host->scrollPage(direction))
                    return -1;
                break;
            }
        }
        return GView::handleMessage(message);
    }
    if (message.hasId(GAction::kTest)) {
        GAction* action = actionOf(message);
        // Tests outside the "Edit" category are answered 0 here and never reach GView.
        if (action == nullptr || std::strcmp(action->getCategory().text(), "Edit") != 0)
            return 0;
        // An existing selection is enough, even an empty one, whereas the actions below need at
        // least one selected item.
        if (named(action, "SelectAll"))
            return getSelection() != nullptr ? 1 : 0;
        if (named(action, "Delete") || named(action, "Cut") || named(action, "Copy") ||
            named(action, "SelectNone")) {
            GSelection* selection = getSelection();
            return selection != nullptr && selection->count() > 0 ? 1 : 0;
        }
        if (named(action, "Paste"))
            return gClipboard.count() > 0 ? 1 : 0;
        return 0;
    }
    return GView::handleMessage(message);
}

// Overrides of hiliteSelection must accept the null passed here. It runs after the subviews have
// drawn, so their drawing cannot cover the hilite.
bool GViewer::draw(const URect& rect)
{
    UView::draw(rect);
    hiliteSelection(nullptr);
    return true;
}

bool GViewer::mouseDown(const UPoint& point)
{
    if (UView::mouseDown(point))
        return true;
    if (source_ == nullptr)
        return false;
    // A press while a gesture tracks (the loop pumps messages) starts nothing.
    if (manipulating_)
        return true;
    // The flag is static and so covers all viewers. It is set before the manipulator is made, and
    // both ways out from here must clear it, or later presses would be swallowed for good.
    manipulating_ = true;
    // The source may go while the gesture runs (the viewer may be given another).
    GManipulatorSource* source = source_;
    source->addRef();
    // The viewer's own manipulator takes precedence; the source is asked only when there is none.
    GManipulator* manipulator = createManipulator(source, point);
    if (manipulator == nullptr)
        manipulator = source->createManipulator(this, point);
    if (manipulator == nullptr) {
        source->release();
        manipulating_ = false;
        return false;
    }
    // The gesture pumps messages: the viewer's window may close meanwhile.
    addRef();
    if (editor_ != nullptr)
        editor_->setManipulating(true);
    // The window keeps the mouse while the gesture runs, so that a release outside every
    // window of the program still reaches the loop.
    plat::win::WinId captured{};
    if (auto* window = dynamic_cast<UWindow*>(getWindow())) {
        const plat::win::WinId handle = window->getHWND();
        // When the window already holds the mouse, captured stays zero, and the code after the
        // gesture leaves that earlier capture alone.
        if (handle && plat::win::capture_window() != handle) {
            plat::win::set_capture(handle);
            captured = handle;
        }
    }
    manipulator->track();
    // The capture may have moved elsewhere while messages were pumped, so it is given up only if
    // this window still has it.
    if (captured && plat::win::capture_window() == captured)
        plat::win::release_capture();
    // The member is read again because a detach during the gesture sets it to null.
    if (editor_ != nullptr)
        editor_->setManipulating(false);
    // The manipulator may name another viewer than the one pressed, and that one gets the first
    // chance at the result. The fallback is still the source held since the press, even if the
    // viewer has been given a new one.
    GViewer* receiver = manipulator->getViewer() != nullptr ? manipulator->getViewer() : this;
    if (!receiver->applyManipulation(manipulator))
        source->manipulationDone(manipulator);
    // The viewer's own reference goes last because it may be the final one; no member may be used
    // after it.
    manipulator->release();
    source->release();
    manipulating_ = false;
    release();
    return true;
}

bool GViewer::mouseUp(const UPoint&)
{
    return false;
}

bool GViewer::mouseMoved(const UPoint& point)
{
    if (source_ != nullptr)
        source_->mouseMoved(point);
    return false;
}

bool GViewer::mouseEntered(const UPoint& point)
{
    // Without a source the controller's current cursor is left as it is.
    if (source_ == nullptr)
        return true;
    // The controller keeps a reference of its own.
    UCursor* cursor = source_->cursorAt(point);
    // A null cursor is passed on too.
    if (the_controller != nullptr)
        the_controller->setCursor(cursor, this);
    if (cursor != nullptr)
        cursor->release();
    return true;
}

bool GViewer::mouseExited(const UPoint&)
{
    return true;
}

// True only for a stroke with modifier bits and neither character nor code: modifiers 2 with code
// 0 qualifies, modifiers 2 with code 11 does not. The stroke carries no position, so the source is
// given the current mouse point.
bool GViewer::modifierOnly(const UKeyStroke& key)
{
    if (key.modifiers == 0 || key.character != 0 || key.code != 0)
        return false;
    if (source_ != nullptr)
        source_->mouseMoved(getMouseLocal());
    return true;
}

bool GViewer::keyDown(const UKeyStroke& key)
{
    if (modifierOnly(key))
        return false;
    if (key.code >= kLeftKey && key.code <= kDownKey && (key.modifiers & kAltOrCtrl) == 0) {
        FMessage navigation("Navigation");
        navigation.addInt("Direction", key.code);
        // The cast keeps the value within 0 to 255: a signed byte 0x80 arrives as 128, not -128.
        navigation.addInt("Modifiers", static_cast<unsigned char>(key.modifiers));
        // Only an answer of 1 or more consumes the key; 0 and -1 both leave it unhandled.
        return handleMessage(navigation) >= 1;
    }
    return false;
}

bool GViewer::keyUp(const UKeyStroke& key)
{
    modifierOnly(key);
    return false;
}

bool GViewer::detachFromWindow(UView* parent)
{
    // The editor is not counted, so the pointer is dropped before the view leaves the window.
    setEditor(nullptr);
    return UView::detachFromWindow(parent);
}

bool GViewer::attachToWindow(UView* parent)
{
    UView* window = getWindow();
    // The kind test is what makes the static_cast valid. In another kind of window editor_ stays
    // as it was, and while it is null actionProcessor uses the program's processor.
    if (window != nullptr && window->isKindOf("GEditor"))
        setEditor(static_cast<GEditor*>(window));
    return UView::attachToWindow(parent);
}

void GViewer::setManipulator(GManipulatorSource* source)
{
    if (source_ != nullptr) {
        GManipulatorSource* old = source_;
        // Cleared before the old source is told, so that a call it makes back into the viewer
        // finds no source.
        source_ = nullptr;
        old->setViewer(nullptr);
        old->release();
    }
    source_ = source;
    if (source_ != nullptr) {
        source_->addRef();
        source_->setViewer(this);
    }
}

GManipulator* GViewer::createManipulator(GManipulatorSource*, const UPoint&)
{
    return nullptr;
}

bool GViewer::applyManipulation(GManipulator*)
{
    return false;
}

bool GViewer::manipulationFeedback(GManipulator*, const UPoint&)
{
    return false;
}

bool GViewer::directManipulate(GManipulator*, const UPoint&)
{
    return false;
}

void GViewer::spareHook(CmObject*) {}

// Once made, the selection stays the same until the destructor. A failed creation is not
// remembered: the caller gets null and the next call tries again.
GSelection* GViewer::getSelection()
{
    if (selection_ == nullptr)
        selection_ = createSelection();
    return selection_;
}

GSelection* GViewer::createSelection()
{
    return new (std::nothrow) GSelectionList(this);
}

// Neutral default like the item operations below: draw calls the hilite on a plain viewer too,
// without effect.
bool GViewer::unhiliteSelection(GSelection*)
{
    return false;
}

bool GViewer::hiliteSelection(GSelection*)
{
    return false;
}

bool GViewer::selectionBounds(CmContainer*, URect& rect)
{
    rect.set(0, 0, 0, 0);
    return false;
}

CmObject* GViewer::itemAt(const UPoint&)
{
    return nullptr;
}

bool GViewer::itemsInRect(const URect&, CmContainer*)
{
    return false;
}

bool GViewer::getItemRect(CmObject*, URect&)
{
    return false;
}

bool GViewer::constrainPoint(UPoint&, GManipulator*)
{
    return true;
}

int32_t GViewer::anchorOffset(int32_t, GSelection*)
{
    return 0;
}

// An editor's answer is final: if it has no processor the result is null, not the program's
// processor.
GActionProcessorBase* GViewer::actionProcessor()
{
    if (editor_ != nullptr)
        return editor_->getActionProcessor();
    return gActionProcessor;
}

// ---- GViewViewer

GViewViewer::GViewViewer() = default;

GViewViewer::GViewViewer(const URect& frame, FShared* model) : GViewer(frame, model) {}

GViewViewer::GViewViewer(const GViewViewer& other) : GViewer(other) {}

GViewViewer::~GViewViewer()
{
    // Recorded moves hold this viewer as their target; none may outlive it.
    if (GActionProcessorBase* processor = actionProcessor())
        processor->removeTarget(this);
}

// A move takes two passes. Perform only prepares the action, with its views and this viewer as
// target, and hands it to the processor; the do, undo and redo messages shift the frames.
int32_t GViewViewer::handleMessage(FMessage& message)
{
    GAction* action = actionOf(message);
    if (message.hasId(GAction::kPerform) && action != nullptr && named(action, "Move")) {
        GSelection* selection = getSelection();
        GActionProcessorBase* processor = actionProcessor();
        if (selection == nullptr || processor == nullptr)
            return 0;
        // The views are copied into a list of their own, so undo and redo move the same views even
        // after the selection has changed.
        auto* views = new (std::nothrow) CmLinkedList;
        if (views == nullptr)
            return 0;
        views->addAll(*selection);
        action->addAttribute("Views", views, true);
        views->release();
        action->setTarget(this);
        processor->perform(action);
        return 1;
    }
    const bool undoing = message.hasId(GAction::kUndo);
    if (message.hasId(GAction::kDo) || undoing || message.hasId(GAction::kRedo)) {
        if (action == nullptr)
            return 0;
        if (!named(action, "Move"))
            return GViewer::handleMessage(message);
        auto* views = dynamic_cast<CmContainer*>(action->getAttribute("Views"));
        auto* offset = dynamic_cast<UPoint*>(action->getAttribute("Offset"));
        if (views == nullptr || offset == nullptr)
            return -1;
        // Works on a copy, so the action's "Offset" keeps its sign: with (10, -5), undo moves by
        // (-10, 5) and a later redo by (10, -5) again.
        UPoint by(*offset);
        if (undoing)
            by.set(-by.x, -by.y);
        CmIteratorRef it(views->makeIterator());
        while (it && !it->isDone()) {
            auto* view = dynamic_cast<UView*>(it->next());
            // The iterator has already advanced in next, so skipping an object that is not a view
            // cannot stall the loop.
            if (view == nullptr)
                continue;
            URect frame(view->getFrame());
            frame.offset(by);
            view->setFrame(frame, true);
        }
        // Reached only after the views have been moved; a move lacking its attributes returns
        // earlier without setting this.
        action->setReversible(true);
        return 1;
    }
    return GViewer::handleMessage(message);
}

bool GViewViewer::setHiliteOfSelection(bool hilited)
{
    GSelection* selection = getSelection();
    if (selection == nullptr)
        return true;
    CmIteratorRef it(selection->makeIterator());
    while (it && !it->isDone()) {
        if (auto* view = dynamic_cast<UView*>(it->next()))
            view->setHilited(hilited);
    }
    return true;
}

bool GViewViewer::unhiliteSelection(GSelection*)
{
    return setHiliteOfSelection(false);
}

bool GViewViewer::hiliteSelection(GSelection*)
{
    return setHiliteOfSelection(true);
}

// A null container or one without views leaves the inverted rectangle and still answers true, so
// callers recognise "nothing" by the left edge 100000 lying beyond the right edge -100000.
bool GViewViewer::selectionBounds(CmContainer* container, URect& rect)
{
    rect.set(100000, 100000, -100000, -100000);
    if (container == nullptr)
        return true;
    CmIteratorRef it(container->makeIterator());
    while (it && !it->isDone()) {
        if (auto* view = dynamic_cast<UView*>(it->next()))
            rect.unionWith(view->getFrame());
    }
    return true;
}

CmObject* GViewViewer::itemAt(const UPoint& point)
{
    UView* found = findSubviewAt(point, true);
    // The search can answer the viewer itself, which is background and must not count as one of
    // its own items.
    return found == this ? nullptr : found;
}

// Appends to what the container already holds, and the answer covers only this call's additions.
// Views nested deeper are not looked at, although itemAt can return them.
bool GViewViewer::itemsInRect(const URect& rect, CmContainer* container)
{
    if (container == nullptr)
        return false;
    bool added = false;
    for (UView* view = getFirstSubview(); view != nullptr; view = subviewAfter(view)) {
        if (view->getFrame().intersects(rect)) {
            container->add(view);
            added = true;
        }
    }
    return added;
}

bool GViewViewer::getItemRect(CmObject* item, URect& rect)
{
    // This test also guards the static_cast below. Any view passes, whether or not it belongs to
    // this viewer.
    if (item == nullptr || !item->isKindOf("UView"))
        return false;
    rect = static_cast<UView*>(item)->getFrame();
    return true;
}
