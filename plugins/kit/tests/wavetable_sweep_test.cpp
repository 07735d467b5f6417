/*
 * Checks rendered values against blends of neighbouring tables worked out by hand. The tests fill
 * a sweep through addTable, which takes over the heap tables it accepts, may pick a starting pair
 * and step with startSweep, and then render. Adding a table resets the sweep, so startSweep has to
 * come after the last addTable. Constant tables make the output depend on the blend alone, while
 * ramped ones also show a wrong reading position.
 */
#include "plugins/kit/wavetable_sweep.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A table of `length` values, each `base` plus a ramp, so tables and positions differ.
float* makeTable(int32_t length, float base) {
    float* t = new float[size_t(length)];
    // The ramp stays within 0.96 of base, less than the 2.0 between the bases used below, so
    // values of two tables never coincide.
    for (int32_t i = 0; i < length; ++i) t[i] = base + float(i % 97) * 0.01f;
    return t;
}

float* constantTable(int32_t length, float value) {
    float* t = new float[size_t(length)];
    for (int32_t i = 0; i < length; ++i) t[i] = value;
    return t;
}

TEST(WavetableSweep, StartsBetweenTheChosenPairAndStepsOnePerPass) {
    WavetableSweep sweep;
    std::vector<const float*> tables;
    for (int32_t k = 0; k < 3; ++k) {
        float* t = makeTable(4096, float(k) * 2.0f - 1.0f);
        tables.push_back(t);
        ASSERT_TRUE(sweep.addTable(t, 4096, 256));
    }
    // Step 64 of 256 gives table 2 a weight of 64 / 256 = 0.25 for the whole first pass of 4096
    // values; the second pass has 65 / 256.
    sweep.startSweep(1, 64);
    std::vector<float> out(8192);
    ASSERT_TRUE(sweep.renderSweep(out.data(), 4096));
    ASSERT_TRUE(sweep.renderSweep(out.data() + 4096, 4096));
    for (int32_t i = 0; i < 4096; ++i) {
        EXPECT_FLOAT_EQ(out[size_t(i)], 0.75f * tables[1][i] + 0.25f * tables[2][i]) << i;
        const float b = 0.25f + 1.0f / 256.0f;
        EXPECT_FLOAT_EQ(out[size_t(4096 + i)], (1.0f - b) * tables[1][i] + b * tables[2][i]) << i;
    }
}

TEST(WavetableSweep, OutOfRangeStartsAreBroughtBackIntoTheRow) {
    const struct {
        int32_t index, step;
        int32_t table;  // the pair's first table
        float gainB;
    } cases[] = {{2, 0, 0, 0.0f},  // the last table's index starts at table 0
                 {7, 10, 0, 10.0f / 256.0f},
                 {-1, 10, 0, 10.0f / 256.0f},
                 {1, 300, 1, 254.0f / 256.0f},
                 {1, 255, 1, 254.0f / 256.0f},
                 {1, -5, 1, 0.0f}};
    for (const auto& c : cases) {
        WavetableSweep sweep;
        const float values[3] = {1.0f, 3.0f, 7.0f};
        for (float v : values) ASSERT_TRUE(sweep.addTable(constantTable(4096, v), 4096, 256));
        sweep.startSweep(c.index, c.step);
        float out[16];
        ASSERT_TRUE(sweep.renderSweep(out, 16));
        // For {1, 300} the step is held at 254, so the pair 3 and 7 gives 2/256 * 3 + 254/256 * 7
        // = 6.96875.
        const float expected = (1.0f - c.gainB) * values[c.table] + c.gainB * values[c.table + 1];
        for (float v : out) EXPECT_FLOAT_EQ(v, expected) << c.index << ", " << c.step;
    }
}

TEST(WavetableSweep, RendersNothingWithoutAPairAndRefusesPastTheLimit) {
    float out[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    WavetableSweep empty;
    EXPECT_FALSE(empty.renderSweep(out, 4));
    WavetableSweep one;
    ASSERT_TRUE(one.addTable(constantTable(4, 1.0f), 4, 2));
    one.startSweep(0, 0);
    EXPECT_FALSE(one.renderSweep(out, 4));
    EXPECT_EQ(out[0], 9.0f);

    WavetableSweep full;
    for (int32_t k = 0; k < WavetableSweep::kMaxTables; ++k) ASSERT_TRUE(full.addTable(constantTable(2, float(k)), 2, 4));
    float* refused = constantTable(2, -1.0f);
    EXPECT_FALSE(full.addTable(refused, 2, 4));
    delete[] refused;  // a refused table stays the caller's
    EXPECT_EQ(full.tableCount(), WavetableSweep::kMaxTables);
    // Adding reset the sweep to the start: table 0 at full weight.
    ASSERT_TRUE(full.renderSweep(out, 2));
    // Table 1 holds 1, so a share of it would show as a value above 0.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(WavetableSweep, ACompletedCrossfadeMovesOnAndTurnsAtTheRowsEnd) {
    WavetableSweep sweep;
    for (float v : {0.0f, 10.0f, 20.0f}) ASSERT_TRUE(sweep.addTable(constantTable(2, v), 2, 2));
    // Passes of two values: fade 0 -> 10, table 1 alone, fade 10 -> 20, table 2 alone.
    std::vector<float> out(40);
    ASSERT_TRUE(sweep.renderSweep(out.data(), 10));
    const float passes[5] = {0.0f, 5.0f, 10.0f, 15.0f, 20.0f};
    // Each pass fills two values: value 5 belongs to pass 5 / 2 = 2, where table 1 stands alone at
    // 10.
    for (size_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(out[i], passes[i / 2]) << i;
    // Past the row's end it turns and stays on the row's tables.
    ASSERT_TRUE(sweep.renderSweep(out.data(), 40));
    // No blend of 0, 10 and 20 leaves this range, so the bounds hold whichever way the sweep is
    // moving.
    for (float v : out) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 20.0f);
    }
}

}  // namespace
