/*
 * Converts menus between nested items and their flat payload. Both directions recurse once per
 * popup, count the top level as depth 1 and apply the same depth limit and flag mask.
 */
#include "platform/res/menu.h"

#include "platform/res/byte_codec.h"

namespace plat::res {

namespace {

constexpr uint16_t kMenuFormat = 1;
constexpr size_t kMinItemBytes = 8;  // flags, id, text length

bool encode_items(const std::vector<MenuItem>& items, int depth, ByteWriter& w) {
    if (items.size() > 0xFFFF || depth > kMaxMenuDepth) return false;
    w.u16(static_cast<uint16_t>(items.size()));
    for (const MenuItem& i : items) {
        if (i.flags & ~MenuFlag::All) return false;
        // Only popups get a child list in the payload, so these children would be lost silently.
        if (!i.is_popup() && !i.children.empty()) return false;
        w.u16(i.flags);
        w.u32(i.id);
        if (!w.text(i.text)) return false;
        if (i.is_popup() && !encode_items(i.children, depth + 1, w)) return false;
    }
    return true;
}

bool decode_items(ByteReader& r, int depth, std::vector<MenuItem>* out) {
    uint16_t count = r.u16();
    // Tested before the resize, so a false count cannot force a large allocation: 100 items need
    // at least 800 remaining bytes.
    if (!r.ok() || depth > kMaxMenuDepth || count * kMinItemBytes > r.remaining()) return false;
    out->resize(count);
    for (MenuItem& i : *out) {
        i.flags = r.u16();
        i.id = r.u32();
        i.text = std::string(r.text());
        if (!r.ok() || (i.flags & ~MenuFlag::All)) return false;
        if (i.is_popup() && !decode_items(r, depth + 1, &i.children)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_menu(const Menu& menu) {
    ByteWriter w;
    w.u16(kMenuFormat);
    if (!encode_items(menu.items, 1, w)) return std::nullopt;
    return w.take();
}

std::optional<Menu> decode_menu(std::span<const uint8_t> data) {
    ByteReader r(data);
    Menu m;
    // The format must be read first, as it precedes the items; bytes left over after the last item
    // make the payload invalid.
    if (r.u16() != kMenuFormat || !decode_items(r, 1, &m.items) || !r.at_end()) return std::nullopt;
    return m;
}

// nullopt stands for both a missing menu and a damaged one.
std::optional<Menu> load_menu(const Container& c, const ResName& name, uint16_t lang) {
    const Entry* e = c.find(ResType::Menu, name, lang);
    return e ? decode_menu(e->data) : std::nullopt;
}

}  // namespace plat::res
