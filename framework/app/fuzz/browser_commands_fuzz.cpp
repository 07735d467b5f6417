// Fuzz target of the browser command lookups: the bytes are the registered browser command's
// default value (a type byte, then the value) and the text the browser is opened with (after
// the first NUL of the rest). The browser is looked up and opened with a starter that only
// notes what it would start: nothing but a program and that text, or nothing at all for a
// text that starts with '-'. Anything else aborts, as do crashes, leaks and sanitizer reports.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/app/html_browser.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = plat::reg;

std::vector<std::string> started;
bool starts = false;

int noteStart(const std::vector<std::string>& argv)
{
    started = argv;
    starts = true;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        const std::string f = fuzz_folder::host_path("browser");
        ::mkdir(f.c_str(), 0700);
        GHTMLBrowser::setSpawner(noteStart);
        return f;
    }();
    if (size == 0 || !reg::use_memory_store())
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const size_t value = strnlen(rest, length);
    reg::KeyRef key;
    if (reg::create(reg::local_machine, GHTMLBrowser::kRegisteredCommandKey, reg::Access::ReadWrite, &key) ==
        plat::Error::Success) {
        reg::set(key, "", static_cast<reg::Type>(data[0] % 5), rest, static_cast<uint32_t>(value));
        reg::close(key);
    }
    const std::string parameters = value < length ? std::string(rest + value + 1, length - value - 1) : "";
    const std::string text = parameters.substr(0, parameters.find('\0'));

    plat::fs::map_drive('C', folder);
    GHTMLBrowser browser(0);
    starts = false;
    started.clear();
    const bool opened = browser.open(text.c_str());
    plat::fs::reset_drive_map();
    if (opened != starts)
        std::abort();
    if (starts) {
        if (browser.getCommand().length() == 0 || started.empty() || started[0].empty() || started.size() > 2)
            std::abort();
        if (text.empty() != (started.size() == 1) || (started.size() == 2 && started[1] != text))
            std::abort();
        if (text[0] == '-')
            std::abort();
    }
    return 0;
}
