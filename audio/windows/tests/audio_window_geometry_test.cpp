// The audio event window's rows and event rectangles, the segment a window works on, and
// the overview of a pool entry drawn into a range bar.

#include "audio/tests/audio_fixture.h"

#include <cstring>
#include <vector>

#include "audio/pool/audio_file_handlers.h"
#include "audio/windows/audio_window_geometry.h"
#include "audio/tracks/channel_usage.h"
#include "audio/files/overview_files.h"
#include "audio/windows/waveform_drawing.h"
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "services/memory.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"

namespace {

namespace gfx = plat::gfx;
namespace pw = plat::win;

// Checks row and rectangle arithmetic on a bare window record, then draws file overviews on a
// headless desktop and reads pixels back. The first fixture gives the device eight channels and
// the window a list starting at y 40 with rows 10 high and 10 ticks per pixel, so expected values
// can be worked out by hand. Its tests create tracks and parts first and then call use(), because
// rows depend on the event list and channel usage it rebuilds. The second fixture needs the audio
// stores, a device handler and a screen context before it can draw.
class WindowGeometry : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        for (int16_t c = 0; c < 8; ++c) add_audio_channel(kAudioDeviceKey, c);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        window = AudioEventWindowRecord{};
        window.list_rect = ClassicRect{0, 40, 399, 399};
        window.row_height = 10;
        window.scale = &view;
    }
    void TearDown() override
    {
        free_channel_usage();
        AudioTest::TearDown();
    }
    // Puts the tracks into the window in the order given, which is the order their rows are
    // counted in. The event list is rebuilt and the channel usage refreshed here, so parts and the
    // stereo flag must be set before the call.
    void use(const std::vector<TrackRecord*>& tracks)
    {
        window.track_count = 0;
        for (TrackRecord* t : tracks) window.tracks[window.track_count++] = t;
        rebuild_audio_event_list(0);
        ASSERT_EQ(refresh_audio_channel_usage(), 1);
    }
    static TrackRecord* stereo_track(int8_t channel)
    {
        TrackRecord* t = audio_track(channel);
        t->flags75 |= kTrackStereo;
        return t;
    }
    TickScaleView view{0, 0, 10};
    AudioEventWindowRecord window{};
};

TEST_F(WindowGeometry, TracksTakeRowsByTheirChannels)
{
    TrackRecord* mono = audio_track(5);
    TrackRecord* pair = stereo_track(2);
    TrackRecord* all = audio_track(-1);
    TrackRecord* last = audio_track(7);
    use({mono, pair, all, last});
    ASSERT_NE(is_stereo_channel(current_channel_usage, 2), 0);
    const int16_t device_channels = count_device_channels(kAudioDeviceKey);
    ASSERT_EQ(device_channels, 8);
    // The offset sums the rows of the tracks before it: mono takes row 0, the pair rows 1 and 2,
    // the track without channel rows 3 to 10, and the last track starts at 11.
    EXPECT_EQ(track_row_offset(&window, mono), 0);
    EXPECT_EQ(track_row_offset(&window, pair), 1);
    EXPECT_EQ(track_row_offset(&window, all), 3) << "a stereo pair takes two rows";
    EXPECT_EQ(track_row_offset(&window, last), 3 + device_channels) << "a track without channel takes all";
    EXPECT_EQ(first_track_rows(&window), 1);

    // channel_row counts the channels in use below the track's own. Here 2, 3, 5 and 7 are in use,
    // so channel 5 gets row 2, channel 2 row 0 and channel 7 row 3.
    EXPECT_EQ(channel_row(&window, mono), 2) << "channels 2 and 3 of the pair lie below 5";
    EXPECT_EQ(channel_row(&window, pair), 0);
    EXPECT_EQ(channel_row(&window, last), 3) << "2, 3 and 5";
    // With the channelless track first, unused channels keep their rows too, so channel 5 moves
    // from row 2 to row 5.
    use({all, mono});
    EXPECT_EQ(channel_row(&window, mono), 5) << "a first track without channel: the channel itself";
    EXPECT_EQ(first_track_rows(&window), device_channels);
}

TEST_F(WindowGeometry, EventsFindTheirRows)
{
    AudioSegment* s = file_with_segment(44100 * 2);
    TrackRecord* mono = audio_track(5);
    TrackRecord* all = audio_track(-1);
    // The last value holds the channel from bit 1 upwards, and its low bit marks a stereo event: 5
    // << 1 is mono on channel 5, while 0x81 | (3 << 1) is a pair starting at channel 3.
    audio_part(mono, 768, 3072, {{0, s->id, 5, 0x80 | (5 << 1)}});
    audio_part(all, 0, 3072, {{0, s->id, 3, 0x81 | (3 << 1)}});
    use({mono, all});
    // The list is ordered by position and not by track: the event at 0 comes before the one at
    // 768, although its track is second in the window. The two asserts stop the test if that order
    // changes.
    EventNode* on_all = get_edit_list(kRecordList)->next;
    EventNode* on_mono = on_all->next;
    ASSERT_EQ(on_all->part->part_back, all);
    ASSERT_EQ(on_mono->position, 768);
    struct Case {
        const char* what;
        int16_t per_track;
        uint16_t flags;
        int16_t first_row;
        TrackRecord* track;
        EventNode* event;
        int16_t top;
        int16_t bottom;
    };
    // Expected edges are the list top 40 plus whole rows of 10. The top edge lies one pixel lower,
    // which leaves a line between rows: row 5 runs from 91 to 100, and a stereo event from row 3
    // runs from 71 to 90.
    const Case cases[] = {
        {"channel-word row", 0, 0, 0, mono, on_mono, 40 + 50 + 1, 40 + 50 + 10},
        {"a stereo event takes two rows", 0, 0, 0, all, on_all, 40 + 30 + 1, 40 + 30 + 20},
        {"scrolled by the first row", 0, 0, 2, mono, on_mono, 40 + 30 + 1, 40 + 30 + 10},
        {"the mode puts a track with channel at the top", 0, kEventWindowChannelMode, 0, mono, on_mono, 41, 50},
        {"rows per track: below the earlier tracks", 1, 0, 0, all, on_all, 40 + 10 + 30 + 1, 40 + 10 + 30 + 20},
        {"rows per track in the mode: the channel row", 1, kEventWindowChannelMode, 0, mono, on_mono, 41, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.rows_per_track = c.per_track;
        window.flags = c.flags;
        window.first_row = c.first_row;
        ClassicRect r{};
        EXPECT_EQ(event_rect(&window, c.track, c.event, &r), 1);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.bottom, c.bottom);
    }
    ClassicRect r{};
    event_rect(&window, mono, on_mono, &r);
    // At 10 ticks per pixel the event starts at x 76 and ends at 2304 / 10 = 230, since two
    // seconds at 120 bpm are four beats of 384 ticks.
    EXPECT_EQ(r.left, 768 / 10);
    EXPECT_EQ(r.right, (768 + 1536) / 10) << "two seconds at 120 bpm";
    // 100000000 ticks would be x 10000000, far beyond 16 bits, so the result is limited instead of
    // wrapping round. The limits are not symmetric: 32767 on the right, but -32000 on the left.
    EXPECT_EQ(window_position_to_x(&window, 100000000), 32767) << "far right of the view";
    EXPECT_EQ(window_position_to_x(&window, -100000000), -32000);
    EXPECT_EQ(window_x_to_position(&window, 25), 250);

    // In the channel mode the list ends with its rows: six rows less one scrolled away leave five,
    // so the bottom is 90. Without rows per track a single row remains and the bottom is 50, even
    // though first_row is still 1.
    window.rows_per_track = 1;
    window.flags = kEventWindowChannelMode;
    window.row_count = 6;
    window.first_row = 1;
    event_list_rect(&window, mono, &r);
    EXPECT_EQ(r.bottom, 40 + 5 * 10) << "the rows in use below the first visible";
    window.rows_per_track = 0;
    event_list_rect(&window, mono, &r);
    EXPECT_EQ(r.bottom, 40 + 10);
    window.flags = 0;
    event_list_rect(&window, mono, &r);
    EXPECT_EQ(r.bottom, 399) << "outside the mode the whole list";
}

// The segment is kept in the head that the window's user pointer leads to. A window without a head
// ignores the set and reads back null.
TEST_F(WindowGeometry, WindowsKeepTheirSegment)
{
    AudioSegment* s = file_with_segment(100);
    AudioWindowHead head{nullptr};
    ChildWindow w{};
    w.user = &head;
    set_window_segment(&w, s);
    EXPECT_EQ(get_window_segment(&w), s);
    clear_window_segment(&w);
    EXPECT_EQ(get_window_segment(&w), nullptr);
    ChildWindow bare{};
    set_window_segment(&bare, s);
    EXPECT_EQ(get_window_segment(&bare), nullptr);
}

class EntryOverviews : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        // overview_message answers first. Only when it returns 0 for an open request does the
        // handler say 1, so files count as opened without a real engine behind the device.
        device->handler = [](DeviceMessage* m) -> int32_t {
            const int32_t r = overview_message(m);
            return r != 0 || m->code != kMsgOpenInEngine ? r : 1;
        };
        ASSERT_TRUE(pw::start_headless(pw::HeadlessConfig{1024, 768, 32}));
        screen_ = pw::get_dc({});
        current_draw_dc = screen_.v;
        current_draw_window = {};
        const gfx::GdiId grey = gfx::brush_solid(0x808080);
        // The grey ground differs from both the pen and the window colour, so a pixel that reads
        // as window colour proves that the drawing code painted it.
        gfx::fill_rect(screen_, gfx::Rect{0, 0, 300, 100}, grey);
        gfx::object_delete(grey);
    }
    void TearDown() override
    {
        // The overviews were attached by hand in file(), so they are freed here while the file
        // list still exists. Clearing the pointer keeps the record from leading to freed memory
        // during the base teardown.
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
            Mfree(f->overview);
            f->overview = nullptr;
        }
        // Drawing objects go before the context they were used with, and the desktop is reset
        // last.
        release_drawing_objects();
        pw::release_dc({}, screen_);
        current_draw_dc = 0;
        pw::reset_desktop();
        AudioTest::TearDown();
    }
    // A loud first channel and a silent second one.
    static AudioSegment* file(bool stereo, bool open)
    {
        AudioSegment* s = file_with_segment(25600, "F", stereo);
        // 25600 frames over 100 pairs make 256 frames per pair. Each pair is the lowest and then
        // the highest value, here -100 and 100 as signed bytes. Only the first channel is filled
        // in.
        OverviewData* data = alloc_overview(25600, stereo ? 1 : 0);
        for (int e = 0; e < 100; ++e) {
            data->first[2 * e] = static_cast<uint8_t>(-100);
            data->first[2 * e + 1] = 100;
        }
        s->file->overview = data;
        s->file->flags = static_cast<uint8_t>(s->file->flags | kFileOverview);
        if (open) s->file->flags |= kFileOpen;
        else s->file->flags = static_cast<uint8_t>(s->file->flags & ~kFileOpen);
        return s;
    }
    static uint32_t pixel(int x, int y) { return gfx::color_of_pixel(gfx::screen_surface().rgb(x, y)); }
    gfx::DcId screen_;
};

TEST_F(EntryOverviews, OneBandPerChannel)
{
    const ClassicRect bar{10, 10, 109, 49};   // 40 rows: bands of 20 for stereo
    AudioSegment* stereo = file(true, true);
    EXPECT_EQ(draw_entry_overview(stereo->file, bar, kPenBlack), 1);
    // The upper band covers rows 10 to 29. A peak of 100 out of 128 reaches about 8 of the 10 rows
    // on either side of its middle, so 14 and 26 are black while 11 stays background.
    EXPECT_EQ(pixel(50, 14), 0x000000u) << "the loud first channel spans most of the upper band";
    EXPECT_EQ(pixel(50, 26), 0x000000u);
    EXPECT_EQ(pixel(50, 11), sys_color(5));
    EXPECT_EQ(pixel(50, 33), sys_color(5)) << "the silent second band shows the window colour";

    const ClassicRect second{150, 10, 249, 49};
    AudioSegment* mono = file(false, true);
    EXPECT_EQ(draw_entry_overview(mono, second, kPenBlack), 1) << "a segment draws its file's range";
    // One band of 40 rows reaches about 15 rows either side of the middle, so row 43 is black
    // here, where a stereo file would show its second band.
    EXPECT_EQ(pixel(200, 16), 0x000000u) << "a mono file uses the whole height";
    EXPECT_EQ(pixel(200, 43), 0x000000u);

    const ClassicRect third{10, 60, 109, 99};
    AudioSegment* closed = file(false, false);
    // The call returns 0 but still clears the bar: both pixels have the window colour and not the
    // grey ground, and no wave is drawn through the middle.
    EXPECT_EQ(draw_entry_overview(closed->file, third, kPenBlack), 0) << "a file not open in the engine";
    EXPECT_EQ(pixel(50, 80), sys_color(5));
    EXPECT_EQ(pixel(50, 61), sys_color(5));
}

} // namespace
