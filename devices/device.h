#pragma once
// PDevice: a controller with ordered channels, input ports and output ports. A channel's
// number is its index in the channel array. The device holds one reference on each channel;
// the port arrays own their ports. Connecting a device connects its outputs, then its inputs.

#include <cstdint>
#include "devices/controller.h"
#include "framework/core/array.h"

class PChannel;
class PPort;

class PDevice : public PController {
    CM_DECLARE_CLASS(PDevice, PController)
public:
    // A device made by class name is "Noname Device".
    PDevice();
    explicit PDevice(const char* name);
    // A copy has the name and the automation object, and no channels or ports.
    PDevice(const PDevice& other);
    PDevice& operator=(const PDevice&) = delete;
    // Disconnects every input, then every output, from all peers, then releases the channels
    // and the ports.
    ~PDevice() override;

    // 1 when openEditorWindow made or found something, else 0.
    int32_t openEditor(int32_t windowId) override;
    // The window or view the device opens for the id (the caller embeds a view); none here.
    virtual CmObject* openEditorWindow(int32_t windowId);
    // The shared device picture.
    UBitmap* getIcon() override;
    bool connect() override;
    bool disconnect() override;

    // disconnect, connect, reset; true.
    virtual bool reconnect();
    virtual int32_t getChannelCount();
    virtual PChannel* getChannel(int32_t index);
    // index 0..count; the channels from index on are renumbered. False for a null channel or
    // an index out of range.
    virtual bool insertChannel(PChannel* channel, int32_t index);
    // The removed channel is not released.
    virtual bool removeChannel(int32_t index);
    virtual int32_t getInputCount();
    virtual PPort* getInput(int32_t index);
    virtual int32_t getOutputCount();
    virtual PPort* getOutput(int32_t index);
    virtual bool reserved();
    // The device takes over the caller's reference on the port.
    virtual bool addInput(PPort* port);
    // Releases the port.
    virtual bool removeInput(PPort* port);
    virtual bool addOutput(PPort* port);
    virtual bool removeOutput(PPort* port);

    // The first port in index order with that name (the string library's comparison rule).
    PPort* findInput(const char* name);
    PPort* findOutput(const char* name);

    // Slots of the input array (for its growth).
    int32_t inputCapacity() const { return inputs_.size(); }

    // The shared picture's start-up and shut-down: made from bitmap resource 4000.
    static constexpr int32_t kPictureResource = 4000;

private:
    void renumberFrom(int32_t index);
    // The call on every output, then on every input, through the virtual count and element.
    void callPorts(bool (PPort::*call)());
    using PortAt = PPort* (PDevice::*)(int32_t);
    PPort* findPort(const char* name, int32_t count, PortAt at);

    CmArray channels_;  // references
    CmArray inputs_;    // owns
    CmArray outputs_;   // owns
};
