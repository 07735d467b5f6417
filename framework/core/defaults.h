#pragma once
// The defaults store: named settings of the program kept in named groups of one pool.
//
// A client asks the pool (gDefaultPool) for its group by name, stores its default values into
// it at start-up and reads them back later by name and type. An entry holds an integer, a
// double, a string or an object, and owns its string or object. Getters never create entries;
// a setter replaces the value of the first entry of its name whatever its type, and every
// change through a group's setters is announced to the group's dependents with code 1.
//
// The pool can also keep auto-savers: objects whose whole archived state is stored with the
// pool under an id; the pool never owns them. Two process-wide callback lists run before the
// pool is saved and after it is loaded, so that other parts copy their live state into the
// groups and back.
//
// Persistence lives in the registry under the current user (FDefaultsRegistryLayout): one key
// per pool, one subkey per group whose default value holds the group's version, one value per
// entry, numbers as text. Stored values are taken only into a group of the same version, and
// loading never adds, removes or retypes an entry. The pool's key is reached only once the
// pool has been named by load; an unnamed pool neither reads nor writes the registry.
//
// Everything runs on the user-interface thread; nothing is locked.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"

// One named setting. The value is an int32, a double, an owned object (one reference held by
// the entry) or an owned string object (which may be absent).
class FDefaultEntry : public CmObject {
    CM_DECLARE_CLASS(FDefaultEntry, CmObject)
public:
    enum Type : int32_t { kInteger = 0, kObject = 1, kDouble = 2, kString = 3 };

    // An empty name, type integer, value 0.
    FDefaultEntry();
    explicit FDefaultEntry(const char* name);
    FDefaultEntry(const char* name, int32_t value);
    FDefaultEntry(const char* name, double value);
    FDefaultEntry(const char* name, const char* text);
    // Takes over the caller's reference to the object.
    FDefaultEntry(const char* name, CmObject* object);
    // Copies the name and the value; a string or object is duplicated (the object by its
    // clone), so the two entries never release the same one.
    FDefaultEntry(const FDefaultEntry& other);
    FDefaultEntry& operator=(const FDefaultEntry&) = delete;
    ~FDefaultEntry() override;

    const CmString& name() const { return name_; }
    int32_t type() const { return type_; }

    // Releases the object or string object and sets the value to 0; the type stays.
    void clear();
    void setInt(int32_t value);
    void setDouble(double value);
    // A string entry with a string object keeps that object and takes the text.
    void setString(const char* text);
    // Takes over the caller's reference; setting the pointer already held changes nothing.
    void setObject(CmObject* object);

    // The value for the matching type; 0, 0.0 or null otherwise. The object stays the entry's.
    int32_t getInt() const;
    double getDouble() const;
    const char* getString() const;
    CmObject* getObject() const;

    // Hands the held object to the caller and leaves the entry without one.
    CmObject* takeObject();
    // The object or string object the entry owns, or null.
    CmObject* ownedObject() const;

    // Name, int32 type, then the value: int32, the 8 bytes of the double, or an object
    // reference (the object, or the string object). Reading changes the entry only when the
    // whole entry was read; another type code or a string reference to anything but a string
    // fails.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

private:
    CmString name_;
    int32_t type_;  // one of Type
    union {
        int32_t integer;
        double real;
        CmObject* object;  // owned
        CmString* string;  // owned; may be null
    } value_;
};

// One group: typed entries by name, in insertion order until sorted, and a version fixed at
// creation. Names are compared under the string layer's case rule.
class FDefaults : public FShared {
    CM_DECLARE_CLASS(FDefaults, FShared)
public:
    // An empty name, version 0.
    FDefaults();
    FDefaults(const char* name, int32_t version);
    // The name, the version and a copy of each entry.
    FDefaults(const FDefaults& other);
    FDefaults& operator=(const FDefaults&) = delete;
    ~FDefaults() override;

    const CmString& name() const { return name_; }
    int32_t version() const { return version_; }
    const CmLinkedList& entries() const { return entries_; }

    // The first entry of that name in list order, or null.
    FDefaultEntry* findEntry(const char* name) const;

    // The first entry of the name takes the value (and its type); without one a new entry is
    // appended. Then changed(1). True; false only when a new entry cannot be stored.
    bool setInt(const char* name, int32_t value);
    bool setDouble(const char* name, double value);
    bool setString(const char* name, const char* text);
    // The entry takes over the caller's reference (released again when no entry can be
    // made). A null object removes and deletes the entry of that name, whatever its type.
    // Then changed(1), also when nothing was found.
    bool setObject(const char* name, CmObject* object);

    // 0, 0.0 or null when there is no entry of that name or it holds another type.
    int32_t getInt(const char* name) const;
    double getDouble(const char* name) const;
    const char* getString(const char* name) const;
    // The entry's object when no class name is given or the object is a kind of that class;
    // else null. The object stays the group's.
    CmObject* getObject(const char* name, const char* className = nullptr) const;

    // Ascending by name, stable (of two equal names the first stays first).
    void sortEntries();
    // Same count and, after sorting both groups, the same names and types pairwise.
    bool hasSameLayout(FDefaults& other);
    // Deletes this group's entries and moves all of the other's entries here, in their order.
    bool takeEntries(FDefaults& other);
    // Every entry of the other group that has a partner here of the same name and type
    // replaces that partner; the other keeps the entries without one. This group ends sorted.
    bool mergeEntries(FDefaults& other);

    // base: the pool key text, ending in a backslash. Loading takes stored values into the
    // existing entries by their current types; false, with the group untouched, when the
    // stored version is missing or differs. Saving writes the version and every entry; false
    // only when the group key cannot be written.
    bool loadFromRegistry(const char* base);
    bool saveToRegistry(const char* base);

    // int32 version, the name, then the entry list. Reading replaces the group's version, name
    // and entries only when the whole group was read and every element is an entry.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

private:
    // Appends a new entry; false (and the entry deleted) when it cannot be stored.
    bool appendEntry(FDefaultEntry* entry);

    CmString name_;
    CmLinkedList entries_;  // of FDefaultEntry, mode 1 (owns)
    int32_t version_;
};

// Where the pool lives in the registry, all under the current user.
struct FDefaultsRegistryLayout {
    static constexpr int32_t root = 1;  // FRegistry root index
    static constexpr const char* companyKey = "Software\\Korvanell";
    static constexpr const char* autoSaversValue = "AutoSavers";

    // "Software\Korvanell\" + secondName + "\" (only when secondName is not empty) + name.
    static CmString poolKey(const CmString& name, const CmString& secondName);
};

// An object whose archived state is stored with the pool under an id. The object is not
// owned: the record uses it only while the pool saves or loads.
class FAutoSaver : public CmObject {
    CM_DECLARE_CLASS(FAutoSaver, CmObject)
public:
    // Id 0, no object.
    FAutoSaver();
    FAutoSaver(int32_t id, CmObject* object);
    FAutoSaver(const FAutoSaver& other) = default;
    FAutoSaver& operator=(const FAutoSaver&) = delete;
    ~FAutoSaver() override;

    int32_t id() const { return id_; }
    CmObject* object() const { return object_; }

private:
    int32_t id_;
    CmObject* object_;  // not owned
};

using FDefaultCallback = void (*)();

// The pool of groups and auto-savers. The program has one, reached through gDefaultPool.
class FDefaultPool : public FShared {
    CM_DECLARE_CLASS(FDefaultPool, FShared)
public:
    // Empty and unnamed.
    FDefaultPool();
    // Copies of the groups, of the auto-saver records and of both names.
    FDefaultPool(const FDefaultPool& other);
    FDefaultPool& operator=(const FDefaultPool&) = delete;
    // Deletes the groups and the saver records, not the savers' objects.
    ~FDefaultPool() override;

    const CmString& name() const { return name_; }
    const CmString& secondName() const { return secondName_; }
    const CmLinkedList& groups() const { return groups_; }
    const CmLinkedList& autoSavers() const { return autoSavers_; }

    // The first group of that name; without one a new group of this name and version is
    // appended (the version counts only then). The group stays the pool's. Null when a new
    // group cannot be made.
    FDefaults* getGroup(const char* name, int32_t version);
    // Appends a saver record; no duplicate check. A null object is not recorded.
    void addAutoSaver(CmObject* object, int32_t id);

    // Process-wide callback lists, run in registration order; no duplicate check, no removal.
    // False only when the list cannot grow.
    static bool onAfterLoad(FDefaultCallback callback);
    static bool onBeforeSave(FDefaultCallback callback);
    // The name other parts of the program use for onBeforeSave.
    static bool addSaveHook(FDefaultCallback callback) { return onBeforeSave(callback); }

    // Names the pool and takes stored values into its groups and savers, then runs the
    // after-load callbacks. True.
    bool load(const char* name, const char* secondName);
    // Runs the before-save callbacks and replaces the pool's registry tree by its groups and
    // savers. False at once, touching nothing, when the pool has no name.
    bool save();

    // The "AutoSavers" records: int32 count, then per record the class name of the saver's
    // object (a complete archive of a string), int32 id and the object's state (a complete
    // archive). Reading restores the first saver of the same class name and id from each
    // record and passes over records that match none; false, restoring nothing, when the
    // records are damaged or truncated.
    bool readAutoSavers(FArchive& archive);
    bool writeAutoSavers(FArchive& archive);

    // The group list as a complete archive, then the saver records. Reading takes the entries
    // of each group read into the pool's group of the same name and version (all of them when
    // the layouts match, else only those with a partner); groups of another version or
    // without a namesake are dropped.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

private:
    // The pool key text followed by a backslash.
    CmString baseKey() const;

    CmLinkedList groups_;      // of FDefaults, mode 1, in creation order
    CmLinkedList autoSavers_;  // of FAutoSaver, mode 1, in registration order
    CmString name_;            // the pool's key name; empty until load
    CmString secondName_;      // an optional key level above the name; empty until load
};

extern FDefaultPool* gDefaultPool;

// Registers a before-save callback when a static instance is constructed.
struct FDefaultsSaveHook {
    explicit FDefaultsSaveHook(FDefaultCallback callback) { FDefaultPool::addSaveHook(callback); }
};
