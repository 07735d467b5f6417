// The MIDI start, the mapping of stored port bytes onto the drivers of this machine, system
// exclusive output to ports and to hangers, MIDI fed in by plug-in instruments, scale names.

#include <cstring>
#include <vector>

#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"
#include "sequencer/engine_startup.h"
#include "sequencer/engine_steps.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/instrument_queue.h"
#include "sequencer/port_services.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/style/style_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/thru_block.h"
#include "sequencer/transport.h"
#include "shell/start/pending_services.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"

namespace {

using namespace seq_test;

// Checks how port bytes stored in a song are fitted to the drivers present, and how messages
// travel to ports, to hangers and from plug-ins into recording. Test drivers are registered in
// slots 0 and 1, and their rings are read back to see what was sent. A port byte has the slot in
// its upper four bits and the port index in the lower four, so 0x23 is index 3 of slot 2.
// Functions of the surrounding program are replaced through global link tables, which must be put
// back after a test.
constexpr int kTestPorts = 8;

// A driver that claims a fixed slot (ids 8..15 take slot id - 8) with a number of outputs.
struct SlotDriver {
    IomDriver driver{};
    IomPort ports[kTestPorts]{};
    uint8_t in[kTestPorts][64]{};
    uint8_t out[kTestPorts][256]{};
    // Fills the record in but does not register it. All eight ports get rings, while outputs tells
    // how many the driver offers. The record points into this object's own arrays, so the object
    // has to stay in place for as long as it is registered.
    SlotDriver(int16_t slot, int16_t outputs)
    {
        driver.ports = ports;
        driver.id = static_cast<int16_t>(8 + slot);
        driver.hasPorts = 1;
        driver.outputs = outputs;
        std::strcpy(driver.name, "Slot test");
        for (int i = 0; i < kTestPorts; ++i) {
            ports[i].inStart = in[i];
            ports[i].inEnd = in[i] + sizeof in[i];
            ports[i].outStart = out[i];
            ports[i].outEnd = out[i] + sizeof out[i];
        }
    }
    // Reads until next_output_byte answers with a negative value. The bytes are taken out of the
    // ring, so a second call returns only what has arrived since.
    std::vector<uint8_t> sent(int index)
    {
        std::vector<uint8_t> bytes;
        for (int32_t b; (b = keld::next_output_byte(&ports[index])) >= 0;) bytes.push_back(static_cast<uint8_t>(b));
        return bytes;
    }
};

class PortServicesTest : public StartedTest {
protected:
    // The drivers are unregistered while their memory still exists, as the extension holds
    // pointers into it, and before the base class tears down what it started. The links are reset
    // so that no replacement reaches the next test.
    void TearDown() override
    {
        for (SlotDriver* d : drivers_) IOM(27, &d->driver);
        for (SlotDriver* d : drivers_) delete d;
        drivers_.clear();
        reset_port_service_links();
        StartedTest::TearDown();
    }
    // Slot 0 and 1 with these output counts (0: the slot stays empty).
    void set_drivers(int16_t slot0, int16_t slot1)
    {
        for (int16_t s : {int16_t{0}, int16_t{1}}) {
            const int16_t outputs = s == 0 ? slot0 : slot1;
            // An empty slot leaves no entry in drivers_, so the vector's index is not the slot:
            // with counts 0 and 4, drivers_[0] is the driver in slot 1.
            if (outputs == 0) continue;
            auto* d = new SlotDriver(s, outputs);
            ASSERT_EQ(IOM(20, &d->driver), 0);
            ASSERT_EQ(d->driver.slot, s);
            drivers_.push_back(d);
        }
    }
    std::vector<SlotDriver*> drivers_;
};

TEST_F(PortServicesTest, StoredPortsMapOntoTheDriversThatExist)
{
    struct Case {
        int16_t slot0, slot1;
        uint8_t stored, expected;
    };
    // The choices are tried in this order: the port's own driver, the same index on driver 0, the
    // same index on driver 1, then p / 2 - 1 on driver 1, and last port 0. The division drops the
    // remainder: 0x0B gives 11 / 2 - 1 = 4, one past the last of four outputs.
    const Case cases[] = {
        {4, 4, 0x05, 0x05},   // its driver is there: kept, whatever the index
        {4, 4, 0x13, 0x13},
        {4, 0, 0x23, 0x03},   // slot 2 empty: the same index on driver 0
        {3, 4, 0x23, 0x13},   // driver 0 too small: driver 1
        {0, 4, 0x23, 0x13},
        {0, 4, 0x06, 0x12},   // index too big for driver 1, p / 2 - 1 = 2 fits it
        {0, 4, 0x0B, 0x00},   // p / 2 - 1 = 4 does not: the first port
        {0, 1, 0x01, 0x00},   // p / 2 - 1 below 0
        {0, 0, 0x23, 0x00},
    };
    for (const Case& c : cases) {
        set_drivers(c.slot0, c.slot1);
        EXPECT_EQ(remap_port(c.stored), c.expected) << int(c.slot0) << "/" << int(c.slot1) << " port " << int(c.stored);
        // The next case claims the same fixed slots, so they have to be vacated first, and each
        // driver is unregistered before its memory goes.
        for (SlotDriver* d : drivers_) IOM(27, &d->driver);
        for (SlotDriver* d : drivers_) delete d;
        drivers_.clear();
    }
}

// The holders of stored ports the song reader hands over, as plain arrays.
struct LoadedPorts {
    static inline uint8_t sync_output = 0;
    static inline uint8_t messages[8] = {};
    static inline uint8_t sync[3] = {};
    static inline uint8_t programs[128 * 24] = {};
    static inline bool programs_exist = false;
    static inline uint8_t drum_ports[64] = {};
    static inline uint8_t drum_output[256] = {};
    static inline int16_t setup_port = 0;
    static inline int sync_applied = 0;
    // Points the links at the static arrays above; the lambdas capture nothing, so static data is
    // all they can hand out. The program table link answers null, as for a song without one, until
    // programs_exist is set.
    static void install()
    {
        PortServiceLinks& l = port_service_links;
        l.sync_output_port = [] { return &sync_output; };
        l.apply_sync_settings = [] { ++sync_applied; };
        l.song_midi_messages = [] { return messages; };
        l.sync_ports = [] { return sync; };
        l.style_program_table = [] { return programs_exist ? programs : nullptr; };
        l.drum_map_port = [](int16_t e) { return &drum_ports[e]; };
        l.drum_output = [] { return drum_output; };
        l.get_midi_setup_port = [] { return setup_port; };
        l.set_midi_setup_port = [](int16_t p) { setup_port = p; };
    }
    // Puts one port value in every holder and marker values beside it: 0x90 in the other message
    // bytes, 0x42 after a program record's port byte, 36 before a drum record's. A marker that
    // changed would show that the remapping wrote outside the port bytes, which sit at offset 3 of
    // 4, 16 of 24 and 1 of 4.
    static void fill(uint8_t port)
    {
        sync_output = port;
        std::memset(messages, 0x90, sizeof messages);
        messages[3] = messages[7] = port;
        std::memset(sync, port, sizeof sync);
        for (int e = 0; e < 128; ++e) programs[e * 24 + 16] = port, programs[e * 24 + 17] = 0x42;
        std::memset(drum_ports, port, sizeof drum_ports);
        for (int e = 0; e < 64; ++e) drum_output[e * 4] = 36, drum_output[e * 4 + 1] = port;
        setup_port = port;
        sync_applied = 0;
    }
};

TEST_F(PortServicesTest, ALoadedSongKeepsItsPortsOnTheSameDriversAndIsRemappedOnOthers)
{
    TrackRecord head{}, tail{};
    TrackRecord tracks[2] = {make_track(0), make_track(1)};
    TrackRecord part = make_part(tracks[0], 0, 1536, nullptr);
    // The remapping reaches tracks through arrangement_table, so a small list of two tracks and a
    // part takes the place of arrangement 3. The records are locals, so the former head has to be
    // put back before the test ends.
    head.next = &tracks[0];
    tracks[0].next = &tracks[1];
    tracks[1].next = &part;
    part.next = &tail;
    TrackRecord* saved = arrangement_table.heads[3];
    arrangement_table.heads[3] = &head;
    LoadedPorts::install();
    LoadedPorts::programs_exist = true;

    // With drivers in both slots, 0x13 and 0x02 exist here, so this first pass must leave them as
    // they are.
    set_drivers(4, 4);
    LoadedPorts::fill(0x13);
    tracks[0].port = 0x13;
    tracks[1].port = 0x02;
    part.port = 0x23;
    EXPECT_EQ(remap_loaded_ports(), 1);
    EXPECT_EQ(LoadedPorts::sync_output, 0x13);
    EXPECT_EQ(LoadedPorts::messages[7], 0x13);
    EXPECT_EQ(LoadedPorts::programs[127 * 24 + 16], 0x13);
    EXPECT_EQ(LoadedPorts::drum_output[63 * 4 + 1], 0x13);
    EXPECT_EQ(tracks[0].port, 0x13);
    EXPECT_EQ(tracks[1].port, 0x02);
    // The sync settings are applied once even though no port had to change.
    EXPECT_EQ(LoadedPorts::sync_applied, 1);

    // The same song on a machine with only driver 0.
    for (SlotDriver* d : drivers_) IOM(27, &d->driver);
    for (SlotDriver* d : drivers_) delete d;
    drivers_.clear();
    set_drivers(4, 0);
    // The holders still contain 0x13 from the first pass, so they need no refill. Slot 1 is now
    // empty, and index 3 moves to driver 0, giving 0x03.
    remap_loaded_ports();
    EXPECT_EQ(LoadedPorts::sync_output, 0x03);
    EXPECT_EQ(LoadedPorts::messages[3], 0x03);
    EXPECT_EQ(LoadedPorts::messages[7], 0x03);
    EXPECT_EQ(LoadedPorts::messages[4], 0x90);
    for (uint8_t s : LoadedPorts::sync) EXPECT_EQ(s, 0x03);
    EXPECT_EQ(LoadedPorts::programs[16], 0x03);
    EXPECT_EQ(LoadedPorts::programs[127 * 24 + 16], 0x03);
    EXPECT_EQ(LoadedPorts::programs[17], 0x42);          // only the port byte of a record
    EXPECT_EQ(LoadedPorts::drum_ports[63], 0x03);
    EXPECT_EQ(LoadedPorts::drum_output[0], 36);
    EXPECT_EQ(LoadedPorts::drum_output[63 * 4 + 1], 0x03);
    EXPECT_EQ(LoadedPorts::setup_port, 0x03);
    EXPECT_EQ(tracks[0].port, 0x03);
    EXPECT_EQ(tracks[1].port, 0x02);
    EXPECT_EQ(part.port, 0x23);                          // parts play on their track's port
    arrangement_table.heads[3] = saved;
}

// The program table a song's style section brought: its output ports follow the drivers of
// this machine like the tracks' ports.
TEST_F(PortServicesTest, TheStyleProgramTableOfALoadedSongIsRemapped)
{
    install_style_links();
    StyleProgramTable* const saved = style_state.programTable;
    style_state.programTable = nullptr;
    set_drivers(4, 0);
    EXPECT_EQ(remap_loaded_ports(), 1) << "no program table: nothing to remap";
    StyleProgramTable table{};
    for (auto& r : table.records) {
        r[16] = 0x13;
        r[18] = 0x09;   // channel
    }
    // Driver 0 offers port 0x01, so this record must stay as it is among neighbours whose 0x13
    // names the empty slot 1 and becomes 0x03.
    table.records[5][16] = 0x01;
    style_state.programTable = &table;
    EXPECT_EQ(remap_loaded_ports(), 1);
    // The table is a local, so the global pointer to it must not outlast the test.
    style_state.programTable = saved;
    EXPECT_EQ(table.records[0][16], 0x03);
    EXPECT_EQ(table.records[127][16], 0x03);
    EXPECT_EQ(table.records[5][16], 0x01) << "a port of this machine stays";
    EXPECT_EQ(table.records[0][18], 0x09) << "only the port byte of a record";
}

TEST_F(PortServicesTest, SysexGoesToItsPortOrFlatToTheHangerOfItsThirdByte)
{
    set_drivers(2, 0);
    // Static because the lambda below captures nothing. It therefore keeps its contents between
    // runs of the test and is cleared first.
    static std::vector<std::vector<int>> hanger_calls;
    hanger_calls.clear();
    // Plays the hanger side and notes the id, the mode and the fourth byte of each message. Only
    // id 5 is accepted; the -1 for other ids makes send_sysex return 0.
    port_service_links.hanger_apply_message = [](uint8_t id, int16_t mode, const uint8_t* data) -> int16_t {
        hanger_calls.push_back({id, mode, data[3]});
        return id == 5 ? 1 : -1;
    };
    const uint8_t to_port[] = {0xF0, 0x41, 0x10, 0x12, 0xF7, 0xFF};   // a flat block ends with its end byte
    EXPECT_EQ(send_sysex(0x01, to_port, 0, 0), 1);
    // The ring is read after the sequencer has run for 5 ms. Five of the six bytes are expected
    // there: sending ends with 0xF7, and the 0xFF behind it stays out.
    run_ms(5);
    EXPECT_EQ(drivers_[0]->sent(1), std::vector<uint8_t>(to_port, to_port + 5));
    EXPECT_TRUE(hanger_calls.empty());

    const uint8_t parameter[] = {0xF0, 0x00, 0x05, 0x33, 0x01, 0xF7};
    // With kNoPort the message goes to a hanger: its third byte, 5, is the id, and the last
    // argument, 2, arrives as the mode.
    EXPECT_EQ(send_sysex(kNoPort, parameter, 0, 2), 1);
    const uint8_t unknown[] = {0xF0, 0x00, 0x09, 0x34, 0x01, 0xF7};
    EXPECT_EQ(send_sysex(kNoPort, unknown, 0, 0), 0);
    run_ms(5);
    ASSERT_EQ(hanger_calls.size(), 2u);
    EXPECT_EQ(hanger_calls[0], (std::vector<int>{5, 2, 0x33}));
    EXPECT_EQ(hanger_calls[1][0], 9);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(drivers_[0]->sent(i).empty());
}

TEST_F(PortServicesTest, TheShellsStartEntrySetsTheThruBlockUp)
{
    // The fixture has already started the sequencer. Stopping it first means that the checks below
    // depend on the start entry and not on that earlier start.
    stop_sequencer();
    install_sequencer_entries();
    sequencer_entries.start();
    EXPECT_NE(thru_block, nullptr);
    EXPECT_EQ(input_state.thruOn, 1);
    EXPECT_NE(song_task_number, 0);
}

TEST_F(PortServicesTest, TheShellsChangedMarkReachesTheSetOfChangedArrangements)
{
    install_sequencer_entries();
    TrackRecord head{};
    arrangement_table.heads[2] = &head;
    clear_arrangement_changed();
    // The result is a set with one bit for each arrangement, so arrangement 2 gives 1 << 2 = 4.
    // After the clearing entry the plain function is asked, which shows that both work on the same
    // set.
    EXPECT_EQ(sequencer_entries.set_arrangement_changed(2), 1u << 2);
    EXPECT_EQ(sequencer_entries.any_arrangement_changed(), 1);
    sequencer_entries.clear_arrangement_changed();
    EXPECT_EQ(any_arrangement_changed(), 0);
    // The record is a local, so its address must not stay in the table.
    arrangement_table.heads[2] = nullptr;
}

TEST_F(PortServicesTest, PluginMidiEntersTheInputPathAtTheSongPositionOfItsSampleTime)
{
    live_transport_block().recordFlags = kRecordingNow;
    for (int16_t& s : slot_record_state.record_slots) s = -1;
    const InstrumentQueueLinks kept = instrument_queue_links;
    // The replacement gives a tenth of the samples at 44100 and 0 at another rate. A time of 441
    // therefore shows that the sample time 4410 was converted and that the right rate was passed.
    instrument_queue_links.samples_to_ticks = [](int32_t samples, int32_t rate) { return rate == 44100 ? samples / 10 : 0; };
    RecordFifo& f = current_record_fifo();
    // Moving read up to write empties the FIFO, so the entry examined below can only come from
    // this one call.
    f.read.store(f.write.load());
    // The message is packed with its first byte lowest: 0xAA403C93 yields 0x93, 0x3C and 0x40.
    feed_midi_input(0x21, 0xAA403C93, 4410);   // the top byte is not part of the message
    ASSERT_NE(f.read.load(), f.write.load());
    const RecordFifoEntry* at = f.read.load();
    EXPECT_EQ(at->time, 441);
    EXPECT_EQ(at->message[0], 0x93);
    EXPECT_EQ(at->message[1], 0x3C);
    EXPECT_EQ(at->message[2], 0x40);
    f.read.store(f.write.load());
    live_transport_block().recordFlags = 0;
    instrument_queue_links = kept;
}

TEST_F(PortServicesTest, ScaleNamesBecomeTheirTexts)
{
    load_scale_names();
    EXPECT_EQ(scale_names[0].number, 15411);
    EXPECT_EQ(scale_names[21].number, 15552);
    // The number is the key: each text has to equal what the message table returns for the number
    // stored beside it.
    for (const ScaleName& s : scale_names) EXPECT_STREQ(s.text, get_message_text(s.number));
    EXPECT_EQ(port_service_table.port_name_for_song(0x12), nullptr);
    // A null in place of a name matches no port, and 0xFF is the answer.
    EXPECT_EQ(port_service_table.match_loaded_port(nullptr, 0x12), 0xFF);
}

}  // namespace
