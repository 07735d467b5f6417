// Audio tracks on an engine opened on a fake driver (blocks of 256 frames at 44.1 kHz), with the
// real disk and periodic threads on the virtual clock: segment lists, the host's feeder,
// locates, playback across segment boundaries and gaps, late data, damaged segments, formats
// and stereo pairs. What the strips mix is taken from the master's main pair each block.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/audio_track.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/strip/mix_kernels.h"
#include "engine/strip/strip_block.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/disk_fixtures.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"

namespace audio_track_test {

using engine_test::DiskFolder;
using engine_test::WavFile;

constexpr int32_t kBlock = 256;
// After a start the chain plays from the first block on; after a relocate while running the
// strip cuts it where the position plus the output latency is: the lead-in is the latency and
// two blocks, and the master has moved the position on by one block when a block mixes.
constexpr int32_t kRelocateBlocks = 1;
constexpr const char* kAlsaWav = "/usr/share/sounds/alsa/Front_Center.wav";

// The main pair of every block since the capture began.
std::vector<float> capturedLeft, capturedRight;
void captureMain() {
    const float* l = SM_getMasterBuffer(0);
    const float* r = SM_getMasterBuffer(1);
    capturedLeft.insert(capturedLeft.end(), l, l + smEngine.blockSize);
    capturedRight.insert(capturedRight.end(), r, r + smEngine.blockSize);
}

SmSegmentRecord fileRecord(int32_t channel, const std::string& path, const WavFile& w, int32_t start,
                           int32_t fileOffset, int32_t length) {
    SmSegmentRecord r{};
    r.rate = w.rate;
    r.path = path.c_str();
    r.channel = channel;
    r.start = start;
    r.fileOffset = fileOffset;
    r.length = length;
    r.dataOffset = w.dataOffset;
    r.bits = w.bits;
    r.kind = static_cast<uint16_t>(w.channels == 2 ? 4 : 2);
    r.gainLeft = r.gainRight = 1.0f;
    return r;
}

SmSegmentRecord silenceRecord(int32_t channel, int32_t start, int32_t length) {
    SmSegmentRecord r{};
    r.channel = channel;
    r.start = start;
    r.length = length;
    r.gainLeft = r.gainRight = 1.0f;
    return r;
}

// One stretch of a track's timeline for the reference: a file region or silence.
struct Span {
    int32_t start, length;
    const WavFile* file;   // null: silence
    int32_t fileOffset;
};

class AudioTrack : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.emplace();
        ASSERT_EQ(engine_test::openOnFakeDriver(kBlock, 4, 32, 4096), 1);
        m = smEngine.trackManager;
        masterSetActive(smEngine.master, true);
        SM_setExternalProcess(captureMain);
        int32_t queueError = 0;
        SM_error(&queueError);
        smEngine.readAheadLate.store(0);
    }
    void TearDown() override {
        SM_install_feeder(nullptr);
        SM_close();
        smEngine.keptFeeder = nullptr;
        engine_test::resetFakeParts();
        clock_.reset();
    }

    // Halves of one block each, every one after the engine's threads had their time.
    void playHalves(int32_t halves) {
        for (int32_t h = 0; h < halves; ++h) {
            (*clock_)->advance(6);
            (*clock_)->settle();
            onBufferHalf(h & 1, 1);
        }
    }
    void settle() {
        (*clock_)->advance(40);
        (*clock_)->settle();
    }
    void locateAndStart(int32_t position) {
        SM_posit(static_cast<uint32_t>(position));
        settle();
        capturedLeft.clear();
        capturedRight.clear();
        SM_start();
    }
    // The engine's error word but for the fake driver's positions, which do not follow its halves.
    static uint32_t errors() {
        int32_t queueError = 0;
        return static_cast<uint32_t>(SM_error(&queueError)) & ~static_cast<uint32_t>(kSmErrorHalfOutOfStep);
    }

    // Expects the captured left side, from song position `from` for `frames` frames, to be the
    // 16-bit kernel's mix of the spans at unity gain (within the kernel's anti-denormal offset);
    // capture frame 0 plays position `located`, `shift` frames later after a relocate.
    ::testing::AssertionResult playedSpans(const std::vector<Span>& spans, int32_t located, int32_t from,
                                           int32_t frames, int32_t shift = 0) {
        const size_t base = static_cast<size_t>(from - located + shift);
        if (capturedLeft.size() < base + frames)
            return ::testing::AssertionFailure() << "only " << capturedLeft.size() << " frames captured";
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t pos = from + i;
            float expected = 0.0f;
            for (const Span& s : spans)
                if (pos >= s.start && pos < s.start + s.length && s.file != nullptr)
                    expected = static_cast<float>(s.file->sample(pos - s.start + s.fileOffset, 0)) * kSm16BitScale;
            const float got = capturedLeft[base + i];
            // The offset of 1e-9 moves a sample by at most itself or one step of its float.
            if (std::fabs(got - expected) > 1e-9f + std::fabs(expected) * 1.2e-7f)
                return ::testing::AssertionFailure() << "position " << pos << ": " << got << " played, " << expected
                                                     << " expected";
        }
        return ::testing::AssertionSuccess();
    }

    // A file that sox writes in `format` from the synth `effects`.
    WavFile soxWav(const std::string& name, const std::string& format, const std::string& effects) {
        const std::filesystem::path host = folder_.host() / name;
        EXPECT_TRUE(engine_test::runSox("-n -r 44100 " + format + " " + host.string() + " " + effects)) << effects;
        WavFile w = engine_test::readWav(host);
        EXPECT_TRUE(w.ok) << name;
        return w;
    }

    SmTrack& track(int32_t c) { return *m->channels[c]; }

    SmTrackManager* m = nullptr;
    DiskFolder folder_{"tracks"};

private:
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(AudioTrack, AppendedSegmentsMergeWhereTheyContinueAndAddedOnesKeepTheirOrder) {
    SmTrack& t = track(0);
    const WavFile w = engine_test::readWav(kAlsaWav);
    ASSERT_TRUE(w.ok);
    const std::string path = engine_test::enginePath(kAlsaWav);
    SmSegmentRecord silence = silenceRecord(0, 0, 100);
    EXPECT_EQ(SM_append_segment(&silence), 1);
    silence.start = 100;
    silence.length = 50;
    SM_append_segment(&silence);
    ASSERT_EQ(t.head.next->next, &t.tail) << "two silences in a row are one";
    EXPECT_EQ(t.head.next->length, 150);
    SmSegmentRecord a = fileRecord(0, path, w, 150, 10, 1000);
    SmSegmentRecord b = fileRecord(0, path, w, 1150, 1010, 500);
    SM_append_segment(&a);
    SM_append_segment(&b);
    EXPECT_EQ(t.head.next->next->length, 1500) << "the file goes on: one segment";
    EXPECT_EQ(t.segEnd, 1650);
    SmSegmentRecord empty = fileRecord(0, path, w, 1650, 0, 0), kind3 = fileRecord(0, path, w, 1650, 0, 30);
    kind3.kind = 3;
    SM_append_segment(&empty);
    EXPECT_EQ(t.segEnd, 1650) << "a length of 0 changes nothing";
    SM_append_segment(&kind3);
    EXPECT_EQ(kind3.kind, 0) << "kinds other than 2 and 4 are rewritten to silence";
    EXPECT_EQ(t.tail.prev->kind, 0);
    EXPECT_EQ(t.tail.prev->path[0], '\0');

    SmSegmentRecord wrongChannel = silenceRecord(9, 0, 10);
    EXPECT_EQ(SM_append_segment(&wrongChannel), 0);
    // Added segments go after those of an equal start.
    EXPECT_EQ(SM_add_segment(1, path.c_str(), 500, 0, 10, w.dataOffset, 2), 1);
    EXPECT_EQ(SM_add_segment(1, nullptr, 500, 7, 20, 44, 2), 1);
    EXPECT_EQ(SM_add_segment(1, path.c_str(), 100, 0, 10, w.dataOffset, 2), 1);
    SmSegment* first = track(1).head.next;
    EXPECT_EQ(first->start, 100);
    EXPECT_EQ(first->next->kind, 2);
    EXPECT_EQ(first->next->next->kind, 0) << "a null path is silence";
    EXPECT_EQ(first->next->next->fileOffset, 0);
    EXPECT_EQ(segmentAt(track(1), 50), first);
    EXPECT_EQ(segmentAt(track(1), 505), first->next->next);
    EXPECT_EQ(SM_add_segment(-1, nullptr, 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(SM_add_segment(4, nullptr, 0, 0, 1, 0, 0), 0);

    EXPECT_EQ(SM_remove_all_segments(), 1);
    EXPECT_EQ(track(0).head.next, &track(0).tail);
    EXPECT_EQ(track(1).segEnd, 0);
}

TEST_F(AudioTrack, TheSegmentPoolHolds64PerChannelWithin512And4096AndReportsWhenItRunsOut) {
    EXPECT_EQ(m->segmentPool.size, 512);
    ASSERT_EQ(SM_addChannels(60), 1);
    EXPECT_EQ(m->segmentPool.size, 4096);
    ASSERT_EQ(SM_removeChannels(60), 1);
    EXPECT_EQ(m->segmentPool.size, 512);
    errors();
    int32_t added = 0;
    while (SM_add_segment(0, nullptr, added, 0, 1, 0, 0) == 1) ++added;
    EXPECT_EQ(added, 512);
    EXPECT_EQ(errors(), static_cast<uint32_t>(kSmErrorSegmentPoolEmpty));
    SmSegmentRecord r = silenceRecord(1, 0, 10);
    SM_append_segment(&r);
    EXPECT_TRUE(track(1).poolEmpty);
    EXPECT_EQ(errors(), static_cast<uint32_t>(kSmErrorSegmentPoolEmpty));
}

TEST_F(AudioTrack, ALocateMidSegmentPreReadsAQuarterSecondFromSectorBoundaries) {
    const WavFile w = soxWav("ramp.wav", "-b 16 -c 1", "synth 3 sine 300 vol 0.4");
    const std::string path = folder_.path("ramp.wav");
    SmSegmentRecord r = fileRecord(0, path, w, 0, 0, w.frames);
    SM_append_segment(&r);
    EXPECT_EQ(SM_posit(1001), 0);
    SmTrack& t = track(0);
    EXPECT_GE(t.aheadPos, 1001 + 11025);
    settle();
    const SmCacheNode* first = t.current;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->start, 1001);
    EXPECT_EQ(first->filePos % 512, 0);
    EXPECT_EQ(first->transferBytes % 512, 0);
    EXPECT_EQ(first->data - first->buffer, (w.dataOffset + 2 * 1001) % 512);
    int32_t nodes = 0, end = 1001;
    for (const SmCacheNode* n = first; n != m->endNode; n = n->next, ++nodes) {
        EXPECT_EQ(n->start, end) << "the chain has no gap";
        EXPECT_EQ(n->state.load(), kNodeReady);
        EXPECT_EQ(std::memcmp(n->data, w.bytes.data() + w.dataOffset + 2 * n->start, 2 * n->length), 0) << n->start;
        end = n->start + n->length;
    }
    EXPECT_LE(nodes, 20);
    EXPECT_EQ(end, t.aheadPos);
    EXPECT_EQ(t.maxReadyEnd.load(), end);
    EXPECT_EQ(t.openFiles, 1);
    EXPECT_EQ(trackReadyEnd(t), end);
}

TEST_F(AudioTrack, SegmentsPlayAcrossBoundariesAndGapsInStepWithTheTimeline) {
    const WavFile alsa = engine_test::readWav(kAlsaWav);
    ASSERT_TRUE(alsa.ok);
    const WavFile tone = soxWav("tone.wav", "-b 16 -c 1", "synth 2 sine 500 vol 0.3");
    const std::string alsaPath = engine_test::enginePath(kAlsaWav), tonePath = folder_.path("tone.wav");
    // The alsa speech from frame 2000, the tone from frame 100 starting in the middle of a
    // block, a gap of silence, then the speech again.
    const std::vector<Span> spans = {{0, 9000, &alsa, 2000}, {9000, 7077, &tone, 100}, {20000, 12000, &alsa, 30000}};
    for (const Span& s : spans) {
        const bool isAlsa = s.file == &alsa;
        SM_add_segment(0, (isAlsa ? alsaPath : tonePath).c_str(), s.start, s.fileOffset, s.length,
                       s.file->dataOffset, 2);
    }
    const int32_t located = 3000;
    locateAndStart(located);
    playHalves(130);   // 33280 frames: the whole timeline
    EXPECT_TRUE(playedSpans(spans, located, located, 32000 - located));
    EXPECT_EQ(smEngine.readAheadLate.load(), 0) << "the read-ahead kept ahead";
    EXPECT_EQ(errors(), 0u);
    EXPECT_LE(track(0).openFiles, 1);
    SM_stop();
    EXPECT_EQ(track(0).openFiles, 0) << "the stop closes the file";
}

// The host's feeder as the host program writes it: the file's segment while it lasts, then
// silence to the end of the song.
struct FeederSong {
    std::string path;
    WavFile file;
    int32_t start = 0, length = 0;
    int32_t calls = 0;
    int32_t answer = 1;
} feederSong;

int32_t songFeeder(int32_t from, int32_t to, int32_t channel) {
    FeederSong& s = feederSong;
    ++s.calls;
    if (s.answer <= 0) return s.answer;
    SmSegmentRecord r{};
    if (channel != 0) {   // the song's audio is on channel 0 only
        r = silenceRecord(channel, from, 0x7FFFFFFF - from);
        SM_append_segment(&r);
        return 1;
    }
    if (from < s.start) {
        r = silenceRecord(channel, from, s.start - from);
        SM_append_segment(&r);
        from = s.start;
    }
    if (from < s.start + s.length) {
        r = fileRecord(channel, s.path, s.file, from, from - s.start, std::min(to, s.start + s.length) - from);
        SM_append_segment(&r);
        from = std::min(to, s.start + s.length);
    }
    if (from < to) {
        r = silenceRecord(channel, from, 0x7FFFFFFF - from);
        SM_append_segment(&r);
    }
    return 1;
}

TEST_F(AudioTrack, AFeederAppendsAheadOfThePlayPositionAndPassedSegmentsGoBack) {
    feederSong = FeederSong{};
    feederSong.file = soxWav("long.wav", "-b 16 -c 1", "synth 8 sine 220 vol 0.5");
    feederSong.path = folder_.path("long.wav");
    feederSong.start = 5000;
    feederSong.length = feederSong.file.frames - 10;
    SM_install_feeder(songFeeder);
    EXPECT_TRUE(track(2).feederMode);
    const int32_t located = 44100;
    locateAndStart(located);
    EXPECT_EQ(track(0).head.next->start, located) << "the feeder is asked from the locate on";
    playHalves(4 * 44100 / kBlock);   // four seconds: past the first feeder span of three
    const std::vector<Span> spans = {{feederSong.start, feederSong.length, &feederSong.file, 0}};
    EXPECT_TRUE(playedSpans(spans, located, located, 4 * 44100 - kBlock));
    EXPECT_GT(feederSong.calls, 4) << "asked again as the read-ahead went on";
    // Only what lies ahead is kept.
    EXPECT_GE(track(0).head.next->start + track(0).head.next->length, SM_getPosition());
    EXPECT_EQ(smEngine.readAheadLate.load(), 0);

    // A feeder that gives up: the track finds no segment and plays silence until relocated.
    feederSong.answer = 0;
    locateAndStart(located);
    EXPECT_EQ(track(0).aheadPos, kSmEndPosition);
    playHalves(20);
    EXPECT_TRUE(playedSpans({}, located, located, 20 * kBlock));
}

TEST_F(AudioTrack, AStripThatPlaysPastItsChainResyncsAtThePlayPositionAndMarksLate) {
    const WavFile tone = soxWav("tone.wav", "-b 16 -c 1", "synth 4 sine 700 vol 0.5");
    SM_add_segment(0, folder_.path("tone.wav").c_str(), 0, 0, tone.frames, tone.dataOffset, 2);
    // No read-ahead but the locate's quarter second: the strip runs off the chain.
    pausePeriodicThread();
    ASSERT_TRUE(waitPeriodicThreadParked(1000));
    locateAndStart(0);
    playHalves(60);
    EXPECT_EQ(m->chainSlots[0], m->endNode);
    resumePeriodicThread();
    settle();
    int32_t activity = SM_GetActivity(nullptr, nullptr);
    EXPECT_EQ(activity & 2, 2) << "the read-ahead-late mark";
    EXPECT_EQ(SM_GetActivity(nullptr, nullptr) & 2, 0) << "reported once";
    // The chain is rebuilt from eight blocks past the play position; the strip cuts it there.
    playHalves(40);
    const int32_t from = static_cast<int32_t>(capturedLeft.size()) - 20 * kBlock - kRelocateBlocks * kBlock;
    EXPECT_TRUE(playedSpans({{0, tone.frames, &tone, 0}}, 0, from, 10 * kBlock, kRelocateBlocks * kBlock));
    EXPECT_EQ(errors(), 0u);

    // A mark left unread by one engine is not the next one's.
    smEngine.readAheadLate.store(1);
    SM_close();
    ASSERT_EQ(engine_test::openOnFakeDriver(kBlock, 4, 32, 4096), 1);
    EXPECT_EQ(SM_GetActivity(nullptr, nullptr) & 2, 0);
}

TEST_F(AudioTrack, DamagedSegmentsAndMissingFilesPlaySilenceAndReportTheFailure) {
    const WavFile tone = soxWav("short.wav", "-b 16 -c 1", "synth 0.5 sine 300 vol 0.5");
    const std::string path = folder_.path("short.wav");
    struct Case { const char* what; int32_t fileOffset, length; uint32_t bits; };
    // Past the end of the file, and a segment that runs on past its end (a truncated file).
    for (const Case c : {Case{"past the end", tone.frames + 5000, 8000, kQueueReadFailed},
                         Case{"truncated", tone.frames - 3000, 12000, kQueueReadFailed}}) {
        SCOPED_TRACE(c.what);
        SM_remove_all_segments();
        SM_add_segment(0, path.c_str(), 0, c.fileOffset, c.length, tone.dataOffset, 2);
        locateAndStart(0);
        playHalves(50);
        const int32_t within = std::max(0, std::min(3000, tone.frames - c.fileOffset));
        EXPECT_TRUE(playedSpans({{0, within, &tone, c.fileOffset}}, 0, 0, 12000));
        EXPECT_EQ(errors() & (kSmErrorDiskRequest | c.bits), static_cast<uint32_t>(kSmErrorDiskRequest | c.bits));
        int32_t queueError = 0;
        SM_error(&queueError);
        EXPECT_EQ(queueError, -1);
        SM_stop();
    }
    // A file that is not there: the open fails, the track stops until it is located again.
    SM_remove_all_segments();
    SM_add_segment(1, folder_.path("none.wav").c_str(), 0, 0, 50000, 44, 2);
    locateAndStart(0);
    playHalves(20);
    EXPECT_TRUE(playedSpans({}, 0, 0, 20 * kBlock)) << "the failed reads are silence";
    EXPECT_EQ(errors() & (kSmErrorDiskRequest | kSmErrorDiskOpen), static_cast<uint32_t>(kSmErrorDiskRequest | kSmErrorDiskOpen));
    EXPECT_FALSE(track(1).located);
    EXPECT_EQ(track(1).fileEntry, nullptr);
    int32_t freeEntries = 0;
    for (const SmFileEntry* e = m->fileTable.head; e != nullptr; e = e->next) freeEntries += e->state.load() == kEntryFree;
    EXPECT_EQ(freeEntries, m->fileTable.count);
}

TEST_F(AudioTrack, StandingALocatesFirstReadsAndAFileThatFailedToOpenAreServedBeforeAnyStart) {
    // Standing, the periodic thread runs only when something wakes it: the locate, the disk
    // thread's answers.
    const WavFile w = soxWav("short.wav", "-b 16 -c 1", "synth 0.3 sine 300 vol 0.4");
    auto standing = [this] {
        lockEngine();
        const bool answer = trackManagerStanding(m);
        unlockEngine();
        return answer;
    };
    EXPECT_TRUE(standing()) << "open, nothing located";
    SM_add_segment(0, folder_.path("short.wav").c_str(), 0, 0, w.frames, w.dataOffset, 2);
    SM_add_segment(1, folder_.path("none.wav").c_str(), 0, 0, 50000, 44, 2);
    errors();
    SM_posit(0);
    for (int i = 0; i < 25 && !standing(); ++i) settle();
    EXPECT_TRUE(standing());
    ASSERT_NE(track(0).current, nullptr);
    EXPECT_EQ(track(0).current->start, 0);
    EXPECT_TRUE(track(0).located);
    EXPECT_FALSE(track(1).located) << "the failed open reset the track";
    EXPECT_EQ(errors() & kSmErrorDiskOpen, static_cast<uint32_t>(kSmErrorDiskOpen));
}

TEST_F(AudioTrack, ATrackWhoseFileFailedToOpenKeepsNoLocatedTrackFromItsReads) {
    // The failed track is needed earlier than the other's next read, but reads nothing.
    const WavFile w = soxWav("ramp.wav", "-b 16 -c 1", "synth 3 sine 300 vol 0.4");
    SM_add_segment(0, folder_.path("ramp.wav").c_str(), 0, 0, w.frames, w.dataOffset, 2);
    SM_add_segment(1, folder_.path("none.wav").c_str(), 0, 0, 50000, 44, 2);
    SM_posit(0);
    for (int i = 0; i < 10; ++i) settle();
    ASSERT_FALSE(track(1).located);
    EXPECT_GT(track(0).aheadPos, 40000) << "only the locate's own reads were made";
}

// A disk thread that a loaded machine keeps from its queue: each wake serves only after this
// many milliseconds.
std::atomic<uint32_t> diskDelayMs{0};
void lateDisk() {
    plat::sleep_ms(diskDelayMs.load());
    serveEngineDiskQueue();
}

struct LateDisk {
    explicit LateDisk(uint32_t ms) {
        diskDelayMs.store(ms);
        threadWork.serveDisk = lateDisk;
    }
    ~LateDisk() { threadWork.serveDisk = serveEngineDiskQueue; }
};

TEST_F(AudioTrack, AStartRightAfterALocateWaitsForTheFirstReadsAndPlaysTheFirstSample) {
    // As a preview plays: the locate, then the start at once, the disk thread not yet served.
    const WavFile w = soxWav("start.wav", "-b 16 -c 1", "synth 1 sine 440 vol 0.5");
    SM_add_segment(0, folder_.path("start.wav").c_str(), 0, 0, w.frames, w.dataOffset, 2);
    constexpr int32_t kLocated = 2000;
    LateDisk late(150);
    SM_posit(kLocated);
    capturedLeft.clear();
    capturedRight.clear();
    const uint32_t before = plat::clock_ms();
    EXPECT_EQ(SM_start(), kLocated);
    EXPECT_GE(plat::clock_ms() - before, 150u) << "the start waited for the reads";
    EXPECT_EQ(m->state.load(), kTransportRunning);
    playHalves(30);
    EXPECT_TRUE(playedSpans({{0, w.frames, &w, 0}}, kLocated, kLocated, 30 * kBlock));
    EXPECT_EQ(smEngine.readAheadLate.load(), 0);
    EXPECT_EQ(errors(), 0u);
}

TEST_F(AudioTrack, AStartWaitsForADiskThatDoesNotAnswerOnlyTwoSecondsAndStillStarts) {
    const WavFile w = soxWav("start.wav", "-b 16 -c 1", "synth 1 sine 440 vol 0.5");
    SM_add_segment(0, folder_.path("start.wav").c_str(), 0, 0, w.frames, w.dataOffset, 2);
    LateDisk late(3000);
    SM_posit(0);
    const uint32_t before = plat::clock_ms();
    EXPECT_EQ(SM_start(), 0);
    const uint32_t waited = plat::clock_ms() - before;
    EXPECT_GE(waited, 2000u);
    EXPECT_LT(waited, 2100u);
    EXPECT_EQ(m->state.load(), kTransportRunning);
    // Without an answer the first blocks are silence.
    playHalves(4);
    EXPECT_EQ(smEngine.readAheadLate.load(), 1);
    for (int i = 0; i < 40; ++i) settle();   // the late answer comes before the close
}

TEST_F(AudioTrack, TheFirstReadsQueryAnswersOnceTheLocatesReadsAreInAndATimedStartThenMissesNone) {
    // As the host's start command asks before it starts its clock, whose tick makes the timed start.
    const WavFile w = soxWav("start.wav", "-b 16 -c 1", "synth 1 sine 440 vol 0.5");
    SM_add_segment(0, folder_.path("start.wav").c_str(), 0, 0, w.frames, w.dataOffset, 2);
    SM_add_segment(1, folder_.path("start.wav").c_str(), 0, 0, w.frames, w.dataOffset, 2);
    EXPECT_EQ(SM_firstReadsReady(), 1) << "nothing located: nothing to wait for";
    LateDisk late(150);
    const uint32_t before = plat::clock_ms();
    SM_posit(3000);
    EXPECT_EQ(SM_firstReadsReady(), 0) << "the disk has not served the locate's reads";
    for (int look = 0; look < 400 && SM_firstReadsReady() == 0; ++look) plat::sleep_ms(1);
    const uint32_t answered = plat::clock_ms() - before;
    EXPECT_EQ(SM_firstReadsReady(), 1);
    EXPECT_GE(answered, 150u);
    EXPECT_LT(answered, 250u) << "ready soon after the disk served";
    EXPECT_EQ(SM_startAt(SM_getNanoSeconds()), 3000);
    playHalves(30);
    EXPECT_EQ(smEngine.readAheadLate.load(), 0) << "every node the strips took had come in";
    EXPECT_TRUE(std::any_of(capturedLeft.begin(), capturedLeft.end(), [](float v) { return v != 0.0f; }));
    SM_stop();
    EXPECT_EQ(SM_firstReadsReady(), 1) << "stopped: nothing located";
    EXPECT_EQ(errors(), 0u);
}

TEST_F(AudioTrack, EveryWidthPlaysMonoAndStereoAndMismatchedFormatsStaySilent) {
    ASSERT_EQ(SM_setStereo(2, 1), 1);
    track(2).strip.setGains(1.0f, 0.0f);
    track(3).strip.setGains(0.0f, 1.0f);
    struct Case { const char* args; int32_t channels, bits; };
    const Case cases[] = {
        {"-b 8 -e signed -c 1 -t raw -L", 1, 8},   {"-b 16 -c 1 -t raw -B", 1, 16},
        {"-b 24 -c 1 -t raw -L", 1, 24},           {"-b 24 -c 1 -t raw -B", 1, 24},
        {"-b 32 -c 1 -t raw -B", 1, 32},           {"-b 16 -c 2 -t raw -L", 2, 16},
        {"-b 24 -c 2 -t raw -B", 2, 24},           {"-b 32 -c 2 -t raw -L", 2, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::filesystem::path host = folder_.host() / "w.raw";
        ASSERT_TRUE(engine_test::runSox(std::string("-n -r 44100 ") + c.args + " " + host.string() +
                                        " synth 1 sine 440 vol 0.5"));
        const bool big = std::strstr(c.args, "-B") != nullptr;
        std::vector<uint8_t> bytes = engine_test::readWav(host).bytes;   // not a WAV: just the bytes
        {
            std::ifstream in(host, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const int32_t width = c.bits / 8, frames = static_cast<int32_t>(bytes.size()) / (width * c.channels);
        SM_remove_all_segments();
        const std::string path = folder_.path("w.raw");
        const int32_t channel = c.channels == 2 ? 2 : 0;
        SmSegmentRecord r{};
        r.rate = 44100;
        r.path = path.c_str();
        r.channel = channel;
        r.length = frames;
        r.bits = c.bits;
        r.kind = static_cast<uint16_t>(c.channels == 2 ? 4 : 2);
        r.swapped = big ? 1 : 0;
        r.gainLeft = r.gainRight = 1.0f;
        SM_append_segment(&r);
        // The same file on the track of the other shape stays silent.
        r.channel = c.channels == 2 ? 0 : 2;
        SM_append_segment(&r);
        locateAndStart(0);
        playHalves(40);
        std::vector<float> left(frames), right(frames);
        decodeFrames(bytes.data(), width, c.channels, big, frames, left.data(), right.data());
        if (width == 2 && !big) {
            // Little-endian 16-bit data goes to the 16-bit kernel, not through the decoder.
            for (int32_t i = 0; i < frames; ++i) {
                left[i] = static_cast<float>(static_cast<int16_t>(bytes[4 * i] | bytes[4 * i + 1] << 8)) * kSm16BitScale;
                right[i] = static_cast<float>(static_cast<int16_t>(bytes[4 * i + 2] | bytes[4 * i + 3] << 8)) * kSm16BitScale;
            }
        }
        const size_t base = 0;
        for (int32_t i = 0; i < 30 * kBlock; ++i) {
            // Mono goes to both sides of channel 0; a pair's halves to the sides of 2 and 3.
            const float el = left[i], er = c.channels == 2 ? right[i] : left[i];
            ASSERT_NEAR(capturedLeft[base + i], el, 1e-9f + std::fabs(el) * 1.2e-7f) << i;
            ASSERT_NEAR(capturedRight[base + i], er, 1e-9f + std::fabs(er) * 1.2e-7f) << i;
        }
        SM_stop();
    }
}

TEST_F(AudioTrack, TheOddTrackOfAPairIsInertAndMirrorsTheEvenOnesReadAhead) {
    ASSERT_EQ(SM_setStereo(1, 1), 1);
    EXPECT_TRUE(track(1).second);
    EXPECT_FALSE(m->readAhead.test(1));
    const WavFile tone = soxWav("st.wav", "-b 16 -c 2", "synth 1 sine 440 vol 0.5");
    SM_add_segment(0, folder_.path("st.wav").c_str(), 0, 0, tone.frames, tone.dataOffset, 4);
    SM_add_segment(1, folder_.path("st.wav").c_str(), 0, 0, tone.frames, tone.dataOffset, 4);
    SM_posit(0);
    settle();
    EXPECT_NE(track(0).current, nullptr);
    EXPECT_EQ(track(1).current, nullptr) << "the odd track reads nothing";
    EXPECT_EQ(track(1).aheadPos, track(0).aheadPos);
    EXPECT_EQ(trackReadyEnd(track(1)), trackReadyEnd(track(0)));
    EXPECT_TRUE(trackLocate(track(1), 999));
    EXPECT_EQ(track(1).openFiles, 0);
    ASSERT_EQ(SM_setStereo(1, 0), 1);
    EXPECT_FALSE(track(1).second);
    EXPECT_TRUE(m->readAhead.test(1));
}

}  // namespace audio_track_test
