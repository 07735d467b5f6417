// Writes the generated MIDI files of the oracle test (and the fuzz seeds) into a folder, one
// per recipe, named after what they hold.

#include <cstdio>
#include <fstream>
#include <string>
#include "song/tests/midi_file_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: songdump_midigen FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Named {
        const char* name;
        MidiFileRecipe recipe;
    };
    const Named files[] = {
        {"format1_div96", {1, 96, 3, 300, 6, true, true}},
        {"format1_div480_plain_status", {1, 480, 2, 200, 3, false, true}},
        {"format1_div25_odd", {1, 25, 2, 150, 4, true, true}},
        {"format1_div1", {1, 1, 1, 60, 2, true, false}},
        {"format1_div32767", {1, 32767, 2, 100, 2, true, true}},
        {"format0_channels", {0, 120, 1, 400, 5, true, true}},
        {"format0_div7", {0, 7, 1, 100, 2, false, true}},
        {"format1_many_tracks", {1, 192, 16, 40, 1, true, true}},
    };
    uint32_t seed = 1;
    auto write = [&](const std::string& name, const MidiFileRecipe& recipe) {
        const auto bytes = generate_midi_file(recipe, seed++);
        std::ofstream out(folder + "/" + name + ".mid", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bool(out);
    };
    for (const Named& f : files)
        if (!write(f.name, f.recipe)) return 1;
    // The common divisions in both formats, with running status, overlapping notes of one
    // key, notes never ended and (at three of them) notes longer than a part's 16-bit length.
    for (const int division : {96, 120, 192, 256, 480})
        for (const int format : {0, 1}) {
            MidiFileRecipe r{format, division, 2, 300, 6, true, true};
            r.same_key_overlaps = true;
            r.unended_notes = 3;
            r.long_notes = division != 120 && division != 192;
            if (!write("format" + std::to_string(format) + "_div" + std::to_string(division) + "_notes", r)) return 1;
        }
    return 0;
}
