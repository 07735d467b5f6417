// The audio setup's stored forms as they come back from the registry and the pool file: the
// first byte picks the channel setup ("ORB Setup"), the driver preference ("DRAV"), the
// plug-in log ("FxLog") or the 22204-byte setup block, the rest is the stored bytes. A record
// that is taken leaves a channel count the engine can open and a latency offset in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/system/audio_setup.h"
#include "audio/fuzz/closed_audio_system.h"
#include "audio/pool/setup_block.h"
#include "shell/start/settings_store.h"

namespace {

// A mixer of 16 channels whose every parameter exists, so that applying a block walks it all.
double g_values[64];
char g_names[16][24];

constexpr SetupMixer kMixer{
    [] { return int32_t{16}; },
    [](uint32_t id, int32_t c, int32_t sub, double* v) {
        *v = g_values[(id + static_cast<uint32_t>(c + 1) * 7 + static_cast<uint32_t>(sub)) % 64];
        return true;
    },
    [](uint32_t id, int32_t c, int32_t sub, double v) {
        if (v < 0 || v > 1) std::abort();
        g_values[(id + static_cast<uint32_t>(c + 1) * 7 + static_cast<uint32_t>(sub)) % 64] = v;
    },
    [](int32_t c, char* name, int32_t room) { std::memcpy(name, g_names[c], static_cast<size_t>(room)); },
    [](int32_t c, const char* name) {
        if (std::strlen(name) >= 24) std::abort();
        std::strcpy(g_names[c], name);
    },
    [](int32_t) { return false; },
    [](int32_t, bool) {},
    [](int32_t) { return false; },
    [](int32_t, bool) {},
    [](int32_t, int16_t* a, int16_t* b, int32_t* mode) { *a = *b = static_cast<int16_t>(*mode = 0); },
    [](int32_t, int16_t, int16_t, int32_t mode) {
        if (mode < 1 || mode > 4) std::abort();
    },
    [] { return false; },
    [](bool) {},
    [] { return false; },
    [](bool) {},
    [](int32_t, int16_t place[4]) { std::memset(place, 0, 4 * sizeof place[0]); },
    [](int32_t, const int16_t*) {},
};

void start()
{
    static bool started = false;
    if (started) return;
    started = true;
    make_closed_audio_system("%s");
    setup_mixer = &kMixer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    if (size == 0) return 0;
    const uint8_t which = data[0] % 4;
    const uint8_t* bytes = data + 1;
    const auto count = static_cast<uint32_t>(size - 1);
    audio_open_record = SmOpenRecord{};
    switch (which) {
    case 0: {
        registry_write_binary(kSettingsKey, kChannelSetupValue, bytes, count);
        SmOpenRecord r{};
        if (read_channel_setup(&r) != 0 && (r.channels < 1 || r.channels > 256)) std::abort();
        break;
    }
    case 1:
        registry_write_binary(kSettingsKey, kDriverPreferenceValue, bytes, count);
        read_driver_preference();
        break;
    case 2:
        registry_write_binary(kSettingsKey, kPluginLogValue, bytes, count);
        check_plugin_log();
        break;
    default: {
        std::vector<uint8_t> block(kSetupBlockBytes, 0);
        std::memcpy(block.data(), bytes, std::min<size_t>(count, block.size()));
        apply_setup_block(block.data());
        if (audio_latency_offset < -10000 || audio_latency_offset > 10000) std::abort();
        if (audio_open_record.channels < 0 || audio_open_record.channels > kMaxAudioChannels) std::abort();
        break;
    }
    }
    return 0;
}
