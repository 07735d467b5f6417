// songdump: loads a MIDI, song, arrangement or part file into a fresh song through the
// program's own readers and prints what landed in it (tools/songdump/song_dump.h).
//
//   songdump --events FILE   one line per event of every arrangement, track and part
//   songdump --tempo FILE    one line per tempo-map event
//   songdump --parts FILE    one line per part: place, colour index and name
//   songdump --score FILE [SETTING...]
//                            each MIDI part as a score window's opening shows it: per staff its
//                            chords, notes, rests and beam starts; settings change the staff
//                            settings first (tools/songdump/score_dump.h)
//
// A file it cannot read gives the reader's error on standard error and exit code 1.

#include <cstdio>
#include <string>
#include <vector>
#include "song/model/record_pool.h"
#include "tools/songdump/score_dump.h"
#include "tools/songdump/song_dump.h"

int main(int argc, char** argv)
{
    const std::string mode = argc >= 3 ? argv[1] : "";
    if ((mode != "--events" && mode != "--tempo" && mode != "--parts" && mode != "--score") ||
        (argc > 3 && mode != "--score")) {
        std::fprintf(stderr, "usage: songdump --events FILE | --tempo FILE | --parts FILE | --score FILE [SETTING...]\n");
        return 2;
    }
    const std::vector<std::string> settings(argv + 3, argv + argc);
    const std::string file = argv[2];
    if ((mode == "--score" ? init_score_dump_memory() : init_song_memory()) != 1) {
        std::fprintf(stderr, "songdump: no memory for the song\n");
        return 1;
    }
    install_dump_shell();
    std::string error;
    if (!load_dump_file(file, error)) {
        std::fprintf(stderr, "songdump: %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    const std::string out = mode == "--events"  ? dump_song_events()
                            : mode == "--parts" ? dump_song_parts()
                            : mode == "--score" ? dump_score_staves(settings)
                                                : dump_song_tempo(dump_source_of(file));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
