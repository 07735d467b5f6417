/*
 * Checks how a converter picks a filter by class name and file type, reads and writes strings
 * through it, and turns one object into another through object filters. The fixture makes a
 * converter of its own current for each test and puts the previous one back afterwards. Streams
 * filled in memory stand for files, their file type steering the choice of filter. Live counters
 * on filters and values show whether a reference was released or an object left behind.
 */
#include "framework/core/converter.h"

#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/memory_stream.h"
#include "framework/core/tests/sample_values.h"

namespace {

// A file filter that counts its live instances, to see who releases it.
class ConvCountedFilter : public UFileFilter {
public:
    // Goes back to 0 only when the last reference to each filter is released, so it tells who
    // still holds one.
    static int live;
    explicit ConvCountedFilter(const char* className, const FFileType& type)
        : UFileFilter(nullptr, className, type) { ++live; }
    ~ConvCountedFilter() override { --live; }
    bool canRead() override { return true; }
    bool canWrite() override { return true; }
};
int ConvCountedFilter::live = 0;

// Turns a CmString into a TvNumber holding its length.
class ConvLengthFilter : public UObjectFilter {
public:
    ConvLengthFilter() : UObjectFilter("CmString", "TvNumber") {}
    // The cast relies on the source class named in the constructor. An empty string is refused,
    // which gives the tests a case where the classes fit but the object does not.
    bool canConvert(CmObject* object) override
    {
        return static_cast<CmString*>(object)->length() > 0;
    }
    // Returns a new object whose reference the caller has to release.
    CmObject* convert(CmObject* object) override
    {
        return new TvNumber(static_cast<CmString*>(object)->length());
    }
};

// A converter of the test's own, current while the test runs; the standard text filter on it.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved first, because constructing a converter makes it the current one.
        previous_ = UConverter::current();
        converter_ = std::make_unique<UConverter>();
        ASSERT_EQ(UConverter::current(), converter_.get());
        ASSERT_TRUE(UConverter::addStandardFilters());
    }
    void TearDown() override
    {
        // Destroying the converter leaves none current, so the previous one is put back after it,
        // not before.
        converter_.reset();
        UConverter::setCurrent(previous_);
    }

    UConverter& converter() { return *converter_; }

    static std::unique_ptr<FMemoryStream> streamOf(const std::vector<char>& bytes, FFileType type)
    {
        auto stream = std::make_unique<FMemoryStream>();
        if (!bytes.empty())
            stream->putBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Writing leaves the position behind the last byte; without the rewind a read would start
        // at the end.
        stream->rewind();
        stream->setFileType(type);
        return stream;
    }

    std::unique_ptr<UConverter> converter_;
    UConverter* previous_ = nullptr;
};

TEST_F(ConverterTest, TheTextFilterAnswersForTextTypesWhateverTheClass)
{
    struct Case {
        FFileType type;
        const char* className;
        bool readable;
    };
    // Either the type code or the extension is enough: TXT matches whatever its case, and txt is
    // accepted beside the unknown code ABCD. The class name does not matter once a type is given,
    // so even TvNumber counts as readable here.
    const Case cases[] = {
        {FFileType("TEXT", nullptr), nullptr, true},
        {FFileType("TEXT", nullptr), "TvNumber", true},
        {FFileType(nullptr, "TXT"), "CmString", true},
        {FFileType("ABCD", "txt"), nullptr, true},
        {FFileType("MIDI", "mid"), "CmString", false},
        {FFileType(), nullptr, false},
    };
    for (const Case& c : cases) {
        FFileType type(c.type);
        EXPECT_EQ(converter().canRead(&type, c.className), c.readable) << c.className;
    }
    // Without a type only the class decides.
    EXPECT_TRUE(converter().canRead(nullptr, "CmString"));
    // Class names, unlike extensions, are compared with their case.
    EXPECT_FALSE(converter().canRead(nullptr, "cmstring"));
    CmString text("abc");
    TvNumber number(1);
    EXPECT_TRUE(converter().canWrite(&text));
    EXPECT_FALSE(converter().canWrite(&number));
    FFileType midi("MIDI", "mid");
    EXPECT_FALSE(converter().canWrite(&text, &midi));
}

TEST_F(ConverterTest, ReadsTextInChunksThatAZeroByteCuts)
{
    struct Case {
        std::vector<char> bytes;
        std::string expected;
    };
    std::vector<char> long300(300, 'x');
    std::vector<char> cut(600, 'y');
    cut[10] = 0;  // cuts the first 255-byte chunk after 10 characters
    // A chunk has 255 bytes, and a zero byte drops the rest of its own chunk only. The 600 bytes
    // split into 255, 255 and 90; the first keeps 10 characters, so 10 + 255 + 90 = 355 remain.
    // The 300 bytes without a zero survive whole, as 255 and 45.
    const Case cases[] = {
        {{'A', 'B', 0, 'C'}, "AB"},
        {long300, std::string(300, 'x')},
        {cut, std::string(10 + 255 + 90, 'y')},
        {{}, ""},
    };
    for (const Case& c : cases) {
        auto stream = streamOf(c.bytes, FFileType("TEXT", "txt"));
        CmObject* object = converter().readObject(stream.get(), "CmString");
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->isA("CmString"));
        EXPECT_EQ(std::string(static_cast<CmString*>(object)->getText()), c.expected);
        object->release();
    }
}

TEST_F(ConverterTest, ARefusedReadLeavesNoObjectBehind)
{
    // Compared after the refused read, so that an instance made for the read and not released
    // would show.
    const int before = TvNumber::live;
    auto text = streamOf({'1', '2'}, FFileType("TEXT", "txt"));
    // The type leads to the text filter, but that one does not fill a TvNumber, so the read fails
    // although canRead accepts this pair.
    EXPECT_EQ(converter().readObject(text.get(), "TvNumber"), nullptr);
    EXPECT_EQ(TvNumber::live, before);
    // Unknown and abstract classes, a type no filter knows, no class name at all.
    text->rewind();
    EXPECT_EQ(converter().readObject(text.get(), "NoSuchClass"), nullptr);
    EXPECT_EQ(converter().readObject(text.get(), "CmContainer"), nullptr);
    EXPECT_EQ(converter().readObject(text.get(), nullptr), nullptr);
    auto midi = streamOf({'M', 'T'}, FFileType("MThd", "mid"));
    EXPECT_EQ(converter().readObject(midi.get(), "CmString"), nullptr);
}

TEST_F(ConverterTest, WritesTheCharactersWithoutTheirEnd)
{
    auto stream = streamOf({}, FFileType("TEXT", "txt"));
    CmString three("abc");
    EXPECT_TRUE(converter().writeObject(&three, stream.get()));
    // Three characters and no terminating zero.
    EXPECT_EQ(stream->size(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->data()), 3), "abc");

    auto empty = streamOf({}, FFileType("TEXT", "txt"));
    CmString nothing;
    // Writing an empty string counts as a failure and leaves the stream untouched.
    EXPECT_FALSE(converter().writeObject(&nothing, empty.get()));
    EXPECT_EQ(empty->size(), 0);
    // The type's filter is the text filter, which takes strings only.
    TvNumber number(5);
    EXPECT_FALSE(converter().writeObject(&number, empty.get()));
    auto midi = streamOf({}, FFileType("MIDI", "mid"));
    EXPECT_FALSE(converter().writeObject(&three, midi.get()));
}

TEST_F(ConverterTest, ListsTheFileTypesAnObjectCanBeWrittenAs)
{
    CmString text("x");
    CmLinkedList* types = converter().fileTypesFor(&text);
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->size(), 1);
    auto* type = static_cast<FFileType*>(types->at(0));
    EXPECT_EQ(type->typeCode(), FFileType::codeOf("TEXT"));
    EXPECT_STREQ(type->extension().getText(), "txt");
    EXPECT_STREQ(type->extension2().getText(), "txt");
    // The list belongs to the caller, who deletes it.
    delete types;
    TvNumber number(1);
    // No writable type gives null, not an empty list, so callers must test the pointer before
    // asking its size.
    EXPECT_EQ(converter().fileTypesFor(&number), nullptr);
}

TEST_F(ConverterTest, TheFirstFilterOfTheClassOrElseOfTheTypeIsFound)
{
    auto* numbers = new ConvCountedFilter("TvNumber", FFileType("NUMB", "num"));
    auto* moreText = new ConvCountedFilter("CmString", FFileType("RTXT", "rtf"));
    ASSERT_TRUE(converter().addFileFilter(numbers));
    ASSERT_TRUE(converter().addFileFilter(moreText));
    FFileType text("TEXT", "txt");
    FFileType rich("RTXT", "rtf");
    FFileType numberType("NUMB", nullptr);
    EXPECT_EQ(converter().findFileFilter("TvNumber", nullptr), numbers);
    EXPECT_EQ(converter().findFileFilter("CmString", &rich), moreText);
    // Another class: the first filter of the type, whatever its class.
    EXPECT_EQ(converter().findFileFilter("TvNumber", &rich), moreText);
    EXPECT_EQ(converter().findFileFilter(nullptr, &numberType), numbers);
    // Two filters serve CmString; the type picks the standard one, as the added filter only knows
    // RTXT.
    EXPECT_NE(converter().findFileFilter("CmString", &text), moreText);
    EXPECT_EQ(converter().findFileFilter(nullptr, nullptr), nullptr);

    TvNumber number(2);
    CmLinkedList* types = converter().fileTypesFor(&number);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->size(), 1);
    delete types;

    // Removal hands the reference back; the converter releases what it still holds.
    EXPECT_TRUE(converter().removeFileFilter(numbers));
    EXPECT_EQ(converter().findFileFilter("TvNumber", nullptr), nullptr);
    // The removed filter is still alive, held by the reference the test now has. Destroying the
    // converter releases the other one, 2 to 1, and the test's own release brings the count to 0.
    EXPECT_EQ(ConvCountedFilter::live, 2);
    converter_.reset();
    EXPECT_EQ(ConvCountedFilter::live, 1);
    numbers->release();
    EXPECT_EQ(ConvCountedFilter::live, 0);
}

TEST_F(ConverterTest, ACloneKeepsItsOwnReferencesAndDoesNotBecomeCurrent)
{
    auto* filter = new ConvCountedFilter("TvNumber", FFileType("NUMB", "num"));
    converter().addFileFilter(filter);
    converter().addObjectFilter(new ConvLengthFilter);
    CmObject* copy = converter().clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(UConverter::current(), converter_.get());
    auto* cloned = static_cast<UConverter*>(copy);
    // The same filter object, not a copy: the clone took a reference of its own, which keeps the
    // filter alive when the original converter goes.
    EXPECT_EQ(cloned->findFileFilter("TvNumber", nullptr), filter);
    converter_.reset();
    EXPECT_EQ(UConverter::current(), nullptr);
    EXPECT_EQ(ConvCountedFilter::live, 1);
    CmString text("four");
    // The filter promises a TvNumber, which is accepted for FShared because a kind of the wanted
    // class is enough.
    CmObject* converted = cloned->convert(&text, "FShared");
    ASSERT_NE(converted, nullptr);
    converted->release();
    copy->release();
    EXPECT_EQ(ConvCountedFilter::live, 0);
}

TEST_F(ConverterTest, ConvertsOnlyThroughAFilterFromTheExactClassToAKindOfTheWantedOne)
{
    CmString text("four");
    EXPECT_EQ(converter().convert(&text, "TvNumber"), nullptr);
    EXPECT_EQ(converter().convert(nullptr, "TvNumber"), nullptr);

    auto* filter = new ConvLengthFilter;
    converter().addObjectFilter(filter);
    EXPECT_EQ(converter().findObjectFilter(&text, "TvNumber"), filter);
    EXPECT_TRUE(converter().canConvert(&text, "CmObject"));
    // A string is not taken as already converted to its own class; without a filter that yields a
    // CmString the answer is false.
    EXPECT_FALSE(converter().canConvert(&text, "CmString"));
    CmString empty;
    EXPECT_FALSE(converter().canConvert(&empty, "TvNumber"));
    TvNumber number(1);
    EXPECT_FALSE(converter().canConvert(&number, "TvNumber"));

    CmObject* converted = converter().convert(&text, "TvNumber");
    ASSERT_NE(converted, nullptr);
    // The length of the text: four characters.
    EXPECT_EQ(static_cast<TvNumber*>(converted)->value, 4);
    converted->release();

    // Without a file filter of its own a class can be read as a string converted into it.
    EXPECT_TRUE(converter().canRead(nullptr, "TvNumber"));
    EXPECT_FALSE(converter().canRead(nullptr, "TvPlain"));
    EXPECT_EQ(converter().readObject(nullptr, "TvNumber"), nullptr);
}

// Runs without the fixture, so it depends on the program's converter being current, which the
// fixture's TearDown restores.
TEST(Converter, TheProgramsConverterIsCurrentAndReadsText)
{
    UConverter* converter = UConverter::current();
    ASSERT_NE(converter, nullptr);
    // The start-up hook may not have run in this test program; the text filter is what it adds.
    FFileType text("TEXT", "txt");
    // Added only if missing, since this converter lives on after the test and would otherwise get
    // a second text filter.
    if (converter->findFileFilter("CmString", &text) == nullptr)
        UConverter::addStandardFilters();
    EXPECT_TRUE(converter->canRead(&text, "CmString"));
    EXPECT_FALSE(converter->canConvert(nullptr, "CmString"));
}

}  // namespace
