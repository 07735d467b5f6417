/*
 * Checks how a kit text becomes a zone map, from single fields up to whole files. Most of the
 * cases are rows of one table: each writes a kit text beside a fixed set of samples, reads it into
 * a fresh map and looks at chosen cells. Separate tests cover the memory used for an extreme
 * sample rate, kit or library names that must yield nothing, and the field readers called directly
 * on an open file. The sample lengths and rates set up in KitFolder are what the expected numbers
 * rest on.
 */
#include "plugins/instruments/kd4/drum_kit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "plugins/instruments/kd4/tests/fixtures.h"

namespace {

using namespace kd4test;

// A test folder with the library's place and a few samples in "samples".
struct KitFolder {
    KitFolder() {
        // The ramp counts up from 1, so a zone's first value tells which frame it starts at. The
        // odd length of 1001 leaves a single frame after a start of 1000.
        dir.write("samples/s.wav", wave({.data = ramp(1001)}));
        // The one stereo file at the host's default rate, so a cell's stereo flag shows whether
        // its zone came from here or from s.wav.
        dir.write("samples/t.wav", wave({.channels = 2, .data = ramp(500, 2)}));
        dir.write("samples/r22.wav", wave({.rate = 22050, .data = ramp(1000)}));
        dir.write("samples/r8.wav", wave({.rate = 8000, .data = ramp(1000)}));
        dir.write("samples/r22s.aif", aiff({.channels = 2, .rate = 22050, .data = ramp(1000, 2)}));
    }
    int32_t read(const std::string& text, ZoneMap& map, double rate = 44100.0) {
        // Each call overwrites the same kit.txt, so the map holds what this text alone describes.
        dir.writeText("kit.txt", text);
        // The library's path serves to find the folder the kit lies in.
        return readKitFile(dir.windows("KD-4.dll").c_str(), "kit.txt", map, rate);
    }
    TempFolder dir;
};

TEST(DrumKit, ReadsKitTextsByTheirRules) {
    KitFolder f;
    const Record kick;
    // Copies the plain record and changes a few fields, so that a case differs from the one known
    // to load just in what it tests.
    auto with = [&](std::function<void(Record&)> change) {
        Record r = kick;
        change(r);
        return r;
    };
    // The same 14 fields as a record on one line, split 3, 5 and 6: fields are counted by their
    // commas, and a line break does not end a record.
    const std::string threeLines = "orb samples,test kit,samples,none,\n1,0,0,\n36,Kick,s.wav,1,127,\n,,,,,,\n";
    // One row of the table: a label for failures, the kit text, the number of zones expected and
    // an optional look into the map, null where the count says enough.
    struct Case {
        const char* what;
        std::string text;
        int32_t zones;
        std::function<void(const ZoneMap&)> check;
    } cases[] = {
        {"a plain zone", kitText({kick}), 1,
         [](const ZoneMap& m) {
             const DrumZone* z = m.cell(36 * 128 + 100);
             // Leaves the lambda on a null cell, before the lines below read through the pointer.
             ASSERT_NE(z, nullptr);
             EXPECT_EQ(z->slot, 0);
             EXPECT_EQ(z->length, 1001);
             EXPECT_FALSE(z->stereo);
             EXPECT_STREQ(z->name, "Kick");
             EXPECT_EQ(z->levelLeft, 1.0);
             // With no key range given, the zone covers its root key alone.
             EXPECT_EQ(m.cell(35 * 128 + 100), nullptr);
             EXPECT_EQ(m.cell(36 * 128 + 0), nullptr);
         }},
        {"a capital header", "Orb samples,test kit,samples,none,\n" + kick.text(), 0, nullptr},
        {"an empty second field", "orb samples,,samples,none,\n" + kick.text(), 0, nullptr},
        {"a record over three lines", threeLines, 1,
         [](const ZoneMap& m) { EXPECT_EQ(m.cell(36 * 128 + 1), m.cell(36 * 128 + 127)); }},
        {"a start of -5 ends the kit",
         kitText({kick, with([](Record& r) { r.start = "-5", r.root = "40"; }), with([](Record& r) { r.root = "41"; })}),
         1, [](const ZoneMap& m) { EXPECT_EQ(m.cell(40 * 128 + 64), nullptr); }},
        {"skipped characters", kitText({with([](Record& r) { r.file = "s-_/.wav", r.name = " K_i-ck"; })}), 1,
         [](const ZoneMap& m) { EXPECT_STREQ(m.cell(36 * 128 + 1)->name, "Kick"); }},
        {"slot 0 ends the kit", kitText({with([](Record& r) { r.slot = "0"; })}), 0, nullptr},
        {"root key 128 ends the kit", kitText({with([](Record& r) { r.root = "128"; })}), 0, nullptr},
        {"a missing sample ends the kit", kitText({with([](Record& r) { r.file = "none.wav"; }), kick}), 0, nullptr},
        {"velocities low above high", kitText({with([](Record& r) { r.velocityLow = "100", r.velocityHigh = "20"; })}),
         1,
         [](const ZoneMap& m) {
             // A low of 100 above a high of 20 is not swapped but dropped for the full range, so
             // both 1 and 127 are filled.
             EXPECT_NE(m.cell(36 * 128 + 1), nullptr);
             EXPECT_NE(m.cell(36 * 128 + 127), nullptr);
         }},
        {"key and velocity ranges",
         kitText({with([](Record& r) { r.keyLow = "30", r.keyHigh = "40", r.velocityLow = "10", r.velocityHigh = "20"; }),
                  with([](Record& r) { r.root = "50", r.keyLow = "30", r.keyHigh = "40"; }),
                  with([](Record& r) { r.root = "60", r.keyLow = "30", r.keyHigh = "200"; })}),
         3,
         [](const ZoneMap& m) {
             // Both ends of the range belong to the zone: keys 30 and 40 are filled, 29 and 41 are
             // not, and the same goes for velocities 10 and 20.
             for (int32_t key : {30, 36, 40}) EXPECT_NE(m.cell(key * 128 + 15), nullptr) << key;
             EXPECT_EQ(m.cell(29 * 128 + 15), nullptr);
             EXPECT_EQ(m.cell(41 * 128 + 15), nullptr);
             // Also shows that the second zone did not take keys 30 to 40, since it would have
             // filled velocity 9 here.
             EXPECT_EQ(m.cell(36 * 128 + 9), nullptr);
             EXPECT_EQ(m.cell(36 * 128 + 21), nullptr);
             // Root 50 lies outside the range 30 to 40, so the range is dropped and the zone keeps
             // key 50 alone.
             EXPECT_NE(m.cell(50 * 128 + 1), nullptr);
             EXPECT_EQ(m.cell(49 * 128 + 1), nullptr);
             // A high key of 200 is no valid key and has the same effect: key 60 alone.
             EXPECT_NE(m.cell(60 * 128 + 1), nullptr);
             EXPECT_EQ(m.cell(61 * 128 + 1), nullptr);
         }},
        {"overlapping zones: the later wins",
         kitText({with([](Record& r) { r.keyLow = "30", r.keyHigh = "40"; }),
                  with([](Record& r) { r.root = "38", r.file = "t.wav", r.keyLow = "38", r.keyHigh = "45"; })}),
         2,
         [](const ZoneMap& m) {
             // Keys 38 to 40 are claimed by both records. The mono zone keeps 37, while 38 has
             // gone to the stereo one that was read later.
             EXPECT_FALSE(m.cell(37 * 128 + 1)->stereo);
             EXPECT_TRUE(m.cell(38 * 128 + 1)->stereo);
             EXPECT_TRUE(m.cell(45 * 128 + 1)->stereo);
         }},
        {"slot 10 sits in the map", kitText({with([](Record& r) { r.slot = "10"; })}), 1,
         [](const ZoneMap& m) { EXPECT_EQ(m.cell(36 * 128 + 1)->slot, 9); }},
        {"levels", kitText({with([](Record& r) { r.left = "8", r.right = "7.99"; }), with([](Record& r) {
                                r.root = "37", r.left = "0", r.right = "1.2.3";
                            })}),
         2,
         [](const ZoneMap& m) {
             // A level has to be above 0 and below 8; otherwise it becomes 1.0, as 8 does here and
             // 0 does for key 37.
             EXPECT_EQ(m.cell(36 * 128 + 1)->levelLeft, 1.0);
             EXPECT_EQ(m.cell(36 * 128 + 1)->levelRight, 7.99);
             EXPECT_EQ(m.cell(37 * 128 + 1)->levelLeft, 1.0);
             // The second point ends the number, so 1.2.3 is read as 1.2.
             EXPECT_EQ(m.cell(37 * 128 + 1)->levelRight, 1.2);
         }},
        {"start and length", kitText({with([](Record& r) { r.start = "100", r.length = "50"; }),
                                      with([](Record& r) { r.root = "37", r.start = "1000", r.length = "99"; }),
                                      with([](Record& r) { r.root = "38", r.length = "2000000000"; })}),
         3,
         [](const ZoneMap& m) {
             const DrumZone* z = m.cell(36 * 128 + 1);
             EXPECT_EQ(z->length, 50);
             // Frame 100 of a ramp that begins at 1 holds 101, and the reader scales 16-bit
             // samples by 1 / 32766.
             EXPECT_EQ(z->data[0], 101.0f / 32766.0f);
             // The length is cut to what the file has left: 1001 - 1000 = 1 frame of the 99 asked
             // for.
             EXPECT_EQ(m.cell(37 * 128 + 1)->length, 1);
             EXPECT_EQ(m.cell(38 * 128 + 1)->length, 1001);
         }},
        {"a start past the end ends the kit", kitText({with([](Record& r) { r.start = "1001"; })}), 0, nullptr},
        {"an eleventh digit ends the field", kitText({with([](Record& r) { r.slot = "00000000001"; })}), 0, nullptr},
        {"a 22050 Hz sample doubles", kitText({with([](Record& r) { r.file = "r22.wav"; }),
                                               with([](Record& r) { r.root = "37", r.file = "r22s.aif"; })}),
         2,
         [](const ZoneMap& m) {
             const DrumZone* mono = m.cell(36 * 128 + 1);
             // From 22050 to 44100 Hz the ratio is 2, so 1000 frames become 2000.
             EXPECT_EQ(mono->length, 2000);
             EXPECT_EQ(mono->data[2], 1.0f / 32766.0f);  // the converter starts half a frame late
             const DrumZone* stereo = m.cell(37 * 128 + 1);
             EXPECT_EQ(stereo->length, 2000);
             // Interleaved, so frame 2 sits at indexes 4 and 5; the source's first frame holds 1
             // on the left and 2 on the right.
             EXPECT_EQ(stereo->data[4], 1.0f / 32766.0f);
             EXPECT_EQ(stereo->data[5], 2.0f / 32766.0f);
         }},
        {"an 8000 Hz sample keeps its rate", kitText({with([](Record& r) { r.file = "r8.wav"; })}), 1,
         [](const ZoneMap& m) { EXPECT_EQ(m.cell(36 * 128 + 1)->length, 1000); }},
        {"an absolute folder", "orb samples,x," + f.dir.windows("samples") + ",x,\n" + kick.text(), 1, nullptr},
        {"cut in the sample's name", kitText({kick}).substr(0, kitText({kick}).find("s.wav") + 3), 0, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new map for each case, so zones left from an earlier row cannot satisfy a check.
        ZoneMap map;
        EXPECT_EQ(f.read(c.text, map), c.zones);
        EXPECT_EQ(map.zoneCount(), c.zones);
        // The checks read through cells without testing most of them for null, so they are skipped
        // when the count is already wrong.
        if (c.check && map.zoneCount() == c.zones) c.check(map);
    }
}

// A damaged rate of one frame a second: converted to 96 kHz, the 1000 frames would need a
// buffer of 384 MB, which the reader must not make for a ratio the converter refuses.
TEST(DrumKit, ARateTheConverterRefusesSizesNoBuffer) {
    KitFolder f;
    f.dir.write("samples/r1.wav", wave({.rate = 1, .data = ramp(1000)}));
    Record r;
    r.file = "r1.wav";
    ZoneMap map;
    rusage before{}, after{};
    // ru_maxrss is the process's peak, so a large buffer shows in the difference even if it was
    // freed before the reader returned.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(f.read(kitText({r}), map, 96000.0), 1);
    getrusage(RUSAGE_SELF, &after);
    ASSERT_NE(map.cell(36 * 128 + 1), nullptr);
    // The zone still loads, with its frames unconverted: 1000 in, 1000 out.
    EXPECT_EQ(map.cell(36 * 128 + 1)->length, 1000);
    EXPECT_EQ(map.cell(36 * 128 + 1)->data.size(), 1000u);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kilobytes
}

TEST(DrumKit, ReadsNothingWithoutItsFileOrLibrary) {
    KitFolder f;
    ZoneMap map;
    // Fills the map first, so that the null cell further down proves a failed read empties it.
    EXPECT_EQ(f.read(kitText({Record{}}), map), 1);
    EXPECT_EQ(readKitFile(f.dir.windows("KD-4.dll").c_str(), "other.txt", map, 44100.0), 0);
    EXPECT_EQ(map.cell(36 * 128 + 1), nullptr);
    EXPECT_EQ(readKitFile("", "kit.txt", map, 44100.0), 0);
    // The file really exists under sub, so the two sub names below are refused for their separator
    // and not for want of a file.
    f.dir.writeText("sub/kit.txt", kitText({Record{}}, "..\\samples"));
    for (const char* elsewhere : {"sub\\kit.txt", "sub/kit.txt", "..\\kit.txt", "C:kit.txt"})
        EXPECT_EQ(readKitFile(f.dir.windows("KD-4.dll").c_str(), elsewhere, map, 44100.0), 0) << elsewhere;
    // A folder name of 600 characters makes the library's path very long; the reader has to answer
    // 0 zones for it.
    const std::string deep = f.dir.windows() + "\\" + std::string(600, 'a') + "\\KD-4.dll";
    EXPECT_EQ(readKitFile(deep.c_str(), "kit.txt", map, 44100.0), 0);
}

TEST(DrumKit, FieldReadersStopWhereTheRulesSay) {
    TempFolder dir;
    // The calls below share one file position, each taking up where the last stopped, so their
    // order has to follow this text.
    dir.writeText("f.txt", "12,-3,5,,abcdefgh,x\n y,  lead,999999999999,1.5,.,");
    PlainFile file(dir.windows("f.txt").c_str());
    ASSERT_TRUE(file.open(PlainFile::modeRead));
    EXPECT_EQ(readKitInt(file), 12);
    EXPECT_EQ(readKitInt(file), -1);  // stops at the minus sign
    // The minus sign was used up by the call before, which leaves a plain 3.
    EXPECT_EQ(readKitInt(file), 3);
    EXPECT_EQ(readKitInt(file), 5);
    EXPECT_EQ(readKitInt(file), -1);  // empty
    // Four characters, the maximum passed below, and the terminator.
    char text[5];
    EXPECT_TRUE(readKitText(file, text, 4));
    EXPECT_STREQ(text, "abcd");  // cut at its maximum; the rest starts the next field
    char rest[64];
    EXPECT_TRUE(readKitText(file, rest, 63));
    EXPECT_STREQ(rest, "efgh");
    EXPECT_TRUE(readKitText(file, rest, 63));
    EXPECT_STREQ(rest, "x y");  // the line break is skipped
    EXPECT_TRUE(readKitText(file, rest, 63));
    EXPECT_STREQ(rest, "lead");  // leading spaces dropped
    // Of twelve nines, eleven are used up here and the field counts as bad, which leaves one digit
    // for the next call.
    EXPECT_EQ(readKitInt(file), -1);  // the eleventh digit
    EXPECT_EQ(readKitInt(file), 9);   // what was left of it
    EXPECT_EQ(readKitReal(file), 1.5);
    // A point with no digits is no number and gives the same -1 as an empty field.
    EXPECT_EQ(readKitReal(file), -1.0);
    EXPECT_FALSE(readKitText(file, rest, 63));  // the end of the file
}

}  // namespace
