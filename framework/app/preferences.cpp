/*
 * Moves user settings between the program, the dialog's controls and the defaults pool. A callback
 * with flag 0 reads the program's setting into value_; a change of value_ comes back through
 * update and goes out with flag 1. Controls work on editCopy_ alone, so an edit stays in the
 * dialog until apply copies it into value_. GPrefBoolValue replaces the callback with a pointer to
 * a bool. The manager files preferences as tree entries, and two defaults pool hooks walk that
 * tree to load and save them.
 */
#include "framework/app/preferences.h"

#include <cstring>
#include <new>
#include "framework/app/preference_editor.h"
#include "framework/app/tree.h"
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/defaults.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/check_box.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/option_menu.h"
#include "framework/ui/controls/slider.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/controls/value_box.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/geometry/rect.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/label.h"
#include "framework/ui/views/view.h"

CM_DEFINE_CLASS(GPreference, 0);
CM_DEFINE_CLASS(GPreferenceValue, 0);
CM_DEFINE_CLASS(GPrefBoolValue, 0);
// The factory makes a manager with an empty tree; a manager is never copied.
CM_DEFINE_CLASS_RECORD_(GPreferenceManager, 0, &cmMakeInstance<GPreferenceManager>)
CmObject* GPreferenceManager::clone() const { return nullptr; }

GPreferenceManager* gPreferenceManager = nullptr;

GPreference::GPreference(const char* name) : GModel(name) {}
GPreference::GPreference(const GPreference& other) = default;
GPreference::~GPreference() = default;
void GPreference::resetToDefault(UView*) {}
void GPreference::apply(UView*) {}
UView* GPreference::createView(const URect&) { return nullptr; }

namespace {

// Detaches the owner before giving up the reference: another holder may keep the value alive, and
// a later change must not call update on a preference that is gone.
void releaseValue(UValue*& value)
{
    if (value == nullptr)
        return;
    value->setOwner(nullptr, value->getTag());
    value->release();
    value = nullptr;
}

UValue* cloneValue(const UValue* value)
{
    return value != nullptr ? static_cast<UValue*>(value->clone()) : nullptr;
}

}  // namespace

GPreferenceValue::GPreferenceValue() : GPreference("-") {}

GPreferenceValue::GPreferenceValue(int32_t kind, const char* title, GPreferenceCallback callback,
                                   int32_t id, UValue* value)
    : GPreference("-")
{
    // The order matters: setCallback needs value_ in place to load the program's setting, and the
    // clone taken after that makes the loaded setting the default.
    setUp(kind, title, value);
    setCallback(callback, id);
    defaultCopy_ = cloneValue(value_);
    if (defaultCopy_ != nullptr)
        defaultCopy_->setOwner(this, kDefaultCopyTag);
}

GPreferenceValue::GPreferenceValue(int32_t kind, const char* title, UValue* value)
    : GPreferenceValue(kind, title, nullptr, 0, value)
{
}

GPreferenceValue::GPreferenceValue(const GPreferenceValue& other)
    : GPreference(other), kind_(other.kind_), title_(other.title_), callback_(other.callback_),
      unit_(other.unit_), help_(other.help_), group_(other.group_)
{
    value_ = cloneValue(other.value_);
    defaultCopy_ = cloneValue(other.defaultCopy_);
    editCopy_ = cloneValue(other.editCopy_);
    // The copies answer to the new preference, not to the one they were cloned from.
    for (UValue* v : {value_, defaultCopy_, editCopy_}) {
        if (v != nullptr && v->getOwner() == &other)
            v->setOwner(this, v->getTag());
    }
}

GPreferenceValue::~GPreferenceValue()
{
    releaseValue(value_);
    releaseValue(defaultCopy_);
    releaseValue(editCopy_);
}

void GPreferenceValue::setUp(int32_t kind, const char* title, UValue* value)
{
    kind_ = kind;
    title_.assign(title != nullptr ? title : "");
    if (value == nullptr)
        value = kind == kCheckBox ? new UValue : static_cast<UValue*>(new UIntValue(0, 1000));
    value_ = value;
}

// Ignores the name so that it stays "-", which addPreference uses to tell a row of a category from
// a page with its own path.
void GPreferenceValue::setName(const char*) {}

void GPreferenceValue::setCallback(GPreferenceCallback callback, int32_t id)
{
    callback_ = callback;
    if (callback_ == nullptr || value_ == nullptr)
        return;
    value_->setOwner(this, id);
    callback_(value_, 0);
}

void GPreferenceValue::setUnit(const char* text) { unit_.assign(text != nullptr ? text : ""); }
void GPreferenceValue::setHelp(const char* text) { help_.assign(text != nullptr ? text : ""); }

void GPreferenceValue::setGroup(const char* name)
{
    // The name has to be stored first, since saveToDefaults does nothing while the group is empty.
    // The call is virtual, so a GPrefBoolValue saves its target instead.
    group_.assign(name != nullptr ? name : "");
    saveToDefaults();
}

void GPreferenceValue::update(CmObject* subject, int32_t code)
{
    if (code != UValue::kChanged || subject == nullptr)
        return;
    // A change of editCopy_ matches neither branch, which keeps edits in the dialog away from the
    // program until apply. A change of the default copy goes by way of value_, whose own change
    // then reaches the callback.
    if (subject == defaultCopy_ && value_ != nullptr)
        value_->setValue(defaultCopy_->getValue());
    else if (subject == value_ && callback_ != nullptr)
        callback_(value_, 1);
}

void GPreferenceValue::resetToDefault(UView*)
{
    // Only the edit copy goes back; value_ and the program keep the present setting until apply.
    if (editCopy_ != nullptr)
        editCopy_->copyFrom(defaultCopy_);
}

void GPreferenceValue::apply(UView*)
{
    // The copy into value_ raises the change that update turns into the callback with flag 1. A
    // preference never shown has no edit copy, so its setting is left alone.
    if (editCopy_ != nullptr && value_ != nullptr)
        value_->copyFrom(editCopy_);
}

UView* GPreferenceValue::createView(const URect& frame)
{
    if (value_ == nullptr)
        return nullptr;
    if (editCopy_ == nullptr) {
        editCopy_ = cloneValue(value_);
        if (editCopy_ == nullptr)
            return nullptr;
        editCopy_->setOwner(this, kEditCopyTag);
    }
    // The program may have changed the setting since value_ was last read, so it is read again
    // before the edit copy is filled. Edits left in the copy from an earlier page are overwritten.
    if (callback_ != nullptr)
        callback_(value_, 0);
    editCopy_->copyFrom(value_);

    UTextDisplay* display = nullptr;
    switch (kind_) {
    case kCheckBox:
        return new UCheckBox(frame, 0, editCopy_, title_.getText());
    case kTextField:
        display = new UTextEdit(frame, 1, editCopy_, title_.getText(), 80);
        break;
    case kChoiceMenu:
        display = new UOptionMenu(frame, 1, editCopy_, title_.getText(), 160);
        break;
    case kNumberBox:
        display = new UValueBox(frame, 1, editCopy_, title_.getText(), 80);
        break;
    case kSlider:
        return createSliderRow(frame);
    default:
        return nullptr;
    }
    // Only the text field, choice menu and number box get here, so display is set. The check box
    // and slider have returned already and do not show a unit.
    if (unit_.length() > 0)
        display->setUnit(unit_.getText());
    return display;
}

UView* GPreferenceValue::createSliderRow(const URect& frame)
{
    const int height = frame.height();
    auto* row = new UView(frame, nullptr);
    UFont small(control_scheme().font(3));
    small.setColor(UColor(8));
    auto* min = new ULabel(URect(0, 0, 20, height), "min", 2);
    min->setFont(small);
    row->addSubview(min);
    row->addSubview(new USlider(URect(20, 0, 110, height), 0, editCopy_));
    auto* max = new ULabel(URect(113, 0, 133, height), "max", 1);
    max->setFont(small);
    row->addSubview(max);
    // The title gets what is left to the right of 138: a frame 200 wide leaves 62 for it, and one
    // of 138 or less has no title.
    if (frame.width() > 138) {
        UFont plain(control_scheme().font(1));
        plain.setColor(UColor(0));
        auto* title = new ULabel(URect(138, 0, frame.width(), height), title_.getText(), 1);
        title->setFont(plain);
        row->addSubview(title);
    }
    return row;
}

void GPreferenceValue::saveToDefaults()
{
    if (callback_ == nullptr || group_.length() == 0 || value_ == nullptr || gDefaultPool == nullptr)
        return;
    // Reads the program's setting afresh, so the pool gets what is in force now and not an
    // outdated value_.
    callback_(value_, 0);
    if (FDefaults* group = gDefaultPool->getGroup(group_.getText(), 0))
        group->setInt(title_.getText(), value_->getValue());
}

void GPreferenceValue::loadFromDefaults()
{
    if (callback_ == nullptr || group_.length() == 0 || value_ == nullptr || gDefaultPool == nullptr)
        return;
    FDefaults* group = gDefaultPool->getGroup(group_.getText(), 0);
    // A clone carries the stored number to the callback, so value_ itself is not set here; it
    // catches up at the next call with flag 0, as in createView.
    UValue* copy = cloneValue(value_);
    if (group == nullptr || copy == nullptr) {
        if (copy != nullptr)
            copy->release();
        return;
    }
    // The copy answers to nobody, so loading does not go through update.
    copy->setOwner(nullptr, value_->getTag());
    // The callback tells by the tag which setting is meant, so the clone must carry the same one
    // as value_.
    copy->setTag(value_->getTag());
    copy->setValue(group->getInt(title_.getText()));
    callback_(copy, 1);
    copy->release();
}

GPrefBoolValue::GPrefBoolValue() = default;

GPrefBoolValue::GPrefBoolValue(const char* title, bool* target)
    : GPreferenceValue(kCheckBox, title, nullptr, 0, new UValue), target_(target)
{
    // The base constructor cloned the default copy before the target was read, so both values are
    // set here. value_ gets its owner last, so this first assignment does not pass through update.
    // A null target counts as 0.
    const int32_t now = target_ != nullptr && *target_ ? 1 : 0;
    value_->setValue(now);
    defaultCopy_->setValue(now);
    value_->setOwner(this, 0);
}

GPrefBoolValue::GPrefBoolValue(const GPrefBoolValue& other) = default;
GPrefBoolValue::~GPrefBoolValue() = default;

void GPrefBoolValue::update(CmObject* subject, int32_t code)
{
    if (subject == value_ && code == UValue::kChanged && target_ != nullptr)
        *target_ = value_->getValue() != 0;
}

UView* GPrefBoolValue::createView(const URect& frame)
{
    // The constructor sets no callback that could refresh value_, so the target is read here,
    // before the base class copies value_ into the edit copy.
    if (value_ != nullptr && target_ != nullptr)
        value_->setValue(*target_ ? 1 : 0);
    return GPreferenceValue::createView(frame);
}

void GPrefBoolValue::saveToDefaults()
{
    if (group_.length() == 0 || target_ == nullptr || gDefaultPool == nullptr)
        return;
    if (FDefaults* group = gDefaultPool->getGroup(group_.getText(), 0))
        group->setInt(title_.getText(), *target_ ? 1 : 0);
}

void GPrefBoolValue::loadFromDefaults()
{
    if (group_.length() == 0 || target_ == nullptr || gDefaultPool == nullptr)
        return;
    if (FDefaults* group = gDefaultPool->getGroup(group_.getText(), 0))
        *target_ = group->getInt(title_.getText()) != 0;
}

GPreferenceManager::GPreferenceManager() : tree_(new GTree("Preferences", nullptr, 1)) {}

GPreferenceManager::~GPreferenceManager()
{
    // The global is cleared first, so a load or save hook that runs later finds no manager instead
    // of a released tree.
    if (gPreferenceManager == this)
        gPreferenceManager = nullptr;
    tree_->release();
}

namespace {

// The names end at a null pointer: {"A", "B", nullptr} gives Preferences, A, B, and a null array
// gives the root alone.
GPath categoryPath(const char** names)
{
    GPath path("Preferences");
    for (; names != nullptr && *names != nullptr; ++names)
        path.append(*names);
    return path;
}

bool isPreferenceValue(const CmObject* object)
{
    return object != nullptr && object->isKindOf("GPreferenceValue");
}

bool isValueName(GPreference* preference)
{
    return std::strcmp(preference->getName().getText(), "-") == 0;
}

}  // namespace

bool GPreferenceManager::addPreference(GPreference* preference, const char** categories,
                                       const char* help)
{
    if (preference == nullptr)
        return false;
    GPath path = categoryPath(categories);
    // Preference values all share the name "-": each is a row of its category, not a path.
    if (!isValueName(preference)) {
        // The path of a page is checked before makeFolderPath runs, so a refused duplicate leaves
        // no new folders behind. full is a separate copy because path must still name the folder.
        GPath full(path);
        full.append(preference->getName().getText());
        if (tree_->find(full) != nullptr) {
            preference->release();
            return false;
        }
    }
    GTreeEntry* folder = tree_->makeFolderPath(path);
    GTreeEntry* entry =
        folder != nullptr ? tree_->addEntry(folder, preference, preference->getName().getText())
                          : nullptr;
    // Covers both a folder that could not be made and an entry that could not be added; the
    // reference was handed over either way, so it is released here.
    if (entry == nullptr) {
        preference->release();
        return false;
    }
    if (isValueName(preference))
        entry->setFlag(GTreeEntry::kShown, false);
    if (help != nullptr && isPreferenceValue(preference))
        static_cast<GPreferenceValue*>(preference)->setHelp(help);
    return true;
}

GTreeEntry* GPreferenceManager::categoryEntry(const char** categories) const
{
    return tree_->find(categoryPath(categories));
}

bool GPreferenceManager::collectPreferences(const char** categories, CmContainer* container)
{
    GTreeEntry* folder = categoryEntry(categories);
    if (folder == nullptr || container == nullptr)
        return false;
    for (GTreeEntry* entry : tree_->walk(folder, 4))
        container->add(entry->object());
    return !container->isEmpty();
}

GPreference* GPreferenceManager::findPreference(const char** path)
{
    // An entry without a preference answers null. Values all carry the name "-", so a path cannot
    // tell two of them in one category apart.
    GTreeEntry* entry = tree_->find(categoryPath(path));
    if (entry == nullptr || entry->object() == nullptr ||
        !entry->object()->isKindOf("GPreference"))
        return nullptr;
    return static_cast<GPreference*>(entry->object());
}

void GPreferenceManager::openEditor()
{
    auto* editor = new (std::nothrow) GPreferenceEditor(tree_);
    if (editor == nullptr)
        return;
    editor->runModal();
    editor->release();
}

void GPreferenceManager::loadAll()
{
    for (GTreeEntry* entry : tree_->walk(nullptr, 12)) {
        if (isPreferenceValue(entry->object()))
            static_cast<GPreferenceValue*>(entry->object())->loadFromDefaults();
    }
}

void GPreferenceManager::saveAll()
{
    for (GTreeEntry* entry : tree_->walk(nullptr, 12)) {
        if (isPreferenceValue(entry->object()))
            static_cast<GPreferenceValue*>(entry->object())->saveToDefaults();
    }
}

namespace {

void loadPreferences()
{
    // Tested on each call, because the hooks are registered at start-up, independently of whether
    // a manager exists.
    if (gPreferenceManager != nullptr)
        gPreferenceManager->loadAll();
}

void savePreferences()
{
    if (gPreferenceManager != nullptr)
        gPreferenceManager->saveAll();
}

bool preferencesStartUp()
{
    FDefaultPool::onAfterLoad(&loadPreferences);
    FDefaultPool::onBeforeSave(&savePreferences);
    return true;
}

FInitializer preferencesHook(&preferencesStartUp, "GPreferenceManager", nullptr);

}  // namespace
