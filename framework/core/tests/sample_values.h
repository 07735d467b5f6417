#pragma once
// Element classes for the container tests: numbers that compare and equal by value, and
// links of the intrusive list that do the same. Each class counts its live instances.

#include <vector>
#include "framework/core/id_linked_list.h"

// A shared number: ordered and equal by value.
class TvNumber : public FShared {
    CM_DECLARE_CLASS(TvNumber, FShared)
public:
    static int live;

    TvNumber();
    explicit TvNumber(int value);
    TvNumber(const TvNumber& other);
    ~TvNumber() override;

    bool isEqual(const CmObject* other) const override;
    int32_t compare(const CmObject* other) const override;

    int value;
};

// A plain (not counted) number: deleted by its first release.
class TvPlain : public CmObject {
    CM_DECLARE_CLASS(TvPlain, CmObject)
public:
    static int live;

    TvPlain();
    explicit TvPlain(int value);
    TvPlain(const TvPlain& other);
    ~TvPlain() override;

    int value;
};

// Equal to everything and compares equal to everything, so a search that asks it instead of
// the element matches at once.
class TvAnyKey : public CmObject {
    CM_DECLARE_CLASS(TvAnyKey, CmObject)
public:
    TvAnyKey() = default;
    TvAnyKey(const TvAnyKey& other) = default;
    bool isEqual(const CmObject* other) const override;
    int32_t compare(const CmObject* other) const override;
};

// A link with a value and a reference count of its own, as event links have.
class TvLink : public CmIDLink {
    CM_DECLARE_CLASS(TvLink, CmIDLink)
public:
    static int live;

    TvLink();
    explicit TvLink(int value);
    TvLink(const TvLink& other);
    ~TvLink() override;

    bool isEqual(const CmObject* other) const override;
    int32_t compare(const CmObject* other) const override;
    void release() override;
    void addRef() override;
    int32_t refCount() const override;

    int value;

private:
    int32_t count_ = 1;
};

// The value of an element of one of the classes above.
int valueOf(const CmObject* element);
// The values in iteration order, walking forward from first or backward from last.
std::vector<int> valuesOf(const CmContainer& container);
std::vector<int> valuesBackward(const CmContainer& container);
// Sets the ownership mode 0, 1 or 2.
void applyMode(CmContainer& container, int mode);
