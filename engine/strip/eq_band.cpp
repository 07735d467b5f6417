#include "engine/strip/eq_band.h"

#include <cmath>
#include <numbers>

#include "engine/api/engine_state.h"

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kMinimumQ = 0.33;
constexpr float kFlatDecibels = 1.2f;       // boosts and cuts smaller than this are flat
constexpr double kEdgeShare = 0.95;         // the prototype's bandwidth is where the gain is 95 % of the peak

double engineRate() { return smEngine.sampleRateF > 0.0 ? smEngine.sampleRateF : kSmDefaultSampleRate; }
}  // namespace

void bandConstruct(SmEqBand& band) {
    band = SmEqBand{};
    bandRecompute(band);
}

void bandDestroy(SmEqBand&) {}

void resonatorCoefficients(SmEqBand& band, double fs) {
    const double r = std::exp(-2.0 * kPi * (static_cast<double>(band.high) - band.low) *
                              (0.5 - 0.4925 * static_cast<double>(band.width)) / fs);
    const double theta = 2.0 * kPi * static_cast<double>(band.frequency) / fs;
    const double c1 = 4.0 * r * std::cos(theta) / (1.0 + r);
    const double c0 = (1.0 - r) * std::sqrt(1.0 - c1 * c1 / (4.0 * r));
    band.c0 = static_cast<float>(c0);
    band.c1 = static_cast<float>(c1);
    band.c2 = static_cast<float>(-r);
    // The doubles report the resonator the kernels run, m = c0 v + c1 m1 + c2 m2, in the biquad
    // form of SM_getEqCoeffs: a curve drawn from them is what is heard (g m added to the dry).
    band.b0 = band.c0;
    band.b1 = 0.0;
    band.b2 = 0.0;
    band.a1 = -static_cast<double>(band.c1);
    band.a2 = -static_cast<double>(band.c2);
}

void peakingCoefficients(SmEqBand& band, double fs) {
    double q = 18.0 * static_cast<double>(band.width);
    if (q < kMinimumQ) q = kMinimumQ;
    // The gain in decibels and its flat zone are single precision, as the band gain is, so
    // that a host step of exactly -1.2 dB lands on the zone's edge.
    float decibels = 6.0f * band.g;
    if (decibels >= -kFlatDecibels && decibels < kFlatDecibels) decibels = 0.0f;
    const double gainDb = decibels;
    if (gainDb >= -0.8 && gainDb <= 0.8) {
        band.b0 = 1.0;
        band.b1 = band.b2 = band.a1 = band.a2 = 0.0;
        return;
    }
    const double t = 1.0 / fs;
    const double a = std::pow(10.0, 0.05 * std::fabs(gainDb));
    const double b = kEdgeShare * a;
    const double f0 = band.frequency;
    const double w0 = 2.0 * fs * std::tan(kPi * f0 / fs);
    const double f1 = f0 / std::sqrt(1.0 + 1.0 / q);
    const double w1 = 2.0 * fs * std::tan(kPi * f1 / fs);
    const double wb = (w0 * w0 - w1 * w1) * std::sqrt(b * b - 1.0) / (w1 * std::sqrt(a * a - b * b));
    const double u = 4.0 + t * t * w0 * w0;
    const double v = 2.0 * t * wb;
    double num[3] = {u + a * v, 2.0 * (t * t * w0 * w0 - 4.0), u - a * v};
    double den[3] = {u + v, 2.0 * (t * t * w0 * w0 - 4.0), u - v};
    if (gainDb < 0.0) {
        for (int32_t i = 0; i < 3; ++i) {
            const double swap = num[i];
            num[i] = den[i];
            den[i] = swap;
        }
    }
    band.b0 = num[0] / den[0];
    band.b1 = num[1] / den[0];
    band.b2 = num[2] / den[0];
    band.a1 = den[1] / den[0];
    band.a2 = den[2] / den[0];
}

void bandRecompute(SmEqBand& band) {
    if (band.mode == 0)
        resonatorCoefficients(band, engineRate());
    else
        peakingCoefficients(band, engineRate());
}

float setBandGain(SmEqBand& band, float g) {
    if (g != band.g) {
        band.g = g;
        bandRecompute(band);
    }
    return band.g;
}

float setBandFrequency(SmEqBand& band, float hz) {
    if (hz != band.frequency) {
        band.frequency = hz;
        bandRecompute(band);
    }
    return band.frequency;
}

float setBandWidth(SmEqBand& band, float w) {
    if (w != band.width) {
        band.width = w;
        bandRecompute(band);
    }
    return band.width;
}

void setBandRange(SmEqBand& band, float low, float high) {
    if (low != band.low || high != band.high) {
        band.low = low;
        band.high = high;
        bandRecompute(band);
    }
}

void setBandMode(SmEqBand& band, int32_t mode) {
    band.mode = mode != 0 ? 1 : 0;
    bandRecompute(band);
    clearBandHistory(band);
}

void setBandOn(SmEqBand& band, bool on) {
    if (on == band.on) return;
    band.savedOn = on;
    clearBandHistory(band);
    band.on = on;
}

void clearBandHistory(SmEqBand& band) {
    band.x1 = band.x2 = band.y1 = band.y2 = 0.0;
    band.s1 = band.s2 = 0.0f;
}

void copyBandCoefficients(const SmEqBand& band, double* out) {
    out[0] = band.b0;
    out[1] = band.b1;
    out[2] = band.b2;
    out[3] = band.a1;
    out[4] = band.a2;
}
