// The general chord recognition of held keys.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "sequencer/style/chord_names.h"
#include "sequencer/style/style_state.h"
#include "sequencer/style/tests/style_fixture.h"

namespace chord_names_test {

using style_test::StyleTest;

class ChordNamesTest : public StyleTest {};

TEST_F(ChordNamesTest, NamesHeldChords)
{
    // Masks count semitones from the root, not from C: D F A C is 0 3 7 10 above D, so 1 + 8 + 128
    // + 1024 = 1161.
    struct Case {
        std::vector<int> keys;
        const char* text;
        int root;
        int32_t mask;
    };
    const Case cases[] = {
        {{60, 64, 67}, "C  Major       ", 0, 145},
        {{64, 67, 72}, "C  Major       ", 0, 145},   // E lowest: the rotation finds C
        {{60, 62, 64, 67, 69}, "C  6/9         ", 0, 0x295},
        {{60, 62, 64, 67, 71}, "C  maj7/9      ", 0, 0x895},   // basic major with two extensions
        {{62, 65, 69, 72}, "D  m 7         ", 2, 1161},
        {{57, 61, 64}, "A  Major       ", 9, 145},
        {{60, 64, 68, 70}, "C  +5 7        ", 0, 0x511},   // 0 4 8 10: basic +5 with a seventh
    };
    for (const Case& c : cases) {
        // The first two cases share their pitch classes, so without this the second would be
        // answered with null from the cache.
        forget_recognized_chord();
        for (int k : c.keys) keys_[k] = 90;
        const char* text = recognize_chord();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.text) << c.keys.front();
        EXPECT_EQ(std::string(text).size(), 15u);
        EXPECT_EQ(chord_state.detectedRootPc, c.root) << c.text;
        EXPECT_EQ(chord_state.detectedMask, c.mask) << c.text;
        // The lowest key is the bass actually held: 64 for E G C, although the root is C.
        EXPECT_EQ(chord_state.lowestKey, c.keys.front());
        for (int k : c.keys) keys_[k] = 0;
    }
}

// Separates the two answers without a name: an empty string for no keys or an unnamed set, and
// null for two keys.
TEST_F(ChordNamesTest, NothingHeldTwoKeysAndRefusedMinorNinth)
{
    const char* empty = recognize_chord();
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    hold({60, 64});
    EXPECT_EQ(recognize_chord(), nullptr);
    // A mask no recognition here would produce, so any write to it shows.
    chord_state.detectedMask = 7;
    hold({60, 61, 63, 67});   // minor with a minor ninth, four pitch classes
    const char* text = recognize_chord();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(chord_state.detectedMask, 7) << "an unnamed set leaves the chord as it was";
}

// The cache compares pitch classes, so a new voicing of C E G counts as unchanged. Releasing all
// keys does not clear it; a different set does get a new name.
TEST_F(ChordNamesTest, CacheAnswersNullForTheSameSet)
{
    hold({60, 64, 67});
    ASSERT_NE(recognize_chord(), nullptr);
    hold({48, 64, 67, 72});   // same pitch classes, another voicing
    EXPECT_EQ(recognize_chord(), nullptr);
    hold({});
    EXPECT_STREQ(recognize_chord(), "");
    hold({60, 64, 67});
    EXPECT_EQ(recognize_chord(), nullptr) << "the cache outlives a release";
    hold({60, 63, 67});
    EXPECT_STREQ(recognize_chord(), "C Minor        ");
}

TEST_F(ChordNamesTest, KeysOutsideTheChordZoneDoNotCount)
{
    // Key 76 is an E. If it counted, the set would be 0 3 4 7 instead of the minor triad 0 3 7.
    style_zone_table[72] = 1;
    style_zone_table[76] = 1;
    hold({60, 63, 67, 72, 76});
    ASSERT_NE(recognize_chord(), nullptr);
    EXPECT_EQ(chord_state.detectedMask, kChordMinor);
    EXPECT_EQ(chord_state.lowestKey, 60);
}

// Calls the naming directly with a pitch-class set and a bass, without held keys or the cache.
// Seen from G the set is 0 4 7 10, so the mask is 1 + 16 + 128 + 1024 = 1169 although B is in the
// bass.
TEST(ChordNameTable, RootFollowsTheRotation)
{
    ChordName name{};
    // Pitch classes of G B D F with B in the bass: dominant seventh on G.
    ASSERT_TRUE(name_chord(1 << 7 | 1 << 11 | 1 << 2 | 1 << 5, 11, name));
    EXPECT_STREQ(name.text, "G  7           ");
    EXPECT_EQ(name.root, 7);
    EXPECT_EQ(name.mask, kChordDominant7);
    EXPECT_FALSE(name_chord(1 << 0 | 1 << 1 | 1 << 2, 0, name)) << "a cluster has no chord";
}

}  // namespace chord_names_test
