/*
 * Drives the audio system's open, close, buffer, rate and message paths against a fake engine. The
 * fixture's `fake` supplies the engine's answers and logs its calls, `texts` collects the shown
 * messages, and `midi` collects the transport calls. A test sets the answers first, opens the
 * system through openAudio, then acts on the object or sends device messages by code. Links that a
 * test replaces are captureless lambdas, so whatever they share with the test body is static and
 * is set afresh at the start of the run.
 */
#include "audio/tests/audio_system_fixture.h"

#include <algorithm>
#include <vector>

#include "audio/pool/audio_messages.h"
#include "engine/api/errors.h"
#include "shell/start/settings_store.h"
#include "shell/start/system_services.h"

namespace {

using AudioOpen = AudioSystemTest;
using AudioMessages = AudioSystemTest;
using SetupTransferTest = AudioSystemTest;

// The ASSERT returns from this helper only; a test that calls it goes on after a failed write,
// though it is marked as failed.
void store_audio_on(int on)
{
    const uint8_t b = static_cast<uint8_t>(on);
    ASSERT_EQ(registry_write_binary(kSettingsKey, "AudioOn", &b, 1), 1);
}

uint8_t stored_audio_on()
{
    // 0xEE is neither 0 nor 1, so it survives as the answer when the read finds no value to copy.
    // Callers use it to tell "not stored" from "stored off".
    uint8_t b = 0xEE;
    registry_read(kSettingsKey, "AudioOn", &b, 1);
    return b;
}

TEST_F(AudioOpen, OpensWithTheDefaultsAndTheStoredAudioSwitch)
{
    struct Case {
        int stored;   // -1: no value
        bool on;
    };
    // With no stored value the switch counts as on. Only a stored 0 opens the system with the
    // driver held.
    for (const Case c : {Case{-1, true}, Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.stored);
        // The framework has already run SetUp once, so each round takes that state down before
        // building a new one. The last round's state is left for the framework's own TearDown.
        TearDown();
        SetUp();
        if (c.stored >= 0) store_audio_on(c.stored);
        AAudioSystem& a = openAudio();
        EXPECT_TRUE(a.engineOpen);
        EXPECT_EQ(a.audioOn, c.on);
        EXPECT_EQ(fake.lastOpen.channels, 16);
        EXPECT_EQ(fake.lastOpen.fileBuffers, 48);
        EXPECT_EQ(int32_t{fake.lastOpen.bufferBytes}, 0xC000);
        EXPECT_EQ(fake.count("suspend"), c.on ? 0 : 1) << "audio off holds the driver";
        EXPECT_EQ(audio_hold.load(), !c.on);
        DeviceRecord* d = find_device(kAudioSystemKey);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, "ORB");
        EXPECT_EQ(d->sampleRate, 44100);
        EXPECT_EQ(d->deviceFlags & kDeviceAudioFlag, kDeviceAudioFlag);
        // Sixteen channels are numbered 0 to 15, so 15 is the last record and 16 must be absent.
        EXPECT_NE(find_device_channel(kAudioSystemKey, 15), nullptr);
        EXPECT_EQ(find_device_channel(kAudioSystemKey, 16), nullptr);
        AudioChannelRecord* ch = find_device_channel(kAudioSystemKey, 3);
        EXPECT_EQ(ch->displayVolume, 0x6500);
        EXPECT_EQ(ch->pan, 0x4000);
        EXPECT_NE(ch->handler, nullptr);
        // The switch is written during the close, so the stored value is read after this call and
        // not before.
        destroy_audio_system();
        EXPECT_EQ(stored_audio_on(), c.on ? 1 : 0) << "close stores the switch";
    }
}

TEST_F(AudioOpen, ShiftAtStartLeavesTheEngineClosedAndTheSwitchAlone)
{
    // Has to be set before the open, which then makes no engine call at all. Since audioOn is
    // false here although nothing switched it off, a close that stored it would lose the user's
    // setting; the 0xEE below shows that nothing was written.
    audio_allowed = false;
    AAudioSystem& a = openAudio();
    EXPECT_FALSE(a.engineOpen);
    EXPECT_FALSE(a.audioOn);
    EXPECT_EQ(fake.count("open"), 0);
    destroy_audio_system();
    EXPECT_EQ(stored_audio_on(), 0xEE) << "\"AudioOn\" is neither read nor written";
    EXPECT_EQ(send(272), 0);
}

TEST_F(AudioOpen, ChannelCountsAreEvenAndAtMost32)
{
    struct Case {
        int32_t stored, opened;
    };
    // Odd counts go up to the next even number and the result stops at 32: 7 gives 8, 31 gives 32,
    // 40 gives 32. Zero stays 0 and is not raised to a smallest pair.
    for (const Case c : {Case{7, 8}, Case{40, 32}, Case{2, 2}, Case{0, 0}, Case{31, 32}}) {
        EXPECT_EQ(settled_channel_count(c.stored), c.opened) << c.stored;
    }
    // Static so that the captureless lambda below can read it. The separate assignment matters
    // when the test runs again in one process, because the initialiser runs only once.
    static int32_t stored = 0;
    stored = 7;
    audio_system_links.read_channel_setup = [](SmOpenRecord* r) {
        r->channels = static_cast<int16_t>(stored);
        r->fileBuffers = 20;
        r->bufferBytes = 0x8000;
        return true;
    };
    openAudio();
    // The link asked for 7, and the open record carries the settled count 8, while the buffer
    // count and size pass through as given.
    EXPECT_EQ(fake.lastOpen.channels, 8);
    EXPECT_EQ(fake.lastOpen.fileBuffers, 20);
    EXPECT_EQ(send(272), 8) << "the device counts the engine's channels";
}

TEST_F(AudioOpen, AFailedOpenFallsBackUnlessTheDriverReportedAnError)
{
    struct Case {
        const char* name;
        // One answer for each successive open attempt, with `errors` holding the bits reported
        // after each. A list of one therefore describes a case in which no second attempt is
        // expected.
        std::vector<int32_t> opens;
        std::vector<int32_t> errors;
        std::string driverText;
        bool open;
        std::vector<int32_t> texts;
    };
    // A reported driver error ends the matter after one attempt: the driver's own text is logged
    // as 0, or text 24670 stands in when it is empty, and 24623 follows. Other failures lead to a
    // second, smaller open. If that works only 24624 is shown; if it fails too, only 24623.
    const Case cases[] = {
        {"driver error", {0}, {kSmErrorDriver}, "no device", false, {0, 24623}},   // its own text, then 24623
        {"driver error, no text", {0}, {kSmErrorDriver}, "", false, {24670, 24623}},
        {"fallback opens", {0, 1}, {kSmErrorNoDriverA}, "", true, {24624}},
        {"fallback fails", {0, 0}, {0, 0}, "", false, {24623}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        fake.openAnswers.assign(c.opens.begin(), c.opens.end());
        fake.errorBits.assign(c.errors.begin(), c.errors.end());
        fake.driverText = c.driverText;
        AAudioSystem& a = openAudio();
        EXPECT_EQ(a.engineOpen, c.open);
        EXPECT_EQ(a.audioOn, c.open);
        EXPECT_EQ(texts, c.texts);
        if (c.open) {
            // These are the sizes of the second attempt, well below the 16 channels, 48 buffers
            // and 0xC000 bytes of the defaults.
            EXPECT_EQ(fake.lastOpen.channels, 4);
            EXPECT_EQ(fake.lastOpen.fileBuffers, 16);
            EXPECT_EQ(int32_t{fake.lastOpen.bufferBytes}, 0x4000);
        }
        // The device is registered only with an open engine, so a failed open leaves nothing to
        // send messages to.
        EXPECT_EQ(find_device(kAudioSystemKey) != nullptr, c.open);
    }
}

TEST_F(AudioOpen, AChannelChangeThatFailsPutsThePreviousRecordBack)
{
    AAudioSystem& a = openAudio();
    // changeBuffers works from two records: the global one already holds the wanted values, and
    // the argument is what it compares with and puts back on failure. The copy must be taken
    // before the global is edited.
    const SmOpenRecord previous = audio_open_record;
    audio_open_record.channels = 21;   // becomes 22
    ASSERT_EQ(a.changeBuffers(previous, false), 1);
    // 21 is settled to 22, and 22 less the 16 already open makes 6 channels to add. The new
    // records run up to index 21.
    EXPECT_EQ(fake.count("addChannels 6"), 1);
    EXPECT_NE(find_device_channel(kAudioSystemKey, 21), nullptr);
    EXPECT_EQ(audio_open_record.channels, 22);

    const SmOpenRecord before = audio_open_record;
    // The first step fails: no channels are added, so the whole record returns to its earlier
    // bytes and no channel record 22 appears.
    fake.addAnswer = 0;
    audio_open_record.channels = 30;
    EXPECT_EQ(a.changeBuffers(before, false), 0);
    EXPECT_EQ(std::memcmp(&audio_open_record, &before, sizeof before), 0);
    EXPECT_EQ(texts.back(), 24609);
    EXPECT_EQ(find_device_channel(kAudioSystemKey, 22), nullptr);

    fake.addAnswer = 1;
    // Now adding works and the buffer step after it fails. Going from 22 to 24 has added 2
    // channels, which must be removed again, or the engine would hold more channels than the
    // restored record says.
    fake.ioAnswer = 0;
    audio_open_record.channels = 24;
    audio_open_record.bufferBytes = 0x10000;
    EXPECT_EQ(a.changeBuffers(before, false), 0);
    EXPECT_EQ(fake.count("removeChannels 2"), 1) << "the channels just added go again";
    EXPECT_EQ(std::memcmp(&audio_open_record, &before, sizeof before), 0);
    EXPECT_EQ(fake.channels, 22);
    // The change suspends the system while it works, and the failing path has to lift that too, or
    // audio would stay silent.
    EXPECT_FALSE(a.suspended.load());
}

// The pause before the buffers change is half a second by the clock, however long each of its
// 1 ms sleeps lasts (five times as long here, as on a loaded machine).
TEST_F(AudioOpen, TheBufferChangeWaitsHalfASecondByTheClock)
{
    AAudioSystem& a = openAudio();
    static int sleeps;
    sleeps = 0;
    // Each requested millisecond moves the virtual clock by five. A wait that counted its sleeps
    // would need 500 of them and last 2500 ms; one that reads the clock is done after 100 sleeps,
    // at 500 ms.
    audio_system_links.sleep_ms = [](int32_t ms) {
        ++sleeps;
        plat::VirtualClock::instance().advance(static_cast<uint32_t>(5 * ms));
    };
    const SmOpenRecord previous = audio_open_record;
    // Adding 2 keeps the count even, so settling does not alter it, and it forces a real change
    // that has to pause.
    audio_open_record.channels = static_cast<int16_t>(previous.channels + 2);
    const uint32_t start = plat::clock_ms();
    ASSERT_EQ(a.changeBuffers(previous, false), 1);
    const uint32_t waited = plat::clock_ms() - start;
    EXPECT_GE(waited, 500u);
    EXPECT_LT(waited, 520u);
    EXPECT_EQ(sleeps, 100);
}

TEST_F(AudioOpen, StereoPairsReachTheEngineForAudioChannelsOnly)
{
    openAudio();
    // Either channel of a pair names it: 31 is reduced to its even partner 30, and both then read
    // as stereo.
    set_channel_stereo(31, true);
    EXPECT_EQ(fake.count("setStereo 30 1"), 1);
    EXPECT_TRUE(is_channel_stereo(30));
    EXPECT_TRUE(is_channel_stereo(31));
    set_channel_stereo(33, true);
    EXPECT_EQ(fake.count("setStereo 32 1"), 0) << "a group pair changes only the set";
    EXPECT_TRUE(audio_system->stereo.test(32));
    set_channel_stereo(2, true);
    // Clearing the log leaves only what reapply_stereo_pairs sends. Pairs 30 and 32 are still set
    // but lie beyond the channels the engine has open, so only pair 2 goes out.
    fake.calls.clear();
    reapply_stereo_pairs();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"setStereo 2 1"})) << "the engine's 8 channels";
}

TEST_F(AudioOpen, TheRateFollowsTheEngineAndAChangeIsShown)
{
    // The engine's answer must be set before the open, which reads it. 4000 lies below the
    // accepted range, so the rate falls back to 44100.
    fake.rate = 4000;
    AAudioSystem& a = openAudio();
    EXPECT_EQ(a.rate, 44100.0) << "a rate outside 5000..100000 counts as 44100";
    // Applying the rate already in force has to be silent, or each repeated notice would show the
    // message again. A real change updates the object and the device record and shows text 24673
    // once.
    a.applySampleRate(44100, false);
    EXPECT_TRUE(texts.empty()) << "the same rate changes nothing";
    a.applySampleRate(48000, false);
    EXPECT_EQ(a.rate, 48000.0);
    EXPECT_EQ(find_device(kAudioSystemKey)->sampleRate, 48000);
    EXPECT_EQ(texts, (std::vector<int32_t>{24673}));
}

TEST_F(AudioOpen, AudioOffHoldsTheDriverAndOnLocatesTheMidiTransport)
{
    AAudioSystem& a = openAudio();
    // Set before the switching so that the locate below can be traced to it: turning audio on
    // again sends the MIDI transport to the song's current position.
    time_record().position = 768;
    a.setAudioOn(false);
    EXPECT_FALSE(a.audioOn);
    EXPECT_TRUE(audio_hold.load());
    EXPECT_EQ(fake.count("suspend"), 1);
    a.setAudioOn(true);
    EXPECT_TRUE(a.audioOn);
    EXPECT_FALSE(audio_hold.load());
    EXPECT_EQ(fake.count("resume"), 1);
    EXPECT_EQ(midi, (std::vector<std::string>{"locate 768"}));

    // The call counts run on from the switching above, so 2 here means one further suspend, caused
    // by giving up the driver while the transport stands still.
    a.setKeepDriver(false);
    EXPECT_EQ(fake.count("suspend"), 2) << "not running: the driver stops now";
    a.setKeepDriver(true);
    EXPECT_EQ(fake.count("resume"), 2);
}

TEST_F(AudioMessages, AnswerByTheTable)
{
    openAudio();
    // The file codes go to the file handler; this one refuses them all.
    audio_system_links.file_message = [](DeviceMessage*) { return int32_t{0}; };
    struct Case {
        int16_t code;
        int32_t answer;
    };
    // 272 answers with the 16 open channels. The refusing file handler above explains zeros for
    // the codes passed on to it, so a zero here does not always mean an unknown code.
    for (const Case c : {Case{2, 0}, Case{256, 1}, Case{257, 0}, Case{260, 0}, Case{263, 0}, Case{271, 256},
                         Case{272, 16}, Case{302, 0}, Case{307, 0}, Case{313, 1}, Case{316, 0}})
        EXPECT_EQ(send(c.code), c.answer) << c.code;

    DeviceMessage m{};
    m.device = find_device(kAudioSystemKey);
    m.code = 269;
    EXPECT_EQ(send_device_message(&m), 1);
    // The size of a whole setup transfer: 22204 bytes of block and a 10-byte header before it.
    EXPECT_EQ(arg32(m, 0), 22214);

    m.code = 265;
    // The record's rate is wiped first, so the 44100 afterwards can only come from the message.
    m.device->sampleRate = 0;
    send_device_message(&m);
    EXPECT_EQ(m.device->sampleRate, 44100);

    for (int16_t index : {0, 1, 2, 3, -1}) {
        m.code = 301;
        put_arg16(m, kTextIndexArg, index);
        // Cleared in each round, or the pointer from the round before could pass for an answer.
        // Indices 0 to 2 give texts 24695 to 24697; 3 and -1 lie just outside and are refused.
        put_arg_pointer(m, kTextAnswerArg, nullptr);
        const int32_t answer = send_device_message(&m);
        EXPECT_EQ(answer, index >= 0 && index <= 2 ? 1 : 0) << index;
        if (answer != 0) {
            EXPECT_STREQ(static_cast<const char*>(arg_pointer(m, kTextAnswerArg)), std::to_string(24695 + index).c_str());
        }
    }
}

TEST_F(AudioMessages, TheStartupResetInstallsTheTransportAndClearsTheLeads)
{
    openAudio();
    DeviceRecord* d = find_device(kAudioSystemKey);
    // The open leaves a latency of 3000 and no promise about the hooks; message 256 zeroes both
    // latencies and installs the two transport functions. Other code that starts the transport
    // through the record needs that message sent first.
    EXPECT_EQ(d->latency, 3000);
    EXPECT_EQ(send(256), 1);
    EXPECT_EQ(d->latency, 0);
    EXPECT_EQ(d->latency2, 0);
    EXPECT_EQ(d->transportHook, &transport_request);
    EXPECT_EQ(d->startHook, &start_request);
}

TEST_F(AudioMessages, AClosedEngineAnswersNothing)
{
    // Two zeros fail both the first open and its fallback. No device is registered then, so the
    // handlers are called directly, and they must answer 0 with null arguments.
    fake.openAnswers = {0, 0};
    openAudio();
    EXPECT_EQ(audio_device_handler(nullptr), 0);
    AudioChannelRecord record{};
    EXPECT_EQ(audio_channel_handler(&record, 5, nullptr), 0);
    EXPECT_EQ(attach_audio_channel(&record, nullptr), 0);
}

TEST_F(AudioMessages, ThePollTurnsEachErrorBitIntoItsAction)
{
    openAudio();
    static bool running = false;
    audio_system_links.midi_running = [] { return running; };
    // At 120 bpm one second is 768 ticks. A lock adds the 2000 samples and reaches 44100, hence
    // "locate 768". The silent case does not add them: 42100 / 44100 * 768 is 733.17, hence
    // "locate 733".
    fake.timeCode = 44100 - 2000;   // one second of time code once the 2000 samples are added
    struct Case {
        const char* name;
        int32_t bits;
        bool midiRunning;
        std::vector<std::string> midi;
        std::vector<int32_t> texts;
    };
    // Locked wins over lost when both bits are set. Lost stops the MIDI side only if it is
    // running, and a held driver stops and continues it. Warnings are independent of one another:
    // five bits in one poll give five texts, in ascending order.
    const Case cases[] = {
        {"time code locked", kSmErrorTimeCodeLocked, false, {"locate 768", "continue"}, {}},
        {"locked and lost: the first branch only", kSmErrorTimeCodeLocked | kSmErrorTimeCodeLost, true,
         {"locate 768", "continue"}, {}},
        {"lost while running", kSmErrorTimeCodeLost, true, {"stop"}, {}},
        {"lost while stopped", kSmErrorTimeCodeLost, false, {}, {}},
        {"silent while stopped", kSmErrorTimeCodeSilent, false, {"locate 733"}, {}},
        {"driver held while running", kSmErrorDriverHeld, true, {"stop", "continue"}, {}},
        {"warnings in order", kSmErrorSegmentPoolEmpty | kSmErrorNoDriverB | kSmErrorNoDriverA | kSmErrorRecordWrite |
                                  kSmErrorOutOfMemory, false, {}, {24581, 24625, 24626, 24627, 24674}},
        {"nothing", 0, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        midi.clear();
        texts.clear();
        running = c.midiRunning;
        fake.errorBits = {c.bits};
        send(262);
        EXPECT_EQ(midi, c.midi);
        EXPECT_EQ(texts, c.texts);
    }

    fake.calls.clear();
    // A reset request and a rate change call for engine work, so they are checked by the engine's
    // log and the device record and not by the table above.
    fake.errorBits = {kSmErrorDriverReset};
    send(262);
    EXPECT_EQ(fake.count("reset"), 1) << "the driver asked for a reset";
    fake.errorBits = {kSmErrorRateChanged};
    fake.rate = 48000;
    send(262);
    EXPECT_EQ(find_device(kAudioSystemKey)->sampleRate, 48000);
}

TEST_F(AudioMessages, RecordEnableMasksCarryTheChannelsThatExist)
{
    openAudio();
    // The two links each take out one channel, so the test can tell the stages apart:
    // record_enable refuses channel 1, and punch_in later drops channel 2.
    audio_system_links.record_enable = [](ChannelBitSet& s) { s.clear(1); };
    audio_system_links.punch_in = [](ChannelBitSet& s) {
        s.clear(2);
        return false;
    };
    // Channel c is bit c % 32 of word c / 32. This asks for channels 0, 1, 2 and 20 in the first
    // word and 32 in the second.
    uint32_t mask[3] = {0x7u | (1u << 20), 0x1, 0};
    DeviceMessage m{};
    m.device = find_device(kAudioSystemKey);
    m.code = 273;
    put_arg_pointer(m, 0, mask);
    EXPECT_EQ(send_device_message(&m), 1);
    EXPECT_EQ(mask[0], 0x5u) << "channel 1 refused, 20 and 32 beyond the 16 channels";
    EXPECT_EQ(mask[1], 0u);
    m.code = 274;
    // A 0 here is no refusal of the message: the mask is still written back, and it tells which
    // channels did start. Of 0x5 only channel 0 is left.
    EXPECT_EQ(send_device_message(&m), 0) << "not every channel started";
    EXPECT_EQ(mask[0], 0x1u);
    uint32_t effective[3];
    read_record_mask(*m.device, true, effective);
    EXPECT_EQ(effective[0], 0x1u);
}

// Runs a transfer in pieces of `piece` bytes; the bytes the device moved.
std::vector<uint8_t> write_in_pieces(int32_t piece, int* calls)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    // One message serves the whole transfer, because the device keeps its progress in the record's
    // phase between calls. A fresh record for each piece would start over.
    DeviceMessage m{};
    m.device = find_device(kAudioSystemKey);
    m.code = 309;
    put_arg_pointer(m, kTransferBufferArg, buffer.data());
    *calls = 0;
    for (;;) {
        // The count means room on the way in and bytes used on the way out, so it has to be set
        // again before each call.
        put_arg32(m, kTransferCountArg, piece);
        EXPECT_EQ(send_device_message(&m), 1);
        ++*calls;
        const int32_t used = arg32(m, kTransferCountArg);
        out.insert(out.end(), buffer.begin(), buffer.begin() + used);
        // The call limit ends the loop if the device never reports that it is done, so a fault
        // shows as a failed test and not as a hang.
        if (arg16(m, kTransferDoneArg) != 0 || *calls > 100) break;
    }
    return out;
}

TEST_F(SetupTransferTest, TheBlockTravelsInPiecesAndComesBackWhole)
{
    openAudio();
    audio_system_links.fill_setup_block = [](uint8_t* block) {
        for (int32_t i = 0; i < kSetupBlockBytes; ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
    };
    int calls = 0;
    const std::vector<uint8_t> written = write_in_pieces(2048, &calls);
    // 10 pieces of 2048 make 20480 bytes, and the eleventh carries the remaining 1734.
    ASSERT_EQ(written.size(), 22214u);
    EXPECT_EQ(calls, 11) << "10 full pieces and a shorter last one";
    // The last bytes, 0x56 0xBC, are the block's length in big-endian order: 22204, the header
    // itself not counted.
    const uint8_t header[10] = {0, 0, 0, 2, 0, 1, 0, 0, 0x56, 0xBC};
    EXPECT_TRUE(std::equal(header, header + 10, written.begin()));

    static std::vector<uint8_t> applied;
    applied.clear();
    audio_system_links.apply_setup_block = [](const uint8_t* block) { applied.assign(block, block + kSetupBlockBytes); };
    DeviceMessage m{};
    m.device = find_device(kAudioSystemKey);
    m.code = 308;
    size_t at = 0;
    // In this direction the device leads: each answer says how many bytes it wants next, starting
    // with the header. The sender supplies at most that many, and fewer when the data runs out.
    int32_t wanted = 0;   // the first call carries nothing
    std::vector<uint8_t> piece(2048);
    put_arg_pointer(m, kTransferBufferArg, piece.data());
    for (int round = 0; round < 30 && arg16(m, kTransferDoneArg) == 0; ++round) {
        const size_t n = std::min<size_t>(static_cast<size_t>(wanted), written.size() - at);
        std::copy_n(written.begin() + static_cast<long>(at), n, piece.begin());
        at += n;
        put_arg32(m, kTransferCountArg, static_cast<int32_t>(n));
        ASSERT_EQ(send_device_message(&m), 1) << round;
        wanted = arg32(m, kTransferWantedArg);
        // The next round copies `wanted` bytes into `piece`, which holds 2048, so a larger request
        // has to stop the test here.
        ASSERT_LE(wanted, 2048);
    }
    EXPECT_EQ(at, written.size());
    ASSERT_EQ(applied.size(), static_cast<size_t>(kSetupBlockBytes));
    EXPECT_TRUE(std::equal(applied.begin(), applied.end(), written.begin() + 10));
}

TEST_F(SetupTransferTest, ABlockOfAnotherKindEndsAfterItsHeaderAndBadRecordsAreRefused)
{
    openAudio();
    static int applied = 0;
    applied = 0;
    audio_system_links.apply_setup_block = [](const uint8_t*) { ++applied; };
    uint8_t buffer[2048] = {};
    DeviceMessage m{};
    m.device = find_device(kAudioSystemKey);
    m.code = 308;
    put_arg_pointer(m, kTransferBufferArg, buffer);
    put_arg32(m, kTransferCountArg, 0);
    ASSERT_EQ(send_device_message(&m), 1);
    EXPECT_EQ(arg32(m, kTransferWantedArg), 10);
    // The zeroed buffer serves as a complete header of kind 0. The device takes it, reports the
    // transfer as done and returns to phase 0 without applying anything, so a foreign block is
    // skipped and not treated as an error.
    put_arg32(m, kTransferCountArg, 10);   // kind 0
    ASSERT_EQ(send_device_message(&m), 1);
    EXPECT_EQ(arg16(m, kTransferDoneArg), 1);
    EXPECT_EQ(arg32(m, kTransferPhaseArg), 0);
    EXPECT_EQ(applied, 0);

    // A read under way: its phase is not one a write may come back with.
    put_arg32(m, kTransferCountArg, 0);
    // With the phase back at 0 the same record starts a new read, and the phase 1 it receives is
    // the value borrowed by one of the cases below.
    ASSERT_EQ(send_device_message(&m), 1);
    ASSERT_EQ(arg32(m, kTransferPhaseArg), 1);

    struct Bad {
        const char* name;
        void* buffer;
        int32_t count;
        int32_t phase;
    };
    // Each case spoils one field and leaves the others usable, so a refusal points to that field's
    // check. Count 4 is positive but cannot hold the 10 header bytes.
    for (const Bad& b : {Bad{"no buffer", nullptr, 2048, 0}, Bad{"negative count", buffer, -1, 0},
                         Bad{"huge count", buffer, 1 << 30, 0}, Bad{"phase the device did not give", buffer, 2048, 2},
                         Bad{"the phase of the read under way", buffer, 2048, 1},
                         Bad{"too small for a header", buffer, 4, 0}}) {
        DeviceMessage bad{};
        bad.device = m.device;
        bad.code = 309;
        put_arg_pointer(bad, kTransferBufferArg, b.buffer);
        put_arg32(bad, kTransferCountArg, b.count);
        put_arg32(bad, kTransferPhaseArg, b.phase);
        // Taken once the fields are set, so the comparison covers the whole record: a refused
        // message may not change even the count or the phase.
        const DeviceMessage before = bad;
        EXPECT_EQ(send_device_message(&bad), 0) << b.name;
        EXPECT_EQ(std::memcmp(&bad, &before, sizeof bad), 0) << b.name << ": the record is left as it was";
    }
}

} // namespace
