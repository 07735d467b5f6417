/*
 * Finds the language module, checks its version and hands out its texts by number. Once
 * load_language_module has set the module and its resources, each accessor fills its slot in
 * g_blocks at first use: the texts are counted, memory is allocated to fit, and they are read a
 * second time into one pool. Returned pointers lead into that pool and end with the block.
 * release_language_texts drops the blocks before the module, while the tempo-track block has a
 * release of its own. The version functions at the end also serve other files that must match the
 * program.
 */
#include "shell/start/texts.h"

#include "song/files/file_stream.h"

#include <cstdio>
#include <cstring>
#include <string>
#include "framework/core/message_box.h"
#include "platform/base/files.h"
#include "platform/base/system.h"
#include "platform/res/text_table.h"
#include "platform/win/dialogs/message_box.h"
#include "services/files.h"
#include "shell/windows/message_boxes.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "services/memory.h"

namespace {

plat::ModuleRef g_language_module;
plat::res::Container g_language_resources;
// Keeps the locale from being read again until release_language_texts resets it.
bool g_locale_read = false;
int16_t g_locale_language = 0;
int16_t g_title_suffix_language = 0;
// Points into the pool of the common block, so it must be reset whenever that block is freed.
const char* g_common_text_17 = "";

struct BlockSlot {
    int32_t first;
    // Null before the first use, after a failed load and after a release; each of these makes the
    // next access try to load.
    TextBlock* block;
};
// The program's blocks; the tempo-track block is the eighth.
BlockSlot g_blocks[] = {
    {kCommonTexts, nullptr},    {kTrackTexts, nullptr},      {kMidiEditorTexts, nullptr},
    {kSetupTexts, nullptr},     {kScoreTexts, nullptr},      {kShellTexts, nullptr},
    {kSongTexts, nullptr},      {kTempoTrackTexts, nullptr}, {kAudioFileTexts, nullptr},
    {kAudioSystemTexts, nullptr},
};

// A block that cannot be loaded gives the empty text here, before block_text could answer with its
// marker. Nothing records the failure, so the next call tries again.
const char* slot_text(BlockSlot& slot, int32_t n)
{
    if (slot.block == nullptr)
        slot.block = load_text_block(slot.first);
    if (slot.block == nullptr)
        return "";
    return block_text(slot.block, n);
}

// Codes without a case get the English module. That includes 4 and 18, for which
// load_language_module still adds a suffix to the title.
const char* extension_of(int16_t language)
{
    switch (language) {
    case 7: return "deu";
    case 10: return "esp";
    case 12: return "fra";
    case 17: return "jpn";
    default: return "eng";
    }
}

// The program file's folder, then the first 12 characters of its name cut after the last
// '.', then the language code.
std::string language_module_path(const char* extension)
{
    char file[kSongPathLength + 1];
    module_file_name(file, sizeof file);
    const std::string program = file;
    const size_t slash = program.find_last_of("\\/:");
    const std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
    // The cut to 12 characters comes before the search for the dot: "lumisel.exe" gives
    // "lumisel.eng", but "longprogram1.exe" is cut to "longprogram1", has no dot left and gives
    // "longprogram1eng".
    std::string name = (slash == std::string::npos ? program : program.substr(slash + 1)).substr(0, 12);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot + 1);
    return folder + name + extension;
}

// " %d.%d%d": major, minor and the high 16 bits of the least significant word.
std::string version_text(const uint32_t version[2])
{
    // Minor and third number run together: 5, 1 and 2 show as " 5.12".
    char text[48];
    std::snprintf(text, sizeof text, " %d.%d%d", int(version[0] >> 16), int(version[0] & 0xFFFF),
                  int(version[1] >> 16));
    return text;
}

// Lets load_versioned_library stay silent about a file that cannot be opened instead of reporting
// a mismatch.
bool readable(const char* path)
{
    const plat::fs::FileRef file = plat::fs::file_open(path, plat::fs::AccessRead, plat::fs::ShareRead,
                                                       plat::fs::Disposition::OpenExisting);
    if (!file)
        return false;
    plat::fs::file_close(file);
    return true;
}

bool read_version(const plat::VersionRecord& record, int which, uint32_t out[2])
{
    const plat::FixedFileInfo& fixed = record.fixed();
    out[0] = which == 0 ? fixed.file_ms : fixed.product_ms;
    out[1] = which == 0 ? fixed.file_ls : fixed.product_ls;
    return true;
}

bool program_version(int which, uint32_t out[2])
{
    plat::VersionRecord record;
    if (plat::VersionRecord::of_module(plat::program_module(), &record) != plat::ModuleStatus::Ok)
        return false;
    return read_version(record, which, out);
}

}  // namespace

plat::ModuleRef language_module() { return g_language_module; }
int16_t locale_language() { return g_locale_language; }
int16_t title_suffix_language() { return g_title_suffix_language; }
const char* kept_common_text_17() { return g_common_text_17; }

int16_t load_language_module()
{
    if (!g_locale_read) {
        // The low byte is the primary language: locale 0x0407 gives 7, whatever the country in the
        // upper part.
        g_locale_language = int16_t(plat::sys::thread_locale() & 0xFF);
        g_locale_read = true;
    }
    std::string path = language_module_path(extension_of(g_locale_language));
    // The language module holds resources only: it is loaded as data on every system.
    plat::ModuleRef module = load_versioned_library(path.c_str(), true, true);
    // The suffix is added only when this first load succeeds. A Japanese locale that falls back to
    // English keeps the plain title.
    if (module) {
        const char* suffix = g_locale_language == 4    ? "-C"
                             : g_locale_language == 17 ? "-J"
                             : g_locale_language == 18 ? "-K"
                                                       : nullptr;
        if (suffix != nullptr) {
            set_program_title((program_title() + suffix).c_str());
            g_title_suffix_language = g_locale_language;
        }
    } else {
        path = language_module_path("eng");
        module = load_versioned_library(path.c_str(), true, true);
        if (!module) {
            char text[600];
            std::snprintf(text, sizeof text, "Could not load\r\n%s\r\nPlease reinstall your Lumora version.\n",
                          path.c_str());
            show_warning(text);
            return 0;
        }
    }
    // Must be set before common_text(17) below, because load_text_block answers null without a
    // module. Failing to get the resources does not fail the load: the container is emptied and
    // the answer is still 1.
    g_language_module = module;
    if (plat::module_resources(module, &g_language_resources) != plat::ModuleStatus::Ok)
        g_language_resources = {};
    g_common_text_17 = common_text(17);
    set_wait_cursor();
    return 1;
}

void release_language_texts()
{
    for (BlockSlot& slot : g_blocks) {
        // This block is left to free_tempo_track_texts. While no module is loaded, block_text
        // answers the marker for it even though its memory is still there.
        if (slot.first == kTempoTrackTexts)
            continue;
        free_text_block(slot.block);
        slot.block = nullptr;
    }
    // The old pointer led into the common block's pool, freed just above.
    g_common_text_17 = "";
    // The resources are let go before the module they came from is freed.
    g_language_resources = {};
    // The next load reads the locale again (the program loads once; tests load again).
    g_locale_read = false;
    g_title_suffix_language = 0;
    if (g_language_module)
        plat::free_module(g_language_module);
    g_language_module = {};
}

void count_block_texts(int32_t first, int32_t* count, int32_t* pool_size)
{
    *count = 0;
    *pool_size = 0;
    char text[kTextRoom + 1];
    for (int32_t n = first; n <= int32_t(plat::res::kMaxTextId); ++n) {
        const int length = plat::res::load_string(g_language_resources, uint32_t(n), text, sizeof text);
        // An empty text ends the block just as a missing one does. Lengths 3 and 5 followed by
        // nothing give count 2 and pool size 4 + 6 = 10.
        if (length == 0)
            break;
        ++*count;
        *pool_size += length + 1;
    }
}

TextBlock* load_text_block(int32_t first)
{
    if (!g_language_module || first < 1)
        return nullptr;
    int32_t count = 0;
    int32_t pool_size = 0;
    count_block_texts(first, &count, &pool_size);
    if (count == 0)
        return nullptr;
    auto* block = static_cast<TextBlock*>(Malloc(int32_t(sizeof(TextBlock))));
    auto** texts = static_cast<char**>(Malloc(int32_t(sizeof(char*)) * count));
    auto* pool = static_cast<char*>(Malloc(pool_size + 1));
    // Either all three allocations succeed or the block counts as not loaded.
    if (block == nullptr || texts == nullptr || pool == nullptr) {
        Mfree(block);
        Mfree(texts);
        Mfree(pool);
        return nullptr;
    }
    block->pool = pool;
    block->base = int16_t(first - 1);
    block->count = uint16_t(count);
    block->texts = texts;
    char* cursor = pool;
    // Follows the cursor down the pool: with lengths 3 and 5 it goes 11, 7, 1.
    int32_t room = pool_size + 1;
    for (int32_t i = 0; i < count; ++i) {
        // The room left bounds every copy, so a text that grew since counting cannot overrun.
        const int length = plat::res::load_string(g_language_resources, uint32_t(first + i), cursor,
                                                  room < kTextRoom + 1 ? room : kTextRoom + 1);
        texts[i] = cursor;
        cursor += length + 1;
        room -= length + 1;
    }
    return block;
}

void free_text_block(TextBlock* block)
{
    if (block == nullptr)
        return;
    Mfree(block->pool);
    Mfree(block->texts);
    Mfree(block);
}

const char* block_text(const TextBlock* block, int32_t n)
{
    // Number 0 is the empty text even without a module or block, so it can stand for "no text".
    if (!g_language_module || block == nullptr || n == 0)
        return n == 0 ? "" : kMissingText;
    // Counts from 1 within the block. The shell block has base 10240, so 10241 gives d = 1 and
    // texts[0], and d equal to count is still the last valid text.
    const int32_t d = n - block->base;
    if (d < 0 || d > block->count)
        return kMissingText;
    if (d == 0)
        return "";
    return block->texts[d - 1];
}

// The indexes in these accessors follow the order of g_blocks; moving a row there means changing
// the index here.
const char* common_text(int32_t n) { return slot_text(g_blocks[0], n); }
const char* track_text(int32_t n) { return slot_text(g_blocks[1], n); }
const char* midi_editor_text(int32_t n) { return slot_text(g_blocks[2], n); }
const char* setup_text(int32_t n) { return slot_text(g_blocks[3], n); }
const char* score_text(int32_t n) { return slot_text(g_blocks[4], n); }
const char* shell_text(int32_t n) { return slot_text(g_blocks[5], n); }
const char* song_text(int32_t n) { return slot_text(g_blocks[6], n); }
const char* tempo_track_text(int32_t n) { return slot_text(g_blocks[7], n); }
const char* audio_file_text(int32_t n) { return slot_text(g_blocks[8], n); }
const char* audio_system_text(int32_t n) { return slot_text(g_blocks[9], n); }

// Pointers handed out from this block become invalid, so callers must not keep them across this
// call.
void free_kept_block(int32_t first)
{
    for (BlockSlot& slot : g_blocks) {
        if (slot.first == first) {
            free_text_block(slot.block);
            slot.block = nullptr;
        }
    }
}

void free_tempo_track_texts() { free_kept_block(kTempoTrackTexts); }
void free_setup_texts() { free_kept_block(kSetupTexts); }
void free_score_texts() { free_kept_block(kScoreTexts); }

void resolve_text_ids(TextLookup lookup, const char** table)
{
    for (; *table != nullptr; ++table) {
        // Windows maps no memory below 0x10000, so such a value cannot be a real pointer. Resolved
        // entries are left alone by a second pass, but they point into the block, which must stay
        // loaded as long as the table is used.
        const auto value = reinterpret_cast<uintptr_t>(*table);
        if (value < 0x10000)
            *table = lookup(int32_t(value));
    }
}

plat::ModuleRef load_versioned_library(const char* path, bool load, bool as_data_file)
{
    // Fails for a missing file, which ends the call without a box. On success it also clears
    // attributes such as read-only from the file.
    if (!plat::fs::set_attributes(path, plat::fs::AttrNormal))
        return {};
    uint32_t program[2];
    if (!program_product_version(program))
        return {};
    // Stays zero when the file has no version record, and the box then shows " 0.00".
    uint32_t file[2] = {0, 0};
    const bool has_version = file_version_of(path, 1, file);
    // The first word holds major and minor, so 5.1.2 fits a program 5.1.9 while 5.2.0 does not.
    if (has_version && file[0] == program[0]) {
        if (!load)
            return kVersionAccepted;
        return plat::load_module(path, as_data_file ? plat::LoadAs::Data : plat::LoadAs::Code);
    }
    if (readable(path)) {
        const std::string text = std::string("Product Version mismatch.\n") + path + "\nVersion" + version_text(file);
        uint32_t own[2] = {0, 0};
        program_file_version(own);
        const std::string caption = program_title() + version_text(own);
        plat::win::message_box({}, text, caption, plat::win::Mb::IconExclamation | plat::win::Mb::SystemModal);
    }
    return {};
}

bool file_version_of(const char* file, int which, uint32_t out[2])
{
    plat::VersionRecord record;
    if (plat::VersionRecord::read(file, &record) != plat::ModuleStatus::Ok)
        return false;
    return read_version(record, which, out);
}

bool program_file_version(uint32_t out[2]) { return program_version(0, out); }
bool program_product_version(uint32_t out[2]) { return program_version(1, out); }

char decimal_separator()
{
    const std::string& decimal = plat::sys::locale_formats().decimal;
    return decimal.empty() ? ',' : decimal[0];
}
