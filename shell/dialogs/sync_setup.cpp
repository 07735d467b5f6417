// The synchronisation setup and its dialog.

#include "shell/dialogs/sync_setup.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "shell/devices/midi_ports.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/value_entry.h"
#include "shell/drawing/fonts.h"
#include "shell/start/shell_state.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "platform/win/controls/button.h"
#include "platform/win/types.h"
#include "song/files/song_file.h"
#include "song/model/records.h"
#include "song/time/time_lock.h"

namespace pw = plat::win;

namespace {

// The last subframe of a 24-hour day for each frame type, at 80 subframes a frame: 24 * 80 * 86400
// - 1 = 165887999. The drop-frame types are lower because they skip 2592 frame numbers a day.
constexpr int32_t kMaxOffset[kFrameTypes] = {165887999, 172799999, 207359999, 207152639, 207359999, 207152639};
constexpr int32_t kRealTime = int32_t(0x80000000u);
constexpr uint16_t kChangedDisplay = 0x0001;   // bits of the sequencer's transport-changed word
constexpr uint16_t kChangedTimes = 0x2000;
constexpr int16_t kCommandTimeDisplays = 80;   // the arrangement windows redraw their times
constexpr int16_t kDriverSourceFirst = 17;     // sources above 16 are the driver's time code
constexpr int16_t kFallbackTimecodeSource = 3;
constexpr int16_t kFallbackClockSource = 4;
constexpr int kCompanionBarOffsetByte = 190;  // the arrangement companion's bar display offset

TmTimeRecord& tr() { return time_record(); }
bool clock_running() { return tr().running != 0; }

// Removes the top bit, so the result is never negative: 0x80000050 becomes 0x50, which is 80
// subframes.
int32_t cleared(int32_t value) { return int32_t(uint32_t(value) & 0x7FFFFFFFu); }

// Passes the offset to the driver with its top bit removed. Like the other links, this one may be
// unset, and the call then does nothing.
void set_driver_offset(int32_t offset)
{
    if (sync_links().set_timecode_offset != nullptr)
        sync_links().set_timecode_offset(cleared(offset));
}

int16_t sync_switch() { return sync_links().sync_switch != nullptr ? sync_links().sync_switch() : int16_t(0); }

// The active arrangement window's view record, else the current arrangement's.
int32_t* view_offset(int16_t which, bool active_first)
{
    const SyncLinks& l = sync_links();
    if (l.view_offset == nullptr)
        return nullptr;
    if (active_first)
        if (int32_t* active = l.view_offset(which, true))
            return active;
    return l.view_offset(which, false);
}

void transport_changed(uint16_t bits)
{
    if (sync_links().set_transport_changed != nullptr)
        sync_links().set_transport_changed(bits);
}

void broadcast_time_displays(int32_t mask)
{
    int16_t args[16] = {kCommandTimeDisplays};
    broadcast_command(mask, 0, nullptr, args);
}

// Does nothing when the window has no item with this id.
void redraw(ChildWindow* window, int16_t id)
{
    if (DialogItem* item = lookup_dialog_item(window, id))
        redraw_item_if_allowed(item);
}

// The value under edit: the record's 32-bit fields are not aligned, so the entry edits a copy
// that each change writes back before the item is redrawn.
int32_t g_edit_value = 0;
// There is one edit copy and one target, so just one offset can be under edit at a time.
void* g_edit_field = nullptr;

void redraw_changed(intptr_t user, const char*)
{
    // The write-back has to come first, because the item's drawing function reads the setup record
    // and not the edit copy.
    std::memcpy(g_edit_field, &g_edit_value, sizeof g_edit_value);
    redraw_item_selected(reinterpret_cast<DialogItem*>(user));
}

// ---- The dialog's items

template <int16_t Kind>
void kind_text(int16_t selection, char* buffer) { port_name_text(Kind, selection, buffer); }
// The list callbacks have no parameter for the kind of port, so each kind gets its own function
// through the template.
template <int16_t Kind>
int16_t kind_choice(int16_t selection, int16_t x, int16_t y) { return choose_port(Kind, selection, x, y); }

const char* g_frame_names[kFrameTypes] = {"24 fps", "25 fps", "30 fps", "30 dfps", "29.97 fps", "29.97 dfps"};
const char* g_resolution_names[3] = {"384", "192", "96"};

// Static, as the runner keeps pointers to them while it runs.
ItemListRecord g_timecode_source{0, 0, kind_text<2>, {}};
ItemListRecord g_timecode_input{0, 0, kind_text<-1>, {}};
ItemListRecord g_timecode_output{0, 0, kind_text<0>, {}};
ItemListRecord g_frame_type{1, kFrameTypes, nullptr, {g_frame_names}};
ItemListRecord g_clock_source{0, 0, kind_text<1>, {}};
ItemListRecord g_clock_input{0, 0, kind_text<-1>, {}};
ItemListRecord g_timecode_out{0, 0, kind_text<-2>, {}};
ItemListRecord g_clock_out{0, 0, kind_text<-2>, {}};
ItemValueRecord g_bar_offset{0, 5, -10, 10, nullptr, nullptr};
ItemValueRecord g_correction{1, 3, 1, 1000, nullptr, nullptr};
ItemValueRecord g_drop_out{1, 3, 3, 1000, nullptr, nullptr};
ItemValueRecord g_preroll{200, 3, 50, 1024, nullptr, nullptr};
ItemListRecord g_resolution{1, 3, nullptr, {g_resolution_names}};

void set_choosers()
{
    g_timecode_source.chooser = kind_choice<2>;
    g_timecode_input.chooser = kind_choice<-1>;
    g_timecode_output.chooser = kind_choice<0>;
    g_clock_source.chooser = kind_choice<1>;
    g_clock_input.chooser = kind_choice<-1>;
    g_timecode_out.chooser = kind_choice<-2>;
    g_clock_out.chooser = kind_choice<-2>;
}

// The time-code offset as a time text, without the start offset.
void draw_timecode_offset(ChildWindow*, pw::DrawItemStruct* request)
{
    char text[32] = {};
    TmTimeRecord& t = tr();
    const int32_t kept = t.displayOffset;
    // The text conversion adds the display offset, which would mix the start offset into this
    // value. It is zeroed for the one call and then put back.
    t.displayOffset = 0;
    real_time_subframe_text(sync_setup_record().timecode_offset, text);
    t.displayOffset = kept;
    draw_string(text, int16_t(request->item_rect.left + 4), int16_t(request->item_rect.top + 12));
}

// The start offset: the time text of real time 0.
void draw_start_offset(ChildWindow*, pw::DrawItemStruct* request)
{
    SyncSetupRecord& r = sync_setup_record();
    // Bit 30 tells a real negative offset from a stray top bit. A small negative value such as -80
    // is 0xFFFFFFB0, has bit 30 set and stays as it is, while 0x80000050 has it clear and becomes
    // 80.
    if ((uint32_t(r.start_offset) & 0x40000000u) == 0)
        r.start_offset = cleared(r.start_offset);
    // This is left in place after drawing, so painting the item also brings the clock's display
    // offset in line with the setup.
    tr().displayOffset = r.start_offset;
    char text[32] = {};
    real_time_subframe_text(0, text);
    draw_string(text, int16_t(request->item_rect.left + 4), int16_t(request->item_rect.top + 12));
}

int32_t frame_maximum() { return max_timecode_offset(sync_setup_record().frame_type); }

// Runs the time entry on an aligned copy of the field. redraw_changed writes each change back
// while the entry is open, and the copy below stores the final value once it returns.
void edit_offset(ChildWindow* window, int16_t id, void* field, int32_t minimum, int32_t maximum)
{
    int16_t rect[4] = {};
    get_irect(window, id, rect);
    std::memcpy(&g_edit_value, field, sizeof g_edit_value);
    g_edit_field = field;
    // The item's address travels as the user value and comes back in redraw_changed.
    edit_smpte(rect, &g_edit_value, redraw_changed, reinterpret_cast<intptr_t>(lookup_dialog_item(window, id)),
               minimum, maximum, 1);
    std::memcpy(field, &g_edit_value, sizeof g_edit_value);
}

// Edits the time-code offset, from 0 up to the last subframe of the frame type's day, with the
// display offset out of the way. sync_setup_item calls apply_sync_setup afterwards, which passes
// the new value on to the clock and the driver.
void press_timecode_offset(ChildWindow* window)
{
    SyncSetupRecord& r = sync_setup_record();
    // Issued before the edit. The later apply_sync_setup sends TM(2) only if it finds the clock
    // running at that point.
    TM(1);
    TmTimeRecord& t = tr();
    const int32_t kept = t.displayOffset;
    t.displayOffset = 0;
    // The address is formed from the byte offset because the field is not aligned for a normal
    // int32_t pointer.
    edit_offset(window, 80, reinterpret_cast<uint8_t*>(&r) + offsetof(SyncSetupRecord, timecode_offset), 0, frame_maximum());
    // The arrangement keeps its own copy of the offset, which has to follow the setup record.
    if (int32_t* view = view_offset(0, true))
        *view = r.timecode_offset;
    t.displayOffset = kept;
    redraw(window, 80);
}

// Edits the start offset, which may be negative. The display offset is not put back as in
// press_timecode_offset, since the start offset is the very value it holds.
void press_start_offset(ChildWindow* window)
{
    SyncSetupRecord& r = sync_setup_record();
    // A double click sets the offset to zero, and the entry then opens on that zero.
    if (check_double_click() == 2) {
        tr().displayOffset = 0;
        r.start_offset = 0;
    }
    const int32_t maximum = frame_maximum();
    edit_offset(window, 90, reinterpret_cast<uint8_t*>(&r) + offsetof(SyncSetupRecord, start_offset), -maximum, maximum);
    if (int32_t* view = view_offset(1, true))
        *view = r.start_offset;
    // The clock's record must hold the new offset before the broadcast, as the windows redraw
    // their times in answer to it.
    tr().displayOffset = r.start_offset;
    broadcast_time_displays(-1);
    redraw(window, 90);
    transport_changed(kChangedTimes);
}

void choose_frame_type(ChildWindow* window)
{
    SyncSetupRecord& r = sync_setup_record();
    const int16_t selection = get_value(window, 30);
    if (selection < 1 || selection > kFrameTypes)
        return;
    // List selections count from 1 and the record from 0, so selection 2 stores 1, the 25 fps
    // type.
    r.frame_type = uint8_t(selection - 1);
    TM(24, int(r.frame_type));
    // A change of type can shorten the day: 207359999 at 30 fps is cut to 165887999 at 24 fps.
    r.timecode_offset = std::clamp(cleared(r.timecode_offset), int32_t(0), frame_maximum());
    TM(43, r.timecode_offset);
    set_driver_offset(r.timecode_offset);
    if (int32_t* view = view_offset(0, false))
        *view = r.timecode_offset;
    redraw(window, 80);
    // Both offsets are shown as frame-based times, so their texts change with the frame type even
    // when the values do not.
    redraw(window, 90);
}

// Stores the bar offset in the clock's record for immediate use and in the current arrangement's
// companion so that it stays with the arrangement. Without a companion the clock alone gets it.
void set_bar_offset(ChildWindow* window)
{
    const int16_t value = get_value(window, 110);
    tr().barOffset = value;
    // The index is checked against both ends before the lookup, as there may be no current
    // arrangement.
    if (current_arrangement >= 0 && current_arrangement < kSongArrangements)
        if (uint8_t* c = arrangement_table.companions[current_arrangement])
            std::memcpy(c + kCompanionBarOffsetByte, &value, sizeof value);
    broadcast_time_displays(0);
    redraw(window, 110);
    transport_changed(kChangedDisplay | kChangedTimes);
}

}  // namespace

const int16_t kSyncStreamTable[24] = {0, 0, 0, -1, -1, -1, -1, -1, -1, 8, 8, 8, 8, 8, 8, -1, -1, -1, -1, -1, -1, 16, 16, 16};

// The setup lives inside the song settings and is viewed in place, so a write through this
// reference changes the song's settings directly and needs no separate save step.
SyncSetupRecord& sync_setup_record()
{
    return *std::launder(reinterpret_cast<SyncSetupRecord*>(song_settings.sync));
}

// A type outside the table counts as 1, or 25 fps, which keeps lookups by frame type within
// bounds: 9 gives 1.
int16_t sync_frame_type(int32_t type) { return type >= 0 && type < kFrameTypes ? int16_t(type) : int16_t(1); }

int32_t max_timecode_offset(int32_t frame_type) { return kMaxOffset[sync_frame_type(frame_type)]; }

// One shared set of callbacks into other parts of the program. The functions here test each link
// for null before they call it.
SyncLinks& sync_links()
{
    static SyncLinks links;
    return links;
}

int16_t get_preroll() { return int16_t(tr().prerollMs & 0xFFFF); }
void set_preroll(int16_t value) { tr().prerollMs = int32_t(value); }

// Hands the chosen sources to the clock, or zeros when on is 0. An unavailable source is replaced
// in the setup record itself, so the fallback also shows the next time the dialog opens.
void apply_sync_sources(int16_t on)
{
    // The two driver sources are exempt from the IOM query and are kept whatever it would answer.
    SyncSetupRecord& r = sync_setup_record();
    if (r.timecode_source != kDriverTimeCode && r.timecode_source != kDriverTimeCodeMmc &&
        IOM(23, int(r.timecode_source), static_cast<const char*>(nullptr)) < 1)
        r.timecode_source = kFallbackTimecodeSource;
    if (IOM(23, int(r.clock_source), static_cast<const char*>(nullptr)) < 1)
        r.clock_source = kFallbackClockSource;
    // Read before TM(25), because the state after that call no longer tells whether a restart is
    // due.
    const bool ran = clock_running();
    const SyncLinks& l = sync_links();
    if (on != 0) {
        // The driver reads time code just for sources from 17 up; with any other source its
        // reading is switched off.
        if (l.set_timecode_read != nullptr)
            l.set_timecode_read(r.timecode_source >= kDriverSourceFirst);
        set_driver_offset(r.timecode_offset);
        // Port bytes carry two numbers, one in each half: 0x23 is passed as 2 and 3. The sources
        // lose their upper half, so source 17 arrives as 1.
        TM(25, r.clock_source & 0xF, r.timecode_source & 0xF, 0, r.clock_input >> 4, r.clock_input & 0xF,
           r.timecode_input >> 4, r.timecode_input & 0xF, r.timecode_output >> 4, r.timecode_output & 0xF);
    } else {
        TM(25, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        // During shutdown the driver is left alone.
        if (shutting_down == 0 && l.set_timecode_read != nullptr)
            l.set_timecode_read(false);
    }
    if (ran)
        TM(2);
}

// Sends the whole setup to the clock, the outputs and the driver. It runs after every dialog item,
// so it must give the same result when repeated with unchanged values.
void apply_sync_setup()
{
    SyncSetupRecord& r = sync_setup_record();
    // Repairs a frame type outside the table before it is passed on.
    r.frame_type = uint8_t(sync_frame_type(r.frame_type));
    // Despite its name, this holds whether the clock was running on entry. The clock is then
    // stopped around the changes and started again at the end.
    const bool stopped = clock_running();
    if (stopped)
        TM(1);
    // With no sync switch linked the answer is 0, and the sources are set to zeros.
    apply_sync_sources(sync_switch());
    // An output that is off sends zeros and not its stored port. A port byte of 0x12 goes out as 1
    // and 2.
    if (r.timecode_out_on != 0)
        TM(28, r.timecode_out_port >> 4, r.timecode_out_port & 0xF, 1);
    else
        TM(28, 0, 0, 0);
    if (r.clock_out_on != 0)
        TM(29, r.clock_out_port >> 4, r.clock_out_port & 0xF, 1);
    else
        TM(29, 0, 0, 0);
    TM(24, int(r.frame_type));
    TM(43, r.timecode_offset);
    set_driver_offset(r.timecode_offset);
    TM(50, kSyncStreamTable);
    if (stopped)
        TM(2);
}

// Fills the items from the setup record and the clock's record. Values that live in the clock,
// such as the frame type and the bar offset, are read from there, so the dialog shows what is in
// force.
int16_t sync_setup_open(ChildWindow* window)
{
    const SyncSetupRecord& r = sync_setup_record();
    const TmTimeRecord& t = tr();
    set_value(window, 30, int16_t(sync_frame_type(t.frameType) + 1));
    set_value(window, 11, r.timecode_source);
    set_value(window, 20, r.timecode_input);
    set_value(window, 25, r.timecode_output);
    set_value(window, 40, r.clock_source);
    set_value(window, 50, r.clock_input);
    // The on flag decides what is shown: an output that is off reads as "no output" whatever port
    // is stored.
    set_value(window, 60, r.timecode_out_on != 0 ? r.timecode_out_port : kNoSyncOutput);
    set_value(window, 70, r.clock_out_on != 0 ? r.clock_out_port : kNoSyncOutput);
    set_value(window, 110, t.barOffset);
    // The item counts frames and the clock subframes: 240 is shown as 3.
    set_number_item(window, 130, t.chaseLeadSubframes / 80);
    set_value(window, 140, int16_t(t.dropOutLimit / 40));
    set_value(window, 150, t.followTimecodeRate != 0 ? 1 : 0);
    set_value(window, 190, get_timer_resolution());
    set_value(window, 175, get_preroll());
    return 1;
}

// Stores the changed item and then applies the complete setup at once, so the effect is heard
// while the dialog is open. Ids without a case still lead to the apply step.
int16_t sync_setup_item(ChildWindow* window, int16_t id)
{
    SyncSetupRecord& r = sync_setup_record();
    TmTimeRecord& t = tr();
    switch (id) {
    case 11: r.timecode_source = uint8_t(get_value(window, id)); break;
    case 20: r.timecode_input = uint8_t(get_value(window, id)); break;
    case 25: r.timecode_output = uint8_t(get_value(window, id)); break;
    case 40: r.clock_source = uint8_t(get_value(window, id)); break;
    case 50: r.clock_input = uint8_t(get_value(window, id)); break;
    case 60: case 70: {
        // One choice sets two fields: kNoSyncOutput turns the output off, and any other port turns
        // it on.
        const auto port = uint8_t(get_value(window, id) & 0xFF);
        (id == 60 ? r.timecode_out_on : r.clock_out_on) = port != kNoSyncOutput ? 1 : 0;
        (id == 60 ? r.timecode_out_port : r.clock_out_port) = port;
        break;
    }
    case 30: choose_frame_type(window); break;
    case 80: press_timecode_offset(window); break;
    case 90: press_start_offset(window); break;
    case 110: set_bar_offset(window); break;
    case 130: {
        const int32_t v = get_value(window, id);
        t.chaseLeadSubframes = v * 80;
        // The same lead in coarser units: 3 frames are 240 subframes, which at 25 frames per
        // second gives 240 / 25 = 9. A rate of zero gives 0 and avoids the division.
        t.chaseLead = int16_t(t.framesPerSecond != 0 ? v * 80 / t.framesPerSecond : 0);
        break;
    }
    case 140: t.dropOutLimit = int16_t(get_value(window, id) * 40); break;
    case 150: t.followTimecodeRate = ToggleButton(window, id) != 0 ? 1 : 0; break;
    case 175: set_preroll(get_value(window, id)); break;
    case 190: set_timer_resolution(uint16_t(get_value(window, id))); break;
    default: break;
    }
    apply_sync_setup();
    return 1;
}

// Writes the item table into the caller's array, which must have room for kSyncSetupItems entries.
// The ids are the ones sync_setup_open and sync_setup_item use, so a changed id has to change in
// all three.
void fill_sync_setup_items(DialogItem* items)
{
    set_choosers();
    // The last field depends on the item's type: a value or list record for items with a value, a
    // drawing function for owner-drawn ones, and 0 for the rest.
    const DialogItem table[kSyncSetupItems] = {
        {1, kItemPushButton, item_number(4099), kItemUp | kItemDefault, 0},
        {10, kItemGroup, item_number(4211), kItemUp, 0},
        {11, kItemListRight, item_number(4212), kItemUp, reinterpret_cast<intptr_t>(&g_timecode_source)},
        {20, kItemListRight, item_number(4213), kItemUp, reinterpret_cast<intptr_t>(&g_timecode_input)},
        {25, kItemListRight, item_number(4142), kItemUp, reinterpret_cast<intptr_t>(&g_timecode_output)},
        {30, kItemListRight, item_number(4214), kItemUp, reinterpret_cast<intptr_t>(&g_frame_type)},
        {40, kItemListRight, item_number(4215), kItemUp, reinterpret_cast<intptr_t>(&g_clock_source)},
        {50, kItemListRight, item_number(4213), kItemUp, reinterpret_cast<intptr_t>(&g_clock_input)},
        {55, kItemGroup, item_number(4216), kItemUp, 0},
        {60, kItemListRight, item_number(4217), kItemUp, reinterpret_cast<intptr_t>(&g_timecode_out)},
        {70, kItemListRight, item_number(4218), kItemUp, reinterpret_cast<intptr_t>(&g_clock_out)},
        {75, kItemGroup, item_number(4219), kItemUp, 0},
        {80, kItemOwnerDrawn, item_number(4220), kItemUp | kItemFramed, reinterpret_cast<intptr_t>(&draw_timecode_offset)},
        {90, kItemOwnerDrawn, item_number(4221), kItemUp | kItemFramed, reinterpret_cast<intptr_t>(&draw_start_offset)},
        {110, kItemValueRight, item_number(4224), kItemUp, reinterpret_cast<intptr_t>(&g_bar_offset)},
        {125, kItemGroup, item_number(4225), kItemUp, 0},
        {130, kItemValueRight, item_number(4226), kItemUp, reinterpret_cast<intptr_t>(&g_correction)},
        {140, kItemValueRight, item_number(4227), kItemUp, reinterpret_cast<intptr_t>(&g_drop_out)},
        {150, kItemCheckBox, item_number(4228), kItemUp, 0},
        {160, kItemGroup, item_number(4748), kItemUp, 0},
        {175, kItemValueRight, item_number(4807), kItemUp, reinterpret_cast<intptr_t>(&g_preroll)},
        {190, kItemListRight, item_number(4749), kItemUp, reinterpret_cast<intptr_t>(&g_resolution)},
        {9999, kItemPushButton, item_number(4738), kItemUp, 0},
    };
    std::copy(std::begin(table), std::end(table), items);
}

// Runs the dialog. Changes have already been stored and applied by sync_setup_item when it closes,
// so there is nothing left to commit and no step that takes them back.
int16_t open_sync_setup()
{
    DialogItem items[kSyncSetupItems];
    fill_sync_setup_items(items);
    return run_dialog(kSyncSetupDialog, items, kSyncSetupItems, sync_setup_open, nullptr, sync_setup_item, nullptr,
                      nullptr);
}
