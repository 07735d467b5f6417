#pragma once
// UStringListValue: a choice among texts. The integer is the index of the selected entry and
// the range follows the list: 0..count-1, or -1..-1 (no selection) while the list is empty.
// The entries are owned copies.

#include "framework/core/linked_list.h"
#include "framework/ui/values/int_value.h"

class UStringListValue : public UIntValue {
    CM_DECLARE_CLASS(UStringListValue, UIntValue)
public:
    // Range -1..-1, value -1, then every text of the null-terminated array (null: none).
    explicit UStringListValue(const char** texts = nullptr);
    UStringListValue(const UStringListValue& other);
    ~UStringListValue() override;

    // The selected entry's text; empty when nothing is selected.
    void getText(CmString& out) const override;
    // A text selects nothing: false, and nothing changes.
    bool setText(const char* text) override;

    // Appends a copy (null adds nothing); the range becomes 0..count-1 and the first entry
    // selects itself.
    virtual void addString(const char* text);
    // Every text of a null-terminated array (null: none).
    virtual void addStrings(const char** texts);
    // Deletes the entries; range and selection become -1.
    virtual void removeAllStrings();

    int32_t count() const { return entries_.size(); }
    // The entry at index, or null outside the list.
    const CmString* entryAt(int32_t index) const;

private:
    CmLinkedList entries_;  // CmString, owned (mode 1)
};
