// Locate, stop, the cycle copy and the MIDI delay (see locate_cycle.h).

#include "sequencer/locate_cycle.h"

#include <algorithm>
#include <cmath>

#include "realtime/keld32/keld32.h"
#include "sequencer/engine_steps.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/windows/pointer.h"
#include "sequencer/engine_automation.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

CycleState cycle_state{0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0};
std::atomic<int16_t> players_rebuilt{0};
std::atomic<int16_t> cycle_jump_counter{0};
AudioTiming audio_timing{0, 0};

namespace {

constexpr int32_t kSubframesPerFrame = 80;
constexpr int32_t kPassNoticeLead = 68;
constexpr int32_t kTicksPerMinuteScale = 156250;   // 60,000,000 / 384 ticks per quarter
constexpr int32_t kShortestCycle = 384;
constexpr int32_t kDrainEverything = 0x7FFFFFF;
constexpr int32_t kCycleRecordMode3 = 3;

TransportBlock& blk() { return live_transport_block(); }
bool cycle_on() { return (blk().modeFlags & kModeCycle) != 0; }
bool clock_runs() { return time_record_now().running != 0; }
bool solo_on() { return editor_solo.load() != 0; }
bool is_tail(const TrackPlayer* p) { return p == nullptr || p->next == nullptr; }
TrackPlayer* output_main_head() { return output_chain.load(); }

void set_mode_bit(int16_t bit, bool on)
{
    TransportBlock& b = blk();
    b.modeFlags = static_cast<int16_t>(on ? (b.modeFlags | bit) : (b.modeFlags & ~bit));
}

// Empties a list: its sentinels point at each other again.
void relink_list(PlayerList& list)
{
    list.head.next = &list.tail;
    list.tail.prev = &list.head;
    list.head.listHead = list.tail.listHead = &list.head;
}

void free_list(PlayerList& list)
{
    free_player_list(list.head.next);
    relink_list(list);
}

PlayerList& list_of_head(TrackPlayer* head)
{
    for (PlayerList* l : {&main_lists[0], &main_lists[1], &cycle_lists[0], &cycle_lists[1], &slot_list})
        if (&l->head == head) return *l;
    return main_lists[0];
}

int32_t ppq_to_smpte(int32_t ticks)
{
    auto** table = reinterpret_cast<void (**)()>(TM(42));
    if (table == nullptr || table[0] == nullptr) return 0;
    return reinterpret_cast<int32_t (*)(int32_t)>(table[0])(ticks);
}

int32_t subframes_to_samples(int32_t subframes, int32_t rate)
{
    const int32_t fps = std::max<int32_t>(time_record_now().framesPerSecond, 1);
    return static_cast<int32_t>(int64_t{subframes} * rate / (int64_t{kSubframesPerFrame} * fps));
}

int32_t latency_for_tempo(int32_t tempo)
{
    const float ticks = static_cast<float>(tempo) / static_cast<float>(kTicksPerMinuteScale) *
                        static_cast<float>(time_record_now().prerollMs);
    return static_cast<int32_t>(ticks);
}

// Flushes a player at time t and sends what is due by then.
void flush_and_send(TrackPlayer* p, int32_t flushAt, int32_t sendBy, bool send)
{
    flush_player(p, flushAt);
    if (!send) return;
    output_player_events(p, sendBy);
    send_deferred_output();
}

void fill_both(int32_t x)
{
    fill_player_list(current_main_head()->next, x);
    fill_player_list(slot_list.head.next, x);
}

void take_pending_right()
{
    TransportBlock& b = blk();
    b.right = transport_state.pendingRight;
    post_transport_request(kRequestLocators);
    set_mode_bit(kModeLeftMoved, false);
}

// Waits on the user-interface thread while the clock runs and cond holds (re-read each round).
template <class Cond>
void wait_while_running(Cond cond)
{
    while (clock_runs() && cond()) delay_ticks(1);
}

}  // namespace

int32_t get_tempo_at(int32_t position)
{
    // The last tempo record strictly before the position; at or before the first record the
    // fixed tempo holds.
    const int32_t fixed = time_record_now().tempo;
    const TempoMapRecord* map = current_tempo_map();
    if (map == nullptr || time_record_now().tempoMapActive == 0) return fixed;
    int32_t tempo = fixed;
    for (const TempoMapRecord* r = first_map_record(map, kMapTempo); r != nullptr && r->position < position;
         r = next_map_record(r, kMapTempo))
        tempo = tempo_value(r) & 0xFFFFFF;
    return tempo;
}

int32_t latency_ticks_now() { return latency_for_tempo(time_record_now().tempo); }
int32_t latency_ticks_at(int32_t position) { return latency_for_tempo(get_tempo_at(position)); }

int32_t update_midi_delay()
{
    if (audio_timing.sampleRate <= 0) return 0;
    const double ms = double(audio_timing.outputLatency) * 1000.0 / audio_timing.sampleRate;
    const int32_t preroll = std::max<int32_t>(static_cast<int32_t>(std::floor(ms + 0.499999)) + 40, 50);
    time_record_now().prerollMs = preroll;
    return preroll;
}

// ---- Locate and stop

namespace {
// Aligns the output clock to the song task's tick countdown; a song position p then maps to
// output time 2p + 2.
void align_time_base(int32_t a)
{
    const int32_t step = tick_step.load();
    const int32_t k = song_task.tickCountdown;
    int32_t c = 0;
    if (step == 2) {
        song_position = a & ~1;
        c = 2 * k - 4;
    } else if (step == 4) {
        song_position = a & ~3;
        c = 2 * k - 8;
    }
    output_clock = 2 * a + c;
    set_fill_horizon(a + 72);
    horizon_clock = 2 * a + 146;
    window_counter = 0;
    cycle_state.loopOffset = 0;
    cycle_state.passCount = 0;
}
}  // namespace

int16_t locate_players()
{
    const int32_t a = song_position.load();
    if (current_arrangement < 0) {
        // Nothing plays, but the time base follows the position, so that it stays in step.
        align_time_base(a);
        return 1;
    }
    stop_style_players();
    enter_output_lock();
    hold_synth_queue();
    reset_synth_queue();
    update_midi_delay();
    clearAllTouches();
    align_time_base(a);
    const int32_t step = tick_step.load();

    stop_all_players();
    TransportBlock& b = blk();
    if ((b.modeFlags & kModeLeftMoved) != 0) take_pending_right();
    b.recordFlags = static_cast<int16_t>(b.recordFlags & ~(kRecordPrePunch | kRecordEarlyTake));

    TrackRecord* arrangement = arrangement_table.heads[current_arrangement];
    if (arrangement == nullptr) {
        release_synth_queue();
        leave_output_lock();
        return 0;
    }
    players_rebuilt = 1;
    // The prepared cycle players go too: the lists are emptied together.
    for (PlayerList* list : {&main_lists[0], &main_lists[1], &cycle_lists[0], &cycle_lists[1], &slot_list})
        free_player_list(list->head.next);
    reset_player_lists();
    rebuild_cycle();

    PlayEvent root{};
    root.kind = kKindRoot;
    root.refPos = a;
    root.object = arrangement;
    create_player(current_main_head(), &root);
    for (int16_t slot = 0; slot < kSlotPlayers; ++slot) {
        if (edit_slot_table.in_use[slot] == 0) continue;
        PlayEvent spawn{};
        spawn.kind = kKindEditSlot;
        spawn.data1 = static_cast<uint8_t>(slot);
        spawn.slot = slot;
        spawn.refPos = a;
        spawn.object = get_edit_list(slot);
        create_player(&slot_list.head, &spawn);
    }
    start_style_players(a);
    publish_thru_settings();
    reseek_cycle_starts();

    const int32_t right = b.right, left = b.left;
    if (cycle_on() && a < right && right < a + kPrepareWindow) {
        const int32_t d = right - a;
        fill_both(right);
        const int32_t w = 2 * (right - step);
        wrap_time = w;
        cut_lists_at_wrap(w);
        switch_to_cycle_copy();
        set_fill_horizon(left);
        if (d < kPrepareWindow) {
            fill_both(left + (kPrepareWindow - d));
            set_fill_horizon(left + (kPrepareWindow - d));
        }
    } else {
        fill_both(fill_horizon() + kWindowTicks);
        set_fill_horizon(fill_horizon() + kWindowTicks);
    }
    horizon_clock += 2 * kWindowTicks;
    release_synth_queue();
    leave_output_lock();
    return 1;
}

int16_t stop_all_players()
{
    TrackPlayer* head = output_main_head();
    if (clock_runs() && !solo_on()) {
        for (TrackPlayer* p = head->next; !is_tail(p); p = p->next) p->flags |= kPlayerExhausted;
    } else {
        const int32_t c = output_clock.load();
        for (TrackPlayer* p = head->next; !is_tail(p); p = p->next) flush_and_send(p, c, c + 2, !solo_on());
        if (!clock_runs())
            for (TrackPlayer* p = slot_list.head.next; !is_tail(p); p = p->next) flush_and_send(p, c, c + 2, true);
    }
    output_absolute_events(&audition_player, kDrainEverything);
    if (!clock_runs()) send_deferred_output();
    return 1;
}

int16_t flush_all_players()
{
    const int32_t c = output_clock.load();
    auto flush = [c](TrackPlayer* p, bool send) {
        p->flags |= kPlayerCycleCut;
        flush_player(p, c);
        p->flags = static_cast<int16_t>(p->flags & ~kPlayerCycleCut);
        if (!send) return;
        output_player_events(p, kNever);
        send_deferred_output();
    };
    for (TrackPlayer* p = output_main_head()->next; !is_tail(p); p = p->next) flush(p, !solo_on());
    for (TrackPlayer* p = slot_list.head.next; !is_tail(p); p = p->next) flush(p, true);
    output_absolute_events(&audition_player, kDrainEverything);
    send_deferred_output();
    return 1;
}

// ---- The prepared cycle players

int16_t rebuild_cycle()
{
    TransportBlock& b = blk();
    if (!cycle_on() || (b.modeFlags & kModeCycleRebuild) != 0) return static_cast<int16_t>(b.modeFlags & kModeCycle);
    set_mode_bit(kModeCycleRebuild, true);
    cycle_state.length = b.right - b.left;
    const int16_t target = static_cast<int16_t>(1 - cycle_state.currentCycleList);
    PlayerList& list = cycle_lists[target];
    relink_list(list);
    update_cycle_time();
    if (current_arrangement >= 0 && arrangement_table.heads[current_arrangement] != nullptr) {
        // The prepared players start at L without chase: the pass before them leaves the state.
        const int16_t chase = chase_on_locate.exchange(0);
        PlayEvent spawn{};
        spawn.kind = kKindRoot;
        spawn.refPos = b.left;
        spawn.eventFlags = kEventNoSettings;
        spawn.object = arrangement_table.heads[current_arrangement];
        create_player(&list.head, &spawn);
        // Parents become positions in the list, so that a copy finds its parent's copy.
        for (TrackPlayer* p = list.head.next; !is_tail(p); p = p->next)
            p->parent = reinterpret_cast<TrackPlayer*>(static_cast<intptr_t>(player_index(&list.head, p->parent)));
        free_list(cycle_lists[cycle_state.currentCycleList]);
        cycle_state.currentCycleList = target;
        chase_on_locate = chase;
    }
    set_mode_bit(kModeCycleRebuild, false);
    return 1;
}

int16_t reseek_cycle_starts()
{
    TransportBlock& b = blk();
    if (!cycle_on() || (b.modeFlags & kModeCycleRebuild) != 0) return 0;
    set_mode_bit(kModeCycleRebuild, true);
    const uint32_t ranges = slot_play_range_mask.load();
    for (TrackPlayer* p = slot_list.head.next; !is_tail(p); p = p->next) {
        if ((p->flags & kPlayerRemoved) != 0) continue;
        if (p->kind == kKindStylePart || p->kind == kKindAudioEvents || p->kind == 30) continue;
        const bool ranged = p->kind == kKindEditSlot && p->slot >= 0 && (ranges & (1u << p->slot)) != 0;
        if ((p->flags & kPlayerListPlaying) != 0 && ranged) continue;
        if (p->kind == kKindEditSlot) p->cycleReadPos = find_event_at(static_cast<EventNode*>(p->dataStart), b.left);
    }
    set_mode_bit(kModeCycleRebuild, false);
    return 1;
}

TrackPlayer* switch_to_cycle_copy()
{
    const int16_t from = current_main_list.load();
    const int16_t to = static_cast<int16_t>(1 - from);
    PlayerList& fresh = main_lists[to];
    free_list(fresh);
    player_list_changed = 1;

    PlayerList& prepared = cycle_lists[cycle_state.currentCycleList];
    std::fill(std::begin(cycle_state.copies), std::end(cycle_state.copies), nullptr);
    int copied = 0;
    bool full = false;
    for (TrackPlayer* p = prepared.head.next; !is_tail(p) && copied < kCycleCopies && !full; p = p->next) {
        TrackPlayer* copy = alloc_player();
        if (copy == nullptr) break;
        *copy = *p;
        const auto parentIndex = static_cast<int16_t>(reinterpret_cast<intptr_t>(p->parent));
        copy->parent = parentIndex >= 1 && parentIndex <= kCycleCopies ? cycle_state.copies[parentIndex - 1] : &fresh.head;
        copy->pending = nullptr;
        copy->pendingTail = nullptr;
        copy->insertAfter = nullptr;
        for (OutputNode* n = p->pending; n != nullptr; n = n->next) {
            OutputNode* m = alloc_output_node();
            if (m == nullptr) {
                full = true;
                break;
            }
            *m = *n;
            append_node(m, &copy->pending);
            copy->pendingTail = m;
        }
        cycle_state.copies[copied++] = copy;
        copy->listHead = &fresh.head;
        copy->next = &fresh.tail;
        copy->prev = fresh.tail.prev;
        fresh.tail.prev->next = copy;
        fresh.tail.prev = copy;
    }
    set_list_head(&fresh.head);
    current_main_list = to;

    const TransportBlock& b = blk();
    const int32_t length = b.right - b.left;
    for (TrackPlayer* p = slot_list.head.next; !is_tail(p); p = p->next) {
        if ((p->flags & (kPlayerRemoved | kPlayerMuted)) != 0) continue;
        if (p->kind == kKindAudioEvents) {
            rewind_audio_event_player(p, b.left);
        } else if ((p->flags & kPlayerListPlaying) == 0 || (p->flags & kPlayerLoops) != 0) {
            p->base -= length;
            p->endPos -= length;
            p->nextEventPos -= length;
            p->flags = static_cast<int16_t>(p->flags & ~kPlayerCycleCut);
            if (TrackPlayer* f = p->follower) {
                f->base -= length;
                f->endPos -= length;
                f->nextEventPos -= length;
            }
        } else {
            const bool takeRecording = (b.recordFlags & kRecordingNow) != 0 && cycle_on() &&
                                       cycle_record_mode(p->audioIndex) == kCycleRecordMode3;
            if (!takeRecording) {
                p->readPos = p->cycleReadPos;
                if (p->slot >= 0 && p->slot < kSlotPlayers && (slot_play_range_mask.load() & (1u << p->slot)) != 0)
                    p->base = b.left - slot_play_ranges[p->slot].start;
                p->nextEventPos = b.left;
            }
        }
    }
    add_cycle_to_synth_offset();
    return &fresh.head;
}

int16_t finish_cycle_jump()
{
    note_cycle_jump();
    const int16_t old = static_cast<int16_t>(&list_of_head(output_main_head()) == &main_lists[0] ? 0 : 1);
    rebuild_output_chain();   // the chain starts at the current main list
    earliest_due = 0;
    TransportBlock& b = blk();
    if ((b.modeFlags & kModeLeftMoved) != 0) {
        take_pending_right();
        cycle_state.length = b.right - b.left;
    }
    if (cycle_state.length > 0) cycle_state.loopOffset += cycle_state.length;
    if (old != current_main_list.load()) free_list(main_lists[old]);
    const uint32_t ranges = slot_play_range_mask.load();
    for (TrackPlayer* p = slot_list.head.next; !is_tail(p); p = p->next) {
        p->flags = static_cast<int16_t>(p->flags & ~kPlayerCycleCut);
        if ((p->flags & kPlayerListPlaying) != 0 && p->slot >= 0 && p->slot < kSlotPlayers && (ranges & (1u << p->slot)) != 0)
            slot_play_ranges[p->slot].current = slot_play_ranges[p->slot].start;
    }
    return 1;
}

void note_cycle_jump()
{
    ++cycle_state.jumpCounter;
    cycle_jump_counter.fetch_add(1);
    track_engine_cycle_jump();
    // the armed callback's time moves back with the jump when it lies behind the right locator
    const int32_t armed = armed_callback.time.load();
    if (armed_callback.armed.load() != 0 && armed > cycle_state.rightTime) armed_callback.time = armed - cycle_state.timeLength;
    if (armed_callback.fired.load() != 0) {
        ++cycle_state.passCount;
        cycle_state.timeAfterArmed += cycle_state.timeLength;
    }
}

int16_t queue_cycle_pass_notice()
{
    PlayEvent ev{};
    ev.status = kStatusCallback;
    ev.callback = reinterpret_cast<void*>(&on_cycle_lap);
    ev.position = running_tick_counter.load() + latency_ticks_now() + kPassNoticeLead;
    queue_absolute_event(&audition_player, &ev);
    count_take();
    return 1;
}

// ---- Locators and the cycle switch (user-interface thread)

int16_t apply_locators(int32_t a, int32_t bRight)
{
    TransportBlock& b = blk();
    const bool ranOnEntry = clock_runs();
    bool stop = false;
    const int16_t jumps = cycle_jump_counter.load();
    auto P = [] { return song_position.load(); };
    auto before_jump = [&] {
        return cycle_jump_counter.load() == jumps && time_record_now().position <= b.right;
    };
    if (cycle_on()) {
        const int32_t R = b.right;
        bool decided = false;
        if (bRight >= 0 && bRight < R && P() < R) {
            if (R - P() < kPrepareWindow) wait_while_running(before_jump);
            if (bRight - P() < kPrepareWindow) {
                if (fill_horizon() < P()) {
                    TM(1);
                    stop = true;
                    decided = true;
                } else {
                    wait_while_running([&] { return P() <= bRight; });
                }
            }
        } else if (bRight > R && P() < bRight) {
            if (fill_horizon() < P() || (R - P() > 0 && R - P() < kPrepareWindow)) wait_while_running(before_jump);
        }
        if (!decided) {
            const int32_t h = fill_horizon();
            if ((bRight >= 0 && h > bRight && P() < bRight - 16) || (a >= 0 && h < a && P() > R - 16)) {
                TM(1);
                stop = true;
            }
        }
    }
    reset_output_queue();
    if (a >= 0) {
        b.left = a;
        b.punchInPosition = std::max(a - kPrePunchTicks, int32_t{0});
    }
    if (bRight >= 0) b.right = bRight;
    if (bRight >= a && bRight < a + kShortestCycle && cycle_on()) set_cycle(0);
    const int16_t r = static_cast<int16_t>(TM(5, b.left, b.right));
    if (ranOnEntry && stop) {
        TM(3, time_record_now().position);
        return static_cast<int16_t>(TM(2));
    }
    return r;
}

void prepare_cycle_on()
{
    if (cycle_on()) return;
    if (!clock_runs()) {
        set_mode_bit(kModeCycle, true);
        TM(3, song_position.load());
        set_mode_bit(kModeCycle, false);
        return;
    }
    const int32_t R = blk().right;
    if (song_position.load() < R && R - song_position.load() < kPrepareWindow)
        wait_while_running([R] { return song_position.load() <= R; });
    set_mode_bit(kModeCycle, true);
    rebuild_cycle();
    set_mode_bit(kModeCycle, false);
}

void prepare_cycle_off()
{
    const int32_t P = song_position.load();
    const int32_t R = blk().right;
    if (!cycle_on() || P > R || R - P >= kPrepareWindow) return;
    if (!clock_runs()) {
        set_mode_bit(kModeCycle, false);
        TM(3, P);
        set_mode_bit(kModeCycle, true);
        return;
    }
    // Running: the fill may have wrapped to the cycle copy already; the clock's cycle is
    // switched off by the caller and the pass plays out from the copy.
}

int32_t update_cycle_time()
{
    const TransportBlock& b = blk();
    cycle_state.rightTime = ppq_to_smpte(b.right);
    const int32_t leftTime = ppq_to_smpte(b.left);
    cycle_state.timeLength = cycle_state.rightTime - leftTime;
    const int32_t rate = audio_timing.sampleRate;
    cycle_state.startSamples = rate > 0 ? subframes_to_samples(leftTime, rate) : 0;
    cycle_state.lengthSamples = rate > 0 ? subframes_to_samples(cycle_state.timeLength, rate) : 0;
    return cycle_state.lengthSamples;
}

int16_t get_cycle_info(int16_t* count, int32_t* lengthSamples, int32_t* startSamples)
{
    if (count != nullptr) *count = cycle_state.passCount;
    if (lengthSamples != nullptr) *lengthSamples = cycle_state.lengthSamples;
    if (startSamples != nullptr) *startSamples = cycle_state.startSamples;
    return static_cast<int16_t>(blk().modeFlags & kModeCycle);
}

int32_t cycle_sample_offset()
{
    return cycle_on() && cycle_state.passCount > 0 ? cycle_state.passCount * cycle_state.lengthSamples : 0;
}

void reset_output_queue()
{
    cycle_state.passCount = 0;
    reset_synth_offset();
}

int32_t heard_position(int32_t a, const PlayRange* range)
{
    const int32_t d = latency_ticks_now();
    int32_t h = a - d;
    if (!clock_runs()) return a;
    if (range != nullptr) {
        if (h < range->start && range->current > d) h = range->end - (range->start - h);
    } else if (cycle_on() && h < blk().left && cycle_state.passCount != 0) {
        h = blk().right - (blk().left - h);
    }
    return h;
}

int32_t get_heard_position() { return heard_position(get_panel_position(), nullptr); }
