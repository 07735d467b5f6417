// kd4_calls_fuzz: a host's calls into KD-4's record as its library makes it
// (plugins/kit/fuzz/plugin_calls.h): any opcode, index, value and option, any parameter value,
// program names of any length, event lists (notes that play the kit's zones among them),
// processing blocks, idle calls, and its editor opened in a host window, opened again while
// open, idled and closed. Both programs' kits lie beside the library: a few zones of one
// short sample, read again whenever a program or the rate changes.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/instruments/kd4/drum_machine_editor.h"
#include "plugins/instruments/kd4/fuzz/fuzz_folder.h"
#include "plugins/kit/fuzz/editor_window.h"
#include "plugins/kit/fuzz/plugin_calls.h"

namespace {

// A 16-bit mono WAV of 200 frames of a falling sine at 44100 Hz.
std::vector<uint8_t> sample_file() {
    auto put = [](std::vector<uint8_t>& v, uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    constexpr uint32_t kFrames = 200;
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    put(v, 36 + kFrames * 2, 4);
    for (char c : std::string("WAVEfmt ")) v.push_back(uint8_t(c));
    put(v, 16, 4);
    put(v, 1, 2);
    put(v, 1, 2);
    put(v, 44100, 4);
    put(v, 88200, 4);
    put(v, 2, 2);
    put(v, 16, 2);
    for (char c : std::string("data")) v.push_back(uint8_t(c));
    put(v, kFrames * 2, 4);
    for (uint32_t i = 0; i < kFrames; ++i)
        put(v, uint32_t(int32_t(std::lround(20000.0 * std::sin(i * 0.3) * (kFrames - i) / kFrames))), 2);
    return v;
}

constexpr const char* kKit =
    "orb samples,\nfuzz kit,\nsamples,\nnone,\n"
    "1,0,0,36,Kick,s.wav,1,127,35,36,2.0,2.0,0,0,\n"
    "6,10,20,42,Hat,s.wav,1,60,,,1.5,0.5,1,1,\n"
    "6,0,0,46,Open,s.wav,61,127,40,50,,,1,1,\n";

const FuzzFolder& kits() {
    static const FuzzFolder folder = [] {
        FuzzFolder f;
        const std::vector<uint8_t> wav = sample_file();
        f.write("samples/s.wav", wav.data(), wav.size());
        for (const char* name : {"Acoustic.txt", "Beat Box.txt"})
            f.write(name, reinterpret_cast<const uint8_t*>(kKit), std::strlen(kKit));
        return f;
    }();
    return folder;
}

OrbPluginRecord* make_kd4(OrbHostCallback host) {
    OrbPluginRecord* r = orb_plugin_main<DrumMachineWithEditor>(host);
    if (r) static_cast<DrumMachine*>(static_cast<OrbPlugin*>(r->object))->setLibraryFile(kits().windows("KD-4.dll"));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzPlugin plugin = {make_kd4, DrumProgram::kNameSize, fuzz_editor_window()};
    fuzz_plugin_calls(data, size, &plugin, 1);
    fuzz_editor_messages();
    return 0;
}
