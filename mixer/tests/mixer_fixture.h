#pragma once
// The mixer device over an engine of the test's own: every channel parameter, time stamp and
// stereo call the mixer makes is noted in one list, in order, as text; the bus set's engine
// calls are all accepted (2 input and 8 output ports). The device is "ORB Mixer" with its 56
// channels, reset, and the current mixer device; each test leaves no device, bus set or plug-in
// host behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "audio/system/audio_engine_calls.h"
#include "audio/system/channel_levels.h"
#include "audio/system/host_busses.h"
#include "audio/recording/recording.h"
#include "audio/tests/accepting_engine.h"
#include "devices/automation.h"
#include "framework/core/dependencies.h"
#include "framework/core/message_box.h"
#include "framework/ui/tests/input_test_support.h"
#include "framework/ui/values/value.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_engine.h"
#include "mixer/mixer_links.h"
#include "platform/win/tests/fixture.h"

inline std::vector<std::string> engine_calls;
inline int32_t engine_position = 0;
inline int32_t engine_input_ports = 2;

// The question handler of the tests: asked texts are kept, the answer is the one set.
inline int32_t question_answer = 1;
inline std::vector<std::string> questions_asked;
inline int32_t answer_question(const char* text, const char*, const char*, const char*)
{
    questions_asked.push_back(text);
    return question_answer;
}

inline std::string call_text(const char* name, std::initializer_list<int32_t> args)
{
    std::string s = name;
    for (int32_t a : args) s += " " + std::to_string(a);
    return s;
}

inline void install_mixer_test_engine()
{
    engine_calls.clear();
    engine_position = 0;
    engine_input_ports = 2;
    AudioEngineCalls& e = audio_engine;
    take_every_route(e);
    e.SM_setParam = [](int32_t c, int16_t kind, intptr_t v, int32_t v2, int32_t sub) {
        engine_calls.push_back(call_text("param", {c, kind, int32_t(v), v2, sub}));
    };
    e.SM_setSubmixerParam = [](int32_t c, int16_t kind, int32_t v, int32_t v2, int32_t sub) {
        engine_calls.push_back(call_text("sub", {c, kind, v, v2, sub}));
    };
    e.SM_setTimeStamp = [](int32_t t) -> int32_t {
        engine_calls.push_back(call_text("stamp", {t}));
        return t;
    };
    e.SM_setStereo = [](int16_t c, int16_t on) -> int32_t {
        engine_calls.push_back(call_text("stereo", {c, on}));
        return 1;
    };
    e.SM_monitor = [](int32_t on, int32_t c) -> int32_t {
        engine_calls.push_back(call_text("monitor", {on, c}));
        return 1;
    };
    e.SM_get_samplepos = []() -> int32_t { return engine_position; };
    e.SM_getNumChannels = []() -> int32_t { return 32; };
    e.SM_setParamFeeder = [](SmAutomationFeeder) -> int32_t { return 1; };
    e.SM_getNumPorts = [](int32_t* in, int32_t* out) -> int32_t {
        *in = engine_input_ports;
        *out = 8;
        return 1;
    };
    e.SM_getPortInfo = [](int16_t, int32_t, char* name, int16_t*) -> int32_t {
        std::strcpy(name, "Out");
        return 1;
    };
    e.SM_get_vu = [](int16_t) -> int32_t { return 0; };
    e.SM_getSubmixerVu = [](int32_t) -> int32_t { return 0; };
    mixer_engine.SM_lockAutomation = [](int16_t, int32_t, int32_t, int32_t) -> int32_t { return 1; };
    mixer_engine.SM_GetActivity = [](float* audio, float* disk) -> int32_t {
        *audio = 0;
        *disk = 0;
        return 0;
    };
    mixer_engine.SM_SetTimetest = [](int32_t) -> int32_t { return 1; };
}

// An automation object that keeps what it is asked to record.
class RecordingAutomation : public PAutomation {
public:
    struct Record {
        int32_t id;
        float normalized;
        uint8_t lock;
    };
    std::vector<Record> records;
    void record(double, int32_t id, float normalized, uint8_t lock) override { records.push_back({id, normalized, lock}); }
};

// Counts every change notification delivered to it.
class Watcher : public CmObject {
public:
    int32_t seen = 0;
    void update(CmObject*, int32_t) override { ++seen; }
    CmObject* clone() const override { return nullptr; }
};

class MixerTest : public wintest::DesktopTest {
public:
    ORBMixerDevice* device = nullptr;

    void SetUp() override
    {
        wintest::DesktopTest::SetUp();
        install_mixer_test_engine();
        make_host_busses();
        device = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
        mixer_device = device;
        device->reset();
        flush();
        engine_calls.clear();
    }
    void TearDown() override
    {
        set_question_handler(nullptr);
        reset_headless_message_boxes();
        for (uint16_t vk : {plat::win::Vk::Control, plat::win::Vk::Menu}) windowtest::press_key(vk, false);
        device->release();
        mixer_device = nullptr;
        free_host_busses();
        effect_host_free();
        channel_levels = AChannelLevels();
        monitor_state = AMonitorState();
        record_state.enabled.clearAll();
        mixer_links = MixerLinks{};
        reset_audio_engine_calls();
        reset_mixer_engine_calls();
        reset_mixer_meters();
        flush();
        wintest::DesktopTest::TearDown();
    }
    // Messages go to the headless list and questions to answer_question, answered "Yes".
    static void takeMessagesAndQuestions()
    {
        set_message_box_backend({});
        reset_headless_message_boxes();
        question_answer = 1;
        questions_asked.clear();
        set_question_handler(&answer_question);
    }
    static void flush()
    {
        if (gDependencies != nullptr) gDependencies->flushChanges();
    }
    ORBChannel& ch(int32_t n) { return *device->channel(n); }
    UValue& value(int32_t n, int32_t id) { return *ch(n).getParameter(id); }
    // A user's change, with the modifier keys held while it happens.
    void userSets(int32_t n, int32_t id, int32_t v, std::initializer_list<uint16_t> keys = {})
    {
        for (uint16_t k : keys) windowtest::press_key(k, true);
        value(n, id).setValueByUser(v);
        for (uint16_t k : keys) windowtest::press_key(k, false);
    }
    // The calls noted since the last look, then forgotten.
    std::vector<std::string> taken()
    {
        std::vector<std::string> out;
        out.swap(engine_calls);
        return out;
    }
    // The automation object the device and its channels record into.
    RecordingAutomation* recordInto()
    {
        auto* a = new RecordingAutomation();
        device->setAutomation(a);
        a->release();
        return a;
    }
};
