#pragma once
// The parameter record of the instruments' programs. The value is a relaxed atomic: the
// host sets it on its threads while the processing thread reads it.

#include <atomic>
#include <cstdint>

struct SynthParameter {
    std::atomic<float> value{0.0f};  // 0.0 to 1.0
    int32_t index = 0;
    char label[12] = {};
    char name[12] = {};

    float get() const { return value.load(std::memory_order_relaxed); }
    void set(float v) { value.store(v, std::memory_order_relaxed); }
};
