/*
 * Exercises the reads, writes, size queries and key deletion of FRegistry against an in-memory
 * store that the fixture selects before each test. Two routes lead to that store: FRegistry calls,
 * which take a root number and an FNPath, and the local helpers, which call plat::reg directly.
 * Writing by one route and checking by the other exposes the exact stored bytes, and lets a test
 * plant data such as text without a terminating zero. Root 1 corresponds to reg::current_user and
 * root 0 to reg::local_machine, so a test that mixes the routes has to name the same tree on both.
 */
#include "framework/core/registry.h"

#include <cstring>
#include <optional>
#include <string>
#include <gtest/gtest.h>
#include "framework/core/path.h"
#include "framework/core/string.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = plat::reg;
using plat::Error;

// Type and exact bytes of one stored value; for a text the bytes include the terminating zero if
// one was stored.
struct RawValue {
    reg::Type type;
    std::string bytes;
};

// The value as the store holds it, read past FRegistry.
std::optional<RawValue> rawValue(reg::KeyRef root, const std::string& key, const std::string& name)
{
    reg::KeyRef k;
    if (reg::open(root, key, reg::Access::Read, &k) != Error::Success)
        return std::nullopt;
    // The size goes in as the buffer's capacity and comes back as the value's length. The final
    // resize cuts the string to that length, so comparisons see the stored bytes without the
    // padding of the 4096-byte buffer.
    RawValue v{reg::Type::None, std::string(4096, '\0')};
    uint32_t size = uint32_t(v.bytes.size());
    const Error e = reg::query(k, name, &v.type, v.bytes.data(), &size);
    reg::close(k);
    if (e != Error::Success)
        return std::nullopt;
    v.bytes.resize(size);
    return v;
}

// Creates the key if needed and stores the bytes exactly as given, adding no terminator. A failed
// ASSERT leaves only this helper, not the calling test, and it requires the void return type.
// Bytes with embedded zeros need a std::string built with an explicit length.
void setRaw(reg::KeyRef root, const std::string& key, const std::string& name, reg::Type type,
            const std::string& bytes)
{
    reg::KeyRef k;
    ASSERT_EQ(reg::create(root, key, reg::Access::ReadWrite, &k), Error::Success);
    ASSERT_EQ(reg::set(k, name, type, bytes.data(), uint32_t(bytes.size())), Error::Success);
    reg::close(k);
}

// Opens the key without creating it, so asking does not alter the store. Any failure to open
// counts as absence.
bool keyExists(reg::KeyRef root, const std::string& key)
{
    reg::KeyRef k;
    if (reg::open(root, key, reg::Access::Read, &k) != Error::Success)
        return false;
    reg::close(k);
    return true;
}

class RegistryTest : public ::testing::Test {
protected:
    // Must come before any registry call. If the switch fails, the fatal assertion keeps gtest
    // from running the test body, so nothing is written to another store.
    void SetUp() override { ASSERT_TRUE(reg::use_memory_store()); }

    // The fixture creates no FRegistry itself; gRegistry has to point to one before a test body
    // runs.
    FRegistry& registry() { return *gRegistry; }
};

// With a folder path the whole text names the key, and reads and writes address that key's default
// value, whose name is empty.
FNPath folderPath(const char* text)
{
    return FNPath(text, FNPath::kFolder);
}

// With a file path the last component is the value's name and the rest is its key. deleteKey
// differs: there the last component belongs to the key.
FNPath filePath(const char* text)
{
    return FNPath(text, FNPath::kFile);
}

}  // namespace

TEST_F(RegistryTest, FolderPathsNameTheDefaultValueAndFilePathsANamedValue)
{
    const FNPath group = folderPath("Software\\A\\Group");
    const FNPath width = filePath("Software\\A\\Group\\Width");
    ASSERT_TRUE(registry().writeString(1, &group, "group text"));
    ASSERT_TRUE(registry().writeDWord(1, &width, 640));

    auto def = rawValue(reg::current_user, "Software\\A\\Group", "");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->type, reg::Type::Text);
    EXPECT_EQ(def->bytes, std::string("group text", 11));  // with its terminating zero
    auto named = rawValue(reg::current_user, "Software\\A\\Group", "Width");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->type, reg::Type::Dword);
    // 640 is 0x280, stored low byte first as 80 02 00 00. The explicit length 4 keeps the two zero
    // bytes, at which a plain literal would end.
    EXPECT_EQ(named->bytes, std::string("\x80\x02\0\0", 4));

    CmString text;
    int32_t value = 0;
    EXPECT_TRUE(registry().readString(1, &group, text));
    EXPECT_STREQ(text.getText(), "group text");
    EXPECT_TRUE(registry().readDWord(1, &width, value));
    EXPECT_EQ(value, 640);
    // Root 0 is another tree.
    EXPECT_FALSE(registry().readString(0, &group, text));
    // The failed read on root 0 must not have created the key as a side effect.
    EXPECT_FALSE(keyExists(reg::local_machine, "Software\\A"));
}

TEST_F(RegistryTest, NumbersAreStoredAsTheirTexts)
{
    // One write and the text it should leave in the store. The lambdas capture nothing, so they
    // convert to the plain function pointer; the terminating zero is added at the comparison.
    struct Case {
        const char* path;
        bool (*write)(const FRegistry&, const FNPath*);
        const char* stored;
    };
    // Floats are stored with six decimals, so -1e-9 loses its digits but keeps its sign as
    // -0.000000. A null string is stored as an empty text, a single zero byte. The first path also
    // needs missing keys created at several levels.
    const Case cases[] = {
        {"Software\\N\\Deep\\Er\\Long",
         [](const FRegistry& r, const FNPath* p) { return r.writeLong(1, p, 600000); }, "600000"},
        {"Software\\N\\Negative",
         [](const FRegistry& r, const FNPath* p) { return r.writeLong(1, p, -42); }, "-42"},
        {"Software\\N\\Half",
         [](const FRegistry& r, const FNPath* p) { return r.writeFloat(1, p, 1.5); }, "1.500000"},
        {"Software\\N\\Quarter",
         [](const FRegistry& r, const FNPath* p) { return r.writeFloat(1, p, 0.25); }, "0.250000"},
        {"Software\\N\\Small",
         [](const FRegistry& r, const FNPath* p) { return r.writeFloat(1, p, -1e-9); },
         "-0.000000"},
        {"Software\\N\\Null",
         [](const FRegistry& r, const FNPath* p) { return r.writeString(1, p, nullptr); }, ""},
    };
    for (const Case& c : cases) {
        const FNPath path = filePath(c.path);
        ASSERT_TRUE(c.write(registry(), &path)) << c.path;
        CmString folder;
        path.getFolder(folder);
        // Splits the file path the way FRegistry should: the folder part is the key and pathString
        // gives the value's name.
        auto raw = rawValue(reg::current_user, folder.getText(), path.pathString().getText());
        ASSERT_TRUE(raw) << c.path;
        EXPECT_EQ(raw->type, reg::Type::Text) << c.path;
        EXPECT_EQ(raw->bytes, std::string(c.stored) + '\0') << c.path;
    }

    const FNPath huge = filePath("Software\\N\\Huge");
    double back = 0.0;
    // With six decimals 1e300 takes 308 characters: 301 digits, the point and six zeros. Reading
    // it back shows that neither direction cuts a long number text.
    ASSERT_TRUE(registry().writeFloat(1, &huge, 1e300));
    ASSERT_TRUE(registry().readFloat(1, &huge, back));
    EXPECT_DOUBLE_EQ(back, 1e300);
}

TEST_F(RegistryTest, NumberTextsAreParsedLikeTheClassicReaders)
{
    struct Case {
        const char* text;
        int32_t longValue;  // 7 when the text holds no integer: the target keeps its value
        double floatValue;
    };
    // The integer reader stops at the first character that does not fit, so 2.75 gives 2 and the
    // text after -17 is ignored. 99999999999 exceeds 2147483647 and leaves the integer target
    // alone, while the float reader takes it.
    const Case cases[] = {
        {"42", 42, 42.0},
        {"  -17 apples", -17, -17.0},
        {"+8", 8, 8.0},
        {"2.75", 2, 2.75},
        {"not a number", 7, 0.0},
        {"", 7, 0.0},
        {"99999999999", 7, 99999999999.0},  // outside the 32-bit range
    };
    const FNPath path = filePath("Software\\P\\Value");
    for (const Case& c : cases) {
        ASSERT_TRUE(registry().writeString(1, &path, c.text));
        // Starting both at 7 separates an untouched target from one set to zero: for a text
        // without a number the integer stays 7, but the float becomes 0.
        int32_t longValue = 7;
        double floatValue = 7.0;
        // True means that a text was found and read, not that it held a number; a caller has to
        // preset the target to notice the difference.
        EXPECT_TRUE(registry().readLong(1, &path, longValue)) << c.text;
        EXPECT_EQ(longValue, c.longValue) << c.text;
        EXPECT_TRUE(registry().readFloat(1, &path, floatValue)) << c.text;
        EXPECT_DOUBLE_EQ(floatValue, c.floatValue) << c.text;
    }
    int32_t untouched = 5;
    double untouchedFloat = 5.0;
    // A missing value, unlike an unparsable text, returns false, and here the float target is left
    // alone too.
    const FNPath absent = filePath("Software\\P\\Absent");
    EXPECT_FALSE(registry().readLong(1, &absent, untouched));
    EXPECT_FALSE(registry().readFloat(1, &absent, untouchedFloat));
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(untouchedFloat, 5.0);
}

TEST_F(RegistryTest, StringsWithoutTerminatorAreReadWhole)
{
    setRaw(reg::local_machine, "Software\\K\\Directories", "wav", reg::Type::Text, "C:\\Audio");
    // The 28 bytes are 23 characters of path, a zero and four more bytes, with no zero at the end.
    // The read has to stop at the inner zero and drop the rest.
    setRaw(reg::local_machine, "Software\\K\\Directories", "longer", reg::Type::Text,
           std::string("C:\\A much longer folder\0junk", 28));
    const FNPath wav = filePath("Software\\K\\Directories\\wav");
    const FNPath longer = filePath("Software\\K\\Directories\\longer");
    CmString text;
    ASSERT_TRUE(registry().readString(0, &wav, text));
    EXPECT_STREQ(text.getText(), "C:\\Audio");
    ASSERT_TRUE(registry().readString(0, &longer, text));
    EXPECT_STREQ(text.getText(), "C:\\A much longer folder");
}

TEST_F(RegistryTest, ValueSizeIsTheLongestValueOfTheKey)
{
    const FNPath shortValue = filePath("Software\\S\\Short");
    const FNPath longValue = filePath("Software\\S\\Long");
    const std::string ten(10, 'a');
    const std::string threeHundred(300, 'b');
    ASSERT_EQ(registry().writeBinary(1, &shortValue, ten.data(), 10), 10);
    ASSERT_EQ(registry().writeBinary(1, &longValue, threeHundred.data(), 300), 300);
    // The short value holds 10 bytes, yet the answer is 300, the longest in its key. The result is
    // thus an upper bound for a buffer, not the length of the named value; a missing key gives 0.
    EXPECT_EQ(registry().valueSize(1, &shortValue), 300);
    EXPECT_EQ(registry().valueSize(1, &longValue), 300);
    const FNPath missing = filePath("Software\\Missing\\Value");
    EXPECT_EQ(registry().valueSize(1, &missing), 0);

    char buffer[300] = {};
    // The read returns the 10 bytes actually stored, not the buffer's capacity. The 300-byte read
    // below shows that an exact fit is accepted.
    EXPECT_EQ(registry().readBinary(1, &shortValue, buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer, 10), ten);
    EXPECT_EQ(registry().readValue(1, &longValue, buffer, sizeof buffer, FRegistry::kAnyType), 300);
}

TEST_F(RegistryTest, ValuesOfTheWrongTypeOrSizeAreRefusedAndChangeNothing)
{
    const FNPath binary = filePath("Software\\W\\Binary");
    const FNPath shortWord = filePath("Software\\W\\ShortWord");
    const FNPath text = filePath("Software\\W\\Text");
    ASSERT_EQ(registry().writeBinary(1, &binary, "\x01\x02\x03\x04\x05\x06", 6), 6);
    // Plants a Dword of three bytes, so that the size check can fail while the type is right.
    setRaw(reg::current_user, "Software\\W", "ShortWord", reg::Type::Dword, "\x01\x02\x03");
    ASSERT_TRUE(registry().writeString(1, &text, "hello"));

    CmString string("kept");
    EXPECT_FALSE(registry().readString(1, &binary, string));
    EXPECT_STREQ(string.getText(), "kept");

    int32_t word = 99;
    EXPECT_FALSE(registry().readDWord(1, &shortWord, word));  // three bytes
    EXPECT_FALSE(registry().readDWord(1, &binary, word));     // another type
    EXPECT_EQ(word, 99);

    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(registry().readBinary(1, &text, buffer, sizeof buffer), 0);  // a string
    // Six stored bytes do not fit into five, and no partial copy is made: the buffer must still be
    // all x afterwards.
    EXPECT_EQ(registry().readBinary(1, &binary, buffer, 5), 0);            // one byte too small
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, 'x'));
    EXPECT_EQ(registry().readBinary(1, &binary, nullptr, 6), 0);

    // Null data and a negative count are refused before the store changes, so the six bytes
    // written earlier must still be there.
    EXPECT_EQ(registry().writeBinary(1, &binary, nullptr, 4), 0);
    EXPECT_EQ(registry().writeBinary(1, &binary, "ab", -1), 0);
    auto raw = rawValue(reg::current_user, "Software\\W", "Binary");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->bytes, "\x01\x02\x03\x04\x05\x06");
}

TEST_F(RegistryTest, DwordsRoundTripWithTheirSign)
{
    const FNPath path = filePath("Software\\D\\Value");
    for (int32_t value : {0, 1, -1, INT32_MIN, INT32_MAX}) {
        ASSERT_TRUE(registry().writeDWord(1, &path, value));
        // 12345 is not among the tested values, so a read that reports success without setting the
        // target is caught.
        int32_t back = 12345;
        ASSERT_TRUE(registry().readDWord(1, &path, back));
        EXPECT_EQ(back, value);
    }
}

TEST_F(RegistryTest, DeleteKeyRemovesAFolderTreeButAFilePathOnlyALeaf)
{
    // Creating the deepest keys also creates Top and A above them, which gives the tree two
    // branches and up to three levels below Top.
    for (const char* key :
         {"Software\\T\\Top\\A\\A1", "Software\\T\\Top\\A\\A2\\Deep", "Software\\T\\Top\\B"})
        setRaw(reg::current_user, key, "v", reg::Type::Text, "x");
    setRaw(reg::current_user, "Software\\T\\Top", "", reg::Type::Text, "default");

    const FNPath topAsFile = filePath("Software\\T\\Top");
    EXPECT_FALSE(registry().deleteKey(1, &topAsFile));  // has subkeys: refused, no recursion
    EXPECT_TRUE(keyExists(reg::current_user, "Software\\T\\Top\\A\\A1"));
    // B has no subkeys, so even a file path may delete it, although it holds a value.
    const FNPath leaf = filePath("Software\\T\\Top\\B");
    EXPECT_TRUE(registry().deleteKey(1, &leaf));
    EXPECT_FALSE(keyExists(reg::current_user, "Software\\T\\Top\\B"));

    const FNPath top = folderPath("Software\\T\\Top");
    // Only direct subkeys count: B is gone and A remains, while A1 and A2 below A are not
    // included.
    EXPECT_EQ(registry().subkeyCount(1, &top), 1);
    EXPECT_TRUE(registry().deleteKey(1, &top));
    EXPECT_FALSE(keyExists(reg::current_user, "Software\\T\\Top"));
    EXPECT_TRUE(keyExists(reg::current_user, "Software\\T"));
    EXPECT_FALSE(registry().deleteKey(1, &top));  // nothing left to delete
    EXPECT_EQ(registry().subkeyCount(1, &top), 0);
}

TEST_F(RegistryTest, SubkeyNamesOfTheBufferSizeStopTheTreeDeletion)
{
    // The limits are 127 characters, which still pass, and 128, which do not. The Child below each
    // name forces the deletion to descend through the long-named key.
    const std::string fits(127, 'f');
    const std::string tooLong(128, 'g');
    setRaw(reg::current_user, "Software\\L\\Fits\\" + fits + "\\Child", "v", reg::Type::Text, "x");
    setRaw(reg::current_user, "Software\\L\\Long\\" + tooLong + "\\Child", "v", reg::Type::Text,
           "x");

    const FNPath fitsPath = folderPath("Software\\L\\Fits");
    EXPECT_TRUE(registry().deleteKey(1, &fitsPath));
    EXPECT_FALSE(keyExists(reg::current_user, "Software\\L\\Fits"));

    const FNPath longPath = folderPath("Software\\L\\Long");
    // The deletion reports failure, and the key with the long name survives together with its
    // child.
    EXPECT_FALSE(registry().deleteKey(1, &longPath));
    EXPECT_TRUE(keyExists(reg::current_user, "Software\\L\\Long\\" + tooLong + "\\Child"));
}

TEST_F(RegistryTest, RootsOutsideTheTableAndNullPathsFailWithoutTouchingTheRegistry)
{
    // Both trees get a readable value, so a bad root number that fell through to either of them
    // would make a read succeed or a delete take effect.
    setRaw(reg::current_user, "Software\\R", "Value", reg::Type::Text, std::string("1", 2));
    setRaw(reg::local_machine, "Software\\R", "Value", reg::Type::Text, std::string("1", 2));
    // Text of the whole registry, compared again at the end to reveal any write or deletion that
    // slipped through.
    const std::string before = reg::process_registry()->text();
    const FNPath value = filePath("Software\\R\\Value");
    const FNPath key = folderPath("Software\\R");
    for (int32_t root : {2, -1, 3}) {
        CmString text("kept");
        int32_t number = 7;
        double real = 7.0;
        char buffer[16];
        EXPECT_FALSE(registry().readString(root, &value, text));
        EXPECT_FALSE(registry().readLong(root, &value, number));
        EXPECT_FALSE(registry().readFloat(root, &value, real));
        EXPECT_FALSE(registry().readDWord(root, &value, number));
        // kAnyType rules out a type mismatch as the reason for the 0, leaving only the root.
        EXPECT_EQ(registry().readValue(root, &value, buffer, sizeof buffer, FRegistry::kAnyType),
                  0);
        EXPECT_EQ(registry().valueSize(root, &value), 0);
        EXPECT_EQ(registry().subkeyCount(root, &key), 0);
        EXPECT_FALSE(registry().writeString(root, &value, "x"));
        EXPECT_FALSE(registry().writeLong(root, &value, 1));
        EXPECT_FALSE(registry().writeFloat(root, &value, 1.0));
        EXPECT_FALSE(registry().writeDWord(root, &value, 1));
        EXPECT_EQ(registry().writeBinary(root, &value, "x", 1), 0);
        EXPECT_FALSE(registry().deleteKey(root, &key));
        EXPECT_STREQ(text.getText(), "kept");
        EXPECT_EQ(number, 7);
    }
    CmString text;
    // Root 1 is valid here, so these calls fail because of the null path alone.
    EXPECT_FALSE(registry().readString(1, nullptr, text));
    EXPECT_FALSE(registry().writeString(1, nullptr, "x"));
    EXPECT_FALSE(registry().deleteKey(1, nullptr));
    EXPECT_EQ(registry().subkeyCount(1, nullptr), 0);
    EXPECT_EQ(reg::process_registry()->text(), before);
}
