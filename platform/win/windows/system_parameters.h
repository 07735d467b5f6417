#pragma once
// System parameters of the emulated desktop that programs read and switch: the user
// interface's animation effects (the minimise and restore animation among them) and the
// screen saver's active state. They are settings of
// our own desktop with no effect beyond being read back, kept for the process.

#include <cstdint>

namespace plat::win {

// Actions with the classic numbers.
namespace Spi {
inline constexpr uint32_t GetScreenSaveActive = 0x0010;
inline constexpr uint32_t GetWorkArea = 0x0030;               // `data`: a Rect, the screen's (no task bar)
inline constexpr uint32_t SetScreenSaveActive = 0x0011;       // the value in `param`
inline constexpr uint32_t GetAnimation = 0x0048;              // `data`: an AnimationInfo
inline constexpr uint32_t SetAnimation = 0x0049;
inline constexpr uint32_t GetMenuAnimation = 0x1002;
inline constexpr uint32_t SetMenuAnimation = 0x1003;          // the value in `data` (0 or non-zero)
inline constexpr uint32_t GetComboBoxAnimation = 0x1004;
inline constexpr uint32_t SetComboBoxAnimation = 0x1005;
inline constexpr uint32_t GetListBoxSmoothScrolling = 0x1006;
inline constexpr uint32_t SetListBoxSmoothScrolling = 0x1007;
inline constexpr uint32_t GetHotTracking = 0x100E;
inline constexpr uint32_t SetHotTracking = 0x100F;
}  // namespace Spi

// The minimise and restore animation, as the Get and Set animation actions take it.
struct AnimationInfo {
    uint32_t size;          // 8
    int32_t minAnimate;     // 0 off, else on
};
static_assert(sizeof(AnimationInfo) == 8);

// A Get action writes 0 or 1 as an int32 to `data` (the animation actions: into the
// AnimationInfo, whose size must be 8); a Set action takes the value as said above. False, with InvalidParameter, for other actions or a Get without `data`.
bool system_parameters_info(uint32_t action, uint32_t param, void* data, uint32_t update_flags = 0);
// All switches back to their defaults: every effect on, the screen saver active.
void reset_system_parameters();

}  // namespace plat::win
