/*
 * Encodes and decodes version records and looks up the texts in them. load_version picks a record
 * from the container and hands its bytes to decode_version; on the result, query takes a path
 * apart and leaves the search to find. encode_version and decode_version follow the same field
 * order, so a change to the layout has to be made in both.
 */
#include "platform/res/version_info.h"

#include "platform/res/byte_codec.h"

namespace plat::res {

namespace {

// Takes exactly eight digits, most significant first, which fill the 32 bits without loss. On
// failure out keeps its old value.
bool parse_hex8(std::string_view s, uint32_t* out) {
    if (s.size() != 8) return false;
    uint32_t v = 0;
    for (char ch : s) {
        int d = ch >= '0' && ch <= '9' ? ch - '0'
              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *out = v;
    return true;
}

// Splits "\a\b\c" into its parts; false for a path not starting with a backslash.
bool split_path(std::string_view path, std::vector<std::string_view>* parts) {
    if (path.empty() || path[0] != '\\') return false;
    path.remove_prefix(1);
    // A trailing backslash adds no part, while a doubled one in the middle adds an empty part:
    // "\a\\b" gives "a", "" and "b".
    while (!path.empty()) {
        size_t cut = path.find('\\');
        parts->push_back(path.substr(0, cut));
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return true;
}

}  // namespace

const std::string* VersionInfo::find(uint32_t translation, std::string_view key) const {
    for (const VersionStringTable& t : tables) {
        if (t.translation != translation) continue;
        // Tables may share a translation: the search goes on into later ones, and the first
        // matching key wins.
        for (const auto& [k, v] : t.strings)
            if (compare_names(k, key) == 0) return &v;
    }
    return nullptr;
}

const std::string* VersionInfo::query(std::string_view path) const {
    std::vector<std::string_view> parts;
    uint32_t translation = 0;
    // The size test must come before parts[0] and parts[1] are read. It also means that a key
    // containing a backslash cannot be queried, since it would split into a fourth part.
    if (!split_path(path, &parts) || parts.size() != 3 || compare_names(parts[0], "StringFileInfo") != 0 ||
        !parse_hex8(parts[1], &translation))
        return nullptr;
    return find(translation, parts[2]);
}

std::optional<std::vector<uint8_t>> encode_version(const VersionInfo& v) {
    // Counts are stored in 16 bits; a larger one would be cut by the casts below and no longer
    // match the data that follows.
    if (v.translations.size() > 0xFFFF || v.tables.size() > 0xFFFF) return std::nullopt;
    ByteWriter w;
    for (uint32_t f : {v.file_ms, v.file_ls, v.product_ms, v.product_ls, v.flags_mask, v.flags, v.os, v.type,
                       v.subtype})
        w.u32(f);
    w.u16(static_cast<uint16_t>(v.translations.size()));
    w.u16(static_cast<uint16_t>(v.tables.size()));
    for (uint32_t t : v.translations) w.u32(t);
    for (const VersionStringTable& t : v.tables) {
        if (t.strings.size() > 0xFFFF) return std::nullopt;
        w.u32(t.translation);
        w.u16(static_cast<uint16_t>(t.strings.size()));
        for (const auto& [key, value] : t.strings)
            if (!w.text(key) || !w.text(value)) return std::nullopt;
    }
    return w.take();
}

std::optional<VersionInfo> decode_version(std::span<const uint8_t> data) {
    ByteReader r(data);
    VersionInfo v;
    for (uint32_t* f : {&v.file_ms, &v.file_ls, &v.product_ms, &v.product_ls, &v.flags_mask, &v.flags, &v.os,
                        &v.type, &v.subtype})
        *f = r.u32();
    uint16_t translations = r.u16(), tables = r.u16();
    // Each translation takes 4 bytes and each table at least 6: counts beyond the data are damage.
    if (!r.ok() || translations * 4u + tables * 6u > r.remaining()) return std::nullopt;
    // Sized only after the check above, so a damaged count cannot ask for more elements than the
    // data could hold.
    v.translations.resize(translations);
    for (uint32_t& t : v.translations) t = r.u32();
    v.tables.resize(tables);
    for (VersionStringTable& t : v.tables) {
        t.translation = r.u32();
        uint16_t count = r.u16();
        // A string takes at least 4 bytes, the two length words of its key and value, so a count
        // of 3 needs 12 bytes left.
        if (!r.ok() || count * 4u > r.remaining()) return std::nullopt;
        t.strings.reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            // Key and value are read in separate statements because the order of evaluation of two
            // arguments in one call is not fixed.
            std::string key(r.text());
            std::string value(r.text());
            t.strings.emplace_back(std::move(key), std::move(value));
        }
    }
    if (!r.ok() || !r.at_end()) return std::nullopt;
    return v;
}

Status load_version(const Container& c, VersionInfo* out, uint16_t lang) {
    const Entry* e = c.find(ResType::Version, kVersionRecordName, lang);
    if (!e) {
        // Only the name is taken from the first version entry; the second find then applies the
        // language order among the entries of that name.
        for (const Entry& any : c.entries())
            if (any.type == ResType::Version) {
                e = c.find(ResType::Version, any.name, lang);
                break;
            }
    }
    if (!e) return Status::NoVersion;
    auto v = decode_version(e->data);
    if (!v) return Status::Damaged;
    *out = std::move(*v);
    return Status::Ok;
}

}  // namespace plat::res
