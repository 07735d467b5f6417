// Fuzz target of the resource files: the input is a file as a module or language module
// holds it (a plain LRES container or an ELF64 module with its ".lres" section), opened through
// open_resource_file and read_version_info as the loader opens one; then every payload of the
// container goes through every payload decoder whatever its type, the lookups callers use run
// over it, and the version record is read the way a version query reads it. Refusals are fine;
// crashes, hangs and sanitizer reports are not.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/module.h"
#include "platform/res/accelerators.h"
#include "platform/res/dialog_template.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"
#include "platform/res/lres.h"
#include "platform/res/menu.h"
#include "platform/res/module_resources.h"
#include "platform/res/ordinal_table.h"
#include "platform/res/text_table.h"
#include "platform/res/version_info.h"

namespace res = plat::res;

namespace {

// The input's file: one per process, so that parallel fuzzing jobs do not share it; removed
// at exit.
struct ScratchFile {
    std::string path;
    ScratchFile() {
        path = fuzz_folder::base() + "/lres-fuzz-" + std::to_string(getpid()) + ".dll";
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

const std::string& scratch_file() {
    static const ScratchFile file;
    return file.path;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The answers of a version record, as a version query reads them.
void query_version(const res::VersionInfo& info) {
    const plat::VersionRecord record = plat::VersionRecord::from_info(info);
    const void* data = nullptr;
    uint32_t bytes = 0;
    record.query("\\", &data, &bytes);
    record.query("\\VarFileInfo\\Translation", &data, &bytes);
    for (const res::VersionStringTable& t : info.tables) {
        char lang[9];
        std::snprintf(lang, sizeof lang, "%08X", t.translation);
        for (const auto& [key, value] : t.strings) {
            const std::string path = std::string("\\StringFileInfo\\") + lang + "\\" + key;
            record.query(path, &data, &bytes);
        }
    }
}

void exercise(const res::Container& c) {
    for (const res::Entry& e : c.entries()) {
        res::decode_text_bucket(e.data);
        res::decode_menu(e.data);
        res::decode_accelerators(e.data);
        if (auto d = res::decode_dialog(e.data)) res::dialog_base_units(*d);
        res::parse_dib(e.data);
        res::DibReading how;
        how.core_header = true;
        how.palette_indices = true;
        res::parse_dib(e.data, how);
        res::decode_icon_image(e.data, false);
        res::decode_icon_image(e.data, true);
        res::decode_group(e.data, false);
        res::decode_group(e.data, true);
        if (auto v = res::decode_version(e.data)) query_version(*v);
        res::decode_ordinals(e.data);
        // the lookups by this entry's name, in its language
        res::load_menu(c, e.name, e.language);
        res::load_accelerators(c, e.name, e.language);
        res::load_dialog(c, e.name, e.language);
        res::load_bitmap(c, e.name, e.language);
        res::load_icon(c, e.name, 32, e.language);
        res::load_cursor(c, e.name, 32, e.language);
        if (e.type == res::ResType::String && e.name.is_number() && e.name.number() > 0) {
            const uint32_t first = uint32_t(e.name.number() - 1) * res::kTextsPerBucket;
            char buffer[64];
            res::load_string(c, first + 1, buffer, sizeof buffer, e.language);
            res::read_text_block(c, first, e.language);
        }
    }
    if (auto table = res::load_ordinals(c)) res::symbol_of_ordinal(*table, 1);
    res::VersionInfo info;
    if (res::load_version(c, &info) == res::Status::Ok) query_version(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20) || !write_file(scratch_file(), data, size)) return 0;
    res::Container c;
    if (res::open_resource_file(scratch_file(), &c) == res::Status::Ok) exercise(c);
    res::VersionInfo info;
    if (res::read_version_info(scratch_file(), &info) == res::Status::Ok) query_version(info);
    // the same bytes as a container held in memory, as a module's mapped section is
    if (res::Container::from_view({data, size}, &c) == res::Status::Ok) exercise(c);
    return 0;
}
