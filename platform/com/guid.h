#pragma once
// Class and interface ids: the 16-byte GUID record and its registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters: data1, data2, data3, then the
// eight bytes of data4 as 2 + 6, in hex).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::com {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;
    friend auto operator<=>(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

inline constexpr Guid kNullGuid{};
inline constexpr Guid kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The braced text with hex digits of either case; nullopt for anything else (no braces,
// another length, a misplaced dash, a character that is not a hex digit).
std::optional<Guid> parse_guid(std::string_view text);
// The braced text, upper case as the registry shows it unless `upper` is false.
std::string format_guid(const Guid& id, bool upper = true);

}  // namespace plat::com
