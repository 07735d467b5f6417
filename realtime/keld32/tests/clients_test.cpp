// Clients and notifications.

#include "realtime/keld32/tests/keld_fixture.h"

namespace {

using namespace keld_test;

// One notice together with the number of the callback that took it, so that a test with two
// clients can tell who was told what. Both callbacks append to g_received, so its order is the
// order of the calls.
struct Received {
    int client;
    Notice notice;
};
std::vector<Received> g_received;
void first_callback(int32_t c, int32_t a, int32_t b) { g_received.push_back({1, {c, a, b}}); }
void second_callback(int32_t c, int32_t a, int32_t b) { g_received.push_back({2, {c, a, b}}); }

class ClientsTest : public KeldTest {
protected:
    void SetUp() override
    {
        KeldTest::SetUp();
        // The list is a global and outlives each test; without this, the size checks would also
        // count notices from the test before.
        g_received.clear();
    }
    bool seen(int code) const
    {
        for (const Notice& n : notices())
            if (n.code == code) return true;
        return false;
    }
};

TEST_F(ClientsTest, KeysCountUpAndTheThirtyThirdClientIsRefused)
{
    // One record more than there is room for: the fixture's client holds one of 32 places, so 31
    // of these get a key and the last is answered with -1.
    MemClient more[32]{};
    std::vector<int16_t> keys;
    int16_t last = key_;
    for (MemClient& c : more) {
        const auto key = static_cast<int16_t>(MEM(0, &c));
        if (key < 0) {
            EXPECT_EQ(key, -1);
            break;
        }
        EXPECT_EQ(key, last + 1);
        last = key;
        keys.push_back(key);
    }
    EXPECT_EQ(keys.size(), 31u);
    for (int16_t k : keys) EXPECT_EQ(MEM(1, static_cast<int>(k)), 0);
    // A key works for one removal; using it again is refused.
    EXPECT_EQ(MEM(1, static_cast<int>(keys[0])), -1);
}

TEST_F(ClientsTest, ClientsOfOneNameAreCountedAndFoundByName)
{
    MemClient a{}, b{};
    std::strcpy(a.name, "MMC");
    std::strcpy(b.name, "MMC");
    // The declarators run left to right, so a is registered before b. That order gives a the count
    // 0 and b the count 1, and makes a the one the name lookup finds.
    const auto ka = MEM(0, &a), kb = MEM(0, &b);
    EXPECT_EQ(a.sameNameCount, 0);
    EXPECT_EQ(b.sameNameCount, 1);
    EXPECT_EQ(reinterpret_cast<MemClient*>(MEM(3, "MMC", 0)), &a);
    EXPECT_EQ(MEM(3, "NOBODY", 0), -1);
    EXPECT_EQ(MEM(3, nullptr, 0), MEM(17));
    // The table refers to the records by address, so these locals must be taken out before they go
    // out of scope.
    MEM(1, static_cast<int>(ka));
    MEM(1, static_cast<int>(kb));
}

TEST_F(ClientsTest, BroadcastsReachEveryClientAndMessagesOne)
{
    MemClient a{}, b{};
    a.callback = first_callback;
    b.callback = second_callback;
    const auto ka = MEM(0, &a), kb = MEM(0, &b);
    // Target 0 addresses every client, and the code and both values arrive as given.
    EXPECT_EQ(MEM(2, 0, 124, 1, 1), 0);
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[0].notice.code, 124);
    EXPECT_EQ(g_received[1].client, 2);
    ASSERT_EQ(notices().size(), 1u);   // the fixture's client too
    g_received.clear();
    // A message to a single id arrives under code 126 instead, with the first two values, 5 and 6,
    // in a and b.
    EXPECT_EQ(MEM(2, b.id, 5, 6, 7), 0);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].client, 2);
    EXPECT_EQ(g_received[0].notice.code, 126);
    EXPECT_EQ(g_received[0].notice.a, 5);
    EXPECT_EQ(g_received[0].notice.b, 6);
    EXPECT_EQ(MEM(2, 999, 5, 6, 7), -1);
    MEM(1, static_cast<int>(ka));
    MEM(1, static_cast<int>(kb));
}

TEST_F(ClientsTest, APassiveClientDoesNotKeepTheExtensionRunning)
{
    MemClient passive{};
    passive.passive = 1;
    const auto kp = MEM(0, &passive);
    EXPECT_EQ(passive.active, 0);
    // The fixture's client was the active one. With it gone the timer stops, although the passive
    // client is still registered.
    EXPECT_EQ(MEM(1, static_cast<int>(key_)), 0);
    EXPECT_FALSE(keld::timer_running());
    // The passive client came second but is now the first entry of the table.
    EXPECT_EQ(reinterpret_cast<MemClient*>(reinterpret_cast<MemTable*>(MEM(17))->clients[0]), &passive);
    key_ = static_cast<int16_t>(MEM(0, &client_));   // an active client starts everything again
    EXPECT_TRUE(keld::timer_running());
    TM(51, 1);
    MEM(1, static_cast<int>(kp));
    // Removing the passive client changes nothing for the timer, because the fixture's client is
    // active again.
    EXPECT_TRUE(keld::timer_running());
}

TEST_F(ClientsTest, ClientsAreToldOfTransportChanges)
{
    TM(27, 0);   // the fixed tempo, so that TM 26 sets the tempo in force
    notices().clear();
    TM(26, 60000);
    TM(5, 0, 3072);
    TM(7, 1);
    TM(3, 384);
    TM(2);
    run_ms(50);
    TM(1);
    TM(7, 0);
    TM(26, 120000);
    std::vector<int32_t> codes;
    for (const Notice& n : notices()) codes.push_back(n.code);
    // Each notice carries the number of the TM call that caused it, one for each call and in call
    // order.
    EXPECT_EQ(codes, (std::vector<int32_t>{26, 5, 7, 3, 2, 1, 7, 26}));
    const Notice& located = notices()[3];
    // In a locate notice b is the position in ticks and a the time in subframes: 384 ticks last 1
    // s at 60 bpm, and 25 frames of 80 subframes make 2000.
    EXPECT_EQ(located.b, 384);
    EXPECT_EQ(located.a, 2000);   // a quarter at 60 bpm, 25 fps: one second
    const Notice& stopped = notices()[5];
    // The 50 ms of play add about 19 ticks at 60 bpm, so the stop is reported beyond the locate
    // point.
    EXPECT_GT(stopped.b, 384);
    EXPECT_EQ(TM(2), 0);
    EXPECT_EQ(TM(2), -1);   // already running
    TM(1);
    TM(27, -2);
}

}  // namespace

namespace {

TEST_F(ClientsTest, ACountInPlaysItsBarsAndThenStartsPlay)
{
    EXPECT_EQ(TM(8, 0, 1, 0), 0);   // one bar at the song's tempo and signature
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].code, 8);
    EXPECT_EQ(notices()[0].a, 120000);
    // The two upper bytes hold the 4/4 signature and the low half the single bar.
    EXPECT_EQ(notices()[0].b, 0x04040001);
    run_ms(1900);   // a 4/4 bar at 120 bpm lasts 2 s
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(rec().countInActive, 1);
    // This brings the total to 2100 ms, just past the end of the 2000 ms bar, where the count-in
    // gives way to play.
    run_ms(200);
    EXPECT_EQ(rec().running, 1);
    EXPECT_EQ(rec().countInActive, 0);
    // The start that ends a count-in is reported under the same code as a direct TM 2.
    EXPECT_EQ(notices().back().code, 2);
    EXPECT_EQ(TM(8, 0, 1, 0), -1);   // not while running
    TM(1);
}

}  // namespace
