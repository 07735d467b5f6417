// kit_file_fuzz: bytes as a kit text and the sample file it may name. The first byte picks
// the host's rate (so samples are converted now and then); the kit text runs to the first
// zero byte, the rest is "samples\s.wav" beside it. The kit is read as the plug-in reads
// it; every zone in the map must hold the frames it claims and lie in its ranges.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugins/instruments/kd4/drum_kit.h"
#include "plugins/instruments/kd4/fuzz/fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzFolder folder;
    if (size == 0) return 0;
    const double rates[4] = {44100.0, 22050.0, 48000.0, 96000.0};
    const double rate = rates[data[0] & 3];
    const uint8_t* text = data + 1;
    const uint8_t* end = data + size;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(text, 0, size_t(end - text)));
    const uint8_t* sample = zero ? zero + 1 : end;
    folder.write("kit.txt", text, size_t((zero ? zero : end) - text));
    folder.write("samples/s.wav", sample, size_t(end - sample));
    ZoneMap map;
    const int32_t zones = readKitFile(folder.windows("KD-4.dll").c_str(), "kit.txt", map, rate);
    if (zones != map.zoneCount()) std::abort();
    for (int32_t cell = 0; cell < ZoneMap::kCells; ++cell) {
        const DrumZone* z = map.cell(cell);
        if (!z) continue;
        const int32_t key = cell / 128, velocity = cell % 128;
        if (key < z->keyLow || key > z->keyHigh || velocity < z->velocityLow || velocity > z->velocityHigh) std::abort();
        if (z->length <= 0 || z->data.size() < size_t(z->length) * (z->stereo ? 2u : 1u)) std::abort();
        if (z->rootKey < z->keyLow || z->rootKey > z->keyHigh || z->levelLeft <= 0.0 || z->levelLeft >= 8.0) std::abort();
    }
    return 0;
}
