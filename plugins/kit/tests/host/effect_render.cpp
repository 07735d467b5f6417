/*
 * Feeds one mono signal to both inputs of a plug-in and collects its two outputs, block by block.
 */
#include "plugins/kit/tests/host/effect_render.h"

#include <algorithm>

StereoBlock render_effect(OrbPluginRecord* record, const std::vector<float>& input, int32_t block) {
    StereoBlock b{std::vector<float>(input.size(), 0.0f), std::vector<float>(input.size(), 0.0f)};
    std::vector<float> in = input;
    // A block of 0 would never advance the loop. With 10 samples and a block of 4 the calls get 4,
    // 4 and 2.
    block = std::max(block, 1);
    for (size_t at = 0; at < in.size(); at += size_t(block)) {
        const int32_t n = int32_t(std::min(in.size() - at, size_t(block)));
        float* inputs[2] = {in.data() + at, in.data() + at};
        float* outputs[2] = {b.left.data() + at, b.right.data() + at};
        record->processAdd(record, inputs, outputs, n);
    }
    return b;
}

std::vector<float> impulse(size_t frames) {
    std::vector<float> in(frames, 0.0f);
    if (!in.empty()) in[0] = 1.0f;
    return in;
}
