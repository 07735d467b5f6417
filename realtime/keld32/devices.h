#pragma once
// The host's MIDI devices as drivers of the extension, over the lower library KELDM32. Listed
// once, at the first start-up, in the order and under the names the settings give
// ("Software\Korvanell\KELD": "Output Order", "Inactive Outputs", "Output Names" and the
// input keys likewise); up to 96 devices a direction, 16 ports to a driver. Each opened
// device shares an input ring, or a normal and a priority output ring, with the library.

#include <cstdint>

#include "realtime/keld32/records.h"
#include "realtime/keldm32/formats.h"

namespace keld {

inline constexpr int kMaxDeviceEntries = 96;
inline constexpr int kDevicePortsPerDriver = 16;
inline constexpr int kMaxDeviceDrivers = 12;
inline constexpr int kDevicePortRing = 1024;

// What a device port keeps of its device (the port's lowerDevice).
struct DeviceRecord {
    int16_t kind;                   // outputs: 1 patch caching; inputs: 2 special input
    keldm::OutStruct* outStruct;    // outputs: the long system-exclusive hand-shake
    keldm::RingHeader* ring;        // the input ring, or the normal output ring; null: not open
    keldm::RingHeader* priority;    // outputs: records sent at once
};

// Lists the devices and registers their drivers (once; later calls do nothing).
void list_midi_devices();
// Unregisters and frees the device drivers, so that the next listing reads the devices and
// settings again (tests; the extension lists once). The input bits the listing took are
// given back, so no driver with inputs may have been registered after the listing.
void forget_midi_devices();
// Driver blocks made by the listing, in order (outputs first).
int device_driver_count();
IomDriver* device_driver(int index);

// The input poll of the timer thread: one record of every open input that has one.
void poll_device_inputs();
// Long system-exclusive sends handed to devices: advance fills the next chunk of each device
// whose out-structure is ready; abort gives every pending send up.
void pending_long_step(bool abort);

// Port of an open device by device number (null when none or outside the tables).
IomPort* open_device_input(int device);
IomPort* open_device_output(int device);

}  // namespace keld
