/*
 * Builds and takes apart path texts whose components are joined by backslashes. A path is one text
 * plus a folder flag: appending and cutting edit the text in place, and the readers scan it again
 * on each call, so no component list has to be kept in step. The flag decides whether a path can
 * grow and which of the two name readers answers.
 */
#include "framework/app/tree_path.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(GPath, 0);

GPath::GPath(const char* text, bool isFolder) : text_(text), folder_(isFolder) {}
GPath::GPath(const GPath& other) : FShared(other), text_(other.text_), folder_(other.folder_) {}
GPath::~GPath() = default;

bool GPath::isEqual(const CmObject* other) const
{
    return other != nullptr && other->isKindOf("GPath") &&
           equals(*static_cast<const GPath*>(other));
}

void GPath::appendComponent(const char* name, bool isFolder)
{
    if (!folder_)
        return;
    if (text_.length() > 0)
        text_.append("\\");
    // A null name counts as empty, but the separator is in by now, so "A" becomes "A\".
    text_.append(name != nullptr ? name : "");
    folder_ = isFolder;
}

void GPath::removeLastComponent()
{
    folder_ = true;
    const char* text = text_.getText();
    const char* cut = std::strrchr(text, kSeparator);
    if (cut != nullptr)
        text_.remove(int32_t(cut - text));
}

bool GPath::equals(const GPath& other) const { return text_.equals(other.text_); }

int32_t GPath::separatorCount() const
{
    int32_t count = 0;
    for (const char* c = text_.getText(); *c != 0; ++c)
        count += *c == kSeparator ? 1 : 0;
    return count;
}

void GPath::lastComponent(CmString& out) const
{
    const char* text = text_.getText();
    const char* cut = std::strrchr(text, kSeparator);
    out.assign(cut != nullptr ? cut + 1 : text);
}

bool GPath::leafName(CmString& out) const
{
    if (folder_)
        return false;
    lastComponent(out);
    return true;
}

bool GPath::folderName(CmString& out) const
{
    if (!folder_)
        return false;
    lastComponent(out);
    return true;
}

// Steps over index separators and copies up to the next one. In "A\B\C" index 1 skips one, starts
// at B and copies one character.
bool GPath::component(int32_t index, CmString& out) const
{
    const char* start = text_.getText();
    if (*start == 0 || index < 0)
        return false;
    for (; index > 0; --index) {
        start = std::strchr(start, kSeparator);
        if (start == nullptr)
            return false;
        ++start;
    }
    const char* end = std::strchr(start, kSeparator);
    // A length of -1 copies the rest, as the last component has no separator behind it.
    out.assign(start, end != nullptr ? int32_t(end - start) : -1);
    return true;
}
