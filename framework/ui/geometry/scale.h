#pragma once
// UScale: the size model of one axis made of numbered items, such as the rows of a list.
// Every item has the default (unit) size unless it was given a size of its own, and the scale
// converts between item counts and pixel positions. Items are numbered from 1; position n is
// where item n + 1 begins, so position 0 is 0.
//
// Items with their own size are kept as (item, size) pairs in ascending item order. While
// notification is on, every change of the settings tells the dependents at once (code 1).
// The scale holds a position value 0..10000 (counted) that a zoom control can be bound to.

#include <cstdint>
#include <vector>
#include "framework/core/object.h"

class UIntValue;

class UScale : public FShared {
    CM_DECLARE_CLASS(UScale, FShared)
public:
    static constexpr int32_t kDefaultUnitSize = 20;  // pixels

    UScale();
    // Copies the pairs and settings and shares the position value with a reference of its own.
    UScale(const UScale& other);
    UScale& operator=(const UScale&) = delete;
    ~UScale() override;

    // Pixels of an item without a size of its own; notifies.
    void setUnitSize(int32_t size);
    int32_t getUnitSize() const { return unitSize_; }
    void setNotify(bool notify) { notify_ = notify; }

    // Gives item n a size of its own. An item that has one gets the new size (notifying when
    // it changed); otherwise the pair goes in, every later item moves one number up (the new
    // item pushes them back) and the scale notifies.
    void setSize(int32_t item, int32_t size);
    // Takes out the pair of item n, if any, and numbers every later pair one down; no
    // notification.
    void removeElement(int32_t item);
    // Notifies.
    void clearSizes();
    int32_t getSizeCount() const { return int32_t(sizes_.size()); }

    // The total size of items 1..n in pixels: where item n + 1 begins. True.
    bool positionOf(int32_t n, int32_t& position) const;
    // How many whole items lie before the pixel, so that it lies in item count + 1; the
    // caller clamps the count to its number of items. False when the pixel lies beyond the
    // last item that has a size of its own.
    bool indexAt(int32_t pixel, int32_t& count) const;

    // The position value 0..10000.
    UIntValue* getPositionValue() const { return position_; }

private:
    struct Pair {
        int32_t item;
        int32_t size;  // pixels
    };

    void notifyChange();

    std::vector<Pair> sizes_;  // ascending by item
    bool notify_;
    int32_t unitSize_;         // pixels
    UIntValue* position_;      // counted; null when it could not be made
};
