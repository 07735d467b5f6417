/*
 * Lays out and draws the rows of a part editor whose vertical axis is pitch: the keyboard column,
 * the row lines and the notes. A pitch becomes a y position through the keyRows table, measured
 * from firstRow, the pitch at the top, and pitches fall towards the bottom. The editor reaches
 * most of this through the table from key_kind_operations. The held keys live in keyList:
 * update_pressed_keys brings it in line with the MIDI input and draws the changes, and
 * draw_keyboard_rows draws the listed keys again after it repaints the column.
 */
#include "editors/parteditor/key_rows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_neighbours.h"
#include "sequencer/midi_input.h"
#include "services/memory.h"
#include "shell/dialogs/number_text.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/child_windows.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"

namespace {

constexpr int32_t kMaxPixels = 65535;
constexpr int16_t kLeastBar = 5;
constexpr int16_t kWhiteKeyPart = 14;    // the white keys' part right of the black keys
constexpr int16_t kBlackKeyInset = 16;
constexpr int16_t kPenButtonFace = 3;
constexpr int16_t kBrushShadow = 272;
constexpr int16_t kChannelBrushes[7] = {262, 264, 266, 263, 265, 267, 268};

// The clamp keeps the table index in range, so a pitch beyond either end gets the position of
// pitch 0 or 127.
int16_t units(int32_t pitch) { return editor_tables->keyRows[std::clamp(pitch, 0, 127)]; }

// With no part set on the editor, each note counts as its own.
bool own_part(const PartEditor* e, const EventNode* n) { return e->part == nullptr || n->part == e->part; }


// y of a pitch's row without the one-pixel inset of key_pitch_y.
int16_t row_top(const PartEditor* e, int32_t pitch)
{
    return int16_t((units(pitch) - units(e->firstRow)) * e->rowHeight + e->eventRect.top);
}

void fill_in_state(const ClassicRect& r, int16_t state, bool white)
{
    // Pressed and released are the same inversion, so a release restores the key only if exactly
    // one press was drawn before it. Hovered and normal paint over whatever is there.
    switch (state) {
    case kKeyReleased: case kKeyPressed: invert_rect(r); break;
    case kKeyHovered: select_brush(kBrushShadow); fill_rect(r); break;
    default:
        if (white) {
            fill_rect_face_plain(r);
        } else {
            fill_rect_black(r);
        }
        break;
    }
}

// Cuts the name to five characters and drops the blanks, so out needs room for six bytes. A name
// of three or more characters starting with C gets a small c: "C-1" becomes "c-1".
void label_text(int16_t pitch, char* out)
{
    char name[8] = {};
    note_name_field(uint8_t(pitch), name, 0);
    name[5] = 0;
    int n = 0;
    for (const char* c = name; *c != 0; ++c)
        if (*c != ' ')
            out[n++] = *c;
    out[n] = 0;
    if (n >= 3 && out[0] == 'C')
        out[0] = 'c';
}

}  // namespace

bool is_white_key(int32_t pitch)
{
    constexpr bool kWhite[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    // The second modulo keeps the index positive for negative pitches: -1 gives -1, then 11, a
    // white key.
    return kWhite[((pitch % 12) + 12) % 12];
}

int16_t event_brush(const EventNode* n)
{
    if ((n->flags & kNodeSelected) != 0)
        return kBrushHighlight;
    // Seven brushes serve sixteen channels, so they repeat: channel nibble 9 takes index 2, brush
    // 266, as nibble 2 does.
    return kChannelBrushes[(n->status & 0x0F) % 7];
}

bool key_note_shown(PartEditor*, const EventNode* n)
{
    return (n->flags & kNodeHasLength) != 0 && (n->flags & kNodeHidden) == 0 && (n->status & 0xF0) == 0x90;
}

int16_t key_event_y(PartEditor* e, const EventNode* n) { return key_pitch_y(e, n->data1); }

// Turns a distance in table units below the top row back into a pitch. The walk goes down from
// firstRow and takes the first pitch at or past that distance; -1 means the distance lies below
// pitch 0.
int16_t key_row_pitch(PartEditor* e, int16_t unit_row)
{
    const int32_t wanted = units(e->firstRow) + unit_row;
    for (int32_t p = std::clamp<int32_t>(e->firstRow, 0, 127); p >= 0; --p)
        if (units(p) >= wanted)
            return int16_t(p);
    return -1;
}

// True means only that the event is a note. Either horizontal edge may still be -1, for no edge,
// and the caller must test for it as draw_note does.
bool key_note_rect(PartEditor* e, const EventNode* n, ClassicRect* out)
{
    if ((n->status & 0xF0) != 0x90)
        return false;
    const int32_t per_pixel = std::max<int16_t>(1, e->ticksPerPixel);
    const int16_t top = key_event_y(e, n);
    // The sum is done in 64 bits so that position plus length cannot overflow. With 2 ticks per
    // pixel, a note 100 ticks after displayStart begins 50 pixels right of the event area's left
    // edge; one that starts earlier gets a smaller x.
    const auto edge = [&](int64_t ticks) {
        // Past 65535 pixels, or past what a window coordinate holds: no edge.
        const int64_t x = (ticks - e->displayStart) / per_pixel;
        const int64_t at = x + e->eventRect.left;
        return x > kMaxPixels || at > INT16_MAX || at < INT16_MIN ? int16_t(-1) : int16_t(at);
    };
    int16_t left = edge(n->position);
    int16_t right = edge(int64_t(n->position) + uint16_t(n->length));
    // Very short notes are widened so they stay visible: edges 100 and 102 become 100 and 105. A
    // missing edge is left alone, because -1 is not a coordinate.
    if (left != -1 && right != -1 && right - left < kLeastBar)
        right = int16_t(left + kLeastBar);
    *out = {left, top, right, int16_t(top + e->rowHeight - 2)};
    return true;
}

void draw_note(PartEditor* e, EventNode* n)
{
    ClassicRect r;
    if (!key_note_rect(e, n, &r) || r.left == -1 || r.right == -1)
        return;
    const bool own = own_part(e, n);
    select_pen(own ? kPenBlack : kPenButtonFace);
    // Low rows have no room for a shadow, so the bar grows upwards instead: at row height 3 it
    // goes from one pixel tall to two.
    if (e->rowHeight < 4) {
        r.right = int16_t(r.right - 1);
        r.top = int16_t(r.top - 1);
    } else {
        const int16_t old_right = r.right;
        // The bar gives up two pixels on the right for its shadow. With edges 100 and 110 the bar
        // ends at 108, the vertical shadow line is at 109 and the horizontal one runs from 101 to
        // 109.
        r.right = int16_t(r.right - 2);
        select_pen(kPenShadow);
        draw_hline(int16_t(r.left + 1), int16_t(r.bottom + 1), int16_t(old_right - 1));
        draw_vline(int16_t(r.right + 1), int16_t(r.top + 1), int16_t(r.bottom + 1));
        // The shadow lines changed the pen, so the outline pen has to be selected again before the
        // bar is drawn.
        select_pen(own ? kPenBlack : kPenButtonFace);
    }
    select_brush(event_brush(n));
    if (own) {
        draw_rectangle(r);
    } else {
        ClassicRect inner = r;
        inset_rect(inner, 1);
        fill_rect(inner);
        draw_rect_outline(r);
    }
}

void draw_note_clipped(PartEditor* e, EventNode* n)
{
    push_clip();
    set_clip_rect(e->eventRect);
    draw_note(e, n);
    pop_clip();
}

static FontRecord key_label_font{kFontSmall2, 9, 0};

void draw_key_label(const ClassicRect& r, int16_t pitch, int16_t row_height, int16_t state)
{
    char name[8];
    label_text(pitch, name);
    // The labels' own font: a redraw outside a paint finds another one selected.
    select_font(&key_label_font);
    const int16_t x = int16_t(r.left + (std::strlen(name) >= 3 ? 16 : 19));
    const ClassicRect text{x, r.top, r.right, r.bottom};
    if (row_height > 4) {
        set_bk_mode(1);
        draw_text_aligned(text, name, 9);
        return;
    }
    // A label does not fit in a row this low, so its box reaches over the neighbouring rows by 3
    // pixels each way at height 4 and by 4 below that.
    const int16_t grow = row_height == 4 ? 3 : 4;
    ClassicRect box{int16_t(x - 1), int16_t(r.top - grow), r.right, int16_t(r.bottom + grow)};
    // The text stays inside its box, so that drawing it again over an inverted key restores it.
    push_clip();
    ClassicRect clip, area = box;
    // The box is cut to the clip already in force, such as the column set by draw_key, so the
    // label cannot spill out of it. An empty clip rectangle leaves the box whole.
    get_clip_rect(clip);
    if (clip.right > clip.left)
        intersect_rect(clip, area);
    set_clip_rect(area);
    if (state == kKeyPressed) {
        ClassicRect inner = box;
        inset_rect(inner, 2);
        fill_rect_black(inner);
    } else if (state == kKeyHovered) {
        ClassicRect inner = box;
        inset_rect(inner, 1);
        select_brush(kBrushShadow);
        fill_rect(inner);
    } else {
        // Normal and released both repaint the box, unlike the key faces, where a release inverts
        // the press back.
        fill_rect_face_plain(box);
    }
    select_pen(kPenBlack);
    draw_rect_outline(box);
    set_button_text_colors(true);
    draw_text_aligned(text, name, 9);
    if (state == kKeyPressed || state == kKeyHovered) {
        select_pen(kPenShadow);
        draw_vline(int16_t(box.left + 1), int16_t(box.top + grow), int16_t(box.bottom - grow));
    }
    pop_clip();
}

// Bit 4 of parts asks for the keyboard column and bit 1 for the row lines; the keyboard is also
// left out when listWidth is not positive.
void draw_keyboard_rows(PartEditor* e, const ClassicRect*, int16_t parts)
{
    const ClassicRect& k = e->columnRect;
    const bool keyboard = (parts & 4) != 0 && e->listWidth > 0;
    const bool rows = (parts & 1) != 0;
    const int16_t h = e->rowHeight;
    if (keyboard)
        fill_rect_face_plain(k);
    // Pitches run downwards, so the walk can end once a row starts well below the lower of the two
    // areas. The margin is 14 pixels at row height 6.
    const int16_t stop = int16_t(std::max(k.bottom, e->eventRect.bottom) + 2 * h + 2);
    for (int32_t p = std::clamp<int32_t>(e->firstRow, 0, 127); p >= 0; --p) {
        const int16_t y = row_top(e, p);
        if (y > stop)
            break;
        const int cls = p % 12;
        // C and F have no black key directly below them, so the line parting them from B and E is
        // drawn here, 9 pixels under the row top at height 6. The other white keys are parted by
        // the line through the middle of a black key.
        if (cls == 0 || cls == 5) {
            const int16_t line = int16_t(y + h + h / 2);
            if (keyboard && line < k.bottom)
                draw_etched_hline(int16_t(k.left - 1), line, int16_t(k.right + 1));
            if (rows && line < e->eventRect.bottom) {
                select_pen(kPenShadow);
                draw_hline(e->eventRect.left, line, e->eventRect.right);
            }
        } else if (!is_white_key(p)) {
            // A key cut by the keyboard's bottom edge is drawn to the edge only (the lane's
            // label is below it).
            if (keyboard && y < k.bottom) {
                const ClassicRect black{k.left, y, int16_t(k.right - kBlackKeyInset),
                                        std::min<int16_t>(int16_t(y + h - (h % 2)), k.bottom)};
                fill_rect_black(black);
                if (y + h / 2 < k.bottom)
                    draw_etched_hline(int16_t(black.right + 1), int16_t(y + h / 2), k.right);
                select_pen(kPenButtonFace);
                draw_vline(black.right, black.top, black.bottom);
            }
            if (rows && y + h / 2 < e->eventRect.bottom) {
                if (editor_grid_pattern)
                    select_pattern_brush(editor_grid_pattern);
                select_pen(15);
                draw_hline(e->eventRect.left, int16_t(y + h / 2), e->eventRect.right);
            }
        }
        if (cls == 0 && keyboard && y + h < k.bottom)
            draw_key_label({int16_t(k.left - 1), y, int16_t(k.right - 1), int16_t(y + h + h / 2 - 2)}, int16_t(p), h,
                           kKeyReleased);
    }
    if (!keyboard)
        return;
    // Pressed keys are drawn by inversion, so this must follow the fresh fill of the column and is
    // skipped when the column was not repainted. The hovered key comes last and paints over a
    // pressed one.
    for (EventNode* n = e->keyList.next; n != nullptr; n = n->next)
        draw_key(e, n->data1, kKeyPressed);
    if (e->hoveredKey >= 0)
        draw_key(e, e->hoveredKey, kKeyHovered);
}

void draw_key(PartEditor* e, int16_t pitch, int16_t state)
{
    if (e->toolbar.kind != kKeyKind || pitch < 0 || pitch > 127)
        return;
    const ClassicRect& k = e->columnRect;
    const int16_t h = e->rowHeight;
    const int16_t y = key_pitch_y(e, pitch);
    // A key that does not fit wholly between the column's top and bottom is not drawn in any
    // state.
    if (y < k.top || y + h > k.bottom)
        return;
    push_clip();
    set_clip_rect(k);
    const int cls = pitch % 12;
    if (is_white_key(pitch)) {
        const int16_t c = h > 5 ? 0 : h >= 4 ? 1 : 2;
        // A white key is filled as two pieces, the wide part right of the black keys and the strip
        // beside them. They must not overlap, since inverting a shared pixel twice would undo it.
        ClassicRect right{int16_t(k.right - kWhiteKeyPart), int16_t(y - 1 - (h > 4 ? 1 : 0)), int16_t(k.right - 1),
                          int16_t(y + h - c)};
        if (h < 5 && cls == 2)
            right.bottom = int16_t(right.bottom - 1);
        if (h < 5 && cls == 11)
            right.top = int16_t(right.top + 1);
        const int16_t even = h % 2 == 0 ? 1 : 0;
        const int16_t more = h > 4 ? 2 : 0;
        ClassicRect left{int16_t(k.left + 1), 0, int16_t(right.left - 1), 0};
        // The strip reaches as far as the neighbouring black keys allow. At height 6 the right
        // part spans y-2 to y+6; C and F take y+1 to y+6, E and B take y-2 to y+3, and D, G and A,
        // with black keys on both sides, take y+1 to y+3.
        if (cls == 0 || cls == 5) {
            left.top = int16_t(y + even), left.bottom = right.bottom;
        } else if (cls == 4 || cls == 11) {
            left.top = right.top, left.bottom = int16_t(y + even + more);
        } else {
            left.top = int16_t(y + even), left.bottom = int16_t(y + even + more);
        }
        fill_in_state(right, state, true);
        // In very low rows the strip can vanish: at height 2 a C would have its top at y+1 and its
        // bottom at y.
        if (left.bottom >= left.top)
            fill_in_state(left, state, true);
        if (cls == 0)
            draw_key_label({int16_t(k.left - 1), int16_t(y - 1), int16_t(k.right - 1), int16_t(y + h + h / 2 - 3)}, pitch,
                           h, state);
    } else {
        const ClassicRect black{int16_t(k.left + 1), y, int16_t(k.right - kBlackKeyInset - 1), int16_t(y + h - (h % 2) - 2)};
        fill_in_state(black, state, false);
        if (state == kKeyNormal) {
            select_pen(kPenWhite);
            draw_vline(black.right, black.top, black.bottom);
        }
    }
    pop_clip();
}

// Moves firstRow by n pitches, up for direction 1 and down for 2, and returns the distance in
// table units for the caller. Going up past 127 is refused with 0, while going down stops at the
// lowest position.
int16_t scroll_key_rows(PartEditor* e, int16_t n, int16_t direction)
{
    const int32_t old = e->firstRow;
    int32_t top = old;
    if (direction == 1) {
        if (old + n > 127)
            return 0;
        top = old + n;
        // The top row must be a white key. One step from a black key reaches one: from 60 up by 1
        // gives 61, then 62.
        if (!is_white_key(top))
            top = std::min(top + 1, 127);
    } else if (direction == 2) {
        const int32_t lowest = 127 - e->rowScroller.maximum;
        top = std::max<int32_t>(old - n, lowest);
        // Goes one further down from a black key, or back up if that would pass the limit: from 62
        // down by 1 gives 61, then 60, but 62 again when the lowest is 61.
        if (!is_white_key(top))
            top = top - 1 >= lowest ? top - 1 : top + 1;
    } else {
        return 0;
    }
    e->firstRow = top;
    return int16_t(std::abs(units(old) - units(top)));
}

// When no note is shown the result is lowest 127 and highest 0, so a caller can tell an empty
// range by lowest being above highest.
void note_pitch_range(PartEditor* e, int16_t* lowest, int16_t* highest)
{
    *lowest = 127, *highest = 0;
    for (int i = 0; i < e->entryCount; ++i)
        for (EventNode* n = get_edit_list(e->entries[i].slot)->next; n->next != nullptr; n = n->next)
            if (!is_continuation_node(n) && e->ops.isShown(e, n)) {
                *lowest = std::min<int16_t>(*lowest, n->data1);
                *highest = std::max<int16_t>(*highest, n->data1);
            }
}

EditorKindOps key_kind_operations()
{
    // The entries are matched by position, so their order must follow the fields of EditorKindOps;
    // the clipped note drawing comes before the plain one.
    return {key_note_shown,   key_event_y, [](PartEditor* e, int32_t pitch) { return key_pitch_y(e, pitch); }, key_row_pitch,    key_note_rect,
            draw_note_clipped, draw_note,  draw_keyboard_rows, scroll_key_rows, note_pitch_range};
}

// Only keys whose state differs from keyList are drawn. This keeps presses and releases in pairs,
// which the inversion in draw_key depends on. Without a window the list is still kept up to date.
void update_pressed_keys(PartEditor* e, bool release_all)
{
    const bool draw = editor_has_window(e);
    if (draw)
        push_and_draw_to(e->window);
    if (release_all) {
        // The keys are drawn before the list is cleared, because the list is what tells which ones
        // are pressed.
        for (EventNode* n = e->keyList.next; n != nullptr; n = n->next)
            if (draw)
                draw_key(e, n->data1, kKeyReleased);
        clear_keyed_notes(&e->keyList);
    } else {
        for (int16_t key = 0; key < 128; ++key) {
            // Without an input table no key counts as held, so the keys still listed are released.
            const bool held = input_key_table != nullptr && input_key_table[key] != 0;
            if (held == (find_keyed_note(&e->keyList, uint8_t(key)) != nullptr))
                continue;
            if (held && add_keyed_note(&e->keyList, uint8_t(key)) == 0) {
                out_of_memory = 0;
                if (draw)
                    pop_draw_target();
                abort_part_editor(e, 1);
            }
            if (!held)
                remove_keyed_note(&e->keyList, uint8_t(key));
            if (draw)
                draw_key(e, key, held ? kKeyPressed : kKeyReleased);
        }
    }
    if (draw)
        pop_draw_target();
}
