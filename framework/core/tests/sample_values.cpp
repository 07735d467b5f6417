/*
 * Gives container tests elements whose content can be read back as plain ints. valueOf() picks the
 * cast by isKindOf(), and the compare() of the number and the link as well as both list walkers go
 * through it, so a container can be checked against a std::vector<int>. Constructors raise and
 * destructors lower a live count per class, so a test can tell whether elements were really
 * destroyed.
 */
#include "framework/core/tests/sample_values.h"

#include "framework/core/class_registry.h"

namespace {

int32_t compareValues(int a, int b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int TvNumber::live = 0;
int TvPlain::live = 0;
int TvLink::live = 0;

CM_DEFINE_CLASS(TvNumber, 0);

// Delegates to the int constructor, so live goes up once per object.
TvNumber::TvNumber() : TvNumber(0) {}
TvNumber::TvNumber(int value) : value(value) { ++live; }
TvNumber::TvNumber(const TvNumber& other) : FShared(other), value(other.value) { ++live; }
TvNumber::~TvNumber() { --live; }

bool TvNumber::isEqual(const CmObject* other) const
{
    return other != nullptr && other->isKindOf("TvNumber") &&
           static_cast<const TvNumber*>(other)->value == value;
}

int32_t TvNumber::compare(const CmObject* other) const
{
    // Null counts as -1 here, so TvNumber(0) compared with null gives 1.
    return compareValues(value, valueOf(other));
}

CM_DEFINE_CLASS(TvPlain, 0);

TvPlain::TvPlain() : TvPlain(0) {}
TvPlain::TvPlain(int value) : value(value) { ++live; }
TvPlain::TvPlain(const TvPlain& other) : CmObject(other), value(other.value) { ++live; }
TvPlain::~TvPlain() { --live; }

CM_DEFINE_CLASS(TvAnyKey, 0);

bool TvAnyKey::isEqual(const CmObject*) const
{
    return true;
}

int32_t TvAnyKey::compare(const CmObject*) const
{
    return 0;
}

CM_DEFINE_CLASS(TvLink, 0);

TvLink::TvLink() : TvLink(0) {}
TvLink::TvLink(int value) : value(value) { ++live; }
// count_ is not taken from other: the copy starts at 1 through the member initializer.
TvLink::TvLink(const TvLink& other) : CmIDLink(other), value(other.value) { ++live; }
TvLink::~TvLink() { --live; }

bool TvLink::isEqual(const CmObject* other) const
{
    return other != nullptr && valueOf(other) == value;
}

int32_t TvLink::compare(const CmObject* other) const
{
    return compareValues(value, valueOf(other));
}

void TvLink::release()
{
    // A new link starts at 1, so without an addRef() the first release() deletes it.
    if (--count_ == 0)
        delete this;
}

void TvLink::addRef()
{
    ++count_;
}

int32_t TvLink::refCount() const
{
    return count_;
}

int valueOf(const CmObject* element)
{
    if (element == nullptr)
        return -1;
    if (element->isKindOf("TvNumber"))
        return static_cast<const TvNumber*>(element)->value;
    if (element->isKindOf("TvPlain"))
        return static_cast<const TvPlain*>(element)->value;
    if (element->isKindOf("TvLink"))
        return static_cast<const TvLink*>(element)->value;
    return -1;
}

std::vector<int> valuesOf(const CmContainer& container)
{
    std::vector<int> values;
    CmIteratorRef it(container.makeIterator());
    while (!it->isDone())
        values.push_back(valueOf(it->next()));
    return values;
}

std::vector<int> valuesBackward(const CmContainer& container)
{
    std::vector<int> values;
    CmIteratorRef it(container.makeIterator());
    // Moves to the tail first, because previous() walks toward the front.
    it->last();
    while (!it->isDone())
        values.push_back(valueOf(it->previous()));
    return values;
}

void applyMode(CmContainer& container, int mode)
{
    // Mode 2 turns setOwnership() on; 0, like any value other than 1, turns it off.
    if (mode == 1)
        container.setOwnsObjects(true);
    else
        container.setOwnership(mode == 2);
}
