/*
 * Runs the modal Open and Save As dialogs from a checked OpenFileName to the chosen names in the
 * caller's buffer. run_file_dialog builds one Run on its stack and hands its pointer to
 * file_dialog_proc, which stores it in the window; the helpers then work on that Run. Folder, type
 * and pattern changes end in refresh_list, while OK, Enter and a double click on a file meet in
 * on_ok, which checks the names, writes the result and asks the hook before closing. Errors are
 * kept per thread, the last window position for the whole process.
 */
#include "platform/win/dialogs/file_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/controls/edit.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/win.h"

namespace plat::win {
namespace {

// Per thread, so the code has to be asked for on the thread that ran the dialog. run_file_dialog
// clears it at its start; false together with 0 therefore means the user cancelled.
thread_local uint32_t t_error = 0;

// Guards g_pos, which dialogs on different threads share. It is held just for the copy in or out,
// not across window calls.
std::mutex g_pos_mutex;
std::optional<Point> g_pos;  // screen position of the last dialog's window

// One entry of the type box. The pattern may hold several parts separated by semicolons; an empty
// one matches no file, so the list then shows folders alone.
struct FileFilter {
    std::string text;
    std::string pattern;
};

// The state of one dialog, living on run_file_dialog's stack. That is long enough because the
// modal call does not return before the dialog has ended.
struct Run {
    // The caller's record, not owned. Flags, filter index and buffers are changed through it while
    // the dialog runs.
    OpenFileName* ofn = nullptr;
    bool save = false;
    // Chosen by Ofn::Explorer. Such a dialog gets a child panel and Cdn notifications; without the
    // flag the hook sees the dialog's own messages instead.
    bool explorer = false;
    std::vector<FileFilter> filters;  // the type box's entries; the custom filter first when shown
    bool has_custom = false;
    // Counts from 0, unlike the caller's filter_index, which counts from 1 when there is no custom
    // entry. init_dialog and set_type convert between the two.
    int type = 0;                 // index into filters
    // While this is not empty it wins over the pattern of the selected type; see current_pattern.
    std::string typed_pattern;    // a pattern typed in the name field, until the type changes
    // A full Windows path. Only a drive root ends in a backslash, which is why join looks at the
    // last character.
    std::string folder;
    // Held without its dot, since on_ok puts the "." in front when it adds the extension to a
    // name.
    std::string def_ext;
    WinId dlg;
    // The child panel holding the caller's template, or an empty one. It stays null in a dialog
    // without Ofn::Explorer, and notify_hook then does nothing.
    WinId hook_dlg;
    // Set once the dialog is ending, so that a later end_run cannot end it a second time with
    // another result.
    bool ended = false;
};

// Null until InitDialog has stored the pointer; file_dialog_proc lets messages that come before
// that go by.
Run* run_of(WinId dlg) { return reinterpret_cast<Run*>(window_long_ptr(dlg, Dwl::User)); }

// "Text\0pattern\0...\0" into pairs; a last text without pattern is an entry that shows
// no files (only folders).
std::vector<FileFilter> parse_filters(const char* p) {
    std::vector<FileFilter> out;
    if (!p) return out;
    // An empty text ends the list. "Text\0*.txt\0\0" gives one pair: p passes the text and its
    // zero, then the pattern and its zero, and stands on the closing zero.
    while (*p) {
        FileFilter f;
        f.text = p;
        p += f.text.size() + 1;
        // A zero where the pattern should start is the end of the list itself, so reading must
        // stop here and not step past it.
        if (!*p) {
            out.push_back(std::move(f));
            break;
        }
        f.pattern = p;
        p += f.pattern.size() + 1;
        out.push_back(std::move(f));
    }
    return out;
}

// '*' any run, '?' one character, without regard to case; a pattern ending in ".*" also
// matches names without a dot there, as the folder listing does.
bool wild_match(std::string_view pat, std::string_view name) {
    // Tries the pattern without its ".*" first: "*.*" becomes "*" and takes every name, and
    // "readme.*" takes "readme". If that fails, the whole pattern is matched below, as "a.*" needs
    // for "a.txt". Each recursion drops two characters, so it comes to an end.
    if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" && wild_match(pat.substr(0, pat.size() - 2), name))
        return true;
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || fs::ansi_upper(pat[p]) == fs::ansi_upper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            // Remembers the star and the place in the name where it began, with the star taking
            // nothing at first.
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one character more and matching resumes after it.
            // With "*.c" and "a.b.c" the star first stops before ".b", fails on the "b", and grows
            // until the final ".c" fits. Going back to the latest star is enough; an earlier one
            // need not grow.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // The name is used up, so the pattern must be too: "ab?" does not match "ab", while stars left
    // at the end match nothing and are skipped.
    return p == pat.size();
}

// Splits at semicolons and trims blanks, so "*.c; *.h" gives "*.c" and "*.h". Empty or blank parts
// are dropped, and an empty string gives no pattern.
std::vector<std::string> split_patterns(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        // A missing semicolon gives npos, cut back to the string's size. The next start is then
        // size + 1, which ends the loop.
        const size_t end = std::min(s.find(';', start), s.size());
        std::string one(s.substr(start, end - start));
        const size_t a = one.find_first_not_of(' ');
        if (a != std::string::npos) out.push_back(one.substr(a, one.find_last_not_of(' ') - a + 1));
        start = end + 1;
    }
    return out;
}

// Orders names without regard to case for std::sort. Names equal but for case and of the same
// length fall back to a plain comparison, so two different names do not count as equal and their
// order does not depend on how the folder was read.
bool less_no_case(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, otherwise characters above 127 would sort before the letters where
        // char is signed.
        const auto ca = static_cast<unsigned char>(fs::ansi_upper(a[i]));
        const auto cb = static_cast<unsigned char>(fs::ansi_upper(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size() || (a.size() == b.size() && a < b);
}

// Adds a separator unless the folder brings one: "C:\" and "a.txt" give "C:\a.txt", "C:\src" and
// "a.txt" give "C:\src\a.txt".
std::string join(const std::string& folder, std::string_view name) {
    if (!folder.empty() && folder.back() == '\\') return folder + std::string(name);
    return folder + "\\" + std::string(name);
}

// A typed pattern comes first, then that of the selected type. With no filters at all the index 0
// is out of range and everything is shown.
std::string current_pattern(const Run& r) {
    if (!r.typed_pattern.empty()) return r.typed_pattern;
    if (r.type >= 0 && r.type < static_cast<int>(r.filters.size())) return r.filters[static_cast<size_t>(r.type)].pattern;
    return "*.*";
}

// Reads the folder into list items, folders before files and each group sorted. Patterns sift the
// files but not the folders, so the user can still move about under a narrow type. A folder that
// cannot be listed gives an empty list.
std::vector<FileListItem> list_folder(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> folders, files;
    const std::vector<std::string> patterns = split_patterns(pattern);
    fs::FindData d;
    const fs::FindRef find = fs::find_first(join(folder, "*"), &d);
    if (find) {
        do {
            // "." and ".." are left out because the Up button and the look-in box do their work;
            // hidden and system entries are not shown either.
            if (d.name == "." || d.name == ".." || (d.attributes & (fs::AttrHidden | fs::AttrSystem))) continue;
            if (d.attributes & fs::AttrDirectory) {
                folders.push_back(d.name);
            } else if (std::any_of(patterns.begin(), patterns.end(),
                                   [&](const std::string& p) { return wild_match(p, d.name); })) {
                files.push_back(d.name);
            }
        } while (fs::find_next(find, &d));
        fs::find_close(find);
    }
    std::sort(folders.begin(), folders.end(), less_no_case);
    std::sort(files.begin(), files.end(), less_no_case);
    std::vector<FileListItem> out;
    for (std::string& f : folders) out.push_back({std::move(f), true});
    for (std::string& f : files) out.push_back({std::move(f), false});
    return out;
}

// ---- notifications to the hook ----

intptr_t notify_hook(Run& r, int32_t code) {
    // Without a panel the answer is 0, which on_ok reads as consent to close.
    if (!r.explorer || !r.hook_dlg) return 0;
    // The record is on the stack, so the hook may use the pointer only while it handles the
    // message.
    OfNotify n;
    n.hdr.from = r.dlg;
    n.hdr.id_from = 0;
    n.hdr.code = code;
    n.ofn = r.ofn;
    return send_message(r.hook_dlg, Msg::Notify, 0, reinterpret_cast<intptr_t>(&n));
}

// Rebuilds the look-in box from r.folder, so the folder has to be set before the call. The entries
// are full paths, which lets file_dialog_proc pass a picked one straight to change_folder.
void fill_look_in(Run& r) {
    const WinId box = dlg_item(r.dlg, FileDlgId::LookIn);
    send_message(box, Cb::ResetContent, 0, 0);
    // Every folder from the drive root down to the current one.
    std::vector<std::string> chain;
    std::string f = r.folder;
    for (;;) {
        chain.push_back(f);
        const size_t cut = f.find_last_of('\\');
        // A path of three characters is a drive root such as "C:\" and has no parent.
        if (cut == std::string::npos || f.size() <= 3) break;
        // A cut at 2 is the backslash after the drive, which must stay: "C:\src\a" goes to
        // "C:\src" and then to "C:\", not "C:".
        f = cut <= 2 ? f.substr(0, 3) : f.substr(0, cut);
    }
    // The chain was gathered from the deepest folder upwards; reversed, the root comes first and
    // the current folder last, which is the entry selected below.
    std::reverse(chain.begin(), chain.end());
    for (const std::string& c : chain) send_message(box, Cb::AddString, 0, reinterpret_cast<intptr_t>(c.c_str()));
    send_message(box, Cb::SetCurSel, chain.size() - 1, 0);
}

void refresh_list(Run& r) {
    file_list_set_items(dlg_item(r.dlg, FileDlgId::FileList), list_folder(r.folder, current_pattern(r)));
}

// A name typed as the host writes paths: from the root ("/home/me/a.mid") or from the home
// folder ("~/a.mid").
bool host_form(const std::string& n) { return !n.empty() && (n[0] == '/' || n == "~" || n.rfind("~/", 0) == 0); }

// The host's home folder (a host path), and as a Windows path when a drive holds it.
std::optional<std::string> host_home() {
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME counts as no home folder, and callers have to cope with
    // nullopt.
    if (home == nullptr || home[0] != '/') return std::nullopt;
    return std::string(home);
}
std::optional<std::string> home_folder() {
    const std::optional<std::string> home = host_home();
    return home ? fs::host_to_windows(*home) : std::nullopt;
}

// A typed name as a full Windows path: host paths through the drive map, Windows paths as
// they are, other names in the folder shown.
std::optional<std::string> typed_path(const Run& r, const std::string& n) {
    if (host_form(n)) {
        // Text from the dialog is ANSI while host paths are UTF-8, so it is converted before
        // mapping. HOME comes from the host and is used as it is.
        if (n[0] == '/') return fs::host_to_windows(fs::ansi_to_utf8(n));
        const std::optional<std::string> home = host_home();
        // Only the "~" is cut off, its slash stays: "~/a.mid" with the home "/home/me" becomes
        // "/home/me/a.mid".
        return home ? fs::host_to_windows(*home + fs::ansi_to_utf8(n.substr(1))) : std::nullopt;
    }
    // A drive letter with colon or a leading backslash marks a path of its own; anything else is
    // taken relative to the folder shown.
    const bool absolute = n.size() >= 2 && (n[1] == ':' || n[0] == '\\');
    return fs::full_path(absolute ? n : join(r.folder, n));
}

// Moves the dialog to another folder. The path is checked before anything changes, so on false the
// folder, box and list are as they were, and on_ok can complain. The folder is stored first
// because both refills read it, and the hook is told last, when the controls already show the new
// place.
bool change_folder(Run& r, const std::string& folder) {
    const std::optional<std::string> full = fs::full_path(folder);
    if (!full || !fs::is_folder(*full)) return false;
    r.folder = *full;
    fill_look_in(r);
    refresh_list(r);
    notify_hook(r, Cdn::FolderChange);
    return true;
}

// Selects a type, drops a typed pattern that would otherwise hide it, and refills the list.
void set_type(Run& r, int type) {
    // Forces the index into range; with no filters the upper bound is 0, not -1, which std::clamp
    // could not take.
    r.type = std::clamp(type, 0, std::max(0, static_cast<int>(r.filters.size()) - 1));
    r.typed_pattern.clear();
    send_message(dlg_item(r.dlg, FileDlgId::TypeCombo), Cb::SetCurSel, static_cast<uintptr_t>(r.type), 0);
    // The caller counts from 1, with 0 kept for the custom entry. Type 2 is reported as 3 without
    // a custom entry and as 2 with one, because that entry itself sits at index 0.
    r.ofn->filter_index = static_cast<uint32_t>(r.type + (r.has_custom ? 0 : 1));
    refresh_list(r);
}

// ---- the chosen names ----

// Names of the name field: one name, or with multi-select several in double quotes.
std::vector<std::string> typed_names(const std::string& text, bool multi) {
    std::vector<std::string> out;
    if (multi && text.find('"') != std::string::npos) {
        // Takes what stands between pairs of quotes and ignores the text outside them: "a.txt"
        // "b.txt" gives two names. An empty pair is dropped, and a quote without a partner ends
        // the search.
        size_t p = 0;
        while ((p = text.find('"', p)) != std::string::npos) {
            const size_t e = text.find('"', p + 1);
            if (e == std::string::npos) break;
            if (e > p + 1) out.push_back(text.substr(p + 1, e - p - 1));
            p = e + 1;
        }
        return out;
    }
    // Without quotes the whole text is one name, so inner blanks belong to it. Blanks at the ends
    // go, then one enclosing pair of quotes.
    const size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos) return out;
    std::string one = text.substr(a, text.find_last_not_of(' ') - a + 1);
    if (one.size() >= 2 && one.front() == '"' && one.back() == '"') one = one.substr(1, one.size() - 2);
    if (!one.empty()) out.push_back(one);
    return out;
}

// A dot counts only after the last separator: "C:\my.dir\song" has no extension and gets the
// default one. A name ending in a dot counts as having one, which lets the user keep the default
// away.
bool has_extension(std::string_view name) {
    const size_t slash = name.find_last_of("\\/:");
    const size_t dot = name.find_last_of('.');
    return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

std::string title_of(const Run& r) {
    if (r.ofn->title && *r.ofn->title) return r.ofn->title;
    return r.save ? "Save As" : "Open";
}

// A message box over the dialog; afterwards the name field has the focus with its text
// selected, so that typing replaces it.
int complain(Run& r, const std::string& text, uint32_t flags) {
    const int answer = message_box(r.dlg, text, title_of(r), flags);
    // The message box took the focus, so it is handed back once the box is closed; the answer is
    // passed on for the overwrite question.
    dlg_set_focus(r.dlg, dlg_item(r.dlg, FileDlgId::Name));
    return answer;
}

// The name field's text for the list's selection.
void selection_to_name(Run& r) {
    const WinId list = dlg_item(r.dlg, FileDlgId::FileList);
    const auto& items = file_list_items(list);
    // Only files go to the name field. When the selection holds nothing but folders, the text
    // there is left alone.
    std::vector<std::string> names;
    for (int i : file_list_selection(list))
        if (!items[static_cast<size_t>(i)].folder) names.push_back(items[static_cast<size_t>(i)].name);
    if (names.empty()) return;
    std::string text;
    if (names.size() == 1) {
        text = names[0];
    } else {
        // Several names are quoted and parted by blanks, the form typed_names splits again when OK
        // is pressed.
        for (const std::string& n : names) text += (text.empty() ? "\"" : " \"") + n + "\"";
    }
    set_dlg_item_text(r.dlg, FileDlgId::Name, text);
}

// Writes the result into the record; false (and the error set) when the buffer is too small.
bool write_result(Run& r, const std::string& folder, const std::vector<std::string>& names) {
    OpenFileName* ofn = r.ofn;
    std::string out;
    uint16_t offset = 0, ext = 0;
    // One name is stored as a full path. For "C:\a" and "b.txt" the text has 10 characters, the
    // name starts at 10 - 5 = 5 and the extension at 5 + 1 + 1 = 7. Without a dot the extension
    // offset points at the closing zero.
    if (names.size() == 1) {
        out = join(folder, names[0]);
        offset = static_cast<uint16_t>(out.size() - names[0].size());
        const size_t dot = names[0].find_last_of('.');
        ext = static_cast<uint16_t>(dot == std::string::npos ? out.size() : offset + dot + 1);
        out.push_back('\0');
    } else {
        // Several names are stored as the folder, a zero, then each name with its own zero. The
        // offset points at the first name, and the extension offset stays 0.
        out = folder;
        out.push_back('\0');
        offset = static_cast<uint16_t>(out.size());
        for (const std::string& n : names) {
            out += n;
            out.push_back('\0');
        }
    }
    // The multi-select form ends with a second zero.
    const bool multi_form = (ofn->flags & Ofn::AllowMultiSelect) != 0;
    if (multi_form) out.push_back('\0');
    // Size and limit both count the zeros, so an exact fit is accepted.
    if (!ofn->file || out.size() > ofn->max_file) {
        if (ofn->file && ofn->max_file >= 2) {
            // The caller finds the size it needs in the first two bytes, low byte first and at
            // most 0xFFFF: 300 is stored as 0x2C, 0x01. A buffer of one byte has no room for it
            // and is left alone.
            const auto need = static_cast<uint16_t>(std::min<size_t>(out.size(), 0xFFFF));
            ofn->file[0] = static_cast<char>(need & 0xFF);
            ofn->file[1] = static_cast<char>(need >> 8);
        }
        t_error = FnErr::BufferTooSmall;
        return false;
    }
    std::memcpy(ofn->file, out.data(), out.size());
    ofn->file_offset = offset;
    ofn->file_extension = ext;
    // The title is the bare name, cut to the buffer with one place kept for its zero. Several
    // names leave it untouched.
    if (ofn->file_title && ofn->max_file_title && names.size() == 1) {
        const size_t n = std::min<size_t>(names[0].size(), ofn->max_file_title - 1);
        std::memcpy(ofn->file_title, names[0].data(), n);
        ofn->file_title[n] = '\0';
    }
    return true;
}

// Keeps a typed pattern in the caller's custom filter buffer: its text, then the pattern.
void store_custom(Run& r, const std::string& pattern) {
    OpenFileName* ofn = r.ofn;
    if (!ofn->custom_filter || ofn->max_cust_filter == 0) return;
    const std::string text = ofn->custom_filter;
    // Both strings and their two zeros must fit, otherwise the buffer keeps its old pattern rather
    // than a cut one. The caller's text in front is not changed.
    if (text.size() + pattern.size() + 2 > ofn->max_cust_filter) return;
    std::memcpy(ofn->custom_filter + text.size() + 1, pattern.c_str(), pattern.size() + 1);
}

// Ends the dialog once; later calls do nothing. The position is read first, while the window still
// exists, so that the next dialog can open in the same place.
void end_run(Run& r, intptr_t result) {
    if (r.ended) return;
    r.ended = true;
    const Rect wr = window_rect(r.dlg);
    {
        std::lock_guard<std::mutex> lock(g_pos_mutex);
        g_pos = Point{wr.left, wr.top};
    }
    end_dialog(r.dlg, result);
}

// The OK button (or Enter): opens a folder, takes a pattern, or checks and takes the names.
void on_ok(Run& r) {
    OpenFileName* ofn = r.ofn;
    // Several names need both the flag and an Explorer dialog, the same test init_dialog uses to
    // set up the list.
    const bool multi = (ofn->flags & Ofn::AllowMultiSelect) && r.explorer;
    const WinId list = dlg_item(r.dlg, FileDlgId::FileList);
    std::string text = dlg_item_text(r.dlg, FileDlgId::Name);
    std::vector<std::string> names = typed_names(text, multi);
    // With an empty name field, OK opens the one selected folder. Any other selection does nothing
    // and the dialog stays.
    if (names.empty()) {
        const std::vector<int> sel = file_list_selection(list);
        if (sel.size() == 1 && file_list_items(list)[static_cast<size_t>(sel[0])].folder)
            change_folder(r, join(r.folder, file_list_items(list)[static_cast<size_t>(sel[0])].name));
        return;
    }
    if (names.size() == 1) {
        const std::string& n = names[0];
        if (n.find_first_of("*?") != std::string::npos) {
            const bool host = host_form(n);
            const size_t cut = n.find_last_of(host ? '/' : '\\');
            // a host folder is mapped whole; the root keeps its separator
            const std::optional<std::string> where =
                cut == std::string::npos ? std::optional<std::string>(r.folder)
                : host ? typed_path(r, n.substr(0, std::max<size_t>(cut, 1)))
                       : std::optional<std::string>(n.substr(0, cut + (cut == 2 ? 1 : 0)));
            if (!where || !change_folder(r, *where)) {
                complain(r, n + "\nPath does not exist.\nPlease verify the correct path was given.", Mb::IconExclamation);
                return;
            }
            // Set after change_folder has succeeded, so a wrong path leaves the old pattern in
            // force. That call listed the folder with the old pattern, hence the second refresh.
            r.typed_pattern = cut == std::string::npos ? n : n.substr(cut + 1);
            store_custom(r, r.typed_pattern);
            refresh_list(r);
            set_dlg_item_text(r.dlg, FileDlgId::Name, r.typed_pattern);
            return;
        }
        // This comes before the default extension is added, so a typed folder name opens the
        // folder instead of turning into a file name.
        const std::optional<std::string> as_path = typed_path(r, n);
        if (as_path && fs::is_folder(*as_path)) {
            change_folder(r, *as_path);
            set_dlg_item_text(r.dlg, FileDlgId::Name, "");
            return;
        }
    }
    // Full paths of every name, each checked.
    std::string folder;
    std::vector<std::string> leaves;
    // A copy of each name, since the extension is appended to it and the messages should show the
    // name as it was really tried.
    for (std::string n : names) {
        if (!r.def_ext.empty() && !has_extension(n)) n += "." + r.def_ext;
        const std::optional<std::string> full = typed_path(r, n);
        const std::optional<fs::ResolvedPath> res = full ? fs::resolve_path(*full) : std::nullopt;
        if (!full || !res) {
            // With NoValidate a name that has no usable path is passed over without a message; the
            // others are still taken.
            if (ofn->flags & Ofn::NoValidate) continue;
            complain(r, n + "\nThe file name is not valid.", Mb::IconExclamation);
            return;
        }
        if (!(ofn->flags & Ofn::NoValidate)) {
            // FileMustExist implies the check of the path, and that comes first so the message
            // names the real cause.
            if ((ofn->flags & (Ofn::PathMustExist | Ofn::FileMustExist)) && !res->parent_exists) {
                complain(r, n + "\nPath does not exist.\nPlease verify the correct path was given.", Mb::IconExclamation);
                return;
            }
            if ((ofn->flags & Ofn::FileMustExist) && !res->exists) {
                complain(r, n + "\nFile not found.\nPlease verify the correct file name was given.", Mb::IconExclamation);
                return;
            }
        }
        const size_t cut = full->find_last_of('\\');
        // The root keeps its backslash: "C:\a.txt" is cut at 2 and gives the folder "C:\", not
        // "C:".
        std::string here = full->substr(0, cut == 2 ? 3 : cut);
        // The result has room for one folder, so names lying in different folders are refused.
        if (!folder.empty() && !fs::equal_no_case(folder, here)) {
            complain(r, n + "\nThe file name is not valid.", Mb::IconExclamation);
            return;
        }
        folder = here;
        leaves.push_back(full->substr(cut + 1));
    }
    // Reached when NoValidate passed over every name; the dialog stays open.
    if (leaves.empty()) return;
    // Asked before anything is written, so that a "No" leaves the caller's buffers as they were.
    if (r.save && (ofn->flags & Ofn::OverwritePrompt) && fs::exists(join(folder, leaves[0]))) {
        if (complain(r, join(folder, leaves[0]) + " already exists.\nDo you want to replace it?",
                     Mb::YesNo | Mb::IconExclamation) != Id::Yes)
            return;
    }
    const WinId ro = dlg_item(r.dlg, FileDlgId::ReadOnly);
    // The caller reads the state of the box from the same flag it used to preset it. A missing box
    // counts as not checked.
    if (ro && is_dlg_button_checked(r.dlg, FileDlgId::ReadOnly) == 1) ofn->flags |= Ofn::ReadOnly;
    else ofn->flags &= ~Ofn::ReadOnly;
    if (!write_result(r, folder, leaves)) {
        // The dialog closes as if cancelled; t_error, set by write_result, tells the caller that
        // the buffer was the reason.
        end_run(r, 0);
        return;
    }
    // The result is written before this question so that the hook can look at the chosen names in
    // the record. Any answer but 0 keeps the dialog open, and the next OK writes them again.
    if (notify_hook(r, Cdn::FileOk) != 0) return;
    if (!(ofn->flags & Ofn::NoChangeDir)) fs::set_current_directory(folder);
    end_run(r, 1);
}

// Answers a Get* query: the size the text needs; the buffer filled when it fits.
intptr_t answer_text(const std::string& text, uintptr_t size, intptr_t buffer) {
    // Counts the closing zero, so "a.txt" answers 6. With a smaller buffer nothing is copied and
    // the answer is still 6, which lets a caller ask first and allocate afterwards.
    const auto need = static_cast<intptr_t>(text.size() + 1);
    if (buffer && static_cast<intptr_t>(size) >= need) std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
    return need;
}

// Serves the Cdm messages a hook sends to the dialog. The value goes back through Dwl::MsgResult,
// set by file_dialog_proc, because a dialog procedure's own return just says whether it handled
// the message.
intptr_t handle_cdm(Run& r, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Cdm::GetSpec: return answer_text(dlg_item_text(r.dlg, FileDlgId::Name), wp, lp);
    case Cdm::GetFilePath: {
        const std::optional<std::string> full = typed_path(r, dlg_item_text(r.dlg, FileDlgId::Name));
        // -1 tells a name without a full path apart from a size, which is at least 1.
        return full ? answer_text(*full, wp, lp) : -1;
    }
    case Cdm::GetFolderPath:
    // Both queries are answered with the folder's path as text.
    case Cdm::GetFolderIdList: return answer_text(r.folder, wp, lp);
    case Cdm::SetControlText: {
        const WinId c = dlg_item(r.dlg, static_cast<int>(wp));
        if (!c || !lp) return 0;
        set_window_text(c, reinterpret_cast<const char*>(lp));
        return 1;
    }
    case Cdm::HideControl: {
        const WinId c = dlg_item(r.dlg, static_cast<int>(wp));
        if (!c) return 0;
        show_window(c, Show::Hide);
        return 1;
    }
    case Cdm::SetDefExt:
        // The text is copied, so the sender's string need not outlive the message; null clears the
        // default extension.
        r.def_ext = lp ? reinterpret_cast<const char*>(lp) : "";
        return 1;
    default: return 0;
    }
}

// Places the child template panel: below the standard controls, or around them where its
// control 1119 stands; the dialog grows to hold both.
void place_panel(Run& r) {
    const Rect panel = client_rect(r.hook_dlg);
    const Rect dr = client_rect(r.dlg);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    int width = dr.right, height = dr.bottom;
    const WinId stc32 = dlg_item(r.hook_dlg, FileDlgId::Panel);
    if (stc32) {
        const Rect s = window_rect(stc32);
        // Where the placeholder stands in the panel is where the standard controls have to begin,
        // so each of them is moved by this offset.
        const Point at = screen_to_client(r.hook_dlg, {s.left, s.top});
        for (WinId c : z_order(r.dlg)) {
            if (c == r.hook_dlg) continue;
            const Rect cr = window_rect(c);
            const Point p = screen_to_client(r.dlg, {cr.left, cr.top});
            move_window(c, p.x + at.x, p.y + at.y, cr.right - cr.left, cr.bottom - cr.top, false);
        }
        // The larger of the panel and the shifted controls wins. With a 400 by 250 dialog, a panel
        // 330 high and an offset of 40 down, the height is max(330, 40 + 250) = 330.
        width = std::max(panel.right, at.x + dr.right);
        height = std::max(panel.bottom, at.y + dr.bottom);
        move_window(r.hook_dlg, 0, 0, width, height, false);
    } else {
        // Without a placeholder the panel goes under the controls: a 400 by 250 dialog with a
        // panel of 300 by 60 grows to 400 by 310.
        move_window(r.hook_dlg, 0, dr.bottom, panel.right, panel.bottom, false);
        width = std::max(width, panel.right);
        height += panel.bottom;
    }
    // The panel can cover the whole client area, so it goes behind the standard controls, which
    // would otherwise be hidden by it.
    set_window_pos(r.hook_dlg, kBottom, 0, 0, 0, 0, Swp::NoMove | Swp::NoSize | Swp::NoActivate);
    const Rect wr = window_rect(r.dlg);
    const Rect cr = client_rect(r.dlg);
    // set_window_pos takes the outer size, so the borders and caption are measured as window size
    // less client size and added to the client size wanted.
    const int frame_w = (wr.right - wr.left) - cr.right;
    const int frame_h = (wr.bottom - wr.top) - cr.bottom;
    set_window_pos(r.dlg, {}, 0, 0, width + frame_w, height + frame_h, Swp::NoMove | Swp::NoZOrder | Swp::NoActivate);
}

// Stands in when the caller gave no hook: it answers 1 to InitDialog and 0 to the rest, so it does
// not object to FileOk.
intptr_t empty_child_proc(WinId, uint32_t msg, uintptr_t, intptr_t) { return msg == Msg::InitDialog; }

// Creates the child panel of an Explorer dialog from a template in memory, a named one or, with
// neither, an empty one. The panel exists even without a template because the hook gets its
// notifications through it. The hook receives the OpenFileName as its InitDialog parameter.
bool make_hook_dialog(Run& r) {
    OpenFileName* ofn = r.ofn;
    const DlgProc proc = (ofn->flags & Ofn::EnableHook) && ofn->hook ? ofn->hook : empty_child_proc;
    const intptr_t param = reinterpret_cast<intptr_t>(ofn);
    const ModuleRef module{static_cast<uint32_t>(ofn->instance)};
    if ((ofn->flags & Ofn::EnableTemplateHandle) && ofn->template_handle) {
        res::DialogTemplate t = *ofn->template_handle;
        // Works on a copy, so the caller's template is unchanged. The panel must be a child
        // without a caption, and it starts hidden so that it does not show before place_panel has
        // put it in position.
        t.style = (t.style & ~(Style::Popup | Style::Caption | Style::Visible | Ds::ModalFrame)) | Style::Child | Ds::Control;
        r.hook_dlg = create_dialog_indirect(module, t, r.dlg, proc, param);
    } else if ((ofn->flags & Ofn::EnableTemplate) && ofn->template_name) {
        r.hook_dlg = create_dialog(module, res::ResName(ofn->template_name), r.dlg, proc, param);
        if (r.hook_dlg) {
            // A named template is loaded inside create_dialog, so its style can be corrected only
            // afterwards. A window made as a popup is owned by the dialog and not its child, hence
            // set_parent as well.
            set_window_long(r.hook_dlg, Gwl::Style,
                            static_cast<intptr_t>((window_style(r.hook_dlg) & ~(Style::Popup | Style::Caption)) | Style::Child));
            set_parent(r.hook_dlg, r.dlg);
        }
    } else {
        res::DialogTemplate t;
        t.style = Style::Child | Ds::Control | Ds::SetFont;
        t.face = "MS Sans Serif";
        t.point_size = 8;
        r.hook_dlg = create_dialog_indirect(module, t, r.dlg, proc, param);
    }
    if (!r.hook_dlg) {
        // run_file_dialog keeps an error that is already set, so the caller learns whether its
        // template or the dialog itself failed.
        t_error = (ofn->flags & (Ofn::EnableTemplate | Ofn::EnableTemplateHandle)) ? CdErr::FindResFailure
                                                                                    : CdErr::DialogFailure;
        return false;
    }
    place_panel(r);
    show_window(r.hook_dlg, Show::Show);
    return true;
}

// Fills the controls from the caller's record and picks the start folder, type and pattern. It
// sends no notifications, since the panel is made after it; file_dialog_proc sends the first ones.
void init_dialog(Run& r) {
    OpenFileName* ofn = r.ofn;
    set_window_text(r.dlg, title_of(r));
    const WinId type_box = dlg_item(r.dlg, FileDlgId::TypeCombo);
    for (const FileFilter& f : r.filters) send_message(type_box, Cb::AddString, 0, reinterpret_cast<intptr_t>(f.text.c_str()));
    file_list_set_multi(dlg_item(r.dlg, FileDlgId::FileList), (ofn->flags & Ofn::AllowMultiSelect) && r.explorer);
    if (ofn->flags & Ofn::HideReadOnly) show_window(dlg_item(r.dlg, FileDlgId::ReadOnly), Show::Hide);
    else check_dlg_button(r.dlg, FileDlgId::ReadOnly, (ofn->flags & Ofn::ReadOnly) ? 1 : 0);
    // The start name, which may also carry a folder or a pattern.
    std::string start = ofn->file ? std::string(ofn->file, strnlen(ofn->file, ofn->max_file)) : std::string();
    std::string folder = ofn->initial_dir && *ofn->initial_dir ? ofn->initial_dir : "";
    const size_t cut = start.find_last_of('\\');
    // A folder in the start name counts only if the caller gave no initial folder. "C:\src\*.c"
    // gives the folder "C:\src" and leaves "*.c" for the name field.
    if (cut != std::string::npos && folder.empty()) {
        folder = start.substr(0, cut == 2 ? 3 : cut);
        start = start.substr(cut + 1);
    }
    // Nothing remembered (or a folder gone since): the user's home folder, as a file chooser
    // on this host opens.
    if (folder.empty() || !fs::is_folder(folder)) folder = home_folder().value_or(fs::current_directory());
    // The home folder may turn out not to be a folder either; the current directory is the last
    // resort.
    if (!fs::is_folder(folder)) folder = fs::current_directory();
    r.folder = fs::full_path(folder).value_or(fs::current_directory());
    int type = static_cast<int>(ofn->filter_index);
    // The reverse of the step in set_type: without a custom entry, 1 means the first filter. An
    // index of 0 becomes -1 there and, like one past the end, falls back to the first entry.
    type = r.has_custom ? type : type - 1;
    if (type < 0 || type >= static_cast<int>(r.filters.size())) type = 0;
    r.type = type;
    send_message(type_box, Cb::SetCurSel, static_cast<uintptr_t>(type), 0);
    if (start.find_first_of("*?") != std::string::npos) {
        // Has to be set before refresh_list below, which would otherwise list by the selected
        // type.
        r.typed_pattern = start;
    }
    set_dlg_item_text(r.dlg, FileDlgId::Name, start);
    fill_look_in(r);
    refresh_list(r);
    std::optional<Point> pos;
    {
        std::lock_guard<std::mutex> lock(g_pos_mutex);
        pos = g_pos;
    }
    // Without an earlier position the dialog stays where Ds::Center in its template put it.
    if (pos) set_window_pos(r.dlg, {}, pos->x, pos->y, 0, 0, Swp::NoSize | Swp::NoZOrder | Swp::NoActivate);
}

intptr_t file_dialog_proc(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == Msg::InitDialog) {
        Run* r = reinterpret_cast<Run*>(lp);
        // The pointer is stored and r->dlg set before init_dialog, because the helpers find the
        // controls through r.dlg and later messages find the Run through the window.
        set_window_long_ptr(dlg, Dwl::User, lp);
        r->dlg = dlg;
        init_dialog(*r);
        if (r->explorer && !make_hook_dialog(*r)) {
            // Marked as ended by hand, since end_run would record a position and this dialog was
            // not really used.
            r->ended = true;
            end_dialog(dlg, -1);
            return 1;
        }
        if (!r->explorer && (r->ofn->flags & Ofn::EnableHook) && r->ofn->hook)
            r->ofn->hook(dlg, Msg::InitDialog, wp, reinterpret_cast<intptr_t>(r->ofn));
        dlg_set_focus(dlg, dlg_item(dlg, FileDlgId::Name));
        // Sent now that the panel exists and the controls are filled. The FolderChange after it
        // reports the start folder, which init_dialog set without change_folder.
        notify_hook(*r, Cdn::InitDone);
        notify_hook(*r, Cdn::FolderChange);
        // 0 tells the dialog manager that the focus has been placed already; otherwise it would
        // choose a control itself.
        return 0;
    }
    Run* r = run_of(dlg);
    if (!r) return 0;
    // An old-style hook sees the dialog's messages first.
    if (!r->explorer && (r->ofn->flags & Ofn::EnableHook) && r->ofn->hook && r->ofn->hook(dlg, msg, wp, lp)) return 1;
    if (msg >= Cdm::GetSpec && msg <= Cdm::SetDefExt) {
        set_window_long_ptr(dlg, Dwl::MsgResult, handle_cdm(*r, msg, wp, lp));
        return 1;
    }
    // Alt+1 .. Alt+9 (the menu-key command with the digit) pick that file type, at most the last.
    if (msg == Msg::SysCommand && (wp & 0xFFF0) == Sc::KeyMenu && lp >= '1' && lp <= '9') {
        const WinId box = dlg_item(dlg, FileDlgId::TypeCombo);
        const intptr_t n = send_message(box, Cb::GetCount, 0, 0);
        if (n <= 0) return 1;
        // Alt+3 asks for index 2; with two types the box gets min(2, 1) = 1. The command sent next
        // makes the choice take the same path as one made in the box, through set_type and the
        // TypeChange notice.
        send_message(box, Cb::SetCurSel, static_cast<uintptr_t>(std::min<intptr_t>(lp - '1', n - 1)), 0);
        send_message(dlg, Msg::Command, make_long(FileDlgId::TypeCombo, Cbn::SelChange), static_cast<intptr_t>(box.v));
        return 1;
    }
    if (msg != Msg::Command) return 0;
    const int id = static_cast<int>(wp & 0xFFFF);
    const auto code = static_cast<uint16_t>(wp >> 16);
    switch (id) {
    case FileDlgId::Ok: on_ok(*r); return 1;
    case FileDlgId::Cancel: end_run(*r, 0); return 1;
    case FileDlgId::Up: {
        const size_t cut = r->folder.find_last_of('\\');
        // Stops at a drive root. From "C:\src" the cut is at 2 and three characters are kept,
        // giving "C:\".
        if (r->folder.size() > 3 && cut != std::string::npos) change_folder(*r, r->folder.substr(0, cut == 2 ? 3 : cut));
        return 1;
    }
    case FileDlgId::FileList: {
        const WinId list = dlg_item(dlg, FileDlgId::FileList);
        const std::vector<int> sel = file_list_selection(list);
        if (code == Lbn::SelChange) {
            selection_to_name(*r);
            notify_hook(*r, Cdn::SelChange);
        } else if (code == Lbn::DblClk && sel.size() == 1) {
            // A copy of the item, as change_folder replaces the list's contents.
            const FileListItem item = file_list_items(list)[static_cast<size_t>(sel[0])];
            if (item.folder) {
                change_folder(*r, join(r->folder, item.name));
            } else {
                // A double-clicked file goes through the name field and on_ok, so it passes the
                // same checks as a typed one.
                set_dlg_item_text(dlg, FileDlgId::Name, item.name);
                on_ok(*r);
            }
        }
        return 1;
    }
    case FileDlgId::TypeCombo:
        if (code == Cbn::SelChange) {
            // The box has changed its selection already; set_type brings the list, the pattern and
            // the caller's index into line before the hook hears of it.
            set_type(*r, static_cast<int>(send_dlg_item_message(dlg, FileDlgId::TypeCombo, Cb::GetCurSel, 0, 0)));
            notify_hook(*r, Cdn::TypeChange);
        }
        return 1;
    case FileDlgId::LookIn:
        if (code == Cbn::SelChange) {
            const WinId box = dlg_item(dlg, FileDlgId::LookIn);
            const intptr_t i = send_message(box, Cb::GetCurSel, 0, 0);
            const intptr_t len = send_message(box, Cb::GetLbTextLen, static_cast<uintptr_t>(i), 0);
            // A negative length means no entry is selected. The buffer has one place more for the
            // zero that comes with the text, and the resize drops it again.
            if (len >= 0) {
                std::string f(static_cast<size_t>(len) + 1, '\0');
                send_message(box, Cb::GetLbText, static_cast<uintptr_t>(i), reinterpret_cast<intptr_t>(f.data()));
                f.resize(static_cast<size_t>(len));
                change_folder(*r, f);
            }
        }
        return 1;
    default: return 0;
    }
}

// Builds the dialog in memory, in dialog units. The controls are added in tab order, and each
// label stands right before its field so that its Alt key leads there. The right edges line up,
// for example 7 + 266 and 218 + 55 are both 273, leaving a margin of 7 in the width of 280.
res::DialogTemplate build_template(bool save) {
    res::DialogTemplate t;
    t.style = Style::Popup | Style::Caption | Style::SysMenu | Ds::ModalFrame | Ds::SetFont | Ds::Center | Ds::ThreeDLook;
    t.cx = 280;
    t.cy = 164;
    t.title = save ? "Save As" : "Open";
    t.face = "MS Sans Serif";
    t.point_size = 8;
    const auto stat = res::ResName(kStaticClass);
    const auto button = res::ResName(kButtonClass);
    const auto box = res::ResName(kSelectBoxClass);
    add_dialog_control(t, stat, save ? "Save &in:" : "Look &in:", FileDlgId::LookInLabel, Ss::Left, 7, 7, 40, 8);
    add_dialog_control(t, box, "", FileDlgId::LookIn, Style::TabStop | Style::Group, 50, 5, 180, 12,
                       ExStyle::ClientEdge);
    add_dialog_control(t, button, "Up", FileDlgId::Up, Bs::PushButton | Style::TabStop, 236, 4, 37, 14);
    add_dialog_control(t, res::ResName(kFileListClass), "", FileDlgId::FileList,
                       Style::TabStop | Style::Group | Style::VScroll, 7, 22, 266, 88, ExStyle::ClientEdge);
    add_dialog_control(t, stat, "File &name:", FileDlgId::NameLabel, Ss::Left, 7, 118, 45, 8);
    add_dialog_control(t, res::ResName(kEditClass), "", FileDlgId::Name,
                       Es::AutoHScroll | Style::TabStop | Style::Group, 56, 116, 155, 12, ExStyle::ClientEdge);
    add_dialog_control(t, button, save ? "&Save" : "&Open", FileDlgId::Ok,
                       Bs::DefPushButton | Style::TabStop | Style::Group, 218, 115, 55, 14);
    add_dialog_control(t, stat, save ? "Save as &type:" : "Files of &type:", FileDlgId::TypeLabel, Ss::Left, 7, 135, 47,
                       8);
    add_dialog_control(t, box, "", FileDlgId::TypeCombo, Style::TabStop | Style::Group, 56, 133, 155, 12,
                       ExStyle::ClientEdge);
    add_dialog_control(t, button, "Cancel", FileDlgId::Cancel, Bs::PushButton | Style::TabStop | Style::Group, 218, 132,
                       55, 14);
    add_dialog_control(t, button, "Open as &read-only", FileDlgId::ReadOnly,
                       Bs::AutoCheckBox | Style::TabStop | Style::Group, 56, 149, 100, 10);
    return t;
}

// Checks the record, runs the dialog and turns its result into true or false. The checks come
// before any window is made, each with its own error, and a null record is caught before its
// fields are read.
bool run_file_dialog(OpenFileName* ofn, bool save) {
    t_error = 0;
    if (!ofn) {
        t_error = CdErr::Initialization;
        return false;
    }
    // Two sizes of the record are accepted, the present one and the shorter old one.
    if (ofn->struct_size != sizeof(OpenFileName) && ofn->struct_size != kOpenFileNameOldSize) {
        t_error = CdErr::StructSize;
        return false;
    }
    if (!ofn->file || ofn->max_file == 0) {
        t_error = FnErr::InvalidFileName;
        return false;
    }
    if ((ofn->flags & Ofn::EnableHook) && !ofn->hook) {
        t_error = CdErr::NoHook;
        return false;
    }
    // The template handle takes precedence, as in make_hook_dialog, so a missing name matters only
    // without it.
    if ((ofn->flags & Ofn::EnableTemplate) && !(ofn->flags & Ofn::EnableTemplateHandle) && !ofn->template_name) {
        t_error = CdErr::NoTemplate;
        return false;
    }
    if ((ofn->flags & Ofn::EnableTemplateHandle) && !ofn->template_handle) {
        t_error = CdErr::NoTemplate;
        return false;
    }
    register_list_controls();
    Run r;
    r.ofn = ofn;
    r.save = save;
    r.explorer = (ofn->flags & Ofn::Explorer) != 0;
    r.def_ext = ofn->def_ext ? ofn->def_ext : "";
    if (ofn->custom_filter && ofn->max_cust_filter) {
        const std::string text(ofn->custom_filter, strnlen(ofn->custom_filter, ofn->max_cust_filter));
        // Makes sure the pattern's start lies inside the buffer. With 40 bytes and a text of 4
        // characters, the pattern starts at 5 and may run for 40 - 4 - 1 = 35.
        if (text.size() + 1 < ofn->max_cust_filter) {
            const char* pat = ofn->custom_filter + text.size() + 1;
            const std::string pattern(pat, strnlen(pat, ofn->max_cust_filter - text.size() - 1));
            if (!pattern.empty()) {
                // Goes in first, since index 0 is the caller's number for the custom entry. With
                // an empty pattern there is no such entry and the caller's filters count from 1.
                r.filters.push_back({text, pattern});
                r.has_custom = true;
            }
        }
    }
    for (FileFilter& f : parse_filters(ofn->filter)) r.filters.push_back(std::move(f));
    const res::DialogTemplate t = build_template(save);
    const std::string start_dir = fs::current_directory();
    const intptr_t result = dialog_box_indirect({}, t, ofn->owner, file_dialog_proc, reinterpret_cast<intptr_t>(&r));
    // on_ok leaves the directory alone under this flag; restoring it here also undoes a change
    // made by a hook while the dialog ran.
    if (ofn->flags & Ofn::NoChangeDir) fs::set_current_directory(start_dir);
    if (result == -1) {
        // A more exact error, such as the one from make_hook_dialog, is kept.
        if (t_error == 0) t_error = CdErr::DialogFailure;
        return false;
    }
    return result == 1;
}

}  // namespace

bool get_open_file_name(OpenFileName* ofn) { return run_file_dialog(ofn, false); }
bool get_save_file_name(OpenFileName* ofn) { return run_file_dialog(ofn, true); }
uint32_t comm_dlg_extended_error() { return t_error; }

// Forgets the shared position, so the next dialog is centred by its template again.
void reset_file_dialog_position() {
    std::lock_guard<std::mutex> lock(g_pos_mutex);
    g_pos.reset();
}

}  // namespace plat::win
