// The part a style voice plays, the settings it takes from its track, and the key zones.

#include <gtest/gtest.h>

#include <cstring>

#include "realtime/thru/thru_rules.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_state.h"
#include "sequencer/thru_block.h"
#include "song/model/arrangements.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"

namespace style_parts_test {

// Builds a small arrangement by hand in slot 17, with a head, two tracks and a tail, and three
// parts chained to track 0. The records are members of the fixture, so the slot's real head is
// saved and put back.
class StyleParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_style_state();
        saved_head_ = arrangement_table.heads[kSlot];
        head_.next = &tracks_[0];
        for (int i = 0; i < 2; ++i) tracks_[i].next = i == 0 ? &tracks_[1] : &tail_;
        // Track 0: three patterns; track 1 none.
        for (int i = 0; i < 3; ++i) {
            parts_[i].part_back = i == 0 ? &tracks_[0] : &parts_[i - 1];
            // The parts share one data record, since the tests tell them apart by address.
            parts_[i].data = data_;
            parts_[i].length = 768 * (i + 1);
            parts_[i].part_next = i < 2 ? &parts_[i + 1] : nullptr;
            parts_[i].track_class = kTrackClassMidi;
        }
        tracks_[0].part_next = &parts_[0];
        arrangement_table.heads[kSlot] = &head_;
        style_state.styleSlot = kSlot;
        // The voice's group is the index of the style track it plays, here track 0.
        voice_.group = 0;
    }
    void TearDown() override
    {
        arrangement_table.heads[kSlot] = saved_head_;
        reset_style_state();
    }
    static constexpr int16_t kSlot = 17;
    TrackRecord head_{}, tail_{}, tracks_[2]{}, parts_[3]{}, voice_{};
    PackedEvent data_[1]{};
    TrackRecord* saved_head_ = nullptr;
};

TEST_F(StyleParts, ThePatternPicksThePartOfTheVoicesTrack)
{
    TrackRecord* empty = &style_state.emptyPart;
    struct Case {
        int16_t pattern;
        const TrackRecord* expected;
    };
    // With three parts, pattern 7 goes past the end of the chain and stays on the last one.
    const Case cases[] = {{0, &parts_[0]}, {2, &parts_[2]}, {7, &parts_[2]} /* beyond: the last */};
    for (const Case& c : cases) {
        style_state.currentPattern = c.pattern;
        EXPECT_EQ(choose_style_part(&voice_), c.expected) << c.pattern;
    }
    style_state.currentPattern = 1;
    parts_[1].track_class = kTrackClassGroup;
    EXPECT_EQ(choose_style_part(&voice_), empty) << "a group part plays nothing";
    // Back to a MIDI part, so that the flag set next is the sole reason for the empty part.
    parts_[1].track_class = kTrackClassMidi;
    parts_[1].flags = 0x80;
    EXPECT_EQ(choose_style_part(&voice_), empty);
    voice_.group = 1;
    EXPECT_EQ(choose_style_part(&voice_), empty) << "a track without parts";
    voice_.group = 5;
    EXPECT_EQ(choose_style_part(&voice_), empty) << "no such track";
    EXPECT_EQ(style_source_track(&voice_), empty);
    // With no style chosen there is no arrangement to look in, and the empty part is the answer
    // again.
    style_state.styleSlot = -1;
    EXPECT_EQ(choose_style_part(&voice_), empty);
    EXPECT_EQ(empty->length, kEmptyPatternLength);
    EXPECT_TRUE(is_end_record(empty->data[0])) << "the empty part is its end marker alone";
}

TEST_F(StyleParts, AVoiceTakesItsTracksSettingsAndProgramMap)
{
    TrackRecord& t = tracks_[0];
    t.volume = 90;
    t.program = 5;
    t.channel = 9;
    t.port = 2;
    t.transpose = -12;
    t.edit_slot = 40;     // key range 40..70
    t.setting_48 = 70;
    // These bits replace the mapping bits in the voice's flags94: 0x12 becomes 0x31, where 0x02 is
    // gone, 0x21 is new and 0x10 is left as it was.
    t.end_program = 0x21;   // mapping bits: chord and root
    voice_.flags94 = 0x10 | 0x02;
    style_state.currentPattern = 0;
    // Choosing the part also copies the track's settings into the voice, which is what the lines
    // below look at.
    ASSERT_EQ(choose_style_part(&voice_), &parts_[0]);
    EXPECT_EQ(voice_.volume, 90);
    EXPECT_EQ(voice_.channel, 9);
    EXPECT_EQ(voice_.transpose, -12);
    EXPECT_EQ(style_key_low(voice_), 40);
    EXPECT_EQ(style_key_high(voice_), 70);
    EXPECT_EQ(voice_.flags94, 0x10 | 0x21) << "the other bits of the byte stay";
    EXPECT_EQ(voice_.flags88 & 0x40, 0);

    StyleProgramTable table{};
    // The row is picked by the track's program, 5. Byte 16 gives the port, 18 the channel, 19 the
    // program, and 20 and 21 the two bank bytes.
    uint8_t* r = table.records[5];
    r[16] = 7;
    r[18] = 0xFF;   // keep the channel
    r[19] = 33;
    r[20] = 1;
    r[21] = 2;
    style_state.programTable = &table;
    t.flags88 = 0x40;
    t.end_program = -1;   // 255: the mapping bits stay
    copy_style_track_settings(&t, &voice_);
    EXPECT_EQ(voice_.port, 7);
    EXPECT_EQ(voice_.channel, 9);
    EXPECT_EQ(voice_.program, 33);
    EXPECT_EQ(voice_.bank_lsb, 1);
    EXPECT_EQ(voice_.bank_msb, 2);
    EXPECT_EQ(voice_.flags88 & 0x40, 0x40);
    EXPECT_EQ(voice_.flags94, 0x10 | 0x21);
    // The table is a local variable, so the state must not go on pointing at it after the test.
    style_state.programTable = nullptr;
}

TEST_F(StyleParts, ZonesMarkControlKeysAndTheChordZone)
{
    // Points into the live thru state, so the keys are seen as the input side has them.
    uint8_t* swallowed = thru_input_state() + thru::is::swallowedKeys;
    StyleState& s = style_state;
    s.on = 1;
    s.controlSource = kControlsAreKeys;
    s.firstControlKey = 36;   // 17 control keys: 36..52
    s.chordMode = 4;
    s.chordZoneWidth = 24;
    s.chordZoneSounds = 0;
    update_style_zones();
    // The zone follows the control keys: 36 + 17 = 53, and 53 + 24 = 77 is the first key beyond
    // it.
    EXPECT_EQ(s.chordZoneLow, 53);
    EXPECT_EQ(s.chordZoneEnd, 77);
    for (int k = 0; k < 127; ++k) {
        const bool control = k >= 36 && k <= 52, zone = k >= 53 && k < 77;
        // Marked are the control keys and the keys from 77 up; the chord zone and the keys below
        // 36 are not.
        EXPECT_EQ(style_zone_table[k], (control || k >= 77) ? 1 : 0) << k;
        // The chord zone's keys are swallowed because chordZoneSounds is 0; the second half sets
        // it to 1 and nothing is swallowed.
        EXPECT_EQ(swallowed[k], (control || zone) ? 1 : 0) << k;
    }
    s.controlSource = 0;   // controllers: the zone starts at the first control key
    s.chordZoneSounds = 1;
    s.chordMode = 2;
    // A value the calculation would not give, so it shows whether the field was written.
    s.chordZoneLow = 1;
    update_style_zones();
    EXPECT_EQ(s.chordZoneLow, 1) << "chord mode 2 keeps the zone fields";
    for (int k = 0; k < 127; ++k) {
        // The boundary still moves, to 36 + 24 = 60, although the zone fields are left alone in
        // this mode.
        EXPECT_EQ(style_zone_table[k], k >= 60 ? 1 : 0) << k;
        EXPECT_EQ(swallowed[k], 0) << k;
    }
    s.on = 0;
    update_style_zones();
    // Key 100 was marked until now, so the table is cleared when the style is switched off and not
    // just left as it was.
    EXPECT_EQ(style_zone_table[100], 0);
}

}  // namespace style_parts_test
