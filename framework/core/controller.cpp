/*
 * Keeps the state the toolkit shares through one global controller and runs the work done between
 * window messages. Construction publishes the object in the_controller and runs the registered
 * start-up steps; after that the program's loops call the idle pass, take single messages, or poll
 * keys and buttons. Work that belongs to higher layers is reached through replaceable hooks, which
 * are copied before they are called so that a callback may install new ones. The view slots are
 * plain uncounted pointers, so a view has to be forgotten here before it dies, while the cursor
 * holds a counted reference.
 */
#include "framework/core/controller.h"

#include <utility>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"
#include "framework/core/messenger.h"
#include "framework/core/startup_hooks.h"
#include "platform/base/clock.h"
#include "platform/base/system.h"
#include "platform/com/loader.h"
#include "platform/win/codes.h"
#include "platform/win/input/cursors.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"

UController* the_controller = nullptr;

namespace {

void flushDeferredChanges()
{
    // gDependencies may be null, and then there is nothing to deliver; the idle pass, flushChanges
    // and idle_step all rely on this check.
    if (gDependencies != nullptr)
        gDependencies->flushChanges();
}

FIdleStepHooks& idleStepHooks()
{
    static FIdleStepHooks hooks;
    return hooks;
}

std::vector<FControllerStartup>& controllerStartups()
{
    // Built on the first call, because steps are registered from static initialisers of other
    // units, whose order relative to this unit is not fixed. A plain global vector might not be
    // constructed yet when the first step arrives.
    static std::vector<FControllerStartup> steps;
    return steps;
}

// Initialised with a constant, so it is set before dynamic initialisers run and a function
// installed by one of them is not overwritten.
FMenuBarRelease gMenuBarRelease = nullptr;

}  // namespace

CM_DEFINE_CLASS(UController, 0);

UController::UController(int32_t windowMode) : windowMode_(windowMode), mouseTrackingSuspended(false)
{
    // Set before the steps run, so that a step can also reach the controller through the global
    // pointer. A controller made later by this constructor takes the pointer over, and the earlier
    // one then skips the shut-down part of its destructor.
    the_controller = this;
    const plat::sys::OsInfo os = plat::sys::os_info();
    platformId_ = int32_t(os.platform_id);
    majorVersion_ = int32_t(os.major);
    minorVersion_ = int32_t(os.minor);
    // A copy, so that a step may register or remove steps.
    const std::vector<FControllerStartup> steps = controllerStartups();
    for (FControllerStartup step : steps)
        step(*this);
    // The shell-link objects that resolve shortcuts need COM on this thread.
    plat::com::initialize();
    oleStarted_ = true;
}

void add_controller_startup(FControllerStartup step)
{
    if (step != nullptr)
        controllerStartups().push_back(step);
}

void remove_controller_startup(FControllerStartup step)
{
    std::erase(controllerStartups(), step);
}

void set_menu_bar_release(FMenuBarRelease release)
{
    gMenuBarRelease = release;
}

FMenuBarRelease menu_bar_release()
{
    return gMenuBarRelease;
}

// oleStarted_ and ownsMenuBar_ are not copied and stay false, so destroying a copy neither ends
// COM nor releases the menu bar, although menuBar_ points to the same bar. The idle lists copy
// their entries but not a pass under way.
UController::UController(const UController& other)
    : CmObject(other),
      windowMode_(other.windowMode_),
      mouseTrackingSuspended(other.mouseTrackingSuspended),
      idleViews(other.idleViews),
      idleClients(other.idleClients),
      hooks_(other.hooks_),
      applicationKey_(other.applicationKey_),
      application_(other.application_),
      focusView(other.focusView),
      savedFocusView(other.savedFocusView),
      viewUnderMouse(other.viewUnderMouse),
      lastMouseLocation(other.lastMouseLocation),
      cursor_(other.cursor_),
      cursorOwner(other.cursorOwner),
      messageButtons_(other.messageButtons_),
      mouseX_(other.mouseX_),
      mouseY_(other.mouseY_),
      mouseButtons_(other.mouseButtons_),
      frameWindow(other.frameWindow),
      clientWindow(other.clientWindow),
      instance_(other.instance_),
      inPlaceEdit_(other.inPlaceEdit_),
      popupView_(other.popupView_),
      lastPointerX_(other.lastPointerX_),
      lastPointerY_(other.lastPointerY_),
      doubleClick_(other.doubleClick_),
      modal_(other.modal_),
      quitting_(other.quitting_),
      modalResult_(other.modalResult_),
      menuBar_(other.menuBar_),
      platformId_(other.platformId_),
      majorVersion_(other.majorVersion_),
      minorVersion_(other.minorVersion_)
{
    // The copy holds its own reference, so that both may release the cursor.
    if (cursor_ != nullptr)
        cursor_->addRef();
}

UController::~UController()
{
    // A copy must not end the run's shut-down hooks.
    if (cursor_ != nullptr)
        cursor_->release();
    if (oleStarted_)
        plat::com::uninitialize();
    // Only the published controller goes on from here; a copy has already given back its own
    // cursor reference.
    if (the_controller != this)
        return;
    FTerminator::runAll();
    if (menuBar_ != nullptr && ownsMenuBar_ && gMenuBarRelease != nullptr) {
        UMenuBar* bar = menuBar_;
        // Cleared before the release call: the_controller is still set at this point, so code run
        // by the release finds no menu bar instead of one that is going away.
        menuBar_ = nullptr;
        ownsMenuBar_ = false;
        gMenuBarRelease(bar);
    }
    the_controller = nullptr;
}

bool UController::isRunning() const
{
    return false;
}

bool UController::idlePass()
{
    // A copy, so that a hook may replace the hooks while it runs.
    const UControllerHooks hooks = hooks_;
    if (!mouseTrackingSuspended && hooks.trackPointer)
        hooks.trackPointer();
    idleViews.forEach([](UIdleView& view) { view.idle(); });
    if (hooks.idleTick)
        idleClients.forEach([&hooks](CmObject& client) { hooks.idleTick(client); });
    deliverPostedMessages(hooks.deliverPosted);
    flushDeferredChanges();
    return true;
}

bool UController::processPendingEvent()
{
    if (!dispatchOneMessage(false))
        return false;
    deliverPostedMessages(hooks_.deliverPosted);
    return true;
}

bool UController::dispatchOneMessage(bool wait)
{
    // The step waits for a message, so a call that must not wait bypasses it and peeks directly.
    if (wait && hooks_.loopStep) {
        const std::function<bool()> step = hooks_.loopStep;  // a handler may replace the hooks
        return step();
    }
    plat::win::Message message;
    // Without a filter, get_message always takes a message (0 only for the quit).
    const bool got = wait ? plat::win::get_message(message) >= 0
                          : plat::win::peek_message(message, {}, 0, 0, plat::win::Pm::Remove);
    // True means only that no quit was seen, so callers keep going when no message was waiting or
    // get_message failed with a negative result.
    if (!got)
        return true;
    if (message.id == plat::win::Msg::Quit) {
        // Posting the quit again with the same exit code lets each enclosing loop see it in turn;
        // taking it here would otherwise end only the innermost loop.
        plat::win::post_quit_message(static_cast<int>(message.wp));
        return false;
    }
    plat::win::translate_message(message);
    plat::win::dispatch_message(message);
    return true;
}

void UController::deliverPostedMessages(std::function<void()> hook)
{
    if (hook)
        hook();
    else
        FMessenger::deliverPosted();
}

bool UController::flushChanges()
{
    flushDeferredChanges();
    return false;
}

void UController::addIdleView(UIdleView* view)
{
    // The idle pass dereferences each entry without a check, so null must not enter the list.
    if (view != nullptr)
        idleViews.add(view);
}

void UController::forgetView(UIdleView* view)
{
    // Safe to call from inside idle(): erasing an entry moves each running pass back if it was
    // already past it. With the next index at 3, erasing index 1 makes it 2, so no later entry is
    // skipped.
    idleViews.removeEvery(view);
}

void UController::addIdleClient(CmObject* client)
{
    if (client != nullptr)
        idleClients.add(client);
}

void UController::removeIdleClient(CmObject* client)
{
    idleClients.removeFirst(client);
}

bool UController::setTrackingSuspended(bool suspended)
{
    // The old value lets nested callers restore what they found: suspend, keep the answer, and
    // pass it back at the end.
    return std::exchange(mouseTrackingSuspended, suspended);
}

void UController::setHooks(UControllerHooks hooks)
{
    hooks_ = std::move(hooks);
}

void UController::setTrackPointerHook(std::function<void()> hook)
{
    hooks_.trackPointer = std::move(hook);
}

void UController::setApplicationKeyHandler(ApplicationKeyHandler handler)
{
    applicationKey_ = std::move(handler);
}

uint32_t UController::tickCount()
{
    return plat::clock_ms();
}

uint32_t UController::wait(uint32_t milliseconds)
{
    const uint32_t start = plat::clock_ms();
    uint32_t now = start;
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    // Comparing against start + milliseconds would fail there.
    while (now - start < milliseconds) {
        plat::sleep_ms(1);
        now = plat::clock_ms();
    }
    return now;
}

const char* UController::modifierName(int32_t modifier)
{
    switch (modifier) {
    case 1:
        return "Shift+";
    case 2:
        return "Alt+";
    case 4:
        return "Ctrl+";
    case 8:
        return "Meta+";
    case 16:
        return "Caps+";
    default:
        return "???";
    }
}

bool UController::commandHook(intptr_t, int32_t)
{
    return false;
}

void UController::storeFocusView(CmObject* view)
{
    // Storing the same view again, or storing over an empty slot, keeps the previous view. Storing
    // A, B, null, C leaves B as the previous view, so it survives a spell without focus.
    if (focusView != nullptr && focusView != view)
        savedFocusView = focusView;
    focusView = view;
}

void UController::forgetObject(CmObject* view)
{
    if (view == nullptr)
        return;
    // Each slot is tested on its own because one view can fill several, for example focus and
    // in-place edit. The idle lists are not touched; forgetView and removeIdleClient serve those.
    if (viewUnderMouse == view)
        viewUnderMouse = nullptr;
    if (focusView == view)
        focusView = nullptr;
    if (savedFocusView == view)
        savedFocusView = nullptr;
    if (cursorOwner == view)
        cursorOwner = nullptr;
    if (inPlaceEdit_ == view)
        inPlaceEdit_ = nullptr;
    if (popupView_ == view)
        popupView_ = nullptr;
}

void UController::setBusy(bool busy)
{
    const uint16_t cursor = busy ? plat::win::Idc::Wait : plat::win::Idc::Arrow;
    plat::win::set_cursor(plat::win::load_cursor({}, cursor));
}

FNPath UController::programFolder() const
{
    return FNPath(plat::sys::module_file_name().c_str(), FNPath::kFile);
}

void UController::setWindowHandles(plat::win::WinId frame, plat::win::WinId client,
                                   uintptr_t instance)
{
    frameWindow = frame;
    clientWindow = client;
    instance_ = instance;
}

void UController::setLastPointerPosition(int32_t screenX, int32_t screenY)
{
    lastPointerX_ = screenX;
    lastPointerY_ = screenY;
}

int32_t UController::modifierKeys()
{
    using plat::win::Vk::Control;
    using plat::win::Vk::Menu;
    using plat::win::Vk::Shift;
    int32_t bits = 0;
    // The top bit of the 16-bit key state means the key is down, which makes the value negative.
    // Shift and Ctrl held together give 1 + 4 = 5.
    if (plat::win::async_key_state(Shift) < 0)
        bits |= 1;
    if (plat::win::async_key_state(Menu) < 0)
        bits |= 2;
    if (plat::win::async_key_state(Control) < 0)
        bits |= 4;
    return bits;
}

int32_t UController::heldMouseButtons()
{
    int32_t bits = 0;
    if (plat::win::async_key_state(plat::win::Vk::LButton) < 0)
        bits |= 1;
    if (plat::win::async_key_state(plat::win::Vk::MButton) < 0)
        bits |= 2;
    if (plat::win::async_key_state(plat::win::Vk::RButton) < 0)
        bits |= 4;
    return bits;
}

bool UController::waitForDrag()
{
    while (heldMouseButtons() != 0) {
        const plat::win::Point p = plat::win::cursor_pos();
        // The edge of the box still counts as inside: with a last position of x = 100, 98 to 102
        // keep waiting and 103 is a drag. The answer depends on setLastPointerPosition having
        // stored the press first.
        if (p.x < lastPointerX_ - 2 || p.x > lastPointerX_ + 2 || p.y < lastPointerY_ - 2 ||
            p.y > lastPointerY_ + 2)
            return true;
        plat::sleep_ms(1);
    }
    return false;
}

bool UController::isDoubleClick()
{
    // Any value but -1 is a decision already made, so only the first call after resetDoubleClick
    // waits. That wait can last the whole double-click time and handles no window messages.
    if (doubleClick_ != -1)
        return doubleClick_ == 1;
    // The first press may still be held: a second press needs a release first. The first
    // look clears the pressed-since bit of that press, so a later look that finds it set saw a
    // second press, also one that came and went between two looks (a quick click).
    const uint32_t start = plat::clock_ms();
    const uint32_t limit = plat::win::double_click_time();
    bool released = plat::win::async_key_state(plat::win::Vk::LButton) >= 0;
    // Stored before the loop, so running out of time leaves "no" as the cached answer.
    doubleClick_ = 0;
    while (plat::clock_ms() - start < limit) {
        const int16_t state = plat::win::async_key_state(plat::win::Vk::LButton);
        const bool held = state < 0;
        // Either sign is enough: the low bit reports a press since the last look, while held after
        // released catches a press that is still down.
        if ((state & 1) != 0 || (held && released)) {
            doubleClick_ = 1;
            break;
        }
        if (!held)
            released = true;
        plat::sleep_ms(1);
    }
    return doubleClick_ == 1;
}

void UController::setMouseState(int32_t screenX, int32_t screenY, int32_t buttons)
{
    mouseX_ = screenX;
    mouseY_ = screenY;
    mouseButtons_ = buttons;
}

void UController::setCursor(CmObject* cursor, CmObject* owner)
{
    // The new cursor is retained before the old one is released, so setting the same cursor again
    // cannot drop its last reference in between.
    if (cursor != nullptr)
        cursor->addRef();
    if (cursor_ != nullptr)
        cursor_->release();
    cursor_ = cursor;
    cursorOwner = owner;
}

void set_idle_step_hooks(FIdleStepHooks hooks)
{
    idleStepHooks() = std::move(hooks);
}

int32_t idle_step(bool discardOnAlt)
{
    const FIdleStepHooks hooks = idleStepHooks();  // a deferred call may replace them
    if (hooks.runDeferredCalls)
        hooks.runDeferredCalls();
    plat::sleep_ms(0);
    // Comes after the deferred calls, so changes they record go out in the same step, before the
    // pointer is polled.
    flushDeferredChanges();
    return hooks.pollPointer ? hooks.pollPointer(discardOnAlt) : 0;
}

bool poll_mouse_buttons()
{
    // Passing false keeps waiting key and mouse messages in the queue even while Alt is held.
    return idle_step(false) != 0;
}
