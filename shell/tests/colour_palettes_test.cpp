// The editors' colour tables and the part colours: the brushes chosen for events and part
// colours, and the two colour dialogs run on the headless desktop with the English language
// module's templates, driven step by step whenever the dialog waits for input.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "platform/gfx/palette.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/colour_dialog.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/colour_palettes.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/application.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/tests/drawing_fixture.h"
#include "song/model/records.h"

namespace colourtest {

using namespace drawtest;

// Steps run in the order they were pushed, each one once. A test must queue them before it opens
// the dialog, because the edit call returns only after the dialog has ended.
std::deque<std::function<void(pw::WinId)>>& steps()
{
    static std::deque<std::function<void(pw::WinId)>> s;
    return s;
}
pw::WndProc kept_proc = nullptr;
int changed_calls = 0;

// The dialog's owner: runs the next step whenever the dialog waits for input.
intptr_t owner_proc(pw::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == pw::Msg::EnterIdle && !steps().empty()) {
        // The step is taken off the queue before it runs. If it makes the dialog go idle again,
        // the next step comes up and not the same one twice.
        auto step = std::move(steps().front());
        steps().pop_front();
        // EnterIdle carries the waiting dialog's window in lp, which is how a step learns which
        // dialog to drive.
        step(pw::WinId{uint32_t(lp)});
        return 0;
    }
    // With no step left, even EnterIdle goes to the window's former procedure, as all other
    // messages do.
    return pw::call_window_proc(kept_proc, w, msg, wp, lp);
}

// Sends a bare command with no notification code and no control window, unlike click, which puts
// Clicked in the high word and the button's window in lp as a real button does.
void command(pw::WinId dlg, int id) { pw::send_message(dlg, pw::Msg::Command, uintptr_t(id), 0); }
void click(pw::WinId dlg, int id)
{
    pw::send_message(dlg, pw::Msg::Command, uintptr_t(id) | uintptr_t(pw::Bn::Clicked) << 16,
                     intptr_t(pw::dlg_item(dlg, id).v));
}
// Red, green and blue typed into the chooser's fields.
void type_colour(pw::WinId dlg, int r, int g, int b)
{
    pw::set_dlg_item_int(dlg, pw::ColourDlgId::Red, r, false);
    pw::set_dlg_item_int(dlg, pw::ColourDlgId::Green, g, false);
    pw::set_dlg_item_int(dlg, pw::ColourDlgId::Blue, b, false);
}
// Packs the three fields with red in the low byte, so red 255, green 255 and blue 0 read as
// 0x00FFFF.
uint32_t fields(pw::WinId dlg)
{
    bool ok = false;
    const auto v = [&](int id) { return uint32_t(pw::dlg_item_int(dlg, id, &ok, false)); };
    return v(pw::ColourDlgId::Red) | v(pw::ColourDlgId::Green) << 8 | v(pw::ColourDlgId::Blue) << 16;
}
// The ids of the swatches that show, in rising order. Swatch 101 stands for table entry 0, so 116
// is entry 15.
std::vector<int> visible_swatches(pw::WinId dlg)
{
    std::vector<int> out;
    for (int id = 101; id <= 116; ++id)
        if (pw::is_visible(pw::dlg_item(dlg, id)))
            out.push_back(id);
    return out;
}
// The screen colour at the middle of a swatch, once it has painted.
uint32_t swatch_pixel(pw::WinId dlg, int id)
{
    const pw::WinId swatch = pw::dlg_item(dlg, id);
    // Forces a pending paint now. Without it the screen could still hold the colour from before
    // the last command.
    pw::update_window(swatch);
    const pw::Rect r = pw::window_rect(swatch);
    return pg::color_of_pixel(pg::screen_surface().rgb((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// Copies the global tables, mode and links before a test changes them and puts them back
// afterwards. It also makes window_ the main window and hooks its procedure, so that queued steps
// run while a dialog is open.
class ColourPalettes : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        kept_table_ = partColourTable;
        kept_palettes_ = editorPalettes;
        kept_mode_ = editorColourMode;
        kept_links_ = colour_palette_links;
        steps().clear();
        changed_calls = 0;
        // Starts from empty links, so just the two hooks set below are in place.
        colour_palette_links = ColourPaletteLinks{};
        colour_palette_links.part_colours_changed = [] { ++changed_calls; };
        colour_palette_links.default_event_colours = [](int16_t kind, uint32_t* out) {
            // Makes defaults that are easy to recognise: kind 3 and entry 2 give 0x030303 + 2 =
            // 0x030305.
            for (int i = 0; i < 16; ++i)
                out[i] = uint32_t(kind) * 0x010101u + uint32_t(i);
        };
        create_colour_palettes();
        mdi_client = window_;
        // The hook has to sit on the window that owns the dialogs, since that is where EnterIdle
        // is sent. The old procedure is kept for all other messages and for TearDown.
        kept_proc = pw::set_window_proc(window_, owner_proc);
    }
    void TearDown() override
    {
        // A step left over means that its checks never ran, so the test must fail even if nothing
        // else did. The queue is then cleared to keep the step out of the next test.
        EXPECT_TRUE(steps().empty()) << "the dialog ended before every step ran";
        steps().clear();
        pw::set_window_proc(window_, kept_proc);
        mdi_client = {};
        delete_colour_palettes();
        partColourTable = kept_table_;
        editorPalettes = kept_palettes_;
        editorColourMode = kept_mode_;
        colour_palette_links = kept_links_;
        DrawingTest::TearDown();
    }

    // The colour a 10-pixel square is filled with under the brush just selected.
    uint32_t brush_colour()
    {
        fill_rect(ClassicRect{0, 0, 10, 10});
        // Releases the drawing objects after the fill, so the next case selects its brush afresh.
        release_drawing_objects();
        return at(5, 5);
    }

    PartColourTable kept_table_;
    EditorPalettes kept_palettes_;
    uint8_t kept_mode_ = 0;
    ColourPaletteLinks kept_links_;
};

TEST_F(ColourPalettes, EventsTakeTheEntryOfTheirModesTable)
{
    TrackRecord part{};
    part.colour = 3;
    struct Case {
        uint8_t mode;
        uint8_t status, data1, data2;
        uint16_t flags;
        TrackRecord* part;
        uint32_t want;
    };
    // The channel is the status byte's low four bits, so 0x92 takes entry 2. The pitch entry is
    // the note modulo 12: 61 gives 1. Velocity runs over sixteen entries, with 7 in the first and
    // 127 in the last. Selection beats the velocity colour. A part's colour is not a plain index:
    // 3 gives blue, while entry 3 is the yellow that swatch 104 shows. Without a part, or with an
    // unknown mode, the event is grey.
    const Case cases[] = {
        {kColourModeChannel, 0x92, 60, 100, 0, nullptr, pg::rgb(255, 0, 0)},     // channel 3: entry 2
        {kColourModePitch, 0x90, 61, 100, 0, nullptr, pg::rgb(64, 255, 64)},     // C#: entry 1
        {kColourModeVelocity, 0x90, 60, 127, 0, nullptr, pg::rgb(255, 0, 0)},    // entry 15
        {kColourModeVelocity, 0x90, 60, 7, 0, nullptr, pg::rgb(0, 0, 255)},      // entry 0
        {kColourModeVelocity, 0x90, 60, 7, kNodeSelected, nullptr, 0x000000},    // brush 260
        {kColourModePart, 0x90, 60, 100, 0, &part, 0xFF0000},                    // colour 3: blue
        {kColourModePart, 0x90, 60, 100, 0, nullptr, 0x808080},
        {7, 0x90, 60, 100, 0, nullptr, 0x808080},
    };
    for (const Case& c : cases) {
        editorColourMode = c.mode;
        EventNode n{};
        n.status = c.status, n.data1 = c.data1, n.data2 = c.data2, n.flags = c.flags, n.part = c.part;
        select_event_brush(&n);
        EXPECT_EQ(brush_colour(), c.want) << "mode " << int(c.mode) << " status " << int(c.status) << " data "
                                          << int(c.data1) << "/" << int(c.data2);
    }
    // As a 16-bit value this is -32768, far outside the palette, and it selects white.
    select_palette_brush(int16_t(0x8000));
    EXPECT_EQ(brush_colour(), kWhite);
    EXPECT_EQ(part_palette_colour(1), 0x00FF00u);
}

TEST_F(ColourPalettes, SilverAndBlackPartColoursBecomeWhite)
{
    partColourTable.entries[0].colour = 0xC0C0C0;
    partColourTable.entries[1].colour = 0;
    partColourTable.entries[2].colour = 0x102030;
    // Rewrites the table itself as well as the palette made from it, and reports the change once
    // however many entries it touched.
    apply_part_colours();
    EXPECT_EQ(partColourTable.entries[0].colour, kWhite);
    EXPECT_EQ(partColourTable.entries[1].colour, kWhite);
    EXPECT_EQ(part_palette_colour(0), kWhite);
    EXPECT_EQ(part_palette_colour(2), 0x102030u);
    EXPECT_EQ(changed_calls, 1);
}

TEST_F(ColourPalettes, ThePartColourDialogStoresColoursAndNamesOnOk)
{
    std::strcpy(partColourTable.entries[0].name, "Red");
    // This only queues the step. Its checks run inside edit_part_colours below, while the dialog
    // is open.
    steps().push_back([](pw::WinId dlg) {
        pw::update_window(dlg);
        wintest::expect_golden(pw::window_rect(dlg), "part_colour_dialog.png");
        EXPECT_EQ(visible_swatches(dlg).size(), 16u);
        EXPECT_FALSE(pw::is_visible(pw::dlg_item(dlg, pw::ColourDlgId::AddCustom)));
        EXPECT_EQ(pw::dlg_item_text(dlg, 99), get_track_text(1128));
        EXPECT_EQ(pw::dlg_item_text(dlg, 100), get_track_text(1130));
        EXPECT_EQ(pw::dlg_item_text(dlg, 201), "Red");
        EXPECT_EQ(dialog_runner().depth, 1);
        // Clicking a swatch selects it and loads its colour into the fields. Command 100 then
        // stores the typed colour in the selected swatch, so the click has to come first.
        click(dlg, 104);
        EXPECT_EQ(fields(dlg), 0x00FFFFu) << "the swatch's colour went to the chooser";
        type_colour(dlg, 192, 192, 192);
        command(dlg, 100);
        // The dialog still shows silver as typed. It turns white only when OK applies the table.
        EXPECT_EQ(swatch_pixel(dlg, 104), 0xC0C0C0u);
        click(dlg, 105);
        type_colour(dlg, 1, 2, 3);
        command(dlg, 100);
        pw::set_dlg_item_text(dlg, 201, "A much longer name");
        click(dlg, pw::Id::Ok);
    });
    EXPECT_EQ(edit_part_colours(), 1);
    EXPECT_EQ(partColourTable.entries[3].colour, kWhite) << "silver shows white";
    // Red 1, green 2 and blue 3 pack to 0x030201, red lowest.
    EXPECT_EQ(partColourTable.entries[4].colour, 0x030201u);
    EXPECT_EQ(part_palette_colour(4), 0x030201u);
    // The 18 typed characters are cut to 15.
    EXPECT_STREQ(partColourTable.entries[0].name, "A much longer n") << "15 characters at most";
    EXPECT_EQ(partColourTable.entries[0].colour, kept_table_.entries[0].colour);
    // Two new colours and a new name still make a single change call.
    EXPECT_EQ(changed_calls, 1);
    EXPECT_EQ(dialog_runner().depth, 0);
}

TEST_F(ColourPalettes, CancelLeavesTablesNamesAndPalettesAsTheyWere)
{
    std::strcpy(partColourTable.entries[0].name, "Red");
    // Taken after the name is set, so the comparison below covers names as well as colours.
    const PartColourTable before = partColourTable;
    steps().push_back([](pw::WinId dlg) {
        type_colour(dlg, 9, 9, 9);
        command(dlg, 100);
        pw::set_dlg_item_text(dlg, 201, "Other");
        click(dlg, pw::Id::Cancel);
    });
    EXPECT_EQ(edit_part_colours(), 0);
    EXPECT_EQ(std::memcmp(&before, &partColourTable, sizeof before), 0);
    EXPECT_EQ(part_palette_colour(0), before.entries[0].colour);
    EXPECT_EQ(changed_calls, 0);

    const EditorPalettes palettes = editorPalettes;
    steps().push_back([](pw::WinId dlg) {
        type_colour(dlg, 9, 9, 9);
        command(dlg, 100);
        click(dlg, pw::Id::Cancel);
    });
    EXPECT_EQ(edit_event_colours(kColourModeVelocity), 0);
    EXPECT_EQ(std::memcmp(&palettes, &editorPalettes, sizeof palettes), 0);
}

// Runs the pitch table's dialog through reset, one edit and OK, then checks that both the table
// and the brush made from it changed.
TEST_F(ColourPalettes, TheEventColourDialogShowsItsTablesSwatchesAndResetsToTheDefaults)
{
    steps().push_back([](pw::WinId dlg) {
        std::vector<int> want;
        for (int id = 101; id <= 112; ++id)
            want.push_back(id);
        EXPECT_EQ(visible_swatches(dlg), want) << "12 pitch classes: 113-116 stay hidden";
        pw::update_window(dlg);
        wintest::expect_golden(pw::window_rect(dlg), "pitch_colour_dialog.png");
        EXPECT_EQ(pw::window_text(dlg), midi_editor_text(2282));
        EXPECT_EQ(pw::dlg_item_text(dlg, 100), setup_text(4593));
        EXPECT_EQ(swatch_pixel(dlg, 102), pg::rgb(64, 255, 64));
        command(dlg, 310);
        // Swatch 102 is entry 1, so the hook's default for kind 3 is 0x030304.
        EXPECT_EQ(swatch_pixel(dlg, 102), 3 * 0x010101u + 1) << "the defaults of the pitch table";
        click(dlg, 103);
        // Red 300 is stored as 255, which is what entry 2 holds after OK.
        type_colour(dlg, 300, 0, 17);   // out of range: the nearest limit
        command(dlg, 100);
        click(dlg, pw::Id::Ok);
    });
    EXPECT_EQ(edit_event_colours(kColourModePitch), 1);
    // Entries 0 and 11 were not edited after the reset, so OK must have stored the defaults for
    // them too.
    EXPECT_EQ(editorPalettes.palette3[0], 3 * 0x010101u);
    EXPECT_EQ(editorPalettes.palette3[2], pg::rgb(255, 0, 17));
    EXPECT_EQ(editorPalettes.palette3[11], 3 * 0x010101u + 11);
    // The palette follows the table.
    editorColourMode = kColourModePitch;
    EventNode n{};
    // Note 2 is pitch class 2, the entry that was just edited.
    n.status = 0x90, n.data1 = 2, n.data2 = 100;
    select_event_brush(&n);
    EXPECT_EQ(brush_colour(), pg::rgb(255, 0, 17));
    // No step is queued here, so the call has to refuse the mode before it opens a dialog that
    // nothing would close.
    EXPECT_EQ(edit_event_colours(1), 0) << "no such table";
}

}  // namespace colourtest
