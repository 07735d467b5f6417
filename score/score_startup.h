#pragma once
// The score editor's place in the program: its start-up and shut-down (cursors, bitmaps, the
// music glyph table, the default copies of the preferences, the chunk handlers and the window
// record), its window handler for the main commands and the MIDI track class, and the mouse
// cursor and tool choice of the score window. The program calls install_score_editor once
// before the shell starts; the shell runs score_startup after the editor resources and
// score_shutdown after the last window. User-interface thread only.

#include <cstdint>
#include "platform/gfx/types.h"

void install_score_editor();
void score_startup();
void score_shutdown();

// The music glyph table as the start-up sees it: the music font and RCDATA 100 (tests put
// others in its place). A null load counts as failed.
struct GlyphTableService {
    int16_t (*load)() = nullptr;  // 1 loaded, 0 missing or damaged
    void (*normalise)() = nullptr;
    void (*free)() = nullptr;
};
extern const GlyphTableService kScoreGlyphService;
extern GlyphTableService glyphTableService;
// -1 before the start-up, 0 when the glyph table could not be loaded (score windows are
// refused with text 8195), 1 loaded.
extern int16_t glyphTableState;

// The score cursor table, by tool number; null entries show no cursor of the table.
constexpr int kScoreCursors = 16;
extern plat::gfx::IconId scoreCursors[kScoreCursors];
constexpr int32_t kNoteCursorBase = 200;       // tool 4: 200 + the note value index
constexpr int32_t kRestCursorBase = 300;       // tool 5: 300 + the note value index
constexpr int16_t kStartNoteValue = 10;
// The bitmaps: the two corner buttons and the song position line's marker.
constexpr int16_t kCornerBitmap1 = 4015;
constexpr int16_t kCornerBitmap2 = 4016;
constexpr int16_t kSongLineMarkerBitmap = 1071;
extern plat::gfx::GdiId scoreBitmaps[3];

// Texts of the score block the start-up and the cursors use.
constexpr int32_t kTextNoteInputTools = 8214;

void choose_score_cursor();
// tool 5: entry 5 from cursor 300 + the note value index, else entry 4 from 200 + it.
void reload_note_cursor(int16_t tool);
struct ScoreWindow;
void set_tool_from_choice(ScoreWindow* w, int16_t choice);
// Right button in the score area: the tool popup at the mouse, 20 pixels left and up.
void tool_popup();
