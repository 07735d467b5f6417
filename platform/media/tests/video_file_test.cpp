// The video runtime's file reader against the ffmpeg program: test videos made here by ffmpeg
// (a 10 s 320 x 240 25 fps testsrc clip, mpeg4 in AVI, and a file of sound only), and the frame
// the reader shows at a time compared with ffmpeg's extraction of that frame and its neighbours.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/gfx/draw.h"
#include "platform/media/filters/filter_graph.h"
#include "platform/media/video/video_file.h"
#include "platform/media/video/video_graph.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace {

using plat::video::VideoFile;
namespace v = plat::video;

// Checks two layers on one small clip: the reader alone, and the graph manager that plays a file
// into a window. The base fixture makes the files once per test suite and holds the comparison
// helpers: a shown picture is matched against frames that a second ffmpeg run extracts, and the
// nearest one must be the expected frame. The graph fixture builds on it with a virtual clock, a
// headless desktop and a graph whose interfaces are queried in SetUp. Its tests advance time by
// hand or pump messages, so stream positions are exact and nothing waits for real playback.
constexpr int kWidth = 320, kHeight = 240, kFrames = 250;
// Length of one frame in the reader's time units. Frame n starts at n * kFrame, so frame 100
// starts at 4 seconds.
constexpr int64_t kFrame = VideoFile::kUnitsPerSecond / 25;

// Returns the command's standard output as raw bytes. A command that can't start or exits with an
// error gives an empty string, so half an output is not mistaken for frames.
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // The exit status is known only here, after everything was read.
    if (pclose(p) != 0) out.clear();
    return out;
}

class VideoFileTest : public ::testing::Test {
protected:
    // gtest calls this once for each suite. The graph suite inherits it, so that suite makes its
    // own folder and files and sets the same static members again.
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/lumisel-video-XXXXXX";
        // mkdtemp replaces the X's in name in place, so name must be a writable array and holds
        // the real path afterwards.
        folder = mkdtemp(name) != nullptr ? name : "";
        clip = folder + "/clip.avi";
        sound = folder + "/sound.wav";
        // The && chain stops at the first failure: without a folder ffmpeg is not run at all. The
        // clip has 10 * 25 = 250 frames, and -g 12 sets the key frame distance that the seek test
        // counts on.
        made = !folder.empty() &&
               std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=duration=10:size=320x240:rate=25 "
                            "-c:v mpeg4 -q:v 3 -g 12 -f avi " + clip).c_str()) == 0 &&
               std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 " + sound).c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        // With no folder made there is nothing to remove, and the command would have no path.
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the test videos (scripts/setup installs it)"; }

    // ffmpeg's frames first .. first + count - 1 of the clip as 32-bit pixels 0x00RRGGBB.
    static std::vector<std::vector<uint32_t>> extracted(int first, int count)
    {
        // The backslash reaches ffmpeg's filter parser, which would otherwise read the comma as
        // the start of another filter. With -vsync 0 each selected frame is passed through once,
        // none repeated or dropped to keep a rate.
        const std::string bytes =
            run("ffmpeg -nostdin -v error -i " + clip + " -vf \"select=between(n\\," + std::to_string(first) + "\\," +
                std::to_string(first + count - 1) + ")\" -vsync 0 -f rawvideo -pix_fmt bgra -");
        std::vector<std::vector<uint32_t>> frames;
        const size_t size = size_t(kWidth) * kHeight;
        // Takes whole frames only, 320 * 240 * 4 = 307200 bytes each. A failed run gives no bytes
        // and so an empty list, and a range that passes the end of the clip gives fewer frames
        // than asked; callers check the size.
        for (size_t at = 0; at + size * 4 <= bytes.size(); at += size * 4) {
            std::vector<uint32_t> f(size);
            std::memcpy(f.data(), bytes.data() + at, size * 4);
            // The bytes B, G, R, A read as 0xAARRGGBB on a little-endian machine. The alpha is
            // cleared so that the values have the same form as the reader's pixels.
            for (uint32_t& p : f) p &= 0x00FFFFFFu;
            frames.push_back(std::move(f));
        }
        return frames;
    }
    // Mean absolute difference per colour channel, from 0 for equal pictures to 255. Both pictures
    // must have the same number of pixels, because b is indexed by the size of a.
    static double distance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        double sum = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift : {0, 8, 16}) sum += std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255));
        return sum / double(a.size() * 3);
    }
    // The frame the reader shows is ffmpeg's frame n, nearer to it than to its neighbours.
    static void expect_frame(VideoFile& f, int n)
    {
        // The start time must be exact; the picture is compared separately below, since a right
        // time stamp could still come with the wrong picture.
        EXPECT_EQ(f.frame_start(), n * kFrame);
        std::vector<uint32_t> shown(size_t(kWidth) * kHeight);
        ASSERT_TRUE(f.scale(kWidth, kHeight, shown.data()));
        // Frame 0 has no frame before it, so the range begins at 0 there. For n = 100 it is frames
        // 99 to 101, for n = 0 frames 0 and 1.
        const int first = std::max(n - 1, 0);
        const auto frames = extracted(first, n - first + 2);
        // At the last frame, 249, three frames are asked for from 248 on and only two exist. The
        // list must at least reach n itself.
        ASSERT_GE(frames.size(), size_t(n - first + 1));
        size_t best = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            if (distance(shown, frames[i]) < distance(shown, frames[best])) best = i;
        // best counts from first: for n = 100 the nearest must be index 1, and 1 + 99 = 100.
        EXPECT_EQ(int(best) + first, n);
        // Being the nearest of three is not enough, as a broken picture is also nearest to
        // something. The limit allows for small differences in scaling and colour conversion.
        EXPECT_LT(distance(shown, frames[size_t(n - first)]), 4.0);
    }

    static std::string folder, clip, sound;
    static bool made;
};
std::string VideoFileTest::folder, VideoFileTest::clip, VideoFileTest::sound;
bool VideoFileTest::made = false;

// ---- the graph manager over a video file, on the virtual clock and the headless desktop

namespace f = plat::filters;
namespace w = plat::win;

// Written by owner_proc and read by the tests. They are globals because a window procedure is a
// plain function that can't reach the fixture.
int g_notified = 0;
intptr_t g_instance = 0;

// Counts the message the event test registers, 1037, and keeps its lp, which should be the
// instance value given to SetNotifyWindow. Everything else gets the default handling.
intptr_t owner_proc(w::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == 1037) {
        ++g_notified;
        g_instance = lp;
        return 0;
    }
    return w::default_window_proc(win, msg, wp, lp);
}

// Owns one COM reference and releases it at the end of its scope. Calls that hand out an interface
// write straight into p, so p should be null before it is filled.
template <class I>
struct Ref {
    I* p = nullptr;
    ~Ref()
    {
        if (p != nullptr) p->Release();
    }
    I* operator->() const { return p; }
};

class VideoGraphTest : public VideoFileTest {
protected:
    // The desktop and the owner's window class come before the graph, and the graph before the
    // interfaces that are queried from it.
    void SetUp() override
    {
        VideoFileTest::SetUp();
        ASSERT_TRUE(w::start_headless());
        w::ClassInfo c;
        c.name = "VideoGraphTestOwner";
        c.proc = owner_proc;
        ASSERT_NE(w::register_class(c), 0);
        ASSERT_EQ(f::create_filter_graph(f::kIidGraphBuilder, reinterpret_cast<void**>(&graph.p)), plat::com::kOk);
        get(v::kIidMediaControl, &control);
        get(v::kIidMediaPosition, &position);
        get(v::kIidVideoWindow, &window);
        get(v::kIidMediaEventEx, &events);
        g_notified = 0;
    }
    // The Ref members would release only when the fixture is destroyed, which is after
    // reset_desktop. They are released here by hand and set to null, so that their destructors
    // then do nothing.
    void TearDown() override
    {
        // The graph and its window go before the desktop.
        for (plat::com::IUnknown** p : {(plat::com::IUnknown**)&control.p, (plat::com::IUnknown**)&position.p,
                                        (plat::com::IUnknown**)&window.p, (plat::com::IUnknown**)&events.p,
                                        (plat::com::IUnknown**)&graph.p})
            if (*p != nullptr) {
                (*p)->Release();
                *p = nullptr;
            }
        w::reset_desktop();
    }
    // Asks the graph for one of its interfaces. QueryInterface adds a reference, and out takes it
    // over.
    template <class I>
    void get(const plat::com::Guid& iid, Ref<I>* out)
    {
        ASSERT_EQ(graph->QueryInterface(iid, reinterpret_cast<void**>(&out->p)), plat::com::kOk);
    }
    // Stream position in seconds. It starts at -1 so that a failed call doesn't look like the
    // start of the clip.
    double at()
    {
        double s = -1;
        EXPECT_EQ(position->get_CurrentPosition(&s), plat::com::kOk);
        return s;
    }
    // A top-level window of 400 x 300, larger than the 320 x 240 picture, so the whole video child
    // fits inside it.
    w::WinId owner()
    {
        w::CreateInfo ci;
        ci.class_name = "VideoGraphTestOwner";
        ci.style = w::Style::Overlapped | w::Style::Visible;
        ci.x = 0;
        ci.y = 0;
        ci.width = 400;
        ci.height = 300;
        return w::create_window(ci);
    }
    // What the video window shows, as 0x00RRGGBB.
    static std::vector<uint32_t> shown(w::WinId video)
    {
        std::vector<uint32_t> out(size_t(kWidth) * kHeight);
        const plat::gfx::DcId dc = w::get_dc(video);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t c = plat::gfx::get_pixel(dc, {x, y});   // 0x00BBGGRR
                // Swaps red and blue to match the extracted frames: 0x00112233 becomes 0x00332211.
                out[size_t(y) * kWidth + size_t(x)] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            }
        w::release_dc(video, dc);
        return out;
    }

    // Declared first, so the virtual clock is in place before the interfaces below and outlives
    // them.
    plat::VirtualClockScope clock_;
    Ref<f::IGraphBuilder> graph;
    Ref<v::IMediaControl> control;
    Ref<v::IMediaPosition> position;
    Ref<v::IVideoWindow> window;
    Ref<v::IMediaEventEx> events;
};

TEST_F(VideoGraphTest, RenderFileTakesThePictureAndNeverTheSound)
{
    EXPECT_EQ(graph->RenderFile(u"C:\\no\\such.avi", nullptr), plat::com::kFileNotFound);
    double seconds = 0;
    // A graph that has rendered nothing has no duration. The failed call above must not have left
    // half a video behind.
    EXPECT_EQ(position->get_Duration(&seconds), v::kNoVideo);
    // Widens byte by byte, which is right only for ASCII paths such as the ones made here.
    const std::u16string soundName(sound.begin(), sound.end());
    EXPECT_EQ(graph->RenderFile(soundName.c_str(), nullptr), v::kVideoNotRendered);
    // After the refused sound file the graph still has nothing to run, yet the same graph must
    // accept the clip next.
    EXPECT_EQ(control->Run(), v::kNoVideo);
    const std::u16string clipName(clip.begin(), clip.end());
    ASSERT_EQ(graph->RenderFile(clipName.c_str(), nullptr), plat::com::kOk);
    ASSERT_EQ(position->get_Duration(&seconds), plat::com::kOk);
    // Within one frame, 1 / 25 = 0.04 s.
    EXPECT_NEAR(seconds, 10.0, 0.04);
    Ref<v::IBasicVideo> video;
    get(v::kIidBasicVideo, &video);
    int32_t wd = 0, ht = 0;
    ASSERT_EQ(video->GetVideoSize(&wd, &ht), plat::com::kOk);
    EXPECT_EQ(wd, kWidth);
    EXPECT_EQ(ht, kHeight);
    Ref<v::IBasicAudio> audio;
    get(v::kIidBasicAudio, &audio);
    EXPECT_EQ(audio->put_Volume(-10000), plat::com::kOk);
    // One below the lowest volume is refused, and the read below shows that the earlier value is
    // kept.
    EXPECT_EQ(audio->put_Volume(-10001), plat::com::kInvalidArg);
    int32_t volume = 1;
    EXPECT_EQ(audio->get_Volume(&volume), plat::com::kOk);
    EXPECT_EQ(volume, -10000);
}

TEST_F(VideoGraphTest, StreamTimeRunsOnTheClockAndStopsWithThePause)
{
    const std::u16string clipName(clip.begin(), clip.end());
    ASSERT_EQ(graph->RenderFile(clipName.c_str(), nullptr), plat::com::kOk);
    EXPECT_NEAR(at(), 0.0, 1e-9);
    ASSERT_EQ(control->Run(), plat::com::kOk);
    // The clock counts milliseconds, so this is two seconds of stream time.
    clock_.clock().advance(2000);
    EXPECT_NEAR(at(), 2.0, 0.01);
    ASSERT_EQ(control->Pause(), plat::com::kOk);
    const double paused = at();
    clock_.clock().advance(1000);
    // Exact equality: a paused position must not move at all, however far the clock goes.
    EXPECT_DOUBLE_EQ(at(), paused);
    f::FilterState state{};
    ASSERT_EQ(control->GetState(0, &state), plat::com::kOk);
    EXPECT_EQ(state, f::FilterState::Paused);
    // A seek while paused moves the position at once. Running again counts from there, so 500 ms
    // later it is 5.5.
    ASSERT_EQ(position->put_CurrentPosition(5.0), plat::com::kOk);
    EXPECT_DOUBLE_EQ(at(), 5.0);
    ASSERT_EQ(control->Run(), plat::com::kOk);
    clock_.clock().advance(500);
    EXPECT_NEAR(at(), 5.5, 0.01);
    // NaN compares false with every bound, so a plain range check could let it through.
    EXPECT_EQ(position->put_CurrentPosition(std::nan("")), plat::com::kInvalidArg);
}

TEST_F(VideoGraphTest, TheVideoWindowShowsTheFrameDueAtTheStreamTime)
{
    const std::u16string clipName(clip.begin(), clip.end());
    ASSERT_EQ(graph->RenderFile(clipName.c_str(), nullptr), plat::com::kOk);
    const w::WinId top = owner();
    ASSERT_TRUE(top);
    ASSERT_EQ(window->put_Owner(top.v), plat::com::kOk);
    ASSERT_EQ(window->put_WindowStyle(0x46000000), plat::com::kOk);
    ASSERT_EQ(window->SetWindowPosition(0, 0, kWidth, kHeight), plat::com::kOk);
    // Forward, back, then the last frame, all on one graph, so each seek starts from the state the
    // one before left.
    for (const int frame : {100, 3, kFrames - 1}) {
        SCOPED_TRACE(frame);
        // Aims 10 ms into the 40 ms frame and not at its edge, where rounding could pick the
        // neighbour: frame 100 lasts from 4.00 to 4.04 s and the seek goes to 4.01.
        ASSERT_EQ(position->put_CurrentPosition(frame / 25.0 + 0.01), plat::com::kOk);
        ASSERT_EQ(control->StopWhenReady(), plat::com::kOk);
        // The window paints through messages, so its pixels are read only after the queue has run
        // dry.
        ASSERT_TRUE(w::pump_until_idle());
        w::WinId video;
        w::enum_child_windows(top, [&](w::WinId c) {
            video = c;
            // Returning false stops the enumeration at the first child, which is the video window.
            return false;
        });
        ASSERT_TRUE(video);
        const std::vector<uint32_t> pixels = shown(video);
        const auto frames = extracted(frame - 1, 3);
        // For the last frame only 248 and 249 exist; index 1 is the wanted frame in all three
        // cases.
        ASSERT_GE(frames.size(), 2u);
        size_t best = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            if (distance(pixels, frames[i]) < distance(pixels, frames[best])) best = i;
        EXPECT_EQ(int(best) + frame - 1, frame);
    }
    // Hidden with put_Visible, the owner cleared: no window left.
    int32_t visible = 0;
    EXPECT_EQ(window->get_Visible(&visible), plat::com::kOk);
    // True is -1 in this interface, not 1.
    EXPECT_EQ(visible, -1);
    EXPECT_EQ(window->put_Visible(0), plat::com::kOk);
    EXPECT_EQ(window->put_Owner(0), plat::com::kOk);
    bool children = false;
    w::enum_child_windows(top, [&](w::WinId) {
        children = true;
        return false;
    });
    EXPECT_FALSE(children);
    w::destroy_window(top);
}

TEST_F(VideoGraphTest, TheEndOfTheStreamIsAnEventTheWindowHearsOf)
{
    const std::u16string clipName(clip.begin(), clip.end());
    ASSERT_EQ(graph->RenderFile(clipName.c_str(), nullptr), plat::com::kOk);
    const w::WinId top = owner();
    ASSERT_EQ(window->put_Owner(top.v), plat::com::kOk);
    ASSERT_EQ(events->SetNotifyWindow(top.v, 1037, 77), plat::com::kOk);
    // Starts 200 ms before the end, so the two pumps fall on either side of it: 9.8 + 0.1 = 9.9 s,
    // then 9.9 + 0.3 = 10.2 s.
    ASSERT_EQ(position->put_CurrentPosition(9.8), plat::com::kOk);
    ASSERT_EQ(control->Run(), plat::com::kOk);
    w::pump_for(100);
    int32_t code = -1;
    intptr_t p1 = 0, p2 = 0;
    // The timeout of 0 makes this a poll that returns at once when no event is queued.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), f::kTimeout);   // not yet at the end
    EXPECT_EQ(g_notified, 0);
    w::pump_for(300);
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), plat::com::kOk);
    EXPECT_EQ(code, v::kEventComplete);
    EXPECT_EQ(events->FreeEventParams(code, p1, p2), plat::com::kOk);
    EXPECT_EQ(g_notified, 1);
    EXPECT_EQ(g_instance, 77);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), f::kTimeout);   // once
    w::destroy_window(top);
}

TEST_F(VideoFileTest, TheClipOpensWithItsSizeAndDuration)
{
    std::unique_ptr<VideoFile> f;
    ASSERT_EQ(VideoFile::open(clip, &f), plat::com::kOk);
    EXPECT_EQ(f->width(), kWidth);
    EXPECT_EQ(f->height(), kHeight);
    EXPECT_NEAR(double(f->duration()), 10.0 * VideoFile::kUnitsPerSecond, double(kFrame));
    EXPECT_DOUBLE_EQ(f->frames_per_second(), 25.0);
    EXPECT_EQ(f->frame_start(), 0);   // the first frame is shown at once
}

TEST_F(VideoFileTest, TheFrameAtATimeIsFfmpegsFrame)
{
    std::unique_ptr<VideoFile> f;
    ASSERT_EQ(VideoFile::open(clip, &f), plat::com::kOk);
    // The cases share one reader and run in order, since whether it decodes on or seeks depends on
    // the frame it stands at. The expected frame is the one whose span holds t: 9 s and 3 frames
    // is 9 * 25 + 3 = 228, and one unit before 2 s still belongs to frame 49, as frame 50 starts
    // at 2 s.
    const struct {
        int64_t t;
        int frame;
    } cases[] = {
        {0, 0},
        {4 * VideoFile::kUnitsPerSecond, 100},
        {4 * VideoFile::kUnitsPerSecond + kFrame / 2, 100},   // inside the frame
        {4 * VideoFile::kUnitsPerSecond + kFrame, 101},       // decoded on, no seek
        {9 * VideoFile::kUnitsPerSecond + 3 * kFrame, 228},   // ahead by more than a second: a seek
        {2 * VideoFile::kUnitsPerSecond - 1, 49},             // back
        {-VideoFile::kUnitsPerSecond / 2, 0},                 // before the start: the first frame
        {12 * VideoFile::kUnitsPerSecond, kFrames - 1},       // past the end: the last frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        ASSERT_TRUE(f->frame_at(c.t));
        expect_frame(*f, c.frame);
    }
}

TEST_F(VideoFileTest, AnExactSeekDecodesFromTheKeyFrameBefore)
{
    std::unique_ptr<VideoFile> f;
    ASSERT_EQ(VideoFile::open(clip, &f), plat::com::kOk);
    // Key frames every 12 frames: frame 100 is decoded from frame 96.
    const int64_t before = f->frames_decoded();
    ASSERT_TRUE(f->frame_at(100 * kFrame));
    EXPECT_EQ(f->frame_start(), 100 * kFrame);
    // Frames 96 to 100 are five decodes. The bound allows a whole key frame distance and two more,
    // but decoding from the start of the clip, about 100 frames, would break it.
    EXPECT_LE(f->frames_decoded() - before, 12 + 2);
    // Stepping on a frame decodes one more, no seek.
    const int64_t stepped = f->frames_decoded();
    ASSERT_TRUE(f->frame_at(101 * kFrame));
    EXPECT_EQ(f->frames_decoded() - stepped, 1);
    // Once the last frame is decoded, any time further on keeps it and decodes nothing again.
    ASSERT_TRUE(f->frame_at(12 * VideoFile::kUnitsPerSecond));
    expect_frame(*f, kFrames - 1);
    // Taken after the last frame was reached, so any seek or decode caused by the later time would
    // show in the count.
    const int64_t atEnd = f->frames_decoded();
    ASSERT_TRUE(f->frame_at(60 * VideoFile::kUnitsPerSecond));
    expect_frame(*f, kFrames - 1);
    EXPECT_EQ(f->frames_decoded(), atEnd);
}

TEST_F(VideoFileTest, FilesWithoutAPictureAreRefusedWithTheirTexts)
{
    const std::string damaged = folder + "/damaged.avi";
    {
        std::ofstream out(damaged, std::ios::binary);
        // A fixed pattern, so each run tests the same bytes, and one that has no container header.
        for (int i = 0; i < 4096; ++i) out.put(char((i * 37) & 0xFF));
    }
    const std::string cut = folder + "/cut.avi";
    {
        std::ifstream in(clip, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is opened below.
        std::ofstream(cut, std::ios::binary).write(bytes.data(), 300);   // inside the header
    }
    const struct {
        std::string path;
        plat::com::HResult result;
    } cases[] = {{sound, v::kVideoNotRendered}, {damaged, v::kInvalidFileFormat}, {cut, v::kInvalidFileFormat},
                 {folder + "/none.avi", plat::com::kFileNotFound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<VideoFile> f;
        EXPECT_EQ(VideoFile::open(c.path, &f), c.result);
        // A refused file must leave the caller's pointer null.
        EXPECT_EQ(f, nullptr);
        EXPECT_FALSE(v::video_error_text(c.result).empty());
    }
    EXPECT_EQ(v::video_error_text(plat::com::kOk), "");
    // A name is a file's, never one of FFmpeg's protocols.
    std::unique_ptr<VideoFile> f;
    EXPECT_EQ(VideoFile::open("concat:" + clip + "|" + clip, &f), plat::com::kFileNotFound);
}

TEST_F(VideoFileTest, AFrameStampedBeforeTheStreamsStartIsShownFromTheStart)
{
    // Two picture headers of an MPEG-4 stream whose first frame's stamp lies before the
    // stream's start: the frame was taken as decoded and yet as no frame (a negative start).
    const uint8_t bytes[] = {0x00, 0x00, 0x01, 0xb6, 0x14, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0xc4, 0x8d, 0x88, 0x00, 0xcd, 0x01, 0x04, 0x03, 0x14, 0x43, 0x00, 0x00, 0x01, 0xb6, 0x50, 0xf0, 0x3f, 0x0f};
    std::unique_ptr<VideoFile> f;
    ASSERT_EQ(VideoFile::open_bytes(bytes, sizeof bytes, &f), plat::com::kOk);
    EXPECT_GE(f->duration(), 0);
    std::vector<uint32_t> pixels(64 * 48);
    // The start, the middle, the very end and a time before the start: each must give a frame that
    // can be drawn.
    for (int64_t t : {int64_t(0), f->duration() / 2, f->duration(), int64_t(-1)}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(f->frame_at(t));
        EXPECT_GE(f->frame_start(), 0);
        EXPECT_TRUE(f->scale(64, 48, pixels.data()));
    }
}

TEST_F(VideoFileTest, AFileInMemoryReadsAsTheFile)
{
    std::ifstream in(clip, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<VideoFile> f;
    ASSERT_EQ(VideoFile::open_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &f), plat::com::kOk);
    ASSERT_TRUE(f->frame_at(4 * VideoFile::kUnitsPerSecond));
    expect_frame(*f, 100);
    // Half a scale: a picture of a quarter of the pixels.
    std::vector<uint32_t> half(size_t(kWidth / 2) * (kHeight / 2));
    EXPECT_TRUE(f->scale(kWidth / 2, kHeight / 2, half.data()));
    // A width of zero is refused and not treated as an empty success.
    EXPECT_FALSE(f->scale(0, kHeight, half.data()));
}

}  // namespace
