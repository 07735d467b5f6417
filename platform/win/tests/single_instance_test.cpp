// One instance per program and user: the hand-over from a second process, a socket left by an
// instance that died, a first instance that does not answer, and the peer's bounds. These run
// on the real clock, since the other end is another process; every wait has a short limit.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/win/windows/single_instance.h"
#include "platform/win/win.h"

namespace {

using namespace plat::win;
using plat::Error;

constexpr uint32_t kHandOverMsg = Msg::App;
constexpr const char* kTargetClass = "InstanceTarget";
constexpr uint32_t kLimitMs = 10000;  // for anything that should take a moment

std::atomic<int> g_unique{0};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program name is unique to the test process and test, so tests in parallel never meet.
        program_ = "si-test-" + std::to_string(getpid()) + "-" + std::to_string(++g_unique);
        ASSERT_TRUE(start_headless());
        ClassInfo c;
        c.name = kTargetClass;
        c.proc = default_window_proc;
        ASSERT_NE(register_class(c), 0);
        CreateInfo ci;
        ci.class_name = kTargetClass;
        ci.style = Style::OverlappedWindow;
        target_ = create_window(ci);
        ASSERT_TRUE(target_);
    }
    void TearDown() override { reset_desktop(); }

    // Runs f in a child process; its answer is the child's exit code.
    static pid_t in_child(const std::function<int()>& f) {
        const pid_t pid = fork();
        if (pid == 0) _exit(f());
        return pid;
    }
    static int exit_code(pid_t pid) {
        const plat::Deadline deadline(kLimitMs);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (deadline.expired()) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            plat::sleep_ms(5);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The text of the next hand-over message to the target window, "" after the limit.
    std::string next_hand_over() {
        const plat::Deadline deadline(kLimitMs);
        Message m;
        while (!deadline.expired()) {
            if (!peek_message(m, target_, kHandOverMsg, kHandOverMsg, Pm::Remove)) {
                wait_message_for(100);
                continue;
            }
            EXPECT_EQ(m.wp, 0u);
            std::string text;
            EXPECT_TRUE(take_hand_over(m.lp, &text));
            EXPECT_FALSE(take_hand_over(m.lp, &text)) << "a token is spent once";
            return text;
        }
        return {};
    }

    std::string program_;
    WinId target_;
};

TEST_F(SingleInstanceTest, ASecondProcessHandsItsPathToTheFirstAndGetsTheAnswer) {
    SingleInstance first;
    ASSERT_EQ(first.acquire(program_), Error::Success);
    ASSERT_TRUE(first.serve(kTargetClass, kHandOverMsg));
    const std::string path = "C:\\Songs\\D\xE9mo.all";
    const pid_t second = in_child([&] {
        SingleInstance mine;
        if (mine.acquire(program_) != Error::AlreadyExists) return 10;
        return hand_over(program_, path) == Error::Success ? 0 : 11;
    });
    EXPECT_EQ(next_hand_over(), path);
    EXPECT_EQ(exit_code(second), 0);

    // Once the first instance is gone the name is free again, and nobody takes hand-overs.
    first.release();
    EXPECT_EQ(hand_over(program_, "x", 100), Error::FileNotFound);
    SingleInstance next;
    EXPECT_EQ(next.acquire(program_), Error::Success);
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadInstanceIsTakenOver) {
    const pid_t crashed = in_child([&] {
        SingleInstance mine;
        if (mine.acquire(program_) != Error::Success) return 10;
        _exit(0);  // dies holding everything: the kernel drops the mutex, the socket file stays
    });
    ASSERT_EQ(exit_code(crashed), 0);
    const std::string socket = instance_socket_path(program_);
    struct stat st{};
    ASSERT_EQ(lstat(socket.c_str(), &st), 0) << "the dead instance's socket is there";
    EXPECT_EQ(hand_over(program_, "x", 100), Error::WaitTimeout) << "nobody listens on it";

    SingleInstance first;
    ASSERT_EQ(first.acquire(program_), Error::Success);
    ASSERT_TRUE(first.serve(kTargetClass, kHandOverMsg));
    const pid_t second = in_child([&] { return hand_over(program_, "/tmp/a.all") == Error::Success ? 0 : 11; });
    EXPECT_EQ(next_hand_over(), "/tmp/a.all");
    EXPECT_EQ(exit_code(second), 0);
    // The socket lives in a folder only the user may enter.
    const std::string folder = socket.substr(0, socket.rfind('/'));
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST_F(SingleInstanceTest, AFirstInstanceThatDoesNotAnswerTimesOut) {
    SingleInstance first;
    ASSERT_EQ(first.acquire(program_), Error::Success);  // listening, never serving
    const uint32_t start = plat::clock_ms();
    EXPECT_EQ(hand_over(program_, "C:\\a.all", 200), Error::WaitTimeout);
    EXPECT_EQ(plat::last_error(), Error::WaitTimeout);
    EXPECT_GE(plat::clock_ms() - start, 200u);
    EXPECT_LT(plat::clock_ms() - start, 5000u);
}

TEST_F(SingleInstanceTest, AHandOverWithoutTheWindowOrBeyondTheBoundIsRefused) {
    SingleInstance first;
    ASSERT_EQ(first.acquire(program_), Error::Success);
    ASSERT_TRUE(first.serve("NoSuchWindowClass", kHandOverMsg));
    EXPECT_EQ(hand_over(program_, "C:\\a.all", kLimitMs), Error::AccessDenied);

    EXPECT_EQ(hand_over(program_, std::string(kMaxHandOverText + 1, 'a'), kLimitMs), Error::InvalidParameter);

    // A peer that announces more than the bound is answered with a refusal, unread.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = instance_socket_path(program_);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_EQ(write(fd, huge, sizeof huge), 4);
    char reply = 0;
    EXPECT_EQ(read(fd, &reply, 1), 1);
    EXPECT_EQ(reply, 'N');
    close(fd);
    Message m;
    EXPECT_FALSE(peek_message(m, target_, kHandOverMsg, kHandOverMsg, Pm::Remove));
    EXPECT_FALSE(take_hand_over(0, nullptr));
    EXPECT_FALSE(take_hand_over(12345678, nullptr));
}

}  // namespace
