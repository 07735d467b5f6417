#pragma once
// Test fixture of the song model: a fresh block manager per test, an allocator that can be
// told to refuse, and the song link back at its defaults.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/files/file_stream.h"
#include "services/memory.h"
#include "song/model/record_pool.h"
#include "song/model/sequencer_link.h"

// An allocator that serves `budget` more blocks, then refuses (a negative budget never does).
struct FailingAllocator {
    static inline int budget = -1;
    static inline int served = 0;
    static void* allocate(std::size_t bytes)
    {
        if (budget == 0) return nullptr;
        if (budget > 0) --budget;
        ++served;
        return std::calloc(1, bytes);
    }
    static void release(void* block) { std::free(block); }
    static int64_t available() { return int64_t{1} << 30; }
    static inline const MemoryHooks hooks{allocate, release, available};
    // The same with 1 MB of free memory: about 5000 blocks more than there are.
    static int64_t little() { return int64_t{1} << 20; }
    static inline const MemoryHooks little_hooks{allocate, release, little};
};

class SongTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FailingAllocator::budget = -1;
        FailingAllocator::served = 0;
        previous_hooks = set_memory_hooks(&FailingAllocator::hooks);
        reset_song_link();
        out_of_memory = 0;
        init_block_manager();
    }
    void TearDown() override
    {
        FailingAllocator::budget = -1;
        free_song_memory();
        reset_song_link();
        out_of_memory = 0;
        set_memory_hooks(previous_hooks);
    }
    static int stream_length(EventBlock* first)
    {
        int n = 0;
        for (EventBlock* b = first; b != nullptr && b != &dummy_block; b = b->forward) ++n;
        return n;
    }
    const MemoryHooks* previous_hooks = nullptr;
};

// The shell's file entries for stream tests: numbers as texts, no warning shown, the first
// answer to every question, and all the disk space there is.
inline SongFileShell quiet_song_file_shell()
{
    return {[](int number) { return std::to_string(number); },
            [](int number) { return std::to_string(number); },
            [](const char*) {},
            [](const char*, const char*, const char*) { return 0; },
            [](const char*) { return int32_t{0x7FFFFFFF}; }};
}
