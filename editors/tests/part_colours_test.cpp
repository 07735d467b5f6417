// The part colour table and the editor palettes as song chunks, the colour menu of the info
// line over the shell's popup, and the part editors' colour mode menu.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "editors/arrangement_view.h"
#include "editors/part_colours.h"
#include "editors/part_drawing.h"
#include "editors/parteditor/editor_colours.h"
#include "platform/win/dialogs/colour_dialog.h"
#include "platform/win/dialogs/dialog.h"
#include "services/memory.h"
#include "shell/commands/menus.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/tests/popup_fixture.h"
#include "song/files/song_chunks.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

namespace {

// Keeps the song settings the tests change.
class ColourSettings {
public:
    ColourSettings() : table_(partColourTable), palettes_(editorPalettes), mode_(editorColourMode)
    {
        // An array cannot be assigned, so the drawing colours are copied as bytes; colours_ and
        // partColours must have the same size for this and for the copy back.
        std::memcpy(colours_, partColours, sizeof colours_);
    }
    // Runs on each way out of a test, including an ASSERT that returns early, so changed colours
    // do not reach the next test.
    ~ColourSettings()
    {
        partColourTable = table_;
        editorPalettes = palettes_;
        editorColourMode = mode_;
        std::memcpy(partColours, colours_, sizeof colours_);
    }

private:
    // The table and the drawing colours are kept together because read_part_colours changes both;
    // putting back one alone would leave them disagreeing.
    PartColourTable table_;
    EditorPalettes palettes_;
    uint8_t mode_;
    uint32_t colours_[kPartColours];
};

// Builds records of 22 bytes: three 16-bit values with the low byte first, then a name of 16
// bytes. Record 0 holds 10, 20 and 30 and the name "Old 1".
std::vector<uint8_t> old_records(int count)
{
    std::vector<uint8_t> bytes(size_t(count) * kOldPartColourRecordBytes, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t* r = bytes.data() + i * kOldPartColourRecordBytes;
        r[0] = uint8_t(10 + i), r[1] = 0xAA;  // the high bytes of the 16-bit values are dropped
        r[2] = uint8_t(20 + i), r[3] = 0xBB;
        r[4] = uint8_t(30 + i), r[5] = 0xCC;
        std::snprintf(reinterpret_cast<char*>(r + 6), 16, "Old %d", i + 1);
    }
    return bytes;
}

// The steps build on each other: later checks look for names that an earlier read left in the
// table, so their order matters.
TEST(PartColourChunk, EachStoredFormReadsIntoTheTableAndThePalette)
{
    ColourSettings keep;
    // 16 old records (352 bytes): every colour and name converted.
    std::vector<uint8_t> old = old_records(16);
    ASSERT_EQ(old.size(), 352u);
    EXPECT_EQ(read_part_colours(old.data(), int32_t(old.size())), 0);
    for (int i = 0; i < 16; ++i) {
        // The three low bytes are packed with the first one lowest: record 0 gives 10 | 20 << 8 |
        // 30 << 16 = 0x1E140A.
        EXPECT_EQ(partColourTable.entries[i].colour, uint32_t(10 + i) | uint32_t(20 + i) << 8 | uint32_t(30 + i) << 16);
        EXPECT_EQ(std::string(partColourTable.entries[i].name), "Old " + std::to_string(i + 1));
        EXPECT_EQ(partColours[i], partColourTable.entries[i].colour);
    }

    // 320 bytes: copied as they are; a colour of 0 or the silver grey shows white.
    std::vector<uint8_t> table(320, 0);
    // Each of the 16 records has 20 bytes, a colour of 4 and a name of 16. Entries 3 and 4 get the
    // two special colours, the others a multiple of 0x010203 that tells them apart.
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = i == 3 ? 0 : i == 4 ? 0xC0C0C0 : uint32_t(0x010203 * (i + 1));
        std::memcpy(table.data() + 20 * i, &c, 4);
        std::snprintf(reinterpret_cast<char*>(table.data() + 20 * i + 4), 16, "Colour %c", 'A' + i);
    }
    read_part_colours(table.data(), 320);
    // The buffer is larger than the chunk and filled with 0xEE, so a write past byte 320 would
    // show.
    std::vector<uint8_t> written(400, 0xEE);
    EXPECT_EQ(write_part_colours(written.data(), 400), 320);
    // The table keeps the 0 and the grey exactly as stored and writes them out again; white
    // appears in partColours alone, so loading and saving does not alter the song's data.
    EXPECT_TRUE(std::equal(table.begin(), table.end(), written.begin()));
    EXPECT_EQ(written[320], 0xEE);
    EXPECT_EQ(partColours[3], 0xFFFFFFu);
    EXPECT_EQ(partColours[4], 0xFFFFFFu);
    EXPECT_EQ(partColours[5], 0x010203u * 6);
    // A writer asked for fewer bytes writes only those.
    std::vector<uint8_t> part(30, 0xEE);
    EXPECT_EQ(write_part_colours(part.data(), 20), 20);
    EXPECT_EQ(part[20], 0xEE);

    // 140 bytes: the first seven records as stored, the rest stays.
    std::vector<uint8_t> first(140, 0);
    const uint32_t red = 0x0000FF;
    // Record 6 fills bytes 120 to 139 and is the last one that fits into 140 bytes.
    std::memcpy(first.data() + 20 * 6, &red, 4);
    std::strcpy(reinterpret_cast<char*>(first.data() + 20 * 6 + 4), "Seventh");
    read_part_colours(first.data(), 140);
    EXPECT_EQ(partColourTable.entries[6].colour, red);
    EXPECT_STREQ(partColourTable.entries[6].name, "Seventh");
    // Entry 7 still has its name from the table of 320 bytes above, 'A' + 7 = 'H'.
    EXPECT_STREQ(partColourTable.entries[7].name, "Colour H");

    // Two and a half old records: two are taken.
    std::vector<uint8_t> two = old_records(3);
    // A marker: if the cut-off third record were converted, this name would turn into "Old 3".
    std::strcpy(partColourTable.entries[2].name, "Third");
    // 2 * 22 + 11 = 55 bytes, which holds two whole records and half of a third.
    read_part_colours(two.data(), 2 * kOldPartColourRecordBytes + 11);
    EXPECT_STREQ(partColourTable.entries[1].name, "Old 2");
    EXPECT_STREQ(partColourTable.entries[2].name, "Third");
}

TEST(PartColourChunk, NamesNeverRunPastTheirSixteenBytes)
{
    ColourSettings keep;
    // No byte is zero, so the names arrive without a terminator. The reader has to end each one
    // itself, which leaves 15 characters of the 16.
    std::vector<uint8_t> table(320, 'x');
    read_part_colours(table.data(), 320);
    for (const PartColourEntry& e : partColourTable.entries)
        EXPECT_EQ(strnlen(e.name, sizeof e.name), 15u);
    std::vector<uint8_t> old(352, 'y');
    read_part_colours(old.data(), 352);
    for (const PartColourEntry& e : partColourTable.entries)
        EXPECT_EQ(strnlen(e.name, sizeof e.name), 15u);
}

TEST(EditorPaletteChunk, OnlyExactlyOneHundredSeventySixBytesAreTaken)
{
    ColourSettings keep;
    const EditorPalettes before = editorPalettes;
    std::vector<uint8_t> bytes(200);
    // Multiplying by 7 gives 176 different byte values in a row, so a palette read from a shifted
    // offset would not match.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    // Both neighbours of 176 are refused, as are an empty chunk and a longer one, with the answer
    // 0 and the palettes untouched.
    for (int32_t n : {0, 175, 177, 200}) {
        EXPECT_EQ(read_editor_palettes(bytes.data(), n), 0) << n;
        EXPECT_EQ(std::memcmp(&editorPalettes, &before, sizeof before), 0) << n;
    }
    EXPECT_EQ(read_editor_palettes(bytes.data(), 176), 1);
    // The first colour of palette2 comes from bytes 0 to 3 and the last of palette4 from bytes 172
    // to 175, low byte first. Bytes 0, 7, 14 and 21 make 0x150E0700.
    EXPECT_EQ(editorPalettes.palette2[0], uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                              uint32_t(bytes[3]) << 24);
    EXPECT_EQ(editorPalettes.palette4[15], uint32_t(bytes[172]) | uint32_t(bytes[173]) << 8 |
                                               uint32_t(bytes[174]) << 16 | uint32_t(bytes[175]) << 24);
    std::vector<uint8_t> out(176, 0);
    // Unlike write_part_colours, which fills a smaller request in part, this writer refuses 175
    // bytes and answers 0.
    EXPECT_EQ(write_editor_palettes(out.data(), 175), 0);
    EXPECT_EQ(write_editor_palettes(out.data(), 176), 1);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin()));
}

TEST(ColourChunks, TheHandlersTakeTheirTagsOnce)
{
    ChunkHandler* saved[kChunkHandlerSlots];
    std::copy(std::begin(chunk_handler_table), std::end(chunk_handler_table), saved);
    // Registration is checked by slot number, so the shared table is emptied first; the handlers
    // then land in slots 0 and 1.
    std::fill(std::begin(chunk_handler_table), std::end(chunk_handler_table), nullptr);
    EXPECT_EQ(register_part_colour_chunk(), 0);
    EXPECT_EQ(register_editor_palette_chunk(), 0);
    // A second registration answers 1 instead of 0, and the palette handler still stands in slot 1
    // afterwards.
    EXPECT_EQ(register_part_colour_chunk(), 1);
    EXPECT_EQ(chunk_handler_table[0], &part_colour_chunk);
    EXPECT_EQ(chunk_handler_table[1], &editor_palette_chunk);
    int16_t mode = -1, count = -1;
    int32_t size = -1;
    // The callback answers through its three pointers; the -1 set before shows that each was
    // written.
    part_colour_chunk.size_callback(&mode, &count, &size);
    EXPECT_EQ((std::vector<int32_t>{mode, count, size}), (std::vector<int32_t>{0, 1, 320}));
    editor_palette_chunk.size_callback(&mode, &count, &size);
    EXPECT_EQ(size, 176);
    // The table is shared with the rest of the program, so it gets its old handlers back. The
    // checks above are EXPECT, which carry on after a failure and still reach this copy.
    std::copy(std::begin(saved), std::end(saved), chunk_handler_table);
}

using namespace popuptest;

// Builds two tracks: "Keys" in row 0 with the parts first and second, and "Bass" in row 1 with the
// part other. Each test sets selection flags, clicks a menu entry through the popup fixture and
// reads the colours from the records.
class ColourMenus : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        out_of_memory = 0;
        // The records and packed data come from song memory, so it is set up before the
        // arrangement, the tracks and the parts.
        init_block_manager();
        ASSERT_EQ(new_arrangement(0), 1);
        track = add_track("Keys");
        add_track("Bass");
        first = add_part(0, 0);
        second = add_part(0, 1536);
        other = add_part(1, 0);
        // Placing a part selects it.
        for (TrackRecord* p : {first, second, other})
            p->flags &= uint8_t(~kRecordSelected);
        view.slot = 0;
    }
    void TearDown() override
    {
        // Taken down in reverse: the arrangement goes while the memory that holds its records
        // still exists.
        delete_arrangement(0);
        free_song_memory();
        PopupTest::TearDown();
    }
    static TrackRecord* add_track(const char* name)
    {
        TrackRecord source = track_template;
        source.track_class = kTrackClassMidi;
        std::strncpy(source.name, name, kTrackNameBytes - 1);
        // A position one past the present count puts the track after the others, so the order of
        // the calls decides its row.
        return new_track(&source, 0, int16_t(count_tracks(0) + 1));
    }
    static TrackRecord* add_part(int16_t row, int32_t start)
    {
        TrackRecord* t = get_track(row, 0);
        TrackRecord* p = alloc_track();
        *p = *t;
        // The record was copied from its track, links included. They are cleared because they
        // would otherwise point at the track's neighbours and extensions, which do not belong to
        // the part.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = start;
        p->length = 1536;
        // Even a part without events needs a stream with an end record, since that record is where
        // a scan of the packed data stops.
        PackedEvent* data = new_packed_stream(kPurposePartData);
        PackedEvent end{};
        set_end_record(end);
        put_packed(data, end);
        p->data = data;
        p->last_block = block_of_payload(data);
        // Links the part into its row at the start position. An ASSERT cannot be used in a
        // function that returns a value, hence EXPECT.
        EXPECT_EQ(set_part_track(p, 0, row, start), 1);
        renumber_tracks(0);
        return p;
    }
    // The colour menu with entry (1-based) clicked, 0 dismissed: its answer.
    int16_t choose(uint32_t entry)
    {
        // The click is queued before the menu opens, because part_colour_menu returns only once
        // the menu has been answered.
        then([entry] {
            const MenuId menu = open_menu();
            EXPECT_EQ(pw::get_menu_item_count(menu), 20);
            if (entry == 0)
                escape();
            else
                click(centre(entry_rect(menu, entry)));
        });
        return part_colour_menu(&view, 10, 10);
    }

    // As a member it is destroyed after TearDown, so the colours return to their old values once
    // the song is gone.
    ColourSettings keep;
    ArrangementView view{};
    // These records live in the song memory that TearDown frees, so the pointers are valid only
    // during a test.
    TrackRecord* track = nullptr;
    TrackRecord* first = nullptr;
    TrackRecord* second = nullptr;
    TrackRecord* other = nullptr;
};

TEST_F(ColourMenus, AChosenColourGoesToTheSelectedPartsAndTheFirstTwoEntriesRemoveIt)
{
    first->flags |= kRecordSelected;
    other->flags |= kRecordSelected;
    // The unselected part starts with a colour of its own, so a menu that coloured every part
    // would be noticed.
    second->colour = 9;
    // Entries 3 to 18 are the sixteen colours and the number stored is the entry less 2: entry 7
    // stores 5, and entry 18 stores 16. A stored 0 means no colour.
    EXPECT_EQ(choose(7), 1);
    EXPECT_EQ(first->colour, 5);
    EXPECT_EQ(other->colour, 5);
    EXPECT_EQ(second->colour, 9);
    EXPECT_EQ(choose(18), 1);
    EXPECT_EQ(first->colour, 16);
    // Entry 1 (entry 2 is the separator under it) removes the colour.
    first->colour = other->colour = 3;
    EXPECT_EQ(choose(1), 1);
    EXPECT_EQ(first->colour, 0);
    EXPECT_EQ(other->colour, 0);
    first->colour = 3;
    // Dismissing the menu answers 0 and leaves the 3 in place, which sets it apart from entry 1,
    // which answers 1 and stores 0.
    EXPECT_EQ(choose(0), 0);
    EXPECT_EQ(first->colour, 3);
}

TEST_F(ColourMenus, WithoutSelectedPartsTheSelectedTrackAndItsPartsTakeTheColour)
{
    track->flags |= kRecordSelected;
    // Entry 4 stores 4 - 2 = 2 in the track and in both of its parts, although neither part is
    // selected; the part on "Bass" keeps 0.
    EXPECT_EQ(choose(4), 1);
    EXPECT_EQ(track->colour, 2);
    EXPECT_EQ(first->colour, 2);
    EXPECT_EQ(second->colour, 2);
    EXPECT_EQ(other->colour, 0);

    track->flags &= uint8_t(~kRecordSelected);
    // With neither part nor track selected the menu still answers 1, but the 8 of entry 10 goes
    // nowhere.
    EXPECT_EQ(choose(10), 1);
    for (const TrackRecord* r : {track, first, second, other})
        EXPECT_EQ(r->colour, r == other ? 0 : 2);
}

TEST_F(ColourMenus, TheModeMenuChecksTheCurrentModeAndOffersItsPaletteOnlyWithOne)
{
    struct Case {
        uint8_t mode;
        int count;
        uint32_t checked;
        uint32_t click;
        uint8_t after;
    };
    // The modes are entries 1 and 3 to 6, in the order none, channel, pitch, velocity, part.
    // Channel and velocity have a palette, which adds a separator and entry 8; none and part stop
    // at 6.
    const Case cases[] = {{kColourModeNone, 6, 1, 4, kColourModePitch},
                          {kColourModeChannel, 8, 3, 1, kColourModeNone},
                          {kColourModeVelocity, 8, 5, 6, kColourModePart},
                          {kColourModePart, 6, 6, 3, kColourModeChannel}};
    for (const Case& c : cases) {
        editorColourMode = c.mode;
        then([&c] {
            const MenuId menu = open_menu();
            EXPECT_EQ(pw::get_menu_item_count(menu), c.count) << int(c.mode);
            for (uint32_t id = 1; id <= uint32_t(c.count); ++id) {
                if (id == 2 || id == 7)
                    continue;  // the separators
                // The state is looked up by command id, which here equals the entry number. The
                // other bits are masked off so that the check mark alone counts.
                const bool checked = (pw::get_menu_state(menu, id, pw::Mf::ByCommand) & pw::Mf::Checked) != 0;
                EXPECT_EQ(checked, id == c.checked) << int(c.mode) << " entry " << id;
            }
            click(centre(entry_rect(menu, c.click)));
        });
        EXPECT_EQ(editor_colour_mode_menu(10, 10), 1);
        EXPECT_EQ(editorColourMode, c.after) << int(c.mode);
    }
}

// The colour menu's last entry and the mode menu's palette entry open the shell's dialogs over
// the arrangement's tables: a colour stored in a swatch and confirmed reaches the part colour
// table, the drawing colours and the song chunk; a cancelled palette stays as it was.
TEST_F(ColourMenus, TheDialogEntriesEditTheTablesInTheShellsDialogs)
{
    join_colour_palettes();
    mdi_client = frame_window;
    // Two steps are queued: the first clicks entry 20, the second works in the dialog which that
    // click opens. Both must be in place before part_colour_menu is called.
    then([] { click(centre(entry_rect(open_menu(), 20))); });
    then([] {
        const pw::WinId dlg = pw::find_window(pw::kDialogClass, "Part Colours");
        ASSERT_TRUE(dlg);
        pw::send_message(dlg, pw::Msg::Command, 102, 0);
        pw::set_dlg_item_int(dlg, pw::ColourDlgId::Red, 10, false);
        pw::set_dlg_item_int(dlg, pw::ColourDlgId::Green, 20, false);
        pw::set_dlg_item_int(dlg, pw::ColourDlgId::Blue, 30, false);
        pw::send_message(dlg, pw::Msg::Command, 100, 0);
        pw::send_message(dlg, pw::Msg::Command, pw::Id::Ok, 0);
    });
    EXPECT_EQ(part_colour_menu(&view, 10, 10), 1);
    // Red is the lowest byte: 10, 20 and 30 give 0x0A, 0x14 and 0x1E, so 0x1E140A. The drawing
    // colour follows at once, without the chunk being read again.
    EXPECT_EQ(partColourTable.entries[1].colour, 0x1E140Au);
    EXPECT_EQ(partColours[1], 0x1E140Au);
    uint8_t chunk[kPartColourChunkBytes];
    ASSERT_EQ(write_part_colours(chunk, kPartColourChunkBytes), kPartColourChunkBytes);
    // Entry 1 starts at byte 20 of the chunk, with red first and blue two bytes later.
    EXPECT_EQ(chunk[20], 10);
    EXPECT_EQ(chunk[22], 30);

    // The palette entry exists only in a mode that has a palette, so the mode is set before entry
    // 8 is clicked.
    editorColourMode = kColourModeVelocity;
    const EditorPalettes before = editorPalettes;
    then([] { click(centre(entry_rect(open_menu(), 8))); });
    then([] {
        const pw::WinId dlg = pw::find_window(pw::kDialogClass, midi_editor_text(2283));
        ASSERT_TRUE(dlg);
        pw::set_dlg_item_int(dlg, pw::ColourDlgId::Red, 10, false);
        pw::send_message(dlg, pw::Msg::Command, 100, 0);
        // A changed red value is sent before Cancel, so there is an edit for the cancelled dialog
        // to drop.
        pw::send_message(dlg, pw::Msg::Command, pw::Id::Cancel, 0);
    });
    // The answer is 1 even though the dialog was cancelled, and the mode stays at velocity, as the
    // palette entry does not choose a mode.
    EXPECT_EQ(editor_colour_mode_menu(10, 10), 1);
    EXPECT_EQ(std::memcmp(&before, &editorPalettes, sizeof before), 0);
    EXPECT_EQ(editorColourMode, kColourModeVelocity);
    // ColourSettings does not cover these two globals, so the test resets them itself.
    mdi_client = {};
    colour_palette_links = ColourPaletteLinks{};
}

}  // namespace
