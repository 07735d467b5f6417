/*
 * Keeps one table of snap lengths and a parallel table of names, both read through the same
 * clamped index, and links the song model's clock to the real-time extension. Converters are taken
 * from a table of function pointers that is fetched once and then kept, so a conversion may run
 * before start-up has finished. Connecting stores the extension's time record first, then installs
 * the hooks that read it, and finally refreshes the copied values.
 */
#include "shell/dialogs/snap_grid.h"

#include <cstdint>
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "shell/start/texts.h"
#include "song/time/tempo_map.h"

namespace {

int16_t g_snap_ticks[kSnapEntries] = {1,   1,   1,   16,  24,  36,  32,  48,   72,   64,   96,   144,
                                      128, 192, 288, 256, 384, 576, 512, 768, 1152, 1024, 1536, 2304};

// The "off" entries hold the number of their text until the editors resolve it.
const char* const kOffName = reinterpret_cast<const char*>(uintptr_t{kSnapOffText});
// The order must match g_snap_ticks entry for entry. The extra null ends the table for code that
// walks it.
const char* g_snap_names[kSnapEntries + 1] = {
    kOffName, kOffName, kOffName, " 64T", " 64 ", " 64.", " 32T", " 32 ", " 32.", " 16T", " 16 ", " 16.", "  8T",
    "  8 ",   "  8.",   "  4T",   "  4 ", "  4.", "  2T", "  2 ", "  2.", "  1T", "  1 ", "  1.", nullptr};

int16_t snap_slot(int16_t index)
{
    return index < 0 ? int16_t{0} : index >= kSnapEntries ? int16_t(kSnapEntries - 1) : index;
}

using TableEntry = void (*)();
using TimeConverter = int32_t (*)(int32_t);
TableEntry* g_conversion_table = nullptr;

// Entry n of the kept table; the table is fetched on first use when a converter runs before
// the start-up step.
TimeConverter time_converter(int n)
{
    if (g_conversion_table == nullptr)
        fetch_time_conversion_table();
    return reinterpret_cast<TimeConverter>(g_conversion_table[n]);
}

const TmTimeRecord* g_time_record = nullptr;

void copy_time_record(SongTimeRecord* time)
{
    const TmTimeRecord& r = *g_time_record;
    time->K = r.tempoDivisor;
    time->song_tempo = r.tempo;
    time->tempo_map_in_use = r.tempoMapActive;
    time->frames_per_second = r.framesPerSecond;
    time->smpte_offset = r.displayOffset;
    time->bar_display_offset = r.barOffset;
    time->time_separator = r.timeSeparator;
    time->bar_separator = r.barSeparator;
    time->last_converted_time = r.lastConvertedTime;
    time->frames = r.smpteF;
    time->subframes = r.smpteSub;
}

int32_t extension_time_text(int32_t value, char* text) { return int32_t(TM(16, value, text)); }
int32_t extension_bar_text(int32_t value, char* text) { return int32_t(TM(18, value, text)); }

}  // namespace

int16_t get_snap_ticks(int16_t index) { return g_snap_ticks[snap_slot(index)]; }

int16_t snap_index_max() { return kSnapEntries - 1; }

const char* snap_name(int16_t index)
{
    const char* name = g_snap_names[snap_slot(index)];
    // Windows maps nothing in the lowest 64 KB, so a value below 0x10000 can be told apart as a
    // text number.
    return reinterpret_cast<uintptr_t>(name) < 0x10000 ? midi_editor_text(int32_t(reinterpret_cast<uintptr_t>(name)))
                                                        : name;
}

const char** snap_name_table() { return g_snap_names; }

void build_snap_table(int16_t ppq)
{
    // Straight from the whole note down, dotted from the dotted whole, triplets from the
    // whole-note triplet; each step halves (arithmetic shifts on 16-bit values).
    struct Series {
        int16_t first_entry;
        int16_t start;
    };
    // For a quarter of 384 the starts are 1536, 2304 and 1024.
    const Series series[3] = {
        {22, int16_t(ppq * 4)},
        {23, int16_t(ppq * 6)},
        {21, int16_t(int32_t(ppq) * 8 / 3)},
    };
    for (const Series& s : series) {
        int16_t v = s.start;
        for (int k = 0; k < 7; ++k) {
            // Stepping three entries down stays within one series: 1536 goes to entry 22, 768 to
            // entry 19, and so on to 24 at entry 4.
            g_snap_ticks[s.first_entry - 3 * k] = v;
            v = int16_t(v >> 1);
        }
    }
    g_snap_ticks[0] = g_snap_ticks[1] = g_snap_ticks[2] = 1;
}

void fetch_time_conversion_table() { g_conversion_table = reinterpret_cast<TableEntry*>(TM(42)); }

void connect_song_time()
{
    // Must come before the refresh at the end, because copy_time_record reads through this pointer
    // without a test.
    g_time_record = reinterpret_cast<const TmTimeRecord*>(TM(40));
    song_time.ticks_to_time = time_converter(0);
    song_time.time_to_ticks = time_converter(1);
    song_time.time_text = extension_time_text;
    song_time.bar_text = extension_bar_text;
    song_time.refresh = copy_time_record;
    refresh_song_time();
}

int32_t ppq_to_smpte(int32_t ticks) { return time_converter(0)(ticks); }

int32_t smpte_to_ppq(int32_t time) { return time_converter(1)(time); }
