// The pool window of an audio device over 2,000 files on a 1024x768 headless desktop scrolls by
// one page and paints: the pixels that stay are moved, the list is drawn again from the pool
// (the list keeps no entries of its own, so every draw walks the pool to the first visible
// row). The peer is the same window over 100 files in the same run: the ratio shows how much
// the pool's length costs a page. The counter tick_share_pct gives each as a share of the
// 40 ms frame tick on which the program redraws (the goal is under 12.5%, 5 ms), from the
// thread's processor time; rows_per_page counts the rows a page moves.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "thread_time.h"
#include "bench/part_editor/headless_frame.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/windows/pane_kit.h"
#include "audio/windows/pool_window.h"
#include "audio/windows/pool_window_model.h"
#include "platform/base/paths.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "platform/win/windows/window.h"
#include "ratios.h"
#include "services/files.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/scrollers.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/record_pool.h"
#include "song/time/tempo_map.h"

namespace {

namespace pw = plat::win;

constexpr double kFrameTick = 0.040;  // seconds between the program's redraws
constexpr int16_t kDeviceKey = 6;

int32_t device_handler(DeviceMessage* m)
{
    return m->code == kMsgOpenInEngine || m->code == kMsgSongChanged ? 1 : 0;
}

// The frame, the language module beside the built program, the song memory, an arrangement
// (a pool window needs one) and the audio device.
class Desk {
public:
    Desk()
    {
        if (!lumisel::bench::start_headless_frame()) return;
        init_block_manager();
        reset_song_time();
        new_arrangement(0);
        current_arrangement = 0;
        DeviceRecord device{};
        device.key = kDeviceKey;
        device.sampleRate = 44100;
        device.handler = device_handler;
        std::strcpy(device.name, "Audio");
        ready_ = create_device(device) != nullptr && create_audio_data_stores() == 1;
        if (!ready_)
            std::fprintf(stderr, "the audio device could not be made\n");
    }
    ~Desk()
    {
        close_window();
        remove_files();
        free_devices();
        if (arrangement_table.heads[0] != nullptr)
            delete_arrangement(0);
        free_song_memory();
        unregister_window_classes();
        pw::reset_desktop();
    }

    // The pool of the given number of files (named and sized apart), with the window opened on
    // it at its place.
    PoolWindowRecord* open_over(int files)
    {
        if (!ready_)
            return nullptr;
        close_window();
        remove_files();
        for (int i = 0; i < files; ++i) {
            char buffer[261];
            std::snprintf(buffer, sizeof buffer, "C:\\audio\\Take %04d.wav", i);
            DevicePath path{find_device(kDeviceKey), buffer};
            if (create_audio_file_with_segment(kDeviceKey, 44100 + 441 * i, &path, 1, i % 2) == nullptr)
                return nullptr;
        }
        window_ = open_pool_window(kDeviceKey, 0);
        if (window_ == nullptr)
            return nullptr;
        pw::pump_until_idle();
        return pool_record(window_);
    }

private:
    void close_window()
    {
        if (window_ != nullptr)
            close_document_window(window_, kCloseQuit);
        window_ = nullptr;
    }
    static void remove_files()
    {
        while (get_audio_file_list() != nullptr)
            delete_audio_file_and_segments(get_audio_file_list());
    }

    bool ready_ = false;
    ChildWindow* window_ = nullptr;
};

Desk* gDesk = nullptr;

using lumisel::bench::thread_seconds;

// Pages down through the whole list and back up, one page per iteration, each scrolled and
// painted at once as the scroll bar's page area does.
void page_scroll(benchmark::State& state, int files)
{
    PoolWindowRecord* w = gDesk->open_over(files);
    Pane* bar = w != nullptr ? find_pane(w->panes, 3) : nullptr;
    Scroller* scroller = bar != nullptr ? static_cast<PaneScroller*>(bar->data)->scroller : nullptr;
    if (scroller == nullptr || w->row_count != files) {
        state.SkipWithError("the pool window did not open over the files");
        return;
    }
    int32_t direction = 1;
    int64_t rows = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double start = thread_seconds();
        const int16_t before = w->first_row;
        if (!scroller_scroll_by(scroller, direction * scroller->page_step, false)) {
            direction = -direction;
            scroller_scroll_by(scroller, direction * scroller->page_step, false);
        }
        scroller->scrolled(scroller);
        scroller_ctl(1, scroller, 0);
        pw::pump_until_idle();
        seconds += thread_seconds() - start;
        rows += std::abs(w->first_row - before);
    }
    state.counters["tick_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    state.counters["rows_per_page"] = double(rows) / double(state.iterations());
    state.counters["visible_rows"] = w->visible_rows;
}

void BM_PageScroll2000(benchmark::State& state)
{
    page_scroll(state, 2000);
}

void BM_PageScroll100(benchmark::State& state)
{
    page_scroll(state, 100);
}

}  // namespace

BENCHMARK(BM_PageScroll2000)->Name("pool_page_scroll/ours_2000_files")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageScroll100)->Name("pool_page_scroll/100_files")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    Desk desk;
    gDesk = &desk;
    const int result = lumisel::bench::runWithRatios(argc, argv);
    gDesk = nullptr;
    return result;
}
