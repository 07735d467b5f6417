// Overviews built, read and stored through the audio file messages of a device whose handler
// is the program's own.

#include <cstring>

#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/overview_files.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "audio/tests/audio_file_fixture.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"

namespace {

// Tests built on this class reach a stored overview through the pool file's name: the record made
// for take.wav has its peaks in take.ovw beside it.
class Overviews : public AudioDeviceFileTest {
protected:
    // A pool file of `frames` frames at name, not opened in the engine.
    AudioFileRecord* pool_file(const std::string& name, int32_t frames, bool stereo)
    {
        // The path is filled by hand, cut at 259 characters plus the terminator, and stays open
        // until the segment has been created from it.
        DevicePath* p = open_device_path(kAudioDeviceKey);
        std::snprintf(p->buffer, 260, "%s", path(name).c_str());
        AudioSegment* s = create_audio_file_with_segment(kAudioDeviceKey, frames, p, 0, stereo ? 1 : 0);
        close_device_path(p);
        return s->file;
    }
};

TEST(OverviewEntries, SizesAndPeaks)
{
    // The size is frames / 256 + 1 entries of two bytes, so there is at least one entry. For 44100
    // frames that is 172 + 1 = 173 entries, 346 bytes; an exact 256 frames still gets a second
    // entry.
    const std::pair<int32_t, int32_t> sizes[] = {{44100, 346}, {100, 2}, {0, 2}, {256, 4}};
    for (auto [frames, bytes] : sizes) {
        OverviewData* data = alloc_overview(frames, 1);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->bytes_per_channel, bytes) << frames;
        // The second channel lies directly behind the first in the same allocation, which is why
        // one Mfree releases both.
        EXPECT_EQ(data->second, data->first + bytes);
        Mfree(data);
    }
    // 600 frames make three entries, for frames 0-255, 256-511 and 512-599, the last block having
    // 88 frames.
    OverviewData* data = alloc_overview(600, 0);
    AudioFileRecord file{};
    file.overview = data;
    OverviewHandle handle{&file, 1, 1, 0};
    std::vector<int16_t> samples(600, 0);
    samples[300] = 32767;
    samples[301] = -32768;
    samples[599] = -256;  // the short last block
    EXPECT_EQ(add_overview_samples(&handle, samples.data(), 600), 6 * 256) << "3 entries of 2 bytes";
    // An entry is the high byte of the smallest sample followed by that of the largest. In block
    // two, -32768 gives 0x80 and 32767 gives 0x7F, read little-endian as 0x7F80; in block three,
    // -256 gives 0xFF and the zeros give 0x00.
    EXPECT_EQ(get_le16(data->first), 0);
    EXPECT_EQ(get_le16(data->first + 2), 0x7F80);
    EXPECT_EQ(get_le16(data->first + 4), 0x00FF);
    // A block full: further frames are dropped rather than written past it.
    EXPECT_EQ(add_overview_samples(&handle, samples.data(), 600), 6 * 256) << "3 entries of 2 bytes";
    // With mode 0 the handle is no builder, so the samples are refused and 0 is returned.
    handle.mode = 0;
    EXPECT_EQ(add_overview_samples(&handle, samples.data(), 256), 0);
    Mfree(data);
}

TEST_F(Overviews, BuiltStoredAndLoadedAgain)
{
    AudioFileRecord* file = pool_file("take.wav", 44100, true);
    // The last argument is a mask of channels: 3 builds both, and 2 further down reads the second
    // one alone.
    AudioStreamHandle* build = open_overview_stream(file, 1, 3);
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(open_overview_stream(file, 1, 3), nullptr) << "a builder is open";
    std::vector<int16_t> frames(2 * 44100);
    // Interleaved frames, the first channel constantly 1000 and the second constantly -3000, so
    // that swapped channels would show in the stored bytes.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i % 2 == 0 ? 1000 : -3000);
    EXPECT_EQ(seek_overview_stream(build, 0), 0) << "the position given";
    EXPECT_EQ(add_overview_frames(build, frames.data(), 44100), 346 * 256) << "the byte position x 256";
    EXPECT_EQ(overview_stream_flags(build), 1);
    EXPECT_EQ(finish_overview_stream(build), 1);
    EXPECT_EQ(close_overview_stream(build), 1);
    std::vector<uint8_t> stored = bytes("take.ovw");
    // A header of 14 bytes, then 346 bytes for the first channel and 346 for the second.
    ASSERT_EQ(stored.size(), 14u + 692u);
    EXPECT_EQ(get_be32(stored.data() + 10), 44100u);
    // Peaks start from zero, so a channel that stays positive still has the minimum 0: 1000 / 256
    // gives the maximum 3. For the second channel -3000 / 256 is rounded down to -12, which is
    // 0xF4, with the maximum left at 0.
    EXPECT_EQ(get_le16(stored.data() + 14), 0x0300);
    EXPECT_EQ(get_le16(stored.data() + 14 + 346), 0x00F4);

    // The copy in memory has to go first, so that the load message must fetch the peaks from
    // take.ovw.
    EXPECT_EQ(free_audio_file_overview(file), 1);
    EXPECT_EQ(file->overview, nullptr);
    EXPECT_EQ(send_audio_file_message(file, kMsgLoadOverview), 1);
    ASSERT_NE(file->overview, nullptr);
    EXPECT_NE(file->flags & kFileOverview, 0);
    AudioStreamHandle* read = open_overview_stream(file, 0, 2);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(open_overview_stream(file, 1, 3), nullptr) << "a reader is open";
    // The count goes in as the frames wanted and comes back as the frames covered: 173 entries of
    // 256 frames are 44288, a little more than the file's 44100.
    int32_t count = 1000000;
    const uint8_t* peaks = get_overview_peaks(read, 0, &count);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(count, 44288);
    EXPECT_EQ(get_le16(peaks), 0x00F4);
    count = 10;
    // Frame 50000 lies behind the last entry, so there is no pointer and the count is cleared.
    EXPECT_EQ(get_overview_peaks(read, 50000, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(close_overview_stream(read), 1);
    build = open_overview_stream(file, 1, 3);
    EXPECT_NE(build, nullptr) << "the reader closed";
    close_overview_stream(build);
}

TEST_F(Overviews, MonoFilesHaveNoSecondChannel)
{
    AudioFileRecord* file = pool_file("mono.wav", 1000, false);
    AudioStreamHandle* build = open_overview_stream(file, 1, 1);
    std::vector<int16_t> frames(1000, 5000);
    add_overview_frames(build, frames.data(), 1000);
    close_overview_stream(build);
    // The builder was closed without the finishing call, and loading is still expected to succeed.
    EXPECT_EQ(send_audio_file_message(file, kMsgLoadOverview), 1);
    AudioStreamHandle* read = open_overview_stream(file, 0, 2);
    int32_t count = 100;
    EXPECT_EQ(get_overview_peaks(read, 0, &count), nullptr);
    EXPECT_EQ(count, 0);
    close_overview_stream(read);
    EXPECT_EQ(open_overview_stream(file, 5, 1), nullptr) << "no such mode";
}

TEST_F(Overviews, ForeignAndShortFilesAreRefused)
{
    std::vector<uint8_t> good;
    // The header is big-endian: a 16-bit 1, then 32-bit values for the header's length, the frames
    // per entry and the frame count. 100 frames need one entry, the two bytes added last.
    add_u16be(good, 1);
    add_u32be(good, 14);
    add_u32be(good, 256);
    add_u32be(good, 100);
    good.insert(good.end(), {0x00, 0x12});
    put("good.ovw", good);
    OverviewData* data = read_overview_file(path("good.ovw").c_str(), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(get_le16(data->first), 0x1200);
    Mfree(data);
    EXPECT_EQ(read_overview_file(path("good.ovw").c_str(), 1), nullptr) << "no second channel in the file";
    // Offset and new value of one header field at a time. The last one claims a frame count whose
    // entries could not fit in the two bytes that follow the header.
    const std::pair<size_t, uint32_t> damage[] = {{0, 2}, {2, 16}, {6, 512}, {10, 0x7FFFFFFF}};
    for (auto [at, value] : damage) {
        std::vector<uint8_t> bad = good;
        // The field at offset 0 is two bytes wide, the others four; a wider write here would also
        // change the field behind it.
        if (at == 0) put_be16(bad.data(), static_cast<uint16_t>(value));
        else put_be32(bad.data() + at, value);
        put("bad.ovw", bad);
        EXPECT_EQ(read_overview_file(path("bad.ovw").c_str(), 0), nullptr) << at;
    }
    EXPECT_EQ(read_overview_file(path("missing.ovw").c_str(), 0), nullptr);

    put("take.ovw", good);
    // Both names are those of audio files; renaming and deleting act on the .ovw file that belongs
    // to them.
    char from[kPathBufferSize], to[kPathBufferSize];
    std::snprintf(from, sizeof from, "%s", path("take.wav").c_str());
    std::snprintf(to, sizeof to, "%s", path("take2.wav").c_str());
    EXPECT_EQ(rename_overview_file(from, to), 1);
    EXPECT_TRUE(std::filesystem::exists(host / "take2.ovw"));
    EXPECT_EQ(delete_overview_file(to), 1);
    EXPECT_EQ(delete_overview_file(to), 0);
}

} // namespace

namespace {

TEST(OverviewDrawing, OneLinePerColumnFromTheLargestToTheSmallestPeak)
{
    namespace gfx = plat::gfx;
    gfx::DcId dc = gfx::dc_memory();
    gfx::GdiId bitmap = gfx::bitmap_create(4, 20, 32);
    // The bitmap selected before is kept, because it must be selected again before the new one can
    // be deleted.
    gfx::GdiId old = gfx::select(dc, bitmap);
    // Columns look at three bytes from their even offset: 0-2, 2-4, 4-6, 6-7.
    const uint8_t entries[8] = {0, 0, 0, 0, 0x80, 0x7F, 0, 0};
    draw_overview(dc, {0, 0, 4, 20}, entries, 8);
    const gfx::ColorRef back = gfx::color_of_pixel(gfx::sys_color(5));
    const gfx::ColorRef ink = gfx::rgb(0, 0, 0);
    // Zero lies on row 10. Column 2 reaches from 127, nine rows up at row 1, down to -128 at row
    // 19. Column 1 sees the 0x80 at byte 4 as its third byte and so runs from row 10 to 19.
    // Columns 0 and 3 hold zeros and draw nothing.
    const struct {
        int x, y;
        gfx::ColorRef color;
    } pixels[] = {
        {0, 10, back}, {1, 9, back}, {1, 10, ink}, {1, 19, ink}, {2, 0, back},
        {2, 1, ink},   {2, 19, ink}, {3, 10, back},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(gfx::color_of_pixel(gfx::get_pixel(dc, {p.x, p.y})), p.color) << p.x << "," << p.y;
    gfx::select(dc, old);
    gfx::object_delete(bitmap);
    gfx::dc_delete(dc);
}

} // namespace
