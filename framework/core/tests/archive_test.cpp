/*
 * Checks that objects written through FArchive come back the same and that damaged bytes are
 * refused. Small helper classes with chosen write and read behaviour are built into object graphs,
 * turned into a byte vector by writeRootBytes or writeContentsBytes, often patched at a computed
 * offset, and read back through readRootBytes or a ByteSource. The root form stores the top object
 * as a reference with its class, while the contents form stores only its data into an object the
 * caller supplies. Reference counts are part of what is checked, so the tests release by hand
 * whatever no container owns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/array.h"
#include "framework/core/association.h"
#include "framework/core/binary_tree.h"
#include "framework/core/bit_set.h"
#include "framework/core/btree.h"
#include "framework/core/byte_buffer.h"
#include "framework/core/class_registry.h"
#include "framework/core/date.h"
#include "framework/core/dictionary.h"
#include "framework/core/dlinked_list.h"
#include "framework/core/id_linked_list.h"
#include "framework/core/linked_list.h"
#include "framework/core/memory_stream.h"
#include "framework/core/stack_queue.h"
#include "framework/core/string.h"
#include "framework/core/time.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A one-letter class whose data is one int32.
class Q : public FShared {
    CM_DECLARE_CLASS(Q, FShared)
public:
    Q() = default;
    explicit Q(int32_t v) : value(v) {}
    bool write(FArchive& archive) override
    {
        return archive.stream()->putLong(value) && !archive.hasError();
    }
    bool read(FArchive& archive) override
    {
        return archive.stream()->getLong(value) && !archive.hasError();
    }
    int32_t value = 0;
};
CM_DEFINE_CLASS(Q, 0);

// A shared node: a number and any number of children (null allowed), one reference held to
// each. Remembers the class version it was read with.
class AtNode : public FShared {
    CM_DECLARE_CLASS(AtNode, FShared)
public:
    AtNode() = default;
    explicit AtNode(int32_t v) : value(v) {}
    // A copy takes the number only. The children are left out because each entry in the list
    // stands for one reference, and copying the pointers without addRef would release them twice.
    AtNode(const AtNode& other) : FShared(other), value(other.value) {}
    ~AtNode() override { clear(); }

    // Takes over the caller's reference.
    AtNode* add(CmObject* child)
    {
        children.push_back(child);
        return this;
    }
    // Holds one more reference to child.
    AtNode* share(CmObject* child)
    {
        // The extra reference must be taken first, because add takes over a reference and clear
        // later releases one for each entry in the list.
        child->addRef();
        return add(child);
    }
    void clear()
    {
        // The list is swapped out before any release. In a cycle a release can end in this node's
        // own destructor, which calls clear again and must find an empty list; the loop then
        // touches only the local vector.
        std::vector<CmObject*> held;
        held.swap(children);
        for (CmObject* child : held)
            if (child != nullptr)
                child->release();
    }

    bool write(FArchive& archive) override
    {
        FStream& stream = *archive.stream();
        stream.writeLong(value);
        stream.writeInt(int32_t(children.size()));
        // A null child is written as a reference too, so the stored count matches the number of
        // references. Writing stops at the first child that is refused, and the node then reports
        // failure itself.
        for (CmObject* child : children)
            if (!archive.writeObjectRef(child))
                return false;
        return !archive.hasError();
    }
    bool read(FArchive& archive) override
    {
        seenVersion = archive.classVersion();
        int32_t count = 0;
        // The smallest reference is a null, which takes two bytes in the archive; that is the 2
        // given with the count. Three children announced with no bytes left therefore make the
        // read fail before the loop starts.
        if (!archive.stream()->getLong(value) || !archive.readCount(count, 2))
            return false;
        // Each reference read brings one count of its own, which the list keeps and clear gives
        // back. Children read before an error stay in the list and go with the node. A null is
        // stored as it comes, so positions match those written.
        for (int32_t i = 0; i < count && !archive.hasError(); ++i)
            children.push_back(archive.readObjectRef("CmObject"));
        return !archive.hasError();
    }

    int32_t value = 0;
    // Stays -1 until a read has run, which tells an unread node from one read with version 0.
    int16_t seenVersion = -1;
    std::vector<CmObject*> children;
};
// The 2 is the class version that goes into the class table; ReaderSeesTheStoredClassVersion and
// the hand-written chainArchive both depend on it.
CM_DEFINE_CLASS(AtNode, 2);

// Writes a number and its child, then reports failure.
class AtFailing : public FShared {
    CM_DECLARE_CLASS(AtFailing, FShared)
public:
    AtFailing() = default;
    ~AtFailing() override
    {
        if (child != nullptr)
            child->release();
    }
    bool write(FArchive& archive) override
    {
        archive.stream()->writeLong(7);
        // The child is written before the failure is reported, so the archive has already taken
        // note of it as an object and must undo that along with the bytes.
        archive.writeObjectRef(child);
        return false;
    }
    bool read(FArchive&) override { return false; }
    CmObject* child = nullptr;
};
CM_DEFINE_CLASS(AtFailing, 0);

// Holds one object and writes a null reference in its place when the object cannot be
// written.
class AtOptional : public FShared {
    CM_DECLARE_CLASS(AtOptional, FShared)
public:
    AtOptional() = default;
    explicit AtOptional(CmObject* o) : object(o) {}
    ~AtOptional() override
    {
        if (object != nullptr)
            object->release();
    }
    bool write(FArchive& archive) override
    {
        // A refused reference does not set the archive's error, so the object can go on and put a
        // null in its place. Without that second call the reader would find no reference here and
        // take the following bytes for one.
        if (!archive.writeObjectRef(object))
            archive.writeObjectRef(nullptr);
        return !archive.hasError();
    }
    bool read(FArchive& archive) override
    {
        object = archive.readObjectRef();
        return !archive.hasError();
    }
    CmObject* object = nullptr;
};
CM_DEFINE_CLASS(AtOptional, 0);

// A plain (not counted) object with one number.
class AtPlain : public CmObject {
    CM_DECLARE_CLASS(AtPlain, CmObject)
public:
    bool write(FArchive& archive) override { return archive.stream()->putLong(value); }
    bool read(FArchive& archive) override { return archive.stream()->getLong(value); }
    int32_t value = 5;
};
CM_DEFINE_CLASS(AtPlain, 0);

// Writes two numbers and reads only the first.
class AtShort : public FShared {
    CM_DECLARE_CLASS(AtShort, FShared)
public:
    bool write(FArchive& archive) override
    {
        // The second number is never read back, so a reader that relied on the object's read to
        // reach the end of the data would stop four bytes short.
        archive.stream()->writeLong(first).writeLong(0x0BADBAD0);
        return true;
    }
    bool read(FArchive& archive) override { return archive.stream()->getLong(first); }
    int32_t first = 0;
};
CM_DEFINE_CLASS(AtShort, 0);

Bytes bytesOf(const FMemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

// A swap of 1 writes the archive in the other byte order, and a null root is allowed. A failed
// write is reported but does not stop the test, so the caller still gets whatever bytes the stream
// holds.
Bytes writeRootBytes(CmObject* root, int16_t swap = 0)
{
    FMemoryStream stream;
    stream.setSwapBytes(swap);
    FArchive archive(stream, true);
    EXPECT_TRUE(archive.writeRoot(root));
    return bytesOf(stream);
}

Bytes writeContentsBytes(CmObject& root)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    EXPECT_TRUE(archive.writeContents(root));
    return bytesOf(stream);
}

// A read-only stream over a copy of the bytes (so that reads past the end fail as they do
// on outside data).
class ByteSource {
public:
    explicit ByteSource(Bytes bytes)
        : bytes_(std::move(bytes)), stream_(bytes_.empty() ? nullptr : bytes_.data(),
                                            int32_t(bytes_.size()))
    {
    }
    FMemoryStream& stream() { return stream_; }

private:
    // Must be declared before stream_: members are initialised in declaration order, and the
    // stream is set up over this vector's block. The vector is not changed afterwards, as a
    // reallocation would leave the stream pointing at freed memory.
    Bytes bytes_;
    FMemoryStream stream_;
};

// The root carries one reference that the test has to release, and is null after a failed read.
// The error is the archive's flag, 0 or 1, and the position is where the stream stood after the
// read.
struct ReadResult {
    CmObject* root = nullptr;
    int16_t error = 0;
    int32_t position = 0;
};

// The archive and its stream are gone when this returns, so the counts a test sees afterwards no
// longer include references the archive held during the read.
ReadResult readRootBytes(const Bytes& bytes)
{
    ByteSource source(bytes);
    FArchive archive(source.stream(), false);
    ReadResult result;
    result.root = archive.readRoot();
    result.error = archive.hasError();
    result.position = source.stream().tell();
    return result;
}

// Offset of the first occurrence of pattern in bytes; fails the test when absent.
size_t find(const Bytes& bytes, const Bytes& pattern)
{
    // An absent pattern does not end the test: the result is then the size of the bytes, past any
    // valid index. Callers choose values that occur first at the place they mean, such as
    // 0x51515151.
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    EXPECT_NE(at, bytes.end());
    return size_t(at - bytes.begin());
}

Bytes le32(int32_t v)
{
    // The shifts work on the unsigned value, so negative numbers give their two's complement
    // bytes: -1 becomes four bytes of FF.
    const auto u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// Overwrites four bytes in place and does not grow the vector, so at + 4 must not pass its end.
void put32(Bytes& bytes, size_t at, int32_t v)
{
    const Bytes b = le32(v);
    std::copy(b.begin(), b.end(), bytes.begin() + std::ptrdiff_t(at));
}

std::string textOf(const CmObject* object)
{
    // The cast gives null both for a null object and for one of another class, so a comparison
    // fails with a readable text instead of a crash.
    const auto* text = dynamic_cast<const CmString*>(object);
    return text != nullptr ? text->getText() : std::string("<not a string>");
}

// ---- format ----

TEST(Archive, WritesTheDocumentedBytesForOneObject)
{
    // The length of 34 adds up as 12 for the header, 12 for the class entry (4 + 2 for the name, 4
    // for the size, 2 for the version), 2 for the tag, 4 for the data size and 4 for the data.
    Q q(0x11223344);
    const Bytes bytes = writeRootBytes(&q);
    const Bytes expected = {
        0x48, 0x63, 0x52, 0x61,  // magic
        34, 0, 0, 0,             // length of the whole archive
        1, 0, 0, 0,              // one class
        2, 0, 0, 0, 'Q', 0,      // its name
        4, 0, 0, 0,              // size of its first object
        0, 0,                    // version
        0, 0,                    // tag: first occurrence of class 0
        4, 0, 0, 0,              // data size
        0x44, 0x33, 0x22, 0x11,  // the data
    };
    EXPECT_EQ(bytes, expected);

    ReadResult read = readRootBytes(bytes);
    ASSERT_NE(read.root, nullptr);
    ASSERT_TRUE(read.root->isA("Q"));
    EXPECT_EQ(static_cast<Q*>(read.root)->value, 0x11223344);
    // One reference means that the caller is the only holder once the archive is gone; a higher
    // count here would be a leak.
    EXPECT_EQ(read.root->refCount(), 1);
    EXPECT_EQ(read.position, 34);
    read.root->release();
}

TEST(Archive, MeasuresExactlyWhatItWrites)
{
    auto* root = (new AtNode(1))->add(new CmString("abc"))->add(nullptr)->add(new Q(3));
    FMemoryStream stream;
    FArchive archive(stream, true);
    // Measured before anything is written. The later comparison with the stream's size also shows
    // that measuring put no bytes on the stream, since they would be counted there.
    const int32_t measured = archive.measureRoot(root);
    EXPECT_TRUE(archive.writeRoot(root));
    EXPECT_EQ(measured, stream.size());

    // This stream already holds the first archive, so the measure must cover the new archive alone
    // and not what lies before it.
    FArchive other(stream, true);
    EXPECT_EQ(other.measureContents(*root), writeContentsBytes(*root).size());
    root->release();
}

TEST(Archive, ContentsRootHasNoReferenceAfterTheClassTable)
{
    Q q(0x01020304);
    const Bytes bytes = writeContentsBytes(q);
    // The root is no reference, so its class is not in the table: the 12 bytes of the
    // header with no class, then the four data bytes at once.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), Bytes({4, 3, 2, 1}));

    ByteSource source(bytes);
    FArchive archive(source.stream(), false);
    Q target;
    EXPECT_TRUE(archive.readContents(target));
    EXPECT_EQ(target.value, 0x01020304);
}

TEST(Archive, SharedObjectIsWrittenOnceAndComesBackShared)
{
    auto* shared = new Q(9);
    // The reference from new goes to the first entry and share takes a second one, so releasing
    // the root frees the shared object exactly once.
    auto* root = (new AtNode(1))->add(shared)->share(shared);
    const Bytes bytes = writeRootBytes(root);
    root->release();

    // The second occurrence is a back-reference to object 1 (the root is 0).
    const size_t data = find(bytes, le32(9));
    // After the four data bytes of the 9 only the second child is left: the tag FF FF, which marks
    // a back-reference, and the index 1 as an int32.
    EXPECT_EQ(Bytes(bytes.begin() + std::ptrdiff_t(data) + 4, bytes.end()),
              Bytes({0xFF, 0xFF, 1, 0, 0, 0}));

    ReadResult read = readRootBytes(bytes);
    ASSERT_NE(read.root, nullptr);
    auto* node = static_cast<AtNode*>(read.root);
    ASSERT_EQ(node->children.size(), 2u);
    EXPECT_EQ(node->children[0], node->children[1]);
    // Two references for two entries: a back-reference has to add a count, or the node's clear
    // would release the object once too often.
    EXPECT_EQ(node->children[0]->refCount(), 2);
    read.root->release();
}

TEST(Archive, NullReferenceDoesNotCountAsAnObject)
{
    auto* shared = new Q(4);
    AtNode root(0);
    root.add(nullptr)->add(shared)->share(shared);
    const Bytes bytes = writeContentsBytes(root);
    // By contents the root is not an object: after FE FF the first object has index 0.
    const size_t null = find(bytes, {0xFE, 0xFF});
    // Counted from the end: 2 bytes for the null tag itself, 10 for the first Q (tag 2, data size
    // 4, data 4) and 6 for the back-reference.
    EXPECT_EQ(null, bytes.size() - 2 - 10 - 6);
    EXPECT_EQ(Bytes(bytes.end() - 6, bytes.end()), Bytes({0xFF, 0xFF, 0, 0, 0, 0}));

    ByteSource source(bytes);
    FArchive archive(source.stream(), false);
    AtNode read;
    ASSERT_TRUE(archive.readContents(read));
    ASSERT_EQ(read.children.size(), 3u);
    EXPECT_EQ(read.children[0], nullptr);
    ASSERT_NE(read.children[1], nullptr);
    EXPECT_EQ(read.children[1], read.children[2]);
    EXPECT_EQ(static_cast<Q*>(read.children[1])->value, 4);
}

TEST(Archive, CycleRoundTrips)
{
    auto* root = new AtNode(1);
    // The node now has a count of 2, one for the test and one for its own entry. A release alone
    // would leave it holding itself, so clear has to come first, here and after the read.
    root->share(root);
    const Bytes bytes = writeRootBytes(root);
    root->clear();
    root->release();

    ReadResult read = readRootBytes(bytes);
    ASSERT_NE(read.root, nullptr);
    auto* node = static_cast<AtNode*>(read.root);
    ASSERT_EQ(node->children.size(), 1u);
    // The back-reference to index 0 lies inside the root's own data, so the reader must have the
    // object on its list before that object's read has finished.
    EXPECT_EQ(node->children[0], node);
    EXPECT_EQ(node->refCount(), 2);
    node->clear();
    node->release();
}

TEST(Archive, ReaderSeesTheStoredClassVersion)
{
    auto* root = new AtNode(1);
    Bytes bytes = writeRootBytes(root);
    root->release();
    ReadResult read = readRootBytes(bytes);
    ASSERT_NE(read.root, nullptr);
    EXPECT_EQ(static_cast<AtNode*>(read.root)->seenVersion, 2);
    read.root->release();

    // An archive of an older writer: version 1 in the class table.
    const size_t name = find(bytes, {'A', 't', 'N', 'o', 'd', 'e', 0});
    // The name takes 7 bytes with its zero and the size of the first object 4 more, so this is the
    // low byte of the version. The high byte is already 0, and the stored version goes from 2 to
    // 1.
    bytes[name + 7 + 4] = 1;
    read = readRootBytes(bytes);
    ASSERT_NE(read.root, nullptr);
    EXPECT_EQ(static_cast<AtNode*>(read.root)->seenVersion, 1);
    read.root->release();
}

TEST(Archive, ArchiveOfTheOtherByteOrderReadsBack)
{
    // Bits 0 and 39 fall into different 32-bit words: 39 is 32 + 7, so the second word is 0x80.
    // Swapping the bytes of either word would show. The node gets a clone because it releases its
    // children, which a local object does not allow.
    CmBitSet bits(40);
    bits.set(0);
    bits.set(39);
    auto* root = (new AtNode(0x01020304))->add(bits.clone())->add(new CmString("xy"));
    const Bytes bytes = writeRootBytes(root, 1);
    root->release();
    // The magic comes out reversed, and from that the reader learns the byte order; the stream
    // below is left at its normal setting.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), Bytes({0x61, 0x52, 0x63, 0x48}));
    // The words of a bit set stay little-endian inside a big-endian archive.
    const size_t size = find(bytes, {0, 0, 0, 40});
    EXPECT_EQ(Bytes(bytes.begin() + std::ptrdiff_t(size) + 4,
                    bytes.begin() + std::ptrdiff_t(size) + 12),
              Bytes({1, 0, 0, 0, 0x80, 0, 0, 0}));

    ByteSource source(bytes);
    FArchive archive(source.stream(), false);
    CmObject* read = archive.readRoot();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(source.stream().swapBytes(), 0);  // the caller's setting is back
    auto* node = static_cast<AtNode*>(read);
    EXPECT_EQ(node->value, 0x01020304);
    ASSERT_EQ(node->children.size(), 2u);
    ASSERT_TRUE(node->children[0]->isA("CmBitSet"));
    EXPECT_TRUE(*static_cast<CmBitSet*>(node->children[0]) == bits);
    EXPECT_EQ(textOf(node->children[1]), "xy");
    read->release();
}

// ---- several archives, partial readers ----

TEST(Archive, ReaderThatReadsLessEndsAfterTheArchive)
{
    // Three archives and a single mark lie one after the other in this stream. Each read has to
    // stop exactly at the end of its own archive, or the next one starts in the wrong place.
    FMemoryStream stream;
    {
        AtShort shortOne;
        shortOne.first = 11;
        Q q(12);
        FArchive writer(stream, true);
        ASSERT_TRUE(writer.writeRoot(&shortOne));
        ASSERT_TRUE(writer.writeContents(q));
        ASSERT_TRUE(writer.writeContents(q));
    }
    stream.putChar('!');
    stream.rewind();

    FArchive reader(stream, false);
    // The object's read takes 4 of its 8 data bytes. The archive itself must skip the other four,
    // or the contents read that follows would meet them instead of a magic.
    CmObject* first = reader.readRoot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<AtShort*>(first)->first, 11);
    first->release();
    for (int i = 0; i < 2; ++i) {
        Q q;
        EXPECT_TRUE(reader.readContents(q));
        EXPECT_EQ(q.value, 12);
    }
    char mark = 0;
    // Reading the mark shows that the last archive ended at its stored length, neither short nor
    // over.
    EXPECT_TRUE(stream.getChar(mark));
    EXPECT_EQ(mark, '!');
}

TEST(Archive, OlderHeaderIsRecognisedAndSkipped)
{
    // magic, length of what follows the header, one class, one more int32, then the class
    // entry: "Q", an unsigned 16-bit and two signed 16-bit values; then 4 bytes of data.
    Bytes bytes = {0x68, 0x63, 0x72, 0x41};
    for (const Bytes& part : {le32(4), le32(1), le32(0), le32(2), Bytes{'Q', 0, 1, 0, 2, 0, 3, 0},
                              le32(77), Bytes{'!'}})
        bytes.insert(bytes.end(), part.begin(), part.end());

    ByteSource source(bytes);
    FArchive archive(source.stream(), false);
    Q q;
    EXPECT_TRUE(archive.readContents(q));
    EXPECT_EQ(q.value, 77);
    // The bytes are 28 for the header with its class entry, 4 for the data and 1 for the mark, 33
    // in all. The reader stops at 32 and leaves the mark unread.
    EXPECT_EQ(source.stream().tell(), int32_t(bytes.size()) - 1);

    // By reference its objects cannot be resolved.
    bytes.insert(bytes.begin() + 32, {0, 0, 4, 0, 0, 0});
    put32(bytes, 4, 10);
    ReadResult read = readRootBytes(bytes);
    EXPECT_EQ(read.root, nullptr);
    EXPECT_EQ(read.error, 1);
}

// ---- writing failures ----

TEST(Archive, WriteRefOutsideTheTwoPassesWritesNothing)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    Q q(1);
    // An object's write calls this while writeRoot or writeContents is running; called by itself
    // it has no class table or object list to work with, so it must refuse and leave the stream
    // empty.
    EXPECT_FALSE(archive.writeObjectRef(&q));
    EXPECT_EQ(stream.size(), 0);
}

TEST(Archive, ObjectWhoseWriteFailsLeavesNoTrace)
{
    auto* inner = new Q(21);
    auto* failing = new AtFailing;
    // Three holders share the inner object: the failing object has the reference from new, the
    // first node entry takes over the one added here, and share takes a third.
    failing->child = inner;
    inner->addRef();
    auto* root = (new AtNode(1))->add(new AtOptional(failing))->add(inner)->share(inner);
    // The inner object is first met inside the failing one, whose bytes are dropped. It must then
    // be written in full at the next place, since a back-reference would point at an object that
    // is not in the archive.
    const Bytes bytes = writeRootBytes(root);
    root->release();

    ReadResult read = readRootBytes(bytes);
    ASSERT_NE(read.root, nullptr);
    // Ending at the last byte shows that the stored lengths do not count the dropped bytes.
    EXPECT_EQ(read.position, int32_t(bytes.size()));
    auto* node = static_cast<AtNode*>(read.root);
    ASSERT_EQ(node->children.size(), 3u);
    ASSERT_TRUE(node->children[0]->isA("AtOptional"));
    EXPECT_EQ(static_cast<AtOptional*>(node->children[0])->object, nullptr);
    ASSERT_NE(node->children[1], nullptr);
    EXPECT_EQ(static_cast<Q*>(node->children[1])->value, 21);
    EXPECT_EQ(node->children[1], node->children[2]);
    read.root->release();

    FMemoryStream stream;
    FArchive archive(stream, true);
    AtFailing alone;
    EXPECT_FALSE(archive.writeRoot(&alone));
    // Nothing reaches the stream although the object's write put out a number and a null reference
    // before it reported failure.
    EXPECT_EQ(stream.size(), 0);
}

TEST(Archive, StreamThatCannotTakeTheArchiveFails)
{
    // The same kind of archive takes 34 bytes in the first test, so a fixed block of 20 cannot
    // hold it.
    char block[20];
    FMemoryStream stream(block, int32_t(sizeof block));
    FArchive archive(stream, true);
    Q q(1);
    EXPECT_FALSE(archive.writeRoot(&q));
    EXPECT_EQ(archive.hasError(), 1);
}

TEST(Archive, NestingBeyondTheLimitIsRefusedWhenWriting)
{
    auto* root = new AtNode(0);
    AtNode* last = root;
    for (int i = 0; i < FArchive::kMaxDepth + 5; ++i) {
        auto* next = new AtNode(i);
        // Each node hands its only reference to the one before, so releasing the root at the end
        // frees the whole chain, also after the refused write.
        last->add(next);
        last = next;
    }
    FMemoryStream stream;
    FArchive archive(stream, true);
    EXPECT_FALSE(archive.writeRoot(root));
    root->release();
}

// ---- damaged and hostile input ----

// An archive of many kinds of object: a node holding a string, an array, a null, a
// back-reference, a bit set, a buffer and a dictionary.
Bytes richArchive()
{
    auto* text = new CmString("abc");
    auto* array = new CmArray(4, 2);
    array->setOwnsObjects(true);
    array->add(new CmString("e1"));
    array->add(new Q(2));
    auto* dict = new CmDictionary;
    dict->setOwnsObjects(true);
    dict->addPair(new CmString("k"), new CmString("v"));
    CmBitSet bits(70);
    // Bit 65 lies in the third 32-bit word, so the archive carries a set of more than two words
    // with a bit in the last one.
    bits.set(65);
    const char raw[] = "buffer";
    // The text is listed twice, with a null and an array between, so its back-reference has to
    // skip over the array's own elements. The buffer takes 6 bytes, without the zero that ends the
    // C text.
    auto* root = (new AtNode(1))->add(text)->add(array)->add(nullptr)->share(text)
                     ->add(bits.clone())->add(new CmBuffer(raw, 6))->add(dict);
    Bytes bytes = writeRootBytes(root);
    root->release();
    return bytes;
}

TEST(Archive, EveryTruncationFailsCleanly)
{
    const Bytes bytes = richArchive();
    // The whole archive has to read first; otherwise each shorter one could fail for a reason that
    // has nothing to do with the cut.
    ReadResult whole = readRootBytes(bytes);
    ASSERT_NE(whole.root, nullptr);
    whole.root->release();
    for (size_t n = 0; n < bytes.size(); ++n) {
        ReadResult read = readRootBytes(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
        EXPECT_EQ(read.root, nullptr) << "cut after " << n << " bytes";
        if (read.root != nullptr)
            read.root->release();
        // A failed read may stop early but must not leave the position beyond the bytes that
        // exist.
        EXPECT_LE(read.position, int32_t(n));
    }
}

TEST(Archive, DamagedCountsFailWithoutAllocating)
{
    // A fixed-size array with a growth step that marks where its counts are.
    auto* array = new CmArray(2, 0);
    array->setOwnsObjects(true);
    array->add(new CmString("a"));
    array->add(new CmString("b"));
    const Bytes good = writeRootBytes(array);
    array->release();
    CmArray marked(2, 0x5A5A5A);
    const Bytes markedBytes = writeRootBytes(&marked);
    const size_t growth = find(markedBytes, le32(0x5A5A5A));

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // The fixed offsets are those of the header: 4 is the archive's length, 8 the class count and
    // 12 the name length of the first class. A length of 3 is less than the header itself takes.
    const std::vector<Case> cases = {
        {"class count", [](Bytes& b) { put32(b, 8, 0x7FFFFFFF); }},
        {"negative class count", [](Bytes& b) { put32(b, 8, -1); }},
        {"class name length", [](Bytes& b) { put32(b, 12, 0x7FFFFFF0); }},
        {"element count", [growth](Bytes& b) { put32(b, growth + 6, 0x7FFFFFFF); }},
        {"negative element count", [growth](Bytes& b) { put32(b, growth + 6, -5); }},
        {"ownership mode", [growth](Bytes& b) { b[growth + 4] = 9; }},
        {"data size", [growth](Bytes& b) { put32(b, growth - 4, 0x7FFFFFFF); }},
        {"archive length", [](Bytes& b) { put32(b, 4, 3); }},
    };
    for (const Case& c : cases) {
        // Each case damages a new copy, so that one change does not hide the effect of the next.
        Bytes bytes = good;
        c.damage(bytes);
        ReadResult read = readRootBytes(bytes);
        EXPECT_EQ(read.root, nullptr) << c.what;
        if (read.root != nullptr)
            read.root->release();
    }

    // The counts of bit sets and buffers are checked before their blocks are made.
    CmBitSet bits(40);
    Bytes bitBytes = writeContentsBytes(bits);
    // The count of 40 bits is followed by two words of 4 bytes each, so it starts 12 bytes before
    // the end.
    put32(bitBytes, bitBytes.size() - 12, 0x7FFFFFF0);
    CmBuffer buffer("abcd", 4);
    Bytes bufferBytes = writeContentsBytes(buffer);
    put32(bufferBytes, bufferBytes.size() - 12, -16);
    {
        ByteSource source(bitBytes);
        FArchive archive(source.stream(), false);
        CmBitSet read(3);
        EXPECT_FALSE(archive.readContents(read));
        // The target started with 3 bits and must still have them: a refused count leaves the old
        // set in place.
        EXPECT_EQ(read.size(), 3);
    }
    {
        ByteSource source(bufferBytes);
        FArchive archive(source.stream(), false);
        CmBuffer read;
        EXPECT_FALSE(archive.readContents(read));
        EXPECT_EQ(read.size(), 0u);
    }
}

TEST(Archive, BadMagicReadsOnlyTheMagic)
{
    Bytes bytes = writeRootBytes(nullptr);
    bytes[0] = 'P';
    ReadResult read = readRootBytes(bytes);
    EXPECT_EQ(read.root, nullptr);
    EXPECT_EQ(read.position, 4);
    // Bytes that do not start with a known magic give a null root without setting the error,
    // unlike damage found inside an archive.
    EXPECT_EQ(read.error, 0);
}

TEST(Archive, ClassIndexOutOfRangeSetsTheErrorForGood)
{
    auto* root = (new AtNode(1))->add(new Q(0x51515151))->add(new CmString("s"));
    Bytes bytes = writeRootBytes(root);
    root->release();
    const size_t data = find(bytes, le32(0x51515151));
    ASSERT_EQ(bytes[data - 6], 1);  // the tag of class 1 ("Q") of three classes
    // The four bytes before the data are its size and the two before that the tag, so this is the
    // tag's low byte. With classes 0 to 2 in the table, 5 names none.
    bytes[data - 6] = 5;

    ByteSource source(bytes);
    FArchive archive(source.stream(), false);
    EXPECT_EQ(archive.readRoot(), nullptr);
    EXPECT_EQ(archive.hasError(), 1);
    // Whatever follows now reads as a failure too.
    EXPECT_EQ(archive.readObjectRef(), nullptr);
    EXPECT_EQ(archive.hasError(), 1);
}

TEST(Archive, BackReferencesThatCannotBeResolvedFail)
{
    // A plain object has one holder: the reader cannot hand it out twice.
    auto* plain = new AtPlain;
    auto* root = (new AtNode(1))->add(plain)->add(plain);
    Bytes bytes = writeRootBytes(root);
    // The node would release the plain object once for each entry, but it has no count and can go
    // only once, so one entry is taken out first.
    root->children.pop_back();
    root->release();
    ReadResult read = readRootBytes(bytes);
    EXPECT_EQ(read.root, nullptr);
    EXPECT_EQ(read.error, 1);

    // An index past the objects read so far.
    auto* q = new Q(0x42424242);
    root = (new AtNode(1))->add(q)->share(q);
    bytes = writeRootBytes(root);
    root->release();
    ASSERT_EQ(Bytes(bytes.end() - 6, bytes.end()), Bytes({0xFF, 0xFF, 1, 0, 0, 0}));
    // The last four bytes are the index of the back-reference. Only the root (0) and the Q (1)
    // have been read by then, so 7 is out of range.
    put32(bytes, bytes.size() - 4, 7);
    read = readRootBytes(bytes);
    EXPECT_EQ(read.root, nullptr);
    EXPECT_EQ(read.error, 1);
}

TEST(Archive, UnknownClassGivesNullAndTheArchiveGoesOn)
{
    auto* kept = new AtNode(8);
    auto* root = (new AtNode(1))->add(new Q(3))->add(kept)->share(kept);
    Bytes bytes = writeRootBytes(root);
    root->release();
    // The name's length is part of the pattern, so the match is the entry in the class table; the
    // letter follows those four bytes.
    const size_t name = find(bytes, {2, 0, 0, 0, 'Q', 0});
    bytes[name + 4] = 'q';  // no class of that name

    ReadResult read = readRootBytes(bytes);
    ASSERT_NE(read.root, nullptr);
    EXPECT_EQ(read.error, 0);
    // The reader steps over the unknown object by its stored data size, which is why it can still
    // reach the end and report no error.
    EXPECT_EQ(read.position, int32_t(bytes.size()));
    auto* node = static_cast<AtNode*>(read.root);
    ASSERT_EQ(node->children.size(), 3u);
    EXPECT_EQ(node->children[0], nullptr);
    ASSERT_NE(node->children[1], nullptr);
    EXPECT_EQ(static_cast<AtNode*>(node->children[1])->value, 8);
    // The unknown object kept its place: the back-reference finds the right object.
    EXPECT_EQ(node->children[2], node->children[1]);
    read.root->release();
}

// A chain of nested nodes written by hand: each holds the next, the last holds nothing.
Bytes chainArchive(int depth)
{
    // The chain is built from the inside out, because each node stores the size of the data it
    // encloses. The innermost takes 8 bytes and each further node adds 14: number, count, tag and
    // size. A depth of 2 gives 36 bytes of data and 3 nested nodes.
    Bytes data = {};
    for (const Bytes& part : {le32(depth), le32(0)})
        data.insert(data.end(), part.begin(), part.end());
    for (int i = depth - 1; i >= 0; --i) {
        Bytes outer;
        for (const Bytes& part : {le32(i), le32(1), Bytes{0, 0}, le32(int32_t(data.size()))})
            outer.insert(outer.end(), part.begin(), part.end());
        outer.insert(outer.end(), data.begin(), data.end());
        data.swap(outer);
    }
    Bytes bytes = {0x48, 0x63, 0x52, 0x61};
    const Bytes name = {7, 0, 0, 0, 'A', 't', 'N', 'o', 'd', 'e', 0};
    // The sum is 12 for the header, 11 for the name with its length, 6 for the first object's size
    // and the version, 6 for the root's tag and data size, then the data. At depth 0 that makes
    // 43.
    const int32_t length = 12 + int32_t(name.size()) + 6 + 6 + int32_t(data.size());
    for (const Bytes& part : {le32(length), le32(1), name, le32(-1), Bytes{2, 0}, Bytes{0, 0},
                              le32(int32_t(data.size())), data})
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

TEST(Archive, NestingIsBoundedWhenReading)
{
    // This depth gives exactly kMaxDepth nested nodes, the root included, and must still be read;
    // the second archive goes 51 nodes past that.
    ReadResult read = readRootBytes(chainArchive(FArchive::kMaxDepth - 1));
    ASSERT_NE(read.root, nullptr);
    read.root->release();

    read = readRootBytes(chainArchive(FArchive::kMaxDepth + 50));
    EXPECT_EQ(read.root, nullptr);
    EXPECT_EQ(read.error, 1);
}

TEST(Archive, ObjectReadingPastItsDataGetsZerosOnly)
{
    // A node announcing 3 children in a data size that holds only its two numbers.
    Bytes bytes = chainArchive(0);
    put32(bytes, bytes.size() - 4, 3);
    // Three null references are placed after the end of the archive, just what the count asks for.
    // A reader that did not keep the object within its data size would take them and succeed.
    bytes.insert(bytes.end(), {0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF});
    ReadResult read = readRootBytes(bytes);
    EXPECT_EQ(read.root, nullptr);
    // The position is the end of the archive proper, so the six bytes added behind it were not
    // consumed.
    EXPECT_EQ(read.position, int32_t(bytes.size()) - 6);
}

// ---- the core classes ----

struct ContainerCase {
    const char* name;
    // Makes a new container each time, since a case is run for both ownership modes and once more
    // for its class name. The caller releases what it gets.
    std::function<CmContainer*()> make;
    bool pairs;
};

TEST(Archive, EveryContainerRoundTripsWithModeAndOrder)
{
    const std::vector<ContainerCase> cases = {
        {"CmArray", [] { return new CmArray(8, 4); }, false},
        {"fixed CmArray", [] { return new CmArray(3, 0); }, false},
        {"CmLinkedList", [] { return new CmLinkedList; }, false},
        {"CmDLinkedList", [] { return new CmDLinkedList; }, false},
        {"CmStack", [] { return new CmStack; }, false},
        {"CmQueue", [] { return new CmQueue; }, false},
        {"CmBinaryTree", [] { return new CmBinaryTree; }, false},
        {"CmBTree", [] { return new CmBTree; }, false},
        {"CmDictionary", [] { return new CmDictionary; }, true},
        {"CmBTreeDictionary", [] { return new CmBTreeDictionary; }, true},
    };
    for (const ContainerCase& c : cases) {
        for (const bool owns : {false, true}) {
            CmContainer* container = c.make();
            container->setOwnsObjects(owns);
            // Remembers each element, because a container that does not own them leaves them to
            // the test. An owning one frees them on release, after which these pointers must not
            // be used.
            std::vector<CmObject*> held;
            for (const char* text : {"alpha", "beta", "gamma"}) {
                CmObject* element = new CmString(text);
                if (c.pairs) {
                    CmObject* value = new CmString((std::string(text) + "!").c_str());
                    held.push_back(element);
                    held.push_back(value);
                    // addPair is called on the concrete dictionary types, so the cast decides
                    // which of the two this one is.
                    if (auto* dict = dynamic_cast<CmDictionary*>(container))
                        dict->addPair(element, value);
                    else
                        static_cast<CmBTreeDictionary*>(container)->addPair(element, value);
                } else {
                    container->add(element);
                    held.push_back(element);
                }
            }
            const Bytes bytes = writeRootBytes(container);
            container->release();
            for (CmObject* element : held)
                if (!owns)
                    element->release();

            ReadResult read = readRootBytes(bytes);
            ASSERT_NE(read.root, nullptr) << c.name;
            auto* back = static_cast<CmContainer*>(read.root);
            CmContainer* kind = c.make();
            EXPECT_STREQ(back->className(), kind->className()) << c.name;
            kind->release();
            EXPECT_EQ(back->ownsObjects(), owns) << c.name;
            std::vector<std::string> texts;
            CmIteratorRef it(back->makeIterator());
            while (!it->isDone()) {
                CmObject* element = it->next();
                if (c.pairs) {
                    auto* pair = static_cast<CmAssociation*>(element);
                    // Walking a dictionary gives its pairs, and each must name the new dictionary
                    // as its maker, not be a loose pair taken from the archive.
                    EXPECT_EQ(pair->madeBy(), back) << c.name;
                    texts.push_back(textOf(pair->getKey()) + "=" + textOf(pair->getValue()));
                    // In the referencing mode the objects the reader made belong to the caller, so
                    // they are released here once their text has been copied. The container does
                    // not free them later.
                    if (!owns) {
                        pair->getKey()->release();
                        pair->getValue()->release();
                    }
                } else {
                    texts.push_back(textOf(element));
                    if (!owns)
                        element->release();
                }
            }
            // The texts are added in sorted order, so containers that keep the order of adding and
            // those that sort share the same expected result.
            const std::vector<std::string> expected =
                c.pairs ? std::vector<std::string>{"alpha=alpha!", "beta=beta!", "gamma=gamma!"}
                        : std::vector<std::string>{"alpha", "beta", "gamma"};
            EXPECT_EQ(texts, expected) << c.name << (owns ? " owning" : " referencing");
            back->release();
        }
    }
}

TEST(Archive, ContainerWithABrokenThirdReferenceGivesBackTheTwoBefore)
{
    CmArray array(4, 4);
    array.setOwnsObjects(true);
    for (const char* text : {"aaa", "bbb", "ccc"})
        array.add(new CmString(text));
    Bytes bytes = writeContentsBytes(array);
    const size_t third = find(bytes, {4, 0, 0, 0, 'c', 'c', 'c', 0});
    // The match is the start of the third string's data, its length of 4 with the zero byte. Six
    // bytes earlier is the tag, and 77 is far beyond the classes in the table.
    bytes[third - 6] = 77;

    ByteSource source(bytes);
    FArchive archive(source.stream(), false);
    CmArray read;
    EXPECT_FALSE(archive.readContents(read));
    // The first two strings were read without trouble, yet the failed read must give them back
    // instead of leaving a partly filled array.
    EXPECT_EQ(read.count(), 0);
    EXPECT_TRUE(read.ownsObjects());
}

// Counts its live instances, so that a test sees what a read leaves behind.
class AtCounted : public FShared {
    CM_DECLARE_CLASS(AtCounted, FShared)
public:
    AtCounted() { ++live; }
    // The copy has to count as well, because the destructor takes one off for every instance,
    // however it was made.
    AtCounted(const AtCounted& other) : FShared(other) { ++live; }
    ~AtCounted() override { --live; }
    bool write(FArchive&) override { return true; }
    bool read(FArchive&) override { return true; }
    static inline int live = 0;
};
CM_DEFINE_CLASS(AtCounted, 0);

// Writes nothing and refuses to read.
class AtUnreadable : public CmObject {
    CM_DECLARE_CLASS(AtUnreadable, CmObject)
public:
    bool write(FArchive&) override { return true; }
    bool read(FArchive&) override { return false; }
};
CM_DEFINE_CLASS(AtUnreadable, 0);

TEST(Archive, AFailedOrRefusingReadLeavesNothingItMade)
{
    // A list of two counted objects, a pair of two more, a shared one twice, then an object
    // that cannot be read: read as the root, and by its contents into every container kind
    // of the list's form (an array has a field of its own before it).
    Bytes failing;
    Bytes rooted;
    {
        auto* shared = new AtCounted;
        auto* pair = new CmAssociation(new AtCounted, new AtCounted);
        CmLinkedList list;
        list.setOwnsObjects(true);
        list.add(new AtCounted);
        list.add(new AtCounted);
        list.add(pair);
        list.add(shared);
        // The list owns its elements and releases the shared one for each of its two entries, so
        // it needs a second reference.
        shared->addRef();
        list.add(shared);
        list.add(new AtUnreadable);
        failing = writeContentsBytes(list);
        rooted = writeRootBytes(&list);
        // A pair does not release its key and value. This has to happen before the block ends, as
        // the owning list then frees the pair and the pointer is no longer valid.
        pair->getKey()->release();
        pair->getValue()->release();
    }
    // All the objects made for writing are gone at this point, so any count above 0 further down
    // comes from a read.
    ASSERT_EQ(AtCounted::live, 0);

    EXPECT_EQ(readRootBytes(rooted).root, nullptr);
    EXPECT_EQ(AtCounted::live, 0) << "a failed root read";
    const std::vector<std::function<CmContainer*()>> kinds = {
        [] { return new CmLinkedList; }, [] { return new CmDLinkedList; }, [] { return new CmBinaryTree; },
        [] { return new CmBTree; },      [] { return new CmDictionary; },  [] { return new CmBTreeDictionary; },
        [] { return new CmIDLinkedList; },
    };
    for (size_t k = 0; k < kinds.size(); ++k) {
        CmContainer* root = kinds[k]();
        ByteSource source(failing);
        FArchive archive(source.stream(), false);
        EXPECT_FALSE(archive.readContents(*root)) << "container kind " << k;
        EXPECT_EQ(root->count(), 0);
        root->release();
        EXPECT_EQ(AtCounted::live, 0) << "container kind " << k;
    }

    // A list read whole, holding itself, a pair and a counted object, inside a list whose
    // read fails: the inner list goes too, with all it holds, although the archive held it
    // while the read ran and it holds itself.
    {
        auto* inner = new CmLinkedList;
        auto* pair = new CmAssociation(new AtCounted, new AtCounted);
        auto* counted = new AtCounted;
        inner->add(pair);
        inner->add(counted);
        inner->add(inner);
        CmLinkedList outer;
        outer.add(inner);
        outer.add(new AtUnreadable);
        rooted = writeRootBytes(&outer);
        // These lists do not own their elements, so each is let go by hand: the unreadable object
        // through the iterator, then the pair's key and value, the pair and the counted object.
        // removeAll comes first, so the inner list no longer holds itself or anything about to be
        // freed.
        CmIteratorRef o(outer.makeIterator());
        o->next();
        delete o->next();
        inner->removeAll();
        pair->getKey()->release();
        pair->getValue()->release();
        delete pair;
        counted->release();
        inner->release();
    }
    ASSERT_EQ(AtCounted::live, 0);
    EXPECT_EQ(readRootBytes(rooted).root, nullptr);
    EXPECT_EQ(AtCounted::live, 0) << "a list read whole inside a failed one";

    // The pair alone, refused by a list of links: it goes with its key and value.
    CmLinkedList pairs;
    pairs.setOwnsObjects(true);
    pairs.add(new CmAssociation(new AtCounted, new AtCounted));
    const Bytes refused = writeContentsBytes(pairs);
    // The pair is fetched back through the iterator to release its key and value; the pair itself
    // goes with the owning list at the end of the test.
    CmIteratorRef p(pairs.makeIterator());
    auto* pair = static_cast<CmAssociation*>(p->next());
    pair->getKey()->release();
    pair->getValue()->release();
    ASSERT_EQ(AtCounted::live, 0);
    ByteSource source(refused);
    FArchive archive(source.stream(), false);
    CmIDLinkedList links;
    // A refused element is not a failed read: the list answers true and stays empty, and the
    // reader has to dispose of the pair.
    EXPECT_TRUE(archive.readContents(links));
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(AtCounted::live, 0) << "a refused pair";
}

TEST(Archive, DictionaryKeepsAPairWithoutValueAndDropsRefusedPairs)
{
    CmDictionary dict;
    dict.setOwnsObjects(true);
    dict.addPair(new CmString("key1"), nullptr);
    dict.addPair(new CmString("key2"), new Q(1));
    Bytes bytes = writeContentsBytes(dict);
    {
        ByteSource source(bytes);
        FArchive archive(source.stream(), false);
        CmDictionary read;
        ASSERT_TRUE(archive.readContents(read));
        EXPECT_EQ(read.count(), 2);
        CmString probe("key1");
        // The value alone cannot tell a pair without a value from a missing key, as both would
        // give null. Finding the pair first settles that the key is there. The probe is another
        // object with the same text, so the lookup goes by content.
        ASSERT_NE(read.associationFor(&probe), nullptr);
        EXPECT_EQ(read.valueFor(&probe), nullptr);
    }
    // The second key made equal to the first: that pair is refused and goes with its key
    // and value (the leak checker of the sanitizer build sees any that stay).
    bytes[find(bytes, {'k', 'e', 'y', '2'}) + 3] = '1';
    ByteSource source(bytes);
    FArchive archive(source.stream(), false);
    CmDictionary read;
    ASSERT_TRUE(archive.readContents(read));
    EXPECT_EQ(read.count(), 1);
    EXPECT_TRUE(read.ownsObjects());
}

TEST(Archive, ValueClassesRoundTrip)
{
    CmBitSet bits(70);
    bits.set(3);
    bits.set(69);
    bits.setSize(70);
    const char raw[] = {1, 2, 3, 4, 5};
    CmBuffer buffer(raw, 5);
    // The length is now 3 in a buffer made with 5 bytes, so the length has to be stored and read
    // as a value of its own.
    buffer.setLength(3);
    CmDate date;
    CmTime time;
    CmString empty;
    CmString text("some text");
    CmAssociation pair(new CmString("key"), new Q(6));

    // Uses the contents form, so the target is an object that already exists and a test can see
    // what the read does to its earlier state.
    auto roundTrip = [](CmObject& object, CmObject& target) {
        ByteSource source(writeContentsBytes(object));
        FArchive archive(source.stream(), false);
        return archive.readContents(target);
    };
    CmBitSet bitsBack;
    ASSERT_TRUE(roundTrip(bits, bitsBack));
    EXPECT_TRUE(bitsBack == bits);
    CmBuffer bufferBack;
    ASSERT_TRUE(roundTrip(buffer, bufferBack));
    EXPECT_TRUE(bufferBack.equals(buffer));
    EXPECT_EQ(bufferBack.length(), 3u);
    // The targets for the date and the time are made from a given number and not by default, so
    // that equality with the default-made source comes from the read.
    CmDate dateBack(uint32_t(1));
    ASSERT_TRUE(roundTrip(date, dateBack));
    EXPECT_TRUE(dateBack.isEqual(&date));
    CmTime timeBack(uint32_t(1));
    ASSERT_TRUE(roundTrip(time, timeBack));
    EXPECT_TRUE(timeBack.isEqual(&time));
    CmString emptyBack("old");
    ASSERT_TRUE(roundTrip(empty, emptyBack));
    EXPECT_EQ(std::string(emptyBack.getText()), "old");  // a stored 0 keeps the old text
    const Bytes emptyBytes = writeContentsBytes(empty);
    EXPECT_EQ(Bytes(emptyBytes.end() - 4, emptyBytes.end()), Bytes({0, 0, 0, 0}));
    CmString textBack;
    ASSERT_TRUE(roundTrip(text, textBack));
    EXPECT_EQ(std::string(textBack.getText()), "some text");
    CmAssociation pairBack;
    ASSERT_TRUE(roundTrip(pair, pairBack));
    EXPECT_EQ(textOf(pairBack.getKey()), "key");
    ASSERT_NE(pairBack.getValue(), nullptr);
    EXPECT_EQ(static_cast<Q*>(pairBack.getValue())->value, 6);
    // Both pairs leave their key and value to the test, the ones made here as well as the ones the
    // reader made.
    for (CmAssociation* p : {&pair, &pairBack}) {
        p->getKey()->release();
        p->getValue()->release();
    }
}

TEST(Archive, PairWithoutKeyFailsAndKeepsNothing)
{
    CmAssociation pair(nullptr, new Q(1));
    // Writing accepts a pair without a key; the refusal comes only when it is read.
    ByteSource source(writeContentsBytes(pair));
    FArchive archive(source.stream(), false);
    CmAssociation back;
    EXPECT_FALSE(archive.readContents(back));
    EXPECT_EQ(back.getKey(), nullptr);
    // The stored value must not stay behind in the pair after the failure, since nobody would
    // release it: the test frees only the one it made itself.
    EXPECT_EQ(back.getValue(), nullptr);
    pair.getValue()->release();
}

}  // namespace
