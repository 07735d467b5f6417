#pragma once
// The transport device: the model behind the transport panel. It owns one value per switch and
// display, turns a user's change of a value into the sequencer's transport command, and on
// every idle tick (message 1000) copies the sequencer's state back into its values: position,
// tempo, signature, locators, the switches and the MIDI activity meters. There is one; the
// sequencer and the key commands reach it through the plain functions at the end.
//
// User-interface thread only. The timer thread's requests reach it through the sequencer's
// request words and the activity bits, which the idle tick reads.

#include <cstdint>
#include "devices/device.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/value.h"

// Tempo in beats per minute x 1000, 30000..250000; text "120.000", leading zeros blank.
class LumTempoValue : public UIntValue {
    CM_DECLARE_CLASS(LumTempoValue, UIntValue)
public:
    LumTempoValue();
    LumTempoValue(const LumTempoValue& other) = default;
    void getText(CmString& out) const override;
};

// Numerator x 256 + denominator, 0..4112; text "04/04".
class LumSignatureValue : public UIntValue {
    CM_DECLARE_CLASS(LumSignatureValue, UIntValue)
public:
    LumSignatureValue();
    LumSignatureValue(const LumSignatureValue& other) = default;
    void getText(CmString& out) const override;
};

// A position in ticks, 0..9999 bars of 1536 ticks; bar text.
class LumPPQValue : public UIntValue {
    CM_DECLARE_CLASS(LumPPQValue, UIntValue)
public:
    static constexpr int32_t kMaximum = 15358464;
    LumPPQValue();
    LumPPQValue(const LumPPQValue& other) = default;
    void getText(CmString& out) const override;
};

// A position in ticks shown as time text, 0..36000000.
class LumTimeValue : public UIntValue {
    CM_DECLARE_CLASS(LumTimeValue, UIntValue)
public:
    static constexpr int32_t kMaximum = 36000000;
    LumTimeValue();
    LumTimeValue(const LumTimeValue& other) = default;
    void getText(CmString& out) const override;
};

// The record mode 0..1, named by the setup texts.
class LumRecordModeValue : public UIntValue {
    CM_DECLARE_CLASS(LumRecordModeValue, UIntValue)
public:
    LumRecordModeValue();
    LumRecordModeValue(const LumRecordModeValue& other) = default;
    void getText(CmString& out) const override;
};

// The cycle record mode 1..3, named by the track texts.
class LumCycleModeValue : public UIntValue {
    CM_DECLARE_CLASS(LumCycleModeValue, UIntValue)
public:
    LumCycleModeValue();
    LumCycleModeValue(const LumCycleModeValue& other) = default;
    void getText(CmString& out) const override;
};

class TransportDevice : public PDevice {
    CM_DECLARE_CLASS(TransportDevice, PDevice)
public:
    // Parameter ids.
    enum : int32_t {
        kPlay = 1040,
        kStop = 1041,
        kForward = 1042,
        kRewind = 1043,
        kRecord = 1044,
        kPunchIn = 1045,
        kPunchOut = 1046,
        kCycle = 1047,
        kTime = 1048,
        kSongPosition = 4096,
        kSlotAfterRecord = 4097,
        kSync = 4098,
        kSetupSwitch = 4099,
        kMaster = 4100,
        kRecordMode = 4101,
        kCycleMode = 4103,
        kLeftLocator = 4105,
        kRightLocator = 4107,
        kTempo = 4109,
        kSignature = 4110,
        kPositionSlider = 4112,
        kMidiOutActivity = 4113,
        kMidiInActivity = 4114,
    };
    static constexpr int32_t kMeterTop = 14;
    static constexpr uint32_t kMeterStepMs = 50;
    // Winding: the neutral mouse x of Ctrl winding and the clamp, the plain steps.
    static constexpr int32_t kWindNeutralX = 148;
    static constexpr int32_t kWindMaxStep = 10000;
    static constexpr int32_t kWindStepArrangement = 384;
    static constexpr int32_t kWindStep = 96;

    // "Transport"; stopped; becomes the transport device.
    TransportDevice();
    TransportDevice(const TransportDevice& other);
    ~TransportDevice() override;

    // Whether a MIDI activity meter still shows a level, which falls back by itself.
    bool metersFalling() const;

    // The commands of the values' tags.
    void update(CmObject* subject, int32_t code) override;
    // Message 1000 runs the refresh; answers 0 for every message.
    int32_t handleMessage(FMessage& message) override;
    // Joins (leaves) the idle clients once, whatever the number of calls; true.
    bool connect() override;
    bool disconnect() override;
    // The value of an id, given this device as owner and the id as tag; null for others.
    UValue* getParameter(int32_t id) override;

    // The idle refresh, and its parts for the bridge.
    void refresh();
    void refreshTransportState();
    void showPosition(int32_t position);
    void windStep();

    bool playing() const { return playing_ != 0; }
    bool recording() const { return recording_ != 0; }
    bool windingForward() const { return windingForward_ != 0; }
    bool windingBack() const { return windingBack_ != 0; }
    int32_t shownPosition() const { return shownPosition_; }
    bool connected() const { return connected_; }

private:
    void command(UValue* value);
    void wind(UValue* value, bool forward);
    void locateShown();
    void rederiveSwitches();
    void setupSwitch(UValue* value, int32_t tag);
    void showHeard();
    void refreshPanelBits();
    void stepMeters();

    UValue play_;
    UValue stop_;
    UValue forward_;
    UValue rewind_;
    UValue record_;
    UValue punchIn_;
    UValue cycle_;
    UValue punchOut_;
    UValue slotAfterRecord_;
    UValue sync_;
    UValue setupSwitch_;
    UValue master_;
    LumTempoValue tempo_;
    LumSignatureValue signature_;
    LumRecordModeValue recordMode_;
    LumCycleModeValue cycleMode_;
    LumPPQValue leftLocator_;
    LumPPQValue rightLocator_;
    LumPPQValue songPosition_;
    LumTimeValue time_;
    UIntValue positionSlider_{0, 1};
    UIntValue midiOutActivity_{0, kMeterTop};
    UIntValue midiInActivity_{0, kMeterTop};
    int32_t lastMeterTick_ = 0;
    uint8_t playing_ = 0;
    uint8_t recording_ = 0;
    uint8_t windingForward_ = 0;
    uint8_t windingBack_ = 0;
    int32_t shownPosition_ = 0;
    int16_t seenState_ = 0;    // the transport status word at the last refresh
    bool connected_ = false;   // in the controller's idle clients
};

// What the device asks of the program around it. Every entry is set; the defaults use the
// shell's services. Tests replace entries.
struct TransportDeviceLink {
    uint32_t (*tick_count)();                     // milliseconds
    int16_t (*double_click)();                    // 2: the click that changed a value was a double one
    bool (*modal_dialog_open)();
    void (*open_sync_dialog)();
    void (*open_setup_dialog)();                  // template 1024
    void (*open_mastertrack_editor)();            // the list editor
    bool (*modifier_down)(int16_t mask);          // 1 Ctrl, 4 Shift
    bool (*mouse_button_down)();
    int32_t (*mouse_x_in_panel)();                // client x of the transport window
    bool (*arrangement_window_active)();
    void (*process_next_event)();
};
extern TransportDeviceLink transport_device_link;
void reset_transport_device_link();

// Set while the position slider is dragged: the displays follow the slider, not the clock.
extern bool positionDragging;

// The one device and its panel window, or null.
extern TransportDevice* theTransportDevice;
class TransportWindow;
extern TransportWindow* theTransportWindow;

// The bridge. transport_open makes the device and its panel, adds the device to the studio and
// connects it; transport_close disconnects it and clears the studio.
void transport_open();
void transport_close();
void transport_show_panel(bool on);
void transport_press_play();
void transport_press_stop();
void transport_press_record();
void transport_toggle_sync();
void transport_show_punch();
void transport_tempo_edited(int32_t tempo);
void transport_signature_edited(int32_t signature);
void transport_show_position(int32_t position);
void transport_set_left_locator(int32_t position);
void transport_set_right_locator(int32_t position);
void transport_show_cycle(bool on);
void transport_set_position_range(int32_t end);
void transport_refresh_state();
// Wind while held answers true, one message-loop step at a time; a call while one runs
// returns at once.
void transport_hold_forward(bool (*held)());
void transport_hold_rewind(bool (*held)());
int32_t transport_shown_position();
