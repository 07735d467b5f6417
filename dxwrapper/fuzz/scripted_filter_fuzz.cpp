// A wrapped filter whose formats, pin listing, delivered lengths and delivering thread follow
// the input: the plug-in reads and writes only inside its buffers and its outputs stay
// finite.

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "dxwrapper/fuzz/fuzz_host.h"
#include "dxwrapper/tests/scripted_filter.h"

using namespace dxtest;

// The first six bytes steer the run: formats, pin listing and thread, delivered length, block
// size, frame count and level. Shorter inputs are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        if (!fuzz_start_runtime()) std::abort();
        serve_scripted_filter();
        started = true;
    }
    if (size < 6) return 0;
    Script& s = script();
    // The script is shared state that outlives the call, so it is reset before the input fills it;
    // otherwise a crash would depend on earlier inputs.
    s = Script{};
    const uint8_t mask = data[0];
    const Script::Format all[4] = {{3, 2}, {1, 2}, {3, 1}, {1, 1}};
    // The low four bits say how many entries are taken and from which slots, the high four rotate
    // the table. A mask of 0x13 takes slots 0 and 1 turned by one, giving {1, 2} then {3, 1}.
    for (int i = 0; i < 4; ++i)
        if (mask & (1 << i)) s.formats.push_back(all[(i + (mask >> 4)) % 4]);
    s.enumerate = (data[1] & 1) != 0;
    s.deliver = double(data[2]) / 128.0;  // up to twice what came
    const bool otherThread = (data[1] & 2) != 0;
    // Blocks run from 1 to 1021 frames and calls from 1 to 2041, so a call can be shorter than a
    // block or span several.
    const int32_t block = 1 + data[3] * 4;
    const int32_t frames = 1 + data[4] * 8;
    const float level = float(int8_t(data[5])) / 16.0f;  // beyond full scale too
    OrbPluginRecord* r = dx_filterhost_main(fuzz_host, reinterpret_cast<const uint8_t*>(&kClsidScripted));
    if (r == nullptr) return 0;
    r->dispatch(r, plugOpSetBlockSize, 0, block, nullptr, 0.0f);
    r->dispatch(r, plugOpOpen, 0, 0, nullptr, 0.0f);
    const size_t n = static_cast<size_t>(frames);
    std::vector<float> inL(n), inR(n), outL(n, 0.0f), outR(n, 0.0f);
    for (int32_t i = 0; i < frames; ++i) {
        // The index wraps round the input, so a six-byte input feeds its own control bytes back as
        // samples.
        inL[size_t(i)] = level * float(data[size_t(6 + i) % size]) / 255.0f;
        inR[size_t(i)] = -inL[size_t(i)];
    }
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    if (otherThread) {
        // The join comes before the outputs are read, so the two threads never touch the buffers
        // at once.
        std::thread t([&] { r->processReplace(r, ins, outs, frames); });
        t.join();
    } else {
        r->processReplace(r, ins, outs, frames);
        r->processAdd(r, ins, outs, frames);
    }
    for (int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(outL[size_t(i)]) || !std::isfinite(outR[size_t(i)])) std::abort();
    r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
    return 0;
}
