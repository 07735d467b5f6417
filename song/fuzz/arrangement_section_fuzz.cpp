// Feeds bytes as an arrangement section through the song file stream: read into a song slot,
// and when that succeeds, written, read into another slot and written again, which must give
// the same bytes. A failed read must leave the slot as it was. Errors are fine; crashes,
// leaks and hangs are not.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "platform/base/files.h"
#include "song/arrangement_section.h"
#include "song/event_block.h"
#include "song/file_stream.h"
#include "song/record_pool.h"

namespace {

std::string host_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

const std::string name = "lumisel-section-fuzz-" + std::to_string(getpid()) + ".arr";

void put(const uint8_t* data, size_t size)
{
    std::ofstream out(host_folder() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::vector<uint8_t> get()
{
    std::ifstream in(host_folder() + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int16_t read_slot(int16_t slot, int16_t kind)
{
    std::strcpy(song_file_path, (plat::fs::temp_folder() + name).c_str());
    if (open_song_file(false, 0) != 1) return -1;
    int16_t r = -2;
    if (open_file_stream(0) == 1) r = read_arrangement(slot, kind);
    close_file_stream();
    close_song_file();
    return r;
}

std::vector<uint8_t> write_slot(int16_t slot, int16_t kind)
{
    std::strcpy(song_file_path, (plat::fs::temp_folder() + name).c_str());
    if (open_song_file(true, kNoSpaceCheck) != 1) std::abort();
    if (open_file_stream(1) != 1) std::abort();
    write_arrangement(slot, kind);
    close_file_stream();
    close_song_file();
    return get();
}

int32_t quiet_space(const char*) { return 0x7FFFFFFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool shell_set = false;
    if (!shell_set) {
        set_song_file_shell({[](int) { return std::string(); }, [](int) { return std::string(); }, [](const char*) {},
                             [](const char*, const char*, const char*) { return 1; }, quiet_space});
        shell_set = true;
    }
    init_block_manager();
    new_arrangement(0);
    const std::vector<uint8_t> empty = write_slot(0, kSongArrangementKind);
    put(data, size);
    const int16_t kind = size > 17 ? int16_t(data[17] & 1) : 0;  // song or arrangement file
    const int16_t result = read_slot(0, kind);
    if (result == 1) {
        const std::vector<uint8_t> first = write_slot(0, kSongArrangementKind);
        release_arrangement(0);
        put(first.data(), first.size());
        if (read_slot(0, kSongArrangementKind) != 1) std::abort();
        if (write_slot(0, kSongArrangementKind) != first) std::abort();
        put(data, size);
        read_slot(20, kStyleArrangementKind);
    } else if (write_slot(0, kSongArrangementKind) != empty) {
        std::abort();  // a refused section changed the slot
    }
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
    free_song_memory();
    return 0;
}
