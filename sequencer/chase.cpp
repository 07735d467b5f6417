// Chase at locate, the initial track settings and the controller resets (see chase.h).

#include "sequencer/chase.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sequencer/engine_startup.h"
#include "sequencer/engine_steps.h"
#include "sequencer/hangers.h"
#include "sequencer/midi_output.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/port_services.h"
#include "sequencer/sequencer_state.h"
#include "song/model/arrangements.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"

std::atomic<int16_t> chase_on_locate{1};
std::atomic<int16_t> chased_kinds{0};
std::atomic<ExternalProgramHook> external_program_hook{nullptr};

// The chase state is laid over raw memory of a fixed size, so it must fit there, and paramValues
// needs an offset suited to 16-bit access.
static_assert(sizeof(ChaseBuffer) <= static_cast<size_t>(kChaseBufferBytes));
static_assert(offsetof(ChaseBuffer, paramValues) % alignof(int16_t) == 0);

bool chase_on() { return chase_on_locate.load(std::memory_order_relaxed) != 0; }

namespace {

// Places of a channel record.
constexpr int kSustainByte = 0;
constexpr int kPressureByte = 1;
constexpr int kProgramByte = 2;
// Bend takes bytes 3 and 4, so controller n lies at byte 5 + n.
constexpr int kBendByte = 3;
constexpr int kControllerBytes = 5;

// Chase filter bits of the play options, by status class.
constexpr uint16_t kFilterNotes = 0x0200;
// Each filter bit is 1 << (status >> 4), as chase_event works it out: 0x90 gives 0x0200, 0xB0
// gives 0x0800 and 0xC0 gives 0x1000.
constexpr uint16_t kFilterControllers = 0x0800;
constexpr uint16_t kFilterPrograms = 0x1000;
constexpr uint16_t kChaseDataEntry = 0x0008;

constexpr uint8_t kStatusScale = 0x16;
constexpr uint8_t kBackupOrCopy = 0x09;        // undo_flags: a backup or a new copy
constexpr uint8_t kNoSettingsFlags = 0xA0;     // flags: a group part, muted on its own
constexpr uint8_t kNoChaseFlags = 0x30;        // flags: muted with its track or on its own
constexpr uint8_t kStyleTrackClass = 13;
constexpr uint8_t kAudioMixDevice = 8;
constexpr uint16_t kNodeNotPlayed = 0x0140;    // deleted while playing, hidden
constexpr int16_t kRedrawMutes = 0x10;

// Hook codes.
constexpr int16_t kHookInitialProgram = 0;
constexpr int16_t kHookMayQueueProgram = 1;
constexpr int16_t kHookEndProgram = 2;

bool has_predecessor(const TrackRecord* r)
{
    return r != nullptr && r->prev != nullptr && r->prev != reinterpret_cast<TrackRecord*>(~uintptr_t{0});
}
bool all_channels(const TrackRecord* r) { return r->channel < 0; }
bool filter_on(uint16_t bit) { return (play_options.flags & bit) != 0; }
bool filled_now(const TrackPlayer* p) { return (p->flags & kPlayerFilling) != 0; }
// send_program and queue_part_settings keep the answer in a local, so the hook they tested is the
// one they call even if another thread changes it meanwhile.
ExternalProgramHook program_hook() { return external_program_hook.load(std::memory_order_acquire); }

void send_now(uint8_t status, uint8_t data1, uint8_t data2, uint8_t port) { midi_out(midi_word(status, data1, data2, port)); }

// The channel a track's settings go out on: its own; for an all-channels track channel 1
// while the program hook is active, else none (-1).
int channel_for_settings(const TrackRecord* r)
{
    if (!all_channels(r)) return r->channel & 0x0F;
    return program_hook() != nullptr ? 0 : -1;
}

// Sends the bank only when both halves are set, the low half (controller 32) first. It has to go
// out before the program change it applies to.
void send_bank(const TrackRecord* r, uint8_t ch)
{
    if (r->bank_lsb < 0 || r->bank_msb < 0 || !filter_on(kFilterControllers)) return;
    send_now(static_cast<uint8_t>(0xB0 | ch), 32, static_cast<uint8_t>(r->bank_lsb), r->port);
    send_now(static_cast<uint8_t>(0xB0 | ch), 0, static_cast<uint8_t>(r->bank_msb), r->port);
}

void send_pan(const TrackRecord* r, uint8_t ch)
{
    if (r->track_class != kTrackClassMidi || r->pan < 0 || !filter_on(kFilterControllers)) return;
    send_now(static_cast<uint8_t>(0xB0 | ch), 10, static_cast<uint8_t>(r->pan), r->port);
}

// An active hook takes the program over and no MIDI message is sent here. Its answer is ignored in
// this place, while queue_part_settings takes 0 as a refusal.
void send_program(const TrackRecord* r, uint8_t ch, int8_t program, int16_t hookCode)
{
    if (program < 0 || !filter_on(kFilterPrograms)) return;
    if (ExternalProgramHook hook = program_hook()) {
        hook(hookCode, r, ch, static_cast<uint8_t>(program));
        return;
    }
    send_now(static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(program), 0xFF, r->port);
}

void send_volume(const TrackRecord* r, uint8_t ch, int8_t volume)
{
    if (volume < 0 || !filter_on(kFilterControllers)) return;
    send_now(static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(volume), r->port);
}

// With a single channel chased, record 0 serves whatever the channel. Otherwise the low four bits
// pick the record, so a status byte can be passed as it is.
uint8_t* channel_record(ChaseBuffer* cb, int channel)
{
    return cb->channelRecords + (cb->allChannels != 0 ? (channel & 0x0F) : 0) * kChaseRecordBytes;
}

// The part whose flags decide about a player's chase: a group member's group.
const TrackRecord* chase_owner(const TrackPlayer* p)
{
    if (p->kind == kKindGroupMember && p->parent != nullptr && p->parent->part != nullptr) return p->parent->part;
    return p->part;
}

// A node of the player's output, neutralised unless it must still go out at a flush.
void neutralise(OutputNode* n)
{
    const uint8_t s = static_cast<uint8_t>(n->word);
    const uint8_t d1 = static_cast<uint8_t>(n->word >> 8);
    const uint8_t d2 = static_cast<uint8_t>(n->word >> 16);
    bool keep;
    // Note-offs, controllers going to 0 and pressure going to 0 must stay, since dropping them
    // would leave notes or controllers hanging.
    switch (s & 0xF0) {
    case 0x80: keep = true; break;
    case 0x90:
    case 0xB0: keep = d2 == 0 && n->tag >= 0; break;   // a note-on still to sound is dropped
    case 0xD0: keep = d1 == 0; break;
    case 0xE0: keep = d1 != 0; break;
    default: keep = false; break;   // poly pressure, programs, system messages, internal events
    }
    if (s < 0x80) keep = false;
    if (keep) return;
    // The node is blanked in place and not unlinked, so the list, its times and its tail stay
    // valid.
    n->word &= 0xFF000000u;
    n->data = nullptr;
    n->tag = 0;
    n->sendFlags = 0;
}

// Appends the resets of the controllers the player left active at time t (nodes at or before
// t only are pending, so the list stays sorted). Under the real-time lock.
void append_controller_resets(TrackPlayer* p, int32_t t)
{
    const TrackRecord* part = p->part;
    if (part == nullptr) return;
    const uint8_t ch = static_cast<uint8_t>(part->channel & 0x0F);
    const uint8_t port = part->port;
    struct Reset {
        uint32_t bit;
        uint8_t status, data1, data2;
    };
    const Reset resets[] = {
        {kCtlController0Chased, 0xB0, 0, 0}, {kCtlModulation, 0xB0, 1, 0}, {kCtlBreath, 0xB0, 2, 0},
        {kCtlSustain, 0xB0, 64, 0},          {kCtlPressure, 0xD0, 0, 0xFF}, {kCtlPitchBend, 0xE0, 0, 64},
    };
    for (const Reset& r : resets) {
        if ((p->ctlState & r.bit) == 0) continue;
        OutputNode* n = alloc_output_node();
        // Without a free node the remaining resets are left out, while those already appended
        // still go out.
        if (n == nullptr) break;
        n->word = midi_word(static_cast<uint8_t>(r.status | ch), r.data1, r.data2, port);
        n->time = t;
        n->next = nullptr;
        if (p->pending == nullptr) {
            p->pending = n;
        } else {
            p->pendingTail->next = n;
        }
        p->pendingTail = n;
    }
    // The player may have been idle with nothing pending, so its due time is taken from the list
    // head and the idle flag cleared, or the resets would wait.
    if (p->pending != nullptr) {
        p->nextDue = p->pending->time;
        p->flags = static_cast<int16_t>(p->flags & ~kPlayerIdle);
    }
}

// Resets need something to reset and a fixed channel to go out on. They are made while the
// sequencer is not running, or at any time when kPlayTrackControllers is set; mixer parts are left
// out.
bool may_reset_controllers(const TrackPlayer* p)
{
    return p->ctlState != 0 && p->kind != kKindMixerPart && p->part != nullptr && !all_channels(p->part) &&
           ((play_options.flags2 & kPlayTrackControllers) != 0 || time_record_now().running == 0);
}

// Feeds an event read while seeking: absolute position, the track's port.
void feed(TrackPlayer* player, PlayEvent& ev, int32_t relativeTarget, int32_t a, uint8_t port)
{
    const bool note = ev.end != 0 && ev.status >= 0x80 && ev.status <= 0x9F;
    // This test uses the player's own time, so it comes before the shift to song time. A note at
    // 100 with length 50 is over for a target of 150.
    if (note && ev.position + ev.length <= relativeTarget) return;   // over before the target
    ev.position += player->base + player->delay;
    if (note) ev.end = ev.position + ev.length;
    ev.port = port;
    ev.data1 &= 0x7F;
    ev.data2 &= 0x7F;
    chase_event(player, &ev, a);
}

// RPN/NRPN data entry collected by chase_data_entry.
struct DataEntryParameter {
    uint8_t channel;
    bool nrpn;
    uint8_t msb, lsb;            // the parameter number
    int16_t value6, value38;     // -1 not seen
};
constexpr int kDataEntryParameters = 64;

// Collects the last data entry values of each selected parameter from controller events given in
// order. pair gathers the two halves of a parameter number, and current remembers which parameter
// controllers 6 and 38 then apply to.
struct DataEntryChase {
    DataEntryParameter params[kDataEntryParameters];
    int count = 0;
    int16_t pair[16][4];          // per channel: 101, 100, 99, 98 (-1 none)
    int current[16];              // per channel: index of the current parameter, -1 none

    DataEntryChase()
    {
        std::fill(&pair[0][0], &pair[0][0] + 16 * 4, int16_t{-1});
        std::fill(current, current + 16, -1);
    }
    // Reuses the entry of a parameter met before, so that newer values overwrite the older ones
    // and each parameter is sent once.
    void select(uint8_t ch, bool nrpn, uint8_t msb, uint8_t lsb)
    {
        for (int i = 0; i < count; ++i) {
            const DataEntryParameter& p = params[i];
            if (p.channel == ch && p.nrpn == nrpn && p.msb == msb && p.lsb == lsb) {
                current[ch] = i;
                return;
            }
        }
        if (count == kDataEntryParameters) {   // no room: data entry for it is not chased
            current[ch] = -1;
            return;
        }
        params[count] = {ch, nrpn, msb, lsb, -1, -1};
        current[ch] = count++;
    }
    // 101 = 0 and 100 = 0, in either order, complete a number and select RPN 0/0; a following 6 =
    // 12 sets its value6 to 12. A completed pair is used up, so the next selection needs both
    // halves again.
    void controller(uint8_t ch, uint8_t n, uint8_t v)
    {
        int16_t* p = pair[ch];
        switch (n) {
        case 101: p[0] = v; break;
        case 100: p[1] = v; break;
        case 99: p[2] = v; break;
        case 98: p[3] = v; break;
        case 6:
        case 38:
            // Data entry before any complete number has no parameter to belong to and is dropped.
            if (current[ch] >= 0) (n == 6 ? params[current[ch]].value6 : params[current[ch]].value38) = v;
            return;
        default: return;
        }
        if (p[0] >= 0 && p[1] >= 0) {
            select(ch, false, static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]));
            p[0] = p[1] = -1;
        } else if (p[2] >= 0 && p[3] >= 0) {
            select(ch, true, static_cast<uint8_t>(p[2]), static_cast<uint8_t>(p[3]));
            p[2] = p[3] = -1;
        }
    }
};

}  // namespace

// Prepares the chase state for one player. All players use the same memory and the same
// chased_kinds, so one player's state must be sent with send_chase_state before the next player is
// prepared.
void init_chase_buffer(TrackPlayer* player)
{
    auto* cb = reinterpret_cast<ChaseBuffer*>(chase_buffer_memory);
    player->chase = cb;
    if (cb == nullptr) return;
    const TrackRecord* part = player->part;
    const int16_t kind = player->kind;
    // For these kinds and for muted parts notChased makes chase_event and send_chase_state return
    // early, so the rest of the buffer may keep its old contents.
    if (kind == kKindRoot || kind == kKindGroup || kind == kKindDrumPart ||
        (part != nullptr && (part->flags & kNoChaseFlags) != 0)) {
        cb->notChased = 1;
        return;
    }
    chased_kinds = 0;
    auto* from = reinterpret_cast<uint8_t*>(cb->channelRecords);
    auto* to = reinterpret_cast<uint8_t*>(cb->reserved1) + sizeof(cb->reserved1);
    // Fills from channelRecords to the end of reserved1 with 0xFF, which reads as -1 in the 16-bit
    // parameter values, their mark for not chased. A field that needs this start value has to lie
    // within that range.
    std::memset(from, 0xFF, static_cast<size_t>(to - from));
    cb->notChased = 0;
    // An edit slot can hold nodes of parts on different channels, so it gets a record for each
    // channel.
    cb->allChannels = kind == kKindEditSlot || (part != nullptr && all_channels(part)) ? 1 : 0;
    cb->channels = cb->channelRecords;
    cb->muteTable = cb->trackMutes;
    cb->params = cb->paramValues;
}

// Takes one event from before the locate position a, already in song time. Controllers, programs,
// bends and mutes overwrite what earlier events left, so after the seek the last value stands and
// send_chase_state sends it. Notes, the pedal, system exclusive data and audio mix parameters are
// dealt with at once. 0 means that the event was filtered out or not needed.
int16_t chase_event(TrackPlayer* player, PlayEvent* ev, int32_t a)
{
    ChaseBuffer* cb = player->chase;
    if (cb == nullptr || cb->notChased != 0) return 0;
    const uint8_t s = ev->status;
    if (ev->end != 0 && s >= 0x80 && s <= 0x9F) {
        // A note that still sounds at the locate restarts there with what is left of it.
        if (!filter_on(kFilterNotes) || s < 0x90 || !(ev->position < a && a < ev->position + ev->length)) return 0;
        PlayEvent e = *ev;
        if (transform_event(&e, player) == 0 || (e.eventFlags & kEventSkip) != 0) return 0;
        // The transform may have changed the note, so the rest is taken from the new values. A
        // note at 900 with length 100 keeps 40 ticks at a locate to 960; one that would have
        // nothing left gets 2.
        int32_t rest = e.position + e.length - a;
        if (rest <= 0) rest = 2;
        e.length = rest;
        e.position = a;
        e.end = a + rest;
        return queue_event(player, &e);
    }
    if (s >= 0x80 && !filter_on(static_cast<uint16_t>(1u << (s >> 4)))) return 0;
    uint8_t* r = channel_record(cb, s);
    const bool single = cb->allChannels == 0;
    if (s < 0x20) {
        if (s == kStatusTrackMute) {
            // Mutes are just noted here and set after the seek, so a track muted and unmuted on
            // the way is not switched back and forth.
            cb->trackMutes[ev->data1 & 0x7F] = ev->data2 & 1;
            chased_kinds |= kChasedMutes;
        } else if (s == kStatusScale) {
            set_style_track_scale(ev->data1, ev->data2);
        }
        return 1;
    }
    if (s <= 0x27) {
        // Eight blocks of 128 values: status 0x21 with data1 5 goes to place 133.
        cb->paramValues[(s & 7) * 128 + (ev->data1 & 0x7F)] = ev->data2;
        chased_kinds |= kChasedParameters;
        return 1;
    }
    if (s >= 0x60 && s <= 0x67) {
        const TrackRecord* part = player->part;
        if (part != nullptr && part->track_class == kTrackClassDeviceMixer && part->pan == kAudioMixDevice &&
            is_audio_mix_parameter(ev->paramIndex)) {
            apply_audio_mix_parameter(ev->paramIndex, ev->length);
        } else if (ev->paramIndex >= 0 && ev->paramIndex < kChaseParameters) {
            cb->paramValues[ev->paramIndex] = static_cast<int16_t>(ev->length);
            chased_kinds |= kChasedParameters;
        }
        return 1;
    }
    if (s >= 0x70 && s <= 0x8F) {
        chase_chord_event(ev);
        return 1;
    }
    switch (s & 0xF0) {
    case 0xB0: {
        const uint8_t n = ev->data1 & 0x7F;
        if (n == 64) {
            // The pedal goes at once: queued at the locate position.
            PlayEvent e = *ev;
            e.position = a;
            e.end = 0;
            e.object = nullptr;
            e.eventFlags |= kEventNoSettings;
            if (player->part != nullptr && !all_channels(player->part))
                e.status = static_cast<uint8_t>(0xB0 | (player->part->channel & 0x0F));
            queue_event(player, &e);
            chased_kinds |= kChasedChannelState;
        } else if (n < kChaseRecordControllers || single) {
            // A single-channel chase uses no other record, so controllers beyond the normal record
            // length may run on behind record 0.
            r[kControllerBytes + n] = ev->data2 & 0x7F;
            chased_kinds |= kChasedControllers;
        }
        return 1;
    }
    case 0xC0: r[kProgramByte] = ev->data1 & 0x7F; break;
    case 0xD0: r[kPressureByte] = ev->data1 & 0x7F; break;
    case 0xE0:
        r[kBendByte] = ev->data1 & 0x7F;
        r[kBendByte + 1] = ev->data2 & 0x7F;
        break;
    case 0xF0:
        // System exclusive data has no last value that could stand for the earlier ones, so each
        // message goes out as it is met.
        if (s == 0xF0 && player->part != nullptr) send_sysex(player->part->port, ev->object, 1, kSysexAtOnce);
        return 1;
    default: return 1;
    }
    chased_kinds |= kChasedChannelState;
    return 1;
}

void seek_packed_with_chase(TrackPlayer* player, PlayEvent* ev, int32_t a)
{
    const int32_t target = ev->position;
    const uint8_t port = player->part != nullptr ? player->part->port : kNoPort;
    // Walks from the start of the part, since the last value of a controller may lie any distance
    // before the target. The seek itself follows afterwards.
    for (auto* r = static_cast<PackedEvent*>(player->dataStart); r != nullptr && !is_end_record(*r);
         r = next_packed_event(r)) {
        if (packed_position(*r) >= target) break;
        PlayEvent e{};
        if (read_packed_event(player, r, &e) == nullptr) continue;   // automation without its hanger
        feed(player, e, target, a, port);
    }
    seek_packed(player, player->dataStart, ev);
}

void seek_nodes_with_chase(TrackPlayer* player, PlayEvent* ev, int32_t a)
{
    const int slot = player->slot;
    if (slot >= 0 && slot < 32 && (slot_play_range_mask.load() & (1u << slot)) != 0) return;
    const int32_t target = ev->position;
    auto* head = static_cast<EventNode*>(player->dataStart);
    if (head == nullptr) return;
    // The node without a next is the end mark of the list and not an event. An event at the target
    // itself is left to normal play.
    for (EventNode* n = head->next; n != nullptr && n->next != nullptr && n->position < target; n = n->next) {
        if ((n->flags & kNodeNotPlayed) != 0 || is_continuation_node(n)) continue;
        PlayEvent e{};
        if (read_event_node(player, n, &e) == nullptr) continue;
        const TrackRecord* part = n->part != nullptr ? n->part : player->part;
        if (part != nullptr && e.status >= 0x80 && e.status < 0xF0 && !all_channels(part))
            e.status = static_cast<uint8_t>((e.status & 0xF0) | (part->channel & 0x0F));
        feed(player, e, target, a, part != nullptr ? part->port : kNoPort);
    }
    seek_event_node(player, player->dataStart, ev);
}

// Sends what chase_event collected: controllers, pressure, program and bend for each channel, then
// device parameters and track mutes. The controllers go first so that a chased bank select is in
// place before the program change.
void send_chase_state(TrackPlayer* player, int32_t)
{
    ChaseBuffer* cb = player->chase;
    const TrackRecord* owner = chase_owner(player);
    TrackRecord* part = player->part;
    // For a group member the group's flags decide, so a muted group sends no state for its
    // members.
    if (cb == nullptr || cb->notChased != 0 || part == nullptr || owner == nullptr || (owner->flags & kNoChaseFlags) != 0)
        return;
    const int16_t kinds = chased_kinds.load();
    const uint8_t port = part->port;
    // A single channel has one record with all 128 controllers; otherwise each channel has a
    // record from which the first 32 are sent.
    const int records = cb->allChannels != 0 ? kChaseChannels : 1;
    const int controllers = cb->allChannels != 0 ? 32 : 128;
    for (int i = 0; i < records; ++i) {
        const uint8_t* r = cb->channelRecords + i * kChaseRecordBytes;
        const uint8_t ch = static_cast<uint8_t>(cb->allChannels != 0 ? i : (part->channel & 0x0F));
        if ((kinds & kChasedControllers) != 0) {
            for (int n = 0; n < controllers; ++n) {
                const uint8_t v = r[kControllerBytes + n];
                if (v == kNotChased) continue;
                send_now(static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(n), v, port);
                // Notes the sent controller in ctlState, which append_controller_resets reads to
                // find what has to go back to 0.
                if (n <= 2) player->ctlState |= 1u << n;
            }
        }
        if ((kinds & kChasedChannelState) != 0) {
            const uint8_t pressure = r[kPressureByte];
            if (pressure != kNotChased && pressure > 0) {
                send_now(static_cast<uint8_t>(0xD0 | ch), pressure, 0xFF, port);
                player->ctlState |= kCtlPressure;
            }
            if (r[kProgramByte] != kNotChased) send_now(static_cast<uint8_t>(0xC0 | ch), r[kProgramByte], 0xFF, port);
            if (r[kBendByte] != kNotChased) {
                send_now(static_cast<uint8_t>(0xE0 | ch), r[kBendByte], r[kBendByte + 1] & 0x7F, port);
                player->ctlState |= kCtlPitchBend;
            }
        }
    }
    if (part->track_class == kTrackClassDeviceMixer && (kinds & kChasedParameters) != 0) {
        const int device = static_cast<uint8_t>(part->pan);
        const int count = device < kHangerIds ? std::min<int>(hangerParamCounts[device], kChaseParameters) : 0;
        for (int i = 0; i < count; ++i) {
            const int16_t value = cb->paramValues[i];
            if (value == -1) continue;
            PlayEvent e{};
            e.aux = static_cast<uint8_t>(device);
            int16_t r;
            if (device < kAudioMixDevice)
                r = send_mixer_map_parameter(&e, part, static_cast<int16_t>(i), value);
            else
                r = hanger_output(&e, part, i, value);
            // -1: a column not sent as MIDI, or a value the user holds (touched)
            if (r != 1 || (e.eventFlags & kEventSkip) != 0) continue;
            if (e.status == 0xF2 || e.status == 0xF0) {
                if (device != kAudioMixDevice || !is_audio_mix_parameter(static_cast<int16_t>(i)))
                    send_sysex(e.port, e.object, false);
            } else {
                send_now(e.status, e.data1, e.data2, e.port);
            }
        }
    }
    if ((kinds & kChasedMutes) != 0 && current_arrangement >= 0) {
        for (int t = 0; t < kChaseTracks; ++t)
            if (cb->trackMutes[t] != kNotChased)
                set_track_mute((cb->trackMutes[t] & 1) != 0, current_arrangement, static_cast<int16_t>(t));
        arrangement_redraw_bits.fetch_or(kRedrawMutes);
    }
}

// Chases RPN and NRPN data entry, which the plain controller records cannot hold because the
// meaning of controllers 6 and 38 depends on the number selected before them.
void chase_data_entry(TrackPlayer* player, int32_t a)
{
    if ((play_options.flags & kChaseDataEntry) == 0 || player->part == nullptr) return;
    DataEntryChase chase;
    // Event positions count from the player's base, so the locate position is brought to that
    // scale: 5000 with base 3840 gives 1160.
    const int32_t limit = a - player->base;
    auto take = [&](const PlayEvent& e) {
        if ((e.status & 0xF0) == 0xB0) chase.controller(e.status & 0x0F, e.data1 & 0x7F, e.data2 & 0x7F);
    };
    if (player->kind == kKindEditSlot) {
        auto* head = static_cast<EventNode*>(player->dataStart);
        for (EventNode* n = head != nullptr ? head->next : nullptr; n != nullptr && n->next != nullptr && n->position < limit;
             n = n->next) {
            if ((n->flags & kNodeNotPlayed) != 0 || is_continuation_node(n)) continue;
            PlayEvent e{};
            e.status = n->status;
            e.data1 = n->data1;
            e.data2 = n->data2;
            take(e);
        }
    } else {
        for (auto* r = static_cast<PackedEvent*>(player->dataStart); r != nullptr && !is_end_record(*r);
             r = next_packed_event(r)) {
            if (packed_position(*r) >= limit) break;
            PlayEvent e{};
            e.status = r->status;
            e.data1 = r->data1;
            e.data2 = r->data2;
            take(e);
        }
    }
    if (filled_now(player)) return;
    const TrackRecord* part = player->part;
    for (int i = 0; i < chase.count; ++i) {
        const DataEntryParameter& p = chase.params[i];
        const uint8_t ch = all_channels(part) ? p.channel : static_cast<uint8_t>(part->channel & 0x0F);
        const uint8_t status = static_cast<uint8_t>(0xB0 | ch);
        // The number has to be selected before its values are sent: RPN 0/0 with value6 12 goes
        // out as 100 = 0, 101 = 0, 6 = 12.
        send_now(status, p.nrpn ? 98 : 100, p.lsb, part->port);
        send_now(status, p.nrpn ? 99 : 101, p.msb, part->port);
        if (p.value6 >= 0) send_now(status, 6, static_cast<uint8_t>(p.value6), part->port);
        if (p.value38 >= 0) send_now(status, 38, static_cast<uint8_t>(p.value38), part->port);
    }
}

// Sends the closing settings of a part that ends at or before the locate position: pan, bank, end
// program and end volume. This is the state the part would have left behind had it been played.
void chase_passed_part(TrackPlayer* player, PlayEvent* ev, int32_t a)
{
    auto* q = static_cast<TrackRecord*>(ev->object);
    if (q == nullptr || !has_predecessor(q) || (q->undo_flags & kBackupOrCopy) != 0) return;
    if (q->track_class == kTrackClassAudio || q->track_class == kTrackClassGroup) return;
    if ((q->flags & (kNoSettingsFlags | kRecordTrackMuted)) != 0) return;
    // Worked out in 64 bits so that start plus length cannot overflow. A group member's start
    // comes from the event and the player's base, not from its record.
    const int64_t start = ev->kind == kKindGroupMember ? int64_t{ev->position} + player->base : int64_t{q->start};
    if (a < start + q->length) return;
    const int ch = channel_for_settings(q);
    if (ch < 0) return;
    const auto c = static_cast<uint8_t>(ch);
    send_pan(q, c);
    send_bank(q, c);
    send_program(q, c, q->end_program, kHookEndProgram);
    send_volume(q, c, q->end_volume);
}

void chase_track_settings(TrackPlayer* player, int32_t a)
{
    auto* head = static_cast<TrackRecord*>(player->dataStart);
    if (head == nullptr) return;
    for (TrackRecord* t = head->next; t != nullptr && t->next != nullptr && t->part_back == nullptr; t = t->next) {
        if (!has_predecessor(t) || t->track_class == kStyleTrackClass) continue;
        // A track whose next part has already begun at a is passed over, as the settings here
        // belong to the part before it.
        if (t->part_next != nullptr && t->part_next->start <= a) continue;
        send_part_settings(player, t, a, false);
    }
}

// Sends the settings at once for a part that has begun by the locate position. 1 means that the
// part qualified; with unset values or filters off, nothing need have gone out.
int16_t send_part_settings(TrackPlayer* player, TrackRecord* part, int32_t a, bool withVolume)
{
    if (part == nullptr || (player->flags & kPlayerAbsolute) != 0) return 0;
    if (part->track_class == kTrackClassAudio || part->track_class == kTrackClassGroup) return 0;
    if ((part->flags & kNoSettingsFlags) != 0 || a < part->start) return 0;
    // A group member may play although its own track is muted, so this flag does not stop it.
    if ((part->flags & kRecordTrackMuted) != 0 && player->kind != kKindGroupMember) return 0;
    const int ch = channel_for_settings(part);
    if (ch < 0) return 0;
    const auto c = static_cast<uint8_t>(ch);
    send_pan(part, c);
    send_bank(part, c);
    send_program(part, c, part->program, kHookInitialProgram);
    if (withVolume) send_volume(part, c, part->volume);
    return 1;
}

int16_t queue_part_settings(TrackPlayer* player, TrackRecord* part)
{
    if (part == nullptr || !has_predecessor(part) || (player->flags & kPlayerRendering) != 0) return 0;
    // An all-channels track has no channel for its settings (as when they are sent at once).
    const int chosen = channel_for_settings(part);
    if (chosen < 0) return 0;
    const auto ch = static_cast<uint8_t>(chosen);
    const int32_t start = (player->kind == kKindEditSlot ? part->start : player->base) + player->delay;
    auto queue = [&](uint8_t status, uint8_t data1, uint8_t data2, int32_t position) {
        PlayEvent e{};
        e.status = static_cast<uint8_t>(status | ch);
        e.data1 = data1;
        e.data2 = data2;
        e.port = part->port;
        e.position = position;
        e.kind = kKindPlainEvent;
        queue_event(player, &e);
    };
    // Bank, pan and program go out ahead of the start by the lead, which gives the instrument time
    // to switch; volume goes at the start itself. A start of 1920 with a lead of 20 gives 1900.
    const int32_t early = start - play_options.settingsLead;
    if (filter_on(kFilterControllers)) {
        if (part->bank_lsb >= 0 && part->bank_msb >= 0) {
            queue(0xB0, 32, static_cast<uint8_t>(part->bank_lsb), early);
            queue(0xB0, 0, static_cast<uint8_t>(part->bank_msb), early);
        }
        if (part->track_class == kTrackClassMidi && part->pan >= 0) queue(0xB0, 10, static_cast<uint8_t>(part->pan), early);
    }
    if (part->program >= 0 && filter_on(kFilterPrograms)) {
        // A hook can refuse the program by answering 0; without a hook it is queued.
        ExternalProgramHook hook = program_hook();
        if (hook == nullptr || hook(kHookMayQueueProgram, part, ch, static_cast<uint8_t>(part->program)) != 0)
            queue(0xC0, static_cast<uint8_t>(part->program), 0xFF, early);
    }
    if (part->volume >= 0 && filter_on(kFilterControllers)) queue(0xB0, 7, static_cast<uint8_t>(part->volume), start);
    return 1;
}

int16_t queue_copied_settings(TrackPlayer* first)
{
    for (TrackPlayer* p = first; p != nullptr && p->next != nullptr; p = p->next)
        if (p->kind == kKindMidiPart && (p->bankCopy != -1 || p->programCopy != -1)) queue_part_settings(p, p->part);
    return 1;
}

// Brings the player's pending output forward to t, blanks what need not go out and appends the
// controller resets where they are allowed. Answers 1 when the resets were made.
int16_t flush_player(TrackPlayer* player, int32_t t)
{
    player->flags |= kPlayerHeld;
    int16_t result = 0;
    {
        const int16_t entered = enter_rt_lock();
        const bool cut = (player->flags & kPlayerCycleCut) != 0;
        for (OutputNode* n = player->pending; n != nullptr; n = n->next) {
            // With a cycle cut, nodes before t go out unchanged. The others are moved to t at the
            // latest: for t 1000 a node at 1500 goes to 1000 and one at 900 stays there, so the
            // list remains sorted.
            if (cut && n->time < t) continue;
            n->time = std::min(n->time, t);
            neutralise(n);
        }
        player->nextDue = std::min(player->nextDue, t);
        // The audition player's times are values of the running tick counter and not song
        // positions, so they must not enter earliest_due.
        if ((player->flags & kPlayerAbsolute) == 0 && player != &audition_player) {
            int32_t e = earliest_due.load();
            // earliest_due is only ever lowered here. A failed exchange reloads e, so a smaller
            // value stored meanwhile by another thread is kept.
            while (player->nextDue < e && !earliest_due.compare_exchange_weak(e, player->nextDue)) {}
        }
        if (may_reset_controllers(player)) {
            append_controller_resets(player, t);
            player->ctlState = 0;
            result = 1;
        }
        leave_rt_lock(entered);
    }
    player->flags = static_cast<int16_t>(player->flags & ~kPlayerHeld);
    return result;
}

// Blanks pending output without moving it in time, then appends the resets that ctlState calls
// for, whatever the play options say. An all-channels track has no channel to send them on, so its
// state is just forgotten.
int16_t reset_player_controllers(TrackPlayer* player)
{
    if (player->part == nullptr || all_channels(player->part)) {
        player->ctlState = 0;
        return 0;
    }
    player->flags |= kPlayerHeld;
    {
        const int16_t entered = enter_rt_lock();
        for (OutputNode* n = player->pending; n != nullptr; n = n->next) neutralise(n);
        const int32_t t = player->pending != nullptr ? player->pendingTail->time : 0;
        append_controller_resets(player, t);
        player->ctlState = 0;
        leave_rt_lock(entered);
    }
    player->flags = static_cast<int16_t>(player->flags & ~kPlayerHeld);
    // A due time of 0 makes the player count as due at the next check, even if its nodes lie
    // later.
    earliest_due = 0;
    player->nextDue = 0;
    return 1;
}
