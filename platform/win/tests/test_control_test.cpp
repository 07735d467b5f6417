// The test control channel: when it says the program is idle, and the pixels it hands over.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/host/test_control.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;
namespace fs = std::filesystem;

// The channel runs on the test's own thread: a test starts it, connects as a client, sends a
// command and pumps so that the program can answer. SetUp only prepares the socket path and the
// variable, because the tests differ in what must exist before start_test_control.
class TestControl : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // The process id keeps test runs going on at the same time out of each other's directory.
        dir_ = fs::temp_directory_path() / ("lumisel-control-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "control").string();
        ::setenv("LUMISEL_CONTROL", path_.c_str(), 1);
    }
    void TearDown() override {
        // Still -1 in a test that never connected. The client goes first, then the channel, and
        // the directory last, once no socket in it is in use.
        if (client_ >= 0) ::close(client_);
        stop_test_control();
        ::unsetenv("LUMISEL_CONTROL");
        fs::remove_all(dir_);
        DesktopTest::TearDown();
    }
    // Connecting to a listening Unix socket succeeds before the other side accepts, so this works
    // without pumping first.
    void connect_client() {
        client_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // At most size - 1 bytes are copied into a zeroed struct, which keeps the path terminated.
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    void send(const std::string& text) {
        // MSG_NOSIGNAL turns a closed peer into a failed assertion; otherwise SIGPIPE would end
        // the whole test program.
        ASSERT_EQ(::send(client_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // What the program answered so far.
    std::string answered() {
        char buffer[1 << 16];
        for (;;) {
            // Must not block: the program that answers runs on this same thread, and a waiting
            // read would keep it from getting there. The text gathers in got_ over several calls,
            // so a test clears it before expecting a second answer.
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return got_;
            got_.append(buffer, static_cast<size_t>(n));
        }
    }
    fs::path dir_;
    std::string path_;
    int client_ = -1;
    std::string got_;
};

TEST_F(TestControl, IdleWaitsForPaintingAndForATimerThatStillDraws) {
    ASSERT_TRUE(start_test_control());
    const WinId w = top("W", 100, 100, 200, 100);
    int fires = 0;
    int drawn_at = 0;
    on(w, [&](WinId win, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg != Msg::Timer) return std::nullopt;
        ++fires;
        if (fires <= 3) {   // the first three ticks change the window's pixels, then it rests
            const plat::gfx::DcId dc = get_dc(win);
            // Red 60, 120 and 180 on the three ticks, so each fill really alters pixels.
            const plat::gfx::GdiId brush = plat::gfx::brush_solid(plat::gfx::rgb(uint8_t(60 * fires), 0, 0));
            plat::gfx::fill_rect(dc, {0, 0, 50, 50}, brush);
            plat::gfx::object_delete(brush);
            release_dc(win, dc);
            drawn_at = fires;
        }
        return 0;
    });
    ASSERT_EQ(set_timer(w, 1, 40), 1u);
    connect_client();
    send("idle\n");
    // The 40 ms timer fires at about 40 and 80 here, and both fires draw.
    pump_for(100);
    EXPECT_EQ(answered(), "") << "answered while the timer still draws (fire " << fires << ")";
    pump_for(400);
    ASSERT_EQ(answered(), "idle\n");
    EXPECT_EQ(drawn_at, 3);
    EXPECT_GE(fires, 5) << "two quiet fires after the last change";
    // Idle again at once with nothing changed; an invalid region waits for its paint.
    got_.clear();
    invalidate_rect(w, nullptr, true);
    send("idle\n");
    // Nothing has pumped since the request, so neither the paint nor the answer can have happened.
    EXPECT_EQ(answered(), "");
    pump_for(300);
    EXPECT_EQ(answered(), "idle\n");
}

TEST_F(TestControl, ABusyProbeHoldsIdleBack) {
    ASSERT_TRUE(start_test_control());
    // Static, so the lambda can read it without a capture.
    static bool busy = true;
    const BusyProbe probe = [] { return busy; };
    add_busy_probe(probe);
    add_busy_probe(probe);   // once only
    connect_client();
    send("idle\n");
    pump_for(300);
    EXPECT_EQ(answered(), "");
    // The first request is still pending; it is answered once the probe reports false, without
    // being sent again.
    busy = false;
    pump_for(300);
    EXPECT_EQ(answered(), "idle\n");
    // One removal matches the two registrations, since the second one added nothing.
    remove_busy_probe(probe);
    busy = true;
}

TEST_F(TestControl, ScreenHandsOverTheDesktopPixelsAtOnce) {
    // A small screen: the answer goes out while the client (this thread) does not read yet.
    plat::win::HeadlessConfig small;
    // 160 x 120 pixels of 4 bytes make 76,800 bytes, more than the 65,536 of one read in
    // answered(), which therefore loops.
    small.width = 160;
    small.height = 120;
    ASSERT_TRUE(start_headless(small));
    ASSERT_TRUE(start_test_control());
    top("W", 10, 10, 100, 80);
    // Painting must be finished first, because the pixels sent are compared with the screen
    // surface afterwards.
    ASSERT_TRUE(pump_until_idle());
    connect_client();
    // Two commands in one send: they are split at the newline and answered in order, and the
    // second answer shows that the pixel data ends where it should.
    send("screen\nbogus\n");
    pump_for(50);
    const plat::gfx::Surface& screen = plat::gfx::screen_surface();
    const std::string head = "screen " + std::to_string(screen.width()) + " " + std::to_string(screen.height()) + "\n";
    const std::string got = answered();
    const size_t pixels = size_t(screen.width()) * size_t(screen.height()) * 4;
    ASSERT_EQ(got.size(), head.size() + pixels + std::strlen("unknown command\n"));
    EXPECT_EQ(got.substr(0, head.size()), head);
    size_t differ = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            uint32_t p = 0;
            // The 15-byte header "screen 160 120" with its newline leaves the pixels unaligned, so
            // they are copied out rather than read through a cast pointer.
            std::memcpy(&p, got.data() + head.size() + (size_t(y) * size_t(screen.width()) + size_t(x)) * 4, 4);
            // The surface's top byte is masked off, while the received one must already be 0.
            if (p != (screen.row32(y)[x] & 0xFFFFFFu)) ++differ;
        }
    EXPECT_EQ(differ, 0u) << "the pixels are the screen's, 0x00RRGGBB";
    EXPECT_EQ(got.substr(head.size() + pixels), "unknown command\n");
}

TEST_F(TestControl, OnlyAStaleSocketIsReplacedAndNothingOpensWithoutTheVariable) {
    // A file of another kind at the path stays as it is.
    std::ofstream(path_) << "keep";
    EXPECT_FALSE(start_test_control());
    EXPECT_FALSE(test_control_active());
    std::ifstream in(path_);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    fs::remove(path_);
    // A socket no program serves any more is replaced.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    // bind creates the socket file and closing the descriptor leaves it behind, which is what a
    // program that died would leave.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(stale);
    EXPECT_TRUE(start_test_control());
    stop_test_control();
    // Stopping the channel also removes its socket file.
    EXPECT_FALSE(fs::exists(path_));
    // A second program beside a live one leaves the live one's channel alone.
    const int live = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(live, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening makes a connection to this path succeed; that sets it apart from the stale socket
    // above.
    ASSERT_EQ(::listen(live, 1), 0);
    EXPECT_FALSE(start_test_control());
    EXPECT_TRUE(fs::exists(path_));
    ::close(live);
    fs::remove(path_);
    // Without the variable nothing opens.
    ::unsetenv("LUMISEL_CONTROL");
    EXPECT_FALSE(start_test_control());
    EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace wintest
