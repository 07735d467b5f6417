/*
 * Runs two modal dialogs, one for the audio engine's setup and one for the external wave editor.
 * open_setup takes a snapshot of the current settings into g, and the choice handlers then change
 * driver, rate, clock source and cache mode at once. Channel count, latency offset and disk
 * buffers wait for apply on OK, while revert works back from the snapshot on Cancel. A timer keeps
 * the rate list in step with the driver while the dialog is open. The wave editor dialog edits a
 * copy of the path, which OK stores.
 */
#include "audio/windows/audio_setup_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_setup.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/recording/recording.h"
#include "drivers/common/drav_driver.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/input/cursors.h"
#include "platform/win/win.h"
#include "platform/win/windows/timer.h"
#include "shell/dialogs/file_selector.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/settings_store.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"

// The wave editor dialog shows and sets this switch; it stores only the path in the settings.
bool external_wave_editing = false;

namespace {

namespace pw = plat::win;

constexpr int16_t kSetupTemplate = 1607, kWaveEditorTemplate = 1604;
enum SetupItem : int {
    kChannels = 30,
    kLatency = 210,
    kDriver = 310,
    kControlPanel = 320,
    kRate = 340,
    kClock = 350,
    kCache = 510,
};
constexpr int32_t kMostChannels = 32, kMostListed = 32;
constexpr int kDriverNameRoom = 32;   // the engine's room for a driver's name
constexpr uintptr_t kIdleTimer = 1;
constexpr uint32_t kIdleMs = 250;
constexpr int32_t kRepaintedWindows = 0x103400;
// The position in this table is the bit number in the mask from SM_getSampleRates, so entries may
// not be reordered or removed.
constexpr const char* kRates[8] = {"11025", "22050", "32000", "44100", "48000", "64000", "88200", "96000"};
// Indexed by the cache choice, 0 to 2. In blocks of 64 kilobytes these are 8, 4 and 6 blocks a
// channel, all above the minimum of 3 that apply demands.
constexpr int32_t kCacheKilobytes[3] = {512, 256, 384};

// What the dialog found at opening and what it changed since.
struct SetupState {
    SmOpenRecord opened{};
    int32_t channels = 0;
    int32_t openedKilobytes = 0;  // disk kilobytes per channel at opening
    int32_t kilobytes = 0;        // ... and as the cache mode sets them
    int32_t blockKilobytes = 64;
    double rate = 0;
    int32_t flags = 0;
    int32_t latency = 0;
    int32_t priority = 0;         // plus one
    int32_t cacheMode = 0;        // plus one
    int32_t clock = 0;
    char driver[kDriverNameRoom] = {};
    bool driverChanged = false;
    int32_t inputLatency = 0, outputLatency = 0;
    std::vector<int32_t> rates;   // the rates the rate choice lists
};
SetupState g;

// Dereferences without a test; run_audio_setup_dialog refuses to open the dialog when there is no
// audio system.
AAudioSystem& audio() { return *audio_system; }

// Kilobytes of one disk block by the stored buffer bytes; 64 for any other size.
int32_t block_kilobytes(int32_t bytes)
{
    switch (bytes) {
    case 0x8000: return 32;
    case 0xC000: return 48;
    case 0x10000: return 64;
    case 0x18000: return 96;
    case 0x20000: return 128;
    case 0x40000: return 256;
    default: return 64;
    }
}

std::string current_driver()
{
    // Zeroed first, so the result is an empty text if the engine writes no name; fill_drivers then
    // adds no extra entry.
    char name[256] = {};
    audio_engine.SM_getCurrentDRAVDriverName(name);
    return name;
}

std::string kilohertz(double rate)
{
    char text[32];
    // %g drops trailing zeros: 44100 shows as 44.1 kHz, 48000 as 48 kHz and 11025 as 11.025 kHz.
    std::snprintf(text, sizeof text, "%g kHz", rate / 1000.0);
    return text;
}

// Rebuilds a list from nothing. A chosen of -1 leaves it without a selection, and on Windows
// setting the selection this way sends no change notification, so a handler may refill its own
// list without being called again.
void fill_choice(pw::WinId dlg, int id, const std::vector<std::string>& texts, int chosen)
{
    pw::send_dlg_item_message(dlg, id, pw::Cb::ResetContent, 0, 0);
    for (const std::string& t : texts) pw::send_dlg_item_message(dlg, id, pw::Cb::AddString, 0, reinterpret_cast<intptr_t>(t.c_str()));
    pw::send_dlg_item_message(dlg, id, pw::Cb::SetCurSel, static_cast<uintptr_t>(chosen), 0);
}

// Gives -1 when nothing is selected, which the handlers test before using it as an index.
int chosen_of(pw::WinId dlg, int id) { return static_cast<int>(pw::send_dlg_item_message(dlg, id, pw::Cb::GetCurSel, 0, 0)); }

void fill_drivers(pw::WinId dlg)
{
    char names[kMostListed][kDriverNameRoom] = {};
    char* pointers[kMostListed];
    for (int i = 0; i < kMostListed; ++i) pointers[i] = names[i];
    // The answer becomes a loop bound over fixed arrays, so it is held between 0 and the 32 names
    // there is room for.
    const int32_t count = std::clamp(audio_engine.SM_getDRAVDriverNames(pointers, kMostListed), 0, kMostListed);
    const std::string current = current_driver();
    std::vector<std::string> texts;
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        // A name that fills its whole room would have no terminator, so the last byte is forced to
        // null before the text is compared or copied.
        names[i][kDriverNameRoom - 1] = '\0';
        if (current == names[i]) chosen = i;
        texts.emplace_back(names[i]);
    }
    if (chosen < 0 && !current.empty()) {   // the current driver is shown even when unlisted
        chosen = static_cast<int>(texts.size());
        texts.push_back(current);
    }
    fill_choice(dlg, kDriver, texts, chosen);
}

void fill_rates(pw::WinId dlg)
{
    uint32_t current = 0;
    const auto supported = static_cast<uint32_t>(audio_engine.SM_getSampleRates(&current));
    // g.rates is rebuilt together with the texts, entry for entry, because choose_rate uses the
    // list position as its index.
    g.rates.clear();
    std::vector<std::string> texts;
    int chosen = -1;
    for (int bit = 0; bit < 8; ++bit) {
        // A mask with bits 3 and 4 set lists 44100 and 48000; if 48000 is current, chosen becomes
        // 1, its place in the list and not its bit.
        if ((supported & (1u << bit)) == 0) continue;
        const int32_t rate = std::atoi(kRates[bit]);
        if (static_cast<uint32_t>(rate) == current) chosen = static_cast<int>(texts.size());
        g.rates.push_back(rate);
        texts.push_back(kilohertz(rate));
    }
    // A driver may run at a rate outside the table. It is added at the end so that the list can
    // still show what is in force.
    if (chosen < 0 && current != 0) {
        chosen = static_cast<int>(texts.size());
        g.rates.push_back(static_cast<int32_t>(current));
        texts.push_back(kilohertz(current));
    }
    fill_choice(dlg, kRate, texts, chosen);
}

void fill_clock_sources(pw::WinId dlg)
{
    DravClockSource sources[kMostListed] = {};
    int32_t count = kMostListed;
    // count goes in as the room available and comes back as the number of sources; a failed call
    // counts as none.
    if (audio_engine.SM_getClockSources(sources, &count) == 0) count = 0;
    count = std::clamp(count, 0, kMostListed);
    std::vector<std::string> texts;
    // strnlen stops at the end of the field, since a name that fills it completely carries no
    // terminator.
    for (int i = 0; i < count; ++i) texts.emplace_back(sources[i].name, strnlen(sources[i].name, sizeof sources[i].name));
    fill_choice(dlg, kClock, texts, count > 0 ? audio_setup->currentClockSource() : -1);
    // With one source or none there is nothing to choose, so the list is disabled.
    pw::enable_window(pw::dlg_item(dlg, kClock), count > 1);
}

void set_label(pw::WinId dlg, int id, int32_t text) { pw::set_dlg_item_text(dlg, id, setup_text(text)); }

void open_setup(pw::WinId dlg)
{
    // Everything revert may need is recorded before the controls are filled and before any handler
    // can run.
    g = SetupState{};
    g.opened = audio_open_record;
    g.channels = audio_open_record.channels;
    g.blockKilobytes = block_kilobytes(audio_open_record.bufferBytes);
    // The buffers are shared by all channels, hence the division: 32 buffers of 65536 bytes over 8
    // channels make 256 kilobytes each. The 64-bit product cannot overflow, and no channels gives
    // 0 and avoids the division.
    const int64_t perChannel = g.channels > 0 ? int64_t{audio_open_record.fileBuffers} * audio_open_record.bufferBytes /
                                                    (int64_t{g.channels} * 1024)
                                              : 0;
    // Rounded down to whole blocks. The two fields start equal, so a later difference tells apply
    // that the cache choice changed the size.
    g.kilobytes = g.openedKilobytes = static_cast<int32_t>(perChannel / g.blockKilobytes * g.blockKilobytes);
    g.flags = audio_setup->collectFlags();
    g.latency = audio_latency_offset;
    // Priority and cache mode are held one higher than audio_setup has them, and revert takes the
    // one off again.
    g.priority = audio_setup->audioPriority + 1;
    g.cacheMode = audio_setup->fileCacheMode + 1;
    g.clock = audio_setup->currentClockSource();
    std::snprintf(g.driver, sizeof g.driver, "%s", current_driver().c_str());
    // The rate is read from the driver again first, so that the snapshot holds the one really in
    // force.
    audio().rereadSampleRate();
    g.rate = audio().rate;

    set_label(dlg, 31, 4773);
    set_label(dlg, 211, 4850);
    set_label(dlg, 311, 4789);
    set_label(dlg, 341, 4791);
    set_label(dlg, 351, 4792);
    set_label(dlg, 511, 4851);
    set_label(dlg, 1, 4099);
    set_label(dlg, 2, 4243);
    set_label(dlg, kControlPanel, 4790);
    pw::set_dlg_item_int(dlg, kChannels, g.channels, false);
    pw::set_dlg_item_int(dlg, kLatency, g.latency, true);
    fill_drivers(dlg);
    fill_rates(dlg);
    fill_clock_sources(dlg);
    fill_choice(dlg, kCache, {"1", "2", "3"}, std::clamp(g.cacheMode, 1, 3) - 1);
    pw::set_timer(dlg, kIdleTimer, kIdleMs);
}

// Each idle tick: the rate as the driver has it now, and its latencies.
void idle_tick(pw::WinId dlg)
{
    // Kept for the comparison below: other windows are redrawn only when the driver's rate really
    // moved, not four times a second.
    const double before = audio().rate;
    audio().rereadSampleRate();
    fill_rates(dlg);
    if (audio().rate != before) redraw_windows_of_type(kRepaintedWindows, 0, nullptr);
    audio_engine.SM_getLatencies(&g.inputLatency, &g.outputLatency);
}

void choose_driver(pw::WinId dlg)
{
    const int chosen = chosen_of(dlg, kDriver);
    if (chosen < 0) return;
    char name[kDriverNameRoom] = {};
    pw::send_dlg_item_message(dlg, kDriver, pw::Cb::GetLbText, static_cast<uintptr_t>(chosen), reinterpret_cast<intptr_t>(name));
    // Picking the current driver again does not restart it, though the lists are still refilled.
    if (current_driver() != name) audio().changeDriver(name, true);
    // control_panel disables this button after a failure, and another driver may well have a
    // panel, so each choice enables it again.
    pw::enable_window(pw::dlg_item(dlg, kControlPanel), true);
    g.driverChanged = true;
    fill_drivers(dlg);
    // Rates and clock sources belong to the driver, so both lists are out of date once it changes.
    fill_rates(dlg);
    fill_clock_sources(dlg);
}

void control_panel(pw::WinId dlg)
{
    pw::show_cursor(false);
    const int32_t ok = audio_engine.SM_callDRAVControlPanel();
    pw::show_cursor(true);
    if (ok == 0) {
        show_audio_text(24699);
        pw::enable_window(pw::dlg_item(dlg, kControlPanel), false);
    }
    // Runs after a failure too.
    audio().poll();
}

void choose_rate(pw::WinId dlg)
{
    const int chosen = chosen_of(dlg, kRate);
    if (chosen < 0 || chosen >= static_cast<int>(g.rates.size())) return;
    // Set before the attempt, so that Cancel compares and restores the rate even if the engine
    // refused this one.
    g.driverChanged = true;
    if (!audio_setup->setSampleRate(g.rates[static_cast<size_t>(chosen)])) show_audio_text(24650);
    // Shows the rate the engine reports, which after a refusal is not the one picked.
    fill_rates(dlg);
}

void choose_clock(pw::WinId dlg)
{
    const int chosen = chosen_of(dlg, kClock);
    if (chosen < 0) return;
    // The list position is the engine's source number. audio_setup records it only once the engine
    // has accepted it.
    if (audio_engine.SM_setClockSource(chosen) == 0) show_audio_text(24698);
    else audio_setup->clockSource = chosen;
    fill_clock_sources(dlg);
}

void choose_cache(pw::WinId dlg)
{
    const int chosen = chosen_of(dlg, kCache);
    if (chosen < 0 || chosen > 2) return;
    // The mode takes effect here, whereas the disk size that goes with it is only noted in g and
    // reaches the engine through apply.
    audio_setup->setFileCacheMode(chosen);
    g.kilobytes = kCacheKilobytes[chosen];
    g.blockKilobytes = 64;
}

// Puts an open record into the engine: the record before it is the one replaced.
void change_buffers(const SmOpenRecord& record)
{
    const SmOpenRecord previous = audio_open_record;
    audio_open_record = record;
    // The window is always carried over from the record in force, whatever the caller's record
    // holds, and the replaced record is kept to be passed to changeBuffers.
    audio_open_record.window = previous.window;
    audio().changeBuffers(previous, true);
}

// Cancel: the flags, latency offset, buffers, driver, clock source, rate, priority and cache
// mode as they were at opening.
void revert()
{
    audio_setup->applyFlags(g.flags);
    audio_latency_offset = g.latency;
    // The buffers go back only if no recording is active, the record differs from the one at
    // opening and the question is answered with 0. The dialog's own edits reach the record only
    // through apply, so they are not what makes it differ here.
    if (!record_state.isRecordingActive() && std::memcmp(&audio_open_record, &g.opened, sizeof g.opened) != 0 &&
        decide_box(audio_text(24653), audio_text(20704), audio_text(20726)) == 0)
        change_buffers(g.opened);
    if (g.driverChanged) {
        // The driver comes first because clock source and rate are set on whichever driver is
        // running. The rate is then read again, so that the comparison uses the restored driver's
        // value and not a stale one.
        if (current_driver() != g.driver) audio().changeDriver(g.driver, false);
        if (audio_setup->currentClockSource() != g.clock) {
            audio_engine.SM_setClockSource(g.clock);
            audio_setup->clockSource = g.clock;
        }
        audio().rereadSampleRate();
        if (audio().rate != g.rate) audio_setup->setSampleRate(g.rate);
        g.driverChanged = false;
    }
    audio_setup->setAudioPriority(g.priority - 1);
    audio_setup->setFileCacheMode(g.cacheMode - 1);
}

// OK: the latency offset, and the buffers when the channels or the disk room changed.
void apply(pw::WinId dlg)
{
    bool read = false;
    const int64_t latency = pw::dlg_item_int(dlg, kLatency, &read, true);
    // If the field holds no number, the old offset stays. The offset is stored before the channel
    // checks, so the early returns below do not lose it.
    if (read) audio_latency_offset = static_cast<int32_t>(std::clamp<int64_t>(latency, -10000, 10000));
    const auto channels = static_cast<int32_t>(std::clamp<int64_t>(pw::dlg_item_int(dlg, kChannels, &read, false), 1, kMostChannels));
    if (!read || (channels == g.channels && g.kilobytes == g.openedKilobytes)) return;
    // Channels are rounded up to an even count. With 256 kilobytes in blocks of 64, typing 5 gives
    // 6 channels, 4 blocks each and 24 file buffers of 65536 bytes.
    const int32_t even = (channels + 1) & ~1;
    const int32_t blocks = g.kilobytes / g.blockKilobytes;
    // Fewer than three blocks a channel leaves the buffers as they are, without a message.
    if (blocks < 3) return;
    SmOpenRecord record = audio_open_record;
    record.channels = static_cast<int16_t>(even);
    record.fileBuffers = static_cast<int16_t>(even * blocks);
    record.bufferBytes = g.blockKilobytes * 1024;
    // Rounding can lead back to the record in force, for example when 5 is typed while 6 channels
    // are open; the engine is then left alone and the user gets a text instead.
    if (std::memcmp(&record, &audio_open_record, sizeof record) == 0) show_audio_text(24608);
    else change_buffers(record);
}

void close_setup(pw::WinId dlg, int id)
{
    // Stopped first, because the boxes that apply and revert may show keep dispatching messages,
    // and a tick would refill the lists in the middle of closing.
    pw::kill_timer(dlg, kIdleTimer);
    if (id == pw::Id::Ok) apply(dlg);
    else revert();
    // Written after apply or revert, so that the settings stored are the final ones on either way
    // out.
    write_channel_setup();
    write_driver_preference();
    // g.rate is still the rate at opening, so the files are checked only if the dialog ends with a
    // different one.
    if (audio().rate != g.rate) audio_system_links.check_files_for_rate(audio().rate);
    pw::end_dialog(dlg, id);
}

intptr_t setup_proc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t)
{
    switch (msg) {
    case pw::Msg::InitDialog: open_setup(dlg); return 1;
    case pw::Msg::Timer:
        if (wp == kIdleTimer) idle_tick(dlg);
        return 1;
    case pw::Msg::Command: {
        // The low word of wp is the control and the high word its notification; the lists react to
        // a changed selection only and ignore the rest.
        const int id = static_cast<int>(wp & 0xFFFF);
        const auto note = static_cast<uint16_t>(wp >> 16);
        const bool chosen = note == pw::Cbn::SelChange;
        switch (id) {
        case pw::Id::Ok:
        case pw::Id::Cancel: close_setup(dlg, id); return 1;
        case kDriver: if (chosen) choose_driver(dlg); return 1;
        case kControlPanel: if (note == pw::Bn::Clicked) control_panel(dlg); return 1;
        case kRate: if (chosen) choose_rate(dlg); return 1;
        case kClock: if (chosen) choose_clock(dlg); return 1;
        case kCache: if (chosen) choose_cache(dlg); return 1;
        default: return 0;
        }
    }
    default: return 0;
    }
}

// ---- the external wave editor

char g_editor_path[kWaveEditorSize];

void choose_editor(pw::WinId dlg)
{
    // The buffer goes in with a proposed name and comes back with the chosen path. Cancelling
    // returns before the working copy or the shown text is touched.
    char path[kSelectorPathSize] = "Ondeline.Exe";
    const char* filters[] = {"Programs (*.exe)", "All Files (*.*)", nullptr};
    if (file_dialog(path, filters, 1, 0, kSelectOpen, audio_text(21022)) <= 0) return;
    std::snprintf(g_editor_path, sizeof g_editor_path, "%s", path);
    pw::set_dlg_item_text(dlg, 120, g_editor_path);
}

intptr_t wave_editor_proc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t)
{
    switch (msg) {
    case pw::Msg::InitDialog:
        // Starting from the stored path means that OK without a new choice writes the same path
        // back.
        std::snprintf(g_editor_path, sizeof g_editor_path, "%s", wave_editor_path);
        pw::show_window(pw::dlg_item(dlg, 20), pw::Show::Show);
        pw::show_window(pw::dlg_item(dlg, 150), pw::Show::Show);
        pw::set_dlg_item_text(dlg, 120, "");
        pw::check_dlg_button(dlg, 150, external_wave_editing ? 1 : 0);
        // The program's own icon has no form here: the default one stands for it.
        pw::send_dlg_item_message(dlg, 140, pw::Stm::SetIcon, pw::message_box_icon(pw::Mb::IconInformation).v, 0);
        return 1;
    case pw::Msg::Command: {
        const int id = static_cast<int>(wp & 0xFFFF);
        if (id == 110) choose_editor(dlg);
        else if (id == 150) external_wave_editing = pw::is_dlg_button_checked(dlg, 150) != 0;
        else if (id == pw::Id::Ok || id == pw::Id::Cancel) {
            if (id == pw::Id::Ok) {
                std::snprintf(wave_editor_path, sizeof wave_editor_path, "%s", g_editor_path);
                settings_io(kSettingsWaveEditor, 1, 0, wave_editor_path);
            }
            pw::end_dialog(dlg, id);
        }
        return 1;
    }
    default: return 0;
    }
}

} // namespace

int32_t run_audio_setup_dialog()
{
    // The handlers use both objects without testing them, so the dialog is not opened unless both
    // exist.
    if (audio_system == nullptr || audio_setup == nullptr) return -1;
    return static_cast<int32_t>(pw::dialog_box(language_module(), plat::res::ResName(uint16_t{kSetupTemplate}), {}, setup_proc, 0));
}

int32_t run_wave_editor_dialog()
{
    return static_cast<int32_t>(pw::dialog_box(language_module(), plat::res::ResName(uint16_t{kWaveEditorTemplate}), {}, wave_editor_proc, 0));
}
