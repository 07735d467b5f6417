#pragma once
// GPath: an entry of a tree named by the display names of the entries from the root down to
// it, joined by single backslashes ("Preferences\Audio\Ports"). The first component is the
// root's name. A folder path can be extended; a leaf path ends at an entry and appending to
// it changes nothing. Equality compares the texts only (under the program's case rule).

#include <cstdint>
#include "framework/core/object.h"
#include "framework/core/string.h"

class GPath : public FShared {
    CM_DECLARE_CLASS(GPath, FShared)
public:
    static constexpr char kSeparator = '\\';

    // The text is copied; null gives the empty text. The factory makes an empty folder path.
    explicit GPath(const char* text = nullptr, bool isFolder = true);
    GPath(const GPath& other);
    GPath& operator=(const GPath&) = delete;
    ~GPath() override;

    // Another GPath with an equal text.
    bool isEqual(const CmObject* other) const override;

    virtual bool isLeaf() const { return !folder_; }
    virtual bool isFolder() const { return folder_; }
    // Nothing on a leaf path; otherwise a backslash (unless the text is empty), the name, and
    // the folder flag as given.
    virtual void appendComponent(const char* name, bool isFolder);
    // Makes the path a folder path and cuts the text at its last backslash (a text without
    // one is kept).
    virtual void removeLastComponent();

    // The texts are equal; the folder flags are not compared.
    bool equals(const GPath& other) const;
    int32_t separatorCount() const;
    // The text after the last backslash (the whole text without one; empty for an empty text).
    void lastComponent(CmString& out) const;
    // lastComponent when this is a leaf (folder) path, answering true; else out is untouched.
    bool leafName(CmString& out) const;
    bool folderName(CmString& out) const;
    // The index-th component (0 the first); false for an empty text or beyond the last one.
    bool component(int32_t index, CmString& out) const;

    const CmString& text() const { return text_; }
    // The way the preference manager extends its category paths: a folder component.
    void append(const char* name) { appendComponent(name, true); }

private:
    CmString text_;
    bool folder_;
};
