#pragma once
// The application controller (UController), in the form the framework core needs before
// windows and views exist: the idle pass with its fixed order, idle views and idle clients,
// the flush of deferred changes, time, and the names of the modifier keys; and the shell's
// idle step that its tracking and polling loops run.
//
// The idle pass runs, in this order: pointer tracking, the idle views, message 1000 to the idle
// clients, delivery of posted messages, then the flush of deferred changes, so posted messages
// are delivered before the deferred changes of the same pass. Pointer tracking, the idle
// message and posted-message delivery are hooks that the toolkit and the shell fill as they
// come; an empty hook does nothing, except that an empty deliverPosted hook delivers the
// messenger's queue. Everything here runs on the user-interface thread.
//
// The operations on views and windows (key passes, focus, hover tracking, window planes, the
// modal loop) are the toolkit's part of the controller: declared here, defined with the
// windows in framework/ui/controller_views.cpp, so only code linked with the toolkit calls
// them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include "framework/core/key_stroke.h"
#include "framework/core/object.h"
#include "framework/core/path.h"
#include "platform/win/types.h"

class CmString;
class UApplication;
class UMenuBar;
class UPoint;
class UView;
class UWindow;

// What gets an idle call on every idle pass. Whatever registers itself with addIdleView calls
// forgetView before it goes.
class UIdleView {
public:
    virtual void idle() = 0;

protected:
    ~UIdleView() = default;
};

struct UControllerHooks {
    std::function<void()> trackPointer;          // skipped while tracking is suspended
    std::function<void(CmObject& client)> idleTick;  // message 1000 to one idle client
    std::function<void()> deliverPosted;         // the messages posted since the last pass;
                                                 // empty: the messenger's queue
    // One step of the program's main loop for processNextEvent: waits for a message and
    // dispatches it; false on the request to quit, which it puts back for the loops around.
    // Empty: the controller gets and dispatches the message itself.
    std::function<bool()> loopStep;
};

// Entries that a pass calls in list order while the calls add and remove entries and may run
// a nested pass: an entry added meanwhile is called in the same pass, one removed before it is
// reached is not.
template <class T>
class UIdleRoster {
public:
    UIdleRoster() = default;
    UIdleRoster(const UIdleRoster& other) : items_(other.items_) {}
    UIdleRoster& operator=(const UIdleRoster&) = delete;

    void add(T* item) { items_.push_back(item); }
    // The first entry of item; false when there is none.
    bool removeFirst(T* item)
    {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i] == item) {
                eraseAt(i);
                return true;
            }
        }
        return false;
    }
    void removeEvery(T* item)
    {
        for (std::size_t i = items_.size(); i-- > 0;) {
            if (items_[i] == item)
                eraseAt(i);
        }
    }
    std::size_t count() const { return items_.size(); }

    template <class Call>
    void forEach(Call call)
    {
        Pass pass{0, passes_};
        passes_ = &pass;
        struct End {
            UIdleRoster& roster;
            Pass& pass;
            ~End() { roster.passes_ = pass.outer; }
        } end{*this, pass};
        while (pass.next < items_.size())
            call(*items_[pass.next++]);
    }

private:
    struct Pass {
        std::size_t next;  // index of the next entry to call
        Pass* outer;
    };

    void eraseAt(std::size_t index)
    {
        items_.erase(items_.begin() + std::ptrdiff_t(index));
        for (Pass* pass = passes_; pass != nullptr; pass = pass->outer) {
            if (index < pass->next)
                --pass->next;
        }
    }

    std::vector<T*> items_;  // not owned
    Pass* passes_ = nullptr;  // innermost pass under way
};

class UController : public CmObject {
    CM_DECLARE_CLASS(UController, CmObject)
public:
    static constexpr int32_t kIdleMessage = 1000;  // the id of the idle clients' message

    // Becomes the_controller. windowMode 0: document windows live in the frame's client area
    // under one menu bar.
    explicit UController(int32_t windowMode = 0);
    // A plain copy of the fields; it does not become the_controller.
    UController(const UController& other);
    UController& operator=(const UController&) = delete;
    // The program's controller runs the shut-down hooks first and clears the_controller.
    ~UController() override;

    bool isRunning() const override;

    // One idle pass in the order above; true.
    bool idlePass();
    // Delivers the deferred changes now; false.
    bool flushChanges();
    // Gets and dispatches one waiting window message without waiting for one (nothing when
    // none waits), then delivers the posted messages as the idle pass does. False at once when
    // the message was the request to quit, which is put back for the main loop; true
    // otherwise. Long work on this thread (a folder search) calls it between steps, where the
    // waiting processNextEvent would stall until the next input.
    bool processPendingEvent();

    void addIdleView(UIdleView* view);
    // Removes every idle entry of the view.
    void forgetView(UIdleView* view);
    // An object listed twice gets two idle messages per pass; removal takes one entry.
    void addIdleClient(CmObject* client);
    void removeIdleClient(CmObject* client);

    // Answers the previous value.
    bool setTrackingSuspended(bool suspended);
    bool trackingSuspended() const { return mouseTrackingSuspended; }

    void setHooks(UControllerHooks hooks);
    // Replaces the pointer-tracking hook alone (the toolkit's hover tracking).
    void setTrackPointerHook(std::function<void()> hook);
    // The application's key handling (UApplication::handleKey), the third key pass; without
    // one the application takes no key.
    using ApplicationKeyHandler = std::function<bool(UApplication& application, const UKeyStroke& stroke)>;
    void setApplicationKeyHandler(ApplicationKeyHandler handler);

    // Milliseconds of the platform clock (since system start), wrapping at 32 bits.
    static uint32_t tickCount();
    // Waits milliseconds ms, sleeping 1 ms at a time; answers the tick count at the end.
    static uint32_t wait(uint32_t milliseconds);
    // "Shift+", "Alt+", "Ctrl+", "Meta+", "Caps+" for the bits 1, 2, 4, 8, 16; "???" otherwise.
    static const char* modifierName(int32_t modifier);

    int32_t windowMode() const { return windowMode_; }
    // The application to which the controller offers keys and messages; not counted.
    void setApplication(UApplication* application) { application_ = application; }
    UApplication* getApplication() const { return application_; }
    // The menu bar of the main frame window, null until set.
    UMenuBar* getMenuBar() const { return menuBar_; }
    // The system version recorded at start: 1 for the 9x kind, 2 for the NT kind, and the
    // major and minor version numbers.
    int32_t platformId() const { return platformId_; }
    int32_t majorVersion() const { return majorVersion_; }
    int32_t minorVersion() const { return minorVersion_; }
    // Called first for every menu command; false, so the menus always see the command.
    bool commandHook(intptr_t parameter, int32_t commandId);

    // Focus and pointer state of the toolkit's views. The views live above the core, so the
    // controller keeps them as plain objects (not counted) and never calls them; the toolkit
    // runs the focus changes and stores the outcome here.
    CmObject* getFocusView() const { return focusView; }
    // Stores the focus view; the one it replaces becomes the previous focus view.
    void storeFocusView(CmObject* view);
    CmObject* getPreviousFocusView() const { return savedFocusView; }
    CmObject* getHoverView() const { return viewUnderMouse; }
    void setHoverView(CmObject* view) { viewUnderMouse = view; }
    // Clears every remembered view slot (hover, focus, previous focus, cursor owner) that
    // holds view; a view calls it from its destructor.
    void forgetObject(CmObject* view);

    // The button state of the mouse message being handled (1 left, 2 middle, 4 right).
    int32_t getMessageButtons() const { return messageButtons_; }
    void setMessageButtons(int32_t buttons) { messageButtons_ = buttons; }
    // The pointer as last tracked: screen pixels, and the buttons held then (1, 2, 4 as above).
    void setMouseState(int32_t screenX, int32_t screenY, int32_t buttons);
    int32_t getMouseX() const { return mouseX_; }
    int32_t getMouseY() const { return mouseY_; }
    int32_t trackedMouseButtons() const { return mouseButtons_; }
    // The buttons held now, what drag-tracking loops poll (heldMouseButtons).
    int32_t mouseButtons() const { return heldMouseButtons(); }

    // The current cursor object (one reference held) and the view that set it.
    void setCursor(CmObject* cursor, CmObject* owner);
    CmObject* getCursor() const { return cursor_; }
    CmObject* getCursorOwner() const { return cursorOwner; }

    // ---- the shell's windows, set by the shell when it has made them
    void setWindowHandles(plat::win::WinId frame, plat::win::WinId client, uintptr_t instance);
    // The main frame window and the document area (the MDI client) inside it.
    plat::win::WinId frameWindowHandle() const { return frameWindow; }
    plat::win::WinId clientWindowHandle() const { return clientWindow; }
    uintptr_t instanceHandle() const { return instance_; }

    // The shared mouse state of the press being handled: the buttons (eventMouseButtons),
    // the last press or release position in screen pixels and the cached double-click answer
    // (-1: not decided for this click).
    int32_t eventMouseButtons() const { return messageButtons_; }
    void setLastPointerPosition(int32_t screenX, int32_t screenY);
    int32_t lastPointerX() const { return lastPointerX_; }
    int32_t lastPointerY() const { return lastPointerY_; }
    void resetDoubleClick() { doubleClick_ = -1; }
    // Whether a second left press follows within the double-click time; decided once per
    // click, later calls answer the cached decision.
    bool isDoubleClick();

    // While a mouse button stays down, waits until the pointer leaves the box of 2 pixels
    // around the last pointer position; whether it left before the buttons were released.
    bool waitForDrag();

    // The modifier keys held now: 1 Shift, 2 Alt, 4 Ctrl.
    static int32_t modifierKeys();
    // The mouse buttons held now: 1 left, 2 middle, 4 right.
    static int32_t heldMouseButtons();

    // ---- what the toolkit adds (views and windows; defined with the windows)
    // The pointer in screen coordinates.
    static void mouseLocation(UPoint& out);
    // Hover tracking at a screen point, unless tracking is suspended.
    void trackMouse(const UPoint& screen);
    // The idle pass's tracking: when the pointer is not where the previous pass saw it, tracks
    // it and keeps the new place in lastMouseLocation.
    void trackMovedMouse();
    // The key passes: the focus view, the front document window, the application.
    bool dispatchKeyDown(UKeyStroke stroke);
    bool dispatchKeyUp(UKeyStroke stroke);
    // The focus moves to the window's focus view (or leaves the focus view when it has none).
    void setFocusView(UWindow* window);
    // The view's window stores it as focus view and the focus follows; false for a null view
    // or a view in no window.
    bool focusWindowOf(UView* view);
    void clearFocus();
    // Moves the focus to the next (forward) or previous focusable view of the focus view's
    // window, or of its group (its parent) with stayInGroup, wrapping round at the end;
    // without a focus view (and not stayInGroup) to the first of the front document window.
    // Whether the focus moved.
    bool focusNextView(bool forward, bool stayInGroup);
    // The old focus view, when still in a window, loses the focus (showFocus false,
    // focusLost); the view gains it (showFocus true, focusGained).
    void moveFocusTo(UView* view);
    UView* getInPlaceEdit() const;
    void setInPlaceEdit(UView* view);
    // Ends the in-place edit when there is one and it belongs to the window (null: any).
    void endInPlaceEdit(UWindow* window);
    void activateWindow(UWindow* window);
    void addDocWindow(UWindow* window);
    void addDialog(UWindow* window);
    void addPanel(UWindow* window);
    void removeWindow(UWindow* window);
    // The frame window's menu bar (null: none): the old one is detached and released, the new
    // one retained and attached to the frame window. The controller lets it go when destroyed.
    void setMenuBar(UMenuBar* bar);
    // Runs a modal loop for the window until stopModal; answers the loop's result. The menu
    // bar is locked while the outermost loop runs.
    int32_t runModal(UWindow* window);
    void stopModal(int32_t result = 0);
    bool inModalLoop() const { return modal_; }
    // Waits for one window message and dispatches it, then delivers the posted messages as
    // the idle pass does (also after the request to quit, which is put back for the loops
    // around); whether the controller is not quitting.
    bool processNextEvent();

    // ---- the operations under the names the shell's callers use
    bool idle() { return idlePass(); }
    bool suspendMouseTracking(bool suspended) { return setTrackingSuspended(suspended); }
    static uint32_t waitMilliseconds(uint32_t milliseconds) { return wait(milliseconds); }
    // Called by views after a progress step or a state change; nothing to do.
    void refreshHook() {}
    // The wait cursor while busy, else the arrow.
    static void setBusy(bool busy);
    // The program's folder and file name.
    FNPath programFolder() const;
    // The screen point of the last press that a framework window procedure recorded.
    UPoint lastPressLocation() const;
    bool moveFocus(bool forward, bool stayInside) { return focusNextView(forward, stayInside); }
    bool openDocumentWindow(UWindow* window);
    bool openDialogWindow(UWindow* window);
    bool openPanel(UWindow* window);
    bool closeWindow(UWindow* window);
    void showWindow(UWindow* window) { activateWindow(window); }
    void endModal() { stopModal(); }
    // The view stops getting idle calls and is no longer the view under the mouse or the
    // focus view.
    void removeIdleView(UView* view);
    // The application's name (defined with the application); empty without one.
    const CmString& applicationName() const;
    // A transient view (a popup or a tip) that a press elsewhere dismisses; not counted.
    void setPopupView(UView* view);
    UView* popupView() const;
    // The popup view loses the focus and is forgotten, unless a window is given and the
    // popup view lies in another window.
    void dismissPopupView(UWindow* window);

private:
    // Takes one window message, waiting for one when wait (without, nothing when none waits),
    // and dispatches it; the request to quit is put back for the loops around this one and
    // answers false.
    bool dispatchOneMessage(bool wait);
    // The posted messages: the hook (taken by value, so that it may replace the hooks), or
    // the messenger's queue without one.
    static void deliverPostedMessages(std::function<void()> hook);

    int32_t windowMode_;
    bool mouseTrackingSuspended;
    UIdleRoster<UIdleView> idleViews;
    UIdleRoster<CmObject> idleClients;
    UControllerHooks hooks_;
    ApplicationKeyHandler applicationKey_;
    UApplication* application_ = nullptr;    // not counted
    CmObject* focusView = nullptr;          // not counted
    CmObject* savedFocusView = nullptr;  // not counted
    CmObject* viewUnderMouse = nullptr;          // not counted
    plat::win::Point lastMouseLocation{0, 0};    // screen pixels, at the previous idle pass
    CmObject* cursor_ = nullptr;             // one reference
    CmObject* cursorOwner = nullptr;        // not counted
    int32_t messageButtons_ = 0;
    int32_t mouseX_ = 0;                     // screen pixels
    int32_t mouseY_ = 0;                     // screen pixels
    int32_t mouseButtons_ = 0;
    plat::win::WinId frameWindow;
    plat::win::WinId clientWindow;
    uintptr_t instance_ = 0;
    CmObject* inPlaceEdit_ = nullptr;        // a view, not counted
    CmObject* popupView_ = nullptr;          // a view, not counted
    int32_t lastPointerX_ = 0;               // screen pixels
    int32_t lastPointerY_ = 0;
    int16_t doubleClick_ = -1;
    bool modal_ = false;
    bool quitting_ = false;
    int32_t modalResult_ = 0;
    bool oleStarted_ = false;                // this controller started COM on its thread (not a copy)
    UMenuBar* menuBar_ = nullptr;            // one reference, held by the original only
    bool ownsMenuBar_ = false;
    int32_t platformId_ = 2;
    int32_t majorVersion_ = 0;
    int32_t minorVersion_ = 0;
};

// How the controller gives up its menu bar (detached and released), which lives above the
// core: the toolkit's menus install it. Without one a menu bar is left as it is.
using FMenuBarRelease = void (*)(UMenuBar* bar);
void set_menu_bar_release(FMenuBarRelease release);
FMenuBarRelease menu_bar_release();

// The program's controller, or null.
extern UController* the_controller;

// Start-up steps of the units above the core, which the core cannot name (the toolkit points
// its default resource loader at the program's own module): every controller made by
// UController(int32_t) runs them in registration order once it is the_controller; copies do
// not. A unit registers its step from a static initialiser; a step added twice runs twice.
using FControllerStartup = void (*)(UController& controller);
void add_controller_startup(FControllerStartup step);
// Removes every registration of the step.
void remove_controller_startup(FControllerStartup step);

// What the shell's idle step reaches beyond the core: its queued deferred calls, and the
// pointer (updating the shared mouse position and answering the held buttons, not 0 while
// one is held; with discardOnAlt, a held Alt key also discards the waiting key and mouse
// messages). Empty hooks: no deferred calls and no button held.
struct FIdleStepHooks {
    std::function<void()> runDeferredCalls;
    std::function<int32_t(bool discardOnAlt)> pollPointer;
};

void set_idle_step_hooks(FIdleStepHooks hooks);
// One idle step of the shell's tracking and polling loops: runs the deferred calls, yields
// the processor, delivers the deferred changes, then polls the pointer; answers the buttons
// held.
int32_t idle_step(bool discardOnAlt);
// One idle step; whether a mouse button is held.
bool poll_mouse_buttons();
