/*
 * Scans folders for LADSPA plug-in libraries and mirrors their plug-ins into the registry as
 * filter classes. sync_registry drives it: a library is loaded, its descriptors are checked and
 * copied by describe_plugin, and write_filter stores the result under an id from class_id_for.
 * Entries whose id did not turn up in the pass are then removed. Loading runs foreign code in this
 * process, so a "Probing" value naming the library is set before the load and cleared after the
 * unload. A value left over from an earlier run puts that library on the "Skipped" list until its
 * file changes.
 */
#include "platform/media/filters/ladspa_bridge.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>

#include "platform/registry/registry.h"

namespace plat::filters {

namespace {

using plat::Error;
namespace reg = plat::reg;

// A name from outside: at most `limit` bytes up to its terminator, control bytes and
// backslashes (the registry's path separator) replaced, outer spaces dropped.
std::string clean_name(const char* text, size_t limit)
{
    // Null gives an empty text, and so does one of only spaces or control bytes. The limit applies
    // before trimming, so leading spaces use up part of it. A tab, then `A\B`, then a space
    // becomes `A/B`.
    if (text == nullptr) return {};
    std::string s(text, strnlen(text, limit));
    for (char& c : s) {
        // Unsigned, so that bytes from 0x80 up (UTF-8, Latin-1) pass unchanged; as a signed char
        // they would be negative and count as control bytes.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
        else if (c == '\\') c = '/';
    }
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The caller passes the starting state, so one hash can seed another. The multiplication wraps
// modulo 2^64 by design. Class ids are built from this, so a change here gives the plug-ins new
// ids.
uint64_t fnv1a(std::string_view s, uint64_t h)
{
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

bool ok(Error e) { return e == Error::Success; }

// Registry names compare without regard to case.
std::string reg_key_form(std::string s)
{
    // The cast is needed because toupper is undefined for negative values other than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Identifies a file's state by size and modification time: 4096 bytes changed at second 1700000000
// plus 5 ns gives "4096:1700000000.000000005". Empty when the file cannot be examined.
std::string file_stamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%lld.%09ld", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return text;
}

std::optional<std::string> read_text(reg::KeyRef key, std::string_view name)
{
    char data[1024] = {};
    // One byte is held back, so the zero-filled buffer still ends in a terminator after a
    // full-length read.
    uint32_t size = sizeof data - 1;
    reg::Type type = reg::Type::None;
    if (!ok(reg::query(key, name, &type, data, &size)) || type != reg::Type::Text) return std::nullopt;
    return std::string(data, strnlen(data, size));
}

void set_text(reg::KeyRef key, std::string_view name, const std::string& text)
{
    // The terminator is stored with the text; read_text cuts it off again with strnlen.
    reg::set(key, name, reg::Type::Text, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// Deletes a key and everything below it.
void delete_tree(reg::KeyRef parent, const std::string& path)
{
    reg::KeyRef key;
    if (!ok(reg::open(parent, path, reg::Access::ReadWrite, &key))) return;
    std::string child;
    // Index 0 is asked for each time, since deleting a child moves the next one into its place. A
    // child that survives would come back forever, hence the check that ends the loop.
    while (ok(reg::enum_subkey(key, 0, &child))) {
        delete_tree(key, child);
        reg::KeyRef still;
        if (ok(reg::open(key, child, reg::Access::Read, &still))) {  // could not be deleted
            reg::close(still);
            break;
        }
    }
    reg::close(key);
    reg::delete_key(parent, path);
}

// The libraries of the folders, sorted per folder, each host path once.
std::vector<std::string> libraries_on(std::string_view folders)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    size_t start = 0;
    // With "a::b" the parts are "a", an empty one that is skipped, and "b". The last part sets
    // start to size + 1, which ends the loop.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string_view::npos) end = folders.size();
        std::string folder(folders.substr(start, end - start));
        start = end + 1;
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) continue;
        std::vector<std::string> here;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) here.push_back(folder + name);
        }
        ::closedir(dir);
        // readdir promises no order. Sorting fixes which library comes first, and so which one
        // wins when two offer the same class id.
        std::sort(here.begin(), here.end());
        for (auto& p : here)
            if (seen.insert(p).second) out.push_back(std::move(p));
    }
    return out;
}

// Moves a probe that never finished (the process died in it) to the skipped list.
void note_crashed_probe(reg::KeyRef bridge)
{
    const auto probing = read_text(bridge, "Probing");
    if (!probing) return;
    // The last bar is the separator: a path may contain one, a stamp never does.
    // "/x/a|b.so|10:5.000000000" splits into "/x/a|b.so" and its stamp.
    const size_t bar = probing->rfind('|');
    if (bar != std::string::npos) {
        reg::KeyRef skipped;
        if (ok(reg::create(bridge, "Skipped", reg::Access::ReadWrite, &skipped))) {
            set_text(skipped, probing->substr(0, bar), probing->substr(bar + 1));
            reg::close(skipped);
        }
    }
    reg::delete_value(bridge, "Probing");
}

// True while the file still has the stamp it had when its probe failed to finish. A different
// stamp drops the note, so a replaced library gets a new chance.
bool skipped_after_crash(reg::KeyRef bridge, const std::string& path, const std::string& stamp)
{
    reg::KeyRef skipped;
    if (!ok(reg::open(bridge, "Skipped", reg::Access::ReadWrite, &skipped))) return false;
    const auto noted = read_text(skipped, path);
    bool skip = false;
    if (noted) {
        skip = *noted == stamp;
        if (!skip) reg::delete_value(skipped, path);  // the file changed: try it again
    }
    reg::close(skipped);
    return skip;
}

}  // namespace

// Gives nothing for a descriptor that cannot be registered: no usable label, too many ports,
// missing port tables or a port of contradictory kind. One bad port rejects the whole plug-in.
// Control ports are checked but make no pin.
std::optional<BridgePlugin> describe_plugin(const LADSPA_Descriptor* d)
{
    if (d == nullptr) return std::nullopt;
    BridgePlugin p;
    p.label = clean_name(d->Label, kMaxName);
    if (p.label.empty()) return std::nullopt;
    p.name = clean_name(d->Name, kMaxName);
    if (p.name.empty()) p.name = p.label;
    const unsigned long ports = d->PortCount;
    if (ports > kMaxPorts) return std::nullopt;
    if (ports > 0 && (d->PortDescriptors == nullptr || d->PortNames == nullptr)) return std::nullopt;
    std::set<std::string> taken;
    for (unsigned long i = 0; i < ports; ++i) {
        const LADSPA_PortDescriptor kind = d->PortDescriptors[i];
        // Exactly one of input and output must be set; both or neither makes the two sides equal.
        // The next line asks the same of audio and control.
        if ((LADSPA_IS_PORT_INPUT(kind) != 0) == (LADSPA_IS_PORT_OUTPUT(kind) != 0)) return std::nullopt;
        if ((LADSPA_IS_PORT_AUDIO(kind) != 0) == (LADSPA_IS_PORT_CONTROL(kind) != 0)) return std::nullopt;
        if (!LADSPA_IS_PORT_AUDIO(kind)) continue;
        std::string name = clean_name(d->PortNames[i], kMaxPinName);
        // The number counts control ports too, so the first audio port may be called "Port 3".
        if (name.empty()) name = "Port " + std::to_string(i + 1);
        // Pins are keys by name: a repeated name gets the port number.
        std::string key = name;
        // The suffix is a counter from 2, not the port's index, and case is ignored: "In", "in",
        // "IN" become "In", "in (2)", "IN (3)".
        for (int n = 2; taken.count(reg_key_form(key)); ++n) key = name + " (" + std::to_string(n) + ")";
        taken.insert(reg_key_form(key));
        p.pins.push_back({key, LADSPA_IS_PORT_OUTPUT(kind) != 0});
    }
    p.classId = class_id_for(d->UniqueID, p.label);
    return p;
}

// The same unique id and label give the same class id on every run, whatever the library's path,
// so a moved plug-in keeps its entry. The second hash starts from the first to supply the
// remaining bits.
std::string class_id_for(unsigned long unique_id, std::string_view label)
{
    const std::string seed = "ladspa:" + std::to_string(unique_id) + ":" + std::string(label);
    const uint64_t a = fnv1a(seed, 0xCBF29CE484222325ull);
    const uint64_t b = fnv1a(seed, a ^ 0x9E3779B97F4A7C15ull);
    // Laid out as a name-based identifier: version 5, variant 10.
    const uint32_t d1 = uint32_t(a >> 32);
    // Bits 12 to 15 of the first hash are left out; the version digit takes their place, so the
    // third group runs from 5000 to 5FFF.
    const uint16_t d2 = uint16_t(a >> 16);
    const uint16_t d3 = uint16_t((a & 0x0FFF) | 0x5000);
    const uint8_t c0 = uint8_t(((b >> 56) & 0x3F) | 0x80);
    char text[40];
    // Braces and upper-case digits are part of the id: it serves as a key name, and sync_registry
    // compares it exactly. The text is 38 characters plus the terminator.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%012llX}", d1, d2, d3, c0, unsigned(uint8_t(b >> 48)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

std::string search_path()
{
    // A variable that is set but empty counts as unset.
    const char* env = std::getenv("LADSPA_PATH");
    return env != nullptr && *env != '\0' ? std::string(env) : std::string("/usr/lib/ladspa");
}

bool write_filter(const BridgePlugin& plugin, std::string_view library)
{
    const std::string clsid = "CLSID\\" + plugin.classId;
    reg::KeyRef filter, cls, pins;
    if (!ok(reg::create(reg::classes_root, "Filter\\" + plugin.classId, reg::Access::ReadWrite, &filter))) return false;
    reg::close(filter);
    if (!ok(reg::create(reg::classes_root, clsid, reg::Access::ReadWrite, &cls))) return false;
    set_text(cls, "", plugin.name);
    set_text(cls, kLibraryValue, std::string(library));
    set_text(cls, kLabelValue, plugin.label);
    reg::close(cls);
    // The filter runtime serves the class.
    reg::KeyRef server;
    if (ok(reg::create(reg::classes_root, clsid + "\\InprocServer32", reg::Access::ReadWrite, &server))) {
        set_text(server, "", kFilterServer);
        set_text(server, "ThreadingModel", "Both");
        reg::close(server);
    }
    // Pins are rebuilt from nothing, so that ones the plug-in no longer has do not linger.
    delete_tree(reg::classes_root, clsid + "\\Pins");
    if (!ok(reg::create(reg::classes_root, clsid + "\\Pins", reg::Access::ReadWrite, &pins))) return false;
    bool all = true;
    for (const BridgePin& pin : plugin.pins) {
        reg::KeyRef k;
        // A pin that fails does not stop the others; the result then reports the filter as
        // incomplete.
        if (!ok(reg::create(pins, pin.name, reg::Access::ReadWrite, &k))) {
            all = false;
            continue;
        }
        const uint32_t direction = pin.output ? 1 : 0;
        reg::set(k, "Direction", reg::Type::Dword, &direction, sizeof direction);
        reg::KeyRef type;
        if (ok(reg::create(k, std::string("Types\\") + kAudioMajorType, reg::Access::ReadWrite, &type))) reg::close(type);
        else all = false;
        reg::close(k);
    }
    reg::close(pins);
    return all;
}

void remove_filter(std::string_view class_id)
{
    delete_tree(reg::classes_root, "CLSID\\" + std::string(class_id));
    // A plain delete is enough here, since write_filter puts nothing below this key.
    reg::delete_key(reg::classes_root, "Filter\\" + std::string(class_id));
}

SyncResult sync_registry(std::string_view folders)
{
    SyncResult result;
    reg::KeyRef bridge;
    // Without the bridge key the scan still runs, but with no crash marks and no skipping.
    const bool haveBridge = ok(reg::create(reg::local_machine, kBridgeKey, reg::Access::ReadWrite, &bridge));
    if (haveBridge) note_crashed_probe(bridge);

    std::set<std::string> found;
    for (const std::string& path : libraries_on(folders)) {
        const std::string stamp = file_stamp(path);
        if (haveBridge && skipped_after_crash(bridge, path, stamp)) {
            ++result.skipped;
            continue;
        }
        // Written through before the library is loaded, so a crash in it is known at the next start.
        if (haveBridge) set_text(bridge, "Probing", path + "|" + stamp);
        // The library's filters and the mark's removal are written in one go: a write formats
        // and syncs the whole store, and a few dozen plug-ins make a thousand changes.
        reg::WriteBatch batch;
        // RTLD_NOW makes a library with unresolved functions fail here rather than in a later
        // call. RTLD_LOCAL keeps its symbols, such as the entry point all these libraries share,
        // out of the lookup of others.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = library != nullptr
                               ? reinterpret_cast<LADSPA_Descriptor_Function>(::dlsym(library, "ladspa_descriptor"))
                               : nullptr;
        if (entry == nullptr) {
            ++result.skipped;
        } else {
            ++result.libraries;
            // Descriptors are asked for by rising index until null; the cap ends the loop for a
            // library that never returns it.
            for (unsigned long i = 0; i < kMaxDescriptors; ++i) {
                const LADSPA_Descriptor* d = entry(i);
                if (d == nullptr) break;
                auto plugin = describe_plugin(d);
                // The first plug-in with an id wins. The id is noted before writing, so a failed
                // write does not make the cleanup below remove an existing entry.
                if (!plugin || !found.insert(plugin->classId).second) continue;
                if (write_filter(*plugin, path)) ++result.plugins;
            }
        }
        // Descriptors point into the library, so they must not be used after this. The mark goes
        // only afterwards, which covers a crash during unloading too.
        if (library != nullptr) ::dlclose(library);
        if (haveBridge) reg::delete_value(bridge, "Probing");
    }
    if (haveBridge) reg::close(bridge);

    // Our entries whose plug-in is gone; first collect, since deleting shifts the indexes.
    std::vector<std::string> gone;
    reg::KeyRef filters;
    if (ok(reg::open(reg::classes_root, "Filter", reg::Access::Read, &filters))) {
        std::string id;
        for (uint32_t i = 0; ok(reg::enum_subkey(filters, i, &id)); ++i) {
            // Libraries that were skipped or failed to load added no ids, so their earlier entries
            // count as gone unless another library supplied the same id.
            if (found.count(id)) continue;
            reg::KeyRef cls;
            if (!ok(reg::open(reg::classes_root, "CLSID\\" + id, reg::Access::Read, &cls))) continue;
            // The library value marks an entry as written by write_filter; filters without it are
            // left alone.
            if (read_text(cls, kLibraryValue)) gone.push_back(id);
            reg::close(cls);
        }
        reg::close(filters);
    }
    reg::WriteBatch batch;
    for (const std::string& id : gone) remove_filter(id);
    batch.end();
    result.removed = static_cast<int>(gone.size());
    return result;
}

}  // namespace plat::filters
