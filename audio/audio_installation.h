#pragma once
// Puts the audio data into the song model's and the device registry's links: the end of an
// audio event for the part-end scan, the audio entries of the arrangement link (the audio
// event list follows every part edit, arrangement change and tempo-map change) and the
// device byte of an audio event; and the transport state the audio data reads, through the
// arrangement link. The program calls it once at start-up, after the sequencer filled the
// arrangement link.

#include <cstdint>

void install_audio_data_links();
// The device key (bits 4-7) and channel (bits 0-3) of an audio event list node.
uint8_t audio_event_device_byte(const void* event);
