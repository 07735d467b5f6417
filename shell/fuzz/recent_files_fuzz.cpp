// Feeds bytes as the stored recent files (values "1" to "8" of the settings key), reads them
// into a File menu, moves them about and stores them again. Damaged entries are skipped;
// crashes, overruns, leaks and hangs are not fine.

#include <cstdint>
#include <cstring>
#include "platform/registry/registry.h"
#include "platform/win/menus/menu.h"
#include "platform/win/win.h"
#include "shell/commands/main_menu.h"
#include "shell/start/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = plat::reg::use_memory_store() && plat::win::start_headless();
    if (!ready)
        return 0;
    plat::reg::delete_key(plat::reg::local_machine, kSettingsKey);
    plat::reg::KeyRef key;
    if (plat::reg::create(plat::reg::local_machine, kSettingsKey, plat::reg::Access::ReadWrite, &key) != plat::Error::Success)
        return 0;
    // Each value: a type byte, two length bytes (up to 511), then that many bytes.
    std::size_t at = 0;
    for (const char* name : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
        if (at + 3 > size)
            break;
        const auto type = static_cast<plat::reg::Type>(data[at] % 5);
        std::size_t length = (data[at + 1] | (data[at + 2] << 8)) % 512;
        at += 3;
        if (length > size - at)
            length = size - at;
        plat::reg::set(key, name, type, data + at, static_cast<uint32_t>(length));
        at += length;
    }
    plat::reg::close(key);
    const plat::win::MenuId menu = plat::win::create_popup_menu();
    set_recent_files_menu(menu);
    load_recent_files();
    if (recent_file_count() > 2)
        add_recent_file(false, recent_file(2));
    add_recent_file(false, "C:\\fuzz.all");
    remove_recent_file(kFirstRecentEntry);
    store_recent_files();
    set_recent_files_menu({});
    plat::win::destroy_menu(menu);
    return 0;
}
