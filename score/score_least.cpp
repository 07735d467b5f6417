#include "score/score_least.h"

#include <algorithm>
#include "editors/editor_opening.h"
#include "editors/parteditor/editor_notices.h"
#include "platform/win/menus/menu.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"
#include "sequencer/engine_steps.h"
#include "sequencer/transport.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/module_record.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/window_geometry.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"

uint32_t editor_own_loop_mask = 0;

namespace {

constexpr int16_t kKeyReturn = 13;
constexpr int16_t kKeyEscape = 9101;
constexpr int16_t kStaffTop = 40;            // pixels: first staff's top line below the area's top
constexpr int16_t kStaffDistance = 80;       // pixels between the top lines of two staves
constexpr int16_t kStaffLeft = 24;           // pixels: room for the name area
constexpr int16_t kStaffRightMargin = 16;
constexpr int16_t kBlackHeadWidth = 11;      // pixels at 100 %
constexpr int16_t kWholeHeadWidth = 15;
constexpr uint8_t kBassClef = 1;
constexpr int16_t kClefReferences[] = {45, 33, 39, 37, 39};   // treble, bass, alto, tenor, alto
constexpr int16_t kStandardTuning[6] = {64, 59, 55, 50, 45, 40};

constexpr int32_t kFirstPercussiveProgram = 114;
constexpr int kNoteDisplayWords = 16;

struct SlotNoteDisplay {
    StaffSettings settings;
    int8_t transposition;
    bool drums;
    bool made;                            // the note display record below exists
    uint16_t words[kNoteDisplayWords];    // word 15: cross heads, bit 15 for the first staff
};
SlotNoteDisplay slotDisplays[32];

ScoreEventFilter selectionFilter = nullptr;
int16_t originX = 0, originY = 0;
// The one line of the least layout.
struct LineRecord {
    int32_t from, to;
} oneLine;

int16_t pixel_x(const StaffRecord* staff, int32_t x)
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t left = w != nullptr ? int16_t(w->scoreRect.left - w->scrollX) : 0;
    return int16_t(left + originX + staff->xOrigin + x / 16);
}

int16_t pixel_y(const StaffRecord* staff, int32_t y)
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t top = w != nullptr ? int16_t(w->scoreRect.top - w->scrollY) : 0;
    return int16_t(top + originY + staff->yOrigin + y / 16);
}

void update_score_rect(ScoreWindow* w)
{
    plat::win::Rect client{};
    if (w->owner == nullptr || get_window_client_rect(w->owner, &client) == 0)
        return;
    w->scoreRect = ClassicRect{int16_t(client.left), int16_t(client.top), int16_t(client.right - 1), int16_t(client.bottom - 1)};
    const int16_t width = int16_t(std::max(0, (w->scoreRect.right - kStaffLeft - kStaffRightMargin) * 16));
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        s->width = width;
        int16_t bottom = 0;
        const int16_t top = line_range(s, &bottom);
        s->bounds[0] = 0;
        s->bounds[1] = top;
        s->bounds[2] = width;
        s->bounds[3] = bottom;
    }
}

}  // namespace

[[noreturn]] void score_fatal_error(int16_t code)
{
    if (currentScoreWindow != nullptr)
        currentScoreWindow->flags |= kScoreFailed;
    if (code == 0) {
        show_error_box(score_text(kTextScoreFailed));
    } else {
        char text[256];
        std::snprintf(text, sizeof text, "%s%d", score_text(kTextScoreErrorNumber), code);
        show_error_box(text);
    }
    throw ScoreFatalError{code};
}


void draw_score_hline(const StaffRecord* staff, int16_t x1, int16_t y, int16_t x2)
{
    const int16_t py = pixel_y(staff, y);
    draw_hline(pixel_x(staff, x1), py, pixel_x(staff, x2));
}

void move_score_origin(int16_t dx, int16_t dy)
{
    originX = int16_t(originX + dx);
    originY = int16_t(originY + dy);
}

ClassicRect score_box_to_window(const StaffRecord* staff, const ClassicRect& box)
{
    if (staff == nullptr)
        return ClassicRect{int16_t(box.left / 16), int16_t(box.top / 16), int16_t(box.right / 16), int16_t(box.bottom / 16)};
    return ClassicRect{pixel_x(staff, box.left), pixel_y(staff, box.top), pixel_x(staff, box.right), pixel_y(staff, box.bottom)};
}

bool score_box_visible(const StaffRecord* staff, const ClassicRect* box)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || box == nullptr)
        return true;
    const int16_t top = pixel_y(staff, box->top);
    const int16_t bottom = pixel_y(staff, box->bottom);
    return bottom >= w->scoreRect.top && top <= w->scoreRect.bottom;
}

void delete_layout_symbol(ScoreSymbol* symbol) { free_symbol(symbol); }

void open_staff_settings(StaffRecord*) {}

int16_t clef_reference(uint8_t clef)
{
    return clef < std::size(kClefReferences) ? kClefReferences[clef] : kClefReferences[0];
}

StaffSettings* slot_staff_settings(int16_t slot) { return slot >= 0 && slot < 32 ? &slotDisplays[slot].settings : nullptr; }

int8_t slot_transposition(int16_t slot) { return slot >= 0 && slot < 32 ? slotDisplays[slot].transposition : 0; }

void set_slot_note_display(int16_t slot, int8_t transposition, bool drums)
{
    if (slot < 0 || slot >= 32)
        return;
    slotDisplays[slot].transposition = transposition;
    slotDisplays[slot].drums = drums;
}

void make_slot_note_display(int16_t slot, int32_t program)
{
    if (slot < 0 || slot >= 32 || slotDisplays[slot].made)
        return;
    SlotNoteDisplay& d = slotDisplays[slot];
    std::fill(std::begin(d.words), std::end(d.words), uint16_t(0));
    if (program >= kFirstPercussiveProgram)
        d.words[kNoteDisplayWords - 1] |= 0x8000;
    d.made = true;
}

void forget_slot_note_display(int16_t slot)
{
    if (slot >= 0 && slot < 32)
        slotDisplays[slot] = SlotNoteDisplay{};
}

bool slot_cross_heads(int16_t slot, uint8_t lineIndex)
{
    if (slot < 0 || slot >= 32 || !slotDisplays[slot].made || lineIndex > 15)
        return false;
    return (slotDisplays[slot].words[kNoteDisplayWords - 1] >> (15 - lineIndex) & 1u) != 0;
}

// The score preferences' drum display table is not read yet: a staff without the drum map
// keeps the heads of its note display record.
int16_t drum_display_byte(int16_t, int16_t) { return -1; }

// The preferences' head-group bytes are not read yet: a group shows its plain head.
uint8_t head_group_byte(uint8_t group, int16_t) { return uint8_t(group + 2); }

// Standard tuning: the highest string whose open pitch the pitch reaches; below the lowest
// string, that string's open fret.
int16_t tab_string_of(const StaffRecord* staff, int16_t pitch, uint8_t* fret)
{
    const int16_t strings = int16_t(std::clamp<int16_t>(staff_line_count(staff), 1, int16_t(std::size(kStandardTuning))));
    for (int16_t k = 0; k < strings; ++k) {
        const int16_t open = tab_string_pitch(staff, k);
        if (pitch >= open) {
            *fret = uint8_t(std::min(pitch - open, 99));
            return k;
        }
    }
    *fret = 0;
    return int16_t(strings - 1);
}


void place_staff_vertically(StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    int16_t n = 0;
    for (const StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr && s != staff; s = s->nextStaff)
        ++n;
    staff->xOrigin = kStaffLeft;
    staff->yOrigin = int16_t(kStaffTop + n * kStaffDistance);
}

int16_t note_head_width(const StaffRecord*, uint8_t head) { return head == 0 || head == 19 ? kWholeHeadWidth : kBlackHeadWidth; }

int16_t tab_string_pitch(const StaffRecord*, int16_t string) { return kStandardTuning[std::clamp<int16_t>(string, 0, 5)]; }

void set_active_editor(ChildWindow* window) { transport_state.recordWindow = window; }

void clear_active_editor() { transport_state.recordWindow = nullptr; }

void set_selection_filter(ScoreEventFilter filter) { selectionFilter = filter; }

ScoreEventFilter selection_filter() { return selectionFilter; }

void enable_page_setup_item(int16_t grey)
{
    if (hMenuInit)
        plat::win::enable_menu_item(hMenuInit, 107, grey != 0 ? plat::win::Mf::Grayed : plat::win::Mf::Enabled);
}

void invalidate_score_rect(const ClassicRect* rect)
{
    if (currentScoreWindow != nullptr && currentScoreWindow->owner != nullptr)
        invalidate_window_rect(currentScoreWindow->owner, rect);
}

int8_t keySpellingTable[12];
int16_t spacingGapTable[5];

void build_key_table()
{
    static const int8_t degrees[5] = {1, 3, 6, 8, 10};
    std::fill(keySpellingTable, keySpellingTable + 12, int8_t(0));
    for (int i = 0; i < 5; ++i)
        keySpellingTable[degrees[i]] = scorePrefs.chromaticSpelling[i] != 0 ? int8_t(1) : int8_t(-1);
}

void place_remembered_window(ChildWindow* owner, int32_t leftTop, int32_t widthHeight)
{
    // The open event comes before the window exists: the layer makes it at these fields.
    owner->x = int16_t(leftTop & 0xFFFF);
    owner->y = int16_t(leftTop >> 16 & 0xFFFF);
    owner->width = int16_t(widthHeight & 0xFFFF);
    owner->height = int16_t(widthHeight >> 16 & 0xFFFF);
}

void move_song_position_line(int32_t) {}

int32_t slot_loop_position(int16_t slot)
{
    const SlotPlayRange& r = slot_play_ranges[slot & 31];
    return r.current < r.start ? r.end + r.current - r.start : r.current;
}

int16_t count_score_staves(ScoreWindow* w)
{
    int16_t n = 0;
    for (int16_t slot = 0; slot < 32; ++slot)
        if ((w->partMask >> slot & 1u) != 0)
            n = int16_t(n + staves_of_slot(slot));
    w->staffCount = n;
    return n;
}

int16_t make_layout_anchors(ScoreWindow* w)
{
    w->layoutSymbols = nullptr;
    w->layoutSettings = nullptr;
    return 1;
}

int16_t build_bar_list(ScoreWindow* w)
{
    w->barList = nullptr;
    return 1;
}

int16_t build_line_table(ScoreWindow* w, int32_t from, int32_t to)
{
    oneLine = LineRecord{from, to};
    w->lineTable = &oneLine;
    w->rightTick = std::max(to, w->leftTick);
    w->pageIndex = -1;
    return 1;
}

int16_t rebuild_staff_records(ScoreWindow* w)
{
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    free_staff_chain();
    StaffRecord* last = nullptr;
    int16_t answer = 1;
    for (int16_t slot = 0; slot < 32 && answer == 1; ++slot) {
        if ((w->partMask >> slot & 1u) == 0)
            continue;
        slotDisplays[slot].settings = StaffSettings{};
        const TrackRecord* part = get_edit_list(slot)->part;
        const TrackRecord* track = part != nullptr ? track_of_part(const_cast<TrackRecord*>(part)) : nullptr;
        for (int16_t k = 0; k < staves_of_slot(slot); ++k) {
            StaffRecord* s = new_staff(last);
            if (s == nullptr) {
                answer = 0;
                break;
            }
            s->position = w->leftTick;
            s->endPosition = w->rightTick;
            s->track = slot;
            s->lineIndex = uint8_t(k);
            s->settings = &slotDisplays[slot].settings;
            s->transposition = transfer_staff_settings(s, track != nullptr ? track : part);
            if (k == 1)
                s->defaultClef = kBassClef;
            last = s;
        }
    }
    if (answer == 1 && rebuild_staff_chain() == 0)
        answer = 0;
    w->currentStaff = w->firstStaff;
    w->currentStaffIndex = 0;
    currentStaff = w->firstStaff;
    update_score_rect(w);
    currentScoreWindow = kept;
    return answer;
}

void free_staff_records(ScoreWindow* w)
{
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    free_staff_chain();
    currentScoreWindow = kept;
    w->lineTable = nullptr;
}

void join_all_lines(ScoreWindow*) {}

void recompute_layout_size()
{
    if (ScoreWindow* w = currentScoreWindow)
        w->layoutHeight = int16_t(std::min(32000, (kStaffTop + w->staffCount * kStaffDistance) * 16));
}

void refresh_window_geometry()
{
    if (ScoreWindow* w = currentScoreWindow)
        update_score_rect(w);
}

void relayout_after_change() {}

void redraw_score(const ClassicRect* update, int16_t)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    update_score_rect(w);
    ClassicRect area = w->scoreRect;
    if (update != nullptr) {
        area.left = std::max(area.left, update->left);
        area.top = std::max(area.top, update->top);
        area.right = std::min(area.right, update->right);
        area.bottom = std::min(area.bottom, update->bottom);
    }
    if (area.left > area.right || area.top > area.bottom)
        return;
    fill_rect_window(area);
    select_solid_pen(0x000000, 1);
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        ClassicRect box{};
        if (symbol_draw_box(&box, s) != 0)
            draw_symbol(&box, s);
    }
    release_pen();
}

void edit_range_of_window(ScoreWindow* w)
{
    w->editRange[0] = w->startTick;
    w->editRange[1] = w->endTick;
}


int16_t score_key(int16_t key)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return 0;
    switch (key) {
    case kKeyReturn: close_wind(w->owner, kScoreCloseKeep); return 1;
    case kKeyEscape:
        w->commitMode = kCommitDrop;
        close_wind(w->owner, kScoreCloseDrop);
        return 1;
    default: return 0;
    }
}

void score_mouse_press() {}
void track_mouse(int16_t) {}
void score_tick_input() {}
int16_t score_command(const int16_t*) { return 0; }

void notify_editors(uint32_t slots, int16_t code)
{
    const ScoreWindow* w = currentScoreWindow;
    int16_t args[16] = {kNoticeCommand, code, int16_t(slots & 0xFFFF), int16_t(slots >> 16), 1};
    broadcast_command(kEditorWindowKinds, int32_t(slots), w != nullptr ? w->owner : nullptr, args);
}

void show_heard_position() {}
int32_t page_follow_target() { return kScoreEnd; }
void show_tick_any_mode(int32_t, int16_t) {}

StaffRecord* staff_of_slot_at(int16_t slot, int32_t tick)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff)
        if (s->track == slot && s->position <= tick && tick < s->endPosition)
            return s;
    return nullptr;
}

bool staff_fully_visible(const StaffRecord*) { return true; }
bool scroll_to_staff(StaffRecord*) { return false; }
void forget_position_line() {}

void redraw_window(int16_t)
{
    if (currentScoreWindow != nullptr && currentScoreWindow->owner != nullptr && currentScoreWindow->owner->window &&
        currentScoreWindow->owner->window != ChildWindow::kPendingWindow)
        invalidate_window_rect(currentScoreWindow->owner, nullptr);
}

void refresh_recorded_range(uint32_t, int32_t, int32_t) { redraw_window(0); }

void recompute_note_channel(EventNode*, int16_t) {}
