// Mix automation recording: the mix track of a hanger loaded into an edit slot, values
// recorded into it while the user moves a control, and "Last Mix", the one-step undo of
// what was recorded since the recording began. Main thread.

#include <algorithm>
#include <cstring>

#include "sequencer/audition.h"
#include "sequencer/hangers.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/mix_recorder.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

int16_t lastMixPending = 0;

namespace {

constexpr int32_t kLeastMixPartLength = 153600;   // ticks
constexpr int16_t kLastMixClipKind = 4;
constexpr uint8_t kTrackHiddenFlags = kUndoRemoved | kUndoCopy;

int16_t slot_users[kEditSlots] = {};

bool valid_slot(int16_t slot) { return slot >= 0 && slot < kEditSlots; }
bool is_value_event(const EventNode* n) { return n->status >= kKindValueFirst && n->status <= kKindValueLast; }

void last_mix_free(intptr_t, intptr_t) { lastMixPending = 0; }
int16_t last_mix_copy(void* source, intptr_t* data, intptr_t* size)
{
    *data = *size = reinterpret_cast<intptr_t>(source);
    return 1;
}
intptr_t last_mix_paste(int16_t, intptr_t, intptr_t, intptr_t*) { return 0; }

void clear_undo_item()
{
    if (hanger_links.set_undo_menu_text != nullptr) hanger_links.set_undo_menu_text(nullptr, 2);
    if (hanger_links.set_undo_enabled != nullptr) hanger_links.set_undo_enabled(false);
}

bool is_mix_track_of(const TrackRecord* t, int16_t hangerId, const char* name)
{
    if (t->track_class != kTrackClassDeviceMixer || static_cast<uint8_t>(t->pan) != static_cast<uint8_t>(hangerId))
        return false;
    if ((t->undo_flags & kTrackHiddenFlags) != 0 || (t->flags & kRecordTrackMuted) != 0) return false;
    return std::strncmp(t->name, name != nullptr ? name : "", kTrackNameBytes - 1) == 0;
}

TrackRecord* first_usable_part(TrackRecord* track)
{
    TrackRecord* p = track->part_next;
    return p != nullptr && !is_hidden_record(p) ? p : nullptr;
}

// The end of the arrangement's last part, 0 when it has none.
int32_t arrangement_end_of(int16_t arrangement)
{
    int32_t end = 0;
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if (!is_hidden_record(p) && p->part_back != nullptr) end = std::max(end, p->start + p->length);
    });
    return end;
}

// A new empty part for the mix track: its data is one block with the end record.
TrackRecord* give_mix_track_part(TrackRecord* track)
{
    TrackRecord* p = alloc_track();
    if (p == nullptr || out_of_memory != 0) {
        out_of_memory = 0;
        return nullptr;
    }
    const uint16_t saved = p->saved_track;
    *p = *track;
    p->saved_track = saved;
    arrangement_link.clear_undo_state(p);
    p->next = p->prev = p->part_back = p->part_next = nullptr;
    p->extensions = nullptr;
    p->data = new_packed_stream(kPurposePartData);
    if (p->data == nullptr || out_of_memory != 0) {
        out_of_memory = 0;
        free_track_record(p);
        return nullptr;
    }
    p->last_block = block_of_record(p->data);
    p->flags = static_cast<uint8_t>((p->flags | kRecordSelected) & ~kRecordTrackMuted);
    p->start = 0;
    p->length = std::max(arrangement_end_of(track->arrangement), kLeastMixPartLength);
    p->lead_offset = 0;
    p->arrangement = track->arrangement;
    p->edit_slot = kNoEditSlot;
    if (set_part_track(p, track->arrangement, track->track_number, 0) == 0) {
        free_part(p);
        return nullptr;
    }
    restart_part_playback(p);
    arrangement_redraw_bits.fetch_or(kRedrawTracks);
    return p;
}

EventNode* new_value_node(Hanger* h, TrackRecord* part, int32_t position, int32_t parameter, int32_t value)
{
    EventNode* n = new_event_node();
    if (n == nullptr || out_of_memory != 0) {
        out_of_memory = 0;
        return nullptr;
    }
    *n = EventNode{};
    n->position = position;
    n->part = part;
    h->writeNodeId(parameter, n);
    h->writeNodeValue(value, n);
    return n;
}

// Inserts the node behind the slot's events at its position.
void insert_after_position(int16_t slot, EventNode* n)
{
    EventNode* head = get_edit_list(slot);
    const int32_t behind = n->position == kTailSentinelStart - 1 ? n->position : n->position + 1;
    insert_played_event(find_event_at(head, behind), n, slot);
}

bool song_plays() { return time_record_now().running != 0; }

}  // namespace

int16_t edit_slot_users(int16_t slot) { return valid_slot(slot) ? slot_users[slot] : int16_t{0}; }

TrackRecord* findOrCreateMixTrack(int16_t hangerId, const char* name)
{
    const int16_t arr = current_arrangement;
    if (arr < 0 || arr >= kArrangements || arrangement_table.heads[arr] == nullptr) return nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        for (TrackRecord* t = arrangement_table.heads[arr]->next; t != nullptr && t->next != nullptr; t = t->next) {
            if (t->part_back != nullptr) break;   // the tracks come before the parts
            if (!is_mix_track_of(t, hangerId, name)) continue;
            if (first_usable_part(t) != nullptr) return t;
            return give_mix_track_part(t) != nullptr ? t : nullptr;
        }
        if (pass == 1) break;
        TrackRecord* t = new_track(&track_template, arr, static_cast<int16_t>(count_tracks(arr) + 1));
        if (t == nullptr || out_of_memory != 0) {
            out_of_memory = 0;
            return nullptr;
        }
        t->track_class = kTrackClassDeviceMixer;
        t->pan = static_cast<int8_t>(hangerId);
        std::memset(t->name, 0, sizeof t->name);
        if (name != nullptr) std::strncpy(t->name, name, kTrackNameBytes - 1);
    }
    return nullptr;
}

void writeStartValue(Hanger* h, TrackRecord* part, int32_t parameter, int32_t value)
{
    if (h == nullptr || part == nullptr || !valid_slot(h->recordSlot)) return;
    EventNode* head = get_edit_list(h->recordSlot);
    if (head == nullptr) return;
    for (EventNode* n = find_event_at(head, part->start); n != nullptr && n->next != nullptr; n = n->next) {
        if (n->position != part->start) break;
        if (is_value_event(n) && (n->flags & kNodeOverwritten) == 0 && h->idOfNode(n) == parameter) return;
    }
    EventNode* n = new_value_node(h, part, part->start, parameter, value);
    if (n != nullptr) insert_after_position(h->recordSlot, n);
}

void registerLastMix(Hanger* h)
{
    if (h == nullptr || h->recordingCount == 0 || lastMixPending == 1) return;
    // The content words must be set for the shell to call the free callback at the next owner.
    if (clip_register(0, kLastMixClipKind, last_mix_free, last_mix_copy, last_mix_paste) != 0)
        clip_copy(0, &lastMixPending);
    if (hanger_links.set_undo_menu_text != nullptr) hanger_links.set_undo_menu_text("Last Mix", 1);
    if (hanger_links.set_undo_enabled != nullptr) hanger_links.set_undo_enabled(true);
    lastMixPending = 1;
}

int16_t undoLastMix(Hanger* h)
{
    if (h == nullptr || lastMixPending == 0) return 0;
    h->endRecording(1);
    h->beginRecording(mixer_maps[h->id].columns);
    lastMixPending = 0;
    clear_undo_item();
    return 1;
}

// ---- recording of a hanger

int16_t Hanger::beginRecording(HangerParam* map)
{
    recordSlot = 0;
    TrackRecord* track = findOrCreateMixTrack(id, name);
    if (track == nullptr) {
        recordSlot = -1;
        return 0;
    }
    recordTrack = track;
    if (map != nullptr || id >= kAudioMixHangerId) mixer_maps[id] = MixerMap{map, count()};
    paramMap = map;
    clip_clear(0);
    lastMixPending = 0;
    if (paramMap != nullptr)
        for (int32_t p = 0; p < count(); ++p)
            if (paramMap[p].message == nullptr) paramMap[p].flags |= kHangerUnusable;
    const int16_t slot = load_track_for_edit(track->arrangement, track->track_number);
    if (!valid_slot(slot)) {
        recordTrack = nullptr;
        recordSlot = -1;
        return 0;
    }
    recordSlot = slot;
    track->edit_slot = static_cast<uint8_t>(slot);
    ++recordingCount;
    ++slot_users[slot];
    jumpsAtBegin_ = cycle_state.jumpCounter;
    const TrackRecord* part = first_usable_part(track);
    return part != nullptr && part->data != nullptr && is_end_record(*part->data) ? int16_t{2} : int16_t{1};
}

int16_t Hanger::endRecording(int16_t discard)
{
    if (!valid_slot(recordSlot) || recordTrack == nullptr) return 0;
    if (slot_users[recordSlot] > 0) --slot_users[recordSlot];
    if (slot_users[recordSlot] > 0) return 0;
    if (discard == 0) {
        commit_edit_slot(recordSlot);
        lastMixPending = 0;
        clear_undo_item();
    } else {
        release_edit_slot(recordSlot);
    }
    if (recordingCount > 0) --recordingCount;
    recordTrack->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
    recordTrack->edit_slot = kNoEditSlot;
    recordTrack = nullptr;
    recordSlot = -1;
    return 1;
}

TrackRecord* Hanger::recordingPart(int32_t position)
{
    if (recordTrack == nullptr) return nullptr;
    TrackRecord* choice = first_usable_part(recordTrack);
    for (TrackRecord* p = choice; p != nullptr; p = p->part_next) {
        if (is_hidden_record(p)) continue;
        if ((p->flags & kRecordInEditSlot) != 0) choice = p;
        if (p->part_next == nullptr || p->start + p->length >= position) break;
    }
    return choice;
}

EventNode* Hanger::recordedEventAt(int32_t position, int32_t parameter, int32_t lowBits)
{
    EventNode* head = get_edit_list(recordSlot);
    if (head == nullptr) return nullptr;
    for (EventNode* n = find_event_at(head, position); n != nullptr && n->next != nullptr; n = n->next) {
        if (n->position != position) break;
        if (!is_value_event(n) || (n->flags & kNodeOverwritten) != 0 || idOfNode(n) != parameter) continue;
        if (lowBits >= 0 && (valueOfNode(n) & 0x3F) != lowBits) continue;
        return n;
    }
    return nullptr;
}

int32_t Hanger::recordNewEvent(TrackRecord* part, int32_t position, int32_t parameter, int32_t value, int32_t playNow)
{
    EventNode* n = new_value_node(this, part, position, parameter, value);
    if (n == nullptr) return 0;
    if (playNow != 0) play_single_event(n);
    insert_after_position(recordSlot, n);
    registerLastMix(this);
    return 1;
}

int32_t Hanger::recordValue(int32_t position, int32_t parameter, int32_t value, int32_t playNow, int32_t insertStart,
                            uint8_t)
{
    if (!valid_slot(recordSlot)) return 0;
    TrackRecord* part = recordingPart(position);
    if (part == nullptr || !isValidParameter(parameter) || position < part->start) return 0;
    if (insertStart != 0) writeStartValue(this, part, parameter, value);
    if (!song_plays()) {
        if (EventNode* e = recordedEventAt(position, parameter, -1)) {
            writeNodeValue(value, e);
            if (playNow != 0) play_single_event(e);
            return 1;
        }
    }
    return recordNewEvent(part, position, parameter, value, playNow);
}

int32_t AudioMixHanger::recordValue(int32_t position, int32_t parameter, int32_t value, int32_t playNow,
                                    int32_t insertStart, uint8_t matchLowBits)
{
    if (!valid_slot(recordSlot)) return 0;
    TrackRecord* part = recordingPart(position);
    if (part == nullptr || !isValidParameter(parameter) || position < part->start) return 0;
    if (insertStart != 0) writeStartValue(this, part, parameter, value);
    const bool lowBits = matchLowBits != 0 && static_cast<uint8_t>(recordTrack->pan) == kAudioMixHangerId;
    if (EventNode* e = recordedEventAt(position, parameter, lowBits ? value & 0x3F : -1)) {
        writeNodeValue(value, e);
        if (playNow != 0) play_single_event(e);
        return 1;
    }
    return recordNewEvent(part, position, parameter, value, playNow);
}

// ---- the entry points of the audio system on hanger 8

namespace {
Hanger* audio_mix_hanger() { return hangerTable[kAudioMixHangerId]; }
}  // namespace

int16_t audioMixBeginRecording(HangerParam* map)
{
    Hanger* h = audio_mix_hanger();
    return h != nullptr ? h->beginRecording(map) : int16_t{0};
}

int32_t audioMixRecord(int32_t position, int16_t parameter, int32_t value, int16_t playNow, uint8_t matchLowBits)
{
    Hanger* h = audio_mix_hanger();
    if (h == nullptr || !h->isTouched(parameter)) return 0;
    return h->recordValue(position, parameter, value, playNow, 1, matchLowBits);
}

int16_t audioMixEndRecording(int16_t discard)
{
    Hanger* h = audio_mix_hanger();
    return h != nullptr ? h->endRecording(discard) : int16_t{0};
}

int16_t audioMixMergeRecording()
{
    Hanger* h = audio_mix_hanger();
    if (h == nullptr || !valid_slot(h->recordSlot) || h->recordTrack == nullptr) return 0;
    // The recorded events go into the track; recording goes on in the slot loaded afresh.
    const int16_t old = h->recordSlot;
    const int16_t users = slot_users[old];
    if (commit_edit_slot(old) == 0) return 0;
    slot_users[old] = 0;
    TrackRecord* track = h->recordTrack;
    const int16_t slot = load_track_for_edit(track->arrangement, track->track_number);
    if (!valid_slot(slot)) {
        h->recordingCount = static_cast<int16_t>(std::max(0, h->recordingCount - 1));
        track->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
        track->edit_slot = kNoEditSlot;
        h->recordTrack = nullptr;
        h->recordSlot = -1;
        return 0;
    }
    h->recordSlot = slot;
    track->edit_slot = static_cast<uint8_t>(slot);
    slot_users[slot] = users;
    return 1;
}

int16_t audioMixTouch(int32_t parameter, int16_t on)
{
    Hanger* h = audio_mix_hanger();
    if (h == nullptr) return 0;
    h->touch(parameter, on);
    return 1;
}

int16_t audioMixUndoLastMix()
{
    Hanger* h = audio_mix_hanger();
    return h != nullptr ? undoLastMix(h) : int16_t{0};
}

// ---- the audio side's mix recorder

namespace {

class HangerMixRecorder final : public MixRecorder {
public:
    int16_t open(const MixMapEntry*, int32_t) override
    {
        Hanger* h = audio_mix_hanger();
        if (h == nullptr) return 0;
        const int16_t answer = audioMixBeginRecording(h->paramMap != nullptr ? h->paramMap : mixer_maps[h->id].columns);
        if (answer != 0) open_ = true;
        return answer;
    }
    void close() override
    {
        if (!open_) return;
        open_ = false;
        audioMixEndRecording(0);
    }
    int16_t state() override
    {
        const Hanger* h = audio_mix_hanger();
        return h != nullptr && h->recordTrack != nullptr ? h->recordingCount : int16_t{0};
    }
    void record(int32_t time, int32_t index, int32_t value, int32_t flags) override
    {
        if (index < 0 || index > 0x7FFF) return;
        audioMixRecord(time, static_cast<int16_t>(index), value, 0, (flags & kMixRecordSwitch) != 0 ? 1 : 0);
    }
    void touch(int32_t index, bool on) override { audioMixTouch(index, on ? 1 : 0); }

private:
    bool open_ = false;
};

}  // namespace

MixRecorder* hanger_mix_recorder()
{
    static HangerMixRecorder recorder;
    return &recorder;
}
