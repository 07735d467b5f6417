#pragma once
// UStringValue: a text value. Its text is the value's text; a different text (under the
// program-wide case rule) is stored and notified, an equal one changes nothing. Its integer
// and on/off views are the two-state value's.

#include "framework/core/string.h"
#include "framework/ui/values/value.h"

class UStringValue : public UValue {
    CM_DECLARE_CLASS(UStringValue, UValue)
public:
    // The text, or an empty one for null (the factory's).
    explicit UStringValue(const char* text = nullptr);
    UStringValue(const UStringValue& other);
    ~UStringValue() override;

    // The text as a string (its stream form). Reading stores the text read, tells the owner
    // and notifies; a text that cannot be read changes nothing and answers false.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    void getText(CmString& out) const override;
    // setStringByUser; true.
    bool setText(const char* text) override;

    // The held string itself.
    virtual CmString& getString();

    // Stores a different text and calls changed(1).
    void setString(const char* text);
    // The same, telling the owner between storing and changed(1); an equal text tells
    // nobody.
    void setStringByUser(const char* text);

private:
    // Stores text when it differs; true when it did.
    bool store(const char* text);

    CmString text_;
};
