/*
 * Checks the channel services against real channel records whose handler is replaced by a small
 * stub. Each test sets the stub's shared static state, calls a service, then reads back what the
 * handler and the input link recorded and what the records now hold. The event tests build tracks
 * and parts first and rebuild the audio event list before calling a service, because the services
 * read that list as well as the parts' packed records.
 */
#include "audio/tests/audio_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "audio/pool/audio_messages.h"
#include "audio/recording/audio_recording.h"
#include "audio/tracks/channel_records.h"
#include "audio/recording/record_paths.h"
#include "audio/tracks/track_channel_services.h"

namespace {

// Puts channels 0 to 3 on one device, so numbers such as 7 and 9 serve as missing channels. The
// state is static because the captureless lambdas installed as handler and link have no fixture
// object to reach it through.
class TrackChannelServicesTest : public AudioTest {
protected:
    static inline std::vector<int16_t> requests;   // the channel handler's requests
    static inline int32_t peak = 0;
    static inline bool refuse_monitoring = false;
    static inline std::vector<std::pair<int16_t, int16_t>> active;   // reported (key, channel)

    void SetUp() override
    {
        // The base set-up runs before any channel is added.
        AudioTest::SetUp();
        // Static members outlive each test, so whatever the previous test left must be cleared
        // here.
        requests.clear();
        active.clear();
        peak = 0;
        refuse_monitoring = false;
        for (int16_t c = 0; c < 4; ++c) {
            AudioChannelRecord* r = add_audio_channel(kAudioDeviceKey, c);
            ASSERT_NE(r, nullptr);
            r->handler = [](AudioChannelRecord* channel, int16_t request, int32_t*) -> int32_t {
                requests.push_back(request);
                // A refusal clears the switch inside the update request, before the flip has
                // returned, which is the moment the by-hand mark depends on.
                if (request == 1 && refuse_monitoring)
                    channel->deviceFlags = int16_t(channel->deviceFlags & ~kChannelMonitoring);
                // Request 0 is the meter query; every channel answers with the same peak, so only
                // a channel's flags can make it differ from the others.
                return request == 0 ? peak : 0;
            };
        }
        channel_input_active = [](int16_t key, int16_t channel) { active.emplace_back(key, channel); };
    }
    void TearDown() override
    {
        // The link is a global, so it goes back to a no-op, or later code would keep writing into
        // this fixture's list.
        channel_input_active = [](int16_t, int16_t) {};
        AudioTest::TearDown();
    }
    static AudioChannelRecord* channel(int16_t n) { return find_device_channel(kAudioDeviceKey, n); }
    // The channel bytes of the part's audio events, in order.
    static std::vector<int> channels_of(TrackRecord* part)
    {
        std::vector<int> out;
        // Passing null starts the walk and passing the last record continues it; the mask keeps
        // the six channel bits and drops the flag bits above them.
        for (PackedEvent* r = next_audio_event_record(nullptr, part); r != nullptr; r = next_audio_event_record(r, part))
            out.push_back(r->data1 & 0x3F);
        return out;
    }
};

TEST_F(TrackChannelServicesTest, TheRecordSwitchFlipsThroughTheChannelAndRemembersAHandFlip)
{
    struct Step {
        const char* what;
        int16_t by_hand;
        bool refuse;
        int16_t on;
        int16_t hand;
    };
    // The rows depend on their order, since each flips the state the previous one left. The last
    // starts from off: the flip turns the switch on, the stub turns it off again, and so by_hand 1
    // still leaves no mark.
    const Step steps[] = {
        {"on by hand", 1, false, 1, 1},
        {"off again", 1, false, 0, 0},
        {"on with the transport", 0, false, 1, 0},
        {"off", 0, false, 0, 0},
        {"refused by the channel", 1, true, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        requests.clear();
        refuse_monitoring = s.refuse;
        flip_channel_record_switch(kAudioDeviceKey, 2, s.by_hand);
        EXPECT_EQ(requests, std::vector<int16_t>{1}) << "the channel gets its update message";
        EXPECT_EQ(channel_record_switch(kAudioDeviceKey, 2), s.on);
        EXPECT_EQ(channel_switched_by_hand(kAudioDeviceKey, 2), s.hand);
    }
    EXPECT_EQ(channel_record_switch(kAudioDeviceKey, 1), 0) << "the others stay";
    // With refusal still set, the next flip would be undone and there would be no mark to clear.
    refuse_monitoring = false;
    flip_channel_record_switch(kAudioDeviceKey, 2, 1);
    clear_channel_by_hand(kAudioDeviceKey, 2);
    EXPECT_EQ(channel_switched_by_hand(kAudioDeviceKey, 2), 0);
    EXPECT_EQ(channel_record_switch(kAudioDeviceKey, 2), 1) << "clearing the mark keeps the switch";

    requests.clear();
    flip_channel_record_switch(kAudioDeviceKey, 9, 1);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(channel_record_switch(kAudioDeviceKey, 9), -1) << "no such channel";
}

TEST_F(TrackChannelServicesTest, EventsMoveToAnotherChannelUnlessTheyCannot)
{
    AudioSegment* s = file_with_segment(44100);
    struct Case {
        const char* what;
        bool whole_track;
        int16_t from, to;
        int16_t answer;
        std::vector<int> after;   // channels of the first part's events
    };
    // The first part: mono on 2, stereo on 4, mono on 2.
    const Case cases[] = {
        {"a part, every event", false, -1, 6, 3, {6, 6, 6}},
        {"a stereo event refuses an odd channel", false, -1, 5, -1, {5, 4, 2}},
        {"a channel beyond the mixer", false, -1, 32, 0, {2, 4, 2}},
        {"a track, from one channel", true, 2, 3, 3, {3, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delete_arrangement(0);
        TrackRecord* track = audio_track(-1);
        TrackRecord* first = audio_part(track, 0, 1536, {{0, s->id, 2}, {10, s->id, 4, 0x81}, {20, s->id, 2}});
        TrackRecord* second = audio_part(track, 1536, 1536, {{0, s->id, 2}});
        // The list must hold the new parts before the move, which replaces a moved part's entries
        // in it.
        rebuild_audio_event_list(0);
        bool failed = false;
        EXPECT_EQ(move_audio_channel_events(c.whole_track ? track : first, c.from, c.to, &failed), c.answer);
        EXPECT_EQ(failed, c.answer < 0 || c.to >= 32);
        EXPECT_EQ(channels_of(first), c.after);
        EXPECT_EQ(channels_of(second), std::vector<int>{c.whole_track ? 3 : 2});
        std::vector<int> listed;
        // List nodes have their own channel byte, so they are checked apart from the part's
        // records.
        for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n))
            if (n->part == first)
                listed.push_back(n->data1 & 0x3F);
        EXPECT_EQ(listed, c.after) << "the audio event list follows";
    }
}

TEST_F(TrackChannelServicesTest, ChannelsKnowWhoseEventsPlayOnThem)
{
    // Channel 5 is used by both tracks and channel 6 only by the other, which separates answer 1
    // from answer 2.
    AudioSegment* s = file_with_segment(44100);
    TrackRecord* own = audio_track(-1);
    TrackRecord* other = audio_track(-1);
    TrackRecord* empty = audio_track(1);
    TrackRecord* part = audio_part(own, 0, 1536, {{0, s->id, 3}, {10, s->id, 5}});
    audio_part(other, 0, 1536, {{0, s->id, 5}, {10, s->id, 6}});
    TrackRecord* none = audio_part(empty, 0, 1536, {});
    rebuild_audio_event_list(0);
    EXPECT_EQ(audio_channel_events(own, 3), 1);
    EXPECT_EQ(audio_channel_events(own, 5), 1) << "its own wins over another's";
    EXPECT_EQ(audio_channel_events(own, 6), 2);
    EXPECT_EQ(audio_channel_events(own, 0), 0);
    EXPECT_EQ(part_has_audio_events(part), 1);
    EXPECT_EQ(part_has_audio_events(none), 0);
}

TEST_F(TrackChannelServicesTest, ArmedSetFolderAndInputActivity)
{
    // Bits 0 and 2 of the first word are channels 0 and 2; bit 31 of the third word is channel 64
    // + 31 = 95, the last one the set can hold.
    const uint32_t armed[3] = {0x5, 0, 0x80000000u};
    write_record_mask(*device, false, armed);
    uint32_t set[3] = {1, 1, 1};
    device_armed_set(kAudioDeviceKey, set);
    EXPECT_EQ(std::vector<uint32_t>(set, set + 3), std::vector<uint32_t>(armed, armed + 3));
    // The array still holds the armed words from the call before, so zeros here prove that it was
    // cleared.
    device_armed_set(99, set);
    EXPECT_EQ(std::vector<uint32_t>(set, set + 3), (std::vector<uint32_t>{0, 0, 0})) << "no such device";

    // The dialog hook is global; it is kept here and put back after the last call that needs the
    // stub.
    bool (*kept)(char*, const char*) = record_folder_dialog;
    static int dialogs;
    dialogs = 0;
    record_folder_dialog = [](char* path, const char*) {
        ++dialogs;
        std::strcpy(path, "/tmp/");
        return true;
    };
    EXPECT_EQ(choose_audio_channel_path(find_device_channel(kAudioDeviceKey, 1)), 1);
    EXPECT_EQ(choose_audio_channel_path(find_device_channel(kAudioDeviceKey, 7)), 0) << "no such channel";
    // The missing channel must be turned down before a dialog opens, so the count stays at one.
    EXPECT_EQ(dialogs, 1);
    record_folder_dialog = kept;

    // Only a channel that monitors or records reports, and only with a level.
    channel(1)->deviceFlags = kChannelMonitoring;
    // Channel 3 records without monitoring and channel 1 monitors without recording, so each
    // condition is tested alone.
    channel(3)->flags |= kChannelRecording;
    peak = 0;
    report_channel_input_activity();
    EXPECT_TRUE(active.empty());
    peak = 300;
    report_channel_input_activity();
    // Channels 0 and 2 have the same peak but neither flag, so they stay out; the order is that of
    // the channel list.
    EXPECT_EQ(active, (std::vector<std::pair<int16_t, int16_t>>{{kAudioDeviceKey, 1}, {kAudioDeviceKey, 3}}));
}

}  // namespace
