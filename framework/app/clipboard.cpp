#include "framework/app/clipboard.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UClipboard, 0);

UClipboard gClipboard;

UClipboard::UClipboard()
{
    objects_.setOwnsObjects(true);
}

UClipboard::UClipboard(const UClipboard& other) : CmObject(other), objects_(other.objects_) {}

UClipboard::~UClipboard() = default;

bool UClipboard::addObject(CmObject* object)
{
    return object != nullptr && objects_.append(object);
}

int32_t UClipboard::count() const
{
    return objects_.count();
}

CmObject* UClipboard::get(int32_t index, const char* className) const
{
    CmObject* object = objects_.at(index);
    if (object == nullptr || className == nullptr)
        return object;
    return object->isKindOf(className) ? object : nullptr;
}

bool UClipboard::isKindAt(int32_t index, const char* className) const
{
    CmObject* object = objects_.at(index);
    return object != nullptr && className != nullptr && object->isKindOf(className);
}

void UClipboard::clear()
{
    objects_.removeAll();
}
