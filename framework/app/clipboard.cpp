#include "framework/app/clipboard.h"

#include <string>

#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/converter.h"
#include "framework/core/string.h"
#include "platform/win/dnd/text_clipboard.h"

CM_DEFINE_CLASS(UClipboard, 0);

UClipboard gClipboard;

UClipboard::UClipboard()
{
    objects_.setOwnsObjects(true);
}

UClipboard::UClipboard(const UClipboard& other)
    : CmObject(other), objects_(other.objects_), seenSequence_(other.seenSequence_)
{
}

UClipboard::~UClipboard() = default;

void UClipboard::takeOutsideText()
{
    const uint32_t sequence = plat::win::clipboard_sequence();
    if (sequence == seenSequence_)
        return;
    seenSequence_ = sequence;
    const std::string text = plat::win::clipboard_text();
    if (text.empty())
        return;
    auto* string = new (std::nothrow) CmString(text.c_str(), static_cast<int32_t>(text.size()));
    if (string == nullptr)
        return;
    objects_.removeAll();
    objects_.append(string);
}

void UClipboard::publishText()
{
    std::string text;
    bool any = false;
    CmIteratorRef it(objects_.makeIterator());
    while (it && !it->isDone()) {
        CmObject* object = it->next();
        if (object == nullptr || !object->isKindOf("CmString"))
            continue;
        if (any)
            text += "\r\n";
        text += static_cast<CmString*>(object)->text();
        any = true;
    }
    if (!any)
        return;
    plat::win::set_clipboard_text(text);
    seenSequence_ = plat::win::clipboard_sequence();
}

bool UClipboard::addObject(CmObject* object)
{
    if (object == nullptr)
        return false;
    takeOutsideText();
    if (!objects_.append(object))
        return false;
    if (object->isKindOf("CmString"))
        publishText();
    return true;
}

int32_t UClipboard::count()
{
    takeOutsideText();
    return objects_.count();
}

CmObject* UClipboard::get(int32_t index, const char* className)
{
    takeOutsideText();
    CmObject* object = index >= 0 ? objects_.at(index) : nullptr;
    if (object == nullptr || className == nullptr || object->isKindOf(className))
        return object;
    UConverter* converter = UConverter::current();
    return converter != nullptr ? converter->convert(object, className) : nullptr;
}

bool UClipboard::isKindAt(int32_t index, const char* className)
{
    takeOutsideText();
    CmObject* object = index >= 0 ? objects_.at(index) : nullptr;
    return object != nullptr && className != nullptr && object->isKindOf(className);
}

void UClipboard::clear()
{
    takeOutsideText();
    objects_.removeAll();
}
