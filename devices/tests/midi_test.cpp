/*
 * Tests the MIDI event, string and sysex classes, the ports that carry events, and the neutral
 * answers of the base instrument. An event travels from an output's send() through the connected
 * input to that input's receiver, and the test requires that this allocates nothing. Copies of
 * strings and sysex data must not share their contents with the original.
 */
#include "devices/midi.h"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>
#include "devices/tests/allocation_count.h"
#include "framework/core/class_registry.h"
#include "framework/core/string.h"

namespace {

TEST(MidiTest, EventsReportTypeChannelAndPrintInHex)
{
    struct Case {
        uint8_t status;
        uint8_t type;
        uint8_t channel;
    };
    // Below 0xF0 the type is the high four bits and the channel the low four: 0x99 gives 0x90 and
    // 9. From 0xF0 on the type is the whole status, so 0xF8 stays 0xF8, while the channel is still
    // the low four bits, here 8.
    const Case cases[] = {{0x99, 0x90, 9}, {0x80, 0x80, 0}, {0xEF, 0xE0, 15}, {0xF8, 0xF8, 8}, {0xF0, 0xF0, 0}};
    for (const Case& c : cases) {
        PMidiEvent event(c.status, 1, 2);
        EXPECT_EQ(event.getType(), c.type) << int(c.status);
        EXPECT_EQ(event.getChannel(), c.channel) << int(c.status);
    }
    PMidiEvent note(0x99, 0x3C, 0x0A);
    note.setStart(12);
    std::ostringstream text;
    note.printOn(text);
    // Would print "a" if printOn() left the stream in hexadecimal. Data bytes take two digits
    // (0x0A as "0a"), the channel one.
    text << 10;  // the stream's own format is left as it was
    EXPECT_EQ(text.str(), "PMidiEvent      S 12 L 0 O 0\nMIDI 90 9 3c 0a \n10");

    PMidiEvent copy(note);
    EXPECT_EQ(copy.getStart(), 12);
    EXPECT_EQ(copy.getStatus(), 0x99);
    EXPECT_EQ(copy.getData1(), 0x3C);
    EXPECT_EQ(copy.getData2(), 0x0A);
    // Never made by class name; the string and the sysex are.
    EXPECT_EQ(gClassRegistry->newInstance("PMidiEvent"), nullptr);
}

TEST(MidiTest, StringCopiesAreDeepAndSysexBytesAreCopied)
{
    auto* first = new PMidiString;
    for (uint8_t key : {60, 64, 67})
        ASSERT_TRUE(first->append(new PMidiEvent(0x90, key, 100)));
    EXPECT_FALSE(first->append(nullptr));
    EXPECT_EQ(first->getStatus(), 0);

    auto* copy = static_cast<PMidiString*>(first->clone());
    ASSERT_EQ(copy->count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NE(copy->at(i), first->at(i));
        EXPECT_EQ(copy->at(i)->getData1(), first->at(i)->getData1());
    }
    // If the strings shared their events, this release could take them from the first one as well;
    // its count and last key are read again afterwards.
    copy->release();
    ASSERT_EQ(first->count(), 3);
    EXPECT_EQ(first->at(2)->getData1(), 67);
    first->release();

    PMidiSysex sysex(6);
    EXPECT_EQ(sysex.getStatus(), 0xF0);
    ASSERT_EQ(sysex.length(), 6);
    EXPECT_EQ(sysex.bytes()[5], 0);
    // The test writes the start byte 0xF0 and the end byte 0xF7 itself, as the last byte of a new
    // sysex is 0. The 0xF7 then shows that the copy took over the contents and not just the
    // length.
    sysex.bytes()[0] = 0xF0;
    sysex.bytes()[5] = 0xF7;
    PMidiSysex sysexCopy(sysex);
    ASSERT_EQ(sysexCopy.length(), 6);
    EXPECT_NE(sysexCopy.bytes(), sysex.bytes());
    EXPECT_EQ(sysexCopy.bytes()[5], 0xF7);
    CmObject* made = gClassRegistry->newInstance("PMidiSysex");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<PMidiSysex*>(made)->length(), 0);
    made->release();
}

// Keeps bare pointers and takes no reference, so the events must live as long as the list is read.
class Collector : public PMidiReceiver {
public:
    void receive(CmObject* event) override { events.push_back(event); }
    std::vector<CmObject*> events;
};

TEST(MidiTest, PortsCarryOnlyMidiEventsAndInputsHandThemToTheirReceiver)
{
    PDevice device("Synth");
    Collector collector;
    // Room made in advance keeps push_back() from allocating during the measured send.
    collector.events.reserve(4);
    auto* input = new PMidiInput(&device, "In", &collector);
    auto* output = new PMidiOutput(&device, "Out");
    device.addInput(input);
    device.addOutput(output);
    for (PPort* port : {static_cast<PPort*>(input), static_cast<PPort*>(output)}) {
        // Type names have to match exactly: a different case is refused, and so are an empty and a
        // null name.
        EXPECT_TRUE(port->carriesType("PMidiEvent"));
        for (const char* other : {"PMidiString", "PMidiSysex", "pmidievent", "", static_cast<const char*>(nullptr)})
            EXPECT_FALSE(port->carriesType(other)) << (other != nullptr ? other : "null");
    }
    ASSERT_TRUE(output->connectTo(input));
    PMidiEvent note(0x90, 60, 100);
    // Nothing but the send stands between the two readings, so an equal count means that delivery
    // allocates nothing.
    const uint64_t before = devices_test::threadAllocations();
    output->send(&note);
    EXPECT_EQ(devices_test::threadAllocations(), before);
    EXPECT_EQ(collector.events, std::vector<CmObject*>{&note});

    CmObject* made = gClassRegistry->newInstance("PMidiInput");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<PPort*>(made)->receive(&note));  // no receiver: dropped
    made->release();
    output->disconnectAll();
}

// Without banks or programs of its own the base class answers 0, false or null. The name passed in
// stays "kept", so a caller must go by the result and not by the text.
TEST(MidiTest, InstrumentsAnswerNeutrallyAndAreNamedInstrumentByClassName)
{
    CmObject* made = gClassRegistry->newInstance("PMidiInstrument");
    ASSERT_NE(made, nullptr);
    auto* instrument = static_cast<PMidiInstrument*>(made);
    EXPECT_STREQ(instrument->getName().getText(), "Instrument");
    CmString name("kept");
    EXPECT_EQ(instrument->collectBanks(0), 0);
    EXPECT_FALSE(instrument->getBankName(0, 0, name));
    EXPECT_FALSE(instrument->fillBankMenu(0, nullptr));
    EXPECT_EQ(instrument->makeBankSelect(0, 0), nullptr);
    EXPECT_EQ(instrument->getProgramCount(0, 0), 0);
    EXPECT_FALSE(instrument->getProgramName(0, 0, 0, name));
    EXPECT_FALSE(instrument->fillProgramMenu(0, 0, nullptr));
    EXPECT_EQ(instrument->makeProgramChange(0, 0, 0), nullptr);
    EXPECT_STREQ(name.getText(), "kept");
    made->release();
}

}  // namespace
