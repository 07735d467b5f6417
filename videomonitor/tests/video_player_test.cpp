// The video monitor's player: the follow rule and states over a player that records its
// graph calls, the speed clock on the virtual clock, and the player over the platform's filter
// graph with a clip that ffmpeg makes here (2 s, 320 x 240, 25 fps, mpeg4 in AVI) and a file of
// sound only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/com/loader.h"
#include "platform/com/server_parts.h"
#include "platform/media/filters/filter_graph.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "videomonitor/video_player.h"

namespace {

using videomonitor::DirectShowVideoPlayer;
using videomonitor::SpeedClock;
using videomonitor::VideoPlayer;
using videomonitor::VideoPlayerException;
namespace w = plat::win;
using plat::com::HResult;

// A player whose graph is a record of the calls and a position the test sets.
class RecordingPlayer final : public VideoPlayer {
public:
    RecordingPlayer() : VideoPlayer({}) { duration_ = 10000; }
    void open(const std::string&, double) override {}
    void run() override { calls.push_back("run"); }
    void pauseGraph() override { calls.push_back("pause"); }
    void stopAndShow() override { calls.push_back("stop and show"); }
    void setVideoRect(int32_t, int32_t) override {}
    int32_t position() override { return at; }
    void setPosition(int32_t ms) override
    {
        at = ms;
        calls.push_back("position " + std::to_string(ms));
    }
    void setSpeed(double s) override { speeds.push_back(s); }
    std::vector<std::string> calls;
    std::vector<double> speeds;
    int32_t at = 0;
};

class PlayerRuleTest : public ::testing::Test {
protected:
    plat::VirtualClockScope clock_{1000, 1};   // queries move time by 1 ns only
};

TEST_F(PlayerRuleTest, TheSpeedCatchesTheSongInHalfASecondAtMostEvery100Ms)
{
    RecordingPlayer p;
    p.play();
    ASSERT_EQ(p.speeds, std::vector<double>{1.0});
    p.at = 1000;
    p.follow(1300, false);   // 300 ms behind: 1.6, the adjustment came due at play
    ASSERT_EQ(p.speeds.size(), 2u);
    EXPECT_DOUBLE_EQ(p.speeds[1], 1.6);
    clock_.clock().advance(99);
    p.follow(1400, false);   // not before 100 ms have passed
    EXPECT_EQ(p.speeds.size(), 2u);
    p.follow(1400, true);    // unless forced
    ASSERT_EQ(p.speeds.size(), 3u);
    EXPECT_DOUBLE_EQ(p.speeds[2], 1.8);
    clock_.clock().advance(100);
    p.follow(400, false);    // 600 ms ahead: -0.2, which the clock refuses
    ASSERT_EQ(p.speeds.size(), 4u);
    EXPECT_DOUBLE_EQ(p.speeds[3], -0.2);
    EXPECT_EQ(p.state(), VideoPlayer::kPlaying);
}

TEST_F(PlayerRuleTest, BeforeTheStartItWaitsAndPastTheEndItShowsTheLastFrame)
{
    RecordingPlayer p;
    p.play();
    p.calls.clear();
    p.follow(-500, false);   // within the second before the video: paused on its first frame
    p.follow(-400, false);
    EXPECT_EQ(p.calls, std::vector<std::string>{"pause"});
    EXPECT_EQ(p.state(), VideoPlayer::kWaiting);
    p.follow(0, false);      // at its start it plays
    EXPECT_EQ(p.calls.back(), "run");
    EXPECT_EQ(p.state(), VideoPlayer::kPlaying);
    p.calls.clear();
    p.follow(12000, false);  // past the end: the last frame, once
    p.follow(13000, false);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"position 10000", "stop and show"}));
    EXPECT_EQ(p.state(), VideoPlayer::kEnded);
    p.follow(9000, true);    // back into the video
    EXPECT_EQ(p.calls.back(), "run");
    EXPECT_EQ(p.state(), VideoPlayer::kPlaying);
    p.calls.clear();
    p.follow(-1000, false);  // more than 999 ms before the start: the first frame, ended
    EXPECT_EQ(p.calls, (std::vector<std::string>{"position 0", "stop and show"}));
    EXPECT_EQ(p.state(), VideoPlayer::kEnded);
    p.goTo(20000);
    EXPECT_EQ(p.at, 10000);
    p.goTo(-5);
    EXPECT_EQ(p.at, 0);
}

TEST_F(PlayerRuleTest, TheSpeedClockRunsAtItsSpeedAndRefusesNone)
{
    auto* c = new SpeedClock;
    plat::video::RefTime before = 0, after = 0;
    ASSERT_EQ(c->GetTime(&before), plat::com::kOk);
    EXPECT_EQ(c->setSpeed(1.6), plat::com::kOk);
    clock_.clock().advance(1000);
    ASSERT_EQ(c->GetTime(&after), plat::com::kOk);
    EXPECT_EQ(after - before, 16'000'000);
    EXPECT_EQ(c->setSpeed(0.0), plat::com::kInvalidArg);
    EXPECT_DOUBLE_EQ(c->speed(), 1.0);
    EXPECT_EQ(c->setSpeed(-0.2), plat::com::kInvalidArg);
    EXPECT_DOUBLE_EQ(c->speed(), 1.0);
    clock_.clock().advance(500);
    ASSERT_EQ(c->GetTime(&before), plat::com::kOk);
    EXPECT_EQ(before - after, 5'000'000);
    EXPECT_EQ(c->Release(), 0u);
}

// ---- over the platform's graph

class GraphFactory final : public plat::com::ClassFactoryParts {
public:
    GraphFactory() : ClassFactoryParts(locks) {}
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HResult CreateInstance(plat::com::IUnknown*, const plat::com::Guid& iid, void** out) override
    {
        return plat::filters::create_filter_graph(iid, out);
    }
    std::atomic<int32_t> locks{0};
};

class PlayerGraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/lumisel-player-XXXXXX";
        folder = mkdtemp(name) != nullptr ? name : "";
        clip = folder + "/clip.avi";
        sound = folder + "/sound.wav";
        made = !folder.empty() &&
               std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=duration=2:size=320x240:rate=25 "
                            "-c:v mpeg4 -f avi " + clip).c_str()) == 0 &&
               std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 " + sound).c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
    void SetUp() override
    {
        ASSERT_TRUE(made) << "ffmpeg could not make the test videos (scripts/setup installs it)";
        ASSERT_TRUE(w::start_headless());
        plat::com::initialize();
        ASSERT_EQ(plat::com::register_class(plat::filters::kClsidFilterGraph, &factory), plat::com::kOk);
        w::ClassInfo c;
        c.name = "PlayerTestWindow";
        c.proc = w::default_window_proc;
        ASSERT_NE(w::register_class(c), 0);
        w::CreateInfo ci;
        ci.class_name = "PlayerTestWindow";
        ci.style = w::Style::Popup | w::Style::Caption | w::Style::Visible;
        ci.x = 100;
        ci.y = 80;
        ci.width = 50;
        ci.height = 50;
        window = w::create_window(ci);
        ASSERT_TRUE(window);
    }
    void TearDown() override
    {
        plat::com::revoke_class(plat::filters::kClsidFilterGraph);
        plat::com::uninitialize();
        w::reset_desktop();
    }

    plat::VirtualClockScope clock_{1000, 1};
    GraphFactory factory;
    w::WinId window;
    static std::string folder, clip, sound;
    static bool made;
};
std::string PlayerGraphTest::folder, PlayerGraphTest::clip, PlayerGraphTest::sound;
bool PlayerGraphTest::made = false;

TEST_F(PlayerGraphTest, OpeningSizesTheWindowToTheVideoAndShowsTheFirstFrame)
{
    DirectShowVideoPlayer p(window);
    ASSERT_NO_THROW(p.open(clip, 1.0));
    EXPECT_EQ(p.duration(), 2000);
    EXPECT_EQ(p.videoWidth(), 320);
    EXPECT_EQ(p.videoHeight(), 240);
    const int frameX = w::metric(w::Metric::CxDlgFrame), frameY = w::metric(w::Metric::CyDlgFrame);
    plat::gfx::Rect r = w::window_rect(window);
    EXPECT_EQ(r.right - r.left, 320 + 2 * frameX);
    EXPECT_EQ(r.bottom - r.top, 240 + 2 * frameY + w::metric(w::Metric::CyCaption));
    EXPECT_EQ(r.left, 100);   // the place is kept
    EXPECT_NE(p.videoWindow(), 0u);
    EXPECT_EQ(p.position(), 0);
    EXPECT_EQ(p.state(), VideoPlayer::kStopped);
    // Twice the size, and without a caption.
    p.setSizeFactor(2.0);
    p.setCaption(false);
    r = w::window_rect(window);
    EXPECT_EQ(r.right - r.left, 640 + 2 * frameX);
    EXPECT_EQ(r.bottom - r.top, 480 + 2 * frameY);
    const plat::gfx::Rect video = w::window_rect(w::WinId{p.videoWindow()});
    EXPECT_EQ(video.right - video.left, 640);
    EXPECT_EQ(video.bottom - video.top, 480);
}

TEST_F(PlayerGraphTest, FollowingSpeedsTheVideoUpOnItsClock)
{
    DirectShowVideoPlayer p(window);
    ASSERT_NO_THROW(p.open(clip, 1.0));
    p.play();
    p.follow(300, true);   // 300 ms behind the song: 1.6
    EXPECT_DOUBLE_EQ(p.clock()->speed(), 1.6);
    clock_.clock().advance(100);
    EXPECT_NEAR(p.position(), 160, 1);
    p.follow(-500, true);
    EXPECT_EQ(p.state(), VideoPlayer::kWaiting);
    const int32_t waiting = p.position();
    clock_.clock().advance(200);
    EXPECT_EQ(p.position(), waiting);   // paused
    p.follow(5000, false);             // past the end: the last frame
    EXPECT_EQ(p.state(), VideoPlayer::kEnded);
    EXPECT_EQ(p.position(), 2000);
}

TEST_F(PlayerGraphTest, AFileWithoutPictureOrAMissingOneThrowsThePlatformsText)
{
    const struct {
        std::string path;
        HResult code;
    } cases[] = {{sound, plat::video::kVideoNotRendered}, {folder + "/none.avi", plat::com::kFileNotFound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DirectShowVideoPlayer p(window);
        try {
            p.open(c.path, 1.0);
            ADD_FAILURE() << "opened";
        } catch (const VideoPlayerException& e) {
            EXPECT_EQ(e.text(), plat::video::video_error_text(c.code));
            EXPECT_FALSE(e.text().empty());
        }
        EXPECT_EQ(p.videoWindow(), 0u);
    }
}

}  // namespace
