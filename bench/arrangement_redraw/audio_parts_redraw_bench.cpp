// The arrangement window of a song of 64 audio tracks with 20 stereo parts each, filling the
// document area of a 1024x768 headless desktop, invalidated whole and painted: the track list,
// the ruler and every visible part with its two waveform halves drawn from the files'
// overviews. The peer is the same window with the waveforms left out (the part boxes and
// names alone), in the same run: the ratio is what the waveforms cost. The counter
// tick_share_pct gives the paint as a share of the 40 ms frame tick on which the program
// redraws (the goal is under 25%), from the thread's processor time, so that other work on
// a shared machine does not count; parts_shown counts the parts in the visible rows and time
// range.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "thread_time.h"
#include "bench/part_editor/headless_frame.h"
#include "audio/tracks/arrangement_audio.h"
#include "editors/arrangement_waveforms.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/channel_records.h"
#include "audio/files/overview_files.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/editor_links.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "platform/base/paths.h"
#include "platform/win/host/headless.h"
#include "platform/win/painting/paint.h"
#include "platform/win/win.h"
#include "platform/win/windows/window.h"
#include "ratios.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/time/tempo_map.h"

namespace {

namespace pw = plat::win;

constexpr double kFrameTick = 0.040;  // seconds between the program's redraws
constexpr int16_t kDeviceKey = 6;
constexpr int16_t kTracks = 64;
constexpr int kPartsPerTrack = 20;
constexpr int kFiles = 20;
constexpr int32_t kBar = 1536;
constexpr int32_t kFileFrames = 4 * 44100;  // four seconds: two bars at 120 beats a minute

// The device answers the overview messages from the files' overview data in memory.
int32_t device_handler(DeviceMessage* m)
{
    switch (m->code) {
    case kMsgOpenOverview:
    case kMsgCloseOverview:
    case kMsgOverviewPeaks:
    case kMsgOverviewFlags: return overview_message(m);
    case kMsgOpenInEngine:
    case kMsgSongChanged: return 1;
    default: return 0;
    }
}

// A stereo file open in the engine with its whole-file segment and an overview of a wave
// whose two channels differ.
AudioSegment* stereo_file(int index)
{
    static char buffer[261];
    std::snprintf(buffer, sizeof buffer, "C:\\audio\\Take%d.wav", index);
    DevicePath path{find_device(kDeviceKey), buffer};
    AudioSegment* s = create_audio_file_with_segment(kDeviceKey, kFileFrames, &path, 1, 1);
    if (s == nullptr) return nullptr;
    OverviewData* data = alloc_overview(kFileFrames, 1);
    for (int c = 0; c < 2; ++c) {
        uint8_t* entries = c == 0 ? data->first : data->second;
        for (int e = 0; e < data->bytes_per_channel / 2; ++e) {
            const int a = c == 0 ? 10 + (e * 5 + index) % 110 : 120 - (e * 3 + index) % 100;
            entries[2 * e] = uint8_t(-a);
            entries[2 * e + 1] = uint8_t(a);
        }
    }
    s->file->overview = data;
    s->file->flags |= kFileOverview | kFileOpen;
    return s;
}

TrackRecord* add_audio_track(int16_t slot, int16_t number)
{
    TrackRecord source = track_template;
    source.track_class = kTrackClassAudio;
    source.device = kDeviceKey;
    source.channel = int8_t(number % 8);
    std::snprintf(source.name, kTrackNameBytes, "Audio %d", number + 1);
    return new_track(&source, slot, int16_t(count_tracks(slot) + 1));
}

// A part holding one audio event of the segment at its start: the event, its continuation
// with the segment id and the end mark.
void add_audio_part(int16_t slot, int16_t track, int32_t start, const AudioSegment* segment, int index)
{
    TrackRecord* t = get_track(track, slot);
    TrackRecord* p = alloc_track();
    *p = *t;
    p->next = p->prev = p->part_back = p->part_next = nullptr;
    p->extensions = nullptr;
    p->start = start;
    p->length = 2 * kBar;
    std::snprintf(p->name, kTrackNameBytes, "Take%d", index);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent event{};
    event.data1 = uint8_t(t->channel);
    set_packed_position(event, 0);
    event.status = kAudioStatus;
    event.data2 = uint8_t((segment->id >> 8) & 0x7F);
    PackedEvent* at = put_packed(data, event);
    PackedEvent more{};
    more.data1 = 0x80;
    more.position[0] = uint8_t(segment->id);
    at = put_packed(at, more);
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    p->data = data;
    p->last_block = block_of_payload(data);
    p->device = kDeviceKey;
    set_part_track(p, slot, track, start);
}

// The frame, the language module beside the built program, the song memory, the audio
// device with its files, and the arrangement of audio tracks in slot 0 with its window filling
// the document area.
class Desk {
public:
    Desk()
    {
        if (!lumisel::bench::start_headless_frame()) return;
        init_block_manager();
        reset_song_time();
        register_builtin_track_classes();
        load_arrangement_resources();
        set_ruler_colours();
        DeviceRecord device{};
        device.key = kDeviceKey;
        device.sampleRate = 44100;
        device.handler = device_handler;
        std::strcpy(device.name, "Audio");
        if (create_device(device) == nullptr || create_audio_data_stores() != 1 || create_audio_file_stores() != 1) {
            std::fprintf(stderr, "the audio device or its stores could not be made\n");
            return;
        }
        for (int16_t c = 0; c < 8; ++c)
            add_audio_channel(kDeviceKey, c);
        AudioSegment* segments[kFiles] = {};
        for (int f = 0; f < kFiles; ++f)
            if ((segments[f] = stereo_file(f)) == nullptr) {
                std::fprintf(stderr, "the audio files could not be made\n");
                return;
            }
        new_arrangement(0);
        current_arrangement = 0;
        for (int16_t t = 0; t < kTracks; ++t)
            add_audio_track(0, t);
        // Parts of two bars with a bar's gap, staggered from track to track.
        for (int16_t t = 0; t < kTracks; ++t)
            for (int k = 0; k < kPartsPerTrack; ++k)
                add_audio_part(0, t, (3 * k + t % 3) * kBar, segments[(k + t) % kFiles], k + 1);
        renumber_tracks(0);
        editor_links.draw_audio_part = draw_waveforms;
        window_ = open_arrangement(0, 0);
        if (window_ == nullptr) {
            std::fprintf(stderr, "the arrangement window did not open\n");
            return;
        }
        const pw::Rect area = pw::client_rect(mdi_client);
        pw::move_window(window_->window, 0, 0, area.width(), area.height(), true);
        pw::pump_until_idle();
        view_ = get_arrangement_view(0);
    }
    ~Desk()
    {
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kCloseQuit) == 0)
                break;
        if (arrangement_table.heads[0] != nullptr)
            delete_arrangement(0);
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
            Mfree(f->overview);
            f->overview = nullptr;
        }
        while (get_audio_file_list() != nullptr)
            delete_audio_file_and_segments(get_audio_file_list());
        free_audio_channels();
        free_audio_record_stores();
        free_devices();
        free_arrangement_resources();
        free_track_class_icons();
        free_song_memory();
        unregister_window_classes();
        pw::reset_desktop();
    }

    static void draw_waveforms(const ClassicRect* box, TrackRecord* part, int16_t ticks_per_pixel, int32_t left,
                               int32_t right)
    {
        draw_part_waveforms(box, part, ticks_per_pixel, left, right);
    }

    ChildWindow* window() const { return window_; }
    const ArrangementView* view() const { return view_; }

private:
    ChildWindow* window_ = nullptr;
    const ArrangementView* view_ = nullptr;
};

Desk* gDesk = nullptr;

using lumisel::bench::thread_seconds;

int parts_shown(const ArrangementView* view)
{
    int shown = 0;
    for (int16_t row = view->firstRow; row <= view->lastRow && row < kTracks; ++row)
        for (const TrackRecord* p = get_track(row, 0)->part_next; p != nullptr; p = p->part_next)
            if (p->start <= view->rightTick && p->start + p->length >= view->leftTick)
                ++shown;
    return shown;
}

// Paints the whole window once per iteration, with or without the waveforms.
void redraw(benchmark::State& state, bool waveforms)
{
    if (gDesk->view() == nullptr) {
        state.SkipWithError("no arrangement window");
        return;
    }
    editor_links.draw_audio_part = waveforms ? Desk::draw_waveforms : nullptr;
    const pw::WinId window = gDesk->window()->window;
    double seconds = 0;
    for (auto _ : state) {
        const double start = thread_seconds();
        pw::invalidate_rect(window, nullptr, true);
        pw::update_window(window);
        seconds += thread_seconds() - start;
    }
    editor_links.draw_audio_part = Desk::draw_waveforms;
    state.counters["tick_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    state.counters["parts_shown"] = parts_shown(gDesk->view());
    state.counters["rows_shown"] = gDesk->view()->lastRow - gDesk->view()->firstRow + 1;
}

void BM_AudioPartsRedraw(benchmark::State& state)
{
    redraw(state, true);
}

void BM_PartBoxesRedraw(benchmark::State& state)
{
    redraw(state, false);
}

}  // namespace

BENCHMARK(BM_AudioPartsRedraw)
    ->Name("audio_arrangement_redraw/ours_64_tracks_20_stereo_parts")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartBoxesRedraw)->Name("audio_arrangement_redraw/without_waveforms")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    Desk desk;
    gDesk = &desk;
    const int result = lumisel::bench::runWithRatios(argc, argv);
    gDesk = nullptr;
    return result;
}
