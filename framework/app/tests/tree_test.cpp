// The tree model without views: building, sorting, walking, paths, the informer's answers and
// vetoes, the undoable tree commands, and trees archived and read back (damaged ones refused).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "framework/app/action_processor.h"
#include "framework/app/application.h"
#include "framework/app/selection.h"
#include "framework/app/tree.h"
#include "framework/app/tree_commands.h"
#include "framework/app/viewer.h"
#include "framework/core/archive.h"
#include "framework/core/dependencies.h"
#include "framework/core/linked_list.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/model.h"

namespace treetest {

using Names = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// A deep walk with no filter gives the root and each entry below it, open or closed. The tests add
// one more flag to it to keep only containers, only objects or only what lies in open entries.
constexpr int32_t kAll = GTreeIterator::kWalkDeep;

// An entry without a name gives "-", because a std::string cannot be built from a null pointer and
// a missing name should still show in the compared lists.
std::string nameOf(const GTree& tree, const GTreeEntry* entry)
{
    const char* name = tree.nameOf(entry);
    return name != nullptr ? name : "-";
}

// Display names in walk order, each indented by its walk depth.
Names walkNames(GTree& tree, int32_t flags)
{
    Names out;
    for (GTreeIterator it(&tree, flags); !it.isDone(); it.next())
        out.push_back(std::string(size_t(it.depth()), ' ') + nameOf(tree, it.current()));
    return out;
}

// Follows the sibling links one level down only, so it shows the children present now, in their
// stored order, and does not ask an informer for more.
Names childNames(const GTree& tree, const GTreeEntry* parent)
{
    Names out;
    for (GTreeEntry* e = parent->firstChild(); e != nullptr; e = e->nextSibling())
        out.push_back(nameOf(tree, e));
    return out;
}

// The path belongs to the caller, so its text is copied before the release. A trailing "/" marks a
// folder path; a leaf path has none, and an entry outside the tree gives "(none)".
std::string pathText(GTree& tree, const GTreeEntry* entry)
{
    GPath* path = tree.pathOf(entry);
    if (path == nullptr)
        return "(none)";
    std::string text = path->text().getText();
    text += path->isFolder() ? "/" : "";
    path->release();
    return text;
}

// An informer whose model objects are GModels: names from the base, with answers the tests
// set and a record of what it was asked.
class ScriptedInformer : public GTreeInformer {
public:
    ScriptedInformer(GTree* tree, int32_t options) : GTreeInformer(tree, options) {}

    // While containers is true each object counts as a container. Switched off, only the folder
    // object does, and a null folder matches nothing.
    bool isContainer(CmObject* object) override
    {
        return containers || (folder != nullptr && object == folder);
    }
    // Counts each request, including those for objects other than the folder, so a test can tell
    // whether children were loaded again or taken from the tree.
    bool getChildren(CmObject* object, CmContainer* children, int32_t* options) override
    {
        ++childrenAsked;
        for (GModel* child : childrenOf) {
            if (object == folder)
                children->add(child);
        }
        // The flag is added to the options passed in, so whatever the caller had set there stays.
        if (sortChildren)
            *options |= GTree::kTreeSorted;
        // True even when nothing was added: an empty list is a valid answer and not a refusal.
        return true;
    }
    // The request is noted before the answer is given, so vetoed requests appear in the record
    // too. The number tells whether several entries came as one question or one by one.
    bool removeObjects(CmContainer* objects, CmObject*) override
    {
        asked.push_back("remove " + std::to_string(objects->count()));
        return allowRemove;
    }
    bool moveObjects(CmContainer* objects, CmObject*, CmObject*) override
    {
        asked.push_back("move " + std::to_string(objects->count()));
        return allowMove;
    }
    // Insertion is only recorded; unlike removal and moving it has no switch to refuse it.
    bool insertObjects(CmContainer* objects, CmObject*) override
    {
        asked.push_back("insert " + std::to_string(objects->count()));
        return true;
    }
    bool canRemove(CmObject* object) override { return object != keep; }

    // The defaults allow everything, so a test sets only the answer it is about.
    bool containers = true;
    bool allowRemove = true;
    bool allowMove = true;
    bool sortChildren = false;
    GModel* folder = nullptr;
    GModel* keep = nullptr;
    std::vector<GModel*> childrenOf;  // the folder's children, held by the test
    int childrenAsked = 0;
    std::vector<std::string> asked;
};

// Holds the model objects for the length of a test. Trees are locals of the test bodies and are
// gone before TearDown releases the models, so no entry is left pointing at a released one.
class TreeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (GModel* model : models_)
            model->release();
        // Delivers the change notices still waiting, so that none of this test's notices turns up
        // in the next test.
        gDependencies->flushChanges();
    }
    // A model object the test keeps until it ends.
    GModel* model(const char* name)
    {
        // The list keeps the creation reference and TearDown gives it back. Such a model must
        // therefore not go into a tree with kTreeOwnsObjects, which would take over the same
        // reference and release it a second time.
        models_.push_back(new GModel(name));
        return models_.back();
    }
    std::vector<GModel*> models_;
};

// Builds Root with A and B, A with A1 and the leaf, and A1 with A1x. In a full walk from 0 this
// gives Root 0, A 1, A1 2, A1x 3, the leaf 4 and B 5; the indexes and counts below follow from it.
TEST_F(TreeTest, EntriesAreInsertedCountedAndWalkedInEveryMode)
{
    GTree tree("Root", nullptr, 0);
    GTreeEntry* root = tree.root();
    GTreeEntry* a = tree.insertFolder(root, "A");
    GTreeEntry* b = tree.insertFolder(root, "B");
    GTreeEntry* a1 = tree.insertFolder(a, "A1");
    tree.insertFolder(a1, "A1x");
    GTreeEntry* leaf = tree.insert(a, model("m"), "stored");
    // Turned off so that the leaf is walked and counted as an object and not as a container.
    leaf->setContainer(false);

    EXPECT_EQ(childNames(tree, root), (Names{"A", "B"}));
    EXPECT_EQ(childNames(tree, a), (Names{"A1", "-"}));  // no informer: an object has no name
    // An entry with an object takes its display name from the informer, so it has no name of its
    // own to give and refuses to be given one.
    EXPECT_EQ(leaf->name(), nullptr);
    EXPECT_FALSE(leaf->setName("x"));
    EXPECT_EQ(a->childCount(false), 2);
    // The entry asked is not counted itself: A, B, A1, A1x and the leaf make 5. Of these, 4 are
    // containers and 1 is an object.
    EXPECT_EQ(root->childCount(true), 5);
    EXPECT_EQ(root->objectCount(true), 1);
    EXPECT_EQ(root->containerCount(true), 4);
    // The root is at depth 0, A at 1 and A1 at 2.
    EXPECT_EQ(a1->depth(), 2);
    EXPECT_EQ(a->childAt(1), leaf);
    EXPECT_EQ(a->childAt(2), nullptr);
    EXPECT_TRUE(root->containsEntry(a1, true));
    EXPECT_FALSE(root->containsEntry(a1, false));
    EXPECT_TRUE(leaf->isLastChild());
    EXPECT_FALSE(leaf->isFolder());
    EXPECT_TRUE(b->isFolder());

    EXPECT_EQ(walkNames(tree, kAll),
              (Names{"Root", " A", "  A1", "   A1x", "  -", " B"}));
    EXPECT_EQ(walkNames(tree, kAll | GTreeIterator::kWalkContainers),
              (Names{"Root", " A", "  A1", "   A1x", " B"}));
    // A filter leaves entries out but does not change the depth of the others: the leaf keeps its
    // two spaces although Root and A are skipped.
    EXPECT_EQ(walkNames(tree, kAll | GTreeIterator::kWalkObjects), (Names{"  -"}));
    EXPECT_EQ(walkNames(tree, 0), (Names{"Root"}));
    EXPECT_TRUE(tree.setExpanded(root, true));
    EXPECT_TRUE(tree.setExpanded(a, true));
    // A closed entry is shown but not entered. A1 was not expanded, so A1 appears and A1x does
    // not.
    EXPECT_EQ(walkNames(tree, kAll | GTreeIterator::kWalkExpanded),
              (Names{"Root", " A", "  A1", "  -", " B"}));
    // Here the root counts as well, which makes 6 where childCount gave 5.
    EXPECT_EQ(tree.countEntries(kAll), 6);
    EXPECT_EQ(tree.indexOfEntry(b, kAll), 5);
    EXPECT_EQ(tree.indexOfObject(leaf->object(), kAll), 4);
    // Positions are counted among the entries the flags let through, so the leaf, at 4 in the full
    // walk, is at 0 among objects. A position past the end gives null.
    EXPECT_EQ(tree.objectAt(0, kAll | GTreeIterator::kWalkObjects), leaf->object());
    EXPECT_EQ(tree.objectAt(1, kAll | GTreeIterator::kWalkObjects), nullptr);

    // Backwards from the end and below an entry (its children start at depth 0).
    GTreeIterator back(&tree, kAll);
    Names reversed;
    // Going back past the root ends the walk in the same way as going forward past the last entry,
    // so isDone serves both directions.
    for (back.last(); !back.isDone(); back.previous())
        reversed.push_back(nameOf(tree, back.current()));
    EXPECT_EQ(reversed, (Names{"B", "-", "A1x", "A1", "A", "Root"}));
    // An iterator made from an entry leaves that entry out and starts at its first child. It also
    // stays below it: after A1, A1x and the leaf it is done and does not go on to B.
    GTreeIterator below(a, kAll);
    EXPECT_EQ(below.current(), a1);
    EXPECT_EQ(below.depth(), 0);
    below.next();
    EXPECT_EQ(below.currentParent(), a1);
    below.next();
    below.next();
    EXPECT_TRUE(below.isDone());
}

// Row counts are set by hand here so that a reset to -1 can be told from a value left alone.
TEST_F(TreeTest, ExpandingNeedsChildrenAndResetsRowCounts)
{
    GTree tree("Root", nullptr, 0);
    GTreeEntry* a = tree.insertFolder(tree.root(), "A");
    GTreeEntry* b = tree.insertFolder(a, "B");
    a->setRowCount(3);
    tree.root()->setRowCount(4);
    // A refused expansion changes nothing, neither the state of B nor the row counts above it.
    EXPECT_FALSE(tree.setExpanded(b, true));  // no children, no informer
    EXPECT_FALSE(b->isExpanded());
    EXPECT_EQ(a->rowCount(), 3);
    EXPECT_TRUE(tree.setExpanded(a, true));
    EXPECT_TRUE(a->isExpanded());
    EXPECT_EQ(a->rowCount(), -1);
    // Opening an entry changes how many rows its ancestors take up too, so the reset goes from the
    // entry up to the root.
    EXPECT_EQ(tree.root()->rowCount(), -1);
    a->setRowCount(2);
    // C goes below B, two levels under A, and A's count is still reset. It also gives B a child,
    // without which expandAll could not open B.
    tree.insertFolder(b, "C");
    EXPECT_EQ(a->rowCount(), -1);  // a descendant's children changed
    EXPECT_TRUE(tree.setExpanded(a, false));
    EXPECT_TRUE(tree.expandAll());
    EXPECT_TRUE(a->isExpanded() && b->isExpanded());

    // Only the root opens without children, so that what comes into it later is shown.
    GTree empty("Empty", nullptr, 0);
    EXPECT_TRUE(empty.setExpanded(empty.root(), true));
    EXPECT_TRUE(empty.root()->isExpanded());
}

// Follows one object's reference count through the three ways a tree can treat its objects:
// leaving them alone, taking over the caller's reference, or adding one of its own.
TEST_F(TreeTest, RemovingReleasesEntriesAndObjectsByTheTreesOptions)
{
    struct Case {
        int32_t options;
        int32_t countWhileIn;  // the object's count while its entry is in the tree
    };
    for (const Case& c :
         {Case{0, 1}, Case{GTree::kTreeOwnsObjects, 1}, Case{GTree::kTreeSharesObjects, 2}}) {
        SCOPED_TRACE(c.options);
        auto* object = new GModel("o");
        // Keeps the object alive after the tree is gone, so its count can still be read at the
        // end.
        object->addRef();  // the test's own hold
        {
            GTree tree("Root", nullptr, c.options);
            GTreeEntry* folder = tree.insertFolder(tree.root(), "F");
            GTreeEntry* entry = tree.insert(folder, object, nullptr);
            // An owning tree keeps the creation reference, so releasing it here would take away
            // the tree's hold. In the other two cases the reference is still the test's to give
            // back.
            if (c.options != GTree::kTreeOwnsObjects)
                object->release();  // an owning tree took the creation reference over
            // Without options: 2 references, less the one released, make 1. Owning: nothing is
            // released, so 2, which is 1 + 1. Sharing: the tree adds one to make 3, and the
            // release leaves 2.
            EXPECT_EQ(object->refCount(),
                      c.countWhileIn + (c.options == GTree::kTreeOwnsObjects ? 1 : 0));
            EXPECT_FALSE(tree.remove(tree.root()));
            // Removal gives up the tree's hold on the entry. This extra one keeps the entry alive
            // for the second remove and for the count read below.
            entry->addRef();
            EXPECT_TRUE(tree.remove(entry));
            EXPECT_TRUE(tree.isModified());
            EXPECT_FALSE(folder->hasChildren());
            // Removing the last child also drops the child list itself, so null and a count of 0
            // go together.
            EXPECT_EQ(folder->children(), nullptr);
            EXPECT_EQ(folder->childCount(), 0);
            EXPECT_FALSE(tree.remove(entry));  // no longer a child
            EXPECT_EQ(entry->refCount(), 1);
            entry->release();
        }
        // Whatever the option, the tree's side has given back exactly what it held, and the test's
        // own reference is left.
        EXPECT_EQ(object->refCount(), 1);
        object->release();
    }
}

TEST_F(TreeTest, SortedTreesOrderObjectsFirstThenFoldersAndNamesWithoutCase)
{
    GTree tree("Root", nullptr, GTree::kTreeSorted);
    // Declared after the tree so that it is destroyed first: an informer holds a reference to its
    // tree and gives it back when it goes.
    ScriptedInformer informer(&tree, 0);
    informer.containers = false;
    GTreeEntry* root = tree.root();
    tree.insertFolder(root, "zeta");
    GTreeEntry* fixed = tree.insertFolder(root, "omega");
    // A folder that cannot be edited is placed ahead of the editable ones, which is why omega
    // comes before alpha below.
    fixed->setEditable(false);
    tree.insert(root, model("Charlie"), nullptr);
    tree.insert(root, model("bravo"), nullptr);
    GTreeEntry* folder = tree.insert(root, model("Xray"), nullptr);
    tree.insertFolder(folder, "inner");  // an object entry with children is a folder
    // Xray and omega were changed after they had been placed. The re-sort orders all entries by
    // what they are now; alpha, added afterwards, finds its place on insertion.
    tree.resortAll();
    tree.insertFolder(root, "alpha");
    EXPECT_EQ(childNames(tree, root),
              (Names{"Xray", "bravo", "Charlie", "omega", "alpha", "zeta"}));

    // Alike names keep the order they came in.
    GTreeEntry* same = tree.insertFolder(root, "same");
    GTreeEntry* same2 = tree.insertFolder(root, "same");
    GTreeEntry* same3 = tree.insertFolder(root, "same");
    EXPECT_EQ(same->nextSibling(), same2);
    EXPECT_EQ(same2->nextSibling(), same3);

    // A renamed entry is moved to its place when the informer is told.
    GTreeEntry* zeta = root->lastChild();
    zeta->setName("beta");
    informer.entryChanged(zeta, false, false);
    EXPECT_EQ(childNames(tree, root), (Names{"Xray", "bravo", "Charlie", "omega", "alpha", "beta",
                                             "same", "same", "same"}));
    // The mark is set only while the viewers are told, and is off again when entryChanged returns.
    EXPECT_FALSE(zeta->isMoved());

    // A re-sort of many renamed entries keeps alike names in the order they had.
    GTreeEntry* many = tree.insertFolder(root, "many");
    std::vector<GTreeEntry*> made, expected;
    // Forty equal names, because a sort that does not keep equal items in order may still get a
    // short list right by chance.
    for (int i = 0; i < 40; ++i)
        made.push_back(tree.insertFolder(many, "m"));
    // The 20 entries at even positions become "a" and must come first in the order 0, 2, 4 and so
    // on. The 20 left as "m" follow in the order 1, 3, 5.
    for (size_t i = 0; i < made.size(); i += 2) {
        made[i]->setName("a");
        expected.push_back(made[i]);
    }
    for (size_t i = 1; i < made.size(); i += 2)
        expected.push_back(made[i]);
    tree.resortAll();
    std::vector<GTreeEntry*> order;
    for (GTreeEntry* e = many->firstChild(); e != nullptr; e = e->nextSibling())
        order.push_back(e);
    EXPECT_EQ(order, expected);
}

TEST_F(TreeTest, PathsNameEntriesAndFindAndMakeFolders)
{
    GTree tree("Preferences", nullptr, 0);
    GTreeEntry* audio = tree.insertFolder(tree.root(), "Audio");
    GTreeEntry* ports = tree.insertFolder(audio, "Ports");
    GTreeEntry* midi = tree.insertFolder(tree.root(), "MIDI");
    EXPECT_EQ(pathText(tree, tree.root()), "Preferences/");
    EXPECT_EQ(pathText(tree, audio), "Preferences\\Audio/");
    EXPECT_EQ(pathText(tree, ports), "Preferences\\Audio\\Ports");  // no children: a leaf path
    // An entry that was not put into the tree has no path there, so pathOf returns null.
    GTreeEntry stray;
    EXPECT_EQ(pathText(tree, &stray), "(none)");

    struct Case {
        const char* text;
        bool folder;
        GTreeEntry* found;
    };
    // The first component must name the root. Ports is found by a leaf path and a folder path
    // alike, while a missing last component gives null for either kind.
    for (const Case& c :
         {Case{"Preferences\\MIDI", true, midi}, Case{"Preferences\\Audio\\Ports", false, ports},
          Case{"Preferences\\Audio\\Ports", true, ports}, Case{"Preferences\\Video", true, nullptr},
          Case{"Preferences\\Audio\\Nope", false, nullptr},
          Case{"Preferences", true, tree.root()}}) {
        SCOPED_TRACE(c.text);
        GPath path(c.text, c.folder);
        EXPECT_EQ(tree.findEntry(&path), c.found);
    }

    GPath deep("Preferences\\Video\\Capture", true);
    // Neither Video nor Capture exists yet. Both are made, one inside the other, and the innermost
    // is returned.
    GTreeEntry* capture = tree.makeFolders(&deep);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(pathText(tree, capture), "Preferences\\Video\\Capture");
    EXPECT_EQ(tree.findEntry(&deep), capture);
    // Video exists by now, but a leaf path is refused all the same: only a folder path can be made
    // into folders.
    GPath leafPath("Preferences\\Video", false);
    EXPECT_EQ(tree.makeFolders(&leafPath), nullptr);
    GPath target("Preferences\\Audio", true);
    // With no object, the text names a new folder. The tree is unsorted, so Inputs goes after
    // Ports.
    EXPECT_TRUE(tree.insertAtPath(&target, nullptr, "Inputs"));
    EXPECT_EQ(childNames(tree, audio), (Names{"Ports", "Inputs"}));
}

TEST_F(TreeTest, PathTextOperations)
{
    // The first component is added without a separator. Each later one is preceded by a backslash,
    // so two components have one separator.
    GPath path(nullptr, true);
    path.appendComponent("A", true);
    EXPECT_STREQ(path.text().getText(), "A");
    path.appendComponent("B", false);
    EXPECT_STREQ(path.text().getText(), "A\\B");
    EXPECT_TRUE(path.isLeaf());
    path.appendComponent("C", true);  // a leaf path takes nothing
    EXPECT_STREQ(path.text().getText(), "A\\B");
    EXPECT_EQ(path.separatorCount(), 1);
    // The starting text shows that a failed folderName leaves its output alone, rather than
    // emptying it.
    CmString out("untouched");
    EXPECT_FALSE(path.folderName(out));
    EXPECT_STREQ(out.getText(), "untouched");
    EXPECT_TRUE(path.leafName(out));
    EXPECT_STREQ(out.getText(), "B");
    EXPECT_TRUE(path.component(0, out));
    EXPECT_STREQ(out.getText(), "A");
    // Components are counted from 0, so 2 is just past the end of A and B.
    EXPECT_FALSE(path.component(2, out));
    GPath folder("A\\B", true);
    EXPECT_TRUE(path.isEqual(&folder));  // the flags are not compared
    // What is left after taking a component away is a folder path, even if the path was a leaf
    // path before.
    path.removeLastComponent();
    EXPECT_STREQ(path.text().getText(), "A");
    EXPECT_TRUE(path.isFolder());
    path.removeLastComponent();  // one component: the text stays
    EXPECT_STREQ(path.text().getText(), "A");
    // A separator at the end starts another component, which is empty. The last component is
    // therefore "" and not A.
    GPath trailing("A\\", true);
    trailing.lastComponent(out);
    EXPECT_STREQ(out.getText(), "");
    EXPECT_FALSE(GPath().component(0, out));
}

// The tree and the informer are on the heap so that the informer can be released first, while the
// tree is still there to be looked at.
TEST_F(TreeTest, InformerNamesSuppliesChildrenOnceAndIsForgottenWhenItGoes)
{
    auto* tree = new GTree(nullptr, nullptr, 0);
    auto* informer = new ScriptedInformer(tree, 0);
    informer->containers = false;
    GModel* devices = model("Devices");
    informer->folder = devices;
    informer->childrenOf = {model("Synth"), model("Drums")};
    GTreeEntry* folder = tree->insert(tree->root(), devices, nullptr);
    GTreeEntry* plain = tree->insert(tree->root(), model("Plain"), nullptr);
    // A colour is not a model, so the informer finds no name for it. The tree does not own its
    // objects, which is why the test deletes this one after the tree is gone.
    auto* other = new UColor(1);
    GTreeEntry* nameless = tree->insert(tree->root(), other, nullptr);
    EXPECT_EQ(nameOf(*tree, folder), "Devices");
    EXPECT_EQ(nameOf(*tree, nameless), "-");
    EXPECT_FALSE(informer->rename(folder, "New"));
    // Plain was given its container state from the informer's answer. Loading and expanding are
    // then refused without asking for children, so the counter stays at 0.
    EXPECT_FALSE(plain->isContainer());  // the informer said it holds nothing
    EXPECT_FALSE(tree->loadChildren(plain));
    EXPECT_FALSE(tree->setExpanded(plain, true));
    EXPECT_EQ(informer->childrenAsked, 0);

    EXPECT_TRUE(tree->hasChildren(folder, false));
    EXPECT_TRUE(tree->setExpanded(folder, true));
    // Asking for children and expanding take one request between them; what was loaded is kept and
    // used again.
    EXPECT_EQ(informer->childrenAsked, 1);
    EXPECT_TRUE(folder->childrenFromInformer());
    EXPECT_EQ(childNames(*tree, folder), (Names{"Synth", "Drums"}));
    EXPECT_EQ(tree->findEntryForObject(informer->childrenOf[1])->parent(), folder);
    EXPECT_EQ(tree->parentOfObject(informer->childrenOf[0]), folder);
    EXPECT_TRUE(tree->containsObject(informer->childrenOf[0]));

    // Reloading asks again, now for sorted children.
    informer->sortChildren = true;
    // The children are replaced by a new answer. Only this folder becomes sorted, by the option
    // the informer returned, although the tree was made unsorted.
    EXPECT_TRUE(tree->reloadChildren(folder));
    EXPECT_EQ(informer->childrenAsked, 2);
    EXPECT_TRUE(folder->isSorted());
    EXPECT_EQ(childNames(*tree, folder), (Names{"Drums", "Synth"}));

    // A folder whose informer lists nothing is loaded once: asked again it stays empty.
    informer->childrenOf.clear();
    EXPECT_TRUE(tree->reloadChildren(folder));
    EXPECT_EQ(informer->childrenAsked, 3);
    // The reload succeeded but left nothing to show, so the folder is closed and cannot be opened
    // again.
    EXPECT_FALSE(folder->isExpanded());
    EXPECT_FALSE(tree->setExpanded(folder, true));
    EXPECT_EQ(informer->childrenAsked, 3);
    EXPECT_TRUE(tree->loadChildren(folder));  // loaded before, found empty

    informer->childrenOf = {model("Late")};
    // Taking the mark away lets the next expansion ask the informer again. Otherwise the folder
    // would count as loaded and Late would not be found.
    folder->setChildrenFromInformer(false);
    EXPECT_TRUE(tree->setExpanded(folder, true));
    // One reference is the test's and one the informer's. The second goes with the informer below.
    EXPECT_EQ(tree->refCount(), 2);
    informer->release();  // the tree forgets the informer and what it supplied
    EXPECT_EQ(tree->informer(), nullptr);
    EXPECT_EQ(tree->refCount(), 1);
    EXPECT_FALSE(folder->hasChildren());
    EXPECT_FALSE(folder->isExpanded());
    // Object names came through the informer, so without it the object is still there but has no
    // name to show.
    EXPECT_EQ(nameOf(*tree, folder), "-");
    tree->release();
    delete other;
}

// A refusal must leave parents, order and the modified state alone, for single entries as for
// lists.
TEST_F(TreeTest, InformerVetoesLeaveTheTreeAsItWas)
{
    GTree tree(nullptr, nullptr, 0);
    ScriptedInformer informer(&tree, 0);
    GModel* left = model("Left");
    GModel* right = model("Right");
    GTreeEntry* from = tree.insert(tree.root(), left, nullptr);
    GTreeEntry* to = tree.insert(tree.root(), right, nullptr);
    GTreeEntry* a = tree.insert(from, model("a"), nullptr);
    GTreeEntry* b = tree.insert(from, model("b"), nullptr);
    GTreeEntry* plainEntry = tree.insertFolder(from, "plain");

    informer.allowRemove = false;
    informer.allowMove = false;
    EXPECT_FALSE(tree.remove(a));
    EXPECT_FALSE(tree.move(a, to));
    CmLinkedList both;
    both.append(a);
    both.append(b);
    EXPECT_FALSE(tree.removeEntries(&both));
    EXPECT_FALSE(tree.moveEntries(&both, to));
    EXPECT_EQ(childNames(tree, from), (Names{"a", "b", "plain"}));
    // Neither the insertions above nor the refused changes mark the tree as modified.
    EXPECT_FALSE(tree.isModified());
    // A list is put to the informer as one question about 2 objects, so it is allowed or refused
    // as a whole.
    EXPECT_EQ(informer.asked,
              (std::vector<std::string>{"remove 1", "move 1", "remove 2", "move 2"}));

    informer.allowMove = true;
    EXPECT_TRUE(tree.moveEntries(&both, to));
    EXPECT_EQ(childNames(tree, to), (Names{"a", "b"}));
    EXPECT_EQ(a->parent(), to);
    // By now a is under Right while plain is still under Left. A list must come from a single
    // parent, so both calls fail although moving is allowed.
    CmLinkedList mixed;  // entries of two parents
    mixed.append(a);
    mixed.append(plainEntry);
    EXPECT_FALSE(tree.moveEntries(&mixed, tree.root()));
    EXPECT_FALSE(tree.removeEntries(&mixed));

    // What may be removed and moved where.
    informer.keep = right;
    EXPECT_FALSE(tree.canRemove(tree.root()));
    EXPECT_FALSE(tree.canRemove(to));  // its object is kept
    // Allowed although allowRemove is still false: this only asks the informer's canRemove, and
    // removeObjects has its say when the removal is really tried.
    EXPECT_TRUE(tree.canRemove(a));
    // An entry that cannot be edited can be neither moved nor removed, and it holds its parent in
    // place as well, because removing the parent would take it along.
    plainEntry->setEditable(false);
    EXPECT_FALSE(tree.canRemove(from));  // a child may not go
    EXPECT_FALSE(tree.canMove(plainEntry, to));
    EXPECT_FALSE(tree.canMove(a, to));  // already there
    EXPECT_TRUE(tree.canMove(a, from));
    EXPECT_FALSE(tree.canMove(to, a));  // into its own descendant
    EXPECT_FALSE(tree.canMove(tree.root(), from));
    // Forbids moving for the whole tree, so the move allowed just above is now refused.
    informer.setNoMove(true);
    EXPECT_FALSE(tree.canMove(a, from));
    from->setAcceptsChildren(false);
    EXPECT_FALSE(tree.canInsert(from, nullptr));
}

// The first viewer selects b before a and the second selects a again, so both the sorting into
// tree order and the dropping of duplicates have work to do.
TEST_F(TreeTest, CollectingTheSelectionGoesInTreeOrderWithoutDuplicates)
{
    GTree tree("Root", nullptr, 0);
    GTreeInformer informer(&tree, 0);
    GTreeEntry* a = tree.insert(tree.root(), model("a"), nullptr);
    GTreeEntry* b = tree.insertFolder(tree.root(), "b");
    GViewer first;
    GViewer second;
    informer.viewers().append(&first);
    informer.viewers().append(&second);
    first.getSelection()->add(b);
    first.getSelection()->add(a);
    second.getSelection()->add(a);
    CmLinkedList entries;
    EXPECT_TRUE(informer.collectSelection(&entries, false, nullptr));
    ASSERT_EQ(entries.count(), 2);
    EXPECT_EQ(entries.at(0), a);
    EXPECT_EQ(entries.at(1), b);
    CmLinkedList fromSecond;
    EXPECT_TRUE(informer.collectSelection(&fromSecond, true, &second));
    EXPECT_EQ(fromSecond.count(), 1);
    // The result tells whether something was added. The list already holds a, so the same request
    // now gives false.
    EXPECT_FALSE(informer.collectSelection(&fromSecond, true, &second));  // nothing new
    // The viewers are locals declared after the informer and are destroyed before it, so they are
    // taken off its list first.
    informer.viewers().removeAll();
}

TEST_F(TreeTest, AppearanceFallsBackToTheSchemeAndResetKeepsTheGrid)
{
    GTreeAppearance look;
    EXPECT_TRUE(look.expanderColour() == UColor(1));
    look.setSelectionColour(5);
    look.setFocusColour(6);
    // The grid and the expander frame are both changed before the reset. The grid keeps its 0,
    // while the frame goes back to 8.
    look.setGridIndex(0);
    look.setExpanderFrameIndex(5);
    look.setFontColour(3);
    EXPECT_TRUE(look.selectionColour() == UColor(5));
    EXPECT_TRUE(look.focusColour() == UColor(6));
    EXPECT_NE(look.font(), nullptr);
    look.reset();
    EXPECT_EQ(look.font(), nullptr);
    EXPECT_EQ(look.gridIndex(), 0);
    EXPECT_EQ(look.expanderFrameIndex(), 8);
    // The addresses are compared: after a reset the scheme's own colour is returned, not a copy
    // that happens to be equal.
    EXPECT_EQ(&look.selectionColour(), &control_scheme().colour(21));
    // The focus frame never takes the selection's colour.
    look.setSelectionColour(2);
    EXPECT_FALSE(look.focusColour() == look.selectionColour());
    look.setSelectedTextColour(4);
    // This setting is shared by all appearances, so it is switched off again at the end to keep it
    // from reaching other tests.
    GTreeAppearance::setHiliteText(true);
    EXPECT_TRUE(look.nameFont().getColor() == UColor(4));
    GTreeAppearance::setHiliteText(false);
}

// A view standing in for a tree viewer: it records what the informer tells it.
class HearingView : public UView {
public:
    HearingView() : UView(URect(0, 0, 10, 10), nullptr) {}
    // The cast holds only because viewers are told about entries, even when the caller reported a
    // model object. The marks are read during the notice, since they are off again once
    // entryChanged has returned.
    void update(CmObject* subject, int32_t code) override
    {
        auto* entry = static_cast<GTreeEntry*>(subject);
        heard.push_back(std::to_string(code) + (entry->isReloading() ? " reloading" : "") +
                        (entry->isMoved() ? " moved" : "") + (isDeferredDraw() ? " deferred" : ""));
    }
    std::vector<std::string> heard;
};

// One change is reported through the object and moves its entry; the other is reported through the
// entry and reloads its children. What the viewer hears shows the order of the steps.
TEST_F(TreeTest, ViewersHearOfChangedEntriesMovedAndReloaded)
{
    GTree tree(nullptr, nullptr, GTree::kTreeSorted);
    ScriptedInformer informer(&tree, 0);
    GModel* devices = model("Devices");
    informer.folder = devices;
    informer.childrenOf = {model("Synth")};
    GTreeEntry* folder = tree.insert(tree.root(), devices, nullptr);
    tree.insert(tree.root(), model("Mixer"), nullptr);
    ASSERT_TRUE(tree.setExpanded(folder, true));
    auto* view = new HearingView;
    informer.viewers().append(view);

    devices->setName("Zone");  // now sorts after Mixer
    informer.entryChanged(devices, true, false);
    EXPECT_EQ(childNames(tree, tree.root()), (Names{"Mixer", "Zone"}));
    informer.entryChanged(folder, false, true);
    // The move arrives while drawing is held back, with the entry marked as moved. The reload
    // gives two notices: one while the entry is marked as reloading, and one when the mark is off
    // again.
    EXPECT_EQ(view->heard, (std::vector<std::string>{"256 moved deferred", "0 reloading", "512"}));
    EXPECT_FALSE(view->isDeferredDraw());
    EXPECT_FALSE(folder->isMoved() || folder->isReloading());
    // One request came from the expansion and one from the reload; the move alone asked for
    // nothing.
    EXPECT_EQ(informer.childrenAsked, 2);
    EXPECT_EQ(childNames(tree, folder), (Names{"Synth"}));
    // Taken off the list before its release, so the informer does not keep a view that is gone.
    informer.viewers().removeAll();
    view->release();
}

// ---- commands

class TreeCommandTest : public TreeTest {
protected:
    void SetUp() override { GApplication::setMaximumUndo(-1); }
    // The history goes first, because its commands hold removed entries whose objects are the
    // models that the base TearDown releases.
    void TearDown() override
    {
        history_.clear();
        TreeTest::TearDown();
    }
    // Performs the command on the test's history and lets the history keep it.
    bool perform(GTreeCommand* command, const char* title)
    {
        const bool recorded = command->perform(title, &history_);
        command->release();
        return recorded;
    }
    // An empty title stands for a history with nothing to undo.
    std::string undoTitle() const
    {
        GAction* action = history_.lastUndoable();
        return action != nullptr ? action->getTitle().getText() : "";
    }
    GActionProcessor history_;
};

TEST_F(TreeCommandTest, CreatingAFolderIsDoneUndoneAndRedone)
{
    GTree tree("Root", nullptr, GTree::kTreeSorted);
    GTreeEntry* parent = tree.insertFolder(tree.root(), "Parent");
    tree.insertFolder(parent, "b");
    auto* command = new GTreeInsertCommand(&tree, parent, nullptr, "a");
    command->addRef();
    EXPECT_TRUE(perform(command, "CreateFolder"));
    EXPECT_EQ(undoTitle(), "CreateFolder");
    GTreeEntry* made = command->insertedEntry();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(command->state(), GTreeCommand::kDone);
    // Performing the command opens the parent, so the new folder can be seen.
    EXPECT_TRUE(parent->isExpanded());
    EXPECT_EQ(childNames(tree, parent), (Names{"a", "b"}));
    FMessage test("TestAffected");
    test.addObject("Object", made);
    // The command answers 1 when asked about the entry it inserted.
    EXPECT_EQ(command->handleMessage(test), 1);

    history_.undo();
    EXPECT_EQ(command->state(), GTreeCommand::kUndone);
    EXPECT_EQ(childNames(tree, parent), (Names{"b"}));
    // The undo took the entry out of the tree but did not destroy it. The same entry, not a new
    // one, goes back on redo, so pointers to it stay good.
    EXPECT_EQ(made->refCount(), 1);  // the command's own hold
    history_.redo();
    EXPECT_EQ(childNames(tree, parent), (Names{"a", "b"}));
    EXPECT_EQ(command->insertedEntry(), made);
    history_.undo();
    command->release();
    history_.clear();  // the undone command goes and takes its entry with it
    EXPECT_EQ(childNames(tree, parent), (Names{"b"}));
}

// Two moves in one group make one step in the history: a single undo brings both entries back.
TEST_F(TreeCommandTest, MovingEntriesToAnotherFolderIsUndoneAsOne)
{
    GTree tree("Root", nullptr, 0);
    GTreeEntry* from = tree.insertFolder(tree.root(), "From");
    GTreeEntry* to = tree.insertFolder(tree.root(), "To");
    GTreeEntry* x = tree.insertFolder(from, "x");
    GTreeEntry* y = tree.insertFolder(from, "y");
    tree.insertFolder(from, "z");
    auto* group = new GTreeMacroCommand(&tree);
    group->add(new GTreeMoveCommand(&tree, x, to));
    group->add(new GTreeMoveCommand(&tree, y, to));
    EXPECT_TRUE(perform(group, "Move"));
    EXPECT_EQ(childNames(tree, from), (Names{"z"}));
    EXPECT_EQ(childNames(tree, to), (Names{"x", "y"}));
    EXPECT_TRUE(to->isExpanded());
    history_.undo();
    EXPECT_EQ(childNames(tree, from), (Names{"x", "y", "z"}));  // back at their places
    // The folder had no child list before the move, and none is left behind by the undo.
    EXPECT_TRUE(to->children() == nullptr);
    history_.redo();
    EXPECT_EQ(childNames(tree, to), (Names{"x", "y"}));
    history_.undo();
    EXPECT_EQ(x->parent(), from);
    EXPECT_EQ(y->parent(), from);
}

// In the group z is taken out when x is already gone, so the undo has to run backwards: y w
// becomes y z w, and then x goes in front.
TEST_F(TreeCommandTest, AGroupedRemovalIsUndoneIntoTheFormerPlaces)
{
    GTree tree("Root", nullptr, 0);
    GTreeEntry* parent = tree.insertFolder(tree.root(), "P");
    GTreeEntry* x = tree.insertFolder(parent, "x");
    tree.insertFolder(parent, "y");
    GTreeEntry* z = tree.insertFolder(parent, "z");
    tree.insertFolder(parent, "w");
    auto* group = new GTreeMacroCommand(&tree);
    group->add(new GTreeRemoveCommand(&tree, x));
    group->add(new GTreeRemoveCommand(&tree, z));
    EXPECT_TRUE(perform(group, "Remove"));
    EXPECT_EQ(childNames(tree, parent), (Names{"y", "w"}));
    history_.undo();
    EXPECT_EQ(childNames(tree, parent), (Names{"x", "y", "z", "w"}));
    history_.redo();
    history_.undo();
    EXPECT_EQ(childNames(tree, parent), (Names{"x", "y", "z", "w"}));
}

TEST_F(TreeCommandTest, RemovalIsUndoneIntoTheSortedPlaceAndEndsWithItsCommand)
{
    GTree tree("Root", nullptr, GTree::kTreeSorted);
    GTreeEntry* parent = tree.insertFolder(tree.root(), "P");
    GTreeEntry* b = tree.insertFolder(parent, "b");
    tree.insertFolder(parent, "c");
    b->addRef();
    EXPECT_TRUE(perform(new GTreeRemoveCommand(&tree, b), "Remove"));
    EXPECT_EQ(childNames(tree, parent), (Names{"c"}));
    // The siblings change between the removal and its undo. In a sorted tree b goes where its name
    // belongs now, between a and c, not to the first place it had before.
    tree.insertFolder(parent, "a");
    history_.undo();
    EXPECT_EQ(childNames(tree, parent), (Names{"a", "b", "c"}));
    history_.redo();
    // After the redo the tree has given up its hold, so the test's reference and the command's are
    // left.
    EXPECT_EQ(b->refCount(), 2);  // the test's and the command's
    history_.clear();  // removed for good: only the test holds it now
    EXPECT_EQ(b->refCount(), 1);
    b->release();
}

TEST_F(TreeCommandTest, RefusedAndInformerSuppliedChangesOfferNoUndo)
{
    GTree tree(nullptr, nullptr, 0);
    ScriptedInformer informer(&tree, 0);
    GModel* devices = model("Devices");
    informer.folder = devices;
    informer.childrenOf = {model("Synth")};
    GTreeEntry* folder = tree.insert(tree.root(), devices, nullptr);
    ASSERT_TRUE(tree.setExpanded(folder, true));
    // Taken now, while Synth is the only child, for the grouped removal at the end.
    GTreeEntry* synth = folder->firstChild();

    // A new folder among children the informer supplied is made, but cannot be undone.
    auto* insert = new GTreeInsertCommand(&tree, folder, nullptr, "New");
    // The result is false although the folder was made. A later reload replaces supplied children,
    // so there would be no sure place to undo to.
    EXPECT_FALSE(perform(insert, "CreateFolder"));
    EXPECT_EQ(childNames(tree, folder), (Names{"Synth", "New"}));
    EXPECT_EQ(history_.lastUndoable(), nullptr);

    // A vetoed removal leaves everything and records nothing; nothing is put back later.
    GTreeEntry* other = tree.insert(tree.root(), model("Other"), nullptr);
    GTreeEntry* inner = tree.insert(other, model("Inner"), nullptr);
    informer.allowRemove = false;
    EXPECT_FALSE(perform(new GTreeRemoveCommand(&tree, inner), "Remove"));
    EXPECT_EQ(inner->parent(), other);
    // Only the tree's reference is left: the refused command was dropped and gave back its hold on
    // the entry.
    EXPECT_EQ(inner->refCount(), 1);
    informer.allowMove = false;
    EXPECT_FALSE(perform(new GTreeMoveCommand(&tree, inner, folder), "Move"));
    EXPECT_EQ(history_.lastUndoable(), nullptr);

    // A group keeps only what can be undone; left empty it is not kept.
    informer.allowRemove = true;
    // The removal inside the group is carried out, but Synth was supplied by the informer and
    // cannot be put back. The group drops it, is left empty and does not enter the history.
    auto* group = new GTreeMacroCommand(&tree);
    group->add(new GTreeRemoveCommand(&tree, synth));
    EXPECT_FALSE(perform(group, "Remove"));
    EXPECT_EQ(childNames(tree, folder), (Names{"New"}));
    EXPECT_EQ(history_.lastUndoable(), nullptr);
}

TEST_F(TreeCommandTest, GroupsUndoLastFirstAndRedoFirstFirst)
{
    GTree tree("Root", nullptr, 0);
    GTreeEntry* parent = tree.insertFolder(tree.root(), "P");
    auto* group = new GTreeMacroCommand(&tree);
    // Both pointers stay good after perform, because the group keeps its commands and the history
    // keeps the group.
    auto* one = new GTreeInsertCommand(&tree, parent, nullptr, "one");
    auto* two = new GTreeInsertCommand(&tree, parent, nullptr, "two");
    group->add(one);
    group->add(two);
    EXPECT_TRUE(perform(group, "Insert"));
    EXPECT_EQ(childNames(tree, parent), (Names{"one", "two"}));
    history_.undo();
    EXPECT_FALSE(parent->hasChildren());
    EXPECT_EQ(one->state(), GTreeCommand::kUndone);
    history_.redo();
    // Reinserted in list order: an unsorted parent appends, so the order tells the sequence.
    EXPECT_EQ(childNames(tree, parent), (Names{"one", "two"}));
    EXPECT_EQ(two->state(), GTreeCommand::kDone);
}

// ---- archives

Bytes archived(GTree& tree)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    EXPECT_TRUE(archive.writeRoot(&tree));
    return Bytes(stream.data(), stream.data() + stream.size());
}

// Gives null both for an archive that is refused and for one whose root is of another class; that
// root is released here. The caller releases the tree it gets.
GTree* readTree(Bytes bytes)
{
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    CmObject* root = archive.readRoot("GTree");
    if (root != nullptr && !root->isKindOf("GTree")) {
        root->release();
        return nullptr;
    }
    return static_cast<GTree*>(root);
}

// Writes only the tree's own data, for reading into a tree that already exists. That is what lets
// the tests see whether a refused read changed the target.
Bytes archivedContents(GTree& tree)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    EXPECT_TRUE(archive.writeContents(tree));
    return Bytes(stream.data(), stream.data() + stream.size());
}

bool readInto(GTree& tree, Bytes bytes)
{
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    return archive.readContents(tree);
}

// The tree as text: each entry's depth, name (stored name for objects) and flags.
Names shape(GTree& tree)
{
    Names out;
    for (GTreeIterator it(&tree, kAll); !it.isDone(); it.next()) {
        GTreeEntry* e = it.current();
        // A tree read back has no informer, so nameOf would give nothing for object entries. The
        // model's own name is used to make both trees comparable.
        const char* name = e->object() != nullptr && e->object()->isKindOf("GModel")
                               ? static_cast<GModel*>(e->object())->getName().getText()
                               : tree.nameOf(e);
        out.push_back(std::to_string(it.depth()) + " " + (name != nullptr ? name : "-") + " " +
                      std::to_string(e->flags()));
    }
    return out;
}

TEST_F(TreeTest, TreesAreArchivedAndReadBack)
{
    GTree tree("Preferences", nullptr, GTree::kTreeOwnsObjects | GTree::kTreeSorted);
    GTreeEntry* audio = tree.insertFolder(tree.root(), "Audio");
    tree.insert(audio, new GModel("Driver"), nullptr);
    GTreeEntry* fixed = tree.insertFolder(audio, "Fixed");
    fixed->setEditable(false);
    tree.setExpanded(audio, true);
    tree.insertFolder(tree.root(), "MIDI");
    tree.clear();  // marks it modified, which is not archived
    // Clearing removed the first set of entries, so the tree is built again and the old pointers
    // are replaced.
    audio = tree.insertFolder(tree.root(), "Audio");
    tree.insert(audio, new GModel("Driver"), nullptr);
    tree.insertFolder(audio, "Fixed")->setEditable(false);
    tree.setExpanded(audio, true);
    tree.insertFolder(tree.root(), "MIDI");
    EXPECT_TRUE(tree.isModified());

    const Bytes bytes = archived(tree);
    // Writing the archive counts as saving and takes the modified mark off.
    EXPECT_FALSE(tree.isModified());
    GTree* copy = readTree(bytes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(shape(*copy), shape(tree));
    EXPECT_EQ(copy->options(), tree.options());
    GPath path("Preferences\\Audio\\Fixed", false);
    GTreeEntry* found = copy->findEntry(&path);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->parent()->parent(), copy->root());
    // Writing the copy must give the same bytes, which also covers stored data that shape does not
    // show.
    EXPECT_EQ(archived(*copy), bytes);
    copy->release();
}

TEST_F(TreeTest, InformerChildrenAreNotArchived)
{
    GTree tree("Root", nullptr, 0);
    auto* informer = new ScriptedInformer(&tree, 0);
    GModel* devices = model("Devices");
    informer->folder = devices;
    informer->childrenOf = {model("Synth")};
    GTreeEntry* folder = tree.insert(tree.root(), devices, nullptr);
    tree.setExpanded(folder, true);
    tree.insertFolder(tree.root(), "Own");
    GTree* copy = readTree(archived(tree));
    ASSERT_NE(copy, nullptr);
    // Devices is there without Synth, since the informer can supply it again. Own belongs to the
    // tree and is kept.
    EXPECT_EQ(shape(*copy), (Names{"0 Root 608", "1 Devices 609", "1 Own 608"}));
    copy->release();

    // A root whose children came from the informer is written as none and read as an
    // empty root.
    tree.root()->setChildrenFromInformer(true);
    copy = readTree(archived(tree));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->root(), nullptr);
    EXPECT_FALSE(copy->root()->hasChildren());
    copy->release();
    tree.root()->setChildrenFromInformer(false);
    informer->release();
}

TEST_F(TreeTest, DamagedArchivesAreRefusedAndChangeNothing)
{
    GTree source("Root", nullptr, 0);
    GTreeEntry* a = source.insertFolder(source.root(), "A");
    source.insertFolder(a, "A1");
    // The tree does not own its objects, so this one entry is told to release the model made for
    // it here.
    source.insert(a, new GModel("M"), nullptr)->setReleasesObject(true);
    source.insertFolder(source.root(), "B");
    const Bytes bytes = archivedContents(source);

    // Name, options and children differ from the source, so a partly applied read would show in
    // the comparison.
    GTree target("Kept", nullptr, GTree::kTreeSorted);
    target.insertFolder(target.root(), "Child");
    const Names before = shape(target);
    // Cut short anywhere: refused, the tree as it was.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(readInto(target, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(n))));
        EXPECT_EQ(shape(target), before);
    }
    // Any byte changed: read or refused, never a broken tree.
    int readAnyway = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Changes the lowest bit, the highest bit and all bits of the byte, which gives small
        // errors as well as very large or negative numbers.
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            Bytes damaged = bytes;
            damaged[i] ^= flip;
            // A new tree for each change, so the result does not depend on the reads before it.
            GTree probe("Probe", nullptr, 0);
            if (!readInto(probe, damaged)) {
                // A refused read leaves only the root the probe started with.
                EXPECT_EQ(shape(probe), (Names{"0 Probe 608"}));
                continue;
            }
            ++readAnyway;
            // What was read is a proper tree: every child's parent is its holder.
            for (GTreeIterator it(&probe, kAll); !it.isDone(); it.next()) {
                for (GTreeEntry* c = it.current()->firstChild(); c != nullptr; c = c->nextSibling())
                    ASSERT_EQ(c->parent(), it.current());
            }
        }
    }
    EXPECT_GT(readAnyway, 0);  // names and flags may change and still read
    // The whole archive still reads into the target after all the refusals, and then replaces its
    // name, options and entries.
    EXPECT_TRUE(readInto(target, bytes));
    EXPECT_EQ(shape(target), shape(source));
}

// An archive built byte by byte (machine byte order), for forms no writer makes any more.
struct ArchiveBytes {
    Bytes data;
    void s16(int32_t v)
    {
        // Cut to 16 bits without a sign, so marks such as 0xFFFE can be passed as plain numbers.
        const auto u = uint16_t(v);
        data.insert(data.end(), reinterpret_cast<const uint8_t*>(&u),
                    reinterpret_cast<const uint8_t*>(&u) + 2);
    }
    void s32(int32_t v)
    {
        data.insert(data.end(), reinterpret_cast<const uint8_t*>(&v),
                    reinterpret_cast<const uint8_t*>(&v) + 4);
    }
    void text(const char* t)
    {
        // The length includes the closing zero byte: "a" is written as 2, followed by the letter
        // and the zero.
        s32(int32_t(std::strlen(t)) + 1);
        data.insert(data.end(), t, t + std::strlen(t) + 1);
    }
    void null() { s16(0xFFFE); }
    // The first occurrence of an object of the class index with its data.
    void object(int32_t classIndex, const ArchiveBytes& body)
    {
        // The class index comes first, then the size of the data in bytes, then the data. The size
        // has to be known beforehand, so the tests build the innermost objects first.
        s16(classIndex);
        s32(int32_t(body.data.size()));
        data.insert(data.end(), body.data.begin(), body.data.end());
    }
    // A whole archive: header with the classes (name, version), then the root reference.
    static Bytes rooted(const std::vector<std::pair<const char*, int32_t>>& classes,
                        const ArchiveBytes& root)
    {
        ArchiveBytes head;
        head.s32(FArchiveFormat::kMagic);
        // Holds the place of the total length, which is known only when everything has been added.
        head.s32(0);
        head.s32(int32_t(classes.size()));
        for (const auto& [name, version] : classes) {
            head.text(name);
            head.s32(-1);
            head.s16(version);
        }
        head.data.insert(head.data.end(), root.data.begin(), root.data.end());
        const int32_t length = int32_t(head.data.size());
        // The length goes over the placeholder at byte 4, right after the 4 bytes of the magic
        // number. It covers the whole archive, header included.
        std::memcpy(head.data.data() + 4, &length, 4);
        return head.data;
    }
};

// In this form an entry has no child list. Its children are in a folder object that stands in the
// place of the entry's object, and the tree's data ends after the root entry.
TEST_F(TreeTest, TheFirstArchiveFormWithFoldersIsRead)
{
    // Classes 0 GTree, 1 GTreeEntry, 2 GTreeFolder, all of version 0.
    auto entry = [](const char* name) {
        ArchiveBytes e;
        e.null();
        e.s32(0);
        e.text(name);
        return e;
    };
    ArchiveBytes folder;
    folder.s16(1);  // the list's mode
    folder.s32(2);
    folder.object(1, entry("a"));
    folder.object(1, entry("b"));
    folder.s32(GTreeFolder::kFolderOpen | GTreeFolder::kFolderExpanded);
    folder.null();
    ArchiveBytes root;
    // The folder is written where the root's object would be. Reading moves its children into the
    // root entry, so the root ends up with no object and as the parent of a and b.
    root.object(2, folder);
    root.s32(0);
    root.text("Old");
    ArchiveBytes tree;
    tree.object(1, root);
    ArchiveBytes top;
    top.object(0, tree);
    const Bytes bytes =
        ArchiveBytes::rooted({{"GTree", 0}, {"GTreeEntry", 0}, {"GTreeFolder", 0}}, top);

    GTree* read = readTree(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(shape(*read), (Names{"0 Old 632", "1 a 608", "1 b 608"}));
    EXPECT_EQ(read->root()->object(), nullptr);
    EXPECT_EQ(read->root()->firstChild()->parent(), read->root());
    read->release();

    // A folder is only read: writing one fails.
    GTreeFolder writeOnly;
    FMemoryStream stream;
    FArchive archive(stream, true);
    EXPECT_FALSE(archive.writeRoot(&writeOnly));
}

// The archives here are well formed piece by piece; only a reference back to something still being
// read is wrong. Following it would make an entry its own descendant.
TEST_F(TreeTest, ArchivesThatLoopBackAreRefused)
{
    // Entry b's child list refers back to the list of entry a that holds b: a loop.
    ArchiveBytes b;
    b.null();
    b.s16(GTreeEntry::kEntryContainer);
    // Marks a reference to an object that appeared earlier, and the number after it says which
    // one.
    b.s16(0xFFFF);
    b.s32(2);  // objects count from 0 in order of appearance: the tree, a, a's list, x
    b.text("b");
    ArchiveBytes x;  // read before b: the refused list must give it back
    x.null();
    x.s16(GTreeEntry::kEntryContainer);
    x.null();
    x.text("x");
    ArchiveBytes list;
    list.s16(1);
    list.s32(2);
    list.object(1, x);
    list.object(1, b);
    ArchiveBytes a;
    a.null();
    a.s16(GTreeEntry::kEntryContainer);
    a.object(2, list);
    a.text("a");
    ArchiveBytes tree;
    tree.object(1, a);
    tree.s32(0);
    ArchiveBytes top;
    top.object(0, tree);
    const Bytes bytes =
        ArchiveBytes::rooted({{"GTree", 1}, {"GTreeEntry", 1}, {"CmIDLinkedList", 0}}, top);
    EXPECT_EQ(readTree(bytes), nullptr);

    // An entry whose object is the tree being read, or a list holding the entry's own list.
    auto loop = [](const ArchiveBytes& object) {
        ArchiveBytes child;
        child.data = object.data;
        child.s16(GTreeEntry::kEntryContainer);
        child.null();
        child.text("c");
        ArchiveBytes list;
        list.s16(1);
        list.s32(1);
        list.object(1, child);
        ArchiveBytes root;
        root.null();
        root.s16(GTreeEntry::kEntryContainer);
        root.object(2, list);
        root.text("r");
        ArchiveBytes tree;
        tree.object(1, root);
        tree.s32(0);
        ArchiveBytes top;
        top.object(0, tree);
        return ArchiveBytes::rooted(
            {{"GTree", 1}, {"GTreeEntry", 1}, {"CmIDLinkedList", 0}, {"CmLinkedList", 0}}, top);
    };
    ArchiveBytes theTree;
    theTree.s16(0xFFFF);
    // Number 0 is the tree, which is still being read at this point.
    theTree.s32(0);
    EXPECT_EQ(readTree(loop(theTree)), nullptr);
    ArchiveBytes holder;
    // This loop is less direct: the child's object is a new list, and that list refers back to the
    // one that holds the child.
    ArchiveBytes held;
    held.s16(1);
    held.s32(1);
    held.s16(0xFFFF);
    held.s32(2);  // the root entry's list
    holder.object(3, held);
    EXPECT_EQ(readTree(loop(holder)), nullptr);
    // The same archive with no object in that place is read, which shows that the two refusals
    // come from the loops and not from the way the bytes are built.
    ArchiveBytes none;
    none.null();
    GTree* fine = readTree(loop(none));
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(shape(*fine), (Names{"0 r 512", "1 c 512"}));
    fine->release();
}

}  // namespace treetest
