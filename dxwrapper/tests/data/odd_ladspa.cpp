// A LADSPA library of odd plug-ins for the wrapper's tests:
//   odd_plain   1 in, 1 out, no controls: copies its input.
//   odd_wild    1 in, 1 out, "Mode": 0 copies, 1 writes NaN and infinities.
//   odd_three   3 in, 3 out: no pin format fits.

#include <ladspa.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Holds the buffer pointers of one plug-in instance, made by make and deleted by cleanup. Six
// slots cover the largest descriptor here, odd_three. The slots start as null and the run
// functions read them unchecked, so a host must connect each declared port before the first run.
struct Instance {
    LADSPA_Data* ports[6] = {};
};

LADSPA_Handle make(const LADSPA_Descriptor*, unsigned long) { return new Instance; }
// Keeps only the pointer. The port number must be below the descriptor's PortCount, which is at
// most 6 here.
void connect(LADSPA_Handle h, unsigned long port, LADSPA_Data* data) { static_cast<Instance*>(h)->ports[port] = data; }
void cleanup(LADSPA_Handle h) { delete static_cast<Instance*>(h); }

void run_plain(LADSPA_Handle h, unsigned long n)
{
    auto* i = static_cast<Instance*>(h);
    for (unsigned long k = 0; k < n; ++k) i->ports[1][k] = i->ports[0][k];
}

void run_wild(LADSPA_Handle h, unsigned long n)
{
    auto* i = static_cast<Instance*>(h);
    // Mode is read once per call, so a change takes effect at the next block, not in the middle of
    // one.
    const bool wild = *i->ports[2] > 0.5f;
    for (unsigned long k = 0; k < n; ++k) {
        const float bad[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
        // The pattern restarts with each call: frames 0, 1, 2 and 3 get NaN, +infinity, -infinity
        // and NaN again.
        i->ports[1][k] = wild ? bad[k % 3] : i->ports[0][k];
    }
}

// Ports 0 to 2 are inputs and 3 to 5 outputs, so c = 1 copies port 1 to port 4.
void run_three(LADSPA_Handle h, unsigned long n)
{
    auto* i = static_cast<Instance*>(h);
    for (int c = 0; c < 3; ++c)
        for (unsigned long k = 0; k < n; ++k) i->ports[3 + c][k] = i->ports[c][k];
}

const LADSPA_PortDescriptor kMono[] = {LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO};
const char* const kMonoNames[] = {"In", "Out"};
const LADSPA_PortRangeHint kMonoHints[] = {{0, 0, 0}, {0, 0, 0}};

// The order is the port numbering that run_wild relies on: 0 is read, 1 is written and 2 is the
// mode.
const LADSPA_PortDescriptor kWild[] = {LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
                                       LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL};
const char* const kWildNames[] = {"In", "Out", "Mode"};
const LADSPA_PortRangeHint kWildHints[] = {
    {0, 0, 0}, {0, 0, 0}, {LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0, 0, 1}};

const LADSPA_PortDescriptor kThree[] = {LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,  LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
                                        LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,  LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
                                        LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO};
const char* const kThreeNames[] = {"A", "B", "C", "D", "E", "F"};
const LADSPA_PortRangeHint kThreeHints[6] = {};

// Fills a descriptor for one plug-in. It stores the array pointers without copying, so the arrays
// must live as long as the library. The value-initialised struct leaves the optional callbacks,
// such as activate, null, which tells a LADSPA host to skip them.
LADSPA_Descriptor descriptor(unsigned long id, const char* label, unsigned long ports, const LADSPA_PortDescriptor* kinds,
                             const char* const* names, const LADSPA_PortRangeHint* hints, void (*run)(LADSPA_Handle, unsigned long))
{
    LADSPA_Descriptor d{};
    d.UniqueID = id;
    d.Label = label;
    d.Name = label;
    d.Maker = "Lumisel tests";
    d.Copyright = "None";
    d.PortCount = ports;
    d.PortDescriptors = kinds;
    d.PortNames = names;
    d.PortRangeHints = hints;
    d.instantiate = make;
    d.connect_port = connect;
    d.run = run;
    d.cleanup = cleanup;
    return d;
}

const LADSPA_Descriptor kDescriptors[] = {
    descriptor(9101, "odd_plain", 2, kMono, kMonoNames, kMonoHints, run_plain),
    descriptor(9102, "odd_wild", 3, kWild, kWildNames, kWildHints, run_wild),
    descriptor(9103, "odd_three", 6, kThree, kThreeNames, kThreeHints, run_three),
};

}  // namespace

// Hosts call this with 0, 1, 2 and so on until it returns null, here at index 3. C linkage and
// default visibility let dlsym find it by its plain name.
extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index)
{
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
