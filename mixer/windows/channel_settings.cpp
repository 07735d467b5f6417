/*
 * Shows one mixer channel in detail and can switch the same window to another channel. setChannel
 * does the main work: it lets go of the old channel, releases its strips, builds new ones bound to
 * the new channel's values, then places, titles and shows the window. The channel links back to
 * the window and keeps its position and band count, so moves and resizes are written into the
 * channel. open_channel_settings chooses between switching an open window, activating one and
 * making a new one.
 */
#include "mixer/windows/channel_settings.h"

#include <algorithm>
#include <new>
#include <string>
#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/controls/value_box.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/channel_strip.h"
#include "mixer/windows/mixer_menus.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/subviews.h"

CM_DEFINE_CLASS(ORBEqualizerStrip, 0);
CM_DEFINE_CLASS(ORBEffectStrip, 0);
CM_DEFINE_CLASS(ORBEQWindow, 0);

namespace {

constexpr int32_t kSendBack = 18404, kBandBack = 18405, kKnobHandle = 18030, kBandOn = 18045, kDry = 18063,
                  kSendOn = 18032, kSendPre = 18031;
constexpr int32_t kPresetPictures[4] = {18041, 18042, 18043, 18044};
constexpr int32_t kToggle = 0xC001;
constexpr int32_t kShownBands = 2;
constexpr uint8_t kReturnKey = 4;
constexpr int32_t kBusColour = 29;

bool settings_hooks()
{
    for (int32_t n : {kSendBack, kBandBack, kKnobHandle, kBandOn, kDry, kSendOn, kSendPre}) mixer_picture(n);
    for (int32_t n : kPresetPictures) mixer_picture(n);
    return true;
}
bool settings_unhook() { return free_mixer_pictures(); }
bool no_hook() { return true; }

FInitializer gSettingsInitializer(&settings_hooks, "ORBEQWindow", nullptr);
FTerminator gSettingsTerminator(&settings_unhook, "ORBEQWindow");
FInitializer gBandInitializer(&no_hook, "ORBEqualizerStrip", nullptr);
FTerminator gBandTerminator(&no_hook, "ORBEqualizerStrip");
FInitializer gSendStripInitializer(&no_hook, "ORBEffectStrip", nullptr);
FTerminator gSendStripTerminator(&no_hook, "ORBEffectStrip");


UValue* param(ORBChannel* channel, int32_t id) { return channel != nullptr ? channel->getParameter(id) : nullptr; }

void toggle(UView* strip, const URect& frame, ORBChannel* channel, int32_t id, int32_t picture)
{
    put(strip, new (std::nothrow) USwitch(frame, param(channel, id), mixer_picture(picture), kToggle));
}

// The frame's top-left is passed on as the offset into the background, so the picture given has to
// be the one the strip itself is drawn with, or the patch behind the knob would not match.
void knob(UImage* strip, const URect& frame, ORBChannel* channel, int32_t id, int32_t background)
{
    put(strip, new (std::nothrow) UBitmapKnob(frame, 0, param(channel, id), mixer_picture(kKnobHandle),
                                              mixer_picture(background), UPoint(frame.left, frame.top)));
}

UFont scheme_font(const UColor& colour)
{
    UFont font = the_scheme != nullptr ? the_scheme->font(2) : UFont();
    font.setColor(colour);
    return font;
}

}  // namespace

// ---- ORBEqualizerStrip

ORBEqualizerStrip::ORBEqualizerStrip() = default;

ORBEqualizerStrip::ORBEqualizerStrip(const ORBEqualizerStrip& other)
    : UImage(other), channel_(other.channel_), band_(other.band_)
{
}

// A value id is a base plus the band. The preset ids lie four apart, one for each band: the second
// preset of band 2 is 4964 + 2 = 4966. A band above 3 would run into the next preset's ids.
ORBEqualizerStrip::ORBEqualizerStrip(const URect& frame, ORBChannel* channel, int32_t band)
    : UImage(frame, mixer_picture(kBandBack)), channel_(channel), band_(band)
{
    toggle(this, URect(9, 18, 53, 35), channel, kBandOnId + band, kBandOn);
    const int32_t presetIds[4] = {4960, 4964, 4968, 4972};
    for (int32_t p = 0; p < 4; ++p)
        toggle(this, URect(6, 263 + 15 * p, 47, 278 + 15 * p), channel, presetIds[p] + band, kPresetPictures[p]);
    struct Row {
        int32_t id, knobTop, boxTop, boxBottom;
    };
    const Row rows[3] = {{kBandGainId, 74, 104, 114}, {kBandFreqId, 140, 170, 180}, {kBandQId, 206, 241, 251}};
    for (const Row& r : rows) {
        knob(this, URect(19, r.knobTop, 41, r.knobTop + 22), channel, r.id + band, kBandBack);
        if (auto* box = put(this, new (std::nothrow) UValueBox(URect(6, r.boxTop, 51, r.boxBottom), 0x8002,
                                                               param(channel, r.id + band), nullptr, 0))) {
            box->setFont(scheme_font(UColor(15)));
            box->setBackground(UBrush(UColor(0)));
        }
    }
}

void ORBEqualizerStrip::showForBandCount()
{
    // A strip that is not inside a settings window falls back to kShownBands. With a count of 3,
    // bands 0, 1 and 2 show.
    auto* window = dynamic_cast<ORBEQWindow*>(getParent());
    const int32_t count = window != nullptr ? window->bandCount() : kShownBands;
    if (band_ < count) show();
    else hide();
}

// ---- ORBEffectStrip

ORBEffectStrip::ORBEffectStrip() = default;

ORBEffectStrip::ORBEffectStrip(const ORBEffectStrip& other) : UImage(other) {}

ORBEffectStrip::ORBEffectStrip(const URect& frame, ORBChannel* channel) : UImage(frame, mixer_picture(kSendBack))
{
    toggle(this, URect(9, 18, 53, 35), channel, kEffectDryId, kDry);
    toggle(this, URect(15, 47, 26, 58), channel, kSendOnId, kSendOn);
    toggle(this, URect(15, 127, 26, 138), channel, kSendOnId + 1, kSendOn);
    toggle(this, URect(33, 47, 44, 58), channel, kSendPreId, kSendPre);
    toggle(this, URect(33, 127, 44, 138), channel, kSendPreId + 1, kSendPre);
    knob(this, URect(18, 73, 40, 95), channel, kSendLevelId, kSendBack);
    knob(this, URect(18, 151, 40, 173), channel, kSendLevelId + 1, kSendBack);
    uint32_t c = mixer_device != nullptr ? mixer_device->mixerColor(kBusColour) : 0;
    // Multiplying by 257 stretches a byte to 16 bits: 0 stays 0, 128 becomes 32896 and 255 becomes
    // 65535. The low byte is the first component.
    const UFont busFont = scheme_font(UColor(int(c & 0xFF) * 257, int((c >> 8) & 0xFF) * 257, int((c >> 16) & 0xFF) * 257));
    for (int32_t s = 0; s < 2; ++s) {
        const int32_t top = s == 0 ? 102 : 180;
        if (auto* bus = put(this, new (std::nothrow) ORBMenuControl(URect(6, top, 50, top + 10), param(channel, kSendBusId + s),
                                                                    mixer_picture(kSendBack), UPoint(6, top), 1))) {
            bus->setFont(busFont);
            bus->setNoDoubleClick(true);
        }
    }
}

// ---- ORBEQWindow

ORBEQWindow::ORBEQWindow() = default;

ORBEQWindow::ORBEQWindow(const ORBEQWindow& other) : GEditor(other) {}

// The frame is provisional: setChannel moves and sizes the window from the placement the channel
// holds. A null channel leaves the window empty and unshown.
ORBEQWindow::ORBEQWindow(ORBChannel* channel) : GEditor(URect(50, 50, 150, 150), kStyle) { setChannel(channel); }

ORBEQWindow::~ORBEQWindow() { letGo(); }

void ORBEQWindow::storePlacement(int32_t bands)
{
    if (channel_ == nullptr) return;
    UPoint at;
    getPosition(at);
    channel_->setEqWindowGeometry(at, bands);
}

// The placement and the back link both live in the channel, so channel_ is cleared last. The link
// is cut only if it still names this window. Once channel_ is null a second call does nothing,
// which keeps the meter registration from being given back twice.
void ORBEQWindow::letGo()
{
    if (channel_ == nullptr) return;
    storePlacement(kShownBands);
    if (channel_->eqWindow() == this) channel_->eqWindowClosed();
    if (mixer_device != nullptr) mixer_device->addChannelMeterUser(false);
    channel_ = nullptr;
}

void ORBEQWindow::setChannel(ORBChannel* n)
{
    // A press can lead here from one of this window's own strips. Rebuilding then would release
    // the view whose handler is still running, so the switch is refused while the press is
    // handled.
    if ((channel_ != nullptr && pressInProgress_ != 0) || n == channel_ || n == nullptr) return;
    if (channel_ != nullptr) {
        letGo();
        while (UView* v = getLastSubview()) {
            removeSubview(v);
            v->release();
        }
    }
    channel_ = n;
    n->setEqWindow(this);
    ORBMixerDevice* device = mixer_device;
    const int32_t number = n->getNumber();
    // A stereo pair is an even channel and the odd one after it: number 5 gives left 4 and right
    // 5. The stereo switch is read from the left one.
    ORBChannel* left = device != nullptr ? device->channel(number & ~1) : nullptr;
    UValue* stereo = param(left, kStereoId);
    auto strip = [this](ORBChannel* c, int32_t x) {
        if (c == nullptr) return;
        if (auto* view = put(this, new (std::nothrow) ORBLumPChannelView(c)))
            setSubviewFrame(view, URect(x, 0, x + 40, kHeight), false);
    };
    if (stereo != nullptr && stereo->getValue() != 0) {
        strip(left, 0);
        // device cannot be null here, because the stereo value came from a left channel and that
        // came from the device.
        strip(device->channel(number | 1), 40);
        sendStripLeft_ = 80;
    } else {
        strip(n, 0);
        sendStripLeft_ = 40;
    }
    // The send and band strips are bound to the channel asked for, in a stereo pair too. Beside a
    // single channel strip the send strip covers 40 to 99 and band 0 covers 99 to 158.
    put(this, new (std::nothrow) ORBEffectStrip(URect(sendStripLeft_, 0, sendStripLeft_ + 59, kHeight), n));
    for (int32_t i = 0; i < 4; ++i) {
        auto* band = put(this, new (std::nothrow) ORBEqualizerStrip(
                                   URect(sendStripLeft_ + 59 * (i + 1), 0, sendStripLeft_ + 59 * (i + 2), kHeight), n, i));
        if (band != nullptr && i >= kShownBands) band->hide();
    }
    // A clamped count is 1 to 4 and so differs from -1, which makes placeFromChannel run relayout
    // for the new strips.
    bandCount_ = -1;
    placeFromChannel();
    updateTitle();
    if (device != nullptr) device->addChannelMeterUser(true);
    show();
}

void ORBEQWindow::updateTitle()
{
    if (channel_ == nullptr) return;
    char name[64] = {};
    if (mixer_device != nullptr) mixer_device->channelName(channel_->getNumber(), name, sizeof name);
    setName(("ORB Channel Settings - " + std::string(name)).c_str());
}

void ORBEQWindow::placeFromChannel()
{
    if (channel_ == nullptr) return;
    UPoint at;
    int32_t bands = kShownBands;
    // Read before the move, because moved can store a placement into this same channel.
    channel_->eqWindowGeometry(at, bands);
    moveTo(at);
    bands = std::clamp(bands, 1, 4);
    if (bands != bandCount_) {
        bandCount_ = bands;
        relayout();
        // relayout resizes the window, so the position is set once more in case the resize shifted
        // it.
        moveTo(at);
    }
}

void ORBEQWindow::relayout()
{
    for (UView* v = getFirstSubview(); v != nullptr; v = subviewAfter(v))
        if (v->isKindOf("ORBEqualizerStrip")) static_cast<ORBEqualizerStrip*>(v)->showForBandCount();
    // One channel with 2 bands needs 40 + 59 x 2 + 59 = 217, the last 59 being the send strip.
    // Band 2 would start at 217, so the hidden strips lie past the edge.
    setClientSize(UPoint(sendStripLeft_ + 59 * bandCount_ + 59, kHeight));
    storePlacement(bandCount_);
}

void ORBEQWindow::update(CmObject* subject, int32_t code)
{
    (void)code;
    if (subject != nullptr && subject == channel_) updateTitle();
}

bool ORBEQWindow::mouseDown(const UPoint& point)
{
    pressInProgress_ = 1;
    const bool handled = GEditor::mouseDown(point);
    pressInProgress_ = 0;
    return handled;
}

bool ORBEQWindow::keyDown(const UKeyStroke& key)
{
    if (uint8_t(key.code) == kReturnKey) {
        requestClose();
        return true;
    }
    if (uint8_t(key.modifiers) == UKeyStroke::kCtrl && (key.character == 'c' || key.character == 'v')) {
        if (mixer_device != nullptr) mixer_device->setParameterValue(key.character == 'c' ? kCopyId : kPasteId, 1);
        return true;
    }
    return false;
}

void ORBEQWindow::moved()
{
    GEditor::moved();
    // While the window is being built it is not shown yet, and a move then must not overwrite the
    // placement the channel holds.
    if (isShown()) storePlacement(bandCount_);
}

bool ORBEQWindow::parentResized(const URect& oldBounds)
{
    GEditor::parentResized(oldBounds);
    storePlacement(bandCount_);
    return true;
}

void open_channel_settings(ORBChannel* channel, bool alt)
{
    if (channel == nullptr) return;
    // Alt only redirects a settings window that is already open; when there is none, nothing
    // opens.
    if (alt && channel->eqWindow() == nullptr) {
        auto* open = gDesktop != nullptr ? dynamic_cast<ORBEQWindow*>(gDesktop->findWindowOfClass("ORBEQWindow")) : nullptr;
        if (open == nullptr) return;
        UPoint at;
        open->getPosition(at);
        // Stored before the switch, because setChannel places the window from the channel: it
        // stays where it is instead of jumping.
        channel->setEqWindowGeometry(at, 2);
        open->setChannel(channel);
        return;
    }
    if (auto* window = dynamic_cast<UWindow*>(channel->eqWindow())) {
        window->activate();
        return;
    }
    // The pointer is not kept here: the constructor links the window to the channel and shows it,
    // so later calls find it through eqWindow.
    new (std::nothrow) ORBEQWindow(channel);
}
