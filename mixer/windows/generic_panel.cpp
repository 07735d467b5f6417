/*
 * Shows one effect as a strip of switches, a knob and a text display, and keeps them in step with
 * effect_host. build() makes the panel owner of the controls' values and gives each a tag; a
 * user's change then reaches update(), which picks the host call by that tag. Afterwards
 * refreshControls() reads the state back from the host, so the controls show what the host holds
 * and not what was clicked. Changes made elsewhere arrive as a mark that idle() collects. The
 * effect's parameterView link is set in build() and has to be cleared before the panel goes.
 */
#include "mixer/windows/generic_panel.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/values/value.h"
#include "mixer/effect_host.h"
#include "mixer/windows/effect_displays.h"
#include "mixer/windows/effect_rack.h"
#include "mixer/windows/mixer_menus.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/subviews.h"

CM_DEFINE_CLASS(ORBFXMulti, 0);

namespace {

constexpr int32_t kBackground = 18070, kOnPicture = 18076, kKnobPicture = 18081, kDown = 18082, kUp = 18083,
                  kModePicture = 18077;
constexpr int32_t kToggleAtPress = 0x8001, kPush = 0, kToggle = 1;

// Fetches the pictures at start-up and ignores the results, so a missing one does not stop the
// start; build() copes with a missing background.
bool multi_hooks()
{
    for (int32_t n : {kBackground, kOnPicture, kKnobPicture, kDown, kUp, kModePicture}) mixer_picture(n);
    return true;
}
bool multi_unhook() { return free_mixer_pictures(); }

FInitializer gMultiInitializer(&multi_hooks, "ORBFXMulti", nullptr);
FTerminator gMultiTerminator(&multi_unhook, "ORBFXMulti");


}  // namespace

ORBFXMulti::ORBFXMulti() = default;

// A copy shares the effect pointer but runs no build() here: its control pointers stay null and
// the effect's view link stays where it was.
ORBFXMulti::ORBFXMulti(const ORBFXMulti& other) : UImage(other), effect_(other.effect_) {}

// The 100 by 200 frame is provisional, as build() resizes the panel to its background.
ORBFXMulti::ORBFXMulti(ANEffect* effect) : UImage(URect(0, 0, 100, 200), nullptr), effect_(effect)
{
    // Must precede build(), which shows bitmap 0 and takes the panel's size from it.
    addBitmap(mixer_picture(kBackground));
    addDependent(this);
    addToIdleViews();
    build();
}

ORBFXMulti::~ORBFXMulti()
{
    removeDependent(this);
    // Another view may have taken the link since, so it is cleared only while it still points
    // here; otherwise the effect would lose its current view.
    if (effect_ != nullptr && effect_->parameterView == this) effect_->parameterView = nullptr;
}

void ORBFXMulti::build()
{
    knob_ = nullptr;
    display_ = nullptr;
    pageModeSwitch_ = programModeSwitch_ = parameterModeSwitch_ = onSwitch_ = nullptr;
    showBitmap(0);
    UBitmap* back = getCurrent();
    const URect bounds = back != nullptr ? URect(back->getWidth(), back->getHeight()) : URect(444, 71);
    // Keeps the top left corner and takes width and height from the background, or 444 by 71
    // without one.
    setFrame(URect(getFrame().left, getFrame().top, getFrame().left + bounds.width(), getFrame().top + bounds.height()),
             true);
    if (effect_ != nullptr) effect_->parameterView = this;
    // Makes a switch whose value reports to this panel under the given tag. The result is null if
    // the switch could not be made, so whoever keeps it has to check.
    auto own = [this](const URect& frame, int32_t picture, int32_t mode, int32_t tag) {
        USwitch* s = put(this, new (std::nothrow) USwitch(frame, mixer_picture(picture), mode));
        if (s != nullptr && s->getValue() != nullptr) s->getValue()->setOwner(this, tag);
        return s;
    };
    put(this, new (std::nothrow) ORBFileMenu(URect(399, 30, 438, 43), effect_));
    onSwitch_ = own(URect(10, 50, 26, 64), kOnPicture, kToggleAtPress, kOnOff);
    if (onSwitch_ != nullptr && onSwitch_->getValue() != nullptr) {
        onSwitch_->getValue()->setMin(0);
        onSwitch_->getValue()->setMax(1);
        onSwitch_->getValue()->setValue(effect_host != nullptr && effect_host->isEffectActive(effect_) ? 1 : 0);
    }
    display_ = put(this, new (std::nothrow) ORBFXDisplay(URect(36, 7, 219, 62), effect_));
    // The text panel's own construction must not take the link from the panel.
    if (effect_ != nullptr) effect_->parameterView = this;
    // The knob runs from 0 to 32767 and starts at the host's value, or at 0 without a host. The
    // panel becomes owner of its value only afterwards.
    knob_ = put(this, new (std::nothrow) UBitmapKnob(URect(232, 13, 272, 53), 0,
                                                      effect_host != nullptr ? effect_host->knobValue(effect_) : 0, 0,
                                                      32767, mixer_picture(kKnobPicture), back, UPoint(232, 13)));
    if (knob_ != nullptr && knob_->getValue() != nullptr) knob_->getValue()->setOwner(this, kKnob);
    // The six step buttons are not kept in members, because refreshControls() has no host state to
    // show on them.
    own(URect(292, 13, 314, 29), kDown, kPush, kPreviousProgram);
    own(URect(292, 29, 314, 45), kDown, kPush, kPageDown);
    own(URect(292, 45, 314, 61), kDown, kPush, kPreviousParameter);
    own(URect(314, 13, 336, 29), kUp, kPush, kNextProgram);
    own(URect(314, 29, 336, 45), kUp, kPush, kPageUp);
    own(URect(314, 45, 336, 61), kUp, kPush, kNextParameter);
    programModeSwitch_ = own(URect(282, 15, 292, 25), kModePicture, kToggle, kProgramMode);
    pageModeSwitch_ = own(URect(282, 31, 292, 41), kModePicture, kToggle, kPageMode);
    parameterModeSwitch_ = own(URect(282, 47, 292, 57), kModePicture, kToggle, kParameterMode);
    if (effect_host != nullptr && effect_ != nullptr) refreshControls(0);
    setDeferredDraw(false);
}

bool ORBFXMulti::idle()
{
    // The panel itself is the subject here, not a value, so update() sends nothing to the host and
    // only refreshes the controls.
    if (takeMark()) update(this, ORBFXRack::rackRefreshCode);
    return false;
}

void ORBFXMulti::update(CmObject* subject, int32_t code)
{
    if (effect_host == nullptr || effect_ == nullptr) return;
    // Only values owned by this panel are turned into host calls; any other subject goes straight
    // to the refresh.
    if (auto* value = dynamic_cast<UValue*>(subject); value != nullptr && value->getOwner() == this) {
        const bool on = value->getValue() != 0;
        switch (value->getTag()) {
        // The step buttons act on a non-zero value only, so the return to zero does not step a
        // second time.
        case kNextProgram: if (on) effect_host->stepProgram(effect_, true); break;
        case kPreviousProgram: if (on) effect_host->stepProgram(effect_, false); break;
        case kPageUp: if (on) effect_host->stepPage(effect_, true); break;
        case kPageDown: if (on) effect_host->stepPage(effect_, false); break;
        case kNextParameter: if (on) effect_host->stepParameter(effect_, true); break;
        case kPreviousParameter: if (on) effect_host->stepParameter(effect_, false); break;
        // The mode cases ignore the value. If page mode is on and its switch is clicked off, mode
        // 1 is set again, and while the host reports mode 1 the refresh puts the switch back to 1.
        case kProgramMode: effect_host->setEffectMode(effect_, 0); break;
        case kPageMode: effect_host->setEffectMode(effect_, 1); break;
        case kParameterMode: effect_host->setEffectMode(effect_, 2); break;
        case kKnob: effect_host->setKnobValue(effect_, value->getValue()); break;
        case kOnOff: effect_host->setEffectActive(effect_, on); break;
        default: break;
        }
    }
    refreshControls(code);
}

// Needs effect_host and effect_ to be non-null, which both callers check first. A value is written
// only where it differs from the host's.
void ORBFXMulti::refreshControls(int32_t code)
{
    const int32_t mode = effect_host->effectMode(effect_);
    auto set = [](USwitch* s, int32_t v) {
        if (s != nullptr && s->getValue() != nullptr && s->getValue()->getValue() != v) s->getValue()->setValue(v);
    };
    set(programModeSwitch_, mode == 0 ? 1 : 0);
    set(pageModeSwitch_, mode == 1 ? 1 : 0);
    set(parameterModeSwitch_, mode == 2 ? 1 : 0);
    if (knob_ != nullptr && knob_->getValue() != nullptr) {
        const int32_t k = effect_host->knobValue(effect_);
        if (knob_->getValue()->getValue() != k) knob_->getValue()->setValue(k);
    }
    if (display_ == nullptr) return;
    // On a rack refresh the texts are read again and drawn only if refreshTexts() returns true;
    // with another code the display gets an ordinary update.
    if (code == ORBFXRack::rackRefreshCode && display_->isKindOf("ORBFXDisplay")) {
        if (display_->refreshTexts()) display_->draw(display_->getLocalBounds());
    } else {
        display_->update(this, 1);
    }
}
