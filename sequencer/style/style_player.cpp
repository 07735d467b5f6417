/*
 * Plays the voices of a style track as looping players and swaps their patterns without stopping
 * them. A start copies the voices into style_voices, creates one player for each and enters it in
 * style_players. A pattern switch prepares a follower per player with the new data, base and
 * switch position, and style_prepare exchanges the two once the fill reaches that position. The
 * follower then carries the old pattern, which lets a fill return to it, or is freed. Stop and
 * detach must clear the table before the next start, and list changes happen under the real-time
 * lock.
 */
#include "sequencer/style/style_player.h"

#include <cstring>

#include "sequencer/chase.h"
#include "sequencer/engine_startup.h"
#include "sequencer/engine_steps.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/chord_track_edits.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_state.h"
#include "sequencer/transport.h"
#include "song/files/record_converters.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/rt_lock.h"
#include "song/time/bar_position.h"

// Players point at these records for as long as they run, and style_prepare writes the length,
// data and state of the new pattern into them, so an entry is live playback state and not just a
// copy.
TrackRecord style_voices[8] = {};

namespace {

constexpr uint8_t kUndoSkipsStyle = 0x1 | 0x8;   // byte 74 of a style track that does not play
constexpr int16_t kPlayerListed = 0x40;
// What a player inherits from its follower at the hand-over. kPlayerIdle is left out, so an empty
// follower (0x16) passes on only 0x12.
constexpr int16_t kFollowerTakes = kPlayerExhausted | kPlayerMuted;   // 0x12
constexpr int16_t kEmptyFollower = kPlayerExhausted | kPlayerIdle | kPlayerMuted;   // 0x16

// The part an intro goes on with, per voice.
TrackRecord* g_intro_next[8] = {};
int16_t g_last_switched = -1;
// Set by the first voice that supplies a tempo and not cleared afterwards, so later voices and
// later starts leave the tempo alone.
bool g_tempo_taken = false;

// Scoped real-time lock. It gives leave_rt_lock the value that enter_rt_lock returned, and scopes
// may nest, as in restart_style_slot_players.
class ListLock {
public:
    ListLock() : entered_(enter_rt_lock()) {}
    ~ListLock() { leave_rt_lock(entered_); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    int16_t entered_;
};

int16_t voice_of(const TrackPlayer* p) { return p->audioIndex < 8 ? p->audioIndex : 0; }

// Unpacks at most eight extension records into style_voices and returns how many there were. A
// body holds a track image without its first 8 bytes, so it is copied in at offset 8 behind zeros,
// the reverse of add_style_voice. Entries from the returned count on keep their former contents
// and must not be used.
int16_t load_voices(const TrackRecord* style_track)
{
    int16_t n = 0;
    for (TrackExtension* e = style_track->extensions; e != nullptr && n < 8; e = e->next, ++n) {
        uint8_t image[track_image::kBytes] = {};
        std::memcpy(image + 8, e->body, sizeof e->body);
        style_voices[n] = TrackRecord{};
        track_from_image(image, track_image::kBytes, style_voices[n]);
        style_voices[n].track_number = style_track->track_number;
    }
    return n;
}

struct Bar {
    int32_t start;
    int32_t length;
};
// The bar that contains a position. Its length follows the meter: 4/4 gives 1536, 3/4 gives 1536 *
// 3 / 4 = 1152. Where the arrangement has no bar, the position itself counts as the bar start, and
// the length is kept above zero because callers step by it.
Bar bar_at(int32_t position)
{
    int16_t num = 4, den = 4;
    const int32_t start = position_to_bar(current_arrangement, position, &num, &den, nullptr);
    const int32_t length = den > 0 ? 1536 * num / den : 1536;
    return {start == kNoArrangementBar ? position : start, length > 0 ? length : 1536};
}

// Sends the source track's sound to the voice's port and channel. Negative settings mean "not set"
// and are skipped; without a program the bank is not sent either. Bank select has to come before
// the program change, since a MIDI device applies it only with the next program change.
void send_owner_settings(const TrackRecord* owner, const TrackRecord* voice)
{
    const uint8_t port = voice->port;
    const uint8_t ch = static_cast<uint8_t>(voice->channel < 0 ? 0 : voice->channel & 0x0F);
    if (owner->program >= 0) {
        if (owner->bank_msb >= 0) midi_out(midi_word(0xB0 | ch, 0, static_cast<uint8_t>(owner->bank_msb), port));
        if (owner->bank_lsb >= 0) midi_out(midi_word(0xB0 | ch, 32, static_cast<uint8_t>(owner->bank_lsb), port));
        uint8_t program = static_cast<uint8_t>(owner->program);
        // With this flag the program number is only an index into the style's program table, whose
        // byte 19 holds the number to send.
        if ((owner->flags88 & 0x40) != 0 && style_state.programTable != nullptr)
            program = style_state.programTable->records[program & 0x7F][19];
        midi_out(midi_word(0xC0 | ch, program & 0x7F, 0xFF, port));
    }
    if (owner->volume >= 0) midi_out(midi_word(0xB0 | ch, 7, static_cast<uint8_t>(owner->volume), port));
}

void notify(int16_t code, int16_t value)
{
    if (style_state.notifyFn != nullptr) style_state.notifyFn(code, value, 0, 0);
}

// The record two steps down the part chain, which an intro goes on with as pattern 1. Null when
// the voice has no source track or the chain is shorter.
TrackRecord* second_part_of_voice(int16_t voice)
{
    TrackRecord* t = style_source_track(&style_voices[voice]);
    if (t == &style_state.emptyPart || t->part_next == nullptr) return nullptr;
    return t->part_next->part_next;
}

}  // namespace

// The new voice starts neutral: -1 marks channel, program, volume and banks as not set, and the
// key range is 0 to 127. Returns null when no extension could be added or memory ran out.
TrackExtension* add_style_voice(TrackRecord* style_track, int16_t source_track)
{
    TrackExtension* e = add_track_extension(style_track);
    if (e == nullptr || out_of_memory.load() != 0) return nullptr;
    TrackRecord voice{};
    voice.group = source_track;
    voice.channel = -1;
    voice.program = voice.volume = voice.end_program = voice.bank_lsb = voice.bank_msb = -1;
    voice.setting_48 = 127;
    uint8_t image[track_image::kBytes];
    track_to_image(voice, image);
    std::memcpy(e->body, image + 8, sizeof e->body);
    return e;
}

void refresh_style_panel()
{
    if (style_state.notifyChanges != 0 && style_state.refreshFlags != nullptr)
        *style_state.refreshFlags |= kRefreshStylePanel;
}

// The result is the index into record_slots (0 to 3), not the edit slot number stored there.
int16_t find_chord_record_slot(int16_t track_class)
{
    for (int i = 0; i < 4; ++i) {
        const int16_t slot = slot_record_state.record_slots[i];
        if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0) continue;
        const EditSlotRecord* list = edit_slot_table.slots[slot];
        const TrackRecord* target = list != nullptr ? list->head.part : nullptr;
        if (target != nullptr && target->track_class == track_class) return static_cast<int16_t>(i);
    }
    return -1;
}

bool style_player_on() { return style_state.on != 0; }

TrackPlayer* get_style_table(int16_t index) { return index >= 0 && index < 8 ? style_players[index] : nullptr; }

// Expects an emptied style_players table. Creates a player even for a voice whose pattern is
// empty, so that a later switch has something to attach a follower to. When no player results, the
// style is turned off.
void start_style_players(int32_t position)
{
    StyleState& s = style_state;
    TrackRecord* head = current_arrangement >= 0 && current_arrangement < kArrangements
                            ? arrangement_table.heads[current_arrangement]
                            : nullptr;
    if (head == nullptr || s.enabled == 0) return;
    chord_state.lastSwitchTime = output_clock.load();
    const Bar bar = bar_at(position);
    const int32_t back = position == bar.start ? 0 : position - bar.start;
    bool made = false, failed = false;
    for (TrackRecord* t = head->next; t != nullptr && is_track_record(t) && !failed; t = t->next) {
        if (t->track_class != kTrackClassStylePlayer || t->part_next != nullptr || (t->undo_flags & kUndoSkipsStyle) != 0)
            continue;
        const int16_t count = load_voices(t);
        for (int16_t v = 0; v < 8; ++v) {
            // Only the first entry past the last voice is cleared before the loop ends; the
            // entries after it keep what they held.
            style_players[v] = nullptr;
            if (v >= count || s.chordMode == 0) break;
            TrackRecord& voice = style_voices[v];
            TrackRecord* part = choose_style_part(&voice);
            voice.length = part->length > 0 ? part->length : kEmptyPatternLength;
            voice.data = part->data;
            voice.state = part->state;
            voice.flags75 = part->flags75;
            PlayEvent spawn{};
            spawn.kind = kKindStylePart;
            spawn.object = &voice;
            spawn.eventFlags = kEventExplicitStart | kEventLoops;
            spawn.data1 = static_cast<uint8_t>(v);
            spawn.spare = 255;
            const int32_t length = voice.length;
            // Without keepGrid, patterns count from position 0: at position 5000 with length 1536
            // the start is 5000 - 392 = 4608 and the end 6144. With keepGrid the pattern starts at
            // the bar line instead.
            int32_t start = position >= 0 ? position - position % length : 0;
            if (s.keepGrid != 0) start = position - back;
            spawn.position = start;
            spawn.end = start + length;
            spawn.refPos = position;
            TrackPlayer* p = create_player(&slot_list.head, &spawn);
            if (p == nullptr) {
                failed = true;
                break;
            }
            {
                // create_player has already linked the player into the slot list, so its remaining
                // fields are set under the lock, before it enters the table.
                ListLock lock;
                p->cycleReadPos = p->dataStart;
                p->follower = nullptr;
                p->audioIndex = static_cast<uint8_t>(v);
                p->flags = static_cast<int16_t>((p->flags | kPlayerListed) & ~kPlayerExhausted);
            }
            style_players[v] = p;
            made = true;
            if (part == &s.emptyPart) {
                p->flags |= kPlayerMuted;
            } else if (is_running() == 0) {
                const TrackRecord* owner = style_source_track(&voice);
                TmTimeRecord& tr = time_record_now();
                // The source track's time_span serves as a tempo when it lies in 30 to 249 and no
                // tempo map is active; 120 is stored as 120000.
                if (!g_tempo_taken && tr.tempoMapActive == 0 && owner->time_span >= 30 && owner->time_span <= 249) {
                    tr.tempo = owner->time_span * 1000;
                    g_tempo_taken = true;
                }
                send_owner_settings(owner, &voice);
            }
        }
    }
    if (!made) {
        s.notifyChanges = 0;
        s.on = 0;
        return;
    }
    // A start on the intro (pattern 0 of 8) arms pattern 1 right away. kSwitchAtStart puts the
    // switch at the end of the running pattern, so the intro plays once.
    if (s.currentPattern == 0 && (s.switchTiming == 1 || s.switchTiming == 2) && s.patternSelect < 2 &&
        s.patternCount == 8)
        switch_style_pattern(1, kSwitchAtStart);
}

namespace {
// A player of the table that is still in the slot list (a song freed since keeps none).
bool listed_style_player(const TrackPlayer* p)
{
    // The walk ends before the last node, which is the list's tail and no player. The pointer
    // asked about is only compared, not read, because its player may be gone.
    for (const TrackPlayer* q = slot_list.head.next; q != nullptr && q->next != nullptr; q = q->next)
        if (q == p) return true;
    return false;
}
}  // namespace

// Frees the followers, which only their players point to, and empties the table. The players
// themselves are not removed from the slot list here. Zones and capture are updated last, when the
// table no longer names any player.
void stop_style_players()
{
    for (int v = 0; v < 8; ++v) {
        TrackPlayer* p = style_players[v];
        if (p != nullptr && listed_style_player(p) && p->follower != nullptr) {
            ListLock lock;
            free_player(p->follower);
            p->follower = nullptr;
        }
        style_players[v] = nullptr;
        g_intro_next[v] = nullptr;
    }
    update_style_zones();
    reset_style_capture();
}

namespace {
// A negative slot matches any style, but only while a style is current.
bool current_style_slot(int16_t slot)
{
    const int16_t current = style_state.styleSlot;
    return current >= 0 && (slot < 0 || slot == current);
}
}  // namespace

void detach_style_slot_players(int16_t slot)
{
    if (!current_style_slot(slot)) return;
    ListLock lock;
    // An ending voice has left the table but still plays its last pattern: the slot list is
    // walked, not the table.
    TrackPlayer* p = slot_list.head.next;
    while (p != nullptr && p->next != nullptr) {
        // Read before p is removed, since the walk could not go on from a removed node.
        TrackPlayer* next = p->next;
        if (p->kind == kKindStylePart) {
            if (p->follower != nullptr) free_player(p->follower);
            p->follower = nullptr;
            remove_finished_player(p);
        }
        p = next;
    }
    for (int v = 0; v < 8; ++v) {
        style_players[v] = nullptr;
        g_intro_next[v] = nullptr;
    }
}

void restart_style_slot_players(int16_t slot)
{
    if (!current_style_slot(slot)) return;
    // Held across both the removal and the new start, so that the two appear as one change to
    // whoever takes the lock; the calls inside take it again.
    ListLock lock;
    detach_style_slot_players(slot);
    reset_style_capture();
    start_style_players(song_position.load());
}

// Arms a follower for every voice that can take one. Returns 0 when a fill or intro hand-over is
// still pending, otherwise 1. The switch position is the fill horizon for switchTiming 0, the next
// bar line for 1 and the end of the running pattern for 2.
int16_t switch_style_pattern(int16_t pattern, int16_t mode)
{
    StyleState& s = style_state;
    const int32_t prepared = fill_horizon();
    int32_t sw = 0;
    Bar bar{prepared, 1536};
    if (s.switchTiming == 0) {
        bar = bar_at(prepared);
        sw = prepared;
    } else if (s.switchTiming == 1 || s.switchTiming == 2) {
        // The margin of 66 keeps the switch clear of a bar line that is nearly reached. In 4/4,
        // prepared 1400 gives 1466 and a switch at 1536, while prepared 1500 gives 1566, already
        // in the next bar, and a switch at 3072.
        bar = bar_at(prepared + 66);
        sw = bar.start + bar.length;
    }
    if ((live_transport_block().recordFlags & kRecordingNow) != 0 && s.patternSelect < 2 && s.styleSlot > 16) {
        const int16_t slot = find_chord_record_slot(kTrackClassChord);
        if (slot >= 0) {
            const uint8_t ev[4] = {kStylePatternEvent, static_cast<uint8_t>(pattern),
                                   static_cast<uint8_t>(s.styleSlot), static_cast<uint8_t>(slot)};
            input_state.recordPosition = prepared;
            add_record_event(ev);
        }
    }
    TrackPlayer* reference = nullptr;
    bool loops = false;
    int32_t length = 0;
    TrackRecord* empty = &s.emptyPart;
    for (int16_t v = 0; v < 8; ++v) {
        TrackPlayer* p = style_players[v];
        if (p == nullptr) continue;
        if (reference == nullptr && (p->flags & kPlayerMuted) == 0) reference = p;
        TrackPlayer* f = p->follower;
        if (f != nullptr && ((f->flags & (kFollowerFill | kFollowerIntro)) != 0 || (p->flags & kFollowerFill) != 0) &&
            p->dataStart != empty->data && (p->flags & kPlayerMuted) == 0)
            return 0;   // a fill or intro hand-over is pending
        if (f != nullptr) {
            // A follower still waiting is reused, so the newer request replaces the older one. It
            // is unhooked first: style_prepare does nothing for a player without a follower and so
            // cannot take a half-written one.
            p->follower = nullptr;
        } else {
            ListLock lock;
            f = alloc_player();
            if (f == nullptr) break;
            f->pending = f->pendingTail = f->insertAfter = nullptr;
        }
        f->flags = mode != 0 ? kFollowerCut : 0;
        // Must precede choose_style_part, which picks the part of the current pattern.
        s.currentPattern = pattern;
        TrackRecord* part = choose_style_part(&style_voices[v]);
        // The first non-empty part sets the length for all voices after it. If voice 0 is empty
        // and voice 1 has 3072, voice 0 is muted at once without a follower, while an empty voice
        // 2 gets a muted follower of length 3072.
        if (length == 0 && part != empty) length = part->length;
        if (length == 0) {
            reference = nullptr;
            {
                ListLock lock;
                free_player(f);
            }
            if (part == empty) p->flags |= kPlayerMuted;
            else if ((p->flags & kFollowerFill) != 0) return 0;
            continue;
        }
        if ((p->flags & kPlayerLoops) != 0) loops = true;
        // A muted voice follows the timing of the first sounding one found so far, so that both
        // switch together.
        const TrackPlayer* timing = (p->flags & kPlayerMuted) != 0 && reference != nullptr ? reference : p;
        f->delay = 0;
        f->readPos = f->cycleReadPos = f->dataStart = part->data;
        f->ops = p->ops;
        f->follower = nullptr;
        f->kind = p->kind;
        f->audioIndex = p->audioIndex;
        if (mode == kSwitchAtStart) sw = timing->endPos;
        int32_t offset = 0;
        if (s.switchTiming == 2) {
            f->base = sw = timing->endPos;
        } else if (s.keepGrid != 0 && s.switchTiming <= 1) {
            f->base = sw;
        } else {
            // While the switch falls within the new pattern's length, the pattern enters at the
            // same distance from the old base: base 0, switch at 1536 and length 3072 start it in
            // its second half, ending at 3072. Beyond that length, timing 1 starts it from the top
            // at the switch, and an immediate switch enters it at the current place in the bar:
            // prepared 5000 in 4/4 gives base 4608 and offset 392.
            const int32_t d = sw - timing->base;
            if (d < length) {
                f->base = timing->base;
                offset = d;
            } else if (s.switchTiming == 1) {
                f->base = sw;
            } else {
                offset = prepared - bar.start;
                while (offset < 0) offset += bar.length;
                f->base = bar.start;
            }
        }
        f->endPos = f->base + length;
        if (s.keepGrid == 0 && offset != 0) {
            // Chasing is turned off while the follower is moved to its entry point, since the old
            // pattern is still playing; the former setting is put back afterwards.
            const int16_t chase = chase_on_locate.exchange(0);
            f->part = part;
            PlayEvent spawn{};
            start_part_player(f, &spawn, f->base + offset);
            chase_on_locate.store(chase);
        }
        // In a follower this field is the switch position that style_prepare compares with the
        // fill position. It is set after start_part_player so that the value stands whatever that
        // call leaves there.
        f->nextEventPos = sw;
        f->part = part;
        f->pending = f->pendingTail = f->insertAfter = nullptr;
        f->delay = length;   // a follower keeps its pattern length here
        // An empty follower mutes its player only at the hand-over. A real part clears the marks
        // on the player now, so they do not outlast the silence.
        if (part == empty) {
            f->flags |= kEmptyFollower;
        } else {
            p->flags = static_cast<int16_t>(p->flags & ~kEmptyFollower);
            f->flags = static_cast<int16_t>(f->flags & ~kEmptyFollower);
        }
        // Only an eight-pattern style gives patterns 0, 6 and 7 their roles as intro, fill and
        // ending; otherwise they loop like the rest.
        if ((s.switchTiming == 1 || s.switchTiming == 2) && s.patternSelect < 2 && s.patternCount == 8) {
            if (pattern == 0) {
                f->flags |= kFollowerIntro;
                g_intro_next[v] = second_part_of_voice(v);
            } else if (pattern == 6) {
                f->flags |= kFollowerFill;
            } else if (pattern == 7) {
                f->flags |= kFollowerEnding;
            }
        }
        p->follower = f;
    }
    // No looping player took a follower, so nothing would ever hand over, and the players are
    // started anew at the switch position. The pattern is set again because the loop above does
    // not set it when the table is empty.
    if (!loops) {
        stop_style_players();
        s.currentPattern = pattern;
        start_style_players(sw);
    }
    g_last_switched = pattern;
    return 1;
}

void cut_style_output(TrackPlayer* player, int32_t d)
{
    // d is how far the fill has already passed the switch position. With the horizon at 1000 and d
    // = 10 the limit is 1178. Later events are moved to the limit rather than dropped, so that
    // waiting note-offs still go out.
    const int32_t limit = horizon_clock.load() + 198 - 2 * d;
    {
        ListLock lock;
        for (OutputNode* n = player->pending; n != nullptr; n = n->next)
            if (n->time > limit) n->time = limit;
    }
    player->nextDue = 0;
}

void silence_style_player(TrackPlayer* player)
{
    player->flags |= kPlayerHeld;
    // Note-ons with a negative tag lose their status byte, for example 0x00643C90 becomes
    // 0x00643C00. Velocity 0 counts as a note-off and stays, so sounding notes still end when the
    // call below flushes the queue up to a far-off time.
    for (OutputNode* n = player->pending; n != nullptr; n = n->next)
        if ((n->word & 0xF0) == 0x90 && ((n->word >> 16) & 0x7F) != 0 && n->tag < 0) n->word &= ~0xFFu;
    output_absolute_events(player, 0x7FFFFF00);
    player->flags = static_cast<int16_t>(player->flags & ~kPlayerHeld);
}

// Performs a due hand-over and returns 1, or returns 0 when there is no follower, its position is
// not reached or the player no longer loops. The player keeps its identity and place in the list;
// only its pattern changes.
int16_t style_prepare(TrackPlayer* p, int32_t position)
{
    StyleState& s = style_state;
    TrackPlayer* f = p->follower;
    if (f == nullptr || f->nextEventPos > position || (p->flags & kPlayerLoops) == 0) return 0;
    p->follower = nullptr;
    p->flags |= static_cast<int16_t>(f->flags & kFollowerTakes);
    if ((f->flags & kFollowerCut) != 0) {
        cut_style_output(p, position - f->nextEventPos);
        f->flags = static_cast<int16_t>(f->flags & ~kFollowerCut);
    }
    if (p->ctlState != 0) reset_player_controllers(p);
    const int16_t v = voice_of(p);
    TrackRecord* voice = p->part;
    TrackRecord* source = style_source_track(voice);
    if ((p->flags & (kPlayerExhausted | kPlayerMuted)) != 0 || (source->flags & kRecordTrackMuted) != 0)
        silence_style_player(p);
    copy_style_track_settings(source, voice);
    // Hand over: the player goes on with the follower's pattern, the follower keeps the old one.
    p->readPos = f->readPos;
    p->endPos = f->endPos;
    p->cycleReadPos = f->cycleReadPos;
    p->base = f->base;
    p->nextEventPos = 0;
    void* old_data = p->dataStart;
    p->dataStart = f->dataStart;
    // The follower receives the old data here and the old length below, which is what a fill needs
    // to return.
    f->readPos = f->cycleReadPos = f->dataStart = old_data;
    const int32_t old_length = voice->length;
    voice->length = f->delay;
    if (f->part != nullptr) {
        voice->state = f->part->state;
        voice->flags75 = f->part->flags75;
        voice->data = f->part->data;
    }
    f->delay = old_length;
    // Without kPlayerLoops the ending runs once, and no further hand-over can take place. Leaving
    // the table keeps later switches away from this player.
    if ((f->flags & kFollowerEnding) != 0) {
        f->flags = static_cast<int16_t>(f->flags & ~kFollowerEnding);
        p->flags = static_cast<int16_t>(p->flags & ~kPlayerLoops);
        if (v >= 0 && v < 8) style_players[v] = nullptr;
    }
    bool rearmed = false;
    if ((s.switchTiming == 1 || s.switchTiming == 2) && (f->flags & (kFollowerFill | kFollowerIntro)) != 0) {
        p->flags = static_cast<int16_t>(p->flags & ~kFollowerFill);
        // The follower is armed again with the old pattern for the end of the fill. A fill at base
        // 3072 of length 1536 with an old length of 3072 returns at 4608 and ends at 7680.
        // kFollowerFill on the player makes switch_style_pattern refuse requests until then.
        if ((f->flags & kFollowerFill) != 0) {
            p->flags |= kFollowerFill;
            s.currentPattern = s.fillReturn;
            f->nextEventPos = p->base + voice->length;
            f->endPos = f->nextEventPos + old_length;
            f->base = f->nextEventPos;
            p->follower = f;
            rearmed = true;
        } else {
            f->nextEventPos = p->base + voice->length;
            TrackRecord* next = v >= 0 && v < 8 ? g_intro_next[v] : nullptr;
            // After the intro the follower is loaded with the part noted at the switch. Without
            // one it is freed, and the intro goes on looping.
            if (next != nullptr) {
                p->flags |= kFollowerFill;
                s.currentPattern = 1;
                f->part = next;
                f->delay = next->length;
                f->readPos = f->cycleReadPos = f->dataStart = next->data;
                f->endPos = f->nextEventPos + next->length;
                f->base = f->nextEventPos;
                f->pending = f->pendingTail = f->insertAfter = nullptr;
                p->follower = f;
                rearmed = true;
                g_intro_next[v] = nullptr;
            }
        }
        // Cleared so that the next hand-over is a plain one, which frees the follower instead of
        // arming it again.
        f->flags = static_cast<int16_t>(f->flags & ~(kFollowerFill | kFollowerIntro));
    }
    if (!rearmed) {
        ListLock lock;
        free_player(f);
        p->flags = static_cast<int16_t>(p->flags & ~kFollowerFill);
    }
    if ((s.switchTiming == 1 || s.switchTiming == 2) && (s.patternSelect < 2 || s.patternSelect >= 4))
        refresh_style_panel();
    return 1;
}

// Ignored while stopped, for an empty or out-of-range slot and for the current arrangement itself.
// The current style switches directly; another style is only requested through notifications, the
// style before the pattern that belongs to it.
void select_style_pattern(uint8_t pattern, uint8_t slot)
{
    StyleState& s = style_state;
    if (is_running() == 0 || slot >= 32 || arrangement_table.heads[slot] == nullptr || slot == current_arrangement)
        return;
    if (slot == s.styleSlot) {
        switch_style_pattern(pattern, kSwitchOnRequest);
    } else if (s.enabled != 0) {
        notify(kNotifySelectStyle, slot);
        notify(kNotifySelectPattern, pattern);
    }
    refresh_style_panel();
}
