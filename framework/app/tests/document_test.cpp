// Documents kept in files through the object archive: open, save, revert, damaged files and
// the start-up actions, on the headless desktop with scripted file dialogs.

#include <gtest/gtest.h>

#include "framework/app/tests/document_test_support.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/file_stream.h"

using namespace doctest;

CM_DEFINE_CLASS(NumberDocument, 0);

// A document that holds one object by reference, which its file can make the document itself.
class HoldingDocument : public GDocument {
    CM_DECLARE_CLASS(HoldingDocument, GDocument)
public:
    HoldingDocument() = default;
    HoldingDocument(const HoldingDocument& other) : GDocument(other) {}
    ~HoldingDocument() override { close(); }
    bool isRunning() const override { return complete != 0; }
    CmObject* open(int32_t) override
    {
        doctest::opened.push_back(this);
        return nullptr;
    }
    void setPath(FNPath*) override {}
    FNPath* getPath() const override { return nullptr; }
    void close() override
    {
        CmObject* was = held;
        held = nullptr;
        if (was != nullptr) {
            events.push_back("let go");
            was->release();
        }
    }
    bool read(FArchive& archive) override
    {
        if (!archive.stream()->getInt(complete))
            return false;
        held = archive.readObjectRef();
        return held != nullptr;
    }
    bool write(FArchive& archive) override
    {
        return archive.stream()->putInt(complete) && archive.writeObjectRef(held);
    }

    int32_t complete = 1;
    CmObject* held = nullptr;
};
CM_DEFINE_CLASS(HoldingDocument, 0);

namespace {

NumberDocument* asNumber(CmObject* object)
{
    return dynamic_cast<NumberDocument*>(object);
}

TEST_F(DocumentTest, ASavedDocumentOpensAgainWithItsPathAndIsNotedAsRecent)
{
    saveNumber("T:\\a.num", 42);
    EXPECT_EQ(listing(), (std::vector<std::string>{"Docs", "a.num"}));  // no temporary left behind

    FNPath path("T:\\a.num", FNPath::kFile);
    CmObject* read = application_.openDocument(&path, false);
    NumberDocument* document = asNumber(read);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->number, 42);
    ASSERT_NE(document->getPath(), nullptr);
    EXPECT_EQ(fullOf(*document->getPath()), "T:\\a.num");
    EXPECT_EQ(events.back(), "open 0 42");
    EXPECT_EQ(recentTexts(), std::vector<std::string>{"T:\\a.num"});
    // With a path the documents list is not searched: the file is read again.
    application_.addDocument(document);
    CmObject* again = application_.openDocument(&path, false);
    EXPECT_NE(again, read);
    ASSERT_NE(asNumber(again), nullptr);
    application_.removeDocument(document);
}

TEST_F(DocumentTest, AFileThatHoldsNoCompleteDocumentOpensNothing)
{
    saveNumber("T:\\incomplete.num", 5, false);
    put("empty.num", "");
    put("text.num", "not an archive at all");
    // Whole archives whose root is no document.
    auto writeRoot = [this](const char* name, CmObject* root) {
        FNPath target(name, FNPath::kFile);
        FFileStream* stream = files_.createFile(target, FFileStream::kRead | FFileStream::kWrite);
        ASSERT_NE(stream, nullptr);
        {
            FArchive archive(*stream, true);
            ASSERT_TRUE(archive.writeRoot(root));
        }
        files_.closeFile(stream);
    };
    FNPath other("T:\\x.txt", FNPath::kFile);
    writeRoot("T:\\path.num", &other);
    // A file system: reading it makes one, which must not take the program's place (closing
    // the file went through a cleared global).
    writeRoot("T:\\files.num", &files_);
    saveNumber("T:\\whole.num", 7);
    const std::string whole = contents("whole.num");
    put("cut.num", whole.substr(0, whole.size() - 3));
    std::string flipped = whole;
    flipped[flipped.size() / 2] ^= 0x5A;
    put("flipped.num", flipped);

    // The incomplete one is read, closed and dropped.
    FNPath incomplete("T:\\incomplete.num", FNPath::kFile);
    events.clear();
    EXPECT_EQ(application_.openDocument(&incomplete, false), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"openDocument T:\\incomplete.num", "close 5"}));
    for (const char* name : {"T:\\empty.num", "T:\\text.num", "T:\\path.num",
                             "T:\\cut.num", "T:\\missing.num", "T:\\files.num"}) {
        FNPath path(name, FNPath::kFile);
        events.clear();
        EXPECT_EQ(application_.openDocument(&path, false), nullptr) << name;
        EXPECT_EQ(gFileSystem, &files_) << name;
        EXPECT_EQ(events.size(), 1u) << name;  // only the call itself: nothing opened
    }
    // A flipped byte either still reads as a document or gives nothing; it never crashes.
    FNPath path("T:\\flipped.num", FNPath::kFile);
    application_.openDocument(&path, false);
    EXPECT_TRUE(headless_message_box_requests().empty());
}

TEST_F(DocumentTest, ADocumentThatHoldsItselfIsFreedOnceClosed)
{
    // The file's held object is a back-reference to the document (the root, index 0).
    for (int32_t complete : {1, 0}) {
        auto* document = new HoldingDocument;
        document->complete = complete;
        document->held = document;
        document->addRef();
        FNPath path("T:\\self.num", FNPath::kFile);
        ASSERT_TRUE(application_.saveDocument(document, &path));
        document->close();
        document->release();
        const std::string file = contents("self.num");
        ASSERT_GE(file.size(), 6u);
        EXPECT_EQ(file.substr(file.size() - 6), std::string("\xFF\xFF\0\0\0\0", 6));

        events.clear();
        CmObject* read = application_.openDocument(&path, false);
        if (complete == 0) {
            // Dropped, and closed first, so that its hold on itself goes.
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(events, (std::vector<std::string>{"openDocument T:\\self.num", "let go"}));
            continue;
        }
        auto* opened = dynamic_cast<HoldingDocument*>(read);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->held, opened);
        EXPECT_EQ(opened->refCount(), 2);
        opened->close();  // the fixture then releases the reference of the read
        EXPECT_EQ(opened->refCount(), 1);
    }
}

TEST_F(DocumentTest, AFailedSaveLeavesTheFormerFileWholeAndNoTemporary)
{
    saveNumber("T:\\keep.num", 1);
    const std::string before = contents("keep.num");
    NumberDocument document;
    document.number = 2;
    document.failWrite = true;
    FNPath path("T:\\keep.num", FNPath::kFile);
    EXPECT_FALSE(application_.saveDocument(&document, &path));
    EXPECT_EQ(contents("keep.num"), before);
    EXPECT_EQ(listing(), (std::vector<std::string>{"Docs", "keep.num"}));
    // Without a path of its own or given, nothing is written.
    document.failWrite = false;
    EXPECT_FALSE(application_.saveDocument(&document, nullptr));
    // A folder that does not exist cannot take the file.
    FNPath nowhere("T:\\no\\such.num", FNPath::kFile);
    EXPECT_FALSE(application_.saveDocument(&document, &nowhere));
}

TEST_F(DocumentTest, SaveAndSaveAsWriteTheCurrentDocumentAndNoteIt)
{
    NumberDocument document;
    document.number = 9;
    EXPECT_EQ(application_.file("Save", false), -1);  // no current document
    EXPECT_EQ(application_.file("Save As", false), -1);
    application_.current = &document;
    document.saveable = false;
    EXPECT_EQ(application_.file("Save", false), -1);
    EXPECT_EQ(application_.file("Save As", false), 1);
    document.saveable = true;
    EXPECT_EQ(application_.file("Save", false), 1);
    EXPECT_TRUE(listing("Docs").empty());  // a test has no effect

    // Without a file Save asks for one.
    answer("first.num");
    EXPECT_EQ(application_.file("Save"), 1);
    EXPECT_EQ(dialogCaptions, std::vector<std::string>{"Save As - [T:\\Docs]"});
    ASSERT_TRUE(hostHas("Docs/first.num"));
    EXPECT_EQ(recentTexts(), std::vector<std::string>{"T:\\Docs\\first.num"});
    // With one it saves there without asking.
    document.number = 10;
    EXPECT_EQ(application_.file("Save"), 1);
    EXPECT_EQ(dialogCaptions.size(), 1u);
    // Save As: cancelled answers -1 and writes nothing; a new name is saved and noted.
    cancel();
    EXPECT_EQ(application_.file("Save As"), -1);
    answer("second.num");
    EXPECT_EQ(application_.file("Save As"), 1);
    EXPECT_EQ(listing("Docs"), (std::vector<std::string>{"first.num", "second.num"}));
    EXPECT_EQ(recentTexts(), (std::vector<std::string>{"T:\\Docs\\second.num", "T:\\Docs\\first.num"}));
    FNPath second("T:\\Docs\\second.num", FNPath::kFile);
    CmObject* read = application_.openDocument(&second, false);
    ASSERT_NE(asNumber(read), nullptr);
    EXPECT_EQ(asNumber(read)->number, 10);
    application_.current = nullptr;
}

TEST_F(DocumentTest, OpenWithTheDialogAnswersAnOpenDocumentOfThatFile)
{
    saveNumber("T:\\Docs\\a.num", 3);
    NumberDocument open;
    auto* own = new FNPath("T:\\Docs\\a.num", FNPath::kFile);
    open.setPath(own);
    own->release();
    application_.addDocument(&open);

    answer("a.num");
    EXPECT_EQ(application_.openDocument(nullptr, false), &open);
    EXPECT_EQ(dialogCaptions, std::vector<std::string>{"Open - [T:\\Docs]"});
    // Revert never answers the open one.
    answer("a.num");
    CmObject* read = application_.openDocument(nullptr, true);
    ASSERT_NE(asNumber(read), nullptr);
    EXPECT_NE(read, &open);
    EXPECT_EQ(asNumber(read)->number, 3);
    // Cancelled: nothing.
    cancel();
    EXPECT_EQ(application_.openDocument(nullptr, false), nullptr);
    // The Open command answers -1 whatever happens.
    cancel();
    EXPECT_EQ(application_.file("Open"), -1);
    application_.removeDocument(&open);
}

TEST_F(DocumentTest, RevertReadsTheFileAgainAndClosesTheOldDocumentOnlyWhenItRead)
{
    saveNumber("T:\\r.num", 11);
    NumberDocument document;
    document.number = 99;
    application_.current = &document;
    EXPECT_EQ(application_.file("Revert", false), -1);  // no path yet
    auto* path = new FNPath("T:\\r.num", FNPath::kFile);
    document.setPath(path);
    path->release();
    EXPECT_EQ(application_.file("Revert", false), 1);
    EXPECT_TRUE(events.empty());

    EXPECT_EQ(application_.file("Revert"), -1);
    EXPECT_EQ(events, (std::vector<std::string>{"openDocument T:\\r.num revert", "open 0 11",
                                                "close 99"}));
    // A file that no longer reads leaves the document as it was.
    put("r.num", "damaged");
    events.clear();
    EXPECT_EQ(application_.file("Revert"), -1);
    EXPECT_EQ(events, std::vector<std::string>{"openDocument T:\\r.num revert"});
    EXPECT_EQ(document.number, 99);
    application_.current = nullptr;
}

TEST_F(DocumentTest, NewOpensARunningDocumentAndDropsOneThatIsNot)
{
    UController controller;
    EXPECT_EQ(application_.file("New"), -1);  // none made
    auto* made = new NumberDocument;
    made->window = made;
    application_.made = made;
    EXPECT_EQ(application_.file("New"), 1);
    EXPECT_EQ(application_.windows().size(), 1);
    EXPECT_EQ(application_.windows().at(0), made);
    application_.removeWindow(made);  // the fixture releases what was opened

    auto* broken = new NumberDocument;
    broken->complete = false;
    application_.made = broken;  // released by the command
    EXPECT_EQ(application_.file("New"), -1);
    EXPECT_TRUE(application_.windows().isEmpty());
    application_.made = nullptr;
}

TEST_F(DocumentTest, StartupActionsOpenWhatTheySay)
{
    UController controller;
    struct Case {
        int32_t action;
        bool withRecent;
        std::vector<std::string> expected;
    };
    const FNPath program = controller.programFolder();
    const std::string defaultFile = program.folder().getText() + std::string("\\default.num");
    const Case cases[] = {
        {GApplication::kDoNothing, true, {}},
        {GApplication::kOpenLastProject, false, {}},
        {GApplication::kOpenLastProject, true, {"openDocument T:\\last.num", "open 0 4"}},
        {GApplication::kOpenDefaultProject, false, {"openDocument " + defaultFile}},
        {GApplication::kShowOpenDialog, false, {"openDocument null"}},
        {GApplication::kShowTemplateDialog, false, {"new 0", "open 0 0"}},
        {7, true, {}},
    };
    saveNumber("T:\\last.num", 4);
    for (const Case& c : cases) {
        recent_document_paths().getPaths().removeAll();
        if (c.withRecent) {
            FNPath last("T:\\last.num", FNPath::kFile);
            recent_document_paths().add(&last);
        }
        auto* made = new NumberDocument;
        application_.made = c.action == GApplication::kShowTemplateDialog ? made : nullptr;
        cancel();
        events.clear();
        application_.setStartupAction(c.action);
        application_.performStartupAction();
        EXPECT_EQ(events, c.expected) << c.action;
        application_.made = nullptr;
        if (c.action != GApplication::kShowTemplateDialog)
            made->release();  // an opened one goes with the fixture
    }
}

}  // namespace
