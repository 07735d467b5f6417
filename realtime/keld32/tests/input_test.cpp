// MIDI input parsing and input clients.

#include "realtime/keld32/tests/keld_fixture.h"

namespace {

using namespace keld_test;

// The two words of one delivery, kept unsigned to compare with hexadecimal constants. For channel
// messages the second word is the stamp; for system exclusive it carries four more data bytes.
struct Delivery {
    uint32_t first, second;
};
std::vector<Delivery> g_deliveries;
void record_delivery(int32_t message, int32_t stamp, IomPort*)
{
    g_deliveries.push_back({static_cast<uint32_t>(message), static_cast<uint32_t>(stamp)});
}
std::vector<uint8_t> g_clock_bytes;
void record_clock(uint8_t b) { g_clock_bytes.push_back(b); }
// A filter that answers non-zero stops the message. The mask drops the channel, so 0x93 is caught
// just like 0x90.
int32_t swallow_note_on(uint32_t message, int32_t, IomPort*) { return (message & 0xF0) == 0x90 ? 1 : 0; }

// An input port of its own (slot 2, index 1: id 0x21), fed byte by byte as a driver does.
class InputTest : public KeldTest {
protected:
    void SetUp() override
    {
        KeldTest::SetUp();
        g_deliveries.clear();
        g_clock_bytes.clear();
        port_.inStart = ring_;
        port_.inEnd = ring_ + sizeof ring_;
        // Equal read and write pointers mean an empty ring; inEnd lies one past the last byte.
        port_.inWrite.store(ring_);
        port_.inRead.store(ring_);
        // The same bit as in the client's portMask below; a client is given messages only from
        // ports whose bit is in its mask.
        port_.inputBit = 0x4;
        port_.inputId = 0x21;
        port_.assembled = 0x90;
        port_.dataNeeded = 2;
        // The two stamps differ so that a test can tell which one was delivered: stampKind 1
        // yields 1234, not 55.
        port_.timeStamp = 1234;
        port_.positionStamp = 55;
        client_in_.portMask = 0x4;
        client_in_.callback = record_delivery;
        client_in_.stampKind = 1;
        key_in_ = static_cast<int16_t>(IOM(16, &client_in_, 1));
        services_ = reinterpret_cast<void**>(MEM(4));
        feed_ = reinterpret_cast<FeedByteFn>(services_[kServiceFeedByte]);
    }
    void TearDown() override
    {
        // The client is removed before the base tear-down runs and before its record goes away
        // with the fixture.
        IOM(17, static_cast<int>(key_in_));
        KeldTest::TearDown();
    }
    void feed(std::initializer_list<uint8_t> bytes)
    {
        // The parser keeps its state in the port between bytes, so a message may be split over
        // several calls of feed.
        for (uint8_t b : bytes) feed_(&port_, b);
    }
    std::vector<uint8_t> ring() const
    {
        std::vector<uint8_t> out;
        // Walks from the read to the write pointer, going back to inStart after the last byte.
        // Neither pointer moves, so looking at the ring does not consume it.
        for (const uint8_t* p = port_.inRead.load(); p != port_.inWrite.load(); p = p + 1 == port_.inEnd ? port_.inStart : p + 1)
            out.push_back(*p);
        return out;
    }

    IomPort port_{};
    uint8_t ring_[64]{};
    IomClient client_in_{};
    int16_t key_in_ = 0;
    void** services_ = nullptr;
    FeedByteFn feed_ = nullptr;
};

TEST_F(InputTest, ChannelMessagesRunOnTheirStatusAndCarryThePortId)
{
    // The second pair of data bytes has no status of its own and takes 0x90 from the first
    // message, so five bytes give two notes.
    feed({0x90, 0x40, 0x7F, 0x40, 0x00});
    ASSERT_EQ(g_deliveries.size(), 2u);
    // From the lowest byte up: status 0x90, data 0x40 and 0x7F, then the port id 0x21.
    EXPECT_EQ(g_deliveries[0].first, 0x217F4090u);
    EXPECT_EQ(g_deliveries[1].first, 0x21004090u);
    EXPECT_EQ(g_deliveries[0].second, 1234u);   // the time stamp, as the client asked
    EXPECT_EQ(ring(), (std::vector<uint8_t>{0x90, 0x40, 0x7F, 0x40, 0x00}));
    g_deliveries.clear();
    feed({0xC5, 0x10});
    ASSERT_EQ(g_deliveries.size(), 1u);
    // A program change has one data byte, and 0xFF fills the place of the second.
    EXPECT_EQ(g_deliveries[0].first, 0x21FF10C5u);
}

TEST_F(InputTest, RealTimeBytesInsideAMessageGoToTheClockAndLeaveTheMessageWhole)
{
    // The handler's cell belongs to the service table, so the old value is kept and put back at
    // the end.
    void* const clockHandler = services_[kServiceClockInput];
    services_[kServiceClockInput] = reinterpret_cast<void*>(record_clock);
    port_.clockReceiver = 1;
    feed({0x90, 0xF8, 0x3C, 0xFE, 0x64});
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].first, 0x21643C90u);
    EXPECT_EQ(g_clock_bytes, (std::vector<uint8_t>{0xF8}));
    // Neither the clock byte nor active sensing enters the ring.
    EXPECT_EQ(ring(), (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    services_[kServiceClockInput] = clockHandler;
}

TEST_F(InputTest, SystemExclusiveComesInChunksOfSevenDataBytesAcrossReads)
{
    feed({0xF0, 0x43, 0x10, 0x4C});   // one read ...
    EXPECT_TRUE(g_deliveries.empty());
    feed({0x00, 0x00, 0x7E, 0x00, 0xF7});   // ... and the next
    ASSERT_EQ(g_deliveries.size(), 2u);
    // The port id is in the lowest byte here, followed by 0x43, 0x10 and 0x4C; the second word
    // takes the next four bytes, 00 00 7E 00. The leading 0xF0 is not delivered, though it does
    // enter the ring.
    EXPECT_EQ(g_deliveries[0].first, 0x4C104321u);
    EXPECT_EQ(g_deliveries[0].second, 0x007E0000u);
    // Seven data bytes filled the first chunk, so the closing 0xF7 comes alone in a second one;
    // the bytes above it are not compared.
    EXPECT_EQ(g_deliveries[1].first & 0xFFFF, 0xF721u);
    EXPECT_EQ(ring().size(), 9u);
}

TEST_F(InputTest, AStatusInsideSystemExclusiveEndsItAndBecomesTheStatus)
{
    feed({0xF0, 0x01, 0xF8, 0x05, 0x06});
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].first & 0xFFFFFF, 0xF70121u);
    // 0xF7 took the status byte's place in the ring; the data after 0xF8 is dropped.
    EXPECT_EQ(ring(), (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));
}

TEST_F(InputTest, TheFilterSwallowsMessagesButNotTheirBytes)
{
    void* kept = services_[kServiceInputFilter];
    services_[kServiceInputFilter] = reinterpret_cast<void*>(swallow_note_on);
    feed({0x90, 0x40, 0x7F, 0xB0, 0x07, 0x64});
    // The filter is put back before the ASSERT, which leaves the test at once when it fails.
    services_[kServiceInputFilter] = kept;
    ASSERT_EQ(g_deliveries.size(), 1u);
    // Just the control change arrives, while the ring holds all six bytes, those of the swallowed
    // note included.
    EXPECT_EQ(g_deliveries[0].first, 0x216407B0u);
    EXPECT_EQ(ring().size(), 6u);
}

TEST_F(InputTest, ClientsSeeOnlyTheirPortsAndLeaveWithTheirKey)
{
    IomClient other{};
    // Shares no bit with the test port's 0x4, so the message fed below is delivered once although
    // both clients use the same callback.
    other.portMask = 0x8;
    other.callback = record_delivery;
    const auto key = static_cast<int16_t>(IOM(16, &other, 2));
    EXPECT_EQ(key, key_in_ + 1);
    EXPECT_EQ(other.value, 2);
    feed({0x80, 0x40, 0x00});
    EXPECT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(IOM(17, static_cast<int>(key)), 0);
    EXPECT_EQ(IOM(17, static_cast<int>(key)), -1);
    // Sixteen clients at most.
    IomClient many[16]{};
    int added = 0;
    std::vector<int16_t> keys;
    // Sixteen attempts with one place already taken: fifteen get a key and the last is answered
    // with -1.
    for (IomClient& c : many) {
        const auto k = static_cast<int16_t>(IOM(16, &c, 0));
        if (k > 0) keys.push_back(k), ++added;
        else EXPECT_EQ(k, -1);
    }
    EXPECT_EQ(added, 15);   // with the fixture's own
    // The records are locals, so every key that was given out is returned before the test ends.
    for (int16_t k : keys) IOM(17, static_cast<int>(k));
}

}  // namespace

namespace {

TEST_F(InputTest, AChannelStatusInsideSystemExclusiveStartsItsOwnMessage)
{
    // The channel status 0xC2 closes the open system exclusive and begins a message itself, so
    // seven bytes give three deliveries.
    feed({0xF0, 0x01, 0xC2, 0x05, 0xF0, 0x02, 0xF7});
    ASSERT_EQ(g_deliveries.size(), 3u);
    EXPECT_EQ(g_deliveries[0].first & 0xFFFFFF, 0xF70121u);
    EXPECT_EQ(g_deliveries[1].first, 0x21FF05C2u);   // one data byte, as a program change has
    EXPECT_EQ(g_deliveries[2].first & 0xFFFFFF, 0xF70221u);
    // One byte longer than the input: a closing 0xF7 is put in before 0xC2, which is itself kept,
    // whereas 0xF8 in the same position is replaced by it.
    EXPECT_EQ(ring(), (std::vector<uint8_t>{0xF0, 0x01, 0xF7, 0xC2, 0x05, 0xF0, 0x02, 0xF7}));
}

}  // namespace
