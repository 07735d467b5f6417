#pragma once
// The preferences: the user-settable options of the program, each a preference value bound
// through a callback to a live setting, kept by the one preference manager in a tree of
// categories under "Preferences" and edited in the modal "Preferences" dialog
// (preference_editor.h).
//
// A preference value holds three values: value stands for the program's setting, defaultCopy
// is what the setting was when the preference was made, and editCopy (made with the first page
// that shows the preference) is what the dialog's control edits. "Apply" copies editCopy into
// value, which reaches the callback with flag 1; "Defaults" copies defaultCopy into editCopy.
// A preference whose name is not "-" stands for a whole page of its own.

#include <cstdint>
#include "framework/core/string.h"
#include "framework/ui/values/model.h"

class CmContainer;
class GTree;
class GTreeEntry;
class URect;
class UValue;
class UView;

// flag 0: copy the program's setting into the value; flag 1: apply the value to the program.
// The value's tag tells which setting is meant.
using GPreferenceCallback = void (*)(UValue* value, int32_t flag);

class GPreference : public GModel {
    CM_DECLARE_CLASS(GPreference, GModel)
public:
    explicit GPreference(const char* name = nullptr);
    GPreference(const GPreference& other);
    ~GPreference() override;

    // Puts the edited state back to its default; nothing here.
    virtual void resetToDefault(UView* page);
    // Hands the edited state to the program; nothing here.
    virtual void apply(UView* page);
    // The controls of the preference inside the frame, one reference for the caller; null here.
    virtual UView* createView(const URect& frame);
};

class GPreferenceValue : public GPreference {
    CM_DECLARE_CLASS(GPreferenceValue, GPreference)
public:
    // Kinds of control.
    static constexpr int32_t kCheckBox = 0;
    static constexpr int32_t kTextField = 1;
    static constexpr int32_t kChoiceMenu = 2;
    static constexpr int32_t kNumberBox = 3;
    static constexpr int32_t kSlider = 4;
    // Owner tags of the copies.
    static constexpr int32_t kDefaultCopyTag = 10000;
    static constexpr int32_t kEditCopyTag = 20000;

    // Kind 0, no values, no callback, empty texts (the class factory).
    GPreferenceValue();
    // Takes over the value; without one, kind 0 gets an on/off value and any other kind an
    // integer 0..1000. The callback (id as the value's tag) loads the program's setting
    // before the default copy is taken.
    GPreferenceValue(int32_t kind, const char* title, GPreferenceCallback callback, int32_t id,
                     UValue* value);
    GPreferenceValue(int32_t kind, const char* title, UValue* value);
    GPreferenceValue(const GPreferenceValue& other);
    ~GPreferenceValue() override;

    // The name is always "-".
    void setName(const char* name) override;
    // The default copy's change sets the value; the value's change goes to the callback.
    void update(CmObject* subject, int32_t code) override;
    void resetToDefault(UView* page) override;
    void apply(UView* page) override;
    UView* createView(const URect& frame) override;
    virtual void saveToDefaults();
    virtual void loadFromDefaults();

    // Stores the callback; one that is set owns the value under id and loads the setting.
    void setCallback(GPreferenceCallback callback, int32_t id);
    void setUnit(const char* text);
    void setHelp(const char* text);
    // Stores the group name, then saves the live setting into the group.
    void setGroup(const char* name);

    UValue* value() const { return value_; }
    UValue* defaultCopy() const { return defaultCopy_; }
    UValue* editCopy() const { return editCopy_; }
    int32_t kind() const { return kind_; }
    const CmString& title() const { return title_; }
    const CmString& unit() const { return unit_; }
    const CmString& help() const { return help_; }
    const CmString& group() const { return group_; }
    GPreferenceCallback callback() const { return callback_; }

protected:
    // The slider row of kind 4.
    UView* createSliderRow(const URect& frame);

    UValue* defaultCopy_ = nullptr;  // owned; owner this with tag 10000
    UValue* value_ = nullptr;        // owned
    UValue* editCopy_ = nullptr;     // owned; null until the first page; owner this, tag 20000
    int32_t kind_ = kCheckBox;
    CmString title_;
    GPreferenceCallback callback_ = nullptr;
    CmString unit_;
    CmString help_;
    CmString group_;

private:
    void setUp(int32_t kind, const char* title, UValue* value);
};

// A preference over one of the program's booleans, edited through a check box.
class GPrefBoolValue : public GPreferenceValue {
    CM_DECLARE_CLASS(GPrefBoolValue, GPreferenceValue)
public:
    GPrefBoolValue();
    GPrefBoolValue(const char* title, bool* target);
    GPrefBoolValue(const GPrefBoolValue& other);
    ~GPrefBoolValue() override;

    // The value's change sets the target to true or false.
    void update(CmObject* subject, int32_t code) override;
    UView* createView(const URect& frame) override;
    // Without callback: the target is stored and loaded as 1 or 0 under the title.
    void saveToDefaults() override;
    void loadFromDefaults() override;

    bool* target() const { return target_; }

private:
    bool* target_ = nullptr;  // the program's, not owned
};

class GPreferenceManager : public FShared {
    CM_DECLARE_CLASS(GPreferenceManager, FShared)
public:
    GPreferenceManager();
    GPreferenceManager(const GPreferenceManager&) = delete;
    GPreferenceManager& operator=(const GPreferenceManager&) = delete;
    // Releases the tree and with it the preferences.
    ~GPreferenceManager() override;

    // Makes the editor over the tree, runs it modally and releases it.
    virtual void openEditor();

    // Adds the preference under "Preferences" and the null-terminated category names, making
    // missing folders; the manager takes over the reference, also when it refuses (a page
    // preference whose path exists already, a category that cannot be made), and then
    // releases the preference and answers false.
    bool addPreference(GPreference* preference, const char** categories, const char* help);
    // Adds the preference of every direct child of the category to the container; true when
    // the container then holds anything.
    bool collectPreferences(const char** categories, CmContainer* container);
    // The preference at "Preferences" and the names, or null.
    GPreference* findPreference(const char** path);
    // Every preference value of the tree, depth first, from or into the defaults store.
    void loadAll();
    void saveAll();

    GTree* tree() const { return tree_; }

private:
    GTreeEntry* categoryEntry(const char** categories) const;

    GTree* tree_;  // owned
};

// The application's preference manager, made by the application; null while there is none.
extern GPreferenceManager* gPreferenceManager;
