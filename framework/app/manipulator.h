#pragma once
// Manipulators: one mouse gesture in a viewer each. A manipulator is made for one press;
// track runs the gesture in its own loop while a button is held (pumping the message queue,
// so windows repaint meanwhile), showing feedback with a rubber band and through the viewer's
// feedback operations; then the result is applied (apply sends it to the viewer as an action
// of category "Edit"), and the manipulator goes. None is reused or shares its band.
//
// GDirectManipulator hands every pointer position to the viewer, which moves its own content;
// GSelectManipulator adds the items under a rubber-band rectangle to the selection;
// GDragManipulator drags the selection inside its viewer (a "Move" or, with Alt, "Duplicate"
// action) or onto another view (a drag pack dropped there).
// User-interface thread only.

#include <cstdint>
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class GAction;
class GViewer;
class URubberBand;
class UView;
class UWindow;

class GManipulator : public FShared {
    CM_DECLARE_CLASS(GManipulator, FShared)
public:
    // Gesture states.
    static constexpr int32_t kStart = 1;  // or: the pointer entered a viewer
    static constexpr int32_t kMove = 2;
    static constexpr int32_t kEnd = 3;    // or: the pointer left a viewer
    // Modifier bits of UController::modifierKeys.
    static constexpr int32_t kShift = 1;
    static constexpr int32_t kAlt = 2;
    static constexpr int32_t kCtrl = 4;

    // No viewer, no object, state 1 (class factory).
    GManipulator();
    // Viewer (not counted), press point in its coordinates, object (not counted, may be null).
    GManipulator(GViewer* viewer, const UPoint& point, CmObject* object);
    GManipulator(const GManipulator& other);
    GManipulator& operator=(const GManipulator&) = delete;
    ~GManipulator() override;

    // Runs the gesture until the button is released; whether it ran. True.
    virtual bool track();
    // Sends the finished gesture to the viewer as an action; whether done. False.
    virtual bool apply();
    virtual GViewer* getViewer() const { return viewer_; }
    virtual void setViewer(GViewer* viewer) { viewer_ = viewer; }

    CmObject* getObject() const { return object_; }
    void setObject(CmObject* object) { object_ = object; }
    const UPoint& startPoint() const { return start_; }
    int32_t getState() const { return state_; }
    void setState(int32_t state) { state_ = state; }

protected:
    // One step of a tracking loop: while the viewer's buttons are held, one queued message
    // is handled; false when the button is up or the program quits.
    static bool keepTracking();
    static int32_t modifiers();
    // Message 2000 with the action to the viewer; the action is released. Whether it went.
    bool sendAction(GAction* action);
    // The viewer's visible area.
    URect visibleArea() const;

    GViewer* viewer_ = nullptr;    // not counted
    CmObject* object_ = nullptr;   // not counted
    UPoint start_;
    int32_t state_ = kStart;
};

class GDirectManipulator : public GManipulator {
    CM_DECLARE_CLASS(GDirectManipulator, GManipulator)
public:
    static constexpr int32_t kAutoScroll = 0x01;
    static constexpr int32_t kFreeY = 0x02;
    static constexpr int32_t kFreeX = 0x04;
    static constexpr int32_t kConstrain = 0x08;
    static constexpr int32_t kShiftLocksAxis = 0x10;

    GDirectManipulator();
    // The target object is for the viewer's use (not counted).
    GDirectManipulator(GViewer* viewer, const UPoint& point, int32_t flags, CmObject* target);
    GDirectManipulator(const GDirectManipulator& other);

    bool track() override;

    CmObject* getTarget() const { return target_; }
    int32_t getFlags() const { return flags_; }
    // Added to every pointer position.
    UPoint& offset() { return offset_; }

private:
    CmObject* target_ = nullptr;  // not counted
    int32_t flags_ = 0;
    UPoint offset_;
};

class GSelectManipulator : public GManipulator {
    CM_DECLARE_CLASS(GSelectManipulator, GManipulator)
public:
    GSelectManipulator();
    // The band: 5 by 5 from the press point, right and bottom following, edges crossing.
    GSelectManipulator(GViewer* viewer, const UPoint& point, CmObject* object);
    // The copy has its own band over the same rectangle.
    GSelectManipulator(const GSelectManipulator& other);
    ~GSelectManipulator() override;

    bool track() override;
    // Adds the items in the band to the selection and hilites it; true.
    bool apply() override;
    // Empty when there is no band.
    void getBandRect(URect& rect) const;

private:
    URubberBand* band_ = nullptr;  // owned
};

class GDragManipulator : public GManipulator {
    CM_DECLARE_CLASS(GDragManipulator, GManipulator)
public:
    GDragManipulator();
    // Drags the object (a selection) from its bounds in the viewer.
    GDragManipulator(GViewer* viewer, const UPoint& point, CmObject* object);
    // Drags the viewer's selection from the rectangle (viewer coordinates).
    GDragManipulator(GViewer* viewer, const UPoint& point, const URect& rect);
    // The copy has no band.
    GDragManipulator(const GDragManipulator& other);
    ~GDragManipulator() override;

    bool track() override;
    // Over its own viewer: "Move" or, with Alt, "Duplicate" with "Origin" and "Destination";
    // over another view: a drag pack of the selection's objects dropped there. True.
    bool apply() override;
    // The view under the pointer (not counted); the source viewer at the start.
    virtual UView* getTarget() const { return target_; }
    // The press point in the source viewer's coordinates.
    virtual void getOrigin(UPoint& point);
    // The last pointer position in the target's coordinates (screen without a target).
    virtual void getDestination(UPoint& point);

private:
    void toScreen();
    // The deepest view of the window under a screen point; the source viewer stands for
    // itself and everything inside it.
    UView* viewAt(UWindow* window, const UPoint& screen) const;
    // Tells the viewer of the pointer at the current point and moves the band there.
    void follow(GViewer* viewer, UPoint& local, const UPoint& grab);

    URubberBand* band_ = nullptr;  // owned
    UPoint press_;                 // screen
    UPoint current_;               // screen
    URect rect_;                   // screen
    UView* target_ = nullptr;      // not counted
};
