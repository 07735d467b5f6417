/*
 * Hands out zero-filled memory while holding back a reserve, and counts atomically in plain
 * integers. Each memory call goes through one hook table, whose pointer is swapped atomically.
 */
#include "song/memory_services.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include "platform/base/memory.h"

namespace {

void* host_allocate(std::size_t bytes) { return std::calloc(1, bytes); }
void host_release(void* block) { std::free(block); }
int64_t host_available()
{
    const uint64_t v = plat::mem::memory_status().available_virtual;
    return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

const MemoryHooks host_hooks{host_allocate, host_release, host_available};
std::atomic<const MemoryHooks*> current_hooks{&host_hooks};

} // namespace

const MemoryHooks* set_memory_hooks(const MemoryHooks* hooks)
{
    return current_hooks.exchange(hooks ? hooks : &host_hooks);
}

int32_t available_memory()
{
    // With 200000 bytes reported by the host, 110000 are left here: Malloc(30000) leaves exactly
    // 80000 and goes through, Malloc(30001) is refused.
    const int64_t left = current_hooks.load()->available() - kMemoryMargin;
    if (left < 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

void* Malloc(int32_t n)
{
    if (n < 0) return reinterpret_cast<void*>(static_cast<intptr_t>(available_memory()));
    if (static_cast<int64_t>(available_memory()) - n < kMemoryFloor) return nullptr;
    return current_hooks.load()->allocate(static_cast<std::size_t>(n));
}

void Mfree(void* block)
{
    if (block != nullptr) current_hooks.load()->release(block);
}

int32_t atomic_increment(int32_t* counter)
{
    // fetch_add answers the old value; adding 1 to it avoids a second read that another thread
    // could have changed.
    return std::atomic_ref<int32_t>(*counter).fetch_add(1) + 1;
}

int32_t atomic_decrement(int32_t* counter)
{
    return std::atomic_ref<int32_t>(*counter).fetch_sub(1) - 1;
}
