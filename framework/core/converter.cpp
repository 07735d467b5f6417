/*
 * Keeps two ordered lists of filters and picks from them by class name and file type. To read, the
 * converter takes the file type from the stream, finds a file filter, makes an empty object
 * through the class registry, lends the stream to the filter and lets it fill the object; writing
 * starts from an existing object and takes the same path. Object filters turn one object into
 * another in memory, and the canRead and canWrite questions also look through them. A file-wide
 * pointer names the current converter, which must be set before the start-up hook can add the text
 * filter to it.
 */
#include "framework/core/converter.h"

#include <cstring>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/startup_hooks.h"
#include "framework/core/stream.h"

CM_DEFINE_CLASS(UFileFilter, 0);
CM_DEFINE_CLASS(UTextFilter, 0);
CM_DEFINE_CLASS(UObjectFilter, 0);
CM_DEFINE_CLASS(UConverter, 0);

UFileFilter::UFileFilter() : stream_(nullptr) {}

UFileFilter::UFileFilter(FStream* stream, const char* className, const FFileType& fileType)
    : stream_(stream), fileType_(fileType), className_(className != nullptr ? className : "")
{
}

// The stream pointer is copied too, so both filters work on the same stream until one of them gets
// another through setStream.
UFileFilter::UFileFilter(const UFileFilter& other)
    : FShared(other), stream_(other.stream_), fileType_(other.fileType_),
      className_(other.className_)
{
}

UFileFilter::~UFileFilter() = default;

// The base class refuses everything. A working filter overrides an operation together with its
// can-question, because the converter asks the question first and calls the operation only after a
// yes.
bool UFileFilter::read(CmObject*) { return false; }
bool UFileFilter::canRead() { return false; }
bool UFileFilter::write(CmObject*) { return false; }
bool UFileFilter::canWrite() { return false; }
FFileType* UFileFilter::fileType() { return &fileType_; }
const char* UFileFilter::className() { return className_.getText(); }
void UFileFilter::setStream(FStream* stream) { stream_ = stream; }

UTextFilter::UTextFilter(FStream* stream)
    : UFileFilter(stream, "CmString", FFileType("TEXT", "txt", "txt"))
{
}

UTextFilter::~UTextFilter() = default;

// Adds to what the string already holds, one chunk at a time: 600 bytes arrive as chunks of 255,
// 255 and 90. An empty stream also succeeds.
bool UTextFilter::read(CmObject* object)
{
    if (object == nullptr || !object->isKindOf("CmString") || stream() == nullptr)
        return false;
    auto* text = static_cast<CmString*>(object);
    char chunk[256];
    int32_t held = 0;
    char c = 0;
    // Appending as text: a zero byte ends what is appended of its chunk.
    while (stream()->getChar(c)) {
        chunk[held++] = c;
        // 255 characters and the terminator fill the 256-byte buffer exactly, so the index never
        // passes the end.
        if (held == 255) {
            chunk[held] = 0;
            text->append(static_cast<const char*>(chunk));
            held = 0;
        }
    }
    // The remainder is 0 to 254 characters long; after an exact multiple of 255 bytes it is an
    // empty string.
    chunk[held] = 0;
    text->append(static_cast<const char*>(chunk));
    return true;
}

bool UTextFilter::canRead() { return true; }

bool UTextFilter::write(CmObject* object)
{
    if (object == nullptr || !object->isKindOf("CmString") || stream() == nullptr)
        return false;
    const char* text = static_cast<CmString*>(object)->getText();
    // An empty string fails before the stream is touched.
    if (*text == 0)
        return false;
    // When a byte fails, the ones before it have already gone to the stream.
    for (; *text != 0; ++text) {
        if (!stream()->putChar(*text))
            return false;
    }
    return true;
}

bool UTextFilter::canWrite() { return true; }

UObjectFilter::UObjectFilter() = default;

UObjectFilter::UObjectFilter(const char* sourceClassName, const char* targetClassName)
    : sourceClassName_(sourceClassName != nullptr ? sourceClassName : ""),
      targetClassName_(targetClassName != nullptr ? targetClassName : "")
{
}

UObjectFilter::UObjectFilter(const UObjectFilter& other)
    : FShared(other), sourceClassName_(other.sourceClassName_),
      targetClassName_(other.targetClassName_)
{
}

UObjectFilter::~UObjectFilter() = default;

const char* UObjectFilter::sourceClassName() { return sourceClassName_.getText(); }
const char* UObjectFilter::targetClassName() { return targetClassName_.getText(); }
bool UObjectFilter::canConvert(CmObject*) { return false; }
CmObject* UObjectFilter::convert(CmObject*) { return nullptr; }

namespace {

// Not owning. Its constant initialisation comes before any constructor runs, so the static
// converter below can set it during start-up.
UConverter* gCurrentConverter = nullptr;

// Whether the class registered under name is a kind of kindName; false for unknown names.
bool registeredKindOf(const char* name, const char* kindName)
{
    // Without a registry no name is known, so the answer is false rather than a crash.
    if (gClassRegistry == nullptr || name == nullptr || kindName == nullptr)
        return false;
    FClass* record = gClassRegistry->find(name);
    return record != nullptr && record->isKindOf(kindName);
}

// Byte for byte, case-sensitive.
bool sameClassName(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Adds a reference to every element, so that a copied list holds its own.
void retainAll(const CmLinkedList& list)
{
    CmIteratorRef it(list.makeIterator());
    while (it && !it->isDone())
        it->next()->addRef();
}

bool converterStartUp()
{
    return UConverter::addStandardFilters();
}

}  // namespace

UConverter::UConverter()
{
    // The newest converter wins, and the one it replaces is not remembered.
    gCurrentConverter = this;
}

UConverter::UConverter(const UConverter& other)
    : CmObject(other), objectFilters_(other.objectFilters_), fileFilters_(other.fileFilters_)
{
    // The destructors of both converters release each filter in their lists, so the copy needs
    // references of its own; otherwise the second destructor would release filters that are
    // already gone.
    retainAll(objectFilters_);
    retainAll(fileFilters_);
}

UConverter::~UConverter()
{
    // Another converter may have become current in the meantime; that one stays.
    if (gCurrentConverter == this)
        gCurrentConverter = nullptr;
    // While the converter lives, its lists do not own their elements, so removing a filter leaves
    // its reference alone. Ownership is switched on only here and must come before removeAll,
    // which then releases the filters.
    objectFilters_.setOwnsObjects(true);
    fileFilters_.setOwnsObjects(true);
    objectFilters_.removeAll();
    fileFilters_.removeAll();
}

UConverter* UConverter::current() { return gCurrentConverter; }
void UConverter::setCurrent(UConverter* converter) { gCurrentConverter = converter; }

bool UConverter::addStandardFilters()
{
    UConverter* converter = current();
    if (converter != nullptr) {
        // No stream is needed yet, since readObject and writeObject set one before each use. The
        // result is true even when no filter could be added.
        auto* filter = new (std::nothrow) UTextFilter(nullptr);
        if (filter != nullptr)
            converter->addFileFilter(filter);
    }
    return true;
}

bool UConverter::addFileFilter(UFileFilter* filter)
{
    if (filter == nullptr)
        return false;
    if (!fileFilters_.add(filter)) {
        // The caller's reference is used up on failure as well, so after passing a non-null filter
        // the caller must not release it, whatever the result.
        filter->release();
        return false;
    }
    return true;
}

// The reference the converter held is not released, so it passes to the caller, who has to release
// it.
bool UConverter::removeFileFilter(UFileFilter* filter) { return fileFilters_.removeEqual(filter); }

CmIterator* UConverter::makeFileFilterIterator() const { return fileFilters_.makeIterator(); }

bool UConverter::addObjectFilter(UObjectFilter* filter)
{
    if (filter == nullptr)
        return false;
    if (!objectFilters_.add(filter)) {
        filter->release();
        return false;
    }
    return true;
}

bool UConverter::removeObjectFilter(UObjectFilter* filter)
{
    return objectFilters_.removeEqual(filter);
}

CmIterator* UConverter::makeObjectFilterIterator() const { return objectFilters_.makeIterator(); }

UFileFilter* UConverter::findFileFilter(const char* className, FFileType* type) const
{
    CmIteratorRef it(fileFilters_.makeIterator());
    while (it && !it->isDone()) {
        auto* filter = static_cast<UFileFilter*>(it->next());
        const bool typeMatches = type != nullptr && filter->fileType()->matches(*type);
        // A single pass decides, so registration order matters: a filter of another class whose
        // type matches is returned before a later one that matches both. A filter of the right
        // class but the wrong type is skipped. Without a type only the class counts, without a
        // class only the type, and with neither nothing is found. The result still belongs to the
        // converter.
        if (sameClassName(className, filter->className())) {
            if (type == nullptr || typeMatches)
                return filter;
        } else if (typeMatches) {
            return filter;
        }
    }
    return nullptr;
}

bool UConverter::canRead(FFileType* type) const { return canRead(type, nullptr); }

bool UConverter::canRead(FFileType* type, const char* className) const
{
    UFileFilter* filter = findFileFilter(className, type);
    // A file filter that was found has the final say, even if it answers no; object filters are
    // consulted only when there is none.
    if (filter != nullptr)
        return filter->canRead();
    return canReadThroughObjectFilters(type, className, false);
}

// An object of className can also be read as an object of a filter's source class that the
// filter then turns into a kind of className. The last filter that applies answers.
bool UConverter::canReadThroughObjectFilters(FFileType* type, const char* className,
                                             bool found) const
{
    if (className == nullptr)
        return found;
    CmIteratorRef it(objectFilters_.makeIterator());
    while (it && !it->isDone()) {
        auto* objectFilter = static_cast<UObjectFilter*>(it->next());
        if (!registeredKindOf(objectFilter->targetClassName(), className))
            continue;
        UFileFilter* filter = findFileFilter(objectFilter->sourceClassName(), type);
        found = filter != nullptr && filter->canRead();
    }
    return found;
}

bool UConverter::canWrite(CmObject* object) const { return canWrite(object, nullptr); }

bool UConverter::canWrite(CmObject* object, FFileType* type) const
{
    if (object == nullptr)
        return false;
    UFileFilter* filter = findFileFilter(object->className(), type);
    if (filter != nullptr)
        return filter->canWrite();
    return canWriteThroughObjectFilters(object, type, false);
}

// The object can also be written as the object a filter from its class converts it into.
bool UConverter::canWriteThroughObjectFilters(CmObject* object, FFileType* type,
                                              bool found) const
{
    CmIteratorRef it(objectFilters_.makeIterator());
    while (it && !it->isDone()) {
        auto* objectFilter = static_cast<UObjectFilter*>(it->next());
        // isA asks for the exact class, so a filter registered for a base class does not serve
        // objects of derived classes.
        if (!object->isA(objectFilter->sourceClassName()))
            continue;
        UFileFilter* filter = findFileFilter(objectFilter->targetClassName(), type);
        found = filter != nullptr && filter->canWrite();
    }
    return found;
}

CmObject* UConverter::readObject(FStream* stream, const char* className) const
{
    if (stream == nullptr || className == nullptr)
        return nullptr;
    FFileType type(stream->fileType());
    UFileFilter* filter = findFileFilter(className, &type);
    // The object is made before it is known whether the filter can read, so every failing path has
    // to pass the release below.
    CmObject* object = gClassRegistry != nullptr ? gClassRegistry->newInstance(className) : nullptr;
    if (filter != nullptr && object != nullptr && filter->canRead()) {
        // The filter keeps this pointer after the call. The stream is therefore set anew before
        // every operation, and a filter can serve only one stream at a time.
        filter->setStream(stream);
        // The filter may have been found by type alone. Asking for another class on a "TEXT"
        // stream can yield the text filter, whose read refuses an object that is not a kind of
        // "CmString"; the object is then released and the result is null.
        if (filter->read(object))
            return object;
    }
    if (object != nullptr)
        object->release();
    return nullptr;
}

bool UConverter::writeObject(CmObject* object, FStream* stream) const
{
    if (object == nullptr || stream == nullptr)
        return false;
    FFileType type(stream->fileType());
    // Only file filters are tried here; no object filter converts the object first.
    UFileFilter* filter = findFileFilter(object->className(), &type);
    if (filter == nullptr || !filter->canWrite())
        return false;
    filter->setStream(stream);
    return filter->write(object);
}

CmLinkedList* UConverter::fileTypesFor(CmObject* object) const
{
    if (object == nullptr)
        return nullptr;
    CmLinkedList* types = nullptr;
    CmIteratorRef it(fileFilters_.makeIterator());
    while (it && !it->isDone()) {
        auto* filter = static_cast<UFileFilter*>(it->next());
        // Names are compared exactly, so filters for a base class of the object add no type.
        if (!filter->canWrite() || !sameClassName(filter->className(), object->className()))
            continue;
        if (types == nullptr) {
            types = new (std::nothrow) CmLinkedList;
            if (types == nullptr)
                return nullptr;
            // With ownership on, deleting the list also releases the copies in it.
            types->setOwnsObjects(true);
        }
        auto* copy = new (std::nothrow) FFileType(*filter->fileType());
        // A copy the list did not take has no other owner and is released here; the remaining
        // types are still collected.
        if (copy != nullptr && !types->add(copy))
            copy->release();
    }
    return types;
}

UObjectFilter* UConverter::findObjectFilter(CmObject* object, const char* className) const
{
    if (object == nullptr || className == nullptr)
        return nullptr;
    CmIteratorRef it(objectFilters_.makeIterator());
    while (it && !it->isDone()) {
        auto* filter = static_cast<UObjectFilter*>(it->next());
        // The order of the tests guarantees that canConvert sees only objects of the filter's own
        // source class. A target class missing from the registry never matches.
        if (object->isA(filter->sourceClassName()) &&
            registeredKindOf(filter->targetClassName(), className) && filter->canConvert(object))
            return filter;
    }
    return nullptr;
}

bool UConverter::canConvert(CmObject* object, const char* className) const
{
    return findObjectFilter(object, className) != nullptr;
}

// Makes a single step with the filter that canConvert would find; filters are not chained. The
// result can still be null if the filter itself fails.
CmObject* UConverter::convert(CmObject* object, const char* className) const
{
    UObjectFilter* filter = findObjectFilter(object, className);
    return filter != nullptr ? filter->convert(object) : nullptr;
}

namespace {

// Objects in one file are initialised in order of definition, so the converter exists and is
// current before the hook below is set up.
UConverter gConverter;
FInitializer converterHook(&converterStartUp, "UConverter", nullptr);

}  // namespace
