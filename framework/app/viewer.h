#pragma once
// Viewers (GViewer): model views that edit content in an editor window. A viewer has a
// selection (made on first use), runs one mouse manipulator per press (made by itself or by
// its manipulator source), answers the page keys, the Edit tests and the arrow keys, and
// reaches its items only through overridable item operations, which the manipulators use; a
// plain viewer has no items. Only one gesture runs at a time in the whole program: a press
// while one runs is swallowed.
//
// GViewViewer: a viewer whose items are its own subviews; it hilites the selected ones and
// moves them with the undoable "Move" action (attributes "Views" and "Offset").
// User-interface thread only.

#include <cstdint>
#include "framework/app/model_view.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class CmContainer;
class GActionProcessorBase;
class GEditor;
class GManipulator;
class GSelection;
class GViewer;
class UCursor;

// The object that makes a viewer's manipulators. Nothing in the framework implements it.
class GManipulatorSource : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(GManipulatorSource, FShared)
public:
    // A new manipulator for a press, or null; the caller deletes it.
    virtual GManipulator* createManipulator(GViewer* viewer, const UPoint& point) = 0;
    // A finished manipulator that the viewer did not take.
    virtual void manipulationDone(GManipulator* manipulator) = 0;
    // Attached to the viewer, or removed from it (null).
    virtual void setViewer(GViewer* viewer) = 0;
    // The pointer moved over the viewer with no button held, or a modifier key changed.
    virtual void mouseMoved(const UPoint& point) = 0;
    // The cursor to show at the point, one reference for the caller (null allowed).
    virtual UCursor* cursorAt(const UPoint& point) = 0;
};

class GViewer : public GView {
    CM_DECLARE_CLASS(GViewer, GView)
public:
    static constexpr int32_t kPageUp = -2;
    static constexpr int32_t kPageDown = 2;

    // Hidden, no model (class factory).
    GViewer();
    GViewer(const URect& frame, FShared* model);
    // Shown, without a model, under the name.
    GViewer(const URect& frame, const char* name);
    // The copy has no editor, selection or manipulator source of its own.
    GViewer(const GViewer& other);
    GViewer& operator=(const GViewer&) = delete;
    // Releases the manipulator source (without telling it) and the selection.
    ~GViewer() override;

    int32_t handleMessage(FMessage& message) override;
    // The subviews, then the selection's hilite.
    bool draw(const URect& rect) override;
    // The subviews first; else one gesture of a manipulator, see GManipulator.
    bool mouseDown(const UPoint& point) override;
    bool mouseUp(const UPoint& point) override;
    bool mouseMoved(const UPoint& point) override;
    bool mouseEntered(const UPoint& point) override;
    bool mouseExited(const UPoint& point) override;
    // A lone modifier key makes the source look at the pointer again (not consumed); the
    // arrow keys without Alt and Ctrl become the "Navigation" message.
    bool keyDown(const UKeyStroke& key) override;
    bool keyUp(const UKeyStroke& key) override;
    bool detachFromWindow(UView* parent) override;
    bool attachToWindow(UView* parent) override;

    // Not counted; null when none.
    virtual GEditor* getEditor() const { return editor_; }
    // Not retained; null when none.
    virtual GManipulatorSource* getManipulator() const { return source_; }
    // Retains the new source and tells it; the old one is told null and released.
    virtual void setManipulator(GManipulatorSource* source);
    // The viewer's own manipulator for a press; null.
    virtual GManipulator* createManipulator(GManipulatorSource* source, const UPoint& point);
    // A finished gesture; true when the viewer handled its result. False.
    virtual bool applyManipulation(GManipulator* manipulator);
    // Feedback during a gesture (the manipulator's state: start, move, end). False.
    virtual bool manipulationFeedback(GManipulator* manipulator, const UPoint& point);
    // The viewer moves its own content during a direct gesture. False.
    virtual bool directManipulate(GManipulator* manipulator, const UPoint& point);
    // Nothing; nothing calls it.
    virtual void spareHook(CmObject* object);
    // Made by createSelection on first use; not retained for the caller.
    virtual GSelection* getSelection();
    // A new selection list of this viewer.
    virtual GSelection* createSelection();
    virtual bool unhiliteSelection(GSelection* selection);
    virtual bool hiliteSelection(GSelection* selection);
    // The rectangle covering the container's items; a viewer without items answers false
    // and an empty rectangle.
    virtual bool selectionBounds(CmContainer* container, URect& rect);
    virtual CmObject* itemAt(const UPoint& point);
    // Adds the items touching the rectangle; whether any.
    virtual bool itemsInRect(const URect& rect, CmContainer* container);
    // False and the rectangle untouched when the viewer has no such item.
    virtual bool getItemRect(CmObject* item, URect& rect);
    // May snap a gesture's point in place; true.
    virtual bool constrainPoint(UPoint& point, GManipulator* manipulator);
    // Added to a moved selection's left edge for a move's grab offset; 0.
    virtual int32_t anchorOffset(int32_t x, GSelection* selection);
    virtual void setEditor(GEditor* editor) { editor_ = editor; }

    // Whether some viewer runs a gesture now.
    static bool isManipulating() { return manipulating_; }
    // The processor of the editor (the program's without an editor); may be null.
    GActionProcessorBase* actionProcessor();

private:
    // Tells the source of a lone modifier key; whether the stroke was one.
    bool modifierOnly(const UKeyStroke& key);

    GEditor* editor_ = nullptr;              // not counted
    GSelection* selection_ = nullptr;        // one reference
    GManipulatorSource* source_ = nullptr;   // one reference

    static inline bool manipulating_ = false;
};

class GViewViewer : public GViewer {
    CM_DECLARE_CLASS(GViewViewer, GViewer)
public:
    GViewViewer();
    GViewViewer(const URect& frame, FShared* model);
    GViewViewer(const GViewViewer& other);
    // The history forgets every action aimed at this viewer first.
    ~GViewViewer() override;

    // 2000 "Move" takes the selection as "Views" and performs undoably; 2002 to 2004 "Move"
    // move the views by "Offset" (back for undo).
    int32_t handleMessage(FMessage& message) override;
    // Both take the viewer's own selection, whatever is passed.
    bool unhiliteSelection(GSelection* selection) override;
    bool hiliteSelection(GSelection* selection) override;
    // The union of the frames, from an inverted 100000 rectangle; true.
    bool selectionBounds(CmContainer* container, URect& rect) override;
    // The deepest visible subview there; null on the viewer's own area.
    CmObject* itemAt(const UPoint& point) override;
    // The direct subviews whose frames meet the rectangle, in order.
    bool itemsInRect(const URect& rect, CmContainer* container) override;
    // A view's frame.
    bool getItemRect(CmObject* item, URect& rect) override;

private:
    bool setHiliteOfSelection(bool hilited);
};
