#pragma once
// A video file's first picture stream, decoded by FFmpeg: its size and duration, the frame due
// at a stream time (an exact seek decodes on from the key frame before it), and that frame
// scaled by libswscale into 32-bit pixels. The sound streams are never decoded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/result.h"

namespace plat::video {

using com::HResult;

// What opening a file answers besides S_OK.
inline constexpr HResult kVideoNotRendered = com::hresult(0x00040257);   // the file holds no picture
inline constexpr HResult kInvalidFileFormat = com::hresult(0x8004022F);  // not a file FFmpeg reads
inline constexpr HResult kUnsupportedStream = com::hresult(0x80040265);  // a picture no decoder takes

// The text for a code of the video runtime, empty for a code it does not know.
std::string video_error_text(HResult code);

class VideoFile {
public:
    // Stream times are in 100-nanosecond units from the stream's start.
    static constexpr int64_t kUnitsPerSecond = 10'000'000;

    // Opens a file by its path; a file without a picture stream answers kVideoNotRendered and
    // no object. The bytes' variant reads a file held in memory (they must outlive the object).
    static HResult open(const std::string& path, std::unique_ptr<VideoFile>* out);
    static HResult open_bytes(const uint8_t* data, size_t size, std::unique_ptr<VideoFile>* out);
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    int width() const;
    int height() const;
    int64_t duration() const;       // stream time units
    double frames_per_second() const;

    // Makes the frame due at stream time t the current one: the last frame starting at or
    // before t; the first one before the start, the last one past the end. Answers false when
    // nothing could be decoded.
    bool frame_at(int64_t t);
    // The current frame's start, or -1 before any frame was decoded.
    int64_t frame_start() const;
    // The current frame scaled to width x height pixels 0x00RRGGBB, row after row (false
    // without a frame or a scaler).
    bool scale(int width, int height, uint32_t* pixels);
    // Frames decoded since the file was opened (seeks decode from the key frame before).
    int64_t frames_decoded() const;

    struct State;

private:
    explicit VideoFile(std::unique_ptr<State> state);
    static HResult finish_open(std::unique_ptr<State> state, std::unique_ptr<VideoFile>* out);
    std::unique_ptr<State> s_;
};

}  // namespace plat::video
