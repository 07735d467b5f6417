/*
 * Plays a video in a window and keeps it near a time the caller supplies. VideoPlayer holds the
 * state, the window's size and the follow rule, and leaves the graph to its subclass.
 * DirectShowVideoPlayer works a filter graph whose sync source is a SpeedClock, so the video is
 * sped up or slowed by changing how fast that clock runs. The constructor leaves null what it
 * cannot get; open checks this, loads the file and sets duration and sizes, which the positioning
 * and sizing methods rely on.
 */
#include "videomonitor/video_player.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/win/codes.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace videomonitor {

namespace w = plat::win;
namespace pf = plat::filters;
namespace pv = plat::video;
using plat::com::kOk;

// ---- VideoPlayer

void VideoPlayer::setSizeFactor(double factor)
{
    scaledWidth_ = int32_t(videoWidth_ * factor);
    scaledHeight_ = int32_t(factor * videoHeight_);
    resizeWindow();
}

void VideoPlayer::setCaption(bool caption)
{
    caption_ = caption;
    const uint32_t style = w::window_style(window_);
    // The new style bit shows only once the frame is computed again, which resizeWindow asks for
    // with FrameChanged.
    w::set_window_long(window_, w::Gwl::Style, intptr_t(caption ? style | w::Style::Caption : style & ~w::Style::Caption));
    resizeWindow();
}

void VideoPlayer::resizeWindow()
{
    // The scaled size is that of the picture, so the borders and the caption are added around it
    // to get the outer size.
    int32_t width = scaledWidth_ + 2 * w::metric(w::Metric::CxDlgFrame);
    int32_t height = scaledHeight_ + 2 * w::metric(w::Metric::CyDlgFrame);
    if (caption_) height += w::metric(w::Metric::CyCaption);
    // NoMove and NoZOrder make the zero position and the empty window argument count for nothing.
    w::set_window_pos(window_, {}, 0, 0, width, height, w::Swp::NoMove | w::Swp::FrameChanged | w::Swp::NoZOrder);
    setVideoRect(scaledWidth_, scaledHeight_);
    w::invalidate_rect(window_, nullptr, true);
    w::update_window(window_);
}

void VideoPlayer::play()
{
    setSpeed(1.0);
    run();
    state_ = kPlaying;
    // Due at once, so the first follow after a start can correct the speed without waiting 100 ms.
    nextAdjust_ = plat::clock_ms();
}

void VideoPlayer::pause()
{
    pauseGraph();
    state_ = kPaused;
}

void VideoPlayer::stop()
{
    stopAndShow();
    state_ = kStopped;
}

// Places outside the video go to its nearest end: with a duration of 10000, 20000 becomes 10000
// and -5 becomes 0. The state is not changed.
void VideoPlayer::goTo(int32_t ms)
{
    setPosition(std::clamp(ms, 0, duration_));
    paintHook2();
}

// Within the video the speed is set so that the video catches the song in half a second,
// at most every 100 ms unless forced; in the last second before the video it waits paused;
// beyond its ends it shows the nearest end's frame.
void VideoPlayer::follow(int32_t ms, bool forced)
{
    if (ms >= 0 && ms <= duration_) {
        // Only a video that follow itself held or that ran out is started again; a paused or
        // stopped one gets a new speed but does not run.
        if (state_ == kWaiting || state_ == kEnded) {
            state_ = kPlaying;
            run();
        }
        const uint32_t now = plat::clock_ms();
        // The signed difference stays right when the millisecond counter wraps: now 0xFFFFFFF0
        // against a due time of 5 gives -21, not yet due.
        if (!forced && int32_t(now - nextAdjust_) < 0) return;
        nextAdjust_ = now + 100;
        // 300 ms behind gives 300 / 500 + 1 = 1.6, which gains 300 ms in half a second. From 500
        // ms ahead the result is zero or negative, and SpeedClock then runs at 1.0.
        setSpeed(double(ms - position()) / 500.0 + 1.0);
        return;
    }
    if (ms > duration_ || ms < -999) {
        // The end's frame is placed once; further ticks beyond the video leave the graph alone.
        if (state_ == kEnded) return;
        setPosition(std::clamp(ms, 0, duration_));
        stopAndShow();
        state_ = kEnded;
        return;
    }
    if (state_ != kWaiting) {
        pauseGraph();
        state_ = kWaiting;
    }
}

// ---- SpeedClock

SpeedClock::SpeedClock() : lastTick_(plat::clock_ms()), time_(int64_t(lastTick_.load()) * 10000) {}

HResult SpeedClock::QueryInterface(const plat::com::Guid& iid, void** out)
{
    if (out == nullptr) return plat::com::kPointer;
    if (iid != plat::com::kIidUnknown && iid != pf::kIidReferenceClock) {
        *out = nullptr;
        return plat::com::kNoInterface;
    }
    *out = static_cast<pf::IReferenceClock*>(this);
    AddRef();
    return kOk;
}

uint32_t SpeedClock::AddRef() { return ++refs_; }

uint32_t SpeedClock::Release()
{
    // The count is copied first because the object's members are gone after the delete.
    const uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
}

// A reference clock must not stand still or run backwards, so zero and negative speeds are refused
// and the speed returns to normal.
HResult SpeedClock::setSpeed(double speed)
{
    if (speed > 0) {
        speed_ = speed;
        return kOk;
    }
    speed_ = 1.0;
    return plat::com::kInvalidArg;
}

// Advances the time by the milliseconds since the last call, in units of 100 ns: 1000 ms at speed
// 1.6 add 16,000,000. The exchange lets one caller alone count a given interval, and the unsigned
// difference survives a wrap of the counter.
pv::RefTime SpeedClock::privateTime()
{
    const uint32_t now = plat::clock_ms();
    const uint32_t last = lastTick_.exchange(now);
    const double step = double(uint32_t(now - last)) * speed_.load() * 10000.0;
    return time_ += int64_t(step);
}

// ---- DirectShowVideoPlayer

namespace {

// Leaves null for an interface the graph lacks, which the methods test before use. A pointer
// obtained holds a reference that the destructor gives back.
template <class I>
void ask(pf::IGraphBuilder* graph, const plat::com::Guid& iid, I** out)
{
    if (graph == nullptr || plat::com::failed(graph->QueryInterface(iid, reinterpret_cast<void**>(out)))) *out = nullptr;
}

template <class I>
void release(I*& p)
{
    if (p != nullptr) p->Release();
    p = nullptr;
}

[[noreturn]] void fail(HResult code) { throw VideoPlayerException(pv::video_error_text(code).substr(0, 256)); }

}  // namespace

DirectShowVideoPlayer::DirectShowVideoPlayer(w::WinId window) : VideoPlayer(window)
{
    comInitialized_ = plat::com::succeeded(plat::com::initialize());
    void* g = nullptr;
    HResult r = plat::com::create_instance(pf::kClsidFilterGraph, nullptr, pf::kIidGraphBuilder, &g);
    if (r == plat::com::kClassNotRegistered) {
        // The runtime registers its classes when it is first loaded.
        plat::load_module("quartz.dll");
        r = plat::com::create_instance(pf::kClsidFilterGraph, nullptr, pf::kIidGraphBuilder, &g);
    }
    graph_ = plat::com::succeeded(r) ? static_cast<pf::IGraphBuilder*>(g) : nullptr;
    ask(graph_, pv::kIidMediaControl, &control_);
    ask(graph_, pv::kIidMediaEventEx, &events_);
    ask(graph_, pv::kIidVideoWindow, &video_);
    ask(graph_, pv::kIidMediaPosition, &seeking_);
    ask(graph_, pf::kIidMediaFilter, &filter_);
    ask(graph_, pv::kIidBasicVideo, &basicVideo_);
    ask(graph_, pv::kIidBasicAudio, &basicAudio_);
    clock_ = new (std::nothrow) SpeedClock;
    // Makes the graph take its time from this clock; without it setSpeed would have no effect on
    // the picture.
    if (filter_ != nullptr && clock_ != nullptr) filter_->SetSyncSource(clock_);
    if (events_ != nullptr) events_->SetNotifyWindow(window.v, kGraphEventMessage, 0);
}

DirectShowVideoPlayer::~DirectShowVideoPlayer()
{
    // The video window must be hidden and detached from its owner before the graph goes, or its
    // messages could still reach the owner.
    if (video_ != nullptr) {
        video_->put_Visible(0);
        video_->put_Owner(0);
    }
    if (events_ != nullptr) events_->SetNotifyWindow(0, 0, 0);
    release(basicAudio_);
    release(basicVideo_);
    release(filter_);
    release(seeking_);
    release(video_);
    release(events_);
    release(control_);
    release(graph_);
    release(clock_);
    // Comes last, since COM has to stay initialised while interfaces are being released.
    if (comInitialized_) plat::com::uninitialize();
}

void DirectShowVideoPlayer::handleGraphEvents()
{
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    // One notification can stand for several events, so the queue is emptied; the timeout of 0
    // keeps the loop from waiting.
    while (events_ != nullptr && events_->GetEvent(&code, &p1, &p2, 0) == kOk) {
        events_->FreeEventParams(code, p1, p2);
        if (code == pv::kEventComplete && video_ != nullptr) {
            if (control_ != nullptr) control_->Stop();
            // With this state, follow runs the graph again when the song returns into the video.
            state_ = kEnded;
        }
    }
    w::invalidate_rect(window_, nullptr, true);
    w::update_window(window_);
}

void DirectShowVideoPlayer::open(const std::string& file, double sizeFactor)
{
    if (graph_ == nullptr || control_ == nullptr || video_ == nullptr || seeking_ == nullptr) fail(plat::com::kNoInterface);
    std::u16string name = plat::fs::ansi_to_utf16(file);
    if (name.size() > 260) name.resize(260);
    HResult r = graph_->RenderFile(name.c_str(), nullptr);
    // A file with sound only is rendered with a success code, so it needs its own test beside
    // failed.
    if (plat::com::failed(r) || r == pv::kVideoNotRendered) fail(r);
    r = video_->put_Owner(window_.v);
    if (plat::com::failed(r)) fail(r);
    r = video_->put_WindowStyle(0x46000000u);   // child, clip siblings, clip children
    if (plat::com::failed(r)) fail(r);
    r = video_->put_MessageDrain(window_.v);
    if (plat::com::failed(r)) fail(r);
    // -10000 is silence on this scale; the picture alone is wanted.
    if (basicAudio_ != nullptr) basicAudio_->put_Volume(-10000);
    double seconds = 0;
    seeking_->get_Duration(&seconds);
    duration_ = int32_t(seconds * 1000.0);
    int32_t width = 0, height = 0;
    if (basicVideo_ != nullptr) basicVideo_->GetVideoSize(&width, &height);
    videoWidth_ = width;
    videoHeight_ = height;
    // Needs the video's width and height from just above, and also sizes the video window within
    // its owner.
    setSizeFactor(sizeFactor);
    control_->Pause();
    seeking_->put_CurrentPosition(seconds + 1.0);
    seeking_->put_CurrentPosition(0.0);
    control_->StopWhenReady();
}

void DirectShowVideoPlayer::run()
{
    if (control_ != nullptr) control_->Run();
}

void DirectShowVideoPlayer::pauseGraph()
{
    if (control_ != nullptr) control_->Pause();
}

// StopWhenReady stops only after the paused graph has a frame ready, so the picture at the current
// position is shown.
void DirectShowVideoPlayer::stopAndShow()
{
    if (control_ == nullptr) return;
    control_->Pause();
    control_->StopWhenReady();
}

void DirectShowVideoPlayer::setVideoRect(int32_t width, int32_t height)
{
    if (video_ != nullptr) video_->SetWindowPosition(0, 0, width, height);
}

int32_t DirectShowVideoPlayer::position()
{
    double seconds = 0;
    if (seeking_ == nullptr || plat::com::failed(seeking_->get_CurrentPosition(&seconds))) return 0;
    return int32_t(seconds * 1000.0);
}

void DirectShowVideoPlayer::setPosition(int32_t ms)
{
    if (seeking_ == nullptr) return;
    seeking_->put_CurrentPosition(ms / 1000.0);
    // A halted graph needs this to show the frame at the new place. In the other states it would
    // stop a graph that is meant to stay running or paused.
    if (state_ == kStopped || state_ == kEnded) stopAndShow();
}

void DirectShowVideoPlayer::setSpeed(double speed)
{
    if (clock_ != nullptr) clock_->setSpeed(speed);
}

// Takes the first child found, as returning false ends the enumeration; 0 means there is no video
// window.
uint32_t DirectShowVideoPlayer::videoWindow() const
{
    uint32_t child = 0;
    w::enum_child_windows(window_, [&](w::WinId c) {
        child = c.v;
        return false;
    });
    return child;
}

}  // namespace videomonitor
