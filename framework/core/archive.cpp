#include "framework/core/archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "framework/core/read_stream.h"
#include "framework/core/stream_counter.h"

CM_DEFINE_CLASS(FClassEntry, 0);
CM_DEFINE_CLASS(FObjectEntry, 0);

namespace {

char* copyName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const std::size_t bytes = std::strlen(name) + 1;
    char* copy = new (std::nothrow) char[bytes];
    if (copy != nullptr)
        std::memcpy(copy, name, bytes);
    return copy;
}

int32_t byteSwapped(int32_t value)
{
    const uint32_t v = uint32_t(value);
    return int32_t((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}

// Holders of a 16-bit reference count cannot take more than this.
constexpr int32_t kMaxReferences = 32767;

}  // namespace

FClassEntry::FClassEntry() : name_(nullptr), ownsName_(false), size_(-1), version_(0), index_(-1) {}

FClassEntry::FClassEntry(const char* name, int32_t size, int16_t version)
    : name_(copyName(name)), ownsName_(true), size_(size), version_(version), index_(-1)
{
}

FClassEntry::FClassEntry(int16_t index, const char* staticName, int16_t version)
    : name_(const_cast<char*>(staticName)), ownsName_(false), size_(-1), version_(version),
      index_(index)
{
}

FClassEntry::FClassEntry(const FClassEntry& other)
    : CmObject(other),
      name_(other.ownsName_ ? copyName(other.name_) : other.name_),
      ownsName_(other.ownsName_),
      size_(other.size_),
      version_(other.version_),
      index_(other.index_)
{
}

FClassEntry::~FClassEntry()
{
    if (ownsName_)
        delete[] name_;
}

const char* FClassEntry::name() const
{
    return name_ != nullptr ? name_ : "";
}

FObjectEntry::FObjectEntry()
    : object_(nullptr), classEntry_(nullptr), dataSize_(0), state_(kNotWritten)
{
}

FObjectEntry::FObjectEntry(CmObject* object, FClassEntry* classEntry)
    : object_(object), classEntry_(classEntry), dataSize_(0), state_(kNotWritten)
{
}

FObjectEntry::FObjectEntry(const FObjectEntry& other)
    : CmObject(other),
      object_(other.object_),
      classEntry_(other.classEntry_),
      dataSize_(other.dataSize_),
      state_(other.state_)
{
}

FObjectEntry::~FObjectEntry() = default;

bool FObjectEntry::isEqual(const CmObject* other) const
{
    const auto* entry = dynamic_cast<const FObjectEntry*>(other);
    return entry != nullptr && entry->object_ == object_;
}

// Counts the top-level read operations that are running; when the outermost one ends, the
// references the archive held to the objects read are returned.
class FArchive::ReadScope {
public:
    explicit ReadScope(FArchive& archive) : archive_(archive) { ++archive_.readsActive_; }
    ~ReadScope()
    {
        if (--archive_.readsActive_ == 0) {
            archive_.retireFrom(archive_.liveFrom_);
            archive_.liveFrom_ = archive_.objectTable_.getCount();
            CmContainer::releaseRead(std::exchange(archive_.dropped_, {}));
        }
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    FArchive& archive_;
};

FArchive::FArchive(FStream& stream, bool writing)
    : stream_(&stream),
      realStream_(&stream),
      writing_(writing),
      classVersion_(0),
      classCounter_(0),
      classTable_(256, 24),
      objectTable_(256, 256),
      nullClass_(nullptr),
      counting_(false),
      error_(0),
      depth_(0),
      readsActive_(0),
      liveFrom_(0)
{
    classTable_.setOwnsObjects(true);
    objectTable_.setOwnsObjects(true);
}

FArchive::~FArchive()
{
    // A reader destroyed from inside a read (never in normal use) still returns its holds.
    retireFrom(liveFrom_);
    CmContainer::releaseRead(std::exchange(dropped_, {}));
    objectTable_.removeAll();
    classTable_.removeAll();
}

FArchive& FArchive::writeObject(CmObject& object)
{
    object.write(*this);
    return *this;
}

FArchive& FArchive::readObject(CmObject& object)
{
    ReadScope scope(*this);
    object.read(*this);
    return *this;
}

bool FArchive::addObjectEntry(FObjectEntry* entry)
{
    // Doubling: growing by a fixed step would copy the table once per step.
    if (objectTable_.getCount() == objectTable_.size() &&
        objectTable_.size() <= std::numeric_limits<int32_t>::max() / 2)
        objectTable_.setCapacity(std::max(256, objectTable_.size() * 2));
    return objectTable_.add(entry);
}

FObjectEntry* FArchive::objectEntryAt(int32_t index) const
{
    return static_cast<FObjectEntry*>(objectTable_.at(index));
}

FClassEntry* FArchive::classEntryAt(int32_t index) const
{
    return static_cast<FClassEntry*>(classTable_.at(index));
}

// ---- writing ----

FClassEntry* FArchive::classEntryFor(CmObject* object)
{
    if (object == nullptr && nullClass_ != nullptr)
        return nullClass_;
    const FClass* record = object != nullptr ? object->classRecord() : nullptr;
    if (object != nullptr) {
        const auto known = classIndex_.find(record);
        if (known != classIndex_.end())
            return known->second;
        for (int32_t i = 0; i < classTable_.getCount(); ++i) {
            FClassEntry* entry = classEntryAt(i);
            if (entry->index() >= 0 && object->isA(entry->name())) {
                classIndex_[record] = entry;
                return entry;
            }
        }
    }
    if (classTable_.getCount() >= FArchiveFormat::kMaxClasses || classCounter_ < 0)
        return nullptr;
    const int16_t version = record != nullptr ? record->version() : int16_t(0);
    auto* entry = new (std::nothrow)
        FClassEntry(classCounter_, object != nullptr ? object->className() : "", version);
    if (entry == nullptr)
        return nullptr;
    if (!classTable_.add(entry)) {
        delete entry;
        return nullptr;
    }
    ++classCounter_;
    if (object == nullptr)
        nullClass_ = entry;
    else
        classIndex_[record] = entry;
    return entry;
}

void FArchive::rollBack(int32_t objects, int32_t classes, int16_t classCounter,
                        FClassEntry* nullClass)
{
    while (objectTable_.getCount() > objects) {
        const int32_t last = objectTable_.getCount() - 1;
        const auto found = objectIndex_.find(objectEntryAt(last)->object());
        if (found != objectIndex_.end() && found->second == last)
            objectIndex_.erase(found);
        objectTable_.removeAt(last);
    }
    while (classTable_.getCount() > classes) {
        FClassEntry* entry = classEntryAt(classTable_.getCount() - 1);
        std::erase_if(classIndex_, [entry](const auto& item) { return item.second == entry; });
        classTable_.removeAt(classTable_.getCount() - 1);
    }
    classCounter_ = classCounter;
    nullClass_ = nullClass;
}

void FArchive::writeReference(FObjectEntry& entry)
{
    if (entry.object() == nullptr) {
        stream_->writeUShort(FArchiveFormat::kNullTag);
        return;
    }
    if (entry.state() > FObjectEntry::kNotWritten) {
        int32_t index = 0;
        if (!counting_) {
            // Non-null objects in order of first occurrence: the position, less the one
            // entry of null when it comes first.
            const auto self = objectIndex_.find(entry.object());
            const auto null = objectIndex_.find(nullptr);
            index = self != objectIndex_.end() ? self->second : 0;
            if (null != objectIndex_.end() && null->second < index)
                --index;
        }
        stream_->writeUShort(FArchiveFormat::kBackTag);
        stream_->writeInt(index);
        return;
    }
    stream_->writeUShort(uint16_t(entry.classEntry()->index()));
    stream_->writeLong(entry.dataSize());
}

bool FArchive::measureObject(CmObject* object)
{
    const int32_t p0 = stream_->tell();
    const int32_t objects = objectTable_.getCount();
    const int32_t classes = classTable_.getCount();
    const int16_t classCounter = classCounter_;
    FClassEntry* const nullClass = nullClass_;

    // A table that holds objects read cannot serve for writing.
    FClassEntry* classEntry =
        objects == int32_t(objectIndex_.size()) ? classEntryFor(object) : nullptr;
    if (classEntry == nullptr) {
        fail();
        return false;
    }
    const auto known = objectIndex_.find(object);
    if (known != objectIndex_.end()) {
        FObjectEntry* entry = objectEntryAt(known->second);
        // An object written by an earlier archive of this archive object stays written.
        if (entry->state() != FObjectEntry::kWritten)
            entry->setState(FObjectEntry::kMetAgain);
        writeReference(*entry);
        return true;
    }
    if (object != nullptr && depth_ >= kMaxDepth) {
        fail();
        return false;
    }
    auto* entry = new (std::nothrow) FObjectEntry(object, classEntry);
    if (entry == nullptr || !addObjectEntry(entry)) {
        delete entry;
        rollBack(objects, classes, classCounter, nullClass);
        fail();
        return false;
    }
    objectIndex_[object] = objects;
    if (object != nullptr) {
        ++depth_;
        const bool written = object->write(*this);
        --depth_;
        if (!written) {
            // Nothing of this object may stay: not its entry, not the entries of what it
            // wrote inside itself, not its bytes in the count.
            rollBack(objects, classes, classCounter, nullClass);
            stream_->rewind();
            stream_->writeBytes(nullptr, p0);
            return false;
        }
        entry->setDataSize(stream_->tell() - p0);
        if (classEntry->size() < 0)
            classEntry->setSize(entry->dataSize());
    }
    writeReference(*entry);
    return true;
}

bool FArchive::writeMeasured(CmObject* object)
{
    const auto known = objectIndex_.find(object);
    if (known == objectIndex_.end())
        return false;
    FObjectEntry* entry = objectEntryAt(known->second);
    if (entry->state() == FObjectEntry::kMetAgain)
        entry->setState(FObjectEntry::kNotWritten);
    writeReference(*entry);
    if (object != nullptr && entry->state() == FObjectEntry::kNotWritten) {
        entry->setState(FObjectEntry::kWritten);
        const int32_t p0 = stream_->tell();
        ++depth_;
        const bool written = object->write(*this);
        --depth_;
        // An object that writes other bytes than it measured would leave the archive
        // unreadable.
        if (!written || stream_->tell() - p0 != entry->dataSize())
            fail();
    }
    return true;
}

bool FArchive::writeObjectRef(CmObject* object, int)
{
    return counting_ ? measureObject(object) : writeMeasured(object);
}

void FArchive::writeHeader(int32_t length)
{
    stream_->writeLong(FArchiveFormat::kMagic);
    stream_->writeLong(length);
    stream_->writeInt(classTable_.getCount());
    for (int32_t i = 0; i < classTable_.getCount(); ++i) {
        const FClassEntry* entry = classEntryAt(i);
        stream_->writeString(entry->name());
        stream_->writeLong(entry->size());
        stream_->writeShort(entry->version());
    }
}

bool FArchive::writePass(CmObject* root, bool byReference)
{
    if (byReference)
        return writeObjectRef(root);
    ++depth_;
    const bool written = root->write(*this);
    --depth_;
    return written;
}

bool FArchive::measure(CmObject* root, bool byReference, int32_t& length, bool keep)
{
    const int32_t objects = objectTable_.getCount();
    const int32_t classes = classTable_.getCount();
    const int16_t classCounter = classCounter_;
    FClassEntry* const nullClass = nullClass_;
    FStreamCounter counter;
    counter.setSwapBytes(realStream_->swapBytes());
    counting_ = true;
    stream_ = &counter;
    const bool measured = writePass(root, byReference);
    writeHeader(0);
    counting_ = false;
    stream_ = realStream_;
    length = counter.count();
    // Only the pass that is followed by writing keeps what it registered: a measure of its
    // own, or a failed one, must not turn later first occurrences into back-references.
    if (!keep || !measured)
        rollBack(objects, classes, classCounter, nullClass);
    return measured;
}

bool FArchive::writeRooted(CmObject* root, bool byReference)
{
    int32_t length = 0;
    if (!measure(root, byReference, length, true) || error_ != 0)
        return false;
    const int32_t start = realStream_->tell();
    writeHeader(length);
    const bool written = writePass(root, byReference);
    // A stream that took fewer bytes than measured (a full block, a failed file) has no
    // whole archive.
    if (!written || realStream_->tell() - start != length)
        fail();
    return error_ == 0;
}

bool FArchive::writeRoot(CmObject* root)
{
    return writeRooted(root, true);
}

bool FArchive::writeContents(CmObject& root)
{
    return writeRooted(&root, false);
}

int32_t FArchive::measureRoot(CmObject* root)
{
    int32_t length = 0;
    return measure(root, true, length, false) ? length : -1;
}

int32_t FArchive::measureContents(CmObject& root)
{
    int32_t length = 0;
    return measure(&root, false, length, false) ? length : -1;
}

// ---- reading ----

int32_t FArchive::bytesLeft() const
{
    constexpr int32_t kUnknown = std::numeric_limits<int32_t>::max();
    int32_t left = kUnknown;
    FStream* stream = stream_;
    while (stream != nullptr) {
        if (auto* window = dynamic_cast<FReadStream*>(stream)) {
            left = std::min(left, window->length() - window->consumed());
            stream = window->source();
            if (stream == nullptr)
                return 0;
            continue;
        }
        if (auto* memory = dynamic_cast<FMemoryStream*>(stream)) {
            const int32_t position = memory->tell();
            const int32_t inBlock = memory->data() != nullptr && position >= 0
                                        ? std::max(0, memory->size() - position)
                                        : 0;
            return std::min(left, inBlock);
        }
        if (dynamic_cast<FStreamCounter*>(stream) != nullptr)
            return 0;
        const int32_t position = stream->tell();
        const int32_t end = stream->seek(0, 2);
        stream->seek(position, 0);
        return end >= position ? std::min(left, end - position) : 0;
    }
    return 0;
}

bool FArchive::readCount(int32_t& count, int32_t bytesPerItem)
{
    int32_t stored = 0;
    count = 0;
    if (!stream_->getInt(stored) || stored < 0)
        return false;
    if (int64_t(stored) * std::max(bytesPerItem, 1) > int64_t(bytesLeft()))
        return false;
    count = stored;
    return true;
}

bool FArchive::readHeader(int32_t& length)
{
    // The class entries of a writing table are in use by its object entries.
    if (!objectIndex_.empty())
        return false;
    const int32_t p0 = stream_->tell();
    int32_t magic = 0;
    if (!stream_->getLong(magic))
        return false;
    if (magic != FArchiveFormat::kMagic && magic != FArchiveFormat::kOldMagic) {
        // An archive written in the other byte order: read it in that order.
        magic = byteSwapped(magic);
        if (magic != FArchiveFormat::kMagic && magic != FArchiveFormat::kOldMagic)
            return false;
        stream_->setSwapBytes(stream_->swapBytes() != 0 ? 0 : 1);
    }
    int32_t stored = 0;
    int32_t count = 0;
    if (!stream_->getLong(stored) || !stream_->getLong(count) || count < 0 ||
        count > FArchiveFormat::kMaxClasses)
        return false;
    // Every header lists all classes of its writer from index 0.
    classTable_.removeAll();
    classIndex_.clear();
    nullClass_ = nullptr;

    if (magic == FArchiveFormat::kOldMagic) {
        int32_t unused = 0;
        if (!stream_->getLong(unused))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            char* name = nullptr;
            uint16_t kind = 0;
            int16_t first = 0;
            int16_t second = 0;
            const bool read = stream_->getString(name) && stream_->getUShort(kind) &&
                              stream_->getShort(first) && stream_->getShort(second);
            delete[] name;
            if (!read)
                return false;
        }
        // The stored length counts what follows the header.
        length = int32_t(std::min<int64_t>(int64_t(stored) + (stream_->tell() - p0),
                                           std::numeric_limits<int32_t>::max()));
        return true;
    }

    for (int32_t i = 0; i < count; ++i) {
        char* name = nullptr;
        int32_t size = 0;
        int16_t version = 0;
        const bool read = stream_->getString(name) && stream_->getLong(size) &&
                          stream_->getShort(version);
        FClassEntry* entry = read ? new (std::nothrow) FClassEntry(name, size, version) : nullptr;
        delete[] name;
        if (entry == nullptr)
            return false;
        if (!classTable_.add(entry)) {
            delete entry;
            return false;
        }
    }
    length = stored;
    return true;
}

bool FArchive::readReference(FObjectEntry& entry)
{
    entry.setObject(nullptr);
    entry.setClassEntry(nullptr);
    entry.setDataSize(0);
    entry.setState(FObjectEntry::kNotWritten);
    uint16_t tag = 0;
    if (!stream_->getUShort(tag)) {
        fail();
        return false;
    }
    if (tag == FArchiveFormat::kNullTag)
        return true;
    if (tag == FArchiveFormat::kBackTag) {
        int32_t index = 0;
        // Only shared objects are kept for back-references: a plain object has one holder.
        CmObject* object = nullptr;
        if (stream_->getInt(index) && index >= 0 &&
            index < objectTable_.getCount())
            object = objectEntryAt(index)->object();
        if (object == nullptr || object->refCount() >= kMaxReferences) {
            fail();
            return false;
        }
        entry.setObject(object);
        entry.setState(FObjectEntry::kWritten);
        return true;
    }
    const int32_t classIndex = tag & FArchiveFormat::kClassIndexMask;
    if (classIndex >= classTable_.getCount()) {
        fail();
        return false;
    }
    FClassEntry* classEntry = classEntryAt(classIndex);
    int32_t dataSize = classEntry->size();
    if ((tag & FArchiveFormat::kSizeFromClassBit) == 0 && !stream_->getLong(dataSize)) {
        fail();
        return false;
    }
    entry.setClassEntry(classEntry);
    entry.setDataSize(dataSize);
    return true;
}

void FArchive::releaseAfterRead(CmObject* object)
{
    if (object == nullptr)
        return;
    if (readsActive_ > 0)
        dropped_.push_back(object);
    else
        CmContainer::releaseRead({object});
}

void FArchive::retireFrom(int32_t index)
{
    // The entries of a writing table hold the writer's objects, not references of ours.
    if (!objectIndex_.empty())
        return;
    for (int32_t i = std::max(index, 0); i < objectTable_.getCount(); ++i) {
        FObjectEntry* entry = objectEntryAt(i);
        CmObject* object = entry->object();
        entry->setObject(nullptr);
        if (object != nullptr)
            object->release();
    }
}

CmObject* FArchive::readObjectRef(const char*, int)
{
    if (error_ != 0)
        return nullptr;
    if (!objectIndex_.empty()) {
        fail();
        return nullptr;
    }
    ReadScope scope(*this);
    FObjectEntry reference;
    if (!readReference(reference))
        return nullptr;
    if (reference.state() == FObjectEntry::kWritten) {
        reference.object()->addRef();
        return reference.object();
    }
    FClassEntry* classEntry = reference.classEntry();
    if (classEntry == nullptr)
        return nullptr;
    // Data that the stream no longer holds: the archive is cut short or damaged.
    if (depth_ >= kMaxDepth || reference.dataSize() > bytesLeft()) {
        fail();
        return nullptr;
    }

    // The window lies inside the current one, so an object can never read past the data of
    // the object around it; destroying it skips what the object left unread.
    FReadStream window(stream_, reference.dataSize());
    FStream* const outer = stream_;
    const int16_t outerVersion = classVersion_;
    stream_ = &window;
    classVersion_ = classEntry->version();

    CmObject* object =
        gClassRegistry != nullptr ? gClassRegistry->newInstance(classEntry->name()) : nullptr;
    // Every first occurrence takes its place in the table, also one that cannot be made, so
    // that the indices of later objects stay those the writer counted.
    const int32_t position = objectTable_.getCount();
    const bool shared = dynamic_cast<FShared*>(object) != nullptr;
    auto* slot = new (std::nothrow) FObjectEntry(shared ? object : nullptr, nullptr);
    if (slot == nullptr || !addObjectEntry(slot)) {
        delete slot;
        delete object;
        object = nullptr;
        fail();
    } else if (object != nullptr) {
        slot->setDataSize(reference.dataSize());
        if (shared)
            object->addRef();  // the archive's own hold, returned when the read ends
        const size_t droppedBefore = dropped_.size();
        ++depth_;
        const bool read = object->read(*this);
        --depth_;
        if (!read) {
            // Whatever this object read inside itself goes with it: the archive's holds of
            // that part first, then what its readers dropped (now with their holders' own
            // counts), then the object; all its holders lie in that part, so it can be
            // deleted whatever its count says.
            retireFrom(position);
            std::vector<CmObject*> dropped(dropped_.begin() + std::ptrdiff_t(droppedBefore), dropped_.end());
            dropped_.resize(droppedBefore);
            CmContainer::releaseRead(dropped);
            delete object;
            object = nullptr;
        }
    }
    stream_ = outer;
    classVersion_ = outerVersion;
    return object;
}

bool FArchive::readRooted(CmObject* contents, CmObject*& root)
{
    ReadScope scope(*this);
    root = nullptr;
    const int16_t swap = realStream_->swapBytes();
    FStream* const outer = stream_;
    stream_ = realStream_;
    const int32_t p0 = realStream_->tell();
    int32_t length = 0;
    bool read = readHeader(length);
    const int64_t left = int64_t(p0) + length - realStream_->tell();
    if (read && left >= 0 && left <= bytesLeft()) {
        // The root reads inside the archive's length; the window then skips to its end, so
        // that archives can follow each other in one stream.
        FReadStream window(realStream_, int32_t(left));
        stream_ = &window;
        if (contents != nullptr) {
            read = contents->read(*this);
        } else {
            root = readObjectRef();
            read = root != nullptr;
        }
        stream_ = realStream_;
    } else {
        read = false;
    }
    stream_ = outer;
    realStream_->setSwapBytes(swap);
    return read;
}

CmObject* FArchive::readRoot(const char*)
{
    CmObject* root = nullptr;
    readRooted(nullptr, root);
    return root;
}

bool FArchive::readContents(CmObject& root)
{
    CmObject* unused = nullptr;
    return readRooted(&root, unused);
}
