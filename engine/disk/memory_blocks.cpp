/*
 * Pairs each block with a small heap record in a singly linked list, kept in order of allocation.
 * blockAlloc appends at the tail, blockFree searches by address and unlinks, and blockFreeAll
 * empties the list from the head. The remembered tail only saves a walk: when it is null, the next
 * blockAlloc finds it again from the head.
 */
#include "engine/disk/memory_blocks.h"

#include <cstdlib>

#include "platform/base/memory.h"

namespace {

SmMemoryBlock* g_blockHead = nullptr;
SmMemoryBlock* g_blockLast = nullptr;   // the remembered last record, null when not known
int32_t g_blockFailures = 0;
int32_t g_blockFailuresAfter = 0;

void releaseBlock(SmMemoryBlock* block) {
    if (block->locked) plat::mem::free_locked(block->address, block->size);
    else std::free(block->address);
    std::free(block);
}

}  // namespace

void* blockAlloc(std::size_t size) {
    if (g_blockFailures > 0 && g_blockFailuresAfter > 0) {
        // After blockFailNext(2, 1) the first call lands here and succeeds, the next two return
        // null, and then allocation is normal again.
        --g_blockFailuresAfter;
    } else if (g_blockFailures > 0) {
        --g_blockFailures;
        return nullptr;
    }
    auto* block = static_cast<SmMemoryBlock*>(std::malloc(sizeof(SmMemoryBlock)));
    if (block == nullptr) return nullptr;
    void* address = nullptr;
    if (size >= kLockedBlockMin) address = plat::mem::alloc_locked(size);
    const bool locked = address != nullptr;
    // malloc(0) may return null, which would read as out of memory, so an empty block gets one
    // byte; its record still says 0.
    if (!locked) address = std::malloc(size == 0 ? 1 : size);
    if (address == nullptr) {
        std::free(block);
        return nullptr;
    }
    block->next = nullptr;
    block->address = address;
    block->size = size;
    block->locked = locked;
    if (g_blockLast == nullptr) {
        g_blockLast = g_blockHead;
        while (g_blockLast != nullptr && g_blockLast->next != nullptr) g_blockLast = g_blockLast->next;
    }
    if (g_blockLast != nullptr) g_blockLast->next = block;
    else g_blockHead = block;
    g_blockLast = block;
    return address;
}

void blockFree(void* address) {
    if (address == nullptr) return;
    SmMemoryBlock* prev = nullptr;
    for (SmMemoryBlock* b = g_blockHead; b != nullptr; prev = b, b = b->next) {
        if (b->address != address) continue;
        if (prev != nullptr) prev->next = b->next;
        else g_blockHead = b->next;
        // A kept pointer would make the next blockAlloc link its record into freed memory.
        if (g_blockLast == b) g_blockLast = nullptr;
        releaseBlock(b);
        return;
    }
}

void blockFreeAll() {
    while (g_blockHead != nullptr) {
        SmMemoryBlock* b = g_blockHead;
        // The head moves on first, because releaseBlock frees the record that holds the link.
        g_blockHead = b->next;
        releaseBlock(b);
    }
    g_blockLast = nullptr;
}

bool blockIsLocked(const void* address) {
    for (const SmMemoryBlock* b = g_blockHead; b != nullptr; b = b->next)
        if (b->address == address) return b->locked;
    return false;
}

int32_t blockCount() {
    int32_t n = 0;
    for (const SmMemoryBlock* b = g_blockHead; b != nullptr; b = b->next) ++n;
    return n;
}

std::size_t blockBytes() {
    std::size_t n = 0;
    for (const SmMemoryBlock* b = g_blockHead; b != nullptr; b = b->next) n += b->size;
    return n;
}

void blockFailNext(int32_t count, int32_t after) {
    g_blockFailures = count;
    g_blockFailuresAfter = after;
}
