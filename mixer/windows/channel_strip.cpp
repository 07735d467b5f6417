/*
 * Lays out one mixer channel as a strip of controls. A control is bound to a channel parameter
 * value when it is made, so levels and switch states are not stored here. The constructor runs
 * buildControls once, and update runs it again when the stereo value of the channel's pair changes
 * between zero and non-zero. A rebuild drops the old controls, selects the mono or stereo picture
 * and places the new ones. The strip is a dependent of that stereo value, so construction,
 * copying, destruction and the end of the value must keep stereoParam_ and the registration in
 * step.
 */
#include "mixer/windows/channel_strip.h"

#include <cstdio>
#include <new>
#include "audio/system/host_busses.h"
#include "devices/device.h"
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/slider.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/controls/text_display.h"
#include "framework/ui/controls/value_box.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "mixer/mixer_channel.h"
#include "mixer/windows/mixer_controls.h"
#include "mixer/windows/mixer_pictures.h"

CM_DEFINE_CLASS(ORBLumChannelView, 0);
CM_DEFINE_CLASS(ORBLumPChannelView, 0);

namespace {

constexpr int32_t kStripFont = 2;
constexpr int32_t kVerticalSlider = 257;
constexpr int32_t kHorizontalSlider = 259;
constexpr int32_t kFaderReset = 0x6500;
constexpr int32_t kVerticalMeter = 2;
constexpr int32_t kToggleAtPress = 0x8001;
constexpr int32_t kHeldToggle = 0xC001;
constexpr int32_t kHeldButton = 0x8000;
constexpr int32_t kToggleAtRelease = 1;
constexpr int32_t kSetOn = 2;
// Has the same number as the mono audio picture in strip_pictures. Sliders, meter and name field
// get it together with a point inside it, whatever kind of channel the strip shows.
constexpr int32_t kBackground = 18000;
constexpr int32_t kNameBrush = 8;

bool hooks() { return load_mixer_pictures(); }
bool unhook() { return free_mixer_pictures(); }
// The wrapper view draws with no pictures of its own, so its two hooks have no work; loading and
// freeing hang on the strip's class.
bool nothing() { return true; }

FInitializer gStripInitializer(&hooks, "ORBLumChannelView", nullptr);
FTerminator gStripTerminator(&unhook, "ORBLumChannelView");
FInitializer gChannelViewInitializer(&nothing, "ORBLumPChannelView", nullptr);
FTerminator gChannelViewTerminator(&nothing, "ORBLumPChannelView");

UFont strip_font(int32_t colour)
{
    // Without a scheme the text still gets a default font in the wanted colour.
    UFont font = the_scheme != nullptr ? the_scheme->font(kStripFont) : UFont();
    font.setColor(UColor(colour));
    return font;
}

// The strip pictures of a channel: mono, then the stereo picture of its side of the pair.
void strip_pictures(int32_t number, int32_t& mono, int32_t& stereo)
{
    // The lower number of a pair is even, so channel 4 gets picture 18017 and channel 5 gets 18018
    // when they are audio channels. Without a bus set, sub-mixer channels fall back to the audio
    // pictures.
    const bool odd = (number & 1) != 0;
    if (number < ORBChannel::kAudioChannels || host_busses == nullptr) {
        mono = 18000;
        stereo = odd ? 18018 : 18017;
    } else if (host_busses->isTaplineChannel(number - ORBChannel::kAudioChannels)) {
        mono = 18210;
        stereo = odd ? 18212 : 18211;
    } else if (host_busses->isInstrumentChannel(number - ORBChannel::kAudioChannels)) {
        mono = 18260;
        stereo = odd ? 18214 : 18213;
    } else {
        mono = 18027;
        stereo = odd ? 18029 : 18028;
    }
}

// Takes the result of a nothrow new directly: null passes through, and a control the parent
// refuses is released here. Callers therefore need one null test before they go on to set fonts or
// colours.
template <class C>
C* add(UView* parent, C* control)
{
    if (control == nullptr) return nullptr;
    if (!parent->addSubview(control)) {
        control->release();
        return nullptr;
    }
    return control;
}

}  // namespace

// ---- ORBLumChannelView

ORBLumChannelView::ORBLumChannelView() = default;

ORBLumChannelView::ORBLumChannelView(const ORBLumChannelView& other)
    : UImage(other), channel_(other.channel_), isStereo_(other.isStereo_)
{
    // The copy has to register itself, because its destructor removes itself from the same value.
    stereoParam_ = other.stereoParam_;
    if (stereoParam_ != nullptr) stereoParam_->addDependent(this);
}

ORBLumChannelView::ORBLumChannelView(ORBChannel* channel)
    : UImage(URect(0, 0, kWidth, kHeight), nullptr), channel_(channel)
{
    if (channel_ == nullptr) return;
    int32_t mono = 0, stereo = 0;
    // The order of the two pictures is fixed by buildControls, which selects index 0 for mono and
    // 1 for stereo.
    strip_pictures(channel_->getNumber(), mono, stereo);
    addBitmap(mixer_picture(mono));
    addBitmap(mixer_picture(stereo));
    // Looked up before buildControls, which reads the flag through this member. Since the call
    // comes from a constructor, an override of buildControls in a derived class is not reached.
    stereoParam_ = pairStereo();
    if (stereoParam_ != nullptr) stereoParam_->addDependent(this);
    buildControls();
}

ORBLumChannelView::~ORBLumChannelView()
{
    // Null here means there was no pair value or that update was told it is going away; in both
    // cases there is nothing to leave.
    if (stereoParam_ != nullptr) stereoParam_->removeDependent(this);
}

UValue* ORBLumChannelView::pairStereo() const
{
    if (channel_ == nullptr || channel_->getDevice() == nullptr) return nullptr;
    // Clearing the lowest bit gives the even partner: channels 6 and 7 both ask channel 6, so the
    // two strips of a pair follow the same value.
    PChannel* even = channel_->getDevice()->getChannel(channel_->getNumber() & ~1);
    return even != nullptr ? even->getParameter(kStereoId) : nullptr;
}

void ORBLumChannelView::labelText(int32_t n, int32_t g, int32_t t, int32_t v, char* out, int32_t size)
{
    // The ranges are tested in ascending order, each starting where the last one ended. Group
    // labels count pairs, so base and base + 1 both read "G 1" and base + 2 reads "G 2". The T and
    // O labels count single channels, and their 31 is a literal that does not move with base. A
    // number past the last range leaves the empty text set first.
    const int32_t base = ORBChannel::kAudioChannels;
    out[0] = 0;
    if (n < base)
        std::snprintf(out, size_t(size), "%d", n + 1);
    else if (n < base + g)
        std::snprintf(out, size_t(size), "G %d", (n - base) / 2 + 1);
    else if (n < base + g + t)
        std::snprintf(out, size_t(size), "T %d", n - g - 31);
    else if (n < base + g + t + v)
        std::snprintf(out, size_t(size), "O %d", n - g - t - 31);
}

void ORBLumChannelView::update(CmObject* subject, int32_t code)
{
    // Code 2 from the followed value means it is ending. The pointer is dropped without
    // removeDependent, and the controls stay as they are until a later notice.
    if (code == 2 && subject == stereoParam_ && subject != nullptr) {
        stereoParam_ = nullptr;   // the value goes away
        return;
    }
    UValue* stereo = stereoParam_ != nullptr ? stereoParam_ : pairStereo();
    const bool now = stereo != nullptr && stereo->getValue() != 0;
    // Compares truth, not the number, so a change from 1 to 2 rebuilds nothing. buildControls
    // stores the new state in isStereo_, so a repeated notice ends here.
    if (now != isStereo_) buildControls();
}

void ORBLumChannelView::buildControls()
{
    // removeSubview leaves the reference with the caller, hence the release. Taking the last
    // subview each time avoids walking a list that is being changed.
    while (UView* v = getLastSubview()) {
        removeSubview(v);
        v->release();
    }
    // A strip without a channel ends up empty; everything below reads the channel.
    if (channel_ == nullptr) return;
    UValue* stereo = stereoParam_ != nullptr ? stereoParam_ : pairStereo();
    isStereo_ = stereo != nullptr && stereo->getValue() != 0;
    select(isStereo_ ? 1 : 0);
    const int32_t n = channel_->getNumber();
    const bool audio = n < ORBChannel::kAudioChannels;
    // False for audio channels by construction, which lets the input control and the instrument's
    // editor button share one place at the top of the strip.
    const bool instrument = !audio && host_busses != nullptr && host_busses->isInstrumentChannel(n - ORBChannel::kAudioChannels);
    const bool odd = (n & 1) != 0;
    addLayoutControls(isStereo_, odd, audio);
    addCommonControls(isStereo_, odd, audio, instrument);

    UFont font = strip_font(1);
    if (auto* name = add(this, new (std::nothrow) ORBChannelNameEdit(URect(2, 301, 38, 313), channel_->getParameter(kNameId),
                                                                     mixer_picture(kBackground), UPoint(2, 292), channel_))) {
        name->setBackground(UBrush(UColor(kNameBrush)));
        name->setFont(font);
    }
    char label[16];
    // With no bus set the three counts are zero, so a sub-mixer channel gets an empty label.
    const int32_t g = host_busses != nullptr ? host_busses->groupChannelCount() : 0;
    const int32_t t = host_busses != nullptr ? host_busses->taplineChannelCount() : 0;
    const int32_t v = host_busses != nullptr ? host_busses->instrumentChannelCount() : 0;
    labelText(n, g, t, v, label, sizeof label);
    if (auto* sw = add(this, new (std::nothrow) UTextSwitch(URect(2, 292, 42, 314), mixer_picture(18037), label, kSetOn,
                                                            channel_->getParameter(kSelectedId))))
        sw->setFont(strip_font(0));
}

void ORBLumChannelView::addLayoutControls(bool stereo, bool odd, bool audio)
{
    UBitmap* back = mixer_picture(kBackground);
    // True for the odd strip of a linked pair, where the clip switch moves to the left and the
    // peak text to the right; the other strips have them the other way round.
    const bool right = stereo && odd;
    // A linked pair is mirrored. The even strip has its fader at 9 to 24 and its meter at 27 to
    // 38, the odd one its meter at 1 to 12 and its fader at 18 to 33. With the odd strip on the
    // right, the two meters are neighbours.
    const URect fader = !stereo ? URect(5, 112, 20, 272) : odd ? URect(18, 112, 33, 272) : URect(9, 112, 24, 272);
    if (auto* s = add(this, new (std::nothrow) UBitmapSlider(fader, kVerticalSlider, channel_->getParameter(kVolumeId),
                                                             mixer_picture(stereo ? 18035 : 18006), back, UPoint(5, 112))))
        s->setResetPosition(kFaderReset);
    add(this, new (std::nothrow) UBitmapSlider(URect(5, 87, 35, 94), kHorizontalSlider, channel_->getParameter(kPanId),
                                               mixer_picture(stereo ? 18036 : 18007), back, UPoint(5, 87)));
    add(this, new (std::nothrow) USwitch(right ? URect(4, 98, 14, 108) : URect(26, 98, 36, 108),
                                         channel_->getParameter(kClipId), mixer_picture(18009), kToggleAtRelease));
    const URect meter = !stereo ? URect(24, 121, 35, 271) : odd ? URect(1, 121, 12, 271) : URect(27, 121, 38, 271);
    add(this, new (std::nothrow) ORBMeterControl(meter, channel_->getParameter(kMeterId), channel_->getParameter(kMeterMaxId),
                                                 kVerticalMeter, mixer_picture(18008), back, UPoint(24, 121)));
    // Sub-mixer channels get no meter input switch.
    if (audio) {
        const URect input = !stereo ? URect(24, 112, 33, 123) : odd ? URect(1, 112, 10, 123) : URect(27, 112, 36, 123);
        add(this, new (std::nothrow) USwitch(input, channel_->getParameter(kMeterInputId), mixer_picture(18016),
                                             kToggleAtPress));
    }
    if (auto* peak = add(this, new (std::nothrow) UTextDisplay(right ? URect(16, 99, 34, 108) : URect(5, 99, 23, 108), 0,
                                                               channel_->getParameter(kPeakId), nullptr, 0))) {
        peak->setAlignment(0);
        peak->setBackground(UBrush(UColor(0)));
        peak->setFont(strip_font(15));
    }
}

void ORBLumChannelView::addCommonControls(bool stereo, bool odd, bool audio, bool instrument)
{
    // In a linked pair the even strip carries the insert switch and the instrument's editor button
    // for both: with 6 and 7 linked, 7 shows neither.
    const bool leftOrMono = !stereo || !odd;
    if (leftOrMono)
        add(this, new (std::nothrow) USwitch(URect(5, 24, 38, 38), channel_->getParameter(kInsertId), mixer_picture(18019),
                                             kToggleAtPress));
    if (instrument && leftOrMono)
        add(this, new (std::nothrow) USwitch(URect(5, 4, 38, 18), channel_->getParameter(kEditorId), mixer_picture(18208),
                                             kHeldButton));
    if (audio)
        add(this, new (std::nothrow) ORBInputControl(URect(5, 4, 38, 18), mixer_picture(18001),
                                                     channel_->getParameter(kMonitorId), channel_->getParameter(kInputId)));
    add(this, new (std::nothrow) USwitch(URect(5, 38, 20, 52), channel_->getParameter(kEffectActiveId), mixer_picture(18002),
                                         kToggleAtPress));
    add(this, new (std::nothrow) USwitch(URect(20, 38, 36, 52), channel_->getParameter(kEqActiveId), mixer_picture(18003),
                                         kToggleAtPress));
    add(this, new (std::nothrow) USwitch(URect(5, 52, 38, 66), channel_->getParameter(kMuteId), mixer_picture(18004),
                                         kHeldToggle));
    add(this, new (std::nothrow) USwitch(URect(5, 66, 38, 80), channel_->getParameter(kSoloId), mixer_picture(18005),
                                         kHeldToggle));
    if (auto* box = add(this, new (std::nothrow) UValueBox(URect(4, 277, 36, 286), 2, channel_->getParameter(kPanVolumeId),
                                                           nullptr, 32))) {
        box->setBackground(UBrush(UColor(0)));
        box->setFont(strip_font(15));
    }
}

// ---- ORBLumPChannelView

ORBLumPChannelView::ORBLumPChannelView() = default;

// The strip is held as a subview and not in a member, so there is no pointer here to carry over.
ORBLumPChannelView::ORBLumPChannelView(const ORBLumPChannelView& other) : PChannelView(other) {}

ORBLumPChannelView::ORBLumPChannelView(ORBChannel* channel)
    : PChannelView(URect(0, 0, ORBLumChannelView::kWidth, ORBLumChannelView::kHeight),
                   channel != nullptr ? channel->getName().getText() : "", channel)
{
    // Without a channel the view stays empty and strip() answers null.
    if (channel != nullptr) add(this, new (std::nothrow) ORBLumChannelView(channel));
}

ORBLumChannelView* ORBLumPChannelView::strip() const
{
    // Relies on the strip being the first subview. The class test guards the cast when something
    // else stands there.
    UView* v = getFirstSubview();
    return v != nullptr && v->isKindOf("ORBLumChannelView") ? static_cast<ORBLumChannelView*>(v) : nullptr;
}
