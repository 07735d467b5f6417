/*
 * Puts tree viewers inside scroll views, with an optional column header. The constructors choose
 * the scroll style, install the viewer as content and then call finishConstruction, which finds
 * the viewer again through getViewer; the content must therefore be set first. Header and viewer
 * share one column list, and setColumns gives a new list to both. The viewer is not stored here
 * but looked up by a checked cast on each call, so callers must expect null.
 */
#include "framework/app/tree_view.h"

#include "framework/app/tree_informer.h"
#include "framework/app/tree_viewer.h"
#include "framework/core/class_registry.h"
#include "framework/ui/views/column_view.h"

CM_DEFINE_CLASS(GTreeViewBase, 0);
CM_DEFINE_CLASS(GTreeView, 0);
CM_DEFINE_CLASS(GFolderView, 0);

GTreeViewBase::GTreeViewBase() = default;

GTreeViewBase::GTreeViewBase(const URect& frame, bool header)
    : UScrollView(frame, header ? 0x1F : 0x17, nullptr)
{
}

GTreeViewerBase* GTreeViewBase::getViewer() const
{
    return dynamic_cast<GTreeViewerBase*>(getContent());
}

UColumnView* GTreeViewBase::getHeader() const
{
    return dynamic_cast<UColumnView*>(UScrollView::getHeader());
}

void GTreeViewBase::finishConstruction(bool header)
{
    boundsFromFrame();
    GTreeViewerBase* viewer = getViewer();
    if (viewer == nullptr)
        return;
    if (header) {
        UColumnList* columns = viewer->getColumns();
        if (columns == nullptr) {
            columns = new UColumnList(3);
            viewer->setColumns(columns);
            // The viewer's setColumns took a reference of its own, so the one from creation is
            // dropped and the list is read back from its owner.
            columns->release();
            columns = viewer->getColumns();
        }
        setScrollStyle(getScrollStyle() | kHeaderFollows);
        setHeader(new UColumnView(URect(0, 0, getWidth(), kHeaderHeight), columns, viewer));
    }
    setBackground(viewer->getInformer()->appearance().background());
}

void GTreeViewBase::setColumns(UColumnList* columns)
{
    if (UColumnView* header = getHeader())
        header->setColumnList(columns);
    if (GTreeViewerBase* viewer = getViewer())
        viewer->setColumns(columns);
}

bool GTreeViewBase::parentResized(const URect& oldBounds)
{
    UScrollView::parentResized(oldBounds);
    // The base class resizes first; the fit then stretches the viewer to the bounds its parent has
    // now. Before attachment it is skipped, as the viewer's attachToWindow does it.
    if (isAttached())
        if (GTreeViewerBase* viewer = getViewer())
            viewer->fitToContent();
    return true;
}

GTreeView::GTreeView() = default;

GTreeView::GTreeView(const URect& frame, GTreeInformer* informer, int32_t options)
    : GTreeViewBase(frame, (options & GTreeViewerBase::kHeader) != 0)
{
    setContent(new GTreeViewer(URect(0, 0, frame.width(), frame.height()), informer, options));
    finishConstruction((options & GTreeViewerBase::kHeader) != 0);
}

GTreeViewer* GTreeView::getTreeViewer() const
{
    return dynamic_cast<GTreeViewer*>(getViewer());
}

GFolderView::GFolderView() = default;

GFolderView::GFolderView(const URect& frame, GTreeView* treeView, bool header)
    : GFolderView(frame, treeView != nullptr ? treeView->getTreeViewer() : nullptr, header)
{
}

GFolderView::GFolderView(const URect& frame, GTreeViewer* treeViewer, bool header)
    : GTreeViewBase(frame, header)
{
    // Without a tree viewer to follow, no content is set and getTreeViewer answers null.
    if (treeViewer == nullptr)
        return;
    setContent(new GFolderViewer(URect(0, 0, frame.width(), frame.height()), treeViewer));
    finishConstruction(header);
}

GTreeViewer* GFolderView::getTreeViewer() const
{
    auto* viewer = dynamic_cast<GFolderViewer*>(getViewer());
    return viewer != nullptr ? viewer->getFollowed() : nullptr;
}
