// The value entry field: loading and storing by kind, the sub-field choice, the stepping
// loop (auto-repeat, Ctrl drag, keypad), typed entry through the text popup, the program-name
// and port choices, and the entry of the toolkit's value boxes.

#include "shell/dialogs/value_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "platform/win/win.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "services/text.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/keys.h"
#include "shell/devices/midi_ports.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/dialogs/text_popup.h"
#include "shell/start/texts.h"
#include "shell/windows/window_procs.h"
#include "song/time/bar_position.h"
#include "song/files/record_converters.h"
#include "song/model/records.h"

namespace pw = plat::win;

// Set nonzero before an entry to have the field framed raised while it steps and sunken
// afterwards; edit_value clears it after a stepped or typed entry.
int16_t value_entry_framed = 0;
// Set nonzero to send the next entry straight to the text popup without a double click; edit_value
// clears it before acting on it.
int16_t value_entry_typed = 0;
// Both functions can be exchanged, and either may be null: without the first a port choice answers
// 0, without the second port names are empty.
ValueEntryPortLists value_entry_port_lists{choose_port, port_name_text};

namespace {

// Ticks of a whole note, so a quarter note has 384.
constexpr int32_t kEntryWholeNote = 1536;
constexpr int kEntryTextBuffer = 64;
constexpr int kEntryPadding = 18;          // blanks on each side of a shown value
// The pixel width of one time field for entries started by edit_smpte; other entries divide their
// rectangle by 4.
constexpr int16_t kEntryFixedSmpteField = 17;
constexpr int16_t kEntryRepeatDelayStart = 8;
constexpr int16_t kEntryRepeatDelayEnd = 2;
constexpr int16_t kEntryDragDelay = 2;
constexpr int32_t kEntryRealTimeBit = int32_t(0x80000000u);
// Tells a marked time from a negative one: a small negative number has bits 30 and 31 both set, a
// marked time only bit 31.
constexpr int32_t kEntrySignBit30 = 0x40000000;

FontRecord g_ve_entry_font{kFontDialog, 13, 5};
FontRecord g_ve_entry_bold_font{kFontDialogBold, 13, 5};

enum class EntryWidth { Signed8, Unsigned8, Signed16, Unsigned16, Whole32 };

// The working state of the one entry that runs.
struct ValueEntryState {
    // Null between entries; text functions that need the entry's option test it first.
    ValueEntry* entry = nullptr;
    int32_t value = 0;
    EntryWidth width = EntryWidth::Whole32;
    int16_t typed_length = 7;
    // The number of steps taken at once with Shift or a second button, multiplied by the entry's
    // step.
    int16_t big_step = 10;
    // Pixels of mouse travel for one step of a Ctrl drag.
    int16_t drag_divisor = 2;
    bool real_time = false;      // kinds 16..20 with option 0 or 1: stored with bit 31
    // Stays readable after the entry has ended, until the next one starts; edit_framework_value
    // relies on that.
    bool stored = false;         // a value was stored during this entry
    bool running = false;
    bool fixed_smpte = false;    // set by edit_smpte
};
ValueEntryState g_ve_state;

bool entry_in(int16_t kind, int16_t first, int16_t last) { return kind >= first && kind <= last; }
bool entry_is_time_kind(int16_t kind) { return entry_in(kind, kValueHours, kValueSubframes); }
bool entry_is_position_kind(int16_t kind) { return entry_in(kind, kValueBar, kValueTick); }
bool entry_is_channel_kind(int16_t kind) { return kind == kValueChannel || kind == kValueOneBased; }

// Limited to the maximum, then raised to the minimum (a minimum above the maximum wins).
int32_t entry_limit(int64_t value, int32_t minimum, int32_t maximum)
{
    // The 64-bit input lets callers add or subtract first without overflow. A minimum of 10 with a
    // maximum of 5 gives 10.
    return int32_t(std::max<int64_t>(std::min<int64_t>(value, maximum), minimum));
}

bool entry_has_digit(const char* text)
{
    for (; *text != '\0'; ++text)
        if (*text >= '0' && *text <= '9')
            return true;
    return false;
}

// Blanks, one sign, then at least one digit: the decimal form text_to_int reads.
bool entry_reads_as_decimal(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    return *text >= '0' && *text <= '9';
}

char entry_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Whether the text starts with the first letter of the "off" word.
bool entry_starts_with_off_letter(const char* text)
{
    // A missing or empty word matches nothing, so such a text needs a digit to be read.
    const char* off = common_text(kOffText);
    return off != nullptr && off[0] != '\0' && entry_upper(text[0]) == entry_upper(off[0]);
}

// Whether the text starts with the first letter of a note name.
bool entry_starts_with_note_letter(const char* text)
{
    for (int16_t i = 0; i < 12; ++i) {
        const char* name = common_text(kTypedNoteNames + i);
        if (name != nullptr && name[0] != '\0' && entry_upper(name[0]) == entry_upper(text[0]))
            return true;
    }
    return false;
}

TmTimeRecord& entry_time_record() { return glbtm != nullptr ? *glbtm : *reinterpret_cast<TmTimeRecord*>(TM(40)); }

// The signature in force at a position, and the start of its bar; 4/4 without an arrangement.
int32_t entry_signature_at(int32_t position, int16_t& numerator, int16_t& denominator)
{
    numerator = 4;
    denominator = 4;
    int32_t start;
    if (current_arrangement >= 0 && current_arrangement < kArrangements) {
        start = position_to_bar(current_arrangement, position, &numerator, &denominator, nullptr);
    } else {
        // Rounds down for negative positions as well: -1 gives bar -1, which starts at -1536, and
        // -1536 gives the same bar. The negation is done in 64 bits because the lowest 32-bit
        // value has no positive counterpart.
        const int32_t bars = position >= 0 ? position / kEntryWholeNote : -((-int64_t(position) + kEntryWholeNote - 1) / kEntryWholeNote);
        start = bars * kEntryWholeNote;
    }
    // a damaged signature must not divide by 0 or make an empty step
    if (denominator <= 0 || denominator > kEntryWholeNote)
        denominator = 4;
    if (numerator <= 0)
        numerator = 4;
    return start;
}

int32_t entry_bar_step(int32_t position)
{
    int16_t numerator, denominator;
    entry_signature_at(position, numerator, denominator);
    // The division comes first and gives the beat: 3/4 is 384 * 3 = 1152 ticks, 6/8 is 192 * 6 =
    // 1152.
    return kEntryWholeNote / denominator * numerator;
}

int32_t entry_beat_step(int32_t position)
{
    int16_t numerator, denominator;
    entry_signature_at(position, numerator, denominator);
    return kEntryWholeNote / denominator;
}

// ---- Texts of the kinds

void entry_decimal_text(int32_t value, char* out) { long_to_text(value, out); }
// These wrappers narrow the value to what each text function takes, so that all of them fit an
// entry's one format pointer.
void entry_note_text(int32_t value, char* out) { note_name_text(uint8_t(value), out); }
void entry_channel_value_text(int32_t value, char* out) { channel_text(int16_t(value), out); }
void entry_number_or_off(int32_t value, char* out) { number_or_off_text(int16_t(value), out); }
void entry_one_based_or_off(int32_t value, char* out) { one_based_or_off_text(int16_t(value), out); }
void entry_signature_value_text(int32_t value, char* out) { signature_text(int16_t(value), out); }
void entry_scale_value_text(int32_t value, char* out) { scale_text(int16_t(value), out); }

// The time text of kinds 16..20 by the option.
void entry_time_value_text(int32_t value, char* out)
{
    // A format function receives only the value, so the option is read from the running entry;
    // with none running it counts as 0.
    switch (g_ve_state.entry != nullptr ? g_ve_state.entry->option : 0) {
    case 1: real_time_subframe_text(value, out); break;
    case 2: time_text(value, out); break;
    case 3: position_subframe_text(value, out); break;
    default: ltosmp1(value, out); break;
    }
}

// The two formats with subframes need three more characters.
int16_t entry_time_text_length(int16_t option) { return option == 1 || option == 3 ? 14 : 11; }

// ---- Loading and storing

int32_t entry_load(const void* target, EntryWidth width)
{
    // Narrow targets are widened by their sign or with zeros: the byte 0xFF loads as -1 when
    // signed and as 255 when unsigned.
    switch (width) {
    case EntryWidth::Signed8: return *static_cast<const int8_t*>(target);
    case EntryWidth::Unsigned8: return *static_cast<const uint8_t*>(target);
    case EntryWidth::Signed16: return *static_cast<const int16_t*>(target);
    case EntryWidth::Unsigned16: return *static_cast<const uint16_t*>(target);
    case EntryWidth::Whole32: break;
    }
    return *static_cast<const int32_t*>(target);
}

void entry_store_into(void* target, EntryWidth width, int32_t value)
{
    // The value is cut to the width without a check, so an entry's limits must fit its target.
    switch (width) {
    case EntryWidth::Signed8: *static_cast<int8_t*>(target) = int8_t(value); return;
    case EntryWidth::Unsigned8: *static_cast<uint8_t*>(target) = uint8_t(value); return;
    case EntryWidth::Signed16: *static_cast<int16_t*>(target) = int16_t(value); return;
    case EntryWidth::Unsigned16: *static_cast<uint16_t*>(target) = uint16_t(value); return;
    case EntryWidth::Whole32: break;
    }
    *static_cast<int32_t*>(target) = value;
}

EntryWidth entry_width_of(int16_t kind)
{
    // This must match the type the caller's target really has, or storing would overwrite its
    // neighbours. It is settled once from the kind the entry arrives with; the later choice of a
    // sub-field changes the kind but not the width.
    switch (kind) {
    case 1: case 7: case 8: case 10: case 25: case 26: case 30: case 31: return EntryWidth::Signed8;
    case 2: return EntryWidth::Unsigned8;
    case 3: case 23: case 24: case 27: return EntryWidth::Signed16;
    case 4: return EntryWidth::Unsigned16;
    default: return EntryWidth::Whole32;
    }
}

void entry_store()
{
    ValueEntry& e = *g_ve_state.entry;
    // Called before the write, while the target still holds the old value, and once for each
    // stored step rather than once for each entry.
    if (e.before_change != nullptr)
        e.before_change(e.user);
    // Bit 31 was taken off for the arithmetic and goes back on here; the unsigned detour keeps the
    // sign bit out of signed operations.
    const int32_t value = g_ve_state.real_time ? int32_t(uint32_t(g_ve_state.value) | uint32_t(kEntryRealTimeBit)) : g_ve_state.value;
    entry_store_into(e.target, g_ve_state.width, value);
    g_ve_state.stored = true;
}

// The value's text to the changed function, or drawn centred in the field.
void entry_show()
{
    ValueEntry& e = *g_ve_state.entry;
    char text[kEntryTextBuffer] = {};
    // The text is made from the value as it is stored, mark included, because the time formats are
    // given that form.
    const int32_t shown = g_ve_state.real_time ? int32_t(uint32_t(g_ve_state.value) | uint32_t(kEntryRealTimeBit)) : g_ve_state.value;
    (e.format != nullptr ? e.format : entry_decimal_text)(shown, text);
    // A changed function takes over the display entirely; nothing is drawn here then.
    if (e.changed != nullptr) {
        e.changed(e.user, text);
        return;
    }
    // Holds the longest text of 63 characters, 18 blanks on each side and the ending zero.
    char padded[kEntryTextBuffer + 2 * kEntryPadding + 1];
    std::snprintf(padded, sizeof padded, "%*s%s%*s", kEntryPadding, "", text, kEntryPadding, "");
    const ClassicRect field{e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
    ClassicRect inner = field;
    inset_rect(inner, 2);
    // pop_clip puts back a clip that was set; without one the device is unclipped here.
    const bool clipped = bool(draw_state().clip_region);
    push_clip();
    // The padded text can be wider than the field and is cut at its edges.
    set_clip_rect(field);
    select_font(&g_ve_entry_font);
    set_list_text_colors(false);
    set_draw_mode(0);
    draw_text_aligned(inner, padded, 10);
    pop_clip();
    if (!clipped)
        clear_clip();
}

// Loads the working value and fills in what the kind decides of the stepped kinds.
void entry_prepare_kind(ValueEntry& e)
{
    const int16_t kind = e.kind;
    g_ve_state.width = entry_width_of(kind);
    // For the plain kinds the option is the length of typed text, 7 when it is 0; the time kinds
    // use it as their format and set the length below.
    g_ve_state.typed_length = e.option != 0 ? e.option : 7;
    g_ve_state.big_step = 10;
    g_ve_state.drag_divisor = 2;
    g_ve_state.real_time = false;
    int32_t value = entry_load(e.target, g_ve_state.width);
    switch (kind) {
    case 5:
        g_ve_state.typed_length = 8;
        break;
    case kValueNote:
        // A big step on a note is an octave.
        g_ve_state.big_step = 12;
        if (e.format == nullptr)
            e.format = entry_note_text;
        break;
    case 8:
        e.minimum = 1;
        e.maximum = 127;
        // Without a format of its own the value shows as a decimal number, whatever the caller had
        // set.
        e.format = nullptr;
        break;
    case kValueChannel: case kValueOneBased:
        e.step = 1;
        g_ve_state.drag_divisor = 4;
        e.format = kind == kValueChannel ? entry_channel_value_text : entry_one_based_or_off;
        break;
    case kValueBar: case kValueBeat: case kValueTick:
        g_ve_state.typed_length = 11;
        // A format given by the caller is kept; the time, tempo and signature kinds replace
        // theirs.
        if (e.format == nullptr)
            e.format = format_bar_position;
        break;
    case 16: case 17: case 18: case 19: case 20:
        g_ve_state.typed_length = entry_time_text_length(e.option);
        e.format = entry_time_value_text;
        g_ve_state.real_time = e.option == 0 || e.option == 1;
        // a real time is worked on without its mark; negative values keep theirs
        if (g_ve_state.real_time && (value & kEntrySignBit30) == 0)
            value &= ~kEntryRealTimeBit;
        break;
    case kValueTempo: case kValueTempoFine:
        // Tempo is held in thousandths, so the range is 30 to 250.
        e.minimum = 30000;
        e.maximum = 250000;
        e.format = format_ms_seconds;
        g_ve_state.typed_length = 8;
        break;
    case kValueNumerator: case kValueDenominator:
        e.minimum = 0;
        // The numerator is in the high byte and the denominator in the low one, 3/4 being 0x0304.
        // These limits act on typed signatures; stepping limits each part by itself.
        e.maximum = 0x1616;
        e.format = entry_signature_value_text;
        break;
    case 25:
        // -1 stands for off, so it has to lie within the range.
        e.minimum = -1;
        e.maximum = 127;
        e.step = 1;
        e.format = entry_number_or_off;
        break;
    case 26:
        e.step = 1;
        e.format = entry_one_based_or_off;
        break;
    case kValueHundredths: case 28:
        g_ve_state.typed_length = 8;
        break;
    case kValueScale:
        e.minimum = 0;
        e.maximum = 7;
        e.step = 1;
        e.format = entry_scale_value_text;
        break;
    default:
        break;
    }
    g_ve_state.value = value;
}

// ---- The sub-field of the press

// The press position in the current drawing window's coordinates.
pw::Point entry_press_point()
{
    const pw::WinId window = current_draw_window;
    // The place belongs to the press message, not to the mouse as it is now, so moving on after
    // the press does not change which sub-field was meant.
    const pw::Point screen = pw::message_pos();
    // These have no client area to convert to, so the screen position is used as it is.
    if (!window || window == kPrinterTarget || window == ChildWindow::kPendingWindow)
        return screen;
    return pw::screen_to_client(window, screen);
}

int16_t entry_mouse_y_now()
{
    const pw::WinId window = current_draw_window;
    // Unlike the press point this is the live mouse, which the Ctrl drag follows.
    const pw::Point screen = pw::cursor_pos();
    if (!window || window == kPrinterTarget || window == ChildWindow::kPendingWindow)
        return int16_t(screen.y);
    return int16_t(pw::screen_to_client(window, screen).y);
}

// With a tick format the time step becomes the ticks it covers at the value.
int32_t entry_ticks_of_time_step(int32_t position, int32_t step)
{
    // The step is measured at the value itself, because the ticks in a stretch of time depend on
    // the tempo there. It is at least 1, so that stepping cannot stand still.
    const int32_t time = ppq_to_smpte(position);
    return std::max<int32_t>(1, smpte_to_ppq(time + step) - smpte_to_ppq(time));
}

void entry_choose_time_field(ValueEntry& e, int16_t x)
{
    const int16_t left = e.rect[0];
    // At least 1 pixel, because the press position is divided by it.
    const int16_t field = g_ve_state.fixed_smpte ? kEntryFixedSmpteField : int16_t(std::max(1, (e.rect[2] - left) / 4));
    char sample[kEntryTextBuffer] = {};
    // The text of time 0 in the current format serves to measure how wide the shown text is.
    entry_time_value_text(g_ve_state.real_time ? kEntryRealTimeBit : 0, sample);
    select_font(&g_ve_entry_bold_font);
    TextExtent size{};
    text_extent(sample, size);
    // The text is centred, so half of the unused width lies before it. With a field 100 wide, a
    // text 80 wide and a press 40 from the left, the index is (40 - 10) / 25 = 1, which picks kind
    // 17.
    const int offset = ((e.rect[2] - left) - size.width) / 2;
    const int index = std::max(0, (x - left - offset) / field);
    const TmTimeRecord& record = entry_time_record();
    // A record without a frame rate counts as 25 frames a second.
    const int32_t fps = record.framesPerSecond > 0 ? record.framesPerSecond : 25;
    const bool drop = record.frameType == 3 || record.frameType == 5;
    switch (std::min(index, 4)) {
    // Steps are in units of 1/80 frame: at a plain 25 frames a second an hour is 7200000, a minute
    // 120000 and a second 2000.
    case 0: e.kind = 16; e.step = fps * 288000 - (drop ? 8640 : 0); break;
    case 1: e.kind = 17; e.step = fps * 4800 - (drop ? 1440 : 0); break;
    case 2: e.kind = 18; e.step = fps * 80 - (drop ? 160 : 0); break;
    case 3: e.kind = 19; e.step = 80; break;
    default: e.kind = 20; e.step = 1; break;
    }
    // With these options the value is in ticks, so the time step just chosen has to become ticks
    // too.
    if (e.option >= 2)
        e.step = entry_ticks_of_time_step(g_ve_state.value, e.step);
}

void entry_choose_sub_field(ValueEntry& e)
{
    const int16_t x = int16_t(entry_press_point().x);
    const int16_t left = e.rect[0];
    const int16_t middle = int16_t(left + (e.rect[2] - left) / 2);
    if (entry_is_position_kind(e.kind)) {
        // The limits are fixed pixel distances from the left edge: under 39 is the bar, under 56
        // the beat, the rest the tick.
        if (x < left + 39) {
            e.kind = kValueBar;
            e.step = entry_bar_step(g_ve_state.value);
        } else if (x < left + 56) {
            e.kind = kValueBeat;
            e.step = entry_beat_step(g_ve_state.value);
        } else {
            e.kind = kValueTick;
            e.step = 1;
        }
    } else if (e.kind == kValueTempo || e.kind == kValueTempoFine) {
        e.kind = x < middle ? kValueTempo : kValueTempoFine;
        // The left half steps by whole units, the right half by thousandths.
        e.step = x < middle ? 1000 : 1;
    } else if (e.kind == kValueNumerator || e.kind == kValueDenominator) {
        // No step is set, because entry_step_by works out signature parts without one.
        e.kind = x < middle ? kValueNumerator : kValueDenominator;
    } else if (e.kind == kValueHundredths) {
        e.step = x < middle ? 100 : 1;
    } else if (entry_is_time_kind(e.kind)) {
        entry_choose_time_field(e, x);
    }
}

// ---- Stepping

void entry_step_by(int32_t n)
{
    ValueEntry& e = *g_ve_state.entry;
    int32_t v = g_ve_state.value;
    if (e.kind == kValueDenominator) {
        int32_t denominator = v & 0xFF;
        // Only the sign of n counts: each call doubles or halves once, so 4 goes to 8, and 16
        // stays at 16 through the limit.
        denominator = n < 0 ? denominator / 2 : denominator * 2;
        v = (v & 0xFF00) | std::clamp<int32_t>(denominator, 2, 16);
    } else if (e.kind == kValueNumerator) {
        // Only the high byte moves; the denominator is carried over unchanged.
        const int32_t numerator = std::clamp<int32_t>(((v >> 8) & 0xFF) + n, 1, 16);
        v = (numerator << 8) | (v & 0xFF);
    } else {
        // Computed in 64 bits, so a large step near the end of the range is limited instead of
        // wrapping round.
        const int64_t moved = int64_t(v) + int64_t(n) * int64_t(e.step);
        v = entry_limit(moved, e.minimum, e.maximum);
        if (e.kind == kValueBar) {
            int16_t numerator, denominator;
            // A bar step lands on the start of a bar: in 4/4, stepping up from 1000 gives 2536,
            // which is drawn back to 1536.
            v = entry_signature_at(v, numerator, denominator);
        }
    }
    g_ve_state.value = v;
    // Every step is written to the target and shown at once; there is no final confirmation.
    entry_store();
    entry_show();
    // The signature may differ at the new position, so the next step is measured from there.
    if (e.kind == kValueBar)
        e.step = entry_bar_step(v);
    else if (e.kind == kValueBeat)
        e.step = entry_beat_step(v);
}

void entry_draw_field_frame(const ValueEntry& e, bool raised)
{
    ClassicRect r{e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
    // The frame lies one pixel outside the field and leaves its text alone.
    inset_rect(r, -1);
    if (raised)
        draw_raised_frame(r);
    else
        draw_sunken_frame(r);
}

// The button code of the press: 1 decreases, 2 increases.
int16_t entry_press_button_code()
{
    // The sources are asked in order: a wheel turn, the buttons held now, the keypad keys, then
    // the code of the last press. The wheel comes first because no button needs to be down for it.
    if ((mouse_button_code & kWheelButton) != 0)
        return (mouse_button_code & 2) != 0 ? 2 : 1;
    const int16_t held = read_buttons(0);
    // With both buttons held, bit 1 decides and the value goes down.
    if (held != 0)
        return (held & 1) != 0 ? 1 : 2;
    if (plus_minus_held() != 0)
        return mouse_button_code == 2 ? 2 : 1;
    return (mouse_button_code & 3) == 2 ? 2 : 1;
}

void entry_stepping_loop(ValueEntry& e)
{
    if (value_entry_framed != 0)
        entry_draw_field_frame(e, true);
    // The first button fixes the direction for the whole loop; pressing another later changes only
    // the size of the step.
    const int16_t start = entry_press_button_code();
    int16_t state = start;
    int16_t delay = kEntryRepeatDelayStart;
    bool drag = false;
    int16_t start_y = int16_t(entry_press_point().y);
    for (;;) {
        // Ctrl alone turns the loop into a drag, and it stays one until release even when Ctrl is
        // let go.
        if (modifier_keys_down(kModCtrl | kModAlt | kModShift) == kModCtrl)
            drag = true;
        if (drag) {
            const int16_t y = entry_mouse_y_now();
            // Moving up raises the value: with a divisor of 2, 10 pixels up are 5 steps.
            const int32_t d = (start_y - y) / g_ve_state.drag_divisor;
            if (d != 0) {
                entry_step_by(d);
                // The reference moves only after a step, so slow movement adds up until it is
                // enough for one.
                start_y = y;
            }
            delay_ticks(kEntryDragDelay);
        } else {
            // Shift alone, or buttons that differ from those of the start, such as a second one
            // pressed meanwhile, gives the big step.
            const bool big = modifier_keys_down(kModCtrl | kModAlt | kModShift) == kModShift || state != start;
            const int32_t n = big ? g_ve_state.big_step : 1;
            // The step comes before the test for release, so even the shortest click changes the
            // value once.
            entry_step_by((start & 2) != 0 ? n : -n);
            delay_ticks(delay);
            // The pause shrinks from 8 ticks to 2, one tick at a time, so the repeat gathers
            // speed.
            if (delay > kEntryRepeatDelayEnd)
                --delay;
        }
        // The loop goes on while a mouse button or a keypad plus or minus is held; a wheel turn
        // with neither ends after one step.
        const int16_t held = mouse_held() != 0 ? read_buttons(0) : int16_t(0);
        if (held != 0) {
            state = held;
            continue;
        }
        if (plus_minus_held() != 0) {
            state = int16_t(mouse_button_code & 3);
            continue;
        }
        break;
    }
    if (value_entry_framed != 0)
        entry_draw_field_frame(e, false);
}

// ---- Typed entry

// The typed text read by kind into an amount; false keeps the value. mode: 1 add, 2
// subtract, 3 take.
bool entry_read_typed(const ValueEntry& e, const char* text, int32_t& amount, int16_t& mode)
{
    // Only the position and time readers can report adding or subtracting; for every other kind
    // the typed value replaces the old one.
    mode = 3;
    const int16_t kind = e.kind;
    if (entry_is_position_kind(kind)) {
        mode = text_to_bar_position(text, &amount);
        return mode > 0;
    }
    if (entry_is_time_kind(kind)) {
        mode = text_to_time(text, &amount, e.option == 1 || e.option == 3);
        if (mode <= 0)
            return false;
        // the offset and the rounding belong to a place in time, not to a distance
        if (mode == 3)
            amount -= entry_time_record().displayOffset;
        if (e.option >= 2)
            amount = mode == 3 ? smpte_to_ppq(amount) : smpte_to_ppq(amount) - smpte_to_ppq(0);
        else if (mode == 3 && e.option == 0)
            amount += 1;
        return true;
    }
    switch (kind) {
    case kValueNumerator: case kValueDenominator:
        // No valid signature packs to 0, so 0 can stand for unreadable text here.
        amount = text_to_signature(text);
        return amount != 0;
    case 29: case kValueHundredths:
        amount = text_to_hundredths(text);
        // 0 is a valid amount for this kind, so the text itself is asked whether anything was
        // typed that can be read.
        return entry_has_digit(text);
    case kValueNote:
        // Text that has neither a digit nor the first letter of a note name leaves the value as it
        // is.
        if (!entry_has_digit(text) && !entry_starts_with_note_letter(text))
            return false;
        amount = text_to_note(text);
        return true;
    case kValueChannel: case kValueOneBased: case 26:
        // The word for off holds no digit, so its first letter is accepted as well.
        if (!entry_has_digit(text) && !entry_starts_with_off_letter(text))
            return false;
        amount = text_to_index_or_off(text);
        return true;
    case 25:
        if (!entry_has_digit(text) && !entry_starts_with_off_letter(text))
            return false;
        amount = text_to_number_or_off(text);
        return true;
    case kValueTempo: case kValueTempoFine:
        amount = text_to_thousandths(text);
        return entry_has_digit(text);
    case 28:
        amount = text_to_beats_ticks(text);
        return entry_has_digit(text);
    case kValueScale:
        amount = text_to_percent_choice(text);
        return true;
    default:
        // The caller's reader has no way to refuse: whatever it returns is taken and then limited.
        if (e.parse != nullptr) {
            amount = e.parse(text);
            return true;
        }
        amount = text_to_int(text);
        return entry_reads_as_decimal(text);
    }
}

void entry_typed_entry(ValueEntry& e)
{
    int16_t length = g_ve_state.typed_length > 0 ? g_ve_state.typed_length : 6;
    // The popup's length is doubled for this variant, and the limit below keeps it within the
    // buffer with room for the ending zero.
    if (language_variant == 1)
        length = int16_t(length * 2);
    length = std::min<int16_t>(length, kEntryTextBuffer - 1);
    // The popup starts out empty instead of showing the old value, so an empty result means that
    // nothing was typed.
    char buffer[kEntryTextBuffer] = {};
    edit_text_popup(buffer, e.rect, length);
    char text[kEntryTextBuffer] = {};
    if (language_variant >= 1 && language_variant <= 3)
        copy_typed_text(buffer, text, kEntryTextBuffer - 1);
    else
        std::memcpy(text, buffer, sizeof text);
    text[kEntryTextBuffer - 1] = 0;
    if (text[0] == '\0')
        return;
    int32_t value = 0;
    // Unreadable text ends here, before anything is stored, so the caller's before_change is not
    // called either.
    if (value_from_text(e, g_ve_state.value, text, &value) == 0)
        return;
    g_ve_state.value = value;
    entry_store();
    entry_show();
}

// ---- Choices

void entry_port_name(int16_t list_kind, uint8_t port, char* out)
{
    // Emptied first, so the caller has a valid text even when there is no name function.
    out[0] = 0;
    if (value_entry_port_lists.port_name_text != nullptr)
        value_entry_port_lists.port_name_text(list_kind, port, out);
}

void entry_tell_program_name(ValueEntry& e, uint8_t program)
{
    if (e.name_changed == nullptr)
        return;
    char name[kProgramNameChars + 1] = {};
    // The name belongs to a program and port together; an entry without a port uses port 0, and a
    // pair without a name is reported as an empty text.
    if (get_program_name(program, e.port != nullptr ? *e.port : 0, name) == 0)
        name[0] = 0;
    e.name_changed(e.user4, name);
}

void entry_program_name_choice(ValueEntry& e)
{
    if (e.program == nullptr || e.port == nullptr)
        return;
    // A double click edits the name of the current pair; a single press goes on to the menu of
    // stored names.
    if (check_double_click() == 2) {
        char name[kProgramNameChars + 1] = {};
        if (get_program_name(*e.program, *e.port, name) == 0)
            name[0] = 0;
        edit_text_popup(name, e.rect, kProgramNameChars);
        if (e.before_change != nullptr)
            e.before_change(e.user);
        // Emptying the text removes the name instead of storing an empty one.
        if (name[0] != 0)
            set_program_name(*e.program, *e.port, name);
        else
            delete_program_name(*e.program, *e.port);
        if (e.changed != nullptr)
            e.changed(e.user, name);
        return;
    }
    if (program_names == nullptr)
        return;
    // Every stored name, behind a blank (or the check mark for the current pair) so that a
    // name's own first character is never read as a mark.
    std::vector<std::string> texts;
    std::vector<int16_t> slots;
    for (int16_t i = 0; i < kProgramNames; ++i) {
        const ProgramNameEntry& entry = program_names->entries[i];
        if (entry.key1 == kFreeProgramKey || entry.key2 == kFreeProgramKey)
            continue;
        const bool current = entry.key1 == *e.program && entry.key2 == *e.port;
        // A name may fill its field without an ending zero, so its length is bounded by the field.
        texts.push_back(std::string(1, current ? kMarkChecked : ' ') +
                        std::string(entry.name, strnlen(entry.name, kProgramNameChars)));
        slots.push_back(i);
    }
    if (texts.empty())
        return;
    // The pointers are collected only once the list is complete, because a growing vector moves
    // its strings.
    std::vector<const char*> entries;
    for (const std::string& t : texts)
        entries.push_back(t.c_str());
    const int16_t chosen = popup_menu(entries.data(), int16_t(entries.size()), e.rect[0], e.rect[1]);
    // Lines count from 1; any other answer means no choice, and nothing has been changed yet.
    if (chosen < 1 || chosen > int16_t(slots.size()))
        return;
    const ProgramNameEntry& entry = program_names->entries[slots[size_t(chosen - 1)]];
    if (e.before_change != nullptr)
        e.before_change(e.user);
    *e.program = entry.key1;
    *e.port = entry.key2;
    const std::string name(entry.name, strnlen(entry.name, kProgramNameChars));
    if (e.changed != nullptr)
        e.changed(e.user, name.c_str());
    // Program and port have displays of their own, each with its own function and user value, and
    // either may be absent.
    if (e.program_changed != nullptr) {
        // Room for the longest 32-bit number with its sign and ending zero.
        char number[12];
        long_to_text(*e.program, number);
        e.program_changed(e.user2, number);
    }
    if (e.port_changed != nullptr) {
        char text[kEntryTextBuffer];
        entry_port_name(0, *e.port, text);
        e.port_changed(e.user3, text);
    }
}

int16_t entry_port_choice(ValueEntry& e)
{
    if (e.port == nullptr || value_entry_port_lists.choose_port == nullptr)
        return 0;
    const int16_t list_kind = e.kind == kValuePortAny ? -1 : 0;
    const int16_t chosen = value_entry_port_lists.choose_port(list_kind, *e.port, e.rect[0], e.rect[1]);
    // A negative answer means no choice: port and displays stay as they are, and the entry reports
    // 0.
    if (chosen < 0)
        return 0;
    if (e.before_change != nullptr)
        e.before_change(e.user);
    *e.port = uint8_t(chosen);
    if (e.changed != nullptr) {
        char text[kEntryTextBuffer];
        entry_port_name(list_kind, *e.port, text);
        e.changed(e.user, text);
    }
    // The same program may have another name on the new port, so the name display is renewed too.
    if (e.name_changed != nullptr && e.program != nullptr) {
        char name[kProgramNameChars + 1] = {};
        if (get_program_name(*e.program, *e.port, name) == 0)
            name[0] = 0;
        e.name_changed(e.user4, name);
    }
    return 1;
}

// Marks the entry as running for its duration.
struct EntryRunningEntry {
    // Clearing stored here keeps an earlier entry's result from being taken for this one's.
    explicit EntryRunningEntry(ValueEntry& e)
    {
        g_ve_state.running = true;
        g_ve_state.entry = &e;
        g_ve_state.stored = false;
    }
    // Runs on every way out of edit_value, so a return from one of the choices cannot leave the
    // entry locked.
    ~EntryRunningEntry()
    {
        g_ve_state.running = false;
        g_ve_state.entry = nullptr;
    }
};

}  // namespace

int16_t value_from_text(const ValueEntry& e, int32_t current, const char* text, int32_t* out)
{
    // On a 0 answer the output is left untouched.
    if (text == nullptr || text[0] == '\0' || out == nullptr)
        return 0;
    int32_t amount = 0;
    int16_t mode = 3;
    if (!entry_read_typed(e, text, amount, mode))
        return 0;
    // Sums are made in 64 bits and limited afterwards: adding 20 to 100 with a maximum of 110
    // gives 110.
    int64_t value = amount;
    if (mode == 1)
        value = int64_t(current) + amount;
    else if (mode == 2)
        value = int64_t(current) - amount;
    *out = entry_limit(value, e.minimum, e.maximum);
    return 1;
}

int16_t edit_value(ValueEntry& e)
{
    // The working state exists once, so an entry started from a callback of a running one is
    // turned away.
    if (e.kind < 1 || e.kind > 31 || g_ve_state.running)
        return 0;
    // The program and port choices work through their own pointers and need no target.
    if (e.target == nullptr && e.kind != kValueProgramName && e.kind != kValuePortAny && e.kind != kValuePortOutput)
        return 0;
    EntryRunningEntry running(e);
    set_draw_mode(0);
    switch (e.kind) {
    case kValueText: {
        auto* text = static_cast<char*>(e.target);
        // Text is edited in the target itself, which must have room for the option's length, or
        // for 6 characters when none is given.
        edit_text_popup(text, e.rect, e.option > 0 ? e.option : 6);
        if (e.changed != nullptr)
            e.changed(e.user, text);
        return 1;
    }
    case kValueProgramName:
        entry_program_name_choice(e);
        return 1;
    case kValuePortAny: case kValuePortOutput:
        return entry_port_choice(e);
    default:
        break;
    }
    // The kind comes first: the sub-field choice needs the loaded value to measure bar, beat and
    // tick steps, and the real-time flag to measure the time text.
    entry_prepare_kind(e);
    entry_choose_sub_field(e);
    // A wheel turn is never the first click of a double click.
    const bool wheel = (mouse_button_code & kWheelButton) != 0;
    const bool typed = value_entry_typed != 0;
    // Cleared before the entry runs, so the request holds for this one entry only.
    value_entry_typed = 0;
    if (typed || (!wheel && check_double_click() == 2))
        entry_typed_entry(e);
    else
        entry_stepping_loop(e);
    value_entry_framed = 0;
    if (entry_is_channel_kind(e.kind))
        entry_tell_program_name(e, uint8_t(g_ve_state.value));
    return 1;
}

int16_t edit_smpte(const int16_t rect[4], int32_t* target, ValueChanged changed, intptr_t user, int32_t minimum,
                   int32_t maximum, int16_t option)
{
    // The running test is repeated here because the flag set below would otherwise change, and
    // then clear, the field width of the entry already running.
    if (rect == nullptr || target == nullptr || g_ve_state.running)
        return 0;
    ValueEntry e{};
    e.target = target;
    // Any time kind would do to begin with; the place of the press decides the real kind and its
    // step.
    e.kind = kValueHours;
    std::copy(rect, rect + 4, e.rect);
    e.minimum = minimum;
    e.maximum = maximum;
    e.step = 1;
    e.option = option;
    e.changed = changed;
    e.user = user;
    g_ve_state.fixed_smpte = true;
    const int16_t result = edit_value(e);
    g_ve_state.fixed_smpte = false;
    return result;
}

int16_t edit_position(const int16_t rect[4], int32_t* target, ValueChanged changed, intptr_t user, int32_t minimum,
                      int32_t maximum)
{
    if (rect == nullptr || target == nullptr)
        return 0;
    // The step stays 0 here, because the sub-field choice sets it for bar, beat and tick alike.
    ValueEntry e{};
    e.target = target;
    e.kind = kValueBar;
    std::copy(rect, rect + 4, e.rect);
    e.minimum = minimum;
    e.maximum = maximum;
    e.changed = changed;
    e.user = user;
    return edit_value(e);
}

namespace {

// The reading and changed functions below reach their record through this pointer; it is set only
// while such an entry runs, which also bars a second one.
ValueEntryRecord* g_ve_framework_record = nullptr;

int32_t entry_framework_parse(const char* text)
{
    // A record without a reader of its own has its text read as a decimal number.
    return g_ve_framework_record != nullptr && g_ve_framework_record->parse ? g_ve_framework_record->parse(text)
                                                                       : text_to_int(text);
}

// Every stored value goes to the value as the user's change.
void entry_framework_changed(intptr_t, const char*)
{
    // The value has been stored in the record before this is called, so the new one is passed on
    // and the text is not needed.
    if (g_ve_framework_record != nullptr && g_ve_framework_record->change)
        g_ve_framework_record->change(g_ve_framework_record->value);
}

}  // namespace

bool edit_framework_value(ValueEntryRecord& record)
{
    if (g_ve_framework_record != nullptr || g_ve_state.running)
        return false;
    ValueEntry e{};
    e.target = &record.value;
    // Kind 5 is a plain 32-bit number with up to 8 typed characters, and keeps the record's own
    // limits and step.
    e.kind = 5;
    std::copy(record.rect, record.rect + 4, e.rect);
    e.minimum = record.min;
    e.maximum = record.max;
    e.step = record.step;
    e.parse = entry_framework_parse;
    e.changed = entry_framework_changed;
    g_ve_framework_record = &record;
    // The view's window is the one whose press is handled.
    const bool own_target = current_draw_window != current_event_window && pw::is_window(current_event_window);
    // The target is switched only when it differs and the event window still exists; the same flag
    // decides on putting it back, so push and pop stay paired.
    if (own_target) {
        push_draw_target();
        set_draw_target(current_event_window);
    }
    edit_value(e);
    // Tells whether anything was stored, even if the value ended where it began; a typed entry
    // left empty answers false.
    const bool stored = g_ve_state.stored;
    if (own_target)
        pop_draw_target();
    g_ve_framework_record = nullptr;
    return stored;
}
