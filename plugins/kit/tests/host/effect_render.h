#pragma once
// Test renderings of effects: a mono input through a record's processAdd into two outputs
// that start at zero, in blocks of a chosen length.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/kit/orb_protocol.h"

struct StereoBlock {
    std::vector<float> left, right;
};

StereoBlock render_effect(OrbPluginRecord* record, const std::vector<float>& input, int32_t block = 4096);

// `frames` frames of silence with 1.0 on the first.
std::vector<float> impulse(size_t frames);
