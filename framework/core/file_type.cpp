/*
 * Holds a file's type and decides when two types count as the same, then uses that to look types
 * up by name or by content. Extensions are lowered both when set and after a read, so matches can
 * compare them exactly. findByExtension wraps its text in a probe and runs matches along the
 * registered types, while detect calls the registered functions until one answers. Both find
 * nothing until something has been registered.
 */
#include "framework/core/file_type.h"

#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(FFileType, 0);

namespace {

FFileTypeList<FFileType>& knownTypes()
{
    // Built on the first call, so a static object in another unit can already register during
    // start-up.
    static FFileTypeList<FFileType> list;
    return list;
}

FFileTypeList<FFileTypeDetector>& detectors()
{
    static FFileTypeList<FFileTypeDetector> list;
    return list;
}

void assignLower(CmString& target, const char* text)
{
    target.assign(text != nullptr ? text : "");
    target.toLower();
}

}  // namespace

FFileType::FFileType() : typeCode_(0) {}

FFileType::FFileType(const char* code, const char* extension, const char* extension2,
                     const char* description)
    : typeCode_(codeOf(code)), description_(description)
{
    setExtension(extension);
    setExtension2(extension2);
}

FFileType::FFileType(const FFileType& other)
    : CmObject(other),
      typeCode_(other.typeCode_),
      extension_(other.extension_),
      extension2_(other.extension2_),
      description_(other.description_)
{
}

FFileType& FFileType::operator=(const FFileType& other)
{
    CmObject::operator=(other);
    typeCode_ = other.typeCode_;
    extension_ = other.extension_;
    extension2_ = other.extension2_;
    description_ = other.description_;
    return *this;
}

FFileType::~FFileType() = default;

uint32_t FFileType::codeOf(const char* text)
{
    uint32_t code = 0;
    if (text == nullptr)
        return code;
    // "TEXT" gives 0x54584554: T (0x54) lands in the lowest byte and the last T in the highest.
    // The unsigned char cast stops a byte of 0x80 or more from sign-extending over the others.
    for (int i = 0; i < 4 && text[i] != '\0'; ++i)
        code |= uint32_t(static_cast<unsigned char>(text[i])) << (8 * i);
    return code;
}

void FFileType::setExtension(const char* text)
{
    assignLower(extension_, text);
}

void FFileType::setExtension2(const char* text)
{
    assignLower(extension2_, text);
}

void FFileType::setDescription(const char* text)
{
    description_.assign(text != nullptr ? text : "");
}

bool FFileType::isKnown() const
{
    return extension_.length() > 0 || extension2_.length() > 0;
}

bool FFileType::matches(const FFileType& a, const FFileType& b)
{
    // Zero means no code, so two types without one must not match here.
    if (a.typeCode_ != 0 && a.typeCode_ == b.typeCode_)
        return true;
    bool result = false;
    if (a.extension_.length() > 0 && b.extension_.length() > 0)
        result = a.extension_.equals(b.extension_);
    // Extensions are compared only slot by slot; a first extension is never held against the other
    // type's second.
    if (!result && a.extension2_.length() > 0 && b.extension2_.length() > 0)
        result = a.extension2_.equals(b.extension2_);
    return result;
}

bool FFileType::read(FArchive& archive)
{
    // Every field takes what was stored, an empty text included: a string that reads an
    // empty text would otherwise keep its old one.
    *this = FFileType();
    int32_t code = 0;
    if (archive.stream()->getLong(code))
        typeCode_ = uint32_t(code);
    extension_.read(archive);
    extension_.toLower();
    extension2_.read(archive);
    extension2_.toLower();
    description_.read(archive);
    return !archive.hasError();
}

bool FFileType::write(FArchive& archive)
{
    // Order must stay as read takes it.
    archive.stream()->putLong(int32_t(typeCode_));
    extension_.write(archive);
    extension2_.write(archive);
    description_.write(archive);
    return !archive.hasError();
}

bool FFileType::registerType(const FFileType& type)
{
    return knownTypes().append(type);
}

const FFileType* FFileType::findByExtension(const char* text)
{
    if (text == nullptr)
        return nullptr;
    // The text fills both extension slots, so it can hit either one of a registered type. A
    // leading dot is not stripped: ".wav" misses "wav".
    const FFileType probe(text, text, text);
    for (auto* node = knownTypes().first(); node != nullptr; node = node->next) {
        // A type registered with a code alone is skipped, even when its code equals the text.
        // Among duplicates the earliest registration wins.
        if (node->value.isKnown() && matches(node->value, probe))
            return &node->value;
    }
    return nullptr;
}

bool FFileType::registerDetector(FFileTypeDetector detector)
{
    return detector != nullptr && detectors().append(detector);
}

const FFileType* FFileType::detect(const void* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0)
        return nullptr;
    for (auto* node = detectors().first(); node != nullptr; node = node->next) {
        if (const FFileType* found = node->value(static_cast<const unsigned char*>(bytes), count))
            return found;
    }
    return nullptr;
}

void FFileType::clearRegistries()
{
    // Pointers handed out by findByExtension dangle after this.
    knownTypes().clear();
    detectors().clear();
}
