/*
 * Checks what the root object class and its shared variant promise to every class built on them.
 * The first tests follow the reference count from creation to the last release, where a plain
 * object behaves as if it had one holder only. Others cover identity, printing and the class names
 * used for type tests. The last test follows a change from a subject through gDependencies to its
 * watchers, either at once or at the next flush.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <utility>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"

namespace {

// The destructors count here because a deleted object cannot be asked. A test that reads a counter
// sets it to 0 first, since objects of other tests add to it too.
int sharedDestroyed = 0;
int plainDestroyed = 0;

class CountedShared : public FShared {
    CM_DECLARE_CLASS(CountedShared, FShared)
public:
    CountedShared() = default;
    CountedShared(const CountedShared& other) = default;
    CountedShared& operator=(const CountedShared& other) = default;
    ~CountedShared() override { ++sharedDestroyed; }
};
CM_DEFINE_CLASS(CountedShared, 0);

class CountedPlain : public CmObject {
    CM_DECLARE_CLASS(CountedPlain, CmObject)
public:
    CountedPlain() = default;
    CountedPlain(const CountedPlain& other) = default;
    ~CountedPlain() override { ++plainDestroyed; }
};
CM_DEFINE_CLASS(CountedPlain, 0);

TEST(SharedObject, CountsHoldersAndIsDeletedByTheLastRelease)
{
    sharedDestroyed = 0;
    auto* object = new CountedShared;
    EXPECT_EQ(object->refCount(), 1);
    object->addRef();
    EXPECT_EQ(object->refCount(), 2);
    object->release();
    EXPECT_EQ(object->refCount(), 1);
    EXPECT_EQ(sharedDestroyed, 0);
    object->release();
    EXPECT_EQ(sharedDestroyed, 1);
}

TEST(SharedObject, CopyStartsAtOneAndAssignmentKeepsTheTargetCount)
{
    // Stack objects like this one are destroyed at the end of the scope whatever their count is.
    // They must only never be released down to zero.
    CountedShared five;
    for (int i = 0; i < 4; ++i)
        five.addRef();
    ASSERT_EQ(five.refCount(), 5);

    CountedShared copy(five);
    EXPECT_EQ(copy.refCount(), 1);
    // A clone lives on the heap with one reference of its own and is given up with release().
    auto* clone = five.clone();
    EXPECT_EQ(clone->refCount(), 1);
    EXPECT_STREQ(clone->className(), "CountedShared");
    clone->release();

    CountedShared three;
    three.addRef();
    three.addRef();
    // The count says how many hold this very object, so assignment must leave it alone. Taking
    // over the 5 would leave an object with three holders undeleted after their releases.
    three = five;
    EXPECT_EQ(three.refCount(), 3);
    EXPECT_EQ(five.refCount(), 5);
}

TEST(PlainObject, HasOneHolderAndIsDeletedByItsFirstRelease)
{
    plainDestroyed = 0;
    auto* object = new CountedPlain;
    // Has no effect on an object that is not shared: the count stays at 1, and the single release
    // below deletes it despite this call.
    object->addRef();
    EXPECT_EQ(object->refCount(), 1);
    object->release();
    EXPECT_EQ(plainDestroyed, 1);
}

TEST(RootObject, ComparesHashesAndEqualsByIdentity)
{
    CountedPlain a;
    CountedPlain b;
    EXPECT_EQ(a.compare(&a), 0);
    // The order follows the addresses, the lower one first. Which local lies lower is up to the
    // compiler, so the expected sign is worked out here, through integers because < on unrelated
    // pointers has no defined order.
    const int32_t aToB = reinterpret_cast<uintptr_t>(&b) < reinterpret_cast<uintptr_t>(&a) ? 1 : -1;
    EXPECT_EQ(a.compare(&b), aToB);
    EXPECT_EQ(b.compare(&a), -aToB);
    EXPECT_TRUE(a.isEqual(&a));
    EXPECT_FALSE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(nullptr));

    // The hash starts from the low 32 bits of the address read as a signed number. It can thus be
    // negative, and then the remainder is too.
    const auto address = int32_t(uint32_t(reinterpret_cast<uintptr_t>(&a)));
    for (int32_t modulus : {7, 1000, -7, 1}) {
        SCOPED_TRACE(modulus);
        EXPECT_EQ(a.hash(modulus), address % modulus);
    }
    // No remainder by 0; -1 cannot overflow.
    EXPECT_EQ(a.hash(0), 0);
    // The special case matters for an address whose low bits read as INT32_MIN, where the division
    // by -1 behind the remainder would overflow.
    EXPECT_EQ(a.hash(-1), 0);
}

TEST(RootObject, PrintsObjectAndItsClassNameOnOneLine)
{
    std::ostringstream out;
    FShared shared;
    EXPECT_EQ(&shared.printOn(out), &out);
    CountedPlain plain;
    plain.printOn(out);
    EXPECT_EQ(out.str(), "Object - FShared\nObject - CountedPlain\n");
}

TEST(RootObject, TypeTestsGoByClassName)
{
    FShared shared;
    EXPECT_TRUE(shared.isA("FShared"));
    // isA wants the exact class, while isKindOf below also accepts a base.
    EXPECT_FALSE(shared.isA("CmObject"));
    EXPECT_TRUE(shared.isKindOf("FShared"));
    EXPECT_TRUE(shared.isKindOf("CmObject"));
    EXPECT_FALSE(shared.isKindOf("CountedShared"));
    EXPECT_FALSE(shared.isKindOf(nullptr));
    EXPECT_FALSE(shared.isA(nullptr));
    EXPECT_STREQ(shared.className(), "FShared");
    ASSERT_NE(gClassRegistry, nullptr);
    EXPECT_EQ(shared.classRecord(), gClassRegistry->find("FShared"));
    EXPECT_STREQ(shared.classRecord()->baseName(), "CmObject");
    EXPECT_TRUE(shared.initialize());
    EXPECT_TRUE(shared.isRunning());
}

class Subject : public FShared {
    CM_DECLARE_CLASS(Subject, FShared)
public:
    Subject() = default;
    Subject(const Subject& other) = default;
    // gDependencies keeps plain pointers, so the subject takes out its entries before it goes and
    // no later flush can reach it.
    ~Subject() override
    {
        gDependencies->remove(this, nullptr);
        gDependencies->purge(this);
    }
    void afterChanged() override { ++afterChangedCalls; }
    int afterChangedCalls = 0;
};
CM_DEFINE_CLASS(Subject, 0);

class Watcher : public CmObject {
    CM_DECLARE_CLASS(Watcher, CmObject)
public:
    Watcher() = default;
    Watcher(const Watcher& other) = default;
    ~Watcher() override { gDependencies->remove(nullptr, this); }
    // Keeps each notification in order, which lets a test compare the whole history and also
    // notice one too many.
    void update(CmObject* subject, int32_t code) override { seen.emplace_back(subject, code); }
    std::vector<std::pair<CmObject*, int32_t>> seen;
};
CM_DEFINE_CLASS(Watcher, 0);

TEST(RootObject, NotifiesDependentsNowOrAtTheNextFlush)
{
    using Seen = std::vector<std::pair<CmObject*, int32_t>>;
    // Declared before the watchers and so destroyed last. Each of them takes itself out of
    // gDependencies on its way.
    Subject subject;
    Watcher first;
    Watcher second;

    subject.changed(3);
    EXPECT_EQ(subject.afterChangedCalls, 0);  // nobody to tell

    EXPECT_TRUE(subject.addDependent(&first));
    EXPECT_TRUE(subject.addDependent(&second));
    EXPECT_FALSE(subject.addDependent(nullptr));
    subject.changed(4);
    EXPECT_EQ(first.seen, (Seen{{&subject, 4}}));
    EXPECT_EQ(second.seen, (Seen{{&subject, 4}}));
    // Once for the change and not once for each of the two watchers.
    EXPECT_EQ(subject.afterChangedCalls, 1);

    subject.changedLater(1);
    // A second deferred change of the same subject joins the first and its code is dropped: the
    // flush delivers a single update with 1, and 7 never arrives.
    subject.changedLater(7);
    // Still only the update from changed(4), because a deferred change reaches nobody before the
    // flush.
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(gDependencies->flushChanges());
    EXPECT_EQ(first.seen, (Seen{{&subject, 4}, {&subject, 1}}));
    EXPECT_EQ(subject.afterChangedCalls, 2);

    EXPECT_TRUE(subject.removeDependent(&first));
    subject.changed(5);
    EXPECT_EQ(first.seen.size(), 2u);
    EXPECT_EQ(second.seen.back(), (std::pair<CmObject*, int32_t>(&subject, 5)));
}

}  // namespace
