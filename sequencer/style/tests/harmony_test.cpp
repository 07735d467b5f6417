// Chord detection from the chord zone, scales, and the mapping of pattern notes.

#include <gtest/gtest.h>

#include <initializer_list>

#include "sequencer/players.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"
#include "sequencer/style/tests/style_fixture.h"

namespace harmony_test {

using style_test::StyleTest;

// Checks how held keys become a chord and how pattern notes are then moved to suit that chord or a
// scale. Settings come from style_state and the recognised chord sits in chord_state; both are
// global, so later lines of a test build on what earlier ones set. Detection tests hold keys and
// call detect_chord, while mapping tests skip detection and write the chord with apply.
// MapStyleNoteTest adds a track record and a player, so that the whole path through map_style_note
// runs, including the key range and the look into the pending output.
class HarmonyTest : public StyleTest {
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        style_state.on = 1;
        // The zone's end is exclusive: 36 to 60 takes in keys 36 to 59, which is why key 61 gives
        // no signal in the scale degree cases.
        style_state.chordZoneLow = 36;
        style_state.chordZoneEnd = 60;
    }
    // Puts the lowest key on the root itself (root 2 gives key 50), so the chord counts as not
    // inverted and the octave offset depends on the root alone.
    void apply(int32_t mask, int root_pc)
    {
        chord_state.appliedMask = mask;
        chord_state.appliedRootPc = static_cast<int8_t>(root_pc);
        chord_state.detectedRootPc = static_cast<int8_t>(root_pc);
        chord_state.lastLowestKey = static_cast<uint8_t>(48 + root_pc);
    }
};

TEST_F(HarmonyTest, SnapToScale)
{
    struct Case {
        int scale, root, note, expected;
    };
    // The direction depends on the distance above the scale's root, not on the key. In the major
    // scale steps 1 and 6 go up and step 10 goes down: A# over C (70 to 69) and F over G (65 to
    // 64) are both step 10.
    const Case cases[] = {
        {0, 0, 60, 60}, {0, 0, 61, 62}, {0, 0, 66, 67}, {0, 0, 70, 69},
        {4, 0, 71, 69},   // B and A# are out; -2 comes before +1
        {4, 0, 65, 64},   // F: -1 first
        {0, 7, 66, 66},   // F# is in G major
        {0, 7, 65, 64},   // F in G major: -1 (E) before +1 (F#)
        {20, 0, 61, 62},  // whole tones: C# goes up
        {21, 0, 61, 61},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snap_to_scale(scaleMasks[c.scale], static_cast<int16_t>(c.root), static_cast<int16_t>(c.note)),
                  c.expected)
            << "scale " << c.scale << " root " << c.root << " note " << c.note;
}

TEST_F(HarmonyTest, FindScalePrefersTheGivenRoot)
{
    const int32_t c_major_triad = 1 << 0 | 1 << 4 | 1 << 7;
    ScaleFit fit;
    ASSERT_EQ(find_scale(fit, c_major_triad, kNoPreferredRoot), 1);
    EXPECT_EQ(fit.scale, 0);
    EXPECT_EQ(fit.root, 12) << "root 0 is given as 12";
    ASSERT_EQ(find_scale(fit, c_major_triad, 0), 1);
    EXPECT_EQ(fit.root, 12);
    // C, E and G also lie in G major, so the preferred root wins. D major has C# instead of C, so
    // a preference for 2 falls back to the result found without one.
    ASSERT_EQ(find_scale(fit, c_major_triad, 7), 1);
    EXPECT_EQ(fit.root, 7);
    ASSERT_EQ(find_scale(fit, c_major_triad, 2), 1);
    EXPECT_EQ(fit.root, 12) << "no fitting rotation on D: the first stays";
    EXPECT_EQ(find_scale(fit, 0x7, kNoPreferredRoot), 0) << "three semitones fit no major scale";
    // The choice of list decides which scales are searched: the same mask 0x7 that failed under
    // the first list now finds scale 13.
    style_state.scaleList = 1;
    ASSERT_EQ(find_scale(fit, 0x7, kNoPreferredRoot), 1);
    EXPECT_NE(fit.scale, 0);
    EXPECT_EQ(fit.scale, 13) << "the first scale of the list that holds C C# D";
}

TEST_F(HarmonyTest, ScaleDegreeChordsAndChordTones)
{
    EXPECT_EQ(scale_degree_chord(0, 0, 0), kChordMajor7);
    EXPECT_EQ(scale_degree_chord(0, 0, 2), kChordMinor7);
    EXPECT_EQ(scale_degree_chord(0, 0, 11), 1 | 1 << 3 | 1 << 6 | 1 << 10);
    // The last argument is a pitch class, not a distance from the scale's root. D in G major is
    // passed as 2, and stacking D, F#, A and C gives the dominant seventh.
    EXPECT_EQ(scale_degree_chord(0, 7, 2), kChordDominant7) << "D in G major is V";
    EXPECT_EQ(scale_degree_chord(21, 0, 5), kChordDominant7);
    EXPECT_EQ(chord_tone_for(4, kChordMinor), 3);
    // A step may resolve upwards past the chord's fifth: 9 goes to 12, the root an octave higher.
    // For step 1 the result 0 means that no tone fits, and map_to_chord then drops the note.
    EXPECT_EQ(chord_tone_for(9, kChordMajor), 12);
    EXPECT_EQ(chord_tone_for(1, kChordMajor), 0);
    EXPECT_EQ(count_bits(kChordMajor7), 4);
}

TEST_F(HarmonyTest, FingeredAndSingleFingerChords)
{
    struct Case {
        int mode;
        std::initializer_list<int> keys;
        int root_key;
        int root_pc;
        int32_t mask;
    };
    // The root is not always the lowest key. In mode 5 it is the highest: a white key below adds
    // the seventh, a black one makes the chord minor, and {48, 49, 51} has both and gives a minor
    // seventh on 51.
    const Case cases[] = {
        {4, {48}, 48, 0, kChordMajor},
        {4, {48, 51}, 48, 0, kChordMinor},
        {4, {48, 49}, 49, 1, kChordMajor7},
        {4, {48, 50, 53}, 50, 2, kChordMinor7},
        {5, {48, 50}, 50, 2, kChordDominant7},
        {5, {49, 50}, 50, 2, kChordMinor},   // the other key is black
        {5, {48, 49, 51}, 51, 3, kChordMinor7},
        {6, {48, 51, 55}, 48, 0, kChordDominant7},
    };
    for (const Case& c : cases) {
        style_state.chordMode = static_cast<uint8_t>(c.mode);
        // Cleared for each case, so a mask or root left by the previous chord cannot pass for a
        // detected one.
        chord_state = ChordState{};
        hold(c.keys);
        detect_chord();
        EXPECT_EQ(chord_state.rootKey, c.root_key) << "mode " << c.mode << " first key " << *c.keys.begin();
        EXPECT_EQ(chord_state.detectedRootPc, c.root_pc) << "mode " << c.mode;
        EXPECT_EQ(chord_state.detectedMask, c.mask) << "mode " << c.mode << " first key " << *c.keys.begin();
        // lowestKey follows the root found by the rule, not the lowest key held: {48, 50} in mode
        // 5 expects 50.
        EXPECT_EQ(chord_state.lowestKey, c.root_key);
    }
}

TEST_F(HarmonyTest, AFifthInFingeredModeFallsToTheRecognition)
{
    style_state.chordMode = 4;
    // A minor mask is planted first to show that two keys without a rule leave the last chord
    // standing, while rootKey goes to 255, meaning none.
    chord_state.detectedMask = kChordMinor;
    hold({48, 55});
    detect_chord();
    EXPECT_EQ(chord_state.rootKey, 255);
    EXPECT_EQ(chord_state.detectedMask, kChordMinor) << "two keys name nothing";
    hold({48, 52, 55, 58});
    detect_chord();
    EXPECT_EQ(chord_state.rootKey, 255) << "four keys: no fingered rule";
    EXPECT_EQ(chord_state.detectedMask, kChordDominant7);
}

TEST_F(HarmonyTest, ScaleDegreeChordFromTheLowestKey)
{
    style_state.chordMode = 3;
    style_state.degreeScale = 0;
    style_state.degreeRoot = 0;
    struct Case {
        std::initializer_list<int> keys;
        int32_t mask;
    };
    // Without a signal key the third and fifth come from the degree scale: D takes F and A and is
    // minor. Keys held above the lowest one, k, then alter that chord. The chord state is not
    // cleared between cases, so each result has to replace the previous one completely.
    const Case cases[] = {
        {{50}, kChordMinor},              // D: ii, no seventh without k+2
        {{50, 52}, kChordMinor7},         // k+2 held keeps the seventh
        {{49}, 1 | 1 << 7},               // C# lies outside C major: a bare fifth
        {{49, 53}, kChordMajor},          // k+4 gives the major third
        {{48, 53}, 1 | 1 << 5 | 1 << 7},  // k+5: suspended fourth
        {{48, 54}, 1 | 1 << 4 | 1 << 6},  // k+6: flat fifth
        {{57, 61}, kChordMinor},          // A: k+4 lies above the zone, no signal
    };
    for (const Case& c : cases) {
        hold(c.keys);
        detect_chord();
        EXPECT_EQ(chord_state.detectedMask, c.mask) << *c.keys.begin() << " with " << c.keys.size() << " keys";
        EXPECT_EQ(chord_state.rootKey, *c.keys.begin());
    }
}

TEST_F(HarmonyTest, MapToChordFollowsRootAndType)
{
    style_state.chordMode = 2;
    apply(kChordMinor, 2);   // D minor, not inverted
    EXPECT_EQ(map_to_chord(60), 62);
    // 64 is step 4 above C; in a minor chord that becomes step 3, and 60 + 2 + 3 = 65.
    EXPECT_EQ(map_to_chord(64), 65) << "the major third becomes D minor's third";
    EXPECT_EQ(map_to_chord(67), 69);
    apply(kChordMajor, 0);
    EXPECT_EQ(map_to_chord(61), 0) << "no chord tone for C# in a major chord: dropped";
    style_state.chordMode = 3;
    apply(kChordMajor, 9);   // A major lies high: one octave down
    // The root alone would give 60 + 9 = 69. The octave offset is subtracted, so its 12 brings the
    // note down to 57.
    EXPECT_EQ(map_to_chord(60), 57);
    EXPECT_EQ(octave_offset(), 12);
    style_state.chordMode = 0;
    EXPECT_EQ(map_to_chord(61), 61);
}

TEST_F(HarmonyTest, OctaveOffsetByMode)
{
    style_state.chordMode = 1;
    // With a chord track the offset makes a written C land on the track's own root key: 60 + 7 -
    // 12 = 55, 60 + 0 + 12 = 72, and 60 + 5 = 65 without any offset.
    chord_state.chordTrackRootKey = 55;
    EXPECT_EQ(octave_offset(), 12);
    chord_state.chordTrackRootKey = 72;
    EXPECT_EQ(octave_offset(), -12);
    chord_state.chordTrackRootKey = 65;
    EXPECT_EQ(octave_offset(), 0);
    style_state.chordMode = 2;
    chord_state.detectedRootPc = 7;
    chord_state.lastLowestKey = 50;   // inverted, root high
    EXPECT_EQ(octave_offset(), 12);
    chord_state.detectedRootPc = 2;
    EXPECT_EQ(octave_offset(), 0);
    style_state.chordMode = 4;
    style_state.chordZoneEnd = 72;   // a zone of 36 keys
    struct Case {
        int root_key, expected;
    };
    // The key's place in the zone counts as well as its pitch class: 43 and 67 are both G but give
    // 12 and 0, while 54 and 66 are both F# and give 0 and -12. 255 stands for no root key and
    // gives no offset.
    const Case cases[] = {{54, 0}, {40, 0}, {43, 12}, {66, -12}, {67, 0}, {255, 0}};
    for (const Case& c : cases) {
        chord_state.rootKey = static_cast<uint8_t>(c.root_key);
        chord_state.detectedRootPc = static_cast<int8_t>(c.root_key % 12);
        chord_state.lastLowestKey = static_cast<uint8_t>(c.root_key);
        EXPECT_EQ(octave_offset(), c.expected) << c.root_key;
    }
    style_state.chordZoneEnd = 46;   // narrow zone: as chord mode 3
    chord_state.rootKey = 43;
    chord_state.detectedRootPc = 7;
    EXPECT_EQ(octave_offset(), 12);
}

class MapStyleNoteTest : public HarmonyTest {
protected:
    void SetUp() override
    {
        HarmonyTest::SetUp();
        // Despite their names, edit_slot and setting_48 act here as the lowest and highest key of
        // the track, so 0 and 127 leave the whole MIDI range open.
        voice_.edit_slot = 0;
        voice_.setting_48 = 127;
        voice_.channel = -1;
        player_.part = &voice_;
    }
    // map_style_note changes the key in the event itself and returns 0 for a dropped note, which
    // becomes -1 here so that it cannot be mistaken for a key.
    int map(int note, int16_t timing = kMapAtFill, int32_t time = 0)
    {
        uint8_t ev[3] = {0x90, static_cast<uint8_t>(note), 100};
        return map_style_note(&player_, ev, timing, time) != 0 ? ev[1] : -1;
    }
    TrackRecord voice_{};
    TrackPlayer player_{};
};

TEST_F(MapStyleNoteTest, MappingBitsAndKeyRange)
{
    style_state.chordMode = 2;
    apply(kChordMajor, 5);   // F major
    voice_.flags94 = 0;
    EXPECT_EQ(map(64), 64) << "no mapping bits: as written";
    voice_.flags94 = 0x01;
    EXPECT_EQ(map(64), 69);
    EXPECT_EQ(map(61), -1) << "dropped";
    voice_.flags94 = 0x01 | 0x10;
    EXPECT_EQ(map(60), 65) << "other bits of the byte do not count";
    voice_.edit_slot = 48;
    voice_.setting_48 = 60;
    voice_.flags94 = 0x01;
    // Bits 0, 4 and 6 keep both test notes on their pitch classes, so just the range moves them:
    // 72 comes down one octave to 60, and 30 goes up two to 54.
    apply(1 | 1 << 4 | 1 << 6, 0);   // C -5 holds F#
    EXPECT_EQ(map(72), 60);
    EXPECT_EQ(map(30), 54) << "raised by octaves into 48..60";
}

TEST_F(MapStyleNoteTest, TransposeAndSnapFromAChordTrack)
{
    style_state.chordMode = 1;
    chord_state.chordTrackRootKey = 65;
    chord_state.chordTrackWord = (kChordMajor & ~1) << 3;
    voice_.flags94 = 0x20;
    EXPECT_EQ(map(60), 65);
    // Bit 0x02 snaps without transposing: C# goes to D in C major and does not follow the chord
    // track's F.
    voice_.flags94 = 0x02;
    style_state.trackScale = 0;
    EXPECT_EQ(map(61), 62) << "snapped to the chord track's scale";
    style_state.trackScale = 4;
    EXPECT_EQ(map(71), 69);
    EXPECT_EQ(map(70, kMapAtOutput), 69) << "at output scale 0 stands: C major";
}

TEST_F(MapStyleNoteTest, DetectedScaleStandsInFromChordModeTwo)
{
    style_state.chordMode = 2;
    style_state.detectedScale = 4;
    style_state.detectedRoot = 12;
    voice_.flags94 = 0x02;
    EXPECT_EQ(map(71), 69);
    style_state.trackScale = 0x80;   // forced major
    EXPECT_EQ(map(71), 71);
    // The cast turns 0x8004 into a negative 16-bit value with scale 4 in its low bits. F# is not
    // in C pentatonic and goes up to G, even though trackScale still holds the forced major.
    EXPECT_EQ(snap_style_note(66, static_cast<int16_t>(0x8000 | 4), 0), 67) << "bit 15 keeps the given scale";
}

TEST_F(MapStyleNoteTest, DuplicatesInThePendingOutputAreDropped)
{
    voice_.flags94 = 0x01;
    voice_.channel = 0;
    style_state.chordMode = 2;
    // C major on root 0 maps 60 and 64 onto themselves, so the keys compared with the pending
    // nodes are the keys written in the calls.
    apply(kChordMajor, 0);
    OutputNode first{nullptr, 100, midi_word(0x90, 60, 90, 0), nullptr, 0, 0};
    OutputNode off{nullptr, 400, midi_word(0x80, 64, 0, 0), nullptr, 0, 0};
    first.next = &off;
    player_.pending = &first;
    player_.pendingTail = &off;
    EXPECT_EQ(map(64, kMapAtFill, 300), -1) << "a note-off of the same note due later";
    EXPECT_EQ(map(64, kMapAtFill, 500), 64);
    EXPECT_EQ(map(60, kMapAtFill, 50), -1);
    EXPECT_EQ(map(60, kMapAtOutput, 100), 60) << "at output the node being sent is skipped";
    EXPECT_EQ(map(64, kMapAtOutput, 100), -1);
    // As a note-on the node blocks a new note just when it is near: 400 - 380 = 20 is within 24,
    // while 400 - 300 = 100 is not.
    off.word = midi_word(0x90, 64, 90, 0);
    EXPECT_EQ(map(64, kMapAtOutput, 380), -1) << "a note-on within 24 of it";
    EXPECT_EQ(map(64, kMapAtOutput, 300), 64);
    // The nodes are locals of this test but player_ lives on in the fixture, so the list is
    // detached before they go out of scope.
    player_.pending = nullptr;
}

TEST_F(HarmonyTest, ClassifyChordPicksTheSelector)
{
    struct Case {
        int32_t mask;
        int selector;
    };
    // The suspended chord matches none of the six selectors and gives 0, yet selectorRange is 6
    // for it too.
    const Case cases[] = {{kChordDominant7, 1}, {kChordMajor7, 2}, {kChordMajor, 3}, {kChordMinor7, 4},
                          {kChordDiminished, 5}, {kChordMinor, 6}, {kChordSus4, 0}};
    for (const Case& c : cases) {
        classify_chord(c.mask);
        EXPECT_EQ(style_state.selector, c.selector) << c.mask;
        EXPECT_EQ(style_state.selectorRange, 6);
    }
}

}  // namespace harmony_test
