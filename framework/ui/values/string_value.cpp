/*
 * Holds a text as an observable value. Program and user changes both pass through store, which
 * filters out texts that compare equal, so those reach neither dependents nor owner. Reading from
 * an archive bypasses that filter and notifies even when the same text comes in.
 */
#include "framework/ui/values/string_value.h"

#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UStringValue, 0);

UStringValue::UStringValue(const char* text) : UValue(uint16_t(kValueEnabled | kValueKindTwoState)), text_(text) {}

UStringValue::UStringValue(const UStringValue& other) : UValue(other), text_(other.text_) {}

UStringValue::~UStringValue()
{
    announceGoingAway();
}

bool UStringValue::read(FArchive& archive)
{
    // A fresh string: reading an empty text into the held one would leave the old text.
    CmString text;
    if (!text.read(archive))
        return false;
    text_ = text;
    tellOwner();
    changed(kChanged);
    return !archive.hasError();
}

bool UStringValue::write(FArchive& archive)
{
    return text_.write(archive) && !archive.hasError();
}

void UStringValue::getText(CmString& out) const
{
    out.assign(text_);
}

bool UStringValue::setText(const char* text)
{
    setStringByUser(text);
    return true;
}

// Changes made through this reference skip store and send no notice.
CmString& UStringValue::getString()
{
    return text_;
}

void UStringValue::setString(const char* text)
{
    if (store(text))
        changed(kChanged);
}

void UStringValue::setStringByUser(const char* text)
{
    if (!store(text))
        return;
    tellOwner();
    changed(kChanged);
}

bool UStringValue::store(const char* text)
{
    // Null counts as an empty text, so setting null on an empty value changes nothing.
    const char* next = text != nullptr ? text : "";
    if (text_.compare(next) == 0)
        return false;
    text_.assign(next);
    return true;
}
