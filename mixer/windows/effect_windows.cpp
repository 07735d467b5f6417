/*
 * Builds the windows that show the mixer's effect slots and keeps their rows in step with the
 * loaded plug-ins. A window's constructor picks title, position and child views from its slot
 * kind, runs layoutRows() and then shows the window; update() later repeats that pass over the
 * same children. Positions outlive the windows: an insert window keeps its own in the channel, the
 * other kinds in a table here that moved() writes. The two open functions at the end activate a
 * window that already exists instead of making a second one.
 */
#include "mixer/windows/effect_windows.h"

#include <algorithm>
#include <new>
#include <string>
#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/effect_rack.h"
#include "mixer/windows/mixer_pictures.h"

CM_DEFINE_CLASS(ORBMasterSend, 0);
CM_DEFINE_CLASS(ORBFXWindow, 0);
CM_DEFINE_CLASS(ORBMFXWindow, 0);
CM_DEFINE_CLASS(ORBIFXWindow, 0);
CM_DEFINE_CLASS(ORBSynFXWindow, 0);

namespace {

// Indexed by ORBFXRack::Layout: the strip adds its pictures in this order and setLayout() hands
// the layout straight to select(), so changing the order would show the wrong background.
constexpr int32_t kStripFrames[3] = {18075, 18073, 18074};
constexpr uint8_t kReturnKey = 4;

UPoint gPositions[3];

// Insert and unknown kinds fall to entry 0, the send window's, so an insert window must not store
// its position through this index.
int32_t position_index(int32_t kind) { return kind == kMasterSlot ? 1 : kind == kInstrumentSlot ? 2 : 0; }

bool window_hooks()
{
    for (int32_t n : kStripFrames) mixer_picture(n);
    return ORBFXWindow::resetRemembered();
}
bool window_unhook() { return free_mixer_pictures(); }
bool no_hook() { return true; }

FInitializer gWindowInitializer(&window_hooks, "ORBFXWindow", nullptr);
FTerminator gWindowTerminator(&window_unhook, "ORBFXWindow");
FInitializer gSendInitializer(&no_hook, "ORBMasterSend", nullptr);
FTerminator gSendTerminator(&no_hook, "ORBMasterSend");
// Sets the table while static objects are built, before any hook has run. Statics of one file are
// initialised from top to bottom, so this has to stay below gPositions.
const bool gRememberedAtLoad = ORBFXWindow::resetRemembered();

// The knob is 22 high: it spans 22 to 44 in a compact row of 49 and 39 to 61 in a full row of 71.
int32_t knob_top(int32_t layout) { return layout == ORBFXRack::kCompact ? 22 : 39; }

const char* title_of(int32_t kind)
{
    switch (kind) {
    case kSendSlot: return "ORB Send Effects";
    case kMasterSlot: return "ORB Master Effects";
    case kInstrumentSlot: return "ORB Instruments";
    default: return "";
    }
}

}  // namespace

// ---- ORBMasterSend

ORBMasterSend::ORBMasterSend() = default;

ORBMasterSend::ORBMasterSend(const ORBMasterSend& other)
    : UImage(other), sendIndex_(other.sendIndex_), layout_(other.layout_), device_(other.device_)
{
}

ORBMasterSend::ORBMasterSend(const URect& frame, ORBMixerDevice* device, int32_t sendIndex)
    : UImage(frame, nullptr), sendIndex_(sendIndex), device_(device)
{
    for (int32_t n : kStripFrames) addBitmap(mixer_picture(n));
    // The return levels have consecutive ids, so send 1 uses kReturnLevelId + 1. Without a device
    // the knob is made with no value.
    UValue* level = device != nullptr ? device->getParameter(kReturnLevelId + sendIndex) : nullptr;
    auto* knob = new (std::nothrow)
        UBitmapKnob(URect(6, 39, 28, 61), 0, level, nullptr, mixer_picture(kStripFrames[1]), UPoint(6, 39));
    // A view that addSubview() turns down still belongs to the caller and would leak without the
    // release.
    if (knob != nullptr && !addSubview(knob)) knob->release();
}

// Relies on the knob being the strip's first child. Null when it could not be made or added, which
// setLayout() allows for.
UBitmapKnob* ORBMasterSend::knob() const { return dynamic_cast<UBitmapKnob*>(getFirstSubview()); }

void ORBMasterSend::setLayout(int32_t layout)
{
    // layout_ starts at -1, so the first call takes effect even for the empty layout, 0.
    if (layout == layout_) return;
    layout_ = layout;
    select(layout);
    UBitmapKnob* k = knob();
    if (k == nullptr) return;
    const int32_t top = knob_top(layout);
    setSubviewFrame(k, URect(6, top, 28, top + 22), false);
    if (layout == ORBFXRack::kFull || layout == ORBFXRack::kCompact) k->show();
    else k->hide();
}

// ---- ORBFXWindow

bool ORBFXWindow::resetRemembered()
{
    for (UPoint& p : gPositions) p = UPoint(50, 50);
    return true;
}

UPoint& ORBFXWindow::rememberedPosition(int32_t kind) { return gPositions[position_index(kind)]; }

ORBFXWindow::ORBFXWindow() = default;

ORBFXWindow::ORBFXWindow(const ORBFXWindow& other)
    : GEditor(other), device_(other.device_), kind_(other.kind_), channel_(other.channel_)
{
}

ORBFXWindow::ORBFXWindow(ORBMixerDevice* device, int32_t kind, ORBChannel* channel)
    : GEditor(URect(0, 0, 150, 150), kStyle), device_(device), kind_(kind), channel_(channel)
{
    if (kind_ == kInsertSlot) {
        char name[64] = {};
        // The buffer starts zeroed, so without a device or channel the title simply ends after the
        // dash.
        if (device_ != nullptr && channel_ != nullptr) device_->channelName(channel_->getNumber(), name, sizeof name);
        setName(("ORB Inserts - " + std::string(name)).c_str());
        moveTo(channel_ != nullptr ? channel_->insertWindowPosition() : UPoint(50, 50));
    } else {
        setName(title_of(kind_));
        moveTo(rememberedPosition(kind_));
    }
    auto put = [this](UView* v) {
        if (v != nullptr && !addSubview(v)) v->release();
    };
    // Child order matters to layoutRows(): a strip has to come directly before the rack of its
    // slot, because the rack moves the pass on to the next slot.
    if (kind_ == kSendSlot) {
        for (int32_t i = 0; i < 2; ++i) {
            put(new (std::nothrow) ORBMasterSend(URect(0, 22 * i, 38, 22 * i + 22), device_, i));
            put(new (std::nothrow) ORBFXRack(URect(38, 22 * i, 482, 22 * i + 22), kSendSlot, nullptr, i));
        }
    } else if (kind_ == kInsertSlot) {
        put(new (std::nothrow) ORBFXRack(URect(0, 0, 444, 22), kInsertSlot, channel_, 0));
    } else {
        for (int32_t j = 0; j < 4; ++j)
            put(new (std::nothrow) ORBFXRack(URect(0, 22 * j, 444, 22 * j + 22), kind_, nullptr, j));
    }
    // Rows are created 22 high; this pass gives them their real heights before the window appears.
    layoutRows();
    show();
}

ORBFXWindow::~ORBFXWindow()
{
    // The link is cleared only if it still points here, so destroying a copy, or a window since
    // replaced, leaves the channel's current one linked.
    if (kind_ == kInsertSlot && channel_ != nullptr && channel_->insertWindow() == this) channel_->insertWindowClosed();
}

// Limits only the search for later used slots in layoutRows(); the constructor decides how many
// rows exist.
int32_t ORBFXWindow::slotCount() const
{
    switch (kind_) {
    case kSendSlot: return 2;
    case kMasterSlot:
    case kInstrumentSlot: return 4;
    case kInsertSlot: return 1;
    default: return 8;
    }
}

void ORBFXWindow::layoutRows()
{
    const int32_t channelNumber = channel_ != nullptr ? channel_->getNumber() : -1;
    auto slotEffect = [&](int32_t slot) {
        return effect_host != nullptr ? effect_host->effectAt(kind_, channelNumber, slot) : nullptr;
    };
    int32_t y = 0, rackCount = 0, lastShownBottom = 0;
    bool showing = true;
    UView* last = nullptr;
    for (UView* v = getFirstSubview(); v != nullptr; v = subviewAfter(v)) {
        // rackCount and y advance only after a rack, so a strip gets the same slot, top and height
        // as the rack that follows it. Without a host every slot counts as empty and just the
        // first row shows.
        ANEffect* effect = slotEffect(rackCount);
        const int32_t layout = effect_host != nullptr ? effect_host->editorKind(effect) : 0;
        URect frame = v->getFrame();
        frame.top = y;
        frame.bottom = y + ORBFXRack::rowHeight(layout);
        setSubviewFrame(v, frame, false);
        if (showing) v->show();
        else v->hide();
        last = v;
        if (auto* strip = dynamic_cast<ORBMasterSend*>(v)) {
            strip->setLayout(layout);
        } else if (auto* rack = dynamic_cast<ORBFXRack*>(v)) {
            rack->build(layout);
            y = frame.bottom;
            ++rackCount;
            if (showing) lastShownBottom = y;
            // An empty row ends the shown part unless a later slot is used. With slots 0 and 2 of
            // four used, row 1 stays visible as a gap and row 3 is the free one; with only slot 0
            // used, rows 2 and 3 are hidden.
            if (effect == nullptr) {
                bool laterUsed = false;
                for (int32_t s = rackCount; s < slotCount() && !laterUsed; ++s) laterUsed = slotEffect(s) != nullptr;
                showing = showing && laterUsed;
            }
        }
    }
    // Hidden rows are still placed but add no height: a full row above an empty one gives 71 + 22
    // = 93. The last child is a rack, so its right edge is the window's width.
    if (last != nullptr) setClientSize(UPoint(last->getFrame().right, lastShownBottom));
}

void ORBFXWindow::update(CmObject* subject, int32_t code)
{
    (void)code;
    // The null test is needed because channel_ is null in all but insert windows, and a null
    // subject would otherwise match it.
    if (subject != nullptr && (subject == device_ || subject == channel_)) layoutRows();
}

void ORBFXWindow::moved()
{
    GEditor::moved();
    // Moves made while the window is hidden leave the remembered position alone.
    if (!isShown()) return;
    UPoint at;
    getPosition(at);
    if (kind_ == kInsertSlot) {
        if (channel_ != nullptr) channel_->setInsertWindowPosition(at);
    } else {
        rememberedPosition(kind_) = at;
    }
}

bool ORBFXWindow::keyDown(const UKeyStroke& key)
{
    // Only the low byte of the code is compared.
    if (uint8_t(key.code) == kReturnKey) {
        requestClose();
        return true;
    }
    return false;
}

// ---- the subclasses

ORBMFXWindow::ORBMFXWindow() = default;
ORBMFXWindow::ORBMFXWindow(const ORBMFXWindow& other) : ORBFXWindow(other) {}
// The subclasses add no state; they fix the slot kind and give each window a class name that
// open_effect_window() can search for.
ORBMFXWindow::ORBMFXWindow(ORBMixerDevice* device) : ORBFXWindow(device, kMasterSlot, nullptr) {}

ORBIFXWindow::ORBIFXWindow() = default;
ORBIFXWindow::ORBIFXWindow(const ORBIFXWindow& other) : ORBFXWindow(other) {}
ORBIFXWindow::ORBIFXWindow(ORBMixerDevice* device, ORBChannel* channel) : ORBFXWindow(device, kInsertSlot, channel) {}

ORBSynFXWindow::ORBSynFXWindow() = default;
ORBSynFXWindow::ORBSynFXWindow(const ORBSynFXWindow& other) : ORBFXWindow(other) {}
ORBSynFXWindow::ORBSynFXWindow(ORBMixerDevice* device) : ORBFXWindow(device, kInstrumentSlot, nullptr) {}

CmObject* open_effect_window(ORBMixerDevice* device, int32_t windowId)
{
    const char* cls = windowId == kSendEffectsWindow    ? "ORBFXWindow"
                      : windowId == kMasterEffectsWindow ? "ORBMFXWindow"
                      : windowId == kInstrumentsWindow   ? "ORBSynFXWindow"
                                                         : nullptr;
    // Unknown ids leave here, so the default case of the switch below stands for the instruments
    // window alone.
    if (cls == nullptr || device == nullptr) return nullptr;
    if (gDesktop != nullptr) {
        if (UWindow* open = gDesktop->findWindowOfClass(cls)) {
            open->activate();
            return open;
        }
    }
    switch (windowId) {
    case kSendEffectsWindow: return new (std::nothrow) ORBFXWindow(device, kSendSlot, nullptr);
    case kMasterEffectsWindow: return new (std::nothrow) ORBMFXWindow(device);
    default: return new (std::nothrow) ORBSynFXWindow(device);
    }
}

CmObject* open_insert_window(ORBMixerDevice* device, ORBChannel* channel)
{
    if (channel == nullptr) return nullptr;
    // Found through the channel and not by class name, since insert windows of different channels
    // share one class.
    if (auto* open = dynamic_cast<UWindow*>(channel->insertWindow())) {
        open->activate();
        return open;
    }
    auto* window = new (std::nothrow) ORBIFXWindow(device, channel);
    // If the allocation failed, the channel is given null and the caller gets null too.
    channel->setInsertWindow(window);
    return window;
}
