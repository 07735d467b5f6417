#include "mixer/tests/mixer_fixture.h"

#include <tuple>
#include <vector>

#include "audio/song_chunks.h"
#include "framework/ui/geometry/point.h"
#include "mixer/song_chunk_peers.h"

namespace song_chunk_peers_test {

namespace P = MixerParam;

class SongChunkPeersTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        install_song_chunk_peers();
    }
    void TearDown() override
    {
        set_audio_chunk_peers(nullptr);
        MixerTest::TearDown();
    }
    UValue* value(int32_t channel, int32_t id) { return device->channelParameter(id, channel, 0); }
};

// A channel of the real mixer saved into its settings record and brought back after changes.
TEST_F(SongChunkPeersTest, AChannelsSettingsComeBackFromItsRecord)
{
    const std::vector<std::pair<int32_t, float>> settings{
        {P::kVolume, 0.75f}, {P::kPan, 0.25f}, {P::kEqGain + 1, 0.6f}, {P::kEqFrequency + 3, 0.3f},
        {P::kSendLevel + 1, 0.5f}, {P::kEqOn, 1.0f}, {P::kSendOn, 1.0f}, {P::kEqBandOn + 2, 1.0f}};
    for (const auto& [id, v] : settings) {
        ASSERT_NE(value(3, id), nullptr) << id;
        value(3, id)->setNormalized(v);
    }
    device->setChannelName(3, "Bass");
    device->setChannelWindowRect(3, UPoint(120, 80), 3);
    uint8_t record[kChannelSettingsBytes];
    captureChannelSettings(record, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 224), "Bass");

    for (const auto& [id, v] : settings) value(3, id)->setNormalized(id == P::kEqOn || id == P::kSendOn ? 0.0f : 0.1f);
    device->setChannelName(3, "Other");
    device->setChannelWindowRect(3, UPoint(0, 0), 1);
    engine_calls.clear();
    applyChannelSettings(record, 3);
    for (const auto& [id, v] : settings) EXPECT_NEAR(value(3, id)->getNormalized(), v, 0.01) << id;
    char name[32] = {};
    device->channelName(3, name, sizeof name);
    EXPECT_STREQ(name, "Bass");
    UPoint at;
    int32_t bands = 0;
    device->channelWindowRect(3, at, bands);
    EXPECT_EQ(std::make_tuple(at.getX(), at.getY()), std::make_tuple(120, 80));
    EXPECT_EQ(record[37], 2) << "the window shows two bands";
    EXPECT_FALSE(engine_calls.empty()) << "the values reach the engine as the user's changes";
}

// The instrument mixer block of a mixer without instruments: its stream of the mixer sets
// reads back into the mixer.
TEST_F(SongChunkPeersTest, TheInstrumentMixerBlockCarriesTheMixerSets)
{
    const int32_t size = AInstrumentMixerChunk::size();
    ASSERT_GT(size, 64 + 520 + 4);
    std::vector<uint8_t> block(static_cast<size_t>(size));
    ASSERT_TRUE(AInstrumentMixerChunk::write(block.data(), size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 64 + 520), 4), "MxSt");
    EXPECT_TRUE(AInstrumentMixerChunk::read(block.data(), size));
    std::vector<uint8_t> again(static_cast<size_t>(AInstrumentMixerChunk::size()));
    ASSERT_TRUE(AInstrumentMixerChunk::write(again.data(), static_cast<int32_t>(again.size())));
    EXPECT_EQ(again, block);
}

} // namespace song_chunk_peers_test
