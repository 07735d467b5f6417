// The mixer over the real engine and the wave driver module on in-process wave devices, on the
// virtual clock: opening the engine makes the mixer, a test signal plays through channel 0, and
// its fader, moved as a user moves it, reaches the engine's parameter export as gains and the
// output samples follow it.

#include "audio/tests/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/system/channel_levels.h"
#include "audio/system/host_busses.h"
#include "devices/studio.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_entries.h"
#include "mixer/operator_graph_calls.h"

namespace {

std::vector<std::pair<int32_t, int32_t>> sent_gains;   // kind 1 calls for channel 0: left, right

class FaderOnTheEngine : public EngineTest {
protected:
    FaderOnTheEngine() : EngineTest("mixer-on-engine", "MIXERENGINE") {}
    void SetUp() override
    {
        EngineTest::SetUp();
        install_mixer_links();
    }
    void TearDown() override
    {
        destroy_audio_system();
        PStudio::instance().clear();
        effect_host_free();
        channel_levels = AChannelLevels();
        reset_operator_graph_calls();
        EngineTest::TearDown();
    }
};

TEST_F(FaderOnTheEngine, AFaderMoveReachesTheEngineWhileASignalPlaysThroughChannelZero)
{
    sent_gains.clear();
    std::vector<int16_t> signal(44100 * 2);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<int16_t>(static_cast<int32_t>(i % 4000) * 6 - 12000 + static_cast<int32_t>(i / 4000));
    useRecordingOutput();
    ASSERT_EQ(presetWavePorts(3, 512), "");
    use_tempo_map({{0, 120000}});
    ASSERT_EQ(create_audio_system(), 1);
    ASSERT_TRUE(audio_system->engineOpen);
    DeviceRecord* d = find_device(kAudioSystemKey);
    DeviceMessage reset{d, 256, {}};
    ASSERT_EQ(send_device_message(&reset), 1);
    ASSERT_NE(mixer_device, nullptr) << "the engine's opening made the mixer";
    EXPECT_EQ(PStudio::instance().getDevice("ORB Mixer"), mixer_device);

    ASSERT_NE(placeTake(d, "signal.wav", signal, 1536 * 2), nullptr);

    UValue* fader = mixer_device->channel(0)->getParameter(kVolumeId);
    ASSERT_EQ(fader->getValue(), 25856);
    play_from_start(d, 500);
    // The engine's own export is called; what it was given is kept on the way.
    audio_engine.SM_setParam = [](int32_t c, int16_t kind, intptr_t v, int32_t v2, int32_t sub) {
        if (c == 0 && kind == 1) sent_gains.push_back({int32_t(v), v2});
        SM_setParam(c, kind, v, v2, sub);
    };
    fader->setValueByUser(0);
    run_ms(400);
    fader->setValueByUser(12800);
    run_ms(500);
    stop(d);

    int32_t silentLeft = 0, silentRight = 0, midLeft = 0, midRight = 0;
    AChannelLevels::gains(0, 0x7FFF, 0x4000, false, 0, &silentLeft, &silentRight);
    AChannelLevels::gains(12800, 0x7FFF, 0x4000, false, 0, &midLeft, &midRight);
    EXPECT_EQ(sent_gains, (std::vector<std::pair<int32_t, int32_t>>{{silentLeft, silentRight}, {midLeft, midRight}}))
        << "each fader move reached the engine once, as the level table's gains";
    const std::vector<int16_t> left = left_of(runtime_ / "out.wav");
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](int16_t v) { return std::abs(v) > 2000; }))
        << "the signal played through channel 0";

    // The output follows the fader: the signal at the first level, then silence, then the
    // signal again at the level the last move gives (peaks of 50 ms windows).
    constexpr size_t kWindow = 2205;
    std::vector<int32_t> peaks;
    for (size_t at = 0; at + kWindow <= left.size(); at += kWindow) {
        int32_t peak = 0;
        for (size_t i = at; i < at + kWindow; ++i) peak = std::max(peak, std::abs(int32_t(left[i])));
        peaks.push_back(peak);
    }
    const auto loud = std::find_if(peaks.begin(), peaks.end(), [](int32_t p) { return p > 2000; });
    ASSERT_NE(loud, peaks.end());
    const auto quiet = std::find_if(loud, peaks.end(), [](int32_t p) { return p <= 2; });
    ASSERT_NE(quiet, peaks.end()) << "the fader at 0 silenced the output";
    EXPECT_TRUE(std::all_of(quiet, quiet + std::min<ptrdiff_t>(4, peaks.end() - quiet), [](int32_t p) { return p <= 2; }))
        << "the output stayed silent while the fader was at 0";
    const int32_t before = *std::max_element(loud, quiet);
    const auto again = std::find_if(quiet, peaks.end(), [](int32_t p) { return p > 2; });
    ASSERT_NE(again, peaks.end()) << "the last fader move brought the signal back";
    const int32_t after = *std::max_element(again, peaks.end());
    int32_t startLeft = 0, startRight = 0;
    AChannelLevels::gains(25856, 0x7FFF, 0x4000, false, 0, &startLeft, &startRight);
    const double want = double(midLeft) / double(startLeft);
    EXPECT_NEAR(double(after) / double(before), want, want * 0.05)
        << "peaks " << before << " then " << after << " for gains " << startLeft << " then " << midLeft;
}

}  // namespace
