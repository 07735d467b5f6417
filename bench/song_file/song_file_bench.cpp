// A song of 16 arrangements, each of 4 tracks with 4 parts of 15,625 events (1,000,000 events,
// about 6 MB on disk), saved with save_song and loaded with load_song. Saving is measured
// against the floor: writing the same bytes through FFileStream in pieces of the song stream's
// buffer size (a plain write of a new file; ours includes the temporary file and its rename).
// Loading is measured against a record parser: it reads the same file through FFileStream in
// the same pieces, walks its records (header, settings block with the program names and the
// chunk section, then each arrangement section: track and part records with their extension
// records and event blocks, groups, tempo map, companion, kept blocks, layout, score block and
// data records), turns each record's big-endian fields and each event's position to machine
// order as ours does, and makes one heap object per record and per event block. Both release
// the song read before. The parser's counts of tracks, parts, blocks and events must be those
// of the song load_song made. bytes_per_second is the file's size per iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "framework/core/file_stream.h"
#include "platform/base/files.h"
#include "song/files/arrangement_section.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/model/record_pool.h"
#include "song/files/record_converters.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"

namespace {

// The slots filled by Song. The counting in count_song still walks all kArrangements slots, and
// peer::read_song reads kSongArrangements sections, so slots left empty must cost them nothing but
// a null test or an empty section header.
constexpr int kArrangementsUsed = 16;
constexpr int kTracks = 4;
constexpr int kPartsPerTrack = 4;
constexpr int kEvents = 1000000;
// Integer division: 1,000,000 / (16 * 4 * 4) is 3906.25, kept as 3906, so the 256 parts hold
// 999,936 events in all.
constexpr int kEventsPerPart = kEvents / (kArrangementsUsed * kTracks * kPartsPerTrack);

// Two files, so that the floor benchmark can remove and rewrite its own without touching the song
// that the load benchmarks read.
const std::string song_path = plat::fs::temp_folder() + "lumisel-song-file-bench.all";
const std::string floor_path = plat::fs::temp_folder() + "lumisel-song-file-bench-floor.all";

// Takes a record from track_pool and links it in just before the slot's tail, so records stand in
// the order of the calls. The slot must already have its head and tail from new_arrangement, since
// the walk starts at the head and the insertion goes through tail->prev.
TrackRecord* add_record(int16_t slot, bool part, int16_t track, int32_t start)
{
    auto* r = static_cast<TrackRecord*>(pool_alloc(track_pool));
    *r = track_template;
    // The template was copied whole, pointers too, so the links and data must be cleared. A record
    // whose data stays null counts as a track in count_song; give_events sets data and last_block
    // for a part.
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->data = nullptr;
    r->last_block = nullptr;
    r->extensions = nullptr;
    r->track_number = track;
    r->start = start;
    // A part spans its notes exactly: 3906 * 12 = 46,872 ticks, which is also the distance between
    // the starts of neighbouring parts on a track.
    r->length = part ? kEventsPerPart * 12 : 0;
    r->track_class = kTrackClassMidi;
    r->arrangement = uint8_t(slot);
    std::snprintf(r->name, kTrackNameBytes, "%s %d", part ? "Part" : "Track", track);
    // The tail is the one record without a next, which makes it the end mark for this walk and for
    // count_song.
    TrackRecord* tail = arrangement_table.heads[slot];
    while (tail->next != nullptr) tail = tail->next;
    r->prev = tail->prev;
    r->next = tail;
    tail->prev->next = r;
    tail->prev = r;
    return r;
}

// Notes every 12 ticks and the end record, in as many blocks as they need.
void give_events(TrackRecord* part, int events)
{
    // The payload is cleared before it is filled, because the end record below sets only its
    // position and takes its other bytes from the cleared block.
    EventBlock* first = alloc_event_blocks(kPurposePartData);
    clear_block_payload(first);
    EventBlock* block = first;
    int at = 0;
    // Runs to i == events inclusive: the extra pass writes the end record. The block test comes
    // first, so when the notes fill a block exactly the end record gets a block of its own.
    for (int i = 0; i <= events; ++i, ++at) {
        if (at == kEventsPerBlock) {
            block = next_event_block(block);
            clear_block_payload(block);
            at = 0;
        }
        PackedEvent& e = reinterpret_cast<PackedEvent*>(block->payload)[at];
        if (i == events) {
            set_packed_position(e, kEndOfPart);
        } else {
            // Values stay in the range of MIDI data bytes: notes 36 to 95 and velocities 1 to 127,
            // never 0, which would mean a note-off. The clear top bit of data1 also marks the
            // record as an event and not a continuation. The last note of a part, i = 3905, gets
            // note 41 at tick 46,860.
            e.status = uint8_t(0x90 | (i & 15));
            e.data1 = uint8_t(36 + i % 60);
            e.data2 = uint8_t(1 + i % 127);
            set_packed_position(e, i * 12);
        }
    }
    part->data = reinterpret_cast<PackedEvent*>(first->payload);
    part->last_block = block;
}

int32_t quiet_space(const char*) { return 0x7FFFFFFF; }

// What both readers of the file must agree on; BM_LoadPeer compares the two with the defaulted
// operator==, so a field added here joins the check.
struct Counts {
    int64_t tracks = 0, parts = 0, blocks = 0, events = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

// Of the song in memory.
Counts count_song()
{
    Counts c;
    for (int16_t slot = 0; slot < kArrangements; ++slot) {
        const TrackRecord* head = arrangement_table.heads[slot];
        if (head == nullptr) continue;
        // Starts after the head and stops at the record without a next, so neither sentinel is
        // counted.
        for (const TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
            if (r->data == nullptr) {
                ++c.tracks;
                continue;
            }
            ++c.parts;
            bool ended = false;
            // Counts blocks up to and including the one with the end record, as peer::read_blocks
            // stops there too. The tests for null and dummy_block end the walk of a chain that has
            // no end record.
            for (EventBlock* b = block_of_payload(r->data); b != nullptr && b != &dummy_block && !ended; b = b->forward) {
                ++c.blocks;
                const auto* e = reinterpret_cast<const PackedEvent*>(b->payload);
                for (int i = 0; i < kEventsPerBlock && !ended; ++i) {
                    // A set top bit in the first byte marks a continuation. It is neither an event
                    // nor has a position to test, so it is passed over before the comparison with
                    // kEndOfPart.
                    if ((e[i].data1 & 0x80) != 0) continue;
                    ended = packed_position(e[i]) == kEndOfPart;
                    if (!ended) ++c.events;
                }
            }
        }
    }
    return c;
}

// ---- the peer: a record parser of the same file ----
namespace peer {

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Each byte is widened before its shift: a byte of 0x80 or more shifted by 24 as a plain int would
// reach the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The file through FFileStream in pieces of the song stream's buffer size.
class Reader {
public:
    explicit Reader(const char* path) : buffer_(kFileStreamBufferSize) { ok_ = file_.open(path, FFileStream::kRead, false); }
    // Copies what the buffer holds and refills as often as needed, so a request may cross pieces
    // or be longer than one. On false, part of the target may already be written and the bytes
    // taken are gone.
    bool get(void* to, size_t count)
    {
        auto* out = static_cast<uint8_t*>(to);
        while (count > 0) {
            if (at_ == end_ && !refill()) return false;
            const size_t step = std::min(count, end_ - at_);
            std::memcpy(out, buffer_.data() + at_, step);
            at_ += step;
            out += step;
            count -= step;
        }
        return true;
    }
    // The next bytes without taking them; count is at most a piece.
    bool peek(uint8_t* to, size_t count)
    {
        // Too few bytes left: the rest moves to the front and one read fills the space behind it.
        // With 2 bytes left and 4 asked for, those 2 land at offsets 0 and 1 and the file
        // continues at offset 2. If the read brings too little, the leftover bytes remain for the
        // next get.
        if (end_ - at_ < count) {
            std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
            end_ -= at_;
            at_ = 0;
            const int32_t n = ok_ ? file_.readBytes(buffer_.data() + end_, int32_t(buffer_.size() - end_)) : 0;
            end_ += size_t(std::max(n, 0));
            if (end_ < count) return false;
        }
        std::memcpy(to, buffer_.data() + at_, count);
        return true;
    }
    bool skip(size_t count)
    {
        uint8_t scrap[256];
        // Reads into scrap in steps, for example 256, 256 and 88 for a count of 600, so skipped
        // bytes still pass through the stream and cost their reading.
        for (; count > 0; count -= std::min(count, sizeof scrap))
            if (!get(scrap, std::min(count, sizeof scrap))) return false;
        return true;
    }
    bool ok() const { return ok_; }

private:
    // Overwrites the whole buffer, so get calls it only when at_ has reached end_. A short read is
    // accepted; the end of the file or a failed read clears ok_ for good, and later calls no
    // longer ask the file.
    bool refill()
    {
        const int32_t n = ok_ ? file_.readBytes(buffer_.data(), kFileStreamBufferSize) : 0;
        if (n <= 0) return ok_ = false;
        at_ = 0;
        end_ = size_t(n);
        return true;
    }

    FFileStream file_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, end_ = 0;
    bool ok_ = false;
};

struct Block {
    PackedEvent events[kEventsPerBlock];
};

// The fields of a 96-byte image in machine order, with what follows it in the file. For parts and
// data records, group serves as the greatest number of event blocks to read. Extensions and blocks
// are held by pointer to give each its own heap object.
struct Record {
    uint8_t flags = 0;
    int16_t group = 0, saved_track = 0, track_number = 0;
    int32_t start = 0, length = 0;
    char name[kTrackNameBytes] = {};
    bool part = false;
    std::vector<std::unique_ptr<std::array<uint8_t, 96>>> extensions;
    std::vector<std::unique_ptr<Block>> blocks;
};

struct Section {
    std::vector<std::unique_ptr<Record>> records;
    // Holds group headers and their members alike, in file order: a header, then its members, then
    // the next header.
    std::vector<std::unique_ptr<std::array<uint8_t, 16>>> group_records;
    std::vector<std::unique_ptr<std::array<uint8_t, kPayloadBytes>>> raw;  // tempo map, companion, kept, score
    std::unique_ptr<std::array<uint8_t, kStoredLayoutBytes>> layout;
    std::vector<std::unique_ptr<Record>> data_records;
};

struct Song {
    std::vector<std::unique_ptr<std::array<uint8_t, 12>>> program_names;
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> settings;  // the fixed records after the chunk section
    std::vector<std::unique_ptr<Section>> sections;
};

// An event block's events in machine order: positions little-endian, a continuation's words
// as the event it continues asks.
bool read_block(Reader& in, Block& b, uint8_t& nibble, int& continuations, bool& ended)
{
    // nibble, continuations and ended belong to the caller because an event at the end of one
    // block may have its continuations at the start of the next.
    if (!in.get(b.events, sizeof b.events)) return false;
    for (PackedEvent& e : b.events) {
        auto* r = reinterpret_cast<uint8_t*>(&e);
        // An event: the high nibble of its status is kept to decide how its continuations are
        // turned. Swapping the outer two of the three position bytes reverses them, so 300, stored
        // as 00 01 2C, becomes 2C 01 00. This must come before packed_position, which expects
        // machine order.
        if ((r[0] & 0x80) == 0) {
            nibble = uint8_t(r[4] >> 4);
            continuations = 0;
            std::swap(r[1], r[3]);
            ended = ended || packed_position(e) == kEndOfPart;
            continue;
        }
        // The count stops at 255; only the values 1 and 2 are tested below.
        if (continuations < 255) ++continuations;
        // After an event of nibble 9 only the first continuation has a word to turn. After nibble
        // 8 the first two have one at bytes 2 and 3, and the second has another at bytes 4 and 5.
        // Continuations of other events stay as read.
        if ((nibble == 8 && continuations <= 2) || (nibble == 9 && continuations == 1)) std::swap(r[2], r[3]);
        if (nibble == 8 && continuations == 2) std::swap(r[4], r[5]);
    }
    return true;
}

// Blocks until the one with the end record, at most `count`.
bool read_blocks(Reader& in, Record& r, int32_t count)
{
    // Fresh for each record but kept across its blocks. A count of 0 reads nothing and succeeds;
    // when the end record comes early, the remaining count is ignored and the stream stands right
    // after that block.
    uint8_t nibble = 0;
    int continuations = 0;
    bool ended = false;
    for (int32_t i = 0; i < count && !ended; ++i) {
        r.blocks.push_back(std::make_unique<Block>());
        if (!read_block(in, *r.blocks.back(), nibble, continuations, ended)) return false;
    }
    return true;
}

bool read_record(Reader& in, std::unique_ptr<Record>& out, uint8_t image[96])
{
    if (!in.get(image, 96)) return false;
    out = std::make_unique<Record>();
    Record& r = *out;
    // Stored link words serve only as yes or no: a nonzero part_back makes the record a part. The
    // image stays with the caller, which still needs the extension word from it.
    r.part = be32(image + track_image::part_back) != 0;
    r.start = int32_t(be32(image + track_image::start));
    r.length = int32_t(be32(image + track_image::length));
    r.group = int16_t(be16(image + track_image::group));
    r.saved_track = int16_t(be16(image + track_image::saved_track));
    // This field is put together low byte first, unlike its big-endian neighbours.
    r.track_number = int16_t(image[track_image::track_number] | image[track_image::track_number + 1] << 8);
    r.flags = image[track_image::flags];
    std::memcpy(r.name, image + track_image::name, kTrackNameBytes);
    return true;
}

bool read_section(Reader& in, Section& s)
{
    uint8_t header[kSectionHeaderBytes];
    if (!in.get(header, sizeof header)) return false;
    const int32_t records = be16(header), members = be16(header + 2), tempo = be16(header + 6);
    const int32_t version = header[16], kept = header[17], data_records = header[18];
    // An empty slot is stored as its header alone, so nothing more may be read here or the next
    // section would start at the wrong byte. Its layout pointer stays null.
    if (records == 0 && be16(header + 4) + tempo + kept == 0) return true;
    uint8_t image[96];
    for (int32_t i = 0; i < records; ++i) {
        s.records.emplace_back();
        if (!read_record(in, s.records.back(), image)) return false;
        Record& r = *s.records.back();
        // The record's extension word tells whether one extension follows, and the first word of
        // each extension tells the same of the next. All of them come before the event blocks.
        for (bool more = be32(image + track_image::extensions) != 0; more;) {
            r.extensions.push_back(std::make_unique<std::array<uint8_t, 96>>());
            if (!in.get(r.extensions.back()->data(), 96)) return false;
            more = be32(r.extensions.back()->data()) != 0;
        }
        // Only a part with neither flag has blocks of its own in the stream. Reading blocks for
        // another record would swallow the records after it.
        if (r.part && (r.flags & (kRecordSharesData | kRecordGroupPart)) == 0 && r.group >= 0 && !read_blocks(in, r, r.group))
            return false;
    }
    // members is the total over all groups, not the number of groups: with 5, a group of 2 and a
    // group of 3 end the loop. Each group has a 16-byte header with its member count at byte 12,
    // then 14 bytes that are dropped, then 16 bytes per member.
    for (int32_t read = 0; read < members;) {
        s.group_records.push_back(std::make_unique<std::array<uint8_t, 16>>());
        if (!in.get(s.group_records.back()->data(), 16) || !in.skip(14)) return false;
        const int32_t count = be16(s.group_records.back()->data() + 12);
        for (int32_t m = 0; m < count; ++m) {
            s.group_records.push_back(std::make_unique<std::array<uint8_t, 16>>());
            if (!in.get(s.group_records.back()->data(), 16)) return false;
        }
        read += count;  // a group without members reads on until the file ends, as ours does
    }
    auto raw = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            s.raw.push_back(std::make_unique<std::array<uint8_t, kPayloadBytes>>());
            if (!in.get(s.raw.back()->data(), kPayloadBytes)) return false;
        }
        return true;
    };
    // Three runs of equal-sized payloads read in one go: a tempo count of 1 with no kept blocks
    // makes two reads. They are stored as raw bytes.
    if (!raw(tempo + 1 + kept)) return false;  // the tempo map, the companion, the kept blocks
    s.layout = std::make_unique<std::array<uint8_t, kStoredLayoutBytes>>();
    if (!in.get(s.layout->data(), kStoredLayoutBytes)) return false;
    // The score block can only be looked for once the layout is in, since the layout's word at
    // byte 188 tells whether it follows.
    if (version > 7 && be32(s.layout->data() + 188) != 0 && !raw(1)) return false;
    // Sections of version 11 or lower have no data records, whatever the header byte holds. Here a
    // negative block count is taken as 0, and the record's flags are not consulted.
    for (int32_t i = 0; version > 11 && i < data_records; ++i) {
        s.data_records.emplace_back();
        if (!read_record(in, s.data_records.back(), image) || !read_blocks(in, *s.data_records.back(), std::max<int16_t>(s.data_records.back()->group, 0)))
            return false;
    }
    return true;
}

bool read_song(const char* path, Song& song)
{
    Reader in(path);
    uint8_t words[8];
    if (!in.ok() || !in.get(words, 8)) return false;
    // The length is checked against kLongestSongHeader before the skip, so a file of another kind
    // is refused without being read through.
    const uint32_t header_bytes = be32(words);
    if (header_bytes > uint32_t(kLongestSongHeader) || !in.skip(header_bytes)) return false;
    // click, synchronisation, reserved and song options, then the program names to their end record
    if (!in.skip(kClickSettingsBytes + kSyncRecordBytes + kReservedOptionBytes + kSongOptionsBytes)) return false;
    for (;;) {
        auto entry = std::make_unique<std::array<uint8_t, 12>>();
        if (!in.get(entry->data(), 12)) return false;
        if (std::memcmp(entry->data(), kProgramNamesEnd, sizeof kProgramNamesEnd) == 0) break;
        song.program_names.push_back(std::move(entry));
    }
    for (;;) {
        uint8_t chunk[kSongChunkHeaderSize];
        if (!in.get(chunk, sizeof chunk)) return false;
        if (be32(chunk) == chunk_tag("S000")) break;
        // The 16-bit count times the 32-bit size is worked out in 64 bits, where it cannot
        // overflow, and a negative or too large product is refused before memory is taken for it.
        // A body of 0 adds an empty chunk and reads nothing.
        const int64_t body = int64_t(int16_t(be16(chunk + 4))) * int32_t(be32(chunk + 6));
        if (body < 0 || body > kLargestChunkBody) return false;
        song.chunks.emplace_back(size_t(body));
        if (!in.get(song.chunks.back().data(), size_t(body))) return false;
    }
    song.settings.resize(size_t(kStoredTransportBytes + 16 + kRecordSlotBytes + kThruNotesBytes + kReservedSettingsBytes +
                                kThruControllersBytes + kThruMapBytes + kThruBlockBytes + kGrooveDefinitionBytes));
    if (!in.get(song.settings.data(), song.settings.size())) return false;
    uint8_t mark[4];
    // This block is optional. Peeking leaves the four bytes in the stream: with a mark they are
    // skipped as part of the block, without one they are the start of the first section's header.
    if (in.peek(mark, 4) && (be32(mark) == kScoreSettingsMarks[0] || be32(mark) == kScoreSettingsMarks[1]) &&
        !in.skip(kScoreSettingsBytes))
        return false;
    for (int16_t slot = 0; slot < kSongArrangements; ++slot) {
        song.sections.push_back(std::make_unique<Section>());
        if (!read_section(in, *song.sections.back())) return false;
    }
    return true;
}

// Applies the rules of count_song to the parsed records, so the two results can be compared.
// Blocks need no test for the end, as read_blocks stored none past it.
Counts count(const Song& song)
{
    Counts c;
    for (const auto& s : song.sections)
        for (const auto& r : s->records) {
            if (!r->part) {
                ++c.tracks;
                continue;
            }
            ++c.parts;
            c.blocks += int64_t(r->blocks.size());
            bool ended = false;
            for (const auto& b : r->blocks)
                for (const PackedEvent& e : b->events) {
                    if (ended || (e.data1 & 0x80) != 0) continue;
                    ended = packed_position(e) == kEndOfPart;
                    if (!ended) ++c.events;
                }
        }
    return c;
}

}  // namespace peer

struct Song {
    Song()
    {
        // The callbacks must be in place before save_song and load_song run below. They answer at
        // once with fixed values, so no pass waits for a reply.
        set_song_file_shell({[](int) { return std::string(); }, [](int) { return std::string(); }, [](const char*) {},
                             [](const char*, const char*, const char*) { return 1; }, quiet_space});
        init_block_manager();
        reset_song_settings();
        for (int16_t slot = 0; slot < kArrangementsUsed; ++slot) {
            new_arrangement(slot);
            // All tracks go in before the first part, which gives the list head, 4 tracks, 16
            // parts, tail. The parts of a track start at 0, 46,872, 93,744 and 140,616;
            // link_parts_to_tracks runs once they are all there.
            for (int16_t t = 0; t < kTracks; ++t) add_record(slot, false, t, 0);
            for (int16_t t = 0; t < kTracks; ++t)
                for (int p = 0; p < kPartsPerTrack; ++p)
                    give_events(add_record(slot, true, t, p * kEventsPerPart * 12), kEventsPerPart);
            link_parts_to_tracks(slot, kSectionFormat);
        }
        std::strcpy(song_file_path, song_path.c_str());
        ok = save_song() == 1;
        FFileStream in;
        if (in.open(song_path.c_str(), FFileStream::kRead, false)) {
            // The saved bytes are kept for BM_SaveFloor to write, and their number is the size per
            // iteration that all four benchmarks report.
            bytes.resize(size_t(in.fileSize()));
            ok = ok && in.readBytes(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size());
            in.close();
        }
        // the counts of the song as load_song makes it, and as the peer reads the file
        ok = ok && load_song(true) == 1;
        // Counted after the load, so these are the figures of the song read back from the file and
        // not of the one built above.
        ours = count_song();
        peer::Song parsed;
        peer_ok = peer::read_song(song_path.c_str(), parsed);
        theirs = peer::count(parsed);
    }
    bool ok = false;
    bool peer_ok = false;
    Counts ours, theirs;
    std::vector<uint8_t> bytes;  // the song file
};

// The song as built has 64 tracks, 256 parts and 999,936 events; other figures in the output mean
// that a different song was measured.
void put_counts(benchmark::State& state, const Counts& c)
{
    state.counters["tracks"] = double(c.tracks);
    state.counters["parts"] = double(c.parts);
    state.counters["blocks"] = double(c.blocks);
    state.counters["events"] = double(c.events);
}

// Built on the first call and shared from then on. Each benchmark calls it ahead of its timed
// loop, so building, saving and the first load stay out of the times even though the library runs
// a benchmark function more than once.
Song& song()
{
    static Song s;
    return s;
}

void BM_SaveOurs(benchmark::State& state)
{
    Song& s = song();
    if (!s.ok) state.SkipWithError("the song could not be saved");
    for (auto _ : state) {
        std::strcpy(song_file_path, song_path.c_str());
        if (save_song() != 1) state.SkipWithError("save_song failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

void BM_SaveFloor(benchmark::State& state)
{
    Song& s = song();
    for (auto _ : state) {
        FFileStream out;
        // Inside the timed loop, so every pass creates a new file instead of writing over the last
        // one; the removal and the close are part of the measured floor.
        plat::fs::remove_file(floor_path);
        if (!out.open(floor_path.c_str(), FFileStream::kWrite, true)) state.SkipWithError("no file");
        for (size_t at = 0; at < s.bytes.size(); at += kFileStreamBufferSize) {
            // The last piece is whatever remains, so the file gets exactly the bytes of the saved
            // song.
            const int32_t n = int32_t(std::min<size_t>(kFileStreamBufferSize, s.bytes.size() - at));
            out.writeBytes(s.bytes.data() + at, n);
        }
        out.close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

void BM_LoadOurs(benchmark::State& state)
{
    Song& s = song();
    if (!s.ok) state.SkipWithError("the song could not be saved and loaded");
    for (auto _ : state) {
        std::strcpy(song_file_path, song_path.c_str());
        if (load_song(true) != 1) state.SkipWithError("load_song failed");
    }
    put_counts(state, s.ours);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

void BM_LoadPeer(benchmark::State& state)
{
    Song& s = song();
    // Without equal counts the two load times would be for different work, so the benchmark
    // reports an error instead of a ratio. A refused file is told apart from one read differently.
    if (!s.peer_ok) state.SkipWithError("the record parser refused the file");
    else if (!(s.theirs == s.ours)) state.SkipWithError("the record parser read other counts than load_song");
    // An empty song to begin with. From the second pass on, the assignment in the loop destroys a
    // full one, so the release of its heap objects is timed along with the parsing.
    auto parsed = std::make_unique<peer::Song>();
    for (auto _ : state) {
        // the song read before goes, as ours releases the earlier song
        parsed = std::make_unique<peer::Song>();
        if (!peer::read_song(song_path.c_str(), *parsed)) state.SkipWithError("the record parser failed");
        benchmark::DoNotOptimize(parsed.get());
    }
    put_counts(state, s.theirs);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

}  // namespace

// The name before the slash pairs each benchmark with its counterpart. Each gets its data through
// song(), so one can be run alone by a filter, in whatever order.
BENCHMARK(BM_SaveOurs)->Name("song_save/ours_save_song")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFloor)->Name("song_save/ffilestream_write")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOurs)->Name("song_load/ours_load_song")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPeer)->Name("song_load/record_parser")->Unit(benchmark::kMillisecond);
