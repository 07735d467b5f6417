/*
 * Converts ordinal tables between entry vectors and their byte form, and looks symbols up in them.
 * Encoder and decoder apply the same order check, so a table that passed through either can be
 * binary searched by the lookup. Loading from a container finds the table's entry and hands its
 * bytes to the decoder.
 */
#include "platform/res/ordinal_table.h"

#include <algorithm>

#include "platform/res/byte_codec.h"

namespace plat::res {

namespace {

// Comparing neighbours with >= rejects duplicates as well as disorder: 3, 5 passes, 5, 5 does not.
// An empty table passes.
bool well_formed(const std::vector<OrdinalEntry>& table) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].ordinal == 0 || table[i].symbol.empty()) return false;
        if (i > 0 && table[i - 1].ordinal >= table[i].ordinal) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_ordinals(const std::vector<OrdinalEntry>& table) {
    if (!well_formed(table)) return std::nullopt;
    ByteWriter w;
    w.u32(static_cast<uint32_t>(table.size()));
    for (const OrdinalEntry& e : table) {
        w.u16(e.ordinal);
        if (!w.text(e.symbol)) return std::nullopt;
    }
    return w.take();
}

std::optional<std::vector<OrdinalEntry>> decode_ordinals(std::span<const uint8_t> data) {
    ByteReader r(data);
    uint32_t count = r.u32();
    // Each entry takes at least 5 bytes (ordinal, length, one character).
    if (!r.ok() || uint64_t(count) * 5 > r.remaining()) return std::nullopt;
    // The count sizes memory only after the check against the bytes left.
    std::vector<OrdinalEntry> table(count);
    for (OrdinalEntry& e : table) {
        e.ordinal = r.u16();
        e.symbol = std::string(r.text());
    }
    if (!r.ok() || !r.at_end() || !well_formed(table)) return std::nullopt;
    return table;
}

std::optional<std::vector<OrdinalEntry>> load_ordinals(const Container& c) {
    const Entry* e = c.find(ResType::Ordinals, kOrdinalTableName);
    return e ? decode_ordinals(e->data) : std::nullopt;
}

// The result points into `table` and is valid only as long as that entry.
const std::string* symbol_of_ordinal(const std::vector<OrdinalEntry>& table, uint16_t ordinal) {
    auto it = std::lower_bound(table.begin(), table.end(), ordinal,
                               [](const OrdinalEntry& e, uint16_t o) { return e.ordinal < o; });
    return it != table.end() && it->ordinal == ordinal ? &it->symbol : nullptr;
}

}  // namespace plat::res
