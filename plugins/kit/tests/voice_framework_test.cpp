/*
 * Tests VoiceManager and SynthVoice: how MIDI events become notes at exact frames, how controllers
 * are kept per channel, and how voices are stolen, limited and released. Most tests use a Rig,
 * which hands a list of events to the manager and then renders one block with voices that add
 * constant levels. The output thus tells how many voices sound and which are released, and
 * counters in the voices tell what the manager asked of them. State stays in the Rig between
 * blocks, so a later block continues the notes of an earlier one.
 */
#include "plugins/kit/voice_framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/tests/instrument_io.h"

namespace {

class Owner : public OrbPlugin2 {
public:
    // Runs without a host callback. No inputs and two outputs match what Rig::block passes to
    // renderBlock.
    Owner() : OrbPlugin2(nullptr, 1, 0) {
        setInputCount(0);
        setOutputCount(2);
    }
    void processAdd(float**, float**, int32_t) noexcept override {}
};

// Adds 1.0 per frame while sounding and 0.5 once released; records what it was asked.
class TestVoice : public SynthVoice {
public:
    TestVoice() : SynthVoice(nullptr, 0) {}
    // Only counts the call. render reads `released`, which nothing in this class sets, so that
    // flag comes from the framework.
    bool noteOff(int32_t, int32_t) override {
        ++noteOffs;
        return true;
    }
    // True means that the voice fades and stays in use for now; false gives it up at once. The
    // tests choose the answer through stealAnswer.
    bool steal() override {
        ++steals;
        return stealAnswer;
    }
    void controllerChanged(int32_t controller, int32_t value) override {
        lastController = controller;
        lastValue = value;
    }
    // Adds to the buffers instead of overwriting them, so voices sum: two held notes give 2.0 on
    // the left, one held and one released 1.5. Only the left side shows a release. A TestVoice
    // never finishes by itself.
    void render(float**, float** outputs, int32_t frames) override {
        for (int32_t i = 0; i < frames; ++i) {
            outputs[0][i] += released ? 0.5f : 1.0f;
            outputs[1][i] += 1.0f;
        }
    }
    int noteOffs = 0;
    int steals = 0;
    bool stealAnswer = true;
    int lastController = -1;
    int lastValue = -1;
};

struct Rig {
    explicit Rig(int32_t voices = 8, VoiceManager::Revision revision = VoiceManager::Revision::newest)
        : manager(&owner, 0, revision) {
        for (int32_t i = 0; i < voices; ++i) {
            pool.push_back(new TestVoice);
            // The first note takes the voice added last, which is why the tests look for it in
            // pool.back().
            manager.addVoice(pool.back());
        }
    }
    // The MidiList is a temporary that ends with this statement, so the manager must have taken
    // what it needs from the list before processEvents returns.
    void send(const std::vector<Midi>& midi) { manager.processEvents(MidiList(midi).list()); }
    // Events go in before rendering, as their deltas are frames of the block about to be rendered.
    // The buffers start at zero because the voices add to them. Only the left channel is returned.
    std::vector<float> block(const std::vector<Midi>& midi = {}, int32_t frames = 512) {
        send(midi);
        std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
        float* outputs[2] = {left.data(), right.data()};
        manager.renderBlock(nullptr, outputs, frames);
        return left;
    }
    // The list runs from the newest voice through next to the oldest, so previous leads to a newer
    // one. Released voices that have not finished still count.
    int sounding() const {
        int n = 0;
        for (SynthVoice* v = manager.getNewestVoice(); v; v = v->next) n += v->state == SynthVoice::stateSounding;
        return n;
    }
    Owner owner;
    VoiceManager manager;
    std::vector<TestVoice*> pool;  // owned by the manager
};

// Frames [from, to) of the last block hold `value`.
struct Span {
    int32_t from, to;
    float value;
};

struct RenderCase {
    const char* name;
    std::vector<std::vector<Midi>> blocks;
    std::vector<Span> last;
};

TEST(VoiceFramework, EventsStartAndEndNotesAtTheirFrames) {
    // An event is {status, data, data, frame}. Some levels are sums: a re-struck key gives 0.5 for
    // the released voice plus 1.0 for the new one, and controller 123 leaves 0.5 + 0.5 from
    // channels 0 and 3 although it arrives on channel 5. In the running status case 62 is below
    // 0x80, so it is read as a key under the earlier 0x90.
    const std::vector<RenderCase> cases = {
        {"note-on at 100", {{{0x90, 60, 100, 100}}}, {{0, 100, 0.0f}, {100, 512, 1.0f}}},
        {"note-off at 200 of a later block",
         {{{0x90, 60, 100, 0}}, {{0x80, 60, 0, 200}}},
         {{0, 200, 1.0f}, {200, 512, 0.5f}}},
        {"on at 100, off at 300", {{{0x90, 60, 100, 100}, {0x80, 60, 0, 300}}},
         {{0, 100, 0.0f}, {100, 300, 1.0f}, {300, 512, 0.5f}}},
        {"velocity 0 releases", {{{0x90, 60, 100, 0}}, {{0x90, 60, 0, 200}}}, {{0, 200, 1.0f}, {200, 512, 0.5f}}},
        {"a re-struck key releases the earlier voice", {{{0x90, 60, 100, 0}}, {{0x90, 60, 90, 0}}},
         {{0, 512, 1.5f}}},
        {"running status plays a second note", {{{0x90, 60, 100, 0}, {62, 100, 0, 0}}}, {{0, 512, 2.0f}}},
        {"the pedal holds a note-off and ends it at the pedal's frame",
         {{{0x90, 60, 100, 0}, {0xB0, 64, 127, 0}, {0x80, 60, 0, 100}}, {{0xB0, 64, 0, 300}}},
         {{0, 300, 1.0f}, {300, 512, 0.5f}}},
        {"controller 123 releases sustained notes of every channel",
         {{{0x90, 60, 100, 0}, {0x93, 61, 100, 0}, {0xB0, 64, 127, 0}}, {{0xB5, 123, 0, 0}}},
         {{0, 512, 1.0f}}},
        {"a delta beyond the block is held to its end", {{{0x90, 60, 100, 0}}, {{0x80, 60, 0, 99999}}},
         {{0, 512, 1.0f}}},
        {"a negative delta starts the note at the block start", {{{0x90, 60, 100, -50}}}, {{0, 512, 1.0f}}},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::vector<float> out;
        // All blocks of a case go through one Rig, and out keeps only the last, the one that the
        // spans describe.
        for (const auto& b : c.blocks) out = rig.block(b);
        for (const Span& s : c.last)
            for (int32_t i = s.from; i < s.to; ++i) ASSERT_EQ(out[i], s.value) << "frame " << i;
    }
}

TEST(VoiceFramework, AllNotesOffResetsBendAndModulation) {
    Rig rig;
    rig.block({{0x90, 60, 100, 0}, {0xE2, 0, 100, 0}, {0xB2, 1, 127, 0}, {0xB0, 64, 127, 0}});
    // Sent on channel 9, yet it resets the bend and modulation of channel 2 and releases the note
    // on channel 0. The pedal is down but does not hold that note, and it stays down afterwards.
    rig.block({{0xB9, 123, 0, 0}});
    EXPECT_EQ(rig.manager.getChannelBend(2), 0.0);
    EXPECT_EQ(rig.manager.getChannelModulation(2), 0.0);
    EXPECT_TRUE(rig.manager.isPedalDown(0));
    EXPECT_EQ(rig.pool.back()->noteOffs, 1);
}

TEST(VoiceFramework, ControllersStoreTheirValues) {
    Rig rig;
    rig.block({{0xB3, 7, 127, 0}, {0xB3, 10, 64, 0}, {0xE3, 0, 64, 0}, {0xB3, 1, 127, 0}, {0xC3, 9, 77, 0},
               {0xB3, 20, 33, 0}});
    EXPECT_EQ(rig.manager.getChannelVolume(3), 1.0);
    // The controller value is divided by 127: 64 / 127 = 0.50394. For the bend, 64 in the upper
    // byte is the centre, so the next line expects exactly 0.
    EXPECT_NEAR(rig.manager.getChannelPan(3), 0.50394, 1e-5);
    EXPECT_EQ(rig.manager.getChannelBend(3), 0.0);
    EXPECT_EQ(rig.manager.getChannelModulation(3), 1.0);
    // One data byte for a program change: the event's third byte is not a second change.
    EXPECT_EQ(rig.manager.getProgram(3), 9);
    // Reading the flag clears it, so one program change is reported once.
    EXPECT_TRUE(rig.manager.takeProgramChanged());
    EXPECT_FALSE(rig.manager.takeProgramChanged());
    // A new note takes the channel's values; a controller reaches sounding voices.
    rig.block({{0x93, 60, 127, 0}, {0xB3, 20, 33, 0}});
    const TestVoice* v = rig.pool.back();
    EXPECT_EQ(v->program, 9);
    EXPECT_EQ(v->volume, 1.0);
    EXPECT_EQ(v->velocity, 1.0);
    EXPECT_EQ(v->lastController, 20);
    EXPECT_EQ(v->lastValue, 33);
}

TEST(VoiceFramework, FifthNoteInAPoolOfEightAsksTheOldestToSteal) {
    Rig rig(8);
    for (uint8_t k = 0; k < 4; ++k) rig.block({{0x90, uint8_t(60 + k), 100, 0}});
    TestVoice* oldest = static_cast<TestVoice*>(rig.manager.getOldestVoice());
    EXPECT_EQ(oldest->steals, 0);
    // This note finds four of the eight voices in use. The oldest agrees to fade and still counts,
    // which makes five in use rather than four.
    rig.block({{0x90, 70, 100, 0}});
    EXPECT_EQ(oldest->steals, 1);
    EXPECT_TRUE(oldest->stealing);
    EXPECT_EQ(rig.manager.getVoicesInUse(), 5);
    // The next note passes the fading voice and asks the next oldest.
    rig.block({{0x90, 71, 100, 0}});
    EXPECT_EQ(oldest->steals, 1);
    EXPECT_EQ(static_cast<TestVoice*>(oldest->previous)->steals, 1);
}

TEST(VoiceFramework, AFullPoolCutsOffTheOldestVoice) {
    Rig rig(2);
    for (TestVoice* v : rig.pool) v->stealAnswer = true;
    // The third note finds both voices taken, and a voice that answers true to steal is not free
    // yet. The oldest is therefore cut off and reused, leaving keys 61 and 62.
    rig.block({{0x90, 60, 100, 0}, {0x90, 61, 100, 0}, {0x90, 62, 100, 0}});
    EXPECT_EQ(rig.manager.getVoicesInUse(), 2);
    EXPECT_EQ(rig.manager.getNewestVoice()->key, 62);
    EXPECT_EQ(rig.manager.getOldestVoice()->key, 61);
}

TEST(VoiceFramework, AVoiceLimitStealsOneVoiceAtATime) {
    Rig rig(12);
    rig.block({{0x90, 60, 100, 0}, {0x90, 61, 100, 0}, {0x90, 62, 100, 0}, {0x90, 63, 100, 0}, {0x90, 64, 100, 0}});
    rig.manager.setVoiceLimit(3);
    auto* first = static_cast<TestVoice*>(rig.manager.getOldestVoice());
    auto* second = static_cast<TestVoice*>(first->previous);
    // Five voices are two over the limit, but only the oldest is asked. While it is still fading,
    // the next block asks nobody.
    rig.block();
    EXPECT_EQ(first->steals, 1);
    rig.block();
    EXPECT_EQ(first->steals, 1);
    EXPECT_EQ(second->steals, 0);
    // Stands in for the end of the fade. The voice is then freed and the next oldest asked, so
    // four are in use: three held and one fading.
    first->state = SynthVoice::stateFinished;
    rig.block();
    rig.block();
    EXPECT_EQ(second->steals, 1);
    EXPECT_EQ(rig.manager.getVoicesInUse(), 4);
}

TEST(VoiceFramework, AStealThatAnswersFalseFreesTheVoice) {
    Rig rig(4);
    for (TestVoice* v : rig.pool) v->stealAnswer = false;
    // The third note finds two of the four voices in use. Key 60 answers false and is gone at
    // once, so 61 becomes the oldest and two remain.
    rig.block({{0x90, 60, 100, 0}, {0x90, 61, 100, 0}, {0x90, 62, 100, 0}});
    EXPECT_EQ(rig.manager.getVoicesInUse(), 2);
    EXPECT_EQ(rig.manager.getOldestVoice()->key, 61);
}

TEST(VoiceFramework, MonoModeStrikesThePreviousHeldKey) {
    Rig rig;
    rig.manager.setMonoMode(0, true);
    rig.block({{0x90, 60, 100, 0}, {0x90, 64, 90, 0}});
    // Key 60 is still held, so it is struck again on a new voice with its own velocity, 100, not
    // the 90 of the key released.
    rig.block({{0x80, 64, 0, 0}});
    SynthVoice* newest = rig.manager.getNewestVoice();
    EXPECT_EQ(newest->key, 60);
    EXPECT_EQ(newest->velocityValue, 100);
    EXPECT_FALSE(newest->released);
    EXPECT_EQ(rig.manager.getHeldCount(0), 1);

    // Releasing a key below the newest removes it; the newest goes on.
    Rig other;
    other.manager.setMonoMode(0, true);
    other.block({{0x90, 60, 100, 0}, {0x90, 64, 90, 0}});
    other.block({{0x80, 60, 0, 0}});
    EXPECT_EQ(other.manager.getNewestVoice()->key, 64);
    EXPECT_FALSE(other.manager.getNewestVoice()->released);
    EXPECT_EQ(other.manager.getHeldCount(0), 1);
    // No held key is left to return to, so the newest voice is released. Both voices still count
    // as sounding because a TestVoice does not finish.
    other.block({{0x80, 64, 0, 0}});
    EXPECT_EQ(other.manager.getHeldCount(0), 0);
    EXPECT_EQ(other.sounding(), 2);
    EXPECT_TRUE(other.manager.getNewestVoice()->released);
}

TEST(VoiceFramework, OlderRevisionHasNoPedalAndNoMonoMode) {
    Rig rig(8, VoiceManager::Revision::older);
    rig.manager.setMonoMode(0, true);
    rig.block({{0x90, 60, 100, 0}, {0xB0, 64, 127, 0}, {0xB0, 1, 64, 0}});
    EXPECT_EQ(rig.manager.getHeldCount(0), 0);
    EXPECT_FALSE(rig.manager.isPedalDown(0));
    // Controller 64 reaches the voice as an ordinary controller. Controller 1 came later but did
    // not replace it, so it went to the channel's modulation only.
    EXPECT_EQ(rig.pool.back()->lastController, 64);
    EXPECT_EQ(rig.manager.getChannelModulation(0), 64 / 127.0);
    // With no pedal to hold it, the note ends right at frame 100.
    const std::vector<float> out = rig.block({{0x80, 60, 0, 100}});
    EXPECT_EQ(out[99], 1.0f);
    EXPECT_EQ(out[100], 0.5f);

    Rig wide(8, VoiceManager::Revision::olderWide);
    wide.block({{0xB0, 1, 64, 0}});
    // Here the modulation is a 14-bit value with the first data byte, the controller number 1, as
    // its low part: (1 + 8192) / 16384, just over one half.
    EXPECT_EQ(wide.manager.getChannelModulation(0), (1 + 128 * 64) / 16384.0);
}

TEST(VoiceFramework, SystemBytesDropTheRestOfTheirMessage) {
    Rig rig;
    // None of these may start a note from the bytes 60 and 100 that follow the status. The volume
    // checked below is the channel's starting value, as no controller 7 was sent.
    rig.block({{0xF0, 60, 100, 0}, {0xA0, 60, 100, 0}, {0xD0, 60, 100, 0}});
    EXPECT_EQ(rig.sounding(), 0);
    EXPECT_EQ(rig.manager.getChannelVolume(0), 0.78125);
}

TEST(VoiceFramework, PanNoiseMovesPanWithinItsRange) {
    const float* table = panNoiseTable();
    for (int32_t i = 0; i < SynthVoice::kPanNoiseSize; ++i) ASSERT_TRUE(table[i] >= -1.0f && table[i] <= 1.0f);
    SynthVoice v(nullptr, 0);
    v.setGainOptions(true, false, true);
    v.pan = 0.8;
    v.volume = 1.0;
    v.panLfoDepth = 1.0;
    // Pan, volume and depth are set first because noteOn works out the gains. It takes entry 16383
    // of the table and steps the position down to 16382.
    v.noteOn(60, 1.0);
    EXPECT_EQ(v.panLfoValue, table[16383]);
    EXPECT_EQ(v.panNoise.position, 16382);
    // The swing is limited to the distance from pan to the nearer end, 1 - 0.8 = 0.2, so the right
    // gain stays between 0.6 and 1.0.
    EXPECT_NEAR(v.gainRight, 0.8 + table[16383] * 0.2, 1e-12);
    EXPECT_NEAR(v.gainLeft + v.gainRight, 1.0, 1e-12);
}

TEST(VoiceFramework, NoteFrequency) {
    // The argument counts octaves from note 0: 69 / 12 = 5.75, and 8.1757982601 * 2^5.75 is 440.
    EXPECT_NEAR(noteFrequency(69 / 12.0), 440.0, 1e-4);
    EXPECT_EQ(noteFrequency(0.0), 8.1757982601);
}

}  // namespace
