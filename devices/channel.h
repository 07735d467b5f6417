#pragma once
// PChannel: one channel of a device, a controller that knows its device and its number (its
// index in the device's channel array, kept up to date by the device). The model's name stays
// empty: concrete channels keep their own name.

#include <cstdint>
#include "devices/controller.h"

class PDevice;

class PChannel : public PController {
    CM_DECLARE_CLASS(PChannel, PController)
public:
    // A channel made by class name: no device, number 0.
    PChannel();
    // The name is the concrete channel's; it is not given to the model.
    PChannel(const char* name, PDevice* device, int32_t number);
    PChannel(const PChannel& other);

    // Whether the channel exists in the current configuration.
    virtual bool isPresent();
    virtual int32_t reserved3();
    virtual int32_t reserved4();

    void setNumber(int32_t number) { number_ = number; }
    int32_t getNumber() const { return number_; }
    PDevice* getDevice() const { return device_; }

private:
    PDevice* device_ = nullptr;  // not counted
    int32_t number_ = 0;
};
