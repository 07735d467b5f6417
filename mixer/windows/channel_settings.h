#pragma once
// The channel settings window: one mixer channel (or both halves of a stereo pair) in
// detail, its strip, a send strip with its two effect sends and one strip per shown EQ band,
// all 330 pixels tall, the width following the content. Every control is bound to a value of
// the channel; the strips keep no mixer state. The window can be pointed at another channel
// without closing, and keeps its place per channel. User-interface thread only.

#include <cstdint>
#include "framework/app/editor.h"
#include "framework/ui/views/image.h"

class ORBChannel;

class ORBEqualizerStrip : public UImage {
    CM_DECLARE_CLASS(ORBEqualizerStrip, UImage)
public:
    static constexpr int32_t kWidth = 59;

    ORBEqualizerStrip();
    ORBEqualizerStrip(const URect& frame, ORBChannel* channel, int32_t band);
    ORBEqualizerStrip(const ORBEqualizerStrip& other);

    // Shown when its band is below the window's band count, else hidden.
    void showForBandCount();
    int32_t band() const { return band_; }

private:
    ORBChannel* channel_ = nullptr;   // not owned
    int32_t band_ = 0;
    int32_t spare_[2] = {};
};

class ORBEffectStrip : public UImage {
    CM_DECLARE_CLASS(ORBEffectStrip, UImage)
public:
    ORBEffectStrip();
    ORBEffectStrip(const URect& frame, ORBChannel* channel);
    ORBEffectStrip(const ORBEffectStrip& other);
};

class ORBEQWindow : public GEditor {
    CM_DECLARE_CLASS(ORBEQWindow, GEditor)
public:
    static constexpr int32_t kStyle = 0x3F2;
    static constexpr int32_t kHeight = 330;

    ORBEQWindow();
    explicit ORBEQWindow(ORBChannel* channel);
    ORBEQWindow(const ORBEQWindow& other);
    ORBEQWindow& operator=(const ORBEQWindow&) = delete;
    // Stores the placement in the channel and lets go of it.
    ~ORBEQWindow() override;

    // Rebuilds every strip for another channel; nothing for the channel shown or while a
    // press in the window is being handled.
    void setChannel(ORBChannel* channel);
    void updateTitle();
    int32_t bandCount() const { return bandCount_; }
    void relayout();
    void placeFromChannel();

    // From the channel (its name set): the title follows.
    void update(CmObject* subject, int32_t code) override;
    bool mouseDown(const UPoint& point) override;
    // Return closes; Ctrl+C and Ctrl+V copy and paste the selected channel; nothing else.
    bool keyDown(const UKeyStroke& key) override;
    void moved() override;
    bool parentResized(const URect& oldBounds) override;

    ORBChannel* channel() const { return channel_; }
    int32_t sendStripLeft() const { return sendStripLeft_; }

private:
    void storePlacement(int32_t bands);
    void letGo();

    ORBChannel* channel_ = nullptr;   // not owned; links back to the window
    int32_t sendStripLeft_ = 0;
    int32_t bandCount_ = 0;
    uint8_t pressInProgress_ = 0;
};

// A press on a channel's EQ indicator: with Alt and no window of its own, an open settings
// window switches over to it; else its window comes to the front, or a new one is made.
void open_channel_settings(ORBChannel* channel, bool alt);
