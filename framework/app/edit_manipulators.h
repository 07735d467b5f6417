#pragma once
// The manipulators that edit a viewer's objects in place (same protocol as GManipulator):
// GMoveManipulator moves the selection's outline, Shift locking the direction and Alt or Ctrl
// making the move a copy ("Move" or "Duplicate" with "Origin" and "Destination");
// GSizeManipulator drags the left or right edge of an object, or of every selected object
// at once ("Size" with "NewSize" and "OldSize"); GLineManipulator stretches a line from the
// press point ("LineManipulation" with "Start" and "End", left to right).
// User-interface thread only.

#include <cstdint>
#include "framework/app/manipulator.h"
#include "framework/core/array.h"

class GMoveManipulator : public GManipulator {
    CM_DECLARE_CLASS(GMoveManipulator, GManipulator)
public:
    static constexpr int32_t kHorizontalOnly = 0x1;
    static constexpr int32_t kVerticalOnly = 0x2;

    GMoveManipulator();
    // Moves the viewer's selection; the object is the base's.
    GMoveManipulator(GViewer* viewer, const UPoint& point, CmObject* object);
    // With useRect non-zero moves the rectangle instead of the selection's.
    GMoveManipulator(GViewer* viewer, const UPoint& point, int32_t useRect, const URect& rect);
    // The copy has no band.
    GMoveManipulator(const GMoveManipulator& other);
    ~GMoveManipulator() override;

    bool track() override;
    bool apply() override;

    // After tracking, the anchor of the move and where it ended.
    void getStartPoint(UPoint& point) const { point = start_; }
    void getCurrentPoint(UPoint& point) const { point = current_; }
    void setHorizontalOnly(bool on) { setDirection(kHorizontalOnly, on); }
    bool isHorizontalOnly() const { return (direction_ & kHorizontalOnly) != 0; }
    void setVerticalOnly(bool on) { setDirection(kVerticalOnly, on); }
    bool isVerticalOnly() const { return (direction_ & kVerticalOnly) != 0; }

private:
    void setDirection(int32_t bit, bool on) { direction_ = on ? (direction_ | bit) : (direction_ & ~bit); }

    URubberBand* band_ = nullptr;  // owned
    UPoint current_;
    int32_t direction_ = 0;
    int32_t useRect_ = 0;
    URect rect_;
};

class GSizeManipulator : public GManipulator {
    CM_DECLARE_CLASS(GSizeManipulator, GManipulator)
public:
    static constexpr int32_t kLeftEdge = 0x01;
    static constexpr int32_t kTopEdge = 0x02;
    static constexpr int32_t kRightEdge = 0x04;
    static constexpr int32_t kBottomEdge = 0x08;
    static constexpr int32_t kSizeSelection = 0x10;

    GSizeManipulator();
    // The rectangle is the primary object's before sizing; an empty limit means none; the
    // object (not counted) may be null.
    GSizeManipulator(GViewer* viewer, const UPoint& point, int32_t flags, const URect& rect, const URect& limit,
                     CmObject* object);
    // The copy has no bands.
    GSizeManipulator(const GSizeManipulator& other);
    ~GSizeManipulator() override;

    bool track() override;
    // Sends "Size" unless the rectangle stayed; true.
    bool apply() override;
    // The first band's rectangle; false and untouched without a band.
    virtual bool getNewRect(URect& rect) const;
    virtual bool getOldRect(URect& rect) const;

    // How far the dragged edge moved; 0 when no edge of the axis is dragged.
    int32_t deltaX() const;
    int32_t deltaY() const;
    // Added to every pointer position.
    UPoint& offset() { return offset_; }
    int32_t getFlags() const { return flags_; }

private:
    void eraseBands();
    void drawBands();
    bool addBand(const URect& rect, int16_t mode);

    CmArray bands_;  // URubberBand, owning
    int32_t flags_ = 0;
    UPoint offset_;
    UPoint press_;
    URect rect_;
    URect limit_;
    CmObject* primary_ = nullptr;  // not counted
};

class GLineManipulator : public GManipulator {
    CM_DECLARE_CLASS(GLineManipulator, GManipulator)
public:
    GLineManipulator();
    GLineManipulator(GViewer* viewer, const UPoint& point);
    GLineManipulator(const GLineManipulator& other);

    bool track() override;
    // Sends "LineManipulation" unless the line has no length; true.
    bool apply() override;

    // The end further left (the start on equal x) and the other one.
    UPoint leftPoint() const;
    UPoint rightPoint() const;
    const UPoint& endPoint() const { return end_; }
    // Added to every pointer position.
    UPoint& offset() { return offset_; }
    // Where the end must stay; empty: only the visible area.
    void setLimit(const URect& limit) { limit_ = limit; }

private:
    UPoint end_;
    UPoint offset_;
    URect limit_;
};
