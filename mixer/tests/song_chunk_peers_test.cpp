/*
 * Tests that mixer state survives being saved with a song. One channel's settings go into a fixed
 * record and back, and the instrument mixer block carries the mixer sets and, with a real host, a
 * loaded instrument. Each test captures the state, changes or unloads it where that matters,
 * applies the saved bytes and compares. The chunk peers must be installed before any of this, as
 * they link the song chunks to the mixer.
 */
#include "mixer/tests/host_fixture.h"
#include "mixer/tests/mixer_fixture.h"

#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "audio/tracks/song_chunks.h"
#include "framework/ui/geometry/point.h"
#include "mixer/loaded_plugin.h"
#include "mixer/song_chunk_peers.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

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
        // The peers are taken out while the mixer fixture is still up, in the reverse order of
        // SetUp.
        set_audio_chunk_peers(nullptr);
        MixerTest::TearDown();
    }
    // Gives a pointer, which the test checks for null before it first sets a value.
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
    // Not initialised here, so the bytes checked below must have been filled by
    // captureChannelSettings.
    uint8_t record[kChannelSettingsBytes];
    captureChannelSettings(record, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 224), "Bass");

    // Moves every setting away from its saved value, the two main switches to 0 and the rest to
    // 0.1, so a setting that applyChannelSettings missed would show.
    for (const auto& [id, v] : settings) value(3, id)->setNormalized(id == P::kEqOn || id == P::kSendOn ? 0.0f : 0.1f);
    device->setChannelName(3, "Other");
    device->setChannelWindowRect(3, UPoint(0, 0), 1);
    // Drops the calls made by the changes above, so the last check sees only those caused by
    // applying the record.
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
    const int32_t size = AInstrumentMixerChunk::instance().size();
    // The block must reach past the 4-byte tag at 64 + 520 before the test looks at it.
    ASSERT_GT(size, 64 + 520 + 4);
    std::vector<uint8_t> block(static_cast<size_t>(size));
    ASSERT_TRUE(AInstrumentMixerChunk::instance().write(block.data(), size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 64 + 520), 4), "MxSt");
    EXPECT_TRUE(AInstrumentMixerChunk::instance().read(block.data(), size));
    // The size is asked for again after the read, and the second block must match the first byte
    // for byte.
    std::vector<uint8_t> again(static_cast<size_t>(AInstrumentMixerChunk::instance().size()));
    ASSERT_TRUE(AInstrumentMixerChunk::instance().write(again.data(), static_cast<int32_t>(again.size())));
    EXPECT_EQ(again, block);
}

// An instrument of the real host in slot 1 (slot 0 empty) saved with the song and loaded into
// an empty slot table again, with its program, shown parameter, port, switch and mode.
class InstrumentChunkTest : public SongChunkPeersTest {
protected:
    void SetUp() override
    {
        SongChunkPeersTest::SetUp();
        takeMessagesAndQuestions();
        // Keeps the registry in memory, so the test neither depends on stored settings nor changes
        // them.
        ASSERT_TRUE(plat::reg::use_memory_store());
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char name[] = "/tmp/instrument_chunk_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        const auto plugins = folder / "OrbPlugIns";
        std::filesystem::create_directories(plugins);
        std::filesystem::copy_file(std::string(HOST_TEST_MODULES) + "/Synth/Synth.dll", plugins / "Synth.dll");
        peers.program = plat::fs::host_to_windows((folder / "lumisel").string()).value();
        // The module is in place and the program path set before the host is built; the test then
        // looks the plug-in up without asking for another scan. The next line checks that the host
        // has made itself the global effect_host.
        host = std::make_unique<ANEffectHost>(&peers);
        ASSERT_EQ(effect_host, host.get());
    }
    void TearDown() override
    {
        // The host goes first, while the folder with its plug-in file and the mixer fixture still
        // exist.
        host.reset();
        std::filesystem::remove_all(folder);
        SongChunkPeersTest::TearDown();
    }
    std::filesystem::path folder;
    // Declared before the host, which is given its address, so it is destroyed after the host.
    TestPeers peers;
    std::unique_ptr<ANEffectHost> host;
};

TEST_F(InstrumentChunkTest, AnInstrumentComesBackIntoItsSlot)
{
    // Slot 0 stays empty on purpose: a reader that ignored the saved slot number would put the
    // instrument there.
    ASSERT_EQ(host->loadInstrument(1, host->findScannedPlugin("Synth")), 1);
    ANEffect* synth = host->instrumentEffect(1);
    ASSERT_NE(synth, nullptr);
    host->setProgram(synth, 1);
    host->selectParameter(synth, 2);
    host->setEffectMode(synth, 2);
    host->setMidiPort(synth, 3);
    host->setEffectActive(synth, false);
    const int32_t size = AInstrumentMixerChunk::instance().size();
    std::vector<uint8_t> block(static_cast<size_t>(size));
    ASSERT_TRUE(AInstrumentMixerChunk::instance().write(block.data(), size));
    EXPECT_EQ(block[11], 1) << "one record";
    EXPECT_EQ(block[64 + 27], 1) << "for slot 1";

    // With true the instruments go as well. From here on the old synth pointer must not be used,
    // so the effect is fetched again after the read.
    host->unloadAll(true);
    ASSERT_EQ(host->instrumentEffect(1), nullptr);
    ASSERT_TRUE(AInstrumentMixerChunk::instance().read(block.data(), size));
    EXPECT_EQ(host->instrumentEffect(0), nullptr);
    ANEffect* back = host->instrumentEffect(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(host->currentProgram(back), 1);
    EXPECT_EQ(host->selectedParameter(back), 2);
    EXPECT_EQ(host->effectMode(back), 2);
    EXPECT_EQ(host->midiPort(back), 3);
    EXPECT_FALSE(host->isEffectActive(back));
}

} // namespace song_chunk_peers_test
