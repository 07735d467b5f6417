/*
 * Runs the style panel as one modeless window that mirrors style_state. An item event passes
 * through panel_handler and the shared dialog code to panel_item, which calls an action;
 * show_state then copies the record back into the items, so a refused input disappears from the
 * display. Changes made elsewhere set a bit in g_refresh, and the panel redraws from the record on
 * its next tick event. The player's requests enter through style_panel_notify and end in the same
 * select_style and select_pattern as the user's. install_style_panel must run first, since it
 * hands over the notifier and the refresh byte.
 */
#include "sequencer/style/style_panel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>

#include "framework/ui/windows/classic_window.h"
#include "sequencer/engine_startup.h"
#include "sequencer/style/style_file_commands.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_state.h"
#include "shell/commands/main_commands.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"

namespace {

constexpr int16_t kMaxPatterns = 32;
constexpr int16_t kNoStyleShown = kFirstStyleSlot - 1;

ChildWindow* g_panel = nullptr;
// The refresh byte the player sets (bit kRefreshStylePanel) and the panel clears on its tick.
uint8_t g_refresh = 0;

// The real-time lock for the length of an action: no tick runs meanwhile (inside a tick the
// entry does not wait).
class TickHeld {
public:
    // Holds nest: select_style keeps one while select_pattern takes another. The answer of the
    // entry is therefore kept and handed back to the matching leave.
    TickHeld() : entered_(enter_rt_lock()) {}
    ~TickHeld() { leave_rt_lock(entered_); }
    TickHeld(const TickHeld&) = delete;
    TickHeld& operator=(const TickHeld&) = delete;

private:
    int16_t entered_;
};

// An atomic OR, because the player sets bits in the same byte from the tick; a plain read and
// write could lose one of them.
void ask_redraw() { std::atomic_ref<uint8_t>(g_refresh).fetch_or(kRefreshStylePanel); }

void format_slot(int32_t value, char* buffer)
{
    // Values below slot 17 stand for no style and show as a dash; show_state puts 16 here for that
    // case.
    if (value < kFirstStyleSlot) {
        std::snprintf(buffer, 16, "-");
        return;
    }
    // The slot with the display name of its style, kept in the arrangement's end record.
    const TrackRecord* end = value <= kLastStyleSlot ? arrangement_table.heads[value] : nullptr;
    while (end != nullptr && end->next != nullptr) end = end->next;
    // The longest text, such as "31 " with nine characters of the name, takes 13 bytes with its
    // terminator and fits the 16 of the buffer. An empty slot or an unnamed style shows the number
    // alone.
    if (end != nullptr && end->name[0] != '\0')
        std::snprintf(buffer, 16, "%d %.9s", static_cast<int>(value), end->name);
    else
        std::snprintf(buffer, 16, "%d", static_cast<int>(value));
}

// The range starts at 16, one below the first style slot, so that the field has a value for "no
// style".
ItemValueRecord g_slot_value{kNoStyleShown, 1, kNoStyleShown, kLastStyleSlot, format_slot, nullptr};
ItemValueRecord g_count_value{0, 1, 0, kMaxPatterns, nullptr, nullptr};

// Sorted by id. The labels are texts of the setup block.
const char* panel_label(int16_t n) { return item_number(uint16_t(kStylePanelFirstText + n)); }
const char* panel_pattern_label(int16_t n) { return item_number(uint16_t(kStylePanelPatternTexts + n)); }

// Drawing puts the texts in place of the numbers, so each opening starts from this table
// (the texts go with the language module).
const DialogItem kItems[] = {
    {kStylePanelEnabled, kItemCheckBox, panel_label(0), kItemUp, 0},
    {kStylePanelSlot, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&g_slot_value)},
    {kStylePanelSlotLabel, kItemStaticText, panel_label(1), kItemUp, 0},
    {kStylePanelCount, kItemValueRight, nullptr, kItemUp, reinterpret_cast<intptr_t>(&g_count_value)},
    {kStylePanelCountLabel, kItemStaticText, panel_label(2), kItemUp, 0},
    {kStylePanelFirstPattern + 0, kItemTextToggle, panel_pattern_label(0), kItemUp, 0},
    {kStylePanelFirstPattern + 1, kItemTextToggle, panel_pattern_label(1), kItemUp, 0},
    {kStylePanelFirstPattern + 2, kItemTextToggle, panel_pattern_label(2), kItemUp, 0},
    {kStylePanelFirstPattern + 3, kItemTextToggle, panel_pattern_label(3), kItemUp, 0},
    {kStylePanelFirstPattern + 4, kItemTextToggle, panel_pattern_label(4), kItemUp, 0},
    {kStylePanelFirstPattern + 5, kItemTextToggle, panel_pattern_label(5), kItemUp, 0},
    {kStylePanelFirstPattern + 6, kItemTextToggle, panel_pattern_label(6), kItemUp, 0},
    {kStylePanelFirstPattern + 7, kItemTextToggle, panel_pattern_label(7), kItemUp, 0},
    {kStylePanelFill, kItemPushButton, panel_label(3), kItemUp, 0},
    {kStylePanelCapture, kItemCheckBox, panel_label(4), kItemUp, 0},
    {kStylePanelLoadStyle, kItemPushButton, panel_label(5), kItemUp, 0},
    {kStylePanelSaveStyle, kItemPushButton, panel_label(6), kItemUp, 0},
    {kStylePanelSaveStyleAs, kItemPushButton, panel_label(7), kItemUp, 0},
    {kStylePanelLoadSet, kItemPushButton, panel_label(8), kItemUp, 0},
    {kStylePanelSaveSet, kItemPushButton, panel_label(9), kItemUp, 0},
    {kStylePanelDefaultSettings, kItemPushButton, panel_label(10), kItemUp, 0},
    {kStylePanelLoadSettings, kItemPushButton, panel_label(11), kItemUp, 0},
    {kStylePanelSaveSettings, kItemPushButton, panel_label(12), kItemUp, 0},
};
constexpr int16_t kItemCount = static_cast<int16_t>(sizeof kItems / sizeof kItems[0]);
// The working copy that the open window draws and changes. There is a single copy, which is enough
// because open_style_panel does not make a second window.
DialogItem g_items[kItemCount];

// The lowest style slot that holds an arrangement, or -1 when none does; show_state uses it to
// decide whether there is a set to save.
int16_t first_loaded_style_slot()
{
    for (int16_t slot = kFirstStyleSlot; slot <= kLastStyleSlot; ++slot)
        if (arrangement_table.heads[slot] != nullptr) return slot;
    return -1;
}

// A fill needs exactly eight patterns: a style of seven also has an index 6, but there it is an
// ordinary pattern. The switch timing and the pattern selection mode must allow it too. The same
// test enables the button and guards style_panel_fill.
bool fill_possible()
{
    const StyleState& s = style_state;
    return s.patternCount == kStylePanelPatterns && (s.switchTiming == 1 || s.switchTiming == 2) &&
           s.patternSelect < 2;
}

// The items from the record.
void show_state(ChildWindow* w)
{
    // Reads the record afresh on each call and keeps no copy, so it may be called after any
    // change, whoever made it.
    const StyleState& s = style_state;
    set_value(w, kStylePanelEnabled, s.enabled != 0 ? 1 : 0);
    set_value(w, kStylePanelCapture, s.captureOn != 0 ? 1 : 0);
    set_value(w, kStylePanelSlot, s.styleSlot >= kFirstStyleSlot ? s.styleSlot : kNoStyleShown);
    set_value(w, kStylePanelCount, s.patternCount);
    for (int16_t i = 0; i < kStylePanelPatterns; ++i) {
        const auto id = static_cast<int16_t>(kStylePanelFirstPattern + i);
        // A current pattern of -1, or one of 8 and above, matches no button, and all eight are
        // shown off.
        set_value(w, id, s.currentPattern == i ? 1 : 0);
        // With four patterns the buttons 0 to 3 are enabled and 4 to 7 disabled. Patterns from 8
        // on have no button here.
        enable_item(w, id, i < s.patternCount);
    }
    enable_item(w, kStylePanelFill, fill_possible());
    // The slot is checked against both limits before it indexes the arrangement table, as the
    // record may hold a value that is no style slot.
    const bool style = s.styleSlot >= kFirstStyleSlot && s.styleSlot <= kLastStyleSlot &&
                       arrangement_table.heads[s.styleSlot] != nullptr;
    enable_item(w, kStylePanelSaveStyle, style);
    enable_item(w, kStylePanelSaveStyleAs, style);
    enable_item(w, kStylePanelSaveSet, first_loaded_style_slot() >= kFirstStyleSlot);
    // Drawn last, when the values and the enabled states are all in place.
    for (const DialogItem& item : g_items) draw_item(w, item.id);
}

int16_t panel_item(ChildWindow* w, int16_t id)
{
    switch (id) {
    case kStylePanelEnabled:
        // The new state is the opposite of the record, not of the check box, so a box that lags
        // behind the player cannot invert the meaning of a click.
        style_panel_enable(style_state.enabled == 0);
        break;
    case kStylePanelCapture:
        style_panel_capture(style_state.captureOn == 0);
        break;
    case kStylePanelSlot:
        // A slot without a style is refused, and the field shows the style in use again.
        style_panel_select_style(static_cast<int16_t>(get_number_item(w, id)));
        break;
    case kStylePanelCount:
        style_panel_set_pattern_count(static_cast<int16_t>(get_number_item(w, id)));
        break;
    case kStylePanelFill:
        style_panel_fill();
        break;
    case kStylePanelLoadStyle: case kStylePanelSaveStyle: case kStylePanelSaveStyleAs: case kStylePanelLoadSet:
    case kStylePanelSaveSet: case kStylePanelDefaultSettings: case kStylePanelLoadSettings:
    case kStylePanelSaveSettings:
        style_panel_file_command(id);
        break;
    default:
        // Items 40 to 47 are the patterns 0 to 7; item 46 therefore chooses the fill pattern
        // directly, without the checks of style_panel_fill. Other ids change nothing.
        if (id >= kStylePanelFirstPattern && id < kStylePanelFirstPattern + kStylePanelPatterns)
            style_panel_select_pattern(static_cast<int16_t>(id - kStylePanelFirstPattern));
        break;
    }
    // Runs after refused actions as well, which is what puts the old value back into the item.
    show_state(w);
    return 1;
}

int16_t panel_open(ChildWindow* w)
{
    g_panel = w;
    return 1;
}

void panel_close(ChildWindow* w)
{
    // Compared first, so that the closing of some other window cannot make the panel forget its
    // own.
    if (g_panel == w) g_panel = nullptr;
}

// The shared dialog handling with the panel's own callbacks, whatever modal run is open.
int16_t panel_handler(ChildWindow* w, int16_t event)
{
    // The bit is cleared before the redraw: a change that arrives during show_state sets it again
    // and is shown on the next tick. Cleared afterwards, that change would be lost. The other bits
    // of the byte stay.
    if (event == kEventTick && (std::atomic_ref<uint8_t>(g_refresh).fetch_and(
                                    static_cast<uint8_t>(~kRefreshStylePanel)) & kRefreshStylePanel) != 0)
        show_state(w);
    DialogRunner& runner = dialog_runner();
    // The runner is shared with modal dialogs. Its callbacks are kept in a local copy and put back
    // after the event, so nested calls unwind in order; otherwise a modal dialog's events would
    // reach the panel's functions.
    const DialogCallbacks kept = runner.callbacks;
    runner.callbacks = DialogCallbacks{};
    runner.callbacks.open = panel_open;
    runner.callbacks.close = panel_close;
    runner.callbacks.item = panel_item;
    const int16_t answer = dialog_event_handler(w, event);
    runner.callbacks = kept;
    return answer;
}

}  // namespace

int16_t style_pattern_count(int16_t slot)
{
    // An empty or foreign slot counts as having no patterns, so callers need no check of their
    // own.
    if (slot < kFirstStyleSlot || slot > kLastStyleSlot || arrangement_table.heads[slot] == nullptr) return 0;
    const TrackRecord* track = get_track(0, slot);
    int16_t n = 0;
    // Counting starts at the first part behind the track record, which is itself no pattern. The
    // limit of 32 also bounds the walk.
    for (const TrackRecord* p = track != nullptr ? track->part_next : nullptr; p != nullptr && n < kMaxPatterns;
         p = p->part_next)
        ++n;
    return n;
}

void style_panel_enable(bool on)
{
    TickHeld held;
    style_state.enabled = on ? 1 : 0;
    // Switched off while running, the players end with their patterns; switched on, they
    // start at the next locate.
    if (!on && is_running() != 0) end_style_loops();
    ask_redraw();
}

namespace {

bool select_pattern(int16_t pattern, int16_t mode);

// With switch_now while running, the voices go over to the new style through a pattern switch
// (at the switch position, as for a pattern); the notifier's pattern request follows its
// style request and does that instead.
bool select_style(int16_t slot, bool switch_now)
{
    // Refused before anything is changed; the redraw request brings the field back to the style in
    // use.
    if (slot < kFirstStyleSlot || slot > kLastStyleSlot || arrangement_table.heads[slot] == nullptr) {
        ask_redraw();
        return false;
    }
    TickHeld held;
    StyleState& s = style_state;
    // Choosing the style already in use succeeds without touching the pattern count, so a count
    // set by hand survives it.
    if (s.styleSlot != slot) {
        s.styleSlot = slot;
        s.patternCount = style_pattern_count(slot);
        // A pattern the new style lacks becomes 0: coming from pattern 5 to a style of four
        // patterns gives 0. A value of -1 stays, and is read as 0 in the two lines below.
        if (s.currentPattern >= s.patternCount) s.currentPattern = 0;
        s.fillReturn = s.currentPattern < 0 ? 0 : s.currentPattern;
        // While stopped the changed record is enough. The tick is still held here, so the slot and
        // the switch request reach the player together.
        if (switch_now && is_running() != 0) select_pattern(s.currentPattern < 0 ? 0 : s.currentPattern, kSwitchOnRequest);
    }
    ask_redraw();
    return true;
}

}  // namespace

bool style_panel_select_style(int16_t slot) { return select_style(slot, true); }

void style_panel_set_pattern_count(int16_t count)
{
    TickHeld held;
    // Limited to 0..32, so 40 becomes 32. The count holds until select_style takes another slot or
    // a file command counts the parts again.
    style_state.patternCount = count < 0 ? 0 : (count > kMaxPatterns ? kMaxPatterns : count);
    ask_redraw();
}

namespace {

bool select_pattern(int16_t pattern, int16_t mode)
{
    StyleState& s = style_state;
    // With a pattern count of 0 every pattern is refused here, which covers styles without parts.
    if (pattern < 0 || pattern >= s.patternCount) return false;
    TickHeld held;
    bool done = true;
    // While stopped the pattern is written directly. While running the player decides, and a 0
    // from switch_style_pattern means that the request was refused.
    if (is_running() == 0) s.currentPattern = pattern;
    else done = switch_style_pattern(pattern, mode) != 0;
    // The fill does not become its own return pattern: going from pattern 2 to 6 leaves fillReturn
    // at 2. A refused switch leaves it alone as well.
    if (done && pattern != kStyleFillPattern) s.fillReturn = pattern;
    ask_redraw();
    return done;
}

}  // namespace

bool style_panel_select_pattern(int16_t pattern) { return select_pattern(pattern, kSwitchNormal); }

bool style_panel_fill()
{
    if (!fill_possible()) return false;
    StyleState& s = style_state;
    // Set before the switch, because select_pattern leaves fillReturn alone for pattern 6. A
    // second fill during a fill keeps the first return pattern.
    if (s.currentPattern != kStyleFillPattern) s.fillReturn = s.currentPattern < 0 ? 0 : s.currentPattern;
    return style_panel_select_pattern(kStyleFillPattern);
}

void style_panel_file_command(int16_t item)
{
    StyleState& s = style_state;
    struct Command {
        int16_t item, action, selector;
    };
    // Built on each call, so that the two save commands carry the slot in use at that moment.
    const Command commands[] = {
        {kStylePanelLoadStyle, 0, -1},
        {kStylePanelSaveStyle, kStyleSaveToOwnFile, s.styleSlot},
        {kStylePanelSaveStyleAs, kStyleSaveAs, s.styleSlot},
        {kStylePanelLoadSet, 0, kStyleSetSelector},
        {kStylePanelSaveSet, 1, 0},
        {kStylePanelDefaultSettings, 0, kStyleSettingsSelector},
        {kStylePanelLoadSettings, 0, kStyleSettingsSelector + 1},
        {kStylePanelSaveSettings, 1, kStyleSettingsSelector},
    };
    // The heads before the command. A load is recognised afterwards by a head pointer that
    // differs, which needs no answer from the command and also works for sets that fill several
    // slots.
    const TrackRecord* before[kLastStyleSlot + 1] = {};
    for (int16_t slot = kFirstStyleSlot; slot <= kLastStyleSlot; ++slot) before[slot] = arrangement_table.heads[slot];
    for (const Command& c : commands) {
        if (c.item != item) continue;
        // Without a file command entry nothing can have been loaded, so the steps that follow a
        // load are left out.
        if (s.fileCommandFn == nullptr) return;
        // The holder lives for this call alone; the shared table stands in when the record points
        // at none.
        StyleTableHolder holder{s.programTable != nullptr ? s.programTable : &style_program_table};
        s.fileCommandFn(c.action, c.selector, &holder);
        break;
    }
    int16_t loaded = -1;
    for (int16_t slot = kFirstStyleSlot; slot <= kLastStyleSlot && loaded < 0; ++slot)
        if (arrangement_table.heads[slot] != nullptr && arrangement_table.heads[slot] != before[slot]) loaded = slot;
    // A load may have replaced the style in use; without one the (first) style loaded is taken.
    {
        TickHeld held;
        if (s.styleSlot >= kFirstStyleSlot && s.styleSlot <= kLastStyleSlot &&
            arrangement_table.heads[s.styleSlot] != nullptr) {
            s.patternCount = style_pattern_count(s.styleSlot);
            // If the replaced style had six patterns with 5 current and the new one has four, the
            // pattern becomes 0; a style without parts gives -1, no pattern.
            if (s.currentPattern >= s.patternCount) s.currentPattern = s.patternCount > 0 ? 0 : -1;
        }
    }
    // Taken without a pattern switch; a style already chosen is not changed for the one just
    // loaded.
    if (s.styleSlot < kFirstStyleSlot && loaded >= kFirstStyleSlot) select_style(loaded, false);
    ask_redraw();
}

void style_panel_capture(bool on)
{
    style_state.captureOn = on ? 1 : 0;
    ask_redraw();
}

// Called from the tick, where the lock entry in the actions does not wait. Codes other than these
// two are ignored.
void style_panel_notify(int16_t code, int16_t value, int16_t, int16_t)
{
    if (code == kNotifySelectStyle) select_style(value, false);
    else if (code == kNotifySelectPattern) select_pattern(value, kSwitchOnRequest);
}

void install_style_panel()
{
    StyleState& s = style_state;
    s.notifyFn = style_panel_notify;
    s.refreshFlags = &g_refresh;
    s.notifyChanges = 1;
    // The links are read, one entry is replaced and the whole is put back, so the other commands
    // keep theirs.
    MainCommandLinks links = main_command_links();
    links.open_style_panel = [] { open_style_panel(); };
    set_main_command_links(links);
}

ChildWindow* open_style_panel()
{
    if (g_panel != nullptr) {
        bring_window_to_top(g_panel);
        return g_panel;
    }
    const int16_t args[16] = {};
    // Must come before the window is made: drawing has altered the copy of an earlier opening, and
    // its items would start with old texts.
    std::copy(std::begin(kItems), std::end(kItems), g_items);
    // A "#" with a decimal number is the Windows form for naming a resource by its id, here
    // "#1618".
    const std::string name = "#" + std::to_string(kStylePanelTemplate);
    ChildWindow* w = open_shell_dialog(panel_handler, ChildWindow::kSecondDialogProc | ChildWindow::kEnabledWithAll, 0,
                                       args, ChildWindow::kTemplateDialog, name.c_str(), g_items, kItemCount);
    if (w == nullptr) return nullptr;
    g_panel = w;
    // The template makes the window hidden, as a modeless panel is made before it is shown.
    bring_window_to_top(w);
    set_value(w, kStylePanelSlotLabel, 0);   // a static text shows its item's text
    set_value(w, kStylePanelCountLabel, 0);
    show_state(w);
    return w;
}

void close_style_panel()
{
    if (g_panel != nullptr) destroy_dialog_window(g_panel);
    // Cleared here too, so that the next opening makes a new window whether or not the destruction
    // came through panel_close.
    g_panel = nullptr;
}

ChildWindow* style_panel_window() { return g_panel; }
