// MIDI output primitives: words, system exclusive blocks, parameter messages, the record FIFO.

#include <algorithm>

#include "realtime/keld32/internal.h"
#include "sequencer/midi_output.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "song/model/rt_lock.h"

namespace {

using namespace seq_test;

// A driver of the test whose output rings the test reads back.
struct TestDriver {
    IomDriver driver{};
    IomPort ports[2]{};
    uint8_t in[2][64]{};
    uint8_t out[2][256]{};
    // The driver record points at the ports and each port at byte arrays of the same object, so a
    // copy would still use the rings of the first one.
    TestDriver()
    {
        driver.ports = ports;
        driver.hasPorts = 1;
        driver.inputs = 2;
        driver.outputs = 2;
        std::strcpy(driver.name, "Sequencer test");
        for (int i = 0; i < 2; ++i) {
            ports[i].inStart = in[i];
            ports[i].inEnd = in[i] + sizeof in[i];
            ports[i].outStart = out[i];
            ports[i].outEnd = out[i] + sizeof out[i];
        }
    }
};

class OutputTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        ASSERT_EQ(IOM(20, &driver_.driver), 0);
        slot_ = driver_.driver.slot;
        input_state_cells.activity->store(0);
    }
    void TearDown() override
    {
        IOM(27, &driver_.driver);
        StartedTest::TearDown();
    }
    // Slot in the upper four bits, index in the lower four: slot 2, index 1 gives 0x21. Both must
    // stay below 16.
    uint8_t port_byte(int index) const { return static_cast<uint8_t>(slot_ * 16 + index); }
    // Reading empties the ring, so a second call returns just what came in between. A negative
    // value ends the loop; 0 is an ordinary data byte.
    std::vector<uint8_t> sent(int index)
    {
        std::vector<uint8_t> bytes;
        for (int32_t b; (b = keld::next_output_byte(&driver_.ports[index])) >= 0;) bytes.push_back(static_cast<uint8_t>(b));
        return bytes;
    }
    TestDriver driver_;
    int16_t slot_ = 0;
};

TEST_F(OutputTest, WordsLeaveAsTheirBytesWithTheDriversRunningStatus)
{
    struct Case {
        std::vector<MidiOutWord> words;
        std::vector<uint8_t> bytes;
    };
    // The second row drops the repeated 0x90: five bytes, not six. After 0xC3 and 0xD0 the 0xFF is
    // filler that must not come out, as those messages have one data byte. From 0xD0 to 0xE0 the
    // status changes, so it is sent again.
    const Case cases[] = {
        {{midi_word(0x90, 0x3C, 0x64, 0)}, {0x90, 0x3C, 0x64}},
        {{midi_word(0x90, 0x3C, 0x64, 0), midi_word(0x90, 0x40, 0x64, 0)}, {0x90, 0x3C, 0x64, 0x40, 0x64}},
        {{midi_word(0xC3, 0x05, 0xFF, 0)}, {0xC3, 0x05}},                       // program change
        {{midi_word(0xD0, 0x30, 0xFF, 0), midi_word(0xE0, 0x00, 0x40, 0)}, {0xD0, 0x30, 0xE0, 0x00, 0x40}},
        {{midi_word(0x90, 0x3C, 0x64, kNoPort)}, {}},                           // no output
    };
    for (const Case& c : cases) {
        for (MidiOutWord w : c.words) {
            const uint8_t port = static_cast<uint8_t>(w >> 24);
            // The slot is not known before the driver is registered, so the table says port 0 and
            // the real port byte goes into the top eight bits here. kNoPort stays as it is.
            w = (w & 0x00FFFFFF) | (uint32_t{port == kNoPort ? kNoPort : port_byte(0)} << 24);
            EXPECT_EQ(midi_out(w), 0);
        }
        EXPECT_EQ(sent(0), c.bytes);
        // The exchange also clears, so each row has to set the bit anew. The kNoPort row expects
        // it too, though it sends no byte.
        EXPECT_EQ(input_state_cells.activity->exchange(0) & kActivitySent, kActivitySent);
        // Row one leaves 0x90 as running status; without this reset row two would come out without
        // its first status byte.
        driver_.ports[0].runningStatus = 0;
    }
}

TEST_F(OutputTest, ImmediateWordsReachTheirPortAndAnUnknownPortIsRefused)
{
    EXPECT_EQ(midi_out_now(midi_word(0xB1, 0x07, 0x64, port_byte(1))), 0);
    EXPECT_EQ(sent(1), (std::vector<uint8_t>{0xB1, 0x07, 0x64}));
    EXPECT_EQ(driver_.ports[1].priorityFlag, 1);
    // For kNoPort midi_out answers 0, but the immediate call answers with a negative number.
    EXPECT_LT(midi_out_now(midi_word(0x90, 0x3C, 0x64, kNoPort)), 0);
}

TEST_F(OutputTest, AFlatSysexBlockSendsEveryMessageUpToTheEndByte)
{
    // The first 0xF7 does not end the block, because 0xF0 follows it. The 0xFF does, so eight
    // bytes leave and the 0xF0 0x01 behind it stay unsent.
    static const uint8_t data[] = {0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x7E, 0x7F, 0xF7, 0xFF, 0xF0, 0x01};
    ASSERT_EQ(block_send_function.load()(slot_, 0, next_sysex_byte, data, kBlockByteLimit, 1), 0);
    EXPECT_EQ(sent(0), (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x7E, 0x7F, 0xF7}));
    // A message not followed by another ends the block at its 0xF7.
    static const uint8_t single[] = {0xF0, 0x41, 0xF7, 0x90, 0x3C};
    block_send_function.load()(slot_, 0, next_sysex_byte, single, kBlockByteLimit, 1);
    EXPECT_EQ(sent(0), (std::vector<uint8_t>{0xF0, 0x41, 0xF7}));
}

// Long data as the song stores it: continuation records of five bytes each.
PackedEvent* long_data(const std::vector<uint8_t>& bytes)
{
    // A record is the mark and five data bytes: seven bytes make two records, the second padded
    // with three 0xFF, and a multiple of five needs no padding.
    PackedEvent* first = new_packed_stream(kPurposeLongData);
    PackedEvent* at = first;
    for (size_t i = 0; i < bytes.size(); i += 5) {
        PackedEvent r{};
        auto* b = reinterpret_cast<uint8_t*>(&r);
        b[0] = kContinuationMark;
        for (size_t k = 0; k < 5; ++k) b[1 + k] = i + k < bytes.size() ? bytes[i + k] : 0xFF;
        at = put_packed(at, r);
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    return first;
}

TEST_F(OutputTest, LinkedSysexDataIsSentAcrossItsRecordsAndBlocks)
{
    // 40 records: the data runs over into a second event block.
    std::vector<uint8_t> body;
    // The mask keeps these bytes below 0x80, so none can pass for 0xF0, 0xF7 or 0xFF. With the
    // closing 0xF7 there are 200 bytes, five to a record.
    for (int i = 0; i < 199; ++i) body.push_back(static_cast<uint8_t>(i & 0x7F));
    body.push_back(0xF7);
    PackedEvent* chain = long_data(body);
    ASSERT_EQ(block_send_function.load()(slot_, 0, next_linked_sysex_byte, chain, kBlockByteLimit, 1), 0);
    // The stored data has no 0xF0; the reader function supplies it, so 201 bytes are expected.
    std::vector<uint8_t> expected{0xF0};
    expected.insert(expected.end(), body.begin(), body.end());
    // The ring of the test driver holds 256 bytes: take them as they come.
    std::vector<uint8_t> got;
    for (int i = 0; i < 4; ++i) {
        auto part = sent(0);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, expected);

    // Data ended by the long-data end byte stops before it.
    PackedEvent* shorter = long_data({0x41, 0x10, 0xFF});
    block_send_function.load()(slot_, 0, next_linked_sysex_byte, shorter, kBlockByteLimit, 1);
    EXPECT_EQ(sent(0), (std::vector<uint8_t>{0xF0, 0x41, 0x10}));
}

TEST_F(OutputTest, LinkedSysexWhoseDataWasClearedIsCancelled)
{
    PackedEvent* chain = long_data({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0xF7});
    SendNode node{};
    node.data = reinterpret_cast<const uint8_t*>(chain);
    node.count = kBlockByteLimit;
    EXPECT_EQ(next_linked_sysex_byte(&node), 0xF0);
    EXPECT_EQ(next_linked_sysex_byte(&node), 0x41);
    // Wipes the record being read and leaves the second one whole, so the reader has to notice the
    // loss from the current record. State 3 is how the node then shows it.
    std::memset(chain, 0, sizeof(PackedEvent));
    next_linked_sysex_byte(&node);
    EXPECT_EQ(node.state, 3);
}

TEST_F(OutputTest, AParameterMessageOfASysexTemplateLeavesWithItsChecksum)
{
    uint8_t tmpl[kTemplateBytes] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, 0x00, 0xF7, 0xFF};
    MixerColumn columns[1] = {{port_byte(1), 0x00, tmpl, 8, 0}};
    // The map points at local arrays, so it is cleared at the end of the test, before they go out
    // of scope.
    mixer_maps[4] = {columns, 1};
    PlayEvent ev{};
    ev.aux = 4;
    TrackRecord track{};
    ASSERT_EQ(send_mixer_map_parameter(&ev, &track, 0, 0x64), 1);
    ASSERT_EQ(ev.status, 0xF2);
    // The port byte is split the way port_byte built it. The checksum is 0x80 less the low seven
    // bits of the sum: 0x80 - 0x55 = 0x2B.
    block_send_function.load()(static_cast<int16_t>(ev.port >> 4), static_cast<int16_t>(ev.port & 0xF),
                               next_sysex_byte, ev.object, kBlockByteLimit, 0);
    // 40 01 30 64: sum 0xD5, checksum 0x2B.
    EXPECT_EQ(sent(1), (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x64, 0x2B, 0xF7}));
    mixer_maps[4] = MixerMap{};
}

int g_send_calls = 0;
intptr_t g_send_results[4] = {};
intptr_t scripted_send(uint32_t, int16_t) { return g_send_results[g_send_calls++ % 4]; }

TEST(MidiOut, RetriesWhileThePortIsFullAndReturnsAnyOtherFailure)
{
    SendPackedFn kept = midi_send_function.load();
    midi_send_function = scripted_send;
    struct Case {
        intptr_t results[4];
        int calls;
        int8_t result;
    };
    // A result of -1 is tried again: twice -1 and then 0 makes three calls. -3 comes back after
    // one call, and -1 followed by -2 comes back as -2 after two.
    const Case cases[] = {{{-1, -1, 0, 0}, 3, 0}, {{-3, 0, 0, 0}, 1, -3}, {{-1, -2, 0, 0}, 2, -2}};
    for (const Case& c : cases) {
        std::memcpy(g_send_results, c.results, sizeof g_send_results);
        g_send_calls = 0;
        EXPECT_EQ(midi_out(midi_word(0x90, 0x3C, 0x40, 0x10)), c.result);
        EXPECT_EQ(g_send_calls, c.calls);
    }
    g_send_calls = 0;
    EXPECT_EQ(midi_out(midi_word(0x90, 0x3C, 0x40, kNoPort)), 0);
    EXPECT_EQ(g_send_calls, 0);
    midi_send_function = kept;
}

struct ChecksumCase {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> message;
    // Where the encoded value starts. Type 0 does not write the value at all: the 0x1E row passes
    // 0 and keeps 0x01 at offset 5.
    int16_t offset;
    int32_t value;
    std::vector<uint8_t> expected;
};

TEST(ParameterMessages, ChecksumsAndValueEncodings)
{
    // The bytes 40 00 7F 00 sum to 0xBF, so the checksum is 0x80 - 0x3F = 0x41. Type 2 turns 0x12
    // into 0x900 | 0x8000 = 0x8900, written as 8, 9, 0, 0; type 3 gives 0x1200 + 0x4000 = 0x5200.
    // Type 7 doubles 100 to 200, which is 1 * 128 + 0x48. In the type 8 row 0x01 + 0x7F is 0x80,
    // whose low seven bits are zero, so the checksum is 0x00 and not 0x80.
    const ChecksumCase cases[] = {
        {"GS model 0x42: four bytes", 0,
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}, 8, 0,
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {"model 0x1E: six bytes", 0,
         {0xF0, 0x41, 0x10, 0x1E, 0x12, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0xF7}, 5, 0,
         {0xF0, 0x41, 0x10, 0x1E, 0x12, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x6B, 0xF7}},
        {"other model: to the end", 0,
         {0xF0, 0x41, 0x10, 0x50, 0x12, 0x10, 0x20, 0x00, 0xF7}, 5, 0,
         {0xF0, 0x41, 0x10, 0x50, 0x12, 0x10, 0x20, 0x50, 0xF7}},
        {"not Roland: left alone", 0,
         {0xF0, 0x43, 0x10, 0x42, 0x12, 0x40, 0x00, 0x00, 0xF7}, 5, 0,
         {0xF0, 0x43, 0x10, 0x42, 0x12, 0x40, 0x00, 0x00, 0xF7}},
        {"type 8: to the end", 8,
         {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x01, 0x7F, 0x00, 0xF7}, 5, 0,
         {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x01, 0x7F, 0x00, 0xF7}},
        {"type 2: v << 7 | 0x8000 in nibbles", 2, {0xF0, 0, 0, 0, 0, 0xF7}, 1, 0x12,
         {0xF0, 0x08, 0x09, 0x00, 0x00, 0xF7}},
        {"type 3: (v << 8) + 0x4000 in nibbles", 3, {0xF0, 0, 0, 0, 0, 0xF7}, 1, 0x12,
         {0xF0, 0x05, 0x02, 0x00, 0x00, 0xF7}},
        {"type 4: two nibbles", 4, {0xF0, 0, 0, 0xF7}, 1, 0x5A, {0xF0, 0x05, 0x0A, 0xF7}},
        {"type 5: two nibbles of 2v", 5, {0xF0, 0, 0, 0xF7}, 1, 0x2D, {0xF0, 0x05, 0x0A, 0xF7}},
        {"type 6: value 0", 6, {0xF0, 0, 0, 0xF7}, 1, 0, {0xF0, 0x00, 0x7F, 0xF7}},
        {"type 6: value 127", 6, {0xF0, 0, 0, 0xF7}, 1, 127, {0xF0, 0x7E, 0x00, 0xF7}},
        {"type 7: 2v in two 7-bit bytes", 7, {0xF0, 0, 0, 0xF7}, 1, 100, {0xF0, 0x01, 0x48, 0xF7}},
        {"type 1: nothing", 1, {0xF0, 0x11, 0x22, 0xF7}, 1, 100, {0xF0, 0x11, 0x22, 0xF7}},
    };
    for (const ChecksumCase& c : cases) {
        uint8_t message[kTemplateBytes];
        std::memset(message, 0xFF, sizeof message);
        std::memcpy(message, c.message.data(), c.message.size());
        MixerColumn column{};
        column.encoding = c.type;
        fix_sysex_checksum(column, message, c.offset, c.value);
        EXPECT_EQ(std::vector<uint8_t>(message, message + c.expected.size()), c.expected) << c.name;
    }
}

// The global mixer_maps is filled by the tests with pointers to their own local arrays. Clearing
// it on both sides keeps maps of another test out and leaves no pointer to arrays that are gone.
class MixerMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (MixerMap& m : mixer_maps) m = MixerMap{};
    }
    void TearDown() override
    {
        for (MixerMap& m : mixer_maps) m = MixerMap{};
    }
};

TEST_F(MixerMapTest, AWideDeviceGetsItsValueInThreeSevenBitBytes)
{
    uint8_t tmpl[kTemplateBytes] = {0xF0, 0x43, 0x10, 0x00, 0x00, 0x00, 0x00, 0xF7, 0xFF};
    MixerColumn columns[1] = {{0x12, 0x03, tmpl, 4, 1}};
    mixer_maps[8] = {columns, 1};
    PlayEvent ev{};
    ev.aux = 8;
    TrackRecord track{};
    // The value is cut into groups of seven bits, lowest first, from offset 4 on: 0x4123 gives
    // 0x23, then 0x82 masked to 0x02, then 0x01.
    EXPECT_EQ(send_mixer_map_parameter(&ev, &track, 0, 0x4123), 1);
    EXPECT_EQ(ev.status, 0xF2);
    EXPECT_EQ(ev.port, 0x12);
    ASSERT_NE(ev.object, nullptr);
    const auto* copy = static_cast<const uint8_t*>(ev.object);
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 9),
              (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0x00, 0x23, 0x02, 0x01, 0xF7, 0xFF}));
    EXPECT_EQ(tmpl[4], 0x00);   // the template itself is left as it was
}

TEST_F(MixerMapTest, CopiesComeFromTheirRingAndAreReusedOnlyAfterAFullTurn)
{
    uint8_t tmpl[kTemplateBytes] = {0xF0, 0x43, 0x10, 0x00, 0xF7, 0xFF};
    MixerColumn columns[1] = {{0x12, 0x00, tmpl, 3, 1}};
    mixer_maps[5] = {columns, 1};
    TrackRecord track{};
    // Each copy takes 16 bytes. kEventAbsolute selects the second ring, and each ring is run
    // through one turn plus one copy, so its position at the start does not matter.
    for (const auto& [absolute, slots] : {std::pair{false, kRingABytes / 16}, std::pair{true, kRingBBytes / 16}}) {
        std::vector<const void*> copies;
        for (int i = 0; i < slots + 1; ++i) {
            PlayEvent ev{};
            ev.aux = 5;
            ev.eventFlags = absolute ? kEventAbsolute : 0;
            ASSERT_EQ(send_mixer_map_parameter(&ev, &track, 0, i & 0x7F), 1);
            copies.push_back(ev.object);
        }
        std::vector<const void*> turn(copies.begin(), copies.end() - 1);
        std::sort(turn.begin(), turn.end());
        EXPECT_EQ(std::unique(turn.begin(), turn.end()), turn.end()) << absolute;
        EXPECT_EQ(copies.front(), copies.back()) << absolute;
        // An event has to be used before its ring has gone round once, or its object holds a later
        // message.
        const auto* first = static_cast<const uint8_t*>(copies.front());
        EXPECT_EQ(first[3], slots & 0x7F);   // the newest copy took the slot over
    }
}

TEST_F(MixerMapTest, ALongChannelMessageGetsTheColumnsChannel)
{
    uint8_t tmpl[kTemplateBytes] = {0xB0, 0x63, 0x01, 0xB0, 0x62, 0x02, 0xB0, 0x06, 0x00, 0xFF};
    // The second number of the column is the channel, 5: it goes into each of the three status
    // bytes, while the value lands at offset 8.
    MixerColumn columns[1] = {{0x01, 0x05, tmpl, 8, 0}};
    mixer_maps[2] = {columns, 1};
    PlayEvent ev{};
    ev.aux = 2;
    TrackRecord track{};
    EXPECT_EQ(send_mixer_map_parameter(&ev, &track, 0, 0x55), 1);
    const auto* copy = static_cast<const uint8_t*>(ev.object);
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 10),
              (std::vector<uint8_t>{0xB5, 0x63, 0x01, 0xB5, 0x62, 0x02, 0xB5, 0x06, 0x55, 0xFF}));
}

TEST_F(MixerMapTest, AShortMessageIsBuiltInTheEvent)
{
    uint8_t tmpl[kTemplateBytes] = {0xB0, 0x07, 0x00, 0xFF};
    // The low four bits of the second number are the channel, so 0x09 turns 0xB0 into 0xB9. The
    // two columns differ in bit 0x10, which marks the one not sent as MIDI.
    MixerColumn columns[2] = {{0x03, 0x09, tmpl, 2, 0}, {0x03, 0x19, tmpl, 2, 0}};
    mixer_maps[0] = {columns, 2};
    PlayEvent ev{};
    ev.aux = 0;
    ev.eventFlags = kEventSkip;
    TrackRecord track{};
    EXPECT_EQ(send_mixer_map_parameter(&ev, &track, 0, 0x40), 1);
    EXPECT_EQ(ev.status, 0xB9);
    EXPECT_EQ(ev.data1, 0x07);
    EXPECT_EQ(ev.data2, 0x40);
    EXPECT_EQ(ev.eventFlags & kEventSkip, 0);
    // A column not sent as MIDI answers -1 but is still built.
    EXPECT_EQ(send_mixer_map_parameter(&ev, &track, 1, 0x41), -1);
    EXPECT_EQ(ev.data2, 0x41);
}

TEST_F(MixerMapTest, DisabledColumnsAndUnknownDevicesAreSkipped)
{
    uint8_t tmpl[kTemplateBytes] = {0xB0, 0x07, 0x00, 0xFF};
    // Bit 0x20 disables a column. 0x30 carries bit 0x10 as well and so answers -1, where 0x20
    // answers 0.
    MixerColumn columns[2] = {{0x03, 0x20, tmpl, 2, 0}, {0x03, 0x30, tmpl, 2, 0}};
    mixer_maps[1] = {columns, 2};
    TrackRecord track{};
    struct Case {
        uint8_t device;
        int16_t column;
        int16_t result;
    };
    // Column 2 lies behind the two that exist, and no map is set for devices 3 and 9. Whichever
    // result comes back, the event must be marked as skipped.
    for (const Case& c : {Case{1, 0, 0}, Case{1, 1, -1}, Case{1, 2, 0}, Case{3, 0, 0}, Case{9, 0, 0}}) {
        PlayEvent ev{};
        ev.aux = c.device;
        EXPECT_EQ(send_mixer_map_parameter(&ev, &track, c.column, 5), c.result) << int(c.device) << " " << c.column;
        EXPECT_EQ(ev.eventFlags & kEventSkip, kEventSkip);
    }
}

TEST(RecordFifo, EntriesCarryTheOutputPortAndTheWritePointerWraps)
{
    RecordFifo& f = *input_state_cells.fifo;
    reset_record_fifo(f);
    *input_state_cells.outputPort = 0x21;
    EXPECT_TRUE(record_fifo_empty());
    // A tempo keeps its 24 bits; a mute carries the output port in byte 3.
    push_record_fifo(kTempoRecordStatus | (120000u << 8), 3, 100);
    push_record_fifo(kMuteRecordStatus | (5u << 8) | (1u << 16), 3, 200);
    EXPECT_FALSE(record_fifo_empty());
    EXPECT_EQ(f.entries[0].time, 100);
    uint32_t tempo = 0;
    // The status is the lowest byte and the tempo the 24 bits above it. A port byte in byte 3, as
    // a mute has it, would overwrite the top of the tempo.
    std::memcpy(&tempo, f.entries[0].message, 4);
    EXPECT_EQ(tempo >> 8, 120000u);
    EXPECT_EQ(f.entries[1].message[0], kMuteRecordStatus);
    EXPECT_EQ(f.entries[1].message[3], 0x21);
    EXPECT_EQ(f.write.load(), &f.entries[2]);
    // One entry stays free: the 64th finds the FIFO full and is dropped, nothing is lost.
    for (int i = 2; i < kRecordFifoEntries - 1; ++i) EXPECT_EQ(push_record_fifo(kMuteRecordStatus, 0, i), 1);
    EXPECT_EQ(f.write.load(), &f.entries[kRecordFifoEntries - 1]);
    // One more step would bring the write pointer onto the read pointer, which is how an empty
    // FIFO looks. So the push answers 0 and leaves the pointer where it is.
    EXPECT_EQ(push_record_fifo(kMuteRecordStatus, 0, 99), 0);
    EXPECT_EQ(record_fifo_dropped(), 1u);
    EXPECT_FALSE(record_fifo_empty());
    EXPECT_EQ(f.write.load(), &f.entries[kRecordFifoEntries - 1]);
    // Once the reader has taken one, the writer wraps at the end mark.
    f.read = &f.entries[1];
    // The push fills the last entry and moves on to entry 0, again one short of the reader at
    // entry 1.
    EXPECT_EQ(push_record_fifo(kMuteRecordStatus, 0, 64), 1);
    EXPECT_EQ(f.write.load(), &f.entries[0]);
    EXPECT_FALSE(rt_lock_held());
    reset_record_fifo(f);
}

}  // namespace
