// The audio data following the song model's part edits through the links the program
// installs: the audio event list and the channel play lists after moves and copies.
#include "audio/tests/audio_fixture.h"

#include "audio/audio_installation.h"

namespace {

// Fixture with the audio data links installed and audio channels 0 to 3, so that model edits such
// as move_part reach the audio event list and the play lists.
class SongEdits : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        install_audio_data_links();
        ASSERT_EQ(create_play_list_nodes(), 1);
        for (int c = 0; c < 4; ++c) add_audio_channel(kAudioDeviceKey, static_cast<int16_t>(c));
        // Comes last because the heads belong to the channels added above.
        rebuild_play_list_heads();
    }
    void TearDown() override
    {
        reset_packing_link();
        AudioTest::TearDown();
    }
    // Reads a channel's play list as pairs of sample start and segment id, without the head and
    // tail nodes. An id of -1 stands where no segment plays; an unknown channel number gives an
    // empty list.
    static std::vector<std::pair<int32_t, int16_t>> play_list(int number)
    {
        std::vector<std::pair<int32_t, int16_t>> out;
        for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next)
            if (c->number == number)
                for (PlayNode* n = c->head->next; n != c->tail; n = n->next) out.emplace_back(n->sample_start, n->id);
        return out;
    }
};

TEST_F(SongEdits, MovedAndCopiedPartsTakeTheirEventsAlong)
{
    AudioSegment* s = file_with_segment(22050);   // 384 ticks
    TrackRecord* one = audio_track(1);
    TrackRecord* two = audio_track(2);
    TrackRecord* p = audio_part(one, 0, 1536, {{0, s->id, 1}});
    p->arrangement = 0;
    rebuild_audio_event_list(0);
    notify_devices_song_changed();
    EXPECT_EQ(play_list(1), (std::vector<std::pair<int32_t, int16_t>>{{0, s->id}, {22050, -1}}));

    // Forgets the messages of the preparation, so that the count below covers only what follows
    // from the move.
    sent.clear();
    ASSERT_EQ(move_part(p, two->track_number, 0, 768), 1);
    EXPECT_EQ(audio_list(), (std::vector<ListEntry>{{768, s->id, p}}));
    EXPECT_EQ(p->data->data1 & 0x3F, 2) << "the events take the new track's channel";
    // The event list has already followed the move; the play lists are compared only after this
    // call, which also leaves audio_list_changed at 0.
    apply_audio_event_changes();
    EXPECT_EQ(audio_list_changed, 0);
    EXPECT_EQ(count_sent(kMsgSongChanged), 1);
    EXPECT_EQ(play_list(1), (std::vector<std::pair<int32_t, int16_t>>{{0, -1}}));
    // With 384 ticks for 22050 samples, tick 768 is sample 44100 and the segment ends at 66150.
    EXPECT_EQ(play_list(2), (std::vector<std::pair<int32_t, int16_t>>{{0, -1}, {44100, s->id}, {66150, -1}}));

    TrackRecord* copy = copy_part_to(p, one->track_number, 0, 1536, 0);
    ASSERT_NE(copy, nullptr);
    apply_audio_event_changes();
    EXPECT_EQ(audio_list(), (std::vector<ListEntry>{{768, s->id, p}, {1536, s->id, copy}}));
    EXPECT_EQ(s->use_count, 2);
    // Tick 1536 is sample 88200, and the copy ends 22050 samples later.
    EXPECT_EQ(play_list(1), (std::vector<std::pair<int32_t, int16_t>>{{0, -1}, {88200, s->id}, {110250, -1}}));
}

} // namespace
