#pragma once
// The audio filters registered on the machine, offered by the plug-in list as plug-ins that
// load through the wrapper library. The discovery reads the filter registry once per plug-in
// scan into one process-wide list sorted by name (case ignored), and keeps each filter's
// "Use Plugin" switch.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/object.h"

class FilterhostFilter : public CmObject {
    CM_DECLARE_CLASS(FilterhostFilter, CmObject)
public:
    FilterhostFilter();
    FilterhostFilter(const char* name, const uint8_t* classId, int16_t inputs, int16_t outputs, int32_t use);
    FilterhostFilter(const FilterhostFilter& other);
    ~FilterhostFilter() override;

    const char* name() const { return name_; }
    const uint8_t* classId() const { return classId_; }
    int16_t inputs() const { return inputs_; }
    int16_t outputs() const { return outputs_; }
    int32_t use() const { return use_; }
    int32_t usageCount() const { return usageCount_; }
    void setUsageCount(int32_t count) { usageCount_ = count; }
    // Stores a changed switch and writes it to the registry: 1 when written, 0 when nothing
    // changed or the key cannot be made.
    int32_t setUse(int32_t flag);

private:
    char name_[128] = {};
    uint8_t classId_[16] = {};
    int16_t inputs_ = 0;
    int16_t outputs_ = 0;
    int32_t use_ = 1;
    int32_t usageCount_ = 0;
};

// The registry key below which the use switches live (local machine).
inline constexpr const char* kFilterUsageKey = "Software\\Korvanell\\FHPlugins\\USAGE";

// Reads the registry and adds every usable filter to the list; the number added. `exclusions`
// replaces the built-in names that are never listed (none: the built-in six).
int16_t dx_enumerate_filters(const char* const* exclusions = nullptr, int32_t count = 0);
int16_t dx_filter_count();
FilterhostFilter* dx_filter_at(int32_t index);
FilterhostFilter* dx_find_filter(const uint8_t* classId);
void dx_free_filters();
// Called by dx_free_filters before the filters go (the open dialog lets go of them).
extern void (*dx_filters_freed)();
// The list itself (none before the first filter is found).
std::vector<FilterhostFilter*>* dx_filter_list();

// The use key of a class id: kFilterUsageKey + "\{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
void dx_use_key(const uint8_t* classId, char* out, size_t size);
// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" into the 16-byte form; false when malformed.
bool dx_parse_class_id(const char* text, uint8_t* out);
