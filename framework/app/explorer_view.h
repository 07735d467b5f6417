#pragma once
// GExplorerView: two tree viewers side by side, as a file explorer shows a disk. On the left a
// GTreeView with only the containers of a tree; on the right a GFolderView listing the
// children of the left viewer's current folder, under a GFolderTitleView that shows the
// folder's path and a ".." button going one level up; a separator between the two sides moves
// the boundary. User-interface thread only.

#include <cstdint>
#include "framework/ui/views/view.h"

class GFolderView;
class GFolderViewer;
class GTreeInformer;
class GTreeView;
class USeparatorView;

class GFolderTitleView : public UView {
    CM_DECLARE_CLASS(GFolderTitleView, UView)
public:
    // The tag of the ".." button's value.
    static constexpr int32_t kUpTag = 100;
    // Left of the text: the ".." button and a gap.
    static constexpr int32_t kTextLeft = 50;

    // Follows no viewer; no button.
    GFolderTitleView();
    // Follows the folder viewer (may be null: then it shows no path); adds the ".." button.
    GFolderTitleView(const URect& frame, GFolderViewer* viewer);
    GFolderTitleView(const GFolderTitleView&) = delete;
    GFolderTitleView& operator=(const GFolderTitleView&) = delete;
    // Stops following and releases the viewer.
    ~GFolderTitleView() override;

    // The followed viewer changed: the title follows. The ".." button's value: one level up.
    void update(CmObject* subject, int32_t code) override;
    // The background, "Viewing: " and the path right of the button, then the button.
    bool draw(const URect& rect) override;
    // A one-pixel frame round the view.
    bool drawContent(const URect& rect) override;
    // 1, 1, frame width - 1, frame height: inside the frame line.
    void boundsFromFrame() override;

    // The name becomes the current folder's path; without viewer, folder or path the name
    // stays as it was.
    void updateTitle();
    GFolderViewer* getViewer() const { return viewer_; }

private:
    GFolderViewer* viewer_ = nullptr;  // one reference; this view is its dependent
};

class GExplorerView : public UView {
    CM_DECLARE_CLASS(GExplorerView, UView)
public:
    static constexpr int32_t kTitleHeight = 20;
    static constexpr int32_t kColumnWidth = 50;

    GExplorerView();
    // title: the column title of both panes (null: no headers); unused is not read; split: the
    // left pane's width, or halves when not positive.
    GExplorerView(const URect& frame, GTreeInformer* informer, const char* title, int32_t unused,
                  int32_t split);
    GExplorerView(const GExplorerView&) = delete;
    GExplorerView& operator=(const GExplorerView&) = delete;
    ~GExplorerView() override;

    GTreeView* getTreeView() const { return treeView_; }
    GFolderView* getFolderView() const { return folderView_; }
    GFolderTitleView* getTitleView() const { return titleView_; }
    USeparatorView* getSeparator() const { return separator_; }

private:
    // All subviews (directly or in the right pane): the view tree owns them.
    GTreeView* treeView_ = nullptr;
    GFolderView* folderView_ = nullptr;
    GFolderTitleView* titleView_ = nullptr;
    USeparatorView* separator_ = nullptr;
};
