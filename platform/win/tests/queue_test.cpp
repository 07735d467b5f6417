// The message queue: retrieval order, filters, sending within and across threads, quitting,
// registered messages and the deadlock report.

#include <atomic>

#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Runs the message queue through a top-level window that SetUp creates anew for each test, drains
// and checks for focus. Single-thread tests fill the queue and then take messages off one at a
// time, so whatever is left behind matters to the next step. Cross-thread tests use Worker, whose
// own thread creates a window and loops until the destructor posts a quit and joins. Because of
// that join, events and variables that a worker's handler uses have to be declared before the
// Worker, and a handler that is blocked has to be released before the Worker goes out of scope.
class QueueTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        w_ = top("W", 100, 100, 300, 200);
        // Drains what window creation queued, so that later peeks meet only what the test itself
        // adds. The focus check matters because injected keys go to the focused window.
        ASSERT_TRUE(pump_until_idle());
        ASSERT_EQ(focus_window(), w_);
    }
    // Makes each kind of message wait (posted, input, paint, timer), as the case asks.
    void make_pending(bool posted, bool input, bool paint, bool timer) {
        // The timer is due every 10 ms and the virtual clock jumps 20, so it has already expired
        // before the first peek.
        if (timer) {
            set_timer(w_, 3, 10);
            plat::VirtualClock::instance().advance(20);
        }
        if (paint) invalidate_rect(w_, nullptr, false);
        if (input) {
            InputEvent ev;
            ev.kind = InputKind::KeyDown;
            ev.vk = 'Q';
            inject_input(ev);
        }
        if (posted) post_message(w_, Msg::User + 1, 0, 0);
    }
    // Takes one message with no filter; 0 stands for an empty queue, which the last row of the
    // priority table expects.
    uint32_t first_taken() {
        Message m;
        return peek_message(m, {}, 0, 0, Pm::Remove) ? m.id : 0;
    }
    WinId w_;
};

TEST_F(QueueTest, PostedBeforeInputBeforePaintBeforeTimer) {
    struct Case {
        bool posted, input, paint, timer;
        uint32_t first;
    };
    // The first four rows drop the leading kind one by one, so {false, true, true, true} must give
    // KeyDown. The next three leave out a kind in between, and the last one queues nothing.
    const Case cases[] = {
        {true, true, true, true, Msg::User + 1}, {false, true, true, true, Msg::KeyDown},
        {false, false, true, true, Msg::Paint},  {false, false, false, true, Msg::Timer},
        {true, false, false, true, Msg::User + 1}, {false, true, false, true, Msg::KeyDown},
        {true, false, true, false, Msg::User + 1}, {false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        make_pending(c.posted, c.input, c.paint, c.timer);
        EXPECT_EQ(first_taken(), c.first) << c.posted << c.input << c.paint << c.timer;
        // Only one message was taken, so the others still wait. The timer is stopped first, then
        // the pump clears the rest before the next row.
        kill_timer(w_, 3);
        ASSERT_TRUE(pump_until_idle());
        // Lets go of Q, which would otherwise still be down when the next row presses it again.
        // Rows without a press get the release too.
        InputEvent up;
        up.kind = InputKind::KeyUp;
        up.vk = 'Q';
        inject_input(up);
        ASSERT_TRUE(pump_until_idle());
    }
}

TEST_F(QueueTest, AllFourComeInOrderAndPaintStaysUntilValidated) {
    make_pending(true, true, true, true);
    std::vector<uint32_t> got;
    Message m;
    // Five messages are expected; the sixth try shows that the queue is then empty, and the bound
    // ends the loop if paints kept coming.
    for (int i = 0; i < 6 && peek_message(m, {}, 0, 0, Pm::Remove); ++i) {
        got.push_back(m.id);
        // The size is read after the push, so 4 means User + 1, KeyDown, Paint, Paint. Taking a
        // Paint with Remove does not clear the invalid area; only this validation lets the timer
        // come through.
        if (m.id == Msg::Paint && got.size() == 4) validate_rect(w_, nullptr);  // the second look
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{Msg::User + 1, Msg::KeyDown, Msg::Paint, Msg::Paint, Msg::Timer}));
}

TEST_F(QueueTest, PeekFiltersByWindowAndRange) {
    const WinId kid = child(w_, 0, 0, 10, 10);
    const WinId other = top("Other", 500, 500, 100, 100);
    ASSERT_TRUE(pump_until_idle());
    // Four targets get four different numbers, so the id alone tells which target a peek picked.
    post_message(other, Msg::User + 1, 0, 0);
    post_message(kid, Msg::User + 2, 0, 0);
    post_message({}, Msg::User + 3, 0, 0);
    post_message(w_, Msg::User + 4, 0, 0);
    Message m;
    // A window filter takes the window and its descendants only.
    ASSERT_TRUE(peek_message(m, w_, 0, 0, Pm::NoRemove));
    // User + 1 was posted earlier but belongs to another top-level window, so it is passed over.
    // NoRemove leaves this message in place for the unfiltered peek further down.
    EXPECT_EQ(m.id, Msg::User + 2);
    // Window and range must both match: User + 2 is in the window's tree but below the range, and
    // User + 3 is in range but has no window.
    EXPECT_TRUE(peek_message(m, w_, Msg::User + 3, Msg::User + 9, Pm::Remove));
    EXPECT_EQ(m.id, Msg::User + 4);
    // Messages posted to the thread only.
    ASSERT_TRUE(peek_message(m, kThreadMessages, 0, 0, Pm::Remove));
    EXPECT_EQ(m.id, Msg::User + 3);
    EXPECT_FALSE(m.win);
    // User + 1 and User + 2 are still queued here, but they have windows and so do not count.
    EXPECT_FALSE(peek_message(m, kThreadMessages, 0, 0, Pm::Remove));
    // The range is inclusive.
    EXPECT_FALSE(peek_message(m, {}, Msg::User + 3, Msg::User + 3, Pm::Remove));
    ASSERT_TRUE(peek_message(m, {}, Msg::User + 1, Msg::User + 1, Pm::Remove));
    EXPECT_EQ(m.win, other);
    ASSERT_TRUE(peek_message(m, {}, 0, 0, Pm::Remove | Pm::NoYield));
    EXPECT_EQ(m.id, Msg::User + 2);
    EXPECT_FALSE(peek_message(m, {}, 0, 0, Pm::Remove));
    // A stale window filter is an error.
    const WinId gone = top("Gone", 0, 0, 50, 50);
    destroy_window(gone);
    // An error gives -1, not the 0 of a quit, so a loop has to test for > 0 as Worker does.
    EXPECT_EQ(get_message(m, gone, 0, 0), -1);
    EXPECT_EQ(plat::last_error(), WinError::InvalidWindowHandle);
}

TEST_F(QueueTest, QuitComesAfterPostedMessagesWhateverTheRange) {
    post_message(w_, Msg::User, 0, 0);
    post_quit_message(42);
    Message m;
    // The posted User message lies outside the Timer range, so nothing matches and the quit shows
    // through the filter. NoRemove leaves it pending.
    ASSERT_TRUE(peek_message(m, {}, Msg::Timer, Msg::Timer, Pm::NoRemove));
    EXPECT_EQ(m.id, Msg::Quit);
    // Without a range the posted message matches again and goes ahead of the quit.
    ASSERT_EQ(get_message(m), 1);
    EXPECT_EQ(m.id, Msg::User);
    ASSERT_EQ(get_message(m), 0);
    EXPECT_EQ(m.wp, 42u);
    // The quit is handed out once; taking it clears it.
    EXPECT_FALSE(peek_message(m, {}, 0, 0, Pm::Remove));
}

TEST_F(QueueTest, SendsRunAtOnceAndNest) {
    const WinId b = top("B", 0, 0, 50, 50);
    std::vector<std::pair<uint32_t, int>> calls;
    on(w_, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        // Messages below User go on to the default handling, so only the test's own sends are
        // recorded.
        if (msg < Msg::User) return std::nullopt;
        calls.push_back({msg, 0});
        if (msg == Msg::User + 1) return send_message(b, Msg::User + 2, 0, 0) + 1;
        return 100;
    });
    on(b, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg < Msg::User) return std::nullopt;
        calls.push_back({msg, 1});
        return send_message(w_, Msg::User + 3, 0, 0) * 2;
    });
    MessageTrace trace;
    // The innermost call returns 100 for User + 3, b doubles it to 200, and the outer call adds 1.
    EXPECT_EQ(send_message(w_, Msg::User + 1, 0, 0), 201);
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, int>>{{Msg::User + 1, 0}, {Msg::User + 2, 1}, {Msg::User + 3, 0}}));
    std::vector<int> depths;
    for (const TraceEntry& e : trace.entries())
        if (e.msg >= Msg::User) depths.push_back(e.depth);
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(in_send_message());
}

TEST_F(QueueTest, RegisteredMessagesShareNumbersByNameWithoutCase) {
    const uint32_t a = register_message("commdlg_SetRGBColor");
    EXPECT_GE(a, Msg::RegisteredFirst);
    EXPECT_LE(a, Msg::RegisteredLast);
    EXPECT_EQ(register_message("COMMDLG_SETRGBCOLOR"), a);
    const uint32_t b = register_message("commdlg_ColorOK");
    EXPECT_NE(b, a);
    EXPECT_EQ(register_message(""), 0u);
}

TEST_F(QueueTest, AFullQueueRefusesPosts) {
    // Nothing takes messages during the loop, so the count at the first refusal is the queue's
    // capacity.
    size_t posted = 0;
    while (post_message(w_, Msg::User, 0, 0)) ++posted;
    EXPECT_EQ(posted, kMaxPosted);
    EXPECT_EQ(plat::last_error(), WinError::NotEnoughQuota);
    // A handle that names no window reports its own error, even while the queue is full.
    EXPECT_FALSE(post_message(WinId{0x12345601}, Msg::User, 0, 0));
    EXPECT_EQ(plat::last_error(), WinError::InvalidWindowHandle);
}

TEST_F(QueueTest, TheGetMessageHookSeesAndChangesMessages) {
    // The hook is a lambda without captures, so what it records has to be static. Being static it
    // outlives the test, hence the clear.
    static std::vector<uint32_t> seen;
    seen.clear();
    const HookId h = set_hook(HookKind::GetMessage, [](int, uintptr_t, intptr_t lp) -> intptr_t {
        auto* m = reinterpret_cast<Message*>(lp);
        // The id is recorded before it is changed, so the list holds User + 1 while the peek
        // returns User + 9.
        seen.push_back(m->id);
        if (m->id == Msg::User + 1) m->id = Msg::User + 9;
        return 0;
    });
    post_message(w_, Msg::User + 1, 0, 0);
    Message m;
    ASSERT_TRUE(peek_message(m, {}, 0, 0, Pm::Remove));
    EXPECT_EQ(m.id, Msg::User + 9);
    EXPECT_EQ(seen, std::vector<uint32_t>{Msg::User + 1});
    EXPECT_TRUE(unhook(h));
    EXPECT_FALSE(unhook(h));
}

TEST_F(QueueTest, ModalLoopsRunTheMessageFilters) {
    static int code_seen = -1;
    // Static so that the callback can hand its own id to call_next_hook.
    static HookId filter;
    filter = set_hook(HookKind::MsgFilter, [](int code, uintptr_t wp, intptr_t lp) -> intptr_t {
        code_seen = code;
        // A nonzero result claims the message, and the rest of the chain is not asked.
        if (reinterpret_cast<Message*>(lp)->id == Msg::User + 7) return 1;
        return call_next_hook(filter, code, wp, lp);
    });
    Message m{w_, Msg::User + 7, 0, 0, 0, {}};
    EXPECT_TRUE(call_msg_filter(m, 2));
    EXPECT_EQ(code_seen, 2);
    m.id = Msg::User;
    EXPECT_FALSE(call_msg_filter(m, 0));
    unhook(filter);
    EXPECT_FALSE(call_msg_filter(m, 0));
}

// A thread with a window of its own, running a message loop until WM_QUIT.
class Worker {
public:
    // Returns only after the new thread has created its window and run on_ready, so win() is valid
    // at once. on_ready runs on the worker's thread, not the caller's.
    explicit Worker(std::function<void(WinId)> on_ready = nullptr) {
        thread_ = plat::Thread::create("win worker", [this, on_ready] {
            CreateInfo ci;
            ci.class_name = kClass;
            ci.title = "Worker";
            ci.style = Style::Popup;
            ci.x = 700;
            ci.y = 500;
            ci.width = ci.height = 100;
            win_ = create_window(ci);
            if (on_ready) on_ready(win_);
            // Set after on_ready, so that a test cannot send to the window before its handler is
            // installed.
            ready_.set();
            Message m;
            while (get_message(m) > 0) dispatch_message(m);
            return 0;
        });
        ready_.wait(plat::kInfinite);
    }
    // The quit makes get_message return 0 and the loop end. The join comes before the members go
    // away, since the thread uses them.
    ~Worker() {
        post_thread_message(thread_id(), Msg::Quit, 0, 0);
        thread_->join();
    }
    WinId win() const { return win_; }
    // Looked up through the window, so a test that needs the id after the thread has ended must
    // copy it beforehand.
    uint64_t thread_id() const { return window_thread(win_); }

private:
    plat::Event ready_{true, false};
    WinId win_;
    std::unique_ptr<plat::Thread> thread_;
};

TEST_F(QueueTest, SendToAnotherThreadWaitsAndRunsSendsBackMeanwhile) {
    std::atomic<uint64_t> ran_on{0};
    std::atomic<bool> in_send{false};
    on(w_, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        if (msg != Msg::User + 2) return std::nullopt;
        return static_cast<intptr_t>(wp) * 10;
    });
    const WinId main_win = w_;
    Worker worker([&](WinId w) {
        on(w, [&, main_win](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
            if (msg != Msg::User + 1) return std::nullopt;
            ran_on = current_thread_id();
            in_send = in_send_message();
            // Sent back to the waiting thread, which runs it while it waits.
            return send_message(main_win, Msg::User + 2, wp + 1, 0) + 1;
        });
    });
    // The worker sends 4 + 1 = 5 back, this thread answers 50 while it waits, and the worker adds
    // 1 to make 51.
    EXPECT_EQ(send_message(worker.win(), Msg::User + 1, 4, 0), 51);
    EXPECT_EQ(ran_on.load(), worker.thread_id());
    EXPECT_NE(ran_on.load(), current_thread_id());
    EXPECT_TRUE(in_send.load());
}

TEST_F(QueueTest, ReplyMessageLetsTheSenderGoOn) {
    plat::Event replied{true, false};
    plat::Event release{true, false};
    std::atomic<bool> finished{false};
    Worker worker([&](WinId w) {
        on(w, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
            if (msg != Msg::User) return std::nullopt;
            // The first reply releases the sender with 7. The second finds the message already
            // answered, and the 9 returned later does not reach the sender.
            EXPECT_TRUE(reply_message(7));
            EXPECT_FALSE(reply_message(8));
            replied.set();
            // Holds the procedure open until the test has looked at finished, which makes that
            // check independent of timing.
            release.wait(plat::kInfinite);
            finished = true;
            return 9;
        });
    });
    EXPECT_EQ(send_message(worker.win(), Msg::User, 0, 0), 7);
    replied.wait(plat::kInfinite);
    EXPECT_FALSE(finished.load());  // the sender has its answer while the procedure still runs
    release.set();
    // This thread is not handling a sent message, so there is nobody to reply to.
    EXPECT_FALSE(reply_message(1));
}

TEST_F(QueueTest, SendTimeoutGivesUpOnABusyThread) {
    plat::Event busy{true, false};
    plat::Event go{true, false};
    Worker worker([&](WinId w) {
        on(w, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
            if (msg == Msg::User) {
                busy.set();
                go.wait(plat::kInfinite);
                return 0;
            }
            if (msg == Msg::User + 1) return 5;
            return std::nullopt;
        });
    });
    // Posted, not sent, so this thread goes on while the worker blocks in its handler.
    post_message(worker.win(), Msg::User, 0, 0);
    // Without this wait the timed send could reach the worker before it is blocked and be
    // answered.
    busy.wait(plat::kInfinite);
    intptr_t r = -1;
    EXPECT_FALSE(send_message_timeout(worker.win(), Msg::User + 1, 0, 0, 100, &r));
    EXPECT_EQ(plat::last_error(), plat::Error::WaitTimeout);
    EXPECT_EQ(r, -1);
    go.set();
    // Once free, the worker answers again.
    EXPECT_TRUE(send_message_timeout(worker.win(), Msg::User + 1, 0, 0, 1000, &r));
    EXPECT_EQ(r, 5);
}

TEST_F(QueueTest, AThreadThatEndsTakesItsWindowsAlong) {
    // The ids are copied out of the inner scope, whose end joins the thread.
    WinId w;
    uint64_t tid = 0;
    {
        Worker worker;
        w = worker.win();
        tid = worker.thread_id();
        EXPECT_TRUE(is_window(w));
        EXPECT_TRUE(post_thread_message(tid, Msg::User, 0, 0));
    }
    EXPECT_FALSE(is_window(w));
    // Sending to a window that is gone returns 0 at once instead of waiting for a thread that has
    // ended.
    EXPECT_EQ(send_message(w, Msg::User, 0, 0), 0);
    EXPECT_FALSE(post_thread_message(tid, Msg::User, 0, 0));
    EXPECT_EQ(plat::last_error(), WinError::InvalidThreadId);
}

TEST_F(QueueTest, WaitMessageWakesForAPostFromAnotherThread) {
    // Times out, which also shows that no earlier message is there to end the real wait below.
    EXPECT_FALSE(wait_message_for(50));
    auto poster = plat::Thread::create("poster", [this] {
        plat::sleep_ms(30);
        post_message(w_, Msg::User + 5, 0, 0);
        return 0;
    });
    const uint32_t start = plat::clock_ms();
    wait_message();
    EXPECT_GE(plat::clock_ms() - start, 30u);
    Message m;
    // The wait only reports that something has arrived; the message still has to be taken.
    ASSERT_TRUE(peek_message(m, {}, 0, 0, Pm::Remove));
    EXPECT_EQ(m.id, Msg::User + 5);
    poster->join();
}

using QueueDeathTest = QueueTest;

TEST_F(QueueDeathTest, WaitingWithNothingLeftToHappenIsReportedAsADeadlock) {
    // This style runs the test again in a new process instead of going on from a bare fork, which
    // matters in a program with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Message m;
            while (peek_message(m, {}, 0, 0, Pm::Remove)) dispatch_message(m);
            get_message(m);
        },
        "deadlock");
}

}  // namespace
}  // namespace wintest
