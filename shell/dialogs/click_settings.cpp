// The click settings and their dialog.

#include "shell/dialogs/click_settings.h"

#include <cstring>
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "shell/devices/midi_ports.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/sync_setup.h"
#include "song/files/song_file.h"

namespace {

constexpr int kCountInBarsOffset = 24;  // the transport block's 16-bit count-in length
constexpr int32_t kMidiClickCall = 30;
constexpr int16_t kClickItems = 19;

// The live bytes of the song settings, not a copy: what the dialog writes here is changed at once,
// and there is no stored original to go back to.
uint8_t* record() { return song_settings.click; }

void set_count_in(int16_t bars)
{
    // Without a transport block the count-in is dropped. The length goes in as two bytes at its
    // offset, so the block needs no type here.
    uint8_t* block = get_transport_block();
    if (block != nullptr)
        std::memcpy(block + kCountInBarsOffset, &bars, sizeof bars);
}

// Example: channel byte 9, note 76, velocity 127 and port 0x12 give 0x99, 0x4C, 0x7F and 0x12 from
// the lowest byte up, which is 0x127F4C99.
uint32_t packed(const uint8_t* r, int note, int velocity)
{
    // Channel byte 255 is sent as channel 0; other values keep their low four bits.
    const uint8_t channel = r[kClickChannel] == 255 ? 0 : uint8_t(r[kClickChannel] & 0x0F);
    return uint32_t(0x90 | channel) | uint32_t(r[note] & 0x7F) << 8 | uint32_t(r[velocity] & 0x7F) << 16 |
           uint32_t(r[kClickPort]) << 24;
}

// The channel field shows the channel 1..16.
void channel_format(int32_t value, char* buffer) { channel_text(int16_t(int8_t(value)), buffer); }

// The dialog's value records: static, as the runner keeps pointers to them while it runs.
ItemValueRecord g_count_in{0, 5, 0, 32, nullptr, nullptr};
// Belongs to item 40, which click_open hides.
ItemValueRecord g_hidden_value{0, 23, 0, 4112, nullptr, nullptr};
ItemValueRecord g_bar_note{0, 7, 0, 127, nullptr, nullptr};
ItemValueRecord g_bar_velocity{0, 5, 0, 127, nullptr, nullptr};
ItemValueRecord g_beat_note{0, 7, 0, 127, nullptr, nullptr};
ItemValueRecord g_beat_velocity{0, 5, 0, 127, nullptr, nullptr};
ItemValueRecord g_channel{0, 10, 0, 15, channel_format, nullptr};
ItemValueRecord g_volume{0, 5, 0, 127, nullptr, nullptr};
// The list holds no entries of its own: output_port_name writes the text of the chosen byte, and
// the chooser set in click_dialog opens the menu.
ItemListRecord g_port{0, 0, output_port_name, {}};

// Item id lists end with 0.
const uint8_t kCountInIds[] = {20, 0};
const uint8_t kMidiIds[] = {90, 100, 110, 120, 130, 140, 0};

int16_t click_open(ChildWindow* window)
{
    const uint8_t* r = record();
    set_value(window, 12, r[kClickCountInOn]);
    set_value(window, 20, r[kClickCountInBars]);
    for (int16_t id : {int16_t(30), int16_t(40), int16_t(50), int16_t(60)})
        show_item(window, id, false);
    enable_items(window, kCountInIds, r[kClickCountInOn] != 0);
    set_value(window, 70, r[kClickAudioOn]);
    set_value(window, 80, r[kClickMidiOn]);
    set_value(window, 110, r[kClickBeatNote]);
    set_value(window, 120, r[kClickBeatVelocity]);
    set_value(window, 90, r[kClickBarNote]);
    set_value(window, 100, r[kClickBarVelocity]);
    // A stored 255 reaches channel_text as -1, because channel_format narrows the value to a
    // signed byte.
    set_value(window, 130, r[kClickChannel]);
    enable_items(window, kMidiIds, r[kClickMidiOn] != 0);
    set_value(window, 140, r[kClickPort]);
    enable_item(window, 150, r[kClickAudioOn] != 0);
    const ClickLinks& links = click_links();
    // The volume is not part of the song's click record; it is read from the audio side, and
    // item_150's handler writes it back there.
    set_value(window, 150, int16_t(links.click_volume != nullptr ? links.click_volume() : 0));
    return 1;
}

// Stores the changed item in the record, adjusts which items are enabled, and then applies the
// whole record. There is no separate confirm step.
int16_t click_item(ChildWindow* window, int16_t id)
{
    uint8_t* r = record();
    switch (id) {
    case 12:
        r[kClickCountInOn] = uint8_t(ToggleButton(window, id) != 0);
        enable_items(window, kCountInIds, r[kClickCountInOn] != 0);
        break;
    case 20:
        // The bars are stored just while the count-in is on; otherwise the record keeps its old
        // length and the transport gets 0.
        if (r[kClickCountInOn] != 0) {
            r[kClickCountInBars] = uint8_t(get_value(window, id));
            set_count_in(int16_t(r[kClickCountInBars]));
        } else {
            set_count_in(0);
        }
        break;
    case 70:
        r[kClickAudioOn] = uint8_t(ToggleButton(window, id) != 0);
        enable_item(window, 150, r[kClickAudioOn] != 0);
        break;
    case 80:
        r[kClickMidiOn] = uint8_t(ToggleButton(window, id) != 0);
        enable_items(window, kMidiIds, r[kClickMidiOn] != 0);
        break;
    case 90: r[kClickBarNote] = uint8_t(get_value(window, id)); break;
    case 100: r[kClickBarVelocity] = uint8_t(get_value(window, id)); break;
    case 110: r[kClickBeatNote] = uint8_t(get_value(window, id)); break;
    case 120: r[kClickBeatVelocity] = uint8_t(get_value(window, id)); break;
    case 130: r[kClickChannel] = uint8_t(get_value(window, id)); break;
    case 140: r[kClickPort] = uint8_t(get_value(window, id)); break;
    case 150:
        if (click_links().set_click_volume != nullptr)
            click_links().set_click_volume(get_value(window, id));
        break;
    default: break;
    }
    // Runs for ids without a case too, so a press of a plain button applies the unchanged record
    // once more.
    apply_click_settings();
    return 1;
}

}  // namespace

// Returns a reference, so callers install their functions by assigning to the fields; until then
// they are null.
ClickLinks& click_links()
{
    static ClickLinks links;
    return links;
}

void click_messages(const uint8_t* r, uint32_t* beat, uint32_t* bar)
{
    *beat = *bar = 0;
    if (r[kClickMidiOn] == 0 || r[kClickSwitch] == 0)
        return;
    *beat = packed(r, kClickBeatNote, kClickBeatVelocity);
    *bar = packed(r, kClickBarNote, kClickBarVelocity);
}

// Brings the count-in, the audio click, the extension and the synchronisation in line with the
// record. It can be called repeatedly, since it derives everything from the record.
void apply_click_settings()
{
    uint8_t* r = record();
    set_count_in(r[kClickCountInOn] != 0 ? int16_t(r[kClickCountInBars]) : int16_t(0));
    if (click_links().set_audio_click != nullptr)
        click_links().set_audio_click(r[kClickSwitch] != 0 ? int16_t(r[kClickAudioOn]) : int16_t(0));
    TmTimeRecord& time = time_record();
    time.clickBeatNote = r[kClickAudioBeat];
    time.clickBarNote = r[kClickAudioBar];
    uint32_t beat = 0, bar = 0;
    click_messages(r, &beat, &bar);
    // A MIDI click that is on is first set to 0, 0 and then to its messages; one that is off gets
    // the zeros from the second call alone. beat serves as the test because the note-on status
    // 0x90 makes a real message non-zero.
    if (beat != 0)
        TM(kMidiClickCall, 0u, 0u);
    TM(kMidiClickCall, beat, bar);
    // The port is stored even when the click is off, and apply_sync_setup must follow the
    // assignment to act on the new port.
    sync_setup_record().clock_out_port = r[kClickPort];
    apply_sync_setup();
}

void click_dialog()
{
    // Must be set before the dialog runs: with no entries in the list, a press of the field
    // depends on this function.
    g_port.chooser = choose_output_port;
    // The ids must stay in ascending order, because lookup_dialog_item finds an item by binary
    // search. A new row goes in at its sorted place, and kClickItems must match the row count.
    DialogItem items[kClickItems] = {
        {1, kItemPushButton, item_number(4099), kItemUp | kItemDefault, 0},
        {10, kItemGroup, nullptr, kItemUp, 0},
        {12, kItemCheckBox, item_number(4130), kItemUp, 0},
        {20, kItemValueRight, item_number(4131), kItemUp, reinterpret_cast<intptr_t>(&g_count_in)},
        {30, kItemCheckBox, item_number(4132), kItemUp, 0},
        {40, kItemValueRight, item_number(4133), kItemUp, reinterpret_cast<intptr_t>(&g_hidden_value)},
        {50, kItemCheckBox, item_number(4134), kItemUp, 0},
        {60, kItemCheckBox, item_number(4135), kItemUp, 0},
        {65, kItemGroup, nullptr, kItemUp, 0},
        {70, kItemCheckBox, item_number(4136), kItemUp, 0},
        {80, kItemCheckBox, item_number(4137), kItemUp, 0},
        {90, kItemValueRight, item_number(4138), kItemUp | kItemFromMidi, reinterpret_cast<intptr_t>(&g_bar_note)},
        {100, kItemValueRight, item_number(4139), kItemUp | kItemFromMidi, reinterpret_cast<intptr_t>(&g_bar_velocity)},
        {110, kItemValueRight, item_number(4140), kItemUp | kItemFromMidi, reinterpret_cast<intptr_t>(&g_beat_note)},
        {120, kItemValueRight, item_number(4141), kItemUp | kItemFromMidi, reinterpret_cast<intptr_t>(&g_beat_velocity)},
        {130, kItemValueRight, item_number(4109), kItemUp, reinterpret_cast<intptr_t>(&g_channel)},
        {140, kItemListRight, item_number(4142), kItemUp, reinterpret_cast<intptr_t>(&g_port)},
        {150, kItemValueRight, item_number(4809), kItemUp | kItemFromMidi, reinterpret_cast<intptr_t>(&g_volume)},
        {9999, kItemPushButton, item_number(4738), kItemUp, 0},
    };
    run_dialog(kClickDialog, items, kClickItems, click_open, nullptr, click_item, nullptr, nullptr);
}
