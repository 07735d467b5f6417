#pragma once
// The scroll views around the tree viewers: GTreeView holds a GTreeViewer, GFolderView a
// GFolderViewer that follows a tree view's viewer; either may add a column header that
// follows horizontal scrolling. User-interface thread only.

#include <cstdint>
#include "framework/ui/views/scroll_view.h"

class GFolderViewer;
class GTreeInformer;
class GTreeViewer;
class GTreeViewerBase;
class UColumnList;
class UColumnView;

class GTreeViewBase : public UScrollView {
    CM_DECLARE_CLASS(GTreeViewBase, UScrollView)
public:
    GTreeViewBase();
    // Scroll style 0x1F with a header, else 0x17; no client yet.
    GTreeViewBase(const URect& frame, bool header);

    bool parentResized(const URect& oldBounds) override;

    GTreeViewerBase* getViewer() const;
    UColumnView* getHeader() const;
    void setColumns(UColumnList* columns);

protected:
    // Bounds, the header over the viewer's column list, the informer's background.
    void finishConstruction(bool header);
};

class GTreeView : public GTreeViewBase {
    CM_DECLARE_CLASS(GTreeView, GTreeViewBase)
public:
    GTreeView();
    // options as for GTreeViewer; bit 0x4 adds the column header.
    GTreeView(const URect& frame, GTreeInformer* informer, int32_t options);

    GTreeViewer* getTreeViewer() const;
};

class GFolderView : public GTreeViewBase {
    CM_DECLARE_CLASS(GFolderView, GTreeViewBase)
public:
    GFolderView();
    GFolderView(const URect& frame, GTreeView* treeView, bool header);
    GFolderView(const URect& frame, GTreeViewer* treeViewer, bool header);

    // The tree viewer its folder viewer follows.
    GTreeViewer* getTreeViewer() const;
};
