// Audio recording: the input masks of audio tracks, arming a device's channels, the record
// command's check, the start of a recording and the snap of a recorded range.

#include "audio/tests/audio_fixture.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/pool/audio_file_handlers.h"
#include "audio/recording/audio_recording.h"
#include "audio/audio_system_links.h"
#include "audio/tracks/channel_records.h"
#include "audio/tests/allocation_count.h"
#include "audio/system/time_converter.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_records.h"
#include "audio/system/tick_conversion.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_input.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/snap_grid.h"
#include "sequencer/transport.h"
#include "song/model/arrangement_link.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "sequencer/sequencer_state.h"
#include "song/model/event_list.h"
#include "audio/pool/audio_messages.h"

namespace {

// Runs the recording code against a fake audio device with four channels. The settings and logs
// are static because the device handler and the links are plain function pointers, whose lambdas
// cannot capture the fixture object. A test sets them to play an engine, a clock or a song
// position, then reads `warnings`, `masks` and `taken_over` to see what the code did.
class AudioRecordingTest : public AudioTest {
protected:
    static inline std::vector<std::string> warnings;
    static inline std::set<int> refused_prepare;   // channel numbers whose message 11 fails
    // The device's answer to the messages from `kMsgArmChannels` to `kMsgStopRecording`; 0 plays
    // an engine that refuses.
    static inline int32_t mask_answer = 1;
    static inline std::vector<std::pair<int16_t, uint32_t>> masks;   // (code, first word)
    static inline bool multi = false;
    static inline bool port = true;
    static inline bool running = false;
    static inline TrackRecord* selected = nullptr;
    static inline int32_t now = 0;           // real time of the song position, subframes
    static inline int32_t on_disk = 0;       // the recorded file's length on disk
    static inline std::vector<int16_t> taken_over;

    void SetUp() override
    {
        AudioTest::SetUp();
        // The module state and the links are global and the statics below outlive a test, so all
        // of them return to their start values here.
        reset_audio_recording();
        reset_audio_record_links();
        warnings.clear();
        refused_prepare.clear();
        masks.clear();
        mask_answer = 1;
        multi = false;
        port = true;
        running = false;
        selected = nullptr;
        now = 0;
        on_disk = 0;
        taken_over.clear();
        // The pool and the stores must exist before a test makes events, segments or files from
        // them.
        ASSERT_EQ(init_node_pool(), 1);
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        device->handler = [](DeviceMessage* m) -> int32_t {
            if (m->code >= kMsgArmChannels && m->code <= kMsgStopRecording) {
                // Argument 0 points to the channel mask. Its first word is enough, as the device
                // has channels 0 to 3 only.
                masks.emplace_back(m->code, static_cast<uint32_t*>(arg_pointer(*m, 0))[0]);
                return mask_answer;
            }
            // Answered with plain success, so these steps never decide a test's outcome.
            if (m->code == kMsgSongChanged || m->code == 291 || m->code == kMsgPrepareRecordFile ||
                m->code == kMsgDiskSpace)
                return 1;
            if (m->code == 271) return 100;   // the shortest file kept
            if (m->code == kMsgFileLength) {
                // The length goes back through the message's own argument; the return value only
                // says that the request worked.
                put_arg32(*m, kMessageArgument, on_disk);
                return 1;
            }
            // File messages go to the fixture's file handler, and any other code is answered 0.
            return m->code >= kMsgOpenPath ? audioFileMessages(m) : 0;
        };
        // Gives each new channel a handler that accepts the request for a record file unless its
        // number is in `refused_prepare`, and answers 0 to other requests.
        auto init = [](AudioChannelRecord* c, void*) -> int16_t {
            c->handler = [](AudioChannelRecord* r, int16_t request, int32_t*) -> int32_t {
                return request == kChannelPrepareRecordFile && refused_prepare.count(r->number) == 0 ? 1 : 0;
            };
            return 1;
        };
        ASSERT_NE(create_device_channels(kAudioDeviceKey, 4, init, nullptr), nullptr);
        // Makes a warning's text its number, which is why the tests compare strings such as
        // "20495".
        audio_system_links.audio_text = numbered_audio_text;
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        AudioRecordLinks& l = audio_record_links;
        l.multi_track_mode = [] { return int16_t(multi ? 1 : 0); };
        l.selected_audio_track = [] { return selected; };
        l.any_input_port = [] { return int16_t(port ? 1 : 0); };
        l.clock_running = [] { return int16_t(running ? 1 : 0); };
        l.song_real_time = [] { return now; };
        // Logs the slot and reports success without making parts; the take-over tests put the real
        // function here.
        l.take_over_recording = [](int16_t slot) {
            taken_over.push_back(slot);
            return int16_t{1};
        };
    }
    void TearDown() override
    {
        // A test may end while channels still record. Their events have to be freed before the
        // node pool is released at the end.
        for (EventNode*& n : record_events) {
            if (n != nullptr) free_audio_list_node(n);
            n = nullptr;
        }
        reset_audio_recording();
        reset_audio_record_links();
        reset_audio_system_links();
        AudioTest::TearDown();
        release_node_pool();
    }

    // An audio track whose input mask takes only the given inputs.
    static TrackRecord* track_taking(int8_t channel, std::initializer_list<int> inputs)
    {
        TrackRecord* t = audio_track(channel);
        // Masks off every input first, so that the track takes the listed ones and nothing left
        // over from its creation.
        for (int n = 0; n < kAudioSettingWords; ++n) set_audio_setting(*t, n, kAllInputsOff);
        for (int i : inputs) set_input_taken(t, i, true);
        return t;
    }
    static AudioChannelRecord* channel(int number) { return find_device_channel(kAudioDeviceKey, static_cast<int16_t>(number)); }
    static uint32_t armed_mask(DeviceRecord* d, bool recording)
    {
        // The mask is three words of 32 channels, and the function fills all of them even though
        // the tests need just the first.
        uint32_t m[3];
        read_record_mask(*d, recording, m);
        return m[0];
    }
};

TEST_F(AudioRecordingTest, InputMaskWordsHoldSixteenChannelsEachAndCountClearBits)
{
    TrackRecord* t = track_taking(-1, {0, 15, 16, 95});
    struct Case {
        int32_t channel;
        uint16_t word;
    };
    // A clear bit means the input is taken. Inputs 0 and 15 clear the two end bits of word 0,
    // giving 0x7FFE; input 16 clears bit 0 of the next word and input 95 the top bit of the last.
    // Channel 100 lies past the 96 inputs and yields the same value as the first word.
    const Case cases[] = {{0, 0x7FFE}, {15, 0x7FFE}, {16, 0xFFFE}, {95, 0x7FFF}, {100, 0x7FFE}};
    for (const Case& c : cases) EXPECT_EQ(input_mask_word(t, c.channel), c.word) << c.channel;
    EXPECT_EQ(count_enabled_inputs(t), 4);
    uint32_t set[3] = {0x100, 0, 0};
    add_enabled_inputs(t, set);
    // The inputs are added to what the set held: bits 0, 15 and 16 make 0x18001, and the 0x100
    // from before stays. Input 95 is bit 31 of the third word.
    EXPECT_EQ(set[0], 0x18101u);
    EXPECT_EQ(set[1], 0u);
    EXPECT_EQ(set[2], 0x80000000u);
}

TEST_F(AudioRecordingTest, DisarmingAStereoPairDisarmsItsSecondChannel)
{
    channel(0)->flags |= kChannelStereoStart | kChannelFormatFlag;
    channel(1)->flags |= kChannelFormatFlag;
    TrackRecord* t = track_taking(0, {});
    t->flags |= kTrackRecordArmed;
    ASSERT_EQ(arm_channel(channel(0)->slot, t), 1);
    // The track was made without any input; arming its channel also makes it take that input.
    EXPECT_TRUE(input_taken(t, 0));
    EXPECT_EQ(channel(0)->flags & (kChannelArmed | kChannelRecordFile), kChannelArmed | kChannelRecordFile);
    EXPECT_EQ(channel(0)->checksum, -2);
    EXPECT_EQ(armed_mask(device, false), 1u);
    ASSERT_FALSE(masks.empty());
    EXPECT_EQ(masks.back(), std::make_pair(kMsgArmChannels, 1u));

    channel(1)->flags |= kChannelArmed;   // armed as the pair's second
    // Taking the mark off the track changes no channel yet; the update call works out anew which
    // channels stay armed.
    t->flags &= static_cast<uint8_t>(~kTrackRecordArmed);
    update_device_armed_channels(kAudioDeviceKey);
    EXPECT_EQ(channel(0)->flags & kChannelArmed, 0);
    // The second channel loses its format flag along with the arming, while the first one keeps
    // its own.
    EXPECT_EQ(channel(1)->flags & (kChannelArmed | kChannelFormatFlag), 0);
    EXPECT_NE(channel(0)->flags & kChannelFormatFlag, 0);
    EXPECT_EQ(armed_mask(device, false), 0u);
}

TEST_F(AudioRecordingTest, ARefusedArmingDisarmsEveryChannelAndARefusedFileArmsNothing)
{
    TrackRecord* t = track_taking(1, {1});
    t->flags |= kTrackRecordArmed;
    // Armed by hand, to show that a refusal also clears a channel this track does not take.
    channel(2)->flags |= kChannelArmed;
    mask_answer = 0;
    update_device_armed_channels(kAudioDeviceKey);
    // The device takes one mask for all its channels, so its refusal counts for the whole set and
    // not for a single channel.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(channel(c)->flags & kChannelArmed, 0) << c;
    EXPECT_EQ(armed_mask(device, false), 0u);

    mask_answer = 1;
    refused_prepare = {3};
    masks.clear();
    EXPECT_EQ(arm_channel(channel(3)->slot, t), 0);
    EXPECT_EQ(channel(3)->flags & kChannelRecordFile, 0);
    // The file is prepared before the device is asked to arm, so a refused file sends no mask at
    // all.
    EXPECT_TRUE(masks.empty());
    EXPECT_EQ(arm_channel(40, t), 0);   // no channel in that slot
}

TEST_F(AudioRecordingTest, PreparedChannelsCountOnlyWhenEveryArmedChannelHasItsFile)
{
    channel(0)->flags |= kChannelArmed | kChannelRecordFile;
    channel(1)->flags |= kChannelArmed | kChannelRecordFile;
    EXPECT_EQ(count_prepared_channels(-1, -1), 2);
    EXPECT_EQ(count_prepared_channels(kAudioDeviceKey, 3), 0);   // channel 3 is asked for and unarmed
    // This channel has no record file either, yet it leaves the count at 2: a recording channel is
    // passed over, not treated as unprepared.
    channel(2)->flags |= kChannelArmed | kChannelRecording;       // recording: not counted
    EXPECT_EQ(count_prepared_channels(kAudioDeviceKey, 1), 2);
    channel(3)->flags |= kChannelArmed;                           // armed without a file
    // One armed channel without a file turns the whole count to 0, not to the number of channels
    // that are ready.
    EXPECT_EQ(count_prepared_channels(-1, -1), 0);

    // Disarmed again, so that the multi-track checks below start from channels 0 and 1 prepared.
    channel(3)->flags &= static_cast<uint16_t>(~kChannelArmed);
    multi = true;
    TrackRecord* t = track_taking(0, {0, 1});
    t->flags75 |= kTrackRecordEnabled;
    // The track takes inputs 0 and 1, and both of their channels are prepared, which gives the
    // answer 1 below.
    EXPECT_EQ(count_record_inputs(), 2);
    EXPECT_EQ(count_prepared_channels(-1, -1), 1);   // all inputs prepared
    // Input 2 belongs to the channel that is recording without a file, so the inputs are no longer
    // all prepared and the answer changes to 2.
    set_input_taken(t, 2, true);
    EXPECT_EQ(count_prepared_channels(-1, -1), 2);
    EXPECT_EQ(first_record_enabled_audio_track(), t);
}

// Each case starts with nothing armed. The check answers 0 even when it could arm what was
// missing, because the user is warned first and has to start again.
TEST_F(AudioRecordingTest, TheRecordCheckWarnsAndArmsWhatIsMissing)
{
    struct Case {
        const char* name;
        bool multi;
        bool port;
        int8_t channel;
        std::vector<int> inputs;
        std::set<int> refused;
        int16_t result;
        std::vector<std::string> warnings;
        std::vector<int> prepared;   // channels with their record file afterwards
        std::vector<int> taken;      // inputs the track takes afterwards
    };
    // In the case with a refused input, the track asks for 0 and 2, channel 2 gets no file, and
    // the track is left with input 0 alone. In multi-track mode a track without inputs passes
    // silently, while the single-track check warns with 20793.
    const std::vector<Case> cases = {
        {"no input port", false, false, 1, {1}, {}, 0, {"21031"}, {}, {1}},
        {"no input at all", false, true, -1, {}, {}, 0, {"20793"}, {}, {}},
        {"own channel masked off", false, true, 1, {2}, {}, 0, {"20793"}, {}, {2}},
        {"own channel armed", false, true, 1, {1}, {}, 0, {"20495"}, {1}, {1}},
        {"inputs armed, a refused one dropped", false, true, -1, {0, 2}, {2}, 0, {"20495"}, {0}, {0}},
        {"multi: nothing to record", true, true, 1, {}, {}, 1, {}, {}, {}},
        {"multi: no input port", true, false, 2, {2}, {}, 0, {"21031"}, {}, {2}},
        {"multi: channel armed", true, true, 2, {2}, {}, 0, {"20496"}, {2}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case needs a fresh device and empty logs. Tearing down first pairs with the set-up the
        // framework has done, and the framework's own tear-down then ends the last case.
        TearDown();
        SetUp();
        multi = c.multi;
        port = c.port;
        refused_prepare = c.refused;
        TrackRecord* t = track_taking(c.channel, {});
        for (int i : c.inputs) set_input_taken(t, i, true);
        // The multi-track mode finds its tracks by their record flag, the single mode takes the
        // selected track.
        if (multi) t->flags75 |= kTrackRecordEnabled;
        else selected = t;
        EXPECT_EQ(check_record_start(), c.result);
        EXPECT_EQ(warnings, c.warnings);
        std::vector<int> prepared, taken;
        for (int n = 0; n < 4; ++n) {
            if ((channel(n)->flags & kChannelRecordFile) != 0) prepared.push_back(n);
            if (input_taken(t, n)) taken.push_back(n);
        }
        EXPECT_EQ(prepared, c.prepared);
        EXPECT_EQ(taken, c.taken);
    }
}

TEST_F(AudioRecordingTest, TheRecordCheckPassesOnceTheArmedChannelIsPrepared)
{
    TrackRecord* t = track_taking(1, {1});
    t->flags |= kTrackRecordArmed;
    selected = t;
    // The first call arms the channel and answers 0; the second finds it prepared and passes
    // without a warning.
    EXPECT_EQ(check_record_start(), 0);
    EXPECT_NE(channel(1)->flags & kChannelArmed, 0);
    warnings.clear();
    EXPECT_EQ(check_record_start(), 1);
    EXPECT_TRUE(warnings.empty());
    channel(1)->flags |= kChannelRecording;
    // Without its file the channel would fail the check if it were not recording.
    channel(1)->flags &= static_cast<uint16_t>(~kChannelRecordFile);
    EXPECT_EQ(check_record_start(), 1);   // a recording runs already
}

// Follows a start from the waiting track to the running recording, with the clock first standing
// and then running.
TEST_F(AudioRecordingTest, StartingARecordingMakesAnEventPerArmedChannel)
{
    TrackRecord* t = track_taking(-1, {0, 2});
    t->flags |= kTrackRecordArmed;
    ASSERT_EQ(arm_channel(channel(0)->slot, t), 1);
    ASSERT_EQ(arm_channel(channel(2)->slot, t), 1);
    channel(2)->flags |= kChannelStereoStart;
    // The top bit is set on purpose: the event's position must come out as 0x1234, without it.
    audio_record_links.song_real_time = [] { return static_cast<int32_t>(0x80001234u); };

    // With the clock standing the track waits.
    EXPECT_EQ(start_track_recording(t), 1);
    EXPECT_EQ(pending_record_track(), t);
    EXPECT_EQ(audio_record_pending(), 1);
    // With the clock still standing this call must leave the track waiting and start nothing.
    start_pending_track_recording();
    EXPECT_EQ(recording_count.load(), 0);

    // Once the clock runs the idle task starts it.
    running = true;
    // Forgets the arming messages, so that what follows shows just the start.
    masks.clear();
    start_pending_track_recording();
    EXPECT_EQ(pending_record_track(), nullptr);
    EXPECT_EQ(audio_record_pending(), 0);
    EXPECT_EQ(recording_track(), t);
    EXPECT_EQ(recording_count.load(), 1);
    ASSERT_EQ(masks.size(), 1u);
    // Both channels start with a single message: bits 0 and 2 make 5.
    EXPECT_EQ(masks[0], std::make_pair(kMsgStartRecording, 5u));
    EXPECT_EQ(armed_mask(device, true), 5u);
    EXPECT_EQ(any_armed_channels(-1), 1);
    for (int n : {0, 2}) {
        SCOPED_TRACE(n);
        EXPECT_NE(channel(n)->flags & kChannelRecording, 0);
        EventNode* e = record_events[channel(n)->slot];
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->position, 0x1234);
        // The stereo mark is taken from the channel's flags at the start, so it appears on channel
        // 2, flagged above, and not on channel 0.
        EXPECT_EQ(e->value & kRecordEventStereo, n == 2 ? kRecordEventStereo : 0);
        // The file carries 0xFF as long as it is being recorded; processing the finished file sets
        // it back to 0.
        EXPECT_EQ(get_event_segment(e)->file->recording, 0xFF);
    }
    EXPECT_EQ(record_events[channel(1)->slot], nullptr);
    EXPECT_EQ(any_recording_channel(), 1);
    masks.clear();
    // A second start on a recording device reports success but sends no message, so the running
    // take is not disturbed.
    EXPECT_EQ(start_device_recording(kAudioDeviceKey), 1);   // one runs already
    EXPECT_TRUE(masks.empty());
}

// Covers the starts that fail: the device refuses, a channel still waits for its recorded file, or
// the device does not exist.
TEST_F(AudioRecordingTest, ARefusedStartLeavesTheDevicePendingAndAWaitingChannelBlocksIt)
{
    TrackRecord* t = track_taking(1, {1});
    t->flags |= kTrackRecordArmed;
    ASSERT_EQ(arm_channel(channel(1)->slot, t), 1);
    mask_answer = 0;
    masks.clear();
    EXPECT_EQ(start_device_recording(kAudioDeviceKey), 0);
    // The refused device's key is kept, so that `apply_pending_arming` can arm its channels again
    // later.
    EXPECT_EQ(pending_arming_key(), kAudioDeviceKey);
    EXPECT_EQ(has_pending_arming(), 1);
    EXPECT_EQ(arming_refused(), 1);
    EXPECT_EQ(recording_count.load(), 0);
    mask_answer = 1;
    apply_pending_arming();
    EXPECT_EQ(has_pending_arming(), 0);
    // The retry sends the arming message and not the start: a refused start is not repeated by
    // itself.
    EXPECT_EQ(masks.back().first, kMsgArmChannels);

    channel(3)->flags |= kChannelRecordedWaiting;
    masks.clear();
    EXPECT_EQ(start_device_recording(kAudioDeviceKey), 0);
    // The waiting channel is noticed before the device is asked, hence no message.
    EXPECT_TRUE(masks.empty());
    EXPECT_EQ(start_device_recording(9), 0);   // no such device
    // The key is remembered even though no device has it.
    EXPECT_EQ(pending_arming_key(), 9);
}

TEST_F(AudioRecordingTest, ThePreRollOffsetGrowsOnlyWhileRecordingAndAllocatesNothing)
{
    running = true;
    audio_record_links.punch_in_on = [] { return int16_t{1}; };
    arrangement_link.left_locator = [] { return int32_t{1536}; };
    arrangement_link.song_position = [] { return int32_t{1000}; };
    prepare_record_start();
    // The distance from the song position to the left locator, 1536 - 1000 ticks.
    EXPECT_EQ(record_preroll_offset.load(), 536);
    // Read after the preparation, so that the expected sum uses the step now in force.
    const int32_t step = tick_step.load();
    advance_record_offset();
    EXPECT_EQ(record_preroll_offset.load(), 536);   // not recording yet
    recording_count.store(1);
    // A hundred steps must not allocate memory on this thread, so the count is taken just before
    // the loop and compared right after it.
    const uint64_t before = thread_allocations();
    for (int i = 0; i < 100; ++i) advance_record_offset();
    EXPECT_EQ(thread_allocations(), before);
    EXPECT_EQ(record_preroll_offset.load(), 536 + 100 * step);

    arrangement_link.song_position = [] { return int32_t{1536}; };   // at the left locator
    prepare_record_start();
    // At the locator itself no pre-roll is left.
    EXPECT_EQ(record_preroll_offset.load(), 0);
}

TEST_F(AudioRecordingTest, RecordedRangesSnapToTheArrangementGrid)
{
    use_tempo_map({{0, 120000}});
    struct Case {
        int16_t mode;
        int32_t start, end;
        int16_t result;
        int32_t snapped_start, snapped_end;
    };
    // The start is rounded down and the end up: in mode 2 the range 800 to 1537 becomes 768 to
    // 2304. A position already on the grid stays, as 96 does in mode 5 and 3072 in mode 1. Mode 0
    // answers 0 and leaves the range alone.
    const Case cases[] = {
        {0, 100, 500, 0, 100, 500},     {4, 100, 500, 1, 0, 576},     {5, 96, 96, 1, 96, 96},
        {2, 800, 1537, 1, 768, 2304},   {1, 100, 1600, 1, 0, 3072},   {1, 1700, 3072, 1, 1536, 3072},
        {3, 383, 384, 1, 0, 384},
    };
    for (const Case& c : cases) {
        // Static, so that the lambda below can read it without a capture and still convert to a
        // function pointer.
        static int16_t mode;
        mode = c.mode;
        audio_record_links.snap_mode = [] { return mode; };
        int32_t s = c.start, e = c.end;
        EXPECT_EQ(snap_record_range(&s, &e), c.result) << c.mode;
        EXPECT_EQ(s, c.snapped_start) << c.mode << " " << c.start;
        EXPECT_EQ(e, c.snapped_end) << c.mode << " " << c.end;
    }
}

// Follows one take through its three stages: the stop is scheduled, the recording is finished, and
// the file is processed.
TEST_F(AudioRecordingTest, AFinishedRecordingCarriesTheRecordingMarkUntilItsFileIsProcessed)
{
    use_tempo_map({{0, 120000}});
    TrackRecord* t = track_taking(1, {1});
    t->flags |= kTrackRecordArmed;
    ASSERT_EQ(arm_channel(channel(1)->slot, t), 1);
    running = true;
    static TrackRecord* slot_track;
    slot_track = t;
    audio_record_links.record_slot_track = [](int16_t slot) { return slot == 0 ? slot_track : nullptr; };
    EXPECT_EQ(schedule_record_finish(), 0);   // nothing records yet
    ASSERT_EQ(start_track_recording(t), 1);
    ASSERT_EQ(recording_count.load(), 1);

    now = 4800;
    // Scheduling just notes the stop position, 4800 from the song's real time; the recording ends
    // in `finish_recordings`.
    EXPECT_EQ(schedule_record_finish(), 1);
    EXPECT_EQ(record_stop_position(), 4800);
    finish_recordings();
    EXPECT_EQ(record_stop_position(), kNoStopPosition);
    EXPECT_EQ(recording_count.load(), 0);
    EXPECT_EQ(recording_finished_flag(), 1);
    EXPECT_EQ(taken_over, std::vector<int16_t>{0});
    // The channel trades its recording flag for the waiting one, which blocks a new start until
    // the file has been processed.
    EXPECT_EQ(channel(1)->flags & (kChannelRecording | kChannelRecordedWaiting), kChannelRecordedWaiting);
    EXPECT_EQ(record_events[channel(1)->slot], nullptr);

    const int32_t samples = subframes_to_samples(4800, 44100);
    ASSERT_GT(samples, 0);
    EventNode* tail = get_list_tail(kRecordList);
    // The list ends in a tail node that holds no event, so one recorded node lies between the head
    // and the tail.
    EventNode* node = get_edit_list(kRecordList)->next;
    ASSERT_NE(node, tail);
    EXPECT_EQ(node->next, tail);
    EXPECT_EQ(node->part, t);
    // Until the file is processed, the node's length field holds a mark and not a length.
    EXPECT_EQ(node->length, kRecordingMark);
    EXPECT_NE(node->flags & kRecordedNodeFlag, 0);
    EXPECT_EQ(node->data1, 1);
    EXPECT_EQ(node->value, 2);
    EXPECT_EQ(recorded_node_elapsed(node), 4800);
    AudioSegment* segment = get_event_segment(node);
    // The segment covers the scheduled 4800 subframes, converted to samples at 44100.
    EXPECT_EQ(segment->end - segment->start, samples);
    EXPECT_EQ(channel(1)->recordedLength, samples);
    ASSERT_EQ(finished_file_count(), 1);
    AudioFileRecord* file = finished_file(0);
    EXPECT_EQ(file, segment->file);
    EXPECT_EQ(file->record_channel, 1);

    // Processed: the node's mark becomes the pass's take number, the channel is prepared again.
    on_disk = samples;
    // Taken away by hand, so that finding the flag again further down proves that processing
    // prepared the channel anew.
    channel(1)->flags &= static_cast<uint16_t>(~kChannelRecordFile);
    process_finished_files();
    EXPECT_EQ(has_finished_files(), 0);
    EXPECT_NE(node->length, kRecordingMark);
    // A take number lies between 1 and 2048.
    EXPECT_GE(node->length, 1);
    EXPECT_LE(node->length, 2048);
    EXPECT_EQ(file->recording, 0);
    EXPECT_EQ(file->length, samples);
    EXPECT_NE(file->flags & kFileOpen, 0);
    EXPECT_EQ(channel(1)->flags & (kChannelRecordedWaiting | kChannelRecordFile), kChannelRecordFile);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(AudioRecordingTest, AnEmptyOrShortRecordingIsPurgedWithAWarning)
{
    struct Case {
        const char* name;
        int32_t stop;      // subframes after the start
        int32_t on_disk;   // frames the device reports
    };
    // The first take stops where it started and has no length. The second has one, but its 50
    // frames on disk are below the 100 the device gives as its shortest file.
    const Case cases[] = {{"nothing recorded", 0, 0}, {"shorter than the device keeps", 4800, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TrackRecord* t = track_taking(1, {1});
        t->flags |= kTrackRecordArmed;
        ASSERT_EQ(arm_channel(channel(1)->slot, t), 1);
        running = true;
        ASSERT_EQ(start_track_recording(t), 1);
        now = c.stop;
        ASSERT_EQ(schedule_record_finish(), 1);
        EXPECT_EQ(finish_device_recording(kAudioDeviceKey), 1);
        EXPECT_EQ(masks.back().first, kMsgStopRecording);
        ASSERT_EQ(finished_file_count(), 1);
        AudioFileRecord* file = finished_file(0);
        // A take without length is marked for purging when it is finished; the short one is found
        // out when its length on disk is read, during processing.
        if (c.stop == 0) {
            EXPECT_NE(file->flags & kEntryPurge, 0);
            EXPECT_EQ(file->length, 0);
            EXPECT_NE(get_event_segment(get_edit_list(kRecordList)->next)->flags & kSegmentEmpty, 0);
        }
        on_disk = c.on_disk;
        process_finished_files();
        // Both cases end alike: no node, no file and one warning.
        EXPECT_EQ(get_edit_list(kRecordList)->next, get_list_tail(kRecordList));   // its node dropped
        EXPECT_EQ(get_audio_file_list(), nullptr);                                 // the file purged
        EXPECT_EQ(warnings, std::vector<std::string>{"20798"});
        EXPECT_EQ(channel(1)->flags & kChannelRecordedWaiting, 0);
    }
}

// Finishes one recording more than the stack has places. The extra one still answers 1, and the
// count stays at the limit.
TEST_F(AudioRecordingTest, TheFinishedFilesStackHoldsThirtyTwoFiles)
{
    for (int i = 0; i < kFinishedFileSlots + 1; ++i) {
        ASSERT_EQ(new_record_event(channel(0), 0), 1);
        EXPECT_EQ(finish_record_event(channel(0)), 1);   // without a target track the node is freed
    }
    EXPECT_EQ(finished_file_count(), kFinishedFileSlots);
    EXPECT_EQ(finish_record_event(channel(0)), 1);      // no event: nothing to finish
    EXPECT_EQ(finished_file_count(), kFinishedFileSlots);
}

} // namespace

namespace {

// Take-over of recorded events into parts: the record slot's edit list, the punch position and
// the cycle state of the transport.
class AudioTakeOverTest : public AudioRecordingTest {
protected:
    // The edit slot that stands in for record slot 0; recorded events pass through its list on
    // their way into parts.
    int16_t list = 0;
    TrackRecord* track = nullptr;
    static inline TrackRecord* slot_track = nullptr;

    void SetUp() override
    {
        // The base set-up comes first because it resets the links and installs the logging
        // take-over, which is then replaced by the real one.
        AudioRecordingTest::SetUp();
        use_tempo_map({{0, 120000}});
        audio_record_links.take_over_recording = take_over_recording;
        ASSERT_NE(alloc_edit_slot(&list), nullptr);
        // This ties the list to slot 0, the same slot for which the link below returns the track.
        slot_record_state.record_slots[0] = list;
        track = track_taking(1, {1});
        track->flags |= kTrackRecordArmed;
        slot_track = track;
        audio_record_links.record_slot_track = [](int16_t slot) { return slot == 0 ? slot_track : nullptr; };
        live_transport_block().punchInPosition = 0;
    }
    void TearDown() override
    {
        // The slot, the transport block and the cycle state are global, so they are put back
        // before the base releases the pool.
        slot_record_state.record_slots[0] = -1;
        live_transport_block().punchInPosition = 0;
        live_transport_block().modeFlags = 0;
        cycle_state = CycleState{};
        slot_track = nullptr;
        AudioRecordingTest::TearDown();
    }
    // A recording on the track's input 1 from the song start to `stop` subframes later.
    void record(int32_t stop)
    {
        // An assertion failing in this helper leaves the helper only, and the test goes on. The
        // take is just scheduled here; the caller ends it with `finish_recordings`.
        ASSERT_EQ(arm_channel(channel(1)->slot, track), 1);
        running = true;
        ASSERT_EQ(start_track_recording(track), 1);
        now = stop;
        ASSERT_EQ(schedule_record_finish(), 1);
    }
    std::vector<TrackRecord*> parts() const
    {
        std::vector<TrackRecord*> out;
        // The parts hang in a chain that starts at the track itself, which is left out of the
        // answer.
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) out.push_back(p);
        return out;
    }
    // A recorded node on the track's segment of `samples` frames, in the audio event list.
    EventNode* recorded_node(int32_t position, int32_t start, int32_t samples)
    {
        // The file is made `start + samples` long, so the segment ends exactly at its end and has
        // `start` frames in front of it for the trimming tests.
        AudioFileRecord* file = create_audio_file(kAudioDeviceKey, start + samples, nullptr, 0, 0);
        AudioSegment* s = file != nullptr ? add_audio_segment(file) : nullptr;
        if (s == nullptr) return nullptr;
        s->start = start;
        s->end = start + samples;
        s->rate = 44100;
        EventNode* n = new_audio_list_node();
        n->position = position;
        n->status = kAudioStatus;
        n->data1 = 1;
        // The segment number is stored twice: whole in `aux`, and split with bits 8 to 14 in
        // `data2` and the low byte in `data3`. Number 300 gives 1 and 44.
        n->data2 = static_cast<uint8_t>((s->id >> 8) & 0x7F);
        n->data3 = static_cast<uint8_t>(s->id);
        n->aux = s->id;
        n->value = 2;
        n->part = track;
        // The flag and the mark give the node the look of a take whose file has not been processed
        // yet.
        n->flags = kRecordedNodeFlag;
        n->length = kRecordingMark;
        insert_audio_list_node(n);
        return n;
    }
};

TEST_F(AudioTakeOverTest, ARecordingStoppedWhereItStartedBecomesABarLongPartThatKeepsTheMark)
{
    record(4800);   // the song position stands at 0 throughout
    finish_recordings();
    ASSERT_EQ(parts().size(), 1u);
    TrackRecord* part = parts()[0];
    EXPECT_EQ(part->start, 0);
    // The song position never moved, so the range is empty and the part gets one full bar, 1536
    // ticks.
    EXPECT_EQ(part->length, 1536);
    EXPECT_EQ(part->track_class, kTrackClassAudio);
    ASSERT_EQ(part_events(part).size(), 1u);
    PackedEvent* main = find_packed_event_by_status(part->data, kAudioStatus);
    PackedEvent* cont = audio_continuation(main, part);
    ASSERT_NE(cont, nullptr);
    // The field is two bytes, low byte first. It is a lambda so that it can be read again after
    // processing.
    const auto stored_length = [&] { return cont->position[1] | cont->position[2] << 8; };
    EXPECT_EQ(stored_length(), kRecordingMark);
    EXPECT_EQ(cont->data1 & 0x3F, 2);   // the channel word of input 1
    EventNode* tail = get_list_tail(kRecordList);
    EventNode* node = get_edit_list(kRecordList)->next;
    ASSERT_NE(node, tail);
    // The node stays in the record list, but belongs to the new part now and has lost its recorded
    // flag, so a second take-over would pass it by.
    EXPECT_EQ(node->part, part);
    EXPECT_EQ(node->flags & kRecordedNodeFlag, 0);
    EXPECT_EQ(node_segment_id(node), part_events(part)[0].second);
    EXPECT_EQ(get_edit_list(list)->next, get_list_tail(list));   // the slot's list emptied

    // The file processed: the list node carries the take number, the stored event the mark.
    on_disk = subframes_to_samples(4800, 44100);
    process_finished_files();
    EXPECT_NE(node->length, kRecordingMark);
    EXPECT_GE(node->length, 1);
    EXPECT_EQ(stored_length(), kRecordingMark);
}

TEST_F(AudioTakeOverTest, TheTakeOverSpansTheRecordingFromItsBarAndEveryTrackGetsItsOwnPart)
{
    static int32_t position;
    // The song position at the take-over sets where the parts end.
    position = 4000;
    arrangement_link.song_position = [] { return position; };
    TrackRecord* second = track_taking(2, {2});
    EventNode* a = recorded_node(1700, 0, 1000);
    ASSERT_NE(a, nullptr);
    EventNode* b = recorded_node(2000, 0, 1000);
    b->part = second;
    // A masked node must be left out, and it must not keep a later take-over from answering that
    // nothing is left.
    EventNode* masked = recorded_node(2500, 0, 1000);
    masked->flags |= kMaskedNodeFlag;
    // Without snapping, the part's end stays at 4000 and is not rounded to the grid.
    audio_record_links.snap_mode = [] { return int16_t{0}; };
    ASSERT_EQ(take_over_recording(0), 1);
    ASSERT_EQ(parts().size(), 1u);
    // The left locator (0) is not the node's position: the part starts at the node's bar.
    EXPECT_EQ(parts()[0]->start, 1536);
    EXPECT_EQ(parts()[0]->length, 4000 - 1536);
    // Positions in a part count from its start, so the node at 1700 lies at 164 in a part that
    // begins at 1536.
    EXPECT_EQ(part_events(parts()[0]), (std::vector<std::pair<int32_t, int16_t>>{{1700 - 1536, node_segment_id(a)}}));
    ASSERT_NE(second->part_next, nullptr);
    // The second track's part begins at the same bar as the first one's, because the range is
    // worked out for the whole take-over.
    EXPECT_EQ(second->part_next->start, 1536);
    EXPECT_EQ(part_events(second->part_next)[0].first, 2000 - 1536);
    EXPECT_EQ(take_over_recording(1), 0);   // a slot without an audio track
    EXPECT_EQ(take_over_recording(0), 0);   // nothing recorded is left but the masked node
    EXPECT_EQ(parts().size(), 1u);
}

TEST_F(AudioTakeOverTest, ARecordingBeforeThePunchPlaysFromThePunch)
{
    live_transport_block().punchInPosition = 1536;
    // Samples from the song start to the punch. The first case subtracts those up to tick 1000,
    // which leaves the part of the take to be skipped.
    const int32_t at_punch = ticks_to_sample_count(0, 1536, 44100);
    struct Case {
        const char* name;
        int32_t position, start;
        int32_t trimmed_position, trimmed_start;
        int16_t result;
    };
    // Moving the event forward skips samples at the front of the segment. An event 10 ticks late
    // is pulled back to the punch if the segment has enough samples before its start: 5000
    // suffice, 10 do not. At 20 ticks it is left alone.
    const Case cases[] = {
        {"before the punch", 1000, 0, 1536, at_punch - ticks_to_sample_count(0, 1000, 44100), 1},
        {"on the punch", 1536, 0, 1536, 0, 0},
        {"before the song start", -384, 0, 0, ticks_to_sample_count(0, 384, 44100), 1},
        {"just after, with room", 1546, 5000, 1536, 5000 - ticks_to_sample_count(1536, 10, 44100), 1},
        {"just after, no room", 1546, 10, 1546, 10, 0},
        {"20 ticks after", 1556, 5000, 1556, 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventNode* n = recorded_node(c.position, c.start, 44100);
        ASSERT_NE(n, nullptr);
        AudioSegment* s = get_event_segment(n);
        // Any value but 0 would do: it shows that the offset is cleared when the event is trimmed
        // and kept otherwise.
        s->time_offset = 77;
        EXPECT_EQ(trim_recorded_start(n), c.result);
        EXPECT_EQ(n->position, c.trimmed_position);
        EXPECT_EQ(s->start, c.trimmed_start);
        EXPECT_EQ(s->time_offset, c.result != 0 ? 0 : 77);
        // Removed, so that the next case finds no node of this one in the list.
        drop_audio_list_node(n);
    }
}

TEST_F(AudioTakeOverTest, CyclePassesBecomeTakesAtTheLeftLocator)
{
    arrangement_link.cycle_on = [] { return true; };
    arrangement_link.left_locator = [] { return int32_t{0}; };
    arrangement_link.right_locator = [] { return int32_t{1536}; };
    const int32_t bar = ticks_to_sample_count(0, 1536, 44100);   // one cycle, in samples
    live_transport_block().modeFlags |= kModeCycle;
    // The cycle's length is given in samples, the unit in which the segment is cut into takes.
    cycle_state.lengthSamples = bar;
    cycle_state.startSamples = 0;
    EventNode* n = recorded_node(0, 0, bar * 3 + bar / 4);   // three passes and a quarter
    ASSERT_NE(n, nullptr);
    // With no completed pass there is nothing to split, and the node stays as it is.
    EXPECT_EQ(split_cycle_takes(n, 0), 0);
    cycle_state.passCount = 3;
    // The node moves from the audio event list to the slot's list. Its links are cleared first, so
    // it holds no pointer to its old neighbours.
    unlink_node(n);
    n->next = n->prev = nullptr;
    insert_node_before(get_list_tail(list), n);
    ASSERT_EQ(split_cycle_takes(n, 3), 1);
    std::vector<std::pair<int32_t, int32_t>> takes;   // (start, end) of each node's segment
    std::vector<int16_t> words;
    for (EventNode* e = get_edit_list(list)->next; e != get_list_tail(list); e = e->next) {
        // The takes are laid over each other at the left locator, and differ in the samples they
        // play and in their channel word.
        EXPECT_EQ(e->position, 0);
        EXPECT_EQ(e->length, 0);
        takes.emplace_back(get_event_segment(e)->start, get_event_segment(e)->end);
        words.push_back(e->value);
    }
    // The last quarter pass is too short for a take of its own.
    EXPECT_EQ(takes, (std::vector<std::pair<int32_t, int32_t>>{{0, bar}, {bar, 2 * bar}, {2 * bar, 3 * bar}}));
    // The track has a channel of its own: the takes count on in the channel bits.
    EXPECT_EQ(words, (std::vector<int16_t>{0, 2, 4}));
    for (EventNode* e = get_edit_list(list)->next; e != get_list_tail(list);) {
        // Read before the node is freed. The node made by the helper came from
        // `new_audio_list_node` and goes back by the matching call, while the ones the split added
        // are freed as plain event nodes.
        EventNode* next = e->next;
        unlink_node(e);
        if (e == n)
            free_audio_list_node(e);
        else
            free_event_node(e);
        e = next;
    }
}

TEST_F(AudioTakeOverTest, AudioDevicesLocateToTheRealTimeOfAPositionAndTheSysexPortIsReset)
{
    static std::vector<std::pair<int16_t, int32_t>> located;   // (command, time)
    // A static vector keeps its contents when the test is repeated in one run.
    located.clear();
    device->transportHook = [](TransportCommand* c) -> TransportCommand* {
        located.emplace_back(c->command, c->position);
        // Returning the command hands it on after it has been logged.
        return c;
    };
    locate_audio_devices(1536);
    // One command is expected, and it carries the real time of tick 1536, not the tick itself.
    EXPECT_EQ(located, (std::vector<std::pair<int16_t, int32_t>>{{kTransportLocate, ::ppq_to_smpte(1536)}}));
    device->transportHook = nullptr;

    input_state.sysexPort = 2;
    reset_sysex_record_port();
    // -1 stands for no port, whichever one was set before.
    EXPECT_EQ(input_state.sysexPort, -1);
}

} // namespace
