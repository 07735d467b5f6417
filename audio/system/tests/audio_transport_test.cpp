/*
 * Drives the audio system through its device messages, transport hook and timer hooks, and checks
 * what reaches a recording engine double named fake. A test opens the system with openAudio,
 * usually sends message 256 to install the hooks, then sets the shared time record by hand and
 * calls a hook directly, so song time moves just as far as the test says. The audition and scrub
 * tests instead replace entries of audio_system_links. Those entries are plain function pointers,
 * so data their lambdas share with a test body is static and is reset at the start of the test.
 */
#include "audio/tests/audio_system_fixture.h"

#include <atomic>
#include <vector>

#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_messages.h"
#include "audio/tracks/audio_players.h"
#include "audio/system/audio_timer.h"
#include "audio/system/audition.h"
#include "audio/system/click_generator.h"
#include "audio/system/service_hooks.h"
#include "audio/tests/allocation_count.h"
#include "sequencer/locate_cycle.h"

namespace {

using AudioTimerTest = AudioSystemTest;
using AudioTransport = AudioSystemTest;
using AudioClick = AudioSystemTest;
// The audition tests play a stand-in file record, which has no file to read.
class AuditionTest : public AudioSystemTest {
protected:
    void SetUp() override
    {
        // The link is replaced because kFile is only an address; a version that looked into the
        // record would read memory that is not there.
        AudioSystemTest::SetUp();
        audio_system_links.is_aiff_file = [](AudioFileRecord*) { return false; };
    }
};

void* hook_cell(int slot)
{
    // Two levels of indirection: the table found through address 4 holds the addresses of cells,
    // and the hook is what the cell contains. Reading the cell anew on each call shows a hook
    // being exchanged.
    auto** services = reinterpret_cast<void**>(MEM(4));
    return *static_cast<void**>(services[slot]);
}

TEST_F(AudioTimerTest, TheTaskFillsEveryCallbackAndTheHooksGoBackAtClose)
{
    // Taken before the system opens, so the values compared after the close are those of the
    // previous owner of the cells.
    void* tickBefore = hook_cell(kTickHookSlot);
    void* clickBefore = hook_cell(kClickHookSlot);
    const int16_t tasksBefore = time_record().taskCount;
    AAudioSystem& a = openAudio();
    ASSERT_NE(a.timer, nullptr);
    const TmTask& t = a.timer->task();
    for (const void* f : {reinterpret_cast<const void*>(t.tick), reinterpret_cast<const void*>(t.start),
                          reinterpret_cast<const void*>(t.stop), reinterpret_cast<const void*>(t.locate),
                          reinterpret_cast<const void*>(t.locators), reinterpret_cast<const void*>(t.cycleJump),
                          reinterpret_cast<const void*>(t.clock)})
        EXPECT_NE(f, nullptr);
    EXPECT_EQ(t.divider, 16);
    EXPECT_EQ(t.timeBase, 1);
    EXPECT_EQ(t.priority, -10000);
    EXPECT_GT(t.id, 0);
    EXPECT_EQ(int16_t{time_record().taskCount}, tasksBefore + 1);
    EXPECT_EQ(a.timer->poolSize(), 8192);

    // Opening creates the timer task, but the two hook cells are checked only after message 256;
    // message 258 is the counterpart that restores both and removes the task.
    send(256);
    EXPECT_EQ(hook_cell(kTickHookSlot), reinterpret_cast<void*>(&timecode_hook));
    EXPECT_EQ(hook_cell(kClickHookSlot), reinterpret_cast<void*>(&click_tick));
    send(258);
    EXPECT_EQ(hook_cell(kTickHookSlot), tickBefore);
    EXPECT_EQ(hook_cell(kClickHookSlot), clickBefore);
    EXPECT_EQ(int16_t{time_record().taskCount}, tasksBefore) << "the task is removed";
}

TEST_F(AudioTimerTest, DeliversAutomationWhenTheSongReachesIt)
{
    static std::vector<std::array<int32_t, 4>> applied;
    applied.clear();
    // An event number here carries its own decoding: 101 gives kind 1 and index 1, 3 gives kind 0
    // and index 3. The slot and the parameter are constants, since the test does not compare them.
    audio_system_links.decode_automation_event = [](int32_t event, int32_t* kind, int32_t* slot, int32_t* index,
                                                    int32_t* parameter) {
        *kind = event / 100;
        *slot = 0;
        *index = event % 10;
        *parameter = 5;
        return true;
    };
    audio_system_links.apply_timed_plugin_event = [](int32_t kind, int32_t, int32_t index, int32_t, int32_t value) {
        applied.push_back({kind, index, value, 0});
    };
    AAudioSystem& a = openAudio();
    a.timer->start(0);
    // 44100 samples are one second, which is 1920 subframes; at 80 subframes a tick the event is
    // due on tick 24. A negative time is applied inside the call, before any tick.
    schedule_audio_event(44100, 101, 7);   // 1920 subframes at frame type 0
    schedule_audio_event(-1, 3, 9);         // now
    EXPECT_EQ(applied, (std::vector<std::array<int32_t, 4>>{{0, 3, 9, 0}}));
    for (int i = 0; i < 23; ++i) a.timer->taskTick();
    EXPECT_EQ(applied.size(), 1u) << "23 ticks of 80 subframes are 1840";
    a.timer->taskTick();
    EXPECT_EQ(applied.back(), (std::array<int32_t, 4>{1, 3, 7, 0})) << "kind 1 reaches slot index + 2";
    a.timer->disableTicks();
    // Ten seconds ahead and with no tick run afterwards, this event cannot have left the queue by
    // being delivered, so the count of 0 comes from the stop.
    schedule_audio_event(441000, 201, 1);
    a.timer->disableTicks();
    EXPECT_EQ(a.timer->scheduledCount(), 0) << "a stop drops what waits";
}

// A start request only schedules: it replies with its time, and the engine starts later, from the
// time code hook, once the song time has reached that position. Locate and stop act within the
// request itself.
TEST_F(AudioTransport, StartsTimedToTheSongClockStopsAndLocates)
{
    AAudioSystem& a = openAudio();
    send(256);
    DeviceRecord* d = find_device(kAudioSystemKey);
    TmTimeRecord& r = time_record();
    // Static so that the reply callback, a plain function pointer, can write it; -1 tells a
    // missing reply from a reply of 0.
    static int32_t replied = -1;
    TransportCommand start{kTransportStart, 1920, [](int32_t t) { replied = t; }};
    d->transportHook(&start);
    EXPECT_EQ(replied, 1920);
    EXPECT_TRUE(audio_start_scheduled());
    r.time = 1900;
    timecode_hook();
    EXPECT_EQ(fake.count("startAt"), 0) << "the song has not reached the start yet";
    r.time = 1920;
    // The engine is given a clock time in nanoseconds, not a song position: 5000 ms times
    // 1,000,000 is the value expected below.
    r.currentMs = 5000;
    timecode_hook();
    ASSERT_EQ(fake.startsAt.size(), 1u);
    EXPECT_EQ(fake.startsAt[0], 5000.0 * 1000000.0);
    EXPECT_TRUE(a.running.load());
    EXPECT_TRUE(audio_device_started.load());
    EXPECT_EQ(d->flags & (kDeviceLocated | kDeviceRunning), kDeviceLocated | kDeviceRunning);

    // A locate while running stops first, then places the engine.
    fake.calls.clear();
    // 3840 subframes at 1920 a second are two seconds, or 88200 samples. The stop has to come
    // first in the call list, because the engine is running when the request arrives.
    TransportCommand locate{kTransportLocate, 3840, nullptr};
    d->transportHook(&locate);
    EXPECT_EQ(fake.calls[0], "stop");
    EXPECT_EQ(fake.posits.back(), 88200u) << "two seconds at frame type 0";
    EXPECT_FALSE(a.running.load());
    EXPECT_EQ(d->flags & (kDeviceLocated | kDeviceRunning), kDeviceLocated);
    const size_t posits = fake.posits.size();
    d->transportHook(&locate);
    EXPECT_EQ(fake.posits.size(), posits) << "the same time again does not place the engine";

    // With the driver not kept, a stop also suspends the engine and clears audio_device_started;
    // the earlier locate stopped the engine without that being checked.
    a.setKeepDriver(false);
    fake.calls.clear();
    TransportCommand stop{kTransportStop, 0, nullptr};
    d->transportHook(&stop);
    EXPECT_EQ(fake.count("stop"), 1);
    EXPECT_EQ(fake.count("suspend"), 1) << "the driver stops with the transport";
    EXPECT_EQ(d->flags & (kDeviceLocated | kDeviceRunning), 0);
    EXPECT_FALSE(audio_device_started.load());

    // The located flag was cleared by the stop above, so the silence that follows is due to audio
    // being off and not to a repeated locate.
    a.setAudioOn(false);
    fake.calls.clear();
    d->transportHook(&locate);
    d->transportHook(&start);
    EXPECT_TRUE(fake.calls.empty()) << "audio off: requests are ignored";
}

// prepare_player_start is called before the song clock runs. It passes on the posted transport
// events, places the engine if that is still needed and waits for its first disk reads, so the
// clock does not run ahead of data that is not there yet. Song times convert at 1920 subframes a
// second: 5760 gives 3 seconds, 132300 samples.
TEST_F(AudioTransport, BeforeTheClockStartsThePlayerIsLocatedAndTheEnginesFirstReadsAreIn)
{
    AAudioSystem& a = openAudio();
    send(256);
    ASSERT_EQ(create_player_command_ring(), 1);
    DeviceRecord* d = find_device(kAudioSystemKey);
    ASSERT_EQ(first_device(0), d);
    TmTimeRecord& r = time_record();
    // The engine double finishes its reads after this many milliseconds, which makes the wait
    // measurable; -1 further down means they never finish.
    fake.diskMs = 150;
    // The chase state and the pending restart position are globals, and both influence whether a
    // locate is carried out, so they start from known values.
    audio_chase_state = AudioChaseState{};
    pending_restart_position = kNoRestartPosition;

    // The clock's locate, posted just before the start, reaches the engine before the wait; the
    // start's own event then finds it reported and locates nothing more.
    fake.posits.clear();
    post_player_transport_event(kPlayerEventStop, 5760);
    r.time = 5760;
    uint32_t before = plat::clock_ms();
    prepare_player_start();
    EXPECT_EQ(fake.posits, std::vector<uint32_t>{132300u}) << "three seconds";
    EXPECT_FALSE(fake.readsPending);
    EXPECT_GE(plat::clock_ms() - before, 150u) << "the clock starts once the reads are in";
    EXPECT_EQ(pending_restart_position, 5760);
    EXPECT_EQ(fake.count("startAt"), 0);

    // An edit since (an imported file): the start's event would place the engine again after
    // the clock started; it is placed now, without a report, and the event then places nothing.
    invalidate_channel(0);
    // Cleared so that the check after the call can tell that this placement reported nothing,
    // unlike the first one, which left 5760 here.
    pending_restart_position = kNoRestartPosition;
    r.time = 3840;
    before = plat::clock_ms();
    prepare_player_start();
    EXPECT_EQ(fake.posits.back(), 88200u);
    EXPECT_FALSE(fake.readsPending);
    EXPECT_GE(plat::clock_ms() - before, 150u);
    EXPECT_EQ(pending_restart_position, kNoRestartPosition);
    const size_t posits = fake.posits.size();
    // The event repeats the position just prepared. An unchanged number of placements shows that
    // the preparation counted as the locate for 3840.
    player_transport_event(kPlayerEventLocate, 3840);
    EXPECT_EQ(fake.posits.size(), posits);
    EXPECT_TRUE(audio_start_scheduled()) << "the start goes the way it went before";
    a.stop();

    // A disk that does not answer holds the clock two seconds, then it starts as before.
    fake.diskMs = -1;
    post_player_transport_event(kPlayerEventStop, 7680);
    r.time = 7680;
    before = plat::clock_ms();
    prepare_player_start();
    const uint32_t waited = plat::clock_ms() - before;
    EXPECT_EQ(fake.posits.back(), 176400u);
    // The lower bound proves that the full wait was made, the upper one that it ends soon after
    // two seconds instead of hanging on the disk.
    EXPECT_GE(waited, 2000u);
    EXPECT_LT(waited, 2100u);

    // A held player, or audio off, takes no part in the start: nothing is asked.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "audio off");
        if (held) d->flags |= kDeviceHeld;
        else a.setAudioOn(false);
        // Makes a new placement due, as in the imported file case above; without it, no placement
        // would be expected anyway and the check would show nothing.
        invalidate_channel(0);
        fake.calls.clear();
        const int32_t looks = fake.readsLooks;
        prepare_player_start();
        EXPECT_EQ(fake.count("posit"), 0);
        EXPECT_EQ(fake.readsLooks, looks);
        // Clears the flag after the first pass, so that in the second pass audio off is the only
        // reason for staying out of the start.
        d->flags &= uint16_t(~kDeviceHeld);
    }
    free_player_command_ring();
}

// The hook has two ways to move targetTime: from the engine's position when that is known and
// near, or by the previous hook's step of 2 subframes. From 10000, the first gives 10100 + 2 and
// the second 10002, so the result tells which way was taken.
TEST_F(AudioTransport, TheTimeCodeHookLetsTheSongClockFollowTheEngine)
{
    AAudioSystem& a = openAudio();
    send(256);
    TmTimeRecord& r = time_record();
    r.time = 10000;
    r.targetTime = 10000;
    a.start();
    fake.positionAtNs = subframes_to_samples(10100, 44100);   // 100 subframes ahead
    timecode_hook();
    EXPECT_EQ(int32_t{r.targetTime}, 10100 + 2) << "within 2000 subframes the clock follows the engine";
    fake.positionAtNs = 0;   // the engine cannot tell (its call refuses)
    r.targetTime = 10000;
    timecode_hook();
    EXPECT_EQ(int32_t{r.targetTime}, 10002) << "the previous hook steps the clock";
    // The engine can report its position again here, so only the hold explains why the clock takes
    // the plain step.
    audio_hold.store(true);
    fake.positionAtNs = subframes_to_samples(10100, 44100);
    r.targetTime = 10000;
    timecode_hook();
    EXPECT_EQ(int32_t{r.targetTime}, 10002) << "held: the clock is left alone";
}

// param_feeder handles the events in the range it is given, 0 to 512 here: it stamps the engine
// with each event's time, applies levels, and ends with stamp -1. The event at 100 gets a stamp
// but sets no level; the one at 200 sets channel 3 to 0x40 shifted up by eight bits, 0x4000.
TEST_F(AudioTransport, TheFeederStampsAutomationAndSkipsLevelsDuringAnAudition)
{
    openAudio();
    static std::vector<std::pair<int32_t, int32_t>> levels;
    levels.clear();
    audio_system_links.audio_automation_events = [](int32_t, int32_t, bool, AutomationEvent* out, int32_t) {
        out[0] = AutomationEvent{100, 0xF0, 0, 0, {}};
        out[1] = AutomationEvent{200, 0xF2, 3, 0x40, {}};
        out[2] = AutomationEvent{900, 0xF2, 3, 0x10, {}};
        return int32_t{3};
    };
    audio_system_links.set_automation_level = [](int32_t c, int32_t v) { levels.push_back({c, v}); };
    fake.calls.clear();
    EXPECT_EQ(param_feeder(0, 512), 1);
    EXPECT_EQ(levels, (std::vector<std::pair<int32_t, int32_t>>{{3, 0x4000}})) << "the event at 900 lies beyond the range";
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"timeStamp 100", "timeStamp 200", "timeStamp -1"}));
    // A negative count differs from an empty list: it makes the feeder answer 0.
    audio_system_links.audio_automation_events = [](int32_t, int32_t, bool, AutomationEvent*, int32_t) { return int32_t{-1}; };
    EXPECT_EQ(param_feeder(512, 1024), 0) << "no event source";
}

TEST_F(AudioClick, ACycleWrapsTheClicksAndAddsItsLength)
{
    openAudio();
    send(256);
    AClickGenerator* c = click_generator();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->ready());
    TmTimeRecord& r = time_record();
    r.running = 1;
    r.numerator = 4;
    r.barBeatsLeft = 4;
    r.ticksPerBeat = 384;
    r.position = 0;
    r.cycleOn = 1;
    r.leftLocator = 0;
    r.rightLocator = 1536;
    // The cycle from tick 0 to 1536 holds four beats of 384 ticks and lasts 88200 samples, so
    // clicks lie 22050 apart. The fifth click is back at the left locator and gets its time by
    // adding one cycle length.
    cycle_state.lengthSamples = 88200;
    click_tick(0);
    ASSERT_EQ(fake.clicks.size(), 8u);
    // The first number of a pair is 0 for the first beat of a bar and 1 for the others; the second
    // is the time in samples, compared within one sample for rounding.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0},         {1, 22050},         {1, 44100},
                                                              {1, 66150},     {0, 88200},         {1, 88200 + 22050},
                                                              {1, 88200 + 44100}, {1, 88200 + 66150}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fake.clicks[i].first, expected[i].first) << i;
        EXPECT_NEAR(fake.clicks[i].second, expected[i].second, 1) << i;
    }
    // Eight clicks use up two passes of the cycle, so two lengths are already added for the clicks
    // to come.
    EXPECT_EQ(c->cycleOffset(), 2 * 88200);
    click_tick(0);
    EXPECT_EQ(fake.clicks.size(), 9u) << "each later call queues one click";
    stop_click_if_playing();
    EXPECT_EQ(fake.clicks.back(), (std::pair<int32_t, int32_t>{-1, 0}));
    // The cycle state is global; a length left in it would reach the tests that run later.
    cycle_state = CycleState{};
}

// With the song stopped, the count-in clicks are timed from the engine's own position. At tempo
// 120000 a beat is 22050 samples, so from 1000 the second click falls on 23050 and the fourth on
// 1000 + 3 * 22050 = 67150.
TEST_F(AudioClick, APrecountOfOneBarQueuesFourClicksFromTheDownbeat)
{
    openAudio();
    send(256);
    TmTimeRecord& r = time_record();
    r.running = 0;
    r.clickOn = 1;
    r.countInBarsLeft = 1;
    r.countInNumerator = 4;
    r.countInTicksPerBeat = 384;
    r.tempo = 120000;
    fake.positionAtNs = 1000;
    // Two calls more than there are beats, to show that the count-in ends after its one bar.
    for (int i = 0; i < 6; ++i) click_tick(0);
    ASSERT_EQ(fake.stopClicks.size(), 4u);
    EXPECT_EQ(fake.stopClicks[0], (std::pair<int32_t, int32_t>{0, 1000}));
    EXPECT_EQ(fake.stopClicks[1], (std::pair<int32_t, int32_t>{1, 23050}));
    EXPECT_EQ(fake.stopClicks[3], (std::pair<int32_t, int32_t>{1, 67150}));

    fake.stopClicks.clear();
    // Set before the system is closed and opened again, so that the new opening already meets the
    // engine's refusal.
    fake.clickAnswer = 0;   // no click sound: no click at all
    send(258);
    ASSERT_TRUE(audio_system->open());
    send(256);
    for (int i = 0; i < 3; ++i) click_tick(0);
    EXPECT_TRUE(fake.stopClicks.empty());
}

TEST_F(AudioClick, TheTimerThreadHooksAndThePollAllocateNothing)
{
    AAudioSystem& a = openAudio();
    send(256);
    TmTimeRecord& r = time_record();
    r.running = 1;
    r.numerator = 4;
    r.barBeatsLeft = 4;
    r.ticksPerBeat = 384;
    a.timer->start(0);
    a.start();
    // Done before the counter is read, as this call differs from the later ones, which queue a
    // single click each.
    click_tick(0);   // the first call queues the first eight
    fake.clicks.reserve(1000);   // the test's engine notes clicks without growing in the loop
    const uint64_t before = thread_allocations();
    for (int i = 0; i < 100; ++i) {
        a.timer->taskTick();
        timecode_hook();
        click_tick(0);
        send(262);   // the poll, with no error to act on
        // Moves the song on by one timer tick of 80 subframes, so the hooks see a running song and
        // not the same moment a hundred times.
        r.time += 80;
    }
    EXPECT_EQ(thread_allocations(), before);
}

TEST_F(AudioTimerTest, PostingATransportEventFromTheTimerThreadAllocatesNothing)
{
    ASSERT_EQ(create_player_command_ring(), 1);
    drain_player_transport_events();
    int16_t posted = 0;
    const uint64_t before = thread_allocations();
    // The answers are added up, one for each accepted post, so 32 also shows that the ring had
    // room for them all.
    for (int i = 0; i < 32; ++i) posted = int16_t(posted + post_player_transport_event(kPlayerEventLocate, i));
    pass_player_notification(kPlayerEventStop, 0, 0);
    EXPECT_EQ(thread_allocations(), before);
    EXPECT_EQ(posted, 32);
    // The events are taken out before the ring they wait in is freed.
    drain_player_transport_events();
    free_player_command_ring();
}

// Never to be dereferenced: the tests pass it through the audition calls, and their links ignore
// the pointer they receive.
AudioFileRecord* const kFile = reinterpret_cast<AudioFileRecord*>(0x1000);

// The loop covers 500 to 1499, while the engine's position grows by 97 a poll and does not wrap:
// poll 10 gives 1470, poll 11 gives 1567, which has to be reported inside the loop, as 567.
TEST_F(AuditionTest, ALoopedAuditionReportsPositionsInsideItsLoop)
{
    openAudio();
    static std::vector<int32_t> positions;
    static int32_t polls = 0;
    positions.clear();
    polls = 0;
    audio_system_links.read_file_format = [](AudioFileRecord*, AudioFileFormat* f) {
        *f = AudioFileFormat{1, 2, 2, 44100, 100000, 0, 0, 0};
        return true;
    };
    // The mouse button reads as up for 40 polls and then as down, which ends an audition that
    // would otherwise go on looping.
    audio_system_links.mouse_buttons = [] { return int32_t{++polls > 40 ? 1 : 0}; };
    audio_engine.SM_get_samplepos = [] { return int32_t{500 + 97 * polls}; };
    const AuditionRequest request{kFile, 500, 1000, 0, [](int32_t p) { positions.push_back(p); }, 1, 0, 0};
    EXPECT_EQ(audition_play(&request), 1);
    ASSERT_FALSE(positions.empty());
    for (int32_t p : positions) {
        EXPECT_GE(p, 500);
        EXPECT_LE(p, 1499);
    }
    EXPECT_EQ(fake.count("setStereo 0 1"), 1) << "a stereo file joins pair 0/1";
    EXPECT_EQ(fake.count("setStereo 0 0"), 1) << "and the pair is split again after";
    EXPECT_EQ(fake.count("periodic"), 4);
    EXPECT_EQ(fake.count("start"), 1);
    // The audition moved the engine away from the song's place, so a locate is owed before the
    // song plays again.
    EXPECT_TRUE(audio_system->relocateNeeded);
    EXPECT_FALSE(audition_channel_set());
}

// The preview covers 500 frames from 1000, so 1000 to 1499 can be answered. A request from 1200
// gets the remaining 300 frames, even though it asks for 800; one that begins outside gets null.
TEST_F(AuditionTest, TheFeederAnswersInsideTheSegmentOnly)
{
    openAudio();
    audio_system_links.read_file_format = [](AudioFileRecord*, AudioFileFormat* f) {
        *f = AudioFileFormat{1, 2, 1, 44100, 100000, 0, 0, 0};
        return true;
    };
    ASSERT_EQ(preview_file_record(kFile, 1000, 500), 1);
    EXPECT_EQ(audition_feed(1000, 2000, 1), nullptr) << "another channel";
    EXPECT_EQ(audition_feed(999, 2000, 0), nullptr);
    AuditionSegment* s = audition_feed(1200, 2000, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 300);
    EXPECT_EQ(s->fileOffset, 1200);
    EXPECT_EQ(audition_feed(1500, 2000, 0), nullptr) << "s + n without a loop";
    stop_file_preview();
    EXPECT_EQ(audition_feed(1200, 2000, 0), nullptr);
}

// Each refusal is set up alone, with the previous cause taken back first. A running MIDI song
// refuses without a text, while recording and a file of more than two channels each show one.
TEST_F(AuditionTest, RefusalsAreMet)
{
    openAudio();
    static bool recording = false, running = false;
    static int32_t channels = 2;
    recording = running = false;
    audio_system_links.recording_active = [] { return recording; };
    audio_system_links.midi_running = [] { return running; };
    audio_system_links.read_file_format = [](AudioFileRecord*, AudioFileFormat* f) {
        *f = AudioFileFormat{1, 2, static_cast<int16_t>(channels), 44100, 1000, 0, 0, 0};
        return true;
    };
    const AuditionRequest request{kFile, 0, 100, 1, nullptr, 0, 0, 0};
    running = true;
    EXPECT_EQ(audition_play(&request), 0);
    EXPECT_TRUE(texts.empty());
    running = false;
    recording = true;
    EXPECT_EQ(audition_play(&request), 0);
    EXPECT_EQ(texts, (std::vector<int32_t>{24580}));
    recording = false;
    channels = 6;
    EXPECT_EQ(audition_play(&request), 0);
    EXPECT_EQ(texts.size(), 2u) << "more than two channels";
    EXPECT_EQ(fake.count("start"), 0);

    channels = 2;
    ScrubRequest scrub{kFile, 0, -3, nullptr, [](int32_t x) { return x * 10; }, nullptr};
    fake.calls.clear();
    EXPECT_EQ(scrub_file(scrub), 0) << "the engine's scrub player refuses";
    // The scrub was asked for and refused, so there is nothing to end, yet the audition channel is
    // released and a locate is still owed.
    EXPECT_EQ(fake.count("scrubStart"), 1);
    EXPECT_EQ(fake.count("scrubEnd"), 0);
    EXPECT_TRUE(audio_system->relocateNeeded);
    EXPECT_FALSE(audition_channel_set());

    static int32_t held = 0;
    static std::vector<int32_t> reported;
    // The button stays down for three polls with the mouse at 7, which the request's own mapping
    // turns into 70. The position does not change between the polls, hence the single report.
    held = 3;
    reported.clear();
    fake.scrubAnswer = 1;
    audio_system_links.mouse_buttons = [] { return int32_t{held-- > 0 ? 1 : 0}; };
    audio_system_links.mouse_x = [] { return int32_t{7}; };
    scrub.position = [](int32_t p) { reported.push_back(p); };
    EXPECT_EQ(scrub_file(scrub), 1);
    EXPECT_EQ(reported, (std::vector<int32_t>{70})) << "one report per changed position";
    EXPECT_EQ(fake.count("scrubEnd"), 1);
}

} // namespace
