#pragma once
// Registration of server modules: load a module, run its DllRegisterServer or
// DllUnregisterServer against the process's registry, free it again.

#include <string>
#include <string_view>

#include "platform/com/result.h"

namespace plat::com {

// `module_path` is a Windows path or bare name (as load_module takes them). The answer is
// the entry's result, or the failure to load the module (from_module_status) or to find the
// entry (kProcNotFound). `*message` gets one line for a person, the result code included.
HResult register_server(std::string_view module_path, std::string* message = nullptr);
HResult unregister_server(std::string_view module_path, std::string* message = nullptr);

}  // namespace plat::com
