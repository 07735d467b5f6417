// The part colour table, its song chunk, the colour popup and menu, and the part editors'
// colour mode menu.

#include "editors/part_colours.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "platform/gfx/palette.h"
#include "editors/arrangement_commands.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/part_drawing.h"
#include "editors/parteditor/editor_colours.h"
#include "editors/track_classes.h"
#include "shell/commands/menus.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/application.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/files/song_chunks.h"
#include "song/model/records.h"

// Keeps the 16 named part colours in step between the table, the colours used for drawing and the
// song, and offers the menus that apply them. A chunk that is read goes into partColourTable, and
// refresh_part_palette then derives partColours and the swatch palette from it, so that step has
// to follow a change of the table. The part menu turns the popup's entry into chosen_colour, which
// the per-part callback reads, and then redraws what it coloured. The editor colour mode and its
// three palettes follow the same pattern with a chunk and a menu of their own.
// join_colour_palettes hooks these functions into the shell's colour dialogs.
PartColourLinks part_colour_links;

namespace {

// Red is in the low byte: 0x0000FF is red and 0xFF0000 is blue.
constexpr uint32_t kDefaultColours[kPartColourEntries] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF,
                                                          0xF0C8A4, 0x80FF00, 0x000080, 0x008000, 0x800000, 0x408080,
                                                          0x808000, 0x800080, 0xFF8000, 0x404000};
// The order runs parallel to kDefaultColours, entry by entry; the text numbers are not in
// sequence, so they can't be computed from the index.
constexpr int32_t kColourNameTexts[kPartColourEntries] = {1121, 1122, 1123, 1124, 1125, 1126, 1127, 1131,
                                                          1133, 1135, 1134, 1132, 1139, 1136, 1138, 1137};
constexpr int32_t kNoColourText = 4328;       // setup text
constexpr int32_t kEditColoursText = 1129;    // track text
constexpr int16_t kColourPopupEntries = 20;
constexpr int16_t kEditColoursEntry = 20;
constexpr int32_t kNoColourModeText = 4733;   // setup text
constexpr int32_t kColourModeTexts[4] = {2281, 2282, 2283, 2284};
constexpr int kModeEntryBytes = 48;
constexpr int32_t kEditorWindowTypes = 42;
constexpr int32_t kScoreWindowTypes = 8192;
constexpr uint32_t kColourSilver = 0xC0C0C0;
constexpr uint32_t kColourWhite = 0xFFFFFF;

// Carries the menu's choice to colour_selected_part, whose callback signature has no room for a
// colour. 0 is no colour, 1 to 16 are table entries 0 to 15.
uint8_t chosen_colour = 0;

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The table's bytes as stored: per entry the colour (little-endian) and the name.
void table_to_bytes(const PartColourTable& t, uint8_t* out)
{
    // Entry i starts at byte 20 * i: four bytes of colour, then the name. For example, entry 3 has
    // its colour at byte 60 and its name at byte 64.
    for (int i = 0; i < kPartColourEntries; ++i) {
        put32(out + 20 * i, t.entries[i].colour);
        std::memcpy(out + 20 * i + 4, t.entries[i].name, kPartColourNameBytes);
    }
}

// Overwrites just the entries that the n bytes reach; the others keep their values. With 140 bytes
// the loop stops after entry 6, since 20 * 7 is not below 140, and entries 7 to 15 stay as they
// were.
void bytes_to_entries(const uint8_t* in, int32_t n, PartColourTable& t)
{
    for (int i = 0; i < kPartColourEntries && 20 * i < n; ++i) {
        const int32_t left = n - 20 * i;
        if (left >= 4)
            t.entries[i].colour = get32(in + 20 * i);
        // A record cut off inside its name gives the bytes it has, so nothing is read past n.
        if (left > 4) {
            const int32_t bytes = std::min<int32_t>(left - 4, kPartColourNameBytes);
            std::memcpy(t.entries[i].name, in + 20 * i + 4, size_t(bytes));
        }
        // The terminator is forced because stored names may fill the whole field.
        t.entries[i].name[kPartColourNameBytes - 1] = 0;
    }
}

int colour_chunk_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = 1;
    *size = kPartColourChunkBytes;
    return 0;
}
int colour_chunk_write(int16_t, uint8_t* buffer, int32_t size) { return write_part_colours(buffer, size); }
int colour_chunk_read(int16_t, int16_t, uint8_t* buffer, int32_t size) { return read_part_colours(buffer, size); }

int palette_chunk_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = 1;
    *size = kEditorPaletteChunkBytes;
    return 0;
}
int palette_chunk_write(int16_t, uint8_t* buffer, int32_t size) { return write_editor_palettes(buffer, size); }
int palette_chunk_read(int16_t, int16_t, uint8_t* buffer, int32_t size) { return read_editor_palettes(buffer, size); }

// Maps a running word number onto the three palettes laid end to end. Reading and writing both go
// through here, which keeps the chunk's order the same in both directions. The callers pass 0 to
// 43, as 176 / 4 = 44 words.
uint32_t* palette_word(EditorPalettes& p, int i)
{
    if (i < kPalette2Colours)
        return &p.palette2[i];
    if (i < kPalette2Colours + kPalette3Colours)
        return &p.palette3[i - kPalette2Colours];
    return &p.palette4[i - kPalette2Colours - kPalette3Colours];
}

// Draws straight to the window, outside a paint, so it sets up the target and the clip itself and
// undoes them in reverse order. Without a window or an installed drawing function the colour is
// still changed, but nothing is drawn.
void redraw_single(ArrangementView* view, TrackRecord* part)
{
    if (view->window == nullptr || arrangement_command_links.draw_single_part == nullptr)
        return;
    push_and_draw_to(view->window);
    set_clip_rect(view->partRect);
    arrangement_command_links.draw_single_part(view, part);
    clear_clip();
    pop_draw_target();
}

// The selection is tested here, so the function can be handed parts that are not selected; these
// keep their colour.
void colour_selected_part(TrackRef* ref)
{
    if (!record_selected(ref->track))
        return;
    ref->track->colour = chosen_colour;
    redraw_single(ref->view, ref->track);
}

}  // namespace

// Registration takes the address of these handlers, so they are globals and not locals.
ChunkHandler part_colour_chunk{chunk_tag("C700"), 1, colour_chunk_size, colour_chunk_write, colour_chunk_read};
ChunkHandler editor_palette_chunk{chunk_tag("C501"), 1, palette_chunk_size, palette_chunk_write, palette_chunk_read};

// Sets the colours alone: the names stay, and partColours does not change until
// refresh_part_palette runs.
void set_default_part_colours(PartColourTable* table)
{
    for (int i = 0; i < kPartColourEntries; ++i)
        table->entries[i].colour = kDefaultColours[i];
}

void set_part_colour_names()
{
    for (int i = 0; i < kPartColourEntries; ++i) {
        // A missing text gives an empty name, and a long one is cut to fit with its terminator.
        const char* name = get_track_text(kColourNameTexts[i]);
        std::snprintf(partColourTable.entries[i].name, kPartColourNameBytes, "%s", name != nullptr ? name : "");
    }
}

void refresh_part_palette()
{
    std::vector<plat::gfx::PalEntry> entries(kPartColourEntries);
    for (int i = 0; i < kPartColourEntries; ++i) {
        // The top byte is masked off first, so it can't hide a match with 0 or silver. The white
        // goes into the drawing colours alone; the table keeps its own value, which is what gets
        // saved.
        const uint32_t c = partColourTable.entries[i].colour & 0xFFFFFF;
        partColours[i] = c == 0 || c == kColourSilver ? kColourWhite : c;
        entries[size_t(i)] = plat::gfx::PalEntry{uint8_t(partColours[i] & 0xFF), uint8_t(partColours[i] >> 8 & 0xFF),
                                                 uint8_t(partColours[i] >> 16 & 0xFF), 0};
    }
    // The palette keeps its handle, so that the windows holding it see the new colours.
    if (partColourPalette)
        plat::gfx::palette_set_entries(partColourPalette, 0, entries);
    else
        partColourPalette = plat::gfx::palette_create(entries);
}

int16_t read_part_colours(const uint8_t* data, int32_t n)
{
    if (data == nullptr || n <= 0)
        return 0;
    // The length alone tells the forms apart. Neither 140 nor 320 is a multiple of 22, so a chunk
    // of whole older records can't be taken for one of these.
    if (n == kPartColourChunkBytes || n == kShortPartColourChunkBytes) {
        bytes_to_entries(data, n, partColourTable);
    } else {
        // Trailing bytes that make no full record are ignored: 100 bytes give 4 records and leave
        // 12 unread.
        const int records = std::min<int32_t>(n / kOldPartColourRecordBytes, kPartColourEntries);
        for (int i = 0; i < records; ++i) {
            const uint8_t* r = data + kOldPartColourRecordBytes * i;
            PartColourEntry& e = partColourTable.entries[i];
            // Picks the low byte of each 16-bit value. Low bytes 0x80, 0xFF and 0x00 become
            // 0x00FF80.
            e.colour = uint32_t(r[0]) | uint32_t(r[2]) << 8 | uint32_t(r[4]) << 16;
            std::memcpy(e.name, r + 6, kPartColourNameBytes);
            e.name[kPartColourNameBytes - 1] = 0;
        }
    }
    refresh_part_palette();
    return 0;
}

int32_t write_part_colours(uint8_t* data, int32_t n)
{
    if (data == nullptr || n <= 0)
        return 0;
    // The table is laid out in full first and then cut to the caller's size, so a short buffer
    // gets the leading bytes and is not overrun.
    uint8_t bytes[kPartColourChunkBytes];
    table_to_bytes(partColourTable, bytes);
    const int32_t count = std::min(n, kPartColourChunkBytes);
    std::memcpy(data, bytes, size_t(count));
    return count;
}

// The length is checked before the first word is stored, so a chunk of the wrong size can't leave
// the palettes half changed.
int16_t read_editor_palettes(const uint8_t* data, int32_t n)
{
    if (data == nullptr || n != kEditorPaletteChunkBytes)
        return 0;
    for (int i = 0; i < kEditorPaletteChunkBytes / 4; ++i)
        *palette_word(editorPalettes, i) = get32(data + 4 * i);
    refresh_editor_palettes();
    select_editor_palette();
    return 1;
}

int16_t write_editor_palettes(uint8_t* data, int32_t n)
{
    if (data == nullptr || n != kEditorPaletteChunkBytes)
        return 0;
    for (int i = 0; i < kEditorPaletteChunkBytes / 4; ++i)
        put32(data + 4 * i, *palette_word(editorPalettes, i));
    return 1;
}

int16_t register_part_colour_chunk()
{
    // The default names go in before the handler is registered, so names from a song chunk read
    // afterwards replace them.
    set_part_colour_names();
    return register_chunk_handler(&part_colour_chunk);
}

int16_t register_editor_palette_chunk() { return register_chunk_handler(&editor_palette_chunk); }

// Entries count from 1 in the answer: texts[0] is entry 1, the colours are entries 3 to 18, and
// texts[19] is entry 20.
int16_t part_colour_popup(const PartColourTable* table, int16_t x, int16_t y)
{
    std::string texts[kColourPopupEntries];
    const char* none = setup_text(kNoColourText);
    texts[0] = std::string(none != nullptr ? none : "").substr(0, 31);
    texts[1] = kMarkSeparator;
    for (int i = 0; i < kPartColourEntries; ++i) {
        // One byte longer than the field and zeroed, so a name without a terminator still ends.
        char name[kPartColourNameBytes + 1] = {};
        std::memcpy(name, table->entries[i].name, kPartColourNameBytes);
        texts[2 + i] = std::string(1, kMarkSwatch) + name;
    }
    texts[18] = kMarkSeparator;
    const char* edit = get_track_text(kEditColoursText);
    texts[19] = edit != nullptr ? edit : "";
    // The pointers are taken after the last string is set, because assigning to a string later
    // could move its characters. The strings have to outlive popup_menu.
    const char* entries[kColourPopupEntries];
    for (int i = 0; i < kColourPopupEntries; ++i)
        entries[i] = texts[i].c_str();
    const int16_t choice = popup_menu(entries, kColourPopupEntries, x, y);
    return choice > 0 ? choice : 0;
}

void set_part_colour_of_selected(TrackRef* ref) { colour_selected_part(ref); }

int16_t part_colour_menu(ArrangementView* view, int16_t x, int16_t y)
{
    const int16_t entry = part_colour_popup(&partColourTable, x, y);
    if (entry == 0)
        return 0;
    if (entry == kEditColoursEntry) {
        edit_part_colours();
        return 1;
    }
    // Entry 3 gives colour 1 and entry 18 gives colour 16; entry 1 gives 0, no colour.
    chosen_colour = uint8_t(entry <= 2 ? 0 : entry - 2);
    if (first_selected_part(view->slot) != nullptr) {
        // While this flag is set, draw_part_box puts the cursor lines back over a box it has
        // painted. It is cleared after the loop because a row redraw draws the lines itself, once,
        // at its end.
        view->flags |= kViewSinglePart;
        for_each_part(view, set_part_colour_of_selected);
        view->flags &= uint16_t(~kViewSinglePart);
    } else if (TrackRecord* track = first_selected_track(view->slot)) {
        track->colour = chosen_colour;
        // Records held for undo are passed over and keep their old colour.
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
            if ((p->undo_flags & (kUndoRemoved | kUndoCopy)) == 0)
                p->colour = chosen_colour;
        redraw_track_row(view, track->track_number);
    }
    // Reached from both branches, since the notes' colours may depend on either kind of change.
    if (part_colour_links.score_uses_part_colours != nullptr && part_colour_links.score_uses_part_colours())
        redraw_windows_of_type(kScoreWindowTypes, 0, nullptr);
    return 1;
}

// Builds the rows so that a mode's number is also its index in texts: 0 is no colouring, 1 the
// separator, 2 to 5 the four modes. The check mark and the choice both rely on this.
int16_t editor_colour_mode_menu(int16_t x, int16_t y)
{
    const uint8_t mode = editorColourMode;
    const bool has_palette = mode == kColourModeChannel || mode == kColourModePitch || mode == kColourModeVelocity;
    char texts[8][kModeEntryBytes] = {};
    const auto put = [&texts](int i, const char* text) {
        std::snprintf(texts[i], kModeEntryBytes, "%s", text != nullptr ? text : "");
    };
    put(0, setup_text(kNoColourModeText));
    put(1, kMarkSeparator);
    for (int i = 0; i < 4; ++i)
        put(2 + i, midi_editor_text(kColourModeTexts[i]));
    int16_t count = 6;
    // The palette editor's entry appears just for the modes that have a palette, and is named
    // after the current one.
    if (has_palette) {
        put(6, kMarkSeparator);
        const char* name = midi_editor_text(kColourModeTexts[mode - kColourModeChannel]);
        std::snprintf(texts[7], kModeEntryBytes - 1, " %s...", name != nullptr ? name : "");
        count = 8;
    }
    // The current mode's entry carries the check mark.
    const int current = mode;
    // The range test keeps the mark off the separator and off rows that an unexpected mode value
    // would point at.
    if (current < count && (mode == kColourModeNone || (mode >= kColourModeChannel && mode <= kColourModePart))) {
        // Built in a second buffer because snprintf must not read from the buffer it writes to.
        char marked[kModeEntryBytes];
        std::snprintf(marked, sizeof marked, "%c%s", kMarkChecked, texts[current]);
        std::memcpy(texts[current], marked, kModeEntryBytes);
    }
    const char* entries[8];
    for (int i = 0; i < count; ++i)
        entries[i] = texts[i];
    const int16_t choice = popup_menu(entries, count, x, y);
    if (choice <= 0)
        return 0;
    if (choice == 1) {
        editorColourMode = kColourModeNone;
    } else if (choice <= 6) {
        // The popup counts from 1 and the modes from 0: choice 3 becomes mode 2, the first of the
        // four. The palette is then selected to match.
        editorColourMode = uint8_t(choice - 1);
        select_editor_palette();
    } else {
        edit_editor_palette(editorColourMode);
    }
    redraw_windows_of_type(kEditorWindowTypes, 0, nullptr);
    return 1;
}

void join_colour_palettes()
{
    ColourPaletteLinks& l = colour_palette_links;
    l.register_song_chunks = [] {
        register_part_colour_chunk();
        register_editor_palette_chunk();
    };
    l.default_part_colours = set_default_part_colours;
    // Lambdas without captures convert to the plain function pointers the links hold. For other
    // kinds, out is left untouched.
    l.default_event_colours = [](int16_t kind, uint32_t* out) {
        switch (kind) {
        case kColourModeChannel: default_palette_2(out); break;
        case kColourModePitch: default_palette_3(out); break;
        case kColourModeVelocity: default_palette_4(out); break;
        default: break;
        }
    };
    // Lets a change made in the colour dialog reach partColours and the swatches.
    l.part_colours_changed = refresh_part_palette;
}
