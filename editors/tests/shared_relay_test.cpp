// Two runs sharing one arrangement: a test sharing module relays the messages and data blocks
// of run A (this process, which also numbers what it is told of) to run B (a forked process
// with the same tracks and no parts), which applies them as a module would before its own
// synchronisation pass. After each pass of B both runs' songs dump to the same events.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "editors/tests/sharing_fixture.h"
#include "platform/base/files.h"
#include "sequencer/sequencer_state.h"
#include "song/files/file_stream.h"
#include "song/files/song_file.h"
#include "song/model/part_packing.h"
#include "tools/songdump/song_dump.h"

namespace {

// Carries what run A's synchronisation pass announces over a pipe to run B and checks that both
// songs end up the same. module_a stands in for the sharing module: it gives out ids and stores
// each message with its data block in the outbox. pass_and_relay sends the outbox, deliver turns
// the messages into associations and marks in B, and B's own pass applies them. B saves its song
// before it answers with the song's text, so A can compare the files once the answer is in. The
// fork must come before A adds parts.
struct Relayed {
    int32_t kind;
    int16_t code;
    SharingMessage record;
    std::vector<uint8_t> block;
};
std::vector<Relayed> outbox;
int32_t relay_next_id = 0;

// The block is copied out while the handle still leads somewhere; run B could not follow a handle
// into A's memory. A null pointer or a size of zero or less gives an empty block.
std::vector<uint8_t> block_bytes(uint32_t handle, int32_t size)
{
    const auto* at = static_cast<const uint8_t*>(sharing_handle_pointer(handle));
    return at != nullptr && size > 0 ? std::vector<uint8_t>(at, at + size) : std::vector<uint8_t>{};
}

// Run A's module: numbers new tracks, parts, data and files, and keeps each message for B.
int32_t module_a(int32_t kind, int16_t code, SharingMessage* r)
{
    // The id goes into the association, where A's later passes find it, and into the message, from
    // which B learns it. The first id is 1.
    if (kind == kMessageTrack && code == kCodeNew)
        if (auto* t = static_cast<lum_drg_track_association*>(sharing_handle_pointer(r->track_association)))
            r->id = t->track_id = ++relay_next_id;
    std::vector<uint8_t> block;
    if (kind == kMessagePart && code == kCodeNew) {
        auto* p = static_cast<lum_drg_part_association*>(sharing_handle_pointer(r->part_association));
        // Zero means not numbered yet; a part that already has an id keeps it.
        if (p != nullptr && p->part_id == 0)
            p->part_id = ++relay_next_id;
        if (p != nullptr)
            r->id = p->part_id;
        // This word is the data id. Zero or less asks for a new number, which goes back to the
        // pass through the same field; parts that share numbered events bring the number with
        // them.
        if (r->word24 <= 0)
            r->word24 = ++relay_next_id;
        block = block_bytes(uint32_t(r->word32), r->word36);
    }
    // Raw data messages keep the block's handle and size in words 24 and 28, where a part message
    // uses 32 and 36.
    if (kind == kMessageRawData) {
        if (code == kCodeNew)
            r->id = ++relay_next_id;
        block = block_bytes(uint32_t(r->word24), r->word28);
    }
    // Stored last, so that B receives the record with the ids filled in.
    outbox.push_back({kind, code, *r, block});
    return 1;
}

// Run B's module hears nothing from B: B changes nothing itself.
int32_t module_b(int32_t, int16_t, SharingMessage*) { return 1; }

// The length is bounded because a name may fill its field with no terminating zero.
std::string text_at(const SharingMessage& r, size_t offset, size_t bytes)
{
    const char* at = reinterpret_cast<const char*>(&r) + offset;
    return std::string(at, strnlen(at, bytes));
}

lum_drg_rawdata_association* raw_with_id(int32_t id)
{
    return static_cast<lum_drg_rawdata_association*>(find_association(association_list->raw_data, nullptr, id));
}

// What B's module does with one of A's messages.
void deliver(const Relayed& m)
{
    lum_drg_association_list* list = association_list;
    const SharingMessage& r = m.record;
    if (m.kind == kMessageConnection && m.code == kCodeTempo) {
        // Messages carry the tempo in whole units and the time record in thousandths, so 140
        // becomes 140000.
        time_record_now().tempo = r.tempo * 1000;
        // Noting the tempo as announced keeps B's pass from taking it for a change of its own and
        // telling it again.
        list->announced_tempo = r.tempo;
    } else if (m.kind == kMessageTrack && m.code == kCodeNew) {
        // B has the same tracks under the same names but knows none of A's ids, so the name at
        // byte 24 ties the two together. Two tracks of one name would both be matched.
        const std::string name = text_at(r, 24, kTrackNameBytes);
        for (int16_t i = 0; TrackRecord* t = get_track(i, 0); ++i)
            if (std::string(t->name, strnlen(t->name, kTrackNameBytes)) == name) {
                auto* a = new lum_drg_track_association(t);
                a->track_id = r.id;
                a->owner_id = 1;
                list->tracks.add(a);
            }
    } else if (m.kind == kMessageTrack && m.code == kCodeRemoved) {
        // The message just leaves a mark; the removal itself is the work of the pass that follows.
        if (auto* a = find_association(list->tracks, nullptr, r.id))
            a->remote_state |= kRemoteRemoved;
    } else if (m.kind == kMessagePart && m.code == kCodeRemoved) {
        if (auto* a = find_association(list->parts, nullptr, r.id))
            a->remote_state |= kRemoteRemoved;
    } else if (m.kind == kMessagePart && m.code == kCodeNew) {
        // Parts that share events arrive with the same data id, so known data are reused and the
        // block is unpacked only for a new id.
        lum_drg_rawdata_association* raw = raw_with_id(r.word24);
        DataBlockView view;
        if (raw == nullptr && check_data_block(m.block.data(), int32_t(m.block.size()), &view)) {
            raw = new lum_drg_rawdata_association();
            raw->data = raw->replaced = events_from_block(view);
            raw->data_id = r.word24;
            raw->owner_id = 1;
            list->raw_data.add(raw);
        }
        // The id was unknown and the block did not pass the check, so there are no events to build
        // a part on.
        if (raw == nullptr)
            return;
        auto* p = new lum_drg_part_association(nullptr, r.id, r.word24, r.word28, r.start, raw->data);
        // The constructor found no track with the id in word28. The association is not listed yet,
        // so it is released here.
        if (p->part == nullptr) {
            p->release();
            return;
        }
        // The constructor gave the part its default length, so the real length and name are filled
        // in afterwards.
        p->part->length = r.length;
        std::memcpy(p->part->name, r.part_name, kTrackNameBytes);
        // The copy is taken after those changes, or the pass would see them as edits made in B.
        p->copy = *p->part;
        raw->addRef();
        p->raw = raw;
        list->parts.add(p);
    } else if (m.kind == kMessageRawData && m.code == kCodeChanged) {
        if (lum_drg_rawdata_association* raw = raw_with_id(r.id))
            receive_data_block(raw, m.block.data(), int32_t(m.block.size()));
    }
}

// A pipe may take fewer bytes than offered, so the loop goes on from where the last write stopped.
bool relay_write(int fd, const void* bytes, size_t size)
{
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// A read of zero bytes means that the other end is closed. That gives false, which is how run B
// learns that there are no more batches.
bool relay_read(int fd, void* bytes, size_t size)
{
    auto* at = static_cast<uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// The batch is a count and then, for each message, kind, code, record, block size and block. Raw
// memory layouts will do because both ends are forks of one program.
bool send_batch(int fd, const std::vector<Relayed>& batch)
{
    const auto count = uint32_t(batch.size());
    bool ok = relay_write(fd, &count, sizeof count);
    for (const Relayed& m : batch) {
        const auto size = uint32_t(m.block.size());
        // The chain stops at the first failed write, so nothing is sent after a gap.
        ok = ok && relay_write(fd, &m.kind, sizeof m.kind) && relay_write(fd, &m.code, sizeof m.code) &&
             relay_write(fd, &m.record, sizeof m.record) && relay_write(fd, &size, sizeof size) &&
             relay_write(fd, m.block.data(), size);
    }
    return ok;
}

bool receive_batch(int fd, std::vector<Relayed>* batch)
{
    uint32_t count = 0;
    if (!relay_read(fd, &count, sizeof count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        Relayed m{};
        uint32_t size = 0;
        // The size is checked against 16 MiB before it is used to reserve memory, since a stream
        // out of step could give any number.
        if (!relay_read(fd, &m.kind, sizeof m.kind) || !relay_read(fd, &m.code, sizeof m.code) ||
            !relay_read(fd, &m.record, sizeof m.record) || !relay_read(fd, &size, sizeof size) || size > (1u << 24))
            return false;
        m.block.resize(size);
        if (!relay_read(fd, m.block.data(), size))
            return false;
        batch->push_back(std::move(m));
    }
    return true;
}

bool send_text(int fd, const std::string& text)
{
    const auto size = uint32_t(text.size());
    return relay_write(fd, &size, sizeof size) && relay_write(fd, text.data(), size);
}

bool receive_text(int fd, std::string* text)
{
    uint32_t size = 0;
    if (!relay_read(fd, &size, sizeof size) || size > (1u << 24))
        return false;
    text->resize(size);
    return relay_read(fd, text->data(), size);
}

std::string song_state()
{
    // The event dump is given a tempo line, so a tempo that did not arrive makes the texts differ;
    // 140000 appears as "tempo 140".
    return dump_song_events() + "tempo " + std::to_string(time_record_now().tempo / 1000) + "\n";
}

class SharedRelay : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        // TMPDIR is used only when it is an absolute path; otherwise the folder goes under /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-relay-XXXXXX";
        // mkdtemp writes the real name over the six X's, so it needs the string's own writable
        // memory.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host = pattern;
        // The same folder in two forms: windows for the program's song writer, host for the shell
        // and the standard streams.
        windows = plat::fs::temp_folder() + std::filesystem::path(host).filename().string();
        set_song_file_shell({[](int) { return std::string("text"); }, [](int) { return std::string("text"); },
                             [](const char*) {}, [](const char*, const char*, const char*) { return 1; },
                             [](const char*) { return int32_t(0x7FFFFFFF); }});
        // The names must differ because deliver finds tracks by name, and a set program keeps the
        // pass from asking about missing instruments.
        for (const char* name : {"Keys", "Bass"})
            add_track(0, kTrackClassMidi, name)->program = 0;
        saved_tempo = time_record_now().tempo;
        // Set before the fork, so both runs begin at the same tempo.
        time_record_now().tempo = 120000;
        outbox.clear();
        relay_next_id = 0;
    }
    void TearDown() override
    {
        time_record_now().tempo = saved_tempo;
        set_song_file_shell({});
        std::filesystem::remove_all(host);
        SharingTest::TearDown();
    }
    // Saves the song as the file; false when the writer failed.
    bool save_as(const std::string& name) const
    {
        std::snprintf(song_file_path, sizeof song_file_path, "%s\\%s", windows.c_str(), name.c_str());
        return save_song() == 1;
    }
    // What the songdump program prints of the events of a saved song.
    std::string songdump_events(const std::string& name) const
    {
        const std::string file = host + "/" + name, out = host + "/" + name + ".txt";
        const std::string command = std::string(SONGDUMP_PROGRAM) + " --events '" + file + "' >'" + out + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        std::ifstream o(out);
        return {std::istreambuf_iterator<char>(o), {}};
    }
    // Run B: until A closes its end, takes a batch, passes, answers its song.
    [[noreturn]] void run_b(int in, int out)
    {
        use_module(module_b);
        // B is user 2 and the tempo map belongs to user 1, so B's pass has no map of its own to
        // announce.
        list->local_owner = 2;
        list->master_owner = 1;
        list->announced_tempo = time_record_now().tempo / 1000;
        std::vector<Relayed> batch;
        while (receive_batch(in, &batch)) {
            // The whole batch is delivered before the pass, because a part needs its track's
            // association to be listed first and the pass should see the finished state.
            for (const Relayed& m : batch)
                deliver(m);
            batch.clear();
            sync_shared_arrangement();
            // The file must be complete before the answer goes out, for A reads b.all as soon as
            // the answer arrives.
            if (!save_as("b.all") || !send_text(out, song_state()))
                break;
        }
        // _exit leaves without the teardown, which would remove the folder A still uses, and
        // without carrying on as a second test runner.
        _exit(0);
    }
    // Run A's pass, relayed to B: B's song as B then dumps it.
    std::string pass_and_relay(int to_b, int from_b)
    {
        outbox.clear();
        sync_shared_arrangement();
        std::string b;
        EXPECT_TRUE(send_batch(to_b, outbox));
        EXPECT_TRUE(receive_text(from_b, &b));
        // Both songs saved, read by the songdump program: the same events.
        EXPECT_TRUE(save_as("a.all"));
        const std::string saved = songdump_events("a.all");
        // Two empty outputs would also be equal, so this check comes before the comparison.
        EXPECT_NE(saved, "");
        EXPECT_EQ(saved, songdump_events("b.all"));
        return b;
    }
    int32_t saved_tempo = 0;
    std::string host, windows;
};

TEST_F(SharedRelay, PartsMovedAddedAndDeletedAndTheTempoReachThePartnersSong)
{
    int a_to_b[2], b_to_a[2];
    ASSERT_EQ(pipe(a_to_b), 0);
    ASSERT_EQ(pipe(b_to_a), 0);
    // The child starts with the tracks and the tempo but no parts, so a part seen in B can only
    // have come through the relay.
    const pid_t b = fork();
    ASSERT_GE(b, 0);
    // Each run closes the two pipe ends it does not use. If B kept its copy of A's writing end,
    // its read would never report the end of the stream.
    if (b == 0) {
        ::close(a_to_b[1]);
        ::close(b_to_a[0]);
        run_b(a_to_b[0], b_to_a[1]);
    }
    ::close(a_to_b[0]);
    ::close(b_to_a[1]);

    use_module(module_a);
    list->local_owner = 1;
    TrackRecord* moved = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}, {96, 0x80, 60, 0}});
    TrackRecord* deleted = add_part(0, 1, 768, 1536, {{0, 0x90, 40, 90}});
    add_part(0, 1, 3072, 768, {{24, 0x90, 43, 80}});
    const std::string first = pass_and_relay(a_to_b[1], b_to_a[0]);
    EXPECT_EQ(first, song_state());
    EXPECT_NE(first.find("\t60\t"), std::string::npos) << first;

    // A move, a deletion, an addition and a tempo change go through one pass, so B has to apply
    // them together from one batch.
    move_part(moved, 1, 0, 6144);
    delete_part(deleted, 0);
    add_part(0, 0, 1536, 768, {{0, 0x90, 72, 64}, {48, 0x90, 74, 64}});
    time_record_now().tempo = 140000;
    const std::string second = pass_and_relay(a_to_b[1], b_to_a[0]);
    EXPECT_EQ(second, song_state());
    EXPECT_NE(second, first);
    EXPECT_NE(second.find("tempo 140"), std::string::npos);

    ::close(a_to_b[1]);
    // A's writing end is closed before the wait. In the other order B would still be waiting for a
    // batch and A for B, and neither would finish.
    int status = 0;
    ASSERT_EQ(waitpid(b, &status, 0), b);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(b_to_a[0]);
}

}  // namespace
