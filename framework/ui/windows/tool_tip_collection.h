#pragma once
// Tool tips, kept apart from the views: one global collection holds a record (view and text)
// for every view that has a tip, and registers a record with the tool-tip control of the
// view's window only when it is needed. Views tell the collection when they leave their window
// (removeView) or move (viewMoved).
//
// The collection is one static object built before the main routine and destroyed after it;
// gToolTipCollection points at it only while it lives, so a view destroyed later in the exit
// sequence finds no collection instead of a destroyed one. User-interface thread only.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"
#include "framework/ui/geometry/point.h"

class UView;

// What a window does with its tool-tip control; the window class implements it. A window
// without a control, or a view in another window, registers nothing.
class UToolTipHost {
public:
    // Registers (update false) or updates (true) the tool of the view with its visible
    // rectangle in window coordinates and the text.
    virtual bool addToolTip(UView* view, const char* text, bool update) = 0;
    virtual bool removeToolTip(UView* view) = 0;

protected:
    ~UToolTipHost() = default;
};

class UToolTip : public FShared {
    CM_DECLARE_CLASS(UToolTip, FShared)
public:
    UToolTip();
    UToolTip(UView* view, const char* text);
    UToolTip(const UToolTip& other);
    UToolTip& operator=(const UToolTip&) = delete;
    ~UToolTip() override;

    UView* getView() const { return view_; }
    const CmString& getText() const { return text_; }
    bool isRegistered() const { return registered_ != 0; }
    void setRegistered(bool on) { registered_ = on ? 1 : 0; }

private:
    UView* view_;         // not counted
    CmString text_;
    uint8_t registered_;  // 1 while registered with the window's tool-tip control
};

class UToolTipCollection : public FShared {
    CM_DECLARE_CLASS(UToolTipCollection, FShared)
public:
    UToolTipCollection();
    // Copies the list of tips (each copied).
    UToolTipCollection(const UToolTipCollection& other);
    UToolTipCollection& operator=(const UToolTipCollection&) = delete;
    // Releases every tip still held.
    ~UToolTipCollection() override;

    // Appends a tip with a copy of the text, not registered. False for a null view.
    bool add(UView* view, const char* text);
    // Every tip of the view leaves the collection; a registered one is first removed from the
    // view's window. When the view was the one whose tip shows now, that display ends. True.
    bool removeView(UView* view);
    // The first tip of the view, when registered and the view has a window, gets its tool
    // updated with the view's current rectangle and text.
    void viewMoved(UView* view);
    // Registers the tip added first among the views under the point (window coordinates),
    // unless it is registered already. True.
    bool showAt(UView* window, const UPoint& point);
    // Every registered tip whose view has a window is removed from it and marked not
    // registered.
    void unregisterAll();
    int32_t handleMessage(FMessage& message) override;

    int32_t count() const { return tips_.count(); }
    // The view whose tip was registered last by showAt, or null.
    UView* currentView() const { return current_; }

private:
    CmLinkedList tips_;   // of UToolTip, owning
    UView* current_;      // not counted
};

// The program's collection while it lives, else null.
extern UToolTipCollection* gToolTipCollection;
