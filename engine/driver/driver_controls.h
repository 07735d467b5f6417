#pragma once
// The driver host's control operations behind the engine exports that deal with the driver:
// ports in use and channel inputs, clock sources, sample rates and their polling, direct
// input monitoring through the driver's extended call, and the conversion between system
// time and song sample position. They run on the host's thread, except
// samplePosAtNanoSeconds, which any thread may call.

#include <cstdint>

// Rate bits: 1 = 11025, 2 = 22050, 4 = 32000, 8 = 44100, 16 = 48000, 32 = 64000, 64 = 88200,
// 128 = 96000 Hz, set for the rates the driver supports (its answer 0).
void probeSampleRates();
// Makes a driver rate within 5000..100000 Hz the engine's rate (the transport halts).
void adoptSampleRate(double rate);
// The driver to `rate`; 1 when it took it (or already ran at it).
int32_t setSampleRate(uint32_t rate);
// The rate bits, with the current rate in *current; asks the driver at most once per second of audio.
int32_t pollSampleRate(uint32_t* current);

// Direct monitoring through the driver: switched on or off, and re-sent for the channels whose
// tracks monitor; a refused call switches it off (0).
int32_t setInputMonitoring(bool on, bool forced);
int32_t applyInputMonitoring();
void applyDirectMonitoring();
bool directMonitoringOn();
// A channel's fader gains (and left output port) as its input's monitoring gain and pan.
void setMonitorLevels(int32_t channel, float gainLeft, float gainRight, int32_t outputPort);

// The driver's extended call, setup panel and clock source; the driver's answers.
int32_t driverExtendedCall(int32_t selector, void* arg);
int32_t driverOpenSetupPanel();
int32_t driverSelectClockSource(int32_t index);

// Ties the driver's position to the song: from a time (ns) on, song position = driver position
// - offset + anchor.
void anchorSongPosition(double timeNs, int32_t songPosition);
double samplePosAtNanoSeconds(double ns);
// The ports in use: `inputs` input ports then `outputs` output ports. A failed allocation keeps
// the driver with the default ports and answers 0; a second failure releases the driver.
int32_t setPorts(const int16_t* ports, int32_t inputs, int32_t outputs);
int32_t portInfo(bool output, int32_t index, char* name, int16_t* inUse);
