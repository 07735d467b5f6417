/*
 * Implements a device as three arrays, with bounds-checked access, lookup of ports by name and
 * connection calls spread over the ports. Port loops use the virtual count and element methods, so
 * a subclass that supplies ports its own way is still covered. Channel insertion and removal
 * renumber what follows, which keeps a channel's number equal to its index. One picture, made and
 * freed by start-up and shut-down hooks, is shared by the devices.
 */
#include "devices/device.h"

#include "devices/channel.h"
#include "devices/port.h"
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/drawing/bitmap.h"

CM_DEFINE_CLASS(PDevice, 0);

namespace {

constexpr int32_t kFirstCapacity = 5;
constexpr int32_t kGrowthStep = 5;

UBitmap* gDevicePicture = nullptr;

bool makeDevicePicture()
{
    gDevicePicture = new UBitmapResource(PDevice::kPictureResource, nullptr);
    return true;
}

bool freeDevicePicture()
{
    if (gDevicePicture != nullptr)
        gDevicePicture->release();
    // Clearing the pointer makes getIcon answer null after shut-down instead of a released bitmap,
    // and a second call harmless.
    gDevicePicture = nullptr;
    return true;
}

FInitializer gDevicePictureInitializer(&makeDevicePicture, "PDevice", nullptr);
FTerminator gDevicePictureTerminator(&freeDevicePicture, "PDevice");

}  // namespace

PDevice::PDevice() : PDevice("Noname Device") {}

PDevice::PDevice(const char* name)
    : PController(name),
      channels_(kFirstCapacity, kGrowthStep),
      inputs_(kFirstCapacity, kGrowthStep),
      outputs_(kFirstCapacity, kGrowthStep)
{
    // The channel array is not made owning, which is why the destructor releases the channels by
    // hand but not the ports.
    inputs_.setOwnsObjects(true);
    outputs_.setOwnsObjects(true);
}

// The arrays are built empty rather than copied: ports and channels belong to one device, and
// sharing them would have two devices release them.
PDevice::PDevice(const PDevice& other)
    : PController(other),
      channels_(kFirstCapacity, kGrowthStep),
      inputs_(kFirstCapacity, kGrowthStep),
      outputs_(kFirstCapacity, kGrowthStep)
{
    inputs_.setOwnsObjects(true);
    outputs_.setOwnsObjects(true);
}

PDevice::~PDevice()
{
    // Ports are disconnected while both arrays are intact, so two connected ports of this same
    // device are both still alive at that moment. The arrays themselves go after this body, when
    // the members are destroyed.
    for (CmArray* ports : {&inputs_, &outputs_}) {
        for (int32_t i = 0; i < ports->getCount(); ++i)
            static_cast<PPort*>(ports->at(i))->disconnectAll();
    }
    for (int32_t i = 0; i < channels_.getCount(); ++i)
        channels_.at(i)->release();
}

// A subclass needs to override only openEditorWindow; this turns its result into the 1 or 0
// answer.
int32_t PDevice::openEditor(int32_t windowId)
{
    return openEditorWindow(windowId) != nullptr ? 1 : 0;
}

CmObject* PDevice::openEditorWindow(int32_t)
{
    return nullptr;
}

UBitmap* PDevice::getIcon()
{
    // No reference is added for the caller.
    return gDevicePicture;
}

// The bool each port returns is dropped, so connect and disconnect report true even if a port
// answers false.
void PDevice::callPorts(bool (PPort::*call)())
{
    for (int32_t i = 0; i < getOutputCount(); ++i)
        if (PPort* port = getOutput(i))
            (port->*call)();
    for (int32_t i = 0; i < getInputCount(); ++i)
        if (PPort* port = getInput(i))
            (port->*call)();
}

bool PDevice::connect()
{
    callPorts(&PPort::connect);
    return true;
}

bool PDevice::disconnect()
{
    callPorts(&PPort::disconnect);
    return true;
}

bool PDevice::reconnect()
{
    // These are virtual calls, so overrides of the three steps take part; reset comes last and
    // sees the ports connected again.
    disconnect();
    connect();
    reset();
    return true;
}

int32_t PDevice::getChannelCount()
{
    return channels_.getCount();
}

PChannel* PDevice::getChannel(int32_t index)
{
    if (index < 0 || index >= channels_.getCount())
        return nullptr;
    return static_cast<PChannel*>(channels_.at(index));
}

void PDevice::renumberFrom(int32_t index)
{
    for (int32_t i = index; i < getChannelCount(); ++i)
        if (PChannel* channel = getChannel(i))
            channel->setNumber(i);
}

bool PDevice::insertChannel(PChannel* channel, int32_t index)
{
    if (channel == nullptr || !channels_.insertAt(index, channel))
        return false;
    // With channels 0, 1, 2 and an insertion at 1, the new channel gets number 1 and the former 1
    // and 2 become 2 and 3. Channels before the index keep their numbers.
    renumberFrom(index);
    return true;
}

bool PDevice::removeChannel(int32_t index)
{
    if (!channels_.removeAt(index))
        return false;
    // The next channel now sits at this index, so numbering restarts here; the removed channel
    // keeps its old number. Removing the last one leaves nothing to renumber.
    renumberFrom(index);
    return true;
}

int32_t PDevice::getInputCount()
{
    return inputs_.getCount();
}

PPort* PDevice::getInput(int32_t index)
{
    return index >= 0 && index < inputs_.getCount() ? static_cast<PPort*>(inputs_.at(index)) : nullptr;
}

int32_t PDevice::getOutputCount()
{
    return outputs_.getCount();
}

PPort* PDevice::getOutput(int32_t index)
{
    return index >= 0 && index < outputs_.getCount() ? static_cast<PPort*>(outputs_.at(index)) : nullptr;
}

bool PDevice::reserved()
{
    return false;
}

bool PDevice::addInput(PPort* port)
{
    return inputs_.add(port);
}

bool PDevice::removeInput(PPort* port)
{
    inputs_.removeAt(inputs_.indexOfPtr(port));
    return true;
}

bool PDevice::addOutput(PPort* port)
{
    return outputs_.add(port);
}

bool PDevice::removeOutput(PPort* port)
{
    outputs_.removeAt(outputs_.indexOfPtr(port));
    return true;
}

PPort* PDevice::findPort(const char* name, int32_t count, PortAt at)
{
    for (int32_t i = 0; i < count; ++i) {
        // The member pointer names a virtual method, so the call reaches a subclass's override; a
        // null element is skipped.
        PPort* port = (this->*at)(i);
        if (port != nullptr && port->getName().equalsText(name))
            return port;
    }
    return nullptr;
}

PPort* PDevice::findInput(const char* name)
{
    return findPort(name, getInputCount(), &PDevice::getInput);
}

PPort* PDevice::findOutput(const char* name)
{
    return findPort(name, getOutputCount(), &PDevice::getOutput);
}
