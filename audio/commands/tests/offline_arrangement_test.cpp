// Offline processing of the audio events of the arrangement's selected audio parts.

#include "audio/tests/audio_fixture.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/commands/offline_processing.h"
#include "shell/commands/clipboards.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangement_link.h"
#include "song/model/records.h"

namespace {

using Processed = std::tuple<AudioFileRecord*, int32_t, int32_t, TrackRecord*>;

// Replaces the processing hook with a recorder and puts a window of type 1 at the head of the
// document windows, so that process_selection works on the arrangement. Nothing is written to
// audio data; the tests look at which ranges would have been processed.
class OfflineArrangementTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        // The device's own file handler: the files are not on disk, so no backup can be made.
        device->handler = audioFileMessages;
        // Has to come before the recorder is installed, or it would replace it.
        reset_offline_links();
        processed.clear();
        offline_links.process = [](int16_t, DevicePath*, int16_t, int32_t first, int32_t count, ASegInfo* item,
                                   AudioFileRecord* file) -> int16_t {
            // The hook gets a start and a count but the tuple keeps start and end, so it can be
            // compared directly with segment bounds.
            processed.emplace_back(file, first, first + count, item->part);
            return 1;
        };
        window.type = 1;
        window.next = document_windows;
        document_windows = &window;
    }
    void TearDown() override
    {
        // The window is a member of the fixture, so it must leave the global list before the
        // fixture is destroyed.
        document_windows = window.next;
        clip_clear(0);
        clear_offline_undo();
        reset_offline_links();
        AudioTest::TearDown();
    }
    static inline std::vector<Processed> processed;
    ChildWindow window{};
};

TEST_F(OfflineArrangementTest, TheSelectedAudioPartsEventsAreProcessedOnce)
{
    AudioSegment* a = file_with_segment(44100);
    AudioSegment* c = file_with_segment(20000, "Other");
    AudioSegment* d = file_with_segment(5000, "Hidden");
    c->start = 100;
    c->end = 900;
    TrackRecord* t1 = audio_track(1);
    TrackRecord* t2 = audio_track(2);
    // The segment of c is played by both p1 and p3, which is what gives the run a duplicate range
    // to drop; p2 and p4 share d, which must not show up at all.
    TrackRecord* p1 = audio_part(t1, 0, 3000, {{0, a->id}, {500, c->id}});
    TrackRecord* p2 = audio_part(t2, 0, 3000, {{0, d->id}});
    TrackRecord* p3 = audio_part(t2, 4000, 3000, {{0, c->id}});
    TrackRecord* p4 = audio_part(t1, 8000, 3000, {{0, d->id}});
    p1->flags |= kRecordSelected;
    p3->flags |= kRecordSelected;
    p4->flags |= kRecordSelected;
    p4->undo_flags |= kUndoCopy;   // an undo copy is not the user's part
    (void)p2;                      // not selected
    rebuild_audio_event_list(0);

    process_selection(3);
    // Sorted by range start, so the checks do not depend on the order of the run; the starts 0 and
    // 100 are distinct.
    std::sort(processed.begin(), processed.end(),
              [](const Processed& x, const Processed& y) { return std::get<1>(x) < std::get<1>(y); });
    ASSERT_EQ(processed.size(), 2u) << "the region two parts play is processed once";
    EXPECT_EQ(std::make_tuple(std::get<0>(processed[0]), std::get<1>(processed[0]), std::get<2>(processed[0]),
                              std::get<3>(processed[0])),
              std::make_tuple(a->file, 0, 44100, p1));
    EXPECT_EQ(std::get<0>(processed[1]), c->file);
    EXPECT_EQ(std::make_pair(std::get<1>(processed[1]), std::get<2>(processed[1])), std::make_pair(100, 900));
    const TrackRecord* owner = std::get<3>(processed[1]);
    // Two equal ranges collapse into one, and either part may be the one that survives.
    EXPECT_TRUE(owner == p1 || owner == p3);

    // Nothing selected: the warning and no run.
    processed.clear();
    // With all three flags cleared no part is selected, so the run must end at the warning before
    // it reaches the hook.
    for (TrackRecord* p : {p1, p3, p4}) p->flags = uint8_t(p->flags & ~kRecordSelected);
    static std::vector<std::string> shown;
    shown.clear();
    arrangement_link.show_warning = [](const char* text) { shown.emplace_back(text); };
    process_selection(3);
    EXPECT_TRUE(processed.empty());
    EXPECT_EQ(shown, std::vector<std::string>{get_audio_text(kTextNoAudioSelected)});
}

}  // namespace
