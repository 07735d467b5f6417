// The tempo-track editor's audio lane: the shown audio event's slice markers as time markers
// where they sound, stretched by the fine-adjust strip and written back into the segment, the
// shown event followed and forgotten, a click playing from its frame, and the lane's picture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/commands/offline_processing.h"
#include "audio/files/sample_conversion.h"
#include "audio/pool/segment_ids.h"
#include "editors/tempo/mastertrack_audio_lane.h"
#include "editors/tempo/mastertrack_edits.h"
#include "editors/tempo/mastertrack_files.h"
#include "editors/tests/mastertrack_window_fixture.h"
#include "platform/win/tests/fixture.h"
#include "realtime/keld32/time_record.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_commands.h"
#include "shell/windows/child_windows.h"
#include "audio/audio_data_layer.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"
#include "shell/devices/device_registry.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/keys.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/master_track.h"
#include "song/model/record_pool.h"

namespace arrtest {
namespace {

constexpr int32_t kLaneRate = 44100;
constexpr int32_t kLaneFrames = 66150;         // 1.5 s: 1152 ticks at 120 bpm
constexpr int32_t kLaneEventAt = 1536;         // bar 2
constexpr int32_t kLaneSegmentStart = 2205;    // the segment leaves out the file's first 50 ms

// Slice starts in frames of the file, with their numbers.
const std::vector<std::pair<int32_t, uint8_t>> kLaneSlices = {
    {1000, 9},                      // before the segment: no marker
    {kLaneSegmentStart, 1},             // at the start
    {kLaneSegmentStart + 22050, 2},     // half a second in: 384 ticks
    {kLaneSegmentStart + 44100, 3},     // one second in: 768 ticks
    {kLaneFrames, 4},                   // at the segment's end: no marker
};

class MastertrackAudioLaneTest : public MastertrackWindowsTest {
protected:
    static inline std::vector<std::pair<AudioSegment*, int32_t>> previews;
    static inline std::vector<int32_t> warned;
    static inline int16_t chosen_range = 0;
    static inline int16_t held_modifiers = 0;

    void SetUp() override
    {
        MastertrackWindowsTest::SetUp();
        // lengths of audio run through the SMPTE subframes: 24 frames a second here
        kept_frame_type = time_record().frameType;
        time_record().frameType = 0;
        host = std::filesystem::temp_directory_path() / ("audio_lane_" + std::to_string(getpid()));
        std::filesystem::create_directories(host);
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        DeviceRecord t{};
        t.key = kAudioDeviceKey;
        t.sampleRate = kLaneRate;
        t.handler = audioFileMessages;
        std::snprintf(t.name, sizeof t.name, "Audio");
        ASSERT_NE(create_device(t), nullptr);
        previews.clear();
        warned.clear();
        chosen_range = 0;
        held_modifiers = 0;
        reset_mastertrack_audio_link();
        mastertrack_audio_link.preview = [](AudioSegment* s, int32_t frame, EventNode*) { previews.emplace_back(s, frame); };
        mastertrack_audio_link.warn = [](int32_t text) { warned.push_back(text); };
        mastertrack_audio_link.popup = [](const char* const*, int16_t, int16_t, int16_t) { return chosen_range; };
        mastertrack_audio_link.modifiers = [] { return held_modifiers; };
        mastertrack_audio = MastertrackAudioLane{};
        install_mastertrack_audio_links();
        mastertrack_pointer.held = PointerPath::held;
        mastertrack_pointer.position = PointerPath::position;
        PointerPath::points.clear();
        PointerPath::at = 0;
        segment = make_segment();
        ASSERT_NE(segment, nullptr);
        part.flags = kRecordInEditSlot;
        event = new_audio_list_node();
        ASSERT_NE(event, nullptr);
        std::memset(static_cast<void*>(event), 0, sizeof(AudioListNode));
        event->position = kLaneEventAt;
        event->data2 = uint8_t(segment->id >> 8);
        event->data3 = uint8_t(segment->id);
        event->aux = segment->id;
        event->part = &part;
        insert_audio_list_node(event);
        mastertrack_settings = mastertrack_default_settings();
        mastertrack_settings.zoom = 2;   // 3 ticks a pixel: the waveform is read from the file
        mastertrack_settings.start = kLaneEventAt - 96;
        show_audio_event_in_tempo_track(event);
    }
    void TearDown() override
    {
        if (drawing) pop_draw_target();
        // the windows close while the segment they store the markers into is there
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kCloseClose) == 0) break;
        forget_shown_audio_event();
        reset_offline_links();
        flush_audio_list_nodes();
        while (get_audio_file_list() != nullptr) delete_audio_file_and_segments(get_audio_file_list());
        reset_segment_ids();
        free_audio_record_stores();
        free_devices();
        mastertrack_audio = MastertrackAudioLane{};
        reset_mastertrack_audio_link();
        reset_mastertrack_pointer();
        MastertrackWindowsTest::TearDown();
        time_record().frameType = kept_frame_type;
        std::filesystem::remove_all(host);
    }

    std::string windows_path(const std::string& name) const
    {
        std::string p = "C:" + (host / name).string();
        for (char& c : p) c = c == '/' ? '\\' : c;
        return p;
    }

    // A mono file of decaying tones, one at each slice start, and its segment with the slices.
    AudioSegment* make_segment()
    {
        static char buffer[261];
        std::snprintf(buffer, sizeof buffer, "%s", windows_path("lane.wav").c_str());
        DevicePath where{find_device(kAudioDeviceKey), buffer};
        const int32_t file = create_new_audio_file(buffer, kLaneRate, 1, 2);
        if (file < 0) return nullptr;
        finish_audio_file(file);
        AudioStreamHandle* out = open_audio_stream(&where, 1);
        if (out == nullptr) return nullptr;
        std::vector<int16_t> samples(kLaneFrames, 0);
        for (const auto& [start, number] : kLaneSlices)
            for (int32_t i = 0; i < 11025 && start + i < kLaneFrames; ++i)
                samples[start + i] = int16_t(28000.0 * std::exp(-i / 2500.0) * std::sin(i * 0.06 * number));
        for (int32_t at = 0; at < kLaneFrames; at += 8192)
            write_audio_stream(out, samples.data() + at, std::min(8192, kLaneFrames - at), kSample16);
        close_audio_stream(out);
        AudioSegment* s = create_audio_file_with_segment(kAudioDeviceKey, kLaneFrames, &where, 1, 0);
        if (s == nullptr) return nullptr;
        s->start = kLaneSegmentStart;
        s->end = kLaneFrames;
        s->rate = kLaneRate;
        segment = s;
        return set_slices(kLaneSlices) == 1 ? s : nullptr;
    }

    // The segment's slices made anew from (frame, number) pairs.
    int16_t set_slices(const std::vector<std::pair<int32_t, uint8_t>>& entries)
    {
        int16_t slot = 1;
        if (alloc_edit_slot(&slot) == nullptr) return 0;
        for (const auto& [frame, number] : entries) {
            EventNode* n = new_event_node();
            std::memset(static_cast<void*>(n), 0, sizeof *n);
            n->position = frame;
            n->status = kSliceKind;
            n->data1 = number;
            insert_node_before(get_list_tail(slot), n);
        }
        return events_to_attached_list(slot, segment);
    }
    static void move_marker(EventNode* m, int32_t delta)
    {
        unlink_node(m);
        m->position += delta;
        insert_node_before(find_event_at(mastertrack_state.copy.list->next, m->position + 1), m);
    }
    // The slice markers of the working list: (position, number).
    static std::vector<std::pair<int32_t, int>> markers()
    {
        std::vector<std::pair<int32_t, int>> out;
        for (EventNode* n = mastertrack_first(mastertrack_state.copy.list, kMtTimeMarker); n != nullptr;
             n = mastertrack_next(n, kMtTimeMarker))
            if ((mastertrack_event_value(n) >> 16) == kSliceMarkerTag) out.emplace_back(n->position, n->data3);
        return out;
    }
    // The segment's slice entries: (frame, number).
    std::vector<std::pair<int32_t, int>> slices() const
    {
        std::vector<std::pair<int32_t, int>> out;
        for (AttachedPoint* p = first_attached_point(segment); p != nullptr && !is_attached_end(*p); p = next_attached_point(p))
            if ((uint8_t(p->kind) & 0xF0) == kSliceKind) out.emplace_back(p->position, p->value_low);
        return out;
    }
    EventNode* marker_numbered(int number)
    {
        for (EventNode* n = mastertrack_first(mastertrack_state.copy.list, kMtTimeMarker); n != nullptr;
             n = mastertrack_next(n, kMtTimeMarker))
            if (n->data3 == number) return n;
        return nullptr;
    }
    void open()
    {
        open_graphic();
        ASSERT_NE(mastertrack_audio.built, 0);
        push_and_draw_to(window);
        drawing = true;
    }
    void set_slider(int16_t value)
    {
        mastertrack_audio.strip.value = value;
        show_slice_markers(&mastertrack_audio);
    }

    std::filesystem::path host;
    AudioSegment* segment = nullptr;
    EventNode* event = nullptr;
    TrackRecord part{};
    bool drawing = false;
    decltype(time_record().frameType) kept_frame_type{};
};

TEST_F(MastertrackAudioLaneTest, FactorsFollowTheSliderAndTheRange)
{
    struct Case {
        int16_t range, value;
        int32_t a, b;
    };
    const Case cases[] = {
        {10, 1500, 3200, 3200},   // at rest: no stretch
        {10, 2999, 3349, 3200},   // right end of range 10
        {10, 0, 3200, 3350},      // left end
        {18, 2999, 15149, 15000}, // 1%
        {1, 0, 500, 650},         // 30%
        {0, 2999, 1500, 1500},    // no range chosen
    };
    for (const Case& c : cases) {
        AdjustStrip strip;
        strip.range = c.range;
        strip.value = c.value;
        int32_t a = 0, b = 0;
        adjust_factors(strip, &a, &b);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(c.a, c.b)) << "range " << c.range << " value " << c.value;
    }
    EXPECT_EQ(mul_div_forward(-7, 3, 2), -10) << "toward zero";
    EXPECT_EQ(mul_div_forward(7, 3, 2), 10);
    EXPECT_EQ(mul_div_forward(2000000000, 3349, 3200), 2093125000) << "no overflow on the way";
    EXPECT_STREQ(adjust_range_text(10), "4.7%");
    EXPECT_STREQ(adjust_range_text(17), "2%");
}

TEST_F(MastertrackAudioLaneTest, SliceMarkersSitWhereTheSlicesSound)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // 120 bpm: 768 ticks a second; the slices outside the segment get no marker
    EXPECT_EQ(markers(), (std::vector<std::pair<int32_t, int>>{{kLaneEventAt, 1}, {kLaneEventAt + 384, 2}, {kLaneEventAt + 768, 3}}));
    EventNode* anchor = mastertrack_first(mastertrack_state.copy.list, kMtAudio);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->position, kLaneEventAt);
    EXPECT_EQ(anchor->value, segment->id);
    // the slider's right end stretches the distances by 3349/3200: 46153 frames is 803 ticks
    set_slider(2999);
    EXPECT_EQ(markers(), (std::vector<std::pair<int32_t, int>>{{kLaneEventAt, 1}, {kLaneEventAt + 401, 2}, {kLaneEventAt + 803, 3}}));
    // shown again, the markers do not pile up
    set_slider(1500);
    EXPECT_EQ(markers().size(), 3u);
    int anchors = 0;
    for (EventNode* n = mastertrack_first(mastertrack_state.copy.list, kMtAudio); n != nullptr; n = mastertrack_next(n, kMtAudio)) ++anchors;
    EXPECT_EQ(anchors, 1);
}

TEST_F(MastertrackAudioLaneTest, MovedMarkersAreStoredIntoTheSegment)
{
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        const char* what;
        int16_t slider;
        int32_t move;          // ticks, marker 2
        int32_t frame;         // where slice 2 is stored; 0: within a tick of where it was
    };
    const Case cases[] = {
        {"at rest, unmoved", 1500, 0, kLaneSegmentStart + 22050},
        {"at rest, 96 ticks later", 1500, 96, kLaneSegmentStart + 27563},   // the first frame that shows at 480 again
        {"at rest, 192 ticks earlier", 1500, -192, kLaneSegmentStart + 11025},
        {"stretched, unmoved", 2999, 0, 0},
        {"stretched, 96 ticks later", 2999, 96, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set_slices(kLaneSlices), 1);
        mastertrack_audio.strip.value = c.slider;
        show_slice_markers(&mastertrack_audio);
        EventNode* m = marker_numbered(2);
        ASSERT_NE(m, nullptr) << c.what;
        move_marker(m, c.move);
        const auto moved = markers();
        EXPECT_EQ(store_slice_markers(mastertrack_state.copy.list, 0), 1);
        const auto stored = slices();
        ASSERT_EQ(stored.size(), 3u) << c.what << ": the slices outside the segment are not kept";
        EXPECT_EQ(stored[0], std::make_pair(kLaneSegmentStart, 1)) << c.what;
        EXPECT_EQ(stored[1].second, 2) << c.what;
        if (c.frame != 0) {
            EXPECT_EQ(stored[1].first, c.frame) << c.what;
        } else if (c.move == 0) {
            EXPECT_LE(std::abs(stored[1].first - (kLaneSegmentStart + 22050)), 58) << c.what;   // within a tick
        }
        // shown again at the same slider, the markers are where they were left
        show_slice_markers(&mastertrack_audio);
        EXPECT_EQ(markers(), moved) << c.what;
        // stored and shown again at rest, every marker stays where it was
        mastertrack_audio.strip.value = 1500;
        show_slice_markers(&mastertrack_audio);
        const auto shown = markers();
        store_slice_markers(mastertrack_state.copy.list, 0);
        show_slice_markers(&mastertrack_audio);
        EXPECT_EQ(markers(), shown) << c.what;
    }
}

TEST_F(MastertrackAudioLaneTest, TheSliderDragsWithTheMouseAndCtrlPutsItBack)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const AdjustStrip& strip = mastertrack_audio.strip;
    ASSERT_GT(strip.slider.right, strip.slider.left);
    const int16_t y = int16_t((strip.slider.top + strip.slider.bottom) / 2);
    // a drag to the right end stretches the markers
    MastertrackMouse m{strip.slider.left, y, 1, 0, 1, kToolSelect};
    PointerPath::points = {{m.x, y}, {int16_t(strip.slider.left + 20), y}, {int16_t(strip.slider.right + 30), y}};
    PointerPath::at = 0;
    EXPECT_TRUE(click_adjust_strip(&mastertrack_audio, m));
    EXPECT_EQ(strip.value, 2999);
    EXPECT_EQ(markers().back().first, kLaneEventAt + 803);
    // Ctrl: back to rest at once
    m.modifiers = kModCtrl;
    PointerPath::points = {{m.x, y}};
    PointerPath::at = 0;
    EXPECT_TRUE(click_adjust_strip(&mastertrack_audio, m));
    EXPECT_EQ(strip.value, 1500);
    EXPECT_EQ(markers().back().first, kLaneEventAt + 768);
    // the value under the mouse, and one step toward it with Ctrl and Shift
    struct Case {
        int16_t x;
        int16_t modifiers;
        int16_t value;
    };
    const Case cases[] = {
        {int16_t(strip.slider.left - 50), 0, 0},
        {strip.slider.right, 0, 2999},
        {strip.slider.right, kModCtrl | kModShift, 1501},
        {strip.slider.left, kModCtrl | kModShift, 1499},
    };
    for (const Case& c : cases) EXPECT_EQ(slider_value_at(strip, c.x, c.modifiers), c.value) << c.x << " " << c.modifiers;
    // the range box: markers stored first at rest, then the chosen range
    chosen_range = 18;
    m.modifiers = 0;
    m.x = int16_t(strip.label.left + 2);
    PointerPath::points = {{m.x, y}};
    PointerPath::at = 0;
    EXPECT_TRUE(click_adjust_strip(&mastertrack_audio, m));
    EXPECT_EQ(strip.range, 18);
    EXPECT_TRUE(warned.empty());
    // without a shown event the slider answers with a warning and does not move
    forget_shown_audio_event();
    m.x = int16_t(strip.slider.right - 2);
    PointerPath::points = {{m.x, y}};
    PointerPath::at = 0;
    EXPECT_TRUE(click_adjust_strip(&mastertrack_audio, m));
    EXPECT_EQ(warned, std::vector<int32_t>{kTextNoAudioEvent});
    EXPECT_EQ(strip.value, 1500);
}

TEST_F(MastertrackAudioLaneTest, TheShownEventIsFollowedAndForgotten)
{
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 0) << "unchanged";
    // moved: the markers are stored and the lane is built again
    EventNode* m = marker_numbered(3);
    ASSERT_NE(m, nullptr);
    move_marker(m, 48);
    event->position += 384;
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 1);
    EXPECT_GT(slices()[2].first, kLaneSegmentStart + 44100 + 2700) << "stored 48 ticks later";
    setup_audio_lane(&mastertrack_audio, nullptr);
    EXPECT_EQ(markers(), (std::vector<std::pair<int32_t, int>>{
                             {kLaneEventAt + 384, 1}, {kLaneEventAt + 384 + 384, 2}, {kLaneEventAt + 384 + 768 + 48, 3}}))
        << "the markers follow the event, the moved one kept";
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 0);
    // another event at the same place and of the same length, shown now, is a change too
    EventNode* twin = new_audio_list_node();
    ASSERT_NE(twin, nullptr);
    std::memcpy(static_cast<void*>(twin), static_cast<const void*>(event), sizeof(AudioListNode));
    insert_audio_list_node(twin);
    show_audio_event_in_tempo_track(twin);
    ASSERT_EQ(shown_audio_event(), twin);
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 1);
    setup_audio_lane(&mastertrack_audio, nullptr);
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 0) << "its markers made";
    unlink_node(twin);
    free_audio_list_node(twin);
    show_audio_event_in_tempo_track(event);
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 1) << "back to the first";
    setup_audio_lane(&mastertrack_audio, nullptr);
    // its part no longer holds it: forgotten, and the block's run-time words with it
    part.flags = 0;
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 1);
    EXPECT_EQ(shown_audio_event(), nullptr);
    EXPECT_EQ(mastertrack_settings.audio_event, 0);
    EXPECT_EQ(mastertrack_settings.run_word, 0);
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 0) << "nothing shown";
    // a node that left the audio event list is never followed
    part.flags = kRecordInEditSlot;
    show_audio_event_in_tempo_track(event);
    unlink_node(event);
    EXPECT_EQ(shown_audio_event(), nullptr);
    EXPECT_EQ(audio_lane_changed(&mastertrack_audio), 1);
    insert_audio_list_node(event);
}

TEST_F(MastertrackAudioLaneTest, ASongReadClearsTheRunTimeWords)
{
    install_mastertrack_block();
    ASSERT_NE(mastertrack_settings.audio_event, 0);
    ASSERT_EQ(mastertrack_settings.run_word, segment->id);
    uint8_t record[kTempoChunkRecordBytes];
    ASSERT_EQ(tempo_chunk_write(0, record, sizeof record), 1);
    ASSERT_EQ(tempo_chunk_read(1, 0, record, sizeof record), 1);
    const auto* block = reinterpret_cast<const uint8_t*>(&mastertrack_settings);
    for (int at = 44; at < 50; ++at) EXPECT_EQ(block[at], 0) << "byte " << at;
    EXPECT_EQ(shown_audio_event(), nullptr);
    EXPECT_EQ(mastertrack_settings.valid, '*') << "the rest of the block is read";
}

TEST_F(MastertrackAudioLaneTest, AClickPlaysFromItsFrameUntilTheSegmentEnds)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const MastertrackLane& lane = mastertrack_audio.lane;
    const int16_t y = int16_t(lane.rect.top + 4);
    const int16_t x = mastertrack_position_to_x(lane.time_axis, kLaneEventAt + 384);
    PointerPath::points = {{x, y}};
    PointerPath::at = 0;
    EXPECT_TRUE(audio_lane_mouse(&mastertrack_audio, MastertrackMouse{x, y, 1, 0, 1, kToolAudition}));
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].first, segment);
    EXPECT_EQ(previews[0].second, kLaneSegmentStart + 22050);
    // after the segment's end nothing plays
    previews.clear();
    const int16_t after = mastertrack_position_to_x(lane.time_axis, kLaneEventAt + 1200);
    EXPECT_FALSE(audio_lane_audition(&mastertrack_audio, MastertrackMouse{after, y, 1, 0, 1, kToolAudition}));
    EXPECT_TRUE(previews.empty());
}

TEST_F(MastertrackAudioLaneTest, ClosingTheEditorStoresTheMarkersButNotAsTimeMarkers)
{
    ASSERT_NO_FATAL_FAILURE(open());
    EventNode* m = marker_numbered(2);
    ASSERT_NE(m, nullptr);
    move_marker(m, 96);
    pop_draw_target();
    drawing = false;
    ASSERT_EQ(close_document_window(window, kCloseClose), 1);
    window = nullptr;
    EXPECT_EQ(slices()[1], std::make_pair(kLaneSegmentStart + 27563, 2));
    // opened again, the time markers read from the marker record hold no slice marker
    ASSERT_NO_FATAL_FAILURE(open());
    int from_record = 0;
    for (EventNode* n = mastertrack_first(mastertrack_state.copy.list, kMtTimeMarker); n != nullptr; n = mastertrack_next(n, kMtTimeMarker))
        if (n->part == mastertrack_state.copy.marker_b && (mastertrack_event_value(n) >> 16) == kSliceMarkerTag) ++from_record;
    EXPECT_EQ(from_record, 0);
    EXPECT_EQ(markers().size(), 3u);
    EXPECT_EQ(markers()[1].first, kLaneEventAt + 480);
}

// Activating the window builds it again when the shown event went away: the tempo lane takes
// the audio lane's room back and the markers leave the list.
TEST_F(MastertrackAudioLaneTest, TheWindowDropsTheLaneWhenTheEventGoes)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const int16_t split_bottom = mastertrack_graphic.tempo.rect.bottom;
    EXPECT_EQ(mastertrack_audio.lane.rect.top, split_bottom);
    EXPECT_NE(mastertrack_graphic.tools.audio_attached, 0);
    part.flags = 0;
    send_window_event(window, kEventActivate);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(mastertrack_audio.built, 0);
    EXPECT_EQ(mastertrack_graphic.tools.audio_attached, 0);
    EXPECT_GT(mastertrack_graphic.tempo.rect.bottom, split_bottom);
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(mastertrack_first(mastertrack_state.copy.list, kMtAudio), nullptr);
}

// Opening the editor through the program's command, or coming back to it, shows the one audio
// event of the arrangement's selected audio parts; with several or none the shown one stays.
TEST_F(MastertrackAudioLaneTest, TheOneSelectedAudioEventIsShownOnOpenAndActivation)
{
    forget_shown_audio_event();
    add_track(0, "Audio");
    TrackRecord* take = add_part(0, 0, 0, 3072, "Take");
    TrackRecord* other_part = add_part(0, 0, 3072, 3072, "Other");
    for (TrackRecord* p : {take, other_part}) p->track_class = kTrackClassAudio;
    take->flags = kRecordInEditSlot | kRecordSelected;
    other_part->flags = kRecordInEditSlot;
    event->part = take;
    EventNode* other = new_audio_list_node();
    ASSERT_NE(other, nullptr);
    std::memcpy(static_cast<void*>(other), static_cast<const void*>(event), sizeof(AudioListNode));
    other->position = kLaneEventAt + 3072;
    other->part = other_part;
    insert_audio_list_node(other);

    ASSERT_EQ(selected_arrangement_audio_event(), event);
    const MainCommandLinks saved = main_command_links();
    install_mastertrack_editor_links();
    main_command_links().open_mastertrack_editor();
    window = mastertrack_graphic.window;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(shown_audio_event(), event);
    EXPECT_NE(mastertrack_audio.built, 0);
    ASSERT_FALSE(markers().empty());
    EXPECT_EQ(markers().front().first, kLaneEventAt);

    struct Step {
        const char* what;
        uint8_t take_flags, other_flags;
        uint16_t take_node_flags;
        EventNode* shown;
    };
    const Step steps[] = {
        {"both parts selected: two events, the shown one stays", kRecordSelected, kRecordSelected, 0, event},
        {"the other part alone", 0, kRecordSelected, 0, other},
        {"nothing selected: the shown one stays", 0, 0, 0, other},
        {"the take again", kRecordSelected, 0, 0, event},
        {"the other alone beside a hidden take event", kRecordSelected, kRecordSelected, kNodeHidden, other},
    };
    for (const Step& st : steps) {
        take->flags = uint8_t(kRecordInEditSlot | st.take_flags);
        other_part->flags = uint8_t(kRecordInEditSlot | st.other_flags);
        event->flags = st.take_node_flags;
        send_window_event(window, kEventActivate);
        ASSERT_TRUE(pw::pump_until_idle());
        EXPECT_EQ(shown_audio_event(), st.shown) << st.what;
        ASSERT_FALSE(markers().empty()) << st.what;
        EXPECT_EQ(markers().front().first, st.shown->position) << st.what << ": the lane was built for it";
    }
    event->flags = 0;
    // the command again with the window open: it comes to the front with the take's event
    take->flags = kRecordInEditSlot | kRecordSelected;
    other_part->flags = kRecordInEditSlot;
    main_command_links().open_mastertrack_editor();
    set_main_command_links(saved);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(mastertrack_graphic.window, window);
    EXPECT_EQ(shown_audio_event(), event);
    ASSERT_FALSE(markers().empty());
    EXPECT_EQ(markers().front().first, kLaneEventAt);
    // an audio part outside the current arrangement's selection is never taken
    take->flags = kRecordInEditSlot;
    other_part->flags = kRecordInEditSlot;
    other_part->track_class = kTrackClassMidi;
    other_part->flags |= kRecordSelected;
    EXPECT_EQ(selected_arrangement_audio_event(), nullptr);
}

// The audio menu's processing with the tempo editor in front works on the shown event's
// segment, its whole range; with no event shown nothing runs and the user is told.
TEST_F(MastertrackAudioLaneTest, OfflineProcessingInTheEditorTakesTheShownSegment)
{
    ASSERT_NO_FATAL_FAILURE(open_graphic());
    static std::vector<std::tuple<AudioFileRecord*, int32_t, int32_t>> processed;
    static std::vector<std::string> shown;
    processed.clear();
    shown.clear();
    offline_links.process = [](int16_t, DevicePath*, int16_t, int32_t first, int32_t count, ASegInfo*,
                               AudioFileRecord* file) -> int16_t {
        processed.emplace_back(file, first, first + count);
        return 1;
    };
    const auto kept_warning = arrangement_link.show_warning;
    arrangement_link.show_warning = [](const char* text) { shown.emplace_back(text); };
    ASSERT_EQ(front_window(), window);
    process_selection(3);
    ASSERT_EQ(processed.size(), 1u);
    EXPECT_EQ(processed[0], std::make_tuple(segment->file, kLaneSegmentStart, kLaneFrames));

    processed.clear();
    shown.clear();
    forget_shown_audio_event();
    process_selection(3);
    EXPECT_TRUE(processed.empty());
    EXPECT_EQ(shown, std::vector<std::string>{get_audio_text(kTextNoAudioSelected)});
    clip_clear(0);
    clear_offline_undo();
    arrangement_link.show_warning = kept_warning;
    reset_audio_links();
}

// Shows and hides of the position cursor nest: the line is drawn by the first show and gone
// after the last hide, with what lay under it back.
TEST_F(MastertrackAudioLaneTest, ThePositionCursorNests)
{
    ASSERT_NO_FATAL_FAILURE(open());
    send_window_event(window, kEventPaint);
    ASSERT_TRUE(pw::pump_until_idle());
    const MastertrackLane& lane = mastertrack_audio.lane;
    PositionCursor cursor;
    cursor.x = mastertrack_position_to_x(lane.time_axis, kLaneEventAt + 200);
    cursor.top = lane.rect.top;
    cursor.bottom = int16_t(lane.rect.bottom - 1);
    const plat::win::Point top = plat::win::client_to_screen(window->window, {cursor.x, cursor.top});
    const auto column = [&] {
        const plat::gfx::GdiId shot = plat::win::grab_screen({top.x, top.y, top.x + 1, top.y + (cursor.bottom - cursor.top)});
        std::vector<uint32_t> out;
        const plat::gfx::Surface& s = *plat::gfx::bitmap_surface(shot);
        for (int y = 0; y < s.height(); ++y) out.push_back(s.rgb(0, y));
        plat::gfx::object_delete(shot);
        return out;
    };
    const auto before = column();
    show_position_cursor(&cursor);
    const auto shown = column();
    EXPECT_NE(shown, before);
    show_position_cursor(&cursor);
    hide_position_cursor(&cursor);
    EXPECT_EQ(column(), shown) << "one show is still open";
    hide_position_cursor(&cursor);
    EXPECT_EQ(column(), before);
    hide_position_cursor(&cursor);
    EXPECT_EQ(cursor.nesting, 0) << "a hide without a show does nothing";
    EXPECT_EQ(column(), before);
}

// While the preview runs the lane's cursor line stands where it last reported; it moves with
// each report and is gone, with the picture under it back, when the preview ends.
TEST_F(MastertrackAudioLaneTest, ThePositionCursorFollowsThePreview)
{
    ASSERT_NO_FATAL_FAILURE(open());
    send_window_event(window, kEventPaint);
    ASSERT_TRUE(pw::pump_until_idle());
    const MastertrackLane& lane = mastertrack_audio.lane;
    const auto column = [&](int32_t position) {
        const int16_t x = mastertrack_position_to_x(lane.time_axis, position);
        const plat::win::Point top = plat::win::client_to_screen(window->window, {x, lane.rect.top});
        const plat::gfx::GdiId shot =
            plat::win::grab_screen({top.x, top.y, top.x + 1, top.y + (lane.rect.bottom - 1 - lane.rect.top)});
        std::vector<uint32_t> out;
        const plat::gfx::Surface& s = *plat::gfx::bitmap_surface(shot);
        for (int y = 0; y < s.height(); ++y) out.push_back(s.rgb(0, y));
        plat::gfx::object_delete(shot);
        return out;
    };
    // Reports half a second and one second into the segment: 384 and 768 ticks after the event.
    const int32_t first = kLaneEventAt + 384, second = kLaneEventAt + 768;
    static std::vector<std::vector<uint32_t>> before, during;
    static std::vector<int32_t> reported;
    static std::vector<int16_t> cursor_x, nesting;
    static std::function<std::vector<uint32_t>(int32_t)> grab;
    before = {column(first), column(second)};
    during.clear();
    reported.clear();
    cursor_x.clear();
    nesting.clear();
    grab = column;
    mastertrack_audio_link.preview = [](AudioSegment*, int32_t frame, EventNode*) {
        for (int32_t f : {frame, frame, kLaneSegmentStart + 44100}) {
            audio_lane_preview_report(f);
            reported.push_back(audio_lane_preview_position());
            cursor_x.push_back(mastertrack_audio.cursor.x);
            nesting.push_back(mastertrack_audio.cursor.nesting);
            during.push_back(grab(kLaneEventAt + 384));
            during.push_back(grab(kLaneEventAt + 768));
        }
    };
    const int16_t y = int16_t(lane.rect.top + 4);
    ASSERT_TRUE(audio_lane_audition(&mastertrack_audio, MastertrackMouse{mastertrack_position_to_x(lane.time_axis, first), y, 1, 0, 1,
                                                                    kToolAudition}));
    EXPECT_EQ(reported, (std::vector<int32_t>{first, first, second}));
    EXPECT_EQ(cursor_x, (std::vector<int16_t>{mastertrack_position_to_x(lane.time_axis, first),
                                              mastertrack_position_to_x(lane.time_axis, first),
                                              mastertrack_position_to_x(lane.time_axis, second)}));
    EXPECT_EQ(nesting, (std::vector<int16_t>{1, 1, 1})) << "a repeated report leaves the line";
    ASSERT_EQ(during.size(), 6u);
    EXPECT_NE(during[0], before[0]) << "the line at the first report";
    EXPECT_EQ(during[1], before[1]);
    EXPECT_NE(during[2], before[0]) << "still there after the same report";
    EXPECT_EQ(during[4], before[0]) << "moved on: gone from the first place";
    EXPECT_NE(during[5], before[1]);
    EXPECT_EQ(mastertrack_audio.cursor.nesting, 0);
    EXPECT_EQ(column(first), before[0]);
    EXPECT_EQ(column(second), before[1]) << "the preview ended: the line is gone";
    EXPECT_EQ(audio_lane_preview_position(), second);
    grab = nullptr;
}

TEST_F(MastertrackAudioLaneTest, TheLaneDrawsTheWaveformUnderItsMarkers)
{
    ASSERT_NO_FATAL_FAILURE(open());
    send_window_event(window, kEventPaint);
    ASSERT_TRUE(pw::pump_until_idle());
    const ClassicRect& lane = mastertrack_audio.lane.rect;
    const ClassicRect& strip = mastertrack_audio.strip.rect;
    const plat::win::Point origin = plat::win::client_to_screen(window->window, {0, 0});
    ASSERT_GT(strip.bottom, lane.bottom);
    // the lane, its strip and the time-marker lane below with the slice markers
    wintest::expect_golden({origin.x + lane.left, origin.y + lane.top, origin.x + lane.right + 1,
                            origin.y + mastertrack_graphic.time_markers.rect.bottom + 1},
                           "mastertrack_audio_lane.png");
}

}  // namespace
}  // namespace arrtest
