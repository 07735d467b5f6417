/*
 * Builds and serves one linked list that holds both what a scan found and what is currently
 * loaded. scanPlugins fills it from two folder trees and the DirectX filters, then refreshCache
 * settles each library from the registry or by a probe, which loads it once, stores its record and
 * unloads it again. loadPlugin leaves the scan entry in place and appends a copy with its own key,
 * so loaded entries stand behind the scanned ones. scanPlugins restarts the counters without
 * clearing list_, so the list must be empty before it runs, as unloadAllPlugins leaves it.
 */
#include "mixer/plugin_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "mixer/dx_filters.h"
#include "mixer/effect_host.h"
#include "platform/base/files.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = plat::reg;

constexpr const char* kCacheKey = "Software\\ORB\\ORBPlugins";
constexpr const char* kSharedFolderKey = "Software\\ORB";
constexpr const char* kSharedFolderValue = "ORBPluginsPath";
constexpr const char* kWrapperLibrary = "Filterhost.Dll";
constexpr const char* kWaveEditorLibrary = "Ondeline.Dll";
constexpr const char* kRefusedValue = "Refused";

// Truncates to size - 1 characters and always terminates when there is room; a null text becomes
// an empty one.
void copy_text(char* out, uint32_t size, const char* text)
{
    if (size == 0) return;
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

std::string cache_path(const char* subkey) { return std::string(kCacheKey) + "\\" + subkey; }

// The "<name> <size>" key of an entry.
std::string config_key(const PluginListEntry& e) { return std::string(e.name) + " " + std::to_string(e.fileSize); }

// Shifting the bytes out fixes the stored order as little-endian whatever the machine: 48 is
// written as 30 00 00 00 in hex.
void put32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t get32(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24; }

bool ends_with_dll(const std::string& name)
{
    // A file called just ".dll" does not count, since it would leave an empty plug-in name.
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0;
}

}  // namespace

void encode_cache_record(const PluginCacheRecord& r, uint8_t out[kPluginCacheRecordBytes])
{
    // The position in this array is the stored position, four bytes each, so the order has to
    // match decode_cache_record, where the file time sits at bytes 40 and 44.
    const int32_t fields[] = {r.size,    r.plugKind, r.zero,    r.programs, r.parameters,         r.inputs,
                              r.outputs, r.flags,    r.uniqueId, r.version, int32_t(r.fileTimeLow), int32_t(r.fileTimeHigh)};
    for (size_t i = 0; i < 12; ++i) put32(out + 4 * i, uint32_t(fields[i]));
}

std::optional<PluginCacheRecord> decode_cache_record(const uint8_t* bytes, uint32_t size)
{
    // The length is checked twice, as the size of the value and as the record's own first word;
    // the test order keeps get32 from reading a value that is too short.
    if (bytes == nullptr || size != kPluginCacheRecordBytes || get32(bytes) != kPluginCacheRecordBytes) return {};
    PluginCacheRecord r;
    int32_t* fields[] = {&r.size,    &r.plugKind, &r.zero,     &r.programs, &r.parameters, &r.inputs,
                         &r.outputs, &r.flags,    &r.uniqueId, &r.version};
    for (size_t i = 0; i < 10; ++i) *fields[i] = int32_t(get32(bytes + 4 * i));
    r.fileTimeLow = get32(bytes + 40);
    r.fileTimeHigh = get32(bytes + 44);
    if (r.programs < 0 || r.parameters < 0 || r.inputs < 0 || r.outputs < 0) return {};
    return r;
}

// Reads a value as terminated text. When the key cannot be opened the buffer is left untouched,
// and when only the query fails it is made empty, so callers must go by the result.
bool cache_read_value(const char* subkey, const char* valueName, char* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0) return false;
    reg::KeyRef key;
    if (reg::open(reg::local_machine, cache_path(subkey), reg::Access::Read, &key) != plat::Error::Success)
        return false;
    // A stored text need not end: the room for the terminator is kept back.
    std::memset(buffer, 0, length);
    uint32_t size = length - 1;
    const bool ok = reg::query(key, valueName, nullptr, buffer, &size) == plat::Error::Success;
    reg::close(key);
    if (!ok) buffer[0] = 0;
    return ok;
}

int32_t readPluginCacheNumber(const char* subkey, const char* valueName, int32_t fallback)
{
    char text[51];
    int32_t n = 0;
    // Text without a leading number counts as missing and gives the fallback too, so a caller can
    // pass -1 to recognise both cases.
    if (!cache_read_value(subkey, valueName, text, sizeof text) || std::sscanf(text, "%d", &n) != 1) return fallback;
    return n;
}

void readPluginCacheValue(const char* subkey, const char* valueName, const char* fallback, char* buffer,
                         uint32_t length)
{
    if (!cache_read_value(subkey, valueName, buffer, length)) copy_text(buffer, length, fallback);
}

int32_t cache_read_binary(const char* subkey, const char* valueName, void* data, uint32_t length)
{
    reg::KeyRef key;
    if (reg::open(reg::local_machine, cache_path(subkey), reg::Access::Read, &key) != plat::Error::Success)
        return -1;
    uint32_t size = length;
    const bool ok = reg::query(key, valueName, nullptr, data, &size) == plat::Error::Success;
    reg::close(key);
    // The stored size is returned so that the caller can reject a value of another length, as
    // refreshCache does with its 8-byte file time.
    return ok ? int32_t(size) : -1;
}

bool cache_has_config(const char* subkey)
{
    reg::KeyRef key;
    if (reg::open(reg::local_machine, cache_path(subkey), reg::Access::Read, &key) != plat::Error::Success)
        return false;
    uint32_t size = 0;
    // No buffer is passed: only the presence of the value is tested, and its bytes are not decoded
    // here.
    const bool ok = reg::query(key, "Config", nullptr, nullptr, &size) == plat::Error::Success;
    reg::close(key);
    return ok;
}

bool cache_write_value(const char* subkey, const char* valueName, const void* data, uint32_t length, uint32_t type)
{
    reg::KeyRef key;
    if (reg::create(reg::local_machine, cache_path(subkey), reg::Access::ReadWrite, &key) != plat::Error::Success)
        return false;
    const bool ok = reg::set(key, valueName, reg::Type(type), data, length) == plat::Error::Success;
    reg::close(key);
    return ok;
}

bool cache_write_text(const char* subkey, const char* valueName, const char* text)
{
    // The length leaves out the terminator, which is why the readers keep a byte back for it.
    return cache_write_value(subkey, valueName, text, uint32_t(std::strlen(text)), uint32_t(reg::Type::Text));
}

bool cache_write_binary(const char* subkey, const char* valueName, uint32_t length, const void* data)
{
    return cache_write_value(subkey, valueName, data, length, uint32_t(reg::Type::Binary));
}

bool cache_delete_value(const char* subkey, const char* valueName)
{
    reg::KeyRef key;
    if (reg::open(reg::local_machine, cache_path(subkey), reg::Access::ReadWrite, &key) != plat::Error::Success)
        return false;
    const bool ok = reg::delete_value(key, valueName) == plat::Error::Success;
    reg::close(key);
    return ok;
}

void plugin_library_path(const PluginListEntry& e, char* out, uint32_t length)
{
    // folder already ends in a backslash but subfolder does not, so one is added only when there
    // is a subfolder: "C:\P\", "Dyn" and "Echo.dll" give "C:\P\Dyn\Echo.dll".
    std::snprintf(out, length, "%s%s%s%s", e.folder, e.subfolder, e.subfolder[0] ? "\\" : "", e.fileName);
}

uint64_t plugin_file_time(const char* path)
{
    // Sharing both read and write lets the open succeed while another program has the file open
    // for either.
    const plat::fs::FileRef f = plat::fs::file_open(path, 0, plat::fs::ShareRead | plat::fs::ShareWrite,
                                                    plat::fs::Disposition::OpenExisting);
    if (!f) return 0;
    plat::fs::FileTimes times;
    const bool ok = plat::fs::file_times(f, &times);
    plat::fs::file_close(f);
    return ok ? times.written : 0;
}

// ---- the scan

std::string plugin_shared_folder()
{
    reg::KeyRef key;
    if (reg::open(reg::local_machine, kSharedFolderKey, reg::Access::Read, &key) != plat::Error::Success) return {};
    char shared[260] = {};
    uint32_t size = sizeof shared - 1;   // a stored text need not end
    const bool ok = reg::query(key, kSharedFolderValue, nullptr, shared, &size) == plat::Error::Success;
    reg::close(key);
    return ok ? std::string(shared) : std::string();
}

void ANEffectHost::scanPlugins()
{
    scannedCount_ = loadedCount_ = entryCount_ = 0;
    std::string own = peers_->programPath();
    // Cuts the program's file name off behind the last backslash, or behind a drive colon if there
    // is none: "C:\Host\Host.exe" gives "C:\Host\OrbPlugIns\". With neither, the folder is
    // relative.
    size_t cut = own.rfind('\\');
    if (cut == std::string::npos) cut = own.rfind(':');
    own = (cut == std::string::npos ? std::string() : own.substr(0, cut + 1)) + "OrbPlugIns\\";
    // The program's own folder goes first, so that its copy wins when the shared folder holds a
    // library of the same name.
    scanFolder(own.c_str(), own.c_str());

    std::string shared = peers_->sharedFolder();
    if (!shared.empty() && shared.back() != '\\') shared += '\\';
    if (!shared.empty() && plat::fs::is_folder(shared)) scanFolder(shared.c_str(), shared.c_str());

    const int32_t filters = dx_enumerate_filters();
    for (int32_t i = 0; i < filters; ++i) {
        const FilterhostFilter* f = dx_filter_at(i);
        if (f == nullptr) continue;
        auto* e = new PluginListEntry;
        copy_text(e->name, sizeof e->name, f->name());
        // Filters are appended after the libraries and not sorted in, so their keys simply
        // continue the count and no library key moves.
        e->key = entryCount_++;
        e->scanned = 1;
        std::memcpy(e->classId, f->classId(), sizeof e->classId);
        e->kind = kDirectXPlugin;
        e->use = f->use() != 0;
        appendEntry(e);
    }
    // Counted before the cache check: its probes take keys of their own.
    scannedCount_ = entryCount_;
    refreshCache();
}

// Walks a folder and everything below it. Both paths must end in a backslash, because names are
// joined on directly; root stays the same through the recursion while folder grows.
void ANEffectHost::scanFolder(const char* root, const char* folder)
{
    plat::fs::FindData found;
    const plat::fs::FindRef search = plat::fs::find_first(std::string(folder) + "*.*", &found);
    if (!search) return;
    do {
        const std::string& name = found.name;
        if (name == "." || name == "..") continue;
        if (found.attributes & plat::fs::AttrDirectory) {
            scanFolder(root, (std::string(folder) + name + "\\").c_str());
            continue;
        }
        if (!ends_with_dll(name)) continue;
        if (strcasecmp(name.c_str(), kWrapperLibrary) == 0) {
            // The first wrapper found is kept. It is not listed as a plug-in; loadPlugin uses its
            // folder to load DirectX entries.
            if (wrapperFolder_[0] == 0) copy_text(wrapperFolder_, sizeof wrapperFolder_, folder);
            continue;
        }
        if (strcasecmp(name.c_str(), kWaveEditorLibrary) == 0 || strcasecmp(name.c_str(), "Orbdx.Dll") == 0) continue;
        auto* e = new PluginListEntry;
        // The whole file name is kept so that a long one still loads; the list shows 31.
        copy_text(e->fileName, sizeof e->fileName, name.c_str());
        const std::string stem = name.substr(0, name.rfind('.'));
        copy_text(e->name, sizeof e->name, stem.c_str());
        copy_text(e->folder, sizeof e->folder, root);
        // What folder has beyond root becomes the subfolder: root "C:\P\" and folder "C:\P\Dyn\"
        // leave "Dyn\", stored as "Dyn". In the root itself nothing is left.
        size_t shared = 0;
        while (root[shared] && folder[shared] && tolower((unsigned char)root[shared]) == tolower((unsigned char)folder[shared]))
            ++shared;
        std::string sub = folder + shared;
        if (!sub.empty() && sub.back() == '\\') sub.pop_back();
        copy_text(e->subfolder, sizeof e->subfolder, sub.c_str());
        e->fileSize = int32_t(uint32_t(found.size));
        e->kind = kOrbPluginLibrary;
        e->use = true;
        e->scanned = 1;
        insertScanned(e);
    } while (plat::fs::find_next(search, &found));
    plat::fs::find_close(search);
}

// Takes ownership of the candidate and deletes it if the name is already listed. Names are
// compared without case and after the cut to 31 characters, so two long names that differ only
// later count as one.
void ANEffectHost::insertScanned(PluginListEntry* candidate)
{
    for (PluginListEntry* e = list_; e != nullptr; e = e->next) {
        if (e->scanned && strcasecmp(e->name, candidate->name) == 0) {
            delete candidate;
            return;
        }
    }
    PluginListEntry** at = &list_;
    while (*at != nullptr && strcasecmp((*at)->name, candidate->name) <= 0) at = &(*at)->next;
    // The candidate takes the key of the entry it pushes back, and all behind it move up by one,
    // so keys stay equal to list positions. With Alpha 0 and Delta 1, Chorus gets 1 and Delta
    // becomes 2. Keys are therefore final only once the folders are scanned.
    candidate->key = *at != nullptr ? (*at)->key : entryCount_;
    for (PluginListEntry* e = *at; e != nullptr; e = e->next) ++e->key;
    candidate->next = *at;
    *at = candidate;
    ++entryCount_;
}

// Ownership passes to the list. The entry's next must be null, as it becomes the tail.
void ANEffectHost::appendEntry(PluginListEntry* entry)
{
    PluginListEntry** at = &list_;
    while (*at != nullptr) at = &(*at)->next;
    *at = entry;
}

void ANEffectHost::refreshCache()
{
    // A load that never ended names its plug-in in the log: that library is refused from
    // now on, until its file changes, instead of taking the program down at every start.
    char crashed[256] = {};
    // The name is fetched before checkLoadLog is called and before any probe, since probes write
    // to the same log.
    const bool crashLeft = peers_->loadLogLoading(crashed, sizeof crashed);
    if (crashLeft) peers_->checkLoadLog();
    probed_ = 0;
    for (PluginListEntry* e = list_; e != nullptr; e = e->next) {
        if (e->kind != kOrbPluginLibrary) continue;
        const std::string config = config_key(*e);
        char path[600];
        plugin_library_path(*e, path, sizeof path);
        const uint64_t time = plugin_file_time(path);
        uint64_t refusedTime = 0;
        const bool marked = cache_read_binary(config.c_str(), kRefusedValue, &refusedTime, sizeof refusedTime) == 8;
        bool refused = false;
        // A fresh crash is tested before an older mark, so the mark is rewritten with the present
        // write time and holds for exactly this file.
        if (crashLeft && strcasecmp(crashed, e->name) == 0) {
            cache_write_binary(config.c_str(), kRefusedValue, sizeof time, &time);
            refused = true;
        } else if (marked) {
            // A different write time means the file was replaced: the mark is dropped and the
            // library goes on to the normal cache check below.
            refused = refusedTime == time;
            if (!refused) cache_delete_value(config.c_str(), kRefusedValue);
        }
        if (refused) {
            e->refused = true;
            e->use = false;
            e->cache = PluginCacheState::Refused;
            continue;
        }
        // Bit 0 stands for a single input and bit 1 for stereo only, as probe writes them; -1
        // means nothing usable is stored and forces a probe.
        const int32_t pms = readPluginCacheNumber("PMS", e->name, -1);
        if (readPluginCacheNumber("PID", e->name, -1) == e->fileSize && pms >= 0 && cache_has_config(config.c_str())) {
            e->singleInput = (pms & 1) != 0;
            e->stereoOnly = (pms & 2) != 0;
            e->cache = PluginCacheState::Current;
            continue;
        }
        // The probe appends a loaded copy to this same list but removes it before returning, so
        // the loop can go on from e.
        probe(*e);
    }
}

// Loads the library once to write its cache values. If the load fails, or no effect comes out of
// it, nothing is written, so a later scan without matching values tries again.
void ANEffectHost::probe(PluginListEntry& entry)
{
    ++probed_;
    const int32_t loaded = loadPlugin(entry.key);
    entry.cache = loaded < 0 ? PluginCacheState::ProbeFailed : PluginCacheState::Probed;
    if (loaded < 0) return;
    ANEffect* effect = loadedEffect(loaded);
    if (effect != nullptr) {
        const OrbPluginRecord& r = *effect->record;
        char path[600];
        plugin_library_path(entry, path, sizeof path);
        const uint64_t time = plugin_file_time(path);
        PluginCacheRecord c;
        // An instrument is recognised by its flag and is not asked for its kind.
        c.plugKind = (r.flags & instrument) ? 2 : int32_t(dispatch(effect, plugOpGetPlugKind));
        c.programs = r.programCount;
        c.parameters = r.parameterCount;
        c.inputs = r.inputCount;
        c.outputs = r.outputCount;
        c.flags = r.flags;
        c.uniqueId = r.uniqueId;
        c.version = r.version;
        c.fileTimeLow = uint32_t(time);
        c.fileTimeHigh = uint32_t(time >> 32);
        uint8_t bytes[kPluginCacheRecordBytes];
        encode_cache_record(c, bytes);
        cache_write_binary(config_key(entry).c_str(), "Config", sizeof bytes, bytes);
        // One input gives 1, otherwise a clear monoFeed flag gives 2, and the rest 0. A plug-in
        // with two inputs and no monoFeed is stored as "2", which refreshCache reads back as
        // stereoOnly and pluginInfo reports as 3.
        const int32_t pms = r.inputCount == 1 ? 1 : (r.flags & monoFeed) == 0 ? 2 : 0;
        cache_write_text("PMS", entry.name, std::to_string(pms).c_str());
        cache_write_text("PID", entry.name, std::to_string(entry.fileSize).c_str());
        // The close runs inside the log too: a crash there is a crash of this library.
        peers_->loadLog(entry.name, true);
        // The order matters: the effect leaves the list and is closed while its library is still
        // in memory, the record pointer is cleared before the release, and the module is freed
        // last by unloadPlugin.
        takeOffEffectList(effect);
        closeEffect(effect);
        peers_->loadLog(entry.name, false);
        effect->record = nullptr;
        effect->release();
    }
    unloadPlugin(loaded);
}

// ---- loading libraries

int32_t ANEffectHost::loadPlugin(int32_t key)
{
    // Only scan entries are accepted, so the key of a loaded copy gives -1, as do an unknown key
    // and a refused library.
    PluginListEntry* scannedEntry = list_;
    while (scannedEntry != nullptr && !(scannedEntry->scanned && scannedEntry->key == key)) scannedEntry = scannedEntry->next;
    if (scannedEntry == nullptr || scannedEntry->refused) return -1;
    auto* copy = new PluginListEntry(*scannedEntry);
    // The copied link would still point into the list; appended like that, the copy would close
    // the list into a ring.
    copy->next = nullptr;
    // The key comes from the running count, which unloadPlugin does not lower, so a loaded key is
    // not handed out again before the next scan.
    copy->key = entryCount_;
    copy->scanned = 0;
    char path[600] = {};
    switch (copy->kind) {
    case kOrbPluginLibrary: plugin_library_path(*copy, path, sizeof path); break;
    case kWaveEditorPlugin: std::snprintf(path, sizeof path, "%s%s", copy->folder, kWaveEditorLibrary); break;
    case kDirectXPlugin:
        // Without a wrapper folder the path stays empty, no module is loaded and the call ends
        // with -1.
        if (wrapperFolder_[0]) std::snprintf(path, sizeof path, "%s%s", wrapperFolder_, kWrapperLibrary);
        break;
    default: break;
    }
    bool ok = false;
    if (path[0]) copy->library = plat::load_module(path);
    if (copy->library) {
        void* entry = plat::module_symbol(copy->library, "main");
        // The entry point is looked up under both spellings, because exported names are
        // case-sensitive.
        if (entry == nullptr) entry = plat::module_symbol(copy->library, "MAIN");
        // Names the scan entry being loaded for the duration of instantiate only.
        loadingEntry_ = scannedEntry;
        ok = entry != nullptr && instantiate(entry, copy->name, copy->key, copy->kind, copy->classId);
        loadingEntry_ = nullptr;
    }
    // Up to here the copy is in no list and no counter has moved, so a failure only has to free
    // the module and the copy; the same key is then free for the next load.
    if (!ok) {
        if (copy->library) plat::free_module(copy->library);
        delete copy;
        return -1;
    }
    // Copied once more because the copy was made before instantiate ran and would miss a change
    // made to the scan entry meanwhile.
    copy->singleInput = scannedEntry->singleInput;
    copy->stereoOnly = scannedEntry->stereoOnly;
    ++loadedCount_;
    ++entryCount_;
    appendEntry(copy);
    return copy->key;
}

// Frees the library's code, so effects made from it must be closed first, as probe does. An
// unknown key changes nothing, and the result is 0 either way.
int32_t ANEffectHost::unloadPlugin(int32_t loadedKey)
{
    for (PluginListEntry** at = &list_; *at != nullptr; at = &(*at)->next) {
        PluginListEntry* e = *at;
        if (e->scanned || e->key != loadedKey) continue;
        if (e->library) plat::free_module(e->library);
        --loadedCount_;
        *at = e->next;
        delete e;
        break;
    }
    return 0;
}

// Deletes scan entries as well as loaded ones, so every key and every pointer got from entry() is
// invalid afterwards.
void ANEffectHost::unloadAllPlugins()
{
    while (list_ != nullptr) {
        PluginListEntry* e = list_;
        list_ = e->next;
        if (!e->scanned && e->library) plat::free_module(e->library);
        delete e;
    }
    loadedCount_ = 0;
    dx_free_filters();
}

const PluginListEntry* ANEffectHost::entry(int32_t key, bool scanned) const
{
    for (const PluginListEntry* e = list_; e != nullptr; e = e->next)
        if (e->key == key && (e->scanned != 0) == scanned) return e;
    return nullptr;
}

// Returns the first match in list order, so a library comes before a DirectX filter of the same
// name. A null or unknown name gives -1.
int32_t ANEffectHost::findScannedPlugin(const char* name) const
{
    for (const PluginListEntry* e = list_; e != nullptr && name != nullptr; e = e->next)
        if (e->scanned && strcasecmp(e->name, name) == 0) return e->key;
    return -1;
}

// Returns 0 for an unknown key, 2 for a single input, 3 for stereo only and 1 otherwise; the
// single input is tested first. nameOut needs room for 32 bytes and is emptied when the key is
// unknown.
int32_t ANEffectHost::pluginInfo(int32_t key, char* nameOut) const
{
    const PluginListEntry* e = entry(key, true);
    if (nameOut != nullptr) copy_text(nameOut, sizeof e->name, e != nullptr ? e->name : "");
    if (e == nullptr) return 0;
    return e->singleInput ? 2 : e->stereoOnly ? 3 : 1;
}

// n counts from 0 over the usable entries of one kind, not over keys: if the second of three
// libraries is refused, n = 1 gives the third. subfolderOut needs room for 260 bytes, and on a
// result of 0 the outputs are left unwritten.
int32_t ANEffectHost::pluginListEntry(int32_t n, char* nameOut, int32_t kind, int32_t* keyOut, char* subfolderOut) const
{
    int32_t i = 0;
    for (PluginListEntry* e = list_; e != nullptr; e = e->next) {
        if (e->kind != kind) continue;
        if (e->kind == kDirectXPlugin) {
            const FilterhostFilter* f = dx_find_filter(e->classId);
            // The filter's setting is read again at each call, so a change made since the scan
            // shows up; this updates the entry although the method is const.
            e->use = f != nullptr && f->use() == 1;
        }
        if (!e->use) continue;
        if (i++ != n) continue;
        // Loaded copies stand behind the scan entries, so reaching one means that n is past the
        // last scanned plug-in.
        if (!e->scanned) return 0;
        if (nameOut != nullptr) copy_text(nameOut, sizeof e->name, e->name);
        if (subfolderOut != nullptr) copy_text(subfolderOut, sizeof e->subfolder, e->subfolder);
        if (keyOut != nullptr) *keyOut = e->key;
        return pluginInfo(e->key, nullptr);
    }
    return 0;
}

// Accepts keys of scanned and loaded entries alike; 0 is none of the kinds and means the key is
// unknown.
int32_t ANEffectHost::pluginKind(int32_t key) const
{
    for (const PluginListEntry* e = list_; e != nullptr; e = e->next)
        if (e->key == key) return e->kind;
    return 0;
}
