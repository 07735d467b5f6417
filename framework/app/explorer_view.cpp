/*
 * Shows a tree as two panes and keeps the folder pane's title in step with the folder on show. The
 * explorer's constructor builds in dependency order: the tree view first, the folder view on top
 * of it, then the title view, which takes its viewer from the folder view. From then on the title
 * works by notification: a change in the viewer reaches update, which stores the folder's path as
 * the view's name, and draw prints that name. The ".." button reports through the same update and
 * moves the viewer up.
 */
#include "framework/app/explorer_view.h"

#include "framework/app/tree.h"
#include "framework/app/tree_path.h"
#include "framework/app/tree_view.h"
#include "framework/app/tree_viewer.h"
#include "framework/core/class_registry.h"
#include "framework/core/string.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/column_view.h"
#include "framework/ui/views/separator_view.h"

// Views are not copied: the factories make empty views, clones are null.
CM_DEFINE_CLASS_RECORD_(GFolderTitleView, 0, &cmMakeInstance<GFolderTitleView>)
CmObject* GFolderTitleView::clone() const { return nullptr; }
CM_DEFINE_CLASS_RECORD_(GExplorerView, 0, &cmMakeInstance<GExplorerView>)
CmObject* GExplorerView::clone() const { return nullptr; }

namespace {

constexpr int32_t kTitleBackgroundBrush = 12;
constexpr int32_t kTitleFrameFont = 1;
constexpr int32_t kTitleFramePen = 6;
constexpr int32_t kUpButtonWidth = 40;

}  // namespace

// ---- GFolderTitleView

GFolderTitleView::GFolderTitleView() = default;

GFolderTitleView::GFolderTitleView(const URect& frame, GFolderViewer* viewer) : UView(frame, nullptr)
{
    // A virtual call made while the UView base is being constructed cannot reach this class's
    // override, so the inset bounds are set here.
    boundsFromFrame();
    if (viewer != nullptr) {
        viewer_ = viewer;
        viewer_->addRef();
        viewer_->addDependent(this);
        updateTitle();
    }
    auto* up = new UTextButton(URect(0, 0, kUpButtonWidth, getHeight()), 0, nullptr, "..");
    up->setOwner(this, kUpTag);
    addSubview(up);
}

GFolderTitleView::~GFolderTitleView()
{
    // Unregisters before releasing: the release may drop the last reference, after which the
    // viewer must not be touched.
    if (viewer_ != nullptr) {
        viewer_->removeDependent(this);
        viewer_->release();
        viewer_ = nullptr;
    }
}

void GFolderTitleView::boundsFromFrame()
{
    // A frame 200 wide and 20 high gives the bounds 1, 1, 199, 20.
    setBounds(URect(1, 1, getFrame().width() - 1, getFrame().height()));
}

void GFolderTitleView::updateTitle()
{
    if (viewer_ == nullptr)
        return;
    GTreeEntry* folder = viewer_->getFolder();
    GTree* tree = viewer_->getTree();
    if (folder == nullptr || tree == nullptr)
        return;
    GPath* path = tree->pathOf(folder);
    if (path == nullptr)
        return;
    // The path belongs to this call, so its text is read before the release.
    setName(path->text().getText());
    path->release();
    // Only the part right of kTextLeft changes with the folder; the button's area is not
    // invalidated.
    URect area = getLocalBounds();
    area.left += kTextLeft;
    refresh(area);
}

void GFolderTitleView::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr)
        return;
    if (subject == viewer_) {
        updateTitle();
        return;
    }
    // The title is not touched here: it changes once the viewer reports its new folder.
    if (subject->isKindOf("UValue") && static_cast<UValue*>(subject)->getTag() == kUpTag && viewer_ != nullptr)
        viewer_->goUp();
    (void)code;
}

bool GFolderTitleView::draw(const URect& rect)
{
    const UScheme& scheme = control_scheme();
    {
        // The inner block ends the port's life before UView::draw runs.
        UDrawPort port(this);
        port.setBrush(scheme.brush(kTitleBackgroundBrush));
        port.fillRect(rect);
        URect area = getLocalBounds();
        area.left += kTextLeft;
        UFont font(scheme.font(kTitleFrameFont));
        font.setColor(UColor(0));
        port.setFont(font);
        const CmString text = CmString("Viewing: ") + getName().getText();
        port.drawStringInRect(text.getText(), area, 1, 0);
    }
    UView::draw(rect);
    return true;
}

bool GFolderTitleView::drawContent(const URect&)
{
    UDrawPort port(this);
    port.useFrameCoordinates();
    port.setPen(control_scheme().pen(kTitleFramePen));
    port.frameRect(URect(0, 0, getFrame().width(), getFrame().height()));
    return true;
}

// ---- GExplorerView

GExplorerView::GExplorerView() = default;

GExplorerView::GExplorerView(const URect& frame, GTreeInformer* informer, const char* title, int32_t,
                             int32_t split)
    : UView(frame, nullptr)
{
    const int32_t width = getWidth();
    const int32_t height = getHeight();
    // With a width of 400, a split of 150 gives panes of 150 and 250; a split of 0 gives 200 and
    // 200.
    const int32_t left = split > 0 ? split : width / 2;
    const int32_t right = split > 0 ? width - split : width / 2;
    const bool header = title != nullptr;

    treeView_ = new GTreeView(URect(0, 0, left, height), informer, header ? 0x1 | 0x4 : 0x1);
    if (header) {
        auto* columns = new UColumnList(3);
        columns->addColumn(kColumnWidth, title, -1, -1);
        treeView_->setColumns(columns);
        columns->release();
    }
    addSubview(treeView_);

    // Coordinates are relative to the right pane, hence the left edge of 0. The top kTitleHeight
    // pixels stay free for the title view.
    folderView_ = new GFolderView(URect(0, kTitleHeight, right, height), treeView_, header);
    folderView_->setSizing(0xF00);

    // If the folder view's viewer is of another class the cast gives null, and the title then
    // shows no path and its button does nothing.
    titleView_ = new GFolderTitleView(URect(0, 0, right, kTitleHeight), dynamic_cast<GFolderViewer*>(folderView_->getViewer()));
    titleView_->setSizing(0x700);

    auto* pane = new UView(URect(left, 0, width, height), nullptr);
    pane->addSubview(folderView_);
    pane->addSubview(titleView_);
    addSubview(pane);

    // The separator gets the whole right pane, not the folder view, so title and list move
    // together.
    separator_ = new USeparatorView(treeView_, pane, 0, 2);
    addSubview(separator_);
}

GExplorerView::~GExplorerView() = default;
