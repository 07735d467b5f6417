// The audio rows in an open arrangement window's inspector: the channel panel draws the cells
// the channel usage shows, the mixer buttons show their parameters, and a press reaches the
// row where the panel places it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>
#include "editors/audio_track_class.h"
#include "editors/midi_track_class.h"
#include "editors/tests/arrangement_fixture.h"
#include "editors/track_inspector.h"
#include "editors/track_list.h"
#include "platform/win/tests/fixture.h"
#include "shell/devices/device_registry.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"

namespace {

using namespace arrtest;

constexpr int16_t kPanelDevice = 2;
std::vector<int> g_cell_events, g_value_texts, g_mixer_sets;
int16_t g_events_of[8];

class AudioInspector : public ArrangementWindowTest {
protected:
    void SetUp() override
    {
        ArrangementWindowTest::SetUp();
        g_cell_events.clear(), g_value_texts.clear(), g_mixer_sets.clear();
        std::fill(std::begin(g_events_of), std::end(g_events_of), int16_t(0));
        DeviceRecord device{};
        device.key = kPanelDevice;
        ASSERT_NE(create_device(device), nullptr);
        reset_audio_class_links();
        AudioClassLinks& l = audio_class_links;
        l.count_device_channels = [](int16_t) { return int16_t(8); };
        l.channel_shown = [](const TrackRecord*, int16_t c) { return int16_t(c % 2 == 0); };
        l.channel_events = [](const TrackRecord*, int16_t c) {
            g_cell_events.push_back(c);
            return g_events_of[c];
        };
        l.mixer_exists = [] { return true; };
        l.mixer_parameter = [](int16_t, int16_t id) { return int32_t(id == kMixerListParameter ? 5 : 0); };
        l.mixer_value_text = [](int16_t, int16_t id, int32_t v, char* text, size_t size) {
            g_value_texts.push_back(id * 100 + v);
            std::snprintf(text, size, "In %d", int(v));
        };
        l.set_mixer_parameter = [](int16_t channel, int16_t id, int32_t v) { g_mixer_sets.push_back(channel * 100000 + id * 10 + v); };
        std::fill(std::begin(trackClassTable), std::end(trackClassTable), nullptr);
        register_audio_track_class();
        ASSERT_EQ(new_arrangement(0), 1);
        track = add_track(0, "Voice");
        TrackRef ref{nullptr, track};
        audio_track_class(&ref, kClassAttach, nullptr);
        ASSERT_EQ(track->track_class, kTrackClassAudio);
        track->flags |= kRecordSelected;
        ASSERT_NE(open_arrangement(0, 0), nullptr);
        view = get_arrangement_view(0);
        if ((view->flags & kViewInspector) == 0)
            toggle_inspector(view);
        ASSERT_TRUE(pw::pump_until_idle());
    }
    void TearDown() override
    {
        std::fill(std::begin(trackClassTable), std::end(trackClassTable), nullptr);
        audio_track_class(nullptr, kClassFree, nullptr);
        reset_audio_class_links();
        free_devices();
        ArrangementWindowTest::TearDown();
    }
    void paint()
    {
        g_cell_events.clear(), g_value_texts.clear();
        push_and_draw_to(view->window);
        redraw_inspector(view, 0);
        pop_draw_target();
    }

    // The inspector's upper rows and the track list beside it, on the screen.
    void expect_picture(const char* name)
    {
        for (auto& level : trackActivityLevels)
            level = 0;
        paint();
        push_and_draw_to(view->window);
        draw_track_list(view, &view->listRect);
        pop_draw_target();
        const plat::win::Point origin = plat::win::client_to_screen(view->window->window, {0, 0});
        const ClassicRect& in = view->inspectorRect;
        wintest::expect_golden({origin.x + in.left, origin.y + in.top, origin.x + view->listRect.right,
                                origin.y + in.top + 250},
                               name);
    }

    ArrangementView* view = nullptr;
    TrackRecord* track = nullptr;
};

// The class icon and the mute column's marks in the list; the mixer buttons and the
// mono/stereo switch of a single-channel track; the two matrices of an any-channel track, whose
// cells tell enabled, used and recording channels apart.
TEST_F(AudioInspector, TheAudioPicturesShowInTheListAndTheInspector)
{
    static int32_t states[8];
    std::fill(std::begin(states), std::end(states), 0);
    audio_class_links.channel_state = [](int16_t, int16_t n) { return states[n]; };
    audio_class_links.mixer_parameter = [](int16_t, int16_t id) {
        return int32_t(id == kMixerListParameter ? 5 : id == kMixerRecordParameter || id == kMixerSwitchParameter);
    };
    audio_class_links.can_use_stereo_pair = [](const TrackRecord*) { return int16_t(1); };
    track->channel = 2;
    states[2] = kAudioChannelRecording;
    set_track_mute(true, 0, track->track_number);
    ASSERT_NE(is_track_muted(0, track->track_number), 0);
    expect_picture("audio_single_channel.png");

    // Muted, an any-channel track shows the MIDI class's mute mark.
    ASSERT_EQ(register_track_class(midi_track_class), int16_t(kTrackClassMidi));
    struct FreeMidiClass {
        ~FreeMidiClass() { midi_track_class(nullptr, kClassFree, nullptr); }
    } free_midi_class;
    track->channel = -1;
    for (const int16_t n : {0, 2})
        set_audio_channel_masked(track, n, false);
    g_events_of[2] = 1, g_events_of[4] = 2;
    states[0] = kAudioChannelRecording;
    expect_picture("audio_any_channel.png");
}

TEST_F(AudioInspector, TheAnyChannelPanelDrawsOnlyTheCellsTheUsageShows)
{
    track->channel = -1;
    paint();
    EXPECT_EQ(g_cell_events, (std::vector<int>{0, 2, 4, 6}));
    EXPECT_TRUE(g_value_texts.empty()) << "an any-channel track has no mixer buttons";
}

TEST_F(AudioInspector, ASingleChannelTrackShowsItsMixerButtonsAndTakesPressesThere)
{
    track->channel = 1;
    paint();
    EXPECT_TRUE(g_cell_events.empty());
    EXPECT_EQ(g_value_texts, std::vector<int>{kMixerListParameter * 100 + 5});
    // Area C of the buttons row: left + 15 .. left + 31, from top + 14.
    view->window->args[0] = int16_t(view->inspectorRect.left + 3 + 1 + 20);
    view->window->args[1] = int16_t(view->inspectorRect.top + 100 + 1 + 20);
    inspector_click(view);
    EXPECT_EQ(g_mixer_sets, std::vector<int>{1 * 100000 + kMixerSwitchParameter * 10 + 1});
}

}  // namespace
