#pragma once
// The classic window layer: one ChildWindow record per window of the program, one handler
// that gets numbered window events, and the protocols of creating, activating, closing,
// finding and broadcasting to windows. Three lists hold the records, each with its most
// recently activated window first: the document windows (MDI children of the frame's
// document area, the toolkit's document windows among them), the modeless dialogs and the
// modal dialogs. Every record is in exactly the list its kind names.
// While a window is being made or closed, interaction_suspended and ticks_suppressed are set,
// so that no tick and no mouse interaction reaches a half-built window.
// The layer is also the toolkit's classic layer (UClassicLayer), installed at start-up.
// User-interface thread only.

#include <cstdint>
#include "framework/ui/windows/classic_window.h"
#include "platform/base/export.h"
#include "platform/win/types.h"

// The window class of the classic document windows.
inline constexpr const char* kChildClass = "LUMORA_CHILD";

// Window event codes.
enum WindowEvent : int16_t {
    kEventOpen = 0,
    kEventClose = 1,
    kEventActivate = 2,
    kEventResize = 3,
    kEventPaint = 4,
    kEventMouseDown = 5,
    kEventKey = 6,
    kEventTick = 7,
    kEventCommand = 8,
    kEventDeactivate = 9,
    kEventMoved = 11,
};

// Close codes of the close event (args[0]).
enum CloseCode : int16_t {
    kCloseOutsideTextEntry = 1,
    kCloseQuit = 1025,
    kCloseClose = 1026,
    kCloseAsk = 1027,
    kCloseDialogDestroyed = 0x402,
};

// Window type bits.
inline constexpr int32_t kTypeArrangement = 1;
inline constexpr int32_t kTypeScore = 4;
inline constexpr int32_t kTypeSideBars = 16;
inline constexpr int32_t kTypeEditors = 0x10252E;   // tiled by the Window menu, asked before a close

// The record's list heads.
extern ChildWindow* document_windows;
extern ChildWindow* modeless_dialogs;
extern ChildWindow* modal_dialogs;

// The window whose event is being handled or whose message was recorded last
// (record_message, shell/windows/pointer.h, keeps the message's parameters).
extern plat::win::WinId current_event_window;
// The click source marker of the toolkit's simulated presses (2).
extern int16_t click_source;
// The mouse position of the last tick event, client coordinates of its window.
extern int16_t tick_mouse_x;
extern int16_t tick_mouse_y;

// ---- Creating and destroying

ChildWindow* create_child_window(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                 int16_t kind);
// A modeless dialog (or a module dialog) made from the template of that name in the resource
// module given.
ChildWindow* open_dialog_window(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                int16_t kind, const char* template_name, DialogItem* items, int16_t item_count,
                                uintptr_t resource_instance, ModuleRecord* module = nullptr);
// The same with the language module as the resource module.
ChildWindow* open_shell_dialog(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                               int16_t kind, const char* template_name, DialogItem* items, int16_t item_count);
int16_t destroy_dialog_window(ChildWindow* dialog);
int16_t close_document_window(ChildWindow* window, int16_t code);
int16_t close_windows_of_type(int32_t mask);
// System-menu and menu close requests (WM_SYSCOMMAND and the commands 1 to 100); answers the
// close code, or 0 for the commands it leaves to the system.
intptr_t window_command(ChildWindow* window, uintptr_t command);
// A close request of the system menu or a menu command with its code: the question for 1027
// on editor windows, then the close; answers the close code.
intptr_t close_request(ChildWindow* window, int16_t code);
// The close a window asked for itself through close_wind: its own code goes to its handler
// without the question (an editor's Escape and failure closes send 1027 to drop the edits,
// which the question's first button would turn into a keeping 1026).
intptr_t requested_close(ChildWindow* window, int16_t code);

// ---- Exports for loadable modules

LUMISEL_EXPORT_C ChildWindow* open_module_dialog(ClassicHandler handler, int16_t style, int32_t type,
                                                 const int16_t args[16], int16_t kind, const char* template_name,
                                                 DialogItem* items, int16_t item_count, ModuleRecord* module);
// A modeless dialog is destroyed at once; a document window gets the close request posted
// (WM_APP + 1), so that a window may ask to be closed from inside its own handler.
LUMISEL_EXPORT_C int16_t close_wind(ChildWindow* window, int16_t code);
LUMISEL_EXPORT_C void bring_window_to_top(ChildWindow* window);

// The message a document window gets its posted close request by.
inline constexpr uint32_t kPostedCloseMessage = 0x8001;

// ---- Events

int16_t send_window_event(ChildWindow* window, int16_t event);
void set_window_args(ChildWindow* window, const int16_t args[16]);
void clear_event_args(int16_t args[16]);

// ---- Activating and showing

int16_t activate_window(ChildWindow* window);
int16_t deactivate_window(ChildWindow* window);
void show_window_front(ChildWindow* window);
void bring_frame_to_top();

// ---- Finding

ChildWindow* find_window(plat::win::WinId handle);
ChildWindow* focus_window();
ChildWindow* window_at_point(plat::win::Point screen);
ChildWindow* window_at_cursor();
plat::win::WinId window_handle_at_cursor();
// The front modal dialog, else the front document window.
ChildWindow* front_window();
ChildWindow* next_window(ChildWindow* window);
ChildWindow* find_window_of_type(int32_t mask);
int16_t count_windows_of_type(int32_t mask);
ChildWindow* other_window_of_type(int32_t mask, ChildWindow* except);
int16_t any_window_maximised();

// ---- Broadcasts (document windows only)

void broadcast_event(int16_t event, int32_t mask, int32_t submask, ChildWindow* except, const int16_t args[16]);
void broadcast_command(int32_t mask, int32_t submask, ChildWindow* except, const int16_t args[16]);
int16_t send_command_front(const int16_t args[16]);
void redraw_windows_of_type(int32_t mask, int32_t submask, ChildWindow* except);
// The tick event to every window not minimised: modeless dialogs, documents, modal dialogs.
void send_tick_to_windows();

// ---- Enabling and showing

void enable_window(ChildWindow* window, bool on);
void enable_list(ChildWindow* first, bool on);
void enable_all_windows(bool on);
void enable_following_dialogs(bool on);
void toggle_window_visible(ChildWindow* window);
void show_or_hide_window(ChildWindow* window, bool show);
int16_t window_usable(ChildWindow* window);

int16_t any_window_changed(ChildWindow* first);
void clear_windows_changed(ChildWindow* first);

// ---- Drawing target

inline constexpr plat::win::WinId kPrinterTarget{0xFFFFFFFFu};
inline constexpr int kDrawTargetDepth = 12;
extern plat::win::WinId current_draw_window;
// The drawing context of the current target, read and assigned as a number. A window's
// context is made when it is first read, not when the window becomes the target: most
// events (a tick that finds nothing changed, a click that only sets a value) draw nothing,
// and a context costs its visible region among the other windows. It is the same context an
// earlier one would be: the window layer keeps every held context's region up to date.
class DrawDevice {
public:
    operator uintptr_t() const;
    DrawDevice& operator=(uintptr_t dc)
    {
        dc_ = dc;
        pending_ = {};
        return *this;
    }
    // The target layer's own: the window whose context is made on first read; the context
    // held (0 when none was made); forgetting it without a release.
    void defer(plat::win::WinId window)
    {
        dc_ = 0;
        pending_ = window;
    }
    uintptr_t held() const { return dc_; }

private:
    mutable uintptr_t dc_ = 0;
    mutable plat::win::WinId pending_{};
};
extern DrawDevice current_draw_dc;
void set_draw_target(plat::win::WinId handle);
void release_draw_target(plat::win::WinId handle);
void push_draw_target();
void pop_draw_target();
// The second entry of pop_draw_target, for callers that use the window it restored.
plat::win::WinId pop_draw_target_window();
void draw_to_window(ChildWindow* window);
void push_and_draw_to(ChildWindow* window);
void draw_into_window(ChildWindow* window);
void end_draw_into_window();
int draw_target_depth();

// ---- The toolkit's classic layer

// Installs this layer as the toolkit's (set_classic_layer), or takes it out.
void install_classic_layer(bool on);
// The Edit menu's first command of the toolkit's mixer and effect windows is theirs: their
// unit hands it here (null takes it out). Without it the command is not taken (answer 0).
using MixerEditHandler = int16_t (*)(ChildWindow* window);
void set_mixer_edit_handler(MixerEditHandler handler);
// Unlinks and frees every record without events (after the windows went with the frame).
void forget_all_windows();
