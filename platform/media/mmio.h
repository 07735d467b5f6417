#pragma once
// Multimedia file I/O: only the existence check of an open with the "exist" flag, which opens
// the file for reading and closes it again at once.

#include <string_view>

namespace plat::mmio {

// True when the file at the Windows path can be opened for reading.
bool open_exists(std::string_view path);

}  // namespace plat::mmio
