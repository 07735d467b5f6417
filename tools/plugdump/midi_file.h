#pragma once
// A Standard MIDI File (format 0 or 1) read into its channel messages at their times in
// seconds, all tracks merged in time order. Reads are bounded by the bytes the file has; a
// damaged file is refused with a reason.

#include <cstdint>
#include <string>
#include <vector>

struct TimedMidi {
    double seconds;
    uint8_t bytes[3];  // status, data, data (0 when the message has one data byte)
};

// False with *reason when the file cannot be read.
bool read_midi_file(const std::vector<uint8_t>& file, std::vector<TimedMidi>* events, std::string* reason);
