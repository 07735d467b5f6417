/*
 * Checks CmIDLinkedList, whose elements are themselves the links: a TvLink carries its own next
 * and previous pointers and knows the list that holds it. From this follows what the tests
 * examine: a link can be in one such list at a time, neighbours are reached without a search, and
 * a destroyed link takes itself out of its list. The later tests cover the ownership modes and
 * copying, where that single membership decides whether a copy can hold the same links or needs
 * clones.
 */
#include <gtest/gtest.h>

#include <vector>
#include "framework/core/id_linked_list.h"
#include "framework/core/tests/sample_values.h"

namespace {

using Values = std::vector<int>;

TEST(IDLinkedList, ChainsTheLinksThemselvesInBothDirections)
{
    TvLink a(1), b(2), c(3), d(4);
    CmIDLinkedList list;
    EXPECT_TRUE(list.append(&b));
    EXPECT_TRUE(list.prepend(&a));
    // Index 2 equals the size here, so this appends. The next call uses 2 again and pushes d on to
    // position 3.
    EXPECT_TRUE(list.insertAt(2, &d));
    EXPECT_TRUE(list.insertAt(2, &c));
    TvLink spare(9);
    // With four links, 5 is beyond the end. A refused link must stay unclaimed, so that it can
    // still be added elsewhere.
    EXPECT_FALSE(list.insertAt(5, &spare));
    EXPECT_EQ(spare.list(), nullptr);
    EXPECT_EQ(valuesOf(list), (Values{1, 2, 3, 4}));
    EXPECT_EQ(valuesBackward(list), (Values{4, 3, 2, 1}));
    EXPECT_EQ(list.first(), &a);
    EXPECT_EQ(list.last(), &d);
    EXPECT_EQ(b.next(), &c);
    EXPECT_EQ(b.previous(), &a);
    EXPECT_EQ(a.previous(), nullptr);
    EXPECT_EQ(d.next(), nullptr);
    EXPECT_EQ(a.list(), &list);
    EXPECT_EQ(list.at(2), &c);
    EXPECT_EQ(list.at(4), nullptr);
}

TEST(IDLinkedList, ProtocolFindersDoNotSearchButTheLinkSearchesDo)
{
    TvLink a(1), b(2), c(1);
    CmIDLinkedList list;
    list.append(&a);
    list.append(&b);
    list.append(&c);
    const TvNumber one(1), nine(9);
    // find, contains and countEqual answer "nothing" even for a link that is in the list. Code
    // that needs a real search must call findEqual, containsEqual or countEqualLinks.
    EXPECT_EQ(list.find(&a), nullptr);
    EXPECT_FALSE(list.contains(&a));
    EXPECT_EQ(list.countEqual(&one), 0);
    EXPECT_EQ(list.findEqual(&one), &a);
    EXPECT_TRUE(list.containsEqual(&one));
    EXPECT_EQ(list.countEqualLinks(&one), 2);
    EXPECT_EQ(list.indexOfEqual(&b), 1);
    EXPECT_EQ(list.findEqual(&nine), nullptr);
    EXPECT_EQ(list.findEqual(nullptr), nullptr);
    EXPECT_EQ(list.countEqualLinks(nullptr), 0);
    EXPECT_TRUE(list.containsPtr(&c));

    // Takes out the first match only: c is also 1, but it is a that leaves and loses its list.
    EXPECT_TRUE(list.removeEqual(&one));
    EXPECT_EQ(list.first(), &b);
    EXPECT_EQ(a.list(), nullptr);
}

TEST(IDLinkedList, RefusesLinksThatAListHoldsAndObjectsThatAreNotLinks)
{
    TvLink a(1), b(2);
    TvNumber number(3);
    CmIDLinkedList first, second;
    first.append(&a);
    first.append(&b);
    // A second entry would overwrite the link's one pair of pointers and break the chain that
    // already runs through it, whether in the same list or in another.
    EXPECT_FALSE(first.append(&a));
    EXPECT_FALSE(second.prepend(&b));
    // add accepts any object, so it has to find out for itself that a number is not a link.
    EXPECT_FALSE(second.add(&number));
    EXPECT_FALSE(second.add(nullptr));
    EXPECT_FALSE(second.remove(&a));   // not its link: the other list is left alone
    TvLink spare(9);
    // The anchor a is held, but by the other list, so it gives no position in this one.
    EXPECT_FALSE(second.insertAfter(&a, &spare));
    EXPECT_EQ(second.size(), 0);
    EXPECT_EQ(valuesOf(first), (Values{1, 2}));
    EXPECT_EQ(valuesBackward(first), (Values{2, 1}));
}

TEST(IDLinkedList, RemovalsLeaveOrClearTheLinkPointersAsTheySay)
{
    TvLink a(1), b(2), c(3), d(4);
    CmIDLinkedList list;
    for (TvLink* link : {&a, &b, &c, &d})
        list.append(link);
    EXPECT_EQ(list.removeFirst(), &a);
    EXPECT_EQ(a.next(), &b);  // left as it was
    EXPECT_EQ(list.removeLast(), &d);
    EXPECT_EQ(d.previous(), &c);
    // Unlike removeFirst and removeLast, remove sets both pointers of the link to null. Code that
    // walks on from a removed link must know which call was used.
    EXPECT_TRUE(list.remove(&b));
    EXPECT_EQ(b.next(), nullptr);
    EXPECT_EQ(b.previous(), nullptr);
    EXPECT_FALSE(list.remove(&b));
    // With a and b gone, c is the first link and may not point back to either.
    EXPECT_EQ(c.previous(), nullptr);
    EXPECT_EQ(list.first(), &c);
    EXPECT_EQ(list.last(), &c);

    EXPECT_TRUE(list.append(&a));  // handed-back links may be added again
    // a still pointed to b when it was added again. append has to replace that pointer, or the
    // walk would continue past 1 to a link that is not in the list.
    EXPECT_EQ(valuesOf(list), (Values{3, 1}));
    EXPECT_TRUE(list.removeAt(1));
    EXPECT_EQ(list.removeFirst(), &c);
    EXPECT_EQ(list.removeFirst(), nullptr);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.last(), nullptr);
}

TEST(IDLinkedList, ALinkDestroyedWhileHeldLeavesItsList)
{
    TvLink a(1), c(3);
    CmIDLinkedList list;
    list.append(&a);
    {
        // Declared in the inner block so that it is destroyed while it stands between a and c.
        // Those two must then be joined in both directions.
        TvLink b(2);
        list.append(&b);
        list.append(&c);
    }
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(valuesOf(list), (Values{1, 3}));
    EXPECT_EQ(valuesBackward(list), (Values{3, 1}));
}

TEST(IDLinkedList, InsertsNextToHeldLinksOnly)
{
    TvLink a(1), c(3), b(2), d(4), stranger(9), e(5);
    CmIDLinkedList list, other;
    list.append(&a);
    list.append(&c);
    other.append(&stranger);
    EXPECT_TRUE(list.insertAfter(&a, &b));
    EXPECT_TRUE(list.insertBefore(&a, &d));
    EXPECT_FALSE(list.insertAfter(&stranger, &e));
    // The cast chooses the overload that takes a link, as a bare nullptr does not say which one is
    // meant.
    EXPECT_FALSE(list.insertAfter(static_cast<CmIDLink*>(nullptr), &e));
    EXPECT_EQ(valuesOf(list), (Values{4, 1, 2, 3}));

    CmIteratorRef it(list.makeIterator());
    it->next();  // on 1
    // The new link goes in front of the iterator's element and the iterator stays on a, whose
    // index rises from 1 to 2.
    EXPECT_TRUE(list.insertBefore(*it, &e));
    EXPECT_EQ(it->current(), &a);
    EXPECT_EQ(list.indexOfIterator(*it), 2);
    CmIteratorRef foreign(other.makeIterator());
    TvLink spare(8);
    // An iterator of another list does stand on a link, but not on one of this list, so it is
    // refused as a position, gets index -1 and removes nothing.
    EXPECT_FALSE(list.insertAfter(*foreign, &spare));
    EXPECT_EQ(list.indexOfIterator(*foreign), -1);
    EXPECT_EQ(valuesOf(list), (Values{4, 5, 1, 2, 3}));
    EXPECT_TRUE(list.removeAtIterator(*it));
    EXPECT_FALSE(list.removeAtIterator(*foreign));
    EXPECT_EQ(valuesOf(list), (Values{4, 5, 2, 3}));
}

TEST(IDLinkedList, InsertSortedFollowsTheListRule)
{
    struct Case {
        int value;
        int position;
    };
    // Against 5 and 7, a value equal to the first goes in front of it (5 to index 0), and one
    // equal to the last goes behind it (7 to index 2).
    for (const Case& c : {Case{5, 0}, Case{7, 2}, Case{6, 1}, Case{4, 0}}) {
        SCOPED_TRACE(c.value);
        TvLink five(5), seven(7), added(c.value);
        CmIDLinkedList list;
        EXPECT_TRUE(list.insertSorted(&five));
        EXPECT_TRUE(list.insertSorted(&seven));
        EXPECT_TRUE(list.insertSorted(&added));
        EXPECT_EQ(list.at(c.position), &added);
        EXPECT_EQ(valuesBackward(list).size(), 3u);
    }
}

TEST(IDLinkedList, ModesReleaseOnRemovalAndReplacement)
{
    TvLink::live = 0;
    {
        CmIDLinkedList owner;
        owner.setOwnsObjects(true);
        owner.append(new TvLink(1));
        owner.append(new TvLink(2));
        owner.append(new TvLink(3));
        // The list releases the old 2 as it takes in 20, so the count stays at 3. Walking both
        // ways shows that the newcomer was tied to both neighbours.
        EXPECT_TRUE(owner.replaceAt(1, new TvLink(20)));
        EXPECT_EQ(TvLink::live, 3);
        EXPECT_EQ(valuesOf(owner), (Values{1, 20, 3}));
        EXPECT_EQ(valuesBackward(owner), (Values{3, 20, 1}));
        CmIDLink* handed = owner.removeFirst();
        EXPECT_EQ(TvLink::live, 3);  // handed back, not released
        // The reference came back with the link, so it is now up to the caller to release it.
        handed->release();
        owner.removeAll();
        EXPECT_EQ(TvLink::live, 0);
        // Left in the list on purpose: the destructor has to release it.
        owner.append(new TvLink(4));
    }
    EXPECT_EQ(TvLink::live, 0);

    TvLink shared(7);
    {
        CmIDLinkedList sharing;
        // In this mode the list adds a reference of its own and gives it back when it is
        // destroyed, so the count goes 1, 2, 1 and the local link survives.
        sharing.setOwnership(true);
        sharing.append(&shared);
        EXPECT_EQ(shared.refCount(), 2);
    }
    EXPECT_EQ(shared.refCount(), 1);
    EXPECT_EQ(shared.list(), nullptr);
}

TEST(IDLinkedList, CopiesHoldClonesOfHeldLinks)
{
    struct Case {
        int mode;
        int copied;  // elements in the copy
    };
    // Mode 0 would copy the same pointers, but the source already holds those links, so the copy
    // refuses them and stays empty. Modes 1 and 2 store clones, which are free to join.
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{2, 2}}) {
        SCOPED_TRACE(c.mode);
        TvLink::live = 0;
        TvLink a(1), b(2);
        {
            CmIDLinkedList source;
            applyMode(source, c.mode);
            source.append(&a);
            source.append(&b);
            CmIDLinkedList copy(source);
            EXPECT_EQ(copy.ownsObjects(), c.mode == 1);
            EXPECT_EQ(copy.sharesObjects(), c.mode == 2);
            EXPECT_EQ(copy.size(), c.copied);
            EXPECT_EQ(valuesOf(source), (Values{1, 2}));  // the source's chain is intact
            if (c.copied > 0) {
                EXPECT_NE(copy.first(), &a);
                // The copy has the one reference to its clone, in the sharing mode too. With a
                // second one left over, the clones would outlive the copy and the live count below
                // would not return to 2.
                EXPECT_EQ(copy.first()->refCount(), 1);
                EXPECT_EQ(valuesBackward(copy), (Values{2, 1}));
            }
            source.setOwnership(false);  // the links are the test's
        }
        EXPECT_EQ(TvLink::live, 2);  // every clone went with the copy
    }

    // Links that no list holds are stored as they are.
    TvLink free(5);
    // Being in a CmLinkedList does not claim a link, so the new list can take this very object
    // without a clone.
    CmLinkedList plain;
    plain.append(&free);
    CmIDLinkedList fromList(plain);
    EXPECT_EQ(fromList.first(), &free);
}

}  // namespace
