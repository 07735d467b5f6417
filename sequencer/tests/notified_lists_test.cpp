// Notified node lists (links, visible walks, the commit's reports) and the deferred events
// (at once, queued, repeated, and the listeners' masks).

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/notified_lists.h"
#include "shell/start/main_loop.h"

namespace {

// Global because the list's callback is a plain function without a pointer to the fixture; SetUp
// empties it for every test.
std::vector<std::pair<int32_t, int32_t>> reports;

void record_report(int32_t code, int32_t id, int32_t) { reports.emplace_back(code, id); }

// Gives each test an empty list that reports to record_report. The end node lies inside the list
// itself, so walks compare with its address and do not look for null.
class NotifiedListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reports.clear();
        init_notified_list(&list, &record_report);
    }
    void TearDown() override { clear_notified_list(&list); }
    NotifiedNode* append(int32_t id, uint16_t flags = 0)
    {
        NotifiedNode* n = alloc_notified_node(sizeof(NotifiedNode));
        EXPECT_NE(n, nullptr);
        n->id = id;
        n->flags = flags;
        // Linking before the end node appends, so the nodes stand in the order of the calls.
        return link_node_before(&list.end, n);
    }
    std::vector<int32_t> visible()
    {
        std::vector<int32_t> ids;
        for (NotifiedNode* n = first_visible_event(&list.first); n != &list.end; n = next_visible_node(n)) ids.push_back(n->id);
        return ids;
    }
    // Follows the raw links and so also shows nodes that visible() passes over; comparing the two
    // tells hidden nodes from removed ones.
    std::vector<int32_t> all()
    {
        std::vector<int32_t> ids;
        for (NotifiedNode* n = list.first; n != &list.end; n = n->next) ids.push_back(n->id);
        return ids;
    }
    NotifiedList list{};
};

TEST_F(NotifiedListTest, AnEmptyListEndsAtItsOwnEndNode)
{
    EXPECT_EQ(list.first, &list.end);
    // prevLink holds the address of the pointer that leads to a node. For the end node of an empty
    // list that is list.first itself.
    EXPECT_EQ(list.end.prevLink, &list.first);
    EXPECT_EQ(first_visible_event(&list.first), &list.end);
    // The end node is its own successor, so a walk that takes one step too many stays there.
    EXPECT_EQ(next_visible_node(&list.end), &list.end);
    EXPECT_EQ(next_visible_node(nullptr), nullptr);
    commit_notified_list(&list);
    EXPECT_TRUE(reports.empty());
}

TEST_F(NotifiedListTest, LinksAndUnlinksKeepBothDirections)
{
    NotifiedNode* a = append(1);
    NotifiedNode* c = append(3);
    NotifiedNode* b = alloc_notified_node(sizeof(NotifiedNode));
    b->id = 2;
    link_node_before(c, b);
    EXPECT_EQ(all(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(c->prevLink, &b->next);
    // Unlinking returns the node that followed and clears both links of the one taken out. It does
    // not free it, which is why a is freed separately below.
    EXPECT_EQ(unlink_notified_node(a), b);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->prevLink, nullptr);
    EXPECT_EQ(list.first, b);
    EXPECT_EQ(b->prevLink, &list.first);
    free_notified_node(a);
    remove_notified_node(c);
    EXPECT_EQ(all(), (std::vector<int32_t>{2}));
    // With c gone, the end node must be reached through b again; a stale prevLink would make the
    // next append write into the removed node.
    EXPECT_EQ(list.end.prevLink, &b->next);
}

TEST_F(NotifiedListTest, WalksPassOverDeletedAndRemovedNodes)
{
    append(1, kListNodeDeleted);
    append(2, kListNodeChanged);
    append(3, kListNodeToRemove);
    append(4);
    append(5, kListNodeDeleted);
    EXPECT_EQ(visible(), (std::vector<int32_t>{2, 4}));
    NotifiedListRecord record{};
    record.first = list.first;
    // The first node is deleted, so the search goes on to node 2. A changed node still counts as
    // visible.
    EXPECT_EQ(first_visible_of(&record)->id, 2);
}

TEST_F(NotifiedListTest, ACommitReportsEveryNodeAndRemovesTheDeleted)
{
    append(1);
    append(2, kListNodeDeleted);
    append(3, kListNodeChanged);
    append(4, kListNodeToRemove);
    commit_notified_list(&list);
    // The order shows two passes: first the committed and deleted reports in list order, then the
    // removals. Node 4, marked for removal beforehand, gets no report in the first pass.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {kNotifyCommitted, 1}, {kNotifyDeleted, 2}, {kNotifyCommitted, 3}, {kNotifyRemoved, 2}, {kNotifyRemoved, 4}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(all(), (std::vector<int32_t>{1, 3}));
    // The node after the first is now node 3, whose changed mark the commit has taken off.
    EXPECT_EQ(list.first->next->flags & kListNodeChanged, 0);
}

TEST_F(NotifiedListTest, ClearingKeepsTheCallback)
{
    append(1);
    append(2);
    clear_notified_list(&list);
    EXPECT_EQ(list.first, &list.end);
    append(7, kListNodeDeleted);
    commit_notified_list(&list);
    // Nodes 1 and 2 are missing here: clearing the list drops them without any report.
    EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{kNotifyDeleted, 7}, {kNotifyRemoved, 7}}));
}

struct Heard {
    uint16_t code;
    int16_t value;
    intptr_t data;
    void* object;
};
std::vector<Heard> heard;

// Copies the fields out, because a delivered event goes back to the pool and its pointer must not
// be kept.
void listen(const DeferredEvent* e, void* object) { heard.push_back({e->code, e->value, e->data, object}); }

class DeferredEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        heard.clear();
        ASSERT_EQ(create_event_heaps(), 1);
    }
    void TearDown() override
    {
        free_event_heaps();
        // The delivery step waits among the main loop's deferred calls and would otherwise still
        // be there in the next test.
        clear_deferred_calls();
    }
    // Their addresses serve to tell the two listeners apart; the values are not read.
    int first = 1, second = 2;
};

TEST_F(DeferredEventTest, ListenersHearWhatTheirMasksShare)
{
    ASSERT_EQ(add_device_event_listener(&listen, 1, 0xFFFF, &first), 1);
    ASSERT_EQ(add_device_event_listener(&listen, 2, 0x0004, &second), 1);
    struct Case {
        uint32_t targets;
        uint16_t code;
        std::vector<void*> objects;
    };
    // Both masks must share a bit with the event. Targets 2 with code 1 reaches nobody, since the
    // second listener's code mask is 4. Targets 3 with code 4 reaches both, in the order they were
    // added.
    const Case cases[] = {
        {1, 1, {&first}}, {1, 0x3FFF, {&first}}, {2, 4, {&second}}, {2, 1, {}}, {3, 4, {&first, &second}}, {4, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        heard.clear();
        ASSERT_EQ(queue_output_event(c.targets, c.code, 5, 77), 1);
        EXPECT_TRUE(heard.empty());   // nothing before the main loop's step
        deliver_pending_events();
        std::vector<void*> objects;
        for (const Heard& h : heard) objects.push_back(h.object);
        EXPECT_EQ(objects, c.objects);
        for (const Heard& h : heard) EXPECT_EQ(h.data, 77);
        EXPECT_EQ(pending_event_count(), 0);
    }
}

TEST_F(DeferredEventTest, BitFifteenRunsAtOnceAndBitFourteenRepeats)
{
    add_device_event_listener(&listen, 1, 0xFFFF, &first);
    // Bit 15 is taken off before the listener sees the code, so 0x8001 arrives as 1, while the
    // call is still running.
    ASSERT_EQ(queue_output_event(1, 0x8001, 9, 0), 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].code, 1);
    EXPECT_EQ(heard[0].value, 9);
    EXPECT_EQ(pending_event_count(), 0);

    heard.clear();
    queue_output_event(1, 0x4002, 0, 0);
    queue_output_event(1, 0x0003, 0, 0);
    deliver_pending_events();
    deliver_pending_events();
    std::vector<uint16_t> codes;
    for (const Heard& h : heard) codes.push_back(h.code);
    // The repeating event keeps bit 14 in its code and stays queued. It is heard in both steps,
    // the plain one in the first alone, and one event is left over.
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x4002, 0x0003, 0x4002}));
    EXPECT_EQ(pending_event_count(), 1);
}

TEST_F(DeferredEventTest, EventsPostedDuringDeliveryWaitForTheNextStep)
{
    add_device_event_listener(
        [](const DeferredEvent* e, void*) {
            heard.push_back({e->code, 0, 0, nullptr});
            // Posts for code 1 alone; posting for every code would keep the queue from ever
            // running empty.
            if (e->code == 1) queue_output_event(1, 2, 0, 0);
        },
        1, 0xFFFF, nullptr);
    queue_output_event(1, 1, 0, 0);
    deliver_pending_events();
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(pending_event_count(), 1);
    deliver_pending_events();
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(DeferredEventTest, AFullPoolRefusesAndTheStepRequeuesItself)
{
    int32_t posted = 0;
    while (queue_output_event(1, 1, 0, 0) == 1) ++posted;
    EXPECT_EQ(posted, kDeferredEvents);
    deliver_pending_events();
    // This test adds no listener, so an event's place is freed by the delivery step and not by
    // somebody hearing it.
    EXPECT_EQ(queue_output_event(1, 1, 0, 0), 1);   // the delivered events went back
    clear_deferred_calls();
    EXPECT_EQ(start_event_delivery(), 1);
}

// However often the start runs, one delivery step waits on the main loop: the deferred calls
// (32 at most) keep room, and each event is heard once.
TEST_F(DeferredEventTest, RepeatedStartsQueueOneStep)
{
    clear_deferred_calls();
    add_device_event_listener(&listen, 1, 0xFFFF, &first);
    // 40 is more than the deferred calls can hold, so a start that queued a new step each time
    // would fill them and leave no room below.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(start_event_delivery(), 1);
    int32_t room = 0;
    while (room < 40 && queue_deferred_call([](int32_t) {}, 0) == 1) ++room;
    EXPECT_EQ(room, 31) << "the step holds one place";
    ASSERT_EQ(queue_output_event(1, 3, 0, 0), 1);
    run_deferred_calls();
    // The second run would deliver the event again if a second step were waiting or the event had
    // stayed in the queue.
    run_deferred_calls();
    EXPECT_EQ(heard.size(), 1u);
    ASSERT_EQ(queue_output_event(1, 3, 0, 0), 1);
    run_deferred_calls();
    EXPECT_EQ(heard.size(), 2u) << "the step queued itself again, once";
}

}  // namespace
