/*
 * Exercises the path from transport events to the audio devices' transport hooks, together with
 * the channel records and the start and shut-down of the audio data layer. Events turn into
 * commands, commands pass through a ring, and the hooks write what arrives into a shared log that
 * the tests compare as text. The ring, the clock, the devices and the link tables are global, so
 * the fixture builds them anew for a test and takes them down afterwards. Several tests report the
 * ring as not free, which holds commands back until process_player_commands is called.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/tracks/audio_players.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/play_lists.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/notified_lists.h"
#include "shell/devices/device_registry.h"
#include "shell/start/main_loop.h"
#include "song/model/arrangement_link.h"
#include "song/model/record_pool.h"

namespace {

// Two audio devices (keys 6 and 1) whose transport hooks log the commands they get; their
// handlers lend record folders like the audio device does.
class PlayerTest : public ::testing::Test {
protected:
    // Static because the device hooks are plain functions without access to the fixture object;
    // SetUp has to empty it, or entries of the previous test would stay.
    static inline std::vector<std::string> log;
    static inline int16_t refuse_after = -1;   // the init refuses its n-th call
    TmTimeRecord before_{};

    // An entry reads "command@position". The tests below show 0 as start, 1 as stop and 2 as
    // locate, so "2@30" is a locate to 30.
    static TransportCommand* hook(TransportCommand* c)
    {
        log.push_back(std::to_string(c->command) + "@" + std::to_string(c->position));
        return c;
    }
    // Notes the number of the channel whose folder is released, before the real handler does its
    // work. Passing the message on keeps the folders lent and returned as usual.
    static int32_t handler(DeviceMessage* m)
    {
        if (m->code == 367) log.push_back("release " + std::to_string(static_cast<AudioChannelRecord*>(arg_pointer(*m, 0))->number));
        return audioFileMessages(m);
    }
    static DeviceRecord* make_device(int16_t key, int32_t latency)
    {
        DeviceRecord t{};
        t.key = key;
        t.sampleRate = 44100;
        t.handler = handler;
        std::strcpy(t.name, "Audio");
        DeviceRecord* d = create_device(t);
        // Hook and latency go into the record that create_device returns, not into the template t.
        d->transportHook = hook;
        d->latency = latency;
        return d;
    }
    void SetUp() override
    {
        reset_audio_links();
        reset_arrangement_link();
        reset_device_registry_links();
        log.clear();
        refuse_after = -1;
        // The event delivery and the main loop's queue start empty: an earlier test may have
        // dropped the queue with a delivery step still noted in it.
        free_event_heaps();
        clear_deferred_calls();
        // The clock is copied before it is changed, so that TearDown can put the whole record
        // back.
        before_ = time_record();
        time_record().running = 0;
        time_record().position = 0;
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        // The order counts: key 6 is created first and so is the first device, whose latency of
        // 100 shows up in the expected positions. The 40 of key 1 would betray a wrong choice.
        make_device(6, 100);
        make_device(1, 40);
        ASSERT_EQ(create_player_command_ring(), 1);
    }
    void TearDown() override
    {
        free_player_command_ring();
        free_audio_channels();
        free_devices();
        reset_audio_links();
        reset_arrangement_link();
        free_song_memory();   // the play lists' nodes come from the song's event blocks
        time_record() = before_;
    }
    // Counts down on calls it accepts. With refuse_after 2 it accepts two, reaches 0 and refuses
    // the third and those after it. From -1 the countdown moves away from 0, so the tests see no
    // refusal.
    static int16_t init(AudioChannelRecord*, void*)
    {
        if (refuse_after == 0) return 0;
        --refuse_after;
        return 1;
    }
};

TEST_F(PlayerTest, ChannelRecordsAreMadeNumberedFoundAndRemoved)
{
    EXPECT_EQ(count_device_channels(6), 2) << "a device without records counts 2";
    AudioChannelRecord* first = create_device_channels(6, 4, init, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->number, 0);
    EXPECT_NE(first->folder, nullptr);
    EXPECT_EQ(first->values[0], kChannelNoValue);
    EXPECT_EQ(first->values[1], kChannelNoValue);
    // A device without records gets its added channels from number 2 on.
    AudioChannelRecord* other = add_device_channels(1, 2, init, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->number, 2);
    EXPECT_EQ(count_device_channels(6), 4);
    // Key -1 stands for both devices together: 4 records on device 6 and 2 on device 1.
    EXPECT_EQ(count_device_channels(-1), 6);
    EXPECT_EQ(find_device_channel(-1, 0), first);
    EXPECT_EQ(find_device_channel(1, 1)->number, 3);
    EXPECT_EQ(find_device_channel(6, 4), nullptr);
    for (int16_t i = 0; i < 6; ++i) EXPECT_EQ(channel_in_slot(i)->slot, i);

    remove_device_channels_from(6, 2);
    EXPECT_EQ(count_device_channels(6), 2);
    // Device 1 had slots 4 and 5. With two records of device 6 gone it moves down to 2 and 3, so
    // slots stay without gaps, while the channel numbers 2 and 3 do not change. A slot must
    // therefore not be kept across a removal.
    EXPECT_EQ(find_device_channel(1, 0)->slot, 2) << "renumbered after the removal";
    EXPECT_EQ(channel_in_slot(4), nullptr);
    int16_t seen = 0;
    // The callback returns the numbers 0, 1, 2 and 3; the walk answers 3, not their sum of 6. The
    // void pointer is handed through to the callback untouched.
    EXPECT_EQ(for_each_device_channel(-1, [](AudioChannelRecord* c, void* n) {
                  ++*static_cast<int16_t*>(n);
                  return c->number;
              }, &seen), 3);
    EXPECT_EQ(seen, 4);
    remove_device_channels(1);
    EXPECT_EQ(count_device_channels(1), 2);
}

TEST_F(PlayerTest, AFailedCreationLeavesNoChannelOfThatCall)
{
    ASSERT_NE(create_device_channels(1, 2, init, nullptr), nullptr);
    struct Case {
        const char* what;
        bool add;
        int16_t refuse_after;
        int16_t count;
        int16_t left;   // records of device 6 afterwards
    };
    // The cases build on each other: the second finds device 6 empty and gives it four records,
    // and the third adds to those same four.
    for (const Case c : {Case{"init refuses the third of a creation", false, 2, 4, 2},
                         Case{"init refuses the second of an addition", true, 1, 3, 4},
                         Case{"more than 32 records", true, -1, 40, 4}}) {
        SCOPED_TRACE(c.what);
        if (!c.add) {
            remove_device_channels(6);
        } else if (find_device_channel(6, 0) == nullptr) {
            ASSERT_NE(create_device_channels(6, 4, init, nullptr), nullptr);
        }
        // Set only once the four starting records exist, since creating them calls init too and
        // would use up the countdown.
        refuse_after = c.refuse_after;
        AudioChannelRecord* made = c.add ? add_device_channels(6, c.count, init, nullptr)
                                         : create_device_channels(6, c.count, init, nullptr);
        refuse_after = -1;
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(count_device_channels(6), c.add ? c.left : 2) << "2: none left";
        EXPECT_EQ(count_device_channels(1), 2);
        if (!c.add) {
            EXPECT_EQ(find_device_channel(6, 0), nullptr);
        }
        // Device 1 was filled first and holds slots 0 and 1. It must keep them when records of
        // device 6 are rolled back.
        EXPECT_EQ(find_device_channel(1, 0)->slot, 0);
    }
}

TEST_F(PlayerTest, ARunOfEqualCommandsReachesThePlayerAsItsLast)
{
    // With 0 as the answer the commands stay queued, which gives equal neighbours a chance to
    // merge.
    audio_links.player_ring_free = [] { return int16_t{0}; };   // the sequencer holds the ring
    queue_player_command(kTransportLocate, 10);
    queue_player_command(kTransportLocate, 20);
    queue_player_command(kTransportLocate, 30);
    queue_player_command(kTransportStart, 30);
    queue_player_command(kTransportLocate, 40);
    EXPECT_TRUE(log.empty());
    process_player_commands();
    // The locates to 10, 20 and 30 shrink to the last one. The start ends that run, so the locate
    // to 40 stays a command of its own. Two devices carry the hook but each command shows up once,
    // so the ring serves one device only.
    EXPECT_EQ(log, (std::vector<std::string>{"2@30", "0@30", "2@40"}));
    EXPECT_EQ(queued_player_commands(), 0);
}

TEST_F(PlayerTest, ASuspendedFirstDeviceKeepsItsCommandsUntilResumedOrSuspendedAgain)
{
    audio_links.player_ring_free = [] { return int16_t{0}; };
    time_record().position = 500;
    audio_player_suspend(6);
    // The stop is in the log without a call to process_player_commands: a suspension does not wait
    // for the ring.
    EXPECT_EQ(log, (std::vector<std::string>{"1@500"}));
    queue_player_command(kTransportLocate, 70);
    process_player_commands();
    EXPECT_EQ(queued_player_commands(), 1) << "kept while suspended";

    log.clear();
    EXPECT_EQ(audio_player_resume(6), 1);
    EXPECT_EQ(find_device(6)->flags & kDeviceHeld, 0);
    process_player_commands();
    // The locate of the resume comes ahead of the kept one, and the two do not merge although they
    // are the same command.
    EXPECT_EQ(log, (std::vector<std::string>{"2@500", "2@70"})) << "stopped clock: no latency, no start";

    queue_player_command(kTransportLocate, 80);
    audio_player_suspend(6);
    audio_player_resume(6);
    // Cleared after the resume, so that what the resume itself sends is left out and only a
    // surviving locate to 80 could still appear.
    log.clear();
    process_player_commands();
    EXPECT_TRUE(log.empty()) << "a second suspension dropped what was queued";

    // While the clock runs, resuming adds the latency and starts at the reported position.
    time_record().running = 1;
    audio_player_suspend(6);
    pending_restart_position = 480;
    log.clear();
    audio_player_resume(6);
    process_player_commands();
    // Position 500 plus the latency of 100 gives the locate to 600; the start takes the reported
    // 480 as it is.
    EXPECT_EQ(log, (std::vector<std::string>{"2@600", "0@480"}));
    EXPECT_EQ(audio_player_resume(9), 1) << "a missing device is ignored";
}

TEST_F(PlayerTest, TransportEventsBecomePlayerCommands)
{
    static std::vector<int32_t> chases;
    chases.clear();
    audio_links.start_audio_chase = [](int32_t p) { chases.push_back(p); };
    struct Case {
        const char* what;
        int16_t event;
        int32_t position;
        std::vector<std::string> sent;
    };
    // The start case runs first and also resets pending_restart_position, so the locate to 1000
    // cannot match a position left by an earlier test. Only the locate adds latency: 1000 + 100 =
    // 1100.
    const Case cases[] = {
        {"start: stop, then locate", kPlayerEventStart, 960, {"1@960", "2@960"}},
        {"locate: the first device's latency added, locate and start", kPlayerEventLocate, 1000, {"2@1100", "0@1100"}},
        {"stop: a locate", kPlayerEventStop, 1200, {"2@1200"}},
        {"locators: nothing to the player", kPlayerEventLocators, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        EXPECT_EQ(player_transport_event(c.event, c.position), 0);
        EXPECT_EQ(log, c.sent);
    }
    // A locate to the position the player reported starts the chase instead.
    pending_restart_position = 384;
    log.clear();
    player_transport_event(kPlayerEventLocate, 384);
    EXPECT_TRUE(log.empty());
    // The chase gets the plain 384, without the latency that an ordinary locate would add.
    EXPECT_EQ(chases, std::vector<int32_t>{384});
    // While the chase has taken over a locate is ignored; a start clears that.
    audio_chase_state.words[0] = 1;
    player_transport_event(kPlayerEventLocate, 2000);
    EXPECT_TRUE(log.empty());
    player_transport_event(kPlayerEventStart, 0);
    EXPECT_EQ(audio_chase_state.words[0], 0);
    EXPECT_EQ(pending_restart_position, kNoRestartPosition);
}

TEST_F(PlayerTest, EventsPostedFromAnotherThreadArriveInOrderAtTheIdleTask)
{
    std::thread timer([] {
        for (int i = 0; i < 3; ++i) pass_player_notification(kPlayerEventLocate, 10 * (i + 1), 0);
        pass_player_notification(25, 0, 0);   // not a player event: not posted
        pass_player_notification(kPlayerEventStop, 99, 0);
    });
    // Joining first means that the posts are finished and that log is not read while another
    // thread might touch it.
    timer.join();
    EXPECT_TRUE(log.empty()) << "nothing reaches a player on the posting thread";
    drain_player_transport_events();
    // Each locate gives a locate and a start at its position plus 100, so 10 becomes 110. The stop
    // at 99 becomes a plain locate without latency.
    EXPECT_EQ(log, (std::vector<std::string>{"2@110", "0@110", "2@120", "0@120", "2@130", "0@130", "2@99"}));
    log.clear();
    drain_player_transport_events();
    EXPECT_TRUE(log.empty());
    // A full queue drops what does not fit and says so.
    int16_t taken = 0;
    for (int i = 0; i < 100; ++i) taken = int16_t(taken + post_player_transport_event(kPlayerEventStop, i));
    // An accepted post returns 1 and a refused one 0, so the sum counts the 64 places of the
    // queue.
    EXPECT_EQ(taken, 64);
    drain_player_transport_events();
    EXPECT_EQ(post_player_transport_event(kPlayerEventStop, 0), 1);
    // Leaves the queue empty, so this stop cannot turn up in a later test.
    drain_player_transport_events();
}

TEST_F(PlayerTest, TheLayerStartsQueriesAndShutsDown)
{
    static std::vector<std::string> warnings;
    warnings.clear();
    arrangement_link.show_warning = [](const char* t) { warnings.emplace_back(t); };
    static int16_t opened;
    opened = 0;
    audio_links.open_audio_system = [] { return opened; };
    // A failed start answers 0, and the same call can be made again once the audio system opens.
    EXPECT_EQ(audio_startup(), 0) << "the audio system did not open";
    opened = 1;
    ASSERT_EQ(audio_startup(), 1);
    EXPECT_EQ(audio_data_ready(), 1);
    EXPECT_NE(audio_scratch.conversion, nullptr);
    EXPECT_TRUE(warnings.empty());
    // The start delivers the events posted for the user-interface thread on the main loop's
    // steps, and the shut-down takes the event pool away.
    static int32_t delivered;
    delivered = 0;
    ASSERT_EQ(add_device_event_listener([](const DeferredEvent* e, void*) { delivered += e->value; }, 1, 0xFFFF, nullptr), 1);
    ASSERT_EQ(queue_output_event(1, 1, 5, 0), 1);
    run_deferred_calls();
    run_deferred_calls();
    EXPECT_EQ(delivered, 5);
    ASSERT_EQ(queue_output_event(1, 1, 2, 0), 1);
    run_deferred_calls();
    run_deferred_calls();
    EXPECT_EQ(delivered, 7) << "the delivery step queues itself again";

    // The init function is optional; without it the records are made all the same.
    ASSERT_NE(create_device_channels(6, 2, nullptr, nullptr), nullptr);
    static int16_t asked = 0;
    find_device_channel(6, 1)->handler = [](AudioChannelRecord*, int16_t code, int32_t*) {
        asked = code;
        return int32_t{7};
    };
    find_device_channel(6, 1)->deviceFlags = kChannelMonitoring;
    find_device(6)->flags |= 0x400;   // the device's input-monitoring switch
    // Channels are counted from 1 here, so 2 means the record in slot 1, and 3 is past the two
    // that exist and answers 0. The query also refreshes kChannelMonitored: it is set while the
    // channel's own monitoring flag and the device's switch are both on, and cleared once the
    // switch goes off.
    EXPECT_EQ(query_channel(2), 7);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(find_device_channel(6, 1)->flags & kChannelMonitored, kChannelMonitored);
    find_device(6)->flags &= uint16_t(~0x400);
    query_channel(2);
    EXPECT_EQ(find_device_channel(6, 1)->flags & kChannelMonitored, 0);
    EXPECT_EQ(query_channel(3), 0);

    // Kind 1 gives 0x20000 frames, 3 and 5 give 0x10000, and 2 and 6 give 0x40000.
    for (int16_t kind : {1, 3, 5, 2, 6}) EXPECT_EQ(audio_buffer_frames(kind), kind == 1 ? 0x20000 : kind <= 5 && kind >= 3 ? 0x10000 : 0x40000);
    char text[64];
    EXPECT_STREQ(insert_name_in_text(text, "Drop %s here", "kick.wav"), "Drop kick.wav here");
    EXPECT_STREQ(join_texts(text, "a", "b", "c"), "abc");
    EXPECT_EQ(first_registered_device(0), find_device(6));
    EXPECT_EQ(first_registered_device(1), nullptr);

    log.clear();
    audio_links.song_closing = [] { log.push_back("song closing"); };
    clear_audio_song_data();
    // Stops and locates come in pairs because both devices are told, unlike commands from the
    // ring. The folders are released between the two, while the devices are stopped.
    EXPECT_EQ(log, (std::vector<std::string>{"song closing", "1@0", "1@0", "release 0", "release 1", "2@0", "2@0"}));
    EXPECT_EQ(count_device_channels(6), 2) << "channels stay with the song cleared";
    audio_data_shutdown();
    EXPECT_EQ(audio_data_ready(), 0);
    EXPECT_EQ(queue_output_event(1, 1, 1, 0), 0);
    // The delivery step queues itself again, so a pending one is dropped now that the event pool
    // is gone.
    clear_deferred_calls();
    EXPECT_EQ(find_device_channel(-1, 0), nullptr);
    EXPECT_EQ(audio_scratch.data, nullptr);
}

}  // namespace
