#pragma once
// Which version of the multimedia libraries is installed, told by the interfaces that the
// display-surface ("DDRAW.DLL") and input-device ("DINPUT.DLL") libraries offer: the driver
// refuses to run below version 5 when the sound library's own file version does not show it.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/base/system.h"

namespace dravdx {

// Versions and platforms the probe answers.
inline constexpr uint32_t kDxNone = 0;
inline constexpr uint32_t kDx1 = 0x100;
inline constexpr uint32_t kDx2 = 0x200;
inline constexpr uint32_t kDx3 = 0x300;
inline constexpr uint32_t kDx5 = 0x500;
inline constexpr uint32_t kPlatformUnknown = 0;
inline constexpr uint32_t kPlatform9x = 1;
inline constexpr uint32_t kPlatformNt = 2;

void probeDirectXVersion(uint32_t* version, uint32_t* platform);

// For tests: the system's version as the probe sees it (none: the query fails), and the
// debugger output the probe writes (none: it goes nowhere, as without a debugger).
void setVersionQuery(std::function<std::optional<plat::sys::OsInfo>()> query);
void setDebugOutput(std::function<void(const char* text)> output);

}  // namespace dravdx
