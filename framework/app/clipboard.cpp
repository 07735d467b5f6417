/*
 * Keeps an owning list of the objects that Copy and Cut put away for Paste. addObject appends at
 * the end, and get hands back the stored object or else a conversion of it. isKindAt judges the
 * stored object alone, so get may still deliver where it says false.
 */
#include "framework/app/clipboard.h"

#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/converter.h"

CM_DEFINE_CLASS(UClipboard, 0);

UClipboard gClipboard;

UClipboard::UClipboard()
{
    objects_.setOwnsObjects(true);
}

UClipboard::UClipboard(const UClipboard& other)
    : CmObject(other), objects_(other.objects_)
{
}

UClipboard::~UClipboard() = default;

bool UClipboard::addObject(CmObject* object)
{
    if (object == nullptr)
        return false;
    return objects_.append(object);
}

int32_t UClipboard::count() const
{
    return objects_.count();
}

CmObject* UClipboard::get(int32_t index, const char* className) const
{
    // Negative indexes are answered here and never reach the list.
    CmObject* object = index >= 0 ? objects_.at(index) : nullptr;
    if (object == nullptr || className == nullptr || object->isKindOf(className))
        return object;
    UConverter* converter = UConverter::current();
    return converter != nullptr ? converter->convert(object, className) : nullptr;
}

bool UClipboard::isKindAt(int32_t index, const char* className) const
{
    CmObject* object = index >= 0 ? objects_.at(index) : nullptr;
    return object != nullptr && className != nullptr && object->isKindOf(className);
}

void UClipboard::clear()
{
    objects_.removeAll();
}
