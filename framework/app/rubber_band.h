#pragma once
// The outline that follows the pointer during a gesture, drawn with the not-XOR pen straight
// onto the screen: drawing it a second time takes it away and leaves what was under it. Its
// mode bits say how a new pointer position changes the rectangle.

#include <cstdint>
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class UView;

class URubberBand : public FShared {
    CM_DECLARE_CLASS(URubberBand, FShared)
public:
    // Mode bits; the first that applies wins (line, then move, then the edges).
    static constexpr int16_t kLine = 0x1;
    static constexpr int16_t kMove = 0x2;
    static constexpr int16_t kLeftEdge = 0x4;
    static constexpr int16_t kRightEdge = 0x8;
    static constexpr int16_t kTopEdge = 0x10;
    static constexpr int16_t kBottomEdge = 0x20;
    static constexpr int16_t kEdgesCross = int16_t(0x8000);
    // The selection band: right and bottom follow, may cross.
    static constexpr int16_t kSelectionMode = int16_t(0x8028);

    // No view, empty rectangles, mode 0 (class factory).
    URubberBand();
    // In the view's coordinates (null: the desktop's); the grab offset is position minus
    // the rectangle's top-left.
    URubberBand(UView* view, const URect& rect, const UPoint& position, int mode);
    // In screen coordinates; the grab offset is taken only for the move mode.
    URubberBand(const URect& rect, const UPoint& position, int mode);
    URubberBand(const URubberBand& other);
    // Erases nothing: the owner erases first.
    ~URubberBand() override;

    virtual void setLimit(const URect& limit);
    // Follows a new pointer position and redraws.
    virtual void moveTo(const UPoint& point);
    virtual void draw();
    virtual void erase();
    virtual void getRect(URect& rect) const;

    // The grab offset, for reading and writing.
    UPoint& offset() { return offset_; }
    int16_t getMode() const { return mode_; }
    bool isDrawn() const { return drawn_; }

private:
    void followEdges(const UPoint& point);

    UView* view_ = nullptr;  // not counted
    URect rect_;
    URect limit_;
    UPoint offset_;
    UPoint last_;
    int16_t mode_ = 0;
    bool drawn_ = false;
};
