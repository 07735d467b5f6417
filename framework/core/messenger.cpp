/*
 * Takes messages to objects, either at once through a look-up by id or name, or later through a
 * queue of (object, message) pairs. The static functions fetch the messenger from instance() and
 * answer their failure value when it is null. Sending calls the target directly, while posting
 * enqueues a pair that deliverPosted later takes out. Unregistering ends in forgetIfUnregistered,
 * which purges the queue once the object has no id or name left. The queue holds plain object
 * pointers, so that purge, or a call to withdraw, must come before the object dies.
 */
#include "framework/core/messenger.h"

#include <new>
#include <vector>
#include "framework/core/association.h"
#include "framework/core/class_registry.h"
#include "framework/core/id_generator.h"
#include "framework/core/string.h"

FMessenger* gMessenger = nullptr;

namespace {

// A plain bool needs no construction or destruction, so instance() can still read it after the
// messenger is gone.
bool messengerEnded = false;  // the program's messenger has been destroyed

// Hands the message to the object, then gives back the queue's reference.
void deliver(CmAssociation* pair)
{
    // Both pointers are taken out before the pair is deleted. The object is not touched after its
    // handler returns, so a handler may end its own object; the message is released last because
    // the handler works on it by reference.
    CmObject* object = pair->getKey();
    auto* message = static_cast<FMessage*>(pair->getValue());
    delete pair;
    object->handleMessage(*message);
    message->release();
}

void drop(CmAssociation* pair)
{
    CmObject* message = pair->getValue();
    delete pair;
    message->release();
}

}  // namespace

bool FAssociation::isKindOf(const char* name) const
{
    return cmNameEquals(name, cmClassName) || CmObject::isKindOf(name);
}

CM_DEFINE_CLASS(FReceiver, 0);

// The id is drawn on construction, so it stays used up even if the registration then fails.
FReceiver::FReceiver(CmObject* target) : id_(receiver_ids().nextId()), target_(target) {}

FReceiver::FReceiver(int32_t id, CmObject* target) : id_(id), target_(target) {}

FReceiver::~FReceiver() = default;

int32_t FReceiver::compare(const CmObject* other) const
{
    if (other == nullptr || !other->isKindOf("FReceiver"))
        return CmObject::compare(other);
    // The kind test above makes this cast valid. The ids are compared rather than subtracted,
    // because a difference such as 2147483647 - (-1) would overflow.
    const int32_t otherId = static_cast<const FReceiver*>(other)->id_;
    if (id_ == otherId)
        return 0;
    return id_ > otherId ? 1 : -1;
}

CM_DEFINE_ABSTRACT_CLASS(FMessenger, 0);

FMessenger::FMessenger() : receivers_(3), names_(3)
{
    // From here on the tree deletes a receiver when it is removed, so unregisterReceiver must not
    // delete it again.
    receivers_.setOwnsObjects(true);
    gMessenger = this;
}

FMessenger::~FMessenger()
{
    // Whatever runs from here on (a message's destructor included) finds no messenger.
    gMessenger = nullptr;
    // instance() tests this flag, not gMessenger. A message destructor that posts during the loop
    // below therefore gets false and has its message released, instead of adding to the queue
    // being emptied.
    messengerEnded = true;
    while (!posted_.isEmpty())
        drop(static_cast<CmAssociation*>(posted_.dequeue()));
    // The dictionary leaves its keys alone in mode 0: they are the messenger's strings.
    std::vector<CmObject*> keys;
    keys.reserve(std::size_t(names_.size()));
    {
        CmIteratorRef it(names_.makeIterator());
        while (it && !it->isDone())
            keys.push_back(static_cast<CmAssociation*>(it->next())->getKey());
    }
    // The order is collect, empty, release: the dictionary must not hold a key that has already
    // been released.
    names_.removeAll();
    for (CmObject* key : keys)
        key->release();
}

CmObject* FMessenger::clone() const
{
    return nullptr;
}

FMessenger* FMessenger::instance()
{
    // Tested before the static is reached: after its destructor has run, the code below would
    // still return its address.
    if (messengerEnded)
        return nullptr;
    static FMessenger messenger;
    return &messenger;
}

namespace {
// Makes the program's messenger during static initialisation.
[[maybe_unused]] FMessenger* const messengerStartUp = FMessenger::instance();
}  // namespace

FReceiver* FMessenger::receiverOf(int32_t id) const
{
    // The key takes no id from the generator.
    const FReceiver key(id, nullptr);
    // The tree matches through FReceiver::compare, which looks at ids only, so the key's null
    // target does not matter.
    return static_cast<FReceiver*>(receivers_.find(&key));
}

CmObject* FMessenger::nameKey(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const CmString key(name);
    // The result is the key held in the dictionary, not the temporary built above; unregisterName
    // relies on this when it releases it.
    return names_.find(&key);
}

bool FMessenger::isRegistered(const CmObject* object) const
{
    // The containers are ordered by id and by name, so looking for an object means walking both.
    // Pointers are only compared, and the object itself is not used.
    CmIteratorRef receivers(receivers_.makeIterator());
    // Without an iterator the answer is yes: keeping a message is safer than dropping one a
    // living object still expects.
    if (!receivers)
        return true;
    while (!receivers->isDone()) {
        if (static_cast<FReceiver*>(receivers->next())->target() == object)
            return true;
    }
    CmIteratorRef names(names_.makeIterator());
    if (!names)
        return true;
    while (!names->isDone()) {
        if (static_cast<CmAssociation*>(names->next())->getValue() == object)
            return true;
    }
    return false;
}

void FMessenger::forgetIfUnregistered(const CmObject* object)
{
    if (!isRegistered(object))
        dropPosted(object);
}

int32_t FMessenger::dropPosted(const CmObject* object)
{
    std::vector<CmAssociation*> dropped;
    // Runs from the back so that a removal does not shift entries still to be visited. With
    // matches at 0 and 2 of three entries, dropped becomes [2, 0], and the reverse walk below
    // releases 0 first.
    for (int32_t i = posted_.size(); i-- > 0;) {
        auto* pair = static_cast<CmAssociation*>(posted_.at(i));
        if (pair->getKey() == object) {
            posted_.removeAt(i);
            dropped.push_back(pair);
        }
    }
    // Released only once the queue is consistent: a message's destructor may post.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it)
        drop(*it);
    return int32_t(dropped.size());
}

int32_t FMessenger::registerReceiver(CmObject* object)
{
    FMessenger* messenger = instance();
    if (messenger == nullptr || object == nullptr)
        return -1;
    auto* receiver = new (std::nothrow) FReceiver(object);
    if (receiver == nullptr)
        return -1;
    const int32_t id = receiver->id();
    // A negative id means the generator has run out. In both failure cases the tree has not taken
    // the receiver, so it is deleted here.
    if (id < 0 || !messenger->receivers_.add(receiver)) {
        delete receiver;
        return -1;
    }
    return id;
}

bool FMessenger::unregisterReceiver(int32_t id)
{
    FMessenger* messenger = instance();
    if (messenger == nullptr)
        return false;
    FReceiver* receiver = messenger->receiverOf(id);
    if (receiver == nullptr)
        return false;
    // Read first, because remove deletes the receiver. The queue check must come after the
    // removal, or this very registration would still count and the waiting messages would stay.
    const CmObject* target = receiver->target();
    messenger->receivers_.remove(receiver);  // deletes the receiver
    messenger->forgetIfUnregistered(target);
    return true;
}

int32_t FMessenger::send(int32_t id, FMessage& message)
{
    FMessenger* messenger = instance();
    const FReceiver* receiver = messenger != nullptr ? messenger->receiverOf(id) : nullptr;
    // The target is read before the call: the handler may unregister its receiver.
    CmObject* target = receiver != nullptr ? receiver->target() : nullptr;
    return target != nullptr ? target->handleMessage(message) : 0;
}

bool FMessenger::registerName(const char* name, CmObject* object)
{
    FMessenger* messenger = instance();
    if (messenger == nullptr || name == nullptr || object == nullptr)
        return false;
    auto* key = new (std::nothrow) CmString(name);
    if (key == nullptr)
        return false;
    // Fails for a name already present, and the new key is then released. On success the key stays
    // with the messenger until unregisterName or the destructor releases it.
    if (!messenger->names_.addPair(key, object)) {
        key->release();
        return false;
    }
    return true;
}

bool FMessenger::unregisterName(const char* name)
{
    FMessenger* messenger = instance();
    CmObject* key = messenger != nullptr ? messenger->nameKey(name) : nullptr;
    if (key == nullptr)
        return false;
    // The object must be fetched while its pair still exists, and the key must outlive
    // removeEqual, which searches with it.
    const CmObject* object = messenger->names_.valueFor(key);
    if (!messenger->names_.removeEqual(key))
        return false;
    key->release();  // mode 0 drops the pair and leaves the key to the messenger
    messenger->forgetIfUnregistered(object);
    return true;
}

int32_t FMessenger::sendByName(const char* name, FMessage& message)
{
    FMessenger* messenger = instance();
    CmObject* key = messenger != nullptr ? messenger->nameKey(name) : nullptr;
    CmObject* object = key != nullptr ? messenger->names_.valueFor(key) : nullptr;
    return object != nullptr ? object->handleMessage(message) : 0;
}

bool FMessenger::post(CmObject* object, FMessage* message)
{
    if (message == nullptr)
        return false;
    FMessenger* messenger = instance();
    CmAssociation* pair = nullptr;
    if (messenger != nullptr && object != nullptr)
        pair = new (std::nothrow) CmAssociation(object, message);
    // Reached with no messenger, a null object or a failed allocation. Every path with a non-null
    // message uses up the caller's reference, so the caller must not release it again on false.
    if (pair == nullptr) {
        message->release();
        return false;
    }
    if (!messenger->posted_.enqueue(pair)) {
        // The pair exists by now, so drop frees it together with the message reference.
        drop(pair);
        return false;
    }
    return true;
}

bool FMessenger::postByName(const char* name, FMessage* message)
{
    FMessenger* messenger = instance();
    CmObject* key = messenger != nullptr ? messenger->nameKey(name) : nullptr;
    CmObject* object = key != nullptr ? messenger->names_.valueFor(key) : nullptr;
    // post releases the message when there is no object.
    return post(object, message);
}

void FMessenger::deliverPosted()
{
    FMessenger* messenger = instance();
    if (messenger == nullptr)
        return;
    // Each pair leaves the queue before its handler runs, so a nested deliverPosted goes on with
    // the next pair and repeats none. If A and B wait and A's handler posts C, the order is A, B,
    // C.
    while (!messenger->posted_.isEmpty())
        deliver(static_cast<CmAssociation*>(messenger->posted_.dequeue()));
}

int32_t FMessenger::withdraw(const CmObject* object)
{
    FMessenger* messenger = instance();
    // A null object withdraws nothing, unlike postedCount, where null stands for all objects.
    return messenger != nullptr && object != nullptr ? messenger->dropPosted(object) : 0;
}

int32_t FMessenger::postedCount(const CmObject* object)
{
    FMessenger* messenger = instance();
    if (messenger == nullptr)
        return 0;
    if (object == nullptr)
        return messenger->posted_.size();
    int32_t count = 0;
    CmIteratorRef it(messenger->posted_.makeIterator());
    while (it && !it->isDone()) {
        if (static_cast<CmAssociation*>(it->next())->getKey() == object)
            ++count;
    }
    return count;
}
