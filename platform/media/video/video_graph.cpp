/*
 * Plays a video file's picture in a child window, timed by a reference clock. renderFile opens the
 * file, run fixes the clock time at which stream time 0 fell, and setOwner creates the window. The
 * window's timer reaches tick through video_proc; tick invalidates the window when another frame
 * is due, and the paint that follows decodes, scales and draws it. run, pause, stop and setOwner
 * answer kNoVideo until a file has been opened.
 */
#include "platform/media/video/video_graph.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/constants.h"
#include "platform/win/codes.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"

namespace plat::video {

namespace w = plat::win;

// ---- the reference clock base

RefTime ReferenceClockBase::privateTime() { return RefTime(clock_hires_ns() / 100); }

// Answers the larger of the private time and the latest time stored, so no caller sees time step
// back: with last_ at 500, a private time of 480 answers 500. A failed exchange reloads last, so
// the loop ends once now is stored or another thread has stored a time at least as late.
HResult ReferenceClockBase::GetTime(RefTime* time)
{
    if (time == nullptr) return com::kPointer;
    const RefTime now = privateTime();
    RefTime last = last_.load();
    while (now > last && !last_.compare_exchange_weak(last, now)) {
    }
    *time = std::max(now, last);
    return com::kOk;
}

namespace {

constexpr const char* kVideoClass = "VideoRenderer";
constexpr uintptr_t kTimerId = 1;
constexpr uint32_t kTimerMs = 10;

// The graph's own clock: the process clock.
class SystemClock final : public ReferenceClockBase {
public:
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        if (out == nullptr) return com::kPointer;
        if (iid != com::kIidUnknown && iid != filters::kIidReferenceClock) {
            *out = nullptr;
            return com::kNoInterface;
        }
        *out = static_cast<IReferenceClock*>(this);
        return com::kOk;
    }
    uint32_t AddRef() override { return 2; }    // lives with its rendering
    uint32_t Release() override { return 1; }
};

intptr_t video_proc(w::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);

const bool kVideoClassRegistered = [] {
    w::ClassInfo c;
    c.name = kVideoClass;
    c.proc = video_proc;
    w::register_system_class(c);
    return true;
}();

}  // namespace

struct VideoRendering::State {
    std::unique_ptr<VideoFile> file;
    SystemClock own;
    IReferenceClock* clock = &own;   // a set clock holds a reference
    // Recursive because tick, paint and setClock hold it while they call streamTime, which locks
    // again.
    std::recursive_mutex lock;
    FilterState state = FilterState::Stopped;
    RefTime position = 0;            // the stream time while not running
    RefTime runStart = 0;            // clock time of stream time 0 while running
    bool completed = false;
    uint32_t notifyWindow = 0, notifyMessage = 0;
    intptr_t notifyInstance = 0;
    w::WinId window, owner, drain;
    uint32_t style = w::Style::Child | w::Style::ClipSiblings | w::Style::ClipChildren;
    bool visible = true;
    int32_t x = 0, y = 0, width = 0, height = 0;
    // An index (the frame's start divided by frameLength()), not a time; -1 equals no due index,
    // so the next running tick repaints.
    int64_t shownFrame = -1;         // the frame the window shows
    int64_t drawn = 0;
    std::vector<uint32_t> pixels;

    RefTime now()
    {
        RefTime t = 0;
        clock->GetTime(&t);
        return t;
    }
    // Truncated to whole units: 30 frames a second give 333,333. Without a file or a known rate it
    // assumes 25 a second, 400,000 units, so a missing rate does not become a zero divisor in tick
    // and paint.
    RefTime frameLength() const
    {
        const double fps = file ? file->frames_per_second() : 0.0;
        return fps > 0 ? RefTime(double(VideoFile::kUnitsPerSecond) / fps) : VideoFile::kUnitsPerSecond / 25;
    }
};

VideoRendering::VideoRendering() : s_(std::make_unique<State>()) { (void)kVideoClassRegistered; }

VideoRendering::~VideoRendering()
{
    // The window goes first, since its user data points at this object and video_proc calls
    // through it.
    if (s_->window) w::destroy_window(s_->window);
    if (s_->clock != &s_->own) s_->clock->Release();
}

HResult VideoRendering::renderFile(const char16_t* name)
{
    if (name == nullptr) return com::kPointer;
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    std::unique_ptr<VideoFile> f;
    // Opened into a local, so a failed open leaves the earlier file, state and position as they
    // were.
    const HResult r = VideoFile::open(fs::utf16_to_ansi(name), &f);
    if (r != com::kOk) return r;   // kVideoNotRendered: the sound alone is never rendered
    s_->file = std::move(f);
    s_->state = FilterState::Stopped;
    s_->position = 0;
    s_->completed = false;
    s_->shownFrame = -1;
    return com::kOk;
}

bool VideoRendering::rendered() const { return s_->file != nullptr; }
VideoFile* VideoRendering::file() { return s_->file.get(); }

HResult VideoRendering::run()
{
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    if (!s_->file) return kNoVideo;
    if (s_->state != FilterState::Running) {
        // At clock 70,000,000 with position 20,000,000 runStart becomes 50,000,000, so at clock
        // 75,000,000 the stream stands at 25,000,000. A second run while running skips this, and
        // the stream goes on undisturbed.
        s_->runStart = s_->now() - s_->position;
        s_->state = FilterState::Running;
    }
    if (s_->window) w::set_timer(s_->window, kTimerId, kTimerMs);
    return com::kOk;
}

HResult VideoRendering::pause()
{
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    if (!s_->file) return kNoVideo;
    // Freezes the stream time while runStart still applies; once the state changes, streamTime
    // answers position, and the repaint below shows the frame at that time.
    if (s_->state == FilterState::Running) s_->position = s_->now() - s_->runStart;
    s_->state = FilterState::Paused;
    if (s_->window) {
        w::kill_timer(s_->window, kTimerId);
        w::invalidate_rect(s_->window, nullptr, false);
    }
    return com::kOk;
}

// Keeps the position, so a later run goes on from there; it does not rewind.
HResult VideoRendering::stop()
{
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    if (!s_->file) return kNoVideo;
    if (s_->state == FilterState::Running) s_->position = s_->now() - s_->runStart;
    s_->state = FilterState::Stopped;
    if (s_->window) w::kill_timer(s_->window, kTimerId);
    return com::kOk;
}

FilterState VideoRendering::state() const { return s_->state; }

RefTime VideoRendering::streamTime()
{
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    // Runs on past duration(), since reaching the end does not change the state; tick clamps it,
    // and frame_at answers the last frame.
    return s_->state == FilterState::Running ? s_->now() - s_->runStart : s_->position;
}

void VideoRendering::setPosition(RefTime position)
{
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    s_->position = position;
    if (s_->state == FilterState::Running) s_->runStart = s_->now() - position;
    s_->completed = false;
    if (s_->window) w::invalidate_rect(s_->window, nullptr, false);
}

RefTime VideoRendering::duration() const { return s_->file ? s_->file->duration() : 0; }

HResult VideoRendering::setClock(IReferenceClock* clock)
{
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    // Read on the old clock before the swap, because two clocks need not share a zero. With the
    // stream at 30,000,000 and the new clock at 10,000,000, runStart becomes -20,000,000 and the
    // stream goes on from 30,000,000.
    const RefTime stream = streamTime();
    // AddRef comes before Release, so setting the clock already in use cannot drop its last
    // reference.
    if (clock != nullptr) clock->AddRef();
    if (s_->clock != &s_->own) s_->clock->Release();
    s_->clock = clock != nullptr ? clock : &s_->own;
    if (s_->state == FilterState::Running) s_->runStart = s_->now() - stream;
    return com::kOk;
}

IReferenceClock* VideoRendering::clock() const { return s_->clock; }

void VideoRendering::setNotifyWindow(uint32_t window, uint32_t message, intptr_t instance)
{
    s_->notifyWindow = window;
    s_->notifyMessage = message;
    s_->notifyInstance = instance;
}

void VideoRendering::notified()
{
    if (s_->notifyWindow != 0 && s_->notifyMessage != 0)
        w::post_message(w::WinId{s_->notifyWindow}, s_->notifyMessage, 0, s_->notifyInstance);
}

// Owner 0 destroys the window, and a new owner takes over an existing one. Otherwise the window is
// created from the style, place and visibility stored so far, so setters called earlier take
// effect here.
HResult VideoRendering::setOwner(uint32_t owner)
{
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    if (!s_->file) return kNoVideo;
    s_->owner = w::WinId{owner};
    if (!s_->owner) {
        if (s_->window) w::destroy_window(s_->window);
        s_->window = {};
        return com::kOk;
    }
    if (s_->window) {
        w::set_parent(s_->window, s_->owner);
        return com::kOk;
    }
    w::CreateInfo info;
    info.class_name = kVideoClass;
    info.style = s_->style | (s_->visible ? w::Style::Visible : 0);
    info.x = s_->x;
    info.y = s_->y;
    info.width = s_->width > 0 ? s_->width : s_->file->width();
    info.height = s_->height > 0 ? s_->height : s_->file->height();
    info.parent = s_->owner;
    s_->window = w::create_window(info);
    if (!s_->window) return com::kFail;
    // Until this is set, video_proc reads null and leaves messages sent during creation to the
    // default procedure.
    w::set_window_long_ptr(s_->window, w::Gwl::UserData, reinterpret_cast<intptr_t>(this));
    // A run before the window existed could set no timer.
    if (s_->state == FilterState::Running) w::set_timer(s_->window, kTimerId, kTimerMs);
    return com::kOk;
}

uint32_t VideoRendering::owner() const { return s_->owner.v; }

HResult VideoRendering::setStyle(uint32_t style)
{
    // The visible bit is kept apart from the style, so that only setVisible decides it.
    s_->style = style & ~w::Style::Visible;
    if (s_->window) w::set_window_long(s_->window, w::Gwl::Style, intptr_t(s_->style | (s_->visible ? w::Style::Visible : 0)));
    return com::kOk;
}

void VideoRendering::setDrain(uint32_t drain) { s_->drain = w::WinId{drain}; }
uint32_t VideoRendering::drain() const { return s_->drain.v; }

HResult VideoRendering::setPosition(int32_t left, int32_t top, int32_t width, int32_t height)
{
    if (width < 0 || height < 0) return com::kInvalidArg;
    s_->x = left;
    s_->y = top;
    s_->width = width;
    s_->height = height;
    if (s_->window) w::move_window(s_->window, left, top, width, height, true);
    return com::kOk;
}

HResult VideoRendering::setVisible(bool visible)
{
    s_->visible = visible;
    if (s_->window) w::show_window(s_->window, visible ? w::Show::ShowNA : w::Show::Hide);
    return com::kOk;
}

bool VideoRendering::visible() const { return s_->visible; }
uint32_t VideoRendering::window() const { return s_->window.v; }
int64_t VideoRendering::framesDrawn() const { return s_->drawn; }

void VideoRendering::tick()
{
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    if (!s_->file || s_->state != FilterState::Running) return;
    const RefTime t = streamTime();
    // completed makes the end be reported once, though the clock runs on; a seek or a new file
    // clears it.
    if (t >= duration() && !s_->completed) {
        s_->completed = true;
        if (events != nullptr) events->Notify(kEventComplete, 0, 0);
    }
    // Clamped to the last unit before the end, so the index stays on the last frame: 100,000,000
    // units at 25 frames a second give 99,999,999 / 400,000 = 249. The inner max keeps the bounds
    // in order, as std::clamp requires, when the duration is 0.
    const int64_t due = std::clamp<int64_t>(t, 0, std::max<RefTime>(duration() - 1, 0)) / s_->frameLength();
    if (due != s_->shownFrame && s_->window) w::invalidate_rect(s_->window, nullptr, false);
}

void VideoRendering::paint(uint32_t window)
{
    const w::WinId win{window};
    w::PaintInfo ps;
    // Paired with end_paint on every path, even with nothing to draw, because an area left invalid
    // would bring paint messages again and again.
    const gfx::DcId dc = w::begin_paint(win, &ps);
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    const gfx::Rect client = w::client_rect(win);
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    if (dc && s_->file && cw > 0 && ch > 0 && s_->file->frame_at(streamTime())) {
        s_->pixels.resize(size_t(cw) * size_t(ch));
        if (s_->file->scale(cw, ch, s_->pixels.data())) {
            gfx::DibInfo info;
            info.header.width = cw;
            info.header.height = -ch;   // top-down rows
            info.header.bit_count = 32;
            const auto* bytes = reinterpret_cast<const uint8_t*>(s_->pixels.data());
            gfx::stretch_dib_bits(dc, 0, 0, cw, ch, 0, 0, cw, ch, {bytes, s_->pixels.size() * 4}, info,
                                  gfx::DibUsage::RgbColors, gfx::rop::SrcCopy);
            // Taken from the decoded frame's start, not the stream time: 800,000 at 400,000 a
            // frame gives 2, so tick asks for no repaint until 1,200,000.
            s_->shownFrame = s_->file->frame_start() / s_->frameLength();
            ++s_->drawn;
        }
    }
    w::end_paint(win, ps);
}

namespace {

intptr_t video_proc(w::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    auto* r = reinterpret_cast<VideoRendering*>(w::window_long_ptr(win, w::Gwl::UserData));
    if (r != nullptr) {
        switch (msg) {
        case w::Msg::Paint: r->paint(win.v); return 0;
        case w::Msg::EraseBkgnd: return 1;   // the frame covers the whole window
        case w::Msg::Timer:
            if (wp == kTimerId) {
                r->tick();
                return 0;
            }
            break;
        default:
            // Input goes to the drain instead of the default procedure, with wp and lp unchanged,
            // so mouse positions stay relative to the video window.
            if (r->drain() != 0 && ((msg >= w::Msg::MouseFirst && msg <= w::Msg::MouseLast) ||
                                    (msg >= w::Msg::KeyFirst && msg <= w::Msg::KeyLast))) {
                w::post_message(w::WinId{r->drain()}, msg, wp, lp);
                return 0;
            }
        }
    }
    return w::default_window_proc(win, msg, wp, lp);
}

}  // namespace

}  // namespace plat::video
