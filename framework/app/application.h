#pragma once
// UApplication: the root of the program's user interface. Its start makes the drawing scheme
// that the application's scheme factory gives the current one, loads its colours and fonts,
// runs the start-up hooks of every unit and, when they all succeed, registers the application
// with the controller, which from then on offers it keys and messages.

#include "framework/core/object.h"

class UScheme;

// Makes a new drawing scheme (a UScheme or a kind of it) owned by the caller; null when none
// can be made.
using USchemeFactory = UScheme* (*)();

class UApplication : public FShared {
    CM_DECLARE_CLASS(UApplication, FShared)
public:
    // The plain scheme (UScheme).
    UApplication();
    explicit UApplication(USchemeFactory schemeFactory);
    UApplication(const UApplication& other);
    UApplication& operator=(const UApplication&) = delete;
    // The controller forgets it when it was registered there.
    ~UApplication() override;

    // The scheme from the factory becomes the current scheme (replacing the one before) and
    // loads the system colours and its fonts; then the start-up hooks run. True when every
    // hook succeeded: then the controller (when there is one) knows the application. False
    // when a hook failed (the application is not registered) or no scheme could be made
    // (then no hook runs).
    virtual bool start();

    // A new scheme from the factory, owned by the caller; null when none can be made.
    UScheme* createScheme() const;
    USchemeFactory getSchemeFactory() const { return schemeFactory_; }

private:
    USchemeFactory schemeFactory_;  // never null
};
