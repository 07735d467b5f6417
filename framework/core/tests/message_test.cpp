/*
 * Exercises messages that carry a numeric id and an ordered list of integer or object attributes.
 * A name is only an input: message_name_id turns it into a number, and both the message and its
 * attribute keys go by that number. Values go in through addInt and addObject and are read back by
 * name, then the tests copy, assign, share and delete messages to see who deletes which object.
 * The deletes are observed through MsgPayload::live, a count shared by the tests, so each of them
 * compares it with a value taken at its own start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include "framework/core/class_registry.h"
#include "framework/core/message.h"

namespace {

// Counts the live instances, so that a test sees every delete (and a double one under the
// sanitizer).
class MsgPayload : public CmObject {
    CM_DECLARE_CLASS(MsgPayload, CmObject)
public:
    MsgPayload() { ++live; }
    // A copy has to count as well: the destructor subtracts for every instance, so a copy made
    // without adding would leave the counter one too low when it is deleted.
    MsgPayload(const MsgPayload& other) : CmObject(other), value(other.value) { ++live; }
    ~MsgPayload() override { --live; }

    // One counter for the whole program. It is never reset, so a test reads it first and checks
    // differences from that reading.
    static inline int live = 0;
    int32_t value = 0;
};
CM_DEFINE_CLASS(MsgPayload, 0);

// The listed ids agree with id = 4 * id + byte + 5000, starting from 0 and applied once for each
// byte. "A" gives 0 + 65 + 5000 = 5065, and "AB" gives 4 * 5065 + 66 + 5000 = 25326. "B>" reaches
// the same number by 4 * 5066 + 62 + 5000.
TEST(MessageNameId, FollowsTheByteRecurrenceWithSignedBytesAndWrapping)
{
    struct Case {
        const char* name;
        int32_t id;
    };
    // The ids are written out as numbers, so a change to the recurrence shows here even if senders
    // and receivers still agree with each other. Null and the empty name both stay at the starting
    // value 0.
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"A", 5065},
        {"AB", 25326},
        {"B>", 25326},                       // another name with the same id
        {"\xE9", 4977},                      // 0xE9 counts as -23
        {"A\xE9", 25237},
        {"Wheel", 1736056},
        {"CreateRangeObjects", 1283057627},  // wraps in 32 bits
        {"SelectedPath", -1611548560},       // wraps to a negative id
    };
    for (const Case& c : cases)
        EXPECT_EQ(message_name_id(c.name), c.id) << (c.name != nullptr ? c.name : "(null)");
}

TEST(Message, IsKnownByItsNumericOrNamedId)
{
    const FMessage wheel("Wheel");
    EXPECT_TRUE(wheel.isNamed("Wheel"));
    EXPECT_TRUE(wheel.hasId(1736056));
    EXPECT_EQ(wheel.id(), 1736056);
    // Case matters because the bytes differ: 'w' is 32 above 'W', and the four later steps
    // multiply that by 256, so the id is 8192 higher.
    EXPECT_FALSE(wheel.isNamed("wheel"));
    EXPECT_FALSE(wheel.hasId(0));

    const FMessage perform(2000);
    EXPECT_TRUE(perform.hasId(2000));
    EXPECT_FALSE(perform.isNamed("Wheel"));

    // Names are not kept: a name with the same id is the same message.
    EXPECT_TRUE(FMessage("AB").isNamed("B>"));
    // The default message has id 0, the id of the empty name.
    EXPECT_TRUE(FMessage().isNamed(""));
    EXPECT_TRUE(FMessage().hasId(0));
}

TEST(Message, AttributesRoundTripAndMissingOnesReadAsZeroOrNull)
{
    // Declared before the message, and so destroyed after it: the message holds only a pointer to
    // this object.
    MsgPayload item;
    FMessage message("Navigation");
    EXPECT_TRUE(message.addInt("Direction", -3));
    // With false the object stays the sender's. True would make the message delete an object that
    // lives on the stack.
    EXPECT_TRUE(message.addObject("MenuItem", &item, false));
    EXPECT_TRUE(message.addInt("Distance", 0x7FFFFFFF));
    // A null object is stored as an attribute of its own. getObject answers null for it just as
    // for an absent name, so only the size below tells the two apart.
    EXPECT_TRUE(message.addObject("Object", nullptr, false));

    EXPECT_EQ(message.getInt("Direction"), -3);
    EXPECT_EQ(message.getInt("Distance"), 0x7FFFFFFF);
    EXPECT_EQ(message.getObject("MenuItem"), &item);
    EXPECT_EQ(message.getObject("Object"), nullptr);
    EXPECT_EQ(message.attributes().size(), 4);

    // Absent names, and a read as the other kind, answer 0 or null.
    EXPECT_EQ(message.getInt("Tag"), 0);
    EXPECT_EQ(message.getObject("Action"), nullptr);
    // The kind is checked before the value is given out: an object never reads as an integer made
    // from its pointer, and an integer never reads as a pointer.
    EXPECT_EQ(message.getInt("MenuItem"), 0);
    EXPECT_EQ(message.getObject("Direction"), nullptr);
    EXPECT_EQ(FMessage(1).getInt(""), 0);
}

TEST(Message, TheFirstAttributeOfANameDecides)
{
    // Both objects outlive the message, which is declared after them and does not own them.
    MsgPayload first, second;
    FMessage message(1001);
    // Adding a name again appends a second attribute instead of replacing the first. The lookup
    // goes from the front, so 7 hides 8.
    message.addInt("Tag", 7);
    message.addInt("Tag", 8);
    // Without the third argument the object is not owned, which is why stack objects can be passed
    // here.
    message.addObject("Type", &first);
    message.addObject("Type", &second);
    EXPECT_EQ(message.getInt("Tag"), 7);
    EXPECT_EQ(message.getObject("Type"), &first);

    // The first attribute of a name is an integer: the object after it is not reached.
    message.addInt("Container", 1);
    message.addObject("Container", &first);
    EXPECT_EQ(message.getObject("Container"), nullptr);

    // A different name with the same id reads the same attribute.
    message.addInt("AB", 12);
    EXPECT_EQ(message.getInt("B>"), 12);
}

TEST(Message, OwnedObjectsGoWithTheirAttributeAndOthersStayWithTheSender)
{
    // Read before kept is made, so kept accounts for the first of the two instances expected
    // below.
    const int before = MsgPayload::live;
    MsgPayload kept;
    {
        FMessage message(5);
        message.addObject("Object", &kept, false);
        // Ownership passes with the call: nothing in the test deletes this payload, the message
        // does so at the end of the block.
        EXPECT_TRUE(message.addObject("Type", new MsgPayload, true));
        EXPECT_EQ(MsgPayload::live, before + 2);
    }
    EXPECT_EQ(MsgPayload::live, before + 1);  // the owned one is gone, the sender's stays
}

TEST(Message, CopiesCloneEveryAttributeIntoTheirOwnList)
{
    // The expected counts build on this value: shared and owned make 2, the clone's own payload 3,
    // and the assigned message's payload 4.
    const int before = MsgPayload::live;
    MsgPayload shared;
    auto* owned = new MsgPayload;
    owned->value = 42;

    // On the heap, so that the original can be destroyed below while a message copied from it is
    // still in use.
    auto original = std::make_unique<FMessage>("ContextMenu");
    original->addInt("Modifiers", 4);
    original->addObject("ContextMenu", &shared);
    original->addObject("Type", owned, true);

    std::unique_ptr<CmObject> cloned(original->clone());
    ASSERT_NE(cloned, nullptr);
    // The exact class is asserted first because the static_cast that follows checks nothing
    // itself.
    ASSERT_TRUE(cloned->isA("FMessage"));
    auto& copy = static_cast<FMessage&>(*cloned);
    EXPECT_TRUE(copy.isNamed("ContextMenu"));
    // The copy has its own count, starting at one holder, whatever the count of the original.
    EXPECT_EQ(copy.refCount(), 1);
    EXPECT_EQ(copy.getInt("Modifiers"), 4);
    EXPECT_EQ(copy.getObject("ContextMenu"), &shared);  // the sender's object is shared
    // The owned object is cloned, so each message deletes its own.
    auto* ownedCopy = static_cast<MsgPayload*>(copy.getObject("Type"));
    ASSERT_NE(ownedCopy, nullptr);
    EXPECT_NE(ownedCopy, owned);
    EXPECT_EQ(ownedCopy->value, 42);
    EXPECT_EQ(MsgPayload::live, before + 3);

    // The lists are separate.
    copy.addInt("Tag", 1);
    // 0 means absent here: the attribute added to the copy must not show up in the original, whose
    // list still has its three entries.
    EXPECT_EQ(original->getInt("Tag"), 0);
    EXPECT_EQ(original->attributes().size(), 3);

    FMessage assigned(9);
    // This attribute has to disappear in the assignment. If the lists were joined, the 2 would
    // come first and hide the 1 that is copied in.
    assigned.addInt("Tag", 2);
    assigned = copy;
    EXPECT_TRUE(assigned.isNamed("ContextMenu"));
    EXPECT_EQ(assigned.getInt("Tag"), 1);
    EXPECT_EQ(assigned.attributes().size(), 4);
    // Assignment clones owned objects just as clone() does, so three messages now hold three
    // separate payloads beside shared.
    EXPECT_EQ(MsgPayload::live, before + 4);

    // Both sources go first. Had the assigned message kept a pointer to one of their payloads,
    // that payload would be gone now and the count lower.
    original.reset();
    cloned.reset();
    EXPECT_EQ(MsgPayload::live, before + 2);  // the assigned copy's and shared
}

TEST(MessageAttribute, CloneCopiesKeyValueAndFlag)
{
    // An attribute takes the numeric key itself, here the id of "AB", and does no name lookup.
    const FMessageAttribute number(25326, -9);
    std::unique_ptr<CmObject> numberCopy(number.clone());
    ASSERT_NE(numberCopy, nullptr);
    const auto& n = static_cast<const FMessageAttribute&>(*numberCopy);
    EXPECT_EQ(n.key(), 25326);
    EXPECT_EQ(n.intValue(), -9);
    EXPECT_FALSE(n.holdsObject());
    EXPECT_FALSE(n.owned());

    MsgPayload object;
    // The object is not owned, so the clone below must point to the very same one and must not
    // delete it.
    const FMessageAttribute reference(5065, &object, false);
    std::unique_ptr<CmObject> referenceCopy(reference.clone());
    const auto& r = static_cast<const FMessageAttribute&>(*referenceCopy);
    EXPECT_EQ(r.key(), 5065);
    EXPECT_EQ(r.object(), &object);
    EXPECT_TRUE(r.holdsObject());
    EXPECT_FALSE(r.owned());

    // Both attributes are owning and both delete their object when the test ends, so the clone
    // needs a payload of its own. Two owners of one pointer would delete it twice.
    const FMessageAttribute owning(1, new MsgPayload, true);
    std::unique_ptr<CmObject> owningCopy(owning.clone());
    EXPECT_TRUE(static_cast<const FMessageAttribute&>(*owningCopy).owned());
}

TEST(Message, ClassRecordsAndFactoriesAreRegistered)
{
    struct Case {
        const char* name;
        const char* base;
    };
    for (const Case& c : {Case{"FMessage", "FShared"}, Case{"FMessageAttribute", "CmObject"}}) {
        SCOPED_TRACE(c.name);
        const FClass* record = gClassRegistry->find(c.name);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->baseName(), c.base);
        EXPECT_EQ(record->version(), 0);
    }
    // A message from the factory arrives with one reference that belongs to the caller, so the
    // release() below deletes it.
    CmObject* made = gClassRegistry->newInstance("FMessage");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<FMessage*>(made)->hasId(0));
    EXPECT_TRUE(made->isKindOf("FShared"));
    made->release();

    // An attribute derives directly from CmObject and is not shared, so a unique_ptr may delete
    // it.
    std::unique_ptr<CmObject> attribute(gClassRegistry->newInstance("FMessageAttribute"));
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(static_cast<FMessageAttribute&>(*attribute).key(), 0);
}

TEST(Message, IsSharedAndGoesWithItsLastReference)
{
    const int before = MsgPayload::live;
    auto* message = new FMessage("Apply");
    // The payload serves as a witness: it goes exactly when the message is destroyed, which could
    // not be asked of the message itself afterwards.
    message->addObject("Object", new MsgPayload, true);
    message->addRef();
    EXPECT_EQ(message->refCount(), 2);
    message->release();
    // The first release only takes the count from 2 to 1, so message and payload are both still
    // there.
    EXPECT_EQ(MsgPayload::live, before + 1);
    message->release();
    EXPECT_EQ(MsgPayload::live, before);
}

}  // namespace
