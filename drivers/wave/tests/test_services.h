#pragma once
// Surroundings of the wave driver object in tests: the fake wave engine, preset port lists
// and settings, and a record of what the driver wrote and showed.

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/common/tests/fake_wave_engine.h"
#include "drivers/wave/driver_services.h"

class TestServices final : public DravMmeServices {
public:
    const WaveEngine* engine() override { return &fake::kEngine; }
    uint32_t openDriverKey() override { return keyError; }
    uint32_t loadConfiguration(DravMmeConfiguration& c, PortList lists[kPortListCount]) override {
        c = config;
        fill(lists[0], outputs, 2);
        fill(lists[1], inputs, 1);
        return loadError;
    }
    void freePortLists(PortList lists[kPortListCount]) override {
        for (int i = 0; i < kPortListCount; ++i) {
            delete[] lists[i].records;
            lists[i] = PortList{};
        }
    }
    void writeOptions(int32_t options, int32_t rate) override { written.push_back("options " + std::to_string(options) + " " + std::to_string(rate)); }
    void writeSyncTest(int32_t status, bool oneShot) override {
        written.push_back("sync test " + std::to_string(status) + (oneShot ? " once" : ""));
    }
    void writeAlert(int32_t alert) override { written.push_back("alert " + std::to_string(alert)); }
    void moduleVersion(uint32_t* high, uint32_t* low, char text[32]) override {
        *high = 0x00010001;
        *low = 0x00020000;
        std::snprintf(text, 32, "1.1.2.0");
    }
    void messageBox(uint32_t, const char* text, const char*) override { boxes.emplace_back(text); }
    int32_t runSetupDialog(PortList*, int32_t* options, int32_t* rate) override {
        if (setupOptions) *options = *setupOptions;
        if (setupRate) *rate = setupRate;
        return setupAnswer;
    }

    uint32_t keyError = 0, loadError = 0;
    DravMmeConfiguration config;
    std::vector<WavePortSettings> outputs, inputs;
    std::vector<std::string> written, boxes;
    int32_t setupAnswer = -1;
    const int32_t* setupOptions = nullptr;
    int32_t setupRate = 0;

private:
    static void fill(PortList& list, const std::vector<WavePortSettings>& records, uint16_t direction) {
        list = PortList{};
        list.direction = direction;
        list.count = uint16_t(records.size());
        list.records = new WavePortSettings[records.size() + 1];
        for (size_t i = 0; i < records.size(); ++i) list.records[i] = records[i];
    }
};
