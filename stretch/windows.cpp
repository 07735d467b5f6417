/*
 * Computes a window's gains once, then multiplies samples by them at the table's own length or
 * stretched to another. The base constructor allocates the table and sets the guard, and the
 * derived constructor then fills the entries before it. Stretched reads between entries go through
 * interpolated(), which relies on that guard.
 */
#include "stretch/windows.h"

#include <cmath>

WindowTable::WindowTable(int32_t channels, int32_t length)
    : channels_(channels), arena_(SampleArena::floatsSize(length + 1)), length_(length),
      table_(arena_.allocFloats(length + 1))
{
    table_[length] = 0.0f;
}

float WindowTable::interpolated(double position) const
{
    // The cast truncates toward zero, so positions must not be negative. Below length_, entry k +
    // 1 is at most the guard: with length 8, position 7.5 gives half of table_[7].
    int32_t k = int32_t(position);
    if (k >= length_)
        return table_[length_];
    return float(table_[k] + (table_[k + 1] - table_[k]) * (position - k));
}

void WindowTable::multiply(float* buffer) const
{
    for (int32_t i = 0; i < length_; ++i)
        buffer[i] *= table_[i];
}

void WindowTable::applyStretchedDouble(float* const* set, int32_t index, double* const* out, int32_t count) const
{
    if (count == length_) {
        applyDouble(set, index, out);
        return;
    }
    const double step = double(length_) / count;
    for (int32_t c = 0; c < channels_; ++c)
        for (int32_t j = 0; j < count; ++j)
            out[c][j] = double(set[c][index + j]) * interpolated(j * step);
}

void WindowTable::applyDouble(float* const* set, int32_t index, double* const* out) const
{
    for (int32_t c = 0; c < channels_; ++c)
        for (int32_t j = 0; j < length_; ++j)
            out[c][j] = double(set[c][index + j]) * table_[j];
}

void WindowTable::applyStretched(float* const* src, int32_t srcIndex, float* const* dst, int32_t dstIndex,
                                 int32_t count) const
{
    if (count == length_) {
        apply(src, srcIndex, dst, dstIndex);
        return;
    }
    if (count < 1)
        return;
    // Length 9 and count 5 give step 2, so the loop reads positions 0, 2, 4 and 6 and the last
    // sample takes entry 8. A count of 1 would divide by zero, so it gets step 0 and entry 0.
    const double step = count > 1 ? double(length_ - 1) / (count - 1) : 0.0;
    for (int32_t c = 0; c < channels_; ++c) {
        for (int32_t j = 0; j + 1 < count; ++j)
            dst[c][dstIndex + j] = src[c][srcIndex + j] * interpolated(j * step);
        int32_t k = int32_t((count - 1) * step);
        dst[c][dstIndex + count - 1] = src[c][srcIndex + count - 1] * table_[k];
    }
}

void WindowTable::apply(float* const* src, int32_t srcIndex, float* const* dst, int32_t dstIndex) const
{
    for (int32_t c = 0; c < channels_; ++c)
        for (int32_t j = 0; j < length_; ++j)
            dst[c][dstIndex + j] = src[c][srcIndex + j] * table_[j];
}

void WindowTable::applyRising(float* const* set, int32_t index, int32_t count) const
{
    // Length 8 and count 2 give positions 0 and 2; the middle entry itself is not reached.
    const double step = double(length_ / 2) / count;
    for (int32_t c = 0; c < channels_; ++c)
        for (int32_t j = 0; j < count; ++j)
            set[c][index + j] *= interpolated(j * step);
}

void WindowTable::applyFalling(float* const* set, int32_t index, int32_t count) const
{
    // The subtraction gives an odd length's extra entry to this half: 9 splits into 4 rising and 5
    // falling.
    const double step = double(length_ - length_ / 2) / count;
    for (int32_t c = 0; c < channels_; ++c)
        for (int32_t j = 0; j < count; ++j)
            set[c][index + j] *= interpolated(length_ / 2 + j * step);
}

HammingWindow::HammingWindow(int32_t channels, int32_t length) : WindowTable(channels, length)
{
    for (int32_t i = 0; i < length; ++i)
        table_[i] = float(0.54 - 0.46 * std::cos(twoPi * i / length));
}

HannWindow::HannWindow(int32_t channels, int32_t length, int32_t offset, int32_t tail) : WindowTable(channels, length)
{
    const int32_t m = length - offset - tail;
    for (int32_t i = 0; i < length; ++i) {
        int32_t j = i - offset;
        // With length 8, offset 2 and tail 2, m is 4 and entries 2 to 5 become 0, 0.5, 1, 0.5. If
        // m is zero or less, the test catches every j before the division.
        table_[i] = (j < 0 || j >= m) ? 0.0f : float(0.5 - 0.5 * std::cos(twoPi * j / m));
    }
}

BlackmanWindow::BlackmanWindow(int32_t channels, int32_t length) : WindowTable(channels, length)
{
    for (int32_t i = 0; i < length; ++i)
        table_[i] = float(0.42 - 0.5 * std::cos(twoPi * i / length) + 0.08 * std::cos(fourPi * i / length));
}
