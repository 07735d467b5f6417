// The arrangement's picture of audio parts: each channel of an event in its half, the part's
// colour behind, selected and outside-list parts, an inverting pen, a tempo change under a part.

#include "audio/tests/audio_fixture.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "audio/files/overview_files.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_messages.h"
#include "audio/tracks/arrangement_audio.h"
#include "editors/arrangement_waveforms.h"
#include "editors/part_drawing.h"
#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "realtime/keld32/time_record.h"
#include "services/memory.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace {

namespace gfx = plat::gfx;
namespace pw = plat::win;

// After a check of the table that turns overview bytes into pixel heights, the cases paint audio
// parts on a headless screen and read the pixels back. The fixture sets up the audio stores, a
// device that answers overview messages, one arrangement and a grey drawing area.
// file_with_overview then supplies peaks from a function, audio_part places them on a track, and
// draw_part_waveforms paints through the global drawing context. The pictures depend on global
// frame type and tempo, so these are set before drawing.
TEST(PeakScaleTable, HalfHeightsForOverviewBytes)
{
    // For height 16 the half height is 8 and the loudest byte gives 7. Bytes up to 31 give 0, and
    // 32 jumps straight to 4, so quiet material is still visible.
    const int16_t* t = peak_scale_table(16);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[31], 0);
    EXPECT_EQ(t[32], 4) << "the first non-zero step is pulled halfway to the half height";
    EXPECT_EQ(t[255], 7);
    for (int i = 1; i < 256; ++i) EXPECT_LE(t[i - 1], t[i]);
    EXPECT_EQ(peak_scale_table(0)[255], 0) << "height 1";
    // The heights go 16, 0, 16, so this fails if the table made for height 0 is still in use.
    EXPECT_EQ(peak_scale_table(16)[32], 4) << "made again for a new height";
}

// Holds what the drawing needs besides the part itself: stores, message handler, screen and global
// drawing state. The screen and the drawing context are made last, and TearDown releases the
// drawing objects and the context before it resets the desktop.
class PartWaveforms : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        // Overview messages go to the real overview code. Everything else is answered with 0, so
        // no sound device is involved.
        device->handler = [](DeviceMessage* m) -> int32_t {
            switch (m->code) {
            case kMsgOpenOverview:
            case kMsgCloseOverview:
            case kMsgOverviewPeaks:
            case kMsgOverviewFlags: return overview_message(m);
            default: return 0;
            }
        };
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        // The pictures are of frame type 0 (1920 subframes a second); a song's start leaves 1.
        frame_type_ = time_record().frameType;
        time_record().frameType = 0;
        ASSERT_TRUE(pw::start_headless(pw::HeadlessConfig{1024, 768, 32}));
        screen_ = pw::get_dc({});
        // The waveform code takes no context as an argument but paints through this global, so it
        // must be set before the first drawing.
        current_draw_dc = screen_.v;
        current_draw_window = {};
        const gfx::GdiId grey = gfx::brush_solid(0x808080);
        // Grey is neither the part's background nor the wave colour, so a pixel that is still grey
        // was never painted.
        gfx::fill_rect(screen_, gfx::Rect{0, 0, 400, 300}, grey);
        gfx::object_delete(grey);
        std::copy(std::begin(kColours), std::end(kColours), saved_);
        std::copy(std::begin(kColours), std::end(kColours), partColours);
    }
    void TearDown() override
    {
        release_drawing_objects();
        pw::release_dc({}, screen_);
        current_draw_dc = 0;
        pw::reset_desktop();
        std::copy(std::begin(saved_), std::end(saved_), partColours);
        time_record().frameType = frame_type_;
        // The overviews were attached by file_with_overview, so they are freed here. Clearing the
        // pointer keeps the teardown that follows from meeting freed memory.
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
            Mfree(f->overview);
            f->overview = nullptr;
        }
        AudioTest::TearDown();
    }
    // A file open in the engine with an overview whose entries of channel c (0, 1) at entry e
    // reach amplitude(c, e) (0..127) up and down.
    static AudioSegment* file_with_overview(int32_t frames, bool stereo, const std::function<int(int, int)>& amplitude,
                                            const char* name = "Take")
    {
        AudioSegment* s = file_with_segment(frames, name, stereo);
        if (s == nullptr) return nullptr;
        OverviewData* data = alloc_overview(frames, stereo ? 1 : 0);
        for (int c = 0; c < (stereo ? 2 : 1); ++c) {
            uint8_t* entries = c == 0 ? data->first : data->second;
            // An entry is two bytes, the low peak and the high peak, hence half as many entries as
            // bytes.
            for (int e = 0; e < data->bytes_per_channel / 2; ++e) {
                const int a = amplitude(c, e);
                // Peaks are signed bytes kept in unsigned ones: an amplitude of 127 is stored as
                // 0x81 and 0x7F.
                entries[2 * e] = static_cast<uint8_t>(-a);
                entries[2 * e + 1] = static_cast<uint8_t>(a);
            }
        }
        s->file->overview = data;
        // Both flags are set by hand because no file is really opened. Without kFileOpen the part
        // would not be drawn at all.
        s->file->flags |= kFileOverview | kFileOpen;
        return s;
    }
    static constexpr uint32_t kColours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    uint32_t saved_[3] = {};
    decltype(time_record().frameType) frame_type_ = 0;
    static uint32_t pixel(int x, int y) { return gfx::color_of_pixel(gfx::screen_surface().rgb(x, y)); }
    gfx::DcId screen_;
};

TEST_F(PartWaveforms, StereoPartsDrawOneChannelPerHalf)
{
    // The upper channel is at full amplitude and the lower one silent, so a mix-up of the halves
    // would show at once.
    AudioSegment* s = file_with_overview(88200, true, [](int c, int) { return c == 0 ? 127 : 0; });
    TrackRecord* t = audio_track(0);
    TrackRecord* p = audio_part(t, 0, 1536, {{0, s->id}});
    // Without the selected flag the background is plain white, which the comparisons below rely
    // on.
    p->flags = 0;
    const ClassicRect box{10, 10, 209, 50};
    EXPECT_EQ(draw_part_waveforms(&box, p, 8, 0, 100000), 1);
    EXPECT_EQ(pixel(12, 10), sys_color(15)) << "the loud upper channel reaches its half's top";
    EXPECT_EQ(pixel(12, 28), sys_color(15));
    EXPECT_EQ(pixel(12, 39), sys_color(15)) << "the lower half's centre line";
    EXPECT_EQ(pixel(12, 45), 0xFFFFFFu) << "the part's colour around it";
    EXPECT_EQ(pixel(12, 10 + 20 + 2), 0xFFFFFFu) << "the silent lower channel draws only its centre";
    EXPECT_EQ(pixel(12, 10 + 20 + 20 - 2), 0xFFFFFFu);
    // 1536 ticks at 8 ticks a pixel are 192 pixels, so the event ends at x = 202. Pixel 204 is
    // still inside the box and must have stayed grey.
    EXPECT_EQ(pixel(10 + 1536 / 8 + 2, 30), 0x808080u) << "nothing beyond the event's end";

    s->file->flags &= static_cast<uint8_t>(~kFileOpen);
    // A fresh box on untouched grey, because in the first box the earlier picture would still be
    // there.
    const ClassicRect second{10, 60, 209, 100};
    draw_part_waveforms(&second, p, 8, 0, 100000);
    EXPECT_EQ(pixel(50, 80), 0x808080u) << "a file not open in the engine is not drawn";
}

// With an inverting pen a pixel painted twice would show the part's colour again: the
// inverted pixels must be exactly those the copying pen paints, at two zooms.
TEST_F(PartWaveforms, AnInvertingPenPaintsEachWavePixelOnce)
{
    // The peaks change from entry to entry within 10 to 126 and 28 to 127, so neighbouring columns
    // differ in height and are never silent.
    auto wave = [](int c, int e) { return c == 0 ? 10 + (e * 7) % 117 : 127 - (e * 3) % 100; };
    AudioSegment* stereo = file_with_overview(88200, true, wave, "Wide");
    TrackRecord* p = audio_part(audio_track(0), 0, 1536, {{0, stereo->id}});
    p->flags = 0;
    // At 4 ticks a pixel the part would be 384 pixels wide and is cut off by the box of 320. At 16
    // it takes 96 pixels and ends inside it.
    for (int16_t ticks_per_pixel : {int16_t{4}, int16_t{16}}) {
        SCOPED_TRACE(testing::Message() << ticks_per_pixel << " ticks a pixel");
        const ClassicRect copied{4, 4, 323, 44};
        const ClassicRect inverted{4, 60, 323, 100};
        draw_part_waveforms(&copied, p, ticks_per_pixel, 0, 100000);
        const gfx::Rop2 old = gfx::set_rop2(screen_, gfx::Rop2::XorPen);
        draw_part_waveforms(&inverted, p, ticks_per_pixel, 0, 100000);
        gfx::set_rop2(screen_, old);
        const uint32_t pen = sys_color(15);
        int painted = 0;
        for (int y = 0; y <= 40; ++y)
            for (int x = copied.left; x <= copied.right; ++x) {
                const bool drawn = pixel(x, copied.top + y) == pen;
                painted += drawn ? 1 : 0;
                // A wave pixel must be white inverted with the pen colour. Any other pixel must
                // match the copied picture, so the background may not be inverted.
                ASSERT_EQ(pixel(x, inverted.top + y), drawn ? (0xFFFFFFu ^ pen) : pixel(x, copied.top + y))
                    << x << "," << y;
            }
        // Guards against two empty pictures, which would agree with each other.
        EXPECT_GT(painted, 400);
    }
}

TEST_F(PartWaveforms, GoldenParts)
{
    auto wave = [](int c, int e) { return c == 0 ? 10 + (e * 5) % 110 : 120 - (e * 3) % 100; };
    AudioSegment* mono = file_with_overview(88200, false, wave, "Mono");
    AudioSegment* stereo = file_with_overview(88200, true, wave, "Wide");
    TrackRecord* t = audio_track(0);
    TrackRecord* m = audio_part(t, 0, 1536, {{0, mono->id}});
    TrackRecord* st = audio_part(t, 3072, 1536, {{0, stereo->id}});
    struct Row {
        TrackRecord* part;
        int16_t ticks_per_pixel;
        uint8_t flags;
        uint8_t colour;
    };
    const Row rows[] = {
        {m, 8, 0, 0},                   // mono
        {m, 4, 0, 0},                   // mono zoomed in
        {st, 8, kRecordSelected, 0},    // stereo selected
        {st, 16, 0, 2},                 // stereo coloured, zoomed out
        {m, 8, kPartEventsOutsideList, 0},
    };
    int16_t y = 4;
    for (const Row& r : rows) {
        r.part->flags = r.flags;
        r.part->colour = r.colour;
        const ClassicRect box{4, y, 323, static_cast<int16_t>(y + 40)};
        // The time window begins at the part's own start, so the stereo part at 3072 also begins
        // at the left edge of its box.
        draw_part_waveforms(&box, r.part, r.ticks_per_pixel, r.part->start, r.part->start + 100000);
        // A box is 41 rows high, which leaves 5 rows of grey between two pictures.
        y = static_cast<int16_t>(y + 46);
    }
    // The same mono part over a tempo map that halves the tempo after one beat.
    use_tempo_map({{0, 120000}, {384, 60000}});
    // The last row left kPartEventsOutsideList on this part.
    m->flags = 0;
    const ClassicRect box{4, y, 323, static_cast<int16_t>(y + 40)};
    draw_part_waveforms(&box, m, 8, 0, 100000);
    // After five rows y is 4 + 5 * 46 = 234, so the compared area is 280 high and stays inside the
    // 400 by 300 grey background.
    wintest::expect_golden(pw::Rect{0, 0, 330, static_cast<int32_t>(y + 46)}, "part_waveforms.png");
}

} // namespace
