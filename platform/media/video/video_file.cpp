#include "platform/media/video/video_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/base/paths.h"

namespace plat::video {

std::string video_error_text(HResult code)
{
    switch (uint32_t(code)) {
    case 0x00040257u: return "Unable to play video because no video stream was found in the file.";
    case 0x8004022Fu: return "The file format is invalid.";
    case 0x80040265u: return "Cannot play back the file. The format is not supported.";
    case 0x80070002u: return "The system cannot find the file specified.";
    case 0x8007000Eu: return "Not enough memory.";
    case 0x80004002u: return "No such interface supported.";
    case 0x80040154u: return "Class not registered.";
    default: return {};
    }
}

struct VideoFile::State {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* current = nullptr;   // the frame due at the last asked time
    AVFrame* next = nullptr;      // decoded ahead: the first frame after the current one
    SwsContext* scaler = nullptr;
    int stream = -1;
    AVRational base{1, 1};
    int64_t first = 0;            // the stream's first time stamp
    int64_t start = -1;           // the current frame's start, stream time units
    int64_t nextStart = -1;       // the frame decoded ahead, or -1
    bool ended = false;           // the decoder gave its last frame
    int64_t decoded = 0;
    // A file in memory.
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;

    ~State()
    {
        sws_freeContext(scaler);
        av_frame_free(&current);
        av_frame_free(&next);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Units since the stream's start. A frame stamped before it (a damaged or a cut file) shows
    // from 0, since a negative start means "no frame yet" here; one too far on to count, from
    // the largest time.
    int64_t units(int64_t ts) const
    {
        int64_t since = 0;
        if (ts <= first) return 0;
        if (__builtin_sub_overflow(ts, first, &since)) return kLatest;
        const int64_t u = av_rescale_q(since, base, AVRational{1, int(kUnitsPerSecond)});
        return u < 0 ? kLatest : u;   // the rescale answers the smallest number when it overflows
    }
    int64_t stamp(int64_t t) const
    {
        const int64_t ts = av_rescale_q(t, AVRational{1, int(kUnitsPerSecond)}, base);
        int64_t at = 0;
        if (ts == AV_NOPTS_VALUE || __builtin_add_overflow(ts, first, &at)) return first;
        return at;
    }
    static constexpr int64_t kLatest = std::numeric_limits<int64_t>::max() / 2;

    // The next decoded frame into `next`; false at the end of the stream or on an error.
    bool decode()
    {
        while (true) {
            const int got = avcodec_receive_frame(codec, next);
            if (got == 0) {
                ++decoded;
                const int64_t ts = next->best_effort_timestamp != AV_NOPTS_VALUE ? next->best_effort_timestamp : next->pts;
                nextStart = ts != AV_NOPTS_VALUE ? units(ts) : (start < 0 ? 0 : start + 1);
                return true;
            }
            if (got == AVERROR_EOF) {
                ended = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) return false;
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                avcodec_send_packet(codec, nullptr);   // drain what the decoder holds
                continue;
            }
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }
    // Takes the frame decoded ahead as the current one.
    void advance()
    {
        std::swap(current, next);
        start = nextStart;
        nextStart = -1;
        av_frame_unref(next);
    }
};

namespace {

int read_bytes(void* opaque, uint8_t* buffer, int size)
{
    auto* s = static_cast<VideoFile::State*>(opaque);
    const size_t left = s->size - s->at;
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, size_t(size));
    std::memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return int(n);
}

int64_t seek_bytes(void* opaque, int64_t offset, int whence)
{
    auto* s = static_cast<VideoFile::State*>(opaque);
    if (whence == AVSEEK_SIZE) return int64_t(s->size);
    int64_t to = offset;
    if ((whence & 3) == SEEK_CUR) to += int64_t(s->at);
    if ((whence & 3) == SEEK_END) to += int64_t(s->size);
    if (to < 0 || to > int64_t(s->size)) return -1;
    s->at = size_t(to);
    return to;
}

}  // namespace

namespace {

// FFmpeg says nothing on the program's standard error: the answers carry what went wrong.
void quiet()
{
    static const bool once = (av_log_set_level(AV_LOG_QUIET), true);
    (void)once;
}

}  // namespace

HResult VideoFile::open(const std::string& path, std::unique_ptr<VideoFile>* out)
{
    quiet();
    if (out == nullptr) return com::kPointer;
    out->reset();
    const std::optional<std::string> host = fs::host_path(path);
    const std::string file = host ? *host : path;
    if (::access(file.c_str(), R_OK) != 0) return com::kFileNotFound;
    auto s = std::make_unique<State>();
    // A local file only: a name is never taken for one of FFmpeg's protocols.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&s->format, ("file:" + file).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        s->format = nullptr;
        return kInvalidFileFormat;
    }
    return finish_open(std::move(s), out);
}

HResult VideoFile::open_bytes(const uint8_t* data, size_t size, std::unique_ptr<VideoFile>* out)
{
    quiet();
    if (out == nullptr || (data == nullptr && size > 0)) return com::kPointer;
    out->reset();
    auto s = std::make_unique<State>();
    s->data = data;
    s->size = size;
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    if (buffer == nullptr) return com::kOutOfMemory;
    s->io = avio_alloc_context(buffer, kBuffer, 0, s.get(), read_bytes, nullptr, seek_bytes);
    if (s->io == nullptr) {
        av_free(buffer);
        return com::kOutOfMemory;
    }
    s->format = avformat_alloc_context();
    if (s->format == nullptr) return com::kOutOfMemory;
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&s->format, nullptr, nullptr, nullptr) < 0) {
        s->format = nullptr;   // freed by the failed open
        return kInvalidFileFormat;
    }
    return finish_open(std::move(s), out);
}

HResult VideoFile::finish_open(std::unique_ptr<State> s, std::unique_ptr<VideoFile>* out)
{
    if (avformat_find_stream_info(s->format, nullptr) < 0) return kInvalidFileFormat;
    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->stream == AVERROR_STREAM_NOT_FOUND) return kVideoNotRendered;
    if (s->stream < 0 || decoder == nullptr) return kUnsupportedStream;
    AVStream* st = s->format->streams[s->stream];
    for (unsigned i = 0; i < s->format->nb_streams; ++i)
        if (int(i) != s->stream) s->format->streams[i]->discard = AVDISCARD_ALL;   // the sound is never decoded
    s->base = st->time_base;
    if (s->base.num <= 0 || s->base.den <= 0) return kInvalidFileFormat;
    s->first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    s->codec = avcodec_alloc_context3(decoder);
    s->packet = av_packet_alloc();
    s->current = av_frame_alloc();
    s->next = av_frame_alloc();
    if (s->codec == nullptr || s->packet == nullptr || s->current == nullptr || s->next == nullptr) return com::kOutOfMemory;
    if (avcodec_parameters_to_context(s->codec, st->codecpar) < 0 || avcodec_open2(s->codec, decoder, nullptr) < 0)
        return kUnsupportedStream;
    if (s->codec->width <= 0 || s->codec->height <= 0 || s->codec->width > 16384 || s->codec->height > 16384)
        return kUnsupportedStream;
    // The first frame tells that the picture decodes at all.
    if (!s->decode()) return kUnsupportedStream;
    s->advance();
    out->reset(new (std::nothrow) VideoFile(std::move(s)));
    return *out ? com::kOk : com::kOutOfMemory;
}

VideoFile::VideoFile(std::unique_ptr<State> state) : s_(std::move(state)) {}
VideoFile::~VideoFile() = default;

int VideoFile::width() const { return s_->codec->width; }
int VideoFile::height() const { return s_->codec->height; }

int64_t VideoFile::duration() const
{
    const AVStream* st = s_->format->streams[s_->stream];
    // A rescale that overflows answers the smallest number: such a file's length is the largest.
    auto sane = [](int64_t units) { return units < 0 ? State::kLatest : std::min(units, State::kLatest); };
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return sane(av_rescale_q(st->duration, s_->base, AVRational{1, int(kUnitsPerSecond)}));
    if (s_->format->duration != AV_NOPTS_VALUE && s_->format->duration > 0)
        return sane(av_rescale(s_->format->duration, kUnitsPerSecond, AV_TIME_BASE));
    return 0;
}

double VideoFile::frames_per_second() const
{
    const AVRational r = s_->format->streams[s_->stream]->avg_frame_rate;
    return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0;
}

int64_t VideoFile::frame_start() const { return s_->start; }
int64_t VideoFile::frames_decoded() const { return s_->decoded; }

bool VideoFile::frame_at(int64_t t)
{
    State& s = *s_;
    constexpr int64_t kDecodeOn = kUnitsPerSecond;   // nearer than this ahead: decode on, no seek
    // Past the last frame, however far, the last frame stays: nothing is left to decode on to.
    const bool last = s.ended && s.nextStart < 0;
    const bool ahead = s.start >= 0 && t >= s.start && (t - s.start < kDecodeOn || last);
    if (!ahead) {
        // From the key frame at or before t; one before the start is the first frame.
        const int64_t to = std::max<int64_t>(t, 0);
        if (av_seek_frame(s.format, s.stream, s.stamp(to), AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(s.format, s.stream, s.stamp(0), AVSEEK_FLAG_BACKWARD) < 0)
            return s.start >= 0;
        avcodec_flush_buffers(s.codec);
        s.ended = false;
        s.nextStart = -1;
        av_frame_unref(s.next);
        if (!s.decode()) return s.start >= 0;
        s.advance();
    }
    // On while the frame after the current one is due.
    while (true) {
        if (s.nextStart < 0 && (s.ended || !s.decode())) return true;   // the last frame stays
        if (s.nextStart > t) return true;
        s.advance();
    }
}

bool VideoFile::scale(int width, int height, uint32_t* pixels)
{
    State& s = *s_;
    if (pixels == nullptr || width <= 0 || height <= 0 || s.start < 0 || s.current->width <= 0) return false;
    s.scaler = sws_getCachedContext(s.scaler, s.current->width, s.current->height, AVPixelFormat(s.current->format), width,
                                    height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (s.scaler == nullptr) return false;
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    if (sws_scale(s.scaler, s.current->data, s.current->linesize, 0, s.current->height, planes, strides) != height)
        return false;
    // BGRA bytes read as 0xAARRGGBB on this little-endian machine: the alpha byte is dropped.
    std::for_each(pixels, pixels + size_t(width) * size_t(height), [](uint32_t& p) { p &= 0x00FFFFFFu; });
    return true;
}

}  // namespace plat::video
