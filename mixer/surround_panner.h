#pragma once
// The surround panner: an operator of the graph with two inputs and five outputs (front left,
// front right, centre, rear left, rear right). It sums its inputs and adds the sum, each with
// its own gain, into the outputs; the gains follow a position in a square, x from left (0) to
// right (1) and y from front (0) to rear (1), which are its parameters 0 and 1.
//
// Threads: the gains are written by the main thread at parameter changes and read by the
// engine thread per block; each is an atomic read and written on its own (relaxed).

#include <atomic>
#include <cstdint>

#include "mixer/operator.h"

class AOpSurround : public AOperator {
    CM_DECLARE_CLASS(AOpSurround, AOperator)
public:
    enum Output : int32_t { kFrontLeft = 0, kFrontRight, kCentre, kRearLeft, kRearRight, kOutputs };

    // Named "Unknown" (the class factory).
    AOpSurround();
    explicit AOpSurround(const char* name);
    // The position, z and the five gains.
    AOpSurround(const AOpSurround& other);
    ~AOpSurround() override;

    int32_t parameterCount() const override { return 3; }
    int32_t programCount() const override { return 1; }
    float getParameter(int32_t index) const override;
    // 0 and 1 move the position and recompute the gains; 2 is only stored.
    void setParameter(int32_t index, float value) override;
    // Engine thread: adds (input 0 + input 1) x gain into each output; true.
    bool processBlock(int32_t frames) noexcept override;
    GEditor* createEditor() override;
    // A new panner of the template's name at the start position, inserted; none on failure.
    AOperator* makeInstance() override;
    // The first call makes the two input and five output nodes; later ones answer false.
    bool insert() override;
    virtual void recomputeGains();

    float gain(int32_t output) const { return gains_[output].load(std::memory_order_relaxed); }

private:
    float x_ = 0.5f;
    float y_ = 0.0f;
    float z_ = 0.0f;
    std::atomic<float> gains_[kOutputs] = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
};
