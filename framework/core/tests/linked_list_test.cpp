/*
 * Checks the list containers and what is built on them. A typed fixture runs the same tests on
 * CmLinkedList and CmDLinkedList: adding, searching, removing, replacing and copying. Separate
 * tests then cover where the two differ, along with sorted insertion, stacks, queues, creation by
 * class name and selections. Much of it turns on the ownership mode: in mode 0 a list just points
 * to its elements, in mode 1 it owns them, and in mode 2 it holds a counted reference, which the
 * tests follow through refCount and the count of live objects.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "framework/core/binary_tree.h"
#include "framework/core/btree.h"
#include "framework/core/class_registry.h"
#include "framework/core/dlinked_list.h"
#include "framework/core/stack_queue.h"
#include "framework/core/tests/sample_values.h"

namespace {

using Values = std::vector<int>;

// A list in mode 0 over numbers that the fixture owns.
template <class List>
class BothLists : public ::testing::Test {
protected:
    // The fixture keeps the number and the list gets a plain pointer. Holding each number through
    // its own smart pointer keeps its address fixed when the vector grows.
    TvNumber* number(int value)
    {
        numbers_.push_back(std::make_unique<TvNumber>(value));
        return numbers_.back().get();
    }
    // A failed ASSERT leaves just this function, not the test that called it.
    void fill(std::initializer_list<int> values)
    {
        for (int value : values)
            ASSERT_TRUE(list.append(number(value)));
    }
    // An iterator of the list standing on the element at index.
    std::unique_ptr<CmIterator> iteratorAt(int index)
    {
        // An index equal to the size is allowed and gives an iterator that is already done, which
        // some tests use on purpose.
        std::unique_ptr<CmIterator> it(list.makeIterator());
        for (int i = 0; i < index; ++i)
            it->next();
        return it;
    }

    std::vector<std::unique_ptr<TvNumber>> numbers_;  // outlive the list's pointers
    // Declared after the numbers and therefore destroyed before them, so its pointers stay valid
    // to the end.
    List list;
};

using ListTypes = ::testing::Types<CmLinkedList, CmDLinkedList>;
// Runs every TYPED_TEST below once for each list class. The base class depends on the type
// parameter, which is why its members are reached through this->.
TYPED_TEST_SUITE(BothLists, ListTypes);

TYPED_TEST(BothLists, AppendsAndPrependsAndWalksBothWays)
{
    this->fill({1, 2, 3});
    EXPECT_TRUE(this->list.prepend(this->number(0)));
    EXPECT_FALSE(this->list.append(nullptr));
    EXPECT_FALSE(this->list.prepend(nullptr));
    EXPECT_FALSE(this->list.add(nullptr));
    EXPECT_EQ(this->list.size(), 4);
    EXPECT_EQ(valuesOf(this->list), (Values{0, 1, 2, 3}));
    EXPECT_EQ(valuesBackward(this->list), (Values{3, 2, 1, 0}));

    CmIteratorRef it(this->list.makeIterator());
    // Moving hands out the element being left, not the one arrived at. Stepping back from the
    // first returns that first element and ends the walk, and from then on both next and current
    // give null.
    EXPECT_EQ(it->previous(), this->list.at(0));  // past the first element: done
    EXPECT_TRUE(it->isDone());
    EXPECT_EQ(it->next(), nullptr);
    EXPECT_EQ(it->current(), nullptr);
    it->last();
    EXPECT_EQ(it->next(), this->list.at(3));
    EXPECT_TRUE(it->isDone());
}

TYPED_TEST(BothLists, InsertsNextToAMatchOrTheIteratorsElement)
{
    this->fill({1, 2, 3});
    const TvNumber two(2);
    // The anchor is found by equality, so a separate number 2 serves to locate the one in the
    // list.
    EXPECT_TRUE(this->list.insertAfter(&two, this->number(20)));
    EXPECT_TRUE(this->list.insertBefore(&two, this->number(10)));
    EXPECT_EQ(valuesOf(this->list), (Values{1, 10, 2, 20, 3}));

    auto it = this->iteratorAt(4);  // on 3
    // Inserting on either side leaves the iterator on its element 3, so it can be used again for
    // the second insertion.
    EXPECT_TRUE(this->list.insertBefore(*it, this->number(25)));
    EXPECT_TRUE(this->list.insertAfter(*it, this->number(30)));
    EXPECT_EQ(valueOf(it->current()), 3);
    EXPECT_EQ(valuesOf(this->list), (Values{1, 10, 2, 20, 25, 3, 30}));

    const TvNumber nine(9);
    const TvAnyKey any;  // the elements are asked, and a number is not equal to it
    EXPECT_FALSE(this->list.insertAfter(&nine, this->number(99)));
    EXPECT_FALSE(this->list.insertBefore(&any, this->number(99)));
    // The cast selects the overload for objects over the one for iterators.
    EXPECT_FALSE(this->list.insertAfter(static_cast<const CmObject*>(nullptr), this->number(99)));
    EXPECT_FALSE(this->list.insertAfter(&two, nullptr));
    it->last();
    it->next();  // done
    // An iterator that is done has no element to insert next to.
    EXPECT_FALSE(this->list.insertBefore(*it, this->number(99)));
    // Five elements plus the two placed by the iterator make 7, so none of the refused calls
    // stored anything.
    EXPECT_EQ(this->list.size(), 7);

    TypeParam empty;
    EXPECT_FALSE(empty.insertAfter(&two, this->number(99)));
    EXPECT_TRUE(empty.isEmpty());
}

TYPED_TEST(BothLists, SearchesAskTheElement)
{
    this->fill({1, 2, 1});
    const TvNumber one(1), two(2), nine(9);
    const TvAnyKey any;
    // Of the two equal elements the first is returned.
    EXPECT_EQ(this->list.find(&one), this->list.at(0));
    EXPECT_TRUE(this->list.contains(&two));
    EXPECT_EQ(this->list.countEqual(&one), 2);
    EXPECT_EQ(this->list.indexOfEqual(&two), 1);
    EXPECT_EQ(this->list.indexOfEqual(&nine), -1);
    EXPECT_EQ(this->list.find(&any), nullptr);
    EXPECT_EQ(this->list.countEqual(&any), 0);
    EXPECT_EQ(this->list.indexOf(&any), 0);  // the protocol's indexOf asks the argument
    EXPECT_TRUE(this->list.containsPtr(this->list.at(2)));
    // Equal to two of the elements, but compared by address, and this object is not in the list.
    EXPECT_FALSE(this->list.containsPtr(&one));
    EXPECT_EQ(this->list.indexOfIterator(*this->iteratorAt(1)), 1);
    // An iterator past the end has no index, so the answer is -1.
    EXPECT_EQ(this->list.indexOfIterator(*this->iteratorAt(3)), -1);

    EXPECT_EQ(this->list.find(nullptr), nullptr);
    EXPECT_FALSE(this->list.containsPtr(nullptr));
    EXPECT_EQ(this->list.countEqual(nullptr), 0);
    EXPECT_EQ(this->list.indexOfEqual(nullptr), -1);
    EXPECT_EQ(this->list.at(-1), nullptr);
    EXPECT_EQ(this->list.at(3), nullptr);
}

TYPED_TEST(BothLists, RemovalsKeepBothEndsRight)
{
    this->fill({1, 2, 3, 4});
    // The last element goes first and then one from the middle, so both the end and the inner
    // links have to be repaired. The walk in each direction confirms it.
    EXPECT_EQ(valueOf(this->list.removeLast()), 4);
    EXPECT_TRUE(this->list.remove(this->list.at(1)));
    EXPECT_FALSE(this->list.remove(this->numbers_[1].get()));  // gone already
    EXPECT_FALSE(this->list.remove(nullptr));
    EXPECT_EQ(valuesOf(this->list), (Values{1, 3}));
    EXPECT_EQ(valuesBackward(this->list), (Values{3, 1}));
    EXPECT_EQ(valueOf(this->list.removeFirst()), 1);
    EXPECT_EQ(valueOf(this->list.removeLast()), 3);

    EXPECT_TRUE(this->list.isEmpty());
    EXPECT_EQ(this->list.removeFirst(), nullptr);
    EXPECT_EQ(this->list.removeLast(), nullptr);
    EXPECT_TRUE(CmIteratorRef(this->list.makeIterator())->isDone());
    // Adding to a list that was emptied has to set both ends again. A leftover pointer to the old
    // end would show in the backward walk.
    this->fill({5});
    EXPECT_EQ(valuesBackward(this->list), (Values{5}));
}

TYPED_TEST(BothLists, RemovesByPositionEqualityAndIterator)
{
    TvNumber* same = this->number(1);
    // The same pointer is stored at both ends, giving 1, 2, 3, 1. A removal that looked the
    // element up by its address would take the wrong one.
    this->list.append(same);
    this->fill({2, 3});
    this->list.append(same);
    EXPECT_TRUE(this->list.removeAt(3));  // that very position, not the earlier same pointer
    EXPECT_EQ(valuesOf(this->list), (Values{1, 2, 3}));
    // Three elements are left, so index 3 no longer exists.
    EXPECT_FALSE(this->list.removeAt(3));
    EXPECT_FALSE(this->list.removeAt(-1));

    const TvNumber three(3);
    EXPECT_TRUE(this->list.removeEqual(&three));
    EXPECT_FALSE(this->list.removeEqual(&three));
    EXPECT_FALSE(this->list.removeEqual(nullptr));
    auto it = this->iteratorAt(1);
    // The iterator stands on 2 in the list 1, 2, and it is that element which goes.
    EXPECT_TRUE(this->list.removeAtIterator(*it));
    EXPECT_EQ(valuesOf(this->list), (Values{1}));
}

TYPED_TEST(BothLists, ReplacesInPlaceAndReleasesTheOldElementPerMode)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        TvNumber::live = 0;
        auto* old = new TvNumber(1);
        auto* newcomer = new TvNumber(2);
        // The count of old is now 2, so it survives its replacement in every mode and can still be
        // examined.
        old->addRef();  // the test's own reference, to watch it
        {
            TypeParam list;
            applyMode(list, mode);
            list.append(old);
            EXPECT_TRUE(list.replaceAt(0, newcomer));
            // Mode 0 leaves the count at 2. Mode 1 gives up the creation reference, leaving 1.
            // Mode 2 adds one on append and drops it on replacement, so it is back at 2.
            EXPECT_EQ(old->refCount(), mode == 1 ? 1 : 2);
            EXPECT_EQ(newcomer->refCount(), mode == 2 ? 2 : 1);
            // In the owning mode, releasing the old element before storing the new one would
            // destroy the object that is to be stored.
            EXPECT_TRUE(list.replaceAt(0, newcomer));  // the same element again changes nothing
            EXPECT_EQ(newcomer->refCount(), mode == 2 ? 2 : 1);
            EXPECT_FALSE(list.replaceAt(1, old));
            EXPECT_FALSE(list.replaceAt(0, nullptr));
            EXPECT_EQ(valuesOf(list), (Values{2}));
        }
        // When the list goes, mode 1 deletes newcomer, and old lives on through the test's
        // reference. In the other modes both are still there.
        EXPECT_EQ(TvNumber::live, mode == 1 ? 1 : 2);
        old->release();
        if (mode != 1) {  // modes 0 and 2 left the creation references with the caller
            old->release();
            newcomer->release();
        }
        EXPECT_EQ(TvNumber::live, 0);
    }
}

TYPED_TEST(BothLists, CopiesCloneOnlyWhenTheyOwn)
{
    TvNumber::live = 0;
    TypeParam owner;
    owner.setOwnsObjects(true);
    owner.append(new TvNumber(1));
    owner.append(new TvNumber(2));

    // An owning copy needs elements of its own, since two owners of one object would both release
    // it. The two clones bring the live count to 4.
    TypeParam copy(owner);
    EXPECT_TRUE(copy.ownsObjects());
    EXPECT_NE(copy.at(0), owner.at(0));
    EXPECT_EQ(valuesOf(copy), (Values{1, 2}));
    EXPECT_EQ(TvNumber::live, 4);

    CmLinkedList referencing;
    referencing.append(owner.at(1));
    // The copy follows the source's mode: the source just points to its element, so the new list
    // stores the same pointer and makes no clone.
    TypeParam fromOther(referencing);  // from a container of another class
    EXPECT_FALSE(fromOther.ownsObjects());
    EXPECT_EQ(fromOther.at(0), owner.at(1));

    // Mode as well as elements come from the right side. Deleting the two clones takes the live
    // count from 4 to 2, and after that the list owns nothing.
    copy = fromOther;  // clears (deleting the clones), then copies in mode 0
    EXPECT_EQ(TvNumber::live, 2);
    EXPECT_EQ(copy.at(0), owner.at(1));
    EXPECT_EQ(copy.size(), 1);
}

TEST(LinkedList, InsertAtAcceptsZeroToSize)
{
    struct Case {
        int index;
        bool stored;
        Values after;
    };
    const Case cases[] = {
        {0, true, {9, 1, 2}}, {1, true, {1, 9, 2}}, {2, true, {1, 2, 9}},
        {3, false, {1, 2}},   {-1, false, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TvNumber one(1), two(2), nine(9);
        CmLinkedList list;
        list.append(&one);
        list.append(&two);
        EXPECT_EQ(list.insertAt(c.index, &nine), c.stored);
        EXPECT_EQ(valuesOf(list), c.after);
        // Inserting at index 2 makes 9 the new last element, so the list's end has to move with
        // it. After a refused insertion it must still be 2.
        EXPECT_EQ(valueOf(list.last()), c.after.back());
    }
}

TEST(DLinkedList, InsertAtCannotAppend)
{
    TvNumber one(1), two(2), nine(9);
    CmDLinkedList list;
    // Index 0 equals the size here, and this class refuses an index equal to the size. Callers
    // have to use append for the end of the list.
    EXPECT_FALSE(list.insertAt(0, &nine));  // empty
    list.append(&one);
    list.append(&two);
    EXPECT_FALSE(list.insertAt(2, &nine));
    EXPECT_TRUE(list.insertAt(1, &nine));
    // The same pointer may be stored twice, because this list does not use the element itself as a
    // link.
    EXPECT_TRUE(list.insertAt(0, &nine));
    EXPECT_EQ(valuesOf(list), (Values{9, 1, 9, 2}));
    EXPECT_EQ(valuesBackward(list), (Values{2, 9, 1, 9}));
}

TEST(LinkedList, InsertSortedPlacesEqualsAfterExceptAtTheFront)
{
    struct Case {
        int value;
        int position;  // where the new element stands afterwards
    };
    // Against 5 and 7, a value not above the first goes in front (5 and 4 to index 0), one not
    // below the last goes behind (7 and 8 to index 2), and 6 is placed between them.
    const Case cases[] = {{5, 0}, {7, 2}, {6, 1}, {4, 0}, {8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TvNumber five(5), seven(7), added(c.value);
        CmLinkedList list;
        list.append(&five);
        list.append(&seven);
        EXPECT_TRUE(list.insertSorted(&added));
        EXPECT_EQ(list.at(c.position), &added);
        EXPECT_EQ(list.size(), 3);
    }
    TvNumber five(5), fiveAgain(5), six(6);
    CmLinkedList list;
    EXPECT_FALSE(list.insertSorted(nullptr));
    EXPECT_TRUE(list.insertSorted(&six));
    EXPECT_TRUE(list.insertSorted(&five));
    EXPECT_TRUE(list.insertSorted(&fiveAgain));  // equal to the first, below the last: in front
    EXPECT_EQ(list.at(0), &fiveAgain);
    EXPECT_EQ(valuesOf(list), (Values{5, 5, 6}));
}

TEST(LinkedList, AppendAllNeverClonesAndAppendingItselfDoubles)
{
    TvNumber::live = 0;
    CmLinkedList owner;
    owner.setOwnsObjects(true);
    owner.append(new TvNumber(1));
    owner.append(new TvNumber(2));
    CmLinkedList alsoOwning;
    alsoOwning.setOwnsObjects(true);
    // The pointers are taken over as they are, though both lists own their elements. For a moment
    // two lists would release the same objects, so one has to give up ownership before either is
    // destroyed.
    EXPECT_TRUE(alsoOwning.appendAll(owner));
    EXPECT_EQ(alsoOwning.first(), owner.first());
    EXPECT_EQ(TvNumber::live, 2);
    alsoOwning.setOwnsObjects(false);  // so that the elements are released once

    CmLinkedList self;
    TvNumber a(7), b(8);
    self.append(&a);
    self.append(&b);
    // The walk has to stop after the two elements that were there at the start. Following its own
    // additions, it would never reach the end.
    EXPECT_TRUE(self.appendAll(self));
    EXPECT_EQ(valuesOf(self), (Values{7, 8, 7, 8}));
    EXPECT_EQ(self.last(), &b);
}

TEST(StackAndQueue, HandOutInTheirOrderWithoutReleasing)
{
    TvNumber a(1), b(2), c(3);
    CmStack stack;
    stack.setOwnership(true);
    stack.push(&a);
    stack.push(&b);
    EXPECT_EQ(valuesOf(stack), (Values{2, 1}));
    EXPECT_EQ(stack.top(), &b);
    EXPECT_EQ(stack.pop(), &b);
    // One reference from creation and one that the stack added on push. pop does not drop the
    // second, so the caller has to release it.
    EXPECT_EQ(b.refCount(), 2);  // the stack's reference went to the caller
    b.release();
    // add appends at the end of the list, which is the bottom of the stack, while push puts an
    // element on top.
    stack.add(&c);  // at the bottom
    EXPECT_EQ(valuesOf(stack), (Values{1, 3}));
    CmStack copy(stack);
    EXPECT_EQ(valuesOf(copy), (Values{1, 3}));
    // One reference from creation, one from the stack and one from its copy, which took over the
    // sharing mode.
    EXPECT_EQ(a.refCount(), 3);

    CmQueue queue;
    // The queue is in mode 0, so the counts stay as they are and nothing needs releasing after
    // dequeue.
    queue.enqueue(&a);
    queue.enqueue(&b);
    EXPECT_EQ(queue.dequeue(), &a);
    EXPECT_EQ(queue.front(), &b);
    EXPECT_EQ(queue.dequeue(), &b);
    EXPECT_EQ(queue.dequeue(), nullptr);
    EXPECT_EQ(queue.front(), nullptr);
    CmStack empty;
    EXPECT_EQ(empty.pop(), nullptr);
    EXPECT_EQ(empty.top(), nullptr);
}

TEST(ListAndTreeClasses, AreRegisteredAndMadeByName)
{
    struct Case {
        const char* name;
        const char* base;
    };
    const Case cases[] = {
        {"CmLinkedList", "CmContainer"},  {"CmStack", "CmLinkedList"},
        {"CmQueue", "CmLinkedList"},      {"CmDLinkedList", "CmContainer"},
        {"CmIDLinkedList", "CmContainer"}, {"CmIDLink", "CmObject"},
        {"CmBinaryTree", "CmContainer"},  {"CmBinaryTreeNode", "CmObject"},
        {"CmBTree", "CmContainer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FClass* record = gClassRegistry->find(c.name);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->baseName(), c.base);
        EXPECT_EQ(record->version(), 0);
        CmObject* made = gClassRegistry->newInstance(c.name);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->className(), c.name);
        EXPECT_TRUE(made->isA(c.name));
        // The object must answer to its base as well as its own name, so the inheritance recorded
        // in the registry and the one the object reports have to agree.
        EXPECT_TRUE(made->isKindOf(c.base));
        EXPECT_TRUE(made->isKindOf("CmObject"));
        EXPECT_EQ(made->classRecord(), record);
        CmObject* copy = made->clone();
        ASSERT_NE(copy, nullptr);
        // Catches a class that inherits clone from its base: the copy would then carry the base's
        // name.
        EXPECT_STREQ(copy->className(), c.name);
        // Both the clone and the object made by name belong to the caller, who releases them.
        copy->release();
        made->release();
    }
    auto* tree = static_cast<CmBTree*>(gClassRegistry->newInstance("CmBTree"));
    EXPECT_EQ(tree->order(), 3);
    tree->release();
    // Both derive from CmLinkedList, but neither from the other.
    EXPECT_FALSE(CmStack().isKindOf("CmQueue"));
    EXPECT_TRUE(CmStack().isKindOf("CmContainer"));
}

}  // namespace

TEST(Container, SelectsMatchesIntoANewReferenceListInIterationOrder)
{
    TvNumber::live = 0;
    CmLinkedList shared;
    shared.setOwnership(true);
    for (int v : {4, 7, 4, 9, 2}) {
        auto* n = new TvNumber(v);
        shared.append(n);
        n->release();  // the list holds the only reference now
    }
    // A lambda without captures can be passed as a plain function pointer. The second parameter
    // receives the extra argument of select, which is null here and not used.
    auto isOdd = [](CmObject* e, void*) { return static_cast<TvNumber*>(e)->value % 2 != 0; };
    std::unique_ptr<CmLinkedList> odd(shared.select(isOdd, nullptr));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(valuesOf(*odd), (Values{7, 9}));
    // The selection neither owns nor shares, so it may be used only while the original list keeps
    // the elements alive.
    EXPECT_FALSE(odd->ownsObjects() || odd->sharesObjects());

    TvNumber four(4);
    std::unique_ptr<CmLinkedList> fours(shared.selectEqual(&four));
    EXPECT_EQ(valuesOf(*fours), (Values{4, 4}));
    // The selection holds the very same object, not a clone.
    EXPECT_EQ(fours->first(), shared.first());

    odd.reset();
    fours.reset();
    // Five elements in the list plus the local number four.
    EXPECT_EQ(TvNumber::live, 6);  // dropping the selections left the elements alone
    EXPECT_EQ(valuesOf(shared), (Values{4, 7, 4, 9, 2}));
}
