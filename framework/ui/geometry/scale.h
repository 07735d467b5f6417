#pragma once
// UScale: the size model of one axis made of numbered elements, such as the rows of a list.
// Every element has the default size unless it was given a size of its own, and the scale
// converts between element numbers and pixel positions. Elements are numbered from 1;
// position n is where element n + 1 begins, so position 0 is 0.
//
// Elements with their own size are kept as (element, size) pairs in ascending element order.
// While notification is on, every change of the settings tells the dependents at once
// (code 1). The scale also carries a zoom factor with limits, tied to an integer value 0..10000
// (counted, shared with copies) that a zoom control can be bound to: the value's normalised
// position is the square root of the zoom's place between the limits, so that a slider gives
// fine steps at small factors.

#include <cstdint>
#include <vector>
#include "framework/core/object.h"

class UIntValue;

class UScale : public FShared {
    CM_DECLARE_CLASS(UScale, FShared)
public:
    static constexpr int32_t kDefaultSize = 20;  // pixels

    UScale();
    // Copies the pairs and settings and shares the zoom value with a reference of its own.
    UScale(const UScale& other);
    UScale& operator=(const UScale&) = delete;
    ~UScale() override;

    // Two numbers the scale only stores for its user; no notification.
    int32_t getValueA() const { return valueA_; }
    void setValueA(int32_t value) { valueA_ = value; }
    int32_t getValueB() const { return valueB_; }
    void setValueB(int32_t value) { valueB_ = value; }

    // The zoom becomes z as given; the zoom value moves to the place of z limited to the
    // zoom limits. Notifies.
    void setZoom(double zoom);
    double getZoom() const { return zoom_; }
    // The zoom value, with the scale as its owner (tag 0) so that user changes reach update.
    // Null when it could not be made.
    UIntValue* getZoomValue();
    // Notify. Both limits start at 1; a scale whose limits are equal keeps its zoom value at 0.
    void setMaxZoom(double zoom);
    void setMinZoom(double zoom);

    int32_t getSizeCount() const { return int32_t(sizes_.size()); }
    // Pixels of an element without a size of its own; notifies.
    void setDefaultSize(int32_t size);
    int32_t getDefaultSize() const { return defaultSize_; }
    void setNotify(bool notify) { notify_ = notify; }

    // Gives element n a size of its own. An element that has one gets the new size (notifying
    // when it changed); otherwise the pair goes in, every later element moves one number up
    // (the new element pushes them back) and the scale notifies.
    void setSize(int32_t element, int32_t size);
    // Takes out the pair of element n, if any, and numbers every later pair one down; no
    // notification.
    void removeElement(int32_t element);
    // Notifies.
    void clearSizes();

    // The total size of elements 1..n in pixels: where element n + 1 begins. True; the third
    // argument is not used.
    bool positionOf(int32_t n, int32_t& position, int32_t unused) const;
    bool positionOf(int32_t n, int32_t& position) const;
    // How many whole elements lie before the pixel, so that it lies in element count + 1; the
    // caller clamps the count to its number of elements. False when the pixel lies beyond the
    // last element that has a size of its own.
    bool indexAt(int32_t pixel, int32_t& count) const;

    // Lengths between unzoomed and zoomed pixels, truncated toward zero (into the 32-bit
    // range, so that a zoom of 0 cannot make the division undefined).
    int32_t unzoomed(double length) const;
    int32_t unzoomed(int32_t length) const;
    int32_t zoomed(double length) const;
    int32_t zoomed(int32_t length) const;

    // A user change of the zoom value sets the zoom of its place between the limits.
    void update(CmObject* subject, int32_t code) override;

private:
    struct Pair {
        int32_t element;
        int32_t size;  // pixels
    };

    void notifyChange();

    std::vector<Pair> sizes_;  // ascending by element; room for 10, growing by 10
    bool notify_;
    int32_t valueA_;
    int32_t valueB_;
    int32_t defaultSize_;      // pixels
    double zoom_;              // 1.0: unzoomed
    double minZoom_;
    double maxZoom_;
    UIntValue* zoomValue_;     // counted, 0..10000; null when it could not be made
};
