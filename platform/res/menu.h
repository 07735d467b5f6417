#pragma once
// Menus: the items of a menu bar or popup, in order, with their popups nested.
//
// Payload: u16 format (1), u16 top-level item count, then the items in pre-order:
//   u16 flags (MenuFlag bits), u32 command id (0 for popups and separators), text (u16 length +
//   CP1252 bytes; "&" marks the mnemonic, "\t" starts the accelerator text), and for a popup
//   a u16 child count followed by its children. Popups nest at most kMaxMenuDepth deep.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

// The classic item flag values.
namespace MenuFlag {
inline constexpr uint16_t Grayed = 0x0001;
inline constexpr uint16_t Disabled = 0x0002;
inline constexpr uint16_t Checked = 0x0008;
inline constexpr uint16_t Popup = 0x0010;
inline constexpr uint16_t MenuBarBreak = 0x0020;
inline constexpr uint16_t MenuBreak = 0x0040;
inline constexpr uint16_t OwnerDraw = 0x0100;
inline constexpr uint16_t Separator = 0x0800;
inline constexpr uint16_t Help = 0x4000;  // this and the following bar items go to the right
inline constexpr uint16_t All = Grayed | Disabled | Checked | Popup | MenuBarBreak | MenuBreak |
                                OwnerDraw | Separator | Help;
}  // namespace MenuFlag

inline constexpr int kMaxMenuDepth = 16;

struct MenuItem {
    uint16_t flags = 0;
    uint32_t id = 0;
    std::string text;
    std::vector<MenuItem> children;  // items of a popup

    bool is_popup() const { return flags & MenuFlag::Popup; }
    bool is_separator() const { return flags & MenuFlag::Separator; }
};

struct Menu {
    std::vector<MenuItem> items;
};

// nullopt when a level holds more than 0xFFFF items, a text is too long, a popup has a
// wrong flag or the nesting is too deep.
std::optional<std::vector<uint8_t>> encode_menu(const Menu& menu);
// nullopt when the payload is damaged: unknown flags, counts beyond the data, too deep.
std::optional<Menu> decode_menu(std::span<const uint8_t> data);

std::optional<Menu> load_menu(const Container& c, const ResName& name, uint16_t lang = kLanguageNeutral);

}  // namespace plat::res
