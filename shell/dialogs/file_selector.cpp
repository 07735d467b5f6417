/*
 * Runs the system's open and save dialogs as the program's file and folder selector, and keeps a
 * table of the last folder used per file extension. A run turns the caller's filter texts into the
 * dialog's filter list, looks up the start folder in the table, shows the dialog under a hook
 * procedure, then rebuilds the chosen path and stores its folder back in the table. Hook, template
 * number and title reach the run through file-level variables that are cleared when it ends, so a
 * caller sets hook and template anew before each run. The table has to be loaded from the registry
 * before the first lookup can find a stored folder, and saving it also frees it.
 */
#include "shell/dialogs/file_selector.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>
#include "platform/base/files.h"
#include "platform/registry/registry.h"
#include "platform/win/win.h"
#include "services/memory.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "shell/start/pending_services.h"
#include "shell/start/settings_store.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"

namespace pw = plat::win;
namespace reg = plat::reg;

// The array belongs to the malloc family: loading uses calloc, growth uses realloc, saving uses
// free. Null with a count of 0 is a valid empty table, which the first stored folder grows from.
RememberedFolder* remembered_folders = nullptr;
int32_t remembered_folder_count = 0;
int16_t selector_large_mode = 0;
int16_t selector_save_mode = 0;
// Holds the start folder when a run begins; in folder mode the hook overwrites it with the folder
// shown when OK is pressed, and file_dialog reads the answer from here.
char selector_chosen_folder[kSelectorPathSize] = {};
char last_song_name[kSelectorPathSize] = {};
char initial_directory[kSelectorPathSize] = {};

namespace {

// Hook and template number apply to one run: file_dialog resets both on its early failure return
// as well as after the dialog closes.
pw::OfnHookProc g_hook = nullptr;
int16_t g_template = 0;
// The first filter text after a "*" pattern of the start path was moved into it.
char g_moved_pattern[kSelectorPathSize] = {};
// The title of the running selector (null: the dialog's own).
const char* g_run_title = nullptr;

constexpr int kFolderText = 4189;  // the OK button's caption in folder mode

// The dialogs of Windows 95 and NT 4 cannot be resized; only there the enlarged mode is kept.
bool fixed_size_dialogs()
{
    // windows_version is compared on two scales: up to 4 on the NT line, exactly 95 otherwise.
    return winNT != 0 ? windows_version <= 4 : windows_version == 95;
}

char lower(char c)
{
    // Changes ASCII letters alone, whatever the locale; other bytes pass through as they are.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

void copy_text(char* out, const char* text, size_t size)
{
    // size counts the terminator and must be at least 1, since size - 1 would wrap at 0. Longer
    // text is cut: with size 4, "json" becomes "jso". The memmove permits source and target to
    // overlap.
    const size_t n = strnlen(text, size - 1);
    std::memmove(out, text, n);
    out[n] = 0;
}

RememberedFolder* find_entry(const char* key)
{
    // Linear search without regard to case. The pointer it gives points into the table, so it goes
    // stale once the table grows or is freed.
    for (int32_t i = 0; i < remembered_folder_count; ++i)
        if (strcasecmp(remembered_folders[i].extension, key) == 0)
            return &remembered_folders[i];
    return nullptr;
}

// The pattern of a filter text: after its last "(" up to the next ")" or the end; without
// "(" from its first "*"; neither: empty.
std::string filter_pattern(const char* text)
{
    // Searching for the last "(" lets the description have parentheses of its own: "Songs (old)
    // (*.sng;*.mid)" gives "*.sng;*.mid". An empty result makes file_dialog give up with -1.
    const char* open = std::strrchr(text, '(');
    if (open != nullptr) {
        const char* from = open + 1;
        const char* close = std::strchr(from, ')');
        return close != nullptr ? std::string(from, close) : std::string(from);
    }
    const char* star = std::strchr(text, '*');
    return star != nullptr ? std::string(star) : std::string();
}

// The characters after the pattern's first "." (without "*"), up to the next pattern.
std::string pattern_extension(const std::string& pattern)
{
    const size_t dot = pattern.find('.');
    std::string out;
    if (dot == std::string::npos)
        return out;
    // "*.sng;*.mid" gives "sng", while "*.*" gives an empty text because the star is dropped.
    for (size_t i = dot + 1; i < pattern.size() && pattern[i] != ';' && pattern[i] != ' '; ++i)
        if (pattern[i] != '*')
            out += pattern[i];
    return out;
}

std::string first_word(const char* text)
{
    const char* end = text;
    while (*end != 0 && *end != ' ')
        ++end;
    return std::string(text, end);
}

// The folder of a path without its final backslash (kept after a colon).
std::string folder_of(const char* path)
{
    char folder[kSelectorPathSize] = {};
    split_path(folder, nullptr, path);
    size_t n = std::strlen(folder);
    // The backslash after a colon stays because "C:" alone would mean the drive's current folder,
    // not its root. So "C:\songs\a.mid" gives "C:\songs", but "C:\a.mid" gives "C:\".
    if (n > 0 && folder[n - 1] == '\\' && !(n > 1 && folder[n - 2] == ':'))
        folder[--n] = 0;
    return folder;
}

// The bit of the type mask at which the count of its set bits (2, 4, ... 128) reaches index.
int16_t type_bit(int16_t mask, int16_t index)
{
    int count = 0;
    // With mask 0x14 (bits 4 and 16) and index 2, the count is 0 at bit 2, 1 at bits 4 and 8, and
    // 2 at bit 16, so the answer is 16. An index beyond the number of set bits falls through to
    // 128.
    for (int bit = 2; bit <= 128; bit <<= 1) {
        if ((mask & bit) != 0)
            ++count;
        if (count == index)
            return int16_t(bit);
    }
    return 128;
}

// The run's own title, or the dialog's present one cut before the character that precedes its
// first "-", followed by " - [folder]".
void show_folder_in_title(pw::WinId selector)
{
    std::string title;
    if (g_run_title != nullptr) {
        title = g_run_title;
    } else {
        title = pw::window_text(selector);
        const size_t dash = title.find('-');
        // Cutting at the dash removes the folder added by the previous call, so repeated folder
        // changes do not pile up: "Open - [C:\a]" is cut to "Open" before the new folder is
        // appended. A dash at position 0 leaves an empty title.
        if (dash != std::string::npos)
            title.resize(dash > 0 ? dash - 1 : 0);
    }
    char folder[kSelectorPathSize] = {};
    pw::send_message(selector, pw::Cdm::GetFolderPath, sizeof(folder), reinterpret_cast<intptr_t>(folder));
    pw::set_window_text(selector, title + " - [" + folder + "]");
}

// Folder mode: the name field and the type box are hidden, OK reads setup text 4189, and the
// folder shown when OK is pressed is the choice.
intptr_t folder_hook(pw::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp)
{
    if (message == pw::Msg::Notify) {
        const auto* note = reinterpret_cast<const pw::OfNotify*>(lp);
        // An Explorer-style hook receives the messages of a child dialog; the selector with the
        // controls and the folder is its parent, and the Cdm messages must go there.
        const pw::WinId selector = pw::parent(dialog);
        if (note->hdr.code == pw::Cdn::InitDone) {
            for (int id : {pw::FileDlgId::Name, pw::FileDlgId::NameLabel, pw::FileDlgId::TypeCombo,
                           pw::FileDlgId::TypeLabel})
                pw::send_message(selector, pw::Cdm::HideControl, uintptr_t(id), 0);
            pw::send_message(selector, pw::Cdm::SetControlText, pw::FileDlgId::Ok,
                             reinterpret_cast<intptr_t>(setup_text(kFolderText)));
        } else if (note->hdr.code == pw::Cdn::FileOk) {
            char folder[kSelectorPathSize] = {};
            // The message answers a length above 0 on success. On failure selector_chosen_folder
            // keeps the start folder that file_dialog put there.
            if (pw::send_message(selector, pw::Cdm::GetFolderPath, 257, reinterpret_cast<intptr_t>(folder)) > 0)
                copy_text(selector_chosen_folder, folder, 257);
            return 0;
        }
    }
    return default_selector_hook(dialog, message, wp, lp);
}

}  // namespace

// ---- Remembered folders

const char* get_ext_directory(const char* s)
{
    if (s == nullptr || *s == 0)
        return nullptr;
    // A text of up to three characters is taken as the extension itself, so "mid" is looked up
    // directly, while "C:\a.mid" goes through extension_of. A longer text without a dot gives
    // null.
    const char* extension = std::strlen(s) <= 3 ? s : extension_of(s);
    if (extension == nullptr)
        return nullptr;
    char key[kExtensionSize] = {};
    copy_text(key, extension, sizeof(key));
    const RememberedFolder* entry = find_entry(key);
    // The result points into the table. It must be copied before a later set_ext_directory, load
    // or save, which may move or free the array.
    return entry != nullptr ? entry->folder : nullptr;
}

void set_ext_directory(const char* path)
{
    if (path == nullptr || *path == 0)
        return;
    const char* extension = extension_of(path);
    if (extension == nullptr || *extension == 0)
        return;
    char key[kExtensionSize] = {};
    // Lookup and storage cut the key to three characters alike, so "json" is stored and found
    // again as "jso".
    copy_text(key, extension, sizeof(key));
    const std::string folder = folder_of(path);
    RememberedFolder* entry = find_entry(key);
    if (entry == nullptr) {
        // The grown pointer goes through a local so that the old table survives a failed realloc;
        // in that case the new folder is simply not remembered.
        auto* grown = static_cast<RememberedFolder*>(
            std::realloc(remembered_folders, sizeof(RememberedFolder) * size_t(remembered_folder_count + 1)));
        if (grown == nullptr)
            return;
        remembered_folders = grown;
        entry = &remembered_folders[remembered_folder_count++];
        // realloc leaves the added entry uninitialised, so it is cleared before use.
        std::memset(entry, 0, sizeof(*entry));
        copy_text(entry->extension, key, sizeof(entry->extension));
    }
    copy_text(entry->folder, folder.c_str(), sizeof(entry->folder));
}

void load_remembered_folders()
{
    if (fixed_size_dialogs()) {
        uint32_t large = 0;
        registry_read(kSettingsKey, kLargeOpenSave, &large, sizeof(large));
        selector_large_mode = int16_t(large);
    }
    // This setting is read before the key is opened, so it is loaded even when the key is absent
    // and the function returns early with an empty table.
    settings_io(kSettingsInitialFolder, 0, 0, initial_directory);
    std::free(remembered_folders);
    remembered_folders = nullptr;
    remembered_folder_count = 0;
    reg::KeyRef key;
    if (reg::open(reg::local_machine, kDirectoriesKey, reg::Access::Read, &key) != plat::Error::Success)
        return;
    reg::KeyInfo info;
    if (reg::info(key, &info) == plat::Error::Success && info.values > 0) {
        // One entry is reserved per registry value, and entry i matches value i. calloc matters
        // here: values that are skipped or fail to read leave entries with an empty extension,
        // which save_remembered_folders passes over.
        remembered_folders = static_cast<RememberedFolder*>(std::calloc(info.values, sizeof(RememberedFolder)));
        if (remembered_folders != nullptr)
            remembered_folder_count = int32_t(info.values);
    }
    for (int32_t i = 0; i < remembered_folder_count; ++i) {
        std::string name;
        reg::Type type = reg::Type::None;
        if (reg::enum_value(key, uint32_t(i), &name, &type) != plat::Error::Success)
            break;
        // Longer names belong to the framework's selector; their entry stays empty.
        if (name.size() > 3)
            continue;
        RememberedFolder& entry = remembered_folders[i];
        copy_text(entry.extension, name.c_str(), sizeof(entry.extension));
        // A zeroed buffer one byte larger than the folder keeps a text without terminator
        // ended; a longer value is cut.
        char data[kFolderSize + 1] = {};
        uint32_t size = kFolderSize;
        const plat::Error read = reg::query(key, name, &type, data, &size);
        if (read == plat::Error::MoreData) {
            // MoreData reports the needed size, so the value is read again into a buffer that
            // fits, with one spare zero byte. Its first 248 bytes are then kept, which leaves room
            // for the terminator in the folder field.
            std::vector<char> whole(size + 1, 0);
            if (reg::query(key, name, &type, whole.data(), &size) == plat::Error::Success)
                std::memcpy(data, whole.data(), kFolderSize - 1);
        } else if (read != plat::Error::Success) {
            continue;
        }
        copy_text(entry.folder, data, sizeof(entry.folder));
    }
    reg::close(key);
}

void save_remembered_folders()
{
    if (fixed_size_dialogs())
        registry_write_dword(kSettingsKey, kLargeOpenSave, uint32_t(uint16_t(selector_large_mode)));
    settings_io(kSettingsInitialFolder, 1, 0, initial_directory);
    for (int32_t i = 0; i < remembered_folder_count; ++i) {
        const RememberedFolder& entry = remembered_folders[i];
        // Entries are written one by one and nothing is deleted, so values with longer names,
        // which were not loaded, remain in the shared key.
        if (entry.extension[0] != 0)
            registry_write_string(kDirectoriesKey, entry.extension, entry.folder);
    }
    // After this the table is empty, and get_ext_directory finds nothing until it is loaded or
    // filled again.
    std::free(remembered_folders);
    remembered_folders = nullptr;
    remembered_folder_count = 0;
}

// ---- Paths

int split_path(char* folder, char* name, const char* path)
{
    // Walks back to the last separator: in "C:\songs\a.mid" it stops at index 8, giving
    // "C:\songs\" and "a.mid". Without a separator, or for an empty path, it ends at -1, so the
    // folder is empty and the name is the whole text.
    int at = int(std::strlen(path)) - 1;
    while (at >= 0 && path[at] != ':' && path[at] != '\\')
        --at;
    if (folder != nullptr) {
        const size_t n = std::min<size_t>(size_t(at + 1), kSelectorPathSize - 1);
        std::memcpy(folder, path, n);
        folder[n] = 0;
    }
    if (name != nullptr)
        copy_text(name, path + at + 1, kSelectorPathSize);
    return at;
}

int16_t file_readable(const char* path)
{
    if (path == nullptr || *path == 0)
        return 0;
    // The test is a real open for reading, so a file that exists but cannot be opened that way
    // answers 0 too.
    const plat::fs::FileRef file =
        plat::fs::file_open(path, plat::fs::AccessRead, plat::fs::ShareRead, plat::fs::Disposition::OpenExisting);
    if (!file)
        return 0;
    plat::fs::file_close(file);
    return 1;
}

int16_t has_extension(const char* path, const char* extension)
{
    // The extension is passed without its dot and compared without regard to case. A null argument
    // or a path without a dot answers 0.
    const char* own = path != nullptr ? extension_of(path) : nullptr;
    return own != nullptr && extension != nullptr && strcasecmp(own, extension) == 0 ? 1 : 0;
}

const char* extension_of(const char* path)
{
    // The result points into the caller's text and lives as long as it does. A path ending in "."
    // gives an empty text, not null; path itself must not be null.
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr ? dot + 1 : nullptr;
}

// ---- The selector

void set_selector_hook(pw::OfnHookProc hook) { g_hook = hook; }
void set_selector_template(int16_t template_number) { g_template = template_number; }
int16_t selector_template() { return g_template; }

intptr_t default_selector_hook(pw::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp)
{
    (void)wp;
    switch (message) {
    case pw::Msg::InitDialog:
        // The other windows are disabled here and enabled again at Destroy. A caller's hook has to
        // pass both messages on, or the windows stay disabled after the dialog closes. The dialog
        // is enabled last so that it ends up usable whatever the first call reached.
        enable_all_windows(false);
        pw::enable_window(dialog, true);
        return 1;
    case pw::Msg::Notify: {
        const auto* note = reinterpret_cast<const pw::OfNotify*>(lp);
        if (note->hdr.code == pw::Cdn::FolderChange)
            show_folder_in_title(pw::parent(dialog));
        return 0;
    }
    case pw::Msg::Destroy:
        enable_all_windows(true);
        return 0;
    default:
        return 0;
    }
}

int16_t file_dialog(char* path, const char** filters, int16_t first_filter, int16_t type_mask, int16_t mode,
                    const char* title)
{
    const int16_t saved_modal = modal_state;
    const pw::WinId saved_focus = pw::focus_window();
    const int kind = mode & 0xFF;
    const bool open = kind == kSelectOpen || kind == kSelectSeveral;

    // Text numbers into texts; a "*" pattern of the start path into the first filter.
    int count = 0;
    if (filters != nullptr) {
        // A pointer value below 65536 is a text number, not an address. The first entry decides
        // for the whole array, and the numbers must become texts before any entry is read as a
        // string.
        if (filters[0] != nullptr && (reinterpret_cast<uintptr_t>(filters[0]) >> 16) == 0)
            resolve_text_ids(shell_text, filters);
        while (filters[count] != nullptr)
            ++count;
    }
    if (const char* star = std::strchr(path, '*'); star != nullptr) {
        if (count > 0) {
            // The caller's array keeps pointing at this text after the function returns, so it
            // lives in a static buffer. For "C:\x\*.mid" the first filter becomes "*.mid" and the
            // path is cut to "C:\x\".
            copy_text(g_moved_pattern, star, sizeof(g_moved_pattern));
            filters[0] = g_moved_pattern;
        }
        path[star - path] = 0;
    }

    std::string filter_text;
    std::string start_extension;
    std::vector<std::string> patterns;
    if (count > 0) {
        for (int i = 0; i < count; ++i) {
            std::string pattern = filter_pattern(filters[i]);
            if (pattern.empty()) {
                g_hook = nullptr;
                g_template = 0;
                return -1;
            }
            if (i + 1 == first_filter)
                start_extension = pattern_extension(pattern);
            // The dialog expects pairs of description and pattern, each ended by a zero, with one
            // more zero closing the list. Hence the explicit '\0' characters here and after the
            // loop.
            filter_text += filters[i];
            filter_text += '\0';
            filter_text += pattern;
            filter_text += '\0';
            patterns.push_back(std::move(pattern));
        }
        // "Songs (*.sng)" and "MIDI (*.mid)" add the entry "Songs, MIDI" with "*.sng;*.mid". It
        // comes after the caller's entries, so its 1-based index is count + 1, which the code
        // after the dialog tests for.
        if (open && count >= 2) {
            std::string words;
            std::string joined;
            for (int i = 0; i < count; ++i) {
                words += (i > 0 ? ", " : "") + first_word(filters[i]);
                joined += (i > 0 ? ";" : "") + patterns[size_t(i)].substr(0, patterns[size_t(i)].find(' '));
            }
            filter_text += words + '\0' + joined + '\0';
        }
        filter_text += '\0';
    }

    // For several files the high byte of mode sets the room: 4 gives 4 * 256 + 248 = 1272 bytes.
    // The whole buffer is copied back to path later, so the caller's buffer must be at least that
    // large.
    const size_t result_size = kind == kSelectSeveral ? 256u * uint8_t(mode >> 8) + 248u : size_t(kSelectorPathSize);
    std::vector<char> result(result_size + 1, 0);
    char name[kSelectorPathSize] = {};
    split_path(selector_chosen_folder, name, path);
    if (const size_t n = std::strlen(selector_chosen_folder);
        n > 0 && selector_chosen_folder[n - 1] == '\\' && !(n > 1 && selector_chosen_folder[n - 2] == ':'))
        selector_chosen_folder[n - 1] = 0;
    copy_text(result.data(), name, result_size);

    pw::OfnHookProc hook = g_hook != nullptr ? g_hook : default_selector_hook;
    if (count == 0) {
        // Without filters the folder hook replaces any hook the caller set. The placeholder name
        // is needed because the name field is hidden and the dialog does not accept OK with an
        // empty name; it is not part of the answer.
        hook = folder_hook;
        if (result[0] == 0)
            copy_text(result.data(), "A", result_size);
    }

    if (start_extension.empty() && count > 0 && first_filter >= 1 && first_filter <= count) {
        const char* text = filters[first_filter - 1];
        if (const char* dot = std::strrchr(text, '.'); dot != nullptr) {
            const char* close = std::strchr(dot, ')');
            start_extension = close != nullptr ? std::string(dot + 1, close) : std::string(dot + 1);
        }
    }

    pw::OpenFileName ofn;
    ofn.owner = mdi_client;
    ofn.filter = count > 0 ? filter_text.c_str() : "";
    ofn.filter_index = uint32_t(first_filter > 0 ? first_filter : 1);
    ofn.title = title;
    ofn.file = result.data();
    ofn.max_file = uint32_t(result_size);
    ofn.hook = hook;
    ofn.flags = pw::Ofn::LongNames | pw::Ofn::Explorer | pw::Ofn::EnableHook | pw::Ofn::HideReadOnly;
    // Explorer-style dialogs that have a hook can be resized only when this flag asks for it.
    if (!fixed_size_dialogs())
        ofn.flags |= pw::Ofn::EnableSizing;
    if (kind == kSelectSeveral)
        ofn.flags |= pw::Ofn::AllowMultiSelect;
    // With filters the start folder comes from the remembered table, not from the path passed in.
    // The text is copied into a local because ofn keeps a pointer to it throughout the dialog.
    const std::string start_folder =
        count == 0 ? std::string(selector_chosen_folder)
                   : std::string(get_ext_directory(start_extension.c_str()) != nullptr
                                     ? get_ext_directory(start_extension.c_str())
                                     : "");
    ofn.initial_dir = start_folder.empty() ? nullptr : start_folder.c_str();
    // Declared outside the block because ofn points at the template until the dialog has closed.
    // If the template cannot be loaded, the dialog runs without the extra panel.
    std::optional<plat::res::DialogTemplate> panel;
    if (g_template != 0) {
        plat::res::Container resources;
        if (plat::module_resources(language_module(), &resources) == plat::ModuleStatus::Ok)
            panel = plat::res::load_dialog(resources, plat::res::ResName(uint16_t(g_template)));
        if (panel) {
            ofn.template_handle = &*panel;
            ofn.flags |= pw::Ofn::EnableTemplateHandle;
        }
    }

    g_run_title = title;
    selector_save_mode = count == 0 ? 1 : 0;
    modal_state = 1;
    // The dialog holds off its owner, the frame; the transport panel is a window of its own
    // and takes no press either while the dialog is up (Record would start under it).
    const pw::WinId transport = transport_window();
    // Remembers whether the panel was enabled, so that a panel already disabled beforehand is not
    // enabled afterwards.
    const bool transport_held = transport && pw::is_enabled(transport);
    if (transport_held)
        enable_transport_window(false);
    bool chosen;
    if (open) {
        ofn.flags |= pw::Ofn::FileMustExist | pw::Ofn::PathMustExist;
        chosen = pw::get_open_file_name(&ofn);
    } else {
        // Folder mode leaves out the overwrite question, which a file with the placeholder's name
        // would otherwise raise.
        ofn.flags |= pw::Ofn::PathMustExist | (count == 0 ? pw::Ofn::NoReadOnlyReturn : pw::Ofn::OverwritePrompt);
        chosen = pw::get_save_file_name(&ofn);
    }
    // A false result means either cancel or failure; the extended error is 0 for cancel, which
    // becomes answer 0, and nonzero for failure, which becomes -1.
    const uint32_t error = chosen ? 0 : pw::comm_dlg_extended_error();
    if (transport_held)
        enable_transport_window(true);
    g_hook = nullptr;
    g_template = 0;
    g_run_title = nullptr;
    selector_save_mode = 0;
    modal_state = saved_modal;

    int16_t answer = 0;
    if (!chosen) {
        answer = error != 0 ? int16_t(-1) : int16_t(0);
    } else if (count == 0) {
        std::string folder = selector_chosen_folder;
        if (folder.empty() || folder.back() != '\\')
            folder += '\\';
        copy_text(path, folder.c_str(), kSelectorPathSize);
        answer = 1;
    } else {
        int16_t index = int16_t(ofn.filter_index);
        std::string chosen_pattern;
        const char* own_extension = extension_of(result.data() + ofn.file_offset);
        // The combined entry does not tell which type was picked, so the file's own extension
        // decides. With "Songs (*.sng)" and "MIDI (*.mid)", choosing "X.MID" under index 3
        // searches the lowered texts for "*.mid" and sets index to 2. Without a match index stays
        // 3 and chosen_pattern supplies the extension.
        if (open && count >= 2 && index == count + 1) {
            if (own_extension != nullptr) {
                chosen_pattern = "*.";
                for (const char* c = own_extension; *c != 0; ++c)
                    chosen_pattern += lower(*c);
                for (int i = 0; i < count; ++i) {
                    std::string text = filters[i];
                    for (char& c : text)
                        c = lower(c);
                    if (text.find(chosen_pattern) != std::string::npos) {
                        index = int16_t(i + 1);
                        break;
                    }
                }
            }
        }
        if (kind == kSelectSeveral) {
            std::memcpy(path, result.data(), result_size);
            // For one file the buffer holds its full path; for several it holds the folder, a
            // zero, then the names separated by zeros. A character after the first zero therefore
            // means several, and folder and first name are joined to give set_ext_directory a
            // complete path.
            const char* first = result.data();
            std::string full = first;
            const size_t first_length = std::strlen(first);
            if (first_length + 1 < result_size && first[first_length + 1] != 0)
                full += std::string(full.empty() || full.back() == '\\' ? "" : "\\") + (first + first_length + 1);
            set_ext_directory(full.c_str());
            answer = index;
        } else {
            std::string chosen_path = result.data();
            const size_t name_at = chosen_path.find_last_of(":\\") + 1;
            const size_t dot = chosen_path.rfind('.');
            // A file chosen to open keeps its name: the chosen type's extension in place of its
            // own would name another file (a MIDI file typed in with the song filter shown).
            const bool keep_name = open && file_readable(chosen_path.c_str()) != 0;
            // Takes off an extension of up to three characters, provided the dot is in the name
            // and not in a folder. "take.wav" (dot 4, size 8) is cut to "take", while "take.live"
            // (size 9) keeps its ending as part of the name.
            if (!keep_name && dot != std::string::npos && dot >= name_at && dot + 4 >= chosen_path.size())
                chosen_path.resize(dot);
            if (!keep_name && index != -1) {
                const std::string& pattern =
                    index >= 1 && index <= count ? patterns[size_t(index - 1)] : chosen_pattern;
                // The first pattern of the type counts, without its star: "*.mid;*.kar" adds
                // ".mid". "*.*" has a second star and names no extension, so "take.wav", cut to
                // "take", gets its own ".wav" back.
                const std::string own = pattern.substr(0, pattern.find_first_of("; "));
                if (own.size() > 1 && own.find('*', 1) == std::string::npos)
                    chosen_path += own.substr(1);
                else if (own_extension != nullptr)
                    chosen_path += std::string(".") + own_extension;
            }
            answer = type_mask != 0 ? type_bit(type_mask, index) : index;
            if (answer == 2)
                split_path(nullptr, last_song_name, chosen_path.c_str());
            copy_text(path, chosen_path.c_str(), kSelectorPathSize);
            char folder[kSelectorPathSize] = {};
            split_path(folder, nullptr, chosen_path.c_str());
            // Drops the final backslash but leaves a root such as "C:\", which is exactly three
            // characters long.
            if (size_t n = std::strlen(folder); n > 3)
                folder[n - 1] = 0;
            copy_text(initial_directory, folder, sizeof(initial_directory));
            set_ext_directory(path);
        }
    }
    if (saved_focus)
        pw::set_focus(saved_focus);
    return answer;
}
