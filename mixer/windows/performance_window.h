#pragma once
// The performance window: bars for the audio processing and disk load and a lamp for each
// that lights on a trouble event, bound to the mixer device's load values, which the device
// refreshes on its idle pass while the engine's time test runs. The window switches the time
// test on while it is open. One made without a device (the class factory) shows empty bars
// and leaves the time test alone. User-interface thread only.

#include "framework/ui/geometry/point.h"
#include "framework/ui/windows/window.h"

class ORBMixerDevice;

class ORBPerformanceWindow : public UPanel {
    CM_DECLARE_CLASS(ORBPerformanceWindow, UPanel)
public:
    static constexpr int32_t kStyle = 242;

    ORBPerformanceWindow();
    explicit ORBPerformanceWindow(ORBMixerDevice* device);
    ORBPerformanceWindow(const ORBPerformanceWindow& other);
    // Stops the time test it started.
    ~ORBPerformanceWindow() override;

    void moved() override;

    ORBMixerDevice* device() const { return device_; }
    static UPoint& rememberedPosition();

private:
    ORBMixerDevice* device_ = nullptr;   // not owned
};

// Opens the performance window of the device, or activates the open one.
CmObject* open_performance_window(ORBMixerDevice* device);
