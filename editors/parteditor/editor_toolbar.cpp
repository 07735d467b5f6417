/*
 * Draws the part editors' toolbar and turns clicks and keys on it into changed settings, editor
 * functions or loop changes. Each element has a number that links its rectangle, its flag bits,
 * its bitmap and the value returned to the caller. toolbar_click finds the element under the
 * point, changes the state in the toolbar record and redraws that element through
 * draw_toolbar_element_clipped; toolbar_key does the same for commands. A result of 0 means
 * nothing is left for the caller, while some choices are only passed on, in hoveredRow.
 * step_input, called separately, enters queued MIDI messages using the toolbar's lengths.
 */
#include "editors/parteditor/editor_toolbar.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include "editors/functions/event_columns.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/display_filter.h"
#include "editors/parteditor/editor_functions.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/position_field.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_tables.h"
#include "platform/gfx/constants.h"
#include "sequencer/editor_playback.h"
#include "sequencer/transport.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/pointer.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"

namespace {

constexpr int16_t kQuantiseMax = 23;
constexpr int16_t kKindButtonWidth = 110;
constexpr int16_t kFieldWidth = 50;
constexpr int16_t kLocatorChars = 11;
constexpr int kListKindsBitmap = 23;           // the bar bitmap of the list editor's element 20
// Only meaningful as the third or fourth number of a rectangle, where toolbar_element_rect
// replaces it with the toolbar's own edge.
constexpr int16_t kRightEdge = -1;             // an element edge at the toolbar's right or bottom

// Element rectangles from the toolbar's top-left corner; element 21 has none.
constexpr int16_t kElementRects[kToolbarElements + 1][4] = {
    {0, 0, 0, 0},
    {0, 2, 70, 17},     {449, 0, 473, 33},  {0, 18, 70, 36},    {70, 0, 126, 18},   {126, 0, 184, 18},
    {70, 18, 184, 36},  {184, 0, 272, 18},  {184, 18, 272, 36}, {272, 0, 362, 18},  {272, 18, 362, 36},
    {362, 1, 449, 18},  {362, 18, 449, 35}, {593, 0, 613, 33},  {493, 0, 513, 33},  {533, 0, 553, 33},
    {553, 0, 573, 33},  {573, 0, 593, 33},  {513, 0, 533, 33},  {613, 0, 633, 33},  {473, 0, 493, 33},
    {0, 0, -2, -2},     {0, 36, kRightEdge, 54}, {633, 0, 665, 33}, {665, 0, kRightEdge, kRightEdge},
};
// The flag bits of the toggle elements 13..20 and 2.
uint16_t element_bits(int16_t element)
{
    // An element without a flag yields 0, and toggling 0 changes nothing.
    switch (element) {
    case 2: return kToolbarLoop;
    case 13: return kToolbarStepInput;
    case 14: return kToolbarMidiInput;
    case 15: return kToolbarTakePitch;
    case 16: return kToolbarTakeVelocity;
    case 17: return kToolbarTakeRelease;
    case 18: return kToolbarAudition;
    case 19: return kToolbarInsertMode;
    case 20: return kToolbarTall;
    case 21: return kToolbarLaneToggle;
    default: return 0;
    }
}
// The bar bitmap slot of a button element: 2 loop, 13 step input, 14 MIDI input, 15..17 the
// input takes pitch, velocity and release velocity, 18 audition, 19 insert mode, 20 the info
// line, 23 the colour menu.
int button_bitmap(int16_t element, uint8_t type)
{
    switch (element) {
    case 2: return 1;
    case 13: return 0;
    case 14: return 2;
    case 15: return 4;
    case 16: return 5;
    case 17: return 6;
    case 18: return 3;
    case 19: return 7;
    case 20: return type == kListKind ? kListKindsBitmap : 8;
    default: return 24;
    }
}
// The elements of an editor whose first slot holds an audio part.
constexpr bool kAudioElement[kToolbarElements + 1] = {false, false, false, true, true, false, true, true,
                                                      false, true, true};
// The status high nibbles the list editor's six kind buttons filter.
constexpr int16_t kKindButtonNibbles[6] = {9, 0xB, 0xC, 0xE, 0xA, 0xD};

// The record keeps the flags signed. All tests and changes go through this pair as unsigned, so
// that a set top bit is not sign-extended.
uint16_t tb_flags(const PartEditor* e) { return uint16_t(e->toolbar.flags); }
void put_flags(PartEditor* e, uint16_t flags) { e->toolbar.flags = int16_t(flags); }
bool plain_type(const PartEditor* e) { return e->toolbar.kind == kToolbarPlainType; }

const char* text(int32_t n) { return midi_editor_text(n); }

// The bars flag selects the format for the mouse position and both locators, so they switch
// together.
void position_text(const PartEditor* e, int32_t position, char* out)
{
    if ((tb_flags(e) & kToolbarBars) != 0)
        format_bar_position(position, out);
    else
        time_text(position, out);
}

void draw_title_strip(const ClassicRect& r, const char* label)
{
    fill_rect_face_plain(r);
    draw_etched_frame(r);
    set_button_text_colors(true);
    draw_text_aligned({int16_t(r.left + 4), r.top, r.right, r.bottom}, label, 8);
}

void draw_sunken_text(const ClassicRect& r, const char* value)
{
    fill_rect_window(r);
    draw_sunken_frame(r);
    set_list_text_colors(false);
    draw_text_aligned({int16_t(r.left + 3), r.top, int16_t(r.right - 2), r.bottom}, value, 8);
}

// The last 50 units of the rectangle hold the value and the rest the label. For element 9, 272 to
// 362 wide, the value box runs from 312 to 362, inset by one at top and bottom.
void draw_labelled_field(const ClassicRect& r, const char* label, const char* value)
{
    fill_rect_face_plain(r);
    set_button_text_colors(true);
    draw_text_aligned({int16_t(r.left + 3), r.top, int16_t(r.right - kFieldWidth), r.bottom}, label, 8);
    draw_sunken_text({int16_t(r.right - kFieldWidth), int16_t(r.top + 1), r.right, int16_t(r.bottom - 1)}, value);
}

// Must name what length_for_index computes: 0 and 1 are the shortest length, 2 to 7 are shown as
// plain numbers, and from 8 on the name is that of the snap five lower. Index 15 thus shows snap
// 10. Indices above 30 show the name for 30.
void length_text(int16_t index, char* out)
{
    if (index <= 1)
        std::snprintf(out, 16, "%s", snap_name(0));
    else if (index <= 7)
        std::snprintf(out, 16, "%d", index);
    else
        std::snprintf(out, 16, "%s", snap_name(int16_t(std::min<int16_t>(index, 30) - 5)));
}

// Bit 0x8 picks the text for selected events beside the one for all events: mode 4 gives 2107
// without it and 2108 with it. Mode 0 leaves the text empty.
void edit_mode_text(uint16_t flags, char* out)
{
    const bool selected = (flags & 0x8) != 0;
    int32_t n = 0;
    switch (flags & kToolbarEditModeMask) {
    case 2: n = selected ? 2106 : 2105; break;
    case 4: n = selected ? 2108 : 2107; break;
    case 6: n = selected ? 2110 : 2109; break;
    default: break;
    }
    std::snprintf(out, 48, "%s", n != 0 ? text(n) : "");
}

// The text of the pitch display.
void pitch_text(const PartEditor* e, char* out)
{
    const int16_t value = e->toolbar.hoveredRow;
    out[0] = 0;
    // The number form shows any value, even one that is no pitch; the name form below accepts only
    // 0 to 127 and shows a placeholder for the rest, such as -1.
    if ((tb_flags(e) & kToolbarPitchNumber) != 0) {
        std::snprintf(out, 16, "%s %d", text(2111), value);
        return;
    }
    if (value >= 0 && value <= 127) {
        char name[8] = {};
        note_name_field(uint8_t(value), name, e->toolbar.noteNames);
        // Limits the name to five characters; the leading blanks of the fixed-width field are then
        // skipped so that the text starts at the left edge.
        name[5] = 0;
        const char* n = name;
        while (*n == ' ')
            ++n;
        std::snprintf(out, 16, "%s", n);
    } else {
        std::snprintf(out, 16, "====");
    }
}

// A negative only draws all six buttons, otherwise just that one. Each is 2 units narrower than
// its step, so button 2 spans 224 to 332 from the line's left edge.
void draw_kind_buttons(PartEditor* e, const ClassicRect& line, int only)
{
    for (int i = 0; i < 6; ++i) {
        if (only >= 0 && i != only)
            continue;
        const ClassicRect b{int16_t(line.left + 4 + i * kKindButtonWidth), int16_t(line.top + 1),
                            int16_t(line.left + 4 + (i + 1) * kKindButtonWidth - 2), int16_t(line.bottom - 1)};
        const bool on = e->typeFilter[kKindButtonNibbles[i]] != 0;
        draw_button_face(b, text(2123 + i), on ? 0x1 : 0);
        draw_edge3d(b, on);
    }
}

void redraw(PartEditor* e, int16_t element) { draw_toolbar_element_clipped(e, element); }

// The unmasked or selected events of the main slot, as the go-to popup walks them.
EventNode* goto_event(PartEditor* e, int16_t choice)
{
    if (e->mainEntry == nullptr)
        return nullptr;
    EventNode* head = get_edit_list(e->mainEntry->slot);
    // Continuation nodes and hidden events are never a target; choices from 6 on also demand that
    // the event is selected.
    const auto wanted = [choice](const EventNode* n) {
        if (is_continuation_node(n) || (n->flags & kNodeHidden) != 0)
            return false;
        return choice < 6 || (n->flags & kNodeSelected) != 0;
    };
    // Without a current event the walk starts at the list's head: choice 4 then finds the first
    // event and choice 5 finds nothing.
    EventNode* current = e->toolbar.currentList != nullptr ? e->toolbar.currentList : head;
    switch (choice) {
    case 1: {
        // The list ends in a node without a successor. Landing on it means there is no event at or
        // after the song position's place, so nothing is chosen.
        EventNode* n = find_event_at(head, live_transport_block().songPosition);
        return n->next != nullptr ? n : nullptr;
    }
    case 2: case 6:
        for (EventNode* n = head->next; n->next != nullptr; n = n->next)
            if (wanted(n))
                return n;
        return nullptr;
    case 3: case 7: {
        EventNode* found = nullptr;
        // Walks the whole list and keeps the latest match, which is the last event wanted.
        for (EventNode* n = head->next; n->next != nullptr; n = n->next)
            if (wanted(n))
                found = n;
        return found;
    }
    case 4:
        for (EventNode* n = current->next; n != nullptr && n->next != nullptr; n = n->next)
            if (wanted(n))
                return n;
        return nullptr;
    case 5:
        for (EventNode* n = current->prev; n != nullptr && n->prev != nullptr; n = n->prev)
            if (wanted(n))
                return n;
        return nullptr;
    default:
        return nullptr;
    }
}

// Opens just below the element. The callers count the choices from 1 and treat anything lower as
// no choice.
int16_t popup_at(const ClassicRect& r, const char* const* entries, int16_t count)
{
    return popup_menu(entries, count, r.left, int16_t(r.bottom + 1));
}

int16_t popup_of_texts(const ClassicRect& r, const int32_t* numbers, int16_t count)
{
    // The local array limits a menu to 16 entries.
    const char* entries[16];
    for (int16_t i = 0; i < count; ++i)
        entries[i] = text(numbers[i]);
    return popup_at(r, entries, count);
}

// Follow popup: the insert pitch and status from the first selected unmasked event.
void follow_popup(PartEditor* e, const ClassicRect& r)
{
    constexpr int32_t kTexts[4] = {2247, 2248, 2249, 2250};
    const int16_t choice = popup_of_texts(r, kTexts, 4);
    if (choice == 1) {
        put_flags(e, tb_flags(e) & ~kToolbarFollow);
    } else if (choice == 2 || choice == 3) {
        EventNode* found = nullptr;
        // Entries are searched in their order in the editor, so a match in the first entry wins
        // even if another entry has an earlier one.
        for (int i = 0; i < e->entryCount && found == nullptr; ++i)
            for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
                if (!is_continuation_node(n) && (n->flags & (kNodeSelected | kNodeHidden)) == kNodeSelected) {
                    found = n;
                    break;
                }
        if (found == nullptr) {
            show_warning(text(2117));
            return;
        }
        put_flags(e, tb_flags(e) | kToolbarFollow);
        // Choice 2 follows the event's pitch and status. Choice 3 follows the status alone and
        // stores 0xFF, which is no pitch.
        e->toolbar.insertPitch = choice == 2 ? found->data1 : uint8_t(0xFF);
        e->toolbar.insertStatus = uint8_t(found->status & 0xF0);
    }
    redraw(e, 3);
}

// Moves the current event within the main slot, or reports a change of part. The score editor is
// offered only the first seven entries, so it cannot ask for a part change.
void goto_popup(PartEditor* e, const ClassicRect& r)
{
    constexpr int32_t kTexts[9] = {2255, 2256, 2257, 2258, 2259, 2260, 2261, 2262, 2263};
    const int16_t choice = popup_of_texts(r, kTexts, e->toolbar.kind == kScoreEditorType ? 7 : 9);
    // the choice's value for the bar change: 1 next part, 2 previous part, -1 an event (as
    // when no key is hovered)
    e->toolbar.hoveredRow = choice == 8 || choice == 9 ? int16_t(choice - 7) : int16_t(-1);
    if (e->toolbar.hoveredRow > 0)
        return;
    if (EventNode* n = goto_event(e, choice)) {
        e->toolbar.currentList = n;
        redraw(e, 22);
    }
}

void insert_popup(PartEditor* e, const ClassicRect& r)
{
    constexpr int32_t kTexts[7] = {2191, 2166, 8231, 8232, 8202, 8236, 8207};
    const char* entries[7];
    for (int i = 0; i < 7; ++i)
        entries[i] = i < 2 ? text(kTexts[i]) : score_text(kTexts[i]);
    // Only the score editor sees the five entries taken from the score texts.
    const int16_t choice = popup_at(r, entries, e->toolbar.kind == kScoreEditorType ? 7 : 2);
    if (choice < 1)
        return;
    // The hooks may replace the insert values for this one fill. The old values are kept here and
    // restored afterwards, so the toolbar's own choice survives.
    if (choice == 1) {
        const uint8_t pitch = e->toolbar.insertPitch, velocity = e->toolbar.insertVelocity,
                      release = e->toolbar.releaseVelocity;
        if (e->toolbar.insertPitchHook != nullptr)
            e->toolbar.insertPitch = uint8_t(e->toolbar.insertPitchHook(e));
        // Runs after the pitch hook because it is given the pitch that hook has just set. Its
        // single result serves as both velocity and release velocity.
        if (e->toolbar.insertVelocityHook != nullptr)
            e->toolbar.insertVelocity = e->toolbar.releaseVelocity =
                uint8_t(e->toolbar.insertVelocityHook(e, e->toolbar.insertPitch));
        run_editor_function(e, kFunctionFill);
        e->toolbar.insertPitch = pitch, e->toolbar.insertVelocity = velocity, e->toolbar.releaseVelocity = release;
    } else if (choice == 2) {
        run_editor_function(e, kFunctionDeleteFiltered);
    }
    // Tells the caller which entry was taken. The score entries from 3 on do nothing else here,
    // and a cancelled menu returns earlier and leaves the old value.
    e->toolbar.hoveredRow = choice;
}

void mode_popup(PartEditor* e, const ClassicRect& r)
{
    constexpr int32_t kTexts[6] = {2264, 2265, 2266, 2267, 2268, 2269};
    const int16_t choice = popup_of_texts(r, kTexts, 6);
    if (choice < 1)
        return;
    // The first three choices set modes 2, 4 and 6 for all events, the next three the same modes
    // for selected ones. Choice 5 gives mode 4 plus bit 0x8, which edit_mode_text shows as 2108.
    const uint16_t mode = choice == 2 || choice == 5 ? 4 : choice == 3 || choice == 6 ? 6 : 2;
    uint16_t flags = uint16_t((tb_flags(e) & ~(kToolbarEditModeMask | 0x8)) | mode);
    if (choice >= 4)
        flags |= 0x8;
    put_flags(e, flags);
    redraw(e, 6);
}

void insert_kind_popup(PartEditor* e, const ClassicRect& r)
{
    constexpr uint8_t kKinds[10] = {0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01, 0x10, 0x20};
    uint8_t kinds[10];
    int16_t count = 10;
    // A device mixer part offers four kinds, the first of which depends on the part's pan value:
    // 32 below 8, otherwise 96.
    if (e->part != nullptr && e->part->track_class == kTrackClassDeviceMixer) {
        const uint8_t first = e->part->pan < 8 ? 32 : 96;
        const uint8_t mixer[4] = {first, 0xB0, 0xC0, 0xE0};
        std::memcpy(kinds, mixer, 4);
        count = 4;
    } else {
        std::memcpy(kinds, kKinds, sizeof kKinds);
    }
    const char* entries[10];
    for (int16_t i = 0; i < count; ++i)
        entries[i] = event_kind_name(kinds[i]);
    const int16_t choice = popup_at(r, entries, count);
    if (choice < 1)
        return;
    // The names were filled from kinds in the same order, so the choice less one finds the kind in
    // either list.
    e->toolbar.insertKind = kinds[choice - 1];
    redraw(e, 8);
}

// Keeps the loop bit only while it was set and the locators span the least loop.
void loop_follows_locators(PartEditor* e)
{
    const bool on = (tb_flags(e) & kToolbarLoop) != 0 && locators_can_loop(e);
    put_flags(e, on ? tb_flags(e) | kToolbarLoop : tb_flags(e) & ~kToolbarLoop);
    // Called even when the loop stays on, because the slots must be given the new bounds.
    apply_loop_to_slots(e, on);
    redraw(e, 2);
}

// Edits one locator in place through a pointer into the toolbar record, then brings the loop into
// line with it.
void enter_locator(PartEditor* e, int16_t element, const ClassicRect& r, int16_t x)
{
    PositionField field{};
    const bool left = element == 11;
    field.value = left ? &e->toolbar.playStart : &e->toolbar.playEnd;
    field.rect = r;
    field.mode = (tb_flags(e) & kToolbarBars) != 0 ? 1 : 2;
    // Each locator is bounded by the other, so the start cannot pass the end: the left runs from 0
    // to playEnd, the right from playStart upward without a limit.
    field.minimum = left ? 0 : e->toolbar.playStart;
    field.maximum = left ? e->toolbar.playEnd : INT32_MAX;
    field.lastDragPitch = 255;
    enter_position(&field, x);
    // Either hook may be null. It runs before the loop is checked, so a locator it moves is taken
    // into account.
    if (void (*hook)(PartEditor*) = left ? e->toolbar.leftLocatorChanged : e->toolbar.rightLocatorChanged)
        hook(e);
    loop_follows_locators(e);
    redraw(e, element);
}

void toggle_step_input(PartEditor* e)
{
    if ((live_transport_block().recordFlags & kRecordingNow) != 0) {
        show_warning(text(2118));
        return;
    }
    // A press released outside the button leaves the flags as they were, and nothing below may run
    // then.
    if (!track_toolbar_toggle(e, 13, kToolbarStepInput))
        return;
    if ((tb_flags(e) & (kToolbarStepInput | kToolbarMidiInput)) != 0) {
        // Step input depends on MIDI input, so its bit is set as well. toggle_midi_input does the
        // reverse and clears step input when MIDI input goes off.
        put_flags(e, tb_flags(e) | kToolbarMidiInput);
        if (e->toolbar.kind != kScoreEditorType)
            editor_playback_link.begin_edit_undo(e->toolbar.slotMask);
        redraw(e, 14);
        // Discards input that was waiting before the switch, which step_input would otherwise
        // enter as notes.
        flush_midi_input();
    }
}

void toggle_midi_input(PartEditor* e)
{
    if (!track_toolbar_toggle(e, 14, kToolbarMidiInput))
        return;
    if ((tb_flags(e) & kToolbarMidiInput) != 0) {
        flush_midi_input();
    } else {
        put_flags(e, tb_flags(e) & ~kToolbarStepInput);
        redraw(e, 13);
    }
}

}  // namespace

// Only the first entry decides, whatever the later entries hold.
bool slot_is_audio(const PartEditor* e)
{
    return e->mainEntry != nullptr && e->entryCount > 0 && e->entries[0].part != nullptr &&
           e->entries[0].part->track_class == kTrackClassAudio;
}

// Gives an element's rectangle in window coordinates, or false and an empty one when this editor
// lacks the element. With the toolbar at 10, 20, element 7 becomes 194, 20, 282, 38. Drawing and
// hit testing both use it, so an element that is not drawn for audio cannot be clicked either.
bool toolbar_element_rect(const PartEditor* e, int16_t element, ClassicRect* out)
{
    *out = {0, 0, -1, -1};
    if (element < 1 || element > kToolbarElements || element == 21)
        return false;
    // The audio table is filled only up to element 10, so higher numbers are refused outright.
    if (slot_is_audio(e) && (element > 10 || !kAudioElement[element]))
        return false;
    const ClassicRect& t = e->toolbar.rect;
    const int16_t* r = kElementRects[element];
    *out = {int16_t(t.left + r[0]), int16_t(t.top + r[1]), r[2] == kRightEdge ? t.right : int16_t(t.left + r[2]),
            r[3] == kRightEdge ? t.bottom : int16_t(t.top + r[3])};
    return true;
}

// The rectangle is passed by value, so moving its corner by 2 does not affect the caller. Without
// a bitmap the button is still drawn, only blank.
void draw_toolbar_button(plat::gfx::GdiId bitmap, ClassicRect r, bool pressed)
{
    r.left = int16_t(r.left + 2);
    r.top = int16_t(r.top + 2);
    fill_rect_face(r, pressed);
    if (bitmap)
        draw_bitmap_masked(bitmap, int16_t(r.left + 1), int16_t(r.top + 1), 0, 0, false);
    draw_edge3d(r, pressed);
}

// Draws on the current target without clipping; draw_toolbar_element_clipped sets up both for a
// single redraw.
void draw_toolbar_element(PartEditor* e, int16_t element)
{
    ClassicRect r;
    // In a narrow window an element may start beyond the toolbar's edge and is then left out. One
    // that merely reaches over the edge is still drawn.
    if (!toolbar_element_rect(e, element, &r) || r.left > e->toolbar.rect.right || r.top > e->toolbar.rect.bottom)
        return;
    static FontRecord toolbar_font{kFontSmall2, 9, 0};
    select_font(&toolbar_font);
    const uint16_t flags = tb_flags(e);
    const uint8_t type = e->toolbar.kind;
    char value[64] = {};
    switch (element) {
    case 2: case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 23: {
        if ((element == 2 && plain_type(e)) || (element == 23 && type == kScoreEditorType))
            return;
        const plat::gfx::GdiId bitmap =
            editor_tables != nullptr ? editor_tables->barBitmaps[button_bitmap(element, type)] : plat::gfx::GdiId{};
        // Element 23 opens a menu and holds no state, so it is never drawn pressed.
        draw_toolbar_button(bitmap, r, element != 23 && (flags & element_bits(element)) != 0);
        return;
    }
    case 3:
        if (type <= 1)
            draw_button_face(r, text(2280), (flags & kToolbarFollow) != 0 ? 0x1 : 0);
        return;
    case 4: case 5:
        draw_title_strip(r, text(element == 4 ? 2103 : 2104));
        return;
    case 6:
        edit_mode_text(flags, value);
        draw_title_strip(r, value);
        return;
    case 7:
        // INT32_MAX stands for no mouse position, and the field is then drawn empty.
        if (e->toolbar.mousePosition != INT32_MAX)
            position_text(e, e->toolbar.mousePosition, value);
        // Keeps the text now on screen beside the value it came from; a click on the field empties
        // this copy.
        std::snprintf(e->toolbar.shownPosition, sizeof e->toolbar.shownPosition, "%s", value);
        draw_sunken_text(r, value);
        return;
    case 8:
        if (type == kListKind) {
            std::snprintf(value, sizeof value, "%s | %s", text(2112), event_kind_name(uint8_t(e->toolbar.insertKind)));
            draw_title_strip(r, value);
        } else if (type != kToolbarPlainType) {
            pitch_text(e, value);
            draw_sunken_text(r, value);
        }
        // Also reached by the plain type, which draws nothing here, so its copy becomes empty.
        std::snprintf(e->toolbar.shownPitch, sizeof e->toolbar.shownPitch, "%s", value);
        return;
    case 9:
        length_text(e->toolbar.lengthIndex, value);
        draw_labelled_field(r, text(2114), value);
        return;
    case 10:
        std::snprintf(value, sizeof value, "%s", snap_name(e->toolbar.snapIndex));
        draw_labelled_field(r, text(2113), value);
        return;
    case 11: case 12:
        if (plain_type(e))
            return;
        position_text(e, element == 11 ? e->toolbar.playStart : e->toolbar.playEnd, value);
        // Cuts the text to eleven characters to keep it inside the narrow locator field.
        value[kLocatorChars] = 0;
        draw_sunken_text(r, value);
        return;
    case 22:
        // The line exists only while the toolbar is tall; otherwise its place belongs to whatever
        // lies below.
        if ((flags & kToolbarTall) == 0)
            return;
        if (type == kListKind) {
            fill_rect_face_plain(r);
            draw_kind_buttons(e, r, -1);
        } else if (e->toolbar.currentList != nullptr && e->toolbar.currentList->prev != nullptr) {
            fill_rect_face_plain(r);
            draw_info_line(e->toolbar.currentList, &r);
        } else {
            fill_rect_face_plain(r);
            draw_etched_hline(r.left, int16_t(r.bottom - 2), r.right);
        }
        return;
    default:
        return;
    }
}

// Does nothing for an editor without a window. The target and the clip are pushed here and popped
// in reverse order, so the caller's drawing state is kept.
void draw_toolbar_element_clipped(PartEditor* e, int16_t element)
{
    if (!editor_has_window(e))
        return;
    push_and_draw_to(e->window);
    push_clip();
    set_clip_rect(e->toolbar.rect);
    draw_toolbar_element(e, element);
    pop_clip();
    pop_draw_target();
}

// The background goes first because it covers the whole toolbar. The caller must already have
// chosen the target.
void draw_toolbar(PartEditor* e)
{
    fill_rect_face_plain(e->toolbar.rect);
    for (int16_t element = 1; element <= kToolbarElements; ++element)
        draw_toolbar_element(e, element);
}

void set_toolbar_flag(PartEditor* e, int16_t element, uint16_t bits, bool on)
{
    put_flags(e, on ? tb_flags(e) | bits : tb_flags(e) & ~bits);
    redraw(e, element);
}

// Follows the mouse until the button is released and answers whether the flags really changed.
// With flags 0x10 and bits 0x4 the press gives 0x14, leaving the button gives 0x10, and a release
// there answers false. Callers therefore act only after a true result.
bool track_toolbar_toggle(PartEditor* e, int16_t element, uint16_t bits)
{
    ClassicRect r;
    if (!toolbar_element_rect(e, element, &r))
        return false;
    const uint16_t initial = tb_flags(e);
    // The press toggles at once; while the button stays held the element shows the toggled
    // state only with the pointer over it.
    bool inside = true;
    put_flags(e, initial ^ bits);
    redraw(e, element);
    while (poll_step(0) != 0) {
        const bool now = mouse_in_rect(&r.left);
        if (now != inside) {
            inside = now;
            // Written from the initial value rather than toggled again, so crossing the edge many
            // times cannot leave the wrong state.
            put_flags(e, inside ? initial ^ bits : initial);
            redraw(e, element);
        }
    }
    return tb_flags(e) != initial;
}

// Edges count as inside, so neighbours share a border and the lower number wins: 70, 10 from the
// corner belongs to element 1, not 4. Where nothing matches, the last element is returned, and the
// caller has to test its rectangle again.
int16_t toolbar_hit(const PartEditor* e, int16_t x, int16_t y)
{
    for (int16_t element = 1; element <= kToolbarElements; ++element) {
        ClassicRect r;
        if (toolbar_element_rect(e, element, &r) && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)
            return element;
    }
    return kToolbarElements;
}

// Returns the number of the element that took the click, or 0 when it was ignored. The caller may
// still have work to do for the returned element.
int16_t toolbar_click(PartEditor* e, int16_t x, int16_t y, int16_t click_kind)
{
    const int16_t element = toolbar_hit(e, x, y);
    ClassicRect r;
    if (!toolbar_element_rect(e, element, &r) || x < r.left || x > r.right || y < r.top || y > r.bottom)
        return 0;
    // The menus of elements 3 to 6 open only for click kind 1, so other kinds are ignored there.
    const bool plain = click_kind == 1;
    const uint8_t type = e->toolbar.kind;
    switch (element) {
    case 2:
        if (plain_type(e) || !locators_can_loop(e))
            return 0;
        // The slots are told only after the release and only if the state changed, not while the
        // button is being tracked.
        if (track_toolbar_toggle(e, 2, kToolbarLoop))
            apply_loop_to_slots(e, (tb_flags(e) & kToolbarLoop) != 0);
        return 2;
    case 3:
        if (type > 1 || !plain)
            return 0;
        follow_popup(e, r);
        return 3;
    case 4:
        if (!plain)
            return 0;
        goto_popup(e, r);
        return 4;
    case 5:
        if (!plain)
            return 0;
        insert_popup(e, r);
        return 5;
    case 6:
        if (!plain)
            return 0;
        mode_popup(e, r);
        return 6;
    case 7:
        // The displays of positions switch between bars and time.
        put_flags(e, tb_flags(e) ^ kToolbarBars);
        e->toolbar.shownPosition[0] = 0;
        // All elements that can show a position are redrawn, since they share the one format flag.
        for (int16_t n : {7, 22, 11, 12})
            redraw(e, n);
        return 7;
    case 8:
        if (type != kListKind)
            return 0;
        insert_kind_popup(e, r);
        return 8;
    case 9: case 10: {
        int16_t choice = quantise_popup(r.left, int16_t(r.bottom + 1));
        // Choice 0 is a valid index here, so only a negative result means cancelled.
        if (choice < 0)
            return 0;
        if (element == 9) {
            e->toolbar.lengthIndex = choice;
        } else {
            // The score editor does not keep index 5 and takes 4 instead, as set_quantise_index
            // does. Unlike there, a choice here leaves the length index alone.
            e->toolbar.snapIndex = type == kScoreEditorType && choice == 5 ? int16_t(4) : choice;
            if (e->toolbar.redrawEvents != nullptr)
                e->toolbar.redrawEvents(e);
        }
        redraw(e, element);
        return element;
    }
    case 11: case 12:
        if (plain_type(e))
            return 0;
        enter_locator(e, element, r, x);
        return element;
    case 13:
        if (plain_type(e))
            return 0;
        toggle_step_input(e);
        return 13;
    case 14:
        if (plain_type(e))
            return 0;
        toggle_midi_input(e);
        return 14;
    case 15: case 16: case 17: case 18: case 19: case 20:
        if (plain_type(e))
            return 0;
        track_toolbar_toggle(e, element, element_bits(element));
        return element;
    case 22: {
        if ((tb_flags(e) & kToolbarTall) == 0)
            return 0;
        // Nothing is changed here; the result alone tells the caller that the line was hit.
        if (type == kKeyKind)
            return 22;   // the current event's fields, edited by the bar change
        if (type != kListKind)
            return 0;
        // Buttons repeat every 110 units after a margin of 4: a click 230 from the left gives 226
        // / 110, button 2. The gap of 2 after a button counts as part of it.
        const int button = (x - r.left - 4) / kKindButtonWidth;
        if (button < 0 || button >= 6)
            return 0;
        int16_t& entry = e->typeFilter[kKindButtonNibbles[button]];
        entry = entry != 0 ? 0 : 1;
        // Status nibble 8, note off, follows nibble 9, note on, so both are shown or hidden
        // together.
        if (kKindButtonNibbles[button] == 9)
            e->typeFilter[8] = entry;
        // The filter decides which events are shown, so the ranges and the first row are worked
        // out from the new filter before anything is redrawn.
        build_display_filter(e);
        refresh_shown_ranges(e);
        clamp_first_row(e);
        redraw_editor(e, 2);
        if (editor_has_window(e)) {
            push_and_draw_to(e->window);
            draw_kind_buttons(e, r, button);
            pop_draw_target();
        }
        return 22;
    }
    case 23:
        if (type == kScoreEditorType)
            return 0;
        run_arrangement_command(633, 35);
        return 23;
    default:
        return 0;
    }
}

// Handles a command from the keyboard or menu and returns the matching element number as
// toolbar_click does, or 0 if nothing is to follow. The commands in the first switch are also open
// to audio editors, except where a case refuses them.
int16_t toolbar_key(PartEditor* e, int16_t command, int16_t value)
{
    // Opens a field as if it had been double-clicked just inside its corner, so the keyboard takes
    // the same path as the mouse.
    const auto double_click_field = [e](int16_t element) -> int16_t {
        ClassicRect r;
        if (plain_type(e) || !toolbar_element_rect(e, element, &r))
            return 0;
        double_click_state = 2;
        return toolbar_click(e, int16_t(r.left + 2), int16_t(r.top + 2), 2);
    };
    switch (command) {
    case kKeySetQuantise: set_quantise_index(e, value); return 10;
    case 40: set_quantise_index(e, -1); return 10;
    case 41: set_quantise_index(e, -2); return 10;
    case 47: return double_click_field(12);
    case 48: return double_click_field(11);
    case 49:
        if (slot_is_audio(e) || plain_type(e))
            return 0;
        // Only the bit changes here. Nothing is redrawn, and the returned element tells the caller
        // what changed.
        put_flags(e, tb_flags(e) ^ kToolbarTall);
        return 20;
    case kKeyLoop:
        if (!locators_can_loop(e))
            return 0;
        put_flags(e, tb_flags(e) ^ kToolbarLoop);
        apply_loop_to_slots(e, (tb_flags(e) & kToolbarLoop) != 0);
        redraw(e, 2);
        return 2;
    case 51:
        if (e->toolbar.kind == kListKind || plain_type(e))
            return 0;
        put_flags(e, tb_flags(e) ^ kToolbarLaneToggle);
        return 21;
    case 90: e->toolbar.hoveredRow = 4; return 5;
    default: break;
    }
    // Everything below works on MIDI events, so an audio editor stops here.
    if (slot_is_audio(e))
        return 0;
    // The place in this list is the offset from the first quantise function: command 21 stands at
    // index 3 and runs kFunctionQuantise1 + 3.
    constexpr int16_t kQuantiseKeys[7] = {6, 7, 20, 21, 22, 29, 66};
    for (int16_t i = 0; i < 7; ++i)
        if (command == kQuantiseKeys[i]) {
            run_editor_function(e, int16_t(kFunctionQuantise1 + i));
            return 5;
        }
    switch (command) {
    case 14: run_editor_function(e, 6); return 5;
    case 15: run_editor_function(e, 3); return 5;
    case 25: run_editor_function(e, 17); return 5;
    case 65: run_editor_function(e, 22); return 5;
    case 23: run_editor_function(e, 33); return 5;
    case 24: run_editor_function(e, 51); return 5;
    case 26: run_editor_function(e, 32); return 5;
    case 28: run_editor_function(e, 34); return 5;
    case 43: run_editor_function(e, kFunctionEventCommand); return 5;
    case 42: run_editor_function(e, 13); return 0;
    // An unknown command is handed on as element 5 with hoveredRow at -1, so no earlier choice is
    // mistaken for a new one.
    default: e->toolbar.hoveredRow = -1; return 5;
    }
}

// A step of 0 or more is the new index itself, -1 goes one down and -2 one up; other negative
// values keep the index. The result is held within 0 to 23.
void set_quantise_index(PartEditor* e, int16_t step)
{
    int16_t index = e->toolbar.snapIndex;
    if (step >= 0)
        index = step;
    else if (step == -1)
        index = int16_t(index - 1);
    else if (step == -2)
        index = int16_t(index + 1);
    index = std::clamp<int16_t>(index, 0, kQuantiseMax);
    if (e->toolbar.kind == kScoreEditorType && index == 5)
        index = 4;
    e->toolbar.snapIndex = index;
    // The length follows the snap: snap 10 gives length index 15, which length_for_index turns
    // back into snap 10. This holds from snap 3 up, since lower length indices are plain tick
    // counts.
    e->toolbar.lengthIndex = int16_t(index + 5);
    redraw(e, 9);
    redraw(e, 10);
    if (e->toolbar.redrawEvents != nullptr)
        e->toolbar.redrawEvents(e);
}

bool locators_can_loop(const PartEditor* e)
{
    // Equal or reversed locators give a span of 0 or less and so fail the test against the
    // smallest loop.
    return e->toolbar.playEnd - e->toolbar.playStart >= get_snap_ticks(kLoopSnapIndex);
}

// Bit n of the mask stands for slot n, so 0x5 reaches slots 0 and 2. The bounds are passed when
// switching off as well.
void apply_loop_to_slots(PartEditor* e, bool on)
{
    for (int16_t slot = 0; slot < kPlayerSlots; ++slot)
        if ((uint32_t(e->toolbar.slotMask) & (1u << slot)) != 0)
            set_slot_loop(slot, e->toolbar.playStart, e->toolbar.playEnd, on);
}

// Takes at most one message from the queue per call and answers 1 when it was entered. A message
// that is then refused has still left the queue.
int16_t step_input(PartEditor* e, TrackRecord* part)
{
    if (slot_is_audio(e) || e->mainEntry == nullptr)
        return 0;
    const uint32_t message = pop_midi_input();
    if (message == 0)
        return 0;
    StepInputRecord r{};
    r.editSlot = e->mainEntry->slot;
    // Kinds 0 and 1 take both lengths from the drum map entry of the insert pitch, and fall back
    // to the toolbar's indices if there is none. The pitch itself is passed as the override; -1
    // means no override for the other kinds.
    if (e->toolbar.kind <= 1 && editor_playback_link.drum_map_entry != nullptr) {
        const DrumMapEntry* d = editor_playback_link.drum_map_entry(e->toolbar.insertPitch);
        r.stepLength = d != nullptr ? get_snap_ticks(d->lengthIndex) : int16_t(length_for_index(e->toolbar.lengthIndex));
        r.insertLength = d != nullptr ? get_snap_ticks(d->quantiseIndex) : get_snap_ticks(e->toolbar.snapIndex);
        r.drumOverride = e->toolbar.insertPitch;
    } else {
        r.stepLength = int16_t(length_for_index(e->toolbar.lengthIndex));
        r.insertLength = get_snap_ticks(e->toolbar.snapIndex);
        r.drumOverride = -1;
    }
    r.insertOn = (tb_flags(e) & kToolbarInsertMode) != 0 ? 1 : 0;
    r.stepPosition = e->stepPosition;
    r.part = part;
    // The message is packed with its first byte lowest: 0x00643C90 unpacks to 0x90, 0x3C, 0x64 and
    // 0.
    for (int i = 0; i < 4; ++i)
        r.message[i] = uint8_t(message >> (8 * i));
    // This is the global overload that takes the record, not a call back into this function. The
    // position moves on only when it succeeds, so a refused message leaves no gap.
    if (::step_input(&r) == 0)
        return 0;
    e->stepPosition += r.stepLength;
    return 1;
}

// Returns ticks. Up to 7 the index is the length itself, with 0 and below raised to 1 so that a
// length is never empty; from 8 on it is the snap five lower, so 8 means snap 3.
int32_t length_for_index(int16_t index)
{
    if (index <= 0)
        return 1;
    if (index <= 7)
        return index;
    return get_snap_ticks(int16_t(index - 5));
}

// Counts up from bit 0, so 0x28 gives 3. An empty mask gives -1, which callers must test before
// using the result as a slot.
int16_t lowest_set_bit(uint32_t mask)
{
    for (int16_t bit = 0; bit < 32; ++bit)
        if ((mask & (1u << bit)) != 0)
            return bit;
    return -1;
}
