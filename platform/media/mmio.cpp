/*
 * Tells whether a file can be read by really opening it, shared with readers and writers, after
 * ruling out empty paths and folders.
 */
#include "platform/media/mmio.h"

#include "platform/base/files.h"

namespace plat::mmio {

namespace fs = plat::fs;

bool open_exists(std::string_view path) {
    if (path.empty() || fs::is_folder(path)) return false;
    const fs::FileRef f = fs::file_open(path, fs::AccessRead, fs::ShareRead | fs::ShareWrite, fs::Disposition::OpenExisting);
    if (!f) return false;
    fs::file_close(f);
    return true;
}

}  // namespace plat::mmio
