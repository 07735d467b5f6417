#pragma once
// Ordinal tables: which exported symbol of a module answers a lookup by ordinal number.
// The module loader reads the table named kOrdinalTableName of type Ordinals.
//
// Payload: u32 entry count, then per entry u16 ordinal and the symbol name (u16 length +
// bytes), ordinals strictly ascending and never 0.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

inline constexpr uint16_t kOrdinalTableName = 1;

struct OrdinalEntry {
    uint16_t ordinal = 0;
    std::string symbol;
    friend bool operator==(const OrdinalEntry&, const OrdinalEntry&) = default;
};

// nullopt when the ordinals are not strictly ascending from 1 on, or a symbol is empty or too long.
std::optional<std::vector<uint8_t>> encode_ordinals(const std::vector<OrdinalEntry>& table);
std::optional<std::vector<OrdinalEntry>> decode_ordinals(std::span<const uint8_t> data);

std::optional<std::vector<OrdinalEntry>> load_ordinals(const Container& c);
// The symbol of `ordinal`, or null.
const std::string* symbol_of_ordinal(const std::vector<OrdinalEntry>& table, uint16_t ordinal);

}  // namespace plat::res
