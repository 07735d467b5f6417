// The program's own port driver against the started extension: registration and listing,
// output bytes reaching the device, input bytes reaching the extension's parser, reopening
// with changed counts, and the trampolines' forwarding.

#include <memory>
#include <string>
#include <vector>

#include "framework/core/class_registry.h"
#include "sequencer/port_driver.h"
#include "sequencer/tests/sequencer_fixture.h"

namespace {

// A device that takes the waiting output bytes, as a real subclass does.
class CapturingDevice : public KeldMidiDevice {
public:
    using KeldMidiDevice::KeldMidiDevice;
    // Takes bytes from outRead until it meets outWrite, which is loaded again on each turn, so
    // bytes added during the loop are taken as well. The call count and the last port let the
    // tests see when and for which port the driver was called.
    void drainOutputPort(IomPort* port) override
    {
        ++drains;
        for (uint8_t* r = port->outRead.load(); r != port->outWrite.load();) {
            taken.push_back(*r);
            // outEnd lies one past the ring's last byte. Wrapping before the store means outRead
            // is never left pointing there.
            if (++r == port->outEnd) r = port->outStart;
            port->outRead.store(r);
        }
        lastPort = port;
    }
    int drains = 0;
    IomPort* lastPort = nullptr;
    std::vector<uint8_t> taken;
};

// Looks a driver up by name through the extension itself, which answers with the record's address
// as an integer, or -2 if it knows no such name. The -2 becomes null so that the tests can compare
// pointers.
IomDriver* driverNamed(const char* name)
{
    const intptr_t d = IOM(23, -1, name);
    return d == -2 ? nullptr : reinterpret_cast<IomDriver*>(d);
}

// Only the tests that talk to the extension use this fixture; the PortDriverRecord tests further
// down do without it and work on the device and its record alone.
class PortDriverTest : public seq_test::StartedTest {};

TEST_F(PortDriverTest, OpenRegistersTheOutputPortsAndCloseTakesThemAway)
{
    CapturingDevice device(0, 16, "Synths");
    // Construction makes the device the current one at once but registers nothing, so the
    // extension does not know the name until open().
    EXPECT_EQ(currentMidiDevice, &device);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(driverNamed("Synths"), nullptr);

    device.open();
    ASSERT_TRUE(device.isOpen());
    IomDriver* d = driverNamed("Synths");
    ASSERT_EQ(d, device.driverRecord());
    EXPECT_EQ(d->open.load(), 1);          // started at once: the extension is running
    EXPECT_EQ(d->hasPorts, 1);
    EXPECT_EQ(d->inputs, 0);
    EXPECT_EQ(d->outputs, 16);
    EXPECT_EQ(d->ports, device.ports());
    EXPECT_EQ(d->spareFn, nullptr);
    for (int i = 0; i < 16; ++i) {
        const IomPort& p = device.ports()[i];
        // The device has no inputs, so its ports get no input ring. Output ids are numbered across
        // drivers, 16 to a slot: port 3 of slot 2 would be 2 * 16 + 3 = 35.
        EXPECT_EQ(p.inStart, nullptr) << i;
        ASSERT_NE(p.outStart, nullptr) << i;
        EXPECT_EQ(p.outEnd - p.outStart, KeldMidiDevice::kRingBytes) << i;
        EXPECT_EQ(p.outputReady, &portTransmitTrampoline) << i;
        EXPECT_EQ(p.outputId, d->slot * 16 + i) << i;
    }

    IomPort* const ports = device.ports();
    device.open();                          // already open: nothing changes
    // The driver record points at this array, so a second open() that replaced it would leave the
    // extension with a stale pointer. The same address shows that it does not.
    EXPECT_EQ(device.ports(), ports);
    EXPECT_EQ(driverNamed("Synths"), d);

    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.ports(), nullptr);
    // The record lives on after the port array is gone, so its pointer has to be cleared too.
    // Sending to the old slot is then refused with -2.
    EXPECT_EQ(device.driverRecord()->ports, nullptr);
    EXPECT_EQ(device.driverRecord()->open.load(), 0);
    EXPECT_EQ(driverNamed("Synths"), nullptr);
    EXPECT_EQ(IOM(1, d->slot, 0, 0xF8), -2);

    device.driverRecord()->open.store(1);
    device.close();                         // closed: only the active flag is cleared
    EXPECT_EQ(device.driverRecord()->open.load(), 0);
    EXPECT_FALSE(device.isOpen());
}

TEST_F(PortDriverTest, BytesSentToAPortAreDrainedEachTimeTheyArrive)
{
    CapturingDevice device(0, 16, "Synths");
    device.open();
    const int16_t slot = device.driverRecord()->slot;
    IomPort* const port3 = &device.ports()[3];

    // One note-on message, sent a byte at a time. If the port stayed marked active after the first
    // byte, the drain count would stop at 1 and the other two bytes would wait in the ring.
    EXPECT_EQ(IOM(1, slot, 3, 0x90), 0);
    EXPECT_EQ(device.drains, 1);
    EXPECT_EQ(device.lastPort, port3);
    EXPECT_EQ(port3->outputActive.load(), 0);   // so the next byte calls again
    EXPECT_EQ(IOM(1, slot, 3, 0x3C), 0);
    EXPECT_EQ(IOM(1, slot, 3, 0x64), 0);
    EXPECT_EQ(device.drains, 3);
    EXPECT_EQ(device.taken, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));

    EXPECT_EQ(IOM(1, slot, 16, 0xF8), -2);      // no port 16
    device.close();
}

TEST_F(PortDriverTest, InputBytesReachTheParserOfTheirPortOnly)
{
    // Inputs and outputs share the array entries by index. With two inputs and one output, entry 1
    // has an input ring but a null outStart.
    CapturingDevice device(2, 1, "Keys");
    device.open();
    IomDriver* d = device.driverRecord();
    ASSERT_EQ(d->inputs, 2);
    for (int i = 0; i < 2; ++i) {
        const IomPort& p = device.ports()[i];
        ASSERT_NE(p.inStart, nullptr);
        EXPECT_EQ(p.inEnd - p.inStart, KeldMidiDevice::kRingBytes);
        EXPECT_NE(p.inputBit, 0xFFFFu) << "the extension gives each input its own bit";
    }
    EXPECT_NE(device.ports()[0].inputBit, device.ports()[1].inputBit);
    EXPECT_EQ(device.ports()[1].outStart, nullptr);

    for (uint8_t b : {0x91, 0x40, 0x64}) device.feedInputByte(1, b);
    // All three bytes went to port 1: function 7 counts 3 waiting there, function 6 answers -1 for
    // the empty port 0, and function 5 returns the first byte, 0x91.
    EXPECT_EQ(IOM(7, d->slot, 1, 0), 3);
    EXPECT_EQ(IOM(6, d->slot, 0), -1);          // nothing waiting on port 0
    EXPECT_EQ(IOM(5, d->slot, 1), 0x91);

    // Ports outside the array, and a table without the parser, take nothing.
    device.feedInputByte(2, 0x90);
    device.feedInputByte(-1, 0x90);
    // MEM(4) leads to the extension's service table. Its parser entry is null for one call only
    // and is put back at once, because the running extension goes on using that table.
    auto** table = reinterpret_cast<void**>(MEM(4));
    void* const parser = table[kServiceFeedByte];
    table[kServiceFeedByte] = nullptr;
    device.feedInputByte(0, 0x90);
    table[kServiceFeedByte] = parser;
    EXPECT_EQ(IOM(6, d->slot, 0), -1);
    device.close();

    device.feedInputByte(0, 0x90);              // closed: no ports at all
}

TEST_F(PortDriverTest, ChangedCountsTakeEffectAtTheNextOpen)
{
    CapturingDevice device(1, 2, "Synths");
    device.open();
    // The setters change only the counts kept for the next open(). Until then the record and the
    // port range stay as they were: port 1 accepts a byte, and port 3 is refused although the new
    // count is 4.
    device.setInputPortCount(0);
    device.setOutputPortCount(4);
    EXPECT_EQ(device.inputPortCount(), 0);
    EXPECT_EQ(device.outputPortCount(), 4);
    const int16_t slot = device.driverRecord()->slot;
    EXPECT_EQ(IOM(1, slot, 1, 0xF8), 0);
    EXPECT_EQ(IOM(1, slot, 3, 0xF8), -2);      // still the ports of the first open
    EXPECT_EQ(device.driverRecord()->inputs, 1);

    device.close();
    device.open();
    // The array now follows the new counts, no inputs and four outputs, so entry 3 has an output
    // ring and entry 0 has lost its input ring.
    EXPECT_NE(device.ports()[3].outStart, nullptr);
    EXPECT_EQ(device.ports()[0].inStart, nullptr);
    // Afterwards the record shows the constructor's counts again.
    EXPECT_EQ(device.driverRecord()->outputs, 2);
    // In these cases the record holds the smaller of the constructor's count and the new one: 2 of
    // 2 and 4 outputs, 0 of 1 and 0 inputs, and below 1 of 2 and 1 outputs.
    EXPECT_EQ(device.driverRecord()->inputs, 0);
    device.close();

    // Fewer ports than the constructor's: the record never claims ports the array lacks.
    device.setOutputPortCount(1);
    device.open();
    EXPECT_EQ(device.driverRecord()->outputs, 1);
    // With one output left only port 0 is valid, so port 1, accepted at the first open, is now
    // refused.
    EXPECT_EQ(IOM(1, device.driverRecord()->slot, 1, 0xF8), -2);
    device.close();
}

TEST(PortDriverRecord, TheDriverNameIsCutToSevenCharacters)
{
    // The cases lie on both sides of the limit: seven characters are kept whole, eight lose the
    // last one, and a null name is stored as an empty string.
    const struct {
        const char* name;
        const char* stored;
    } cases[] = {{"Synths", "Synths"}, {"1234567", "1234567"}, {"12345678", "1234567"},
                 {"A longer name", "A longe"}, {nullptr, ""}};
    for (const auto& c : cases) {
        KeldMidiDevice device(0, 16, c.name);
        EXPECT_STREQ(device.driverRecord()->name, c.stored) << (c.name ? c.name : "null");
    }
    // Each device is destroyed at the end of its turn of the loop. The pointer must not outlive
    // it, since the trampolines go through it to the live device.
    EXPECT_EQ(currentMidiDevice, nullptr);      // the last one went
}

TEST(PortDriverRecord, TrampolinesForwardToTheLiveDeviceOnly)
{
    CapturingDevice device(0, 2, "Synths");
    IomDriver other{};
    device.driverRecord()->open.store(0);
    // A trampoline gets only a record and acts if it is the live device's own. For a foreign one
    // it still answers true but leaves the device's flag as it was, in opening and in closing
    // alike.
    EXPECT_TRUE(driverOpenTrampoline(&other));
    EXPECT_EQ(device.driverRecord()->open.load(), 0);
    EXPECT_TRUE(driverOpenTrampoline(device.driverRecord()));
    EXPECT_EQ(device.driverRecord()->open.load(), 1);
    EXPECT_TRUE(driverCloseTrampoline(&other));
    EXPECT_EQ(device.driverRecord()->open.load(), 1);
    EXPECT_TRUE(driverCloseTrampoline(device.driverRecord()));
    EXPECT_EQ(device.driverRecord()->open.load(), 0);

    // The extension calls the record's own functions, which reach the device too.
    device.driverRecord()->openFn(device.driverRecord());
    EXPECT_EQ(device.driverRecord()->open.load(), 1);
    device.driverRecord()->closeFn(device.driverRecord());
    EXPECT_EQ(device.driverRecord()->open.load(), 0);

    // This port belongs to no driver and the device was never opened, yet the call arrives: the
    // transmit trampoline passes on whichever port it is handed. The flag starts at 0x80 so that
    // its clearing shows.
    IomPort port{};
    port.outputActive.store(0x80);
    portTransmitTrampoline(&port);
    EXPECT_EQ(device.drains, 1);
    EXPECT_EQ(device.lastPort, &port);
    EXPECT_EQ(port.outputActive.load(), 0);

    // A copy and the registry's empty device leave the trampolines with the original.
    std::unique_ptr<CmObject> copy(device.clone());
    std::unique_ptr<CmObject> empty(gClassRegistry->newInstance("KeldMidiDevice"));
    EXPECT_EQ(currentMidiDevice, &device);
    portTransmitTrampoline(&port);
    EXPECT_EQ(device.drains, 2);
}

TEST(PortDriverRecord, ClassRecordCloneAndEmptyInstance)
{
    FClass* record = gClassRegistry->find("KeldMidiDevice");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->baseName(), "FShared");
    EXPECT_EQ(record->version(), 0);

    // An instance made by class name gets no constructor arguments, so it has no ports and an
    // empty name; the caller owns it.
    std::unique_ptr<CmObject> empty(gClassRegistry->newInstance("KeldMidiDevice"));
    ASSERT_NE(empty, nullptr);
    auto* e = static_cast<KeldMidiDevice*>(empty.get());
    EXPECT_TRUE(e->isA("KeldMidiDevice"));
    EXPECT_TRUE(e->isKindOf("FShared"));
    EXPECT_EQ(e->inputPortCount(), 0);
    EXPECT_EQ(e->outputPortCount(), 0);
    EXPECT_STREQ(e->driverRecord()->name, "");
    EXPECT_FALSE(e->isOpen());

    KeldMidiDevice device(3, 5, "Synths");
    // The clone takes over both counts, the name and the record's function pointers, but begins
    // with a reference count of 1 and without a port array.
    std::unique_ptr<CmObject> cloned(device.clone());
    auto* c = static_cast<KeldMidiDevice*>(cloned.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refCount(), 1);
    EXPECT_EQ(c->inputPortCount(), 3);
    EXPECT_EQ(c->outputPortCount(), 5);
    EXPECT_STREQ(c->driverRecord()->name, "Synths");
    EXPECT_EQ(c->driverRecord()->outputs, 5);
    EXPECT_EQ(c->driverRecord()->openFn, device.driverRecord()->openFn);
    EXPECT_FALSE(c->isOpen());
    EXPECT_EQ(c->ports(), nullptr);
}

}  // namespace
