/*
 * Stands in for the services the driver object calls, so a test can steer the driver and then read
 * back what it did. A test fills the public fields first; the overrides hand those values to the
 * driver and append a line to written for what it stores. Answer lists are used up from the front,
 * one entry per call, and an empty list gives a fixed default. With realDialogs or realTest set,
 * the calls go to the driver's own dialogs or configuration test instead of the script.
 */
#pragma once
// Surroundings of the wave driver object in tests: the fake wave engine, preset port lists
// and settings, and a record of what the driver wrote and showed.

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/common/tests/fake_wave_engine.h"
#include "drivers/wave/driver_services.h"
#include "drivers/wave/port_configuration.h"
#include "drivers/wave/setup_dialogs.h"

class TestServices final : public DravMmeServices {
public:
    const WaveEngine* engine() override { return &fake::kEngine; }
    uint32_t openDriverKey() override { return keyError; }
    // Both lists are filled even when loadError is set, so a test can combine an error with ports.
    // The records are fresh array allocations that replace the old pointer without freeing it, so
    // freePortLists has to run before the same lists are loaded again.
    uint32_t loadConfiguration(DravMmeConfiguration& c, PortList lists[kPortListCount]) override {
        c = config;
        fill(lists[0], outputs, 2);
        fill(lists[1], inputs, 1);
        return loadError;
    }
    void freePortLists(PortList lists[kPortListCount]) override {
        for (int i = 0; i < kPortListCount; ++i) {
            delete[] lists[i].records;
            // Resetting the list drops the freed pointer and the count along with it.
            lists[i] = PortList{};
        }
    }
    void writeOptions(int32_t options, int32_t rate) override { written.push_back("options " + std::to_string(options) + " " + std::to_string(rate)); }
    void writeSyncTest(int32_t status, bool oneShot) override {
        written.push_back("sync test " + std::to_string(status) + (oneShot ? " once" : ""));
    }
    void writeAlert(int32_t alert) override { written.push_back("alert " + std::to_string(alert)); }
    // The numbers and the text agree: high 0x00010001 is 1.1 and low 0x00020000 is 2.0, which
    // together read 1.1.2.0.
    void moduleVersion(uint32_t* high, uint32_t* low, char text[32]) override {
        *high = 0x00010001;
        *low = 0x00020000;
        std::snprintf(text, 32, "1.1.2.0");
    }
    void messageBox(uint32_t, const char* text, const char*) override { boxes.emplace_back(text); }
    // The call is counted before the branch, so setupShown covers real and scripted dialogs alike.
    // The scripted path applies the preset edits before it answers, whatever the answer is; with
    // no answer left it returns -1. The real path ignores the presets and leaves dialogWord alone.
    int32_t runSetupDialog(DravMmeDriver& driver, PortList* lists, int32_t* options, int32_t* rate,
                           int32_t* dialogWord) override {
        ++setupShown;
        if (realDialogs) return ::runSetupDialog(driver, lists, options, rate);
        if (setupOptions) *options = *setupOptions;
        if (setupRate) *rate = setupRate;
        // List 0 holds the outputs, as loadConfiguration fills it; the edit is skipped when there
        // is none.
        if (editOutput && lists[0].count) lists[0].records[0].bufferCount = 8;
        *dialogWord |= setupMarks;
        return setupAnswers.empty() ? -1 : next(setupAnswers);
    }
    int32_t runAdvancedOptions(DravMmeDriver& driver, PortList* lists, int32_t* options, int32_t* rate) override {
        if (realDialogs) return ::runAdvancedOptions(driver, lists, options, rate);
        return advancedAnswers.empty() ? 0 : next(advancedAnswers);
    }
    // Adds one entry to savedActive for each "ports" line in written, in the same order. Three
    // ports with the middle one inactive give "101"; a list without records gives an empty string.
    void savePortList(const PortList& list, bool withOrder) override {
        written.push_back(std::string("ports ") + (list.direction == 1 ? "in" : "out") + (withOrder ? " with order" : ""));
        std::string active;
        for (uint16_t i = 0; list.records && i < list.count; ++i) active += list.records[i].active ? '1' : '0';
        savedActive.push_back(active);
    }
    SelfTest& selfTest() override { return realTest ? *realTest : test; }
    // The real presets while the real dialogs run; else a name a test sets.
    std::string currentPresetName() override {
        if (!realDialogs) return preset;
        char name[kPresetNameBytes];
        // A failed read gives the empty name, which stands for Custom here and in restorePreset.
        return readCurrentPresetName(name, sizeof name) == 0 ? name : "";
    }
    void restorePreset(const std::string& name) override {
        written.push_back("preset " + (name.empty() ? std::string("Custom") : name));
        if (realDialogs) restoreCurrentPreset(name.empty() ? nullptr : name.c_str());
    }
    void markPresetCustom() override { written.push_back("preset custom"); }
    // The request is recorded before the outcome is decided, so a failed detection shows up in
    // written too. With detectedFrames at 0 it returns -1 and leaves the port unchanged.
    int32_t runDetectionDialog(DravMmeDriver&, uint32_t, WavePortSettings& port, int32_t rate) override {
        written.push_back("detect " + std::to_string(rate));
        if (!detectedFrames) return -1;
        port.bufferFrames[3] = detectedFrames;   // the 44.1 kHz entry
        return 0;
    }

    // The test's prompts and verdicts, answered from a script; what the driver looked like
    // at each run is kept.
    struct ScriptedTest final : SelfTest {
        TestServices* owner = nullptr;
        std::vector<int32_t> promptKinds;
        int32_t promptAnswer = 0, alertAfterPrompt = -1;
        std::vector<int32_t> verdicts;   // one per run; empty: passed
        int32_t prepared = 0, released = 0;
        struct Run {
            int32_t showFailure, stopAtFirstLoss, frames;
        };
        std::vector<Run> runs;
        int32_t prompt(DravDriver*, int32_t kind, int32_t* alert) override {
            promptKinds.push_back(kind);
            // Any value from 0 up replaces the driver's alert; the default -1 leaves it as it was.
            if (alertAfterPrompt >= 0) *alert = alertAfterPrompt;
            return promptAnswer;
        }
        // Succeeds only for a duration of 30000 ms and a driver that can count its channels at
        // that moment. Failed attempts are counted as well, so prepared and released can differ.
        int32_t prepare(DravDriver* d, int32_t ms) override {
            ++prepared;
            int32_t in, out;
            return ms == 30000 && d->countChannels(&in, &out) == DRAV_OK ? 0 : -1;
        }
        int32_t run(uint32_t, DravDriver* d, int32_t showFailure, int32_t stopAtFirstLoss) override;
        // The comma expression counts the call and returns 0.
        int32_t release(DravDriver*) override { return ++released, 0; }
    } test;

    uint32_t keyError = 0, loadError = 0;
    DravMmeConfiguration config;
    std::vector<WavePortSettings> outputs, inputs;
    std::vector<std::string> written, boxes;
    std::vector<int32_t> setupAnswers, advancedAnswers;
    // Not owned: the integer must live until the dialog has run. Being a pointer, it can set the
    // options to 0, whereas a setupRate of 0 means leave the rate alone.
    const int32_t* setupOptions = nullptr;
    int32_t setupRate = 0, setupMarks = 0, setupShown = 0, detectedFrames = 0;
    bool editOutput = false;
    std::vector<std::string> savedActive;   // per stored list: its ports' active flags
    std::string preset;                // the current preset's name ("": Custom)
    bool realDialogs = false;          // the setup dialogs themselves, on the headless desktop
    plat::ModuleRef texts;             // where the driver's texts and dialogs come from
    plat::ModuleRef textModule() override { return texts; }
    SelfTest* realTest = nullptr;      // the driver's own configuration test instead of the script

    TestServices() { test.owner = this; }

private:
    // The list must not be empty, since front() has no element to return then; callers check
    // first.
    static int32_t next(std::vector<int32_t>& answers) {
        const int32_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    static void fill(PortList& list, const std::vector<WavePortSettings>& records, uint16_t direction) {
        list = PortList{};
        list.direction = direction;
        list.count = uint16_t(records.size());
        // One record more than count is allocated, so even an empty list gets a records pointer
        // that is not null.
        list.records = new WavePortSettings[records.size() + 1];
        for (size_t i = 0; i < records.size(); ++i) list.records[i] = records[i];
    }
};

// Buffer sizes are read at the time of the run, so each entry in runs shows the preferred size the
// driver had then. Verdicts {1, 0} make the first run return 1 and the second 0; later runs return
// 0 because the list is empty.
inline int32_t TestServices::ScriptedTest::run(uint32_t, DravDriver* d, int32_t showFailure, int32_t stopAtFirstLoss) {
    int32_t least = 0, most = 0, preferred = 0, step = 0;
    d->readBufferSizes(&least, &most, &preferred, &step);
    runs.push_back({showFailure, stopAtFirstLoss, preferred});
    const int32_t verdict = verdicts.empty() ? 0 : verdicts.front();
    if (!verdicts.empty()) verdicts.erase(verdicts.begin());
    return verdict;
}
