/*
 * Runs offline processing on real audio files and checks the samples on disk, the pool records and
 * the undo list together. A test makes a counting file, installs a processing hook in
 * offline_links, passes a list of ranges to process_ranges or selects them in a window for
 * process_selection, and reads the file back. A run saves backups in the offline undo list, and
 * undo_offline_processing swaps them with the processed data, so calling it again is redo. The
 * links, the undo list and clipboard 0 are global state that the fixture sets up and clears around
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/pool/audio_pool.h"
#include "audio/windows/audio_window_geometry.h"
#include "audio/commands/offline_processing.h"
#include "audio/pool/pool_operations.h"
#include "audio/files/sample_conversion.h"
#include "audio/tests/range_file_fixture.h"
#include "framework/core/array.h"
#include "shell/commands/clipboards.h"
#include "shell/windows/child_windows.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"

namespace {

// Supplies files with predictable samples, helpers for building range lists, and hooks that stand
// for the possible results of processing: success, a changed length, a failure and a stop. The
// hooks are static so that they fit the plain function pointer in offline_links, which is why
// their record of processed ranges is static too and is cleared in SetUp.
class OfflineProcessingTest : public RangeFileTest {
protected:
    void SetUp() override
    {
        RangeFileTest::SetUp();
        reset_offline_links();
        create_offline_undo_list();
        processed.clear();
    }
    void TearDown() override
    {
        // Clipboard 0 is where a run registers its undo, so it is emptied while the undo list
        // still exists.
        clip_clear(0);
        destroy_offline_undo_list();
        reset_offline_links();
        RangeFileTest::TearDown();
    }

    // A pool file of 16-bit mono samples 0, 1, 2, ... with one segment over all of it.
    AudioSegment* make_segment(const std::string& name, int32_t frames)
    {
        std::vector<int16_t> counting(static_cast<size_t>(frames));
        // The modulo keeps the values within 16 bits: frame 29999 holds 29999 and frame 30000
        // starts again at 0. Negated values fit as well.
        for (int32_t i = 0; i < frames; ++i) counting[size_t(i)] = int16_t(i % 30000);
        DevicePath* p = device_path(name);
        const int32_t made = create_new_audio_file(p->buffer, 44100, 1, 2);
        int32_t position = 0;
        write_audio_frames(made, &position, frames, counting.data());
        // The file is finished before the pool gets a record and a segment for it.
        finish_audio_file(made);
        AudioSegment* s = create_audio_file_with_segment(kAudioDeviceKey, frames, p, 1, 0);
        close_device_path(p);
        return s;
    }
    // Reads the file through a handle of its own, separate from the streams the hooks use. A file
    // that cannot be opened gives an empty vector. One sample per frame is assumed, which holds
    // for the mono files made here.
    std::vector<int16_t> samples(const std::string& name)
    {
        const int32_t f = open_audio_file(path(name).c_str(), 0);
        if (f < 0) return {};
        int32_t rate = 0, length = 0, start = 0;
        int16_t channels = 0, bytes = 0, big = 0;
        get_audio_file_info(f, &rate, &channels, &bytes, &length, &start, &big);
        std::vector<int16_t> out(static_cast<size_t>(length));
        int32_t position = 0;
        read_audio_frames(f, &position, length, out.data());
        finish_audio_file(f);
        return out;
    }
    static CmArray* list_of(const std::vector<ASegInfo*>& items)
    {
        auto* list = new CmArray(40, 40);
        // The list owns its items, so a test deletes the list and never the items it put in.
        list->setOwnsObjects(true);
        for (ASegInfo* i : items) list->add(i);
        return list;
    }
    // The range is half open: end is the first frame after it, so 100 to 900 covers 800 frames.
    static ASegInfo* item(AudioSegment* s, int32_t first, int32_t end)
    {
        auto* i = new ASegInfo(s, nullptr);
        i->setStart(first);
        i->setEnd(end);
        return i;
    }
    // Lists the backup file names in the order of the undo list; an item without a backup appears
    // as an empty string, so the count still matches the number of items.
    static std::vector<std::string> backups()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < offline_undo_list()->getCount(); ++i) {
            auto* b = static_cast<ASegInfo*>(offline_undo_list()->at(i));
            names.emplace_back(b->backup != nullptr ? path_file_part(b->backup->buffer) : "");
        }
        return names;
    }

    // Hooks that work through the path they are given: the range negated in place; the range
    // written twice over, what follows it moved behind; a scribble, then a failure.
    static std::vector<std::pair<int32_t, int32_t>> processed;
    static std::vector<int16_t> read_range(AudioStreamHandle* s, int32_t first, int32_t count)
    {
        // In blocks the device's scratch buffer holds.
        std::vector<int16_t> v(static_cast<size_t>(std::max(count, 0)));
        // A range of 199000 frames goes in three blocks of 65536 and a last one of 2392. Seeking
        // for each block keeps the position independent of the read before it.
        for (int32_t done = 0; done < count; done += 65536) {
            seek_audio_stream(s, first + done);
            read_audio_stream(s, v.data() + done, std::min(65536, count - done), kSample16);
        }
        return v;
    }
    static void write_range(AudioStreamHandle* s, int32_t first, const std::vector<int16_t>& v)
    {
        const auto count = int32_t(v.size());
        for (int32_t done = 0; done < count; done += 65536) {
            seek_audio_stream(s, first + done);
            write_audio_stream(s, v.data() + done, std::min(65536, count - done), kSample16);
        }
    }
    // Keeps the length of the range and answers 1, which lets the run go on to the next range.
    static int16_t negate(int16_t, DevicePath* path, int16_t, int32_t first, int32_t count, ASegInfo*, AudioFileRecord*)
    {
        processed.emplace_back(first, first + count);
        AudioStreamHandle* s = open_audio_stream(path, 1);
        std::vector<int16_t> v = read_range(s, first, count);
        for (int16_t& x : v) x = int16_t(-x);
        write_range(s, first, v);
        close_audio_stream(s);
        return 1;
    }
    static int16_t twice(int16_t, DevicePath* path, int16_t, int32_t first, int32_t count, ASegInfo*, AudioFileRecord* file)
    {
        processed.emplace_back(first, first + count);
        AudioStreamHandle* s = open_audio_stream(path, 1);
        std::vector<int16_t> v = read_range(s, first, count);
        // The tail has to be read before anything is written, because the doubled range overwrites
        // its beginning. For 1000 to 2000 in a file of 5000, frames 2000 to 5000 are saved, the
        // doubled data fill 1000 to 3000, and the tail lands at 3000 to 6000.
        const std::vector<int16_t> tail = read_range(s, first + count, file->length - first - count);
        std::vector<int16_t> doubled = v;
        doubled.insert(doubled.end(), v.begin(), v.end());
        write_range(s, first, doubled);
        write_range(s, first + 2 * count, tail);
        close_audio_stream(s);
        // The answer is the new length of the range, from which the run learns that the file grew.
        // It has to fit in 16 bits, so this hook suits ranges of up to 16383 frames.
        return int16_t(2 * count);
    }
    static int16_t scribble_and_fail(int16_t, DevicePath* path, int16_t, int32_t first, int32_t count, ASegInfo*,
                                     AudioFileRecord*)
    {
        processed.emplace_back(first, first + count);
        AudioStreamHandle* s = open_audio_stream(path, 1);
        // Spoils the data before answering -1, so a test can tell restored samples from samples
        // that were never touched.
        write_range(s, first, std::vector<int16_t>(size_t(count), 7));
        close_audio_stream(s);
        return -1;
    }
    // Leaves the file alone and answers 0, which ends the run without counting as a failure.
    static int16_t stop(int16_t, DevicePath*, int16_t, int32_t first, int32_t count, ASegInfo*, AudioFileRecord*)
    {
        processed.emplace_back(first, first + count);
        return 0;
    }
};
std::vector<std::pair<int32_t, int32_t>> OfflineProcessingTest::processed;

TEST_F(OfflineProcessingTest, OverlappingRangesOfOneFileAreMerged)
{
    AudioSegment* a = make_segment("a.wav", 4000);
    AudioSegment* b = make_segment("b.wav", 4000);
    using Range = std::tuple<AudioSegment*, int32_t, int32_t>;
    struct Case {
        const char* name;
        std::vector<Range> in, out;
    };
    // Ranges of one file are trimmed, not joined: 0 to 1000 and 500 to 2000 become 0 to 1000 and
    // 1000 to 2000. A range wholly inside another disappears, whichever is listed first. In the
    // chain, 900 to 1500 starts again at 1000 and 1400 to 3000 at 1500, so no frame is processed
    // twice.
    const std::vector<Case> cases = {
        {"overlap", {{a, 0, 1000}, {a, 500, 2000}}, {{a, 0, 1000}, {a, 1000, 2000}}},
        {"the same region twice", {{a, 0, 1000}, {a, 0, 1000}}, {{a, 0, 1000}}},
        {"one inside the other", {{a, 0, 2000}, {a, 500, 1000}}, {{a, 0, 2000}}},
        {"inside, listed first", {{a, 500, 1000}, {a, 0, 2000}}, {{a, 0, 2000}}},
        {"a chain", {{a, 1400, 3000}, {a, 0, 1000}, {a, 900, 1500}}, {{a, 0, 1000}, {a, 1000, 1500}, {a, 1500, 3000}}},
        {"touching ranges stay", {{a, 0, 1000}, {a, 1000, 2000}}, {{a, 0, 1000}, {a, 1000, 2000}}},
        {"other files are left alone", {{a, 0, 1000}, {b, 500, 2000}, {b, 0, 700}}, {{a, 0, 1000}, {b, 0, 700}, {b, 700, 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ASegInfo*> items;
        for (const auto& [s, first, end] : c.in) items.push_back(item(s, first, end));
        CmArray* list = list_of(items);
        merge_ranges(list);
        std::vector<Range> got;
        for (int32_t i = 0; i < list->getCount(); ++i) {
            auto* it = static_cast<ASegInfo*>(list->at(i));
            got.emplace_back(it->getSegment(), it->getStart(), it->getEnd());
        }
        // Both sides are sorted the same way, so the order merge_ranges leaves behind is not part
        // of the check.
        std::sort(got.begin(), got.end());
        std::vector<Range> want = c.out;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        delete list;
    }
}

TEST_F(OfflineProcessingTest, TheHookOfTheSystemPutsEveryRangeBackAndStops)
{
    AudioSegment* s = make_segment("take.wav", 3000);
    const std::vector<int16_t> before = samples("take.wav");
    CmArray* list = list_of({item(s, 100, 900), item(s, 1000, 2000)});
    // No hook is installed here, so the run uses the one reset_offline_links put in place, which
    // makes it fail.
    process_ranges(1, list);
    EXPECT_EQ(samples("take.wav"), before);
    EXPECT_EQ(has_offline_undo(), 0) << "nothing to undo after a failed run";
    EXPECT_FALSE(std::filesystem::exists(host / "take_backup.wav")) << "its backup is deleted";
    EXPECT_TRUE(warnings.empty());
    delete list;

    // A hook that spoilt the range before failing: the data come back all the same.
    offline_links.process = scribble_and_fail;
    list = list_of({item(s, 100, 900), item(s, 1000, 2000)});
    process_ranges(1, list);
    EXPECT_EQ(processed, (std::vector<std::pair<int32_t, int32_t>>{{100, 900}})) << "the run stops at the failure";
    EXPECT_EQ(samples("take.wav"), before);
    // A failed run leaves no undo behind, so this must answer 0 and must not touch the restored
    // samples.
    EXPECT_EQ(undo_offline_processing(), 0);
    EXPECT_EQ(samples("take.wav"), before);
    delete list;

    // A hook answering 0 stops too, keeping the backup of the range it had.
    processed.clear();
    offline_links.process = stop;
    list = list_of({item(s, 100, 900), item(s, 1000, 2000)});
    process_ranges(1, list);
    EXPECT_EQ(processed.size(), 1u);
    // Unlike a failure, an answer of 0 keeps the backup, so the one range that was handed to the
    // hook can still be undone.
    EXPECT_EQ(backups(), std::vector<std::string>{"take_backup.wav"});
    delete list;
}

TEST_F(OfflineProcessingTest, UndoAndRedoSwapTheProcessedDataWithTheBackups)
{
    AudioSegment* s = make_segment("take.wav", 300000);
    const std::vector<int16_t> before = samples("take.wav");
    offline_links.process = negate;
    // The first range is longer than a block of 65536 frames, and two ranges of one file need two
    // backups with different names.
    CmArray* list = list_of({item(s, 1000, 200000), item(s, 250000, 260000)});
    process_ranges(1, list);
    delete list;
    std::vector<int16_t> after = before;
    for (int32_t i = 1000; i < 200000; ++i) after[size_t(i)] = int16_t(-before[size_t(i)]);
    for (int32_t i = 250000; i < 260000; ++i) after[size_t(i)] = int16_t(-before[size_t(i)]);
    ASSERT_EQ(samples("take.wav"), after);
    EXPECT_EQ(clip_kind(0), kOfflineUndoKind);
    ASSERT_EQ(has_offline_undo(), 1);
    EXPECT_EQ(backups().size(), 2u);
    EXPECT_NE(backups()[0], backups()[1]) << "a taken backup name gets random digits";
    EXPECT_EQ(backups()[0], "take_backup.wav");

    EXPECT_EQ(undo_offline_processing(), 1);
    EXPECT_EQ(samples("take.wav"), before);
    // The toggle tells which way the next call goes: 1 after an undo, when the call would redo,
    // and 0 once the processed data are back.
    EXPECT_EQ(offline_undo_toggle(), 1);
    EXPECT_EQ(undo_offline_processing(), 1);
    EXPECT_EQ(samples("take.wav"), after);
    EXPECT_EQ(offline_undo_toggle(), 0);

    // A new run replaces the old one, whose backups go from the disk.
    const std::string old_backup = backups()[1];
    // The name of the second backup was copied just before, because this run empties the list it
    // came from.
    list = list_of({item(s, 0, 10)});
    process_ranges(1, list);
    delete list;
    // The plain name is available again, which shows that the old backups were removed before the
    // new one was named.
    EXPECT_EQ(backups(), std::vector<std::string>{"take_backup.wav"});
    EXPECT_FALSE(std::filesystem::exists(host / old_backup));
    clear_offline_undo();
    EXPECT_FALSE(std::filesystem::exists(host / "take_backup.wav"));
    EXPECT_EQ(undo_offline_processing(), 0);
}

TEST_F(OfflineProcessingTest, UndoAndRedoBringBackTheProcessedLength)
{
    AudioSegment* s = make_segment("take.wav", 5000);
    const std::vector<int16_t> before = samples("take.wav");
    offline_links.process = twice;
    CmArray* list = list_of({item(s, 1000, 2000)});
    // The segment covers exactly the processed range, so its end has to move with the change in
    // length.
    s->start = 1000;
    s->end = 2000;
    process_ranges(1, list);
    delete list;
    // The expected file is frames 0 to 2000 followed by frames 1000 to 5000 of the original, so
    // the range appears twice and the length is 2000 + 4000 = 6000.
    std::vector<int16_t> after(before.begin(), before.begin() + 2000);
    after.insert(after.end(), before.begin() + 1000, before.end());
    ASSERT_EQ(samples("take.wav"), after);
    EXPECT_EQ(s->file->length, 6000);
    // The range grew from 1000 to 2000 frames, so the segment's end moves by 1000, from 2000 to
    // 3000.
    EXPECT_EQ(s->end, 3000);

    ASSERT_EQ(undo_offline_processing(), 1);
    EXPECT_EQ(samples("take.wav"), before);
    // Undo has to restore the pool's records along with the samples; a stale length or segment end
    // would point past the shortened file.
    EXPECT_EQ(s->file->length, 5000);
    EXPECT_EQ(s->end, 2000);
    ASSERT_EQ(undo_offline_processing(), 1);
    EXPECT_EQ(samples("take.wav"), after);
    EXPECT_EQ(s->file->length, 6000);
    EXPECT_EQ(s->end, 3000);
}

TEST_F(OfflineProcessingTest, ARangeWithoutBackupIsProcessedWithAWarning)
{
    AudioSegment* s = make_segment("take.wav", 3000);
    offline_links.process = negate;
    // Makes the message that creates the backup file fail, so the run has nowhere to save the
    // original data.
    Interceptor::failing = kMsgCreateEmptyFile;
    CmArray* list = list_of({item(s, 0, 100)});
    process_ranges(1, list);
    delete list;
    EXPECT_EQ(processed.size(), 1u);
    EXPECT_EQ(has_offline_undo(), 0);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), get_audio_text(kTextNoProcessBackup));
}

TEST_F(OfflineProcessingTest, ItemsCompareByModeAndCloneTheirFields)
{
    AudioSegment* a = make_segment("a.wav", 100);
    AudioSegment* b = make_segment("b.wav", 100);
    ASegInfo x(a, nullptr), y(a, nullptr), z(b, nullptr);
    x.setStart(10), x.setEnd(50), y.setStart(20), y.setEnd(40), z.setStart(0), z.setEnd(10);
    // Mode 1 orders by start, even across files: 10 comes before 20 and after 0.
    aseg_compare_mode = 1;
    EXPECT_LT(x.compare(&y), 0);
    EXPECT_GT(x.compare(&z), 0);
    // In mode 0 the same pair compares the other way round, so the start alone does not decide,
    // and items of different files count as equal.
    aseg_compare_mode = 0;
    EXPECT_GT(x.compare(&y), 0);
    EXPECT_EQ(x.compare(&z), 0) << "different files are equal";
    aseg_compare_mode = 1;
    EXPECT_TRUE(x.isA("ASegInfo"));
    EXPECT_TRUE(x.isKindOf("CmObject"));
    x.length_change = 5;
    // The clone is a separate object that the caller deletes; it has to carry the length change
    // along with the segment and the range.
    auto* c = static_cast<ASegInfo*>(x.clone());
    EXPECT_EQ(std::make_tuple(c->getSegment(), c->getStart(), c->getEnd(), c->length_change), std::make_tuple(a, 10, 50, 5));
    delete c;
}

// The front window's selection: in a pool window the selected segments of files open in the
// engine, and a window of its own receives the operation as a command.
TEST_F(OfflineProcessingTest, TheFrontWindowsSelectionIsProcessed)
{
    static std::vector<std::pair<int16_t, std::vector<int16_t>>> events;
    events.clear();
    ChildWindow window{};
    window.width = 300;
    window.height = 200;
    window.handler = [](ChildWindow* w, int16_t event) -> int16_t {
        // Copies the four arguments during the call, so later events cannot change what was
        // recorded.
        events.emplace_back(event, std::vector<int16_t>(w->args, w->args + 4));
        return 1;
    };
    window.next = document_windows;
    document_windows = &window;
    // Takes the window out of the global list on every way out of the test. A failing ASSERT
    // returns early, and without this the list would keep a pointer to a dead local.
    struct Restore {
        ChildWindow* w;
        ~Restore() { document_windows = w->next; }
    } restore{&window};
    AudioSegment* open = make_segment("open.wav", 3000);
    AudioSegment* closed = make_segment("closed.wav", 3000);
    // The segment can still be selected, but its file no longer counts as open in the engine.
    closed->file->flags = uint8_t(closed->file->flags & ~kFileOpen);
    offline_links.process = negate;

    window.type = kPoolWindowType;
    process_selection(2);
    EXPECT_EQ(warnings, std::vector<std::string>{get_audio_text(kTextNoAudioSelected)}) << "nothing selected";
    EXPECT_TRUE(processed.empty());
    EXPECT_EQ(has_offline_undo(), 0);

    warnings.clear();
    closed->flags |= kEntrySelected;
    process_selection(2);
    EXPECT_EQ(warnings.size(), 1u) << "a file not open in the engine is left out";

    warnings.clear();
    open->flags |= kEntrySelected;
    open->start = 100;
    open->end = 600;
    // The range comes from the segment's own bounds, 100 to 600, not from the whole file of 3000
    // frames.
    process_selection(2);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(processed, (std::vector<std::pair<int32_t, int32_t>>{{100, 600}}));
    EXPECT_EQ(has_offline_undo(), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (std::pair<int16_t, std::vector<int16_t>>{4, {0, 0, 300, 200}})) << "the window is repainted";

    // A window that processes by itself gets the command and the run's undo is gone.
    events.clear();
    processed.clear();
    window.type = 0x100000;
    process_selection(5);
    EXPECT_TRUE(processed.empty());
    // Event 8 carries the command and, as its second argument, the operation passed to
    // process_selection.
    EXPECT_EQ(events, (std::vector<std::pair<int16_t, std::vector<int16_t>>>{{8, {kWindowProcessCommand, 5, 0, 0}}}));
    EXPECT_EQ(has_offline_undo(), 0);

    // Any other window: nothing.
    events.clear();
    window.type = 0x40;
    process_selection(5);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(processed.empty());
}

TEST_F(OfflineProcessingTest, TheEventWindowIsPreparedBeforeItsSelectionIsProcessed)
{
    AudioSegment* s = make_segment("take.wav", 3000);
    // A second segment to mark as removed. It stays linked behind the first until the removal is
    // committed, which is how the test sees the commit happen.
    AudioSegment* dropped = add_audio_segment(s->file);
    ASSERT_EQ(s->next, dropped);
    offline_links.process = negate;
    CmArray* list = list_of({item(s, 0, 100)});
    process_ranges(1, list);
    delete list;
    ASSERT_EQ(has_offline_undo(), 1);
    ASSERT_TRUE(std::filesystem::exists(host / "take_backup.wav"));
    mark_entry_removed(dropped);

    AudioEventWindowRecord record{};
    record.undo = 7;
    record.slot = -1;   // no edit slot: nothing sounds
    ChildWindow window{};
    window.type = kAudioEventWindowType;
    window.user = &record;
    // One call does three things: it resets the record's undo field, commits removals pending in
    // the pool, and empties the offline undo list together with its backup files.
    EXPECT_EQ(prepare_event_window_processing(&window), 1);
    EXPECT_EQ(record.undo, 0);
    EXPECT_EQ(s->file->first_segment, s);
    EXPECT_EQ(s->next, nullptr) << "the pool's removal was committed";
    EXPECT_EQ(has_offline_undo(), 0);
    EXPECT_FALSE(std::filesystem::exists(host / "take_backup.wav")) << "the old run's backup went";
    // A window without its record still commits and empties the undo list.
    EXPECT_EQ(prepare_event_window_processing(nullptr), 1);

    // Processing the window's selection prepares it only when its slot shows an event.
    window.next = document_windows;
    document_windows = &window;
    struct Restore {
        ChildWindow* w;
        ~Restore() { document_windows = w->next; }
    } restore{&window};
    // Any value but 0 would do: the field turning 0 is the sign that the window was prepared, and
    // 7 staying put means it was not.
    record.undo = 7;
    process_selection(1);
    EXPECT_EQ(record.undo, 7) << "no slot";
    int16_t slot = 0;
    ASSERT_NE(alloc_edit_slot(&slot), nullptr);
    record.slot = slot;
    EventNode* event = new_event_node();
    ASSERT_NE(event, nullptr);
    *event = EventNode{};
    // A hidden event does not count as shown, so a slot holding nothing else is treated like an
    // empty one.
    event->flags = kNodeHidden;
    insert_node_before(get_list_tail(slot), event);
    process_selection(1);
    EXPECT_EQ(record.undo, 7) << "only a hidden event";
    event->flags = 0;
    process_selection(1);
    // The same event, now visible, is enough to have the window prepared.
    EXPECT_EQ(record.undo, 0);
    free_edit_slot(slot);
}

TEST_F(OfflineProcessingTest, FrameworkWindowsUndoOnlyInTheMixersWindows)
{
    static const char* name = nullptr;
    offline_links.framework_class_name = [](ChildWindow*) { return name; };
    ChildWindow window{};
    for (const char* mixer : {"OrbLumMixer", "ORBEQWindow", "ORBMasterWindow"}) {
        name = mixer;
        EXPECT_EQ(framework_window_undo(&window), 1) << mixer;
    }
    // The class name has to match as a whole: OrbLumMixer2 begins with an accepted name and is
    // still refused, as is an empty name.
    for (const char* other : {"ORBEffectWindow", "OrbLumMixer2", ""}) {
        name = other;
        EXPECT_EQ(framework_window_undo(&window), 0) << other;
    }
    // A null name is how the link says that the window does not belong to the framework; a null
    // window must answer 0 as well.
    name = nullptr;
    EXPECT_EQ(framework_window_undo(&window), 0) << "not a framework window";
    EXPECT_EQ(framework_window_undo(nullptr), 0);
}

}  // namespace
