#pragma once
// The channel mixer's strip of one mixer channel: input switch and bus, insert, send and EQ
// indicators, mute and solo, pan, fader, meter with peak and clip, volume readout, name field
// and label, laid out at fixed places on a 40 x 330 picture. Every control is bound to one of
// the channel's parameter values, so a change goes through the channel model to the engine.
// The strip follows the stereo flag of its pair and lays itself out again when the pair is
// linked or unlinked. ORBLumPChannelView wraps it as the channel's strip view.

#include <cstdint>
#include "devices/channel_browser.h"
#include "framework/ui/views/image.h"

class ORBChannel;
class UValue;

class ORBLumChannelView : public UImage {
    CM_DECLARE_CLASS(ORBLumChannelView, UImage)
public:
    static constexpr int32_t kWidth = 40;
    static constexpr int32_t kHeight = 330;

    ORBLumChannelView();
    explicit ORBLumChannelView(ORBChannel* channel);
    ORBLumChannelView(const ORBLumChannelView& other);
    ORBLumChannelView& operator=(const ORBLumChannelView&) = delete;
    // Stops following the pair's stereo flag.
    ~ORBLumChannelView() override;

    // Drops every control and builds them for the pair's stereo state.
    virtual void buildControls();
    // A change of the pair's stereo flag that changes its truth builds the controls again.
    void update(CmObject* subject, int32_t code) override;

    ORBChannel* channel() const { return channel_; }
    bool isStereoLayout() const { return isStereo_; }

    // The label of a channel number with the bus set's group, Tapline and instrument counts:
    // "n + 1" for audio channels, "G %d", "T %d" or "O %d" for sub-mixer channels, empty past
    // them.
    static void labelText(int32_t number, int32_t groups, int32_t taplines, int32_t instruments, char* out,
                          int32_t size);

private:
    // The even channel's stereo value of the pair.
    UValue* pairStereo() const;
    void addLayoutControls(bool stereo, bool odd, bool audio);
    void addCommonControls(bool stereo, bool odd, bool audio, bool instrument);

    ORBChannel* channel_ = nullptr;   // not owned
    UValue* stereoParam_ = nullptr;   // not counted; the strip is its dependent
    bool isStereo_ = false;
};

class ORBLumPChannelView : public PChannelView {
    CM_DECLARE_CLASS(ORBLumPChannelView, PChannelView)
public:
    ORBLumPChannelView();
    // Named after the channel; holds the channel's strip.
    explicit ORBLumPChannelView(ORBChannel* channel);
    ORBLumPChannelView(const ORBLumPChannelView& other);

    ORBLumChannelView* strip() const;
};
