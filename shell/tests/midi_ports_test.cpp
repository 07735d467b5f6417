// MIDI port lists and names over the real-time extension with in-process devices (listed by
// the extension from the platform's in-process MIDI backend, and two drivers of the test's
// own whose ports have no names), the menus chosen by scripted input, the relay of the
// extension's notifications, suspend, reset and tempo mode on the virtual clock, and the
// instrument support without managers, with SoundFont devices of the device model and with an
// AWE manager of the test's own.

#include <cstring>
#include <string>
#include <vector>
#include "platform/base/module.h"
#include "platform/media/midi/midi.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "shell/devices/device_registry.h"
#include "shell/devices/midi_ports.h"
#include "shell/tests/popup_fixture.h"
#include "shell/dialogs/value_entry.h"
#include "song/time/tempo_map.h"

namespace portstest {
namespace {

using namespace popuptest;

// The fake drivers and links all write here, so one comparison checks both which calls were made
// and their order.
std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }

plat::midi::OutCaps out(const char* name)
{
    plat::midi::OutCaps c;
    c.name = name;
    c.technology = plat::midi::kTechMidiPort;
    return c;
}
plat::midi::InCaps in(const char* name)
{
    plat::midi::InCaps c;
    c.name = name;
    return c;
}

// A driver of the test's own: its ports carry no names, so lists name them by the device.
struct OwnDriver {
    IomDriver driver{};
    IomPort ports[3]{};
    OwnDriver(const char* name, int16_t outputs)
    {
        // The driver points into this same object, so an OwnDriver must not be copied or moved
        // once it is made.
        driver.ports = ports;
        driver.hasPorts = 1;
        driver.outputs = outputs;
        // The callbacks are plain function pointers and cannot capture, so they take the name from
        // the driver passed to them.
        driver.openFn = [](IomDriver* d) { note(std::string("open ") + d->name); };
        driver.closeFn = [](IomDriver* d) { note(std::string("close ") + d->name); };
        // Copying one byte less than the field keeps the final zero of the cleared structure, even
        // for a name that is too long.
        std::strncpy(driver.name, name, sizeof driver.name - 1);
    }
    // A port byte holds the device slot in the high four bits and the port in the low four: slot
    // 3, port 1 gives 0x31. It is meaningful only once SetUp has added the driver to the
    // extension.
    int16_t byte(int port) const { return int16_t((driver.slot << 4) | port); }
};

// SetUp joins the real-time extension as a client, lists two outputs and one input from the
// in-process backend and then adds the two drivers of its own. The lists under test therefore show
// named ports first and unnamed ones after them.
class MidiPorts : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        // The registry is kept in memory, so the tests neither read nor change the settings of the
        // machine.
        ASSERT_TRUE(plat::reg::use_memory_store());
        g_log.clear();
        std::strcpy(client_.name, "PORTS");
        // The extension's notifications go straight into the relay under test, as they would in
        // the running program.
        client_.callback = [](int32_t code, int32_t value, int32_t extra) {
            realtime_notification(int16_t(code), value, extra);
        };
        key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        TM(51, 1);
        // Devices listed earlier are forgotten first; otherwise the test's set would not be the
        // one that is listed.
        keld::forget_midi_devices();
        plat::midi::test::set_devices({out("Synth A"), out("Long Port Name Numb 12")}, {in("Keys In")});
        keld::list_midi_devices();
        // The outputs form one driver and the inputs another. Their slots are read back because
        // all port bytes below are built from them.
        ASSERT_EQ(keld::device_driver_count(), 2);
        outs_ = keld::device_driver(0)->slot;
        ins_ = keld::device_driver(1)->slot;
        ASSERT_EQ(IOM(20, &tri_.driver), 0);
        ASSERT_EQ(IOM(20, &solo_.driver), 0);
        // What the set-up itself logged is dropped, so each test starts with an empty record.
        g_log.clear();
    }
    void TearDown() override
    {
        // The order matters: instrument support ends while the devices are still there, and the
        // two drivers and the client leave the extension before they are destroyed with the
        // fixture.
        stop_instrument_support();
        IOM(27, &tri_.driver);
        IOM(27, &solo_.driver);
        keld::forget_midi_devices();
        plat::midi::test::set_devices({}, {});
        MEM(1, int(key_));
        reset_midi_port_links();
        reset_device_registry_links();
        master_track_switch = 0;
        PopupTest::TearDown();
    }

    static std::vector<std::string> names(const PortList& l)
    {
        return std::vector<std::string>(l.namePointers, l.namePointers + l.count);
    }
    static std::vector<int> bytes(const PortList& l)
    {
        std::vector<int> v;
        // The cast keeps bytes such as 0xFE positive, so they compare with plain ints.
        for (int i = 0; i < l.count; ++i) v.push_back(uint8_t(l.bytes[i]));
        return v;
    }
    // The same packing as in OwnDriver, for the ports of the listed outputs.
    int out_byte(int port) const { return (outs_ << 4) | port; }
    // Moves time on; the clock of these tests moves on every query, so the extension's
    // threads never all wait and time is not settled.
    void run_ms(uint32_t ms) { clock_->advance(ms); }
    static std::string menu_text(uint32_t id)
    {
        std::string t;
        pw::get_menu_string(open_menu(), id, &t, pw::Mf::ByCommand);
        return t;
    }
    static std::vector<std::string> menu_texts()
    {
        std::vector<std::string> v;
        const MenuId menu = open_menu();
        for (int pos = 0; pos < pw::get_menu_item_count(menu); ++pos) {
            // Texts are read by id, so each position is first turned into its id; separators have
            // ids as well.
            const uint32_t id = pw::get_menu_item_id(menu, pos);
            const bool rule = (pw::get_menu_state(menu, id, pw::Mf::ByCommand) & pw::Mf::Separator) != 0;
            v.push_back(rule ? "---" : menu_text(id));
        }
        return v;
    }

    MemClient client_{};
    int16_t key_ = 0;
    int16_t outs_ = 0, ins_ = 0;
    OwnDriver tri_{"Tri Synth", 3};
    OwnDriver solo_{"Solo", 1};
};

TEST_F(MidiPorts, OutputListsNameEachPortByItsNameOrByItsDeviceAndNumber)
{
    static PortList list;
    // The byte passed in decides the selection, counted from 1. The second Tri Synth port is
    // fourth in the list, after two named ports and its own first port.
    EXPECT_EQ(build_port_list(0, tri_.byte(1), &list), 6);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Synth A", "Long Port Name Numb 12", "Tri Synth 1", "Tri Synth 2",
                                                     "Tri Synth 3", "Solo"}))
        << "the internal device 7 and the input-only device are not listed";
    // Each byte stands at the index of its name, so a menu choice can be turned back into a port.
    EXPECT_EQ(bytes(list), (std::vector<int>{out_byte(0), out_byte(1), tri_.byte(0), tri_.byte(1), tri_.byte(2),
                                             solo_.byte(0)}));
    EXPECT_EQ(list.selected, 4);
    EXPECT_EQ(list.kind, 0);
    EXPECT_EQ(list.current, tri_.byte(1));
    // A byte that is not in the list selects the first entry, so the selection never points
    // outside it.
    build_port_list(0, 0x7F, &list);
    EXPECT_EQ(list.selected, 1) << "no entry has the byte";
}

TEST_F(MidiPorts, EachListKindTakesItsDirectionAndMarks)
{
    IOM(10, int(solo_.driver.slot));        // not open
    IOM(11, int(tri_.driver.slot), 1, 1);   // every status byte sent on one port
    static PortList list;
    const struct {
        int16_t kind;
        std::vector<std::string> names;
    } cases[] = {
        {-1, {"Keys In"}},
        {-3, {"Keys In"}},
        {-5, {"Keys In"}},
        {0, {"Synth A", "Long Port Name Numb 12", "Tri Synth 1", "Tri Synth 2", "Tri Synth 3", "(Solo"}},
        {-2, {"Off", "Synth A", "Long Port Name Numb 12", "Tri Synth 1", "Tri Synth 2", "Tri Synth 3", "(Solo"}},
        // The extension's devices send every status byte (switch 1); the test's own ports start
        // with the switch at 0, which the list marks.
        {-4, {"Synth A", "Long Port Name Numb 12", "!Tri Synth 1", "Tri Synth 2", "!Tri Synth 3", "(Solo"}},
    };
    // The odd kinds hold inputs, the even ones outputs. Kind -2 puts "Off" in front and kind -4
    // adds the "!" marks. The "(" and "!" are the marks the popup menus show as greyed and
    // checked.
    for (const auto& c : cases) {
        build_port_list(c.kind, 0, &list);
        EXPECT_EQ(names(list), c.names) << c.kind;
    }
    // "Off" has the byte 0xFE, and asking for that byte selects it.
    build_port_list(-2, 0xFE, &list);
    EXPECT_EQ(uint8_t(list.bytes[0]), 0xFE);
    EXPECT_EQ(list.selected, 1);
    build_port_list(-1, (ins_ << 4), &list);
    EXPECT_EQ(bytes(list), (std::vector<int>{ins_ << 4}));
}

TEST_F(MidiPorts, SourceListsHoldNoneTheSourcesOfTheirKindAndTheDriverTimeCode)
{
    static PortList list;
    // Kinds 1 and 2 list synchronisation sources, and their bytes are source numbers, not slot and
    // port. Source 24 stands fourth, so 4 is selected.
    build_port_list(1, 24, &list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"None", "MIDI Clock", "DRAV 2.0", "DRAV 2.0/MMC"}));
    EXPECT_EQ(bytes(list), (std::vector<int>{0, 4, 19, 24}));
    EXPECT_EQ(list.selected, 4);
    // For time code, source 3 is "MIDI Timecode", second after "None".
    build_port_list(2, 3, &list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"None", "MIDI Timecode", "MMC", "DRAV 2.0", "DRAV 2.0/MMC"}));
    EXPECT_EQ(list.selected, 2);
}

TEST_F(MidiPorts, APortByteNamesItsPortShortenedOrNothing)
{
    const struct {
        int16_t kind;
        int byte;
        std::string name;
    } cases[] = {
        {0, out_byte(0), "Synth A"},
        {0, out_byte(1), "Long Po..12"},
        {0, tri_.byte(1), "Tri Synth 2"},
        {-2, tri_.byte(2), "Tri Synth 3"},
        {0, tri_.byte(9), "Tri Synth 3"},   // limited to the last port
        {0, solo_.byte(0), "Solo"},
        {-1, ins_ << 4, "Keys In"},
        {-1, out_byte(0), ""},              // no inputs
        {0, ins_ << 4, ""},                 // no outputs
        {0, 0xE0, ""},                      // no such device
        {0, 0xFE, "Off"},
        {0, 0x70, "KELD"},                  // the internal device has no number
        {1, 0, "None"},
        {1, 24, "DRAV 2.0/MMC"},
        {2, 19, "DRAV 2.0"},
        {1, 4, "MIDI Clock"},
        {2, 4, ""},                         // not a time-code source
        {2, 3, "MIDI Time.."},
    };
    for (const auto& c : cases) {
        // The buffer starts with text in it, so an empty result proves that the function clears it
        // when there is no name.
        char text[kPortNameLength] = "junk";
        // Names come out in at most eleven characters: "MIDI Timecode" has thirteen and gives
        // "MIDI Time..".
        port_name_text(c.kind, int16_t(c.byte), text);
        EXPECT_EQ(std::string(text), c.name) << c.kind << " " << c.byte;
    }
    char text[kPortNameLength];
    output_port_name(tri_.byte(0), text);
    EXPECT_STREQ(text, "Tri Synth 1");
}

// The value entry's port choice and port names are these lists.
TEST_F(MidiPorts, TheValueEntryChoosesAndNamesPortsFromTheseLists)
{
    // The test installs nothing here: the value entry's links must already point to the port
    // functions.
    ASSERT_NE(value_entry_port_lists.port_name_text, nullptr);
    ASSERT_EQ(value_entry_port_lists.choose_port, &choose_port);
    char text[kPortNameLength] = "junk";
    value_entry_port_lists.port_name_text(0, tri_.byte(1), text);
    EXPECT_STREQ(text, "Tri Synth 2");
    value_entry_port_lists.port_name_text(-1, int16_t(ins_ << 4), text);
    EXPECT_STREQ(text, "Keys In");
}

TEST(PortNames, LongNamesAreShortenedToElevenKeepingTheirLastNumberOrLetter)
{
    // A name over eleven characters becomes its start, two dots and its ending. The ending is the
    // last number, up to five digits, or a single letter standing apart: "Device 1234567" gives 4
    // + 2 + 5 characters. "ABCDEFGHIJKL" has no such ending and keeps nine letters before the
    // dots.
    const struct {
        const char* text;
        const char* shortened;
    } cases[] = {
        {"Long Port Name Numb 12", "Long Po..12"},
        {"ABCDEFGHIJKL", "ABCDEFGHI.."},
        {"Eleven char", "Eleven char"},
        {"Drum Machine B", "Drum Mac..B"},
        {"Port_Number_A", "Port_Num..A"},
        {"Device 1234567", "Devi..34567"},
        {"Some Device X2", "Some Dev..2"},
    };
    for (const auto& c : cases) {
        char text[kPortNameLength];
        std::strcpy(text, c.text);
        // The name is shortened in place, so the buffer has to hold the full text first.
        shorten_port_name(text);
        EXPECT_STREQ(text, c.shortened) << c.text;
    }
}

TEST_F(MidiPorts, ThePortMenuOpensAtTheCurrentEntryAndAnswersTheChosenByte)
{
    then([&] {
        EXPECT_EQ(menu_text(3), "Tri Synth 1");
        click(centre(entry_rect(open_menu(), 3)));
    });
    // The answer is the chosen entry's port byte, not its number in the menu: entry 3 is port 0 of
    // Tri Synth.
    EXPECT_EQ(choose_output_port(solo_.byte(0), 10, 10), tri_.byte(0));
    then([&] { escape(); });
    // Escape answers -1, which cannot be mistaken for "Off", whose byte comes back as 0xFE below.
    EXPECT_EQ(choose_port(-2, 0xFE, 10, 10), -1);
    then([&] { click(centre(entry_rect(open_menu(), 1))); });
    EXPECT_EQ(choose_port(-2, 0, 10, 10), 0xFE);
}

TEST_F(MidiPorts, AllDevicesOpenUntilOneIsStopped)
{
    EXPECT_EQ(all_midi_devices_open(), 1);
    // Function 10 closes a device and function 0 opens it again. One closed device is enough for
    // the answer 0.
    IOM(10, int(solo_.driver.slot));
    EXPECT_EQ(all_midi_devices_open(), 0);
    IOM(0, int(solo_.driver.slot));
    EXPECT_EQ(all_midi_devices_open(), 1);
}

// ---- Notifications

void recording_links()
{
    // Each link is replaced by one that only writes its name and arguments to the log, so a test
    // can compare the full sequence of calls.
    MidiPortLinks& l = midi_port_links;
    l.notify_time_converters = [](int16_t c, int32_t, int32_t) { note("converters " + std::to_string(c)); };
    l.set_thru_mode = [](int16_t m) { note("thru " + std::to_string(m)); };
    l.locate = [](int32_t p) { note("locate " + std::to_string(p)); };
    l.change_transport_display = [](uint16_t set, uint16_t clear) {
        note("display +" + std::to_string(set) + " -" + std::to_string(clear));
    };
    l.set_transport_mode = [](int16_t m) { note("mode " + std::to_string(m)); };
    l.request_transport_update = [](uint16_t b) { note("update " + std::to_string(b)); };
    l.mark_transport_changed = [](uint16_t b) { note("changed " + std::to_string(b)); };
    l.get_locators = [](int32_t* left, int32_t* right) {
        *left = 384;
        *right = 1536;
    };
    l.set_locators = [](int32_t a, int32_t b) { note("locators " + std::to_string(a) + " " + std::to_string(b)); };
    l.set_cycle_flag = [](int16_t on) { note("cycle " + std::to_string(on)); };
    l.keep_frame_type = [](uint8_t t) { note("frame type " + std::to_string(t)); };
    l.keep_tempo_map_switch = [](int32_t v) { note("map switch " + std::to_string(v)); };
    l.keep_sync_ports = [](int32_t v) { note("sync ports " + std::to_string(v)); };
    l.record_tempo_event = [](int32_t p, int32_t t) { note("tempo event " + std::to_string(p) + " " + std::to_string(t)); };
    // This is the relay's last call for each notification, after the transport words have been
    // set.
    device_registry_links.audio_player_notify = [](int16_t c, int32_t v, int32_t e) -> int32_t {
        note("devices " + std::to_string(c) + " " + std::to_string(v) + " " + std::to_string(e));
        return 0;
    };
}

TEST_F(MidiPorts, EachNotificationSetsItsTransportWordsAndReachesTheDevices)
{
    recording_links();
    using V = std::vector<std::string>;
    // Each row gives a notification and the calls expected between the two that frame it. The
    // update words are decimal here: 32769 is 0x8001, 16384 is 0x4000 and 8192 is 0x2000.
    const struct {
        int16_t code;
        int32_t value, extra;
        V calls;
    } cases[] = {
        {0, 0, 0, {"display +4 -2", "mode 3", "update 1"}},
        {2, 0, 0, {"display +4 -2", "mode 3", "update 1"}},
        {1, 0, 0, {"display +2 -5", "mode 5", "update 32769"}},
        {3, 0, 0, {"update 16384"}},
        {5, 384, 1536, {}},   // unchanged
        {5, 384, 3072, {"locators 384 3072", "changed 1"}},
        {5, 0, 1536, {"locators 0 1536", "changed 1"}},
        {7, 1, 0, {"cycle 1", "changed 2"}},
        {7, 0, 0, {"cycle 0", "changed 2"}},
        {24, 0x1203, 0, {"frame type 3"}},
        {25, 0, 0, {"changed 4"}},
        {26, 130000, 0, {}},   // not recording
        {27, 1, 0, {"map switch 1", "update 8192"}},
        {28, 0x21, 0, {"sync ports 33"}},
        {40, 0, 0, {}},
    };
    for (const auto& c : cases) {
        g_log.clear();
        EXPECT_EQ(realtime_notification(c.code, c.value, c.extra), 1);
        // Every code first reaches the time converters and last the devices, even code 40, for
        // which nothing else is done. Code 5 is compared with the locators 384 and 1536 from
        // recording_links: the same pair makes no further call, while a change in either one does.
        V expected{"converters " + std::to_string(c.code)};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        expected.push_back("devices " + std::to_string(c.code) + " " + std::to_string(c.value) + " " +
                           std::to_string(c.extra));
        EXPECT_EQ(g_log, expected) << c.code;
    }
}

TEST_F(MidiPorts, APreStartLocatesBeforeTheClockRunsAndATempoIsRecordedOnlyWhileRecording)
{
    recording_links();
    // They are static because the links are plain function pointers, whose lambdas cannot capture
    // locals.
    static int16_t prestart = 1, recording = 1, records_tempo = 1, modal = 0;
    midi_port_links.pre_start_switch = []() -> int16_t { return prestart; };
    midi_port_links.recording = []() -> int16_t { return recording; };
    midi_port_links.records_tempo_changes = []() -> int16_t { return records_tempo; };
    midi_port_links.modal_dialog_running = []() -> int16_t { return modal; };
    // The clock is placed at 768 while it stands; this is the position the locate below has to
    // name.
    TM(3, 768);
    g_log.clear();
    realtime_notification(0, 0, 0);
    // Index 0 is the call to the converters, so the pre-start steps come right after it and before
    // the display changes.
    EXPECT_EQ(g_log[1], "thru 0");
    EXPECT_EQ(g_log[2], "locate 768");
    // Tempo 26 while the clock stands is not recorded.
    g_log.clear();
    realtime_notification(26, 0x01ABCDEF, 0);
    // Two lines mean the converters and the devices only: no tempo event was recorded.
    EXPECT_EQ(g_log.size(), 2u);
    TM(2);
    run_ms(5);
    ASSERT_NE(time_record().running, 0);
    // The position is read before the notification, so the recorded one can be equal or later,
    // never earlier.
    const int32_t at = time_record().position;
    g_log.clear();
    realtime_notification(26, 0x01ABCDEF, 0);
    // At the position the clock has reached (it moves on as the test reads the clock).
    ASSERT_EQ(g_log.size(), 3u);
    const std::string event = g_log[1];
    EXPECT_EQ(event.rfind("tempo event ", 0), 0u) << event;
    // "tempo event " has twelve characters. The position starts after them, and stoi stops at the
    // blank before the tempo.
    EXPECT_GE(std::stoi(event.substr(12)), at) << event;
    EXPECT_EQ(event.substr(event.rfind(' ') + 1), std::to_string(0xABCDEF)) << "the 24-bit tempo";
    // Each switch is turned off on its own and then on again, so each is shown to prevent
    // recording by itself.
    for (int16_t* off : {&recording, &records_tempo}) {
        *off = 0;
        g_log.clear();
        realtime_notification(26, 120000, 0);
        EXPECT_EQ(g_log.size(), 2u);
        *off = 1;
    }
    modal = 1;
    g_log.clear();
    realtime_notification(26, 120000, 0);
    EXPECT_EQ(g_log.size(), 2u);
    modal = 0;
    // No locate once the clock runs.
    g_log.clear();
    realtime_notification(2, 0, 0);
    // The display call follows the converters directly, where "thru 0" and "locate" stood while
    // the clock was not running.
    EXPECT_EQ(g_log[1], "display +4 -2");
    TM(1);
}

TEST_F(MidiPorts, TheExtensionsOwnNotificationsReachTheRelay)
{
    recording_links();
    // Setting the locators through the extension sends notification 5 through the client callback;
    // the test does not call the relay itself.
    TM(5, 768, 3072);
    bool seen = false;
    // The log is searched rather than compared as a whole, so other notifications may come in
    // between.
    for (const std::string& s : g_log) seen = seen || s == "locators 768 3072";
    EXPECT_TRUE(seen);
    EXPECT_EQ(g_log.back(), "devices 5 768 3072");
}

// ---- Clock and MIDI

TEST_F(MidiPorts, SuspendStopsARunningClockAndResumeContinuesIt)
{
    // Suspending a standing clock must not make resume start it, so this pair runs before the
    // clock is first started.
    suspend_midi();
    resume_midi();
    EXPECT_EQ(time_record().running, 0) << "a clock that stood stays standing";
    TM(3, 384);
    TM(2);
    run_ms(5);
    ASSERT_NE(time_record().running, 0);
    // Suspend has to remember that the clock was running, as resume gets no argument that says so.
    suspend_midi();
    EXPECT_EQ(time_record().running, 0);
    resume_midi();
    EXPECT_NE(time_record().running, 0);
    TM(1);
}

TEST_F(MidiPorts, AResetRestartsEveryDeviceAndAppliesTheSettingsAgain)
{
    midi_port_links.apply_port_settings = [] { note("ports"); };
    midi_port_links.apply_sync_settings = [] { note("sync"); };
    midi_port_links.reset_audio_driver = [] { note("audio driver"); };
    // The clock is started so that the reset has something to bring back at its end.
    TM(2);
    run_ms(5);
    const uint32_t before = plat::clock_ms();
    reset_midi();
    // 120 periods of 16 ms are 1920 ms; one period less is allowed, because the wait can begin in
    // the middle of a period.
    EXPECT_GE(plat::clock_ms() - before, 120u * 16u - 16u) << "it waits 120 periods of 16 ms";
    // All devices are closed before the first is opened again. The settings follow only then, as
    // they apply to open devices, and the audio driver comes last.
    EXPECT_EQ(g_log, (std::vector<std::string>{"close Tri Synth", "close Solo", "open Tri Synth", "open Solo", "ports",
                                               "sync", "audio driver"}));
    EXPECT_NE(time_record().running, 0) << "the clock that ran runs again";
    EXPECT_EQ(all_midi_devices_open(), 1);
    TM(1);
    g_log.clear();
    // The second reset starts from a standing clock and must leave it standing.
    reset_midi();
    EXPECT_EQ(time_record().running, 0);
}

TEST_F(MidiPorts, TheTempoModeKeepsTheMapOnlyWithTheMasterTrack)
{
    TM(26, 100000);
    master_track_switch = 0;
    // Mode -2 leaves the choice to the master track switch: with the switch at 0 the tempo map
    // goes off and the current tempo of 100000 stays.
    EXPECT_EQ(set_tempo_mode(-2), 0);
    EXPECT_EQ(time_record().tempoMapActive, 0);
    EXPECT_EQ(time_record().tempo, 100000);
    master_track_switch = 1;
    EXPECT_EQ(set_tempo_mode(-2), 0);
    EXPECT_EQ(time_record().tempoMapActive, 1);
    // Mode 0 turns the map off even though the master track switch is still on.
    EXPECT_EQ(set_tempo_mode(0), 0);
    EXPECT_EQ(time_record().tempoMapActive, 0);
    TM(26, 120000);
}

// ---- Instruments

TEST_F(MidiPorts, WithoutManagersThereAreNoInstrumentsAndTheMenusHoldOnlyNone)
{
    EXPECT_EQ(start_instrument_support(), 0);
    EXPECT_EQ(soundfont_device_count, 0);
    EXPECT_EQ(awe_device_count, 0);
    EXPECT_EQ(is_instrument_port(out_byte(0)), 0);
    EXPECT_EQ(instrument_device_of_port(out_byte(0)), 0);
    char text[1024] = "junk";
    // A bank name that cannot be found answers 0 and empties the text.
    EXPECT_EQ(bank_name(out_byte(0), 0, 0, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(preset_name(out_byte(0), 0, 0, 0, text), 0);
    std::vector<std::string> shown;
    then([&] {
        shown = menu_texts();
        click(centre(entry_rect(open_menu(), 1)));
    });
    // "Off" is the only entry, and choosing it answers -1, the same as a dismissed menu would.
    EXPECT_EQ(choose_bank(out_byte(0), 0, 10, 10), -1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Off"}));
    EXPECT_EQ(choose_preset(out_byte(0), 0, 0, 0, 10, 10), -1) << "no presets: no menu";
    // An output named like an AWE card without the manager's library: nothing is loaded.
    stop_instrument_support();
    plat::midi::test::set_devices({out("Synth A"), out("SB AWE64 MIDI Out")}, {});
    EXPECT_EQ(start_instrument_support(), 0);
    EXPECT_FALSE(plat::find_loaded_module(kAweLibrary));
}

TEST_F(MidiPorts, SoundFontDevicesPlayOnTheOutputsOfTheirNamesAndOfferTheirLoad)
{
    // The SoundFont links stand in for two devices named like the two listed outputs; the names
    // alone tie a device to a port.
    midi_port_links.soundfont_device_count = []() -> int16_t { return 2; };
    midi_port_links.soundfont_device_name = [](int16_t i, char* name) -> int16_t {
        std::strcpy(name, i == 0 ? "Synth A" : "Long Port Name Numb 12");
        return 1;
    };
    midi_port_links.soundfont_bank_name = [](int16_t device, int16_t, int16_t bank, char* output) -> int16_t {
        // Only device 1 has banks, numbered 0 and 1. The 0 for higher numbers is what ends the
        // menu's list.
        if (device != 1 || bank > 1) return 0;
        std::strcpy(output, bank == 0 ? "Piano" : "Strings");
        return 1;
    };
    midi_port_links.load_soundfont = [](int16_t device) { note("load " + std::to_string(device)); };
    EXPECT_EQ(start_instrument_support(), 1);
    EXPECT_EQ(soundfont_device_count, 2);
    EXPECT_EQ(is_instrument_port(out_byte(1)), 1);
    EXPECT_EQ(is_instrument_port(tri_.byte(0)), 0);
    // The answer is the device's index: the second output's name matches device 1.
    EXPECT_EQ(instrument_device_of_port(out_byte(1)), 1);
    char text[1024];
    EXPECT_EQ(bank_name(out_byte(1), 0, 1, text), 1);
    EXPECT_STREQ(text, "Strings");
    std::vector<std::string> shown;
    then([&] {
        shown = menu_texts();
        click(centre(entry_rect(open_menu(), 3)));
    });
    // "Off" is entry 1 and bank 0 is entry 2, so entry 3 answers bank 1.
    EXPECT_EQ(choose_bank(out_byte(1), 0, 10, 10), 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Off", "Piano", "Strings", "---", "Load SoundFont..."}));
    then([&] { click(centre(entry_rect(open_menu(), 5))); });
    // The separator takes entry 4, which makes the load command entry 5. It answers -2, so the
    // caller sees that no bank was chosen, and the load goes to the device of the port.
    EXPECT_EQ(choose_bank(out_byte(1), 0, 10, 10), -2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"load 1"}));
}

// An AWE manager of the test's own: two cards, the first one on the output "SB AWE64 MIDI Out",
// the second with a name no output has, the third refusing its information record.
std::vector<std::string> g_awe_calls;
// It answers the manager's single entry point by command number: 104 gives the number of cards,
// 101 opens one, 106 describes it, 102 closes it, and 305 to 307 give names. Zero means success.
// Each call is logged as handle and command.
int32_t fake_awe_manager(int32_t handle, int32_t command, intptr_t a, intptr_t b)
{
    g_awe_calls.push_back(std::to_string(handle) + ":" + std::to_string(command));
    switch (command) {
    case 104: *reinterpret_cast<int32_t*>(a) = 3; return 0;
    // The handles are 100, 101 and 102, so the log shows which card a later call was meant for.
    case 101: *reinterpret_cast<int32_t*>(a) = int32_t(100 + b); return 0;
    case 106: {
        if (a == 2) return 1;
        auto* info = reinterpret_cast<uint8_t*>(b);
        int16_t size;
        // The caller must write the record's size into its first two bytes; a wrong size is
        // refused. It is copied out with memcpy because the record is only a byte buffer.
        std::memcpy(&size, info, 2);
        if (size != kAweInfoSize) return 1;
        std::strcpy(reinterpret_cast<char*>(info + kAweInfoName), a == 0 ? "SB AWE64 MIDI Out" : "Elsewhere");
        return 0;
    }
    case 102: return 0;
    case 305: {
        auto* q = reinterpret_cast<AweNameQuery*>(a);
        q->buffer[0] = '\0';   // an empty default bank name
        return 0;
    }
    case 306: {
        auto* q = reinterpret_cast<AweNameQuery*>(b);
        // There are two ways to have no name: bank 3 succeeds with a result of 1, while an unknown
        // bank fails as a call. The bank table in the test below shows the different outcomes.
        if (a == 3) q->result = 1;
        else if (a == 1) std::snprintf(q->buffer, size_t(q->size), "User Bank");
        else return 1;
        return 0;
    }
    case 307: {
        const auto* key = reinterpret_cast<const AwePresetKey*>(a);
        auto* q = reinterpret_cast<AweNameQuery*>(b);
        if (q->size != 255) return 1;
        // Program 2 leaves a gap between existing presets, and programs from 4 on fail, which ends
        // the list.
        if (key->program == 2) q->result = 1;
        else if (key->program < 4) std::snprintf(q->buffer, size_t(q->size), "Preset %d.%d", key->bank, key->program);
        else return 1;
        return 0;
    }
    default: return 1;
    }
}

TEST_F(MidiPorts, AweCardsOpenThroughTheirManagerAndNameTheirBanksAndPresets)
{
    plat::test::VirtualModule manager;
    manager.name = kAweLibrary;
    manager.symbols[kAweEntry] = reinterpret_cast<void*>(fake_awe_manager);
    // The manager is registered as a loadable module before support starts, because it is looked
    // up by library name and entry symbol.
    ASSERT_TRUE(plat::test::register_virtual_module(manager));
    plat::midi::test::set_devices({out("Synth A"), out("SB AWE64 MIDI Out")}, {});
    // The devices changed after SetUp had listed them, so they are listed anew before any port is
    // matched by name.
    keld::forget_midi_devices();
    keld::list_midi_devices();
    g_awe_calls.clear();
    EXPECT_EQ(start_instrument_support(), 1);
    EXPECT_TRUE(plat::find_loaded_module(kAweLibrary));
    // After the count, each card is opened and then asked for its record. The third refuses the
    // record, so its handle 102 is closed at once and only two cards are kept.
    EXPECT_EQ(g_awe_calls, (std::vector<std::string>{"0:104", "0:101", "0:106", "0:101", "0:106", "0:101", "0:106",
                                                     "102:102"}));
    ASSERT_EQ(awe_device_count, 2);
    EXPECT_EQ(instrument_devices[0].handle, 100);
    EXPECT_EQ(instrument_devices[0].port, out_byte(1));
    // No output is called "Elsewhere", so this card stays in the list with port -1.
    EXPECT_EQ(instrument_devices[1].port, -1);
    EXPECT_EQ(is_instrument_port(out_byte(1)), 0) << "only SoundFont devices are instrument ports";

    const struct {
        int16_t bank;
        int16_t answer;
        const char* name;
    } banks[] = {{0, 1, "General MIDI"}, {-1, 1, "General MIDI"}, {1, 1, "User Bank"}, {2, 0, ""}, {3, 0, "X"}};
    for (const auto& c : banks) {
        char text[1024] = "junk";
        // Banks 0 and -1 fall back to "General MIDI", as the manager's default name is empty. Bank
        // 2 fails and gives no text; bank 3 answers 0 as well but gives "X".
        EXPECT_EQ(bank_name(out_byte(1), 0, c.bank, text), c.answer) << c.bank;
        EXPECT_STREQ(text, c.name) << c.bank;
    }
    char text[1024] = "junk";
    EXPECT_EQ(bank_name(out_byte(0), 0, 1, text), 0) << "no card on the port";
    EXPECT_EQ(preset_name(out_byte(1), 0, 1, 3, text), 1);
    EXPECT_STREQ(text, "Preset 1.3");
    // A preset reported as absent answers 0 and gives "-" as its text.
    EXPECT_EQ(preset_name(out_byte(1), 0, 1, 2, text), 0);
    EXPECT_STREQ(text, "-");

    std::vector<std::string> shown;
    bool current_checked = false;
    then([&] {
        shown = menu_texts();
        // Program 3 is looked up as menu entry 3, because the missing program 2 is left out and
        // the entries stand for programs 0, 1 and 3.
        current_checked = (pw::get_menu_state(open_menu(), 3, pw::Mf::ByCommand) & pw::Mf::Checked) != 0;
        click(centre(entry_rect(open_menu(), 2)));
    });
    // The answer is the program number: entry 2 is program 1.
    EXPECT_EQ(choose_preset(out_byte(1), 0, 1, 3, 10, 10), 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Preset 1.0", "Preset 1.1", "Preset 1.3"}));
    EXPECT_TRUE(current_checked);
    then([&] {
        shown = menu_texts();
        click(centre(entry_rect(open_menu(), 2)));
    });
    // Entry 2 comes after "Off", so it answers bank 0. The menu of an AWE card has no load
    // command.
    EXPECT_EQ(choose_bank(out_byte(1), 0, 10, 10), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"Off", "General MIDI", "User Bank"}));

    g_awe_calls.clear();
    stop_instrument_support();
    // Stopping closes the two kept cards in order; card 102 was closed at the start and must not
    // be closed twice.
    EXPECT_EQ(g_awe_calls, (std::vector<std::string>{"100:102", "101:102"}));
    EXPECT_EQ(awe_device_count, 0);
    EXPECT_FALSE(plat::find_loaded_module(kAweLibrary));
    // The module is taken out only after the support has released it.
    plat::test::unregister_virtual_module(kAweLibrary);
}

TEST_F(MidiPorts, AnAweManagerWithoutCardsIsFreedAtOnce)
{
    plat::test::VirtualModule manager;
    manager.name = kAweLibrary;
    // The plus sign turns the lambda into a plain function pointer, which the cast to void* needs.
    manager.symbols[kAweEntry] = reinterpret_cast<void*>(+[](int32_t, int32_t command, intptr_t a, intptr_t) -> int32_t {
        if (command == 104) *reinterpret_cast<int32_t*>(a) = 0;
        return 0;
    });
    ASSERT_TRUE(plat::test::register_virtual_module(manager));
    plat::midi::test::set_devices({out("AWE32 Synth")}, {});
    // With a count of 0 there is nothing to open, so the start answers 0 and the library is
    // already released when it returns.
    EXPECT_EQ(start_instrument_support(), 0);
    EXPECT_EQ(awe_device_count, 0);
    EXPECT_FALSE(plat::find_loaded_module(kAweLibrary));
    plat::test::unregister_virtual_module(kAweLibrary);
}

}  // namespace
}  // namespace portstest
