/*
 * Drives the process-wide software synthesizer from three sides: straight through its own calls,
 * through MIDI ports and wave outputs, and through the function table of the SoundFont manager
 * library. Messages are posted to a queue, a render thread turns them into blocks in a ring, and
 * either a test or an output reads that ring. Because rendering runs on a thread of its own, tests
 * call wait_ahead before they judge counters or sound. The headless runs move a virtual clock by
 * hand, let the output write a WAV file, and search its samples for onsets and silence. The
 * synthesizer and the device lists are shared by the whole process, so a test leaves the
 * synthesizer stopped when it ends.
 */
#include "platform/media/soundfont/synth.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/midi/midi.h"
#include "platform/media/soundfont/manager.h"
#include "platform/media/wave/wave.h"

namespace {

namespace sf = plat::sf;

// A file of this process in the temporary folder: the program's runs in default and shuffled
// order go side by side and must not share one.
std::filesystem::path own_temp_file(const char* name)
{
    // The process id goes in front so the extension stays: process 4321 gets
    // 4321_lumisel_cut_bank.sf2.
    return std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
}
namespace wave = plat::wave;
namespace midi = plat::midi;

// A host path. sf::start takes it as it is, while load_bank and the manager library need it passed
// through windowsPath. The tests assert that it loads, so the file has to be installed.
constexpr const char* kSmallGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// A host path without a Windows form gives an empty text.
std::string windowsPath(const std::string& host) { return plat::fs::host_to_windows(host).value_or(""); }

// The bounds count samples, not frames, so a caller with stereo frames doubles them. The end is
// clipped to the vector, and an empty range gives 0.
float peak(const std::vector<float>& samples, size_t from, size_t to)
{
    float most = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        most = std::max(most, std::fabs(samples[i]));
    return most;
}

// A failed assertion returns from this helper only; the calling test records the failure and goes
// on.
void post(std::initializer_list<uint8_t> bytes)
{
    const std::vector<uint8_t> message(bytes);
    ASSERT_TRUE(sf::post(message));
}

// Starts without a GM SoundFont, so a test that wants sound loads a bank first. A test that stops
// the synthesizer itself starts it again before it ends, so that TearDown has one to stop.
class SoundFontSynth : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sf::start("")); }
    void TearDown() override
    {
        sf::stop();
        EXPECT_FALSE(sf::running());
    }
    // The small GM SoundFont in bank 1, program 0 chosen on channel 0 by its bank number.
    void chooseSmallBank()
    {
        ASSERT_EQ(sf::load_bank(1, windowsPath(kSmallGm)), sf::kLoadOk);
        // Controller 0 with value 1 selects bank 1 on channel 0. MIDI applies a bank selection at
        // the next program change, so this must come before the 0xC0 message.
        post({0xB0, 0x00, 0x01});
        post({0xC0, 0x00});
    }
};

TEST_F(SoundFontSynth, TheReaderNeverWaitsAndCountsWhatWasNotRenderedYet)
{
    ASSERT_TRUE(sf::wait_ahead(10000));
    const uint64_t before = sf::counters().underruns;
    // One block more than the ring can hold, two floats a frame. The fill of 1.0 proves that read
    // writes the silence itself: frames it left alone would show a peak of 1.
    std::vector<float> out(2 * (sf::kRingDepth + sf::kBlockFrames), 1.0f);
    const uint32_t got = sf::read(out.data(), sf::kRingDepth + sf::kBlockFrames);
    EXPECT_LT(got, sf::kRingDepth + sf::kBlockFrames);
    EXPECT_EQ(peak(out, 2 * got, out.size()), 0.0f) << "the rest is silence";
    // A short read counts once, however many frames it lacked.
    EXPECT_EQ(sf::counters().underruns, before + 1);
}

TEST_F(SoundFontSynth, PostingNeverWaitsAFullQueueDropsAndCounts)
{
    ASSERT_TRUE(sf::wait_ahead(10000));   // no reader: the render thread takes nothing more
    EXPECT_FALSE(sf::post(std::vector<uint8_t>(4097, 0x7F))) << "too long";
    const std::vector<uint8_t> note{0x90, 60, 1};
    int taken = 0;
    // The first refused post ends the loop, which is why the dropped count below is exactly 1; the
    // message refused for its length is not in it. The limit of 100000 only keeps a queue that
    // never fills from looping forever.
    while (sf::post(note) && taken < 100000)
        ++taken;
    EXPECT_GT(taken, 1000);
    EXPECT_LT(taken, 100000);
    EXPECT_EQ(sf::counters().dropped, 1u);
    sf::stop();
    EXPECT_FALSE(sf::post(note)) << "not running";
    ASSERT_TRUE(sf::start(""));
}

TEST_F(SoundFontSynth, BanksLoadIntoSlotsAndANameOrPathIsGoneWithTheirBank)
{
    const std::string path = windowsPath(kSmallGm);
    EXPECT_FALSE(sf::bank_in_use(0)) << "no GM SoundFont: bank 0 empty";
    EXPECT_FALSE(sf::bank_in_use(sf::kPercussionBank));
    ASSERT_EQ(sf::load_bank(5, path), sf::kLoadOk);
    EXPECT_TRUE(sf::bank_in_use(5));
    EXPECT_EQ(sf::bank_name(5), "TimGM6mb");
    EXPECT_EQ(sf::bank_path(5), path);
    // Kept to compare with after the reload, which must bring the cleared preset back.
    const std::string piano = sf::preset_name(5, 0);
    EXPECT_FALSE(piano.empty());
    EXPECT_TRUE(sf::clear_preset(5, 0));
    EXPECT_EQ(sf::preset_name(5, 0), "");
    // Clearing preset 0 must leave its neighbour alone.
    EXPECT_FALSE(sf::preset_name(5, 1).empty());
    ASSERT_EQ(sf::load_bank(5, path), sf::kLoadOk) << "loading again replaces the bank";
    EXPECT_EQ(sf::preset_name(5, 0), piano);
    EXPECT_TRUE(sf::clear_bank(5));
    EXPECT_FALSE(sf::bank_in_use(5));
    EXPECT_EQ(sf::bank_name(5), "");
    EXPECT_EQ(sf::bank_path(5), "");
}

TEST_F(SoundFontSynth, ACutOrMissingFileIsRefusedAndTheBanksStay)
{
    const std::string path = windowsPath(kSmallGm);
    // Bank 2 is filled first so that the failed load into the same slot has something to lose.
    ASSERT_EQ(sf::load_bank(2, path), sf::kLoadOk);
    const auto cut = own_temp_file("lumisel_cut_bank.sf2");
    {
        std::ifstream whole(kSmallGm, std::ios::binary);
        // The first 4096 bytes keep the file's valid beginning, so the reader has to notice that
        // the rest is missing rather than refuse a foreign format.
        std::vector<char> head(4096);
        whole.read(head.data(), std::streamsize(head.size()));
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before load_bank opens it.
        std::ofstream(cut, std::ios::binary).write(head.data(), std::streamsize(head.size()));
    }
    EXPECT_EQ(sf::load_bank(2, windowsPath(cut.string())), sf::kLoadFailed);
    EXPECT_EQ(sf::load_bank(3, "C:\\no\\such\\bank.sf2"), sf::kLoadFailed);
    std::filesystem::remove(cut);
    EXPECT_EQ(sf::bank_path(2), path);
    EXPECT_FALSE(sf::preset_name(2, 0).empty());
    EXPECT_FALSE(sf::bank_in_use(3));
}

TEST_F(SoundFontSynth, WhileItRunsBothBackendsListItAsASoftwareSynthesizer)
{
    midi::OutCaps port;
    port.name = "Port";
    midi::test::set_devices({port}, {});
    // The one device set above plus the synthesizer, which comes after the real ports: index 0 is
    // the port, index 1 the synthesizer.
    ASSERT_EQ(midi::out_count(), 2u);
    midi::OutCaps caps;
    ASSERT_TRUE(midi::out_caps(1, caps));
    EXPECT_EQ(caps.name, sf::kSynthName);
    EXPECT_LE(caps.name.size(), midi::kMaxNameBytes);
    EXPECT_EQ(caps.technology, midi::kTechSoftwareSynth);
    ASSERT_TRUE(midi::out_caps(0, caps));
    EXPECT_EQ(caps.name, "Port");

    // The ALSA backend without a sequencer has no ports of its own.
    midi::use_backend(midi::Backend::Alsa);
    const uint32_t alsa = midi::out_count();
    ASSERT_GE(alsa, 1u);
    // The last index is asked for, as the synthesizer follows whatever ports the backend lists.
    ASSERT_TRUE(midi::out_caps(alsa - 1, caps));
    EXPECT_EQ(caps.name, sf::kSynthName);
    // The backend choice outlives this test, and the count of 1 below is that of the in-process
    // list.
    midi::use_backend(midi::Backend::InProcess);

    sf::stop();
    EXPECT_EQ(midi::out_count(), 1u);
    ASSERT_TRUE(sf::start(""));
}

// A program's wave output of 16-bit stereo at the synthesizer's rate.
struct ProgramOutput {
    std::unique_ptr<wave::Device> device;
    // 1024 stereo frames, all zero at first, so whatever is heard in them later was mixed in by
    // the synthesizer.
    std::vector<int16_t> data = std::vector<int16_t>(2 * 1024);
    wave::Header header;
    // The header points into `data`, which must not be resized while the device may use it.
    // Preparing and submitting are left to the test.
    wave::Mm open()
    {
        header.data = data.data();
        // In bytes: 2048 samples of 2 bytes make 4096.
        header.length = uint32_t(data.size() * sizeof(int16_t));
        return wave::Device::open(wave::Dir::Out, 0, wave::pcm_format(2, sf::kSampleRate, 16), nullptr, nullptr, device);
    }
    void close()
    {
        // The reset comes first so that a submitted buffer is no longer queued when its header is
        // unprepared and the device closed.
        device->reset();
        device->unprepare(header);
        device->close();
        device.reset();
    }
};

// The devices are set before the synthesizer starts. With no other MIDI port listed, the
// synthesizer is port 0.
class SoundFontOutput : public SoundFontSynth {
protected:
    void SetUp() override
    {
        wave::test::VirtualDevice speakers;
        speakers.caps.name = "Speakers";
        speakers.caps.formats = wave::Fmt::k4S16;
        wave::test::set_devices(wave::Dir::Out, {speakers});
        midi::test::set_devices({}, {});
        SoundFontSynth::SetUp();
    }
};

TEST_F(SoundFontOutput, ItPlaysAloneUntilTheProgramOpensAnOutputAndIsMixedIntoThatOne)
{
    ASSERT_EQ(midi::out_count(), 1u);
    std::unique_ptr<midi::Out> out;
    ASSERT_EQ(midi::Out::open(0, out), plat::Error::Success);
    EXPECT_TRUE(sf::playing_alone());

    ProgramOutput program;
    ASSERT_EQ(program.open(), wave::Mm::Ok);
    EXPECT_FALSE(sf::playing_alone()) << "the program's output takes the ring";
    chooseSmallBank();
    // The status byte is lowest: 0x90, note 64 and velocity 110 pack into 0x6E4090.
    ASSERT_EQ(out->send_short(0x90 | 64 << 8 | 110 << 16), plat::Error::Success);
    // The ring is read from the note on, so two of its depths hold the note's sound.
    const uint64_t rendered = sf::counters().blocks;
    // Reading makes room so that the render thread goes on, and the frames are thrown away. This
    // flushes the silence rendered before the note. Asking for no more than is available keeps
    // these reads from running short.
    while (sf::counters().blocks < rendered + 2 * sf::kRingDepth / sf::kBlockFrames) {
        sf::read(std::vector<float>(2 * sf::kBlockFrames).data(), std::min(sf::available(), sf::kBlockFrames));
        std::this_thread::yield();
    }
    ASSERT_TRUE(sf::wait_ahead(10000));
    ASSERT_EQ(program.device->prepare(program.header), wave::Mm::Ok);
    // Submitting mixes the ring into the program's own buffer, which is why `data` can be examined
    // afterwards.
    ASSERT_EQ(program.device->submit(program.header), wave::Mm::Ok);
    int most = 0;
    for (int16_t s : program.data)
        most = std::max(most, std::abs(int(s)));
    EXPECT_GT(most, 100) << "the synthesizer is in the program's buffer";

    program.close();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The change back is not immediate, so it is polled for at most 5 seconds.
    while (!sf::playing_alone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(sf::playing_alone()) << "alone again once the program's output closed";
    // Closing the MIDI port ends the playing alone, though the synthesizer itself runs on.
    out.reset();
    EXPECT_FALSE(sf::playing_alone());
}

// The timed messages of a one-track Standard MIDI File, its times in milliseconds.
struct TimedMessage {
    uint32_t ms;
    std::vector<uint8_t> bytes;
};
// Expects a 14-byte file header followed directly by one track, whose events begin at byte 22
// after its 8-byte chunk header. Reads go through at(), so a file that ends early throws instead
// of reading past the end.
std::vector<TimedMessage> readMidiFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Big-endian, as the file format has it: the bytes 01 E0 give 480.
    auto word = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | f.at(at + i);
        return v;
    };
    const uint32_t division = word(12, 2);
    size_t at = 22;
    const size_t end = at + word(18, 4);
    // A variable-length number: 7 bits a byte, the high bit set on all but the last. The bytes 81
    // 48 give 1 * 128 + 72 = 200. `b` starts at 0x80 so that at least one byte is read.
    auto number = [&] {
        uint32_t v = 0;
        uint8_t b = 0x80;
        while (b & 0x80)
            v = v << 7 | ((b = f.at(at++)) & 0x7F);
        return v;
    };
    std::vector<TimedMessage> out;
    double ms = 0;
    // Until a tempo event comes, a quarter note lasts 500 ms, the format's default of 120 a
    // minute. With a division of 480 a tick is about 1.04 ms.
    double msPerTick = 500.0 / division;
    uint8_t status = 0;
    while (at < end) {
        // The sum stays a double and is rounded only for output, so rounding errors do not add up
        // over the ticks.
        ms += number() * msPerTick;
        // Running status: a byte below 0x80 is already data, and the previous status holds for it.
        if (f.at(at) & 0x80)
            status = f.at(at++);
        if (status == 0xFF) {
            const uint8_t type = f.at(at++);
            const uint32_t length = number();
            // The tempo is in microseconds per quarter note: 07 A1 20 is 500000, hence 500 ms
            // divided by the division. It applies to the deltas that follow.
            if (type == 0x51)
                msPerTick = word(at, 3) / 1000.0 / division;
            at += length;
            continue;
        }
        // The status is written out even where the file left it away, so each message can be
        // posted by itself.
        std::vector<uint8_t> bytes{status};
        for (int i = 0; i < midi::short_data_bytes(status); ++i)
            bytes.push_back(f.at(at++));
        out.push_back({uint32_t(std::lround(ms)), bytes});
    }
    return out;
}

// 16-bit stereo samples of a WAV file the in-process output wrote.
std::vector<int16_t> readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string text(f.begin(), f.end());
    // The samples start 8 bytes after the tag, past its 4 letters and the 4-byte size, and run to
    // the end of the file. With the tag at 36 in a file of 444 bytes that makes (444 - 36 - 8) / 2
    // = 200 samples. Without a tag the result is empty.
    const size_t data = text.find("data");
    std::vector<int16_t> samples(data == std::string::npos ? 0 : (f.size() - data - 8) / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), f.data() + data + 8, samples.size() * 2);
    return samples;
}

// The program's output of `frames`-frame buffers (10 ms unless told), each queued again as it
// comes back, as a driver queues its buffers.
struct PlayingOutput {
    static constexpr uint32_t kFrames = 441;
    static constexpr int kBuffers = 3;
    uint32_t frames;
    int buffers;
    std::unique_ptr<wave::Device> device;
    // The headers point into these buffers and the device holds `this`, so neither may move
    // between start and stop.
    std::vector<std::vector<int16_t>> data;
    std::vector<wave::Header> headers;
    // Atomic because the completion callback may read it on another thread while stop clears it.
    std::atomic<bool> requeue{true};

    explicit PlayingOutput(uint32_t frames_ = kFrames, int buffers_ = kBuffers)
        : frames(frames_), buffers(buffers_), data(buffers_, std::vector<int16_t>(2 * frames_)), headers(buffers_) {}

    static void done(wave::Device* device, wave::Msg msg, void* instance, wave::Header* header)
    {
        auto& self = *static_cast<PlayingOutput*>(instance);
        // Only a finished buffer is queued again; other messages leave the header untouched.
        if (msg != wave::Msg::OutDone || !self.requeue.load())
            return;
        // The synthesizer was mixed into this buffer, so it is cleared first; otherwise the old
        // sound would be played again beneath the new.
        std::memset(header->data, 0, header->length);
        device->submit(*header);
    }
    bool start()
    {
        if (wave::Device::open(wave::Dir::Out, 0, wave::pcm_format(2, sf::kSampleRate, 16), &done, this, device,
                               wave::Buffering{frames}) != wave::Mm::Ok)
            return false;
        for (int i = 0; i < buffers; ++i) {
            headers[i].data = data[i].data();
            // Four bytes a stereo frame: 441 frames are 1764 bytes.
            headers[i].length = frames * 4;
            device->prepare(headers[i]);
            device->submit(headers[i]);
        }
        return true;
    }
    void stop()
    {
        // Cleared before the reset, since the reset hands the queued buffers back through done,
        // which would otherwise submit them again.
        requeue.store(false);
        device->reset();
        for (wave::Header& h : headers)
            device->unprepare(h);
        device->close();
    }
};

// The longest run of exact silence (both sides zero) in stereo samples from `from`, in frames.
size_t longestSilence(const std::vector<int16_t>& samples, size_t from)
{
    size_t longest = 0, run = 0;
    // An odd start is moved back to the left sample of its frame, 7 to 6, so that pairs are never
    // split across frames.
    for (size_t i = from & ~size_t(1); i + 1 < samples.size(); i += 2) {
        run = samples[i] == 0 && samples[i + 1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A held organ note through outputs with the buffer sizes a driver may be set to: every frame
// the output asks for comes from the ring, none is silence while the note sounds.
TEST(SoundFontHeadless, AHeldNoteFillsEveryBufferOfAnySizeWithoutGaps)
{
    for (const uint32_t frames : {64u, 441u, 2048u, 5512u, 16384u}) {
        SCOPED_TRACE(frames);
        plat::VirtualClockScope clock{1000, 1000};
        const auto sink = own_temp_file("lumisel_soundfont_gaps.wav");
        wave::test::VirtualDevice speakers;
        speakers.caps.name = "Speakers";
        speakers.caps.formats = wave::Fmt::k4S16;
        speakers.sink_path = sink.string();
        wave::test::set_devices(wave::Dir::Out, {speakers});
        ASSERT_TRUE(sf::start(kSmallGm));
        // The GM SoundFont loads in the background; a note posted earlier could find no preset to
        // sound with.
        sf::wait_gm_loaded();
        PlayingOutput output(frames, 2);
        ASSERT_TRUE(output.start());
        ASSERT_TRUE(sf::wait_ahead(10000));
        // Taken once the ring is full, so reads that ran short while the output started do not
        // count against the note.
        const uint64_t underruns = sf::counters().underruns;
        ASSERT_TRUE(sf::post(std::vector<uint8_t>{0xC0, 16}));   // drawbar organ: it holds its level
        ASSERT_TRUE(sf::post(std::vector<uint8_t>{0x90, 60, 110}));
        // A quarter of a buffer, but at least 1 ms so that the loop advances: 64 frames give 0 and
        // become 1, 16384 frames give 371 / 4 = 92.
        const uint32_t stepMs = std::max(1u, frames * 1000 / sf::kSampleRate / 4);
        // Two buffers are queued before the note is posted, and on a loaded machine the note
        // can land a buffer later still: play long enough that it sounds well before the half.
        const uint32_t lastMs = std::max(1500u, 12 * frames * 1000 / sf::kSampleRate);
        // Each step lets the output take what is due, then waits in real time for the ring to fill
        // again. Without that wait the virtual clock would outrun the render thread and cause
        // short reads. The run lasts 1500 ms for small buffers and 4458 ms for 16384 frames.
        for (uint32_t t = 0; t < lastMs; t += stepMs) {
            clock->advance(stepMs);
            clock->settle();
            ASSERT_TRUE(sf::wait_ahead(10000));
        }
        output.stop();
        const uint64_t short_reads = sf::counters().underruns - underruns;
        sf::stop();
        const std::vector<int16_t> played = readWav(sink.string());
        std::filesystem::remove(sink);
        EXPECT_EQ(short_reads, 0u) << "every read found its frames";
        ASSERT_GT(played.size(), 2u * sf::kSampleRate);
        // Counted in samples. An onset in the first half leaves at least half of the recording to
        // search for gaps.
        size_t onset = 0;
        while (onset < played.size() && played[onset] == 0)
            ++onset;
        ASSERT_LT(onset, played.size() / 2) << "the note sounds";
        // At 44100 Hz the limit is 220 frames. Only exact zeros count, so a quiet passage is not
        // taken for a gap.
        EXPECT_LE(longestSilence(played, onset), sf::kSampleRate * 5 / 1000) << "no gap of 5 ms or more";
    }
}

TEST(SoundFontHeadless, AMidiFilePlayedToTheSynthesizerSoundsInTheOutputAtTheNotesTimes)
{
    plat::VirtualClockScope clock{1000, 1000};
    const auto sink = own_temp_file("lumisel_soundfont_headless.wav");
    wave::test::VirtualDevice speakers;
    speakers.caps.name = "Speakers";
    speakers.caps.formats = wave::Fmt::k4S16;
    speakers.sink_path = sink.string();
    wave::test::set_devices(wave::Dir::Out, {speakers});
    ASSERT_TRUE(sf::start(kSmallGm));
    sf::wait_gm_loaded();
    const std::vector<TimedMessage> song = readMidiFile(std::string(LUMISEL_TEST_DATA) + "/three_notes.mid");
    ASSERT_EQ(song.size(), 12u);

    PlayingOutput output;
    ASSERT_TRUE(output.start());
    ASSERT_TRUE(sf::wait_ahead(10000));
    const uint32_t began = plat::clock_ms();
    size_t next = 0;
    // Messages due by `t` are posted before the clock moves on, so none is later than its step of
    // 10 ms. The 161 steps advance the clock by 1610 ms.
    for (uint32_t t = 0; t <= 1600; t += 10) {
        for (; next < song.size() && song[next].ms <= t; ++next)
            ASSERT_TRUE(sf::post(song[next].bytes));
        clock->advance(10);
        clock->settle();
        ASSERT_TRUE(sf::wait_ahead(10000));
    }
    output.stop();
    sf::stop();
    EXPECT_GE(plat::clock_ms() - began, 1600u);

    const std::vector<int16_t> played = readWav(sink.string());
    std::filesystem::remove(sink);
    ASSERT_GT(played.size(), 2u * sf::kSampleRate * 3 / 2);
    // The output is a ring depth, the queued buffers and a block behind the messages at most.
    const uint32_t lag = sf::kRingDepth + (PlayingOutput::kBuffers + 1) * PlayingOutput::kFrames + sf::kBlockFrames;
    size_t from = 0;
    for (const TimedMessage& m : song) {
        // Masking off the channel leaves the note-on messages; the others have no onset to look
        // for.
        if ((m.bytes[0] & 0xF0) != 0x90)
            continue;
        // An index into interleaved samples, hence the factor 2: 500 ms is index 44100.
        const size_t due = 2 * size_t(m.ms) * sf::kSampleRate / 1000;
        size_t onset = from;
        // Values under 30 pass as silence, so a faint remainder of the previous note is not taken
        // for the next onset.
        while (onset < played.size() && std::abs(played[onset]) < 30)
            ++onset;
        EXPECT_GE(onset, due) << "the note at " << m.ms << " ms sounds no sooner";
        // `lag` is in frames and the onset in samples, so it is doubled.
        EXPECT_LE(onset, due + 2 * lag) << "the note at " << m.ms << " ms sounds in time";
        // Starting inside the old note would find it again at once and report the next one as too
        // soon.
        from = due + 2 * (size_t(sf::kSampleRate) * 3 / 10 + lag);   // past the note, which all-sound-off ends
    }
}

// The system's SoundFont manager: the library found by its name once it is registered.
class SoundFontManagerLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("LUMISEL_GM_SOUNDFONT", kSmallGm, 1);
        ASSERT_TRUE(plat::register_system_module(sfman::kLibrary, windowsPath(SFMAN32_LIBRARY)));
        library = plat::load_module(sfman::kLibrary);
        ASSERT_TRUE(library);
        auto* entry = static_cast<sfman::EntryFn*>(plat::module_symbol(library, sfman::kExport));
        ASSERT_NE(entry, nullptr);
        // The refused call must leave `table` null, so the pointer checked after the second call
        // can only come from the accepted version.
        EXPECT_NE((*entry)(0x10000, &table), 0) << "another version is refused";
        EXPECT_EQ(table, nullptr);
        ASSERT_EQ((*entry)(sfman::kVersion, &table), 0);
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override
    {
        // No test here calls sf::stop; the unloading alone has to end the synthesizer.
        plat::free_module(library);
        EXPECT_FALSE(sf::running()) << "unloading the library stops the synthesizer";
        plat::register_system_module(sfman::kLibrary, "");
        ::unsetenv("LUMISEL_GM_SOUNDFONT");
    }
    // The table's entries carry no signature, so `Fn` supplies it. The compiler cannot check the
    // pairing, and a type that does not belong to the entry makes the call undefined. An answer of
    // 0 means success.
    template <class Fn, class... Args>
    int32_t call(int entry, Args... args)
    {
        return reinterpret_cast<Fn>(table[entry])(args...);
    }
    std::string text(int entry, uint16_t bank, uint16_t preset, int32_t* result = nullptr)
    {
        char buffer[81] = "";
        // The library is told of 80 bytes while the buffer has 81, so the last zero stays and the
        // text is terminated even when it is cut.
        sfman::TextRequest request{80, buffer, 0, 0};
        sfman::BankPreset key{bank, preset};
        // The device's bank name is asked for without a key, so `bank` and `preset` have no effect
        // there.
        const int32_t answer = entry == sfman::kDeviceBankName ? call<sfman::DeviceTextFn>(entry, uint16_t(0), &request)
                                                               : call<sfman::BankTextFn>(entry, uint16_t(0), &key, &request);
        if (result != nullptr)
            *result = answer;
        // A refusal and an empty text both come back as ""; `result` tells them apart.
        return answer == 0 ? buffer : "";
    }
    bool inUse(uint16_t bank)
    {
        // Passed by address and compared afterwards: the bank counts as in use only if the call
        // succeeds and leaves the number as it was.
        uint16_t asked = bank;
        return call<sfman::BankInUseFn>(sfman::kBankInUse, uint16_t(0), &asked) == 0 && asked == bank;
    }

    plat::ModuleRef library;
    sfman::Table table = nullptr;
};

TEST_F(SoundFontManagerLibrary, OneSynthesizerByNameWithTheSystemsGMSoundFontInBankZero)
{
    uint16_t count = 0;
    ASSERT_EQ(call<sfman::CountFn>(sfman::kDeviceCount, &count), 0);
    EXPECT_EQ(count, 1);
    sfman::DeviceCaps caps{};
    // The caller states the size of the structure in its first byte before the call.
    caps.bytes[0] = sfman::kCapsSize;
    ASSERT_EQ(call<sfman::CapsFn>(sfman::kDeviceCaps, uint16_t(0), &caps), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(caps.bytes + sfman::kCapsNameOffset), sf::kSynthName);
    EXPECT_NE(call<sfman::CapsFn>(sfman::kDeviceCaps, uint16_t(1), &caps), 0) << "only device 0";
    EXPECT_EQ(call<sfman::DeviceFn>(sfman::kOpen, uint16_t(0)), 0);

    EXPECT_TRUE(inUse(0));
    EXPECT_EQ(text(sfman::kDeviceBankName, 0, 0), "TimGM6mb");
    EXPECT_FALSE(text(sfman::kPresetName, 0, 0).empty());
    EXPECT_TRUE(inUse(sfman::kPercussionBank)) << "bank 0's drums";
    EXPECT_FALSE(text(sfman::kPresetName, sfman::kPercussionBank, 0).empty());
    EXPECT_FALSE(inUse(1));
    int32_t result = 0;
    EXPECT_EQ(text(sfman::kBankName, 1, 0, &result), "");
    EXPECT_NE(result, 0) << "an empty bank has no name";

    std::string path = windowsPath(kSmallGm);
    // The size includes the terminating zero, and the buffer is the string's own, so `path` must
    // outlive the call.
    sfman::TextRequest load{uint32_t(path.size() + 1), path.data(), sfman::kPresetText, 0};
    // One key serves the load, the clearing of preset 0 and the clearing of the whole bank, which
    // ignores no more than the preset number.
    sfman::BankPreset one{1, 0};
    ASSERT_EQ(call<sfman::BankTextFn>(sfman::kLoadBank, uint16_t(0), &one, &load), 0);
    EXPECT_TRUE(inUse(1));
    // `text` asks for 80 bytes at most, so a longer path is compared by its first 80 characters.
    EXPECT_EQ(text(sfman::kBankPath, 1, 0), path.substr(0, 80));
    // Banks 0 and 1 come from the same file, so their first presets must have the same name.
    EXPECT_EQ(text(sfman::kPresetName, 1, 0), text(sfman::kPresetName, 0, 0));
    ASSERT_EQ(call<sfman::BankFn>(sfman::kClearPreset, uint16_t(0), &one), 0);
    EXPECT_EQ(text(sfman::kPresetName, 1, 0), "");
    ASSERT_EQ(call<sfman::BankFn>(sfman::kClearBank, uint16_t(0), &one), 0);
    EXPECT_FALSE(inUse(1));
    EXPECT_EQ(call<sfman::DeviceFn>(sfman::kClose, uint16_t(0)), 0);
}

TEST(SoundFontDefault, TheSettingChoosesTheGMSoundFontAndEmptyMeansNone)
{
    ::setenv("LUMISEL_GM_SOUNDFONT", "", 1);
    EXPECT_EQ(sf::default_gm_soundfont(), "");
    ::unsetenv("LUMISEL_GM_SOUNDFONT");
    // With the variable unset the answer depends on the machine, so the expected value follows
    // whether the system's default file exists.
    const bool installed = std::filesystem::exists("/usr/share/sounds/sf2/default-GM.sf2");
    EXPECT_EQ(sf::default_gm_soundfont(), installed ? "/usr/share/sounds/sf2/default-GM.sf2" : "");
}

}  // namespace
