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
    for (const Named& f : files) {
        const auto bytes = generate_midi_file(f.recipe, seed++);
        std::ofstream out(folder + "/" + f.name + ".mid", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
