#pragma once
// What the filter graph manager offers for a video file: RenderFile decodes the file's first
// picture stream (the sound is never rendered), the graph's control, position, video and
// audio interfaces, its events with a window notified by message, and its video window: a
// child window of the owner that draws the frame due at the stream time. Stream time runs
// on the graph's reference clock, ours on the process clock unless one is set.

#include <atomic>
#include <memory>

#include "platform/media/filters/filter_interfaces.h"
#include "platform/media/video/video_file.h"

namespace plat::video {

using com::Guid;
using filters::FilterState;
using filters::IReferenceClock;
using filters::RefTime;

inline constexpr Guid kIidMediaControl = filters::filter_iid(40);
inline constexpr Guid kIidMediaPosition = filters::filter_iid(41);
inline constexpr Guid kIidBasicVideo = filters::filter_iid(42);
inline constexpr Guid kIidBasicAudio = filters::filter_iid(43);
inline constexpr Guid kIidMediaEventEx = filters::filter_iid(44);
inline constexpr Guid kIidVideoWindow = filters::filter_iid(45);

inline constexpr int32_t kEventComplete = 1;        // EC_COMPLETE: the stream reached its end
inline constexpr HResult kStateIntermediate = com::hresult(0x00040237);   // VFW_S_STATE_INTERMEDIATE
inline constexpr HResult kNoVideo = com::hresult(0x80040209);   // E_NOINTERFACE of a graph without picture

struct IMediaControl : com::IUnknown {
    virtual HResult Run() = 0;
    virtual HResult Pause() = 0;
    virtual HResult Stop() = 0;
    virtual HResult GetState(uint32_t timeoutMs, FilterState* state) = 0;
    // Pauses so that the current frame is shown, then stops.
    virtual HResult StopWhenReady() = 0;
protected:
    ~IMediaControl() = default;
};

struct IMediaPosition : com::IUnknown {
    virtual HResult get_Duration(double* seconds) = 0;
    virtual HResult put_CurrentPosition(double seconds) = 0;
    virtual HResult get_CurrentPosition(double* seconds) = 0;
protected:
    ~IMediaPosition() = default;
};

struct IBasicVideo : com::IUnknown {
    virtual HResult GetVideoSize(int32_t* width, int32_t* height) = 0;
protected:
    ~IBasicVideo() = default;
};

struct IBasicAudio : com::IUnknown {
    // Hundredths of a decibel, -10000 (silent) to 0.
    virtual HResult put_Volume(int32_t volume) = 0;
    virtual HResult get_Volume(int32_t* volume) = 0;
protected:
    ~IBasicAudio() = default;
};

struct IMediaEventEx : filters::IMediaEvent {
    // Each new event posts `message` (wParam 0, lParam `instance`) to the window; 0 stops it.
    virtual HResult SetNotifyWindow(uint32_t window, uint32_t message, intptr_t instance) = 0;
    virtual HResult FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
protected:
    ~IMediaEventEx() = default;
};

struct IVideoWindow : com::IUnknown {
    // The video window becomes a child of the owner (0: none, hidden).
    virtual HResult put_Owner(uint32_t owner) = 0;
    virtual HResult get_Owner(uint32_t* owner) = 0;
    virtual HResult put_WindowStyle(uint32_t style) = 0;
    // Mouse and key messages of the video window are posted to the drain.
    virtual HResult put_MessageDrain(uint32_t drain) = 0;
    virtual HResult SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    virtual HResult put_Visible(int32_t visible) = 0;
    virtual HResult get_Visible(int32_t* visible) = 0;
protected:
    ~IVideoWindow() = default;
};

// A reference clock over a private time of its maker's (100 ns units): GetTime answers it,
// never going back. The base's private time is the process clock, so that the virtual clock
// drives every graph under test.
class ReferenceClockBase : public IReferenceClock {
public:
    HResult GetTime(RefTime* time) override;
protected:
    virtual RefTime privateTime();
    ~ReferenceClockBase() = default;
private:
    std::atomic<RefTime> last_{0};
};

// The graph's video part: owned by the graph manager, which answers the interfaces above
// through it.
class VideoRendering {
public:
    VideoRendering();
    ~VideoRendering();
    VideoRendering(const VideoRendering&) = delete;
    VideoRendering& operator=(const VideoRendering&) = delete;

    // The file's name as the program writes it (a Windows path).
    HResult renderFile(const char16_t* name);
    bool rendered() const;
    VideoFile* file();

    // Control: the state and the stream time.
    HResult run();
    HResult pause();
    HResult stop();
    FilterState state() const;
    RefTime streamTime();
    void setPosition(RefTime position);
    RefTime duration() const;
    // nullptr: the graph's own clock.
    HResult setClock(IReferenceClock* clock);
    IReferenceClock* clock() const;

    int32_t volume = 0;
    // Events: the sink the rendering notifies (the graph manager's).
    filters::IMediaEventSink* events = nullptr;
    void setNotifyWindow(uint32_t window, uint32_t message, intptr_t instance);
    void notified();   // an event was queued: the notify window hears of it

    // The window.
    HResult setOwner(uint32_t owner);
    uint32_t owner() const;
    HResult setStyle(uint32_t style);
    void setDrain(uint32_t drain);
    uint32_t drain() const;
    HResult setPosition(int32_t left, int32_t top, int32_t width, int32_t height);
    HResult setVisible(bool visible);
    bool visible() const;
    uint32_t window() const;
    // The window's timer: completion, and a repaint when another frame is due.
    void tick();
    // Draws the frame due now into the window's client area.
    void paint(uint32_t window);
    // Frames drawn so far (for tests and the module's checks).
    int64_t framesDrawn() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace plat::video
