#pragma once
// The audio system over an engine of the test's own: every SM_* entry the audio system uses
// notes its call and answers what the test set (an engine that opens with 8 channels at
// 44100 Hz unless told otherwise). Warnings are noted by their text number; the registry is an
// empty memory store. Each test starts with no audio system and leaves none behind.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_open.h"
#include "audio/audio_data_layer.h"
#include "audio/system/audio_system.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_system_links.h"
#include "audio/system/audio_transport.h"
#include "audio/tracks/channel_records.h"
#include "drivers/common/drav_driver.h"
#include "platform/base/clock.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"
#include "shell/devices/device_registry.h"

struct FakeEngine {
    std::vector<std::string> calls;
    std::deque<int32_t> openAnswers;       // empty: opens
    std::deque<int32_t> errorBits;         // SM_error's answers, then 0
    std::string driverText;
    int32_t channels = 8;
    uint32_t rate = 44100;
    int32_t addAnswer = 1;
    int32_t ioAnswer = 1;
    int32_t clickAnswer = 1;
    int32_t scrubAnswer = 0;               // the scrub player is not there yet
    int32_t samplePos = 0;
    double positionAtNs = 0;
    int32_t timeCode = 0;
    int32_t resetAnswer = 1;
    int32_t driverAnswer = 1;
    std::vector<uint32_t> posits;
    // The disk: the first reads of a posit come in this many ms after it (-1: never).
    int32_t diskMs = 0;
    uint32_t positMs = 0;
    bool readsPending = false;
    int32_t readsLooks = 0;
    std::vector<double> startsAt;
    std::vector<std::pair<int32_t, int32_t>> clicks;        // sound, sample
    std::vector<std::pair<int32_t, int32_t>> stopClicks;
    std::vector<std::string> setupCalls;   // the setup's engine calls with their arguments
    int32_t monitorAnswer = 1;
    int32_t currentClock = -1;             // the source marked current; -1: none
    std::string driverName = "Wave Driver";
    SmOpenRecord lastOpen{};

    int count(const std::string& call) const
    {
        int n = 0;
        for (const auto& c : calls) n += c == call ? 1 : 0;
        return n;
    }
};

inline FakeEngine fake;

inline void install_fake_engine()
{
    fake = FakeEngine{};
    AudioEngineCalls& e = audio_engine;
    e.SM_open = [](SmOpenRecord* r) -> int32_t {
        fake.calls.push_back("open");
        if (r != nullptr) fake.lastOpen = *r;
        int32_t answer = 1;
        if (!fake.openAnswers.empty()) {
            answer = fake.openAnswers.front();
            fake.openAnswers.pop_front();
        }
        if (answer != 0 && r != nullptr) fake.channels = r->channels;
        return answer;
    };
    e.SM_close = [] { fake.calls.push_back("close"); };
    e.SM_error = [](int32_t* disk) -> int32_t {
        if (disk != nullptr) *disk = 0;
        if (fake.errorBits.empty()) return 0;
        const int32_t b = fake.errorBits.front();
        fake.errorBits.pop_front();
        return b;
    };
    e.SM_getDRAVError = [](char* text) {
        std::strcpy(text, fake.driverText.c_str());
        return text;
    };
    e.SM_install_feeder = [](SmSampleFeeder) -> int32_t { return 1; };
    e.SM_enableMultiprocessing = [](int32_t) -> int32_t { return -1; };
    e.SM_setAudioProcess = [](int32_t, int32_t) -> SmHostProcedure { return nullptr; };
    e.SM_setParamFeeder = [](SmAutomationFeeder) -> int32_t {
        fake.calls.push_back("setParamFeeder");
        return 1;
    };
    e.SM_suspendDRAVDriver = []() -> int32_t {
        fake.calls.push_back("suspend");
        return 1;
    };
    e.SM_resumeDRAVDriver = []() -> int32_t {
        fake.calls.push_back("resume");
        return 1;
    };
    e.SM_resetDRAVDriver = []() -> int32_t {
        fake.calls.push_back("reset");
        return fake.resetAnswer;
    };
    e.SM_setDRAVDriver = [](const char*, int32_t) -> int32_t {
        fake.calls.push_back("setDriver");
        return fake.driverAnswer;
    };
    e.SM_getSampleRates = [](uint32_t* current) -> int32_t {
        if (current != nullptr) *current = fake.rate;
        return 8;
    };
    e.SM_setSampleRate = [](uint32_t r) -> int32_t {
        fake.rate = r;
        return 1;
    };
    e.SM_addChannels = [](int32_t n) -> int32_t {
        fake.calls.push_back("addChannels " + std::to_string(n));
        if (fake.addAnswer != 0) fake.channels += n;
        return fake.addAnswer;
    };
    e.SM_removeChannels = [](int32_t n) -> int32_t {
        fake.calls.push_back("removeChannels " + std::to_string(n));
        fake.channels -= n;
        return 1;
    };
    e.SM_getNumChannels = []() -> int32_t { return fake.channels; };
    e.SM_setIoMemory = [](int32_t count, int32_t size) -> int32_t {
        fake.calls.push_back("setIoMemory " + std::to_string(count) + " " + std::to_string(size));
        return fake.ioAnswer;
    };
    e.SM_setStereo = [](int16_t c, int16_t on) -> int32_t {
        fake.calls.push_back("setStereo " + std::to_string(c) + " " + std::to_string(on));
        return 1;
    };
    e.SM_getDRAVTimeCode = []() -> int32_t { return fake.timeCode; };
    e.SM_start = []() -> int32_t {
        fake.calls.push_back("start");
        return 0;
    };
    e.SM_startAt = [](double ns) -> int32_t {
        fake.calls.push_back("startAt");
        fake.startsAt.push_back(ns);
        return 0;
    };
    e.SM_firstReadsReady = []() -> int32_t {
        ++fake.readsLooks;
        if (fake.readsPending && fake.diskMs >= 0 && plat::clock_ms() - fake.positMs >= uint32_t(fake.diskMs))
            fake.readsPending = false;
        return fake.readsPending ? 0 : 1;
    };
    e.SM_stop = []() -> int32_t {
        fake.calls.push_back("stop");
        return 0;
    };
    e.SM_posit = [](uint32_t p) -> int32_t {
        fake.calls.push_back("posit");
        fake.posits.push_back(p);
        fake.readsPending = true;
        fake.positMs = plat::clock_ms();
        return 0;
    };
    e.SM_get_samplepos = []() -> int32_t { return fake.samplePos; };
    e.SM_samplePosAtNanoSeconds = [](double) { return fake.positionAtNs; };
    e.SM_setTimeStamp = [](int32_t t) -> int32_t {
        fake.calls.push_back("timeStamp " + std::to_string(t));
        return t;
    };
    e.SM_locateParamFeeder = [](int32_t) -> int32_t { return 1; };
    e.SM_invalidate = [](int32_t) -> int32_t { return 1; };
    e.SM_periodic = []() -> int32_t {
        fake.calls.push_back("periodic");
        return 0;
    };
    e.SM_makeClick = [](const char*, const char*, int32_t, int32_t) -> int32_t { return fake.clickAnswer; };
    e.SM_click = [](int32_t sound, int32_t sample) -> int32_t {
        fake.clicks.push_back({sound, sample});
        return 1;
    };
    e.SM_clickInStop = [](int32_t sound, int32_t sample) -> int32_t {
        fake.stopClicks.push_back({sound, sample});
        return 1;
    };
    e.SM_setClickVolume = [](int32_t) -> int32_t { return 1; };
    e.SM_setAudioPriority = [](int32_t) -> int32_t { return 1; };
    e.SM_scrubFeedStart = [](int32_t, int32_t, SmSampleFeeder) -> int32_t {
        fake.calls.push_back("scrubStart");
        return fake.scrubAnswer;
    };
    e.SM_scrubFeedSetTime = [](int32_t t) -> int32_t { return t; };
    e.SM_scrubFeedEnd = []() -> int32_t {
        fake.calls.push_back("scrubEnd");
        return 1;
    };
    e.SM_setFileCacheOptions = [](int32_t mode, int32_t option) -> int32_t {
        fake.setupCalls.push_back("cache " + std::to_string(mode) + " " + std::to_string(option));
        return 1;
    };
    e.SM_setDRAVTimeCodeRead = [](int32_t offset, int16_t on) -> int32_t {
        fake.setupCalls.push_back("timecode " + std::to_string(offset) + " " + std::to_string(on));
        return 1;
    };
    e.SM_setDRAVMonitor = [](int16_t on) -> int32_t {
        fake.setupCalls.push_back("monitor " + std::to_string(on));
        return fake.monitorAnswer;
    };
    e.SM_setInsertsLatencyCompensation = [](int16_t on) -> int32_t {
        fake.setupCalls.push_back("latency " + std::to_string(on));
        return 1;
    };
    e.SM_getClockSources = [](DravClockSource* list, int32_t* count) -> int32_t {
        *count = 3;
        for (int32_t i = 0; i < 3; ++i) list[i].isCurrent = i == fake.currentClock ? 1 : 0;
        return 1;
    };
    e.SM_setClockSource = [](int32_t index) -> int32_t {
        fake.setupCalls.push_back("clock " + std::to_string(index));
        return 1;
    };
    e.SM_getCurrentDRAVDriverName = [](char* name) -> int32_t {
        std::strcpy(name, fake.driverName.c_str());
        return 1;
    };
}

class AudioSystemTest : public ::testing::Test {
protected:
    static inline std::vector<int32_t> texts;       // audio texts shown, by number
    static inline std::vector<std::string> midi;    // the MIDI transport's commands
    // The extension on the virtual clock, started by a client of the test's own.
    plat::VirtualClockScope clock_{1000, 1};
    MemClient client_{};
    int16_t key_ = 0;
    TmTimeRecord before_{};
    int16_t overviews_before_ = 1;

    void SetUp() override
    {
        overviews_before_ = overviews_enabled();   // the menu's switch; it goes back as it was
        ASSERT_TRUE(plat::reg::use_memory_store());
        // The text blocks load once: a test that ran without the language module left them empty.
        free_audio_file_texts();
        free_audio_texts();
        reset_audio_system_links();
        reset_device_registry_links();
        install_fake_engine();
        // The audio data layer's stores, which the program makes at start-up: the channels'
        // record folders come from them.
        ASSERT_EQ(create_audio_data_stores(), 1);
        texts.clear();
        midi.clear();
        audio_allowed = true;
        audio_hold.store(false);
        AudioSystemLinks& l = audio_system_links;
        l.audio_text = [](int32_t n) {
            static std::string last;
            last = std::to_string(n);
            return last.c_str();
        };
        // The text's number leads it (a rate or a name may follow); a driver's own text reads 0.
        l.show_warning = [](const char* text) { texts.push_back(std::atoi(std::string(text).substr(0, 5).c_str())); };
        l.midi_stop = [] { midi.push_back("stop"); };
        l.midi_continue = [] { midi.push_back("continue"); };
        l.midi_locate = [](int32_t p) { midi.push_back("locate " + std::to_string(p)); };
        l.midi_running = [] { return false; };
        l.sleep_ms = [](int32_t) {};
        l.pump_messages = [] { return true; };
        before_ = time_record();
        std::strcpy(client_.name, "AUDIOTEST");
        key_ = static_cast<int16_t>(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        time_record().frameType = 0;   // 1920 subframes a second
        time_record().time = 0;
    }

    void TearDown() override
    {
        destroy_audio_system();
        free_devices();
        free_audio_channels();
        reset_audio_system_links();
        reset_audio_engine_calls();
        MEM(1, static_cast<int>(key_));
        time_record() = before_;   // the extension has stopped: the record is as other tests know it
        set_overviews_enabled(overviews_before_);
    }

    // The audio system made and opened, the start-up reset sent.
    AAudioSystem& openAudio()
    {
        EXPECT_EQ(create_audio_system(), 1);
        EXPECT_NE(audio_system, nullptr);
        return *audio_system;
    }

    static int32_t send(int16_t code)
    {
        DeviceMessage m{};
        m.device = find_device(kAudioSystemKey);
        m.code = code;
        return send_device_message(&m);
    }
};
