#include "song/files/midi_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/files/file_stream.h"
#include "services/memory.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/time/tempo_map.h"
#include "song/time/tempo_map_building.h"

MidiImportLink midi_import_link{};

void reset_midi_import_link() { midi_import_link = MidiImportLink{}; }

namespace {

std::string import_error;
bool import_running = false;

// Why the track reader stopped.
enum class TrackEnd {
    Done,        // end-of-track event or end of the chunk
    ShortRead,   // the file ended inside the chunk
    Damaged,     // bytes the import cannot read (import_error says which)
    NoMemory,    // a block or record was refused
};

void fail(const char* what) { import_error = what; }

// A chunk read through the import buffer: at most kMidiWindowBytes of it at once; when the
// read position has passed kMidiWindowRefill and more of the chunk remains, the unread rest
// moves to the buffer's start and the window is filled up again. Longer events read on
// through the file the same way.
struct ChunkWindow {
    uint8_t* buffer = nullptr;
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;
    int64_t unread = 0;       // bytes of the chunk still in the file
    bool short_read = false;

    bool start(uint8_t* memory, int64_t length)
    {
        buffer = cursor = end = memory;
        unread = length;
        short_read = false;
        return fill();
    }
    bool fill()
    {
        const auto kept = end - cursor;
        std::memmove(buffer, cursor, static_cast<size_t>(kept));
        cursor = buffer;
        end = buffer + kept;
        const int64_t room = kMidiWindowBytes - kept;
        const auto want = static_cast<int32_t>(std::min<int64_t>(room, unread));
        if (want <= 0) return true;
        const int32_t got = read_file_stream(end, want);
        end += std::max(got, 0);
        unread -= want;
        if (got < want) {
            short_read = true;
            unread = 0;
        }
        return !short_read;
    }
    // At an event's start: keeps the window well ahead of the cursor.
    void keep_ahead()
    {
        if (cursor - buffer > kMidiWindowRefill && unread > 0) fill();
    }
    bool at_end() const { return cursor == end && unread == 0; }
    // The next byte, or -1 at the end of the chunk.
    int next()
    {
        if (cursor == end) {
            if (unread == 0) return -1;
            fill();
            if (cursor == end) return -1;
        }
        return *cursor++;
    }
    // Variable-length quantity; false when the chunk ends inside it.
    bool varlen(uint32_t& value)
    {
        value = 0;
        for (;;) {
            const int b = next();
            if (b < 0) return false;
            value = (value << 7) | static_cast<uint32_t>(b & 0x7F);
            if ((b & 0x80) == 0) return true;
        }
    }
    // Copies count bytes (count within the chunk, checked by the caller) into out.
    bool take(int64_t count, std::vector<uint8_t>& out)
    {
        out.clear();
        while (count > 0) {
            if (cursor == end) {
                if (unread == 0) return false;
                fill();
                if (cursor == end) return false;
            }
            const auto n = std::min<int64_t>(count, end - cursor);
            out.insert(out.end(), cursor, cursor + n);
            cursor += n;
            count -= n;
        }
        return true;
    }
    bool skip(int64_t count)
    {
        while (count > 0) {
            if (cursor == end) {
                if (unread == 0) return false;
                fill();
                if (cursor == end) return false;
            }
            const auto n = std::min<int64_t>(count, end - cursor);
            cursor += n;
            count -= n;
        }
        return true;
    }
    // Bytes of the chunk not yet consumed.
    int64_t left() const { return (end - cursor) + unread; }
};

// The parts of one track event that the two passes see. The reader does the byte work;
// a sink decides what an event becomes.
struct TrackScale {
    int64_t target;
    int64_t divisor;
};

// Reads one chunk's events and hands them to the sink; the same walk checks a file and
// imports it, so that what the check accepts the import reads alike.
template <class Sink>
TrackEnd walk_track(ChunkWindow& w, const TrackScale& scale, Sink& sink, std::vector<uint8_t>& scratch)
{
    int64_t sum = 0;
    int running = 0;
    while (true) {
        w.keep_ahead();
        if (w.at_end()) break;
        uint32_t delta = 0;
        if (!w.varlen(delta)) break;  // the chunk ends inside a delta time: nothing more follows
        sum += delta;
        const int64_t position = sum * scale.target / scale.divisor;
        if (position > kLastPartPosition) {
            fail("an event lies past the last position a part can hold");
            return TrackEnd::Damaged;
        }
        const auto pos = static_cast<int32_t>(position);
        int b = w.next();
        if (b < 0) break;
        // status bytes of channel messages set the running status and the channel mask
        while (b >= 0x80 && b <= 0xEF) {
            running = b;
            sink.channel_used(b & 0x0F);
            b = w.next();
            if (b < 0) break;
        }
        if (b < 0) break;
        sink.last_position(pos);
        if (b == 0xFF) {
            const int type = w.next();
            uint32_t length = 0;
            if (type < 0 || !w.varlen(length)) break;
            if (length > w.left()) {
                fail("a meta event is longer than its track chunk");
                return TrackEnd::Damaged;
            }
            if (type == 0x2F) break;
            const uint32_t kept = std::min<uint32_t>(length, kMidiTextBytes);
            if (!w.take(kept, scratch) || !w.skip(length - kept)) break;
            if (!sink.meta(pos, type, scratch)) return TrackEnd::NoMemory;
        } else if (b == 0xF0 || b == 0xF7) {
            uint32_t length = 0;
            if (!w.varlen(length)) break;
            if (length > w.left()) {
                fail(b == 0xF0 ? "a system exclusive event is longer than its track chunk"
                               : "an escape event is longer than its track chunk");
                return TrackEnd::Damaged;
            }
            if (!w.take(length, scratch)) break;
            if (!(b == 0xF0 ? sink.sysex(pos, scratch.data(), static_cast<int32_t>(scratch.size()))
                            : sink.escape(pos, scratch)))
                return TrackEnd::NoMemory;
        } else if (b == 0xF3) {
            if (w.next() < 0) break;
        } else if (b >= 0xF0) {
            // other system messages carry nothing a part keeps; the byte is passed over
        } else if (running == 0) {
            fail("a data byte has no running status before it");
            return TrackEnd::Damaged;
        } else {
            int data2 = 0;
            const int kind = running & 0xF0;
            if (kind != 0xC0 && kind != 0xD0) {
                data2 = w.next();
                if (data2 < 0) break;
            }
            if (!sink.channel_event(pos, static_cast<uint8_t>(running), static_cast<uint8_t>(b & 0x7F),
                                    static_cast<uint8_t>(data2 & 0x7F)))
                return TrackEnd::NoMemory;
        }
    }
    return w.short_read ? TrackEnd::ShortRead : TrackEnd::Done;
}

// The first pass: only the checks.
struct CheckSink {
    void channel_used(int) {}
    void last_position(int32_t) {}
    bool meta(int32_t, int, const std::vector<uint8_t>&) { return true; }
    bool sysex(int32_t, const uint8_t*, int32_t) { return true; }
    bool escape(int32_t, const std::vector<uint8_t>&) { return true; }
    bool channel_event(int32_t, uint8_t, uint8_t, uint8_t) { return true; }
};

constexpr int8_t kNotCaptured = -1;  // "none": open for the first value
constexpr int8_t kCaptureTaken = -2; // format 0: every value stays an event

// Settings captured from the start of a format 1 track.
struct Captured {
    int8_t program = kNotCaptured;
    int8_t bank_msb = kNotCaptured;
    int8_t bank_lsb = kNotCaptured;
    int8_t volume = kNotCaptured;
    int8_t pan = kNotCaptured;
};
bool captured(int8_t v) { return v >= 0; }

// The import's tempo slot: tempo and signature nodes of the whole file, and the node added
// last (the search for the next place starts there: a track's events come in order).
int16_t tempo_slot = -1;
EventNode* tempo_hint = nullptr;

bool add_tempo_node(int32_t position, uint8_t kind, int32_t value)
{
    EventNode* node = new_event_node();
    if (is_dummy(node) || out_of_memory != 0) return false;
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    node->position = position;
    node->status = kind;
    if (kind == kMapTempo)
        set_node_tempo(*node, value);
    else
        node->value = static_cast<int16_t>(value);
    // after the nodes at the same position, so that a later event of the file wins
    EventNode* tail = get_list_tail(tempo_slot);
    EventNode* after = tempo_hint != nullptr ? tempo_hint : tail->prev;
    while (after->prev != nullptr && after->position > position) after = after->prev;
    while (after->next != tail && after->next->position <= position) after = after->next;
    insert_node_before(after->next, node);
    tempo_hint = node;
    return true;
}

// The second pass: the events of one track into its part's packed data.
struct ImportSink {
    PackedEvent* at = nullptr;        // write position
    int32_t offset = 0;               // ticks added to tempo-map positions
    int32_t last = 0;                 // position of the last event read
    uint16_t channel_mask = 0;
    Captured settings;
    char name[kTrackNameBytes] = {};
    bool named = false;
    PendingNotes* pending = nullptr;

    void channel_used(int channel) { channel_mask |= static_cast<uint16_t>(1u << channel); }

    // Completes a note's placeholder: its release velocity and its length up to the position,
    // at most 0xFFFF ticks.
    static void end_note(PackedEvent* p, int32_t pos, uint8_t velocity)
    {
        const int32_t length = std::clamp(pos - packed_position(*p), 0, 0xFFFF);
        p->data1 = kContinuationMark;
        p->position[0] = velocity;
        p->position[1] = static_cast<uint8_t>(length);
        p->position[2] = static_cast<uint8_t>(length >> 8);
        p->status = 0;
        p->data2 = 0;
    }
    // The notes the file never ended last to the track's last event (its end-of-track event).
    void end_pending_notes()
    {
        for (int16_t channel = 0; channel < 16; ++channel)
            for (int16_t note = 0; note < 128; ++note)
                while (PackedEvent* p = pending_note_take(channel, note, *pending)) end_note(p, last, 0);
    }
    void last_position(int32_t pos) { last = pos; }

    bool put(const PackedEvent& r)
    {
        at = put_packed(at, r);
        return at != nullptr && out_of_memory == 0;
    }
    bool record(int32_t pos, uint8_t status, uint8_t data1, uint8_t data2)
    {
        PackedEvent r{};
        r.data1 = data1;
        set_packed_position(r, pos);
        r.status = status;
        r.data2 = data2;
        return put(r);
    }
    void set_name(const std::vector<uint8_t>& text)
    {
        std::memset(name, 0, sizeof name);
        // An empty text names the part with nothing: an empty vector may have no data at all.
        const size_t n = std::min<size_t>(text.size(), kMidiTrackNameChars);
        if (n != 0) std::memcpy(name, text.data(), n);
        named = true;
    }
    bool meta(int32_t pos, int type, std::vector<uint8_t>& data)
    {
        switch (type) {
        case 0x03:
            set_name(data);
            return true;
        case 0x01:
        case 0x05: {
            if (type == 0x01 && !named) set_name(data);
            data.push_back(0);
            at = store_string_event(data.data(), at, pos, static_cast<int32_t>(data.size()) - 1,
                                    static_cast<uint8_t>(type), kLongDataEnd);
            return at != nullptr && out_of_memory == 0;
        }
        case 0x51: {
            if (data.size() < 3) return true;
            const int64_t us = (int64_t{data[0]} << 16) | (data[1] << 8) | data[2];
            if (us == 0) return true;
            const int64_t bpm = 60000000 / us;
            if (bpm < 30 || bpm > 249) return true;
            const int64_t r = 60000000 % us;
            const int64_t f = r == 0 ? 0 : (10000000 / ((us * 1000) / r) + 5) / 10;
            return add_tempo_node(clamp_position(int64_t{pos} + offset), kMapTempo, static_cast<int32_t>(bpm * 1000 + f));
        }
        case 0x58: {
            if (data.size() < 2) return true;
            const int32_t denominator = signature_denominator(data[1]);
            // the value keeps the denominator in its low byte
            if (denominator > 128) return true;
            return add_tempo_node(clamp_position(int64_t{pos} + offset), kMapSignature, data[0] * 256 + denominator);
        }
        default:
            return true;
        }
    }
    bool sysex(int32_t pos, const uint8_t* data, int32_t count)
    {
        // the stored message ends with one 0xF7, whether the file's message had its own or not
        if (count > 0 && data[count - 1] == kSysexEnd) --count;
        at = pack_file_sysex(at, pos, count, data, nullptr, 0xF0, kSysexEnd);
        return at != nullptr && out_of_memory == 0;
    }
    bool escape(int32_t pos, const std::vector<uint8_t>& data)
    {
        // cut after every byte with the top bit set; each piece a message of its own
        size_t from = 0;
        int32_t at_pos = pos;
        for (size_t i = 0; i < data.size(); ++i) {
            if ((data[i] & 0x80) == 0 && i + 1 < data.size()) continue;
            if (!sysex(at_pos, data.data() + from, static_cast<int32_t>(i + 1 - from))) return false;
            from = i + 1;
            at_pos = std::min(at_pos + kEscapePieceSpacing, kLastPartPosition);
        }
        return true;
    }
    bool channel_event(int32_t pos, uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t kind = status & 0xF0;
        const auto channel = static_cast<int16_t>(status & 0x0F);
        auto capture = [](int8_t& slot, uint8_t value) {
            if (slot != kNotCaptured) return false;
            slot = static_cast<int8_t>(value);
            return true;
        };
        switch (kind) {
        case 0x90:
            if (data2 != 0) {
                if (!record(pos, status, data1, data2)) return false;
                PackedEvent placeholder{};
                placeholder.data1 = kContinuationMark;
                set_packed_position(placeholder, pos);
                if (!put(placeholder)) return false;
                pending_note_add(channel, data1, at - 1, *pending);
                return true;
            }
            [[fallthrough]];
        case 0x80: {
            PackedEvent* p = pending_note_take(channel, data1, *pending);
            if (p != nullptr) end_note(p, pos, kind == 0x80 ? data2 : 0);
            return true;
        }
        case 0xC0:
            if (capture(settings.program, data1)) return true;
            return record(pos, status, data1, 0);
        case 0xD0:
            return record(pos, status, data1, 0);
        case 0xB0:
            if (data1 == 0 && capture(settings.bank_msb, data2)) return true;
            if (data1 == 32 && capture(settings.bank_lsb, data2)) return true;
            if (data1 == 7 && capture(settings.volume, data2)) return true;
            if (data1 == 10 && capture(settings.pan, data2)) return true;
            return record(pos, status, data1, data2);
        default:  // 0xA0 polyphonic pressure, 0xE0 pitch bend
            return record(pos, status, data1, data2);
        }
    }
};

int single_channel(uint16_t mask)
{
    if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
    int c = 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++c;
    }
    return c;
}

// An existing track of the part's class, channel and output with no part in the part's
// span, else a new track at the end; null when the arrangement has no room for a track.
TrackRecord* find_track_for_part(int16_t arrangement, TrackRecord* part)
{
    const int64_t from = part->start;
    const int64_t to = from + part->length;
    const auto tracks = static_cast<int16_t>(count_tracks(arrangement) + 1);
    for (int16_t i = 0; i < tracks; ++i) {
        TrackRecord* t = get_track(i, arrangement);
        if (t == nullptr || is_hidden_record(t) || t->track_class != part->track_class ||
            t->channel != part->channel || t->port != part->port)
            continue;
        bool room = true;
        for (TrackRecord* p = t->part_next; p != nullptr && room; p = p->part_next)
            room = int64_t{p->start} + p->length <= from || p->start >= to;
        if (room) return t;
    }
    if (tracks >= kMaxTracks - 1) return nullptr;
    return new_track(part, arrangement, tracks);
}

void give_settings(TrackRecord* r, const Captured& s, bool in_data)
{
    if (captured(s.program)) {
        r->program = s.program;
        if (in_data) r->end_program = s.program;
    }
    if (captured(s.volume)) {
        r->volume = s.volume;
        if (in_data) r->end_volume = s.volume;
    }
    if (captured(s.pan)) r->pan = s.pan;
    if (captured(s.bank_lsb)) {
        r->bank_lsb = s.bank_lsb;
        r->bank_msb = captured(s.bank_msb) ? s.bank_msb : int8_t{-1};
    }
}

// The part's length made to end on a bar line of the arrangement's signatures.
int32_t bar_rounded_length(int16_t arrangement, int32_t start, int32_t length)
{
    if (length < 192) length = 1536;
    const int32_t end = clamp_position(int64_t{start} + length);
    int16_t numerator = 4;
    int16_t denominator = 4;
    const int32_t bar = position_to_bar(arrangement, end, &numerator, &denominator, nullptr);
    if (bar == end) return length;
    if (numerator <= 0 || denominator <= 0) numerator = denominator = 4;
    const int32_t rounded = clamp_position(int64_t{bar} + int64_t{numerator} * kTicksPerWhole / denominator);
    return static_cast<int32_t>(std::max<int64_t>(int64_t{rounded} - start, length));
}

struct ImportFile {
    uint8_t* buffer = nullptr;
    std::vector<uint8_t> scratch;
};
ImportFile* import_file = nullptr;

bool read_exact(void* to, int32_t count) { return read_file_stream(to, count) == count; }
uint32_t smf_be32(const uint8_t* b) { return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]; }
uint16_t smf_be16(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

struct Header {
    int16_t format = 0;
    uint16_t tracks = 0;
    uint16_t division = 0;
};

// Opens the stream on the file opened by open_song_file; false (and the file closed) when the
// file gives no byte.
bool open_midi_stream()
{
    if (open_file_stream(0) != 1) {
        close_file_stream();
        close_song_file();
        fail("the file is empty");
        return false;
    }
    return true;
}

void close_midi_stream()
{
    // A file the import refused has its reason; the stream's own message would be a second one.
    if (!import_error.empty()) file_stream.ok = 1;
    close_file_stream();
    close_song_file();
}

// 1 accepted, 0 refused (format 2, a wrong tag or a short header: no message), -1 damaged.
int read_header(Header& h)
{
    uint8_t b[14];
    if (!read_exact(b, 14)) {
        fail("the file is too short for a MIDI file header");
        return 0;
    }
    if (b[0] != 'M' || b[2] != 'h') {
        fail("the file is not a MIDI file");
        return 0;
    }
    h.format = b[9];
    h.tracks = smf_be16(b + 10);
    h.division = smf_be16(b + 12);
    if (h.format == 2) {
        fail("MIDI files of format 2 are not imported");
        return 0;
    }
    if (h.division == 0) {
        fail("the MIDI file's division is 0");
        return -1;
    }
    return 1;
}

TrackScale scale_of(uint16_t division)
{
    // an SMPTE division is taken as its raw 16-bit value
    if (division % 2 == 0) return {192, division / 2};
    return {384, division};
}

// The first pass: every chunk the import would read, through the same walk. False when the
// file is damaged in a way the import could only read wrongly (import_error says how).
bool check_file(uint8_t* buffer, const Header& h)
{
    ChunkWindow w;
    CheckSink sink;
    std::vector<uint8_t> scratch;
    const TrackScale scale = scale_of(h.division);
    for (uint32_t i = 0; i < h.tracks; ++i) {
        uint8_t ch[8];
        if (!read_exact(ch, 8)) return true;  // the import stops there too
        w.start(buffer, smf_be32(ch + 4));
        const TrackEnd end = walk_track(w, scale, sink, scratch);
        if (end == TrackEnd::Damaged) return false;
        if (end == TrackEnd::ShortRead) return true;
        if (!w.skip(w.left())) return true;
    }
    return true;
}

}  // namespace

const char* midi_import_error() { return import_error.c_str(); }

const uint8_t* read_varlen(const uint8_t* p, const uint8_t* end, uint32_t* value)
{
    uint32_t v = 0;
    while (p < end) {
        const uint8_t b = *p++;
        v = (v << 7) | (b & 0x7Fu);
        if ((b & 0x80) == 0) {
            *value = v;
            return p;
        }
    }
    return nullptr;
}

int32_t signature_denominator(int32_t power)
{
    if (power <= 0) return 1;
    return int32_t{1} << std::min(power, 15);
}

PendingNotes::PendingNotes()
{
    std::fill(std::begin(head), std::end(head), -1);
    std::fill(std::begin(tail), std::end(tail), -1);
}

void pending_note_add(int16_t channel, int16_t note, PackedEvent* record, PendingNotes& slot)
{
    const int key = (channel & 0x0F) * 128 + (note & 0x7F);
    int32_t e = slot.free_entry;
    if (e >= 0) {
        slot.free_entry = slot.entries[static_cast<size_t>(e)].next;
        slot.entries[static_cast<size_t>(e)] = {record, -1};
    } else {
        e = static_cast<int32_t>(slot.entries.size());
        slot.entries.push_back({record, -1});
    }
    if (slot.tail[key] >= 0)
        slot.entries[static_cast<size_t>(slot.tail[key])].next = e;
    else
        slot.head[key] = e;
    slot.tail[key] = e;
}

PackedEvent* pending_note_take(int16_t channel, int16_t note, PendingNotes& slot)
{
    const int key = (channel & 0x0F) * 128 + (note & 0x7F);
    const int32_t e = slot.head[key];
    if (e < 0) return nullptr;
    PendingNotes::Entry& entry = slot.entries[static_cast<size_t>(e)];
    slot.head[key] = entry.next;
    if (entry.next < 0) slot.tail[key] = -1;
    PackedEvent* record = entry.record;
    entry.next = slot.free_entry;
    slot.free_entry = e;
    return record;
}

void relocate_to_song_position()
{
    arrangement_link.locate(arrangement_link.song_position());
    if (arrangement_link.cycle_on() && midi_import_link.set_locators != nullptr)
        midi_import_link.set_locators(arrangement_link.left_locator(), arrangement_link.right_locator());
}

PackedEvent* pack_file_sysex(PackedEvent* at, int32_t position, int32_t count, const uint8_t* bytes, int32_t* total,
                             uint8_t status, uint8_t last_byte)
{
    if (total != nullptr) *total = 0;
    PackedEvent head{};
    set_packed_position(head, position);
    head.status = status;
    head.data2 = 12;
    at = put_packed(at, head);
    uint8_t record[6] = {0xF0, 0, 0, 0, 0, 0};
    int filled = 0;
    auto push = [&](uint8_t b) {
        if (at == nullptr) return;
        record[1 + filled++] = b;
        if (filled < 5) return;
        PackedEvent e;
        std::memcpy(&e, record, sizeof e);
        at = put_packed(at, e);
        std::memset(record + 1, 0, 5);
        filled = 0;
    };
    int32_t taken = 0;
    if (bytes != nullptr) {
        for (; taken < count && at != nullptr; ++taken) push(bytes[taken]);
    } else if (count > 0) {
        std::vector<uint8_t> window(static_cast<size_t>(std::min(count, kMidiWindowBytes)));
        while (taken < count && at != nullptr) {
            const int32_t want = std::min<int32_t>(count - taken, static_cast<int32_t>(window.size()));
            const int32_t got = std::clamp(read_file_stream(window.data(), want), 0, want);
            for (int32_t i = 0; i < got && at != nullptr; ++i) push(window[static_cast<size_t>(i)]);
            taken += got;
            if (got < want) break;
        }
    }
    if (total != nullptr) *total = taken;
    push(last_byte);
    if (filled > 0 && at != nullptr) {
        PackedEvent e;
        std::memcpy(&e, record, sizeof e);
        at = put_packed(at, e);
    }
    return at;
}

PackedEvent* store_string_event(const uint8_t* bytes, PackedEvent* at, int32_t position, int32_t count,
                                uint8_t status, uint8_t end_byte)
{
    PackedEvent head{};
    set_packed_position(head, position);
    head.status = status;
    head.data2 = 12;
    at = put_packed(at, head);
    if (at == nullptr) return nullptr;
    // the first byte and the count bytes after it, then the end byte
    const int32_t total = count + 1;
    for (int32_t i = 0; i <= total; i += 5) {
        uint8_t r[6] = {0xF0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 5; ++k) {
            const int32_t n = i + k;
            r[k + 1] = n < total ? bytes[n] : n == total ? end_byte : 0;
        }
        PackedEvent e;
        std::memcpy(&e, r, sizeof e);
        at = put_packed(at, e);
        if (at == nullptr) return nullptr;
    }
    return at;
}

int16_t finish_tempo_slot(int16_t slot, int16_t arrangement, bool final)
{
    tempo_hint = nullptr;
    EventNode* head = get_edit_list(slot);
    EventNode* tail = get_list_tail(slot);
    if (tempo_install_link.run_edit_function != nullptr) {
        tempo_install_link.run_edit_function(kDeleteEditFunction, slot, 0);
    } else {
        // without the editors' function: of two nodes of one kind at one position the later
        // stays; one walk from the end, remembering the kinds seen at the current position
        bool seen[256] = {};
        int32_t at = 0;
        for (EventNode* n = tail->prev; n != nullptr && n != head;) {
            EventNode* prev = n->prev;
            if (n == tail->prev || n->position != at) {
                std::fill(std::begin(seen), std::end(seen), false);
                at = n->position;
            }
            if (seen[n->status]) {
                unlink_node(n);
                free_event_node(n);
            } else {
                seen[n->status] = true;
            }
            n = prev;
        }
    }
    bool tempo = false;
    bool signature = false;
    for (EventNode* n = head->next; n != tail && n->position <= 0; n = n->next) {
        if (n->position != 0) continue;
        tempo = tempo || n->status == kMapTempo;
        signature = signature || n->status == kMapSignature;
    }
    if (final) {
        EventNode* first = head->next;
        auto add_front = [&](uint8_t kind, int32_t value) {
            EventNode* node = new_event_node();
            if (is_dummy(node)) return false;
            std::memset(static_cast<void*>(node), 0, sizeof *node);
            node->status = kind;
            if (kind == kMapTempo)
                set_node_tempo(*node, value);
            else
                node->value = static_cast<int16_t>(value);
            insert_node_before(first, node);
            return true;
        };
        if (!signature) signature = add_front(kMapSignature, kDefaultSignature);
        if (!tempo) tempo = add_front(kMapTempo, kDefaultTempo);
    }
    if (tempo && signature) install_tempo_map(slot, arrangement);
    if (final) {
        if (midi_import_link.broadcast_command != nullptr) midi_import_link.broadcast_command(kTempoSlotCommand);
        free_edit_slot(slot);
    }
    return 1;
}

int16_t import_midi_track(int32_t chunk_length, int16_t arrangement, int16_t track_index, int32_t scale_target,
                          int32_t scale_divisor, int32_t offset, int16_t format)
{
    if (import_file == nullptr || scale_divisor == 0 || chunk_length < 0) return 0;
    ChunkWindow w;
    if (!w.start(import_file->buffer, chunk_length)) return 0;

    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data == nullptr || out_of_memory != 0) {
        fail("the song memory is full");
        return 0;
    }
    PendingNotes pending;
    ImportSink sink;
    sink.at = data;
    sink.offset = offset;
    sink.pending = &pending;
    if (format == 0) {
        Captured& s = sink.settings;
        s.program = s.bank_msb = s.bank_lsb = s.volume = s.pan = kCaptureTaken;
    }
    const TrackScale scale{scale_target, scale_divisor};
    TrackEnd end = walk_track(w, scale, sink, import_file->scratch);
    // the next chunk starts after whatever follows the end-of-track event
    if (end == TrackEnd::Done && !w.skip(w.left())) end = TrackEnd::ShortRead;
    sink.end_pending_notes();
    PackedEvent end_record{};
    set_end_record(end_record);
    const bool stored = end != TrackEnd::NoMemory && sink.put(end_record);
    if (!stored || end == TrackEnd::Damaged) {
        if (!stored) fail("the song memory is full");
        free_packed_data(block_of_record(data));
        return 0;
    }
    if (track_index == -1 && sink.channel_mask == 0) {
        free_packed_data(block_of_record(data));
        return end == TrackEnd::ShortRead ? 0 : 1;
    }

    TrackRecord* part = alloc_track();
    if (part == nullptr || is_dummy(part) || out_of_memory != 0) {
        free_packed_data(block_of_record(data));
        fail("the song memory is full");
        return 0;
    }
    *part = track_template;
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    std::memset(part->name, 0, kTrackNameBytes);
    if (sink.named)
        std::memcpy(part->name, sink.name, kMidiTrackNameChars);
    else
        std::strncpy(part->name, get_message_text(kTextUntitledTrack), kMidiTrackNameChars);
    part->data = data;
    part->start = offset;
    part->length = bar_rounded_length(arrangement, offset, sink.last);
    part->track_number = std::max<int16_t>(track_index, 0);
    part->arrangement = static_cast<uint8_t>(arrangement);
    part->track_class = kTrackClassMidi;
    const int channel = single_channel(sink.channel_mask);
    part->channel = static_cast<int8_t>(channel);
    int colour = 0;
    if (channel == 9)
        colour = 7;
    else if (captured(sink.settings.program))
        colour = (sink.settings.program / 16) % 8;
    else
        colour = channel & 7;
    part->colour = static_cast<uint8_t>(colour == 7 && channel != 9 ? 0 : colour);
    scan_part_end(part, false);

    TrackRecord* track = find_track_for_part(arrangement, part);
    if (track == nullptr || !set_part_track(part, arrangement, track->track_number, part->start)) {
        free_packed_data(block_of_record(data));
        free_track_record(part);
        fail("the arrangement has no room for another track");
        return 0;
    }
    renumber_tracks(arrangement);

    if (track_index == 0 && tempo_slot >= 0) finish_tempo_slot(tempo_slot, arrangement, false);

    if (import_running) {
        if (midi_import_link.begin_arrangement_undo != nullptr) midi_import_link.begin_arrangement_undo("");
        TrackRecord* own_track = part->part_back;
        while (own_track != nullptr && own_track->part_back != nullptr) own_track = own_track->part_back;
        if (format == 0 && channel < 0 && sink.channel_mask != 0 && midi_import_link.split_track_by_channel != nullptr &&
            own_track != nullptr) {
            const int32_t left = arrangement_link.left_locator();
            const int32_t right = arrangement_link.right_locator();
            if (midi_import_link.set_locators != nullptr)
                midi_import_link.set_locators(part->start, clamp_position(int64_t{part->start} + part->length));
            own_track->channel = 0;
            const int16_t split = midi_import_link.split_track_by_channel(own_track);
            if (midi_import_link.set_locators != nullptr) midi_import_link.set_locators(left, right);
            // the imported part goes only when its events live on in the new tracks
            if (split != 0) {
                delete_part(part, arrangement);
                import_running = false;
            }
        } else {
            TrackRecord* element = part->part_back;
            TrackRecord* old_next = part->part_next;
            if (midi_import_link.split_part_at_gaps != nullptr) midi_import_link.split_part_at_gaps(part);
            TrackRecord* first = element->part_next;
            if (first == nullptr || first == old_next) {
                give_settings(element, sink.settings, false);
            } else {
                give_settings(first, sink.settings, true);
                TrackRecord* second = first->part_next;
                if (second != nullptr && second != old_next) give_settings(second, sink.settings, true);
            }
        }
    }
    return end == TrackEnd::ShortRead ? 0 : 1;
}

int16_t read_midi_file(int16_t arrangement)
{
    import_error.clear();
    import_running = true;
    if (arrangement < 0 || arrangement >= kSongArrangements) {
        fail("no such arrangement");
        return 0;
    }
    if (open_song_file(false, 0) != 1) return 0;
    auto* buffer = static_cast<uint8_t*>(Malloc(kMidiBufferBytes));
    if (buffer == nullptr) {
        close_song_file();
        arrangement_link.show_warning(get_message_text(kTextNoImportBuffer));
        fail("no memory for the import buffer");
        return 0;
    }
    if (midi_import_link.begin_wait != nullptr) midi_import_link.begin_wait();
    auto give_up = [&](bool open) {
        Mfree(buffer);
        if (midi_import_link.end_wait != nullptr) midi_import_link.end_wait();
        if (open) close_midi_stream();
        return int16_t{0};
    };
    if (!open_midi_stream()) return give_up(false);
    Header h;
    const int accepted = read_header(h);
    // the whole file is checked before anything in the song changes
    const bool sound = accepted == 1 && check_file(buffer, h);
    close_midi_stream();
    if (!sound) return give_up(false);
    if (open_song_file(false, 0) != 1 || !open_midi_stream()) return give_up(false);
    uint8_t skipped[14];
    if (!read_exact(skipped, 14)) return give_up(true);

    // the tempo slot first: without it nothing is changed
    const bool into_current = arrangement == current_arrangement && head_of_arrangement(arrangement) != nullptr;
    int16_t slot = -1;
    if (into_current) {
        slot = tempo_map_to_slot(arrangement);
    } else {
        slot = 1;
        if (alloc_edit_slot(&slot) == nullptr) slot = -1;
    }
    if (slot < 0) {
        fail("the song memory is full");
        return give_up(true);
    }
    int32_t offset = 0;
    if (into_current) {
        offset = arrangement_link.left_locator();
    } else {
        // an arrangement that exists keeps its parts: the file's parts join them
        if (head_of_arrangement(arrangement) == nullptr && !create_arrangement(arrangement)) {
            free_edit_slot(slot);
            fail("the song memory is full");
            return give_up(true);
        }
        if (midi_import_link.set_file_name != nullptr && arrangement_table.names[arrangement] != nullptr) {
            char name[13] = {};
            std::memcpy(name, arrangement_table.names[arrangement], 12);
            midi_import_link.set_file_name(name);
        }
    }
    if (midi_import_link.clip_clear != nullptr) midi_import_link.clip_clear(0);
    tempo_slot = slot;

    ImportFile file;
    file.buffer = buffer;
    import_file = &file;
    const TrackScale scale = scale_of(h.division);
    for (uint32_t i = 0; i < h.tracks; ++i) {
        uint8_t ch[8];
        if (!read_exact(ch, 8)) break;
        const int16_t index = h.format == 0 ? int16_t{0} : static_cast<int16_t>(static_cast<int32_t>(i) - 1);
        const uint32_t length = smf_be32(ch + 4);
        if (length > 0x7FFFFFFFu) break;
        if (!import_midi_track(static_cast<int32_t>(length), arrangement, std::min<int32_t>(index, 0x7FFF),
                               static_cast<int32_t>(scale.target), static_cast<int32_t>(scale.divisor), offset, h.format))
            break;
    }
    import_file = nullptr;
    Mfree(buffer);
    if (midi_import_link.end_wait != nullptr) midi_import_link.end_wait();
    close_midi_stream();

    renumber_tracks(arrangement);
    if (into_current) relocate_to_song_position();
    align_signatures_to_bars(slot);
    finish_tempo_slot(slot, arrangement, true);
    tempo_slot = -1;
    master_track_switch = 1;
    if (midi_import_link.set_master_track_flags != nullptr) midi_import_link.set_master_track_flags(kMasterTrackFromFile);
    if (tempo_install_link.set_tempo_mode != nullptr && arrangement_table.tempo_maps[arrangement] != nullptr)
        tempo_install_link.set_tempo_mode(1, reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[arrangement]));
    return 1;
}
