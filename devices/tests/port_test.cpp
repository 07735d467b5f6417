/*
 * Tests how ports connect, pass data and survive being archived. A connection is listed on both of
 * its ends, so connecting or disconnecting from one side must show on the other. An archive holds
 * names instead of pointers: reading looks up device and port in the studio, and a connection
 * whose names lead nowhere is dropped. For that reason the archive tests register their devices
 * there, and TearDown clears the studio again.
 */
#include "devices/port.h"

#include <gtest/gtest.h>
#include <vector>
#include "devices/device.h"
#include "devices/studio.h"
#include "devices/tests/allocation_count.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "framework/core/stream.h"

namespace {

// Ports of devices registered in the studio, which the archive reader looks names up in.
class PortTest : public ::testing::Test {
protected:
    // The device is handed to the studio; the tests use the pointer but do not release it.
    PDevice* addDevice(const char* name)
    {
        auto* device = new PDevice(name);
        PStudio::instance().addDevice(device, 1);
        return device;
    }
    void TearDown() override { PStudio::instance().clear(); }

    static std::vector<unsigned char> written(PPort& port)
    {
        FMemoryStream stream;
        FArchive archive(stream, true);
        EXPECT_TRUE(port.write(archive));
        return {stream.data(), stream.data() + stream.size()};
    }
    // Takes the bytes by value, so the stream works on its own copy and the caller's image stays
    // as it was.
    static bool readInto(PPort& port, std::vector<unsigned char> bytes)
    {
        FMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
        FArchive archive(stream, false);
        return port.read(archive);
    }
};

TEST_F(PortTest, OneConnectionInputMovesFromAToB)
{
    // Declared before its ports, as locals go in reverse order: the ports are gone before the
    // device they belong to.
    PDevice device("D");
    PInput in(&device, "in");
    POutput a(&device, "a");
    POutput b(&device, "b");
    EXPECT_TRUE(in.isInput());
    EXPECT_FALSE(a.isInput());
    in.connectTo(&a);
    EXPECT_EQ(a.getConnection(0), &in);
    // The input holds one connection, so joining b first has to drop a, on a's side as well.
    in.connectTo(&b);
    EXPECT_EQ(a.getConnectionCount(), 0);
    EXPECT_EQ(in.getConnection(0), &b);
    EXPECT_EQ(b.getConnection(0), &in);
    // Not connected to a: refused, nothing changes.
    EXPECT_FALSE(in.disconnectFrom(&a));
    EXPECT_EQ(in.getConnectionCount(), 1);
    EXPECT_TRUE(in.disconnectFrom(&b));
    EXPECT_EQ(in.getConnectionCount() + b.getConnectionCount(), 0);
}

TEST_F(PortTest, MultiPortsListOnceAndDisconnectAll)
{
    PDevice device("D");
    PMultiOutput out(&device, "out");
    PMultiInput x(&device, "x"), y(&device, "y"), z(&device, "z");
    out.connectTo(&x);
    // Connecting the same pair again adds nothing on either side.
    out.connectTo(&x);
    EXPECT_EQ(out.getConnectionCount(), 1);
    EXPECT_EQ(x.getConnectionCount(), 1);
    out.connectTo(&y);
    // Made from the input's side with the same effect: z becomes the third entry of out, at index
    // 2, and index 3 answers null.
    z.connectTo(&out);
    EXPECT_EQ(out.getConnectionCount(), 3);
    EXPECT_EQ(out.getConnection(2), &z);
    EXPECT_EQ(out.getConnection(3), nullptr);
    out.disconnectAll();
    for (PPort* port : {static_cast<PPort*>(&out), static_cast<PPort*>(&x), static_cast<PPort*>(&y),
                        static_cast<PPort*>(&z)})
        EXPECT_EQ(port->getConnectionCount(), 0);
}

// Records what reaches it.
class Recorder : public PMultiInput {
public:
    using PMultiInput::PMultiInput;
    bool receive(CmObject* data) override { received.push_back(data); return true; }
    int32_t answer() override { return answerWith; }
    std::vector<CmObject*> received;
    int32_t answerWith = 0;
};

TEST_F(PortTest, SendReachesInputsInConnectionOrderAndQueriesTakeTheFirstAnswer)
{
    PDevice device("D");
    PMultiOutput out(&device, "out");
    Recorder first(&device, "1"), second(&device, "2");
    out.connectTo(&second);
    out.connectTo(&first);
    PDevice data("data");
    // Reserved before the first reading, so that push_back() in the recorders does not count as an
    // allocation of send().
    first.received.reserve(1);
    second.received.reserve(1);
    const uint64_t before = devices_test::threadAllocations();
    out.send(&data);
    EXPECT_EQ(devices_test::threadAllocations(), before);
    ::operator delete(::operator new(1));  // the count does move
    EXPECT_EQ(devices_test::threadAllocations(), before + 1);
    EXPECT_EQ(second.received, std::vector<CmObject*>{&data});
    EXPECT_EQ(first.received, std::vector<CmObject*>{&data});
    // An input asks its outputs; the recorders answer as outputs would.
    PMultiInput in(&device, "in");
    Recorder quiet(&device, "q"), loud(&device, "l");
    loud.answerWith = 5;
    // attach() puts the recorders in the input's list, quiet first. Its 0 counts as no answer, so
    // the query goes on and takes 5 from loud.
    in.attach(&quiet);
    in.attach(&loud);
    EXPECT_EQ(in.queryOutputs(), 5);
    EXPECT_EQ(out.queryOutputs(), 0);
}

TEST_F(PortTest, ArchiveReconnectsByNameAndDropsWhatIsGone)
{
    PDevice* a = addDevice("A");
    PDevice* b = addDevice("B");
    auto* aOut = new PMultiOutput(a, "out");
    auto* bOut = new PMultiOutput(b, "out");
    a->addOutput(aOut);
    b->addOutput(bOut);
    PDevice loose("not registered");
    PMultiOutput looseOut(&loose, "out");
    // The input gets four partners with different fates: aOut's port is removed later, bOut stays,
    // looseOut's device is not in the studio, and this one has no owner to name.
    PMultiOutput orphan(nullptr, "orphan");

    PMultiInput in(nullptr, "in");
    in.connectTo(aOut);
    in.connectTo(bOut);
    in.connectTo(&looseOut);
    in.connectTo(&orphan);
    // Written while all four are connected, then disconnected, so that a connection seen later can
    // come only from reading the bytes.
    const std::vector<unsigned char> bytes = written(in);
    in.disconnectAll();
    a->removeOutput(aOut);  // device A keeps its name but no longer has the port

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool ok;
        int32_t connections;
    };
    std::vector<unsigned char> cut = bytes;
    cut.resize(bytes.size() - 3);
    std::vector<unsigned char> huge = bytes;
    // The count behind the name "in" (4 + 3 bytes) and the flags (2 bytes).
    huge[9] = 0x7F;
    // The count starts at offset 4 + 3 + 2 = 9. Two bytes of 0x7F make it far larger than the
    // remaining bytes allow, with the sign bit left clear.
    huge[10] = 0x7F;
    const Case cases[] = {
        {"only B's port is left", bytes, true, 1},
        {"cut short: nothing connects", cut, false, 0},
        {"a count the bytes cannot hold", huge, false, 0},
    };
    for (const Case& c : cases) {
        // The first name tells the outcomes apart: a failed read must leave "kept" in place, a
        // good one brings "in" from the archive.
        PMultiInput back(nullptr, "kept");
        EXPECT_EQ(readInto(back, c.bytes), c.ok) << c.what;
        EXPECT_EQ(back.getConnectionCount(), c.connections) << c.what;
        if (!c.ok)
            EXPECT_STREQ(back.getName().getText(), "kept") << c.what;
        if (c.ok) {
            EXPECT_STREQ(back.getName().getText(), "in");
            EXPECT_TRUE(back.isInput());
            EXPECT_EQ(back.getConnection(0), bOut);
        }
        // bOut outlives this port, so the connection is cut before the port goes and the next case
        // finds bOut free.
        back.disconnectAll();
    }
}

TEST_F(PortTest, ArchiveWithoutConnectionsAndOwnerThatIsNoDevice)
{
    PDevice* a = addDevice("A");
    auto* aIn = new PMultiInput(a, "in");
    a->addInput(aIn);
    PMultiOutput out(nullptr, "out");
    out.connectTo(aIn);
    PMultiInput stray(&out, "stray");  // owned by a port, not a device
    out.connectTo(&stray);
    const std::vector<unsigned char> bytes = written(out);
    out.disconnectAll();
    PMultiOutput back;
    ASSERT_TRUE(readInto(back, bytes));
    // Two connections were made, but only the one to aIn returns, because stray's owner is not a
    // device that could be looked up.
    EXPECT_EQ(back.getConnectionCount(), 1);
    EXPECT_EQ(back.getConnection(0), aIn);
    back.disconnectAll();

    POutput single(nullptr, "single");
    PMultiOutput empty;
    // Bytes of a one-connection output are read into a multi output: the two share one format, and
    // the name comes from the archive.
    ASSERT_TRUE(readInto(empty, written(single)));
    EXPECT_STREQ(empty.getName().getText(), "single");
    EXPECT_EQ(empty.getConnectionCount(), 0);
}

}  // namespace
