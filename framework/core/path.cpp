/*
 * Keeps a path as text with a cached file type, and splits, joins, climbs and compares
 * Windows-style paths by working on the text. In an FNPath the name sits in the inherited path_
 * and the folders above it in folder_; setFullPath splits a text into the two, and joinFull puts
 * them together again for printing, disk access and the defaults store. depth, parentName,
 * commonAncestor and relativeFolders climb with toParent, working on copies so that the path asked
 * stays as it was. The file type is searched for on demand, and the virtual readLeadingBytes lets
 * an FNPath supply file contents to the search in FPath.
 */
#include "framework/core/path.h"

#include <new>
#include <ostream>
#include <string>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/defaults.h"
#include "framework/core/file_stream.h"
#include "platform/base/error.h"
#include "platform/base/files.h"
#include "platform/base/system.h"

CM_DEFINE_CLASS(FPath, 0);
CM_DEFINE_CLASS(FNPath, 0);

namespace {

constexpr int32_t kDetectBytes = 1024;      // bytes of a file the detectors see
constexpr int32_t kNPathRecordVersion = 1;  // what FNPath::write stores after the FPath part
constexpr int32_t kOldRecordDropped = 32;   // bytes of a version-0 record that are skipped
constexpr int32_t kMaxUniqueTries = 100000; // names makeUnique tries before it gives up
// Eighteen nines plus kMaxUniqueTries still lie below the int64_t limit of about 9.22e18, while a
// number of 19 digits could pass it.
constexpr int kMaxNumberDigits = 18;        // digits that still fit a 64-bit count

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool endsWithBackslash(const CmString& text)
{
    const int32_t n = text.length();
    return n > 0 && text.getText()[n - 1] == '\\';
}

// The position of the dot that starts the extension: the last dot of the last component,
// or -1 when that component has none.
int32_t extensionDot(const CmString& text)
{
    const char* s = text.getText();
    // Stopping at the backslash keeps a dot in a folder name from counting: "C:\a.b\take" gives
    // -1, "C:\a.b\take.wav" gives 11.
    for (int32_t i = text.length() - 1; i >= 0 && s[i] != '\\'; --i) {
        if (s[i] == '.')
            return i;
    }
    return -1;
}

// The start of the last component.
int32_t componentStart(const CmString& text)
{
    // Gives 0 for a text without a backslash and the text's length for one that ends in a
    // backslash.
    const char* s = text.getText();
    int32_t i = text.length();
    while (i > 0 && s[i - 1] != '\\')
        --i;
    return i;
}

// Gives -1 when there is none, also for an empty text; callers treat 0 separately, because a
// backslash at the very start is itself the root folder.
int32_t lastBackslash(const char* s, int32_t length)
{
    for (int32_t i = length - 1; i >= 0; --i) {
        if (s[i] == '\\')
            return i;
    }
    return -1;
}

// Adds the folder below: a backslash unless the folder is empty or ends in one, then name.
void descend(CmString& folder, const CmString& name)
{
    // "C:" and "A" give "C:\A", "\" and "A" give "\A", and an empty folder and "A" give "A", so a
    // relative path does not turn into one from the root.
    if (folder.length() > 0 && !endsWithBackslash(folder))
        folder.append("\\");
    folder.append(name);
}

void replaceChars(CmString& text, char from, char to)
{
    const int32_t n = text.length();
    const char* s = text.getText();
    // One character replaces one, so n stays right during the loop; s is fetched again after each
    // change because a pointer into the text must not be relied on once the text is edited.
    for (int32_t i = 0; i < n; ++i) {
        if (s[i] == from) {
            text.replaceFill(i, 1, to, 1);
            s = text.getText();
        }
    }
}

// Ends the climb in relativeFolders. toParent stays where it is at a root and at ".", so without
// this test two paths with the same folders would go on matching there for ever.
bool isPlainFolderName(const CmString& name)
{
    return !name.equalsText(".") && !FNPath::isRootText(name.getText());
}

// Null when there is no defaults pool, so callers have to test the result before using it.
FDefaults* defaultPathsGroup()
{
    return gDefaultPool != nullptr ? gDefaultPool->getGroup(FNPath::kDefaultsGroup, 0) : nullptr;
}

}  // namespace

// ---- FPath ----

FPath::FPath() = default;

FPath::FPath(const char* text) : path_(text) {}

FPath::FPath(const FPath& other) : FShared(other), path_(other.path_), fileType_(other.fileType_) {}

FPath& FPath::operator=(const FPath& other)
{
    FShared::operator=(other);
    path_ = other.path_;
    fileType_ = other.fileType_;
    return *this;
}

FPath::~FPath() = default;

void FPath::setPath(const char* text)
{
    // Only the text changes: a file type already stored in fileType_ stays until it is set anew.
    path_.assign(text != nullptr ? text : "");
}

const CmString& FPath::pathString() const
{
    return path_;
}

bool FPath::getExtension(CmString& out) const
{
    const int32_t dot = extensionDot(path_);
    if (dot < 0)
        return false;
    // A name that ends in its dot, such as "take.", has an extension that is empty, and the result
    // is still true.
    out = path_.extract(dot + 1);
    return true;
}

bool FPath::getBaseName(CmString& out) const
{
    const int32_t dot = extensionDot(path_);
    // Keeps the characters before the dot: "take.wav" has its dot at 4 and gives "take". In a
    // plain FPath any folders in front stay part of the result.
    out = dot < 0 ? path_ : CmString(path_, dot);
    return true;
}

FFileType& FPath::fileType()
{
    // A known type is returned without touching the disk; the search runs only while the stored
    // type is unknown.
    if (!fileType_.isKnown())
        lookUpFileType();
    return fileType_;
}

// Tries the extension first, because that needs no file access, and reads the file only when the
// extension is missing or not registered. With no match either way, the path's own extension is
// recorded, which is empty when the name has none.
void FPath::lookUpFileType()
{
    CmString extension;
    const bool hasExtension = getExtension(extension);
    const FFileType* found = hasExtension ? FFileType::findByExtension(extension.getText()) : nullptr;
    if (found == nullptr) {
        unsigned char bytes[kDetectBytes];
        // A virtual call: for a plain FPath it yields 0 and detection is skipped, while an FNPath
        // opens the file.
        const int32_t count = readLeadingBytes(bytes, kDetectBytes);
        if (count > 0)
            found = FFileType::detect(bytes, count);
    }
    if (found != nullptr) {
        fileType_ = *found;
        return;
    }
    // The extensions are stored in lower case by the type itself.
    fileType_.setExtension(extension.getText());
    fileType_.setExtension2(extension.getText());
}

int32_t FPath::readLeadingBytes(unsigned char*, int32_t)
{
    return 0;  // a plain path names nothing on disk
}

void FPath::setFileType(const FFileType& type)
{
    fileType_ = type;
}

void FPath::changeFileType(const FFileType& type)
{
    fileType_ = type;
    const int32_t dot = extensionDot(path_);
    // The comparison spares a dot that starts the name: ".wav" has its dot at the component start
    // and is kept whole, so a type with extension "mp3" makes it ".wav.mp3", whereas "take.wav"
    // becomes "take.mp3".
    if (dot > componentStart(path_))
        path_.remove(dot);
    // A type without an extension leaves the name without one rather than with a bare dot.
    if (type.extension().length() > 0) {
        path_.append(".");
        path_.append(type.extension());
    }
}

bool FPath::isEqual(const CmObject* other) const
{
    // The class test has to come before the cast, which checks nothing itself.
    if (other == nullptr || !other->isKindOf("FPath"))
        return false;
    return path_.equals(static_cast<const FPath*>(other)->path_);
}

int32_t FPath::hash(int32_t modulus) const
{
    // Works on a copy, since toUpper would otherwise have to change the path's own text.
    CmString text(path_);
    return text.toUpper().hash(modulus);
}

bool FPath::read(FArchive& archive)
{
    // A stored empty text must replace the current one, which a string read would keep.
    path_.assign("");
    path_.read(archive);
    fileType_.read(archive);
    return !archive.hasError();
}

bool FPath::write(FArchive& archive)
{
    // read takes the parts back in this same order, so the two methods must change together.
    path_.write(archive);
    fileType_.write(archive);
    return !archive.hasError();
}

// ---- FNPath ----

FNPath::FNPath(int16_t kind) : kind_(kind), flags_(0), listedSize_(-1) {}

FNPath::FNPath(const char* fullPath, int16_t kind) : FNPath(kind)
{
    // A call made in a constructor runs FNPath's own version even when a derived class overrides
    // it. A refused text leaves name and folder empty, as the delegated constructor made them.
    setFullPath(fullPath);
}

FNPath::FNPath(const char* name, int32_t folderNumber, int16_t kind, const char* subfolder,
               bool create)
    : FNPath(kind)
{
    // The name is set first and does not depend on the folder, so it is there even when
    // setDefaultFolder fails.
    setPath(name);
    setDefaultFolder(folderNumber, subfolder, create);
}

FNPath::FNPath(const char* name, const FNPath& parent, int16_t kind) : FNPath(kind)
{
    setPath(name);
    // The parent's folder and name together become this folder: folder "C:\A" with name "B" gives
    // "C:\A\B". The parent's kind is not looked at.
    folder_ = parent.folder_;
    descend(folder_, parent.path_);
}

FNPath::FNPath(const FNPath& other)
    : FPath(other),
      kind_(other.kind_),
      flags_(other.flags_),
      listedSize_(other.listedSize_),
      folder_(other.folder_)
{
}

FNPath& FNPath::operator=(const FNPath& other)
{
    FPath::operator=(other);
    kind_ = other.kind_;
    flags_ = other.flags_;
    listedSize_ = other.listedSize_;
    folder_ = other.folder_;
    return *this;
}

FNPath::~FNPath() = default;

bool FNPath::isRootText(const char* text)
{
    // Each character is read only after the one before it proved not to be the terminating zero,
    // so short texts are never read past their end.
    if (text == nullptr)
        return false;
    if (text[0] == '\\')
        return text[1] == '\0';
    if (!isLetter(text[0]) || text[1] != ':')
        return false;
    return text[2] == '\0' || (text[2] == '\\' && text[3] == '\0');
}

bool FNPath::isEqual(const CmObject* other) const
{
    if (other == nullptr || !other->isKindOf("FNPath"))
        return false;
    const auto* path = static_cast<const FNPath*>(other);
    // Folders are compared without regard to case, names by the string's own rule. hash must stay
    // at least as tolerant as both, or equal paths would land in different buckets.
    return path_.equals(path->path_) && compareIgnoreCase(folder_.getText(), path->folder_.getText()) == 0;
}

int32_t FNPath::compare(const CmObject* other) const
{
    if (other == nullptr || !other->isKindOf("FNPath"))
        return -1;
    const auto* path = static_cast<const FNPath*>(other);
    // The folder decides first, so sorting keeps the entries of one folder together.
    const int32_t byFolder = folder_.compare(path->folder_);
    return byFolder != 0 ? byFolder : path_.compare(path->path_);
}

int32_t FNPath::hash(int32_t modulus) const
{
    // Folder and name are joined the same way for every path and put in upper case, so two paths
    // that isEqual accepts give the same value.
    CmString text(folder_);
    text.append("\\");
    text.append(path_);
    return text.toUpper().hash(modulus);
}

std::ostream& FNPath::printOn(std::ostream& stream) const
{
    CmString text;
    fullPathString(text);
    return text.printOn(stream);
}

// Reads the FPath part, the version, the kind and then what the version calls for. Versions 1 and
// 2 carry the folder text; with another version, or when none can be read, the folder stays empty.
// flags_ and listedSize_ are not in the record and keep their values.
bool FNPath::read(FArchive& archive)
{
    FPath::read(archive);
    FStream& stream = *archive.stream();
    int32_t version = -1;
    if (!stream.getLong(version))
        version = -1;
    int16_t kind = 0;
    if (stream.getShort(kind))
        kind_ = kind;
    folder_.assign("");
    if (version == 0) {
        // The oldest record held four fields that no longer mean anything.
        int16_t s = 0;
        int32_t l = 0;
        unsigned char dropped[kOldRecordDropped];
        // The values are thrown away, but they must be read in this order so that the stream
        // stands behind the record for whatever follows it.
        stream.getShort(s);
        stream.getLong(l);
        stream.getShort(s);
        stream.getBytes(dropped, kOldRecordDropped);
    } else if (version == 1 || version == 2) {
        folder_.read(archive);
    }
    return true;
}

bool FNPath::write(FArchive& archive)
{
    FPath::write(archive);
    FStream& stream = *archive.stream();
    // The version goes in front of the kind because read chooses the rest of the layout by it; a
    // change of layout needs a new number here and a branch there.
    stream.putLong(kNPathRecordVersion);
    stream.putShort(kind_);
    folder_.write(archive);
    return !archive.hasError();
}

FFileType& FNPath::fileType()
{
    // Folders skip the search by extension and contents, so a folder called "A.wav" is not taken
    // for a sound file.
    if (kind_ != kFolder)
        return FPath::fileType();
    if (fileType_.description().length() == 0)
        fileType_.setDescription("Directory");
    return fileType_;
}

bool FNPath::isFile() const
{
    return kind_ == kFile;
}

bool FNPath::isFolder() const
{
    return kind_ == kFolder;
}

bool FNPath::isKind2() const
{
    return kind_ == kKind2;
}

bool FNPath::sanitize()
{
    replaceChars(path_, '?', 'S');
    replaceChars(path_, '*', 'x');
    // A backslash inside the name would read as a separator once the path is joined. In the folder
    // text backslashes are real separators, so they are left alone there.
    replaceChars(path_, '\\', '/');
    replaceChars(folder_, '?', 'S');
    replaceChars(folder_, '*', 'x');
    return true;
}

bool FNPath::isRegistryKey() const
{
    return kind_ == kRegistryKey;
}

bool FNPath::flagClear() const
{
    // Tests the lowest bit only; other bits of flags_ have no influence.
    return (flags_ & 1) == 0;
}

int32_t FNPath::listedSize() const
{
    // A size of 0 and no reported size look the same to the caller.
    return listedSize_ == -1 ? 0 : listedSize_;
}

void FNPath::appendName(const char* name, int16_t kind)
{
    // The old name must join the folder before setPath overwrites it: folder "C:\A" and name "B"
    // with "f.wav" appended become folder "C:\A\B" and name "f.wav".
    descend(folder_, path_);
    setPath(name);
    kind_ = kind;
}

void FNPath::toParent()
{
    // The kind changes even when the path is already a root and nothing else moves.
    kind_ = kFolder;
    if (isRoot())
        return;
    const char* f = folder_.getText();
    const int32_t n = folder_.length();
    const int32_t p = lastBackslash(f, n);
    // The folder is the single backslash, so the parent is that root, named by its name alone.
    if (p == 0 && n == 1) {
        path_.assign("\\");
        folder_.assign("");
    } else if (p >= 0) {
        // The last folder becomes the name and must be taken out before folder_ is cut: "C:\A\B"
        // gives name "B" and folder "C:\A". For "\A" the backslash at 0 is kept as the folder,
        // since cutting there would leave it empty and the path relative.
        path_ = folder_.extract(p + 1);
        folder_ = p == 0 ? CmString("\\") : CmString(folder_, p);
    } else if (n > 0) {
        // A folder without a backslash names the parent itself; a drive's "C:" stands for
        // its root, named as setFullPath names it.
        path_ = isRootText(f) ? folder_ + '\\' : folder_;
        folder_.assign("");
    } else {
        path_.assign(".");
        folder_.assign("");
    }
}

void FNPath::getFolder(CmString& out) const
{
    out = folder_;
}

// The flag matters only for an empty folder: the name "take.wav" gives "\take.wav" when it is set,
// as fullPathString does, and "take.wav" when it is not, as getFullPath does. The root name "C:\"
// comes out unchanged either way.
void FNPath::joinFull(CmString& out, bool separateFromEmptyFolder) const
{
    out = folder_;
    if (folder_.length() > 0) {
        if (!endsWithBackslash(folder_))
            out.append("\\");
    } else if (separateFromEmptyFolder && !isRootText(path_.getText())) {
        out.assign("\\");
    }
    out.append(path_);
}

bool FNPath::getFullPath(char* out, std::size_t capacity) const
{
    if (out == nullptr || capacity == 0)
        return false;
    CmString text;
    joinFull(text, false);
    // Equality fails too, because the terminating zero needs a byte of its own: 10 characters need
    // a capacity of 11.
    if (std::size_t(text.length()) >= capacity) {
        out[0] = '\0';
        return false;
    }
    text.copyOut(out, 0, text.length());
    return true;
}

bool FNPath::setFullPath(const char* text)
{
    if (text == nullptr)
        return false;
    // Copying one character more than is allowed is enough to tell that a text is too long,
    // without copying all of it.
    CmString copy(text, kMaxFullPathText + 1);
    if (copy.length() > kMaxFullPathText)
        return false;
    const int32_t n = copy.length();
    // "C:\A\" is shortened to "C:\A" and then splits into folder "C:" and name "A".
    if (n > 0 && copy.getText()[n - 1] == '\\')
        copy.remove(n - 1);
    const int32_t p = lastBackslash(copy.getText(), copy.length());
    if (p < 0) {
        // Uses the text as given and not the shortened copy, so that "C:\" and "\" keep the
        // backslash that makes them root names.
        setPath(text);
    } else {
        // "C:\A\x" gives name "x" and folder "C:\A"; "\x" has its backslash at 0 and gets the
        // folder "\", because a cut at 0 would leave no folder.
        path_ = copy.extract(p + 1);
        folder_ = p == 0 ? CmString("\\") : CmString(copy, p);
    }
    return true;
}

bool FNPath::existsOnDisk(bool& ok) const
{
    CmString full;
    fullPathString(full);
    // Any entry of the name counts, a file in the way of a folder as well: the name is taken.
    if (plat::fs::attributes(full.getText()) != plat::fs::kInvalidAttributes) {
        ok = true;
        return true;
    }
    // Has to follow the failed query directly, before another call can replace the error. Only the
    // two not-found errors prove the name free; with others, such as denied access, ok becomes
    // false and makeUnique gives up.
    const plat::Error error = plat::last_error();
    ok = error == plat::Error::FileNotFound || error == plat::Error::PathNotFound;
    return false;
}

// Splits the name into base, trailing number and extension, then counts up until the disk reports
// a free name. Nothing is created, so the name is free only at the moment of the check.
bool FNPath::makeUnique()
{
    bool ok = false;
    if (!existsOnDisk(ok))
        return ok;
    CmString extension;
    const bool hasExtension = getExtension(extension);
    CmString base;
    getBaseName(base);
    int64_t number = 1;
    int32_t digits = 0;
    const char* b = base.getText();
    while (digits < base.length() && isDigit(b[base.length() - 1 - digits]))
        ++digits;
    // A longer run of digits stays part of the base and gets 1, 2 and so on appended. Leading
    // zeros are not kept: "take007" becomes "take8".
    if (digits > 0 && digits <= kMaxNumberDigits) {
        number = 0;
        for (int32_t i = base.length() - digits; i < base.length(); ++i)
            number = number * 10 + (b[i] - '0');
        ++number;
        base.remove(base.length() - digits);
    }
    const CmString original(path_);
    for (int32_t tries = 0; tries < kMaxUniqueTries; ++tries, ++number) {
        CmString name = base + std::to_string(number).c_str();
        if (hasExtension)
            name = name + '.' + extension;
        // existsOnDisk reads path_, so each candidate must be stored there before it can be
        // checked.
        path_ = name;
        const bool taken = existsOnDisk(ok);
        if (!ok)
            break;
        if (!taken)
            return true;
    }
    // Reached when the disk gave no answer or all tries were taken; the last candidate must not
    // remain as the name.
    path_ = original;
    return false;
}

void FNPath::fullPathString(CmString& out) const
{
    joinFull(out, true);
}

// In "C:\A\B\f.wav" the backslashes 0, 1 and 2 stand at 2, 4 and 6. First 0 and last 2 give
// "\A\B"; first 1 and last 3 give "\B\f.wav", as 3 is one past the last backslash.
void FNPath::folderComponents(CmString& out, int32_t first, int32_t last) const
{
    out.assign("");
    if (!isAbsolute() || isRoot() || first < 0 || first > last)
        return;
    CmString full;
    fullPathString(full);
    const char* s = full.getText();
    const int32_t n = full.length();
    int32_t start = -1;
    int32_t end = -1;
    int32_t number = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (s[i] != '\\')
            continue;
        if (number == first)
            start = i;
        if (number == last) {
            end = i;
            break;
        }
        ++number;
    }
    // Without backslash number last the piece runs to the end of the text, but only when
    // last is the number right after the last backslash.
    if (end < 0 && last == number)
        end = n;
    if (start >= 0 && end >= start)
        out = full.extract(start, end - start);
}

void FNPath::parentName(CmString& out) const
{
    FNPath up(*this);
    up.toParent();
    out = up.path_;
}

int32_t FNPath::depth() const
{
    if (!isAbsolute())
        return -1;
    if (isRoot())
        return 0;
    // A folder counts itself, a file only the folders above it: the folder C:\A\B and the file
    // C:\A\B\f both give 2.
    int32_t count = kind_ == kFolder ? 1 : 0;
    FNPath up(*this);
    // Each step shortens the folder; an empty one cannot move further.
    while (!isRootText(up.folder_.getText()) && up.folder_.length() > 0) {
        up.toParent();
        ++count;
    }
    return count;
}

bool FNPath::isRoot() const
{
    // Covers both ways to name a root: by the name alone, or by "." in a root folder.
    return (folder_.length() == 0 && isRootText(path_.getText())) ||
           (path_.equalsText(".") && isRootText(folder_.getText()));
}

bool FNPath::isAbsolute() const
{
    // Only the folder is examined. f[1] is read only after f[0] proved to be a letter, so an empty
    // folder is no problem.
    const char* f = folder_.getText();
    return f[0] == '\\' || (isLetter(f[0]) && f[1] == ':');
}

// Brings both paths to folders of equal depth, then climbs in step until they match. For C:\A\B\f
// and C:\A\D\g it compares C:\A\B with C:\A\D, then finds C:\A on both sides.
FNPath* FNPath::commonAncestor(const FNPath& other) const
{
    if (!isAbsolute() || !other.isAbsolute())
        return nullptr;
    FNPath mine(*this);
    FNPath theirs(other);
    if (!mine.isFolder())
        mine.toParent();
    if (!theirs.isFolder())
        theirs.toParent();
    int32_t myDepth = mine.depth();
    int32_t theirDepth = theirs.depth();
    if (myDepth <= 0 || theirDepth <= 0)
        return nullptr;
    for (; myDepth > theirDepth; --myDepth)
        mine.toParent();
    for (; theirDepth > myDepth; --theirDepth)
        theirs.toParent();
    // Stops before depth 0, so a root is never returned. The new object can also be null when
    // memory runs out, which the caller cannot tell from having no common folder.
    for (; myDepth > 0; --myDepth) {
        if (mine.isEqual(&theirs))
            return new (std::nothrow) FNPath(theirs);
        mine.toParent();
        theirs.toParent();
    }
    return nullptr;
}

void FNPath::relativeFolders(const FNPath& other, CmString& out) const
{
    out.assign("");
    if (!isAbsolute() || !other.isAbsolute())
        return;
    FNPath mine(*this);
    FNPath theirs(other);
    for (;;) {
        CmString myName;
        CmString theirName;
        mine.parentName(myName);
        theirs.parentName(theirName);
        if (!isPlainFolderName(myName) || !isPlainFolderName(theirName) || myName.differs(theirName))
            return;
        // The name goes in first and the backslash then in front of it, so names found from the
        // bottom up end in top-down order: "\B", then "\A\B".
        out.insert(0, myName);
        out.insert(0, "\\");
        mine.toParent();
        theirs.toParent();
    }
}

bool FNPath::isInside(const FNPath& folder) const
{
    if (!folder.isFolder())
        return false;
    if (folder.isRoot())
        return true;
    FNPath* ancestor = commonAncestor(folder);
    if (ancestor == nullptr)
        return false;
    // C:\A\B\f and the folder C:\A share C:\A, which is the folder itself, so the path is inside;
    // a folder also counts as inside itself. The ancestor was allocated for this call and must be
    // released before returning.
    const bool inside = ancestor->isEqual(&folder);
    ancestor->release();
    return inside;
}

int32_t FNPath::readLeadingBytes(unsigned char* buffer, int32_t capacity)
{
    if (kind_ == kRegistryKey)
        return 0;  // a key is no file, and its text would be taken as a relative path
    CmString full;
    fullPathString(full);
    FFileStream stream;
    if (!stream.open(full.getText(), FFileStream::kRead | FFileStream::kShareRead, false))
        return 0;
    const int32_t count = stream.readBytes(buffer, capacity);
    // Turns a negative count into 0, so a failed read looks like an empty file to the search.
    return count > 0 ? count : 0;
}

bool FNPath::setDefaultFolder(int32_t number, const char* subfolder, bool create)
{
    // All work is done on a local copy and stored at the end, so a failure leaves folder_ as it
    // was. Folders already created on disk are not removed again.
    CmString folder(folder_);
    if (number >= 1 && number <= 3) {
        // The program file's parent is its folder: for C:\Apps\p.exe with subfolder "Songs" the
        // result is C:\Apps\Songs.
        FNPath program(plat::sys::module_file_name().c_str(), kFile);
        program.toParent();
        program.fullPathString(folder);
    }
    if (!plat::fs::is_folder(folder.getText()) && (!create || !plat::fs::create_folder(folder.getText())))
        return false;
    if (subfolder != nullptr && subfolder[0] != '\0') {
        descend(folder, CmString(subfolder));
        // Without create a missing subfolder is not checked for, and the call still succeeds with
        // it as the folder.
        if (create && !plat::fs::is_folder(folder.getText()) && !plat::fs::create_folder(folder.getText()))
            return false;
    }
    folder_ = folder;
    return true;
}

bool FNPath::saveAsDefault(const char* key) const
{
    CmString text;
    fullPathString(text);
    return setDefault(key, text.getText());
}

bool FNPath::loadDefault(const char* key)
{
    FDefaults* group = defaultPathsGroup();
    const char* text = group != nullptr && key != nullptr ? group->getString(key) : nullptr;
    if (text == nullptr)
        return false;
    // Parsing into a separate path keeps this one intact if the stored text is refused. On success
    // the whole path is replaced, so the kind becomes folder, and the file type, flags and listed
    // size return to their initial values.
    FNPath stored(kFolder);
    if (!stored.setFullPath(text))
        return false;
    *this = stored;
    return true;
}

bool FNPath::setDefault(const char* key, const char* text)
{
    FDefaults* group = defaultPathsGroup();
    // The tests run from left to right, so nothing is stored unless both the group and the key
    // exist.
    return group != nullptr && key != nullptr && group->setString(key, text);
}
