/*
 * Runs one named self-registration entry of a server module and reports the outcome as a result
 * code and, if wanted, a line of text. Both public functions only choose the entry name;
 * run_registration loads the module, calls the entry and frees the module again.
 */
#include "platform/com/registration.h"

#include <cstdio>

#include "platform/base/module.h"
#include "platform/com/unknown.h"

namespace plat::com {

namespace {

std::string code_text(HResult r) {
    char buf[16];
    // The cast keeps the bit pattern of a negative result: kModuleNotFound prints as 0x8007007E,
    // ten characters that fit the buffer with their zero.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(r));
    return buf;
}

HResult run_registration(std::string_view path, const char* entry_name, std::string* message) {
    std::string text;
    ModuleStatus st = ModuleStatus::Ok;
    const ModuleRef m = load_module(path, LoadAs::Code, {}, &st);
    HResult r = kOk;
    if (!m) {
        r = from_module_status(st);
        text = "Cannot load " + std::string(path) + " (result " + code_text(r) + "): " + module_status_text(st);
        const std::string detail = module_error_detail();
        if (!detail.empty()) text += " " + detail;
    } else {
        const std::string shown = module_path(m).value_or(std::string(path));
        auto entry = reinterpret_cast<RegisterServerEntry>(module_symbol(m, entry_name));
        if (!entry) {
            r = kProcNotFound;
            text = shown + " has no " + entry_name + " entry (result " + code_text(r) + ").";
        } else {
            // The entry's code lives in the module, so the call must come before free_module.
            r = entry();
            text = std::string(entry_name) + " in " + shown + (succeeded(r) ? " succeeded" : " failed") + " (result " +
                   code_text(r) + ")" + (succeeded(r) ? "." : ": " + result_text(r));
        }
        // Also reached when the entry is missing, so each successful load is paired with one free.
        free_module(m);
    }
    if (message) *message = std::move(text);
    return r;
}

}  // namespace

HResult register_server(std::string_view module_path, std::string* message) {
    return run_registration(module_path, kRegisterServerName, message);
}

HResult unregister_server(std::string_view module_path, std::string* message) {
    return run_registration(module_path, kUnregisterServerName, message);
}

}  // namespace plat::com
