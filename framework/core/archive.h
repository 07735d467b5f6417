#pragma once
// The object archive (FArchive): turns a graph of CmObjects into bytes on an FStream and back.
// Every class writes and reads its own fields in its write and read operations through the
// archive's stream(); the archive adds a header with the table of the classes used, object
// references (an object met twice is written once, later occurrences are back-references by
// index, null is a reference of its own), a data size in front of every object, and two-pass
// writing (a counter measures everything first, then the header and data are written).
//
// The rooted form (FArchiveFormat), all numbers in the stream's byte order:
//   int32 magic 0x61526348, int32 length of the whole archive in bytes (from the magic to the
//   end of the root's data), int32 class count, per class: string name, int32 data size of
//   its first object (-1 when unknown), int16 class version; then the root, either as a
//   reference (writeRoot/readRoot) or as the root's own data (writeContents/readContents).
// A reference is a 16-bit tag: 0xFFFE null; 0xFFFF followed by the int32 index of an earlier
// object (non-null objects counted in order of first occurrence, from 0); otherwise the
// first occurrence of an object of class (tag & 0x7FFF): with bit 15 clear an int32 data size
// follows, then the object's data (its nested references inline); with bit 15 set the class
// entry's size stands for the data size.
//
// How a class stores itself: write(archive) writes its fields through archive.stream() and
// its sub-objects through writeObjectRef, and answers !hasError(); read(archive) reads the
// same fields in the same order (classVersion() tells which layout an older writer used),
// sub-objects through readObjectRef, and answers !hasError(). write must produce the same
// bytes in both passes. A count read from the stream is checked with readCount, so damaged
// data cannot make a reader loop or allocate beyond what the stream still holds.
//
// Reading outside data is safe: each object is read through a window (FReadStream) of its
// data size nested in the window of the object around it, so no read passes an object's end;
// nesting is bounded by kMaxDepth; damaged counts, indices and class names give null or
// false, never a crash. While a top-level read runs, the archive holds one reference of its
// own to every shared object it has read, so a reader that drops an object cannot leave a
// dangling entry behind; when the top-level read ends those references are returned and the
// objects can no longer be reached by back-reference. A back-reference to an object that is
// not reference-counted (a plain CmObject) cannot be shared safely and fails.
//
// An archive object also serves as a plain carrier of a stream: readObject and writeObject
// call an object's read or write directly, without header or references.

#include <cstdint>
#include <unordered_map>
#include <vector>
#include "framework/core/array.h"
#include "framework/core/object.h"
#include "framework/core/stream.h"

class FClass;

// Constants of the rooted archive format.
struct FArchiveFormat {
    static constexpr int32_t kMagic = 0x61526348;     // bytes 48 63 52 61 little-endian
    static constexpr int32_t kOldMagic = 0x41726368;  // the older header, still recognised
    static constexpr uint16_t kNullTag = 0xFFFE;
    static constexpr uint16_t kBackTag = 0xFFFF;
    static constexpr uint16_t kSizeFromClassBit = 0x8000;
    static constexpr uint16_t kClassIndexMask = 0x7FFF;
    static constexpr int32_t kMaxClasses = 0x7FFF;    // class indices are 15 bits
};

// One class of an archive: its name, the data size of its first object and its version.
class FClassEntry : public CmObject {
    CM_DECLARE_CLASS(FClassEntry, CmObject)
public:
    // No name, size -1, version 0, index -1.
    FClassEntry();
    // An entry read from an archive: owns a copy of name (null stays null); index -1.
    FClassEntry(const char* name, int32_t size, int16_t version);
    // An entry made while writing: points at the class's static name (not owned).
    FClassEntry(int16_t index, const char* staticName, int16_t version);
    FClassEntry(const FClassEntry& other);
    FClassEntry& operator=(const FClassEntry&) = delete;
    ~FClassEntry() override;

    // Never null: an entry without a name answers an empty text.
    const char* name() const;
    int32_t size() const { return size_; }
    void setSize(int32_t size) { size_ = size; }
    int16_t version() const { return version_; }
    int16_t index() const { return index_; }
    bool ownsName() const { return ownsName_; }

private:
    char* name_;      // owned when ownsName_, else the class's static name; may be null
    bool ownsName_;
    int32_t size_;    // bytes of the first object's data; -1 until measured
    int16_t version_;
    int16_t index_;   // class index when writing; -1 for entries read from an archive
};

// One object met by the archive.
class FObjectEntry : public CmObject {
    CM_DECLARE_CLASS(FObjectEntry, CmObject)
public:
    enum State : int8_t { kNotWritten = 0, kMetAgain = 1, kWritten = 2 };

    FObjectEntry();
    FObjectEntry(CmObject* object, FClassEntry* classEntry);
    FObjectEntry(const FObjectEntry& other);
    FObjectEntry& operator=(const FObjectEntry&) = delete;
    ~FObjectEntry() override;

    // True when other is an entry of the same object.
    bool isEqual(const CmObject* other) const override;

    CmObject* object() const { return object_; }
    void setObject(CmObject* object) { object_ = object; }
    FClassEntry* classEntry() const { return classEntry_; }
    void setClassEntry(FClassEntry* entry) { classEntry_ = entry; }
    int32_t dataSize() const { return dataSize_; }
    void setDataSize(int32_t size) { dataSize_ = size; }
    int8_t state() const { return state_; }
    void setState(int8_t state) { state_ = state; }

private:
    CmObject* object_;         // not owned
    FClassEntry* classEntry_;  // not owned: an entry of the archive's class table
    int32_t dataSize_;         // bytes of the object's data; 0 until measured
    int8_t state_;             // State
};

class FArchive {
public:
    // Deepest nesting of objects inside objects that the archive writes or reads.
    static constexpr int32_t kMaxDepth = 256;

    // writing: true for an archive that writes with references. The stream is not owned.
    // One archive object either writes or reads references: once its table holds the
    // objects of one direction, reference operations of the other direction fail.
    FArchive(FStream& stream, bool writing);
    FArchive(const FArchive&) = delete;
    FArchive& operator=(const FArchive&) = delete;
    // Destroys the tables; the objects read are not affected.
    virtual ~FArchive();

    // The current stream: the real one, the counter while measuring, or the window of the
    // object being read.
    FStream* stream() const { return stream_; }
    FStream* realStream() const { return realStream_; }
    bool isWriting() const { return writing_; }
    // 1 once a reference could not be read, resolved or written; never cleared.
    int16_t hasError() const { return error_; }
    // The version stored for the class of the object now reading itself; 0 otherwise.
    int16_t classVersion() const { return classVersion_; }

    // The carrier form: the object's own write or read with this archive.
    FArchive& writeObject(CmObject& object);
    FArchive& readObject(CmObject& object);

    // Writes a reference and, at the first occurrence, the object's data. Outside the
    // passes of writeRoot/writeContents (nothing measured) it writes nothing. False when
    // nothing was written for a non-null object: its write failed, or it was not measured.
    bool writeObjectRef(CmObject* object, int flag = 0);
    // Reads a reference: a new object (one reference for the caller), an earlier one (one
    // more reference), or null for null and on every failure. The class name is not
    // compared with anything: the caller tests the result's class itself.
    CmObject* readObjectRef(const char* className = nullptr, int flag = 0);

    // A whole archive whose root is a reference to root (may be null); false on failure.
    bool writeRoot(CmObject* root);
    // A whole archive whose root is root's own data; false on failure.
    bool writeContents(CmObject& root);
    // Reads an archive written by writeRoot: the root (one reference for the caller) or null.
    CmObject* readRoot(const char* className = nullptr);
    // Reads an archive written by writeContents into root: the result of root's read; false
    // when the header is not an archive header.
    bool readContents(CmObject& root);
    // The bytes writeRoot and writeContents would write, without writing; -1 when the
    // root's write fails.
    int32_t measureRoot(CmObject* root);
    int32_t measureContents(CmObject& root);

    // For readers that drop an object they read (a container refusing an element, a read
    // that fails after it took some): gives back that reference with releaseRead, with what
    // the object holds. While a read runs this waits until the top-level read has ended
    // and returned the archive's own references, so that the counts are the holders' own
    // and a back-reference still finds the object.
    void releaseAfterRead(CmObject* object);

    // For readers of counts: reads an int32 count into count and checks it against the bytes
    // the current stream still holds, each item taking at least bytesPerItem bytes (at
    // least 1). False, and count 0, for a failed read, a negative count or one the remaining
    // bytes cannot hold.
    bool readCount(int32_t& count, int32_t bytesPerItem);
    // Bytes the current stream can still deliver (for a window, what is left of it and of
    // every stream below it); INT32_MAX when the stream cannot tell.
    int32_t bytesLeft() const;

    // The steps of the rooted operations, usable on their own.
    // Writes the header with the class table in index order.
    void writeHeader(int32_t length);
    // Reads a header into the class table, which it replaces. Recognises the byte order of
    // the magic and sets the stream's swap flag to match. length: the archive's length.
    bool readHeader(int32_t& length);
    // The class entry for an object (null: the null class), made and added when new; null
    // when the class table is full.
    FClassEntry* classEntryFor(CmObject* object);
    // Writes the reference of an entry (tag, then back index or data size).
    void writeReference(FObjectEntry& entry);
    // Reads one reference into entry: state kWritten with the object for a back-reference,
    // kNotWritten with the class entry and data size for a first occurrence, object and class
    // null for null. False (and the error flag) when it cannot be read or resolved.
    bool readReference(FObjectEntry& entry);

private:
    class ReadScope;
    // One writing or measuring pass over the root, by reference or by contents.
    bool writePass(CmObject* root, bool byReference);
    // keep: the tables keep what the pass registered, for the writing pass that follows.
    bool measure(CmObject* root, bool byReference, int32_t& length, bool keep);
    bool writeRooted(CmObject* root, bool byReference);
    // Reads the header and the root inside a window of the archive's length.
    bool readRooted(CmObject* contents, CmObject*& root);
    bool measureObject(CmObject* object);
    bool writeMeasured(CmObject* object);
    // Writing tables back to the sizes they had, for an object whose write failed.
    void rollBack(int32_t objects, int32_t classes, int16_t classCounter, FClassEntry* nullClass);
    bool addObjectEntry(FObjectEntry* entry);
    FObjectEntry* objectEntryAt(int32_t index) const;
    FClassEntry* classEntryAt(int32_t index) const;
    // Reading: clears the entries from index on, returning the references held for them.
    void retireFrom(int32_t index);
    void fail() { error_ = 1; }

    FStream* stream_;           // current stream; not owned
    FStream* realStream_;       // the stream given at construction; not owned
    bool writing_;
    int16_t classVersion_;
    int16_t classCounter_;      // next class index to hand out when writing
    CmArray classTable_;        // FClassEntry, in index order; owned
    CmArray objectTable_;       // FObjectEntry, in order of first occurrence; owned
    FClassEntry* nullClass_;    // the class entry of null references when writing
    bool counting_;             // true during the measuring pass
    int16_t error_;
    int32_t depth_;             // objects now being written or read inside each other
    int32_t readsActive_;       // read operations now running inside each other
    int32_t liveFrom_;          // reading: the first table entry of the read now running
    std::vector<CmObject*> dropped_;  // references given back when the top-level read ends
    // Writing: the object table's position of each object, and the class entry of each
    // class record, so that large archives need no linear searches.
    std::unordered_map<const CmObject*, int32_t> objectIndex_;
    std::unordered_map<const FClass*, FClassEntry*> classIndex_;
};
