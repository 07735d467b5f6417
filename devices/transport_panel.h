#pragma once
// The transport panel: a small floating panel drawn from one background picture, with the
// transport switches, the position, locator, tempo and signature displays, two clickable
// locator labels, the position slider and the two MIDI activity meters laid over it. Every
// control is bound to a value of the transport device; the panel keeps no state of its own.

#include <cstdint>
#include "framework/ui/controls/text_display.h"
#include "framework/ui/views/label.h"
#include "framework/ui/windows/window.h"

class TransportDevice;
class UBitmap;

// A value display that opens the sequencer's in-place entry over itself when clicked.
class LumAdjustDisplay : public UTextDisplay {
    CM_DECLARE_CLASS(LumAdjustDisplay, UTextDisplay)
public:
    LumAdjustDisplay() = default;
    LumAdjustDisplay(const URect& frame, UValue* value);
    LumAdjustDisplay(const LumAdjustDisplay& other) = default;
    // Without a current arrangement nothing, false; else the entry of the value's tag, true.
    bool mouseDown(const UPoint& point) override;
};

// A label that locates to a locator when clicked.
class LumLabelDisplay : public ULabel {
    CM_DECLARE_CLASS(LumLabelDisplay, ULabel)
public:
    static constexpr int32_t kEmptyHook = 4104;
    static constexpr int32_t kLeftLabel = 4106;
    static constexpr int32_t kRightLabel = 4108;
    LumLabelDisplay() = default;
    LumLabelDisplay(const URect& frame, const char* text, int style, int32_t id);
    LumLabelDisplay(const LumLabelDisplay& other) = default;
    // 4106 the left locator, 4108 the right; true.
    bool mouseDown(const UPoint& point) override;
    int32_t labelId() const { return id_; }

private:
    int32_t id_ = 0;
};

// A text display that steps its value when clicked: the next number, or the minimum after
// the maximum.
class LumModeSwitch : public UTextDisplay {
    CM_DECLARE_CLASS(LumModeSwitch, UTextDisplay)
public:
    LumModeSwitch() = default;
    LumModeSwitch(const URect& frame, UValue* value);
    LumModeSwitch(const LumModeSwitch& other) = default;
    bool mouseDown(const UPoint& point) override;
};

class TransportWindow : public UPanel {
    CM_DECLARE_CLASS(TransportWindow, UPanel)
public:
    static constexpr int32_t kClientWidth = 402;
    static constexpr int32_t kClientHeight = 68;
    // The shared pictures by role.
    enum Picture : int32_t {
        kBackground,
        kPlayPicture,
        kStopPicture,
        kForwardPicture,
        kRewindPicture,
        kRecordPicture,
        kCyclePicture,
        kSyncPicture,
        kMasterPicture,
        kHandlePicture,
        kOutMeterPicture,
        kInMeterPicture,
        kPictures
    };
    // The resource number of a role: Sync and Master have their own for a Japanese interface.
    static int32_t pictureNumber(Picture role, bool japanese);
    static UBitmap* picture(Picture role);
    // The start-up and shut-down hooks' work; again is harmless.
    static bool makePictures();
    static bool freePictures();

    TransportWindow() = default;
    // Publishes the window as the transport window and lays out the controls; not shown.
    explicit TransportWindow(TransportDevice* device);
    TransportWindow(const TransportWindow& other) = default;
    // Stores the window's place, withdraws the published record.
    ~TransportWindow() override;

    TransportDevice* device() const { return device_; }

private:
    TransportDevice* device_ = nullptr;
};

// The rectangle (window client pixels) of the display whose in-place entry runs next.
void set_panel_entry_rect(const URect& rect);
