/*
 * Keeps the groove templates as parts on track 0 of a dedicated arrangement and turns them, or an
 * ordinary part, into reference lists for the groove functions. Templates come from fixed-size
 * records or from a part stream, and are written back as a part stream. To be used, a template is
 * unpacked into an edit slot, where make_reference_list reduces it to one note per position with
 * relative accents. groove_quantize_drop runs the whole sequence for a dropped part: open the
 * reference, apply the functions, release the slot.
 */
#include "editors/functions/grooves.h"

#include <algorithm>
#include <cstring>
#include "editors/functions/edit_functions.h"
#include "editors/functions/event_edits.h"
#include "editors/functions/quantize.h"
#include "shell/dialogs/question_boxes.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/tempo_map.h"

// -1 means that no groove is open; open_groove sets it only for kind 0.
int16_t current_groove_slot = -1;

namespace {

int16_t ask_with_texts()
{
    return decide_box3(get_message_text(kTextGrooveQuestion), get_message_text(kTextGrooveAnswerNo),
                       get_message_text(kTextGrooveAnswerAccents), get_message_text(kTextGrooveAnswerCopy));
}

// Anything outside 1..32 reads as 4, including bytes from 128 up, which are negative as int8_t.
// This also keeps a zero denominator out of bar_length.
int16_t signature_byte(int8_t value) { return value >= 1 && value <= 32 ? value : 4; }

// Multiplying before dividing keeps the integer result exact wherever the bar is a whole number of
// ticks.
int32_t bar_length(int16_t numerator, int16_t denominator) { return numerator * kTicksPerWhole / denominator; }

TrackRecord* groove_track() { return get_track(0, kGrooveArrangement); }

// Arrangement 16 with its template track 0.
TrackRecord* ensure_groove_track()
{
    if (head_of_arrangement(kGrooveArrangement) == nullptr && create_arrangement(kGrooveArrangement) != 1)
        return nullptr;
    if (TrackRecord* track = groove_track())
        return track;
    return new_track(&track_template, kGrooveArrangement, 0);
}

// The slot goes last, because the list is still looked up through its number.
void free_slot_and_nodes(int16_t slot)
{
    free_slot_long_data(slot);
    free_event_list_nodes(get_edit_list(slot));
    free_edit_slot(slot);
}

// Unlinks and frees one whole event (its continuation nodes with it).
void free_whole_event(EventNode* e) { delete_event_node(e); }

// The templates' records in file order.
std::vector<TrackRecord*> groove_parts()
{
    std::vector<TrackRecord*> out;
    if (TrackRecord* track = head_of_arrangement(kGrooveArrangement) != nullptr ? groove_track() : nullptr)
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) out.push_back(p);
    return out;
}

}  // namespace

int16_t (*ask_groove_question)() = ask_with_texts;

// The signature is packed into time_span, numerator in the low byte: 3/4 is stored as 0x0403.
void set_groove_signature(TrackRecord* part, int16_t numerator, int16_t denominator)
{
    part->time_span = uint16_t(uint8_t(numerator) | uint8_t(denominator) << 8);
}

void groove_signature(const TrackRecord* part, int16_t* numerator, int16_t* denominator)
{
    *numerator = signature_byte(int8_t(part->time_span & 0xFF));
    *denominator = signature_byte(int8_t(part->time_span >> 8));
}

// Builds a temporary one-bar note list from a record made of two signature bytes, the name and the
// onset bytes. The caller has to free the slot and its nodes; -1 means that no slot was available.
int16_t groove_slot_from_record(const uint8_t* record)
{
    // Static because the head and nodes still point to it after the return. Each call overwrites
    // it, so one list must be finished with before the next is built.
    static TrackRecord template_part;
    const int16_t numerator = signature_byte(int8_t(record[0]));
    const int16_t denominator = signature_byte(int8_t(record[1]));
    const int32_t bar = bar_length(numerator, denominator);
    int16_t slot = 0;
    EventNode* head = alloc_edit_slot(&slot);
    if (head == nullptr)
        return -1;
    template_part = track_template;
    template_part.device = 0;
    template_part.edit_slot = uint8_t(slot);
    template_part.arrangement = kGrooveArrangement;
    head->part = &template_part;
    set_slot_range_start(*head, 0);
    set_slot_range_end(*head, bar);
    EventNode* tail = get_list_tail(slot);
    const uint8_t* onsets = record + 2 + kGrooveNameBytes;
    int i = 0;
    int32_t t = 0;
    // With the flag set, the first byte places the first note; otherwise that note is at 0 and the
    // first byte is already a gap.
    if (record[kGrooveOffsetFlag] != 0)
        t = 2 * onsets[i++];
    while (t < bar) {
        EventNode* n = new_cleared_node();
        if (n == nullptr)
            break;
        n->position = t;
        n->status = 0x90;
        n->data1 = n->data2 = n->data3 = 64;
        n->flags = kNodeHasLength;
        n->part = &template_part;
        insert_node_before(tail, n);
        // A zero byte ends the pattern. Gaps count in units of two ticks: without the offset flag,
        // bytes 60, 60, 0 give notes at 0, 120 and 240, provided the bar is longer than that.
        if (i >= kGrooveOnsetBytes || onsets[i] == 0)
            break;
        t += 2 * onsets[i++];
    }
    // Running out of nodes only shortens the pattern, and the flag must not linger, since
    // open_groove would report it as its own failure.
    out_of_memory = 0;
    return slot;
}

// Replaces all templates. A failure within the loop ends it but keeps the templates already built,
// and the result is still 1.
int16_t load_groove_records(const uint8_t* records)
{
    delete_grooves();
    if (ensure_groove_track() == nullptr)
        return 0;
    for (int r = 0; r < kGrooveTemplates; ++r) {
        const uint8_t* record = records + r * kGrooveRecordBytes;
        const int16_t slot = groove_slot_from_record(record);
        if (slot < 0)
            break;
        EventNode* head = get_edit_list(slot);
        TrackRecord* part = alloc_track();
        PackedEvent* data = part != nullptr ? new_packed_stream(kPurposePartData) : nullptr;
        if (data == nullptr) {
            if (part != nullptr)
                free_track_record(part);
            free_slot_and_nodes(slot);
            break;
        }
        *part = track_template;
        // The record was copied from track_template, so links and extensions are cleared before
        // the part is placed in a track of its own.
        part->next = part->prev = part->part_back = part->part_next = nullptr;
        part->extensions = nullptr;
        const int16_t numerator = signature_byte(int8_t(record[0]));
        const int16_t denominator = signature_byte(int8_t(record[1]));
        part->length = bar_length(numerator, denominator);
        set_groove_signature(part, numerator, denominator);
        part->track_class = kTrackClassMidi;
        part->start = 0;
        part->undo_flags = 0;
        // The nodes still refer to the static part shared by all records, so they are pointed at
        // the real part before packing.
        for (EventNode* n = head->next; !event_is_tail(n); n = n->next) n->part = part;
        pack_event_list(head, data, part, 0, part->length);
        part->data = data;
        part->last_block = block_of_payload(data);
        scan_part_end(part, false);
        std::memset(part->name, 0, sizeof part->name);
        std::memcpy(part->name, record + 2, kGrooveNameBytes);
        free_slot_and_nodes(slot);
        if (!set_part_track(part, kGrooveArrangement, 0, 0)) {
            free_part(part);
            break;
        }
    }
    renumber_tracks(kGrooveArrangement);
    return 1;
}

// The old templates are deleted before anything is read, so a short read does not bring them back.
int16_t load_grooves(bool from_records)
{
    delete_grooves();
    if (from_records) {
        uint8_t block[kGrooveBlockBytes];
        if (read_file_stream(block, kGrooveBlockBytes) != kGrooveBlockBytes)
            return 0;
        return load_groove_records(block);
    }
    if (ensure_groove_track() == nullptr)
        return 0;
    const int16_t read = import_part_file(kGrooveArrangement, kGrooveImportMode);
    // the part reader selects what it imports; templates are never selected, so that a song
    // saved again keeps the bytes it was read from
    for (TrackRecord* p : groove_parts()) p->flags &= uint8_t(~kRecordSelected);
    return read;
}

void load_grooves_from_chunk(int32_t size)
{
    // The body is read completely before load_grooves is called, so a truncated chunk leaves the
    // present templates alone. A negative size counts as empty.
    std::vector<uint8_t> body(size_t(std::max(size, 0)));
    if (read_file_stream(body.data(), int32_t(body.size())) != int32_t(body.size()))
        return;
    // The part reader reads the stream; the chunk's body becomes the stream for it.
    const SetAsideFileStream song = set_aside_file_stream();
    if (open_file_stream_on_bytes(body.data(), int32_t(body.size())) == 1)
        load_grooves(false);
    // Closes the stream over the body while that buffer still exists; only then does the song's
    // own stream take its place again.
    close_file_stream();
    restore_file_stream(song);
}

std::vector<uint8_t> groove_chunk_bytes()
{
    std::vector<uint8_t> bytes;
    const std::vector<TrackRecord*> parts = groove_parts();
    if (parts.empty())
        return bytes;
    divert_file_stream_writes(&bytes);
    write_part_stream(parts, 0);
    // Diversion has to end before the return, otherwise later stream writes would still go to this
    // local vector.
    divert_file_stream_writes(nullptr);
    return bytes;
}

void delete_grooves()
{
    if (head_of_arrangement(kGrooveArrangement) == nullptr)
        return;
    TrackRecord* track = groove_track();
    while (track != nullptr && track->part_next != nullptr) {
        TrackRecord* part = track->part_next;
        part->flags &= uint8_t(~kRecordInEditSlot);
        // The loop always takes the first part, so one that cannot be deleted would be tried
        // forever without this exit.
        if (delete_part(part, kGrooveArrangement) == 0)
            break;
    }
}

// Numbers count from 0 in file order; one outside the list gives null.
TrackRecord* groove_part(int16_t n)
{
    const std::vector<TrackRecord*> parts = groove_parts();
    return n >= 0 && size_t(n) < parts.size() ? parts[size_t(n)] : nullptr;
}

// The name buffer needs kTrackNameBytes + 1 bytes for the terminator and may be null; the other
// pointers are written without a test. When there is no such template, nothing is written.
int16_t groove_info(int16_t n, int16_t* bars, int16_t* numerator, int16_t* denominator, char* name)
{
    const TrackRecord* part = groove_part(n);
    if (part == nullptr)
        return 0;
    groove_signature(part, numerator, denominator);
    *bars = int16_t(part->length / bar_length(*numerator, *denominator));
    if (name != nullptr) {
        std::memcpy(name, part->name, kTrackNameBytes);
        name[kTrackNameBytes] = 0;
    }
    return 1;
}

int16_t open_groove(int16_t n, int16_t kind)
{
    int16_t bars = 0, numerator = 4, denominator = 4;
    TrackRecord* part = groove_part(n);
    if (part == nullptr || groove_info(n, &bars, &numerator, &denominator, nullptr) == 0)
        return -1;
    int16_t slot = kind == 0 ? 0 : 1;
    const int16_t loaded = unpack_parts_to_slot(part, part->start, part->start + part->length, part->start, &slot, false);
    // Running short of memory is reported and the flag reset, but the slot is still used if the
    // unpacking returned 1.
    if (out_of_memory != 0) {
        edit_function_links.show_warning(kTextPoolExhausted);
        out_of_memory = 0;
    }
    if (loaded != 1)
        return -1;
    EventNode* head = get_edit_list(slot);
    set_slot_range_start(*head, part->start);
    set_slot_range_end(*head, part->start + part->length);
    make_reference_list(head);
    if (kind == 0)
        current_groove_slot = slot;
    return slot;
}

// Reduces the list to what the groove functions compare against: only notes, one per position,
// positions counted from the part start, and in aux each velocity's deviation from the average in
// percent. Merging looks only at neighbours, so the list must be in position order.
void make_reference_list(EventNode* head)
{
    for (EventNode* e = head->next; !event_is_tail(e);) {
        EventNode* next = next_event(e);
        if (!event_is_note(e))
            free_whole_event(e);
        e = next;
    }
    const int32_t start = head->part != nullptr ? head->part->start : 0;
    for (EventNode* n = head->next; !event_is_tail(n); n = next_event(n)) {
        // After each merge the neighbour is fetched anew from n, because m has been freed.
        // Averaging runs in pairs, so later notes weigh more: 100, 60, 40 gives 80 and then 60.
        for (EventNode* m = next_event(n); !event_is_tail(m) && m->position == n->position; m = next_event(n)) {
            n->data2 = uint8_t((n->data2 + m->data2) / 2);
            free_whole_event(m);
        }
    }
    for (EventNode* n = head->next; !event_is_tail(n); n = n->next) n->position -= start;
    int32_t sum = 0;
    int32_t count = 0;
    for (EventNode* n = head->next; !event_is_tail(n); n = n->next) {
        sum += n->data2;
        ++count;
    }
    // No notes or an average of zero would divide by zero, so aux is then left as it was.
    if (count == 0 || sum / count == 0)
        return;
    const int32_t average = sum / count;
    // Velocities 80 and 120 average 100 and get -20 and 20.
    for (EventNode* n = head->next; !event_is_tail(n); n = n->next) n->aux = int16_t((n->data2 - average) * 100 / average);
}

// Strips the slot down to its notes and forgets it as the current groove, but does not free it. A
// negative slot only resets the variable.
void clear_groove_slot(int16_t slot)
{
    if (slot >= 0) {
        EventNode* head = get_edit_list(slot);
        for (EventNode* e = head->next; !event_is_tail(e);) {
            EventNode* next = next_event(e);
            if (!event_is_note(e))
                free_whole_event(e);
            e = next;
        }
    }
    current_groove_slot = -1;
}

// Unpacks the part as it is, without make_reference_list. A slot of 0 or more must later go to
// release_reference_part; -1 needs no release there.
int16_t open_reference_part(TrackRecord* part)
{
    if (part == nullptr)
        return -1;
    int16_t slot = 1;
    if (unpack_parts_to_slot(part, part->start, part->start + part->length, part->start, &slot, false) != 1)
        return -1;
    part->flags &= uint8_t(~kRecordInEditSlot);
    return slot;
}

void release_reference_part(int16_t slot, TrackRecord* part)
{
    if (slot < 0)
        return;
    EventNode* head = get_edit_list(slot);
    if (part != nullptr) {
        set_slot_range_start(*head, part->start);
        set_slot_range_end(*head, part->start + part->length);
    }
    free_slot_and_nodes(slot);
}

int16_t groove_quantize_drop(TrackRecord* source, TrackRecord* target, int16_t grid)
{
    EditFunctionParams& p = default_function_params;
    // With no conditions set, the filter passes every event.
    p.conditions = 0;
    p.grid = grid;
    const int16_t slot = open_reference_part(source);
    if (slot < 0)
        return 0;
    // The functions find the reference through delta, which holds the slot number here instead of
    // a distance.
    p.delta = slot;
    // A chord source keeps its events as unpacked, since make_reference_list would remove
    // everything that is not a note.
    if (source->track_class == kTrackClassChord) {
        apply_function_to_selection(62, &p);
    } else {
        make_reference_list(get_edit_list(slot));
        groove_mode_word = -1;
        apply_function_to_selection(11, &p);
        groove_mode_word = 0;
        if (target != nullptr && !is_audio_record(target)) {
            const auto undo = edit_function_links.undo_recording;
            // The hook answers false while the optional second function runs, and the previous
            // hook is put back whether or not the user wanted that step.
            edit_function_links.undo_recording = [] { return false; };
            const int16_t answer = ask_groove_question();
            if (answer != 0) {
                // Answer 0 skips function 14; answer 2 runs it with mode 1, any other with mode 0.
                // The mode word returns to 0 afterwards so it does not affect later calls.
                groove_mode_word = answer == 2 ? 1 : 0;
                apply_function_to_selection(14, &p);
                groove_mode_word = 0;
            }
            edit_function_links.undo_recording = undo;
        }
    }
    // Released only here, because both function calls read the same reference slot.
    release_reference_part(slot, source);
    if (target != nullptr)
        arrangement_link.redraw(target->arrangement, kRedrawTrack, target);
    return 1;
}
