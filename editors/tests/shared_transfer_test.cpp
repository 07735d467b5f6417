// The transfer of a shared arrangement: the module's channel, the data blocks and the check
// of blocks received from a partner.

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "editors/arrangement/shared_associations.h"
#include "editors/arrangement/shared_transfer.h"
#include "editors/tests/sharing_fixture.h"
#include "services/memory.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace {

// Takes a part's data through the transfer and back: make_data_block packs events, a tempo map or
// settings into one run of bytes, check_data_block validates such bytes, events_from_block
// rebuilds packed data from them, and receive_data_block hangs the result on a raw data
// association. The first tests cover the message channel, with a test module that logs what it is
// sent. The last ones cover the temp files that carry pool and settings images, where selection
// and song path must come back unchanged. The logs and links are globals, so the fixtures clear or
// restore them around a test.
struct Sent {
    int32_t kind;
    int16_t code;
    SharingMessage record;
};
std::vector<Sent> sent;
// The record is logged by value before the id is written, so the log keeps what the sender passed
// while 77 shows up only in the caller's record.
int32_t test_module(int32_t kind, int16_t code, SharingMessage* record)
{
    sent.push_back({kind, code, *record});
    record->id = 77;
    return 1;
}

class SharedTransfer : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        // The base fixture marks arrangement 0 as shared; the mark comes off before tracks are
        // added, so the tests build their parts in an unshared arrangement.
        list->shared_arrangement = kNoSharedArrangement;
        add_tracks(2);
        sent.clear();
    }
    // Not called from SetUp, because some tests need the state in which no module answers.
    static void with_module() { use_module(test_module); }
    // A block made of the part's events, as a partner would send it.
    static std::vector<uint8_t> block_of(TrackRecord* part)
    {
        int32_t size = 0;
        uint8_t* block = make_data_block(association_list, part->data, &size, part);
        // An ASSERT cannot be used in a function that returns a value, so a null block is only
        // recorded as a failure here and the function runs on.
        EXPECT_NE(block, nullptr);
        std::vector<uint8_t> bytes(block, block + size);
        // The block belongs to the caller of make_data_block; the bytes are copied out first so
        // that tests can damage and resize them freely.
        Mfree(block);
        return bytes;
    }
    // Overwrites four bytes in the host's byte order, without a bounds check. The header's fields
    // lie at 0 tag, 4 kind, 8 version, 12 header size, 16 payload size and 20 appended size; the
    // payload starts at 24.
    static void put32(std::vector<uint8_t>& bytes, int offset, int32_t value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
};

TEST_F(SharedTransfer, WithoutAModuleNothingIsSent)
{
    SharingMessage record{};
    EXPECT_EQ(send_to_sharing_module(kMessageConnection, kCodeReset, &record), -1);
    with_module();
    // The id is set on the association list and not in the record, so the 12 the module sees must
    // have been filled in by the send.
    association_list->connection_id = 12;
    EXPECT_EQ(send_to_sharing_module(kMessageConnection, kCodeTempo, &record), 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record.connection, 12);
    EXPECT_EQ(record.id, 77) << "the module's answer stays in the record";
}

TEST_F(SharedTransfer, HandlesHoldOnlyForTheMessage)
{
    int a = 0, b = 0;
    const uint32_t ha = sharing_handle(&a);
    const uint32_t hb = sharing_handle(&b);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(sharing_handle(&a), ha);
    EXPECT_EQ(sharing_handle_pointer(hb), &b);
    EXPECT_EQ(sharing_handle(nullptr), 0u);
    SharingMessage record{};
    // No module is installed in this test, yet the send still ends the life of the handles given
    // out before it. A handle has to be turned back into its pointer before that.
    send_to_sharing_module(kMessageConnection, kCodeReset, &record);
    EXPECT_EQ(sharing_handle_pointer(ha), nullptr);
    EXPECT_EQ(sharing_handle_pointer(0), nullptr);
}

TEST_F(SharedTransfer, ABlockCarriesEveryPayloadOfTheChainAndComesBackWhole)
{
    std::vector<TestEvent> notes;
    for (int i = 0; i < 40; ++i)   // more than one block
        notes.push_back({i * 24, 0x90, uint8_t(40 + i), 100});
    TrackRecord* part = add_part(0, 0, 0, 1536, notes);
    std::vector<uint8_t> bytes = block_of(part);
    DataBlockHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.tag, kBlockTag);
    EXPECT_EQ(bytes[3], 'L') << "the tag's first character is its most significant byte";
    EXPECT_EQ(h.kind, kBlockMidi);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.header_size, 24);
    // The payload size counts both chained blocks and leaves the 24 header bytes out.
    EXPECT_EQ(h.payload_size, 2 * kPayloadBytes);
    EXPECT_EQ(h.appended_size, 0);

    DataBlockView view;
    ASSERT_TRUE(check_data_block(bytes.data(), int32_t(bytes.size()), &view));
    PackedEvent* copy = events_from_block(view);
    ASSERT_NE(copy, nullptr);
    // The copy lives in blocks of its own, so the events are compared by content and not by
    // pointer.
    EXPECT_EQ(events_of(copy), events_of(part->data));
    // events_from_block returns a pointer to the payload and the caller owns the copy; freeing
    // needs the block around it, hence block_of_payload.
    free_packed_data(block_of_payload(copy));

    TrackRecord none = *part;
    none.data = nullptr;
    // Starts at a value other than 0 to show that a failed call resets the size.
    int32_t size = 5;
    EXPECT_EQ(make_data_block(association_list, nullptr, &size, &none), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(SharedTransfer, BlockKindsFollowTheRecordsClass)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    // With size_only set the link just reports the length and must leave the target alone;
    // otherwise it also writes that many bytes.
    sharing_file_link.part_image = [](TrackRecord*, bool size_only, uint8_t* to) -> int32_t {
        if (!size_only)
            std::memcpy(to, "POOL", 4);
        return 4;
    };
    sharing_file_link.settings_image = [](bool size_only, uint8_t* to) -> int32_t {
        if (!size_only)
            std::memcpy(to, "SETTINGS", 8);
        return 8;
    };
    // The tail is what the block's last bytes must be. For class 4 that is the pool image appended
    // after the events, for class 127 the settings image, which is itself the payload, and for
    // class 1 it is empty, so that comparison passes with length 0.
    struct Case {
        uint8_t track_class;
        uint32_t kind;
        int32_t payload, appended;
        const char* tail;
    };
    for (const Case& c : {Case{4, kBlockAudio, kPayloadBytes, 4, "POOL"},
                          Case{127, kBlockSettings, 8, 0, "SETTINGS"}, Case{1, kBlockMidi, kPayloadBytes, 0, ""}}) {
        // A copy of the record, so that only the class differs between the cases and the real part
        // keeps its own.
        TrackRecord r = *part;
        r.track_class = c.track_class;
        int32_t size = 0;
        uint8_t* block = make_data_block(association_list, part->data, &size, &r);
        ASSERT_NE(block, nullptr) << int(c.track_class);
        DataBlockView view;
        EXPECT_TRUE(check_data_block(block, size, &view));
        EXPECT_EQ(view.kind, c.kind);
        EXPECT_EQ(view.payload_size, c.payload);
        EXPECT_EQ(view.appended_size, c.appended);
        EXPECT_EQ(std::memcmp(block + size - std::strlen(c.tail), c.tail, std::strlen(c.tail)), 0);
        Mfree(block);
    }
    // A negative size from the link fails the whole block; no audio block is made without its
    // image.
    sharing_file_link.part_image = [](TrackRecord*, bool, uint8_t*) { return int32_t{-1}; };
    TrackRecord audio = *part;
    audio.track_class = 4;
    int32_t size = 0;
    EXPECT_EQ(make_data_block(association_list, part->data, &size, &audio), nullptr) << "no pool image";
}

TEST_F(SharedTransfer, ADamagedBlockIsRefusedAndChangesNothing)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}, {96, 0x90, 62, 100}});
    const std::vector<uint8_t> good = block_of(part);
    struct Damage {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
    };
    const Damage damages[] = {
        {"wrong tag", [](std::vector<uint8_t>& b) { b[0] ^= 1; }},
        {"unknown kind", [](std::vector<uint8_t>& b) { put32(b, 4, int32_t(four_cc("LuXx"))); }},
        {"version", [](std::vector<uint8_t>& b) { put32(b, 8, 2); }},
        {"header size", [](std::vector<uint8_t>& b) { put32(b, 12, 28); }},
        {"payload larger than sent", [](std::vector<uint8_t>& b) { put32(b, 16, 2 * kPayloadBytes); }},
        {"payload not whole blocks", [](std::vector<uint8_t>& b) { put32(b, 16, kPayloadBytes - 6); }},
        {"negative appended", [](std::vector<uint8_t>& b) { put32(b, 20, -1); }},
        {"appended to MIDI", [](std::vector<uint8_t>& b) {
             // Four real bytes are added along with the header's count, so the sizes agree and
             // only the MIDI kind makes the block wrong.
             put32(b, 20, 4);
             b.insert(b.end(), 4, 0);
         }},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 6); }},
        {"short chain: no end", [](std::vector<uint8_t>& b) {
             // Steps through the 6-byte records from the start of the payload and breaks the end
             // record, first byte below 0x80 followed by three 0xFF, so that the chain has no end
             // within the payload.
             for (size_t i = 24; i < b.size(); i += 6)
                 if (b[i] < 0x80 && b[i + 1] == 0xFF && b[i + 2] == 0xFF && b[i + 3] == 0xFF)
                     b[i + 3] = 0;
         }},
        {"link record inside", [](std::vector<uint8_t>& b) { b[24 + 6] = kForwardLinkMark; }},
        {"end before the last block", [](std::vector<uint8_t>& b) {
             // The payload is doubled and the header's size with it, so the lengths agree, but the
             // first copy already holds an end record and the second block could never be reached.
             // The separate vector is needed because inserting into b can invalidate iterators
             // into it.
             std::vector<uint8_t> more(b.begin() + 24, b.end());
             b.insert(b.end(), more.begin(), more.end());
             put32(b, 16, 2 * kPayloadBytes);
         }},
    };
    auto* raw = new lum_drg_rawdata_association();
    raw->data = part->data;
    association_list->raw_data.add(raw);
    for (const Damage& d : damages) {
        // Each case starts from the good block again, so one damage cannot hide another.
        std::vector<uint8_t> bad = good;
        d.apply(bad);
        EXPECT_FALSE(check_data_block(bad.data(), int32_t(bad.size()), nullptr)) << d.what;
        EXPECT_FALSE(receive_data_block(raw, bad.data(), int32_t(bad.size()))) << d.what;
        // A refused block must leave the association as it was: the same data pointer and no
        // remote state.
        EXPECT_EQ(raw->data, part->data) << d.what;
        EXPECT_EQ(raw->remote_state, 0) << d.what;
    }
    // One byte less than the 24-byte header, so the length has to be tested before any field is
    // read.
    EXPECT_FALSE(check_data_block(good.data(), 23, nullptr));
    EXPECT_FALSE(check_data_block(nullptr, 0, nullptr));
    // The association only borrowed the part's events, so the pointer is taken out before
    // tear-down clears the list.
    raw->data = nullptr;
}

TEST_F(SharedTransfer, ATempoMapBlockIsCheckedAsTempoMapRecords)
{
    if (arrangement_table.tempo_maps[0] == nullptr)
        ASSERT_EQ(create_tempo_map(0), 1);
    TrackRecord master{};
    master.track_class = kMasterClass;
    // make_data_block takes packed events; the record's master class is what makes it treat these
    // bytes as tempo map records.
    auto* map = reinterpret_cast<PackedEvent*>(arrangement_table.tempo_maps[0]);
    int32_t size = 0;
    uint8_t* block = make_data_block(association_list, map, &size, &master);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> good(block, block + size);
    Mfree(block);
    DataBlockView view;
    ASSERT_TRUE(check_data_block(good.data(), size, &view));
    EXPECT_EQ(view.kind, kBlockMaster);
    PackedEvent* copy = events_from_block(view);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, map, kPayloadBytes), 0);
    free_packed_data(block_of_payload(copy));

    std::vector<uint8_t> linked = good;   // a record that reads as a link to another block
    put32(linked, 24, 0x0001FFFF);
    EXPECT_FALSE(check_data_block(linked.data(), size, nullptr));
    std::vector<uint8_t> endless = good;
    // Tempo map records are 8 bytes long, not 6 as for events. Clearing the first four bytes of
    // each leaves no end record.
    for (int at = 24; at < size; at += 8)
        put32(endless, at, 0);
    EXPECT_FALSE(check_data_block(endless.data(), size, nullptr));
}

TEST_F(SharedTransfer, AReceivedBlockWaitsAsTheRawDatasPendingData)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    TrackRecord* other = add_part(0, 1, 0, 1536, {{48, 0x90, 72, 90}, {96, 0x80, 72, 0}});
    auto* raw = new lum_drg_rawdata_association();
    raw->data = part->data;
    raw->kind = kRawAudioPartData;
    association_list->raw_data.add(raw);
    sharing_file_link.part_image = [](TrackRecord*, bool size_only, uint8_t* to) -> int32_t {
        if (!size_only)
            std::memcpy(to, "IMAGE", 5);
        return 5;
    };
    TrackRecord audio = *other;
    audio.track_class = 4;
    int32_t size = 0;
    uint8_t* block = make_data_block(association_list, other->data, &size, &audio);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(receive_data_block(raw, block, size));
    // The old data moves to replaced while data already points to the received copy.
    EXPECT_EQ(raw->replaced, part->data);
    EXPECT_EQ(events_of(raw->data), events_of(other->data));
    EXPECT_EQ(raw->remote_state, kRemoteDataReceived);
    ASSERT_EQ(raw->received_size, 5);
    EXPECT_EQ(std::memcmp(raw->received, "IMAGE", 5), 0);
    // A newer block before the pass replaces the pending one; the parts' data stay replaced.
    ASSERT_TRUE(receive_data_block(raw, block, size));
    // The second block must not push the first pending copy into replaced, or the parts' original
    // data would be lost from the association.
    EXPECT_EQ(raw->replaced, part->data);
    Mfree(block);

    sharing_file_link.settings_image = [](bool, uint8_t*) { return int32_t{4}; };
    TrackRecord settings = *part;
    settings.track_class = 127;
    // Null data is accepted for the settings class, whose payload comes from the link; for a MIDI
    // part it gives no block.
    block = make_data_block(association_list, nullptr, &size, &settings);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(receive_data_block(raw, block, size)) << "received settings are not applied";
    Mfree(block);
}

}  // namespace

namespace {

// The pool writer and reader of part files as the audio code installs them: the writer puts
// the selected parts' names in the stream, the reader takes the stream back.
std::vector<std::string> pool_reads;
class SharedTempFiles : public SharedTransfer {
protected:
    void SetUp() override
    {
        SharedTransfer::SetUp();
        // mkdtemp writes the folder's name over the X characters, so this must be a writable array
        // and is read only after the call.
        char pattern[] = "/tmp/lumisel-share-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        setenv("LUMISEL_HOME", (home + "/user").c_str(), 1);
        saved = part_file_link;
        part_file_link.write_audio_data = [](const std::vector<TrackRecord*>& parts) {
            // Names go out without their terminating zero, so a selected part called Drums gives
            // an image of exactly 5 bytes.
            for (TrackRecord* p : parts)
                write_file_stream(p->name, int32_t(std::strlen(p->name)));
        };
        part_file_link.read_audio_data = [](int16_t) {
            char bytes[64] = {};
            // At most 63 of the 64 zeroed bytes are filled, which keeps the text terminated.
            read_file_stream(bytes, 63);
            std::string selected;
            // Notes which parts are selected at the moment of the read, since the selection is put
            // back before the test can look at it.
            for_each_arrangement_part(0, [&](TrackRecord* p) {
                if ((p->flags & kRecordSelected) != 0)
                    selected += p->name;
            });
            pool_reads.push_back(std::string(bytes) + " selected " + selected);
        };
        pool_reads.clear();
        // A known path, so the tests can tell that work on the temp files puts the song's own path
        // back.
        std::strcpy(song_file_path, "/songs/mine.all");
    }
    void TearDown() override
    {
        part_file_link = saved;
        unsetenv("LUMISEL_HOME");
        std::filesystem::remove_all(home);
        SharedTransfer::TearDown();
    }
    std::string home;
    PartFileLink saved{};
};

TEST_F(SharedTempFiles, APartsPoolImageGoesThroughTheTempFileAndTheSelectionStays)
{
    TrackRecord* part = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    TrackRecord* other = add_part(0, 1, 0, 1536);
    std::strcpy(part->name, "Drums");
    std::strcpy(other->name, "Bass");
    // Only the other part is selected beforehand. The write therefore has to select the part alone
    // for the pool writer and then restore the opposite state.
    other->flags |= kRecordSelected;
    const std::string path = home + "/user/tempxxxx.prt";
    EXPECT_EQ(sharing_temp_path("tempxxxx.prt"), path);
    // The first call asks for the size only, the second fills a buffer of that size; both must
    // report 5.
    ASSERT_EQ(write_part_temp_file(part, true, nullptr), 5);
    uint8_t image[5] = {};
    ASSERT_EQ(write_part_temp_file(part, false, image), 5);
    EXPECT_EQ(std::memcmp(image, "Drums", 5), 0) << "only the part was selected";
    EXPECT_FALSE(std::filesystem::exists(path)) << "deleted once read";
    EXPECT_FALSE(is_selected(part));
    EXPECT_TRUE(is_selected(other));
    EXPECT_STREQ(song_file_path, "/songs/mine.all");

    read_part_temp_file(reinterpret_cast<const uint8_t*>("POOL"), 4, part);
    ASSERT_EQ(pool_reads.size(), 1u);
    EXPECT_EQ(pool_reads[0], "POOL selected Drums");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(is_selected(other));
    EXPECT_STREQ(song_file_path, "/songs/mine.all");
}

TEST_F(SharedTempFiles, TheSettingsImageStaysAsItsFile)
{
    SongFileShell shell{};
    // Captures nothing and always reports ample space, so the result does not depend on the
    // machine's disk.
    shell.disk_free_space = [](const char*) { return int32_t{1} << 30; };
    set_song_file_shell(shell);
    const int32_t size = write_settings_temp_file(true, nullptr);
    set_song_file_shell(SongFileShell{});
    ASSERT_GT(size, 0);
    // The buffer is sized from the first call, so the second must produce an image of the same
    // length.
    std::vector<uint8_t> image(static_cast<size_t>(size));
    set_song_file_shell(shell);
    EXPECT_EQ(write_settings_temp_file(false, image.data()), size);
    set_song_file_shell(SongFileShell{});
    // Unlike the part's temp file, which is deleted once read, this one remains and goes only when
    // TearDown removes the folder.
    EXPECT_TRUE(std::filesystem::exists(home + "/user/tempxxxx.set"));
    EXPECT_STREQ(song_file_path, "/songs/mine.all");
}

}  // namespace
