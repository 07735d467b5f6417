/*
 * Checks the B-tree and the linked-list dictionary against the same expectations, then the
 * behaviour peculiar to each, the key/value pair they store, and creation by class name. The
 * shared tests build a dictionary from counted heap numbers in one of three modes: 0 takes no
 * references, 1 owns the objects, 2 shares them by retaining. Reference counts and the number of
 * live objects then show who released what. A test using these heap numbers must end with them
 * released by the dictionary or by itself, because the fixture compares the live count before and
 * after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/dictionary.h"
#include "framework/core/string.h"
#include "framework/core/tests/sample_values.h"

namespace {

using Values = std::vector<int>;

const CmAssociation* pairOf(const CmObject* element)
{
    // The cast is unchecked, so the element must really be a pair; a null element stays null.
    return static_cast<const CmAssociation*>(element);
}

// The keys (or values) of the pairs in iteration order.
Values keysOf(const CmContainer& dict, bool values = false)
{
    Values out;
    CmIteratorRef it(dict.makeIterator());
    while (!it->isDone()) {
        const CmAssociation* pair = pairOf(it->next());
        out.push_back(valueOf(values ? pair->getValue() : pair->getKey()));
    }
    return out;
}

// The one difference the shared tests allow for: with keys added as 30, 10, 20 the B-tree iterates
// 10, 20, 30, while the list keeps the order of adding.
template <class Dict>
constexpr bool inKeyOrder = std::is_same_v<Dict, CmBTreeDictionary>;

template <class Dict>
class Dictionaries : public ::testing::Test {
protected:
    // The test body's locals are destroyed before TearDown runs, so what a local dictionary
    // deletes in its destructor is already off the count.
    void SetUp() override { liveAtStart = TvNumber::live; }
    void TearDown() override { EXPECT_EQ(TvNumber::live, liveAtStart) << "numbers leaked or lost"; }

    // A dictionary in the mode with keys 30, 10, 20 mapped to ten times the key, added in
    // that order; keys and values on the heap, each with its count of 1 handed over.
    void fill(Dict& dict, int mode)
    {
        // The mode is set while the dictionary is still empty, so all three pairs are taken in
        // under the same rule.
        applyMode(dict, mode);
        for (int key : {30, 10, 20}) {
            auto* k = new TvNumber(key);
            auto* v = new TvNumber(key * 10);
            ASSERT_TRUE(dict.addPair(k, v));
            made.push_back(k);
            made.push_back(v);
        }
    }
    // Hands back the references the test holds itself (mode 0 and 2).
    void releaseMade()
    {
        for (TvNumber* number : made)
            number->release();
        // Emptied so that a second call cannot release the numbers again and keyOf cannot read
        // freed ones.
        made.clear();
    }
    // Finds values as well as keys: the two ranges (10 to 30 and 100 to 300) do not overlap, so
    // keyOf(100) is the value stored under key 10. It reads the numbers in made, so it must not
    // run once the dictionary has deleted one of them.
    TvNumber* keyOf(int key) const
    {
        for (TvNumber* number : made) {
            if (number->value == key)
                return number;
        }
        return nullptr;
    }

    int liveAtStart = 0;
    std::vector<TvNumber*> made;
};

using DictionaryKinds = ::testing::Types<CmBTreeDictionary, CmDictionary>;
// Each TYPED_TEST below runs once per class. The fixture is a dependent base there, which is why
// its members are reached through this->.
TYPED_TEST_SUITE(Dictionaries, DictionaryKinds);

TYPED_TEST(Dictionaries, KeepUniqueKeysAndAnswerLookUpsByKey)
{
    TypeParam dict;
    this->fill(dict, 1);
    EXPECT_EQ(keysOf(dict), inKeyOrder<TypeParam> ? (Values{10, 20, 30}) : (Values{30, 10, 20}));
    EXPECT_EQ(keysOf(dict, true), inKeyOrder<TypeParam> ? (Values{100, 200, 300}) : (Values{300, 100, 200}));

    const TvNumber twenty(20);
    EXPECT_EQ(dict.find(&twenty), this->keyOf(20));  // the held key, not the argument
    EXPECT_EQ(valueOf(dict.valueFor(&twenty)), 200);
    EXPECT_EQ(dict.associationFor(&twenty)->getKey(), this->keyOf(20));
    EXPECT_TRUE(dict.contains(&twenty));
    EXPECT_EQ(dict.countEqual(&twenty), 1);

    const TvNumber absent(40);
    // An absent key and a null key must get the same answers from lookups, removal and setValue.
    const CmObject* missing[] = {&absent, nullptr};
    for (const CmObject* key : missing) {
        EXPECT_EQ(dict.find(key), nullptr);
        EXPECT_EQ(dict.valueFor(key), nullptr);
        EXPECT_EQ(dict.associationFor(key), nullptr);
        EXPECT_FALSE(dict.contains(key));
        EXPECT_EQ(dict.countEqual(key), 0);
        EXPECT_FALSE(dict.removeEqual(key));
        EXPECT_FALSE(dict.setValue(key, nullptr));
    }

    // Refused: a held key (the offered key and value stay the caller's), a null key, a
    // pair offered twice, an element that is not a pair, null.
    TvNumber heldAgain(10);
    TvNumber other(1);
    EXPECT_FALSE(dict.addPair(&heldAgain, &other));
    EXPECT_FALSE(dict.addPair(nullptr, &other));
    CmAssociation offered(&heldAgain, &other);
    EXPECT_FALSE(dict.add(&offered));
    EXPECT_FALSE(dict.add(dict.associationFor(&twenty)));
    EXPECT_FALSE(dict.add(&other));
    EXPECT_FALSE(dict.add(nullptr));
    // Still the three pairs from fill: none of the refused offers left anything behind.
    EXPECT_EQ(dict.size(), 3);
    EXPECT_EQ(heldAgain.value, 10);
    this->made.clear();  // the dictionary owns them
}

TYPED_TEST(Dictionaries, RetainAndReleaseKeysAndValuesPerMode)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const TvNumber ten(10);
        // Taken after the probe but before fill, so the six numbers made by fill are exactly what
        // comes on top.
        const int live = TvNumber::live;
        {
            TypeParam dict;
            this->fill(dict, mode);
            // In mode 2 the count is the test's 1 plus the dictionary's 1; in mode 0 nothing is
            // retained, and in mode 1 the only count was handed over.
            const int held = mode == 2 ? 2 : 1;
            EXPECT_EQ(this->keyOf(10)->refCount(), held);
            EXPECT_EQ(this->keyOf(100)->refCount(), held);

            // By key: pair, key and value are released (in mode 1 deleted).
            ASSERT_TRUE(dict.removeEqual(&ten));
            // Mode 1 deletes key 10 and value 100, leaving 6 - 2 = 4; in the other modes the
            // test's own references keep all six alive.
            EXPECT_EQ(TvNumber::live, live + (mode == 1 ? 4 : 6));
            if (mode == 2) {
                EXPECT_EQ(this->keyOf(10)->refCount(), 1);
                EXPECT_EQ(this->keyOf(100)->refCount(), 1);
            }

            // By position: only the pair goes; its key and value keep the dictionary's
            // reference, which the test gives back (in mode 1 deleting them).
            CmObject* firstKey = pairOf(dict.at(0))->getKey();
            // Key and value have to be read before removeAt, since the pair that points to them
            // goes with it.
            CmObject* firstValue = pairOf(dict.at(0))->getValue();
            ASSERT_TRUE(dict.removeAt(0));
            EXPECT_EQ(TvNumber::live, live + (mode == 1 ? 4 : 6));
            EXPECT_EQ(firstKey->refCount(), held);
            EXPECT_EQ(dict.size(), 1);
            // Mode 0 took no reference, so there is none to give back; a release here would use up
            // the test's own, which releaseMade still needs.
            if (mode != 0) {
                firstKey->release();
                firstValue->release();
            }
        }  // the destructor releases the last pair's key and value per mode
        // In mode 1 all six numbers are deleted by now, so the pointers may only be forgotten, not
        // released.
        if (mode == 1)
            this->made.clear();
        else
            this->releaseMade();
        EXPECT_EQ(TvNumber::live, live);
    }
}

TYPED_TEST(Dictionaries, RemovingByIteratorDropsOnlyThePair)
{
    TypeParam dict;
    this->fill(dict, 2);
    {
        CmIteratorRef it(dict.makeIterator());
        // A new iterator stands on the first element, so this removes key 10 from the tree and key
        // 30 from the list; the checks below hold for either.
        ASSERT_TRUE(dict.removeAtIterator(*it));
    }
    for (TvNumber* number : this->made)
        EXPECT_EQ(number->refCount(), 2);
    dict.removeAll();
    EXPECT_EQ(dict.size(), 0);
    // The dropped pair's key and value kept the dictionary's reference: two counts of 2.
    int stillShared = 0;
    for (TvNumber* number : this->made) {
        // Adds 1 for each number still at 2. removeAll brought the four numbers of the two
        // remaining pairs down to 1, so only the dropped pair's key and value count.
        stillShared += number->refCount() == 2;
        // Gives back the reference the dictionary left behind; releaseMade then drops the last
        // one.
        if (number->refCount() == 2)
            number->release();
    }
    EXPECT_EQ(stillShared, 2);
    this->releaseMade();
}

TYPED_TEST(Dictionaries, SetValueReleasesTheOldValueAndKeepsTheSameOne)
{
    TypeParam dict;
    this->fill(dict, 2);
    const TvNumber ten(10);
    auto* fresh = new TvNumber(7);
    ASSERT_TRUE(dict.setValue(&ten, fresh));
    // One count from new and one from the dictionary; the replaced value 100 falls back to the
    // test's 1.
    EXPECT_EQ(fresh->refCount(), 2);
    EXPECT_EQ(this->keyOf(100)->refCount(), 1);
    EXPECT_EQ(dict.valueFor(&ten), fresh);
    // Storing the same value again must leave its count at 2, neither retaining it twice nor
    // releasing it.
    EXPECT_TRUE(dict.setValue(&ten, fresh));
    EXPECT_EQ(fresh->refCount(), 2);
    EXPECT_TRUE(dict.setValue(&ten, nullptr));
    EXPECT_EQ(fresh->refCount(), 1);
    // A null value looks the same as a missing key through valueFor; contains tells them apart.
    EXPECT_EQ(dict.valueFor(&ten), nullptr);
    EXPECT_TRUE(dict.contains(&ten));
    fresh->release();
    // After this each of the six numbers is back at the test's own count of 1, so releaseMade
    // deletes them.
    dict.removeAll();
    this->releaseMade();

    // In mode 1 storing the value that stands there must not delete it.
    TypeParam owner;
    this->fill(owner, 1);
    TvNumber* value = this->keyOf(200);
    const TvNumber twenty(20);
    // The number's only count is the dictionary's, so releasing the old value without first
    // noticing that it is the new one would free it.
    EXPECT_TRUE(owner.setValue(&twenty, value));
    EXPECT_EQ(valueOf(owner.valueFor(&twenty)), 200);
    this->made.clear();
}

TYPED_TEST(Dictionaries, CopiesFollowTheSourcesMode)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        {
            TypeParam source;
            this->fill(source, mode);
            auto* copy = static_cast<TypeParam*>(source.clone());
            ASSERT_NE(copy, nullptr);
            EXPECT_TRUE(copy->isA(TypeParam::cmClassName));
            EXPECT_EQ(copy->ownsObjects(), mode == 1);
            EXPECT_EQ(copy->sharesObjects(), mode == 2);
            EXPECT_EQ(keysOf(*copy), keysOf(source));
            EXPECT_EQ(keysOf(*copy, true), keysOf(source, true));
            const TvNumber thirty(30);
            // Never the same pair: each dictionary may delete its own.
            EXPECT_NE(copy->associationFor(&thirty), source.associationFor(&thirty));
            // Mode 1 holds clones; modes 0 and 2 the same key, retained in mode 2.
            EXPECT_EQ(copy->find(&thirty) == source.find(&thirty), mode != 1);
            // In mode 2 the three counts belong to the test, the source and the copy. In mode 1
            // the copy holds clones, so the original stays at 1.
            EXPECT_EQ(this->keyOf(30)->refCount(), mode == 2 ? 3 : 1);
            delete copy;
            // Deleting the copy takes back only its own reference; the source's key must survive
            // in every mode.
            EXPECT_EQ(this->keyOf(30)->refCount(), mode == 2 ? 2 : 1);
        }
        if (mode == 1)
            this->made.clear();
        else
            this->releaseMade();
    }
}

TYPED_TEST(Dictionaries, AssignmentReplacesTheContents)
{
    TypeParam target;
    this->fill(target, 1);
    // The target owns the six numbers and the assignment has to delete them; otherwise TearDown
    // would find them still alive.
    this->made.clear();
    TypeParam source;
    source.setOwnsObjects(true);
    source.addPair(new TvNumber(5), new TvNumber(50));
    target = source;
    const TvNumber five(5);
    EXPECT_EQ(keysOf(target), (Values{5}));
    EXPECT_NE(target.find(&five), source.find(&five));  // a clone
    const TypeParam& self = target;
    // Self-assignment must not clear the target before reading from it, or key 5 would be lost.
    target = self;
    EXPECT_EQ(keysOf(target), (Values{5}));

    // Copying a dictionary into itself adds nothing: every key is held already.
    target.copyFrom(target);
    // addAll answers true even though no pair goes in.
    EXPECT_TRUE(target.addAll(target));
    EXPECT_EQ(target.size(), 1);
}

TYPED_TEST(Dictionaries, CallersPairsStayTheCallersInModeZero)
{
    // Key and value live on the stack, which works only because a dictionary left in its default
    // mode does not release them.
    TvNumber key(1);
    TvNumber value(2);
    auto* pair = new CmAssociation(&key, &value);
    this->made.push_back(new TvNumber(3));
    {
        TypeParam dict;
        ASSERT_TRUE(dict.add(pair));
        ASSERT_TRUE(dict.addPair(this->made.back(), nullptr));
        // Removal only unlinks the caller's pair: it can still be read and is added again below.
        ASSERT_TRUE(dict.removeEqual(&key));
        EXPECT_EQ(pair->getKey(), &key);
        ASSERT_TRUE(dict.add(pair));
    }  // the pair that addPair made goes with the dictionary; the caller's stays
    EXPECT_EQ(pair->getValue(), &value);
    delete pair;
    this->releaseMade();
}

TEST(BTreeDictionary, IteratesInAscendingKeyOrderWhateverTheOrderOfAdding)
{
    std::vector<int> keys(200);
    for (int i = 0; i < 200; ++i)
        keys[std::size_t(i)] = i;
    // The fixed seed gives the same shuffled order on each run, so a failure can be repeated.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    CmBTreeDictionary dict(5);
    dict.setOwnsObjects(true);
    for (int key : keys)
        ASSERT_TRUE(dict.addPair(new TvNumber(key), new TvNumber(-key)));
    // Removes the 100 even keys, which makes the tree shrink in many places before its structure
    // is checked; the odd keys 1 to 199 must remain in order.
    for (int key = 0; key < 200; key += 2) {
        const TvNumber probe(key);
        ASSERT_TRUE(dict.removeEqual(&probe));
    }
    EXPECT_TRUE(dict.checkStructure());
    Values expected;
    for (int key = 1; key < 200; key += 2)
        expected.push_back(key);
    EXPECT_EQ(keysOf(dict), expected);
    const CmBTreeDictionary copy(dict);
    // The copy takes over the source's order of 5 instead of the 3 that a tree created by name
    // gets.
    EXPECT_EQ(copy.order(), 5);
    EXPECT_EQ(keysOf(copy), expected);
}

TEST(BTreeDictionary, MatchesStringKeysByText)
{
    CmBTreeDictionary names;
    CmString window("Window");
    CmString mixer("Mixer");
    TvNumber target(1);
    ASSERT_TRUE(names.addPair(&window, &target));
    ASSERT_TRUE(names.addPair(&mixer, nullptr));
    // A separate object with the same text, so a match cannot come from comparing addresses.
    const CmString probe("Window");
    EXPECT_EQ(names.valueFor(&probe), &target);
    EXPECT_EQ(names.find(&probe), &window);
    EXPECT_TRUE(names.removeEqual(&probe));
    EXPECT_FALSE(names.contains(&probe));
}

TEST(Dictionary, KeyForValueSkipsPairsWithoutAValue)
{
    TvNumber a(1), b(2), c(3), five(5), fiveAgain(5);
    CmDictionary dict;
    dict.addPair(&a, nullptr);
    dict.addPair(&b, &five);
    dict.addPair(&c, &fiveAgain);
    const TvNumber probe(5);
    // Values are compared by content: b and c both hold a 5, and the pair added first wins. The
    // pair of a has no value and is passed over.
    EXPECT_EQ(dict.keyForValue(&probe), &b);
    // Null is not matched against a pair whose value is null, so a is not returned.
    EXPECT_EQ(dict.keyForValue(nullptr), nullptr);
    const TvNumber absent(6);
    EXPECT_EQ(dict.keyForValue(&absent), nullptr);
}

TEST(Association, ComparesEqualsAndHashesByKey)
{
    TvNumber one(1), two(2), value(9);
    const CmAssociation a(&one, &value);
    const CmAssociation sameKey(&one, nullptr);
    const CmAssociation b(&two, &value);
    const CmAssociation empty;
    struct Case {
        const CmObject* other;
        bool equal;
        // The expected result of a.compare(other), where a has key 1: for example -1 against b,
        // whose key is 2.
        int32_t order;
    };
    const Case cases[] = {
        {&sameKey, true, 0},
        {&b, false, -1},
        {&empty, false, 1},   // a pair without a key sorts first
        {&one, false, -1},    // not a pair
        {nullptr, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.isEqual(c.other), c.equal);
        EXPECT_EQ(a.compare(c.other), c.order);
    }
    EXPECT_EQ(b.compare(&a), 1);
    // Without a key a pair equals nothing, not even itself, and its compare with itself gives -1
    // rather than 0.
    EXPECT_FALSE(empty.isEqual(&empty));
    EXPECT_EQ(empty.compare(&a), -1);
    EXPECT_EQ(empty.compare(&empty), -1);
    const CmString text("key");
    // The constructor takes non-const pointers; the cast is harmless here because the pair is only
    // hashed.
    const CmAssociation named(const_cast<CmString*>(&text), nullptr);
    EXPECT_EQ(named.hash(97), text.hash(97));
    // A pair without a key falls back to the base class's hash; the qualified call reaches that
    // one past the override.
    EXPECT_EQ(empty.hash(97), empty.CmObject::hash(97));
}

TEST(Association, CopiesCloneKeyAndValueAndPrintsBoth)
{
    TvNumber key(4), value(8);
    const int live = TvNumber::live;
    CmAssociation pair(&key, &value);
    CmAssociation copy(pair);
    EXPECT_NE(copy.getKey(), &key);
    EXPECT_NE(copy.getValue(), &value);
    EXPECT_EQ(valueOf(copy.getKey()), 4);
    EXPECT_EQ(TvNumber::live, live + 2);
    // setValue on a pair hands back the old value without releasing it, so the caller must. The
    // pair does not release its key either, hence the two releases below.
    CmObject* clonedValue = copy.setValue(nullptr);
    EXPECT_EQ(valueOf(clonedValue), 8);
    EXPECT_EQ(copy.getValue(), nullptr);
    clonedValue->release();
    copy.getKey()->release();

    // Assignment leaves the old key and value alone; null stays null.
    CmAssociation target(&value, &value);
    const CmAssociation keyOnly(&key, nullptr);
    target = keyOnly;
    EXPECT_EQ(valueOf(target.getKey()), 4);
    EXPECT_EQ(target.getValue(), nullptr);
    const CmAssociation& self = target;
    CmObject* keyClone = target.getKey();
    target = self;
    // The same pointer as before: self-assignment must not clone the key again, or the first clone
    // would leak.
    EXPECT_EQ(target.getKey(), keyClone);
    keyClone->release();
    EXPECT_EQ(TvNumber::live, live);
    EXPECT_EQ(value.value, 8);

    CmString k("tempo"), v("120");
    std::ostringstream text;
    CmAssociation(&k, &v).printOn(text);
    EXPECT_EQ(text.str(), " (tempo, 120)");
    std::ostringstream nothing;
    CmAssociation(&k, nullptr).printOn(nothing);
    // A pair without a value prints nothing at all, not even its key.
    EXPECT_EQ(nothing.str(), "");
}

TEST(DictionaryClasses, AreCreatedByName)
{
    struct Case {
        const char* name;
        const char* base;
    };
    for (const Case& c : {Case{"CmAssociation", "CmObject"}, Case{"CmBTreeDictionary", "CmBTree"},
                          Case{"CmDictionary", "CmDLinkedList"}}) {
        CmObject* object = gClassRegistry->newInstance(c.name);
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_TRUE(object->isA(c.name));
        EXPECT_TRUE(object->isKindOf(c.base));
        // The class record must name the direct base, whereas isKindOf above would also accept a
        // more distant ancestor.
        EXPECT_STREQ(gClassRegistry->find(c.name)->baseName(), c.base);
        EXPECT_EQ(gClassRegistry->find(c.name)->version(), 0);
        object->release();
    }
    CmObject* tree = gClassRegistry->newInstance("CmBTreeDictionary");
    EXPECT_EQ(static_cast<CmBTreeDictionary*>(tree)->order(), 3);
    EXPECT_TRUE(static_cast<CmContainer*>(tree)->isEmpty());
    tree->release();
    auto* pair = static_cast<CmAssociation*>(gClassRegistry->newInstance("CmAssociation"));
    EXPECT_EQ(pair->getKey(), nullptr);
    EXPECT_EQ(pair->getValue(), nullptr);
    delete pair;
}

}  // namespace
