/*
 * Lists folders of the T: drive through the file iterators and compares what comes out with the
 * files and folders put there just before. An iterator is stepped with next() until it answers
 * null, while current() looks at the entry without moving on. Most comparisons go through walk(),
 * which copies each entry into a Listed value, so order, kind and size are checked together. The
 * last test uses no fixture and looks at the class records instead.
 */
#include "framework/core/file_iterator.h"

#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/tests/file_system_fixture.h"

namespace {

// A copy of what an entry said at its step, because the iterator's entry is only good until the
// next one.
struct Listed {
    std::string full;
    int16_t kind;
    int32_t size;
    bool operator==(const Listed&) const = default;
};

// Lets a failed comparison print the entries in readable form.
std::ostream& operator<<(std::ostream& out, const Listed& l)
{
    return out << l.full << " kind " << l.kind << " size " << l.size;
}

// Collects from wherever the iterator stands to its end, so a partly used iterator gives only the
// rest, and a second walk needs restart() first.
std::vector<Listed> walk(FFileIterator& it)
{
    std::vector<Listed> out;
    while (FNPath* entry = it.next()) {
        CmString full;
        entry->fullPathString(full);
        out.push_back({full.getText(), entry->kind(), entry->listedSize()});
        // Each step gives the entry an empty type again, whatever it was given meanwhile.
        EXPECT_EQ(entry->fileType().typeCode(), 0u) << full.getText();
        // Leaves a type behind on purpose, so that the check above has something to catch at the
        // following step.
        entry->setFileType(FFileType("WAVE", "wav"));
    }
    return out;
}

using FileIteratorTest = FileSystemTest;

TEST_F(FileIteratorTest, AnEmptyFolderEndsAtOnce)
{
    folder("empty");
    FNPath empty("T:\\empty", FNPath::kFolder);
    FFileIterator* it = files_.newIterator(empty);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_EQ(it->next(), nullptr);
    it->release();
}

TEST_F(FileIteratorTest, ListsFilesAndFoldersWithTheirKindsNeverTheDotEntries)
{
    put("d/x", "12345");
    folder("d/y");
    FNPath d("T:\\d", FNPath::kFolder);
    FNFileIterator it(&d);
    FNPath* first = it.current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(it.current(), first);  // the entry stays until the next step
    // The earlier calls of current() used nothing up: the walk still begins with x.
    EXPECT_EQ(walk(it), (std::vector<Listed>{{"T:\\d\\x", FNPath::kFile, 5}, {"T:\\d\\y", FNPath::kFolder, 0}}));
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(it.next(), nullptr);

    it.restart();
    EXPECT_EQ(walk(it).size(), 2u);

    // The root of the drive, named as a path with a trailing backslash.
    FNPath root("T:\\", FNPath::kFolder);
    FNFileIterator atRoot(&root);
    EXPECT_EQ(walk(atRoot), (std::vector<Listed>{{"T:\\d", FNPath::kFolder, 0}}));
}

TEST_F(FileIteratorTest, AllCapitalNamesAreShownWithOneCapital)
{
    for (const char* name : {"README", "README.TXT", "A", "MixedCase", "TAKE2"})
        put(std::string("n/") + name);
    FNPath n("T:\\n", FNPath::kFolder);
    FNFileIterator it(&n);
    std::vector<std::string> names;
    while (FNPath* entry = it.next())
        names.push_back(entry->pathString().getText());
    // Only a name made of capital letters alone is changed, as README to Readme. An extension or a
    // digit keeps README.TXT and TAKE2 as they are. The order ignores case.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "MixedCase", "Readme", "README.TXT", "TAKE2"}));
}

TEST_F(FileIteratorTest, APatternListsTheMatchingNamesOfItsFolder)
{
    for (const char* name : {"kick.wav", "snare.WAV", "notes.txt"})
        put(std::string("p/") + name);
    FNPath pattern("T:\\p\\*.wav", FNPath::kFile);
    FNFileIterator it(&pattern);
    // The pattern matches without regard to case, and the name keeps its own spelling.
    EXPECT_EQ(walk(it), (std::vector<Listed>{{"T:\\p\\kick.wav", FNPath::kFile, 4},
                                             {"T:\\p\\snare.WAV", FNPath::kFile, 4}}));
}

TEST_F(FileIteratorTest, WithoutAFolderThereIsNothingToList)
{
    FNPath missing("T:\\missing", FNPath::kFolder);
    FNFileIterator none(&missing);
    EXPECT_TRUE(none.isDone());
    EXPECT_EQ(none.next(), nullptr);
    FNFileIterator unset;
    EXPECT_EQ(unset.next(), nullptr);
    // The base class keeps the folder it is given but has no entries of its own to list.
    FFileIterator base(&missing);
    EXPECT_EQ(base.folder(), &missing);
    EXPECT_EQ(base.current(), nullptr);
    EXPECT_EQ(base.next(), nullptr);
    FPath plain("T:\\");
    EXPECT_EQ(files_.newIterator(plain), nullptr);
}

TEST_F(FileIteratorTest, ACloneSearchesOnItsOwnFromTheStart)
{
    put("c/a");
    put("c/b");
    FNPath c("T:\\c", FNPath::kFolder);
    FNFileIterator it(&c);
    ASSERT_NE(it.next(), nullptr);
    CmObject* copy = it.clone();
    ASSERT_NE(copy, nullptr);
    auto* twin = static_cast<FNFileIterator*>(copy);
    // The clone was made after one step of the original, yet it lists both files: the position is
    // not carried over.
    EXPECT_EQ(walk(*twin).size(), 2u);
    EXPECT_EQ(walk(it).size(), 1u);  // the original went on where it was
    copy->release();
}

TEST(FileIteratorRecords, NameTheirBasesAndAnswerTheirKinds)
{
    ASSERT_NE(gClassRegistry, nullptr);
    const FClass* listing = gClassRegistry->find("FFileIterator");
    const FClass* platform = gClassRegistry->find("FNFileIterator");
    ASSERT_NE(listing, nullptr);
    ASSERT_NE(platform, nullptr);
    EXPECT_STREQ(listing->baseName(), "FShared");
    // The record names FShared here too, although isKindOf() below also accepts FFileIterator; the
    // base name alone does not show the whole ancestry.
    EXPECT_STREQ(platform->baseName(), "FShared");
    CmObject* made = gClassRegistry->newInstance("FNFileIterator");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isKindOf("FFileIterator"));
    EXPECT_TRUE(made->isKindOf("FShared"));
    EXPECT_TRUE(made->isA("FNFileIterator"));
    // An instance from the registry has no folder yet, so it ends at once instead of failing.
    EXPECT_EQ(static_cast<FFileIterator*>(made)->next(), nullptr);
    made->release();
    EXPECT_STREQ(gClassRegistry->find("FNFileSystem")->baseName(), "FFileSystem");
    EXPECT_EQ(gClassRegistry->find("FFileSystem")->factory(), nullptr);
    CmObject* system = gClassRegistry->newInstance("FNFileSystem");
    ASSERT_NE(system, nullptr);
    // Creating a file system also installs it as the global one, which is why this test runs
    // without the fixture and its files_.
    EXPECT_EQ(gFileSystem, system);
    system->release();
}

}  // namespace
