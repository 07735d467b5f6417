/*
 * Runs the print dialog and the page setup dialog over records the caller owns. Both entry points
 * work alike: they clear the thread's error, check the record, put a small run structure on the
 * stack and open a modal dialog on a template built in memory, whose procedure finds that
 * structure through Dwl::User. The fields are filled from the record at the start and read back on
 * OK; the record is written only after the input has passed its checks, and input that fails keeps
 * the dialog open. A result of 1 means accepted and 0 cancelled, so false with an error of 0 tells
 * the caller that the user backed out.
 */
#include "platform/win/dialogs/print_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/edit.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/win.h"

namespace plat::win {

// Widths and heights are upright and in hundredths of a millimetre: Letter's 21590 is 215.9 mm, or
// 8.5 inches. The row of the paper box is the index into this table, so its order is what the user
// sees; the number goes into the device description.
const StandardPaper standard_papers[kStandardPapers] = {
    {9, "A4", 21000, 29700},         {1, "Letter", 21590, 27940},   {5, "Legal", 21590, 35560},
    {8, "A3", 29700, 42000},         {11, "A5", 14800, 21000},      {13, "B5", 18200, 25700},
    {7, "Executive", 18415, 26670},  {3, "Tabloid", 27940, 43180},
};

namespace {

// Shared by both dialogs and kept for each thread; either entry point resets it first, so it
// speaks of the latest call only.
thread_local uint32_t t_print_error = 0;

// The record names a device as "name,driver,port"; device_of takes back the part before the first
// comma, or the whole text when there is none.
std::string names_of(const print::Printer& p) { return p.name + "," + p.driver + "," + p.port; }
std::string device_of(const std::string& names) { return names.substr(0, names.find(',')); }

// The driver's copy of a printer's description, in a new block; null when it has none.
print::DeviceMode* driver_mode(const print::Printer& p)
{
    // The driver is needed only for the two calls below. The description lands in a heap block of
    // our own, so it stays valid after the driver is released.
    const uintptr_t library = print::load_driver(p.driver + ".drv");
    if (library == 0) return nullptr;
    print::DeviceMode* mode = nullptr;
    if (print::ExtDeviceModeProc entry = print::driver_entry(library, print::kExtDeviceModeOrdinal)) {
        // Without a block the driver answers the size it needs; the second call, with kDmCopy,
        // fills the block.
        const int size = entry(p.name.c_str(), p.port.c_str(), nullptr, 0);
        if (size > 0) {
            // At least a full DeviceMode and zeroed, so fields a driver with a shorter description
            // leaves out read as 0. The block comes from calloc and has to be released with free.
            mode = static_cast<print::DeviceMode*>(std::calloc(1, std::max<size_t>(size_t(size), sizeof(print::DeviceMode))));
            if (mode != nullptr && entry(p.name.c_str(), p.port.c_str(), mode, print::kDmCopy) <= 0) {
                std::free(mode);
                mode = nullptr;
            }
        }
    }
    print::free_driver(library);
    return mode;
}

// ---- The print dialog

struct PrintRun {
    // The state of one print dialog, on print_dlg's stack. The list is read once before the dialog
    // opens, and a row of the printer box is an index into it.
    PrintDlg* pd = nullptr;
    std::vector<print::Printer> printers;
};

// Null until InitDialog has stored the pointer; messages that come earlier must be let through.
PrintRun* print_run_of(WinId dlg) { return reinterpret_cast<PrintRun*>(window_long_ptr(dlg, Dwl::User)); }

// Keeps the two radio buttons and the page fields in step: the fields can be typed in only while a
// range is chosen.
void show_range(WinId dlg, bool range)
{
    check_radio_button(dlg, PrintDlgId::AllPages, PrintDlgId::PageRange, range ? PrintDlgId::PageRange : PrintDlgId::AllPages);
    enable_window(dlg_item(dlg, PrintDlgId::From), range);
    enable_window(dlg_item(dlg, PrintDlgId::To), range);
}

// The PDF printer's file: the save dialog over the print dialog; false when cancelled.
bool ask_pdf_file(WinId dlg, std::string& host_file)
{
    // Serves both ways: the name offered at the start, and the room for the full path that comes
    // back.
    char file[1024] = "print.pdf";
    OpenFileName ofn;
    ofn.owner = dlg;
    // Text and pattern alternate, each ended by a zero; the literal's own final zero supplies the
    // empty text that closes the list.
    ofn.filter = "PDF Files (*.pdf)\0*.pdf\0All Files (*.*)\0*.*\0";
    ofn.filter_index = 1;
    ofn.file = file;
    ofn.max_file = sizeof file;
    ofn.title = "Print to File";
    ofn.def_ext = "pdf";
    // The program's current folder stays where it was.
    ofn.flags = Ofn::OverwritePrompt | Ofn::PathMustExist | Ofn::HideReadOnly | Ofn::NoChangeDir;
    if (!get_save_file_name(&ofn)) return false;
    // The dialog answers a path as the program sees it, while the printer's output goes to a file
    // of the host. A path without a host counterpart is treated like a cancelled dialog.
    const std::optional<std::string> host = fs::host_path(file);
    if (!host) return false;
    host_file = *host;
    return true;
}

// Reads the fields into the record; false (with a message) when a number is out of range.
bool take_print_fields(WinId dlg, PrintRun& r)
{
    // The record stays untouched until every check and the save dialog have succeeded, so the user
    // can correct a field or cancel without leaving half a change behind.
    PrintDlg& pd = *r.pd;
    bool ok = false;
    const int64_t copies = dlg_item_int(dlg, PrintDlgId::Copies, &ok, false);
    if (!ok || copies < 1 || copies > 999) {
        message_box(dlg, "The number of copies must lie between 1 and 999.", "Print", Mb::IconExclamation);
        dlg_set_focus(dlg, dlg_item(dlg, PrintDlgId::Copies));
        return false;
    }
    const bool range = is_dlg_button_checked(dlg, PrintDlgId::PageRange) == 1;
    uint16_t from = pd.from_page, to = pd.to_page;
    if (range) {
        bool from_ok = false, to_ok = false;
        const int64_t f = dlg_item_int(dlg, PrintDlgId::From, &from_ok, false);
        const std::string to_text = dlg_item_text(dlg, PrintDlgId::To);
        // An empty last page is allowed and becomes 0, which stands for an open end; it counts as
        // valid although there is no number to read.
        const int64_t t = to_text.empty() ? 0 : dlg_item_int(dlg, PrintDlgId::To, &to_ok, false);
        if (to_text.empty()) to_ok = true;
        // With pages 1 to 10, "3" and an empty field give 3 and 0, "3" to "7" passes, and "5" to
        // "3" is refused because the end lies before the start.
        if (!from_ok || !to_ok || f < pd.min_page || f > pd.max_page || (t != 0 && (t < f || t > pd.max_page))) {
            message_box(dlg,
                        "The pages must lie between " + std::to_string(pd.min_page) + " and " + std::to_string(pd.max_page) +
                            ", the last not before the first.",
                        "Print", Mb::IconExclamation);
            dlg_set_focus(dlg, dlg_item(dlg, PrintDlgId::From));
            return false;
        }
        from = uint16_t(f);
        to = uint16_t(t);
    }
    const intptr_t chosen = send_dlg_item_message(dlg, PrintDlgId::Printer, Cb::GetCurSel, 0, 0);
    if (chosen < 0 || size_t(chosen) >= r.printers.size()) return false;
    const print::Printer& printer = r.printers[size_t(chosen)];
    std::string output;
    // Asked last, after the numbers have passed, so the user is not sent through the save dialog
    // only to be told of a bad field. Cancelling it returns to the print dialog.
    if (printer.port == "FILE:" && !ask_pdf_file(dlg, output)) return false;

    const std::string names = names_of(printer);
    // Compared before device_names is overwritten below. With the same printer the caller's
    // description is kept, and with it the settings it carries; a driver without a description
    // leaves null here.
    if (device_of(pd.device_names) != printer.name || pd.device_mode == nullptr) {
        // Another printer: its own description, in a block of its own.
        pd.device_mode = driver_mode(printer);
    }
    pd.device_names = names;
    pd.copies = uint16_t(copies);
    pd.flags = range ? (pd.flags | Pd::PageNums) : (pd.flags & ~Pd::PageNums);
    // Without a range the record goes back to the first page and an open end, whatever the
    // disabled fields still show.
    pd.from_page = range ? from : pd.min_page;
    pd.to_page = range ? to : 0;
    // Empty for a printer on any other port, which clears a file left from an earlier run.
    pd.output_file = output;
    return true;
}

intptr_t print_dialog_proc(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == Msg::InitDialog) {
        PrintRun* r = reinterpret_cast<PrintRun*>(lp);
        set_window_long_ptr(dlg, Dwl::User, lp);
        const PrintDlg& pd = *r->pd;
        // A record that names no listed printer, or none at all, starts on the first one.
        int chosen = 0;
        for (size_t i = 0; i < r->printers.size(); ++i) {
            send_dlg_item_message(dlg, PrintDlgId::Printer, Cb::AddString, 0,
                                  reinterpret_cast<intptr_t>(r->printers[i].name.c_str()));
            if (r->printers[i].name == device_of(pd.device_names)) chosen = int(i);
        }
        send_dlg_item_message(dlg, PrintDlgId::Printer, Cb::SetCurSel, uintptr_t(chosen), 0);
        // A record with 0 copies shows 1, the least that take_print_fields accepts.
        set_dlg_item_int(dlg, PrintDlgId::Copies, std::max<int>(pd.copies, 1), false);
        set_dlg_item_int(dlg, PrintDlgId::From, std::max(pd.from_page, pd.min_page), false);
        // An open end stays blank, the same form in which it is read back.
        if (pd.to_page != 0) set_dlg_item_int(dlg, PrintDlgId::To, pd.to_page, false);
        const bool offer_range = (pd.flags & Pd::NoPageNums) == 0;
        enable_window(dlg_item(dlg, PrintDlgId::PageRange), offer_range);
        // NoPageNums wins over PageNums: the range button is greyed and the dialog starts on all
        // pages.
        show_range(dlg, offer_range && (pd.flags & Pd::PageNums) != 0);
        return 1;
    }
    PrintRun* r = print_run_of(dlg);
    if (r == nullptr || msg != Msg::Command) return 0;
    // The low word is the control's id. The notification code is not looked at, which does no harm
    // here because the ids handled belong to buttons.
    switch (int(wp & 0xFFFF)) {
    // These are plain radio buttons, not automatic ones, so the check marks change only because
    // show_range moves them.
    case PrintDlgId::AllPages: show_range(dlg, false); return 1;
    case PrintDlgId::PageRange: show_range(dlg, true); return 1;
    case PrintDlgId::Ok:
        // When a check fails the dialog simply stays open; the 1 is the result print_dlg takes as
        // accepted.
        if (take_print_fields(dlg, *r)) end_dialog(dlg, 1);
        return 1;
    case PrintDlgId::Cancel: end_dialog(dlg, 0); return 1;
    default: return 0;
    }
}

// Positions are in dialog units. The order of the calls matters: it is the tab order, and a
// label's '&' key moves to the control added after it.
res::DialogTemplate print_template()
{
    res::DialogTemplate t;
    t.style = Style::Popup | Style::Caption | Style::SysMenu | Ds::ModalFrame | Ds::SetFont | Ds::Center;
    t.cx = 220;
    t.cy = 118;
    t.title = "Print";
    t.face = "MS Sans Serif";
    t.point_size = 8;
    const auto stat = res::ResName(kStaticClass);
    const auto button = res::ResName(kButtonClass);
    const auto edit = res::ResName(kEditClass);
    const auto combo = res::ResName(kComboBoxClass);
    add_dialog_control(t, stat, "&Printer:", 1090, Ss::Left, 7, 9, 40, 8);
    // The box has no sorting style, so the rows stay in the order they were added and match the
    // printer list.
    add_dialog_control(t, combo, "", PrintDlgId::Printer, Style::TabStop | Style::Group | Style::VScroll, 50, 7, 163, 80);
    add_dialog_control(t, button, "Print range", 1072, Bs::GroupBox, 7, 26, 130, 56);
    add_dialog_control(t, button, "&All", PrintDlgId::AllPages, Bs::RadioButton | Style::TabStop | Style::Group, 14, 38,
                       60, 10);
    // Without Group it joins the group opened by "All", so the arrow keys move between the two.
    add_dialog_control(t, button, "Pa&ges", PrintDlgId::PageRange, Bs::RadioButton, 14, 54, 40, 10);
    add_dialog_control(t, stat, "&from:", 1089, Ss::Left, 56, 55, 20, 8);
    add_dialog_control(t, edit, "", PrintDlgId::From, Es::Number | Style::TabStop | Style::Group, 76, 53, 22, 12,
                       ExStyle::ClientEdge);
    add_dialog_control(t, stat, "&to:", 1091, Ss::Left, 102, 55, 10, 8);
    add_dialog_control(t, edit, "", PrintDlgId::To, Es::Number | Style::TabStop, 112, 53, 22, 12, ExStyle::ClientEdge);
    add_dialog_control(t, stat, "&Copies:", 1092, Ss::Left, 146, 38, 30, 8);
    add_dialog_control(t, edit, "", PrintDlgId::Copies, Es::Number | Style::TabStop | Style::Group, 178, 36, 35, 12,
                       ExStyle::ClientEdge);
    add_dialog_control(t, button, "OK", PrintDlgId::Ok, Bs::DefPushButton | Style::TabStop | Style::Group, 94, 97, 56, 14);
    add_dialog_control(t, button, "Cancel", PrintDlgId::Cancel, Bs::PushButton | Style::TabStop, 157, 97, 56, 14);
    return t;
}

// ---- The page setup dialog

struct PageRun {
    // The state of one page setup dialog. The unit is settled before the dialog opens and holds
    // for the margins, the paper size and the captions alike.
    PageSetupDlg* psd = nullptr;
    bool inches = false;
};

PageRun* page_run_of(WinId dlg) { return reinterpret_cast<PageRun*>(window_long_ptr(dlg, Dwl::User)); }

// A length of the record (hundredths of a millimetre or thousandths of an inch) as the
// field shows it: millimetres or inches, without trailing zeros.
std::string measure_text(int32_t value, bool inches)
{
    char text[32];
    std::snprintf(text, sizeof text, inches ? "%.3f" : "%.2f", value / (inches ? 1000.0 : 100.0));
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The zeros stop at the point, so those of a whole number survive: 2540 gives "25.40" and then
    // "25.4", 2000 gives "20.00", "20." and "20", and 0 ends as "0".
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

bool parse_measure(const std::string& text, bool inches, int32_t& out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "12mm" fails on what follows the digits. The form !(v >= 0)
    // also refuses a NaN, which compares false with everything, and the upper limit keeps the
    // rounded value well inside 32 bits. On failure out is left alone.
    if (text.empty() || end == text.c_str() || *end != 0 || !(v >= 0) || v > (inches ? 40.0 : 1000.0)) return false;
    out = int32_t(std::lround(v * (inches ? 1000.0 : 100.0)));
    return true;
}

// A thousandth of an inch is 2.54 hundredths of a millimetre: A4's 21000 becomes 8268 and Letter's
// 21590 exactly 8500.
int32_t paper_in_units(int32_t hundredths_mm, bool inches)
{
    return inches ? int32_t(std::lround(hundredths_mm / 2.54)) : hundredths_mm;
}

// The order left, top, right, bottom is shared with the record's margin array and the labels in
// page_setup_template; the three are matched by index alone.
constexpr int kMarginIds[4] = {PrintDlgId::MarginLeft, PrintDlgId::MarginTop, PrintDlgId::MarginRight,
                               PrintDlgId::MarginBottom};

bool take_page_fields(WinId dlg, PageRun& r)
{
    PageSetupDlg& psd = *r.psd;
    int32_t margin[4];
    // Collected in a local array first, so a bad third field does not leave two new margins in the
    // record. The first bad field gets the message and the focus.
    for (int i = 0; i < 4; ++i)
        if (!parse_measure(dlg_item_text(dlg, kMarginIds[i]), r.inches, margin[i])) {
            message_box(dlg, r.inches ? "A margin must be a number of inches from 0 to 40."
                                      : "A margin must be a number of millimetres from 0 to 1000.",
                        "Page Setup", Mb::IconExclamation);
            dlg_set_focus(dlg, dlg_item(dlg, kMarginIds[i]));
            return false;
        }
    const intptr_t chosen = send_dlg_item_message(dlg, PrintDlgId::Paper, Cb::GetCurSel, 0, 0);
    if (chosen < 0 || chosen >= kStandardPapers) return false;
    const StandardPaper& paper = standard_papers[chosen];
    const bool landscape = is_dlg_button_checked(dlg, PrintDlgId::Landscape) == 1;
    // The table holds upright sizes; landscape swaps them after the conversion, so A4 on its side
    // is stored as 29700 by 21000.
    int32_t w = paper_in_units(paper.width, r.inches), h = paper_in_units(paper.height, r.inches);
    if (landscape) std::swap(w, h);
    psd.paper_width = w;
    psd.paper_height = h;
    std::copy(margin, margin + 4, psd.margin);
    // Exactly one unit flag is left set, so the record says how its numbers are to be read even
    // when the caller had set neither.
    psd.flags = (psd.flags & ~(Psd::InHundredthsOfMillimeters | Psd::InThousandthsOfInches)) |
                (r.inches ? Psd::InThousandthsOfInches : Psd::InHundredthsOfMillimeters);
    if (psd.device_mode != nullptr) {
        psd.device_mode->paper_size = paper.number;
        psd.device_mode->orientation = landscape ? print::kLandscape : print::kPortrait;
        // The paper is given by its number, so the marks for an explicit length and width are
        // cleared; left set, they could speak for an older size. The number always means the
        // upright sheet, and the turn is in orientation.
        psd.device_mode->fields = (psd.device_mode->fields | print::kDmPaperSize | print::kDmOrientation) &
                                  ~(print::kDmPaperLength | print::kDmPaperWidth);
    }
    return true;
}

intptr_t page_setup_proc(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == Msg::InitDialog) {
        PageRun* r = reinterpret_cast<PageRun*>(lp);
        set_window_long_ptr(dlg, Dwl::User, lp);
        const PageSetupDlg& psd = *r->psd;
        // The paper nearest the record's (either way round), else the description's number.
        const int32_t w = std::min(psd.paper_width, psd.paper_height), h = std::max(psd.paper_width, psd.paper_height);
        int chosen = 0;
        // The distance is the sum of the differences in width and height. For a record of 21000 by
        // 29700 A4 scores 0 and Letter 590 + 1760 = 2350; on a tie the earlier row stays.
        int32_t best = INT32_MAX;
        for (int i = 0; i < kStandardPapers; ++i) {
            send_dlg_item_message(dlg, PrintDlgId::Paper, Cb::AddString, 0,
                                  reinterpret_cast<intptr_t>(standard_papers[i].name));
            const int32_t d = std::abs(paper_in_units(standard_papers[i].width, r->inches) - w) +
                              std::abs(paper_in_units(standard_papers[i].height, r->inches) - h);
            if (d < best) {
                best = d;
                chosen = i;
            }
        }
        // Without a size in the record the nearest sheet means nothing, so the description's
        // number decides. A number that is not in the table changes nothing.
        if (w <= 0 && psd.device_mode != nullptr)
            for (int i = 0; i < kStandardPapers; ++i)
                if (standard_papers[i].number == psd.device_mode->paper_size) chosen = i;
        send_dlg_item_message(dlg, PrintDlgId::Paper, Cb::SetCurSel, uintptr_t(chosen), 0);
        // The sizes decide when the record has them, and the description's orientation only when
        // it does not. A square sheet counts as portrait.
        const bool landscape = psd.paper_width > psd.paper_height ||
                               (psd.paper_width <= 0 && psd.device_mode != nullptr &&
                                psd.device_mode->orientation == print::kLandscape);
        check_radio_button(dlg, PrintDlgId::Portrait, PrintDlgId::Landscape,
                           landscape ? PrintDlgId::Landscape : PrintDlgId::Portrait);
        for (int i = 0; i < 4; ++i) set_dlg_item_text(dlg, kMarginIds[i], measure_text(psd.margin[i], r->inches));
        // The template says millimetres; the caption of the margin group is set here because the
        // unit depends on the record.
        set_dlg_item_text(dlg, 1095, r->inches ? "Margins (inches)" : "Margins (millimetres)");
        return 1;
    }
    PageRun* r = page_run_of(dlg);
    if (r == nullptr || msg != Msg::Command) return 0;
    switch (int(wp & 0xFFFF)) {
    case PrintDlgId::Portrait:
    case PrintDlgId::Landscape:
        check_radio_button(dlg, PrintDlgId::Portrait, PrintDlgId::Landscape, int(wp & 0xFFFF));
        return 1;
    case PrintDlgId::Ok:
        if (take_page_fields(dlg, *r)) end_dialog(dlg, 1);
        return 1;
    case PrintDlgId::Cancel: end_dialog(dlg, 0); return 1;
    default: return 0;
    }
}

res::DialogTemplate page_setup_template()
{
    res::DialogTemplate t;
    t.style = Style::Popup | Style::Caption | Style::SysMenu | Ds::ModalFrame | Ds::SetFont | Ds::Center;
    t.cx = 220;
    t.cy = 124;
    t.title = "Page Setup";
    t.face = "MS Sans Serif";
    t.point_size = 8;
    const auto stat = res::ResName(kStaticClass);
    const auto button = res::ResName(kButtonClass);
    const auto edit = res::ResName(kEditClass);
    const auto combo = res::ResName(kComboBoxClass);
    add_dialog_control(t, stat, "Pape&r:", 1093, Ss::Left, 7, 9, 30, 8);
    add_dialog_control(t, combo, "", PrintDlgId::Paper, Style::TabStop | Style::Group | Style::VScroll, 40, 7, 100, 80);
    add_dialog_control(t, button, "Orientation", 1094, Bs::GroupBox, 146, 2, 67, 40);
    add_dialog_control(t, button, "P&ortrait", PrintDlgId::Portrait, Bs::RadioButton | Style::TabStop | Style::Group, 152,
                       14, 56, 10);
    add_dialog_control(t, button, "&Landscape", PrintDlgId::Landscape, Bs::RadioButton, 152, 27, 56, 10);
    add_dialog_control(t, button, "Margins (millimetres)", 1095, Bs::GroupBox, 7, 46, 206, 50);
    const char* labels[4] = {"&Left:", "&Top:", "&Right:", "&Bottom:"};
    for (int i = 0; i < 4; ++i) {
        // Two columns 100 units apart and two rows 17 apart: left at (14, 60), top at (114, 60),
        // right at (14, 77) and bottom at (114, 77).
        const int x = 14 + (i % 2) * 100, y = 60 + (i / 2) * 17;
        add_dialog_control(t, stat, labels[i], uint16_t(1096 + i), Ss::Left, x, y + 2, 30, 8);
        add_dialog_control(t, edit, "", uint16_t(kMarginIds[i]), Style::TabStop | Style::Group, x + 34, y, 50, 12,
                           ExStyle::ClientEdge);
    }
    add_dialog_control(t, button, "OK", PrintDlgId::Ok, Bs::DefPushButton | Style::TabStop | Style::Group, 94, 103, 56, 14);
    add_dialog_control(t, button, "Cancel", PrintDlgId::Cancel, Bs::PushButton | Style::TabStop, 157, 103, 56, 14);
    return t;
}

}  // namespace

bool print_dlg(PrintDlg* pd)
{
    t_print_error = 0;
    if (pd == nullptr) {
        t_print_error = CdErr::Initialization;
        return false;
    }
    // A caller built with another layout of the record is turned away before any further field is
    // read.
    if (pd->struct_size != sizeof(PrintDlg)) {
        t_print_error = CdErr::StructSize;
        return false;
    }
    PrintRun r;
    r.pd = pd;
    r.printers = print::printers();
    if (r.printers.empty()) {
        t_print_error = PdErr::NoDevices;
        return false;
    }
    const intptr_t result = dialog_box_indirect({}, print_template(), pd->owner, print_dialog_proc,
                                                reinterpret_cast<intptr_t>(&r));
    if (result == -1) {
        t_print_error = CdErr::DialogFailure;
        return false;
    }
    // Cancelled, with the error still 0; the record is as the caller passed it.
    if (result != 1) return false;
    if ((pd->flags & Pd::ReturnDc) != 0) {
        const std::string device = device_of(pd->device_names);
        // The printer is looked up again by the name the dialog stored, since it may have gone
        // while the dialog was open. Failures from here on return false although the record
        // already holds the user's choices.
        const std::optional<print::Printer> printer = print::find_printer(device);
        if (!printer) {
            t_print_error = PdErr::PrinterNotFound;
            return false;
        }
        pd->dc = print::create_dc(printer->driver, printer->name, printer->port, pd->device_mode);
        if (!pd->dc) {
            t_print_error = PdErr::CreateDcFailure;
            return false;
        }
        // The file belongs to the DC, so it can be set only once the DC exists; the name is empty
        // unless the chosen printer prints to a file.
        if (!pd->output_file.empty()) print::set_output_file(pd->dc, pd->output_file);
    }
    return true;
}

bool page_setup_dlg(PageSetupDlg* psd)
{
    t_print_error = 0;
    if (psd == nullptr) {
        t_print_error = CdErr::Initialization;
        return false;
    }
    if (psd->struct_size != sizeof(PageSetupDlg)) {
        t_print_error = CdErr::StructSize;
        return false;
    }
    PageRun r;
    r.psd = psd;
    // Anything but the flag for thousandths of an inch means hundredths of a millimetre, a record
    // with neither flag included.
    r.inches = (psd->flags & Psd::InThousandthsOfInches) != 0;
    const intptr_t result = dialog_box_indirect({}, page_setup_template(), psd->owner, page_setup_proc,
                                                reinterpret_cast<intptr_t>(&r));
    if (result == -1) {
        t_print_error = CdErr::DialogFailure;
        return false;
    }
    return result == 1;
}

uint32_t print_dialog_error() { return t_print_error; }

}  // namespace plat::win
