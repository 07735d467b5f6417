#include "framework/core/dictionary.h"

#include <new>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

// Both dictionaries run the same keyed rules over their base container (Dict::ClassBase);
// they differ only in how the base's find and countEqual match a probe pair, by the key's
// compare in the tree and by the held key's isEqual in the list.
namespace {

CmAssociation* asPair(CmObject* element)
{
    return element != nullptr && element->isKindOf("CmAssociation")
               ? static_cast<CmAssociation*>(element)
               : nullptr;
}

// A pair that only this dictionary will ever delete: one it made, held in mode 0.
bool isOwnPair(const CmContainer& dict, const CmAssociation* pair)
{
    return !dict.ownsObjects() && !dict.sharesObjects() && pair->madeBy() == &dict;
}

template <class Dict>
CmAssociation* pairFor(const Dict& dict, const CmObject* key)
{
    using Base = typename Dict::ClassBase;
    if (key == nullptr)
        return nullptr;
    CmAssociation probe(const_cast<CmObject*>(key), nullptr);
    return asPair(dict.Base::find(&probe));
}

template <class Dict>
int32_t countPairs(const Dict& dict, const CmObject* key)
{
    using Base = typename Dict::ClassBase;
    if (key == nullptr)
        return 0;
    CmAssociation probe(const_cast<CmObject*>(key), nullptr);
    return dict.Base::countEqual(&probe);
}

template <class Dict>
bool addPairElement(Dict& dict, CmObject* element)
{
    using Base = typename Dict::ClassBase;
    CmAssociation* pair = asPair(element);
    if (pair == nullptr || pair->getKey() == nullptr || pairFor(dict, pair->getKey()) != nullptr)
        return false;
    if (!dict.Base::add(pair))
        return false;
    dict.retainElement(pair->getKey());
    dict.retainElement(pair->getValue());
    return true;
}

template <class Dict>
bool addNewPair(Dict& dict, CmObject* key, CmObject* value)
{
    auto* pair = new (std::nothrow) CmAssociation(key, value);
    if (pair == nullptr)
        return false;
    pair->setMadeBy(&dict);
    if (dict.add(pair))
        return true;
    delete pair;
    return false;
}

// Runs one of the base's removals of element (which releases the pair per mode), then
// deletes the pair when it was this dictionary's own.
template <class Dict, class Removal>
bool dropPair(Dict& dict, CmObject* element, Removal removal)
{
    const CmAssociation* pair = asPair(element);
    const bool own = pair != nullptr && isOwnPair(dict, pair);
    if (!removal())
        return false;
    if (own)
        delete pair;
    return true;
}

template <class Dict>
bool removeKey(Dict& dict, const CmObject* key)
{
    using Base = typename Dict::ClassBase;
    CmAssociation* pair = pairFor(dict, key);
    if (pair == nullptr)
        return false;
    // Taken before the pair goes, which in modes 1 and 2 deletes it.
    CmObject* heldKey = pair->getKey();
    CmObject* value = pair->getValue();
    dropPair(dict, pair, [&dict, pair] { return dict.Base::remove(pair); });
    dict.releaseElement(heldKey);
    dict.releaseElement(value);
    return true;
}

template <class Dict>
void removeAllPairs(Dict& dict)
{
    using Base = typename Dict::ClassBase;
    // Keys and values go first, while the pairs still name them. Own pairs (mode 0 only) are
    // deleted in the same walk: in mode 0 the base's removal frees its nodes without touching
    // an element.
    CmIteratorRef it(dict.makeIterator());
    while (it && !it->isDone()) {
        CmAssociation* pair = asPair(it->next());
        if (pair == nullptr)
            continue;
        dict.releaseElement(pair->getKey());
        dict.releaseElement(pair->getValue());
        if (isOwnPair(dict, pair))
            delete pair;
    }
    dict.Base::removeAll();
}

// A clone of a pair that could not be stored: its key and value are clones too, which
// belong to nobody.
void discardCopy(CmObject* copy)
{
    if (const CmAssociation* pair = asPair(copy)) {
        if (pair->getKey() != nullptr)
            pair->getKey()->release();
        if (pair->getValue() != nullptr)
            pair->getValue()->release();
    }
    copy->release();
}

template <class Dict>
void addCopies(Dict& dict, const CmContainer& source)
{
    // When the source is this dictionary every key is held already, so nothing is added and
    // the walk is not disturbed.
    CmIteratorRef it(source.makeIterator());
    while (it && !it->isDone()) {
        const CmAssociation* pair = asPair(it->next());
        if (pair == nullptr)
            continue;
        if (!dict.ownsObjects()) {
            dict.addPair(pair->getKey(), pair->getValue());
            continue;
        }
        CmObject* copy = pair->clone();
        if (copy != nullptr && !dict.add(copy))
            discardCopy(copy);
    }
}

template <class Dict>
void copyPairs(Dict& dict, const CmContainer& source)
{
    if (source.ownsObjects())
        dict.setOwnsObjects(true);
    else
        dict.setOwnership(source.sharesObjects());
    addCopies(dict, source);
}

template <class Dict>
bool storeValue(Dict& dict, const CmObject* key, CmObject* value)
{
    CmAssociation* pair = pairFor(dict, key);
    if (pair == nullptr)
        return false;
    CmObject* old = pair->getValue();
    // Storing the value that stands there changes nothing; releasing it first could delete it.
    if (old != value) {
        dict.retainElement(value);
        pair->setValue(value);
        dict.releaseElement(old);
    }
    return true;
}

template <class Dict>
CmObject* keyOf(const Dict& dict, const CmObject* key)
{
    const CmAssociation* pair = pairFor(dict, key);
    return pair != nullptr ? pair->getKey() : nullptr;
}

template <class Dict>
CmObject* valueOf(const Dict& dict, const CmObject* key)
{
    const CmAssociation* pair = pairFor(dict, key);
    return pair != nullptr ? pair->getValue() : nullptr;
}

// Takes over a pair read from an archive: the dictionary's own once added; refused, it goes
// with the key and value read for it.
bool storeReadPair(CmContainer& dict, CmObject* element)
{
    CmAssociation* pair = asPair(element);
    if (pair == nullptr || !dict.add(pair))
        return false;
    pair->setMadeBy(&dict);
    return true;
}

}  // namespace

CM_DEFINE_CLASS(CmBTreeDictionary, 0);

CmBTreeDictionary::CmBTreeDictionary() = default;

CmBTreeDictionary::CmBTreeDictionary(int32_t order) : CmBTree(order) {}

CmBTreeDictionary::CmBTreeDictionary(const CmBTreeDictionary& other) : CmBTree(other.order())
{
    copyFrom(other);
}

CmBTreeDictionary& CmBTreeDictionary::operator=(const CmBTreeDictionary& other)
{
    CmBTree::operator=(other);
    return *this;
}

CmBTreeDictionary::~CmBTreeDictionary()
{
    removeAll();
}

bool CmBTreeDictionary::add(CmObject* element)
{
    return addPairElement(*this, element);
}

bool CmBTreeDictionary::removeAtIterator(CmIterator& iterator)
{
    return dropPair(*this, iterator.current(),
                    [this, &iterator] { return CmBTree::removeAtIterator(iterator); });
}

bool CmBTreeDictionary::removeEqual(const CmObject* key)
{
    return removeKey(*this, key);
}

bool CmBTreeDictionary::removeAt(int32_t index)
{
    return dropPair(*this, at(index), [this, index] { return CmBTree::removeAt(index); });
}

void CmBTreeDictionary::removeAll()
{
    removeAllPairs(*this);
}

CmObject* CmBTreeDictionary::find(const CmObject* key) const
{
    return keyOf(*this, key);
}

bool CmBTreeDictionary::contains(const CmObject* key) const
{
    return pairFor(*this, key) != nullptr;
}

int32_t CmBTreeDictionary::countEqual(const CmObject* key) const
{
    return countPairs(*this, key);
}

void CmBTreeDictionary::copyFrom(const CmContainer& source)
{
    copyPairs(*this, source);
}

bool CmBTreeDictionary::addAll(const CmContainer& other)
{
    addCopies(*this, other);
    return true;
}

bool CmBTreeDictionary::addPair(CmObject* key, CmObject* value)
{
    return addNewPair(*this, key, value);
}

bool CmBTreeDictionary::setValue(const CmObject* key, CmObject* value)
{
    return storeValue(*this, key, value);
}

CmObject* CmBTreeDictionary::valueFor(const CmObject* key) const
{
    return valueOf(*this, key);
}

CmAssociation* CmBTreeDictionary::associationFor(const CmObject* key) const
{
    return pairFor(*this, key);
}

CM_DEFINE_CLASS(CmDictionary, 0);

CmDictionary::CmDictionary() = default;

CmDictionary::CmDictionary(const CmDictionary& other) : CmDLinkedList()
{
    copyFrom(other);
}

CmDictionary& CmDictionary::operator=(const CmDictionary& other)
{
    CmDLinkedList::operator=(other);
    return *this;
}

CmDictionary::~CmDictionary()
{
    removeAll();
}

bool CmDictionary::add(CmObject* element)
{
    return addPairElement(*this, element);
}

bool CmDictionary::removeAtIterator(CmIterator& iterator)
{
    return dropPair(*this, iterator.current(),
                    [this, &iterator] { return CmDLinkedList::removeAtIterator(iterator); });
}

bool CmDictionary::removeEqual(const CmObject* key)
{
    return removeKey(*this, key);
}

bool CmDictionary::removeAt(int32_t index)
{
    return dropPair(*this, at(index), [this, index] { return CmDLinkedList::removeAt(index); });
}

void CmDictionary::removeAll()
{
    removeAllPairs(*this);
}

CmObject* CmDictionary::find(const CmObject* key) const
{
    return keyOf(*this, key);
}

bool CmDictionary::contains(const CmObject* key) const
{
    return pairFor(*this, key) != nullptr;
}

int32_t CmDictionary::countEqual(const CmObject* key) const
{
    return countPairs(*this, key);
}

void CmDictionary::copyFrom(const CmContainer& source)
{
    copyPairs(*this, source);
}

bool CmDictionary::addAll(const CmContainer& other)
{
    addCopies(*this, other);
    return true;
}

bool CmDictionary::addPair(CmObject* key, CmObject* value)
{
    return addNewPair(*this, key, value);
}

bool CmDictionary::setValue(const CmObject* key, CmObject* value)
{
    return storeValue(*this, key, value);
}

CmObject* CmDictionary::valueFor(const CmObject* key) const
{
    return valueOf(*this, key);
}

CmAssociation* CmDictionary::associationFor(const CmObject* key) const
{
    return pairFor(*this, key);
}

CmObject* CmDictionary::keyForValue(const CmObject* value) const
{
    if (value == nullptr)
        return nullptr;
    for (const Node* node = first_; node != nullptr; node = node->next) {
        const CmAssociation* pair = asPair(node->element);
        if (pair != nullptr && pair->getValue() != nullptr && pair->getValue()->isEqual(value))
            return pair->getKey();
    }
    return nullptr;
}

bool CmBTreeDictionary::read(FArchive& archive)
{
    return readElements(archive, &storeReadPair);
}

bool CmDictionary::read(FArchive& archive)
{
    return readElements(archive, &storeReadPair);
}
