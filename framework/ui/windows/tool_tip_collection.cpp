/*
 * Keeps tip records apart from the views and hands them to a window's tool-tip control only on
 * demand. showAt gathers the views under a point, takes the first record in list order that
 * belongs to one of them and registers it through the window's UToolTipHost side; viewMoved and
 * removeView later update or withdraw that registration. The records hold bare view pointers, so a
 * view has to call removeView before it goes and while getWindow still finds its window.
 */
#include "framework/ui/windows/tool_tip_collection.h"

#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/ui/views/view.h"

UToolTipCollection* gToolTipCollection = nullptr;

namespace {

// The program's collection: built by the static constructors before the main routine, taken
// down by the exit list after it returns.
struct ProgramCollection {
    UToolTipCollection collection;
    ProgramCollection() { gToolTipCollection = &collection; }
    ~ProgramCollection() { gToolTipCollection = nullptr; }
    ProgramCollection(const ProgramCollection&) = delete;
    ProgramCollection& operator=(const ProgramCollection&) = delete;
} programCollection;

// Null comes back both for a view outside a window and for a window that does not implement
// UToolTipHost; the callers treat the two alike and skip the control.
UToolTipHost* hostOf(UView* view)
{
    return view != nullptr ? dynamic_cast<UToolTipHost*>(view->getWindow()) : nullptr;
}

// The shown views under point (in view's content coordinates), front-most first, every
// matching branch walked.
void collectViewsAt(UView& view, const UPoint& point, std::vector<UView*>& found)
{
    for (UView* sub = view.getLastSubview(); sub != nullptr; sub = view.subviewBefore(sub)) {
        if (!sub->isShown())
            continue;
        // A fresh copy for each sibling, because parentToLocal changes the point in place and the
        // next sibling needs the parent's coordinates again.
        UPoint local(point);
        sub->parentToLocal(local);
        if (sub->contentContains(local)) {
            found.push_back(sub);
            collectViewsAt(*sub, local, found);
        }
    }
}

}  // namespace

CM_DEFINE_CLASS(UToolTip, 0);

UToolTip::UToolTip() : view_(nullptr), registered_(0) {}

UToolTip::UToolTip(UView* view, const char* text) : view_(view), text_(text), registered_(0) {}

UToolTip::UToolTip(const UToolTip& other)
    : FShared(other), view_(other.view_), text_(other.text_), registered_(other.registered_)
{
}

UToolTip::~UToolTip() = default;

CM_DEFINE_CLASS(UToolTipCollection, 0);

UToolTipCollection::UToolTipCollection() : current_(nullptr)
{
    tips_.setOwnsObjects(true);
}

UToolTipCollection::UToolTipCollection(const UToolTipCollection& other)
    : FShared(other), tips_(other.tips_), current_(other.current_)
{
}

UToolTipCollection::~UToolTipCollection() = default;

bool UToolTipCollection::add(UView* view, const char* text)
{
    if (view == nullptr)
        return false;
    auto* tip = new (std::nothrow) UToolTip(view, text);
    if (tip == nullptr)
        return false;
    // The list takes over the new tip only when the append succeeds; after a failure it is still
    // held here and has to be released.
    if (!tips_.append(tip)) {
        tip->release();
        return false;
    }
    return true;
}

bool UToolTipCollection::removeView(UView* view)
{
    CmIteratorRef it(tips_.makeIterator());
    // Collected first and removed after the walk, since taking a tip out inside the loop would
    // change the list under its iterator.
    std::vector<UToolTip*> leaving;
    while (it && !it->isDone()) {
        auto* tip = static_cast<UToolTip*>(it->next());
        if (tip->getView() == view)
            leaving.push_back(tip);
    }
    for (UToolTip* tip : leaving) {
        if (tip->isRegistered()) {
            if (UToolTipHost* host = hostOf(view))
                host->removeToolTip(view);
        }
        tips_.remove(tip);
    }
    if (view != nullptr && current_ == view)
        current_ = nullptr;
    return true;
}

void UToolTipCollection::viewMoved(UView* view)
{
    CmIteratorRef it(tips_.makeIterator());
    while (it && !it->isDone()) {
        auto* tip = static_cast<UToolTip*>(it->next());
        if (tip->getView() != view)
            continue;
        if (tip->isRegistered()) {
            if (UToolTipHost* host = hostOf(view))
                host->addToolTip(view, tip->getText().getText(), true);
        }
        // Only the first record of the view counts, registered or not: showAt stops at that same
        // record, so it does not register a later one of the same view.
        return;
    }
}

bool UToolTipCollection::showAt(UView* window, const UPoint& point)
{
    if (window == nullptr)
        return true;
    std::vector<UView*> under;
    collectViewsAt(*window, point, under);
    if (under.empty())
        return true;
    CmIteratorRef it(tips_.makeIterator());
    while (it && !it->isDone()) {
        auto* tip = static_cast<UToolTip*>(it->next());
        bool isUnder = false;
        // Only membership is tested, so the order of adding decides and not the depth: when a
        // panel's tip was added before its button's, a point over both picks the panel's.
        for (UView* view : under)
            isUnder = isUnder || view == tip->getView();
        if (!isUnder)
            continue;
        if (!tip->isRegistered()) {
            UToolTipHost* host = dynamic_cast<UToolTipHost*>(window);
            // A window that is no host, or that refuses the tool, leaves the record unregistered,
            // so the next showAt tries again.
            if (host != nullptr && host->addToolTip(tip->getView(), tip->getText().getText(), false)) {
                tip->setRegistered(true);
                current_ = tip->getView();
            }
        }
        break;
    }
    return true;
}

void UToolTipCollection::unregisterAll()
{
    CmIteratorRef it(tips_.makeIterator());
    while (it && !it->isDone()) {
        auto* tip = static_cast<UToolTip*>(it->next());
        if (!tip->isRegistered())
            continue;
        UView* view = tip->getView();
        if (view == nullptr || view->getWindow() == nullptr)
            continue;
        if (UToolTipHost* host = hostOf(view))
            host->removeToolTip(view);
        tip->setRegistered(false);
    }
    current_ = nullptr;
}

int32_t UToolTipCollection::handleMessage(FMessage&)
{
    return 0;
}
