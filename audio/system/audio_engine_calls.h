/*
 * Declares the table of function pointers through which the audio system reaches the engine. A
 * call such as audio_engine.SM_open(...) goes to whatever function stands in that entry at the
 * moment, so an entry can be exchanged without touching its callers. The table is one shared,
 * writable object, and reset_audio_engine_calls undoes such exchanges for the whole table at once.
 * The opening code calls its entries without a null check, so a replacement table has to fill the
 * ones its callers reach.
 */
#pragma once
// The engine calls of the audio system, one entry per SM_* function it uses. Every entry is the
// engine's own export; tests put an engine of their own in its place to see what the audio
// system asks and to give the answers a driver would.

#include <cstdint>

#include "engine/api/orbdll.h"

struct AudioEngineCalls {
    // Zero means the open failed; the opening code then asks SM_error whether the driver was the
    // cause before it tries smaller values.
    int32_t (*SM_open)(SmOpenRecord* record);
    void (*SM_close)();
    // The result is a set of bits, tested against kSmErrorDriver; a second code comes back through
    // the pointer.
    int32_t (*SM_error)(int32_t* queueError);
    // Writes into the caller's buffer and is given no length, so the buffer must have room for the
    // longest driver text. An empty text makes the caller use its own wording.
    char* (*SM_getDRAVError)(char* text);
    int32_t (*SM_install_feeder)(SmSampleFeeder feeder);
    int32_t (*SM_enableMultiprocessing)(int32_t on);
    // Mode 1 may hand back a procedure, which the audio system keeps and calls itself while it
    // waits in a buffer change; null means there is none.
    SmHostProcedure (*SM_setAudioProcess)(int32_t mode, int32_t value);
    int32_t (*SM_setParamFeeder)(SmAutomationFeeder feeder);
    int32_t (*SM_suspendDRAVDriver)();
    int32_t (*SM_resumeDRAVDriver)();
    int32_t (*SM_resetDRAVDriver)();
    int32_t (*SM_setDRAVDriver)(const char* name, int32_t window);
    // The current rate comes back through the pointer. The caller starts it at 0, which its range
    // check turns into the default rate.
    int32_t (*SM_getSampleRates)(uint32_t* current);
    int32_t (*SM_setSampleRate)(uint32_t rate);
    // Takes a difference, not a new total: going from 16 to 24 channels asks for 8. Zero means
    // failure, as it does for SM_removeChannels.
    int32_t (*SM_addChannels)(int32_t n);
    int32_t (*SM_removeChannels)(int32_t n);
    int32_t (*SM_getNumChannels)();
    int32_t (*SM_setIoMemory)(int32_t count, int32_t size);
    // The audio system passes the even first channel of a pair: for channels 6 and 7 the call gets
    // 6.
    int32_t (*SM_setStereo)(int16_t channel, int16_t on);
    int32_t (*SM_getDRAVTimeCode)();
    int32_t (*SM_start)();
    int32_t (*SM_startAt)(double nanoseconds);
    int32_t (*SM_firstReadsReady)();
    int32_t (*SM_stop)();
    int32_t (*SM_posit)(uint32_t samplePos);
    int32_t (*SM_get_samplepos)();
    double (*SM_samplePosAtNanoSeconds)(double nanoseconds);
    int32_t (*SM_setTimeStamp)(int32_t samplePos);
    int32_t (*SM_locateParamFeeder)(int32_t pos);
    int32_t (*SM_invalidate)(int32_t channel);
    int32_t (*SM_periodic)();
    int32_t (*SM_makeClick)(const char* firstFile, const char* secondFile, int32_t firstStart, int32_t secondStart);
    int32_t (*SM_click)(int32_t flag, int32_t position);
    int32_t (*SM_clickInStop)(int32_t flag, int32_t position);
    int32_t (*SM_setClickVolume)(int32_t volume);
    int32_t (*SM_setAudioPriority)(int32_t level);
    int32_t (*SM_scrubFeedStart)(int32_t channel, int32_t startPos, SmSampleFeeder feed);
    int32_t (*SM_scrubFeedSetTime)(int32_t time);
    int32_t (*SM_scrubFeedEnd)();
    int32_t (*SM_setFileCacheOptions)(int32_t mode, int32_t option);
    int32_t (*SM_setDRAVTimeCodeRead)(int32_t offset, int16_t on);
    int32_t (*SM_setDRAVMonitor)(int16_t on);
    int32_t (*SM_setInsertsLatencyCompensation)(int16_t on);
    int32_t (*SM_getClockSources)(DravClockSource* list, int32_t* count);
    int32_t (*SM_setClockSource)(int32_t index);
    int32_t (*SM_getCurrentDRAVDriverName)(char* name);
    int32_t (*SM_append_segment)(SmSegmentRecord* segment);
    void (*SM_setParam)(int32_t target, int16_t kind, intptr_t value, int32_t value2, int32_t sub);
    void (*SM_setSubmixerParam)(int32_t index, int16_t kind, int32_t value, int32_t value2, int32_t sub);
    int32_t (*SM_monitor)(int32_t on, int32_t channel);
    int32_t (*SM_enableInputVu)(int32_t channel, int16_t on);
    int32_t (*SM_record_enable)(int32_t on, int32_t channel);
    void (*SM_recordTracks)(int32_t on, uint32_t* masks);
    int32_t (*SM_record)(int32_t on, uint32_t mask);
    int32_t (*SM_getRecordTriggerSamples)();
    void (*SM_set_reference)(SmReferenceRecord* record);
    int32_t (*SM_set_recfile)(const char* path, int32_t startOffset, int32_t channel);
    int32_t (*SM_setRecordFormat)(int32_t format);
    int32_t (*SM_isRecording)();
    int32_t (*SM_get_vu)(int16_t which);
    int32_t (*SM_getSubmixerVu)(int32_t index);
    int32_t (*SM_resetVus)();
    double (*SM_getNanoSeconds)();
    int32_t (*SM_getLatencies)(int32_t* input, int32_t* output);
    int32_t (*SM_getNumPorts)(int32_t* inputs, int32_t* outputs);
    int32_t (*SM_setPorts)(const int16_t* ports, int32_t inputs, int32_t outputs);
    int32_t (*SM_setChannelBus)(int32_t channel, int32_t port);
    int32_t (*SM_setSubmixerChannelBus)(int32_t index, int32_t port);
    int32_t (*SM_setChannelFxBus)(int32_t channel, int32_t send, int32_t target);
    int32_t (*SM_setSubmixerChannelFxBus)(int32_t index, int32_t send, int32_t target);
    int32_t (*SM_setFxBus)(int32_t send, int32_t port);
    int32_t (*SM_setChannelInput)(int32_t channel, int32_t input);
    int32_t (*SM_addSubmixerChannel)(int32_t index);
    int32_t (*SM_removeSubmixerChannel)(int32_t index);
    int32_t (*SM_setSubMixerStereo)(int16_t index, int16_t on);
    int32_t (*SM_getPortInfo)(int16_t isOutput, int32_t port, char* name, int16_t* used);
    int32_t (*SM_get_recfile)(char* path, int32_t* startOffset, int32_t channel);
    int32_t (*SM_getRecordedBytes)(int32_t channel);
    int32_t (*SM_releaseFile)();
    int32_t (*SM_getDRAVDriverNames)(char** names, int32_t count);
    int32_t (*SM_callDRAVControlPanel)();
    int32_t (*SM_processOffline)(SmOfflineRecord* job);
};
extern AudioEngineCalls audio_engine;
// Puts the engine's exports back into every entry.
void reset_audio_engine_calls();
