#pragma once
// The part editors' tables, made once at start-up: the key row table that places each pitch
// at its key, the drum tables, the kinds' settings that carry one editor's choices to the next
// editor of its kind, and the bitmap tables of the editor resources. Also the record's own
// life: its allocation and the slots it holds. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"
#include "platform/gfx/types.h"
#include "sequencer/editor_playback.h"

constexpr int kEditorKinds = 5;
constexpr int kBarBitmaps = 25;
constexpr int kDrumColumns = 16;
constexpr int16_t kScoreKind = 4;

struct EditorTables {
    uint8_t drumOrder[64];
    uint8_t drumOrderSpare[64];
    int16_t keyRows[128];          // row units from the keyboard's top; 14 per octave
    uint8_t noteToDrum[128];
    DrumOutputEntry drumOutput[kDrumOutputTables][kDrumOutputEntries];
    DrumMapEntry drumMap[kDrumMapRoom];     // 64 used: the song's one drum map
    EditorDefaults settings[kEditorKinds];
    plat::gfx::GdiId barBitmaps[kBarBitmaps];
    uint8_t laneBitmapIndex[kLanePresence];
};

// Null until init_part_editors made it, and after done_part_editors.
extern EditorTables* editor_tables;

// Start-up: the tables, the key rows, every kind's settings from its defaults, the editor
// texts, bitmaps and cursors. 0 when the tables cannot be had (the editors stay unusable).
int16_t init_part_editors();
void done_part_editors();

// The song's drum map back to its default (with input notes) and its lookups rebuilt.
void init_drum_map();
// After the map changed: the note-to-drum table and the output tables made again and handed
// to the thru and the players.
void rebuild_drum_lookups();

// A zeroed record, or null when memory ran out.
PartEditor* alloc_part_editor();
void free_part_editor(PartEditor* editor);

// The editor's present choices into the kind's settings, and the kind's defaults back.
void save_type_settings(PartEditor* editor, int16_t kind);
// The kind's stored drum columns into the editor, where save_type_settings takes them from.
constexpr uint8_t kDrumStartColumn = 16;
void take_drum_columns(PartEditor* editor, int16_t kind);
void reset_type_settings(int16_t kind);
EditorDefaults& type_settings(int16_t kind);

// Lowers each shown slot's editor count; the slots no editor shows any more are committed
// (keep non-zero) or dropped, the last one first. Answers 1.
int16_t release_editor_slots(PartEditor* editor, int16_t keep);
int32_t editor_slot_mask(const PartEditor* editor);

// The grid pattern of the event area (bitmap 1074), loaded with the tables.
extern plat::gfx::GdiId editor_grid_pattern;
