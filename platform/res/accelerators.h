#pragma once
// Accelerator tables: key combinations that send a command.
//
// Payload: u32 entry count, then entries of 8 bytes: u16 flags (AccelFlag bits), u16 key
// (a virtual-key code with VirtKey, else a character code), u16 command, u16 reserved 0.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

// The classic flag values.
namespace AccelFlag {
inline constexpr uint16_t VirtKey = 0x01;
inline constexpr uint16_t NoInvert = 0x02;
inline constexpr uint16_t Shift = 0x04;
inline constexpr uint16_t Control = 0x08;
inline constexpr uint16_t Alt = 0x10;
inline constexpr uint16_t All = VirtKey | NoInvert | Shift | Control | Alt;
}  // namespace AccelFlag

struct Accelerator {
    uint16_t flags = 0;
    uint16_t key = 0;
    uint16_t command = 0;
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

std::optional<std::vector<uint8_t>> encode_accelerators(const std::vector<Accelerator>& table);
std::optional<std::vector<Accelerator>> decode_accelerators(std::span<const uint8_t> data);
std::optional<std::vector<Accelerator>> load_accelerators(const Container& c, const ResName& name,
                                                          uint16_t lang = kLanguageNeutral);

}  // namespace plat::res
