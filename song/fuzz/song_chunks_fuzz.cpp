// Feeds bytes as a chunk section through the song file stream into read_song_chunks, with an
// owner for every built-in kind and registered handlers (the locator markers and the score
// editor's blocks and handlers among them). Whatever was read is then written, read back and
// written again, which must give the same bytes. The first 48 bytes go through the score
// window record the same way. A drum map that was read has its lookups made as the program makes them, whatever
// its input notes; every lookup must name an entry of its table. Errors are fine; crashes,
// leaks and hangs are not.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "fuzz_files.h"
#include "score/score_prefs.h"
#include "score/score_settings_record.h"
#include "score/score_window.h"
#include "score/staff_presets.h"
#include "song/files/drum_map.h"
#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"

namespace {

using song_fuzz::get;
using song_fuzz::put;

const std::string name = song_fuzz::file_name("chunks", "set");

// Every owner's data, in one place so that a run starts from the same state.
struct State {
    uint8_t drum_map[kDrumMapSize];
    uint8_t note_to_drum[128];
    DrumOutputEntry drum_output[kDrumOutputTables][kDrumOutputEntries];
    uint8_t drum_settings[kDrumSettingsSize];
    uint16_t drum_flags;
    uint32_t input_mask;
    uint8_t outputs[4][4];  // 1: inactive
    uint8_t colours[kVelocityColoursSize];
    GMSetupRecord gm;
    alignas(4) uint8_t page[kPageRecordSize];
    int32_t markers[9];
    std::vector<uint8_t> fonts;  // kFontEntrySize each
    std::vector<uint8_t> groove, effects, inputs, audio;
    std::vector<uint8_t> handler_record;  // the last record of the "QZ" handler
};
State state;

const char* const port_names[] = {"In A", "Out B", "Both", "In A"};  // the last shares a checksum
const int16_t port_subs[] = {3, 2, 0, 4};

// Reads what an owner would take from the stream itself, at most a bounded amount.
std::vector<uint8_t> take(int64_t size)
{
    std::vector<uint8_t> bytes(size_t(std::min<int64_t>(std::max<int64_t>(size, 0), 1 << 16)));
    if (bytes.empty()) return bytes;
    bytes.resize(size_t(std::max(read_file_stream(bytes.data(), int32_t(bytes.size())), 0)));
    return bytes;
}

int qz_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 1;
    *count = state.handler_record.empty() ? 0 : 1;
    *size = int32_t(state.handler_record.size());
    return 0;
}
int qz_write(int16_t, uint8_t* buffer, int32_t size)
{
    std::memcpy(buffer, state.handler_record.data(), std::min<size_t>(size_t(size), state.handler_record.size()));
    return 1;
}
int qz_read(int16_t, int16_t, uint8_t* buffer, int32_t size)
{
    if (current_chunk_handler() == nullptr) std::abort();
    state.handler_record.assign(buffer, buffer + std::min(size, 8192));
    return 1;
}
ChunkHandler qz_handler{chunk_tag("QZ01"), 1, qz_size, qz_write, qz_read};
ChunkHandler a3_handler{chunk_tag("A300"), 1, nullptr, nullptr, [](int16_t, int16_t, uint8_t*, int32_t) { return 1; }};

void install()
{
    SongChunkOwners& o = song_chunk_owners;
    o.drum_map = state.drum_map;
    o.drum_settings = state.drum_settings;
    o.drum_flags = &state.drum_flags;
    o.reset_drum_map = [] { reset_drum_map(reinterpret_cast<DrumMapEntry*>(state.drum_map), false, "Drum"); };
    o.rebuild_drum_lookup = [] {
        const auto* map = reinterpret_cast<const DrumMapEntry*>(state.drum_map);
        build_note_to_drum(map, state.note_to_drum);
        for (int16_t t = 0; t < kDrumOutputTables; ++t)
            build_drum_output(map, t, state.drum_output[t]);
        for (uint8_t index : state.note_to_drum)
            if (index >= 128) std::abort();
    };
    o.next_port = [](int16_t p) { return int16_t(p + 1 < 4 ? p + 1 : -1); };
    o.port_name = [](int16_t p, bool) { return std::string(port_names[p]); };
    o.sub_ports = [](int16_t p, bool) { return port_subs[p]; };
    o.input_mask_bit = [](int16_t p, int16_t s) { return p == 2 ? -2 : int32_t(1) << (4 * p + s); };
    o.set_output_inactive = [](int16_t p, int16_t s, bool inactive) { state.outputs[p][s] = inactive; };
    o.output_inactive = [](int16_t p, int16_t s) { return state.outputs[p][s] != 0; };
    o.input_mask = &state.input_mask;
    o.velocity_colours = state.colours;
    o.update_event_palette = [] {};
    o.gm_setup = &state.gm;
    o.remake_fonts = [](int16_t count) { state.fonts.assign(size_t(count) * kFontEntrySize, 0); };
    o.set_font = [](int16_t i, const uint8_t* entry) {
        std::memcpy(state.fonts.data() + size_t(i) * kFontEntrySize, entry, kFontEntrySize);
    };
    o.font_count = [] { return int16_t(state.fonts.size() / kFontEntrySize); };
    o.get_font = [](int16_t i, uint8_t* entry) {
        std::memcpy(entry, state.fonts.data() + size_t(i) * kFontEntrySize, kFontEntrySize);
    };
    o.page_setup = reinterpret_cast<PageSetup*>(state.page);
    o.page_setup_defaults = [](PageSetup* p) { std::memset(p, 0, kPageRecordSize); };
    o.update_printer_setup = [](int16_t) {};
    // The audio reader takes "B1" chunks and declines the others.
    o.read_audio_chunk = [](const SongChunkHeader& h, int16_t) {
        if (h.tag >> 16 != (chunk_tag("B100") >> 16)) return false;
        state.audio = take(int64_t(std::max<int16_t>(h.count, 0)) * h.size);
        return true;
    };
    o.read_old_audio_chunk = [](const SongChunkHeader& h, int16_t) {
        take(int64_t(std::max<int16_t>(h.count, 0)) * h.size);
        return true;
    };
    o.write_audio_chunks = [] {
        if (state.audio.empty()) return;
        write_chunk_header(chunk_tag("B100"), 1, int32_t(state.audio.size()));
        write_file_stream(state.audio.data(), int32_t(state.audio.size()));
    };
    o.read_groove_parts = [](int32_t size) { state.groove = take(size); };
    o.write_groove_parts = [] { return state.groove; };
    o.read_send_effects = [](int32_t size) { state.effects = take(size); };
    o.write_send_effects = [] { return state.effects; };
    o.read_audio_inputs = [](int32_t size) { state.inputs = take(size); };
    o.write_audio_inputs = [] { return state.inputs; };
    marker_service.get_marker = [](int16_t m) { return state.markers[m]; };
    marker_service.set_marker = [](int16_t m, int32_t at) { state.markers[m] = at; };
    register_song_chunk_handlers();
    register_score_chunks();
    register_chunk_handler(&qz_handler);
    register_chunk_handler(&a3_handler);
}

void read_section()
{
    song_fuzz::name_song_file(name);
    if (open_song_file(false, 0) != 1) return;
    if (open_file_stream(0) == 1) read_song_chunks();
    close_file_stream();
    close_song_file();
}

std::vector<uint8_t> write_section(int16_t kind)
{
    song_fuzz::name_song_file(name);
    if (open_song_file(true, kNoSpaceCheck) != 1) std::abort();
    if (open_file_stream(1) != 1) std::abort();
    write_song_chunks(kind);
    close_file_stream();
    close_song_file();
    return get(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        song_fuzz::quiet_song_file_shell();
        install();
        ready = true;
    }
    state = State{};
    state.input_mask = kAllInputsButClock;
    scorePrefs = builtin_score_prefs();
    scoreConstants = builtin_score_constants();
    reset_shortcut_table();
    reset_drum_notation_map();
    free_presets();
    if (size >= size_t(kScoreRecordBytes)) {
        rememberedScoreState = RememberedScoreState{};
        read_score_settings_record(data);
        uint8_t first[kScoreRecordBytes], again[kScoreRecordBytes];
        write_score_settings_record(first);
        if (read_score_settings_record(first) != 1) std::abort();
        write_score_settings_record(again);
        if (std::memcmp(first, again, sizeof first) != 0) std::abort();
    }
    put(name, data, size);
    read_section();
    for (int16_t kind : {kChunkFileSettings, kChunkFileDrumMap, kChunkFileMix}) {
        const std::vector<uint8_t> first = write_section(kind);
        read_section();  // the file holds what was just written
        if (write_section(kind) != first) std::abort();
    }
    free_presets();
    song_fuzz::remove(name);
    return 0;
}
