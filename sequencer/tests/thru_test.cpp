// MIDI thru in the program's context: the input callback's messages echoed to the record
// track's port and channel, the filter and key rules, the sysex thru, the output resets, and
// the thru block that the sequencer start takes from KELDM32.

#include <algorithm>
#include <cstring>
#include <vector>

#include "realtime/keldm32/keldm32.h"
#include "sequencer/engine_steps.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/thru_block.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"

namespace {

using namespace seq_test;

// MIDI input is pushed through the program's thru, and two results are compared: the packed words
// or sysex blocks that go out, and the messages left in the record FIFO. The first tests put
// capturing functions in place of both send functions and initialise the input state by hand. The
// later ones start the sequencer and look into the block shared with KELDM32 or at what reaches
// its devices. Input state, track template and play options are program-wide, so whatever a test
// changes has to be put back.
std::vector<uint32_t> g_thru_sent;
std::vector<std::vector<uint8_t>> g_thru_blocks;
intptr_t thru_capture_send(uint32_t message, int16_t) { g_thru_sent.push_back(message); return 0; }
// The generator hands out one byte per call and a negative value at the end; the limit of 600
// stops one that does not end. The stored block opens with slot << 4 | port, so output for port
// 0x23 begins with 0x23.
intptr_t thru_capture_block(int16_t slot, int16_t port, SendGeneratorFn gen, const void* data, int32_t count, int16_t)
{
    SendNode node{};
    node.data = static_cast<const uint8_t*>(data);
    node.count = count;
    std::vector<uint8_t> bytes{static_cast<uint8_t>(slot << 4 | port)};
    for (int16_t b; (b = gen(&node)) >= 0 && bytes.size() < 600;) bytes.push_back(static_cast<uint8_t>(b));
    g_thru_blocks.push_back(bytes);
    return 0;
}

// Packs status, data 1, data 2 and port from the low byte up: 0x90, 60, 100 and port 0x70 give
// 0x70643C90. The port is widened before the shift by 24, since a value such as 0xFE would not fit
// a signed int there.
uint32_t thru_word(uint8_t s, uint8_t d1, uint8_t d2, uint8_t port)
{
    return s | d1 << 8 | d2 << 16 | static_cast<uint32_t>(port) << 24;
}

class ThruTest : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        thru_input_client();
        init_block_input_state(thru_input_state());
        thru::default_transform_rows(transform_conditions, transform_operations);
        init_sysex_thru();
        saved_ = track_template;
        // Port 0x23 and channel 4 differ from the input's, so an echoed 0x90 is known by its 0x94
        // and its new port.
        track_template.port = 0x23;
        track_template.channel = 4;
        track_template.track_class = kTrackClassMidi;
        // With every record slot at -1 the echo follows track_template, which the cases change.
        for (int16_t& s : slot_record_state.record_slots) s = -1;
        midi_send_function.store(thru_capture_send);
        block_send_function.store(thru_capture_block);
        g_thru_sent.clear();
        g_thru_blocks.clear();
        // recorded() returns all that waits in the FIFO, so messages left from before would count
        // as this test's.
        reset_record_fifo(current_record_fifo());
        live_transport_block().recordFlags = kRecordingNow;
    }
    void TearDown() override
    {
        live_transport_block().recordFlags = 0;
        track_template = saved_;
        midi_send_function.store(nullptr);
        block_send_function.store(nullptr);
        // The drum test points this at its own map; left set, it would go on mapping notes in
        // later tests.
        noteToDrum = nullptr;
        thru::default_transform_rows(transform_conditions, transform_operations);
        SongMemoryTest::TearDown();
    }
    static void input(uint8_t s, uint8_t d1, uint8_t d2, uint8_t port)
    {
        midi_input_callback(thru_word(s, d1, d2, port), 100);
    }
    // The FIFO's messages (slot byte dropped).
    static std::vector<uint32_t> recorded()
    {
        // Reading also empties the FIFO, so a second call returns only what came in since.
        std::vector<uint32_t> out;
        RecordFifo& f = current_record_fifo();
        while (f.read.load() != f.write.load()) {
            RecordFifoEntry* at = f.read.load();
            uint32_t m;
            std::memcpy(&m, at->message, 4);
            // Drops the top byte, which is why the expected records are built with port 0.
            out.push_back(m & 0xFFFFFF);
            RecordFifoEntry* next = at + 1;
            // The entry behind the last one is marked by time -1; on meeting it the read pointer
            // goes back to the first entry.
            f.read = next->time == -1 ? f.entries : next;
        }
        return out;
    }
    TrackRecord saved_{};
};

// Input of the loopback driver is echoed by the program; what is recorded is the final form.
TEST_F(ThruTest, LoopbackInputIsEchoedAndRecordedByTheRules)
{
    // The set member is a plain function pointer, so a case's lambda cannot capture and changes
    // only program-wide state.
    struct Case {
        const char* name;
        void (*set)();
        uint32_t in;                 // status, data 1, data 2
        // Whether an echo is stopped depends on where it would go: the input comes on channel 0,
        // yet neverEchoedChannel 4 holds it back, because 4 is the track's channel.
        std::vector<uint32_t> sent;  // words with their port
        std::vector<uint32_t> kept;  // recorded messages
    };
    // The order of the steps shows in the remapped controller: 0xB1 7 goes out as 0xB4 10 and is
    // recorded as 0xB1 10, so the remap comes before the record, while channel and transpose touch
    // only the echo. The masks have one bit per status type. 0x7E clears bit 0 and holds back a
    // 0x90 with velocity 0, which thus counts as a note-off; 0x7D clears bit 1, the note-ons.
    const Case cases[] = {
        {"to the track's port and channel", [] {}, thru_word(0x90, 60, 100, 0), {thru_word(0x94, 60, 100, 0x23)}, {}},
        {"all notes off is swallowed", [] {}, thru_word(0xB0, 123, 0, 0), {}, {}},
        {"controller remapped", [] { thru_input_state()[thru::is::controllerRemap + 7] = 10; }, thru_word(0xB1, 7, 90, 0),
         {thru_word(0xB4, 10, 90, 0x23)}, {thru_word(0xB1, 10, 90, 0)}},
        {"never-echoed channel is recorded only", [] { input_state.neverEchoedChannel = 4; }, thru_word(0x90, 60, 100, 0), {},
         {thru_word(0x90, 60, 100, 0)}},
        {"thru off", [] { input_state.thruOn = 0; }, thru_word(0x90, 60, 100, 0), {}, {thru_word(0x90, 60, 100, 0)}},
        {"type not echoed", [] { input_state.thruTypeMask = 0x7E; }, thru_word(0x90, 60, 0, 0), {}, {thru_word(0x90, 60, 0, 0)}},
        {"type not recorded", [] { input_state.recordTypeMask = 0x7D; }, thru_word(0x90, 60, 100, 0),
         {thru_word(0x94, 60, 100, 0x23)}, {}},
        {"swallowed key", [] { thru_input_state()[thru::is::swallowedKeys + 60] = 1; }, thru_word(0x90, 60, 100, 0), {}, {}},
        {"transpose acts on thru, not on the record", [] { track_template.transpose = 12; }, thru_word(0x90, 60, 100, 0),
         {thru_word(0x94, 72, 100, 0x23)}, {thru_word(0x90, 60, 100, 0)}},
        {"no output", [] { track_template.port = 0xFE; }, thru_word(0x90, 60, 100, 0), {}, {thru_word(0x90, 60, 100, 0)}},
        {"loopback to its own second port", [] { track_template.port = 0x71; }, thru_word(0x90, 60, 100, 0), {},
         {thru_word(0x90, 60, 100, 0)}},
        {"hardware input is KELDM32's to echo", [] {}, thru_word(0x90, 60, 100, 0), {}, {thru_word(0x90, 60, 100, 0)}},
        {"a transformer row swallows",
         [] {
             // Condition 1 switches the row on and operation 0 drops the message, for the echo and
             // the record alike.
             transform_conditions[0] = 1;
             transform_operations[0] = 0;
         },
         thru_word(0x90, 60, 100, 0), {}, {}},
        {"a transformer row sets the velocity",
         [] {
             // The 30 becomes the velocity, in place of 100, in both the echo and the record, so
             // the transformer runs before the two part.
             transform_conditions[0] = 1;
             transform_operations[5] = 30;
             transform_operations[6] = 5;
         },
         thru_word(0x90, 60, 100, 0), {thru_word(0x94, 60, 30, 0x23)}, {thru_word(0x90, 60, 30, 0)}},
    };
    for (const Case& c : cases) {
        // TearDown comes first because gtest has already run SetUp. After the loop the fixture is
        // set up once, ready for gtest's own TearDown.
        TearDown();   // each case starts from the fixture's state
        SetUp();
        c.set();
        // This case is picked by its text, so the string must stay equal to the one in the table.
        // Otherwise it would run on the loopback port 0x70, whose input the program echoes.
        const bool hardware = std::string(c.name) == "hardware input is KELDM32's to echo";
        const uint8_t port = hardware ? 0x10 : 0x70;
        input(static_cast<uint8_t>(c.in), static_cast<uint8_t>(c.in >> 8), static_cast<uint8_t>(c.in >> 16), port);
        std::vector<uint32_t> kept = recorded();
        EXPECT_EQ(g_thru_sent, c.sent) << c.name;
        // The table leaves this case's kept list empty; its one record is checked here instead,
        // and it has the input's channel 0, not the track's 4.
        if (std::string(c.name) == "to the track's port and channel") {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0], thru_word(0x90, 60, 100, 0)) << c.name;
        } else {
            EXPECT_EQ(kept, c.kept) << c.name;
        }
    }
}

TEST_F(ThruTest, ADrumTrackRecordsTheDrumIndexAndPlaysTheMapsNote)
{
    // Static, because noteToDrum goes on pointing at it until TearDown clears the pointer.
    static uint8_t map[128];
    for (int n = 0; n < 128; ++n) map[n] = static_cast<uint8_t>(n);
    // Every other note maps to itself, so a 3 in the record can only come from this entry.
    map[36] = 3;
    noteToDrum = map;
    track_template.track_class = kTrackClassDrum;
    input(0x90, 36, 100, 0x70);
    const auto kept = recorded();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0] >> 8 & 0xFF, 3u);
    EXPECT_EQ(thru::get16(thru_input_state() + thru::is::noteOnSeen), 1);
}

TEST_F(ThruTest, SysexIsEchoedWholeUnlessTooLong)
{
    // Bit 7 lets system messages through; the end of the test clears it with 0x7F.
    input_state.thruTypeMask = 0xFF;
    // A chunk is the port byte and seven data bytes. Shorter data is filled with zeros, so {0x41,
    // 0xF7} arrives with five zeros behind the F7.
    const auto chunk = [](std::vector<uint8_t> data) {
        data.resize(7, 0);
        uint8_t c[8] = {0x70};
        std::memcpy(c + 1, data.data(), 7);
        sysex_thru_chunk(0x70, c);
    };
    chunk({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00});
    chunk({0x41, 0xF7});
    ASSERT_EQ(g_thru_blocks.size(), 1u);
    // The first byte is the track's port. The chunks carry no F0, so the echo puts one in front,
    // and the zeros after the F7 are left out.
    EXPECT_EQ(g_thru_blocks[0], (std::vector<uint8_t>{0x23, 0xF0, 0x43, 0x10, 0x4C, 0, 0, 0x7E, 0, 0x41, 0xF7}));
    // 35 chunks without an end: not echoed; the next one is again.
    for (int i = 0; i < 36; ++i) chunk({1, 2, 3, 4, 5, 6, 7});
    // This F7 closes the overlong message: nothing goes out, but the next chunk starts a new one.
    chunk({0xF7});
    EXPECT_EQ(g_thru_blocks.size(), 1u);
    chunk({0x7F, 0xF7});
    ASSERT_EQ(g_thru_blocks.size(), 2u);
    EXPECT_EQ(g_thru_blocks[1], (std::vector<uint8_t>{0x23, 0xF0, 0x7F, 0xF7}));
    // Without system messages in the thru mask nothing goes out.
    input_state.thruTypeMask = 0x7F;
    chunk({0x01, 0xF7});
    EXPECT_EQ(g_thru_blocks.size(), 2u);
}

TEST_F(ThruTest, ResetsReachEveryChannel)
{
    // Six messages on each of 16 channels make 96, starting with the centred pitch bend on the
    // first channel and ending with all notes off (123) on the last.
    all_notes_off(0x22, 1);
    ASSERT_EQ(g_thru_sent.size(), 96u);
    EXPECT_EQ(g_thru_sent[0], thru_word(0xE0, 0, 0x40, 0x22));
    EXPECT_EQ(g_thru_sent[95], thru_word(0xBF, 123, 0, 0x22));
    g_thru_sent.clear();
    // Port 0xFE means no output, so not one reset is sent.
    all_notes_off(0xFE, 1);
    EXPECT_TRUE(g_thru_sent.empty());

    // A held key is released on the track's channel (0 for any channel); with the option set
    // an any-channel track gets the resets on all 16 channels.
    TrackRecord t = make_track(1);
    t.port = 0x21;
    t.channel = -1;
    // A nonzero entry is a held key. Its release goes out as a 0x90 with velocity 0, ahead of the
    // resets, so the total is 1 + 96 = 97.
    input_key_table[64] = 90;
    play_options.flags2 |= 0x0004;
    track_notes_off(&t);
    ASSERT_EQ(g_thru_sent.size(), 97u);
    EXPECT_EQ(g_thru_sent[0], thru_word(0x90, 64, 0, 0x21));
    g_thru_sent.clear();
    t.channel = 3;
    track_notes_off(&t);
    ASSERT_EQ(g_thru_sent.size(), 6u);   // the note and five resets, no all-notes-off
    EXPECT_EQ(g_thru_sent[0], thru_word(0x93, 64, 0, 0x21));
    EXPECT_EQ(g_thru_sent[5], thru_word(0xB3, 121, 0, 0x21));
    g_thru_sent.clear();
    // Without the option only the held key's release remains.
    play_options.flags2 &= static_cast<uint16_t>(~0x0004);
    track_notes_off(&t);
    EXPECT_EQ(g_thru_sent.size(), 1u);
    // The key is still held, so the silence comes from the track class alone.
    t.track_class = kTrackClassAudio;
    g_thru_sent.clear();
    track_notes_off(&t);
    EXPECT_TRUE(g_thru_sent.empty());
    // This fixture's own TearDown does not touch the key table or the play options, so the test
    // puts both back.
    input_key_table[64] = 0;
    play_options = kDefaultPlayOptions;
}

TEST_F(ThruTest, StoredSettingsComeBackAndBadOnesAreRefused)
{
    input_state.neverEchoedChannel = 9;
    input_state.recordSlotMode = 2;
    thru_input_state()[thru::is::controllerRemap + 1] = 7;
    uint8_t image[kInputSettingsBytes];
    write_input_settings(image);
    // The image begins at kSettingsFirst, so that offset is taken off every field's place in the
    // input state.
    EXPECT_EQ(thru::get16(image + thru::is::version - thru::is::kSettingsFirst), 265);
    // Both parts of the state go back to their defaults first, so the values checked below can
    // only come from the image.
    setup_input_state();
    init_block_input_state(thru_input_state());
    image[thru::is::remoteEnabled - thru::is::kSettingsFirst] = 1;
    ASSERT_TRUE(read_input_settings(image, sizeof image));
    EXPECT_EQ(input_state.neverEchoedChannel, 9);
    EXPECT_EQ(input_state.recordSlotMode, 2);
    EXPECT_EQ(input_state.remoteEnabled, 0);   // only a thru library turns remote on
    EXPECT_EQ(thru_input_state()[thru::is::controllerRemap + 1], 7);
    // One value out of range refuses the image, and the mode stays at 2; an image of only 40 bytes
    // is refused as well.
    image[thru::is::recordSlotMode - thru::is::kSettingsFirst] = 9;
    EXPECT_FALSE(read_input_settings(image, sizeof image));
    EXPECT_EQ(input_state.recordSlotMode, 2);
    EXPECT_FALSE(read_input_settings(image, 40));
}

// These tests need the block that the sequencer start takes from KELDM32, so they run on the
// started sequencer and not on ThruTest's hand-made state.
class StartedThruTest : public StartedTest {};

// The sequencer start takes KELDM32's block and publishes the record tracks into it, so
// KELDM32 echoes hardware input with the program's settings.
TEST_F(StartedThruTest, TheStartPublishesIntoKeldm32sBlock)
{
    auto* block = static_cast<uint8_t*>(ConfigThru16());
    EXPECT_EQ(thru_block, block);
    const TrackRecord saved = track_template;
    track_template.port = 0x35;
    input_state.neverEchoedChannel = 7;
    publish_thru_settings();
    EXPECT_EQ(block[thru::kRecordTracksCopy + thru::track::port], 0x35);
    // The track images lie one after another, so this is the fourth, index 3; it carries the
    // template's port as the first does.
    EXPECT_EQ(block[thru::kRecordTracksCopy + 3 * thru::kTrackImageBytes + thru::track::port], 0x35);
    EXPECT_EQ(thru::get16(block + thru::kInputStateOffset + thru::is::neverEchoedChannel), 7);
    EXPECT_EQ(thru::get16(block + thru::kInputStateOffset + thru::is::version), 265);
    // The key table is not copied: the program's pointer leads into the block itself, so both
    // sides see the same keys.
    EXPECT_EQ(input_key_table, block + thru::kInputStateOffset + thru::is::keyTable);
    input_state.neverEchoedChannel = -1;
    track_template = saved;
    // The block holds copies, so the restored template and channel reach KELDM32 only with another
    // publish.
    publish_thru_settings();
    update_midi_thru(3);
    EXPECT_EQ(get_midi_thru_mode(), 3);   // the clock stands
    update_midi_thru(0);
}

// The library's block gets the style player's state and scale masks; the two style table
// copies, which the player has no tables for, are cleared of whatever the block held.
TEST_F(StartedThruTest, TheBlockCarriesTheStyleStateAndNoStaleStyleTables)
{
    uint8_t* block = thru_block;
    ASSERT_NE(block, nullptr);
    // A value other than zero shows that the publish did the clearing. One memset of 288 bytes
    // covers both copies, which relies on their lying back to back.
    std::memset(block + thru::kStyleTableCopy[0], 0xAB, 2 * 144);
    style_state.chordMode = 4;
    style_state.firstControlKey = 40;
    publish_thru_settings();
    EXPECT_EQ(block[thru::kStyleStateCopy + 1], 4);
    EXPECT_EQ(block[thru::kStyleStateCopy + 17], 40);
    // The masks are 32 bits wide, so entry 21 starts 84 bytes into the copy.
    EXPECT_EQ(thru::get32(block + thru::kScaleMasksCopy + 4 * 21), scaleMasks[21]);
    for (size_t at : thru::kStyleTableCopy)
        EXPECT_TRUE(std::all_of(block + at, block + at + 144, [](uint8_t b) { return b == 0; })) << at;
    // The reset alone would leave mode 4 and key 40 in the block; the publish after it carries the
    // reset state over.
    reset_style_state();
    publish_thru_settings();
}

// Stop's reset reaches every output port of the device driver.
TEST_F(StartedThruTest, ResetAllOutputsReachesEveryDevice)
{
    open_devices(2);
    // IOM(25) returns the address of a table whose first entry is taken as the send function, so
    // the resets pass through KELDM32 and not into a capture list.
    midi_send_function.store(reinterpret_cast<SendPackedFn>(reinterpret_cast<void (**)()>(IOM(25))[0]));
    IOM(0, static_cast<int>(keld::device_driver(0)->slot));   // open: a closed driver is left alone
    thru_shutting_down = true;   // at once, not through the output queue
    reset_all_outputs();
    // The flag is program-wide and is raised for this one call only, so later sends take their
    // usual way again.
    thru_shutting_down = false;
    // The messages reach the devices only as the clock runs, so time has to pass before they are
    // counted.
    run_ms(400);
    // Each device must get the full set of 16 x 6 = 96 messages, in the same order as
    // all_notes_off() sends them.
    for (uint32_t d = 0; d < 2; ++d) {
        const auto got = arrived(d, 0);
        ASSERT_EQ(got.size(), 96u) << d;
        EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0xE0, 0x00, 0x40})) << d;
        EXPECT_EQ(got[95].bytes, (std::vector<uint8_t>{0xBF, 123, 0})) << d;
    }
}

}  // namespace
