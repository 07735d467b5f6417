// video_bench: the video runtime's decode and scale of a frame against the ffmpeg program
// doing the same on the same file (one thread each), per frame.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/video/video_file.h"

namespace {

using plat::video::VideoFile;

// This must match the length and rate video() asks ffmpeg for, since 10 s times 25 gives the 250
// frames both sides divide by.
constexpr int kFrames = 250;   // 10 s at 25 frames a second

// Counts the CPU time of the calling thread alone, so waiting and work done on other threads do
// not show in the result.
double thread_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Sums user and system time over children that have ended and been waited for. The total only
// grows, so peer() takes the difference of two readings; std::system waits for its command, which
// puts ffmpeg's time in the second one.
double child_seconds()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The test video of that size, made once.
std::string video(int width, int height)
{
    const std::string path = "/tmp/lumisel-video-bench-" + std::to_string(width) + "x" + std::to_string(height) + ".avi";
    if (access(path.c_str(), R_OK) != 0) {
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=10:size=" +
                                    std::to_string(width) + "x" + std::to_string(height) +
                                    ":rate=25 -c:v mpeg4 -q:v 3 -f avi " + path;
        // The empty path marks failure, and ours() and peer() both test for it before using the
        // file.
        if (std::system(command.c_str()) != 0) return {};
    }
    return path;
}

void ours(benchmark::State& state, int width, int height, double factor)
{
    const std::string path = video(width, height);
    const int w = int(width * factor), h = int(height * factor);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (auto _ : state) {
        const double start = thread_seconds();
        // Opening happens inside the timed stretch, so its cost is spread over the 250 frames, as
        // ffmpeg's start-up is in peer().
        std::unique_ptr<VideoFile> f;
        if (path.empty() || VideoFile::open(path, &f) != plat::com::kOk) {
            state.SkipWithError("the test video could not be made or opened");
            return;
        }
        for (int n = 0; n < kFrames; ++n) {
            // Frame n is due at n/25 s, so the last one, 249, is asked for at 9.96 s. Multiplying
            // in 64 bits before dividing keeps the rounding from adding up.
            f->frame_at(int64_t(n) * VideoFile::kUnitsPerSecond / 25);
            f->scale(w, h, pixels.data());
        }
        benchmark::DoNotOptimize(pixels.data());
        const double perFrame = (thread_seconds() - start) / kFrames;
        state.SetIterationTime(perFrame);
        // A frame lasts 0.040 s at 25 frames a second, so 2 ms of work per frame gives a share of
        // 0.05.
        state.counters["frame_share"] = perFrame / 0.040;
    }
}

void peer(benchmark::State& state, int width, int height, double factor)
{
    const std::string path = video(width, height);
    const std::string command = "ffmpeg -nostdin -v error -benchmark -threads 1 -i " + path + " -vf scale=" +
                                std::to_string(int(width * factor)) + ":" + std::to_string(int(height * factor)) +
                                ":flags=bilinear -f rawvideo -pix_fmt bgra -y /dev/null >/dev/null 2>&1";
    for (auto _ : state) {
        // Read after video() has returned, so the time spent making the test file is not counted.
        const double start = child_seconds();
        if (path.empty() || std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime((child_seconds() - start) / kFrames);
    }
}

void register_all()
{
    const struct {
        int w, h;
        double factor;
        const char* name;
    } cases[] = {{640, 480, 1.0, "decode_scale_640x480_x1"}, {640, 480, 2.0, "decode_scale_640x480_x2"},
                 {1280, 720, 1.0, "decode_scale_1280x720_x1"}, {1280, 720, 2.0, "decode_scale_1280x720_x2"}};
    for (const auto& c : cases) {
        // Manual time reports the per-frame value given to SetIterationTime, and one iteration
        // already covers the whole clip.
        benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), ours, c.w, c.h, c.factor)
            ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(c.name) + "/ffmpeg").c_str(), peer, c.w, c.h, c.factor)
            ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
}

// Initializing this constant runs register_all during static initialization; the comma expression
// discards the void call and yields true.
const bool registered = (register_all(), true);

}  // namespace
