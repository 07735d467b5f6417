#pragma once
// Two small services of the audio side.
//
// Notified lists: doubly linked node lists whose header carries a callback. Nodes are marked
// changed, deleted or to be removed; a commit reports every node to the callback and removes
// the deleted ones. A list always ends in the end node embedded in its header. These lists
// belong to the user-interface thread.
//
// Deferred events: small records that any thread may post and that the main loop delivers to
// the listeners whose target and code masks match. An event whose code has bit 15 runs the
// listeners at once on the posting thread; one with bit 14 stays queued and is delivered again
// at every step. Events come from a fixed pool under a short spin guard (posting from the
// audio and timer threads never allocates); listeners are registered on the user-interface
// thread.

#include <cstdint>

struct NotifiedNode {
    NotifiedNode* next;
    NotifiedNode** prevLink;   // the previous node's next field, or the header's first field
    int32_t id;                // passed to the callback
    uint16_t flags;            // kListNode...
};

constexpr uint16_t kListNodeDeleted = 0x0800;
constexpr uint16_t kListNodeChanged = 0x1000;
constexpr uint16_t kListNodeToRemove = 0x4000;
constexpr uint16_t kListNodeHidden = kListNodeDeleted | kListNodeToRemove;

// Callback codes.
constexpr int32_t kNotifyCommitted = 0;
constexpr int32_t kNotifyRemoved = 7;
constexpr int32_t kNotifyDeleted = 9;

using NotifiedListCallback = void (*)(int32_t code, int32_t id, int32_t zero);

struct NotifiedList {
    NotifiedNode* first;
    int32_t word;
    int16_t flags;
    NotifiedNode end;
    NotifiedListCallback callback;
};

// A list record of the audio side: five words, then its first-node field.
struct NotifiedListRecord {
    int32_t words[5];
    NotifiedNode* first;
};

// Nodes of `bytes` (at least sizeof(NotifiedNode)) from the node pool, zeroed; null when none.
NotifiedNode* alloc_notified_node(int32_t bytes);
void free_notified_node(NotifiedNode* node);

NotifiedList* init_notified_list(NotifiedList* header, NotifiedListCallback callback);
NotifiedList* clear_notified_list(NotifiedList* header);
NotifiedNode* link_node_before(NotifiedNode* node, NotifiedNode* added);
NotifiedNode* unlink_notified_node(NotifiedNode* node);
void remove_notified_node(NotifiedNode* node);
NotifiedNode* first_visible_event(NotifiedNode** firstField);
NotifiedNode* next_visible_node(NotifiedNode* node);
NotifiedNode* first_visible_of(NotifiedListRecord* record);
void commit_notified_list(NotifiedList* header);
void purge_removed_nodes(NotifiedList* header);

struct DeferredEvent {
    DeferredEvent* next;
    uint32_t targets;
    uint16_t code;      // bit 15 cleared
    int16_t value;
    intptr_t data;
};

using DeferredEventListener = void (*)(const DeferredEvent* event, void* object);

constexpr uint16_t kEventAtOnce = 0x8000;
constexpr uint16_t kEventRepeat = 0x4000;
constexpr int32_t kDeferredEvents = 256;

// 1 when the event pool and the listener heap exist (made on the first call).
int16_t create_event_heaps();
// Frees both, with every pending event and listener (shut-down).
void free_event_heaps();
// 1 posted or delivered, 0 when no event could be had.
int16_t queue_output_event(uint32_t targets, uint16_t code, int16_t value, intptr_t data);
// 1 appended, 0 when no memory.
int16_t add_device_event_listener(DeferredEventListener function, uint32_t targets, uint16_t codes, void* object);
void deliver_pending_events();
void dispatch_event(const DeferredEvent* event);
// Creates the heaps and queues the first delivery step on the main loop (the audio side's
// start-up).
int16_t start_event_delivery();
int32_t pending_event_count();
