#include "mixer/dx_filters.h"

int32_t dx_enumerate_filters() { return 0; }

const DxFilter* dx_filter(int32_t) { return nullptr; }

int32_t dx_filter_use(const uint8_t*) { return -1; }

void dx_free_filters() {}
