#pragma once
// The MIDI mixer: the General MIDI device's window with one channel strip per channel side by
// side in a horizontal scroller and the device strip on the right edge. Strips are pictures
// whose controls draw only their moving parts over the strip's bitmap; every control is bound
// to a value of the device or of a channel. The GS and XG controls show only in those modes.
// The window remembers its position and width until the program ends.

#include <cstdint>
#include "framework/app/editor.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/views/image.h"

class GMChannel;
class GMDevice;
class UScrollView;

class GMEditor : public GEditor {
    CM_DECLARE_CLASS(GMEditor, GEditor)
public:
    static constexpr int32_t kLeftEdge = 36;
    static constexpr int32_t kChannelWidth = 40;
    static constexpr int32_t kDeviceWidth = 73;
    static constexpr int32_t kStripHeight = 330;
    static constexpr int32_t kMinimumWidth = 149;

    GMEditor();
    GMEditor(const GMEditor& other);
    // At the remembered place and size, with a strip per channel of the device; shown.
    explicit GMEditor(GMDevice* device);

    void update(CmObject* subject, int32_t code) override;
    // The window's place is remembered.
    void moved() override;
    // Laid out again; the client width is remembered.
    bool parentResized(const URect& oldBounds) override;
    // Width limits: whole channel strips within the screen, never wider than all channels;
    // the height cannot change.
    void layout();

    // The strips' shared bitmaps (the "GMEditor" hooks; made again only when gone) and the
    // remembered geometry's first values.
    static bool makeBitmaps();
    static bool freeBitmaps();
    static UPoint rememberedPosition();
    static UPoint rememberedSize();

private:
    UScrollView* scroller_ = nullptr;  // a subview
    int32_t channels_ = 0;
};

class GMDeviceStrip : public UImage {
    CM_DECLARE_CLASS(GMDeviceStrip, UImage)
public:
    GMDeviceStrip();
    GMDeviceStrip(const GMDeviceStrip& other);
    GMDeviceStrip(const URect& frame, GMDevice* device);
    ~GMDeviceStrip() override;

    // The device's changes: the GS and XG controls follow the mode.
    void update(CmObject* subject, int32_t code) override;
    GMDevice* getDevice() const { return device_; }
    bool effectsShown() const;

private:
    void showModeControls();

    GMDevice* device_ = nullptr;  // not counted
    UView* effectPanel_ = nullptr;
    UView* reverbType_ = nullptr;
    UView* chorusType_ = nullptr;
    UView* reverbTime_ = nullptr;
};

class GMChannelView : public UImage {
    CM_DECLARE_CLASS(GMChannelView, UImage)
public:
    GMChannelView();
    GMChannelView(const GMChannelView& other);
    explicit GMChannelView(GMChannel* channel);
    ~GMChannelView() override;

    void update(CmObject* subject, int32_t code) override;
    GMChannel* getChannel() const { return channel_; }
    bool switchesShown() const;

private:
    void showModeControls();

    GMChannel* channel_ = nullptr;  // not counted
    UView* mute_ = nullptr;
    UView* solo_ = nullptr;
};
