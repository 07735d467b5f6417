// The array sort of the list routines (services/lists.h).

#include "services/lists.h"

void array_bubble_sort(void* array, size_t size, int32_t count, int16_t (*out_of_order)(const void* a, const void* b),
                       void (*swap)(void* a, void* b))
{
    auto* bytes = static_cast<unsigned char*>(array);
    // Each round leaves the element that sorts last at index n - 1: 3 2 1 becomes 2 1 3, then 1 2
    // 3.
    for (int32_t n = count; n >= 2; --n)
        for (int32_t i = 0; i <= n - 2; ++i) {
            unsigned char* a = bytes + size_t(i) * size;
            if (out_of_order(a, a + size) != 0) swap(a, a + size);
        }
}
