// The plug-in menu over outside data: the fuzz input becomes a list of plug-ins (names,
// category paths, library kinds) with the cached "PID" and "Config" values the menu reads, and
// the menu of every slot kind is built from them. Every answer of a built menu must name an
// item of the menu or none.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/ui/menus/menu.h"
#include "mixer/effect_host.h"
#include "mixer/plugin_list.h"
#include "mixer/windows/mixer_menus.h"
#include "platform/registry/registry.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::string text(size_t limit)
    {
        std::string s;
        const size_t n = u8() % (limit + 1);
        for (size_t i = 0; i < n && more(); ++i) s.push_back(char(u8()));
        return s;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void check(UMenu& menu, const PluginMenu& built)
{
    for (int32_t i = 0; i < menu.getItemCount(); ++i) {
        UMenuItem* item = menu.getItem(i);
        if (UMenu* sub = item->getSubmenu()) {
            check(*sub, built);
            continue;
        }
        if (item->getText().equalsText("-")) continue;
        if (built.choiceOf(item->getMenuId()) < 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::reg::use_memory_store();
    Input in(data, size);
    constexpr int32_t kinds[] = {kOrbPluginLibrary, kWaveEditorPlugin, kDirectXPlugin};
    std::vector<PluginMenuEntry> entries;
    while (in.more() && entries.size() < 64) {
        PluginMenuEntry e;
        const std::string name = in.text(sizeof e.name - 1);
        const std::string category = in.text(80);
        name.copy(e.name, sizeof e.name - 1);
        category.copy(e.category, sizeof e.category - 1);
        e.libraryKind = kinds[in.u8() % 3];
        e.listIndex = int32_t(entries.size());
        const std::string id = in.text(8);
        if ((in.u8() & 1) != 0) cache_write_text("PID", e.name, id.c_str());
        std::vector<uint8_t> config(in.u8() % 64);
        for (uint8_t& b : config) b = in.u8();
        cache_write_binary((std::string(e.name) + " " + std::to_string(std::atoi(id.c_str()))).c_str(), "Config",
                           uint32_t(config.size()), config.data());
        entries.push_back(e);
    }
    for (int32_t slotKind : {kSendSlot, kMasterSlot, kInsertSlot, kInstrumentSlot}) {
        PluginMenu built = build_plugin_menu(slotKind, entries, &cached_plugin_config);
        if (built.menu == nullptr) continue;
        check(*built.menu, built);
        built.menu->release();
    }
    return 0;
}
