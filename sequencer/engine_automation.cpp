/*
 * Renders the mixer automation of one audio block as a chain of sample-stamped records, and maps
 * typed mixer parameters to the audio side's calls. render_engine_automation turns the block's
 * samples into ticks, splits them at the cycle's right locator and has render_mix_players run a
 * private player list over each stretch; the ticks in the records then become samples, and the
 * offset of the cycles already wrapped is added. cycle_sample_tracker carries that offset from
 * call to call, so blocks must come in order, or with a restart that clears it. A reader rewinds
 * the stream, then takes time, contents and next step until the end, and frees it.
 */
#include "sequencer/engine_automation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sequencer/chase.h"
#include "sequencer/hangers.h"
#include "sequencer/instrument_queue.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/model/edit_slots.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"

namespace {

// Keeps a time to 31 bits, so that its first byte stays below 0x80 and the record is not taken for
// a continuation.
constexpr int32_t kTimeMask = 0x7FFFFFFF;
constexpr int32_t kRenderStep = 48;     // ticks written per round
constexpr int32_t kRenderFill = 96;     // ticks filled ahead per round
constexpr int32_t kAudioFillLead = 88;

// The null player_ops alone makes add_audio_event_players return before it touches the table; the
// other entries do nothing, so callers need no null checks.
constexpr AudioEventTableLinks default_table_links()
{
    AudioEventTableLinks l{};
    l.count = [] { return int32_t{0}; };
    l.entry = [](int32_t, int16_t*, void**) { return false; };
    l.busy = [] { return int16_t{0}; };
    l.reset_slot_cursor = [](int16_t, int16_t, int32_t) {};
    l.prepare_slot = [](int16_t) {};
    l.player_ops = []() -> const PlayerOps* { return nullptr; };
    l.start_player = [](TrackPlayer*) {};
    l.track_template = []() -> TrackRecord* { return nullptr; };
    return l;
}

// With a channel count of 0, AudioMixParameterSink::apply drops the ordinary channels before it
// reaches a call.
constexpr ParameterSinkCalls default_sink_calls()
{
    ParameterSinkCalls c{};
    c.channel_count = [] { return int32_t{0}; };
    c.set_volume = [](int32_t, int32_t) {};
    c.set_pan = [](int32_t, int32_t) {};
    c.set_mute = [](int32_t, bool) {};
    c.set_output_level = [](int32_t, int32_t) {};
    c.set_param = [](int32_t, int16_t, int32_t, int32_t, int32_t) {};
    c.set_submixer_param = [](int32_t, int16_t, int32_t, int32_t, int32_t) {};
    return c;
}

}  // namespace

// Constant initialised, so that the audio side's connection made at load time stays.
CycleSampleTracker cycle_sample_tracker{};
constinit AudioEventTableLinks audio_event_table_links = default_table_links();
constinit ParameterSinkCalls parameter_sink_calls = default_sink_calls();
ParameterSink* audio_mix_parameter_sink = nullptr;

namespace {

// The three helpers below call through these pointers unchecked, so render_engine_automation asks
// this once before it converts anything.
bool have_conversions()
{
    const InstrumentQueueLinks& l = instrument_queue_links;
    return l.ticks_to_samples != nullptr && l.samples_to_ticks != nullptr && l.tick_length_in_samples != nullptr;
}
int32_t t2s(int32_t ticks, int32_t rate) { return instrument_queue_links.ticks_to_samples(ticks, rate); }
int32_t s2t(int32_t samples, int32_t rate) { return instrument_queue_links.samples_to_ticks(samples, rate); }
int32_t tick_length(int32_t start, int32_t count, int32_t rate)
{
    return instrument_queue_links.tick_length_in_samples(start, count, rate);
}
// Ticks that `count` samples last from the tick `start`.
int32_t sample_length(int32_t start, int32_t count, int32_t rate)
{
    // Works from the absolute sample position of the start tick, because the length of a tick can
    // differ from place to place in the song.
    return s2t(t2s(start, rate) + count, rate) - start;
}

// The first byte is data 1 in a tick record and the top byte of the time in a sample record; in
// both it is below 0x80 for an event. The end marker counts as an event too, so ranges to be
// converted must stop before it.
bool is_event_record(const PackedEvent* r) { return r->data1 < 0x80; }

// Writes the end marker at w; answers where it went (the next record is written there).
PackedEvent* place_end_marker(PackedEvent* w)
{
    PackedEvent end{};
    write_be32(&end, kStreamEnd);
    PackedEvent* after = put_packed(w, end);
    // put_packed answers the position behind the record, so one back is the marker itself. The
    // next stretch is written over it, which leaves one end marker in the finished stream.
    return after != nullptr ? after - 1 : nullptr;
}

// A null part counts as not muted.
bool part_muted(const TrackRecord* part)
{
    return part != nullptr && (part->flags & (kRecordMuted | kRecordTrackMuted)) != 0;
}

// The sentinels and their listHead hold addresses inside the list itself, so a PlayerList must not
// be copied or moved once it is linked.
void link_private_list(PlayerList& list)
{
    list.head = TrackPlayer{};
    list.tail = TrackPlayer{};
    list.head.next = &list.tail;
    list.tail.prev = &list.head;
    list.head.order = kHeadOrder;
    list.tail.order = kTailOrder;
    list.head.nextDue = list.tail.nextDue = kNever;
    list.head.listHead = list.tail.listHead = &list.head;
}

void free_private_list(PlayerList& list)
{
    // Frees from the first real player on; linking again afterwards keeps the sentinels from
    // pointing at freed players.
    free_player_list(list.head.next);
    link_private_list(list);
}

// The private players' own edit-slot players must not take over the slot records.
struct SlotOwners {
    SlotPlayer* owner[kPlayerSlots];
    void save()
    {
        for (int s = 0; s < kPlayerSlots; ++s)
            owner[s] = edit_slot_table.slots[s] != nullptr ? edit_slot_table.slots[s]->player : nullptr;
    }
    // Has to run after each step that may create edit-slot players, since creating one can change
    // the slot record's player. Slots without a record are skipped.
    void restore()
    {
        const int16_t entered = enter_rt_lock();
        for (int s = 0; s < kPlayerSlots; ++s)
            if (edit_slot_table.slots[s] != nullptr) edit_slot_table.slots[s]->player = owner[s];
        leave_rt_lock(entered);
    }
};

void mark_rendering(PlayerList& list)
{
    // The tail is the one node without a next, so the loop stops before it. kPlayerAbsolute makes
    // engine_plays_audio_mix answer false, so that these players do not leave the Audio Mix parts
    // to the engine.
    for (TrackPlayer* p = list.head.next; p != nullptr && p->next != nullptr; p = p->next)
        p->flags = static_cast<int16_t>(p->flags | kPlayerRendering | kPlayerAbsolute);
}

// Players that fail here are still filled, but their pending nodes are not written; they go when
// the whole list is freed.
bool renders_automation(const TrackPlayer* p)
{
    if (p->kind == kKindRoot || p->kind == kKindGroup) return false;
    if (p->kind != kKindAudioEvents && !is_audio_mix_part(p->part)) return false;
    return !part_muted(p->part);
}

// Needs a neighbour on both sides, which the two sentinels guarantee. The player's own links stay
// as they are and it is not freed here.
void unlink_private(TrackPlayer* p)
{
    const int16_t entered = enter_rt_lock();
    p->prev->next = p->next;
    p->next->prev = p->prev;
    leave_rt_lock(entered);
}

}  // namespace

void reset_audio_event_table_links() { audio_event_table_links = default_table_links(); }
void reset_parameter_sink_calls() { parameter_sink_calls = default_sink_calls(); }

int32_t read_be32(const PackedEvent* r)
{
    const auto* b = reinterpret_cast<const uint8_t*>(r);
    // The top byte is widened to unsigned before the shift, so that it does not shift into the
    // sign of an int. Bytes 00 00 01 02 read as 258.
    return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

void write_be32(PackedEvent* r, int32_t value)
{
    auto* b = reinterpret_cast<uint8_t*>(r);
    const auto v = static_cast<uint32_t>(value);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

// ---- Tracker

void tracker_reset(CycleSampleTracker& t) { t = CycleSampleTracker{}; }

int16_t tracker_in_step(const CycleSampleTracker& t) { return t.mismatch == 0 ? 1 : 0; }

void tracker_note_render_wrap(CycleSampleTracker& t, int32_t length)
{
    t.renderSum += length;
    // Wrap number n goes into entry n & 15, so the entry of a wrap is overwritten 16 wraps later.
    t.history[t.renderWraps & 15] = t.renderSum;
    ++t.renderWraps;
}

void tracker_note_clock_jump(CycleSampleTracker& t, int32_t length)
{
    t.clockSum += length;
    // Compares jump n with wrap n, and only if the renderer has already made that wrap. Example:
    // wraps of 3840 and 3840 ticks store 3840 and 7680; jumps of 3840 and 1920 give 3840, which
    // matches, then 5760, which sets the mismatch with a correction of -1920.
    if (t.renderWraps > t.clockJumps && t.clockSum != t.history[t.clockJumps & 15]) {
        t.mismatch = 1;
        t.correction = t.clockSum - t.history[t.clockJumps & 15];
    }
    ++t.clockJumps;
}

void track_engine_cycle_jump()
{
    // The length is taken from the locators as they stand at the jump, in ticks like the
    // renderer's R - L.
    const TransportBlock& b = live_transport_block();
    tracker_note_clock_jump(cycle_sample_tracker, b.right - b.left);
}

// ---- Stream records

PackedEvent* output_node_to_stream(const OutputNode* node, PackedEvent* w, int32_t tick)
{
    // The word holds status, data 1, data 2 and port from the lowest byte up.
    const uint8_t s = static_cast<uint8_t>(node->word);
    const uint8_t d1 = static_cast<uint8_t>(node->word >> 8);
    const uint8_t d2 = static_cast<uint8_t>(node->word >> 16);
    const uint8_t port = static_cast<uint8_t>(node->word >> 24);
    PackedEvent e{};
    // The limit keeps a late tick from reading as the end-of-part position.
    set_packed_position(e, std::clamp<int32_t>(tick, 0, kEndOfPart - 1));
    if (s == kInternalVolume || s == kInternalVolumeNext || s == kInternalPan) {
        e.status = s == kInternalPan ? kStreamPan : kStreamVolume;
        // The low seven bits of the port are the channel: port 0x83 gives channel 3, and 4 for
        // kInternalVolumeNext.
        e.data2 = static_cast<uint8_t>((port & 0x7F) + (s == kInternalVolumeNext ? 1 : 0));
        w = put_packed(w, e);
        if (w == nullptr) return nullptr;
        PackedEvent value{};
        value.data1 = kContinuationMark;
        value.position[1] = d1;   // byte 2 of the record
        return put_packed(w, value);
    }
    if (s == kHangerMessageStatus && node->data != nullptr) {   // the audio mix device's message
        const auto* m = static_cast<const uint8_t*>(node->data);
        e.status = kStreamMessage;
        w = put_packed(w, e);
        // Byte 0 of the message is left out, as the status already stands for it; bytes 1 to 15
        // fill three continuations. A failed write makes w null and ends the loop.
        for (int i = 0; i < kStreamMessageBytes && w != nullptr; i += 5) {
            PackedEvent c{};
            auto* b = reinterpret_cast<uint8_t*>(&c);
            b[0] = kContinuationMark;
            for (int k = 0; k < 5; ++k) b[1 + k] = m[1 + i + k];
            w = put_packed(w, c);
        }
        return w;
    }
    // A data 1 of 0x80 or more would make the record look like a continuation.
    e.data1 = d1 & 0x7F;
    e.status = s;
    e.data2 = d2;
    return put_packed(w, e);
}

void stream_ticks_to_samples(PackedEvent* from, PackedEvent* to, int32_t rate)
{
    // Reads the packed tick position and overwrites all four leading bytes, so a range may be
    // converted only once, and before stream_add_offset. Continuations carry no time and keep
    // their bytes.
    for (PackedEvent* r = from; r != nullptr && r != to; r = packed_next(r))
        if (is_event_record(r)) write_be32(r, t2s(packed_position(*r), rate) & kTimeMask);
}

void stream_add_offset(PackedEvent* from, PackedEvent* to, int32_t offset)
{
    for (PackedEvent* r = from; r != nullptr && r != to; r = packed_next(r)) {
        if (!is_event_record(r)) continue;
        // The sum is made in 64 bits so that it cannot overflow; a negative result becomes 0, as
        // 1000 with an offset of -1500 does.
        const int64_t t = int64_t{read_be32(r)} + offset;
        write_be32(r, static_cast<int32_t>(std::max<int64_t>(t, 0) & kTimeMask));
    }
}

void stream_rewind(AutomationStream* s)
{
    s->read = s->first != nullptr ? reinterpret_cast<PackedEvent*>(s->first->payload) : nullptr;
}

int16_t stream_at_end(const AutomationStream* s)
{
    // A stream that was not rewound, or has no blocks, counts as ended.
    return s->read == nullptr || read_be32(s->read) == kStreamEnd ? 1 : 0;
}

int32_t stream_record_time(const AutomationStream* s) { return s->read != nullptr ? read_be32(s->read) : kStreamEnd; }

// Fills out[0] with the kind; volume and pan put the channel in out[3] and the value in out[4], a
// message puts its bytes in out[1] to out[15]. Whatever has no continuation stays 0.
void decode_stream_record(const AutomationStream* s, uint8_t* out)
{
    std::memset(out, 0, kDecodedRecordBytes);
    if (s->read == nullptr) return;
    const PackedEvent& e = *s->read;
    PackedEvent* c = packed_next(s->read);
    // Without this check the following event's bytes would be read as this one's value.
    if (c != nullptr && !is_continuation(*c)) c = nullptr;
    if (e.status == kStreamVolume || e.status == kStreamPan) {
        out[0] = e.status == kStreamVolume ? kDecodedVolume : kDecodedPan;
        out[1] = 0x3E;
        out[3] = e.data2 & 0x7F;
        out[4] = c != nullptr ? c->position[1] : 0;
        return;
    }
    out[0] = kDecodedMessage;
    for (int i = 0; i < kStreamMessageBytes && c != nullptr; i += 5) {
        const auto* b = reinterpret_cast<const uint8_t*>(c);
        for (int k = 0; k < 5; ++k) out[1 + i + k] = b[1 + k];
        c = packed_next(c);
        if (c != nullptr && !is_continuation(*c)) c = nullptr;
    }
}

// Steps over the event's continuations too, so that read rests on an event or the end marker. At
// the end marker it stays put.
void stream_next(AutomationStream* s)
{
    if (s->read == nullptr || read_be32(s->read) == kStreamEnd) return;
    PackedEvent* r = packed_next(s->read);
    while (r != nullptr && is_continuation(*r)) r = packed_next(r);
    s->read = r;
}

// Accepts null. Only the block chain needs the real-time lock; the stream record itself is deleted
// outside it.
void free_stream_blocks(AutomationStream* s)
{
    if (s == nullptr) return;
    if (s->first != nullptr) {
        const int16_t entered = enter_rt_lock();
        free_block_chain(s->first);
        leave_rt_lock(entered);
    }
    delete s;
}

// ---- Rendering

int16_t add_audio_event_players(PlayEvent* spawn, TrackPlayer* list, int32_t tick)
{
    const AudioEventTableLinks& l = audio_event_table_links;
    if (current_arrangement < 0 || arrangement_table.heads[current_arrangement] == nullptr || shutting_down != 0)
        return 0;
    // While the table is being rebuilt its entries cannot be relied on, so the block goes without
    // audio event players.
    if (l.busy() != 0) return 0;
    const PlayerOps* ops = l.player_ops();
    if (ops == nullptr) return 0;
    const int32_t n = l.count();
    for (int32_t i = 0; i < n; ++i) {
        int16_t slot = 0;
        void* events = nullptr;
        if (!l.entry(i, &slot, &events)) break;
        *spawn = PlayEvent{};
        spawn->kind = kKindAudioEvents;
        spawn->data1 = static_cast<uint8_t>(slot);
        spawn->refPos = tick;
        l.reset_slot_cursor(slot, 0, tick);
        l.reset_slot_cursor(slot, 1, tick);
        TrackPlayer* p = alloc_player();
        // Players inserted before the failure stay in the list and are freed with it by the
        // caller.
        if (p == nullptr) return 0;
        p->nextDue = kNever;
        p->pending = nullptr;
        p->insertAfter = nullptr;
        p->part = l.track_template();
        p->ops = ops;
        p->listHead = list;
        p->parent = list;
        p->endPos = kNever;
        p->base = 0;
        p->kind = kKindAudioEvents;
        p->audioIndex = static_cast<uint8_t>(slot);
        // Orders the audio players among themselves by slot.
        p->order = static_cast<int16_t>(kAudioOrderBase + slot);
        p->flags = kPlayerListPlaying;
        l.prepare_slot(slot);
        p->audioData = events;
        l.start_player(p);
        p->flags = static_cast<int16_t>(p->flags | kPlayerRendering | kPlayerAbsolute | kPlayerFilling);
        // kPlayerFilling is set just for this first fill, and the player enters the list only
        // afterwards, with its events already pending.
        if (tick < fill_horizon()) fill_player(p, tick + kAudioFillLead);
        p->flags = static_cast<int16_t>(p->flags & ~kPlayerFilling);
        insert_player(p);
    }
    return 1;
}

// Writes the events of the ticks [f, t) at w and answers the position behind them; null means no
// arrangement or no memory. The players are made afresh for each call and freed before it returns.
PackedEvent* render_mix_players(PackedEvent* w, int32_t f, int32_t t)
{
    if (current_arrangement < 0 || arrangement_table.heads[current_arrangement] == nullptr) return nullptr;
    TrackRecord* arrangement = arrangement_table.heads[current_arrangement];
    enter_output_lock();
    // Locate chasing is switched off while the private players are made and run, and put back on
    // the way out.
    const int16_t savedChase = chase_on_locate.exchange(0);
    SlotOwners owners;
    owners.save();

    PlayerList list;
    link_private_list(list);
    PlayEvent root{};
    root.kind = kKindRoot;
    root.refPos = f;
    root.object = arrangement;
    // Builds the private copy of the arrangement's players; the edit slots that hold an Audio Mix
    // part are added below.
    create_player(&list.head, &root);
    for (int16_t slot = 0; slot < kSlotPlayers; ++slot) {
        if (edit_slot_table.in_use[slot] == 0) continue;
        EventNode* head = get_edit_list(slot);
        if (head == nullptr || !is_audio_mix_part(head->part)) continue;
        PlayEvent spawn{};
        spawn.kind = kKindEditSlot;
        spawn.data1 = static_cast<uint8_t>(slot);
        spawn.slot = slot;
        spawn.refPos = f;
        spawn.object = head;
        create_player(&list.head, &spawn);
    }
    owners.restore();
    PlayEvent spawn{};
    add_audio_event_players(&spawn, &list.head, f);
    mark_rendering(list);

    bool failed = false;
    while (f < t && !failed) {
        // Fills up to 96 ticks ahead but writes 48 per round, so the ticks being written are
        // already filled. For 0 to 100 the fills reach 96, 100 and 100, and the rounds write 0-47,
        // 48-95 and 96-99.
        fill_player_list(list.head.next, f + std::min(t - f, kRenderFill));
        // Marks again because a fill can add players that do not have the flags yet.
        mark_rendering(list);
        owners.restore();
        for (int32_t j = 0; j < kRenderStep && !failed; ++j) {
            const int32_t at = f + j;
            if (at >= t) break;
            for (TrackPlayer* p = list.head.next; p != nullptr && p->next != nullptr;) {
                // Taken now because p may be unlinked and freed below.
                TrackPlayer* next = p->next;
                if (!renders_automation(p)) {
                    p = next;
                    continue;
                }
                // Takes overdue nodes as well. They are stamped with the current tick and not
                // their own time, so a node due before f comes out at f.
                while (p->pending != nullptr && p->pending->time <= at) {
                    OutputNode* n = p->pending;
                    w = output_node_to_stream(n, w, at);
                    const int16_t entered = enter_rt_lock();
                    p->pending = n->next;
                    if (p->pending == nullptr) p->pendingTail = nullptr;
                    // insertAfter and pendingTail must let go of the node before it is freed, or a
                    // later insertion would follow a dangling pointer.
                    if (p->insertAfter == n) p->insertAfter = nullptr;
                    free_output_node(n);
                    leave_rt_lock(entered);
                    if (w == nullptr) {
                        failed = true;
                        break;
                    }
                }
                if (failed) break;
                p->nextDue = p->pending != nullptr ? p->pending->time : kNever;
                // kPlayerRemoved makes the flush at the end of a player happen once. What is still
                // pending after it goes out first; the player is freed below when nothing is left.
                if (p->endPos < at && (p->flags & kPlayerRemoved) == 0) {
                    p->flags |= kPlayerRemoved;
                    flush_player(p, at);
                }
                if (p->pending == nullptr) {
                    p->flags |= kPlayerIdle;
                    if ((p->flags & kPlayerRemoved) != 0) {
                        unlink_private(p);
                        free_player(p);
                    }
                }
                p = next;
            }
        }
        f += kRenderStep;
    }

    // Reached after a failure as well, so that the slot owners, the chase setting and the output
    // lock are put back either way.
    free_private_list(list);
    owners.restore();
    chase_on_locate.store(savedChase);
    leave_output_lock();
    return failed ? nullptr : w;
}

// a is the block's first sample, b its length in samples, and c is 1 for a restart. Null means
// that nothing was rendered; otherwise the caller owns the stream and frees it with
// free_stream_blocks.
AutomationStream* render_engine_automation(int32_t a, int32_t b, int16_t c)
{
    if (out_of_memory != 0 || current_arrangement < 0 || arrangement_table.heads[current_arrangement] == nullptr)
        return nullptr;
    // A lock depth other than 0 means that a locate is under way; the block is given up here and
    // not waited for.
    if (output_lock_depth() != 0 || !have_conversions()) return nullptr;
    // The audio device's rate; without a registered device, the audio system's.
    int32_t rate = synth_device_sample_rate();
    if (rate <= 0 && instrument_queue_links.audio_system_rate != nullptr) rate = instrument_queue_links.audio_system_rate();
    if (rate <= 0) return nullptr;
    PackedEvent* first = new_packed_stream(kPurposeFixed);
    if (first == nullptr) return nullptr;
    auto* stream = new (std::nothrow) AutomationStream{block_of_record(first), nullptr};
    if (stream == nullptr) {
        // fail() needs the stream record, so here the block chain is freed directly.
        const int16_t entered = enter_rt_lock();
        free_block_chain(block_of_record(first));
        leave_rt_lock(entered);
        return nullptr;
    }
    auto fail = [&] {
        free_stream_blocks(stream);
        return static_cast<AutomationStream*>(nullptr);
    };

    CycleSampleTracker& tr = cycle_sample_tracker;
    if (tracker_in_step(tr) == 0) {
        tr.startTick += tr.correction;
        tr.mismatch = 0;
    }
    // The reset must come before the offset is used, or the old cycles would be subtracted from a
    // fresh start.
    if (c == 1) tracker_reset(tr);
    // The engine's samples run on across the cycle, so the wrapped cycles are taken out to get the
    // song position. With 96000 samples wrapped, engine sample 100000 is song sample 4000;
    // stream_add_offset adds the 96000 back to the records.
    a -= tr.offset;
    tr.startSample = a;
    tr.startTick = s2t(a, rate);
    tr.blockSample = a;

    int32_t f = tr.startTick;
    const int32_t half = tick_length(f, 1, rate) / 2;
    // Looking half a tick later gives the nearest tick where the conversion rounds down. A result
    // 8 or more ticks away is not used.
    const int32_t h = s2t(a + half, rate);
    if (std::abs(f - h) < 8) f = h;
    int32_t s0 = t2s(f, rate);
    // sample_length answers a tick count from f, so e is an absolute tick. The same half tick is
    // added here as at the start.
    int32_t e = f + sample_length(f, b + half, rate);
    tr.startSample += b;
    PackedEvent* o = first;

    const TransportBlock& blk = live_transport_block();
    const int32_t R = blk.right, L = blk.left;
    // A block that starts at or behind the right locator plays on without wrapping, and one that
    // ends exactly on it does wrap. R > L keeps an empty or reversed cycle out of the loop.
    while (is_cycle_on() != 0 && R > L && f < R && R <= e) {
        PackedEvent* v = render_mix_players(o, f, R);
        if (v == nullptr || (v = place_end_marker(v)) == nullptr) return fail();
        stream_ticks_to_samples(o, v, rate);
        // Uses the offset from before this wrap, as these records lie ahead of it; the offset
        // grows only afterwards.
        stream_add_offset(o, v, tr.offset);
        tr.offset += t2s(R, rate) - t2s(L, rate);
        tracker_note_render_wrap(tr, R - L);
        // Takes off the samples just rendered: of a block of 512, a right locator 200 samples in
        // leaves 312 to render from the left locator.
        b -= t2s(R, rate) - s0;
        f = L;
        s0 = t2s(L, rate);
        // Rounding to ticks can use up slightly more than the samples left, so a negative rest
        // counts as 0.
        e = L + sample_length(L, std::max(b, 0), rate);
        o = v;
    }
    tr.startTick = e;
    PackedEvent* v = render_mix_players(o, f, e);
    if (v == nullptr || (v = place_end_marker(v)) == nullptr) return fail();
    stream_ticks_to_samples(o, v, rate);
    stream_add_offset(o, v, tr.offset);
    return stream;
}

int32_t engine_automation_events(int32_t from, int32_t to, bool continues, AutomationEvent* out, int32_t room)
{
    AutomationStream* s = render_engine_automation(from, to - from, continues ? 0 : 1);
    if (s == nullptr) return 0;
    int32_t n = 0;
    stream_rewind(s);
    uint8_t record[kDecodedRecordBytes];
    while (n < room && stream_at_end(s) == 0) {
        const int32_t time = stream_record_time(s);
        // Records at or past the end of the range are not handed out. No check is made against
        // from, so an earlier stamp passes as it is.
        if (time >= to) break;
        decode_stream_record(s, record);
        AutomationEvent& e = out[n++];
        e = AutomationEvent{};
        e.time = time;
        e.status = record[0];
        if (record[0] == kDecodedMessage) {
            // The status byte left out of the stream is put back, which with the 15 stored bytes
            // fills the 16 of message.
            e.message[0] = 0xF0;
            std::memcpy(e.message + 1, record + 1, kStreamMessageBytes);
        } else {
            e.channel = record[3];
            e.value = record[4];
        }
        stream_next(s);
    }
    free_stream_blocks(s);
    return n;
}

bool is_audio_mix_part(const TrackRecord* part)
{
    // For a part of this class the pan field is compared as a device number, through its low byte.
    return part != nullptr && part->track_class == kTrackClassDeviceMixer &&
           static_cast<uint8_t>(part->pan) == ::kAudioMixDevice;
}

bool engine_plays_audio_mix(const TrackPlayer* player)
{
    // Private players are sorted out by kPlayerAbsolute before the engine's state is asked for.
    if (player == nullptr || (player->flags & kPlayerAbsolute) != 0 || !is_audio_mix_part(player->part)) return false;
    return sequencer_link.audio_engine_plays() != 0;
}

// ---- Parameter sink

void ParameterSink::apply(int32_t, int32_t, int32_t, int32_t) {}

void AudioMixParameterSink::apply(int32_t type, int32_t value, int32_t channel, int32_t index)
{
    const ParameterSinkCalls& c = parameter_sink_calls;
    // The two bus types are picked by index and do not use the channel, so they come before the
    // channel checks.
    if (type == kSinkOutputBusLevel) {
        c.set_output_level(index, value);
        return;
    }
    if (type == kSinkSendReturnLevel) {
        c.set_param(0, 14, value, 0, index);
        return;
    }
    if (channel < 0) return;
    const bool group = channel >= kGroupChannelFirst && channel < kGroupChannelFirst + kGroupChannels;
    // Ordinary channels are those below both 32 and the channel count; 32 to 55 are groups, so 33
    // is submixer 1. Others, such as 56, are dropped.
    if (!group && (channel >= kGroupChannelFirst || channel >= c.channel_count())) return;
    auto param = [&](int16_t kind, int32_t v1, int32_t v2) {
        if (group)
            c.set_submixer_param(channel - kGroupChannelFirst, kind, v1, v2, index);
        else
            c.set_param(channel, kind, v1, v2, index);
    };
    switch (type) {
    // Volume, pan and mute pass the channel number on unchanged, for groups too; the types below
    // go through param, which tells groups apart.
    case 0: c.set_volume(channel, value); break;
    case 1: c.set_pan(channel, value); break;
    case 2: c.set_mute(channel, value != 0); break;
    case 5:
    case 6:
    case 8:
        // Types 5, 6 and 8 become kinds 9, 10 and 11, for index 0 or 1 only.
        if (index == 0 || index == 1) param(static_cast<int16_t>(type == 5 ? 9 : type == 6 ? 10 : 11), value, 0);
        break;
    case 9:
    case 11:
    case 12:
    case 13:
        if (index >= 0 && index <= 3)
            param(static_cast<int16_t>(type == 9 ? 3 : type == 11 ? 5 : type == 12 ? 6 : 7), value, 0);
        break;
    case 14:
        // Kind 8 takes two values in one call: type 14 gives the first and type 15 the second,
        // each with -1 in the other's place.
        if (index >= 0 && index <= 3) param(8, value, -1);
        break;
    case 15:
        if (index >= 0 && index <= 3) param(8, -1, value);
        break;
    case 26: param(20, value, 0); break;
    default: break;
    }
}
