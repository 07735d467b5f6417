// Fuzz target of the host path and text conversions that the clipboard, dropped files and
// link targets feed: the bytes as UTF-8 and as CP1252 text, as UTF-16 units, as a host path
// and as a Windows path, with drive C: on an empty folder of this process so that what is
// looked up on disk stays there. A conversion never grows a text where it cannot, CP1252 comes
// back through UTF-8 and UTF-16 (undefined bytes as the fallback), and a path found is a full
// path; anything else aborts, as do crashes, leaks and sanitizer reports.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/paths.h"

namespace {

namespace fs = plat::fs;

// What the CP1252 text becomes through UTF-8 or UTF-16 and back.
std::string through_unicode(const std::string& ansi) {
    std::string out = ansi;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D) c = '?';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string f = fuzz_folder::host_path("paths");
        ::mkdir(f.c_str(), 0700);
        return f;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (fs::utf8_to_ansi(text).size() > text.size()) std::abort();
    const std::string ansi = text.substr(0, text.find('\0'));
    if (fs::utf8_to_ansi(fs::ansi_to_utf8(ansi)) != through_unicode(ansi)) std::abort();
    if (fs::utf16_to_ansi(fs::ansi_to_utf16(ansi)) != through_unicode(ansi)) std::abort();
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    if (fs::utf16_to_ansi(units).size() > units.size()) std::abort();

    fs::map_drive('C', folder);
    if (const auto windows = fs::host_to_windows(ansi)) {
        const auto full = fs::full_path(*windows);
        if (!full || *full != *windows) std::abort();
    }
    if (const auto full = fs::full_path(ansi)) {
        if (fs::full_path(*full) != full) std::abort();
        if (const auto r = fs::resolve_path(ansi); r && r->windows != *full) std::abort();
    }
    fs::reset_drive_map();
    return 0;
}
