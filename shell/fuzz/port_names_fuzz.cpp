// Feeds bytes as the host's MIDI device names (lines; outputs before an empty line, inputs
// after it) through the real-time extension's listing into every port list kind and the name
// of every port byte, and each line through the shortening of port names. Any name is fine;
// crashes, overruns and reads past a name are not.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "platform/media/midi/midi.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "shell/devices/midi_ports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int16_t key = 0;
    static const bool started = [] {
        plat::reg::use_memory_store();
        // The device tables exist before the exit handler is registered, so that it runs
        // (and the devices' threads end) before they go.
        plat::midi::test::set_devices({}, {});
        static MemClient client{};
        std::strcpy(client.name, "FUZZ");
        key = static_cast<int16_t>(MEM(0, &client));
        std::atexit([] {
            keld::forget_midi_devices();
            MEM(1, int(key));
        });
        return key > 0;
    }();
    if (!started) return 0;
    std::vector<plat::midi::OutCaps> outs;
    std::vector<plat::midi::InCaps> ins;
    bool inputs = false;
    const std::string all(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= all.size() && outs.size() + ins.size() < 40) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        line = line.substr(0, strnlen(line.c_str(), line.size()));
        char text[kPortNameLength] = {};
        std::strncpy(text, line.c_str(), kPortNameLength - 1);
        shorten_port_name(text);
        if (line.empty()) {
            inputs = true;
        } else if (inputs) {
            plat::midi::InCaps c;
            c.name = line;
            ins.push_back(c);
        } else {
            plat::midi::OutCaps c;
            c.name = line;
            outs.push_back(c);
        }
    }
    keld::forget_midi_devices();
    plat::midi::test::set_devices(outs, ins);
    keld::list_midi_devices();
    static PortList list;
    char text[kPortNameLength];
    for (int16_t kind : {-5, -4, -3, -2, -1, 0, 1, 2}) {
        build_port_list(kind, 0, &list);
        for (int byte = 0; byte < 256; ++byte) port_name_text(kind, int16_t(byte), text);
    }
    all_midi_devices_open();
    return 0;
}
