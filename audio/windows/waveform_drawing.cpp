/*
 * Draws the waveform of an audio segment from 16-bit samples or from stored peaks, and the small
 * overview of a pool entry. draw_segment_waveform clips the request, chooses the vertical scale
 * and splits the segment where the tempo changes; WavePainter then turns the pixels of a stretch
 * into frames and has the provider load them. WaveColumnReader finds the extremes of a column, and
 * ColumnBatch gathers the columns and paints them when it is destroyed. A load may replace the
 * provider's data and window, so both are looked up again for each column. The batches share
 * static buffers, so two of them must not be filled at the same time.
 */
#include "audio/windows/waveform_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/overview_files.h"
#include "audio/system/time_converter.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/region.h"
#include "platform/gfx/types.h"
#include "shell/drawing/drawing_context.h"
#include "song/time/tempo_map.h"

namespace {

// Up to this many frames per column the column borders are calculated exactly; above it each
// column takes the same whole number of frames.
constexpr int32_t kExactColumnLimit = 512;
constexpr int32_t kFramesPerPeakEntry = 256;

// The upper limit keeps x within 16 bits, since the columns are handed on as int16_t.
int32_t clamp_view_x(int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, 0, 32767)); }

// Measured over ten seconds so that a rate with a fraction keeps one decimal: 2397.6 per second
// becomes 23976 instead of being rounded to 2398.
int32_t ten_second_subframes() { return static_cast<int32_t>(std::lround(subframes_per_second() * 10.0)); }

// One column's extreme values in the data's own units.
struct WaveColumn {
    int32_t high = 0;
    int32_t low = 0;
};

// Holds a reference to the request, which must outlive the reader. The provider is read afresh in
// each call, so a load between two calls is noticed.
class WaveColumnReader {
public:
    explicit WaveColumnReader(const DrawRequest& request) : r_(request) {}

    // The values of data frames first .. end (exclusive), all inside the provider's window.
    bool read(int32_t first, int32_t end, WaveColumn& out) const
    {
        const WaveformProvider& p = *r_.provider;
        if (r_.data_kind == kWaveformSamples) {
            const auto* samples = reinterpret_cast<const int16_t*>(p.data);
            // The end is cut to the loaded window, but the start is not checked: the caller must
            // pass a first frame that lies inside it.
            end = std::min(end, p.window_start + p.window_frames);
            if (end <= first) return false;
            // The limits start reversed, so the first sample sets both. A sample of -32768 counts
            // as -32767, which gives both directions the same reach.
            int32_t high = -32767, low = 32767;
            for (int32_t f = first; f < end; ++f) {
                const int32_t v = std::max<int32_t>(samples[f - p.window_start], -32767);
                high = std::max(high, v);
                low = std::min(low, v);
            }
            out = {high, low};
            return true;
        }
        // Entries are counted from the provider's base, while p.data begins with the entry that
        // holds window_start. With base 0 and a window from 512, frame 1000 lies in entry 3 and
        // the window begins with entry 2, so index 1 is read.
        const int32_t window_entry = (p.base + p.window_start) / kFramesPerPeakEntry;
        const int32_t last_entry = (p.base + p.window_start + p.window_frames - 1) / kFramesPerPeakEntry;
        const int32_t from = (p.base + first) / kFramesPerPeakEntry;
        // At least one frame is assumed, so a column narrower than an entry still finds its peak:
        // frames 300 to 310 all lie in entry 1.
        const int32_t to = std::min(last_entry, (p.base + std::max(first + 1, end) - 1) / kFramesPerPeakEntry);
        if (to < from) return false;
        if (r_.entry_kind == kTwoByteEntries) {
            // Both bytes of every entry, as one run of signed bytes.
            const auto* bytes = reinterpret_cast<const int8_t*>(p.data) + 2 * (from - window_entry);
            const int32_t n = 2 * (to - from + 1);
            int8_t high = -128, low = 127;
            for (int32_t i = 0; i < n; ++i) {
                high = std::max(high, bytes[i]);
                low = std::min(low, bytes[i]);
            }
            out = {high, low};
            return true;
        }
        int32_t peak = 0;
        for (int32_t e = from; e <= to; ++e) peak = std::max<int32_t>(peak, p.data[e - window_entry]);
        // The peak is an index into a table of pixel heights and has no sign, so the column
        // reaches equally far up and down. Without a table it shrinks to the centre line.
        const int32_t half = r_.peak_table != nullptr ? r_.peak_table[peak] : 0;
        out = {half, -half};
        return true;
    }

    // Pixels of a value (the peak table's values are pixels already). The 129 magnitudes of
    // two-byte entries are divided once per scale, not twice per column.
    int32_t pixels(int32_t value, int32_t scale) const
    {
        if (r_.data_kind != kWaveformSamples && r_.entry_kind == kOneByteEntries) return value;
        if (scale == 0) return 0;
        // 128 is the largest magnitude of a signed byte, from -128. The table is shared by all
        // readers and refilled when the scale changes; its first scale of 0 can match no request,
        // because 0 has already returned above.
        if (r_.data_kind != kWaveformSamples && value >= 0 && value <= 128) {
            static int32_t table_scale = 0;
            static int32_t table[129];
            if (table_scale != scale) {
                for (int32_t v = 0; v <= 128; ++v) table[v] = static_cast<int32_t>(int64_t{v} * 1000 / scale);
                table_scale = scale;
            }
            return table[value];
        }
        // The scale is a divisor for thousandths. For two-byte entries in a height of 100 it is
        // 2560, so 128 becomes 128000 / 2560 = 50 pixels, half the height.
        return static_cast<int32_t>(int64_t{value} * 1000 / scale);
    }

private:
    const DrawRequest& r_;
};

// The columns of one stretch, drawn in one call. With a thin solid pen and no scaling, each
// row's runs of touching columns become one level line: every pixel is still painted once,
// so the picture is the same as a vertical line per column under any raster operation, and
// the device paints a few spans instead of one pixel per column and row.
class ColumnBatch {
public:
    ColumnBatch() : scaled_(scaling_is_active()) {}
    ~ColumnBatch() { flush(); }

    void add(int16_t x, int16_t y1, int16_t y2)
    {
        // The ends are ordered first, because as_rows, the row loop and the extra pixel at the
        // bottom rely on top being above bottom.
        if (y1 > y2) std::swap(y1, y2);
        if (!scaled_) {
            columns().push_back(Column{x, y1, y2});
            return;
        }
        const ClassicPoint a = transformed_point(ClassicPoint{x, y1});
        const ClassicPoint b = transformed_point(ClassicPoint{x, y2});
        columns().push_back(Column{a.x, a.y, b.y});
    }

    // Draws what was added; the current position ends where the last column's line ended.
    void flush()
    {
        std::vector<Column>& c = columns();
        if (c.empty()) return;
        const plat::gfx::DcId dc = draw_device();
        std::vector<plat::gfx::Point>& p = points();
        p.clear();
        plat::gfx::LogPen pen;
        if (as_rows(dc, &pen)) {
            // The rows to visit run from the highest top to the lowest bottom of the columns in
            // the batch.
            int32_t low = c[0].top, high = c[0].bottom;
            for (const Column& k : c) {
                low = std::min(low, k.top);
                high = std::max(high, k.bottom);
            }
            for (int32_t y = low; y <= high; ++y)
                for (size_t i = 0; i < c.size();) {
                    if (y < c[i].top || y > c[i].bottom) {
                        ++i;
                        continue;
                    }
                    // The run grows while the next column touches the last one and covers this
                    // row. Columns 10, 11 and 12 covering rows 3-5, 4-5 and 3-5 give two spans in
                    // row 3, 10-11 and 12-13, and one span 10-13 in row 4.
                    size_t j = i + 1;
                    while (j < c.size() && c[j].x == c[j - 1].x + 1 && y >= c[j].top && y <= c[j].bottom) ++j;
                    p.push_back(plat::gfx::Point{c[i].x, y});
                    p.push_back(plat::gfx::Point{c[j - 1].x + 1, y});
                    i = j;
                }
            // Once the region is painted the points are dropped, so the lines below do not paint
            // the same pixels again; under an inverting raster operation that would undo the
            // picture. If painting failed, the same points are drawn as level lines.
            if (paint_rows(dc, pen.color)) p.clear();
        } else {
            for (const Column& k : c) {
                p.push_back(plat::gfx::Point{k.x, k.top});
                // The end point of a line is not painted, so it goes one further. A column with
                // equal top and bottom still gives one pixel this way.
                p.push_back(plat::gfx::Point{k.x, k.bottom + 1});
            }
        }
        std::vector<uint32_t>& n = counts();
        n.assign(p.size() / 2, 2);
        if (!p.empty()) plat::gfx::poly_polyline(dc, p, n);
        // Set explicitly, so the position is the same whether rows, lines or a region were drawn.
        plat::gfx::move_to(dc, plat::gfx::Point{c.back().x, c.back().bottom + 1});
        // Emptying the vector keeps its memory for the next stretch, and makes a second flush,
        // such as the destructor's, do nothing.
        c.clear();
    }

private:
    struct Column {
        int32_t x, top, bottom;
    };
    const bool scaled_;   // the drawing context scales what it draws

    // Rows paint the same pixels only with a thin solid pen and columns whose x ascend.
    bool as_rows(plat::gfx::DcId dc, plat::gfx::LogPen* pen) const
    {
        if (scaled_) return false;
        if (!plat::gfx::pen_info(plat::gfx::current_object(dc, plat::gfx::ObjKind::Pen), pen)) return false;
        // A wider pen would cover more than the column's own pixels, and a pattern would leave
        // gaps that level lines place differently.
        if (pen->style != plat::gfx::PenStyle::Solid || pen->width > 1) return false;
        const std::vector<Column>& c = columns();
        // Equal or falling x could make columns overlap. Separate lines would paint such a pixel
        // twice, a joined row just once.
        for (size_t i = 1; i < c.size(); ++i)
            if (c[i].x <= c[i - 1].x) return false;
        return true;
    }

    // The rows' spans as one region in a brush of the pen's colour, with the DC's raster
    // operation as the lines have it: the device sets up once for all of them. False when
    // the region or the brush could not be had (the lines are drawn then).
    static bool paint_rows(plat::gfx::DcId dc, plat::gfx::ColorRef colour)
    {
        namespace pg = plat::gfx;
        // The points come in pairs from flush, row by row and from left to right: the first gives
        // y and the start, the second the end, which is not included.
        std::vector<pg::Span> spans;
        spans.reserve(points().size() / 2);
        for (size_t i = 0; i + 1 < points().size(); i += 2)
            spans.push_back(pg::Span{points()[i].y, points()[i].x, points()[i + 1].x});
        const pg::GdiId region = pg::rgn_from(pg::Region::from_spans(std::move(spans)));
        const pg::GdiId brush = region.v != 0 ? pg::brush_solid(colour) : pg::GdiId{};
        bool painted = false;
        if (brush.v != 0) {
            const pg::GdiId old = pg::select(dc, brush);
            painted = pg::paint_rgn(dc, region);
            // The old brush goes back into the device context before ours is deleted, as an object
            // must not be deleted while it is selected.
            pg::select(dc, old);
            pg::object_delete(brush);
        }
        if (region.v != 0) pg::object_delete(region);
        return painted;
    }

    // Kept between stretches so that a redraw does not allocate per part.
    static std::vector<Column>& columns()
    {
        static std::vector<Column> kept;
        return kept;
    }
    static std::vector<plat::gfx::Point>& points()
    {
        static std::vector<plat::gfx::Point> kept;
        return kept;
    }
    static std::vector<uint32_t>& counts()
    {
        static std::vector<uint32_t> kept;
        return kept;
    }
};

// Carries what stays the same between the stretches of one drawing, plus done, which tells the
// caller to stop. The right edge of visible is still part of the picture, hence the + 1 in
// stretch.
struct WavePainter {
    const WaveformView& view;
    const DrawRequest& request;
    ClassicRect visible;
    int32_t centre;
    int32_t scale;
    bool done = false;   // the segment's frames are drawn to their end

    // One stretch of song positions a .. b; false when the provider refused.
    bool stretch(int32_t a, int32_t b)
    {
        const int32_t visible_end = visible.right + 1;
        a = std::max(a, view.x_to_position(visible.left));
        b = std::min(b, view.x_to_position(visible_end));
        const int32_t left = std::max<int32_t>(clamp_view_x(view.position_to_x(a)), visible.left);
        const int32_t right = std::min<int32_t>(clamp_view_x(view.position_to_x(b)), visible_end);
        // A stretch outside the visible part is no failure; true lets the caller go on to the next
        // one.
        if (left >= right) return true;
        const int32_t start_time = view.position_to_time(request.position);
        // Frames are counted from the segment's start. Rounding to whole pixels can put the left
        // edge just before it, so f0 may be negative and is raised to 0 where data is read.
        const int32_t f0 = subframes_to_frames(view.x_to_time(left) - start_time, request.rate);
        const int32_t count = subframes_to_frames(view.x_to_time(right) - view.x_to_time(left), request.rate);
        const int32_t offset = request.frame_offset;
        // Like frame and column_end below, this includes the offset into the source data. It ends
        // at the segment's last frame even if the view goes further.
        const int32_t end = std::min(f0 + count, request.frames) + offset;
        const int32_t columns = right - left;
        WaveformProvider& p = *request.provider;
        if (p.load(&p, std::max(f0, 0) + offset, count) == 0) return false;
        ColumnBatch lines;
        WaveColumnReader reader(request);
        WaveColumn last;
        // Zoomed in far, the first columns may get no frame of their own. The two frames before
        // supply their values, provided the loaded window reaches back that far.
        if (request.data_kind == kWaveformSamples && f0 + offset - 2 >= p.window_start)
            reader.read(f0 + offset - 2, f0 + offset, last);
        const bool exact = columns > 0 && count / columns <= kExactColumnLimit;
        const int32_t average = columns > 0 ? count / columns : 0;
        int32_t frame = std::max(f0, 0) + offset;
        int32_t column_end = f0 + offset;
        for (int32_t column = 0, x = left; x < right && frame < end; ++column, ++x) {
            // Exact borders are calculated from the start, so rounding does not add up: 1000
            // frames over 300 columns end the first three at 3, 7 and 10. The other way adds the
            // same average each time.
            column_end = exact ? f0 + offset + mul_div_nearest(count, column + 1, columns) : column_end + average;
            column_end = std::min(column_end, end);
            // The column leaves the loaded window, so the rest is requested from the current frame
            // on. The provider may deliver less than asked, and this can happen several times in
            // one stretch.
            if (column_end > frame && (frame < p.window_start || column_end > p.window_start + p.window_frames)) {
                if (p.load(&p, frame, end - frame) == 0) return false;
                // The new window must at least contain the current frame, or the reader would
                // index outside the data. The columns gathered so far are still painted, as the
                // batch flushes when it is destroyed.
                if (frame < p.window_start || frame >= p.window_start + p.window_frames) return false;
            }
            WaveColumn values;
            // A column without new frames repeats the previous values, so the waveform has no
            // holes when there are more pixels than frames.
            if (column_end > frame && reader.read(frame, column_end, values)) last = values;
            // Limiting high to 0 and above and low to 0 and below makes every column touch the
            // centre line. With centre 49, scale 2560, high 64 and low -128 the column runs from
            // 49 - 25 = 24 to 49 + 50 = 99.
            const int32_t top = centre - reader.pixels(std::max(last.high, 0), scale);
            const int32_t bottom = centre + reader.pixels(std::abs(std::min(last.low, 0)), scale);
            lines.add(static_cast<int16_t>(x), static_cast<int16_t>(top), static_cast<int16_t>(bottom));
            // The maximum keeps frame from moving back while a negative f0 leaves the first column
            // ends before the segment.
            frame = std::max(frame, column_end);
        }
        if (frame >= request.frames + offset) done = true;
        return true;
    }
};

} // namespace

// ticks_per_pixel is used as a divisor, so it is raised to at least 1.
TickScaleView::TickScaleView(int32_t left, int32_t origin, int32_t ticks_per_pixel)
    : left_(left), origin_(origin), ticks_per_pixel_(std::max(1, ticks_per_pixel))
{
}

int32_t TickScaleView::x_to_position(int32_t x) const
{
    return static_cast<int32_t>(std::clamp<int64_t>(origin_ + int64_t{x - left_} * ticks_per_pixel_, INT32_MIN, INT32_MAX));
}

int32_t TickScaleView::position_to_x(int32_t position) const
{
    // A position maps to the pixel that contains it, not back to the same tick: with left 10,
    // origin 0 and 8 ticks per pixel, position 20 gives x 12, and x 12 gives position 16.
    return static_cast<int32_t>(std::clamp<int64_t>(left_ + (int64_t{position} - origin_) / ticks_per_pixel_, -32767, 32767));
}

int32_t TickScaleView::position_to_time(int32_t position) const
{
    return song_time.ticks_to_time != nullptr ? song_time.ticks_to_time(std::max(position, 0)) : 0;
}

int32_t TickScaleView::x_to_time(int32_t x) const { return position_to_time(x_to_position(x)); }

// The factor 10 matches the ten-second divisor. At 2400 subframes per second and a rate of 44100,
// 2400 subframes give 2400 * 44100 * 10 / 24000 = 44100 frames. The product is formed in 64 bits
// because it soon exceeds 32.
int32_t subframes_to_frames(int32_t subframes, int32_t rate)
{
    return static_cast<int32_t>(int64_t{subframes} * rate * 10 / ten_second_subframes());
}

// Overwrites the whole provider, so nothing of an earlier window remains. The stream is just
// stored; closing it stays with whoever opened it.
void init_data_provider(WaveformProvider* provider, WaveformLoad load, const uint8_t* data, int32_t frames,
                        AudioStreamHandle* stream)
{
    *provider = WaveformProvider{0, frames, data, load, stream, 0};
}

void draw_segment_waveform(const WaveformView& view, const DrawRequest& request, const ClassicRect& rect,
                           const ClassicRect& clip, const TempoWalker* walker)
{
    ClassicRect visible = clip;
    if (!intersect_rect(rect, visible) || request.provider == nullptr || request.provider->load == nullptr) return;
    // Height and centre come from the full rectangle, not the clipped one, so a partial redraw
    // meets the existing picture exactly.
    const int32_t height = rect.bottom - rect.top;
    if (height <= 0) return;
    // Chosen so that full level fills half the height: 32768 * 1000 / (65536000 / height) and 128
    // * 1000 / (256000 / height) both come to about height / 2.
    const int32_t scale = request.data_kind == kWaveformSamples     ? 65536000 / height
                          : request.entry_kind == kTwoByteEntries ? 256000 / height
                                                                  : 512000 / height;
    WavePainter painter{view, request, visible, rect.top + height / 2 - 1, scale};
    const int32_t start = request.position;
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{start} + request.length, INT32_MAX));
    const bool mapped = song_time.tempo_map_in_use != 0 && current_tempo_map() != nullptr;
    // Within a stretch the frames are spread evenly over the pixels. That holds for the whole
    // segment if the view is linear in time or no tempo map applies; otherwise each tempo needs
    // its own stretch.
    if (view.real_time_scale() || !mapped) {
        painter.stretch(start, end);
        return;
    }
    TempoWalker w{};
    // The walker is copied, so seeking does not move the caller's. Without a usable one the search
    // begins at the start of the map.
    if (walker != nullptr && walker->current != nullptr)
        w = *walker;
    else
        tempo_walker_init(&w, &song_time, 0);
    tempo_walker_seek_ticks(&w, start);
    if (w.current == nullptr) {
        painter.stretch(start, end);
        return;
    }
    for (;;) {
        const int32_t a = std::max(w.start_ticks, start);
        const int32_t b = std::min(w.end_ticks, end);
        // A refusal by the provider ends the drawing, as later tempo sections would need the same
        // data source.
        if (a < b && !painter.stretch(a, b)) return;
        if (painter.done || w.next == nullptr || w.end_ticks >= end) return;
        const int32_t next = w.end_ticks;
        tempo_walker_seek_ticks(&w, next);
        if (w.start_ticks < next) return;   // a map that does not ascend
    }
}

AudioStreamHandle* open_overview_reader(AudioFileRecord* file, int16_t channel)
{
    // Gives nullptr unless the file is open. The read and close functions below accept that, so
    // callers can pass the result on unchecked.
    if (file == nullptr || (file->flags & kFileOpen) == 0) return nullptr;
    return open_overview_stream(file, 0, channel);
}

// On entry frames holds the number wanted, afterwards the number available, which is 0 without a
// stream.
const uint8_t* read_overview_peaks(AudioStreamHandle* stream, int32_t first, int32_t* frames)
{
    if (stream == nullptr) {
        *frames = 0;
        return nullptr;
    }
    return get_overview_peaks(stream, first, frames);
}

// Has the form of a provider's load function, for peaks from an overview stream. first is relative
// to the provider's base, and so is the window it stores. The provider changes only on success, so
// after a refusal its data and window still belong together.
int16_t load_overview_window(WaveformProvider* p, int32_t first, int32_t count)
{
    int32_t frames = count;
    const uint8_t* peaks = read_overview_peaks(p->stream, p->base + first, &frames);
    if (peaks == nullptr || frames <= 0) return 0;
    p->data = peaks;
    p->window_start = first;
    p->window_frames = frames;
    return 1;
}

void close_overview_reader(AudioStreamHandle* stream)
{
    if (stream != nullptr) close_overview_stream(stream);
}

// Draws a segment's own range or a whole file, one band per channel. Returns 0 if at least one
// channel had no usable peaks; its band is then filled, while the others are still drawn.
int16_t draw_entry_overview(void* entry, const ClassicRect& rect, int16_t pen)
{
    AudioFileRecord* file = nullptr;
    int32_t first = 0, frames = 0;
    if (is_audio_segment(entry) != 0) {
        auto* segment = static_cast<AudioSegment*>(entry);
        file = segment->file;
        first = segment->start;
        frames = segment->end - segment->start;
    } else {
        file = static_cast<AudioFileRecord*>(entry);
        frames = file != nullptr ? file->length : 0;
    }
    const int16_t channels = file != nullptr && (file->flags2 & kFileStereo) != 0 ? 2 : 1;
    // The bottom row belongs to the rectangle, hence the + 1: rows 0 to 39 in stereo give two
    // bands of 20, 0 to 19 and 20 to 39.
    const int32_t band = (rect.bottom + 1 - rect.top) / channels;
    int16_t result = 1;
    select_pen(pen);
    for (int16_t i = 0; i < channels; ++i) {
        const int32_t top = rect.top + i * band;
        const ClassicRect r{rect.left, static_cast<int16_t>(top), rect.right, static_cast<int16_t>(top + band - 1)};
        AudioStreamHandle* stream = open_overview_reader(file, static_cast<int16_t>(i + 1));
        int32_t count = frames;
        const uint8_t* peaks = read_overview_peaks(stream, first, &count);
        // count may have been lowered by the read, so it is checked along with the pointer. Peaks
        // of another entry kind are not drawn here.
        if (peaks != nullptr && count > 0 && overview_stream_flags(stream) == kTwoByteEntries) {
            // An entry stands for 256 frames and has two bytes, so one byte is passed for every
            // 128 frames. The rectangle's right and bottom get + 1 because here they are not
            // included.
            draw_overview(draw_device(), plat::gfx::Rect{r.left, r.top, r.right + 1, r.bottom + 1}, peaks, count / 128);
        } else {
            fill_rect_window(r);
            result = 0;
        }
        close_overview_reader(stream);
    }
    return result;
}

void draw_item_frame(const ClassicRect& item)
{
    set_draw_mode(0);
    // The copy is grown by one pixel on each side, so the frame lies around the item and does not
    // cover its edge.
    ClassicRect r = item;
    inset_rect(r, -1);
    draw_rect_outline(r);
}
