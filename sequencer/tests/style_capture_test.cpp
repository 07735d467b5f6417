// Capture of the style players' output while recording, and the parts made of it.

#include <cstring>

#include <gtest/gtest.h>

#include "sequencer/player_kinds.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "song/model/arrangements.h"
#include "song/model/part_packing.h"

namespace style_capture_test {

using namespace seq_test;

// Sends hand-made output of a style player through the capture and checks what becomes of it.
// capture_style_output takes an event while recording, flush_style_capture writes it to the
// voice's data, and make_parts_from_capture turns that data into a part on a track of the
// arrangement. Nothing shows up for the voice until the flush has run, so the order send, flush,
// make matters. The style state, the voice record, the record flags and the time record are global
// and are reset after each test.
class StyleCapture : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        reset_style_state();
        style_state.captureOn = 1;
        saved_flags_ = live_transport_block().recordFlags;
        live_transport_block().recordFlags = static_cast<int16_t>(saved_flags_ | kRecordingNow);
        // The player's audioIndex and its part pointer must both lead to this record. Its channel
        // 3 and port 1 later decide which track receives the part.
        TrackRecord& voice = style_voices[2];   // the record voice 2's player plays
        voice = make_track(0);
        voice.channel = 3;
        voice.port = 1;
        voice.flags94 = 0x21;
        player_.kind = kKindStylePart;
        player_.audioIndex = 2;
        player_.part = &voice;
    }
    void TearDown() override
    {
        reset_style_capture();
        style_voices[2] = TrackRecord{};
        live_transport_block().recordFlags = saved_flags_;
        time_record_now().position = 0;
        reset_style_state();
        SongMemoryTest::TearDown();
    }
    void send(uint8_t status, uint8_t data1, uint8_t data2, int32_t position, int16_t tag = 0, uintptr_t data = 0)
    {
        // The event's time reaches the capture through the time record; the node itself carries no
        // position.
        time_record_now().position = position;
        OutputNode n{nullptr, 0, midi_word(status, data1, data2, 1), reinterpret_cast<void*>(data), tag, 0};
        capture_style_output(&player_, &n);
    }
    int16_t saved_flags_ = 0;
    TrackPlayer player_{};
};

TEST_F(StyleCapture, CapturedOutputBecomesAPartOnTheMatchingTrack)
{
    Arrangement song;
    TrackRecord other = make_track(0), target = make_track(1);
    target.channel = 3;
    target.port = 1;
    song.link({&other, &target});
    TrackRecord* saved = arrangement_table.heads[0];
    const int16_t saved_current = current_arrangement;
    arrangement_table.heads[0] = &song.head;
    current_arrangement = 0;
    live_transport_block().recordStart = 384;
    live_transport_block().recordEnd = 2000;

    // This note brings its length, 96, in the node's data, with the tag 0x8000. It ends at 400 +
    // 96 = 496, so the note-off sent there adds nothing.
    send(0x93, 60, 100, 400, static_cast<int16_t>(0x8000), 96);
    send(0x83, 60, 64, 496);   // its note-off is not captured
    send(0xB3, 7, 90, 500);
    send(0xF0, 0, 0, 510);     // system exclusive is not captured
    EXPECT_FALSE(style_voice_captured(2)) << "written by the tick's flush";
    ASSERT_EQ(flush_style_capture(), 1);
    ASSERT_TRUE(style_voice_captured(2));
    ASSERT_EQ(make_parts_from_capture(), 1);
    EXPECT_FALSE(style_voice_captured(2));
    TrackRecord* part = target.part_next;
    ASSERT_NE(part, nullptr) << "the track with the voice's channel and port";
    EXPECT_EQ(part->start, 384);
    EXPECT_EQ(part->length, 2000 - 384);
    EXPECT_EQ(part->track_class, kTrackClassMidi);
    // The voice's 0x21 is not carried over to the part.
    EXPECT_EQ(part->flags94, 0);
    const PackedEvent* e = part->data;
    EXPECT_EQ(e->status, 0x93);
    EXPECT_EQ(e->data1, 60);
    // Positions are stored relative to the part's start: 400 becomes 16 and 500 becomes 116.
    EXPECT_EQ(packed_position(*e), 400 - 384);
    // A note fills two packed records, the second holding the length with its low byte first. The
    // controller is therefore at index 2 and the end record at 3.
    EXPECT_EQ(e[1].position[1] | e[1].position[2] << 8, 96) << "the note keeps its length";
    EXPECT_EQ(e[2].status, 0xB3);
    EXPECT_EQ(packed_position(e[2]), 500 - 384);
    EXPECT_TRUE(is_end_record(e[3]));
    // The arrangement is a local object, so the table must stop pointing at it before the test
    // returns.
    arrangement_table.heads[0] = saved;
    current_arrangement = saved_current;
}

TEST_F(StyleCapture, NothingIsCapturedOutsideRecordingOrBeforeThePunchIn)
{
    live_transport_block().recordFlags = saved_flags_;
    send(0x93, 60, 100, 400);
    flush_style_capture();
    EXPECT_FALSE(style_voice_captured(2));
    live_transport_block().recordFlags = static_cast<int16_t>(saved_flags_ | kRecordingNow);
    const int16_t mode = live_transport_block().modeFlags;
    const int32_t left = live_transport_block().left;
    live_transport_block().modeFlags = static_cast<int16_t>(mode | kModePunchIn);
    // With punch-in on, the left locator is the threshold, and it is inclusive: 400 is dropped,
    // 1000 is captured.
    live_transport_block().left = 1000;
    send(0x93, 60, 100, 400);
    flush_style_capture();
    EXPECT_FALSE(style_voice_captured(2));
    send(0x93, 60, 100, 1000);
    flush_style_capture();
    EXPECT_TRUE(style_voice_captured(2));
    live_transport_block().modeFlags = mode;
    live_transport_block().left = left;
}

TEST_F(StyleCapture, RunningOutOfMemoryStopsTheCaptureForGood)
{
    send(0x93, 60, 100, 400);
    ASSERT_EQ(flush_style_capture(), 1);
    ASSERT_TRUE(style_voice_captured(2));
    send(0x93, 62, 100, 500);
    // Raised between send and flush, so the failure strikes while the second event is being
    // written and the first is already stored. It is lowered again before the third event, so what
    // keeps that one out is captureOn at 0, not the memory flag.
    out_of_memory = 1;
    flush_style_capture();
    out_of_memory = 0;
    EXPECT_EQ(style_state.captureOn, 0);
    EXPECT_FALSE(style_voice_captured(2)) << "the voice's data is discarded";
    send(0x93, 64, 100, 600);
    flush_style_capture();
    EXPECT_FALSE(style_voice_captured(2));
}

}  // namespace style_capture_test
