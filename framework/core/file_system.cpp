/*
 * Maps file, folder, dialog, registry and shortcut requests onto the platform layer, behind a
 * protocol whose base class implements one real algorithm, copy. Path arguments are narrowed to
 * FNPath, and the disk operations then expand them through FullPath, so a wrong kind, an empty
 * path and an overlong one end in the same failed branch. The base's copy calls the virtual
 * openFile, createFile, move and deleteFile, so the derived class supplies its I/O while the order
 * of steps stays in one place. Dialogs share a start folder: the caller's path object or
 * currentFolder_, which a choice changes in place. Objects are reference counted, and a path
 * handed out needs its extra reference before the local selector holding it is destroyed.
 */
#include "framework/core/file_system.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/controller.h"
#include "framework/core/date.h"
#include "framework/core/file_iterator.h"
#include "framework/core/file_selector.h"
#include "framework/core/file_stream.h"
#include "framework/core/linked_list.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message_box.h"
#include "framework/core/path.h"
#include "framework/core/startup_hooks.h"
#include "framework/core/string.h"
#include "framework/core/time.h"
#include "platform/base/error.h"
#include "platform/base/files.h"
#include "platform/base/kernel_exports.h"
#include "platform/base/memory.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/com/loader.h"
#include "platform/com/shell_link.h"
#include "platform/registry/registry.h"

namespace fs = plat::fs;
namespace reg = plat::reg;
namespace com = plat::com;

namespace {

// Shortcut resolution: no user interface, any match, a search of at most 500 ms.
constexpr uint32_t kResolveFlags = 0x1F40000 | com::Slr::NoUi | com::Slr::AnyMatch;

// The full path of a path as the file layer takes it: at most 259 characters. Empty (and
// the last error set) for a path that is not an FNPath's, is empty or is too long.
class FullPath {
public:
    // The text starts out empty, so a null path leaves ok() false without further work. That case
    // leaves the last error as it was; the other two failures set it, which gives reportError
    // something to show.
    explicit FullPath(const FNPath* path)
    {
        text_[0] = '\0';
        if (path == nullptr)
            return;
        if (!path->getFullPath(text_))
            plat::set_last_error(plat::Error::FilenameTooLong);
        else if (text_[0] == '\0')
            plat::set_last_error(plat::Error::PathNotFound);
    }
    bool ok() const { return text_[0] != '\0'; }
    const char* text() const { return text_; }

private:
    // The room includes the closing zero, which is why 259 characters is the longest path that
    // fits.
    char text_[fs::kMaxPath];
};

// Hands a path that carries one reference for the recipient to a container: a sharing
// container retains what it stores, so that reference is dropped; an owning one takes it
// over; a plain one leaves it to the caller. A path the container refuses is released.
void handOver(CmContainer& results, FNPath* path)
{
    if (!results.add(path)) {
        path->release();
        return;
    }
    if (results.sharesObjects())
        path->release();
}

// The name without the shortcut check's ".lnk": the text from the last dot equals it
// without regard to case.
bool isShortcutName(const char* file)
{
    // Only the text after the last dot decides: "a.LNK" passes, "a.lnk.txt" compares ".txt" and
    // fails, and "x.lnk\file" compares ".lnk\file" and fails too.
    const char* dot = std::strrchr(file, '.');
    return dot != nullptr && compareIgnoreCase(dot, ".lnk") == 0;
}

// The list of one type (none for a null type) that the one-type dialogs offer; it holds
// the caller's type without owning it.
CmLinkedList* oneTypeList(FFileType* type)
{
    // A null type still gives a list, an empty one, so the dialog runs; a null answer means that
    // the allocation failed. The caller releases the list.
    auto* types = new (std::nothrow) CmLinkedList;
    if (types != nullptr && type != nullptr)
        types->add(type);
    return types;
}

bool startUp()
{
    return true;
}

FInitializer fileSystemHook(&startUp, "FNFileSystem", nullptr);

}  // namespace

CM_DEFINE_ABSTRACT_CLASS(FFileSystem, 0);

FFileSystem::~FFileSystem() = default;

FNPath* FFileSystem::asNPath(FPath* path)
{
    // The kind test has to come first, because static_cast does no check of its own. A null path
    // gives null, so callers can pass optional paths straight in.
    return path != nullptr && path->isKindOf("FNPath") ? static_cast<FNPath*>(path) : nullptr;
}

FNPath* FFileSystem::selectFileToOpen(const char*, FFileType*, FNPath*, CmObject*)
{
    return nullptr;
}

FNPath* FFileSystem::selectFileToSave(const char*, FFileType*, FNPath*, CmObject*)
{
    return nullptr;
}

FFileStream* FFileSystem::createFile(FPath&, int32_t)
{
    return nullptr;
}

FFileStream* FFileSystem::openFile(FPath&, int32_t)
{
    return nullptr;
}

bool FFileSystem::closeFile(FFileStream*)
{
    return false;
}

bool FFileSystem::deleteFile(FPath&)
{
    return false;
}

bool FFileSystem::exists(FPath&)
{
    return false;
}

bool FFileSystem::rename(FPath&, const char*)
{
    return false;
}

bool FFileSystem::move(FPath&, FPath&)
{
    return false;
}

// Runs in phases: check both paths, open the source, fill a temporary file, close both streams,
// then move the temporary file to the target's name. Each exit after the source is opened closes
// what is open, and a failure in the later phases also deletes the temporary file.
FNPath* FFileSystem::copy(FPath& sourcePath, FPath& targetPath, FFileSystemProgress* progress)
{
    FNPath* source = asNPath(sourcePath);
    FNPath* target = asNPath(targetPath);
    if (source == nullptr || target == nullptr || !exists(*source) || exists(*target))
        return nullptr;
    // A size below 1 drops the reporter, and the copy then runs without reports and cannot be
    // cancelled. With FNFileSystem an empty file takes this way, and so does one of 3 GB, whose
    // 3221225472 bytes come back as -1073741824.
    int32_t total = 0;
    if (progress != nullptr) {
        total = fileSize(*source);
        if (total < 1)
            progress = nullptr;
    }
    FFileStream* in = openFile(*source, FFileStream::kRead);
    if (in == nullptr)
        return nullptr;
    // The bytes go to a new file beside the target that takes the target's name only once
    // it is complete, so no partial copy ever stands under that name.
    FNPath partial(*target);
    // For a target named "report.txt" the temporary name is "~report.txt.tmp". It sits in the
    // target's folder because partial starts as a copy of the target path.
    const std::string partialName = std::string("~") + target->pathString().getText() + ".tmp";
    partial.setPath(partialName.c_str());
    // makeUnique must come before createFile, since createFile empties a file that already has the
    // name. If either step fails, out is null and only the source stream is left to close.
    FFileStream* out = partial.makeUnique() ? createFile(partial, FFileStream::kWrite) : nullptr;
    if (out == nullptr) {
        closeFile(in);
        return nullptr;
    }

    // The reporter holds a pointer to this local variable for the length of the loop, so the flag
    // must be taken back before the function returns.
    bool cancelled = false;
    if (progress != nullptr) {
        progress->begin();
        progress->setMinimum(0);
        progress->setMaximum(total);
        progress->setValue(0);
        const std::string text = std::string("Copying file: ") + source->pathString().getText();
        progress->setText(text.c_str());
        progress->setCancelFlag(&cancelled);
    }
    bool failed = false;
    unsigned char buffer[kCopyBuffer];
    int32_t position = 0;
    // A source already at its end skips the loop, and its empty temporary file is still moved into
    // place.
    while (!in->atEnd()) {
        const int32_t got = in->readBytes(buffer, kCopyBuffer);
        // A read that yields nothing before the end counts as a failure, as otherwise the loop
        // could spin without advancing. A short write, as on a full disk, fails as well.
        if (got < 1 || out->writeBytes(buffer, got) != got) {
            failed = true;
            break;
        }
        if (progress != nullptr) {
            // With full reads, a file of 5000 bytes reports 2048, 4096 and 5000. The cancel flag
            // is tested right after setValue, where the reporter has its chance to set it.
            position += got;
            progress->setValue(position);
            if (cancelled)
                break;
        }
    }
    if (progress != nullptr) {
        progress->end();
        progress->setCancelFlag(nullptr);  // the flag goes out of scope here
    }
    // Both streams are closed before the move or the delete, because Windows normally refuses to
    // rename or delete a file that is still open.
    closeFile(in);
    closeFile(out);
    // The move is tried only after a complete, uncancelled copy. The flag counts here even if it
    // was set on the last block, so a late cancel also removes the temporary file.
    if (failed || cancelled || !move(partial, *target)) {
        deleteFile(partial);
        return nullptr;
    }
    // The answer is the caller's own target object with one more reference, not a new path;
    // FNFileSystem::copy relies on this when it releases the path it built.
    target->addRef();
    return target;
}

bool FFileSystem::createDirectory(FPath&)
{
    return false;
}

FNPath* FFileSystem::selectFolder(const char*, FPath*)
{
    return nullptr;
}

bool FFileSystem::setCurrentDirectory(FPath&)
{
    return false;
}

bool FFileSystem::getFileTimes(FPath&, CmTime&, CmTime&)
{
    // Neither output is written, so both keep what the caller put in them.
    return true;
}

int32_t FFileSystem::streamSize(FFileStream&)
{
    return 0;
}

int32_t FFileSystem::fileSize(FPath&)
{
    return 0;
}

FFileIterator* FFileSystem::newIterator(FPath&)
{
    return nullptr;
}

// ---- FNFileSystem ----

FNFileSystem* gFileSystem = nullptr;

CM_DEFINE_CLASS(FNFileSystem, 0);

// The allocation may fail and leave currentFolder_ null, which is why its later uses test it. The
// folder starts as the process's directory; a saved one replaces it only when loadCurrentFolder is
// called.
FNFileSystem::FNFileSystem() : currentFolder_(new (std::nothrow) FNPath(fs::current_directory().c_str(), FNPath::kFolder))
{
    gFileSystem = this;
}

// The folder is duplicated, not shared, so a dialog run through one instance does not move the
// start folder of the other.
FNFileSystem::FNFileSystem(const FNFileSystem& other)
    : FFileSystem(other),
      currentFolder_(other.currentFolder_ != nullptr ? new (std::nothrow) FNPath(*other.currentFolder_) : nullptr)
{
    gFileSystem = this;
}

FNFileSystem::~FNFileSystem()
{
    // Destroying an older instance leaves the newer one in place. Destroying the newest sets the
    // pointer to null and does not bring an older instance back.
    if (gFileSystem == this)
        gFileSystem = nullptr;
    if (currentFolder_ != nullptr)
        currentFolder_->release();
}

// Overwrites the object that start refers to, so a caller's start folder, or currentFolder_
// itself, changes for everyone holding it. After choosing C:\docs\a.txt it names C:\docs.
void FNFileSystem::followChoice(FNPath& start, const FNPath& chosen)
{
    start = chosen;
    start.toParent();
}

int32_t FNFileSystem::runDialog(UFileSelector& selector, FNPath* start, CmObject* extra)
{
    if (extra != nullptr)
        selector.setExtra(extra);
    const int32_t count = selector.run();
    // A dialog that ends without a choice leaves the start folder alone. With several paths, the
    // first one decides the folder.
    if (count > 0 && start != nullptr)
        followChoice(*start, *selector.getPath(0));
    return count;
}

FNPath* FNFileSystem::openDialog(const char* title, CmContainer* fileTypes, int16_t typeIndex, FNPath* startFolder,
                                 CmObject* extra)
{
    if (fileTypes == nullptr)
        return nullptr;
    fileTypes->setOwnsObjects(false);
    FNPath* start = dialogStart(startFolder);
    UFileSelector selector(UFileSelector::kOpenOne, title, fileTypes, typeIndex, start);
    if (runDialog(selector, start, extra) < 1)
        return nullptr;
    FNPath* chosen = selector.getPath(0);
    // The reference must be added while selector is still alive, because the selector gives up its
    // own on return.
    chosen->addRef();
    return chosen;
}

int32_t FNFileSystem::openMultiDialog(const char* title, CmContainer& results, CmContainer* fileTypes,
                                      int16_t typeIndex, FNPath* startFolder, CmObject* extra)
{
    if (fileTypes == nullptr)
        return 0;
    fileTypes->setOwnsObjects(false);
    FNPath* start = dialogStart(startFolder);
    UFileSelector selector(UFileSelector::kOpenSeveral, title, fileTypes, typeIndex, start);
    // The count goes back unchanged and includes paths that results refused, so it can be higher
    // than the number of paths actually added.
    const int32_t count = runDialog(selector, start, extra);
    for (int32_t i = 0; i < count; ++i) {
        FNPath* chosen = selector.getPath(i);
        // Each path outlives the selector: the reference added here goes to results or,
        // for a plain list, to the caller.
        chosen->addRef();
        handOver(results, chosen);
    }
    return count;
}

FNPath* FNFileSystem::saveDialog(const char* title, CmContainer* fileTypes, int16_t typeIndex, FNPath* startFolder,
                                 char* flagOut, CmObject* extra)
{
    if (fileTypes != nullptr)
        fileTypes->setOwnsObjects(false);
    FNPath* start = dialogStart(startFolder);
    UFileSelector selector(UFileSelector::kSave, title, fileTypes, typeIndex, start);
    if (runDialog(selector, start, extra) < 1)
        return nullptr;
    // Written only after a choice; when the dialog ends without one, the caller's variable keeps
    // its old value.
    if (flagOut != nullptr)
        *flagOut = selector.optionFlag();
    FNPath* chosen = selector.getPath(0);
    chosen->addRef();
    return chosen;
}

FNPath* FNFileSystem::selectFileToOpen(const char* title, FFileType* type, FNPath* startFolder, CmObject* extra)
{
    // The list exists only for this one dialog. openDialog switches it to plain references, so
    // releasing it afterwards does not release the caller's type.
    CmLinkedList* types = oneTypeList(type);
    FNPath* chosen = types != nullptr ? openDialog(title, types, 0, startFolder, extra) : nullptr;
    if (types != nullptr)
        types->release();
    return chosen;
}

FNPath* FNFileSystem::selectFileToSave(const char* title, FFileType* type, FNPath* startFolder, CmObject* extra)
{
    CmLinkedList* types = oneTypeList(type);
    FNPath* chosen = types != nullptr ? saveDialog(title, types, 0, startFolder, nullptr, extra) : nullptr;
    if (types != nullptr)
        types->release();
    return chosen;
}

FNPath* FNFileSystem::selectFolder(const char* title, FPath* startFolder)
{
    // A null start folder and one of another kind are treated alike: both fall back to the current
    // folder instead of failing.
    FNPath* start = asNPath(startFolder);
    if (start == nullptr)
        start = currentFolder_;
    // The selector is run directly and not through runDialog, because the start folder may move
    // only once the chosen folder is known to exist or has been created.
    UFileSelector selector(UFileSelector::kFolderName, title, start);
    if (selector.run() < 1)
        return nullptr;
    FNPath* chosen = selector.getPath(0);
    // The selector keeps its own reference and drops it when it goes.
    if (!isDirectory(*chosen) && !createDirectory(*chosen))
        return nullptr;
    chosen->addRef();
    if (start != nullptr)
        followChoice(*start, *chosen);
    return chosen;
}

// Opens in two steps: the stream object is made for the path, then attached to the file. On any
// failure the half-made stream is released, so the caller gets either an open stream or null.
FFileStream* FNFileSystem::openStream(FPath& path, int32_t access, bool create)
{
    FNPath* file = asNPath(path);
    if (file == nullptr)
        return nullptr;
    auto* stream = new (std::nothrow) FFileStream(file, {});
    if (stream == nullptr)
        return nullptr;
    const FullPath full(file);
    if (!full.ok() || !stream->open(full.text(), access, create)) {
        // Only creation shows a message; failing to open an existing file stays silent, so callers
        // can use openFile to probe for one.
        if (create)
            reportError();  // before anything else can set the last error
        stream->release();
        return nullptr;
    }
    return stream;
}

FFileStream* FNFileSystem::createFile(FPath& path, int32_t access)
{
    return openStream(path, access, true);
}

FFileStream* FNFileSystem::openFile(FPath& path, int32_t access)
{
    return openStream(path, access, false);
}

bool FNFileSystem::closeFile(FFileStream* stream)
{
    if (stream == nullptr)
        return true;
    // The explicit close frees the file at once, even if someone else still holds a reference that
    // keeps the stream object alive.
    stream->close();
    stream->release();
    return true;
}

bool FNFileSystem::deleteFile(FPath& path)
{
    const FullPath full(asNPath(path));
    return full.ok() && fs::remove_file(full.text());
}

bool FNFileSystem::exists(FPath& path)
{
    const FullPath full(asNPath(path));
    return full.ok() && fs::attributes(full.text()) != fs::kInvalidAttributes;
}

bool FNFileSystem::rename(FPath& path, const char* newName)
{
    FNPath* file = asNPath(path);
    const FullPath full(file);
    if (file == nullptr || newName == nullptr || newName[0] == '\0' || !full.ok())
        return false;
    // Only a backslash marks a new folder. A newName that has one is passed on exactly as given
    // and is not joined to the path's present folder.
    const char* slash = std::strrchr(newName, '\\');
    std::string target = newName;
    if (slash == nullptr) {
        // In the same folder; a full path without folder is a name of the current directory.
        const std::string from = full.text();
        // For C:\docs\a.txt and the new name b.txt, cut is 7, the first 8 characters "C:\docs\"
        // are kept and the target is C:\docs\b.txt.
        const std::size_t cut = from.rfind('\\');
        if (cut != std::string::npos)
            target = from.substr(0, cut + 1) + newName;
    }
    // The path object is changed only after the file has moved, so a failed rename leaves it
    // naming the file that is still there.
    if (!fs::move_file(full.text(), target))
        return false;
    if (slash == nullptr)
        file->setPath(newName);
    else
        file->setFullPath(newName);  // the path follows the file into its new folder
    return true;
}

bool FNFileSystem::move(FPath& from, FPath& to)
{
    const FullPath source(asNPath(from));
    const FullPath target(asNPath(to));
    return source.ok() && target.ok() && fs::move_file(source.text(), target.text());
}

FNPath* FNFileSystem::copy(FPath& sourcePath, FPath& targetPath, FFileSystemProgress* progress)
{
    FNPath* source = asNPath(sourcePath);
    FNPath* target = asNPath(targetPath);
    // isFolder reads the kind stored in the object and isDirectory asks the disk, so a folder
    // whose path was marked as a file is also turned away. The null tests must stay in front, as
    // both calls use the object.
    if (source == nullptr || target == nullptr || source->isFolder() || isDirectory(*source))
        return nullptr;
    if (!isDirectory(*target))
        return target->isFolder() ? nullptr : FFileSystem::copy(*source, *target, progress);
    // Copying C:\a\x.txt to the existing folder D:\b builds D:\b\x.txt. The base then refuses if
    // that name is already taken, just as for a target given in full.
    auto* inside = new (std::nothrow) FNPath(source->pathString().getText(), *target, FNPath::kFile);
    if (inside == nullptr)
        return nullptr;
    FNPath* copied = FFileSystem::copy(*source, *inside, progress);
    // The answer carries the base's reference; the one of the construction goes.
    inside->release();
    return copied;
}

bool FNFileSystem::createDirectory(FPath& path)
{
    const FullPath full(asNPath(path));
    if (!full.ok())
        return false;
    if (!fs::create_folder(full.text()))
        return reportError();
    return true;
}

bool FNFileSystem::setCurrentDirectory(FPath& path)
{
    const FullPath full(asNPath(path));
    // Changes the process's directory only; currentFolder_, where the dialogs start, stays as it
    // was.
    return full.ok() && fs::set_current_directory(full.text());
}

bool FNFileSystem::getFileTimes(FPath& path, CmTime& modified, CmTime& created)
{
    const FullPath full(asNPath(path));
    if (!full.ok())
        return false;
    // Access 0 asks for no data, and sharing both reading and writing lets the query work beside
    // others that have the file open.
    const fs::FileRef file =
        fs::file_open(full.text(), 0, fs::ShareRead | fs::ShareWrite, fs::Disposition::OpenExisting);
    if (!file)
        return false;
    fs::FileTimes times;
    if (fs::file_times(file, &times)) {
        // Each time is turned into local time first and split into fields afterwards, so the date
        // is the local one too. A failed query or conversion leaves that output untouched, and the
        // answer is still true once the file was opened.
        const auto set = [](uint64_t utc, CmTime& out) {
            const std::optional<uint64_t> local = plat::sys::file_time_to_local(utc);
            const std::optional<plat::sys::SystemTime> fields =
                local ? plat::sys::file_time_to_system_time(*local) : std::nullopt;
            if (fields)
                out = CmTime(CmDate(fields->day, fields->month, fields->year), fields->hour, fields->minute,
                             fields->second);
        };
        set(times.written, modified);
        set(times.created, created);
    }
    fs::file_close(file);
    return true;
}

int32_t FNFileSystem::streamSize(FFileStream& stream)
{
    uint64_t size = 0;
    if (!stream.isOpen() || !fs::file_size(stream.handle(), &size))
        return 0;
    // Only the low 32 bits count, and a negative result becomes 0: a 3 GB stream answers 0 and a 5
    // GB one 1073741824. fileSize does not turn negatives into 0.
    const auto low = int32_t(uint32_t(size));
    return low < 0 ? 0 : low;
}

int32_t FNFileSystem::fileSize(FPath& path)
{
    const FullPath full(asNPath(path));
    if (!full.ok())
        return 0;
    const fs::FileRef file =
        fs::file_open(full.text(), 0, fs::ShareRead | fs::ShareWrite, fs::Disposition::OpenExisting);
    if (!file)
        return 0;
    fs::FileInfo info;
    const bool known = fs::file_info(file, &info);
    fs::file_close(file);
    // Sizes from 2 GB up to just under 4 GB come back negative, which the base's copy takes as a
    // sign to run without progress.
    return known ? int32_t(uint32_t(info.size)) : 0;
}

FFileIterator* FNFileSystem::newIterator(FPath& folder)
{
    FNPath* listed = asNPath(folder);
    return listed != nullptr ? new (std::nothrow) FNFileIterator(listed) : nullptr;
}

bool FNFileSystem::isDirectory(FPath& path)
{
    FNPath* folder = asNPath(path);
    // ok() is true only for a path that is not null, so folder needs no test of its own further
    // down.
    const FullPath full(folder);
    if (!full.ok())
        return false;
    const uint32_t attributes = fs::attributes(full.text());
    // The invalid value is ruled out first because on Windows it has all bits set, the directory
    // bit included. When either test fails, the path's kind stays as it was.
    if (attributes == fs::kInvalidAttributes || (attributes & fs::AttrDirectory) == 0)
        return false;
    folder->setKind(FNPath::kFolder);
    return true;
}

// Matches come back only through results; the constant answer says nothing about whether any were
// found, and the recursive calls ignore it.
bool FNFileSystem::search(const char* name, FPath& folderPath, CmContainer& results)
{
    FNPath* folder = asNPath(folderPath);
    if (name == nullptr || folder == nullptr)
        return false;
    CmLinkedList subfolders;
    // The list owns the copies put into it, so they go when this call returns, after the folders
    // below have been searched.
    subfolders.setOwnsObjects(true);
    {
        // The listing lives only in this block and ends before the recursion, so one search holds
        // a single listing at a time, however deep the tree is.
        FNFileIterator listing(folder);
        while (FNPath* entry = listing.next()) {
            // Entries stay with the listing, so what is kept is copied. A folder with the wanted
            // name is copied twice, once for results and once for the descent, which keeps the two
            // owners independent.
            if (entry->pathString().equalsText(name)) {
                if (auto* found = new (std::nothrow) FNPath(*entry))
                    handOver(results, found);
            }
            if (entry->isFolder()) {
                if (auto* below = new (std::nothrow) FNPath(*entry); below != nullptr && !subfolders.add(below))
                    below->release();
            }
        }
    }
    // Runs once per folder, so the program can still respond during a long search. The controller
    // may be null, and the search then simply goes on.
    if (the_controller != nullptr)
        the_controller->processPendingEvent();
    CmIteratorRef it(subfolders.makeIterator());
    while (it && !it->isDone())
        search(name, *static_cast<FNPath*>(it->next()), results);
    return false;
}

bool FNFileSystem::freeDiskSpace(FPath& path, uint64_t& bytes)
{
    FNPath* given = asNPath(path);
    if (given == nullptr)
        return false;
    // Works on a copy, because toParent would otherwise change the caller's path.
    FNPath disk(*given);
    if (!disk.isFolder())
        disk.toParent();
    const FullPath full(&disk);
    if (!full.ok())
        return false;
    // Both functions are looked up at run time, so a system without the Ex form can still answer
    // through the plain one. The fallback depends on the export being absent, not on the Ex call
    // failing.
    const plat::ModuleRef kernel = plat::load_module(plat::sys::kKernelModuleName);
    const auto ex = kernel ? reinterpret_cast<plat::sys::DiskFreeSpaceExEntry>(
                                 plat::module_symbol(kernel, "GetDiskFreeSpaceExA"))
                           : nullptr;
    const auto plain = kernel ? reinterpret_cast<plat::sys::DiskFreeSpaceEntry>(
                                    plat::module_symbol(kernel, "GetDiskFreeSpaceA"))
                              : nullptr;
    bool answered = false;
    if (ex != nullptr) {
        uint64_t free = 0;
        answered = ex(full.text(), &free, nullptr, nullptr) != 0;
        if (answered)
            bytes = free;
    } else if (plain != nullptr) {
        uint32_t sectorsPerCluster = 0;
        uint32_t bytesPerSector = 0;
        uint32_t freeClusters = 0;
        uint32_t totalClusters = 0;
        // With 2000000 free clusters of 8 sectors of 512 bytes the result is 8192000000, beyond 32
        // bits. The caller's bytes is written only when the call succeeds.
        answered = plain(full.text(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) != 0;
        // 64-bit, so that a disk above 4 GB does not wrap
        if (answered)
            bytes = uint64_t(freeClusters) * sectorsPerCluster * bytesPerSector;
    }
    // The module is let go after the calls, since the function pointers are valid only while it is
    // loaded.
    if (kernel)
        plat::free_module(kernel);
    return answered;
}

bool FNFileSystem::isAvailable()
{
    return true;
}

reg::KeyRef FNFileSystem::rootKey(int32_t root)
{
    return root == kCurrentUser ? reg::current_user : reg::local_machine;
}

FMemoryStream* FNFileSystem::openRegistryStream(int32_t root, FPath* path)
{
    FNPath* keyPath = asNPath(path);
    if (keyPath == nullptr || !keyPath->isRegistryKey())
        return nullptr;
    CmString key;
    keyPath->fullPathString(key);
    reg::KeyRef opened;
    if (reg::open(rootKey(root), key.getText(), reg::Access::Read, &opened) != plat::Error::Success)
        return nullptr;
    reg::Type type = reg::Type::None;
    uint32_t size = 0;
    // The first query passes no buffer and learns only the size. The upper bound is needed because
    // writeBytes takes a signed 32-bit count.
    bool read = reg::query(opened, "", &type, nullptr, &size) == plat::Error::Success && size <= uint32_t(INT32_MAX);
    const plat::mem::MemRef block = read ? plat::mem::alloc(plat::mem::Movable | plat::mem::ZeroInit, size)
                                         : plat::mem::MemRef{};
    void* bytes = block ? plat::mem::lock(block) : nullptr;
    // size goes in as the room available and comes back as the bytes delivered, so a value that
    // has grown since the first query fails here. The type is not tested; any kind of value is
    // taken as raw bytes.
    read = bytes != nullptr && reg::query(opened, "", &type, bytes, &size) == plat::Error::Success;
    // Closed here for success and failure alike, as nothing below needs the key.
    reg::close(opened);
    auto* stream = read ? new (std::nothrow) FMemoryStream : nullptr;
    if (stream != nullptr) {
        stream->setSwapBytes(0);
        // Writing leaves the position at the end, so a complete write is rewound for the reader.
        // After a short write the stream is dropped, so no caller sees part of a value.
        if (stream->writeBytes(bytes, int32_t(size)) == int32_t(size)) {
            stream->rewind();
        } else {
            stream->release();
            stream = nullptr;
        }
    }
    // Freed only after the stream has taken its bytes.
    if (block)
        plat::mem::free(block);
    return stream;
}

FMemoryStream* FNFileSystem::createRegistryStream(int32_t root, FPath* path)
{
    FNPath* keyPath = asNPath(path);
    if (keyPath == nullptr)
        return nullptr;
    CmString key;
    keyPath->fullPathString(key);
    reg::KeyRef created;
    if (reg::create(rootKey(root), key.getText(), reg::Access::Write, &created) != plat::Error::Success)
        return nullptr;
    // The key is only made to exist here, and the stream has no tie to it. The caller fills the
    // stream and passes it to storeRegistryStream with the same root and path, which opens the key
    // again.
    reg::close(created);
    auto* stream = new (std::nothrow) FMemoryStream;
    if (stream != nullptr)
        stream->setSwapBytes(0);
    return stream;
}

bool FNFileSystem::storeRegistryStream(int32_t root, FPath* path, FMemoryStream* stream)
{
    FNPath* keyPath = asNPath(path);
    bool stored = false;
    // The size test protects the unsigned conversion below, where -1 would turn into 4294967295.
    // Failures fall through instead of returning early, so the release at the end is reached on
    // each path.
    if (keyPath != nullptr && stream != nullptr && stream->size() >= 0) {
        CmString key;
        keyPath->fullPathString(key);
        reg::KeyRef opened;
        // This opens the key and does not create it, so the key must already exist, for instance
        // from createRegistryStream.
        if (reg::open(rootKey(root), key.getText(), reg::Access::Write, &opened) == plat::Error::Success) {
            stored = reg::set(opened, "", reg::Type::Binary, stream->data(), uint32_t(stream->size())) ==
                     plat::Error::Success;
            reg::close(opened);
        }
    }
    if (stream != nullptr)
        stream->release();
    return stored;
}

bool FNFileSystem::resolveShortcut(const char* file, char* out)
{
    if (file == nullptr || out == nullptr || !isShortcutName(file))
        return false;
    const std::u16string wide = fs::ansi_to_utf16(file);
    // The length leaves out the closing zero, so a name of 259 characters passes and one of 260
    // does not.
    if (wide.size() >= fs::kMaxPath)
        return false;  // more than the 260 characters the name may take
    void* made = nullptr;
    if (com::failed(com::create_instance(com::kClsidShellLink, nullptr, com::kIidShellLinkA, &made)))
        return false;
    auto* link = static_cast<com::IShellLinkA*>(made);
    void* asked = nullptr;
    bool resolved = false;
    // The shell link loads its file through a second interface, which carries a reference of its
    // own; that is why there are two releases.
    if (com::succeeded(link->QueryInterface(com::kIidPersistFile, &asked))) {
        auto* persist = static_cast<com::IPersistFile*>(asked);
        // The order matters: Load reads the shortcut, Resolve looks for a target that has moved,
        // and GetPath then fetches the result in its short 8.3 form. The upper half of
        // kResolveFlags, 0x01F4, is the 500 ms limit. out is untouched if either of the first two
        // steps fails.
        resolved = com::succeeded(persist->Load(wide.c_str(), 0)) && com::succeeded(link->Resolve(0, kResolveFlags)) &&
                   com::succeeded(link->GetPath(out, int32_t(fs::kMaxPath), nullptr, com::Slgp::ShortPath));
        persist->Release();
    }
    link->Release();
    return resolved;
}

bool FNFileSystem::reportError()
{
    // The last error is read before anything else, since showing the box may replace it. Returning
    // false lets a caller report and fail in one statement.
    const std::string text = plat::error_text(plat::last_error());
    message_box(program_window(), text.c_str(), "Error", kMbOk | kMbIconExclamation);
    return false;
}

bool FNFileSystem::saveCurrentFolder()
{
    return currentFolder_ != nullptr && currentFolder_->saveAsDefault(kCurrentFolderKey);
}

bool FNFileSystem::loadCurrentFolder()
{
    // Loads into the existing path object, so pointers obtained from currentFolder() see the new
    // folder as well.
    return currentFolder_ != nullptr && currentFolder_->loadDefault(kCurrentFolderKey);
}

namespace {

// The program's file system, made with the other static objects.
FNFileSystem theFileSystem;

}  // namespace
