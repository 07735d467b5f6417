#include "sequencer/notified_lists.h"

#include <atomic>
#include <cstring>

#include "services/memory.h"
#include "shell/start/main_loop.h"

namespace {

constexpr int32_t kNodeHeapBytes = 4096;
constexpr int32_t kListenerHeapBytes = 144;

SubHeap* node_heap = nullptr;

// ---- deferred events

struct Listener {
    Listener* next;
    uint32_t targets;
    uint16_t codes;
    DeferredEventListener function;
    void* object;
};

std::atomic_flag event_guard = ATOMIC_FLAG_INIT;

class EventGuard {
public:
    EventGuard()
    {
        while (event_guard.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~EventGuard() { event_guard.clear(std::memory_order_release); }
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;
};

DeferredEvent event_pool[kDeferredEvents];
DeferredEvent* free_events = nullptr;
DeferredEvent* pending_head = nullptr;
DeferredEvent* pending_tail = nullptr;
bool events_made = false;

SubHeap* listener_heap = nullptr;
Listener* listeners = nullptr;

DeferredEvent* take_event()
{
    EventGuard guard;
    DeferredEvent* e = free_events;
    if (e != nullptr) free_events = e->next;
    return e;
}

void give_event(DeferredEvent* e)
{
    EventGuard guard;
    e->next = free_events;
    free_events = e;
}

void append_pending(DeferredEvent* e)
{
    e->next = nullptr;
    if (pending_tail != nullptr)
        pending_tail->next = e;
    else
        pending_head = e;
    pending_tail = e;
}

// Whether a delivery step waits on the main loop (user-interface thread only): one at a time,
// however often the start runs.
bool step_queued = false;

void delivery_step(int32_t)
{
    step_queued = false;
    deliver_pending_events();
}

int16_t queue_delivery_step()
{
    if (!step_queued) step_queued = queue_deferred_call(&delivery_step, 0) != 0;
    return step_queued ? 1 : 0;
}

}  // namespace

// ---- notified lists

NotifiedNode* alloc_notified_node(int32_t bytes)
{
    if (bytes < static_cast<int32_t>(sizeof(NotifiedNode))) bytes = sizeof(NotifiedNode);
    if (node_heap == nullptr) node_heap = subheap_create(kNodeHeapBytes);
    if (node_heap == nullptr) return nullptr;
    return static_cast<NotifiedNode*>(subheap_alloc(node_heap, bytes));
}

void free_notified_node(NotifiedNode* node)
{
    if (node != nullptr && node_heap != nullptr) subheap_free(node_heap, node);
}

NotifiedList* init_notified_list(NotifiedList* h, NotifiedListCallback callback)
{
    h->first = &h->end;
    h->word = 0;
    h->flags = 0;
    h->end.next = nullptr;
    h->end.prevLink = &h->first;
    h->end.id = 0;
    h->end.flags = 0;
    h->callback = callback;
    return h;
}

NotifiedList* clear_notified_list(NotifiedList* h)
{
    for (NotifiedNode* n = h->first; n != nullptr && n != &h->end;) {
        NotifiedNode* next = n->next;
        free_notified_node(n);
        n = next;
    }
    return init_notified_list(h, h->callback);
}

NotifiedNode* link_node_before(NotifiedNode* node, NotifiedNode* added)
{
    added->next = node;
    added->prevLink = node->prevLink;
    *node->prevLink = added;
    node->prevLink = &added->next;
    return added;
}

NotifiedNode* unlink_notified_node(NotifiedNode* node)
{
    NotifiedNode* next = node->next;
    if (node->prevLink != nullptr) *node->prevLink = next;
    if (next != nullptr) next->prevLink = node->prevLink;
    node->next = nullptr;
    node->prevLink = nullptr;
    return next;
}

void remove_notified_node(NotifiedNode* node)
{
    unlink_notified_node(node);
    free_notified_node(node);
}

NotifiedNode* first_visible_event(NotifiedNode** firstField)
{
    NotifiedNode* n = *firstField;
    while (n != nullptr && n->next != nullptr && (n->flags & kListNodeHidden) != 0) n = n->next;
    return n;
}

NotifiedNode* next_visible_node(NotifiedNode* node)
{
    if (node == nullptr) return nullptr;
    if (node->next == nullptr) return node;   // the end node
    return first_visible_event(&node->next);
}

NotifiedNode* first_visible_of(NotifiedListRecord* record) { return first_visible_event(&record->first); }

void commit_notified_list(NotifiedList* h)
{
    for (NotifiedNode* n = h->first; n != nullptr && n != &h->end; n = n->next) {
        if ((n->flags & kListNodeDeleted) != 0) {
            n->flags = static_cast<uint16_t>((n->flags & ~kListNodeDeleted) | kListNodeToRemove);
            if (h->callback != nullptr) h->callback(kNotifyDeleted, n->id, 0);
        } else if ((n->flags & kListNodeToRemove) == 0) {
            if (h->callback != nullptr) h->callback(kNotifyCommitted, n->id, 0);
            n->flags = static_cast<uint16_t>(n->flags & ~kListNodeChanged);
        }
    }
    purge_removed_nodes(h);
}

void purge_removed_nodes(NotifiedList* h)
{
    for (NotifiedNode* n = h->first; n != nullptr && n != &h->end;) {
        NotifiedNode* next = n->next;
        if ((n->flags & kListNodeToRemove) != 0) {
            if (h->callback != nullptr) h->callback(kNotifyRemoved, n->id, 0);
            remove_notified_node(n);
        }
        n = next;
    }
}

// ---- deferred events

int16_t create_event_heaps()
{
    if (!events_made) {
        EventGuard guard;
        free_events = nullptr;
        for (int32_t i = kDeferredEvents - 1; i >= 0; --i) {
            event_pool[i].next = free_events;
            free_events = &event_pool[i];
        }
        pending_head = pending_tail = nullptr;
        events_made = true;
    }
    if (listener_heap == nullptr) listener_heap = subheap_create(kListenerHeapBytes);
    return listener_heap != nullptr ? 1 : 0;
}

void free_event_heaps()
{
    {
        EventGuard guard;
        events_made = false;
        free_events = pending_head = pending_tail = nullptr;
    }
    step_queued = false;   // the shut-down drops the queued calls after this
    for (Listener* l = listeners; l != nullptr;) {
        Listener* next = l->next;
        subheap_free(listener_heap, l);
        l = next;
    }
    listeners = nullptr;
    if (listener_heap != nullptr) {
        for (void* area = listener_heap->areas; area != nullptr;) {
            void* next = *static_cast<void**>(area);
            small_free(area);
            area = next;
        }
        small_free(listener_heap);
        listener_heap = nullptr;
    }
}

int16_t queue_output_event(uint32_t targets, uint16_t code, int16_t value, intptr_t data)
{
    DeferredEvent* e = events_made ? take_event() : nullptr;
    if (e == nullptr) return 0;
    e->next = nullptr;
    e->targets = targets;
    e->code = static_cast<uint16_t>(code & 0x7FFF);
    e->value = value;
    e->data = data;
    if ((code & kEventAtOnce) != 0) {
        dispatch_event(e);
        give_event(e);
        return 1;
    }
    EventGuard guard;
    append_pending(e);
    return 1;
}

int16_t add_device_event_listener(DeferredEventListener function, uint32_t targets, uint16_t codes, void* object)
{
    if (listener_heap == nullptr && create_event_heaps() == 0) return 0;
    auto* l = static_cast<Listener*>(subheap_alloc(listener_heap, sizeof(Listener)));
    if (l == nullptr) return 0;
    *l = Listener{nullptr, targets, codes, function, object};
    Listener** at = &listeners;
    while (*at != nullptr) at = &(*at)->next;
    *at = l;
    return 1;
}

void dispatch_event(const DeferredEvent* e)
{
    for (const Listener* l = listeners; l != nullptr; l = l->next)
        if ((l->targets & e->targets) != 0 && (l->codes & e->code) != 0 && l->function != nullptr) l->function(e, l->object);
}

void deliver_pending_events()
{
    DeferredEvent* taken = nullptr;
    {
        EventGuard guard;
        taken = pending_head;
        pending_head = pending_tail = nullptr;
    }
    while (taken != nullptr) {
        DeferredEvent* next = taken->next;
        dispatch_event(taken);
        if ((taken->code & kEventRepeat) != 0) {
            EventGuard guard;
            append_pending(taken);
        } else {
            give_event(taken);
        }
        taken = next;
    }
    queue_delivery_step();
}

int16_t start_event_delivery()
{
    if (create_event_heaps() == 0) return 0;
    return queue_delivery_step();
}

int32_t pending_event_count()
{
    EventGuard guard;
    int32_t n = 0;
    for (const DeferredEvent* e = pending_head; e != nullptr; e = e->next) ++n;
    return n;
}
