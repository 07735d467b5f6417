/*
 * Checks the FFileType value class and the places that use it. The first tests build types
 * directly and look at how codes and extensions are stored, copied and compared. The fixture tests
 * then work on static registries, one of types searched by extension and one of detector functions
 * asked about raw bytes, so they need those cleared around them. The last tests write a type
 * through FArchive into an FMemoryStream, rewind it and read it back, and check the type that a
 * stream itself carries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include "framework/core/archive.h"
#include "framework/core/file_type.h"
#include "framework/core/memory_stream.h"

namespace {

// Packs four characters with the first in the lowest byte, so code('A', 'B', 0, 0) is 0x4241. The
// uint8_t casts keep a character above 127 from being sign-extended over the higher bytes.
uint32_t code(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Every test starts and ends with empty registries.
class FileTypeRegistry : public ::testing::Test {
protected:
    void SetUp() override { FFileType::clearRegistries(); }
    // The registries are static, so whatever a test registered would otherwise still answer in the
    // next one.
    void TearDown() override { FFileType::clearRegistries(); }
};

TEST(FileType, KeepsFourCodeBytesAndLowerCaseExtensions)
{
    const FFileType wave("WAVE", "WAV", "wav", "Wave File");
    EXPECT_EQ(wave.typeCode(), code('W', 'A', 'V', 'E'));
    EXPECT_STREQ(wave.extension().getText(), "wav");
    EXPECT_STREQ(wave.extension2().getText(), "wav");
    EXPECT_STREQ(wave.description().getText(), "Wave File");
    EXPECT_TRUE(wave.isKnown());

    // A short code is filled up with zero bytes, a longer one is cut after four, and a null one
    // gives 0.
    EXPECT_EQ(FFileType("AB", nullptr).typeCode(), code('A', 'B', 0, 0));
    EXPECT_EQ(FFileType("AIFFC", nullptr).typeCode(), code('A', 'I', 'F', 'F'));
    EXPECT_EQ(FFileType(nullptr, nullptr).typeCode(), 0u);

    FFileType type;
    EXPECT_FALSE(type.isKnown());
    // The setter lowers the case just as the constructor does, and a second extension alone is
    // enough to make the type known.
    type.setExtension2("MiD");
    EXPECT_STREQ(type.extension2().getText(), "mid");
    EXPECT_TRUE(type.isKnown());
    // Only A to Z change: bytes from 0x80 up stay as they are.
    type.setExtension("\xC4X");
    EXPECT_STREQ(type.extension().getText(), "\xC4x");
}

TEST(FileType, CopyAndAssignmentTakeAllFourFields)
{
    const FFileType aiff("AIFF", "aif", "aiff", "AIFF File");
    FFileType copy(aiff);
    // Starts with a code and an extension of its own, so the assignment has to overwrite them and
    // not just fill empty fields.
    FFileType assigned("X", "x");
    assigned = aiff;
    for (const FFileType* t : {&copy, &assigned}) {
        EXPECT_EQ(t->typeCode(), aiff.typeCode());
        EXPECT_STREQ(t->extension().getText(), "aif");
        EXPECT_STREQ(t->extension2().getText(), "aiff");
        EXPECT_STREQ(t->description().getText(), "AIFF File");
    }
}

TEST(FileType, MatchesByCodeThenFirstThenSecondExtension)
{
    struct Case {
        FFileType a;
        FFileType b;
        bool match;
    };
    // Equal codes settle the match at once. Otherwise first is compared with first and second with
    // second, never crosswise, and two absent values do not count as equal.
    const Case cases[] = {
        {{"WAVE", "wav", "wav"}, {"RIFF", "wav", nullptr}, true},    // other code, same extension
        {{"WAVE", "a", nullptr}, {"WAVE", "b", nullptr}, true},      // same code decides
        {{"WAVE", "a", nullptr}, {"RIFF", "b", nullptr}, false},
        {{nullptr, "aif", "aiff"}, {nullptr, "aifc", "aiff"}, true},  // second extension
        {{nullptr, "aif", nullptr}, {nullptr, "aifc", "aif"}, false}, // no pair of seconds
        {{nullptr, nullptr, "mid"}, {nullptr, "mid", nullptr}, false}, // first against second
        {{nullptr, nullptr, "mid"}, {nullptr, nullptr, "mid"}, true},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FFileType::matches(c.a, c.b), c.match)
            << c.a.extension().getText() << "/" << c.a.extension2().getText() << " vs "
            << c.b.extension().getText() << "/" << c.b.extension2().getText();
        // The member form is asked with the operands swapped, which also shows that the rule is
        // symmetric.
        EXPECT_EQ(c.b.matches(c.a), c.match);
    }
}

TEST_F(FileTypeRegistry, FindByExtensionAnswersTheFirstKnownMatchingType)
{
    EXPECT_EQ(FFileType::findByExtension("wav"), nullptr);  // nothing registers by itself

    // This type has the right code but no extension, so the search must pass over it although it
    // was registered first. Of the two later types with "wav" the earlier one wins.
    ASSERT_TRUE(FFileType::registerType(FFileType("WAVE", nullptr, nullptr, "Not known")));
    ASSERT_TRUE(FFileType::registerType(FFileType("WAVE", "wav", nullptr, "Wave File")));
    ASSERT_TRUE(FFileType::registerType(FFileType("RIFF", "wav", nullptr, "Second")));
    ASSERT_TRUE(FFileType::registerType(FFileType("AIFF", "aif", "aiff", "AIFF File")));

    // The query is in capitals while the stored extension is in small letters, so the search has
    // to ignore case.
    const FFileType* wave = FFileType::findByExtension("WAV");
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->description().getText(), "Wave File");
    const FFileType* aiff = FFileType::findByExtension("aiff");
    ASSERT_NE(aiff, nullptr);
    EXPECT_STREQ(aiff->description().getText(), "AIFF File");
    EXPECT_EQ(FFileType::findByExtension("mid"), nullptr);
    EXPECT_EQ(FFileType::findByExtension(nullptr), nullptr);

    FFileType::clearRegistries();
    EXPECT_EQ(FFileType::findByExtension("wav"), nullptr);
}

// These live at namespace scope because the detectors return their addresses, and the test
// compares those addresses after the detector has returned.
const FFileType kMidi("MIDI", "mid", nullptr, "MIDI File");
const FFileType kOther("OTHR", "oth", nullptr, "Other");
int gSilentCalls = 0;

const FFileType* silentDetector(const unsigned char*, int32_t)
{
    ++gSilentCalls;
    return nullptr;
}

const FFileType* midiDetector(const unsigned char* bytes, int32_t count)
{
    // The count is tested first, since building the string reads four bytes whatever the count is.
    return count >= 4 && std::string(reinterpret_cast<const char*>(bytes), 4) == "MThd" ? &kMidi : nullptr;
}

const FFileType* otherDetector(const unsigned char*, int32_t)
{
    // Accepts any data, so a detector registered after this one would not be reached.
    return &kOther;
}

TEST_F(FileTypeRegistry, DetectAsksTheDetectorsInOrderUntilOneAnswers)
{
    const char midi[] = "MThd\0\0\0\6";
    // With no detector registered there is nobody to ask, so even good data gives null.
    EXPECT_EQ(FFileType::detect(midi, 8), nullptr);
    EXPECT_FALSE(FFileType::registerDetector(nullptr));
    ASSERT_TRUE(FFileType::registerDetector(&silentDetector));
    ASSERT_TRUE(FFileType::registerDetector(&midiDetector));
    ASSERT_TRUE(FFileType::registerDetector(&otherDetector));

    // The counter is a global that clearRegistries does not know, so it is set back by hand. One
    // detect call must then raise it to exactly 1.
    gSilentCalls = 0;
    EXPECT_EQ(FFileType::detect(midi, 8), &kMidi);
    EXPECT_EQ(gSilentCalls, 1);
    // The first two detectors decline these bytes, so the question reaches the third.
    EXPECT_EQ(FFileType::detect("RIFF", 4), &kOther);
    // otherDetector would answer even here, so the null result shows that missing data and a zero
    // count are turned away before its answer counts.
    EXPECT_EQ(FFileType::detect(nullptr, 8), nullptr);
    EXPECT_EQ(FFileType::detect(midi, 0), nullptr);
}

TEST(FileType, ArchiveRoundTripKeepsEveryField)
{
    FFileType wave("WAVE", "wav", "wave", "Wave File");
    FMemoryStream stream;
    {
        // The writing archive ends with this block, before the stream's size and bytes are
        // examined.
        FArchive out(stream, false);
        ASSERT_TRUE(wave.write(out));
    }
    // int32 code, then three strings of int32 length (with the zero) and bytes.
    const std::string expected = std::string("WAVE", 4) + std::string("\x04\0\0\0wav\0", 8) +
                                 std::string("\x05\0\0\0wave\0", 9) + std::string("\x0A\0\0\0Wave File\0", 14);
    // The parts add up to 4 + 8 + 9 + 14 = 35 bytes. The size is asserted first because the next
    // line reads that many bytes from the stream.
    ASSERT_EQ(stream.size(), int32_t(expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), expected.size()), expected);

    // Writing left the position at the end, and reading has to begin at the first byte.
    stream.rewind();
    FFileType back("X", "old", "older", "Old");
    FArchive in(stream, false);
    EXPECT_TRUE(back.read(in));
    EXPECT_EQ(back.typeCode(), wave.typeCode());
    EXPECT_STREQ(back.extension().getText(), "wav");
    EXPECT_STREQ(back.extension2().getText(), "wave");
    EXPECT_STREQ(back.description().getText(), "Wave File");
}

TEST(FileType, ReadingAnEmptyTypeClearsTheOldFields)
{
    FFileType empty;
    FMemoryStream stream;
    {
        FArchive out(stream, false);
        ASSERT_TRUE(empty.write(out));
    }
    // The code and three empty strings (a string without text is an int32 0).
    EXPECT_EQ(stream.size(), 16);
    stream.rewind();
    // Filled beforehand, so that empty strings in the stream must replace old text and not merely
    // be skipped.
    FFileType back("WAVE", "wav", "wav", "Wave File");
    FArchive in(stream, false);
    EXPECT_TRUE(back.read(in));
    EXPECT_EQ(back.typeCode(), 0u);
    EXPECT_FALSE(back.isKnown());
    EXPECT_EQ(back.description().length(), 0);
}

TEST(FileType, StreamsCarryACopyOfTheirType)
{
    FMemoryStream stream;
    EXPECT_FALSE(stream.fileType().isKnown());
    FFileType wave("WAVE", "wav", nullptr, "Wave File");
    stream.setFileType(wave);
    // Changing the original after it was handed over must not reach the stream, which keeps "wav".
    wave.setExtension("changed");
    EXPECT_STREQ(stream.fileType().extension().getText(), "wav");

    // The caller owns the clone, and the smart pointer deletes it. The clone has to bring the file
    // type along with it.
    std::unique_ptr<FMemoryStream> copy(static_cast<FMemoryStream*>(stream.clone()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->fileType().typeCode(), code('W', 'A', 'V', 'E'));
    EXPECT_STREQ(copy->fileType().description().getText(), "Wave File");
}

}  // namespace
