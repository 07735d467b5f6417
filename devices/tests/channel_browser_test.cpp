/*
 * Checks how PChannelInformer turns the answers of a PChannelBrowser into tree entries, names,
 * columns and clicks. TestBrowser answers from fixed rules and four channels, Client records the
 * codes it is sent, and Fixture joins both with a tree and an informer. The tests then ask the
 * informer or click through it, and read the result from the tree, the browser's flags or the
 * client's codes. The same rules give different answers for groups 0 and 1, so an answer taken
 * from the wrong group shows.
 */
#include "devices/channel_browser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "devices/channel.h"
#include "framework/app/tree.h"
#include "framework/core/string.h"
#include "framework/ui/views/column_view.h"

namespace {

// Groups of two items each; group 1's second item has no name. Visible flags live here.
class TestBrowser : public PChannelBrowser {
public:
    TestBrowser(int32_t groups, bool active, CmObject* client)
        : PChannelBrowser(URect(300, 200), "browser", client), groups_(groups), active_(active)
    {
        // The browser keeps the reference from each new and gives it up in its destructor. Channel
        // group * 2 + item stands for an item, so channels_[2] is group 1, item 0.
        for (int i = 0; i < 4; ++i)
            channels_.push_back(new PChannel("", nullptr, i));
    }
    ~TestBrowser() override
    {
        for (PChannel* channel : channels_)
            channel->release();
    }
    int32_t getGroupCount() override { return groups_; }
    int32_t getItemCount(int32_t) override { return 2; }
    bool getGroupName(int32_t group, CmString& name) override
    {
        name.assign(("Group " + std::to_string(group)).c_str());
        return true;
    }
    bool getItemName(int32_t group, int32_t item, CmString& name) override
    {
        // False leaves name untouched; the informer then has to supply a text of its own.
        if (group == 1 && item == 1)
            return false;
        name.assign(("Item " + std::to_string(group) + "." + std::to_string(item)).c_str());
        return true;
    }
    CmObject* getItem(int32_t group, int32_t item) override
    {
        // Groups from 2 on have no item objects, which lets a test ask for 300 groups with four
        // channels.
        return group < 2 ? channels_[size_t(group * 2 + item)] : nullptr;
    }
    bool isItemVisible(int32_t group, int32_t item) override { return visible_[group * 2 + item]; }
    bool setItemVisible(int32_t group, int32_t item, bool on) override
    {
        // Notes whether the informer had marked the browser as updating at the moment of the
        // change; afterwards the mark is gone and could not be seen.
        sawUpdating = isUpdating();
        visible_[group * 2 + item] = on;
        return true;
    }
    bool hasActiveColumn() override { return active_; }
    bool isItemActive(int32_t, int32_t) override { return false; }
    bool setItemActive(int32_t, int32_t, bool) override
    {
        ++activeChanges;
        return true;
    }
    // Gives the entries their first state: group 0 starts open, the others shut.
    bool isGroupExpanded(int32_t group) override { return group == 0; }
    // Item state: the value back for group 1's items; group state and test for group 1 only.
    bool getItemState(int32_t group, int32_t, int32_t value) override { return group == 1 && value != 0; }
    bool getGroupState(int32_t group, uint8_t flag, int32_t& state) override
    {
        // Written even when the answer is false, so a test can tell whether the informer passes on
        // a refused state or clears it.
        state = 40 + flag;
        return group == 1;
    }
    bool testGroup(int32_t group, int32_t value) override { return group == 1 && value == 7; }
    // Keeps each report in order, so a repeated one would show as a second element.
    void groupExpandedChanged(int32_t group, bool expanded) override { changes.emplace_back(group, expanded); }

    bool sawUpdating = false;
    int activeChanges = 0;
    std::vector<std::pair<int32_t, bool>> changes;
    std::vector<PChannel*> channels_;

private:
    int32_t groups_;
    bool active_;
    bool visible_[4] = {false, false, false, false};
};

// Counts what the browser tells it.
class Client : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    void update(CmObject*, int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

// Builds the set in the order its parts need each other. The client is declared before the browser
// because members are destroyed in reverse: the browser tells its client when it goes away, so the
// client must still exist then.
struct Fixture {
    Fixture(int32_t groups, bool active) : browser(groups, active, &client)
    {
        tree = new GTree();
        informer = new PChannelInformer(tree, &browser, &client);
        // The informer holds the tree from here on; the tests go on using the plain pointer for as
        // long as the informer lives.
        tree->release();
    }
    // Runs before the members are destroyed, so the informer is let go while the browser and
    // client it was given still exist.
    ~Fixture() { informer->release(); }
    Client client;
    TestBrowser browser;
    GTree* tree;
    PChannelInformer* informer;
};

TEST(ChannelBrowserTest, GroupsAreCutTo256AndUnnamedItemsShowQuestionMarks)
{
    // 300 groups are offered and 256 kept, both in the informer's own count and among the root's
    // children.
    Fixture many(300, false);
    EXPECT_EQ(many.informer->groupCount(), 256);
    EXPECT_EQ(many.tree->root()->childCount(), 256);

    Fixture two(2, false);
    GTreeEntry* group1 = two.informer->groupEntry(1);
    ASSERT_NE(group1, nullptr);
    EXPECT_STREQ(two.tree->nameOf(group1), "Group 1");
    // channels_[1] is group 0, item 1. channels_[3] is group 1, item 1, whose name the browser
    // refuses, hence the question marks.
    EXPECT_STREQ(two.informer->nameOf(two.browser.channels_[1]), "Item 0.1");
    EXPECT_STREQ(two.informer->nameOf(two.browser.channels_[3]), "???");
    EXPECT_STREQ(two.informer->nameOf(&two.browser), "Device");
    // The client is neither the browser nor one of its items, so it has no name here.
    EXPECT_EQ(two.informer->nameOf(&two.client), nullptr);
    EXPECT_TRUE(two.informer->groupEntry(0)->isExpanded());
    EXPECT_FALSE(group1->isExpanded());
}

TEST(ChannelBrowserTest, ColumnsShowActiveOnlyWhenAsked)
{
    struct Case {
        bool active;
        std::vector<std::string> titles;
    };
    const Case cases[] = {{false, {" Type  ", "Channel", "Visible"}},
                          {true, {" Type  ", "Channel", "Visible", "Active"}}};
    for (const Case& c : cases) {
        Fixture f(2, c.active);
        auto* columns = new UColumnList(3);
        // A column left from before must vanish: the expected titles do not contain it, so
        // defineColumns has to empty the list first.
        columns->addColumn(10, "old");
        EXPECT_TRUE(f.informer->defineColumns(nullptr, columns, false));
        std::vector<std::string> titles;
        for (int32_t i = 0; i < columns->count(); ++i)
            titles.emplace_back(columns->columnAt(i)->title.getText());
        EXPECT_EQ(titles, c.titles);
        // Columns are defined for the null object only; any other object, here the browser, is
        // refused.
        EXPECT_FALSE(f.informer->defineColumns(&f.browser, columns, false));
        columns->release();
    }
}

TEST(ChannelBrowserTest, ClicksToggleItemFlagsAndTellTheClient)
{
    Fixture f(2, false);
    // Group 1, item 0, whose visible flag starts as false.
    GTreeEntry* item = f.tree->findEntryForObjectPtr(f.browser.channels_[2]);
    ASSERT_NE(item, nullptr);
    URect cell(40, 16);
    // A group row, the name column and the hidden active column do nothing.
    EXPECT_FALSE(f.informer->clickCell(f.informer->groupEntry(0), cell, PChannelInformer::kVisibleColumn, nullptr, 0));
    EXPECT_FALSE(f.informer->clickCell(item, cell, 0, nullptr, 0));
    EXPECT_FALSE(f.informer->clickCell(item, cell, PChannelInformer::kActiveColumn, nullptr, 0));
    EXPECT_TRUE(f.client.codes.empty());

    EXPECT_TRUE(f.informer->clickCell(item, cell, PChannelInformer::kVisibleColumn, nullptr, 0));
    EXPECT_TRUE(f.browser.isItemVisible(1, 0));
    // The flag was set between the start and end of an update, and the update is closed again once
    // the click returns.
    EXPECT_TRUE(f.browser.sawUpdating);
    EXPECT_FALSE(f.browser.isUpdating());
    // Exactly one code for one click; the refused clicks above added none.
    EXPECT_EQ(f.client.codes, std::vector<int32_t>{PChannelBrowser::kFlagChanged});
    // The second click reads the flag, now true, and sets the opposite.
    EXPECT_TRUE(f.informer->clickCell(item, cell, PChannelInformer::kVisibleColumn, nullptr, 0));
    EXPECT_FALSE(f.browser.isItemVisible(1, 0));

    // The same column that was refused above takes the click once the browser says it has an
    // active column.
    Fixture withActive(2, true);
    GTreeEntry* activeItem = withActive.tree->findEntryForObjectPtr(withActive.browser.channels_[0]);
    EXPECT_TRUE(withActive.informer->clickCell(activeItem, cell, PChannelInformer::kActiveColumn, nullptr, 0));
    EXPECT_EQ(withActive.browser.activeChanges, 1);
}

TEST(ChannelBrowserTest, TreeQueriesAnswerForTheEntriesItemOrGroup)
{
    Fixture f(2, false);
    GTreeInformer* informer = f.informer;
    GTreeEntry* item0 = f.tree->findEntryForObjectPtr(f.browser.channels_[0]);
    GTreeEntry* item2 = f.tree->findEntryForObjectPtr(f.browser.channels_[2]);
    GTreeEntry* group1 = f.informer->groupEntry(1);
    // The entry is traced back to group 1, item 0, and the browser returns whether the value is
    // not 0: 1 gives 1, 0 gives 0. For group 0 the answer is 0 whatever the value.
    EXPECT_EQ(informer->itemQuery(item2, 1), 1);
    EXPECT_EQ(informer->itemQuery(item2, 0), 0);
    EXPECT_EQ(informer->itemQuery(item0, 1), 0);
    EXPECT_EQ(informer->itemQuery(group1, 1), 0);  // no item

    struct Case {
        CmObject* object;
        int32_t value;
        int32_t answer;
    };
    // The browser itself gives 0. An item gives 1 when testGroup accepts its group and the value,
    // else -1: channels_[2] lies in group 1, so 7 gives 1 and 6 gives -1, while channels_[0] lies
    // in group 0 and fails even with 7. An object outside the tree gives -1.
    const Case pictures[] = {{&f.browser, 7, 0},
                             {f.browser.channels_[2], 7, 1},
                             {f.browser.channels_[3], 7, 1},
                             {f.browser.channels_[2], 6, -1},
                             {f.browser.channels_[0], 7, -1},
                             {&f.client, 7, -1}};
    for (const Case& c : pictures)
        EXPECT_EQ(informer->pictureQuery(c.object, c.value), c.answer) << c.value;

    int32_t state = -1;
    EXPECT_TRUE(informer->groupQuery(group1, 2, state));
    // 40 plus the flag 2, as getGroupState computes it.
    EXPECT_EQ(state, 42);
    state = -1;
    EXPECT_FALSE(informer->groupQuery(f.informer->groupEntry(0), 2, state));  // the browser says no
    // The browser wrote 42 here as well but answered false, so the informer must set the state to
    // 0 itself.
    EXPECT_EQ(state, 0);
    state = -1;
    EXPECT_FALSE(informer->groupQuery(item2, 2, state));  // no group
    EXPECT_EQ(state, 0);
}

TEST(ChannelBrowserTest, ExpandedChangesAreReportedOnce)
{
    Fixture f(2, false);
    // The first check finds the entries as isGroupExpanded set them, so there is nothing to
    // report.
    f.informer->checkExpanded();
    EXPECT_TRUE(f.browser.changes.empty());
    f.tree->setExpanded(f.informer->groupEntry(1), true);
    f.informer->checkExpanded();
    // The second check must stay silent, because the first has already taken over the new state.
    f.informer->checkExpanded();
    EXPECT_EQ(f.browser.changes, (std::vector<std::pair<int32_t, bool>>{{1, true}}));
}

TEST(ChannelBrowserTest, DestroyedBrowserTellsItsClient)
{
    Client client;
    {
        TestBrowser browser(1, false, &client);
        EXPECT_FALSE(browser.isBuilt());
    }
    EXPECT_EQ(client.codes, std::vector<int32_t>{PChannelBrowser::kGoingAway});
}

}  // namespace
