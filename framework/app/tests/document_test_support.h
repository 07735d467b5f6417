#pragma once
// What the document tests share: a document with one number and a complete flag in its file,
// an application that supplies it, file dialogs answered by scripted keys, and a fresh drive T:.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/application.h"
#include "framework/app/document.h"
#include "framework/app/recent_documents.h"
#include "framework/core/archive.h"
#include "framework/core/file_type.h"
#include "framework/core/message.h"
#include "framework/core/path.h"
#include "framework/core/stream.h"
#include "framework/core/tests/file_system_fixture.h"
#include "platform/base/clock.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/windows/hook.h"
#include "platform/win/win.h"

namespace doctest {

inline std::vector<std::string> events;
// What opened documents were handed to: they take over the reference of the read; the
// fixture releases them.
inline std::vector<CmObject*> opened;

// Its file holds the number and whether it is complete; a write fails when failWrite is set.
class NumberDocument : public GDocument {
    CM_DECLARE_CLASS(NumberDocument, GDocument)
public:
    NumberDocument() = default;
    NumberDocument(const NumberDocument& other) : GDocument(other), number(other.number) {}
    ~NumberDocument() override
    {
        if (path_ != nullptr)
            path_->release();
    }
    bool isRunning() const override { return complete; }
    bool canSave() const override { return saveable; }
    CmObject* open(int32_t mode) override
    {
        events.push_back("open " + std::to_string(mode) + " " + std::to_string(number));
        opened.push_back(this);
        return window;
    }
    // Keeps a copy: the tests' paths live on the stack.
    void setPath(FNPath* path) override
    {
        if (path_ != nullptr)
            path_->release();
        path_ = path != nullptr ? new FNPath(*path) : nullptr;
    }
    FNPath* getPath() const override { return path_; }
    void close() override { events.push_back("close " + std::to_string(number)); }
    bool read(FArchive& archive) override
    {
        int16_t flag = 0;
        return archive.stream()->getInt(number) && archive.stream()->getShort(flag) &&
               ((complete = flag != 0), true);
    }
    bool write(FArchive& archive) override
    {
        if (failWrite && archive.stream()->tell() > 20)
            return false;
        return archive.stream()->putInt(number) && archive.stream()->putShort(complete ? 1 : 0);
    }

    int32_t number = 0;
    bool complete = true;
    bool saveable = true;
    bool failWrite = false;
    CmObject* window = nullptr;

private:
    FNPath* path_ = nullptr;
};

// Supplies NumberDocuments; the type "Number" (.num) for its dialogs.
class NumberApplication : public GApplication {
public:
    CmObject* newDocument(int32_t kind) override
    {
        events.push_back("new " + std::to_string(kind));
        return made;
    }
    CmObject* currentDocument() override { return current; }
    FFileType* getFileTypes(FNPath*, int32_t) override { return &type; }
    CmObject* openDocument(FNPath* path, bool revert) override
    {
        CmString full;
        if (path != nullptr)
            path->fullPathString(full);
        events.push_back(std::string("openDocument ") + (path != nullptr ? full.text() : "null") +
                         (revert ? " revert" : ""));
        return GApplication::openDocument(path, revert);
    }
    // An action of the File menu, performed (or only tested).
    int32_t file(const char* name, bool perform = true)
    {
        GAction action("File", name);
        FMessage message(perform ? GAction::kPerform : GAction::kTest);
        message.addObject("Action", &action);
        return handleMessage(message);
    }

    CmObject* current = nullptr;
    CmObject* made = nullptr;
    FFileType type{"NUMB", "num", nullptr, "Number"};
};

namespace win = plat::win;

// Runs the scripted answer once a file dialog shows (the dialog's window is handed over).
inline std::function<void(win::WinId)> onDialog;
inline bool dialogShown = false;
inline std::vector<std::string> dialogCaptions;

inline intptr_t watchForFileDialog(int, uintptr_t, intptr_t lp)
{
    const auto* m = reinterpret_cast<const win::Message*>(lp);
    if (!onDialog || dialogShown || !m->win)
        return 0;
    const win::WinId dlg = win::ancestor(m->win, win::Ga::Root);
    if (!win::dlg_item(dlg, win::FileDlgId::FileList) || !win::is_visible(dlg))
        return 0;
    dialogShown = true;
    dialogCaptions.push_back(win::window_text(dlg));
    onDialog(dlg);
    return 0;
}

// A headless desktop with T: mapped, a fresh recent-documents list and no scripted dialog.
class DocumentTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_TRUE(win::start_headless());
        win::reset_file_dialog_position();
        hook_ = win::set_hook(win::HookKind::MsgFilter, watchForFileDialog);
        onDialog = nullptr;
        dialogShown = false;
        dialogCaptions.clear();
        events.clear();
        recent_document_paths().getPaths().removeAll();
        folder("Docs");
        files_.currentFolder()->setFullPath("T:\\Docs");
    }
    void TearDown() override
    {
        win::unhook(hook_);
        onDialog = nullptr;
        for (CmObject* document : opened)
            document->release();
        opened.clear();
        recent_document_paths().getPaths().removeAll();
        win::reset_desktop();
        FileSystemTest::TearDown();
    }
    // The next file dialog gets the text typed into its name box, then Return.
    static void answer(const std::string& text)
    {
        dialogShown = false;
        onDialog = [text](win::WinId) {
            const uint32_t at = plat::clock_ms() + 10;
            win::script_text(at, text);
            const auto enter = at + 4 * uint32_t(text.size()) + 20;
            win::script_key(enter, win::Vk::Return, true);
            win::script_key(enter + 1, win::Vk::Return, false);
        };
    }
    static void cancel()
    {
        dialogShown = false;
        onDialog = [](win::WinId) {
            const uint32_t at = plat::clock_ms() + 10;
            win::script_key(at, win::Vk::Escape, true);
            win::script_key(at + 1, win::Vk::Escape, false);
        };
    }
    // A saved document file on T: with the number.
    void saveNumber(const char* full, int32_t number, bool complete = true)
    {
        NumberDocument document;
        document.number = number;
        document.complete = complete;
        FNPath path(full, FNPath::kFile);
        ASSERT_TRUE(application_.saveDocument(&document, &path));
    }
    static std::vector<std::string> recentTexts()
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < recent_document_paths().getPaths().size(); ++i) {
            CmString text;
            GRecentDocumentPaths::entryText(*recent_document_paths().at(i), text);
            texts.push_back(text.text());
        }
        return texts;
    }

    plat::VirtualClockScope clock_;
    win::HookId hook_;
    NumberApplication application_;
};

}  // namespace doctest
