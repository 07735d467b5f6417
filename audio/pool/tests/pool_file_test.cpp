/*
 * Checks that pool data survives being stored: pools are written to memory through diverted file
 * stream writes, bytes are changed at computed offsets in some cases, and the result goes through
 * the pool file, song chunk or part pool reader. The outcome is compared as text lines from
 * pool(), along with captured warnings and, where needed, ids, tracks and part events. Pool,
 * tracks, open stream and logs are shared state, so the pool is cleared before a read that should
 * start fresh. Some corrections to tracks and events run later, as deferred calls.
 */
#include "audio/tests/audio_fixture.h"

#include <string>
#include <vector>

#include "audio/pool/audio_file_handlers.h"
#include "audio/files/audio_file_io.h"
#include "audio/pool/pool_file.h"
#include "shell/start/main_loop.h"
#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"
#include "song/model/arrangement_link.h"

namespace {

// The pool's device lends path buffers and compares paths as the audio device does; opening
// a file in the engine always works and is logged.
class PoolFileTest : public AudioTest {
protected:
    static inline std::vector<int16_t> codes;
    static inline std::vector<std::string> warnings;

    // Logs each message, then answers the two engine requests with 1 itself. That test comes
    // before the range check so that they cannot be passed on to audioFileMessages.
    static int32_t pool_handler(DeviceMessage* m)
    {
        codes.push_back(m->code);
        if (m->code == kMsgLocateAndOpen || m->code == kMsgLoadOverview) return 1;
        if (m->code >= kMsgOpenPath) return audioFileMessages(m);
        return 0;
    }
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        device->handler = pool_handler;
        codes.clear();
        warnings.clear();
        arrangement_link.show_warning = [](const char* t) { warnings.emplace_back(t); };
    }
    void TearDown() override
    {
        // Reading a pool can queue calls that work on tracks and events, so they are dropped
        // before the base class takes the data down.
        clear_deferred_calls();
        AudioTest::TearDown();
    }

    static AudioFileRecord* file_at(const char* path, int32_t length)
    {
        // Static, so that the pointer in p stays valid after the return; the next call overwrites
        // it.
        static char buffer[261];
        std::snprintf(buffer, sizeof buffer, "%s", path);
        DevicePath p{find_device(kAudioDeviceKey), buffer};
        return create_audio_file(kAudioDeviceKey, length, &p, 0, 0);
    }
    static AudioSegment* segment_of(AudioFileRecord* f, int32_t start, int32_t end)
    {
        AudioSegment* s = add_audio_segment(f);
        s->start = start;
        s->end = end;
        return s;
    }
    // write is a plain function pointer, so a lambda passed here cannot capture. The diversion has
    // to end before the return, since bytes is a local that the stream writer would go on filling.
    static std::vector<uint8_t> written(void (*write)())
    {
        std::vector<uint8_t> bytes;
        divert_file_stream_writes(&bytes);
        write();
        divert_file_stream_writes(nullptr);
        return bytes;
    }
    // The pool as "path: start-end name; ..." lines, one per file.
    static std::vector<std::string> pool()
    {
        std::vector<std::string> out;
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
            // Zeroed, so a file without a path shows as an empty one. Segment ids and names do not
            // enter the line, and tests that depend on ids check them apart.
            char path[261] = {};
            get_audio_file_path(f, path);
            std::string line = std::string(path) + " " + std::to_string(f->length) + ":";
            for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
                line += " " + std::to_string(s->start) + "-" + std::to_string(s->end);
            out.push_back(line);
        }
        return out;
    }
    // Two files of the device, three segments.
    static void two_files()
    {
        // Tests that patch bytes rely on this order: kick.wav is the first stored file and its two
        // segments are the first two segment records.
        AudioFileRecord* a = file_at("C:\\audio\\kick.wav", 44100);
        segment_of(a, 0, 22050);
        segment_of(a, 100, 44100);
        AudioFileRecord* b = file_at("C:\\audio\\snare.wav", 8000);
        segment_of(b, 0, 8000);
    }
    static std::vector<uint8_t> pool_file_bytes()
    {
        return written([] { write_pool_file(kAudioDeviceKey); });
    }
    // Deferred calls queued now run at the second pass of the runner.
    static void run_deferred()
    {
        run_deferred_calls();
        run_deferred_calls();
    }
    // A song's "B100" and "A100" chunks through the song chunk reader.
    static void read_song_chunks(const std::vector<uint8_t>& b)
    {
        ASSERT_EQ(open_file_stream_on_bytes(b.data(), int32_t(b.size())), 1);
        for (int chunk = 0; chunk < 2; ++chunk) {
            uint8_t h[10];
            ASSERT_EQ(read_file_stream(h, 10), 10);
            // The 10-byte chunk header is big-endian: a four-byte tag, a two-byte number and the
            // four-byte size.
            SongChunkHeader header{get_be32(h), int16_t(get_be16(h + 4)), int32_t(get_be32(h + 6))};
            EXPECT_TRUE(read_pool_song_chunk(header, 0));
        }
        close_file_stream();
    }
    // The offset of the body header in a pool file written with its path table.
    static size_t body_at(const std::vector<uint8_t>& b) { return 10 + get_be32(b.data() + 6) + 16; }
};

TEST_F(PoolFileTest, APoolFileReadsBackItsFilesAndSegmentsByPath)
{
    two_files();
    const std::vector<std::string> before = pool();
    const std::vector<uint8_t> bytes = pool_file_bytes();
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "B100");
    clear_pool_for_loading();
    ASSERT_EQ(read_pool_file_bytes(bytes.data(), int32_t(bytes.size()), kAudioDeviceKey), 1);
    EXPECT_EQ(pool(), before);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kMsgLocateAndOpen), 2) << "each new file opened in the engine";
    // The same file again: the files are matched by path, the segments added to them.
    ASSERT_EQ(read_pool_file_bytes(bytes.data(), int32_t(bytes.size()), kAudioDeviceKey), 1);
    const std::vector<std::string> twice = pool();
    // Matching by path adds no files, yet equal ranges are not merged: each segment appears twice,
    // in stored order. read_part_pool, tested last, does merge them.
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0], "C:\\audio\\kick.wav 44100: 0-22050 100-44100 0-22050 100-44100");
    EXPECT_EQ(twice[1], "C:\\audio\\snare.wav 8000: 0-8000 0-8000");
}

TEST_F(PoolFileTest, ContainerVariantsAndEdgesOfTheStoredRecords)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> (*bytes)(std::vector<uint8_t> b);
        std::vector<std::string> pool;
    };
    const Case cases[] = {
        {"no B100 block: paths from the display names",
         [](std::vector<uint8_t> b) { return std::vector<uint8_t>(b.begin() + 10 + get_be32(b.data() + 6), b.end()); },
         {"C:\\audio\\kick.wav 44100: 0-22050 100-44100", "C:\\audio\\snare.wav 8000: 0-8000"}},
        {"B100 with flag 0 and size 0",
         [](std::vector<uint8_t> b) {
             const size_t table = get_be32(b.data() + 6);
             std::vector<uint8_t> out(b.begin(), b.begin() + 10);
             out[4] = out[5] = 0;
             put_be32(out.data() + 6, 0);
             out.insert(out.end(), b.begin() + 10 + table, b.end());
             return out;
         },
         {"C:\\audio\\kick.wav 44100: 0-22050 100-44100", "C:\\audio\\snare.wav 8000: 0-8000"}},
        {"a version above A140 is read through and adds nothing",
         [](std::vector<uint8_t> b) {
             // Index 6 is the third character of the version in the header behind the table, so
             // A140 becomes A150.
             b[10 + get_be32(b.data() + 6) + 6] = '5';
             return b;
         },
         {}},
        {"a first frame beyond the file's end: 50 frames before it",
         [](std::vector<uint8_t> b) {
             // The body header takes 16 bytes and kick.wav's record 196. A start of 100000 exceeds
             // the 44100 frames, so it becomes 44100 - 50 = 44050, and the end of 200000 is cut to
             // 44100.
             const size_t first_segment = body_at(b) + 16 + 196;
             put_be32(b.data() + first_segment + 22, 100000);
             put_be32(b.data() + first_segment + 26, 200000);
             return b;
         },
         {"C:\\audio\\kick.wav 44100: 44050-44100 100-44100", "C:\\audio\\snare.wav 8000: 0-8000"}},
    };
    two_files();
    const std::vector<uint8_t> bytes = pool_file_bytes();
    // The display names as written hold the file names only: the stored paths are needed.
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        char path[261];
        get_audio_file_path(f, path);
        // Puts the whole path into the display name before the pool is written a second time. The
        // copy includes the terminator when it fits and leaves the field's last byte alone.
        std::memcpy(f->name, path, std::min(std::strlen(path) + 1, sizeof f->name - 1));
    }
    const std::vector<uint8_t> named = pool_file_bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_pool_for_loading();
        // The two cases without a path table need the image with full paths as names. They are
        // picked by how their label begins, so rewording those labels changes the input.
        const std::vector<uint8_t> input = c.bytes(std::string(c.what).rfind("no B100", 0) == 0 ||
                                                           std::string(c.what).rfind("B100 with", 0) == 0
                                                       ? named
                                                       : bytes);
        EXPECT_EQ(read_pool_file_bytes(input.data(), int32_t(input.size()), kAudioDeviceKey), 1);
        EXPECT_EQ(pool(), c.pool);
    }
}

TEST_F(PoolFileTest, ADamagedPoolInputAddsNothing)
{
    two_files();
    const std::vector<uint8_t> good = pool_file_bytes();
    const size_t body = body_at(good);
    struct Case {
        const char* what;
        size_t at;       // 0: cut the input at `value` bytes
        uint32_t value;
        int width;
    };
    const Case cases[] = {
        {"cut inside the path table", 0, 14, 0},
        {"cut inside a segment record", 0, uint32_t(good.size() - 30), 0},
        {"a segment count past the end", body + 16, 0x7FFFFFFF, 4},
        {"a file count past the end", body + 2, 0x7FFF, 2},
        {"a negative file count", body + 2, 0xFFFF, 2},
        {"a segment id above 16000", body + 16 + 196 + 20, 16001, 2},
        {"a segment id given twice", body + 16 + 196 + 64 + 20, 0, 2},
        {"a file record shorter than its count", body + 4, 3, 4},
        {"a body header shorter than 16 bytes", body - 4, 8, 4},
        {"file records of their segment count only, with no image", body + 4, 4, 8},
    };
    // One file unrelated to the input stays in the pool, so that a partial load and a cleared pool
    // would both show.
    clear_pool_for_loading();
    file_at("C:\\audio\\kept.wav", 100);
    const std::vector<std::string> kept = pool();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        std::vector<uint8_t> b = good;
        // width says how value is stored: in 4 or 2 bytes, or 8 for a word followed by a zero
        // word. A value of 0 at width 2 instead copies the two bytes from 64 back, one segment
        // record earlier, which repeats the first segment's id in the second.
        if (c.at == 0) b.resize(c.value);
        else if (c.width == 4) put_be32(b.data() + c.at, c.value);
        else if (c.width == 8) put_be32(b.data() + c.at, c.value), put_be32(b.data() + c.at + 4, 0);
        else if (c.value == 0) std::memcpy(b.data() + c.at, b.data() + c.at - 64, 2);
        else put_be16(b.data() + c.at, uint16_t(c.value));
        EXPECT_EQ(read_pool_file_bytes(b.data(), int32_t(b.size()), kAudioDeviceKey), 0);
        EXPECT_EQ(pool(), kept);
        EXPECT_EQ(warnings, std::vector<std::string>{kTextDamagedPool});
    }
    // Without a path table a file whose display name is empty has no path at all.
    warnings.clear();
    // Drops the B100 block, then clears the 32 bytes of the first file's display name. Unlike the
    // cases above, the read returns 1, but it still adds nothing and warns.
    std::vector<uint8_t> nameless(good.begin() + 10 + get_be32(good.data() + 6), good.end());
    std::memset(nameless.data() + 16 + 16 + 4 + 46, 0, 32);
    EXPECT_EQ(read_pool_file_bytes(nameless.data(), int32_t(nameless.size()), kAudioDeviceKey), 1);
    EXPECT_EQ(pool(), kept);
    EXPECT_EQ(warnings, std::vector<std::string>{kTextDamagedPool});
}

TEST_F(PoolFileTest, APoolStoredForKey4IntoKey6ClearsItsRecordingFieldsAndMovesItsTracksOnce)
{
    AudioFileRecord* f = file_at("C:\\audio\\take.wav", 1000);
    segment_of(f, 0, 1000);
    f->use_count = 3;
    // Fields the reader must reset, made non-zero so that the zeros checked below mean something.
    f->record_channel = 5;
    f->time_offset = 77;
    std::vector<uint8_t> b = pool_file_bytes();
    const size_t body = body_at(b);
    put_be16(b.data() + body, 4);                  // stored for device key 4
    b[body + 16 + 4 + 16] = uint8_t(4 << 4);       // the file image's key byte
    b[body + 16 + 4 + 196 + 16] = 4;               // the segment's key
    clear_pool_for_loading();
    TrackRecord* t = audio_track(0);
    t->device = 4;
    ASSERT_EQ(read_pool_file_bytes(b.data(), int32_t(b.size()), kAudioDeviceKey), 1);
    AudioFileRecord* read = get_audio_file_list();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(file_device_key(read), kAudioDeviceKey);
    EXPECT_EQ(read->record_channel, 0);
    EXPECT_EQ(read->time_offset, 0);
    EXPECT_EQ(read->first_segment->key, kAudioDeviceKey);
    EXPECT_EQ(t->device, 4) << "moved by a deferred pass";
    run_deferred();
    EXPECT_EQ(t->device, kAudioDeviceKey);
    // Without a path table the file is looked for in the folder its kind-4 record keeps.
    std::vector<uint8_t> no_table(b.begin() + 10 + get_be32(b.data() + 6), b.end());
    const char folder[] = "D:\\takes\\";
    // The folder goes in with its terminator at offset 106 of the file image, behind the 16-byte
    // header, the 16-byte body header and the 4-byte segment count.
    std::memcpy(no_table.data() + 16 + 16 + 4 + 106, folder, sizeof folder);
    clear_pool_for_loading();
    ASSERT_EQ(read_pool_file_bytes(no_table.data(), int32_t(no_table.size()), kAudioDeviceKey), 1);
    run_deferred();
    ASSERT_EQ(pool().size(), 1u);
    EXPECT_EQ(pool()[0].rfind("D:\\takes\\take.wav ", 0), 0u) << pool()[0];
    EXPECT_EQ(device_kind_compatibility(6, 6), 0);
    EXPECT_EQ(device_kind_compatibility(4, 6), -1);
    EXPECT_EQ(device_kind_compatibility(1, 4), 1);
}

TEST_F(PoolFileTest, ASongKeepsItsPoolWithItsIdsAndMovesOldEventOffsetsIntoSegments)
{
    two_files();
    AudioSegment* s = get_audio_file_list()->first_segment;
    const int16_t id = s->id;
    TrackRecord* track = audio_track(0);
    // The last value, 10, is the event's own offset, which the rebuilt event list shows as a
    // non-zero node->work.
    audio_part(track, 0, 1536, {{0, id, 0, 0x80, 0, 0, 10}});
    rebuild_audio_event_list(0);
    ASSERT_NE(first_audio_event(), nullptr);
    const std::vector<std::string> before = pool();
    const std::vector<uint8_t> song = written(write_song_pool);
    struct Case {
        const char* version;
        bool moved;
    };
    // A140 comes first because it leaves the event's offset where it is, and the A130 case needs
    // that offset to move it into the segment.
    for (const Case c : {Case{"A140", false}, Case{"A130", true}}) {
        SCOPED_TRACE(c.version);
        std::vector<uint8_t> b = song;
        // The song chunks: "B100" (10-byte header and the table), then "A100".
        const size_t a100 = 10 + get_be32(b.data() + 6);
        ASSERT_EQ(std::string(b.begin() + a100, b.begin() + a100 + 4), "A100");
        const size_t aset = a100 + 10;
        // The settings block is its 16-byte header plus count times record size, so the first file
        // group starts right after it.
        const size_t nois = aset + 16 + get_be32(b.data() + aset + 8) * get_be32(b.data() + aset + 12);
        ASSERT_EQ(std::string(b.begin() + nois, b.begin() + nois + 4), "NOIS");
        std::memcpy(b.data() + nois + 4, c.version, 4);
        // Nothing is cleared before this read: the pool still equals the earlier one, so a song's
        // chunks replace what is there instead of adding to it.
        read_song_chunks(b);
        EXPECT_EQ(pool(), before);
        ASSERT_NE(find_audio_segment(id), nullptr) << "the song keeps its segment ids";
        rebuild_audio_event_list(0);
        EventNode* node = first_audio_event();
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->work, 0) << "the event carries its own offset";
        // The reader itself leaves the event alone. In the deferred pass the old version's offset
        // leaves the event and turns up in the segment's time_offset.
        run_deferred();
        EXPECT_EQ(node->work == 0, c.moved);
        EXPECT_EQ(find_audio_segment(id)->time_offset != 0, c.moved);
    }
    // A second group that repeats the ids of the first is damaged; the first stays.
    {
        std::vector<uint8_t> b = song;
        const size_t a100 = 10 + get_be32(b.data() + 6);
        const size_t aset = a100 + 10;
        const size_t nois = aset + 16 + get_be32(b.data() + aset + 8) * get_be32(b.data() + aset + 12);
        const size_t aend = std::string(b.begin(), b.end()).rfind("AEND");
        ASSERT_NE(aend, std::string::npos);
        const std::vector<uint8_t> group(b.begin() + nois, b.begin() + aend);
        b.insert(b.begin() + aend, group.begin(), group.end());
        // The chunk's stated size has to grow with the insertion, or the chunk would end before
        // the repeated group does.
        put_be32(b.data() + a100 + 6, uint32_t(get_be32(b.data() + a100 + 6) + group.size()));
        clear_pool_for_loading();
        warnings.clear();
        read_song_chunks(b);
        EXPECT_EQ(pool(), before);
        EXPECT_EQ(warnings, std::vector<std::string>{kTextDamagedPool});
    }
    // A chunk that holds no "ASET" is put back for the song reader.
    const uint8_t other[] = {'X', 'Y', 'Z', 'W', 0, 0};
    ASSERT_EQ(open_file_stream_on_bytes(other, sizeof other), 1);
    // The header names A100 but the body does not begin with ASET: the reader returns false and
    // all six bytes can be read again.
    EXPECT_FALSE(read_pool_song_chunk(SongChunkHeader{chunk_tag("A100"), 1, 6}, 0));
    uint8_t again[6];
    EXPECT_EQ(read_file_stream(again, 6), 6);
    close_file_stream();
}

TEST_F(PoolFileTest, APartsPoolMergesIntoMatchingSegmentsAndRepointsTheNewParts)
{
    AudioFileRecord* f = file_at("C:\\audio\\loop.wav", 20000);
    AudioSegment* carried = segment_of(f, 100, 5000);
    segment_of(f, 0, 20000);
    const int16_t carried_id = carried->id;
    std::vector<uint8_t> part_pool;
    // written() cannot serve here, since its lambda would have to capture carried_id.
    divert_file_stream_writes(&part_pool);
    write_part_pool({carried_id});
    divert_file_stream_writes(nullptr);
    // The song it goes into holds the file with the same segment under another id.
    clear_pool_for_loading();
    AudioFileRecord* g = file_at("C:\\audio\\loop.wav", 20000);
    segment_of(g, 0, 10);
    AudioSegment* same = segment_of(g, 100, 5000);
    std::memcpy(same->name, carried->name, sizeof same->name);
    TrackRecord* track = audio_track(0);
    TrackRecord* placed = audio_part(track, 0, 1536, {{0, carried_id}});
    // Bit 0x02 marks a part as newly placed. Both parts hold the same foreign id, so the bit
    // decides which one is repointed.
    placed->flags |= 0x02;
    TrackRecord* old = audio_part(track, 3072, 1536, {{0, carried_id}});
    old->flags &= uint8_t(~0x02);
    ASSERT_EQ(open_file_stream_on_bytes(part_pool.data(), int32_t(part_pool.size())), 1);
    EXPECT_EQ(read_part_pool(0, 1, 1), 1);
    close_file_stream();
    // The range 0 to 20000 was not among the ids written, and the range 100 to 5000 matched an
    // existing one, so no segment is added.
    EXPECT_EQ(pool(), (std::vector<std::string>{"C:\\audio\\loop.wav 20000: 0-10 100-5000"}));
    EXPECT_EQ(part_events(placed), (std::vector<std::pair<int32_t, int16_t>>{{0, same->id}}));
    EXPECT_EQ(part_events(old), (std::vector<std::pair<int32_t, int16_t>>{{0, carried_id}})) << "not newly placed";
}

}  // namespace
