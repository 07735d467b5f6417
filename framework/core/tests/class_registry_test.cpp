/*
 * Checks the class records that the CM_DEFINE macros register and the FClassRegistry that finds,
 * sorts and instantiates them by name. A small Kt hierarchy at namespace scope puts known entries
 * into the program's registry, which the first group of tests reads. The OwnRegistry tests set the
 * global pointer aside, so that records built on the stack form a registry of their own. Kind
 * tests join the two: a record holds only the name of its base, and the registry turns that name
 * into the next record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"

namespace {

// A chain of registered classes: KtAnimal (abstract) <- KtBird <- KtRobin, KtAnimal <- KtDog,
// and the unrelated KtStone.
class KtAnimal : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(KtAnimal, FShared)
public:
    // Pure again, which keeps KtAnimal abstract although its base FShared can be cloned.
    CmObject* clone() const override = 0;
};
CM_DEFINE_ABSTRACT_CLASS(KtAnimal, 0);

class KtBird : public KtAnimal {
    CM_DECLARE_CLASS(KtBird, KtAnimal)
public:
    // Declaring the copy constructor suppresses the implicit default one, so both are spelled out.
    KtBird() = default;
    KtBird(const KtBird& other) = default;
};
CM_DEFINE_CLASS(KtBird, 0);

class KtRobin : public KtBird {
    CM_DECLARE_CLASS(KtRobin, KtBird)
public:
    KtRobin() = default;
    KtRobin(const KtRobin& other) = default;
    // A nonzero start value shows that newInstance runs the constructor.
    int wings = 2;
};
// Version 1, unlike the 0 of the other classes here, so the version test cannot pass on a default.
CM_DEFINE_CLASS(KtRobin, 1);

class KtDog : public KtAnimal {
    CM_DECLARE_CLASS(KtDog, KtAnimal)
public:
    KtDog() = default;
    KtDog(const KtDog& other) = default;
};
CM_DEFINE_CLASS(KtDog, 0);

// Derives straight from CmObject, so it must fail a kind test for FShared. It also serves as an
// object that is not a class record.
class KtStone : public CmObject {
    CM_DECLARE_CLASS(KtStone, CmObject)
public:
    KtStone() = default;
    KtStone(const KtStone& other) = default;
};
CM_DEFINE_CLASS(KtStone, 0);

// Holds the iterator through CmIteratorRef, so a caller passes a fresh one and keeps no pointer to
// it.
std::vector<std::string> walkForward(CmIterator* iterator)
{
    CmIteratorRef it(iterator);
    std::vector<std::string> names;
    // next() answers the current record before it steps on, and null at the end, so isDone has to
    // be asked before the name is read.
    while (!it->isDone())
        names.emplace_back(it->next()->className());
    return names;
}

TEST(ClassRegistry, FindsClassesRegisteredBeforeMain)
{
    ASSERT_NE(gClassRegistry, nullptr);
    const FClass* robin = gClassRegistry->find("KtRobin");
    ASSERT_NE(robin, nullptr);
    EXPECT_STREQ(robin->className(), "KtRobin");
    EXPECT_STREQ(robin->baseName(), "KtBird");
    EXPECT_EQ(robin->version(), 1);
    // The record keeps the size in 16 bits, so sizeof is narrowed to the same type.
    EXPECT_EQ(robin->instanceSize(), int16_t(sizeof(KtRobin)));
    EXPECT_TRUE(robin->isA("KtRobin"));
    // isA on a record asks about the class it describes. The record itself is an FClass, as its
    // own classRecord shows.
    EXPECT_FALSE(robin->isA("FClass"));
    EXPECT_STREQ(robin->classRecord()->className(), "FClass");
    EXPECT_EQ(KtRobin().classRecord(), robin);

    for (const char* name : {"CmObject", "FShared", "CmContainer", "FClass", "FClassRegistry",
                             "FDependencies", "FInitializer", "FTerminator"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(gClassRegistry->find(name), nullptr);
    }
    EXPECT_EQ(gClassRegistry->find("KtNoSuchClass"), nullptr);
    // The cast makes this a lookup by a null name, whatever other overloads of find there are.
    EXPECT_EQ(gClassRegistry->find(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(gClassRegistry->find("ktrobin"), nullptr);  // names are case-sensitive
}

TEST(ClassRegistry, HoldsTheRecordsInNameOrder)
{
    std::vector<std::string> names = walkForward(gClassRegistry->makeIterator());
    ASSERT_EQ(names.size(), size_t(gClassRegistry->count()));
    // Strictly less, so a name registered twice would fail here as well.
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(std::strcmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i];
}

TEST(ClassRegistry, MakesNewInstancesOfConcreteClassesOnly)
{
    CmObject* robin = gClassRegistry->newInstance("KtRobin");
    ASSERT_NE(robin, nullptr);
    EXPECT_STREQ(robin->className(), "KtRobin");
    // The caller receives the one reference and has to release it.
    EXPECT_EQ(robin->refCount(), 1);
    EXPECT_EQ(static_cast<KtRobin*>(robin)->wings, 2);
    robin->release();

    // Cloning a class record makes an instance of the class it describes, not a second record.
    CmObject* shared = gClassRegistry->find("FShared")->clone();
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(shared->className(), "FShared");
    shared->release();

    // Registered classes that cannot be instantiated and an unknown name get the same null answer.
    for (const char* name : {"KtAnimal", "CmObject", "CmContainer", "FClassRegistry", "KtNone"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gClassRegistry->newInstance(name), nullptr);
    }
}

TEST(ClassRegistry, KindTestsFollowTheBaseChain)
{
    KtRobin robin;
    for (const char* kind : {"KtRobin", "KtBird", "KtAnimal", "FShared", "CmObject"}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(robin.isKindOf(kind));
        EXPECT_TRUE(gClassRegistry->find("KtRobin")->isKindOf(kind));
    }
    // KtDog shares the base KtAnimal with KtRobin, so a walk that also went down to sibling
    // classes would fail here.
    for (const char* other : {"KtDog", "KtStone", "KtNone", "FClass"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(robin.isKindOf(other));
        EXPECT_FALSE(gClassRegistry->find("KtRobin")->isKindOf(other));
    }
    EXPECT_FALSE(robin.isA("KtBird"));
    EXPECT_TRUE(KtStone().isKindOf("CmObject"));
    EXPECT_FALSE(KtStone().isKindOf("FShared"));
}

TEST(ClassRegistry, KindIteratorShowsOnlyKindsInNameOrder)
{
    using Names = std::vector<std::string>;
    // Sorted by name, not by descent: KtDog stands between KtBird and its subclass KtRobin.
    EXPECT_EQ(walkForward(gClassRegistry->makeKindIterator("KtAnimal")),
              (Names{"KtAnimal", "KtBird", "KtDog", "KtRobin"}));
    EXPECT_EQ(walkForward(gClassRegistry->makeKindIterator("KtBird")), (Names{"KtBird", "KtRobin"}));
    // An unknown or null kind still gives a usable iterator, one that is done from the start.
    EXPECT_TRUE(walkForward(gClassRegistry->makeKindIterator("KtNone")).empty());
    EXPECT_TRUE(walkForward(gClassRegistry->makeKindIterator(nullptr)).empty());

    CmIteratorRef it(gClassRegistry->makeKindIterator("KtAnimal"));
    it->last();
    Names backwards;
    while (!it->isDone())
        backwards.emplace_back(it->previous()->className());
    EXPECT_EQ(backwards, (Names{"KtRobin", "KtDog", "KtBird", "KtAnimal"}));
    // Having run off the front, the iterator does not step back in; first() or last() must place
    // it again.
    EXPECT_EQ(it->next(), nullptr);
    it->first();
    EXPECT_STREQ(it->current()->className(), "KtAnimal");
}

TEST(ClassRegistry, IteratorStartsOnTheFirstRecordAndEndsPastEitherEnd)
{
    CmIteratorRef it(gClassRegistry->makeIterator());
    ASSERT_FALSE(it->isDone());
    EXPECT_STREQ(it->current()->className(), gClassRegistry->at(0)->className());
    // On the first record previous() still answers that record, and only then steps off the front.
    EXPECT_EQ(it->previous(), gClassRegistry->at(0));
    EXPECT_TRUE(it->isDone());
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_EQ(it->next(), nullptr);
    EXPECT_EQ(it->previous(), nullptr);

    it->last();
    const int32_t lastIndex = gClassRegistry->count() - 1;
    EXPECT_EQ(it->next(), gClassRegistry->at(lastIndex));
    EXPECT_TRUE(it->isDone());
    EXPECT_EQ(gClassRegistry->at(lastIndex + 1), nullptr);
    EXPECT_EQ(gClassRegistry->at(-1), nullptr);
}

// Runs each case against a registry of its own and puts the program's registry back.
class OwnRegistry : public ::testing::Test {
protected:
    // With the pointer null, the next FClass to be constructed makes a new registry.
    void SetUp() override
    {
        saved_ = gClassRegistry;
        gClassRegistry = nullptr;
    }
    void TearDown() override
    {
        // A test may have released the registry already, which nulls the pointer. The saved one is
        // put back last, because deleting a registry clears the global pointer.
        if (gClassRegistry != nullptr)
            gClassRegistry->release();
        gClassRegistry = saved_;
    }

private:
    FClassRegistry* saved_ = nullptr;
};

TEST_F(OwnRegistry, FirstRecordMakesTheRegistryAndItsDeletionClearsThePointer)
{
    // Constructing the record is enough to register it. The second argument is the base name, null
    // for a root.
    FClass root("CmObject", nullptr, nullptr, 8, 0);
    ASSERT_NE(gClassRegistry, nullptr);
    EXPECT_EQ(gClassRegistry->find("CmObject"), &root);
    EXPECT_EQ(gClassRegistry->count(), 1);

    KtStone stone;
    EXPECT_FALSE(gClassRegistry->add(&stone));  // only class records
    EXPECT_FALSE(gClassRegistry->add(nullptr));

    gClassRegistry->release();
    EXPECT_EQ(gClassRegistry, nullptr);
    EXPECT_STREQ(root.className(), "CmObject");  // the records stay
}

TEST_F(OwnRegistry, MissingBaseIsLookedUpAgainOnEveryKindTest)
{
    // The base is named but not registered, so the walk ends after the class itself. The null
    // third argument leaves clone() nothing to make.
    FClass orphan("KtOrphan", "KtLateBase", nullptr, 0, 0);
    EXPECT_TRUE(orphan.isKindOf("KtOrphan"));
    EXPECT_FALSE(orphan.isKindOf("KtLateBase"));
    EXPECT_FALSE(orphan.isKindOf("CmObject"));
    EXPECT_EQ(orphan.clone(), nullptr);

    // Registering the base later is enough, so the earlier failed lookup was not remembered.
    // KtLateRoot, in turn, is no kind of orphan until it has a record, although lateBase already
    // names it.
    FClass lateBase("KtLateBase", "KtLateRoot", nullptr, 0, 0);
    EXPECT_TRUE(orphan.isKindOf("KtLateBase"));
    EXPECT_FALSE(orphan.isKindOf("KtLateRoot"));
    FClass lateRoot("KtLateRoot", nullptr, nullptr, 0, 0);
    EXPECT_TRUE(orphan.isKindOf("KtLateRoot"));
}

TEST_F(OwnRegistry, SecondRecordOfANameStandsAfterTheFirst)
{
    // Records enter in the order of these declarations, B, A, A, C, and are sorted to A, A, B, C:
    // the second A goes behind the first, and C ends at index 3.
    FClass b("B", nullptr, nullptr, 0, 0);
    FClass first("A", nullptr, nullptr, 0, 0);
    FClass second("A", nullptr, nullptr, 0, 0);
    FClass c("C", nullptr, nullptr, 0, 0);
    EXPECT_EQ(gClassRegistry->find("A"), &first);
    EXPECT_EQ(gClassRegistry->at(0), &first);
    EXPECT_EQ(gClassRegistry->at(1), &second);
    EXPECT_EQ(gClassRegistry->at(3), &c);

    // Built from a name alone, the key does not register itself: the count is still 4. It matches
    // the stored B by name.
    const FClass key("B");
    EXPECT_EQ(gClassRegistry->count(), 4);
    EXPECT_TRUE(gClassRegistry->removeEqual(&key));
    EXPECT_EQ(gClassRegistry->find("B"), nullptr);
    EXPECT_EQ(gClassRegistry->count(), 3);
}

}  // namespace
