// Exports whose work belongs to engine units not built yet: strip inserts and dynamics,
// parameters, the driver host's ports, rates and time code, the master processor, meters,
// tracks, recorder, scrub player and click. Each answers what the export answers
// while the engine is closed, which is all the engine can be until the driver host opens a
// driver: SM_open fails with 0x4300 before anything here could act. A unit replaces its
// entries here with its own when it is built.

#include <cstring>

#include "engine/api/engine_state.h"

namespace {
constexpr int32_t kRecordPathBytes = 260;   // the host's path buffer
}  // namespace

// Parameters and automation.
void SM_setParam(int32_t, int16_t, int32_t, int32_t, int32_t) {}

void SM_setSubmixerParam(int32_t, int16_t, int32_t, int32_t, int32_t) {}

int32_t SM_setParamFeeder(SmAutomationFeeder) {
    return 0;
}

int32_t SM_locateParamFeeder(int32_t) {
    return 0;
}

int32_t SM_lockAutomation(int16_t, int32_t, int32_t, int32_t) {
    return 0;
}

// Driver host: clock sources, rates, ports, positions, time code and monitoring.
int32_t SM_getClockSources(DravClockSource*, int32_t*) {
    return 0;
}

int32_t SM_getSampleRates(uint32_t*) {
    return 0;
}

int32_t SM_getPortInfo(int16_t, int32_t, char*, int16_t*) {
    return 0;
}

int32_t SM_setChannelInput(int32_t, int32_t) {
    return 0;
}

int32_t SM_getChannelInput(int32_t) {
    return 0;
}

int32_t SM_setPorts(const int16_t*, int32_t, int32_t) {
    return 0;
}

int32_t SM_getNumPorts(int32_t* inputs, int32_t* outputs) {
    if (inputs != nullptr) *inputs = 0;
    if (outputs != nullptr) *outputs = 0;
    return 0;
}

int32_t SM_getInputPort(int32_t) {
    return -1;   // no used inputs without a driver
}

int32_t SM_getOutputPort(int32_t) {
    return -1;   // no used outputs and no external buses
}

double SM_samplePosAtNanoSeconds(double) {
    return 0.0;
}

int32_t SM_getDRAVTimeCode() {
    return 0;
}

int32_t SM_setDRAVTimeCodeRead(int32_t, int16_t) {
    return 0;
}

int32_t SM_setDRAVMonitor(int16_t) {
    return 0;
}

// Master processor: send buses, host procedures, external buses, load figures.
int32_t SM_setFxBus(int32_t, int32_t) {
    return 0;
}

int32_t SM_getFxBus(int32_t) {
    return 0;
}

int32_t SM_setPreChannelsProc(SmHostProcedure) {
    return 0;
}

int32_t SM_addProcess(SmHostProcedure) {
    return 0;
}

int32_t SM_removeProcess(SmHostProcedure) {
    return 0;
}

void* SM_addExternalBus(float*) {
    return nullptr;
}

int32_t SM_removeExternalBus(float*) {
    return 0;
}

int32_t SM_processOffline(SmOfflineRecord*) {
    return 0;
}

int32_t SM_getAudioProcessYs(int32_t*, int32_t*) {
    return 0;
}

// Channel and submixer strips: inserts and dynamics; meters.
int32_t SM_setInsert(int32_t, int32_t, OrbPluginRecord*) {
    return 0;
}

int32_t SM_setSubMixerInsert(int32_t, int32_t, OrbPluginRecord*) {
    return 0;
}

int32_t SM_setChannelDynamics(int32_t, OrbPluginRecord*) {
    return 0;
}

int32_t SM_setChannelDynamicsActive(int32_t, int16_t) {
    return 0;
}

int32_t SM_setSubmixerChannelDynamics(int32_t, OrbPluginRecord*) {
    return 0;
}

int32_t SM_setSubmixerChannelDynamicsActive(int32_t, int16_t) {
    return 0;
}

int32_t SM_get_vu(int16_t) {
    return 0;
}

int32_t SM_getSubmixerVu(int32_t) {
    return 0;
}

int32_t SM_resetVus() {
    return 0;
}

// Tracks and segments, recorder, scrub player and click.
int32_t SM_add_segment(int16_t, const char*, int32_t, int32_t, int32_t, int32_t, uint16_t) {
    return 0;
}

int32_t SM_append_segment(SmSegmentRecord*) {
    return 0;
}

int32_t SM_remove_all_segments() {
    return 0;
}

int32_t SM_set_recfile(const char*, int32_t, int32_t) {
    return 0;
}

int32_t SM_get_recfile(char* path, int32_t* startOffset, int32_t) {
    if (path != nullptr) std::memset(path, 0, kRecordPathBytes);
    if (startOffset != nullptr) *startOffset = 0;
    return 0;
}

int32_t SM_getRecordedBytes(int32_t) {
    return 0;
}

int32_t SM_getRecordTriggerSamples() {
    return 0;
}

int32_t SM_setRecordReverseEndian(int16_t) {
    return 0;
}

int32_t SM_setRecordFormat(int32_t) {
    return 0;
}

int32_t SM_isRecording() {
    return 0;
}

int32_t SM_scrubFeedStart(int32_t, int32_t, SmSampleFeeder) {
    return 0;
}

int32_t SM_scrubFeedSetTime(int32_t) {
    return 0;
}

int32_t SM_scrubFeedEnd() {
    return 0;
}

int32_t SM_setClickVolume(int32_t) {
    return 0;
}

int32_t SM_click(int32_t, int32_t) {
    return 0;
}

int32_t SM_clickInStop(int32_t, int32_t) {
    return 0;
}
