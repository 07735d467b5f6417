#pragma once
// Generators of numeric ids (FIDSet): each hands out its first id, then every following
// number, one per call, and never the same number twice. Giving an id back does nothing, so
// an id stays unique for the whole run. The program keeps one generator per id space.
//
// Range: ids run from the first id up to 0x7FFFFFFF. After that last id the generator is
// exhausted: nextId answers -1 from then on instead of wrapping round to ids already given.

#include <cstdint>
#include "framework/core/object.h"

class FIDSet : public CmObject {
    CM_DECLARE_CLASS(FIDSet, CmObject)
public:
    // secondValue is kept and copied but read by nothing; the program always passes 20.
    FIDSet(int32_t firstId = 0, int32_t secondValue = 20);
    FIDSet(const FIDSet& other) = default;
    FIDSet& operator=(const FIDSet& other) = default;
    ~FIDSet() override;

    // The next id, then one more for the following call; -1 once exhausted.
    int32_t nextId();
    // Ids are never reused: this does nothing.
    void releaseId(int32_t id);
    bool isExhausted() const { return exhausted_; }

private:
    int32_t nextId_;
    int32_t secondValue_;
    bool exhausted_;  // the id 0x7FFFFFFF has been handed out
};

// The program's id spaces. Each generator is made on its first use and lives to the end of
// the run.
FIDSet& receiver_ids();     // messenger receivers, from 1000
FIDSet& menu_item_ids();    // menu items, from 10000
FIDSet& control_ids();      // controls, from 10
FIDSet& port_ids();         // ports, from 0
FIDSet& key_command_ids();  // key commands, from 0
