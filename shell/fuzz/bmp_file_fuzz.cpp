// Feeds bytes as a BMP file through the program's reader: the file is read into a packed
// bitmap, its palette and count are made and the device bitmap is built on the screen, as a
// part background picture is loaded. Errors are fine; crashes, leaks, reads past the data and
// hangs are not.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/paths.h"
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "shell/drawing/palettes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool desktop = plat::win::start_headless();
    (void)desktop;
    static const std::string host = fuzz_folder::host_path("input.bmp");
    static const std::string path = fuzz_folder::windows_path("input.bmp");
    FILE* file = std::fopen(host.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    uint32_t count = 0;
    plat::gfx::GdiId palette;
    const plat::gfx::GdiId bitmap = load_bmp_file(path.c_str(), &count, &palette);
    if (bitmap)
        plat::gfx::object_delete(bitmap);
    if (palette)
        plat::gfx::object_delete(palette);
    std::remove(host.c_str());
    return 0;
}
