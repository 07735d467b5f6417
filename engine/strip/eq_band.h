#pragma once
// SmEqBand: one of a strip's four EQ bands. It keeps its parameters, derives its filter
// coefficients from them and the engine's sample rate whenever one changes, and carries the
// filter history that the mix kernels update. Mode 0 is a two-pole resonator added to the
// dry signal with the band gain (bands in parallel, single precision); mode 1 a peaking
// biquad (bands in series, double precision).
//
// Setters run on the thread that changes the parameter while the driver's thread may be
// filtering; coefficients are replaced field by field, so one sample may see a mixture.

#include <cstdint>

struct SmEqBand {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;   // biquad coefficients (mode 1)
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;             // last two inputs and outputs
    float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f;                     // resonator coefficients (mode 0)
    float s1 = 0.0f, s2 = 0.0f;                                // resonator history
    float g = 0.0f;              // band gain, -4.0..+4.0 (6 dB per unit in mode 1)
    float frequency = 4000.0f;   // centre, Hz
    float width = 0.25f;         // 0.0..1.0
    float low = 50.0f;           // frequency range, Hz
    float high = 12000.0f;
    int32_t mode = 1;            // 0 resonator, 1 peaking biquad
    bool on = false;
    bool savedOn = false;        // restored when the whole EQ is switched on again
};

void bandConstruct(SmEqBand& band);
void bandDestroy(SmEqBand& band);
void bandRecompute(SmEqBand& band);
float setBandGain(SmEqBand& band, float g);
float setBandFrequency(SmEqBand& band, float hz);
float setBandWidth(SmEqBand& band, float w);
void setBandRange(SmEqBand& band, float low, float high);
void setBandMode(SmEqBand& band, int32_t mode);
void setBandOn(SmEqBand& band, bool on);
void clearBandHistory(SmEqBand& band);
// out[0..4] := b0, b1, b2, a1, a2.
void copyBandCoefficients(const SmEqBand& band, double* out);

// The two coefficient designs at sample rate fs (Hz).
void resonatorCoefficients(SmEqBand& band, double fs);
void peakingCoefficients(SmEqBand& band, double fs);
