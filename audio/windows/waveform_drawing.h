#pragma once
// Waveforms of audio segments: drawn column by column into a rectangle of a time-scaled view
// from 16-bit samples or from a file's overview entries, and a file's or segment's whole
// overview drawn into a plain rectangle (the pool's range bars).
//
// The view maps x to song positions (ticks) and real time (SMPTE subframes). A view whose
// scale runs in real time is drawn in one go; any other is drawn tempo stretch by tempo
// stretch, since ticks map linearly onto frames only within one tempo. The data come through
// a provider that loads a window of frames on request, so that long segments are read in
// pieces. Lines are drawn with the pen selected into the classic drawing layer.
// User-interface thread only.

#include <cstdint>

#include "song/model/classic_geometry.h"

struct AudioFileRecord;
struct AudioSegment;
struct DevicePath;
using AudioStreamHandle = DevicePath;
struct TempoWalker;

// The scale mapping of the view a waveform is drawn into.
class WaveformView {
public:
    virtual ~WaveformView() = default;
    virtual int32_t x_to_position(int32_t x) const = 0;
    virtual int32_t position_to_x(int32_t position) const = 0;
    // Real time in subframes.
    virtual int32_t position_to_time(int32_t position) const = 0;
    virtual int32_t x_to_time(int32_t x) const = 0;
    virtual bool real_time_scale() const = 0;
};

// A view in ticks: x = left + (position - origin) / ticks per pixel, real time through the
// song's tempo map.
class TickScaleView : public WaveformView {
public:
    TickScaleView(int32_t left, int32_t origin, int32_t ticks_per_pixel);
    int32_t x_to_position(int32_t x) const override;
    int32_t position_to_x(int32_t position) const override;
    int32_t position_to_time(int32_t position) const override;
    int32_t x_to_time(int32_t x) const override;
    bool real_time_scale() const override { return false; }

private:
    int32_t left_;
    int32_t origin_;
    int32_t ticks_per_pixel_;
};

struct WaveformProvider;
// Makes frames first .. first + count of the data available; 0 when it cannot.
using WaveformLoad = int16_t (*)(WaveformProvider* provider, int32_t first, int32_t count);

struct WaveformProvider {
    int32_t window_start;       // frame at which the loaded window starts
    int32_t window_frames;
    const uint8_t* data;        // the window's first data
    WaveformLoad load;
    AudioStreamHandle* stream;  // the overview stream the load function reads
    int32_t base;               // file frame of the provider's frame 0 (overview alignment)
};

constexpr int16_t kWaveformSamples = 1;     // DrawRequest::data_kind
constexpr int16_t kTwoByteEntries = 1;      // DrawRequest::entry_kind
constexpr int16_t kOneByteEntries = 0;

struct DrawRequest {
    int16_t data_kind;          // kWaveformSamples, else overview entries
    const uint8_t* data;        // the segment's first data
    int32_t frame_offset;       // added to every frame position of the data
    int32_t rate;
    int32_t frames;
    int32_t position;           // song position of the segment's start, ticks
    int32_t length;             // ticks
    WaveformProvider* provider;
    const int16_t* peak_table;  // 256 half heights for one-byte entries
    int16_t entry_kind;         // kTwoByteEntries or kOneByteEntries
};

void init_data_provider(WaveformProvider* provider, WaveformLoad load, const uint8_t* data, int32_t frames,
                        AudioStreamHandle* stream);

// Draws the request's waveform into the rectangle, clipped to the clip rectangle. A walker
// that is set up already is taken as the tempo iteration to follow (it is not changed).
void draw_segment_waveform(const WaveformView& view, const DrawRequest& request, const ClassicRect& rect,
                           const ClassicRect& clip, const TempoWalker* walker);

// An overview stream of one channel (1 first, 2 second) of a file open in the engine, else null.
AudioStreamHandle* open_overview_reader(AudioFileRecord* file, int16_t channel);
// The peaks of *frames frames from the first; *frames gets the count available.
const uint8_t* read_overview_peaks(AudioStreamHandle* stream, int32_t first, int32_t* frames);
// The provider's load function over an overview stream (the provider's stream and base).
int16_t load_overview_window(WaveformProvider* p, int32_t first, int32_t count);
void close_overview_reader(AudioStreamHandle* stream);

// A file's (or a segment's) overview, one band per channel, with the pen (a classic pen
// index). 1, or 0 when a channel had no overview (its band is filled with the window colour).
int16_t draw_entry_overview(void* entry, const ClassicRect& rect, int16_t pen);

// The frame of a framed dialog item: the outline one pixel outside the item's rectangle.
void draw_item_frame(const ClassicRect& item);

// Real time in subframes to frames at a rate, by the song's frame type.
int32_t subframes_to_frames(int32_t subframes, int32_t rate);
