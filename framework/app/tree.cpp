/*
 * Keeps a tree of entries that carry either a name or an object, and finds, moves, sorts, loads
 * and archives them. GTree holds the root, the option bits and an optional informer, which
 * supplies names and children for objects and can refuse changes. Entries do the linking:
 * attachChild and detachChild keep child list, parent pointer and cached row counts in step, and a
 * child list exists only while it has members. GTreeIterator walks parents before children with a
 * stack of ancestors; searches, counts and paths run on it. Reading replaces the old root once
 * everything has been read.
 */
#include "framework/app/tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/dependencies.h"
#include "framework/core/linked_list.h"
#include "framework/core/stream.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"

CM_DEFINE_CLASS_RECORD_(GTreeEntry, 1, &cmMakeInstance<GTreeEntry>)
CM_DEFINE_CLASS(GTreeFolder, 0);
CM_DEFINE_CLASS_RECORD_(GTree, 1, &cmMakeInstance<GTree>)
CM_DEFINE_CLASS_RECORD_(GContainerTree, 1, &cmMakeInstance<GContainerTree>)

namespace {

constexpr int32_t kAllEntries = GTreeIterator::kWalkDeep | 1;
// The filter hides entries without an object from the caller, but the walk still goes through them
// to reach objects further down.
constexpr int32_t kEntriesWithObjects = GTreeIterator::kWalkDeep | GTreeIterator::kWalkObjects;
// Flags that describe a moment, not an entry: never taken from an archive.
constexpr uint16_t kTransientFlags =
    GTreeEntry::kEntryChildrenFromInformer | GTreeEntry::kEntryMoved | GTreeEntry::kEntryReloading;

// A list of the objects of those entries that have one, in container order.
void collectObjects(CmContainer* entries, CmLinkedList& objects)
{
    // The cast below is unchecked, so the container must hold nothing but entries. Both callers
    // run commonParent first, which establishes that through entriesOf.
    CmIteratorRef it(entries->makeIterator());
    while (it && !it->isDone()) {
        auto* entry = static_cast<GTreeEntry*>(it->next());
        if (entry->object() != nullptr)
            objects.append(entry->object());
    }
}

// The entries of a container, null when it holds anything else.
bool entriesOf(CmContainer* entries, std::vector<GTreeEntry*>& out)
{
    // On a false answer the vector may already hold the entries that came before the foreign
    // element, so its content counts only when the answer is true.
    CmIteratorRef it(entries->makeIterator());
    while (it && !it->isDone()) {
        CmObject* element = it->next();
        if (!element->isKindOf("GTreeEntry"))
            return false;
        out.push_back(static_cast<GTreeEntry*>(element));
    }
    return true;
}

// Reads a reference. The archive answers null both for a null reference and for an object
// that could not be read or made; only the first is fine, and it takes just its tag.
bool readReference(FArchive& archive, const char* className, CmObject*& object)
{
    FStream* stream = archive.stream();
    // The position before the read is what tells the two kinds of null apart: going from 100 to
    // 102 is a stored null reference, while going from 100 to 140 with a null result means an
    // object was there and could not be made.
    const int32_t before = stream->tell();
    object = archive.readObjectRef(className);
    if (archive.hasError() != 0) {
        // On an archive error whatever was read is handed back here, so callers never have to
        // release anything after a false answer.
        archive.releaseAfterRead(object);
        object = nullptr;
        return false;
    }
    return object != nullptr || stream->tell() - before <= 2;
}

}  // namespace

// ---- GTreeEntry

GTreeEntry::GTreeEntry() = default;

// Who releases the object follows from the tree's options at this moment. A sharing tree adds a
// reference of its own, an owning tree takes over the caller's, and otherwise the entry merely
// points at the object. Sharing is tested first, so it wins if both are set.
GTreeEntry::GTreeEntry(GTree* tree, const char* name, GTreeEntry* parent, CmObject* object)
    : object_(object), parent_(parent), name_(name)
{
    if (tree != nullptr && tree->isSorted())
        flags_ |= kEntrySorted;
    if (object_ != nullptr && tree != nullptr) {
        if (tree->sharesObjects()) {
            object_->addRef();
            flags_ |= kEntryReleasesObject;
        } else if (tree->ownsObjects()) {
            flags_ |= kEntryReleasesObject;
        }
    }
}

// The copy has the object, the name and the lasting flags, but neither children nor parent, and it
// starts closed and collapsed.
GTreeEntry::GTreeEntry(const GTreeEntry& other)
    : CmIDLink(other), object_(other.object_), name_(other.name_),
      flags_(uint16_t(other.flags_ & ~(kTransientFlags | kEntryOpen | kEntryExpanded)))
{
    // The copied flags include the duty to release, so the copy needs its own reference; otherwise
    // the two destructors would release the same one twice.
    if (object_ != nullptr && releasesObject())
        object_->addRef();
}

GTreeEntry::~GTreeEntry()
{
    // Releasing the list releases the children in turn, so a whole branch goes with its top entry
    // unless someone else holds a reference to part of it.
    if (children_ != nullptr)
        children_->release();
    if (object_ != nullptr && releasesObject())
        object_->release();
}

CmObject* GTreeEntry::clone() const { return new (std::nothrow) GTreeEntry(*this); }

void GTreeEntry::release()
{
    if (--refCount_ <= 0)
        delete this;
}

void GTreeEntry::addRef() { ++refCount_; }
int32_t GTreeEntry::refCount() const { return refCount_; }

// Compares by content of the objects, not by name. Two different entries without objects are
// therefore unequal even when their names match. Something that is not an entry is compared
// directly with the object held here.
bool GTreeEntry::isEqual(const CmObject* other) const
{
    if (other == this)
        return true;
    if (other == nullptr)
        return false;
    if (other->isKindOf("GTreeEntry")) {
        const auto* entry = static_cast<const GTreeEntry*>(other);
        if ((object_ == nullptr) != (entry->object_ == nullptr))
            return false;
        if (hasChildren() && childCount() != entry->childCount())
            return false;
        return object_ != nullptr && object_->isEqual(entry->object_);
    }
    return object_ != nullptr && object_->isEqual(other);
}

void GTreeEntry::setFlag(uint16_t bit, bool on)
{
    flags_ = on ? uint16_t(flags_ | bit) : uint16_t(flags_ & ~bit);
}

// An entry with an object answers null, since its name comes from the informer through
// GTree::nameOf. The text in name_ is then reached through GTree::pathName with stored names.
const char* GTreeEntry::name() const { return object_ == nullptr ? name_.getText() : nullptr; }

bool GTreeEntry::setName(const char* name)
{
    if (object_ != nullptr)
        return false;
    name_.assign(name != nullptr ? name : "");
    return true;
}

GTreeEntry* GTreeEntry::firstChild() const
{
    return children_ != nullptr ? static_cast<GTreeEntry*>(children_->first()) : nullptr;
}

GTreeEntry* GTreeEntry::lastChild() const
{
    return children_ != nullptr ? static_cast<GTreeEntry*>(children_->last()) : nullptr;
}

// Counts from 0; with three children, position 2 gives the last one, while 3 runs off the end and
// gives null, as does a negative position.
GTreeEntry* GTreeEntry::childAt(int32_t position) const
{
    GTreeEntry* child = firstChild();
    for (int32_t i = 0; child != nullptr && i < position; ++i)
        child = child->nextSibling();
    return position >= 0 ? child : nullptr;
}

// Compares pointers, whereas containsObject asks the objects whether they are equal.
GTreeEntry* GTreeEntry::childForObject(const CmObject* object) const
{
    for (GTreeEntry* child = firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->object_ == object)
            return child;
    }
    return nullptr;
}

// Counts the steps up to an entry without a parent, so the root has depth 0 and its children depth
// 1.
int32_t GTreeEntry::depth() const
{
    int32_t depth = 0;
    for (const GTreeEntry* e = parent_; e != nullptr; e = e->parent_)
        ++depth;
    return depth;
}

bool GTreeEntry::hasChildren() const { return children_ != nullptr && children_->count() > 0; }

// The entry itself is not counted. With two children, one of which has three of its own, the plain
// count is 2 and the recursive one 2 + 3 = 5.
int32_t GTreeEntry::childCount(bool recursive) const
{
    int32_t count = 0;
    for (GTreeEntry* child = firstChild(); child != nullptr; child = child->nextSibling())
        count += 1 + (recursive ? child->childCount(true) : 0);
    return count;
}

int32_t GTreeEntry::objectCount(bool recursive) const
{
    int32_t count = 0;
    for (GTreeEntry* child = firstChild(); child != nullptr; child = child->nextSibling())
        count += (child->object_ != nullptr ? 1 : 0) + (recursive ? child->objectCount(true) : 0);
    return count;
}

// The recursive form also looks below children that are not containers themselves, because a child
// can have entries whatever its container flag says.
int32_t GTreeEntry::containerCount(bool recursive) const
{
    int32_t count = 0;
    for (GTreeEntry* child = firstChild(); child != nullptr; child = child->nextSibling())
        count += (child->isContainer() ? 1 : 0) + (recursive ? child->containerCount(true) : 0);
    return count;
}

bool GTreeEntry::containsObject(const CmObject* object, bool recursive) const
{
    for (GTreeEntry* child = firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->object_ != nullptr && child->object_->isEqual(object))
            return true;
        if (recursive && child->containsObject(object, true))
            return true;
    }
    return false;
}

// An entry does not contain itself. The recursive form climbs from the entry towards the root, so
// its cost depends on the depth and not on the size of the branch.
bool GTreeEntry::containsEntry(const GTreeEntry* entry, bool recursive) const
{
    if (entry == nullptr || entry == this)
        return false;
    // The parent pointer alone proves nothing, because detachChild leaves it as it was; the entry
    // must also be linked in this very list.
    if (!recursive)
        return children_ != nullptr && entry->parent_ == this && entry->list() == children_;
    for (const GTreeEntry* e = entry; e->parent_ != nullptr; e = e->parent_) {
        // Only entries that their parent's list holds are in the tree.
        if (e->list() == nullptr || e->list() != e->parent_->children_)
            return false;
        if (e->parent_ == this)
            return true;
    }
    return false;
}

// An entry without an object counts as a folder even when it is empty. One with an object counts
// when it has children or is marked as a container.
bool GTreeEntry::isFolder() const
{
    return object_ == nullptr || hasChildren() || isContainer();
}

GTreeEntry* GTreeEntry::addChild(GTree* tree, const char* name, CmObject* object)
{
    auto* child = new (std::nothrow) GTreeEntry(tree, name, this, object);
    if (child == nullptr)
        return nullptr;
    GTreeInformer* informer = tree != nullptr ? tree->informer() : nullptr;
    // This must come before attachChild: the container flag decides whether the entry sorts among
    // the folders or behind them, and a sorted parent places the entry at once.
    if (informer != nullptr && object != nullptr && !informer->isContainer(object))
        child->setContainer(false);
    // A sharing tree took an extra reference in the constructor, which is given back here. An
    // owning tree took none, so forgetting the pointer is enough to leave the caller's reference
    // intact.
    if (!attachChild(tree, child)) {
        // The object stays the caller's: the entry must not release it.
        if (object != nullptr && child->releasesObject() && tree->sharesObjects())
            object->release();
        child->object_ = nullptr;
        child->release();
        return nullptr;
    }
    return child;
}

// On success the list takes over the caller's reference to the entry, and on failure the caller
// keeps it. A sorted parent ignores the wished position; otherwise the entry goes in front of the
// given sibling, or to the end when that sibling is null or belongs to another list.
bool GTreeEntry::attachChild(GTree* tree, GTreeEntry* entry, GTreeEntry* before)
{
    // The entry must be unlinked, and it must not be this entry or one above it, since that would
    // close the branch into a ring.
    if (entry == nullptr || entry == this || entry->list() != nullptr ||
        entry->containsEntry(this, true))
        return false;
    if (children_ == nullptr) {
        children_ = new (std::nothrow) CmIDLinkedList;
        if (children_ == nullptr)
            return false;
        // The list holds the children's references, so removing a child from it or releasing the
        // list releases the child.
        children_->setOwnsObjects(true);
    }
    bool inserted = false;
    if (isSorted())
        inserted = insertSorted(tree, entry);
    else if (before != nullptr && before->list() == children_)
        inserted = children_->insertBefore(before, entry);
    else
        inserted = children_->append(entry);
    if (!inserted) {
        // A list made just for this attempt is dropped again, which keeps the rule that an entry
        // without children has no list.
        if (children_->count() == 0) {
            children_->release();
            children_ = nullptr;
        }
        return false;
    }
    entry->parent_ = this;
    invalidateRowCounts();
    return true;
}

// The list gives up its reference here, so the entry may be gone on return. A caller that wants to
// go on using it must take a reference first, as GTree::transfer does.
bool GTreeEntry::detachChild(GTreeEntry* entry)
{
    if (children_ == nullptr || entry == nullptr || entry->list() != children_)
        return false;
    children_->remove(entry);
    if (children_->count() == 0) {
        children_->release();
        children_ = nullptr;
    }
    invalidateRowCounts();
    return true;
}

void GTreeEntry::dropChildren()
{
    // Clearing this mark lets GTree::loadChildren ask the informer again; while it is set and
    // there are no children, the informer is not asked.
    setChildrenFromInformer(false);
    if (children_ != nullptr) {
        CmIDLinkedList* list = children_;
        // The member is emptied before the list is released, so this entry already shows no
        // children while they are being destroyed.
        children_ = nullptr;
        list->release();
    }
    invalidateRowCounts();
}

// Ranks place folders with objects first (0), then other objects (1), then fixed names (2), then
// editable names (3). A folder "beta" thus comes before a plain object "Alpha", although the
// letters say otherwise.
GTreeEntry::SortKey GTreeEntry::sortKeyOf(GTree* tree, const GTreeEntry* entry)
{
    if (entry->object_ == nullptr)
        return {entry->isEditable() ? 3 : 2, entry->name_};
    CmString name(tree != nullptr ? tree->nameOf(entry) : nullptr);
    // Names of objects are compared in lower case, so "apple" comes before "Zoo"; compared by raw
    // bytes, the capital Z would come first. Names of entries without an object are left as they
    // are.
    name.toLower();
    return {entry->isFolder() ? 0 : 1, name};
}

// Equal keys answer false in both directions. The stable sort requires that, and insertSorted
// relies on it to put a new entry behind its equals.
bool GTreeEntry::keyBefore(const SortKey& a, const SortKey& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.rank >= 2)
        return a.name.compare(b.name) < 0;
    return std::strcmp(a.name.getText(), b.name.getText()) < 0;
}

void GTreeEntry::resortChild(GTree* tree, GTreeEntry* child)
{
    if (!hasChildren() || !isSorted() || child == nullptr || child->list() != children_)
        return;
    // The list would release the child on removal: keep it alive meanwhile.
    child->addRef();
    children_->remove(child);
    // The reference taken above passes to the list with the new link, so it is not released here.
    if (!insertSorted(tree, child))
        children_->append(child);
}

void GTreeEntry::resortChildren(GTree* tree)
{
    if (!hasChildren() || !isSorted())
        return;
    // Keys made once, a stable sort (equal entries keep their order), then the list relinked
    // in that order without releasing anyone.
    std::vector<GTreeEntry*> children;
    std::vector<SortKey> keys;
    children.reserve(static_cast<size_t>(children_->count()));
    keys.reserve(children.capacity());
    for (GTreeEntry* child = firstChild(); child != nullptr; child = child->nextSibling()) {
        children.push_back(child);
        keys.push_back(sortKeyOf(tree, child));
    }
    // The positions are sorted, not the keys: moving a position costs nothing.
    std::vector<size_t> order(children.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&keys](size_t a, size_t b) { return keyBefore(keys[a], keys[b]); });
    // With ownership off, emptying the list merely unlinks the children, and appending them again
    // brings back the same references. Ownership must be on again before anyone removes a child,
    // or the child would stay behind unreleased.
    children_->setOwnsObjects(false);
    children_->removeAll();
    for (size_t i : order)
        children_->append(children[i]);
    children_->setOwnsObjects(true);
}

bool GTreeEntry::sortsBefore(GTree* tree, const GTreeEntry* other) const
{
    return keyBefore(sortKeyOf(tree, this), sortKeyOf(tree, other));
}

// Expects a list that is already in order and keeps it so. The entry goes in front of the first
// child that it sorts strictly before, so with a, c, d present a new c lands between c and d.
bool GTreeEntry::insertSorted(GTree* tree, GTreeEntry* entry)
{
    if (children_ == nullptr)
        return false;
    // Without an informer an object has no name to sort by, so such an entry goes to the end.
    const bool noKey =
        (tree == nullptr || tree->informer() == nullptr) && entry->object_ != nullptr;
    // Comparing with the last child first makes entries that arrive in order cheap: each takes one
    // comparison instead of a walk through the list. The test for an empty list must stand before
    // it, as lastChild would be null.
    if (noKey || children_->count() == 0 || lastChild()->sortsBefore(tree, entry))
        return children_->append(entry);
    for (GTreeEntry* child = firstChild(); child != nullptr; child = child->nextSibling()) {
        if (entry->sortsBefore(tree, child))
            return children_->insertBefore(child, entry);
    }
    return children_->append(entry);
}

// -1 marks a count as not known. The ancestors are marked too, since a change in a branch also
// changes what lies below each of them.
void GTreeEntry::invalidateRowCounts()
{
    for (GTreeEntry* e = this; e != nullptr; e = e->parent_)
        e->rowCount_ = -1;
}

// The order is object, flags, child list, name, and readCurrent must take them in the same order.
// Children that came from the informer are written as a null list, because they can be fetched
// again.
bool GTreeEntry::write(FArchive& archive)
{
    FStream& stream = *archive.stream();
    archive.writeObjectRef(object_);
    stream.writeShort(int16_t(flags_));
    archive.writeObjectRef(childrenFromInformer() ? nullptr : children_);
    name_.write(archive);
    return archive.hasError() == 0;
}

bool GTreeEntry::read(FArchive& archive)
{
    // Only a fresh entry reads itself: one in a tree would lose its children.
    if (children_ != nullptr || object_ != nullptr || parent_ != nullptr)
        return false;
    // Archives of class version 0 hold the first form, in which a separate GTreeFolder object
    // carried the children; later ones hold what write puts out.
    const bool read = archive.classVersion() > 0 ? readCurrent(archive) : readFirstForm(archive);
    if (!read)
        return false;
    // The informer's children are not in the archive, so the entry must not come back expanded
    // with nothing below it. This test has to run before the next step clears the very flag it
    // reads.
    if (childrenFromInformer())
        setExpanded(false);
    flags_ &= uint16_t(~kTransientFlags);
    rowCount_ = -1;
    return archive.hasError() == 0;
}

bool GTreeEntry::readCurrent(FArchive& archive)
{
    CmObject* object = nullptr;
    if (!readReference(archive, "CmObject", object))
        return false;
    // An object read belongs to the entry whatever the flags say: nobody else has it.
    object_ = object;
    // Marked before the next read, so that the destructor releases the object if reading the flags
    // fails.
    setReleasesObject(object_ != nullptr);
    int16_t flags = 0;
    if (!archive.stream()->getShort(flags))
        return false;
    // The stored word replaces all flags, including the mark just set, so the duty to release is
    // added again for an object that was read.
    flags_ = uint16_t(flags) | (object_ != nullptr ? kEntryReleasesObject : 0);
    CmObject* list = nullptr;
    if (!readReference(archive, "CmIDLinkedList", list))
        return false;
    // A list stored for an entry whose children come from the informer is read, to keep the stream
    // in place, and then let go.
    if (list != nullptr) {
        if (childrenFromInformer())
            archive.releaseAfterRead(list);
        else if (!adoptChildList(archive, list))
            return false;
    }
    return name_.read(archive);
}

bool GTreeEntry::readFirstForm(FArchive& archive)
{
    CmObject* object = nullptr;
    if (!readReference(archive, "CmObject", object))
        return false;
    object_ = object;
    setReleasesObject(object_ != nullptr);
    int32_t flags = 0;
    // The value is not used afterwards, but it must be read so that the name behind it is found at
    // the right place.
    if (!archive.stream()->getLong(flags))
        return false;
    // A folder is a mere carrier here: its entries and three of its flags move to this entry, and
    // the folder itself is let go. The entry ends up without an object and so goes by its name.
    if (object_ != nullptr && object_->isA("GTreeFolder")) {
        auto* folder = static_cast<GTreeFolder*>(object_);
        object_ = nullptr;
        setReleasesObject(false);
        if (folder->refCount() > 2) {
            // A folder reached a second time, perhaps from inside itself: its entries are
            // let go, which also undoes such a loop, and the entry is refused.
            folder->entries().setOwnsObjects(true);
            folder->entries().removeAll();
            archive.releaseAfterRead(folder);
            return false;
        }
        if (folder->entries().count() > 0) {
            children_ = new (std::nothrow) CmIDLinkedList;
            if (children_ == nullptr) {
                archive.releaseAfterRead(folder);
                return false;
            }
            children_->setOwnsObjects(true);
            // An entry is linked in one list at a time, so each is taken out of the folder's list
            // before it joins this one. Taking from the front and appending at the end keeps the
            // order.
            while (CmIDLink* link = folder->entries().removeFirst()) {
                auto* entry = static_cast<GTreeEntry*>(link);
                children_->append(entry);
                entry->parent_ = this;
            }
        }
        if ((folder->flags() & GTreeFolder::kFolderOpen) != 0)
            setOpen(true);
        if ((folder->flags() & GTreeFolder::kFolderExpanded) != 0)
            setExpanded(true);
        if ((folder->flags() & GTreeFolder::kFolderEditable) != 0)
            setEditable(true);
        archive.releaseAfterRead(folder);
    }
    // Of the old flags word only bit 0x20 (release the object) had a meaning here, and an
    // object read from the archive is the entry's to release anyway.
    return name_.read(archive);
}

// Checks the whole list before touching any child, then takes it over with the reader's reference.
// On failure the list is handed back and children_ stays null.
bool GTreeEntry::adoptChildList(FArchive& archive, CmObject* list)
{
    // A fresh list is held by this reader and by the archive; a list that more hold is
    // reached a second time (a child list is never shared) and would tie entries in a loop.
    bool fits = list->isA("CmIDLinkedList") && list->refCount() <= 2;
    if (fits) {
        CmIteratorRef it(static_cast<CmIDLinkedList*>(list)->makeIterator());
        while (fits && it && !it->isDone()) {
            CmObject* element = it->next();
            // An element that already has a parent was adopted by another entry, and taking it as
            // well would give it two places in the tree.
            fits = element->isKindOf("GTreeEntry") &&
                   static_cast<GTreeEntry*>(element)->parent_ == nullptr;
        }
    }
    if (!fits) {
        // A list reached from inside itself would keep itself alive: emptied, the loop is
        // undone. The whole read fails anyway.
        // Each element holds a reference, also while the list is still being read.
        if (list->isA("CmIDLinkedList")) {
            static_cast<CmIDLinkedList*>(list)->setOwnsObjects(true);
            static_cast<CmIDLinkedList*>(list)->removeAll();
        }
        archive.releaseAfterRead(list);
        return false;
    }
    children_ = static_cast<CmIDLinkedList*>(list);
    children_->setOwnsObjects(true);
    // An empty list is valid but is not kept, which holds to the rule that children_ is either
    // null or has members.
    if (children_->count() == 0) {
        children_->release();
        children_ = nullptr;
        return true;
    }
    // The archive does not store parent pointers; they are set here from the list, after all
    // elements have been checked.
    for (GTreeEntry* child = firstChild(); child != nullptr; child = child->nextSibling())
        child->parent_ = this;
    return true;
}

// ---- GTreeFolder

GTreeFolder::GTreeFolder() { entries_.setOwnsObjects(true); }

// Copies the flags but not the entries: the new folder starts empty, as an entry can be linked in
// one list only.
GTreeFolder::GTreeFolder(const GTreeFolder& other) : FShared(other), flags_(other.flags_)
{
    entries_.setOwnsObjects(true);
}

GTreeFolder::~GTreeFolder() = default;

bool GTreeFolder::read(FArchive& archive)
{
    // Ownership is set on both ways out, so the folder releases whatever entries were read even
    // when the list breaks off halfway.
    if (!entries_.read(archive)) {
        entries_.setOwnsObjects(true);
        return false;
    }
    entries_.setOwnsObjects(true);
    CmIteratorRef it(entries_.makeIterator());
    while (it && !it->isDone()) {
        CmObject* element = it->next();
        // GTreeEntry::readFirstForm casts these elements without a check of its own, so foreign
        // elements and entries that already have a parent are refused here.
        if (!element->isKindOf("GTreeEntry") ||
            static_cast<GTreeEntry*>(element)->parent() != nullptr)
            return false;
    }
    if (!archive.stream()->getLong(flags_))
        return false;
    // A further folder follows in this form; it is read past and not kept.
    CmObject* further = nullptr;
    const bool read = readReference(archive, "GTreeFolder", further);
    archive.releaseAfterRead(further);
    return read;
}

// This form is read but no longer written; GTreeEntry::write stores the children directly.
bool GTreeFolder::write(FArchive&) { return false; }

// ---- GTreeIterator

GTreeIterator::GTreeIterator(GTree* tree, int32_t flags)
    : flags_(flags), start_(tree != nullptr ? tree->root() : nullptr), startAtChildren_(false)
{
    first();
}

GTreeIterator::GTreeIterator(GTreeEntry* entry, int32_t flags)
    : flags_(flags), start_(entry), startAtChildren_(true)
{
    first();
}

// Decides what the caller gets to see, not where the walk goes: the children of a refused entry
// are still visited.
bool GTreeIterator::accepts(const GTreeEntry* entry) const
{
    if ((flags_ & kWalkContainers) != 0 && !entry->isContainer())
        return false;
    return (flags_ & kWalkObjects) == 0 || entry->object() != nullptr;
}

// Asked anew at each step, so children that an entry gains or loses while it is the current one
// are taken into account.
bool GTreeIterator::descends(const GTreeEntry* entry) const
{
    return entry->hasChildren() && (flags_ & kWalkDeep) != 0 &&
           ((flags_ & kWalkExpanded) == 0 || entry->isExpanded());
}

// Goes to the first child, else to the next sibling, else up until an ancestor has one. For a root
// with A (holding a1 and a2) and B the order is root, A, a1, a2, B. The stack holds the ancestors
// passed on the way down, so the walk cannot climb above its start.
GTreeEntry* GTreeIterator::stepForward(GTreeEntry* entry)
{
    if (descends(entry)) {
        stack_.push_back(entry);
        return entry->firstChild();
    }
    for (GTreeEntry* e = entry;;) {
        if (GTreeEntry* sibling = e->nextSibling())
            return sibling;
        if (stack_.empty())
            return nullptr;
        e = stack_.back();
        stack_.pop_back();
    }
}

GTreeEntry* GTreeIterator::deepestLast(GTreeEntry* entry)
{
    while (descends(entry)) {
        stack_.push_back(entry);
        entry = entry->lastChild();
    }
    return entry;
}

// The exact reverse of stepForward: an entry is preceded by the deepest last entry below its
// previous sibling, or by its parent if it is the first child. In the example above, B leads back
// to a2, then a1, A and root.
GTreeEntry* GTreeIterator::stepBackward(GTreeEntry* entry)
{
    if (GTreeEntry* p = entry->previousSibling())
        return p != start_ ? deepestLast(p) : p;
    if (stack_.empty())
        return nullptr;
    GTreeEntry* parent = stack_.back();
    stack_.pop_back();
    return parent;
}

GTreeEntry* GTreeIterator::first()
{
    stack_.clear();
    // A walk over a tree begins with the root itself, while a walk over an entry begins with its
    // children and leaves the entry out.
    current_ = start_ == nullptr ? nullptr : startAtChildren_ ? start_->firstChild() : start_;
    while (current_ != nullptr && !accepts(current_))
        current_ = stepForward(current_);
    return current_;
}

GTreeEntry* GTreeIterator::last()
{
    stack_.clear();
    current_ = start_ == nullptr ? nullptr : startAtChildren_ ? start_->lastChild() : start_;
    // The way down to the last entry also fills the stack, which stepBackward needs to find the
    // parents again.
    if (current_ != nullptr)
        current_ = deepestLast(current_);
    while (current_ != nullptr && !accepts(current_))
        current_ = stepBackward(current_);
    return current_;
}

// Gives the current entry and then steps on, so the first call after construction gives the first
// entry. At the end it gives null and stays there.
GTreeEntry* GTreeIterator::next()
{
    GTreeEntry* answer = current_;
    if (current_ != nullptr) {
        do
            current_ = stepForward(current_);
        while (current_ != nullptr && !accepts(current_));
    }
    return answer;
}

GTreeEntry* GTreeIterator::previous()
{
    GTreeEntry* answer = current_;
    if (current_ != nullptr) {
        do
            current_ = stepBackward(current_);
        while (current_ != nullptr && !accepts(current_));
    }
    return answer;
}

GPath* GTreeIterator::makePath(GTree* tree) const
{
    if (current_ == nullptr || tree == nullptr)
        return nullptr;
    CmString text(tree->pathName(current_, false));
    // The top of the stack is the nearest ancestor, so names are put in front one by one: "a1"
    // becomes "A\a1" and then "root\A\a1". A walk started from an entry has no such ancestor on
    // its stack, and its paths begin below that entry.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        text = CmString(tree->pathName(*it, false)) + "\\" + text;
    return new (std::nothrow) GPath(text.getText(), current_->hasChildren());
}

// ---- GTree

GTree::GTree(const char* rootName, CmObject* rootObject, int32_t options)
    : options_(options), root_(nullptr), informer_(nullptr)
{
    // The entry's constructor asks this tree for its sorting and ownership options, so options_
    // must be set before this line.
    root_ = new GTreeEntry(this, rootName, nullptr, rootObject);
}

GTree::~GTree()
{
    // Commands announce changes of the tree later: none may reach it after it is gone.
    if (gDependencies != nullptr) {
        gDependencies->purge(this);
        gDependencies->remove(this, nullptr);
    }
    if (root_ != nullptr)
        root_->release();
    if (GTreeInformer* informer = informer_) {
        informer_ = nullptr;
        // The informer must not come back to a tree that is going.
        informer->tree_ = nullptr;
        informer->release();
    }
}

CmObject* GTree::clone() const { return nullptr; }

void GTree::setModified(bool on)
{
    options_ = on ? (options_ | kTreeModified) : (options_ & ~kTreeModified);
}

// An entry without an object answers for itself; for an object only the informer knows the name,
// so without an informer the result is null.
const char* GTree::nameOf(const GTreeEntry* entry) const
{
    if (entry == nullptr)
        return nullptr;
    if (entry->object() == nullptr)
        return entry->name();
    return informer_ != nullptr ? informer_->nameOf(entry->object()) : nullptr;
}

// Gives an empty text instead of null, so paths can be joined without a check. With stored names,
// an object that the informer cannot name falls back to the name given when it was inserted.
const char* GTree::pathName(const GTreeEntry* entry, bool storedNames) const
{
    const char* name = nameOf(entry);
    if (name == nullptr && storedNames)
        name = entry->name_.getText();
    return name != nullptr ? name : "";
}

// Finds the first entry whose object calls itself equal to the given one; findEntryForObjectPtr
// wants the very same object.
GTreeEntry* GTree::findEntryForObject(const CmObject* object) const
{
    for (GTreeIterator it(const_cast<GTree*>(this), kAllEntries); !it.isDone(); it.next()) {
        CmObject* held = it.current()->object();
        if (held != nullptr && held->isEqual(object))
            return it.current();
    }
    return nullptr;
}

GTreeEntry* GTree::findEntryForObjectPtr(const CmObject* object) const
{
    for (GTreeIterator it(const_cast<GTree*>(this), kAllEntries); !it.isDone(); it.next()) {
        if (object != nullptr && it.current()->object() == object)
            return it.current();
    }
    return nullptr;
}

GTreeEntry* GTree::parentOfObject(const CmObject* object) const
{
    GTreeEntry* entry = findEntryForObject(object);
    return entry != nullptr ? entry->parent() : nullptr;
}

bool GTree::containsObject(const CmObject* object) const
{
    // The filter lets through just those entries that have an object, which is why the object is
    // used below without a null check.
    for (GTreeIterator it(const_cast<GTree*>(this), kEntriesWithObjects); !it.isDone(); it.next()) {
        if (it.current()->object()->isEqual(object))
            return true;
    }
    return false;
}

int32_t GTree::countEntries(int32_t walkFlags) const
{
    int32_t count = 0;
    for (GTreeIterator it(const_cast<GTree*>(this), walkFlags); !it.isDone(); it.next())
        ++count;
    return count;
}

// The index counts the entries that the walk flags let through, so it fits indexOfEntry and
// indexOfObject only with the same flags. Null can mean an index out of range as well as an entry
// without an object.
CmObject* GTree::objectAt(int32_t index, int32_t walkFlags) const
{
    GTreeIterator it(const_cast<GTree*>(this), walkFlags);
    for (int32_t i = 0; !it.isDone(); it.next(), ++i) {
        if (i == index)
            return it.current()->object();
    }
    return nullptr;
}

int32_t GTree::indexOfEntry(const GTreeEntry* entry, int32_t walkFlags) const
{
    GTreeIterator it(const_cast<GTree*>(this), walkFlags);
    for (int32_t i = 0; !it.isDone(); it.next(), ++i) {
        if (it.current() == entry)
            return i;
    }
    return -1;
}

int32_t GTree::indexOfObject(const CmObject* object, int32_t walkFlags) const
{
    GTreeIterator it(const_cast<GTree*>(this), walkFlags);
    for (int32_t i = 0; !it.isDone(); it.next(), ++i) {
        if (object != nullptr && it.current()->object() == object)
            return i;
    }
    return -1;
}

// The entry is looked up by walking the tree, so one that is not in it gives null instead of a
// path that leads nowhere. The root's name is part of the path.
GPath* GTree::makePathBy(const GTreeEntry* entry, bool storedNames) const
{
    for (GTreeIterator it(const_cast<GTree*>(this), kAllEntries); !it.isDone(); it.next()) {
        if (it.current() != entry)
            continue;
        if (!storedNames)
            return it.makePath(const_cast<GTree*>(this));
        CmString text(pathName(entry, true));
        for (const GTreeEntry* e = entry->parent(); e != nullptr; e = e->parent())
            text = CmString(pathName(e, true)) + "\\" + text;
        return new (std::nothrow) GPath(text.getText(), entry->hasChildren());
    }
    return nullptr;
}

GPath* GTree::pathOf(const GTreeEntry* entry) const { return makePathBy(entry, false); }

GTreeEntry* GTree::findFolderBy(const GPath& path, bool storedNames) const
{
    // The running path of the walk, one component per level.
    std::vector<const char*> components;
    for (GTreeIterator it(const_cast<GTree*>(this), kAllEntries); !it.isDone(); it.next()) {
        // Cuts the list back to the ancestors of the current entry. After root, A, a1, stepping on
        // to B at depth 1 leaves just root, and B is then added.
        components.resize(size_t(it.depth()));
        components.push_back(pathName(it.current(), storedNames));
        CmString text;
        for (size_t i = 0; i < components.size(); ++i) {
            if (i > 0)
                text.append("\\");
            text.append(components[i]);
        }
        // Any entry with this path matches, folder or not; if several have the same path, the
        // first in walking order is taken.
        if (text.equals(path.text()))
            return it.current();
    }
    return nullptr;
}

GTreeEntry* GTree::findEntryBy(const GPath& path, bool storedNames) const
{
    if (path.isFolder())
        return findFolderBy(path, storedNames);
    // A path that does not name a folder is split: for "root\A\a1" the folder "root\A" is looked
    // up, and then its direct children are searched for "a1".
    CmString leaf;
    path.leafName(leaf);
    GPath folderPath(path);
    folderPath.removeLastComponent();
    GTreeEntry* folder = findFolderBy(folderPath, storedNames);
    if (folder == nullptr)
        return nullptr;
    for (GTreeEntry* child = folder->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (leaf.equalsText(pathName(child, storedNames)))
            return child;
    }
    return nullptr;
}

GTreeEntry* GTree::findEntry(const GPath* path) const
{
    return path != nullptr ? findEntryBy(*path, false) : nullptr;
}

// Makes the last folder of the path and any missing parents. It does not look whether the last one
// exists already, so callers search first, as insertAtPath and makeFolderPath do; otherwise a
// second folder of the same name would appear.
GTreeEntry* GTree::makeFolders(const GPath* path)
{
    if (path == nullptr || !path->isFolder())
        return nullptr;
    CmString name;
    path->lastComponent(name);
    // This ends the recursion: with one separator or none, the last component goes directly below
    // the root. A path such as "root\A\B" has two, so "root\A" is looked up or made first.
    if (path->separatorCount() <= 1)
        return insertFolder(root_, name.getText());
    GPath parentPath(*path);
    parentPath.removeLastComponent();
    GTreeEntry* parent = findEntry(&parentPath);
    if (parent == nullptr)
        parent = makeFolders(&parentPath);
    return parent != nullptr ? insertFolder(parent, name.getText()) : nullptr;
}

bool GTree::insertAtPath(const GPath* path, CmObject* object, const char* name)
{
    GTreeEntry* target = findEntry(path);
    if (target == nullptr)
        target = makeFolders(path);
    return target != nullptr && insert(target, object, name) != nullptr;
}

// Asking may change the tree: an entry without children is first filled from the informer. With
// containersOnly, just direct children marked as containers count.
bool GTree::hasChildren(GTreeEntry* entry, bool containersOnly)
{
    if (entry == nullptr)
        return false;
    if (!entry->hasChildren())
        loadChildren(entry);
    if (!containersOnly)
        return entry->hasChildren();
    return entry->containerCount(false) > 0;
}

GTreeEntry* GTree::insert(GTreeEntry* parent, CmObject* object, const char* name)
{
    return parent != nullptr ? parent->addChild(this, name, object) : nullptr;
}

GTreeEntry* GTree::insertFolder(GTreeEntry* parent, const char* name)
{
    return insert(parent, nullptr, name);
}

// Puts an existing, unlinked entry into the tree. On success the parent's list takes over the
// caller's reference; on failure the caller still has it.
bool GTree::reinsert(GTreeEntry* parent, GTreeEntry* entry, GTreeEntry* before)
{
    if (parent == nullptr || entry == nullptr)
        return false;
    if (informer_ != nullptr && entry->object() != nullptr &&
        !informer_->isContainer(entry->object()))
        entry->setContainer(false);
    return parent->attachChild(this, entry, before);
}

bool GTree::insertObjects(GTreeEntry* parent, CmContainer* objects)
{
    if (informer_ == nullptr || parent == nullptr || parent->object() == nullptr ||
        objects == nullptr || objects->count() == 0)
        return false;
    // The informer acts first, and the tree follows only if it agrees, so a refusal leaves the
    // tree as it was.
    if (!informer_->insertObjects(objects, parent->object()))
        return false;
    CmIteratorRef it(objects->makeIterator());
    while (it && !it->isDone())
        insert(parent, it->next(), nullptr);
    return true;
}

// The informer has a say only when the parent carries an object; a parent that is a plain named
// folder takes whatever its own flag allows.
bool GTree::canInsert(GTreeEntry* parent, CmObject* object) const
{
    if (parent == nullptr || !parent->acceptsChildren())
        return false;
    if (informer_ != nullptr && parent->object() != nullptr)
        return informer_->canInsert(object, parent->object());
    return true;
}

bool GTree::remove(GTreeEntry* entry)
{
    if (entry == nullptr || entry == root_ || entry->parent() == nullptr)
        return false;
    GTreeEntry* parent = entry->parent();
    // When both entry and parent have objects, the informer carries out the removal and may refuse
    // it. Otherwise the change exists in this tree alone, which is then marked as modified.
    if (informer_ != nullptr && entry->object() != nullptr && parent->object() != nullptr) {
        CmLinkedList objects;
        objects.append(entry->object());
        if (!informer_->removeObjects(&objects, parent->object()))
            return false;
    } else {
        setModified(true);
    }
    return parent->detachChild(entry);
}

bool GTree::removeObject(const CmObject* object)
{
    GTreeEntry* entry = findEntryForObject(object);
    return entry != nullptr && remove(entry);
}

// Gives the one parent that all the entries share, or null when the container is empty, holds
// something other than entries, mixes parents, or has an entry that is no longer linked below its
// parent. The root has no parent and so never passes.
GTreeEntry* GTree::commonParent(CmContainer* entries)
{
    std::vector<GTreeEntry*> list;
    if (entries == nullptr || !entriesOf(entries, list) || list.empty())
        return nullptr;
    GTreeEntry* parent = nullptr;
    for (GTreeEntry* entry : list) {
        if (entry->parent() == nullptr ||
            (parent != nullptr && entry->parent() != parent) ||
            entry->list() != entry->parent()->children())
            return nullptr;
        parent = entry->parent();
    }
    return parent;
}

bool GTree::removeEntries(CmContainer* entries)
{
    GTreeEntry* parent = commonParent(entries);
    if (parent == nullptr)
        return false;
    CmLinkedList objects;
    // The objects are gathered while the entries are still linked, since detaching may destroy an
    // entry.
    collectObjects(entries, objects);
    if (informer_ != nullptr && parent->object() != nullptr) {
        if (!informer_->removeObjects(&objects, parent->object()))
            return false;
    } else {
        setModified(true);
    }
    std::vector<GTreeEntry*> list;
    entriesOf(entries, list);
    for (GTreeEntry* entry : list)
        parent->detachChild(entry);
    return true;
}

// With an informer, one fixed or protected entry anywhere below forbids removing the whole branch.
// Children that have not been loaded yet are not asked.
bool GTree::canRemove(const GTreeEntry* entry) const
{
    if (entry == nullptr || entry == root_ || entry->parent() == nullptr || !entry->isEditable())
        return false;
    if (informer_ == nullptr)
        return true;
    if (entry->object() != nullptr && !informer_->canRemove(entry->object()))
        return false;
    for (GTreeEntry* child = entry->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (!canRemove(child))
            return false;
    }
    return true;
}

bool GTree::canMove(const GTreeEntry* entry, const GTreeEntry* newParent) const
{
    if (entry == nullptr || entry->parent() == nullptr || newParent == nullptr ||
        newParent == entry->parent() || newParent == entry || !entry->isEditable() ||
        !newParent->acceptsChildren())
        return false;
    if (informer_ != nullptr) {
        if (informer_->noMove())
            return false;
        // An entry without an object is passed to the informer as itself, so the informer's
        // canInsert can receive either an object or a GTreeEntry on both sides.
        CmObject* a = entry->object() != nullptr ? entry->object() : const_cast<GTreeEntry*>(entry);
        CmObject* b = newParent->object() != nullptr ? newParent->object()
                                                     : const_cast<GTreeEntry*>(newParent);
        if (!informer_->canInsert(a, b))
            return false;
    }
    return !(entry->hasChildren() && entry->containsEntry(newParent, true));
}

// The entry must have a parent; move and moveEntries see to that. If the new parent refuses the
// entry, it goes back to its old place.
bool GTree::transfer(GTreeEntry* entry, GTreeEntry* newParent, GTreeEntry* before)
{
    GTreeEntry* oldParent = entry->parent();
    // Remembered before detaching, because the entry loses its link to the next sibling then.
    GTreeEntry* oldNext = entry->nextSibling();
    // An entry cannot go below itself: it would leave the tree with its subtree.
    if (newParent == entry || entry->containsEntry(newParent, true))
        return false;
    // Keeps the entry alive between the two lists. A count of 1 rises to 2, detaching brings it
    // back to 1, and the new list takes over that one; it is released here only where no list
    // takes the entry.
    entry->addRef();
    if (!oldParent->detachChild(entry)) {
        entry->release();
        return false;
    }
    if (newParent->attachChild(this, entry, before))
        return true;
    if (!oldParent->attachChild(this, entry, oldNext))
        entry->release();
    return false;
}

bool GTree::move(GTreeEntry* entry, GTreeEntry* newParent, GTreeEntry* before)
{
    if (entry == nullptr || newParent == nullptr || entry->parent() == nullptr)
        return false;
    // The informer is told only when the entry and both parents have objects; in other cases the
    // move concerns the tree alone.
    if (informer_ != nullptr && entry->object() != nullptr &&
        entry->parent()->object() != nullptr && newParent->object() != nullptr) {
        CmLinkedList objects;
        objects.append(entry->object());
        if (!informer_->moveObjects(&objects, entry->parent()->object(), newParent->object()))
            return false;
    }
    if (!transfer(entry, newParent, before))
        return false;
    setModified(true);
    return true;
}

bool GTree::moveEntries(CmContainer* entries, GTreeEntry* newParent)
{
    GTreeEntry* oldParent = commonParent(entries);
    if (oldParent == nullptr || newParent == nullptr)
        return false;
    if (informer_ != nullptr && oldParent->object() != nullptr && newParent->object() != nullptr) {
        CmLinkedList objects;
        collectObjects(entries, objects);
        if (!informer_->moveObjects(&objects, oldParent->object(), newParent->object()))
            return false;
    }
    std::vector<GTreeEntry*> list;
    entriesOf(entries, list);
    for (GTreeEntry* entry : list)
        transfer(entry, newParent);
    setModified(true);
    return true;
}

void GTree::clear()
{
    root_->dropChildren();
    setModified(true);
}

void GTree::setRootObject(CmObject* object)
{
    // The new root is made before the old one is released, so a failed allocation leaves the tree
    // untouched. The old children go with the old root.
    auto* root = new (std::nothrow) GTreeEntry(this, nullptr, nullptr, object);
    if (root == nullptr)
        return;
    root_->release();
    root_ = root;
    setModified(true);
}

// Fills an entry from the informer, once: a second call finds the children or the mark and does
// not ask again until dropChildren has cleared it.
bool GTree::loadChildren(GTreeEntry* entry)
{
    if (informer_ == nullptr || entry == nullptr || !entry->isContainer() ||
        entry->object() == nullptr || entry->hasChildren())
        return false;
    if (entry->childrenFromInformer())
        return true;
    CmLinkedList children;
    int32_t options = options_;
    if (!informer_->getChildren(entry->object(), &children, &options))
        return false;
    // Set even when the informer has no children to give, so an empty container is not asked about
    // again at each visit.
    entry->setChildrenFromInformer(true);
    if (children.count() == 0)
        return false;
    // The informer may change its copy of the options for this branch. They apply while the new
    // entries are made, because the entry's constructor reads sorting and ownership from the tree,
    // and are put back afterwards.
    const int32_t saved = options_;
    options_ = options;
    // Must come before the children are inserted, as attachChild looks at this flag to choose
    // between sorting and appending.
    entry->setSorted((options & kTreeSorted) != 0);
    CmIteratorRef it(children.makeIterator());
    while (it && !it->isDone())
        insert(entry, it->next(), nullptr);
    options_ = saved;
    return true;
}

bool GTree::setExpanded(GTreeEntry* entry, bool expanded)
{
    if (entry == nullptr)
        return false;
    if (expanded && !entry->hasChildren()) {
        loadChildren(entry);
        // The root alone opens empty, so that a view shows what is put into it later.
        if (!entry->hasChildren() && entry != root_)
            return false;
    }
    if (entry->isExpanded() != expanded) {
        entry->setExpanded(expanded);
        entry->invalidateRowCounts();
    }
    return true;
}

bool GTree::setOpen(GTreeEntry* entry, bool open)
{
    if (entry == nullptr)
        return false;
    if (open)
        loadChildren(entry);
    entry->setOpen(open);
    return true;
}

bool GTree::expandAll()
{
    // Each entry is expanded before the walk steps on, so children it loads are walked too.
    for (GTreeIterator it(this, kAllEntries); !it.isDone(); it.next())
        setExpanded(it.current(), true);
    return true;
}

bool GTree::reloadChildren(GTreeEntry* entry)
{
    if (entry == nullptr || !entry->isContainer())
        return true;
    // Also clears the informer mark, without which loadChildren would return without asking.
    entry->dropChildren();
    if (entry->isExpanded()) {
        // Collapsed first, so that an entry whose children are all gone stays collapsed: expanding
        // it again fails when nothing is loaded, except for the root.
        setExpanded(entry, false);
        setExpanded(entry, true);
    } else {
        loadChildren(entry);
    }
    return true;
}

void GTree::dropInformerChildren()
{
    for (GTreeIterator it(this, kAllEntries); !it.isDone(); it.next()) {
        GTreeEntry* entry = it.current();
        entry->setRowCount(-1);
        if (entry->childrenFromInformer()) {
            // Dropping the children of the current entry does not disturb the walk, which has not
            // gone down to them yet and holds only their ancestors.
            entry->dropChildren();
            entry->setExpanded(false);
        }
    }
}

void GTree::resortAll()
{
    // Children are put in order before the walk goes down to them, so it then follows the new
    // sibling links and misses none.
    for (GTreeIterator it(this, kAllEntries); !it.isDone(); it.next())
        it.current()->resortChildren(this);
}

bool GTree::write(FArchive& archive)
{
    archive.writeObjectRef(root_->childrenFromInformer() ? nullptr : root_);
    // Cleared before the options are written, so a tree that is read back does not start out as
    // modified.
    setModified(false);
    archive.stream()->writeInt(options_);
    return archive.hasError() == 0;
}

bool GTree::read(FArchive& archive)
{
    // The number of holders is compared after the entries have been read; any increase comes from
    // something inside them.
    const int32_t holders = refCount();
    CmObject* object = nullptr;
    if (!readReference(archive, "GTreeEntry", object))
        return false;
    // Something in the entries that holds this tree would form a loop with it.
    if ((object != nullptr && !object->isKindOf("GTreeEntry")) || refCount() != holders) {
        archive.releaseAfterRead(object);
        return false;
    }
    auto* root = static_cast<GTreeEntry*>(object);
    int32_t options = options_;
    // Class version 0 has no options in the archive, and the tree then keeps those it has.
    if (archive.classVersion() > 0 && !archive.stream()->getLong(options)) {
        archive.releaseAfterRead(root);
        return false;
    }
    // A root written as null had its children from the informer: an empty root stands in.
    if (root == nullptr)
        root = new (std::nothrow) GTreeEntry(this, nullptr, nullptr, nullptr);
    if (root == nullptr)
        return false;
    // The old entries are given up here, after the last step that can fail, so a failed read
    // leaves the tree with its former root and options.
    root_->release();
    root_ = root;
    options_ = options;
    return true;
}

// The preference manager's forms.

GTreeEntry* GTree::find(const GPath& path) const { return findEntryBy(path, true); }

// The search goes by stored names, so a folder that is already there is given back and not made
// twice.
GTreeEntry* GTree::makeFolderPath(const GPath& path)
{
    GTreeEntry* folder = findEntryBy(path, true);
    return folder != nullptr ? folder : makeFolders(&path);
}

GTreeEntry* GTree::addEntry(GTreeEntry* folder, CmObject* object, const char* name)
{
    return folder != nullptr && object != nullptr ? insert(folder, object, name) : nullptr;
}

GPath* GTree::entryPath(const GTreeEntry* entry) const { return makePathBy(entry, true); }

// The iterator leaves its start entry out, so bit 1 of the flags asks for it to be put in front.
// It is added without passing the filters, even when they would refuse it.
std::vector<GTreeEntry*> GTree::walk(GTreeEntry* from, int32_t flags) const
{
    GTreeEntry* start = from != nullptr ? from : root_;
    std::vector<GTreeEntry*> out;
    if ((flags & 1) != 0)
        out.push_back(start);
    for (GTreeIterator it(start, flags); !it.isDone(); it.next())
        out.push_back(it.current());
    return out;
}

GContainerTree::GContainerTree() : GTree(nullptr, nullptr, 0) {}
CmObject* GContainerTree::clone() const { return nullptr; }
