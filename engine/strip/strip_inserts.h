#pragma once
// The insert chain of a strip: four insert slots and one dynamics slot holding plug-in records
// that the host loaded and owns. Each block the chain runs the occupied slots in order over
// the strip's two work buffers (each plug-in processes the previous one's output), then the
// strip's float kernel mixes the result into its outputs and sends. A strip whose track plays
// nothing still runs its chain on silence, so effect tails go on.
//
// A slot is one pointer store made on the host's thread while the mixing thread may run the
// chain; the host empties a slot before it frees the plug-in in it.

#include <cstdint>

#include "engine/strip/channel_strip.h"

// Whether a record may go into a channel or submixer insert slot: the magic, 0..7 inputs and
// 1..7 outputs. Null (an empty slot) fits.
bool insertRecordFits(const OrbPluginRecord* record) noexcept;

// Puts a record (or null) into slot 0..3, chooses the kernels and tells the latency planner
// whether the strip's latency changed.
void setInsert(SmChannelStrip& strip, int32_t slot, OrbPluginRecord* record);
// insertLatency := the initial delays of the occupied slots and of the active dynamics; returned.
int32_t computeInsertLatency(SmChannelStrip& strip) noexcept;
// The chain and the kernels for one whole block; nothing unless the strip runs inserts.
void runInserts(SmChannelStrip& strip, int32_t frames) noexcept;
// The chain on a block of silence, for a strip with inserts whose track plays nothing.
void runInsertsIdle(SmChannelStrip& strip) noexcept;
// One plug-in over one block of n frames; the pairs are the plug-in's inputs and outputs 0 and 1.
void runPlugin(SmChannelStrip& strip, OrbPluginRecord* record, float* const inputs[2], float* const outputs[2],
               int32_t n) noexcept;
// Suspends and resumes the dynamics plug-in, which clears its state.
void resetDynamics(SmChannelStrip& strip) noexcept;
// Whether the strip runs its chain this block.
bool runsInserts(const SmChannelStrip& strip) noexcept;
