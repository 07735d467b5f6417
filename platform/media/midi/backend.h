#pragma once
// The two MIDI backends behind plat::midi: the ALSA sequencer and the in-process devices.

#include <cstdint>
#include <memory>

#include "platform/media/midi/midi.h"

namespace plat::midi::detail {

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual uint32_t out_count() = 0;
    virtual bool out_caps(uint32_t dev, OutCaps& caps) = 0;
    virtual uint32_t in_count() = 0;
    virtual bool in_caps(uint32_t dev, InCaps& caps) = 0;
    virtual Error open_out(uint32_t dev, std::unique_ptr<Out>& out) = 0;
    virtual Error open_in(uint32_t dev, InCallback callback, void* context,
                          std::unique_ptr<In>& in) = 0;
};

DeviceBackend& alsa_backend();
DeviceBackend& inprocess_backend();
// One in-process output, "Capture", that takes and records what is sent (LUMISEL_MIDI=capture:
// a program under test that has a MIDI output without a host sequencer).
void add_capture_output();

// The bytes of a packed short message (status first); 0 when the status is not one.
size_t unpack_short(uint32_t packed, uint8_t (&bytes)[3]);

}  // namespace plat::midi::detail
