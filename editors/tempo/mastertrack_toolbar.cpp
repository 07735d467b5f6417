/*
 * Builds, draws and runs the tempo-track toolbar: popup menus, two snap buttons, six toggles and
 * three readouts. toolbar_build fills in texts, callbacks and owners and toolbar_layout the
 * rectangles; both must have run before the toolbar is painted or clicked. toolbar_click offers a
 * click to one control after another until one takes it, and that control runs its menu or waits
 * for the release before it returns. Choices come back through the popup callbacks, and those of
 * the function menu end in toolbar_function, which edits the MastertrackState that the toolbar's
 * owner points to. The first snap button's index also drives the position rounding offered to the
 * editors.
 */
#include "editors/tempo/mastertrack_toolbar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "editors/tempo/mastertrack_files.h"
#include "editors/tempo/mastertrack_processing.h"
#include "sequencer/transport.h"
#include "shell/commands/file_menu.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/pointer.h"
#include "song/time/tempo_map.h"

namespace {

constexpr int32_t kTextGotoEntries = 16392;     // six
constexpr int32_t kTextFormatEntries = 16398;   // five
constexpr int32_t kTextGridEntries = 16407;     // thirteen
constexpr int32_t kTextFunctionEntries = 16420; // 0..2, then 4..6 from 16423, 8..17 from 16426
constexpr int32_t kTextLastFunction = 16525;
constexpr int32_t kTextFirstSnap = 16441;
constexpr int32_t kTextSecondSnap = 16442;
constexpr int32_t kTextFormatCaption = 16484;
constexpr int32_t kTextGotoCaption = 16489;
constexpr int32_t kTextFunctionCaption = 16490;
constexpr int32_t kTextUndoRepeat = 16491;
constexpr int32_t kTextUndoThinOut = 16436;
constexpr int32_t kTextUndoSmooth = 16437;
constexpr int32_t kTextLoadTitle = 16519;
constexpr int32_t kTextSaveTitle = 16520;
constexpr int32_t kTextAudioCaption = 16526;
constexpr int16_t kFollowSignature = 22;        // the snap setting of one bar of the signature
// One value per entry of the grid menu, in menu order: entry 5 gives 8, entry 12 gives 100.
// grid_tolerance indexes it with the menu's current entry, so table and menu must keep the same
// length and order.
constexpr int32_t kGridPercent[13] = {0, 1, 2, 3, 4, 8, 12, 16, 24, 48, 64, 96, 100};
constexpr int16_t kSnapBox = 49;
constexpr int16_t kFilePathBytes = 260;

// Rectangles of the controls relative to the toolbar's top-left corner (left, top, right, bottom).
constexpr ClassicRect kGotoRect{3, 2, 71, 17};
constexpr ClassicRect kFunctionsRect{71, 2, 139, 17};
constexpr ClassicRect kFormatRect{71, 19, 139, 34};
constexpr ClassicRect kReadoutRects[3] = {{145, 2, 249, 17}, {145, 19, 249, 34}, {249, 2, 323, 17}};
constexpr ClassicRect kSnapRects[2] = {{329, 2, 408, 17}, {329, 19, 408, 34}};
constexpr ClassicRect kGridRect{249, 19, 323, 34};
// In index order, which is not left to right: the fourth toggle stands second from the left.
// kToggleBitmaps is indexed the same way, so both tables must be reordered together.
constexpr ClassicRect kToggleRects[6] = {{414, 0, 434, 33}, {454, 0, 474, 33}, {474, 0, 494, 33},
                                         {434, 0, 454, 33}, {494, 0, 514, 33}, {514, 0, 534, 33}};
// The first toggle shows the part editors' info-line button.
constexpr int16_t kToggleBitmaps[6] = {0, 1501, 1503, 1502, 1507, 1508};
constexpr ClassicRect kAudioRect{3, 19, 71, 34};

ClassicRect offset(const ClassicRect& r, const ClassicRect& by)
{
    return ClassicRect{int16_t(r.left + by.left), int16_t(r.top + by.top), int16_t(r.right + by.left), int16_t(r.bottom + by.top)};
}


// Spins until no button is held, so the press that worked a cell is over before the caller goes
// on.
void wait_release()
{
    while (mastertrack_pointer.held() != 0) {}
}

// Each bitmap is loaded on first use and kept for the life of the program, so repaints cost no
// further load. Whatever the load returned is kept, and the same number is not tried again. Number
// 0 loads the bitmap named INFO.
plat::gfx::GdiId cell_bitmap(int16_t number)
{
    struct Loaded {
        int16_t number;
        plat::gfx::GdiId bitmap;
    };
    static std::vector<Loaded> loaded;
    for (const Loaded& l : loaded)
        if (l.number == number) return l.bitmap;
    const plat::gfx::GdiId bitmap = number > 0 ? load_bitmap(number) : load_bitmap_by_name("INFO");
    loaded.push_back({number, bitmap});
    return bitmap;
}

// A null font selects the small font. The text is inset by 2 pixels at the sides and 1 at top and
// bottom, which keeps it off the frame.
void draw_text_in(const ClassicRect& r, const char* text, int16_t align, void (*font)())
{
    (font != nullptr ? font : mastertrack_select_small_font)();
    set_bk_mode(1);
    set_current_color(0);
    ClassicRect inner{int16_t(r.left + 2), int16_t(r.top + 1), int16_t(r.right - 2), int16_t(r.bottom - 1)};
    draw_text_aligned(inner, text, align);
}

// Valid only for popups whose owner toolbar_build has set; the popup callbacks rely on it.
MastertrackToolbar* toolbar_of(MastertrackPopup* popup) { return static_cast<MastertrackToolbar*>(popup->owner); }

// Moves the check mark to the current entry and makes that entry the button's caption. It ignores
// the reason passed in, because doing this again when the menu opens or closes changes nothing.
void grid_chosen(MastertrackPopup* popup, int16_t)
{
    for (std::string& e : popup->entries)
        if (!e.empty() && e[0] == kMarkChecked) e[0] = ' ';
    if (popup->current >= 0 && popup->current < int16_t(popup->entries.size())) {
        const std::string& e = popup->entries[size_t(popup->current)];
        if (e[0] != kMarkGreyed) popup->entries[size_t(popup->current)][0] = kMarkChecked;
        // An entry is its mark character followed by the menu text. The caption starts at the
        // third character, so it drops the mark and the first character of the text.
        popup->caption = e.size() > 2 ? e.substr(2) : std::string();
    }
}

// A reason of 0 means an entry was chosen, 1 that the menu is about to open or has closed. The
// marks are rebuilt from time_format in both cases, so they also follow a format set from outside
// the menu.
void format_chosen(MastertrackPopup* popup, int16_t how)
{
    MastertrackToolbar* t = toolbar_of(popup);
    if (how == 0) toolbar_set_time_format(t, uint8_t(popup->current));
    for (int16_t i = 0; i < int16_t(popup->entries.size()); ++i) mastertrack_popup_mark(popup, i, i == t->time_format ? kMarkChecked : ' ');
}

// Runs the entry only for reason 0. The marks are refreshed either way, since an edit can change
// which entries apply.
void function_chosen(MastertrackPopup* popup, int16_t how)
{
    MastertrackToolbar* t = toolbar_of(popup);
    if (how == 0) toolbar_function(t, popup->current);
    toolbar_function_marks(t);
}

bool shell_load_choice(char* path)
{
    return choose_song_file(path, "*.mtk", mastertrack_text(kTextLoadTitle)) != 0;
}
bool shell_save_choice(char* path)
{
    return choose_song_file_to_save(path, "*.mtk", mastertrack_text(kTextSaveTitle)) != 0;
}

}  // namespace

// File choosers and dialogs are called through this table, so they can be replaced;
// reset_mastertrack_toolbar_link must list the same defaults in the same order.
MastertrackToolbarLink mastertrack_toolbar_link{shell_load_choice, shell_save_choice, mastertrack_repeat_dialog, mastertrack_fit_dialog};
void reset_mastertrack_toolbar_link()
{
    mastertrack_toolbar_link = MastertrackToolbarLink{shell_load_choice, shell_save_choice, mastertrack_repeat_dialog, mastertrack_fit_dialog};
}

// ---- Push cells

void cell_init(MastertrackCell* cell, bool toggle, int16_t kind, const char* caption, void (*font)(), int16_t bitmap)
{
    // Sets only the look and kind of the cell; rectangle, callbacks, state and flags stay as they
    // were.
    cell->toggle = toggle ? 1 : 0;
    cell->kind = kind;
    cell->caption = caption != nullptr ? caption : "";
    cell->font = font;
    cell->bitmap = bitmap;
}

void cell_set_callbacks(MastertrackCell* cell, void (*press)(MastertrackCell*), void (*release)(MastertrackCell*), void* owner)
{
    cell->press = press;
    cell->release = release;
    cell->owner = owner;
}

bool cell_press(MastertrackCell* cell)
{
    if (cell->press == nullptr) return false;
    cell->press(cell);
    return true;
}

bool cell_release(MastertrackCell* cell)
{
    if (cell->release == nullptr) return false;
    cell->release(cell);
    return true;
}

uint8_t cell_state(const MastertrackCell* cell) { return cell->state; }

// The callbacks run only on a real change, after the new state is stored and painted, so a
// callback sees the cell as it now is. Setting the state it already has does nothing.
void cell_set_state(MastertrackCell* cell, uint8_t state)
{
    if (cell->state == state) return;
    cell->state = state;
    cell_paint(cell);
    if (state != 0) cell_press(cell);
    else cell_release(cell);
}

// A toggle flips on the press and has run its callback before the button is let go. A push cell
// calls press at once and release after the button comes up, wherever the pointer is by then.
bool cell_click(MastertrackCell* cell, const MastertrackMouse& mouse)
{
    if (mouse.button != 1 || !point_in_rect(mouse.x, mouse.y, cell->rect)) return false;
    if (cell->toggle != 0) {
        cell_set_state(cell, cell->state != 0 ? 0 : 1);
        wait_release();
        return true;
    }
    const bool enabled = (cell->flags & 1) != 0;
    if (enabled) cell_paint(cell, true);
    cell_press(cell);
    wait_release();
    if (enabled) cell_paint(cell, false);
    cell_release(cell);
    return true;
}

// Bit 2 of flags decides whether the cell is drawn at all. A toggle that is on looks the same as a
// pressed cell.
void cell_paint(const MastertrackCell* cell, bool pressed)
{
    if ((cell->flags & 4) == 0) return;
    const ClassicRect& r = cell->rect;
    const bool down = pressed || cell->state != 0;
    fill_rect_face_plain(r);
    if (down) draw_sunken_frame(r);
    else draw_raised_frame(r);
    if (cell->kind == kCellBitmap) {
        draw_bitmap_centered(r, cell_bitmap(cell->bitmap), 0, 0);
        return;
    }
    draw_text_in(r, cell->caption.c_str(), 10, cell->font);
}

void cell_place(MastertrackCell* cell, const ClassicRect& rect) { cell->rect = rect; }

// ---- Popup buttons

void mastertrack_popup_entries(MastertrackPopup* popup, const int32_t* numbers, int count)
{
    popup->entries.clear();
    for (int i = 0; i < count; ++i) {
        // A separator takes up an index like any other entry, so menu indices stay equal to
        // positions in the numbers array.
        if (numbers[i] == 0) {
            popup->entries.emplace_back(kMarkSeparator);
            continue;
        }
        popup->entries.push_back(std::string(" ") + mastertrack_text(numbers[i]));
    }
}

// Replaces the first character, which popup_entries reserved as a blank. Separators are left
// alone, and an index out of range is ignored, so callers may mark entries a menu lacks.
void mastertrack_popup_mark(MastertrackPopup* popup, int16_t index, char status)
{
    if (index < 0 || index >= int16_t(popup->entries.size())) return;
    std::string& e = popup->entries[size_t(index)];
    if (e != kMarkSeparator && !e.empty()) e[0] = status;
}

// Stores the choice before calling back with reason 0, because the callbacks read the entry from
// current.
void mastertrack_popup_select(MastertrackPopup* popup, int16_t index)
{
    if (index < 0 || index >= int16_t(popup->entries.size())) return;
    popup->current = index;
    if (popup->callback != nullptr) popup->callback(popup, 0);
}

bool mastertrack_popup_click(MastertrackPopup* popup, const MastertrackMouse& mouse)
{
    if (mouse.button != 1 || (popup->flags & 4) == 0 || !point_in_rect(mouse.x, mouse.y, popup->rect)) return false;
    mastertrack_popup_paint(popup, true);
    // Lets the callback bring marks up to date before the menu shows them. The text pointers are
    // collected only afterwards, as changing an entry could move its characters.
    if (popup->callback != nullptr) popup->callback(popup, 1);
    std::vector<const char*> texts;
    for (const std::string& e : popup->entries) texts.push_back(e.c_str());
    const int16_t chosen = popup_menu(texts.data(), int16_t(texts.size()), popup->rect.left, int16_t(popup->rect.bottom + 1));
    // popup_menu counts entries from 1; a result below 1 leaves the current entry and runs
    // nothing.
    if (chosen >= 1) mastertrack_popup_select(popup, int16_t(chosen - 1));
    if (popup->callback != nullptr) popup->callback(popup, 1);
    // Painted last, so a caption changed by the choice shows on the button.
    mastertrack_popup_paint(popup, false);
    return true;
}

void mastertrack_popup_paint(const MastertrackPopup* popup, bool pressed)
{
    if ((popup->flags & 4) == 0) return;
    draw_popup_frame(popup->rect, true, pressed);
    ClassicRect text = popup->rect;
    text.right = int16_t(text.right - kArrowWidth);
    draw_text_in(text, popup->caption.c_str(), 0, mastertrack_select_small_font);
}

// ---- Snap buttons

void mastertrack_snap_button_paint(const MastertrackSnapButton* button)
{
    const ClassicRect& r = button->rect;
    fill_rect_face_plain(r);
    // The sunken box with the snap name takes the right 49 pixels: in a button from 329 to 408 it
    // starts at 359, and the caption ends at 358.
    const ClassicRect box{int16_t(r.right - kSnapBox), r.top, r.right, r.bottom};
    draw_sunken_frame(box);
    draw_text_in(ClassicRect{r.left, r.top, int16_t(box.left - 1), r.bottom}, button->caption.c_str(), 0, mastertrack_select_small_font);
    draw_text_in(box, snap_name(button->index), 10, mastertrack_select_list_font);
}

// Stores the choice in this button alone and calls nothing back. toolbar_click carries it over to
// the other button where needed.
bool mastertrack_snap_button_click(MastertrackSnapButton* button, const MastertrackMouse& mouse)
{
    if (mouse.button != 1 || !point_in_rect(mouse.x, mouse.y, button->rect)) return false;
    const char* names[kSnapEntries];
    for (int16_t i = 0; i < kSnapEntries; ++i) names[i] = snap_name(i);
    popup_settings.columns = 3;
    // The menu counts from 1 and the index from 0, hence the offset here and its reverse when the
    // choice is read.
    popup_settings.current_entry = int16_t(button->index + 1);
    const int16_t chosen = popup_menu(names, kSnapEntries, mouse.x, mouse.y);
    if (chosen >= 1 && chosen <= kSnapEntries) button->index = int16_t(chosen - 1);
    mastertrack_snap_button_paint(button);
    return true;
}

// ---- The toolbar

void toolbar_layout(MastertrackToolbar* t, const ClassicRect& rect)
{
    // Only stores rectangles; nothing is drawn until toolbar_paint.
    t->rect = rect;
    t->go_to.rect = offset(kGotoRect, rect);
    t->functions.rect = offset(kFunctionsRect, rect);
    t->format.rect = offset(kFormatRect, rect);
    t->grid.rect = offset(kGridRect, rect);
    t->audio.rect = offset(kAudioRect, rect);
    for (int i = 0; i < 3; ++i) t->readout[i] = offset(kReadoutRects[i], rect);
    for (int i = 0; i < 2; ++i) t->snap[i].rect = offset(kSnapRects[i], rect);
    for (int i = 0; i < 6; ++i) cell_place(&t->toggles[i], offset(kToggleRects[i], rect));
}

void toolbar_build(MastertrackToolbar* t)
{
    // Sized for the longest menu, the functions: 3 entries, a separator, 3, a separator, 10 and 1
    // make 19.
    int32_t numbers[19];
    for (int i = 0; i < 6; ++i) numbers[i] = kTextGotoEntries + i;
    mastertrack_popup_entries(&t->go_to, numbers, 6);
    t->go_to.caption = mastertrack_text(kTextGotoCaption);
    for (int i = 0; i < 5; ++i) numbers[i] = kTextFormatEntries + i;
    mastertrack_popup_entries(&t->format, numbers, 5);
    t->format.caption = mastertrack_text(kTextFormatCaption);
    t->format.callback = format_chosen;
    t->format.current = t->time_format;
    // 0..2, separator, 4..6, separator, 8..17, 18
    int n = 0;
    // Text numbers run on across the separators while menu indices skip them: text offset 3
    // becomes entry 4, and offset 6 becomes entry 8. toolbar_function and toolbar_function_marks
    // use the menu indices, so moving an entry here means changing both.
    for (int i = 0; i < 3; ++i) numbers[n++] = kTextFunctionEntries + i;
    numbers[n++] = 0;
    for (int i = 3; i < 6; ++i) numbers[n++] = kTextFunctionEntries + i;
    numbers[n++] = 0;
    for (int i = 6; i < 16; ++i) numbers[n++] = kTextFunctionEntries + i;
    numbers[n++] = kTextLastFunction;
    mastertrack_popup_entries(&t->functions, numbers, n);
    t->functions.caption = mastertrack_text(kTextFunctionCaption);
    t->functions.callback = function_chosen;
    t->audio.caption = mastertrack_text(kTextAudioCaption);
    for (int i = 0; i < 13; ++i) numbers[i] = kTextGridEntries + i;
    mastertrack_popup_entries(&t->grid, numbers, 13);
    t->grid.caption = "xxxxx";
    t->grid.callback = grid_chosen;
    // Replaces the placeholder caption with the text of the current grid entry and checks that
    // entry.
    grid_chosen(&t->grid, 0);
    for (MastertrackPopup* p : {&t->go_to, &t->format, &t->functions, &t->grid, &t->audio}) p->owner = t;
    t->snap[0].caption = mastertrack_text(kTextFirstSnap);
    t->snap[1].caption = mastertrack_text(kTextSecondSnap);
    for (int i = 0; i < 6; ++i) cell_init(&t->toggles[i], true, kCellBitmap, nullptr, nullptr, kToggleBitmaps[i]);
    for (std::string& s : t->readout_text) s.clear();
    // -2 differs from -1, the value for nothing to show, so the first call with either redraws.
    t->shown_position = -2;
    t->shown_value = -2;
}

void toolbar_paint(MastertrackToolbar* t)
{
    fill_rect_face_plain(ClassicRect{t->rect.left, t->rect.top, t->rect.right, int16_t(t->rect.bottom - 1)});
    // The fill has wiped the readouts. Forgetting the shown values forces the call below to draw
    // all three again, without a position or value until the next update.
    t->shown_position = -2;
    t->shown_value = -2;
    for (const ClassicRect& r : t->readout) draw_sunken_frame(r);
    toolbar_show_readouts(t, -1, -1);
    for (MastertrackPopup* p : {&t->go_to, &t->format, &t->functions, &t->grid}) mastertrack_popup_paint(p);
    if (t->audio_attached != 0) mastertrack_popup_paint(&t->audio);
    for (const MastertrackCell& c : t->toggles) cell_paint(&c);
    for (const MastertrackSnapButton& b : t->snap) mastertrack_snap_button_paint(&b);
}

bool toolbar_click(MastertrackToolbar* t, const MastertrackMouse& m)
{
    for (MastertrackPopup* p : {&t->go_to, &t->format, &t->functions, &t->grid})
        if (mastertrack_popup_click(p, m)) return true;
    if (t->audio_attached != 0 && mastertrack_popup_click(&t->audio, m)) return true;
    for (MastertrackCell& c : t->toggles)
        if (cell_click(&c, m)) return true;
    for (int i = 0; i < 2; ++i) {
        const int16_t before = t->snap[i].index;
        if (!mastertrack_snap_button_click(&t->snap[i], m)) continue;
        const int16_t chosen = t->snap[i].index;
        // The button has already stored the new index. The old one is put back so that
        // set_snap_index sees a change and treats both buttons alike.
        t->snap[i].index = before;
        // The first button sets both, the second only itself: with both at 10, choosing 12 in the
        // first gives 12 and 12, and then 7 in the second gives 12 and 7.
        if (i == 0) set_snap_index(t, chosen);
        else t->snap[1].index = chosen;
        mastertrack_snap_button_paint(&t->snap[i]);
        return true;
    }
    return false;
}

namespace {
void show_readout(MastertrackToolbar* t, int i, const char* text)
{
    t->readout_text[i] = text;
    const ClassicRect& r = t->readout[i];
    const ClassicRect inner{int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 1), int16_t(r.bottom - 1)};
    // Fills only inside the frame, which toolbar_paint draws once and this must not erase.
    fill_rect_window(inner);
    draw_text_in(inner, text, 10, mastertrack_select_list_font);
}
}  // namespace

// Redraws only what differs from the last call, so it can be called on every pointer move. The
// second readout keeps format 0, the first follows the chosen format, and the third shows the
// value, or nothing for -1.
void toolbar_show_readouts(MastertrackToolbar* t, int32_t position, int32_t value)
{
    char text[kPositionTextBytes], shorter[kShortTextBytes];
    if (position != t->shown_position) {
        t->shown_position = position;
        position_text(0, position, text, shorter, false);
        show_readout(t, 1, text);
        // Formats other than 0 need the time, which comes from the working copy's tempo events.
        // Without a position or an owner it is -1.
        const int32_t time = position < 0 || t->owner == nullptr ? -1 : mastertrack_time_at(t->owner, position);
        position_text(t->time_format, t->time_format == 0 ? position : time, text, shorter, false);
        show_readout(t, 0, text);
    }
    if (value != t->shown_value) {
        t->shown_value = value;
        char shown[24] = "";
        if (value != -1) format_ms_seconds(value, shown);
        show_readout(t, 2, shown);
    }
}

uint8_t toolbar_time_format(const MastertrackToolbar* t) { return t->time_format; }

// Formats above 4 become 4. Nothing is drawn here; forgetting the shown position makes the next
// toolbar_show_readouts rewrite it in the new format.
void toolbar_set_time_format(MastertrackToolbar* t, uint8_t format)
{
    t->time_format = uint8_t(std::min<int>(format, 4));
    t->format.current = t->time_format;
    t->shown_position = -2;
}

int32_t grid_tolerance(const MastertrackToolbar* t) { return kGridPercent[std::clamp<int16_t>(t->grid.current, 0, 12)]; }

// Calls grid_chosen directly so that check mark and caption follow the index; the button is not
// repainted.
void toolbar_set_grid(MastertrackToolbar* t, int16_t index)
{
    t->grid.current = std::clamp<int16_t>(index, 0, 12);
    grid_chosen(&t->grid, 0);
}

// ---- Snap

int32_t snap_length_at(MastertrackToolbar* t, int32_t position)
{
    const int16_t i = t->snap[0].index;
    if (i == kFollowSignature) {
        // Signatures are numerator x 256 + denominator, so 0x0404 is 4/4, used when there is no
        // owner or no signature is found. 3/4 would be 0x0304.
        EventNode* s = t->owner != nullptr ? mastertrack_find_at(t->owner, position, kMtSignature) : nullptr;
        return mt_bar_length(s != nullptr ? mastertrack_event_value(s) : 0x0404);
    }
    // At least 1, because snap_position divides by this length.
    return std::max<int32_t>(1, get_snap_ticks(i));
}

int32_t snap_position(MastertrackToolbar* t, int32_t position)
{
    const int32_t length = snap_length_at(t, position);
    // Rounds to the nearest multiple of the length counted from position 0, a tie going up. With
    // length 480, 700 gives 940 / 480 = 1 and so 480, while 720 gives 960 / 480 = 2 and so 960.
    return (position + length / 2) / length * length;
}

// Snap entries come in threes: triplet, plain, dotted. group is the index of the plain entry, and
// the present variant is kept: from 5 (dotted, 5 % 3 = 2) group 10 leads to 11.
void set_snap_group(MastertrackToolbar* t, int16_t group)
{
    set_snap_index(t, int16_t(group + t->snap[0].index % 3 - 1));
}

// A triplet goes back to plain, anything else becomes the triplet of its group: 9 gives 10, while
// 10 and 11 give 9.
void toggle_snap_triplet(MastertrackToolbar* t)
{
    const int16_t i = t->snap[0].index;
    set_snap_index(t, i % 3 == 0 ? int16_t(i + 1) : int16_t(i - i % 3));
}

// A dotted entry goes back to plain, anything else becomes the dotted one of its group: 11 gives
// 10, while 9 and 10 give 11.
void toggle_snap_dotted(MastertrackToolbar* t)
{
    const int16_t i = t->snap[0].index;
    set_snap_index(t, i % 3 == 2 ? int16_t(i - 1) : int16_t(i - i % 3 + 2));
}

// Sets both snap buttons, repainting only those that change. The index is clamped, so the group
// and variant functions may pass one beyond either end. Index and picture change together under
// the lock.
void set_snap_index(MastertrackToolbar* t, int16_t index)
{
    index = std::clamp<int16_t>(index, 0, int16_t(kSnapEntries - 1));
    mastertrack_lock();
    for (MastertrackSnapButton* b : {&t->snap[1], &t->snap[0]}) {
        if (b->index == index) continue;
        b->index = index;
        mastertrack_snap_button_paint(b);
    }
    mastertrack_unlock();
}

// ---- The function menu

void toolbar_function(MastertrackToolbar* t, int16_t entry)
{
    MastertrackState* s = t->owner;
    if (s == nullptr) return;
    char path[kFilePathBytes] = "";
    switch (entry) {
    case 0:
        // A step is begun on both sides of the load, and also when the file choice is cancelled.
        mastertrack_begin_step(s);
        if (mastertrack_toolbar_link.choose_load(path)) mastertrack_load_file(s, path);
        mastertrack_begin_step(s);
        break;
    case 1:
        if (mastertrack_toolbar_link.choose_save(path)) mastertrack_write_mtk(path);
        break;
    case 2: {
        const int16_t count = mastertrack_toolbar_link.repeat_count();
        const TransportBlock& b = live_transport_block();
        // The repeat needs a non-empty range between the locators and a song position at or after
        // its end, so the copies do not start inside their own source. With left 0 and right 3840,
        // position 3000 does nothing. The test comes before the step is begun, so a refused repeat
        // leaves the undo step alone.
        if (count == 0 || b.left >= b.right || b.songPosition < b.right) break;
        mastertrack_begin_step(s);
        mastertrack_undo_text(kTextUndoRepeat);
        mastertrack_repeat_range(s, b.left, b.right, b.songPosition, count);
        break;
    }
    case 4:
    case 5:
        mastertrack_begin_step(s);
        set_wait_cursor();
        mastertrack_undo_text(entry == 4 ? kTextUndoThinOut : kTextUndoSmooth);
        if (entry == 4) mastertrack_thin_out(s);
        else mastertrack_smooth(s);
        set_arrow_cursor();
        break;
    case 6:
        mastertrack_begin_step(s);
        mastertrack_toolbar_link.fit_dialog(s, t->time_format);
        break;
    default: break;  // 8..18 are shown and do nothing here
    }
}

// Greys the entries that cannot apply at the moment. The callback runs it before the menu opens
// and again after it closes.
void toolbar_function_marks(MastertrackToolbar* t)
{
    MastertrackState* s = t->owner;
    const bool open = s != nullptr && s->copy.list != nullptr && s->copy.slot >= 0;
    for (int16_t i = 8; i <= 15; ++i) mastertrack_popup_mark(&t->functions, i, open ? ' ' : kMarkGreyed);
    // The tests below walk the event list, which exists only while a working copy is open.
    if (!open) return;
    EventNode* last = mastertrack_last_selected(s->copy.list, kMtTempo);
    // Entry 6 needs a selected tempo event with another tempo event after it.
    mastertrack_popup_mark(&t->functions, 6, last != nullptr && mastertrack_next(last, kMtTempo) != nullptr ? ' ' : kMarkGreyed);
    // Entry 11 has a stricter condition than its neighbours: exactly one tempo event and at least
    // one time marker. It must be set after the loop, which has just marked it with the others.
    const bool one_tempo = mastertrack_count_of(s, 1u << kMtTempo) == 1 && mastertrack_first(s->copy.list, kMtTimeMarker) != nullptr;
    mastertrack_popup_mark(&t->functions, 11, one_tempo ? ' ' : kMarkGreyed);
}
