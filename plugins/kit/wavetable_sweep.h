#pragma once
// A row of equally long float tables, rendered as a step-by-step crossfade from one table to
// the next: each pass over the table length moves the weights one step from table A towards
// table B. An instrument uses one pass to build a single-cycle wave between two neighbouring
// tables.

#include <cstdint>

class WavetableSweep {
public:
    static constexpr int32_t kMaxTables = 255;

    WavetableSweep() = default;
    ~WavetableSweep();
    WavetableSweep(const WavetableSweep&) = delete;
    WavetableSweep& operator=(const WavetableSweep&) = delete;

    // Takes the table over (it is freed with delete[]); false, and the table stays the
    // caller's, when kMaxTables are held. Length and steps are taken from the newest call.
    bool addTable(float* table, int32_t length, int32_t steps);
    // Starts between table[index] and table[index + 1], `step` steps into the crossfade.
    void startSweep(int32_t index, int32_t step);
    // Writes `count` values; false when no table pair is set.
    bool renderSweep(float* output, int32_t count);

    int32_t tableCount() const { return count; }

private:
    void setSteps();
    void rewindPair();

    float gainA = 0.0f;
    float gainB = 0.0f;
    float stepDown = 0.0f;
    float stepUp = 0.0f;
    float* tables[kMaxTables] = {};
    const float* readA = nullptr;
    const float* readB = nullptr;
    int32_t count = 0;
    int32_t length = 0;
    int32_t steps = 0;
    int32_t index = 0;
    int32_t valuesLeft = 0;
    int32_t stepCounter = 0;
    bool downward = false;
};
