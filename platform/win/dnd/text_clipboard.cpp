/*
 * Keeps the text clipboard in one record behind a mutex: the installed host, the desktop's own
 * text and a sequence number. Reading and writing hold the lock only to look at or change that
 * record; a call to the host follows once it is released. Text going either way is cut at its
 * first zero byte and at the size limit before it is converted.
 */
#include "platform/win/dnd/text_clipboard.h"

#include <algorithm>
#include <mutex>

#include "platform/base/paths.h"

namespace plat::win {

namespace {

struct Clip {
    std::mutex mutex;
    ClipboardHost* host = nullptr;
    std::string own;  // the desktop's own text, without a host
    uint32_t sequence = 1;
};

// Never deleted, so calls made during process exit still find it.
Clip& clip() {
    static Clip* const c = new Clip();
    return *c;
}

// Text from the host as the desktop keeps it.
std::string from_host(std::string_view utf8) {
    // Without a zero byte find gives npos, the largest size, so the length or the limit decides.
    utf8 = utf8.substr(0, std::min({utf8.size(), utf8.find('\0'), kMaxClipboardText}));
    return fs::utf8_to_ansi(utf8);
}

}  // namespace

void set_clipboard_host(ClipboardHost* host) {
    Clip& c = clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.host = host;
    c.own.clear();
    ++c.sequence;
}

void clipboard_host_changed() {
    Clip& c = clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.sequence;
}

void set_clipboard_text(std::string_view cp1252) {
    cp1252 = cp1252.substr(0, std::min({cp1252.size(), cp1252.find('\0'), kMaxClipboardText}));
    Clip& c = clip();
    ClipboardHost* host = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        host = c.host;
        if (!host) c.own.assign(cp1252);
        ++c.sequence;
    }
    // The host is asked outside the lock: its answer may take a round trip.
    if (host) host->set_text(fs::ansi_to_utf8(cp1252));
}

std::string clipboard_text() {
    Clip& c = clip();
    ClipboardHost* host = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!c.host) return c.own;
        host = c.host;
    }
    const std::optional<std::string> t = host->text();
    return t ? from_host(*t) : std::string();
}

bool clipboard_has_text() { return !clipboard_text().empty(); }

uint32_t clipboard_sequence() {
    Clip& c = clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.sequence;
}

}  // namespace plat::win
