/*
 * Hands out and takes back the memory behind pool files, segments and audio list nodes. File
 * records are single zeroed heap blocks, while segments and nodes come from two block pools
 * through take(), which turns the pool's dummy record into null and sets out_of_memory. The list
 * functions detach nodes under the realtime lock before freeing them, and
 * replace_audio_file_record mends the links that still name an old address.
 */
#include "audio/pool/audio_records.h"

#include <cstring>

#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_pool.h"
#include "services/memory.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"

namespace {

RecordPool segment_pool{nullptr, nullptr, nullptr, nullptr, sizeof(AudioSegment), kPurposeFixed};
RecordPool audio_node_pool{nullptr, nullptr, nullptr, nullptr, sizeof(AudioListNode), kPurposeFixed};
static_assert(sizeof(AudioSegment) <= kPayloadBytes && sizeof(AudioListNode) <= kPayloadBytes);

void* take(RecordPool& pool)
{
    void* record = pool_alloc(pool);
    if (is_dummy(record)) {
        out_of_memory = 1;
        return nullptr;
    }
    return record;
}

} // namespace

AudioFileRecord* new_file_record_block()
{
    auto* file = static_cast<AudioFileRecord*>(Malloc(sizeof(AudioFileRecord)));
    if (file == nullptr) {
        out_of_memory = 1;
        return nullptr;
    }
    std::memset(file, 0, sizeof *file);
    return file;
}

void free_file_record_block(AudioFileRecord* file) { Mfree(file); }

AudioSegment* new_segment_record()
{
    auto* s = static_cast<AudioSegment*>(take(segment_pool));
    if (s != nullptr) std::memset(s, 0, sizeof *s);
    return s;
}

void free_segment_record(AudioSegment* segment)
{
    if (segment != nullptr) push_free_record(segment_pool, segment);
}

EventNode* new_audio_list_node()
{
    auto* n = static_cast<AudioListNode*>(take(audio_node_pool));
    if (n == nullptr) return nullptr;
    std::memset(n, 0, sizeof *n);
    return &n->node;
}

void free_audio_list_node(EventNode* node)
{
    if (node != nullptr) push_free_record(audio_node_pool, node);
}

EventNode* drop_audio_list_node(EventNode* node)
{
    const int16_t lock = enter_rt_lock();
    unlink_node(node);
    node->next = node->prev = nullptr;
    leave_rt_lock(lock);
    free_audio_list_node(node);
    return node;
}

void flush_audio_list_nodes()
{
    EventNode* head = get_edit_list(AudioEventList);
    EventNode* tail = get_list_tail(AudioEventList);
    // The whole chain is cut off in one short locked step; the detached nodes keep their next
    // links and are freed after the lock is left.
    const int16_t lock = enter_rt_lock();
    EventNode* n = head->next;
    head->next = tail;
    tail->prev = head;
    leave_rt_lock(lock);
    while (n != nullptr && n != tail) {
        EventNode* next = n->next;
        free_audio_list_node(n);
        n = next;
    }
}

void replace_audio_file_record(AudioFileRecord* old_record, AudioFileRecord* new_record)
{
    // new_record must already carry the old record's links, because only its neighbours and
    // segments are rewritten here. The old block is not freed.
    if (new_record->prev != nullptr)
        new_record->prev->next = new_record;
    else if (get_audio_file_list() == old_record)
        set_audio_file_list_head(new_record);
    if (new_record->next != nullptr) new_record->next->prev = new_record;
    // The first segment's back points into the file record itself, so it changes with the address;
    // later segments point at a previous segment's next and stay valid.
    if (new_record->first_segment != nullptr) new_record->first_segment->back = &new_record->first_segment;
    for (AudioSegment* s = new_record->first_segment; s != nullptr; s = s->next) s->file = new_record;
}

void free_audio_record_stores()
{
    clear_record_pool(segment_pool);
    clear_record_pool(audio_node_pool);
}
