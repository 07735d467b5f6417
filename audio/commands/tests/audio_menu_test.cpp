/*
 * Drives the audio menu commands, both by direct call and as messages to the audio system device,
 * and checks what comes out the other end. Most tests swap function pointers in audio_system_links
 * for lambdas that record their arguments, run commands, then compare the recording. Those lambdas
 * capture nothing, so what they record lives in static locals that have to be reset at the start
 * of a test. The last test uses a second fixture without the menu and checks how many items a
 * removal would take.
 */
#include "audio/tests/audio_system_fixture.h"

#include "audio/audio_data_layer.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/commands/audio_menu.h"
#include "shell/start/texts.h"

namespace {

using AudioMenu = AudioSystemTest;

// Sends the command as the first 32-bit argument of message 268 and hands back the device's
// answer. The device is looked up by key on each call, so the test opens the audio system before
// using it.
int32_t menu_message(int32_t command)
{
    DeviceMessage m{};
    m.device = find_device(kAudioSystemKey);
    m.code = 268;
    put_arg32(m, 0, command);
    return send_device_message(&m);
}

TEST_F(AudioMenu, CommandsActOnlyOnAnOpenRunningEngineAndAnswer0)
{
    EXPECT_EQ(audioMenuCommand(8022), 0) << "no audio system";
    AAudioSystem& a = openAudio();
    ASSERT_TRUE(a.audioOn);
    a.suspended.store(true);
    EXPECT_EQ(menu_message(8022), 0);
    EXPECT_TRUE(a.audioOn) << "a suspended engine takes no command";
    a.suspended.store(false);
    EXPECT_EQ(menu_message(8022), 0);
    EXPECT_FALSE(a.audioOn);
    // The command is a toggle: the same 8022 that switched audio off now switches it on again.
    EXPECT_EQ(menu_message(8022), 0);
    EXPECT_TRUE(a.audioOn);

    // Static, because a lambda stored in a plain function pointer cannot capture a local.
    static std::string shown;
    shown = "none";
    audio_system_links.show_warning = [](const char* text) { shown = text; };
    EXPECT_EQ(menu_message(125), 0);
    EXPECT_EQ(shown, common_text(18));

    // 8002 asks before building overviews; it is switched only from on to off here.
    set_overviews_enabled(1);
    EXPECT_EQ(audioMenuCommand(8002), 0);
    EXPECT_EQ(overviews_enabled(), 0);
    EXPECT_TRUE(a.audioOn);
}

// What the menu's commands hand on: pool commands, segment operations and mixer windows.
TEST_F(AudioMenu, CommandsReachThePoolTheSegmentsAndTheMixerWindows)
{
    openAudio();
    static std::vector<std::string> sent;
    sent.clear();
    AudioSystemLinks& l = audio_system_links;
    l.pool_command = [](int32_t c) { sent.push_back("pool " + std::to_string(c)); };
    l.segment_operation = [](int32_t n) { sent.push_back("segment " + std::to_string(n)); };
    l.open_mixer_editor = [](int32_t w) { sent.push_back("window " + std::to_string(w)); };
    l.set_mixer_channel_count = [](int32_t n) { sent.push_back("channels " + std::to_string(n)); };
    l.plugin_filter_dialog = [] { sent.push_back("filters"); };
    l.operator_window = [] { sent.push_back("operators"); };
    // Pairs a command with the complete list of calls it should cause, in order; an empty list
    // means none of the recorders may be reached, though the answer is still 0. Segment commands
    // pass on their distance from 8200, so 8201 gives 1 and 8208 gives 8, while 8209 lies past the
    // end and sends nothing.
    const struct {
        int32_t command;
        std::vector<std::string> sent;
    } cases[] = {
        {8000, {"channels " + std::to_string(audio_engine.SM_getNumChannels()), "window 1000"}},
        {8003, {}},
        {8008, {"pool 26742"}},
        {8018, {"pool 26743"}},
        {8019, {"pool 26735"}},
        {8012, {}},
        {8013, {"window 1001"}},
        {8015, {"window 1005"}},
        {8016, {"window 1004"}},
        {8025, {"window 1006"}},
        {8027, {"window 1008"}},
        {8023, {"filters"}},
        {8024, {"operators"}},
        {8026, {}},
        {8201, {"segment 1"}},
        {8208, {"segment 8"}},
        {8209, {}},
    };
    for (const auto& c : cases) {
        sent.clear();
        EXPECT_EQ(audioMenuCommand(c.command), 0) << c.command;
        EXPECT_EQ(sent, c.sent) << c.command;
    }
    // 8001 switches the pool option both ways.
    const int16_t option = audio_option_8001();
    // The starting value is not assumed: one switch must change it and a second must bring it
    // back.
    audioMenuCommand(8001);
    EXPECT_NE(audio_option_8001(), option);
    audioMenuCommand(8001);
    EXPECT_EQ(audio_option_8001(), option);
}

TEST_F(AudioMenu, PopupsMarkDisabledItemsAndSendTheChosenCommand)
{
    openAudio();
    static std::vector<std::string> items;
    static int16_t choice = 0;
    static std::vector<int32_t> sent;
    sent.clear();
    audio_system_links.pool_command = [](int32_t c) { sent.push_back(c); };
    // Plays the user: it copies the item texts, so they can be checked after the popup has
    // returned, and picks whatever choice holds.
    const AudioPopupRoutine popup = [](const char* const* list, int16_t count) {
        items.assign(list, list + count);
        return choice;
    };
    // Without a file, items 1 and 3 read as disabled and cannot be chosen.
    choice = 1;
    // The answer is 1 even though the disabled item sends no command, so it cannot be read as
    // proof that something was sent.
    EXPECT_EQ(audioFilePopup(popup, nullptr), 1);
    ASSERT_EQ(items.size(), 3u);
    // The first character carries the state: an opening parenthesis marks a disabled item, a space
    // an enabled one.
    EXPECT_EQ(items[0], std::string("(") + audio_text(20947));
    EXPECT_EQ(items[1], std::string(" ") + audio_text(20950));
    EXPECT_EQ(items[2][0], '(');
    EXPECT_TRUE(sent.empty());
    choice = 2;
    audioFilePopup(popup, nullptr);
    EXPECT_EQ(sent, (std::vector<int32_t>{26757}));

    char buffer[260] = "C:\\take.wav";
    DevicePath path{nullptr, buffer};
    ImportListNode node{nullptr, &path, nullptr};
    choice = 3;
    sent.clear();
    // With a file node in hand the first item is enabled, and item 3 now sends its command, 26758.
    EXPECT_EQ(audioFilePopup(popup, &node), 1);
    EXPECT_EQ(items[0][0], ' ');
    EXPECT_EQ(sent, (std::vector<int32_t>{26758}));

    // The pool's menu: true only when a command went out.
    sent.clear();
    choice = 0;
    EXPECT_EQ(audioPoolPopup(popup), 0);
    choice = 1;
    EXPECT_EQ(audioPoolPopup(popup), 1);
    EXPECT_EQ(items[2], std::string(" ") + audio_text(20953));
    EXPECT_EQ(sent, (std::vector<int32_t>{26751}));
}

TEST_F(AudioMenu, SettingsValuesAreBinaryValuesOfTheProgramsKey)
{
    const uint8_t value[5] = {1, 2, 3, 4, 5};
    // The value has to be written before the read below can find it; a name that was never written
    // makes the read answer false.
    ASSERT_TRUE(audioSettingsWrite(value, sizeof value, "AudioTest"));
    uint8_t back[5] = {};
    ASSERT_TRUE(audioSettingsRead(back, sizeof back, "AudioTest"));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 5), std::vector<uint8_t>(value, value + 5));
    EXPECT_FALSE(audioSettingsRead(back, sizeof back, "NoSuchValue"));
}

} // namespace

#include "audio/tests/audio_fixture.h"

namespace {

using AudioRemoval = AudioTest;

TEST_F(AudioRemoval, CountsSelectedTracksAndTheSegmentEventsOfSelectedMutedAudioParts)
{
    AudioSegment* s = file_with_segment(100000);
    ASSERT_NE(s, nullptr);
    TrackRecord* kept = audio_track();
    TrackRecord* removed = audio_track(1);
    removed->flags |= kRecordSelected;
    // Two events with a segment and one whose segment id names none.
    TrackRecord* part = audio_part(kept, 0, 1536, {{0, s->id}, {96, s->id}, {192, 999}});
    TrackRecord* plain = audio_part(kept, 1536, 1536, {{0, s->id}});
    // Clears both flags first, so the counts below depend only on what the test sets. The cast
    // brings the complement, which is an int, back to the width of the flags.
    for (TrackRecord* r : {kept, part, plain}) r->flags &= static_cast<uint8_t>(~(kRecordSelected | kRecordMuted));
    EXPECT_EQ(countAudioToRemove(0), 1) << "the selected track only";
    part->flags |= kRecordSelected;
    EXPECT_EQ(countAudioToRemove(0), 1) << "a selected part that is not muted";
    part->flags |= kRecordMuted;
    // One selected track plus the part's two events with a segment make 3; the event naming 999
    // adds nothing.
    EXPECT_EQ(countAudioToRemove(0), 3);
    plain->flags |= kRecordMuted;
    EXPECT_EQ(countAudioToRemove(0), 3) << "a muted part that is not selected";
}

} // namespace
