/*
 * Limits how many voices of a group sound at once, using doubly linked lists whose entries come
 * from one shared pool. Adding puts an entry at the newest end and, over the limit, asks the
 * oldest voice not yet asked to stop; removing gives the entry back. Clearing a list forgets its
 * entries without returning them, so it belongs with a pool reset.
 */
#include "plugins/kit/group_voice_list.h"

#include "plugins/kit/voice_framework.h"

void GroupListPool::resetPool() {
    for (int32_t i = 0; i < kEntries; ++i) {
        entries[i].voice = nullptr;
        entries[i].marked = false;
        entries[i].previous = i > 0 ? &entries[i - 1] : nullptr;
        entries[i].next = i + 1 < kEntries ? &entries[i + 1] : nullptr;
    }
    freeEntries = &entries[0];
}

GroupListEntry* GroupListPool::takeEntry() {
    GroupListEntry* e = freeEntries;
    if (!e) return nullptr;
    freeEntries = e->next;
    if (freeEntries) freeEntries->previous = nullptr;
    e->next = e->previous = nullptr;
    e->marked = false;
    return e;
}

void GroupListPool::returnEntry(GroupListEntry* e) {
    e->previous = nullptr;
    e->next = freeEntries;
    if (freeEntries) freeEntries->previous = e;
    freeEntries = e;
}

void GroupVoiceList::clearList() {
    newest = oldest = nullptr;
    count = 0;
}

GroupListEntry* GroupVoiceList::addVoice(SynthVoice* voice) {
    GroupListEntry* e = pool->takeEntry();
    if (!e) return nullptr;
    e->voice = voice;
    if (count <= 0) {
        newest = oldest = e;
        count = 1;
        return e;
    }
    e->next = newest;
    newest->previous = e;
    newest = e;
    ++count;
    if (count > limit) {
        // Marked voices count until their entries are removed: with limit 2, a third voice marks
        // A, and a fourth arriving while A is still listed marks B.
        GroupListEntry* victim = oldest;
        while (victim && victim->marked) victim = victim->previous;
        if (victim) {
            victim->marked = true;
            // After a true answer the entry stays listed until removeEntry is called for it.
            if (!victim->voice->steal()) {
                victim->voice->state = SynthVoice::stateFinished;
                removeEntry(victim);
            }
        }
    }
    return e;
}

void GroupVoiceList::removeEntry(GroupListEntry* e) {
    if (!e) return;
    if (e->previous)
        e->previous->next = e->next;
    else
        newest = e->next;
    if (e->next)
        e->next->previous = e->previous;
    else
        oldest = e->previous;
    --count;
    pool->returnEntry(e);
}
