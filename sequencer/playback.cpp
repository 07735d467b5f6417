// Filling players, the event transform and the output of due events (see playback.h).

#include "sequencer/playback.h"

#include "song/files/drum_map.h"

#include <algorithm>

#include "realtime/thru/thru_rules.h"
#include "sequencer/engine_automation.h"
#include "sequencer/engine_steps.h"
#include "sequencer/hangers.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_output.h"
#include "sequencer/player_kinds.h"
#include "sequencer/port_services.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/chord_events.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"
#include "sequencer/transport.h"
#include "song/files/drum_map.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"

MidiPlayOptions play_options = kDefaultPlayOptions;
std::atomic<int32_t> output_clock{0};
std::atomic<int32_t> horizon_clock{0};
std::atomic<int32_t> wrap_time{0};
std::atomic<uint8_t> activity_meter[kMeterTracks]{};
const uint8_t* drum_map_table = nullptr;
const uint8_t* program_map_table = nullptr;
std::atomic<int16_t> editor_solo{0};
std::atomic<int16_t> player_list_changed{0};
std::atomic<int16_t> arrangement_redraw_bits{0};
uint8_t synthPortBase = 0xFD;

namespace {

// Holds the real-time lock for a scope.
class OutputRtLock {
public:
    OutputRtLock() : entered_(enter_rt_lock()) {}
    ~OutputRtLock() { leave_rt_lock(entered_); }
    OutputRtLock(const OutputRtLock&) = delete;
    OutputRtLock& operator=(const OutputRtLock&) = delete;

private:
    int16_t entered_;
};

constexpr uint8_t kPackedSkipBit = 0x08;   // moves a mixer status out of 0x20-0x27
constexpr uint16_t kNodeSkipPlayback = 0x0040;
constexpr int32_t kStoppedClock = -2000;
constexpr uint8_t kStatusScale = 0x16;
constexpr uint8_t kStatusStylePattern = 0x19;
constexpr uint8_t kMixerWideDevice = 8;
constexpr uint8_t kPartMutedFlags = 0x3C;
constexpr int kProgramMapEntry = 24;
constexpr int kProgramMapByte = 19;
constexpr uint8_t kProgramMapFlag = 0x40;

// Nodes sent late in this pass, and nodes done with; both go back to the pool at its end.
struct NodeQueue {
    OutputNode* head = nullptr;
    OutputNode* tail = nullptr;
    void push(OutputNode* n)
    {
        n->next = nullptr;
        if (tail != nullptr)
            tail->next = n;
        else
            head = n;
        tail = n;
    }
};
NodeQueue g_deferred;
NodeQueue g_discarded;

bool is_note_on_status(uint8_t s) { return s >= 0x90 && s <= 0x9F; }
bool is_note_status(uint8_t s) { return s >= 0x80 && s <= 0x9F; }
uint8_t part_flags(const TrackPlayer* p) { return p->part != nullptr ? p->part->flags : 0; }
bool track_muted(const TrackPlayer* p) { return (part_flags(p) & kRecordTrackMuted) != 0; }
bool is_part_player(const TrackPlayer* p) { return (p->flags & kPlayerPart) != 0; }
bool is_absolute(const TrackPlayer* p) { return (p->flags & kPlayerAbsolute) != 0; }
bool filling(const TrackPlayer* p) { return (p->flags & kPlayerFilling) != 0; }
bool clock_running() { return time_record_now().running != 0; }
uint8_t status_of(MidiOutWord w) { return static_cast<uint8_t>(w); }
uint8_t data1_of(MidiOutWord w) { return static_cast<uint8_t>(w >> 8); }
uint8_t data2_of(MidiOutWord w) { return static_cast<uint8_t>(w >> 16); }
uint8_t port_of(MidiOutWord w) { return static_cast<uint8_t>(w >> 24); }
MidiOutWord with_status(MidiOutWord w, uint8_t s) { return (w & 0xFFFFFF00u) | s; }
MidiOutWord with_data2(MidiOutWord w, uint8_t d) { return (w & 0xFF00FFFFu) | (uint32_t{d} << 16); }

// Notes keep their length and release velocity in the data field until they turn around.
void* note_data(int32_t length, uint8_t release)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>((static_cast<uint32_t>(length) & 0xFFFF) | (uint32_t{release} << 16)));
}
int32_t note_length(const OutputNode* n) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(n->data) & 0xFFFF); }
uint8_t note_release(const OutputNode* n) { return static_cast<uint8_t>((reinterpret_cast<uintptr_t>(n->data) >> 16) & 0x7F); }

// Inserts the node after every pending node whose time is not greater (or, before_equal, before
// the nodes of the same time); keeps nextDue and E. Under the real-time lock.
void insert_pending(TrackPlayer* player, OutputNode* node, bool beforeEqual)
{
    OutputRtLock lock;
    const auto goes_after = [node, beforeEqual](const OutputNode* n) {
        return n->time < node->time || (!beforeEqual && n->time == node->time);
    };
    OutputNode* tail = player->pending != nullptr ? player->pendingTail : nullptr;
    if (tail != nullptr && goes_after(tail)) {
        // the common case: later than everything pending (a note read ahead). The walks start
        // where they were: a note's off lands behind the last off, not behind the last note read.
        node->next = nullptr;
        tail->next = node;
        player->pendingTail = node;
    } else {
        // The list is sorted, so every node before one the new node goes after is one it goes
        // after too: the walk may start behind the last node inserted. A note's off lands
        // among the notes read ahead; without this each walked them all from the head.
        OutputNode* from = player->pending != nullptr ? player->insertAfter : nullptr;
        OutputNode** at = from != nullptr && goes_after(from) ? &from->next : &player->pending;
        while (*at != nullptr && goes_after(*at)) at = &(*at)->next;
        node->next = *at;
        *at = node;
        player->insertAfter = node;
        if (node->next == nullptr) {
            player->pendingTail = node;
        } else if (const OutputNode* beyond = node->next->next) {
            // The next off goes in a note further on: the node the walk just stopped at is at
            // hand, the one after it was read ahead a window ago.
            __builtin_prefetch(beyond);
        }
    }
    player->flags = static_cast<int16_t>(player->flags & ~kPlayerIdle);
    if (player->pending == node) {
        player->nextDue = node->time;
        int32_t e = earliest_due.load();
        while (node->time < e && !earliest_due.compare_exchange_weak(e, node->time)) {}
    }
}

// Takes the first pending node off; nextDue follows the next one (kNever and idle when none).
OutputNode* take_first(TrackPlayer* player)
{
    OutputNode* n = player->pending;
    player->pending = n->next;
    n->next = nullptr;
    if (player->insertAfter == n) player->insertAfter = nullptr;
    if (player->pending != nullptr) {
        player->nextDue = player->pending->time;
    } else {
        player->pendingTail = nullptr;
        player->nextDue = kNever;
        player->flags |= kPlayerIdle;
    }
    return n;
}

void give_back_nodes(NodeQueue& list)
{
    OutputRtLock lock;
    for (OutputNode* n = list.head; n != nullptr;) {
        OutputNode* next = n->next;
        free_output_node(n);
        n = next;
    }
    list = NodeQueue{};
}

void send_node_word(const OutputNode* n)
{
    const uint8_t s = status_of(n->word);
    if (s >= 0xF0 && n->data != nullptr)
        send_sysex(port_of(n->word), n->data, s == 0xF0);
    else
        midi_out(n->word);
}

// The system real-time request of an internal status-26 event: data 2 is the selector.
void send_real_time_request(MidiOutWord w)
{
    static constexpr uint8_t kMessages[5] = {0, 0xFA, 0xFB, 0xFC, 0xF3};
    const uint8_t selector = data2_of(w);
    if (selector < 1 || selector > 4) return;
    const uint8_t d1 = selector == 4 ? static_cast<uint8_t>(data1_of(w) & 0x7F) : 0xFF;
    midi_out(midi_word(kMessages[selector], d1, 0xFF, port_of(w)));
}

// A part's track in the current arrangement by number.
TrackRecord* track_by_number(int16_t number)
{
    if (current_arrangement < 0) return nullptr;
    TrackRecord* head = arrangement_table.heads[current_arrangement];
    if (head == nullptr) return nullptr;
    for (TrackRecord* t = head->next; t != nullptr && t->next != nullptr && t->part_back == nullptr; t = t->next)
        if (t->track_number == number) return t;
    return nullptr;
}

// What happens to an internal node without data when it is due. Answers false when the rest
// of this player's nodes become due at once (a stop request).
bool run_plain_internal(MidiOutWord w)
{
    switch (status_of(w)) {
    case kStatusStopRequest:
        output_clock = kStoppedClock;
        post_transport_request(kRequestStopAndLocate);
        live_transport_block().locateAfterStop = song_position.load();
        return false;
    case kStatusTrackMute:
        if (TrackRecord* t = track_by_number(data1_of(w))) set_part_mute(t, (data2_of(w) & 1) != 0);
        show_track_mute(data1_of(w));
        arrangement_redraw_bits.fetch_or(kRedrawTracks);   // read by the arrangement views
        return true;
    case kStatusTempo:
        if (time_record_now().tempoMapActive == 0) time_record_now().tempo = int32_t{data1_of(w)} * 1000;
        return true;
    case kStatusRealTime: send_real_time_request(w); return true;
    default: midi_out(w); return true;
    }
}

void mark_source_skipped(TrackPlayer* player)
{
    if (player->readPos == nullptr) return;
    if (player->kind == kKindEditSlot)
        static_cast<EventNode*>(player->readPos)->flags |= kNodeSkipPlayback;
    else
        static_cast<PackedEvent*>(player->readPos)->status |= kPackedSkipBit;
}

// A mixer or automation result of -1 while filling: the event is dropped, and a part that
// shares its events with an edit slot skips it from now on.
void drop_unsent_parameter(PlayEvent* ev, TrackPlayer* player)
{
    ev->eventFlags |= kEventSkip;
    if ((part_flags(player) & kRecordInEditSlot) != 0) mark_source_skipped(player);
}

bool skipped_by_play_flags(const PlayEvent* ev, const TrackPlayer* player)
{
    const uint8_t f = part_flags(player);
    const bool solo = editor_solo.load() != 0;
    const bool mixer = player->part != nullptr && player->part->track_class == kTrackClassDeviceMixer;
    switch (player->kind) {
    case kKindEditSlot: return mixer && ev->aux == kMixerWideDevice && (f & 0x30) != 0;
    case kKindMixerPart: return (f & 0x28) != 0 || solo || (ev->aux == kMixerWideDevice && (f & 0x14) != 0);
    case kKindGroupMember: {
        const uint8_t mask = (play_options.flags2 & kPlayMemberByPartMute) != 0 ? 0x20 : 0x30;
        const TrackRecord* group = player->parent != nullptr ? player->parent->part : nullptr;
        return (f & mask) != 0 || solo || (group != nullptr && (group->flags & kRecordTrackMuted) != 0);
    }
    default: return (f & kPartMutedFlags) != 0 || solo;
    }
}

void set_mixer_device(PlayEvent* ev, const TrackPlayer* player)
{
    if (player->part != nullptr && player->part->track_class == kTrackClassDeviceMixer)
        ev->aux = static_cast<uint8_t>(player->part->pan);
}

}  // namespace

int32_t fill_horizon() { return live_transport_block().jumpPosition; }
void set_fill_horizon(int32_t ticks) { live_transport_block().jumpPosition = ticks; }

// The thru rules compress velocities the same way; one table serves both.
int32_t compress_value(int32_t value, uint8_t entry) { return thru::compress_velocity(value, entry); }

// ---- Filling

int16_t fill_player(TrackPlayer* player, int32_t a)
{
    const int16_t kind = player->kind;
    if ((player->flags & kPlayerExhausted) != 0) {
        const bool removable = (player->flags & kPlayerIdle) != 0 &&
                               (player->flags & (kPlayerListPlaying | kPlayerAbsolute)) == 0 &&
                               (kind != kKindGroupMember || (player->flags & kPlayerMuted) != 0 || a >= player->endPos);
        if (!removable) return 1;
        remove_finished_player(player);
        return 0;
    }
    if ((player->flags & kPlayerMuted) != 0) return 1;

    for (;;) {   // one round per loop of the source
        if (!(player->nextEventPos <= a || kind == kKindGroup || kind == kKindStylePart || kind == kKindAudioEvents)) return 1;
        bool loopAfter = false;
        bool beyondEnd = false;
        for (;;) {   // one event per step
            if ((player->ops->flags & kOpsNoPrepare) == 0) player->ops->prepare(player, a);
            PlayEvent event{};
            PlayEvent* ev = player->readPos != nullptr ? player->ops->read(player, player->readPos, &event) : nullptr;
            if (ev == nullptr) {
                if (player->pending == nullptr && (player->flags & (kPlayerListPlaying | kPlayerLoops)) == 0) {
                    player->flags |= kPlayerIdle;
                    if (kind >= kKindMidiPart) player->flags |= kPlayerExhausted;
                }
                if (a > player->endPos) {
                    if ((player->flags & kPlayerLoops) != 0)
                        loopAfter = true;
                    else
                        player->flags |= kPlayerExhausted;
                }
                if (!loopAfter) return 1;
                break;
            }
            ev->position += player->base + player->delay;
            player->nextEventPos = ev->position;
            if (ev->position >= player->endPos) {
                if ((player->flags & kPlayerLoops) != 0) {
                    loopAfter = true;
                    beyondEnd = true;
                    break;
                }
                player->flags |= kPlayerExhausted;
                break;   // step 5
            }
            if (ev->position > a) break;   // step 5
            if ((ev->eventFlags & kEventSkip) == 0) player->ops->filter(ev, player);
            void* next = player->ops->advance(player->readPos);
            player->readPos = next == player->readPos ? nullptr : next;
            if ((ev->eventFlags & kEventSkip) == 0) player->ops->emit(player, ev);
        }
        if (!loopAfter) {   // step 5
            if (a <= player->endPos) return 1;
            if ((player->flags & kPlayerLoops) == 0) {
                player->flags |= kPlayerExhausted;
                return 1;
            }
        }
        // Step 6: the source starts again one length later.
        const int32_t length = player->endPos - player->base;
        player->readPos = player->dataStart;
        player->base += length;
        player->endPos += length;
        if (player->loopsLeft != 255) {
            --player->loopsLeft;
            if (player->loopsLeft == 0) {
                player->flags |= kPlayerExhausted;
                return 1;
            }
        }
        player->nextEventPos = player->base;
        if (beyondEnd || length <= 0) return 1;
    }
}

TrackPlayer* fill_player_list(TrackPlayer* first, int32_t x)
{
    TrackPlayer* last = first;
    for (TrackPlayer* p = first; p != nullptr && p->next != nullptr;) {
        TrackPlayer* saved = p->next;
        p->flags |= kPlayerFilling;
        if (fill_player(p, x + p->lead) != 0) {
            p->flags = static_cast<int16_t>(p->flags & ~kPlayerFilling);
            last = p;
            // Children it made during this fill stand behind it and are filled in this walk.
            p = p->next;
        } else {
            player_list_changed = 1;
            p = saved;
        }
    }
    return last;
}

namespace {
void fill_main_and_slots(int32_t x)
{
    fill_player_list(current_main_head()->next, x);
    fill_player_list(slot_list.head.next, x);
}

// Marks a player cut at the wrap and brings its note-offs forward to W.
void cut_at_wrap(TrackPlayer* p, int32_t w)
{
    p->flags |= kPlayerCycleCut;
    flush_player(p, w);
}
}  // namespace

void cut_lists_at_wrap(int32_t w)
{
    for (TrackPlayer* p = current_main_head()->next; p != nullptr && p->next != nullptr; p = p->next) cut_at_wrap(p, w);
    for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next)
        if ((p->flags & (kPlayerListPlaying | kPlayerLoops)) == kPlayerListPlaying) cut_at_wrap(p, w);
}

int16_t advance_window()
{
    window_counter = 0;
    const TransportBlock& b = live_transport_block();
    const int32_t h = fill_horizon();
    const int32_t left = b.left, right = b.right;
    if ((b.modeFlags & kModeCycle) != 0 && right >= h && right < h + kWindowTicks) {
        fill_main_and_slots(right);
        horizon_clock += 2 * (right - h);
        const int32_t w = horizon_clock.load() - 2 * tick_step.load();
        wrap_time = w;
        cut_lists_at_wrap(w);
        set_fill_horizon(left);
        queue_cycle_pass_notice();
        switch_to_cycle_copy();
        if (chase_on()) queue_copied_settings(current_main_head()->next);
        const int32_t rest = kWindowTicks - (right - h);
        if (rest > 0) {
            fill_main_and_slots(left + rest);
            set_fill_horizon(left + rest);
            horizon_clock += 2 * rest;
        }
        return 1;
    }
    fill_main_and_slots(h + kWindowTicks);
    set_fill_horizon(h + kWindowTicks);
    horizon_clock += 2 * kWindowTicks;
    return 1;
}

// ---- Output

int16_t output_pass()
{
    output_clock.fetch_add(2 * tick_step.load());
    int32_t m = kNever;
    for (TrackPlayer* p = output_chain.load()->outputNext; p != nullptr; p = p->outputNext) {
        // read again for each player: a stop request moves the clock back
        const int32_t c = output_clock.load();
        if (c >= p->nextDue) output_player_events(p, c);
        m = std::min(m, p->nextDue);
    }
    send_deferred_output();
    run_audition_output();
    earliest_due = m;
    return 1;
}

namespace {
// The style harmony moves a due note (a style voice's, by its part's mapping bits); false:
// the note is dropped.
bool map_at_output(TrackPlayer* player, OutputNode* n)
{
    if (player->part == nullptr) return true;
    uint8_t message[2] = {status_of(n->word), static_cast<uint8_t>((n->word >> 8) & 0xFF)};
    if (map_style_note(player, message, kMapAtOutput, n->time) == 0) return false;
    n->word = (n->word & ~0xFF00u) | uint32_t{message[1]} << 8;
    return true;
}
}  // namespace

void output_player_events(TrackPlayer* player, int32_t t)
{
    while (player->pending != nullptr) {
        OutputNode* n = player->pending;
        if ((player->flags & kPlayerHeld) != 0 || n->time > t) return;
        // the node that becomes the first once this one is taken
        if (n->next != nullptr) __builtin_prefetch(n->next);
        uint8_t s = status_of(n->word);
        if (n->tag < 0 && s != 0) {   // a note-on that turns into its note-off
            if (track_muted(player) && is_part_player(player)) {
                g_discarded.push(take_first(player));
                continue;
            }
            if (player->kind != kKindAudioEvents && player->kind != 30 && !(s >= 0x80 && s <= 0x8F))
                meter_note(static_cast<int16_t>(n->tag & 0x1FFF), data2_of(n->word));
            if (style_state.chordMode >= 2 && !map_at_output(player, n)) {
                g_discarded.push(take_first(player));
                continue;
            }
            midi_out(n->word);
            OutputNode* off = take_first(player);
            if (player->kind == kKindStylePart) {
                capture_style_output(player, off);
                off->word = with_status(off->word, static_cast<uint8_t>(0x80 | (s & 0x0F)));
            } else if ((play_options.flags2 & kPlayReleaseVelocity) != 0)
                off->word = with_data2(with_status(off->word, static_cast<uint8_t>(0x80 | (s & 0x0F))), note_release(off));
            else
                off->word = with_data2(off->word, 0);
            off->time += 2 * note_length(off) - 1;
            if ((player->flags & kPlayerCycleCut) != 0) off->time = std::min(off->time, wrap_time.load());
            off->tag = 0;
            off->sendFlags = 0;
            off->data = nullptr;
            insert_pending(player, off, true);
            continue;
        }
        if (track_muted(player) && is_part_player(player) && !is_note_status(s)) {
            n->word = with_status(n->word, 0);
            s = 0;
        }
        bool deferred = false;
        bool allDue = false;
        if (s != 0) {
            if ((n->time & 1) != 0) {
                deferred = true;
            } else if (n->data != nullptr) {
                if (s >= 0xF0)
                    send_sysex(port_of(n->word), n->data, s == 0xF0);
                else
                    reinterpret_cast<InternalEventFn>(n->data)(n->word);
            } else {
                allDue = !run_plain_internal(n->word);
            }
        }
        OutputNode* done = take_first(player);
        if (player->kind == kKindStylePart && s != 0) capture_style_output(player, done);
        (deferred ? g_deferred : g_discarded).push(done);
        if (allDue) t = kNever;
    }
}

int16_t send_deferred_output()
{
    for (OutputNode* n = g_deferred.head; n != nullptr; n = n->next) send_node_word(n);
    give_back_nodes(g_deferred);
    give_back_nodes(g_discarded);
    return 1;
}

// ---- Transform

void apply_transpose_velocity(uint8_t* m, const TrackRecord* part)
{
    thru::transpose_velocity(m, part->transpose, part->velocity_comp, part->velocity_shift);
}

int16_t apply_drum_map(uint8_t* m, const TrackRecord* part)
{
    // a part's drum map number picks one of the three tables; another number maps nothing
    const uint8_t table = static_cast<uint8_t>(part->pan);
    if (drum_map_table == nullptr || table >= kDrumOutputTables) return 0;
    const uint8_t* entry = drum_map_table + (table * kDrumOutputEntries + (m[1] & 0x7F)) * sizeof(DrumOutputEntry);
    m[1] = entry[0] & 0x7F;
    m[3] = entry[1];
    const uint8_t channel = part->channel < 0 ? entry[2] : static_cast<uint8_t>(part->channel);
    m[0] = static_cast<uint8_t>((m[0] & 0xF0) | (channel & 0x0F));
    return 0;
}

bool is_synth_port_event(const TrackPlayer* player, uint8_t port)
{
    return is_absolute(player) && synthPortBase != kNoSynthPort && (port & 0xF0) == (synthPortBase & 0xF0);
}

int16_t transform_event(PlayEvent* ev, TrackPlayer* player)
{
    TrackRecord* part = player->part;
    ev->eventFlags = static_cast<uint8_t>(ev->eventFlags & ~kEventSkip);
    if (player->kind == kKindEditSlot || player->kind == kKindMixerPart || player->kind == kKindGroupMember)
        set_mixer_device(ev, player);
    if (part == nullptr || skipped_by_play_flags(ev, player) || engine_plays_audio_mix(player)) {
        ev->eventFlags |= kEventSkip;
        return 0;
    }
    ev->port = part->port;
    const uint8_t s = ev->status;
    if (s >= 0x90 && s <= 0xEF && part->channel >= 0) {
        // A multi-channel style part plays the one channel the selector picks.
        if (style_state.on != 0 && player->kind == kKindStylePart && !style_channel_passes(part, s & 0x0F)) {
            ev->eventFlags |= kEventSkip;
            return 0;
        }
        ev->status = static_cast<uint8_t>((s & 0xF0) | (part->channel & 0x0F));
    }

    if (s < 0x20) {
        if (s == kStatusTrackMute || (s == kStatusStopRequest && clock_running())) {
            ev->end = 0;
            ev->object = nullptr;
            return 1;
        }
        if (s == kStatusScale) set_style_track_scale(ev->data1, ev->data2);
        if (s == kStatusStylePattern) select_style_pattern(ev->data1, ev->data2);
        ev->eventFlags |= kEventSkip;
        return 0;
    }
    if (s <= 0x27) {
        const bool wide = ev->aux == kMixerWideDevice;
        const int16_t column = static_cast<int16_t>(ev->data1 + (wide ? (s & 7) * 128 : 0));
        const int16_t r = send_mixer_map_parameter(ev, part, column, ev->data2, is_absolute(player));
        const bool live = filling(player) && !is_absolute(player);
        if (r == -1 && live) drop_unsent_parameter(ev, player);
        if ((ev->eventFlags & kEventSkip) != 0) return 0;
        if (wide && live) ev->position += latency_ticks_at(ev->position);
        return 1;
    }
    if (s >= kKindValueFirst && s <= kKindValueLast) {   // automation: the message of the track's hanger
        const int16_t r = hanger_output(ev, part, ev->paramIndex, ev->length);
        const bool live = filling(player) && !is_absolute(player);
        if (r == -1 && live) drop_unsent_parameter(ev, player);
        if (r != 1 || (ev->eventFlags & kEventSkip) != 0) {
            ev->eventFlags |= kEventSkip;
            return 0;
        }
        Hanger* h = hanger_of(part);
        if (live && h != nullptr && h->needsLatencyCompensation()) ev->position += latency_ticks_at(ev->position);
        return 1;
    }
    if (s < 0x90) {   // 0x28-0x6F skipped; 0x70-0x8F chord events: the chord track's chord
        if (s >= 0x70) set_chord_track_chord(ev->data1, ev->data2, chord_event_word(ev), ev->extra);
        ev->eventFlags |= kEventSkip;
        return 0;
    }
    if (s <= 0x9F) {
        if (part->delay != 0) player->delay = part->delay;
        apply_transpose_velocity(&ev->status, part);
        const bool drums = part->track_class == kTrackClassDrum;
        if (player->kind == kKindGroupMember && !drums && player->parent != nullptr && player->parent->part != nullptr)
            apply_transpose_velocity(&ev->status, player->parent->part);
        if (drums) apply_drum_map(&ev->status, part);
        if (part->length_comp != 0)
            ev->length = std::min<int32_t>(0xFFFF, compress_value(ev->length, part->length_comp & 7));
        else if (ev->length > play_options.noteShortening)
            ev->length -= play_options.noteShortening;
        ev->end = ev->position + ev->length;
        if (style_state.chordMode == 1) {
            const int32_t time = is_absolute(player) ? ev->position
                                                     : horizon_clock.load() + 2 * (ev->position - fill_horizon());
            if (map_style_note(player, &ev->status, kMapAtFill, time) == 0) {
                ev->eventFlags |= kEventSkip;
                return 0;
            }
        }
    } else if (s >= 0xC0 && s <= 0xCF) {
        if (program_map_table != nullptr && (part->flags88 & kProgramMapFlag) != 0)
            ev->data1 = program_map_table[(ev->data1 & 0x7F) * kProgramMapEntry + kProgramMapByte] & 0x7F;
        ev->data2 = 0xFF;
    } else if (s >= 0xD0 && s <= 0xDF) {
        ev->data2 = 0xFF;
    }
    if (is_synth_port_event(player, ev->port)) {
        ev->eventFlags |= kEventSkip;
        return 0;
    }
    return 1;
}

// ---- Queueing

int16_t queue_event(TrackPlayer* player, PlayEvent* ev)
{
    if (queue_synth_event(player, ev, 0) != 0) return 1;
    OutputNode* node = alloc_output_node();
    if (node == nullptr) return 0;
    const uint8_t s = ev->status;
    if ((play_options.flags2 & kPlayTrackControllers) != 0) {
        uint32_t& c = player->ctlState;
        const uint8_t kind = s & 0xF0;
        if (kind == 0xB0 && (ev->data1 == 1 || ev->data1 == 2)) {
            const uint32_t bit = ev->data1 == 1 ? kCtlModulation : kCtlBreath;
            c = ev->data2 != 0 ? c | bit : c & ~bit;
        } else if (kind == 0xB0 && ev->data1 == 64) {
            c = ev->data2 >= 64 ? c | kCtlSustain : c & ~kCtlSustain;
        } else if (kind == 0xD0) {
            c = ev->data1 != 0 ? c | kCtlPressure : c & ~kCtlPressure;
        } else if (kind == 0xE0) {
            c = ev->data1 == 0 && ev->data2 == 64 ? c & ~kCtlPitchBend : c | kCtlPitchBend;
        }
    }
    player->flags = static_cast<int16_t>(player->flags & ~kPlayerIdle);
    node->word = midi_word(s, ev->data1, ev->data2, ev->port);
    node->data = nullptr;
    node->tag = 0;
    node->sendFlags = 0;
    int32_t late = 0;
    if (s >= 0x30) {
        if (s >= 0xF0 || s < 0x80) node->data = ev->object;
        if (ev->end != 0 && is_note_status(s)) {
            node->data = note_data(ev->length, ev->aux);
            if ((ev->eventFlags & kEventHasLength) != 0) {
                const TrackRecord* owner = player->kind == kKindGroupMember && player->parent != nullptr ? player->parent->part : player->part;
                node->tag = static_cast<int16_t>(0x8000 | ((owner != nullptr ? owner->track_number : 0) & 0x7FFF));
            }
        }
        if ((play_options.flags2 & kPlayLateNonNotes) != 0 && !is_note_on_status(s)) late = 1;
    } else if (s != kStatusStopRequest) {
        node->data = ev->callback;
    }
    node->time = is_absolute(player) ? ev->position + late : horizon_clock.load() + 2 * (ev->position - fill_horizon()) + late;
    insert_pending(player, node, false);
    return 1;
}

int16_t queue_absolute_event(TrackPlayer* player, PlayEvent* ev)
{
    if (queue_synth_event(player, ev, 1) != 0) return 1;
    const uint8_t s = ev->status;
    if (s == kStatusTrackMute) {
        if (TrackRecord* t = track_by_number(ev->data1)) set_part_mute(t, (ev->data2 & 1) != 0);
        return 1;
    }
    OutputNode* node = alloc_output_node();
    if (node == nullptr) return 0;
    // A note goes out only with its note-off: without a node for that it would hang.
    const bool note = is_note_on_status(s) && ev->end != 0;
    OutputNode* off = note ? alloc_output_node() : nullptr;
    if (note && off == nullptr) {
        OutputRtLock lock;
        free_output_node(node);
        return 0;
    }
    node->word = midi_word(s, ev->data1, ev->data2, ev->port);
    node->time = ev->position;
    node->sendFlags = (ev->eventFlags & kEventAbsolute) != 0 ? 1 : 0;
    if (s >= 1 && s < kStatusStopRequest) {
        node->data = ev->callback;
    } else if (s == 24) {
        node->data = ev->object;
    } else if (s >= 0xF0) {
        node->data = ev->object;
    }
    if (note) {
        node->tag = static_cast<int16_t>(0x8000);
        node->data = note_data(ev->length, ev->aux);   // the length, for a rendering that keeps it
    }
    insert_pending(player, node, true);
    if (note) {
        off->word = midi_word(static_cast<uint8_t>(0x80 | (s & 0x0F)), ev->data1, ev->aux, ev->port);
        off->time = ev->position + ev->length;
        off->sendFlags = node->sendFlags;
        insert_pending(player, off, true);
    }
    return 1;
}

void output_absolute_events(TrackPlayer* player, int32_t t)
{
    while (player->pending != nullptr && t >= player->pending->time) {
        OutputNode* n = player->pending;
        const uint8_t s = status_of(n->word);
        if (s != 0) {
            if (n->data != nullptr && n->tag >= 0) {
                if (s == 24)
                    apply_chord_event(n->word, n->data);
                else if (s >= 0x80)
                    send_sysex(port_of(n->word), n->data, s == 0xF0 ? 1 : 0, static_cast<int16_t>(n->sendFlags & 1));
                else
                    reinterpret_cast<InternalEventFn>(n->data)(n->word);
            } else if ((n->sendFlags & 1) != 0) {
                midi_out_now(n->word);
            } else {
                midi_out(n->word);
            }
        }
        OutputNode* done = take_first(player);
        OutputRtLock lock;
        free_output_node(done);
    }
}

// ---- Meter

namespace {
void light_meter(int16_t track, uint8_t velocity)
{
    if (track < 0 || track >= kMeterTracks) return;
    std::atomic<uint8_t>& cell = activity_meter[track];
    uint8_t old = cell.load(std::memory_order_relaxed);
    for (;;) {
        const auto lit = static_cast<uint8_t>(((old & 0x70) + velocity / 8) | 1);
        if (lit == old || cell.compare_exchange_weak(old, lit)) return;   // lit as it is: no write
    }
}

// Meter lights waiting for the MIDI delay, in the order made: a ring that the audition output
// empties as the running tick counter reaches them. A light takes no output node, so that a
// dense song under a long delay leaves the node pool to its notes (one node per light held
// for the whole delay ran the pool dry within a second). A light that finds the ring full goes
// on at once. Under the real-time lock.
struct MeterLight {
    int32_t due;   // running ticks
    int16_t track;
    uint8_t velocity;
};
constexpr uint32_t kMeterLights = 8192;   // a power of two
MeterLight meter_lights[kMeterLights];
uint32_t meter_head = 0, meter_tail = 0;   // free-running; the ring holds tail - head lights

// Lights the waiting lights due by `now` (all of them for kNever).
void light_waiting_meters(int32_t now)
{
    OutputRtLock lock;
    for (; meter_head != meter_tail && meter_lights[meter_head % kMeterLights].due <= now; ++meter_head) {
        const MeterLight& l = meter_lights[meter_head % kMeterLights];
        light_meter(l.track, l.velocity);
    }
}
}  // namespace

void light_due_meters() { light_waiting_meters(running_tick_counter.load()); }
void light_all_meters() { light_waiting_meters(kNever); }

void meter_callback(MidiOutWord word)
{
    light_meter(static_cast<int16_t>(data1_of(word) | (data2_of(word) << 8)), port_of(word));
}

void meter_note(int16_t track, uint8_t velocity)
{
    if (track < 0 || track >= kMeterTracks) return;
    if (time_record_now().prerollMs < 20) {
        light_meter(track, velocity);
        return;
    }
    OutputRtLock lock;
    if (meter_tail - meter_head == kMeterLights) {
        light_meter(track, velocity);
        return;
    }
    meter_lights[meter_tail++ % kMeterLights] = MeterLight{running_tick_counter.load() + latency_ticks_now(), track, velocity};
}

void send_sysex(uint8_t port, const void* data, bool linked) { send_sysex(port, data, linked ? 1 : 0, 0); }
