// The style paths of the transform and the output: scale and chord events of a chord track,
// the mapping of notes to the chord in force, and the channel selection of style parts.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/chord_events.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"
#include "sequencer/tests/sequencer_fixture.h"

namespace style_playback_test {

using namespace seq_test;

// Events go one at a time through transform_event() with a hand-built player and part, and the
// result is read from the return value, the event changed in place, and the style and chord
// globals. Where the output stage does the work, accepted events are queued and then flushed to a
// send function that only stores the packed words. The style and chord state is shared by the
// whole program, so it is reset around each test. Within a test the order of events matters,
// because a note is mapped against the chord set before it.
std::vector<uint32_t> sent;
intptr_t capture(uint32_t message, int16_t)
{
    sent.push_back(message);
    return 0;
}

class StylePlayback : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        reset_style_state();
        track_ = make_track(0);
        part_ = make_part(track_, 0, 1536, nullptr);
        // A channel other than 0 shows that the transform replaced the channel nibble: an accepted
        // 0x90 comes out as 0x93.
        part_.channel = 3;
        part_.edit_slot = 0;      // a voice's key range: 0..127
        part_.setting_48 = 127;
        player_.part = &part_;
        player_.kind = kKindStylePart;
        // The send function is program-wide, so the former one is kept for TearDown; otherwise
        // later tests would go on filling this list.
        saved_send_ = midi_send_function.load();
        midi_send_function.store(capture);
        sent.clear();
    }
    void TearDown() override
    {
        midi_send_function.store(saved_send_);
        reset_style_state();
        SongMemoryTest::TearDown();
    }
    // Leaves end and eventFlags at zero, so a test that queues the event has to fill them in
    // itself.
    PlayEvent event(uint8_t status, uint8_t data1, uint8_t data2, int32_t length = 0) const
    {
        PlayEvent ev{};
        ev.status = status;
        ev.data1 = data1;
        ev.data2 = data2;
        ev.length = length;
        ev.position = 100;
        return ev;
    }
    TrackRecord track_{};
    TrackRecord part_{};
    TrackPlayer player_{};
    SendPackedFn saved_send_ = nullptr;
};

TEST_F(StylePlayback, ChordTrackEventsSetScaleAndChordAndTheNotesFollow)
{
    style_state.chordMode = 1;
    style_state.selectorSource = 0;
    PlayEvent scale = event(0x16, 4, 7);
    EXPECT_EQ(transform_event(&scale, &player_), 0);
    EXPECT_EQ(style_state.trackScale, 4);
    EXPECT_EQ(style_state.trackScaleRoot, 7);
    // The chord mask travels in the length field, shifted left by three and without bit 0;
    // current_chord_mask() still gives the whole kChordMinor7.
    PlayEvent chord = event(0x80, 65, 0, (kChordMinor7 & ~1) << 3);   // F minor seventh
    EXPECT_EQ(transform_event(&chord, &player_), 0) << "chord events are not sounded";
    EXPECT_EQ(chord_state.chordTrackRootKey, 65);
    EXPECT_EQ(current_chord_mask(), kChordMinor7);
    EXPECT_EQ(style_state.selector, 4) << "the chord kind picks the channel selector";
    part_.flags94 = 0x01;   // map to the chord
    PlayEvent note = event(0x90, 64, 100, 96);
    ASSERT_EQ(transform_event(&note, &player_), 1);
    EXPECT_EQ(note.data1, 68) << "E of a C pattern becomes A flat, F minor's third";
    PlayEvent chord2 = event(0x80, 60, 0, (kChordMajor & ~1) << 3);
    transform_event(&chord2, &player_);
    EXPECT_EQ(previous_chord_track_chord.data1, 65) << "the former chord is kept";
    PlayEvent dropped = event(0x90, 61, 100, 96);
    EXPECT_EQ(transform_event(&dropped, &player_), 0) << "C# has no tone in C major";
    style_state.chordMode = 2;
    PlayEvent later = event(0x90, 64, 100, 96);
    ASSERT_EQ(transform_event(&later, &player_), 1);
    EXPECT_EQ(later.data1, 64) << "from chord mode 2 the output maps";
}

TEST_F(StylePlayback, OutputMapsDueNotesFromChordModeTwo)
{
    style_state.chordMode = 2;
    // The chord is written straight into the state, so no detection runs here. Root 5 and lowest
    // key 53 (48 + 5) both stand for F.
    chord_state.appliedMask = kChordMajor;
    chord_state.appliedRootPc = 5;
    chord_state.detectedRootPc = 5;
    chord_state.lastLowestKey = 53;
    part_.flags94 = 0x01;
    part_.port = 0;
    // In mode 2 the transform accepts all three notes, 61 included. Only the output maps them: 60
    // + 5 = 65 and 64 + 5 = 69.
    for (uint8_t note : {60, 61, 64}) {
        PlayEvent ev = event(0x90, note, 100, 96);
        ev.end = ev.position + ev.length;
        ev.eventFlags = kEventHasLength;
        ASSERT_EQ(transform_event(&ev, &player_), 1);
        ASSERT_EQ(queue_event(&player_, &ev), 1);
    }
    // A time near the top of the int32 range makes the note-ons at 100 and the note-offs at 196
    // due in one call.
    output_player_events(&player_, 0x7FFFFF00);
    send_deferred_output();   // the note-offs fall on half ticks
    std::vector<int> notes_on, notes_off;
    for (uint32_t m : sent) {
        // The shift binds tighter than the mask, so this is byte 1 of the packed word. A 0x90 with
        // velocity 0 counts as a note-off.
        const int note = m >> 8 & 0x7F;
        ((m & 0xF0) == 0x90 && (m >> 16 & 0x7F) != 0 ? notes_on : notes_off).push_back(note);
    }
    // Both notes end at 196, so the order of their note-offs is left open, while the note-ons are
    // compared in the order sent.
    std::sort(notes_off.begin(), notes_off.end());
    EXPECT_EQ(notes_on, (std::vector<int>{65, 69}));
    EXPECT_EQ(notes_off, (std::vector<int>{65, 69})) << "C# has no tone in F major: dropped with its note-off";
}

TEST_F(StylePlayback, MultiChannelStylePartsPlayTheSelectedChannel)
{
    style_state.on = 1;
    part_.flags75 = kStyleMultiChannel;
    struct Case {
        int channels;
        int16_t source, selector, range;
        int passing;   // -1 none
    };
    // In the last row the formula gives 2 x 4 / (3 + 1) = 2, so only channel 2 passes.
    const Case cases[] = {
        {2, 0, 4, 6, 1}, {3, 0, 2, 6, 1}, {4, 0, 5, 6, 3}, {6, 0, 6, 6, 5},
        {5, 0, 3, 6, -1},   // no row for five channels
        {4, 1, 2, 3, 2},    // by velocity: selector x channels / (range + 1)
    };
    for (const Case& c : cases) {
        part_.state = c.channels;
        style_state.selectorSource = c.source;
        style_state.selector = c.selector;
        style_state.selectorRange = c.range;
        for (uint8_t ch = 0; ch < 6; ++ch) {
            PlayEvent ev = event(static_cast<uint8_t>(0x90 | ch), 60, 100, 96);
            // With passing at -1 the comparison never holds, as ch widens to an int from 0 to 5,
            // so all six channels must be refused.
            EXPECT_EQ(transform_event(&ev, &player_), ch == c.passing ? 1 : 0)
                << c.channels << " channels, channel " << int(ch);
            if (ch == c.passing) {
                EXPECT_EQ(ev.status, 0x93) << "then the track's channel";
            }
        }
    }
    // The part still carries the last case's setup, under which channel 0 was refused, so the pass
    // here comes from this switch alone.
    style_state.on = 0;
    PlayEvent off = event(0x90, 60, 100, 96);
    EXPECT_EQ(transform_event(&off, &player_), 1) << "with the style player off every channel plays";
}

}  // namespace style_playback_test
