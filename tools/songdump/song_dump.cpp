/*
 * Loads a file with the song's own readers and writes the events, parts and tempo maps that landed
 * in the song as tab-separated text. install_dump_shell comes first: it sends the readers'
 * messages into dump_messages. load_dump_file then empties that list, picks the reader by the
 * file's extension and makes the first message with text the error. The dump functions read the
 * global arrangement table, so they show what it holds at the moment of the call.
 */
#include "tools/songdump/song_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>
#include "platform/base/paths.h"
#include "song/model/arrangement_link.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/files/midi_import.h"
#include "song/files/part_files.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/files/song_file.h"
#include "song/time/tempo_map.h"

namespace {

// What the readers showed during the load, in order; the first is the reader's error.
std::vector<std::string> dump_messages;

// The song message block's texts songdump can say in words; the number stays beside them.
std::string dump_message_text(int number)
{
    struct Known {
        int number;
        const char* text;
    };
    static const Known known[] = {
        {kMessageReadFailed, "the file is damaged or cut short"},
        {kMessageNoStreamMemory, "no memory for the file's stream"},
        {kMessageSongNeedsBlocks, "the song needs more event blocks than are free"},
        {kMessageSongHeaderRefused, "the song header is refused"},
        {kMessageArrangementFailed, "the arrangement cannot be read"},
    };
    // A listed number gives its words with the number behind them, as in "the file is damaged or
    // cut short (song message 15504)"; a number not listed gives "song message N" alone.
    std::string text = "song message " + std::to_string(number);
    for (const Known& k : known)
        if (k.number == number) return std::string(k.text) + " (" + text + ")";
    return text;
}

// A null text is kept as an empty entry: first_message passes over it, but it still makes
// dump_messages non-empty, which counts as a failure when a part file is loaded.
void dump_show(const char* text) { dump_messages.emplace_back(text != nullptr ? text : ""); }
void dump_show_number(int32_t number) { dump_messages.push_back(dump_message_text(number)); }

std::string first_message(const char* otherwise)
{
    for (const std::string& m : dump_messages)
        if (!m.empty()) return m;
    return otherwise;
}

const char* kind_name(uint8_t status)
{
    // A meta event keeps its own kind as status, below 0x80, so it matches no case: 0x05 & 0xF0 is
    // 0 and ends in the default.
    switch (status & 0xF0) {
    case 0x80:
    case 0x90: return "note";
    case 0xA0: return "poly-pressure";
    case 0xB0: return "controller";
    case 0xC0: return "program";
    case 0xD0: return "channel-pressure";
    case 0xE0: return "pitch-bend";
    default: return status == 0xF0 ? "sysex" : "meta";
    }
}

void append_format(std::string& out, const char* format, auto... values)
{
    char b[64];
    const int n = std::snprintf(b, sizeof b, format, values...);
    // snprintf returns the length the whole text would have had, so the count is held to 63, the
    // most that b can hold before its terminator. Longer text is cut.
    if (n > 0) out.append(b, static_cast<size_t>(std::min<int>(n, sizeof b - 1)));
}

// The bytes of a long event's continuation records up to (not including) its end byte.
void append_long_data(std::string& out, PackedEvent* r, uint8_t end, bool hex)
{
    // A continuation record carries up to five data bytes, at offsets 1 to 5. Eleven data bytes
    // and their end byte therefore spread over three records: 5, 5 and 2. If the end byte is
    // missing, the walk stops at the first record that is no continuation.
    for (; r != nullptr && is_continuation(*r); r = packed_next(r)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(r);
        for (int k = 1; k < 6; ++k) {
            if (bytes[k] == end) return;
            append_format(out, hex ? " %02X" : "\t%u", bytes[k]);
        }
    }
}

void dump_part(std::string& out, int16_t arrangement, int track, int part_index, TrackRecord* p)
{
    for (PackedEvent* r = p->data; r != nullptr && !is_end_record(*r); r = packed_next(r)) {
        // Continuation records belong to the event before them, whose case below reads them
        // through next; taken alone they would print as events.
        if (is_continuation(*r)) continue;
        const uint8_t s = r->status;
        // Status 0x91 gives channel 2. System exclusive and meta events have no channel and give
        // 0.
        const int channel = s >= 0x80 && s < 0xF0 ? (s & 0x0F) + 1 : 0;
        // Events are stored relative to their part: position 10 in a part starting at 768 prints
        // as 778. The start is widened first, so that the sum cannot overflow 32 bits.
        append_format(out, "%d\t%d\t%d\t%lld\t", arrangement, track, part_index,
                      static_cast<long long>(p->start) + packed_position(*r));
        out += kind_name(s);
        append_format(out, "\t%d", channel);
        PackedEvent* next = packed_next(r);
        switch (s & 0xF0) {
        case 0x80:
        case 0x90: {
            unsigned release = 0, length = 0;
            // A note's release velocity and length sit in the position bytes of the record after
            // it, the length with its low byte first: 0xC0, 0x00 is 192. A note with no such
            // record prints 0 for both.
            if (next != nullptr && is_continuation(*next)) {
                release = next->position[0];
                length = next->position[1] | (next->position[2] << 8);
            }
            append_format(out, "\t%u\t%u\t%u\t%u", r->data1, r->data2 & 0x7F, release, length);
            break;
        }
        case 0xA0:
        case 0xB0: append_format(out, "\t%u\t%u", r->data1, r->data2 & 0x7F); break;
        case 0xC0:
        case 0xD0: append_format(out, "\t%u", r->data1); break;
        // The first data byte holds the low seven bits, the second the high seven: 0x01 and 0x40
        // give 1 + 64 * 128 = 8193.
        case 0xE0: append_format(out, "\t%u", r->data1 | ((r->data2 & 0x7F) << 7)); break;
        default:
            if (s == 0xF0) {
                // F0 and F7 are written by hand: the first is the status, and append_long_data
                // stops at the end byte without printing it.
                out += "\tF0";
                append_long_data(out, next, kSysexEnd, true);
                out += " F7";
            } else {
                // The kind leads, then the data in decimal up to the first zero byte, so the text
                // "Hi" of kind 1 prints as 1, 72, 105.
                append_format(out, "\t%u", s);
                append_long_data(out, next, 0, false);
            }
        }
        out += '\n';
    }
}

void dump_arrangement_events(std::string& out, int16_t arrangement)
{
    // Records hidden by a pending undo step (removed ones and undo copies) neither play nor
    // show: the dump leaves them out as well.
    for (int16_t t = 0; t <= count_tracks(arrangement); ++t) {
        // The loop runs up to and including count_tracks, so a null answer has to be skipped here.
        TrackRecord* track = get_track(t, arrangement);
        if (track == nullptr || is_hidden_record(track)) continue;
        int part_index = 0;
        // The index goes up only for parts that are shown, so a hidden part leaves no gap in the
        // numbering.
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
            if (!is_hidden_record(p)) dump_part(out, arrangement, t, part_index++, p);
    }
}

void dump_arrangement_tempo(std::string& out, int16_t arrangement)
{
    const auto* map = reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[arrangement]);
    for (const TempoMapRecord* r = map; r != nullptr && !is_end_record(r); r = next_record(r)) {
        if (r->kind == kMapTempo) {
            // The tempo is held in thousandths: 98765 prints as 98.765, and the padding keeps
            // 120005 from reading 120.5.
            const int32_t v = tempo_value(r);
            append_format(out, "%d\t%d.%03d\n", r->position, v / 1000, v % 1000);
        } else if (r->kind == kMapSignature) {
            // value[1] is the upper number of the signature and value[0] the lower.
            append_format(out, "%d\t%u/%u\n", r->position, r->value[1], r->value[0]);
        }
    }
}

}  // namespace

DumpSource dump_source_of(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // The extension is compared in lower case, so SONG.ALL is a song too. The cast matters because
    // tolower is undefined for negative char values.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".all") return DumpSource::Song;
    if (ext == ".arr") return DumpSource::Arrangement;
    if (ext == ".prt") return DumpSource::Part;
    return DumpSource::Midi;
}

void install_dump_shell()
{
    // The callbacks answer at once, so a load does not wait for a user. The text for a path that
    // cannot be opened keeps its %s, which the path replaces in the message.
    set_song_file_shell({[](int number) {
                             return number == kTextPathNotOpened ? std::string("%s cannot be opened")
                                                                 : "common text " + std::to_string(number);
                         },
                         [](int number) { return dump_message_text(number); }, dump_show,
                         [](const char*, const char*, const char*) { return 1; },
                         [](const char*) { return int32_t{0x7FFFFFFF}; }});
    song_file_link.message = dump_show_number;
    arrangement_section_link.message = dump_show_number;
    arrangement_link.show_warning = dump_show;
}

bool load_dump_file(const std::string& path, std::string& error)
{
    dump_messages.clear();
    const DumpSource source = dump_source_of(path);
    std::error_code ec;
    const std::string host = std::filesystem::absolute(path, ec).string();
    const auto windows = plat::fs::host_to_windows(host);
    // The length has to be checked before the strcpy below, which knows no limit. The path was
    // made absolute first because the mapping to a Windows path goes by the whole host path.
    if (ec || !windows || windows->size() > static_cast<size_t>(kSongPathLength)) {
        error = "the path cannot be opened";
        return false;
    }
    std::strcpy(song_file_path, windows->c_str());

    switch (source) {
    case DumpSource::Song:
        if (load_song(true) == 1) return true;
        break;
    case DumpSource::Arrangement:
        if (load_arrangement_file(0) == 1) return true;
        break;
    case DumpSource::Part:
        // the import answers 1 also when it took nothing: a read failure shows its message
        // when the stream closes, and an unknown version leaves the slot without arrangement
        if (import_part_file(0, 0) == 1 && dump_messages.empty()) {
            if (arrangement_table.heads[0] != nullptr) return true;
            error = "nothing was imported: not a part file of a known version";
            return false;
        }
        break;
    case DumpSource::Midi:
        if (read_midi_file(0) == 1) return true;
        // The MIDI reader's own error text goes before the collected messages; only when it is
        // empty does the common ending below supply one.
        if (midi_import_error()[0] != 0) {
            error = midi_import_error();
            return false;
        }
        break;
    }
    error = first_message("the file cannot be read");
    return false;
}

std::string dump_song_events()
{
    std::string out;
    for (int16_t a = 0; a < kArrangements; ++a)
        if (arrangement_table.heads[a] != nullptr) dump_arrangement_events(out, a);
    return out;
}

std::string dump_song_parts()
{
    std::string out;
    for (int16_t a = 0; a < kArrangements; ++a) {
        if (arrangement_table.heads[a] == nullptr) continue;
        for (int16_t t = 0; t <= count_tracks(a); ++t) {
            TrackRecord* track = get_track(t, a);
            if (track == nullptr || is_hidden_record(track)) continue;
            // Hidden records are left out and parts are counted as in the event dump, so an index
            // means the same part in both outputs.
            int part_index = 0;
            for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) {
                if (is_hidden_record(p)) continue;
                // The extra zero byte ends a name that fills all kTrackNameBytes.
                char name[kTrackNameBytes + 1] = {};
                std::memcpy(name, p->name, kTrackNameBytes);
                append_format(out, "%d\t%d\t%d\t%d\t%d\t%u\t%s\n", a, t, part_index++, p->start, p->length,
                              p->colour, name);
            }
        }
    }
    return out;
}

std::string dump_song_tempo(DumpSource source)
{
    std::string out;
    // A MIDI file lands in arrangement 0, so its map needs no heading line.
    if (source == DumpSource::Midi) {
        dump_arrangement_tempo(out, 0);
        return out;
    }
    for (int16_t a = 0; a < kArrangements; ++a) {
        // The map itself is tested here, not the arrangement's head as in the other dumps.
        if (arrangement_table.tempo_maps[a] == nullptr) continue;
        append_format(out, "# arrangement %d\n", a);
        dump_arrangement_tempo(out, a);
    }
    return out;
}
