/*
 * Puts the mixer window together and keeps its width in step with its strips. The constructor
 * reads place, width and set from per-variant arrays that outlive the window, adds a master strip
 * and a set view, and registers with the device; the destructor undoes that registration. Resizes
 * and accepted change notices end in fitToStrips, which caps the width and writes it back to the
 * arrays. The set view turns a folder and slot into a device channel and wraps it in a strip view.
 * The audio setup block reaches the same arrays through a table of functions.
 */
#include "mixer/windows/channel_mixer.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include "audio/system/audio_engine_calls.h"
#include "audio/system/host_busses.h"
#include "audio/pool/setup_block.h"
#include "devices/mixer_set.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_entries.h"
#include "mixer/mixer_sets.h"
#include "mixer/windows/channel_strip.h"
#include "mixer/windows/master_strip.h"
#include "shell/commands/main_menu.h"

CM_DEFINE_CLASS(OrbLumMixerSetView, 0);
CM_DEFINE_CLASS(OrbLumMixer, 0);
CM_DEFINE_CLASS(OrbLumGroupMixer, 0);

namespace {

constexpr int32_t kMixerStyle = 0x3FB;
constexpr int32_t kScrollBarMetric = 6;
constexpr int16_t kMasterSizing = 0x600;
constexpr int16_t kSetViewSizing = 0x700;
constexpr int16_t kEditMenuBits = 4 | 8;
constexpr uint8_t kReturnKey = 4;
constexpr int32_t kFolderChannels = 0, kFolderTapline = 1, kFolderInstruments = 2, kFolderGroups = 3;

UPoint gPositions[OrbLumMixer::kVariants];
UPoint gSizes[OrbLumMixer::kVariants];
int32_t gSets[2] = {0, 1};

int32_t scroll_bar()
{
    return the_scheme != nullptr ? the_scheme->metric(kScrollBarMetric) : 18;
}

bool mixer_hooks() { return OrbLumMixer::resetRemembered(); }
bool no_hook() { return true; }

FInitializer gMixerInitializer(&mixer_hooks, "OrbLumMixer", nullptr);
FTerminator gMixerTerminator(&no_hook, "OrbLumMixer");
FInitializer gGroupInitializer(&no_hook, "OrbLumGroupMixer", nullptr);
FTerminator gGroupTerminator(&no_hook, "OrbLumGroupMixer");
FInitializer gSetViewInitializer(&no_hook, "OrbLumMixerSetView", nullptr);
FTerminator gSetViewTerminator(&no_hook, "OrbLumMixerSetView");

// Fills the arrays during static initialization, which is in order because they are defined
// further up in the same file. The registered mixer_hooks fills them again, when scroll_bar may
// have a scheme to ask instead of using 18.
const bool gRememberedAtLoad = OrbLumMixer::resetRemembered();

}  // namespace

// With origin 0 and step 40, a value of 385 gives 360, or 400 with toNearest because 405 / 40 is
// 10. Division truncates toward zero, so without toNearest a value below the origin moves up
// toward it. The step must not be 0.
int32_t snapToStep(int32_t value, int32_t origin, int32_t step, bool toNearest)
{
    const int32_t half = toNearest ? step / 2 : 0;
    return origin + step * ((value - origin + half) / step);
}

// ---- OrbLumMixerSetView

OrbLumMixerSetView::OrbLumMixerSetView() = default;

OrbLumMixerSetView::OrbLumMixerSetView(const URect& frame, PMixerSet* set, ORBMixerDevice* device)
    : PMixerSetView(frame, device, set), device_(device)
{
}

OrbLumMixerSetView::OrbLumMixerSetView(const OrbLumMixerSetView& other) : PMixerSetView(other), device_(other.device_)
{
}

void OrbLumMixerSetView::update(CmObject* subject, int32_t code)
{
    if (device_ != nullptr) device_->mixerSets().refreshFolderSizes();
    PMixerSetView::update(subject, code);
}

// Host channels follow the audio channels in the order groups, tapline, instruments. With 8 group
// and 2 tapline channels, instrument slot 3 is kAudioChannels + 13. A slot that is turned down
// gives null and leaves index and again as they came in.
PChannel* OrbLumMixerSetView::getFolderChannel(int32_t folder, int32_t slot, int32_t sub, int32_t& index, bool& again)
{
    if (device_ == nullptr || slot < 0) return nullptr;
    const int32_t g = host_busses != nullptr ? host_busses->groupChannelCount() : 0;
    const int32_t t = host_busses != nullptr ? host_busses->taplineChannelCount() : 0;
    const int32_t i = host_busses != nullptr ? host_busses->instrumentChannelCount() : 0;
    switch (folder) {
    case kFolderChannels:
        if (audio_engine.SM_getNumChannels == nullptr || slot >= audio_engine.SM_getNumChannels()) return nullptr;
        index = slot;
        break;
    case kFolderTapline: return nullptr;
    case kFolderInstruments:
        if (slot >= i || host_busses == nullptr || host_busses->subMixerChannel(g + t + slot) == nullptr) return nullptr;
        index = ORBChannel::kAudioChannels + g + t + slot;
        break;
    case kFolderGroups:
        if (slot >= g / 2) return nullptr;
        // A group takes two neighbouring channels: slot 1 gives kAudioChannels + 2 for sub 0 and +
        // 3 for sub 1. On sub 0, again marks that a second channel follows.
        index = ORBChannel::kAudioChannels + 2 * slot + sub;
        if (sub == 0) again = true;
        break;
    default: return nullptr;
    }
    return device_->getChannel(index);
}

UView* OrbLumMixerSetView::stripView(PChannel* channel)
{
    auto* c = dynamic_cast<ORBChannel*>(channel);
    return c != nullptr ? new (std::nothrow) ORBLumPChannelView(c) : nullptr;
}

// ---- OrbLumMixer

bool OrbLumMixer::resetRemembered()
{
    for (int32_t i = 0; i < kVariants; ++i) {
        gPositions[i] = UPoint(20 + 20 * i, 36 + 20 * i);
        gSizes[i] = UPoint(360, scroll_bar() + kStripHeight);
    }
    gSets[0] = 0;
    gSets[1] = 1;
    return true;
}

UPoint& OrbLumMixer::rememberedPosition(int32_t v) { return gPositions[std::clamp(v, 0, kVariants - 1)]; }
UPoint& OrbLumMixer::rememberedSize(int32_t v) { return gSizes[std::clamp(v, 0, kVariants - 1)]; }
// There are only two remembered sets, so variants 2 to 7 share the second one.
int32_t& OrbLumMixer::rememberedSet(int32_t v) { return gSets[std::clamp(v, 0, 1)]; }

void OrbLumMixer::rememberedPlace(int16_t place[4])
{
    const auto narrow = [](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    place[0] = narrow(gPositions[0].x);
    place[1] = narrow(gPositions[0].y);
    place[2] = narrow(gSizes[0].x);
    place[3] = narrow(gSizes[0].y);
}

// The sum is formed in 32 bits so that it cannot wrap: left 32500 and width 360 give 32860, above
// 32767, and the start values return. The height in place[3] is not read, because the window works
// out its own.
void OrbLumMixer::setRememberedPlace(const int16_t place[4])
{
    // The right edge (left + width) must be one the settings can keep.
    if (place[2] < kMasterWidth || int32_t{place[0]} + place[2] > INT16_MAX) {
        gPositions[0] = UPoint(20, 36);
        gSizes[0].x = 360;
        return;
    }
    gPositions[0] = UPoint(place[0], place[1]);
    gSizes[0].x = place[2];
}

namespace {

const SetupMixerWindows kSetupEntries{
    [](int16_t place[4]) { OrbLumMixer::rememberedPlace(place); },
    [](const int16_t place[4]) { OrbLumMixer::setRememberedPlace(place); },
    [](int32_t variant) { return OrbLumMixer::rememberedSet(variant); },
    // An index naming no set shows set 0 when the window opens.
    [](int32_t variant, int32_t set) { OrbLumMixer::rememberedSet(variant) = set; },
};

}  // namespace

const SetupMixerWindows* mixer_setup_entries() { return &kSetupEntries; }

OrbLumMixer::OrbLumMixer() = default;

OrbLumMixer::OrbLumMixer(const OrbLumMixer& other)
    : GEditor(other), shownSet_(other.shownSet_), device_(other.device_), variant_(other.variant_)
{
}

OrbLumMixer::OrbLumMixer(int32_t variant, ORBMixerDevice* device)
    : GEditor(URect(rememberedPosition(variant).x, rememberedPosition(variant).y,
                    rememberedPosition(variant).x + rememberedSize(variant).x,
                    rememberedPosition(variant).y + scroll_bar() + kStripHeight),
              kMixerStyle),
      device_(device),
      variant_(variant)
{
    // Without a device the window stays empty and unshown, and the destructor has nothing to undo.
    if (device_ == nullptr) return;
    setName(variant_ == 0 ? "ORB Channel Mixer" : "ORB Group Mixer");
    set_edit_menu_state(kEditMenuBits, nullptr);
    OrbMixerSets& sets = device_->mixerSets();
    sets.refreshFolderSizes();
    shownSet_ = sets.setAt(rememberedSet(variant_));
    if (shownSet_ == nullptr) shownSet_ = sets.setAt(0);   // a remembered index naming no set
    sync_mixer_stereo_channels();

    UPoint client;
    getClientSize(client);
    UPoint& size = rememberedSize(variant_);
    if (size.x <= 0) size.x = client.x;
    // size refers to the remembered slot itself, and any fitToStrips during the build writes to
    // it. The wanted width is therefore kept aside and put back before the last fit reads it.
    const int32_t restore = size.x;
    // Five strips need 5 x 40 + 80 = 280, so in a 360 pixel client the set view takes 0 to 200 and
    // the master strip 200 to 280.
    const int32_t most = sets.stripCount(shownSet_) * kStripWidth + kMasterWidth;
    const int32_t w = std::min(client.x, most);
    size.x = w;
    const int32_t height = clientHeight();
    if (auto* master = new (std::nothrow) ORBLumiselAutomationStrip(URect(w - kMasterWidth, 0, w, height), device_)) {
        if (addSubview(master))
            master->setSizing(kMasterSizing);
        else
            master->release();
    }
    setView_ = new (std::nothrow) OrbLumMixerSetView(URect(0, 0, w - kMasterWidth, scroll_bar() + kStripHeight),
                                                     shownSet_, device_);
    if (setView_ != nullptr) {
        setView_->update(device_, 1);
        if (addSubview(setView_))
            setView_->setSizing(kSetViewSizing);
        else {
            setView_->release();
            // The other methods take a null setView_ as the sign to leave strips and width alone,
            // so a released view must not stay here.
            setView_ = nullptr;
        }
    }
    setWantsFocus(true);
    device_->addChannelMeterUser(true);
    device_->addBusMeterUser(true);
    device_->addDependent(this);
    device_->selectChannel(0);
    size.x = restore;
    fitToStrips(true);
    show();
}

OrbLumMixer::~OrbLumMixer()
{
    if (device_ == nullptr) return;
    // The link goes first, so that the device no longer has this window as a dependent while the
    // switches below change.
    device_->removeDependent(this);
    device_->addChannelMeterUser(false);
    device_->addBusMeterUser(false);
    // Closing the mixer ends automation writing.
    if (UValue* write = device_->getAutomationWriteSwitch()) write->setValueByUser(0);
    if (UValue* mute = device_->getParameter(kTrackMuteId); mute != nullptr && mute->getValue() != 0) {
        mute->setValueByUser(0);
        if (the_controller != nullptr) the_controller->flushChanges();
    }
}

int32_t OrbLumMixer::clientHeight()
{
    UPoint client;
    getClientSize(client);
    return client.y;
}

// Example with the set view at 0 and 12 strips: all of them need 560, a 500 pixel screen snaps
// down to 480, so the limit is 480. A client dragged to 385 snaps to 400. A remembered width is
// only capped by the limit.
void OrbLumMixer::fitToStrips(bool useRememberedWidth)
{
    if (setView_ == nullptr || device_ == nullptr) return;
    const int32_t left = setView_->getFrame().left;
    const int32_t height = setView_->getFrame().height();
    const int32_t maxWidth = device_->mixerSets().stripCount(shownSet_) * kStripWidth + kMasterWidth;
    const int32_t screenWidth =
        gDesktop != nullptr ? snapToStep(gDesktop->getScreenRect().width(), left, kStripWidth, false) : maxWidth;
    const int32_t limit = std::min(maxWidth, screenWidth);
    setMaximizedSize(URect(limit, height));
    setSizeLimits(URect(left, height, limit, height));
    UPoint client;
    getClientSize(client);
    int32_t w = useRememberedWidth ? rememberedSize(variant_).x : snapToStep(client.x, left, kStripWidth, true);
    w = std::min(w, limit);
    // Only a differing width is set, so a resize that leads back here through parentResized
    // settles once the width fits.
    if (client.x != w) setClientSize(UPoint(w, client.y));
    rememberedSize(variant_).x = w;
}

bool OrbLumMixer::parentResized(const URect& oldBounds)
{
    GEditor::parentResized(oldBounds);
    if (setView_ == nullptr) return true;
    fitToStrips(false);
    UPoint client;
    getClientSize(client);
    rememberedSize(variant_).x = client.x;
    return true;
}

bool OrbLumMixer::windowMoved()
{
    GEditor::windowMoved();
    // A window without a device has variant 0 by default and must not overwrite the remembered
    // place of the real channel mixer.
    if (device_ == nullptr) return true;
    UPoint position;
    getPosition(position);
    rememberedPosition(variant_) = position;
    if (variant_ == 1) mixer_window_position(kChannelMixerPosition) = position;
    return true;
}

bool OrbLumMixer::keyDown(const UKeyStroke& key)
{
    if (device_ != nullptr) {
        if (uint8_t(key.code) == kReturnKey) {
            requestClose();
            return true;
        }
        // The modifiers must be exactly Ctrl, so Ctrl+Shift+C goes on to the base class.
        if (uint8_t(key.modifiers) == UKeyStroke::kCtrl && (key.character == 'c' || key.character == 'v')) {
            device_->setParameterValue(key.character == 'c' ? kCopyId : kPasteId, 1);
            return true;
        }
    }
    return GEditor::keyDown(key);
}

void OrbLumMixer::becameFront()
{
    if (device_ != nullptr) set_edit_menu_state(kEditMenuBits, nullptr);
}

void OrbLumMixer::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr || setView_ == nullptr || device_ == nullptr) return;
    const bool isSet = subject->isKindOf("PMixerSet");
    // Only the device, a mixer set or a channel browser may cause a rebuild; notices from other
    // senders end here.
    if (subject != device_ && !isSet && !subject->isKindOf("PChannelBrowser")) return;
    if (isSet) {
        shownSet_ = static_cast<PMixerSet*>(subject);
        rememberedSet(variant_) = device_->mixerSets().indexOf(shownSet_);
        setView_->update(shownSet_, 1);
    } else {
        setView_->update(device_, 1);
    }
    // The new content can have a different number of strips, which moves the width limit.
    fitToStrips(false);
    (void)code;
}

// ---- OrbLumGroupMixer

OrbLumGroupMixer::OrbLumGroupMixer() = default;

OrbLumGroupMixer::OrbLumGroupMixer(const OrbLumGroupMixer& other) : OrbLumMixer(other) {}

// The search by class name is what the static_cast relies on. A new window shows itself in its
// constructor; the result is null when memory runs out.
OrbLumMixer* open_channel_mixer(ORBMixerDevice* device)
{
    if (gDesktop != nullptr) {
        if (UWindow* open = gDesktop->findWindowOfClass("OrbLumMixer")) {
            open->activate();
            return static_cast<OrbLumMixer*>(open);
        }
    }
    return new (std::nothrow) OrbLumMixer(0, device);
}
