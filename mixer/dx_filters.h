#pragma once
// The DirectX audio filters the plug-in list offers through the wrapper library. Least form:
// no filter registry exists on this system, so the list is always empty.

#include <cstdint>

struct DxFilter {
    char name[32];
    uint8_t classId[16];
    bool use;                        // "Use Plugin"
};

// Builds the list; its length.
int32_t dx_enumerate_filters();
const DxFilter* dx_filter(int32_t index);
// The "Use Plugin" flag of a listed filter by class id: 1 or 0, -1 when it is not listed.
int32_t dx_filter_use(const uint8_t* classId);
void dx_free_filters();
