/*
 * Lays out the master section of the mixer on a background picture. All the work is in the
 * constructor that takes a device: it binds each control directly to one of the device's values,
 * so user changes and display updates run through those values and not through the strip. The two
 * sides are built from one table of rectangles, with the side number added to the parameter id.
 */
#include "mixer/windows/master_strip.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/bitmap_display.h"
#include "framework/ui/controls/slider.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/controls/text_display.h"
#include "framework/ui/controls/value_box.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/mixer_controls.h"
#include "mixer/windows/mixer_menus.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/subviews.h"

CM_DEFINE_CLASS(ORBLumiselAutomationStrip, 0);

namespace {

constexpr int32_t kMasterPicture = 18020;
constexpr int32_t kMasterFont = 2;
constexpr int32_t kMasterFader = 257;
constexpr int32_t kMasterFaderReset = 0x6500;
constexpr int32_t kMasterToggle = 0x8001;
constexpr int32_t kMasterPush = 0;
constexpr int32_t kMasterClip = 1;
constexpr int32_t kMasterMeter = 2;
constexpr int32_t kBusMenuColour = 29;

bool master_hooks() { return load_mixer_pictures(); }
bool master_unhook() { return free_mixer_pictures(); }

FInitializer gMasterInitializer(&master_hooks, "ORBLumiselAutomationStrip", nullptr);
FTerminator gMasterTerminator(&master_unhook, "ORBLumiselAutomationStrip");

// Without a scheme a default font is used, so the colour can be set in either case.
UFont master_font(const UColor& colour)
{
    UFont font = the_scheme != nullptr ? the_scheme->font(kMasterFont) : UFont();
    font.setColor(colour);
    return font;
}


}  // namespace

ORBLumiselAutomationStrip::ORBLumiselAutomationStrip() = default;

ORBLumiselAutomationStrip::ORBLumiselAutomationStrip(const ORBLumiselAutomationStrip& other) : UImage(other) {}

// Nothing to pass on, since the controls work on the device's own values.
void ORBLumiselAutomationStrip::update(CmObject*, int32_t) {}

ORBLumiselAutomationStrip::ORBLumiselAutomationStrip(const URect& frame, ORBMixerDevice* device)
    : UImage(frame, mixer_picture(kMasterPicture))
{
    // Without a device there is nothing to bind, and the strip stays a bare background.
    if (device == nullptr) return;
    // The same picture as the strip's own, handed to the faders, meters and bus menu together with
    // their position on it.
    UBitmap* back = mixer_picture(kMasterPicture);
    const UFont text = master_font(UColor(15));
    auto p = [device](int32_t id) { return device->getParameter(id); };

    // The two automation switches use values the device hands out by name; the other controls look
    // theirs up by parameter id.
    put(this, new (std::nothrow) USwitch(URect(4, 21, 38, 34), device->getAutomationWriteSwitch(), mixer_picture(18011),
                                         kMasterToggle));
    put(this, new (std::nothrow) USwitch(URect(41, 21, 75, 34), device->getAutomationReadSwitch(), mixer_picture(18012),
                                         kMasterToggle));
    put(this, new (std::nothrow) UBitmapDisplay(URect(23, 43, 53, 52), p(kAnySoloId), mixer_picture(18014)));
    put(this, new (std::nothrow) USwitch(URect(13, 80, 68, 95), p(kShowMessageId), mixer_picture(18022), kMasterPush));
    put(this, new (std::nothrow) USwitch(URect(12, 289, 67, 305), p(kMasterFlagId), mixer_picture(18024), kMasterToggle));
    struct Side {
        URect fader;
        UPoint faderOffset;
        URect readout, peak, clip, meter;
    };
    // Apart from the peak texts, the right side mirrors the left about x = 40, with the faders
    // outside and the meters inside. The left fader spans 12 to 27, so the right one spans 80 - 27
    // = 53 to 80 - 12 = 68. A control moved on one side needs the matching change on the other.
    const Side sides[2] = {
        {URect(12, 116, 27, 272), UPoint(12, 116), URect(4, 277, 36, 286), URect(8, 103, 25, 112),
         URect(28, 104, 38, 114), URect(26, 120, 39, 272)},
        {URect(53, 116, 68, 272), UPoint(53, 116), URect(44, 277, 76, 286), URect(56, 103, 73, 112),
         URect(42, 104, 52, 114), URect(41, 120, 54, 272)},
    };
    for (int32_t n = 0; n < 2; ++n) {
        const Side& s = sides[n];
        // Adding n to the id relies on the right side's parameter following directly after the
        // left's; the peak, clip, meter and held ids below need the same order.
        if (auto* f = put(this, new (std::nothrow) UBitmapSlider(s.fader, kMasterFader, p(kBusLevelId + n),
                                                                 mixer_picture(18006), back, s.faderOffset)))
            f->setResetPosition(kMasterFaderReset);
        // Bound to the same parameter as the fader, so both show and change one level.
        if (auto* box = put(this, new (std::nothrow) UValueBox(s.readout, 2, p(kBusLevelId + n), nullptr, 32))) {
            box->setBackground(UBrush(UColor(0)));
            box->setFont(text);
        }
    }
    // The peak texts and clip lamps, left then right, then the meters.
    for (int32_t n = 0; n < 2; ++n) {
        const Side& s = sides[n];
        if (auto* peak = put(this, new (std::nothrow) UTextDisplay(s.peak, 0, p(kBusPeakId + n), nullptr, 0))) {
            peak->setAlignment(0);
            peak->setBackground(UBrush(UColor(0)));
            peak->setFont(text);
        }
        put(this, new (std::nothrow) USwitch(s.clip, p(kBusClipId + n), mixer_picture(18009), kMasterClip));
    }
    for (int32_t n = 0; n < 2; ++n) {
        const Side& s = sides[n];
        // Takes two parameters, the running level and the held one. The offset is the meter's own
        // top left corner, so the background behind it lines up with the strip.
        put(this, new (std::nothrow) ORBMeterControl(s.meter, p(kBusMeterId + n), p(kBusHeldId + n), kMasterMeter,
                                                     mixer_picture(18008), back, UPoint(s.meter.left, s.meter.top)));
    }
    if (auto* bus = put(this, new (std::nothrow) ORBMenuControl(URect(15, 312, 67, 323), p(kBusPairPortId), back,
                                                                UPoint(15, 312), 1))) {
        const uint32_t c = device->mixerColor(kBusMenuColour);
        // Each colour byte is widened to 16 bits by multiplying by 257, which maps 0 to 0, 128 to
        // 32896 and 255 to exactly 65535. The lowest byte of the device's colour becomes the first
        // component.
        bus->setFont(master_font(UColor(int(c & 0xFF) * 257, int((c >> 8) & 0xFF) * 257, int((c >> 16) & 0xFF) * 257)));
        bus->setNoDoubleClick(true);
    }
}
