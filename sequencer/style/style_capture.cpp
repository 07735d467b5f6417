/*
 * Turns what the style voices send during a recording into MIDI parts, in stages. Sent nodes are
 * copied onto a linked list per voice, a flush packs each list into an event stream, and once the
 * take is over the streams are closed and handed to new parts in the current arrangement. Both
 * stages live in g_capture, indexed by voice, so flushing, part making and resetting must all
 * leave its pointers consistent. The last function connects part making and the style section of
 * song files to the links of other modules.
 */
#include "sequencer/style/style_capture.h"
#include "sequencer/style/style_panel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sequencer/locate_cycle.h"
#include "sequencer/playback.h"
#include "sequencer/port_services.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_song_section.h"
#include "sequencer/style/style_state.h"
#include "sequencer/transport.h"
#include "song/files/song_file.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/rt_lock.h"
#include "song/model/takes.h"

StyleCaptureLinks style_capture_links;

namespace {

constexpr uint8_t kRefreshArrangement = 0x0F;

// One voice's capture at both stages: head and tail bound the nodes still to be packed, start and
// write the packed stream. Head and tail are set and cleared together, so an append needs to test
// tail only.
struct VoiceCapture {
    OutputNode* head = nullptr;
    OutputNode* tail = nullptr;
    PackedEvent* start = nullptr;   // first record of the voice's data
    PackedEvent* write = nullptr;   // where the next record goes
};
VoiceCapture g_capture[8];

bool capture_recording() { return (live_transport_block().recordFlags & kRecordingNow) != 0; }

// Walks forward from the block that holds the first record, reading each link before its block is
// freed. Reaching dummy_block ends the walk as null does, and that block is not freed. Clearing
// both pointers makes the next append open a new stream.
void free_capture_data(VoiceCapture& v)
{
    if (v.start != nullptr) {
        EventBlock* b = block_of_record(v.start);
        while (b != nullptr && b != &dummy_block) {
            EventBlock* next = b->forward;
            free_event_block(b);
            b = next;
        }
    }
    v.start = v.write = nullptr;
}

void give_back_nodes(VoiceCapture& v)
{
    // The whole list is returned under one lock, and the value from entering is needed again to
    // leave it.
    const int16_t entered = enter_rt_lock();
    for (OutputNode* n = v.head; n != nullptr;) {
        OutputNode* next = n->next;
        free_output_node(n);
        n = next;
    }
    leave_rt_lock(entered);
    v.head = v.tail = nullptr;
}

// Packs one node at the voice's write position, opening the stream on the first event. The write
// position moves on only after all records of the event are in; on false the caller discards the
// whole stream.
bool append_captured_event(const OutputNode* n, VoiceCapture& v)
{
    if (v.start == nullptr) {
        v.start = v.write = new_packed_stream(kPurposePartData);
        if (v.start == nullptr || out_of_memory.load() != 0) return false;
    }
    PackedEvent r{};
    // The message is packed low byte first: 0x00643C90 gives status 0x90, data1 0x3C (60) and
    // data2 0x64 (100).
    r.data1 = static_cast<uint8_t>((n->word >> 8) & 0x7F);
    // Clamping keeps an event's position from being negative or reaching kLongDataPlaceholder.
    set_packed_position(r, std::clamp<int32_t>(n->time, 0, kLongDataPlaceholder - 1));
    r.status = static_cast<uint8_t>(n->word & 0xFF);
    r.data2 = static_cast<uint8_t>((n->word >> 16) & 0x7F);
    PackedEvent* at = put_packed(v.write, r);
    if (at != nullptr && n->tag < 0) {   // a note that becomes its own note-off: its length
        // With a negative tag the data pointer carries a number, not an address. Its low 16 bits
        // follow the note in a continuation record, low byte first: 384 (0x0180) is stored as
        // 0x80, 0x01.
        const auto length = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n->data)) & 0xFFFF;
        PackedEvent c{};
        c.data1 = kContinuationMark;
        c.position[0] = 64;
        c.position[1] = static_cast<uint8_t>(length);
        c.position[2] = static_cast<uint8_t>(length >> 8);
        at = put_packed(at, c);
    }
    if (at == nullptr || out_of_memory.load() != 0) return false;
    v.write = at;
    return true;
}

}  // namespace

bool style_voice_captured(int16_t voice) { return voice >= 0 && voice < 8 && g_capture[voice].start != nullptr; }

// Appends a copy of the node to the voice's list and leaves the original untouched. If no node can
// be allocated, this one event is lost and capture goes on.
void capture_style_output(TrackPlayer* player, const OutputNode* node)
{
    if (style_state.captureOn == 0 || !capture_recording() || player == nullptr || node == nullptr) return;
    const uint8_t status = node->word & 0xFF;
    // Note-offs (0x80 to 0x8F) and system messages from 0xF0 are not captured.
    if (status < 0x90 || status > 0xEF) return;
    const TransportBlock& b = live_transport_block();
    const int32_t position = time_record_now().position;
    if ((b.modeFlags & kModePunchIn) != 0 && position < b.left) return;
    OutputNode* copy = alloc_output_node();
    if (copy == nullptr) return;
    *copy = *node;
    copy->next = nullptr;
    // The copy is stamped with the recording position at the moment of output plus the loop
    // offset, replacing the node's own time.
    copy->time = position + cycle_state.loopOffset;
    VoiceCapture& v = g_capture[player->audioIndex & 7];
    if (v.tail != nullptr) v.tail->next = copy;
    else v.head = copy;
    v.tail = copy;
}

// Returns 0 when capture is off or nothing is recording, otherwise 1, even if a voice failed.
// After a failure the remaining voices are still packed in this pass, and their streams stay
// available for part making, which does not look at captureOn.
int16_t flush_style_capture()
{
    if (style_state.captureOn == 0 || !capture_recording()) return 0;
    for (VoiceCapture& v : g_capture) {
        if (v.head == nullptr) continue;
        bool ok = true;
        for (const OutputNode* n = v.head; n != nullptr && ok; n = n->next) ok = append_captured_event(n, v);
        if (!ok) {   // memory ran out: capture stops for good, this voice's data goes
            style_state.captureOn = 0;
            free_capture_data(v);
        }
        give_back_nodes(v);
    }
    return 1;
}

// Makes one part for each voice that has packed data and returns 1 if at least one was made. A
// stream either passes to its part or is freed here, so no voice keeps data afterwards.
int16_t make_parts_from_capture()
{
    const TransportBlock& b = live_transport_block();
    int32_t from = b.recordStart, to = b.recordEnd;
    // This test needs the original record start, so it must come before the next line replaces it.
    // With cycle on, locators 0 and 3840 and a recording from 1000 to 3000, the end becomes 3840.
    if ((b.modeFlags & kModeCycle) != 0 && b.left < b.right && from < b.right) to = b.right;
    if ((b.modeFlags & 0x83) != 0) from = b.left;
    from = std::max(from, 0);
    bool made = false;
    for (int16_t i = 0; i < 8; ++i) {
        VoiceCapture& v = g_capture[i];
        if (v.head != nullptr) give_back_nodes(v);
        if (v.start == nullptr) continue;
        PackedEvent end{};
        set_end_record(end);
        const TrackPlayer* player = style_players[i];
        // The part the player is using serves as the template; without one, the voice's own record
        // does.
        const TrackRecord* voice = player != nullptr && player->part != nullptr ? player->part : &style_voices[i];
        TrackRecord* part = put_packed(v.write, end) != nullptr ? alloc_track() : nullptr;
        if (part == nullptr || out_of_memory.load() != 0) {
            free_capture_data(v);
            continue;
        }
        const TrackRecord* source = style_source_track(voice);
        // The structure copy takes over the voice's settings but also its pointers. The new
        // record's saved_track is put back, and links, extensions and last block are cleared so
        // the part shares none of them with the voice.
        const uint16_t saved = part->saved_track;
        *part = *voice;
        part->saved_track = saved;
        part->next = part->prev = part->part_back = part->part_next = nullptr;
        part->extensions = nullptr;
        part->last_block = nullptr;
        if (source != &style_state.emptyPart) std::memcpy(part->name, source->name, sizeof part->name);
        part->track_class = kTrackClassMidi;
        part->flags94 = static_cast<uint8_t>(part->flags94 & ~kVoiceMappingBits);
        part->data = v.start;
        part->start = from;
        part->length = std::max(to - from, 1);
        part->edit_slot = kNoEditSlot;
        part->setting_48 = 0;
        // Captured positions count from the song start, a part's events from the part start: with
        // a start of 3840, an event at 5000 moves to 1160.
        if (from != 0) shift_event_positions(part->data, kEndOfPart, -from);
        scan_part_end(part, false);
        // The voice's track number, at most 63, is only the fallback: the first MIDI track with
        // the same channel and port takes the part.
        int16_t track = std::min<int16_t>(part->track_number, 63);
        for (int16_t t = 0;; ++t) {
            const TrackRecord* r = get_track(t, current_arrangement);
            if (r == nullptr) break;
            if (r->channel == part->channel && r->port == part->port && r->track_class == kTrackClassMidi) {
                track = t;
                break;
            }
        }
        part->track_number = track;
        set_part_track(part, current_arrangement, track, from);
        part->flags94 = 0;
        style_capture_links.register_part(part);
        // The part owns the stream now, so the pointers are dropped without freeing it.
        v.start = v.write = nullptr;
        made = true;
    }
    if (made) {
        renumber_tracks(current_arrangement);
        arrangement_redraw_bits.fetch_or(kRefreshArrangement);
    }
    return made ? 1 : 0;
}

int16_t reset_style_capture()
{
    for (VoiceCapture& v : g_capture) {
        if (v.head != nullptr) give_back_nodes(v);
        free_capture_data(v);
    }
    return 1;
}

void install_style_links()
{
    take_link.finish_style_recorder = [] { make_parts_from_capture(); };
    take_link.styles_loaded = loaded_style_count;
    // The table is looked up on each call, so a later change of the program table in use is
    // followed.
    port_service_links.style_program_table = [] {
        return style_state.programTable != nullptr ? &style_state.programTable->records[0][0] : nullptr;
    };
    install_style_song_section();
    // A song load frees every slot's arrangement, and its style section replaces the style
    // slots': the style players go first.
    if (song_file_link.prepare_new_song == nullptr)
        song_file_link.prepare_new_song = [] { detach_style_slot_players(-1); };
    song_file_link.read_style_section = [](const std::vector<uint8_t>& bytes) {
        detach_style_slot_players(-1);
        read_song_style_section(bytes);
        restart_style_slot_players(-1);
    };
    install_style_panel();
}
