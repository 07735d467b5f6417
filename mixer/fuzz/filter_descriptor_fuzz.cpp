// A LADSPA descriptor made of the fuzz input, through the filter bridge and the discovery: the
// first bytes give the unique id, the port count and each port's kind, the rest fills the
// label, the name and the port names (not necessarily ended within their room). The registry
// must stay readable in its text form, and the discovery may list the plug-in only with one
// input and one output or two and two, its name at most 127 characters.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/dx_filters.h"
#include "platform/base/module.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/registry/registry.h"

namespace {

constexpr size_t kRoom = 300;   // past the bridge's name limit

struct Text {
    char bytes[kRoom + 1] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = plat::test::register_virtual_module({"quartz.dll", {}, {}, {}, {}});
    (void)ready;
    if (size < 6) return 0;
    plat::reg::use_memory_store();
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    unsigned long id = byte();
    id = id << 8 | byte();
    const unsigned ports = byte() % 12;
    std::vector<LADSPA_PortDescriptor> kinds(ports);
    for (auto& k : kinds) k = byte() & 0x0F;
    // The texts: label, name, then the port names, each up to a zero byte or its room.
    std::vector<Text> texts(2 + ports);
    const uint8_t unended = byte();
    for (size_t t = 0; t < texts.size(); ++t) {
        size_t n = 0;
        while (at < size && n < kRoom && data[at] != 0) texts[t].bytes[n++] = char(data[at++]);
        if (at < size) ++at;
        if ((unended >> (t % 8)) & 1) std::memset(texts[t].bytes + n, 'u', kRoom - n);   // no end before the room
    }
    std::vector<const char*> names(ports);
    for (unsigned i = 0; i < ports; ++i) names[i] = (unended & 0x80) && i == 0 ? nullptr : texts[2 + i].bytes;

    LADSPA_Descriptor d{};
    d.UniqueID = id;
    d.Label = (unended & 0x40) ? nullptr : texts[0].bytes;
    d.Name = texts[1].bytes;
    d.PortCount = ports;
    d.PortDescriptors = ports ? kinds.data() : nullptr;
    d.PortNames = ports ? names.data() : nullptr;

    const auto plugin = plat::filters::describe_plugin(&d);
    int audioIn = 0, audioOut = 0;
    if (plugin) {
        if (plugin->name.size() > plat::filters::kMaxName || plugin->classId.size() != 38) std::abort();
        for (const auto& pin : plugin->pins) {
            if (pin.name.empty() || pin.name.find('\\') != std::string::npos) std::abort();
            (pin.output ? audioOut : audioIn)++;
        }
        plat::filters::write_filter(*plugin, "/fuzz/lib.so");
    }
    std::string problem;
    const std::string text = plat::reg::process_registry()->text();
    plat::reg::Registry check;
    if (check.load_text(text, &problem) != plat::Error::Success) std::abort();

    const int16_t found = dx_enumerate_filters();
    const bool usable = plugin && ((audioIn == 1 && audioOut == 1) || (audioIn == 2 && audioOut == 2));
    if (found != (usable ? 1 : 0)) std::abort();
    for (int16_t i = 0; i < found; ++i) {
        const FilterhostFilter* f = dx_filter_at(i);
        if (f == nullptr || std::strlen(f->name()) > 127 || f->inputs() != audioIn || f->outputs() != audioOut) std::abort();
    }
    dx_free_filters();
    return 0;
}
