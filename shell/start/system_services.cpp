/*
 * Starts other programs and switches four interface animations, and for a recording the screen
 * saver, off while the transport runs. What was on is kept in the variables below, which the
 * start-up, transport and shut-down calls share, and restoring turns on only what they name. When
 * the animations stay off for the whole run, their states also go to the registry with a flag, and
 * later calls read them there instead of from a system already switched off. A requested
 * compaction waits in its own variable until the clock stands still.
 */
#include "shell/start/system_services.h"

#include <string>
#include "platform/base/process.h"
#include "platform/base/system.h"
#include "platform/registry/registry.h"
#include "platform/win/windows/system_parameters.h"
#include "platform/win/codes.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"
#include "song/model/event_block.h"
#include "song/model/records.h"
#include "song/model/sequencer_link.h"

int16_t hot_tracking_was_on = 0;
int16_t menu_animation_was_on = 0;
int16_t combo_box_animation_was_on = 0;
int16_t list_box_scrolling_was_on = 0;
int16_t screen_saver_was_active = 0;
// While this is 1, another recording start must not read the system again: it would find the
// screen saver off and lose the saved state.
int16_t screen_saver_switched_off = 0;
int16_t compaction_requested = 0;
int16_t follow_song_switch = 1;

namespace {

SystemServicesLink services_link;

// The free count must exceed this: at 800 free blocks nothing is compacted, at 801 it is.
constexpr int32_t kCompactionFreeBlocks = 800;

// One saved switch: its registry value, its system setting and where it is kept.
struct AnimationSwitch {
    const char* value_name;
    uint32_t get, set;
    int16_t* saved;
};
// Saving, switching off and restoring all walk this table, so a further switch needs only its row
// here and its variable.
const AnimationSwitch kAnimationSwitches[] = {
    {"HotTrackingWasEnabled", plat::win::Spi::GetHotTracking, plat::win::Spi::SetHotTracking, &hot_tracking_was_on},
    {"MenuAnimationWasEnabled", plat::win::Spi::GetMenuAnimation, plat::win::Spi::SetMenuAnimation, &menu_animation_was_on},
    {"ComboBoxAnimationWasEnabled", plat::win::Spi::GetComboBoxAnimation, plat::win::Spi::SetComboBoxAnimation,
     &combo_box_animation_was_on},
    {"ListBoxAnimationWasEnabled", plat::win::Spi::GetListBoxSmoothScrolling, plat::win::Spi::SetListBoxSmoothScrolling,
     &list_box_scrolling_was_on},
};

// Windows 95 and Windows NT before version 5 have no such switches.
bool animation_switches_exist()
{
    // Windows 98 reports 4.10 and passes, Windows 95 reports 4.0 and fails, and NT 4 fails on its
    // major number.
    const plat::sys::OsInfo os = plat::sys::os_info();
    if (os.kind == plat::sys::OsKind::Win9x) return !(os.major == 4 && os.minor == 0);
    return os.major >= 5;
}

bool clock_is_running() { return song_link.is_running != nullptr && song_link.is_running(); }
bool keep_animations_off() { return services_link.keep_animations_off != nullptr && services_link.keep_animations_off(); }

// Registry failures are silent: a value that cannot be read counts as 0.
plat::reg::KeyRef open_settings_key(bool writing)
{
    plat::reg::KeyRef key;
    // Writing creates a missing key, reading does not. A null key is a valid argument for the two
    // value functions below.
    const plat::Error e = writing ? plat::reg::create(plat::reg::local_machine, kSettingsKey, plat::reg::Access::ReadWrite, &key)
                                  : plat::reg::open(plat::reg::local_machine, kSettingsKey, plat::reg::Access::Read, &key);
    return e == plat::Error::Success ? key : plat::reg::KeyRef{};
}

template <class T>
T read_settings_value(plat::reg::KeyRef key, const char* name)
{
    T value{};
    uint32_t size = sizeof value;
    plat::reg::Type type;
    // A value of another size is damaged: it counts as missing.
    if (!key || plat::reg::query(key, name, &type, &value, &size) != plat::Error::Success || size != sizeof value) return T{};
    return value;
}

template <class T>
void write_settings_value(plat::reg::KeyRef key, const char* name, T value)
{
    // The 2-byte switches are stored as Binary, 4-byte values as Dword. Reading checks only the
    // size, so a value must be read with the type it was written with.
    if (key) plat::reg::set(key, name, sizeof(T) == 4 ? plat::reg::Type::Dword : plat::reg::Type::Binary, &value, sizeof value);
}

// These settings take the new state in the pointer argument itself, not in memory it points to: 1
// is on, null is off.
void set_animation_switch(uint32_t action, bool on) { plat::win::system_parameters_info(action, 0, on ? reinterpret_cast<void*>(1) : nullptr); }

} // namespace

void set_system_services_link(const SystemServicesLink& l) { services_link = l; }

// Results up to 31 are WinExec's error range, so 32 is the first that counts as started.
int start_program(const char* command_line)
{
    // The run-time library's texts are already in the ANSI code page here: no conversion.
    if (command_line == nullptr || plat::sys::win_exec(command_line, 1) <= 31) return 0;
    if (services_link.modifier_held != nullptr && services_link.modifier_held()) {
        namespace w = plat::win;
        // Child gives the topmost window and Last the bottom one. With fewer than three windows
        // the walk ends in null and nothing is raised.
        w::WinId win = w::get_window(w::get_window(w::desktop_window(), w::Gw::Child), w::Gw::Last);
        for (int k = 0; k < 2 && win; ++k) win = w::get_window(win, w::Gw::Prev);
        if (win) w::bring_to_top(win);
    }
    return 1;
}

void open_address(const char* text)
{
    if (text == nullptr || text[0] == 0) return;
    if (services_link.open_in_browser != nullptr) services_link.open_in_browser(text);
}

void warning_with_number(const char* text, int32_t number)
{
    // No space is put in between: "Error " and 12 give "Error 12". A null text leaves the number
    // alone.
    const std::string message = std::string(text != nullptr ? text : "") + std::to_string(number);
    if (services_link.show_warning != nullptr) services_link.show_warning(message.c_str());
}

void disable_ui_animations(bool at_startup)
{
    if (!animation_switches_exist()) return;
    if (at_startup && !keep_animations_off()) return;
    const plat::reg::KeyRef key = open_settings_key(at_startup);
    // With the flag set, the switches may already be off, from start-up or from a run that ended
    // badly. Reading the system now would save 0 for them and lose the user's settings, so the
    // registry's copy is taken.
    if (read_settings_value<int32_t>(key, "NoSafeExit") != 0) {
        for (const AnimationSwitch& s : kAnimationSwitches) *s.saved = read_settings_value<int16_t>(key, s.value_name);
    } else {
        for (const AnimationSwitch& s : kAnimationSwitches) {
            int32_t on = 0;
            plat::win::system_parameters_info(s.get, 0, &on);
            *s.saved = on != 0 ? 1 : 0;
            if (at_startup) write_settings_value<int16_t>(key, s.value_name, *s.saved);
        }
    }
    for (const AnimationSwitch& s : kAnimationSwitches) set_animation_switch(s.set, false);
    // Written after the four values it vouches for, and left set until the restore at shut-down
    // clears it.
    if (at_startup) write_settings_value<int32_t>(key, "NoSafeExit", 1);
    if (key) plat::reg::close(key);
}

void restore_ui_animations(bool at_shutdown)
{
    if (!animation_switches_exist()) return;
    // With the option on, a stopping transport leaves the animations off; they come back at
    // shut-down.
    if (!at_shutdown && keep_animations_off()) return;
    for (const AnimationSwitch& s : kAnimationSwitches)
        if (*s.saved != 0) set_animation_switch(s.set, true);
    if (at_shutdown) {
        const plat::reg::KeyRef key = open_settings_key(true);
        // Cleared after the switches are back on, so the next start takes the states from the
        // system again.
        write_settings_value<int32_t>(key, "NoSafeExit", 0);
        if (key) plat::reg::close(key);
    }
}

void transport_started(bool recording)
{
    if (recording && screen_saver_switched_off == 0) {
        int32_t active = 0;
        plat::win::system_parameters_info(plat::win::Spi::GetScreenSaveActive, 0, &active);
        screen_saver_was_active = active != 0 ? 1 : 0;
        // Unlike the animation switches, this setting takes its state in the number argument, here
        // 0 for off.
        plat::win::system_parameters_info(plat::win::Spi::SetScreenSaveActive, 0, nullptr);
        screen_saver_switched_off = 1;
    }
    // This counts on being called before the clock runs. Once it runs, the animations are already
    // off and saving them again would record 0.
    if (!clock_is_running()) disable_ui_animations(false);
}

void transport_stopped()
{
    // The clock must have stopped before this call; otherwise both the animations and the screen
    // saver stay off.
    if (clock_is_running()) return;
    restore_ui_animations(false);
    if (screen_saver_switched_off != 0) {
        if (screen_saver_was_active != 0)
            plat::win::system_parameters_info(plat::win::Spi::SetScreenSaveActive, 1, nullptr);
        screen_saver_switched_off = 0;
    }
}

void request_compaction() { compaction_requested = 1; }

void compact_if_requested()
{
    // A refusal by one of these tests leaves the request standing, so a later call tries again.
    if (compaction_requested == 0 || clock_is_running()) return;
    if (song_link.editor_window_open != nullptr && song_link.editor_window_open()) return;
    if (block_manager.free_count <= kCompactionFreeBlocks) return;
    if (services_link.compact_with_wait_cursor != nullptr) services_link.compact_with_wait_cursor();
    compaction_requested = 0;
}

void noop_hook() {}
int16_t zero_hook(int32_t, int32_t) { return 0; }
int32_t zero_stub() { return 0; }
intptr_t identity_stub(intptr_t value) { return value; }
int32_t minus_one_stub() { return -1; }
bool event_memory_full() { return out_of_memory.load() != 0; }
int16_t follow_switch() { return follow_song_switch; }
