#pragma once
// Recording and monitoring over the engine's record channels: which channels are record
// enabled, punched in and have a record file (`ARecordState`), and input monitoring with its
// rule that one driver input feeds at most one monitoring or recording channel
// (`AMonitorState`). The routing they and the meters ask about (a channel's input and its
// driver port, which ports are on, the outputs and sub-mixer channels) comes from the bus set
// through `bus_answers`. User-interface thread.

#include <cstdint>

#include "audio/tracks/channel_bit_set.h"

struct SmReferenceRecord;

struct BusAnswers {
    int32_t (*channelInputPort)(int32_t channel);    // the driver input behind the channel
    bool (*isInputPortActive)(int32_t port);
    int32_t (*activeInputCount)();
    int32_t (*channelInput)(int32_t channel);        // its index among the active inputs
    bool (*setChannelInput)(int32_t channel, int32_t input);
    int32_t (*outputCount)();                        // active output ports
    int32_t (*outputMeter)(int32_t port);            // 15-bit peak
    int32_t (*subMixerCount)();
};
// The bus set's answers; until it fills them, the default set: every channel on the first
// input pair (input channel & 1), both ports of it on, the master pair out, no sub-mixers.
extern BusAnswers bus_answers;
void reset_bus_answers();

class ARecordState {
public:
    static constexpr int32_t kChannels = 64;
    enum Error : int32_t { kNone = 0, kNoChannelLeft = 1, kNoRecordFile = 2, kRefused = 3 };

    ARecordState();
    // Message 273: the channels of `requested` the engine accepted become the enabled set and
    // are written back; 1 when nothing failed.
    int32_t recordEnable(ChannelBitSet& requested);
    // Message 274: the enabled channels with a record file start; the recording set is
    // written back. 0 while recording is not allowed or when not all started.
    int32_t punchIn(ChannelBitSet& requested);
    // Message 275: the recording channels of the request stop. False while not allowed.
    bool punchOut(ChannelBitSet& requested);
    void punchOutAll();
    bool setRecordFile(int32_t channel, int32_t value, const char* path);
    void setStereoRecording(int32_t channel, bool on);
    bool isRecordingActive() const { return recording.any(); }
    // The poll's step: while the engine records, the tracks of each recording channel flash.
    void refreshRecordingDisplay() const;
    bool justRecordedStereo(int32_t channel) const;
    bool anyJustRecordedStereo() const;
    void setRecordFormat(int32_t format);
    // The song position in samples where the engine's last recording began, read at punch-out.
    int32_t triggerSample() const { return trigger_; }
    int32_t lastError() const { return lastError_; }

    ChannelBitSet enabled{kChannels};
    ChannelBitSet recording{kChannels};
    ChannelBitSet ready{kChannels};
    ChannelBitSet lastRecorded{kChannels};
    ChannelBitSet stereoPairs{kChannels};
    int32_t recordFormat = 2;
    bool recordingAllowed = false;

private:
    // The engine's record call for a set: the words above 32 channels, else the mask; the
    // channels the engine answered.
    ChannelBitSet recordCall(bool on, const ChannelBitSet& channels, bool* failed);

    int32_t trigger_ = 0;
    int32_t lastError_ = kNone;
};
extern ARecordState record_state;

// The record in which the engine publishes its transport moments (the record trigger among
// them); the audio system installs it in the engine when it opens.
SmReferenceRecord* audio_reference_record();
void install_audio_reference_record();

class AMonitorState {
public:
    static constexpr int32_t kChannels = 64;
    // Answers 1 when the program's monitoring switch is set or `on` was false.
    int32_t setMonitor(int32_t channel, bool on, bool force);
    void monitorAllOff();
    void monitorRestore();
    void setInputMeter(int32_t channel, bool on);
    bool inputMeter(int32_t channel) const { return meters.test(channel); }
    int32_t inputChanged(int32_t channel, int32_t input);
    bool setArmed(int32_t channel, bool on);
    void reconcile();

    ChannelBitSet monitoring{kChannels};
    ChannelBitSet wanted{kChannels};
    ChannelBitSet meters{kChannels};

private:
    // Switches off every other monitoring channel on the channel's port or an inactive one.
    bool clearOthersOnPort(int32_t channel);
};
extern AMonitorState monitor_state;

// The engine's audio channels (0 while it is closed).
int32_t recording_channel_count();
