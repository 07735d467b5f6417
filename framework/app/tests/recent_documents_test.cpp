// The recent-documents list, its submenu and reopening an entry.

#include <gtest/gtest.h>

#include "framework/app/tests/document_test_support.h"
#include "framework/core/archive.h"
#include "framework/core/controller.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"

using namespace doctest;

namespace {

std::string nameOf(int32_t i)
{
    return "T:\\f" + std::to_string(i) + ".num";
}

// Adds in rising order, so the highest number ends up at the front. The path is a local that dies
// after its turn, which works because the list keeps a copy.
void addNumbered(GRecentDocumentPaths& list, int32_t from, int32_t to)
{
    for (int32_t i = from; i <= to; ++i) {
        FNPath path(nameOf(i).c_str(), FNPath::kFile);
        list.add(&path);
    }
}

std::vector<std::string> texts(const GRecentDocumentPaths& list)
{
    std::vector<std::string> out;
    // Stays below the size because at() returns null past the end and the result is dereferenced.
    for (int32_t i = 0; i < list.getPaths().size(); ++i) {
        CmString text;
        GRecentDocumentPaths::entryText(*list.at(i), text);
        out.push_back(text.text());
    }
    return out;
}

TEST(RecentDocumentPaths, KeepsTheNewestBelowTheMaximumAndMovesARepeatToTheFront)
{
    GRecentDocumentPaths list(10);
    EXPECT_FALSE(list.add(nullptr));
    addNumbered(list, 1, 10);
    // A maximum of 10 keeps 9 entries, one fewer than the number says; the tenth add pushed out
    // the oldest, f1.
    ASSERT_EQ(list.getPaths().size(), 9);
    EXPECT_EQ(texts(list).front(), nameOf(10));
    EXPECT_EQ(texts(list).back(), nameOf(2));

    GRecentDocumentPaths few(10);
    addNumbered(few, 1, 3);
    FNPath newest(nameOf(3).c_str(), FNPath::kFile);
    EXPECT_FALSE(few.add(&newest));  // already first, list not full
    FNPath oldest(nameOf(1).c_str(), FNPath::kFile);
    EXPECT_TRUE(few.add(&oldest));
    // The list was 3, 2, 1; the repeat is taken out of its place and put in front, and the others
    // keep their order.
    EXPECT_EQ(texts(few), (std::vector<std::string>{nameOf(1), nameOf(3), nameOf(2)}));
    EXPECT_NE(few.at(0), &oldest);  // a copy is kept

    // In a full list a repeat still loses the last entry first.
    FNPath third(nameOf(8).c_str(), FNPath::kFile);
    // The nine entries 10..2 lose the last one, 2, before the old 8 is taken out and put in front:
    // 9 - 1 - 1 + 1 = 8, with 3 now last.
    EXPECT_TRUE(list.add(&third));
    EXPECT_EQ(list.getPaths().size(), 8);
    EXPECT_EQ(texts(list).front(), nameOf(8));
    EXPECT_EQ(texts(list).back(), nameOf(3));

    list.setMaximum(5);
    // Lowering the maximum trims at once, again to one below it: 8 entries become 4, so index 4 is
    // past the end.
    EXPECT_EQ(list.getPaths().size(), 4);
    EXPECT_EQ(list.at(4), nullptr);
}

TEST(RecentDocumentPaths, StoresItsPathsAndReadsBackOnlyPaths)
{
    GRecentDocumentPaths list(10);
    addNumbered(list, 1, 3);
    FMemoryStream stream;
    {
        FArchive archive(stream, true);
        ASSERT_TRUE(archive.writeContents(list));
    }
    // Writing left the position at the end, so the stream is rewound before reading.
    stream.seek(0, 0);
    // A smaller maximum than the writer's, so that the limit has to act while reading: 3 leaves
    // two of the three paths.
    GRecentDocumentPaths back(3);
    {
        FArchive archive(stream, false);
        EXPECT_TRUE(archive.readContents(back));
    }
    // At most maximum - 1 survive; the list still owns them.
    EXPECT_EQ(texts(back), (std::vector<std::string>{nameOf(3), nameOf(2)}));
    EXPECT_TRUE(back.getPaths().ownsObjects());

    // A stored list holding something else keeps only the paths.
    CmLinkedList mixed;
    // Makes the list release the two objects added below, so the test does not.
    mixed.setOwnsObjects(true);
    mixed.add(new FNPath(nameOf(7).c_str(), FNPath::kFile));
    mixed.add(new FFileType("X", "x", nullptr, "X"));
    FMemoryStream other;
    {
        FArchive archive(other, true);
        ASSERT_TRUE(archive.writeContents(mixed));
    }
    other.seek(0, 0);
    GRecentDocumentPaths filtered(10);
    {
        FArchive archive(other, false);
        archive.readContents(filtered);
    }
    EXPECT_EQ(texts(filtered), std::vector<std::string>{nameOf(7)});
}

class RecentMenu : public DocumentTest {};

TEST_F(RecentMenu, SitsBeforeQuitAndListsTheEntriesNumbered)
{
    UMenuBar* bar = application_.buildMenuBar();
    UMenu* file = application_.getFileMenu();
    // Taken before the first getRecentMenu call, which creates the submenu and inserts it into the
    // File menu.
    const int32_t before = file->getItemCount();
    UMenu* menu = application_.getRecentMenu("Recent");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(application_.getRecentMenu(nullptr), menu);
    // A separator and the submenu were added. With 8 items before, there are now 10: the separator
    // at 6, the submenu at 7 and Quit still last, at 9.
    ASSERT_EQ(file->getItemCount(), before + 2);
    EXPECT_EQ(file->getItem(before - 2)->getText().getText(), std::string("-"));
    EXPECT_EQ(file->getItem(before - 1)->getSubmenu(), menu);
    EXPECT_EQ(file->getItem(before + 1)->getText().getText(), std::string("Quit"));

    application_.rebuildRecentMenu();
    EXPECT_EQ(menu->getItemCount(), 0);
    EXPECT_FALSE(menu->isEnabled());

    // The files have to exist on disk, since choosing an entry later really opens them.
    saveNumber("T:\\a.num", 1);
    saveNumber("T:\\b.num", 2);
    NumberDocument document;
    for (const char* name : {"T:\\a.num", "T:\\b.num"}) {
        auto* path = new FNPath(name, FNPath::kFile);
        document.setPath(path);
        path->release();
        application_.noteRecentDocument(&document);
    }
    ASSERT_EQ(menu->getItemCount(), 2);
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_EQ(menu->getItem(0)->getText().getText(), std::string("1 T:\\b.num"));
    EXPECT_EQ(menu->getItem(1)->getText().getText(), std::string("2 T:\\a.num"));
    EXPECT_EQ(menu->getItem(1)->getMnemonic(), '2');
    // The tag is the index in the list, counted from 0, while the text and the mnemonic count from
    // 1.
    EXPECT_EQ(menu->getItem(1)->getTag(), 1);

    // Choosing an entry opens it.
    events.clear();
    EXPECT_TRUE(menu->getItem(1)->sendCommand());
    EXPECT_EQ(events, (std::vector<std::string>{"openDocument T:\\a.num", "open 0 1"}));
    // Opening a.num moved it to the front, so b.num is now item 1, the one removed and chosen
    // next.
    EXPECT_EQ(menu->getItem(0)->getText().getText(), std::string("1 T:\\a.num"));
    // One whose file is gone is reported and dropped; the rest is numbered again.
    std::filesystem::remove(host_ / "b.num");
    // The command counts as handled even though the document could not be opened.
    EXPECT_TRUE(menu->getItem(1)->sendCommand());
    ASSERT_EQ(headless_message_box_requests().size(), 1u);
    EXPECT_EQ(headless_message_box_requests()[0].text, "Cannot open document !");
    // The mask cuts out the button set, so other bits in the style do not matter.
    EXPECT_EQ(headless_message_box_requests()[0].style & kMbButtonSetMask, uint32_t(kMbOk));
    ASSERT_EQ(menu->getItemCount(), 1);
    EXPECT_EQ(menu->getItem(0)->getText().getText(), std::string("1 T:\\a.num"));
    EXPECT_EQ(recentTexts(), std::vector<std::string>{"T:\\a.num"});
    bar->release();
}

}  // namespace
