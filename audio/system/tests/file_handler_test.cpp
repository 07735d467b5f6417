/*
 * Checks the two sides of the file handler: the feeder that turns a channel's play list into
 * segments for the engine, and the calls that read, record, rename, delete and import files on
 * disk. FeederTest builds a song, asks for a range of samples and compares the segments the engine
 * received. The ChangedFiles tests write small files into a test folder and compare pool records,
 * engine calls and warnings. Engine calls and links are global function pointers, so their lambdas
 * share data through statics, and a test that replaces them puts them back at its end.
 */
#include "audio/tests/audio_fixture.h"
#include "audio/tests/audio_file_fixture.h"

#include <filesystem>
#include <string>

#include "audio/system/audio_engine_calls.h"
#include "audio/windows/audio_file_dialog.h"
#include "audio/commands/audio_import.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_system_links.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/files/audio_files.h"
#include "audio/system/file_handler.h"
#include "audio/pool/pool_file.h"
#include "audio/recording/recording.h"
#include "audio/tests/allocation_count.h"
#include "engine/api/orbdll.h"
#include "song/model/records.h"

namespace {

// Depends on the machine; the one test that reads it is skipped where the file is not installed.
constexpr const char* kAlsaWav = "/usr/share/sounds/alsa/Front_Center.wav";

// One appended segment as the engine got it.
struct Seg {
    // Start and length are song positions in samples, while fileOffset counts inside the file. In
    // these tests kind 0 is silence, with offset 0, and kind 2 is sound from a file.
    int32_t start, length, fileOffset;
    uint16_t kind;
    bool operator==(const Seg&) const = default;
};
// Lets a failed comparison print segments in readable form instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seg& s)
{
    return os << "{" << s.start << "+" << s.length << " @" << s.fileOffset << " k" << s.kind << "}";
}

class FeederTest : public AudioTest {
protected:
    // Static because the engine call below is a plain function pointer and its lambda cannot
    // capture the fixture.
    static inline std::vector<Seg> segments;
    static inline std::string lastPath;

    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_play_list_nodes(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        // The device's file handler gives the files their paths.
        device->handler = [](DeviceMessage* m) -> int32_t {
            // The song-changed notice is only acknowledged; codes from kMsgOpenPath upwards go to
            // the real file message handler, and the rest are answered with 0.
            if (m->code == kMsgSongChanged) return 1;
            return m->code >= kMsgOpenPath ? audioFileMessages(m) : 0;
        };
        segments.clear();
        segments.reserve(64);   // the test's engine notes segments without growing in a measured call
        audio_engine.SM_append_segment = [](SmSegmentRecord* r) -> int32_t {
            segments.push_back({r->start, r->length, r->fileOffset, r->kind});
            EXPECT_EQ(r->gainLeft, 1.0f);
            // The path is copied only when it fits the space reserved below, so the assignment
            // does not allocate while a test counts allocations. Silence has no path and leaves
            // the last file's path standing.
            if (r->path != nullptr && lastPath.capacity() > std::strlen(r->path)) lastPath = r->path;
            return 1;
        };
        lastPath.reserve(300);
    }
    void TearDown() override
    {
        // Takes the recording lambda out of the global engine table before the base class tears
        // down the rest.
        reset_audio_engine_calls();
        AudioTest::TearDown();
    }
    // Channel 0 of the audio device with the part's events, its play list built.
    static void song(const std::vector<AudioRef>& events)
    {
        // The order matters: the channel must exist before the heads are built, and the part
        // before its event list. The notice at the end has the play lists rebuilt from those
        // events, and the feeder reads those lists.
        add_audio_channel(kAudioDeviceKey, 0);
        rebuild_play_list_heads();
        TrackRecord* t = audio_track(0);
        audio_part(t, 0, 1536 * 4, events);
        rebuild_audio_event_list(0);
        notify_devices_song_changed();
    }
    static std::vector<Seg> feed(int32_t from, int32_t to)
    {
        // Clearing first makes the result hold this call's segments alone; it is returned as a
        // copy, so a later feed does not change it.
        segments.clear();
        EXPECT_EQ(song_sample_feeder(from, to, 0), 1);
        return segments;
    }
};

// A segment's file offset is the event's start in the file plus the distance already played. Event
// b begins at 5000 in its file, so a range ending 500 samples into it gets offset 5000, and the
// next range goes on at 5500 for the 500 samples left before silence.
TEST_F(FeederTest, SegmentsCoverTheRangeWithSilenceBeforeBetweenAndAfterEvents)
{
    AudioSegment* a = file_with_segment(30000);
    AudioSegment* b = add_audio_segment(a->file);
    b->start = 5000;
    b->end = 6000;
    const int32_t at = ticks_to_samples(12, 44100);     // a little after the song start
    const int32_t second = ticks_to_samples(1536, 44100);
    song({{12, a->id}, {1536, b->id}});
    // The expected lists need a gap before the first event and another between the two; these
    // checks stop the test if the tick conversion does not leave them.
    ASSERT_GT(at, 0);
    ASSERT_LT(at + 30000, second);

    EXPECT_EQ(feed(0, 44100), (std::vector<Seg>{{0, at, 0, 0}, {at, 30000, 0, 2}, {at + 30000, 44100 - at - 30000, 0, 0}}));
    EXPECT_EQ(lastPath, "C:\\audio\\Take.wav");
    // Across the second event's end, and up to a range end inside an event.
    EXPECT_EQ(feed(44100, second + 500),
              (std::vector<Seg>{{44100, second - 44100, 0, 0}, {second, 500, 5000, 2}}));
    EXPECT_EQ(feed(second + 500, second + 2000),
              (std::vector<Seg>{{second + 500, 500, 5500, 2}, {second + 1000, 1000, 0, 0}}));
}

TEST_F(FeederTest, AfterALocateTheFileOffsetStartsInsideTheEvent)
{
    AudioSegment* a = file_with_segment(100000);
    song({{0, a->id}});
    EXPECT_EQ(feed(40000, 50000), (std::vector<Seg>{{40000, 10000, 40000, 2}}));
    // A range across the event's end is split there: 1000 samples from the file up to 100000, then
    // 1000 of silence.
    EXPECT_EQ(feed(99000, 101000), (std::vector<Seg>{{99000, 1000, 99000, 2}, {100000, 1000, 0, 0}}));
    // A track without a channel record is silent.
    segments.clear();
    EXPECT_EQ(song_sample_feeder(0, 300, 5), 1);
    EXPECT_EQ(segments, (std::vector<Seg>{{0, 300, 0, 0}}));
}

// Quitting closes the arrangement before the pool is cleared, so the song-changed notice that
// would rebuild the play lists is not sent; a locate after that must not reach the freed files.
TEST_F(FeederTest, APoolClearedWithoutAnArrangementLeavesOnlySilenceToFeed)
{
    AudioSegment* a = file_with_segment(30000);
    song({{0, a->id}});
    // Shows that the play list did refer to the file before the pool is cleared; without this,
    // silence afterwards would prove nothing.
    ASSERT_EQ(feed(0, 1000), (std::vector<Seg>{{0, 1000, 0, 2}}));
    current_arrangement = -1;
    clear_pool_for_loading();
    EXPECT_EQ(get_audio_file_list(), nullptr);
    EXPECT_EQ(feed(0, 44100), (std::vector<Seg>{{0, 44100, 0, 0}}));
    // The next song's lists are built again from its own events.
    current_arrangement = 0;
    AudioSegment* b = file_with_segment(2000);
    audio_part(audio_track(0), 0, 1536 * 4, {{0, b->id}});
    rebuild_audio_event_list(0);
    notify_devices_song_changed();
    EXPECT_EQ(feed(0, 3000), (std::vector<Seg>{{0, 2000, 0, 2}, {2000, 1000, 0, 0}}));
}

TEST_F(FeederTest, FeedingAllocatesNothing)
{
    AudioSegment* a = file_with_segment(30000);
    song({{0, a->id}, {768, a->id}});
    // The counter is read once the song is built, since building it may allocate.
    const uint64_t before = thread_allocations();
    // 46 ranges of 4410 samples, covering both events and the silence after them.
    for (int32_t at = 0; at < 200000; at += 4410) {
        segments.clear();
        // Called directly, because feed returns a copy of the vector, and that copy would itself
        // allocate.
        song_sample_feeder(at, at + 4410, 0);
    }
    EXPECT_EQ(thread_allocations(), before);
}

TEST_F(FeederTest, AFileFormatIsCachedFromTheFileAndPlayedWithIt)
{
    if (!std::filesystem::exists(kAlsaWav)) GTEST_SKIP() << "alsa-utils' sounds are not installed";
    char path[261];
    // The pool keeps paths in the drive and backslash form, so the host path gets a drive letter
    // and its slashes are turned.
    std::snprintf(path, sizeof path, "C:%s", kAlsaWav);
    std::replace(path, path + std::strlen(path), '/', '\\');
    DevicePath p{find_device(kAudioDeviceKey), path};
    AudioFileRecord* f = create_audio_file(kAudioDeviceKey, 1000, &p, 0, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(AAudioFileHandler::cacheFormat(f));
    EXPECT_EQ(f->description_tag, kFormatTag);
    EXPECT_EQ(f->format, kFormatValid | kFormat16Bit) << "mono, 16 bits, little-endian";
    EXPECT_EQ(f->rate, 48000);
    const SegmentFormat s = AAudioFileHandler::segmentFormat(f, 44100);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.bits, 16);
    EXPECT_EQ(s.rate, 48000);
    // 44 is the least a WAV file can have: 12 bytes of RIFF header, 24 for the format chunk and 8
    // for the data chunk's header. Further chunks before the data move it up.
    EXPECT_GE(s.dataOffset, 44);

    // A file that cannot be read caches the fallback, not marked valid, and plays as the default.
    static char missing[261] = "C:\\no\\such\\file.wav";
    DevicePath m{find_device(kAudioDeviceKey), missing};
    AudioFileRecord* g = create_audio_file(kAudioDeviceKey, 1000, &m, 0, 0);
    EXPECT_FALSE(AAudioFileHandler::cacheFormat(g));
    EXPECT_EQ(g->format, kFormat16Bit);
    EXPECT_EQ(g->rate, 44100);
    // The rate passed in is used because the cached 44100 is not marked valid; for the readable
    // file above, the cached 48000 won over the 44100 passed in.
    const SegmentFormat d = AAudioFileHandler::segmentFormat(g, 32000);
    EXPECT_EQ(d.rate, 32000);
    EXPECT_EQ(d.dataOffset, 0);
}

using ChangedFiles = AudioDeviceFileTest;

// A mono WAV of `frames` frames of `bits` bits at 44.1 kHz.
std::vector<uint8_t> wav(int32_t frames, uint16_t bits)
{
    // The size of the data follows from the arguments: 800 frames take 1600 bytes at 16 bits and
    // 800 bytes at 8 bits.
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "fmt ", fmt_body(1, 1, 44100, bits), false);
    add_chunk(chunks, "data", std::vector<uint8_t>(static_cast<size_t>(frames) * bits / 8, 0), false);
    return riff(chunks);
}

// The check compares the time stamp kept in the record with the one on disk and reads only files
// where they differ. A changed file takes its new length and format if it can still be played;
// otherwise it loses its open flag.
TEST_F(ChangedFiles, AFileChangedOnDiskTakesItsNewLengthOrLeavesTheEngine)
{
    put("longer.wav", wav(800, 16));
    put("eight.wav", wav(800, 8));
    put("same.wav", wav(800, 16));
    auto open_file = [&](const char* name, int32_t length) {
        AudioFileRecord* f = create_audio_file(kAudioDeviceKey, length, device_path(name), 0, 0);
        f->flags |= kFileOpen;
        return f;
    };
    AudioFileRecord* longer = open_file("longer.wav", 500);
    AudioSegment* s = add_audio_segment(longer);
    s->end = 500;
    AudioFileRecord* eight = open_file("eight.wav", 800);
    // The length is wrong on purpose: 300 against 800 frames on disk. If it is still 300
    // afterwards, the file was not read.
    AudioFileRecord* same = open_file("same.wav", 300);
    same->modified = static_cast<uint32_t>(file_modification_time(path("same.wav").c_str()));
    longer->modified = eight->modified = 1;   // stamps of another time

    AAudioFileHandler::checkChangedFiles();
    EXPECT_EQ(longer->length, 800);
    EXPECT_EQ(longer->format, kFormatValid | kFormat16Bit);
    EXPECT_EQ(longer->modified, static_cast<uint32_t>(file_modification_time(path("longer.wav").c_str())));
    EXPECT_NE(longer->flags & kFileOpen, 0);
    EXPECT_EQ(eight->flags & kFileOpen, 0) << "8 bits a sample no longer play";
    EXPECT_EQ(same->length, 300) << "an unchanged stamp is left alone";
    // Still 0, so no format was cached for the unchanged file either.
    EXPECT_EQ(same->description_tag, 0u);
}

TEST_F(ChangedFiles, ARecordedFileTakesItsLengthFromTheChannelThatRecordedIt)
{
    // A recording in progress: the data is there, the header still says none.
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "fmt ", fmt_body(1, 1, 44100, 16), false);
    add_chunk(chunks, "data", {}, false);
    std::vector<uint8_t> file = riff(chunks);
    // The bytes are added after the RIFF sizes were written, so the header keeps saying that there
    // is no data while 4000 bytes follow it.
    file.resize(file.size() + 4000, 0);
    put("take.wav", file);
    AudioFileRecord* f = create_audio_file(kAudioDeviceKey, 0, device_path("take.wav"), 0, 0);
    static std::string recorded;
    recorded = path("take.wav");
    // A failed ASSERT leaves the test at once; the destructor still puts back the engine calls and
    // the record state.
    struct EngineScope {
        ~EngineScope()
        {
            reset_audio_engine_calls();
            record_state = ARecordState{};
        }
    } scope;
    // Channel 3 is the one that names a file, and the others answer with an empty path. The
    // handler finds the recording channel by comparing these paths with the file's own.
    audio_engine.SM_get_recfile = [](char* p, int32_t*, int32_t c) -> int32_t {
        std::strcpy(p, c == 3 ? recorded.c_str() : "");
        return c == 3 ? 1 : 0;
    };
    audio_engine.SM_getRecordedBytes = [](int32_t c) -> int32_t { return c == 3 ? 4000 : 0; };
    ASSERT_TRUE(AAudioFileHandler::takeOverRecordedFile(f));
    // 4000 recorded bytes at 2 bytes a frame make 2000 frames; as a stereo pair a frame takes 4
    // bytes, which gives the 1000 expected further down.
    EXPECT_EQ(f->length, 2000);
    EXPECT_EQ(f->format, kFormatValid | kFormat16Bit) << "the header now describes the recording";
    // Recorded as a stereo pair: both channels in the file, half the frames.
    record_state.stereoPairs.set(3);
    record_state.lastRecorded.set(3);
    ASSERT_TRUE(AAudioFileHandler::takeOverRecordedFile(f));
    EXPECT_EQ(f->length, 1000);
    EXPECT_NE(f->format & kFormatStereo, 0u);
    recorded = "C:\\elsewhere.wav";
    EXPECT_FALSE(AAudioFileHandler::takeOverRecordedFile(f)) << "no channel recorded into it";
}

TEST_F(ChangedFiles, FileInfoAndUseAndRecordFilesOfAChannel)
{
    put("take.wav", wav(800, 16));
    AudioFileRecord* f = create_audio_file(kAudioDeviceKey, 800, device_path("take.wav"), 0, 0);
    AudioFileInfo info;
    ASSERT_TRUE(AAudioFileHandler::readFileInfo(f, &info));
    EXPECT_EQ(info.frames, 800);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.dataOffset, 44);
    EXPECT_EQ(info.type, kTypeWave);

    // In use: a pool file of that path, or the file a record channel records into.
    static std::string recorded;
    recorded.clear();
    struct EngineScope {
        ~EngineScope()
        {
            reset_audio_engine_calls();
            record_state = ARecordState{};
        }
    } scope;
    static std::vector<std::string> set;
    set.clear();
    // Answers with whatever path was set last through SM_set_recfile, so preparing a record file
    // really changes what the later in-use questions see.
    audio_engine.SM_get_recfile = [](char* p, int32_t*, int32_t c) -> int32_t {
        std::strcpy(p, c == 2 ? recorded.c_str() : "");
        return c == 2 && !recorded.empty() ? 1 : 0;
    };
    audio_engine.SM_set_recfile = [](const char* p, int32_t offset, int32_t c) -> int32_t {
        // Each call is noted as channel, data offset and path in one string, so a single
        // comparison covers all three.
        set.push_back(std::to_string(c) + " " + std::to_string(offset) + " " + p);
        recorded = p;
        return 1;
    };
    AudioFileRecord* found = nullptr;
    EXPECT_TRUE(AAudioFileHandler::isFileInUse(path("TAKE.WAV").c_str(), &found)) << "paths compare without case";
    EXPECT_EQ(found, f);
    const std::string fresh = path("fresh.wav");
    EXPECT_FALSE(AAudioFileHandler::isFileInUse(fresh.c_str(), &found));

    // A record file for channel 2: a 16-bit mono WAV, set as the channel's record file.
    EXPECT_FALSE(AAudioFileHandler::prepareRecordFile(path("take.wav").c_str(), 2)) << "a file is there";
    ASSERT_TRUE(AAudioFileHandler::prepareRecordFile(fresh.c_str(), 2));
    // The offset 44 is the length of the header just written, so recorded data goes in right
    // behind it.
    EXPECT_EQ(set, (std::vector<std::string>{"2 44 " + fresh}));
    EXPECT_TRUE(record_state.ready.test(2));
    EXPECT_TRUE(AAudioFileHandler::isFileInUse(fresh.c_str(), &found)) << "the channel records into it";
    // In use, yet not in the pool: the answer is true while the record pointer comes back null, so
    // a caller has to test the pointer separately.
    EXPECT_EQ(found, nullptr);

    // Code 367: the empty record file goes, and the channel keeps none.
    DeviceMessage m{};
    m.code = kMsgForgetRecordFile;
    put_arg32(m, kMessageArgument, 2);
    EXPECT_EQ(AAudioFileHandler::handleMessage(&m), 1);
    EXPECT_FALSE(std::filesystem::exists(host / "fresh.wav"));
    EXPECT_FALSE(record_state.ready.test(2));

    // Code 276: the engine lets go of its files before the file is renamed on disk.
    static int released = 0;
    released = 0;
    audio_engine.SM_releaseFile = [] { return int32_t{++released}; };
    // The buffer has the full path size and not just the length of the name.
    char name[kPathBufferBytes] = "renamed.wav";
    DeviceMessage rename{};
    rename.code = kMsgRenameOnDisk;
    put_arg_pointer(rename, kMessagePathWord, f);
    put_arg_pointer(rename, kMessageArgument, name);
    EXPECT_EQ(AAudioFileHandler::handleMessage(&rename), 1);
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(std::filesystem::exists(host / "renamed.wav"));

    // Code 284: a pool file deleted that a channel records into leaves the channel without it.
    ASSERT_TRUE(AAudioFileHandler::prepareRecordFile(fresh.c_str(), 2));
    AudioFileRecord* take = create_audio_file(kAudioDeviceKey, 0, device_path("fresh.wav"), 1, 0);
    ASSERT_NE(take, nullptr);
    set.clear();
    DeviceMessage del{};
    del.code = kMsgDeleteFile;
    put_arg_pointer(del, 0, take);
    EXPECT_EQ(AAudioFileHandler::handleMessage(&del), 1);
    EXPECT_FALSE(std::filesystem::exists(host / "fresh.wav"));
    // An empty path with offset 0 is how the engine is told that channel 2 has no record file any
    // more.
    EXPECT_EQ(set, (std::vector<std::string>{"2 0 "}));
    EXPECT_FALSE(record_state.ready.test(2));
}

TEST_F(ChangedFiles, ChosenFilesJoinTheImportListWhenTheyCanBeAdded)
{
    put("take.wav", wav(800, 16));
    put("eight.wav", wav(800, 8));
    put("empty.wav", wav(0, 16));
    static std::vector<std::string> warned;
    warned.clear();
    audio_system_links.show_warning = [](const char* text) { warned.emplace_back(text); };
    // The text for a message is its number, so the warnings can be compared by number. The string
    // is static because the caller keeps using the pointer after the lambda has returned.
    audio_system_links.audio_text = [](int32_t n) {
        static std::string t;
        t = std::to_string(n);
        return t.c_str();
    };
    struct LinksScope {
        ~LinksScope() { reset_audio_system_links(); }
    } scope;

    // The path handed over takes the place of a choice in the dialog; each choosing call below is
    // given its own.
    hand_over_audio_path(path("take.wav").c_str());
    ImportListNode* list = chooseAudioFiles();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->path->buffer, path("take.wav").c_str());
    EXPECT_EQ(list->format->length, 800);
    EXPECT_EQ(list->format->bytes_per_sample, 2);
    EXPECT_EQ(list->next, nullptr);
    // The list belongs to the caller, who has to free it.
    free_import_list(list);
    EXPECT_TRUE(warned.empty());

    // 8 bits a sample, no frames, or a file of the pool: not added, told once each time.
    for (const char* name : {"eight.wav", "empty.wav"}) {
        hand_over_audio_path(path(name).c_str());
        EXPECT_EQ(chooseAudioFiles(), nullptr) << name;
    }
    // The same file was accepted above; the only difference now is that the pool holds it, and
    // that alone makes the choice fail.
    create_audio_file(kAudioDeviceKey, 800, device_path("take.wav"), 0, 0);
    char chosen[261];
    hand_over_audio_path(path("take.wav").c_str());
    EXPECT_FALSE(chooseAudioFile(chosen)) << "in use";
    EXPECT_EQ(warned, (std::vector<std::string>{"24701", "24701", "24701"}));
}

// A mono 16-bit loop file of 400 frames whose slice block lists `slices` slices.
std::vector<uint8_t> loop_file(uint16_t slices)
{
    // The chunk begins with a four-byte signature, and the slice block's own offsets count from
    // behind it, hence the 4 added to each position below.
    std::vector<uint8_t> body = {'S', 'L', 'X', ' '};
    add_u32be(body, 0xD1D1D1DA);
    // Room for four slice entries, filled with zeros; the tests list three slices or none, so a
    // reader stays inside the block.
    body.resize(4 + kFirstSliceAt + kSliceEntryBytes * 4u, 0);
    // The count is stored high byte first: 3 becomes 0 and 3.
    body[4 + kSliceCountAt] = uint8_t(slices >> 8);
    body[4 + kSliceCountAt + 1] = uint8_t(slices);
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "COMM", comm_body(1, 400, 16), true);
    add_chunk(chunks, "APPL", body, true);
    // 400 mono frames of 16 bits are 800 bytes, matching the length given in the COMM chunk.
    add_chunk(chunks, "SSND", ssnd_body(std::vector<uint8_t>(800, 0)), true);
    return form("AIFF", chunks);
}

// An import needs an audio track, then a file with slices, then the track's consent. When the
// track refuses, the file that had already joined the pool is removed again.
TEST_F(ChangedFiles, ALoopFileJoinsThePoolAndItsSlicesGoToTheAudioTrack)
{
    put("loop.slx", loop_file(3));
    put("bare.slx", loop_file(0));
    static std::vector<std::string> warned;
    static std::vector<std::string> placed;
    warned.clear();
    placed.clear();
    static int16_t answer = 1;
    answer = 1;
    audio_system_links.show_warning = [](const char* text) { warned.emplace_back(text); };
    audio_system_links.audio_text = [](int32_t n) {
        static std::string t;
        t = std::to_string(n);
        return t.c_str();
    };
    audio_system_links.import_loop_file_into_track = [](AudioFileRecord* file, uint8_t* slices, TrackRecord* track) {
        // Reads the count without the added 4, as the pointer handed over is already past the
        // signature.
        placed.push_back(std::string(file->name) + " " + std::to_string(get_be16(slices + kSliceCountAt)) + " " + track->name);
        return answer;
    };
    struct LinksScope {
        ~LinksScope() { reset_audio_system_links(); }
    } scope;
    TrackRecord audio{};
    audio.track_class = kTrackClassAudio;
    std::snprintf(audio.name, sizeof audio.name, "Drums");
    TrackRecord midi{};
    midi.track_class = 1;

    hand_over_audio_path(path("loop.slx").c_str());
    // The track is checked before the path is used up, which is why the third call can still
    // import the file without a new hand-over.
    EXPECT_EQ(importLoopFile(&midi), 0);
    EXPECT_EQ(importLoopFile(nullptr), 0) << "no track selected";
    EXPECT_EQ(warned, (std::vector<std::string>{"20897", "20897"}));

    EXPECT_EQ(importLoopFile(&audio), 1) << "the path handed over is still there";
    ASSERT_NE(get_audio_file_list(), nullptr);
    EXPECT_EQ(get_audio_file_list()->length, 400);
    hand_over_audio_path(path("loop.slx").c_str());
    // From here the track refuses. The link has been called by then, so placed gets a second entry
    // although the import fails.
    answer = 0;
    EXPECT_EQ(importLoopFile(&audio), 0);
    EXPECT_EQ(warned.back(), "20782") << "refused by the track";
    EXPECT_EQ(get_audio_file_list()->next, nullptr) << "the pool file is taken again";
    EXPECT_EQ(placed, (std::vector<std::string>{"loop.slx 3 Drums", "loop.slx 3 Drums"}));

    warned.clear();
    hand_over_audio_path(path("bare.slx").c_str());
    // A file that lists no slices is turned down before the track is asked, so placed keeps its
    // two entries.
    EXPECT_EQ(importLoopFile(&audio), 0);
    EXPECT_EQ(warned, (std::vector<std::string>{"24682"}));
    EXPECT_EQ(placed.size(), 2u) << "nothing placed without slices";
}

} // namespace
