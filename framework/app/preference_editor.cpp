/*
 * Runs a modal preferences dialog: a tree on the left, the selected entry's page on the right and
 * a row of buttons below. Tree selections and button presses both arrive in update, which leads to
 * showSelectedPage or pressed. A page is built the first time its entry is selected and kept in
 * pages_ under that entry, so edits survive moving about the tree. Building also notes the
 * preferences involved in edited_, the list that OK and Apply work through.
 */
#include "framework/app/preference_editor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "framework/app/preferences.h"
#include "framework/app/tree.h"
#include "framework/app/tree_view.h"
#include "framework/app/tree_viewer.h"
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/defaults.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/controls/text_display.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/frame.h"

// The factory makes an editor over no tree; an editor is never copied.
CM_DEFINE_CLASS_RECORD_(GPreferenceEditor, 0, &cmMakeInstance<GPreferenceEditor>)
CmObject* GPreferenceEditor::clone() const { return nullptr; }

namespace {

// The scheme's layout metrics.
constexpr int32_t kPrefMargin = 0;
constexpr int32_t kPrefButtonHeight = 1;
constexpr int32_t kPrefButtonWidth = 2;
constexpr int32_t kPrefRowHeight = 3;


// Guards the casts to GPreference in this file; an entry without an object fails the test.
bool isPreferenceEntry(const GTreeEntry* entry)
{
    return entry->object() != nullptr && entry->object()->isKindOf("GPreference");
}

// A group counts as soon as it has children, even if none of them yields a row. buildPage then
// returns null and showSelectedPage moves on to a later entry.
bool hasPage(const GTreeEntry* entry)
{
    return isPreferenceEntry(entry) || (entry->object() == nullptr && entry->childCount() > 0);
}

// A preference named "-" gets a row on its group's page, and pageOf answers null for it.
bool namedAsValue(GPreference* preference)
{
    return std::strcmp(preference->getName().getText(), "-") == 0;
}

// The entry's tree path after its first "\", the further ones shown as "-".
CmString pageTitle(const GTree* tree, GTreeEntry* entry)
{
    CmString title;
    GPath* path = tree->entryPath(entry);
    if (path == nullptr)
        return title;
    const char* text = path->text().getText();
    // Drops the first path component: "Root\Fonts\Title" leaves "Fonts\Title", which the loop
    // turns into "Fonts-Title". A path without a backslash is kept whole.
    const char* cut = std::strchr(text, '\\');
    title.assign(cut != nullptr ? cut + 1 : text);
    for (int32_t i = 0; i < title.length(); ++i) {
        // One character replaces one, so the length and the index stay valid while the string is
        // rebuilt.
        if (title.getText()[i] == '\\')
            title = CmString(title.getText(), i) + "-" + CmString(title.getText() + i + 1);
    }
    path->release();
    return title;
}

}  // namespace

GPreferenceEditor::GPreferenceEditor() = default;

GPreferenceEditor::GPreferenceEditor(GTree* tree)
    : UModalDialog(URect(0, 0, 550, 350), 242, "Preferences"), tree_(tree)
{
    const UScheme& scheme = control_scheme();
    const int32_t m = scheme.metric(kPrefMargin);
    const int32_t buttonHeight = scheme.metric(kPrefButtonHeight);
    const int32_t buttonWidth = scheme.metric(kPrefButtonWidth);
    const int32_t w = getWidth();
    const int32_t h = getHeight();

    // Leaves room for the buttons with a margin above and below: with h 350, m 8 and buttonHeight
    // 24 the frame ends at 310 and the buttons run from 318 to 342.
    auto* outer = new UFrame(URect(m, m, w - m, h - buttonHeight - 2 * m), 1, nullptr);
    outer->setSizing(0xF00);
    addSubview(outer);
    const int32_t outerWidth = outer->getWidth();
    const int32_t outerHeight = outer->getHeight();

    auto* informer = new GTreeInformer(tree_, 3);
    treeView_ = new GTreeView(URect(m, m, m + 180, outerHeight - m), informer, 11);
    informer->release();
    treeView_->setSizing(0xA00);
    viewer_ = treeView_->getTreeViewer();
    viewer_->setHideIcons(true);
    // Selections reach update through this link, so it must stand before the first selectEntry
    // below; the destructor takes it back.
    viewer_->addDependent(this);
    URect content;
    viewer_->contentBounds(content);
    // Widens the tree view until its content fits beside a scroll bar: content 200 and a bar of 16
    // need 220, so a view 180 wide grows by 40. This comes before left is computed, because the
    // title and page area start from the final right edge.
    const int32_t needed = content.width() + UScrollView::barThickness() + 4;
    if (needed > treeView_->getWidth()) {
        URect wider = treeView_->getFrame();
        wider.right += needed - treeView_->getWidth();
        treeView_->setFrame(wider, false);
    }
    outer->addSubview(treeView_);

    const int32_t left = treeView_->getFrame().right + m;
    title_ = new UTextDisplay(URect(left, m, outerWidth - m, m + 25), 2, nullptr, nullptr, -1);
    title_->setSizing(0x500);
    title_->setAlignment(0);
    title_->setBackground(UBrush(UColor(8)));
    UFont titleFont(6, 12, 0, 0);
    titleFont.setColor(UColor(2));
    title_->setFont(titleFont);
    outer->addSubview(title_);

    pageArea_ = new UFrame(URect(left, m + 25 + m, outerWidth - m, outerHeight - m), 2, nullptr);
    pageArea_->setSizing(0xF00);
    outer->addSubview(pageArea_);

    struct Button {
        const char* title;
        int32_t tag;
    };
    const Button buttons[] = {{"OK", kOk}, {"Apply", kApply}, {"Defaults", kDefaults},
                              {"Cancel", kCancel}};
    // Starts at the right edge and steps left, so the array reads from right to left on screen,
    // with OK outermost.
    URect place(w - m - buttonWidth, h - m - buttonHeight, w - m, h - m);
    for (const Button& b : buttons) {
        auto* button = new UTextButton(place, 0, nullptr, b.title);
        button->setOwner(this, b.tag);
        button->setSizing(0xC00);
        addSubview(button);
        if (b.tag == kOk)
            setDefaultButton(button);
        place.offset(-(buttonWidth + m), 0);
    }

    // Comes last because showing a page needs the title and page area in place. Selecting an entry
    // brings the page through update; with nothing to select, the direct call just settles the
    // empty state.
    if (GTreeEntry* first = nextWithPage(nullptr)) {
        viewer_->selectEntry(first, false);
    } else {
        showSelectedPage();
    }
}

GPreferenceEditor::~GPreferenceEditor()
{
    if (currentPage_ != nullptr) {
        if (pageArea_ != nullptr)
            pageArea_->removeSubview(currentPage_);
        currentPage_->release();
        currentPage_ = nullptr;
    }
    CmIteratorRef it(pages_.makeIterator());
    while (it && !it->isDone()) {
        auto* pair = static_cast<CmAssociation*>(it->next());
        // Null is a valid value here: it records an entry that was tried and has no page.
        if (CmObject* page = pair->getValue())
            page->release();
    }
    pages_.removeAll();
    // Null in an editor made by the default constructor, which builds no views.
    if (viewer_ != nullptr)
        viewer_->removeDependent(this);
}

void GPreferenceEditor::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr)
        return;
    // Any code from the viewer reshows the selected page; values count only when they report a
    // change, and their tag then names the button.
    if (subject == viewer_) {
        showSelectedPage();
        return;
    }
    if (code == UValue::kChanged && subject->isKindOf("UValue"))
        pressed(static_cast<UValue*>(subject)->getTag());
}

void GPreferenceEditor::setTitle(const char* text)
{
    title_->setDisplayText(text);
    title_->invalidateAll();
}

void GPreferenceEditor::showSelectedPage()
{
    if (currentPage_ != nullptr) {
        pageArea_->removeSubview(currentPage_);
        currentPage_->release();
        currentPage_ = nullptr;
    }
    GTreeEntry* entry = viewer_->getFocusEntry();
    if (entry == nullptr) {
        setTitle("");
        return;
    }
    setTitle(pageTitle(tree_, entry).getText());

    UView* page = nullptr;
    // find rather than a null test on the value: a stored null means the entry was built and has
    // no page, so buildPage is not run again for it.
    if (pages_.find(entry) != nullptr) {
        page = static_cast<UView*>(pages_.valueFor(entry));
    } else {
        page = buildPage(entry);
        pages_.addPair(entry, page);
    }
    if (page == nullptr) {
        // The new selection comes back into this method through update. The chain ends because
        // nextWithPage only looks further down the tree; at the end the page area stays empty.
        if (GTreeEntry* next = nextWithPage(entry))
            viewer_->selectEntry(next, true);
        return;
    }

    const int32_t growX = page->getFrame().width() - pageArea_->getWidth();
    const int32_t growY = page->getFrame().height() - pageArea_->getHeight();
    // The dialog grows to fit but never shrinks: a page of 400 by 300 in an area of 350 by 320
    // adds 50 to the width and nothing to the height.
    if (growX > 0 || growY > 0)
        setClientSize(UPoint(getWidth() + std::max(growX, 0), getHeight() + std::max(growY, 0)));

    // Paired with the release of currentPage_ at the next change or in the destructor; the
    // reference kept through pages_ is separate, so the page can be shown again.
    page->addRef();
    pageArea_->addSubview(page);
    currentPage_ = page;
}

UView* GPreferenceEditor::buildPage(GTreeEntry* entry)
{
    const URect frame = pageArea_->getLocalBounds();
    if (entry->object() == nullptr) {
        const int32_t m = control_scheme().metric(kPrefMargin);
        const int32_t rowHeight = control_scheme().metric(kPrefRowHeight);
        URect row(m, m, frame.width() - 2 * m, m + rowHeight);
        CmLinkedList views;
        for (GTreeEntry* child : tree_->walk(entry, 4)) {
            if (!isPreferenceEntry(child))
                continue;
            auto* preference = static_cast<GPreference*>(child->object());
            if (!namedAsValue(preference))
                continue;
            UView* view = preference->createView(row);
            if (view == nullptr)
                continue;
            // Collected first, because the page's height depends on how many rows were really
            // made.
            views.add(view);
            noteEdited(preference);
            row.offset(0, m / 2 + rowHeight);
        }
        const int32_t n = views.size();
        if (n == 0)
            return nullptr;
        // Rows, half a margin between them and a full one at both ends: three rows of 24 with m 8
        // sit at 8, 36 and 64 and need 96. The page is at least as high as the area.
        const int32_t height = std::max(frame.height(), (n - 1) * m / 2 + 2 * m + n * rowHeight);
        auto* page = new UView(URect(0, 0, frame.width(), height), nullptr);
        CmIteratorRef it(views.makeIterator());
        while (it && !it->isDone())
            page->addSubview(static_cast<UView*>(it->next()));
        return page;
    }
    if (isPreferenceEntry(entry)) {
        auto* preference = static_cast<GPreference*>(entry->object());
        UView* page = preference->createView(frame);
        noteEdited(preference);
        return page;
    }
    return nullptr;
}

// Adds a preference once, so one press applies it once. Nothing here takes it out again, so OK
// after Apply applies it a second time.
void GPreferenceEditor::noteEdited(GPreference* preference)
{
    if (!edited_.containsPtr(preference))
        edited_.add(preference);
}

// Finds the entry carrying the preference and looks up its stored page.
UView* GPreferenceEditor::pageOf(GPreference* preference) const
{
    if (namedAsValue(preference))
        return nullptr;
    for (GTreeEntry* entry : tree_->walk(nullptr, 12)) {
        if (entry->object() == preference)
            return static_cast<UView*>(pages_.valueFor(entry));
    }
    return nullptr;
}

GTreeEntry* GPreferenceEditor::nextWithPage(GTreeEntry* after) const
{
    if (tree_ == nullptr)
        return nullptr;
    const std::vector<GTreeEntry*> shown = tree_->walk(nullptr, 10);
    auto it = shown.begin();
    if (after != nullptr) {
        it = std::find(shown.begin(), shown.end(), after);
        // An entry outside the walk gives null instead of starting over from the top.
        if (it == shown.end())
            return nullptr;
        ++it;
    }
    for (; it != shown.end(); ++it) {
        if (hasPage(*it))
            return *it;
    }
    return nullptr;
}

void GPreferenceEditor::pressed(int32_t tag)
{
    switch (tag) {
    case kCancel:
        close();
        break;
    case kOk:
    case kApply: {
        // Covers just the preferences whose views were asked for; entries never opened are left
        // alone.
        CmIteratorRef it(edited_.makeIterator());
        while (it && !it->isDone()) {
            auto* preference = static_cast<GPreference*>(it->next());
            preference->apply(pageOf(preference));
        }
        if (tag == kOk) {
            // Only OK saves the pool; Apply hands the values to the preferences and leaves the
            // dialog open.
            if (gDefaultPool != nullptr)
                gDefaultPool->save();
            close();
        }
        break;
    }
    case kDefaults: {
        GTreeEntry* entry = viewer_->getFocusEntry();
        if (currentPage_ == nullptr || entry == nullptr)
            break;
        // Defaults acts on the shown page alone: a preference with its own page resets through
        // that view, while a group resets its "-" children one by one without a view.
        if (isPreferenceEntry(entry)) {
            auto* preference = static_cast<GPreference*>(entry->object());
            if (!namedAsValue(preference))
                preference->resetToDefault(currentPage_);
            break;
        }
        for (GTreeEntry* child : tree_->walk(entry, 4)) {
            if (isPreferenceEntry(child) && namedAsValue(static_cast<GPreference*>(child->object())))
                static_cast<GPreference*>(child->object())->resetToDefault(nullptr);
        }
        break;
    }
    default:
        break;
    }
}
