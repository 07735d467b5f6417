// The pool as the sharing pass sees it: the files, their use by an arrangement, the module's
// ids kept beside them, a received copy opened in a file's place, and the audio event list
// read anew for parts whose events a partner replaced.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "audio/pool/shared_files.h"
#include "audio/tests/audio_file_fixture.h"
#include "audio/tests/audio_fixture.h"

namespace {

class SharedFiles : public AudioTest {
protected:
    void TearDown() override
    {
        forget_shared_file_ids();
        AudioTest::TearDown();
    }
    // Two audio parts playing one segment; the first part's data replaced by a received block
    // holding the other segment at tick 96, then read again by `reread`: only that part changes.
    static void replaceTheFirstPartsData(const std::function<void(TrackRecord* part, const PackedEvent* data)>& reread)
    {
        AudioSegment* one = file_with_segment(44100, "One");
        AudioSegment* two = file_with_segment(44100, "Two");
        TrackRecord* track = audio_track();
        TrackRecord* part = audio_part(track, 0, 1536, {{0, one->id}});
        TrackRecord* other = audio_part(track, 3072, 1536, {{0, one->id}});
        ASSERT_EQ(rebuild_audio_event_list(0), 1);
        PackedEvent* received = audio_data({{96, two->id}});
        free_packed_data(block_of_payload(part->data));
        part->data = received;
        part->last_block = block_of_payload(received);
        reread(part, received);
        const std::vector<ListEntry> expected{{96, two->id, part}, {3072, one->id, other}};
        EXPECT_EQ(audio_list(), expected);
        EXPECT_EQ(audio_list_changed, 0) << "the change reached the devices";
    }
};

TEST_F(SharedFiles, HiddenFilesAreLeftOutAndUseIsByTheArrangementsAudioEvents)
{
    AudioSegment* used = file_with_segment(44100, "Used");
    AudioSegment* idle = file_with_segment(44100, "Idle");
    AudioSegment* removed = file_with_segment(44100, "Removed");
    removed->file->flags |= kEntryHidden;
    audio_part(audio_track(), 0, 1536, {{0, used->id}});
    ASSERT_EQ(shared_file_count(), 2);
    EXPECT_EQ(shared_file_at(0), used->file);
    EXPECT_EQ(shared_file_at(1), idle->file);
    EXPECT_EQ(shared_file_at(2), nullptr);
    EXPECT_TRUE(shared_file_used(used->file, 0));
    EXPECT_FALSE(shared_file_used(idle->file, 0));
    EXPECT_FALSE(shared_file_used(used->file, 1)) << "another arrangement";
    EXPECT_FALSE(shared_file_used(used->file, kArrangements));
}

TEST_F(SharedFiles, ReadyIsOpenAndNotBeingRecordedAndThePathFitsItsBuffer)
{
    AudioFileRecord* f = file_with_segment(44100)->file;
    f->flags |= kFileOpen;
    EXPECT_TRUE(shared_file_ready(f));
    f->recording = 0xFF;
    EXPECT_FALSE(shared_file_ready(f));
    f->recording = 0;
    f->flags &= static_cast<uint8_t>(~kFileOpen);
    EXPECT_FALSE(shared_file_ready(f));
    f->path = tname_set_text(f->path, "C:\\audio\\Take.wav");
    char path[10];
    shared_file_path(f, path, sizeof path);
    EXPECT_STREQ(path, "C:\\audio\\");
}

TEST_F(SharedFiles, IdsStayWithTheirPoolFileAndGoWithIt)
{
    AudioFileRecord* a = file_with_segment(44100, "A")->file;
    AudioFileRecord* b = file_with_segment(44100, "B")->file;
    set_shared_file_ids(a, 3, 41);
    int32_t owner = -1, second = -1;
    shared_file_ids(a, &owner, &second);
    EXPECT_EQ(owner, 3);
    EXPECT_EQ(second, 41);
    shared_file_ids(b, &owner, &second);
    EXPECT_EQ(owner, 0);
    EXPECT_EQ(second, 0);
    AudioFileRecord stranger{};
    set_shared_file_ids(&stranger, 5, 6);
    shared_file_ids(&stranger, &owner, &second);
    EXPECT_EQ(owner, 0) << "a record outside the pool keeps no ids";
    audio_links.notify_association = shared_file_removed;
    ASSERT_EQ(delete_audio_file_and_segments(a), 1);
    AudioFileRecord* c = file_with_segment(44100, "C")->file;
    shared_file_ids(c, &owner, &second);
    EXPECT_EQ(owner, 0) << "a new file starts without ids, wherever it lies";
    EXPECT_EQ(second, 0);
}

TEST_F(SharedFiles, AudioPartsPlayingReplacedEventsAreReadIntoTheListAgain)
{
    replaceTheFirstPartsData([](TrackRecord*, const PackedEvent* data) { reload_part_audio_events(0, data); });
}

TEST_F(SharedFiles, ALockedPartsReplacedEventsAreReadIntoTheListAgainAlone)
{
    replaceTheFirstPartsData([](TrackRecord* part, const PackedEvent*) {
        refresh_locked_audio_part(part);
        refresh_locked_audio_part(nullptr);   // no part: nothing changes
    });
}

class ReceivedFiles : public AudioDeviceFileTest {};

// A mono 16-bit WAV of `frames` frames at 44.1 kHz.
std::vector<uint8_t> mono_wav(int32_t frames)
{
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "fmt ", fmt_body(1, 1, 44100, 16), false);
    add_chunk(chunks, "data", std::vector<uint8_t>(static_cast<size_t>(frames) * 2, 0), false);
    return riff(chunks);
}

TEST_F(ReceivedFiles, AReadableCopyTakesTheFilesPlaceAndADamagedOrEmptyOneLeavesItNotReady)
{
    put("take.wav", mono_wav(2000));
    put("copy.wav", mono_wav(800));
    put("empty.wav", mono_wav(0));
    put("damaged.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    DevicePath* where = device_path("take.wav");
    AudioSegment* s = create_audio_file_with_segment(kAudioDeviceKey, 2000, where, 0, 0);
    close_device_path(where);
    ASSERT_NE(s, nullptr);
    AudioFileRecord* f = s->file;
    f->flags |= kFileOpen;
    ASSERT_TRUE(open_received_file(f, path("copy.wav").c_str()));
    EXPECT_EQ(f->length, 800);
    EXPECT_EQ(s->end, 800) << "the segment is clamped to the new length";
    EXPECT_NE(f->flags & kFileOpen, 0);
    char now[261] = {};
    get_audio_file_path(f, now);
    EXPECT_EQ(std::string(now), path("copy.wav"));
    for (const char* name : {"empty.wav", "damaged.wav", "missing.wav"}) {
        f->flags |= kFileOpen;
        EXPECT_FALSE(open_received_file(f, path(name).c_str())) << name;
        EXPECT_EQ(f->flags & kFileOpen, 0) << name;
        EXPECT_EQ(f->length, 800) << name;
    }
}

} // namespace
