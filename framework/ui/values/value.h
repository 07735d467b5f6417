#pragma once
// UValue: the small observable value that a control shows and changes, and the root of the
// integer, floating-point, text, string-list and rational values.
//
// Every change travels one way. A program change (setValue and its kin) stores the new state
// and, when something visible changed, queues one deferred notification in the dependency
// table (at most one per value; the first code stays); the controller's idle pass delivers it
// to the dependents, which so see all changes since the last pass once. A user change (the
// by-user operations and what is built on them: increment, decrement, copyFrom, setText)
// makes the program change and then tells the owner at once, update(value, 1), whether or not
// anything changed; the owner tells its values apart by their tags.
//
// Codes: 1 the value, its range or its enabled state changed; 2 the value is being destroyed,
// delivered at once (even with notification off) and never queued.
//
// Ownership: values are shared objects; the owner pointer holds no reference, so an owner
// sets a null owner before it goes. A clone copies tag, owner, state and the class's fields,
// not the dependents. User-interface thread only.

#include <cstdint>
#include <iosfwd>
#include "framework/core/object.h"

class CmString;

// The state word of a value: kind code in bits 0-3 and the state bits.
enum UValueFlags : uint16_t {
    kValueKindMask = 0x000F,
    kValueKindTwoState = 1,    // two-state values and plain string values
    kValueKindNumeric = 2,     // integer, floating-point and rational values
    kValueKindStringList = 3,
    kValueOn = 0x0100,         // the two-state value's value
    kValueEnabled = 0x0200,    // bound controls draw and act as enabled
    kValueLocked = 0x0400,     // setValueByUserUnlessLocked is ignored
    kValueNotifyOff = 0x0800,  // changed queues nothing
};

class UValue : public FShared {
    CM_DECLARE_CLASS(UValue, FShared)
public:
    static constexpr int32_t kChanged = 1;     // update code: value, range or enabled state
    static constexpr int32_t kGoingAway = 2;   // update code: the value is being destroyed

    // Tag 0, no owner, two-state, enabled, off.
    UValue();
    UValue(const UValue& other);
    UValue& operator=(const UValue&) = delete;
    // Tells the dependents update(this, 2) at once, then leaves the dependency table.
    ~UValue() override;

    // "<class> Val:<value> Min:<min> Max:<max>", the integer views.
    std::ostream& printOn(std::ostream& stream) const override;
    // Queues (this, code) for the next flush unless notification is off.
    void changed(int32_t code) override;
    // One 32-bit integer, getValue. Reading calls setValue with what was read; a read that
    // gets no integer changes nothing and answers false.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    virtual void setOwner(CmObject* owner, int32_t tag);
    virtual void setTag(int32_t tag);
    virtual int32_t getTag() const;
    virtual void setValue(int32_t value);
    virtual int32_t getValue() const;
    virtual int32_t getMin() const;
    virtual void setMin(int32_t min);
    virtual int32_t getMax() const;
    virtual void setMax(int32_t max);
    // Below getMin gives getMin, then above getMax gives getMax (so getMax wins when the
    // range is inverted).
    virtual int32_t clamp(int32_t value) const;
    // (value - min) / (max - min); 0 when min equals max.
    virtual float getNormalized() const;
    // setValue(min + (max - min) x fraction truncated toward zero); a NaN fraction does
    // nothing.
    virtual void setNormalized(float fraction);
    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const;
    virtual void lock();
    virtual void unlock();
    // false turns change notification off.
    virtual void setNotify(bool notify);
    virtual void decrement();
    virtual void increment();
    // setValueByUser(other's getValue); null does nothing.
    virtual void copyFrom(const UValue* other);
    // setValue, then owner.update(this, 1) when there is an owner.
    virtual void setValueByUser(int32_t value);
    // Ignored while locked, else setValueByUser.
    virtual void setValueByUserUnlessLocked(int32_t value);
    virtual bool isLocked() const;
    // "On" or "Off".
    virtual void getText(CmString& out) const;
    // A user change from a text: here exactly "On" turns the value on and any other text
    // off. False when the text was refused and nothing changed.
    virtual bool setText(const char* text);

    void setKind(int32_t kind);
    int32_t getKind() const { return state_ & kValueKindMask; }
    uint16_t getState() const { return state_; }
    CmObject* getOwner() const { return owner_; }

    // The user's number text against the current value: a number read from the front of the
    // text, combined with current by the text's last character ('*' multiplies, '+' adds,
    // '-' subtracts, '/' divides, where a zero divisor keeps current; anything else stands for
    // the number alone). A text without a number reads as 0 (so "*" gives 0 and "" gives 0).
    // With integral, the number is truncated toward zero before adding or subtracting and the
    // result after the other forms. False for a null text, for "nan" and "inf" and numbers
    // beyond the float range, and when the result is not finite.
    static bool evaluateText(const char* text, double current, bool integral, double& result);
    // The number at the front of text as "%f" reads it; number stays as it was when the text
    // holds none. False (number unchanged) when what was read is not finite: "nan", "inf" or
    // a number beyond the float range, whose conversion is undefined.
    static bool scanNumber(const char* text, double& number);
    // A double truncated toward zero into the 32-bit range (NaN gives 0).
    static int32_t toInt(double number);

protected:
    explicit UValue(uint16_t state);
    // The owner hears update(this, 1) when there is one.
    void tellOwner();
    // Sends update(this, 2) once; each class's destructor calls it before its parts go, so
    // that dependents still see the whole value.
    void announceGoingAway();
    bool hasFlag(uint16_t flag) const { return (state_ & flag) != 0; }
    // Sets or clears flag; true when the state changed.
    bool setFlag(uint16_t flag, bool on);

private:
    int32_t tag_;         // the owner's number for this value
    CmObject* owner_;     // told of user changes; not reference-counted
    uint16_t state_;      // UValueFlags
    bool announced_;      // update(this, 2) was sent
};
