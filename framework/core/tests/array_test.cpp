/*
 * Exercises CmArray through its public calls: sizes and growth, insertion and removal, ownership
 * modes, searches, iterators, copies and sorting. Elements are Tagged objects, which count
 * themselves in liveTagged; the fixture zeroes that count before a test and expects zero after it,
 * so an element leaked or deleted twice by an owning array shows up even where a test body doesn't
 * look. fill() loads an owning array and tagsOf() reads the tags back in index order, which lets
 * most checks compare plain integer vectors. TagProbe's one-sided equality reveals which side a
 * search asks.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>
#include "framework/core/array.h"
#include "framework/core/class_registry.h"

namespace {

// Raised by the constructors of Tagged and lowered by its destructor, so stack objects, clones and
// array elements all count alike.
int liveTagged = 0;

// Equal to, and ordered with, other Tagged objects by its tag; counts its instances.
class Tagged : public FShared {
    CM_DECLARE_CLASS(Tagged, FShared)
public:
    // Delegates, so that a default-constructed object is counted once.
    Tagged() : Tagged(0) {}
    explicit Tagged(int tag) : tag(tag) { ++liveTagged; }
    // Written out because an implicit copy constructor would skip the count while the destructor
    // still lowered it.
    Tagged(const Tagged& other) : FShared(other), tag(other.tag) { ++liveTagged; }
    ~Tagged() override { --liveTagged; }
    bool isEqual(const CmObject* other) const override
    {
        // The null and class checks must come before the cast; the tag is read only from a real
        // Tagged.
        return other != nullptr && other->isA("Tagged") && static_cast<const Tagged*>(other)->tag == tag;
    }
    int32_t compare(const CmObject* other) const override
    {
        // Unlike isEqual, this casts unchecked: the argument must be a non-null Tagged, so arrays
        // to be sorted may hold nothing else.
        const int theirs = static_cast<const Tagged*>(other)->tag;
        return tag < theirs ? -1 : (tag > theirs ? 1 : 0);
    }
    int tag;
};
CM_DEFINE_CLASS(Tagged, 0);

// Claims equality with every Tagged of its tag; a Tagged never claims equality with it.
class TagProbe : public CmObject {
    CM_DECLARE_CLASS(TagProbe, CmObject)
public:
    TagProbe() = default;
    explicit TagProbe(int tag) : tag(tag) {}
    TagProbe(const TagProbe&) = default;
    bool isEqual(const CmObject* other) const override
    {
        // The class check names Tagged, not TagProbe, so two probes with the same tag are not
        // equal either.
        return other != nullptr && other->isA("Tagged") && static_cast<const Tagged*>(other)->tag == tag;
    }
    int tag = 0;
};
CM_DEFINE_CLASS(TagProbe, 0);

// Casts each element without a check, so the array may contain only Tagged objects.
std::vector<int> tagsOf(const CmArray& array)
{
    std::vector<int> tags;
    for (int32_t i = 0; i < array.count(); ++i)
        tags.push_back(static_cast<Tagged*>(array.at(i))->tag);
    return tags;
}

// An owning array of new Tagged objects with the given tags.
void fill(CmArray& array, const std::vector<int>& tags)
{
    // Set before the first add, so the array is answerable for each element it accepts. The array
    // needs room for all the tags, or a growth step: a refused add ends fill() with a failure,
    // though the calling test goes on.
    array.setOwnsObjects(true);
    for (int tag : tags)
        ASSERT_TRUE(array.add(new Tagged(tag)));
}

// TearDown runs after the test body has returned, when its local arrays and Tagged objects are
// already destroyed. Whatever is still counted then was left behind on the heap.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { liveTagged = 0; }
    void TearDown() override { EXPECT_EQ(liveTagged, 0); }
};

TEST_F(ArrayTest, GrowsByItsStepOrRefusesWhenFixed)
{
    struct Case {
        // The first two go to the constructor; adds is the number of attempts, which may exceed
        // what the array accepts.
        int32_t capacity, growth, adds;
        int32_t capacityAfter, countAfter;
    };
    // In {2, 3, 6, 8, 6} the third add finds 2 slots full and grows to 5, and the sixth finds 5
    // full and grows to 8.
    const Case cases[] = {
        {2, 0, 3, 2, 2},     // fixed: the third add fails
        {2, 3, 3, 5, 3},     // one step
        {2, 3, 6, 8, 6},     // two steps
        {0, 4, 1, 4, 1},     // no block yet
        {0, 0, 1, 0, 0},     // never holds anything
        {-5, -2, 1, 0, 0},   // nonsense sizes count as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.growth << "/" << c.adds);
        CmArray array(c.capacity, c.growth);
        array.setOwnsObjects(true);
        for (int32_t i = 0; i < c.adds; ++i) {
            // A refused element still belongs to the caller, who has to release it or the count in
            // TearDown is off.
            auto* element = new Tagged(i);
            if (!array.add(element))
                element->release();
        }
        // size() is the number of slots, count() the number of elements in them.
        EXPECT_EQ(array.size(), c.capacityAfter);
        EXPECT_EQ(array.count(), c.countAfter);
        EXPECT_EQ(array.getCount(), c.countAfter);
        // Accepted elements come first, so the tags run from 0 to countAfter - 1 without a gap.
        std::vector<int> expected;
        for (int32_t i = 0; i < c.countAfter; ++i)
            expected.push_back(i);
        EXPECT_EQ(tagsOf(array), expected);
    }
    // There is a free slot here, so it is the null pointer itself that is refused, not a lack of
    // room.
    CmArray array(1, 1);
    EXPECT_FALSE(array.add(nullptr));
    EXPECT_TRUE(array.isEmpty());
}

TEST_F(ArrayTest, MadeByNameItHoldsNothingUntilItsCapacityIsSet)
{
    CmObject* made = gClassRegistry->newInstance("CmArray");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isKindOf("CmContainer"));
    EXPECT_STREQ(made->classRecord()->baseName(), "CmContainer");
    auto* array = static_cast<CmArray*>(made);
    EXPECT_EQ(array->size(), 0);
    EXPECT_EQ(array->growthStep(), 0);
    // On the stack, so the array must stay in its default mode, which does not delete elements.
    Tagged item(1);
    EXPECT_FALSE(array->add(&item));
    EXPECT_TRUE(array->setCapacity(2));
    EXPECT_TRUE(array->add(&item));
    std::ostringstream out;
    array->printOn(out);
    // A heading with the array's class, then one line for the element with its class.
    EXPECT_EQ(out.str(), "CmArray contains -\nObject - Tagged\n");
    made->release();
}

TEST_F(ArrayTest, InsertsAtAnyPositionUpToTheCount)
{
    CmArray array(2, 2);
    fill(array, {1, 2});
    // Capacity goes 2, 4, 6: this insert and the one of 9 find the array full. The tags pass
    // through 0 1 2 and 0 1 2 3 before 9 pushes 2 and 3 along.
    EXPECT_TRUE(array.insertAt(0, new Tagged(0)));         // grows while shifting
    EXPECT_TRUE(array.insertAt(3, new Tagged(3)));         // index = count appends
    EXPECT_TRUE(array.insertAt(2, new Tagged(9)));
    EXPECT_EQ(tagsOf(array), (std::vector<int>{0, 1, 9, 2, 3}));
    // A stack object suits these calls because a refused insert must not store it; the owning
    // array would otherwise delete it.
    Tagged outside(7);
    EXPECT_FALSE(array.insertAt(6, &outside));             // count + 1
    EXPECT_FALSE(array.insertAt(-1, &outside));
    EXPECT_FALSE(array.insertAt(0, nullptr));
    EXPECT_EQ(array.count(), 5);
}

TEST_F(ArrayTest, RemovalClosesTheGapAndKeepsTheCapacity)
{
    CmArray array(6, 0);
    fill(array, {0, 1, 2, 3});
    EXPECT_TRUE(array.removeAt(1));
    EXPECT_EQ(tagsOf(array), (std::vector<int>{0, 2, 3}));
    EXPECT_TRUE(array.removeAt(2));                       // the last one
    // The slot exists, as the capacity is 6, but at() is bounded by the count, now 2.
    EXPECT_EQ(array.at(2), nullptr);
    EXPECT_EQ(array.size(), 6);
    EXPECT_EQ(liveTagged, 2);                             // owned: deleted on removal
    EXPECT_FALSE(array.removeAt(2));
    EXPECT_FALSE(array.removeAt(-1));
    EXPECT_EQ(array.at(-1), nullptr);

    array.removeAll();
    EXPECT_TRUE(array.isEmpty());
    EXPECT_EQ(array.size(), 6);
    EXPECT_EQ(liveTagged, 0);
    EXPECT_TRUE(array.add(new Tagged(5)));                // the slots are reused
    EXPECT_EQ(tagsOf(array), (std::vector<int>{5}));
}

TEST_F(ArrayTest, SetCapacityCutsAndDropsByTheMode)
{
    CmArray owner(4, 0);
    fill(owner, {1, 2, 3});
    // Cutting to one slot keeps the front element and deletes 2 and 3, since the array owns them.
    EXPECT_TRUE(owner.setCapacity(1));
    EXPECT_EQ(tagsOf(owner), (std::vector<int>{1}));
    EXPECT_EQ(owner.size(), 1);
    EXPECT_EQ(liveTagged, 1);
    // A negative capacity is refused and changes nothing, unlike in the constructor, where it
    // counts as 0.
    EXPECT_FALSE(owner.setCapacity(-1));
    EXPECT_EQ(owner.size(), 1);
    EXPECT_TRUE(owner.setCapacity(3));
    EXPECT_EQ(tagsOf(owner), (std::vector<int>{1}));
    EXPECT_TRUE(owner.setCapacity(0));
    EXPECT_EQ(owner.size(), 0);
    EXPECT_EQ(owner.count(), 0);
    EXPECT_EQ(liveTagged, 0);

    // Starts with one reference of its own. Adding it twice takes one per slot, making 3; the cut
    // to one slot gives one back, and removeAll the other.
    Tagged shared(4);
    CmArray sharer(2, 0);
    sharer.setOwnership(true);
    sharer.add(&shared);
    sharer.add(&shared);
    EXPECT_EQ(shared.refCount(), 3);
    sharer.setCapacity(1);
    EXPECT_EQ(shared.refCount(), 2);
    sharer.removeAll();
    EXPECT_EQ(shared.refCount(), 1);
}

TEST_F(ArrayTest, ReplaceAtDropsTheOldElementAndStoresTheNew)
{
    // Each starts with the one reference held by this test; the sharing array adds and drops its
    // own on top.
    auto* kept = new Tagged(1);
    auto* incoming = new Tagged(2);
    {
        CmArray sharer(2, 0);
        sharer.setOwnership(true);
        sharer.add(kept);
        EXPECT_TRUE(sharer.replaceAt(0, incoming));
        EXPECT_EQ(kept->refCount(), 1);
        EXPECT_EQ(incoming->refCount(), 2);
        // Slot 1 is free but holds no element: replaceAt does not append.
        EXPECT_FALSE(sharer.replaceAt(1, kept));          // past the count
        EXPECT_FALSE(sharer.replaceAt(0, nullptr));
        EXPECT_EQ(sharer.at(0), incoming);
    }
    EXPECT_EQ(incoming->refCount(), 1);
    incoming->release();

    CmArray owner(1, 0);
    // The test's remaining reference to kept passes to this array, so kept is not released by
    // hand.
    owner.setOwnsObjects(true);
    owner.add(kept);
    // Deleting the old element before noticing that it is also the new one would leave a dangling
    // pointer in the slot.
    EXPECT_TRUE(owner.replaceAt(0, kept));                // the same pointer stays alive
    EXPECT_EQ(liveTagged, 1);
    EXPECT_TRUE(owner.replaceAt(0, new Tagged(3)));
    EXPECT_EQ(tagsOf(owner), (std::vector<int>{3}));
    EXPECT_EQ(liveTagged, 1);
}

TEST_F(ArrayTest, SearchesAskTheElementExceptIndexOf)
{
    Tagged a(1), b(2), c(1);
    // Default mode, so the stack elements are neither counted as references nor deleted.
    CmArray array(4, 0);
    array.add(&a);
    array.add(&b);
    array.add(&c);
    const Tagged one(1), nine(9);
    const TagProbe probe(2);

    // The stored element comes back, not the key. Both a and c match, and the lowest index wins.
    EXPECT_EQ(array.find(&one), &a);
    EXPECT_TRUE(array.contains(&one));
    EXPECT_EQ(array.countEqual(&one), 2);
    EXPECT_EQ(array.indexOfEqual(&one), 0);
    EXPECT_EQ(array.find(&nine), nullptr);
    EXPECT_EQ(array.indexOfEqual(&nine), -1);
    // A Tagged is never equal to a probe, but indexOf asks the probe.
    EXPECT_EQ(array.find(&probe), nullptr);
    // The probe has tag 2, like b at index 1, so indexOf finds b while the searches that ask the
    // elements find nothing.
    EXPECT_EQ(array.countEqual(&probe), 0);
    EXPECT_EQ(array.indexOf(&probe), 1);

    // The Ptr searches compare addresses: one equals a and c but is not itself in the array.
    EXPECT_TRUE(array.containsPtr(&c));
    EXPECT_FALSE(array.containsPtr(&one));
    EXPECT_EQ(array.indexOfPtr(&c), 2);
    EXPECT_EQ(array.indexOfPtr(&one), -1);

    EXPECT_EQ(array.find(nullptr), nullptr);
    EXPECT_FALSE(array.contains(nullptr));
    EXPECT_FALSE(array.containsPtr(nullptr));
    EXPECT_EQ(array.countEqual(nullptr), 0);
    EXPECT_EQ(array.indexOfEqual(nullptr), -1);
    EXPECT_EQ(array.indexOfPtr(nullptr), -1);
    EXPECT_FALSE(array.removeEqual(nullptr));

    // Takes a and leaves the equal c, so b and c move down to 0 and 1.
    EXPECT_TRUE(array.removeEqual(&one));                 // the first equal one
    EXPECT_EQ(array.at(0), &b);
    EXPECT_EQ(array.at(1), &c);
    EXPECT_FALSE(array.removeEqual(&nine));
    EXPECT_FALSE(array.removeEqual(&probe));
}

TEST_F(ArrayTest, IteratorWalksBothWaysAndStopsAtTheEnds)
{
    Tagged a(1), b(2);
    CmArray array(2, 0);
    array.add(&a);
    array.add(&b);
    CmIteratorRef it(array.makeIterator());
    EXPECT_EQ(it->container(), &array);
    EXPECT_EQ(it->next(), &a);
    EXPECT_EQ(it->next(), &b);
    EXPECT_TRUE(it->isDone());
    EXPECT_EQ(it->next(), nullptr);
    // Brings the iterator back from past the end to index 1. previous() returns the current
    // element and then steps back, so b comes out first.
    it->last();
    EXPECT_EQ(it->current(), &b);
    EXPECT_EQ(it->previous(), &b);
    EXPECT_EQ(it->previous(), &a);
    EXPECT_TRUE(it->isDone());                            // stepped back past index 0
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_EQ(it->previous(), nullptr);
    it->first();
    EXPECT_EQ(it->current(), &a);

    CmArray empty;
    CmIteratorRef none(empty.makeIterator());
    EXPECT_TRUE(none->isDone());
    // With no last element to stand on, the iterator stays done, and there is nothing for
    // removeAtIterator to take.
    none->last();
    EXPECT_TRUE(none->isDone());
    EXPECT_FALSE(empty.removeAtIterator(*none));
}

TEST_F(ArrayTest, RemoveAtIteratorTakesTheVeryElementNotAnEqualOne)
{
    CmArray array(3, 0);
    fill(array, {7, 7, 8});
    CmObject* second = array.at(1);
    CmIteratorRef it(array.makeIterator());
    // Moves on to index 1, the second of the two equal sevens.
    it->next();
    EXPECT_EQ(array.indexOfIterator(*it), 1);
    EXPECT_TRUE(array.removeAtIterator(*it));
    EXPECT_FALSE(array.containsPtr(second));
    EXPECT_EQ(tagsOf(array), (std::vector<int>{7, 8}));

    CmArray other(1, 0);
    // Equal to the array's first element but not held by it, so an iterator standing on it must
    // not match there.
    Tagged stranger(7);
    other.add(&stranger);
    CmIteratorRef foreign(other.makeIterator());
    EXPECT_FALSE(array.removeAtIterator(*foreign));
    EXPECT_EQ(array.indexOfIterator(*foreign), -1);
    EXPECT_EQ(array.count(), 2);
}

TEST_F(ArrayTest, CopiesTakeSizesAndModeOfTheirSource)
{
    CmArray source(3, 5);
    fill(source, {1, 2});

    CmArray copy(source);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_EQ(copy.growthStep(), 5);
    EXPECT_TRUE(copy.ownsObjects());
    EXPECT_EQ(tagsOf(copy), (std::vector<int>{1, 2}));
    EXPECT_NE(copy.at(0), source.at(0));                  // owned elements are cloned
    // Two in the source and two clones.
    EXPECT_EQ(liveTagged, 4);

    // From any container: fixed size, exactly as large as the source's count.
    const CmContainer& asContainer = source;
    // The static type of the reference selects the constructor for containers, not the copy
    // constructor.
    CmArray fixed(asContainer);
    EXPECT_EQ(fixed.size(), 2);
    EXPECT_EQ(fixed.growthStep(), 0);
    EXPECT_EQ(tagsOf(fixed), (std::vector<int>{1, 2}));
    auto* extra = new Tagged(3);
    EXPECT_FALSE(fixed.add(extra));
    extra->release();

    CmArray assigned(10, 1);
    fill(assigned, {9, 9, 9});
    assigned = source;
    EXPECT_EQ(assigned.size(), 3);
    EXPECT_EQ(assigned.growthStep(), 5);
    EXPECT_EQ(tagsOf(assigned), (std::vector<int>{1, 2}));
    // Clearing the target first would destroy the elements about to be copied.
    assigned = assigned;
    EXPECT_EQ(tagsOf(assigned), (std::vector<int>{1, 2}));
    // Two each in source, copy, fixed and assigned; the three nines were deleted by the
    // assignment.
    EXPECT_EQ(liveTagged, 8);

    CmObject* cloned = source.clone();
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(tagsOf(*static_cast<CmArray*>(cloned)), (std::vector<int>{1, 2}));
    cloned->release();

    Tagged shared(4);
    CmArray sharer(1, 0);
    sharer.setOwnership(true);
    sharer.add(&shared);
    {
        // A sharing copy keeps the same pointer and takes a reference: one for the object itself
        // and one per array makes 3.
        CmArray sharedCopy(sharer);
        EXPECT_EQ(sharedCopy.at(0), &shared);
        EXPECT_EQ(shared.refCount(), 3);
    }
    EXPECT_EQ(shared.refCount(), 2);
    sharer.removeAll();
}

TEST_F(ArrayTest, SortOrdersByCompare)
{
    CmArray array(8, 0);
    // Two slots stay unused, so the sort has to stop at the count. The threes are compared by tag
    // only; their relative order is not checked.
    fill(array, {5, 3, 8, 1, 3, 0});
    array.sort();
    EXPECT_EQ(tagsOf(array), (std::vector<int>{0, 1, 3, 3, 5, 8}));
    CmArray empty;
    empty.sort();
    EXPECT_TRUE(empty.isEmpty());
}

}  // namespace
