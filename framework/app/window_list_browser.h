#pragma once
// The window list, titled "Windows": a tree of the program's open windows (each with the
// windows it owns below it) and buttons that activate, minimise, restore or close the
// selected windows, the selected ones with the windows they own, or all of them.
//
// GWindowsInformer is a tree informer over the desktop: the root stands for the desktop, the
// children of a window are its owned windows, and every change the desktop announces rebuilds
// the whole tree. GWindowsBrowserView lays out the tree and the buttons; it lives in a modal
// dialog (GWindowsBrowserDialog, the Window menu's form while document windows share the
// frame) or in a document window (GWindowsBrowserWindow, which keeps its place and size in
// the defaults group "GWindowsBrowser"). User-interface thread only.

#include <cstdint>
#include "framework/app/tree_informer.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/modal_dialog.h"
#include "framework/ui/windows/window.h"

class GTreeView;
class UStringListValue;

class GWindowsInformer : public GTreeInformer {
    CM_DECLARE_CLASS(GWindowsInformer, GTreeInformer)
public:
    // A tree rooted at the desktop, fully expanded; a dependent of the desktop.
    GWindowsInformer();
    GWindowsInformer(const GWindowsInformer&) = delete;
    GWindowsInformer& operator=(const GWindowsInformer&) = delete;
    ~GWindowsInformer() override;

    // The desktop changed: the tree is rebuilt from its windows.
    void update(CmObject* subject, int32_t code) override;
    // A window's title; null for anything else.
    const char* nameOf(CmObject* object) override;
    // -1: no icon and no folder glyph.
    int32_t iconOf(CmObject* object, bool opened, UBitmap*& icon) override;
    // A double click on a window's name in a viewer not in dialog mode activates it.
    bool clickCell(GTreeEntry* entry, const URect& cell, int32_t column, GViewer* viewer,
                   int32_t kind) override;
    bool isContainer(CmObject* object) override;
    // A window's owned windows; nothing for anything else. True.
    bool getChildren(CmObject* object, CmContainer* children, int32_t* options) override;

private:
    void rebuild();
};

class GWindowsBrowserView : public UView {
    CM_DECLARE_CLASS(GWindowsBrowserView, UView)
public:
    // Button tags.
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kCancel = -1;
    static constexpr int32_t kMinimize = 1000;
    static constexpr int32_t kRestore = 1001;
    static constexpr int32_t kCloseWindows = 1002;
    static constexpr int32_t kActivate = 1004;
    // Mode values.
    static constexpr int32_t kSelected = 0;
    static constexpr int32_t kCascaded = 1;
    static constexpr int32_t kAll = 2;

    GWindowsBrowserView();
    explicit GWindowsBrowserView(const URect& frame);
    GWindowsBrowserView(const GWindowsBrowserView&) = delete;
    GWindowsBrowserView& operator=(const GWindowsBrowserView&) = delete;
    // Releases the informer, then the view part.
    ~GWindowsBrowserView() override;

    // A button's value: OK and cancel go to the window, the others run their command.
    void update(CmObject* subject, int32_t code) override;

    GWindowsInformer* getInformer() const { return informer_; }
    GTreeView* getTreeView() const { return treeView_; }
    UStringListValue* getModeValue() const { return mode_; }

private:
    void closeWindows(int32_t mode);
    void minimizeOrRestore(int32_t mode, bool minimize, CmContainer& windows);

    GWindowsInformer* informer_ = nullptr;  // one reference
    UStringListValue* mode_ = nullptr;      // held by the mode toggle
    GTreeView* treeView_ = nullptr;         // a subview
};

class GWindowsBrowserWindow : public UDocWindow {
    CM_DECLARE_CLASS(GWindowsBrowserWindow, UDocWindow)
public:
    // Placed from the defaults group (centred the first time) and shown.
    GWindowsBrowserWindow();
    GWindowsBrowserWindow(const GWindowsBrowserWindow&) = delete;
    GWindowsBrowserWindow& operator=(const GWindowsBrowserWindow&) = delete;
    // Stores the client size and position in the defaults group.
    ~GWindowsBrowserWindow() override;

    // OK or cancel closes the window.
    void update(CmObject* subject, int32_t code) override;
};

class GWindowsBrowserDialog : public UModalDialog {
    CM_DECLARE_CLASS(GWindowsBrowserDialog, UModalDialog)
public:
    GWindowsBrowserDialog();
    GWindowsBrowserDialog(const GWindowsBrowserDialog&) = delete;
    GWindowsBrowserDialog& operator=(const GWindowsBrowserDialog&) = delete;
    ~GWindowsBrowserDialog() override;

    // OK posts "Activate" to the first selected window; OK and cancel close the dialog.
    void update(CmObject* subject, int32_t code) override;
};

// The browser view inside a window, or null.
GWindowsBrowserView* windows_browser_view_of(UWindow* window);
