/*
 * Exercises the program's single messenger, which carries messages to objects found by receiver
 * id, by name or by pointer. A send runs the handler at once and returns its answer, while a post
 * queues the message until deliverPosted or an idle pass. MsgTarget writes each arrival to a log,
 * so the tests check order by comparing whole logs, and CountedMessage shows when a queued message
 * is released. Since registrations and queue outlive a single test, the Messenger fixture undoes
 * them afterwards and checks that nothing is left.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/messenger.h"

namespace {

using Log = std::vector<std::string>;

// Logs "<name><message id>" for every message and answers what onMessage (or answer) says.
class MsgTarget : public CmObject {
    CM_DECLARE_CLASS(MsgTarget, CmObject)
public:
    MsgTarget() = default;
    MsgTarget(const MsgTarget& other) = default;
    MsgTarget(Log* log, std::string name) : log(log), name(std::move(name)) {}
    // gDependencies outlives the tests' targets and knows them by pointer, so a target leaves it
    // in both places, as the first and as the second partner of an entry. Messages still queued
    // for the target are not dropped here: the fixture or the test withdraws those.
    ~MsgTarget() override
    {
        gDependencies->purge(this);
        gDependencies->remove(this, nullptr);
        gDependencies->remove(nullptr, this);
    }

    // The entry is written before onMessage runs. When handlers send on to each other, the log
    // therefore shows the order of arrival and not the order in which the handlers finish.
    int32_t handleMessage(FMessage& message) override
    {
        if (log != nullptr)
            log->push_back(name + std::to_string(message.id()));
        return onMessage ? onMessage(message) : answer;
    }
    void update(CmObject*, int32_t code) override
    {
        if (log != nullptr)
            log->push_back(name + " update " + std::to_string(code));
    }

    Log* log = nullptr;
    std::string name;
    int32_t answer = 1;
    // Left empty, the target simply returns answer. A test sets it when the handler itself has to
    // act or look at the message.
    std::function<int32_t(FMessage&)> onMessage;
};
CM_DEFINE_CLASS(MsgTarget, 0);

// A message that counts the live instances, to see each release and destruction.
class CountedMessage : public FMessage {
public:
    explicit CountedMessage(int32_t id) : FMessage(id) { ++live; }
    ~CountedMessage() override { --live; }
    static inline int live = 0;
};

// Every test leaves the program's messenger as it found it: its registrations go, and
// nothing stays queued.
class Messenger : public ::testing::Test {
protected:
    // Runs after the test body but before the fixture's members are destroyed, so a, b and c still
    // exist while the messenger lets go of them.
    void TearDown() override
    {
        // An id or name that the test has already removed is harmless here, since unregistering it
        // again only answers false.
        for (int32_t id : ids_)
            FMessenger::unregisterReceiver(id);
        for (const std::string& name : names_)
            FMessenger::unregisterName(name.c_str());
        // Posting needs no registration, so messages may wait for a target that the two loops
        // above never touched.
        for (MsgTarget* target : {&a, &b, &c})
            FMessenger::withdraw(target);
        // Without an argument the count covers every receiver, so a message left for some other
        // object is noticed too.
        EXPECT_EQ(FMessenger::postedCount(), 0);
        EXPECT_EQ(CountedMessage::live, liveBefore_);
    }

    // Remembers the id even if the test later removes it, so that a test which stops at a failed
    // assertion still leaves no receiver behind.
    int32_t enrol(MsgTarget& target)
    {
        const int32_t id = FMessenger::registerReceiver(&target);
        ids_.push_back(id);
        return id;
    }
    // The name is noted before the outcome is known. A refused name is then listed twice, and the
    // second removal in TearDown finds nothing.
    bool enrolName(const std::string& name, MsgTarget& target)
    {
        names_.push_back(name);
        return FMessenger::registerName(name.c_str(), &target);
    }

    Log log;
    // Declared after log, so the targets are destroyed before the log they point to.
    MsgTarget a{&log, "a"}, b{&log, "b"}, c{&log, "c"};

private:
    std::vector<int32_t> ids_;
    std::vector<std::string> names_;
    // Read anew for each test, because the framework builds a fresh fixture object every time.
    int liveBefore_ = CountedMessage::live;
};

TEST_F(Messenger, SendsByIdToTheReceiverAndAnswersItsAnswer)
{
    const int32_t idA = enrol(a);
    const int32_t idB = enrol(b);
    FMessage message(2001);
    // The answer comes back unchanged. A handler's 0 looks just like an undelivered message to the
    // caller, so only the log proves that the third send arrived.
    for (int32_t answer : {1, -1, 0}) {
        a.answer = answer;
        EXPECT_EQ(FMessenger::send(idA, message), answer);
    }
    b.answer = -1;
    EXPECT_EQ(FMessenger::send(idB, message), -1);
    EXPECT_EQ(log, (Log{"a2001", "a2001", "a2001", "b2001"}));

    // Unknown ids and a removed receiver: 0 and nothing delivered.
    log.clear();
    EXPECT_EQ(FMessenger::send(0, message), 0);
    // -1 is also what registerReceiver answers for null, so sending to a failed registration
    // reaches nobody.
    EXPECT_EQ(FMessenger::send(-1, message), 0);
    EXPECT_TRUE(FMessenger::unregisterReceiver(idA));
    EXPECT_FALSE(FMessenger::unregisterReceiver(idA));
    EXPECT_EQ(FMessenger::send(idA, message), 0);
    EXPECT_EQ(FMessenger::send(idB, message), -1);
    EXPECT_EQ(log, (Log{"b2001"}));
}

TEST_F(Messenger, ReceiverIdsCountUpFrom1000AndAreNeverReused)
{
    const int32_t first = enrol(a);
    // Only a lower bound: other tests in the same process may have used up ids. The exact steps
    // are checked from here on, relative to first.
    EXPECT_GE(first, 1000);
    EXPECT_TRUE(FMessenger::unregisterReceiver(first));
    const int32_t second = enrol(a);
    const int32_t third = enrol(a);  // the same object again: another receiver
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    FMessage message(7);
    // The old id stays dead although the same object is registered again under two new ones. A
    // sender with an outdated id can therefore not hit a later receiver.
    EXPECT_EQ(FMessenger::send(first, message), 0);
    EXPECT_EQ(FMessenger::send(second, message), 1);
    EXPECT_EQ(FMessenger::send(third, message), 1);
    EXPECT_EQ(log, (Log{"a7", "a7"}));

    // Called directly and not through enrol, since there is no id to remove afterwards.
    EXPECT_EQ(FMessenger::registerReceiver(nullptr), -1);
}

TEST_F(Messenger, SendsByNameAndKeepsTheFirstRegistrationOfAName)
{
    EXPECT_TRUE(enrolName("MsgTest.Window", a));
    EXPECT_TRUE(enrolName("MsgTest.Other", b));
    EXPECT_FALSE(enrolName("MsgTest.Window", b));  // taken: a keeps it
    EXPECT_TRUE(enrolName("MsgTest.window", c));   // names compare case-sensitively
    a.answer = -1;

    FMessage message("closeWindow");
    EXPECT_EQ(FMessenger::sendByName("MsgTest.Window", message), -1);
    EXPECT_EQ(FMessenger::sendByName("MsgTest.Other", message), 1);
    EXPECT_EQ(FMessenger::sendByName("MsgTest.Missing", message), 0);
    EXPECT_EQ(FMessenger::sendByName(nullptr, message), 0);
    // Taken from the message, so the expected log does not repeat the number computed for
    // "closeWindow".
    const std::string id = std::to_string(message.id());
    // Two entries for four sends: the missing and the null name deliver nothing, and c, whose name
    // differs only in case, is not reached.
    EXPECT_EQ(log, (Log{"a" + id, "b" + id}));

    // Unregistered, the name reaches nobody and is free for another object.
    log.clear();
    EXPECT_TRUE(FMessenger::unregisterName("MsgTest.Window"));
    EXPECT_FALSE(FMessenger::unregisterName("MsgTest.Window"));
    EXPECT_FALSE(FMessenger::unregisterName(nullptr));
    EXPECT_EQ(FMessenger::sendByName("MsgTest.Window", message), 0);
    EXPECT_TRUE(enrolName("MsgTest.Window", b));
    EXPECT_EQ(FMessenger::sendByName("MsgTest.Window", message), 1);
    EXPECT_EQ(log, (Log{"b" + id}));

    // The messenger is called directly because enrolName takes a std::string, which cannot be made
    // from null.
    EXPECT_FALSE(FMessenger::registerName(nullptr, &a));
    EXPECT_FALSE(FMessenger::registerName("MsgTest.Null", nullptr));
}

TEST_F(Messenger, DeliversPostedMessagesOldestFirstIncludingThosePostedDuringDelivery)
{
    // a posts 3 to c while handling 1: it comes after 2, in the same delivery.
    a.onMessage = [this](FMessage&) {
        // The new message is handed over with its only reference, so the handler has nothing to
        // release.
        EXPECT_TRUE(FMessenger::post(&c, new FMessage(3)));
        return 1;
    };
    EXPECT_TRUE(FMessenger::post(&a, new FMessage(1)));
    EXPECT_TRUE(FMessenger::post(&b, new FMessage(2)));
    // The total covers all targets, the count with an argument only the messages waiting for that
    // one.
    EXPECT_EQ(FMessenger::postedCount(), 2);
    EXPECT_EQ(FMessenger::postedCount(&a), 1);
    EXPECT_TRUE(log.empty());  // nothing is delivered before deliverPosted

    // Goes on until the queue is empty and not only through the two messages present at the start:
    // 1 adds 3 behind 2, which gives a1, b2, c3.
    FMessenger::deliverPosted();
    EXPECT_EQ(log, (Log{"a1", "b2", "c3"}));
    EXPECT_EQ(FMessenger::postedCount(), 0);

    log.clear();
    FMessenger::deliverPosted();
    EXPECT_TRUE(log.empty());
}

TEST_F(Messenger, ReleasesEachPostedMessageOnceAfterItsHandlerReturns)
{
    // One without a kept reference, destroyed after delivery; one the poster keeps.
    auto* transient = new CountedMessage(1);
    // A stack object must never be released down to zero. The extra reference raises its count to
    // 2, delivery gives one back, and 1 remains.
    CountedMessage kept(2);
    kept.addRef();
    // Taken with both messages alive, so the expected drop of one below is the transient message
    // alone.
    const int live = CountedMessage::live;
    a.onMessage = [&](FMessage& message) {
        EXPECT_EQ(CountedMessage::live, live);  // still alive while handled
        // Still 1 while handled: posting takes over the poster's reference and adds none of its
        // own.
        EXPECT_EQ(message.refCount(), 1);
        return 1;
    };
    b.onMessage = [&](FMessage& message) {
        EXPECT_EQ(message.refCount(), 2);
        return 1;
    };
    FMessenger::post(&a, transient);
    FMessenger::post(&b, &kept);
    FMessenger::deliverPosted();
    EXPECT_EQ(log, (Log{"a1", "b2"}));
    EXPECT_EQ(CountedMessage::live, live - 1);
    EXPECT_EQ(kept.refCount(), 1);
}

// The rule for callers is that post takes the message whether or not it succeeds. After a false
// answer the caller must not release it again, and here the unchanged live count proves the
// release.
TEST_F(Messenger, PostingThatCannotQueueReleasesTheMessage)
{
    const int live = CountedMessage::live;
    EXPECT_FALSE(FMessenger::post(nullptr, new CountedMessage(1)));
    // The name is looked up when the message is posted, so an unknown one fails at once and
    // nothing waits for a later registration.
    EXPECT_FALSE(FMessenger::postByName("MsgTest.Nobody", new CountedMessage(2)));
    EXPECT_FALSE(FMessenger::post(&a, nullptr));
    EXPECT_FALSE(FMessenger::postByName("MsgTest.Nobody", nullptr));
    EXPECT_EQ(CountedMessage::live, live);
    EXPECT_EQ(FMessenger::postedCount(), 0);

    ASSERT_TRUE(enrolName("MsgTest.Poster", b));
    EXPECT_TRUE(FMessenger::postByName("MsgTest.Poster", new CountedMessage(3)));
    FMessenger::deliverPosted();
    EXPECT_EQ(log, (Log{"b3"}));
    EXPECT_EQ(CountedMessage::live, live);
}

TEST_F(Messenger, AnObjectLeavingItsLastRegistrationLosesItsWaitingMessages)
{
    // Follows the queue through the test: three messages are added, removing a leaves one, a
    // fourth makes two, and the last removal of b brings the count back to this value.
    const int live = CountedMessage::live;
    const int32_t idA = enrol(a);
    const int32_t idB = enrol(b);
    ASSERT_TRUE(enrolName("MsgTest.B", b));
    FMessenger::post(&a, new CountedMessage(1));
    FMessenger::post(&b, new CountedMessage(2));
    // Queued behind b's message, so a's messages are not next to each other and b's has to survive
    // between them.
    FMessenger::post(&a, new CountedMessage(3));

    // a has no registration left: its two messages are released, undelivered.
    EXPECT_TRUE(FMessenger::unregisterReceiver(idA));
    EXPECT_EQ(FMessenger::postedCount(&a), 0);
    EXPECT_EQ(CountedMessage::live, live + 1);
    // b still stands under its name, so its message waits.
    EXPECT_TRUE(FMessenger::unregisterReceiver(idB));
    EXPECT_EQ(FMessenger::postedCount(&b), 1);
    FMessenger::post(&b, new CountedMessage(4));
    // The name was b's last registration, so messages 2 and 4 go together, including the one
    // posted after the receiver id was removed.
    EXPECT_TRUE(FMessenger::unregisterName("MsgTest.B"));
    EXPECT_EQ(FMessenger::postedCount(), 0);
    EXPECT_EQ(CountedMessage::live, live);

    FMessenger::deliverPosted();
    EXPECT_TRUE(log.empty());
}

TEST_F(Messenger, AHandlerThatDestroysAnotherObjectWithdrawsItsMessages)
{
    // An object that was never registered withdraws its messages itself before it goes.
    auto* doomed = new MsgTarget(&log, "d");
    a.onMessage = [&](FMessage&) {
        // Answers how many messages were dropped, here 2 and 4. This happens while deliverPosted
        // is in the middle of the queue, which must still go on to b's message.
        EXPECT_EQ(FMessenger::withdraw(doomed), 2);
        // Only after the withdrawal: the queue refers to its targets by pointer and would
        // otherwise deliver to a deleted object.
        delete doomed;
        return 1;
    };
    FMessenger::post(&a, new FMessage(1));
    FMessenger::post(doomed, new FMessage(2));
    FMessenger::post(&b, new FMessage(3));
    FMessenger::post(doomed, new FMessage(4));
    FMessenger::deliverPosted();
    EXPECT_EQ(log, (Log{"a1", "b3"}));
    EXPECT_EQ(FMessenger::withdraw(nullptr), 0);
}

TEST_F(Messenger, HandlersMaySendAgainAndUnregisterTheirOwnReceiver)
{
    const int32_t idA = enrol(a);
    const int32_t idB = enrol(b);
    int depth = 0;
    // a forwards to b, which sends back to a; the third a answers -1. On the way out the
    // second a removes its own receiver while the first is still being sent to.
    a.onMessage = [&](FMessage& message) {
        // Each call keeps its own level because depth only grows. When the second and first calls
        // resume, depth is already 3.
        const int level = ++depth;
        if (level > 2)
            return -1;
        const int32_t answer = FMessenger::send(idB, message);
        // On the way out level 2 comes first and removes the receiver (true). Level 1 then finds
        // it gone (false), although the send that reached it has not yet returned.
        EXPECT_EQ(FMessenger::unregisterReceiver(idA), level == 2);
        return answer;
    };
    b.onMessage = [&](FMessage& message) { return FMessenger::send(idA, message); };
    FMessage message(2000);
    EXPECT_EQ(FMessenger::send(idA, message), -1);
    EXPECT_EQ(log, (Log{"a2000", "b2000", "a2000", "b2000", "a2000"}));
    // The outer send ended normally with -1, but the id is now unknown.
    EXPECT_EQ(FMessenger::send(idA, message), 0);
}

TEST_F(Messenger, TheIdlePassDeliversPostedMessagesBeforeItFlushesTheirChanges)
{
    // The handler's deferred change is flushed in the same pass.
    c.addDependent(&b);
    a.onMessage = [this](FMessage&) {
        // Only notes the change. With the flush before the delivery, b's update would wait for the
        // next pass and the log would end after a1.
        c.changedLater(5);
        return 1;
    };
    UController controller;
    controller.setHooks({});
    FMessenger::post(&a, new FMessage(1));
    controller.idlePass();
    EXPECT_EQ(log, (Log{"a1", "b update 5"}));
}

TEST(MessengerRecords, AreRegisteredAndThereIsOneMessenger)
{
    struct Case {
        const char* name;
        const char* base;
        bool hasFactory;
    };
    for (const Case& c : {Case{"FMessenger", "CmObject", false}, Case{"FReceiver", "FAssociation", true}}) {
        SCOPED_TRACE(c.name);
        const FClass* record = gClassRegistry->find(c.name);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->baseName(), c.base);
        EXPECT_EQ(record->version(), 0);
        // A messenger cannot be made by name, since there is only the one behind gMessenger. The
        // null from clone() below serves the same rule.
        EXPECT_EQ(record->factory() != nullptr, c.hasFactory);
    }
    // FReceiver's record names this base and isKindOf accepts it, yet it has no record of its own
    // that find could return.
    EXPECT_EQ(gClassRegistry->find("FAssociation"), nullptr);

    ASSERT_NE(gMessenger, nullptr);
    EXPECT_EQ(FMessenger::instance(), gMessenger);
    EXPECT_EQ(gMessenger->clone(), nullptr);

    CmObject* receiver = gClassRegistry->newInstance("FReceiver");
    ASSERT_NE(receiver, nullptr);
    EXPECT_TRUE(receiver->isKindOf("FAssociation"));
    EXPECT_EQ(static_cast<FReceiver*>(receiver)->target(), nullptr);
    // Made without arguments, a receiver has no target but does get an id from the same range as
    // registered ones.
    EXPECT_GE(static_cast<FReceiver*>(receiver)->id(), 1000);
    delete receiver;
}

TEST(MessengerRecords, ReceiversCompareByIdSigned)
{
    struct Case {
        int32_t left, right, expected;
    };
    // -5 against 3 would come out reversed if the ids were compared as unsigned numbers, and
    // INT32_MIN against INT32_MAX would overflow if compare simply subtracted them.
    for (const Case& c : {Case{1000, 1000, 0}, Case{1001, 1000, 1}, Case{1000, 1001, -1},
                          Case{-5, 3, -1}, Case{3, -5, 1}, Case{INT32_MIN, INT32_MAX, -1}}) {
        const FReceiver left(c.left, nullptr), right(c.right, nullptr);
        EXPECT_EQ(left.compare(&right), c.expected) << c.left << " vs " << c.right;
    }
}

TEST(MessengerExit, ReleasesTheMessagesStillQueuedWithoutDeliveringThem)
{
    // At exit the messenger's destructor releases the message (exit code 7); a delivery
    // would end the process with 9 first.
    class ExitMessage : public FMessage {
    public:
        ExitMessage() : FMessage(1) {}
        // _Exit ends the process on the spot with this code and runs no further destructors, so
        // the code shows which event came first.
        ~ExitMessage() override { std::_Exit(7); }
    };
    // The statement runs in a child process, so its exit does not end the test program. A code of
    // 0 would mean that std::exit finished without the message ever being released.
    EXPECT_EXIT(
        {
            static MsgTarget target;
            target.onMessage = [](FMessage&) -> int32_t { std::_Exit(9); };
            FMessenger::post(&target, new ExitMessage);
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
