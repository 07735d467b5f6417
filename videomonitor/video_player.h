#pragma once
// The video monitor's player: the window's size, the playing state and the rule that keeps
// the video on the song position (VideoPlayer), the player over the platform's filter graph
// (DirectShowVideoPlayer) and the graph's reference clock whose speed that rule sets
// (SpeedClock).

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/media/video/video_graph.h"
#include "platform/win/types.h"

namespace videomonitor {

using plat::com::HResult;

// A failed graph call while opening: the platform's text for its code.
class VideoPlayerException {
public:
    explicit VideoPlayerException(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class VideoPlayer {
public:
    enum State : int32_t { kPlaying = 0, kPaused = 1, kStopped = 2, kWaiting = 3, kEnded = 4 };

    explicit VideoPlayer(plat::win::WinId window) : window_(window) {}
    virtual ~VideoPlayer() = default;
    virtual void handleGraphEvents() {}
    virtual void paintHook2() {}
    virtual void paintHook3() {}
    virtual void open(const std::string& file, double sizeFactor) = 0;
    virtual void run() = 0;
    virtual void pauseGraph() = 0;
    virtual void stopAndShow() = 0;
    virtual void setVideoRect(int32_t width, int32_t height) = 0;
    virtual int32_t position() = 0;   // ms
    virtual void setPosition(int32_t ms) = 0;
    virtual void setSpeed(double speed) = 0;

    void setSizeFactor(double factor);
    void setCaption(bool caption);
    int32_t scaledWidth() const { return scaledWidth_; }
    int32_t scaledHeight() const { return scaledHeight_; }
    void play();
    void pause();
    void stop();
    void goTo(int32_t ms);
    // Keeps the video at the song's wanted position ms (see the rule in the source).
    void follow(int32_t ms, bool forced);

    State state() const { return state_; }
    int32_t duration() const { return duration_; }
    int32_t videoWidth() const { return videoWidth_; }
    int32_t videoHeight() const { return videoHeight_; }
    bool caption() const { return caption_; }
    plat::win::WinId window() const { return window_; }

protected:
    void resizeWindow();

    plat::win::WinId window_;
    State state_ = kStopped;
    int32_t videoWidth_ = 0, videoHeight_ = 0;
    int32_t scaledWidth_ = 0, scaledHeight_ = 0;
    bool caption_ = true;
    int32_t duration_ = 0;
    uint32_t nextAdjust_ = 0;   // clock ms before which the speed stays
};

// The graph's clock: a private time that runs at the speed the follow rule sets.
class SpeedClock final : public plat::video::ReferenceClockBase {
public:
    SpeedClock();
    HResult QueryInterface(const plat::com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // Above 0: stored (S_OK); otherwise the speed becomes 1.0 and the answer is E_INVALIDARG.
    HResult setSpeed(double speed);
    double speed() const { return speed_.load(); }
    plat::video::RefTime privateTime() override;

private:
    ~SpeedClock() = default;
    std::atomic<uint32_t> refs_{1};
    std::atomic<double> speed_{1.0};
    std::atomic<uint32_t> lastTick_;
    std::atomic<int64_t> time_;
};

class DirectShowVideoPlayer final : public VideoPlayer {
public:
    // The graph, its interfaces and the clock; failures show later, at open.
    explicit DirectShowVideoPlayer(plat::win::WinId window);
    ~DirectShowVideoPlayer() override;
    void handleGraphEvents() override;
    // Throws VideoPlayerException.
    void open(const std::string& file, double sizeFactor) override;
    void run() override;
    void pauseGraph() override;
    void stopAndShow() override;
    void setVideoRect(int32_t width, int32_t height) override;
    int32_t position() override;
    void setPosition(int32_t ms) override;
    void setSpeed(double speed) override;
    SpeedClock* clock() const { return clock_; }
    uint32_t videoWindow() const;

    // The window message that tells of graph events.
    static constexpr uint32_t kGraphEventMessage = 1037;

private:
    bool comInitialized_ = false;
    plat::filters::IGraphBuilder* graph_ = nullptr;
    plat::video::IMediaControl* control_ = nullptr;
    plat::video::IMediaEventEx* events_ = nullptr;
    plat::video::IVideoWindow* video_ = nullptr;
    plat::video::IMediaPosition* seeking_ = nullptr;
    plat::filters::IMediaFilter* filter_ = nullptr;
    plat::video::IBasicVideo* basicVideo_ = nullptr;
    plat::video::IBasicAudio* basicAudio_ = nullptr;
    SpeedClock* clock_ = nullptr;
};

}  // namespace videomonitor
