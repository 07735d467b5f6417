// The audio setup and wave editor dialogs from the language module on the headless desktop:
// what they show (against approved pictures), what Cancel puts back and what OK applies.
#include "audio/tests/audio_system_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "audio/windows/audio_file_dialog.h"
#include "audio/commands/audio_menu.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/audition.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_setup.h"
#include "audio/windows/audio_setup_dialog.h"
#include "audio/system/file_handler.h"
#include "drivers/common/drav_driver.h"
#include "platform/base/paths.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "services/files.h"
#include "shell/dialogs/file_selector.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/settings_store.h"
#include "shell/start/texts.h"

namespace {

namespace fs = std::filesystem;
namespace pw = plat::win;

// What the dialog's engine calls were asked, and what the driver answers.
struct DialogEngine {
    // Rate and driver changes in the order the dialog made them; a test compares the whole
    // sequence, so an extra or missing call shows.
    std::vector<std::string> calls;
    // Written by the rate setter and reported by the rate query below, so the dialog reads back
    // what it has set.
    uint32_t rate = 44100;
    // What the control panel call returns; a test sets 0 to play a driver that refuses.
    int32_t panelAnswer = 1;
};
// At file scope because the engine hooks capture nothing and must still reach it.
DialogEngine de;

// Puts the dialogs on a headless desktop with a language module in a temporary folder and a
// scripted engine of two drivers, two rates and two clock sources. Tests start a dialog through
// run() and act on it from the callback.
class SetupDialog : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        ASSERT_TRUE(pw::start_headless());
        // No test here expects a message box, so one fails the test; answering Ok lets the dialog
        // carry on instead of waiting.
        pw::set_message_box_responder([](const pw::MessageBoxRequest& request) {
            ADD_FAILURE() << request.text;
            return pw::Id::Ok;
        });
        // A driver change asks whether the ports go back to their defaults: they do.
        set_question_responder([](int16_t, const std::string&, const std::string(&)[3]) -> int16_t { return 1; });
        // The process id keeps test runs at the same time apart, and the removal below clears what
        // an earlier process with the same id left.
        folder_ = fs::temp_directory_path() / ("audio-dialog-test-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(fs::path(LUMISEL_BIN_DIR) / "lumiseleng", folder_ / "lumiseleng");
        std::string windows = *plat::fs::host_to_windows(folder_.string());
        if (windows.back() != '\\') windows += '\\';
        // Set before the language module is loaded, so that the program's name already points into
        // the folder holding the module's copy.
        set_program_file_name((windows + "lumisel").c_str());
        ASSERT_EQ(load_language_module(), 1);
        // Calls recorded by an earlier test would otherwise show up in this one's sequence.
        de = DialogEngine{};
        AudioEngineCalls& e = audio_engine;
        e.SM_getDRAVDriverNames = [](char** names, int32_t count) -> int32_t {
            // The count is the room in the caller's array; nothing is written when two names do
            // not fit.
            if (count < 2) return 0;
            std::strcpy(names[0], "Loop Driver");
            std::strcpy(names[1], "Wave Driver");
            return 2;
        };
        e.SM_getSampleRates = [](uint32_t* current) -> int32_t {
            *current = de.rate;
            return 0x18;   // 44100 and 48000
        };
        e.SM_setSampleRate = [](uint32_t rate) -> int32_t {
            de.calls.push_back("rate " + std::to_string(static_cast<int>(rate)));
            de.rate = static_cast<uint32_t>(rate);
            return 1;
        };
        e.SM_getClockSources = [](DravClockSource* list, int32_t* count) -> int32_t {
            *count = 2;
            std::strcpy(list[0].name, "Internal");
            std::strcpy(list[1].name, "Word Clock");
            list[0].isCurrent = 1;
            list[1].isCurrent = 0;
            return 1;
        };
        e.SM_setDRAVDriver = [](const char* name, int32_t) -> int32_t {
            de.calls.push_back(std::string("driver ") + name);
            // Kept in the fixture's fake as well, so that its driver name follows the change.
            fake.driverName = name;
            return 1;
        };
        e.SM_callDRAVControlPanel = [] { return de.panelAnswer; };
    }
    void TearDown() override
    {
        // The callback is static and outlives the test object, so it is dropped here along with
        // whatever it captured.
        look_ = nullptr;
        destroy_audio_system();
        // The language texts are released before the folder their module was copied to is deleted.
        release_language_texts();
        pw::set_message_box_responder({});
        set_question_responder({});
        pw::reset_desktop();
        fs::remove_all(folder_);
        AudioSystemTest::TearDown();
    }

    // Runs a dialog; `look` sees it once it is up.
    template <class Run>
    int32_t run(Run dialog, std::function<void(pw::WinId)> look)
    {
        look_ = std::move(look);
        // The timer is set before the dialog starts, since dialog() returns only once the dialog
        // has ended; the dialog's own message loop delivers the tick. The callback must therefore
        // see to it that the dialog closes, usually with press().
        pw::set_timer({}, 0, 50, [](pw::WinId, uint32_t, uintptr_t id, uint32_t) {
            // Stopped first, so that a callback which handles messages itself is not entered a
            // second time.
            pw::kill_timer({}, id);
            const pw::WinId dlg = pw::active_window();
            if (look_) look_(dlg);
        });
        return dialog();
    }
    static void press(uint16_t vk)
    {
        // The key is scheduled 10 ms ahead and not sent at once, which leaves it to the dialog's
        // loop after the callback has returned. The release follows 1 ms after the press.
        const uint32_t at = plat::clock_ms() + 10;
        pw::script_key(at, vk, true);
        pw::script_key(at + 1, vk, false);
    }
    static std::vector<std::string> choice(pw::WinId dlg, int id)
    {
        std::vector<std::string> out;
        const auto count = pw::send_dlg_item_message(dlg, id, pw::Cb::GetCount, 0, 0);
        for (intptr_t i = 0; i < count; ++i) {
            // Entry texts must fit in 63 characters and the terminator, as the message is given no
            // buffer size.
            char text[64] = {};
            pw::send_dlg_item_message(dlg, id, pw::Cb::GetLbText, static_cast<uintptr_t>(i), reinterpret_cast<intptr_t>(text));
            out.emplace_back(text);
        }
        return out;
    }
    static intptr_t chosen(pw::WinId dlg, int id) { return pw::send_dlg_item_message(dlg, id, pw::Cb::GetCurSel, 0, 0); }
    // The user picks entry `index` of a choice.
    static void pick(pw::WinId dlg, int id, int index)
    {
        // Setting the selection by message does not notify the dialog as a user's pick would, so
        // the change notification is sent by hand next: control id in the low 16 bits,
        // notification code above them.
        pw::send_dlg_item_message(dlg, id, pw::Cb::SetCurSel, static_cast<uintptr_t>(index), 0);
        pw::send_message(dlg, pw::Msg::Command, static_cast<uintptr_t>(id) | (uintptr_t{pw::Cbn::SelChange} << 16),
                         static_cast<intptr_t>(pw::dlg_item(dlg, id).v));
    }
    static void golden(pw::WinId dlg, const std::string& name) { wintest::expect_golden(pw::window_rect(dlg), name); }

    // Static because the timer callback captures nothing and has no test object to ask.
    static inline std::function<void(pw::WinId)> look_;
    fs::path folder_;
};

TEST_F(SetupDialog, OpensWithTheEngineValuesAndCancelPutsTheDriverAndRateBack)
{
    openAudio();
    const int32_t answer = run(run_audio_setup_dialog, [](pw::WinId dlg) {
        EXPECT_EQ(pw::window_text(dlg), "Audio Setup");
        EXPECT_EQ(pw::dlg_item_text(dlg, 31), setup_text(4773));
        EXPECT_EQ(pw::dlg_item_text(dlg, 30), std::to_string(audio_open_record.channels));
        EXPECT_EQ(choice(dlg, 310), (std::vector<std::string>{"Loop Driver", "Wave Driver"}));
        EXPECT_EQ(chosen(dlg, 310), 1) << "the current driver";
        EXPECT_EQ(choice(dlg, 340), (std::vector<std::string>{"44.1 kHz", "48 kHz"}));
        EXPECT_EQ(chosen(dlg, 340), 0);
        EXPECT_EQ(choice(dlg, 350), (std::vector<std::string>{"Internal", "Word Clock"}));
        EXPECT_TRUE(pw::is_enabled(pw::dlg_item(dlg, 350))) << "more than one source";
        // The picture is taken before the picks below change what the dialog shows.
        golden(dlg, "audio_setup_dialog.png");
        // Rate first, then driver. Cancel is expected to restore the driver before the rate, which
        // the recorded sequence checks along with the values.
        pick(dlg, 340, 1);
        pick(dlg, 310, 0);
        press(pw::Vk::Escape);
    });
    // Escape answers 2 here, while Return answers 1 in the tests that confirm.
    EXPECT_EQ(answer, 2);
    // Setting a rate sets it, and taking the changed rate sets it once more.
    EXPECT_EQ(de.calls, (std::vector<std::string>{"rate 48000", "rate 48000", "driver Loop Driver", "driver Wave Driver",
                                                  "rate 44100", "rate 44100"}));
    // Read back from the settings after a cancelled dialog, so storing the channel setup does not
    // depend on OK.
    uint8_t stored[kChannelSetupBytes] = {};
    EXPECT_TRUE(audioSettingsRead(stored, sizeof stored, kChannelSetupValue)) << "the channel setup is stored";
}

TEST_F(SetupDialog, OkAppliesTheChannelCountAndARefusedControlPanelIsTold)
{
    openAudio();
    de.panelAnswer = 0;
    // Taken after the audio system is open, so that the later comparison shows the effect of the
    // dialog alone.
    const int16_t before = audio_open_record.fileBuffers;
    const int32_t answer = run(run_audio_setup_dialog, [](pw::WinId dlg) {
        // A zero notification code above the id makes this the message of a plain button click.
        // The refused panel then has to leave the button disabled.
        pw::send_message(dlg, pw::Msg::Command, 320, static_cast<intptr_t>(pw::dlg_item(dlg, 320).v));
        EXPECT_FALSE(pw::is_enabled(pw::dlg_item(dlg, 320)));
        // An odd count on purpose: 3 has to come out as 4 channels, and the file buffers as a
        // multiple of 4.
        pw::set_dlg_item_text(dlg, 30, "3");
        press(pw::Vk::Return);
    });
    EXPECT_EQ(answer, 1);
    EXPECT_NE(std::find(texts.begin(), texts.end(), 24699), texts.end());
    EXPECT_EQ(audio_open_record.channels, 4) << "rounded up to even";
    EXPECT_NE(audio_open_record.fileBuffers, before);
    EXPECT_EQ(audio_open_record.fileBuffers % 4, 0) << "whole blocks per channel";
}

TEST_F(SetupDialog, TheWaveEditorDialogShowsTheSwitchAndStoresThePath)
{
    openAudio();
    external_wave_editing = false;
    // The field opens empty and is left so, yet this path must be what is stored at the end: an
    // untouched field may not overwrite it.
    std::strcpy(wave_editor_path, "C:\\Tools\\edit.exe");
    const int32_t answer = run(run_wave_editor_dialog, [](pw::WinId dlg) {
        EXPECT_EQ(pw::dlg_item_text(dlg, 120), "") << "cleared at opening";
        EXPECT_EQ(pw::is_dlg_button_checked(dlg, 150), 0);
        golden(dlg, "wave_editor_dialog.png");
        // A real press and release at x 5, y 5 inside the switch, packed with y in the high word,
        // so the control toggles itself.
        pw::send_message(pw::dlg_item(dlg, 150), pw::Msg::LButtonDown, 0, 0x00050005);
        pw::send_message(pw::dlg_item(dlg, 150), pw::Msg::LButtonUp, 0, 0x00050005);
        press(pw::Vk::Return);
    });
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(external_wave_editing);
    char stored[kWaveEditorSize] = {};
    // Read through the settings and not from the global path, which already held this text before
    // the dialog ran.
    settings_io(kSettingsWaveEditor, 0, 0, stored);
    EXPECT_STREQ(stored, "C:\\Tools\\edit.exe");
}

TEST_F(SetupDialog, AudioTextsBelowTheAudioBlockAreTheAudioFileTexts)
{
    EXPECT_STREQ(audio_block_text(24580), "Inputs cannot change while recording.");
    EXPECT_STREQ(audio_block_text(20704), "OK") << "from the audio file texts";
    EXPECT_STREQ(audio_block_text(24576), "") << "the number before the block's first";
}

// The format display of the audio file selector.
TEST_F(SetupDialog, TheFormatDisplayNamesRateSampleSizeAndLength)
{
    const auto info = [](int32_t rate, int32_t channels, int32_t bits, int32_t frames) {
        AudioFileInfo i;
        i.rate = rate;
        i.channels = channels;
        i.bits = bits;
        i.frames = frames;
        return i;
    };
    // The unit words come from the loaded language module, so the expected texts follow it and
    // only numbers and layout are fixed here.
    const std::string stereo = audio_text(24601), mono = audio_text(24600), sec = common_text(93), min = setup_text(4391);
    // The byte size is handed in separately from the frames. 44100 stereo frames of 4 bytes plus a
    // 44-byte header give 176444, while the 999 of the last case merely tests a size too short for
    // grouping. The separator changes the decimals and not the gaps between thousands. 2400 frames
    // at 48000 are 0.050 seconds, and 90 seconds split into 1 minute and 30.
    const struct {
        const char* what;
        AudioFileInfo info;
        int64_t bytes;
        char separator;
        FormatDisplay want;
    } cases[] = {
        {"a second of stereo", info(44100, 2, 16, 44100), 176444, '.', {"44.100 kHz", "16 Bit " + stereo, "176 444 Bytes", "1.000 " + sec}},
        {"a comma locale", info(44100, 2, 16, 44100), 176444, ',', {"44,100 kHz", "16 Bit " + stereo, "176 444 Bytes", "1,000 " + sec}},
        {"50 ms", info(48000, 1, 24, 2400), 7244, '.', {"48.000 kHz", "24 Bit " + mono, "7 244 Bytes", "0.050 " + sec}},
        {"minutes", info(44100, 1, 16, 44100 * 90), 999, '.', {"44.100 kHz", "16 Bit " + mono, "999 Bytes", "1 " + min + " 30.000 " + sec}},
    };
    for (const auto& c : cases) {
        const FormatDisplay d = format_display(c.info, c.bytes, c.separator);
        EXPECT_EQ(d.rate, c.want.rate) << c.what;
        EXPECT_EQ(d.sample, c.want.sample) << c.what;
        EXPECT_EQ(d.size, c.want.size) << c.what;
        EXPECT_EQ(d.length, c.want.length) << c.what;
    }
}

// A mono 16-bit WAV of `frames` frames at 44.1 kHz.
void write_wav(const fs::path& at, uint32_t frames)
{
    const uint32_t data = frames * 2;
    // A 44-byte header followed by zeros, which is silence: 1000 frames make 2000 data bytes and a
    // file of 2044.
    std::vector<uint8_t> b(44 + data, 0);
    // Copies in the machine's own byte order, which matches the file format only on a
    // little-endian host.
    const auto put32 = [&](size_t i, uint32_t v) { std::memcpy(b.data() + i, &v, 4); };
    const auto put16 = [&](size_t i, uint16_t v) { std::memcpy(b.data() + i, &v, 2); };
    std::memcpy(b.data(), "RIFF", 4);
    // The size leaves out the first 8 bytes of the file, hence 36 and not 44.
    put32(4, 36 + data);
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 44100);
    put32(28, 88200);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(b.data() + 36, "data", 4);
    put32(40, data);
    FILE* f = std::fopen(at.c_str(), "wb");
    // A failure here leaves only this helper; the calling test goes on.
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

TEST_F(SetupDialog, ThePreviewPlaysTheSelectedFileUntilItsEnd)
{
    openAudio();
    write_wav(folder_ / "take.wav", 1000);
    // Static, like the path and filters below, so that the two callbacks can use them without
    // capturing anything.
    static char buffer[kSelectorPathSize];
    static std::string take;
    take = *plat::fs::host_to_windows((folder_ / "take.wav").string());
    const char* filters[] = {"Wave (*.wav)", nullptr};
    static const char** chosen_filters;
    chosen_filters = filters;
    const int32_t answer = run([] { return int32_t{audioFileDialog(buffer, 0, chosen_filters)}; }, [](pw::WinId dlg) {
        const pw::WinId panel = pw::find_window_ex(dlg, {}, pw::kDialogClass, "");
        ASSERT_TRUE(panel);
        EXPECT_EQ(pw::dlg_item_text(panel, 20), setup_text(4852));
        EXPECT_TRUE(pw::is_enabled(pw::dlg_item(panel, 20))) << "the engine is open";
        // The full path goes into the name field, so the preview does not depend on the folder the
        // dialog opened in.
        pw::set_dlg_item_text(dlg, pw::FileDlgId::Name, take);
        const auto click = [&] { pw::send_message(panel, pw::Msg::Command, 20, static_cast<intptr_t>(pw::dlg_item(panel, 20).v)); };
        click();
        EXPECT_TRUE(audition_channel_set());
        EXPECT_EQ(pw::dlg_item_text(panel, 20), setup_text(4853));
        EXPECT_NE(get_audio_file_list(), nullptr) << "the previewed file as a pool record";
        // The fake position stands for playback progress. The file has 1000 frames, so 999 is the
        // last value that must not stop it and 1000 the first that must.
        fake.samplePos = 999;
        // Sending the tick directly checks the position at once, without waiting for the panel's
        // timer.
        pw::send_message(panel, pw::Msg::Timer, 1, 0);
        EXPECT_TRUE(audition_channel_set()) << "before the file's end";
        fake.samplePos = 1000;
        pw::send_message(panel, pw::Msg::Timer, 1, 0);
        EXPECT_FALSE(audition_channel_set()) << "stopped at the file's end";
        EXPECT_EQ(pw::dlg_item_text(panel, 20), setup_text(4852));
        EXPECT_EQ(get_audio_file_list(), nullptr) << "the record freed";
        // Start and stop again with no position change between them, so it is the second click
        // that ends the preview.
        click();
        click();
        EXPECT_FALSE(audition_channel_set()) << "a second click stops it";
        click();
        pw::send_message(pw::dlg_item(panel, 20), pw::Msg::KillFocus, 0, 0);
        EXPECT_FALSE(audition_channel_set()) << "losing the focus stops it";
        EXPECT_EQ(pw::dlg_item_text(panel, 20), setup_text(4852));
        // A file of the pool plays from the pool's record, which stays.
        DevicePath* where = open_device_path(kAudioSystemKey);
        // Even on this way out Escape has to be pressed, or the dialog would stay up and the test
        // would never return.
        if (where == nullptr) {
            ADD_FAILURE() << "no device path";
            press(pw::Vk::Escape);
            return;
        }
        std::snprintf(where->buffer, kSelectorPathSize, "%s", take.c_str());
        // Made from the same path as the name field, so the preview has an existing record to
        // find.
        AudioFileRecord* pooled = create_audio_file(kAudioSystemKey, 1000, where, 0, 0);
        close_device_path(where);
        click();
        EXPECT_TRUE(audition_channel_set());
        // The list must still begin with this record and hold no other while the preview plays.
        EXPECT_EQ(get_audio_file_list(), pooled);
        EXPECT_EQ(pooled->next, nullptr) << "no second record of the file";
        click();
        EXPECT_EQ(get_audio_file_list(), pooled);
        // The preview leaves a record it did not make, so the test removes it itself before
        // closing the dialog.
        delete_audio_file_and_segments(pooled);
        press(pw::Vk::Escape);
    });
    EXPECT_EQ(answer, 0) << "cancelled";
}

} // namespace
