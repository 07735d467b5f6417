/*
 * Follows the table held at MEM(4) to a slot's entry, which is a pointer to the cell, and
 * exchanges the cell's contents atomically.
 */
#include "audio/system/service_hooks.h"

#include <atomic>

#include "realtime/keld32/keld32.h"

void* swap_service_hook(int slot, void* hook, bool* swapped)
{
    *swapped = false;
    auto** services = reinterpret_cast<void**>(MEM(4));
    if (services == nullptr || services[slot] == nullptr) return nullptr;
    auto* cell = static_cast<void**>(services[slot]);
    *swapped = true;
    return std::atomic_ref<void*>(*cell).exchange(hook, std::memory_order_acq_rel);
}
