#pragma once
// Paths: FPath, a shared path text with its file type, and FNPath, the path of the system as
// a folder text, a name and a kind, with the folder arithmetic that the file system, the
// registry access and the defaults store rely on.
//
// Path texts use Windows syntax: backslash separators and an optional drive letter with a
// colon ("C:\Songs\take.wav"); the platform layer maps them to the host. An FNPath keeps:
// - the name: the last component, held in the FPath text;
// - the folder: everything before it, without a trailing backslash ("C:" for C:\x), except
//   that the root folder of a backslash path is a single backslash ("\" for \x);
// - the kind: 0 a file, 1 a folder (also a registry key whose default value is meant), 2 no
//   meaning assigned, 3 a registry key holding one binary value.
// A root text is a backslash alone, a letter and a colon, or a letter, a colon and a
// backslash. A root is named either by its name with an empty folder (name "C:\", as
// setFullPath and toParent leave it, or "\") or by the name "." in a root folder.
//
// Limits: setFullPath takes texts of up to 1023 characters; a longer text is refused and
// leaves the path as it was. Full paths handed to the file system hold at most 259
// characters, which the platform layer checks. Paths are values, used on the user-interface
// thread only.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include "framework/core/file_type.h"
#include "framework/core/object.h"
#include "framework/core/string.h"

class FPath : public FShared {
    CM_DECLARE_CLASS(FPath, FShared)
public:
    // An empty text and an empty file type.
    FPath();
    // The given text (null is empty) and an empty file type.
    explicit FPath(const char* text);
    FPath(const FPath& other);
    FPath& operator=(const FPath& other);
    ~FPath() override;

    virtual void setPath(const char* text);
    // The path text: the whole path here, the name for an FNPath.
    virtual const CmString& pathString() const;
    // out = the text after the last dot of the last component; false (out unchanged) when it
    // has no dot.
    virtual bool getExtension(CmString& out) const;
    // out = the text cut at the last dot of its last component (a dot that starts the
    // component leaves an empty text); the whole text without a dot; true.
    virtual bool getBaseName(CmString& out) const;
    // The stored type when it is known; otherwise the registered type of the extension, or
    // the type the detectors find in the file's first 1024 bytes, is stored. When neither
    // finds one, the stored type's extensions become the path's extension in lower case.
    virtual FFileType& fileType();
    virtual void setFileType(const FFileType& type);
    // Sets the type and replaces the extension of the text by the type's first extension
    // (a dot that starts the last component is not an extension).
    virtual void changeFileType(const FFileType& type);

    // Another FPath whose text is equal under the string rules.
    bool isEqual(const CmObject* other) const override;
    // Of the text without regard to the case of a to z, so that equal paths hash alike under
    // either case rule.
    int32_t hash(int32_t modulus) const override;
    // The path text, then the file type.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

protected:
    // The search of fileType after the stored type: registered extension, then the file's
    // bytes (only a path on disk can be opened).
    void lookUpFileType();
    // The first bytes of the file, for the detectors; 0 when it cannot be read.
    virtual int32_t readLeadingBytes(unsigned char* buffer, int32_t capacity);

    CmString path_;        // the whole path, or the name of an FNPath
    FFileType fileType_;   // empty after construction
};

class FNPath : public FPath {
    CM_DECLARE_CLASS(FNPath, FPath)
public:
    enum : int16_t {
        kFile = 0,
        kFolder = 1,
        kKind2 = 2,
        kRegistryKey = 3,
    };
    static constexpr int32_t kMaxFullPathText = 1023;  // characters setFullPath takes
    // The defaults group that saveAsDefault, loadDefault and setDefault use.
    static constexpr const char* kDefaultsGroup = "Default Paths";

    // Empty name and folder.
    explicit FNPath(int16_t kind = kFile);
    // Split by setFullPath (a text it refuses leaves the path empty).
    FNPath(const char* fullPath, int16_t kind);
    // The name in a numbered default folder (setDefaultFolder); the folder stays empty when
    // that fails.
    FNPath(const char* name, int32_t folderNumber, int16_t kind, const char* subfolder,
           bool create);
    // The name inside the folder that parent names.
    FNPath(const char* name, const FNPath& parent, int16_t kind);
    FNPath(const FNPath& other);
    FNPath& operator=(const FNPath& other);
    ~FNPath() override;

    // Same name under the string rules and same folder without regard to the case of a to z.
    bool isEqual(const CmObject* other) const override;
    // -1 for anything but an FNPath; else the folders' string order, then the names'.
    int32_t compare(const CmObject* other) const override;
    // Of the full path without regard to the case of a to z, matching isEqual.
    int32_t hash(int32_t modulus) const override;
    // Writes the full path text, no line end.
    std::ostream& printOn(std::ostream& stream) const override;
    // The FPath part, then int32 record version 1, int16 kind and the folder text.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;
    // A folder: the stored type, described as "Directory" unless it has a description.
    FFileType& fileType() override;

    virtual bool isFile() const;
    virtual bool isFolder() const;
    virtual bool isKind2() const;
    // In the name "?" becomes "S", "*" becomes "x" and "\" becomes "/"; in the folder "?"
    // becomes "S" and "*" becomes "x"; true.
    virtual bool sanitize();
    virtual bool isRegistryKey() const;
    virtual bool flagClear() const;
    // The size a folder listing reported (0 when none did); bytes, low 32 bits.
    virtual int32_t listedSize() const;
    // Descends: the current name joins the folder and name becomes the name.
    virtual void appendName(const char* name, int16_t kind);
    // Moves up to the folder that contains the named item; the kind becomes folder. C:\A\B
    // becomes C:\A, then C:\ (name "C:\", empty folder), where it stays, as at every root;
    // a relative path ends at the name ".".
    virtual void toParent();
    virtual void getFolder(CmString& out) const;
    // out = folder, a backslash unless the folder is empty or ends in one, then the name.
    // False with an empty text when it needs more than capacity bytes with its zero.
    virtual bool getFullPath(char* out, std::size_t capacity) const;
    template <std::size_t N>
    bool getFullPath(char (&out)[N]) const
    {
        return getFullPath(out, N);
    }
    // See the header comment: a text ending in a backslash names its last folder; a text
    // without a backslash replaces only the name. False (nothing changed) for null and for
    // a text longer than kMaxFullPathText.
    virtual bool setFullPath(const char* text);
    // Numbers the name while something of that name exists: take.wav becomes take1.wav,
    // take7.wav becomes take8.wav. True when the name is free (unchanged when it was);
    // false, with the name unchanged, when the disk cannot answer for a name.
    virtual bool makeUnique();
    // out = folder + "\" + name; no second backslash after a folder that ends in one, and a
    // root named by its name alone is that name.
    virtual void fullPathString(CmString& out) const;
    // The piece of the full path from backslash number first (included) to before backslash
    // number last, counted from 0; last may be one past the last backslash for the rest of
    // the text. Empty for a path that is not absolute or is a root, and for bad numbers.
    virtual void folderComponents(CmString& out, int32_t first, int32_t last) const;
    // The name that toParent would give; this path is unchanged.
    virtual void parentName(CmString& out) const;
    // Folders between the root and the named item: -1 when not absolute, 0 for a root.
    virtual int32_t depth() const;
    virtual bool isRoot() const;
    // The folder starts with a backslash, or with a letter and a colon.
    virtual bool isAbsolute() const;
    // The deepest folder that contains both paths (a copy of the other's), or null when
    // there is none below the roots or either path is not absolute. The caller releases it.
    virtual FNPath* commonAncestor(const FNPath& other) const;
    // The folder names both paths share at the same distance above their names, from the
    // bottom up: C:\x\A\B\f and D:\y\A\B\g give \A\B. Empty unless both are absolute.
    virtual void relativeFolders(const FNPath& other, CmString& out) const;
    // The other path is a folder and a root, or the deepest common folder of both is it.
    virtual bool isInside(const FNPath& folder) const;

    // For numbers 1 to 3 the folder becomes the program's own folder; other numbers keep
    // it. A missing folder is created with create, else the call fails; a subfolder is then
    // appended, and created when missing with create. False (the path unchanged) when a
    // folder is missing or cannot be created.
    bool setDefaultFolder(int32_t number, const char* subfolder, bool create);
    // Stores the full path text under key in the defaults group; false when it cannot.
    bool saveAsDefault(const char* key) const;
    bool saveDefault(const char* key) const { return saveAsDefault(key); }
    // Becomes the folder path of the text stored under key; false (unchanged) when there is
    // none.
    bool loadDefault(const char* key);
    // Stores a text under key in the defaults group; false when it cannot.
    static bool setDefault(const char* key, const char* text);

    int16_t kind() const { return kind_; }
    void setKind(int16_t kind) { kind_ = kind; }
    int16_t flags() const { return flags_; }
    const CmString& folder() const { return folder_; }
    void setFolder(const char* text) { folder_.assign(text != nullptr ? text : ""); }
    // The size as a listing reports it; -1 for none. Bytes, low 32 bits.
    void setListedSize(int32_t size) { listedSize_ = size; }
    // A text is a root text: "\", a letter and a colon, or a letter, a colon and "\".
    static bool isRootText(const char* text);

protected:
    int32_t readLeadingBytes(unsigned char* buffer, int32_t capacity) override;

private:
    // Folder, a backslash unless the folder ends in one, then the name. An empty folder
    // gets no backslash unless separateFromEmptyFolder is set and the name is not a root.
    void joinFull(CmString& out, bool separateFromEmptyFolder) const;
    // Whether something of this path's full name exists; false with ok false when the disk
    // could not answer.
    bool existsOnDisk(bool& ok) const;

    int16_t kind_;         // kFile, kFolder, kKind2 or kRegistryKey
    int16_t flags_;        // 0 in every path the system makes
    int32_t listedSize_;   // bytes as a listing reported them; -1 for none
    CmString folder_;      // no trailing backslash except at a root
};

// The name other parts use for FNPath::setDefault.
inline bool setDefaultPath(const char* key, const char* text)
{
    return FNPath::setDefault(key, text);
}
