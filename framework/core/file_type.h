#pragma once
// FFileType: what kind of data a file or stream holds, as a four-character type code, two
// file-name extensions and a description ("Wave File"). Every stream and every path carries
// one by value. The extensions are kept without the dot and always in lower case (A to Z
// become a to z when stored), so comparing them needs no case rule. A type is known when
// either extension is set.
//
// The class also keeps two program-wide registries, both singly linked lists in the order of
// registration (FFileTypeList): the known types, which findByExtension searches, and the
// detectors, which detect asks in turn about the first bytes of a file. Nothing registers
// into them by itself; they live for the whole run, are used on the user-interface thread
// only, and are emptied at exit.

#include <cstdint>
#include <new>
#include "framework/core/string.h"

// A singly linked list of values in the order they were appended; it owns its nodes.
template <class T>
class FFileTypeList {
public:
    struct Node {
        T value;
        Node* next;
    };

    FFileTypeList() = default;
    FFileTypeList(const FFileTypeList&) = delete;
    FFileTypeList& operator=(const FFileTypeList&) = delete;
    ~FFileTypeList() { clear(); }

    // Appends a copy; false (the list unchanged) when memory runs out.
    bool append(const T& value)
    {
        Node* node = new (std::nothrow) Node{value, nullptr};
        if (node == nullptr)
            return false;
        if (last_ != nullptr)
            last_->next = node;
        else
            first_ = node;
        last_ = node;
        ++count_;
        return true;
    }
    void clear()
    {
        while (first_ != nullptr) {
            Node* next = first_->next;
            delete first_;
            first_ = next;
        }
        last_ = nullptr;
        count_ = 0;
    }
    const Node* first() const { return first_; }
    int32_t count() const { return count_; }

private:
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    int32_t count_ = 0;
};

class FFileType;

// Looks at the first count bytes of a file and answers the type they show, or null. The
// answer must stay valid until the caller has copied it (a static type, as a rule).
using FFileTypeDetector = const FFileType* (*)(const unsigned char* bytes, int32_t count);

class FFileType : public CmObject {
    CM_DECLARE_CLASS(FFileType, CmObject)
public:
    // Empty: no code, no extensions, no description.
    FFileType();
    // The first four characters of code become the type code (zero bytes after a shorter
    // text; null gives no code); the extensions are stored in lower case. Null texts are
    // empty.
    FFileType(const char* code, const char* extension, const char* extension2 = nullptr,
              const char* description = nullptr);
    FFileType(const FFileType& other);
    FFileType& operator=(const FFileType& other);
    ~FFileType() override;

    // Four characters, the first in the lowest byte; 0 = no code.
    uint32_t typeCode() const { return typeCode_; }
    void setTypeCode(uint32_t code) { typeCode_ = code; }
    // The code of the first four characters of a text (0 for null).
    static uint32_t codeOf(const char* text);

    const CmString& extension() const { return extension_; }
    void setExtension(const char* text);
    const CmString& extension2() const { return extension2_; }
    void setExtension2(const char* text);
    const CmString& description() const { return description_; }
    void setDescription(const char* text);

    // Either extension is set.
    bool isKnown() const;
    // True when both codes are nonzero and equal. Otherwise, when both first extensions are
    // set, whether they are equal; when that answers false and both second extensions are
    // set, whether those are equal. So types of different codes still match by extension.
    static bool matches(const FFileType& a, const FFileType& b);
    bool matches(const FFileType& other) const { return matches(*this, other); }

    // int32 type code, then the extension, the second extension and the description as
    // strings. Reading keeps the extensions in lower case.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;


    // Appends a copy to the known types; false when memory runs out.
    static bool registerType(const FFileType& type);
    // The first known registered type that matches a type made of (text as code, text,
    // text, no description); null for none and for a null text. The answer lives until the
    // registries are emptied.
    static const FFileType* findByExtension(const char* text);
    // Appends a detector; false for null and when memory runs out.
    static bool registerDetector(FFileTypeDetector detector);
    // The first non-null answer of the detectors in registration order; null for none.
    static const FFileType* detect(const void* bytes, int32_t count);
    // Empties both registries (also done at exit).
    static void clearRegistries();

private:
    uint32_t typeCode_;       // four characters, first in the lowest byte; 0 = none
    CmString extension_;      // without the dot, lower case
    CmString extension2_;     // lower case
    CmString description_;
};
