#pragma once
// Folder listings: FFileIterator, the abstract walk over the entries of a folder, and
// FNFileIterator, the walk over the platform's folder search. A listing is walked by calling
// next until it answers null:
//
//   FFileIterator* it = fileSystem->newIterator(folder);
//   while (FNPath* entry = it->next()) { ... }
//   it->release();
//
// The entry answered is the iterator's own and valid until the next step. The folder path
// is the caller's: the iterator does not retain it, so it must outlive the iterator.
//
// FNFileIterator lists every name of the folder but "." and ".."; a folder text whose last
// component holds a "*" pattern (C:\Takes\*.wav) lists the matching names of the folder
// above it. Each entry is the full path of the name found, of kind 1 for a folder and 0
// otherwise, with the listed size (low 32 bits) and an empty file type. A name made only of
// the capitals A to Z keeps its first letter and has the others in lower case (README is
// listed as Readme); other names stay as found.

#include <cstdint>
#include "framework/core/object.h"
#include "framework/core/path.h"
#include "platform/base/files.h"

class FFileIterator : public FShared {
    CM_DECLARE_CLASS(FFileIterator, FShared)
public:
    // Without folder (the record's factory): it lists nothing.
    FFileIterator();
    explicit FFileIterator(FNPath* folder);
    FFileIterator(const FFileIterator& other);
    FFileIterator& operator=(const FFileIterator&) = delete;
    ~FFileIterator() override;

    // The entry at the position, or null when there is none (here: always null).
    virtual FNPath* current();
    // The entry at the position, then one step on; null at the end (here: always null).
    virtual FNPath* next();
    // Back to the first entry (here: nothing).
    virtual void restart();

    FNPath* folder() const { return folder_; }

protected:
    FNPath* folder_;  // the caller's, not retained; may be null
};

// Its class record names "FShared" as the base; isKindOf still answers for "FFileIterator".
class FNFileIterator : public FFileIterator {
public:
    using ClassSelf = FNFileIterator;
    using ClassBase = FShared;
    static constexpr const char* cmClassName = "FNFileIterator";
    static FClass* staticClassRecord();
    FClass* classRecord() const override;
    bool isA(const char* name) const override;
    const char* className() const override;
    bool isKindOf(const char* name) const override;
    // A new iterator over the same folder, with a search of its own, on the first entry.
    CmObject* clone() const override;

    // Without folder: done at once.
    FNFileIterator();
    // Starts the search.
    explicit FNFileIterator(FNPath* folder);
    // Its own search over the same folder, on the first entry.
    FNFileIterator(const FNFileIterator& other);
    FNFileIterator& operator=(const FNFileIterator&) = delete;
    // Ends the search.
    ~FNFileIterator() override;

    FNPath* current() override;
    FNPath* next() override;
    void restart() override;

    bool isDone() const { return done_; }

private:
    // Fetches the next name into findData_; done when there is none.
    void fetch();
    void closeSearch();

    FNPath entry_;                  // the entry answered last
    plat::fs::FindRef search_;      // null when no search is open
    plat::fs::FindData* findData_;  // the name found last; allocated by the constructor
    bool done_;
    CmString entryFolder_;          // where the entries lie: the folder, or the folder above a pattern
};
