#pragma once
// The file system of the class library. FFileSystem is the abstract protocol: file dialogs,
// files opened and created as streams, deleting, renaming, moving and copying, folders, file
// times and sizes, and folder listings (FFileIterator). FNFileSystem implements it on the
// platform's file layer; one global instance (gFileSystem, the newest one constructed)
// serves the whole program. It also keeps the folder the last file dialog ended in, turns a
// registry key into a memory stream and back, resolves shortcut files and reports free disk
// space.
//
// Every path argument must be an FNPath (kind of "FNPath"); anything else makes the
// operation answer null or false without a message. Full paths hold at most 259 characters
// (a longer one fails like a missing file). Failures are silent and reported through the
// result, except that a file or folder that cannot be created shows the system's text of the
// error in a warning box titled "Error" (through the program's message box).
//
// Ownership: a stream from openFile or createFile belongs to the caller until closeFile; a
// path answered by a dialog, selectFolder or copy carries one reference for the caller. The
// type list handed to a dialog is switched to plain references (ownership mode 0) and stays
// so: the dialog never deletes its types, and the list no longer does either.
//
// Used from the user-interface thread; nothing is locked.

#include <cstdint>
#include "framework/core/object.h"
#include "platform/registry/registry.h"

class CmContainer;
class CmTime;
class FFileIterator;
class FFileStream;
class FFileType;
class FMemoryStream;
class FNPath;
class FPath;
class UFileSelector;

// The progress reporter that copy drives, supplied by the caller: copy sets it up (begin,
// the range, a text, the cancel flag), reports each step through setValue and ends it. The
// reporter sets the caller's cancel flag to true when the user cancels.
class FFileSystemProgress {
public:
    virtual ~FFileSystemProgress() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void setText(const char* text) = 0;
    virtual void setMinimum(int32_t minimum) = 0;
    virtual void setMaximum(int32_t maximum) = 0;
    virtual void setValue(int32_t value) = 0;

    void setCancelFlag(bool* flag) { cancelFlag_ = flag; }
    bool* cancelFlag() const { return cancelFlag_; }

protected:
    bool* cancelFlag_ = nullptr;  // the caller's; null when none is given
};

// The name other parts use for the progress reporter.
using FProgressListener = FFileSystemProgress;

class FFileSystem : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(FFileSystem, CmObject)
public:
    static constexpr int32_t kCopyBuffer = 2048;  // bytes moved per step of copy

    FFileSystem() = default;
    FFileSystem(const FFileSystem& other) = default;
    ~FFileSystem() override;

    // What this abstract base answers is given per operation; the base's copy is the whole
    // algorithm over the other operations.
    // The file chosen in an open or save dialog offering one type; null here.
    virtual FNPath* selectFileToOpen(const char* title, FFileType* type, FNPath* startFolder, CmObject* extra);
    virtual FNPath* selectFileToSave(const char* title, FFileType* type, FNPath* startFolder, CmObject* extra);
    // The access flags of createFile and openFile are FFileStream's: kRead, kWrite,
    // kShareRead and kShareWrite, in any combination.
    // An empty file of that name (an existing one is emptied), or null; null here.
    virtual FFileStream* createFile(FPath& path, int32_t access);
    // An existing file, or null; null here.
    virtual FFileStream* openFile(FPath& path, int32_t access);
    // Closes and releases the stream; false here.
    virtual bool closeFile(FFileStream* stream);
    // false here, for each of the next five.
    virtual bool deleteFile(FPath& path);
    // Files and folders.
    virtual bool exists(FPath& path);
    // A new name without backslash stays in the path's folder; one with a backslash is the
    // whole new path. The path object's name follows the file.
    virtual bool rename(FPath& path, const char* newName);
    // The path objects are not changed.
    virtual bool move(FPath& from, FPath& to);
    // Copies a file that exists to a name that does not: nothing is ever overwritten, and a
    // copy that fails or is cancelled leaves no file behind. The answer is the target path
    // (with one reference for the caller), or null.
    virtual FNPath* copy(FPath& source, FPath& target, FFileSystemProgress* progress);
    virtual bool createDirectory(FPath& path);
    // A folder chosen or named by the user (created when missing), or null; null here.
    virtual FNPath* selectFolder(const char* title, FPath* startFolder);
    virtual bool setCurrentDirectory(FPath& path);
    // The last-write and creation times as local times, to the second; true here.
    virtual bool getFileTimes(FPath& path, CmTime& modified, CmTime& created);
    // Bytes (low 32 bits); 0 here and for a stream without file.
    virtual int32_t streamSize(FFileStream& stream);
    virtual int32_t fileSize(FPath& path);
    // A new listing of the folder, which the caller releases; null here.
    virtual FFileIterator* newIterator(FPath& folder);

    // The name other parts use for selectFileToOpen and openFile.
    FNPath* askOpenFile(const char* title, FFileType* type, FNPath* startFolder, CmObject* extra)
    {
        return selectFileToOpen(title, type, startFolder, extra);
    }
    FNPath* askSaveFile(const char* title, FFileType* type, FNPath* startFolder, CmObject* extra)
    {
        return selectFileToSave(title, type, startFolder, extra);
    }
    FFileStream* open(FPath& path, int32_t access) { return openFile(path, access); }

protected:
    // The path as an FNPath, or null for any other class.
    static FNPath* asNPath(FPath* path);
    static FNPath* asNPath(FPath& path) { return asNPath(&path); }
};

class FNFileSystem : public FFileSystem {
    CM_DECLARE_CLASS(FNFileSystem, FFileSystem)
public:
    // The root argument of the registry streams.
    enum : int32_t {
        kLocalMachine = 0,
        kCurrentUser = 1,  // the window positions
    };
    // The key under which saveCurrentFolder and loadCurrentFolder keep the current folder.
    static constexpr const char* kCurrentFolderKey = "Global Default";

    // Becomes the global instance; the current folder is the process's current directory.
    FNFileSystem();
    // A copy of the current folder; it becomes the global instance too.
    FNFileSystem(const FNFileSystem& other);
    FNFileSystem& operator=(const FNFileSystem&) = delete;
    // Clears the global pointer when it names this instance.
    ~FNFileSystem() override;

    FNPath* selectFileToOpen(const char* title, FFileType* type, FNPath* startFolder, CmObject* extra) override;
    FNPath* selectFileToSave(const char* title, FFileType* type, FNPath* startFolder, CmObject* extra) override;
    FFileStream* createFile(FPath& path, int32_t access) override;
    FFileStream* openFile(FPath& path, int32_t access) override;
    // A null stream: true. Closes the stream's file when it has one and releases the stream.
    bool closeFile(FFileStream* stream) override;
    bool deleteFile(FPath& path) override;
    bool exists(FPath& path) override;
    bool rename(FPath& path, const char* newName) override;
    bool move(FPath& from, FPath& to) override;
    // A source that is a folder gives null. A target that names an existing folder gets a
    // new path inside it named like the source, which is then the answer; any other target
    // of folder kind gives null.
    FNPath* copy(FPath& source, FPath& target, FFileSystemProgress* progress) override;
    // An empty full path, or a folder that cannot be created (also one that exists), gives
    // false; a failed creation shows the error first.
    bool createDirectory(FPath& path) override;
    // Asks for a folder name, starting in the given folder (an FNPath) or the current folder;
    // the named folder must exist or be created. The start folder becomes the answer's parent.
    FNPath* selectFolder(const char* title, FPath* startFolder) override;
    bool setCurrentDirectory(FPath& path) override;
    bool getFileTimes(FPath& path, CmTime& modified, CmTime& created) override;
    int32_t streamSize(FFileStream& stream) override;
    int32_t fileSize(FPath& path) override;
    FFileIterator* newIterator(FPath& folder) override;

    // The file dialogs. Without a type list openDialog answers null and openMultiDialog 0;
    // saveDialog runs without one. The start folder is the given one or the current folder;
    // after a choice it is set to the folder of the first path chosen. openMultiDialog adds
    // each path to results (which holds it as its ownership mode says; in modes 0 and 1 the
    // reference added is the caller's) and answers their number; saveDialog stores the
    // selector's option flag into flagOut when one is given.
    virtual FNPath* openDialog(const char* title, CmContainer* fileTypes, int16_t typeIndex, FNPath* startFolder,
                               CmObject* extra);
    virtual int32_t openMultiDialog(const char* title, CmContainer& results, CmContainer* fileTypes,
                                    int16_t typeIndex, FNPath* startFolder, CmObject* extra);
    virtual FNPath* saveDialog(const char* title, CmContainer* fileTypes, int16_t typeIndex, FNPath* startFolder,
                               char* flagOut, CmObject* extra);
    // An existing folder; the path's kind then becomes 1.
    virtual bool isDirectory(FPath& path);
    // Adds a copy of every entry named name (string rules) in the folder and below it to
    // results, a whole folder's entries before its subfolders, depth first, letting the
    // application handle one pending event between folders. Answers false.
    virtual bool search(const char* name, FPath& folder, CmContainer& results);
    // Bytes free for the caller on the disk that holds the path (a file path: its folder).
    virtual bool freeDiskSpace(FPath& path, uint64_t& bytes);
    virtual bool isAvailable();

    // The registry root of the index: 1 the current user, anything else the local machine.
    static plat::reg::KeyRef rootKey(int32_t root);
    // The default value of the key that a path of kind 3 names, as a new growable memory
    // stream (little-endian, at its start); null on any failure.
    static FMemoryStream* openRegistryStream(int32_t root, FPath* path);
    // Creates the key (and its missing parents); a new empty growable memory stream, or null.
    static FMemoryStream* createRegistryStream(int32_t root, FPath* path);
    // Sets the key's default value to the stream's bytes (binary). The stream is released in
    // every case; the answer is whether the value was set.
    static bool storeRegistryStream(int32_t root, FPath* path, FMemoryStream* stream);
    // The target of a shortcut file (name ending ".lnk", any case) into out, 260 bytes with
    // the zero; false when it is no shortcut or any step of resolving it fails.
    static bool resolveShortcut(const char* file, char* out);
    // Shows the system's text of the calling thread's last error in a warning box titled
    // "Error"; false.
    static bool reportError();
    // The current folder through the defaults under kCurrentFolderKey.
    bool saveCurrentFolder();
    bool loadCurrentFolder();

    FNPath* currentFolder() const { return currentFolder_; }

private:
    // The kind-checked body shared by openFile and createFile.
    FFileStream* openStream(FPath& path, int32_t access, bool create);
    // The start folder of a dialog: the caller's or the current folder.
    FNPath* dialogStart(FNPath* startFolder) const { return startFolder != nullptr ? startFolder : currentFolder_; }
    // After a choice: the start folder becomes the folder of the path chosen.
    static void followChoice(FNPath& start, const FNPath& chosen);
    // Hands the extra object to the selector and runs it; after a choice the start folder
    // follows the first path. The number of paths chosen.
    static int32_t runDialog(UFileSelector& selector, FNPath* start, CmObject* extra);

    FNPath* currentFolder_;  // one reference
};

// The program's file system: the newest FNFileSystem constructed, or null.
extern FNFileSystem* gFileSystem;
