#pragma once
// A plug-in as the mixer stores it, in a channel's insert record and in the device's send and
// master entries: slot, display name, program, shown parameter, on switch and bank image.

#include <cstdint>
#include <string>
#include <vector>

class ANEffect;
class FArchive;
class FStream;

struct StoredEffect {
    int32_t slot = 0;
    std::string name;
    int16_t program = 0, parameter = 0, on = 0;
    std::vector<uint8_t> bank;
};

// The plug-in's display name; empty when there is no plug-in or no host.
std::string effect_display_name(ANEffect* effect);
// The plug-in in a slot as it is stored; false (nothing to store) when it is not in the
// scanned list or has no name.
bool take_stored_effect(ANEffect* effect, int32_t slot, StoredEffect& out);
bool write_stored_effect(FStream& stream, const StoredEffect& e);
// The fields after the slot number, every size checked against the bytes left.
bool read_stored_effect(FArchive& archive, StoredEffect& e);
// An installed plug-in takes its bank, then its shown parameter, on switch and program.
void restore_stored_effect(ANEffect* effect, const StoredEffect& e);
