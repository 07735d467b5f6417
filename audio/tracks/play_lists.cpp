#include "audio/tracks/play_lists.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "audio/tracks/audio_events.h"
#include "audio/audio_links.h"
#include "audio/tracks/audio_options.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/channel_records.h"
#include "audio/system/tick_conversion.h"
#include "shell/devices/device_registry.h"
#include "song/model/edit_slots.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"
#include "audio/tracks/envelope_players.h"
#include "song/model/arrangement_link.h"
#include "sequencer/sequencer_state.h"

uint32_t loop_record_mask = 0;
int32_t loop_record_start = 0;
int32_t loop_record_end = 0;
int16_t audio_channels_busy = 0;

namespace {

constexpr int kLists = kChannelSlots + 1;
constexpr uint8_t kPartPlayMask = kRecordStopped | kRecordTrackMuted;   // byte 53 0x08, 0x10
constexpr uint8_t kPartChannelMask = kRecordTrackMuted | kRecordMuted;  // byte 53 0x30
constexpr uint16_t kEventSkipped = kNodeAudioSolo | 0x1000;             // 0x1020
constexpr int32_t kNoNextEvent = 0x6FFFFFFF;

RecordPool play_node_pool{nullptr, nullptr, nullptr, nullptr, sizeof(PlayNode), kPurposeFixed};
static_assert(sizeof(PlayNode) <= kPayloadBytes);

PlayNode* heads[kLists] = {};
PlayNode* tails[kLists] = {};
PlayNode* left_nodes[kChannelSlots] = {};
PlayNode* right_nodes[kChannelSlots] = {};
PlayNode* loop_start_nodes[kChannelSlots] = {};
PlayNode* loop_end_nodes[kChannelSlots] = {};
bool nodes_ready = false;

uint16_t kept_checksums[kChannelSlots] = {};
int32_t last_mode = -1;
bool force_rebuild = false;
int32_t last_left = 0;
int32_t last_right = 0;
bool held = false;
// The device whose channel map numbers the events: kept by key and looked up at each use,
// since the registry may free the device (and its map) between two rebuilds.
int16_t current_map_key = 0;
bool have_map_device = false;
bool players_removed = false;
AudioListNode* play_chain = nullptr;

constexpr std::array<uint16_t, 256> kCrcTable = [] {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        auto c = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) != 0 ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}();

// A byte at a time from any state: the update is linear over GF(2).
uint16_t crc_byte(uint16_t value, uint8_t b) { return static_cast<uint16_t>(kCrcTable[value >> 8] ^ (value << 8) ^ b); }

// A run of bytes applied to any state: by the linearity it maps a state s to
// high[s >> 8] ^ low[s & 0xFF] ^ constant.
struct CrcRun {
    uint16_t high[256];
    uint16_t low[256];
    uint16_t constant;
};

void make_run(CrcRun& r, const uint8_t* bytes, int count)
{
    auto apply = [&](uint16_t state, bool with_bytes) {
        for (int i = 0; i < count; ++i) state = crc_byte(state, with_bytes ? bytes[i] : 0);
        return state;
    };
    for (int i = 0; i < 256; ++i) {
        r.high[i] = apply(static_cast<uint16_t>(i << 8), false);
        r.low[i] = apply(static_cast<uint16_t>(i), false);
    }
    r.constant = apply(0, true);
}

// Words and double words in one step each: the state's share through two or four zero bytes,
// and each byte's share at its place from state zero, all from small tables that stay cached.
struct CrcSteps {
    CrcRun zero2;
    CrcRun zero4;
    uint16_t place2[2][256];
    uint16_t place4[4][256];
};

const CrcSteps& crc_steps()
{
    static const CrcSteps steps = [] {
        CrcSteps t{};
        const uint8_t zeros[4] = {};
        make_run(t.zero2, zeros, 2);
        make_run(t.zero4, zeros, 4);
        for (int b = 0; b < 256; ++b) {
            for (int at = 0; at < 4; ++at) {
                uint16_t v = 0;
                for (int i = 0; i < 4; ++i) v = crc_byte(v, i == at ? static_cast<uint8_t>(b) : 0);
                t.place4[at][b] = v;
            }
            for (int at = 0; at < 2; ++at) {
                uint16_t v = 0;
                for (int i = 0; i < 2; ++i) v = crc_byte(v, i == at ? static_cast<uint8_t>(b) : 0);
                t.place2[at][b] = v;
            }
        }
        return t;
    }();
    return steps;
}

struct Crc {
    uint16_t value;
    const CrcSteps& steps;
    void byte(uint8_t b) { value = crc_byte(value, b); }
    void run(const CrcRun& r) { value = static_cast<uint16_t>(r.high[value >> 8] ^ r.low[value & 0xFF] ^ r.constant); }
    void word(uint16_t v)
    {
        value = static_cast<uint16_t>(steps.zero2.high[value >> 8] ^ steps.zero2.low[value & 0xFF] ^
                                      steps.place2[0][v & 0xFF] ^ steps.place2[1][v >> 8]);
    }
    void dword(uint32_t v)
    {
        value = static_cast<uint16_t>(steps.zero4.high[value >> 8] ^ steps.zero4.low[value & 0xFF] ^
                                      steps.place4[0][v & 0xFF] ^ steps.place4[1][(v >> 8) & 0xFF] ^
                                      steps.place4[2][(v >> 16) & 0xFF] ^ steps.place4[3][v >> 24]);
    }
};

// A node's bytes: 22 fixed, the file name, the 21 shared and 4 of the start in samples.
constexpr int kNodeFixedBytes = 22 + 21 + 4;

// The runs of zero bytes as long as a node's bytes, one per file name length: the state a node
// starts from then enters only at its end, as zero_runs[length](state) ^ crc-from-zero of the
// bytes, which keeps the long byte chain off the chain through a channel's value.
const std::array<CrcRun, kFileNameChars + 1>& zero_runs()
{
    static const std::array<CrcRun, kFileNameChars + 1> runs = [] {
        std::array<CrcRun, kFileNameChars + 1> r{};
        const std::array<uint8_t, kNodeFixedBytes> zeros{};
        make_run(r[0], zeros.data(), kNodeFixedBytes);
        for (int k = 1; k <= kFileNameChars; ++k)
            for (int i = 0; i < 256; ++i) {
                r[k].high[i] = crc_byte(r[k - 1].high[i], 0);
                r[k].low[i] = crc_byte(r[k - 1].low[i], 0);
            }
        return r;
    }();
    return runs;
}

PlayNode* new_play_node()
{
    void* r = pool_alloc(play_node_pool);
    if (is_dummy(r)) {
        out_of_memory = 1;
        return nullptr;
    }
    auto* n = static_cast<PlayNode*>(r);
    std::memset(n, 0, sizeof *n);
    return n;
}

void free_play_node(PlayNode* n) { push_free_record(play_node_pool, n); }

void make_empty_list(int slot)
{
    heads[slot]->next = tails[slot];
    tails[slot]->prev = heads[slot];
}

// Returns the nodes between a list's head and tail to the pool.
void empty_list(int slot)
{
    for (PlayNode* n = heads[slot]->next; n != nullptr && n != tails[slot];) {
        PlayNode* next = n->next;
        free_play_node(n);
        n = next;
    }
    make_empty_list(slot);
}

int32_t device_rate_of(int16_t key) { return device_sample_rate(key); }

bool part_of_device(const EventNode* n, int16_t key) { return n->part != nullptr && n->part->device == key; }

bool is_stereo(const EventNode* n) { return (n->value & 0x01) != 0; }

int32_t left_samples(int32_t rate)
{
    return ticks_to_samples(std::min(arrangement_link.left_locator(), arrangement_link.right_locator()), rate);
}
int32_t right_samples(int32_t rate)
{
    return ticks_to_samples(std::max(arrangement_link.left_locator(), arrangement_link.right_locator()), rate);
}

// Links the play chain: the nodes that play, in list order.
void link_play_chain()
{
    const int16_t lock = enter_rt_lock();
    AudioListNode** link = &play_chain;
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail; n = n->next) {
        if ((n->flags & (kNodeHidden | kNodeAudioMuted)) != 0) continue;
        if (n->part != nullptr && (n->part->flags & kPartPlayMask) != 0) continue;
        *link = audio_node(n);
        link = &audio_node(n)->play_next;
    }
    *link = nullptr;
    leave_rt_lock(lock);
}

// Whether a chain node plays on channel c of the device (its file open, not skipped).
bool plays_on(const AudioListNode* n, int16_t key, int16_t c)
{
    const EventNode& e = n->node;
    if ((e.flags & kEventSkipped) != 0 || !part_of_device(&e, key)) return false;
    if ((e.part->flags & kPartChannelMask) != 0) return false;
    const int16_t mapped = event_channel_number(&e);
    if (mapped != c && !(is_stereo(&e) && mapped == c - 1)) return false;
    const AudioSegment* s = n->segment;
    return s != nullptr && s->file != nullptr && (s->file->flags & kFileOpen) != 0 &&
           (s->file->flags2 & kFileFlag20) == 0;
}

AudioListNode* next_event_for_channel(AudioListNode* from, int16_t key, int16_t c)
{
    for (AudioListNode* n = from; n != nullptr; n = n->play_next)
        if (plays_on(n, key, c)) return n;
    return nullptr;
}

// The start of the next chain event after e on channel c (any later one mapped to it, or a
// stereo one whose second channel it is).
int32_t next_start_on_channel(AudioListNode* e, int16_t c)
{
    for (AudioListNode* n = e->play_next; n != nullptr; n = n->play_next) {
        const int16_t mapped = event_channel_number(&n->node);
        if (mapped == c || (is_stereo(&n->node) && mapped + 1 == c)) return n->start_samples;
    }
    return kNoNextEvent;
}

// Splits the node holding `at` there; answers the node the walk goes on from.
PlayNode* split_at(PlayNode* from, PlayNode* tail, int32_t at)
{
    for (PlayNode* n = from; n != tail; n = n->next) {
        const int32_t next_start = n->next != tail ? n->next->sample_start : kPlayEnd;
        if (!(n->sample_start <= at && at < next_start)) continue;
        if (at == n->sample_start) return n;
        PlayNode* piece = new_play_node();
        if (piece == nullptr) return n;
        const int32_t d = at - n->sample_start;
        *piece = *n;
        piece->sample_start = at;
        if (n->segment == nullptr && n->id == -1) {
            piece->end = n->end - d;
            n->end = n->first + d;
        } else {
            piece->first = n->first + d;
            piece->end = n->end;
            n->end = piece->first;
        }
        piece->prev = n;
        piece->next = n->next;
        n->next->prev = piece;
        n->next = piece;
        n->flags |= kPlaySplitStarts;
        piece->flags |= kPlaySplitEnds;
        return piece;
    }
    return from;
}

void split_play_list(int mode, int slot, int32_t rate)
{
    int32_t a;
    int32_t b;
    if (mode == 0) {
        a = ticks_to_samples(loop_record_start, rate);
        b = ticks_to_samples(loop_record_end, rate);
    } else {
        a = left_samples(rate);
        b = right_samples(rate);
    }
    PlayNode* from = split_at(heads[slot]->next, tails[slot], a);
    split_at(from, tails[slot], b);
}

void mark_locator_nodes(int slot, int channel_slot, int32_t rate)
{
    const int32_t left = left_samples(rate);
    const int32_t right = right_samples(rate);
    const int32_t loop_start = ticks_to_samples(loop_record_start, rate);
    const int32_t loop_end = ticks_to_samples(loop_record_end, rate);
    for (PlayNode* n = heads[slot]->next; n != tails[slot]; n = n->next)
        n->flags = static_cast<uint8_t>(n->flags & ~(kPlayLoopEnd | kPlayRightLocator));
    for (PlayNode* n = heads[slot]->next; n != tails[slot]; n = n->next) {
        if (n->sample_start == left) left_nodes[channel_slot] = n;
        if (n->sample_start == right) {
            right_nodes[channel_slot] = n->prev;
            n->prev->flags |= kPlayRightLocator;
        }
        if (n->sample_start == loop_start) loop_start_nodes[channel_slot] = n;
        if (n->sample_start == loop_end) {
            loop_end_nodes[channel_slot] = n->prev;
            n->prev->flags |= kPlayLoopEnd;
        }
    }
}

// Exchanges the node chains of the scratch list and a channel's list.
void swap_with_scratch(int slot)
{
    PlayNode* sh = heads[kScratchSlot];
    PlayNode* st = tails[kScratchSlot];
    PlayNode* ch = heads[slot];
    PlayNode* ct = tails[slot];
    PlayNode* new_first = sh->next;
    PlayNode* new_last = st->prev;
    PlayNode* old_first = ch->next;
    PlayNode* old_last = ct->prev;
    const bool new_empty = new_first == st;
    const bool old_empty = old_first == ct;
    const int16_t lock = enter_rt_lock();
    if (new_empty) {
        ch->next = ct;
        ct->prev = ch;
    } else {
        ch->next = new_first;
        new_first->prev = ch;
        ct->prev = new_last;
        new_last->next = ct;
    }
    leave_rt_lock(lock);
    if (old_empty) {
        sh->next = st;
        st->prev = sh;
    } else {
        sh->next = old_first;
        old_first->prev = sh;
        st->prev = old_last;
        old_last->next = st;
    }
    for (PlayNode* n = ch->next; n != ct; n = n->next) n->slot = static_cast<uint8_t>(slot);
    for (PlayNode* n = sh->next; n != st; n = n->next) n->slot = kScratchSlot;
}

int32_t send_song_changed(DeviceRecord* device, int16_t changed)
{
    DeviceMessage m{};
    m.device = device;
    m.code = 307;
    put_arg32(m, 0, time_record_now().time);
    put_arg16(m, 4, changed);
    return send_device_message(&m);
}

} // namespace

// ---- Nodes and heads

int16_t create_play_list_nodes()
{
    free_play_list_nodes();
    for (int i = 0; i < kLists; ++i) {
        heads[i] = new_play_node();
        tails[i] = new_play_node();
        if (heads[i] == nullptr || tails[i] == nullptr) {
            free_play_list_nodes();
            return 0;
        }
        *heads[i] = PlayNode{nullptr, nullptr, -1, -1, 0, 0, static_cast<uint8_t>(i), 0, nullptr, -1};
        *tails[i] = PlayNode{nullptr, nullptr, -1, kPlayEnd, 0, 0, static_cast<uint8_t>(i), 0, nullptr, kPlayEnd};
        make_empty_list(i);
    }
    nodes_ready = true;
    return 1;
}

void free_play_list_nodes()
{
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) c->head = c->tail = nullptr;
    clear_record_pool(play_node_pool);
    std::fill(std::begin(heads), std::end(heads), nullptr);
    std::fill(std::begin(tails), std::end(tails), nullptr);
    std::fill(std::begin(left_nodes), std::end(left_nodes), nullptr);
    std::fill(std::begin(right_nodes), std::end(right_nodes), nullptr);
    std::fill(std::begin(loop_start_nodes), std::end(loop_start_nodes), nullptr);
    std::fill(std::begin(loop_end_nodes), std::end(loop_end_nodes), nullptr);
    nodes_ready = false;
    std::fill(std::begin(kept_checksums), std::end(kept_checksums), uint16_t{0});
    last_mode = -1;
    force_rebuild = false;
    last_left = last_right = 0;
    held = false;
}

void rebuild_play_list_heads()
{
    if (!nodes_ready) return;
    for (int i = 0; i < kLists; ++i) empty_list(i);
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
        c->head = heads[c->slot];
        c->tail = tails[c->slot];
        c->checksum = -2;
    }
}

void invalidate_channel_play_lists()
{
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) c->checksum = -2;
}

void force_play_list_refresh()
{
    last_mode = -3;
    force_rebuild = true;
}

// ---- Song changes

void hold_song_notifications() { held = true; }

void release_song_notifications()
{
    held = false;
    notify_devices_song_changed();
}

int16_t song_notifications_held() { return held ? 1 : 0; }

void notify_devices_song_changed()
{
    const int32_t mode = (arrangement_link.cycle_on() ? 1 : 0) | static_cast<int32_t>(loop_record_mask & 0xFFFF);
    int16_t changed = mode != last_mode ? 1 : 0;
    if (held || current_arrangement < 0) return;
    if (audio_channels_busy != 0) {
        reset_channel_players(-1);
        return;
    }
    const int32_t left = arrangement_link.left_locator();
    const int32_t right = arrangement_link.right_locator();
    if (left != last_left || right != last_right) changed = 1;
    last_left = left;
    last_right = right;
    if (last_mode != -1 || force_rebuild) {
        if (changed != 0) invalidate_channel_play_lists();
        for (DeviceRecord* d = find_device(-1); d != nullptr; d = d->next) rebuild_device_play_lists(d);
    }
    bool have_key = false;
    int16_t notified = 0;
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
        if (have_key && c->key == notified) continue;
        if (c->checksum == c->device_checksum && changed == 0 && !force_rebuild) continue;
        DeviceRecord* d = find_device(c->key);
        if (d == nullptr) continue;
        send_song_changed(d, changed);
        // The device took the lists of its channels over with the message.
        for (AudioChannelRecord* k = c; k != nullptr && k->key == c->key; k = k->next) k->device_checksum = k->checksum;
        notified = c->key;
        have_key = true;
    }
    force_rebuild = false;
    last_mode = mode;
}

int16_t event_channel_number(const EventNode* node)
{
    const DeviceRecord* d = have_map_device ? find_device(current_map_key) : nullptr;
    if (d == nullptr) return 0;
    const int8_t part_channel = node->part != nullptr ? node->part->channel : -1;
    const int index = part_channel != -1 ? part_channel : (node->data1 & 0x3F);
    return d->mapB[index & 0x7F];
}

void compute_channel_checksums(int16_t key, int16_t count, uint16_t* values)
{
    std::fill(values, values + count, uint16_t{0});
    const DeviceRecord* d = find_device(key);
    if (d == nullptr) return;
    const int32_t rate = device_rate_of(key);
    const uint8_t tempo_switch = static_cast<uint8_t>(audio_links.tempo_change_switch());
    // The bytes every node adds alike: the loop-recording start, end and mask, the left and
    // right locator (4 bytes each, low first) and the tempo-change switch.
    uint8_t shared[21];
    const uint32_t words[5] = {static_cast<uint32_t>(loop_record_start), static_cast<uint32_t>(loop_record_end),
                               loop_record_mask, static_cast<uint32_t>(arrangement_link.left_locator()),
                               static_cast<uint32_t>(arrangement_link.right_locator())};
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 4; ++b) shared[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    shared[20] = tempo_switch;
    static CrcRun shared_run;
    make_run(shared_run, shared, 21);
    const CrcSteps& steps = crc_steps();
    const std::array<CrcRun, kFileNameChars + 1>& runs = zero_runs();
    for (AudioListNode* n = play_chain; n != nullptr; n = n->play_next) {
        EventNode& e = n->node;
        if (!part_of_device(&e, key)) continue;
        const int16_t c = event_channel_number(&e);
        AudioSegment* s = get_event_segment(&e);
        n->segment = is_empty_segment(s) ? nullptr : s;
        n->start_samples = ticks_to_samples(e.position, rate);
        if (c >= count) continue;
        Crc crc{0, steps};
        crc.dword(static_cast<uint32_t>(std::max(e.position + e.part->delay, 0)));
        crc.word(static_cast<uint16_t>(e.flags & ~0x12));
        crc.byte(static_cast<uint8_t>(e.part->flags & 0x30));
        crc.word(static_cast<uint16_t>(s->id));
        crc.dword(static_cast<uint32_t>(s->start));
        crc.dword(static_cast<uint32_t>(s->end));
        crc.dword(static_cast<uint32_t>(s->rate));
        const AudioFileRecord* f = s->file;
        crc.byte(f != nullptr && (f->flags & kFileOpen) != 0 && (f->flags2 & kFileFlag20) == 0 ? 1 : 0);
        const char* name = f != nullptr ? f->name : "";
        int length = 0;
        for (; length < kFileNameChars && name[length] != 0; ++length) crc.byte(static_cast<uint8_t>(name[length]));
        crc.run(shared_run);
        crc.dword(static_cast<uint32_t>(n->start_samples));
        const CrcRun& z = runs[length];
        values[c] = static_cast<uint16_t>(z.high[values[c] >> 8] ^ z.low[values[c] & 0xFF] ^ crc.value);
        if (is_stereo(&e) && c + 1 < count) {
            Crc second{values[c + 1], steps};
            second.word(values[c]);
            values[c + 1] = second.value;
        }
    }
}

int16_t rebuild_device_play_lists(DeviceRecord* device)
{
    DeviceRecord* d = device != nullptr ? find_device(device->key) : nullptr;
    if (d == nullptr) return 1;
    // A device without audio channels has no lists, and must not overwrite the checksums kept
    // for the channel numbers of the device that has them.
    bool has_channels = false;
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr && !has_channels; c = c->next)
        has_channels = c->key == d->key;
    if (!has_channels) return 1;
    current_map_key = d->key;
    have_map_device = true;
    link_play_chain();
    update_play_range();
    uint16_t fresh[kChannelSlots];
    compute_channel_checksums(d->key, kChannelSlots, fresh);
    bool rebuilt = false;
    players_removed = false;
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
        if (c->key != d->key || c->number < 0 || c->number >= kChannelSlots) continue;
        if (fresh[c->number] == kept_checksums[c->number] && !force_rebuild && c->checksum != -2) continue;
        if (!players_removed) {
            audio_links.remove_audio_event_players();
            players_removed = true;
        }
        rebuild_channel_play_list(c);
        rebuilt = true;
    }
    std::copy(std::begin(fresh), std::end(fresh), std::begin(kept_checksums));
    if (!arrangement_link.midi_recording()) recount_audio_uses();
    if (rebuilt && players_removed) audio_links.restore_audio_event_players();
    players_removed = false;
    return 1;
}

int16_t rebuild_channel_play_list(AudioChannelRecord* channel)
{
    if (!nodes_ready || find_device(channel->key) == nullptr) return 1;
    if (channel->head == nullptr) {
        channel->head = heads[channel->slot];
        channel->tail = tails[channel->slot];
    }
    const int16_t key = channel->key;
    const int32_t rate = device_rate_of(key);
    PlayNode* head = heads[kScratchSlot];
    PlayNode* tail = tails[kScratchSlot];
    head->slot = tail->slot = static_cast<uint8_t>(channel->slot);
    channel->flags |= kChannelBuilt;
    const int16_t c = channel->number;
    AudioListNode* e = next_event_for_channel(play_chain, key, c);
    struct Interrupted {
        AudioListNode* event;
        int32_t end;
    };
    Interrupted stack[kInterruptions];
    int depth = 0;
    auto push = [&](AudioListNode* ev, int32_t end) {
        if (depth < kInterruptions) stack[depth++] = {ev, end};
    };
    auto drop_ending_before = [&](int32_t at) {
        int kept = 0;
        for (int i = 0; i < depth; ++i)
            if (stack[i].end >= at) stack[kept++] = stack[i];
        depth = kept;
    };
    int32_t p = 0;
    PlayNode* node = head;
    while (e != nullptr || depth > 0 || p < kPlayEnd) {
        PlayNode* n = node->next;
        if (n == tail) {
            n = new_play_node();
            if (n == nullptr) return 0;
            n->prev = tail->prev;
            n->next = tail;
            tail->prev->next = n;
            tail->prev = n;
        }
        n->id = -1;
        n->first = 0;
        n->end = kPlayEnd;
        n->flags = 0;
        n->segment = nullptr;
        n->slot = kScratchSlot;
        n->sample_start = p;
        node = n;
        if (e != nullptr && p >= e->start_samples) {
            const AudioSegment* s = e->segment;
            n->id = s->id;
            n->segment = e->segment;
            n->first = s->start;
            n->end = s->end;
            if ((e->node.flags & kNodeSelected) != 0) n->flags |= kPlayMarked;
            if (is_stereo(&e->node)) {
                n->flags |= kPlayStereo;
                if (event_channel_number(&e->node) != c) n->flags |= kPlaySecondHalf;
            }
            int32_t t = p + (s->end - s->start);
            const int32_t f = next_start_on_channel(e, c);
            if (f < t) {
                push(e, t);
                t = f;
                drop_ending_before(f);
            }
            n->end = t + n->first - p;
            p = t;
            e = next_event_for_channel(e->play_next, key, c);
            continue;
        }
        while (depth > 0 && stack[depth - 1].end <= p) --depth;
        if (depth > 0) {
            const Interrupted r = stack[--depth];
            int32_t t = r.end;
            if (e != nullptr && e->start_samples < t) {
                push(r.event, t);
                t = e->start_samples;
                drop_ending_before(t);
            }
            n->id = r.event->segment->id;
            n->segment = r.event->segment;
            n->first = r.event->segment->start + (p - r.event->start_samples);
            n->end = t + n->first - p;
            n->flags = kPlayResumed;
            p = t;
        } else if (e != nullptr) {
            n->end = e->start_samples - p;
            p = e->start_samples;
        } else {
            n->end = kPlayEnd;
            p = kPlayEnd;
        }
    }
    for (PlayNode* n = node->next; n != tail;) {
        PlayNode* next = n->next;
        free_play_node(n);
        n = next;
    }
    node->next = tail;
    tail->prev = node;
    tail->id = -1;
    split_play_list(0, kScratchSlot, rate);
    split_play_list(1, kScratchSlot, rate);
    uint32_t sum = 0;
    for (PlayNode* n = head->next; n != tail; n = n->next) {
        n->tick_start = samples_to_ticks(n->sample_start, rate);
        sum += static_cast<uint32_t>(n->id) + 2u * static_cast<uint32_t>(n->sample_start) +
               static_cast<uint32_t>(n->first) + static_cast<uint32_t>(n->end) + static_cast<uint32_t>(n->tick_start);
    }
    const auto checksum = static_cast<int32_t>(sum);
    if (checksum == channel->checksum) return 1;
    mark_locator_nodes(kScratchSlot, channel->slot, rate);
    swap_with_scratch(channel->slot);
    channel->checksum = checksum;
    channel->device_checksum = -1;
    if (players_removed && channel != nullptr) build_channel_curves(channel->slot, 0);
    audio_links.invalidate_audio_channel(c);
    return 1;
}

PlayNode* get_channel_locator_node(int16_t slot, int16_t which)
{
    if (slot < 0 || slot >= kChannelSlots) return nullptr;
    return which == 1 ? left_nodes[slot] : right_nodes[slot];
}

PlayNode* get_channel_loop_node(int16_t slot, int16_t which)
{
    if (slot < 0 || slot >= kChannelSlots) return nullptr;
    return which == 1 ? loop_start_nodes[slot] : loop_end_nodes[slot];
}

int32_t play_node_rate(const PlayNode* node)
{
    if (node->segment == nullptr) return kFallbackRate;
    return node->segment->rate != 0 ? node->segment->rate : device_sample_rate(node->segment->key);
}

PlayNode* node_at_duration(PlayNode* first, int32_t count)
{
    int64_t sum = 0;
    PlayNode* last = first;
    for (PlayNode* n = first; n != nullptr && n->next != nullptr; n = n->next) {
        sum += n->end - n->first;
        last = n;
        if (sum >= count) return n;
    }
    return last;
}

int32_t file_play_position(const AudioFileRecord* file)
{
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr && c->slot < kChannelSlots; c = c->next) {
        if (c->head == nullptr) break;
        const int32_t now = ticks_to_samples(arrangement_link.song_position(), device_rate_of(c->key));
        for (PlayNode* n = c->head->next; n != c->tail; n = n->next) {
            if (!(n->sample_start <= now && (n->next == c->tail || now < n->next->sample_start))) continue;
            if (n->segment != nullptr && n->segment->file == file) return now + n->first - n->sample_start;
            break;
        }
    }
    return 0;
}

void solo_audio_events(uint32_t slot_mask)
{
    const int16_t slot = audio_links.audio_edit_slot();
    const bool in_mask = slot >= 0 && slot < 32 && (slot_mask & (1u << slot)) != 0;
    EventNode* tail = get_list_tail(AudioEventList);
    const int16_t lock = enter_rt_lock();
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail; n = n->next) {
        if (in_mask && n->part != nullptr && (n->part->flags & kRecordInEditSlot) != 0)
            n->flags = static_cast<uint16_t>(n->flags & ~kNodeAudioSolo);
        else
            n->flags |= kNodeAudioSolo;
    }
    leave_rt_lock(lock);
    notify_devices_song_changed();
}

void end_audio_solo()
{
    clear_audio_list_marks(kNodeAudioSolo);
    notify_devices_song_changed();
}
