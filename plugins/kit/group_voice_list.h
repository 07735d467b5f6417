#pragma once
// Group voice lists: voices put into a group, of which only `limit` may sound at once. A
// new voice that takes a group over its limit makes the group's oldest voice stop. The
// lists share one pool of entries; processing thread only, no locks, nothing allocated
// after construction.

#include <cstdint>

class SynthVoice;

struct GroupListEntry {
    SynthVoice* voice = nullptr;
    GroupListEntry* next = nullptr;      // toward the older end
    GroupListEntry* previous = nullptr;  // toward the newer end
    bool marked = false;                 // the voice was already asked to stop
};

class GroupListPool {
public:
    static constexpr int32_t kEntries = 63;
    GroupListPool() { resetPool(); }
    GroupListPool(const GroupListPool&) = delete;
    GroupListPool& operator=(const GroupListPool&) = delete;

    // Links every entry into the free list in order; the owner clears every list with it.
    void resetPool();
    // Null when the pool is empty.
    GroupListEntry* takeEntry();
    void returnEntry(GroupListEntry* entry);

private:
    GroupListEntry entries[kEntries];
    GroupListEntry* freeEntries = nullptr;
};

class GroupVoiceList {
public:
    GroupVoiceList(GroupListPool* pool, int32_t limit) : pool(pool), limit(limit) { clearList(); }

    void clearList();
    // Lists the voice; null (the voice unlisted) when the pool is empty.
    GroupListEntry* addVoice(SynthVoice* voice);
    // Takes the entry out and gives it back to the pool; null is ignored.
    void removeEntry(GroupListEntry* entry);

    int32_t getCount() const { return count; }
    GroupListEntry* getNewest() const { return newest; }
    GroupListEntry* getOldest() const { return oldest; }

    GroupListPool* pool;
    int32_t limit;

private:
    GroupListEntry* newest = nullptr;
    GroupListEntry* oldest = nullptr;
    int32_t count = 0;
};
