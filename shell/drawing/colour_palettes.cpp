/*
 * Keeps logical palettes in step with the live colour tables and turns events, parts and swatch
 * numbers into brushes. The tables can change without notice, so a copy of the colours last loaded
 * is kept, and the brush paths compare it with the table and reload the palette on a difference.
 * An edit copies a table into a local array and runs the system colour chooser on it; the hook
 * works on a further copy, which goes back on acceptance. After that the table is written, its
 * palette reloaded and the windows redrawn.
 */
#include "shell/drawing/colour_palettes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/module.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/palette.h"
#include "platform/res/dialog_template.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/edit.h"
#include "platform/win/dialogs/colour_dialog.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/palettes.h"
#include "shell/start/application.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/window_geometry.h"
#include "song/files/song_chunks.h"
#include "song/model/records.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// The table is value-initialised, so each name starts as zeros, an empty string, and only the
// colours are filled in.
constexpr PartColourTable default_part_table()
{
    // These are colour references with red in the low byte: 0x0000FF is pure red and 0xFF0000 pure
    // blue.
    constexpr uint32_t colours[kPartColourEntries] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF,
                                                      0xF0C8A4, 0x80FF00, 0x000080, 0x008000, 0x800000, 0x408080,
                                                      0x808000, 0x800080, 0xFF8000, 0x404000};
    PartColourTable t{};
    for (int i = 0; i < kPartColourEntries; ++i)
        t.entries[i].colour = colours[i];
    return t;
}

// Each part must already be within 0..255, since a larger one would spill into the next byte. For
// example, (255, 128, 0) gives 0x0080FF.
constexpr uint32_t colour_rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

constexpr int16_t kGreyEventBrush = 258;
constexpr int16_t kPartKind = 1;           // the dialog state's kind of the part colour dialog
constexpr int16_t kEventTemplate = 1020;
constexpr int16_t kPartTemplate = 1037;
// Colour n has its swatch at control 101 + n and, in the part dialog, its name field at 201 + n.
// The hook subtracts the base again to get the table index.
constexpr int kFirstSwatch = 101;
constexpr int kFirstName = 201;
constexpr int kTitleText = 99;
constexpr int kStoreButton = 100;
constexpr int kResetButton = 310;
// One of the 16 stored bytes is kept for the ending zero, which leaves 15 characters.
constexpr int kNameChars = kPartColourNameBytes - 1;
constexpr int32_t kEventTitleText = 2281;  // editor texts, + kind - 2
constexpr int32_t kEventStoreText = 4593;  // setup text
constexpr int32_t kPartTitleText = 1128;   // track texts
constexpr int32_t kPartStoreText = 1130;
constexpr int32_t kEventWindows = 8192;
constexpr int32_t kPartColourWindows = 8193;
constexpr uint32_t kSilver = 0xC0C0C0, kWhite = 0xFFFFFF;
constexpr int kSystemWindowColour = 5;

// Indexed by kind - kColourModeChannel, so kinds 2, 3 and 4 use slots 0, 1 and 2. These slots own
// their handles.
pg::GdiId eventPalettes[3];
// A copy of one of the handles in eventPalettes, not an owner: it is never deleted through this
// variable and must be set again when its slot gets a new handle.
pg::GdiId currentEventPalette;
// The colours each event palette was last loaded with: a table changed behind the palette's
// back (a song's settings put back, say) is loaded again before a brush is taken from it.
uint32_t loadedEventColours[3][kPalette2Colours];

// Returns the live table, so writing through the pointer changes the editors' colours. Any other
// kind gives null and a count of 0, which callers use to turn down a bad kind.
uint32_t* event_colour_table(int16_t kind, int* count)
{
    switch (kind) {
    case kColourModeChannel: *count = kPalette2Colours; return editorPalettes.palette2;
    case kColourModePitch: *count = kPalette3Colours; return editorPalettes.palette3;
    case kColourModeVelocity: *count = kPalette4Colours; return editorPalettes.palette4;
    default: *count = 0; return nullptr;
    }
}

// A palette slot holding the colours: its entries set when it has their number, else made anew.
void load_colour_palette(pg::GdiId& slot, const uint32_t* colours, int count)
{
    std::vector<pg::PalEntry> entries(static_cast<size_t>(count));
    // Splits the colour reference into bytes: 0x0080FF becomes red 255, green 128, blue 0. The top
    // byte is dropped.
    for (int i = 0; i < count; ++i)
        entries[size_t(i)] = pg::PalEntry{uint8_t(colours[i] & 0xFF), uint8_t(colours[i] >> 8 & 0xFF),
                                          uint8_t(colours[i] >> 16 & 0xFF), 0};
    // Setting the entries in place keeps the handle, so copies of it held elsewhere stay valid.
    // Only a missing palette or a different size leads to a new handle.
    if (slot && pg::palette_size(slot) == count) {
        pg::palette_set_entries(slot, 0, entries);
        return;
    }
    if (slot)
        pg::object_delete(slot);
    slot = pg::palette_create(entries);
}

// Holds the table values as they were, before black and silver turn white; otherwise part_palette
// would see a difference on each call for such a colour.
uint32_t loadedPartColours[kPartColourEntries];

void load_part_palette()
{
    // A colour of 0 or silver shows white.
    uint32_t colours[kPartColourEntries];
    for (int i = 0; i < kPartColourEntries; ++i) {
        loadedPartColours[i] = partColourTable.entries[i].colour;
        // The test ignores the top byte, so 0xFFC0C0C0 counts as silver too. Only the palette gets
        // the white here; the table keeps its value.
        const uint32_t c = partColourTable.entries[i].colour & 0xFFFFFF;
        colours[i] = c == 0 || c == kSilver ? kWhite : c;
    }
    load_colour_palette(partColourPalette, colours, kPartColourEntries);
}

// The part colour palette, loaded again when the table changed since.
pg::GdiId part_palette()
{
    // A missing palette counts as changed, which makes the first use create it.
    bool same = bool(partColourPalette);
    for (int i = 0; i < kPartColourEntries && same; ++i)
        same = loadedPartColours[i] == partColourTable.entries[i].colour;
    if (!same)
        load_part_palette();
    return partColourPalette;
}

void post_palette_query_to_frame()
{
    // The message is posted, so the frame handles it later from its queue and not inside the
    // caller. Without a frame window nothing is sent.
    if (frame_window)
        pw::post_message(frame_window, pw::Msg::QueryNewPalette, 0, 0);
}

void forget_palette(pg::GdiId& palette)
{
    if (palette)
        pg::object_delete(palette);
    // Clearing the caller's handle makes a second call do nothing and lets a later load create the
    // palette afresh.
    palette = {};
}

uint32_t palette_entry_colour(pg::GdiId palette, int16_t index)
{
    pg::PalEntry e{};
    // A missing palette or an index outside it gives 0, which a caller cannot tell from a black
    // entry.
    if (!palette || pg::palette_get_entries(palette, index, {&e, 1}) != 1)
        return 0;
    return colour_rgb(e.red, e.green, e.blue);
}

// ---- The dialogs

struct ColourDialogState {
    // kPartKind for the part dialog, otherwise the colour mode 2..4 of the event table being
    // edited.
    int16_t kind = 0;
    // The number of swatches in use; controls beyond it are hidden and the hook ignores them.
    int count = 0;
    uint32_t* custom = nullptr;   // the chooser's custom colours
    uint32_t* work = nullptr;     // the working copy (the custom colours when memory was short)
    // A control id, not an index: subtract kFirstSwatch before using it on the colours.
    int selected = kFirstSwatch;
    // Message numbers registered when the dialog starts. They are 0 until then, which the hook
    // must not take for a match.
    uint32_t set_rgb = 0, colour_ok = 0;
    // Set for the part dialog only. It points at the live table, into which the names are written
    // directly.
    PartColourTable* names = nullptr;
};
// The state of the chooser now running, through which the hook finds its data; null while none
// runs.
ColourDialogState* dialogState = nullptr;

// When memory was short, work is the caller's own array and must not be deleted. Setting it to
// null allows repeated calls and tells the hook that editing is over.
void free_working_colours(ColourDialogState& s)
{
    if (s.work != s.custom)
        delete[] s.work;
    s.work = nullptr;
}

void redraw_colour_swatch(pw::WinId dlg, int id)
{
    // No background erase is asked for, because draw_colour_swatch paints the whole item rectangle
    // itself.
    if (const pw::WinId swatch = pw::dlg_item(dlg, id))
        pw::invalidate_rect(swatch, nullptr, false);
}

void set_item_text(pw::WinId dlg, int id, const char* text)
{
    pw::set_dlg_item_text(dlg, id, text != nullptr ? text : "");
}

void init_colour_dialog(pw::WinId dlg, ColourDialogState& s)
{
    // Registered messages get their numbers at run time, so they are fetched before the hook has
    // to recognise or send them.
    s.set_rgb = pw::register_message(pw::kSetRgbColourMessage);
    s.colour_ok = pw::register_message(pw::kColourOkMessage);
    if (s.kind == kPartKind) {
        for (int i = 0; i < kPartColourEntries; ++i) {
            // One byte longer than the stored name, so that a name filling all 16 bytes still ends
            // with a zero.
            char name[kPartColourNameBytes + 1] = {};
            std::memcpy(name, s.names->entries[i].name, kPartColourNameBytes);
            pw::send_dlg_item_message(dlg, kFirstName + i, pw::Em::LimitText, kNameChars, 0);
            set_item_text(dlg, kFirstName + i, name);
        }
        set_item_text(dlg, kStoreButton, get_track_text(kPartStoreText));
        set_item_text(dlg, kTitleText, get_track_text(kPartTitleText));
    } else {
        // The titles follow each other by kind: kind 3 takes text 2281 + 3 - 2 = 2282. The same
        // text serves as window caption and as heading.
        const char* title = midi_editor_text(kEventTitleText + s.kind - kColourModeChannel);
        pw::set_window_text(dlg, title != nullptr ? title : "");
        set_item_text(dlg, kTitleText, title);
        set_item_text(dlg, kStoreButton, setup_text(kEventStoreText));
    }
    // The chooser's own add button is hidden; in this dialog kStoreButton puts a colour into the
    // selected swatch of the working copy.
    if (const pw::WinId add = pw::dlg_item(dlg, pw::ColourDlgId::AddCustom))
        pw::show_window(add, pw::Show::Hide);
    center_window_handle(dlg, false);
    s.selected = kFirstSwatch;
    // If the allocation fails, the edits go straight into custom. That array is a local of the
    // edit function, so a cancelled dialog still leaves the table unchanged.
    s.work = new (std::nothrow) uint32_t[pw::kCustomColours];
    if (s.work != nullptr)
        std::copy(s.custom, s.custom + pw::kCustomColours, s.work);
    else
        s.work = s.custom;
    // With the 12 pitch colours, swatches 101 to 112 are shown and the rest hidden.
    for (int id = kFirstSwatch; id < kFirstSwatch + pw::kCustomColours; ++id)
        if (const pw::WinId swatch = pw::dlg_item(dlg, id))
            pw::show_window(swatch, id < kFirstSwatch + s.count ? pw::Show::ShowNormal : pw::Show::Hide);
}

// The swatch less a pixel at the right and bottom: its colour inside a 2-pixel margin,
// outlined, a sunken edge; outlined again with the focus, an inner outline when selected.
void draw_colour_swatch(const pw::DrawItemStruct& d, const ColourDialogState& s)
{
    // The hook has checked that the id belongs to a swatch in use, so n is a valid index.
    const int n = int(d.ctl_id) - kFirstSwatch;
    // For an item of 0, 0, 20, 20 the outline rectangle becomes 0, 0, 19, 19 and the coloured part
    // 2, 2, 17, 17. The face colour is filled over the full item first, to cover the pixels left
    // out.
    pw::Rect r = d.item_rect;
    --r.right;
    --r.bottom;
    const pg::GdiId face = pg::brush_solid(pg::sys_color(15));
    pg::fill_rect(d.dc, d.item_rect, face);
    pg::object_delete(face);
    const pg::GdiId black = pg::stock(pg::Stock::BlackBrush);
    const pw::Rect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    const pg::GdiId colour = pg::brush_solid(s.work != nullptr ? s.work[n] & 0xFFFFFF : 0);
    pg::fill_rect(d.dc, inner, colour);
    pg::object_delete(colour);
    pg::frame_rect(d.dc, inner, black);
    pw::Rect edge = r;
    pg::draw_edge(d.dc, &edge, pg::bdr::Sunken, pg::bf::Rect);
    if ((d.item_state & pw::Ods::Focus) != 0)
        pg::frame_rect(d.dc, r, black);
    if (int(d.ctl_id) == s.selected) {
        const pw::Rect mark{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
        pg::frame_rect(d.dc, mark, pg::stock(pg::Stock::WhiteBrush));
    }
}

// Reads the chooser's three number fields. An empty or unreadable field counts as 0 and a value
// above 255 as 255, so 300 in red gives 255.
uint32_t chooser_fields_colour(pw::WinId dlg)
{
    uint32_t c[3];
    const int ids[3] = {pw::ColourDlgId::Red, pw::ColourDlgId::Green, pw::ColourDlgId::Blue};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int64_t v = pw::dlg_item_int(dlg, ids[i], &ok, false);
        c[i] = ok ? uint32_t(std::clamp<int64_t>(v, 0, 255)) : 0;
    }
    return colour_rgb(c[0], c[1], c[2]);
}

// Changes the working copy only, so cancelling also undoes a reset. Without the matching link the
// colours stay as they are.
void reset_colours_to_defaults(ColourDialogState& s)
{
    if (s.kind == kPartKind) {
        if (colour_palette_links.default_part_colours == nullptr)
            return;
        // The link fills a whole table, names included. Handing it a copy keeps the live names and
        // colours untouched, and only the colours are taken over.
        PartColourTable defaults = *s.names;
        colour_palette_links.default_part_colours(&defaults);
        for (int i = 0; i < kPartColourEntries; ++i)
            s.work[i] = defaults.entries[i].colour & 0xFFFFFF;
    } else if (colour_palette_links.default_event_colours != nullptr) {
        colour_palette_links.default_event_colours(s.kind, s.work);
    }
}

void read_colour_names(pw::WinId dlg, ColourDialogState& s)
{
    for (int i = 0; i < kPartColourEntries; ++i) {
        const std::string text = pw::dlg_item_text(dlg, kFirstName + i);
        char* name = s.names->entries[i].name;
        // Clearing the field first and copying at most 15 bytes guarantees the ending zero and
        // leaves nothing of a longer old name behind.
        std::memset(name, 0, kPartColourNameBytes);
        std::memcpy(name, text.data(), std::min<size_t>(text.size(), kNameChars));
    }
}

// Returning 1 tells the chooser that the message is dealt with; 0 lets it go on with its own
// handling, which it needs for OK and Cancel.
intptr_t colour_hook(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    (void)lp;
    ColourDialogState* s = dialogState;
    if (s == nullptr)
        return 0;
    if (msg == pw::Msg::InitDialog) {
        init_colour_dialog(dlg, *s);
        return 1;
    }
    // Sent by the chooser when the user accepts. The working copy goes back to custom here, before
    // the edit function reads that array. The test for 0 keeps a failed registration from matching
    // message 0.
    if (msg == s->colour_ok && s->colour_ok != 0) {
        if (s->work != nullptr && s->work != s->custom)
            std::copy(s->work, s->work + pw::kCustomColours, s->custom);
        free_working_colours(*s);
        return 0;
    }
    if (msg == pw::Msg::DrawItem) {
        const auto* d = reinterpret_cast<const pw::DrawItemStruct*>(lp);
        // Owner-drawn items other than the swatches in use are left to the chooser.
        if (d == nullptr || int(d->ctl_id) < kFirstSwatch || int(d->ctl_id) >= kFirstSwatch + s->count)
            return 0;
        draw_colour_swatch(*d, *s);
        return 1;
    }
    // Once the working copy is released there is nothing left to edit, so later commands go to the
    // chooser unhandled.
    if (msg != pw::Msg::Command || s->work == nullptr)
        return 0;
    const int id = int(wp & 0xFFFF);
    const auto code = uint16_t(wp >> 16);
    if (id >= kFirstSwatch && id < kFirstSwatch + s->count) {
        if (code != pw::Bn::Clicked)
            return 1;
        // Makes the swatch's colour the chooser's current one, so its number fields show it and
        // kStoreButton can read an adjusted colour back from them.
        pw::send_message(dlg, s->set_rgb, 0, intptr_t(s->work[id - kFirstSwatch]));
        // Both swatches are redrawn: the old one to lose its inner outline, the new one to gain
        // it.
        const int before = s->selected;
        s->selected = id;
        redraw_colour_swatch(dlg, before);
        redraw_colour_swatch(dlg, id);
        return 1;
    }
    switch (id) {
    case kStoreButton:
        s->work[s->selected - kFirstSwatch] = chooser_fields_colour(dlg);
        redraw_colour_swatch(dlg, s->selected);
        return 1;
    case kResetButton:
        reset_colours_to_defaults(*s);
        for (int n = kFirstSwatch; n < kFirstSwatch + s->count; ++n)
            redraw_colour_swatch(dlg, n);
        return 1;
    case pw::Id::Cancel:
        // Drops the edits without copying them back, then lets the chooser close itself.
        free_working_colours(*s);
        return 0;
    case pw::Id::Ok:
        // The names go into the live table as soon as OK is pressed, while the colours wait for
        // the chooser's acceptance message.
        if (s->kind == kPartKind)
            read_colour_names(dlg, *s);
        return 0;
    default:
        return 0;
    }
}

// Runs the chooser over the custom colours with the template; true when confirmed.
bool run_colour_chooser(int16_t template_number, ColourDialogState& state, uint32_t* custom)
{
    // A failure to open the resources or to find the template returns false, just as a cancelled
    // dialog does, so callers change nothing.
    plat::res::Container resources;
    const plat::ModuleRef module = language_module();
    if (plat::module_resources(module, &resources) != plat::ModuleStatus::Ok)
        return false;
    const std::optional<plat::res::DialogTemplate> tpl =
        plat::res::load_dialog(resources, plat::res::ResName(uint16_t(template_number)));
    if (!tpl)
        return false;
    // The chooser expects plain red, green and blue values, so the top byte of a stored colour is
    // cleared.
    for (int i = 0; i < pw::kCustomColours; ++i)
        custom[i] &= 0xFFFFFF;
    pw::ChooseColour cc;
    cc.owner = mdi_client;
    cc.instance = module.v;
    cc.custom_colours = custom;
    // Together with RgbInit this opens the chooser on the first colour, matching the swatch that
    // is selected at the start.
    cc.result = custom[0];
    cc.flags = pw::Cc::RgbInit | pw::Cc::FullOpen | pw::Cc::EnableHook | pw::Cc::EnableTemplateHandle;
    // Points into tpl, which must therefore live until choose_colour returns.
    cc.template_handle = &*tpl;
    cc.hook = colour_hook;
    cc.cust_data = reinterpret_cast<intptr_t>(&state);
    state.custom = custom;

    // The previous state is kept and put back at the end, so a chooser started while another runs
    // does not lose the outer one's data.
    ColourDialogState* outer = dialogState;
    dialogState = &state;
    enable_all_windows(false);
    ++dialog_runner().depth;
    const bool ok = pw::choose_colour(&cc);
    --dialog_runner().depth;
    // The windows are enabled again before the focus is set, as a disabled window cannot take it.
    enable_all_windows(true);
    if (document_windows != nullptr && document_windows->window)
        pw::set_focus(document_windows->window);
    // Releases the copy when the dialog ended without the hook doing so; after an ordinary end it
    // is already null and this does nothing.
    free_working_colours(state);
    dialogState = outer;
    return ok;
}

}  // namespace

PartColourTable partColourTable = default_part_table();
// In the order of the struct: channel, pitch class, velocity. The velocity row runs from blue at
// the lowest step through magenta in the middle to red at the highest.
EditorPalettes editorPalettes = {
    {colour_rgb(255, 128, 0), colour_rgb(0, 129, 255), colour_rgb(255, 0, 0), colour_rgb(255, 255, 0), colour_rgb(0, 255, 0), colour_rgb(0, 255, 215),
     colour_rgb(0, 0, 255), colour_rgb(255, 0, 255), colour_rgb(255, 255, 128), colour_rgb(0, 255, 128), colour_rgb(128, 255, 255), colour_rgb(128, 128, 255),
     colour_rgb(255, 0, 128), colour_rgb(255, 128, 64), colour_rgb(255, 128, 160), colour_rgb(193, 0, 255)},
    {colour_rgb(255, 65, 64), colour_rgb(64, 255, 64), colour_rgb(64, 64, 255), colour_rgb(255, 255, 64), colour_rgb(255, 64, 255), colour_rgb(64, 255, 255),
     colour_rgb(255, 128, 128), colour_rgb(128, 128, 255), colour_rgb(128, 255, 128), colour_rgb(255, 128, 192), colour_rgb(128, 192, 255),
     colour_rgb(255, 192, 128)},
    {colour_rgb(0, 0, 255), colour_rgb(32, 0, 255), colour_rgb(96, 0, 255), colour_rgb(128, 0, 255), colour_rgb(160, 0, 255), colour_rgb(192, 0, 255),
     colour_rgb(224, 0, 255), colour_rgb(255, 0, 255), colour_rgb(255, 0, 224), colour_rgb(255, 0, 192), colour_rgb(255, 0, 160), colour_rgb(255, 0, 128),
     colour_rgb(255, 0, 96), colour_rgb(255, 0, 64), colour_rgb(255, 0, 32), colour_rgb(255, 0, 0)}};
uint8_t editorColourMode = kColourModeNone;
pg::GdiId partColourPalette;
ColourPaletteLinks colour_palette_links;

void create_colour_palettes()
{
    note_service("create_colour_palettes");
    for (int16_t kind = kColourModeChannel; kind <= kColourModeVelocity; ++kind)
        update_event_palette(kind);
    load_part_palette();
    // Older songs keep the velocity table alone in a colours chunk.
    song_chunk_owners.velocity_colours = reinterpret_cast<uint8_t*>(editorPalettes.palette4);
    // A song's velocity colours are written straight into palette4 through the pointer above, so
    // the palette has to be loaded again afterwards.
    song_chunk_owners.update_event_palette = [] { update_event_palette(kColourModeVelocity); };
    if (colour_palette_links.register_song_chunks != nullptr)
        colour_palette_links.register_song_chunks();
    post_palette_query_to_frame();
}

void delete_colour_palettes()
{
    note_service("delete_colour_palettes");
    for (pg::GdiId& p : eventPalettes)
        forget_palette(p);
    forget_palette(partColourPalette);
    // Its handle was one of the three just deleted, so it is cleared and not deleted a second
    // time.
    currentEventPalette = {};
    // Removes the hooks into song loading set by create_colour_palettes, so that it no longer
    // reaches the deleted palettes.
    song_chunk_owners.velocity_colours = nullptr;
    song_chunk_owners.update_event_palette = nullptr;
}

void update_event_palette(int16_t kind)
{
    int count = 0;
    const uint32_t* table = event_colour_table(kind, &count);
    if (table == nullptr)
        return;
    pg::GdiId& slot = eventPalettes[kind - kColourModeChannel];
    // Noted before loading, because loading may replace the handle in the slot and the comparison
    // would then fail.
    const bool current = currentEventPalette && currentEventPalette == slot;
    load_colour_palette(slot, table, count);
    // The loaded copy must follow each load, or event_palette would reload the palette each time
    // it is asked.
    std::copy(table, table + count, loadedEventColours[kind - kColourModeChannel]);
    if (current)
        currentEventPalette = slot;
}

namespace {

// The kind must be 2, 3 or 4, as it indexes the slots unchecked. A missing palette or a table that
// differs from the loaded copy is loaded first.
pg::GdiId& event_palette(int16_t kind)
{
    int count = 0;
    const uint32_t* table = event_colour_table(kind, &count);
    pg::GdiId& slot = eventPalettes[kind - kColourModeChannel];
    if (!slot || !std::equal(table, table + count, loadedEventColours[kind - kColourModeChannel]))
        update_event_palette(kind);
    return slot;
}

}  // namespace

void refresh_event_palettes()
{
    // Reloads each palette even when its table looks unchanged, then renews the current handle
    // before the frame is asked to realise it.
    for (int16_t kind = kColourModeChannel; kind <= kColourModeVelocity; ++kind)
        update_event_palette(kind);
    select_current_event_palette();
    post_palette_query_to_frame();
}

void refresh_editor_palettes() { refresh_event_palettes(); }

void select_current_event_palette()
{
    if (editorColourMode < kColourModeChannel || editorColourMode > kColourModeVelocity)
        return;
    currentEventPalette = event_palette(editorColourMode);
}

pg::GdiId current_event_palette() { return currentEventPalette; }

void apply_part_colours()
{
    // Changes the table itself, so the white is also what gets edited and stored later. This comes
    // before loading, so that the loaded copy matches the table.
    for (PartColourEntry& e : partColourTable.entries) {
        const uint32_t c = e.colour & 0xFFFFFF;
        if (c == 0 || c == kSilver)
            e.colour = kWhite;
    }
    load_part_palette();
    post_palette_query_to_frame();
    if (colour_palette_links.part_colours_changed != nullptr)
        colour_palette_links.part_colours_changed();
}

void select_event_brush(const EventNode* n)
{
    if (n == nullptr) {
        select_brush(kGreyEventBrush);
        return;
    }
    // Selection wins over the colour mode, so a selected event looks the same in each mode.
    if ((n->flags & kNodeSelected) != 0) {
        select_brush(kBrushBlack);
        return;
    }
    int16_t kind = 0, index = 0;
    switch (editorColourMode) {
    // The low four bits of the status byte are the channel: 0x93 gives entry 3.
    case kColourModeChannel: kind = kColourModeChannel, index = int16_t(n->status & 0x0F); break;
    // The pitch class repeats each octave: notes 60 and 72 both give entry 0, note 61 gives 1.
    case kColourModePitch: kind = kColourModePitch, index = int16_t((n->data1 & 0x7F) % 12); break;
    case kColourModeVelocity:
        // Eight velocities share a colour: 100 gives entry 12 and 127 gives 15. The limit keeps
        // the index inside the table should its size change.
        kind = kColourModeVelocity, index = int16_t(std::min((n->data2 & 0x7F) / 8, kPalette4Colours - 1));
        break;
    case kColourModePart:
        // Part colours count from 1 while palette entries count from 0, so colour 16 uses entry
        // 15. A missing part or a number out of range falls back to grey.
        if (n->part != nullptr && n->part->colour >= 1 && n->part->colour <= kPartColourEntries)
            select_palette_brush(int16_t(n->part->colour - 1));
        else
            select_brush(kGreyEventBrush);
        return;
    default: select_brush(kGreyEventBrush); return;
    }
    currentEventPalette = event_palette(kind);
    select_palette_entry_brush(currentEventPalette, palette_color(uint16_t(index)));
}

void select_palette_brush(int16_t index)
{
    // The bit is the sign of the 16-bit index, so a colour number of 0 less one, -1, ends up here.
    if ((uint16_t(index) & 0x8000) != 0) {
        select_brush(kBrushWhite);
        return;
    }
    select_palette_entry_brush(part_palette(), palette_color(uint16_t(index)));
}

uint32_t part_palette_colour(int16_t index) { return palette_entry_colour(part_palette(), index); }

uint32_t window_palette_colour(int16_t index)
{
    return palette_entry_colour(pg::stock(pg::Stock::DefaultPalette), index);
}

void select_swatch_brush(ChildWindow* window, int16_t index)
{
    if (window != nullptr && (window->type & kTypeArrangement) != 0) {
        select_palette_brush(index);
        return;
    }
    // The current colour is set first, because the brush selected next is the one that takes it.
    set_current_color(window_palette_colour(index));
    select_brush(kBrushCurrentColor);
}

// The table is written only after the chooser was accepted; until then the edits stay in the local
// array.
int16_t edit_event_colours(int16_t kind)
{
    int count = 0;
    uint32_t* table = event_colour_table(kind, &count);
    if (table == nullptr)
        return 0;
    uint32_t custom[pw::kCustomColours];
    // The chooser takes a full set of custom colours, so places beyond a shorter table are given
    // the system's window colour and not left undefined.
    std::fill(custom, custom + pw::kCustomColours, pg::sys_color(kSystemWindowColour));
    std::copy(table, table + count, custom);
    ColourDialogState state;
    state.kind = kind;
    state.count = count;
    if (!run_colour_chooser(kEventTemplate, state, custom))
        return 0;
    std::copy(custom, custom + count, table);
    update_event_palette(kind);
    redraw_windows_of_type(kEventWindows, 0, nullptr);
    return 1;
}

int16_t edit_part_colours()
{
    uint32_t custom[pw::kCustomColours];
    for (int i = 0; i < kPartColourEntries; ++i)
        custom[i] = partColourTable.entries[i].colour;
    ColourDialogState state;
    state.kind = kPartKind;
    state.count = kPartColourEntries;
    // Gives the hook the live table for the names; the colours travel separately through custom.
    state.names = &partColourTable;
    if (!run_colour_chooser(kPartTemplate, state, custom))
        return 0;
    for (int i = 0; i < kPartColourEntries; ++i)
        partColourTable.entries[i].colour = custom[i] & 0xFFFFFF;
    // Turns black and silver entries white and reloads the palette, so it has to run before the
    // windows are redrawn.
    apply_part_colours();
    redraw_windows_of_type(kPartColourWindows, 0, nullptr);
    return 1;
}
