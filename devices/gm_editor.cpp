/*
 * Builds the mixer window out of framework controls and keeps two things for the whole program: a
 * table of strip bitmaps and the window's last geometry. A startup hook fills both and has to run
 * before the first window, since views take their bitmaps from the table as they are built. The
 * window then adds the device strip, asks each channel for a view and puts those views in a row
 * inside the scroller. Controls work directly on the parameters handed to them; the strips listen
 * to the device only to show or hide controls, and the window answers moves and resizes by
 * updating geometry and limits.
 */
#include "devices/gm_editor.h"

#include <algorithm>
#include "devices/gm_device.h"
#include "devices/gm_menus.h"
#include "devices/gm_values.h"
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/controls/level_meter.h"
#include "framework/ui/controls/slider.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/controls/text_display.h"
#include "framework/ui/controls/value_box.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/views/row_column.h"
#include "framework/ui/views/scroll_view.h"
#include "framework/ui/windows/desktop.h"

CM_DEFINE_CLASS(GMEditor, 0);
CM_DEFINE_CLASS(GMDeviceStrip, 0);
CM_DEFINE_CLASS(GMChannelView, 0);

namespace {

enum Picture : int32_t {
    kDeviceStripPicture,
    kChannelStripPicture,
    kLeftEdgePicture,
    kEffectPanelPicture,
    kMutePicture,
    kSoloPicture,
    kResetPicture,
    kFaderPicture,
    kPanPicture,
    kKnobMarkPicture,
    kMeterPicture,
    kPictures,
};
// Must keep the order of Picture: kPanPicture is index 8 and so loads 18007. A new picture needs
// its entry at the same place in both lists.
constexpr int32_t kPictureNumbers[kPictures] = {17930, 17931, 17932, 17933, 17934, 17935, 17936, 18006, 18007, 18030, 17901};
UBitmap* gMixerPictures[kPictures] = {};

// Hands out the table's own pointer without adding a reference. It is null until makeBitmaps() has
// run and again after freeBitmaps().
UBitmap* picture(Picture which)
{
    return gMixerPictures[which];
}

constexpr int32_t kMixerWindowStyle = 1019;
constexpr int32_t kChannelEditorId = 1000;
constexpr int32_t kScrollStyle = 5;
constexpr int16_t kDeviceStripSizing = 0x600;
constexpr int16_t kScrollerSizing = 0x700;
constexpr int32_t kScrollBarMetric = 6;
constexpr int32_t kStripFont = 2;
constexpr int32_t kVerticalSlider = 257;
constexpr int32_t kHorizontalSlider = 259;
constexpr int32_t kScaleVertical = 2;
constexpr int32_t kChannelSwitch = 0x8001;

UPoint gPosition(20, 36);
// Before the hook runs this is 36 + 16 * 40 + 73 = 749 wide and 330 + 18 = 348 high, with 18 as
// the scroll bar's share.
UPoint gSize(GMEditor::kLeftEdge + 16 * GMEditor::kChannelWidth + GMEditor::kDeviceWidth, GMEditor::kStripHeight + 18);

// A missing device counts as mode off, so the controls end up hidden.
bool modeShowsEffects(GMDevice* device)
{
    const int32_t mode = device != nullptr ? device->mode() : gm::kModeOff;
    return mode == gm::kModeGS || mode == gm::kModeXG;
}

// Null is accepted because a strip made by the default or copy constructor has no control
// pointers.
void showIf(UView* view, bool shown)
{
    if (view == nullptr)
        return;
    if (shown)
        view->show();
    else
        view->hide();
}

// The scheme's strip font in a colour of the system table.
UFont stripFont(int32_t colour)
{
    UFont font = the_scheme != nullptr ? the_scheme->font(kStripFont) : UFont();
    font.setColor(UColor(colour));
    return font;
}

// Returns the control under its own type, so a caller can chain calls such as setResetPosition()
// that a plain UView pointer would not allow.
template <class C>
C* add(UView* parent, C* control)
{
    parent->addSubview(control);
    return control;
}

// The scheme's scroll bar metric replaces the 18 in the height only if the scheme already exists
// at this point; otherwise the size stays 749 by 348.
bool makeEditorHooks()
{
    gPosition = UPoint(20, 36);
    const int32_t bar = the_scheme != nullptr ? the_scheme->metric(kScrollBarMetric) : 18;
    gSize = UPoint(GMEditor::kLeftEdge + 16 * GMEditor::kChannelWidth + GMEditor::kDeviceWidth, GMEditor::kStripHeight + bar);
    return GMEditor::makeBitmaps();
}

bool nothing() { return true; }

FInitializer gEditorInitializer(&makeEditorHooks, "GMEditor", nullptr);
FTerminator gEditorTerminator(&GMEditor::freeBitmaps, "GMEditor");
FInitializer gDeviceStripInitializer(&nothing, "GMDeviceStrip", nullptr);
FTerminator gDeviceStripTerminator(&nothing, "GMDeviceStrip");
FInitializer gChannelViewInitializer(&nothing, "GMChannelView", nullptr);
FTerminator gChannelViewTerminator(&nothing, "GMChannelView");

}  // namespace

// ---- window

bool GMEditor::makeBitmaps()
{
    // Only empty slots are filled, so a repeated call keeps the bitmaps that are already in use.
    for (int32_t i = 0; i < kPictures; ++i)
        if (gMixerPictures[i] == nullptr)
            gMixerPictures[i] = new UBitmapResource(kPictureNumbers[i], nullptr);
    return true;
}

bool GMEditor::freeBitmaps()
{
    // The loop variable refers to the slot itself, so the null stored below lands in the table,
    // where makeBitmaps() looks for it.
    for (UBitmap*& bitmap : gMixerPictures) {
        if (bitmap != nullptr)
            bitmap->release();
        bitmap = nullptr;
    }
    return true;
}

UPoint GMEditor::rememberedPosition() { return gPosition; }

UPoint GMEditor::rememberedSize() { return gSize; }

GMEditor::GMEditor() = default;

// The copy starts with no scroller and zero channels, which makes layout() return at once.
GMEditor::GMEditor(const GMEditor& other) : GEditor(other) {}

// The device must not be null, as its channels are read here. The scroller and the channel count
// must both be set before layout(), which computes the limits from them, and the window is shown
// only after that.
GMEditor::GMEditor(GMDevice* device)
    : GEditor(URect(gPosition.x, gPosition.y, gPosition.x + gSize.x, gPosition.y + gSize.y), kMixerWindowStyle)
{
    setName("MIDI Mixer");
    setClientSize(gSize);
    // Measured after setClientSize(), so the device strip also sits at the right edge when a
    // narrower width was remembered.
    const int32_t width = getWidth();
    const int32_t height = getHeight();
    auto* strip = add(this, new GMDeviceStrip(URect(width - kDeviceWidth, 0, width, kStripHeight), device));
    strip->setSizing(kDeviceStripSizing);
    add(this, new UImage(URect(0, 0, kLeftEdge, kStripHeight), picture(kLeftEdgePicture)));
    auto* row = new URowColumn(URect(width, height), 0);
    channels_ = device->getChannelCount();
    // Each channel supplies its own strip, and the cast relies on that object being a UView. A
    // null result adds nothing to the row.
    for (int32_t i = 0; i < channels_; ++i)
        if (CmObject* view = device->channel(i)->openEditorWindow(kChannelEditorId))
            row->addSubview(static_cast<UView*>(view));
    // The scroller gets what the two fixed parts leave: at a width of 749 that is 749 - 36 - 73 =
    // 640, or 16 strips of 40.
    scroller_ = add(this, new UScrollView(URect(kLeftEdge, 0, width - kDeviceWidth, height), kScrollStyle, row));
    scroller_->setScrollUnits(kChannelWidth, -1);
    scroller_->setSizing(kScrollerSizing);
    setFocusView(this);
    layout();
    show();
}

// Notifications sent to the window stop here and do not reach GEditor; the strips register with
// the device on their own.
void GMEditor::update(CmObject*, int32_t) {}

void GMEditor::moved()
{
    GEditor::moved();
    UPoint position;
    getPosition(position);
    gPosition = position;
}

bool GMEditor::parentResized(const URect& oldBounds)
{
    const bool done = GEditor::parentResized(oldBounds);
    // layout() may narrow the client area, so the width is read after it and the limited width is
    // the one remembered. Only x is stored; the height keeps its startup value.
    if (scroller_ != nullptr) {
        layout();
        UPoint client;
        getClientSize(client);
        gSize.x = client.x;
    }
    return done;
}

// The smaller of two widths wins. With 16 channels full is 749. A screen 800 wide gives (800 - 36)
// / 40 = 19 steps, so 796, and 749 is used; a screen 640 wide gives 15 steps, so 636 is used.
void GMEditor::layout()
{
    if (scroller_ == nullptr)
        return;
    const int32_t left = scroller_->getFrame().left;
    const int32_t height = scroller_->getFrame().height();
    const int32_t full = left + channels_ * kChannelWidth + kDeviceWidth;
    // Without a desktop the channel count alone sets the limit.
    int32_t screen = full;
    if (gDesktop != nullptr) {
        const int32_t usable = gDesktop->getScreenRect().width();
        screen = left + std::max(0, (usable - left) / kChannelWidth) * kChannelWidth;
    }
    const int32_t widest = std::min(screen, full);
    setZoomRect(URect(widest, height));
    // Equal minimum and maximum heights fix the height. The minimum width of 149 is 36 + 40 + 73,
    // the room for one channel strip.
    setSizeLimits(URect(kMinimumWidth, height, widest, height));
    UPoint client;
    getClientSize(client);
    // A window already wider than the new limit is narrowed here; a narrower one keeps its width.
    if (client.x > widest)
        setClientSize(UPoint(widest, client.y));
}

// ---- device strip

GMDeviceStrip::GMDeviceStrip() = default;

// Copies the image part only. device_ stays null, so the copy is not registered with the device
// and its destructor has nothing to undo.
GMDeviceStrip::GMDeviceStrip(const GMDeviceStrip& other) : UImage(other) {}

GMDeviceStrip::GMDeviceStrip(const URect& frame, GMDevice* device)
    : UImage(frame, picture(kDeviceStripPicture)), device_(device)
{
    UBitmap* strip = picture(kDeviceStripPicture);
    UBitmap* effects = picture(kEffectPanelPicture);
    // Controls on this panel take their background from the panel's bitmap, so their points are
    // relative to its corner (3, 6): the reverb menu at (4, 7) uses (1, 1) and the knob at (43,
    // 21) uses (40, 15).
    effectPanel_ = add(this, new UImage(URect(3, 6, 70, 57), effects));
    auto* reverbType = add(this, new UBitmapOptionMenu(URect(4, 7, 69, 18), device->getParameter(GMDevice::kReverbType),
                                                       effects, UPoint(1, 1), 1));
    reverbType->setFont(stripFont(1));
    reverbType_ = reverbType;
    auto* chorusType = add(this, new UBitmapOptionMenu(URect(4, 45, 69, 56), device->getParameter(GMDevice::kChorusType),
                                                       effects, UPoint(1, 39), 1));
    chorusType->setFont(stripFont(1));
    chorusType_ = chorusType;
    auto* reverbTime = add(this, new UBitmapKnob(URect(43, 21, 63, 41), 0, device->getParameter(GMDevice::kReverbTime),
                                                 picture(kKnobMarkPicture), effects, UPoint(40, 15)));
    reverbTime->setDefaultValue(40);
    reverbTime_ = reverbTime;
    // From here on the strip's own bitmap is the background, so each bitmap point equals the
    // corner of the control's frame.
    add(this, new GMDeviceMenu(URect(4, 66, 69, 77), device->getParameter(GMDevice::kPort), strip, UPoint(4, 66)))
        ->setFont(stripFont(1));
    add(this, new UBitmapOptionMenu(URect(17, 80, 55, 91), device->getParameter(GMDevice::kMode), strip, UPoint(17, 80), 1))
        ->setFont(stripFont(1));
    add(this, new USwitch(URect(19, 95, 53, 109), device->getParameter(GMDevice::kReset), picture(kResetPicture), 0));
    add(this, new UBitmapSlider(URect(29, 113, 44, 274), kVerticalSlider, device->getParameter(GMDevice::kMasterVolume),
                                picture(kFaderPicture), strip, UPoint(29, 113)))
        ->setResetPosition(100);
    add(this, new UBitmapScale(URect(12, 118, 23, 273), device->getParameter(GMDevice::kLeftMeter), kScaleVertical,
                               picture(kMeterPicture), strip, UPoint(12, 118)));
    add(this, new UBitmapScale(URect(48, 118, 59, 273), device->getParameter(GMDevice::kRightMeter), kScaleVertical,
                               picture(kMeterPicture), strip, UPoint(48, 118)));
    // The current mode has to be applied by hand, since only later changes are announced.
    // Registering comes last, when the four pointers that update() needs are set.
    showModeControls();
    device_->addDependent(this);
}

GMDeviceStrip::~GMDeviceStrip()
{
    // device_ is not counted, so the device must outlive the strip. Removing the dependent keeps
    // the device from notifying a destroyed view.
    if (device_ != nullptr)
        device_->removeDependent(this);
}

void GMDeviceStrip::update(CmObject* subject, int32_t code)
{
    if (subject != nullptr && subject == device_)
        showModeControls();
    else
        UImage::update(subject, code);
}

void GMDeviceStrip::showModeControls()
{
    const bool shown = modeShowsEffects(device_);
    for (UView* view : {effectPanel_, reverbType_, chorusType_, reverbTime_})
        showIf(view, shown);
}

// Asking the panel is enough, because showModeControls() gives all four views the same state.
bool GMDeviceStrip::effectsShown() const { return effectPanel_ != nullptr && effectPanel_->isVisible(); }

// ---- channel strip

GMChannelView::GMChannelView() = default;

GMChannelView::GMChannelView(const GMChannelView& other) : UImage(other) {}

GMChannelView::GMChannelView(GMChannel* channel)
    : UImage(URect(0, 0, GMEditor::kChannelWidth, GMEditor::kStripHeight), picture(kChannelStripPicture)), channel_(channel)
{
    UBitmap* strip = picture(kChannelStripPicture);
    // Of the controls made here only mute and solo are kept in members, as they alone depend on
    // the mode; the others stay visible.
    mute_ = add(this, new USwitch(URect(5, 56, 36, 68), channel->getParameter(GMChannel::kMute), picture(kMutePicture),
                                  kChannelSwitch));
    solo_ = add(this, new USwitch(URect(5, 70, 36, 82), channel->getParameter(GMChannel::kSolo), picture(kSoloPicture),
                                  kChannelSwitch));
    add(this, new UBitmapKnob(URect(11, 6, 31, 26), 0, channel->getParameter(GMChannel::kReverb), picture(kKnobMarkPicture),
                              strip, UPoint(11, 6)))
        ->setDefaultValue(40);
    add(this, new UBitmapKnob(URect(11, 31, 31, 51), 0, channel->getParameter(GMChannel::kChorus), picture(kKnobMarkPicture),
                              strip, UPoint(11, 31)))
        ->setDefaultValue(0);
    add(this, new UBitmapSlider(URect(5, 91, 35, 98), kHorizontalSlider, channel->getParameter(GMChannel::kPan),
                                picture(kPanPicture), strip, UPoint(5, 91)))
        ->setResetPosition(64);
    add(this, new UBitmapSlider(URect(5, 112, 20, 273), kVerticalSlider, channel->getParameter(GMChannel::kVolume),
                                picture(kFaderPicture), strip, UPoint(5, 112)))
        ->setResetPosition(100);
    // Bound to the same volume parameter as the fader, so the number and the fader show one value.
    auto* volume = add(this, new UValueBox(URect(4, 277, 36, 286), 2, channel->getParameter(GMChannel::kVolume), nullptr, 32));
    volume->setBackground(UBrush(UColor(0)));
    volume->setFont(stripFont(15));
    add(this, new UBitmapScale(URect(24, 117, 35, 272), channel->getParameter(GMChannel::kMeter), kScaleVertical,
                               picture(kMeterPicture), strip, UPoint(24, 117)));
    auto* name = add(this, new UTextDisplay(URect(3, 291, 38, 300), 0, channel->getParameter(GMChannel::kName), nullptr, 35));
    name->setBackground(UBrush(UColor(0xD500, 0xD500, 0xAB00)));
    name->setFont(stripFont(0));
    add(this, new UBitmapOptionMenu(URect(4, 304, 36, 313), channel->getParameter(GMChannel::kProgram), strip,
                                    UPoint(4, 304), 1))
        ->setFont(stripFont(1));
    auto* bank = add(this, new UValueBox(URect(4, 317, 36, 326), 0x8002, channel->getParameter(GMChannel::kBank), nullptr, 32));
    bank->setBackground(UBrush(UColor(0)));
    bank->setFont(stripFont(1));
    showModeControls();
    // The strip registers with the device and not with the channel, because the mode belongs to
    // the device.
    if (channel_->getDevice() != nullptr)
        channel_->getDevice()->addDependent(this);
}

GMChannelView::~GMChannelView()
{
    // The device is reached through the channel, so both must still exist when the view is
    // destroyed.
    if (channel_ != nullptr && channel_->getDevice() != nullptr)
        channel_->getDevice()->removeDependent(this);
}

void GMChannelView::update(CmObject* subject, int32_t code)
{
    if (channel_ != nullptr && subject != nullptr && subject == channel_->getDevice())
        showModeControls();
    else
        UImage::update(subject, code);
}

void GMChannelView::showModeControls()
{
    // The cast relies on the channel's device being a GMDevice. Without a channel the mode counts
    // as off and both switches are hidden.
    const bool shown = modeShowsEffects(channel_ != nullptr ? static_cast<GMDevice*>(channel_->getDevice()) : nullptr);
    showIf(mute_, shown);
    showIf(solo_, shown);
}

bool GMChannelView::switchesShown() const { return mute_ != nullptr && mute_->isVisible(); }
