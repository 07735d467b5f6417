#pragma once
// PMidiDevice: a studio device whose input 0 and output 0 are wired by name to MIDI ports of
// other devices. The wiring lives in the studio setup as four texts under the device's name
// ("InputDevice", "InputPort", "OutputDevice", "OutputPort") and is made again on every
// connect. PMidiSetupView picks the two ports among the studio's published MIDI ports and
// keeps its choices pending until it gets "Apply"; PMidiDeviceWindow is the device's own,
// empty window.

#include <cstdint>
#include "devices/device.h"
#include "framework/app/editor.h"
#include "framework/ui/views/view.h"

class CmString;

class PMidiDevice : public PDevice {
    CM_DECLARE_CLASS(PMidiDevice, PDevice)
public:
    static constexpr const char* kInputDevice = "InputDevice";
    static constexpr const char* kInputPort = "InputPort";
    static constexpr const char* kOutputDevice = "OutputDevice";
    static constexpr const char* kOutputPort = "OutputPort";
    static constexpr int32_t kOwnWindow = 0;
    static constexpr int32_t kSetupView = 101;

    // "MIDI Device" when made by class name.
    PMidiDevice();
    explicit PMidiDevice(const char* name);
    PMidiDevice(const PMidiDevice& other) = default;

    // The ports' connect, then input 0 and output 0 wired as the settings say; settings
    // that name a missing device or port leave that side as it is. True.
    bool connect() override;
    // The ports' disconnect, then input 0 and output 0 without connections. True.
    bool disconnect() override;
    // 0: a new shown device window; 101: a new setup view, not shown; else null.
    CmObject* openEditorWindow(int32_t windowId) override;
};

class PMidiSetupView : public UView {
    CM_DECLARE_CLASS(PMidiSetupView, UView)
public:
    static constexpr int32_t kInputTag = 1000;
    static constexpr int32_t kOutputTag = 1001;

    // No device: no rows.
    PMidiSetupView();
    // A row with a port menu for input 0 and for output 0, each when the device has it.
    explicit PMidiSetupView(PMidiDevice* device);
    // A copy has the device and no pending choices.
    PMidiSetupView(const PMidiSetupView& other);
    ~PMidiSetupView() override;

    // A port chosen in one of the menus becomes pending; the dependents hear change 1.
    void update(CmObject* subject, int32_t code) override;
    // "Apply": the pending texts go into the studio setup and the device reconnects; 1.
    int32_t handleMessage(FMessage& message) override;

    PMidiDevice* getDevice() const { return device_; }

private:
    // Adds one port menu row at the rectangle and moves it down.
    void addRow(URect& row, UView* frame, bool inputSide);
    // Drops both pending texts of a side and takes the chosen port's names.
    void choose(bool inputSide, int32_t position);
    void clearPending();

    PMidiDevice* device_ = nullptr;  // not counted
    // Pending setting texts, owned; null until chosen.
    CmString* inputDevice_ = nullptr;
    CmString* inputPort_ = nullptr;
    CmString* outputDevice_ = nullptr;
    CmString* outputPort_ = nullptr;
};

class PMidiDeviceWindow : public GEditor {
    CM_DECLARE_CLASS(PMidiDeviceWindow, GEditor)
public:
    PMidiDeviceWindow();
    // The device is not kept.
    PMidiDeviceWindow(const URect& frame, PMidiDevice* device);
    PMidiDeviceWindow(const PMidiDeviceWindow& other) = default;
};
