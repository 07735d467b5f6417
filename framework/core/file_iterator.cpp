/*
 * Walks a folder through the platform's find-first and find-next search, always holding one name
 * ahead of the caller. restart opens the search and steps over the two dot entries, current builds
 * the path entry from the name held, and next builds that entry before fetching the following
 * name. The search handle, the find record and the done flag are shared by these methods, and done
 * stays true whenever no search could be opened. The base iterator has no entries of its own.
 */
#include "framework/core/file_iterator.h"

#include <new>
#include <string>
#include "framework/core/class_registry.h"
#include "platform/base/paths.h"

namespace {

// Shown as the classic listing shows it: a name of capitals A to Z only (README) keeps its
// first letter and turns the others to lower case; any other name stays.
std::string listedName(const std::string& name)
{
    if (name.empty())
        return name;
    for (char c : name) {
        if (c < 'A' || c > 'Z')
            return name;
    }
    std::string shown = name;
    for (std::size_t i = 1; i < shown.size(); ++i)
        shown[i] = char(shown[i] - 'A' + 'a');
    return shown;
}

const FFileType kEmptyFileType;

}  // namespace

CM_DEFINE_CLASS(FFileIterator, 0);

FFileIterator::FFileIterator() : folder_(nullptr) {}

FFileIterator::FFileIterator(FNPath* folder) : folder_(folder) {}

FFileIterator::FFileIterator(const FFileIterator& other) : FShared(other), folder_(other.folder_) {}

FFileIterator::~FFileIterator() = default;

FNPath* FFileIterator::current()
{
    return nullptr;
}

FNPath* FFileIterator::next()
{
    return nullptr;
}

void FFileIterator::restart() {}

// The record by hand: its base name is "FShared", while the kind test goes through
// FFileIterator.
FClass* FNFileIterator::staticClassRecord()
{
    static FClass record(cmClassName, FShared::cmClassName, &cmMakeInstance<FNFileIterator>,
                         cmInstanceSize(sizeof(FNFileIterator)), 0);
    return &record;
}

FClass* FNFileIterator::classRecord() const
{
    return staticClassRecord();
}

bool FNFileIterator::isA(const char* name) const
{
    return cmNameEquals(name, cmClassName);
}

const char* FNFileIterator::className() const
{
    return cmClassName;
}

bool FNFileIterator::isKindOf(const char* name) const
{
    return cmNameEquals(name, cmClassName) || FFileIterator::isKindOf(name);
}

CmObject* FNFileIterator::clone() const
{
    return new (std::nothrow) FNFileIterator(*this);
}

namespace {
[[maybe_unused]] FClass* const fnFileIteratorRegistration = FNFileIterator::staticClassRecord();
}

FNFileIterator::FNFileIterator() : FNFileIterator(nullptr) {}

FNFileIterator::FNFileIterator(FNPath* folder)
    : FFileIterator(folder),
      entry_(FNPath::kFile),
      search_{},
      findData_(new (std::nothrow) plat::fs::FindData),
      done_(true)
{
    // Runs last because it needs findData_ and entryFolder_ built. If the find record could not be
    // allocated, restart leaves the iterator done and the listing is empty.
    restart();
}

FNFileIterator::FNFileIterator(const FNFileIterator& other) : FNFileIterator(other.folder_) {}

FNFileIterator::~FNFileIterator()
{
    delete findData_;
    closeSearch();
}

void FNFileIterator::closeSearch()
{
    if (search_)
        plat::fs::find_close(search_);
    // Cleared so that a second close, from a later restart or the destructor, does not close the
    // same handle twice.
    search_ = {};
}

void FNFileIterator::restart()
{
    closeSearch();
    done_ = true;
    entryFolder_.assign("");
    if (folder_ == nullptr || findData_ == nullptr)
        return;
    char full[plat::fs::kMaxPath];
    if (!folder_->getFullPath(full))
        return;  // longer than any path the file layer takes
    std::string pattern = full;
    if (pattern.find('*') == std::string::npos) {
        entryFolder_.assign(full);
        // "C:\Takes" becomes "C:\Takes\*", while "C:\" already ends in a backslash and becomes
        // "C:\*".
        pattern += pattern.empty() || pattern.back() != '\\' ? "\\*" : "*";
    } else {
        // The entries lie in the folder that holds the pattern, not below the pattern's text.
        const std::size_t cut = pattern.rfind('\\');
        entryFolder_.assign(cut == std::string::npos ? "" : pattern.substr(0, cut).c_str());
    }
    search_ = plat::fs::find_first(pattern, findData_);
    if (!search_)
        return;
    done_ = false;
    // The dot names are skipped only as the first two results: ".", "..", "a.wav" ends on "a.wav".
    // A listing without them keeps its first name.
    if (findData_->name == ".")
        fetch();
    if (!done_ && findData_->name == "..")
        fetch();
}

void FNFileIterator::fetch()
{
    if (!plat::fs::find_next(search_, findData_))
        done_ = true;
}

FNPath* FNFileIterator::current()
{
    if (done_)
        return nullptr;
    std::string text = entryFolder_.getText();
    if (!text.empty() && text.back() != '\\')
        text += '\\';
    text += listedName(findData_->name);
    entry_.setFullPath(text.c_str());
    entry_.setKind((findData_->attributes & plat::fs::AttrDirectory) != 0 ? FNPath::kFolder : FNPath::kFile);
    // Only the low 32 bits are kept: 4294967306 bytes are listed as 10.
    entry_.setListedSize(int32_t(uint32_t(findData_->size)));
    entry_.setFileType(kEmptyFileType);
    return &entry_;
}

FNPath* FNFileIterator::next()
{
    // The entry must be built before fetch, which overwrites the name and attributes in findData_.
    // entry_ itself is left alone by fetch, so the answer stays good until the next step.
    FNPath* taken = current();
    if (!search_)
        return nullptr;
    if (!done_)
        fetch();
    return taken;
}
