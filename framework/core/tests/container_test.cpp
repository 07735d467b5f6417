/*
 * Checks how a container holds, copies, searches, walks and prints its elements, using a small
 * vector-backed container and elements that count their live instances. The tests pick a holding
 * mode (0 plain pointers, 1 owning, 2 sharing), then read reference counts and instance counters
 * to see what an add, a copy, a removal or a destruction did. Bag supplies the storage and pairs
 * its changes with the base's retainElement and releaseElement, while its iterator lets callers
 * walk the elements. The counters are globals, so tests that read them reset them first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"

namespace {

// Constructions, copies included, minus destructions. It is set to 0 while no Item is alive; an
// Item living across the reset would later push it below zero.
int liveItems = 0;

// Counts its instances; carries a tag and a kind of its own for the searches.
class Item : public FShared {
    CM_DECLARE_CLASS(Item, FShared)
public:
    Item() : Item(0) {}
    explicit Item(int tag) : tag(tag) { ++liveItems; }
    Item(const Item& other) : FShared(other), tag(other.tag) { ++liveItems; }
    ~Item() override { --liveItems; }
    // Passed to firstThat and lastThat as a member test. The wanted pointer must lead to an int,
    // since the cast is unchecked.
    bool hasTag(void* wanted) { return tag == *static_cast<int*>(wanted); }
    int tag;
};
CM_DEFINE_CLASS(Item, 0);

// Equal to every Item with its tag; used as a search argument.
class TagKey : public CmObject {
    CM_DECLARE_CLASS(TagKey, CmObject)
public:
    TagKey() = default;
    explicit TagKey(int tag) : tag(tag) {}
    TagKey(const TagKey& other) = default;
    bool isEqual(const CmObject* other) const override
    {
        // The class test comes before the cast, so an element of another class compares unequal
        // instead of being read as an Item.
        return other != nullptr && other->isKindOf("Item") && static_cast<const Item*>(other)->tag == tag;
    }
    int tag = 0;
};
CM_DEFINE_CLASS(TagKey, 0);

int livePlain = 0;

class PlainItem : public CmObject {
    CM_DECLARE_CLASS(PlainItem, CmObject)
public:
    PlainItem() { ++livePlain; }
    PlainItem(const PlainItem& other) : CmObject(other) { ++livePlain; }
    ~PlainItem() override { --livePlain; }
};
CM_DEFINE_CLASS(PlainItem, 0);

// The smallest concrete container: a vector in insertion order, with an optional capacity.
class Bag : public CmContainer {
    CM_DECLARE_CLASS(Bag, CmContainer)
public:
    Bag() = default;
    // The copying happens in this body because the object is a Bag by now, so virtual calls reach
    // Bag's overrides; from the base constructor they would not. The capacity is not taken over: a
    // copy starts at INT_MAX.
    Bag(const Bag& other) : CmContainer(other) { copyFrom(other); }
    Bag& operator=(const Bag& other)
    {
        // The base operator replaces the elements. The capacity of the target stays as it was.
        CmContainer::operator=(other);
        return *this;
    }
    // Emptying has to happen here: by the time the base destructor runs, the vector is gone and
    // Bag's overrides can no longer be reached.
    ~Bag() override { removeAll(); }

    bool add(CmObject* element) override
    {
        // Refuses before changing anything, so a rejected element has not been retained and stays
        // the caller's concern. With capacity 1 and one element held, 1 >= 1 refuses the second.
        if (element == nullptr || int(items.size()) >= capacity)
            return false;
        items.push_back(element);
        retainElement(element);
        // The base class keeps the element count in size_, so each change to the vector must be
        // followed by an update here.
        size_ = int32_t(items.size());
        return true;
    }
    // The iterator keeps its index, which afterwards denotes the element that moved up. At the end
    // current() is null, which no slot holds, so the result is false.
    bool removeAtIterator(CmIterator& iterator) override { return removePointer(iterator.current()); }
    // Takes out one element, the one find returns, even if several are equal. Without a match find
    // gives null and the removal answers false.
    bool removeEqual(const CmObject* element) override { return removePointer(find(element)); }
    bool removeAt(int32_t index) override { return removePointer(at(index)); }
    void removeAll() override
    {
        // The elements are moved out first, so the bag is already empty and its size 0 when
        // releasing runs a destructor; code reached from there cannot meet a pointer to a deleted
        // element.
        std::vector<CmObject*> dropped;
        dropped.swap(items);
        size_ = 0;
        for (CmObject* element : dropped)
            releaseElement(element);
    }
    CmIterator* makeIterator() const override;

    std::vector<CmObject*> items;
    int capacity = INT_MAX;

private:
    bool removePointer(const CmObject* element)
    {
        // Removes the first slot holding this pointer; if the same pointer was added twice, the
        // other slot stays. The pointer is saved and the slot erased before the release, since
        // releasing may delete the object.
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == element) {
                CmObject* dropped = items[i];
                items.erase(items.begin() + ptrdiff_t(i));
                size_ = int32_t(items.size());
                releaseElement(dropped);
                return true;
            }
        }
        return false;
    }
};
CM_DEFINE_CLASS(Bag, 0);

// Walks the live vector by index instead of holding a vector iterator, so a removal does not
// invalidate it. The index is signed because stepping back from the first element leaves it at -1.
class BagIterator : public CmIterator {
public:
    explicit BagIterator(const Bag* bag) : CmIterator(bag), bag_(bag) {}
    bool atEnd() const override { return index_ < 0 || size_t(index_) >= bag_->items.size(); }
    CmObject* advance() override { return step(+1); }
    CmObject* previous() override { return step(-1); }
    CmObject* current() const override { return isDone() ? nullptr : bag_->items[size_t(index_)]; }
    void first() override { index_ = 0; }
    // On an empty bag this gives -1, which atEnd already treats as the end.
    void last() override { index_ = ptrdiff_t(bag_->items.size()) - 1; }

private:
    // Returns the element stood on and then moves. With two elements, three forward steps give the
    // first, the second and null, and the index rests at 2. From either end it no longer moves, so
    // first() or last() must reposition it.
    CmObject* step(int direction)
    {
        CmObject* element = current();
        if (element != nullptr)
            index_ += direction;
        return element;
    }
    const Bag* bag_;
    ptrdiff_t index_ = 0;
};

CmIterator* Bag::makeIterator() const
{
    // The caller has to delete the result, which the tests leave to CmIteratorRef. The iterator
    // holds a plain pointer to the bag and must not outlive it.
    return new BagIterator(this);
}

void setMode(CmContainer& container, int mode)
{
    if (mode == 1)
        container.setOwnsObjects(true);
    else if (mode == 2)
        container.setOwnership(true);
}

// For containers holding nothing but Items, as the cast is unchecked.
std::vector<int> tagsOf(const CmContainer& container)
{
    std::vector<int> tags;
    CmIteratorRef it(container.makeIterator());
    while (!it->isDone())
        tags.push_back(static_cast<Item*>(it->next())->tag);
    return tags;
}

TEST(ContainerOwnership, EachModeRetainsReleasesAndCopiesByItsRule)
{
    struct Case {
        int mode;
        int countWhileHeld;       // count of an element held by one container and its creator
        bool copyHoldsClones;
        int countWhileCopied;     // the same while a copy of the container exists too
    };
    // Mode 0 takes no reference, so the count stays at the creator's 1. Mode 1 takes over that
    // reference, and its copy holds clones: 2 + 2 = 4 live Items, with a still at 1. Mode 2 adds
    // one reference per container: 1 + 1 = 2, then 3 with the copy.
    const Case cases[] = {
        {0, 1, false, 1},
        {1, 1, true, 1},
        {2, 2, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        liveItems = 0;
        auto* a = new Item(1);
        auto* b = new Item(2);
        {
            Bag bag;
            setMode(bag, c.mode);
            EXPECT_EQ(bag.ownsObjects(), c.mode == 1);
            EXPECT_EQ(bag.sharesObjects(), c.mode == 2);
            ASSERT_TRUE(bag.add(a));
            ASSERT_TRUE(bag.add(b));
            EXPECT_FALSE(bag.add(nullptr));
            EXPECT_EQ(bag.size(), 2);
            EXPECT_EQ(a->refCount(), c.countWhileHeld);
            {
                Bag copy(bag);
                EXPECT_EQ(copy.ownsObjects(), c.mode == 1);
                EXPECT_EQ(copy.at(0) != a, c.copyHoldsClones);
                EXPECT_EQ(tagsOf(copy), (std::vector<int>{1, 2}));
                EXPECT_EQ(a->refCount(), c.countWhileCopied);
                EXPECT_EQ(liveItems, c.copyHoldsClones ? 4 : 2);
            }
            EXPECT_EQ(liveItems, 2);
            EXPECT_EQ(a->refCount(), c.countWhileHeld);

            const TagKey key(1);
            EXPECT_TRUE(bag.removeEqual(&key));
            EXPECT_EQ(bag.size(), 1);
            EXPECT_EQ(liveItems, c.mode == 1 ? 1 : 2);  // an owned element goes with its removal
        }
        // Destruction dropped b by the same rule.
        EXPECT_EQ(liveItems, c.mode == 1 ? 0 : 2);
        // In mode 1 both Items are already deleted, so neither pointer may be used. Otherwise the
        // creator's reference is the last one, and releasing it deletes the Item.
        if (c.mode != 1) {
            EXPECT_EQ(a->refCount(), 1);
            EXPECT_EQ(b->refCount(), 1);
            a->release();
            b->release();
        }
        EXPECT_EQ(liveItems, 0);
    }
}

TEST(ContainerOwnership, SharingContainersEachHoldAReference)
{
    auto* item = new Item(7);
    Bag first;
    Bag second;
    first.setOwnership(true);
    second.setOwnership(true);
    first.add(item);
    second.add(item);
    // One reference from new and one from each of the two bags.
    EXPECT_EQ(item->refCount(), 3);
    first.removeAt(0);
    second.removeAll();
    EXPECT_EQ(item->refCount(), 1);
    item->release();
}

TEST(ContainerOwnership, OwningContainerDeletesPlainObjectsOnRemoveAllAndDestruction)
{
    livePlain = 0;
    {
        Bag bag;
        EXPECT_TRUE(bag.setOwnsObjects(true));
        bag.add(new PlainItem);
        bag.add(new PlainItem);
        bag.removeAll();
        EXPECT_EQ(livePlain, 0);
        EXPECT_TRUE(bag.isEmpty());
        // Left in the bag so that the destructor, not removeAll, has to delete it.
        bag.add(new PlainItem);
    }
    EXPECT_EQ(livePlain, 0);
}

TEST(ContainerCopy, CopyFromAppendsAndAssignmentReplaces)
{
    Item one(1), two(2), three(3);
    Bag source;
    source.add(&one);
    source.add(&two);
    Bag target;
    target.setOwnership(true);
    // Raises the count of three to 2. The reference is not given back by the bag, because copyFrom
    // switches the mode before the element is removed.
    target.add(&three);

    target.copyFrom(source);  // takes mode 0 from the source
    EXPECT_EQ(tagsOf(target), (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(target.sharesObjects());
    EXPECT_EQ(one.refCount(), 1);

    Bag assigned;
    assigned.add(&three);
    assigned = source;
    EXPECT_EQ(tagsOf(assigned), (std::vector<int>{1, 2}));
    // Emptying the target before reading the source would lose both here, so the unchanged list
    // shows that self-assignment is handled.
    assigned = assigned;
    EXPECT_EQ(tagsOf(assigned), (std::vector<int>{1, 2}));

    // Copying a container into itself adds each element once.
    source.copyFrom(source);
    EXPECT_EQ(tagsOf(source), (std::vector<int>{1, 2, 1, 2}));
    source.removeAll();
    target.removeAll();  // mode 0 now: nothing released
    EXPECT_EQ(three.refCount(), 2);  // still held by the earlier sharing add
    // Gives back the reference of the sharing add, from 2 to 1, before three leaves its scope.
    three.release();
}

TEST(ContainerCopy, AddAllKeepsTheTargetModeAndDropsClonesThatDoNotFit)
{
    liveItems = 0;
    Bag owner;
    owner.setOwnsObjects(true);
    owner.add(new Item(1));
    owner.add(new Item(2));

    Bag shares;
    shares.setOwnership(true);
    EXPECT_TRUE(shares.addAll(owner));
    EXPECT_TRUE(shares.sharesObjects());
    EXPECT_EQ(shares.at(0), owner.at(0));
    EXPECT_EQ(owner.at(0)->refCount(), 2);
    shares.removeAll();

    Bag small;
    small.setOwnsObjects(true);
    small.capacity = 1;
    // The answer is true although only the first of the two clones fits the capacity of 1.
    EXPECT_TRUE(small.addAll(owner));
    EXPECT_EQ(small.size(), 1);
    EXPECT_NE(small.at(0), owner.at(0));
    EXPECT_EQ(liveItems, 3);  // the clone that did not fit was not left behind

    Bag clone(owner);
    CmObject* cloned = owner.clone();
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(tagsOf(*static_cast<Bag*>(cloned)), (std::vector<int>{1, 2}));
    EXPECT_EQ(cloned->refCount(), 1);
    cloned->release();
    // Two Items in owner, one in small and two in clone; the two held by cloned went with its
    // release.
    EXPECT_EQ(liveItems, 5);
}

TEST(ContainerSearch, FindersAskTheArgumentAndRefuseNull)
{
    Item a(1), b(2), c(1);
    Bag bag;
    bag.add(&a);
    bag.add(&b);
    bag.add(&c);
    const TagKey one(1), two(2), nine(9);

    EXPECT_EQ(bag.find(&one), &a);  // TagKey's isEqual decides; Item's would not match
    EXPECT_EQ(bag.find(&nine), nullptr);
    EXPECT_TRUE(bag.contains(&two));
    // Pointer search compares addresses: the key equals b, yet is not itself in the bag.
    EXPECT_FALSE(bag.containsPtr(&two));
    EXPECT_TRUE(bag.containsPtr(&c));
    EXPECT_EQ(bag.countEqual(&one), 2);
    EXPECT_EQ(bag.indexOf(&two), 1);
    EXPECT_EQ(bag.indexOf(&nine), -1);
    EXPECT_EQ(bag.at(2), &c);

    EXPECT_EQ(bag.at(-1), nullptr);
    EXPECT_EQ(bag.at(3), nullptr);
    EXPECT_EQ(bag.find(nullptr), nullptr);
    EXPECT_FALSE(bag.contains(nullptr));
    EXPECT_FALSE(bag.containsPtr(nullptr));
    EXPECT_EQ(bag.countEqual(nullptr), 0);
    EXPECT_EQ(bag.indexOf(nullptr), -1);
}

TEST(ContainerSearch, WalksWithFunctionsAndElementOperations)
{
    Item a(1), b(2), c(1);
    Bag bag;
    bag.add(&a);
    bag.add(&b);
    bag.add(&c);
    int wanted = 1;
    // Casting a member pointer of Item to one of a base class is allowed, but calling through it
    // is only valid on elements that really are Items.
    const auto member = static_cast<CmContainer::MemberTest>(&Item::hasTag);
    EXPECT_EQ(bag.firstThat(member, &wanted), &a);
    EXPECT_EQ(bag.lastThat(member, &wanted), &c);
    wanted = 5;
    EXPECT_EQ(bag.firstThat(member, &wanted), nullptr);

    std::vector<int> visited;
    // The walk goes on while the function returns true. After the first element 1 < 2 holds; after
    // the second 2 < 2 fails, so c is not visited.
    bag.forEach(
        [](CmObject* element, void* data) {
            auto* seen = static_cast<std::vector<int>*>(data);
            seen->push_back(static_cast<Item*>(element)->tag);
            return seen->size() < 2;  // stop after the second
        },
        &visited);
    EXPECT_EQ(visited, (std::vector<int>{1, 2}));

    int calls = 0;
    // Captures nothing, so it converts to a plain function pointer; the counter travels through
    // the data argument.
    const auto counting = [](CmObject*, void* data) { return ++*static_cast<int*>(data) > 0; };
    EXPECT_EQ(bag.lastThat(counting, &calls), &c);
    Bag empty;
    calls = 0;
    EXPECT_EQ(empty.lastThat(counting, &calls), nullptr);
    EXPECT_EQ(empty.firstThat(counting, &calls), nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(ContainerPrint, PrintsTheClassNameThenEachElement)
{
    Bag bag;
    std::ostringstream empty;
    bag.printOn(empty);
    EXPECT_EQ(empty.str(), "Bag contains -\n");

    Item item(1);
    PlainItem plain;
    bag.add(&item);
    bag.add(&plain);
    std::ostringstream full;
    bag.printOn(full);
    EXPECT_EQ(full.str(), "Bag contains -\nObject - Item\nObject - PlainItem\n");
    EXPECT_TRUE(bag.isKindOf("CmContainer"));
    EXPECT_TRUE(bag.isKindOf("FShared"));
    EXPECT_EQ(gClassRegistry->newInstance("CmContainer"), nullptr);
}

int iteratorsDeleted = 0;

// Has no container and is at its end from the start; only its destruction matters to the test.
class CountedIterator : public CmIterator {
public:
    CountedIterator() : CmIterator(nullptr) {}
    ~CountedIterator() override { ++iteratorsDeleted; }
    bool atEnd() const override { return true; }
    CmObject* advance() override { return nullptr; }
    CmObject* previous() override { return nullptr; }
    CmObject* current() const override { return nullptr; }
    void first() override {}
    void last() override {}
};

TEST(IteratorRef, DeletesItsIteratorAtScopeEnd)
{
    iteratorsDeleted = 0;
    {
        CmIteratorRef held(new CountedIterator);
        EXPECT_TRUE(held);
        EXPECT_TRUE(held->isDone());
    }
    EXPECT_EQ(iteratorsDeleted, 1);
    {
        CmIteratorRef none(nullptr);
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(iteratorsDeleted, 1);
}

TEST(IteratorRef, RemovingAtTheIteratorThenRepositioning)
{
    Item a(1), b(2);
    Bag bag;
    bag.add(&a);
    bag.add(&b);
    CmIteratorRef it(bag.makeIterator());
    EXPECT_EQ(it->container(), &bag);
    EXPECT_EQ(it->current(), &a);
    EXPECT_TRUE(bag.removeAtIterator(*it));
    // The bag does not tell the iterator about the removal, so it is repositioned before further
    // use.
    it->first();
    EXPECT_EQ(it->current(), &b);
    EXPECT_EQ(bag.size(), 1);
}

}  // namespace
