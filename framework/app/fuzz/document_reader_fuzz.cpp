// Fuzz target of the application's document reader: the input is a document file, opened
// through GApplication::openDocument with a path. A document it reads is saved and opened
// again, which must succeed; the documents opened are closed, which breaks a cycle through
// the object they hold, and released. Errors are fine; crashes, hangs, leaks and sanitizer reports
// are not.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include "framework/app/application.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "framework/app/document.h"
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/file_system.h"
#include "framework/core/path.h"
#include "framework/core/stream.h"

namespace {

// A number, a text and one object held by reference (a path, or anything the file names).
class FuzzDocument : public GDocument {
    CM_DECLARE_CLASS(FuzzDocument, GDocument)
public:
    FuzzDocument() = default;
    FuzzDocument(const FuzzDocument& other) : GDocument(other), number_(other.number_) {}
    ~FuzzDocument() override
    {
        setPath(nullptr);
        close();
    }
    bool isRunning() const override { return number_ >= 0; }
    // Opened documents are handed to the target, which releases them after each input.
    CmObject* open(int32_t) override
    {
        opened.push_back(this);
        return nullptr;
    }
    static inline std::vector<CmObject*> opened;
    void setPath(FNPath* path) override
    {
        if (path != nullptr)
            path->addRef();
        if (path_ != nullptr)
            path_->release();
        path_ = path;
    }
    FNPath* getPath() const override { return path_; }
    // Lets go of the held object: it may be this document, through a back-reference.
    void close() override
    {
        CmObject* held = held_;
        held_ = nullptr;
        if (held != nullptr)
            held->release();
    }
    bool read(FArchive& archive) override
    {
        if (!archive.stream()->getInt(number_))
            return false;
        held_ = archive.readObjectRef();
        return archive.hasError() == 0;
    }
    bool write(FArchive& archive) override
    {
        return archive.stream()->putInt(number_) && archive.writeObjectRef(held_);
    }

private:
    int32_t number_ = 0;
    CmObject* held_ = nullptr;
    FNPath* path_ = nullptr;
};

CM_DEFINE_CLASS(FuzzDocument, 0);

// The process's own fuzz folder, removed with what a save leaves beside its file (a copy's
// "~" backup) when the run ends.
std::string hostFolder() { return fuzz_folder::folder().host; }

// The host path as the program names it (drive C: is the host root).
std::string programPath(const std::string& host)
{
    std::string text = "C:" + host;
    for (char& c : text)
        c = c == '/' ? '\\' : c;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static FNFileSystem files;
    static GApplication application;
    const std::string base = hostFolder() + "/lumisel-document-fuzz-" + std::to_string(::getpid());
    const std::string input = base + ".doc";
    const std::string copy = base + "-copy.doc";
    if (FILE* out = std::fopen(input.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    // The documents keep the paths they were read from: the paths outlive them.
    auto* inputPath = new FNPath(programPath(input).c_str(), FNPath::kFile);
    auto* copyPath = new FNPath(programPath(copy).c_str(), FNPath::kFile);
    if (CmObject* document = application.openDocument(inputPath, false)) {
        if (!application.saveDocument(document, copyPath))
            std::abort();
        CmObject* again = application.openDocument(copyPath, false);
        if (again == nullptr)
            std::abort();
        (void)again;
    }
    // Closed before the release, as a program closes its documents.
    for (CmObject* document : FuzzDocument::opened) {
        static_cast<FuzzDocument*>(document)->close();
        document->release();
    }
    FuzzDocument::opened.clear();
    inputPath->release();
    copyPath->release();
    std::remove(input.c_str());
    std::remove(copy.c_str());
    return 0;
}
