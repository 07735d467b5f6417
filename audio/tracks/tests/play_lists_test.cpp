/*
 * Checks the play lists that audio channels get from a song's events. A test adds channels, files
 * and parts, rebuilds the audio event list, notifies the devices, then walks a channel's finished
 * list and compares it with nodes written out by hand. The order matters: the lists come from the
 * notification, not from the rebuild of the events. Messages to the devices land in a shared
 * record that is emptied before the call under test, and two static locator values decide where
 * the lists split.
 */
#include "audio/tests/audio_fixture.h"
#include "song/model/arrangement_link.h"

namespace {

// A copy of a play node's values without its links, so that whole lists compare with == and print
// on failure. In these lists first and end are sample positions in the file: a segment set to
// 100..300 shows first 100, end 300. Silence has id -1, first 0 and end kPlayEnd.
struct Node {
    int32_t start;   // samples
    int16_t id;
    int32_t first;
    int32_t end;
    uint8_t flags;
    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Node& n)
{
    return os << "{" << n.start << " id " << n.id << " " << n.first << ".." << n.end << " f" << int(n.flags) << "}";
}

class PlayLists : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_play_list_nodes(), 1);
        // The lambdas capture nothing, so the values they read are static; those outlive a test
        // and have to be set back here. With both at 0 the lists come out unsplit.
        arrangement_link.left_locator = [] { return left; };
        arrangement_link.right_locator = [] { return right; };
        left = right = 0;
    }
    static inline int32_t left = 0;
    static inline int32_t right = 0;

    AudioChannelRecord* channels(int n)
    {
        AudioChannelRecord* first = nullptr;
        for (int i = 0; i < n; ++i) {
            AudioChannelRecord* c = add_audio_channel(kAudioDeviceKey, static_cast<int16_t>(i));
            if (first == nullptr) first = c;
        }
        rebuild_play_list_heads();
        return first;
    }
    static AudioChannelRecord* channel(int number)
    {
        for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next)
            if (c->number == number) return c;
        return nullptr;
    }
    // Rebuilding the audio event list notifies once, which only learns the transport mode;
    // the messages of the next notification are kept.
    static void notify()
    {
        sent.clear();
        notify_devices_song_changed();
    }
    static std::vector<Node> list_of(const AudioChannelRecord* c)
    {
        std::vector<Node> out;
        // Head and tail are sentinels, so both are left out. The closing silent node is an
        // ordinary node before the tail and is part of the result.
        for (PlayNode* n = c->head->next; n != c->tail; n = n->next)
            out.push_back({n->sample_start, n->id, n->first, n->end, n->flags});
        return out;
    }
    AudioSegment* segment(AudioFileRecord* file, int32_t start, int32_t end)
    {
        AudioSegment* s = add_audio_segment(file);
        s->start = start;
        s->end = end;
        return s;
    }
};

TEST_F(PlayLists, AnInterruptingEventResumesTheOneItInterrupted)
{
    channels(1);
    AudioSegment* file = file_with_segment(100000);
    AudioSegment* a = segment(file->file, 0, 2000);
    AudioSegment* b = segment(file->file, 100, 300);
    TrackRecord* t = audio_track(0);
    audio_part(t, 0, 1536, {{0, a->id}, {10, b->id}});
    rebuild_audio_event_list(0);
    notify();
    // At 384 ticks for 22050 samples, tick 10 falls near sample 574. The second segment holds 300
    // - 100 = 200 samples, so the first comes back at sb + 200, and since it began at sample 0 of
    // both song and file, its file position there is sb + 200 too.
    const int32_t sb = ticks_to_samples(10, 44100);
    const std::vector<Node> expected = {
        {0, a->id, 0, sb, 0},
        {sb, b->id, 100, 300, 0},
        {sb + 200, a->id, sb + 200, 2000, kPlayResumed},
        {2000, -1, 0, kPlayEnd, 0},
    };
    EXPECT_EQ(list_of(channel(0)), expected);
    EXPECT_EQ(count_sent(kMsgSongChanged), 1);
    EXPECT_EQ(ticks_to_samples(384, 44100), 22050);

    DeviceRecord midi{};
    midi.key = 2;
    midi.handler = [](DeviceMessage*) -> int32_t { return 0; };
    create_device(midi);
    static int rebuilt = 0;
    audio_links.remove_audio_event_players = [] { ++rebuilt; };   // before a channel is rebuilt
    sent.clear();
    // Two notifications in a row: if the pass over the new device had disturbed the stored
    // checksums, the second would rebuild the audio channels and send a message.
    notify_devices_song_changed();
    notify_devices_song_changed();
    EXPECT_EQ(count_sent(kMsgSongChanged), 0) << "nothing changed";
    EXPECT_EQ(rebuilt, 0) << "a device without audio channels leaves the others' checksums alone";
}

TEST_F(PlayLists, AStereoEventFillsItsChannelAndTheNext)
{
    // Six channels leave channel 5 free, to show that the stereo event reaches 3 and 4 and no
    // further. Both halves carry the same segment and range; the kPlaySecondHalf flag tells them
    // apart.
    channels(6);
    AudioSegment* s = file_with_segment(5000, "Take", true);
    TrackRecord* t = audio_track(3);
    audio_part(t, 0, 1536, {{0, s->id, 3, 0x81}});
    rebuild_audio_event_list(0);
    notify();
    const std::vector<Node> three = {{0, s->id, 0, 5000, kPlayStereo}, {5000, -1, 0, kPlayEnd, 0}};
    const std::vector<Node> four = {{0, s->id, 0, 5000, kPlayStereo | kPlaySecondHalf}, {5000, -1, 0, kPlayEnd, 0}};
    EXPECT_EQ(list_of(channel(3)), three);
    EXPECT_EQ(list_of(channel(4)), four);
    EXPECT_EQ(list_of(channel(5)), (std::vector<Node>{{0, -1, 0, kPlayEnd, 0}}));
}

TEST_F(PlayLists, EventChannelsFollowTheDeviceOfTheLastRebuildWhileItExists)
{
    channels(6);
    AudioSegment* s = file_with_segment(5000);
    audio_part(audio_track(3), 0, 1536, {{0, s->id, 3}});
    rebuild_audio_event_list(0);
    notify();
    EventNode* event = get_edit_list(kRecordList)->next;
    ASSERT_NE(event, get_list_tail(kRecordList));
    EXPECT_EQ(event_channel_number(event), 3);

    // The registry frees its devices: the map went with the device.
    free_devices();
    device = nullptr;
    // The event itself is not rebuilt between these checks, so its number is looked up at the call
    // through the device's map, and without a device the answer is 0.
    EXPECT_EQ(event_channel_number(event), 0);

    // A device made again under the same key numbers the events by its own map.
    DeviceRecord t{};
    t.key = kAudioDeviceKey;
    t.sampleRate = 44100;
    device = create_device(t);
    ASSERT_NE(device, nullptr);
    // A map shifted by one: entry 3 holds 4, so the event that gave 3 before must now give 4.
    for (int i = 0; i < 128; ++i) device->mapB[i] = static_cast<uint8_t>((i + 1) & 31);
    EXPECT_EQ(event_channel_number(event), 4);
}

TEST_F(PlayLists, AFileNotOpenInTheEnginePlaysSilence)
{
    channels(1);
    AudioSegment* s = file_with_segment(5000);
    s->file->flags = static_cast<uint8_t>(s->file->flags & ~kFileOpen);
    audio_part(audio_track(0), 0, 1536, {{0, s->id}});
    rebuild_audio_event_list(0);
    notify();
    EXPECT_EQ(list_of(channel(0)), (std::vector<Node>{{0, -1, 0, kPlayEnd, 0}}));
}

TEST_F(PlayLists, MovingTheLeftLocatorRebuildsEveryChannelWithOneMessagePerDevice)
{
    channels(2);
    AudioSegment* s = file_with_segment(100000);
    audio_part(audio_track(0), 0, 1536, {{0, s->id}});
    audio_part(audio_track(1), 0, 1536, {{0, s->id, 1}});
    rebuild_audio_event_list(0);
    notify();
    sent.clear();
    // Tick 384 is sample 22050 and tick 768 is 44100, so a 100000-sample event breaks into three
    // nodes. They play on without a gap: a node's first equals the end of the one before it.
    left = 384;
    right = 768;
    notify_devices_song_changed();
    EXPECT_EQ(count_sent(kMsgSongChanged), 1);
    for (int c = 0; c < 2; ++c) {
        const std::vector<Node> expected = {
            {0, s->id, 0, 22050, kPlaySplitStarts},
            {22050, s->id, 22050, 44100, kPlaySplitEnds | kPlaySplitStarts | kPlayRightLocator},
            {44100, s->id, 44100, 100000, kPlaySplitEnds},
            {100000, -1, 0, kPlayEnd, 0},
        };
        EXPECT_EQ(list_of(channel(c)), expected) << "channel " << c;
        // Both locator indexes lead to the middle node, 22050..44100, which begins at the left
        // locator and ends at the right one.
        EXPECT_EQ(get_channel_locator_node(channel(c)->slot, 1)->sample_start, 22050);
        EXPECT_EQ(get_channel_locator_node(channel(c)->slot, 2)->sample_start, 22050);
    }
    const std::vector<Node> in_order = list_of(channel(0));
    left = 768;
    right = 384;
    notify_devices_song_changed();
    EXPECT_EQ(list_of(channel(0)), in_order) << "locators in reverse order split the same";
}

// A fresh layer has no transport mode yet, so a notification only learns it; a reset of the
// players (which the audio start-up and every song load make) lets the very next one build
// every list and tell the device, as the one notification of an import onto an empty song.
TEST_F(PlayLists, AfterAResetOfThePlayersTheFirstNotificationBuilds)
{
    channels(1);
    AudioSegment* s = file_with_segment(5000);
    audio_part(audio_track(0), 0, 1536, {{0, s->id}});
    hold_song_notifications();
    rebuild_audio_event_list(0);
    sent.clear();
    reset_channel_players(-1);
    release_song_notifications();
    EXPECT_EQ(list_of(channel(0)), (std::vector<Node>{{0, s->id, 0, 5000, 0}, {5000, -1, 0, kPlayEnd, 0}}));
    EXPECT_EQ(count_sent(kMsgSongChanged), 1);
}

TEST_F(PlayLists, TheSeventeenthInterruptionIsDropped)
{
    channels(1);
    AudioSegment* file = file_with_segment(200000);
    std::vector<AudioRef> events;
    std::vector<int16_t> ids;
    for (int k = 0; k < 18; ++k) {
        // Event k starts at tick k and ends about 1000 samples before the one it interrupts, so
        // the events nest and the outer ones still have samples left when the inner ones are over.
        // Eighteen events make seventeen interruptions; events 0 to 15 are kept and come back
        // innermost first, from 15 down to 0.
        AudioSegment* s = segment(file->file, 0, 100000 - 1000 * k);
        ids.push_back(s->id);
        events.push_back({k, s->id});
    }
    audio_part(audio_track(0), 0, 1536, events);
    rebuild_audio_event_list(0);
    notify();
    std::vector<int16_t> resumed;
    for (const Node& n : list_of(channel(0)))
        if ((n.flags & kPlayResumed) != 0) resumed.push_back(n.id);
    std::vector<int16_t> expected;
    for (int k = 15; k >= 0; --k) expected.push_back(ids[k]);
    EXPECT_EQ(resumed, expected) << "event 16 was not kept and does not resume";
}

} // namespace

namespace {

// The checksum as defined, one byte at a time: crc := T[crc >> 8] ^ (crc << 8) ^ b.
struct ReferenceCrc {
    uint16_t value = 0;
    void byte(uint8_t b)
    {
        // Eight shifts of the high byte with polynomial 0x1021 give the table entry T[crc >> 8].
        // The new byte is added afterwards and does not pick the entry: from 0, the bytes 1, 0, 0
        // give 0x0001, 0x0100, 0x1021.
        uint16_t t = static_cast<uint16_t>((value >> 8) << 8);
        for (int k = 0; k < 8; ++k) t = static_cast<uint16_t>((t & 0x8000) != 0 ? (t << 1) ^ 0x1021 : t << 1);
        value = static_cast<uint16_t>(t ^ (value << 8) ^ b);
    }
    void bytes(uint32_t v, int n)
    {
        // Low byte first, whatever the byte order of the machine: bytes(100, 4) feeds 100, 0, 0,
        // 0.
        for (int i = 0; i < n; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
};

TEST_F(PlayLists, ChannelChecksumsAreTheCrcOfTheEventsInputs)
{
    channels(2);
    left = 100;
    right = 200;
    AudioSegment* s = file_with_segment(5000, "Drums");
    s->start = 10;
    TrackRecord* t = audio_track(1);
    TrackRecord* p = audio_part(t, 300, 1536, {{20, s->id, 1}, {400, s->id, 1}});
    p->delay = 5;
    rebuild_audio_event_list(0);
    notify();
    uint16_t values[kChannelSlots];
    compute_channel_checksums(kAudioDeviceKey, kChannelSlots, values);
    // Each event carries the channel's value on from the one before.
    ReferenceCrc r;
    for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n)) {
        // The part's delay of 5 enters the checksum but not the event's position or start_samples.
        // The events lie at 300 + 20 = 320 and 300 + 400 = 700.
        r.bytes(static_cast<uint32_t>(n->position + 5), 4);
        r.bytes(n->flags & ~0x12, 2);
        r.bytes(p->flags & 0x30, 1);
        r.bytes(static_cast<uint16_t>(s->id), 2);
        r.bytes(static_cast<uint32_t>(s->start), 4);
        r.bytes(static_cast<uint32_t>(s->end), 4);
        r.bytes(static_cast<uint32_t>(s->rate), 4);
        r.bytes(1, 1);
        for (const char* c = "Drums"; *c != 0; ++c) r.byte(static_cast<uint8_t>(*c));
        r.bytes(0, 4);
        r.bytes(0, 4);
        r.bytes(0, 4);
        r.bytes(100, 4);
        r.bytes(200, 4);
        r.bytes(0, 1);
        r.bytes(static_cast<uint32_t>(ticks_to_samples(n->position, 44100)), 4);
        EXPECT_EQ(audio_node(n)->start_samples, ticks_to_samples(n->position, 44100));
    }
    EXPECT_EQ(next_audio_event(first_audio_event())->position, 700);
    EXPECT_EQ(values[1], r.value);
    // Both events go to channel 1; a channel without events keeps 0.
    EXPECT_EQ(values[0], 0);
}

} // namespace

namespace {

TEST_F(PlayLists, HeldNotificationsSoloAndThePlayingPosition)
{
    channels(2);
    AudioSegment* s = file_with_segment(30000);
    s->start = 1000;
    TrackRecord* t = audio_track(0);
    TrackRecord* p = audio_part(t, 0, 1536, {{0, s->id}});
    rebuild_audio_event_list(0);
    notify();
    AudioChannelRecord* c = channel(0);
    EXPECT_EQ(node_at_duration(c->head->next, 100), c->head->next);
    EXPECT_EQ(node_at_duration(c->head->next, 40000)->id, -1) << "the last node when the sum never reaches";
    static int32_t position = 0;
    arrangement_link.song_position = [] { return position; };
    position = 96;
    // The file position is the song position in samples plus the segment's start of 1000. Tick
    // 1536 is sample 88200, past the event's 29000 samples, hence the 0 below.
    EXPECT_EQ(file_play_position(s->file), ticks_to_samples(96, 44100) + 1000);
    position = 1536;
    EXPECT_EQ(file_play_position(s->file), 0) << "silence plays there";

    hold_song_notifications();
    EXPECT_EQ(song_notifications_held(), 1);
    sent.clear();
    audio_links.audio_edit_slot = [] { return int16_t{3}; };
    solo_audio_events(1u << 3);
    EXPECT_EQ(count_sent(kMsgSongChanged), 0) << "held";
    // kNodeAudioSolo marks the events that a solo silences, not those left sounding: it is set
    // while the part lacks kRecordInEditSlot and clear after the second solo call.
    EXPECT_NE(first_audio_event()->flags & kNodeAudioSolo, 0) << "the part is not the edited one";
    release_song_notifications();
    EXPECT_EQ(count_sent(kMsgSongChanged), 1);
    EXPECT_EQ(list_of(c), (std::vector<Node>{{0, -1, 0, kPlayEnd, 0}})) << "the soloed-out event is silent";
    p->flags |= kRecordInEditSlot;
    solo_audio_events(1u << 3);
    EXPECT_EQ(first_audio_event()->flags & kNodeAudioSolo, 0);
    end_audio_solo();
    EXPECT_EQ(list_of(c).size(), 2u);
}

} // namespace
