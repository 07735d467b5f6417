/*
 * Offers a list of owned texts as an integer value whose number is the selected index. Adding or
 * clearing entries moves the inherited range along with the list and queues a notice. getText
 * looks the index up through entryAt.
 */
#include "framework/ui/values/string_list_value.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/string.h"

CM_DEFINE_CLASS(UStringListValue, 0);

UStringListValue::UStringListValue(const char** texts)
    : UIntValue(-1, -1, uint16_t(kValueEnabled | kValueKindNumeric))
{
    // Set before the first append, so that the list owns its entries from the start.
    entries_.setOwnsObjects(true);
    addStrings(texts);
    setKind(kValueKindStringList);
}

UStringListValue::UStringListValue(const UStringListValue& other)
    : UIntValue(other), entries_(other.entries_)
{
}

UStringListValue::~UStringListValue()
{
    announceGoingAway();
}

void UStringListValue::getText(CmString& out) const
{
    const CmString* entry = entryAt(value_);
    out.assign(entry != nullptr ? entry->getText() : "");
}

bool UStringListValue::setText(const char*)
{
    return false;
}

void UStringListValue::addString(const char* text)
{
    if (text == nullptr)
        return;
    auto* entry = new (std::nothrow) CmString(text);
    if (entry == nullptr)
        return;
    if (!entries_.append(entry)) {
        // The list did not take the entry, so the reference is dropped here and the range stays as
        // it was.
        entry->release();
        return;
    }
    setMin(0);
    setMax(count() - 1);
    changed(kChanged);
}

void UStringListValue::addStrings(const char** texts)
{
    for (const char** text = texts; text != nullptr && *text != nullptr; ++text)
        addString(*text);
}

void UStringListValue::removeAllStrings()
{
    entries_.removeAll();
    setMin(-1);
    setMax(-1);
    changed(kChanged);
}

const CmString* UStringListValue::entryAt(int32_t index) const
{
    // The empty list's index -1 ends here as null, which getText turns into an empty text.
    if (index < 0 || index >= count())
        return nullptr;
    return dynamic_cast<const CmString*>(entries_.at(index));
}
