// The General MIDI mixer dialog on the headless desktop with the program's English texts, its
// channel messages played through the sequencer and its system exclusive messages sent
// through the real-time extension, both to an in-process MIDI output: what each control sends
// in each mode, what the mode changes on the window, the keys, and the settings record kept
// through a song's "GM10" chunk.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "sequencer/audition.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "services/files.h"
#include "shell/commands/main_commands.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/gm_mixer.h"
#include "shell/dialogs/part_background.h"
#include "shell/start/main_loop.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"
#include "song/model/gm_setup.h"

namespace gm_mixer_test {

namespace pw = plat::win;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOut = 1;  // the mixer's output device

int g_redraws = 0;

class GmMixer : public seq_test::StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        open_devices(2);
        ASSERT_TRUE(pw::start_headless());
        std::string folder = *plat::fs::host_to_windows(LUMISEL_BIN_DIR);
        if (folder.back() != '\\') folder += '\\';
        set_program_file_name((folder + "lumisel").c_str());
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        install_classic_layer(true);
        install_dialog_item_links();
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.width = 640;
        info.height = 480;
        frame_ = pw::create_window(info);
        ASSERT_TRUE(frame_);
        ASSERT_TRUE(pw::pump_until_idle());
        dialog_runner() = DialogRunner{};
        dialog_item_state() = DialogItemState{};
        gm_setup_record = initial_gm_setup();
        gm_setup_record.output = port_of_device(int(kOut));
        gm_mixer_links().play_single_event = play_single_event;
        g_redraws = 0;
        part_background_links().request_arrange_redraw = [] { ++g_redraws; };
        // An arrangement window is open: the close command destroys a modeless dialog then.
        document_windows = &document_;
    }
    void TearDown() override
    {
        if (gm_mixer_window() != nullptr) destroy_dialog_window(gm_mixer_window());
        set_main_command_links(MainCommandLinks{});
        document_windows = nullptr;
        set_song_file_shell({});
        reset_song_chunk_owners();
        stop_audition();
        gm_mixer_links() = GmMixerLinks{};
        part_background_links() = PartBackgroundLinks{};
        gm_setup_record = initial_gm_setup();
        install_classic_layer(false);
        pw::reset_desktop();
        forget_all_windows();
        mdi_client = {};
        release_language_texts();
        set_program_file_name(nullptr);
        StartedTest::TearDown();
    }
    // The mixer open in a mode, with what its opening sent forgotten.
    ChildWindow* open_in(uint8_t mode)
    {
        gm_setup_record.mode = mode;
        ChildWindow* w = open_gm_mixer();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(pw::pump_until_idle());
        heard();
        return w;
    }
    // What reached the output since the last call.
    std::vector<Bytes> heard()
    {
        run_ms(5);
        std::vector<Bytes> out;
        for (const auto& s : plat::midi::test::captured(kOut)) out.push_back(s.bytes);
        plat::midi::test::clear_captured(kOut);
        return out;
    }
    // A click on an item, as its control reports it.
    static void click(ChildWindow* w, int16_t id)
    {
        pw::post_message(w->window, pw::Msg::Command, uintptr_t(id), 0);
        ASSERT_TRUE(pw::pump_until_idle());
    }
    // A popup's or field's new value, as its own interaction leaves it before the click.
    static void choose(ChildWindow* w, int16_t id, int16_t value)
    {
        set_value(w, id, value);
        click(w, id);
    }
    // A press on the item's control, moved by (dx, dy) in steps of one pixel, and let go. The
    // steps lie far enough apart that the window's work on one is done before the next.
    static void drag(ChildWindow* w, int16_t id, pw::Point from, int dx, int dy)
    {
        constexpr uint32_t kStep = 100;
        const pw::Rect r = pw::window_rect(item_window(w, id));
        const pw::Point p{r.left + from.x, r.top + from.y};
        uint32_t at = plat::clock_ms() + 5;
        pw::script_move(at, p);
        pw::script_button(at + 5, 1, true);
        const int steps = std::max(std::abs(dx), std::abs(dy));
        for (int i = 1; i <= steps; ++i)
            pw::script_move(at += kStep, {p.x + dx * i / steps, p.y + dy * i / steps});
        pw::script_button(at + kStep, 1, false);
        // The drag polls the mouse without waiting: each look at the clock moves it a little.
        plat::VirtualClock& clock = plat::VirtualClock::instance();
        const uint64_t quantum = clock.quantum_ns();
        clock.set_quantum_ns(100000);
        ASSERT_TRUE(pw::pump_until_idle(20000));
        clock.set_quantum_ns(quantum);
    }
    static int16_t selection(ChildWindow* w, int16_t id) { return get_value(w, id); }

    pw::WinId frame_;
    ChildWindow document_{};
};

Bytes cc(int channel, int controller, int value) { return {uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value)}; }

// The channel messages of one send, in a fixed order: the sequencer plays events that are due at
// the same time in an order of its own.
std::vector<Bytes> sorted(std::vector<Bytes> messages)
{
    std::sort(messages.begin(), messages.end());
    return messages;
}

// What send_gm_mixer_settings sends for a record: each channel's program, pan, volume, reverb
// and chorus.
std::vector<Bytes> settings_messages(const GmMixerSettings& r)
{
    std::vector<Bytes> out;
    for (int c = 0; c < 16; ++c) {
        const GMChannelSetup& s = r.channels[c];
        out.push_back({uint8_t(0xC0 | c), s.program});
        out.push_back(cc(c, 10, s.pan));
        out.push_back(cc(c, 7, s.volume));
        out.push_back(cc(c, 91, s.reverb));
        out.push_back(cc(c, 93, s.chorus));
    }
    return out;
}

TEST_F(GmMixer, OpensOnceAndShowsTheRecord)
{
    gm_setup_record.channels[3].program = 40;
    gm_setup_record.channels[3].volume = 90;
    gm_setup_record.channels[3].pan = 10;
    gm_setup_record.channels[3].reverb = 7;
    gm_setup_record.channels[3].chorus = 8;
    gm_setup_record.channels[9].program = 25;   // the fifth kit
    gm_setup_record.reverb_type = 5;
    gm_setup_record.reverb_time = 99;
    gm_setup_record.mode = 2;
    // The MIDI mixer command of the Panels menu, without the framework's mixer window.
    MainCommandLinks links = main_command_links();
    fill_pending_command_links(links);
    set_main_command_links(links);
    main_command(0, 217, frame_);
    ChildWindow* w = gm_mixer_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(open_gm_mixer(), w) << "a second open brings the same window forward";
    EXPECT_EQ(selection(w, 405), 3);
    EXPECT_EQ(selection(w, 304), 41);
    EXPECT_EQ(reinterpret_cast<const ItemLevelRecord*>(lookup_dialog_item(w, 104)->data)->value, 90);
    EXPECT_EQ(selection(w, 310), 5);
    EXPECT_EQ(get_value(w, 504), 7);
    EXPECT_EQ(get_value(w, 604), 8);
    EXPECT_EQ(selection(w, 401), 6);
    EXPECT_EQ(selection(w, 402), 3);
    EXPECT_EQ(get_value(w, 403), 99);
    EXPECT_EQ(selection(w, 400), gm_setup_record.output);
    EXPECT_TRUE(pw::is_visible(item_window(w, 401))) << "GS shows the effects";
    const DialogItem* label = lookup_dialog_item(w, 801);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->type, kItemTextToggle) << "GS makes the labels receive switches";
    EXPECT_EQ(get_value(w, 801), 1) << "the part receives";
    EXPECT_EQ(lookup_dialog_item(w, 210), nullptr) << "the drum channel has no pan knob";
    EXPECT_TRUE(heard().empty()) << "opening sends nothing";
}

TEST_F(GmMixer, EachControlSendsItsMessageOnTheOutput)
{
    struct Case {
        const char* what;
        uint8_t mode;
        int16_t id, value;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {"a program", 1, 305, 12, {{0xC4, 11}}},
        {"a drum kit", 0, 310, 2, {{0xC9, 8}}},
        {"a reverb send", 1, 516, 33, {cc(15, 91, 33)}},
        {"a chorus send", 0, 601, 5, {cc(0, 93, 5)}},
        {"GS reverb type", 2, 401, 4, {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, 3, 12, 0xF7}}},
        {"XG reverb type", 3, 401, 8, {{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x03, 0x01, 0xF7}}},
        {"GS chorus type", 2, 402, 6, {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, 5, 2, 0xF7}}},
        {"XG chorus type", 3, 402, 9, {{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, 0x43, 0x01, 0xF7}}},
        {"GM sends no chorus type", 1, 402, 3, {}},
        {"GS reverb time", 2, 403, 100, {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x34, 100, 39, 0xF7}}},
        {"XG reverb time 105", 3, 403, 105, {{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x02, 58, 0xF7}}},
        {"XG reverb time 127", 3, 403, 127, {{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x02, 75, 0xF7}}},
        {"XG reverb time 2", 3, 403, 2, {{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x02, 0, 0xF7}}},
        {"XG reverb time 60", 3, 403, 60, {{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x02, 49, 0xF7}}},
        {"no mode sends no reverb time", 0, 403, 50, {}},
    };
    for (const Case& c : cases) {
        ChildWindow* w = open_in(c.mode);
        choose(w, c.id, c.value);
        std::vector<Bytes> got = heard();
        // A program change carries no second data byte on the wire.
        EXPECT_EQ(got, c.sent) << c.what;
        destroy_dialog_window(w);
    }
    EXPECT_EQ(gm_setup_record.reverb_time, 50);
    EXPECT_EQ(gm_setup_record.channels[4].program, 11);
    EXPECT_EQ(gm_setup_record.channels[9].program, 8);
    EXPECT_EQ(gm_setup_record.chorus_type, 2);
}

TEST_F(GmMixer, TheReceiveSwitchesSendThePartsChannelInGsAndXg)
{
    ChildWindow* w = open_in(2);
    click(w, 810);
    click(w, 810);
    click(w, 801);
    const std::vector<Bytes> gs = {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x02, 0x10, 0x1E, 0xF7},
                                   {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x02, 0x09, 0x25, 0xF7},
                                   {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x02, 0x10, 0x1D, 0xF7}};
    EXPECT_EQ(heard(), gs);
    EXPECT_EQ(gm_setup_record.channels[0].channel_flags & kGMMutedFlag, kGMMutedFlag);
    EXPECT_EQ(get_value(w, 801), 0);
    EXPECT_EQ(get_value(w, 810), 1);

    choose(w, 405, 4);  // XG
    click(w, 812);
    EXPECT_EQ(heard(), (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0x4C, 0x08, 11, 0x04, 0x7F, 0xF7}}));
    EXPECT_EQ(g_redraws, 1) << "the mode change redraws the arrangement's parts";

    choose(w, 405, 2);  // GM: the switches are labels again, which nothing handles
    EXPECT_EQ(lookup_dialog_item(w, 812)->type, kItemLabel);
    EXPECT_FALSE(pw::is_visible(item_window(w, 401)));
    click(w, 812);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(gm_setup_record.channels[11].channel_flags & kGMMutedFlag, kGMMutedFlag);
}

TEST_F(GmMixer, TheModeButtonResetsOrSwitchesTheModule)
{
    const Bytes gm_on = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, gm_off = {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7};
    const Bytes gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    ChildWindow* w = open_in(1);
    EXPECT_STREQ(lookup_dialog_item(w, 404)->text, "GM On");
    click(w, 404);
    EXPECT_STREQ(lookup_dialog_item(w, 404)->text, "GM Off");
    click(w, 404);
    EXPECT_EQ(heard(), (std::vector<Bytes>{gm_off, gm_on}));
    destroy_dialog_window(w);

    w = open_in(0);
    click(w, 404);
    EXPECT_EQ(heard(), std::vector<Bytes>{gs_reset});
    destroy_dialog_window(w);

    // GS: the reset, then the defaults sent channel by channel (the output kept).
    gm_setup_record.channels[5].chorus = 99;
    gm_setup_record.channels[5].channel_flags = 0x41;
    w = open_in(2);
    click(w, 404);
    std::vector<Bytes> got = heard();
    ASSERT_EQ(got.size(), 1u + 16 * 5);
    EXPECT_EQ(got[0], gs_reset);
    GmMixerSettings defaults{};
    const uint8_t programs[16] = {0, 35, 4, 88, 49, 73, 18, 28, 61, 0, 12, 0, 0, 0, 0, 0};
    for (int c = 0; c < 16; ++c) defaults.channels[c] = {programs[c], 100, 64, 40, 0, 0};
    EXPECT_EQ(sorted({got.begin() + 1, got.end()}), sorted(settings_messages(defaults)));
    EXPECT_EQ(gm_setup_record.channels[5].channel_flags, 0) << "the whole record was cleared";
    EXPECT_EQ(gm_setup_record.output, port_of_device(int(kOut)));
    EXPECT_EQ(selection(w, 302), 36) << "the window shows the defaults";
    destroy_dialog_window(w);

    // XG: the system on message alone; the chorus sends stay.
    gm_setup_record.channels[5].chorus = 99;
    gm_setup_record.channels[5].channel_flags = 0x41;
    w = open_in(3);
    click(w, 404);
    EXPECT_EQ(heard(), (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}}));
    EXPECT_EQ(gm_setup_record.channels[5].chorus, 99);
    EXPECT_EQ(gm_setup_record.channels[5].channel_flags, 0x40);
    EXPECT_EQ(gm_setup_record.reverb_time, 21);
    EXPECT_EQ(get_value(w, 403), 21);
    EXPECT_EQ(selection(w, 401), 2);
}

TEST_F(GmMixer, TheSameModeAgainChangesNothing)
{
    ChildWindow* w = open_in(2);
    click(w, 810);
    heard();
    choose(w, 405, 3);
    EXPECT_EQ(g_redraws, 0);
    EXPECT_EQ(gm_setup_record.mode, 2);
    EXPECT_EQ(get_value(w, 810), 0) << "the switch keeps its state";
    EXPECT_TRUE(heard().empty());
}

TEST_F(GmMixer, ModesAndTypesBeyondTheirListsShowAndSendNothing)
{
    gm_setup_record.reverb_type = 9;  // XG has nine, GS eight
    gm_setup_record.chorus_type = 8;
    ChildWindow* w = open_in(3);
    EXPECT_EQ(selection(w, 401), 0);
    EXPECT_EQ(selection(w, 402), 9);
    choose(w, 405, 3);  // GS: the chorus type 8 is beyond its list too
    EXPECT_EQ(selection(w, 402), 0);
    click(w, 401);
    click(w, 402);
    EXPECT_TRUE(heard().empty());
    destroy_dialog_window(w);

    gm_setup_record.mode = 7;
    w = open_in(7);
    EXPECT_EQ(selection(w, 405), 0);
    EXPECT_STREQ(lookup_dialog_item(w, 404)->text, "");
    click(w, 404);
    click(w, 403);
    send_gm_mixer_settings();
    EXPECT_TRUE(heard().empty());
    destroy_dialog_window(w);

    // Data bytes above 127 would read as status bytes on the wire: they go out as 127.
    gm_setup_record = initial_gm_setup();
    gm_setup_record.output = port_of_device(int(kOut));
    gm_setup_record.mode = 1;
    gm_setup_record.channels[4] = {200, 255, 128, 130, 250, 0xFF};
    send_gm_mixer_settings();
    const std::vector<Bytes> got = heard();
    const std::vector<Bytes> four = {{0xC4, 127}, cc(4, 10, 127), cc(4, 7, 127), cc(4, 91, 127), cc(4, 93, 127)};
    for (const Bytes& m : four) EXPECT_NE(std::find(got.begin(), got.end(), m), got.end());
    EXPECT_EQ(got.size(), 16u * 5);
}

TEST_F(GmMixer, AKnobOrFaderDragSendsItsChannelsController)
{
    ChildWindow* w = open_in(1);
    drag(w, 211, {10, 10}, 4, 0);
    std::vector<Bytes> got = heard();
    ASSERT_FALSE(got.empty());
    for (const Bytes& m : got) {
        ASSERT_EQ(m.size(), 3u);
        EXPECT_EQ(m[0], 0xBA) << "item 211 is channel 10's knob";
        EXPECT_EQ(m[1], 10);
    }
    EXPECT_EQ(got.back()[2], 68);
    EXPECT_EQ(gm_setup_record.channels[10].pan, 68);
    EXPECT_EQ(gm_setup_record.channels[11].pan, 64);

    const pw::Rect fader = pw::window_rect(item_window(w, 103));
    drag(w, 103, {5, fader.height() / 2}, 0, -fader.height());
    got = heard();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), cc(2, 7, 127)) << "dragged past the top";
    EXPECT_EQ(gm_setup_record.channels[2].volume, 127);
    const auto* level = reinterpret_cast<const ItemLevelRecord*>(lookup_dialog_item(w, 103)->data);
    EXPECT_EQ(level->value, 127);
    EXPECT_EQ(level->previous, 127);
}

TEST_F(GmMixer, ReturnOrEscapeClosesTheActiveWindowOnly)
{
    for (int16_t key : {int16_t(13), int16_t(9101)}) {
        ChildWindow* w = open_in(0);
        w->state = int16_t(w->state & ~ChildWindow::kActive);
        w->args[0] = key;
        EXPECT_EQ(send_window_event(w, 6), 0) << "an inactive window leaves the key";
        ASSERT_TRUE(pw::pump_until_idle());
        ASSERT_EQ(gm_mixer_window(), w);
        w->state = int16_t(w->state | ChildWindow::kActive);
        w->args[0] = key;
        EXPECT_EQ(send_window_event(w, 6), 1);
        ASSERT_TRUE(pw::pump_until_idle());
        EXPECT_EQ(gm_mixer_window(), nullptr) << key;
    }
}

// A song's "GM10" chunk written and read again: the same 101 bytes, sent to the module once read.
TEST_F(GmMixer, ASongKeepsTheRecordAndReadingItSendsIt)
{
    const std::string host = std::filesystem::temp_directory_path() / ("gm-mixer-" + std::to_string(getpid()));
    std::filesystem::create_directories(host);
    set_song_file_shell({[](int n) { return std::to_string(n); }, [](int n) { return std::to_string(n); },
                         [](const char*) {}, [](const char*, const char*, const char*) { return 0; },
                         [](const char*) { return int32_t{0x7FFFFFFF}; }});
    const std::string windows = *plat::fs::host_to_windows(host + "/gm.mix");
    std::strcpy(song_file_path, windows.c_str());
    song_chunk_owners.gm_setup = &gm_setup_record;
    song_chunk_owners.gm_setup_read = send_gm_mixer_settings;

    ChildWindow* w = open_in(2);
    choose(w, 306, 50);
    choose(w, 606, 17);
    const GmMixerSettings saved = gm_setup_record;
    ASSERT_EQ(open_song_file(true, 0), 1);
    ASSERT_EQ(open_file_stream(1), 1);
    ASSERT_EQ(write_song_chunks(kChunkFileMix), 1);
    close_file_stream();
    close_song_file();

    gm_setup_record = initial_gm_setup();
    send_gm_mixer_settings();
    EXPECT_EQ(selection(w, 306), 1);
    heard();
    ASSERT_EQ(open_song_file(false, 0), 1);
    ASSERT_EQ(open_file_stream(0), 1);
    read_song_chunks();
    close_file_stream();
    close_song_file();
    EXPECT_EQ(std::memcmp(&gm_setup_record, &saved, sizeof saved), 0);
    EXPECT_EQ(sorted(heard()), sorted(settings_messages(saved)));
    EXPECT_EQ(selection(w, 306), 50) << "the window shows what was read";

    std::filesystem::remove_all(host);
}

// A click on a program popup offers the program chooser's families; the program chosen with the
// keys (the first family, its third entry) goes out at once.
TEST_F(GmMixer, AClickOnAProgramOffersTheChooser)
{
    ChildWindow* w = open_in(1);
    const pw::Rect r = pw::window_rect(item_window(w, 302));
    uint32_t at = plat::clock_ms() + 5;
    pw::script_click(at, {r.left + 5, r.top + 5});
    for (uint16_t vk : {pw::Vk::Down, pw::Vk::Return, pw::Vk::Down, pw::Vk::Down, pw::Vk::Return}) {
        at += 300;
        pw::script_key(at, vk, true);
        pw::script_key(at + 1, vk, false);
    }
    plat::VirtualClock& clock = plat::VirtualClock::instance();
    const uint64_t quantum = clock.quantum_ns();
    clock.set_quantum_ns(100000);
    ASSERT_TRUE(pw::pump_until_idle(20000));
    clock.set_quantum_ns(quantum);
    EXPECT_EQ(heard(), (std::vector<Bytes>{{0xC1, 2}}));
    EXPECT_EQ(selection(w, 302), 3);
    EXPECT_EQ(gm_setup_record.channels[1].program, 2);
}

}  // namespace gm_mixer_test
