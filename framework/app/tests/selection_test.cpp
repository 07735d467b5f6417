// Selections: plain references in the order of adding, never twice, with deferred change
// notices that can be switched off and caught up with.

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/app/selection.h"
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"

namespace {

// An object equal to another of the same number.
class Numbered : public CmObject {
public:
    explicit Numbered(int n) : n_(n) {}
    CmObject* clone() const override { return new Numbered(n_); }
    bool isEqual(const CmObject* other) const override
    {
        const auto* o = dynamic_cast<const Numbered*>(other);
        return o != nullptr && o->n_ == n_;
    }
    int n_;
};

class Watcher : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    void update(CmObject*, int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gDependencies, nullptr);
        selection.addDependent(&watcher);
    }
    void TearDown() override { selection.removeDependent(&watcher); }
    // What the dependents were told at the next flush.
    std::vector<int32_t> told()
    {
        gDependencies->flushChanges();
        std::vector<int32_t> out;
        out.swap(watcher.codes);
        return out;
    }
    std::vector<int> order() const
    {
        std::vector<int> out;
        CmIteratorRef it(selection.makeIterator());
        while (it && !it->isDone())
            out.push_back(static_cast<Numbered*>(it->next())->n_);
        return out;
    }

    Numbered a{1}, b{2}, c{3}, twinOfA{1};
    GSelectionList selection{nullptr};
    Watcher watcher;
};

TEST_F(SelectionTest, AddsOnceInOrderAndTellsOnceAStep)
{
    EXPECT_EQ(selection.getKind(), GSelection::kPlainSet);
    EXPECT_TRUE(selection.notifies());
    EXPECT_TRUE(selection.add(&a));
    EXPECT_TRUE(selection.add(&b));
    EXPECT_TRUE(selection.add(&c));
    EXPECT_EQ(told(), (std::vector<int32_t>{1})) << "one notice for the step";
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
    // Already selected (equal counts as the same): refused, count kept, nobody told.
    EXPECT_FALSE(selection.add(&a));
    EXPECT_FALSE(selection.add(&twinOfA));
    EXPECT_EQ(selection.count(), 3);
    EXPECT_TRUE(told().empty());
    EXPECT_TRUE(selection.contains(&twinOfA));
    // Removal by position is not offered.
    EXPECT_FALSE(selection.removeAtIndex(0));
    EXPECT_FALSE(static_cast<CmContainer&>(selection).removeAt(int32_t(1)));
    EXPECT_EQ(selection.count(), 3);
    EXPECT_TRUE(told().empty());
}

TEST_F(SelectionTest, RemovalsKeepTheCountAndAlwaysTell)
{
    selection.add(&a);
    selection.add(&b);
    selection.add(&c);
    told();
    EXPECT_TRUE(selection.remove(&b));
    EXPECT_EQ(selection.count(), 2);
    EXPECT_EQ(told(), (std::vector<int32_t>{1}));
    // Not selected: false, count kept, still told.
    EXPECT_FALSE(selection.remove(&b));
    EXPECT_EQ(selection.count(), 2);
    EXPECT_EQ(told(), (std::vector<int32_t>{1}));
    // At an iterator's place (past the first, on the second), through the container's own
    // entry as well.
    {
        CmIteratorRef it(selection.makeIterator());
        it->next();
        EXPECT_TRUE(static_cast<CmContainer&>(selection).removeAtIterator(*it));
    }
    EXPECT_EQ(order(), (std::vector<int>{1}));
    EXPECT_EQ(selection.count(), 1);
    selection.removeAll();
    EXPECT_EQ(selection.count(), 0);
    EXPECT_TRUE(order().empty());
    EXPECT_EQ(told(), (std::vector<int32_t>{1}));
    // The objects were only referred to.
    EXPECT_EQ(a.n_, 1);
}

TEST_F(SelectionTest, SwitchedOffItTellsNobodyUntilSwitchedOnAgain)
{
    selection.setNotify(false);
    selection.add(&a);
    selection.add(&b);
    selection.remove(&a);
    selection.removeAll();
    selection.add(&c);
    EXPECT_TRUE(told().empty());
    EXPECT_EQ(selection.count(), 1);
    // On again: told at once, before any flush.
    selection.setNotify(true);
    EXPECT_EQ(watcher.codes, (std::vector<int32_t>{1}));
    watcher.codes.clear();
    selection.setNotify(true);
    EXPECT_TRUE(watcher.codes.empty()) << "already on";
    // The flag alone tells nobody.
    selection.setNotifyFlag(false);
    selection.setNotifyFlag(true);
    EXPECT_TRUE(told().empty());
}

TEST_F(SelectionTest, ClonesShareTheObjectsAndTheClassesAreRegistered)
{
    selection.add(&a);
    selection.add(&b);
    selection.setNotifyFlag(false);
    CmObject* copy = selection.clone();
    auto* list = dynamic_cast<GSelectionList*>(copy);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    EXPECT_FALSE(list->notifies());
    EXPECT_EQ(list->getViewer(), selection.getViewer());
    CmIteratorRef it(list->makeIterator());
    EXPECT_EQ(it->next(), &a);
    EXPECT_EQ(it->next(), &b);
    copy->release();
    FClass* base = gClassRegistry->find("GSelection");
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->baseName(), "CmContainer");
    EXPECT_EQ(gClassRegistry->newInstance("GSelection"), nullptr);
    FClass* record = gClassRegistry->find("GSelectionList");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->baseName(), "GSelection");
    CmObject* made = gClassRegistry->newInstance("GSelectionList");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<GSelectionList*>(made)->getViewer(), nullptr);
    made->release();
}

}  // namespace
