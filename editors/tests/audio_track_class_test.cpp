// The audio track class over an in-test audio side: attaching to a device, channels enabled
// by selection and arming, the device channels' record flags, the channel column, mono and
// stereo, and the inspector's mixer buttons and channel panel.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "editors/arrangement_view.h"
#include "editors/audio_track_class.h"
#include "editors/editor_links.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/record_slots.h"
#include "editors/midi_track_class.h"
#include "editors/track_inspector.h"
#include "sequencer/editor_playback.h"
#include "sequencer/midi_input.h"
#include "sequencer/transport.h"
#include "shell/devices/device_registry.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "song/model/edit_slot_loading.h"
#include "song/tests/arrangement_fixture.h"

namespace {

// One device's channels as the audio side keeps them.
struct FakeAudio {
    std::vector<int32_t> state;   // kAudioChannel... bits per channel
    uint32_t active[3] = {};
    std::vector<std::pair<int16_t, int32_t>> mixer_sets;   // (id, value)
    int32_t mixer_values[8000] = {};
    std::vector<std::string> popup_entries;
    int16_t popup_choice = 0;
    int16_t usage_allows = 1;
    int16_t proposed = -1;
    int16_t chosen_channel = -1;
    int16_t failing_part_start = -1;
    int16_t stereo_pair_allowed = 1;
    std::vector<int32_t> warnings;
    std::vector<const TrackRecord*> recorded;   // parts that hold audio data
};
FakeAudio* fake = nullptr;
constexpr int16_t kKey = 3;

void install_fake_links()
{
    reset_audio_class_links();
    AudioClassLinks& l = audio_class_links;
    l.count_device_channels = [](int16_t) { return int16_t(fake->state.size()); };
    l.channel_state = [](int16_t, int16_t n) {
        return n >= 0 && size_t(n) < fake->state.size() ? fake->state[size_t(n)] : -1;
    };
    l.activate_channel = [](int16_t, int16_t n) {
        fake->state[size_t(n)] |= kAudioChannelActive;
        bitset_add(fake->active, n);
    };
    l.active_channels = [](int16_t, uint32_t* set) { copy_three_ints(set, fake->active); };
    l.flip_channel_record = [](int16_t, int16_t n, int16_t by_hand) {
        int32_t& s = fake->state[size_t(n)];
        s ^= kAudioChannelRecording;
        s = (s & kAudioChannelRecording) != 0 && by_hand == 1 ? s | kAudioChannelByHand : s & ~kAudioChannelByHand;
    };
    l.clear_channel_by_hand = [](int16_t, int16_t n) { fake->state[size_t(n)] &= ~kAudioChannelByHand; };
    l.usage_allows_channel = [](const TrackRecord*, int16_t, bool) { return fake->usage_allows; };
    l.propose_free_channel = [](TrackRecord*, bool) { return fake->proposed; };
    l.can_use_stereo_pair = [](const TrackRecord*) { return fake->stereo_pair_allowed; };
    l.choose_channel = [](TrackRecord*, int16_t, int16_t) { return fake->chosen_channel; };
    l.move_part_events = [](TrackRecord* part, int16_t) { return int16_t(part->start == fake->failing_part_start); };
    l.part_has_audio = [](const TrackRecord* part) {
        return int16_t(std::count(fake->recorded.begin(), fake->recorded.end(), part));
    };
    l.mixer_exists = [] { return true; };
    l.mixer_parameter = [](int16_t, int16_t id) { return fake->mixer_values[id]; };
    l.set_mixer_parameter = [](int16_t, int16_t id, int32_t v) {
        fake->mixer_values[id] = v;
        fake->mixer_sets.emplace_back(id, v);
    };
    l.mixer_parameter_range = [](int16_t, int16_t, int32_t* lo, int32_t* hi) { *lo = 0, *hi = 2; };
    l.mixer_value_text = [](int16_t, int16_t, int32_t v, char* text, size_t size) {
        std::snprintf(text, size, "Input %d", int(v));
    };
    l.popup = [](const char* const* entries, int16_t count, int16_t, int16_t) {
        fake->popup_entries.assign(entries, entries + count);
        return fake->popup_choice;
    };
}

class AudioClass : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        fake = &audio;
        audio.state.assign(8, 0);
        record_setup_mask = editor_list_slot_mask = 0;
        audio_record_slot_open = 0;
        input_state.multiRecord = 0;
        input_state.currentRecordSlot = 0;
        saved_record_slot = kNothingSaved;
        kept_block = live_transport_block();
        live_transport_block() = TransportBlock{};
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        DeviceRecord device{};
        device.key = kKey;
        device.flags = kDeviceFollowsTransport;
        ASSERT_NE(create_device(device), nullptr);
        install_fake_links();
        reset_midi_class_links();
        midi_class_links.wait_ticks = [](int16_t) {};
        kept_warning = editor_links.show_warning;
        editor_links.show_warning = [](int32_t text) { fake->warnings.push_back(text); };
        view.slot = 0;
    }
    void TearDown() override
    {
        release_all_record_tracks();
        for (int16_t s = 0; s < kEditSlots; ++s)
            free_edit_slot(s);
        input_state.multiRecord = 0;
        input_state.currentRecordSlot = 0;
        saved_record_slot = kNothingSaved;
        live_transport_block() = kept_block;
        editor_links.show_warning = kept_warning;
        reset_audio_class_links();
        reset_midi_class_links();
        free_devices();
        fake = nullptr;
        ArrangementTest::TearDown();
    }
    // An audio track attached to the device, on the channel (-1: any channel).
    TrackRecord* audio_track(int8_t channel, bool stereo = false)
    {
        TrackRecord* t = add_track(0, kTrackClassMidi, "Audio", channel);
        if (stereo)
            t->flags75 |= kAudioTrackStereo;
        event(t, kClassAttach);
        return t;
    }
    intptr_t event(TrackRecord* t, int16_t code, void* args = nullptr)
    {
        TrackRef ref{&view, t};
        return audio_track_class(&ref, code, args);
    }
    std::vector<int16_t> enabled(const TrackRecord* t) const
    {
        std::vector<int16_t> out;
        for (int16_t c = 0; c < int16_t(audio.state.size()); ++c)
            if (!audio_channel_masked(t, c))
                out.push_back(c);
        return out;
    }

    FakeAudio audio;
    TransportBlock kept_block{};
    ArrangementView view{};
    void (*kept_warning)(int32_t) = nullptr;
};

TEST_F(AudioClass, AttachingTakesTheFirstDeviceAndAChannelItHas)
{
    struct Case {
        int16_t channels;
        int8_t channel;
        bool stereo;
        int16_t allows, proposed;
        int8_t want_channel;
        bool want_stereo;
    };
    const Case cases[] = {
        {8, 9, false, 1, -1, 7, false},   // beyond the last channel
        {8, 7, true, 1, -1, 6, true},     // a stereo pair starts at an even channel
        {8, -1, true, 1, -1, -1, false},  // any channel is never stereo
        {8, -5, false, 1, -1, -1, false},
        {8, 2, false, 0, 5, 5, false},    // the usage table's proposal where it refuses
    };
    for (const Case& c : cases) {
        audio.state.assign(size_t(c.channels), 0);
        audio.usage_allows = c.allows;
        audio.proposed = c.proposed;
        TrackRecord* t = add_track(0, kTrackClassMidi, "A", c.channel);
        t->device = 99;
        t->flags75 = uint8_t((c.stereo ? kAudioTrackStereo : 0) | kAudioTrackMonoMaterial | kAudioTrackStereoMaterial);
        EXPECT_EQ(event(t, kClassAttach), 1);
        EXPECT_EQ(t->track_class, kTrackClassAudio);
        EXPECT_EQ(t->device, kKey);
        EXPECT_EQ(t->channel, c.want_channel) << "from " << int(c.channel);
        EXPECT_EQ((t->flags75 & kAudioTrackStereo) != 0, c.want_stereo) << "from " << int(c.channel);
        EXPECT_EQ(t->flags75 & (kAudioTrackMonoMaterial | kAudioTrackStereoMaterial), 0);
        EXPECT_TRUE(audio_settings_unset(*t)) << "every channel of the mask starts disabled";
    }
}

TEST_F(AudioClass, TheMaskWordsHoldSixteenChannelsEachAndHighChannelsShareTheFirst)
{
    TrackRecord* t = audio_track(-1);
    set_audio_channel_masked(t, 17, false);
    EXPECT_EQ(uint16_t(audio_setting(*t, 1)), 0xFFFD);
    set_audio_channel_masked(t, 95, false);
    EXPECT_EQ(uint16_t(audio_setting(*t, 5)), 0x7FFF);
    set_audio_channel_masked(t, 96, false);
    EXPECT_EQ(uint16_t(audio_setting(*t, 0)), 0xFFFE);
    EXPECT_EQ(uint8_t(t->bank_lsb), 0xFE) << "channels 0..15 sit at the record's bytes 92 and 93";
    clear_all_audio_channel_masks();
    EXPECT_TRUE(audio_settings_unset(*t));
}

TEST_F(AudioClass, SelectingATrackEnablesItsChannelWhenTheLastDeselectedOneHadOne)
{
    TrackRecord* a = audio_track(0);
    TrackRecord* b = audio_track(1);
    TrackRef ra{&view, a};
    ASSERT_EQ(set_audio_track_channels(1, &ra, 0, 0), 0);
    EXPECT_EQ(count_enabled_channels(a), 1);
    EXPECT_NE(audio.state[0] & kAudioChannelActive, 0) << "an inactive channel is activated";
    event(a, kClassDeselected);
    event(b, kClassSelected);
    EXPECT_EQ(count_enabled_channels(b), 1);

    // After a track without enabled channels, the selected one loses its channel.
    TrackRecord* c = audio_track(2);
    event(c, kClassDeselected);
    event(b, kClassSelected);
    EXPECT_EQ(count_enabled_channels(b), 0);
}

TEST_F(AudioClass, AnyChannelTracksArmInPairsByTheirOrder)
{
    ASSERT_EQ(create_arrangement(1), 1);
    for (const auto& [arrangement, channels, second] :
         {std::tuple<int16_t, int16_t, std::vector<int16_t>>{0, 8, {2, 3}}, {1, 2, {0, 1}}}) {
        audio.state.assign(size_t(channels), 0);
        std::fill(std::begin(audio.active), std::end(audio.active), 0u);
        view.slot = arrangement;
        TrackRecord* tracks[3];
        const int8_t kinds[3] = {1, -1, -1};   // a single-channel track does not count
        for (int i = 0; i < 3; ++i) {
            tracks[i] = add_track(arrangement, kTrackClassMidi, "A", kinds[i]);
            event(tracks[i], kClassAttach);
        }
        ClassicRect cell{0, 0, 15, 17};
        event(tracks[1], kClassRecordClick, &cell);
        event(tracks[2], kClassRecordClick, &cell);
        EXPECT_EQ(enabled(tracks[1]), (std::vector<int16_t>{0, 1})) << channels << " channels";
        EXPECT_EQ(enabled(tracks[2]), second) << channels << " channels";
        // Switching off disables every channel of the track.
        TrackRef ref{&view, tracks[1]};
        EXPECT_EQ(set_audio_track_channels(0, &ref, -1, 0), 0);
        EXPECT_TRUE(enabled(tracks[1]).empty());
    }
}

TEST_F(AudioClass, MultiRecordArmedTracksGiveUpTheChannelsAnotherTakesAndSlotThreeFollows)
{
    input_state.multiRecord = 1;
    TrackRecord* a = audio_track(-1);
    TrackRecord* b = audio_track(-1);
    ClassicRect cell{0, 0, 15, 17};
    event(a, kClassRecordClick, &cell);
    EXPECT_NE(a->flags75 & kAudioTrackArmed, 0);
    EXPECT_EQ(slot_record_state.record_tracks[3], a->track_number);
    event(b, kClassRecordClick, &cell);
    EXPECT_EQ(enabled(b), (std::vector<int16_t>{2, 3}));
    EXPECT_EQ(slot_record_state.record_tracks[3], a->track_number) << "armed audio tracks share slot 3";

    TrackRef ra{&view, a};
    set_audio_track_channels(1, &ra, 2, 1);
    EXPECT_EQ(enabled(b), std::vector<int16_t>{3});
    EXPECT_NE(b->flags75 & kAudioTrackArmed, 0);
    set_audio_track_channels(1, &ra, 3, 1);
    EXPECT_TRUE(enabled(b).empty());
    EXPECT_EQ(b->flags75 & kAudioTrackArmed, 0) << "a track left without channels is disarmed";
    EXPECT_EQ(enabled(a), (std::vector<int16_t>{0, 1, 2, 3}));
    EXPECT_EQ(slot_record_state.record_tracks[3], a->track_number);

    // Disarming the last armed track frees slot 3.
    event(a, kClassRecordClick, &cell);
    EXPECT_EQ(a->flags75 & kAudioTrackArmed, 0);
    EXPECT_EQ(slot_record_state.record_tracks[3], -1);
}

TEST_F(AudioClass, RecordFlagsFollowTheTransportExceptChannelsSetByHand)
{
    constexpr int32_t F = kAudioChannelFollows, R = kAudioChannelRecording, H = kAudioChannelByHand;
    // Channels: following off, following on, not following but on, by hand.
    const std::vector<int32_t> start = {F, F | R, R, F | H};
    struct Case {
        int16_t status;
        bool device_follows;
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        {kStatusPlaying, true, {F, F, 0, F | H}},                    // playing without recording
        {kStatusPlaying | kStatusRecording, true, {F | R, F | R, 0, F | H}},
        {kStatusStopped, true, {F | R, F | R, 0, F | H}},
        {kChannelFlagsClear, true, {F, F, 0, F | H}},
        {kStatusPlaying, false, start},                              // the device does not follow
        {kChannelFlagsApply, false, {F | R, F | R, 0, F | H}},       // applied regardless
    };
    TrackRecord* t = audio_track(0);
    for (const Case& c : cases) {
        audio.state = start;
        audio.mixer_sets.clear();
        find_device(kKey)->flags = c.device_follows ? kDeviceFollowsTransport : 0;
        update_channel_record_flags(t, c.status);
        EXPECT_EQ(audio.state, c.want) << "status " << c.status;
        for (const auto& [id, value] : audio.mixer_sets)
            EXPECT_EQ(id, kMixerRecordParameter);
    }
    // A toggle by hand keeps the channel out of the automatic flags and tells the mixer.
    audio.state = {F, F};
    audio.mixer_sets.clear();
    toggle_channel_record(kKey, 1, 1);
    EXPECT_EQ(audio.state[1], F | R | H);
    EXPECT_EQ(audio.mixer_sets, (std::vector<std::pair<int16_t, int32_t>>{{kMixerRecordParameter, 1}}));
    update_channel_record_flags(t, kChannelFlagsClear);
    EXPECT_EQ(audio.state[1], F | R | H);
}

TEST_F(AudioClass, AChosenChannelGoesToEveryPartAndAFailedMoveLeavesThePartOnNone)
{
    TrackRecord* t = audio_track(0);
    add_part(0, t->track_number, 0, 1536);
    add_part(0, t->track_number, 3072, 1536);
    audio.failing_part_start = 3072;
    audio.chosen_channel = 4;
    ClassicRect cell{0, 0, 15, 17};
    event(t, kClassChannelClick, &cell);
    EXPECT_EQ(t->channel, 4);
    EXPECT_EQ(t->part_next->channel, 4);
    EXPECT_EQ(t->part_next->part_next->channel, -1);
    EXPECT_TRUE(audio_settings_unset(*t));

    // The pool window busy or channels busy while running keep the channel.
    audio.chosen_channel = 6;
    audio_class_links.any_channel_busy = [] { return int16_t(1); };
    EXPECT_EQ(event(t, kClassDetach), 0) << "no detach while a channel is busy";
    EXPECT_EQ(t->device, kKey);
}

// An open audio pool window (type mask 4096) keeps the channel and says why; a window of
// another type, such as the score editor's 8192, does not.
TEST_F(AudioClass, AnOpenPoolWindowKeepsTheChannel)
{
    struct Case {
        int32_t window_type;
        bool warned;
        int8_t want_channel;
    };
    const Case cases[] = {{4096, true, 0}, {8192, false, 4}};
    for (const Case& c : cases) {
        TrackRecord* t = audio_track(0);
        audio.warnings.clear();
        audio.chosen_channel = 4;
        ChildWindow open{};
        open.type = c.window_type;
        open.next = document_windows;
        document_windows = &open;
        ClassicRect cell{0, 0, 15, 17};
        event(t, kClassChannelClick, &cell);
        document_windows = open.next;
        EXPECT_EQ(t->channel, c.want_channel) << "window type " << c.window_type;
        EXPECT_EQ(audio.warnings, c.warned ? std::vector<int32_t>{20481} : std::vector<int32_t>{})
            << "window type " << c.window_type;
    }
}

TEST_F(AudioClass, StereoIsRefusedWhileEitherChannelOfThePairHoldsRecordedAudio)
{
    TrackRecord* t = audio_track(2);
    TrackRecord* partner = audio_track(3);
    audio.recorded.push_back(add_part(0, partner->track_number, 0, 1536));
    add_part(0, t->track_number, 0, 1536);
    TrackRef ref{&view, t};
    EXPECT_EQ(toggle_track_stereo(&ref, 1), 0);
    EXPECT_EQ(audio.warnings, std::vector<int32_t>{20896});
    EXPECT_EQ(t->flags75 & kAudioTrackStereo, 0);

    partner->channel = 5;   // the track's own part holds no audio
    EXPECT_EQ(toggle_track_stereo(&ref, 1), 1);
    EXPECT_NE(t->flags75 & kAudioTrackStereo, 0);
    EXPECT_NE(t->part_next->flags75 & kAudioTrackStereo, 0) << "the parts take the layout";

    // The usage table refusing the pair refuses silently; an odd channel cannot be stereo.
    audio.stereo_pair_allowed = 0;
    EXPECT_EQ(toggle_track_stereo(&ref, 1), 0);
    EXPECT_EQ(audio.warnings.size(), 1u);
    audio.stereo_pair_allowed = 1;
    EXPECT_EQ(make_track_stereo(partner, true), nullptr);
    EXPECT_EQ(make_track_stereo(t, false), t);
    EXPECT_EQ(t->flags75 & kAudioTrackStereo, 0);
}

TEST_F(AudioClass, AnyChannelMaterialDecidesWhetherAPartMayGoOntoATrack)
{
    TrackRecord* any = audio_track(-1);
    TrackRecord* mono = audio_track(0);
    TrackRecord* anywhere = add_track(0, kTrackClassAudio, "P", -1);
    struct Case {
        uint8_t held;
        TrackRecord* part;
        int16_t want;
    };
    const Case cases[] = {
        {kAudioTrackMonoMaterial | kAudioTrackStereoMaterial, mono, 0},
        {kAudioTrackMonoMaterial, mono, 0},
        {kAudioTrackStereoMaterial, mono, 1},
        {kAudioTrackMonoMaterial | kAudioTrackStereoMaterial, anywhere, 1},
    };
    for (const Case& c : cases) {
        any->flags75 = c.held;
        mono->flags75 = 0;
        EXPECT_EQ(match_audio_part_to_track(c.part, any), c.want) << int(c.held);
    }
    TrackRecord midi{};
    EXPECT_EQ(match_audio_part_to_track(&midi, any), 0);
}

class AudioRows : public AudioClass {
protected:
    void SetUp() override
    {
        AudioClass::SetUp();
        audio_track_class(nullptr, kClassLoad, nullptr);
        row = audioInspectorRows[3].rect;
    }
    void TearDown() override
    {
        audio_track_class(nullptr, kClassFree, nullptr);
        AudioClass::TearDown();
    }
    ClassicRect row{};
};

TEST_F(AudioRows, TheRowTableIsTurnedRoundOnceAndTheFifthCellStartsTheSecondLine)
{
    audio_track_class(nullptr, kClassLoad, nullptr);
    const ClassicRect want[4] = {{3, 55, 78, 73}, {3, 75, 78, 93}, {3, 100, 78, 130}, {3, 141, 78, 777}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(audioInspectorRows[k].rect.left, want[k].left) << k;
        EXPECT_EQ(audioInspectorRows[k].rect.top, want[k].top) << k;
        EXPECT_EQ(audioInspectorRows[k].rect.bottom, want[k].bottom) << k;
    }
    EXPECT_EQ(audioInspectorRows[4].label, nullptr);
    const ClassicRect fifth = audio_channel_cell(&row, 4);
    EXPECT_EQ(fifth.left, row.left + 2);
    EXPECT_EQ(fifth.top, row.top + 13);
    EXPECT_EQ(fifth.right - fifth.left, 16);
    EXPECT_EQ(fifth.bottom - fifth.top, 11);
    EXPECT_EQ(audio_channel_cell(&row, 3).left, row.left + 2 + 3 * 18);
    EXPECT_EQ(audio_record_grid_top(&row, 5), row.top + 2 * 13 + 12);
}

TEST_F(AudioRows, ADeviceWithoutChannelRecordsShowsTwoCells)
{
    reset_audio_class_links();
    audio_class_links.channel_state = [](int16_t, int16_t) { return -1; };
    TrackRecord* t = audio_track(-1);
    TrackRef ref{&view, t};
    for (int16_t i : {0, 1, 2}) {
        const ClassicRect c = audio_channel_cell(&row, i);
        audio_panel_click(&ref, &row, int16_t(c.left + 1), int16_t(c.top + 1), 0, false);
    }
    EXPECT_EQ(count_enabled_channels(t), 2);
    EXPECT_FALSE(audio_channel_masked(t, 1));
    EXPECT_TRUE(audio_channel_masked(t, 2)) << "a third cell is no cell";
}

TEST_F(AudioRows, TheChannelPanelTogglesEnableAndRecordAndTheSwitchMakesStereo)
{
    TrackRecord* any = audio_track(-1);
    TrackRef ref{&view, any};
    const ClassicRect fifth = audio_channel_cell(&row, 4);
    audio_panel_click(&ref, &row, int16_t(fifth.left + 3), int16_t(fifth.top + 3), 0, false);
    EXPECT_EQ(enabled(any), std::vector<int16_t>{4});
    audio_panel_click(&ref, &row, int16_t(fifth.left + 3), int16_t(fifth.top + 3), 0, false);
    EXPECT_TRUE(enabled(any).empty());
    ClassicRect grid = row;
    grid.top = audio_record_grid_top(&row, 8);
    const ClassicRect record = audio_channel_cell(&grid, 6);
    audio_panel_click(&ref, &row, int16_t(record.left + 1), int16_t(record.top + 1), 0, false);
    EXPECT_EQ(audio.state[6], kAudioChannelRecording | kAudioChannelByHand);

    TrackRecord* single = audio_track(2);
    TrackRef one{&view, single};
    audio_panel_click(&one, &row, int16_t(row.left + 5), int16_t(row.top + 26), 0, false);
    EXPECT_EQ(count_enabled_channels(single), 1) << "the check box";
    audio_panel_click(&one, &row, int16_t(row.left + 5), int16_t(row.top + 50), 0, false);
    EXPECT_NE(single->flags75 & kAudioTrackStereo, 0) << "the mono/stereo switch";
}

TEST_F(AudioRows, CtrlOnTheRecordButtonOpensTheListParameterInsteadOfToggling)
{
    TrackRecord* t = audio_track(1);
    TrackRef ref{&view, t};
    const ClassicRect& buttons = audioInspectorRows[2].rect;
    audio.mixer_values[kMixerListParameter] = 1;
    audio.popup_choice = 3;
    audio_buttons_click(&ref, &buttons, int16_t(buttons.left + 5), int16_t(buttons.top + 5), kModCtrl);
    EXPECT_EQ(audio.popup_entries, (std::vector<std::string>{"Input 0", "Input 1", "Input 2"}));
    EXPECT_EQ(audio.mixer_values[kMixerListParameter], 2);
    EXPECT_EQ(audio.state[1] & kAudioChannelRecording, 0);
    audio.popup_choice = 0;
    audio.mixer_values[kMixerListParameter] = 1;
    audio_buttons_click(&ref, &buttons, int16_t(buttons.left + 5), int16_t(buttons.top + 5), kModCtrl);
    EXPECT_EQ(audio.mixer_values[kMixerListParameter], 1) << "no choice keeps the value";

    // Without Ctrl the button toggles the channel's record flag by hand; the lower areas
    // toggle the two switches.
    audio.popup_entries.clear();
    audio_buttons_click(&ref, &buttons, int16_t(buttons.left + 5), int16_t(buttons.top + 5), 0);
    EXPECT_TRUE(audio.popup_entries.empty());
    EXPECT_EQ(audio.state[1], kAudioChannelRecording | kAudioChannelByHand);
    audio_buttons_click(&ref, &buttons, int16_t(buttons.left + 20), int16_t(buttons.top + 20), 0);
    EXPECT_EQ(audio.mixer_values[kMixerSwitchParameter], 1);
    audio_buttons_click(&ref, &buttons, int16_t(buttons.left + 5), int16_t(buttons.top + 20), 0);
    EXPECT_EQ(audio.mixer_values[kMixerSecondSwitchParameter], 1);
    EXPECT_EQ(audio.mixer_values[kMixerSwitchParameter], 1);
}

}  // namespace
