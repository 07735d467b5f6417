// A small song (one arrangement with one track) saved with save_song and loaded with
// load_song in a folder that holds 10,000 other files, against the same in an empty folder.
// A save writes a temporary file and renames it over the song, so it looks up names that do
// not exist yet; each such look-up once listed the whole folder. Both folders live in the
// host's temporary folder and go when the program ends.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "song/files/arrangement_section.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/model/record_pool.h"
#include "song/files/song_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOtherFiles = 10000;

// A folder of the host's temporary folder with the given count of other files in it.
struct Folder {
    Folder(const char* name, int files)
        : host(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid())))
    {
        fs::remove_all(host);
        fs::create_directories(host);
        for (int i = 0; i < files; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "Take %05d.wav", i);
            std::FILE* f = std::fopen((host / file).c_str(), "wb");
            if (f != nullptr)
                std::fclose(f);
        }
        song = plat::fs::host_to_windows((host / "Song.all").string()).value_or("");
    }
    ~Folder() { fs::remove_all(host); }
    fs::path host;
    std::string song;  // the song's Windows path
};

struct Song {
    Song()
    {
        set_song_file_shell({[](int) { return std::string(); }, [](int) { return std::string(); }, [](const char*) {},
                             [](const char*, const char*, const char*) { return 1; },
                             [](const char*) { return int32_t(0x7FFFFFFF); }});
        init_block_manager();
        reset_song_settings();
        new_arrangement(0);
        TrackRecord* head = arrangement_table.heads[0];
        auto* track = static_cast<TrackRecord*>(pool_alloc(track_pool));
        *track = track_template;
        track->next = head->next;
        track->prev = head;
        track->part_back = track->part_next = nullptr;
        track->data = nullptr;
        track->last_block = nullptr;
        track->extensions = nullptr;
        track->track_class = kTrackClassMidi;
        head->next->prev = track;
        head->next = track;
    }
};

void save_in(benchmark::State& state, const Folder& folder)
{
    static Song song;
    for (auto _ : state) {
        std::strcpy(song_file_path, folder.song.c_str());
        if (save_song() != 1)
            state.SkipWithError("save_song failed");
    }
}

void load_in(benchmark::State& state, const Folder& folder)
{
    static Song song;
    std::strcpy(song_file_path, folder.song.c_str());
    if (folder.song.empty() || save_song() != 1)
        state.SkipWithError("the song could not be saved");
    for (auto _ : state) {
        std::strcpy(song_file_path, folder.song.c_str());
        if (load_song(true) != 1)
            state.SkipWithError("load_song failed");
    }
}

const Folder& crowded()
{
    static const Folder f("lumisel-crowded-folder-bench", kOtherFiles);
    return f;
}

const Folder& empty()
{
    static const Folder f("lumisel-empty-folder-bench", 0);
    return f;
}

void BM_SaveCrowded(benchmark::State& state) { save_in(state, crowded()); }
void BM_SaveEmpty(benchmark::State& state) { save_in(state, empty()); }
void BM_LoadCrowded(benchmark::State& state) { load_in(state, crowded()); }
void BM_LoadEmpty(benchmark::State& state) { load_in(state, empty()); }

}  // namespace

BENCHMARK(BM_SaveCrowded)->Name("small_song_save/ours_in_10000_files")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveEmpty)->Name("small_song_save/in_an_empty_folder")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadCrowded)->Name("small_song_load/ours_in_10000_files")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadEmpty)->Name("small_song_load/in_an_empty_folder")->Unit(benchmark::kMicrosecond);
