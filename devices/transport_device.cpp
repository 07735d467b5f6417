/*
 * Connects the transport panel's values to the sequencer in both directions. A changed value
 * arrives in update, which has command carry it out and then rewrites the switches from the
 * device's own flags, so the flags and not the switches decide what is lit. The other way runs on
 * the controller's idle message: refresh copies tempo, signature, position, status bits and MIDI
 * activity into the values and then advances winding. shownPosition_ is the position that dragging
 * and winding move, and the displays show the heard position derived from it. Mouse, keys, ticks
 * and dialogs are reached through a replaceable link, and the free functions at the end work on
 * the one device in theTransportDevice.
 */
#include "devices/transport_device.h"

#include <algorithm>
#include <cstdio>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/message.h"
#include "framework/core/string.h"
#include "platform/win/host/test_control.h"
#include "platform/win/input/input.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/commands/main_commands.h"
#include "shell/devices/transport_window.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/start/application.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"

CM_DEFINE_CLASS(LumTempoValue, 0);
CM_DEFINE_CLASS(LumSignatureValue, 0);
CM_DEFINE_CLASS(LumPPQValue, 0);
CM_DEFINE_CLASS(LumTimeValue, 0);
CM_DEFINE_CLASS(LumRecordModeValue, 0);
CM_DEFINE_CLASS(LumCycleModeValue, 0);
CM_DEFINE_CLASS(TransportDevice, 0);

TransportDevice* theTransportDevice = nullptr;
TransportWindow* theTransportWindow = nullptr;
// True while the position slider is held. refresh then leaves tempo, signature and position alone
// and windStep does not follow the clock, so the idle pass cannot pull the slider away from the
// mouse.
bool positionDragging = false;

namespace {

constexpr int32_t kRecordModeOnText = 4252;
constexpr int32_t kRecordModeOffText = 4796;
// Three consecutive texts, one for each cycle mode from 1 to 3.
constexpr int32_t kFirstCycleModeText = 1030;
constexpr int16_t kDoubleClick = 2;
constexpr uint16_t kLeftButton = 0x01;   // virtual key of the primary button

// Builds the link to the real program. The functions look up transport_link and the_controller
// when they are called, so hooks or a controller set later still count.
TransportDeviceLink default_link()
{
    TransportDeviceLink l{};
    l.tick_count = [] { return UController::tickCount(); };
    // The press that changed the value decides (the controller asks once per press).
    l.double_click = []() -> int16_t { return the_controller != nullptr && the_controller->isDoubleClick() ? 2 : 1; };
    l.modal_dialog_open = [] { return transport_link.modal_dialog_open() != 0; };
    // Both the Sync switch and the setup switch open the synchronisation setup.
    l.open_sync_dialog = [] { open_sync_setup(); };
    l.open_setup_dialog = [] { open_sync_setup(); };
    l.open_mastertrack_editor = [] {
        if (main_command_links().open_mastertrack_editor != nullptr)
            main_command_links().open_mastertrack_editor();
    };
    l.modifier_down = [](int16_t mask) { return modifier_keys_down(mask) != 0; };
    // The top bit of the key state means the button is down at this moment.
    l.mouse_button_down = [] { return (plat::win::async_key_state(kLeftButton) & 0x8000) != 0; };
    // Without a panel window the neutral x is returned, a distance of 0, which windStep turns into
    // its smallest step of 1.
    l.mouse_x_in_panel = []() -> int32_t {
        ChildWindow* record = transport_window_record();
        if (record == nullptr)
            return TransportDevice::kWindNeutralX;
        int16_t at[2] = {};
        cursor_in_window(record->window, at);
        return at[0];
    };
    l.arrangement_window_active = [] {
        const ChildWindow* front = transport_link.front_window();
        return front != nullptr && (front->type & kTypeArrangement) != 0;
    };
    l.process_next_event = [] {
        if (the_controller != nullptr)
            the_controller->processPendingEvent();
    };
    return l;
}

// A missing text becomes an empty one, so the getText methods can pass on a null pointer from the
// text lookups.
void set_text(CmString& out, const char* text) { out.assign(text != nullptr ? text : ""); }

}  // namespace

TransportDeviceLink transport_device_link = default_link();
void reset_transport_device_link() { transport_device_link = default_link(); }

// ---- values

LumTempoValue::LumTempoValue() : UIntValue(30000, 250000)
{
    setValue(time_record_now().tempo);
}

// The value counts thousandths: 120000 gives "120.000", and 98500 gives " 98.500" because the
// whole part is padded to three places.
void LumTempoValue::getText(CmString& out) const
{
    char text[32];
    std::snprintf(text, sizeof text, "%3d.%03d", int(value_ / 1000), int(value_ % 1000));
    set_text(out, text);
}

LumSignatureValue::LumSignatureValue() : UIntValue(0, 4112)
{
    // The upper part of the number is the numerator and the low byte the denominator: 4/4 is 4 *
    // 256 + 4 = 1028, shown as "04/04". The range's end, 4112, is 16/16.
    setValue(4 * 256 + 4);
}

void LumSignatureValue::getText(CmString& out) const
{
    char text[16];
    // Clamping both parts to 0..99 keeps the text at two digits each, within the buffer.
    std::snprintf(text, sizeof text, "%02d/%02d", std::clamp(value_ >> 8, 0, 99), std::clamp(value_ & 0xFF, 0, 99));
    set_text(out, text);
}

LumPPQValue::LumPPQValue() : UIntValue(0, kMaximum) {}

void LumPPQValue::getText(CmString& out) const
{
    char text[64] = {};
    format_bar_position(value_, text);
    set_text(out, text);
}

LumTimeValue::LumTimeValue() : UIntValue(0, kMaximum)
{
    // Starts at 0 when no device exists yet. That holds for the values inside the first device
    // too, because members are built before the constructor's body sets theTransportDevice.
    setValue(transport_shown_position());
}

void LumTimeValue::getText(CmString& out) const
{
    char text[64] = {};
    time_text(value_, text);
    set_text(out, text);
}

LumRecordModeValue::LumRecordModeValue() : UIntValue(0, 1)
{
    setValue(get_replace_mode() != 0 ? 1 : 0);
}

void LumRecordModeValue::getText(CmString& out) const
{
    set_text(out, setup_text(value_ != 0 ? kRecordModeOnText : kRecordModeOffText));
}

LumCycleModeValue::LumCycleModeValue() : UIntValue(1, 3)
{
    setValue(transport_cycle_record_mode());
}

void LumCycleModeValue::getText(CmString& out) const
{
    // The modes start at 1, hence the - 1: mode 3 takes text 1032.
    set_text(out, get_track_text(kFirstCycleModeText + value_ - 1));
}

// ---- device

namespace {

// A test that waits for the program to be idle waits for the meters to fall back.
bool transport_meters_falling()
{
    // The probe can be asked when the device is already gone, hence the null check.
    return theTransportDevice != nullptr && theTransportDevice->metersFalling();
}

}  // namespace

// Makes this the device that the free functions act on. Stop starts lit to match the flags of a
// transport at rest.
TransportDevice::TransportDevice() : PDevice("Transport")
{
    theTransportDevice = this;
    stop_.setValue(1);
    plat::win::add_busy_probe(transport_meters_falling);
}

bool TransportDevice::metersFalling() const
{
    return midiOutActivity_.getValue() > 0 || midiInActivity_.getValue() > 0;
}

// Copies the values and flags, but not connected_ or seenState_: the copy has not been registered
// with the controller and needs its own connect. theTransportDevice keeps pointing at the device
// it had.
TransportDevice::TransportDevice(const TransportDevice& other)
    : PDevice(other),
      play_(other.play_),
      stop_(other.stop_),
      forward_(other.forward_),
      rewind_(other.rewind_),
      record_(other.record_),
      punchIn_(other.punchIn_),
      cycle_(other.cycle_),
      punchOut_(other.punchOut_),
      slotAfterRecord_(other.slotAfterRecord_),
      sync_(other.sync_),
      setupSwitch_(other.setupSwitch_),
      master_(other.master_),
      tempo_(other.tempo_),
      signature_(other.signature_),
      recordMode_(other.recordMode_),
      cycleMode_(other.cycleMode_),
      leftLocator_(other.leftLocator_),
      rightLocator_(other.rightLocator_),
      songPosition_(other.songPosition_),
      time_(other.time_),
      positionSlider_(other.positionSlider_),
      midiOutActivity_(other.midiOutActivity_),
      midiInActivity_(other.midiInActivity_),
      lastMeterTick_(other.lastMeterTick_),
      playing_(other.playing_),
      recording_(other.recording_),
      windingForward_(other.windingForward_),
      windingBack_(other.windingBack_),
      shownPosition_(other.shownPosition_)
{
}

TransportDevice::~TransportDevice()
{
    // The controller holds a pointer to this object while it is connected, so it must be taken out
    // before the memory goes.
    if (connected_ && the_controller != nullptr)
        the_controller->removeIdleClient(this);
    // Destroying a copy must not clear the pointer to the device in use.
    if (theTransportDevice == this)
        theTransportDevice = nullptr;
}

// May be called repeatedly, since the flag prevents a second registration. Without a controller
// nothing is registered and the flag stays unset, but the result is still true.
bool TransportDevice::connect()
{
    if (!connected_ && the_controller != nullptr) {
        the_controller->addIdleClient(this);
        connected_ = true;
    }
    return true;
}

bool TransportDevice::disconnect()
{
    if (connected_) {
        if (the_controller != nullptr)
            the_controller->removeIdleClient(this);
        connected_ = false;
    }
    return true;
}

// Besides finding the value this sets its owner and tag. command tells the values apart by that
// tag, so a value has to be fetched here before its changes can be carried out. An unknown id
// gives null.
UValue* TransportDevice::getParameter(int32_t id)
{
    UValue* value = nullptr;
    switch (id) {
    case kPlay: value = &play_; break;
    case kStop: value = &stop_; break;
    case kForward: value = &forward_; break;
    case kRewind: value = &rewind_; break;
    case kRecord: value = &record_; break;
    case kPunchIn: value = &punchIn_; break;
    case kCycle: value = &cycle_; break;
    case kPunchOut: value = &punchOut_; break;
    case kSlotAfterRecord: value = &slotAfterRecord_; break;
    case kSync: value = &sync_; break;
    case kSetupSwitch: value = &setupSwitch_; break;
    case kMaster: value = &master_; break;
    case kTempo: value = &tempo_; break;
    case kSignature: value = &signature_; break;
    case kRecordMode: value = &recordMode_; break;
    case kCycleMode: value = &cycleMode_; break;
    case kLeftLocator: value = &leftLocator_; break;
    case kRightLocator: value = &rightLocator_; break;
    case kSongPosition: value = &songPosition_; break;
    case kTime: value = &time_; break;
    case kPositionSlider: value = &positionSlider_; break;
    case kMidiOutActivity: value = &midiOutActivity_; break;
    case kMidiInActivity: value = &midiInActivity_; break;
    default: return nullptr;
    }
    value->setOwner(this, id);
    return value;
}

int32_t TransportDevice::handleMessage(FMessage& message)
{
    if (message.hasId(UController::kIdleMessage))
        refresh();
    return 0;
}

void TransportDevice::update(CmObject* subject, int32_t code)
{
    (void)code;
    // The class check is what makes the cast below valid; notifications from other objects are
    // dropped.
    if (subject == nullptr || !subject->isKindOf("UValue"))
        return;
    command(static_cast<UValue*>(subject));
    // The pressed switch has already changed its own value, whatever the sequencer did. Writing
    // the flags back corrects it, for example when Play was refused and playing_ stayed 0.
    rederiveSwitches();
}

void TransportDevice::command(UValue* value)
{
    switch (value->getTag()) {
    case kPlay:
        // A Play while already playing starts nothing again; rederiveSwitches just keeps the
        // switch lit.
        if (playing_ == 0) {
            transport_play();
            // A Play the sequencer refused leaves the switch dark; a start it reports later
            // lights it through the state refresh.
            playing_ = (transport_state.status & kStatusPlaying) != 0 ? 1 : 0;
            windingForward_ = windingBack_ = 0;
        }
        break;
    case kStop:
        // Stop also drops winding without a locate: once the flags are 0, the later release of
        // Forward or Rewind finds nothing to end.
        if (playing_ != 0) {
            recording_ = windingForward_ = windingBack_ = playing_ = 0;
        } else {
            playing_ = 0;
            // A pressed Stop lights again at once.
            if (gDependencies != nullptr)
                gDependencies->notify(&stop_, UValue::kChanged);
        }
        // Sent in both cases, so the sequencer gets the Stop even when the device already counts
        // as stopped.
        transport_stop();
        break;
    case kForward: wind(value, true); break;
    case kRewind: wind(value, false); break;
    // recording_ is not set here. The switch goes back to the old flag and lights when
    // refreshTransportState sees the recording bit.
    case kRecord: transport_record(); break;
    case kPunchIn: toggle_punch_in(); break;
    case kPunchOut: toggle_punch_out(); break;
    case kCycle: toggle_cycle(); break;
    case kSlotAfterRecord: toggle_slot_auto_flags(); break;
    case kRecordMode: toggle_replace_mode(); break;
    case kCycleMode: set_transport_cycle_record_mode(int16_t(value->getValue())); break;
    case kSync:
    case kSetupSwitch:
    case kMaster: setupSwitch(value, value->getTag()); break;
    case kPositionSlider:
        // A locked value is still being dragged, so the position is just shown. The change that
        // arrives unlocked ends the drag and moves the song there.
        if (value->isLocked()) {
            positionDragging = true;
            showPosition(value->getValue());
        } else {
            positionDragging = false;
            const int32_t to = value->getValue();
            goto_position(&to);
        }
        break;
    // Tempo, signature, locators, time and meters have no command: changing them here alters what
    // is shown, not the sequencer.
    default: break;
    }
}

// A press starts winding from the clock's position and ends the other direction; the release moves
// the song to where winding got to. A repeated press is ignored, as it would throw the distance
// wound so far away.
void TransportDevice::wind(UValue* value, bool forward)
{
    uint8_t& mine = forward ? windingForward_ : windingBack_;
    uint8_t& other = forward ? windingBack_ : windingForward_;
    if (value->getValue() != 0) {
        if (mine == 0) {
            other = 0;
            mine = 1;
            shownPosition_ = time_record_now().position;
        }
    } else if (mine != 0) {
        mine = 0;
        locateShown();
    }
}

// Moves the song to the shown position. A playing song is stopped first and started again
// afterwards, and playing_ follows the sequencer's status in case that start is refused.
void TransportDevice::locateShown()
{
    const bool wasPlaying = playing_ != 0;
    if (wasPlaying) {
        transport_stop();
        playing_ = 0;
    }
    const int32_t to = shownPosition_;
    goto_position(&to);
    if (wasPlaying) {
        transport_play();
        playing_ = (transport_state.status & kStatusPlaying) != 0 ? 1 : 0;
    }
}

void TransportDevice::setupSwitch(UValue* value, int32_t tag)
{
    // The first press of a double click has already toggled the mode. The second one turns back
    // its own flip of the switch and opens the dialog without toggling again. While a modal dialog
    // is open it counts as a plain press.
    if (transport_device_link.double_click() == kDoubleClick && !transport_device_link.modal_dialog_open()) {
        value->setValue(value->getValue() != 0 ? 0 : 1);
        if (tag == kSync)
            transport_device_link.open_sync_dialog();
        else if (tag == kSetupSwitch)
            transport_device_link.open_setup_dialog();
        else
            transport_device_link.open_mastertrack_editor();
        return;
    }
    // A single press on the setup switch matches neither case, so it changes nothing in the
    // sequencer.
    if (tag == kSync)
        toggle_sync();
    else if (tag == kMaster)
        toggle_tempo_track();
}

void TransportDevice::rederiveSwitches()
{
    stop_.setValue(playing_ == 0 && recording_ == 0 ? 1 : 0);
    play_.setValue(playing_);
    forward_.setValue(windingForward_);
    rewind_.setValue(windingBack_);
    record_.setValue(recording_);
}

void TransportDevice::showHeard()
{
    // Computed once, so that display, slider and time agree within a pass.
    const int32_t heard = heard_position(shownPosition_, nullptr);
    songPosition_.setValue(heard);
    positionSlider_.setValue(heard);
    time_.setValue(heard);
}

void TransportDevice::showPosition(int32_t position)
{
    // A set top bit marks a position in the other unit. The bit is removed before the conversion:
    // 0x80000064 passes 100 to smpte_to_ppq.
    if (position < 0)
        position = transport_link.smpte_to_ppq(position & 0x7FFFFFFF);
    shownPosition_ = position;
    showHeard();
}

// One idle pass. The displays are set before windStep moves shownPosition_, so they show the
// position that the pass before left behind.
void TransportDevice::refresh()
{
    if (!positionDragging) {
        const TmTimeRecord& clock = time_record_now();
        if (clock.tempo != tempo_.getValue())
            tempo_.setValue(clock.tempo);
        if (get_signature_word() != signature_.getValue())
            signature_.setValue(get_signature_word());
        showHeard();
    }
    refreshTransportState();
    poll_transport_requests();
    refreshPanelBits();
    stepMeters();
    windStep();
}

void TransportDevice::refreshTransportState()
{
    const int16_t now = transport_state.status;
    // Bits that differ from the last look are acted on, so a flag the device set itself in command
    // stands until the sequencer reports a change.
    const int16_t changed = int16_t(now ^ seenState_);
    if ((changed & kStatusRecording) != 0) {
        recording_ = (now & kStatusRecording) != 0 ? 1 : 0;
        record_.setValue(recording_);
    }
    if ((changed & kStatusStopped) != 0)
        stop_.setValue((now & kStatusStopped) != 0 ? 1 : 0);
    if ((changed & kStatusPlaying) != 0) {
        playing_ = (now & kStatusPlaying) != 0 ? 1 : 0;
        play_.setValue(playing_);
    }
    seenState_ = now;
}

void TransportDevice::refreshPanelBits()
{
    const uint16_t bits = transport_state.panelRefresh;
    // With the panel closed the bits stay set and are handled once it is open.
    if (bits == 0 || transport_link.panel_open() == 0)
        return;
    if ((bits & kPanelTempoTrackToggled) != 0) {
        // The position may be the same while its time text is not, so the change is announced
        // without a new value.
        time_.changed(UValue::kChanged);
        showPosition(shownPosition_);
    }
    if ((bits & kPanelLocators) != 0) {
        // Index 1 is the left locator and 0 the right one.
        leftLocator_.setValue(get_locator(1));
        rightLocator_.setValue(get_locator(0));
    }
    if ((bits & kPanelCycle) != 0)
        cycle_.setValue(is_cycle_on());
    if ((bits & kPanelSync) != 0)
        sync_.setValue(get_sync() != 0 ? 1 : 0);
    if ((bits & kPanelCycleRecordMode) != 0)
        cycleMode_.setValue(transport_cycle_record_mode());
    if ((bits & kPanelTempoTrackState) != 0) {
        master_.setValue(transport_state.tempoTrack != 0 ? 1 : 0);
        refresh_tempo_displays();
    }
    // Bits the sequencer set while these ran wait for the next tick.
    std::atomic_ref<uint16_t>(transport_state.panelRefresh).fetch_and(uint16_t(~bits));
}

// A meter jumps to the top as soon as there is activity and falls one level per kMeterStepMs while
// there is none. Bit 1 is MIDI out, bit 2 is MIDI in.
void TransportDevice::stepMeters()
{
    const uint32_t now = transport_device_link.tick_count();
    const uint8_t activity = take_midi_activity();
    // The unsigned difference survives a wrap of the tick count: now 5 and last 0xFFFFFFF0 give 21
    // ms.
    if (now - uint32_t(lastMeterTick_) >= kMeterStepMs) {
        lastMeterTick_ = int32_t(now);
        if ((activity & 1) == 0)
            midiOutActivity_.setValue(midiOutActivity_.getValue() - 1);
        if ((activity & 2) == 0)
            midiInActivity_.setValue(midiInActivity_.getValue() - 1);
    }
    if ((activity & 1) != 0)
        midiOutActivity_.setValue(kMeterTop);
    if ((activity & 2) != 0)
        midiInActivity_.setValue(kMeterTop);
}

void TransportDevice::windStep()
{
    if (windingForward_ == 0 && windingBack_ == 0) {
        // Without winding the shown position follows the clock, except during a drag, when the
        // slider owns it.
        if (!positionDragging)
            shownPosition_ = time_record_now().position;
        return;
    }
    const TransportDeviceLink& l = transport_device_link;
    int32_t step = 0;
    if (l.mouse_button_down() && l.modifier_down(kModCtrl)) {
        const int32_t x = l.mouse_x_in_panel();
        // With Ctrl and the mouse button the speed is twice the distance from the neutral x:
        // forward, 10 to the right gives 20, while at or left of neutral it stays at 1. Rewind
        // mirrors this.
        step = std::clamp(windingForward_ != 0 ? 2 * x - 2 * kWindNeutralX : 2 * kWindNeutralX - 2 * x, 1, kWindMaxStep);
    } else {
        step = l.arrangement_window_active() ? kWindStepArrangement : kWindStep;
    }
    // Applied after the clamp, so Shift can take the step beyond kWindMaxStep.
    if (l.modifier_down(kModShift))
        step *= 8;
    // Winding back ends at 0: from 5 with a step of 8 the result is 0, not -3.
    shownPosition_ = std::max(windingBack_ != 0 ? shownPosition_ - step : shownPosition_ + step, int32_t{0});
}

// ---- bridge

namespace {

// Changes a value as a user's action would, in contrast to set_plain, which is used to show a
// state the sequencer already has. Both do nothing without a device.
void press(int32_t id, int32_t value)
{
    if (theTransportDevice != nullptr)
        if (UValue* v = theTransportDevice->getParameter(id))
            v->setValueByUser(value);
}

void set_plain(int32_t id, int32_t value)
{
    if (theTransportDevice != nullptr)
        if (UValue* v = theTransportDevice->getParameter(id))
            v->setValue(value);
}

// Keeps a wind switch pressed while held answers true and handles events meanwhile, so idle passes
// can advance the winding. One of those events may call the same function again, and the counter
// turns that call away. A null held presses and releases at once.
void hold(int32_t id, bool (*held)(), int& running)
{
    if (running != 0)
        return;
    ++running;
    press(id, 1);
    while (held != nullptr && held())
        transport_device_link.process_next_event();
    press(id, 0);
    --running;
}

}  // namespace

void transport_press_play() { press(TransportDevice::kPlay, 1); }
void transport_press_stop() { press(TransportDevice::kStop, 1); }
void transport_press_record() { press(TransportDevice::kRecord, 1); }

void transport_toggle_sync()
{
    if (theTransportDevice != nullptr)
        press(TransportDevice::kSync, theTransportDevice->getParameter(TransportDevice::kSync)->getValue() != 0 ? 0 : 1);
}

void transport_show_punch()
{
    set_plain(TransportDevice::kPunchIn, get_punch(1) != 0 ? 1 : 0);
    set_plain(TransportDevice::kPunchOut, get_punch(0) != 0 ? 1 : 0);
    // Sent even when there is no device to show the punch state.
    broadcast_punch_state();
}

void transport_tempo_edited(int32_t tempo) { press(TransportDevice::kTempo, tempo); }
void transport_signature_edited(int32_t signature) { press(TransportDevice::kSignature, signature); }

void transport_show_position(int32_t position)
{
    if (theTransportDevice != nullptr)
        theTransportDevice->showPosition(position);
}

void transport_set_left_locator(int32_t position) { press(TransportDevice::kLeftLocator, position); }
void transport_set_right_locator(int32_t position) { press(TransportDevice::kRightLocator, position); }
void transport_show_cycle(bool on) { set_plain(TransportDevice::kCycle, on ? 1 : 0); }

// Sets the slider's upper end alone; the position stays as it is.
void transport_set_position_range(int32_t end)
{
    if (theTransportDevice != nullptr)
        theTransportDevice->getParameter(TransportDevice::kPositionSlider)->setMax(end);
}

void transport_refresh_state()
{
    if (theTransportDevice != nullptr)
        theTransportDevice->refreshTransportState();
}

void transport_hold_forward(bool (*held)())
{
    // Forward and rewind have separate counters, so holding one does not block the other. Starting
    // the second ends the first in wind.
    static int running = 0;
    hold(TransportDevice::kForward, held, running);
}

void transport_hold_rewind(bool (*held)())
{
    static int running = 0;
    hold(TransportDevice::kRewind, held, running);
}

int32_t transport_shown_position() { return theTransportDevice != nullptr ? theTransportDevice->shownPosition() : 0; }
