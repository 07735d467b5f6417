/*
 * Builds the transport panel window over the values of the transport device and connects both to
 * the sequencer. Opening makes the device, then the window, then fills the sequencer's link table
 * with functions that update the device's values or show the panel. A click on a number display
 * stores its frame and starts a sequencer edit; the in-place entry then runs over that stored
 * frame and writes each change into the caller's panel value. The pictures are shared, made at
 * program start and released at its end. Closing undoes the opening, links first and the device's
 * last reference at the end.
 */
#include "devices/transport_panel.h"

#include "devices/studio.h"
#include "devices/transport_device.h"
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/level_meter.h"
#include "framework/ui/controls/slider.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/views/image.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/transport.h"
#include "shell/devices/transport_window.h"
#include "shell/dialogs/value_entry.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/model/records.h"

CM_DEFINE_CLASS(LumAdjustDisplay, 0);
CM_DEFINE_CLASS(LumLabelDisplay, 0);
CM_DEFINE_CLASS(LumModeSwitch, 0);
CM_DEFINE_CLASS(TransportWindow, 0);

namespace {

constexpr int32_t kLeftLabelText = 4464;
constexpr int32_t kRightLabelText = 4465;
constexpr int kSetToMaximumAtPress = 0x8002;
constexpr int kMomentaryAtPress = 0x8000;
constexpr int kToggleAtPress = 0x8001;
constexpr int kSliderStyle = 259;
constexpr int kLabelStyle = 259;
constexpr int kMeterStyle = 2;
constexpr int32_t kDisplayFont = 4;
constexpr int32_t kLabelFont = 2;
// The in-place entry's value kinds (the sequencer's panel values).
constexpr int16_t kTempoEntry = 21;
constexpr int16_t kSignatureEntry = 23;
constexpr int16_t kTimeEntry = 1048;

// One slot for each picture role, null until made. The window's controls borrow these bitmaps, and
// freePictures gives up the references held here.
UBitmap* gPictures[TransportWindow::kPictures] = {};
// Frame of the display clicked last, in the panel's coordinates. The click handler and
// enterPanelValue share it because the edit call between them carries no rectangle.
URect gEntryRect;

// The display classes can be made by class name from the program's start.
[[maybe_unused]] FClass* const gDisplayClasses[] = {LumAdjustDisplay::staticClassRecord(),
                                                    LumLabelDisplay::staticClassRecord(),
                                                    LumModeSwitch::staticClassRecord()};

bool makeHook() { return TransportWindow::makePictures(); }
bool freeHook() { return TransportWindow::freePictures(); }
FInitializer gInitializer(&makeHook, "TransportWindow", nullptr);
FTerminator gTerminator(&freeHook, "TransportWindow");

// Returns the control with its own type, so the caller can go on to set its font, background or
// alignment.
template <class C>
C* add(UView* parent, C* control)
{
    parent->addSubview(control);
    return control;
}

UFont schemeFont(int32_t index)
{
    return the_scheme != nullptr ? the_scheme->font(index) : UFont();
}

// The sequencer's in-place entry over the display that was clicked, in the panel's window:
// the value field of the shell, each stored value shown live. 1 when the value changed.
struct PanelEntry {
    PanelValue* value;
    // Working copy without the kMarkedTime bit, so the field edits and range-checks a plain
    // number.
    int32_t number;
    // The signature entry edits a 16-bit target, so it needs its own copy beside the 32-bit
    // number.
    int16_t signature;
    // Whether the value came in with kMarkedTime; entryChanged puts the bit back on every store.
    bool marked;
};

// Copies the working copy back into the panel value and calls its live function, if there is one.
// The field calls it through e.changed, and enterPanelValue calls it once more at the end.
void entryChanged(intptr_t user, const char*)
{
    auto* entry = reinterpret_cast<PanelEntry*>(user);
    PanelValue* v = entry->value;
    // The choice goes by the value's own kind, while enterPanelValue chooses the edited copy by
    // id. For a signature both must be 23, or the untouched number would be stored instead of the
    // edited signature.
    v->value = v->kind == kSignatureEntry ? entry->signature : (entry->marked ? entry->number | kMarkedTime : entry->number);
    if (v->live != nullptr)
        v->live(&v->value);
}

// Runs the entry until edit_value returns. Without a panel window or a value it answers 0 and
// leaves everything as it was.
int16_t enterPanelValue(int16_t id, PanelValue* value)
{
    ChildWindow* window = transport_window_record();
    if (window == nullptr || value == nullptr)
        return 0;
    PanelEntry entry{value, value->value & ~kMarkedTime, int16_t(value->value), (value->value & kMarkedTime) != 0};
    ValueEntry e{};
    e.rect[0] = int16_t(gEntryRect.left);
    e.rect[1] = int16_t(gEntryRect.top);
    e.rect[2] = int16_t(gEntryRect.right);
    e.rect[3] = int16_t(gEntryRect.bottom);
    e.step = 1;
    e.changed = entryChanged;
    e.user = reinterpret_cast<intptr_t>(&entry);
    if (id == kTempoEntry) {
        e.kind = kValueTempo;
        e.target = &entry.number;
        // Beats per minute x 1000, so 30.000 to 250.000.
        e.minimum = 30000;
        e.maximum = 250000;
    } else if (id == kSignatureEntry) {
        e.kind = kValueNumerator;
        e.target = &entry.signature;
        // Numerator x 256 + denominator: 0x0101 is 1/1, and 4112 = 16 x 256 + 16 is 16/16. A 4/4
        // signature is 4 x 256 + 4 = 1028.
        e.minimum = 0x0101;
        e.maximum = 4112;
    } else {
        // 1048, the tag of the time display, is entered as time; other ids are entered as bars.
        // Both take their limits from the caller's value.
        e.kind = id == kTimeEntry ? kValueHours : kValueBar;
        e.target = &entry.number;
        e.minimum = value->minimum;
        e.maximum = value->maximum;
    }
    // Taken before the entry runs, because entryChanged overwrites value->value while the user is
    // still editing.
    const int32_t before = value->value;
    push_and_draw_to(window);
    const int16_t ran = edit_value(e);
    pop_draw_target();
    // Stores the final state even if the field made no change call at the end. It has to come
    // before the comparison below, which reads value->value; retyping the old number therefore
    // answers 0.
    entryChanged(e.user, nullptr);
    return ran != 0 && value->value != before ? 1 : 0;
}

void locateTo(int32_t position) { goto_position(&position); }

// The sequencer's panel entries, while the panel exists.
void installPanelLinks()
{
    TransportLink& l = transport_link;
    l.panel_open = []() -> int16_t {
        return theTransportWindow != nullptr && theTransportWindow->isShown() ? 1 : 0;
    };
    l.open_panel = [] { transport_show_panel(true); };
    // This ends the device as well as the window, and puts the default links back. open_panel
    // above merely shows a window that already exists.
    l.close_panel = transport_close;
    l.redraw_panel = transport_refresh_state;
    l.show_position = transport_show_position;
    l.show_locators = [] {
        if (theTransportDevice == nullptr)
            return;
        // In the sequencer's numbering locator 1 is the left one and locator 0 the right one.
        theTransportDevice->getParameter(TransportDevice::kLeftLocator)->setValue(get_locator(1));
        theTransportDevice->getParameter(TransportDevice::kRightLocator)->setValue(get_locator(0));
    };
    l.show_cycle = [](int16_t on) { transport_show_cycle(on != 0); };
    l.show_punch = [](int16_t in, int16_t out) {
        if (theTransportDevice == nullptr)
            return;
        theTransportDevice->getParameter(TransportDevice::kPunchIn)->setValue(in != 0 ? 1 : 0);
        theTransportDevice->getParameter(TransportDevice::kPunchOut)->setValue(out != 0 ? 1 : 0);
    };
    // The text argument is left unused, since the tempo value makes its own text from the number.
    l.show_tempo = [](int32_t tempo, const char*) {
        if (theTransportDevice != nullptr)
            theTransportDevice->getParameter(TransportDevice::kTempo)->setValue(tempo);
    };
    l.show_song_end = transport_set_position_range;
    l.enter_panel_value = enterPanelValue;
    set_transport_panel_show(transport_show_panel);
}

// Restores just the entries that installPanelLinks sets, so that other users' entries in the table
// survive. An entry added there needs its line here too.
void removePanelLinks()
{
    // reset_transport_link rewrites the whole table, so the current table is set aside, the
    // defaults are copied out, and the current one is put back. Nothing may call through the table
    // in between.
    const TransportLink defaults = [] {
        const TransportLink kept = transport_link;
        reset_transport_link();
        const TransportLink made = transport_link;
        transport_link = kept;
        return made;
    }();
    TransportLink& l = transport_link;
    l.panel_open = defaults.panel_open;
    l.open_panel = defaults.open_panel;
    l.close_panel = defaults.close_panel;
    l.redraw_panel = defaults.redraw_panel;
    l.show_position = defaults.show_position;
    l.show_locators = defaults.show_locators;
    l.show_cycle = defaults.show_cycle;
    l.show_punch = defaults.show_punch;
    l.show_tempo = defaults.show_tempo;
    l.show_song_end = defaults.show_song_end;
    l.enter_panel_value = defaults.enter_panel_value;
    set_transport_panel_show(nullptr);
}

}  // namespace

void set_panel_entry_rect(const URect& rect) { gEntryRect = rect; }

// ---- displays

LumAdjustDisplay::LumAdjustDisplay(const URect& frame, UValue* value) : UTextDisplay(frame, 0, value, nullptr, -1) {}

// With no current arrangement the click is refused. Otherwise it counts as handled, even when the
// display has no value or a tag without an edit.
bool LumAdjustDisplay::mouseDown(const UPoint&)
{
    if (current_arrangement < 0)
        return false;
    UValue* value = getValue();
    if (value == nullptr)
        return true;
    // Must come before the edit calls below, as enterPanelValue places the field from this
    // rectangle.
    set_panel_entry_rect(getFrame());
    PanelValue entry{};
    switch (value->getTag()) {
    case TransportDevice::kTempo: edit_tempo(&entry); break;
    case TransportDevice::kSignature: edit_signature(&entry); break;
    case TransportDevice::kSongPosition:
    case TransportDevice::kLeftLocator:
    case TransportDevice::kRightLocator:
    // The four positions share one edit, and the tag tells it which is meant. These tags, 1048 and
    // 4096 to 4107, fit in 16 bits.
    case TransportDevice::kTime: edit_transport_position(int16_t(value->getTag()), &entry); break;
    default: break;
    }
    return true;
}

LumLabelDisplay::LumLabelDisplay(const URect& frame, const char* text, int style, int32_t id)
    : ULabel(frame, text, style), id_(id)
{
}

// A click on a locator's label moves the song position to that locator.
bool LumLabelDisplay::mouseDown(const UPoint&)
{
    if (id_ == kLeftLabel)
        locateTo(get_locator(1));
    else if (id_ == kRightLabel)
        locateTo(get_locator(0));
    return true;
}

LumModeSwitch::LumModeSwitch(const URect& frame, UValue* value) : UTextDisplay(frame, 0, value, nullptr, -1) {}

bool LumModeSwitch::mouseDown(const UPoint&)
{
    // Steps through the range and wraps at the top: a value of range 1..3 goes 1, 2, 3, 1. One
    // already above its maximum also returns to the minimum.
    if (UValue* value = getValue())
        value->setValueByUser(value->getValue() >= value->getMax() ? value->getMin() : value->getValue() + 1);
    return true;
}

// ---- window

int32_t TransportWindow::pictureNumber(Picture role, bool japanese)
{
    // Indexed by Picture, so the order must follow that enum. The numbers cannot be computed from
    // the index: index 3 is 17104 and index 4 is 17103.
    static constexpr int32_t kNumbers[kPictures] = {17100, 17101, 17102, 17104, 17103, 17105,
                                                    17106, 17107, 17108, 17013, 17015, 17014};
    if (japanese && role == kSyncPicture)
        return 1710;
    if (japanese && role == kMasterPicture)
        return 1712;
    return role >= 0 && role < kPictures ? kNumbers[role] : 0;
}

UBitmap* TransportWindow::picture(Picture role) { return role >= 0 && role < kPictures ? gPictures[role] : nullptr; }

// Fills empty slots only, so the start hook and every window's constructor may both call it. The
// language is read here, and pictures already made are not exchanged if it changes later.
bool TransportWindow::makePictures()
{
    const bool japanese = UFont::interfaceLanguage() == UFont::kJapaneseLanguage;
    for (int32_t i = 0; i < kPictures; ++i)
        if (gPictures[i] == nullptr)
            gPictures[i] = new UBitmapResource(pictureNumber(Picture(i), japanese), nullptr);
    return true;
}

bool TransportWindow::freePictures()
{
    // Taken by reference so that the slot itself becomes null, and a later makePictures makes the
    // picture again.
    for (UBitmap*& bitmap : gPictures) {
        if (bitmap != nullptr)
            bitmap->release();
        bitmap = nullptr;
    }
    return true;
}

// The device must already exist, since the controls are bound to its values here. The window
// registers itself in theTransportWindow, which is how the bridge finds it afterwards.
TransportWindow::TransportWindow(TransportDevice* device)
    : UPanel(URect(0, 0, 364, 45), UPanel::kTransportStyle, nullptr), device_(device)
{
    theTransportWindow = this;
    set_transport_window_record(getClassicWindow());
    makePictures();
    UBitmap* background = picture(kBackground);
    const int32_t width = background != nullptr ? background->getWidth() : kClientWidth;
    // The picture is one row taller than the client area. The fallback adds that row too, so that
    // height - 1 below gives kClientHeight.
    const int32_t height = background != nullptr ? background->getHeight() : kClientHeight + 1;
    setClientSize(UPoint(width, height - 1));

    add(this, new UImage(URect(0, 0, width - 1, height - 1), background));
    struct SwitchPlace {
        int32_t x, y, id;
        Picture picture;
        int style;
    };
    static constexpr SwitchPlace kSwitches[] = {
        {240, 41, TransportDevice::kPlay, kPlayPicture, kSetToMaximumAtPress},
        {194, 41, TransportDevice::kStop, kStopPicture, kSetToMaximumAtPress},
        {148, 41, TransportDevice::kForward, kForwardPicture, kMomentaryAtPress},
        {102, 41, TransportDevice::kRewind, kRewindPicture, kMomentaryAtPress},
        {286, 41, TransportDevice::kRecord, kRecordPicture, kToggleAtPress},
        {334, 3, TransportDevice::kCycle, kCyclePicture, kToggleAtPress},
        {334, 25, TransportDevice::kSync, kSyncPicture, kToggleAtPress},
        {334, 47, TransportDevice::kMaster, kMasterPicture, kToggleAtPress},
    };
    // The table gives the top left corner and the picture gives the size. Right and bottom are
    // inclusive: a picture 40 wide at x 240 spans 240 to 279. A missing picture leaves a switch of
    // one pixel.
    for (const SwitchPlace& s : kSwitches) {
        UBitmap* strip = picture(s.picture);
        const int32_t w = strip != nullptr ? strip->getWidth() : 1;
        const int32_t h = strip != nullptr ? strip->getHeight() : 1;
        add(this, new USwitch(URect(s.x, s.y, s.x + w - 1, s.y + h - 1), device->getParameter(s.id), strip, s.style));
    }

    // The song position shows inverted colours: entry 0 on entry 1 text, the others entry 1
    // on entry 0.
    UBrush brush{UColor(0)};
    UFont font = schemeFont(kDisplayFont);
    font.setColor(UColor(1));
    auto* position = add(this, new LumAdjustDisplay(URect(101, 6, 197, 19), device->getParameter(TransportDevice::kSongPosition)));
    position->setBackground(brush);
    position->setFont(font);
    position->setAlignment(0);
    // The two functions below take brush and font by reference, so they use the colours set last.
    // The song position must therefore be finished before this change, and the other displays made
    // after it.
    brush = UBrush(UColor(1));
    font.setColor(UColor(0));
    const auto display = [&](const URect& frame, int32_t id) {
        auto* d = add(this, new LumAdjustDisplay(frame, device->getParameter(id)));
        d->setBackground(brush);
        d->setFont(font);
        d->setAlignment(0);
    };
    const auto label = [&](const URect& frame, int32_t id, int32_t text) {
        add(this, new LumLabelDisplay(frame, setup_text(text), kLabelStyle, id))->setFont(schemeFont(kLabelFont));
    };
    display(URect(6, 5, 85, 18), TransportDevice::kLeftLocator);
    label(URect(6, 22, 85, 37), LumLabelDisplay::kLeftLabel, kLeftLabelText);
    display(URect(6, 39, 85, 52), TransportDevice::kRightLocator);
    label(URect(6, 56, 85, 71), LumLabelDisplay::kRightLabel, kRightLabelText);
    display(URect(209, 4, 262, 22), TransportDevice::kTempo);
    display(URect(273, 4, 326, 22), TransportDevice::kSignature);
    // The last point repeats the frame's top left corner, to match the control with its place in
    // the background picture. Move both together, here and for the two meters.
    add(this, new UBitmapSlider(URect(99, 28, 328, 37), kSliderStyle, device->getParameter(TransportDevice::kPositionSlider),
                                picture(kHandlePicture), background, UPoint(99, 28)));
    add(this, new UBitmapScale(URect(383, 9, 393, 22), device->getParameter(TransportDevice::kMidiOutActivity), kMeterStyle,
                               picture(kOutMeterPicture), background, UPoint(383, 9)));
    add(this, new UBitmapScale(URect(383, 39, 393, 52), device->getParameter(TransportDevice::kMidiInActivity), kMeterStyle,
                               picture(kInMeterPicture), background, UPoint(383, 39)));
}

TransportWindow::~TransportWindow()
{
    // Clears the globals only if they still belong to this window, so a newer window would keep
    // its registration.
    if (theTransportWindow == this) {
        theTransportWindow = nullptr;
        set_transport_window_record(nullptr);
    }
}

// ---- the bridge's start and end

namespace {
int32_t (*kept_panel_position)() = nullptr;   // the sequencer's own answer while the device stands
}  // namespace

// Does nothing when a device exists. Without that check a second call would save
// transport_shown_position as the sequencer's own answer, and closing could not restore it.
void transport_open()
{
    if (theTransportDevice != nullptr)
        return;
    auto* device = new TransportDevice;   // this reference is the bridge's, until transport_close
    new TransportWindow(device);
    // A second reference, for the studio. The device thus outlives the studio's clear() in
    // transport_close, until the bridge releases its own.
    device->addRef();
    PStudio::instance().addDevice(device, 1);
    device->connect();
    // Comes after the device and window are made, because the installed functions work on both.
    installPanelLinks();
    kept_panel_position = sequencer_link.panel_position;
    sequencer_link.panel_position = transport_shown_position;   // the editors' line follows winding
}

void transport_close()
{
    TransportDevice* device = theTransportDevice;
    if (device == nullptr)
        return;
    // The links go first, so the sequencer no longer reaches the panel through them while it is
    // taken down.
    removePanelLinks();
    if (kept_panel_position != nullptr)
        sequencer_link.panel_position = kept_panel_position;
    kept_panel_position = nullptr;
    if (theTransportWindow != nullptr) {
        // The place is stored while the window still stands.
        save_transport_position(transport_window_record());
        theTransportWindow->close();
    }
    // The window is closed before this point because its controls are bound to values inside the
    // device, which must outlast them.
    device->disconnect();
    PStudio::instance().clear();
    device->release();
}

// Shows or hides the existing window and never makes one, so it has no effect before
// transport_open or after transport_close.
void transport_show_panel(bool on)
{
    if (theTransportWindow == nullptr)
        return;
    if (on)
        theTransportWindow->show();
    else
        theTransportWindow->hide();
}
