/*
 * Checks the controller's idle pass, its small services and the separate idle_step function.
 * Views, hooks and a dependent object write into one trace, so that comparing it with an expected
 * list proves both what ran and in which order. Deferred changes go through the global dependency
 * table, which outlives the tests; subjects and watchers therefore have to be taken out of it
 * before they are destroyed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/startup_hooks.h"
#include "platform/base/clock.h"
#include "platform/win/input/input.h"

namespace {

using Trace = std::vector<std::string>;

class TracedView final : public UIdleView {
public:
    TracedView(Trace& trace, std::string name) : trace_(trace), name_(std::move(name)) {}
    void idle() override
    {
        // The name is recorded before the action runs, so whatever a nested pass records comes
        // after it.
        trace_.push_back(name_);
        if (action)
            action();
    }
    std::function<void()> action;

private:
    Trace& trace_;
    std::string name_;
};

class CtlClient : public CmObject {
    CM_DECLARE_CLASS(CtlClient, CmObject)
public:
    CtlClient() = default;
    CtlClient(const CtlClient& other) = default;
    std::string name;
};
CM_DEFINE_CLASS(CtlClient, 0);

// Records the deferred changes that reach it.
class CtlWatcher : public CmObject {
    CM_DECLARE_CLASS(CtlWatcher, CmObject)
public:
    CtlWatcher() = default;
    CtlWatcher(const CtlWatcher& other) = default;
    // Without this a later change could still be delivered to the destroyed watcher.
    ~CtlWatcher() override { gDependencies->remove(nullptr, this); }
    void update(CmObject*, int32_t code) override
    {
        if (trace != nullptr)
            trace->push_back("update " + std::to_string(code));
    }
    Trace* trace = nullptr;
};
CM_DEFINE_CLASS(CtlWatcher, 0);

class Controller : public ::testing::Test {
protected:
    Controller()
    {
        watcher.trace = &trace;
        subject.addDependent(&watcher);
        // Each hook leaves its own word in the trace; the last one stays empty. The tick hook
        // casts without a check, so the idle clients of these tests must be CtlClients.
        controller.setHooks({[this] { trace.push_back("track"); },
                             [this](CmObject& client) {
                                 trace.push_back("tick " + static_cast<CtlClient&>(client).name);
                             },
                             [this] { trace.push_back("posted"); },
                             {}});
    }
    ~Controller() override
    {
        // The members are destroyed after this body, so subject is still alive while the table
        // forgets its pending changes and its dependents.
        gDependencies->purge(&subject);
        gDependencies->remove(&subject, nullptr);
    }

    Trace trace;
    CtlClient subject;  // any object can be a subject
    CtlWatcher watcher;
    UController controller;
};

TEST_F(Controller, IdlePassRunsTrackingViewsClientsPostedMessagesThenTheFlush)
{
    TracedView a(trace, "view a"), b(trace, "view b");
    CtlClient x, y;
    x.name = "x";
    y.name = "y";
    controller.addIdleView(&a);
    controller.addIdleView(&b);
    controller.addIdleClient(&x);
    controller.addIdleClient(&y);
    controller.addIdleClient(&x);  // listed twice: two ticks
    // Only queued here: the update shows up in the trace after the posted messages, when the pass
    // flushes.
    subject.changedLater(3);

    EXPECT_TRUE(controller.idlePass());
    EXPECT_EQ(trace, (Trace{"track", "view a", "view b", "tick x", "tick y", "tick x", "posted",
                            "update 3"}));

    trace.clear();
    // Takes out one listing, the first: x, y, x becomes y, x.
    controller.removeIdleClient(&x);
    controller.forgetView(&a);
    // Answers the previous state, hence false now and true when it is switched back. While
    // suspended, the pass leaves out the tracking hook.
    EXPECT_FALSE(controller.setTrackingSuspended(true));
    controller.idlePass();
    EXPECT_EQ(trace, (Trace{"view b", "tick y", "tick x", "posted"}));
    EXPECT_TRUE(controller.setTrackingSuspended(false));

    // flushChanges delivers at once and answers false.
    trace.clear();
    subject.changedLater(4);
    EXPECT_FALSE(controller.flushChanges());
    EXPECT_EQ(trace, (Trace{"update 4"}));
}

TEST_F(Controller, ViewsForgottenDuringThePassAreSkippedAndViewsAddedAreCalled)
{
    TracedView a(trace, "a"), c(trace, "c"), d(trace, "d");
    auto* b = new TracedView(trace, "b");  // freed by a: calling it afterwards would fault
    controller.addIdleView(&a);
    controller.addIdleView(b);
    controller.addIdleView(&c);
    a.action = [&] {
        controller.forgetView(b);
        delete b;
        controller.addIdleView(&d);
        a.action = nullptr;
    };
    // Clears the hooks, so the trace holds view names only.
    controller.setHooks({});
    controller.idlePass();
    // Once b is gone c moves into its place and must not be skipped; d, appended during the pass,
    // is still reached by it.
    EXPECT_EQ(trace, (Trace{"a", "c", "d"}));
}

TEST_F(Controller, ANestedPassKeepsTheOuterPassInStep)
{
    // a runs a nested pass once; in it b forgets a, which moves both passes' places back.
    TracedView a(trace, "a"), b(trace, "b"), c(trace, "c");
    controller.addIdleView(&a);
    controller.addIdleView(&b);
    controller.addIdleView(&c);
    bool nested = false;
    a.action = [&] {
        if (!nested) {
            nested = true;
            controller.idlePass();
        }
    };
    b.action = [&] { controller.forgetView(&a); };
    controller.setHooks({});
    // The outer pass calls a and stands at place 1. The nested pass calls a, then b, which forgets
    // a: the list is now b, c, the nested place drops from 2 to 1 and the outer one from 1 to 0.
    // The nested pass goes on with c, the outer one with b and c. Had the outer place stayed at 1,
    // b would be missing from its part.
    controller.idlePass();
    EXPECT_EQ(trace, (Trace{"a", "a", "b", "c", "b", "c"}));
}

TEST(ControllerServices, AnswerTheirFixedValuesAndNamesWithoutState)
{
    {
        UController controller;
        EXPECT_EQ(the_controller, &controller);
        EXPECT_EQ(controller.windowMode(), 0);
        EXPECT_EQ(controller.getMenuBar(), nullptr);
        EXPECT_FALSE(controller.commandHook(0, 4501));
        EXPECT_FALSE(controller.isRunning());
        EXPECT_TRUE(controller.isKindOf("CmObject"));
        FClass* record = gClassRegistry->find("UController");
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->baseName(), "CmObject");
        EXPECT_EQ(controller.classRecord(), record);
    }
    EXPECT_EQ(the_controller, nullptr);
    EXPECT_EQ(UController(1).windowMode(), 1);

    struct Name {
        int32_t bit;
        const char* text;
    };
    // Only a single known bit has a name. A combination such as 3, which is 1 and 2 together,
    // gives the question marks, as do 0, an unknown bit and -1.
    for (const Name& n : {Name{1, "Shift+"}, Name{2, "Alt+"}, Name{4, "Ctrl+"}, Name{8, "Meta+"},
                          Name{16, "Caps+"}, Name{3, "???"}, Name{0, "???"}, Name{32, "???"},
                          Name{-1, "???"}})
        EXPECT_STREQ(UController::modifierName(n.bit), n.text) << n.bit;
}

TEST(ControllerServices, MouseButtonsAreTheButtonsHeldNow)
{
    UController controller;
    controller.setMouseState(5, 6, 1);  // what was tracked earlier is not the answer
    struct Case {
        int button;  // of the hardware: 1 left, 2 right, 3 middle
        int32_t bit;
    };
    // The hardware numbers do not map in order: right, 2, gives bit 4 and middle, 3, gives bit 2.
    // Each case releases its button again, so the next one starts with none held.
    for (const Case& c : {Case{1, 1}, Case{2, 4}, Case{3, 2}}) {
        plat::win::InputEvent event;
        event.kind = plat::win::InputKind::ButtonDown;
        event.button = c.button;
        plat::win::inject_input(event);
        EXPECT_EQ(controller.mouseButtons(), c.bit) << c.button;
        event.kind = plat::win::InputKind::ButtonUp;
        plat::win::inject_input(event);
        EXPECT_EQ(controller.mouseButtons(), 0) << c.button;
    }
    // The injected events have not touched the tracked state set at the top.
    EXPECT_EQ(controller.trackedMouseButtons(), 1);
}

TEST(ControllerServices, WaitPollsThePlatformClock)
{
    plat::VirtualClockScope vc(1000);
    const uint32_t before = UController::tickCount();
    EXPECT_GE(before, 1000u);
    const uint32_t end = UController::wait(50);
    // The unsigned difference stays right even if the tick counter wraps. The wait may overshoot,
    // but by less than 10 ticks.
    EXPECT_GE(end - before, 50u);
    EXPECT_LT(end - before, 60u);
    const uint32_t again = UController::wait(0);
    EXPECT_LT(again - end, 3u);
}

// At namespace scope because the hook's lambda captures nothing.
bool terminated = false;

TEST(ControllerServices, TheProgramsControllerRunsTheShutDownHooksAndACopyDoesNot)
{
    terminated = false;
    FTerminator hook([] { return terminated = true; }, "ControllerTest");
    auto* controller = new UController;
    CmObject* copy = controller->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(the_controller, controller);
    // Destroys the copy, which must neither run the hook nor clear the_controller.
    copy->release();
    EXPECT_FALSE(terminated);
    delete controller;
    EXPECT_TRUE(terminated);
    EXPECT_EQ(the_controller, nullptr);
}

TEST(IdleStep, RunsTheDeferredCallsYieldsFlushesThenPollsThePointer)
{
    Trace trace;
    CtlClient subject;
    CtlWatcher watcher;
    watcher.trace = &trace;
    subject.addDependent(&watcher);
    bool discarded = false;
    // The deferred call queues a change, so the update standing before the pointer in the trace
    // proves that the flush comes between the two.
    set_idle_step_hooks({[&] {
                             trace.push_back("deferred");
                             subject.changedLater(1);
                         },
                         [&](bool discardOnAlt) {
                             trace.push_back("pointer");
                             discarded = discardOnAlt;
                             return int32_t(4);
                         }});
    EXPECT_EQ(idle_step(true), 4);
    EXPECT_TRUE(discarded);
    EXPECT_EQ(trace, (Trace{"deferred", "update 1", "pointer"}));
    // Passes false for the discard flag and turns the hook's 4 into true.
    EXPECT_TRUE(poll_mouse_buttons());
    EXPECT_FALSE(discarded);

    // The hooks refer to locals of this test by reference, so they must be gone before it returns.
    set_idle_step_hooks({});
    EXPECT_EQ(idle_step(false), 0);  // no pointer: no button held
    EXPECT_FALSE(poll_mouse_buttons());
    gDependencies->remove(&subject, nullptr);
}

}  // namespace
