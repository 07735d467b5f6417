// regmodule [/u] <module path>
// Loads a server module and runs its DllRegisterServer (with /u its DllUnregisterServer)
// against the process's registry: the file store under $LUMISEL_HOME, or the memory store
// when LUMISEL_REGISTRY=memory. The path is a host path (starting with '/') or a Windows
// path. Prints the result code and what happened; exit 0 on success, 1 when the module
// could not be loaded or its entry failed, 2 for a wrong command line.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/registry/registry.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: regmodule [/u] <module path>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::string path;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "/u" || arg == "/U" || arg == "-u") unregister = true;
        else if (arg.empty() || !path.empty() || arg[0] == '-' || (arg.size() == 2 && arg[0] == '/')) return usage();
        else path = arg;
    }
    if (path.empty()) return usage();

    std::string windows = plat::fs::utf8_to_ansi(path);
    if (path[0] == '/') {
        const auto mapped = plat::fs::host_to_windows(path);
        if (!mapped) {
            std::fprintf(stderr, "regmodule: %s lies on no mapped drive\n", path.c_str());
            return 1;
        }
        windows = *mapped;
    }

    plat::com::initialize();
    std::string message;
    const plat::com::HResult r = unregister ? plat::com::unregister_server(windows, &message)
                                            : plat::com::register_server(windows, &message);
    plat::com::uninitialize();

    const std::shared_ptr<plat::reg::Registry> registry = plat::reg::process_registry();
    for (const std::string& m : registry->take_messages()) std::fprintf(stderr, "regmodule: %s\n", m.c_str());
    const std::string& store = registry->file_path();
    std::FILE* out = plat::com::succeeded(r) ? stdout : stderr;
    std::fprintf(out, "%s\nRegistry: %s\n", plat::fs::ansi_to_utf8(message).c_str(), store.empty() ? "in memory" : store.c_str());
    return plat::com::succeeded(r) ? 0 : 1;
}
