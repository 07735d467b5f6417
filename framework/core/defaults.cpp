/*
 * Keeps settings as named, typed entries in versioned groups, holds the groups in a pool, and
 * moves them to and from the registry and archives. Callers ask the pool for a group and set its
 * initial values before load, because load fills in just the groups and entries that already
 * exist; save later writes under the names that load was given. Callbacks run after a load and
 * before a save. Objects registered as auto savers have their state stored beside the groups and
 * found again by class name and id. Archive reads gather groups and entries in temporaries before
 * the present ones change.
 */
#include "framework/core/defaults.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"
#include "framework/core/memory_stream.h"
#include "framework/core/path.h"
#include "framework/core/registry.h"
#include "framework/core/value_collection.h"

namespace {

const char* textOrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// A registry path from a key text. Texts longer than a path holds are refused rather than
// cut, so that nothing is read from or written to a shorter key.
bool makeRegistryPath(const CmString& text, int16_t kind, FNPath& out)
{
    if (text.length() > FNPath::kMaxFullPathText)
        return false;
    out.setKind(kind);
    return out.setFullPath(text.getText());
}

// The process-wide callback lists; made on first use, so that units may register from their
// own static initialisers.
CmValueArray<FDefaultCallback>& afterLoadCallbacks()
{
    static CmValueArray<FDefaultCallback> list(0, 10);
    return list;
}

CmValueArray<FDefaultCallback>& beforeSaveCallbacks()
{
    static CmValueArray<FDefaultCallback> list(0, 10);
    return list;
}

// By index, so that a callback registering another one during the run is safe; the new one
// runs in the same pass.
void runCallbacks(const CmValueArray<FDefaultCallback>& list)
{
    for (int32_t i = 0; i < list.count(); ++i)
        list.at(i)();
}

bool registerCallback(CmValueArray<FDefaultCallback>& list, FDefaultCallback callback)
{
    // Null is refused here because runCallbacks calls every element of the list without a test.
    return callback != nullptr && list.add(callback);
}

}  // namespace

// ---- FDefaultEntry ----

CM_DEFINE_CLASS(FDefaultEntry, 0);

FDefaultEntry::FDefaultEntry() : FDefaultEntry(nullptr) {}

// The other constructors come through here, so that type_ and value_ hold a plain integer 0 before
// a setter runs. The setters look at both to find what the entry owns, and would release a stray
// pointer if they were not set.
FDefaultEntry::FDefaultEntry(const char* name) : name_(name), type_(kInteger)
{
    value_.real = 0.0;
    value_.integer = 0;
}

FDefaultEntry::FDefaultEntry(const char* name, int32_t value) : FDefaultEntry(name)
{
    setInt(value);
}

FDefaultEntry::FDefaultEntry(const char* name, double value) : FDefaultEntry(name)
{
    setDouble(value);
}

FDefaultEntry::FDefaultEntry(const char* name, const char* text) : FDefaultEntry(name)
{
    setString(text);
}

// Takes over the caller's reference: the pointer is stored as it is, without a clone, and the
// entry releases it when the value is replaced or the entry goes.
FDefaultEntry::FDefaultEntry(const char* name, CmObject* object) : FDefaultEntry(name)
{
    setObject(object);
}

// The value is copied as it stands and then, for an object or a string, replaced by a copy of its
// own, so that the two entries do not release the same object. When that copy cannot be made, the
// new entry keeps its type but holds null.
FDefaultEntry::FDefaultEntry(const FDefaultEntry& other) : CmObject(other), name_(other.name_)
{
    type_ = other.type_;
    value_ = other.value_;
    if (type_ == kObject && other.value_.object != nullptr)
        value_.object = other.value_.object->clone();
    else if (type_ == kString && other.value_.string != nullptr)
        value_.string = new (std::nothrow) CmString(*other.value_.string);
}

FDefaultEntry::~FDefaultEntry()
{
    clear();
}

void FDefaultEntry::clear()
{
    // The owned pointer is taken out and the value reset before the release, so that anything run
    // by the release finds the entry already empty. type_ stays as it was, which is why each
    // setter assigns it straight after this call.
    CmObject* owned = ownedObject();
    value_.real = 0.0;
    value_.object = nullptr;
    if (owned != nullptr)
        owned->release();
}

void FDefaultEntry::setInt(int32_t value)
{
    clear();
    type_ = kInteger;
    value_.integer = value;
}

void FDefaultEntry::setDouble(double value)
{
    clear();
    type_ = kDouble;
    value_.real = value;
}

void FDefaultEntry::setString(const char* text)
{
    // An entry that already holds a string keeps its CmString and only the text changes; any other
    // value is released first and a new CmString made. If that allocation fails the entry is a
    // string holding null, and getString answers null.
    if (type_ == kString && value_.string != nullptr) {
        value_.string->assign(textOrEmpty(text));
        return;
    }
    clear();
    type_ = kString;
    value_.string = new (std::nothrow) CmString(text);
}

void FDefaultEntry::setObject(CmObject* object)
{
    // Setting the object already held must stop here: clear() would release that object, and the
    // pointer stored afterwards could be dangling.
    if (type_ == kObject && value_.object == object)
        return;
    clear();
    type_ = kObject;
    value_.object = object;
}

int32_t FDefaultEntry::getInt() const
{
    // The getters do not convert between types. An entry set to 5 with setInt answers 5 here, but
    // 0.0 from getDouble and null from getString and getObject.
    return type_ == kInteger ? value_.integer : 0;
}

double FDefaultEntry::getDouble() const
{
    return type_ == kDouble ? value_.real : 0.0;
}

const char* FDefaultEntry::getString() const
{
    return type_ == kString && value_.string != nullptr ? value_.string->getText() : nullptr;
}

CmObject* FDefaultEntry::getObject() const
{
    return type_ == kObject ? value_.object : nullptr;
}

// Hands the entry's reference to the caller, who must release it or pass it on. The entry stays of
// type kObject with a null value, so its destructor has nothing left to release.
CmObject* FDefaultEntry::takeObject()
{
    if (type_ != kObject)
        return nullptr;
    CmObject* object = value_.object;
    value_.object = nullptr;
    return object;
}

// The one place that decides which types own something; clear() relies on it. A new type that
// holds a reference must be added here, or its value would not be released.
CmObject* FDefaultEntry::ownedObject() const
{
    if (type_ == kObject)
        return value_.object;
    if (type_ == kString)
        return value_.string;
    return nullptr;
}

bool FDefaultEntry::read(FArchive& archive)
{
    // Name, type and value come in the order in which write puts them, and the type decides how
    // the value is read. An unknown type is refused, since nothing tells how many bytes its value
    // takes.
    FStream* stream = archive.stream();
    CmString name;
    int32_t type = 0;
    if (stream == nullptr || !name.read(archive) || !stream->getLong(type))
        return false;
    // Everything is read into locals first: a damaged entry leaves this one as it was.
    switch (type) {
    case kInteger: {
        int32_t value = 0;
        if (!stream->getLong(value))
            return false;
        setInt(value);
        break;
    }
    case kDouble: {
        double value = 0.0;
        if (!stream->getDouble(value))
            return false;
        setDouble(value);
        break;
    }
    case kObject:
    case kString: {
        // The position tells a stored null from an object that could not be rebuilt, as both come
        // back as null. Starting at 40, a null that ends at 42 is accepted as the value; a null
        // that ends at 60 means 20 bytes went by without giving an object, and the entry is
        // refused.
        const int32_t before = stream->tell();
        CmObject* object = archive.readObjectRef(type == kObject ? "CmObject" : "CmString");
        // Null for more than the two bytes of a null reference: the object's class is unknown
        // or its data could not be read, so the entry cannot be restored.
        constexpr int32_t kNullReferenceBytes = 2;
        const bool lost =
            object == nullptr && archive.stream()->tell() - before != kNullReferenceBytes;
        // Guards the static_cast to CmString below. Any class is accepted for an object entry, and
        // a null string is kept as a null string.
        const bool wrongClass =
            type == kString && object != nullptr && !object->isKindOf("CmString");
        if (archive.hasError() || lost || wrongClass) {
            archive.releaseAfterRead(object);
            return false;
        }
        // The pointer is stored directly, which takes over the reference from the archive.
        // setString would copy the text instead, and could not keep a null apart from an empty
        // text.
        clear();
        type_ = type;
        if (type == kObject)
            value_.object = object;
        else
            value_.string = static_cast<CmString*>(object);
        break;
    }
    default:
        return false;
    }
    name_ = name;
    return !archive.hasError();
}

bool FDefaultEntry::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    // The type goes out before the value, because read needs it to choose how to read what
    // follows.
    if (stream == nullptr || !name_.write(archive) || !stream->putLong(type_))
        return false;
    bool written = true;
    switch (type_) {
    case kInteger:
        written = stream->putLong(value_.integer);
        break;
    case kDouble:
        written = stream->putDouble(value_.real);
        break;
    case kObject:
        written = archive.writeObjectRef(value_.object);
        break;
    case kString:
        written = archive.writeObjectRef(value_.string);
        break;
    default:
        written = false;
        break;
    }
    return written && !archive.hasError();
}

// ---- FDefaults ----

CM_DEFINE_CLASS(FDefaults, 0);

FDefaults::FDefaults() : FDefaults(nullptr, 0) {}

FDefaults::FDefaults(const char* name, int32_t version) : name_(name), version_(version)
{
    // The list owns its entries, so that removing or clearing them releases them. sortEntries and
    // mergeEntries switch this off for a while and must switch it on again before they return.
    entries_.setOwnsObjects(true);
}

FDefaults::FDefaults(const FDefaults& other)
    : FShared(other), name_(other.name_), entries_(other.entries_), version_(other.version_)
{
}

FDefaults::~FDefaults()
{
    // A group that goes must not stay behind in the dependency table or the change queue.
    if (gDependencies != nullptr) {
        gDependencies->remove(this, nullptr);
        gDependencies->purge(this);
    }
}

FDefaultEntry* FDefaults::findEntry(const char* name) const
{
    // A null name is looked up as the empty name. The search runs from the front and the first
    // match wins, so of two entries with equal names the later one is not reached.
    const char* wanted = textOrEmpty(name);
    CmIteratorRef it(entries_.makeIterator());
    if (!it)
        return nullptr;
    while (!it->isDone()) {
        auto* entry = static_cast<FDefaultEntry*>(it->next());
        if (entry->name().equalsText(wanted))
            return entry;
    }
    return nullptr;
}

// Takes over the entry in every case: a failed append releases it together with the object or
// string it holds. Null is accepted as a failure, so that callers can pass the result of a nothrow
// new directly.
bool FDefaults::appendEntry(FDefaultEntry* entry)
{
    if (entry == nullptr)
        return false;
    if (entries_.append(entry))
        return true;
    entry->release();
    return false;
}

bool FDefaults::setInt(const char* name, int32_t value)
{
    // An existing entry is changed in place and takes on the new type, whatever it held before.
    // changed(1) follows each successful set, even when the new value equals the old one.
    if (FDefaultEntry* entry = findEntry(name))
        entry->setInt(value);
    else if (!appendEntry(new (std::nothrow) FDefaultEntry(textOrEmpty(name), value)))
        return false;
    changed(1);
    return true;
}

bool FDefaults::setDouble(const char* name, double value)
{
    if (FDefaultEntry* entry = findEntry(name))
        entry->setDouble(value);
    else if (!appendEntry(new (std::nothrow) FDefaultEntry(textOrEmpty(name), value)))
        return false;
    changed(1);
    return true;
}

bool FDefaults::setString(const char* name, const char* text)
{
    if (FDefaultEntry* entry = findEntry(name))
        entry->setString(text);
    else if (!appendEntry(new (std::nothrow) FDefaultEntry(textOrEmpty(name), textOrEmpty(text))))
        return false;
    changed(1);
    return true;
}

bool FDefaults::setObject(const char* name, CmObject* object)
{
    FDefaultEntry* entry = findEntry(name);
    // A null object means removal: the whole entry goes, and asking to remove a name that is not
    // there still counts as success. A non-null object is handed over, so the failure paths below
    // must also give up its reference.
    if (object == nullptr) {
        if (entry != nullptr)
            entries_.remove(entry);
    } else if (entry != nullptr) {
        entry->setObject(object);
    } else {
        auto* made = new (std::nothrow) FDefaultEntry(textOrEmpty(name), object);
        if (made == nullptr) {
            object->release();  // the caller's reference was handed over
            return false;
        }
        // No separate release of the object is needed here: appendEntry releases the new entry,
        // and that entry's destructor releases the object.
        if (!appendEntry(made))
            return false;
    }
    changed(1);
    return true;
}

int32_t FDefaults::getInt(const char* name) const
{
    const FDefaultEntry* entry = findEntry(name);
    return entry != nullptr ? entry->getInt() : 0;
}

double FDefaults::getDouble(const char* name) const
{
    const FDefaultEntry* entry = findEntry(name);
    return entry != nullptr ? entry->getDouble() : 0.0;
}

const char* FDefaults::getString(const char* name) const
{
    const FDefaultEntry* entry = findEntry(name);
    return entry != nullptr ? entry->getString() : nullptr;
}

// The answer stays owned by its entry and is borrowed by the caller; it may go when the entry is
// set again or removed. A null className accepts any class, and an object of another class is
// answered as null, like a name that is not there.
CmObject* FDefaults::getObject(const char* name, const char* className) const
{
    const FDefaultEntry* entry = findEntry(name);
    CmObject* object = entry != nullptr ? entry->getObject() : nullptr;
    if (object == nullptr || (className != nullptr && !object->isKindOf(className)))
        return nullptr;
    return object;
}

// Puts the entries in order of name, which hasSameLayout needs to compare two groups position by
// position. If the working array cannot be allocated, the order stays as it was.
void FDefaults::sortEntries()
{
    const auto count = std::size_t(entries_.size());
    std::unique_ptr<FDefaultEntry*[]> order(new (std::nothrow) FDefaultEntry*[count + 1]);
    if (!order)
        return;
    const auto below = [](const FDefaultEntry* a, const FDefaultEntry* b) {
        return a->name().compare(b->name()) < 0;
    };
    // The walk both fills the array and checks the order, so that a list already in order is left
    // untouched. For the names B, A, C the step from B to A clears the flag and the sort runs.
    bool sorted = true;
    std::size_t i = 0;
    CmIteratorRef it(entries_.makeIterator());
    while (it && !it->isDone()) {
        order[i] = static_cast<FDefaultEntry*>(it->next());
        // Two equal names count as unsorted.
        if (i > 0 && !below(order[i - 1], order[i]))
            sorted = false;
        ++i;
    }
    // A count that differs from the list's size means that the walk did not fill the array, for
    // instance because no iterator could be made. Sorting would then read slots that were not set.
    if (sorted || i != count)
        return;
    // Stable: of two equal names the first stays first.
    std::stable_sort(order.get(), order.get() + count, below);
    // The nodes stay; only the pointers they hold change places, with the list not owning
    // them meanwhile, so nothing is released or allocated.
    entries_.setOwnsObjects(false);
    for (i = 0; i < count; ++i)
        entries_.replaceAt(int32_t(i), order[i]);
    entries_.setOwnsObjects(true);
}

// Compares names and types but not values or versions. Both groups are sorted as a side effect, so
// the order in which entries were added does not matter: Width (integer), Title (string) matches
// Title (string), Width (integer).
bool FDefaults::hasSameLayout(FDefaults& other)
{
    if (entries_.size() != other.entries_.size())
        return false;
    sortEntries();
    other.sortEntries();
    for (int32_t i = 0; i < entries_.size(); ++i) {
        const auto* mine = static_cast<const FDefaultEntry*>(entries_.at(i));
        const auto* theirs = static_cast<const FDefaultEntry*>(other.entries_.at(i));
        if (mine->type() != theirs->type() || !mine->name().equals(theirs->name()))
            return false;
    }
    return true;
}

bool FDefaults::takeEntries(FDefaults& other)
{
    // Without this test removeAll would empty the very group the entries are to come from.
    if (&other == this)
        return true;
    entries_.removeAll();
    // Each entry is appended before it leaves the other list, so none is lost when a node
    // cannot be allocated.
    while (!other.entries_.isEmpty() && entries_.append(other.entries_.first()))
        other.entries_.removeFirst();
    return true;
}

// Takes from the other group those entries that have a partner of the same name and type here; the
// rest of both groups stays where it is. With A=1, B=2 here and A=7, C=3 there, all integers, this
// group ends as A=7, B=2 and the other keeps C=3.
bool FDefaults::mergeEntries(FDefaults& other)
{
    if (&other != this) {
        // While an entry moves it stands in both lists for a moment. With ownership on, taking it
        // out of the other list would release an entry that this group now holds.
        other.entries_.setOwnsObjects(false);
        int32_t i = 0;
        while (i < other.entries_.size()) {
            auto* theirs = static_cast<FDefaultEntry*>(other.entries_.at(i));
            FDefaultEntry* partner = nullptr;
            CmIteratorRef it(entries_.makeIterator());
            while (it && !it->isDone() && partner == nullptr) {
                auto* mine = static_cast<FDefaultEntry*>(it->next());
                if (mine->type() == theirs->type() && mine->name().equals(theirs->name()))
                    partner = mine;
            }
            // The new entry is appended before its partner is removed, so a failed append leaves
            // the old value in place. After a move i stays the same, because the next entry has
            // slid into that position.
            if (partner != nullptr && entries_.append(theirs)) {
                other.entries_.removeAt(i);
                entries_.remove(partner);
            } else {
                ++i;
            }
        }
        other.entries_.setOwnsObjects(true);
    }
    // Replaced entries were appended at the end, so the order by name is restored here.
    sortEntries();
    return true;
}

bool FDefaults::loadFromRegistry(const char* base)
{
    // The base must end with a backslash, as baseKey gives it, because the group's name is joined
    // directly to it.
    const CmString groupKey = CmString(textOrEmpty(base)) + name_;
    FNPath groupPath(FNPath::kFolder);
    if (gRegistry == nullptr || !makeRegistryPath(groupKey, FNPath::kFolder, groupPath))
        return false;
    // A version text that holds no number leaves this, which differs from any version.
    int32_t stored = ~version_;
    if (!gRegistry->readLong(FDefaultsRegistryLayout::root, &groupPath, stored) ||
        stored != version_)
        return false;

    const int32_t root = FDefaultsRegistryLayout::root;
    CmIteratorRef it(entries_.makeIterator());
    while (it && !it->isDone()) {
        auto* entry = static_cast<FDefaultEntry*>(it->next());
        FNPath valuePath(FNPath::kFile);
        // An entry whose path would be too long is passed over here and in saveToRegistry alike,
        // and keeps its present value.
        if (!makeRegistryPath(groupKey + "\\" + entry->name(), FNPath::kFile, valuePath))
            continue;
        switch (entry->type()) {
        case FDefaultEntry::kInteger: {
            // Starts from the present value, so that a stored text without a number leaves the
            // entry as it is.
            int32_t value = entry->getInt();
            if (gRegistry->readLong(root, &valuePath, value))
                entry->setInt(value);
            break;
        }
        case FDefaultEntry::kDouble: {
            double value = 0.0;
            if (gRegistry->readFloat(root, &valuePath, value))
                entry->setDouble(value);
            break;
        }
        case FDefaultEntry::kString: {
            CmString text;
            if (gRegistry->readString(root, &valuePath, text))
                entry->setString(text.getText());
            break;
        }
        case FDefaultEntry::kObject: {
            // The longest value of the key that holds this one: the group key, or a deeper
            // key for a name with a backslash.
            const int32_t capacity = gRegistry->valueSize(root, &valuePath);
            if (capacity <= 0)
                break;
            std::unique_ptr<unsigned char[]> bytes(
                new (std::nothrow) unsigned char[std::size_t(capacity)]);
            const int32_t read =
                bytes ? gRegistry->readBinary(root, &valuePath, bytes.get(), capacity) : 0;
            if (read <= 0)
                break;
            // The stream covers the bytes actually read, not the whole buffer, since capacity may
            // belong to a longer value of the same key.
            FMemoryStream stream(bytes.get(), read);
            FArchive archive(stream, false);
            // The stored archive holds a complete entry, so it is read into a temporary one and
            // its object moved over with takeObject. The entry keeps its own name; a stored entry
            // of another type is ignored.
            FDefaultEntry stored;
            if (archive.readContents(stored) && stored.type() == FDefaultEntry::kObject)
                entry->setObject(stored.takeObject());
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool FDefaults::saveToRegistry(const char* base)
{
    const CmString groupKey = CmString(textOrEmpty(base)) + name_;
    FNPath groupPath(FNPath::kFolder);
    const int32_t root = FDefaultsRegistryLayout::root;
    // The version is written first, and without it nothing else is. The result speaks for this
    // step alone: an entry that cannot be written is passed over.
    if (gRegistry == nullptr || !makeRegistryPath(groupKey, FNPath::kFolder, groupPath) ||
        !gRegistry->writeLong(root, &groupPath, version_))
        return false;

    CmIteratorRef it(entries_.makeIterator());
    while (it && !it->isDone()) {
        auto* entry = static_cast<FDefaultEntry*>(it->next());
        FNPath valuePath(FNPath::kFile);
        if (!makeRegistryPath(groupKey + "\\" + entry->name(), FNPath::kFile, valuePath))
            continue;
        switch (entry->type()) {
        case FDefaultEntry::kInteger:
            gRegistry->writeLong(root, &valuePath, entry->getInt());
            break;
        case FDefaultEntry::kDouble:
            gRegistry->writeFloat(root, &valuePath, entry->getDouble());
            break;
        case FDefaultEntry::kString:
            gRegistry->writeString(root, &valuePath, textOrEmpty(entry->getString()));
            break;
        case FDefaultEntry::kObject: {
            // The whole entry as a complete archive, so that its object comes back.
            FMemoryStream stream;
            FArchive archive(stream, true);
            if (archive.writeContents(*entry))
                gRegistry->writeBinary(root, &valuePath, stream.data(), stream.size());
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool FDefaults::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    int32_t version = 0;
    CmString name;
    if (stream == nullptr || !stream->getLong(version) || !name.read(archive))
        return false;
    CmLinkedList entries;
    const bool listRead = entries.read(archive);
    // Ownership is set before the result is tested, so that on each early return below the local
    // list releases whatever entries it did read.
    entries.setOwnsObjects(true);
    if (!listRead || archive.hasError())
        return false;
    CmIteratorRef it(entries.makeIterator());
    if (!it)
        return false;
    // Every element must be an entry, because the other methods cast the list's elements to
    // FDefaultEntry without asking. One foreign object refuses the whole group before anything
    // here has changed.
    while (!it->isDone())
        if (!it->next()->isKindOf("FDefaultEntry"))
            return false;
    version_ = version;
    name_ = name;
    entries_.removeAll();
    // An entry is appended here before it leaves the local list; if an append fails, the rest goes
    // with that list.
    while (!entries.isEmpty() && entries_.append(entries.first()))
        entries.removeFirst();
    return !archive.hasError();
}

bool FDefaults::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    return stream != nullptr && stream->putLong(version_) && name_.write(archive) &&
           entries_.write(archive) && !archive.hasError();
}

// ---- FDefaultsRegistryLayout ----

CmString FDefaultsRegistryLayout::poolKey(const CmString& name, const CmString& secondName)
{
    // With the company key K, the name App and the second name Team this gives K\Team\App; with an
    // empty second name it gives K\App. There is no backslash at the end, as deleteKey in save
    // needs the key itself; baseKey adds one.
    CmString key(companyKey);
    key.append("\\");
    if (secondName.length() > 0)
        key.append(secondName).append("\\");
    return key.append(name);
}

// ---- FAutoSaver ----

CM_DEFINE_CLASS(FAutoSaver, 0);

FAutoSaver::FAutoSaver() : FAutoSaver(0, nullptr) {}

FAutoSaver::FAutoSaver(int32_t id, CmObject* object) : id_(id), object_(object) {}

FAutoSaver::~FAutoSaver() = default;

// ---- FDefaultPool ----

CM_DEFINE_CLASS(FDefaultPool, 0);

// Null until the static pool below is built and again once it goes, so code that runs in static
// initialisers or destructors must test it first.
FDefaultPool* gDefaultPool = nullptr;

namespace {
// The pool of the program, designated by gDefaultPool from its construction during static
// initialisation to its destruction at exit.
struct GlobalPool {
    FDefaultPool pool;
    GlobalPool() { gDefaultPool = &pool; }
    // This body runs before the member pool is destroyed, so code reached during the pool's
    // destruction finds null here and not a pool that is half gone.
    ~GlobalPool() { gDefaultPool = nullptr; }
};
GlobalPool globalPool;
}  // namespace

FDefaultPool::FDefaultPool()
{
    groups_.setOwnsObjects(true);
    autoSavers_.setOwnsObjects(true);
}

FDefaultPool::FDefaultPool(const FDefaultPool& other)
    : FShared(other), groups_(other.groups_), autoSavers_(other.autoSavers_), name_(other.name_),
      secondName_(other.secondName_)
{
}

FDefaultPool::~FDefaultPool() = default;

FDefaults* FDefaultPool::getGroup(const char* name, int32_t version)
{
    // The version matters just for a group made here: an existing group of that name is returned
    // as it is, even with another version. The pool owns the group and the caller borrows it. A
    // new group is empty and reads nothing from the registry until load is called.
    const char* wanted = textOrEmpty(name);
    CmIteratorRef it(groups_.makeIterator());
    while (it && !it->isDone()) {
        auto* group = static_cast<FDefaults*>(it->next());
        if (group->name().equalsText(wanted))
            return group;
    }
    auto* group = new (std::nothrow) FDefaults(wanted, version);
    if (group == nullptr)
        return nullptr;
    if (!groups_.append(group)) {
        group->release();
        return nullptr;
    }
    return group;
}

void FDefaultPool::addAutoSaver(CmObject* object, int32_t id)
{
    if (object == nullptr)
        return;
    auto* saver = new (std::nothrow) FAutoSaver(id, object);
    if (saver != nullptr && !autoSavers_.append(saver))
        saver->release();
}

bool FDefaultPool::onAfterLoad(FDefaultCallback callback)
{
    return registerCallback(afterLoadCallbacks(), callback);
}

bool FDefaultPool::onBeforeSave(FDefaultCallback callback)
{
    return registerCallback(beforeSaveCallbacks(), callback);
}

CmString FDefaultPool::baseKey() const
{
    return FDefaultsRegistryLayout::poolKey(name_, secondName_) + "\\";
}

bool FDefaultPool::load(const char* name, const char* secondName)
{
    // The names are stored first because baseKey builds the key from them, and save uses them
    // again later. Groups come next, then the auto savers, and the callbacks last, so that they
    // see everything restored. A group that cannot be loaded keeps its values and does not stop
    // the others.
    name_ = textOrEmpty(name);
    secondName_ = textOrEmpty(secondName);
    const CmString base = baseKey();
    CmIteratorRef it(groups_.makeIterator());
    while (it && !it->isDone())
        static_cast<FDefaults*>(it->next())->loadFromRegistry(base.getText());

    const int32_t root = FDefaultsRegistryLayout::root;
    FNPath saversPath(FNPath::kFile);
    if (gRegistry != nullptr && makeRegistryPath(base + FDefaultsRegistryLayout::autoSaversValue,
                                                 FNPath::kFile, saversPath)) {
        const int32_t size = gRegistry->valueSize(root, &saversPath);
        std::unique_ptr<unsigned char[]> bytes(
            size > 0 ? new (std::nothrow) unsigned char[std::size_t(size)] : nullptr);
        if (bytes && gRegistry->readBinary(root, &saversPath, bytes.get(), size) == size) {
            FMemoryStream stream(bytes.get(), size);
            FArchive archive(stream, false);
            readAutoSavers(archive);
        }
    }
    runCallbacks(afterLoadCallbacks());
    return true;
}

bool FDefaultPool::save()
{
    // Without a name, as before the first load, there is no key to save under, and the callbacks
    // do not run either.
    if (name_.length() == 0)
        return false;
    // Runs before anything is written, so that values set by the callbacks are part of this save;
    // it runs even when there is no registry.
    runCallbacks(beforeSaveCallbacks());
    if (gRegistry == nullptr)
        return true;
    const int32_t root = FDefaultsRegistryLayout::root;
    const CmString base = baseKey();
    FNPath poolPath(FNPath::kFolder);
    // The old key is deleted before the groups are written, so that values of entries or groups no
    // longer present do not remain. Done later, it would delete what was just saved.
    if (makeRegistryPath(FDefaultsRegistryLayout::poolKey(name_, secondName_), FNPath::kFolder,
                         poolPath))
        gRegistry->deleteKey(root, &poolPath);
    CmIteratorRef it(groups_.makeIterator());
    while (it && !it->isDone())
        static_cast<FDefaults*>(it->next())->saveToRegistry(base.getText());

    FNPath saversPath(FNPath::kFile);
    FMemoryStream stream;
    FArchive archive(stream, true);
    // The records are built in memory first, and reach the registry only if all of them could be
    // written.
    if (makeRegistryPath(base + FDefaultsRegistryLayout::autoSaversValue, FNPath::kFile,
                         saversPath) &&
        writeAutoSavers(archive))
        gRegistry->writeBinary(root, &saversPath, stream.data(), stream.size());
    return true;
}

namespace {

// The state of one saver as read from its record, restored only once every record has been
// read whole.
struct PendingState {
    // Borrowed from the pool's list. It is null for a record without a match, and such a state is
    // dropped before it reaches the pending list.
    FAutoSaver* saver;
    std::unique_ptr<unsigned char[]> bytes;  // one complete archive
    int32_t size;                            // bytes
};

// Class name and id together identify a saver, so two objects of the same class need different
// ids: with equal ids, the first in the list would receive both states. A saver without an object
// is not matched, so a saver found here has one.
FAutoSaver* findSaver(const CmLinkedList& savers, const CmString& className, int32_t id)
{
    CmIteratorRef it(savers.makeIterator());
    while (it && !it->isDone()) {
        auto* saver = static_cast<FAutoSaver*>(it->next());
        if (saver->id() == id && saver->object() != nullptr &&
            cmNameEquals(saver->object()->className(), className.getText()))
            return saver;
    }
    return nullptr;
}

// The bytes 12 34 56 78 (hex) give 0x12345678 as big-endian and 0x78563412 otherwise. Each byte is
// widened to unsigned before the shift, as shifting a large top byte in a signed int could
// overflow.
uint32_t wordAt(const unsigned char* bytes, bool bigEndian)
{
    if (bigEndian)
        return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
               bytes[3];
    return uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
}

// Takes one complete archive off the archive's stream, by the length in its header (written
// in either byte order). False when no archive header stands there or the stream holds less
// than the length claims.
bool takeArchiveBytes(FArchive& archive, std::unique_ptr<unsigned char[]>& bytes, int32_t& size)
{
    constexpr int32_t kHeadBytes = 8;   // magic and length
    constexpr int32_t kMinLength = 12;  // with the class count
    FStream* stream = archive.stream();
    unsigned char head[kHeadBytes];
    if (stream == nullptr || !stream->getBytes(head, kHeadBytes))
        return false;
    bool bigEndian = false;
    // The byte order in which the magic number fits is also the one used for the length that
    // follows it.
    if (wordAt(head, false) == uint32_t(FArchiveFormat::kMagic))
        bigEndian = false;
    else if (wordAt(head, true) == uint32_t(FArchiveFormat::kMagic))
        bigEndian = true;
    else
        return false;
    const auto length = int32_t(wordAt(head + 4, bigEndian));
    // The length counts the 8 head bytes already taken, so a length of 40 needs 32 more bytes on
    // the stream. A stored value of 2^31 or more turns negative in the conversion and fails the
    // first test, before anything is allocated.
    if (length < kMinLength || length - kHeadBytes > archive.bytesLeft())
        return false;
    bytes.reset(new (std::nothrow) unsigned char[std::size_t(length)]);
    if (!bytes)
        return false;
    // The head goes back in front of the rest, so that the buffer is a complete archive which
    // restoreStates can open from its start.
    std::memcpy(bytes.get(), head, kHeadBytes);
    size = length;
    return stream->getBytes(bytes.get() + kHeadBytes, length - kHeadBytes);
}

// Reads every record; the states of the savers that match are kept for restoreStates. False
// for damaged or truncated records.
bool collectStates(FArchive& archive, const CmLinkedList& savers,
                   std::vector<PendingState>& pending)
{
    FStream* stream = archive.stream();
    int32_t count = 0;
    constexpr int32_t kMinRecordBytes = 12 + 4 + 12;  // two empty archives and the id
    if (stream == nullptr || !archive.readCount(count, kMinRecordBytes))
        return false;
    // Each record is the class name as an archive of its own, the id, and the object's state as a
    // second archive, in the order in which writeAutoSavers puts them. The state's bytes are taken
    // even when no saver matches, because the next record begins right after them.
    for (int32_t i = 0; i < count; ++i) {
        CmString className;
        int32_t id = 0;
        FArchive nameArchive(*stream, false);
        if (!nameArchive.readContents(className) || !stream->getLong(id))
            return false;
        PendingState state{findSaver(savers, className, id), nullptr, 0};
        // A record that matches no saver is passed over the same way.
        if (!takeArchiveBytes(archive, state.bytes, state.size))
            return false;
        if (state.saver != nullptr)
            pending.push_back(std::move(state));
    }
    return !archive.hasError();
}

void restoreStates(std::vector<PendingState>& pending)
{
    // Each state is read from its own buffer, so a state that its object does not read to the end
    // cannot shift the next one. Saver and object are used without a test because collectStates
    // and findSaver let no null through.
    for (PendingState& state : pending) {
        FMemoryStream stream(state.bytes.get(), state.size);
        FArchive archive(stream, false);
        archive.readContents(*state.saver->object());
    }
}

}  // namespace

bool FDefaultPool::readAutoSavers(FArchive& archive)
{
    // Works in two steps: all records are taken off the stream first, and objects are changed only
    // when every record was whole. Damage in the last record therefore leaves the first object
    // untouched too.
    std::vector<PendingState> pending;
    if (!collectStates(archive, autoSavers_, pending))
        return false;
    restoreStates(pending);
    return !archive.hasError();
}

bool FDefaultPool::writeAutoSavers(FArchive& archive)
{
    FStream* stream = archive.stream();
    if (stream == nullptr)
        return false;
    // The count stands before the records, so savers with an object are counted in a pass of their
    // own. The test in the second pass must stay the same as this one, or the count would not
    // match the records that follow.
    int32_t count = 0;
    CmIteratorRef counter(autoSavers_.makeIterator());
    while (counter && !counter->isDone())
        if (static_cast<FAutoSaver*>(counter->next())->object() != nullptr)
            ++count;
    bool written = stream->putLong(count);
    CmIteratorRef it(autoSavers_.makeIterator());
    while (written && it && !it->isDone()) {
        auto* saver = static_cast<FAutoSaver*>(it->next());
        if (saver->object() == nullptr)
            continue;
        CmString className(saver->object()->className());
        FArchive nameArchive(*stream, true);
        written = nameArchive.writeContents(className) && stream->putLong(saver->id());
        if (written) {
            FArchive stateArchive(*stream, true);
            written = stateArchive.writeContents(*saver->object());
        }
    }
    return written && !archive.hasError();
}

bool FDefaultPool::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    if (stream == nullptr)
        return false;
    CmLinkedList groups;
    groups.setOwnsObjects(true);
    FArchive listArchive(*stream, false);
    const bool listRead = listArchive.readContents(groups) && !listArchive.hasError();
    // Set again after the read, so that the local list releases what remains in it whatever the
    // read did to the setting.
    groups.setOwnsObjects(true);
    // The saver records are read whole before anything is taken, so that a damaged pool
    // changes nothing.
    std::vector<PendingState> pending;
    if (!listRead || !collectStates(archive, autoSavers_, pending))
        return false;

    CmIteratorRef it(groups.makeIterator());
    while (it && !it->isDone()) {
        CmObject* element = it->next();
        if (!element->isKindOf("FDefaults"))
            continue;
        auto* stored = static_cast<FDefaults*>(element);
        FDefaults* group = nullptr;
        CmIteratorRef mine(groups_.makeIterator());
        while (mine && !mine->isDone() && group == nullptr) {
            auto* candidate = static_cast<FDefaults*>(mine->next());
            if (candidate->name().equals(stored->name()))
                group = candidate;
        }
        // Stored groups update groups of the same name and version that are already here; others
        // are ignored and go with the local list.
        if (group == nullptr || group->version() != stored->version())
            continue;
        // With the same names and types all stored entries replace the present ones. Otherwise
        // mergeEntries takes just those with a partner, so that entries which the stored group
        // lacks keep their values.
        if (group->hasSameLayout(*stored))
            group->takeEntries(*stored);
        else
            group->mergeEntries(*stored);
    }
    restoreStates(pending);
    return !archive.hasError();
}

bool FDefaultPool::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    if (stream == nullptr)
        return false;
    // The groups go out as an archive of their own, followed on the same stream by the saver
    // records; read expects the two parts in this order.
    FArchive listArchive(*stream, true);
    return listArchive.writeContents(groups_) && writeAutoSavers(archive) && !archive.hasError();
}
