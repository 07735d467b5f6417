/*
 * Keeps the table of loadable modules, loads and frees their libraries and carries the video
 * monitor's settings to and from the song file. find_video_module fills slot 0 from the program
 * folder and passes it to load_module, which fetches the three entries by ordinal and runs init.
 * Later calls reach a module through call_module_process, and only while its instance is set. The
 * shell's own functions come in through set_module_shell; without its library loader no module can
 * be loaded.
 */
#include "shell/start/modules.h"

#include <cstring>
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/win/dialogs/message_box.h"
#include "services/files.h"
#include "services/text.h"
#include "song/files/song_chunks.h"

// Only the first module_count records are in use; the others keep their initial values.
ModuleRecord module_table[kModuleSlots];
int16_t module_count = 0;
// The resources of the module whose process entry is running; call_module_process sets it and puts
// the former value back.
plat::ModuleRef current_module_resource;

extern "C" {
// An empty name means that no video is set: the chunk writer then answers 0 and video_file_set is
// false.
char clipviewFileName[kClipviewPathSize] = "";
uint32_t clipviewVOffset_smpte = 0;
uint32_t clipviewVOffset_ms = 0;
uint32_t clipviewShowtbar = 1;
uint32_t clipviewFollow = 1;
int16_t clipviewWindowLeft = 0;
int16_t clipviewWindowTop = 0;
double clipviewSizeFactor = 1.0;

char reelviewFileName[kClipviewPathSize] = "";
uint32_t reelviewVOffset_smpte = 0;
uint32_t reelviewVOffset_ms = 0;
uint32_t reelviewShowtbar = 1;
uint32_t reelviewFollow = 1;
int16_t reelviewWindowLeft = 0;
int16_t reelviewWindowTop = 0;
double reelviewSizeFactor = 1.0;

// Adds nothing and still answers 1, so a module that calls it sees success.
int16_t add_module_submenu(ModuleRecord*, char**, int16_t) { return 1; }
}

namespace {

// Its function pointers may be null, so each use tests the pointer first.
ModuleShell module_shell;

constexpr int16_t kVideoWindowType = 8; // child windows repainted when a module has no window
const char* const kVideoMonitorNames[] = {kClipViewName};

std::string module_program_title() { return module_shell.program_title != nullptr ? module_shell.program_title() : ""; }
std::string module_shell_text(int number) { return module_shell.shell_text != nullptr ? module_shell.shell_text(number) : ""; }

void initial_module_record(ModuleRecord* r)
{
    *r = ModuleRecord{};
    // copy_text_n counts characters without the closing zero, hence the size less one.
    copy_text_n(r->displayName, "CLIPVIEW", kModuleDisplayNameSize - 1);
    // No window yet: open_module_window rejects negative keys, so this record cannot match before
    // init sets a key.
    r->windowKey = -1;
    r->menuBaseId = 1;
    r->menuFlags = 1;
}

bool valid_module_index(int index) { return index >= 0 && index < module_count && index < kModuleSlots; }

// Runs a module's process entry with its resources current.
int16_t call_module_process(ModuleRecord& r, int16_t code, int16_t argument, void* pointer)
{
    if (!r.instance || r.process == nullptr) return 0;
    // Saved and not just cleared, because a process entry may lead to another module call before
    // it returns.
    const plat::ModuleRef previous = current_module_resource;
    current_module_resource = r.resourceInstance;
    const int16_t answer = r.process(code, argument, pointer);
    current_module_resource = previous;
    return answer;
}

// The "J300" record as it lies in memory, little-endian.
struct ClipviewChunk {
    uint32_t vOffsetSmpte;
    uint32_t vOffsetMs;
    uint32_t showTitleBar;
    uint32_t follow;
    int16_t windowLeft;
    int16_t windowTop;
    // Held as two 32-bit halves because a double would usually be moved from offset 20 to 24 and
    // shift the name behind it.
    uint32_t sizeFactorBits[2]; // the IEEE double, 4-aligned as in the record
    // 260 bytes from offset 28 on, which makes the 288 of the whole record.
    char fileName[kClipviewPathSize - 1];
};
static_assert(sizeof(ClipviewChunk) == 288);

ChunkHandler clipview_chunk{chunk_tag("J300"), 1, clipview_chunk_size, clipview_chunk_write, clipview_chunk_read};

} // namespace

void set_module_shell(const ModuleShell& s) { module_shell = s; }

// Overwrites the records without unloading, so a library still loaded would be forgotten and not
// freed.
void reset_module_table()
{
    for (ModuleRecord& r : module_table) initial_module_record(&r);
    module_count = 0;
    current_module_resource = {};
}

namespace {
// The table starts with its initial record, before any code of the program runs.
const bool module_table_ready = (reset_module_table(), true);
} // namespace

// Answers 1 and fills name, which must hold kModuleDisplayNameSize bytes, only when the file's
// description contains the module prefix; otherwise name is left untouched.
int module_description(const char* path, char* name)
{
    plat::VersionRecord version;
    if (plat::VersionRecord::read(path, &version) != plat::ModuleStatus::Ok) return 0;
    const std::string* description = version.text("\\StringFileInfo\\000004E4\\FileDescription");
    if (description == nullptr || description->find(kModulePrefix) == std::string::npos) return 0;
    // In "X: CLIPVIEW" the colon is at 1 and the name is taken from position 3, past the blank.
    const std::size_t colon = description->find(':');
    // The name starts two characters after the colon; a description that ends sooner names nothing.
    const std::string rest = colon + 2 <= description->size() ? description->substr(colon + 2) : std::string();
    copy_text_n(name, rest.c_str(), kModuleDisplayNameSize - 1);
    return 1;
}

int find_video_module()
{
    // Registered before the search, so the chunk has its handler even when no module is found.
    register_chunk_handler(&clipview_chunk);
    char folder[kPathBufferSize];
    std::string searched = kVideoModuleFile;
    if (get_program_folder(folder, sizeof folder) != nullptr) {
        // The two parts are joined as they are, so the folder has to end with its separator.
        searched = std::string(folder) + kVideoModuleFile;
        plat::fs::FindData found;
        const plat::fs::FindRef search = plat::fs::find_first(searched, &found);
        if (search) {
            plat::fs::find_close(search);
            char name[kModuleDisplayNameSize];
            const std::string path = std::string(folder) + found.name;
            // At most 13 characters fit beside the closing zero; a longer name is treated as not
            // found, since a shortened one could not be loaded.
            if (found.name.size() < kModuleFileNameSize && module_description(path.c_str(), name) != 0) {
                ModuleRecord& r = module_table[0];
                copy_text_n(r.fileName, found.name.c_str(), kModuleFileNameSize - 1);
                copy_text_n(r.displayName, name, kModuleDisplayNameSize - 1);
                module_count = 1;
                // From here load_module's result counts; when it fails, the box about a missing
                // module is not shown.
                return load_module(0);
            }
        }
    }
    const std::string t = module_program_title();
    plat::win::message_box({}, searched + module_shell_text(kMissingModuleText), t,
                           plat::win::Mb::Ok | plat::win::Mb::IconError | plat::win::Mb::SystemModal);
    return 0;
}

int load_module(int index)
{
    if (!valid_module_index(index)) return 0;
    ModuleRecord& r = module_table[index];
    // Answers 1 only for a fresh load: a module that is already loaded gives 0, so callers that
    // want its state use module_loaded.
    if (r.instance) return 0;
    // The two video monitors exclude each other.
    const char* other = nullptr;
    if (equal_no_case(r.displayName, kAviMonitorName) && module_loaded(kClipViewName)) other = kClipViewName;
    if (equal_no_case(r.displayName, kClipViewName) && module_loaded(kAviMonitorName)) other = kAviMonitorName;
    if (other != nullptr) {
        char text[512];
        format_text(text, sizeof text, module_shell_text(kMonitorsExcludeText).c_str(), other);
        if (module_shell.show_warning != nullptr) module_shell.show_warning(text);
        return 0;
    }
    char folder[kPathBufferSize];
    if (get_program_folder(folder, sizeof folder) == nullptr || module_shell.load_versioned_library == nullptr) return 0;
    const std::string path = std::string(folder) + r.fileName;
    const plat::ModuleRef library = module_shell.load_versioned_library(path.c_str());
    if (!library) return 0;
    // Set before init runs, as init receives this record and unload_module needs the instance to
    // free a failed module.
    r.instance = library;
    r.init = reinterpret_cast<ModuleInit>(plat::module_symbol_by_ordinal(library, kModuleInitOrdinal));
    r.process = reinterpret_cast<ModuleProcess>(plat::module_symbol_by_ordinal(library, kModuleProcessOrdinal));
    r.term = reinterpret_cast<ModuleTerm>(plat::module_symbol_by_ordinal(library, kModuleTermOrdinal));
    // Tested from left to right, so init is called only when all three entries were found.
    if (r.init == nullptr || r.process == nullptr || r.term == nullptr || r.init(&r) == nullptr) {
        unload_module(index);
        // A module that could not start is freed even when its term refuses, and leaves
        // nothing behind that could still be called.
        if (r.instance) plat::free_module(r.instance);
        r.instance = {};
        r.init = nullptr;
        r.process = nullptr;
        r.term = nullptr;
        return 0;
    }
    if (r.windowKey == 0 && module_shell.repaint_windows_of_type != nullptr) module_shell.repaint_windows_of_type(kVideoWindowType);
    return 1;
}

// Answers 1 only when the library was freed; a bad index, an unloaded module and a refusing term
// all give 0. Each way out restores the arrow cursor.
int unload_module(int index)
{
    if (module_shell.wait_cursor != nullptr) module_shell.wait_cursor();
    int freed = 0;
    if (valid_module_index(index) && module_table[index].instance) {
        ModuleRecord& r = module_table[index];
        if (r.term != nullptr && r.term() == 0) {
            if (module_shell.arrow_cursor != nullptr) module_shell.arrow_cursor();
            return 0;
        }
        plat::free_module(r.instance);
        // The entry pointers keep their old values, which is why call_module_process tests the
        // instance before it uses them.
        r.instance = {};
        freed = 1;
    }
    if (module_shell.arrow_cursor != nullptr) module_shell.arrow_cursor();
    return freed;
}

int16_t open_module_window(int16_t window_key, int16_t argument, void* pointer)
{
    if (window_key < 0) return 0;
    for (int k = 0; k < module_count && k < kModuleSlots; ++k) {
        ModuleRecord& r = module_table[k];
        // The first record with this key decides, even when its module is not loaded.
        if (r.windowKey == window_key) return r.instance ? call_module_process(r, kModuleOpenWindow, argument, pointer) : 0;
    }
    return 0;
}

int16_t module_menu_command(int16_t command_id)
{
    // Menu commands go to slot 0, the one that find_video_module fills; without a loaded module
    // the answer is 0.
    return call_module_process(module_table[0], kModuleCommand, command_id, nullptr);
}

int module_loaded(const char* name)
{
    for (int k = 0; k < module_count && k < kModuleSlots; ++k)
        if (module_table[k].instance && equal_no_case(module_table[k].displayName, name)) return 1;
    return 0;
}

int video_monitor_loaded() { return module_loaded(kClipViewName); }
int avi_monitor_loaded() { return module_loaded(kAviMonitorName); }

const char* module_display_name(int index) { return valid_module_index(index) ? module_table[index].displayName : nullptr; }

void unload_video_monitors()
{
    // A module whose term refuses stays loaded, and the loop goes on with the next record.
    for (int k = 0; k < module_count && k < kModuleSlots; ++k)
        for (const char* name : kVideoMonitorNames)
            if (module_table[k].instance && equal_no_case(module_table[k].displayName, name)) unload_module(k);
}

void* module_entry(const char* library_name, const char* entry_name)
{
    // Looks only among libraries already in the process and loads nothing.
    const plat::ModuleRef library = plat::find_loaded_module(library_name);
    return library ? plat::module_symbol(library, entry_name) : nullptr;
}

bool video_file_set() { return clipviewFileName[0] != 0; }
bool video_toolbar_shown() { return clipviewShowtbar != 0; }

// ---- the "J300" chunk ----

int clipview_chunk_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = 1;
    *size = kClipviewChunkSize;
    return 1;
}

int clipview_chunk_write(int16_t, uint8_t* buffer, int32_t size)
{
    if (size < kClipviewChunkSize) return 0;
    // Zeroed first, so that the unused bytes, or the whole record when no video is set, are
    // written as zeros.
    ClipviewChunk c{};
    if (clipviewFileName[0] != 0) {
        c.vOffsetSmpte = clipviewVOffset_smpte;
        c.vOffsetMs = clipviewVOffset_ms;
        c.showTitleBar = clipviewShowtbar;
        c.follow = clipviewFollow;
        c.windowLeft = clipviewWindowLeft;
        c.windowTop = clipviewWindowTop;
        std::memcpy(c.sizeFactorBits, &clipviewSizeFactor, sizeof(double));
        copy_text_n(c.fileName, clipviewFileName, sizeof c.fileName - 1);
    }
    std::memcpy(buffer, &c, sizeof c);
    // The buffer has been filled in either case; 0 tells the caller that there is no video to
    // store.
    return clipviewFileName[0] != 0 ? 1 : 0;
}

int clipview_chunk_read(int16_t, int16_t, uint8_t* buffer, int32_t size)
{
    // Writing accepts a larger buffer, but reading wants exactly the fixed size.
    if (size != kClipviewChunkSize) return 0;
    ClipviewChunk c;
    std::memcpy(&c, buffer, sizeof c);
    // A record without a file name changes neither the settings nor the loaded modules.
    if (c.fileName[0] == 0) return 0;
    if (!module_loaded(kClipViewName)) {
        unload_video_monitors();
        for (int k = 0; k < module_count && k < kModuleSlots; ++k)
            if (equal_no_case(module_table[k].displayName, kClipViewName)) load_module(k);
    }
    // The settings below are taken over even when the monitor could not be loaded; only its window
    // is then not opened.
    const bool loaded = module_loaded(kClipViewName) != 0;
    clipviewVOffset_smpte = c.vOffsetSmpte;
    clipviewVOffset_ms = c.vOffsetMs;
    clipviewShowtbar = c.showTitleBar;
    clipviewFollow = c.follow;
    clipviewWindowLeft = c.windowLeft;
    clipviewWindowTop = c.windowTop;
    std::memcpy(&clipviewSizeFactor, c.sizeFactorBits, sizeof(double));
    // The stored name need not end with a zero: the copy always does.
    copy_text_n(clipviewFileName, c.fileName, sizeof c.fileName);
    // Opened after the settings are in place, since the module reads them directly from these
    // variables.
    if (loaded) open_module_window(kVideoWindowKey, kVideoWindowKey, nullptr);
    if (module_shell.video_settings_changed != nullptr) module_shell.video_settings_changed();
    return 1;
}
