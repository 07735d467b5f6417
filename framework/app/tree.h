#pragma once
// The tree model behind every tree and folder view: a GTree of GTreeEntry nodes, each either
// standing for an object of the application's model or a plain named entry (a folder). The
// tree knows nothing of its objects: names, children and every leave to change the model come
// from its informer (GTreeInformer). Without an informer a tree is an outline of named
// folders.
//
// Entries are counted: the parent's child list holds one reference, the tree holds the root,
// undo commands take their own. The parent pointer and the tree's informer pointer are not
// references. GTreeIterator walks a tree or the children of an entry depth first.
//
// Archive forms: a tree is a reference to its root and its 32-bit options; an entry is a
// reference to its object, its 16-bit flags, a reference to its child list and its name.
// Children the informer supplied are never archived. A damaged archive is refused: the read
// answers false and a tree keeps what it held.

#include <cstdint>
#include <vector>
#include "framework/app/tree_informer.h"
#include "framework/app/tree_path.h"
#include "framework/core/id_linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"
#include "framework/ui/views/view.h"

class CmContainer;
class GTree;

class GTreeEntry : public CmIDLink {
    CM_DECLARE_ABSTRACT_CLASS(GTreeEntry, CmIDLink)
public:
    static constexpr uint16_t kEntryReleasesObject = 0x1;
    static constexpr uint16_t kEntrySorted = 0x2;
    static constexpr uint16_t kEntryOpen = 0x8;
    static constexpr uint16_t kEntryExpanded = 0x10;
    static constexpr uint16_t kEntryEditable = 0x20;
    static constexpr uint16_t kEntryAcceptsChildren = 0x40;
    static constexpr uint16_t kEntryChildrenFromInformer = 0x100;
    static constexpr uint16_t kEntryContainer = 0x200;
    static constexpr uint16_t kEntryMoved = 0x400;
    static constexpr uint16_t kEntryReloading = 0x800;
    // The preference manager's name for kEntryContainer: entries without it are not rows.
    static constexpr uint16_t kShown = kEntryContainer;

    // Editable, accepts children, a container; no object, parent or name (the factory's).
    GTreeEntry();
    // The same, sorted when the tree is; for an object, a sharing tree takes a reference to
    // it and a sharing or owning tree lets the entry release it.
    GTreeEntry(GTree* tree, const char* name, GTreeEntry* parent, CmObject* object);
    // A clone: the object, name and flags, in no tree and without children. It takes its own
    // reference to the object when it releases it.
    GTreeEntry(const GTreeEntry& other);
    GTreeEntry& operator=(const GTreeEntry&) = delete;
    // Releases the object when it releases objects, and the child list.
    ~GTreeEntry() override;

    CmObject* clone() const override;
    bool isEqual(const CmObject* other) const override;
    // The entry's own count: release deletes it at 0.
    void release() override;
    void addRef() override;
    int32_t refCount() const override;
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    CmObject* object() const { return object_; }
    // The own name, or null for an entry with an object.
    const char* name() const;
    // Renames a plain entry; false for an entry with an object (the informer renames those).
    bool setName(const char* name);

    GTreeEntry* parent() const { return parent_; }
    GTreeEntry* firstChild() const;
    GTreeEntry* lastChild() const;
    GTreeEntry* nextSibling() const { return static_cast<GTreeEntry*>(next()); }
    GTreeEntry* previousSibling() const { return static_cast<GTreeEntry*>(previous()); }
    bool isLastChild() const { return next() == nullptr; }
    GTreeEntry* childAt(int32_t position) const;
    // The child whose object is the pointer.
    GTreeEntry* childForObject(const CmObject* object) const;
    // Number of ancestors.
    int32_t depth() const;
    bool hasChildren() const;
    int32_t childCount(bool recursive = false) const;
    int32_t objectCount(bool recursive) const;
    int32_t containerCount(bool recursive) const;
    // A child's (a descendant's) object is equal to the object.
    bool containsObject(const CmObject* object, bool recursive) const;
    // The entry is a child (a descendant).
    bool containsEntry(const GTreeEntry* entry, bool recursive) const;
    // Every plain entry; an entry with object when it has children or may hold them.
    bool isFolder() const;
    // The child list, null while there are no children.
    CmIDLinkedList* children() const { return children_; }

    // A new child (sorted in when this entry keeps its children sorted); null on failure.
    GTreeEntry* addChild(GTree* tree, const char* name, CmObject* object);
    // Puts a detached entry in as addChild does; the list takes over one reference. Among
    // unsorted children it goes before `before` when that is still a child, else last.
    bool attachChild(GTree* tree, GTreeEntry* entry, GTreeEntry* before = nullptr);
    // Takes the child out (the list releases its reference); the child's parent pointer is
    // left. False when it is not a child.
    bool detachChild(GTreeEntry* entry);
    // Drops the whole child list and forgets that the informer supplied it.
    void dropChildren();
    // Puts the child (every child, in their present order) in its sorted place again; only
    // for an entry that keeps its children sorted.
    void resortChild(GTree* tree, GTreeEntry* child);
    void resortChildren(GTree* tree);
    // Whether this entry goes before the other in a sorted list of the tree.
    bool sortsBefore(GTree* tree, const GTreeEntry* other) const;
    // Inserts the entry among the children in sorted order (equal ones keep their order).
    bool insertSorted(GTree* tree, GTreeEntry* entry);

    // The cached number of rows of the entry's visible subtree (-1 not computed) for the
    // views; reset here and for every ancestor.
    void invalidateRowCounts();
    int32_t rowCount() const { return rowCount_; }
    void setRowCount(int32_t count) { rowCount_ = count; }

    void setSorted(bool on) { setFlag(kEntrySorted, on); }
    bool isSorted() const { return (flags_ & kEntrySorted) != 0; }
    void setOpen(bool on) { setFlag(kEntryOpen, on); }
    bool isOpen() const { return (flags_ & kEntryOpen) != 0; }
    void setExpanded(bool on) { setFlag(kEntryExpanded, on); }
    bool isExpanded() const { return (flags_ & kEntryExpanded) != 0; }
    void setReleasesObject(bool on) { setFlag(kEntryReleasesObject, on); }
    bool releasesObject() const { return (flags_ & kEntryReleasesObject) != 0; }
    void setEditable(bool on) { setFlag(kEntryEditable, on); }
    bool isEditable() const { return (flags_ & kEntryEditable) != 0; }
    void setAcceptsChildren(bool on) { setFlag(kEntryAcceptsChildren, on); }
    bool acceptsChildren() const { return (flags_ & kEntryAcceptsChildren) != 0; }
    void setChildrenFromInformer(bool on) { setFlag(kEntryChildrenFromInformer, on); }
    bool childrenFromInformer() const { return (flags_ & kEntryChildrenFromInformer) != 0; }
    void setContainer(bool on) { setFlag(kEntryContainer, on); }
    bool isContainer() const { return (flags_ & kEntryContainer) != 0; }
    void setMoved(bool on) { setFlag(kEntryMoved, on); }
    bool isMoved() const { return (flags_ & kEntryMoved) != 0; }
    void setReloading(bool on) { setFlag(kEntryReloading, on); }
    bool isReloading() const { return (flags_ & kEntryReloading) != 0; }
    void setFlag(uint16_t bit, bool on);
    uint16_t flags() const { return flags_; }

private:
    friend class GTree;

    // The archive forms of class versions 1 and 0.
    bool readCurrent(FArchive& archive);
    bool readFirstForm(FArchive& archive);
    // Takes a child list read from an archive: only a list of entries that nothing else
    // holds. False (the list given back to the archive) otherwise.
    bool adoptChildList(FArchive& archive, CmObject* list);

    // What an entry sorts by: objects first (folders before the rest), then plain entries
    // (non-editable first); objects by their display name in small letters, plain entries by
    // their own name under the program's compare rule.
    struct SortKey {
        int rank;
        CmString name;
    };
    static SortKey sortKeyOf(GTree* tree, const GTreeEntry* entry);
    static bool keyBefore(const SortKey& a, const SortKey& b);

    CmObject* object_ = nullptr;
    CmIDLinkedList* children_ = nullptr;  // owning; null while empty
    GTreeEntry* parent_ = nullptr;        // not counted
    int32_t rowCount_ = -1;
    CmString name_;
    uint16_t flags_ = kEntryEditable | kEntryAcceptsChildren | kEntryContainer;
    int16_t refCount_ = 1;
};

// The node class of the first archive form, read from old archives only.
class GTreeFolder : public FShared {
    CM_DECLARE_CLASS(GTreeFolder, FShared)
public:
    static constexpr int32_t kFolderOpen = 0x1;
    static constexpr int32_t kFolderExpanded = 0x2;
    static constexpr int32_t kFolderEditable = 0x8;

    GTreeFolder();
    // An empty folder with the same flags (entries belong to one list only).
    GTreeFolder(const GTreeFolder& other);
    GTreeFolder& operator=(const GTreeFolder&) = delete;
    ~GTreeFolder() override;

    bool read(FArchive& archive) override;
    // The form is only read: false.
    bool write(FArchive& archive) override;

    CmIDLinkedList& entries() { return entries_; }
    int32_t flags() const { return flags_; }

private:
    CmIDLinkedList entries_;  // owning
    int32_t flags_ = 0;
};

// A depth-first pre-order walk over the entries of a tree (from its root) or below an entry
// (from its first child).
class GTreeIterator {
public:
    static constexpr int32_t kWalkContainers = 0x2;  // visit only entries that may hold children
    static constexpr int32_t kWalkObjects = 0x4;     // visit only entries with an object
    static constexpr int32_t kWalkDeep = 0x8;        // descend into children
    static constexpr int32_t kWalkExpanded = 0x10;   // descend only into expanded entries

    GTreeIterator(GTree* tree, int32_t flags);
    GTreeIterator(GTreeEntry* entry, int32_t flags);

    // The first (last) entry that passes the filter.
    GTreeEntry* first();
    GTreeEntry* last();
    // The current entry, then a step forward (backward) to the next entry that passes.
    GTreeEntry* next();
    GTreeEntry* previous();
    GTreeEntry* current() const { return current_; }
    bool isDone() const { return current_ == nullptr; }
    // Ancestors of the current entry on the walk's stack.
    int32_t depth() const { return int32_t(stack_.size()); }
    GTreeEntry* currentParent() const { return stack_.empty() ? nullptr : stack_.back(); }
    // A new path of the current entry (the caller releases it); a folder path when the entry
    // has children. Null when done.
    GPath* makePath(GTree* tree) const;
    // The visit filter.
    bool accepts(const GTreeEntry* entry) const;

private:
    GTreeEntry* stepForward(GTreeEntry* entry);
    GTreeEntry* stepBackward(GTreeEntry* entry);
    // Descends to the last child while there is one, pushing each entry left.
    GTreeEntry* deepestLast(GTreeEntry* entry);
    bool descends(const GTreeEntry* entry) const;

    GTreeEntry* current_ = nullptr;
    int32_t flags_;
    std::vector<GTreeEntry*> stack_;  // ancestors, nearest at the back
    GTreeEntry* start_;
    bool startAtChildren_;
};

class GTree : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(GTree, FShared)
public:
    static constexpr int32_t kTreeOwnsObjects = 0x1;
    static constexpr int32_t kTreeSharesObjects = 0x2;
    static constexpr int32_t kTreeSorted = 0x4;
    static constexpr int32_t kTreeModified = 0x100;

    // A root named rootName standing for rootObject (both may be null).
    explicit GTree(const char* rootName = nullptr, CmObject* rootObject = nullptr,
                   int32_t options = 0);
    GTree(const GTree&) = delete;
    GTree& operator=(const GTree&) = delete;
    // Releases the root, with its subtree; an informer still set is released too.
    ~GTree() override;

    // Trees are not cloned: null.
    CmObject* clone() const override;
    // Replaces root and options by the archived ones; a damaged archive changes nothing.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    GTreeEntry* root() const { return root_; }
    GTreeInformer* informer() const { return informer_; }
    int32_t options() const { return options_; }
    bool ownsObjects() const { return (options_ & kTreeOwnsObjects) != 0; }
    bool sharesObjects() const { return (options_ & kTreeSharesObjects) != 0; }
    bool isSorted() const { return (options_ & kTreeSorted) != 0; }
    bool isModified() const { return (options_ & kTreeModified) != 0; }
    void setModified(bool on);

    // The display name: a plain entry's own name, else the informer's name of the object
    // (null without informer).
    const char* nameOf(const GTreeEntry* entry) const;

    // Lookup; walks start at the root with every entry (walk flags 9) unless flags are given.
    GTreeEntry* findEntryForObject(const CmObject* object) const;
    GTreeEntry* findEntryForObjectPtr(const CmObject* object) const;
    GTreeEntry* parentOfObject(const CmObject* object) const;
    bool containsObject(const CmObject* object) const;
    int32_t countEntries(int32_t walkFlags) const;
    CmObject* objectAt(int32_t index, int32_t walkFlags) const;
    int32_t indexOfEntry(const GTreeEntry* entry, int32_t walkFlags) const;
    int32_t indexOfObject(const CmObject* object, int32_t walkFlags) const;
    // A new path (the caller releases it); null when the entry is not in the tree.
    GPath* pathOf(const GTreeEntry* entry) const;
    GTreeEntry* findEntry(const GPath* path) const;
    // The folder the path names, made under the folder its parent path names (which is made
    // first when missing). Null for a leaf path. Does not look for an existing folder.
    GTreeEntry* makeFolders(const GPath* path);
    // A new entry for the object under the entry the path names (made when missing).
    bool insertAtPath(const GPath* path, CmObject* object, const char* name);
    // Whether the entry has children (containers, with containersOnly); asks the informer
    // for them first when it has none.
    bool hasChildren(GTreeEntry* entry, bool containersOnly);

    // Changing the structure. Every change the informer could veto is put to it first.
    GTreeEntry* insert(GTreeEntry* parent, CmObject* object, const char* name);
    GTreeEntry* insertFolder(GTreeEntry* parent, const char* name);
    // Puts a detached entry back; the child list takes over one reference of the caller. An
    // unsorted parent takes it before `before` when that is still its child (undo puts
    // entries back where they were).
    bool reinsert(GTreeEntry* parent, GTreeEntry* entry, GTreeEntry* before = nullptr);
    bool insertObjects(GTreeEntry* parent, CmContainer* objects);
    bool canInsert(GTreeEntry* parent, CmObject* object) const;
    bool remove(GTreeEntry* entry);
    bool removeObject(const CmObject* object);
    // Entries of one parent (not the root).
    bool removeEntries(CmContainer* entries);
    bool canRemove(const GTreeEntry* entry) const;
    bool canMove(const GTreeEntry* entry, const GTreeEntry* newParent) const;
    // An unsorted new parent takes the entry before `before` when that is its child.
    bool move(GTreeEntry* entry, GTreeEntry* newParent, GTreeEntry* before = nullptr);
    bool moveEntries(CmContainer* entries, GTreeEntry* newParent);
    void clear();
    void setRootObject(CmObject* object);

    // Expansion and the informer's children.
    bool loadChildren(GTreeEntry* entry);
    bool setExpanded(GTreeEntry* entry, bool expanded);
    bool setOpen(GTreeEntry* entry, bool open);
    bool expandAll();
    bool reloadChildren(GTreeEntry* entry);
    void dropInformerChildren();
    void resortAll();

    // What the preference manager and its editor use; these name an entry with an object by
    // the name it was inserted with when no informer names it.
    GTreeEntry* find(const GPath& path) const;
    // The folder at the path: found, else made with what is missing.
    GTreeEntry* makeFolderPath(const GPath& path);
    // insert for an object; null for a null folder or object.
    GTreeEntry* addEntry(GTreeEntry* folder, CmObject* object, const char* name);
    GPath* entryPath(const GTreeEntry* entry) const;
    // The entries below from (null: the root), in walk order; walk flag 1 takes from as well.
    std::vector<GTreeEntry*> walk(GTreeEntry* from, int32_t flags) const;

private:
    friend class GTreeInformer;
    friend class GTreeIterator;

    // A name for paths: the display name, or with storedNames the inserted name of an entry
    // with an object that no informer names; "" for none.
    const char* pathName(const GTreeEntry* entry, bool storedNames) const;
    GTreeEntry* findEntryBy(const GPath& path, bool storedNames) const;
    GTreeEntry* findFolderBy(const GPath& path, bool storedNames) const;
    GPath* makePathBy(const GTreeEntry* entry, bool storedNames) const;
    // The common parent of entries, none the root; null when they have none in common.
    static GTreeEntry* commonParent(CmContainer* entries);
    // Moves one entry between parents, put back under the old one when it cannot go in.
    bool transfer(GTreeEntry* entry, GTreeEntry* newParent, GTreeEntry* before = nullptr);

    int32_t options_;
    GTreeEntry* root_;          // one reference held
    GTreeInformer* informer_;   // not counted
};

// A tree class without behaviour of its own: no root name or object, options 0.
class GContainerTree : public GTree {
    CM_DECLARE_ABSTRACT_CLASS(GContainerTree, GTree)
public:
    GContainerTree();
    CmObject* clone() const override;
};
