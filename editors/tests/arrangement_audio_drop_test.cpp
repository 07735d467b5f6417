// The arrangement window's drop of a pool entry: the event on the window's grid, the part
// from the drop position or from the grid before the event, the new part selected alone.

#include "audio/tests/audio_fixture.h"

#include <vector>

#include "audio/pool/audio_file_handlers.h"
#include "audio/tracks/arrangement_audio.h"
#include "editors/arrangement_audio_drop.h"
#include "editors/arrangement_view.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/parts.h"

namespace {

class ArrangementAudioDrop : public AudioTest {
protected:
    ArrangementView view{};

    void SetUp() override
    {
        AudioTest::SetUp();
        reset_arrangement_audio_links();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        arrangement_link.show_warning = [](const char*) {};
        audio_links.audio_text = [](int16_t) { return "%s"; };
        for (int16_t c = 0; c < 8; ++c) add_audio_channel(kAudioDeviceKey, c);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        view.slot = 0;
    }
    void TearDown() override
    {
        free_channel_usage();
        AudioTest::TearDown();
    }
    static void refresh_usage()
    {
        rebuild_audio_event_list(0);
        ASSERT_EQ(refresh_audio_channel_usage(), 1);
    }
};

TEST_F(ArrangementAudioDrop, TheEventAndItsPartLandOnTheWindowsGrid)
{
    struct Case {
        uint8_t snap_mode;   // 0 off, 3 quarters (384), 2 halves (768)
        int32_t position;
        int32_t want_event;   // song position of the event
        int32_t want_start;   // of the part
    } cases[] = {
        {0, 500, 500, 500},
        {3, 500, 384, 384},    // snapped back: the part starts with it
        {3, 600, 768, 600},    // snapped ahead: the part keeps the drop position
        {2, 1000, 768, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        AudioSegment* s = file_with_segment(44100, "Kick");
        TrackRecord* t = audio_track(2);
        refresh_usage();
        view.snapMode = c.snap_mode;
        ASSERT_EQ(drop_pool_entry(&view, s, c.position, t->track_number, kAudioDeviceKey), 1);
        const std::vector<TrackRecord*> parts = track_parts(t);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0]->start, c.want_start);
        EXPECT_EQ(part_events(parts[0]), (std::vector<std::pair<int32_t, int16_t>>{{c.want_event - c.want_start, s->id}}));
    }
}

TEST_F(ArrangementAudioDrop, TheNewPartIsSelectedAlone)
{
    AudioSegment* s = file_with_segment(44100, "Kick");
    TrackRecord* t = audio_track(2);
    refresh_usage();
    ASSERT_EQ(drop_pool_entry(&view, s, 0, t->track_number, kAudioDeviceKey), 1);
    ASSERT_EQ(drop_pool_entry(&view, s, 3072, t->track_number, kAudioDeviceKey), 1);
    const std::vector<TrackRecord*> parts = track_parts(t);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->flags & kRecordSelected, 0) << "the earlier drop's part is deselected";
    EXPECT_NE(parts[1]->flags & kRecordSelected, 0);
    EXPECT_EQ(drop_pool_entry(&view, nullptr, 0, t->track_number, kAudioDeviceKey), 0);
}

} // namespace
