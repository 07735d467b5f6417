/*
 * Answers queries and changes of a few desktop settings by action number. The settings are on/off
 * switches held in one process-wide object, apart from the work area, which is computed from the
 * screen metrics on each query. system_parameters_info picks the switch, with two helpers checking
 * the caller's buffer, and reset_system_parameters puts the starting values back.
 */
#include "platform/win/windows/system_parameters.h"

#include <atomic>
#include <cstring>
#include "platform/base/error.h"
#include "platform/win/windows/metrics.h"

namespace plat::win {

namespace {

// Atomic, so threads may read and set a switch without a lock. The initial values here and those
// in reset_system_parameters must be kept equal.
struct Switches {
    std::atomic<bool> screen_saver{true};
    std::atomic<bool> menu_animation{true};
    std::atomic<bool> combo_box_animation{true};
    std::atomic<bool> list_box_scrolling{true};
    std::atomic<bool> hot_tracking{true};
    std::atomic<bool> window_animation{true};
};
Switches switches;

bool get(const std::atomic<bool>& value, void* data)
{
    if (data == nullptr) {
        set_last_error(Error::InvalidParameter);
        return false;
    }
    const int32_t v = value.load() ? 1 : 0;
    // The caller's buffer must hold four bytes; a one-byte bool is too small. Copying bytewise
    // asks nothing of its alignment.
    std::memcpy(data, &v, sizeof v);
    return true;
}

// The animation record: its size must be 8.
AnimationInfo* animation(void* data)
{
    auto* info = static_cast<AnimationInfo*>(data);
    // The caller fills in size before a Get as well as a Set, since it is read here before
    // anything is written.
    if (info == nullptr || info->size != sizeof(AnimationInfo)) {
        set_last_error(Error::InvalidParameter);
        return nullptr;
    }
    return info;
}

}  // namespace

bool system_parameters_info(uint32_t action, uint32_t param, void* data, uint32_t)
{
    switch (action) {
    case Spi::GetScreenSaveActive: return get(switches.screen_saver, data);
    case Spi::GetWorkArea: {
        if (data == nullptr) {
            set_last_error(Error::InvalidParameter);
            return false;
        }
        // The metrics are read on each call, so the area follows the current screen size.
        const Rect area{0, 0, metric(Metric::CxScreen), metric(Metric::CyScreen)};
        std::memcpy(data, &area, sizeof area);
        return true;
    }
    // Unlike the effect switches below, this one takes its value from param and ignores data.
    case Spi::SetScreenSaveActive: switches.screen_saver = param != 0; return true;
    case Spi::GetAnimation:
        if (AnimationInfo* info = animation(data)) {
            info->minAnimate = switches.window_animation.load() ? 1 : 0;
            return true;
        }
        return false;
    case Spi::SetAnimation:
        if (AnimationInfo* info = animation(data)) {
            switches.window_animation = info->minAnimate != 0;
            return true;
        }
        return false;
    case Spi::GetMenuAnimation: return get(switches.menu_animation, data);
    // The pointer itself is the value and is not dereferenced: null turns the effect off, and a 1
    // cast to a pointer turns it on. The other effect switches below work the same way.
    case Spi::SetMenuAnimation: switches.menu_animation = data != nullptr; return true;
    case Spi::GetComboBoxAnimation: return get(switches.combo_box_animation, data);
    case Spi::SetComboBoxAnimation: switches.combo_box_animation = data != nullptr; return true;
    case Spi::GetListBoxSmoothScrolling: return get(switches.list_box_scrolling, data);
    case Spi::SetListBoxSmoothScrolling: switches.list_box_scrolling = data != nullptr; return true;
    case Spi::GetHotTracking: return get(switches.hot_tracking, data);
    case Spi::SetHotTracking: switches.hot_tracking = data != nullptr; return true;
    default: set_last_error(Error::InvalidParameter); return false;
    }
}

void reset_system_parameters()
{
    // Each store is separate, so a thread reading meanwhile may see some switches reset and others
    // not yet.
    switches.screen_saver = true;
    switches.menu_animation = true;
    switches.combo_box_animation = true;
    switches.list_box_scrolling = true;
    switches.hot_tracking = true;
    switches.window_animation = true;
}

}  // namespace plat::win
