// LADSPA libraries with odd descriptors for the filter bridge's tests. FAKE_NO_ENTRY builds one
// without the descriptor entry. With FAKE_LADSPA_DIE in the environment the process ends (exit
// code 9) when the second descriptor is asked for: a probe that dies half-way.

#include <ladspa.h>
#include <unistd.h>

#include <cstdlib>

#ifndef FAKE_NO_ENTRY

namespace {

// 300 bytes without a terminator, followed by other data.
struct Unended {
    char name[300];
    char after[8];
};
constexpr Unended kLongName = [] {
    Unended u{};
    for (char& c : u.name) c = 'L';
    for (char& c : u.after) c = 'X';
    return u;
}();

const LADSPA_PortDescriptor kGoodPorts[] = {
    LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
    LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL,
    LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
};
const char* const kGoodNames[] = {"In\\Left", "Out\x01", "In\\Left", "Gain", nullptr};

const LADSPA_PortDescriptor kBothWays[] = {LADSPA_PORT_INPUT | LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO};
const LADSPA_PortDescriptor kNoKind[] = {LADSPA_PORT_INPUT};
const char* const kOneName[] = {"Port"};

LADSPA_Descriptor make(unsigned long id, const char* label, const char* name, unsigned long ports,
                       const LADSPA_PortDescriptor* kinds, const char* const* names)
{
    LADSPA_Descriptor d{};
    d.UniqueID = id;
    d.Label = label;
    d.Name = name;
    d.PortCount = ports;
    d.PortDescriptors = kinds;
    d.PortNames = names;
    return d;
}

const LADSPA_Descriptor kDescriptors[] = {
    make(9001, "odd_good", kLongName.name, 5, kGoodPorts, kGoodNames),   // listed, names cleaned
    make(9002, nullptr, "No Label", 0, nullptr, nullptr),
    make(9003, "both_ways", "Both Ways", 1, kBothWays, kOneName),
    make(9004, "no_kind", "No Kind", 1, kNoKind, kOneName),
    make(9005, "no_tables", "No Tables", 1000000, nullptr, nullptr),
    make(9006, "  ", "Blank Label", 0, nullptr, nullptr),
    make(9007, "no_ports", nullptr, 0, nullptr, nullptr),                // listed under its label
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index)
{
    if (index == 1 && std::getenv("FAKE_LADSPA_DIE") != nullptr) _exit(9);
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}

#else

extern "C" __attribute__((visibility("default"))) int not_a_plugin() { return 0; }

#endif
