#pragma once
// The converter: the registry of ways to turn objects into bytes of a file type and back
// (file filters) and objects of one class into objects of another (object filters). Drag and
// drop and the clipboard read dropped files and clipboard text into objects through it.
//
// One converter is current at a time; every converter made by a constructor (not by clone)
// becomes it. The program makes one by static initialisation, and its start-up hook adds the
// text filter, which reads and writes a CmString as plain bytes of the type "TEXT" ("txt").
// A converter owns the filters added to it: it releases each one when it goes. Failures are
// false or null results; nothing is reported.

#include <cstdint>
#include "framework/core/file_type.h"
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"

class CmIterator;
class FStream;

// Reads objects of one class from a stream of one file type and writes them to such a stream.
class UFileFilter : public FShared {
    CM_DECLARE_CLASS(UFileFilter, FShared)
public:
    // No stream, an empty file type and an empty class name.
    UFileFilter();
    // Copies the file type and the class name (null: empty).
    UFileFilter(FStream* stream, const char* className, const FFileType& fileType);
    UFileFilter(const UFileFilter& other);
    ~UFileFilter() override;

    // The archive operations stay reachable beside the filter's own read and write.
    using FShared::read;
    using FShared::write;
    // Fills the object from the stream.
    virtual bool read(CmObject* object);
    virtual bool canRead();
    // Writes the object to the stream.
    virtual bool write(CmObject* object);
    virtual bool canWrite();
    virtual FFileType* fileType();
    virtual const char* className();
    // The stream of the next read or write; not owned, kept afterwards.
    virtual void setStream(FStream* stream);

    FStream* stream() const { return stream_; }

private:
    FStream* stream_;
    FFileType fileType_;
    CmString className_;
};

// A CmString as plain bytes of the file type "TEXT" with the extension "txt".
class UTextFilter : public UFileFilter {
    CM_DECLARE_CLASS(UTextFilter, UFileFilter)
public:
    explicit UTextFilter(FStream* stream = nullptr);
    UTextFilter(const UTextFilter& other) = default;
    ~UTextFilter() override;

    // Appends every byte up to the end of the stream to the string; a zero byte cuts the rest
    // of its 255-byte chunk. False unless the object is a kind of "CmString".
    bool read(CmObject* object) override;
    bool canRead() override;
    // Writes the string's characters without the terminating zero. False unless the object
    // is a kind of "CmString" and holds characters.
    bool write(CmObject* object) override;
    bool canWrite() override;
};

// Converts objects of a source class into objects of a target class.
class UObjectFilter : public FShared {
    CM_DECLARE_CLASS(UObjectFilter, FShared)
public:
    UObjectFilter();
    // Null names are empty.
    UObjectFilter(const char* sourceClassName, const char* targetClassName);
    UObjectFilter(const UObjectFilter& other);
    ~UObjectFilter() override;

    virtual const char* sourceClassName();
    virtual const char* targetClassName();
    virtual bool canConvert(CmObject* object);
    // A new object of the target class, owned by the caller; null here.
    virtual CmObject* convert(CmObject* object);

private:
    CmString sourceClassName_;
    CmString targetClassName_;
};

class UConverter : public CmObject {
    CM_DECLARE_CLASS(UConverter, CmObject)
public:
    // Becomes the current converter.
    UConverter();
    // The same filters in the same order, each with a reference of its own; does not become
    // the current converter.
    UConverter(const UConverter& other);
    UConverter& operator=(const UConverter&) = delete;
    // Releases every filter; a converter that was current leaves no current converter.
    ~UConverter() override;

    // The current converter (the static one unless another was made later); may be null.
    static UConverter* current();
    static void setCurrent(UConverter* converter);

    // The start-up hook's work: a text filter without stream on the current converter. True.
    static bool addStandardFilters();

    // Appends the filter and takes over the caller's reference; false for null.
    bool addFileFilter(UFileFilter* filter);
    // Removes the first filter equal to it without releasing it.
    bool removeFileFilter(UFileFilter* filter);
    // A new iterator over the file filters; the caller deletes it.
    CmIterator* makeFileFilterIterator() const;
    bool addObjectFilter(UObjectFilter* filter);
    bool removeObjectFilter(UObjectFilter* filter);
    CmIterator* makeObjectFilterIterator() const;

    // The first file filter of the class (and, with a type, whose type matches it), or else
    // the first whose file type matches the type; null when none passes.
    UFileFilter* findFileFilter(const char* className, FFileType* type) const;
    bool canRead(FFileType* type) const;
    bool canRead(FFileType* type, const char* className) const;
    bool canWrite(CmObject* object) const;
    bool canWrite(CmObject* object, FFileType* type) const;
    // A new object of the class filled from the stream by the filter of the stream's file
    // type; the caller owns it. Null (and nothing left over) when any step fails.
    CmObject* readObject(FStream* stream, const char* className) const;
    bool writeObject(CmObject* object, FStream* stream) const;
    // A new owning list of copies of the file types the object can be written as, in filter
    // order; null instead of an empty list. The caller deletes the list.
    CmLinkedList* fileTypesFor(CmObject* object) const;

    // The first object filter from the object's exact class to a kind of className that can
    // convert the object; null when none.
    UObjectFilter* findObjectFilter(CmObject* object, const char* className) const;
    bool canConvert(CmObject* object, const char* className) const;
    // A new object owned by the caller, or null.
    CmObject* convert(CmObject* object, const char* className) const;

private:
    bool canReadThroughObjectFilters(FFileType* type, const char* className, bool found) const;
    bool canWriteThroughObjectFilters(CmObject* object, FFileType* type, bool found) const;

    CmLinkedList objectFilters_;  // UObjectFilter, registration order, mode 0 while alive
    CmLinkedList fileFilters_;    // UFileFilter, registration order, mode 0 while alive
};
