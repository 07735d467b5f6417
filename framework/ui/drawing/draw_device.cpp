#include "framework/ui/drawing/draw_device.h"

#include "framework/core/class_registry.h"

CM_DEFINE_ABSTRACT_CLASS(UDrawDevice, 0);

UDrawDevice::UDrawDevice() = default;

UDrawDevice::UDrawDevice(const UDrawDevice& other) : FShared(other) {}

UDrawDevice::~UDrawDevice() = default;
