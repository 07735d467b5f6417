// click_sound_fuzz: a click sound file of any bytes read from any start, for either sound or
// both (the other built in), as the engine makes its click; then clicks queued in play and
// in stop at positions from the input and mixed block by block into buffers of the exact
// size (every sample stays finite), at a rate and block size from the input, the transport
// running or standing.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/master/click.h"
#include "engine/master/master_processor.h"
#include "platform/base/fuzz/fuzz_folder.h"

namespace {

int32_t i32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    return int32_t(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // flags, first start, second start, rate byte, block byte, then up to 8 clicks of
    // (flag, stop, position) before the file's bytes.
    constexpr size_t kHead = 1 + 4 + 4 + 1 + 1;
    constexpr size_t kClick = 1 + 1 + 4, kClicks = 8;
    if (size < kHead + kClick * kClicks) return 0;
    const uint8_t flags = data[0];
    const int32_t firstStart = i32(data + 1), secondStart = i32(data + 5);
    const int32_t rates[4] = {44100, 48000, 22050, 96000};
    smEngine.sampleRate = rates[data[9] & 3];
    smEngine.blockSize = 1 + data[10] * 2;
    const uint8_t* clicks = data + kHead;
    const uint8_t* file = clicks + kClick * kClicks;
    fuzz_folder::put("click.raw", file, size_t(data + size - file));
    const std::string path = fuzz_folder::windows_path("click.raw");

    const char* first = flags & 1 ? path.c_str() : nullptr;
    const char* second = flags & 2 ? path.c_str() : nullptr;
    if (clickCreate(first, second, firstStart, secondStart) != 1) std::abort();
    if (flags & 4) clickRateChanged();
    SM_setClickVolume(flags & 8 ? 0x7FFF : 0x4000);
    for (size_t i = 0; i < kClicks; ++i) {
        const uint8_t* c = clicks + i * kClick;
        const int32_t flag = int32_t(c[0] % 3) - 1;
        const int32_t position = (c[1] & 0x80) ? i32(c + 2) : int32_t(c[2]) * 64;
        if (c[1] & 1) SM_clickInStop(flag, position);
        else SM_click(flag, position);
    }
    static SmTransportWords transport;
    transport = SmTransportWords{};
    transport.running = flags & 16 ? 1 : 0;
    transport.located = flags & 32 ? 4096 : 0;
    masterLinks.transport = &transport;
    const size_t frames = size_t(smEngine.blockSize);
    std::vector<float> left(frames), right(frames);
    for (int block = 0; block < 24; ++block) {
        transport.previous = transport.current;
        transport.current += smEngine.blockSize;
        clickMix(left.data(), right.data(), smEngine.blockSize);
        for (size_t i = 0; i < frames; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) std::abort();
    }
    clickDelete();
    masterLinks.transport = nullptr;
    fuzz_folder::remove("click.raw");
    return 0;
}
