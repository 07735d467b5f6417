/*
 * Finds the DirectShow audio filters in the registry and keeps them in one global list that owns
 * them. dx_enumerate_filters() walks the registered ids, drops filters by pin count, name or
 * malformed id, reads the use switch and inserts the rest in name order. It adds to the list
 * without emptying it, so dx_free_filters() has to run before a new scan or filters would appear
 * twice. Pointers from the lookup functions stay valid until that call.
 */
#include "mixer/dx_filters.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/class_registry.h"
#include "platform/base/module.h"
#include "platform/registry/registry.h"

CM_DEFINE_CLASS(FilterhostFilter, 0);

namespace {

namespace reg = plat::reg;
using plat::Error;

constexpr const char* kFilterAudioType = "{73647561-0000-0010-8000-00AA00389B71}";
constexpr uint32_t kFilterMaxIndex = 1000;
constexpr size_t kFilterComparedLength = 99;

// The wrapper library's own engine filters and codecs that are not effects.
constexpr const char* kFilterDefaultExclusions[] = {
    "ORBFilterhostInput",           "ORBFilterhostOutput",          "MPEGAudioCodec",
    "ACMWrapper",                   "VoxwareMetaVoiceAudioDecoder", "VoxwareMetaSoundAudioDecoder",
};

// Null until the first filter is inserted and again after dx_free_filters().
std::vector<FilterhostFilter*>* gFilterList = nullptr;
int16_t gFilterFound = 0;

bool filterRegOk(Error e) { return e == Error::Success; }

// A name with spaces, hyphens and full stops removed, at most kFilterComparedLength characters.
std::string filter_compact_name(const char* name)
{
    // "Voxware MetaVoice Audio Decoder" becomes "VoxwareMetaVoiceAudioDecoder", the form used in
    // the exclusion table. The limit counts kept characters, not those read.
    std::string out;
    for (const char* p = name; *p && out.size() < kFilterComparedLength; ++p)
        if (*p != ' ' && *p != '-' && *p != '.') out += *p;
    return out;
}

// Only the filter's name is compacted, so table entries must come without spaces, hyphens or full
// stops; an entry containing one could not match. Case is ignored and null entries are skipped.
bool filter_excluded(const char* name, const char* const* table, int32_t count)
{
    const std::string compact = filter_compact_name(name);
    for (int32_t i = 0; i < count; ++i)
        if (table[i] != nullptr && strncasecmp(compact.c_str(), table[i], kFilterComparedLength) == 0) return true;
    return false;
}

// Counts the audio pins of a filter: a pin counts when its "Direction" reads and it carries
// the audio type.
void filter_count_pins(const std::string& id, int16_t* inputs, int16_t* outputs)
{
    *inputs = *outputs = 0;
    reg::KeyRef pins;
    // A filter without a Pins key keeps both counts at 0 and is then refused by the pin test of
    // the scan.
    if (!filterRegOk(reg::open(reg::classes_root, "CLSID\\" + id + "\\Pins", reg::Access::Read, &pins))) return;
    std::string pin;
    for (uint32_t i = 0; i < 4096; ++i) {
        const Error e = reg::enum_subkey(pins, i, &pin);
        // The end of the list or a dead key stops the walk, while another error skips just that
        // index. The fixed bound ends the loop even if such errors go on.
        if (e == Error::NoMoreItems || e == Error::FileNotFound || e == Error::InvalidHandle || e == Error::KeyDeleted) break;
        if (!filterRegOk(e)) continue;
        reg::KeyRef k;
        if (!filterRegOk(reg::open(pins, pin, reg::Access::Read, &k))) continue;
        uint32_t direction = 0;
        uint32_t size = sizeof direction;
        reg::Type type = reg::Type::None;
        const bool haveDirection = filterRegOk(reg::query(k, "Direction", &type, &direction, &size)) &&
                                   type == reg::Type::Dword && size == sizeof direction;
        reg::close(k);
        if (!haveDirection) continue;
        reg::KeyRef audio;
        // Being able to open the key is the whole test; nothing is read from it, so it is closed
        // at once.
        if (!filterRegOk(reg::open(pins, pin + "\\Types\\" + kFilterAudioType, reg::Access::Read, &audio))) continue;
        reg::close(audio);
        // Direction 0 is an input and any other number an output. Both counts stop at INT16_MAX
        // instead of overflowing.
        if (direction == 0) {
            if (*inputs < INT16_MAX) ++*inputs;
        } else if (*outputs < INT16_MAX) {
            ++*outputs;
        }
    }
    reg::close(pins);
}

std::string filter_friendly_name(const std::string& id)
{
    reg::KeyRef cls;
    if (!filterRegOk(reg::open(reg::classes_root, "CLSID\\" + id, reg::Access::Read, &cls))) return {};
    char name[260] = {};
    // One byte less than the buffer is offered, so the last zero remains as the end of the text.
    uint32_t size = sizeof name - 1;
    reg::Type type = reg::Type::None;
    const bool read = filterRegOk(reg::query(cls, "", &type, name, &size)) && type == reg::Type::Text;
    reg::close(cls);
    return read ? std::string(name, strnlen(name, size)) : std::string();
}

// Use is the default: a missing key, a missing value or an empty one gives 1, and only a value
// starting with the character '0' gives 0.
int32_t filter_read_use(const uint8_t* classId)
{
    char path[128];
    dx_use_key(classId, path, sizeof path);
    reg::KeyRef key;
    if (!filterRegOk(reg::open(reg::local_machine, path, reg::Access::Read, &key))) return 1;
    char value[16] = {};
    uint32_t size = sizeof value;
    reg::Type type = reg::Type::None;
    const Error e = reg::query(key, "Use Plugin", &type, value, &size);
    reg::close(key);
    return filterRegOk(e) && size > 0 && value[0] == '0' ? 0 : 1;
}

void filter_insert_sorted(FilterhostFilter* f)
{
    if (gFilterList == nullptr) gFilterList = new std::vector<FilterhostFilter*>;
    // Passing over equal names puts a new filter behind earlier ones of the same name: "chorus"
    // added to "Chorus", "Reverb" lands at index 1.
    auto at = gFilterList->begin();
    while (at != gFilterList->end() && strcasecmp((*at)->name(), f->name()) <= 0) ++at;
    gFilterList->insert(at, f);
}

}  // namespace

FilterhostFilter::FilterhostFilter() = default;

FilterhostFilter::FilterhostFilter(const char* name, const uint8_t* classId, int16_t inputs, int16_t outputs, int32_t use)
    : inputs_(inputs), outputs_(outputs), use_(use)
{
    // Names longer than 127 characters are cut; a null name leaves the field empty.
    if (name != nullptr) std::snprintf(name_, sizeof name_, "%s", name);
    if (classId != nullptr) std::memcpy(classId_, classId, sizeof classId_);
}

FilterhostFilter::FilterhostFilter(const FilterhostFilter& other)
    : CmObject(other), inputs_(other.inputs_), outputs_(other.outputs_), use_(other.use_), usageCount_(other.usageCount_)
{
    std::memcpy(name_, other.name_, sizeof name_);
    std::memcpy(classId_, other.classId_, sizeof classId_);
}

FilterhostFilter::~FilterhostFilter() = default;

int32_t FilterhostFilter::setUse(int32_t flag)
{
    const int32_t use = flag != 0 ? 1 : 0;
    if (use == use_) return 0;
    // The new state holds in memory even if the registry write below fails, so a result of 0 does
    // not mean the old switch is still in force.
    use_ = use;
    char path[128];
    dx_use_key(classId_, path, sizeof path);
    reg::KeyRef key;
    if (!filterRegOk(reg::create(reg::local_machine, path, reg::Access::ReadWrite, &key))) return 0;
    const char text[2] = {use ? '1' : '0', '\0'};
    const bool written = filterRegOk(reg::set(key, "Use Plugin", reg::Type::Text, text, sizeof text));
    reg::close(key);
    return written ? 1 : 0;
}

// The first three fields are read as numbers in the machine's byte order and the last eight bytes
// are printed in sequence: on a little-endian machine, leading bytes 78 56 34 12 print as
// 12345678. The result takes 74 bytes with its end, so the callers' 128 are enough.
void dx_use_key(const uint8_t* c, char* out, size_t size)
{
    uint32_t d1 = 0;
    uint16_t d2 = 0, d3 = 0;
    std::memcpy(&d1, c, 4);
    std::memcpy(&d2, c + 4, 2);
    std::memcpy(&d3, c + 6, 2);
    std::snprintf(out, size, "%s\\{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", kFilterUsageKey,
                  static_cast<unsigned long>(d1), d2, d3, c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]);
}

bool dx_parse_class_id(const char* text, uint8_t* out)
{
    unsigned long d1 = 0;
    unsigned d2 = 0, d3 = 0, b[8] = {};
    char end = 0;
    // The final %c catches text after the closing brace: one more character makes the result 12
    // instead of 11.
    if (std::sscanf(text, "{%lx-%x-%x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &b[6], &b[7], &end) != 11)
        return false;
    // The first three fields are scanned without a width limit, so they are checked before being
    // narrowed.
    if (d1 > 0xFFFFFFFFul || d2 > 0xFFFF || d3 > 0xFFFF) return false;
    const auto v1 = static_cast<uint32_t>(d1);
    const auto v2 = static_cast<uint16_t>(d2);
    const auto v3 = static_cast<uint16_t>(d3);
    std::memcpy(out, &v1, 4);
    std::memcpy(out + 4, &v2, 2);
    std::memcpy(out + 6, &v3, 2);
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(b[i]);
    return true;
}

int16_t dx_enumerate_filters(const char* const* exclusions, int32_t count)
{
    // Cleared before the early returns, so a scan that cannot run reports 0 and not the count of
    // the one before.
    gFilterFound = 0;
    // Loaded just to learn whether the DirectShow runtime is present, then let go.
    const plat::ModuleRef runtime = plat::load_module("quartz.dll");
    if (!runtime) return 0;
    plat::free_module(runtime);
    // Without a table of the caller's own, the count passed in is ignored too.
    if (exclusions == nullptr) {
        exclusions = kFilterDefaultExclusions;
        count = static_cast<int32_t>(std::size(kFilterDefaultExclusions));
    }
    reg::KeyRef filters;
    if (!filterRegOk(reg::open(reg::classes_root, "Filter", reg::Access::Read, &filters))) return 0;
    std::string id;
    for (uint32_t i = 0; i < kFilterMaxIndex; ++i) {
        const Error e = reg::enum_subkey(filters, i, &id);
        if (e == Error::NoMoreItems || e == Error::FileNotFound || e == Error::InvalidHandle || e == Error::KeyDeleted) break;
        if (!filterRegOk(e)) continue;
        int16_t inputs = 0, outputs = 0;
        filter_count_pins(id, &inputs, &outputs);
        // Only mono in and out or stereo in and out is taken; a filter with 1 input and 2 outputs
        // is passed over.
        if (!((inputs == 1 && outputs == 1) || (inputs == 2 && outputs == 2))) continue;
        const std::string name = filter_friendly_name(id);
        if (filter_excluded(name.c_str(), exclusions, count)) continue;
        uint8_t classId[16];
        if (!dx_parse_class_id(id.c_str(), classId)) continue;
        // The list takes ownership here, after the last test that can refuse the filter.
        filter_insert_sorted(new FilterhostFilter(name.c_str(), classId, inputs, outputs, filter_read_use(classId)));
        if (gFilterFound < INT16_MAX) ++gFilterFound;
    }
    reg::close(filters);
    return gFilterFound;
}

// The number found by the latest scan; dx_filter_at() goes by the size of the list instead.
int16_t dx_filter_count() { return gFilterFound; }

FilterhostFilter* dx_filter_at(int32_t index)
{
    if (gFilterList == nullptr || index < 0 || size_t(index) >= gFilterList->size()) return nullptr;
    return (*gFilterList)[size_t(index)];
}

FilterhostFilter* dx_find_filter(const uint8_t* classId)
{
    if (gFilterList == nullptr || classId == nullptr) return nullptr;
    for (FilterhostFilter* f : *gFilterList)
        if (std::memcmp(f->classId(), classId, 16) == 0) return f;
    return nullptr;
}

void (*dx_filters_freed)() = nullptr;

std::vector<FilterhostFilter*>* dx_filter_list() { return gFilterList; }

void dx_free_filters()
{
    if (dx_filters_freed != nullptr) dx_filters_freed();
    if (gFilterList != nullptr) {
        for (FilterhostFilter* f : *gFilterList) delete f;
        delete gFilterList;
        // Back to null, so lookups find nothing and the next insertion starts a new list.
        gFilterList = nullptr;
    }
    gFilterFound = 0;
}
