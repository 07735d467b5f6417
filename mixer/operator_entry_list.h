#pragma once
// The operator entry list: operators the container places in its order but never runs
// itself (marked excluded), with optional secondary operators whose outputs mirror the
// wiring of the primary they belong to. One list for the program.

#include <cstdint>

#include "framework/core/object.h"

class AOperator;

class AOpXYZ : public CmObject {
    CM_DECLARE_CLASS(AOpXYZ, CmObject)
public:
    AOpXYZ() = default;
    AOpXYZ(const AOpXYZ&) : CmObject() {}
    // Removes every primary entry as remove does.
    ~AOpXYZ() override;

    // A primary entry for an operator with the entry and entry-confirm flags; it is marked
    // excluded.
    bool add(AOperator* op);
    // A secondary entry mirroring `partner`; the operator gets the entry-secondary mark.
    bool addSecondary(AOperator* op, AOperator* partner);
    // The operator's primary entry and every entry mirroring it.
    bool remove(AOperator* op);
    // Each secondary of the operator connects output i where the partner's output i goes.
    void reconnect(AOperator* op);
    int32_t count() const { return count_; }

private:
    struct operatorEntry {
        operatorEntry* next = nullptr;
        AOperator* partner = nullptr;
        AOperator* op = nullptr;
        int32_t a = -1, b = -1;
        bool primary = false;
    };
    void append(operatorEntry* entry);
    // Unlinks and deletes the entries the test picks; answers how many.
    template <class Test>
    int32_t drop(Test test);

    operatorEntry* first_ = nullptr;
    int32_t count_ = 0;
    int32_t spare_ = 0;
};
