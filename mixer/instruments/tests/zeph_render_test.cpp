// A MIDI file played through Zeph, headless: the file imported, Zeph loaded into instrument
// slot 1 through the plug-in host, every track routed to the port "Zeph ( 1)", the song played
// on the virtual clock and four seconds rendered block by block as the engine does (its
// pre-channels hook, then the operator graph's instrument into its group channel). Each note
// must start in the rendered audio at its tick through the file's tempo map, less the output
// latency the device works ahead by, within a block, and sound at its own pitch.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/host_busses.h"
#include "mixer/effect_host.h"
#include "mixer/instrument_operator.h"
#include "mixer/operator_container.h"
#include "mixer/operator_graph_calls.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "mixer/instruments/tests/instrument_fixture.h"
#include "sequencer/transport.h"
#include "song/files/file_stream.h"
#include "song/files/midi_import.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"
#include "song/model/sequencer_link.h"
#include "song/tests/midi_file_writer.h"
#include "song/tests/song_fixture.h"

namespace zeph_render {

constexpr int32_t kBlock = 256;
constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 4;
constexpr int32_t kLatency = 300;       // samples the device works ahead of the engine's position
constexpr int32_t kLagMs = 40;          // how far the engine's blocks trail the song clock
constexpr int32_t kGroups = 8;

float engine_groups[kGroups][kBlock];
float engine_master[2][kBlock];
float engine_sends[2][kBlock];

// The engine's buffers and calls the graph and the bus set use.
void install_engine()
{
    OperatorGraphCalls& g = operator_graph_calls;
    g.SM_getSendBuffer = [](int32_t i) -> float* { return i >= 0 && i < 2 ? engine_sends[i] : nullptr; };
    g.SM_getMasterBuffer = [](int32_t i) -> float* { return i >= 0 && i < 2 ? engine_master[i] : nullptr; };
    g.SM_processSubmixer = [](int32_t, int32_t, int32_t) -> int32_t { return 1; };
    g.SM_getSampleRates = [](uint32_t* rate) -> int32_t {
        *rate = kRate;
        return 1;
    };
    g.SM_getBlockSize = []() -> int32_t { return kBlock; };
    g.SM_setParam = [](int32_t, int16_t, intptr_t, int32_t, int32_t) {};
    g.SM_setExternalProcess = [](SmHostProcedure) {};
    g.SM_getSubmixerChannelBus = [](int32_t i) -> float* { return i >= 0 && i < kGroups ? engine_groups[i] : nullptr; };
    g.SM_setSubMixerChannelAccessed = [](int32_t) -> int32_t { return 1; };
    AudioEngineCalls& e = audio_engine;
    e.SM_addSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_removeSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_setSubMixerStereo = [](int16_t, int16_t) -> int32_t { return 1; };
}

class RenderPeers : public EffectHostPeers {
public:
    int32_t engineBlockSize() override { return kBlock; }
    int32_t engineSampleRate() override { return kRate; }
    void setEngineEffect(int32_t, int32_t, OrbPluginRecord*) override {}
    void loadLog(const char*, bool) override {}
    bool loadLogLoading(char*, uint32_t) override { return false; }
    void checkLoadLog() override {}
    std::string programPath() override { return "C:\\nonexistent-render-folder\\lumisel"; }
    std::string sharedFolder() override { return plat::fs::host_to_windows(folder.string()).value_or(std::string()); }
    std::filesystem::path folder;
};

struct Note {
    int32_t tick;   // 384 a quarter
    uint8_t key;
    int16_t track;  // file track, 0 or 1
};
constexpr int32_t kNoteTicks = 96;
constexpr int32_t kSlowerAt = 1536;   // bar 2: 120 bpm before, 90 after
const Note kNotes[] = {{192, 69, 0}, {576, 76, 0}, {960, 57, 0}, {1344, 72, 0},
                       {1728, 64, 1}, {2112, 81, 1}, {2400, 60, 1}};

// The song sample of a tick by the file's two tempos.
double sample_of(int32_t tick)
{
    const double fast = 384.0 * 120 / 60, slow = 384.0 * 90 / 60;   // ticks a second
    const double seconds = tick <= kSlowerAt ? tick / fast : kSlowerAt / fast + (tick - kSlowerAt) / slow;
    return seconds * kRate;
}

// Format 1 at 96 a quarter: a tempo track, then the two tracks of notes on channels 1 and 2.
std::vector<uint8_t> song_file()
{
    MidiFileWriter w(1, 96);
    w.begin_track();
    w.tempo(0, 500000);
    w.signature(0, 4, 2);
    w.tempo(kSlowerAt / 4, 666667);
    w.end_track();
    for (int16_t track = 0; track < 2; ++track) {
        w.begin_track();
        int32_t at = 0;
        for (const Note& n : kNotes) {
            if (n.track != track) continue;
            w.channel(uint32_t(n.tick / 4 - at), uint8_t(0x90 | track), n.key, 100);
            w.channel(uint32_t(kNoteTicks / 4), uint8_t(0x80 | track), n.key, 64);
            at = (n.tick + kNoteTicks) / 4;
        }
        w.end_track();
    }
    return w.bytes();
}

// The energy of a frequency in a window of samples (Goertzel).
double energy_at(const std::vector<float>& x, size_t from, size_t count, double hz)
{
    const double c = 2.0 * std::cos(2.0 * M_PI * hz / kRate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < x.size(); ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The key, 24..108, whose frequency has the most energy in the window.
int32_t strongest_key(const std::vector<float>& x, size_t from, size_t count)
{
    int32_t best = -1;
    double most = -1;
    for (int32_t key = 24; key <= 108; ++key) {
        const double e = energy_at(x, from, count, 440.0 * std::pow(2.0, (key - 69) / 12.0));
        if (e > most) {
            most = e;
            best = key;
        }
    }
    return best;
}

class ZephRender : public synth_test::InstrumentTest {
protected:
    void SetUp() override
    {
        InstrumentTest::SetUp();
        ASSERT_TRUE(plat::reg::use_memory_store());
        init_record_pools();
        reset_midi_import_link();
        set_song_file_shell(quiet_song_file_shell());
        keptTexts = song_link.load_text_block;
        song_link.load_text_block = [](int32_t, std::vector<std::string>& texts) {
            for (int i = 0; i < 200; ++i) texts.push_back("Track");
            return true;
        };
        char name[] = "/tmp/zeph_render_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        peers.folder = name;
        std::filesystem::copy_file(ZEPH_MODULE, peers.folder / "Zeph.dll");
        std::memset(engine_groups, 0, sizeof engine_groups);
        install_engine();
        make_host_busses();
        host = std::make_unique<ANEffectHost>(&peers);
        build_operator_graph();
        engine.latency = kLatency;
        engine.block = kBlock;
        engine.rate = kRate;
        // The times follow the song's tempo map, as in the program.
        keptMapInUse = song_time.tempo_map_in_use;
        keptSwitch = master_track_switch;
        song_time.tempo_map_in_use = 1;
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        destroy_operator_graph();
        host.reset();
        free_host_busses();
        reset_operator_graph_calls();
        reset_audio_engine_calls();
        // A locate with no arrangement lets the players go before their parts do.
        current_arrangement = -1;
        TM(3, 0);
        run_ms(2);
        for (int16_t a = 0; a < kArrangements; ++a)
            if (arrangement_table.heads[a] != nullptr) delete_arrangement(a);
        for (int16_t s = 0; s < kEditSlots; ++s) free_edit_slot(s);
        set_song_file_shell({});
        song_link.load_text_block = keptTexts;
        reset_midi_import_link();
        std::filesystem::remove_all(peers.folder);
        song_time.tempo_map_in_use = keptMapInUse;
        master_track_switch = keptSwitch;
        InstrumentTest::TearDown();
    }
    void import(const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path file = peers.folder / "song.mid";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::snprintf(song_file_path, sizeof song_file_path, "%s",
                      plat::fs::host_to_windows(file.string()).value_or("?").c_str());
        ASSERT_EQ(read_midi_file(0), 1) << midi_import_error();
        current_arrangement = 0;
    }
    RenderPeers peers;
    std::unique_ptr<ANEffectHost> host;
    int16_t keptMapInUse = 0, keptSwitch = 1;
    decltype(song_link.load_text_block) keptTexts = nullptr;
};

TEST_F(ZephRender, EveryNoteOfTheFileSoundsAtItsTickAndPitch)
{
    import(song_file());
    const int32_t zeph = host->findScannedPlugin("Zeph");
    ASSERT_GE(zeph, 0);
    ASSERT_EQ(host->loadInstrument(0, zeph), 1);
    ANEffect* e = host->instrumentEffect(0);
    ASSERT_NE(e, nullptr);
    host->setEffectActive(e, true);
    ASSERT_TRUE(synthDevice->playable(0)) << "Zeph takes MIDI in slot 1";
    EXPECT_STREQ(synthDevice->ports()[0].name, "Zeph ( 1)");
    ASSERT_NE(engine.hook, nullptr) << "the device delivers in the engine's pre-channels hook";
    OrbSynth* synth = synth_table_operator(0);
    ASSERT_NE(synth, nullptr);
    const int32_t group = synth->groupChannel(0);
    ASSERT_GE(group, 0);
    ASSERT_LT(group, kGroups);

    // Every track and part of the file plays on the port "Zeph ( 1)".
    const uint8_t port = synthDevice->portHighNibble();
    int32_t routed = 0;
    for (TrackRecord* r = arrangement_table.heads[0]; r != nullptr; r = r->next) {
        r->port = port;
        ++routed;
    }
    ASSERT_GE(routed, 4) << "two tracks and their parts";

    TM(3, 0);
    run_ms(2);
    engine.isPlaying = true;
    TM(2);
    const uint32_t started = plat::clock_ms();
    std::vector<float> out;
    const int32_t blocks = kSeconds * kRate / kBlock;
    for (int32_t k = 0; k < blocks; ++k) {
        while (double(plat::clock_ms() - started) < double(k + 1) * kBlock * 1000.0 / kRate + kLagMs) run_ms(1);
        engine.pos = k * kBlock;
        engine.hook();
        ASSERT_TRUE(operator_container->processBlock(kBlock));
        out.insert(out.end(), engine_groups[group], engine_groups[group] + kBlock);
        std::memset(engine_groups, 0, sizeof engine_groups);
    }
    TM(1);
    engine.isPlaying = false;

    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.05f) << "the capture is not silent";
    // An onset: the first sample past a fifth of the peak after 20 ms below it.
    const float loud = 0.2f * peak;
    std::vector<int32_t> onsets;
    int32_t quiet = kRate;
    for (int32_t i = 0; i < int32_t(out.size()); ++i) {
        if (std::fabs(out[size_t(i)]) < loud) {
            ++quiet;
            continue;
        }
        if (quiet >= kRate / 50) onsets.push_back(i);
        quiet = 0;
    }
    ASSERT_EQ(onsets.size(), std::size(kNotes));
    for (size_t n = 0; n < onsets.size(); ++n) {
        const Note& note = kNotes[n];
        const double due = sample_of(note.tick) - kLatency;
        EXPECT_GE(onsets[n], due - 8) << "note " << n << " at tick " << note.tick;
        EXPECT_LT(onsets[n], due + kBlock) << "note " << n << " at tick " << note.tick;
        EXPECT_EQ(strongest_key(out, size_t(onsets[n]) + 441, 4096), note.key) << "note " << n;
        std::printf("note %zu: key %d due at %.0f, sounds at %d\n", n, note.key, due, onsets[n]);
    }
    // The last note-off ends the sound: nothing is left hanging.
    const size_t ended = size_t(sample_of(kNotes[std::size(kNotes) - 1].tick + kNoteTicks) - kLatency) + kRate / 10;
    ASSERT_LT(ended, out.size());
    float after = 0;
    for (size_t i = ended; i < out.size(); ++i) after = std::max(after, std::fabs(out[i]));
    EXPECT_LT(after, 0.01f * peak) << "a note still sounds after the last note-off";
}

}  // namespace zeph_render
