/*
 * Checks FDefaults, a named and versioned list of typed entries, and FDefaultPool, which holds
 * such groups and the auto-savers and moves them to and from the registry and archives. Small
 * helper classes supply object values, hand-built group images and a record of change notices.
 * Values go from the setters into entries, then to a memory stream or an in-memory registry; a
 * pool that reads them back fills entries its groups already have. A pool gets its name from load,
 * which must therefore come before save. Damaged data must leave the target as it was.
 */
#include "framework/core/defaults.h"

#include <optional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "platform/registry/registry.h"

// A small archived value, standing for an object entry's object and for an auto-saver.
class DefaultsTestPoint : public CmObject {
    CM_DECLARE_CLASS(DefaultsTestPoint, CmObject)
public:
    DefaultsTestPoint() = default;
    DefaultsTestPoint(int32_t x, int32_t y) : x(x), y(y) {}
    DefaultsTestPoint(const DefaultsTestPoint& other) = default;
    ~DefaultsTestPoint() override = default;

    // Both numbers go into locals first, so a stream that ends after the first one leaves x and y
    // as they were. The tests with cut archives depend on this.
    bool read(FArchive& archive) override
    {
        int32_t a = 0;
        int32_t b = 0;
        if (!archive.stream()->getLong(a) || !archive.stream()->getLong(b))
            return false;
        x = a;
        y = b;
        return !archive.hasError();
    }
    bool write(FArchive& archive) override
    {
        return archive.stream()->putLong(x) && archive.stream()->putLong(y) && !archive.hasError();
    }

    int32_t x = 0;
    int32_t y = 0;
};
// Gives the class a record under its own name, through which an archive can make a new point when
// it reads an object entry.
CM_DEFINE_CLASS(DefaultsTestPoint, 0);

// A second saver class with a text state.
class DefaultsTestNote : public CmObject {
    CM_DECLARE_CLASS(DefaultsTestNote, CmObject)
public:
    DefaultsTestNote() = default;
    explicit DefaultsTestNote(const char* text) : text(text) {}
    DefaultsTestNote(const DefaultsTestNote& other) = default;
    ~DefaultsTestNote() override = default;

    bool read(FArchive& archive) override { return text.read(archive); }
    bool write(FArchive& archive) override { return text.write(archive); }

    CmString text;
};
CM_DEFINE_CLASS(DefaultsTestNote, 0);

// The archived form of a group written from parts, so that tests can make groups that the
// setters never make (twin names, foreign elements).
class DefaultsTestGroupImage : public CmObject {
    CM_DECLARE_CLASS(DefaultsTestGroupImage, CmObject)
public:
    // The list owns its elements, so the tests can add entries with new and leave their release to
    // the image.
    DefaultsTestGroupImage() { entries.setOwnsObjects(true); }
    DefaultsTestGroupImage(const DefaultsTestGroupImage& other) = default;
    ~DefaultsTestGroupImage() override = default;

    // Version, name and entries must stay in this order, because the bytes are read back by an
    // FDefaults and not by this class. That is also why the image has no read of its own.
    bool write(FArchive& archive) override
    {
        return archive.stream()->putLong(version) && name.write(archive) && entries.write(archive);
    }

    int32_t version = 0;
    CmString name;
    CmLinkedList entries;
};
CM_DEFINE_CLASS(DefaultsTestGroupImage, 0);

namespace {

namespace reg = plat::reg;
using plat::Error;

// Counts the change notices a subject sends.
class ChangeRecorder : public CmObject {
public:
    // The tests never copy a recorder, so there is nothing to clone.
    CmObject* clone() const override { return nullptr; }
    void update(CmObject* subject, int32_t code) override { notices.push_back({subject, code}); }

    // The subject is borrowed and serves for comparing addresses; a notice does not keep it alive.
    struct Notice {
        CmObject* subject;
        int32_t code;
    };
    std::vector<Notice> notices;
};

// Reads a value straight from the store below the current user, past the classes under test. Text
// comes back with its terminating zero, so the number 3 is two bytes; another type comes back as
// "type " and its number. A missing key or value gives nullopt, which a test can tell from an
// empty text.
std::optional<std::string> rawText(const std::string& key, const std::string& name)
{
    reg::KeyRef k;
    if (reg::open(reg::current_user, key, reg::Access::Read, &k) != Error::Success)
        return std::nullopt;
    std::string bytes(4096, '\0');
    // Goes in as the capacity of the buffer and comes back as the number of bytes stored, to which
    // the string is cut below.
    uint32_t size = uint32_t(bytes.size());
    reg::Type type = reg::Type::None;
    const Error e = reg::query(k, name, &type, bytes.data(), &size);
    // Closed before the result is looked at, so the failing path does not leave the key open.
    reg::close(k);
    if (e != Error::Success)
        return std::nullopt;
    bytes.resize(size);
    return type == reg::Type::Text ? bytes : "type " + std::to_string(uint32_t(type));
}

// Stores exactly the bytes given, so a caller that wants a terminated text must count the zero in,
// as in std::string("99", 3). A failed ASSERT leaves this helper but not the test that called it,
// and it needs the void return type.
void setRaw(const std::string& key, const std::string& name, reg::Type type,
            const std::string& bytes)
{
    reg::KeyRef k;
    ASSERT_EQ(reg::create(reg::current_user, key, reg::Access::ReadWrite, &k), Error::Success);
    ASSERT_EQ(reg::set(k, name, type, bytes.data(), uint32_t(bytes.size())), Error::Success);
    reg::close(k);
}

// The entries in list order, as name:type.
std::string layout(const FDefaults& group)
{
    std::string text;
    for (int32_t i = 0; i < group.entries().size(); ++i) {
        const auto* entry = static_cast<const FDefaultEntry*>(group.entries().at(i));
        text += std::string(entry->name().getText()) + ":" + std::to_string(entry->type()) + " ";
    }
    return text;
}

// Takes all bytes of the stream, wherever its position stands. The explicit length keeps the zero
// bytes that archives are full of.
std::string streamString(const FMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.data()), std::size_t(stream.size()));
}

class DefaultsTest : public ::testing::Test {
protected:
    // GoogleTest runs this before each test of the fixture. The registry then lives in memory, so
    // the tests neither read nor change the real settings of the user.
    void SetUp() override { ASSERT_TRUE(reg::use_memory_store()); }
};

}  // namespace

TEST_F(DefaultsTest, GroupsAreFoundByNameAndKeepTheVersionTheyWereMadeWith)
{
    FDefaultPool pool;
    FDefaults* first = pool.getGroup("X", 3);
    ASSERT_NE(first, nullptr);
    // The name alone decides which group is found. The version 5 asked for here is ignored, since
    // the group was already made with 3.
    EXPECT_EQ(pool.getGroup("X", 5), first);
    EXPECT_EQ(first->version(), 3);
    FDefaults* other = pool.getGroup("Y", 0);
    EXPECT_NE(other, first);
    EXPECT_EQ(pool.groups().size(), 2);
    EXPECT_EQ(pool.groups().at(0), first);
    ASSERT_NE(gDefaultPool, nullptr);
}

TEST_F(DefaultsTest, SettersTakeTheTypeOfTheLastValueAndGettersNeverCreate)
{
    FDefaults group("G", 0);
    EXPECT_TRUE(group.setInt("A", 5));
    EXPECT_EQ(group.getInt("A"), 5);
    // A setter with another type turns the existing entry over instead of adding a twin: A goes
    // from integer to string to double and the list still has one entry. A getter of the wrong
    // type then answers as if the entry were missing, with 0 or null.
    EXPECT_TRUE(group.setString("A", "text"));
    EXPECT_EQ(group.getInt("A"), 0);
    EXPECT_STREQ(group.getString("A"), "text");
    EXPECT_TRUE(group.setString("A", "again"));
    EXPECT_STREQ(group.getString("A"), "again");
    EXPECT_TRUE(group.setDouble("A", 0.5));
    EXPECT_EQ(group.getString("A"), nullptr);
    EXPECT_EQ(group.getDouble("A"), 0.5);
    EXPECT_EQ(group.entries().size(), 1);

    EXPECT_EQ(group.getInt("Missing"), 0);
    EXPECT_EQ(group.getDouble("Missing"), 0.0);
    EXPECT_EQ(group.getString("Missing"), nullptr);
    EXPECT_EQ(group.getObject("Missing"), nullptr);
    EXPECT_EQ(group.findEntry("Missing"), nullptr);
    EXPECT_EQ(group.entries().size(), 1);
}

TEST_F(DefaultsTest, NamesFollowTheProgramWideCaseRule)
{
    FDefaults group("G", 0);
    group.setInt("Width", 1);
    EXPECT_EQ(group.findEntry("WIDTH"), nullptr);
    // The rule is a static setting shared by all CmString comparisons, so it is switched back
    // below before the last checks; otherwise the tests that run later would compare names without
    // case.
    CmString::setCaseSensitive(false);
    EXPECT_EQ(group.findEntry("WIDTH"), group.findEntry("Width"));
    // Finds the entry named Width under the relaxed rule and overwrites it, which is why one entry
    // with the value 2 remains.
    group.setInt("WIDTH", 2);
    CmString::setCaseSensitive(true);
    EXPECT_EQ(group.entries().size(), 1);
    EXPECT_EQ(group.getInt("Width"), 2);
}

TEST_F(DefaultsTest, EveryChangeThroughTheGroupIsAnnouncedWithCode1)
{
    FDefaults group("G", 0);
    ChangeRecorder recorder;
    ASSERT_TRUE(group.addDependent(&recorder));
    group.setInt("A", 1);
    group.setDouble("B", 2.0);
    group.setString("C", "c");
    group.setObject("D", new DefaultsTestPoint(1, 2));
    group.setObject("A", nullptr);        // removes the integer entry
    group.setObject("Nowhere", nullptr);  // nothing to remove, still announced
    // Ends the link while both objects exist. The recorder is declared after the group and so is
    // destroyed first, and the group should not be left with a pointer to it.
    group.removeDependent(&recorder);

    // Six setter calls give six notices, including the call that found nothing to remove.
    ASSERT_EQ(recorder.notices.size(), 6u);
    for (const auto& notice : recorder.notices) {
        EXPECT_EQ(notice.subject, &group);
        EXPECT_EQ(notice.code, 1);
    }
    EXPECT_EQ(layout(group), "B:2 C:3 D:1 ");
    // Reading a value must not count as a change, so the number of notices stays at six.
    group.getInt("B");
    EXPECT_EQ(recorder.notices.size(), 6u);
}

TEST_F(DefaultsTest, ObjectEntriesOwnTheirObjectAndAnswerOnlyForItsKind)
{
    FDefaults group("G", 0);
    auto* point = new DefaultsTestPoint(300, 200);
    // From here on the group owns the point. The getters hand out that same pointer, not a copy,
    // so a caller must not release it.
    group.setObject("Location", point);
    EXPECT_EQ(group.getObject("Location"), point);
    EXPECT_EQ(group.getObject("Location", "DefaultsTestPoint"), point);
    // The kind asked for may be a base class of the stored object. A class that is not among its
    // bases gives null, although the entry exists, as the findEntry check shows.
    EXPECT_EQ(group.getObject("Location", "CmObject"), point);
    EXPECT_EQ(group.getObject("Location", "CmString"), nullptr);
    EXPECT_NE(group.findEntry("Location"), nullptr);

    group.setObject("Location", point);  // the same pointer: kept, not released
    EXPECT_EQ(static_cast<DefaultsTestPoint*>(group.getObject("Location"))->x, 300);
    group.setObject("Location", new DefaultsTestPoint(1, 1));  // the old one is released
    EXPECT_EQ(static_cast<DefaultsTestPoint*>(group.getObject("Location"))->x, 1);
    group.setInt("Location", 4);
    EXPECT_EQ(group.getObject("Location"), nullptr);
}

TEST_F(DefaultsTest, CopiesOfGroupsAndPoolsOwnTheirOwnValues)
{
    FDefaultPool pool;
    FDefaults* group = pool.getGroup("G", 2);
    group->setString("S", "one");
    group->setObject("O", new DefaultsTestPoint(1, 2));
    pool.addAutoSaver(group, 4);
    auto* copy = static_cast<FDefaultPool*>(pool.clone());
    ASSERT_NE(copy, nullptr);
    // The originals change after the clone was made; a string or point shared by the two pools
    // would show the new value in the copy.
    group->setString("S", "two");
    static_cast<DefaultsTestPoint*>(group->getObject("O"))->x = 9;

    ASSERT_EQ(copy->groups().size(), 1);
    auto* copied = static_cast<FDefaults*>(copy->groups().at(0));
    EXPECT_NE(copied, group);
    EXPECT_EQ(copied->version(), 2);
    EXPECT_STREQ(copied->getString("S"), "one");
    EXPECT_EQ(static_cast<DefaultsTestPoint*>(copied->getObject("O"))->x, 1);
    ASSERT_EQ(copy->autoSavers().size(), 1);
    EXPECT_EQ(static_cast<FAutoSaver*>(copy->autoSavers().at(0))->id(), 4);
    // The copied pool has a saver record of its own, but that record still refers to the original
    // object. Savers point at objects that live elsewhere and do not own them, unlike groups,
    // which are copied with their values.
    EXPECT_EQ(static_cast<FAutoSaver*>(copy->autoSavers().at(0))->object(), group);
    copy->release();  // the sanitizers see any value released twice
}

namespace {
// Reads a group from the archived image; the result of readContents.
bool readImage(DefaultsTestGroupImage& image, FDefaults& group)
{
    // Only the contents are written and read here, not a reference to an object by its class. This
    // is what lets bytes written from an image be read as an FDefaults.
    FMemoryStream stream;
    FArchive out(stream, true);
    if (!out.writeContents(image))
        return false;
    // Writing leaves the position at the end of the stream, so without this step the reader would
    // find nothing.
    stream.rewind();
    FArchive in(stream, false);
    return in.readContents(group);
}
}  // namespace

TEST_F(DefaultsTest, SortingIsByNameStableAndLeavesASortedListAlone)
{
    DefaultsTestGroupImage image;
    image.name = "Twins";
    // The values 1, 2 and 3 mark the order of insertion, so that the two entries named B can be
    // told apart after sorting.
    image.entries.add(new FDefaultEntry("B", int32_t(1)));
    image.entries.add(new FDefaultEntry("A", int32_t(2)));
    image.entries.add(new FDefaultEntry("B", int32_t(3)));
    image.entries.add(new FDefaultEntry("AB", 0.5));
    FDefaults group;
    ASSERT_TRUE(readImage(image, group));
    ASSERT_EQ(layout(group), "B:0 A:0 B:0 AB:2 ");
    group.sortEntries();
    EXPECT_EQ(layout(group), "A:0 AB:2 B:0 B:0 ");
    // The twins keep their order, 1 before 3, so a lookup by name, which takes the first match,
    // gives the same answer before and after sorting.
    EXPECT_EQ(static_cast<FDefaultEntry*>(group.entries().at(2))->getInt(), 1);
    EXPECT_EQ(static_cast<FDefaultEntry*>(group.entries().at(3))->getInt(), 3);
    EXPECT_EQ(group.getInt("B"), 1);

    // Remembers the addresses, because the names alone could not show whether the two entries
    // named B had changed places.
    const CmObject* before[4];
    for (int32_t i = 0; i < 4; ++i)
        before[i] = group.entries().at(i);
    group.sortEntries();
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(group.entries().at(i), before[i]);
}

TEST_F(DefaultsTest, SameLayoutComparesNamesAndTypesAfterSorting)
{
    struct Side {
        const char* name;
        int32_t type;  // 0 integer, 2 double, 3 string
    };
    struct Case {
        std::vector<Side> left;
        std::vector<Side> right;
        bool same;
    };
    // The first row has the same entries in reverse order and still matches. The others differ in
    // one way each: the type of A, the number of entries, a name. Two empty groups match as well.
    const Case cases[] = {
        {{{"A", 0}, {"B", 3}}, {{"B", 3}, {"A", 0}}, true},
        {{{"A", 2}, {"B", 3}}, {{"B", 3}, {"A", 0}}, false},
        {{{"A", 0}}, {{"A", 0}, {"B", 0}}, false},
        {{{"A", 0}}, {{"C", 0}}, false},
        {{}, {}, true},
    };
    for (const Case& c : cases) {
        FDefaults left("L", 0);
        FDefaults right("R", 0);
        // Both sides are filled by one loop. The pairs hold pointers, so that the groups declared
        // above are filled and not copies of them.
        for (auto [groups, sides] : {std::pair{&left, &c.left}, std::pair{&right, &c.right}})
            for (const Side& side : *sides) {
                if (side.type == 0)
                    groups->setInt(side.name, 1);
                else if (side.type == 2)
                    groups->setDouble(side.name, 1.0);
                else
                    groups->setString(side.name, "x");
            }
        EXPECT_EQ(left.hasSameLayout(right), c.same) << layout(left) << "/ " << layout(right);
    }
}

TEST_F(DefaultsTest, MergeTakesOnlyEntriesWithAPartnerOfTheSameNameAndType)
{
    FDefaults mine("G", 0);
    mine.setInt("A", 1);
    mine.setInt("B", 2);
    FDefaults other("G", 0);
    other.setInt("B", 7);
    other.setInt("C", 9);
    other.setDouble("A", 4.5);
    // Kept to show that the merge moves the entry object itself from one group to the other,
    // rather than copying its value.
    const CmObject* movedB = other.findEntry("B");

    // B has a partner of the same name and type, so its 7 replaces the 2. C has no partner, and A
    // is a double there but an integer here, so both stay behind in the other group.
    EXPECT_TRUE(mine.mergeEntries(other));
    EXPECT_EQ(layout(mine), "A:0 B:0 ");
    EXPECT_EQ(mine.getInt("A"), 1);
    EXPECT_EQ(mine.getInt("B"), 7);
    EXPECT_EQ(mine.findEntry("B"), movedB);
    EXPECT_EQ(layout(other), "C:0 A:2 ");
    EXPECT_EQ(other.getDouble("A"), 4.5);
}

TEST_F(DefaultsTest, TakeEntriesReplacesAllEntriesAndEmptiesTheOther)
{
    FDefaults mine("G", 0);
    mine.setInt("Old", 1);
    FDefaults other("G", 0);
    other.setString("Z", "z");
    other.setInt("Y", 2);
    EXPECT_TRUE(mine.takeEntries(other));
    EXPECT_EQ(layout(mine), "Z:3 Y:0 ");
    EXPECT_EQ(other.entries().size(), 0);
    // A group that takes from itself must not clear its own list first and then find nothing to
    // take.
    EXPECT_TRUE(mine.takeEntries(mine));
    EXPECT_EQ(layout(mine), "Z:3 Y:0 ");
}

TEST_F(DefaultsTest, GroupsRoundTripThroughAnArchive)
{
    FDefaults group("Settings", 4);
    // One entry of each of the four types, so each form in which a value is archived is written
    // and read once.
    group.setInt("Count", -3);
    group.setDouble("Ratio", 0.125);
    group.setString("Title", "Lumisel");
    group.setObject("Where", new DefaultsTestPoint(300, 200));
    FMemoryStream stream;
    FArchive out(stream, true);
    ASSERT_TRUE(out.writeContents(group));

    stream.rewind();
    // Starts without a name, version or entries of its own; all three come from the archive.
    FDefaults back;
    FArchive in(stream, false);
    ASSERT_TRUE(in.readContents(back));
    EXPECT_STREQ(back.name().getText(), "Settings");
    EXPECT_EQ(back.version(), 4);
    EXPECT_EQ(layout(back), "Count:0 Ratio:2 Title:3 Where:1 ");
    EXPECT_EQ(back.getInt("Count"), -3);
    EXPECT_EQ(back.getDouble("Ratio"), 0.125);
    EXPECT_STREQ(back.getString("Title"), "Lumisel");
    // The reader has made a new point through the class record, so its fields are compared and not
    // its address.
    auto* where = static_cast<DefaultsTestPoint*>(back.getObject("Where", "DefaultsTestPoint"));
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->x, 300);
    EXPECT_EQ(where->y, 200);
}

TEST_F(DefaultsTest, DamagedGroupArchivesChangeNothing)
{
    FDefaults source("Settings", 1);
    source.setInt("Count", 5);
    source.setString("Title", "abc");
    FMemoryStream stream;
    FArchive out(stream, true);
    ASSERT_TRUE(out.writeContents(source));
    const std::string bytes = streamString(stream);

    // Cut at every byte: never a crash, and a group that reports failure is unchanged.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // Name, version and entry all differ from the archived ones, so a partial read shows up
        // whichever part it has reached.
        FDefaults target("Kept", 9);
        target.setInt("Mine", 1);
        std::string part = bytes.substr(0, cut);
        // The stream ends after cut bytes. The loop starts with an empty stream and stops one byte
        // short of the whole, so each of these reads has to fail.
        FMemoryStream in(part.data(), int32_t(part.size()));
        FArchive archive(in, false);
        EXPECT_FALSE(archive.readContents(target)) << cut;
        EXPECT_STREQ(target.name().getText(), "Kept") << cut;
        EXPECT_EQ(target.version(), 9) << cut;
        EXPECT_EQ(layout(target), "Mine:0 ") << cut;
    }

    // A list element that is not an entry.
    DefaultsTestGroupImage image;
    image.name = "Foreign";
    image.entries.add(new FDefaultEntry("A", int32_t(1)));
    // The good entry A stands before the foreign element. A reader that took entries over one by
    // one would already have changed the group when it meets the point.
    image.entries.add(new DefaultsTestPoint(1, 2));
    FDefaults target("Kept", 9);
    target.setInt("Mine", 1);
    EXPECT_FALSE(readImage(image, target));
    EXPECT_STREQ(target.name().getText(), "Kept");
    EXPECT_EQ(layout(target), "Mine:0 ");
}

TEST_F(DefaultsTest, EntriesRefuseUnknownTypeCodesAndStringsThatAreNoStrings)
{
    // name "A", then a type code; the value parts follow.
    auto entryBytes = [](int32_t type, const std::string& value) {
        // Builds the bytes of an entry by hand in the order an entry reads them: name, type code
        // as int32, value. This allows codes and lengths that no setter would produce.
        FMemoryStream stream;
        FArchive out(stream, false);
        CmString name("A");
        name.write(out);
        stream.putLong(type);
        stream.putBytes(value.data(), int32_t(value.size()));
        return streamString(stream);
    };
    struct Case {
        int32_t type;
        std::string value;
    };
    // The codes 4 and -1 lie just outside the known range of 0 to 3. The other two rows have a
    // valid code but one byte too few, 3 of 4 for the integer and 7 of 8 for the double.
    const Case cases[] = {
        {4, std::string(4, '\0')},
        {-1, std::string(4, '\0')},
        {0, std::string(3, '\0')},  // truncated integer
        {2, std::string(7, '\0')},  // truncated double
    };
    for (const Case& c : cases) {
        std::string bytes = entryBytes(c.type, c.value);
        FMemoryStream in(bytes.data(), int32_t(bytes.size()));
        FArchive archive(in, false);
        // Valid before the read, so that the checks below can see that neither name nor value was
        // touched.
        FDefaultEntry entry("Kept", int32_t(7));
        EXPECT_FALSE(entry.read(archive)) << c.type;
        EXPECT_STREQ(entry.name().getText(), "Kept");
        EXPECT_EQ(entry.getInt(), 7);
    }

    // A string entry whose reference holds a point.
    DefaultsTestGroupImage image;
    image.name = "Strings";
    auto* disguised = new FDefaultEntry("S", new DefaultsTestPoint(1, 2));
    image.entries.add(disguised);
    FMemoryStream stream;
    FArchive out(stream, true);
    ASSERT_TRUE(out.writeContents(image));
    std::string bytes = streamString(stream);
    // The type code 1 of the entry sits right after its name "S" (int32 2, 'S', 0).
    const std::string marker("\x02\0\0\0S\0\x01\0\0\0", 10);
    // The marker takes 4 + 2 + 4 = 10 bytes: the length 2, which counts the terminating zero, then
    // the name, then the type code. The code therefore begins at offset 6 from the match.
    const std::size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Turns the object entry into a string entry while its reference still leads to a point. The
    // reader must check the class of the object it gets before using it as a string, and refuse
    // the whole group.
    bytes[at + 6] = 3;
    FMemoryStream in(bytes.data(), int32_t(bytes.size()));
    FArchive archive(in, false);
    FDefaults target("Kept", 0);
    EXPECT_FALSE(archive.readContents(target));
    EXPECT_STREQ(target.name().getText(), "Kept");
}

TEST_F(DefaultsTest, SavedGroupsUseTheRegistryLayout)
{
    FDefaultPool pool;
    FDefaults* app = pool.getGroup("GApplication", 0);
    app->setInt("Auto Save Interval", 600000);
    app->setDouble("Ratio", 0.25);
    app->setString("Title", "Song");
    // Null for a name that has no entry adds nothing, so no value of this name is expected in the
    // registry.
    app->setObject("Nothing", nullptr);
    FDefaults* paths = pool.getGroup("Default Paths", 7);
    paths->setString("Project Path", "");
    paths->setInt("Sub\\Level", 3);  // a backslash in a name lands one key deeper
    pool.getGroup("UFileSelector", 0)->setObject("Location", new DefaultsTestPoint(300, 200));

    // Besides reading, load gives the pool the two names that save builds its key from. The second
    // name becomes the level above the pool name, as the key below shows.
    ASSERT_TRUE(pool.load("Lumora", "Second"));  // an empty registry: nothing to take
    EXPECT_STREQ(pool.name().getText(), "Lumora");
    EXPECT_EQ(app->getInt("Auto Save Interval"), 600000);
    ASSERT_TRUE(pool.save());

    const std::string key = "Software\\Korvanell\\Second\\Lumora";
    EXPECT_EQ(rawText(key + "\\GApplication", ""), std::string("0", 2));
    // Numbers are stored as decimal text and the byte counts include the terminating zero:
    // "600000" takes 6 + 1 = 7 bytes.
    EXPECT_EQ(rawText(key + "\\GApplication", "Auto Save Interval"), std::string("600000", 7));
    // A double is written with six decimals, so 0.25 becomes "0.250000", 8 characters and the
    // zero.
    EXPECT_EQ(rawText(key + "\\GApplication", "Ratio"), std::string("0.250000", 9));
    EXPECT_EQ(rawText(key + "\\GApplication", "Title"), std::string("Song", 5));
    // The version of the group is kept as text in its own key, next to the values of its entries.
    // Loading compares it before it takes anything.
    EXPECT_EQ(rawText(key + "\\Default Paths", ""), std::string("7", 2));
    EXPECT_EQ(rawText(key + "\\Default Paths", "Project Path"), std::string("", 1));
    EXPECT_EQ(rawText(key + "\\Default Paths\\Sub", "Level"), std::string("3", 2));
    // An object has no text form and is stored as a binary value holding its archive; rawText
    // names that type by its number, 3.
    EXPECT_EQ(rawText(key + "\\UFileSelector", "Location"), "type 3");
    // The value for the auto-savers lies in the pool's own key and is written even though this
    // pool has none.
    EXPECT_EQ(rawText(key, "AutoSavers"), "type 3");

    // Without a second name the pool key sits directly under the company key.
    FDefaultPool plain;
    plain.getGroup("G", 0)->setInt("A", 1);
    plain.load("Plain", nullptr);
    ASSERT_TRUE(plain.save());
    EXPECT_EQ(rawText("Software\\Korvanell\\Plain\\G", "A"), std::string("1", 2));
}

TEST_F(DefaultsTest, LoadingTakesStoredValuesIntoTheEntriesThatExist)
{
    {
        FDefaultPool saved;
        FDefaults* group = saved.getGroup("G", 0);
        group->setInt("Width", 640);
        group->setDouble("Zoom", 1.5);
        group->setString("Name", "stored");
        group->setObject("Where", new DefaultsTestPoint(12, 34));
        group->setInt("OnlyStored", 1);
        // Nothing is stored yet, so this load changes no entry; it is needed because a pool
        // without a name refuses to save.
        saved.load("Pool", "");
        ASSERT_TRUE(saved.save());
    }
    FDefaultPool pool;
    FDefaults* group = pool.getGroup("G", 0);
    // The defaults differ from the stored values, so each entry shows where its value came from.
    group->setInt("Width", 350);
    group->setDouble("Zoom", 1.0);
    group->setString("Name", "default");
    group->setObject("Where", new DefaultsTestPoint(0, 0));
    group->setInt("NotStored", 5);
    ASSERT_TRUE(pool.load("Pool", ""));

    EXPECT_EQ(group->getInt("Width"), 640);
    EXPECT_EQ(group->getDouble("Zoom"), 1.5);
    EXPECT_STREQ(group->getString("Name"), "stored");
    auto* where = static_cast<DefaultsTestPoint*>(group->getObject("Where", "DefaultsTestPoint"));
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->x, 12);
    EXPECT_EQ(where->y, 34);
    EXPECT_EQ(group->getInt("NotStored"), 5);
    // The entries that the program has set up decide what is read. A stored value without an entry
    // is passed over and does not create one.
    EXPECT_EQ(group->findEntry("OnlyStored"), nullptr);
    EXPECT_EQ(layout(*group), "Width:0 Zoom:2 Name:3 Where:1 NotStored:0 ");
}

namespace {
// An object without a class record of its own: archived under the root's name, it cannot be
// made again when read.
class UnregisteredThing : public CmObject {
public:
    CmObject* clone() const override { return new UnregisteredThing; }
};
}  // namespace

TEST_F(DefaultsTest, StoredValuesThatCannotBeReadLeaveTheirEntries)
{
    {
        FDefaultPool saved;
        FDefaults* group = saved.getGroup("G", 0);
        // The value is written without trouble, and the failure comes when it is read and no such
        // object can be made.
        group->setObject("Unknown", new UnregisteredThing);
        saved.load("Pool", nullptr);
        ASSERT_TRUE(saved.save());
    }
    const std::string key = "Software\\Korvanell\\Pool\\G";
    ASSERT_EQ(rawText(key, "Unknown"), "type 3");
    // These values are added after the save, because a save replaces the whole tree and would
    // remove them.
    setRaw(key, "Width", reg::Type::Binary, "\x01\x02");             // not a text
    setRaw(key, "Height", reg::Type::Text, std::string("tall", 5));  // no number
    setRaw(key, "Where", reg::Type::Binary, "garbage bytes");        // no archive
    setRaw(key, "Title", reg::Type::Dword, std::string("\x01\0\0\0", 4));
    FDefaultPool pool;
    // The version 0 matches the one just saved. With another version the group would be skipped as
    // a whole and the damaged values would never be looked at.
    FDefaults* group = pool.getGroup("G", 0);
    group->setInt("Width", 350);
    group->setInt("Height", 200);
    group->setObject("Where", new DefaultsTestPoint(5, 6));
    group->setObject("Unknown", new DefaultsTestPoint(7, 8));
    group->setString("Title", "kept");
    // Five values cannot be used, yet the load reports success: an unreadable value costs its own
    // entry the update and nothing else.
    ASSERT_TRUE(pool.load("Pool", nullptr));
    EXPECT_EQ(group->getInt("Width"), 350);
    EXPECT_EQ(group->getInt("Height"), 200);
    EXPECT_STREQ(group->getString("Title"), "kept");
    for (auto [name, x] : {std::pair{"Where", 5}, std::pair{"Unknown", 7}}) {
        auto* point = static_cast<DefaultsTestPoint*>(group->getObject(name, "DefaultsTestPoint"));
        ASSERT_NE(point, nullptr) << name;
        EXPECT_EQ(point->x, x) << name;
    }
}

TEST_F(DefaultsTest, AGroupStoredWithAnotherVersionIsNotLoaded)
{
    // Ends in a backslash because the group appends its own name to the path it is given.
    const std::string base = "Software\\Korvanell\\Pool\\";
    setRaw(base + "G", "", reg::Type::Text, std::string("2", 2));
    setRaw(base + "G", "A", reg::Type::Text, std::string("99", 3));
    setRaw(base + "Unversioned", "A", reg::Type::Text, std::string("99", 3));
    setRaw(base + "Wordy", "", reg::Type::Text, std::string("two", 4));
    setRaw(base + "Wordy", "A", reg::Type::Text, std::string("99", 3));
    // The four names stand for the ways a version can fail to match 3: it is 2, it is not there,
    // it is no number, or the whole key is missing. A stored 99 must not reach A in any of them.
    for (const char* name : {"G", "Unversioned", "Wordy", "Missing"}) {
        FDefaults group(name, 3);
        group.setInt("A", 1);
        EXPECT_FALSE(group.loadFromRegistry(base.c_str())) << name;
        EXPECT_EQ(group.getInt("A"), 1) << name;
    }
    // The same stored data with the right version is taken, which shows that the refusals above
    // came from the version and not from the path or the value.
    FDefaults matching("G", 2);
    matching.setInt("A", 1);
    EXPECT_TRUE(matching.loadFromRegistry(base.c_str()));
    EXPECT_EQ(matching.getInt("A"), 99);
}

TEST_F(DefaultsTest, SavingReplacesTheWholeOldTree)
{
    // Stands for a group that an earlier run stored and this pool does not know. It lies two keys
    // deep, so removing it takes more than deleting single values.
    setRaw("Software\\Korvanell\\Pool\\Stale\\Deeper", "x", reg::Type::Text, std::string("1", 2));
    FDefaultPool pool;
    pool.getGroup("G", 0)->setInt("A", 1);
    pool.load("Pool", nullptr);
    ASSERT_TRUE(pool.save());
    EXPECT_FALSE(rawText("Software\\Korvanell\\Pool\\Stale\\Deeper", "x"));
    EXPECT_TRUE(rawText("Software\\Korvanell\\Pool\\G", "A"));
}

namespace {
// The callbacks are plain functions that cannot carry a target of their own, so they share this
// log. It is created on first use and so does not depend on the order in which static objects are
// set up.
std::vector<int>& callbackLog()
{
    static std::vector<int> log;
    return log;
}
void beforeSaveOne()
{
    callbackLog().push_back(1);
}
void beforeSaveTwo()
{
    callbackLog().push_back(2);
}
void afterLoadThree()
{
    callbackLog().push_back(3);
}
void beforeSaveFromStartup()
{
    callbackLog().push_back(0);
}
// Registers its callback while static objects are being constructed, before main runs. This is why
// its 0 comes ahead of the callbacks that the test adds.
FDefaultsSaveHook startupHook(beforeSaveFromStartup);
}  // namespace

TEST_F(DefaultsTest, CallbacksRunInRegistrationOrderAndOnlyForANamedPool)
{
    // Saves made by other tests run the startup hook too and leave zeros in the log.
    callbackLog().clear();
    ASSERT_TRUE(FDefaultPool::onBeforeSave(beforeSaveOne));
    ASSERT_TRUE(FDefaultPool::addSaveHook(beforeSaveTwo));
    ASSERT_TRUE(FDefaultPool::onBeforeSave(beforeSaveOne));
    ASSERT_TRUE(FDefaultPool::onAfterLoad(afterLoadThree));
    EXPECT_FALSE(FDefaultPool::onAfterLoad(nullptr));

    FDefaultPool pool;
    pool.getGroup("G", 0)->setInt("A", 1);
    // A pool that was never loaded has no name. Its save must fail before it runs a callback or
    // touches the registry, so the whole store is compared as text.
    const std::string before = reg::process_registry()->text();
    EXPECT_FALSE(pool.save());
    EXPECT_TRUE(callbackLog().empty());
    EXPECT_EQ(reg::process_registry()->text(), before);

    ASSERT_TRUE(pool.load("Pool", nullptr));
    // The callback runs although nothing was stored under this name, since the load itself
    // succeeded.
    EXPECT_EQ(callbackLog(), (std::vector<int>{3}));
    ASSERT_TRUE(pool.save());
    // The 3 is left from the load. The save adds 0 from startup and then 1, 2, 1: both ways of
    // registering feed one list, and a function registered twice is called twice.
    EXPECT_EQ(callbackLog(), (std::vector<int>{3, 0, 1, 2, 1}));
}

namespace {
// Writes the saver records of a pool and answers the bytes.
std::string saverBytes(FDefaultPool& pool)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    EXPECT_TRUE(pool.writeAutoSavers(archive));
    return streamString(stream);
}

// The bytes are taken by value, which gives the stream a writable buffer that lives until the read
// is done.
bool readSavers(FDefaultPool& pool, std::string bytes)
{
    FMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    return pool.readAutoSavers(archive);
}
}  // namespace

TEST_F(DefaultsTest, AutoSaversAreRestoredByClassAndIdPastRecordsOfNoSaver)
{
    DefaultsTestNote gone("no longer registered");
    DefaultsTestNote note("recent documents");
    DefaultsTestPoint point(10, 20);
    DefaultsTestPoint otherId(30, 40);
    FDefaultPool writer;
    // No saver in the reading pool has this class with the id 5, so the reader must step over a
    // whole record to reach the next one.
    writer.addAutoSaver(&gone, 5);
    writer.addAutoSaver(&note, 0);
    writer.addAutoSaver(&point, 0);
    writer.addAutoSaver(&otherId, 1);
    writer.addAutoSaver(nullptr, 2);  // not recorded
    EXPECT_EQ(writer.autoSavers().size(), 4);
    const std::string bytes = saverBytes(writer);

    // No saver takes the first record; the records after it still reach theirs, the first
    // saver of a class and id taking each record.
    DefaultsTestNote noteBack("");
    DefaultsTestPoint pointBack(0, 0);
    DefaultsTestPoint secondOfSameId(0, 0);
    DefaultsTestPoint idOne(0, 0);
    FDefaultPool reader;
    // The order differs from that of the writer: the saver with id 1 comes before those with id 0.
    // A reader that matched by position would give the points each other's state.
    reader.addAutoSaver(&noteBack, 0);
    reader.addAutoSaver(&idOne, 1);
    reader.addAutoSaver(&pointBack, 0);
    reader.addAutoSaver(&secondOfSameId, 0);
    ASSERT_TRUE(readSavers(reader, bytes));
    EXPECT_STREQ(noteBack.text.getText(), "recent documents");
    EXPECT_EQ(idOne.x, 30);
    EXPECT_EQ(idOne.y, 40);
    EXPECT_EQ(pointBack.x, 10);
    EXPECT_EQ(pointBack.y, 20);
    // The record for a point with id 0 went to pointBack, which was added first, and is not handed
    // out a second time.
    EXPECT_EQ(secondOfSameId.x, 0);
}

TEST_F(DefaultsTest, DamagedSaverRecordsRestoreNothing)
{
    DefaultsTestNote note("first");
    DefaultsTestPoint point(10, 20);
    FDefaultPool writer;
    writer.addAutoSaver(&note, 0);
    writer.addAutoSaver(&point, 0);
    const std::string bytes = saverBytes(writer);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        DefaultsTestNote noteBack("kept");
        DefaultsTestPoint pointBack(0, 0);
        FDefaultPool reader;
        reader.addAutoSaver(&noteBack, 0);
        reader.addAutoSaver(&pointBack, 0);
        // Some cuts leave the first record complete and damage just the second. The note must
        // still be kept, so the records have to be checked to the end before the first saver is
        // changed.
        EXPECT_FALSE(readSavers(reader, bytes.substr(0, cut))) << cut;
        EXPECT_STREQ(noteBack.text.getText(), "kept") << cut;
        EXPECT_EQ(pointBack.x, 0) << cut;
    }
    std::string hugeCount = bytes;
    // Raises the lowest and highest byte of the first int32, which then reads as at least
    // 0x7F00007F, over two billion. The reader has to refuse it instead of trusting it as a size
    // or a number of records.
    hugeCount[0] = '\x7f';
    hugeCount[3] = '\x7f';
    DefaultsTestNote noteBack("kept");
    FDefaultPool reader;
    reader.addAutoSaver(&noteBack, 0);
    EXPECT_FALSE(readSavers(reader, hugeCount));
    EXPECT_STREQ(noteBack.text.getText(), "kept");
}

TEST_F(DefaultsTest, TheAutoSaversValueIsReadBackOnLoad)
{
    DefaultsTestPoint point(7, 8);
    {
        FDefaultPool saved;
        saved.addAutoSaver(&point, 0);
        saved.load("Pool", nullptr);
        ASSERT_TRUE(saved.save());
    }
    DefaultsTestPoint back(0, 0);
    FDefaultPool pool;
    pool.addAutoSaver(&back, 0);
    // The load restores the state into the object the saver points to, so the local variable
    // itself changes and no new point is made.
    ASSERT_TRUE(pool.load("Pool", nullptr));
    EXPECT_EQ(back.x, 7);
    EXPECT_EQ(back.y, 8);
}

TEST_F(DefaultsTest, PoolArchivesTakeEntriesIntoGroupsOfTheSameNameAndVersion)
{
    DefaultsTestPoint saverState(5, 6);
    FDefaultPool source;
    FDefaults* same = source.getGroup("Same", 0);
    // The entries are added in the opposite order from the receiving group, which has A before B.
    // They must be matched by name for both values to arrive at the right place.
    same->setInt("B", 2);
    same->setInt("A", 1);
    // Shares just A with the group that receives it. Extra exists on this side and Kept on the
    // other, so the entries have to be merged one by one.
    FDefaults* merged = source.getGroup("Merged", 0);
    merged->setInt("A", 10);
    merged->setString("Extra", "x");
    source.getGroup("OtherVersion", 2)->setInt("A", 100);
    source.getGroup("Unknown", 0)->setInt("A", 1000);
    source.addAutoSaver(&saverState, 3);
    FMemoryStream stream;
    {
        FArchive out(stream, true);
        ASSERT_TRUE(out.writeContents(source));
    }

    DefaultsTestPoint saverBack(0, 0);
    FDefaultPool pool;
    // The pointer is used again after the read, so the group object must survive and just its
    // entries may be replaced.
    FDefaults* sameHere = pool.getGroup("Same", 0);
    sameHere->setInt("A", -1);
    sameHere->setInt("B", -2);
    FDefaults* mergedHere = pool.getGroup("Merged", 0);
    mergedHere->setInt("A", -10);
    mergedHere->setDouble("Kept", 0.5);
    FDefaults* versioned = pool.getGroup("OtherVersion", 3);
    versioned->setInt("A", -100);
    pool.addAutoSaver(&saverBack, 3);

    stream.rewind();
    FArchive in(stream, false);
    ASSERT_TRUE(in.readContents(pool));
    EXPECT_EQ(sameHere->getInt("A"), 1);
    EXPECT_EQ(sameHere->getInt("B"), 2);
    EXPECT_EQ(mergedHere->getInt("A"), 10);
    EXPECT_EQ(mergedHere->getDouble("Kept"), 0.5);
    EXPECT_EQ(mergedHere->findEntry("Extra"), nullptr);
    // Stored with version 2 and expected with 3, so the 100 in the archive is not taken.
    EXPECT_EQ(versioned->getInt("A"), -100);
    // The stored group named Unknown finds no counterpart and is not added to the pool.
    EXPECT_EQ(pool.groups().size(), 3);
    EXPECT_EQ(saverBack.x, 5);
    EXPECT_EQ(saverBack.y, 6);

    // Cut anywhere, the pool stays as it was.
    const std::string bytes = streamString(stream);
    // Tries each seventh length from 0 on, always short of the full archive. The target has a
    // group and a saver that the complete data would change, so a read that applies parts early is
    // noticed.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        FDefaultPool target;
        FDefaults* group = target.getGroup("Same", 0);
        group->setInt("A", -1);
        group->setInt("B", -2);
        DefaultsTestPoint untouched(0, 0);
        target.addAutoSaver(&untouched, 3);
        std::string part = bytes.substr(0, cut);
        FMemoryStream cutStream(part.data(), int32_t(part.size()));
        FArchive archive(cutStream, false);
        EXPECT_FALSE(archive.readContents(target)) << cut;
        EXPECT_EQ(group->getInt("A"), -1) << cut;
        EXPECT_EQ(untouched.x, 0) << cut;
    }
}
