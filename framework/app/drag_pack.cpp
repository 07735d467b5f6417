#include "framework/app/drag_pack.h"

#include "framework/core/class_registry.h"
#include "framework/core/controller.h"

CM_DEFINE_CLASS(UDragPack, 0);

UDragPack::UDragPack() = default;

UDragPack::UDragPack(CmObject* first, UView* source, int32_t userValue)
    : source_(source), userValue_(userValue)
{
    if (the_controller != nullptr)
        startPoint_.set(the_controller->lastPointerX(), the_controller->lastPointerY());
    current_ = this;
    if (first != nullptr)
        items_.append(first);
}

UDragPack::UDragPack(const UDragPack& other)
    : FShared(other), items_(other.items_), source_(other.source_), userValue_(other.userValue_),
      result_(other.result_), startPoint_(other.startPoint_)
{
}

UDragPack::~UDragPack()
{
    if (current_ == this)
        current_ = nullptr;
}

bool UDragPack::addObject(CmObject* object)
{
    return object != nullptr && items_.append(object);
}

int32_t UDragPack::objectCount() const
{
    return items_.count();
}

CmObject* UDragPack::getObject(int32_t index, const char* className) const
{
    CmObject* object = items_.at(index);
    if (object == nullptr || className == nullptr)
        return object;
    return object->isKindOf(className) ? object : nullptr;
}

bool UDragPack::hasObjectOfClass(int32_t index, const char* className) const
{
    if (index >= 0)
        return className != nullptr && getObject(index, className) != nullptr;
    for (int32_t i = 0; i < objectCount(); ++i) {
        if (hasObjectOfClass(i, className))
            return true;
    }
    return false;
}
