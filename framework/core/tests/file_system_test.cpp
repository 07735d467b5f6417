/*
 * Checks FNFileSystem through paths on drive T: and confirms the outcome on the host, so a wrong
 * answer and a wrong effect both show. The recorded message boxes form a second result: a failed
 * creation must leave the system's text there, while other refusals must stay silent. Copying is
 * observed from inside by a progress reporter that can cancel, and by a derived file system whose
 * writes fail. Ownership is checked along the way: file streams go back through closeFile, while
 * returned paths and registry streams carry a reference that the caller or the store releases. The
 * last tests cover registry streams, shortcuts, searching and the global instance.
 */
#include "framework/core/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/core/date.h"
#include "framework/core/file_iterator.h"
#include "framework/core/file_stream.h"
#include "framework/core/linked_list.h"
#include "framework/core/memory_stream.h"
#include "framework/core/registry.h"
#include "framework/core/tests/file_system_fixture.h"
#include "framework/core/time.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/com/loader.h"

namespace {

// The error boxes shown so far: each is titled "Error" with the warning icon; their texts.
std::vector<std::string> errorBoxes()
{
    std::vector<std::string> texts;
    // Calling this also checks the title and style of each box. The record is not cleared, so a
    // second call returns the earlier texts again.
    for (const FMessageBoxRequest& r : headless_message_box_requests()) {
        EXPECT_EQ(r.title, "Error");
        EXPECT_EQ(r.style, uint32_t(kMbOk | kMbIconExclamation));
        texts.push_back(r.text);
    }
    return texts;
}

// Follows one file through creation, shared opening and a second creation, with closeFile ending
// each stream.
TEST_F(FileSystemTest, OpensExistingFilesAndCreatesNewOnesAsLittleEndianStreams)
{
    FNPath path("T:\\take.bin", FNPath::kFile);
    FFileStream* out = files_.createFile(path, FFileStream::kWrite);
    ASSERT_NE(out, nullptr);
    // The stream refers to the caller's own path object and not to a copy.
    EXPECT_EQ(out->path(), &path);
    // Without swapping the lowest byte goes first, so 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(out->swapBytes(), 0);
    EXPECT_TRUE(out->putLong(0x01020304));
    EXPECT_TRUE(files_.closeFile(out));
    EXPECT_EQ(contents("take.bin"), std::string("\x04\x03\x02\x01", 4));

    FFileStream* in = files_.openFile(path, FFileStream::kRead | FFileStream::kShareRead);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(files_.streamSize(*in), 4);
    // Opened for reading only: a write is refused.
    EXPECT_EQ(in->writeBytes("x", 1), 0);
    // Shared reading lets a second reader in; a writer is kept out.
    FFileStream* second = files_.open(path, FFileStream::kRead | FFileStream::kShareRead);
    EXPECT_NE(second, nullptr);
    // Both readers share for reading only, so an open for writing is refused while they are held.
    EXPECT_EQ(files_.openFile(path, FFileStream::kWrite), nullptr);
    EXPECT_TRUE(files_.closeFile(second));
    EXPECT_TRUE(files_.closeFile(in));
    // Closing no stream counts as success here; the abstract base answers false instead.
    EXPECT_TRUE(files_.closeFile(nullptr));

    // Creating again empties the file.
    out = files_.createFile(path, FFileStream::kRead | FFileStream::kWrite);
    ASSERT_NE(out, nullptr);
    // The four bytes written at the start are gone.
    EXPECT_EQ(files_.streamSize(*out), 0);
    EXPECT_TRUE(files_.closeFile(out));
    // The refused open for writing is among the calls above, and it must not have shown a box.
    EXPECT_TRUE(errorBoxes().empty());
}

// The two kinds of failure differ in their reporting: looking for a file may fail quietly, while a
// creation that fails is told to the user.
TEST_F(FileSystemTest, AFailedCreationShowsTheSystemsTextAFailedOpenShowsNothing)
{
    // Has contents so that a creation which emptied the file before being refused would show.
    put("locked.wav", "keep");
    makeReadOnly("locked.wav");
    FNPath missing("T:\\nothing.wav", FNPath::kFile);
    FNPath inMissingFolder("T:\\no\\such\\take.wav", FNPath::kFile);
    FNPath locked("T:\\locked.wav", FNPath::kFile);

    EXPECT_EQ(files_.openFile(missing, FFileStream::kRead), nullptr);
    EXPECT_EQ(files_.openFile(inMissingFolder, FFileStream::kRead), nullptr);
    EXPECT_TRUE(errorBoxes().empty());

    EXPECT_EQ(files_.createFile(inMissingFolder, FFileStream::kWrite), nullptr);
    EXPECT_EQ(files_.createFile(locked, FFileStream::kWrite), nullptr);
    // One box for each failed creation, in the order of the calls; the two failed opens add none.
    EXPECT_EQ(errorBoxes(), (std::vector<std::string>{"The system cannot find the path specified.",
                                                      "Access is denied."}));
    // Creating a file does not make the folders that its path lacks.
    EXPECT_FALSE(hostHas("no"));
    EXPECT_EQ(contents("locked.wav"), "keep");
}

// The operations need an FNPath. Given a plain FPath, each has to refuse before it touches the
// disk, and the file named here really exists, so a missing file cannot be the cause.
TEST_F(FileSystemTest, PathsOfAnotherClassFailEveryOperationWithoutAMessage)
{
    put("a.wav");
    FPath plain("T:\\a.wav");
    // A proper path to pair with the plain one, so that move and copy fail because of the other
    // argument.
    FNPath real("T:\\a.wav", FNPath::kFile);
    CmTime modified;
    CmTime created;
    uint64_t free = 0;
    CmLinkedList results;
    EXPECT_EQ(files_.openFile(plain, FFileStream::kRead), nullptr);
    EXPECT_EQ(files_.createFile(plain, FFileStream::kWrite), nullptr);
    EXPECT_FALSE(files_.exists(plain));
    EXPECT_FALSE(files_.isDirectory(plain));
    EXPECT_FALSE(files_.deleteFile(plain));
    EXPECT_FALSE(files_.rename(plain, "b.wav"));
    EXPECT_FALSE(files_.move(plain, real));
    EXPECT_FALSE(files_.move(real, plain));
    EXPECT_EQ(files_.copy(plain, real, nullptr), nullptr);
    EXPECT_FALSE(files_.createDirectory(plain));
    EXPECT_FALSE(files_.setCurrentDirectory(plain));
    EXPECT_FALSE(files_.getFileTimes(plain, modified, created));
    EXPECT_EQ(files_.fileSize(plain), 0);
    EXPECT_EQ(files_.newIterator(plain), nullptr);
    EXPECT_FALSE(files_.freeDiskSpace(plain, free));
    EXPECT_FALSE(files_.search("a.wav", plain, results));
    EXPECT_EQ(FNFileSystem::openRegistryStream(1, &plain), nullptr);
    EXPECT_EQ(FNFileSystem::createRegistryStream(1, &plain), nullptr);
    EXPECT_TRUE(headless_message_box_requests().empty());
    EXPECT_TRUE(hostHas("a.wav"));
}

// Fixes the default answers that a derived file system inherits for what it does not override:
// null, false or 0, with one exception.
TEST_F(FileSystemTest, TheAbstractBaseAnswersNothing)
{
    // The base's answers, through a class that adds only what the root demands.
    struct Bare : FFileSystem {
        CmObject* clone() const override { return nullptr; }
    } bare;
    FNPath path("T:\\a", FNPath::kFile);
    CmTime modified;
    CmTime created;
    EXPECT_EQ(bare.selectFileToOpen("t", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(bare.selectFileToSave("t", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(bare.createFile(path, 2), nullptr);
    EXPECT_EQ(bare.openFile(path, 1), nullptr);
    EXPECT_FALSE(bare.closeFile(nullptr));
    EXPECT_FALSE(bare.deleteFile(path));
    EXPECT_FALSE(bare.exists(path));
    EXPECT_FALSE(bare.rename(path, "b"));
    EXPECT_FALSE(bare.move(path, path));
    EXPECT_EQ(bare.copy(path, path, nullptr), nullptr);
    EXPECT_FALSE(bare.createDirectory(path));
    EXPECT_EQ(bare.selectFolder("t", nullptr), nullptr);
    EXPECT_FALSE(bare.setCurrentDirectory(path));
    // The exception: the base reports success for the times.
    EXPECT_TRUE(bare.getFileTimes(path, modified, created));
    EXPECT_EQ(bare.fileSize(path), 0);
    EXPECT_EQ(bare.newIterator(path), nullptr);
    EXPECT_FALSE(hostHas("a"));
}

// Looks at the disk and not at the kind a path was given.
TEST_F(FileSystemTest, ExistsAndIsDirectoryTellFilesFromFolders)
{
    put("f.wav");
    folder("Songs");
    FNPath file("T:\\f.wav", FNPath::kFile);
    FNPath songs("T:\\songs", FNPath::kFile);  // a folder named as a file, in other letter case
    FNPath none("T:\\none", FNPath::kFile);
    FNPath empty(FNPath::kFile);
    EXPECT_TRUE(files_.exists(file));
    EXPECT_TRUE(files_.exists(songs));
    EXPECT_FALSE(files_.exists(none));
    EXPECT_FALSE(files_.exists(empty));  // not the current directory

    EXPECT_FALSE(files_.isDirectory(file));
    EXPECT_EQ(file.kind(), FNPath::kFile);
    EXPECT_FALSE(files_.isDirectory(none));
    EXPECT_TRUE(files_.isDirectory(songs));
    // isDirectory has a side effect: on finding a folder it changes the path's kind from file to
    // folder. The path of a real file keeps its kind, as checked above.
    EXPECT_EQ(songs.kind(), FNPath::kFolder);
}

TEST_F(FileSystemTest, DeletesFilesOnlyWhenThePlatformAllows)
{
    put("a.wav");
    put("locked.wav");
    // A POSIX host lets a file without write permission be deleted, since only the folder's rights
    // count there. The refusal below must therefore come from the platform layer's Windows rules.
    makeReadOnly("locked.wav");
    folder("dir");
    FNPath a("T:\\a.wav", FNPath::kFile);
    FNPath locked("T:\\locked.wav", FNPath::kFile);
    FNPath dir("T:\\dir", FNPath::kFile);
    EXPECT_TRUE(files_.deleteFile(a));
    EXPECT_FALSE(hostHas("a.wav"));
    // The path object outlives its file, and a second deletion fails because nothing is there.
    EXPECT_FALSE(files_.deleteFile(a));
    EXPECT_FALSE(files_.deleteFile(locked));
    EXPECT_FALSE(files_.deleteFile(dir));
    EXPECT_TRUE(hostHas("locked.wav"));
    EXPECT_TRUE(hostHas("dir"));
}

// A bare new name stays in the file's folder, while a full path moves the file there. On success
// the path object is changed to the new name, which is why each step can go on with the same
// object.
TEST_F(FileSystemTest, RenameKeepsTheFolderOrFollowsAFullNewPath)
{
    put("x/a.wav", "a");
    put("x/taken.wav", "t");
    folder("y");
    FNPath path("T:\\x\\a.wav", FNPath::kFile);
    ASSERT_TRUE(files_.rename(path, "b.wav"));
    EXPECT_EQ(fullOf(path), "T:\\x\\b.wav");
    EXPECT_EQ(contents("x/b.wav"), "a");
    EXPECT_FALSE(hostHas("x/a.wav"));

    // An existing name is not replaced, and the path stays as it was.
    EXPECT_FALSE(files_.rename(path, "taken.wav"));
    EXPECT_EQ(fullOf(path), "T:\\x\\b.wav");
    EXPECT_EQ(contents("x/taken.wav"), "t");
    // No name and an empty name are refused, and the next rename shows that the path is still
    // usable.
    EXPECT_FALSE(files_.rename(path, nullptr));
    EXPECT_FALSE(files_.rename(path, ""));

    // The new name has a folder of its own, so the file leaves x for y.
    ASSERT_TRUE(files_.rename(path, "T:\\y\\c.wav"));
    EXPECT_EQ(fullOf(path), "T:\\y\\c.wav");
    EXPECT_EQ(contents("y/c.wav"), "a");

    // A path without folder names a file of the current directory, renamed there.
    const std::string before = plat::fs::current_directory();
    FNPath here(FNPath::kFolder);
    here.setFullPath("T:\\y");
    // The current directory belongs to the whole process, so the one saved in before has to be set
    // again below. Otherwise later tests would start in a folder whose drive has been unmapped.
    ASSERT_TRUE(files_.setCurrentDirectory(here));
    EXPECT_EQ(plat::fs::current_directory(), "T:\\y");
    FNPath relative("c.wav", FNPath::kFile);
    ASSERT_TRUE(files_.rename(relative, "d.wav"));
    // The path was relative and stays so: the current directory is used to find the file but is
    // not written into the path.
    EXPECT_EQ(relative.pathString().getText(), std::string("d.wav"));
    EXPECT_EQ(contents("y/d.wav"), "a");
    FNPath back(before.c_str(), FNPath::kFolder);
    EXPECT_TRUE(files_.setCurrentDirectory(back));
    FNPath missing("T:\\missing", FNPath::kFolder);
    EXPECT_FALSE(files_.setCurrentDirectory(missing));
}

// Unlike rename, move does not update its source path: from goes on naming the old place, which is
// why repeating the call fails.
TEST_F(FileSystemTest, MoveLeavesThePathObjectsAlone)
{
    put("a.wav", "a");
    folder("sub");
    FNPath from("T:\\a.wav", FNPath::kFile);
    FNPath to("T:\\sub\\a.wav", FNPath::kFile);
    ASSERT_TRUE(files_.move(from, to));
    EXPECT_EQ(fullOf(from), "T:\\a.wav");
    EXPECT_EQ(contents("sub/a.wav"), "a");
    EXPECT_FALSE(files_.move(from, to));  // the source is gone
}

// A reporter that records what copy tells it and may cancel after a number of values.
class RecordingProgress : public FFileSystemProgress {
public:
    void begin() override { events.push_back("begin"); }
    void end() override { events.push_back("end"); }
    void setText(const char* text) override { events.push_back(std::string("text ") + text); }
    void setMinimum(int32_t minimum) override { events.push_back("min " + std::to_string(minimum)); }
    void setMaximum(int32_t maximum) override { events.push_back("max " + std::to_string(maximum)); }
    // Notes the value before it cancels, so the value that triggered the cancel is the last one in
    // the record. The flag belongs to the running copy and is reached through a pointer that may
    // be null.
    void setValue(int32_t value) override
    {
        events.push_back("value " + std::to_string(value));
        if (cancelAt > 0 && value >= cancelAt && cancelFlag_ != nullptr)
            *cancelFlag_ = true;
    }

    std::vector<std::string> events;
    // 0 means never cancel; otherwise the first value at or above it does.
    int32_t cancelAt = 0;
};

// Copying goes in blocks of 2048 bytes with a report after each, so 5000 bytes give 2048, 4096
// and, after a last block of 904, 5000.
TEST_F(FileSystemTest, CopyMovesEveryByteAndReportsItsProgress)
{
    const std::string data(5000, 'q');
    put("a.wav", data);
    FNPath source("T:\\a.wav", FNPath::kFile);
    FNPath target("T:\\b.wav", FNPath::kFile);
    RecordingProgress progress;
    FNPath* copied = files_.copy(source, target, &progress);
    ASSERT_EQ(copied, &target);
    // One reference is the local object's own and one came with the answer. If the caller did not
    // release it, the count would never return to 1.
    EXPECT_EQ(target.refCount(), 2);  // the answer's reference is the caller's
    copied->release();
    EXPECT_EQ(contents("b.wav"), data);
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{"begin", "min 0", "max 5000", "value 0", "text Copying file: a.wav",
                                        "value 2048", "value 4096", "value 5000", "end"}));
    // After the copy the reporter must not keep a pointer to the cancel flag.
    EXPECT_EQ(progress.cancelFlag(), nullptr);
    // Only source and target remain, so the intermediate name that copying writes to is gone.
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.wav", "b.wav"}));

    // An empty source copies without a reporter.
    put("empty.wav", "");
    FNPath empty("T:\\empty.wav", FNPath::kFile);
    FNPath emptyCopy("T:\\empty2.wav", FNPath::kFile);
    RecordingProgress unused;
    copied = files_.copy(empty, emptyCopy, &unused);
    ASSERT_EQ(copied, &emptyCopy);
    copied->release();
    // With no bytes to copy, not even begin and end are called, so a reporter cannot count on
    // them.
    EXPECT_TRUE(unused.events.empty());
    EXPECT_TRUE(hostHas("empty2.wav"));
}

// Goes through the refused combinations of source and target and then checks that the folder looks
// as before. None of them may show a box.
TEST_F(FileSystemTest, CopyNeverOverwritesAndRefusesFolders)
{
    put("a.wav", "source");
    put("b.wav", "target");
    folder("dir");
    FNPath source("T:\\a.wav", FNPath::kFile);
    FNPath existing("T:\\b.wav", FNPath::kFile);
    FNPath missing("T:\\missing.wav", FNPath::kFile);
    // Given as a file although the disk has a folder there; the disk decides.
    FNPath dir("T:\\dir", FNPath::kFile);
    // The reverse case: of folder kind, but nothing of that name exists. The listing below shows
    // that copy does not create it.
    FNPath newFolder("T:\\newdir", FNPath::kFolder);
    FNPath somewhere("T:\\c.wav", FNPath::kFile);
    EXPECT_EQ(files_.copy(source, existing, nullptr), nullptr);
    EXPECT_EQ(contents("a.wav"), "source");
    EXPECT_EQ(contents("b.wav"), "target");
    EXPECT_EQ(files_.copy(missing, somewhere, nullptr), nullptr);
    EXPECT_EQ(files_.copy(dir, somewhere, nullptr), nullptr);          // a folder, whatever its kind
    EXPECT_EQ(files_.copy(newFolder, somewhere, nullptr), nullptr);    // a path of folder kind
    EXPECT_EQ(files_.copy(source, newFolder, nullptr), nullptr);       // into a folder that is not there
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.wav", "b.wav", "dir"}));
    EXPECT_TRUE(headless_message_box_requests().empty());
}

TEST_F(FileSystemTest, CopyIntoAFolderMakesTheFileThereUnderTheSourcesName)
{
    put("a.wav", "source");
    folder("Takes");
    FNPath source("T:\\a.wav", FNPath::kFile);
    // Marked as a file, yet the copy must recognise the existing folder and put the file inside
    // it.
    FNPath takes("T:\\Takes", FNPath::kFile);
    FNPath* copied = files_.copy(source, takes, nullptr);
    ASSERT_NE(copied, nullptr);
    // The answer is a new path that names the file, not the folder path that was passed in.
    EXPECT_NE(copied, &takes);
    EXPECT_EQ(fullOf(*copied), "T:\\Takes\\a.wav");
    EXPECT_EQ(copied->kind(), FNPath::kFile);
    // Only the caller holds this path, so the release below destroys it. When the target itself is
    // returned the count is 2 instead.
    EXPECT_EQ(copied->refCount(), 1);
    copied->release();
    EXPECT_EQ(contents("Takes/a.wav"), "source");
    // Once there, a second copy would overwrite it: refused.
    EXPECT_EQ(files_.copy(source, takes, nullptr), nullptr);
}

TEST_F(FileSystemTest, ACancelledOrFailedCopyLeavesNoFileBehind)
{
    put("a.wav", std::string(10000, 'z'));
    FNPath source("T:\\a.wav", FNPath::kFile);
    FNPath target("T:\\b.wav", FNPath::kFile);
    RecordingProgress progress;
    // Of 10000 bytes, the reports are 0, 2048 and 4096; the third reaches this limit and cancels.
    progress.cancelAt = 4096;
    EXPECT_EQ(files_.copy(source, target, &progress), nullptr);
    // end is called after a cancel too, so a reporter can rely on it to close what begin opened.
    EXPECT_EQ(progress.events.back(), "end");
    // No further block was reported once the flag was set.
    EXPECT_EQ(progress.events[progress.events.size() - 2], "value 4096");
    // Neither the target nor the partly written file is left.
    EXPECT_EQ(listing(), std::vector<std::string>{"a.wav"});

    // A target folder that is missing: the creation fails with its message, nothing is made.
    FNPath inMissing("T:\\none\\b.wav", FNPath::kFile);
    EXPECT_EQ(files_.copy(source, inMissing, nullptr), nullptr);
    EXPECT_EQ(errorBoxes(), std::vector<std::string>{"The system cannot find the path specified."});
    EXPECT_EQ(listing(), std::vector<std::string>{"a.wav"});
}

// A file system whose new files all lie on the host's full device: every write fails as it
// does on a full disk.
class FullDiskFileSystem : public FNFileSystem {
public:
    // Puts a link to the device into the mapped folder, so it can be opened as a file of drive T:.
    explicit FullDiskFileSystem(const std::filesystem::path& host) : full_(host / "full-device")
    {
        std::filesystem::create_symlink("/dev/full", full_);
    }
    // Takes the place of the creation step inside copy. It notes the name that was asked for but
    // hands out a stream on the device, so copy runs its usual path until the first write reaches
    // the disk.
    FFileStream* createFile(FPath& path, int32_t access) override
    {
        created.push_back(fullOf(static_cast<FNPath&>(path)));
        FNPath device("T:\\full-device", FNPath::kFile);
        // The link exists already, so it is opened and not created; naming the base class keeps
        // the call from being redirected by an override.
        FFileStream* stream = FNFileSystem::openFile(device, access);
        if (stream != nullptr) {
            // The stream must carry the path copy asked for, not that of the device, which is
            // local to this function.
            stream->setPath(static_cast<FNPath*>(&path));
            streams.push_back(stream);
        }
        return stream;
    }
    static std::string fullOf(const FNPath& path)
    {
        CmString full;
        path.fullPathString(full);
        return full.getText();
    }

    std::vector<std::string> created;
    // Not owned: copy closes these streams, after which the pointers must not be used.
    std::vector<FFileStream*> streams;  // the streams handed out, for their last errors

private:
    std::filesystem::path full_;
};

// 3000 bytes are enough for a write to fail, and the failure must come out as a null answer with
// the system's disk full error.
TEST_F(FileSystemTest, ACopyOntoAFullDiskFailsAndRemovesThePartialFile)
{
    put("a.wav", std::string(3000, 'z'));
    FullDiskFileSystem full(host_);
    FNPath source("T:\\a.wav", FNPath::kFile);
    FNPath target("T:\\b.wav", FNPath::kFile);
    // The stream's error is read before copy closes it.
    struct Watch : FFileSystemProgress {
        FullDiskFileSystem* files;
        uint32_t error = 0;
        void begin() override {}
        // Relies on copy calling end while the output stream is still open; after closing,
        // streams[0] would point to a dead object.
        void end() override { error = files->streams.empty() ? 0 : files->streams[0]->lastError(); }
        void setText(const char*) override {}
        void setMinimum(int32_t) override {}
        void setMaximum(int32_t) override {}
        void setValue(int32_t) override {}
    } watch;
    watch.files = &full;
    EXPECT_EQ(full.copy(source, target, &watch), nullptr);
    EXPECT_EQ(watch.error, uint32_t(plat::Error::DiskFull));
    ASSERT_EQ(full.created.size(), 1u);
    EXPECT_NE(full.created[0], "T:\\b.wav");  // written under another name first
    // The link is still there, so cleaning up went by the requested name and did not remove what
    // the stream was really opened on.
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.wav", "full-device"}));
}

// A folder that cannot be made is reported with the system's text, in contrast to a refused copy.
TEST_F(FileSystemTest, CreateDirectoryReportsWhatFails)
{
    FNPath fresh("T:\\new", FNPath::kFolder);
    EXPECT_TRUE(files_.createDirectory(fresh));
    EXPECT_TRUE(hostHas("new"));
    EXPECT_TRUE(headless_message_box_requests().empty());

    FNPath nested("T:\\a\\b", FNPath::kFolder);
    // Only the last folder of a path is made; T:\a is missing, so this fails instead of creating
    // both.
    EXPECT_FALSE(files_.createDirectory(nested));
    EXPECT_FALSE(files_.createDirectory(fresh));  // already there
    FNPath empty(FNPath::kFolder);
    EXPECT_FALSE(files_.createDirectory(empty));  // no box for no name
    // Three calls failed but two texts are expected, as the empty path adds none.
    EXPECT_EQ(errorBoxes(), (std::vector<std::string>{"The system cannot find the path specified.",
                                                      "Cannot create a file when that file already exists."}));
}

TEST_F(FileSystemTest, FileTimesAreLocalToTheSecond)
{
    put("a.wav");
    // 2023-11-14 22:13:20 UTC and a few milliseconds
    const timespec written{1700000000, 250000000};
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {written, written};
    ASSERT_EQ(utimensat(AT_FDCWD, (host_ / "a.wav").c_str(), times, 0), 0);
    struct stat st {};
    // The host lets a test choose access and modification time but not the time of the last status
    // change. That one is read back, as it is what the creation time is compared with.
    ASSERT_EQ(stat((host_ / "a.wav").c_str(), &st), 0);

    FNPath path("T:\\a.wav", FNPath::kFile);
    CmTime modified(uint32_t(0));
    CmTime created(uint32_t(0));
    ASSERT_TRUE(files_.getFileTimes(path, modified, created));
    // Converts the expected moment by the host's own time zone, so the test holds in any zone. tm
    // counts years from 1900 and months from 0: for 14 November 2023 it has 123 and 10. The
    // quarter second of the file's time has no counterpart here.
    const auto expectLocal = [](const CmTime& got, time_t at) {
        tm local {};
        localtime_r(&at, &local);
        EXPECT_EQ(got.date().year(), local.tm_year + 1900);
        EXPECT_EQ(got.date().month(), local.tm_mon + 1);
        EXPECT_EQ(got.date().day(), local.tm_mday);
        EXPECT_EQ(got.hour(), local.tm_hour);
        EXPECT_EQ(got.minute(), local.tm_min);
        EXPECT_EQ(got.second(), local.tm_sec);
    };
    expectLocal(modified, written.tv_sec);
    expectLocal(created, st.st_ctim.tv_sec);

    FNPath missing("T:\\missing.wav", FNPath::kFile);
    // The same object is passed for both times; keeping 1234 shows that a failed call writes to
    // neither.
    CmTime untouched(uint32_t(1234));
    EXPECT_FALSE(files_.getFileTimes(missing, untouched, untouched));
    EXPECT_EQ(untouched.seconds(), 1234u);
}

// Asking for the size must work while someone else holds the file without sharing it, since no
// read or write access is requested.
TEST_F(FileSystemTest, FileSizeOpensWithoutRightsAndSharesWithOtherOpens)
{
    put("a.wav", std::string(777, 'a'));
    FNPath path("T:\\a.wav", FNPath::kFile);
    FFileStream* writer = files_.openFile(path, FFileStream::kWrite);  // shares nothing
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(files_.fileSize(path), 777);
    EXPECT_TRUE(files_.closeFile(writer));
    FNPath missing("T:\\missing.wav", FNPath::kFile);
    // A missing file gives 0 as an empty one does, so the size alone does not tell whether the
    // file exists.
    EXPECT_EQ(files_.fileSize(missing), 0);
    FFileStream closed;
    // The file system turns the stream's own invalid size into 0.
    EXPECT_EQ(files_.streamSize(closed), 0);
}

TEST_F(FileSystemTest, FreeDiskSpaceIsTheHostsForTheFolderOfAFile)
{
    put("x/a.wav");
    FNPath file("T:\\x\\a.wav", FNPath::kFile);
    FNPath folderPath("T:\\x", FNPath::kFolder);
    uint64_t forFile = 0;
    uint64_t forFolder = 0;
    ASSERT_TRUE(files_.freeDiskSpace(file, forFile));
    ASSERT_TRUE(files_.freeDiskSpace(folderPath, forFolder));
    struct statvfs v {};
    ASSERT_EQ(statvfs(host_.c_str(), &v), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize, so the product is
    // bytes.
    const double host = double(v.f_bavail) * double(v.f_frsize);
    // Other tests write to the same disk meanwhile.
    EXPECT_NEAR(double(forFile), host, 64.0 * 1024 * 1024);
    EXPECT_NEAR(double(forFolder), host, 64.0 * 1024 * 1024);
    // The folder is worked out on the side; stepping up to T:\x in the path itself would change
    // the caller's object.
    EXPECT_EQ(fullOf(file), "T:\\x\\a.wav");  // the caller's path is not moved

    FNPath offDrive("Q:\\x", FNPath::kFolder);
    uint64_t untouched = 5;
    // No drive Q: is mapped, so the call fails, and the 5 shows that the result is written only on
    // success.
    EXPECT_FALSE(files_.freeDiskSpace(offDrive, untouched));
    EXPECT_EQ(untouched, 5u);
}

// A stand-in for a system without the 64-bit entry: 3,000,000 free clusters of 8 sectors
// of 512 bytes, more than 32 bits hold.
int32_t oldDiskFreeSpace(const char*, uint32_t* sectors, uint32_t* bytes, uint32_t* freeClusters,
                         uint32_t* totalClusters)
{
    *sectors = 8;
    *bytes = 512;
    *freeClusters = 3000000;
    *totalClusters = 4000000;
    // Any value other than zero reports success to the caller.
    return 1;
}

// Reports failure and leaves its outputs unset, so the caller must not compute with them.
int32_t failingDiskFreeSpace(const char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*)
{
    return 0;
}

// Registers a module named KERNEL32 that offers at most the older function, which forces the
// calculation from clusters, sectors and bytes.
TEST_F(FileSystemTest, FreeDiskSpaceFallsBackToClustersWithoutTheNewerEntry)
{
    struct Case {
        void* entry;
        bool answered;
        // On failure the start value 9 has to survive.
        uint64_t bytes;
    };
    // The first case comes to 3,000,000 x 8 x 512 = 12,288,000,000 bytes. Multiplied in 32 bits it
    // would wrap round to 3,698,065,408, so the factors must be widened before they are
    // multiplied.
    const Case cases[] = {
        {reinterpret_cast<void*>(&oldDiskFreeSpace), true, uint64_t(3000000) * 8 * 512},
        {reinterpret_cast<void*>(&failingDiskFreeSpace), false, 9},
        {nullptr, false, 9},
    };
    FNPath folderPath("T:\\", FNPath::kFolder);
    for (const Case& c : cases) {
        plat::test::VirtualModule kernel;
        kernel.name = "KERNEL32";
        if (c.entry != nullptr)
            kernel.symbols["GetDiskFreeSpaceA"] = c.entry;
        ASSERT_TRUE(plat::test::register_virtual_module(kernel));
        uint64_t bytes = 9;
        // The module changes from case to case within one process, so the function has to be
        // looked up at each call and not remembered.
        EXPECT_EQ(files_.freeDiskSpace(folderPath, bytes), c.answered);
        EXPECT_EQ(bytes, c.bytes);
        // Must happen in each round, so that the next case can register its own module and later
        // tests do not meet this one.
        plat::test::unregister_virtual_module("KERNEL32");
    }
}

// The way of a registry stream: create gives an empty memory stream, the caller fills it, store
// writes its bytes as the key's default value and open returns them in a new stream.
TEST_F(FileSystemTest, RegistryStreamsRoundTripThroughTheKeysDefaultValue)
{
    FNPath key("Software\\Lumora\\Windows\\Arrange", FNPath::kRegistryKey);
    FMemoryStream* created = FNFileSystem::createRegistryStream(FNFileSystem::kCurrentUser, &key);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->size(), 0);
    EXPECT_EQ(created->swapBytes(), 0);
    EXPECT_TRUE(created->putLong(0x11223344));
    EXPECT_TRUE(created->putShort(-2));
    created->addRef();  // to see the store release its reference
    // Store takes over the caller's reference. The extra one from addRef keeps the object alive so
    // that its count can still be read.
    ASSERT_TRUE(FNFileSystem::storeRegistryStream(FNFileSystem::kCurrentUser, &key, created));
    EXPECT_EQ(created->refCount(), 1);
    created->release();

    FMemoryStream* read = FNFileSystem::openRegistryStream(FNFileSystem::kCurrentUser, &key);
    ASSERT_NE(read, nullptr);
    // 4 bytes of the long and 2 of the short.
    EXPECT_EQ(read->size(), 6);
    // The stream comes back at its start, ready for reading.
    EXPECT_EQ(read->tell(), 0);
    EXPECT_TRUE(read->isGrowable());
    // Lowest byte first: 0x11223344 becomes 44 33 22 11, and -2, which is FFFE in 16 bits, becomes
    // FE FF.
    EXPECT_EQ(std::memcmp(read->data(), "\x44\x33\x22\x11\xFE\xFF", 6), 0);
    read->release();

    // The other root holds nothing there; the names other parts use reach the same values.
    EXPECT_EQ(FNFileSystem::openRegistryStream(FNFileSystem::kLocalMachine, &key), nullptr);
    // The same root as kCurrentUser, given as its number 1.
    FMemoryStream* again = gRegistry->readValueStream(1, &key);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->size(), 6);
    again->release();
    FMemoryStream* empty = gRegistry->createValueStream(0, &key);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(gRegistry->writeValueStream(0, &key, empty));
    FMemoryStream* none = FNFileSystem::openRegistryStream(0, &key);
    ASSERT_NE(none, nullptr);
    // A stored empty value reads back as an empty stream, whereas a value that was never stored
    // gives null.
    EXPECT_EQ(none->size(), 0);
    none->release();
}

TEST_F(FileSystemTest, RegistryStreamsFailWithoutTouchingWhatIsThere)
{
    FNPath key("Software\\Lumora\\Pos", FNPath::kRegistryKey);
    FMemoryStream* stream = FNFileSystem::createRegistryStream(1, &key);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->putLong(7));
    ASSERT_TRUE(FNFileSystem::storeRegistryStream(1, &key, stream));
    // Taken after the one good store. The comparison further down shows that the failed calls
    // neither changed a value nor left a new key.
    const std::string before = plat::reg::process_registry()->text();

    // The text is that of the existing key; only the kind differs.
    FNPath asFolder("Software\\Lumora\\Pos", FNPath::kFolder);
    EXPECT_EQ(FNFileSystem::openRegistryStream(1, &asFolder), nullptr);  // not of kind 3
    FNPath absent("Software\\Lumora\\Absent", FNPath::kRegistryKey);
    EXPECT_EQ(FNFileSystem::openRegistryStream(1, &absent), nullptr);
    // This key exists, as the parent of the stored one, but has no default value of its own.
    FNPath noValue("Software\\Lumora", FNPath::kRegistryKey);
    EXPECT_EQ(FNFileSystem::openRegistryStream(1, &noValue), nullptr);

    // A store to a key that does not exist fails and still releases the stream.
    auto* orphan = new FMemoryStream;
    ASSERT_TRUE(orphan->putLong(1));
    // Needed to look at the count after the failed store; without it the stream would already be
    // destroyed.
    orphan->addRef();
    EXPECT_FALSE(FNFileSystem::storeRegistryStream(1, &absent, orphan));
    EXPECT_EQ(orphan->refCount(), 1);
    orphan->release();
    // A missing stream is a plain failure, so the result of a failed creation may be passed on
    // unchecked.
    EXPECT_FALSE(FNFileSystem::storeRegistryStream(1, &absent, nullptr));
    EXPECT_EQ(plat::reg::process_registry()->text(), before);

    EXPECT_EQ(FNFileSystem::rootKey(1), plat::reg::current_user);
    EXPECT_EQ(FNFileSystem::rootKey(0), plat::reg::local_machine);
    // A number that is neither root, 7 here, is taken as the local machine.
    EXPECT_EQ(FNFileSystem::rootKey(7), plat::reg::local_machine);
}

// On the host a symbolic link whose name ends in .lnk plays the part of a shortcut. Resolving it
// gives the target as a path on the mapped drive, not as a host path.
TEST_F(FileSystemTest, ShortcutsResolveToTheirTargetsAndAnythingElseFails)
{
    auto* controller = new UController;  // starts COM, as the program's controller does
    put("Takes/kick.wav");
    // The ending is in capitals on purpose: its letter case must not matter.
    std::filesystem::create_symlink(host_ / "Takes" / "kick.wav", host_ / "Kick.LNK");
    // A link to a file that exists, but without the ending, so it does not count as a shortcut.
    std::filesystem::create_symlink(host_ / "Takes" / "kick.wav", host_ / "kick-link.wav");
    // Has the ending, but its target is never made.
    std::filesystem::create_symlink(host_ / "Takes" / "gone.wav", host_ / "gone.lnk");
    // An ordinary file with the ending; since it is not a link it must fail.
    put("written.lnk", "L\x01\x14\x02");

    char out[260] = "untouched";
    ASSERT_TRUE(FNFileSystem::resolveShortcut("T:\\Kick.LNK", out));
    EXPECT_STREQ(out, "T:\\Takes\\kick.wav");
    for (const char* file : {"T:\\kick-link.wav", "T:\\gone.lnk", "T:\\written.lnk", "T:\\missing.lnk", "lnk"}) {
        std::strcpy(out, "untouched");
        // Only the answer is checked, so nothing is promised here about the buffer after a
        // failure.
        EXPECT_FALSE(FNFileSystem::resolveShortcut(file, out)) << file;
    }
    EXPECT_FALSE(FNFileSystem::resolveShortcut(nullptr, out));
    // 307 characters in all, longer than the 260 a Windows path buffer holds.
    const std::string longName = "T:\\" + std::string(300, 'a') + ".lnk";
    EXPECT_FALSE(FNFileSystem::resolveShortcut(longName.c_str(), out));
    controller->release();
    EXPECT_FALSE(FNFileSystem::resolveShortcut("T:\\Kick.LNK", out));  // needs the controller's COM
}

// Checks order and ownership of the results: a folder's own match comes before those of its
// subfolders, and x is finished with x\y before z begins.
TEST_F(FileSystemTest, SearchListsMatchesFolderByFolderTopFirst)
{
    for (const char* f : {"s/a.txt", "s/b.txt", "s/x/a.txt", "s/x/y/a.txt", "s/z/a.txt", "s/z/q/other.txt"})
        put(f);
    // A folder whose name merely begins with the searched name, which must not be listed.
    folder("s/x/a.txt.d");
    FNPath top("T:\\s", FNPath::kFolder);
    // The same search with three ownership settings of the list; the paths found and their counts
    // must not depend on them.
    for (int16_t mode : {0, 1, 2}) {
        CmLinkedList results;
        if (mode == 1)
            results.setOwnsObjects(true);
        if (mode == 2)
            results.setOwnership(true);
        // The answer is false even though four files are found. Whether there were matches can
        // only be seen from the list.
        EXPECT_FALSE(files_.search("a.txt", top, results));
        std::vector<std::string> found;
        CmIteratorRef it(results.makeIterator());
        while (!it->isDone()) {
            auto* path = static_cast<FNPath*>(it->next());
            found.push_back(fullOf(*path));
            // Each path carries a single reference, left for the list or its user to release.
            EXPECT_EQ(path->refCount(), 1);
        }
        EXPECT_EQ(found, (std::vector<std::string>{"T:\\s\\a.txt", "T:\\s\\x\\a.txt", "T:\\s\\x\\y\\a.txt",
                                                   "T:\\s\\z\\a.txt"}))
            << "mode " << mode;
        // Without ownership the list does not release its entries, so the test has to. In the
        // other two modes doing so here as well would release them twice.
        if (mode == 0) {
            while (!results.isEmpty())
                results.removeFirst()->release();
        }
    }
    CmLinkedList none;
    FNPath missing("T:\\missing", FNPath::kFolder);
    EXPECT_FALSE(files_.search("a.txt", missing, none));
    EXPECT_TRUE(none.isEmpty());
}

// Constructing a file system also registers it in gFileSystem, and the current folder can be saved
// and brought back.
TEST_F(FileSystemTest, TheNewestInstanceIsTheGlobalOneAndKeepsItsFolderInTheDefaults)
{
    EXPECT_EQ(gFileSystem, &files_);
    EXPECT_TRUE(files_.isAvailable());
    {
        FNFileSystem newer;
        EXPECT_EQ(gFileSystem, &newer);
    }
    // Destroying the newest instance clears the global pointer and does not put the older one
    // back, although files_ still exists.
    EXPECT_EQ(gFileSystem, nullptr);

    ASSERT_NE(files_.currentFolder(), nullptr);
    files_.currentFolder()->setFullPath("T:\\Songs");
    ASSERT_TRUE(files_.saveCurrentFolder());
    // Changed without saving, so only a load that really reads the stored value can bring back
    // T:\Songs.
    files_.currentFolder()->setFullPath("T:\\Other");
    ASSERT_TRUE(files_.loadCurrentFolder());
    EXPECT_EQ(fullOf(*files_.currentFolder()), "T:\\Songs");
    EXPECT_EQ(files_.currentFolder()->kind(), FNPath::kFolder);
}

}  // namespace
