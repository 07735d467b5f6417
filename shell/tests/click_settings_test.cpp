// The click settings applied: the count-in, the real-time extension's click values and MIDI
// click messages, the synchronisation's clock port, and the links to the audio system.

#include <cstring>
#include <string>
#include <vector>
#include "platform/media/midi/midi.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"
#include "shell/dialogs/click_settings.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/tests/shell_fixture.h"
#include "song/files/song_file.h"

namespace clicktest {
namespace {

// Filled by the set_audio_click hook that SetUp installs. Both tests compare its text, such as
// "audio click 0", with the switch they applied.
std::vector<std::string> g_log;

// Gives each test one registered client, one MIDI output and fresh song settings. The settings,
// links and device list are global, so TearDown puts them back before the base fixture ends.
class ClickSettings : public shellstart::ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        g_log.clear();
        std::strcpy(client_.name, "CLICK");
        // The key must be above 0, and TearDown needs it to give the client back through MEM(1).
        key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        keld::forget_midi_devices();
        plat::midi::OutCaps synth;
        synth.name = "Synth";
        synth.technology = plat::midi::kTechMidiPort;
        // One output and no inputs. The old list is forgotten first, so driver 0 below is found
        // from this set.
        plat::midi::test::set_devices({synth}, {});
        keld::list_midi_devices();
        ASSERT_GE(keld::device_driver_count(), 1);
        // The port byte carries the driver's slot in its high four bits: slot 1 gives 0x10.
        port_ = uint8_t(keld::device_driver(0)->slot << 4);
        reset_song_settings();
        // Must follow the reset, which would otherwise overwrite the port.
        song_settings.click[kClickPort] = port_;
        click_links() = ClickLinks{};
        click_links().set_audio_click = [](int16_t on) { g_log.push_back("audio click " + std::to_string(on)); };
    }
    void TearDown() override
    {
        TM(30, 0u, 0u);
        TM(29, 0, 0, 0);
        click_links() = ClickLinks{};
        reset_song_settings();
        keld::forget_midi_devices();
        plat::midi::test::set_devices({}, {});
        MEM(1, int(key_));
        ProgramFolder::TearDown();
    }
    static int16_t count_in()
    {
        int16_t bars = 0;
        // The bar count is a 16-bit value 24 bytes into the transport block. Copying the bytes
        // avoids reading it through a cast pointer.
        std::memcpy(&bars, get_transport_block() + 24, sizeof bars);
        return bars;
    }

    MemClient client_{};
    int16_t key_ = 0;
    uint8_t port_ = 0;
};

// A new program's click: on, with a two-bar count-in and the MIDI click on channel 10 of the
// first output (here moved to the test's port).
TEST_F(ClickSettings, ANewProgramsClickSoundsTheMidiClickOnChannelTen)
{
    reset_song_settings();
    uint8_t* r = song_settings.click;
    const uint8_t first[kClickSettingsBytes] = {1, 1, 2, 0, 120, 65, 1, 9, 0, 37, 64, 37, 64, 2};
    EXPECT_EQ(std::vector<uint8_t>(r, r + kClickSettingsBytes), std::vector<uint8_t>(first, first + kClickSettingsBytes));
    r[kClickPort] = port_;
    apply_click_settings();
    const TmTimeRecord& t = time_record();
    EXPECT_EQ(t.midiClickOn, 1);
    // Packed from the low byte up as status, note, velocity and port. Channel setting 9 counts
    // from zero and gives status 0x99. With port 0x10 the whole message is 0x10402599.
    EXPECT_EQ(t.midiClickBeat, 0x99u | 37u << 8 | 64u << 16 | uint32_t(port_) << 24);
    EXPECT_EQ(t.midiClickBar, t.midiClickBeat);
    EXPECT_EQ(t.clickBeatNote, 120);
    EXPECT_EQ(t.clickBarNote, 65);
    EXPECT_EQ(count_in(), 2);
    // The hook is called exactly once, and also when the audio click is off.
    EXPECT_EQ(g_log, (std::vector<std::string>{"audio click 0"}));
}

TEST_F(ClickSettings, ApplyFollowsTheSwitches)
{
    struct Case {
        const char* what;
        uint8_t click_switch, count_in_on, audio_on, midi_on, channel;
        int16_t count_in;
        const char* audio;
        bool midi;
        uint8_t status;
    };
    // The click switch gates both clicks but not the count-in, which stays at 2 bars in the second
    // case. Only count_in_on turns that to 0.
    const Case cases[] = {
        {"all on", 1, 1, 1, 1, 3, 2, "audio click 1", true, 0x93},
        {"switch off silences both clicks", 0, 1, 1, 1, 3, 2, "audio click 0", false, 0},
        {"count-in off", 1, 0, 0, 1, 3, 0, "audio click 0", true, 0x93},
        {"channel 255 counts as the first", 1, 1, 0, 1, 255, 2, "audio click 0", true, 0x90},
        {"MIDI click off", 1, 1, 1, 0, 3, 2, "audio click 1", false, 0},
    };
    for (const Case& c : cases) {
        uint8_t* r = song_settings.click;
        r[kClickSwitch] = c.click_switch;
        r[kClickCountInOn] = c.count_in_on;
        r[kClickCountInBars] = 2;
        r[kClickAudioOn] = c.audio_on;
        r[kClickMidiOn] = c.midi_on;
        r[kClickChannel] = c.channel;
        r[kClickBeatNote] = 42;
        r[kClickBarNote] = 76;
        g_log.clear();
        // A port byte made in SetUp has its low four bits clear, so it can't equal 0x7E. The check
        // at the end passes only if the apply really wrote the port.
        sync_setup_record().clock_out_port = 0x7E;
        sync_setup_record().clock_out_on = 1;
        apply_click_settings();
        const TmTimeRecord& t = time_record();
        EXPECT_EQ(count_in(), c.count_in) << c.what;
        EXPECT_EQ(g_log.front(), c.audio) << c.what;
        EXPECT_EQ(t.midiClickOn, c.midi ? 1 : 0) << c.what;
        if (c.midi) {
            // The mask keeps status and note only. For channel 3 and note 42 that is 0x2A93.
            EXPECT_EQ(t.midiClickBeat & 0xFFFF, c.status | 42u << 8) << c.what;
            EXPECT_EQ(t.midiClickBar & 0xFFFF, c.status | 76u << 8) << c.what;
        }
        // Both start nonzero, so a click that is off has to be written as 0 and not merely left
        // alone.
        uint32_t beat = 1, bar = 1;
        click_messages(r, &beat, &bar);
        EXPECT_EQ(beat != 0, c.midi) << c.what;
        // Every apply hands the click's port to the synchronisation's clock output, which is
        // applied again: the clock goes out on that port.
        EXPECT_EQ(sync_setup_record().clock_out_port, port_) << c.what;
        EXPECT_EQ(t.clockOutputOn, 1) << c.what;
    }
}

}  // namespace
}  // namespace clicktest
