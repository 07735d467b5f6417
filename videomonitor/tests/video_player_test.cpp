// The video monitor's player: the follow rule and states over a player that records its
// graph calls, the speed clock on the virtual clock, and the player over the platform's filter
// graph with a clip that ffmpeg makes here (2 s, 320 x 240, 25 fps, mpeg4 in AVI) and a file of
// sound only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/com/loader.h"
#include "platform/com/server_parts.h"
#include "platform/media/filters/filter_graph.h"
#include "platform/media/wave/wave.h"
#include "platform/res/dialog_template.h"
#include "platform/res/module_resources.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "videomonitor/video_follow.h"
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

// ---- the language file

TEST(LanguageFile, TheWindowIsTemplate1000AndTheSettingsDialog1001)
{
    plat::res::Container c;
    ASSERT_EQ(plat::res::open_resource_file(CLIPVIEW_LANGUAGE, &c), plat::res::Status::Ok);
    const struct {
        uint16_t number;
        std::vector<uint16_t> controls;
    } cases[] = {{1000, {1}}, {1001, {1, 10, 15, 20, 30}}};
    for (const auto& t : cases) {
        const std::optional<plat::res::DialogTemplate> d = plat::res::load_dialog(c, plat::res::ResName(t.number));
        ASSERT_TRUE(d.has_value()) << t.number;
        std::vector<uint16_t> ids;
        for (const auto& control : d->controls)
            if (control.id != plat::res::kStaticControlId) ids.push_back(control.id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, t.controls) << t.number;
    }
}

// ---- following the song

// 120 beats a minute at 25 frames a second: 768 ticks a second, 2000 SMPTE units a second.
int32_t ticks_to_smpte(int32_t ticks) { return int32_t(int64_t(ticks) * 2000 / 768); }

TEST(SongTime, SmpteToMillisecondsPerFrameType)
{
    const struct {
        int16_t type;
        int32_t ms;
    } cases[] = {{0, 1041}, {1, 1000}, {2, 833}, {3, 833}, {4, 832}, {5, 832}};
    for (const auto& c : cases) EXPECT_EQ(videomonitor::smpte_to_ms(2000, c.type), c.ms) << c.type;
}

TEST(SongTime, TheRecordIsReadFieldByField)
{
    TmTimeRecord r{};
    r.position = 1234;
    r.tempo = 99000;
    r.running = 1;
    r.frameType = 3;
    r.leftLocator = 10;
    r.rightLocator = 20;
    r.cycleOn = 1;
    r.currentMs = 777;
    r.prerollMs = 500;
    const videomonitor::SongTimes t = videomonitor::read_song_times(r);
    EXPECT_EQ(t.position, 1234);
    EXPECT_EQ(t.tempo, 99000);
    EXPECT_TRUE(t.running);
    EXPECT_EQ(t.frameType, 3);
    EXPECT_EQ(t.left, 10);
    EXPECT_EQ(t.right, 20);
    EXPECT_TRUE(t.cycle);
    EXPECT_EQ(t.stampMs, 777);
    EXPECT_EQ(t.prerollMs, 500);
}

TEST(SongTime, WithCycleThePrerollAfterTheWrapCountsAsThePassBefore)
{
    videomonitor::VideoFollower f(ticks_to_smpte);
    videomonitor::SongTimes t;
    t.cycle = true;
    t.left = 2 * 768;
    t.right = 6 * 768;
    t.prerollMs = 500;   // 384 ticks at 120 beats a minute
    t.stampMs = 0;
    t.position = 5 * 768;
    EXPECT_EQ(f.songMs(t, 500), 5000);   // now - stamp - preroll cancel out
    t.position = t.left + 100;           // wrapped, inside the preroll: still towards the right locator
    EXPECT_EQ(f.songMs(t, 500), (t.left + 100 + 4 * 768) * 1000 / 768);
    t.position = t.left + 400;           // past the preroll: the new pass
    EXPECT_EQ(f.songMs(t, 500), (t.left + 400) * 1000 / 768);
    t.position = t.left + 100;           // the flag stays until the position leaves the cycle
    EXPECT_EQ(f.songMs(t, 500), (t.left + 100 + 4 * 768) * 1000 / 768);
    t.position = t.right + 10;
    EXPECT_EQ(f.songMs(t, 500), (t.right + 10) * 1000 / 768);
    t.position = t.left + 100;
    EXPECT_EQ(f.songMs(t, 500), (t.left + 100) * 1000 / 768);
}

TEST_F(PlayerRuleTest, TheVideoFollowsTheSongAndJumpsWithALocateOrANewOffset)
{
    RecordingPlayer p;
    videomonitor::VideoFollower f(ticks_to_smpte);
    videomonitor::SongTimes t;
    t.running = true;
    t.position = 768;   // 1000 ms
    t.stampMs = 0;
    f.tick(p, t, 0, 0, false);   // following off: nothing
    EXPECT_TRUE(p.calls.empty());
    f.prepare(true);             // the song runs, the video not yet: the tick starts it
    t.stampMs = 0;
    f.tick(p, t, 0, 0, true);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"position 1000", "run", "position 1000"}));
    EXPECT_EQ(p.state(), VideoPlayer::kPlaying);
    // 40 ms later the song moved 40 ms on: followed, no jump.
    p.calls.clear();
    t.position = 768 + 31;       // 1040 ms
    clock_.clock().advance(150);
    p.at = 1030;
    t.stampMs = 40;
    f.tick(p, t, 40, 0, true);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_DOUBLE_EQ(p.speeds.back(), (1040.0 - 1030.0) / 500.0 + 1.0);
    // A locate: the song jumps two seconds, the video with it.
    t.position = 768 * 3 + 31;
    t.stampMs = 80;
    f.tick(p, t, 80, 0, true);
    EXPECT_EQ(p.calls, std::vector<std::string>{"position 3040"});
    // A frame more of offset: the next tick jumps too.
    p.calls.clear();
    t.position += 31;
    t.stampMs = 120;
    f.tick(p, t, 120, 0, true);
    EXPECT_TRUE(p.calls.empty());
    f.offsetChanged();
    t.position += 31;
    t.stampMs = 160;
    f.tick(p, t, 160, 40, true);
    EXPECT_EQ(p.calls, std::vector<std::string>{"position " + std::to_string(t.position * 1000 / 768 - 40)});
    // Stopped: the video stops and stands at the song position less the offset, placed once.
    p.calls.clear();
    t.running = false;
    t.position = 768 * 4;
    t.stampMs = 200;
    f.tick(p, t, 200, 40, true);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"stop and show", "position 3960"}));
    EXPECT_EQ(p.state(), VideoPlayer::kStopped);
    t.stampMs = 240;
    f.tick(p, t, 240, 40, true);
    EXPECT_EQ(p.calls.size(), 2u);
    t.position = 768 * 5;
    t.stampMs = 280;
    f.tick(p, t, 280, 40, true);
    EXPECT_EQ(p.calls.back(), "position 4960");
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

// The module shows the picture only: a clip's sound track opens no wave output while it plays.
TEST_F(PlayerGraphTest, AClipsSoundTrackOpensNoWaveOutput)
{
    struct Outputs final : plat::wave::MixSource {
        int opening = 0;
        void output_opening(const plat::wave::Format&, bool, uint32_t) override { ++opening; }
        void output_opened(plat::wave::Device*) override {}
        void output_closed(plat::wave::Device*) override {}
        void mix(plat::wave::Device*, void*, uint32_t) override {}
    } outputs;
    const std::string voiced = folder + "/voiced.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=duration=2:size=160x120:rate=25 "
                           "-f lavfi -i sine=duration=2 -c:v mpeg4 -c:a pcm_s16le -f avi " + voiced).c_str()), 0);
    plat::wave::set_mix_source(&outputs);
    {
        DirectShowVideoPlayer p(window);
        ASSERT_NO_THROW(p.open(voiced, 1.0));
        p.play();
        p.follow(0, true);
        clock_.clock().advance(1000);
        EXPECT_GT(p.position(), 0);   // the picture plays
    }
    plat::wave::set_mix_source(nullptr);
    EXPECT_EQ(outputs.opening, 0);
}

}  // namespace
