/*
 * Pans the sum of two inputs over the surround outputs by a position in a square. setParameter
 * stores the position and recomputes the gains, which processBlock reads; the gains are atomics,
 * so they can be stored from another thread while audio runs. makeInstance creates a further
 * panner under the same name and enters it through insert, and createEditor makes the window that
 * moves the position.
 */
#include "mixer/surround_panner.h"

#include <cmath>
#include <new>

#include "framework/core/class_registry.h"
#include "mixer/surround_display.h"

CM_DEFINE_CLASS(AOpSurround, 0);

AOpSurround::AOpSurround() : AOpSurround("Unknown") {}

AOpSurround::AOpSurround(const char* name) : AOperator(name)
{
    setChannelCounts(2, kOutputs);
    setHasEditor(true);
    setEntryFlags(true, true);
}

AOpSurround::AOpSurround(const AOpSurround& other) : AOperator(other), x_(other.x_), y_(other.y_), z_(other.z_)
{
    // Atomics cannot be copied, so each gain is loaded and stored on its own.
    for (int32_t i = 0; i < kOutputs; ++i) gains_[i].store(other.gain(i), std::memory_order_relaxed);
}

AOpSurround::~AOpSurround() = default;

float AOpSurround::getParameter(int32_t index) const
{
    switch (index) {
    case 0: return x_;
    case 1: return y_;
    case 2: return z_;
    default: return 0.0f;
    }
}

void AOpSurround::setParameter(int32_t index, float value)
{
    switch (index) {
    case 0:
        x_ = value;
        recomputeGains();
        break;
    case 1:
        y_ = value;
        recomputeGains();
        break;
    case 2: z_ = value; break;
    default: break;
    }
}

void AOpSurround::recomputeGains()
{
    const double x = x_, y = y_;
    const double frontLeft = (1 - x) * (1 - y);
    const double frontRight = x * (1 - y);
    const double rearLeft = (1 - x) * y;
    const double rearRight = x * y;
    // rearLeft + rearRight is just y, so the centre peaks at the front middle: x 0.5 and y 0 give
    // 1, with 0.5 on each front side, while x 0.25 and y 0.5 give 0.5 * 0.5 = 0.25.
    const double centre = (1 - (rearLeft + rearRight)) * (1 - 2 * std::fabs(x - 0.5));
    gains_[kFrontLeft].store(float(frontLeft), std::memory_order_relaxed);
    gains_[kFrontRight].store(float(frontRight), std::memory_order_relaxed);
    gains_[kCentre].store(float(centre), std::memory_order_relaxed);
    gains_[kRearLeft].store(float(rearLeft), std::memory_order_relaxed);
    gains_[kRearRight].store(float(rearRight), std::memory_order_relaxed);
}

bool AOpSurround::processBlock(int32_t frames) noexcept
{
    if (inputTable_.size() < 2 || outputTable_.size() < size_t(kOutputs)) return true;
    const float* left = inputTable_[0];
    const float* right = inputTable_[1];
    float* out[kOutputs];
    float g[kOutputs];
    for (int32_t k = 0; k < kOutputs; ++k) {
        out[k] = outputTable_[size_t(k)];
        // Read once per block, so all its frames use the same gains.
        g[k] = gain(k);
    }
    for (int32_t i = 0; i < frames; ++i) {
        const float s = left[i] + right[i];
        // Adds to the outputs rather than overwriting them, so they must hold valid samples on
        // entry.
        for (int32_t k = 0; k < kOutputs; ++k) out[k][i] += s * g[k];
    }
    return true;
}

GEditor* AOpSurround::createEditor()
{
    return new (std::nothrow) AOpSurroundDisplay(URect(40, 40, 200, 300), this, nullptr, nullptr);
}

AOperator* AOpSurround::makeInstance()
{
    auto* instance = new (std::nothrow) AOpSurround(name());
    if (instance == nullptr) return nullptr;
    if (!instance->insert()) {
        // An instance that could not be inserted is not handed to the caller, so it is deleted
        // here.
        delete instance;
        return nullptr;
    }
    instance->setTemplate(this);
    return instance;
}

bool AOpSurround::insert()
{
    if (isInserted()) return false;
    setChannelCounts(0, 0);   // the node lists count them anew
    return insertWithNodes(2, kOutputs);
}
