/*
 * Keeps a record for each registered class and finds it by name, to create instances and answer
 * kind questions at run time. A record built with full data inserts itself into the registry, and
 * the first such record makes that registry. A look-up by name builds a temporary key record
 * holding just the name and lets the tree compare the two. Kind iterators wrap the tree's own
 * iterator and step over records whose chain of bases lacks the wanted name.
 */
#include "framework/core/class_registry.h"

#include <cstring>

FClassRegistry* gClassRegistry = nullptr;

namespace {

// Byte-wise order of two names; a missing name sorts as the empty one.
int32_t compareNames(const char* a, const char* b)
{
    const int order = std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Compares record addresses, not names: an FClass answers className and isA for the class it
// describes, so a name test would not recognise it.
bool isClassRecord(const CmObject* object)
{
    return object != nullptr && object->classRecord() == FClass::staticClassRecord();
}

}  // namespace

// FClass cannot use the class macros: its type tests answer for the class it describes.
FClass* FClass::staticClassRecord()
{
    static FClass record("FClass", CmObject::cmClassName, &cmMakeInstance<FClass>,
                         cmInstanceSize(sizeof(FClass)), 0);
    return &record;
}

namespace {
// Forces the record to be built at start-up even when nothing asks for it.
[[maybe_unused]] FClass* const cmClassRecordRegistration = FClass::staticClassRecord();
}

FClass::FClass(const char* name, const char* baseName, FClassFactory factory,
               int16_t instanceSize, int16_t version)
    : name_(name),
      baseName_(baseName),
      instanceSize_(instanceSize),
      version_(version),
      base_(nullptr),
      factory_(factory)
{
    // A registry that cannot be made leaves the record unregistered.
    if (gClassRegistry == nullptr)
        new (std::nothrow) FClassRegistry();
    // The registry's constructor assigns gClassRegistry, which is why the pointer is tested a
    // second time.
    if (gClassRegistry != nullptr)
        gClassRegistry->insert(this);
}

FClass::FClass(const char* name)
    : name_(name),
      baseName_(nullptr),
      instanceSize_(0),
      version_(0),
      base_(nullptr),
      factory_(nullptr)
{
}

FClass::FClass() : FClass(nullptr) {}

FClass::~FClass() = default;

FClass* FClass::classRecord() const
{
    return staticClassRecord();
}

bool FClass::isA(const char* name) const
{
    return cmNameEquals(name, name_);
}

const char* FClass::className() const
{
    return name_;
}

// Climbs the base chain by recursion. If Leaf derives from Middle and Middle from Root, asking
// Leaf's record for "Root" fails on the first two names and succeeds on the third record. The base
// is looked up this late because it may be registered after the class derived from it; once found,
// the pointer is kept.
bool FClass::isKindOf(const char* name) const
{
    if (cmNameEquals(name, name_))
        return true;
    if (base_ == nullptr && baseName_ != nullptr && gClassRegistry != nullptr)
        base_ = gClassRegistry->find(baseName_);  // a miss is looked up again next time
    return base_ != nullptr && base_->isKindOf(name);
}

CmObject* FClass::clone() const
{
    return factory_ != nullptr ? factory_() : nullptr;
}

// For a record, className is the described class's name, so a key record compares equal to the
// registered one.
int32_t FClass::compare(const CmObject* other) const
{
    return compareNames(name_, other != nullptr ? other->className() : nullptr);
}

CM_DEFINE_ABSTRACT_CLASS(FClassRegistry, 0);

FClassRegistry::FClassRegistry() : CmBTree(3)
{
    gClassRegistry = this;
}

FClassRegistry::~FClassRegistry()
{
    removeAll();
    if (gClassRegistry == this)
        gClassRegistry = nullptr;
}

CmObject* FClassRegistry::clone() const
{
    return nullptr;
}

bool FClassRegistry::add(CmObject* element)
{
    return isClassRecord(element) && insert(element);
}

// Names the base's add explicitly; a plain add would dispatch back to the override with the record
// test.
bool FClassRegistry::insert(CmObject* element)
{
    return CmBTree::add(element);
}

bool FClassRegistry::removeEqual(const CmObject* element)
{
    return remove(find(element));
}

CmObject* FClassRegistry::find(const CmObject* key) const
{
    // Equal names stand in registration order, so the first in order is the first registered.
    return findFirst(key);
}

FClass* FClassRegistry::find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // This constructor does not register, so the key can live on the stack. The cast below selects
    // the CmObject overload.
    const FClass key(name);
    return static_cast<FClass*>(find(static_cast<const CmObject*>(&key)));
}

CmObject* FClassRegistry::newInstance(const char* name) const
{
    const FClass* record = find(name);
    return record != nullptr ? record->clone() : nullptr;
}

FClassKindIterator* FClassRegistry::makeKindIterator(const char* className) const
{
    return new (std::nothrow) FClassKindIterator(this, className);
}

FClassKindIterator::FClassKindIterator(const FClassRegistry* registry, const char* className)
    : CmIterator(registry),
      records_(registry != nullptr ? registry->makeIterator() : nullptr),
      className_(className != nullptr ? className : "")
{
    first();
}

FClassKindIterator::~FClassKindIterator()
{
    delete records_;
}

bool FClassKindIterator::atEnd() const
{
    // A tree iterator that could not be made counts as an empty range.
    return records_ == nullptr || records_->isDone();
}

CmObject* FClassKindIterator::current() const
{
    return records_ != nullptr ? records_->current() : nullptr;
}

// Returns the record it stands on, then moves to the next match. Between calls the position is
// therefore a matching record or the end, which is why current needs no kind test.
CmObject* FClassKindIterator::advance()
{
    if (isDone())
        return nullptr;
    CmObject* element = records_->next();
    skipForward();
    return element;
}

CmObject* FClassKindIterator::previous()
{
    if (isDone())
        return nullptr;
    CmObject* element = records_->previous();
    skipBackward();
    return element;
}

void FClassKindIterator::first()
{
    if (records_ == nullptr)
        return;
    records_->first();
    skipForward();
}

void FClassKindIterator::last()
{
    if (records_ == nullptr)
        return;
    records_->last();
    skipBackward();
}

// Needs a non-null records_. The end test comes first because the current record is dereferenced.
void FClassKindIterator::skipForward()
{
    while (!records_->isDone() && !records_->current()->isKindOf(className_.c_str()))
        records_->next();
}

void FClassKindIterator::skipBackward()
{
    while (!records_->isDone() && !records_->current()->isKindOf(className_.c_str()))
        records_->previous();
}
