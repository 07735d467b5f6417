/*
 * Gives models a name that can be archived, a title taken from the class name, and default hooks
 * that do nothing or answer zero, false or null. Destruction clears the model from the global
 * dependencies.
 */
#include "framework/ui/values/model.h"

#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"

CM_DEFINE_CLASS(GModel, 0);

GModel::GModel(const char* name) : name_(name) {}

GModel::GModel(const GModel& other) : FShared(other), name_(other.name_) {}

GModel::~GModel()
{
    // Both calls run before name_ is destroyed, so the model's name is still readable during them.
    if (gDependencies != nullptr) {
        gDependencies->purge(this);
        gDependencies->remove(this, nullptr);
    }
}

bool GModel::read(FArchive& archive)
{
    // A fresh string: reading an empty name into the held one would leave the old name.
    CmString name;
    if (!name.read(archive))
        return false;
    name_ = name;
    // An archive error found here answers false although the name is already replaced.
    return !archive.hasError();
}

bool GModel::write(FArchive& archive)
{
    return name_.write(archive) && !archive.hasError();
}

void GModel::emptyHook() {}

bool GModel::falseHook()
{
    return false;
}

void GModel::emptyHook2() {}

int32_t GModel::openEditor(int32_t)
{
    return 0;
}

void GModel::setName(const char* name)
{
    name_.assign(name != nullptr ? name : "");
}

CmString& GModel::getName()
{
    return name_;
}

CmString& GModel::getTitle()
{
    static CmString title;  // shared by every model; freed at program end
    // Overwrites the text behind references returned earlier, so copy a title before asking for
    // another.
    title.assign(className());
    return title;
}

UBitmap* GModel::getIcon()
{
    return nullptr;
}

int32_t GModel::zeroHook()
{
    return 0;
}
