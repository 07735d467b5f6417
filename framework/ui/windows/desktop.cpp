/*
 * Keeps the toolkit's windows in planes, each listed front to back, and finds, counts, places and
 * closes them. Searches and broadcasts share firstWindowWhere, which walks a copy of each plane's
 * list so that reordering during a visit does not upset it. The constructor publishes the desktop
 * in gDesktop and hooks pointer tracking into the idle pass; the destructor withdraws both. Screen
 * and main frame rectangles are measured anew on each call and returned in shared storage.
 */
#include "framework/ui/windows/desktop.h"

#include <climits>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/message.h"
#include "framework/ui/drawing/draw_device.h"
#include "framework/ui/windows/window_paint.h"
#include "platform/base/system.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"

namespace win = plat::win;

UDesktop* gDesktop = nullptr;

namespace {

// 1, or the number of monitors on the systems that count them (98 and later of the 9x kind,
// 2000 and later of the NT kind).
int32_t countMonitors()
{
    const plat::sys::OsInfo os = plat::sys::os_info();
    // Older systems do not know this metric and would answer 0, so the version has to be tested
    // first.
    if ((os.platform_id == 1 && os.minor > 9) || (os.platform_id == 2 && os.major > 4))
        return win::metric(win::Metric::CMonitors);
    return 1;
}

URect screenRectFor(int32_t monitors)
{
    // For one monitor this is the client size of a maximised window, which leaves out the taskbar;
    // for several it is the size of the rectangle around all of them.
    if (monitors == 1)
        return URect(win::metric(win::Metric::CxFullScreen), win::metric(win::Metric::CyFullScreen));
    return URect(win::metric(win::Metric::CxVirtualScreen), win::metric(win::Metric::CyVirtualScreen));
}

// The windows of a plane, front to back, as they stand.
std::vector<UWindow*> windowsOf(const UView* plane)
{
    std::vector<UWindow*> out;
    if (plane == nullptr)
        return out;
    CmIteratorRef it(plane->makeSubviewIterator());
    while (it && !it->isDone())
        out.push_back(static_cast<UWindow*>(it->next()));
    return out;
}

// Visits the windows plane by plane (each plane's windows as they stand when it is reached)
// until visit answers true; answers that window, or null.
template <typename Visit>
UWindow* firstWindowWhere(const UDesktop& desktop, Visit visit)
{
    for (int32_t i = 0; i < desktop.subviewCount(); ++i) {
        // planeAt can answer null, which windowsOf turns into an empty list.
        for (UWindow* window : windowsOf(desktop.planeAt(i))) {
            if (visit(window))
                return window;
        }
    }
    return nullptr;
}

bool sameHandle(UWindow* window, const void* value)
{
    return window->hasHWND(*static_cast<const win::WinId*>(value));
}

bool ofClass(UWindow* window, const void* value)
{
    return window->isOfClass(static_cast<const char*>(value));
}

void collectTree(UView* view, const char* className, CmContainer& out)
{
    // A view is added before its subviews, and the walk goes on below a match, so matching views
    // nested in one another are all collected.
    if (view->isKindOf(className))
        out.add(view);
    for (UView* sub = view->getFirstSubview(); sub != nullptr; sub = view->subviewAfter(sub))
        collectTree(sub, className, out);
}

// The hover tracking of the idle pass, when the pointer moved since the last pass.
void trackMovedPointer()
{
    if (the_controller != nullptr)
        the_controller->trackMovedMouse();
}

}  // namespace

// ---- UWindowPlane

CM_DEFINE_CLASS(UWindowPlane, 0);

UWindowPlane::UWindowPlane() = default;

UWindowPlane::UWindowPlane(const URect& frame) : UView(frame, "") {}

UWindowPlane::UWindowPlane(const UWindowPlane& other) : UView(other) {}

UWindowPlane::~UWindowPlane()
{
    // Has to happen here, before the UView destructor deals with the subviews that are left.
    dropUnowned();
}

bool UWindowPlane::addSubview(UView* view)
{
    // New windows go to the head of the list; frontOf relies on this when it takes the first
    // subview as the front window.
    return prependUnowned(view);
}

// ---- UDesktop

CM_DEFINE_CLASS(UDesktop, 0);

// monitorCount_ is set in the initialiser because getScreenRect, called first in the body, depends
// on it.
UDesktop::UDesktop() : monitorCount_(countMonitors())
{
    setFrameField(getScreenRect());
    updateFrame();
    UView::boundsFromFrame();
    gDesktop = this;
    // The idle pass tracks the pointer over the toolkit's windows when it has moved.
    if (the_controller != nullptr)
        the_controller->setTrackPointerHook(&trackMovedPointer);
    for (int i = 0; i < 5; ++i) {
        auto* plane = new (std::nothrow) UWindowPlane(getScreenRect());
        // A plane the desktop did not accept is released here, and a failed allocation is passed
        // over, so users of a plane must allow for null.
        if (plane != nullptr && !UView::addSubview(plane))
            plane->release();
    }
}

// A copy does not publish itself in gDesktop, so its destructor leaves the global and the hook
// alone.
UDesktop::UDesktop(const UDesktop& other) : UWindow(other), monitorCount_(other.monitorCount_) {}

UDesktop::~UDesktop()
{
    if (gDesktop != this)
        return;
    gDesktop = nullptr;
    if (the_controller != nullptr)
        the_controller->setTrackPointerHook(nullptr);
}

int32_t UDesktop::handleMessage(FMessage& message)
{
    int32_t answer = 0;
    firstWindowWhere(*this, [&](UWindow* window) {
        // An answer of 0 passes the message on to the next window; the first other answer ends the
        // walk and becomes the result.
        answer = window->handleMessage(message);
        return answer != 0;
    });
    return answer;
}

void UDesktop::updateFrame()
{
    setFrameField(getScreenRect());
}

UDrawDevice* UDesktop::getDrawDevice()
{
    if (UDrawDevice* device = boundDrawDevice()) {
        // The binding keeps its own reference, so the caller is given another one to release.
        device->addRef();
        return device;
    }
    return make_desktop_screen(this);
}

// Closing the desktop itself does nothing; closeAll is the way to close its windows.
void UDesktop::close() {}

namespace {

// The list given, or else the document plane's windows collected into documents.
const CmContainer* listOrDocuments(const CmContainer* list, const UView* plane, CmLinkedList& documents)
{
    // A given list is used as it stands, even when empty. The collected one lives in the caller's
    // variable, so the pointer returned stays valid for the caller's tiling or cascading.
    if (list != nullptr)
        return list;
    for (UWindow* window : windowsOf(plane))
        documents.append(window);
    return &documents;
}

}  // namespace

void UDesktop::tileWindows(bool horizontal, const CmContainer* list, const CmContainer* excluded)
{
    CmLinkedList documents;
    UWindow::tileWindows(horizontal, listOrDocuments(list, getDocumentPlane(), documents), excluded);
}

void UDesktop::cascadeWindows(const CmContainer* list, const CmContainer* excluded)
{
    CmLinkedList documents;
    UWindow::cascadeWindows(listOrDocuments(list, getDocumentPlane(), documents), excluded);
}

void UDesktop::emptyHook() {}

UView* UDesktop::planeAt(int32_t index) const
{
    CmIteratorRef it(makeSubviewIterator());
    // A negative index or one past the last plane matches nothing and gives null.
    for (int32_t i = 0; it && !it->isDone(); ++i) {
        CmObject* plane = it->next();
        if (i == index)
            return static_cast<UView*>(plane);
    }
    return nullptr;
}

namespace {

UWindow* frontOf(const UView* plane)
{
    return plane != nullptr ? static_cast<UWindow*>(plane->getFirstSubview()) : nullptr;
}

}  // namespace

UWindow* UDesktop::getModalWindow() const
{
    return frontOf(getModalPlane());
}

UWindow* UDesktop::getFrontPanel() const
{
    return frontOf(getPanelPlane());
}

UWindow* UDesktop::getFrontDocWindow() const
{
    return frontOf(getDocumentPlane());
}

UWindow* UDesktop::getFrontPlane2Window() const
{
    return frontOf(getPlane2());
}

UWindow* UDesktop::getLastPanel() const
{
    const UView* plane = getPanelPlane();
    return plane != nullptr ? static_cast<UWindow*>(plane->getLastSubview()) : nullptr;
}

UWindow* UDesktop::findWindow(WindowPredicate predicate, const void* value) const
{
    if (predicate == nullptr)
        return nullptr;
    return firstWindowWhere(*this, [&](UWindow* window) { return predicate(window, value); });
}

UWindow* UDesktop::findWindowByHWND(win::WinId handle) const
{
    return findWindow(&sameHandle, &handle);
}

UWindow* UDesktop::findWindowOfClass(const char* className) const
{
    return className != nullptr ? findWindow(&ofClass, className) : nullptr;
}

UWindow* UDesktop::findWindowAt(const UPoint& screen) const
{
    // The system answers with the topmost window at the point, so a toolkit window covered there
    // by another program's window is not found.
    const win::WinId handle = win::window_from_point({screen.x, screen.y});
    return handle ? findWindowByHWND(handle) : nullptr;
}

void UDesktop::collectWindows(const char* className, CmContainer& out) const
{
    firstWindowWhere(*this, [&](UWindow* window) {
        if (className == nullptr || window->isKindOf(className))
            out.add(window);
        // Answering false keeps the walk going through all the planes; the window returned by the
        // walk is of no interest here.
        return false;
    });
}

void UDesktop::collectViews(const char* className, CmContainer& out) const
{
    if (className == nullptr)
        return;
    firstWindowWhere(*this, [&](UWindow* window) {
        collectTree(window, className, out);
        return false;
    });
}

int32_t UDesktop::countWindows() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < subviewCount(); ++i) {
        // Counts the direct subviews of the planes, which are the windows, and not the views
        // inside them.
        if (const UView* plane = planeAt(i))
            count += plane->subviewCount();
    }
    return count;
}

void UDesktop::showAllPanels(bool hide)
{
    for (UWindow* panel : windowsOf(getPanelPlane())) {
        // A panel with this style bit is exempt from showing as well as hiding.
        if ((panel->getStyle() & kKeepPanel) != 0)
            continue;
        if (hide)
            panel->hide();
        else
            panel->show();
    }
}

const URect& UDesktop::getScreenRect() const
{
    // Each call overwrites this one rectangle, so a caller that needs the value for longer must
    // copy it, as screenRect does.
    static URect shared;
    shared = screenRectFor(monitorCount_);
    return shared;
}

void UDesktop::getScreenRectInto(URect& out) const
{
    out = getScreenRect();
}

URect UDesktop::screenRect()
{
    return gDesktop != nullptr ? URect(gDesktop->getScreenRect()) : screenRectFor(countMonitors());
}

const URect& UDesktop::getMainFrameArea() const
{
    static URect shared;
    const win::WinId frame = the_controller != nullptr ? the_controller->frameWindowHandle()
                                                       : win::WinId{};
    const win::Rect outer = win::window_rect(frame);
    // The frame's size counts and its position does not: a frame of 1000 by 700 sets 0, 4, 1000
    // and 660.
    shared.set(0, 4, outer.width(), outer.height() - 40);
    return shared;
}

URect& UDesktop::placeNewWindow(URect& rect) const
{
    const URect area(getMainFrameArea());
    if (UWindow* front = getFrontDocWindow()) {
        // The new window is centred on the front one and then moved to keep 16 units from the
        // edges of the area. With no front window it is centred in the area and no margin is
        // applied.
        rect.centerIn(front->getFrame());
        URect inside(area);
        inside.inset(16);
        rect.moveInside(inside);
    } else {
        rect.centerIn(area);
    }
    return rect;
}

bool UDesktop::closeAll()
{
    // Asked before any window is closed here, so a refusal ends the call with this loop not begun.
    if (!requestClose())
        return false;
    for (int32_t i = 0; i < subviewCount(); ++i) {
        UView* plane = planeAt(i);
        // The copy is needed because closing windows changes the plane's list. For a null plane it
        // is empty, so the lookup below is not reached.
        for (UWindow* window : windowsOf(plane)) {
            // Closing one window may destroy others (the windows it owns).
            if (plane->findSubview(&UView::isSameView, window) != nullptr)
                window->close();
        }
    }
    return true;
}
