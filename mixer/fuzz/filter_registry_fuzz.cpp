// The registry values the filter discovery reads, made of the fuzz input: up to eight entries
// under "Filter", each with a key name, a friendly name of any type and bytes, pins whose
// "Direction" has any type and size and that may carry the audio type, and a "Use Plugin"
// value of any bytes. The discovery must list only one-in one-out and two-in two-out filters
// with names of at most 127 characters, sorted by name, and use switches of 0 or 1.

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mixer/dx_filters.h"
#include "platform/base/module.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = plat::reg;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string bytes(size_t n)
    {
        n = std::min(n, size - at);
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = plat::test::register_virtual_module({"quartz.dll", {}, {}, {}, {}});
    (void)ready;
    reg::use_memory_store();
    Input in{data, size};
    const int filters = in.byte() % 9;
    for (int f = 0; f < filters && in.at < size; ++f) {
        char id[40];
        const uint8_t form = in.byte();
        if (form & 0x80) {
            std::string raw = in.bytes(in.byte() % 48);
            for (char& c : raw)
                if (c == '\\' || c == 0) c = '_';
            std::snprintf(id, sizeof id, "%s", raw.empty() ? "x" : raw.c_str());
        } else {
            std::snprintf(id, sizeof id, "{%08X-0000-0010-8000-00AA00389B%02X}", in.byte(), f);
        }
        reg::KeyRef k;
        if (reg::create(reg::classes_root, std::string("Filter\\") + id, reg::Access::ReadWrite, &k) != plat::Error::Success)
            continue;
        reg::close(k);
        reg::create(reg::classes_root, std::string("CLSID\\") + id, reg::Access::ReadWrite, &k);
        const uint8_t nameType = in.byte() % 5;
        const std::string name = in.bytes(in.byte() * 2u);
        reg::set(k, "", reg::Type(nameType), name.data(), uint32_t(name.size()));
        reg::close(k);
        const int pins = in.byte() % 6;
        for (int p = 0; p < pins; ++p) {
            const std::string pin = std::string("Pins\\P") + char('0' + p);
            reg::create(reg::classes_root, std::string("CLSID\\") + id + "\\" + pin, reg::Access::ReadWrite, &k);
            const uint8_t how = in.byte();
            const std::string direction = in.bytes(how & 7);
            if (how & 8) reg::set(k, "Direction", reg::Type((how >> 4) % 5), direction.data(), uint32_t(direction.size()));
            if (how & 0x80) {
                reg::KeyRef t;
                reg::create(k, std::string("Types\\") + plat::filters::kAudioMajorType, reg::Access::ReadWrite, &t);
                reg::close(t);
            }
            reg::close(k);
        }
        uint8_t c[16];
        if (dx_parse_class_id(id, c)) {
            char path[128];
            dx_use_key(c, path, sizeof path);
            reg::create(reg::local_machine, path, reg::Access::ReadWrite, &k);
            const std::string use = in.bytes(in.byte() % 4);
            reg::set(k, "Use Plugin", reg::Type(in.byte() % 5), use.data(), uint32_t(use.size()));
            reg::close(k);
        }
    }
    const int16_t found = dx_enumerate_filters();
    if (found != dx_filter_count() || found > filters) std::abort();
    for (int16_t i = 0; i < found; ++i) {
        const FilterhostFilter* f = dx_filter_at(i);
        if (f == nullptr || strnlen(f->name(), 128) > 127) std::abort();
        if (!((f->inputs() == 1 && f->outputs() == 1) || (f->inputs() == 2 && f->outputs() == 2))) std::abort();
        if (f->use() != 0 && f->use() != 1) std::abort();
        if (i > 0 && strcasecmp(dx_filter_at(i - 1)->name(), f->name()) > 0) std::abort();
    }
    if (dx_filter_at(found) != nullptr) std::abort();
    dx_free_filters();
    return 0;
}
