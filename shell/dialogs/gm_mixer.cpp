// The General MIDI mixer dialog over the General MIDI settings record.
//
// Modes and types that lie beyond their lists (a damaged "GM10" chunk) show nothing and send
// nothing; data bytes above 127 are sent as 127, so that no byte of a message can be taken for
// a status byte.

#include "shell/dialogs/gm_mixer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include "platform/win/win.h"
#include "realtime/keld32/keld32.h"
#include "shell/commands/menus.h"
#include "shell/devices/midi_ports.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/gm_mixer_lists.h"
#include "shell/dialogs/part_background.h"
#include "shell/drawing/scaling.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_geometry.h"
#include "shell/windows/window_procs.h"
#include "song/model/gm_setup.h"
#include "song/model/records.h"

namespace gm_mixer_impl {

namespace pw = plat::win;

// Edits the one GmMixerSettings record through a modeless window and passes most changes straight
// on to the sound module. open_gm_mixer builds the static item table and opens the window;
// mixer_handler then gets its events, loads the items from the record on event 0 and routes item
// presses through item_event to item_changed, while level_drag handles faders and knobs on its
// own. Channel messages leave through the single-event link and system exclusive ones through IOM,
// both on the output port stored in the record. The item records, the item table and g_window are
// shared statics, so one window is served at a time, and configure_mode must run before types or
// kits are shown because it picks their lists.
constexpr int32_t kIomSendBlock = 3;
// Counted from zero, so this is MIDI channel 10. Its strip has a drum kit popup in place of the
// program popup.
constexpr int16_t kDrumChannel = 9;
constexpr int16_t kNoText = 0;

// Item ids.
constexpr int16_t kVolumeFader = 101;  // + channel
constexpr int16_t kPanKnob = 201;      // + channel; the drum channel has none
constexpr int16_t kProgramPopup = 301; // + channel
// Equals kProgramPopup + kDrumChannel (301 + 9), so the kit popup sits inside the program popups'
// id range and item_changed has to exclude it there.
constexpr int16_t kDrumKitPopup = 310;
constexpr int16_t kOutputPopup = 400;
constexpr int16_t kReverbTypePopup = 401;
constexpr int16_t kChorusTypePopup = 402;
constexpr int16_t kReverbTimeField = 403;
constexpr int16_t kModeButton = 404;
constexpr int16_t kModePopup = 405;
constexpr int16_t kReverbField = 501;  // + channel
constexpr int16_t kChorusField = 601;  // + channel
constexpr int16_t kColumnTitle = 701;
constexpr int16_t kChannelLabel = 801; // + channel
constexpr int16_t kSwatch = 1001;      // + channel
constexpr int16_t kStripGroup = 2000;
constexpr int16_t kEffectGroup = 2010;
constexpr int16_t kModuleGroup = 2020;
constexpr int16_t kHelpButton = 9999;

// The mode popup's selections (the record's mode + 1).
constexpr int16_t kSelNone = 1;
constexpr int16_t kSelGM = 2;
constexpr int16_t kSelGS = 3;
constexpr int16_t kSelXG = 4;

// Setup texts.
constexpr int16_t kGMOnText = 4530;
constexpr int16_t kGMOffText = 4746;
constexpr int16_t kGSResetText = 4527;
constexpr int16_t kXGResetText = 4592;
constexpr int16_t kColumnTitles[5] = {4528, 4529, 4524, 4525, 4487};

// The window's open style: the second dialog procedure (which destroys the window on its close
// command), one window of its type, held back while a modal dialog runs.
constexpr int16_t kMixerStyle = 0x3019;
constexpr int32_t kMixerType = 0x80;

// The GS defaults' programs of channels 1..8.
constexpr uint8_t kGSPrograms[8] = {35, 4, 88, 49, 73, 18, 28, 61};

// Set on event 0 and again by open_gm_mixer, cleared on event 1. While it is null,
// send_gm_mixer_settings only sends and refreshes no items.
ChildWindow* g_window = nullptr;
// configure_mode puts this back to 1 together with the matching button text, so the first press
// after a mode change switches General MIDI off.
int16_t g_gm_switch = 1;  // the GM mode button's General MIDI on (1) or off (0)
TrackRecord g_part{};     // the channel messages' part: the track template on the output

// The item table and the records behind it: static, as the window keeps pointers to them.
DialogItem g_items[kGmMixerItems];
ItemLevelRecord g_volume[kGMChannels];
ItemLevelRecord g_pan[kGMChannels];
ItemListRecord g_program[kGMChannels];
ItemListRecord g_drum_kit;
ItemListRecord g_output;
ItemListRecord g_reverb_type;
ItemListRecord g_chorus_type;
ItemListRecord g_mode;
ItemValueRecord g_reverb_time;
ItemValueRecord g_reverb[kGMChannels];
ItemValueRecord g_chorus[kGMChannels];

GmMixerSettings& record() { return gm_setup_record; }

// Brings values into the 7-bit range: 200 becomes 127 and -5 becomes 0. It is used both for
// sending and for storing what a value field returns.
uint8_t data_byte(int32_t value) { return uint8_t(std::clamp(value, 0, 127)); }

// Reads the popup, not the record. The two differ for a moment after the user picks a mode, until
// item_changed writes the choice to the record, so code that runs in between sees the new mode.
int16_t mode_selection(ChildWindow* w) { return get_value(w, kModePopup); }

// ---- Sending

void send_channel_message(uint8_t status, uint8_t data1, uint8_t data2)
{
    if (gm_mixer_links().play_single_event == nullptr)
        return;
    // The part is rebuilt for each message, so a port changed by the popup, by set_gm_mixer_output
    // or by a loaded song applies from the next message on.
    g_part = track_template;
    g_part.channel = -1;  // the event's own channel
    g_part.port = record().output;
    EventNode node{};
    node.status = status;
    node.data1 = data1;
    node.data2 = data2;
    node.part = &g_part;
    gm_mixer_links().play_single_event(&node);
}

void send_controller(int channel, uint8_t controller, int32_t value)
{
    send_channel_message(uint8_t(0xB0 | channel), controller, data_byte(value));
}

void send_program(int channel)
{
    // A program change carries one data byte; the second is filled with 0xFF, which is no valid
    // MIDI data byte. On the drum channel the status is 0xC0 | 9 = 0xC9.
    send_channel_message(uint8_t(0xC0 | channel), data_byte(record().channels[channel].program), 0xFF);
}

// N is deduced from the braced list at the call, so the length sent always matches the bytes
// written there, and the list must include the opening 0xF0 and the closing 0xF7. The array is a
// temporary that lives until the call returns.
template <size_t N>
void send_sysex(const uint8_t (&bytes)[N])
{
    const uint8_t port = record().output;
    // The port byte is split into driver and port: 0x12 goes to driver 1, port 2.
    IOM(kIomSendBlock, int32_t(port >> 4), int32_t(port & 0x0F), bytes, int32_t(N), 0);
}

void send_gm_system(bool on) { send_sysex({0xF0, 0x7E, 0x7F, 0x09, uint8_t(on ? 0x01 : 0x02), 0xF7}); }

void send_gs_reset() { send_sysex({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}); }

void send_xg_system_on() { send_sysex({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}); }

// Makes a part listen to its own channel or to none, which is how muting works in GS and XG; other
// modes send nothing. The flag is read from the record, so it must be changed before the call.
void send_part_receive(int16_t m, int channel)
{
    const bool muted = (record().channels[channel].channel_flags & kGMMutedFlag) != 0;
    if (m == kSelGS) {
        const uint8_t b = gm_gs_part(channel);
        const uint8_t r = muted ? 16 : uint8_t(channel);
        // In the GS messages the bytes from 0x40 up to and including the checksum must add up to a
        // multiple of 128. The fixed ones here give 0x40 + 0x10 + 0x02 = 82, which leaves 46 - r -
        // b. For the unmuted drum channel b is 0 and r is 9, so the checksum is 37. With r at most
        // 16 and b at most 15 it cannot go negative.
        send_sysex({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, uint8_t(0x10 + b), 0x02, r, uint8_t(46 - r - b), 0xF7});
    } else if (m == kSelXG) {
        const uint8_t r = muted ? 0x7F : uint8_t(channel);
        send_sysex({0xF0, 0x43, 0x10, 0x4C, 0x08, uint8_t(channel), 0x04, r, 0xF7});
    }
}

void send_reverb_type(int16_t m)
{
    // The type is checked against the list of the current mode, as a record may hold a type that
    // only the other mode has. In GS the bound also keeps the checksum 15 - t from going negative.
    const int32_t t = record().reverb_type;
    if (m == kSelGS && t < kGmGsTypes)
        send_sysex({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, uint8_t(t), uint8_t(15 - t), 0xF7});
    else if (m == kSelXG && t < kGmXgTypes)
        send_sysex({0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, gm_xg_reverb_type(t).high, gm_xg_reverb_type(t).low,
                    0xF7});
}

void send_chorus_type(int16_t m)
{
    // Works as send_reverb_type does; the fixed bytes 0x40 + 0x01 + 0x38 add up to 121, so the
    // checksum is 7 - t, which reaches 0 for the last GS type.
    const int32_t t = record().chorus_type;
    if (m == kSelGS && t < kGmGsTypes)
        send_sysex({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, uint8_t(t), uint8_t(7 - t), 0xF7});
    else if (m == kSelXG && t < kGmXgTypes)
        send_sysex({0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, gm_xg_chorus_type(t).high, gm_xg_chorus_type(t).low,
                    0xF7});
}

void send_reverb_time(int16_t m)
{
    // The checksum needs the mask here because the time can exceed 11: for v = 64, 11 - 64 is -53,
    // which masks to 75, and 117 + 64 + 75 = 256 is a multiple of 128. XG takes its own time
    // scale, so the value goes through gm_xg_reverb_time.
    const uint8_t v = data_byte(record().reverb_time);
    if (m == kSelGS)
        send_sysex({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x34, v, uint8_t((11 - v) & 0x7F), 0xF7});
    else if (m == kSelXG)
        send_sysex({0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x02, gm_xg_reverb_time(v), 0xF7});
}

// ---- The window's items from the record

// The 1-based selection of an index in a list of count entries; 0 (nothing shown) beyond it.
int16_t selection_of(int32_t index, int16_t count) { return index < count ? int16_t(index + 1) : int16_t(0); }

// Relies on the counts that configure_mode has set. Type index 8 shows as selection 9 in XG but as
// nothing in the shorter GS list; the record keeps it in both cases.
void show_types(ChildWindow* w)
{
    set_value(w, kReverbTypePopup, selection_of(record().reverb_type, g_reverb_type.count));
    set_value(w, kChorusTypePopup, selection_of(record().chorus_type, g_chorus_type.count));
}

// Fits the window to the mode shown in the mode popup: the lists, the button text, the effect
// items and the channel labels. It sends nothing and leaves the record alone. The popup must hold
// the right selection before the call, which is why load_items sets it first.
void configure_mode(ChildWindow* w)
{
    const int16_t m = mode_selection(w);
    const bool xg = m == kSelXG;
    g_drum_kit.entries = gm_kit_names(xg);
    // Entries and count have to change together, as the XG tables differ in length from the GS
    // ones and a stale count would let the popup read past the shorter table.
    g_drum_kit.count = xg ? kGmXgKits : kGmKits;
    g_reverb_type.entries = gm_reverb_names(xg);
    g_reverb_type.count = xg ? kGmXgTypes : kGmGsTypes;
    g_chorus_type.entries = gm_chorus_names(xg);
    g_chorus_type.count = g_reverb_type.count;
    g_gm_switch = 1;

    const int16_t text = m == kSelNone ? kGmNoModeText
                         : m == kSelGM ? kGMOnText
                         : m == kSelGS ? kGSResetText
                         : m == kSelXG ? kXGResetText
                                       : kNoText;
    if (text != kNoText) {
        set_item_text_number(w, kModeButton, text);
    } else if (DialogItem* button = lookup_dialog_item(w, kModeButton)) {
        button->text = "";
        draw_item(w, kModeButton);
    }
    // A kit or type the new list lacks shows nothing.
    if (g_drum_kit.selection > g_drum_kit.count)
        g_drum_kit.selection = 0;
    show_types(w);

    const bool effects = m == kSelGS || xg;
    // Drawing is held off while the effect items are shown or hidden, and switched back on only if
    // it was on before, so a caller that has turned it off keeps it off.
    const int16_t could_draw = dialog_runner().items_may_draw;
    set_items_may_draw(0);
    for (int16_t id : {kEffectGroup, kReverbTypePopup, kChorusTypePopup, kReverbTimeField})
        show_item(w, id, effects);
    if (could_draw != 0)
        set_items_may_draw(1);

    for (int c = 0; c < kGMChannels; ++c) {
        DialogItem* label = lookup_dialog_item(w, int16_t(kChannelLabel + c));
        if (label == nullptr)
            continue;
        // In GS and XG the labels become toggles that mute a part. In the other modes they are
        // plain labels, which item_event ignores, so the flag cannot be changed there. This edits
        // the item table itself; fill_items starts it afresh at the next opening.
        if (effects) {
            label->type = kItemTextToggle;
            label->flags = (label->flags | kItemVariant) & ~kItemBold;
        } else {
            label->type = kItemLabel;
            label->flags = (label->flags | kItemBold) & ~kItemVariant;
        }
        set_value(w, label->id, (record().channels[c].channel_flags & kGMMutedFlag) == 0 ? 1 : 0);
    }
    for (int16_t id : {kDrumKitPopup, kChorusTypePopup, kReverbTypePopup})
        draw_item(w, id);
}

// Copies the record into the items without sending anything. The mode popup comes first and
// configure_mode second, since the kit and type selections are checked against the list lengths
// that it sets.
void load_items(ChildWindow* w)
{
    const GmMixerSettings& r = record();
    set_value(w, kModePopup, selection_of(r.mode, kGmModes));
    configure_mode(w);
    for (int c = 0; c < kGMChannels; ++c) {
        const GMChannelSetup& s = r.channels[c];
        g_volume[c].previous = data_byte(s.volume);
        set_value(w, int16_t(kVolumeFader + c), data_byte(s.volume));
        if (c == kDrumChannel) {
            // The search covers the full kit table, then the selection is limited to the current
            // list. Program 56 is kit 8: selection 9 with the GS names, but 0 with the shorter XG
            // list. A program that belongs to no kit leaves the popup as it is.
            const int16_t kit = gm_kit_of_program(s.program, kGmKits);
            if (kit >= 0)
                set_value(w, kDrumKitPopup, selection_of(kit, g_drum_kit.count));
        } else {
            set_value(w, int16_t(kProgramPopup + c), selection_of(s.program, kGmPrograms));
            g_pan[c].previous = data_byte(s.pan);
            set_value(w, int16_t(kPanKnob + c), data_byte(s.pan));
        }
        set_value(w, int16_t(kReverbField + c), data_byte(s.reverb));
        set_value(w, int16_t(kChorusField + c), data_byte(s.chorus));
    }
    set_value(w, kOutputPopup, r.output);
    show_types(w);
    set_value(w, kReverbTimeField, data_byte(r.reverb_time));
}

// ---- The mode button's defaults

void gs_defaults()
{
    GmMixerSettings& r = record();
    const uint8_t output = r.output;
    std::memset(&r, 0, sizeof r);
    for (GMChannelSetup& s : r.channels) {
        s.volume = 100;
        s.pan = 64;
        s.reverb = 40;
    }
    for (int c = 1; c <= 8; ++c)
        r.channels[c].program = kGSPrograms[c - 1];
    r.channels[kDrumChannel].program = uint8_t(gm_kit_program(0));
    r.channels[10].program = 12;
    // Both are indexes into the GS lists: reverb 4 is "Hall 2" and chorus 2 is "Chorus 3".
    r.reverb_type = 4;
    r.chorus_type = 2;
    r.reverb_time = 64;
    r.mode = 2;
    r.output = output;
    send_gm_mixer_settings();
}

// Unlike the GS case, only the XG System On message goes out; the defaults are written to the
// record and shown, not sent as channel messages. Output, mode and chorus sends stay as they are.
// Reverb type 1 is "Hall 1" and chorus type 1 is "Chorus 1" in the XG lists.
void xg_defaults(ChildWindow* w)
{
    send_xg_system_on();
    GmMixerSettings& r = record();
    for (GMChannelSetup& s : r.channels) {
        s.program = 0;
        s.volume = 100;
        s.pan = 64;
        s.reverb = 40;
        s.channel_flags = uint8_t(s.channel_flags & ~kGMMutedFlag);
    }
    r.chorus_type = 1;
    r.reverb_type = 1;
    r.reverb_time = 21;
    load_items(w);
}

void mode_button(ChildWindow* w, int16_t m)
{
    switch (m) {
    case kSelGM:
        // The switch is flipped first, so the button text and the message both reflect the new
        // state.
        g_gm_switch = g_gm_switch != 0 ? 0 : 1;
        set_item_text_number(w, kModeButton, g_gm_switch != 0 ? kGMOnText : kGMOffText);
        send_gm_system(g_gm_switch != 0);
        break;
    case kSelGS:
        send_gs_reset();
        gs_defaults();
        break;
    case kSelXG: xg_defaults(w); break;
    case kSelNone: send_gs_reset(); break;
    default: break;  // a mode beyond the list sends nothing
    }
}

// ---- Item handling after the standard handling

void item_changed(ChildWindow* w, int16_t id)
{
    GmMixerSettings& r = record();
    const int16_t m = mode_selection(w);
    if (id >= kProgramPopup && id < kProgramPopup + kGMChannels && id != kDrumKitPopup) {
        const int16_t selection = get_value(w, id);
        // Selection 0 means nothing is shown or chosen; without this check it would be stored as
        // program 255.
        if (selection >= 1 && selection <= kGmPrograms) {
            r.channels[id - kProgramPopup].program = uint8_t(selection - 1);
            send_program(id - kProgramPopup);
        }
        return;
    }
    if (id >= kReverbField && id < kReverbField + kGMChannels) {
        r.channels[id - kReverbField].reverb = data_byte(get_value(w, id));
        // Controller 91 is the reverb send and 93, further down, the chorus send.
        send_controller(id - kReverbField, 91, r.channels[id - kReverbField].reverb);
        return;
    }
    if (id >= kChorusField && id < kChorusField + kGMChannels) {
        r.channels[id - kChorusField].chorus = data_byte(get_value(w, id));
        send_controller(id - kChorusField, 93, r.channels[id - kChorusField].chorus);
        return;
    }
    if (id >= kChannelLabel && id < kChannelLabel + kGMChannels) {
        const int c = id - kChannelLabel;
        r.channels[c].channel_flags ^= kGMMutedFlag;
        // The toggle's value is set from the flag, so the two cannot drift apart: 1 means that the
        // part receives.
        set_value(w, id, (r.channels[c].channel_flags & kGMMutedFlag) == 0 ? 1 : 0);
        send_part_receive(m, c);
        return;
    }
    switch (id) {
    case kDrumKitPopup: {
        // With nothing selected the index is -1, for which gm_kit_program returns -1, and nothing
        // is stored or sent. Selection 4 gives kit 3 and so program 24.
        const int16_t program = gm_kit_program(get_value(w, id) - 1);
        if (program >= 0) {
            r.channels[kDrumChannel].program = uint8_t(program);
            send_program(kDrumChannel);
        }
        return;
    }
    case kOutputPopup: r.output = uint8_t(get_value(w, id)); return;
    case kReverbTypePopup:
        if (get_value(w, id) >= 1) {
            r.reverb_type = uint8_t(get_value(w, id) - 1);
            send_reverb_type(m);
        }
        return;
    case kChorusTypePopup:
        if (get_value(w, id) >= 1) {
            r.chorus_type = uint8_t(get_value(w, id) - 1);
            send_chorus_type(m);
        }
        return;
    case kReverbTimeField:
        r.reverb_time = data_byte(get_value(w, id));
        send_reverb_time(m);
        return;
    case kModeButton: mode_button(w, m); return;
    case kModePopup:
        // Picking the mode already in the record does nothing. A real change also redraws the
        // arrangement, because is_gm_mixer_port, which decides whether tracks show General MIDI
        // names, depends on the mode.
        if (m >= kSelNone && m <= kSelXG && m - 1 != r.mode) {
            r.mode = uint8_t(m - 1);
            configure_mode(w);
            request_arrange_redraw();
        }
        return;
    default: return;
    }
}

// ---- The level drag of a fader or knob

void level_drag(ChildWindow* w, DialogItem* item)
{
    auto* level = reinterpret_cast<ItemLevelRecord*>(item->data);
    const pw::WinId control = item_window(w, item->id);
    if (level == nullptr || !control)
        return;
    const bool fader = item->type == kItemFader;
    const int channel = fader ? item->id - kVolumeFader : item->id - kPanKnob;
    int16_t rect[4];
    get_item_client_rect(w, item->id, rect);
    int32_t old = level->value;
    item->flags |= kItemPressed;
    DialogRunner& runner = dialog_runner();
    runner.click_point[0] = click_x;
    runner.click_point[1] = click_y;
    note_item_origin(w, item->id);
    int16_t last[2] = {runner.click_point[0], runner.click_point[1]};
    while (mouse_held() != 0) {
        int16_t now[2];
        cursor_in_window(control, now);
        int32_t v;
        if (fader) {
            const int16_t h = int16_t(rect[3] - rect[1]);
            // A fader goes by the absolute position of the mouse, with 9 pixels left out at the
            // top and 10 at the bottom. For a height of 146 the travel is 127 pixels: 9 below the
            // top gives 127, 50 gives 127 - 41 = 86 and 136 gives 0.
            v = 127 - mul_div16(127, int16_t(now[1] - rect[1] + (h < 127 ? 1 : 0) - 9), int16_t(h - 19));
        } else {
            // A knob adds the movement since the last pass, right and down raising the value: from
            // 64, three pixels right and one up give 66. As old holds the limited value, movement
            // beyond an end is dropped and the first pixel back takes effect at once.
            v = old - ((last[0] - now[0]) + (last[1] - now[1]));
        }
        v = std::clamp(v, level->minimum, level->maximum);
        // Only a changed value is sent, so holding the mouse still does not flood the port. The
        // limits set in fill_items are 0 and 127, which keeps the casts to a byte lossless.
        if (v != old) {
            level->value = v;
            redraw_item_if_allowed(item);
            GMChannelSetup& s = record().channels[channel];
            if (fader) {
                s.volume = uint8_t(v);
                send_controller(channel, 7, v);
            } else {
                s.pan = uint8_t(v);
                send_controller(channel, 10, v);
            }
            old = v;
            level->previous = int16_t(v);
        }
        last[0] = now[0];
        last[1] = now[1];
    }
    item->flags &= ~kItemPressed;
    level->previous = int16_t(old);
    level->value = old;
}

// ---- The window handler

int16_t item_event(ChildWindow* w)
{
    const int16_t id = w->args[0];
    DialogItem* item = lookup_dialog_item(w, id);
    if (item == nullptr || item->type == kItemLabel)
        return 1;
    // The runner's item event runs a value control's press (its popup or value entry) before
    // the item's new value is taken.
    DialogRunner& runner = dialog_runner();
    const DialogCallbacks kept = runner.callbacks;
    // The dialog runner is shared, so its callbacks are set aside for this one call and put back
    // afterwards. The id was copied from the arguments beforehand, so item_changed does not depend
    // on them after the nested handling.
    runner.callbacks = DialogCallbacks{};
    dialog_event_handler(w, 5);
    runner.callbacks = kept;
    item_changed(w, id);
    return 1;
}

int16_t key_event(ChildWindow* w)
{
    if ((w->state & ChildWindow::kActive) == 0)
        return 0;
    const int16_t key = w->args[0];
    // Enter and Escape do the same: changes were stored as they were made, so there is nothing to
    // confirm or take back.
    if (key == 13 || key == 27 || key == 9101) {
        close_dialog_window(w);
        return 1;
    }
    return dialog_default_key(w);
}

int16_t mixer_handler(ChildWindow* w, int16_t event)
{
    // The drag runs before the standard handling and returns only once the button is up. Event 5
    // then continues to item_event as for other items. The id range also spans numbers between the
    // faders and the knobs, so the type is checked too.
    if (event == 5) {
        DialogItem* item = lookup_dialog_item(w, w->args[0]);
        if (item != nullptr && item->id >= kVolumeFader && item->id <= kPanKnob + kGMChannels - 1 &&
            (item->type == kItemFader || item->type == kItemKnob))
            level_drag(w, item);
    }
    switch (event) {
    case 0:
        g_window = w;
        load_items(w);
        center_window(w, true);
        return 1;
    case 1:
        clear_item_focus(w);
        // The check keeps the event of another window record, passed in through gm_mixer_handler,
        // from clearing the pointer to the open one.
        if (g_window == w)
            g_window = nullptr;
        return 1;
    case 2:
        dialog_item_state().default_button = 0;
        return 1;
    case 4:
        if (current_draw_item != nullptr)
            draw_dialog_item(w->window, current_draw_item);
        return 1;
    case 5: return item_event(w);
    case 6: return key_event(w);
    default: return 1;
    }
}

// ---- The item table

void add(DialogItem* items, int& n, int16_t id, int16_t type, const char* text, int32_t flags, intptr_t data)
{
    // There is no bounds check: the calls in fill_items must add up to kGmMixerItems, 16 + 15 + 16
    // + 6 + 32 + 5 + 32 + 4 = 126. Adding an item means raising that constant as well.
    items[n++] = DialogItem{id, type, text, flags, data};
}

// The record's type is lost in the integer, so each item must be given the record kind that its
// item type expects; level_drag, for one, casts it straight back to ItemLevelRecord.
template <class Record>
intptr_t data_of(Record& record)
{
    return reinterpret_cast<intptr_t>(&record);
}

void fill_items(DialogItem* items)
{
    for (int c = 0; c < kGMChannels; ++c) {
        g_volume[c] = ItemLevelRecord{100, 100, 0, 127, nullptr, nullptr};
        g_pan[c] = ItemLevelRecord{64, 64, 0, 127, nullptr, nullptr};
        // A list gets its texts either from a function, as here and for the output, or from a
        // table of entries with the function left null. The program and output lists also have a
        // chooser of their own.
        g_program[c] = ItemListRecord{1, kGmPrograms, gm_program_entry_text, {}};
        g_program[c].chooser = choose_gm_program;
        g_reverb[c] = ItemValueRecord{0, 1, 0, 127, nullptr, nullptr};
        g_chorus[c] = ItemValueRecord{0, 1, 0, 127, nullptr, nullptr};
    }
    g_drum_kit = ItemListRecord{1, kGmKits, nullptr, {}};
    g_drum_kit.entries = gm_kit_names(false);
    g_output = ItemListRecord{0, 0, output_port_name, {}};
    g_output.chooser = choose_output_port;
    g_reverb_type = ItemListRecord{1, kGmGsTypes, nullptr, {}};
    g_reverb_type.entries = gm_reverb_names(false);
    g_chorus_type = ItemListRecord{1, kGmGsTypes, nullptr, {}};
    g_chorus_type.entries = gm_chorus_names(false);
    g_mode = ItemListRecord{1, kGmModes, nullptr, {}};
    g_mode.entries = gm_mode_names();
    g_reverb_time = ItemValueRecord{1, 1, 0, 127, nullptr, nullptr};

    int n = 0;
    for (int c = 0; c < kGMChannels; ++c)
        add(items, n, int16_t(kVolumeFader + c), kItemFader, nullptr, kItemUp, data_of(g_volume[c]));
    for (int c = 0; c < kGMChannels; ++c)
        if (c != kDrumChannel)
            add(items, n, int16_t(kPanKnob + c), kItemKnob, nullptr, kItemUp, data_of(g_pan[c]));
    for (int c = 0; c < kGMChannels; ++c) {
        if (c == kDrumChannel)
            add(items, n, kDrumKitPopup, kItemPlainList, nullptr, kItemUp, data_of(g_drum_kit));
        else
            add(items, n, int16_t(kProgramPopup + c), kItemPlainListLeft, nullptr, kItemUp, data_of(g_program[c]));
    }
    add(items, n, kOutputPopup, kItemListRight, item_number(4142), kItemUp, data_of(g_output));
    add(items, n, kReverbTypePopup, kItemListRight, item_number(4524), kItemUp, data_of(g_reverb_type));
    add(items, n, kChorusTypePopup, kItemListRight, item_number(4525), kItemUp, data_of(g_chorus_type));
    add(items, n, kReverbTimeField, kItemValueRight, item_number(4526), kItemUp, data_of(g_reverb_time));
    add(items, n, kModeButton, kItemPushButton, nullptr, kItemUp, 0);
    add(items, n, kModePopup, kItemListRight, item_number(4347), kItemUp, data_of(g_mode));
    for (int c = 0; c < kGMChannels; ++c)
        add(items, n, int16_t(kReverbField + c), kItemValueRight, nullptr, kItemUp, data_of(g_reverb[c]));
    for (int c = 0; c < kGMChannels; ++c)
        add(items, n, int16_t(kChorusField + c), kItemValueRight, nullptr, kItemUp, data_of(g_chorus[c]));
    for (int i = 0; i < 5; ++i)
        add(items, n, int16_t(kColumnTitle + i), kItemLabel, item_number(uint16_t(kColumnTitles[i])), kItemUp | kItemVariant, 0);
    for (int c = 0; c < kGMChannels; ++c)
        add(items, n, int16_t(kChannelLabel + c), kItemLabel, item_number(uint16_t(4110 + c)), kItemUp | kItemBold, 0);
    for (int c = 0; c < kGMChannels; ++c)
        add(items, n, int16_t(kSwatch + c), kItemSwatchOutlined, nullptr, kItemUp, -1);
    add(items, n, kStripGroup, kItemGroup, nullptr, kItemUp, 0);
    add(items, n, kEffectGroup, kItemGroup, item_number(4699), kItemUp, 0);
    add(items, n, kModuleGroup, kItemGroup, item_number(4700), kItemUp, 0);
    add(items, n, kHelpButton, kItemPushButton, item_number(4738), kItemUp, 0);
}

// The program chooser's groups.
int16_t family_size(int16_t) { return kGmFamilySize; }
const char* family_title(int16_t family) { return gm_family_name(family); }
const char* program_entry(int16_t program) { return gm_program_name(program); }

}  // namespace gm_mixer_impl

namespace gmi = gm_mixer_impl;

GmMixerLinks& gm_mixer_links()
{
    static GmMixerLinks links;
    return links;
}

ChildWindow* open_gm_mixer()
{
    if (gmi::g_window != nullptr) {
        bring_window_to_top(gmi::g_window);
        return gmi::g_window;
    }
    // Rebuilds the static table and its records, which is fine only because no window is using
    // them at this point.
    gmi::fill_items(gmi::g_items);
    const int16_t args[16] = {};
    const std::string name = "#" + std::to_string(kGmMixerDialog);
    ChildWindow* w = open_shell_dialog(gmi::mixer_handler, gmi::kMixerStyle, gmi::kMixerType, args, ChildWindow::kTemplateDialog,
                                       name.c_str(), gmi::g_items, kGmMixerItems);
    gmi::g_window = w;
    if (w != nullptr)
        bring_window_to_top(w);
    return w;
}

ChildWindow* gm_mixer_window() { return gmi::g_window; }

// Resets the mixer's shared value records as well as the given table, so an open mixer window
// would lose the values it shows.
void fill_gm_mixer_items(DialogItem* items) { gmi::fill_items(items); }

int16_t gm_mixer_handler(ChildWindow* window, int16_t event) { return gmi::mixer_handler(window, event); }

void send_gm_mixer_settings()
{
    const GmMixerSettings& r = gmi::record();
    // Mode 0 and modes beyond the list send nothing, yet the open window is still refreshed below.
    // Effect types, reverb time and mute states are not part of what is sent.
    if (r.mode >= 1 && r.mode < kGmModes)
        for (int c = 0; c < kGMChannels; ++c) {
            const GMChannelSetup& s = r.channels[c];
            gmi::send_program(c);
            gmi::send_controller(c, 10, s.pan);
            gmi::send_controller(c, 7, s.volume);
            gmi::send_controller(c, 91, s.reverb);
            gmi::send_controller(c, 93, s.chorus);
        }
    if (gmi::g_window != nullptr)
        gmi::load_items(gmi::g_window);
}

int16_t choose_gm_program(int16_t selection, int16_t x, int16_t y)
{
    const GroupedPopup popup{kGmFamilies, kGmPrograms, gmi::family_size, gmi::family_title, gmi::program_entry};
    int16_t chosen = selection;
    // The popup starts from the current selection and overwrites chosen. A cancelled menu gives -1
    // instead of the old selection, so the caller can tell it from picking the same program again.
    return grouped_popup_menu(x, y, &chosen, popup) > 0 ? chosen : int16_t(-1);
}

void gm_program_entry_text(int16_t selection, char* buffer)
{
    if (const char* name = gm_program_name(selection - 1); name != nullptr && selection >= 1)
        std::strcpy(buffer, name);
}

void set_gm_mixer_output(uint8_t byte) { gmi::record().output = byte; }

uint8_t get_gm_mixer_output() { return gmi::record().output; }

bool is_gm_mixer_port(uint8_t port)
{
    const GmMixerSettings& r = gmi::record();
    // The whole byte is compared, so the same port number on another driver does not match.
    return r.mode >= 1 && r.mode < kGmModes && port == r.output;
}
