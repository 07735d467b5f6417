/*
 * Shows groups and items as a tree whose content comes from the browser's virtual getters. The
 * first draw calls build, which creates a tree, an informer that fills it, and a tree view that
 * works through the informer. The informer finds an entry's group and item again by comparing
 * object pointers, then asks the browser for the state to draw. A click on a flag goes from
 * clickCell through toggle to the browser's setter, then to the viewer and the client. The four
 * state pictures are shared by the browsers and live from the start-up hook to the shut-down hook.
 */
#include "devices/channel_browser.h"

#include <cstdio>
#include "devices/channel.h"
#include "framework/app/tree.h"
#include "framework/app/tree_view.h"
#include "framework/app/viewer.h"
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/core/string.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/views/column_view.h"

CM_DEFINE_CLASS(PChannelView, 0);
CM_DEFINE_CLASS(PChannelBrowser, 0);
CM_DEFINE_CLASS(PChannelInformer, 0);

namespace {

constexpr int32_t kTreeViewOptions = 70;
constexpr int16_t kFollowAllEdges = 0x0F00;
constexpr const char* kUnnamed = "???";
constexpr int kCellFontFace = 4;
constexpr int kCellFontSize = 12;
constexpr int32_t kBackgroundColour = 3;
constexpr int32_t kTextColour = 0;
constexpr int32_t kDrawTransparent = 3;

struct BrowserPictures {
    UBitmap* visibleOn = nullptr;
    UBitmap* visibleOff = nullptr;
    UBitmap* activeOn = nullptr;
    UBitmap* activeOff = nullptr;
};
BrowserPictures gPictures;

}  // namespace

bool PChannelBrowser::makePictures()
{
    // The first picture stands for the whole set, which is made and freed together.
    if (gPictures.visibleOn != nullptr)
        return true;
    gPictures.visibleOn = new UBitmapResource(PChannelInformer::kVisibleOnBitmap, nullptr);
    gPictures.visibleOff = new UBitmapResource(PChannelInformer::kVisibleOffBitmap, nullptr);
    gPictures.activeOn = new UBitmapResource(PChannelInformer::kActiveOnBitmap, nullptr);
    gPictures.activeOff = new UBitmapResource(PChannelInformer::kActiveOffBitmap, nullptr);
    return true;
}

bool PChannelBrowser::freePictures()
{
    if (gPictures.visibleOn == nullptr)
        return true;
    for (UBitmap* picture : {gPictures.visibleOn, gPictures.visibleOff, gPictures.activeOn, gPictures.activeOff})
        picture->release();
    // Clearing the pointers makes a second call harmless, lets makePictures run again, and makes
    // drawCell skip the pictures instead of using released ones.
    gPictures = BrowserPictures();
    return true;
}

namespace {

FInitializer gPicturesInitializer(&PChannelBrowser::makePictures, "PChannelBrowser", nullptr);
FTerminator gPicturesTerminator(&PChannelBrowser::freePictures, "PChannelBrowser");

}  // namespace

// ---- channel view

PChannelView::PChannelView(const URect& frame, const char* name, PChannel* channel)
    : UView(frame, name), channel_(channel)
{
}

// ---- browser

PChannelBrowser::PChannelBrowser(const URect& frame, const char* name, CmObject* client)
    : UView(frame, name), client_(client)
{
}

// A copy is not built and has no informer of its own yet.
PChannelBrowser::PChannelBrowser(const PChannelBrowser& other) : UView(other), client_(other.client_) {}

PChannelBrowser::~PChannelBrowser()
{
    // Cleared before the client is called, so a client that asks sees the browser as not built.
    // The subclass part is already destroyed here, so virtual questions from the client get this
    // class's neutral answers.
    built_ = false;
    if (client_ != nullptr)
        client_->update(this, kGoingAway);
    if (informer_ != nullptr)
        informer_->release();
}

bool PChannelBrowser::draw(const URect& rect)
{
    // Building waits until now because it calls the virtual getters, which would not reach a
    // subclass's overrides from this class's constructor.
    if (!built_)
        build();
    return UView::draw(rect);
}

bool PChannelBrowser::mouseDown(const UPoint& point)
{
    const bool handled = UView::mouseDown(point);
    // The click may have opened or closed a folder, so the check comes after it. The informer is
    // read only now because a build during the click would have replaced it.
    if (informer_ != nullptr)
        informer_->checkExpanded();
    return handled;
}

void PChannelBrowser::build()
{
    // A setter called by toggle may ask for a rebuild, which would replace the view and informer
    // while clickCell is still running in them.
    if (updating_)
        return;
    // Worked out before built_ and informer_ change below; a later rebuild leaves the frame alone.
    const bool first = !built_ && informer_ == nullptr;
    // Taking a view out does not end the browser's hold on it, so each one is also released. The
    // old tree view goes here, before the informer it was made with is released further down.
    while (UView* view = getFirstSubview()) {
        removeSubview(view);
        view->release();
    }
    built_ = true;
    auto* tree = new GTree();
    auto* informer = new PChannelInformer(tree, this, client_);
    tree->release();  // the informer holds it
    if (informer_ != nullptr)
        informer_->release();
    informer_ = informer;
    auto* view = new GTreeView(URect(getWidth(), getHeight()), informer, kTreeViewOptions);
    view->setSizing(kFollowAllEdges);
    setSizing(kFollowAllEdges);
    addSubview(view);
    if (first)
        setFrame(getFrame(), false);
}

void PChannelBrowser::toggle(int32_t group, int32_t item, bool (PChannelBrowser::*is)(int32_t, int32_t),
                             bool (PChannelBrowser::*set)(int32_t, int32_t, bool))
{
    // The mark covers only the read and the write of the flag. Calls through the member pointers
    // are still virtual, so they reach a subclass's overrides. The setter's result is dropped, and
    // clickCell informs the client afterwards.
    updating_ = true;
    (this->*set)(group, item, !(this->*is)(group, item));
    updating_ = false;
}

int32_t PChannelBrowser::getGroupCount()
{
    return 0;
}

int32_t PChannelBrowser::getItemCount(int32_t)
{
    return 0;
}

bool PChannelBrowser::getGroupName(int32_t, CmString&)
{
    return false;
}

bool PChannelBrowser::getItemName(int32_t, int32_t, CmString&)
{
    return false;
}

CmObject* PChannelBrowser::getItem(int32_t, int32_t)
{
    return nullptr;
}

bool PChannelBrowser::isItemVisible(int32_t, int32_t)
{
    return false;
}

bool PChannelBrowser::setItemVisible(int32_t, int32_t, bool)
{
    return false;
}

bool PChannelBrowser::getGroupState(int32_t, uint8_t, int32_t&)
{
    return false;
}

bool PChannelBrowser::testGroup(int32_t, int32_t)
{
    return false;
}

bool PChannelBrowser::isGroupExpanded(int32_t)
{
    return true;
}

void PChannelBrowser::groupExpandedChanged(int32_t, bool) {}

bool PChannelBrowser::getItemState(int32_t, int32_t, int32_t)
{
    return false;
}

bool PChannelBrowser::hasActiveColumn()
{
    return false;
}

bool PChannelBrowser::hasItemActive(int32_t, int32_t)
{
    return false;
}

bool PChannelBrowser::isItemActive(int32_t, int32_t)
{
    return false;
}

bool PChannelBrowser::setItemActive(int32_t, int32_t, bool)
{
    return false;
}

// ---- informer

PChannelInformer::PChannelInformer() = default;

PChannelInformer::PChannelInformer(GTree* tree, PChannelBrowser* browser, CmObject* client)
    : GTreeInformer(tree, 0), client_(client), browser_(browser)
{
    groupCount_ = browser->getGroupCount();
    // The group arrays have 256 fixed places, so a count of 300 is cut to 256, and a negative
    // count becomes 0.
    if (groupCount_ > PChannelBrowser::kMaxGroups)
        groupCount_ = PChannelBrowser::kMaxGroups;
    if (groupCount_ < 0)
        groupCount_ = 0;
    for (int32_t g = 0; g < groupCount_; ++g) {
        // The placeholder stays as the name when the browser has none to give.
        CmString name(kUnnamed);
        browser->getGroupName(g, name);
        GTreeEntry* entry = tree->insertFolder(tree->root(), name.getText());
        groupEntries_[g] = entry;
        for (int32_t i = 0; i < browser->getItemCount(g); ++i) {
            CmString itemName(kUnnamed);
            browser->getItemName(g, i, itemName);
            // The object stored with the entry is the only link back to the item: findItemOfEntry
            // looks it up by pointer, so getItem must go on returning the same object for the same
            // item.
            tree->insert(entry, browser->getItem(g, i), itemName.getText());
        }
        const bool expanded = browser->isGroupExpanded(g);
        if (expanded && entry != nullptr)
            tree->setExpanded(entry, true);
        // Remembers the starting state, so checkExpanded reports only later changes.
        groupExpanded_[g] = expanded ? 1 : 0;
    }
    appearance().setBackgroundIndex(kBackgroundColour);
    appearance().setFontColour(kTextColour);
}

// A copy informs no tree and knows no groups.
PChannelInformer::PChannelInformer(const PChannelInformer& other)
    : GTreeInformer(other), client_(other.client_), browser_(other.browser_)
{
}

bool PChannelInformer::findItem(const CmObject* object, int32_t& group, int32_t& item) const
{
    if (browser_ == nullptr || object == nullptr)
        return false;
    // The output arguments serve as loop counters, so they mean something only when the result is
    // true. An object listed twice is found at its first place.
    for (group = 0; group < groupCount_; ++group)
        for (item = 0; item < browser_->getItemCount(group); ++item)
            if (browser_->getItem(group, item) == object)
                return true;
    return false;
}

bool PChannelInformer::findItemOfEntry(const GTreeEntry* entry, int32_t& group, int32_t& item) const
{
    return entry != nullptr && findItem(entry->object(), group, item);
}

const char* PChannelInformer::nameOf(CmObject* object)
{
    // The null test matters for an informer without a browser, where a null object would otherwise
    // equal browser_ and be called "Device".
    if (object != nullptr && object == browser_)
        return "Device";
    static CmString name;  // shared: the next call overwrites it
    int32_t group = 0;
    int32_t item = 0;
    if (!findItem(object, group, item))
        return nullptr;
    // The shared string still holds the last name asked for, so it is reset in case getItemName
    // supplies nothing.
    name.assign(kUnnamed);
    browser_->getItemName(group, item, name);
    return name.getText();
}

bool PChannelInformer::drawCell(GTreeEntry* entry, UDrawPort& port, const URect& cell, int32_t column)
{
    // Column 0 is the name column and is not drawn here. Group rows are turned away below because
    // their entries lead to no item.
    if (column <= 0)
        return false;
    int32_t group = 0;
    int32_t item = 0;
    if (!findItemOfEntry(entry, group, item))
        return false;
    UFont font(kCellFontFace, kCellFontSize, 0, 0);
    port.setFont(font);
    UBitmap* picture = nullptr;
    switch (column) {
    case kChannelColumn: {
        char text[16];
        // Items count from 0 but are shown from 1, so item 0 reads "1". Sixteen characters hold
        // any 32-bit number with its sign and end mark.
        std::snprintf(text, sizeof text, "%d", item + 1);
        port.drawStringInRect(text, cell, 0, 0);
        return false;
    }
    case kVisibleColumn:
        picture = browser_->isItemVisible(group, item) ? gPictures.visibleOn : gPictures.visibleOff;
        break;
    case kActiveColumn:
        // An item without an active state leaves its cell blank instead of showing the off
        // picture.
        if (!browser_->hasItemActive(group, item))
            return false;
        picture = browser_->isItemActive(group, item) ? gPictures.activeOn : gPictures.activeOff;
        break;
    default:
        return false;
    }
    if (picture == nullptr)
        return false;
    // Centres the picture across the cell and aligns it with the top: with left 100, width 42 and
    // a picture 16 wide, x is 100 + 21 - 8 = 113.
    const UPoint at(cell.left + cell.width() / 2 - picture->getWidth() / 2, cell.top);
    port.drawBitmapAt(*picture, at, kDrawTransparent);
    return true;
}

bool PChannelInformer::defineColumns(CmObject* object, UColumnList* columns, bool)
{
    if (object != nullptr || columns == nullptr || browser_ == nullptr)
        return false;
    // Emptying the list first keeps repeated calls from adding the columns twice. The order of
    // adding gives the numbers that kChannelColumn, kVisibleColumn and kActiveColumn rely on, so
    // "Active", being optional, has to come last.
    columns->removeAll();
    columns->addColumn(72, " Type  ");
    columns->addColumn(50, "Channel");
    columns->addColumn(42, "Visible");
    if (browser_->hasActiveColumn())
        columns->addColumn(40, "Active");
    return true;
}

bool PChannelInformer::clickCell(GTreeEntry* entry, const URect&, int32_t column, GViewer* viewer, int32_t)
{
    int32_t group = 0;
    int32_t item = 0;
    if (!findItemOfEntry(entry, group, item))
        return false;
    if (column == kVisibleColumn)
        browser_->toggle(group, item, &PChannelBrowser::isItemVisible, &PChannelBrowser::setItemVisible);
    else if (column == kActiveColumn && browser_->hasActiveColumn())
        browser_->toggle(group, item, &PChannelBrowser::isItemActive, &PChannelBrowser::setItemActive);
    else
        return false;
    if (viewer != nullptr)
        viewer->redraw();
    // The client hears of the click even when the setter refused the change, so it should ask the
    // browser for the present state.
    if (client_ != nullptr)
        client_->update(browser_, PChannelBrowser::kFlagChanged);
    return true;
}

int32_t PChannelInformer::itemQuery(GTreeEntry* entry, int32_t value)
{
    int32_t group = 0;
    int32_t item = 0;
    return findItemOfEntry(entry, group, item) && browser_->getItemState(group, item, value) ? 1 : 0;
}

int32_t PChannelInformer::pictureQuery(CmObject* object, int32_t value)
{
    if (object == browser_)
        return 0;
    // A copied or default informer may have no tree, in which case no entry is found and the
    // answer is -1.
    const GTreeEntry* entry = tree() != nullptr ? tree()->findEntryForObjectPtr(object) : nullptr;
    for (int32_t g = 0; entry != nullptr && g < groupCount_; ++g) {
        const GTreeEntry* under = entry;
        // Climbs from the object's entry through its parents until it meets this group's folder or
        // runs out. An item one level down matches after one step, and a folder itself matches at
        // once.
        while (under != nullptr && under != groupEntries_[g])
            under = under->parent();
        if (under != nullptr && browser_->testGroup(g, value))
            return 1;
    }
    return -1;
}

bool PChannelInformer::groupQuery(GTreeEntry* entry, uint8_t flag, int32_t& state)
{
    for (int32_t g = 0; entry != nullptr && g < groupCount_; ++g)
        if (groupEntries_[g] == entry && browser_->getGroupState(g, flag, state))
            return true;
    // Overwrites whatever a failed getGroupState may have left in the output.
    state = 0;
    return false;
}

void PChannelInformer::checkExpanded()
{
    for (int32_t g = 0; g < groupCount_; ++g) {
        if (groupEntries_[g] == nullptr)
            continue;
        const uint8_t expanded = groupEntries_[g]->isExpanded() ? 1 : 0;
        if (expanded != groupExpanded_[g]) {
            // Stored before the browser is told, so a check made from inside groupExpandedChanged
            // does not report the same change again.
            groupExpanded_[g] = expanded;
            browser_->groupExpandedChanged(g, expanded != 0);
        }
    }
}
