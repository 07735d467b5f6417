#include "score/score_startup.h"

#include <algorithm>
#include <cstring>
#include "editors/midi_track_class.h"
#include "editors/track_list.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/window.h"
#include "score/glyph_table.h"
#include "score/score_handler.h"
#include "score/line_spacing.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_settings_record.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_metrics.h"
#include "score/staff_presets.h"
#include "score/time_signatures.h"
#include "sequencer/transport_links.h"
#include "shell/dialogs/tool_popups.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/fonts.h"
#include "shell/start/pending_services.h"
#include "shell/start/texts.h"
#include "shell/windows/pointer.h"

namespace pg = plat::gfx;

const GlyphTableService kScoreGlyphService{load_score_glyphs, normalise_glyph_table, free_glyph_table};
GlyphTableService glyphTableService = kScoreGlyphService;
int16_t glyphTableState = -1;
pg::IconId scoreCursors[kScoreCursors];
pg::GdiId scoreBitmaps[3];

namespace {
constexpr int32_t kSystemArrow = 32512;
constexpr int32_t kSystemIBeam = 32513;

// An entry of the shell's cursor table, or the cursor it holds when the table is not loaded.
pg::IconId shell_cursor(int index, int32_t number)
{
    return arrangementCursors[index] ? arrangementCursors[index] : load_cursor(number);
}

void fill_cursor_table()
{
    for (pg::IconId& c : scoreCursors) c = pg::IconId{};
    scoreCursors[0] = shell_cursor(0, kSystemArrow);
    scoreCursors[1] = shell_cursor(2, 107);
    scoreCursors[2] = shell_cursor(3, 102);
    scoreCursors[3] = load_cursor(kSystemIBeam);
    scoreCursors[4] = load_cursor(kNoteCursorBase + kStartNoteValue);
    scoreCursors[5] = load_cursor(kRestCursorBase + kStartNoteValue);
    scoreCursors[6] = shell_cursor(7, 103);
    scoreCursors[7] = shell_cursor(8, 104);
    for (int i = 11; i < kScoreCursors; ++i) scoreCursors[i] = shell_cursor(0, kSystemArrow);
}
}  // namespace

void score_startup()
{
    fill_cursor_table();
    glyphTableState = glyphTableService.load != nullptr ? glyphTableService.load() : int16_t(0);
    if (glyphTableState == 1 && glyphTableService.normalise != nullptr) glyphTableService.normalise();
    init_symbol_pools();
    defaultScoreConstants = scoreConstants;
    defaultScorePrefs = scorePrefs;
    setup_chord_templates();
    select_staff_metrics(nullptr);
    measure_accidental_boxes();
    std::copy(scoreConstants.words + kConstLineStartGaps, scoreConstants.words + kConstLineStartGaps + 5, spacingGapTable);
    register_score_chunks();
    link_score_settings_record();
    init_font_table(4);
    const int16_t bitmaps[3] = {kCornerBitmap1, kCornerBitmap2, kSongLineMarkerBitmap};
    for (int i = 0; i < 3; ++i) scoreBitmaps[i] = load_bitmap(bitmaps[i]);
    std::memset(defaultPresetName, 0, sizeof defaultPresetName);
    std::strncpy(defaultPresetName, setup_text(kTextDefaultPresetName), kPresetNameChars);
}

void score_shutdown()
{
    for (pg::GdiId& b : scoreBitmaps) {
        if (b) delete_gdi_object(b);
        b = pg::GdiId{};
    }
    free_font_table();
    if (glyphTableState == 1 && glyphTableService.free != nullptr) glyphTableService.free();
    glyphTableState = -1;
    free_presets();
    unlink_score_settings_record();
    unregister_score_chunks();
    // The pools live while a score window is open; none is open at shut-down any more.
    if (openScoreWindowCount == 0) free_symbol_pools();
}

void install_score_editor()
{
    score_entries.startup = score_startup;
    score_entries.shutdown = score_shutdown;
    midi_class_links.score_editor = score_window_handler;
    transport_link.score_set_signature = set_signature_from_command;
}

// ---- cursors and tools ----

namespace {
bool mouse_in_score_area(const ScoreWindow* w)
{
    if (w->owner == nullptr || !w->owner->window) return false;
    const plat::win::Point screen = plat::win::cursor_pos();
    const plat::win::WinId under = plat::win::window_from_point(screen);
    if (under != w->owner->window && !plat::win::is_child(w->owner->window, under)) return false;
    const plat::win::Point p = plat::win::screen_to_client(w->owner->window, screen);
    const ClassicRect& r = w->scoreRect;
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}
}  // namespace

void reload_note_cursor(int16_t tool)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr) return;
    const int16_t value = w->editorBar.lengthIndex;
    if (tool == 5) scoreCursors[5] = load_cursor(kRestCursorBase + value);
    else scoreCursors[4] = load_cursor(kNoteCursorBase + value);
    w->cursorShape = -2;
}

void choose_score_cursor()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr) return;
    if (mouse_in_score_area(w) && w->tool >= 0 && w->tool < kScoreCursors) {
        if (w->tool == 4 || w->tool == 5) reload_note_cursor(w->tool);
        if (scoreCursors[w->tool]) set_cursor_in_client(scoreCursors[w->tool]);
        w->cursorShape = w->tool;
        return;
    }
    w->cursorShape = 0;
    set_cursor_in_client(scoreCursors[0]);
}

void set_tool_from_choice(ScoreWindow* w, int16_t choice)
{
    if (w == nullptr) return;
    w->cursorShape = -2;
    const bool noteValue = w->editorBar.lengthIndex > 2;
    switch (choice) {
    case 1: w->tool = 0; break;
    case 2: w->tool = 1; break;
    case 3: w->tool = 2; break;
    case 4: w->tool = 3; break;
    case 8: w->tool = 7; break;
    case 6:
        if (noteValue) {
            w->tool = 5;
            reload_note_cursor(5);
        }
        break;
    case 7:
        if (noteValue) {
            w->tool = 4;
            reload_note_cursor(4);
        }
        break;
    default: break;
    }
    choose_score_cursor();
}

void tool_popup()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr) return;
    update_mouse_pos();
    const int16_t kind = (w->flags & kScorePageMode) != 0 ? int16_t(6) : kScoreToolPopup;
    const int16_t choice = popup_choice_dialog(kind, int16_t(shared_mouse_x - 20), int16_t(shared_mouse_y - 20));
    set_tool_from_choice(w, choice);
}
