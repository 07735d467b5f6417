// kb3_calls_fuzz: a host's calls into KB-3's record (plugins/kit/fuzz/plugin_calls.h): any
// opcode, index, value and option (sample rates the strings cannot be tuned to among them),
// any parameter value, program names of any length, event lists, processing blocks, and its
// editor opened in a host window, opened again while open, idled and closed.

#include "plugins/instruments/kb3/bass_synth.h"
#include "plugins/kit/fuzz/editor_window.h"
#include "plugins/kit/fuzz/plugin_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzPlugin plugin = {orb_plugin_main<BassSynth>, BassSynthProgram::kNameSize, fuzz_editor_window()};
    fuzz_plugin_calls(data, size, &plugin, 1);
    fuzz_editor_messages();
    return 0;
}
