// Settings of the extension and its library entry.

#include "realtime/keld32/settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/internal.h"

namespace keld {
namespace {

constexpr const char* kRoot = "Software\\Korvanell\\KELD";
constexpr int32_t kDefaultPreroll = 500;

std::string key_path(const char* subkey) { return std::string(kRoot) + "\\" + subkey; }

}  // namespace

bool read_setting(const char* subkey, const char* name, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) return false;
    plat::reg::KeyRef key{};
    if (plat::reg::open(plat::reg::local_machine, key_path(subkey), plat::reg::Access::Read, &key) !=
        plat::Error::Success)
        return false;
    // One byte kept for the terminator, since a stored text may lack it.
    uint32_t n = static_cast<uint32_t>(size - 1);
    plat::reg::Type type{};
    const bool ok = plat::reg::query(key, name, &type, buffer, &n) == plat::Error::Success;
    plat::reg::close(key);
    if (!ok) return false;
    buffer[n < size ? n : size - 1] = '\0';
    return true;
}

void read_setting_text(const char* subkey, const char* name, const char* fallback, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) return;
    if (read_setting(subkey, name, buffer, size)) return;
    std::strncpy(buffer, fallback, size - 1);
    buffer[size - 1] = '\0';
}

int32_t read_setting_number(const char* subkey, const char* name, int32_t fallback)
{
    char text[51];
    if (!read_setting(subkey, name, text, sizeof text)) return fallback;
    int value = 0;
    if (std::sscanf(text, "%d", &value) != 1) return 0;
    return value;
}

bool write_setting_text(const char* subkey, const char* name, const char* text)
{
    plat::reg::KeyRef key{};
    if (plat::reg::create(plat::reg::local_machine, key_path(subkey), plat::reg::Access::Write, &key) !=
        plat::Error::Success)
        return false;
    const bool ok = plat::reg::set(key, name, plat::reg::Type::Text, text,
                                   static_cast<uint32_t>(std::strlen(text))) == plat::Error::Success;
    plat::reg::close(key);
    return ok;
}

int32_t read_preroll_setting()
{
    const int32_t ms = read_setting_number("KELD", "Preroll", kDefaultPreroll);
    return ms < 50 || ms > 2000 ? kDefaultPreroll : ms;
}

void save_preroll_setting()
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(time_record().prerollMs));
    write_setting_text("KELD", "Preroll", text);
}

namespace {

// The program that links the library holds one attachment from the start; the loader's entry
// calls count as well, so the preroll is written once, when the last attachment goes.
std::atomic<int> g_attach_count{1};
void* g_module = nullptr;

void detach()
{
    if (g_attach_count.fetch_sub(1) == 1) save_preroll_setting();
}

}  // namespace

void library_entry_at_first_build()
{
    // Registered after the registry came to life, so it runs before the registry goes.
    static const bool registered = [] { return std::atexit(detach) == 0; }();
    (void)registered;
}

}  // namespace keld

LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason)
{
    if (reason == plat::kModuleAttach) {
        keld::g_module = module;
        keld::g_attach_count.fetch_add(1);
        return 1;
    }
    if (reason == plat::kModuleDetach) {
        keld::detach();
        return 1;
    }
    return 0;   // thread attach and detach
}
