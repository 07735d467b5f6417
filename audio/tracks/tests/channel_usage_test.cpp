/*
 * Checks how audio channels are shared out among tracks and events, as mono channels or as stereo
 * pairs that start on an even channel. A test builds tracks and parts in arrangement 0, then
 * rebuilds the event list and refreshes the channel usage, in that order. The refresh may change
 * the tracks themselves, taking away a channel or switching stereo on or off. The queries and
 * assignments that follow work on the refreshed usage, and a hook records the pairs reported to
 * the engine.
 */
#include "audio/tests/audio_fixture.h"

#include <map>
#include <string>
#include <vector>

#include "audio/tracks/audio_options.h"
#include "audio/tracks/channel_usage.h"

namespace {

class ChannelUsageTest : public AudioTest {
protected:
    // Static because the hook below is a lambda without captures; it therefore outlives a test and
    // is cleared in the set-up.
    static inline std::map<int32_t, bool> engine;   // the engine's pairs by first channel
    void SetUp() override
    {
        AudioTest::SetUp();
        engine.clear();
        audio_links.set_channel_stereo = [](int32_t c, bool on) { engine[c] = on; };
        for (int16_t c = 0; c < 8; ++c) add_audio_channel(kAudioDeviceKey, c);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
    }
    void TearDown() override
    {
        free_channel_usage();
        AudioTest::TearDown();
    }
    static AudioChannelUsage* usage()
    {
        rebuild_audio_event_list(0);
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(refresh_audio_channel_usage(), 1);
        return current_channel_usage;
    }
    static TrackRecord* stereo_track(int8_t channel)
    {
        TrackRecord* t = audio_track(channel);
        t->flags75 |= kTrackStereo;
        return t;
    }
    static std::string text(const TrackRecord* t, bool short_form)
    {
        char buffer[32];
        track_channel_text(current_channel_usage, t, buffer, short_form);
        return buffer;
    }
};

TEST_F(ChannelUsageTest, TracksFollowThePairsOfTheUsage)
{
    AudioSegment* s = file_with_segment(44100);
    struct Case {
        const char* what;
        // A plain function pointer, so the builders cannot capture and get the segment as an
        // argument.
        void (*build)(AudioSegment* s);
        int8_t channel;      // of the first track afterwards
        bool stereo;
    };
    const Case cases[] = {
        {"a stereo track on an odd channel becomes mono", [](AudioSegment*) { stereo_track(3); }, 3, false},
        {"unless a stereo event plays on it",
         [](AudioSegment* s) {
             TrackRecord* t = stereo_track(3);
             TrackRecord* events = audio_track(-1);
             // The fourth value, 0x81, makes this a stereo event. It plays on 3, so the track
             // keeps its stereo flag although 3 is odd.
             audio_part(events, 0, 1536, {{0, s->id, 3, 0x81}});
             (void)t;
         },
         3, true},
        {"a mono track on 5 loses its channel to a stereo track on 4",
         [](AudioSegment*) {
             // The stereo track on 4 also covers 5, so the mono track there ends up with no
             // channel, which is -1.
             audio_track(5);
             stereo_track(4);
         },
         -1, false},
        {"a mono track on a pair's first channel becomes stereo",
         [](AudioSegment* s) {
             audio_track(2);
             TrackRecord* events = audio_track(-1);
             audio_part(events, 0, 1536, {{0, s->id, 2, 0x81}});
         },
         2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new arrangement for each case makes the track built first the one that get_track(0, 0)
        // finds.
        delete_arrangement(0);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        c.build(s);
        // Called for what the refresh does to the tracks; the returned usage is not needed.
        usage();
        TrackRecord* first = get_track(0, 0);
        EXPECT_EQ(first->channel, c.channel);
        EXPECT_EQ((first->flags75 & kTrackStereo) != 0, c.stereo);
        for (TrackRecord* p = first->part_next; p != nullptr && is_part_record(p); p = p->part_next)
            EXPECT_EQ(p->channel, first->channel) << "the parts follow their track";
    }
}

TEST_F(ChannelUsageTest, EventsMarkTheirChannelsAndTheFreeChannelsAvoidThem)
{
    AudioSegment* s = file_with_segment(44100);
    TrackRecord* events = audio_track(-1);
    audio_part(events, 0, 1536, {{0, s->id, 7}, {100, s->id, 0}});
    AudioChannelUsage* u = usage();
    EXPECT_EQ(u->entries[7], kUsageEvents | kUsageMono);
    EXPECT_EQ(u->entries[1], kUsageMono);
    TrackRecord* t = audio_track(-1);
    EXPECT_EQ(assign_free_channel(u, t, false), 1) << "0 carries events";
    EXPECT_EQ(t->channel, 1);
    int16_t pairs = 0, mono = 0;
    count_free_channels(u, &pairs, &mono);
    // The 8 includes 0 and 7, which carry events, and 1, which was just assigned: what counts here
    // is that no channel belongs to a pair yet.
    EXPECT_EQ(pairs, 0);
    EXPECT_EQ(mono, 8);
    TrackRecord* pair = audio_track(-1);
    // 0 carries events and 1 is taken, so 2 is the first even channel whose neighbour is free as
    // well.
    EXPECT_EQ(assign_free_channel(u, pair, true), 2) << "a pair made of 2 and 3";
    EXPECT_EQ(pair->flags75 & kTrackStereo, kTrackStereo);
    EXPECT_TRUE(engine[2]);
    // Reading a missing key of the map inserts false, so this holds whether 0 was reported as mono
    // or not at all.
    EXPECT_FALSE(engine[0]);
    EXPECT_EQ(find_device_channel(-1, 2)->flags & kChannelStereoStart, kChannelStereoStart);
    // Texts count channels from 1: the pair on 2 and 3 reads 3+4, and the mono channel 1 reads 2.
    EXPECT_EQ(text(pair, false), "3+4");
    EXPECT_EQ(text(pair, true), "3*");
    EXPECT_EQ(text(t, false), "2");
    EXPECT_EQ(channel_allows(u, nullptr, 2, true), 1);
    EXPECT_EQ(channel_allows(u, nullptr, 3, false), 0);
    EXPECT_EQ(is_stereo_channel(u, 2), 1);
    EXPECT_EQ(is_stereo_channel(u, -1), 0);
    EXPECT_EQ(can_take_channel(u, audio_track(-1), 3), 0) << "the second of a pair";
    // Only the given track sits on 2, while 1 is held by another track.
    EXPECT_EQ(channel_is_unshared(0, 2, pair), 1);
    EXPECT_EQ(channel_is_unshared(0, 1, pair), 0);
}

TEST_F(ChannelUsageTest, WithEveryChannelUsedByEventsAMonoTrackStillGetsTheFirst)
{
    AudioSegment* s = file_with_segment(44100);
    TrackRecord* events = audio_track(-1);
    std::vector<AudioRef> all;
    for (uint8_t c = 0; c < 8; ++c) all.push_back({int32_t(c) * 10, s->id, c});
    audio_part(events, 0, 1536, all);
    AudioChannelUsage* u = usage();
    // A mono request falls back to channel 0 when nothing is free; a stereo request has no such
    // fallback and gets -1.
    EXPECT_EQ(find_channel_for(u, nullptr, false), 0);
    EXPECT_EQ(find_channel_for(u, nullptr, true), -1);
    EXPECT_EQ(assign_free_channel(u, audio_track(-1), false), 0);
}

TEST_F(ChannelUsageTest, TheChannelPopupOffersWhatTheTrackMayTake)
{
    AudioSegment* s = file_with_segment(44100);
    TrackRecord* both = audio_track(-1);
    // A mono event on 5 and a stereo event on 6: no single channel suits both. The stereo one also
    // makes 6 and 7 a pair, so 7 is not offered below.
    audio_part(both, 0, 1536, {{0, s->id, 5}, {100, s->id, 6, 0x81}});
    stereo_track(0);
    AudioChannelUsage* u = usage();
    struct Case {
        const char* what;
        TrackRecord* track;
        std::vector<int16_t> offered;
    };
    TrackRecord* fresh = audio_track(-1);
    TrackRecord* mono = audio_track(4);
    // Refreshed again so that the two tracks added since are taken in.
    usage();
    const Case cases[] = {
        {"mono and stereo events: no channel only", both, {}},
        {"no channel, no events: every channel but a pair's second", fresh, {0, 2, 3, 4, 5, 6}},
        {"a mono track on a channel without events: the same", mono, {0, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> offered;
        for (int16_t ch = 0; ch < 8; ++ch)
            if (channel_offered(u, c.track, ch)) offered.push_back(ch);
        EXPECT_EQ(offered, c.offered);
    }
    EXPECT_EQ(check_part_channels(u, both), 1);
    TrackRecord* read = audio_part(fresh, 3072, 1536, {{0, s->id, 3, 0x81}});
    EXPECT_EQ(check_part_channels(u, read), 0) << "3 is no pair";
    EXPECT_EQ(can_use_stereo_pair(u, get_track(1, 0)), 1);
}

TEST_F(ChannelUsageTest, NewEventsOfATrackTakeTheLowestPlaybackChannelItsEventsLeave)
{
    AudioSegment* s = file_with_segment(44100);
    // The playback channel sits above bit 0 and bit 7 is set: channel 3 gives 0x86.
    const auto cont = [](uint8_t channel) { return uint8_t(0x80 | channel << 1); };
    struct Case {
        const char* what;
        bool stereo;
        std::vector<uint8_t> used;
        uint8_t expected;
    };
    for (const Case& c : {Case{"0, 1 and 3 in use", false, {0, 1, 3}, 2}, Case{"none in use", false, {}, 0},
                          Case{"a stereo track takes one more", true, {0, 1, 3}, 3}}) {
        SCOPED_TRACE(c.what);
        // Tracks of earlier cases stay in the arrangement. The second case still gets 0, so only
        // the track's own events count as using a playback channel.
        TrackRecord* t = audio_track(4);
        if (c.stereo) t->flags75 |= kTrackStereo;
        std::vector<AudioRef> old;
        for (uint8_t ch : c.used) old.push_back({int32_t(ch) * 10, s->id, 4, cont(ch)});
        audio_part(t, 0, 1536, old);
        // 0xC1 starts with playback channel 0; once 2 is assigned the byte is 0xC5.
        TrackRecord* fresh = audio_part(t, 3072, 1536, {{0, s->id, 4, 0xC1}});   // bits 0 and 6 kept
        PackedEvent* e = next_audio_event_record(nullptr, fresh);
        EXPECT_EQ(assign_free_audio_channel(t, fresh, {e}), 1);
        EXPECT_EQ(audio_continuation(e, fresh)->data1, uint8_t(0xC1 | c.expected << 1));
    }
    TrackRecord* none = audio_track(-1);
    EXPECT_EQ(assign_free_audio_channel(none, none, {}), 0);
}

}  // namespace
