/*
 * Ties a controller to a device and a number; a copy keeps both, and subclasses can override the
 * neutral answers given here.
 */
#include "devices/channel.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(PChannel, 0);

PChannel::PChannel() = default;

PChannel::PChannel(const char*, PDevice* device, int32_t number) : device_(device), number_(number) {}

PChannel::PChannel(const PChannel& other)
    : PController(other), device_(other.device_), number_(other.number_)
{
}

bool PChannel::isPresent()
{
    return true;
}

int32_t PChannel::reserved3()
{
    return 0;
}

int32_t PChannel::reserved4()
{
    return 0;
}
