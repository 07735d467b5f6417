/*
 * Keeps, edits and archives a named list of folders, each with one flag word per channel.
 * PMixerSet reaches its folders through folder(), which answers null outside the range, so the
 * calls built on it turn a bad index into 0, false or no action. The first header integer is the
 * live folder count and must move in step with the folder array. Reading takes sizes from the
 * stream, so they are checked before memory is asked for.
 */
#include "devices/mixer_set.h"

#include <algorithm>
#include <memory>
#include <new>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"

CM_DEFINE_CLASS(PMixerSetFolder, 0);
CM_DEFINE_CLASS(PMixerSet, 0);

namespace {

// A string of the stream into text; false when it cannot be read.
bool readName(FStream& stream, CmString& text)
{
    // The stream hands over a new[] array that must be freed here; a null one becomes an empty
    // text.
    char* read = nullptr;
    if (!stream.getString(read)) return false;
    text.assign(read != nullptr ? read : "");
    delete[] read;
    return true;
}

}  // namespace

PMixerSetFolder::PMixerSetFolder() = default;

PMixerSetFolder::PMixerSetFolder(int32_t count, const char* name) : name_(name != nullptr ? name : "")
{
    setCount(count);
}

PMixerSetFolder::PMixerSetFolder(const PMixerSetFolder& other)
    : CmObject(other), name_(other.name_), flags_(other.flags_)
{
    // Copies the whole capacity, so words hidden by an earlier shrink can return in the copy too.
    // setCount() leaves the count at the capacity, hence the real count is set afterwards.
    if (setCount(other.capacity_)) std::copy(other.entries_, other.entries_ + other.capacity_, entries_);
    count_ = other.count_;
}

PMixerSetFolder::~PMixerSetFolder() { delete[] entries_; }

bool PMixerSetFolder::setCount(int32_t n)
{
    if (n < 0) n = 0;
    // Growing from capacity 4 to 6 copies four words and sets words 4 and 5 to visible. A folder
    // shrunk from 4 to 2 and then set to 3 allocates nothing and shows its old word 2 again.
    if (capacity_ < n) {
        auto* grown = new (std::nothrow) uint32_t[std::size_t(n)];
        if (grown == nullptr) return false;
        std::copy(entries_, entries_ + capacity_, grown);
        std::fill(grown + capacity_, grown + n, kVisible);
        delete[] entries_;
        entries_ = grown;
        capacity_ = n;
    }
    count_ = n;
    return true;
}

bool PMixerSetFolder::testEntry(int32_t index, uint32_t mask) const
{
    // True when at least one bit of the mask is set; an index outside the count answers false,
    // even if a word is still stored there.
    return entries_ != nullptr && index >= 0 && index < count_ && (entries_[index] & mask) != 0;
}

void PMixerSetFolder::setEntryBits(int32_t index, uint32_t mask, bool on)
{
    if (entries_ == nullptr || index < 0 || index >= count_) return;
    entries_[index] = on ? entries_[index] | mask : entries_[index] & ~mask;
}

void PMixerSetFolder::setSwitchedOn(bool on) { flags_ = on ? flags_ | 1u : flags_ & ~1u; }

bool PMixerSetFolder::write(FArchive& archive)
{
    FStream& s = *archive.stream();
    bool ok = s.putInt(count_) && s.putUInt(flags_);
    for (int32_t i = 0; ok && i < count_; ++i) ok = s.putUInt(entries_ != nullptr ? entries_[i] : kVisible);
    return ok && s.putString(name_.text());
}

bool PMixerSetFolder::read(FArchive& archive)
{
    FStream& s = *archive.stream();
    int32_t count = 0;
    uint32_t flags = 0;
    // The count is checked against the bytes left before the entry array is made, so a
    // damaged count cannot ask for a huge block.
    if (!archive.readCount(count, 4) || !s.getUInt(flags)) return false;
    // Words, flags and name go into locals first, so a read that fails leaves the folder as it
    // was. The extra element keeps the block from having length zero when the count is 0.
    std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[std::size_t(count) + 1]);
    CmString name;
    if (!words || !s.getUInts(words.get(), uint32_t(count)) || !readName(s, name)) return false;
    if (!setCount(count)) return false;
    std::copy(words.get(), words.get() + count, entries_);
    flags_ = flags;
    name_.assign(name.text());
    return true;
}

PMixerSet::PMixerSet(const char* name) : name_(name != nullptr ? name : "Default"), folders_(0, 4)
{
    folders_.setOwnsObjects(true);
}

PMixerSet::PMixerSet(const PMixerSet& other) : FShared(other), name_(other.name_), folders_(other.folders_)
{
    // Takes over the folder count in header_[0] along with the other words; folder() and the loops
    // rely on it.
    std::copy(std::begin(other.header_), std::end(other.header_), header_);
}

PMixerSet::~PMixerSet() = default;

void PMixerSet::clearFolders()
{
    folders_.removeAll();
    header_[0] = 0;
}

PMixerSetFolder* PMixerSet::folder(int32_t index) const
{
    // The cast relies on addFolder() and read() putting nothing but PMixerSetFolder objects into
    // the array.
    return index >= 0 && index < header_[0] ? static_cast<PMixerSetFolder*>(folders_.at(index)) : nullptr;
}

int32_t PMixerSet::getFolderSize(int32_t index) const
{
    PMixerSetFolder* f = folder(index);
    return f != nullptr ? f->getCount() : 0;
}

void PMixerSet::setFolderSize(int32_t index, int32_t n)
{
    if (PMixerSetFolder* f = folder(index)) f->setCount(n);
}

bool PMixerSet::addFolder(int32_t count, const char* name)
{
    auto* f = new (std::nothrow) PMixerSetFolder(count, name);
    if (f == nullptr) return false;
    // Once added, the folder belongs to the array; if adding fails it is still held here and must
    // be released.
    if (!folders_.add(f)) {
        f->release();
        return false;
    }
    ++header_[0];
    return true;
}

bool PMixerSet::isChannelVisible(int32_t index, int32_t entry) const
{
    PMixerSetFolder* f = folder(index);
    return f != nullptr && f->testEntry(entry, PMixerSetFolder::kVisible);
}

void PMixerSet::setChannelVisible(int32_t index, int32_t entry, bool on)
{
    if (PMixerSetFolder* f = folder(index)) f->setEntryBits(entry, PMixerSetFolder::kVisible, on);
}

void PMixerSet::setFolderSwitchedOn(int32_t index, bool on)
{
    if (PMixerSetFolder* f = folder(index)) f->setSwitchedOn(on);
}

// Goes by the visible bits alone: a folder that is switched off still has its channels counted.
int32_t PMixerSet::countVisibleChannels() const
{
    int32_t n = 0;
    for (int32_t f = 0; f < header_[0]; ++f)
        for (int32_t e = 0; e < getFolderSize(f); ++e)
            if (isChannelVisible(f, e)) ++n;
    return n;
}

// With folders of 8, 4 and 2 entries, entry 1 of folder 2 is channel 1 + 8 + 4 = 13. Hidden
// entries take up a channel too, and the entry is not checked against its folder's size.
int32_t PMixerSet::channelOf(int32_t index, int32_t entry) const
{
    int32_t channel = entry;
    for (int32_t f = 0; f < index && f < header_[0]; ++f) channel += getFolderSize(f);
    return channel;
}

bool PMixerSet::write(FArchive& archive)
{
    FStream& s = *archive.stream();
    bool ok = s.putInts(header_, kHeaderWords) && s.putString(name_.text());
    for (int32_t f = 0; ok && f < header_[0]; ++f) ok = folder(f)->write(archive);
    return ok;
}

bool PMixerSet::read(FArchive& archive)
{
    clearFolders();
    FStream& s = *archive.stream();
    int32_t header[kHeaderWords] = {};
    CmString name;
    if (!s.getInts(header, kHeaderWords) || !readName(s, name)) return false;
    // A folder takes at least its count, flags and name length.
    if (header[0] < 0 || header[0] > archive.bytesLeft() / 12) return false;
    // Word 0 is left out because it counts up below as folders arrive. If a later folder fails,
    // the count still matches those already added.
    std::copy(header + 1, header + kHeaderWords, header_ + 1);
    name_.assign(name.text());
    for (int32_t f = 0; f < header[0]; ++f) {
        auto* read = new (std::nothrow) PMixerSetFolder();
        if (read == nullptr || !read->read(archive) || !folders_.add(read)) {
            if (read != nullptr) read->release();
            return false;
        }
        ++header_[0];
    }
    return true;
}
