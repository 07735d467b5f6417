#pragma once
// ORBLumAutomation: the audio mixer's automation. While writing is on, every change the user
// makes to a channel, to the master or to a plug-in is written into a lane of the song's mix
// automation; while reading is on, values played back from the lanes are put back onto the
// mixer's parameters. Playback arrives on the timer thread: its events wait in a lock-free
// ring and are applied on the user-interface thread's idle pass, so no value is set from the
// timer thread. The lane store is reached through mix_automation_lanes: the audio mix
// parameters (audio/tracks/automation_map.h), recorded by the sequencer's Audio Mix hanger; it opens
// for writing once the audio system has registered its map.

#include <array>
#include <atomic>
#include <cstdint>
#include "audio/tracks/automation_map.h"
#include "devices/automation.h"
#include "mixer/effect_host.h"

class FMessage;
class ORBMixerDevice;

// The lane store's entries. Lanes: a channel's parameter index 0..31 or plug-in offset
// 32..95, or a fixed lane 896.. of the master and the plug-ins. Times: -1 the song position.
struct MixAutomationLanes {
    // 1 open already, 2 opened now, 0 cannot open.
    int32_t (*begin_write)() = [] { return 0; };
    void (*end_write)() = [] {};
    void (*touch)(int32_t channel, int32_t slot, int32_t lane, bool on) = [](int32_t, int32_t, int32_t, bool) {};
    void (*write_lane)(int32_t lane, int32_t value, double time) = [](int32_t, int32_t, double) {};
    void (*write_channel)(int32_t channel, int32_t index, int32_t value, double time) = [](int32_t, int32_t, int32_t,
                                                                                           double) {};
    void (*write_channel_plugin)(int32_t channel, int32_t offset, int32_t value, double time) =
        [](int32_t, int32_t, int32_t, double) {};
    void (*write_master)(int32_t lane, int32_t value, double time) = [](int32_t, int32_t, double) {};
    // The sequencer's mix automation object: a played-back plug-in event for the engine.
    void (*apply_plugin_event)(int32_t code, int32_t value, int32_t channel, int32_t sub, int32_t a, int32_t b) =
        [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {};
};
extern MixAutomationLanes mix_automation_lanes;

// The lane store's operations as the mixer calls them, through mix_automation_lanes.
// 1 open already, 2 opened now (every lane's written marks cleared), 0 cannot open.
int32_t beginAutomationWrite();
void endAutomationWrite();
// Marks a channel's parameter index or a fixed lane held (on) or released.
void touchAutomation(int32_t channel, int32_t slot, int32_t lane, bool on);
// Touch, write and release of a fixed lane.
void writeAutomationLane(int32_t lane, int32_t value, double time);
void writeChannelAutomation(int32_t channel, int32_t index, int32_t value, double time);
void writeChannelPluginAutomation(int32_t channel, int32_t offset, int32_t value, double time);
void writeMasterAutomation(int32_t lane, int32_t value, double time);

// What the plug-in host and the lane player reach the automation by. The base ignores record
// and touch and hands apply on to the sink it holds, with the two arguments 1 and 0.
class AutomationSink {
public:
    explicit AutomationSink(AutomationSink* next = nullptr) : next_(next) {}
    virtual ~AutomationSink() = default;
    virtual void destroy() { delete this; }
    virtual void recordChange(int32_t, int32_t, int32_t, int32_t) {}
    virtual void apply(int32_t code, int32_t value, int32_t channel, int32_t sub);
    virtual void touchChange(bool, int32_t, int32_t, int32_t, int32_t) {}

private:
    AutomationSink* next_;
};

// Passes every played-back plug-in event to the sequencer's mix automation.
class PluginAutomationForwarder : public AutomationSink {
public:
    void apply(int32_t code, int32_t value, int32_t channel, int32_t sub) override;
};

class ORBLumAutomation : public AutomationSink, public PAutomation, public EffectAutomationRecorder,
                         public AutomationReceiver {
    CM_DECLARE_CLASS(ORBLumAutomation, PAutomation)
public:
    static constexpr int32_t kRingSize = 1024;

    ORBLumAutomation();
    explicit ORBLumAutomation(ORBMixerDevice* device);
    ORBLumAutomation(const ORBLumAutomation& other);
    ORBLumAutomation& operator=(const ORBLumAutomation&) = delete;
    ~ORBLumAutomation() override;

    // The switches' user changes: writing opens and closes the lanes, reading follows.
    void update(CmObject* subject, int32_t code) override;
    // The idle pass applies the events that playback left.
    int32_t handleMessage(FMessage& message) override;
    // A changed parameter of a channel (the current automation channel) or of the master.
    void record(double time, int32_t id, float normalized, uint8_t lock) override;
    void recordParameter(double time, int32_t id, float normalized, bool held)
    {
        record(time, id, normalized, uint8_t(held ? 1 : 0));
    }
    void recordPluginChange(int32_t type, int32_t value, int32_t slot, int32_t parameter);
    void touchPluginParameter(bool on, int32_t type, int32_t channel, int32_t slot, int32_t parameter);
    // From the lane player, any thread: queued for the idle pass.
    void applyEvent(int32_t code, int32_t value, int32_t channel, int32_t sub);
    // Applies the queued events now (user-interface thread).
    void applyPendingEvents();
    void stopWriting();

    // The sink and the host's recorder entries; the sink's end is the object's release.
    void destroy() override { release(); }
    void recordChange(int32_t type, int32_t value, int32_t slot, int32_t parameter) override
    {
        recordPluginChange(type, value, slot, parameter);
    }
    void apply(int32_t code, int32_t value, int32_t channel, int32_t sub) override { applyEvent(code, value, channel, sub); }
    void touchChange(bool on, int32_t type, int32_t channel, int32_t slot, int32_t parameter) override
    {
        touchPluginParameter(on, type, channel, slot, parameter);
    }
    void record(int32_t code, int32_t value, int32_t index, int32_t parameter) override
    {
        recordPluginChange(code, value, index, parameter);
    }
    void touch(bool touched, int32_t code, int32_t index, int32_t slot, int32_t parameter) override
    {
        touchPluginParameter(touched, code, index, slot, parameter);
    }
    bool reading() const override { return readingOn_.load(std::memory_order_acquire); }
    // Played mixer automation from the audio system's map (plain and timed), by the same codes.
    bool automationReading() const override { return reading(); }
    void receiveAutomation(int32_t kind, int32_t value, int32_t channel, int32_t subIndex) override
    {
        applyEvent(kind, value, channel, subIndex);
    }
    bool writing() const override { return writingOn_; }

    // The mixer parameter of a playback event code, 0 for none.
    static int32_t automationEventCode(int32_t code);
    static ORBLumAutomation* current();
    PluginAutomationForwarder* forwarder() const { return forwarder_; }

private:
    struct Event {
        int32_t code, value, channel, sub;
    };
    void applyNow(const Event& e);
    ORBMixerDevice* device_ = nullptr;   // not counted
    PluginAutomationForwarder* forwarder_ = nullptr;
    bool writingOn_ = false;
    std::atomic<bool> readingOn_{false};
    std::array<Event, kRingSize> ring_{};
    std::atomic<uint32_t> head_{0};   // written by the producer
    std::atomic<uint32_t> tail_{0};   // written by the consumer
};
