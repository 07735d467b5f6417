/*
 * Drives the synth directly by sending MIDI, rendering into stereo buffers and looking at samples,
 * voices and parameters; one test loads the built module instead. Tests that need a synth make
 * their own, so no program edit or sounding voice carries over. Helpers measure pitch, count
 * frames until voices end and replay timed notes at various call sizes. The golden test compares
 * whole renders with stored files, so a change in the sound of its three programs shows up there
 * even when the narrower tests pass.
 */
#include "plugins/instruments/zeph/poly_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugins/kit/tests/host/test_host.h"
#include "plugins/kit/tests/instrument_io.h"

namespace {

// A Zeph at 44.1 kHz with a block size of 256 (unless told otherwise).
struct Zeph {
    // A blockSize of 0 skips setBlockSize(), the state that SilentUntilTheBlockSizeIsGiven checks.
    explicit Zeph(int32_t blockSize = 256) {
        synth.setSampleRate(44100.0f);
        if (blockSize > 0) synth.setBlockSize(blockSize);
    }
    void send(const std::vector<Midi>& midi) { synth.processEvents(MidiList(midi).list()); }
    void render(Stereo& out, int32_t frames, int32_t call = 256) { render_replace(synth, out, frames, call); }
    PolySynthVoice* newest() { return static_cast<PolySynthVoice*>(synth.getVoiceManager().getNewestVoice()); }
    PolySynth synth{nullptr};
};

// The frequency of a signal from its rising zero crossings (interpolated).
double measuredFrequency(const std::vector<float>& s, size_t from) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            // Places the crossing on the straight line between both samples: -0.1 then 0.3 gives a
            // quarter of a frame after i - 1.
            const double at = double(i - 1) + s[i - 1] / double(s[i - 1] - s[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods; with fewer than two there is no period to measure and the
    // result is 0.
    return crossings > 1 ? 44100.0 * (crossings - 1) / (last - first) : 0.0;
}

TEST(Zeph, StartsWithBasicPatchAndItsFactoryPrograms) {
    Zeph z;
    EXPECT_EQ(z.synth.getProgram(), 0);
    const float basic[14] = {0.5f, 0.5f, 0.506276f, 0.25f, 0.5f, 0.33f, 0, 0.25f, 0.5f, 0.5f, 0, 1, 1, 0};
    for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(z.synth.getParameter(i), basic[i]) << i;
    const std::vector<std::string> names = {
        "Basic Patch", "Square Sweep", "Square Release", "Slow Mellow", "Phase Bass", "Deep Bass Fifths",
        "Bowed Bass", "Wowp", "Phase 2", "Blip", "Slow Forths", "Telephone Frequencies", "Bass Thud",
        "Reverb Bass", "wah sing", "Reverse"};
    char text[64];
    for (int32_t p = 0; p < 16; ++p) {
        ASSERT_TRUE(z.synth.getProgramNameAt(0, p, text));
        EXPECT_EQ(text, names[p]);
    }
    EXPECT_FALSE(z.synth.getProgramNameAt(0, 16, text));
    EXPECT_FALSE(z.synth.getProgramNameAt(0, -1, text));
    z.synth.setProgram(15);
    EXPECT_EQ(z.synth.getParameter(PolySynth::osc2Detune), 1.0f);
    EXPECT_EQ(z.synth.getParameter(PolySynth::vcaRelease), 0.539332f);
    z.synth.getParamName(PolySynth::vcaRelease, text);
    EXPECT_STREQ(text, "VcaRel");
    z.synth.getParamLabel(PolySynth::oscWave, text);
    EXPECT_STREQ(text, "wave");
    z.synth.getParamLabel(PolySynth::oscRange, text);
    EXPECT_STREQ(text, "amount");
}

TEST(Zeph, ProgramNamesAndCopies) {
    Zeph z;
    char text[64];
    z.synth.setProgram(4);
    char init[] = "Init";
    z.synth.setProgramName(init);
    // The current program's name comes back with its one-based number, 4 + 1, while
    // getProgramNameAt() gives the bare name.
    z.synth.getProgramName(text);
    EXPECT_STREQ(text, "Init 5");
    z.synth.getProgramNameAt(0, 4, text);
    EXPECT_STREQ(text, "Init");

    z.synth.setProgram(0);
    EXPECT_FALSE(z.synth.copyProgram(16));
    EXPECT_FALSE(z.synth.copyProgram(-1));
    ASSERT_TRUE(z.synth.copyProgram(3));
    z.synth.getProgramNameAt(0, 3, text);
    EXPECT_STREQ(text, "Basic Patch");
    z.synth.setProgram(3);
    EXPECT_EQ(z.synth.getParameter(PolySynth::osc2Detune), 0.506276f);
    // An edit to the copy must not reach the source, so program 0 still has its own cutoff of 0.5.
    z.synth.setParameter(PolySynth::vcfCut, 0.9f);
    z.synth.setProgram(0);
    EXPECT_EQ(z.synth.getParameter(PolySynth::vcfCut), 0.5f);
}

TEST(Zeph, OscRangeSetsTheOctave) {
    const struct {
        float range;
        double hz;
    } cases[] = {{0.5f, 440.0}, {0.0f, 220.0}, {1.0f, 1760.0}};
    // Key 69 is A at 440 Hz: the middle range leaves it there, the low one halves it and the high
    // one goes up two octaves to 1760 Hz.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        Zeph z;
        z.synth.setParameter(PolySynth::oscRange, c.range);
        z.synth.setParameter(PolySynth::oscWave, 0.0f);      // triangle
        z.synth.setParameter(PolySynth::osc2Detune, 0.5f);   // in unison
        z.synth.setParameter(PolySynth::vcfCut, 1.0f);
        z.synth.setParameter(PolySynth::vcfReso, 0.0f);
        z.send({{0x90, 69, 100, 0}});
        Stereo out;
        z.render(out, 44100);
        // Measuring starts 4410 frames in, a tenth of a second, which leaves the onset out; the
        // tolerance is 0.88 Hz at 440.
        EXPECT_NEAR(measuredFrequency(out.left, 4410), c.hz, c.hz * 0.002);
    }
}

TEST(Zeph, Osc2DetuneIntervals) {
    const struct {
        float detune;
        double semitones;
    } cases[] = {{0.5f, 0.0}, {1.0f, 7.0}, {0.0f, -7.0}, {0.5225f, 7 * 0.005}, {0.4575f, 7 * -0.08}, {0.52f, 7 * 0.002}, {0.6f, 7 * 0.2}};
    // Further out the expected values lie on a line, 0.6 giving (0.6 - 0.5) * 2 = 0.2 of seven
    // semitones, but close to the centre the knob is flatter: 0.52 gives 0.002 where that line
    // would give 0.04.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detune);
        Zeph z;
        z.synth.setParameter(PolySynth::osc2Detune, c.detune);
        z.send({{0x90, 60, 100, 0}});
        PolySynthVoice* v = z.newest();
        EXPECT_NEAR(v->getIncrement2() / v->getIncrement1(), std::pow(2.0, c.semitones / 12.0), 1e-6);
    }
}

TEST(Zeph, A2kHzNoteChoosesItsTables) {
    const zeph::WaveTables& t = zeph::tables();
    const struct {
        float wave;
        int key;
        const float* table;
    } cases[] = {{0.5f, 95, t.triangle}, {1.0f, 95, t.square7}, {0.5f, 60, t.saw47}, {1.0f, 60, t.square63},
                 {0.5f, 84, t.saw11}, {0.0f, 60, t.triangle}};
    // Higher notes get tables with fewer harmonics. Key 60 is about 262 Hz, so harmonic 47 lies
    // near 12.3 kHz and 63 near 16.5 kHz, both under half the sample rate; key 95, near 1976 Hz,
    // is left with the triangle or seven harmonics.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Zeph z;
        z.synth.setParameter(PolySynth::oscWave, c.wave);
        z.send({{0x90, uint8_t(c.key), 100, 0}});
        EXPECT_EQ(z.newest()->getWaveTable(), c.table);
    }
}

TEST(Zeph, TablesAndEnvelopeCurve) {
    const zeph::WaveTables& t = zeph::tables();
    EXPECT_EQ(t.triangle[0], -1.0f);
    EXPECT_EQ(t.triangle[2047], 2047 / 1024.0f - 1.0f);
    EXPECT_EQ(t.triangle[4095], -1.0f);
    EXPECT_FLOAT_EQ(t.sine[1024], 1.0f);
    EXPECT_EQ(t.curve[0], 0.0f);
    // 4 / 4096 is under the 0.001 limit in envelopeTime(), so the curve reaches exactly 1 a few
    // entries before its end.
    EXPECT_EQ(t.curve[4092], 1.0f);
    EXPECT_NEAR(zeph::envelopeTime(0.2), 0.049158, 1e-6);
    EXPECT_NEAR(zeph::envelopeTime(0.5), 1.0135, 1e-4);
    EXPECT_NEAR(zeph::envelopeTime(1.0), 10.0, 1e-9);
    // The sawtooth is turned by half a period with its sign inverted.
    EXPECT_NEAR(t.saw11[1024], 0.55 * (1.0 - 1.0 / 3 + 1.0 / 5 - 1.0 / 7 + 1.0 / 9 - 1.0 / 11), 1e-5);
}

// Frames until the newest voice is taken back, in 256-frame blocks.
int32_t framesUntilFree(Zeph& z, int32_t limit) {
    Stereo out;
    for (int32_t frames = 0; frames < limit; frames += 256) {
        if (z.synth.getVoiceManager().getVoicesInUse() == 0) return frames;
        z.render(out, 256);
    }
    // Still sounding at the limit; -1 fails the caller's lower bound instead of passing as a short
    // time.
    return -1;
}

TEST(Zeph, VcaSustainZeroEndsTheVoiceAfterTheDecay) {
    Zeph z;
    z.synth.setParameter(PolySynth::vcaAttack, 0.0f);
    z.synth.setParameter(PolySynth::vcaDecay, 0.0f);  // at least 0.049158 s
    z.synth.setParameter(PolySynth::vcaSustain, 0.0f);
    z.send({{0x90, 60, 100, 0}});
    const int32_t frames = framesUntilFree(z, 44100);
    // 0.049158 s at 44100 Hz is 2167 whole samples; counted in blocks the earliest result that
    // passes is 2304, and the upper bound allows 2560 and 2816 as well.
    EXPECT_GE(frames, 2167);
    EXPECT_LE(frames, 2167 + 3 * 256);
}

TEST(Zeph, AStolenVoiceEndsIn49Milliseconds) {
    Zeph z;
    z.synth.setParameter(PolySynth::vcaRelease, 1.0f);  // ten seconds
    // Five notes are held, so the sixth below has to steal the oldest voice.
    for (uint8_t k = 0; k < 5; ++k) z.send({{0x90, uint8_t(60 + k), 100, 0}});
    Stereo out;
    z.render(out, 512);
    SynthVoice* oldest = z.synth.getVoiceManager().getOldestVoice();
    z.send({{0x90, 70, 100, 0}});
    EXPECT_TRUE(oldest->stealing);
    int32_t frames = 0;
    while (oldest->state != SynthVoice::stateFree && frames < 44100) {
        z.render(out, 256);
        frames += 256;
    }
    // The ten second release would take 441000 frames; a stolen voice must use the short fade of
    // 2167 instead.
    EXPECT_GE(frames, 2167);
    EXPECT_LE(frames, 2167 + 2 * 256);
}

TEST(Zeph, FullResonanceCompensation) {
    Zeph z;
    z.synth.setParameter(PolySynth::vcfReso, 1.0f);
    z.send({{0x90, 60, 100, 0}});
    EXPECT_EQ(z.newest()->getDamping(), 0.01);
    EXPECT_NEAR(z.newest()->getCompensation(), 3.9204, 1e-12);
}

TEST(Zeph, Controller74SetsTheCutoffOfTheCurrentProgram) {
    Zeph z;
    z.send({{0xB0, 74, 127, 0}, {0xB0, 71, 0, 0}});
    EXPECT_EQ(z.synth.getParameter(PolySynth::vcfCut), 1.0f);
    EXPECT_EQ(z.synth.getParameter(PolySynth::vcfReso), 0.0f);
    Stereo out;
    z.render(out, 256);
    EXPECT_FLOAT_EQ(z.synth.getFilterShape().getGain(), 0.0f);
}

TEST(Zeph, SilentUntilTheBlockSizeIsGiven) {
    Zeph z(0);
    z.send({{0x90, 60, 127, 0}});
    Stereo out;
    z.render(out, 1024);
    for (float s : out.left) ASSERT_EQ(s, 0.0f);
    // The note was taken although nothing sounded, so the held voice is heard once the block size
    // arrives, without a new note on.
    EXPECT_EQ(z.synth.getVoiceManager().getVoicesInUse(), 1);
    z.synth.setBlockSize(256);
    z.render(out, 256);
    EXPECT_NE(out.left.back(), 0.0f);
}

TEST(Zeph, ACallLongerThanTheBlockSizeRendersInPieces) {
    Zeph whole, pieces;
    // The later event is listed first, frame 10 before frame 0, and both synths must still agree
    // in every sample.
    for (Zeph* z : {&whole, &pieces}) z->send({{0x90, 60, 100, 10}, {0x90, 67, 100, 0}});
    Stereo a, b;
    whole.render(a, 1000, 1000);
    pieces.render(b, 1000, 256);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// Notes on and off at frames of the whole render, handed to each call with the frames of that
// call, as a host does; and a call that takes the whole render with every event at once.
Stereo renderTimed(const std::vector<Midi>& at, int32_t frames, int32_t call) {
    Zeph z;
    Stereo out;
    for (int32_t done = 0; done < frames; done += call) {
        const int32_t n = std::min(call, frames - done);
        std::vector<Midi> due;
        // The range is half open, so an event on a boundary goes to the later call: with calls of
        // 256, frame 256 becomes frame 0 of the second call and frame 300 becomes frame 44.
        for (const Midi& m : at)
            if (m.delta >= done && m.delta < done + n) due.push_back({m.status, m.data1, m.data2, m.delta - done});
        if (!due.empty()) z.send(due);
        z.render(out, n, n);
    }
    return out;
}

size_t firstSound(const std::vector<float>& s) {
    // For a silent signal the result is its length, which matches no expected start frame.
    size_t i = 0;
    while (i < s.size() && s[i] == 0.0f) ++i;
    return i;
}

TEST(Zeph, EveryNoteStartsAtItsFrameWhateverTheCallSize) {
    // Several frames sit at or next to the 256-frame block edge; the latest note off, 1500 + 900 =
    // 2400, still falls inside the render.
    for (int32_t frame : {0, 10, 255, 256, 300, 700, 1500}) {
        const std::vector<Midi> note = {{0x90, 60, 100, frame}, {0x80, 60, 0, frame + 900}};
        const Stereo blocks = renderTimed(note, 4096, 256);   // one block a call
        ASSERT_EQ(firstSound(blocks.left), size_t(frame));
        for (int32_t call : {64, 300, 1000, 1024, 4096}) {
            const Stereo other = renderTimed(note, 4096, call);
            EXPECT_EQ(firstSound(other.left), size_t(frame)) << "call " << call;
            EXPECT_EQ(other.left, blocks.left) << "frame " << frame << " call " << call;
            EXPECT_EQ(other.right, blocks.right) << "frame " << frame << " call " << call;
        }
    }
}

TEST(Zeph, HostThreadChangesReachTheVoicesAtTheNextBlock) {
    Zeph z;
    z.send({{0x90, 60, 100, 0}, {0x90, 64, 100, 0}});
    Stereo out;
    z.render(out, 256);
    const double before = z.newest()->getDamping();
    z.synth.setParameter(PolySynth::vcfReso, 1.0f);
    z.synth.suspend();
    // suspend() and the new resonance leave the voices as they were; the next render is what frees
    // them.
    EXPECT_EQ(z.newest()->getDamping(), before);
    EXPECT_EQ(z.synth.getVoiceManager().getVoicesInUse(), 2);
    z.render(out, 256);
    EXPECT_EQ(z.synth.getVoiceManager().getVoicesInUse(), 0);
    EXPECT_EQ(z.synth.getFilterShape().getGain(), 0.5f);
}

TEST(Zeph, EveryFactoryProgramGivesFiniteNormalOutput) {
    for (int32_t p = 0; p < 16; ++p) {
        SCOPED_TRACE(p);
        Zeph z;
        z.synth.setProgram(p);
        z.send({{0x90, 36, 127, 0}, {0x90, 60, 100, 0}, {0x90, 64, 90, 0}, {0x90, 67, 80, 0}, {0x90, 108, 127, 0},
                {0xB0, 1, 127, 0}, {0xE0, 127, 127, 0}});
        Stereo out;
        z.render(out, 44100);
        double energy = 0.0;
        for (const std::vector<float>* ch : {&out.left, &out.right})
            for (float s : *ch) {
                ASSERT_TRUE(std::isfinite(s));
                // Subnormal numbers can slow arithmetic badly, so fading sound must not linger in
                // them; zero itself passes this check.
                ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL);
                energy += double(s) * s;
            }
        // A silent program would pass the checks above, so some energy is required too.
        EXPECT_GT(energy, 0.0);
    }
}

TEST(Zeph, PinsNamesAndCapabilities) {
    Zeph z;
    OrbPinInfo pin{};
    EXPECT_TRUE(z.synth.getOutputInfo(1, &pin));
    EXPECT_STREQ(pin.label, "Zeph 2");
    EXPECT_EQ(pin.flags, 3);
    EXPECT_FALSE(z.synth.getOutputInfo(2, &pin));
    char yes[] = "receiveOrbMidiEvent", no[] = "plugAsSend";
    EXPECT_EQ(z.synth.canDo(yes), 1);
    EXPECT_EQ(z.synth.canDo(no), -1);
    char text[64];
    z.synth.getProductText(text);
    EXPECT_STREQ(text, "Zeph Soft Synth");
}

TEST(ZephLibrary, LoadsAsAnInstrumentWithAnEditor) {
    TestHost host;
    std::string reason;
    LoadedPlugin plugin = load_plugin(ZEPH_MODULE, &reason);
    ASSERT_TRUE(plugin) << reason;
    expect_instrument_record(*plugin.record(), PolySynth::kUniqueId, 16, 14);
    char name[64] = {};
    plugin.dispatch(plugOpGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Basic Patch");
    EXPECT_EQ(plugin.dispatch(plugOpGetPlugKind), 2);
}

// A chord of four notes held 4096 frames, then released for 4096 frames.
Stereo goldenRender(int32_t program) {
    Zeph z;
    z.synth.setProgram(program);
    z.send({{0x90, 48, 100, 0}, {0x90, 55, 90, 17}, {0x90, 60, 110, 64}, {0x90, 64, 80, 200}});
    Stereo out;
    z.render(out, 4096);
    // These frames count from the start of the second render, and 255 still falls in its first
    // 256-frame call.
    z.send({{0x80, 48, 0, 0}, {0x80, 55, 0, 30}, {0x80, 60, 0, 100}, {0x80, 64, 0, 255}});
    z.render(out, 4096);
    return out;
}

TEST(ZephGolden, RendersMatchSampleBySample) {
    for (int32_t program : {0, 4, 15}) {
        SCOPED_TRACE(program);
        // File numbers start at 1: program 0 is compared with program1.f32 and program 15 with
        // program16.f32.
        const std::string file = std::string(ZEPH_GOLDEN_DIR) + "/program" + std::to_string(program + 1) + ".f32";
        EXPECT_EQ(golden_differences(goldenRender(program), file, "ZEPH_WRITE_GOLDEN"), 0) << file;
    }
}

}  // namespace
