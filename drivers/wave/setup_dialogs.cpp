/*
 * Runs the driver's setup dialog and its advanced dialog, both through one dialog procedure.
 * runDialog loads the shared state g, opens the dialog modally and, for an accepting answer,
 * copies the options and rate back to the caller. setupProc turns commands into calls on the
 * SetupPanel in g, which holds the port lists and switches, and then refreshes the controls that
 * show them. Cell editors and questions are nested modal dialogs that take their input from g and
 * leave their answer there. Because g is a single object, one setup dialog can run at a time, with
 * one small dialog above it.
 */
#include "drivers/wave/setup_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/common/cell_values.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/port_rows.h"
#include "drivers/common/port_settings.h"
#include "drivers/common/test_dialogs.h"
#include "drivers/wave/configuration_test.h"
#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/port_configuration.h"
#include "drivers/wave/setup_panel.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/text.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/edit.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/menus/menu.h"
#include "platform/win/painting/paint.h"
#include "platform/win/win.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace setup_dialogs_impl {

// Covers the advanced dialog; the basic one shows three columns.
constexpr int kColumnCount = 8;
// The four card options use menu ids 5000 to 5003, so chosen minus this is the option's number.
constexpr int kCardOptionFirst = 5000;

// Header controls of the columns (outputs, inputs), in hit-test order.
struct ColumnHeader {
    int output, input;
    // Centres the cell editor in the column; otherwise the editor starts at the column's left
    // edge.
    bool centre;
};
// The position in this table is the column number used elsewhere: drawAdvancedRow fills columns by
// it, columns 0 to 3 have editors in the order of kEditors, and listCommand treats column 6 as the
// active box. Reordering means changing all of these.
constexpr ColumnHeader kAdvancedColumns[kColumnCount] = {
    {1043, 1044, false}, {1045, 1047, true}, {1027, 1042, true}, {1063, 1064, true},
    {1028, 1041, true},  {1131, 1132, true}, {1029, 1040, true}, {1112, 1114, true},
};
constexpr ColumnHeader kBasicColumns[3] = {{1043, 1044, false}, {1111, 1113, true}, {1112, 1114, true}};

// Controls of a direction that go dark without ports.
constexpr int kInputControls[] = {1038, 1100, 1044, 1047, 1042, 1064, 1041, 1040, 1113, 1114, 1132};
constexpr int kOutputControls[] = {1039, 1101, 1043, 1045, 1027, 1063, 1028, 1029, 1111, 1112, 1131};
// Controls that need a port of either direction; they are disabled when both lists are empty.
constexpr int kPortControls[] = {1066, 1023, 1024, 1091, 1033, 1016, 1049, 1068, 1067, 1017};

struct PortColumn {
    // Pixels from the left edge of the list window, not of the screen.
    int left = 0, width = 0;
    bool centre = false;
};

// Everything a running dialog shares with its nested dialogs. runDialog replaces it with a fresh
// object at the end, so nothing here survives into the next dialog.
struct DialogState {
    DravMmeDriver* driver = nullptr;
    LanguageTexts* texts = nullptr;
    SetupPanel panel;
    int number = 0;
    int32_t startOptions = 0;   // the option word the dialog started from
    // The setup dialog's window, over which the small dialogs are centred and by which placeEditor
    // finds the list.
    pw::WinId win;
    // The editor or question open now.
    int editorNumber = 0;
    // Control id of the open cell editor's field. It is 0 when no cell is edited, and that 0 also
    // switches off the check of typed numbers.
    int editorField = 0;
    PortCell cell = PortCell::Alias;
    // The text an editor opens with, and the text it held when OK was pressed.
    std::string editorStart, editorValue;
    std::string questionText, yesText, noText, typedName;
} g;

// Called at the end of each dialog's initialisation with its window and number. Both hooks live
// outside g, so they survive its reset.
std::function<void(pw::WinId, int)> g_responder;
// When set, it stands in for the popup menu and its result is taken as the chosen command id.
std::function<uint32_t(const std::vector<std::string>&)> g_menuChoice;

// The empty string covers the time outside runDialog, when no text table is set.
const char* text(int n) { return g.texts ? g.texts->text(n) : ""; }
bool advanced() { return g.number == kDialogAdvanced; }
int listItem(SetupPanel::Direction d) { return d == SetupPanel::Outputs ? kItemOutputList : kItemInputList; }
SetupPanel::Direction directionOf(int item) {
    return item == kItemOutputList ? SetupPanel::Outputs : item == kItemInputList ? SetupPanel::Inputs : SetupPanel::NoList;
}

// Moves without resizing. A dialog 300 wide over an area from 100 to 900 gets x = 100 + (800 -
// 300) / 2 = 350.
void centreOver(pw::WinId dlg, pw::Rect over) {
    const pw::Rect r = pw::window_rect(dlg);
    const int x = over.left + ((over.right - over.left) - (r.right - r.left)) / 2;
    const int y = over.top + ((over.bottom - over.top) - (r.bottom - r.top)) / 2;
    pw::set_window_pos(dlg, {}, x, y, 0, 0, pw::Swp::NoSize | pw::Swp::NoZOrder);
}
pw::Rect screenRect() {
    return {0, 0, pw::metric(pw::Metric::CxScreen), pw::metric(pw::Metric::CyScreen)};
}

// Columns of a list, measured from its header controls relative to the list window.
std::vector<PortColumn> columnsOf(pw::WinId dlg, SetupPanel::Direction d) {
    // Columns come from the header controls' screen positions, so the rows follow the dialog's
    // layout without a second table of offsets.
    const pw::Rect list = pw::window_rect(pw::dlg_item(dlg, listItem(d)));
    const ColumnHeader* headers = advanced() ? kAdvancedColumns : kBasicColumns;
    const int count = advanced() ? kColumnCount : 3;
    std::vector<PortColumn> columns(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const pw::WinId h = pw::dlg_item(dlg, d == SetupPanel::Outputs ? headers[i].output : headers[i].input);
        // A header that does not exist gives a column of width 0, which the hit test can never
        // match.
        const pw::Rect r = h ? pw::window_rect(h) : pw::Rect{};
        columns[size_t(i)] = {r.left - list.left, r.right - r.left, headers[i].centre};
    }
    // The name column reaches up to the second column, whatever the width of its header.
    if (count > 1) columns[0].width = columns[1].left - columns[0].left;
    return columns;
}

int hitTestColumn(pw::WinId dlg, SetupPanel::Direction d) {
    // The list's notifications carry no mouse position, so the cursor is asked for it. Only x
    // counts; the row comes from the list's own selection. A point between two columns gives -1.
    const int x = pw::cursor_pos().x - pw::window_rect(pw::dlg_item(dlg, listItem(d))).left;
    const std::vector<PortColumn> columns = columnsOf(dlg, d);
    for (size_t i = 0; i < columns.size(); ++i)
        if (x >= columns[i].left && x < columns[i].left + columns[i].width) return int(i);
    return -1;
}

std::function<int(const std::string&)> measureIn(gfx::DcId dc) {
    // The returned function keeps the device context by value, so it may be used only while that
    // context is valid, that is within the current drawing call.
    return [dc](const std::string& t) {
        gfx::Size s{};
        gfx::text_extent(dc, t, &s);
        return s.cx;
    };
}

// ---- the lists

void fillList(pw::WinId dlg, SetupPanel::Direction d, bool select) {
    // The strings give the list box its row count. The row drawing takes its texts from the
    // panel's records by row number, so the rows must be added in record order and refilled when
    // that order changes.
    const pw::WinId list = pw::dlg_item(dlg, listItem(d));
    pw::send_message(list, pw::Lb::ResetContent, 0, 0);
    const bool filled = g.panel.fillPortList(d, select);
    if (!filled) return;
    const PortList& l = g.panel.list(d);
    for (uint16_t i = 0; i < l.count; ++i)
        pw::send_message(list, pw::Lb::AddString, 0, reinterpret_cast<intptr_t>(l.records[i].deviceName));
}

// Selects the panel's row in both lists; a row of -1 clears a list's selection, so this also
// removes the highlight from the list that is not current.
void showSelectedPort(pw::WinId dlg) {
    for (SetupPanel::Direction d : {SetupPanel::Outputs, SetupPanel::Inputs}) {
        const int row = g.panel.selected[d];
        pw::send_dlg_item_message(dlg, listItem(d), pw::Lb::SetCurSel, uintptr_t(row), 0);
        if (advanced())
            pw::set_dlg_item_text(dlg, d == SetupPanel::Outputs ? kItemOutputLine : kItemInputLine,
                                  g.panel.describeSelected(d, text(16)));
    }
}

void updatePresetButtons(pw::WinId dlg) {
    if (!advanced()) return;
    bool store = false, remove = false;
    g.panel.presetButtons(&store, &remove);
    pw::enable_window(pw::dlg_item(dlg, kItemStore), store);
    pw::enable_window(pw::dlg_item(dlg, kItemDelete), remove);
}

// Both lists again (after the rate, the sync choice, the sample width or a preset changed),
// the current one with its first active port selected.
void refillBoth(pw::WinId dlg) {
    // Read before the refills, so the list that gets its selection back is the one that was
    // current on entry.
    const SetupPanel::Direction keep = g.panel.current;
    for (SetupPanel::Direction d : {SetupPanel::Outputs, SetupPanel::Inputs}) fillList(dlg, d, false);
    if (keep != SetupPanel::NoList) {
        g.panel.fillPortList(keep, true);
    }
    if (advanced()) pw::send_dlg_item_message(dlg, kItemSync, pw::Cb::SetCurSel, uintptr_t(g.panel.switches.syncChoice), 0);
    showSelectedPort(dlg);
    pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
    updatePresetButtons(dlg);
}

// What the two row drawings share: the row's port, its background, the columns and where
// the texts stand (centred in the row's height).
struct RowCells {
    const WavePortSettings* port = nullptr;
    std::vector<PortColumn> columns;
    int down = 0;
};

void centred(const pw::DrawItemStruct& d, const RowCells& cells, int column, const std::string& t) {
    const PortColumn& c = cells.columns[size_t(column)];
    drawCentredCell(d, c.left, c.width, t, cells.down);
}

// Answers false when there is no port to draw. Windows reports item -1 for an empty owner-drawn
// list that has the focus, and as an unsigned number that fails the count check.
bool prepareRow(pw::WinId dlg, const pw::DrawItemStruct& d, RowCells& cells) {
    const SetupPanel::Direction dir = directionOf(int(d.ctl_id));
    if (!g.panel.hasPorts(dir) || d.item_id >= g.panel.list(dir).count) return false;
    cells.port = &g.panel.list(dir).records[d.item_id];
    gfx::fill_rect(d.dc, d.item_rect, gfx::sys_color_brush(int(gfx::SysColor::Window)));
    gfx::set_bk_mode(d.dc, gfx::BkMode::Transparent);
    gfx::set_text_color(d.dc, gfx::sys_color(int(gfx::SysColor::WindowText)));
    cells.columns = columnsOf(dlg, dir);
    gfx::Size line{};
    gfx::text_extent(d.dc, "Xg", &line);
    // A 16-pixel text line in a 20-pixel row starts 2 pixels down.
    cells.down = (d.item_rect.bottom - d.item_rect.top - line.cy) / 2;
    // The alias, shortened to its column, from the column's left edge less 2 pixels.
    const std::string alias(cells.port->aliasName, strnlen(cells.port->aliasName, sizeof cells.port->aliasName));
    drawTextAt(d, fitText(alias, cells.columns[0].width, measureIn(d.dc)), cells.columns[0].left - 2, cells.down);
    return true;
}

// The basic dialog's row: name, "Active" or "Inactive", and the sync reference; no highlight.
void drawBasicRow(pw::WinId dlg, const pw::DrawItemStruct& d) {
    RowCells cells;
    // prepareRow has already drawn the background and the alias in column 0, so the cells start at
    // column 1.
    if (!prepareRow(dlg, d, cells)) return;
    centred(d, cells, 1, text(cells.port->active ? 50 : 51));
    centred(d, cells, 2, text(cells.port->syncReference ? 4 : 5));
}

// The advanced dialog's row: every column, the active box from the module's bitmaps ("Yes" or
// "No" without them), the selected row inverted.
void drawAdvancedRow(pw::WinId dlg, const pw::DrawItemStruct& d) {
    RowCells cells;
    if (!prepareRow(dlg, d, cells)) return;
    const WavePortSettings& port = *cells.port;
    // The buffer size column shows the size for the current rate, one of several kept per port.
    const int rateIndex = g.panel.rateIndex;
    centred(d, cells, 1, std::to_string(port.bufferCount));
    centred(d, cells, 2, std::to_string(port.bufferFrames[rateIndex]));
    centred(d, cells, 3, std::to_string(port.latencyOffset));
    centred(d, cells, 4, std::to_string(port.channelsInUse));
    centred(d, cells, 5, std::to_string(port.format.bitsPerSample));
    const PortColumn& box = cells.columns[6];
    drawActiveMark(d, g.texts, port.active ? kBitmapActive : kBitmapInactive, box.left, box.width,
                   text(port.active ? 4 : 5), cells.down);
    centred(d, cells, 7, text(port.syncReference ? 4 : 5));
    // Done last, so that the texts and the active mark are inverted together with the background.
    if (d.item_state & pw::Ods::Selected) gfx::invert_rect(d.dc, d.item_rect);
}

// A button drawn like a closed combo box: the text, cut to the space left of the arrow.
void drawComboButton(const pw::DrawItemStruct& d, const std::string& label) {
    // Without a port in either direction the button is left undrawn.
    if (!g.panel.hasPorts(SetupPanel::Outputs) && !g.panel.hasPorts(SetupPanel::Inputs)) return;
    pw::Rect r = d.item_rect;
    gfx::fill_rect(d.dc, r, gfx::sys_color_brush(int(gfx::SysColor::Window)));
    gfx::draw_edge(d.dc, &r, gfx::bdr::Sunken, gfx::bf::Rect);
    // The arrow face is 16 pixels wide and stays 2 pixels inside the frame. item_rect is used here
    // because r was handed to draw_edge.
    const pw::Rect arrow{d.item_rect.right - 18, d.item_rect.top + 2, d.item_rect.right - 2, d.item_rect.bottom - 2};
    gfx::fill_rect(d.dc, arrow, gfx::sys_color_brush(int(gfx::SysColor::BtnFace)));
    const int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2 - 1;
    const gfx::GdiId black = gfx::sys_color_brush(int(gfx::SysColor::WindowText));
    // Four rows, each one pixel shorter on both sides, make the triangle: widths 7, 5, 3 and 1.
    for (int i = 0; i < 4; ++i) gfx::fill_rect(d.dc, {cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, black);
    // Frame, arrow and margin take 24 pixels, so a button 120 wide leaves 96 for the label.
    const int space = (d.item_rect.right - d.item_rect.left) - 2 - 20 - 2;
    gfx::set_bk_mode(d.dc, gfx::BkMode::Transparent);
    gfx::set_text_color(d.dc, 0);
    pw::Rect t{d.item_rect.left + 4, d.item_rect.top, d.item_rect.right - 20, d.item_rect.bottom};
    gfx::draw_text(d.dc, fitButtonText(label, space, measureIn(d.dc)), &t,
                   gfx::dt::SingleLine | gfx::dt::VCenter | gfx::dt::NoPrefix);
}

// ---- editors and questions

intptr_t smallDialogProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);
void placeEditor(pw::WinId editor);

// smallDialogProc serves all small dialogs and tells them apart by editorNumber, which therefore
// has to be set before the dialog opens. The call returns when the dialog closes: 1 for OK, 0 for
// cancel, 7 or 8 from the question's buttons.
intptr_t runSmall(int number, pw::WinId parent) {
    g.editorNumber = number;
    const intptr_t r = g.texts->dialog({}, parent, number, smallDialogProc);
    g.editorNumber = 0;
    return r;
}

// The replacement of a field's typed value when it is outside the range while typing (the
// field stays as typed otherwise).
bool typedReplacement(const std::string& typed, std::string* replacement) {
    // The typed text is read as a number and passed through the rule for its cell. A replacement
    // is due only when the rule gives back another number, so text that already reads as an
    // accepted value is not rewritten under the user's cursor.
    const WavePortSettings* port = g.panel.selectedPort();
    int64_t read = 0, kept = 0;
    switch (g.cell) {
    case PortCell::BufferCount:
        read = readFieldNumber(typed.c_str());
        kept = acceptedBufferCount(read, true);
        break;
    case PortCell::BufferSize:
        read = readFieldNumber(typed.c_str());
        kept = acceptedBufferSize(read, true);
        break;
    case PortCell::LatencyOffset:
        // The offset's range depends on the port's buffers and direction, so without a selected
        // port the text cannot be judged and stays.
        if (!port) return false;
        read = readOffsetField(typed.c_str());
        kept = acceptedLatencyOffset(read, *port, g.panel.rateIndex, g.panel.current == SetupPanel::Inputs);
        break;
    case PortCell::Alias: return false;
    }
    if (read == kept) return false;
    *replacement = std::to_string(kept);
    return true;
}

intptr_t smallDialogProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t) {
    const int number = g.editorNumber;
    switch (msg) {
    case pw::Msg::InitDialog:
        if (number == kDialogPresetQuestion) {
            pw::set_window_text(dlg, text(24));
            pw::set_dlg_item_text(dlg, kItemQuestionText, g.questionText);
            pw::set_dlg_item_text(dlg, kItemQuestionYes, g.yesText);
            pw::set_dlg_item_text(dlg, kItemQuestionNo, g.noText);
            centreOver(dlg, pw::window_rect(g.win));
        } else if (number == kDialogPresetNotice) {
            pw::set_window_text(dlg, text(24));
            pw::set_dlg_item_text(dlg, kItemNoticeText, g.questionText);
            centreOver(dlg, pw::window_rect(g.win));
        } else if (number == kDialogSaveName) {
            pw::send_dlg_item_message(dlg, kItemSaveName, pw::Em::LimitText, kSaveNameChars, 0);
            pw::set_dlg_item_text(dlg, kItemSaveName, text(48));
            centreOver(dlg, pw::window_rect(g.win));
        } else {
            placeEditor(dlg);
            // Numbers are limited to 15 characters; the alias has its own limit.
            pw::send_dlg_item_message(dlg, g.editorField, pw::Em::LimitText,
                                      g.cell == PortCell::Alias ? kAliasTyped : 15, 0);
            // Setting the text raises a change notification, so the start value passes through
            // typedReplacement as well.
            pw::set_dlg_item_text(dlg, g.editorField, g.editorStart);
            pw::set_focus(pw::dlg_item(dlg, g.editorField));
        }
        // Called once the fields are filled, so a responder can read them or answer the dialog
        // straight away.
        if (g_responder) g_responder(dlg, number);
        // A cell editor has set the focus to its field, and 0 keeps Windows from moving it; the
        // other dialogs answer 1 and get the default focus.
        return number == kDialogSaveName || number == kDialogPresetQuestion || number == kDialogPresetNotice ? 1 : 0;
    case pw::Msg::Command: {
        const int id = int(wp & 0xFFFF), code = int(wp >> 16);
        if (number == kDialogPresetQuestion && (id == kItemQuestionYes || id == kItemQuestionNo)) {
            // 7 and 8 differ from the 1 and 0 of OK and Cancel, so closing the question can be
            // told from pressing a button.
            pw::end_dialog(dlg, id == kItemQuestionYes ? 7 : 8);
            return 1;
        }
        if (number == kDialogSaveName && id == kItemSaveName && code == pw::En::SetFocus) {
            pw::set_dlg_item_text(dlg, kItemSaveName, text(48));
            return 1;
        }
        // Replacing the text raises this notification again; the repetition ends when the field
        // reads as the value the rule kept.
        if (g.editorField && id == g.editorField && code == pw::En::Change) {
            std::string replacement;
            if (typedReplacement(pw::dlg_item_text(dlg, id), &replacement)) pw::set_dlg_item_text(dlg, id, replacement);
            return 1;
        }
        if (id == pw::Id::Ok) {
            g.editorValue = pw::dlg_item_text(dlg, number == kDialogSaveName ? kItemSaveName : g.editorField);
            // Cut once more here, because the limit set on the field applies to typing and not to
            // text set by the program.
            if (number == kDialogSaveName) g.typedName = g.editorValue.substr(0, kSaveNameChars);
            pw::end_dialog(dlg, 1);
            return 1;
        }
        if (id == pw::Id::Cancel) {
            pw::end_dialog(dlg, 0);
            return 1;
        }
        return 0;
    }
    default: return 0;
    }
}

// Lets the panel ask the user something in the middle of storing, choosing or deleting a preset
// without knowing about windows. Each question is a small modal dialog over the window given at
// construction, and the answers travel through g.
class DialogQuestions final : public SetupQuestions {
public:
    explicit DialogQuestions(pw::WinId dlg) : dlg_(dlg) {}
    bool askPresetName(std::string* name) override {
        // No cell is being edited, so the change handler must not judge the name as a number. On
        // cancel the caller's string stays unchanged.
        g.editorField = 0;
        if (runSmall(kDialogSaveName, dlg_) != 1) return false;
        *name = g.typedName;
        return true;
    }
    bool askReplace(const std::string& name) override {
        // The name stands between two halves of the translated sentence; the other two texts
        // become the button captions.
        return ask(std::string(text(54)) + name + text(56), text(52), text(53));
    }
    void tellFactoryName(const std::string& name) override {
        g.questionText = std::string(text(55)) + name + text(57);
        // A notice has nothing to decide, so the dialog's result is dropped.
        runSmall(kDialogPresetNotice, dlg_);
    }
    bool askUseUnmatched() override { return ask(text(58), text(4), text(5)); }
    bool askDelete() override { return ask(text(59), text(4), text(5)); }

private:
    bool ask(std::string question, const char* yes, const char* no) {
        g.questionText = std::move(question);
        g.yesText = yes;
        g.noText = no;
        // Anything but the yes button counts as no, including Cancel and a dialog that failed to
        // open.
        return runSmall(kDialogPresetQuestion, dlg_) == 7;
    }
    pw::WinId dlg_;
};

void editCell(pw::WinId dlg, int row, int column) {
    // Indexed by column. The entries must also follow the order of PortCell, because placeEditor
    // uses the cell's number as the column number.
    static constexpr struct {
        int editor, field;
        PortCell cell;
    } kEditors[4] = {{kEditorAlias, 1050, PortCell::Alias},
                     {kEditorBuffers, 1046, PortCell::BufferCount},
                     {kEditorBufferSize, 1031, PortCell::BufferSize},
                     {kEditorOffset, 1065, PortCell::LatencyOffset}};
    // Works on the panel's current list, which is why listCommand calls selectRow before it.
    // Columns 4 to 7 have no editor and end here, as does -1 from the hit test.
    const SetupPanel::Direction d = g.panel.current;
    if (column < 0 || column > 3 || !g.panel.hasPorts(d) || row < 0 || row >= g.panel.list(d).count) return;
    const WavePortSettings& port = g.panel.list(d).records[row];
    g.cell = kEditors[column].cell;
    g.editorField = kEditors[column].field;
    switch (g.cell) {
    // The alias may fill its array without a terminator, so its length is bounded.
    case PortCell::Alias: g.editorStart.assign(port.aliasName, strnlen(port.aliasName, sizeof port.aliasName)); break;
    case PortCell::BufferCount: g.editorStart = std::to_string(port.bufferCount); break;
    case PortCell::BufferSize: g.editorStart = std::to_string(port.bufferFrames[g.panel.rateIndex]); break;
    case PortCell::LatencyOffset: g.editorStart = std::to_string(port.latencyOffset); break;
    }
    const intptr_t r = runSmall(kEditors[column].editor, dlg);
    // Only OK applies the text; the panel gets it as typed. The refresh below runs after a cancel
    // too.
    if (r == 1) g.panel.editPortCell(row, g.cell, g.editorValue.c_str());
    g.editorField = 0;
    showSelectedPort(dlg);
    pw::invalidate_rect(pw::dlg_item(dlg, listItem(d)), nullptr, true);
    pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
    updatePresetButtons(dlg);
}

// The editor sits over its cell, centred in the column where the column says so.
void placeEditor(pw::WinId editor) {
    const SetupPanel::Direction d = g.panel.current;
    const pw::WinId list = pw::dlg_item(g.win, listItem(d));
    const std::vector<PortColumn> columns = columnsOf(g.win, d);
    const int column = int(g.cell);
    // The row comes from the panel's selection, not from a parameter, so the edited row has to be
    // the selected one.
    const int row = g.panel.selected[d];
    const int top = int(pw::send_message(list, pw::Lb::GetTopIndex, 0, 0));
    const int height = int(pw::send_message(list, pw::Lb::GetItemHeight, 0, 0));
    const pw::Rect lr = pw::window_rect(list), er = pw::window_rect(editor);
    int x = lr.left + columns[size_t(column)].left;
    // In a column 60 wide, an editor 40 wide moves 10 pixels to the right.
    if (columns[size_t(column)].centre) x += (columns[size_t(column)].width - (er.right - er.left)) / 2;
    // Rows scrolled out at the top are subtracted: with the list at y 200, row 7, first visible
    // row 5 and rows 16 high, the editor opens at 200 + 2 * 16 = 232.
    pw::set_window_pos(editor, {}, x, lr.top + (row - top) * height, 0, 0, pw::Swp::NoSize | pw::Swp::NoZOrder);
}

// ---- the menus

uint32_t trackMenu(pw::WinId dlg, int item, const std::vector<std::string>& items, const std::vector<uint32_t>& flags,
                   uint32_t firstId) {
    // The answer must be an id as the real menu would return it: counted from firstId, or 0 for no
    // choice.
    if (g_menuChoice) return g_menuChoice(items);
    const pw::MenuId menu = pw::create_popup_menu();
    if (!menu) return 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // An empty text stands for a separator. It still uses up an id, so ids map straight back
        // to positions in items, and flags needs an entry for it.
        if (items[i].empty()) pw::append_menu(menu, pw::Mf::Separator, 0);
        else pw::append_menu(menu, flags[i], firstId + uint32_t(i), items[i]);
    }
    const pw::Rect r = pw::window_rect(pw::dlg_item(dlg, item));
    // ReturnCmd delivers the choice as the result instead of as a command message; 0 means the
    // menu was dismissed.
    const uint32_t chosen = uint32_t(pw::track_popup_menu(menu, pw::Tpm::ReturnCmd | pw::Tpm::LeftAlign | pw::Tpm::TopAlign,
                                                          r.left, r.top, dlg));
    pw::destroy_menu(menu);
    return chosen;
}

void presetMenu(pw::WinId dlg) {
    std::vector<std::string> names;
    int current = 0, separator = 0;
    if (!g.panel.presetMenu(&names, &current, &separator)) return;
    const int h = std::max(pw::metric(pw::Metric::CyMenu), 16);
    // Names that fit on the screen in one column: with a height of 1080 and a menu line of 20 this
    // is (1080 - 10) / 20 = 53.
    const int perColumn = (pw::metric(pw::Metric::CyScreen) - pw::metric(pw::Metric::CyMenu) / 2) / h;
    std::vector<std::string> items;
    std::vector<uint32_t> flags;
    std::vector<int> indexOfItem;
    for (int i = 0; i < int(names.size()); ++i) {
        uint32_t f = i == current ? pw::Mf::Checked : 0;
        // Starts a new menu column. With 53 per column the first break falls on name 54 and the
        // next on 107; the check for a positive count also keeps the remainder from dividing by
        // zero.
        if (perColumn > 0 && i > 0 && (i - 1) > 0 && (i - 1) % perColumn == 0) f |= pw::Mf::MenuBarBreak;
        items.push_back(names[size_t(i)]);
        flags.push_back(f);
        indexOfItem.push_back(i);
        // The separator shifts all later items, so indexOfItem records which preset each item
        // stands for. With a separator after entry 0, preset 1 is item 2 and has menu id 3. The
        // three vectors must grow together.
        if (i == separator) {
            items.emplace_back();
            flags.push_back(0);
            indexOfItem.push_back(-1);
        }
    }
    const uint32_t chosen = trackMenu(dlg, kItemPresetButton, items, flags, 1);
    // Ids start at 1 so that 0 can mean no choice; the -1 of a separator is refused.
    if (chosen >= 1 && chosen <= items.size() && indexOfItem[chosen - 1] >= 0) {
        DialogQuestions ask(dlg);
        // The lists are rebuilt only when the panel reports that the preset was taken over.
        if (g.panel.choosePreset(indexOfItem[chosen - 1], ask)) refillBoth(dlg);
    }
    updatePresetButtons(dlg);
    pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
}

void cardOptionsMenu(pw::WinId dlg) {
    const std::vector<std::string> items = {text(15), text(11), text(12), text(61)};
    std::vector<uint32_t> flags;
    // The number of an option is its place in this menu, for reading as well as for flipping, so
    // the texts above must stay in the panel's order.
    for (int i = 0; i < 4; ++i) flags.push_back(g.panel.cardOption(i) ? pw::Mf::Checked : 0);
    const uint32_t chosen = trackMenu(dlg, kItemCardOptions, items, flags, kCardOptionFirst);
    if (chosen < kCardOptionFirst || chosen > kCardOptionFirst + 3) return;
    g.panel.flipCardOption(int(chosen) - kCardOptionFirst);
    // The fourth option refills both lists; for the others it is enough to redraw the preset
    // button and its neighbours.
    if (chosen == kCardOptionFirst + 3) refillBoth(dlg);
    pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
    updatePresetButtons(dlg);
}

// ---- the setup dialogs

void initialise(pw::WinId dlg) {
    // Set first, since the small dialogs and their placement rely on it.
    g.win = dlg;
    centreOver(dlg, screenRect());
    if (advanced()) {
        pw::set_window_text(dlg, text(49));
    } else {
        pw::set_window_text(dlg, std::string(text(24)) + text(8) + g.driver->versionText());
    }
    const bool outputs = g.panel.hasPorts(SetupPanel::Outputs), inputs = g.panel.hasPorts(SetupPanel::Inputs);
    fillList(dlg, SetupPanel::Inputs, false);
    fillList(dlg, SetupPanel::Outputs, false);
    for (int id : kInputControls)
        if (!inputs) pw::enable_window(pw::dlg_item(dlg, id), false);
    for (int id : kOutputControls)
        if (!outputs) pw::enable_window(pw::dlg_item(dlg, id), false);
    // The outputs are current when there are any, else the inputs; the first row of that list is
    // selected.
    g.panel.current = outputs ? SetupPanel::Outputs : inputs ? SetupPanel::Inputs : SetupPanel::NoList;
    if (g.panel.current != SetupPanel::NoList) g.panel.selected[g.panel.current] = 0;
    g.panel.updateSyncReference();
    if (advanced()) {
        for (int c = 0; c < 4; ++c) {
            // Rows 0 and 1 begin with text 14, rows 2 and 3 with text 13, and within each pair
            // text 2 comes before text 3. The row number is the panel's syncChoice, so this order
            // is fixed.
            const std::string row = std::string(text(c < 2 ? 14 : 13)) + " - " + text(c % 2 == 0 ? 2 : 3);
            pw::send_dlg_item_message(dlg, kItemSync, pw::Cb::AddString, 0, reinterpret_cast<intptr_t>(row.c_str()));
        }
        pw::send_dlg_item_message(dlg, kItemSync, pw::Cb::SetCurSel, uintptr_t(g.panel.switches.syncChoice), 0);
        // Counts the rows really added. Rates the driver does not support are skipped, so a row
        // number is not an index into kRateTable; the rate command has to count in the same way.
        int at = 0;
        for (int i = 0; i < kRateCount; ++i) {
            if (!g.panel.rateOffered[i]) continue;
            char row[32];
            std::snprintf(row, sizeof row, "%d %s", kRateTable[i], text(41));
            pw::send_dlg_item_message(dlg, kItemRate, pw::Cb::AddString, 0, reinterpret_cast<intptr_t>(row));
            if (kRateTable[i] == g.panel.rate)
                pw::send_dlg_item_message(dlg, kItemRate, pw::Cb::SetCurSel, uintptr_t(at), 0);
            ++at;
        }
    }
    if (!outputs && !inputs)
        for (int id : kPortControls) pw::enable_window(pw::dlg_item(dlg, id), false);
    showSelectedPort(dlg);
    updatePresetButtons(dlg);
}

void listCommand(pw::WinId dlg, int id, int code) {
    const SetupPanel::Direction d = directionOf(id);
    const pw::WinId list = pw::dlg_item(dlg, id);
    if (code == pw::Lbn::SelChange) {
        const int row = int(pw::send_message(list, pw::Lb::GetCurSel, 0, 0));
        g.panel.selectRow(d, row);
        // A click in the active column switches the port as well as selecting it. Both lists are
        // then redrawn, so a sync reference that moved to the other list would show there too.
        // When the panel refuses the switch, only the selection is updated.
        if (advanced() && hitTestColumn(dlg, d) == 6 && g.panel.togglePortActive(d, row)) {
            pw::send_dlg_item_message(dlg, kItemSync, pw::Cb::SetCurSel, uintptr_t(g.panel.switches.syncChoice), 0);
            for (SetupPanel::Direction e : {SetupPanel::Outputs, SetupPanel::Inputs})
                pw::invalidate_rect(pw::dlg_item(dlg, listItem(e)), nullptr, true);
            pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
            updatePresetButtons(dlg);
            pw::set_focus(list);
        }
        showSelectedPort(dlg);
    } else if (code == pw::Lbn::DblClk && advanced()) {
        const int row = int(pw::send_message(list, pw::Lb::GetCurSel, 0, 0));
        g.panel.selectRow(d, row);
        // The hit test runs while the cursor is still where the double click happened, before an
        // editor opens.
        editCell(dlg, row, hitTestColumn(dlg, d));
    }
}

intptr_t setupProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case pw::Msg::InitDialog:
        initialise(dlg);
        // Comes after initialise, so the responder meets lists and controls that are already
        // filled.
        if (g_responder) g_responder(dlg, g.number);
        return 1;
    case pw::Msg::DrawItem: {
        const auto* d = reinterpret_cast<const pw::DrawItemStruct*>(lp);
        if (!d) return 0;
        if (d->ctl_id == uint32_t(kItemPresetButton)) {
            drawComboButton(*d, g.panel.currentPresetName());
        } else if (d->ctl_id == uint32_t(kItemCardOptions)) {
            drawComboButton(*d, text(19));
        } else if (advanced()) {
            drawListItem(*d, [dlg](const pw::DrawItemStruct& row) { drawAdvancedRow(dlg, row); },
                         [](const pw::DrawItemStruct& row) { gfx::invert_rect(row.dc, row.item_rect); });
        } else {
            // The second function is empty because the basic list shows no highlight; the advanced
            // one inverts the row there.
            drawListItem(*d, [dlg](const pw::DrawItemStruct& row) { drawBasicRow(dlg, row); },
                         [](const pw::DrawItemStruct&) {});
        }
        return 1;
    }
    case pw::Msg::Command: {
        const int id = int(wp & 0xFFFF), code = int(wp >> 16);
        switch (id) {
        case pw::Id::Ok:
            // The two dialogs use separate answers, which runDialog relies on: 0, 1 and 2 for the
            // advanced one, 4, 5 and 6 for the basic one. A negative key state means Shift is
            // held, and turns the advanced 1 into 2.
            pw::end_dialog(dlg, advanced() ? (pw::key_state(pw::Vk::Shift) < 0 ? 2 : 1) : 5);
            return 1;
        case pw::Id::Cancel: pw::end_dialog(dlg, advanced() ? 0 : 4); return 1;
        // Counts as an accepting answer in runDialog, so changes made so far reach the caller as
        // they do with OK.
        case kItemAdvanced: pw::end_dialog(dlg, 6); return 1;
        case kItemSimulation: {
            // The dialog's setup as it stands; the dialog's lists and switches stay as they are.
            const int32_t flags = g.panel.options(g.startOptions);
            // Marked as run before the test starts; the passed bit is added only for a verdict of
            // 0, so an aborted or failed run still counts as run. lists[1] holds the inputs and
            // lists[0] the outputs.
            if (g.panel.dialogWord) *g.panel.dialogWord |= kDialogWordSimulationRun;
            const int32_t verdict = runSimulation(*g.driver, dlg.v, g.panel.lists[1], g.panel.lists[0], flags, g.panel.rate);
            if (verdict == 0 && g.panel.dialogWord) *g.panel.dialogWord |= kDialogWordSimulationPassed;
            return 1;
        }
        case kItemSyncTest: {
            WavePortSettings* port = g.panel.selectedPort();
            if (!port) return 1;
            runSyncTestDialog(g.driver->core(), g.driver->texts(), dlg.v, g.panel.switches.syncChoice, *port,
                              g.panel.rate, [dlg] {
                                  // The test calls this back while its dialog is still open, so
                                  // the preset button changes at once.
                                  g.panel.markPresetCustom(0);
                                  pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
                                  updatePresetButtons(dlg);
                              });
            pw::invalidate_rect(pw::dlg_item(dlg, listItem(g.panel.current)), nullptr, true);
            showSelectedPort(dlg);
            return 1;
        }
        case kItemDetect: {
            WavePortSettings* port = g.panel.selectedPort();
            if (!port) return 1;
            const int slot = rateSlot(g.panel.rate);
            // Copied before detection, which works on the port's own record. The preset turns into
            // a custom one only if the size for the current rate really changed; a rate without a
            // slot is not compared.
            const int32_t before = slot >= 0 ? port->bufferFrames[slot] : 0;
            runDetectionDialog(g.driver->core(), g.driver->texts(), dlg.v, *port, g.panel.rate);
            if (slot >= 0 && port->bufferFrames[slot] != before) {
                g.panel.markPresetCustom(0);
                pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
                updatePresetButtons(dlg);
            }
            pw::invalidate_rect(pw::dlg_item(dlg, listItem(g.panel.current)), nullptr, true);
            showSelectedPort(dlg);
            return 1;
        }
        case kItemHelp: return 1;  // no help file is delivered
        case kItemPresetButton: presetMenu(dlg); return 1;
        case kItemCardOptions: cardOptionsMenu(dlg); return 1;
        case kItemStore: {
            DialogQuestions ask(dlg);
            g.panel.storePreset(ask);
            updatePresetButtons(dlg);
            pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
            return 1;
        }
        case kItemDelete: {
            DialogQuestions ask(dlg);
            g.panel.deletePreset(ask);
            updatePresetButtons(dlg);
            pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
            return 1;
        }
        case kItemMoveUp:
        case kItemMoveDown: {
            // Taken before the move, so the refill and the focus go to the list the port belongs
            // to.
            const SetupPanel::Direction d = g.panel.current;
            if (id == kItemMoveUp ? g.panel.movePortUp() : g.panel.movePortDown()) {
                fillList(dlg, d, false);
                // A selection lost in the refill falls back to the first row.
                g.panel.selected[d] = g.panel.selected[d] < 0 ? 0 : g.panel.selected[d];
            }
            showSelectedPort(dlg);
            if (d != SetupPanel::NoList) pw::set_focus(pw::dlg_item(dlg, listItem(d)));
            pw::invalidate_rect(pw::dlg_item(dlg, kItemPresetButton), nullptr, true);
            updatePresetButtons(dlg);
            return 1;
        }
        case kItemSync:
            // Sent when the user confirms a row, so moving through the open list changes nothing
            // yet.
            if (code == pw::Cbn::SelEndOk) {
                g.panel.chooseSync(int(pw::send_dlg_item_message(dlg, kItemSync, pw::Cb::GetCurSel, 0, 0)));
                refillBoth(dlg);
            }
            return 1;
        case kItemRate:
            if (code == pw::Cbn::SelEndOk) {
                const int row = int(pw::send_dlg_item_message(dlg, kItemRate, pw::Cb::GetCurSel, 0, 0));
                // Turns the row back into a rate by counting offered rates only: if table entry 1
                // is not offered, row 1 is entry 2.
                for (int i = 0, at = 0; i < kRateCount; ++i) {
                    if (!g.panel.rateOffered[i]) continue;
                    if (at++ == row) g.panel.chooseRate(kRateTable[i]);
                }
                refillBoth(dlg);
            }
            return 1;
        case kItemOutputList:
        case kItemInputList:
            if (code == pw::En::SetFocus || code == 4 /* the list took the focus */) g.panel.focusList(directionOf(id));
            listCommand(dlg, id, code);
            return 1;
        default: return 0;
        }
    }
    default: return 0;
    }
}

// The lists, options and rate belong to the caller. The answer is the dialog's end value: 0 to 2
// from the advanced dialog, 4 to 6 from the basic one.
int32_t runDialog(int number, DravMmeDriver& driver, PortList lists[kPortListCount], int32_t* options, int32_t* rate) {
    g.driver = &driver;
    g.texts = &driver.texts();
    g.number = number;
    g.startOptions = *options;
    g.panel.open(lists, *options, *rate, &driver.core().dialogWord);
    // Filled before the dialog opens, because initialise builds the rate list from it.
    for (int i = 0; i < kRateCount; ++i) g.panel.rateOffered[i] = driver.supportsSampleRate(kRateTable[i]) == DRAV_OK;
    const pw::WinId parent{driver.window()};
    const intptr_t r = g.texts->dialog({}, parent, number, setupProc);
    const int32_t answer = int32_t(r);
    // Accepting answers are 1 and 2 in the advanced dialog, 5 and 6 in the basic one. Any other
    // answer, or a dialog that was not shown, leaves *options and *rate untouched.
    const bool written = number == kDialogAdvanced ? (answer == 1 || answer == 2) : (answer == 5 || answer == 6);
    if (dialogShown(r) && written) {
        *options = g.panel.options(*options);
        *rate = g.panel.rate;
    }
    g.panel.close();
    // Drops the driver and text pointers along with the panel, so no state points into this driver
    // after the return.
    g = DialogState{};
    return answer;
}

}  // namespace setup_dialogs_impl

int32_t runSetupDialog(DravMmeDriver& driver, PortList lists[kPortListCount], int32_t* options, int32_t* rate) {
    return setup_dialogs_impl::runDialog(kDialogSetup, driver, lists, options, rate);
}

int32_t runAdvancedOptions(DravMmeDriver& driver, PortList lists[kPortListCount], int32_t* options, int32_t* rate) {
    return setup_dialogs_impl::runDialog(kDialogAdvanced, driver, lists, options, rate);
}

// An empty function removes the hook again, as it does for the menu hook below.
void setSetupDialogResponder(std::function<void(pw::WinId, int)> responder) {
    setup_dialogs_impl::g_responder = std::move(responder);
}

void setSetupMenuResponder(std::function<uint32_t(const std::vector<std::string>&)> menuChoice) {
    setup_dialogs_impl::g_menuChoice = std::move(menuChoice);
}
