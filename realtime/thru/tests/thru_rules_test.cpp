// The thru rules on their own: the transformer rows' tests and operations, and context 0 of a
// set-up block (what KELDM32 echoes for a message of a hardware input port).

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "realtime/thru/thru_rules.h"

namespace {

using namespace thru;

// Packs a message the way the rules read it: status in the lowest byte, then data 1, data 2 and
// the port on top. msg(0x95, 60, 100, 0x23) gives 0x23643C95. The port is widened before the
// shift, since as an int a port of 0x80 or more would reach the sign bit.
uint32_t msg(uint8_t s, uint8_t d1, uint8_t d2, uint8_t port = 0)
{
    return s | d1 << 8 | d2 << 16 | static_cast<uint32_t>(port) << 24;
}

// Four condition rows of 12 bytes and the four operation rows paired with them by index. A test
// starts from the defaults and writes only the bytes it is about.
struct Rows {
    uint8_t c[48], o[48];
    Rows() { default_transform_rows(c, o); }
};

TEST(ThruRows, DefaultRowsLeaveEveryMessageAlone)
{
    Rows r;
    for (uint32_t m : {msg(0x90, 60, 100), msg(0x80, 60, 0), msg(0xB3, 7, 90), msg(0xE0, 0, 64), msg(0xC5, 3, 0)}) {
        uint32_t x = m;
        // The type argument is the message with its channel nibble cleared. The default condition
        // rows are all off, so the answer is 0 and the message must come back bit for bit.
        EXPECT_EQ(transform_message(x, m & ~0x0Fu, r.c, r.o, nullptr, nullptr), 0);
        EXPECT_EQ(x, m);
    }
}

TEST(ThruRows, ConditionTests)
{
    struct Case {
        // Byte 0 switches the row on and bytes 1 and 2 are the status operand and its test. Then
        // follow three groups of low operand, high operand and test, for data 1, data 2 and the
        // channel. Test 0 accepts any value.
        uint8_t row[12];
        uint32_t message;
        bool match;
        const char* name;
    };
    // With test 3 a note-off is compared as 0x90, so 0x83 matches a row for 0x90 and fails one for
    // 0x80. The channel rows hold 2, 5 and test 5: status 0x94 is channel 4 and passes, 0x96 is
    // channel 6 and fails.
    const Case cases[] = {
        {{1, 0x90, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, msg(0x83, 60, 0), true, "status 0x90, test 3, takes note-offs"},
        {{1, 0x80, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, msg(0x83, 60, 0), false, "status 0x80 matches no note-off"},
        {{1, 0x90, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, msg(0xB0, 60, 0), false, "another type"},
        {{0, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, msg(0x90, 60, 9), false, "a row off never matches"},
        {{1, 0xB0, 3, 7, 0, 3, 0, 0, 0, 0, 0, 0}, msg(0xB1, 7, 9), true, "data 1 equal"},
        {{1, 0xB0, 3, 7, 0, 4, 0, 0, 0, 0, 0, 0}, msg(0xB1, 7, 9), false, "data 1 not equal"},
        {{1, 0x90, 3, 40, 60, 5, 0, 0, 0, 0, 0, 0}, msg(0x90, 60, 9), true, "data 1 in range, bounds included"},
        {{1, 0x90, 3, 40, 60, 6, 0, 0, 0, 0, 0, 0}, msg(0x90, 61, 9), true, "data 1 outside the range"},
        {{1, 0x90, 3, 0, 0, 0, 100, 0, 1, 0, 0, 0}, msg(0x90, 61, 100), false, "data 2 greater than: not when equal"},
        {{1, 0x90, 3, 0, 0, 0, 100, 0, 2, 0, 0, 0}, msg(0x90, 61, 99), true, "data 2 less than"},
        {{1, 0x90, 3, 0, 0, 0, 0, 0, 0, 2, 5, 5}, msg(0x94, 61, 9), true, "channel in range"},
        {{1, 0x90, 3, 0, 0, 0, 0, 0, 0, 2, 5, 5}, msg(0x96, 61, 9), false, "channel out of range"},
        {{1, 0x90, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, msg(0xA0, 61, 9), true, "status greater than 0x90"},
    };
    for (const Case& c : cases) EXPECT_EQ(match_transform_row(c.message, c.row), c.match) << c.name;
}

TEST(ThruRows, Operations)
{
    struct Case {
        // Byte 0 switches the row on and byte 1 is the new status. Operand and operation sit at
        // bytes 2 and 3 for data 1, 5 and 6 for data 2, 8 and 9 for the channel; the other bytes
        // are not read.
        uint8_t op[12];
        uint32_t message;
        uint32_t want;
        const char* name;
    };
    // As a new status 0xFF means no change; as an operand it reads as -1, which skips the field
    // whatever its operation is.
    const uint8_t keep = 0xFF;
    // Traced: 120 + 10 is cut to 127, 5 - 10 is negative and becomes 1, and 127 - 100 leaves 27.
    // Channel 3 + 20 is 23, or 0x17, of which only the 7 stays. Operation 14 ignores its operand,
    // yet the operand must differ from 0xFF for the operation to run.
    const Case cases[] = {
        {{1, keep, 10, 1, 0, keep, 0, 0, keep, 0, 0, 0}, msg(0x90, 120, 9), msg(0x90, 127, 9), "plus clamps at 127"},
        {{1, keep, 10, 1, 0, keep, 0, 0, keep, 0, 0, 0}, msg(0x90, 60, 9), msg(0x90, 70, 9), "plus"},
        {{1, keep, 10, 2, 0, keep, 0, 0, keep, 0, 0, 0}, msg(0x90, 5, 9), msg(0x90, 1, 9), "minus below 0 gives 1"},
        {{1, keep, 12, 5, 0, 64, 9, 0, keep, 0, 0, 0}, msg(0x90, 5, 100), msg(0x90, 12, 27), "set and invert"},
        {{1, keep, keep, 0, 0, 64, 9, 0, keep, 0, 0, 0}, msg(0x90, 5, 0), msg(0x90, 5, 0), "velocity 0 keeps data 2"},
        {{1, keep, keep, 0, 0, 64, 9, 0, keep, 0, 0, 0}, msg(0x80, 5, 40), msg(0x80, 5, 40), "note-off keeps data 2"},
        {{1, 0xC2, keep, 0, 0, keep, 0, 0, keep, 0, 0, 0}, msg(0xB0, 5, 40), msg(0xC2, 5, 0xFF), "new status 0xC0 clears data 2"},
        {{1, keep, keep, 0, 0, keep, 0, 0, 2, 1, 0, 0}, msg(0x93, 5, 40), msg(0x95, 5, 40), "channel plus"},
        {{1, keep, keep, 0, 0, keep, 0, 0, 20, 1, 0, 0}, msg(0x93, 5, 40), msg(0x97, 5, 40), "channel result kept in its nibble"},
        {{1, keep, 3, 14, 0, keep, 0, 0, keep, 0, 0, 0}, msg(0x93, 5, 40), msg(0x93, 8, 40), "add channel: data 1 plus the channel"},
    };
    for (const Case& c : cases) {
        uint32_t m = c.message;
        EXPECT_EQ(apply_transform_row(m, c.op, c.message & ~0x0Fu, nullptr, nullptr), 1) << c.name;
        EXPECT_EQ(m, c.want) << c.name;
    }
    // The new status 0x80 is there to show that a row switched off returns before it writes
    // anything.
    const uint8_t off[12] = {0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t m = msg(0x90, 1, 2);
    EXPECT_EQ(apply_transform_row(m, off, m, nullptr, nullptr), -1);
    EXPECT_EQ(m, msg(0x90, 1, 2));
}

TEST(ThruRows, OnlyTheFirstMatchingRowActsAndAnOffOperationRowSwallows)
{
    Rows r;
    const uint8_t cond[12] = {1, 0x90, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Rows 0 and 1 get the same condition. Row 0 sets data 1 to 7 and row 1 would set it to 9, so
    // a 7 at the end proves that the search stopped at the first match.
    std::memcpy(r.c, cond, 12);
    std::memcpy(r.c + 12, cond, 12);
    r.o[3] = 5;   // row 0: data 1 := 7
    r.o[2] = 7;
    r.o[12 + 2] = 9;
    r.o[12 + 3] = 5;
    uint32_t m = msg(0x90, 60, 100);
    EXPECT_EQ(transform_message(m, m, r.c, r.o, nullptr, nullptr), 1);
    EXPECT_EQ(m, msg(0x90, 7, 100));
    // Row 1 still matches and its operation is still on, but the search must not fall through to
    // it: the answer is -1.
    r.o[0] = 0;
    m = msg(0x91, 60, 100);
    EXPECT_EQ(transform_message(m, m, r.c, r.o, nullptr, nullptr), -1);
}

TEST(ThruRows, KeyStateAndInternalPorts)
{
    EXPECT_EQ(note_key_state(msg(0x90, 1, 2)), 1);
    // A note-on with velocity 0 counts as a release here, and type_bit below files it under the
    // note-off bit for the same reason.
    EXPECT_EQ(note_key_state(msg(0x90, 1, 0)), -1);
    EXPECT_EQ(note_key_state(msg(0x80, 1, 2)), -1);
    EXPECT_EQ(note_key_state(msg(0xB0, 1, 2)), 0);
    EXPECT_EQ(type_bit(msg(0x90, 1, 0)), 1);
    EXPECT_EQ(type_bit(msg(0xF0, 0, 0)), 0x80);
    EXPECT_EQ(is_internal_port(0x70, 0), 1);
    EXPECT_EQ(is_internal_port(0x6F, 0), 0);
    EXPECT_EQ(is_internal_port(0x80, 0), 0);   // a signed byte: 0x80 and up are below 0x70
    // With a nonzero second argument the top bit of the port is ignored, so 0xF1 is taken as 0x71.
    EXPECT_EQ(is_internal_port(0xF1, 1), 1);
    EXPECT_EQ(is_internal_port(0x72, 1), 0);
}

// A block at its set-up values with a record track on port 0x23, channel 5, in slot 0.
class Context0 : public ::testing::Test {
public:
    // Runs before each test, and the table test calls it again for every case, so it must rebuild
    // the whole block and not rely on what was there.
    void SetUp() override
    {
        std::memset(block, 0, sizeof block);
        init_input_state(st());
        default_transform_rows(block + kConditionRowsCopy, block + kOperationRowsCopy);
        // Each slot gets a port of its own, so the port of an echoed message tells which slot was
        // chosen. Channel 0xFF has its top bit set, which keeps the channel of the input.
        for (int s = 0; s < 4; ++s) {
            uint8_t* t = track(s);
            t[track::port] = static_cast<uint8_t>(0x20 + s);
            t[track::channel] = 0xFF;
            t[track::trackClass] = 1;
        }
        track(0)[track::port] = 0x23;
        track(0)[track::channel] = 5;
    }
    uint8_t* st() { return block + kInputStateOffset; }
    uint8_t* track(int slot) { return block + kRecordTracksCopy + kTrackImageBytes * slot; }
    // The default input port 0x10 lies below 0x70 and so counts as hardware input.
    std::vector<ThruSend> run(uint32_t m, uint8_t in_port = 0x10)
    {
        ThruSend out[4];
        const size_t n = run_thru_rules(block, 0, m, in_port, out, 4);
        return {out, out + n};
    }
    // Meaningful only after a message that got as far as the filter; one refused earlier leaves
    // the old value in the record.
    uint16_t result() { return get16(block + kContextOffset[0] + cx::result); }
    // The rules do an atomic 16-bit OR inside this buffer, so it needs more than the alignment of
    // a byte array.
    alignas(8) uint8_t block[kThruBlockSize];
};

TEST_F(Context0, EchoesToTheRecordTracksPortAndChannel)
{
    const auto sent = run(msg(0x90, 60, 100));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].port, 0x23);
    EXPECT_EQ(sent[0].message, msg(0x95, 60, 100));
    // The key table is indexed by note and holds the velocity while the key is down, 0 after its
    // release.
    EXPECT_EQ(st()[is::keyTable + 60], 100);   // context 0 keeps the key table
    EXPECT_EQ(get16(st() + is::noteOnSeen), 1);
    // The last thru message carries the output port in its top byte, unlike the message handed to
    // the sender.
    EXPECT_EQ(get32(st() + is::lastThru), msg(0x95, 60, 100, 0x23));
    run(msg(0x80, 60, 0));
    EXPECT_EQ(st()[is::keyTable + 60], 0);
}

TEST_F(Context0, SettingsDecideWhatIsEchoed)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and reach the block
        // through the fixture passed to them.
        void (*set)(Context0&);
        uint32_t in;
        std::vector<uint32_t> want;   // messages at their port
    };
    // An empty list means that nothing is echoed. Mask 0x7D lacks bit 0x02, the note-on bit, and
    // 0xFFFE lacks channel 0. The never-echoed channel is 5, not the 0 of the input, because it is
    // compared after the track's channel has been put in.
    const Case cases[] = {
        {"thru off", [](Context0& c) { put16(c.st() + is::thruOn, 0); }, msg(0x90, 60, 100), {}},
        {"type not in the thru mask", [](Context0& c) { c.st()[is::thruTypeMask] = 0x7D; }, msg(0x90, 60, 100), {}},
        {"channel not taken", [](Context0& c) { put16(c.st() + is::channelMask, 0xFFFE); }, msg(0x90, 60, 100), {}},
        {"never-echoed channel", [](Context0& c) { put16(c.st() + is::neverEchoedChannel, 5); }, msg(0x90, 60, 100), {}},
        {"no output port", [](Context0& c) { c.track(0)[track::port] = kNoOutput; }, msg(0x90, 60, 100), {}},
        {"audio track", [](Context0& c) { c.track(0)[track::trackClass] = kClassAudio; }, msg(0x90, 60, 100), {}},
        {"all notes off swallowed", [](Context0&) {}, msg(0xB0, 123, 0), {}},
        {"controller 7 remapped", [](Context0& c) { c.st()[is::controllerRemap + 7] = 11; }, msg(0xB0, 7, 90),
         {msg(0xB5, 11, 90, 0x23)}},
        {"swallowed key", [](Context0& c) { c.st()[is::swallowedKeys + 60] = 1; }, msg(0x90, 60, 100), {}},
        {"transpose and velocity shift",
         [](Context0& c) {
             // 60 + 12 gives note 72 and 100 - 20 gives velocity 80.
             c.track(0)[track::transpose] = 12;
             c.track(0)[track::velocityShift] = static_cast<uint8_t>(-20);
         },
         msg(0x90, 60, 100), {msg(0x95, 72, 80, 0x23)}},
        {"any channel keeps the input's", [](Context0& c) { c.track(0)[track::channel] = 0xFF; }, msg(0x92, 60, 100),
         {msg(0x92, 60, 100, 0x23)}},
        {"slot by channel", [](Context0& c) { put16(c.st() + is::recordSlotMode, 1); }, msg(0x92, 60, 100),
         {msg(0x92, 60, 100, 0x22)}},
        {"current slot", [](Context0& c) { put16(c.block + kCurrentSlotCopy, 1); }, msg(0x92, 60, 100),
         {msg(0x92, 60, 100, 0x21)}},
        {"loopback input is the program's", [](Context0&) {}, msg(0x90, 60, 100, 0), {}},
        {"transformer row swallows",
         [](Context0& c) {
             // The default condition in row 0 already takes notes, so switching it on is enough
             // for a match; the operation row switched off then swallows the message.
             c.block[kConditionRowsCopy] = 1;
             c.block[kOperationRowsCopy] = 0;
         },
         msg(0x90, 60, 100), {}},
        {"drum track plays the drum map's note and channel",
         [](Context0& c) {
             // Key 36 maps to drum index 2, whose four-byte entry supplies note 38, port 0x24 and
             // channel 9. The entry's channel is used only because the track's own is 0xFF.
             c.track(0)[track::trackClass] = kClassDrum;
             c.track(0)[track::channel] = 0xFF;
             c.block[kNoteToDrumCopy + 36] = 2;
             uint8_t* e = c.block + kDrumOutputCopy + 4 * 2;
             e[0] = 38;
             e[1] = 0x24;
             e[2] = 9;
         },
         msg(0x90, 36, 100), {msg(0x99, 38, 100, 0x24)}},
    };
    for (const Case& k : cases) {
        // Settings, key table and record left by the case before would otherwise leak into this
        // one.
        SetUp();
        k.set(*this);
        // One case needs an input port in the internal range and is picked out by its name, so
        // renaming it in the table means renaming it here.
        const uint8_t in_port = k.name == std::string("loopback input is the program's") ? 0x71 : 0x10;
        std::vector<uint32_t> got;
        for (const ThruSend& s : run(k.in, in_port)) got.push_back(s.message | static_cast<uint32_t>(s.port) << 24);
        EXPECT_EQ(got, k.want) << k.name;
    }
}

TEST_F(Context0, RemoteKeysTurnMessagesIntoRemoteCommands)
{
    st()[is::remoteEnabled] = 1;
    // Bit 0x02 stands for status 0x90: (0x90 & 0x7F) >> 4 is 1, and 1 << 1 is 2.
    block[kRemoteMapCopy + 60] = 0x02;   // a note-on of key 60 is a command
    // The remote key itself is not echoed.
    EXPECT_TRUE(run(msg(0x90, 96, 100)).empty());
    EXPECT_EQ(result(), kNotEchoed);
    // While it is held, key 60 is a command: swallowed and posted.
    EXPECT_TRUE(run(msg(0x90, 60, 100)).empty());
    EXPECT_EQ(result(), kSwallowed);
    // The posted message is the one received, with the input port in its top byte and without the
    // track's channel.
    EXPECT_EQ(get32(st() + is::remoteMessage), msg(0x90, 60, 100, 0x10));
    EXPECT_NE(get16(st() + is::requestWord) & kRemoteRequestBit, 0);
    // Other keys are recorded but not echoed while the remote key is held.
    EXPECT_TRUE(run(msg(0x90, 61, 100)).empty());
    EXPECT_EQ(result(), kNotEchoed);
    // Releasing key 96 clears its entry in the key table, and with it the hold on the other keys.
    run(msg(0x80, 96, 0));
    EXPECT_EQ(run(msg(0x90, 61, 100)).size(), 1u);
}

TEST_F(Context0, OtherContextsAndSystemMessagesPassNothing)
{
    ThruSend out[2];
    // Both calls must return before they touch the block; the two runs below are refused by their
    // status, 0xF8 being too high and 0x3C no status byte at all.
    EXPECT_EQ(run_thru_rules(block, 1, msg(0x90, 60, 100), 0x10, out, 2), 0u);
    EXPECT_EQ(run_thru_rules(nullptr, 0, msg(0x90, 60, 100), 0x10, out, 2), 0u);
    EXPECT_TRUE(run(msg(0xF8, 0, 0)).empty());
    EXPECT_TRUE(run(msg(0x3C, 0, 0)).empty());
}

}  // namespace
