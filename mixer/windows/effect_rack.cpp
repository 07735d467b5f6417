/*
 * Builds and runs the row of one effect slot. build(layout) throws the old controls away and makes
 * those that fit the layout and the plug-in in the slot. Controls with a value owned by the rack
 * report to update under a tag, update passes the wish to the plug-in host or the mixer device,
 * and refreshControls then copies the host's state back to switches, knob and text panel. The
 * plug-in is looked up anew through effect() and not stored. Controls that may still be handling a
 * press are parked in retired_ until idle.
 */
#include "mixer/windows/effect_rack.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/window.h"
#include "mixer/container_value.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_values.h"
#include "mixer/windows/effect_displays.h"
#include "mixer/windows/mixer_menus.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/plugin_editor.h"
#include "mixer/windows/subviews.h"

CM_DEFINE_CLASS(ORBFXRack, 0);

namespace {

constexpr int32_t kOnSwitch = 18076, kKnobMark = 18081, kModeSwitch = 18077;
constexpr int32_t kToggleAtPress = 0x8001, kPush = 0, kToggle = 1;
constexpr int32_t kMenuFont = 2, kMenuColour = 18;

// The frames are added as bitmaps in this order and build selects one by its layout number, so the
// order has to match the layouts.
struct KindPictures {
    int32_t kind;
    int32_t frames[3];
    int32_t minus, plus, edit;
};
constexpr KindPictures kKinds[] = {
    {kSendSlot, {18072, 18070, 18071}, 18082, 18083, 18084},
    {kMasterSlot, {18062, 18060, 18061}, 18086, 18087, 18088},
    {kInsertSlot, {18132, 18130, 18131}, 18095, 18096, 18097},
    {kInstrumentSlot, {18252, 18250, 18251}, 18255, 18256, 18257},
};

const KindPictures& pictures_of(int32_t kind)
{
    for (const KindPictures& k : kKinds)
        if (k.kind == kind) return k;
    // An unknown kind gets the pictures of the first row. The table is static, so callers may keep
    // the reference.
    return kKinds[0];
}

bool rack_hooks()
{
    // Asks for each picture once and ignores the answers; the hook reports success whatever comes
    // back.
    for (const KindPictures& k : kKinds)
        for (int32_t n : {k.frames[0], k.frames[1], k.frames[2], k.minus, k.plus, k.edit}) mixer_picture(n);
    for (int32_t n : {kOnSwitch, kKnobMark, kModeSwitch}) mixer_picture(n);
    return true;
}
// The channel strip's terminator calls the same function, so it has to bear being called more than
// once.
bool rack_unhook() { return free_mixer_pictures(); }

FInitializer gRackInitializer(&rack_hooks, "ORBFXRack", nullptr);
FTerminator gRackTerminator(&rack_unhook, "ORBFXRack");


// A push or toggle switch with a value of its own, told to the rack under a tag.
USwitch* own_switch(ORBFXRack* rack, const URect& frame, int32_t picture, int32_t mode, int32_t tag)
{
    USwitch* s = put(rack, new (std::nothrow) USwitch(frame, mixer_picture(picture), mode));
    // Owner and tag are what update uses to tell these switches from the plug-in's own values.
    if (s != nullptr && s->getValue() != nullptr) s->getValue()->setOwner(rack, tag);
    return s;
}

}  // namespace

// Any layout other than full and compact gets the lowest row.
int32_t ORBFXRack::rowHeight(int32_t layout) { return layout == kFull ? 71 : layout == kCompact ? 49 : 22; }

ORBFXRack::ORBFXRack() = default;

// Carries over which slot the row stands for, but not its control pointers or the values it
// follows.
ORBFXRack::ORBFXRack(const ORBFXRack& other)
    : UImage(other), kind_(other.kind_), channel_(other.channel_), slot_(other.slot_)
{
}

ORBFXRack::ORBFXRack(const URect& frame, int32_t kind, ORBChannel* channel, int32_t slot)
    : UImage(frame, nullptr), kind_(kind), channel_(channel), slot_(slot)
{
    // Makes no controls; the row stays without them until build is called with a layout.
    const KindPictures& k = pictures_of(kind);
    for (int32_t n : k.frames) addBitmap(mixer_picture(n));
    addDependent(this);
    addToIdleViews();
}

ORBFXRack::~ORBFXRack()
{
    removeDependent(this);
    // The followed values come from the plug-in's container and would otherwise keep this row as a
    // dependent after its end.
    leaveValues();
    // The link is cleared only while it still points here, so a view that has taken it over keeps
    // it.
    if (ANEffect* e = effect(); e != nullptr && e->parameterView == this) e->parameterView = nullptr;
    removeControls();
    for (UView* v : retired_) v->release();
}

int32_t ORBFXRack::channelNumber() const { return channel_ != nullptr ? channel_->getNumber() : -1; }

ANEffect* ORBFXRack::effect() const
{
    // Asked each time, so an unload or exchange done elsewhere shows at once as null or as the new
    // plug-in. A row without a channel asks with number -1.
    return effect_host != nullptr ? effect_host->effectAt(kind_, channelNumber(), slot_) : nullptr;
}

void ORBFXRack::notifyEffectChanged(ANEffect* effect) noexcept
{
    if (effect != nullptr) effect->viewNotice();
}

bool ORBFXRack::idle()
{
    // Controls retired during a press are surely done with it by now.
    if (!retired_.empty()) {
        // The list is emptied before anything is released, so a release that leads back into the
        // rack does not meet half-released entries.
        std::vector<UView*> done;
        done.swap(retired_);
        for (UView* v : done) v->release();
    }
    // The rack passes itself as subject, which is not a UValue; update therefore skips its tag
    // handling and goes straight to refreshControls.
    if (takeMark()) update(this, rackRefreshCode);
    return false;
}

void ORBFXRack::leaveValues()
{
    for (UValue** v : {&onValue_, &nextProgramValue_, &previousProgramValue_}) {
        if (*v != nullptr) (*v)->removeDependent(this);
        *v = nullptr;
    }
}

void ORBFXRack::removeControls()
{
    // The panel goes first: its destructor clears the plug-in's view link.
    while (UView* v = getLastSubview()) {
        removeSubview(v);
        v->release();
    }
    // These point at subviews that have just been released. refreshControls tests them for null
    // and would otherwise use dead controls.
    typeMenu_ = nullptr;
    knob_ = nullptr;
    display_ = nullptr;
    pageModeSwitch_ = programModeSwitch_ = parameterModeSwitch_ = nullptr;
}

void ORBFXRack::build(int32_t layout)
{
    layout_ = layout;
    // Keeps the half-built row off the screen; drawing is turned on again and the whole row
    // invalidated at the end.
    setDeferredDraw(true);
    leaveValues();
    removeControls();
    select(layout);
    ANEffect* e = effect();
    auto* choice = new (std::nothrow) ORBEffectTypeValue();
    if (choice != nullptr) {
        choice->setMin(0);
        choice->setMax(effect_host != nullptr ? effect_host->scannedPluginCount() : 0);
        // Zero stands for the empty slot, so list keys are shifted by one: key 4 is shown as 5,
        // and update subtracts 1 again. Range and value are set before the owner, so none of this
        // can reach update as a choice.
        choice->setValue(e != nullptr ? e->listKey + 1 : 0);
        choice->setOwner(this, kChoice);
    }
    const KindPictures& k = pictures_of(kind_);
    UFont menuFont = the_scheme != nullptr ? the_scheme->font(kMenuFont) : UFont();
    menuFont.setColor(UColor(kMenuColour));
    auto menu = [&](int32_t top) {
        typeMenu_ = put(this, new (std::nothrow) ORBFXTypeMenu(URect(365, top, 438, top + 13), choice, getCurrent(),
                                                               UPoint(365, top), kind_));
        if (typeMenu_ != nullptr) typeMenu_->setFont(menuFont);
    };
    // An empty slot, the lowest layout or a plug-in without values leaves just the type menu. A
    // plug-in can come only from the host, so effect_host needs no further test in this branch.
    const bool built = e != nullptr && (layout == kFull || layout == kCompact) && e->valueContainer != nullptr;
    if (built) {
        // Must follow removeControls, because the old text panel clears this link when it is
        // destroyed.
        e->parameterView = this;
        ORBContainerValue* values = e->valueContainer;
        onValue_ = values->valueForTag(ORBContainerValue::kOnTag);
        nextProgramValue_ = values->valueForTag(ORBContainerValue::kUpTag);
        previousProgramValue_ = values->valueForTag(ORBContainerValue::kDownTag);
        for (UValue* v : {onValue_, nextProgramValue_, previousProgramValue_})
            if (v != nullptr) v->addDependent(this);
        // The rack is already a dependent here. A notice during the build is harmless, as
        // refreshControls passes over the controls that do not exist yet.
        if (onValue_ != nullptr) onValue_->setValue(effect_host->isEffectActive(e) ? 1 : 0);
        UBitmap* minus = mixer_picture(k.minus);
        UBitmap* plus = mixer_picture(k.plus);
        if (layout == kFull) {
            menu(13);
            put(this, new (std::nothrow) ORBFileMenu(URect(399, 30, 438, 43), e));
            put(this, new (std::nothrow) USwitch(URect(10, 50, 26, 64), onValue_, mixer_picture(kOnSwitch), kToggleAtPress));
            display_ = put(this, new (std::nothrow) ORBFXDisplay(URect(36, 7, 219, 62), e));
            knob_ = put(this, new (std::nothrow) UBitmapKnob(URect(232, 13, 272, 53), 0, effect_host->knobValue(e), 0,
                                                              32767, mixer_picture(kKnobMark), getCurrent(),
                                                              UPoint(232, 13)));
            if (knob_ != nullptr && knob_->getValue() != nullptr) knob_->getValue()->setOwner(this, kKnob);
            // Three rows of minus and plus: program, page and parameter, with the matching mode
            // switch to their left. The program buttons work on the plug-in's own values; the
            // other two rows come back to update under tags.
            put(this, new (std::nothrow) USwitch(URect(292, 13, 314, 29), previousProgramValue_, minus, kPush));
            own_switch(this, URect(292, 29, 314, 45), k.minus, kPush, kPageDown);
            own_switch(this, URect(292, 45, 314, 61), k.minus, kPush, kPreviousParameter);
            put(this, new (std::nothrow) USwitch(URect(314, 13, 336, 29), nextProgramValue_, plus, kPush));
            own_switch(this, URect(314, 29, 336, 45), k.plus, kPush, kPageUp);
            own_switch(this, URect(314, 45, 336, 61), k.plus, kPush, kNextParameter);
            programModeSwitch_ = own_switch(this, URect(282, 15, 292, 25), kModeSwitch, kToggle, kProgramMode);
            pageModeSwitch_ = own_switch(this, URect(282, 31, 292, 41), kModeSwitch, kToggle, kPageMode);
            parameterModeSwitch_ = own_switch(this, URect(282, 47, 292, 57), kModeSwitch, kToggle, kParameterMode);
            // A channel insert has no editor of its own: its button opens the generic panel.
            if (kind_ == kInsertSlot) editButton(URect(399, 47, 438, 63));
            // Sets the mode switches, which were made without a state, and leaves the rest as it
            // is where nothing differs.
            refreshControls(e, 0);
        } else {
            // The compact row has no knob or mode switches to bring into line, and its panel reads
            // its texts in its constructor, so no refresh follows.
            menu(7);
            put(this, new (std::nothrow) ORBFileMenu(URect(399, 28, 438, 41), e));
            put(this, new (std::nothrow) USwitch(URect(10, 29, 26, 43), onValue_, mixer_picture(kOnSwitch), kToggleAtPress));
            display_ = put(this, new (std::nothrow) ORBFXSmallDisplay(URect(36, 5, 219, 42), e));
            put(this, new (std::nothrow) USwitch(URect(290, 6, 312, 22), previousProgramValue_, minus, kPush));
            put(this, new (std::nothrow) USwitch(URect(312, 6, 334, 22), nextProgramValue_, plus, kPush));
            editButton(URect(236, 5, 275, 21));
        }
    } else {
        menu(3);
    }
    // Gives back the reference from new, whichever set of controls was made.
    if (choice != nullptr) choice->release();
    setDeferredDraw(false);
    invalidateAll();
}

// A channel insert's edit button is the channel's own insert editor button: the channel opens
// the editor, titled with its name. Every other slot's button is the rack's.
void ORBFXRack::editButton(const URect& frame)
{
    // A press on the channel's value does not come to the rack under kEdit. If the channel has no
    // such value, the rack's own button takes its place.
    UValue* channelButton = kind_ == kInsertSlot && channel_ != nullptr ? channel_->getParameter(kInsertEditorId) : nullptr;
    if (channelButton != nullptr)
        put(this, new (std::nothrow) USwitch(frame, channelButton, mixer_picture(pictures_of(kind_).edit), kPush));
    else
        own_switch(this, frame, pictures_of(kind_).edit, kPush, kEdit);
}

void ORBFXRack::openEditor(ANEffect* e)
{
    // A plug-in gets one editor: a second press brings the open window forward. The cast gives
    // null when there is none yet.
    if (auto* window = dynamic_cast<UWindow*>(e->editorWindow)) {
        window->activate();
        return;
    }
    if (auto* window = new (std::nothrow) ORBFXEditor(URect(100, 100, 250, 350), "Editor", e)) e->editorWindow = window;
}

void ORBFXRack::update(CmObject* subject, int32_t code)
{
    auto* value = dynamic_cast<UValue*>(subject);
    ANEffect* e = effect();
    if (value != nullptr && value->getTag() == kChoice && value->getOwner() == this) {
        // The panel holds a reference to the old plug-in and follows its name value, so it goes
        // before the slot is given another one.
        if (display_ != nullptr) {
            removeSubview(display_);
            display_->release();
            display_ = nullptr;
        }
        // The layout pass that follows rebuilds this row while the menu's press still runs.
        if (typeMenu_ != nullptr) {
            // The extra reference keeps the menu alive when removeControls releases it; idle or
            // the destructor gives it back.
            typeMenu_->addRef();
            retired_.push_back(typeMenu_);
        }
        // Back from menu numbers to list keys: 5 becomes 4, and 0 becomes -1 for an empty slot.
        const int32_t chosen = value->getValue() - 1;
        const int32_t done = mixer_device != nullptr ? mixer_device->installEffect(kind_, channelNumber(), slot_, chosen) : 0;
        // Nothing was installed and the old plug-in is still there, so the menu goes back to its
        // name and the row is rebuilt to replace the panel removed above.
        if (done == 0) {
            if (ANEffect* kept = effect()) {
                value->setValue(kept->listKey + 1);
                build(layout_);
            }
        }
        // Leaves without touching e, which was looked up before the install and may be gone.
        return;
    }
    if (e == nullptr) return;
    if (value != nullptr && value->getOwner() == this) {
        // The push buttons act on the way down only; the return to zero falls through to the
        // refresh. The mode switches act on both: pressing the lit one off sets the same mode
        // again, and refreshControls lights it anew.
        const bool on = value->getValue() != 0;
        switch (value->getTag()) {
        case kPageUp: if (on) effect_host->stepPage(e, true); break;
        case kPageDown: if (on) effect_host->stepPage(e, false); break;
        case kNextParameter: if (on) effect_host->stepParameter(e, true); break;
        case kPreviousParameter: if (on) effect_host->stepParameter(e, false); break;
        case kProgramMode: effect_host->setEffectMode(e, 0); break;
        case kPageMode: effect_host->setEffectMode(e, 1); break;
        case kParameterMode: effect_host->setEffectMode(e, 2); break;
        case kKnob:
            // In parameter mode the host gets the value's lock state before the new knob position,
            // so the order of these two calls matters.
            if (effect_host->effectMode(e) == 2) effect_host->touchParameter(e, value->isLocked());
            effect_host->setKnobValue(e, value->getValue());
            break;
        case kEdit: if (on) openEditor(e); break;
        default: break;
        }
    }
    refreshControls(e, code);
}

void ORBFXRack::refreshControls(ANEffect* e, int32_t code)
{
    // Needs a plug-in and thus a host; both callers have made sure of that.
    const int32_t mode = effect_host->effectMode(e);
    auto set = [](USwitch* s, bool on) {
        // Writes only when on and off really differ, which keeps values from sending notices back
        // and forth. Of the three mode switches at most one ends up on.
        if (s != nullptr && s->getValue() != nullptr && (s->getValue()->getValue() != 0) != on) s->getValue()->setValue(on ? 1 : 0);
    };
    set(programModeSwitch_, mode == 0);
    set(pageModeSwitch_, mode == 1);
    set(parameterModeSwitch_, mode == 2);
    if (knob_ != nullptr && knob_->getValue() != nullptr) {
        const int32_t k = effect_host->knobValue(e);
        // Follows changes made elsewhere, such as a drag in the text panel or another parameter
        // being selected.
        if (knob_->getValue()->getValue() != k) knob_->getValue()->setValue(k);
    }
    if (display_ == nullptr) return;
    // On a refresh from idle the large panel is drawn only if its texts or highlight changed.
    if (code == rackRefreshCode && display_->isA("ORBFXDisplay")) {
        auto* d = static_cast<ORBFXDisplay*>(display_);
        if (d->refreshTexts()) d->draw(d->getLocalBounds());
    } else if (code != rackRefreshCode || display_->isA("ORBFXSmallDisplay")) {
        // The rack is no UValue, so the panel's tag test lets the call through and the panel
        // decides for itself whether to draw.
        display_->update(this, 1);
    }
}
