/*
 * Draws the audio events of one part from their stored overview peaks. draw_part_waveforms walks
 * the part's packed events, opens a reader for each channel, reads the peaks, fills the event's
 * span and hands one draw request per channel band to the waveform drawing code. Each request
 * carries the lookup table from peak_scale_table, which lives in static storage and is rebuilt in
 * place, so a pointer from an earlier call sees the new height's values. An event whose segment,
 * file, reader or peaks cannot be had is skipped and the walk goes on.
 */
#include "editors/arrangement_waveforms.h"

#include <algorithm>

#include "audio/audio_data_layer.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/system/tick_conversion.h"
#include "audio/tracks/arrangement_audio.h"
#include "audio/tracks/audio_events.h"
#include "audio/windows/waveform_drawing.h"
#include "editors/part_drawing.h"
#include "shell/drawing/drawing_context.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"

// Entry i starts as i x (height / 2) / 256, and a nonzero entry then moves halfway towards half
// the height, which lifts quiet peaks. Height 100 gives step 50: entry 128 is 25, then 25 + 12 =
// 37, while entry 1 stays 0.
const int16_t* peak_scale_table(int16_t height)
{
    static int16_t table[256];
    static int16_t made_for = -1;
    height = std::max<int16_t>(1, height);
    if (height == made_for) return table;
    const int32_t step = height >> 1;
    int32_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        int32_t v = sum >> 8;
        if (v != 0) v = v + ((step - v) >> 1);
        table[i] = static_cast<int16_t>(v);
        sum += step;
    }
    made_for = height;
    return table;
}

int16_t draw_part_waveforms(const ClassicRect* rect, TrackRecord* part, int16_t ticks_per_pixel, int32_t left,
                            int32_t right)
{
    if (rect == nullptr || part == nullptr || part->data == nullptr) return 1;
    const ClassicRect r = *rect;
    const int32_t t = std::max<int32_t>(1, ticks_per_pixel);
    for (PackedEvent* ev = find_packed_event_by_status(part->data, kAudioStatus); ev != nullptr;
         ev = find_packed_event_by_status(packed_next(ev), kAudioStatus)) {
        const int32_t e = part->start + packed_position(*ev);
        // Ending the walk here relies on the packed events lying in order of position.
        if (e >= right) break;
        AudioSegment* s = find_event_segment(ev, part);
        if (s == nullptr || s->file == nullptr) continue;
        AudioStreamHandle* readers[2] = {open_overview_reader(s->file, 1), nullptr};
        if (readers[0] == nullptr) continue;
        // The second reader may fail to open; the event is then drawn as a single band of full
        // height.
        if ((s->file->flags2 & kFileStereo) != 0) readers[1] = open_overview_reader(s->file, 2);
        const int channels = readers[1] != nullptr ? 2 : 1;
        const uint8_t* peaks[2] = {};
        int32_t counts[2] = {};
        bool ok = true;
        for (int c = 0; c < channels; ++c) {
            counts[c] = s->end - s->start;
            // The count goes in as the frames wanted and is passed by address; the value left
            // there is what the provider gets below.
            peaks[c] = read_overview_peaks(readers[c], s->start, &counts[c]);
            ok = ok && peaks[c] != nullptr;
        }
        if (ok) {
            const int32_t h = channels == 2 ? (r.bottom - r.top) / 2 : r.bottom - r.top;
            const int16_t* table = peak_scale_table(static_cast<int16_t>(std::clamp<int32_t>(h, 1, INT16_MAX)));
            const int32_t l = std::max(part->start, left);
            const TickScaleView view(r.left, l, t);
            const int32_t rate = s->rate != 0 ? s->rate : device_sample_rate(s->key);
            const int32_t length = sample_length_in_ticks(e, s->end - s->start, rate);
            auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32767, 32767)); };
            // Worked in 64 bits and held to 16-bit range, since ClassicRect keeps 16-bit edges.
            // With r.left 10, l 960 and t 24, an event at 1200 lasting 480 ticks runs from 10 +
            // 240 / 24 = 20 to 10 + 720 / 24 = 40.
            const int32_t x1 = std::max<int32_t>(r.left, clamp(r.left + (int64_t{e} - l) / t));
            const int32_t x2 = std::min<int32_t>(r.right, clamp(r.left + (int64_t{e} + length - l) / t));
            if (x1 < r.right && r.left < x2) {
                const ClassicRect range{static_cast<int16_t>(x1), r.top, static_cast<int16_t>(x2), r.bottom};
                if ((part->flags & kPartEventsOutsideList) != 0) {
                    select_brush(kBrushLightGrey);
                } else {
                    // Colours count from 1, so colour 1 takes entry 0; 0 or a number past
                    // kPartColours gives white.
                    set_current_color(part->colour >= 1 && part->colour <= kPartColours ? partColours[part->colour - 1]
                                                                                      : 0xFFFFFFu);
                    select_brush(kBrushCurrentColor);
                }
                fill_rect(range);
                if ((part->flags & kRecordSelected) != 0) {
                    ClassicRect inner = range;
                    if (inner.left == r.left) ++inner.left;
                    if (inner.right == r.right) --inner.right;
                    --inner.bottom;
                    fill_rect_black(inner);
                    select_pen(kPenWhite);
                } else if (part->colour != 0 || (part->flags & kPartEventsOutsideList) != 0) {
                    select_pen(kPenWhite);
                } else {
                    select_solid_pen(sys_color(15), 1);
                }
                for (int c = 0; c < channels; ++c) {
                    WaveformProvider provider;
                    init_data_provider(&provider, load_overview_window, peaks[c], counts[c], readers[c]);
                    provider.base = s->start;
                    DrawRequest request{};
                    request.data_kind = 0;
                    request.data = peaks[c];
                    request.rate = rate;
                    request.frames = s->end - s->start;
                    request.position = e;
                    request.length = length;
                    request.provider = &provider;
                    request.peak_table = table;
                    request.entry_kind = overview_stream_flags(readers[c]) == kTwoByteEntries ? kTwoByteEntries
                                                                                               : kOneByteEntries;
                    ClassicRect band = r;
                    if (channels == 2) {
                        const int32_t half = (r.bottom - r.top) / 2;
                        band.top = static_cast<int16_t>(r.top + c * half);
                        band.bottom = static_cast<int16_t>(band.top + half);
                    }
                    draw_segment_waveform(view, request, band, range, nullptr);
                }
            }
            left = l;
        }
        // Reached whether or not the peaks were read. The readers must stay open until both bands
        // are drawn, because the providers fetch through them.
        for (AudioStreamHandle* reader : readers) close_overview_reader(reader);
    }
    return 1;
}
