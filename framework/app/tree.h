#pragma once
// The tree model behind the preferences dialog, in the form its two users need: a GTree of
// named folder entries and entries that hold objects, paths of entries as "\"-joined text,
// walks over the entries, and an outline view (GTreeView) whose viewer (GTreeViewer) keeps
// the selected entry and tells its dependents when the selection changes.
//
// The tree owns its entries and releases the objects they hold when it goes. Walk modes are
// bits: 1 includes the entry the walk starts from, 2 leaves out entries whose flag 0x200 is
// clear, 4 leaves out entries that hold no object, 8 goes through all levels depth first
// (without it only the direct children are walked).

#include <cstdint>
#include <vector>
#include "framework/core/object.h"
#include "framework/core/string.h"
#include "framework/ui/views/view.h"

class GTree;
class GTreeInformer;

class GTreeEntry : public CmObject {
    CM_DECLARE_CLASS(GTreeEntry, CmObject)
public:
    static constexpr uint16_t kShown = 0x200;  // set for new entries; walks with mode 2 skip others

    GTreeEntry();
    GTreeEntry(const GTreeEntry&) = delete;
    GTreeEntry& operator=(const GTreeEntry&) = delete;
    // Deletes the children and releases the object.
    ~GTreeEntry() override;

    CmObject* object() const { return object_; }
    const CmString& name() const { return name_; }
    GTreeEntry* parent() const { return parent_; }
    int32_t childCount() const { return static_cast<int32_t>(children_.size()); }
    GTreeEntry* childAt(int32_t index) const;
    uint16_t flags() const { return flags_; }
    void setFlag(uint16_t bit, bool on);
    bool isFolder() const { return object_ == nullptr; }

private:
    friend class GTree;
    CmString name_;
    CmObject* object_ = nullptr;  // one reference held; null for a folder
    GTreeEntry* parent_ = nullptr;
    std::vector<GTreeEntry*> children_;  // owned, in order of addition
    uint16_t flags_ = kShown;
};

// The path of an entry: folder names and the entry's name joined by "\".
class GPath : public FShared {
    CM_DECLARE_CLASS(GPath, FShared)
public:
    explicit GPath(const char* text = nullptr, bool folder = true);
    GPath(const GPath& other);
    ~GPath() override;

    // Adds "\" and the name; nothing once the path leads to an entry rather than a folder.
    void append(const char* name);
    void setLeadsToEntry() { folder_ = false; }
    bool isFolder() const { return folder_; }
    const CmString& text() const { return text_; }

private:
    friend class GTree;
    CmString text_;
    bool folder_;
};

class GTree : public FShared {
    CM_DECLARE_CLASS(GTree, FShared)
public:
    // A root folder entry named rootName; the informer (may be null) is retained.
    GTree(const char* rootName = nullptr, GTreeInformer* informer = nullptr, int32_t flag = 0);
    GTree(const GTree&) = delete;
    GTree& operator=(const GTree&) = delete;
    ~GTree() override;

    GTreeEntry* root() const { return root_; }
    // The first entry, depth first, whose path text equals the path's; null when none.
    GTreeEntry* find(const GPath& path) const;
    // The folder at the path, made with every missing folder on the way; the first component
    // must be the root's name. Null when that is not so or the path leads through an object.
    GTreeEntry* makeFolderPath(const GPath& path);
    // A new entry holding the object under the folder (the tree takes over the reference);
    // null (the reference given back untouched) for a null folder or object.
    GTreeEntry* addEntry(GTreeEntry* folder, CmObject* object, const char* name);
    // A new path of the entry (the caller releases it); null when it is not in the tree.
    GPath* entryPath(GTreeEntry* entry) const;
    // The entries the walk from the entry (null: the root) meets, in walk order.
    std::vector<GTreeEntry*> walk(GTreeEntry* from, int32_t mode) const;

    // The informer is retained; the previous one is released.
    void setInformer(GTreeInformer* informer);
    GTreeInformer* informer() const { return informer_; }

private:
    GTreeEntry* root_;
    GTreeInformer* informer_;  // one reference held, or null
};

// The adapter through which tree views show a tree; registers itself as the tree's informer.
class GTreeInformer : public FShared {
    CM_DECLARE_CLASS(GTreeInformer, FShared)
public:
    GTreeInformer(GTree* tree = nullptr, int32_t flags = 0);
    GTreeInformer(const GTreeInformer& other);
    ~GTreeInformer() override;

    GTree* tree() const { return tree_; }
    int32_t flags() const { return flags_; }
    // The text a view shows for the entry.
    const char* nameOf(const GTreeEntry* entry) const { return entry->name().getText(); }

private:
    GTree* tree_;  // not owned: the tree holds the informer
    int32_t flags_;
};

// The selection of a tree view. Its dependents hear update(viewer, 1) at every change.
class GTreeViewer : public FShared {
    CM_DECLARE_CLASS(GTreeViewer, FShared)
public:
    GTreeViewer();
    GTreeViewer(const GTreeViewer& other);
    ~GTreeViewer() override;

    GTreeEntry* selectedEntry() const { return selected_; }
    // Selects the entry (null clears the selection); with redraw set the view is redrawn.
    void selectEntry(GTreeEntry* entry, int32_t redraw);
    void setFlag(int32_t bit, bool on);
    int32_t flags() const { return flags_; }
    void setView(UView* view) { view_ = view; }

private:
    GTreeEntry* selected_ = nullptr;
    UView* view_ = nullptr;  // the view that shows the selection; not owned
    int32_t flags_ = 0;
};

// An outline of the informer's tree: one row per entry shown (mode 2 of the walks), indented
// by level, the selected row highlighted. A click on a row selects its entry.
class GTreeView : public UView {
    CM_DECLARE_CLASS(GTreeView, UView)
public:
    static constexpr int32_t kRowHeight = 16;  // pixels
    static constexpr int32_t kIndent = 12;     // pixels per level

    GTreeView();
    // Retains the informer; the style is kept for the outline's drawing.
    GTreeView(const URect& frame, GTreeInformer* informer, int32_t style);
    GTreeView(const GTreeView&) = delete;
    GTreeView& operator=(const GTreeView&) = delete;
    ~GTreeView() override;

    GTreeViewer* viewer() const { return viewer_; }
    // The rows in order: the root's children shown, depth first.
    std::vector<GTreeEntry*> rows() const;
    // The width the outline needs to show every row whole.
    int32_t contentWidth();

    bool drawContent(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;

private:
    int32_t levelOf(const GTreeEntry* entry) const;

    GTreeInformer* informer_ = nullptr;  // one reference held
    GTreeViewer* viewer_ = nullptr;      // owned
    int32_t style_ = 0;
};
