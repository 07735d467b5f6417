/*
 * Holds the one set of tables that the part editors share, and keeps what depends on it in step.
 * init_part_editors must run first, since type_settings reads the tables without testing for them.
 * An editor's choices travel through the kind's settings record: save_type_settings writes it, and
 * a later editor of that kind starts from it. The drum map is the source of two derived lookups,
 * which rebuild_drum_lookups makes anew and publishes. Slots are counted across editors, so
 * release_editor_slots finishes a slot when its last editor lets go.
 */
#include "editors/parteditor/editor_tables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "editors/functions/edit_functions.h"
#include "editors/functions/event_columns.h"
#include "editors/parteditor/editor_resources.h"
#include "services/memory.h"
#include "shell/drawing/bitmaps.h"
#include "editors/parteditor/editor_neighbours.h"
#include "shell/windows/child_windows.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "sequencer/playback.h"
#include "sequencer/thru_block.h"
#include "shell/start/texts.h"
#include "song/files/drum_map.h"
#include "song/files/song_chunks.h"

EditorTables* editor_tables = nullptr;
plat::gfx::GdiId editor_grid_pattern{};

namespace {

constexpr int16_t kGridPatternBitmap = 1074;
constexpr int32_t kDrumNameText = 2064;
constexpr uint8_t kDefaultListColumns[kListColumnCodes] = {1, 5, 7, 8, 9, 6, 10, 12};
constexpr int16_t kScoreWidth = 560, kScoreHeight = 100;

// The constant defaults of a kind; the window rectangle is left 0, which the editor's
// opening reads as the window layer's default place and size.
EditorDefaults constant_defaults(int16_t kind)
{
    // Value initialisation zeroes each field not set below, the window rectangle among them.
    EditorDefaults d{};
    d.insertStatus = 0x90;
    d.insertPitch = 60;
    d.keptBytes[0] = d.keptBytes[1] = 64;
    d.snapIndex = 15;
    d.lengthIndex = 10;
    d.insertKind = 0x90;
    if (kind == kKeyKind) {
        d.flags = 0x77;
        d.toolbarFlags = 0x63;
        d.laneContent = 1;
        d.typeFilter = 0x0200;   // notes only
        d.timeSplit = 1000;
        d.laneSplit = 800;
        d.timeZoomMinus2 = 1;
        d.rowZoom = 2;
    } else {
        d.flags = 0x1A;
        d.toolbarFlags = 0x3;
        d.typeFilter = 0xFFFF;
        d.timeSplit = 500;
        d.laneSplit = 1000;
        d.timeZoomMinus2 = 1;
        d.rowZoom = 1;
        std::memcpy(d.listColumns, kDefaultListColumns, sizeof kDefaultListColumns);
    }
    // Applied last because the score shares the other defaults of the branch above and differs
    // only in its window size.
    if (kind == kScoreKind)
        d.width = kScoreWidth, d.height = kScoreHeight;
    return d;
}

// Pitch p sits keyRows[p] row units below the keyboard's top: a white key takes two units,
// E to F and B to C two, every other step one.
void fill_key_rows(int16_t* rows)
{
    // The start value makes the top pitch land on 0: an octave takes 14 units, so rows[60] is 148
    // - 70 = 78, rows[120] is 8, and the last seven steps, one of them double, bring rows[127] to
    // 0.
    rows[0] = 148;
    for (int p = 0; p < 127; ++p)
        rows[p + 1] = int16_t(rows[p] - (p % 12 == 4 || p % 12 == 11 ? 2 : 1));
}

}  // namespace

// A kind outside the table is clamped, so it shares the first or last kind's record. The reference
// stays valid until done_part_editors frees the tables.
EditorDefaults& type_settings(int16_t kind) { return editor_tables->settings[std::clamp<int16_t>(kind, 0, kEditorKinds - 1)]; }

void reset_type_settings(int16_t kind)
{
    type_settings(kind) = constant_defaults(kind);
}

// Overwrites the kind's record with the editor's state. The editor must still have its window,
// because the rectangle is read from it.
void save_type_settings(PartEditor* e, int16_t kind)
{
    EditorDefaults& d = type_settings(kind);
    const ChildWindow* w = e->window;
    d.flags = e->flags;
    d.tool = uint8_t(e->tool);
    d.laneContent = uint8_t(e->laneContent);
    d.toolbarFlags = e->toolbar.flags;
    d.insertStatus = e->toolbar.insertStatus;
    d.insertPitch = e->toolbar.insertPitch;
    d.keptBytes[0] = e->toolbar.insertVelocity;
    d.keptBytes[1] = e->toolbar.releaseVelocity;
    d.lengthIndex = e->toolbar.lengthIndex;
    d.snapIndex = e->toolbar.snapIndex;
    // Packs the sixteen filter words into one bit each, with bit i for status nibble i. An editor
    // showing only nibble 9 stores 0x0200, the key kind's default.
    d.typeFilter = 0;
    for (int i = 0; i < 16; ++i)
        if (e->typeFilter[i] != 0)
            d.typeFilter = uint16_t(d.typeFilter | (1u << i));
    d.timeSplit = e->timeSplit;
    d.laneSplit = e->laneSplit;
    // Stored 2 lower than the editor's value, so a zoom of 3 is kept as 1.
    d.timeZoomMinus2 = int16_t(e->timeZoom - 2);
    d.rowZoom = e->rowZoom;
    // kinds 0 and 1 keep their drum columns from the first, the others from the second
    std::memcpy(d.drumColumns, e->drumColumns + (kind <= 1 ? 0 : 1), sizeof d.drumColumns);
    // An editor on an audio part leaves the kind's stored list columns as they were.
    if (e->part == nullptr || e->part->track_class != kTrackClassAudio) {
        // The codes form a zero-terminated list. Clearing first keeps the tail of a longer earlier
        // list from showing up behind a shorter new one.
        std::memset(d.listColumns, 0, sizeof d.listColumns);
        std::memcpy(d.listColumns, e->listColumns, std::strlen(reinterpret_cast<const char*>(e->listColumns)));
    }
    d.left = w->x, d.top = w->y, d.width = w->width, d.height = w->height;
    d.insertKind = uint8_t(e->toolbar.insertKind);
}

void take_drum_columns(PartEditor* e, int16_t kind)
{
    // the mirror of save_type_settings: kinds 0 and 1 from the first column, which is code 16
    const EditorDefaults& d = type_settings(kind);
    std::memcpy(e->drumColumns + (kind <= 1 ? 0 : 1), d.drumColumns, sizeof d.drumColumns);
    // The copy has just overwritten column 0 for these kinds, so the start code is put back
    // whatever was stored.
    if (kind <= 1)
        e->drumColumns[0] = kDrumStartColumn;
}

PartEditor* alloc_part_editor()
{
    void* memory = Malloc(int32_t(sizeof(PartEditor)));
    if (memory == nullptr)
        return nullptr;
    return new (memory) PartEditor{};
}

void free_part_editor(PartEditor* e)
{
    // The record was built by placement new in Malloc memory, so it is destroyed by hand and then
    // handed to Mfree; delete would not match.
    e->~PartEditor();
    Mfree(e);
}

int32_t editor_slot_mask(const PartEditor* e)
{
    // Entries on the same slot share one bit: slots 0, 3 and 3 give 0x9.
    uint32_t mask = 0;
    for (int i = 0; i < e->entryCount; ++i)
        mask |= 1u << e->entries[i].slot;
    return int32_t(mask);
}

int16_t release_editor_slots(PartEditor* e, int16_t keep)
{
    // A slot is noted only when its count drops to 0, and the test for a positive count stops a
    // second entry from noting it again, so one place for each slot is enough.
    int16_t noted[kPlayerSlots];
    int n = 0;
    for (int i = 0; i < e->entryCount; ++i) {
        const int16_t slot = e->entries[i].slot;
        if (slot_editor_count[slot] > 0 && --slot_editor_count[slot] == 0)
            noted[n++] = slot;
    }
    // The editor lets go of its entries before any slot is committed or released, so neither call
    // finds it still listing them.
    e->entryCount = 0;
    e->mainEntry = nullptr;
    while (n > 0) {
        const int16_t slot = noted[--n];
        if (keep != 0)
            commit_edit_slot(slot);
        else
            release_edit_slot(slot);
    }
    return 1;
}

int16_t init_part_editors()
{
    // A repeated call keeps the existing tables but fills them again. When memory runs out nothing
    // has been loaded yet.
    if (editor_tables == nullptr) {
        void* memory = Malloc(int32_t(sizeof(EditorTables)));
        if (memory == nullptr)
            return 0;
        editor_tables = new (memory) EditorTables{};
    }
    editor_grid_pattern = load_bitmap(kGridPatternBitmap);
    fill_key_rows(editor_tables->keyRows);
    for (int16_t kind : {int16_t(3), int16_t(0), int16_t(1), int16_t(2), int16_t(4)})
        reset_type_settings(kind);
    load_editor_texts();
    load_column_titles();
    load_editor_bitmaps();
    // Runs after load_editor_texts because the default map is built with an editor text.
    init_drum_map();
    return 1;
}

void done_part_editors()
{
    free_editor_bitmaps();
    // These pointers and hooks lead into the tables, so they are cleared before the memory goes.
    // The conversion link gets an empty function instead of null and can still be called.
    noteToDrum = drumOutput = drum_map_table = nullptr;
    song_chunk_owners.drum_map = nullptr;
    song_chunk_owners.reset_drum_map = nullptr;
    song_chunk_owners.rebuild_drum_lookup = nullptr;
    edit_function_links.drum_instrument_conversion = [](int16_t, int16_t) {};
    if (editor_tables != nullptr) {
        editor_tables->~EditorTables();
        Mfree(editor_tables);
        editor_tables = nullptr;
    }
}

void rebuild_drum_lookups()
{
    if (editor_tables == nullptr)
        return;
    EditorTables& t = *editor_tables;
    for (int16_t table = 0; table < kDrumOutputTables; ++table)
        build_drum_output(t.drumMap, table, t.drumOutput[table]);
    build_note_to_drum(t.drumMap, t.noteToDrum);
    noteToDrum = t.noteToDrum;
    // Both names point at the first byte of the first output table, and readers index on from
    // there.
    drumOutput = drum_map_table = &t.drumOutput[0][0].note;
    // Comes last, so that what is published already refers to the finished tables.
    publish_thru_settings();
}

void init_drum_map()
{
    if (editor_tables == nullptr)
        return;
    reset_drum_map(editor_tables->drumMap, true, midi_editor_text(kDrumNameText));
    rebuild_drum_lookups();
    SongChunkOwners& o = song_chunk_owners;
    // The song chunks get the live map, not a copy. Whoever writes through this pointer must call
    // rebuild_drum_lookup afterwards, or the lookups keep the old notes.
    o.drum_map = reinterpret_cast<uint8_t*>(editor_tables->drumMap);
    // an old chunk starts from the default without input notes
    o.reset_drum_map = [] { reset_drum_map(editor_tables->drumMap, false, midi_editor_text(kDrumNameText)); };
    o.rebuild_drum_lookup = rebuild_drum_lookups;
    // Looks the tables up at call time and skips a slot without an edit list.
    edit_function_links.drum_instrument_conversion = [](int16_t slot, int16_t to_output) {
        if (EventNode* head = get_edit_list(slot))
            drum_indices_to_notes(head, editor_tables->drumMap, editor_tables->noteToDrum, to_output != 0);
    };
}
