#pragma once
// The messenger (FMessenger): the program's one switch for messages. It hands a message to a
// registered receiver at once, by receiver id or by name, or queues it for an object and
// delivers it later from the controller's idle pass, so that work can leave a running
// handler.
//
// Receivers: registerReceiver gives an object the next receiver id (ids start at 1000 and are
// never reused); an object may also stand under names, one object per name. Neither
// registration owns the object.
//
// Posted messages wait in one queue, oldest first, and deliverPosted hands them out until the
// queue is empty, including those posted meanwhile. Posting hands the messenger one reference
// to the message, which it releases after delivery, when the message is withdrawn, or at once
// when it cannot be queued. An object that goes away while messages for it wait must not be
// called: its waiting messages are withdrawn when it leaves its last registration (id or
// name), and an object that was posted to without being registered withdraws them itself.
//
// The program's messenger is made during static initialisation (or by the first use before
// that) and destroyed after the main routine returns; messages still queued then are released
// without delivery, and every operation afterwards answers its failure value. Everything here
// runs on the user-interface thread; nothing is locked. Handlers may send, post, register and
// unregister from within a delivery.

#include <cstdint>
#include "framework/core/btree.h"
#include "framework/core/dictionary.h"
#include "framework/core/message.h"
#include "framework/core/object.h"
#include "framework/core/stack_queue.h"

// The base of id-to-object records; not registered. Its kind test knows its name.
class FAssociation : public CmObject {
public:
    using ClassSelf = FAssociation;
    static constexpr const char* cmClassName = "FAssociation";

    bool isKindOf(const char* name) const override;

protected:
    FAssociation() = default;
    FAssociation(const FAssociation& other) = default;
};

// One registration: a receiver id and the object it reaches (not owned).
class FReceiver : public FAssociation {
    CM_DECLARE_CLASS(FReceiver, FAssociation)
public:
    // Takes the next receiver id; id() is -1 when the ids are exhausted.
    explicit FReceiver(CmObject* target = nullptr);
    // A receiver of the given id that takes none: the key of look-ups.
    FReceiver(int32_t id, CmObject* target);
    FReceiver(const FReceiver& other) = default;
    FReceiver& operator=(const FReceiver&) = delete;
    ~FReceiver() override;

    // Another receiver: by id, signed (1 when this id is greater); anything else by identity.
    int32_t compare(const CmObject* other) const override;

    int32_t id() const { return id_; }
    CmObject* target() const { return target_; }

private:
    int32_t id_;
    CmObject* target_;  // not owned
};

class FMessenger : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(FMessenger, CmObject)
public:
    FMessenger(const FMessenger&) = delete;
    FMessenger& operator=(const FMessenger&) = delete;
    // Releases the messages still queued, undelivered; the receivers go with their tree.
    ~FMessenger() override;

    // There is one messenger: it is not cloned (null).
    CmObject* clone() const override;

    // The program's messenger; null once it has been destroyed.
    static FMessenger* instance();

    // The new receiver id; -1 for a null object, when the ids are exhausted or memory runs
    // out. The same object may be registered more than once, under different ids.
    static int32_t registerReceiver(CmObject* object);
    // False when no receiver has that id.
    static bool unregisterReceiver(int32_t id);
    // The target's handleMessage answer; 0 when no receiver has that id.
    static int32_t send(int32_t id, FMessage& message);

    // False for a null name or object, for a name already registered (the first registration
    // stays) and when memory runs out.
    static bool registerName(const char* name, CmObject* object);
    // False when the name is not registered.
    static bool unregisterName(const char* name);
    // The handleMessage answer of the object under the name; 0 when there is none.
    static int32_t sendByName(const char* name, FMessage& message);

    // Queues (object, message) behind the messages waiting; the messenger takes over one
    // reference to the message, so a poster that keeps the message adds a reference first.
    // False for a null object or message and when memory runs out; the message is then
    // released at once (a null message: nothing).
    static bool post(CmObject* object, FMessage* message);
    // Posts to the object under the name; when there is none, releases the message and
    // answers false.
    static bool postByName(const char* name, FMessage* message);
    // Delivers the queue oldest first, then what was posted meanwhile, until it is empty:
    // each message goes to its object's handleMessage (the answer is ignored) and is then
    // released.
    static void deliverPosted();
    // Releases the messages waiting for the object, undelivered; answers how many.
    static int32_t withdraw(const CmObject* object);
    // Messages waiting (for all objects when object is null).
    static int32_t postedCount(const CmObject* object = nullptr);

private:
    FMessenger();

    FReceiver* receiverOf(int32_t id) const;
    // The held name key equal to name, or null.
    CmObject* nameKey(const char* name) const;
    // Whether the object stands under any receiver id or name.
    bool isRegistered(const CmObject* object) const;
    // Withdraws the object's messages once it has no registration left.
    void forgetIfUnregistered(const CmObject* object);
    int32_t dropPosted(const CmObject* object);

    CmBTree receivers_;        // FReceiver objects ordered by id; owned (mode 1)
    CmBTreeDictionary names_;  // CmString name -> object; mode 0, the keys are the messenger's
    CmQueue posted_;           // CmAssociation (object, message) pairs, oldest first; mode 0
};

// The program's messenger while it exists, else null.
extern FMessenger* gMessenger;
