#pragma once
// GModel: the named base of the model objects that windows and controls observe (devices,
// channels, ports, the command manager, preferences): a shared object with a name, a display
// title, and places for an editor window and a bitmap that the deriving classes fill.

#include <cstdint>
#include "framework/core/string.h"

class UBitmap;

class GModel : public FShared {
    CM_DECLARE_CLASS(GModel, FShared)
public:
    // The name is copied; null gives an empty name (the factory's).
    explicit GModel(const char* name = nullptr);
    GModel(const GModel& other);
    GModel& operator=(const GModel&) = delete;
    // Leaves the dependency table and its queue, so that nothing refers to it afterwards.
    ~GModel() override;

    // The name in its stream form. Reading replaces the name; a name that cannot be read
    // leaves it and answers false.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    // Place holders that keep the operations' order for the deriving classes.
    virtual void emptyHook();
    virtual bool falseHook();
    virtual void emptyHook2();
    // Opens the model's editor; 0: no editor was opened.
    virtual int32_t openEditor(int32_t windowId);
    virtual void setName(const char* name);
    // The name string itself.
    virtual CmString& getName();
    // The class name, in one string that all models share: the next call overwrites it, so a
    // caller copies the title before asking another model.
    virtual CmString& getTitle();
    // The model's bitmap; none here.
    virtual UBitmap* getIcon();
    virtual int32_t zeroHook();

private:
    CmString name_;
};
