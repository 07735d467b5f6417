#pragma once
// The desktop's text clipboard, shared with the host when a host backend serves one.
//
// Text here is CP1252. Without a host the clipboard is the desktop's own; with one (the SDL2
// backend) setting text hands it to the host as UTF-8 and reading asks the host, so text
// copied in another program of the host can be pasted here and the other way round. Text
// from the host is outside input: it is cut to kMaxClipboardText bytes, ends at a zero byte,
// and characters CP1252 lacks become '?'.
// The sequence number changes on every set and whenever the host reports a change, so a
// reader can tell whether the text is still the one it wrote. Any thread; the host's own
// calls are made on the thread that started it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::win {

inline constexpr std::size_t kMaxClipboardText = 16u << 20;

// What a host backend serves; UTF-8 both ways.
class ClipboardHost {
public:
    virtual ~ClipboardHost() = default;
    virtual bool set_text(const std::string& utf8) = 0;
    // nullopt when the host has no text.
    virtual std::optional<std::string> text() = 0;
};

// Installs the host (null: the desktop's own clipboard again, empty). The host must outlive
// its installation.
void set_clipboard_host(ClipboardHost* host);
// The backend heard that the host's clipboard changed.
void clipboard_host_changed();

void set_clipboard_text(std::string_view cp1252);
std::string clipboard_text();
bool clipboard_has_text();
uint32_t clipboard_sequence();

}  // namespace plat::win
