#pragma once
// The seam between the toolkit and the classic window layer of the shell. The classic layer
// owns the system windows of document windows and panels: it keeps one ChildWindow record per
// window, calls the window's handler with numbered events and runs the protocols of
// creating, showing, activating and closing. The toolkit sees the record's fields it uses and
// asks the layer for its operations through UClassicLayer, which the shell installs at start;
// without one, document windows and panels get no system window.
//
// The effect-window group (the mixer and effect windows shown and hidden as one) lives here
// too: it walks the layer's two window lists. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include "platform/gfx/types.h"
#include "platform/win/types.h"

struct ChildWindow;
struct DialogItem;
struct ModuleRecord;

// The handler of a classic window: (record, event code) -> answer.
using ClassicHandler = int16_t (*)(ChildWindow* window, int16_t event);

// The classic layer's record of one window: the fields the toolkit reads and writes.
struct ChildWindow {
    // Style bits.
    static constexpr int16_t kSizeGrip = 0x20;
    // Kind bits.
    static constexpr int16_t kDocument = 0x1;
    static constexpr int16_t kToolkit = 0x80;
    static constexpr int16_t kToolkitDocument = 0x81;
    static constexpr int16_t kTemplateDialog = int16_t(0x8000);
    static constexpr int16_t kToolkitDialog = int16_t(0x8080);
    // Type mask bit: the toolkit handles the presses and keys of a panel.
    static constexpr int32_t kToolkitInput = 0x10;
    static constexpr size_t kTitleMax = 305;

    // More kind bits: a modeless dialog closed by destroying it, a modal dialog of the
    // dialog runner.
    static constexpr int16_t kModelessDialog = 0x2;
    static constexpr int16_t kModalDialog = 0x10;
    // More style bits.
    static constexpr int16_t kKeepMaximizeBox = 0x4;
    static constexpr int16_t kSecondDialogProc = 0x10;
    static constexpr int16_t kKeepMinimizeBox = 0x80;
    static constexpr int16_t kSingleOfType = 0x1000;
    static constexpr int16_t kEnabledWithAll = 0x2000;
    static constexpr int16_t kOverFrontWindow = int16_t(0x8000);
    // State bits.
    static constexpr int16_t kStateOwn = 0x1;
    static constexpr int16_t kActive = 0x2;
    static constexpr int16_t kChanged = 0x4;
    static constexpr int16_t kMaximised = 0x8;
    static constexpr int16_t kBackground = 0x10;
    static constexpr int16_t kMinimised = 0x20;
    static constexpr int16_t kOpen = 0x40;
    static constexpr int16_t kClosing = 0x80;
    // The window handle of a record whose window is being created: the window procedures
    // bind the record at the window's first message.
    static constexpr plat::win::WinId kPendingWindow{0xFFFFFFFFu};

    plat::win::WinId window;
    plat::win::WinId sizeGrip;
    const void* dialogTemplate = nullptr;  // the dialog template's bytes, while the dialog lives
    DialogItem* items = nullptr;         // a dialog's item table
    int16_t itemCount = 0;
    ModuleRecord* module = nullptr;      // the owning module of a module dialog, else null
    void* user = nullptr;                // the handler's own data (the toolkit window object)
    ChildWindow* next = nullptr;         // next record of the same list
    int16_t x = 0, y = 0, width = 0, height = 0;
    // Left, top, right, bottom repainted without erasing when the height (width) changes;
    // left -1: none.
    int16_t heightRedrawArea[4] = {-1, 0, 0, 0};
    int16_t widthRedrawArea[4] = {-1, 0, 0, 0};
    int16_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    int16_t style = 0;
    int16_t kind = 0;
    ClassicHandler handler = nullptr;
    int16_t args[16] = {};
    int32_t type = 0;
    int32_t subtype = 0;                 // a second mask that broadcasts may test
    int16_t state = 0;                   // state bits (kActive, kChanged, ...)
    plat::gfx::GdiId palette;            // the window's own palette, when it has one
    plat::gfx::GdiId* paletteSlot = nullptr;  // the palette realised for this window, or null
    plat::gfx::GdiId* backgroundPaletteSlot = nullptr;  // a second palette, or null
    int32_t windowMenuId = 0;            // 4501..4999, 0 when it has no Window-menu entry
    char title[kTitleMax + 1] = {};
};

class CmString;

// The shell's click state, which its value entry reads: after a single click it changes the
// number with the mouse, after a double click it opens typed entry.
enum class ClickState : int16_t { Undecided = -1, Single = 0, Double = 1 };

// What the shell's modal value entry edits: a record of a kind 1..31; kind 5 is a whole
// number between min and max moved by step, shown and read through the callbacks.
struct ValueEntryRecord {
    static constexpr int16_t kWholeNumber = 5;

    int16_t kind = kWholeNumber;
    int16_t rect[4] = {};  // left, top, right, bottom in the window's coordinates
    int32_t min = 0;
    int32_t max = 0;
    int32_t step = 1;
    int32_t value = 0;
    std::function<void(CmString& out)> text;          // the number's text
    std::function<int32_t(const char* typed)> parse;  // the number a typed text stands for
    std::function<void(int32_t number)> change;       // every accepted number
};

// The operations of the classic layer that the toolkit asks for.
class UClassicLayer {
public:
    // A document window: asks the handler with event 0 for its place, makes the child window
    // of the document area (a toolkit kind is made hidden and far off-screen). Null on failure.
    virtual ChildWindow* createChildWindow(ClassicHandler handler, int16_t style, int32_t type,
                                           const int16_t args[16], int16_t kind) = 0;
    // A modeless dialog made from a dialog template; the type becomes the type mask.
    virtual ChildWindow* openTemplateDialog(ClassicHandler handler, int16_t style, int32_t type,
                                            const int16_t args[16], int16_t kind,
                                            int32_t templateId) = 0;
    // Shows or hides, and enables or disables, the window.
    virtual void showChildWindow(ChildWindow* window, bool show) = 0;
    // Gives a titled record without one its entry in the main Window menu.
    virtual void addWindowMenuEntry(ChildWindow* window) = 0;
    // A dialog is destroyed at once; a document window is posted the close request with the
    // argument, which arrives as event 1.
    virtual void closeWind(ChildWindow* window, int16_t argument) = 0;
    // Asks the handler with event 1, destroys the window and frees the record.
    virtual void destroyDialogWindow(ChildWindow* window) = 0;
    // Brings the window to the front, restoring it when hidden or minimised, and enables it.
    virtual void showWindowFront(ChildWindow* window) = 0;
    virtual void bringMainWindowToTop() = 0;
    virtual void drawSizeBox(ChildWindow* window) = 0;
    // Lets the user drag a dialog window with the pointer.
    virtual void dragDialogWindow(ChildWindow* window) = 0;
    // Whether a mouse button is still held (the layer's own poll).
    virtual bool mouseHeld() = 0;
    // The transport panel's key handling and the Edit menu's first command of the mixer and
    // effect windows.
    virtual int16_t transportKeyEvent(ChildWindow* window) = 0;
    virtual int16_t mixerEditCommand(ChildWindow* window) = 0;
    // Draws a dialog window of the layer (its controls).
    virtual void drawDialog(ChildWindow* window) = 0;
    // Gives the record its palette slot (displays of 256 colours or fewer).
    virtual void assignPaletteSlot(ChildWindow* window) = 0;
    // The text of the main menu's command that toggles the effect-window group: language
    // text 21009 for flag 0, 21010 otherwise.
    virtual void setEffectGroupMenuText(int16_t flag) = 0;
    // Modal in-place text entry over a rectangle (left, top, right, bottom) of the document
    // area; the buffer holds the start text and gets the typed text cut to limit (it needs
    // limit + 1 bytes). Answers whether text was entered.
    virtual bool editTextPopup(char* buffer, const int16_t rect[4], int16_t limit) = 0;
    // The click source marker: 2 marks a simulated press.
    virtual void setClickSource(int16_t source) = 0;
    // The modal in-place value entry over the record's rectangle; whether a value was
    // accepted. A layer without one accepts nothing.
    virtual bool editValue(ValueEntryRecord& record)
    {
        (void)record;
        return false;
    }
    // Sets the click state the value entry reads.
    virtual void setClickState(ClickState state) { (void)state; }
    // Heads of the document list and the dialog list, front window first.
    virtual ChildWindow* documentList() = 0;
    virtual ChildWindow* dialogList() = 0;

protected:
    ~UClassicLayer() = default;
};

// The installed layer (null: none). The layer must outlive its installation.
void set_classic_layer(UClassicLayer* layer);
UClassicLayer* classic_layer();

// The toolkit window object travels in the event arguments 5 to 8 as four 16-bit words.
void store_object_in_args(int16_t args[16], const void* object);
void* object_from_args(const int16_t args[16]);

// ---- the effect-window group

// Whether the group is hidden now (the switch that toggling flips).
bool effect_windows_hidden();
// Whether a record is a toolkit document window whose class is one of the group's.
bool is_effect_window(const ChildWindow* window);
// The group windows of the document list and of the dialog list.
int32_t count_effect_windows();
// Shows (and brings to the top) a hidden group, else hides it; answers whether the group is
// shown now.
bool toggle_effect_windows();
// Toggles the group when any of its windows is not shown, else brings all to the top.
void bring_effect_windows_to_top();
// Whether the record is the plug-in editor window ("ORBFXEditor").
bool is_plugin_editor_window(const ChildWindow* window);
// Posts the main frame the command that opens the master (8012) or input (8015) window;
// false for any other class name.
bool open_effect_window_of_class(const char* className);
// Activates the window whose Window-menu identifier is menuId; false when none has it.
bool activate_window_by_menu_id(int32_t menuId);
