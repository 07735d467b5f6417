/*
 * Gives a tree and its viewers default answers about the application's objects, keeps the look
 * they are drawn with, and passes selections and changes between tree and viewers. The appearance
 * holds optional overrides: a null pointer sends a getter to the current control scheme. The
 * informer takes one tree reference on construction and gives it back on destruction, detaching
 * the tree in between. Collecting a selection and announcing a change both run over the same
 * viewer list, and the announcement updates the tree before the viewers hear the final code.
 */
#include "framework/app/tree_informer.h"

#include <new>
#include "framework/app/selection.h"
#include "framework/app/tree.h"
#include "framework/app/viewer.h"
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/model.h"
#include "framework/ui/windows/window.h"

CM_DEFINE_CLASS(GTreeInformer, 0);

namespace {

// One flag for every appearance in the program, so setting it for one viewer's drawing changes
// nameFont() for all until it is cleared.
bool gHiliteText = false;

// The focus colour's stand-in when the scheme's equals the selection colour; made once.
const UColor& tableEntry11()
{
    static const UColor colour(11);
    return colour;
}

// An existing colour is changed in place, so references handed out earlier by the getters see the
// new index. If the allocation fails the pointer stays null.
void replaceColour(UColor*& held, int32_t index)
{
    if (held != nullptr)
        held->setIndex(index);
    else
        held = new (std::nothrow) UColor(index);
}

// The pointer must become null as well, because the getters take null as the sign to use the
// scheme.
template <class T>
void dropHeld(T*& held)
{
    delete held;
    held = nullptr;
}

}  // namespace

// ---- GTreeAppearance

GTreeAppearance::GTreeAppearance() : expanderColour_(new UColor(1)) {}

GTreeAppearance::~GTreeAppearance()
{
    // reset() sets the expander colour again instead of dropping it, so that one object is deleted
    // here, afterwards.
    reset();
    delete expanderColour_;
}

// Only the pointers are kept, so the bitmaps must outlive their use here; reset() forgets them
// without deleting them.
void GTreeAppearance::setFolderIcons(UBitmap* closed, UBitmap* opened)
{
    closedFolderIcon_ = closed;
    openFolderIcon_ = opened;
}

void GTreeAppearance::setBackground(const UBrush& brush)
{
    // Copied before the old brush is deleted, since the argument may be the held brush itself, as
    // background() returns it. When the allocation fails the old brush stays in place.
    auto* copy = new (std::nothrow) UBrush(brush);
    if (copy == nullptr)
        return;
    delete background_;
    background_ = copy;
}

void GTreeAppearance::setBackgroundIndex(int32_t index) { setBackground(UBrush(UColor(index))); }

void GTreeAppearance::setFont(const UFont& font)
{
    auto* copy = new (std::nothrow) UFont(font);
    if (copy == nullptr)
        return;
    delete font_;
    font_ = copy;
}

void GTreeAppearance::setFontColour(int32_t index)
{
    // A colour needs a font of its own to sit on, so scheme font 9 is copied first; from then on
    // the name font no longer follows the scheme.
    if (font_ == nullptr)
        setFont(control_scheme().font(9));
    // Still null when setFont() could not allocate its copy; the colour is then dropped.
    if (font_ != nullptr)
        font_->setColor(UColor(index));
}

void GTreeAppearance::setFocusColour(int32_t index) { replaceColour(focusColour_, index); }
void GTreeAppearance::setSelectionColour(int32_t index) { replaceColour(selectionColour_, index); }
void GTreeAppearance::setSelectedTextColour(int32_t index)
{
    replaceColour(selectedTextColour_, index);
}
void GTreeAppearance::setExpanderColour(int32_t index) { replaceColour(expanderColour_, index); }

const UBrush& GTreeAppearance::background() const
{
    return background_ != nullptr ? *background_ : control_scheme().brush(19);
}

const UColor& GTreeAppearance::selectionColour() const
{
    return selectionColour_ != nullptr ? *selectionColour_ : control_scheme().colour(21);
}

const UColor& GTreeAppearance::selectedTextColour() const
{
    return selectedTextColour_ != nullptr ? *selectedTextColour_ : control_scheme().colour(22);
}

const UColor& GTreeAppearance::focusColour() const
{
    if (focusColour_ != nullptr)
        return *focusColour_;
    const UColor& scheme = control_scheme().colour(16);
    const UColor& selection = selectionColour();
    // Equal indices count as a match unless they are -1, where the comparison of the colours
    // themselves decides. With scheme and selection both at index 5, for example, table entry 11
    // is returned. A focus colour set explicitly is returned above without this test.
    const bool sameIndex = scheme.getIndex() == selection.getIndex() && scheme.getIndex() != -1;
    return sameIndex || scheme == selection ? tableEntry11() : scheme;
}

const UFont& GTreeAppearance::nameFont() const
{
    static UFont shared;
    // Working on a copy keeps the hilite colour out of font_ and the scheme's font. The returned
    // reference changes with the next call on any appearance, so a caller that needs two name
    // fonts at once must copy the first.
    shared = font_ != nullptr ? *font_ : control_scheme().font(9);
    if (gHiliteText)
        shared.setColor(selectedTextColour());
    return shared;
}

void GTreeAppearance::setHiliteText(bool on) { gHiliteText = on; }
bool GTreeAppearance::hiliteText() { return gHiliteText; }

void GTreeAppearance::reset()
{
    dropHeld(background_);
    dropHeld(font_);
    dropHeld(focusColour_);
    dropHeld(selectionColour_);
    dropHeld(selectedTextColour_);
    // Set rather than dropped, because expanderColour() dereferences this pointer without a null
    // test.
    replaceColour(expanderColour_, 1);
    closedFolderIcon_ = nullptr;
    openFolderIcon_ = nullptr;
    dropTargetIndex_ = 8;
    folderFillIndex_ = 23;
    expanderFrameIndex_ = 8;
}

// ---- GTreeInformer

GTreeInformer::GTreeInformer() : GTreeInformer(nullptr, 0) {}

GTreeInformer::GTreeInformer(GTree* tree, int32_t options)
    : tree_(tree), dropTarget_(nullptr), options_(options)
{
    if (tree_ != nullptr) {
        tree_->addRef();
        // An informer the tree had before is not told; it keeps its own reference to the tree, and
        // its destructor notices that it was replaced.
        tree_->informer_ = this;
    }
}

// The appearance is not copied either: it starts with the defaults.
GTreeInformer::GTreeInformer(const GTreeInformer& other)
    : FShared(other), tree_(nullptr), dropTarget_(nullptr), options_(other.options_)
{
}

GTreeInformer::~GTreeInformer()
{
    if (GTree* tree = tree_) {
        tree_ = nullptr;
        // Another informer may have taken the tree over since.
        if (tree->informer_ == this) {
            // Cleared before the child lists are dropped, so the tree no longer points to this
            // informer while it does so. The release comes last because it may end the tree.
            tree->informer_ = nullptr;
            tree->dropInformerChildren();
        }
        tree->release();
    }
    viewers_.removeAll();
}

const char* GTreeInformer::nameOf(CmObject* object)
{
    if (object == nullptr || !object->isKindOf("GModel"))
        return nullptr;
    return static_cast<GModel*>(object)->getName().getText();
}

bool GTreeInformer::rename(GTreeEntry*, const char*) { return false; }

// The icon is overwritten in every case, with null for anything but a GModel, and the opened state
// makes no difference.
int32_t GTreeInformer::iconOf(CmObject* object, bool, UBitmap*& icon)
{
    icon = object != nullptr && object->isKindOf("GModel") ? static_cast<GModel*>(object)->getIcon()
                                                           : nullptr;
    return icon != nullptr ? 1 : 0;
}

bool GTreeInformer::entryIconOf(GTreeEntry*, bool, UBitmap*& icon)
{
    icon = nullptr;
    return false;
}

bool GTreeInformer::drawCell(GTreeEntry*, UDrawPort&, const URect&, int32_t) { return false; }
bool GTreeInformer::defineColumns(CmObject*, UColumnList*, bool) { return false; }
bool GTreeInformer::clickCell(GTreeEntry*, const URect&, int32_t, GViewer*, int32_t)
{
    return false;
}
bool GTreeInformer::editCell(GTreeEntry*, int32_t, UValue*, const URect&) { return false; }
bool GTreeInformer::isContainer(CmObject*) { return false; }
bool GTreeInformer::getChildren(CmObject*, CmContainer*, int32_t*) { return false; }
CmObject* GTreeInformer::newFolderObject(GTreeEntry*) { return nullptr; }
bool GTreeInformer::insertObjects(CmContainer*, CmObject*) { return false; }
bool GTreeInformer::removeObjects(CmContainer*, CmObject*) { return true; }
bool GTreeInformer::moveObjects(CmContainer*, CmObject*, CmObject*) { return true; }

// Returns true even when either argument is null and nothing was appended, so the result does not
// tell whether the list has entries.
bool GTreeInformer::prepareInsert(CmObject* dropped, CmContainer* objects)
{
    if (dropped != nullptr && objects != nullptr)
        objects->add(dropped);
    return true;
}

bool GTreeInformer::canInsert(CmObject*, CmObject*) { return true; }
bool GTreeInformer::canRemove(CmObject*) { return true; }
bool GTreeInformer::canRename(CmObject*) { return true; }
bool GTreeInformer::copyObjects(GSelection*, CmContainer*, bool) { return false; }

int32_t GTreeInformer::itemQuery(GTreeEntry*, int32_t) { return 0; }

int32_t GTreeInformer::pictureQuery(CmObject*, int32_t) { return 0; }

bool GTreeInformer::groupQuery(GTreeEntry*, uint8_t, int32_t& state)
{
    // Written even though the answer is false, so the caller's variable always has a value.
    state = 0;
    return false;
}

void GTreeInformer::setNoRename(bool on)
{
    // Changes just its own bit: options 0x3 with on false become 0x2, and the no-move bit stays.
    options_ = on ? (options_ | kInformerNoRename) : (options_ & ~kInformerNoRename);
}

void GTreeInformer::setNoMove(bool on)
{
    options_ = on ? (options_ | kInformerNoMove) : (options_ & ~kInformerNoMove);
}

CmObject* GTreeInformer::viewerAt(int32_t position) const { return viewers_.at(position); }

bool GTreeInformer::collectSelection(CmContainer* list, bool asObjects, GViewer* viewer)
{
    if (list == nullptr)
        return false;
    const int32_t before = list->count();
    // Compares pointers against the whole list, including what the caller had put there before.
    // This keeps out duplicates when several viewers select the same thing, at the cost of one
    // pass over the list per candidate.
    auto take = [&](CmObject* object) {
        bool present = false;
        CmIteratorRef held(list->makeIterator());
        while (!present && held && !held->isDone())
            present = held->next() == object;
        if (!present)
            list->add(object);
    };
    CmIteratorRef it(viewers_.makeIterator());
    while (it && !it->isDone()) {
        auto* shown = dynamic_cast<GViewer*>(it->next());
        if (shown == nullptr || (viewer != nullptr && shown != viewer))
            continue;
        GSelection* selection = shown->getSelection();
        if (selection == nullptr || selection->count() < 1)
            continue;
        if (asObjects) {
            CmIteratorRef objects(selection->makeIterator());
            while (objects && !objects->isDone()) {
                if (CmObject* object = objects->next())
                    take(object);
            }
        } else if (tree_ != nullptr) {
            // Walks the tree and asks the selection about each entry, rather than walking the
            // selection, so that the entries come out in tree order.
            for (GTreeIterator walk(tree_, GTreeIterator::kWalkDeep | 1); !walk.isDone();
                 walk.next()) {
                if (selection->contains(walk.current()))
                    take(walk.current());
            }
        }
    }
    // Selecting only things already listed gives false: a list of 2 that meets one known and one
    // new object ends at 3 and gives true.
    return list->count() > before;
}

void GTreeInformer::entryChanged(CmObject* target, bool redraw, bool reload)
{
    if (tree_ == nullptr || target == nullptr)
        return;
    // An entry is taken as it is; any other object is looked up by pointer, and without an entry
    // for it no viewer is told.
    GTreeEntry* entry = target->isKindOf("GTreeEntry") ? static_cast<GTreeEntry*>(target)
                                                       : tree_->findEntryForObjectPtr(target);
    if (entry == nullptr)
        return;
    bool moved = false;
    if (entry->childrenFromInformer() && reload) {
        // The viewers get an update with code 0 while the reloading mark is set and the old
        // children are still there; only then are the children replaced.
        entry->setReloading(true);
        CmIteratorRef it(viewers_.makeIterator());
        while (it && !it->isDone())
            it->next()->update(entry, 0);
        entry->setReloading(false);
        tree_->reloadChildren(entry);
    } else if (tree_->isSorted() && entry->parent() != nullptr && entry->parent()->isSorted()) {
        GTreeEntry* next = entry->nextSibling();
        GTreeEntry* previous = entry->previousSibling();
        entry->parent()->resortChild(tree_, entry);
        // Different neighbours mean a new place. If C between A and D is renamed B, it keeps both
        // neighbours and does not count as moved.
        moved = next != entry->nextSibling() || previous != entry->previousSibling();
    }
    if (moved)
        entry->setMoved(true);
    // Redraw alone gives 0x100, reload alone 0x200, both 0x300. The reload bit is sent even when
    // the children did not come from the informer and nothing was reloaded above.
    const int32_t code = (reload ? 0x200 : 0) + (redraw ? 0x100 : 0);
    UView* window = nullptr;
    CmIteratorRef it(viewers_.makeIterator());
    while (it && !it->isDone()) {
        CmObject* viewer = it->next();
        auto* view = dynamic_cast<UView*>(viewer);
        if (redraw && view != nullptr) {
            if (window == nullptr)
                window = view->getWindow();
            // Drawing is held back before the update, so the viewers and the window can take in
            // the change without painting in between.
            view->setDeferredDraw(true);
            if (window != nullptr)
                window->setDeferredDraw(true);
        }
        viewer->update(entry, code);
    }
    if (redraw) {
        // Also without a window: a viewer left deferred would never draw again.
        CmIteratorRef again(viewers_.makeIterator());
        while (again && !again->isDone()) {
            if (auto* view = dynamic_cast<UView*>(again->next()))
                view->setDeferredDraw(false);
        }
    }
    if (redraw && window != nullptr) {
        // Lifted only after the viewers' own deferral has ended, so they can draw again when the
        // frame is painted.
        window->setDeferredDraw(false);
        if (auto* frame = dynamic_cast<UWindow*>(window))
            frame->paint(false);
    }
    // The moved mark lasts just for the updates above, where viewers can read it; it is cleared
    // even if it was not set here.
    entry->setMoved(false);
}
