// Key commands of the transport and the windows, and the locator and mute-set memories.

#include "sequencer/transport_keys.h"

#include <algorithm>
#include <cstring>

#include "framework/ui/windows/classic_window.h"
#include "platform/win/windows/window.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/commands/menus.h"
#include "shell/start/module_record.h"
#include "shell/start/system_services.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

namespace {

constexpr int16_t kFollowMenuItem = 502;
// The language module's Space accelerator: Stop while the clock runs or records, else Play.
constexpr int16_t kStartStopKey = 9032;
constexpr int16_t kSyncSharedKey = 40;   // the transport key table's synchronisation code
// Tempo values are bpm x 1000, as in TransportState::savedTempo, so one key press moves the tempo
// by 1 bpm within 30 to 250 bpm.
constexpr int32_t kTempoStep = 1000;
constexpr int32_t kTempoMinimum = 30000;
constexpr int32_t kTempoMaximum = 250000;
constexpr int16_t kEditOptionCommand5 = 0x10;
constexpr int16_t kDocumentTypeArrangement = 1;
// Cycle-record window commands of 9145, 9154, 9157 and 9165.
constexpr int16_t kWhileCycleRecording = 1;

// Blocks the caller until test returns 0. The test runs before each step, so a key that is already
// up winds nothing, and the one-tick delay sets the pace; without it the clock would be wound as
// fast as the loop can spin.
int16_t wind_panel_while(int16_t forward, int16_t (*test)())
{
    // pressing the panel's wind value winds the clock a step per frame tick
    while (test() != 0) {
        TM(forward != 0 ? 9 : 10, 0);
        transport_link.delay_ticks(1);
    }
    return 1;
}

ChildWindow* no_window() { return nullptr; }

// The key handlers call these entries without a null test, so whoever replaces one must supply a
// callable function. Entries with an empty body or a fixed 0 make their key do nothing until they
// are replaced.
KeyCommandLink default_key_command_link()
{
    KeyCommandLink l{};
    l.modifiers = []() -> int16_t { return key_modifiers; };
    // The winding loop calls this before each step, so deferred shell work keeps running while a
    // key is held down.
    l.page_keys_held = []() -> int16_t {
        transport_link.run_deferred_shell_work();
        return page_key_held();
    };
    l.panel_forward_while = [](int16_t (*test)()) { wind_panel_while(1, test); };
    l.panel_rewind_while = [](int16_t (*test)()) { wind_panel_while(0, test); };
    l.panel_press_record = [] { transport_record(); };
    l.panel_press_play = transport_play;
    l.panel_press_stop = transport_stop;
    l.panel_toggle_sync = toggle_sync;
    l.send_command_front = [](int16_t code, int16_t argument) -> int16_t {
        // Code and argument fill the first two words; the other 14 are zero.
        const int16_t args[16] = {code, argument};
        return ::send_command_front(args);
    };
    l.transport_dialog = no_window;
    l.sync_shared_arrangement = [] {};
    l.window_usable = [](ChildWindow* w) -> int16_t {
        return plat::win::is_visible(w->window) && plat::win::is_enabled(w->window) ? 1 : 0;
    };
    // With no document window in front the type reads as 0, which never equals
    // kDocumentTypeArrangement.
    l.active_document_type = []() -> int16_t {
        ChildWindow* w = transport_link.front_document_window();
        return w != nullptr ? int16_t(w->type) : int16_t{0};
    };
    l.editing_options = []() -> int16_t { return 0; };
    l.check_menu_item = [](int16_t item, bool checked) { ::check_menu_item(hMenuInit, item, checked); };
    l.insert_song_clipboard = [] {};
    l.apply_play_parameters = [] {};
    l.get_selection_bounds = selected_parts_bounds;
    return l;
}

TmTimeRecord& clock_record() { return time_record_now(); }

// Returns 1 whatever the front window answers, so a key that has a command counts as handled even
// if no window acted on it.
int16_t command(int16_t code, int16_t argument = 0)
{
    key_command_link.send_command_front(code, argument);
    return 1;
}

// The control pair (a, b) to the transport dialog, when it is there to take it.
int16_t dialog_pair(int16_t a, int16_t b)
{
    // The usable test comes after the null test because the default window_usable dereferences its
    // argument. A missing, hidden or disabled dialog drops the pair, yet the key still counts as
    // handled.
    ChildWindow* dialog = key_command_link.transport_dialog();
    if (dialog != nullptr && key_command_link.window_usable(dialog) != 0) {
        dialog->args[0] = a;
        dialog->args[1] = b;
        transport_link.deliver_dialog_event(dialog, a, b);
    }
    return 1;
}

// The sum is clamped, not refused: 249500 + 1000 gives 250500 and is set as 250000.
void step_tempo(int32_t delta)
{
    const int32_t tempo = std::clamp(clock_record().tempo + delta, kTempoMinimum, kTempoMaximum);
    set_tempo(&tempo);
}

// TM 34 (store, with -1: the current time) or TM 35 (locate) with marker n; a running clock
// goes on after it.
void marker_call(int16_t service, int16_t marker, int32_t argument)
{
    // Read before the service call, so that the restart depends on whether the clock ran when the
    // key was pressed; a stopped clock stays stopped.
    const bool running = clock_record().running != 0;
    TM(service, marker, argument);
    if (running) TM(2);
}

void flip_follow()
{
    follow_song_switch = follow_song_switch != 0 ? 0 : 1;
    // Switching on follows the current position at once instead of waiting for the next position
    // change.
    if (follow_song_switch != 0) follow_song_position(clock_record().position);
    key_command_link.check_menu_item(kFollowMenuItem, follow_song_switch != 0);
}

int16_t locators_to_selection()
{
    int32_t start = 0, end = 0;
    // Without a selected part the count is 0 and both locators stay where they are; the key is
    // still used up.
    if (key_command_link.get_selection_bounds(current_arrangement, &start, &end) > 0) set_locators(start, end);
    return 1;
}

// One key id and the window command it sends. The table search stops at the first row with a
// matching id, so a second row for the same id in one table would never be reached.
struct CommandRow {
    int16_t id;
    int16_t code;
    int16_t argument;
    int16_t condition;   // kWhileCycleRecording or 0
};

// Rows that only send a window command, per modifier state.
constexpr CommandRow kPlainCommands[] = {
    {9113, 5, 0, 0},   {9122, 41, 0, 0},  {9124, 39, 22, 0}, {9125, 39, 19, 0}, {9126, 39, 16, 0},
    {9127, 39, 13, 0}, {9128, 39, 10, 0}, {9129, 39, 7, 0},  {9130, 39, 4, 0},  {9150, 58, 0, 0},
    {9151, 57, 0, 0},  {9160, 6, 0, 0},   {9163, 40, 0, 0},  {9164, 7, 0, 0},
    {9145, 28, 0, kWhileCycleRecording}, {9154, 27, 0, kWhileCycleRecording},
    {9157, 29, 0, kWhileCycleRecording}, {9165, 26, 0, kWhileCycleRecording},
};
// Modifier tables do not fall back on one another: an id missing here, such as 9113, is not
// handled with Shift even though the plain table has it.
constexpr CommandRow kShiftCommands[] = {
    {9124, 130, 0, 0}, {9125, 130, 1, 0}, {9126, 130, 2, 0}, {9127, 130, 3, 0}, {9128, 130, 4, 0},
    {9129, 130, 5, 0}, {9147, 109, 0, 0}, {9150, 56, 0, 0},  {9151, 55, 0, 0},  {9158, 110, 0, 0},
    {9165, 111, 0, 0},
};
// Here 9102 sends command 5 unconditionally, while the plain key sends it only when
// kEditOptionCommand5 is set.
constexpr CommandRow kCtrlAltCommands[] = {
    {9102, 5, 0, 0},   {9144, 82, 0, 0},  {9146, 51, 0, 0},  {9148, 79, 0, 0},  {9152, 49, 0, 0},
    {9153, 52, 0, 0},  {9154, 108, 0, 0}, {9155, 48, 0, 0},  {9156, 77, 0, 0},  {9157, 53, 0, 0},
    {9158, 50, 0, 0},  {9161, 47, 0, 0},  {9162, 67, 0, 0},  {9163, 94, 0, 0},  {9167, 90, 0, 0},
    {9168, 113, 0, 0}, {9169, 107, 0, 0},
};
constexpr CommandRow kCtrlShiftCommands[] = {{9163, 132, 0, 0}};
constexpr CommandRow kCtrlAltShiftCommands[] = {{9156, 77, 0, 0}, {9161, 133, 0, 0}};

// -1 when the table has no row for id.
template <size_t N>
int16_t run_table(const CommandRow (&table)[N], int16_t id)
{
    for (const CommandRow& row : table) {
        if (row.id != id) continue;
        // A row whose condition fails returns 1, not -1: outside cycle recording the key is
        // swallowed without sending anything.
        if (row.condition == kWhileCycleRecording && is_cycle_recording() == 0) return 1;
        return command(row.code, row.argument);
    }
    return -1;
}

// Turns the "no row" result -1 into 0, the value with which the key handlers report an id they did
// not handle.
template <size_t N>
int16_t table_key(const CommandRow (&table)[N], int16_t id)
{
    const int16_t done = run_table(table, id);
    return done < 0 ? 0 : done;
}

// Ids that need more than a fixed command are picked out first; the rest go to the table. 9101 and
// 9102 return 0 when their condition fails, so unlike the cycle-record rows they stay unhandled.
int16_t plain_key(int16_t id)
{
    switch (id) {
    case 9101:
        return key_command_link.active_document_type() == kDocumentTypeArrangement ? command(112) : 0;
    case 9102:
        return (key_command_link.editing_options() & kEditOptionCommand5) != 0 ? command(5) : 0;
    case 9146: key_command_link.panel_toggle_sync(); return 1;
    case 9149: flip_follow(); return 1;
    case 9155: return dialog_pair(6, 5);
    case 9156: toggle_tempo_track(); return 1;
    case 9159: return dialog_pair(101, 6);
    case 9161: return dialog_pair(6, 39);
    case 9162: toggle_solo_mode(); return 1;
    default: break;
    }
    return table_key(kPlainCommands, id);
}

int16_t shift_key(int16_t id)
{
    switch (id) {
    case 9159: return dialog_pair(101, 6);
    case 9162: return dialog_pair(273, 4);
    case 9163: return dialog_pair(209, 4);
    case 9164: key_command_link.insert_song_clipboard(); return 1;
    default: break;
    }
    return table_key(kShiftCommands, id);
}

int16_t ctrl_alt_key(int16_t id)
{
    if (id == 9149) {
        key_command_link.apply_play_parameters();
        return 1;
    }
    if (id == 9159) return locators_to_selection();
    return table_key(kCtrlAltCommands, id);
}

// Address of the n-th 4-byte cell from base in the slot's companion record; n = 3 lies 12 bytes
// after base. Only the slot is checked here, so the caller must keep n in range.
int32_t* stored_locator(int16_t slot, int base, int16_t n)
{
    if (slot < 0 || slot >= kArrangements) return nullptr;
    uint8_t* companion = arrangement_table.companions[slot];
    return companion != nullptr ? reinterpret_cast<int32_t*>(companion + base + 4 * n) : nullptr;
}

// Copied with memcpy because the cell lies in a byte record and is not an int32_t object of its
// own.
int32_t read_stored(const int32_t* cell)
{
    int32_t v = 0;
    std::memcpy(&v, cell, sizeof v);
    return v;
}
void write_stored(int32_t* cell, int32_t v) { std::memcpy(cell, &v, sizeof v); }

// Starts after the head record and ends at the first record that is not a track. The next pointer
// is read after f returns, so f must not unlink or free the track.
template <class F>
void for_each_current_track(F f)
{
    TrackRecord* head = head_of_arrangement(current_arrangement);
    if (head == nullptr) return;
    for (TrackRecord* t = head->next; t != nullptr && is_track_record(t); t = t->next) f(t);
}

}  // namespace

KeyCommandLink key_command_link = default_key_command_link();

void reset_key_command_link() { key_command_link = default_key_command_link(); }

// Returns the number of selected, visible parts and the span from the earliest start to the latest
// end. Parts at 100 (length 50) and 40 (length 30) give 40 and 150. With none selected, start and
// end are left untouched, so callers must test the count first.
int16_t selected_parts_bounds(int16_t slot, int32_t* start, int32_t* end)
{
    int16_t count = 0;
    int32_t first = 0, last = 0;
    for_each_arrangement_part(slot, [&](TrackRecord* p) {
        if ((p->flags & kRecordSelected) == 0 || is_hidden_record(p)) return;
        const int32_t partEnd = p->start + p->length;
        // The first part seeds both bounds; otherwise the initial 0 would win every minimum and
        // the span would always begin at 0.
        first = count == 0 ? p->start : std::min(first, p->start);
        last = count == 0 ? partEnd : std::max(last, partEnd);
        ++count;
    });
    if (count > 0) {
        *start = first;
        *end = last;
    }
    return count;
}

int16_t transport_key_command(ChildWindow* window, int16_t id)
{
    (void)window;
    // Ctrl in any combination leaves the id unhandled here; Alt and Shift make no difference.
    if (current_arrangement < 0 || (key_command_link.modifiers() & kModCtrl) != 0) return 0;
    const TmTimeRecord& r = clock_record();
    const TransportBlock& b = live_transport_block();
    switch (id) {
    case 9106: key_command_link.panel_forward_while(key_command_link.page_keys_held); return 1;
    case 9112: key_command_link.panel_rewind_while(key_command_link.page_keys_held); return 1;
    case 9116:
    case 9132: key_command_link.panel_press_record(); return 1;
    case 9117: step_tempo(-kTempoStep); return 1;
    case 9118: step_tempo(kTempoStep); return 1;
    case 9120:
    case 9131: toggle_cycle(); return 1;
    case 9123:
    case 16397: key_command_link.panel_press_play(); return 1;
    case 9143:
    case 25517: key_command_link.panel_press_stop(); return 1;
    case kStartStopKey:
        if (r.running != 0 || is_recording() != 0)
            key_command_link.panel_press_stop();
        else
            key_command_link.panel_press_play();
        return 1;
    case kSyncSharedKey: key_command_link.sync_shared_arrangement(); return 1;
    // Moves one locator to the clock position and passes the other back unchanged, since
    // set_locators takes both.
    case 9192: set_locators(r.position, b.right); return 1;
    case 9193: set_locators(b.left, r.position); return 1;
    case 25518: {
        // goto_position gets the address of a local copy, so its target cannot change if the
        // block's locator does.
        const int32_t left = b.left;
        goto_position(&left);
        return 1;
    }
    case 25519: {
        const int32_t right = b.right;
        goto_position(&right);
        return 1;
    }
    default: break;
    }
    // Both id ranges map to markers 2 to 8: 9194 - 9192 and 25520 - 25518 are both 2, so each
    // locate key finds what its store key saved.
    if (id >= 9194 && id <= 9200) {
        marker_call(34, int16_t(id - 9192), -1);
        return 1;
    }
    if (id >= 25520 && id <= 25526) {
        marker_call(35, int16_t(id - 25518), 0);
        return 1;
    }
    return 0;
}

// Ctrl alone and Alt alone act like no modifier. The key state is masked to these three modifiers,
// so other bits cannot spoil the match.
int16_t window_key_command(ChildWindow* window, int16_t id)
{
    (void)window;
    if (current_arrangement < 0) return 0;
    switch (key_command_link.modifiers() & (kModCtrl | kModAlt | kModShift)) {
    case 0:
    case kModCtrl:
    case kModAlt: return plain_key(id);
    case kModShift: return shift_key(id);
    case kModCtrl | kModAlt: return ctrl_alt_key(id);
    case kModCtrl | kModShift: return table_key(kCtrlShiftCommands, id);
    case kModCtrl | kModAlt | kModShift: return table_key(kCtrlAltShiftCommands, id);
    default: return 0;   // Alt+Shift
    }
}

// The modifiers choose the action for memory index: none recalls the locators, Shift stores them,
// Ctrl+Alt recalls the track mutes and Ctrl+Alt+Shift stores them. It returns 1 in every case,
// even for an index out of range.
int16_t locator_memory_key(int16_t index)
{
    if (current_arrangement < 0 || index < 0 || index >= kStoredLocators) return 1;
    // Bit 0 of the track state is the live mute, so the memories start at bit 1: index 0 uses
    // 0x0002, index 2 uses 0x0008. Index 14 would reach 0x8000, which is kTrackSoloSavedMute, so
    // kStoredLocators must not exceed 14.
    const int32_t mask = 1 << (index + 1);
    TransportBlock& b = live_transport_block();
    int32_t* left = stored_locator(current_arrangement, kCompanionStoredLeft, index);
    int32_t* right = stored_locator(current_arrangement, kCompanionStoredRight, index);
    switch (key_command_link.modifiers() & (kModCtrl | kModAlt | kModShift)) {
    case kModShift:
        // Testing left is enough: both cells come from the same companion record, so they are null
        // together.
        if (left == nullptr) return 1;
        write_stored(left, b.left);
        write_stored(right, b.right);
        return 1;
    case 0:
        if (left == nullptr) return 1;
        // Raised only around this set_locators call and then put to 0, not to its earlier value.
        transport_state.liveLocators = 1;
        set_locators(read_stored(left), read_stored(right));
        transport_state.liveLocators = 0;
        return 1;
    case kModCtrl | kModAlt | kModShift:
        for_each_current_track([&](TrackRecord* t) {
            // Clears the memory bit before copying the mute into it, so an unmuted track
            // overwrites an older stored mute. With index 1 (mask 0x0004), state 0x0001 becomes
            // 0x0005 and 0x0004 becomes 0.
            t->state = (t->state & ~mask) | ((t->state & kTrackMuted) != 0 ? mask : 0);
        });
        return 1;
    case kModCtrl | kModAlt:
        for_each_current_track([&](TrackRecord* t) {
            // The reverse copy: with mask 0x0004, state 0x0004 becomes 0x0005 and 0x0001 becomes
            // 0. The memory bit survives, so the set can be recalled again.
            t->state = (t->state & ~kTrackMuted) | ((t->state & mask) != 0 ? kTrackMuted : 0);
        });
        // Called once, after the last track has its new mute bit. Storing needs no such call
        // because it leaves the live mutes as they are.
        apply_track_mutes(current_arrangement, 1);
        return 1;
    default: return 1;
    }
}
