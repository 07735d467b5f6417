// Lists in-process MIDI devices under arbitrary device settings: the bytes, cut at every zero,
// give the device names and the values of "Output Order", "Inactive Outputs", "Output Names"
// and the input keys. The listing must keep to its tables and names whatever the settings say.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media/midi/midi.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/settings.h"

// Turns the input into 40 strings and uses them as device names and settings, then lists the
// devices and walks the names of the resulting ports. The first eight strings name devices, each
// non-empty one becoming both an output and an input; two blocks of sixteen follow, for the output
// keys and the input keys. Devices and settings must be in place before the listing, which reads
// them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        plat::reg::use_memory_store();
        keld::init_port_table();
        return true;
    }();
    (void)ready;
    std::vector<std::string> s(1);
    for (size_t i = 0; i < size && s.size() < 40; ++i) {
        if (data[i] == 0)
            s.emplace_back();
        else
            s.back().push_back(static_cast<char>(data[i]));
    }
    // Missing strings become empty, so the fixed indices below stay in range; the highest is 24 +
    // 11 + 3 = 38.
    s.resize(40);
    plat::reg::use_memory_store();
    std::vector<plat::midi::OutCaps> outs;
    std::vector<plat::midi::InCaps> ins;
    for (int i = 0; i < 8; ++i) {
        if (s[i].empty()) continue;
        plat::midi::OutCaps o;
        o.name = s[i];
        // The first character also supplies the numbers: 'D' (0x44) gives mid 4 and support 4, 'A'
        // (0x41) gives 1 and 0.
        o.mid = static_cast<uint16_t>(s[i][0] & 0x1F);
        o.support = static_cast<uint32_t>(s[i][0]) & 4;
        outs.push_back(o);
        plat::midi::InCaps in;
        in.name = s[i];
        in.mid = static_cast<uint16_t>(s[i][0] & 0x1F);
        ins.push_back(in);
    }
    const char* keys[2][3] = {{"Output Order", "Inactive Outputs", "Output Names"},
                              {"Input Order", "Inactive Inputs", "Input Names"}};
    for (int d = 0; d < 2; ++d) {
        const int at = 8 + d * 16;
        keld::write_setting_text(keys[d][0], "Total", s[at].c_str());
        for (int i = 0; i < 6; ++i) keld::write_setting_text(keys[d][0], std::to_string(i).c_str(), s[at + 1 + i].c_str());
        for (int i = 0; i < 4; ++i) {
            keld::write_setting_text(keys[d][1], s[i].c_str(), s[at + 7 + i].c_str());
            keld::write_setting_text(keys[d][2], s[i].c_str(), s[at + 11 + i].c_str());
        }
    }
    plat::midi::test::set_devices(outs, ins);
    keld::forget_midi_devices();
    keld::list_midi_devices();
    size_t names = 0;
    for (int i = 0; i < keld::device_driver_count(); ++i) {
        const IomDriver* d = keld::device_driver(i);
        // strlen reads up to the terminating zero, so a name without one would be read past its
        // end. Using the sum in the return value keeps these reads from being optimised away.
        for (int p = 0; p < d->inputs + d->outputs; ++p) names += std::strlen(d->ports[p].name);
    }
    keld::forget_midi_devices();
    return names > 1000000;
}
