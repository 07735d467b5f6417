#pragma once
// One event the ALSA sequencer hands the reading thread, as the input callbacks get it: a
// system exclusive block as it came, or a MIDI message of 1 to 3 bytes decoded by the
// sequencer's decoder (running status off). Port notices and the like are no input.

#include <alsa/asoundlib.h>

#include "platform/media/midi/midi.h"

namespace plat::midi::detail {

// False when the event carries no MIDI input; else the event, stamped time_ms. The sysex
// span points into the sequencer's event.
bool alsa_input_event(snd_midi_event_t* decoder, const snd_seq_event_t& ev, uint32_t time_ms, InEvent& event);

}  // namespace plat::midi::detail
