#include "plugins/kit/wavetable_sweep.h"

#include <algorithm>

WavetableSweep::~WavetableSweep() {
    for (int32_t i = 0; i < count; ++i) delete[] tables[i];
}

void WavetableSweep::setSteps() {
    stepUp = 1.0f / float(steps);
    stepDown = -1.0f / float(steps);
}

void WavetableSweep::rewindPair() {
    readA = tables[index];
    // At the row's top end (only reached when sweeping past one crossfade) the pair stays
    // inside the row.
    readB = tables[std::min(index + 1, count - 1)];
}

bool WavetableSweep::addTable(float* table, int32_t tableLength, int32_t tableSteps) {
    if (count >= kMaxTables) return false;
    tables[count++] = table;
    stepCounter = 0;
    length = tableLength;
    steps = tableSteps;
    if (count >= 2) {
        index = 0;
        rewindPair();
        gainA = 1.0f;
        gainB = 0.0f;
        setSteps();
        valuesLeft = length;
        downward = false;
    }
    return true;
}

void WavetableSweep::startSweep(int32_t startIndex, int32_t step) {
    if (count < 2) return;
    index = (startIndex < 0 || startIndex >= count - 1) ? 0 : startIndex;
    if (step >= steps - 1) step = steps - 2;
    if (step < 0) step = 0;
    rewindPair();
    setSteps();
    gainB = float(step) / float(steps);
    gainA = 1.0f - gainB;
    stepCounter = step;
    valuesLeft = length;
    downward = false;
}

bool WavetableSweep::renderSweep(float* output, int32_t wanted) {
    if (count < 2 || length <= 0 || steps <= 0) return false;
    while (wanted > 0) {
        const int32_t n = std::min(valuesLeft, wanted);
        for (int32_t i = 0; i < n; ++i) output[i] = gainA * readA[i] + gainB * readB[i];
        output += n;
        readA += n;
        readB += n;
        wanted -= n;
        valuesLeft -= n;
        if (valuesLeft > 0) continue;
        // End of a pass: back to the pair's starts, one step further into the crossfade.
        rewindPair();
        gainA += stepDown;
        gainB += stepUp;
        valuesLeft = length;
        if (++stepCounter < steps) continue;
        // The crossfade is complete: table B becomes table A and the index moves on,
        // turning at either end of the row.
        gainA = 1.0f;
        gainB = 0.0f;
        stepCounter = 0;
        readA = readB;
        if (!downward) {
            if (++index >= count - 1) downward = true;
        } else {
            if (--index <= 0) downward = false;
        }
        // Silent for the rest of this pass; the next boundary forms the pair from the index.
        readB = tables[std::max(index - 1, 0)];
    }
    return true;
}
