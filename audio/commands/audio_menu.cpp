/*
 * Turns audio menu commands into calls on the engine, the mixer windows and the pool, and keeps
 * the menu's check marks and item text in step with the options behind them. audioMenuCommand is
 * the entry for menu items; audio_file_menu is the one for the two pop-up menus, whose choices
 * become pool commands. Most outside work goes through audio_system_links. The shown state of the
 * mixer windows is remembered in one flag that show_audio_windows alone changes.
 */
#include "audio/commands/audio_menu.h"

#include <string>

#include "audio/audio_data_layer.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/windows/audio_setup_dialog.h"
#include "audio/tracks/play_lists.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "platform/win/codes.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"
#include "shell/commands/menus.h"
#include "shell/drawing/drawing_context.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/module_record.h"
#include "shell/start/settings_store.h"
#include "shell/start/texts.h"
#include "song/model/arrangements.h"

namespace {

namespace pw = plat::win;

constexpr int16_t kPoolOptionItem = 8001;
constexpr int16_t kOverviewsItem = 8002;
constexpr int16_t kMixerWindowsItem = 8017;
bool g_mixer_windows_shown = true;

// The windows of the audio mixer and its effects, by class.
constexpr const char* kAudioWindowClasses[] = {"OrbLumMixer",    "ORBMixerWindow", "ORBMasterWindow",      "ORBInputWindow",
                                               "ORBFXWindow",    "ORBSynFXWindow", "ORBPerformanceWindow"};

template <class F>
void each_audio_window(F f)
{
    for (const char* kind : kAudioWindowClasses)
        for (pw::WinId w = pw::find_window_ex({}, {}, kind, ""); w; w = pw::find_window_ex({}, w, kind, "")) f(w);
}

void show_audio_windows(bool shown)
{
    // ShowNA brings the windows up without activating them, so the focus stays where it was.
    each_audio_window([&](pw::WinId w) { pw::show_window(w, shown ? pw::Show::ShowNA : pw::Show::Hide); });
    g_mixer_windows_shown = shown;
    updateAudioMenuText(shown);
}

// Automatic overviews: when they end up on (or Alt asks for it), the missing ones may be
// built at once.
void toggle_overviews()
{
    const bool on = overviews_enabled() == 0;
    set_overviews_enabled(on ? 1 : 0);
    // The top bit of the key state means that Alt is down at this moment.
    const bool alt = (pw::async_key_state(pw::Vk::Menu) & 0x8000) != 0;
    // Switching off without Alt never reaches the question, and only answer 0 starts the build.
    if ((on || alt) && decide_box(audio_text(20756), audio_text(20704), audio_text(20757)) == 0) {
        // Files that already carry kFileOverview are skipped, with Alt as well.
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next)
            if ((f->flags & kFileOverview) == 0) audio_links.build_overview(f);
        notify_devices_song_changed();
    }
    updateAudioMenuChecks();
}

// The mixer device's windows that menu commands open.
int32_t mixer_window_of(int32_t command)
{
    switch (command) {
    case 8013: return 1001;   // send effects
    case 8015: return 1005;   // inputs
    case 8016: return 1004;   // performance
    case 8025: return 1006;
    case 8027: return 1008;   // plug-in instruments
    default: return 0;
    }
}

} // namespace

int32_t audioMenuCommand(int32_t command)
{
    AAudioSystem* a = audio_system;
    // With the engine closed or suspended, nothing below is reached, so the cases may call engine
    // routines without testing again.
    if (a == nullptr || !a->engineOpen || a->suspended.load()) return 0;
    AudioSystemLinks& l = audio_system_links;
    switch (command) {
    case 125: l.show_warning(common_text(18)); break;
    case 8000:
        // The channel count is handed over before the editor is opened.
        l.set_mixer_channel_count(audio_engine.SM_getNumChannels());
        l.open_mixer_editor(1000);
        break;
    case 8001:
        set_audio_option_8001(audio_option_8001() == 0 ? 1 : 0);
        updateAudioMenuChecks();
        break;
    case 8002: toggle_overviews(); break;
    case 8011: run_wave_editor_dialog(); break;
    case 8020: run_audio_setup_dialog(); break;
    case 8008: l.pool_command(26742); break;
    case 8018: l.pool_command(26743); break;
    case 8019: l.pool_command(26735); break;
    case 8013:
    case 8015:
    case 8016:
    case 8025:
    case 8027: l.open_mixer_editor(mixer_window_of(command)); break;
    case 8017: show_audio_windows(!g_mixer_windows_shown); break;
    case 8021: {
        // One hidden window is enough to show them all again; when all are visible, or none
        // exists, the flag and the menu text stay untouched.
        bool hidden = false;
        each_audio_window([&](pw::WinId w) { hidden = hidden || !pw::is_visible(w); });
        if (hidden) show_audio_windows(true);
        break;
    }
    case 8022: a->setAudioOn(!a->audioOn); break;
    case 8023: l.plugin_filter_dialog(); break;
    case 8024: l.operator_window(); break;
    default:
        // The operations are numbered from 1: command 8201 runs operation 1 and 8208 runs
        // operation 8.
        if (command >= 8201 && command <= 8208) l.segment_operation(command - 8200);
        break;
    }
    return 0;
}

void updateAudioMenuText(bool shown) { set_menu_item_text(hMenuInit, kMixerWindowsItem, audio_text(shown ? 21010 : 21009)); }

// Reads both options afresh instead of taking them as arguments, so it can be called after either
// one has changed.
void updateAudioMenuChecks()
{
    check_menu_item(hMenuInit, kOverviewsItem, overviews_enabled() != 0);
    check_menu_item(hMenuInit, kPoolOptionItem, audio_option_8001() != 0);
}

namespace {

// Shows three items of audio texts, the disabled ones marked, and answers the chosen one
// (0 for none or a disabled one).
int16_t popup_choice(AudioPopupRoutine popup, const int32_t (&texts)[3], const bool (&enabled)[3])
{
    if (popup == nullptr) return 0;
    // The strings own the texts that pointers refers to, so they have to live until popup has
    // returned.
    std::string items[3];
    const char* pointers[3];
    for (int i = 0; i < 3; ++i) {
        items[i] = std::string(enabled[i] ? " " : "(") + audio_text(texts[i]);
        pointers[i] = items[i].c_str();
    }
    const int16_t chosen = popup(pointers, 3);
    // The answer is checked against the range before it serves as an index, and a disabled item
    // counts as no choice: answer 2 with enabled[1] false gives 0.
    return chosen >= 1 && chosen <= 3 && enabled[chosen - 1] ? chosen : int16_t{0};
}

} // namespace

int32_t audioFilePopup(AudioPopupRoutine popup, const ImportListNode* list)
{
    // Same order as the texts below, as the choice from 1 picks the command: item 2 sends 26757.
    constexpr int32_t kCommands[3] = {26760, 26757, 26758};
    const bool withFile = list != nullptr && list->path != nullptr;
    const int16_t chosen = popup_choice(popup, {20947, 20950, 20948}, {withFile, true, withFile});
    if (chosen != 0) audio_system_links.pool_command(kCommands[chosen - 1]);
    // Answers 1 even when nothing was chosen, unlike audioPoolPopup, which answers 0 then.
    return 1;
}

int32_t audioPoolPopup(AudioPopupRoutine popup)
{
    constexpr int32_t kCommands[3] = {26751, 26750, 26749};
    const int16_t chosen = popup_choice(popup, {20951, 20952, 20953}, {true, true, true});
    if (chosen == 0) return 0;
    audio_system_links.pool_command(kCommands[chosen - 1]);
    return 1;
}

int32_t audio_file_menu(int16_t code, void* popup, void* pointer)
{
    const auto routine = reinterpret_cast<AudioPopupRoutine>(popup);
    if (code == 311) return audioFilePopup(routine, static_cast<const ImportListNode*>(pointer));
    // Only code 311 uses the pointer, as the file list; codes other than 311 and 312 answer 0.
    return code == 312 ? audioPoolPopup(routine) : 0;
}

// A selected audio track with one selected muted part holding three events, two of them with a
// known segment, gives 1 + 2 = 3.
int32_t countAudioToRemove(int16_t arrangement)
{
    constexpr uint8_t kRemovedPart = kRecordSelected | kRecordMuted;
    int32_t count = 0;
    TrackRecord* head = head_of_arrangement(arrangement);
    // Starts behind the arrangement's head record and ends at the first record that is not a
    // track; a missing head gives 0.
    for (TrackRecord* t = head != nullptr ? head->next : nullptr; t != nullptr && is_track_record(t); t = t->next) {
        // Selected tracks of any class count here, while the parts below are looked at even when
        // their track is not selected.
        if ((t->flags & kRecordSelected) != 0) ++count;
        if (t->track_class != kTrackClassAudio) continue;
        for (TrackRecord* p = t->part_next; p != nullptr && is_part_record(p); p = p->part_next) {
            // Both bits must be set: a part that is only selected or only muted is left out.
            if ((p->flags & kRemovedPart) != kRemovedPart) continue;
            // Events whose segment id leads to no segment are not counted.
            for (PackedEvent* e = next_audio_event_record(nullptr, p); e != nullptr; e = next_audio_event_record(e, p))
                if (find_audio_segment(get_event_segment_id(e, p)) != nullptr) ++count;
        }
    }
    return count;
}

void fillButtonFace(const ClassicRect& rect) { fill_rect_face_plain(rect); }

bool audioSettingsRead(void* buffer, uint32_t size, const char* name)
{
    return registry_read(kSettingsKey, name, buffer, size) != 0;
}

bool audioSettingsWrite(const void* buffer, uint32_t size, const char* name)
{
    return registry_write_binary(kSettingsKey, name, buffer, size) != 0;
}
