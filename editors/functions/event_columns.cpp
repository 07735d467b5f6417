/*
 * Turns one list node into the column texts of an event list and draws a six-field info line from
 * the same texts. format_event_column chooses the field, asks the helpers above it for the kind
 * name or the comment, and puts placeholder signs where a field does not apply. The info line
 * takes its titles from a table that is empty until load_column_titles has run, so that call has
 * to come first. Lookups for maker names, program lists and the kinds a track may hold complete
 * it.
 */
#include "editors/functions/event_columns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "editors/functions/hex_bytes.h"
#include "sequencer/editor_playback.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/dialogs/number_text.h"
#include "shell/start/texts.h"
#include "song/model/arrangements.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"

namespace {

constexpr int kKindWidth = 10;
constexpr int kCommentWidth = 39;
constexpr int kTextBytes = 127;      // a text event's bytes read for its comment
constexpr int kSysexBudget = 127;
constexpr uint8_t kKindText = 1;
constexpr uint8_t kKindTrackEvent = 16;
constexpr uint8_t kKindPartEvent = 17;
constexpr uint8_t kKindList = 22;
constexpr uint8_t kKindMixer = 32;
constexpr uint8_t kKindRemote = 49;
constexpr uint8_t kKindRemote2 = 50;
constexpr uint8_t kKindDeviceMixer = 96;
constexpr uint8_t kKindSubCode = 112;

const char* const kPlaceholderBar = "====:==:===";
const char* const kPlaceholderTime = "==:==:==:== ";

int32_t title_numbers[13] = {2048, 2270, 2270, 2048, 2271, 2272, 2273, 2274, 2275, 2276, 2277, 2048, 2165};
const char* titles[13];

struct Maker {
    uint8_t id;
    const char* name;
};
constexpr Maker kMakers[] = {
    {0x00, "No Manufact"}, {0x01, "Sequential"}, {0x06, "Lexicon"},  {0x07, "Kurzweil"},   {0x0C, "Waveframe"},
    {0x0F, "Ensoniq"},     {0x10, "Oberheim"},   {0x15, "JL Cooper"}, {0x18, "Emu Systems"}, {0x24, "Hohner"},
    {0x2F, "Elka"},        {0x30, "Dynacord"},   {0x3A, "Korvanell"}, {0x40, "Kawai"},      {0x41, "Roland"},
    {0x42, "Korg"},        {0x43, "Yamaha"},     {0x44, "Casio"},     {0x47, "Akai"},       {0x4C, "Sony"},
};

// Instrument definitions by output key: three words each, the key first; none until the
// devices load them.
const int32_t* instrument_definitions = nullptr;
int instrument_definition_count = 0;

uint8_t status_class(const EventNode* e) { return e->status & 0xF0; }
bool is_midi(const EventNode* e) { return e->status >= 0x80; }
bool is_note(const EventNode* e)
{
    // The sentinels carry kNodeHasLength too, so the flag alone does not make a note; the status
    // must also lie in 0x80..0x9F.
    return (e->flags & kNodeHasLength) != 0 && e->status >= 0x80 && e->status <= 0x9F;
}
bool audio_event(const EventNode* e) { return e->part != nullptr && e->part->track_class == kTrackClassAudio; }

// Cuts or pads with blanks to exactly width characters, so out needs width + 1 bytes.
void copy_padded(char* out, const char* text, int width)
{
    const int n = std::min<int>(width, int(std::strlen(text)));
    std::memcpy(out, text, size_t(n));
    std::memset(out + n, ' ', size_t(width - n));
    out[width] = '\0';
}

// The clamp keeps the text at three characters, which with the end zero fills the four bytes: 5
// gives two blanks and a 5, and 1200 shows as 999.
void number3(char* out, int32_t value) { std::snprintf(out, 4, "%3d", int(std::clamp(value, -99, 999))); }

// The kind's full name, as the kind column shows it.
void kind_name(char* out, const EventNode* e)
{
    const TrackRecord* part = e->part;
    if (audio_event(e)) {
        std::strcpy(out, "Audio");
        return;
    }
    const uint8_t s = e->status;
    // The text for every status that no case below recognises.
    int32_t text = 2130;
    if (s >= 0x80) {
        switch (s & 0xF0) {
        // The node before decides the name: an 0x80 node that follows another 0x80 node gets text
        // 2077, the first of such a run 2076.
        case 0x80: text = e->prev != nullptr && status_class(e->prev) == 0x80 ? 2077 : 2076; break;
        case 0x90: text = 2123; break;
        case 0xA0: text = 2124; break;
        case 0xB0: std::snprintf(out, kEventColumnText, "%s%d", midi_editor_text(2050), e->data1); return;
        case 0xC0: text = 2126; break;
        case 0xD0: text = 2127; break;
        case 0xE0: text = 2128; break;
        default: {
            // Stays 0 when the event has no data, and then the maker lookup finds the table's
            // entry for 0x00.
            std::uint8_t first = 0;
            if (e->long_data != nullptr)
                get_sysex_data(reinterpret_cast<const PackedEvent*>(e->long_data), &first, 1);
            // Room for ten characters and the end zero, so a longer maker name loses its end: "Emu
            // Systems" becomes "Emu System".
            char maker[11];
            std::snprintf(maker, sizeof maker, "%s", sysex_maker_name(&first));
            std::snprintf(out, kEventColumnText, "%s%s", midi_editor_text(2129), maker);
            return;
        }
        }
    } else if (s >= kKindDeviceMixer && s <= 111 && part != nullptr && part->track_class == kTrackClassDeviceMixer &&
               (part->pan == 8 || part->pan == 9)) {
        // Reached only for status 96..111 in a device-mixer part whose pan is 8 or 9; here pan
        // selects the device name. With another pan the event goes on to the switch, which has no
        // case for this range, and keeps text 2130.
        std::strcpy(out, part->pan == 8 ? "AUDIOMIX" : "DS2416");
        return;
    } else {
        switch (s) {
        case kKindText: text = 2078; break;
        case kKindTrackEvent: text = 2079; break;
        case kKindPartEvent: text = 2080; break;
        case kKindList: text = 2081; break;
        case 25: text = 2278; break;
        case kKindMixer: text = 2057; break;
        case 48: case 49: case 50: case 51: case 52: text = 2138 + (s - 48); break;
        case 54: text = 2054; break;
        case kKindSubCode: text = 2082; break;
        default: break;
        }
    }
    std::snprintf(out, kEventColumnText, "%s", midi_editor_text(text));
}

void comment_of(char* out, const EventNode* e)
{
    out[0] = '\0';
    const TrackRecord* part = e->part;
    const uint8_t s = e->status;
    if (is_note(e)) {
        if (audio_event(e)) {
            std::strcpy(out, "???");   // the audio data model does not know the segment
        } else if (part != nullptr && part->track_class == kTrackClassDrum && e->data1 < kDrumEntries) {
            // Without a map entry the comment stays empty; a name is cut to 12 characters.
            if (const DrumMapEntry* entry = editor_playback_link.drum_map_entry(e->data1))
                std::snprintf(out, 13, "%.12s", entry->name);
        }
        return;
    }
    if (s == kKindText || s == 0xF0) {
        if (e->long_data == nullptr)
            return;
        uint8_t bytes[kTextBytes + 1];
        const int32_t n = std::clamp<int32_t>(
            get_sysex_data(reinterpret_cast<const PackedEvent*>(e->long_data), bytes, kTextBytes), 0, kTextBytes);
        if (s == kKindText) {
            // The bytes carry no end zero of their own, so the count limits the read; at most 126
            // characters are taken to leave room for the zero.
            std::snprintf(out, 127, "%.*s", int(std::min<int32_t>(n, 126)), reinterpret_cast<const char*>(bytes));
        } else {
            // The end mark cannot be in the data: a MIDI data byte stays below 0x80.
            int32_t m = 0;
            while (m < n && bytes[m] != kHexEndMark)
                ++m;
            // The array is one byte longer than the most that is read, so the mark still fits at
            // index 127 when all 127 bytes arrive. The formatter gets -1 as its length, so the
            // mark has to be in place before the call.
            bytes[m] = kHexEndMark;
            format_hex_bytes(out, bytes, -1, kHexCommas, kSysexBudget);
        }
        return;
    }
    if (s == kKindRemote || s == kKindRemote2) {
        // The letter in data1 selects the middle word, with 2088 for anything but R, S or T; data2
        // is appended as a number.
        const int32_t kind = e->data1 == 'R' ? 2086 : e->data1 == 'S' ? 2087 : e->data1 == 'T' ? 2085 : 2088;
        std::snprintf(out, kEventColumnText, "%s%s%d", midi_editor_text(s == kKindRemote ? 2083 : 2084), midi_editor_text(kind),
                      e->data2);
        return;
    }
    if (s == kKindSubCode) {
        // Only the low four bits count. The even values 0, 2 and 4 map to the consecutive texts
        // 2089, 2090 and 2091; other values leave the comment empty.
        const int sub = e->data1 & 0xF;
        if (sub == 0 || sub == 2 || sub == 4)
            std::snprintf(out, kEventColumnText, "%s", midi_editor_text(2089 + sub / 2));
        return;
    }
    if (s == kKindTrackEvent) {
        // Looks up data1 as stored, while the Data1 column shows it one higher: a stored 4 appears
        // there as 5.
        const TrackRecord* track = get_track(e->data1, current_arrangement);
        if (track != nullptr)
            std::snprintf(out, 11, "%.10s", track->name);
        else
            std::snprintf(out, kEventColumnText, "%s", midi_editor_text(2092));
    }
}

}  // namespace

const char* sysex_maker_name(const uint8_t* data)
{
    // Only the first byte is compared. MIDI's three-byte maker IDs begin with 0x00, so they all
    // come out as the table's first entry; an ID that is not listed gives an empty text.
    if (data[0] < 0x80)
        for (const Maker& m : kMakers)
            if (m.id == data[0])
                return m.name;
    return "";
}

const char* event_kind_name(uint8_t kind)
{
    int32_t text = 0;
    if (kind >= 0x80) {
        static constexpr int32_t kByClass[7] = {2076, 2123, 2124, 2125, 2126, 2127, 2128};
        // The high half of the status byte is the index: 0xB5 gives 11 - 8 = 3, text 2125. Values
        // from 0xF0 on would index past the seven entries, so they are handled apart.
        text = kind < 0xF0 ? kByClass[(kind >> 4) - 8] : 2129;
    } else {
        switch (kind) {
        case kKindText: text = 2078; break;
        case kKindTrackEvent: text = 2079; break;
        case kKindPartEvent: text = 2080; break;
        case kKindList: text = 2081; break;
        case 25: text = 2278; break;
        case kKindMixer: case kKindDeviceMixer: text = 2057; break;
        case 48: case 49: case 50: case 51: case 52: text = 2138 + (kind - 48); break;
        case 54: text = 2054; break;
        case kKindSubCode: text = 2082; break;
        default: return "??";
        }
    }
    return midi_editor_text(text);
}

int16_t format_event_column(char* out, const EventNode* event, int16_t column)
{
    // A column outside the range leaves out untouched, yet the result is 12 as for the others, so
    // a caller cannot tell from it whether a text was written.
    if (column < kEventColumnStartBar || column > kEventColumnComment || column == kEventColumnNone)
        return 12;
    // The head sentinel stands for the first event of its list. In an empty list that step lands
    // on the tail, which the next test rejects. event itself must not be null.
    const EventNode* e = event->prev == nullptr && event->next != nullptr ? event->next : event;
    // Only a node with neighbours on both sides is an event; the sentinels lack one and get
    // placeholders or blanks. audio and note build on this test, so the cases below may read
    // e->part once audio is true.
    const bool real = e->prev != nullptr && e->next != nullptr;
    const bool audio = real && audio_event(e);
    const bool note = real && is_note(e);
    const uint8_t s = e->status;
    switch (column) {
    case kEventColumnStartBar:
        if (real)
            format_bar_position(e->position, out);
        else
            std::strcpy(out, kPlaceholderBar);
        break;
    case kEventColumnStartTime:
        if (audio)
            subframe_time_text(e->position, out);
        else if (real)
            time_text(e->position, out);
        else
            std::strcpy(out, kPlaceholderTime);
        break;
    case kEventColumnEndBar:
        if (note && !audio)
            format_bar_position(e->position + e->length, out);
        else
            std::strcpy(out, kPlaceholderBar);
        break;
    case kEventColumnEndTime:
        if (note && !audio)
            time_text(e->position + e->length, out);
        else
            std::strcpy(out, kPlaceholderTime);
        break;
    case kEventColumnLength:
        if (note)
            std::snprintf(out, 6, "%5d", int(e->length));
        else
            std::strcpy(out, "=====");
        break;
    case kEventColumnKind: {
        char name[kEventColumnText];
        if (real)
            kind_name(name, e);
        else
            name[0] = '\0';
        copy_padded(out, name, kKindWidth);
        break;
    }
    case kEventColumnData1:
        // These kinds have no single number to show here. An 0x80 node is left out only as a
        // continuation; as a head node it shows its note name.
        if (!real || audio || s == kKindPartEvent || s == kKindRemote || s == kKindRemote2 || s == kKindSubCode ||
            (is_continuation_node(e) && status_class(e) == 0x80) || s == 0xF0) {
            std::strcpy(out, "====");
        } else if (s >= 0x80 && s <= 0xAF) {
            note_name_field(e->data1, out, 0);
            out[5] = '\0';
        } else {
            out[0] = ' ';
            // Program changes and track events count from 0 in the data but from 1 on screen, so a
            // stored 0 is shown as 1.
            number3(out + 1, e->data1 + ((s == kKindTrackEvent || status_class(e) == 0xC0) ? 1 : 0));
        }
        break;
    case kEventColumnData2:
        if (!real || audio || s == kKindRemote || s == kKindRemote2 || s == kKindSubCode || status_class(e) == 0x80 ||
            status_class(e) == 0xC0 || status_class(e) == 0xD0 || s == kKindPartEvent || s == 0xF0)
            std::strcpy(out, "===");
        else
            number3(out, e->data2);
        break;
    case kEventColumnData3:
        // Only notes have a third data byte to show. A device-mixer event shows its unsigned
        // 32-bit value instead, without padding, so this text can be wider than three characters.
        if (note && !audio)
            number3(out, e->data3);
        else if (real && s == kKindDeviceMixer)
            std::snprintf(out, kEventColumnText, "%u", e->long_value);
        else
            std::strcpy(out, "===");
        break;
    case kEventColumnChannel:
        if (real && is_midi(e) && s < 0xF0) {
            int channel = (s & 0xF) + 1;
            // An audio event takes its part's channel. If that is negative, the low six bits of
            // data1 are used: 0x45 gives 5 + 1 = 6.
            if (audio)
                channel = e->part->channel >= 0 ? e->part->channel + 1 : (e->data1 & 0x3F) + 1;
            number3(out, channel);
        } else {
            std::strcpy(out, " ==");
        }
        // Marks an event that goes on in the next node. Channels of one or two digits start with a
        // blank, so the star costs no digit: channel 12 becomes "*12".
        if ((e->flags & kNodeContinues) != 0)
            out[0] = '*';
        break;
    case kEventColumnComment: {
        // The comment is built at full length here and then cut to the column's 39 characters, so
        // the caller's buffer never receives the long form.
        char text[256];
        if (real)
            comment_of(text, e);
        else
            text[0] = '\0';
        copy_padded(out, text, kCommentWidth);
        break;
    }
    default: break;
    }
    return 12;
}

void load_column_titles()
{
    for (int i = 0; i < 13; ++i)
        titles[i] = midi_editor_text(title_numbers[i]);
}

const char* column_title(int16_t column)
{
    // The null test covers drawing before the titles are loaded: the fields then simply have no
    // title.
    if (column < 0 || column > 12 || titles[column] == nullptr)
        return "";
    return titles[column];
}

namespace {

constexpr int16_t kInfoColumns[6] = {kEventColumnStartBar, kEventColumnLength, kEventColumnData1, kEventColumnData2, kEventColumnData3,
                                     kEventColumnChannel};

// Left edge of a field: the columns before it along the line.
int16_t info_x(const ClassicRect* line, int16_t column)
{
    int16_t x = line->left;
    for (int16_t c : kInfoColumns) {
        if (c == column)
            break;
        // The step must match the one in draw_info_line, or a single redrawn field would miss its
        // place. A title of 5 characters before a column 3 wide takes 5 * 6 + 3 * 9 + 9 = 66
        // pixels.
        x = int16_t(x + int16_t(std::strlen(column_title(c))) * 6);
        x = int16_t(x + kEventColumnWidths[c] * 9 + 9);
    }
    return x;
}

void value_text(const EventNode* event, int16_t column, char* out)
{
    if (event != nullptr) {
        format_event_column(out, event, column);
    } else {
        // Without an event the value is a run of blanks as wide as the column, so the drawing
        // routines still clear the old value.
        std::memset(out, ' ', size_t(kEventColumnWidths[column]));
        out[kEventColumnWidths[column]] = '\0';
    }
}

}  // namespace

void draw_info_field(const EventNode* event, const ClassicRect* line, int16_t column)
{
    // Skips the title, which is already on the screen; only the value behind it is drawn again.
    const int16_t x = int16_t(info_x(line, column) + int16_t(std::strlen(column_title(column))) * 6);
    char value[kEventColumnText];
    value_text(event, column, value);
    const auto length = int16_t(std::strlen(value));
    // The ground is painted before the text, or the new digits would mix with the old ones. Its
    // width follows the length of the new value at 9 pixels a character.
    fill_rect_face_plain({int16_t(x + 9), int16_t(line->bottom - 12), int16_t(x + 9 * length + 8), int16_t(line->bottom - 1)});
    draw_string(value, int16_t(x + 9), int16_t(line->bottom - 4));
}

void draw_info_line(const EventNode* event, const ClassicRect* line)
{
    int16_t x = line->left;
    for (int16_t c : kInfoColumns) {
        const char* title = column_title(c);
        draw_string(title, int16_t(x + 9), int16_t(line->bottom - 5));
        x = int16_t(x + int16_t(std::strlen(title)) * 6);
        char value[kEventColumnText];
        value_text(event, c, value);
        const auto length = int16_t(std::strlen(value));
        fill_rect_face_plain({int16_t(x + 6), int16_t(line->bottom - 12), int16_t(x + 9 * length + 9), int16_t(line->bottom - 1)});
        draw_string(value, int16_t(x + 9), int16_t(line->bottom - 4));
        // Advances by the column's fixed width and not by the length of the value, so the later
        // fields keep their place whatever is shown.
        x = int16_t(x + kEventColumnWidths[c] * 9 + 9);
    }
}

int16_t kind_allowed_in_track(uint8_t kind, const TrackRecord* track)
{
    // A device-mixer track takes only these five kinds, so notes and other MIDI events are refused
    // there.
    if (track->track_class == kTrackClassDeviceMixer)
        return kind == kKindText || kind == kKindTrackEvent || kind == kKindPartEvent || kind == kKindMixer ||
                       kind == kKindDeviceMixer
                   ? 1
                   : 0;
    // Kinds 32 and 96 pass neither test here, which keeps both mixer kinds out of the other
    // tracks.
    return kind >= 0x80 || kind <= 17 || kind == kKindList || kind == 25 || (kind >= 48 && kind <= 63) ||
                   kind == kKindSubCode
               ? 1
               : 0;
}

const int32_t* find_program_list(int16_t key)
{
    // Records are three words apart, so record 2 starts at word 6. With a count of 0 the loop does
    // not run and the null table is not read. The result points at the key word, not behind it.
    for (int i = 0; i < instrument_definition_count; ++i)
        if (instrument_definitions[3 * i] == key)
            return instrument_definitions + 3 * i;
    return nullptr;
}

bool has_program_names(int16_t key) { return find_program_list(key) != nullptr; }
