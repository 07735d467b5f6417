// Mix messages of a song played into the mixer automation: any bytes reach the receiver only
// as a known kind with a channel and sub-index in range, and the message the map writes for
// the decoded index and value plays back to the same call.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/tracks/automation_map.h"

namespace {

using Call = std::array<int32_t, 4>;

struct Receiver : AutomationReceiver {
    std::vector<Call> calls;
    bool automationReading() const override { return true; }
    void receiveAutomation(int32_t kind, int32_t value, int32_t channel, int32_t sub) override
    {
        calls.push_back({kind, value, channel, sub});
    }
};

Receiver g_receiver;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_automation_receivers(&g_receiver, nullptr);
    g_receiver.calls.clear();
    const std::vector<uint8_t> bytes(data, data + size);   // exactly the bytes given
    const auto length = static_cast<int32_t>(size);
    playAutomationEvent(bytes.data(), length);
    if (g_receiver.calls.size() > 1) std::abort();
    for (const Call& c : g_receiver.calls) {
        const bool kindKnown = (c[0] >= 0 && c[0] <= 17 && c[0] != 4) || (c[0] >= 22 && c[0] <= 25);
        if (!kindKnown || c[2] < -1 || c[2] >= 160 || c[3] < 0 || c[3] > 15) std::abort();
    }
    int32_t index = 0, value = 0;
    if (!decodeAutomationMessage(bytes.data(), length, &index, &value)) {
        if (!g_receiver.calls.empty()) std::abort();
        return 0;
    }
    if (value < 0 || value > 0xff * (1 + 128 + 16384)) std::abort();
    const std::vector<Call> played = g_receiver.calls;
    std::array<uint8_t, kAutomationMessageBytes> copy{};
    fillAutomationMessage(index, value & 0x1fffff, copy.data());
    int32_t index2 = -1, value2 = -1;
    if (!decodeAutomationMessage(copy.data(), kAutomationMessageBytes, &index2, &value2) || index2 != index ||
        value2 != (value & 0x1fffff))
        std::abort();
    g_receiver.calls.clear();
    playAutomationEvent(copy.data(), kAutomationMessageBytes);
    if (value <= 0x1fffff && g_receiver.calls != played) std::abort();
    (void)automationParameterName(index, value);
    return 0;
}
