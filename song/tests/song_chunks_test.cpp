// The chunk section: the handler table, dispatch by tag, the built-in kinds, damaged input
// and the writer's round trip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "platform/base/files.h"
#include "song/files/byte_order.h"
#include "song/files/file_stream.h"
#include "services/memory.h"
#include "song/files/song_chunks.h"
#include "song_fixture.h"

namespace {


// Gives the lowest bytes of v, highest first: be(0x0102, 2) is 01 02.
std::string be(uint32_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += char(v >> (8 * i));
    return s;
}
// The header takes 10 bytes: four of tag, two of count and four of size, where size is that of one
// record. The body is not checked against count times size, and the tests for damaged input rely
// on that.
std::string chunk(const char* tag, int16_t count, int32_t size, const std::string& body = "")
{
    return std::string(tag, 4) + be(uint16_t(count), 2) + be(uint32_t(size), 4) + body;
}
const std::string end_chunk = chunk("S000", 0, 0);

// What a test handler received.
struct Received {
    int16_t version, index;
    std::string bytes;
    // What current_chunk_handler answered during the call. Outside a dispatch it answers null.
    ChunkHandler* current;
};
// Global because the handlers are plain functions with no object to store into. The fixture
// empties it before each test.
std::vector<Received> received;
// Copies the bytes, since the buffer is reused for the next record.
int record_read(int16_t version, int16_t index, uint8_t* buffer, int32_t size)
{
    received.push_back({version, index, std::string(reinterpret_cast<char*>(buffer), size_t(size)),
                        current_chunk_handler()});
    return 1;
}
// The writer's first question to a handler: how many records there are and how large. It then asks
// fill_records for each, giving "abcde" and "bcdef".
int two_records(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = 2;
    *size = 5;
    return 0;
}
int fill_records(int16_t index, uint8_t* buffer, int32_t size)
{
    for (int32_t i = 0; i < size; ++i) buffer[i] = uint8_t('a' + index + i);
    return 1;
}

// Owners with storage of their own, so the built-in kinds have somewhere to go.
struct Targets {
    uint8_t drum_map[kDrumMapSize] = {};
    uint8_t drum_settings[kDrumSettingsSize] = {};
    uint16_t drum_flags = 0;
    uint8_t colours[kVelocityColoursSize] = {};
    GMSetupRecord gm = {};
    // The owners hand this out as a PageSetup pointer, so a plain byte array needs its alignment
    // raised.
    alignas(4) uint8_t page[kPageRecordSize] = {};
    uint8_t shortcuts[48] = {};  // the score blocks
    uint8_t prefs[142] = {};
    uint8_t score[304] = {};
    int score_resets = 0;
    uint32_t input_mask = 0;
    int resets = 0, rebuilds = 0, palette_updates = 0;
    std::vector<std::string> inactive_calls;  // "port.sub=0/1"
    // Indexed by marker number; the locator chunk uses 2 to 8.
    int32_t markers[9] = {};
};
// The owner callbacks capture nothing, so they find the current test's storage through this
// pointer.
Targets* t = nullptr;

struct Port {
    const char* name;
    int16_t subs;
};
// The index is the port number. With 3, 2 and 1 sub-ports, a wrong count or a wrong port shows in
// the results.
const Port ports[] = {{"Alpha", 3}, {"Beta", 2}, {"Gamma", 1}};

}  // namespace

// Connects the chunk code's global owners to plain storage in this object, and gives each test a
// temporary folder and an empty handler table. Tests that need the built-in handlers from the
// table register them themselves.
class SongChunks : public SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-chunks-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host = pattern;
        windows = plat::fs::temp_folder() + std::filesystem::path(host).filename().string();
        set_song_file_shell(quiet_song_file_shell());
        std::strcpy(song_file_path, (windows + "\\chunks.set").c_str());
        // Starts with an empty table, because several tests depend on which slot a handler gets.
        for (ChunkHandler*& h : chunk_handler_table) h = nullptr;
        received.clear();
        targets = Targets{};
        // Must come before install_owners, which takes the addresses of the storage through t.
        t = &targets;
        install_owners();
    }
    void TearDown() override
    {
        close_file_stream();
        close_song_file();
        set_song_file_shell({});
        // The globals stop pointing into this object while it still exists.
        reset_song_chunk_owners();
        marker_service = MarkerService{};
        for (ChunkHandler*& h : chunk_handler_table) h = nullptr;
        t = nullptr;
        std::filesystem::remove_all(host);
        SongTest::TearDown();
    }
    static void install_owners()
    {
        SongChunkOwners& o = song_chunk_owners;
        o.drum_map = t->drum_map;
        o.drum_settings = t->drum_settings;
        o.drum_flags = &t->drum_flags;
        o.reset_drum_map = [] {
            // A value the tests do not store themselves, so a reset map can be told from a loaded
            // one.
            std::memset(t->drum_map, 0xDD, kDrumMapSize);
            ++t->resets;
        };
        o.rebuild_drum_lookup = [] { ++t->rebuilds; };
        // Starting from -1 this gives 0, 1, 2 and then -1 again, which ends the walk.
        o.next_port = [](int16_t p) { return int16_t(p + 1 < 3 ? p + 1 : -1); };
        o.port_name = [](int16_t p, bool) { return std::string(ports[p].name); };
        o.sub_ports = [](int16_t p, bool) { return ports[p].subs; };
        // Four bits per port: sub-port 1 of Beta is bit 4 * 1 + 1 = 5.
        o.input_mask_bit = [](int16_t p, int16_t s) { return int32_t(1) << (4 * p + s); };
        o.set_output_inactive = [](int16_t p, int16_t s, bool inactive) {
            t->inactive_calls.push_back(std::to_string(p) + "." + std::to_string(s) + "=" + (inactive ? "1" : "0"));
        };
        // Only Beta's second sub-port counts as inactive, so a written section holds exactly one
        // port that is off.
        o.output_inactive = [](int16_t p, int16_t s) { return p == 1 && s == 1; };
        o.input_mask = &t->input_mask;
        o.velocity_colours = t->colours;
        o.update_event_palette = [] { ++t->palette_updates; };
        o.gm_setup = &t->gm;
        o.page_setup = reinterpret_cast<PageSetup*>(t->page);
        // Blocks are numbered from 1. For another number the answer is null and the size is left
        // alone.
        o.score_block = [](int16_t block, int32_t* size) -> uint8_t* {
            uint8_t* blocks[3] = {t->shortcuts, t->prefs, t->score};
            const int32_t sizes[3] = {48, 142, 304};
            if (block < 1 || block > 3) return nullptr;
            *size = sizes[block - 1];
            return blocks[block - 1];
        };
        o.reset_score_block = [](int16_t block) {
            // Only the score block gets visible defaults; resets of the others are merely counted.
            if (block == 3) std::memset(t->score, 0xEE, sizeof t->score);
            ++t->score_resets;
        };
        marker_service.get_marker = [](int16_t m) { return t->markers[m]; };
        marker_service.set_marker = [](int16_t m, int32_t at) { t->markers[m] = at; };
    }
    void put(const std::string& bytes) const { std::ofstream(host + "/chunks.set", std::ios::binary) << bytes; }
    std::string contents() const
    {
        std::ifstream in(host + "/chunks.set", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads a section from bytes; answers what read_song_chunks answered and leaves in `after`
    // what the stream still held.
    int16_t read(const std::string& bytes, std::string* after = nullptr)
    {
        put(bytes);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // function has one to give.
        EXPECT_EQ(open_song_file(false, 0), 1);
        EXPECT_EQ(open_file_stream(0), 1);
        const int16_t r = read_song_chunks();
        // Drains the stream byte by byte before it is closed, so a test can see exactly where
        // reading stopped.
        if (after != nullptr) {
            after->clear();
            char c;
            while (read_file_stream(&c, 1) == 1) *after += c;
        }
        close_file_stream();
        close_song_file();
        return r;
    }
    std::string write(int16_t kind)
    {
        EXPECT_EQ(open_song_file(true, 0), 1);
        EXPECT_EQ(open_file_stream(1), 1);
        EXPECT_EQ(write_song_chunks(kind), 1);
        // Stream and file are closed before contents opens the file by its host path.
        close_file_stream();
        close_song_file();
        return contents();
    }
    std::string host, windows;
    Targets targets;
};

TEST_F(SongChunks, TableRegistersOncePerTagAndHoldsThirtyTwo)
{
    std::vector<ChunkHandler> handlers(33);
    // The last character is the lowest byte of a tag, so adding 256 moves on the one before it: i
    // = 32 gives "Q032".
    for (size_t i = 0; i < handlers.size(); ++i)
        handlers[i] = {chunk_tag("Q000") + uint32_t(i / 10) * 256 + uint32_t(i % 10), 1, nullptr, nullptr, record_read};
    ChunkHandler same_tag = handlers[0];
    // The answers are 0 for registered, 1 for a tag already present and -1 for a full table.
    EXPECT_EQ(register_chunk_handler(&handlers[0]), 0);
    EXPECT_EQ(register_chunk_handler(&handlers[0]), 1);
    EXPECT_EQ(register_chunk_handler(&same_tag), 1);
    for (size_t i = 1; i < 32; ++i) EXPECT_EQ(register_chunk_handler(&handlers[i]), 0) << i;
    // 32 handlers are in, so there is no slot for the 33rd.
    EXPECT_EQ(register_chunk_handler(&handlers[32]), -1);
    // same_tag itself was never stored; the slot is found by comparing tags, not addresses.
    EXPECT_EQ(unregister_chunk_handler(&same_tag), 0);  // found by its tag
    EXPECT_EQ(chunk_handler_table[0], nullptr);
    EXPECT_EQ(unregister_chunk_handler(&same_tag), -1);
    EXPECT_EQ(register_chunk_handler(&handlers[32]), 0);
    EXPECT_EQ(chunk_handler_table[0], &handlers[32]);  // the first empty slot
}

TEST_F(SongChunks, DispatchGoesByTheFirstTwoCharactersToTheLowestSlot)
{
    ChunkHandler v1{chunk_tag("QZ01"), 1, nullptr, nullptr, record_read};
    ChunkHandler v7{chunk_tag("QZ07"), 7, nullptr, nullptr, record_read};
    ASSERT_EQ(register_chunk_handler(&v1), 0);
    ASSERT_EQ(register_chunk_handler(&v7), 0);
    std::string after;
    // No handler is registered for "QZ42", yet its first two characters match, and the last two
    // become the version, 42. "QZ07" also goes to v1, which sits in the lower slot, although v7
    // has that very tag.
    EXPECT_EQ(read(chunk("QZ42", 2, 3, "abcdef") + chunk("QZ07", 1, 1, "g") + end_chunk + "tail", &after), 1);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].version, 42);
    EXPECT_EQ(received[1].index, 1);
    EXPECT_EQ(received[1].bytes, "def");
    EXPECT_EQ(received[2].version, 7);
    for (const Received& r : received) EXPECT_EQ(r.current, &v1);
    // The handler is current only while its chunk is being dispatched.
    EXPECT_EQ(current_chunk_handler(), nullptr);
    EXPECT_EQ(after, "tail");  // nothing after the end chunk is read
}

TEST_F(SongChunks, DispatchAnswersTakenOrNoneAndReadsBigRecordsThroughAnExactTemporary)
{
    static std::vector<const uint8_t*> buffers;
    buffers.clear();
    // Notes the address of each buffer it is given, which later shows whether the caller's buffer
    // or a temporary was used.
    ChunkHandler gm{chunk_tag("GM01"), 1, nullptr, nullptr, [](int16_t version, int16_t index, uint8_t* b, int32_t size) {
                        buffers.push_back(b);
                        return record_read(version, index, b, size);
                    }};
    ASSERT_EQ(register_chunk_handler(&gm), 0);
    // Body bytes after the header the dispatcher is given, and what the stream holds after.
    const auto dispatch = [this](const SongChunkHeader& h, const std::string& body, int32_t buffer_size) {
        // The T marks the byte after the chunk. Reading it next proves that the dispatcher took
        // neither too little nor too much.
        put(body + "T");
        EXPECT_EQ(open_song_file(false, 0), 1);
        EXPECT_EQ(open_file_stream(0), 1);
        // At least one byte, so that data() points at real storage even for a size of 0.
        std::vector<uint8_t> buffer(size_t(std::max(buffer_size, 1)));
        const int16_t r = dispatch_song_chunk(h, buffer.data(), buffer_size);
        char c = 0;
        EXPECT_EQ(read_file_stream(&c, 1), 1);
        EXPECT_EQ(c, 'T') << "the chunk's bytes are consumed, no more";
        close_file_stream();
        close_song_file();
        // The vector is gone once this returns. The address serves only for comparison and must
        // not be read through.
        return std::pair{r, static_cast<const uint8_t*>(buffer.data())};
    };
    auto [taken, caller] = dispatch({chunk_tag("GM10"), 1, 3}, "abc", 64);
    EXPECT_EQ(taken, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].version, 10);
    EXPECT_EQ(received[0].current, &gm);
    // A record of 3 bytes fits the 64 offered, so the caller's own buffer is used.
    EXPECT_EQ(buffers[0], caller);
    EXPECT_EQ(current_chunk_handler(), nullptr);

    received.clear();
    EXPECT_EQ(dispatch({chunk_tag("GM10"), 0, 3}, "", 64).first, 0) << "count 0 is taken";
    EXPECT_TRUE(received.empty());
    // Nobody takes this tag, but its 2 * 2 = 4 bytes are still read past; the T check inside
    // dispatch depends on it.
    EXPECT_EQ(dispatch({chunk_tag("XY10"), 2, 2}, "abcd", 64).first, -1);
    EXPECT_TRUE(received.empty());

    const std::string big = "0123456789";
    // Records of 5 bytes do not fit a buffer of 4.
    auto [big_taken, small] = dispatch({chunk_tag("GM02"), 2, 5}, big, 4);
    EXPECT_EQ(big_taken, 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].bytes, "01234");
    EXPECT_EQ(received[1].bytes, "56789");
    EXPECT_NE(buffers.back(), small) << "through a temporary";
    // Index 0 belongs to the first dispatch, and the chunk with count 0 added nothing, so 1 and 2
    // are the two large records.
    EXPECT_EQ(buffers[1], buffers[2]) << "one temporary for all records";
    // The handler lives on this test's stack, so the table must not keep its address.
    unregister_chunk_handler(&gm);
}

TEST_F(SongChunks, UnknownChunkIsSkippedExactly)
{
    ChunkHandler h{chunk_tag("QZ01"), 1, nullptr, nullptr, record_read};
    register_chunk_handler(&h);
    std::string body(30, 'x');
    // 3 * 10 bytes have to be skipped before "QZ01" lines up. The last header promises 25 bytes
    // where only one follows, and the section still answers 1.
    EXPECT_EQ(read(chunk("ZZ42", 3, 10, body) + chunk("QZ01", 1, 2, "ok") + chunk("D000", 5, 5) + "T"), 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, "ok");
    // A record larger than the work buffer is skipped in pieces as well.
    received.clear();
    EXPECT_EQ(read(chunk("ZZ00", 2, 5000, std::string(10000, 'y')) + chunk("QZ01", 1, 2, "ok") + end_chunk), 1);
    ASSERT_EQ(received.size(), 1u);
}

TEST_F(SongChunks, LargeRecordComesWholeThroughItsOwnBuffer)
{
    ChunkHandler h{chunk_tag("QZ01"), 1, nullptr, nullptr, record_read};
    register_chunk_handler(&h);
    std::string body(5000, '\0');
    // The pattern repeats only every 256 bytes, so pieces put together in the wrong place would
    // show.
    for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7);
    EXPECT_EQ(read(chunk("QZ01", 1, 5000, body) + end_chunk), 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, body);
}

TEST_F(SongChunks, DrumMapVersionsAndRecordSizes)
{
    // A background value that reveals which bytes an entry has overwritten.
    std::memset(t->drum_map, 0x11, kDrumMapSize);
    // Version 5: entries replace, no reset or rebuild; a short entry copies only its bytes.
    EXPECT_EQ(read(chunk("D105", 3, 10, std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c')) +
                   end_chunk),
              1);
    // The sum is 0 only if neither callback has run.
    EXPECT_EQ(t->resets + t->rebuilds, 0);
    EXPECT_EQ(t->drum_flags, 0);
    EXPECT_EQ(t->drum_map[24], 'b');
    // Entries lie 24 bytes apart. The second one has 10 bytes from the file, 24 to 33, and byte 34
    // keeps its old value.
    EXPECT_EQ(t->drum_map[24 + 9], 'b');
    EXPECT_EQ(t->drum_map[24 + 10], 0x11);
    EXPECT_EQ(t->drum_map[48], 'c');
    // Version 2: reset, a whole map of 5000 bytes (only 1536 kept), rebuild and flag.
    std::string whole(5000, 'w');
    EXPECT_EQ(read(chunk("D102", 1, 5000, whole) + chunk("D200", 1, 64, std::string(64, 's')) + end_chunk), 1);
    EXPECT_EQ(t->resets, 1);
    EXPECT_EQ(t->rebuilds, 1);
    EXPECT_EQ(t->drum_flags, kDrumMapLoadedFlag);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->drum_map), kDrumMapSize), std::string(kDrumMapSize, 'w'));
    EXPECT_EQ(t->drum_settings[63], 's');  // the chunk after the large record was found
    // "D201" is read and dropped.
    EXPECT_EQ(read(chunk("D201", 1, 64, std::string(64, 'z')) + end_chunk), 1);
    // The 's' comes from the "D200" chunk read before; a 'z' would mean that version 1 had been
    // stored.
    EXPECT_EQ(t->drum_settings[0], 's');
}

TEST_F(SongChunks, WidePortActivationNumbersBitsAcrossThePortsFound)
{
    // Record 1 (outputs): Alpha has 3 sub-ports (bits 0-2), Beta continues at bit 3.
    // Entries: Beta's checksum first is fine; the bits follow the order of the entries found.
    auto entry = [](const char* name, uint32_t mask) {
        // A port is recognised by the sum of its name's characters, cut to eight bits: "Alpha"
        // adds up to 486, which leaves 230.
        uint8_t sum = 0;
        for (const char* c = name; *c != 0; ++c) sum = uint8_t(sum + uint8_t(*c));
        return be(sum, 4) + be(mask, 4);
    };
    // "Nobody" matches no port and so uses up no bits. Alpha has bits 0 to 2 and Beta 3 and 4,
    // which makes 0b10000 Beta's second sub-port.
    std::string outputs = entry("Alpha", 0b101) + entry("Nobody", 0xFFFFFFFF) + entry("Beta", 0b10000);
    outputs += std::string(size_t(16 * 8) - outputs.size(), '\0');  // checksum 0 matches no port
    std::string inputs = entry("Beta", 0b01) + std::string(15 * 8, '\0');
    EXPECT_EQ(read(chunk("M600", 2, 128, inputs + outputs) + end_chunk), 1);
    // A set bit means active, so each flag here is the reverse of its bit: 0b101 gives 0, 1, 0 for
    // Alpha, and Beta has bit 3 clear and bit 4 set. Gamma is not in the list and gets no call.
    const std::vector<std::string> expected = {"0.0=0", "0.1=1", "0.2=0", "1.0=1", "1.1=0"};
    EXPECT_EQ(t->inactive_calls, expected);
    // Inputs: Beta's sub-port 1 (bit 1, clear) loses its mask bit 1 << 5.
    EXPECT_EQ(t->input_mask, kAllInputsButClock & ~(1u << 5));
}

TEST_F(SongChunks, NarrowPortActivationUsesEachPortsOwnByte)
{
    // In this older form an entry is two bytes, mask then checksum. Each port's bits start again
    // from 0, so Beta's first sub-port is bit 0 and not bit 3.
    auto entry = [](const char* name, uint8_t mask) {
        uint8_t sum = 0;
        for (const char* c = name; *c != 0; ++c) sum = uint8_t(sum + uint8_t(*c));
        return std::string(1, char(mask)) + std::string(1, char(sum));
    };
    std::string outputs = entry("Alpha", 0b010) + entry("Beta", 0b01);
    outputs += std::string(32 - outputs.size(), '\0');
    EXPECT_EQ(read(chunk("M100", 2, 32, std::string(32, '\0') + outputs) + end_chunk), 1);
    const std::vector<std::string> expected = {"0.0=1", "0.1=0", "0.2=1", "1.0=0", "1.1=1"};
    EXPECT_EQ(t->inactive_calls, expected);
}

TEST_F(SongChunks, SectionsCutShortStopWithoutHangingAndChangeNothingHalfRead)
{
    ChunkHandler h{chunk_tag("QZ01"), 1, two_records, fill_records, record_read};
    register_chunk_handler(&h);
    std::memset(t->drum_map, 'm', kDrumMapSize);
    // One whole section is written while the map holds 'm'; each round below reads a shorter piece
    // of it.
    const std::string section = write(kChunkFileSettings);
    // The drum map is the first chunk, so its record ends at 10 + 1536.
    const size_t drum_end = 10 + kDrumMapSize;
    // The cuts fall inside the first header, right after it, one byte into the map, one byte short
    // of its end, and seven bytes before the end of the section.
    for (size_t cut : {size_t(4), size_t(10), size_t(11), drum_end - 1, section.size() - 7}) {
        SCOPED_TRACE(cut);
        std::memset(t->drum_map, 'o', kDrumMapSize);
        received.clear();
        EXPECT_EQ(read(section.substr(0, cut)), 1);
        // The map changes only when its record arrived whole; otherwise the 'o' set before reading
        // is still there.
        EXPECT_EQ(t->drum_map[0], cut >= drum_end ? 'm' : 'o');
        for (const Received& r : received) EXPECT_EQ(r.bytes.size(), 5u);  // no record cut short
    }
    // A size that overruns the file: no record given, no huge buffer asked for.
    received.clear();
    EXPECT_EQ(read(chunk("QZ01", 1, 0x7FFFFFFF, "abc")), 1);
    EXPECT_EQ(read(chunk("QZ01", 3, 100000, "abc")), 1);
    // The chunk promises 3 * 2 = 6 bytes and has 5.
    EXPECT_EQ(read(chunk("QZ01", 3, 2, "aabbc")), 1);  // whole records before the cut are not given either
    // A negative size yields no record, and the valid chunk behind it is not delivered either.
    EXPECT_EQ(read(chunk("QZ01", 2, -5, "abc") + chunk("QZ01", 1, 1, "x") + end_chunk), 1);
    EXPECT_TRUE(received.empty());
}

TEST_F(SongChunks, NoWorkBufferReadsNothing)
{
    ChunkHandler h{chunk_tag("QZ01"), 1, nullptr, nullptr, record_read};
    register_chunk_handler(&h);
    put(chunk("QZ01", 1, 1, "x") + end_chunk);
    ASSERT_EQ(open_song_file(false, 0), 1);
    ASSERT_EQ(open_file_stream(0), 1);
    // Set only after file and stream are open, so that the allocation that fails is the one made
    // by read_song_chunks.
    FailingAllocator::budget = 0;
    EXPECT_EQ(read_song_chunks(), 0);
    // Lifts the limit again before the fixture cleans up.
    FailingAllocator::budget = -1;
    EXPECT_TRUE(received.empty());
}

TEST_F(SongChunks, LocatorMarkersAreCappedOnWritingAndSizeChecked)
{
    // The fixture emptied the table, and the locator chunk is written only when its handler is
    // registered.
    register_song_chunk_handlers();
    for (int m = 2; m <= 8; ++m) t->markers[m] = m * 1000;
    t->markers[8] = 0x7FFFFFFF;
    const std::string section = write(kChunkFileSettings);
    const size_t at = section.find("K100");
    ASSERT_NE(at, std::string::npos);
    // One record of nine 32-bit markers, 9 * 4 = 36 bytes.
    EXPECT_EQ(section.substr(at + 4, 6), be(1, 2) + be(36, 4));
    // Marker 8 lies 8 * 4 = 32 bytes into the record, after the 10-byte header. The bytes read as
    // 0x7FFFFFFD, two below the value that was set.
    EXPECT_EQ(section.substr(at + 10 + 32, 4), std::string("\xFD\xFF\xFF\x7F", 4));  // machine order, capped
    for (int32_t& m : t->markers) m = -1;
    EXPECT_EQ(read(section), 1);
    EXPECT_EQ(t->markers[2], 2000);
    EXPECT_EQ(t->markers[8], 0x7FFFFFFD);
    // Markers below 2 are left alone when reading, so the -1 is still there.
    EXPECT_EQ(t->markers[0], -1);
    for (int32_t& m : t->markers) m = -1;
    // 32 bytes is one marker short of the expected 36, so the record is dropped as a whole.
    EXPECT_EQ(read(chunk("K100", 1, 32, std::string(32, '\1')) + end_chunk), 1);  // ignored
    EXPECT_EQ(t->markers[2], -1);
}

TEST_F(SongChunks, WrittenSectionsReadBackToTheSameBytes)
{
    register_song_chunk_handlers();
    ChunkHandler h{chunk_tag("QZ01"), 1, two_records, fill_records, record_read};
    register_chunk_handler(&h);
    // Each block gets its own pattern, so data that landed in the wrong block would not compare
    // equal.
    for (int i = 0; i < kDrumMapSize; ++i) t->drum_map[i] = uint8_t(i * 3);
    for (int i = 0; i < kDrumSettingsSize; ++i) t->drum_settings[i] = uint8_t(i + 1);
    for (int i = 0; i < kVelocityColoursSize; ++i) t->colours[i] = uint8_t(200 - i);
    std::memset(&t->gm, 0x42, sizeof t->gm);
    for (int i = 0; i < kPageRecordSize; ++i) t->page[i] = uint8_t(i * 11);
    for (int i = 0; i < 48; ++i) t->shortcuts[i] = uint8_t(i ^ 0x5A);
    for (int i = 0; i < 142; ++i) t->prefs[i] = uint8_t(i * 7);
    t->prefs[141] = 0;  // always 0 after reading
    for (int i = 0; i < 304; ++i) t->score[i] = uint8_t(i ^ 0xA5);
    for (int m = 2; m <= 8; ++m) t->markers[m] = m * 96;
    t->input_mask = kAllInputsButClock & ~(1u << 4);  // Beta's sub-port 0 off
    for (int16_t kind : {kChunkFileSettings, kChunkFileDrumMap, kChunkFileMix}) {
        SCOPED_TRACE(kind);
        const std::string first = write(kind);
        // The storage is cleared after this copy, so whatever matches later must have come from
        // the file. Assigning through t keeps the addresses that the owners hold.
        const Targets saved = *t;
        *t = Targets{};
        received.clear();
        EXPECT_EQ(read(first), 1);
        // A mix file has no drum chunks, just as a drum map file has no GM setup.
        if (kind != kChunkFileMix) {
            EXPECT_EQ(std::memcmp(t->drum_map, saved.drum_map, kDrumMapSize), 0);
            EXPECT_EQ(std::memcmp(t->drum_settings, saved.drum_settings, kDrumSettingsSize), 0);
        }
        if (kind == kChunkFileSettings) {
            EXPECT_EQ(std::memcmp(t->colours, saved.colours, kVelocityColoursSize), 0);
            EXPECT_EQ(std::memcmp(t->page, saved.page, kPageRecordSize), 0);
            EXPECT_EQ(std::memcmp(t->shortcuts, saved.shortcuts, 48), 0);
            EXPECT_EQ(std::memcmp(t->prefs, saved.prefs, 142), 0);
            EXPECT_EQ(std::memcmp(t->score, saved.score, 304), 0);
            EXPECT_EQ(t->input_mask, saved.input_mask);
            // Every sub-port is reported, and only the one that output_inactive names is off.
            const std::vector<std::string> outputs = {"0.0=0", "0.1=0", "0.2=0", "1.0=0", "1.1=1", "2.0=0"};
            EXPECT_EQ(t->inactive_calls, outputs);
            EXPECT_EQ(received.size(), 2u);
        }
        if (kind != kChunkFileDrumMap) { EXPECT_EQ(std::memcmp(&t->gm, &saved.gm, sizeof t->gm), 0); }
        // Writing again from the state just read must give the same file. Afterwards the saved
        // values go back in, as the next kind needs the fields that this one did not restore.
        EXPECT_EQ(write(kind), first);
        *t = saved;
    }
}

TEST_F(SongChunks, AudioAndGrooveKindsGoToTheirReadersOrOnward)
{
    static std::vector<std::string> taken;
    taken.clear();
    SongChunkOwners& o = song_chunk_owners;
    o.read_audio_chunk = [](const SongChunkHeader& h, int16_t version) {
        // Records the last character of the tag as a number: '1' is 49.
        taken.push_back("audio " + std::to_string(h.tag & 0xFF) + " " + std::to_string(version));
        return false;  // declines every chunk
    };
    o.read_old_audio_chunk = [](const SongChunkHeader& h, int16_t version) {
        // A reader that takes a chunk must consume its whole body, count times size; otherwise the
        // next header would be looked for in the wrong place.
        std::string bytes(size_t(h.count * h.size), '\0');
        read_file_stream(bytes.data(), int32_t(bytes.size()));
        taken.push_back("old " + std::to_string(version) + " " + bytes);
        return true;
    };
    o.read_groove_parts = [](int32_t size) {
        // Gets only the size and reads that many bytes itself.
        std::string bytes(size_t(size), '\0');
        read_file_stream(bytes.data(), size);
        taken.push_back("groove " + bytes);
    };
    ChunkHandler a3{chunk_tag("A301"), 1, nullptr, nullptr, record_read};
    register_chunk_handler(&a3);
    std::string after;
    EXPECT_EQ(read(chunk("A101", 1, 2, "o1") + chunk("A102", 1, 2, "s2") + chunk("A305", 1, 2, "h3") +
                       chunk("B100", 2, 2, "sksk") + chunk("GR00", 9, 0) + chunk("GR00", 0, 3, "grv") + end_chunk +
                       "T",
                   &after),
              1);
    // After the audio reader declines, version 1 goes to the old reader, while "A102" and "B100"
    // find no taker and are skipped. Of the two "GR00" chunks only the one with a size reaches the
    // groove reader, even though its count is 0.
    const std::vector<std::string> expected = {"audio 49 1", "old 1 o1",   "audio 50 2",
                                               "audio 53 5", "audio 48 0", "groove grv"};
    EXPECT_EQ(taken, expected);
    ASSERT_EQ(received.size(), 1u);  // the declined "A305" went to the registered "A3" handler
    EXPECT_EQ(received[0].bytes, "h3");
    EXPECT_EQ(received[0].version, 5);
    EXPECT_EQ(after, "T");
}

TEST_F(SongChunks, FontsPagesScoresAndColoursTakeOnlyWhatTheirRecordsHold)
{
    static std::vector<std::string> fonts;
    static int16_t made = -1;
    fonts.clear();
    made = -1;
    song_chunk_owners.remake_fonts = [](int16_t count) { made = count; };
    song_chunk_owners.set_font = [](int16_t i, const uint8_t* e) {
        fonts.push_back(std::to_string(i) + ":" + std::to_string(le16(e)) + std::string(reinterpret_cast<const char*>(e + 2), 3));
    };
    std::string font_records;
    // Each record is 2 + 3 + 31 + 4 = 40 bytes; the X's at the end are more than a font entry
    // needs.
    for (int i = 0; i < 6; ++i) font_records += be(uint32_t(0x0100 + i), 2) + "abc" + std::string(31, '\0') + "XXXX";
    std::memset(t->page, 0x77, kPageRecordSize);
    std::memset(t->score, 0x66, sizeof t->score);
    std::memset(t->colours, 0x55, kVelocityColoursSize);
    EXPECT_EQ(read(chunk("F100", 6, 40, font_records) + chunk("P201", 1, 18, std::string(18, '\1')) +
                       chunk("N300", 2, 60, std::string(60, 's') + std::string(60, 'u')) +
                       chunk("C100", 5, 12, "--" + std::string(10, 'c')) + chunk("GM10", 9, 3, "gmx") + end_chunk),
              1);
    EXPECT_EQ(made, 6);
    // 0x0100 + 4 is 260, so the number was swapped from its stored order before the callback saw
    // it.
    const std::vector<std::string> expected = {"4:260abc", "5:261abc"};  // the first four are fixed
    EXPECT_EQ(fonts, expected);
    EXPECT_EQ(t->page[0], 0x77);  // version 1: reset only (no owner reset here), record not taken
    // record 0 after the block's defaults; the second record is read and dropped
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->score), 60), std::string(60, 's'));
    // The default value and not the earlier 0x66: the reset came first, and the 60 bytes were
    // copied over it.
    EXPECT_EQ(t->score[60], 0xEE);
    EXPECT_EQ(t->score_resets, 1);
    // The first two of the 12 bytes, the dashes, are not colours, which leaves ten for indexes 0
    // to 9.
    EXPECT_EQ(t->colours[9], 'c');   // a short colour record copies its bytes only
    EXPECT_EQ(t->colours[10], 0x55);
    EXPECT_EQ(t->palette_updates, 1);
    // Only the three bytes of the record are stored; the fourth keeps its zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&t->gm), 4), std::string("gmx\0", 4));
    // Version 0 takes record 0 through the page converter.
    EXPECT_EQ(read(chunk("P200", 2, 18, std::string("\x12\x34", 2) + std::string(34, '\0')) + end_chunk), 1);
    // The sum of both bytes is the same in either order, so the check holds on any machine.
    EXPECT_EQ(t->page[0] + t->page[1], 0x12 + 0x34);  // in the page record's own byte order
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->page) + 2, 16), std::string(16, '\0'));
}

namespace {

// The printing service's part of "P200": defaults before the record, the printer after it.
std::vector<std::string> page_calls;

TEST_F(SongChunks, ThePageSetupRoundTripsAndThePrinterFollowsTheRecordRead)
{
    page_calls.clear();
    // Fills in values that differ from those written below, so a default left standing after a
    // full read would be noticed.
    song_chunk_owners.page_setup_defaults = [](PageSetup* p) {
        page_calls.push_back("defaults");
        *p = PageSetup{2100, 2970, 100, 100, 100, 100, 1, 0};
    };
    song_chunk_owners.update_printer_setup = [](int16_t use_current) {
        page_calls.push_back("printer " + std::to_string(use_current));
    };
    // Refers to the fixture's own page bytes, so clearing it also clears what the reader will
    // fill.
    PageSetup& page = *song_chunk_owners.page_setup;
    // Includes a negative margin, to show that the sign survives the conversion.
    page = PageSetup{850, 1100, 39, 40, -5, 1234, 0, 77};
    const PageSetup written = page;
    const std::string bytes = write(kChunkFileSettings);
    page = PageSetup{};
    ASSERT_EQ(read(bytes), 1);
    EXPECT_EQ(std::memcmp(&page, &written, sizeof page), 0);
    // The order is part of the check: defaults before the record is stored, the printer once and
    // after it.
    EXPECT_EQ(page_calls, (std::vector<std::string>{"defaults", "printer 1"}));
    // a record cut short keeps the defaults past its end
    page_calls.clear();
    ASSERT_EQ(read(chunk("P200", 1, 4, std::string("\x08\x98\x0B\xB8", 4)) + end_chunk), 1);
    // The four bytes in the file reach only the start of the page record, so the margins and the
    // units must be those set by the defaults callback.
    EXPECT_EQ(page.margin_left, 100);
    EXPECT_EQ(page.units, 1);
    EXPECT_EQ(page_calls, (std::vector<std::string>{"defaults", "printer 1"}));
}

}  // namespace
