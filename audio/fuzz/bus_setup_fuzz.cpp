// A stored bus set as a song brings it back: the first byte answers the question a record of
// another driver asks, the rest is the record. Whatever is taken leaves counts and routes in
// range, and the set written then restores to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/fuzz/closed_audio_system.h"
#include "audio/system/host_busses.h"

namespace {

int16_t g_answer = 1;

void start() { make_closed_host_busses(&g_answer); }

std::vector<uint8_t> written()
{
    std::vector<uint8_t> r(static_cast<size_t>(host_busses->busSetupSize()));
    host_busses->writeBusSetup(r.data());
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    if (size == 0) return 0;
    g_answer = static_cast<int16_t>(1 + (data[0] & 1));
    AHostBusses& b = *host_busses;
    b.reset();
    b.restoreBusSetup(data + 1, static_cast<int32_t>(size - 1));
    if (b.inputPortCount() < 0 || b.inputPortCount() > AHostBusses::kPorts || b.outputPortCount() < 0 ||
        b.outputPortCount() > AHostBusses::kPorts)
        std::abort();
    // Routes stay among the ports and group channels there can be.
    constexpr int32_t kMostBus = AHostBusses::kPorts + AHostBusses::kSubMixers;
    for (int32_t m = 0; m < AHostBusses::kMixerChannels; ++m)
        if (b.channelBus(m) < 0 || b.channelBus(m) > kMostBus || b.channelSendDestination(m, 0) < 0 ||
            b.channelSendDestination(m, 1) > kMostBus + 2)
            std::abort();
    const std::vector<uint8_t> first = written();
    if (!b.restoreBusSetup(first.data(), static_cast<int32_t>(first.size()))) std::abort();
    if (written() != first) std::abort();
    return 0;
}
