#pragma once
// Version records: the fixed file and product versions and flags, and string tables of
// named texts per translation.
//
// Payload: u32 file version MS, LS, product version MS, LS (each MS = major << 16 | minor,
// LS = third << 16 | fourth), u32 file flags mask, file flags, OS, file type, file subtype;
// u16 translation count, u16 string table count; the translations as u32 each; then per
// table: u32 translation, u16 string count, and per string a key and a value (u16 length +
// CP1252 bytes each).
// A translation is language << 16 | code page: 0x040904E4 is en-US in code page 1252, written
// "040904E4" in a query path; "000004E4" is the neutral language in code page 1252.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

// The record's classic name.
inline constexpr uint16_t kVersionRecordName = 1;

struct VersionStringTable {
    uint32_t translation = 0;
    std::vector<std::pair<std::string, std::string>> strings;  // key, value in source order
};

struct VersionInfo {
    uint32_t file_ms = 0, file_ls = 0;
    uint32_t product_ms = 0, product_ls = 0;
    uint32_t flags_mask = 0, flags = 0;
    uint32_t os = 0, type = 0, subtype = 0;
    std::vector<uint32_t> translations;
    std::vector<VersionStringTable> tables;

    // The value of `key` (without regard to case) in the table of `translation`, or null.
    const std::string* find(uint32_t translation, std::string_view key) const;
    // A value by query path "\StringFileInfo\<8 hex digits>\<key>" (path parts without regard
    // to case), or null for any other path or a missing value.
    const std::string* query(std::string_view path) const;
};

std::optional<std::vector<uint8_t>> encode_version(const VersionInfo& v);
std::optional<VersionInfo> decode_version(std::span<const uint8_t> data);

// The version record: the one named 1, else the first of any name; in the language order of
// lang. Ok, NoVersion when the container has none, Damaged when it cannot be decoded.
Status load_version(const Container& c, VersionInfo* out, uint16_t lang = kLanguageNeutral);

}  // namespace plat::res
