/*
 * Checks how a song's mixer settings, busses, instrument plug-ins and channel inserts go into byte
 * blocks and come back. A peers double stands for the mixer and the plug-ins: it holds parameter
 * values, names and slots and logs calls, so a test can fill it, write the blocks, empty it, read
 * them back and compare. Blocks of the read-only kinds are built by hand, with big-endian numbers,
 * and one test sends them through the song file reader. The fixture installs the double before it
 * opens the audio system and takes it out before the base tear-down.
 */
#include "audio/tracks/song_chunks.h"

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "audio/system/host_busses.h"
#include "audio/tests/accepting_engine.h"
#include "audio/tests/audio_system_fixture.h"
#include "audio/tests/chunk_peers_double.h"
#include "song/files/file_stream.h"

namespace song_chunks_test {

namespace P = MixerParam;

void put_be(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes = 4)
{
    // Overwrites bytes already in the vector, most significant first, and does not grow it, so the
    // caller sizes it beforehand. Higher bytes of v beyond the count are dropped.
    for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
uint32_t be(const std::vector<uint8_t>& b, size_t at, int bytes = 4)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// An effect slot record in file order: name, channel, slot, flags, program and a bank image.
std::vector<uint8_t> slot_record(const std::string& name, int16_t channel, int16_t slot, uint32_t flags,
                                 std::vector<uint8_t> bank, uint32_t uniqueId = 0)
{
    // The plug-in's id lies at offset 16 of the bank and takes four bytes, so a shorter bank is
    // padded to 20. A longer one has its bytes 16 to 19 overwritten.
    if (bank.size() < 20) bank.resize(20);
    put_be(bank, 16, uniqueId);
    std::vector<uint8_t> r(128 + bank.size());
    std::memcpy(r.data(), "OrbK", 4);
    // The length leaves out the tag and the length field: with a 20-byte bank the record has 148
    // bytes and stores 140.
    put_be(r, 4, static_cast<uint32_t>(r.size() - 8));
    std::memcpy(r.data() + 8, "fxSt", 4);
    put_be(r, 12, 1);
    put_be(r, 16, flags);
    put_be(r, 20, 3, 2);   // program
    put_be(r, 22, 2, 2);   // parameter
    put_be(r, 24, static_cast<uint16_t>(channel), 2);
    put_be(r, 26, static_cast<uint16_t>(slot), 2);
    // The name is copied without a terminator and relies on the zeroed vector; it has the 32 bytes
    // from 96 up to the bank at 128.
    std::memcpy(r.data() + 96, name.c_str(), name.size());
    std::memcpy(r.data() + 128, bank.data(), bank.size());
    return r;
}

class SongChunks : public AudioSystemTest {
protected:
    ChunkPeersDouble peers;
    static inline int32_t outputs = 8;
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        outputs = 8;
        take_every_route(audio_engine);
        // Reads the static outputs at the call, so a test can change the driver's port count after
        // audio is open; updatePortCounts then picks it up.
        audio_engine.SM_getNumPorts = [](int32_t* in, int32_t* out) -> int32_t {
            *in = 8;
            *out = outputs;
            return 1;
        };
        set_audio_chunk_peers(&peers);
        openAudio();
        ASSERT_NE(host_busses, nullptr);
    }
    void TearDown() override
    {
        // The double is a member of the fixture, so the pointer to it must go before the object
        // does. song_same_setup is global and would carry over into the next test.
        set_audio_chunk_peers(nullptr);
        song_same_setup = false;
        AudioSystemTest::TearDown();
    }
    static ChunkHandler* handler(uint32_t tag)
    {
        for (ChunkHandler* h : chunk_handler_table)
            if (h != nullptr && h->tag == tag) return h;
        return nullptr;
    }
    // The records the song file writes for a handler, and their reading back.
    static std::vector<uint8_t> written(ChunkHandler* h)
    {
        int16_t mode = 0, count = 0;
        int32_t size = 0;
        h->size_callback(&mode, &count, &size);
        EXPECT_EQ(count, 1);
        std::vector<uint8_t> r(static_cast<size_t>(size));
        h->write_callback(0, r.data(), size);
        return r;
    }
    static void read_back(ChunkHandler* h, std::vector<uint8_t> r)
    {
        h->read_callback(1, 0, r.data(), static_cast<int32_t>(r.size()));
    }
    // A channel with settings of its own.
    void set_channel(int32_t c, double base)
    {
        // The id-dependent part runs from 0 to 0.06, so neighbouring ids get different values, and
        // the bases in use, at least 0.2 apart, keep the channels distinct. A value that slips to
        // a neighbour then shows up.
        for (int32_t id : {P::kVolume, P::kPan, P::kSendLevel, P::kSendLevel + 1, P::kEqGain, P::kEqGain + 3,
                           P::kEqFrequency + 1, P::kEqQ + 2, P::kEqLow, P::kEqHigh + 3})
            peers.values[{c, id}] = base + (id % 7) / 100.0;
        for (int32_t id : {P::kSwitch1027, P::kSwitch4996, P::kEqOn, P::kSendOn + 1, P::kSendPre, P::kEqBandOn + 2})
            peers.values[{c, id}] = 1.0;
        // Zeros are stored too, so that the switches that are off are among the values compared
        // after a load.
        for (int32_t id : {P::kSwitch1028, P::kSendOn, P::kSendPre + 1, P::kEq4958, P::kEqBandOn})
            peers.values[{c, id}] = 0.0;
        peers.names[c] = "Chan" + std::to_string(c);
        peers.eqWindows[c] = {40 + c, 60, 2};
    }
};

TEST(ChannelValues, CaptureAndApplyScaleByTheirOwnFactors)
{
    // The pairs fit a factor of 32768 on capture with a ceiling of 0x7fff, and 32766 on apply,
    // with both ends clamped. So 0.5 is stored as 16384 and comes back as 16384 / 32766, slightly
    // over 0.5: a round trip is not exact.
    for (const auto& [normalised, stored] : std::vector<std::pair<double, int32_t>>{
             {1.0, 0x7fff}, {0.5, 0x4000}, {0.0, 0}, {0.99999, 0x7fff}, {0.25, 0x2000}, {-0.5, 0}, {2.0, 0x7fff}})
        EXPECT_EQ(stored_parameter_value(normalised), stored) << normalised;
    for (const auto& [stored, applied] : std::vector<std::pair<int32_t, double>>{
             {32766, 1.0}, {32767, 1.0}, {16383, 0.5}, {0, 0.0}, {-5, 0.0}})
        EXPECT_DOUBLE_EQ(applied_parameter_value(stored), applied) << stored;
}

TEST_F(SongChunks, TheDevicesChunkObjectsAnswerThroughTheirBase)
{
    struct Case {
        AAudioSongChunk* object;
        AAudioSongChunk* derived;
        int16_t id;
    };
    for (const Case& c : {Case{mixer_settings_chunk_object(), &AMixerSettingsChunk::instance(), 0x5668},
                          Case{instrument_mixer_chunk_object(), &AInstrumentMixerChunk::instance(), 0x5667}}) {
        ASSERT_EQ(c.object, c.derived) << "one static object each";
        EXPECT_EQ(c.object->id(), c.id);
        EXPECT_EQ(c.object->value(), 0);
        c.object->setValue(77);
        EXPECT_EQ(c.object->value(), 77);
        c.object->setValue(0);
        const int32_t size = c.object->size();
        ASSERT_GT(size, 0);
        std::vector<uint8_t> block(static_cast<size_t>(size));
        ASSERT_TRUE(c.object->write(block.data(), size)) << c.id;
        EXPECT_TRUE(c.object->read(block.data(), size)) << c.id;
    }
}

TEST_F(SongChunks, ASongKeepsItsMixerBussesInstrumentSlotsAndTheirChannels)
{
    AHostBusses& b = *host_busses;
    ASSERT_NE(b.addSubMixerChannel(-1, "Drums", false, false, false), nullptr);   // group: channel 32
    ASSERT_NE(b.addSubMixerChannel(-1, "Inst", false, false, true), nullptr);     // the instrument's
    ASSERT_NE(b.addSubMixerChannel(-1, "Inst", false, false, true), nullptr);
    // Bus numbers count the active outputs first and the groups after them, so the count of
    // outputs is the number of the first group.
    ASSERT_TRUE(b.setChannelBus(33, b.activeOutputCount()));   // kind 1: the group
    set_channel(32, 0.1);
    set_channel(33, 0.3);
    set_channel(34, 0.6);
    peers.stereo[33] = true;
    FakePlugin synth{.name = "Synth", .serial = 7, .outputs = 2, .program = 5, .parameter = 4, .mode = 1,
                     .midiPort = 3, .active = false, .bank = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 42}};
    peers.put(4, 1, synth);   // slot 0 empty, slot 1 occupied
    peers.channels = 66;
    peers.mixerSetsValue = 1234;

    ChunkHandler* settings = handler(uint32_t{0x5668} << 16 | 1);
    ChunkHandler* instruments = handler(uint32_t{0x5667} << 16 | 3);
    ChunkHandler* busses = handler(chunk_tag("Buss"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(instruments, nullptr);
    ASSERT_NE(busses, nullptr);
    const std::vector<uint8_t> vsms = written(settings), vmfx = written(instruments), vbus = written(busses);

    EXPECT_EQ(vsms.size(), size_t(248 * 3 + 632));
    EXPECT_EQ(be(vsms, 0), chunk_tag("VsMs"));
    EXPECT_EQ(be(vsms, 12), 1u) << "one record: the instrument's channels are not among them";
    EXPECT_EQ(be(vsms, 16), chunk_tag("CoiA"));
    EXPECT_EQ(be(vsms, 28), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vsms.data() + 40)), "Wave Driver");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vsms.data() + 136 + 224)), "Chan32");
    EXPECT_EQ(be(vmfx, 0), chunk_tag("vMFx"));
    EXPECT_EQ(be(vmfx, 8), 1u) << "one record, for slot 1";
    // The record follows a 64-byte header and has the layout that slot_record builds: flags at 16,
    // channel at 24, slot at 26.
    EXPECT_EQ(be(vmfx, 64 + 26, 2), 1u);
    EXPECT_EQ(be(vmfx, 64 + 24, 2), 0xffffu) << "channel -1";
    EXPECT_EQ(be(vmfx, 64 + 16), 0x4u) << "off, remote-control mode 1";
    EXPECT_EQ(vmfx[64 + 32], 3) << "the MIDI port little-endian";
    // Header 64, slot record 128 and bank 20 put this at 212; the stream after two channel records
    // of 248 bytes then starts at 212 + 520 + 496 = 1228.
    const size_t vsch = 64 + 128 + 20;
    EXPECT_EQ(be(vmfx, vsch), chunk_tag("VsCh"));
    EXPECT_EQ(be(vmfx, vsch + 8, 2), 0u);
    EXPECT_EQ(be(vmfx, vsch + 10, 2), 2u);
    const size_t stream = vsch + 520 + 2 * 248;
    EXPECT_EQ(be(vmfx, stream), chunk_tag("MxSt"));
    EXPECT_EQ(be(vmfx, stream + 4), 1234u);
    EXPECT_EQ(be(vmfx, stream + 8), chunk_tag("AddC"));
    EXPECT_EQ(be(vmfx, stream + 12), 2u);

    // A new song with another state, then the saved one read back.
    const ChunkPeersDouble saved = [&] {
        ChunkPeersDouble s;
        s.values = peers.values;
        s.names = peers.names;
        s.eqWindows = peers.eqWindows;
        return s;
    }();
    const int32_t bus33 = b.channelBus(33);
    peers.values.clear();
    peers.names.clear();
    peers.eqWindows.clear();
    peers.slots.clear();
    peers.calls.clear();
    b.setChannelBus(33, 0);
    // The settings are read before the instruments because song_same_setup is found out there, and
    // for kind 0 channels the bus that comes back depends on the setup.
    read_back(busses, vbus);
    read_back(settings, vsms);
    EXPECT_TRUE(song_same_setup);
    read_back(instruments, vmfx);

    const FakePlugin* loaded = peers.plugin(4, -1, 1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(peers.plugin(4, -1, 0), nullptr);
    FakePlugin want = synth;
    // The serial shows that the plug-in was created again and not left over from before: the saved
    // one had 7.
    want.serial = 1;   // a plug-in loaded anew
    EXPECT_EQ(*loaded, want);
    // The settings stored for slot 1 land on the first instrument channel, 33.
    EXPECT_EQ(peers.names[33], "Chan33");
    EXPECT_EQ(peers.names[34], "Chan34");
    EXPECT_EQ(std::string(b.subMixerName(1)), "Chan33");
    // Every value the channels had comes back as its stored form gives it.
    for (int32_t c : {33, 34}) {
        for (const auto& [key, v] : saved.values)
            if (key.first == c) {
                const double restored = peers.values[key];
                // Compared with the value passed through both conversions, not with the original,
                // since the two scales differ. The same functions give the same double, so exact
                // equality holds.
                EXPECT_EQ(restored, applied_parameter_value(stored_parameter_value(v))) << c << " " << key.second;
            }
        EXPECT_EQ(peers.eqWindows[c], saved.eqWindows.at(c));
    }
    EXPECT_EQ(peers.values[(std::pair<int32_t, int32_t>{33, P::kVolume})], applied_parameter_value(stored_parameter_value(0.3 + P::kVolume % 7 / 100.0)));
    EXPECT_EQ(b.channelBus(33), bus33) << "kind 1: the group at its stored position";
    EXPECT_EQ(peers.mixerSetsRead, 1234);
    EXPECT_EQ(peers.channelsRead, (std::vector<int32_t>{640, 650}));
    EXPECT_EQ(std::count(peers.calls.begin(), peers.calls.end(), "stereo 33 off"), 1);
    EXPECT_EQ(std::count(peers.calls.begin(), peers.calls.end(), "stereo 33 on"), 1);
    EXPECT_EQ(peers.calls.back(), "busses") << "the audio channels' pairs close the stream";
}

TEST_F(SongChunks, AnotherDriverSendsKindZeroChannelsToTheMaster)
{
    AHostBusses& b = *host_busses;
    ASSERT_NE(b.addSubMixerChannel(-1, "Group", false, false, false), nullptr);
    ASSERT_NE(b.addSubMixerChannel(-1, "Inst", false, false, true), nullptr);
    ASSERT_NE(b.addSubMixerChannel(-1, "Inst", false, false, true), nullptr);
    b.switchOutputOn(4);
    b.applyPorts(false);
    ASSERT_TRUE(b.setChannelBus(33, 2));                        // kind 0: an output pair
    ASSERT_TRUE(b.setChannelBus(34, b.activeOutputCount()));    // kind 1: the group
    peers.put(4, 0, FakePlugin{.name = "Piano", .outputs = 2});
    ChunkHandler* settings = handler(uint32_t{0x5668} << 16 | 1);
    ChunkHandler* instruments = handler(uint32_t{0x5667} << 16 | 3);
    const std::vector<uint8_t> vsms = written(settings), vmfx = written(instruments);

    // The same driver with 8 ports gives channel 33 its output pair 2 back. Another driver, or the
    // same one with 6 ports, is another setup, and the channel goes to bus 0.
    for (const auto& [driver, ports, kind0] : std::vector<std::tuple<std::string, int32_t, int32_t>>{
             {"Wave Driver", 8, 2}, {"Other Driver", 8, 0}, {"Wave Driver", 6, 0}}) {
        fake.driverName = driver;
        outputs = ports;
        b.updatePortCounts();
        b.setChannelBus(33, 0);
        b.setChannelBus(34, 0);
        read_back(settings, vsms);
        read_back(instruments, vmfx);
        SCOPED_TRACE(driver + " " + std::to_string(ports));
        EXPECT_EQ(song_same_setup, driver == "Wave Driver" && ports == 8);
        EXPECT_EQ(b.channelBus(33), kind0);
        // The group is kept by its position among the groups, not as a raw bus number, so it
        // follows the current count of outputs.
        EXPECT_EQ(b.channelBus(34), b.activeOutputCount()) << "the group behind the outputs of today";
    }
}

TEST_F(SongChunks, DamagedBlocksChangeNothingBeyondWhatWasRestored)
{
    peers.put(4, 0, FakePlugin{.name = "Piano", .outputs = 1, .program = 9});
    std::vector<uint8_t> vmfx = written(handler(uint32_t{0x5667} << 16 | 3));
    peers.slots.clear();

    std::vector<uint8_t> wrong = vmfx;
    wrong[0] = 'w';
    EXPECT_FALSE(AInstrumentMixerChunk::instance().read(wrong.data(), static_cast<int32_t>(wrong.size())));
    EXPECT_TRUE(peers.slots.empty());
    EXPECT_FALSE(AMixerSettingsChunk::instance().read(wrong.data(), static_cast<int32_t>(wrong.size())));

    // A record length past the end stops the walk: nothing is loaded and the rest is not found.
    std::vector<uint8_t> longer = vmfx;
    // The length is close to the largest int32_t: adding the 72 bytes that come before the
    // record's content would pass 0x7fffffff, so the end check has to hold without such a sum. The
    // block's own tag is intact, hence the true result.
    put_be(longer, 64 + 4, 0x7ffffff0);
    EXPECT_TRUE(AInstrumentMixerChunk::instance().read(longer.data(), static_cast<int32_t>(longer.size())));
    EXPECT_TRUE(peers.slots.empty());

    // A wrong 'VsCh' tag keeps the plug-ins restored before it.
    std::vector<uint8_t> noOutputs = vmfx;
    // This plug-in has no bank, so the tag comes right after the 64-byte header and the 128-byte
    // record.
    noOutputs[64 + 128 + 0] = 'x';
    EXPECT_TRUE(AInstrumentMixerChunk::instance().read(noOutputs.data(), static_cast<int32_t>(noOutputs.size())));
    ASSERT_NE(peers.plugin(4, -1, 0), nullptr);
    EXPECT_EQ(peers.plugin(4, -1, 0)->program, 9);
    EXPECT_TRUE(peers.names.empty()) << "no channel settings applied";

    // Cut anywhere, the block is read without reaching past its end (the sanitizer watches).
    for (size_t cut = 0; cut < vmfx.size(); cut += 7) {
        // Steps of 7 make the cuts fall at varying places inside the 4-byte fields. A separate
        // vector per cut keeps the remaining bytes out of the buffer; the first cut is empty and
        // its data pointer may be null.
        std::vector<uint8_t> part(vmfx.begin(), vmfx.begin() + static_cast<ptrdiff_t>(cut));
        AInstrumentMixerChunk::instance().read(part.data(), static_cast<int32_t>(part.size()));
    }

    // A stream longer than the block fails the write.
    std::vector<uint8_t> small(vmfx.size() - 4);
    EXPECT_FALSE(AInstrumentMixerChunk::instance().write(small.data(), static_cast<int32_t>(small.size())));
}

TEST_F(SongChunks, ChannelInsertsLandOnTheChannelsOfToday)
{
    const auto block = [](int32_t savedChannels, const std::vector<std::vector<uint8_t>>& records) {
        std::vector<uint8_t> b(128);
        std::memcpy(b.data(), "vIns", 4);
        put_be(b, 8, static_cast<uint32_t>(savedChannels));
        put_be(b, 16, static_cast<uint32_t>(records.size()));
        for (const auto& r : records) b.insert(b.end(), r.begin(), r.end());
        return b;
    };
    // Picks the insert calls out of the log, leaving out those that begin with "insert on", and
    // empties the log so that the next check sees its own calls.
    const auto inserts = [&] {
        std::vector<std::string> out;
        for (const std::string& c : peers.calls)
            if (c.rfind("insert ", 0) == 0 && c.rfind("insert on", 0) != 0) out.push_back(c);
        peers.calls.clear();
        return out;
    };
    // With 24 saved channels, numbers below 24 stay and higher ones move behind today's 32: 30
    // becomes 32 + (30 - 24) = 38. The record for slot 1 is passed over before its id is set,
    // which is why four records leave three ids.
    std::vector<uint8_t> b24 = block(24, {slot_record("Reverb", 5, 0, 1, {}), slot_record("Reverb", 30, 0, 0, {}, 77),
                                          slot_record("Reverb", 7, 1, 1, {}), slot_record("Missing", 6, 0, 1, {}, 99)});
    read_channel_insert_block(b24.data(), static_cast<int32_t>(b24.size()));
    EXPECT_EQ(inserts(), (std::vector<std::string>{"insert 5 Reverb", "insert 38 Reverb"}));
    EXPECT_EQ(peers.pendingIds, (std::vector<int32_t>{0, 77, 99})) << "set whether or not the name is listed";
    ASSERT_NE(peers.plugin(2, 38, 0), nullptr);
    EXPECT_EQ(peers.plugin(2, 38, 0)->pendingActive, 0);
    EXPECT_EQ(peers.plugin(2, 5, 0)->program, 3);
    EXPECT_EQ(peers.values[(std::pair<int32_t, int32_t>{5, P::kInsertOn})], 1.0);

    // Now 40 were saved against 32 today: 31 stays, 32 and 39 have no counterpart and are dropped,
    // and 41 becomes 32 + (41 - 40) = 33.
    std::vector<uint8_t> b40 = block(40, {slot_record("Reverb", 31, 0, 1, {}), slot_record("Reverb", 32, 0, 1, {}),
                                          slot_record("Reverb", 39, 0, 1, {}), slot_record("Reverb", 41, 0, 1, {})});
    read_channel_insert_block(b40.data(), static_cast<int32_t>(b40.size()));
    EXPECT_EQ(inserts(), (std::vector<std::string>{"insert 31 Reverb", "insert 33 Reverb"}));

    std::vector<uint8_t> cut = b24;
    put_be(cut, 128 + 4, 0x10000);   // the first record reaches past the end: the walk stops
    read_channel_insert_block(cut.data(), static_cast<int32_t>(cut.size()));
    EXPECT_TRUE(inserts().empty());
}

TEST_F(SongChunks, EffectChunksOfEarlierVersions)
{
    const auto block = [](uint32_t version, uint32_t count, const std::vector<std::pair<std::string, uint32_t>>& entries) {
        // A 16-byte header, then 44 bytes per entry, then the data of the entries one after
        // another. The count may exceed the given entries; the rest stay zero, with no data.
        std::vector<uint8_t> b(16 + 44 * count);
        std::memcpy(b.data(), "EfMg", 4);
        put_be(b, 4, version);
        put_be(b, 8, count);
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t e = 16 + 44 * i;
            put_be(b, e, entries[i].second);
            put_be(b, e + 4, 1);
            put_be(b, e + 8, static_cast<uint32_t>(i), 2);   // program
            std::memcpy(b.data() + e + 12, entries[i].first.c_str(), entries[i].first.size());
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            std::vector<uint8_t> data(entries[i].second, static_cast<uint8_t>(i));
            // The ids are 1000 plus the entry's index, so the last pending id tells which entry
            // was read last: 1001 for entry 1.
            if (data.size() >= 20) put_be(data, 16, 1000 + static_cast<uint32_t>(i));
            b.insert(b.end(), data.begin(), data.end());
        }
        return b;
    };
    const auto read = [&](std::vector<uint8_t> b) {
        peers.slots.clear();
        peers.calls.clear();
        return read_effect_block(b.data(), static_cast<int32_t>(b.size()));
    };
    EXPECT_FALSE(read(block(2, 4, {{"Reverb", 24}})));
    EXPECT_TRUE(peers.slots.empty()) << "version 2 needs 8 entries";
    EXPECT_TRUE(peers.calls.empty());
    EXPECT_TRUE(read(block(1, 4, {{"Reverb", 24}, {"Dual Repeat", 30}})));
    ASSERT_NE(peers.plugin(0, -1, 1), nullptr);
    EXPECT_EQ(peers.plugin(0, -1, 1)->name, "DualRepeat") << "the stored name of an earlier version";
    EXPECT_EQ(peers.plugin(0, -1, 1)->program, 1);
    EXPECT_EQ(peers.plugin(0, -1, 1)->bank.size(), 30u);
    EXPECT_EQ(peers.pendingIds.back(), 1001);
    EXPECT_EQ(peers.calls, std::vector<std::string>{"update"});

    // Twelve entries: eight read, four passed over; entries 2 and 4 both reach master slot 0.
    std::vector<std::pair<std::string, uint32_t>> twelve(12, {"", 0});
    twelve[2] = {"Reverb", 24};
    twelve[4] = {"Synth", 24};
    twelve[9] = {"Piano", 24};
    // An entry with neither name nor data loads nothing; of the three filled ones, 2 and 4 share a
    // slot and 9 is passed over, which leaves one plug-in.
    EXPECT_TRUE(read(block(3, 12, twelve)));
    ASSERT_NE(peers.plugin(1, -1, 0), nullptr);
    EXPECT_EQ(peers.plugin(1, -1, 0)->name, "Synth") << "the later entry replaces the earlier";
    EXPECT_EQ(peers.slots.size(), 1u) << "entry 9 is beyond the eighth";

    std::vector<uint8_t> past = block(1, 4, {{"Reverb", 24}});
    put_be(past, 16, 5000);   // data past the end of the record
    read(past);
    EXPECT_TRUE(peers.slots.empty());
}

// The song reader hands 'FX0x' and 'FI0x' chunks to their readers, which take exactly their
// record: a damaged one as well, so the chunks after it are still found.
TEST_F(SongChunks, TheSongReaderReachesTheReadOnlyChunksAndStaysInStep)
{
    // The owners are cleared before installing and again at the end, so that the registration does
    // not reach other tests.
    reset_song_chunk_owners();
    install_audio_song_chunks();
    std::vector<uint8_t> effects(16 + 44 * 4);
    std::memcpy(effects.data(), "EfMg", 4);
    put_be(effects, 4, 1);
    put_be(effects, 8, 4);
    put_be(effects, 16 + 44, 24);   // entry 1
    std::memcpy(effects.data() + 16 + 44 + 12, "Reverb", 6);
    effects.resize(effects.size() + 24);
    std::vector<uint8_t> inserts(128);
    std::memcpy(inserts.data(), "vIns", 4);
    put_be(inserts, 8, 32);
    put_be(inserts, 16, 1);
    const std::vector<uint8_t> rec = slot_record("Piano", 3, 0, 1, {});
    inserts.insert(inserts.end(), rec.begin(), rec.end());
    std::vector<uint8_t> damaged(40, 0xEE);
    std::vector<uint8_t> section;
    const auto chunk = [&](const char* tag, const std::vector<uint8_t>& body) {
        // A chunk is a 10-byte header, with the tag, a 2-byte number and a 4-byte body size,
        // followed by the body.
        std::vector<uint8_t> h(10);
        std::memcpy(h.data(), tag, 4);
        put_be(h, 4, 1, 2);
        put_be(h, 6, static_cast<uint32_t>(body.size()));
        section.insert(section.end(), h.begin(), h.end());
        section.insert(section.end(), body.begin(), body.end());
    };
    // The damaged chunk goes first: the good ones are found only if its 40 bytes are skipped
    // exactly, no more and no fewer.
    chunk("FX01", damaged);
    chunk("FX00", effects);
    chunk("FI03", inserts);
    // S000 ends the section; the byte 0x5A after it must be the next one in the stream, which
    // shows that the reader stopped right behind the last chunk.
    chunk("S000", {});
    section.push_back(0x5A);
    ASSERT_EQ(open_file_stream_on_bytes(section.data(), static_cast<int32_t>(section.size())), 1);
    EXPECT_EQ(read_song_chunks(), 1);
    uint8_t after = 0;
    EXPECT_EQ(read_file_stream(&after, 1), 1);
    EXPECT_EQ(after, 0x5A);
    close_file_stream();
    ASSERT_NE(peers.plugin(0, -1, 1), nullptr);
    EXPECT_EQ(peers.plugin(0, -1, 1)->name, "Reverb");
    ASSERT_NE(peers.plugin(2, 3, 0), nullptr);
    EXPECT_EQ(peers.plugin(2, 3, 0)->name, "Piano");
    reset_song_chunk_owners();
}

} // namespace song_chunks_test
