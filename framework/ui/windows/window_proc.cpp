/*
 * Turns system messages and classic-layer events into calls on toolkit windows, views, controls
 * and the controller. A message enters through shared_window_proc, or through panelWindowProc on a
 * subclassed panel; classic-layer events enter through the document-window and panel handlers,
 * which find the window in the record's user field. Mouse input resets the double-click state and
 * records the pointer in screen coordinates before a view sees the press. Function-local maps keep
 * state by handle or address: control objects, edit-field brushes and former window procedures. An
 * open event must fill the record's user field before other events can have any effect, and the
 * close paths clear it again.
 */
#include "framework/ui/windows/window_proc.h"

#include "platform/win/dnd/drag_drop.h"

#include <map>
#include <utility>
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/core/message.h"
#include "framework/ui/windows/classic_window.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/windows/window.h"
#include "framework/ui/windows/window_paint.h"
#include "framework/ui/values/value.h"
#include "platform/gfx/gfx.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dnd/drag_drop.h"
#include "platform/win/input/keyboard.h"
#include "platform/win/windows/message.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"

namespace win = plat::win;

namespace {

// Special-key codes by virtual key, searched in order.
struct SpecialKey {
    uint8_t code;
    uint16_t vk;
};

// Codes 8, 17 and 36 have no entry. The numbers are not positions in the table, so an entry can be
// moved without changing its code, but a changed code alters the key strokes sent out: the clear
// command further down sends 22, the code of Delete here.
constexpr SpecialKey kSpecialKeys[] = {
    {1, win::Vk::Back},      {2, win::Vk::Tab},       {3, win::Vk::Clear},
    {4, win::Vk::Return},    {5, win::Vk::Pause},     {6, win::Vk::Escape},
    {7, win::Vk::Space},     {9, win::Vk::End},       {10, win::Vk::Home},
    {11, win::Vk::Left},     {12, win::Vk::Up},       {13, win::Vk::Right},
    {14, win::Vk::Down},     {15, win::Vk::Next},     {16, win::Vk::Prior},
    {18, win::Vk::Print},    {19, win::Vk::Execute},  {20, win::Vk::Snapshot},
    {21, win::Vk::Insert},   {22, win::Vk::Delete},   {23, win::Vk::Help},
    {24, 0x60},              {25, 0x61},              {26, 0x62},
    {27, 0x63},              {28, 0x64},              {29, 0x65},
    {30, 0x66},              {31, 0x67},              {32, 0x68},
    {33, 0x69},              {34, win::Vk::Multiply}, {35, win::Vk::Add},
    {37, win::Vk::Subtract}, {38, win::Vk::Decimal},  {39, win::Vk::Divide},
    {40, 0x70},              {41, 0x71},              {42, 0x72},
    {43, 0x73},              {44, 0x74},              {45, 0x75},
    {46, 0x76},              {47, 0x77},              {48, 0x78},
    {49, 0x79},              {50, 0x7A},              {51, 0x7B},
    {52, win::Vk::NumLock},  {53, win::Vk::Scroll},
};
// Catches an entry lost or added by accident; a deliberate change to the table must update the
// count too.
static_assert(std::size(kSpecialKeys) == 50);

// Keyed by the raw handle value. The pointers carry no reference, so an object has to be taken out
// before it dies, or the next command or scroll from that handle would reach freed memory.
std::map<uint32_t, CmObject*>& controlObjects()
{
    static std::map<uint32_t, CmObject*> objects;
    return objects;
}

// One background brush per edit field, made for one colour.
struct EditBrush {
    plat::gfx::ColorRef color;
    plat::gfx::GdiId brush;
};

// Keyed by the field's address, which is only compared and never followed.
std::map<const CmObject*, EditBrush>& editBrushes()
{
    static std::map<const CmObject*, EditBrush> brushes;
    return brushes;
}

// Returns the cached brush while the colour is unchanged, so repeated colour messages create no
// new objects. For another colour the old brush is deleted and its entry erased before the new one
// is made; if creation then fails, no entry with a deleted brush remains. The map owns the result,
// so callers must not delete it.
plat::gfx::GdiId editBrushFor(const CmObject* field, plat::gfx::ColorRef color)
{
    auto& brushes = editBrushes();
    auto it = brushes.find(field);
    if (it != brushes.end()) {
        if (it->second.color == color)
            return it->second.brush;
        plat::gfx::object_delete(it->second.brush);
        brushes.erase(it);
    }
    const plat::gfx::GdiId brush = plat::gfx::brush_solid(color);
    // A failed creation is not cached, so the next colour message tries again.
    if (brush)
        brushes.emplace(field, EditBrush{color, brush});
    return brush;
}

// The panels' subclassed system windows (each panel's dialog window and its control 100):
// their former procedures by handle.
std::map<uint32_t, win::WndProc>& subclassedWindows()
{
    static std::map<uint32_t, win::WndProc> procs;
    return procs;
}

// Procedure of a panel's control 100. A system key press (one with Alt held, or F10) first brings
// the main window to the top; the message then still goes on to the former procedure, like every
// other one.
intptr_t panelControlProc(win::WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    const auto it = subclassedWindows().find(hwnd.v);
    if (it == subclassedWindows().end())
        return win::default_window_proc(hwnd, msg, wp, lp);
    if (msg == win::Msg::SysKeyDown) {
        if (UClassicLayer* layer = classic_layer())
            layer->bringMainWindowToTop();
    }
    return win::call_window_proc(it->second, hwnd, msg, wp, lp);
}

// A panel's dialog window: the commands and scrolls of the toolkit's system controls on it
// go to the shared procedure first, as those of document windows do; what it leaves goes
// to the classic layer's dialog procedure.
intptr_t panelWindowProc(win::WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    const auto it = subclassedWindows().find(hwnd.v);
    if (it == subclassedWindows().end())
        return win::default_window_proc(hwnd, msg, wp, lp);
    // Kept apart: a press may close the panel, which undoes the subclassing.
    const win::WndProc former = it->second;
    // A panel that takes its input through the toolkit is the toolkit's to paint (its views
    // cover it), and a press on the panel itself (not on one of its system controls) reaches
    // its views; the dialog procedure has no use for either.
    const UWindow* window = window_of_handle(hwnd);
    // Null when the handle has no toolkit window or the window has no classic record; the message
    // then skips the toolkit-input branch.
    ChildWindow* record = window != nullptr ? window->getClassicWindow() : nullptr;
    if (record != nullptr && (record->type & ChildWindow::kToolkitInput) != 0) {
        if (msg == win::Msg::Paint || msg == win::Msg::EraseBkgnd)
            return shared_window_proc(hwnd, msg, wp, lp);
        if (msg == win::Msg::LButtonDown || msg == win::Msg::LButtonDblClk) {
            const win::Point at = win::point_of(lp);
            // The handler reads the point of a press, event 5, from the first two arguments, so
            // they are filled before the call.
            record->args[0] = int16_t(at.x);
            record->args[1] = int16_t(at.y);
            panel_event_handler(record, 5);
            return 0;
        }
    }
    if (msg == win::Msg::Command || msg == win::Msg::HScroll || msg == win::Msg::VScroll) {
        // Any answer but -1 ends the message here. With a toolkit window present the shared
        // procedure answers 0 to commands and scrolls even if no control took them, so the dialog
        // procedure gets a command only when the handle has no window object.
        if (const int32_t answer = shared_window_proc(hwnd, msg, wp, lp); answer != -1)
            return answer;
    }
    return win::call_window_proc(former, hwnd, msg, wp, lp);
}

// Replaces a window's procedure and keeps the former one. A window already in the map is left
// alone: a second pass would store the toolkit's own procedure as the former one, and each message
// would then call itself without end. A null handle, such as a missing control 100, is ignored.
void subclassOne(win::WinId window, win::WndProc proc)
{
    if (!window || subclassedWindows().count(window.v) != 0)
        return;
    subclassedWindows()[window.v] = win::set_window_proc(window, proc);
}

void unsubclassOne(win::WinId window)
{
    const auto it = subclassedWindows().find(window.v);
    if (it == subclassedWindows().end())
        return;
    // A destroyed window has no procedure to restore, but its entry still goes: the system may
    // reuse the handle value, and a stale entry would make subclassOne skip the new window.
    if (win::is_window(window))
        win::set_window_proc(window, it->second);
    subclassedWindows().erase(it);
}

// The panel object becomes its dialog window's user data, where the shared procedure finds it.
void subclassPanel(ChildWindow* record)
{
    if (!record->window)
        return;
    // Set before the subclassing, so that the first message through panelWindowProc already finds
    // the panel object.
    win::set_window_long_ptr(record->window, win::Gwl::UserData, reinterpret_cast<intptr_t>(record->user));
    subclassOne(record->window, &panelWindowProc);
    subclassOne(win::dlg_item(record->window, 100), &panelControlProc);
}

void unsubclassPanel(ChildWindow* record)
{
    if (!record->window)
        return;
    // The control is looked up through the dialog window, so this needs the record's window handle
    // to be still in place.
    unsubclassOne(win::dlg_item(record->window, 100));
    unsubclassOne(record->window);
    if (win::is_window(record->window))
        win::set_window_long_ptr(record->window, win::Gwl::UserData, 0);
}

// Null for a null record, and also once a close has cleared the user field; callers test the
// result for both cases.
UWindow* windowOfRecord(ChildWindow* record)
{
    return record != nullptr ? static_cast<UWindow*>(record->user) : nullptr;
}

// False without a colour space, so no palette slot is asked for then.
bool smallPalette()
{
    return the_color_space != nullptr && the_color_space->usesPalette();
}

// Takes the point by value: the conversion to screen coordinates leaves the caller's local point
// intact for the press that follows.
void recordPointer(UView& view, UPoint point)
{
    view.localToScreen(point);
    if (the_controller != nullptr)
        the_controller->setLastPointerPosition(point.x, point.y);
}

void resetDoubleClick()
{
    if (the_controller != nullptr)
        the_controller->resetDoubleClick();
}

UPoint pointOf(intptr_t lParam)
{
    const win::Point p = win::point_of(lParam);
    return UPoint(p.x, p.y);
}

// Repacks the message's button flags as left 1, middle 2, right 4. Left and right held together
// give 1 | 4 = 5.
int32_t pressButtons(uintptr_t wParam)
{
    int32_t buttons = 0;
    if ((wParam & win::Mk::LButton) != 0)
        buttons |= 1;
    if ((wParam & win::Mk::RButton) != 0)
        buttons |= 4;
    if ((wParam & win::Mk::MButton) != 0)
        buttons |= 2;
    return buttons;
}

// Brings the window's minimized and maximized flags in line with the system's, setting each only
// when it differs, and then lets the views follow the new size. A minimized window skips that last
// step, so its views are not laid out for an icon's size.
void onSize(UWindow& w, uintptr_t wParam)
{
    const bool follow = owned_windows_follow();
    // Modifier bit 1 makes owned windows follow for this one size change; the setting found on
    // entry is put back at the end, so every path has to reach that line.
    if (!follow && (UController::modifierKeys() & 1) != 0)
        set_owned_windows_follow(true);
    if (wParam == win::SizeType::Minimized) {
        if (!w.isMinimized())
            w.setMinimizedState(true);
    } else {
        if (wParam == win::SizeType::Restored) {
            if (w.isMinimized())
                w.setMinimizedState(false);
            if (w.isMaximized())
                w.setMaximizedState(false);
        } else if (wParam == win::SizeType::Maximized) {
            if (!w.isMaximized())
                w.setMaximizedState(true);
        }
        const URect old(w.getBounds());
        w.parentResized(old);
    }
    set_owned_windows_follow(follow);
}

// Works in client sizes and adds the frame. With an outer size of 816 by 639 and a client size of
// 800 by 600, dx is 16 and dy is 39; a zoom area of 1024 by 700 then gives a maximized size of
// 1040 by 739.
void onMinMaxInfo(UWindow& w, win::MinMaxInfo& info)
{
    const win::Rect outer = win::window_rect(w.getHWND());
    const win::Rect client = win::client_rect(w.getHWND());
    const int dx = outer.width() - client.width();
    const int dy = outer.height() - client.height();
    URect zoom;
    w.getZoomRect(zoom);
    // An empty zoom rectangle means the window states no zoom size of its own; it then fills the
    // client area of the controller's window.
    if (!zoom.isEmpty()) {
        info.max_size = {zoom.width() + dx, zoom.height() + dy};
    } else {
        const win::WinId area = the_controller != nullptr ? the_controller->clientWindowHandle()
                                                          : win::WinId{};
        const win::Rect areaRect = win::client_rect(area);
        info.max_size = {areaRect.width() + dx, areaRect.height() + dy};
    }
    // Takes dx / 2 as the border on each side and the rest of dy as border and caption above. With
    // dx 16 and dy 39 the position is (-8, -31), which puts the client area's corner at the origin
    // and the frame outside.
    info.max_position = {-(dx / 2), -(dy - dx / 2)};
    URect limits;
    w.getSizeLimits(limits);
    // The limits hold the smallest client size in left and top and the largest in right and
    // bottom. A largest width of 0 or less leaves the system's own tracking sizes in place.
    if (limits.right > 0) {
        info.min_track = {limits.left + dx, limits.top + dy};
        info.max_track = {limits.right + dx, limits.bottom + dy};
    }
}

// Replays a click on a system control as a mouse press on its toolkit view. A control directly
// inside a radio group hands the press to the group, which is then also the view that gets the
// focus.
void onControlCommand(UView& control)
{
    resetDoubleClick();
    UView* target = &control;
    if (UView* parent = control.getParent(); parent != nullptr && parent->isKindOf("URadioGroup"))
        target = parent;
    // The press may close the window that holds the target; the extra reference keeps the view
    // valid until the release below.
    target->addRef();
    const UPoint press = target->getMouseLocal();
    recordPointer(*target, press);
    if (target->wantsFocus() && the_controller != nullptr)
        the_controller->focusWindowOf(target);
    target->mouseDown(press);
    target->release();
}

// Handles menu choices and control clicks, whose high word is 0. Accelerators and other control
// notifications, such as focus or text changes, carry a nonzero high word and end here with 0.
int32_t onCommand(UWindow& w, uintptr_t wParam, intptr_t lParam)
{
    if (win::high_word(wParam) != 0)
        return 0;
    const win::WinId child{uint32_t(lParam)};
    if (child) {
        // An unregistered handle gives null, and the cast keeps it null. Such a child, or one that
        // is no UControl, falls through to the menu bar with its identifier.
        auto* control = dynamic_cast<UView*>(control_object(child));
        if (control != nullptr && control->isKindOf("UControl")) {
            onControlCommand(*control);
            return 0;
        }
    }
    if (UMenuBarLink* bar = w.getMenuBar()) {
        w.activated();
        bar->handleCommand(win::low_word(wParam));
    }
    return 0;
}

// Sends the wheel's steps to the view under the pointer, then to its parents until one answers 1
// or the window itself has been asked. Wheel messages carry screen coordinates, unlike the press
// messages, hence the conversion to local ones.
void onWheel(UWindow& w, uintptr_t wParam, intptr_t lParam)
{
    // The high word is signed, and 120 units make one step. 240 gives 2 and 0xFF88, which is -120,
    // gives -1; a smaller turn such as 60 is cut to 0, and the message is still sent with that
    // distance.
    const int32_t steps = int32_t(int16_t(win::high_word(wParam))) / 120;
    UPoint local = pointOf(lParam);
    w.screenToLocal(local);
    UView* receiver = w.findSubviewAt(local, true);
    auto* message = new (std::nothrow) FMessage("Wheel");
    if (message == nullptr)
        return;
    message->addInt("Distance", steps);
    for (UView* view = receiver; view != nullptr; view = view->getParent()) {
        if (view->handleMessage(*message) == 1 || view == &w)
            break;
    }
    message->release();
}

// Sets the colours on the device the system passes in and answers with the background brush. The
// -1 for anything but a UTextEdit with colours, or for a failed brush, leaves the field to default
// colouring.
int32_t onCtlColorEdit(uintptr_t wParam, intptr_t lParam)
{
    CmObject* object = control_object(win::WinId{uint32_t(lParam)});
    auto* colors = dynamic_cast<UEditColorsLink*>(object);
    if (object == nullptr || !object->isKindOf("UTextEdit") || colors == nullptr)
        return -1;
    const plat::gfx::DcId dc{uint32_t(wParam)};
    plat::gfx::set_text_color(dc, colors->editTextColor());
    plat::gfx::set_bk_color(dc, colors->editBackColor());
    // The system paints with this brush after the return, so it stays in the cache rather than
    // being deleted here.
    const plat::gfx::GdiId brush = editBrushFor(object, colors->editBackColor());
    return brush ? int32_t(brush.v) : -1;
}

int32_t onQueryNewPalette(win::WinId hwnd)
{
    UPalette* palette = the_color_space != nullptr ? the_color_space->getPalette() : nullptr;
    if (palette == nullptr)
        return 0;
    const plat::gfx::DcId dc = win::get_dc(hwnd);
    // The palette has to be selected before it can be realized; false asks for it as a foreground
    // palette rather than forcing the background mapping.
    plat::gfx::select_palette(dc, palette->getHandle(), false);
    plat::gfx::realize_palette(dc);
    win::release_dc(hwnd, dc);
    return 1;
}

}  // namespace

// A null object removes the entry, a second object for the same handle replaces the first, and a
// null handle is ignored. No reference is taken.
void set_control_object(win::WinId child, CmObject* object)
{
    if (!child)
        return;
    if (object != nullptr)
        controlObjects()[child.v] = object;
    else
        controlObjects().erase(child.v);
}

CmObject* control_object(win::WinId child)
{
    const auto it = controlObjects().find(child.v);
    return it != controlObjects().end() ? it->second : nullptr;
}

// Must run while the field's address is still its own: a later field at the same address would
// otherwise find this entry. Calling it for a field without a brush does nothing.
void forget_edit_brush(const CmObject* field)
{
    auto& brushes = editBrushes();
    const auto it = brushes.find(field);
    if (it == brushes.end())
        return;
    plat::gfx::object_delete(it->second.brush);
    brushes.erase(it);
}

namespace {

FDropTargetFactory gDropTargetFactory = nullptr;

}  // namespace

void set_drop_target_factory(FDropTargetFactory factory)
{
    gDropTargetFactory = factory;
}

bool register_drop_target(UWindow& window, win::WinId hwnd)
{
    // A null handle or a missing factory yields no target, and the function answers false without
    // calling the system.
    plat::dnd::IDropTarget* target = gDropTargetFactory != nullptr && hwnd ? gDropTargetFactory(&window) : nullptr;
    if (target == nullptr)
        return false;
    // Held for the call, so that a refused registration frees the new target.
    target->AddRef();
    // A successful registration takes its own reference. The count goes from 0 to 1 by the hold,
    // to 2 by the registration and back to 1 by the release; when refused it goes from 1 to 0.
    const bool registered = plat::dnd::register_drag_drop(hwnd, target) == plat::com::kOk;
    target->Release();
    return registered;
}

int32_t shared_window_proc(win::WinId hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // Null while the handle's user data holds no window object, so each case that uses the window
    // tests it first.
    UWindow* w = window_of_handle(hwnd);
    switch (msg) {
    case win::Msg::Destroy:
        // Runs even without a window object, since the registration belongs to the system window.
        plat::dnd::revoke_drag_drop(hwnd);
        return 0;
    case win::Msg::Move:
        if (w != nullptr) {
            w->updateFrame();
            w->moved();
        }
        return -1;
    case win::Msg::Size:
        if (w != nullptr)
            onSize(*w, wParam);
        return -1;
    case win::Msg::Activate:
        // Only plain activation counts; activation by a mouse click has another code and goes to
        // the default procedure, as does deactivation.
        if (w != nullptr && win::low_word(wParam) == win::Wa::Active) {
            w->activated();
            w->becameFront();
        }
        return -1;
    case win::Msg::Paint:
        if (w == nullptr) {
            // Nothing paints it: validated, so that it does not ask again and again.
            win::validate_rect(hwnd, nullptr);
            return 0;
        }
        // Paints only when the system reports an update area; the false leaves the background
        // unerased by the query.
        if (win::update_rect(hwnd, nullptr, false))
            w->paint(false);
        return 0;
    // Answering 0 keeps the default procedure from destroying the window, so closing is left to
    // requestClose, which may refuse.
    case win::Msg::Close:
        if (w != nullptr)
            w->requestClose();
        return 0;
    // Answered here so that the default procedure does not fill the background with the class
    // brush ahead of the paint, which would flicker.
    case win::Msg::EraseBkgnd:
        return 0;
    case win::Msg::SysColorChange:
        scheme_reload_colors();
        return -1;
    case win::Msg::SetCursor:
        // Outside the client area the default procedure chooses the cursor, such as the sizing
        // arrows on the borders. Inside it the answer 1 stops the system from setting the class
        // cursor.
        if (win::low_word(uintptr_t(lParam)) != uint16_t(win::Ht::Client))
            return -1;
        if (w != nullptr && the_controller != nullptr)
            the_controller->setCursor(nullptr, nullptr);
        return 1;
    case win::Msg::MouseActivate: {
        UWindow* modal = gDesktop != nullptr ? gDesktop->getModalWindow() : nullptr;
        // While a modal window is up, a click on another window neither activates it nor arrives
        // as a press. A handle without a window object counts as another window.
        return modal != nullptr && modal != w ? int32_t(win::Ma::NoActivateAndEat) : -1;
    }
    case win::Msg::GetMinMaxInfo:
        if (w == nullptr || w->isMinimized() || lParam == 0)
            return -1;
        // The system passes a pointer to its own structure, which is filled in place; the 0 keeps
        // the default procedure from handling it again.
        onMinMaxInfo(*w, *reinterpret_cast<win::MinMaxInfo*>(lParam));
        return 0;
    case win::Msg::Command:
        return w != nullptr ? onCommand(*w, wParam, lParam) : -1;
    case win::Msg::InitMenu:
        // The window's own bar opens: its items ask their targets first.
        if (w != nullptr && w->getMenuBar() != nullptr)
            w->getMenuBar()->updateBar();
        return -1;
    case win::Msg::HScroll:
    case win::Msg::VScroll:
        if (w != nullptr) {
            CmObject* object = control_object(win::WinId{uint32_t(lParam)});
            auto* bar = dynamic_cast<UScrollBarLink*>(object);
            if (object != nullptr && object->isKindOf("UScrollBar") && bar != nullptr)
                bar->scroll(win::low_word(wParam), win::high_word(wParam));
        }
        return 0;
    case win::Msg::CtlColorEdit:
        return w != nullptr ? onCtlColorEdit(wParam, lParam) : -1;
    case win::Msg::MouseMove:
        return -1;
    case win::Msg::LButtonDown:
    case win::Msg::RButtonDown:
    case win::Msg::MButtonDown:
        if (w != nullptr) {
            const UPoint point = pointOf(lParam);
            // The buttons are stored before the press is dispatched, so that code run by mouseDown
            // can already ask for them.
            if (the_controller != nullptr)
                the_controller->setMessageButtons(pressButtons(wParam));
            resetDoubleClick();
            recordPointer(*w, point);
            w->mouseDown(point);
        }
        return -1;
    case win::Msg::LButtonUp:
    case win::Msg::RButtonUp:
    case win::Msg::MButtonUp:
        if (w != nullptr) {
            const UPoint point = pointOf(lParam);
            recordPointer(*w, point);
            w->mouseUp(point);
        }
        return -1;
    case win::Msg::MouseWheel:
        if (w != nullptr)
            onWheel(*w, wParam, lParam);
        return -1;
    case win::Msg::QueryNewPalette:
        return onQueryNewPalette(hwnd);
    default:
        return -1;
    }
}

// Translates with an empty keyboard state, so held modifiers do not alter the character: Shift and
// A still give 'a'. The scan code sits in bits 16 to 23 of the key data. F1, 0x70, yields no
// character but code 40, so the answer is true; a key with neither, such as Shift alone, gives
// false.
bool decode_virtual_key(uint32_t keyData, uint16_t virtualKey, char& character, char& code)
{
    const uint8_t state[256] = {};
    char typed[2] = {};
    const uint16_t scan = uint16_t((keyData >> 16) & 0xFF);
    // Only a result of exactly one character counts; a dead key gives a negative result and some
    // keys give two characters.
    character = win::to_ascii(virtualKey, scan, state, typed) == 1 ? typed[0] : '\0';
    code = 0;
    for (const SpecialKey& key : kSpecialKeys) {
        if (key.vk == virtualKey) {
            code = char(key.code);
            break;
        }
    }
    return character != 0 || code != 0;
}

namespace {

// Both key passes for a stroke; the answer of the second. modifiers -1: the keys held now,
// read afresh for each pass.
int16_t bothKeyPasses(char character, char code, int modifiers)
{
    if (the_controller == nullptr)
        return 0;
    auto held = [modifiers] { return char(modifiers >= 0 ? modifiers : UController::modifierKeys()); };
    // The answer of this pass is dropped, and the second pass runs whether or not a view took the
    // stroke.
    the_controller->dispatchKeyDown(UKeyStroke(character, code, held()));
    return the_controller->dispatchKeyUp(UKeyStroke(character, code, held())) ? 1 : 0;
}

// The paint event's right and bottom are one past the area, as a URect's are.
URect argsRect(const int16_t args[16])
{
    return URect(args[0], args[1], args[2], args[3]);
}

}  // namespace

// Event 0 ties the window object to the record and reports its geometry. The other events answer 0
// while no window is tied, which is also the state after an accepted close.
int16_t doc_window_event_handler(ChildWindow* record, int16_t event)
{
    if (record == nullptr)
        return 0;
    UWindow* w = windowOfRecord(record);
    if (event == 0) {
        w = static_cast<UWindow*>(object_from_args(record->args));
        record->user = w;
        if (w == nullptr)
            return 0;
        const URect& frame = w->getFrame();
        record->x = int16_t(frame.left);
        record->y = int16_t(frame.top);
        // Width and height are reported one larger than the frame's: a frame of 300 by 200 gives
        // 301 by 201.
        record->width = int16_t(frame.width() + 1);
        record->height = int16_t(frame.height() + 1);
        return 1;
    }
    if (w == nullptr)
        return 0;
    UClassicLayer* layer = classic_layer();
    switch (event) {
    case 1: {
        // Kept so that a refused close can restore the binding, which is taken off before the
        // window is asked.
        ChildWindow* bound = w->getClassicWindow();
        w->clearClassicBinding();
        bool answer;
        // An argument of 256 closes without asking and cannot be refused; any other value lets
        // requestClose decide.
        if (record->args[0] == 256) {
            w->close();
            answer = true;
        } else {
            answer = w->requestClose();
        }
        if (answer) {
            // Cleared before the release, which may end the window object's life, so that a later
            // event finds null instead of a dangling pointer.
            record->user = nullptr;
            w->releaseFromClassicLayer();
        } else {
            // The window stays open: it keeps its system window.
            w->bindClassicWindow(bound);
        }
        return answer ? 1 : 0;
    }
    case 2:
        if (gDesktop != nullptr && gDesktop->getDocumentPlane() != nullptr)
            gDesktop->getDocumentPlane()->bringToFront(w);
        w->focusGained();
        if (the_controller != nullptr)
            the_controller->setFocusView(w);
        return 1;
    case 3:
        if (w->getHWND()) {
            // Copied before updateFrame, because parentResized needs the bounds from before the
            // change to work out how the views move.
            const URect old(w->getBounds());
            w->updateFrame();
            w->parentResized(old);
            if ((record->style & ChildWindow::kSizeGrip) != 0 && w->isShown() && layer != nullptr)
                layer->drawSizeBox(record);
        }
        return 1;
    case 4: {
        URect limits;
        // The size limits are refreshed at every paint, so a window that changes them has them in
        // its record by its next paint.
        w->getSizeLimits(limits);
        record->minWidth = int16_t(limits.left);
        record->minHeight = int16_t(limits.top);
        record->maxWidth = int16_t(limits.right);
        record->maxHeight = int16_t(limits.bottom);
        const URect area = argsRect(record->args);
        paint_window_area(*w, area);
        // Drawn after the content, which would otherwise paint over the box.
        if ((record->style & ChildWindow::kSizeGrip) != 0 && layer != nullptr)
            layer->drawSizeBox(record);
        return 1;
    }
    case 5: {
        const UPoint point(record->args[0], record->args[1]);
        recordPointer(*w, point);
        w->mouseDown(point);
        return 1;
    }
    case 6: {
        // The key data arrives as two 16-bit halves, low half first. The casts through uint16_t
        // stop sign extension: a low half of -1 must become 0xFFFF, not fill the high half with
        // ones. Halves of 1 and 0x1E give 0x001E0001, scan code 0x1E.
        const uint32_t keyData = uint32_t(uint16_t(record->args[2])) | uint32_t(uint16_t(record->args[3])) << 16;
        char character = 0;
        char code = 0;
        if (!decode_virtual_key(keyData, uint16_t(record->args[1]), character, code))
            return 0;
        return bothKeyPasses(character, code, -1);
    }
    case 7:
        return 1;
    case 8:
        // Edit commands 2 to 5 are replayed as key strokes with Ctrl forced, whatever keys are
        // held: x, c, v and the Delete code 22. They thus take the same path through the
        // controller as typed shortcuts.
        switch (record->args[0]) {
        case 1:
            return layer != nullptr ? layer->mixerEditCommand(record) : int16_t(0);
        case 2:
            return bothKeyPasses('x', 0, UKeyStroke::kCtrl);
        case 3:
            return bothKeyPasses('c', 0, UKeyStroke::kCtrl);
        case 4:
            return bothKeyPasses('v', 0, UKeyStroke::kCtrl);
        case 5:
            return bothKeyPasses(0, 22, UKeyStroke::kCtrl);
        default:
            return 1;
        }
    case 9:
        w->focusLost();
        return 1;
    case 11:
        if (w->getHWND() && w->isShown()) {
            w->updateFrame();
            w->moved();
        }
        return 1;
    default:
        return 0;
    }
}

// Handles a panel's events, with the press also arriving directly from panelWindowProc. Panels
// with kToolkitInput pass presses and keys on to the toolkit; for the others a press only resets
// the double click and records the pointer, and keys are answered with 0.
int16_t panel_event_handler(ChildWindow* record, int16_t event)
{
    if (record == nullptr)
        return 0;
    UClassicLayer* layer = classic_layer();
    if (event == 0) {
        record->user = object_from_args(record->args);
        if (smallPalette() && layer != nullptr)
            layer->assignPaletteSlot(record);
        // Needs the user field set above, since it copies that pointer into the dialog window's
        // user data.
        subclassPanel(record);
        return 1;
    }
    UWindow* w = windowOfRecord(record);
    if (w == nullptr)
        return 0;
    switch (event) {
    case 1:
        // Comes first, while the record still names the dialog window, so that no later message
        // reaches panelWindowProc for a panel that is being released.
        unsubclassPanel(record);
        w->clearClassicBinding();
        record->user = nullptr;
        w->releaseFromClassicLayer();
        return 1;
    case 2:
        if (gDesktop != nullptr && gDesktop->getPanelPlane() != nullptr)
            gDesktop->getPanelPlane()->bringToFront(w);
        return 1;
    case 4:
        // The palette is filled in only where the record has none, and before drawDialog, which
        // gets the same record.
        if (UPalette* palette = displayPalette(); palette != nullptr && !record->palette)
            record->palette = palette->getHandle();
        if (layer != nullptr)
            layer->drawDialog(record);
        return 1;
    case 5: {
        resetDoubleClick();
        const UPoint point(record->args[0], record->args[1]);
        recordPointer(*w, point);
        if ((record->type & ChildWindow::kToolkitInput) != 0) {
            // A press that no view takes, with the button still down, drags the whole dialog
            // window.
            if (!w->mouseDown(point) && layer != nullptr && layer->mouseHeld())
                layer->dragDialogWindow(record);
        }
        return 1;
    }
    case 6:
        if ((record->type & ChildWindow::kToolkitInput) != 0 && layer != nullptr)
            return layer->transportKeyEvent(record);
        return 0;
    case 11:
        if ((record->type & ChildWindow::kToolkitInput) != 0)
            return 1;
        if (w->getHWND())
            w->moved();
        return 1;
    default:
        return 0;
    }
}

// Marks the click source as 2 before the press, so that code run by mouseDown can tell it apart.
// Unlike event 5 it leaves the recorded pointer and the double-click state alone.
void simulate_window_press(ChildWindow* record)
{
    UWindow* w = windowOfRecord(record);
    if (w == nullptr)
        return;
    if (UClassicLayer* layer = classic_layer())
        layer->setClickSource(2);
    w->mouseDown(UPoint(record->args[0], record->args[1]));
}

int32_t used_palette_entries()
{
    UPalette* palette = displayPalette();
    return palette != nullptr ? palette->getUsedCount() : 0;
}

bool paint_window_rect(ChildWindow* record, const win::DrawItemStruct* item)
{
    UWindow* w = windowOfRecord(record);
    if (w == nullptr || item == nullptr)
        return false;
    URect rect;
    rect.setFromRECT(item->item_rect);
    return w->drawAll(rect);
}

bool edit_control_value(UView* view, UValue* value)
{
    // The entry runs a nested message loop, in which another press could call this again; the flag
    // turns that second call away.
    static bool editing = false;
    UClassicLayer* layer = classic_layer();
    if (layer == nullptr || view == nullptr || value == nullptr || editing)
        return false;
    // The view and the value outlive the nested loop of the entry.
    view->addRef();
    value->addRef();
    editing = true;
    UPoint offset(0, 0);
    view->getWindowOffset(offset);
    URect rect(view->getWidth(), view->getHeight());
    // Moves a rectangle of the view's size to its place in the window: 80 by 20 at offset (30, 40)
    // becomes 30, 40, 110, 60.
    rect.offset(offset);
    ValueEntryRecord record;
    record.rect[0] = int16_t(rect.left);
    record.rect[1] = int16_t(rect.top);
    record.rect[2] = int16_t(rect.right);
    record.rect[3] = int16_t(rect.bottom);
    record.min = value->getMin();
    record.max = value->getMax();
    record.step = record.max < 32766 ? 1 : 256;
    record.value = value->getValue();
    // The callbacks hold the bare value pointer, so the record is usable only until editValue
    // returns and the references below are dropped.
    record.text = [value](CmString& out) { value->getText(out); };
    // Typed text is interpreted by the value itself, not a copy: the text is set on it and the
    // resulting number read back.
    record.parse = [value](const char* typed) {
        value->setText(typed);
        return value->getValue();
    };
    record.change = [value](int32_t number) {
        value->setValueByUser(number);
        if (the_controller != nullptr)
            the_controller->idlePass();
    };
    const bool accepted = layer->editValue(record);
    editing = false;
    value->release();
    view->release();
    return accepted;
}

void set_single_click()
{
    if (UClassicLayer* layer = classic_layer())
        layer->setClickState(ClickState::Single);
}

bool edit_text_in_rect(char* buffer, const URect& rect, int16_t maxLength)
{
    UClassicLayer* layer = classic_layer();
    if (layer == nullptr || buffer == nullptr)
        return false;
    // The edges go in the order left, top, right, bottom, narrowed to the 16-bit coordinates the
    // classic layer takes.
    const int16_t edges[4] = {int16_t(rect.left), int16_t(rect.top), int16_t(rect.right),
                              int16_t(rect.bottom)};
    return layer->editTextPopup(buffer, edges, maxLength);
}
