#pragma once
// Named start-up hooks (FInitializer) and shut-down hooks (FTerminator), through which units
// prepare and release shared resources once per run. Hooks are static objects: constructing
// one links it into its list, made by the first hook of its kind. The application's start
// runs FInitializer::runAll and fails when it answers false; the controller's end runs
// FTerminator::runAll. Each run consumes its list: hooks constructed afterwards form a new
// list.
//
// Start-up order: a hook with an afterName goes directly after the first hook of that name;
// otherwise it goes before the first hook that names it as its afterName; otherwise at the
// end. Shut-down hooks run in the order they were constructed.

#include "framework/core/object.h"

using FHookCallback = bool (*)();  // true: success

class FInitializer : public CmObject {
    CM_DECLARE_CLASS(FInitializer, CmObject)
public:
    FInitializer(FHookCallback callback, const char* name, const char* afterName);
    // An empty hook, not linked.
    FInitializer();
    // A copy of the fields, not linked into any list.
    FInitializer(const FInitializer& other);
    FInitializer& operator=(const FInitializer&) = delete;
    // A hook that goes away before its list has run leaves the list.
    ~FInitializer() override;

    // Calls the hooks in list order up to the first that fails, then forgets the list.
    // True when there is no list or every hook succeeded; a hook without a callback succeeds.
    static bool runAll();

    FHookCallback callback() const { return callback_; }
    const char* name() const { return name_; }
    const char* afterName() const { return afterName_; }

private:
    FHookCallback callback_;
    const char* name_;       // by convention the name of the unit's main class
    const char* afterName_;  // the hook this one runs after, or null
};

class FTerminator : public CmObject {
    CM_DECLARE_CLASS(FTerminator, CmObject)
public:
    FTerminator(FHookCallback callback, const char* name);
    FTerminator();
    FTerminator(const FTerminator& other);
    FTerminator& operator=(const FTerminator&) = delete;
    ~FTerminator() override;

    // Calls every hook in list order whatever the earlier ones answered, then forgets the
    // list. The answer of the last hook; true when there is none.
    static bool runAll();

    FHookCallback callback() const { return callback_; }
    const char* name() const { return name_; }

private:
    FHookCallback callback_;
    const char* name_;
};
