/*
 * Runs the driver's setup dialog over the caller's port lists and writes each accepted change
 * straight into those records. DxSetupState holds the chosen lists, the current row and the rules
 * for changing them, while the dialog functions below share one global DialogState, g, with it. A
 * click or double-click in the list goes from setupProc to listCommand, which finds the column
 * under the mouse and either switches the port or opens a modal cell editor through editCell.
 * After a switch or a move, refresh must run, because it recomputes the sync reference and refills
 * the list box from the records.
 */
#include "drivers/dsound/dx_setup_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drivers/common/cell_values.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/port_rows.h"
#include "drivers/common/test_dialogs.h"
#include "drivers/dsound/dx_driver.h"
#include "platform/base/module.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/text.h"
#include "platform/media/mmio.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/edit.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/painting/paint.h"
#include "platform/win/win.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace dravdx {

namespace pw = plat::win;
namespace gfx = plat::gfx;

// ---- the state

void DxSetupState::open(PortList* all, uint32_t* word) {
    // The state keeps pointers into the caller's array and copies nothing, so the lists must
    // outlive it.
    lists = all;
    options = word;
    // The bit alone is not enough: with bit 0x1 set but list 2 empty, lists 0 and 1 are used.
    const bool second = word && (*word & 0x1) && all && all[2].records && all[2].count > 0;
    outputList = all ? &all[second ? 2 : 0] : nullptr;
    inputList = all ? &all[second ? 3 : 1] : nullptr;
    if (all) {
        all[second ? 2 : 0].inUse = all[second ? 3 : 1].inUse = 1;
        all[second ? 0 : 2].inUse = all[second ? 1 : 3].inUse = 0;
    }
    selectOutputList();
    currentRow = -1;
    currentPort = nullptr;
}

// The list and its list box number change together, since listCommand reads its row from the box
// with this number and applies it to this list.
void DxSetupState::selectOutputList() {
    currentList = outputList;
    currentListId = kDxItemList;
}

void DxSetupState::selectInputList() {
    currentList = inputList;
    currentListId = kDxItemInputList;
}

// Turns every row outside the list into null, including the -1 a list box gives when nothing is
// selected. Callers rely on this instead of checking the range themselves.
DravPortRecord* DxSetupState::row(int r) const {
    if (!currentList || !currentList->records || r < 0 || r >= currentList->count) return nullptr;
    return &currentList->records[r];
}

bool DxSetupState::fillFromOutputs() {
    selectOutputList();
    if (!hasOutputs()) {
        currentRow = -1;
        currentPort = nullptr;
        return false;
    }
    // Row 0 stands when the loop finds no active port.
    int first = 0;
    for (int i = 0; i < outputList->count; ++i)
        if (outputList->records[i].active) {
            first = i;
            break;
        }
    selectRow(first);
    return true;
}

// currentPort points at a place in the array, not at a particular port. After records are swapped
// it has to be selected again, or it would show the neighbour that moved in.
void DxSetupState::selectRow(int r) {
    currentRow = row(r) ? r : -1;
    currentPort = row(r);
}

// Clears the marks in both lists before setting one, so at most one port of the pair carries it.
// The result depends on row order and on the active flags: with outputs off, on, on, row 1 gets
// the mark. When no port is active, none has it.
void DxSetupState::markSyncReference() {
    for (PortList* l : {outputList, inputList})
        if (l && l->records)
            for (int i = 0; i < l->count; ++i) l->records[i].syncReference = 0;
    for (PortList* l : {outputList, inputList}) {
        if (!l || !l->records) continue;
        for (int i = 0; i < l->count; ++i)
            if (l->records[i].active) {
                l->records[i].syncReference = 1;
                return;
            }
    }
}

std::string DxSetupState::selectedLine(const char* emulatedText, const char* syncText) const {
    if (!currentPort) return {};
    // strnlen bounds the read to the array, so a name that fills it without a terminating zero is
    // still read correctly.
    std::string line(currentPort->deviceName, strnlen(currentPort->deviceName, sizeof currentPort->deviceName));
    // The search runs on a lower-case copy, so "Emulated" in the device name also suppresses the
    // addition while the line keeps its spelling. The cast to unsigned char is needed because
    // tolower is undefined for negative values other than EOF.
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (currentPort->deviceFlags == kDeviceEmulated && lower.find("emul") == std::string::npos) line += emulatedText;
    if (currentPort->syncReference) line += std::string(" ") + syncText;
    return line;
}

// Shows the alias, which the user can edit, whereas selectedLine shows the device name.
std::string DxSetupState::nameCell(int r, const char* emulatedPrefix) const {
    const DravPortRecord* p = row(r);
    if (!p) return {};
    std::string cell = p->deviceFlags == kDeviceEmulated ? emulatedPrefix : "";
    return cell + std::string(p->aliasName, strnlen(p->aliasName, sizeof p->aliasName));
}

bool DxSetupState::switchPort(int r) {
    DravPortRecord* p = row(r);
    if (!p) return false;
    // The count includes the port itself, so a result below 2 means that no other port in this
    // list could take over as sync reference. With two active ports the switch goes through, and
    // the mark stays on the old record until markSyncReference runs.
    if (p->active && p->syncReference) {
        int active = 0;
        for (int i = 0; i < currentList->count; ++i) active += currentList->records[i].active ? 1 : 0;
        if (active < 2) return false;
    }
    p->active = p->active ? 0 : 1;
    return true;
}

// Swaps whole records, so a port keeps its settings and flags when it moves, and the selection
// follows it to its new row.
bool DxSetupState::moveUp() {
    if (!row(currentRow) || currentRow == 0) return false;
    std::swap(currentList->records[currentRow], currentList->records[currentRow - 1]);
    selectRow(currentRow - 1);
    return true;
}

bool DxSetupState::moveDown() {
    if (!row(currentRow) || currentRow + 1 >= currentList->count) return false;
    std::swap(currentList->records[currentRow], currentList->records[currentRow + 1]);
    selectRow(currentRow + 1);
    return true;
}

int32_t acceptedDxBufferSize(const char* text, bool leaving, bool* replaced) {
    const int64_t v = readFieldNumber(text);
    const int32_t kept = acceptedBufferSize(v, !leaving);
    // The comparison is made in 64 bits, so a typed number too large for 32 bits still counts as
    // replaced.
    if (replaced) *replaced = kept != v;
    return kept;
}

int32_t acceptedDxOffset(const char* text, const DravPortRecord& port, bool input, bool* replaced) {
    const int64_t v = readOffsetField(text);
    // Widened to 64 bits first, so that neither the product nor the negated limit can wrap. With
    // 512 frames and 4 buffers an output takes -2048..2048 and an input -512..2048; a typed 3000
    // becomes 2048 and is reported as replaced.
    const int64_t ring = int64_t{port.bufferFrames} * port.bufferCount;
    const int64_t low = input ? -int64_t{port.bufferFrames} : -ring;
    const int64_t kept = std::clamp(v, low, ring);
    if (replaced) *replaced = kept != v;
    return static_cast<int32_t>(kept);
}

bool dxBufferSizeEditable(const DravPortRecord& port) {
    // Flags 0x1 give false, 0x5 true because the 0x4 bit outweighs the low bits, and 0 true.
    return !((port.deviceFlags & 0x3) && !(port.deviceFlags & kDeviceOwnBuffers));
}

std::string dxHelpPath(const std::string& modulePath) {
    const size_t slash = modulePath.rfind('\\');
    if (slash == std::string::npos) return "dssetup.hlp";
    // The +1 keeps the backslash, so only the module's file name is replaced.
    return modulePath.substr(0, slash + 1) + "dssetup.hlp";
}

// ---- the dialog

namespace dx_setup_impl {

// A column's place relative to the left edge of the list box, used for drawing, for finding the
// clicked cell and for placing the editor.
struct Column {
    int left = 0, width = 0;
    bool centre = false;
};

// The header of each column, in DxColumn order.
constexpr int kHeaders[5] = {1043, 1027, 1063, 1028, 1029};

// Everything the window procedures share. There is one instance, so only one setup dialog can run
// at a time; runSetupDialog resets it before and after.
struct DialogState {
    DxDriver* driver = nullptr;
    LanguageTexts* texts = nullptr;
    plat::ModuleRef module;
    std::string helpPath;
    DxSetupState state;
    pw::WinId win;
    // False when there are no outputs; the move commands then do nothing.
    bool filled = false;
    // The cell being edited.
    int editorNumber = 0;
    int editorField = 0;
    DxColumn column = kColumnName;
    // Screen coordinates of the clicked cell, set by placeEditorAt before the editor opens.
    int editorX = 0, editorY = 0, editorWidth = 0;
    bool editorCentre = false;
    // Set only while an editor window exists; fieldProc uses it to decide whether the mouse may be
    // captured again.
    pw::WinId editor;
    pw::WndProc fieldProc = nullptr;   // the edit field's own procedure, under ours
    // The port as it was when the editor opened, from which Cancel restores the edited field.
    DravPortRecord before{};
} g;

// Kept outside g so that the resets in runSetupDialog do not remove it.
std::function<void(pw::WinId, int)> g_responder;

const char* text(int n) { return g.texts ? g.texts->text(n) : ""; }

// Measures the header controls on each call. With the list at x 100 and a header from 110 to 180,
// the column has left 10 and width 70. A header that is not found gives an empty rectangle.
std::vector<Column> columns(pw::WinId dlg) {
    const pw::Rect list = pw::window_rect(pw::dlg_item(dlg, kDxItemList));
    std::vector<Column> c(5);
    for (int i = 0; i < 5; ++i) {
        const pw::WinId h = pw::dlg_item(dlg, kHeaders[i]);
        const pw::Rect r = h ? pw::window_rect(h) : pw::Rect{};
        c[size_t(i)] = {r.left - list.left, r.right - r.left, i != kColumnName};
    }
    // The name column runs on to the start of the buffer size column, so long names also use the
    // gap between the two headers.
    c[kColumnName].width = c[kColumnBufferSize].left - c[kColumnName].left;
    return c;
}

// Asks for the mouse position because the list box notification carries none. Each range excludes
// its right edge, and a position in no column gives -1.
int columnUnderCursor(pw::WinId dlg) {
    const int x = pw::cursor_pos().x - pw::window_rect(pw::dlg_item(dlg, kDxItemList)).left;
    const std::vector<Column> c = columns(dlg);
    for (size_t i = 0; i < c.size(); ++i)
        if (x >= c[i].left && x < c[i].left + c[i].width) return int(i);
    return -1;
}

// Items are added in record order, because drawRow uses the item number as an index into the
// records. The box is emptied even when there are no outputs.
void fillList(pw::WinId dlg) {
    const pw::WinId list = pw::dlg_item(dlg, kDxItemList);
    pw::send_message(list, pw::Lb::ResetContent, 0, 0);
    if (!g.state.hasOutputs()) return;
    for (uint16_t i = 0; i < g.state.outputList->count; ++i)
        pw::send_message(list, pw::Lb::AddString, 0, reinterpret_cast<intptr_t>(g.state.outputList->records[i].deviceName));
}

void showSelected(pw::WinId dlg) {
    g.state.selectRow(g.state.currentRow);
    pw::set_dlg_item_text(dlg, kDxItemSelected, g.state.selectedLine(text(7), text(16)));
}

// The order matters: the marks are set before the rows and the line below are shown, and the list
// box selection comes after fillList, which clears it.
void refresh(pw::WinId dlg, int row) {
    g.state.markSyncReference();
    fillList(dlg);
    g.state.selectRow(row);
    pw::send_dlg_item_message(dlg, kDxItemList, pw::Lb::SetCurSel, uintptr_t(std::max(row, 0)), 0);
    showSelected(dlg);
    pw::set_focus(pw::dlg_item(dlg, kDxItemList));
}

// Measures with the font selected in the given device context, so the text has to be drawn in that
// same context.
std::string fitted(gfx::DcId dc, const std::string& t, int width) {
    return fitText(t, width, [dc](const std::string& s) {
        gfx::Size size{};
        gfx::text_extent(dc, s, &size);
        return size.cx;
    });
}

void drawRow(pw::WinId dlg, const pw::DrawItemStruct& d) {
    // Windows asks for item -1 when an empty list box needs its focus drawn; as an unsigned number
    // that lies above any count and is skipped here.
    if (d.item_id >= uint32_t(g.state.hasOutputs() ? g.state.outputList->count : 0)) return;
    const DravPortRecord& port = g.state.outputList->records[d.item_id];
    gfx::fill_rect(d.dc, d.item_rect, gfx::sys_color_brush(int(gfx::SysColor::Window)));
    gfx::set_bk_mode(d.dc, gfx::BkMode::Transparent);
    gfx::set_text_color(d.dc, port.active ? gfx::rgb(0, 0, 0) : gfx::rgb(128, 128, 128));
    const std::vector<Column> c = columns(dlg);
    auto centred = [&](const Column& col, const std::string& t, int down) { drawCentredCell(d, col.left, col.width, t, down); };
    const Column& sw = c[kColumnSwitch];
    drawActiveMark(d, g.texts, port.active ? kDxBitmapOn : kDxBitmapOff, sw.left, sw.width, text(port.active ? 4 : 5), 2);
    const Column& name = c[kColumnName];
    const std::string cell = fitted(d.dc, g.state.nameCell(int(d.item_id), text(6)), name.width);
    drawTextAt(d, cell, name.left - 2, 2);
    centred(c[kColumnBufferSize], std::to_string(port.bufferFrames), 2);
    char offset[16];
    std::snprintf(offset, sizeof offset, "%d", port.latencyOffset);
    centred(c[kColumnOffset], offset, 2);
    centred(c[kColumnChannels], std::to_string(port.channelsInUse), 2);
    // Inverted last, over the finished row. A change of selection alone can then be shown by
    // inverting the same rectangle again, as setupProc does.
    if (d.item_state & pw::Ods::Selected) gfx::invert_rect(d.dc, d.item_rect);
}

// ---- the cell editors

std::string fieldValue() {
    const DravPortRecord* p = g.state.currentPort;
    if (!p) return {};
    switch (g.column) {
    case kColumnName: return std::string(p->aliasName, strnlen(p->aliasName, sizeof p->aliasName));
    case kColumnBufferSize: return std::to_string(p->bufferFrames);
    case kColumnOffset: return std::to_string(p->latencyOffset);
    default: return {};
    }
}

// Checks the field's text (strictly once the field is left) and stores what it allows; a
// value the check replaced is written back.
void checkField(pw::WinId editor, bool leaving) {
    DravPortRecord* p = g.state.currentPort;
    if (!p) return;
    const std::string typed = pw::dlg_item_text(editor, g.editorField);
    bool replaced = false;
    std::string back;
    switch (g.column) {
    case kColumnName:
        // The precision cuts the name at kDxAliasChars characters.
        std::snprintf(p->aliasName, sizeof p->aliasName, "%.*s", kDxAliasChars, typed.c_str());
        return;
    case kColumnBufferSize: {
        const int32_t v = acceptedDxBufferSize(typed.c_str(), leaving, &replaced);
        // A replaced size is not stored here. Writing it back below raises a change notice, which
        // calls this function again with a value that stands: 20000 becomes 16384 in the field,
        // and the second pass stores it.
        if (!replaced) p->bufferFrames = static_cast<uint32_t>(v);
        back = std::to_string(v);
        break;
    }
    case kColumnOffset: {
        const int32_t v = acceptedDxOffset(typed.c_str(), *p, g.state.currentList == g.state.inputList, &replaced);
        // Stored at once, even when clamped, since the value is already within the limits.
        p->latencyOffset = v;
        char t[16];
        std::snprintf(t, sizeof t, "%d", v);
        back = t;
        break;
    }
    default: return;
    }
    if (replaced) pw::set_dlg_item_text(editor, g.editorField, back);   // its change stores it
}

// Ends the editor with OK: the field checked strictly and kept.
void keepEditor(pw::WinId dlg) {
    // Checked while the field still exists. A correction sets the field's text, and its change
    // notice is handled before the dialog ends.
    checkField(dlg, true);
    if (pw::capture_window() == dlg) pw::release_capture();
    pw::end_dialog(dlg, 1);
}

// The editor holds the mouse so that a click outside it ends it; a press inside goes on to the
// edit field, which takes the mouse while the button is down and gives it back here after.
intptr_t fieldProc(pw::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    const pw::WndProc own = g.fieldProc;
    // The edit field handles the message first, so it has already let go of the mouse when the
    // capture is tested below. Capture is taken back only if no window holds it.
    const intptr_t r = own ? pw::call_window_proc(own, win, msg, wp, lp) : pw::default_window_proc(win, msg, wp, lp);
    if ((msg == pw::Msg::LButtonUp || msg == pw::Msg::CaptureChanged) && g.editor && pw::is_window(g.editor) &&
        !pw::capture_window())
        pw::set_capture(g.editor);
    return r;
}

// Double-clicks count as presses, because Windows sends them in place of the second button-down
// message.
bool isPress(uint32_t msg) {
    return msg == pw::Msg::LButtonDown || msg == pw::Msg::RButtonDown || msg == pw::Msg::MButtonDown ||
           msg == pw::Msg::LButtonDblClk || msg == pw::Msg::RButtonDblClk || msg == pw::Msg::MButtonDblClk;
}

intptr_t editorProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (isPress(msg)) {
        // While the editor holds the mouse it also receives clicks elsewhere, with positions
        // relative to its own client area, so a point outside that rectangle means the user
        // clicked away.
        const pw::Point at = pw::point_of(lp);
        const pw::Rect c = pw::client_rect(dlg);
        if (at.x < c.left || at.x >= c.right || at.y < c.top || at.y >= c.bottom) {
            keepEditor(dlg);
            return 1;
        }
        const pw::WinId field = pw::dlg_item(dlg, g.editorField);
        // Only the left button is passed on, with the point converted to the field's own
        // coordinates. Other buttons pressed inside the editor are swallowed.
        if (msg == pw::Msg::LButtonDown || msg == pw::Msg::LButtonDblClk) {
            pw::Point p[1] = {at};
            pw::map_window_points(dlg, field, p);
            pw::send_message(field, msg, wp, pw::pack_point(p[0]));
        }
        return 1;
    }
    switch (msg) {
    case pw::Msg::InitDialog: {
        const pw::Rect r = pw::window_rect(dlg);
        int x = g.editorX;
        // Centres the editor over the cell: a 60 wide editor on a 100 wide cell moves 20 to the
        // right.
        if (g.editorCentre) x += (g.editorWidth - (r.right - r.left)) / 2;
        pw::set_window_pos(dlg, {}, x, g.editorY, 0, 0, pw::Swp::NoSize | pw::Swp::NoZOrder);
        if (g.column == kColumnName)
            pw::send_dlg_item_message(dlg, g.editorField, pw::Em::LimitText, kDxAliasChars, 0);
        pw::set_dlg_item_text(dlg, g.editorField, fieldValue());
        pw::set_focus(pw::dlg_item(dlg, g.editorField));
        g.editor = dlg;
        g.fieldProc = pw::set_window_proc(pw::dlg_item(dlg, g.editorField), fieldProc);
        pw::set_capture(dlg);
        if (g_responder) g_responder(dlg, g.editorNumber);
        // Returning 0 tells Windows to leave the focus where it was set above.
        return 0;
    }
    case pw::Msg::Command: {
        const int id = int(wp & 0xFFFF), code = int(wp >> 16);
        if (id == g.editorField) {
            // The field is filled from the record when it gains the focus, checked loosely on each
            // change and strictly once the focus leaves it.
            if (code == pw::En::SetFocus) pw::set_dlg_item_text(dlg, id, fieldValue());
            else if (code == pw::En::Change) checkField(dlg, false);
            else if (code == pw::En::KillFocus) checkField(dlg, true);
            return 1;
        }
        if (id == pw::Id::Ok) {
            keepEditor(dlg);
            return 1;
        }
        if (id == pw::Id::Cancel) {
            if (pw::capture_window() == dlg) pw::release_capture();
            // The typed values may already be in the record; the result 0 makes editCell put the
            // old one back.
            pw::end_dialog(dlg, 0);
            return 1;
        }
        return 0;
    }
    // Runs however the editor closes, so the mouse is released and fieldProc stops capturing for a
    // window that is gone.
    case pw::Msg::Destroy:
        if (pw::capture_window() == dlg) pw::release_capture();
        g.editor = {};
        return 0;
    default: return 0;
    }
}

// Opens the modal editor for a cell of the current port. kEditors is indexed by column, so its
// order has to follow DxColumn; the channels and switch columns have no editor and are turned away
// by the range check.
void editCell(pw::WinId dlg, int column) {
    static constexpr struct {
        int editor, field;
    } kEditors[3] = {{kDxEditorAlias, kDxFieldAlias}, {kDxEditorBufferSize, kDxFieldBufferSize},
                     {kDxEditorOffset, kDxFieldOffset}};
    DravPortRecord* port = g.state.currentPort;
    if (!port || column < kColumnName || column > kColumnOffset) return;
    if (column == kColumnBufferSize && !dxBufferSizeEditable(*port)) return;
    g.column = static_cast<DxColumn>(column);
    g.editorNumber = kEditors[column].editor;
    g.editorField = kEditors[column].field;
    g.before = *port;
    const intptr_t r = g.texts->dialog(g.module, dlg, g.editorNumber, editorProc);
    // Any result but 1 restores the field, which includes a negative code when the editor could
    // not be shown.
    if (r != 1) {   // Cancel: the field as it was
        switch (g.column) {
        case kColumnName: std::memcpy(port->aliasName, g.before.aliasName, sizeof port->aliasName); break;
        case kColumnBufferSize: port->bufferFrames = g.before.bufferFrames; break;
        case kColumnOffset: port->latencyOffset = g.before.latencyOffset; break;
        default: break;
        }
    }
    g.editorNumber = g.editorField = 0;
    // The rows are drawn straight from the records, so a repaint is enough to show the new value.
    pw::invalidate_rect(pw::dlg_item(dlg, kDxItemList), nullptr, true);
}

// The editor's place: the clicked cell of the selected row.
void placeEditorAt(pw::WinId dlg, int column) {
    const pw::WinId list = pw::dlg_item(dlg, kDxItemList);
    const std::vector<Column> c = columns(dlg);
    const int top = int(pw::send_message(list, pw::Lb::GetTopIndex, 0, 0));
    const int height = int(pw::send_message(list, pw::Lb::GetItemHeight, 0, 0));
    const pw::Rect lr = pw::window_rect(list);
    g.editorX = lr.left + c[size_t(column)].left;
    // Counts rows from the first visible one: with the list at y 200, row 3 selected, row 1 on top
    // and rows 16 high, the editor goes to 232.
    g.editorY = lr.top + (g.state.currentRow - top) * height;
    g.editorWidth = c[size_t(column)].width;
    g.editorCentre = c[size_t(column)].centre;
}

// A selection change in the switch column toggles the port, and a double-click opens the cell's
// editor. In both cases the row is selected first, because placeEditorAt and editCell work on the
// current row and port.
void listCommand(pw::WinId dlg, int code) {
    const pw::WinId list = pw::dlg_item(dlg, g.state.currentListId);
    const int row = int(pw::send_message(list, pw::Lb::GetCurSel, 0, 0));
    if (code == pw::Lbn::SelChange) {
        g.state.selectRow(row);
        const int column = columnUnderCursor(dlg);
        if (column >= 0) {
            placeEditorAt(dlg, column);
            if (column == kColumnSwitch) {
                g.state.switchPort(row);
                refresh(dlg, row);
            }
        }
        // Set again because refresh may have emptied and refilled the list box.
        pw::send_message(list, pw::Lb::SetCurSel, uintptr_t(std::max(row, 0)), 0);
        showSelected(dlg);
    } else if (code == pw::Lbn::DblClk) {
        g.state.selectRow(row);
        const int column = columnUnderCursor(dlg);
        if (column >= 0) {
            placeEditorAt(dlg, column);
            editCell(dlg, column);
        }
        pw::send_message(list, pw::Lb::SetCurSel, uintptr_t(std::max(row, 0)), 0);
        showSelected(dlg);
    }
}

void showHelp(pw::WinId dlg) {
    // No help file is delivered with the driver: the user is told so.
    if (plat::mmio::open_exists(g.helpPath)) return;
    pw::message_box(dlg, "The help file " + g.helpPath + " was not found.", std::string(text(25)), pw::Mb::IconExclamation);
}

// Builds the title from the driver's version and, if it can be read, that of the system's
// dsound.dll, then fills the list. Without outputs it disables the output controls and stops
// before anything is selected.
void initialise(pw::WinId dlg) {
    g.win = dlg;
    std::string title = std::string(text(25)) + text(8) + g.driver->versionText();
    std::string folder = plat::system_folder();
    if (!folder.empty()) {
        if (folder.back() != '\\') folder += '\\';
        std::string version;
        if (readFileVersion(folder + "dsound.dll", &version, nullptr, nullptr) && !version.empty())
            title += std::string(text(9)) + version;
    }
    pw::set_window_text(dlg, title);
    centreWindow({}, dlg, 0);
    fillList(dlg);
    g.filled = g.state.fillFromOutputs();
    if (!g.filled) {
        disableOutputGroup(dlg);
        pw::enable_window(pw::dlg_item(dlg, kDxItemMoveUp), false);
        pw::enable_window(pw::dlg_item(dlg, kDxItemMoveDown), false);
        return;
    }
    showSelected(dlg);
    refresh(dlg, 0);
}

intptr_t setupProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case pw::Msg::InitDialog:
        initialise(dlg);
        if (g_responder) g_responder(dlg, kDxDialogSetup);
        return 0;
    case pw::Msg::DrawItem: {
        const auto* d = reinterpret_cast<const pw::DrawItemStruct*>(lp);
        if (d && d->ctl_id == uint32_t(kDxItemList))
            drawListItem(
                *d, [dlg](const pw::DrawItemStruct& item) { drawRow(dlg, item); },
                // a selection change alone: the row inverted again
                [](const pw::DrawItemStruct& item) { gfx::invert_rect(item.dc, item.item_rect); });
        return 1;
    }
    case pw::Msg::Help: showHelp(dlg); return 1;
    case pw::Msg::Command: {
        // The low word of wp is the control's number, the high word its notification code.
        const int id = int(wp & 0xFFFF), code = int(wp >> 16);
        switch (id) {
        // Changes are already in the lists by now, so OK and Cancel differ only in the result the
        // caller gets.
        case pw::Id::Ok: pw::end_dialog(dlg, 1); return 1;
        case pw::Id::Cancel: pw::end_dialog(dlg, 0); return 1;
        case kDxItemHelp: showHelp(dlg); return 1;
        case kDxItemMoveUp:
        case kDxItemMoveDown:
            if (!g.filled) return 1;
            id == kDxItemMoveUp ? g.state.moveUp() : g.state.moveDown();
            refresh(dlg, g.state.currentRow);
            return 1;
        case kDxItemList:
            // Acts only on the list box that belongs to the current list, since listCommand
            // applies its row to that list.
            if (id == g.state.currentListId) listCommand(dlg, code);
            return 1;
        default: return 0;
        }
    }
    default: return 0;
    }
}

}  // namespace dx_setup_impl

using namespace dx_setup_impl;

intptr_t runSetupDialog(DxDriver& driver, plat::ModuleRef module, uintptr_t parent, PortList* lists,
                          uint32_t* options) {
    // Starts from a clean state, so nothing from an earlier run, such as a row or an editor
    // window, carries over.
    g = DialogState{};
    g.driver = &driver;
    g.texts = driver.texts();
    g.module = module;
    g.helpPath = dxHelpPath(plat::module_path(module).value_or(""));
    g.state.open(lists, options);
    if (!g.texts) return intptr_t(kDialogNotFound);
    const intptr_t r = g.texts->dialog(module, pw::WinId{static_cast<uint32_t>(parent)}, kDxDialogSetup, setupProc);
    // Drops the pointers to the driver and its lists, which are needed only while the modal dialog
    // runs.
    g = DialogState{};
    return r;
}

// An empty function turns the callback off, as it is tested before each call.
void setDxSetupResponder(std::function<void(pw::WinId, int)> responder) {
    dx_setup_impl::g_responder = std::move(responder);
}

}  // namespace dravdx
