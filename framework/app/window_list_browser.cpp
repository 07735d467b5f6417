/*
 * Lists the desktop's windows as a tree and runs button commands on windows taken from it. An
 * announcement by the desktop reaches GWindowsInformer::update, which empties the tree and expands
 * it again through getChildren. A button's value reaches GWindowsBrowserView::update, which passes
 * OK and cancel on to the enclosing window and runs the other commands itself. Those commands
 * first gather their windows in a list and then act on it, since acting can change the tree. The
 * startup hook fills the defaults group and installs browserFactory, through which the window or
 * dialog form is made.
 */
#include "framework/app/window_list_browser.h"

#include <new>
#include <vector>
#include "framework/app/tree.h"
#include "framework/app/tree_selection.h"
#include "framework/app/tree_view.h"
#include "framework/app/tree_viewer.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/linked_list.h"
#include "framework/core/message.h"
#include "framework/core/messenger.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/option_menu.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/menus/menu_bar.h"
#include "framework/ui/values/string_list_value.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/desktop.h"

// Windows and views are not copied: their factories make empty objects, clones are null.
CM_DEFINE_CLASS_RECORD_(GWindowsInformer, 0, &cmMakeInstance<GWindowsInformer>)
CmObject* GWindowsInformer::clone() const { return nullptr; }
CM_DEFINE_CLASS_RECORD_(GWindowsBrowserView, 0, &cmMakeInstance<GWindowsBrowserView>)
CmObject* GWindowsBrowserView::clone() const { return nullptr; }
CM_DEFINE_CLASS_RECORD_(GWindowsBrowserWindow, 0, &cmMakeInstance<GWindowsBrowserWindow>)
CmObject* GWindowsBrowserWindow::clone() const { return nullptr; }
CM_DEFINE_CLASS_RECORD_(GWindowsBrowserDialog, 0, &cmMakeInstance<GWindowsBrowserDialog>)
CmObject* GWindowsBrowserDialog::clone() const { return nullptr; }

namespace {

// The startup hook, the window's constructor and its destructor must all reach the same group
// through this name, or a stored place is not found again.
constexpr const char* kBrowserGroup = "GWindowsBrowser";
constexpr int32_t kWindowSide = 350;

// The scheme's layout metrics.
constexpr int32_t kBrowserMargin = 0;
constexpr int32_t kBrowserButtonHeight = 1;
constexpr int32_t kBrowserButtonWidth = 2;

struct BrowserMetrics {
    int32_t margin;
    int32_t buttonHeight;
    int32_t buttonWidth;
};

// The button width is one and a half times the scheme's metric. Multiplying before the integer
// division keeps the rounding small: a metric of 75 gives 225 / 2 = 112.
BrowserMetrics browserMetrics()
{
    const UScheme& scheme = control_scheme();
    return {scheme.metric(kBrowserMargin), scheme.metric(kBrowserButtonHeight),
            scheme.metric(kBrowserButtonWidth) * 3 / 2};
}

// Null while there is no defaults pool, so callers test the result and go on without stored
// values.
FDefaults* browserGroup()
{
    return gDefaultPool != nullptr ? gDefaultPool->getGroup(kBrowserGroup, 0) : nullptr;
}

// The caller receives the tree's first reference; the informer's constructor gives it back once
// its base holds the tree.
GTree* makeDesktopTree()
{
    return new GTree(nullptr, gDesktop, 0);
}

// The class test must come before the static_cast. Other subjects give null, which the update
// methods ignore.
UValue* valueOf(CmObject* subject)
{
    return subject != nullptr && subject->isKindOf("UValue") ? static_cast<UValue*>(subject) : nullptr;
}

bool isBrowserView(UView* view, void*)
{
    return view != nullptr && view->isKindOf("GWindowsBrowserView");
}

UWindow* asWindow(CmObject* object)
{
    return object != nullptr && object->isKindOf("UWindow") ? static_cast<UWindow*>(object) : nullptr;
}

// Null when the object's own memory cannot be had.
UWindow* browserFactory(bool dialog)
{
    if (dialog)
        return new (std::nothrow) GWindowsBrowserDialog();
    return new (std::nothrow) GWindowsBrowserWindow();
}

// The group's start values; the Window menu makes its browser through this unit.
bool startWindowsBrowser()
{
    if (FDefaults* group = browserGroup()) {
        group->setInt("Width", kWindowSide);
        group->setInt("Height", kWindowSide);
        // An XPos of -1 means that no place is stored yet; the window's constructor then centres
        // the window and does not read the other values.
        group->setInt("XPos", -1);
        group->setInt("YPos", -1);
    }
    // Installed even without a defaults group, so the browser can be made in either case.
    set_windows_browser_factory(&browserFactory);
    return true;
}

FInitializer gWindowsBrowserInitializer(&startWindowsBrowser, "GWindowsBrowser", nullptr);

}  // namespace

// The cast relies on isBrowserView having checked the class of the view found.
GWindowsBrowserView* windows_browser_view_of(UWindow* window)
{
    if (window == nullptr)
        return nullptr;
    return static_cast<GWindowsBrowserView*>(window->findSubview(&isBrowserView, nullptr));
}

// ---- GWindowsInformer

GWindowsInformer::GWindowsInformer() : GTreeInformer(makeDesktopTree(), kInformerNoRename | kInformerNoMove)
{
    // The informer's reference keeps the tree.
    tree()->release();
    // Expanding waits for the constructor body, where virtual calls on the informer already reach
    // this class's getChildren.
    tree()->expandAll();
    if (gDesktop != nullptr)
        gDesktop->addDependent(this);
}

// Undoes the registration made in the constructor, so that the desktop does not announce changes
// to a destroyed informer.
GWindowsInformer::~GWindowsInformer()
{
    if (gDesktop != nullptr)
        gDesktop->removeDependent(this);
}

void GWindowsInformer::update(CmObject* subject, int32_t code)
{
    // The null test matters when there is no desktop: a null subject would otherwise equal
    // gDesktop and start a rebuild.
    if (subject == nullptr || subject != gDesktop)
        return GTreeInformer::update(subject, code);
    rebuild();
}

void GWindowsInformer::rebuild()
{
    // The viewers are gathered once because they are needed both before and after the tree is
    // refilled.
    std::vector<GTreeViewerBase*> shown;
    CmIteratorRef it(viewers().makeIterator());
    while (it && !it->isDone()) {
        if (auto* viewer = dynamic_cast<GTreeViewerBase*>(it->next()))
            shown.push_back(viewer);
    }
    // Selection and focus refer to entries of the old tree, so they are dropped before clear()
    // takes those entries away.
    for (GTreeViewerBase* viewer : shown) {
        viewer->getTreeSelection()->removeAll();
        viewer->setFocusEntry(nullptr);
    }
    tree()->clear();
    tree()->expandAll();
    for (GTreeViewerBase* viewer : shown) {
        // A viewer whose window is going away is not drawn again.
        if (!viewer->isAttached())
            continue;
        viewer->fitToContent();
        viewer->redraw();
    }
}

const char* GWindowsInformer::nameOf(CmObject* object)
{
    UWindow* window = asWindow(object);
    return window != nullptr ? window->getName().getText() : nullptr;
}

int32_t GWindowsInformer::iconOf(CmObject*, bool, UBitmap*& icon)
{
    icon = nullptr;
    return -1;
}

bool GWindowsInformer::clickCell(GTreeEntry* entry, const URect&, int32_t, GViewer* viewer, int32_t kind)
{
    auto* treeViewer = dynamic_cast<GTreeViewerBase*>(viewer);
    if (treeViewer != nullptr && treeViewer->isDialogMode())
        return false;
    if (kind != 1 || entry == nullptr)
        return false;
    UWindow* window = asWindow(entry->object());
    if (window == nullptr)
        return false;
    window->activate();
    // Focus then goes to the window of the informer's first viewer, which need not be the viewer
    // that was clicked.
    if (the_controller != nullptr)
        if (auto* first = dynamic_cast<UView*>(viewerAt(0)))
            the_controller->focusWindowOf(first);
    return true;
}

// True also for a window that owns no others; getChildren then just adds nothing.
bool GWindowsInformer::isContainer(CmObject* object)
{
    return object != nullptr && object->isKindOf("UWindow");
}

bool GWindowsInformer::getChildren(CmObject* object, CmContainer* children, int32_t*)
{
    UWindow* window = asWindow(object);
    // The root takes this path too, so the desktop must itself pass asWindow for its windows to be
    // listed.
    if (window == nullptr || children == nullptr)
        return true;
    CmIteratorRef it(window->getOwnedWindows().makeIterator());
    while (it && !it->isDone())
        children->add(it->next());
    return true;
}

// ---- GWindowsBrowserView

GWindowsBrowserView::GWindowsBrowserView() = default;

GWindowsBrowserView::GWindowsBrowserView(const URect& frame) : UView(frame, nullptr)
{
    const BrowserMetrics metrics = browserMetrics();
    const int32_t m = metrics.margin;
    const int32_t h = metrics.buttonHeight;
    const int32_t w = metrics.buttonWidth;
    URect inset = getLocalBounds();
    inset.inset(m, m);

    informer_ = new GWindowsInformer();
    URect treeFrame = inset;
    // The tree gives up the button column and one margin. With a 350 wide frame, margin 8 and
    // button width 90, the inset runs from 8 to 342, the tree ends at 244 and the buttons start at
    // 252.
    treeFrame.right -= m + w;
    treeView_ = new GTreeView(treeFrame, informer_, 0x11A);
    treeView_->setSizing(0xF00);
    addSubview(treeView_);

    const int32_t x = inset.right - w;
    int32_t y = inset.top;
    // Captures y by reference, so each button lands at the current y, and the code after a call
    // must advance it. setOwner ties the button to this view under the tag that update switches
    // on.
    auto button = [&](const char* title, int32_t tag, int32_t height) {
        auto* control = new UTextButton(URect(x, y, x + w, y + height), 0, nullptr, title);
        control->setSizing(0x600);
        control->setOwner(this, tag);
        addSubview(control);
    };
    button("OK", kOk, h);

    y += h + 2 * m;
    // The order must match kSelected, kCascaded and kAll (0, 1, 2), because the value's number is
    // used directly as the mode.
    static const char* const kModeTexts[] = {"Selected", "Cascaded", "All", nullptr};
    mode_ = new UStringListValue(const_cast<const char**>(kModeTexts));
    const int32_t toggleHeight = h - m / 2;
    auto* toggle = new UOptionToggle(URect(x, y, x + w, y + toggleHeight), 1, mode_, "Mode", w);
    mode_->release();  // the toggle holds it
    toggle->setSizing(0x600);
    addSubview(toggle);

    y += toggleHeight + m;
    const bool withActivate = the_controller == nullptr || the_controller->windowMode() == 0;
    // The step down belongs to the condition, so that the later buttons close up. With margin 8
    // and button height 24, Minimize starts at 108 below Activate, or at 76 without it.
    if (withActivate) {
        button("Activate", kActivate, h);
        y += h + m;
    }
    button("Minimize", kMinimize, h);
    y += h + m;
    button("Restore", kRestore, h);
    y += h + m;
    button("Close Windows", kCloseWindows, h);
}

GWindowsBrowserView::~GWindowsBrowserView()
{
    // Null in a view made by the default constructor.
    if (informer_ != nullptr)
        informer_->release();
}

void GWindowsBrowserView::update(CmObject* subject, int32_t code)
{
    UValue* value = valueOf(subject);
    if (code != 1 || value == nullptr)
        return;
    const int32_t tag = value->getTag();
    if (tag == kOk || tag == kCancel) {
        if (UView* window = getWindow())
            window->update(subject, code);
        // Leaves at once, since the window's update asks for its own closing; nothing of this view
        // is used after that call.
        return;
    }
    if (informer_ == nullptr)
        return;
    const int32_t mode = mode_ != nullptr ? mode_->getValue() : kSelected;
    // This setting is shared beyond the view, so it is changed for one command only: owned windows
    // follow in cascaded mode and not in the others. The cases below must leave by break, or the
    // old value would not be put back.
    const bool followed = owned_windows_follow();
    set_owned_windows_follow(mode == kCascaded);
    CmLinkedList windows;
    switch (tag) {
    case kCloseWindows:
        closeWindows(mode);
        break;
    case kActivate:
        informer_->collectSelection(&windows, true, nullptr);
        // Activation goes to the first selected window in every mode, even kAll; only the
        // restoring that follows depends on the mode.
        if (UWindow* first = asWindow(windows.first()))
            first->activate();
        minimizeOrRestore(mode, false, windows);
        break;
    case kMinimize:
    case kRestore:
        minimizeOrRestore(mode, tag == kMinimize, windows);
        break;
    default:
        break;
    }
    set_owned_windows_follow(followed);
}

void GWindowsBrowserView::closeWindows(int32_t mode)
{
    // Closing is allowed just for this command, and the earlier setting returns at the end.
    const bool allowed = allow_window_close();
    set_allow_window_close(true);
    std::vector<UWindow*> targets;
    // Takes only the windows the desktop owns directly, whereas minimizeOrRestore walks the whole
    // tree in this mode.
    if (mode == kAll) {
        if (gDesktop != nullptr) {
            CmIteratorRef it(gDesktop->getOwnedWindows().makeIterator());
            while (it && !it->isDone())
                if (UWindow* window = asWindow(it->next()))
                    targets.push_back(window);
        }
    } else {
        CmLinkedList selected;
        informer_->collectSelection(&selected, true, nullptr);
        CmIteratorRef it(selected.makeIterator());
        while (it && !it->isDone())
            if (UWindow* window = asWindow(it->next()))
                targets.push_back(window);
    }
    // A window closed before may have taken others with it: the desktop's announcement has
    // then rebuilt the tree without them.
    for (UWindow* window : targets) {
        GTree* tree = informer_ != nullptr ? informer_->tree() : nullptr;
        // The pointer is looked up before it is used. If A and its owned window B are both targets
        // and closing A takes B along, B has no entry any more and is skipped.
        if (tree != nullptr && tree->findEntryForObjectPtr(window) != nullptr)
            window->requestClose();
    }
    set_allow_window_close(allowed);
}

// In the selection modes the windows found are also left in the caller's container; kAll does not
// touch it.
void GWindowsBrowserView::minimizeOrRestore(int32_t mode, bool minimize, CmContainer& windows)
{
    std::vector<UWindow*> targets;
    if (mode == kAll) {
        // The deep walk reaches owned windows at every level; entries whose object is not a window
        // are passed over.
        if (GTree* tree = informer_->tree())
            for (GTreeEntry* entry : tree->walk(nullptr, GTreeIterator::kWalkDeep | 1))
                if (UWindow* window = asWindow(entry->object()))
                    targets.push_back(window);
    } else {
        informer_->collectSelection(&windows, true, nullptr);
        CmIteratorRef it(windows.makeIterator());
        while (it && !it->isDone())
            if (UWindow* window = asWindow(it->next()))
                targets.push_back(window);
    }
    for (UWindow* window : targets)
        window->minimize(minimize);
    // Called once after the whole batch, not per window.
    if (the_controller != nullptr)
        the_controller->refreshHook();
}

// ---- GWindowsBrowserWindow

GWindowsBrowserWindow::GWindowsBrowserWindow()
    : UDocWindow(URect(0, 0, kWindowSide, kWindowSide), 0xF3, "Windows")
{
    auto* view = new GWindowsBrowserView(getLocalBounds());
    view->setSizing(0xF00);
    addSubview(view);

    FDefaults* group = browserGroup();
    const int32_t left = group != nullptr ? group->getInt("XPos") : -1;
    if (group != nullptr && left != -1) {
        moveTo(UPoint(left, group->getInt("YPos")));
        // Restores the client size because the destructor stores the client size; mixing it with
        // the outer size would change the window at each reopening.
        setClientSize(UPoint(group->getInt("Width"), group->getInt("Height")));
    } else {
        centerOnScreen();
    }
    const BrowserMetrics metrics = browserMetrics();
    // The first two numbers are the smallest width and height. With margin 8, button width 90 and
    // button height 24 they are 170 and 64.
    setSizeLimits(URect(10 * metrics.margin + metrics.buttonWidth,
                        5 * metrics.margin + metrics.buttonHeight, 10000, 10000));
    // Comes last, so the window appears already placed and sized.
    show();
}

GWindowsBrowserWindow::~GWindowsBrowserWindow()
{
    // Size and position can still be read here, because the base window is destroyed only after
    // this body.
    if (FDefaults* group = browserGroup()) {
        UPoint size;
        getClientSize(size);
        UPoint position;
        getPosition(position);
        group->setInt("Width", size.x);
        group->setInt("Height", size.y);
        group->setInt("XPos", position.x);
        group->setInt("YPos", position.y);
    }
}

void GWindowsBrowserWindow::update(CmObject* subject, int32_t code)
{
    UValue* value = valueOf(subject);
    if (code != 1 || value == nullptr)
        return;
    // The view forwards its OK and cancel values here; other tags are ignored.
    if (value->getTag() == GWindowsBrowserView::kOk || value->getTag() == GWindowsBrowserView::kCancel)
        requestClose();
}

// ---- GWindowsBrowserDialog

GWindowsBrowserDialog::GWindowsBrowserDialog()
    : UModalDialog(URect(0, 0, 450, 350), 0, "Windows")
{
    auto* view = new GWindowsBrowserView(getLocalBounds());
    view->setSizing(0xF00);
    addSubview(view);
}

GWindowsBrowserDialog::~GWindowsBrowserDialog() = default;

void GWindowsBrowserDialog::update(CmObject* subject, int32_t code)
{
    UValue* value = valueOf(subject);
    if (code != 1 || value == nullptr)
        return;
    const int32_t tag = value->getTag();
    if (tag != GWindowsBrowserView::kOk && tag != GWindowsBrowserView::kCancel)
        return;
    // Cancel skips this part and only closes. The selection is read before requestClose because it
    // comes from the view inside this dialog; with nothing selected, no message is posted.
    if (tag == GWindowsBrowserView::kOk) {
        GWindowsBrowserView* view = windows_browser_view_of(this);
        CmLinkedList selected;
        if (view != nullptr && view->getInformer() != nullptr &&
            view->getInformer()->collectSelection(&selected, true, nullptr))
            if (CmObject* first = selected.first())
                FMessenger::post(first, new FMessage("Activate"));
    }
    requestClose();
}
