// The master's output ports: gains and their scales, the conversion of one port pair into
// the driver's buffers, and the output meters.
#include <cmath>

#include "engine/api/engine_state.h"
#include "engine/master/master_processor.h"
#include "engine/master/vector_unit.h"

void SmMasterProcessor::setOutputGains(int32_t port, float gainLeft, float gainRight) {
    if (port < 0 || port >= kSmMaxOutputPorts) return;
    const int32_t p = port < 2 ? 0 : (port & ~1);
    portGain[p] = gainLeft;
    portGain[p + 1] = gainRight;
    portScale[p] = static_cast<float>(static_cast<double>(gainLeft) * kSmPortScaleUnity);
    portScale[p + 1] = static_cast<float>(static_cast<double>(gainRight) * kSmPortScaleUnity);
    if (p == 0) {
        monoScaleLeft = static_cast<float>(static_cast<double>(gainLeft) * kSmMonoScaleUnity);
        monoScaleRight = static_cast<float>(static_cast<double>(gainRight) * kSmMonoScaleUnity);
    }
}

void setMonoMain(bool on) {
    smEngine.keptMonoMain = on;
    if (SmMasterProcessor* master = smEngine.master) master->monoMain.store(on);
}

float SmMasterProcessor::outputPeak(int32_t port) {
    if (port < 0 || port >= kSmMaxOutputPorts) return 0.0f;
    const bool isFloat = masterLinks.portFormat != nullptr && port < outputPorts && masterLinks.portFormat(port).isFloat;
    // A float port's peak is in full-scale units: the factor maps 1.0 at unity gain to the
    // same reading as an integer port (32766.5).
    const float factor = isFloat ? static_cast<float>(kSmPortScaleUnity / 65536.0) : 1.0f / 65536.0f;
    const float value = portPeak[port] * factor;
    portPeak[port] = 0.0f;
    return value;
}

void SmMasterProcessor::convertOutputPair(int32_t port) {
    SmBufferSet* pair = currentOut;
    if (pair == nullptr || pair->count < 2 || port < 0 || port + 1 >= kSmMaxOutputPorts) return;
    float* left = pair->buffers[0]->samples;
    float* right = pair->buffers[1]->samples;
    if (masterLinks.outputBuffer == nullptr || masterLinks.portFormat == nullptr) {
        // No driver port to fill: the bus is still read, so it is clean for the next block.
        for (int32_t i = 0; i < frames; ++i) left[i] = right[i] = 0.0f;
        return;
    }
    const SmPortFormat format = masterLinks.portFormat(port);
    void* dstLeft = masterLinks.outputBuffer(port, subBlock);
    void* dstRight = masterLinks.outputBuffer(port + 1, subBlock);
    if (dstLeft == nullptr || dstRight == nullptr) {
        for (int32_t i = 0; i < frames; ++i) left[i] = right[i] = 0.0f;
        return;
    }
    const bool mono = port == 0 && monoMain.load(std::memory_order_relaxed);
    SmPairScales scales{};
    scales.peakLeft = &portPeak[port];
    scales.peakRight = &portPeak[port + 1];
    if (mono) {
        scales.left = format.isFloat ? 0.5f * portGain[0] : monoScaleLeft;
        scales.right = format.isFloat ? 0.5f * portGain[1] : monoScaleRight;
    } else {
        scales.left = format.isFloat ? portGain[port] : portScale[port];
        scales.right = format.isFloat ? portGain[port + 1] : portScale[port + 1];
    }
    convertWithFormat(format, mono, vectorUnit.load(std::memory_order_relaxed), left, right, dstLeft, dstRight,
                      frames, scales);
}
