#pragma once
// The server modules that come with the program, registered where a user's registry lacks
// them, as the program's set-up would have done: a fresh home (or a moved installation)
// finds them at the program's first start without anyone running the registration tool.

#include <string>
#include <string_view>
#include <vector>

namespace plat::com {

// Whether some class in the registry has this module (a Windows path, compared without
// regard to case) as its in-process server.
bool server_registered(std::string_view module_path);

// Runs the registration of each module (file names in `folder`, a Windows path with its
// trailing backslash) that is there and not registered yet. Answers the modules registered
// now; `*failures` gets one line for each registration that failed.
std::vector<std::string> register_missing_servers(std::string_view folder, const std::vector<std::string>& modules,
                                                  std::vector<std::string>* failures = nullptr);

}  // namespace plat::com
