// Fuzz target of the video runtime's file reader: any bytes opened as a video file in memory.
// A refusal answers a failure code (or the no-picture code) and gives no object; a file that
// opens has a sane size, and the frames asked at its start, middle, end and beyond decode and
// scale without reading or writing outside a buffer; anything else aborts, as do crashes,
// leaks and sanitizer reports.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/media/video/video_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using plat::video::VideoFile;
    std::unique_ptr<VideoFile> f;
    const plat::com::HResult r = VideoFile::open_bytes(data, size, &f);
    if (r != plat::com::kOk) {
        if (f != nullptr || (r != plat::video::kVideoNotRendered && !plat::com::failed(r))) std::abort();
        return 0;
    }
    if (f == nullptr || f->width() <= 0 || f->height() <= 0 || f->width() > 16384 || f->height() > 16384) std::abort();
    const int64_t d = f->duration();
    std::vector<uint32_t> pixels(64 * 48);
    for (int64_t t : {int64_t(0), d / 2, d, d + VideoFile::kUnitsPerSecond, int64_t(-1)}) {
        if (f->frame_at(t) && f->frame_start() < 0) std::abort();
        f->scale(64, 48, pixels.data());
    }
    return 0;
}
