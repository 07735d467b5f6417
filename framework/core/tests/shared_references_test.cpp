/*
 * Checks that cm_release_extra_references() brings each counted element down to one reference,
 * reports it through the callback and deletes nothing.
 */
#include "framework/core/shared_references.h"

#include <vector>
#include <gtest/gtest.h>
#include "framework/core/linked_list.h"
#include "framework/core/tests/sample_values.h"

namespace {

std::vector<int> gForgotten;

void noteForgotten(CmObject* element)
{
    // The cast holds because this callback is only passed along with a list of TvNumber elements.
    gForgotten.push_back(static_cast<TvNumber*>(element)->value);
}

TEST(SharedReferences, EveryElementKeepsOnlyTheListsReferenceAndGoesWithTheList)
{
    gForgotten.clear();
    const int before = TvNumber::live;
    const int plainBefore = TvPlain::live;
    {
        CmLinkedList list;
        list.setOwnsObjects(true);
        auto* once = new TvNumber(1);
        auto* thrice = new TvNumber(2);
        thrice->addRef();
        thrice->addRef();
        auto* twice = new TvNumber(3);
        twice->addRef();
        list.add(once);
        list.add(thrice);
        list.add(twice);
        TvPlain plain(4);  // not counted: left alone
        CmLinkedList plainList;
        plainList.add(&plain);
        cm_release_extra_references(plainList, nullptr);

        // The counts go in as 1, 3 and 2 and come out as 1; the callback also fires for the
        // element that had nothing extra.
        cm_release_extra_references(list, &noteForgotten);
        EXPECT_EQ(gForgotten, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(once->refCount(), 1);
        EXPECT_EQ(thrice->refCount(), 1);
        EXPECT_EQ(twice->refCount(), 1);
        EXPECT_EQ(TvNumber::live, before + 3);
        // Drops the last references, so the three raw pointers must not be used afterwards.
        list.removeAll();
        EXPECT_EQ(TvNumber::live, before);
        EXPECT_EQ(TvPlain::live, plainBefore + 1);
    }
}

}  // namespace
