/*
 * Turns the level and pan points attached to a channel's audio segments into chains of play
 * records, and reads the chains out as values when the channel is located or run.
 * build_channel_curve walks a channel's play list and hangs a new chain, in ticks, into
 * play_table; make_envelope_players then sets up a short-lived player per channel, whose locate
 * and play operations move the table's cursors and send values directly or as packed events. The
 * reading state lives in play_table, so it outlasts the players. The converters must be allocated
 * first. Track activity metering and the audio chase share the same set-up function at the end.
 */
#include "audio/tracks/envelope_players.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "audio/system/audio_engine_calls.h"
#include "audio/tracks/audio_events.h"
#include "audio/audio_links.h"
#include "audio/tracks/audio_players.h"
#include "audio/audio_system_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/system/audio_system.h"
#include "audio/system/channel_levels.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/channel_usage.h"
#include "audio/system/meters.h"
#include "audio/tracks/play_lists.h"
#include "audio/system/tick_conversion.h"
#include "audio/system/time_converter.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/devices/device_registry.h"
#include "song/model/arrangement_link.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"
#include "song/time/tempo_map.h"

// Each entry owns the chain at first; cursor, cycle_start and cycle_end point into that same chain
// and must be replaced or cleared together with it.
PlayEntry play_table[kEnvelopeChannels][kEnvelopeCurves];
EnvelopePlayerOps envelope_player_ops{};
// While this is not 0, a build replaces the chain but leaves removing and remaking the players to
// others.
int16_t envelope_player_use = 0;
// Lock against nesting: a build asked for while another runs returns 0. Each way out of
// build_channel_curve after the increment has to count it down again.
int16_t envelope_builds_running = 0;
EnvelopeLinks envelope_links;

void reset_envelope_links() { envelope_links = EnvelopeLinks{}; }

namespace {

// The kinds of the two curves (the table's last two entries are not used here).
constexpr int16_t kCurveKinds[4] = {1, 2, 80, 96};
constexpr int16_t kLevelKind = 1;
constexpr int16_t kPanKind = 2;
constexpr int16_t kSecondLevelKind = 9;

// One calloc block of objects constructed in place, so they need their destructors called by hand
// before the block is freed.
ATimeConverter* g_converters = nullptr;
int16_t g_converter_count = 0;

AudioChaseCallback g_chase_callback = nullptr;
std::atomic<int16_t> g_chase_flag{0};
std::atomic<int16_t> g_chase_stopped{0};

// Steps back from the payload to the block that holds it, which is valid only for a chain's very
// first record.
EventBlock* block_of(PlayRecord* first)
{
    return reinterpret_cast<EventBlock*>(reinterpret_cast<uint8_t*>(first) - offsetof(EventBlock, payload));
}

// A chain is freed only while its block is still one of the song's and still starts it: the
// song's block store may have been emptied as a whole since (a new song, a closed engine).
bool chain_is_live(PlayRecord* first)
{
    // The address is compared with the song's chunks before anything is read through it, since the
    // memory behind an old pointer may be gone.
    const auto* at = reinterpret_cast<const uint8_t*>(first);
    for (BlockChunk* c = block_manager.first_chunk; c != nullptr; c = c->next)
        if (at > reinterpret_cast<const uint8_t*>(c) && at < c->end)
            return first->position == kFirstPlayRecord;
    return false;
}

void free_chain(PlayRecord* first)
{
    if (first != nullptr && chain_is_live(first)) free_block_chain(block_of(first));
}

PlayRecord* new_chain()
{
    EventBlock* b = alloc_event_blocks(kPurposeFixed);
    // dummy_block counts as a failed allocation like null, so no chain is written into it.
    if (b == nullptr || b == &dummy_block) return nullptr;
    clear_block_payload(b);
    return reinterpret_cast<PlayRecord*>(b->payload);
}

bool is_end(const PlayRecord* r) { return r == nullptr || is_attached_end(*r); }
uint8_t record_kind(const PlayRecord& r) { return static_cast<uint8_t>(r.kind) & kRecordKindBits; }
bool after_break(const PlayRecord& r) { return (static_cast<uint8_t>(r.kind) & kRecordAfterBreak) != 0; }

bool cycling() { return arrangement_link.cycle_on(); }
bool channel_loops(int16_t c)
{
    // The range check keeps the shift within 32 bits, and the demand for a loop longer than 0
    // keeps the modulo in locate_envelope_player from dividing by 0.
    return c >= 0 && c < 32 && (loop_record_mask >> c & 1u) != 0 && loop_record_end > loop_record_start;
}

int32_t channel_rate(const AudioChannelRecord* r)
{
    const int32_t rate = r != nullptr ? device_sample_rate(r->key) : 0;
    return rate > 0 ? rate : kFallbackRate;
}

bool stereo_first(int16_t c, const AudioChannelRecord* r)
{
    // The usage object has the say when there is one; the record's mark, which a usage refresh
    // sets, serves without it.
    if (current_channel_usage != nullptr) return is_stereo_channel(current_channel_usage, c) != 0;
    return r != nullptr && (r->flags & kChannelStereoStart) != 0;
}

// The chain writer of one build: records are appended, blocks chained as they fill.
struct ChainWriter {
    PlayRecord* first = nullptr;
    // The next free slot, already reserved, so that end() has room for the end mark without
    // another allocation.
    PlayRecord* at = nullptr;
    bool failed = false;
    int32_t written = 0;
    PlayRecord* last = nullptr;

    // Splits the value word over three bytes: 0x012345 is stored as 0x45, 0x23 and 0x01. After a
    // failure further calls do nothing, so the caller can check once at the end.
    PlayRecord* put(int32_t position, int32_t word, uint8_t kind)
    {
        if (failed) return nullptr;
        PlayRecord* r = at;
        *r = PlayRecord{position, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                        static_cast<uint8_t>(word >> 16), static_cast<int8_t>(kind)};
        // May go on in a new block; null means none was to be had. The record just written is
        // still returned, but the chain has no room for its end mark and must be thrown away.
        at = append_attached_point(r);
        if (at == nullptr) failed = true;
        last = r;
        return r;
    }
    void end()
    {
        if (!failed) *at = PlayRecord{kAttachedEnd, 0, 0, 0, 0};
    }
};

// The value word of point p (read as lying at p_position) at `position`: interpolated towards
// the next point of its kind when that lies at or before `limit`.
int32_t point_word_at(AttachedPoint* p, int32_t p_position, int32_t position, int32_t limit)
{
    AttachedPoint* b = next_attached_point(p);
    while (b != nullptr && !is_attached_end(*b) && (b->kind & 0x3F) != (p->kind & 0x3F)) b = next_attached_point(b);
    // p_position differs from the point's own when a point at 0 was moved to the segment's start;
    // that case is interpolated below.
    if (p_position == p->position) return attached_value_at(p, position, limit);
    if (b == nullptr || is_attached_end(*b) || b->position > limit)
        return p->value_low | p->value_high << 8 | p->extra << 16;
    const int32_t va = point_value(*p);
    const int32_t vb = point_value(*b);
    // Both points at one place would make the divisor below 0.
    if (b->position == p_position) return vb;
    // With 20 at 100 and 60 at 200, position 150 gives 60 - 50 * 40 / 100 = 40.
    return static_cast<int32_t>(vb - static_cast<double>(b->position - position) * (vb - va) /
                                         (static_cast<double>(b->position) - p_position));
}

bool direct(const EnvelopePlayer* p)
{
    // The queued flag overrules the other two: such a player sends events even when it is located.
    return (p->flags & kEnvelopeQueued) == 0 && (p->flags & (kEnvelopeLocated | kEnvelopeDirectAlways)) != 0;
}

void send_value(EnvelopePlayer* player, EnvelopeEvent* out, int16_t kind, int32_t position, int32_t v)
{
    v = std::clamp(v, 0, 127);
    if (direct(player)) {
        // The store operations count channels from 1 and take the value in 256ths, so 64 is passed
        // as 16384.
        if (kind == kPanKind) player->ops->store_pan(static_cast<int16_t>(player->channel + 1), v * 256);
        else player->ops->store_level(static_cast<int16_t>(player->channel + 1), v * 256);
        return;
    }
    out->position = position;
    out->value = static_cast<uint8_t>(v);
    player->ops->output(player, *out);
}

void deliver_now(EnvelopePlayer*, const EnvelopeEvent& event)
{
    // The event's position plays no part here: it is not packed, and the value takes effect at the
    // call.
    if (event.deliver != nullptr) event.deliver(pack_envelope_event(event));
}

void mark_skipped(EnvelopeEvent* event)
{
    // Status 0 unpacks to kind 0, which deliver_envelope_event ignores.
    if (event != nullptr) event->status = 0;
}

// Every sequencer list a kind-31 player could be in.
template <typename F>
void for_each_envelope_player(F&& f)
{
    PlayerList* lists[] = {&main_lists[0], &main_lists[1], &cycle_lists[0], &cycle_lists[1], &slot_list};
    for (PlayerList* l : lists) {
        for (TrackPlayer* p = l->head.next; p != nullptr && p != &l->tail;) {
            // Fetched before the call because f may unlink and free the player.
            TrackPlayer* next = p->next;
            if (p->kind == kEnvelopePlayerKind) f(p);
            p = next;
        }
    }
}

} // namespace

uint32_t pack_envelope_event(const EnvelopeEvent& event)
{
    // Kind in the low five bits, value from bit 8, channel from bit 24: status 0x22, value 100 and
    // channel 3 become 0x03006402.
    return (event.status & 0x1Fu) | uint32_t{event.value} << 8 | uint32_t{event.channel} << 24;
}

// ---- converters

int16_t alloc_channel_converters(int16_t count)
{
    free_channel_converters();
    // Also gives the entries their kinds. Builds read the kind from the entry, so this has to come
    // before the first one.
    clear_play_table();
    if (count <= 0) return 0;
    void* block = std::calloc(static_cast<size_t>(count), sizeof(ATimeConverter));
    if (block == nullptr) return 0;
    g_converters = static_cast<ATimeConverter*>(block);
    for (int16_t i = 0; i < count; ++i) new (&g_converters[i]) ATimeConverter(kFallbackRate);
    g_converter_count = count;
    return 1;
}

void free_channel_converters()
{
    if (g_converters == nullptr) return;
    for (int16_t i = 0; i < g_converter_count; ++i) g_converters[i].~ATimeConverter();
    std::free(g_converters);
    g_converters = nullptr;
    g_converter_count = 0;
}

ATimeConverter* channel_converter(int16_t channel)
{
    return g_converters != nullptr && channel >= 0 && channel < g_converter_count ? &g_converters[channel] : nullptr;
}

void refresh_channel_converter(int16_t channel)
{
    ATimeConverter* c = channel_converter(channel);
    if (c == nullptr) return;
    // Done before a build and before a player is set up, so that neither works with conversions
    // cached earlier.
    c->setSampleRate(channel_rate(find_device_channel(-1, channel)));
    c->dropCache();
}

// ---- play table

void clear_play_table()
{
    for (auto& channel : play_table) {
        for (int k = 0; k < kEnvelopeCurves; ++k) {
            PlayEntry& e = channel[k];
            // Has to come before the reset below, which would lose the pointer to the chain.
            free_chain(e.first);
            e = PlayEntry{};
            e.kind = kCurveKinds[k];
            e.flags = kCurveRamps;
        }
    }
}

int16_t envelope_direct_mode() { return 1; }

int16_t init_envelope_player_ops()
{
    envelope_player_ops.locate = locate_envelope_player;
    envelope_player_ops.next = next_play_record;
    envelope_player_ops.skip = mark_skipped;
    envelope_player_ops.play = play_envelope;
    envelope_player_ops.store_pan = set_pan_from_envelope;
    envelope_player_ops.store_level = set_level_from_envelope;
    envelope_player_ops.output = deliver_now;
    return 1;
}

void reset_play_entry(int16_t channel, int16_t curve, int32_t position)
{
    if (channel < 0 || channel >= kEnvelopeChannels || curve < 0 || curve >= kEnvelopeCurves) return;
    PlayEntry& e = play_table[channel][curve];
    e.cursor = nullptr;
    e.loop_offset = 0;
    e.played_to = 0;
    // A negative position leaves start_samples as it was. The chain and the last record read are
    // not touched either way.
    if (position >= 0) e.start_samples = ticks_to_samples(position, channel_rate(find_device_channel(-1, channel)));
}

// The converter counts 40 units to the tick. From position 0 the result is an absolute position;
// from a later one it is a length, found by converting both ends, so that it follows the tempo in
// force there.
int32_t ticks_for_samples(int32_t position, int32_t samples, int32_t rate, ATimeConverter* converter)
{
    if (converter == nullptr) return sample_length_in_ticks(position, samples, rate);
    converter->setSampleRate(rate);
    if (position <= 0) return converter->samplesToPosition(samples) / 40;
    const int32_t from = converter->positionToSamples(std::max(position, 0) * 40);
    return converter->samplesToPosition(from + samples) / 40 - std::max(position, 0);
}

int16_t build_channel_curve(int16_t c, int16_t restart, int16_t k)
{
    (void)restart;
    // Leaving here keeps the present curve; a failure further down drops it.
    if (current_arrangement < 0 || current_tempo_map() == nullptr || envelope_links.arrangement_changing() != 0 ||
        envelope_builds_running != 0 || k < 0 || k >= kEnvelopeCurves || c < 0 || c >= kEnvelopeChannels)
        return 0;
    AudioChannelRecord* channel = find_device_channel(-1, c);
    if (channel == nullptr) return 0;
    ++envelope_builds_running;
    // The players go before the chain is exchanged and are made again at the end.
    if (envelope_player_use == 0) remove_audio_event_players();
    refresh_channel_converter(c);
    ATimeConverter* converter = channel_converter(c);
    PlayEntry& entry = play_table[c][k];
    const auto kind = static_cast<uint8_t>(entry.kind);

    ChainWriter w;
    w.first = w.at = new_chain();
    if (w.first == nullptr) w.failed = true;
    // Opening mark with value 0. chain_is_live knows a chain's start by it, and play_envelope
    // knows from it that no real point has been reached.
    w.put(kFirstPlayRecord, 0, kind);

    const bool cycle = cycling();
    const bool loops = channel_loops(c);
    PlayNode* cycle_start_node = cycle ? get_channel_locator_node(channel->slot, 1) : nullptr;
    PlayNode* cycle_end_node = cycle ? get_channel_locator_node(channel->slot, 2) : nullptr;
    // A running loop recording overrules the song's locators for this channel.
    if (loops) {
        cycle_start_node = get_channel_loop_node(channel->slot, 1);
        cycle_end_node = get_channel_loop_node(channel->slot, 2);
    }
    PlayRecord* cycle_start = nullptr;
    PlayRecord* cycle_end = nullptr;
    bool want_start = false, want_end = false;

    int32_t time = 0;                     // samples of the channel's timeline
    const PlayNode* previous = nullptr;   // the last event node
    int32_t written = 0;
    auto put = [&](int32_t point, int32_t s, int32_t rate, int32_t word, bool jump) {
        // point - s is the distance into the node, time the samples before it: with time 48000, s
        // 1000 and point 1500, the record is placed at sample 48500.
        const int32_t position = ticks_for_samples(0, time + (point - s), rate, converter);
        PlayRecord* r = w.put(position, word, static_cast<uint8_t>(kind | (jump ? kRecordAfterBreak : 0)));
        if (r == nullptr) return;
        ++written;
        // The node itself has no record to point at, so the next record written after the wish was
        // noted becomes the mark.
        if (want_start) {
            cycle_start = r;
            want_start = false;
        }
        if (want_end) {
            cycle_end = r;
            want_end = false;
        }
    };

    for (PlayNode* n = channel->head != nullptr ? channel->head->next : nullptr;
         n != nullptr && n != channel->tail && !w.failed; n = n->next) {
        if ((cycle || loops) && n == cycle_start_node && cycle_start == nullptr) want_start = true;
        // The end mark belongs to the first record past the end node, hence the test for its
        // successor.
        if ((cycle || loops) && cycle_end_node != nullptr && n == cycle_end_node->next && cycle_end == nullptr)
            want_end = true;
        const int32_t s = n->first;
        const int32_t e = n->end;
        // Nodes with a negative id have no segment and just add their length to the time.
        AudioSegment* segment = n->id >= 0 ? n->segment : nullptr;
        if (segment != nullptr) {
            const int32_t rate = play_node_rate(n);
            // A continuation: the same segment going on where the previous event stopped.
            const bool jump = previous == nullptr || previous->next != n || previous->segment != segment ||
                              previous->end != s;
            bool first_record = true;
            auto write = [&](int32_t point, int32_t word, bool mark) {
                put(point, s, rate, word, mark || (jump && first_record));
                first_record = false;
            };
            AttachedPoint* point = find_attached_point(segment, static_cast<int8_t>(kind));
            if (point != nullptr) {
                AttachedPoint* p = nullptr;
                int32_t p_position = 0;
                AttachedPoint* q = point;
                // Leaves p on the last point of this kind at or before s, and q on the first point
                // beyond s, where the second loop goes on.
                for (; q != nullptr && !is_attached_end(*q) && q->position <= s; q = next_attached_point(q)) {
                    if (std::abs(q->kind) != kind) continue;
                    p = q;
                    p_position = q->position == 0 ? segment->start : q->position;
                }
                AttachedPoint* seen = nullptr;
                int32_t seen_position = 0;
                if (p != nullptr) {
                    // Gives the node a value at its very start, even when it begins between two
                    // points of the envelope.
                    write(s, point_word_at(p, p_position, s, segment->end), false);
                    // The end value follows the envelope from the point itself, not from s.
                    seen = p;
                    seen_position = p_position;
                }
                int32_t last_read = s;
                for (; q != nullptr && !is_attached_end(*q) && q->position <= e; q = next_attached_point(q)) {
                    last_read = q->position;
                    if (std::abs(q->kind) != kind) continue;
                    write(q->position, q->value_low | q->value_high << 8 | q->extra << 16, false);
                    seen = q;
                    seen_position = q->position;
                }
                // Closes the node with the value at its end, unless a point was already read
                // there.
                if (seen != nullptr && last_read < e && seen_position < e)
                    write(e, point_word_at(seen, seen_position, e, segment->end), false);
            } else if (kind == kLevelKind) {
                // Without points the level curve is flat at the segment's own level, 25600 giving
                // 100. Both records follow a break, so nothing ramps into them. A pan curve
                // without points gets no records.
                const int32_t word = segment->level / 256;
                write(s, word, false);
                write(e, word, true);
            }
            previous = n;
        } else if (n->next == channel->tail) {
            break;   // the silence after the last event
        }
        time += e - s;
    }
    w.end();
    if (w.failed) {
        free_chain(w.first);
        // The old curve goes as well: with first null the entry has nothing to play, and the cycle
        // marks cannot point into freed blocks.
        free_chain(entry.first);
        entry.first = entry.cursor = entry.cycle_start = entry.cycle_end = nullptr;
        entry.flags = static_cast<uint16_t>(entry.flags & ~kCurveHasPoints);
        --envelope_builds_running;
        return 0;
    }
    // The old chain is freed only when the entry no longer refers to it, neither through first nor
    // through cursor and cycle marks.
    PlayRecord* old = entry.first;
    entry.first = w.first;
    entry.cursor = nullptr;
    entry.cycle_start = cycle_start;
    entry.cycle_end = cycle_end;
    if (written > 0) entry.flags |= kCurveHasPoints;
    else entry.flags = static_cast<uint16_t>(entry.flags & ~kCurveHasPoints);
    free_chain(old);
    if (envelope_player_use == 0) make_envelope_players(nullptr, arrangement_link.song_position());
    --envelope_builds_running;
    return 1;
}

int16_t build_channel_curves(int16_t channel, int16_t restart)
{
    int16_t built = 1;
    // A pair has play lists on both channels, so the second half is built along with the first.
    const int16_t last = stereo_first(channel, find_device_channel(-1, channel)) ? static_cast<int16_t>(channel + 1) : channel;
    for (int16_t c = channel; c <= last; ++c)
        for (int16_t k = 0; k < kEnvelopeCurves; ++k)
            if (build_channel_curve(c, restart, k) == 0) built = 0;
    // The restart is made once here, after the curves, as the single builds ignore the argument. A
    // failed curve does not stop the others; it just turns the result to 0.
    if (restart != 0 && envelope_player_use == 0) {
        audio_links.rebuild_players();
        rebuild_envelope_players();
    }
    return built;
}

// ---- players

void rebuild_envelope_players()
{
    for_each_envelope_player([](TrackPlayer* p) { p->base = 0; });
    make_envelope_players(nullptr, 0);
}

int16_t remove_audio_event_players()
{
    for_each_envelope_player([](TrackPlayer* p) {
        // The lock covers the unlinking alone; once out of the list the player can be freed
        // outside it.
        const int16_t lock = enter_rt_lock();
        unlink_player(p);
        leave_rt_lock(lock);
        free_player(p);
    });
    return 1;
}

int16_t make_envelope_players(void* player_template, int32_t a)
{
    if (g_converters == nullptr || current_arrangement < 0 || envelope_links.arrangement_changing() != 0) return 0;
    // Players made before the sequencer started still find their operations.
    if (envelope_player_ops.play == nullptr) init_envelope_player_ops();
    const bool cycle = cycling();
    const int32_t right = arrangement_link.right_locator();
    for (int16_t c = 0; c < kEnvelopeChannels; ++c) {
        AudioChannelRecord* r = find_device_channel(-1, c);
        // Records are taken to run without gaps from channel 0, so the first missing one ends the
        // round.
        if (r == nullptr) break;
        for (int16_t k = 0; k < kEnvelopeCurves; ++k) reset_play_entry(c, k, a);
        EnvelopePlayer player{kEnvelopePlayerKind, c, a, &envelope_player_ops, r->head, kEnvelopeMade};
        refresh_channel_converter(c);
        locate_envelope_player(&player, player_template, a);
        // Set after the locate on purpose: until then play_envelope starts one tick before the
        // given time, afterwards it goes on from played_to.
        player.flags |= kEnvelopeLocated;
        if (a >= envelope_links.song_end()) continue;
        const int32_t to = a + kEnvelopeRunTicks;
        // With the cycle on, a stretch that would reach or cross the right locator from the left
        // is not run ahead.
        if (!cycle || to < right || a >= right) run_envelope_player(&player, to);
        // The player is dropped here: none joins the sequencer's lists.
    }
    return 1;
}

void run_envelope_player(EnvelopePlayer* player, int32_t to)
{
    for (int16_t k = 0; k < kEnvelopeCurves; ++k) {
        EnvelopeEvent out{};
        player->ops->play(player, &out, to, k);
    }
    // Moved on once both curves are done, so they cover the same stretch.
    player->position = to;
}

int16_t locate_envelope_player(EnvelopePlayer* player, void*, int32_t a)
{
    // An envelope player is never one of the sequencer's, so there is no set-up to tell.
    const int16_t c = player->channel;
    if (c < 0 || c >= kEnvelopeChannels) return 1;
    const bool loops = channel_loops(c);
    // Folds the position into the loop: with a loop from 1000 to 1400, position 900 becomes 900 %
    // 400 + 1000 = 1100, and loop_offset below becomes -200.
    const int32_t g = loops ? a % (loop_record_end - loop_record_start) + loop_record_start : a;
    for (int16_t k = 0; k < kEnvelopeCurves; ++k) {
        PlayEntry& e = play_table[c][k];
        // Tells play_envelope not to wrap at the cycle end when the player was put on the right
        // locator itself.
        if (a == arrangement_link.right_locator() && cycling()) e.flags |= kCurveAtRightLocator;
        else e.flags = static_cast<uint16_t>(e.flags & ~kCurveAtRightLocator);
        PlayRecord* r = e.first;
        // Stops before a record lying exactly at g, so that it is still ahead and gets played.
        while (!is_end(r) && r->position < g) {
            e.last = *r;
            r = next_play_record(r);
        }
        e.cursor = e.first != nullptr ? r : nullptr;
        e.loop_offset = a - g;
    }
    for (int16_t k = 0; k < kEnvelopeCurves; ++k) {
        EnvelopeEvent out{};
        // Sends the value in force at the new position right away instead of waiting for the next
        // point.
        player->ops->play(player, &out, a, k);
    }
    return 1;
}

int16_t play_envelope(EnvelopePlayer* player, EnvelopeEvent* out, int32_t now, int16_t k)
{
    const int16_t c = player->channel;
    if (c < 0 || c >= kEnvelopeChannels || k < 0 || k >= kEnvelopeCurves) return 1;
    PlayEntry& e = play_table[c][k];
    // Past the last record nothing more is sent and the channel keeps its value.
    if (is_end(e.cursor)) return 1;
    // From here to the end, times are on the chain's scale; send adds the offset back for the
    // outside.
    now -= e.loop_offset;
    int32_t t = (player->flags & kEnvelopeLocated) != 0 ? e.played_to : now - 1;
    const uint8_t kind_byte = static_cast<uint8_t>(e.cursor->kind);
    const int16_t kind = record_kind(*e.cursor);
    out->channel = static_cast<uint8_t>(c);
    out->deliver = deliver_envelope_event;
    out->position = e.cursor->position;
    // The low five bits survive the packing: kind 1 gives 0x21 and arrives as 1, with the high bit
    // 0x29 and arrives as 9, the second level kind.
    out->status = static_cast<uint8_t>(((kind_byte & kRecordKindHigh) != 0 ? 0x28 : 0x20) + kind);
    const bool ramps = (e.flags & kCurveRamps) != 0;
    bool first = true;
    int32_t sent = direct(player) ? play_value(e.last) : -1;
    const bool loops = channel_loops(c);
    auto send = [&](int32_t v) {
        send_value(player, out, kind, e.loop_offset - 2 + t, v);
        // Kept clamped, so a curve running beyond 0 to 127 does not send its limit again and
        // again.
        sent = std::clamp(v, 0, 127);
        first = false;
    };
    // The step limit bounds the work of one call, however far now lies ahead.
    for (int32_t steps = 0; t < now && steps < kEnvelopeStepLimit && !is_end(e.cursor); ++steps) {
        PlayRecord* cur = e.cursor;
        // The second test also protects the division below, which needs two different positions.
        if (cur->position > t && cur->position != e.last.position) {
            // Towards a record after a break the value holds, and jumps when it is reached.
            int32_t v = play_value(e.last);
            if (!after_break(*cur)) {
                const int32_t cv = play_value(*cur);
                const int32_t lv = play_value(e.last);
                // With 40 at 100 and 80 at 200, t = 150 gives 80 - 40 * 50 / 100 = 60. The product
                // is taken in 64 bits, as differences times ticks can outgrow 32.
                v = static_cast<int32_t>(cv - static_cast<int64_t>(cv - lv) * (cur->position - t) /
                                                  (static_cast<int64_t>(cur->position) - e.last.position));
            }
            t += kEnvelopeStepTicks;
            // Before the curve's first point nothing is in force: the channel keeps its value.
            if (e.last.position == kFirstPlayRecord) continue;
            // The first value of a call goes out in any case; after that a ramp sends only when
            // the whole number changes.
            if (first || (std::clamp(v, 0, 127) != sent && ramps && !after_break(*cur))) send(v);
            continue;
        }
        // Wraps to the loop's start: with a loop from 1000 to 1400, a now of 1410 becomes 1010 and
        // t becomes 1000, while loop_offset grows by 400 so that outgoing positions keep rising.
        if (loops && cur == e.cycle_end && (e.flags & kCurveAtRightLocator) == 0 && e.cycle_start != nullptr) {
            const int32_t length = loop_record_end - loop_record_start;
            e.loop_offset += length;
            player->position += length;
            e.last = *e.cycle_start;
            e.cursor = next_play_record(e.cycle_start);
            t = loop_record_start;
            now -= length;
            continue;
        }
        e.last = *cur;
        e.cursor = next_play_record(cur);
        // A second record at the same place (the next event's start) is taken with it.
        if (!is_end(e.cursor) && e.cursor->position == cur->position && e.cursor != e.cycle_end) {
            e.last = *e.cursor;
            e.cursor = next_play_record(e.cursor);
        }
        send(play_value(e.last));
    }
    // Takes a record that t has stepped past or that lies at now, without sending, so the next
    // call starts from its value.
    if (!is_end(e.cursor) && e.cursor->position <= now) {
        e.last = *e.cursor;
        e.cursor = next_play_record(e.cursor);
    }
    // On the chain's scale, with loop shifts already taken off, ready to be compared with record
    // positions.
    e.played_to = now;
    return 1;
}

namespace {

void relocate_envelope_player(EnvelopePlayer* player, int32_t left)
{
    const int16_t c = player->channel;
    // Loop-recording channels do not follow the locators; they wrap inside play_envelope.
    if (c < 0 || c >= kEnvelopeChannels || channel_loops(c)) return;
    player->position = left;
    for (int16_t k = 0; k < kEnvelopeCurves; ++k) {
        PlayEntry& e = play_table[c][k];
        e.played_to = left;
        if (e.cycle_start != nullptr) {
            e.last = *e.cycle_start;
            e.cursor = e.cycle_start;
        }
    }
    const uint16_t flags = player->flags;
    // Makes the play inside locate start just before left rather than at played_to. The flags are
    // put back afterwards.
    player->flags = static_cast<uint16_t>(player->flags & ~kEnvelopeLocated);
    player->ops->locate(player, nullptr, left);
    player->flags = flags;
}

} // namespace

void relocate_to_cycle_start(EnvelopePlayer* player) { relocate_envelope_player(player, arrangement_link.left_locator()); }

void rewind_envelope_player(TrackPlayer* p, int32_t left)
{
    if (p == nullptr || p->kind != kEnvelopePlayerKind || envelope_player_ops.locate == nullptr) return;
    const auto channel = static_cast<int16_t>(p->audioIndex);
    AudioChannelRecord* r = find_device_channel(-1, channel);
    // A temporary player stands in for the sequencer's own during the relocation; the position is
    // the one thing written back.
    EnvelopePlayer player{kEnvelopePlayerKind, channel, p->nextEventPos, &envelope_player_ops,
                          r != nullptr ? r->head : nullptr, static_cast<uint16_t>(p->flags)};
    relocate_envelope_player(&player, left);
    p->nextEventPos = player.position;
}

PlayRecord* next_play_record(PlayRecord* record)
{
    if (record == nullptr || is_attached_end(*record)) return nullptr;
    return next_attached_point(record);
}

// ---- values

int16_t set_pan_from_envelope(int16_t channel, int32_t value)
{
    // Channels arrive counted from 1, the level table counts from 0.
    channel_levels.setPan(channel - 1, value, false);
    return 1;
}

int16_t set_level_from_envelope(int16_t, int32_t) { return 1; }

void deliver_envelope_event(uint32_t packed)
{
    // Undoes pack_envelope_event: 0x03006402 is kind 2 with value 25600 for channel 3, passed on
    // as 4 because the setters count from 1.
    const int16_t kind = static_cast<int16_t>(packed & 0x1F);
    const int32_t value = static_cast<int32_t>(packed >> 8 & 0xFF) * 256;
    const auto channel = static_cast<int16_t>(packed >> 24 & 0xFF);
    switch (kind) {
    case kLevelKind: set_level_from_envelope(static_cast<int16_t>(channel + 1), value); break;
    case kPanKind: set_pan_from_envelope(static_cast<int16_t>(channel + 1), value); break;
    // Meant for the partner channel, hence one more than in the level case.
    case kSecondLevelKind: set_level_from_envelope(static_cast<int16_t>(channel + 2), value); break;
    default: break;
    }
}

// ---- track activity

void set_track_activity(int16_t track, uint8_t value)
{
    if (track < 0 || track >= kMeterTracks) return;
    std::atomic<uint8_t>& cell = activity_meter[track];
    // Keeps the meter level in the low half and forces bits 0x30 on: a cell of 0x05 with value
    // 0x80 becomes 0xB5.
    cell.store(static_cast<uint8_t>((cell.load() & 0x0F) | (value & 0xF0) | 0x30));
}

void update_track_activity()
{
    if (envelope_links.sequencer_running() == 0) return;
    const int32_t heard = envelope_links.heard_position();
    for (int16_t c = 0; c < kEnvelopeChannels; ++c) {
        AudioChannelRecord* r = find_device_channel(-1, c);
        if (r == nullptr) break;
        if (r->head == nullptr) continue;
        PlayNode* playing = nullptr;
        for (PlayNode* n = r->head->next; n != nullptr && n != r->tail; n = n->next) {
            // Leaves playing on the last node that started at or before the heard position.
            if (n->tick_start > heard) break;
            playing = n;
        }
        if (playing == nullptr || playing->id < 0 || playing->segment == nullptr) continue;
        EventNode* tail = get_list_tail(AudioEventList);
        for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail; n = n->next) {
            // The events are taken as sorted by position, so none further on can be sounding yet.
            if (n->position > heard) break;
            const AudioSegment* s = audio_node(n)->segment;
            // The same segment may be used by several events, so the channel has to match too, and
            // a part is needed to find the track.
            if (s != playing->segment || event_channel_number(n) != r->number || n->part == nullptr) continue;
            const int32_t rate = s->rate != 0 ? s->rate : device_sample_rate(s->key);
            const int32_t length = sample_length_in_ticks(n->position, s->end - s->start, rate > 0 ? rate : kFallbackRate);
            // This event has already ended; a later one with the same segment may be the one
            // heard.
            if (n->position + length < heard) continue;
            const int16_t track = n->part->track_number;
            if (track < 0 || track >= kMeterTracks) break;
            // Four bits of level: a peak of 20480 gives 10.
            const auto level = static_cast<uint8_t>(envelope_links.channel_meter(r->number) >> 11 & 0x0F);
            std::atomic<uint8_t>& cell = activity_meter[track];
            // Keeps bits 0x70 and clears the top one, so 0xB5 with level 10 becomes 0x3A.
            cell.store(static_cast<uint8_t>((cell.load() & 0x70) | level));
            break;
        }
    }
}

// ---- the audio chase

void start_audio_chase(int32_t position, AudioChaseCallback callback)
{
    // Leaves before any chase state is touched.
    if (envelope_links.devices_located_for_start() != 0) return;
    if (current_arrangement < 0) {
        audio_chase_state.restart_position = kNoChasePosition;
        return;
    }
    audio_chase_state.restart_position = position;
    for (int16_t i = 0; i < g_converter_count; ++i) g_converters[i].updateCycleWindow(true);
    audio_links.flush_sequencer_output();
    g_chase_callback = callback;
    audio_chase_state.words[0] = 0;
    g_chase_stopped.store(0);
    // Raised after callback and position are in place, since run_audio_chase_callback uses both
    // once it has taken the flag. Arming comes last for the same reason.
    g_chase_flag.store(1);
    armed_callback.time = -1;
    armed_callback.function = run_audio_chase_callback;
    armed_callback.armed = 1;
}

void run_audio_chase_callback()
{
    // Taking the flag by exchange lets the callback run once per start, and not at all after a
    // stop has cleared it.
    if (g_chase_flag.exchange(0) == 0) return;
    if (g_chase_callback != nullptr) g_chase_callback(audio_chase_state.restart_position);
}

void stop_audio_chase()
{
    audio_chase_state.words[0] = 0;
    // Called while restart_position still holds the chase's position; it is cleared afterwards.
    call_first_device_start_hook();
    audio_chase_state.restart_position = kNoChasePosition;
    g_chase_flag.store(0);
    g_chase_stopped.store(1);
}

int16_t audio_chase_running() { return g_chase_flag.load() != 0 ? 1 : 0; }
int16_t audio_chase_stopped() { return g_chase_stopped.load() != 0 ? 1 : 0; }

void install_envelope_links()
{
    // The sequencer fills the operations when it starts.
    sequencer_link.init_audio_event_player_ops = [] { init_envelope_player_ops(); };
    sequencer_link.rewind_audio_event_player = rewind_envelope_player;
    audio_links.remove_audio_event_players = [] { remove_audio_event_players(); };
    // The chase ends in the first device's start callback: the audio device starts the engine.
    // A stop suspended the driver unless it keeps running; it comes back here, on the
    // user-interface thread, as for a timed start.
    audio_links.start_audio_chase = [](int32_t position) {
        if (audio_system != nullptr && audio_system->engineOpen && !audio_system->keepDriverRunning)
            audio_engine.SM_resumeDRAVDriver();
        start_audio_chase(position, [](int32_t) { call_first_device_start_hook(); });
    };
    sequencer_link.remove_audio_event_players = [] { remove_audio_event_players(); };
    envelope_links.sequencer_running = [] {
        return static_cast<int16_t>((transport_state.status & kStatusPlaying) != 0 ? 1 : 0);
    };
    envelope_links.heard_position = get_heard_position;
    envelope_links.channel_meter = [](int16_t channel) { return meter_history.channelPeak(channel); };
    // The converters live while the engine is open.
    audio_system_links.alloc_track_tables = [](int32_t channels) {
        // Clamped to the size of the play table before narrowing to 16 bits.
        return alloc_channel_converters(static_cast<int16_t>(std::clamp(channels, 0, kEnvelopeChannels))) != 0;
    };
    audio_system_links.free_track_tables = free_channel_converters;
}
