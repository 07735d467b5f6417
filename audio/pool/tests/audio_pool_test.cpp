/*
 * Exercises the in-memory audio pool: a list of file records, each holding a list of segments that
 * point back to their file. Entries are made through the fixture or the pool calls, fields and
 * flags are set directly, one pool operation runs, and then links, ids, flags and the log of sent
 * messages are compared. Pool, device and log are shared state, so sent is cleared before a later
 * call whose messages matter. Two later tests limit or replace memory allocation and undo that
 * before they end.
 */
#include "audio/tests/audio_fixture.h"

#include <set>
#include <string>

#include "audio/files/overview_files.h"

namespace {

using AudioPool = AudioTest;

std::vector<int16_t> codes(const std::vector<SentMessage>& sent)
{
    std::vector<int16_t> out;
    for (const SentMessage& m : sent) out.push_back(m.code);
    return out;
}

TEST_F(AudioPool, ANewFileGetsAWholeFileSegmentAtItsDevicesRate)
{
    // Set before the file is made, because the segment takes its rate from the device at creation;
    // 96000 frames at 48000 then last two seconds.
    device->sampleRate = 48000;
    AudioSegment* s = file_with_segment(96000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->start, 0);
    EXPECT_EQ(s->end, 96000);
    EXPECT_EQ(s->rate, 48000);
    EXPECT_EQ(s->length_ticks, samples_to_ticks(96000, 48000));
    EXPECT_EQ(s->level, kNoLevel);
    EXPECT_EQ(s->file->use_count, 1);
    EXPECT_EQ(s->file->flags, kFileOpen);
    EXPECT_EQ(std::string(s->name), "Take1") << "named from the path's file part";
    const std::vector<int16_t> open_codes = {kMsgPathFileName, kMsgTakePath, kMsgFileTime, kMsgOpenInEngine,
                                             kMsgLoadOverview};
    EXPECT_EQ(codes(sent), open_codes);

    sent.clear();
    AudioSegment* orphan = create_audio_file_with_segment(5, 1000, nullptr, 0, 0);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->rate, kFallbackRate) << "device 5 is missing";
    EXPECT_TRUE(sent.empty()) << "a file of a missing device sends nothing";
}

TEST_F(AudioPool, NamesAreCutToTheirFieldsAndNumberedPerFile)
{
    AudioSegment* s = file_with_segment(1000);
    const std::string forty(40, 'x');
    set_audio_file_name(s->file, forty.c_str());
    EXPECT_EQ(std::string(s->file->name), std::string(31, 'x'));
    set_audio_file_name(s->file, "LongerName");
    // One byte longer than the segment's name field and zeroed: a name that fills the field may
    // have no terminator, and the copy below leaves the last byte zero to end the string.
    char name[kSegmentNameChars + 1] = {};
    for (int i = 2; i <= 1000; ++i) {
        AudioSegment* added = add_audio_segment(s->file);
        ASSERT_NE(added, nullptr) << i;
        std::memcpy(name, added->name, kSegmentNameChars);
        // The digits take room from the end of the file name: the ten letters of LongerName keep
        // nine beside 10, eight beside 100, and all ten beside the 1 that 1000 modulo 999 gives.
        if (i == 10) {
            EXPECT_EQ(std::string(name), "LongerNam10");
        }
        if (i == 100) {
            EXPECT_EQ(std::string(name), "LongerNa100");
        }
        if (i == 1000) {
            EXPECT_EQ(std::string(name), "LongerName1") << "n modulo 999";
        }
    }
}

TEST_F(AudioPool, VisibleEntriesStayInTheirOwnListAndDevice)
{
    AudioSegment* a = file_with_segment(1000, "A");
    AudioSegment* other = create_audio_file_with_segment(5, 1000, nullptr, 0, 0);
    AudioSegment* c = file_with_segment(1000, "C");
    AudioSegment* a2 = add_audio_segment(a->file);
    AudioSegment* a3 = add_audio_segment(a->file);
    a2->flags |= kEntryHidden;
    EXPECT_EQ(next_visible_entry(a->file), c->file) << "skips the other device's file";
    EXPECT_EQ(next_visible_entry(a), a3) << "skips the hidden segment";
    EXPECT_EQ(next_visible_entry(a3), nullptr) << "never crosses into another file's segments";
    EXPECT_EQ(next_visible_entry(nullptr), nullptr);
    EXPECT_EQ(first_visible_file(5), other->file);
    EXPECT_EQ(is_audio_segment(a), 1);
    EXPECT_EQ(is_audio_segment(a->file), 0);
    // A file's segments count as rows when the file has this flag: A and C give two rows, a and a3
    // two more. The hidden a2 and the segment of the unlisted C are left out.
    a->file->flags |= kFileListed;
    EXPECT_EQ(count_pool_rows(kAudioDeviceKey), 2 + 2);
    EXPECT_EQ(total_audio_file_length(kAudioDeviceKey, 1), 2000);
}

TEST_F(AudioPool, UndoTwiceRestoresMarksAndIds)
{
    AudioSegment* s = file_with_segment(1000);
    const int16_t id = s->id;
    ASSERT_EQ(edit_segment_with_backup(s), 1);
    AudioSegment* copy = s->next;
    ASSERT_NE(copy, nullptr);
    const int16_t copy_id = copy->id;
    EXPECT_EQ(s->partner, copy_id);
    EXPECT_EQ(copy->flags & kEntryHidden, kEntryHidden);
    EXPECT_EQ(pool_has_undo(), 1);
    // Taken after the edit, since two undos lead back to this state and not to the one before the
    // edit.
    const uint8_t flags_s = s->flags;
    const uint8_t flags_copy = copy->flags;

    // Undo hands the edited segment's id to the copy and hides s instead. Events refer to segments
    // by id, so they switch to the kept version without being touched.
    EXPECT_EQ(undo_pool_edits(), 2);
    EXPECT_EQ(find_audio_segment(id), copy) << "events of the edited segment now play the kept version";
    EXPECT_EQ(copy->flags & kEntryEdited, kEntryEdited);
    EXPECT_EQ(s->flags & kEntryHidden, kEntryHidden);

    // A second undo works as a redo: both ids go back to their first owners.
    EXPECT_EQ(undo_pool_edits(), 2);
    EXPECT_EQ(find_audio_segment(id), s);
    EXPECT_EQ(find_audio_segment(copy_id), copy);
    EXPECT_EQ(s->flags & ~kEntrySelected, flags_s & ~kEntrySelected);
    EXPECT_EQ(copy->flags & ~kEntrySelected, flags_copy & ~kEntrySelected);

    sent.clear();
    EXPECT_EQ(edit_segment_with_backup(s->file), 1) << "a file is refused with a warning";
}

TEST_F(AudioPool, CommitPurgesHiddenUnusedEntriesAndKeepsAUsedFile)
{
    AudioSegment* used = file_with_segment(50000, "Used");
    AudioSegment* unused = file_with_segment(50000, "Unused");
    TrackRecord* track = audio_track();
    // The event that names used->id is what makes this segment, and with it its file, count as
    // used when the edits are committed.
    audio_part(track, 0, 1536, {{0, used->id}});
    unused->file->flags2 |= kFileDeleteOnLeave;
    AudioFileRecord* used_file = used->file;
    mark_entry_removed(used_file);
    mark_entry_removed(unused->file);
    ASSERT_EQ(used_file->flags & kEntryHidden, kEntryHidden);
    sent.clear();
    EXPECT_EQ(commit_pool_edits(), 2) << "the unused file and its segment";
    EXPECT_EQ(get_audio_file_list(), used_file);
    EXPECT_EQ(used_file->next, nullptr);
    EXPECT_EQ(used_file->flags & (kEntryHidden | kEntryPurge), 0);
    EXPECT_EQ(find_audio_segment(used->id), used);
    const std::vector<int16_t> delete_only = {kMsgDeleteFile};
    EXPECT_EQ(codes(sent), delete_only) << "a file deleted on leaving is not also released";
}

TEST_F(AudioPool, SortsByNameTimeAndLength)
{
    AudioSegment* b = file_with_segment(300, "beta");
    AudioSegment* a1 = file_with_segment(100, "Alpha");
    AudioSegment* a2 = file_with_segment(200, "alpha");
    b->file->modified = 5;
    a1->file->modified = 9;
    a2->file->modified = 7;
    auto order = [] {
        std::vector<AudioFileRecord*> out;
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
            out.push_back(f);
            if (f->next != nullptr) {
                EXPECT_EQ(f->next->prev, f);
            }
        }
        return out;
    };
    sort_audio_files(0);
    // Creation order was beta, Alpha, alpha. The comparison ignores case, so the two alphas tie
    // and a1 stays ahead of a2.
    EXPECT_EQ(order(), (std::vector<AudioFileRecord*>{a1->file, a2->file, b->file})) << "equal names keep their order";
    sort_audio_files(1);
    EXPECT_EQ(order(), (std::vector<AudioFileRecord*>{a1->file, a2->file, b->file})) << "newest first";
    sort_audio_files(2);
    EXPECT_EQ(order(), (std::vector<AudioFileRecord*>{b->file, a2->file, a1->file})) << "longest first";
    EXPECT_EQ(sort_audio_files(3), 0);
    EXPECT_EQ(get_audio_file_list()->prev, nullptr);
}

TEST_F(AudioPool, AMovedFileRecordTakesItsNeighboursAndSegmentsAlong)
{
    AudioSegment* a = file_with_segment(100, "A");
    AudioSegment* b = file_with_segment(100, "B");
    AudioSegment* b2 = add_audio_segment(b->file);
    AudioSegment* c = file_with_segment(100, "C");
    // The struct copy below carries the old record's own links, but the neighbours and both
    // segments still point at the old block until replace_audio_file_record redirects them; the
    // old block can be freed after that and not before.
    AudioFileRecord* moved = new_file_record_block();
    AudioFileRecord* old = b->file;
    *moved = *old;
    replace_audio_file_record(old, moved);
    free_file_record_block(old);
    EXPECT_EQ(a->file->next, moved);
    EXPECT_EQ(c->file->prev, moved);
    EXPECT_EQ(b->file, moved);
    EXPECT_EQ(b2->file, moved);
    // back holds the address of the pointer that leads to the segment. For a first segment that
    // pointer lies inside the file record, so it moves with the record.
    EXPECT_EQ(b->back, &moved->first_segment);
    unlink_audio_segment(b);
    EXPECT_EQ(moved->first_segment, b2);
    append_audio_segment(b, moved);
}

TEST_F(AudioPool, SegmentsSortByStartAndClampToTheirFile)
{
    AudioSegment* s1 = file_with_segment(10000);
    AudioSegment* s2 = add_audio_segment(s1->file);
    AudioSegment* s3 = add_audio_segment(s1->file);
    s1->start = 500;
    s2->start = 100;
    s3->start = 300;
    s3->end = 20000;
    sort_segments_by_start();
    EXPECT_EQ(s1->file->first_segment, s2);
    EXPECT_EQ(s2->next, s3);
    EXPECT_EQ(s3->next, s1);
    // Shortening the file to 400 frames puts s3's end and all of s1 beyond it. s3 keeps 300 to
    // 400, while s1 collapses to an empty range at 400 and so lasts no ticks.
    s1->file->length = 400;
    clamp_file_segments(s1->file);
    EXPECT_EQ(s3->end, 400);
    EXPECT_EQ(s1->start, 400);
    EXPECT_EQ(s1->length_ticks, 0);
}

} // namespace

namespace {

TEST_F(AudioPool, ARefusedRecordLeavesThePoolAsItWas)
{
    file_with_segment(1000);
    // A budget of 0 makes the next allocation fail and -1 lifts the limit again. out_of_memory is
    // zeroed first so that a set value must come from the refused call.
    FailingAllocator::budget = 0;
    out_of_memory = 0;
    EXPECT_EQ(create_audio_file_with_segment(kAudioDeviceKey, 1000, nullptr, 0, 0), nullptr);
    EXPECT_NE(out_of_memory, 0);
    FailingAllocator::budget = -1;
    EXPECT_EQ(get_audio_file_list()->next, nullptr);
}

// The memory objects made while these hooks are in place and not yet given back.
struct TrackedAllocator {
    static inline std::set<void*> live;
    static void* allocate(std::size_t bytes)
    {
        void* object = std::calloc(1, bytes);
        if (object != nullptr) live.insert(object);
        return object;
    }
    static void release(void* object)
    {
        live.erase(object);
        std::free(object);
    }
    static int64_t available() { return int64_t{1} << 30; }
    static inline const MemoryHooks hooks{allocate, release, available};
};

// A record's loaded overview goes with the record, whichever way it leaves the pool, even
// when its device (its engine closed) does not answer the release.
TEST_F(AudioPool, ALeavingFileRecordGivesBackItsOverview)
{
    const MemoryHooks* before = set_memory_hooks(&TrackedAllocator::hooks);
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "purged, deleted on leave" : "removed");
        TrackedAllocator::live.clear();
        AudioSegment* s = file_with_segment(50000);
        ASSERT_NE(s, nullptr);
        // Everything made for the file and its segment so far. What appears in live after
        // alloc_overview and is missing here must be the overview's object.
        const std::set<void*> made = TrackedAllocator::live;
        s->file->overview = alloc_overview(50000, 0);
        ASSERT_NE(s->file->overview, nullptr);
        s->file->flags |= kFileOverview;
        std::set<void*> overview;
        for (void* object : TrackedAllocator::live)
            if (made.count(object) == 0) overview.insert(object);
        ASSERT_EQ(overview.size(), 1u);
        if (marked) {
            s->file->flags2 |= kFileDeleteOnLeave;
            s->file->flags = static_cast<uint8_t>((s->file->flags | kEntryPurge) & ~kFileOpen);
            EXPECT_EQ(purge_marked_entries(), 2) << "the file and its segment";
        } else {
            EXPECT_EQ(delete_audio_file_and_segments(s->file), 1);
        }
        EXPECT_EQ(get_audio_file_list(), nullptr);
        EXPECT_EQ(TrackedAllocator::live.count(*overview.begin()), 0u) << "the overview is lost";
    }
    // Puts back the former hooks, since later tests would otherwise allocate through
    // TrackedAllocator.
    set_memory_hooks(before);
}

} // namespace
