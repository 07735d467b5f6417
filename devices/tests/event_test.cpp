/*
 * Pins how events keep their times, how a queue orders and holds them, how a parameter event's
 * ramp, attachment and archived form behave, and when automation passes an event on. Events and
 * controllers are reference counted: whoever makes one with new holds a reference, and a queue or
 * event that takes it adds its own, so the tests read refCount to see who still holds what. The
 * archive test writes through one archive, rewinds the stream and reads it back through a second
 * one.
 */
#include "devices/event.h"

#include <gtest/gtest.h>
#include <vector>
#include "devices/automation.h"
#include "devices/controller.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/values/value.h"

namespace {

// Lists the starts in link order, so a test can compare the whole queue at once. The cast holds
// because the tests put nothing but PEvent objects in.
std::vector<double> starts(const PEventQueue& queue)
{
    std::vector<double> result;
    for (CmIDLink* link = queue.first(); link != nullptr; link = link->next())
        result.push_back(static_cast<PEvent*>(link)->getStart());
    return result;
}

TEST(EventTest, NewEventAndEndNeverBeforeStart)
{
    PEvent event;
    EXPECT_EQ(event.getStart(), -1.0);
    EXPECT_EQ(event.getLength(), 0.0);
    EXPECT_EQ(event.getOffset(), 0.0);
    EXPECT_EQ(event.getEnd(), -1.0);
    event.setStart(10.0);
    // An end before the start gives length 0, not 4 - 10 = -6.
    event.setEnd(4.0);
    EXPECT_EQ(event.getLength(), 0.0);
    event.setEnd(14.0);
    // Moves the start from 10 to 11 and takes the same 1 off the length, so the end stays at 14.
    // The offset grows by what was cut from the front.
    event.trimStart(1.0);
    EXPECT_EQ(event.getStart(), 11.0);
    EXPECT_EQ(event.getEnd(), 14.0);
    EXPECT_EQ(event.getOffset(), 1.0);
    // 9 is more than the 3 that are left, so the length stops at 0.
    event.trimEnd(9.0);
    EXPECT_EQ(event.getLength(), 0.0);
}

TEST(EventTest, QueueKeepsStartOrderAndInsertionOrderForEqualStarts)
{
    PEventQueue queue;
    auto* firstTen = new PParamEvent(10.0, 1, 0.0f);
    auto* secondTen = new PParamEvent(10.0, 2, 0.0f);
    auto* five = new PParamEvent(5.0, 3, 0.0f);
    auto* zero = new PParamEvent(0.0, 4, 0.0f);
    // They go in as 10, 5, 10, 0: the second 10 has to land behind the first, the 5 and the 0 in
    // front of everything.
    for (PEvent* event : {static_cast<PEvent*>(firstTen), static_cast<PEvent*>(five),
                          static_cast<PEvent*>(secondTen), static_cast<PEvent*>(zero)})
        ASSERT_TRUE(queue.insertByTime(event));
    EXPECT_EQ(starts(queue), (std::vector<double>{0.0, 5.0, 10.0, 10.0}));
    EXPECT_EQ(queue.at(2), firstTen);
    EXPECT_EQ(queue.at(3), secondTen);
    EXPECT_EQ(firstTen->refCount(), 2);
    // The plain list entries are switched off.
    auto* other = new PParamEvent(1.0, 5, 0.0f);
    // A refused add takes no reference, so the count of this event stays 1 and the test has to
    // release it itself.
    EXPECT_FALSE(queue.add(other));
    EXPECT_FALSE(queue.removeEqual(five));
    EXPECT_FALSE(queue.contains(five));
    EXPECT_EQ(queue.find(five), nullptr);
    EXPECT_EQ(queue.count(), 4);
    EXPECT_EQ(other->refCount(), 1);
    other->release();
    for (PEvent* event : {firstTen, secondTen, five, zero})
        event->release();
    EXPECT_EQ(firstTen->refCount(), 1);  // the queue's reference is what is left
    queue.removeAll();
}

TEST(EventTest, ParameterRampFollowsTrims)
{
    struct Case {
        bool atStart;
        double delta;
        double start, length;
        float from, to;
    };
    // The ramp runs from 0 to 1 over a length of 4, so cutting 1 off either end moves that end's
    // value by 1/4: up to 0.25 at the start, down to 0.75 at the end.
    const Case cases[] = {
        {true, 1.0, 1.0, 3.0, 0.25f, 1.0f},
        {false, 1.0, 0.0, 3.0, 0.0f, 0.75f},
        {false, 5.0, 0.0, 0.0, 0.0f, 0.0f},  // past the start: length 0, end value = start value
    };
    for (const Case& c : cases) {
        PParamEvent event(0.0, 7, 0.0f);
        event.setEndValue(1.0f);
        event.setLength(4.0);
        if (c.atStart)
            event.trimStart(c.delta);
        else
            event.trimEnd(c.delta);
        EXPECT_EQ(event.getStart(), c.start);
        EXPECT_EQ(event.getLength(), c.length);
        EXPECT_FLOAT_EQ(event.getStartValue(), c.from);
        EXPECT_FLOAT_EQ(event.getEndValue(), c.to);
        // Unlike the plain event above, a trimmed parameter event keeps offset 0; its new start
        // value carries the cut instead.
        EXPECT_EQ(event.getOffset(), 0.0);
    }
}

TEST(EventTest, SharedAttachmentLivesWhileEitherEventHoldsIt)
{
    auto* attachment = new PController("attachment");
    auto* event = new PParamEvent(1.0, 2, 0.5f);
    event->setAttachment(attachment);
    auto* copy = static_cast<PParamEvent*>(event->clone());
    EXPECT_EQ(copy->refCount(), 1);
    EXPECT_EQ(copy->getTag(), 2);
    // One reference each for the test, the event and its clone: the clone shares the attachment
    // and does not copy it.
    EXPECT_EQ(attachment->refCount(), 3);
    event->release();
    EXPECT_EQ(attachment->refCount(), 2);
    EXPECT_EQ(copy->getAttachment(), attachment);
    copy->release();
    EXPECT_EQ(attachment->refCount(), 1);
    attachment->release();
}

TEST(EventTest, ParameterEventArchiveKeepsTagStartAndStartValue)
{
    PParamEvent event(12.5, 0x41424344, 0.75f);
    event.setLength(3.0);
    event.setEndValue(0.25f);
    FMemoryStream stream;
    {
        FArchive archive(stream, true);
        ASSERT_TRUE(event.write(archive));
    }
    EXPECT_EQ(stream.size(), 16);
    PParamEvent back;
    back.setLength(9.0);
    {
        stream.rewind();
        FArchive archive(stream, false);
        ASSERT_TRUE(back.read(archive));
    }
    EXPECT_EQ(back.getTag(), 0x41424344);
    EXPECT_EQ(back.getStart(), 12.5);
    EXPECT_FLOAT_EQ(back.getStartValue(), 0.75f);
    EXPECT_EQ(back.getLength(), 9.0);  // not stored: left as it was
    // Cut short: refused, nothing changes.
    FMemoryStream cut(stream.data(), 10);
    FArchive archive(cut, false);
    PParamEvent untouched(1.0, 3, 0.5f);
    EXPECT_FALSE(untouched.read(archive));
    EXPECT_EQ(untouched.getTag(), 3);
    EXPECT_EQ(untouched.getStart(), 1.0);
}

// Counts the events handed over.
class Receiver : public PController {
public:
    void receiveEvent(PParamEvent* event) override { received.push_back(event); }
    std::vector<PParamEvent*> received;
};

TEST(AutomationTest, PlayReachesTheControllerOnlyWhileReading)
{
    // Declared before the automation, so it outlives the pointer the automation is given.
    Receiver controller;
    PAutomation automation;
    automation.setController(&controller);
    PParamEvent event(0.0, 1, 0.5f);
    // Reading is off in a new automation, so this event is dropped.
    automation.play(&event);
    EXPECT_TRUE(controller.received.empty());
    // The switch handed out reaches setRead through the user path.
    UValue* read = automation.getReadSwitch();
    EXPECT_EQ(read->getTag(), PAutomation::kReadTag);
    read->setValueByUser(1);
    EXPECT_TRUE(automation.isReading());
    automation.play(&event);
    EXPECT_EQ(controller.received, std::vector<PParamEvent*>{&event});
    automation.getWriteSwitch()->setValueByUser(1);
    EXPECT_TRUE(automation.isWriting());
    // Reading is still on, but with no controller there is nobody to play to, and the count stays
    // at 1.
    automation.setController(nullptr);
    automation.play(&event);
    EXPECT_EQ(controller.received.size(), 1u);
}

}  // namespace
