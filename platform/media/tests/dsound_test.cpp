/*
 * Exercises playback and capture buffers against virtual devices that the tests describe
 * themselves, on a virtual clock, so cursor positions and notification times can be worked out as
 * exact byte counts. A test installs its device list, creates a device, creates a buffer from it
 * and then locks, plays or records. The playback tests share a fixture that supplies two outputs,
 * one wave format and the clock. The capture test builds its own clock and a scripted source whose
 * bytes can be predicted from their index. Interfaces have to be released before a test ends,
 * because the count of live devices is checked to be zero.
 */
#include "platform/media/dsound/dsound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/sync.h"

namespace {

namespace ds = plat::dsound;

// The rate range matters to the tests: 8000 is the lowest rate allowed and is what they play,
// while 96000 lies above the upper limit and must be refused.
ds::test::VirtualDevice device(std::string description) {
    ds::test::VirtualDevice d;
    d.description = std::move(description);
    d.caps.flags = ds::kCapsSecondaryStereo | ds::kCapsSecondary16Bit | ds::kCapsContinuousRate;
    d.caps.minSecondaryRate = 8000;
    d.caps.maxSecondaryRate = 48000;
    return d;
}

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override { ds::test::set_devices({device("First [X]"), device("Second")}); }
    // Runs after the test body, so a buffer or device that a test forgets to release shows up here
    // as a failure of that test.
    void TearDown() override { EXPECT_EQ(ds::test::live_devices(), 0); }
    // Stereo 16-bit PCM: 2 channels of 2 bytes make a 4-byte frame, and 8000 frames make 32000
    // bytes a second, or 32 bytes a millisecond. The buffer descriptions point at this member, so
    // it has to outlive them.
    ds::WaveFormatEx format{1, 2, 8000, 32000, 4, 16, 0};
    plat::VirtualClockScope clock_{500};
};

TEST_F(SoundOutput, TheDefaultComesFirstWithoutIdentifierAndIdentifiersComeFromNames) {
    // The callback captures nothing so that it can be passed as a plain function; its results
    // travel through the context pointer to this struct.
    struct Seen {
        std::vector<std::string> names;
        std::vector<bool> withId;
    } seen;
    ASSERT_EQ(ds::enumerate(
                  [](const ds::Guid* id, const char* description, const char*, void* c) {
                      static_cast<Seen*>(c)->names.push_back(description);
                      static_cast<Seen*>(c)->withId.push_back(id != nullptr);
                      // A non-zero result asks for the next device; all three entries are needed
                      // below.
                      return 1;
                  },
                  &seen),
              ds::kOk);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"Primary Sound Driver", "First [X]", "Second"}));
    // The default entry carries a null identifier, which is also what create() takes for the
    // default device.
    EXPECT_EQ(seen.withId, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(ds::device_guid("Second"), ds::device_guid("Second"));
    EXPECT_FALSE(ds::device_guid("Second") == ds::device_guid("First [X]"));
    // An identifier can be made for a name that no device has. It is create() that refuses it,
    // leaving the device pointer null.
    const ds::Guid unknown = ds::device_guid("Nobody");
    ds::Device* d = nullptr;
    EXPECT_EQ(ds::create(&unknown, &d, nullptr), ds::kNoDriver);
    EXPECT_EQ(d, nullptr);
}

TEST_F(SoundOutput, LockGivesTwoRegionsAcrossTheRingsEnd) {
    ds::Device* d = nullptr;
    ASSERT_EQ(ds::create(nullptr, &d, nullptr), ds::kOk);
    ds::BufferDesc desc{20, ds::kBufCtrlPositionNotify, 1000, 0, &format};
    ds::Buffer* b = nullptr;
    ASSERT_EQ(d->CreateSoundBuffer(&desc, &b, nullptr), ds::kOk);
    void* one = nullptr;
    void* two = nullptr;
    uint32_t oneBytes = 0, twoBytes = 0;
    // Bytes 800 to 1199 of a 1000-byte ring: 200 remain up to the end and the other 200 wrap to
    // the start.
    ASSERT_EQ(b->Lock(800, 400, &one, &oneBytes, &two, &twoBytes, 0), ds::kOk);
    EXPECT_EQ(oneBytes, 200u);
    EXPECT_EQ(twoBytes, 200u);
    // The first region starts 800 bytes after the second, so the second one begins at byte 0 of
    // the same memory.
    EXPECT_EQ(static_cast<uint8_t*>(one) - static_cast<uint8_t*>(two), 800);
    EXPECT_EQ(b->Unlock(one, oneBytes, two, twoBytes), ds::kOk);
    ASSERT_EQ(b->Lock(0, 500, &one, &oneBytes, &two, &twoBytes, 0), ds::kOk);
    EXPECT_EQ(oneBytes, 500u);
    // The range fits without wrapping, so the second pointer and size left from the earlier lock
    // must be cleared.
    EXPECT_EQ(two, nullptr);
    EXPECT_EQ(twoBytes, 0u);
    // Valid offsets are 0 to 999; an offset equal to the ring's size is already outside.
    EXPECT_EQ(b->Lock(1000, 4, &one, &oneBytes, &two, &twoBytes, 0), ds::kInvalidParam);
    // A rate outside the device's continuous range is refused.
    ds::WaveFormatEx fast = format;
    fast.samplesPerSec = 96000;
    // Kept consistent with the new rate, 96000 * 4, so that the rate alone is the reason for the
    // refusal.
    fast.avgBytesPerSec = 384000;
    ds::BufferDesc fastDesc{20, 0, 1024, 0, &fast};
    ds::Buffer* refused = nullptr;
    EXPECT_EQ(d->CreateSoundBuffer(&fastDesc, &refused, nullptr), ds::kBadFormat);
    b->Release();
    d->Release();
}

TEST_F(SoundOutput, ANotificationFiresOnceTheCursorIsPastItsOffset) {
    ds::Device* d = nullptr;
    ASSERT_EQ(ds::create(nullptr, &d, nullptr), ds::kOk);
    // 8000 frames of 4 bytes a second: the 800-byte ring plays in 25 ms, its middle at 12.5 ms.
    ds::BufferDesc desc{20, ds::kBufCtrlPositionNotify | ds::kBufGetCurrentPosition2, 800, 0, &format};
    ds::Buffer* b = nullptr;
    ASSERT_EQ(d->CreateSoundBuffer(&desc, &b, nullptr), ds::kOk);
    void* asked = nullptr;
    // The notification interface comes with its own reference, released separately from the
    // buffer's at the end.
    ASSERT_EQ(b->QueryInterface(ds::kIidNotify, &asked), ds::kOk);
    auto* notify = static_cast<ds::Notify*>(asked);
    // The test relies on a successful wait using up the signal. If it stayed set, the second wait
    // would return at once and not a lap later.
    plat::Event middle(false, false);
    const ds::PositionNotify positions[1] = {{400, &middle}};
    ASSERT_EQ(notify->SetNotificationPositions(1, positions), ds::kOk);
    ASSERT_EQ(b->Play(0, 0, ds::kPlayLooping), ds::kOk);
    const uint32_t began = plat::clock_ms();
    ASSERT_EQ(middle.wait(1000), plat::Wait::Signalled);
    const uint32_t at = plat::clock_ms() - began;
    uint32_t play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), ds::kOk);
    EXPECT_GT(play, 400u) << "the cursor has passed the offset";
    // 400 bytes at 32 bytes a millisecond are 12.5 ms, so a whole-millisecond clock shows at least
    // 12.
    EXPECT_GE(at, 12u);
    EXPECT_LE(at, 15u);
    // Once a lap.
    ASSERT_EQ(middle.wait(1000), plat::Wait::Signalled);
    // The next pass over the offset is one full lap later: 800 / 32 = 25 ms.
    EXPECT_NEAR(double(plat::clock_ms() - began), at + 25.0, 2.0);
    EXPECT_EQ(b->Stop(), ds::kOk);
    // 100 ms would be four laps, so a buffer that went on playing after Stop() would have
    // signalled.
    EXPECT_EQ(middle.wait(100), plat::Wait::TimedOut);
    notify->Release();
    b->Release();
    d->Release();
}

TEST_F(SoundOutput, ScriptedCallsFail) {
    auto failing = device("Failing");
    // Only the listed calls fail. Creating the device and the buffer is not among them, so the
    // test gets far enough to try the others.
    failing.failing = {ds::test::Call::Lock, ds::test::Call::QueryNotify, ds::test::Call::Play};
    ds::test::set_devices({failing});
    ds::Device* d = nullptr;
    ASSERT_EQ(ds::create(nullptr, &d, nullptr), ds::kOk);
    ds::BufferDesc desc{20, ds::kBufCtrlPositionNotify, 800, 0, &format};
    ds::Buffer* b = nullptr;
    ASSERT_EQ(d->CreateSoundBuffer(&desc, &b, nullptr), ds::kOk);
    void* one = nullptr;
    uint32_t bytes = 0;
    EXPECT_EQ(b->Lock(0, 100, &one, &bytes, nullptr, nullptr, 0), ds::kGeneric);
    void* asked = nullptr;
    // The buffer was created with the position-notify flag, so the refusal comes from the script.
    // It is reported as a missing interface, not as the general failure the other two calls give.
    EXPECT_EQ(b->QueryInterface(ds::kIidNotify, &asked), plat::com::kNoInterface);
    EXPECT_EQ(b->Play(0, 0, ds::kPlayLooping), ds::kGeneric);
    b->Release();
    d->Release();
}

}  // namespace

namespace capture_test {

// Byte n of what the scripted source records.
uint8_t sourceByte(uint64_t n) { return static_cast<uint8_t>(n * 7 + n / 251); }

TEST(SoundCapture, TheRingHoldsWhatTheSourceGaveUpToTheCaptureCursor) {
    // A query moves the clock by a nanosecond only, so the cursors land on whole steps.
    plat::VirtualClockScope clock(500, 1);
    auto input = device("Input");
    input.captureCaps.channels = 2;
    // Counts the bytes handed out over the whole test, across stops and restarts, so a byte's
    // index in the stream gives its expected value.
    uint64_t given = 0;
    input.source = [&](uint8_t* bytes, uint32_t count) {
        // The division in sourceByte() keeps the pattern from repeating every 256 bytes: byte 0 is
        // 0 and byte 256 is 1. Bytes one ring apart differ too, since byte 800 is 227, so old data
        // cannot pass for new.
        for (uint32_t i = 0; i < count; ++i) bytes[i] = sourceByte(given++);
    };
    ds::test::set_devices({device("Out")}, {input});
    ds::CaptureDevice* d = nullptr;
    ASSERT_EQ(ds::capture_create(nullptr, &d, nullptr), ds::kOk);
    ds::WaveFormatEx format{1, 2, 8000, 32000, 4, 16, 0};
    // 8000 frames of 4 bytes a second: the 800-byte ring fills in 25 ms.
    ds::CaptureBufferDesc desc{20, 0, 800, 0, &format};
    ds::CaptureBuffer* b = nullptr;
    ASSERT_EQ(d->CreateCaptureBuffer(&desc, &b, nullptr), ds::kOk);
    // Both start at 1 so that the zero expected below has to be written by the call.
    uint32_t capture = 1, read = 1;
    ASSERT_EQ(b->GetCurrentPosition(&capture, &read), ds::kOk);
    EXPECT_EQ(capture, 0u) << "nothing before the start";
    ASSERT_EQ(b->Start(ds::kCaptureLooping), ds::kOk);
    clock->advance(10);
    ASSERT_EQ(b->GetCurrentPosition(&capture, &read), ds::kOk);
    // 10 ms at 32 bytes a millisecond.
    EXPECT_EQ(capture, 320u);
    EXPECT_EQ(read, capture);
    void* one = nullptr;
    void* two = nullptr;
    uint32_t oneBytes = 0, twoBytes = 0;
    ASSERT_EQ(b->Lock(0, 320, &one, &oneBytes, &two, &twoBytes, 0), ds::kOk);
    ASSERT_EQ(oneBytes, 320u);
    for (uint32_t i = 0; i < 320; ++i) ASSERT_EQ(static_cast<uint8_t*>(one)[i], sourceByte(i)) << "byte " << i;
    EXPECT_EQ(b->Unlock(one, oneBytes, two, twoBytes), ds::kOk);
    // Past the ring's end it wraps: 30 ms are 960 bytes, the first 160 written again.
    clock->advance(20);
    ASSERT_EQ(b->GetCurrentPosition(&capture, &read), ds::kOk);
    EXPECT_EQ(capture, 160u);
    // From 700 to the cursor's 960 in stream terms: 100 bytes up to the ring's end, then the 160
    // that overwrote the start.
    ASSERT_EQ(b->Lock(700, 260, &one, &oneBytes, &two, &twoBytes, 0), ds::kOk);
    ASSERT_EQ(oneBytes, 100u);
    ASSERT_EQ(twoBytes, 160u);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t*>(one)[i], sourceByte(700 + i));
    for (uint32_t i = 0; i < 160; ++i) ASSERT_EQ(static_cast<uint8_t*>(two)[i], sourceByte(800 + i));
    EXPECT_EQ(b->Unlock(one, oneBytes, two, twoBytes), ds::kOk);
    // Stopped, the cursor stands.
    ASSERT_EQ(b->Stop(), ds::kOk);
    clock->advance(10);
    ASSERT_EQ(b->GetCurrentPosition(&capture, &read), ds::kOk);
    // A running buffer would have moved on by 320 bytes to 480.
    EXPECT_EQ(capture, 160u);
    // Without looping the ring fills once and stops at its end.
    ASSERT_EQ(b->Start(0), ds::kOk);
    // 40 ms are 1280 bytes, more than the 800 the ring holds, so the recording is certain to reach
    // the end.
    clock->advance(40);
    ASSERT_EQ(b->Lock(0, 800, &one, &oneBytes, &two, &twoBytes, 0), ds::kOk);
    const uint64_t from = 960;   // what the source gave before this start
    // Byte 0 of the ring holds stream byte 960. The new start therefore records from the ring's
    // beginning, not from the old cursor at 160, and nothing was taken from the source while
    // stopped.
    EXPECT_EQ(static_cast<uint8_t*>(one)[0], sourceByte(from));
    EXPECT_EQ(static_cast<uint8_t*>(one)[799], sourceByte(from + 799));
    EXPECT_EQ(b->Unlock(one, oneBytes, two, twoBytes), ds::kOk);
    EXPECT_GT(given, from + 800) << "the source went on past the ring";
    ASSERT_EQ(b->Stop(), ds::kOk);
    b->Release();
    d->Release();
    // There is no fixture here to make this check.
    EXPECT_EQ(ds::test::live_devices(), 0);
}

}  // namespace capture_test
