/*
 * Registers server modules that exist on disk but that no class in the registry names as its
 * in-process server. For each module register_missing_servers() asks server_registered(), which
 * walks the subkeys of CLSID and compares paths. A failed registration is noted and the next
 * module is tried.
 */
#include "platform/com/installed_servers.h"

#include <cctype>

#include "platform/base/files.h"
#include "platform/com/registration.h"
#include "platform/com/result.h"
#include "platform/registry/registry.h"

namespace plat::com {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The inner cast keeps bytes above 127 from reaching std::tolower() as negative values, which
    // is undefined.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The default value of a key as text, "" when it has none.
std::string default_text(reg::KeyRef key) {
    // The first query passes no buffer and asks just for type and size.
    uint32_t size = 0;
    reg::Type type = reg::Type::None;
    if (reg::query(key, "", &type, nullptr, &size) != Error::Success || type != reg::Type::Text) return {};
    std::string value(size, '\0');
    if (size > 0 && reg::query(key, "", &type, value.data(), &size) != Error::Success) return {};
    value.resize(size);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    // Without its quotes a quoted path equals the plain one it is compared with.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

bool server_registered(std::string_view module_path) {
    const std::string wanted = lower(module_path);
    reg::KeyRef classes;
    if (reg::open(reg::classes_root, "CLSID", reg::Access::Read, &classes) != Error::Success) return false;
    bool found = false;
    std::string name;
    for (uint32_t i = 0; !found && reg::enum_subkey(classes, i, &name) == Error::Success; ++i) {
        reg::KeyRef server;
        // A class without an in-process server is passed over and does not end the search.
        if (reg::open(classes, name + "\\InprocServer32", reg::Access::Read, &server) != Error::Success) continue;
        found = lower(default_text(server)) == wanted;
        reg::close(server);
    }
    reg::close(classes);
    return found;
}

std::vector<std::string> register_missing_servers(std::string_view folder, const std::vector<std::string>& modules,
                                                  std::vector<std::string>* failures) {
    std::vector<std::string> registered;
    for (const std::string& module : modules) {
        const std::string path = std::string(folder) + module;
        // A module that is absent counts neither as registered nor as failed.
        if (!fs::exists(path) || server_registered(path)) continue;
        std::string message;
        if (succeeded(register_server(path, &message))) registered.push_back(module);
        else if (failures) failures->push_back(message);
    }
    return registered;
}

}  // namespace plat::com
