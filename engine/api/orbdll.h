#pragma once
// ORBDLL, the audio engine: its flat interface of 119 SM_* functions. The host opens the
// engine once with SM_open, drives it from its own threads and callbacks, reads the
// gathered failures with SM_error and closes it with SM_close. There is one engine per
// process. Results are 32-bit integers: 1 or 0 for success, positions in samples, failures
// as SmErrorBits (api/errors.h). Host values run 0..32767 with 0x4000 as unity gain. While
// the engine is closed almost every call does nothing and answers 0.

#include <cstddef>
#include <cstdint>

#include "platform/base/export.h"

// The host's open request. It crosses the library boundary as 64 packed bytes; the engine
// reads them all and writes the settled values back into the first three fields.
#pragma pack(push, 1)
struct SmOpenRecord {
    int16_t channels;      // audio channels to create, 0..64
    int16_t reserved0;
    int16_t fileBuffers;   // disk file buffers; below 1: channels x 8
    int32_t bufferBytes;   // bytes per file buffer; below 1: 0x8000; else a multiple of 512
    int32_t window;        // window handle given to the driver when it opens
    uint8_t reserved[50];
};
#pragma pack(pop)
static_assert(sizeof(SmOpenRecord) == 64);
static_assert(offsetof(SmOpenRecord, fileBuffers) == 4);
static_assert(offsetof(SmOpenRecord, bufferBytes) == 6);
static_assert(offsetof(SmOpenRecord, window) == 10);

// Transport moments that the engine publishes for the host, which owns the record and
// installs it with SM_set_reference. Host clock values are read from *hostClock.
struct SmReferenceRecord {
    const int32_t* hostClock;      // filled by the host; must point to a readable word
    int32_t clockAtPosition;       // host clock at the published position
    int32_t clockAfterStart;       // host clock after a start
    int32_t unused0;
    int32_t clockAtPunch;          // host clock at a punch in or out
    int32_t publishedPosition;     // samples: first processed block, then the position
    int32_t startResult;           // the result of the last start
    int32_t unused1;
    int32_t recordPosition;        // samples: where recording began
};

// One playback segment from the host (SM_append_segment and the host's feeder). It crosses the
// library boundary, so its layout is fixed (pointers at their natural 64-bit width); the
// engine reads its fields and writes only `kind`.
struct SmSegmentRecord {
    double rate;           // sample rate of the file
    const char* path;      // file path, null for silence
    int32_t channel;       // the track (engine channel index)
    int32_t start;         // samples: track position of the first sample
    int32_t fileOffset;    // sample frame in the file where the audio begins
    int32_t length;        // samples; 0 or less is ignored
    int32_t dataOffset;    // bytes: offset of sample frame 0 in the file
    int32_t bits;          // bits per sample
    uint16_t kind;         // 2 mono file, 4 stereo file; every other value is made 0 (silence)
    uint16_t swapped;      // non-zero: samples in the other byte order
    float gainLeft;
    float gainRight;
};
static_assert(sizeof(SmSegmentRecord) == 56);
static_assert(offsetof(SmSegmentRecord, channel) == 16);
static_assert(offsetof(SmSegmentRecord, kind) == 40);
static_assert(offsetof(SmSegmentRecord, gainRight) == 48);

// An offline mixdown job (SM_processOffline). The host owns the record; the engine only reads
// it. Fields keep their order at their natural width.
using SmOfflineProgress = void (*)(int32_t position, int32_t frames);
// which: 0 the first (or only) destination, 1 the second; not 0 = accepted.
using SmOfflineWrite = int16_t (*)(int16_t which, void* bytes, int32_t byteCount);
struct SmOfflineRecord {
    SmOfflineProgress progress;   // before every rendered block; may be null
    SmOfflineWrite write;         // may be null: the mix is rendered and nothing is written out
    int32_t start;                // first sample position rendered
    int32_t end;                  // rendering stops here
    uint32_t sourceRate;          // the engine's rate, Hz
    uint32_t targetRate;          // the file's rate, Hz
    int32_t sampleBytes;          // 1, 2 or 3
    int16_t mono;                 // not 0: one channel, left x left factor + right x right factor
    int16_t interleaved;          // not 0: stereo frames interleaved into the first destination
    int16_t littleEndian;         // not 0: little-endian 16- and 24-bit samples
    int16_t monitor;              // not 0: the driver plays the rendered blocks (16-bit separate only)
    int16_t unsignedBytes;        // not 0: offset-binary 8-bit samples
};
static_assert(offsetof(SmOfflineRecord, start) == 16);
static_assert(offsetof(SmOfflineRecord, mono) == 36);
static_assert(offsetof(SmOfflineRecord, unsignedBytes) == 44);
struct OrbPluginRecord;
struct DravClockSource;

using SmSampleFeeder = int32_t (*)(int32_t, int32_t, int32_t);
using SmAutomationFeeder = int32_t (*)(int32_t from, int32_t to);
using SmHostProcedure = void (*)();   // pre-channels, process list, external process

// Engine, errors and threads
LUMISEL_EXPORT_C int32_t SM_open(SmOpenRecord* record);
LUMISEL_EXPORT_C void SM_close();
LUMISEL_EXPORT_C int32_t SM_error(int32_t* queueError);
LUMISEL_EXPORT_C int32_t SM_setAudioPriority(int32_t level);
LUMISEL_EXPORT_C int32_t SM_periodic();
LUMISEL_EXPORT_C double SM_getNanoSeconds();

// Transport, positions and recording
LUMISEL_EXPORT_C int32_t SM_start();
LUMISEL_EXPORT_C int32_t SM_startNow();
LUMISEL_EXPORT_C int32_t SM_startAt(double nanoseconds);
// 1 once a start would play the located position's first quarter second from the disk: no
// located playback track still waits for its reads (or the transport is not located); 0 while
// one does, and when closed. A host that starts timed to its own clock asks it before.
LUMISEL_EXPORT_C int32_t SM_firstReadsReady();
LUMISEL_EXPORT_C int32_t SM_stop();
LUMISEL_EXPORT_C int32_t SM_posit(uint32_t samplePos);
LUMISEL_EXPORT_C int32_t SM_getPosition();
LUMISEL_EXPORT_C int32_t SM_get_samplepos();
LUMISEL_EXPORT_C void SM_set_reference(SmReferenceRecord* record);
LUMISEL_EXPORT_C int32_t SM_releaseFile();
LUMISEL_EXPORT_C int32_t SM_record(int32_t on, uint32_t mask);
LUMISEL_EXPORT_C void SM_recordTracks(int32_t on, uint32_t* masks);
LUMISEL_EXPORT_C int32_t SM_record_enable(int32_t on, int32_t channel);
LUMISEL_EXPORT_C int32_t SM_monitor(int32_t on, int32_t channel);

// Channels and submixer channels
LUMISEL_EXPORT_C int32_t SM_addChannels(int32_t n);
LUMISEL_EXPORT_C int32_t SM_removeChannels(int32_t n);
LUMISEL_EXPORT_C int32_t SM_getNumChannels();
LUMISEL_EXPORT_C int32_t SM_addSubmixerChannel(int32_t index);
LUMISEL_EXPORT_C int32_t SM_removeSubmixerChannel(int32_t index);
LUMISEL_EXPORT_C int32_t SM_getNumSubmixerChannels();
LUMISEL_EXPORT_C int32_t SM_setSubMixerChannelAccessed(int32_t index);
LUMISEL_EXPORT_C int32_t SM_setStereo(int16_t channel, int16_t on);
LUMISEL_EXPORT_C int32_t SM_setSubMixerStereo(int16_t index, int16_t on);
LUMISEL_EXPORT_C int32_t SM_setIoMemory(int32_t count, int32_t size);
LUMISEL_EXPORT_C int32_t SM_install_feeder(SmSampleFeeder feeder);
LUMISEL_EXPORT_C int32_t SM_invalidate(int32_t channel);
LUMISEL_EXPORT_C int32_t SM_setInsertsLatencyCompensation(int16_t on);

// Parameters and automation
// value is pointer-wide: kind 19 hands over a plug-in record.
LUMISEL_EXPORT_C void SM_setParam(int32_t target, int16_t kind, intptr_t value, int32_t value2, int32_t sub);
LUMISEL_EXPORT_C void SM_setSubmixerParam(int32_t index, int16_t kind, int32_t value, int32_t value2, int32_t sub);
LUMISEL_EXPORT_C int32_t SM_setParamFeeder(SmAutomationFeeder feeder);
LUMISEL_EXPORT_C int32_t SM_setTimeStamp(int32_t samplePos);
LUMISEL_EXPORT_C int32_t SM_locateParamFeeder(int32_t pos);
LUMISEL_EXPORT_C int32_t SM_lockAutomation(int16_t kind, int32_t on, int32_t target, int32_t sub);

// Driver, ports, rates and time code
LUMISEL_EXPORT_C int32_t SM_setDRAVDriver(const char* name, int32_t window);
LUMISEL_EXPORT_C int32_t SM_resetDRAVDriver();
LUMISEL_EXPORT_C int32_t SM_suspendDRAVDriver();
LUMISEL_EXPORT_C int32_t SM_resumeDRAVDriver();
LUMISEL_EXPORT_C int32_t SM_callDRAVControlPanel();
LUMISEL_EXPORT_C char* SM_getDRAVError(char* text);
LUMISEL_EXPORT_C int32_t SM_getDRAVDriverNames(char** names, int32_t count);
LUMISEL_EXPORT_C int32_t SM_getCurrentDRAVDriverName(char* name);
LUMISEL_EXPORT_C int32_t SM_issueDravCommand(int32_t selector, void* arg);
LUMISEL_EXPORT_C int32_t SM_setClockSource(int32_t index);
LUMISEL_EXPORT_C int32_t SM_getClockSources(DravClockSource* list, int32_t* count);
LUMISEL_EXPORT_C int32_t SM_setSampleRate(uint32_t rate);
LUMISEL_EXPORT_C int32_t SM_getSampleRates(uint32_t* current);
LUMISEL_EXPORT_C int32_t SM_getPortInfo(int16_t isOutput, int32_t port, char* name, int16_t* used);
LUMISEL_EXPORT_C int32_t SM_setChannelInput(int32_t channel, int32_t input);
LUMISEL_EXPORT_C int32_t SM_getChannelInput(int32_t channel);
LUMISEL_EXPORT_C int32_t SM_setPorts(const int16_t* ports, int32_t inputs, int32_t outputs);
LUMISEL_EXPORT_C int32_t SM_getNumPorts(int32_t* inputs, int32_t* outputs);
LUMISEL_EXPORT_C int32_t SM_getInputPort(int32_t input);
LUMISEL_EXPORT_C int32_t SM_getOutputPort(int32_t output);
LUMISEL_EXPORT_C int32_t SM_setLatencies(int32_t input, int32_t output);
LUMISEL_EXPORT_C int32_t SM_getLatencies(int32_t* input, int32_t* output);
LUMISEL_EXPORT_C int32_t SM_getBlockSize();
LUMISEL_EXPORT_C double SM_samplePosAtNanoSeconds(double nanoseconds);
LUMISEL_EXPORT_C int32_t SM_getDRAVTimeCode();
LUMISEL_EXPORT_C int32_t SM_setDRAVTimeCodeRead(int32_t offset, int16_t on);
LUMISEL_EXPORT_C int32_t SM_setDRAVMonitor(int16_t on);

// Master processor
LUMISEL_EXPORT_C int32_t SM_setFxBus(int32_t send, int32_t port);
LUMISEL_EXPORT_C int32_t SM_getFxBus(int32_t send);
LUMISEL_EXPORT_C int32_t SM_setPreChannelsProc(SmHostProcedure procedure);
LUMISEL_EXPORT_C int32_t SM_addProcess(SmHostProcedure procedure);
LUMISEL_EXPORT_C int32_t SM_removeProcess(SmHostProcedure procedure);
LUMISEL_EXPORT_C void SM_setExternalProcess(SmHostProcedure procedure);
LUMISEL_EXPORT_C void* SM_addExternalBus(float* samples);
LUMISEL_EXPORT_C int32_t SM_removeExternalBus(float* samples);
LUMISEL_EXPORT_C float* SM_getMasterBuffer(int32_t index);
LUMISEL_EXPORT_C float* SM_getSendBuffer(int32_t send);
LUMISEL_EXPORT_C int32_t SM_processSubmixer(int32_t first, int32_t last, int32_t frames);
LUMISEL_EXPORT_C int32_t SM_processOffline(SmOfflineRecord* job);
LUMISEL_EXPORT_C SmHostProcedure SM_setAudioProcess(int32_t mode, int32_t value);
LUMISEL_EXPORT_C int32_t SM_enableMultiprocessing(int32_t on);
LUMISEL_EXPORT_C int32_t SM_getAudioProcessYs(int32_t* a, int32_t* b);
LUMISEL_EXPORT_C int32_t SM_SetTimetest(int32_t on);
LUMISEL_EXPORT_C int32_t SM_GetActivity(float* audioLoad, float* diskLoad);

// Channel strips and meters
LUMISEL_EXPORT_C int32_t SM_setChannelBus(int32_t channel, int32_t port);
LUMISEL_EXPORT_C int32_t SM_getChannelBus(int32_t channel);
LUMISEL_EXPORT_C int32_t SM_setChannelFxBus(int32_t channel, int32_t send, int32_t target);
LUMISEL_EXPORT_C int32_t SM_getChannelFxBus(int32_t channel, int32_t send);
LUMISEL_EXPORT_C int32_t SM_setSubmixerChannelBus(int32_t index, int32_t port);
LUMISEL_EXPORT_C float* SM_getSubmixerChannelBus(int32_t index);
LUMISEL_EXPORT_C int32_t SM_setSubmixerChannelFxBus(int32_t index, int32_t send, int32_t target);
LUMISEL_EXPORT_C int32_t SM_setInsert(int32_t channel, int32_t slot, OrbPluginRecord* plugin);
LUMISEL_EXPORT_C int32_t SM_setSubMixerInsert(int32_t index, int32_t slot, OrbPluginRecord* plugin);
LUMISEL_EXPORT_C int32_t SM_setChannelDynamics(int32_t channel, OrbPluginRecord* record);
LUMISEL_EXPORT_C int32_t SM_setChannelDynamicsActive(int32_t channel, int16_t on);
LUMISEL_EXPORT_C int32_t SM_setSubmixerChannelDynamics(int32_t index, OrbPluginRecord* record);
LUMISEL_EXPORT_C int32_t SM_setSubmixerChannelDynamicsActive(int32_t index, int16_t on);
LUMISEL_EXPORT_C int32_t SM_getEqCoeffs(int32_t channel, int32_t band, double* out);
LUMISEL_EXPORT_C int32_t SM_getSubMixerEqCoeffs(int32_t index, int32_t band, double* out);
LUMISEL_EXPORT_C int32_t SM_get_vu(int16_t which);
LUMISEL_EXPORT_C int32_t SM_getSubmixerVu(int32_t index);
LUMISEL_EXPORT_C int32_t SM_resetVus();
LUMISEL_EXPORT_C int32_t SM_enableInputVu(int32_t channel, int16_t on);

// Tracks, segments, recorder, disk, scrub and click
LUMISEL_EXPORT_C int32_t SM_add_segment(int16_t channel, const char* path, int32_t start, int32_t fileOffset,
                                        int32_t length, int32_t dataOffset, uint16_t kind);
LUMISEL_EXPORT_C int32_t SM_append_segment(SmSegmentRecord* segment);
LUMISEL_EXPORT_C int32_t SM_remove_all_segments();
LUMISEL_EXPORT_C int32_t SM_set_recfile(const char* path, int32_t startOffset, int32_t channel);
LUMISEL_EXPORT_C int32_t SM_get_recfile(char* path, int32_t* startOffset, int32_t channel);
LUMISEL_EXPORT_C int32_t SM_getRecordedBytes(int32_t channel);
LUMISEL_EXPORT_C int32_t SM_getRecordTriggerSamples();
LUMISEL_EXPORT_C int32_t SM_setRecordReverseEndian(int16_t on);
LUMISEL_EXPORT_C int32_t SM_setRecordFormat(int32_t format);
LUMISEL_EXPORT_C int32_t SM_isRecording();
LUMISEL_EXPORT_C int32_t SM_setFileCacheOptions(int32_t mode, int32_t option);
LUMISEL_EXPORT_C int32_t SM_scrubFeedStart(int32_t channel, int32_t startPos, SmSampleFeeder feed);
LUMISEL_EXPORT_C int32_t SM_scrubFeedSetTime(int32_t time);
LUMISEL_EXPORT_C int32_t SM_scrubFeedEnd();
LUMISEL_EXPORT_C int32_t SM_makeClick(const char* firstFile, const char* secondFile, int32_t firstStart,
                                      int32_t secondStart);
LUMISEL_EXPORT_C int32_t SM_setClickVolume(int32_t volume);
LUMISEL_EXPORT_C int32_t SM_click(int32_t flag, int32_t position);
LUMISEL_EXPORT_C int32_t SM_clickInStop(int32_t flag, int32_t position);
