/*
 * Exercises path objects made of a folder text, a name, a kind and a file type. The first tests
 * are text work only: splitting and joining at backslashes, climbing to the root, comparing and
 * hashing. The PathOnDisk tests need real files and map a temporary host folder to drive T:, while
 * later ones store paths as defaults and write them to archives in memory. Drive mapping, type
 * registries and the case rule for strings apply to the whole program, so tests that change them
 * put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include "framework/core/archive.h"
#include "framework/core/defaults.h"
#include "framework/core/memory_stream.h"
#include "framework/core/path.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"

namespace {

namespace fs = plat::fs;

// Sets folder and name separately and so bypasses the splitting in setFullPath. Combinations such
// as an empty folder with the name "C:\" can be built only in this way.
FNPath pathOf(const char* folder, const char* name, int16_t kind = FNPath::kFile)
{
    FNPath path(kind);
    path.setFolder(folder);
    path.setPath(name);
    return path;
}

std::string folderOf(const FNPath& path)
{
    return path.folder().getText();
}

std::string nameOf(const FPath& path)
{
    return path.pathString().getText();
}

// Uses fullPathString, which differs from getFullPath for an empty folder: the name "x" alone
// reads "\x" here and "x" there.
std::string fullOf(const FNPath& path)
{
    CmString text;
    path.fullPathString(text);
    return text.getText();
}

// ---- folder arithmetic ----

TEST(NPath, SetFullPathSplitsFolderAndName)
{
    struct Case {
        const char* text;
        const char* folder;
        const char* name;
    };
    // The cut is at the last backslash, after a trailing one has been dropped: "C:\Songs\" becomes
    // "C:\Songs" and then "C:" and "Songs". In "C:\" and "x\" the trailing one is the only one, so
    // these count as names. "\boot" keeps "\" as its folder, since an empty one would lose the
    // root.
    const Case cases[] = {
        {"C:\\Songs\\take.wav", "C:\\Songs", "take.wav"},
        {"C:\\a\\b\\c", "C:\\a\\b", "c"},
        {"C:\\Songs\\", "C:", "Songs"},   // a trailing backslash names the folder
        {"C:\\x", "C:", "x"},
        {"\\boot", "\\", "boot"},
        {"\\boot\\", "\\", "boot"},
        {"Songs\\a.all", "Songs", "a.all"},  // relative
        // Without a backslash only the name changes, and it is the text as given.
        {"take.wav", "D:\\old", "take.wav"},
        {"C:\\", "D:\\old", "C:\\"},
        {"x\\", "D:\\old", "x\\"},
    };
    for (const Case& c : cases) {
        // Each case starts from an existing path, which shows whether the folder is replaced or
        // kept.
        FNPath path = pathOf("D:\\old", "old.wav");
        EXPECT_TRUE(path.setFullPath(c.text));
        EXPECT_EQ(folderOf(path), c.folder) << c.text;
        EXPECT_EQ(nameOf(path), c.name) << c.text;
    }
}

TEST(NPath, SetFullPathRefusesNullAndTooLongTextsAndKeepsThePath)
{
    // 3 + 1020 = 1023 characters is the longest text accepted. One more is refused as a whole, not
    // cut short.
    const std::string longest = "C:\\" + std::string(1020, 'a');  // 1023 characters
    FNPath path("C:\\Songs\\take.wav", FNPath::kFile);
    EXPECT_TRUE(path.setFullPath(longest.c_str()));
    EXPECT_EQ(nameOf(path), std::string(1020, 'a'));

    path.setFullPath("C:\\Songs\\take.wav");
    EXPECT_FALSE(path.setFullPath((longest + "b").c_str()));
    EXPECT_FALSE(path.setFullPath(nullptr));
    EXPECT_EQ(fullOf(path), "C:\\Songs\\take.wav");
}

TEST(NPath, FullPathTextsJoinFolderAndName)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* full;    // getFullPath
        const char* string;  // fullPathString
    };
    // A backslash goes between the parts only if the folder does not already end in one. For an
    // empty folder fullPathString puts one in front, except when the name is itself a root.
    const Case cases[] = {
        {"C:\\Songs", "a.wav", "C:\\Songs\\a.wav", "C:\\Songs\\a.wav"},
        {"\\", "x", "\\x", "\\x"},           // no network path "\\x"
        {"", "x", "x", "\\x"},
        {"C:\\", "x", "C:\\x", "C:\\x"},
        {"", "C:\\", "C:\\", "C:\\"},        // a root named by its name alone
        {"", "\\", "\\", "\\"},
        {"Software\\Lumisel", "Window", "Software\\Lumisel\\Window", "Software\\Lumisel\\Window"},
    };
    for (const Case& c : cases) {
        const FNPath path = pathOf(c.folder, c.name);
        char out[64];
        EXPECT_TRUE(path.getFullPath(out));
        EXPECT_STREQ(out, c.full) << c.folder << " + " << c.name;
        EXPECT_EQ(fullOf(path), c.string) << c.folder << " + " << c.name;
    }
}

TEST(NPath, GetFullPathNeverWritesPastTheBuffer)
{
    const FNPath path = pathOf("C:\\Songs", "a.wav");  // 14 characters
    // Filled with a marker so that any byte written by the failing call can be seen.
    char out[32];
    std::memset(out, '#', sizeof out);
    // 14 characters need 15 bytes with the terminator. When they do not fit, the buffer gets an
    // empty string, never a shortened path that might name another file.
    EXPECT_FALSE(path.getFullPath(out, 14));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[1], '#');
    EXPECT_TRUE(path.getFullPath(out, 15));
    EXPECT_STREQ(out, "C:\\Songs\\a.wav");
    EXPECT_FALSE(path.getFullPath(nullptr, 15));
}

TEST(NPath, AppendNameDescendsIntoTheNamedFolder)
{
    FNPath path = pathOf("C:\\a", "x", FNPath::kFolder);
    // The old full path turns into the folder and the given name and kind take its place: "C:\a"
    // and "x" become "C:\a\x", with "b" below it.
    path.appendName("b", FNPath::kFile);
    EXPECT_EQ(folderOf(path), "C:\\a\\x");
    EXPECT_EQ(nameOf(path), "b");
    EXPECT_TRUE(path.isFile());

    // Joins to "\boot", with no second backslash in front of the name.
    FNPath root = pathOf("\\", "boot", FNPath::kFolder);
    root.appendName("x", FNPath::kFile);
    EXPECT_EQ(fullOf(root), "\\boot\\x");
    // With an empty folder the old name alone becomes the folder. It stays relative and gets no
    // leading backslash.
    FNPath empty = pathOf("", "Songs", FNPath::kFolder);
    empty.appendName("a.all", FNPath::kFile);
    EXPECT_EQ(folderOf(empty), "Songs");

    const FNPath parent("C:\\Songs", FNPath::kFolder);
    const FNPath inside("take.wav", parent, FNPath::kFile);
    EXPECT_EQ(folderOf(inside), "C:\\Songs");
    EXPECT_EQ(nameOf(inside), "take.wav");
    // The parent is a root held in its name alone, whose own backslash then separates the two
    // parts.
    const FNPath inRoot("x", pathOf("", "C:\\", FNPath::kFolder), FNPath::kFile);
    EXPECT_EQ(fullOf(inRoot), "C:\\x");
}

TEST(NPath, ToParentClimbsToTheRootAndStays)
{
    struct Step {
        const char* folder;
        const char* name;
    };
    struct Case {
        const char* start;
        Step steps[4];
    };
    // "C:\A\B" first gives up its last name, leaving "C:" and "A". The next step has only the
    // drive left and names it "C:\" with an empty folder, and further steps change nothing.
    // Relative paths end at "." instead, and so does "C:x", which is no drive root.
    const Case cases[] = {
        // Above a drive's first folder lies the drive's root, as setFullPath("C:\") names it.
        {"C:\\A\\B", {{"C:", "A"}, {"", "C:\\"}, {"", "C:\\"}, {"", "C:\\"}}},
        {"\\boot\\x", {{"\\", "boot"}, {"", "\\"}, {"", "\\"}, {"", "\\"}}},
        {"a\\b\\c", {{"a", "b"}, {"", "a"}, {"", "."}, {"", "."}}},
        {"C:x\\y", {{"", "C:x"}, {"", "."}, {"", "."}, {"", "."}}},
    };
    for (const Case& c : cases) {
        FNPath path(c.start, FNPath::kFile);
        for (const Step& step : c.steps) {
            CmString predicted;
            // Asked before the step, so parentName has to foretell the very name that toParent
            // then sets, at the root as well.
            path.parentName(predicted);
            path.toParent();
            // The path started as a file, but whatever lies above it is a folder.
            EXPECT_TRUE(path.isFolder());
            EXPECT_EQ(folderOf(path), step.folder) << c.start;
            EXPECT_EQ(nameOf(path), step.name) << c.start;
            EXPECT_EQ(std::string(predicted.getText()), step.name) << c.start;
        }
    }
    // A "." inside a root folder already is the root, so climbing leaves even its text unchanged.
    FNPath dotRoot = pathOf("C:\\", ".");
    dotRoot.toParent();
    EXPECT_EQ(fullOf(dotRoot), "C:\\.");
}

TEST(NPath, ParentNameLeavesThePathAlone)
{
    const FNPath path("C:\\Songs\\take.wav", FNPath::kFile);
    CmString name;
    path.parentName(name);
    EXPECT_STREQ(name.getText(), "Songs");
    EXPECT_EQ(fullOf(path), "C:\\Songs\\take.wav");
    EXPECT_TRUE(path.isFile());
}

TEST(NPath, RootsAbsolutenessAndDepth)
{
    struct Case {
        const char* folder;
        const char* name;
        int16_t kind;
        bool root;
        bool absolute;
        int32_t depth;
    };
    // Whether a path is absolute is judged by its folder, so "C:" held as a bare name is a root
    // but not absolute, and its depth is -1. Depth counts the folders below the root: "C:\A" with
    // the file "B" gives 1, with the folder "B" 2. A "." adds nothing. A drive is exactly one
    // letter and a colon, so "CC:" and "1:" are ordinary names.
    const Case cases[] = {
        {"", "C:", FNPath::kFolder, true, false, -1},
        {"", "c:\\", FNPath::kFolder, true, false, -1},
        {"", "\\", FNPath::kFolder, true, false, -1},
        {"C:\\", ".", FNPath::kFolder, true, true, 0},
        {"\\", ".", FNPath::kFolder, true, true, 0},
        {"C:", ".", FNPath::kFolder, true, true, 0},
        {"C:", "B", FNPath::kFile, false, true, 0},
        {"C:", "B", FNPath::kFolder, false, true, 1},
        {"C:\\A", "B", FNPath::kFile, false, true, 1},
        {"C:\\A", "B", FNPath::kFolder, false, true, 2},
        {"\\a\\b", "c", FNPath::kFile, false, true, 2},
        {"", "CC:", FNPath::kFolder, false, false, -1},
        {"", "1:", FNPath::kFolder, false, false, -1},
        {"Songs", "a", FNPath::kFile, false, false, -1},
        {"", ".", FNPath::kFolder, false, false, -1},
    };
    for (const Case& c : cases) {
        const FNPath path = pathOf(c.folder, c.name, c.kind);
        EXPECT_EQ(path.isRoot(), c.root) << c.folder << " | " << c.name;
        EXPECT_EQ(path.isAbsolute(), c.absolute) << c.folder << " | " << c.name;
        EXPECT_EQ(path.depth(), c.depth) << c.folder << " | " << c.name;
    }
}

TEST(NPath, KindQueriesAndListedSize)
{
    FNPath path(FNPath::kRegistryKey);
    EXPECT_TRUE(path.isRegistryKey());
    EXPECT_FALSE(path.isFile());
    EXPECT_FALSE(path.isFolder());
    EXPECT_TRUE(FNPath(FNPath::kKind2).isKind2());
    EXPECT_TRUE(path.flagClear());
    EXPECT_EQ(path.listedSize(), 0);  // -1, none reported, answers 0
    path.setListedSize(4711);
    EXPECT_EQ(path.listedSize(), 4711);
}

TEST(NPath, FolderComponentsCutTheFullPathAtBackslashes)
{
    const FNPath path("C:\\Songs\\Take\\a.wav", FNPath::kFile);
    struct Case {
        int32_t first;
        int32_t last;
        const char* piece;
    };
    // The positions number the backslashes of the full path from 0, and the number after the last
    // backslash stands for the end of the text. Here 0, 1 and 2 stand before Songs, Take and
    // a.wav, and 3 is the end. A piece starts with its first backslash and stops before the last
    // one, so 0 to 2 gives "\Songs\Take".
    const Case cases[] = {
        {0, 1, "\\Songs"}, {1, 2, "\\Take"}, {0, 2, "\\Songs\\Take"},
        {2, 3, "\\a.wav"}, {0, 3, "\\Songs\\Take\\a.wav"},
        {1, 1, ""},        // an empty piece
        {0, 4, ""},        // last beyond the one after the last backslash
        {3, 4, ""}, {2, 1, ""}, {-1, 1, ""},
    };
    for (const Case& c : cases) {
        // Starts with a text so that a refused range is seen to clear the result and not to leave
        // the old one.
        CmString out("stale");
        path.folderComponents(out, c.first, c.last);
        EXPECT_STREQ(out.getText(), c.piece) << c.first << ".." << c.last;
    }
    CmString out("stale");
    FNPath("Songs\\a.wav", FNPath::kFile).folderComponents(out, 0, 1);
    EXPECT_STREQ(out.getText(), "");
    // "C:\." does hold a backslash, but a root has no components to give.
    pathOf("C:\\", ".", FNPath::kFolder).folderComponents(out, 0, 1);
    EXPECT_STREQ(out.getText(), "");
}

TEST(NPath, CommonAncestorIsTheDeepestSharedFolder)
{
    struct Case {
        const char* a;
        const char* b;
        const char* ancestor;  // null: none
    };
    // Folder texts compare without regard to case, the last name by the string rule. "C:" and "c:"
    // therefore match while "SONGS" and "songs" do not. A match that is only the drive or the root
    // counts as none, as for "C:\f" and "C:\g".
    const Case cases[] = {
        {"C:\\x\\A\\f", "C:\\x\\B\\g", "C:\\x"},
        {"C:\\x\\y\\z\\f", "C:\\x\\g", "C:\\x"},
        {"C:\\Songs\\a.wav", "c:\\Songs\\b.wav", "c:\\Songs"},  // the other's copy
        {"C:\\SONGS\\a.wav", "C:\\songs\\b.wav", nullptr},  // names follow the string rule
        {"C:\\A\\f", "D:\\A\\g", nullptr},
        {"C:\\f", "C:\\g", nullptr},          // nothing below the root
        {"Songs\\a", "Songs\\b", nullptr},    // not absolute
        {"\\a\\b\\f", "\\a\\b\\g", "\\a\\b"},
    };
    for (const Case& c : cases) {
        const FNPath a(c.a, FNPath::kFile);
        const FNPath b(c.b, FNPath::kFile);
        FNPath* ancestor = a.commonAncestor(b);
        if (c.ancestor == nullptr) {
            EXPECT_EQ(ancestor, nullptr) << c.a << " , " << c.b;
            continue;
        }
        ASSERT_NE(ancestor, nullptr) << c.a << " , " << c.b;
        EXPECT_EQ(fullOf(*ancestor), c.ancestor);
        EXPECT_TRUE(ancestor->isFolder());
        EXPECT_EQ(ancestor->refCount(), 1);
        // The ancestor is a new object with one reference, which the caller has to give back.
        ancestor->release();
    }
}

TEST(NPath, IsInsideNeedsAFolderThatContainsThePath)
{
    const FNPath take("C:\\x\\y\\take.wav", FNPath::kFile);
    EXPECT_TRUE(take.isInside(FNPath("C:\\x", FNPath::kFolder)));
    // The whole path is compared without regard to case here, unlike the names in commonAncestor.
    EXPECT_TRUE(take.isInside(FNPath("c:\\X\\y", FNPath::kFolder)));
    EXPECT_FALSE(take.isInside(FNPath("C:\\x", FNPath::kFile)));  // not a folder path
    // The match has to end at a backslash: "C:\x" and "C:\xy" share their first characters, but
    // neither contains the other.
    EXPECT_FALSE(take.isInside(FNPath("C:\\xy", FNPath::kFolder)));
    EXPECT_FALSE(FNPath("C:\\xy\\f", FNPath::kFile).isInside(FNPath("C:\\x", FNPath::kFolder)));
    EXPECT_FALSE(take.isInside(FNPath("C:\\x\\y\\z", FNPath::kFolder)));
    EXPECT_TRUE(take.isInside(FNPath("C:\\", FNPath::kFolder)));  // a root holds everything
    // A folder counts as inside itself, so callers who need a real descendant must rule out
    // equality themselves.
    EXPECT_TRUE(FNPath("C:\\x", FNPath::kFolder).isInside(FNPath("C:\\x", FNPath::kFolder)));
}

TEST(NPath, RelativeFoldersCollectTheSharedNamesFromTheBottomUp)
{
    struct Case {
        const char* a;
        const char* b;
        const char* shared;
    };
    // The last names are left out and the folders are compared upwards until two differ. In the
    // first case B and A match, then x and y differ, which leaves "\A\B". In the third A and B
    // differ at once, so the shared x above them is never reached.
    const Case cases[] = {
        {"C:\\x\\A\\B\\f", "D:\\y\\A\\B\\g", "\\A\\B"},
        {"C:\\A\\B\\f", "D:\\A\\B\\g", "\\A\\B"},  // stops at the roots
        {"C:\\x\\A\\f", "C:\\x\\B\\f", ""},
        {"C:\\A\\f", "Songs\\A\\f", ""},            // not absolute
        {"\\A\\f", "\\A\\g", "\\A"},
    };
    for (const Case& c : cases) {
        CmString out("stale");
        FNPath(c.a, FNPath::kFile).relativeFolders(FNPath(c.b, FNPath::kFile), out);
        EXPECT_STREQ(out.getText(), c.shared) << c.a << " , " << c.b;
    }
}

TEST(NPath, EqualityIgnoresFolderCaseAndFollowsTheStringRuleForNames)
{
    const FNPath upper = pathOf("C:\\SONGS", "Take.wav");
    EXPECT_TRUE(upper.isEqual(&upper));
    const FNPath lower = pathOf("c:\\songs", "Take.wav");
    EXPECT_TRUE(upper.isEqual(&lower));
    const FNPath otherCase = pathOf("c:\\songs", "take.wav");
    EXPECT_FALSE(upper.isEqual(&otherCase));
    // The switch applies to all strings of the program, so it is set back two lines below, before
    // other comparisons depend on it.
    CmString::setCaseSensitive(false);
    EXPECT_TRUE(upper.isEqual(&otherCase));
    CmString::setCaseSensitive(true);

    const FPath plain("Take.wav");
    // The test is not symmetric: FNPath insists on another FNPath, while FPath looks at the name
    // alone.
    EXPECT_FALSE(upper.isEqual(&plain));  // a plain path is no FNPath
    EXPECT_TRUE(plain.isEqual(&upper));   // but an FNPath is an FPath with that text
    EXPECT_FALSE(upper.isEqual(nullptr));

    // Equal paths hash alike, so they can be keys of hashed containers.
    EXPECT_EQ(upper.hash(997), lower.hash(997));
    // These two are equal only while case is ignored. The hash leaves case out throughout, so it
    // stays valid under either setting.
    EXPECT_EQ(upper.hash(997), otherCase.hash(997));
    // Different paths could share a remainder without breaking a rule. This pair shows that the
    // name enters the hash and not only the folder.
    EXPECT_NE(upper.hash(997), pathOf("C:\\SONGS", "Take2.wav").hash(997));
}

TEST(NPath, CompareOrdersByFolderThenName)
{
    const FNPath a = pathOf("C:\\A", "z");
    const FNPath b = pathOf("C:\\B", "a");
    const FNPath c = pathOf("C:\\B", "b");
    // The folder decides before the name: "z" in "C:\A" comes ahead of "a" in "C:\B".
    EXPECT_LT(a.compare(&b), 0);
    EXPECT_GT(b.compare(&a), 0);
    EXPECT_LT(b.compare(&c), 0);
    EXPECT_EQ(c.compare(&c), 0);
    const FPath plain("z");
    // Anything that is not an FNPath, null included, sorts after the path.
    EXPECT_EQ(a.compare(&plain), -1);
    EXPECT_EQ(a.compare(nullptr), -1);
}

TEST(NPath, SanitizeReplacesWildcardsAndBackslashesInTheName)
{
    // pathOf keeps the backslash within the name. Each "?" becomes S and each "*" becomes x, in
    // the folder too, but a backslash turns into "/" only in the name, because in the folder it
    // separates.
    FNPath path = pathOf("C:\\x?\\*y", "a?b*c\\d");
    EXPECT_TRUE(path.sanitize());
    EXPECT_EQ(nameOf(path), "aSbxc/d");
    EXPECT_EQ(folderOf(path), "C:\\xS\\xy");
}

TEST(NPath, PrintsTheFullPath)
{
    std::ostringstream out;
    // Only the path is written, without the line end that the root object's printOn adds.
    pathOf("C:\\Songs", "a.all").printOn(out);
    EXPECT_EQ(out.str(), "C:\\Songs\\a.all");
}

TEST(NPath, CopiesAndAssignmentsTakeEveryField)
{
    FNPath path = pathOf("C:\\Songs", "a.wav", FNPath::kFolder);
    path.setListedSize(12);
    path.setFileType(FFileType("WAVE", "wav"));
    // Gives the source a count of 2 so that a copied count would show: the copy must start at 1,
    // and the assigned path keeps the 2 from its own addRef.
    path.addRef();
    FNPath copy(path);
    FNPath assigned(FNPath::kRegistryKey);
    assigned.addRef();
    assigned = path;
    for (FNPath* p : {&copy, &assigned}) {
        EXPECT_EQ(fullOf(*p), "C:\\Songs\\a.wav");
        EXPECT_TRUE(p->isFolder());
        EXPECT_EQ(p->listedSize(), 12);
        EXPECT_STREQ(p->fileType().extension().getText(), "wav");
    }
    EXPECT_EQ(copy.refCount(), 1);
    EXPECT_EQ(assigned.refCount(), 2);
}

// ---- extensions and file types ----

TEST(Path, BaseNameAndExtension)
{
    struct Case {
        const char* text;
        const char* base;
        bool hasExtension;
        const char* extension;
    };
    // The cut is at the last dot of the last component. "take." has an extension that is empty,
    // while "take" has none, answers false and leaves the caller's text as it was. A dot in a
    // folder name, as in "my.songs", does not count.
    const Case cases[] = {
        {"take.mix.wav", "take.mix", true, "wav"},
        {"take", "take", false, "unchanged"},
        {".wav", "", true, "wav"},
        {"take.", "take", true, ""},
        {"", "", false, "unchanged"},
        // Only the last component has an extension.
        {"C:\\my.songs\\take", "C:\\my.songs\\take", false, "unchanged"},
        {"C:\\my.songs\\take.all", "C:\\my.songs\\take", true, "all"},
    };
    for (const Case& c : cases) {
        const FPath path(c.text);
        CmString base("x");
        CmString extension("unchanged");
        EXPECT_TRUE(path.getBaseName(base));
        EXPECT_STREQ(base.getText(), c.base) << c.text;
        EXPECT_EQ(path.getExtension(extension), c.hasExtension) << c.text;
        EXPECT_STREQ(extension.getText(), c.extension) << c.text;
    }
}

TEST(Path, ChangeFileTypeReplacesTheExtension)
{
    const FFileType aiff("AIFF", "aif", "aiff", "AIFF File");
    struct Case {
        const char* before;
        const char* after;
    };
    // The new extension is the type's first one, "aif" and not "aiff". A leading dot belongs to
    // the name here, although getExtension reports "wav" for ".wav".
    const Case cases[] = {
        {"take", "take.aif"},
        {"take.wav", "take.aif"},
        {"take.mix.wav", "take.mix.aif"},
        {".cshrc", ".cshrc.aif"},          // a leading dot is no extension
        {"C:\\my.songs\\take", "C:\\my.songs\\take.aif"},
    };
    for (const Case& c : cases) {
        FPath path(c.before);
        path.changeFileType(aiff);
        EXPECT_EQ(nameOf(path), c.after);
        EXPECT_EQ(path.fileType().typeCode(), aiff.typeCode());
    }
    FPath path("take.wav");
    // A type without an extension removes the old one together with its dot.
    path.changeFileType(FFileType("DATA", nullptr));
    EXPECT_EQ(nameOf(path), "take");
}

// A fresh host folder under $TMPDIR, reached as drive T:, with empty type registries.
class PathOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Types and detectors belong to the whole program. They are cleared before and after each
        // test, so the answers depend only on what the test registers itself.
        FFileType::clearRegistries();
        // Only an absolute TMPDIR is taken, otherwise the folder goes under /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-paths-XXXXXX";
        // mkdtemp writes the chosen name into the pattern itself, so pattern holds the real folder
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host_ = pattern;
        ASSERT_TRUE(fs::map_drive('T', host_));
    }
    void TearDown() override
    {
        FFileType::clearRegistries();
        // The drive goes before the folder behind it is removed, so T: never points to a folder
        // that no longer exists.
        fs::unmap_drive('T');
        std::filesystem::remove_all(host_);
    }
    void put(const std::string& name, const std::string& contents = "data") const
    {
        std::ofstream(host_ + "/" + name, std::ios::binary) << contents;
    }
    void folder(const std::string& name) const { std::filesystem::create_directory(host_ + "/" + name); }
    bool hostHas(const std::string& name) const { return std::filesystem::exists(host_ + "/" + name); }

    std::string host_;
};

TEST_F(PathOnDisk, MakeUniqueNumbersNamesThatExist)
{
    put("take.wav");
    put("take7.wav");
    put("take8.wav");
    put("take007.wav");
    put("Song");
    put("mix.all");
    put("mix1.all");
    put("mix2.all");
    folder("Takes");
    folder("Takes1");
    struct Case {
        const char* name;
        int16_t kind;
        const char* unique;
    };
    // Digits at the end of the base name are read as a number and counting starts one above it,
    // otherwise at 1. "take7" tries 8, which is taken, and then 9. "take007" also counts on from 7
    // and loses its zeros. The extension stays behind the number.
    const Case cases[] = {
        {"take.wav", FNPath::kFile, "take1.wav"},
        {"take7.wav", FNPath::kFile, "take9.wav"},
        {"take007.wav", FNPath::kFile, "take9.wav"},  // 8 is the first try, and it is taken
        {"TAKE.WAV", FNPath::kFile, "TAKE1.WAV"},       // found without regard to case
        {"mix.all", FNPath::kFile, "mix3.all"},
        {"Song", FNPath::kFile, "Song1"},
        {"Takes", FNPath::kFolder, "Takes2"},
        {"Song", FNPath::kFolder, "Song1"},             // a file is in the folder's way
        {"free.wav", FNPath::kFile, "free.wav"},
    };
    for (const Case& c : cases) {
        FNPath path(c.name, FNPath("T:\\", FNPath::kFolder), c.kind);
        // Only the name changes and nothing is created. That is why "TAKE.WAV" can still get the
        // number 1 after "take.wav" has been given it.
        EXPECT_TRUE(path.makeUnique()) << c.name;
        EXPECT_EQ(nameOf(path), c.unique) << c.name;
    }
}

TEST_F(PathOnDisk, MakeUniqueFailsAndKeepsTheNameWhenTheDiskCannotAnswer)
{
    // The name has 304 characters, more than common file systems allow, so the lookup fails. A
    // failed lookup must not pass for a free name.
    FNPath tooLong(("T:\\" + std::string(300, 'a') + ".wav").c_str(), FNPath::kFile);
    const std::string before = nameOf(tooLong);
    EXPECT_FALSE(tooLong.makeUnique());
    EXPECT_EQ(nameOf(tooLong), before);

    // 259 characters exist; a numbered name would need 260.
    folder(std::string(200, 'd'));
    // 3 for "T:\", 200 for the folder, 1 for the backslash and 51 + 4 for the name make the 259
    // asserted below.
    const std::string name = std::string(51, 'c') + ".wav";
    put(std::string(200, 'd') + "/" + name);
    const std::string full = "T:\\" + std::string(200, 'd') + "\\" + name;
    ASSERT_EQ(full.size(), 259u);
    FNPath atLimit(full.c_str(), FNPath::kFile);
    EXPECT_FALSE(atLimit.makeUnique());
    EXPECT_EQ(nameOf(atLimit), name);

    // One character less leaves room for one digit.
    put(std::string(200, 'd') + "/" + name.substr(1));
    // Dropping one c gives 258 characters, so the added digit brings the path to exactly 259.
    FNPath belowLimit(full.substr(0, full.size() - name.size()).append(name.substr(1)).c_str(), FNPath::kFile);
    EXPECT_TRUE(belowLimit.makeUnique());
    EXPECT_EQ(nameOf(belowLimit), std::string(50, 'c') + "1.wav");
}

TEST_F(PathOnDisk, FileTypeComesFromTheRegistryTheFileOrTheExtension)
{
    put("song.mid", "MThd\0\0\0\6");
    put("song.xyz", "MThd\0\0\0\6");
    put("other.XYZ", "RIFF");
    // Static because the detector returns its address, and because a lambda without captures may
    // use it.
    static const FFileType midi("MIDI", "mid", "midi", "MIDI File");
    ASSERT_TRUE(FFileType::registerType(FFileType("WAVE", "wav", nullptr, "Wave File")));
    ASSERT_TRUE(FFileType::registerDetector([](const unsigned char* bytes, int32_t count) -> const FFileType* {
        return count >= 4 && std::string(reinterpret_cast<const char*>(bytes), 4) == "MThd" ? &midi : nullptr;
    }));

    // The file does not exist. The registered extension is enough and is found although its case
    // differs.
    FNPath wave("T:\\missing.WAV", FNPath::kFile);
    EXPECT_STREQ(wave.fileType().description().getText(), "Wave File");

    // No type is registered for "xyz", so the detector gets the first bytes of the file and
    // recognises them.
    FNPath detected("T:\\song.xyz", FNPath::kFile);
    EXPECT_STREQ(detected.fileType().description().getText(), "MIDI File");
    EXPECT_STREQ(detected.fileType().extension().getText(), "mid");

    // Neither registry nor detector knows this file. What remains is a type made from the
    // extension, in lower case and in both extension fields, and its empty description marks it as
    // a guess.
    FNPath unknown("T:\\other.XYZ", FNPath::kFile);
    const FFileType& guessed = unknown.fileType();
    EXPECT_STREQ(guessed.extension().getText(), "xyz");
    EXPECT_STREQ(guessed.extension2().getText(), "xyz");
    EXPECT_EQ(guessed.description().length(), 0);

    // A known stored type is answered as it is.
    FNPath stored("T:\\song.mid", FNPath::kFile);
    // Set on a file whose contents the detector would recognise, which shows that a stored type is
    // not looked up again.
    stored.setFileType(FFileType("OWN", "own"));
    EXPECT_STREQ(stored.fileType().extension().getText(), "own");

    // A plain path names nothing on disk: only the registry and the extension count.
    FPath plain("song.xyz");
    EXPECT_STREQ(plain.fileType().extension().getText(), "xyz");
    EXPECT_EQ(plain.fileType().description().length(), 0);
}

TEST_F(PathOnDisk, FolderPathsAreDirectories)
{
    folder("Takes.d");
    // The ".d" is not taken for an extension: a folder path is answered as a directory.
    FNPath takes("T:\\Takes.d", FNPath::kFolder);
    EXPECT_STREQ(takes.fileType().description().getText(), "Directory");
    FNPath described("T:\\Takes.d", FNPath::kFolder);
    // A description alone is enough for the stored type to count as known, so it is not replaced
    // by "Directory".
    described.setFileType(FFileType(nullptr, nullptr, nullptr, "Bin"));
    EXPECT_STREQ(described.fileType().description().getText(), "Bin");
}

TEST_F(PathOnDisk, SetDefaultFolderChecksAndCreatesFolders)
{
    folder("have");
    FNPath path = pathOf("T:\\have", "a.all");
    // Number 0 keeps the current folder and, with no subfolder given, only checks that it exists.
    EXPECT_TRUE(path.setDefaultFolder(0, nullptr, false));
    EXPECT_EQ(folderOf(path), "T:\\have");

    // The subfolder is appended to the path's folder and created on the disk, since the last
    // argument allows it.
    EXPECT_TRUE(path.setDefaultFolder(0, "sub", true));
    EXPECT_EQ(folderOf(path), "T:\\have\\sub");
    EXPECT_TRUE(hostHas("have/sub"));

    FNPath missing = pathOf("T:\\missing", "a.all");
    EXPECT_FALSE(missing.setDefaultFolder(0, nullptr, false));
    EXPECT_EQ(folderOf(missing), "T:\\missing");
    // Two levels are made in turn: first "missing", whose parent is the drive itself, then "sub"
    // inside it.
    EXPECT_TRUE(missing.setDefaultFolder(0, "sub", true));
    EXPECT_TRUE(hostHas("missing/sub"));

    // The folder above is missing and may not be made: creation fails, nothing changes.
    FNPath deep = pathOf("T:\\no\\such", "a.all");
    EXPECT_FALSE(deep.setDefaultFolder(0, nullptr, true));
    EXPECT_EQ(folderOf(deep), "T:\\no\\such");
}

TEST(NPathDefaults, NumberedFoldersAreTheProgramFolder)
{
    std::string program = plat::sys::program_folder();
    ASSERT_FALSE(program.empty());
    program.pop_back();  // the trailing backslash
    // The process id keeps test programs that run at the same time from sharing this folder.
    const std::string sub = "path-test-" + std::to_string(::getpid());

    for (int32_t number : {1, 2, 3}) {
        FNPath path(FNPath::kFile);
        EXPECT_TRUE(path.setDefaultFolder(number, nullptr, false));
        EXPECT_EQ(folderOf(path), program);
    }
    // The constructor goes through the same steps: numbered folder, then subfolder, then creation.
    const FNPath made("take.wav", 2, FNPath::kFile, sub.c_str(), true);
    EXPECT_EQ(fullOf(made), program + "\\" + sub + "\\take.wav");
    EXPECT_TRUE(fs::is_folder(program + "\\" + sub));
    // The folder was made inside the real program folder, which no fixture cleans up, so the test
    // removes it itself.
    EXPECT_TRUE(fs::remove_folder(program + "\\" + sub));

    // Other numbers keep the folder, which must exist all the same.
    FNPath other = pathOf("C:\\lumisel-no-such-folder", "x");
    EXPECT_FALSE(other.setDefaultFolder(4, nullptr, false));
    EXPECT_EQ(folderOf(other), "C:\\lumisel-no-such-folder");
}

TEST(NPathDefaults, SavedPathsLoadBackAsFolders)
{
    // Saved from a file path on purpose of the check below: only the text is stored, and loading
    // makes the path a folder.
    const FNPath songs("C:\\Songs\\Takes", FNPath::kFile);
    EXPECT_TRUE(songs.saveAsDefault("Paths Test Songs"));
    FNPath loaded = pathOf("D:\\old", "old");
    EXPECT_TRUE(loaded.loadDefault("Paths Test Songs"));
    EXPECT_EQ(fullOf(loaded), "C:\\Songs\\Takes");
    EXPECT_TRUE(loaded.isFolder());

    EXPECT_TRUE(pathOf("\\", "boot").saveDefault("Paths Test Boot"));
    EXPECT_TRUE(loaded.loadDefault("Paths Test Boot"));
    EXPECT_EQ(fullOf(loaded), "\\boot");

    // The stored text is split as in setFullPath when loaded, so the trailing backslash is dropped
    // and "Mixes" becomes the name.
    EXPECT_TRUE(setDefaultPath("Paths Test Set", "E:\\Mixes\\"));
    EXPECT_TRUE(loaded.loadDefault("Paths Test Set"));
    EXPECT_EQ(folderOf(loaded), "E:");
    EXPECT_EQ(nameOf(loaded), "Mixes");

    // Nothing (or no text) stored under a key: the path stays as it was.
    FDefaults* group = gDefaultPool->getGroup(FNPath::kDefaultsGroup, 0);
    ASSERT_NE(group, nullptr);
    // The entry exists but is a number, which loadDefault must treat like a missing one.
    ASSERT_TRUE(group->setInt("Paths Test Number", 7));
    FNPath kept = pathOf("D:\\old", "old");
    EXPECT_FALSE(kept.loadDefault("Paths Test Missing"));
    EXPECT_FALSE(kept.loadDefault("Paths Test Number"));
    EXPECT_FALSE(kept.loadDefault(nullptr));
    EXPECT_EQ(fullOf(kept), "D:\\old\\old");
    // The kind must survive a failed load too, since a successful one would have changed it to a
    // folder.
    EXPECT_TRUE(kept.isFile());
    EXPECT_FALSE(FNPath::setDefault(nullptr, "x"));
}

// ---- archive ----

std::string pathStreamBytes(const FMemoryStream& stream)
{
    // The size is passed along because the record contains zero bytes, which would otherwise end
    // the string early.
    return std::string(reinterpret_cast<const char*>(stream.data()), std::size_t(stream.size()));
}

TEST(NPathArchive, WritesTheNameTypeVersionKindAndFolder)
{
    FNPath path("C:\\Songs\\a.wav", FNPath::kFolder);
    FMemoryStream stream;
    FArchive out(stream, false);
    ASSERT_TRUE(path.write(out));
    // Each piece is given its length for the sake of the zeros inside it. A text is stored as a
    // 4-byte count, low byte first, that includes the terminator: "a.wav" counts 6 and "C:\Songs"
    // 9. The whole record takes 10 + 16 + 4 + 2 + 13 = 45 bytes, and changing any of them would
    // affect archives already written.
    const std::string expected = std::string("\x06\0\0\0a.wav\0", 10)      // name
                                 + std::string(16, '\0')                    // empty file type
                                 + std::string("\x01\0\0\0", 4)             // record version 1
                                 + std::string("\x01\0", 2)                 // kind
                                 + std::string("\x09\0\0\0C:\\Songs\0", 13); // folder
    EXPECT_EQ(pathStreamBytes(stream), expected);
}

TEST(NPathArchive, RoundTripsThroughARootedArchive)
{
    FNPath path("C:\\Songs\\take.wav", FNPath::kRegistryKey);
    path.setFileType(FFileType("WAVE", "wav", nullptr, "Wave File"));
    FMemoryStream stream;
    {
        // The block ends the writing archive before the stream is rewound and read.
        FArchive out(stream, true);
        ASSERT_TRUE(out.writeRoot(&path));
    }
    stream.rewind();
    FArchive in(stream, false);
    // A rooted archive names the class, so the reader creates the object itself. The caller owns
    // it and releases it below.
    CmObject* read = in.readRoot();
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->isA("FNPath"));
    auto* back = static_cast<FNPath*>(read);
    EXPECT_TRUE(back->isEqual(&path));
    EXPECT_TRUE(back->isRegistryKey());
    EXPECT_STREQ(back->fileType().description().getText(), "Wave File");
    // The listed size is not part of the record, so a path that has been read reports none.
    EXPECT_EQ(back->listedSize(), 0);
    back->release();

    FPath plain("C:\\a.b");
    plain.setFileType(FFileType("TEXT", "b"));
    FMemoryStream plainStream;
    {
        FArchive out(plainStream, true);
        ASSERT_TRUE(out.writeContents(plain));
    }
    plainStream.rewind();
    // Contents are read into an object that already exists, and its old name has to be replaced.
    FPath plainBack("old");
    FArchive in2(plainStream, false);
    EXPECT_TRUE(in2.readContents(plainBack));
    EXPECT_EQ(nameOf(plainBack), "C:\\a.b");
    EXPECT_EQ(plainBack.fileType().typeCode(), FFileType::codeOf("TEXT"));
}

TEST(NPathArchive, ReadsOlderAndUnknownRecordVersions)
{
    struct Case {
        int32_t version;
        std::string rest;
        const char* folder;
        const char* after;  // the bytes that must still be unread
    };
    // The count 4 covers the three characters of "C:\" and the terminator.
    const std::string folderText("\x04\0\0\0C:\\\0", 8);
    // After the version and the kind, version 0 has 4 + 2 + 2 + 32 = 40 bytes that are skipped,
    // while 1 and 2 have the folder text. For the unknown 9 nothing more is read. The "END" behind
    // each record shows that the reader stops at its exact end, as whatever follows in an archive
    // would be misread otherwise.
    const Case cases[] = {
        {0, std::string("\x01\0", 2) + std::string(4 + 2 + 2 + 32, 'z') + "END", "", "END"},
        {1, std::string("\x01\0", 2) + folderText + "END", "C:\\", "END"},
        {2, std::string("\x01\0", 2) + folderText + "END", "C:\\", "END"},
        {9, std::string("\x01\0", 2) + "END", "", "END"},
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        stream.putString("n");
        // This long and the three after it are the 16 zero bytes of an empty file type, written by
        // hand so that the version can be chosen freely.
        stream.putLong(0);
        for (int i = 0; i < 3; ++i)
            stream.putLong(0);
        stream.putLong(c.version);
        stream.putBytes(c.rest.data(), int32_t(c.rest.size()));
        stream.rewind();

        // Starts with a folder, since records without one must empty it and not leave the old
        // text.
        FNPath path = pathOf("D:\\old", "old");
        FArchive in(stream, false);
        EXPECT_TRUE(path.read(in));
        EXPECT_EQ(nameOf(path), "n");
        EXPECT_EQ(folderOf(path), c.folder) << c.version;
        EXPECT_TRUE(path.isFolder());
        // One byte more than is read, so the three characters stay terminated.
        char tail[4] = {};
        EXPECT_EQ(stream.readBytes(tail, 3), 3) << c.version;
        EXPECT_STREQ(tail, c.after) << c.version;
    }
}

TEST(NPathArchive, ATruncatedRecordReadsWithoutHarm)
{
    FNPath path("C:\\Songs\\a.wav", FNPath::kFolder);
    FMemoryStream full;
    {
        FArchive out(full, false);
        ASSERT_TRUE(path.write(out));
    }
    // Tries every shorter length, beginning with an empty stream, so the data ends once inside
    // each field and once at each border between fields.
    for (int32_t cut = 0; cut < full.size(); ++cut) {
        FMemoryStream part(full.data(), cut);
        FNPath back(FNPath::kFile);
        FArchive in(part, false);
        // A cut record still answers true, so the result cannot tell a caller that data was
        // missing. What is checked is that the reader stays within the bytes it has.
        EXPECT_TRUE(back.read(in));
        EXPECT_LE(part.tell(), cut);
    }
}

}  // namespace
