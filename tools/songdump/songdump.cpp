// songdump: imports a MIDI file into a fresh song (or would load a song, arrangement or part
// file) and prints what landed in it.
//
//   songdump --events FILE   one line per event: arrangement, track, part, position in ticks
//                            from the song's start (384 per quarter), kind, channel 1..16
//                            (0 where none), then the event's data, all tab-separated
//   songdump --tempo FILE    one line per tempo-map event: position, then the tempo in
//                            quarter notes per minute with three decimals or the signature n/d
//
// A file it cannot read gives the reader's error on standard error and exit code 1.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include "platform/base/paths.h"
#include "song/arrangement_link.h"
#include "song/arrangements.h"
#include "song/bar_position.h"
#include "song/event_block.h"
#include "song/file_stream.h"
#include "song/midi_import.h"
#include "song/part_packing.h"
#include "song/record_pool.h"
#include "song/tempo_map.h"

namespace {

std::string warning;

int usage()
{
    std::fprintf(stderr, "usage: songdump --events FILE | --tempo FILE\n");
    return 2;
}

const char* kind_name(uint8_t status)
{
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

// The bytes of a long event's continuation records up to (not including) its end byte.
std::string long_data(PackedEvent* r, uint8_t end, bool hex)
{
    std::string out;
    char b[8];
    for (; r != nullptr && is_continuation(*r); r = packed_next(r)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(r);
        for (int k = 1; k < 6; ++k) {
            if (bytes[k] == end) return out;
            std::snprintf(b, sizeof b, hex ? " %02X" : "\t%u", bytes[k]);
            out += b;
        }
    }
    return out;
}

void dump_events(int16_t arrangement)
{
    for (int16_t t = 0; t <= count_tracks(arrangement); ++t) {
        TrackRecord* track = get_track(t, arrangement);
        if (track == nullptr) continue;
        int part_index = 0;
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next, ++part_index) {
            for (PackedEvent* r = p->data; r != nullptr && !is_end_record(*r); r = packed_next(r)) {
                if (is_continuation(*r)) continue;
                const uint8_t s = r->status;
                const int channel = s >= 0x80 && s < 0xF0 ? (s & 0x0F) + 1 : 0;
                std::printf("%d\t%d\t%d\t%lld\t%s\t%d", arrangement, t, part_index,
                            static_cast<long long>(p->start) + packed_position(*r), kind_name(s), channel);
                PackedEvent* next = packed_next(r);
                switch (s & 0xF0) {
                case 0x80:
                case 0x90: {
                    unsigned release = 0, length = 0;
                    if (next != nullptr && is_continuation(*next)) {
                        release = next->position[0];
                        length = next->position[1] | (next->position[2] << 8);
                    }
                    std::printf("\t%u\t%u\t%u\t%u", r->data1, r->data2 & 0x7F, release, length);
                    break;
                }
                case 0xA0:
                case 0xB0: std::printf("\t%u\t%u", r->data1, r->data2 & 0x7F); break;
                case 0xC0:
                case 0xD0: std::printf("\t%u", r->data1); break;
                case 0xE0: std::printf("\t%u", r->data1 | ((r->data2 & 0x7F) << 7)); break;
                default:
                    if (s == 0xF0)
                        std::printf("\tF0%s F7", long_data(next, kSysexEnd, true).c_str());
                    else
                        std::printf("\t%u%s", s, long_data(next, 0, false).c_str());
                }
                std::printf("\n");
            }
        }
    }
}

void dump_tempo(int16_t arrangement)
{
    const auto* map = reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[arrangement]);
    for (const TempoMapRecord* r = map; r != nullptr && !is_end_record(r); r = next_record(r)) {
        if (r->kind == kMapTempo) {
            const int32_t v = tempo_value(r);
            std::printf("%d\t%d.%03d\n", r->position, v / 1000, v % 1000);
        } else if (r->kind == kMapSignature) {
            std::printf("%d\t%u/%u\n", r->position, r->value[1], r->value[0]);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return usage();
    const std::string mode = argv[1];
    if (mode != "--events" && mode != "--tempo") return usage();
    const std::string file = argv[2];

    std::string ext = std::filesystem::path(file).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".all" || ext == ".arr" || ext == ".prt") {
        std::fprintf(stderr, "songdump: %s: song, arrangement and part files are not readable yet\n", file.c_str());
        return 1;
    }

    std::error_code ec;
    const std::string host = std::filesystem::absolute(file, ec).string();
    const auto windows = plat::fs::host_to_windows(host);
    if (!windows || windows->size() > static_cast<size_t>(kSongPathLength)) {
        std::fprintf(stderr, "songdump: %s: the path cannot be opened\n", file.c_str());
        return 1;
    }
    std::strcpy(song_file_path, windows->c_str());

    set_song_file_shell({[](int number) {
                             return number == kTextPathNotOpened ? std::string("%s cannot be opened")
                                                                 : std::to_string(number);
                         },
                         [](int number) { return std::to_string(number); },
                         [](const char* text) { warning = text; },
                         [](const char*, const char*, const char*) { return 1; },
                         [](const char*) { return int32_t{0x7FFFFFFF}; }});
    arrangement_link.show_warning = [](const char* text) { warning = text; };
    if (init_song_memory() != 1) {
        std::fprintf(stderr, "songdump: no memory for the song\n");
        return 1;
    }
    if (read_midi_file(0) != 1) {
        const std::string why = midi_import_error()[0] != 0 ? midi_import_error() : warning;
        std::fprintf(stderr, "songdump: %s: %s\n", file.c_str(), why.empty() ? "the file cannot be read" : why.c_str());
        return 1;
    }
    if (mode == "--events")
        dump_events(0);
    else
        dump_tempo(0);
    return 0;
}
