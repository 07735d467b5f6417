#pragma once
// What is dragged inside the program: a list of objects (not retained; the source keeps them
// alive for the pack's life), the view that started the drag, a user value and what the drop
// did (0 nothing, 1 moved, 2 copied). The pack made last is the current pack until it goes.
// User-interface thread only.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"

class UView;

class UDragPack : public FShared {
    CM_DECLARE_CLASS(UDragPack, FShared)
public:
    // Empty, no source (class factory).
    UDragPack();
    // The first object may be null; the source is not counted.
    UDragPack(CmObject* first, UView* source, int32_t userValue);
    // The same objects, source and value; it does not become the current pack.
    UDragPack(const UDragPack& other);
    UDragPack& operator=(const UDragPack&) = delete;
    ~UDragPack() override;

    bool addObject(CmObject* object);
    int32_t objectCount() const;
    // The item at the index (still the source's), null when none; with a class name only
    // an object of that class.
    CmObject* getObject(int32_t index, const char* className) const;
    // An item of the class at the index, or at any index for a negative one.
    bool hasObjectOfClass(int32_t index, const char* className) const;
    bool isFromSource(const UView* view) const { return view != nullptr && view == source_; }
    UView* getSource() const { return source_; }
    int32_t getUserValue() const { return userValue_; }
    void setUserValue(int32_t value) { userValue_ = value; }
    int32_t getResult() const { return result_; }
    void setResult(int32_t result) { result_ = result; }
    const UPoint& getStartPoint() const { return startPoint_; }

    // The pack being dragged now, null when none.
    static UDragPack* current() { return current_; }

private:
    CmLinkedList items_;       // not retained
    UView* source_ = nullptr;  // not counted
    int32_t userValue_ = 0;
    int32_t result_ = 0;
    UPoint startPoint_;        // screen

    static inline UDragPack* current_ = nullptr;
};
