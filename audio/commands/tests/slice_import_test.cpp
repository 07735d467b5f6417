// Loop-slice tables into song data: one part with an audio event per slice, the channels of
// overlapping slices, segments reused, the part's end on a bar line, and the play list of a
// slice file previewed on its own.

#include "audio/tests/audio_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_pool.h"
#include "audio/audio_system_links.h"
#include "audio/commands/slice_import.h"
#include "audio/system/file_handler.h"
#include "audio/tests/audio_file_fixture.h"
#include "audio/system/tick_conversion.h"
#include "services/memory.h"
#include "song/model/part_packing.h"

namespace {

namespace fs = std::filesystem;

// Builds slice tables byte by byte, runs them through the import and checks the parts, audio
// events, segments and channels that come out. The fixture prepares the audio stores, a 120 bpm
// tempo map and hooks for the channel question, the warnings and the selected track; what the
// hooks record and answer lives in static members. The last test writes an AIFF file with a table
// inside and compares the play list built from it node by node. Three units meet here: sample
// frames, table positions in 960ths of a quarter, and song ticks at 384 to the quarter.
struct SliceSpec {
    uint32_t first, length, position;
};

// A slice table block: the magic, the count at 10 and the entries from 1016.
std::vector<uint8_t> slice_block(const std::vector<SliceSpec>& slices, int stated = -1)
{
    // The zero fill covers the header bytes not written below. With no slices the block is the
    // header alone, ending where the first entry would start.
    std::vector<uint8_t> b(kSliceTableFirst + kSliceTableEntry * slices.size(), 0);
    const uint32_t magic = 0xD1D1D1DA;
    // The highest byte goes first: shifts of 24, 16, 8 and 0 give D1 D1 D1 DA, whatever the byte
    // order of the machine.
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(magic >> (24 - 8 * i));
    // A stated count of 0 or more replaces the real one, so a test can let the header promise more
    // entries than the block holds.
    const int n = stated >= 0 ? stated : static_cast<int>(slices.size());
    b[kSliceTableCount] = static_cast<uint8_t>(n >> 8);
    b[kSliceTableCount + 1] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < slices.size(); ++i) {
        // The order of the three words is the entry's layout: first frame at offset 0, length at
        // 4, position at 8.
        const uint32_t words[3] = {slices[i].first, slices[i].length, slices[i].position};
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < 4; ++k)
                b[kSliceTableFirst + kSliceTableEntry * i + 4 * static_cast<size_t>(w) + static_cast<size_t>(k)] =
                    static_cast<uint8_t>(words[w] >> (24 - 8 * k));
    }
    return b;
}

class SliceImportTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        audio_system_links.audio_text = numbered_audio_text;
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        warnings.clear();
        asked.clear();
        // Captureless, so that it converts to a plain function pointer. It notes the two channels
        // offered before it answers and leaves both unchanged, so an accepted import uses the
        // offered ones.
        ask_slice_channels = [](int16_t* first, int16_t* extra) -> int16_t {
            asked.emplace_back(*first, *extra);
            return answer;
        };
        // 1 accepts the channels; the cancelling test sets 2. The reset is needed because the
        // static value outlives a test.
        answer = 1;
        use_tempo_map({{0, 120000}});
        // Parts measure their audio events as the program's audio layer does.
        packing_link.audio_event_end = [](const PackedEvent* record, const TrackRecord* part) {
            // The link passes the record first, while audio_event_end takes the part first, so the
            // arguments change places.
            return audio_event_end(part, record);
        };
        track = audio_track(-1);
        arrangement_link.first_selected_track = [](int16_t) { return selected; };
        selected = track;
    }
    void TearDown() override
    {
        // The hooks are globals shared with other tests, so each goes back to its default before
        // the base fixture is torn down.
        ask_slice_channels = ask_slice_channels_dialog;
        arrangement_link.first_selected_track = nullptr;
        reset_audio_system_links();
        reset_packing_link();
        AudioTest::TearDown();
    }
    static std::vector<TrackRecord*> parts_of(TrackRecord* t)
    {
        std::vector<TrackRecord*> out;
        // The track record is the head of its own chain and is not a part itself, so the walk
        // starts at its successor.
        for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) out.push_back(p);
        return out;
    }
    static int segments_of(AudioFileRecord* file)
    {
        int n = 0;
        for (AudioSegment* s = file->first_segment; s != nullptr; s = s->next) ++n;
        return n;
    }
    // The main records' channels and the continuation bytes of a part's events.
    static std::vector<std::pair<int, int>> channels_of(TrackRecord* part)
    {
        std::vector<std::pair<int, int>> out;
        for (PackedEvent* r = find_packed_event_by_status(part->data, kAudioStatus); r != nullptr;
             r = find_packed_event_by_status(packed_next(r), kAudioStatus))
            out.emplace_back(r->data1, audio_continuation(r, part)->data1);
        return out;
    }
    // The block is taken by value because reading a table turns its words to machine order in
    // place; the caller's bytes stay as they were built.
    int16_t import(std::vector<uint8_t> block, AudioFileRecord* file, int32_t position, TrackRecord* target)
    {
        return import_slice_table(file, block.data(), static_cast<int32_t>(block.size()), position, target);
    }

    TrackRecord* track = nullptr;
    // The track that the first_selected_track hook reports; an import with a null target falls
    // back on it.
    static inline TrackRecord* selected = nullptr;
    static inline std::vector<std::string> warnings;
    static inline std::vector<std::pair<int16_t, int16_t>> asked;
    static inline int16_t answer = 1;
};

// The part's length here is not rounded: the third slice starts at tick 384 and its 11025 frames
// last 0.25 s, or 192 ticks, so it ends at 576. The nearest bar line would be 0, which would leave
// an empty part, so the end of the last event stands.
TEST_F(SliceImportTest, OverlappingSlicesTakeTurnsOnTheChosenChannels)
{
    // 88200 frames are two seconds at 44100 Hz. The file brings one segment of its own, and the
    // one added next makes two.
    AudioFileRecord* file = file_with_segment(88200)->file;
    AudioSegment* existing = add_audio_segment(file);
    ASSERT_NE(existing, nullptr);
    existing->start = 0;
    existing->end = 11025;
    // Two slices at the start (the first one's region is the existing segment's), a third a
    // beat later.
    ASSERT_EQ(import(slice_block({{0, 11025, 0}, {11025, 11025, 0}, {22050, 11025, 960}}), file, 1536, nullptr), 1);
    // A single question for the whole import, offering channels 0 and 1 for the two slices that
    // sound together.
    EXPECT_EQ(asked, (std::vector<std::pair<int16_t, int16_t>>{{0, 1}}));
    const std::vector<TrackRecord*> parts = parts_of(track);
    ASSERT_EQ(parts.size(), 1u);
    TrackRecord* part = parts[0];
    EXPECT_EQ(part->start, 1536);
    EXPECT_NE(part->flags & kRecordSelected, 0);
    // Two segments were there before; the first slice reuses the one from 0 to 11025, and the
    // other two slices add one each.
    EXPECT_EQ(segments_of(file), 4);
    const auto events = part_events(part);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], std::make_pair(0, existing->id));
    EXPECT_EQ(events[1].first, 0);
    // Position 960 is one quarter, which is 384 ticks from the start of the part.
    EXPECT_EQ(events[2].first, 384);
    // The first two slices last 480 position units each, so both are over when the third starts at
    // 960, and it can go back to channel 0.
    EXPECT_EQ(channels_of(part), (std::vector<std::pair<int, int>>{{0, 0x80}, {1, 0x82}, {0, 0x80}}));
    // The last slice ends a beat and a half in, nearer the part's start than the next bar.
    EXPECT_EQ(part->length, 384 + sample_length_in_ticks(1920, 11025, 44100));
}

TEST_F(SliceImportTest, CancelledChannelsOrAStereoPairTrackMakeNoPart)
{
    AudioFileRecord* file = file_with_segment(88200)->file;
    // The two slices start together and so need the question, which is now answered with a cancel.
    answer = 2;
    EXPECT_EQ(import(slice_block({{0, 100, 0}, {100, 100, 0}}), file, 0, nullptr), 0);
    EXPECT_TRUE(parts_of(track).empty());
    track->channel = 2;
    track->flags75 |= kRecordStereo;
    EXPECT_EQ(import(slice_block({{0, 100, 0}}), file, 0, track), 0);
    // The list holds just the stereo refusal, so the cancelled import before it warned of nothing.
    EXPECT_EQ(warnings, std::vector<std::string>{"20896"});
    EXPECT_TRUE(parts_of(track).empty());
}

// Position 4800 is tick 1920, and 100 frames add about 2 ticks: 1922 is 386 past the line at 1536
// and 1150 short of 3072, so the length is 1536. Position 6720 is tick 2688, and the end near 2690
// is closest to 3072.
TEST_F(SliceImportTest, PartEndsRoundToTheNearestBar)
{
    struct Case {
        uint32_t last_position; // 960ths of a quarter
        int32_t length;
    };
    // A short last slice a quarter bar after bar 2's line ends the part there; three quarters
    // after it, at the next line.
    const Case cases[] = {{4 * 960 + 960, 1536}, {4 * 960 + 3 * 960, 3072}};
    for (const Case& c : cases) {
        TrackRecord* target = audio_track(0);
        AudioFileRecord* file = file_with_segment(88200)->file;
        ASSERT_EQ(import(slice_block({{0, 100, 0}, {100, 100, c.last_position}}), file, 0, target), 1);
        const std::vector<TrackRecord*> parts = parts_of(target);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0]->length, c.length) << c.last_position;
        // The target's channel is settled and the slices do not overlap, so nothing has to be
        // asked.
        EXPECT_TRUE(asked.empty());
    }
}

TEST_F(SliceImportTest, TableEntriesStayInsideTheBlock)
{
    // A count of 5 over a block of 2 entries: 2 are read, turned to machine order.
    std::vector<uint8_t> block = slice_block({{1, 2, 3}, {4, 5, 6}}, 5);
    const std::vector<SliceEntry> entries = read_slice_entries(block.data(), static_cast<int32_t>(block.size()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].first, 4);
    EXPECT_EQ(entries[1].position, 6);
    uint32_t machine;
    // Reads the second entry's length as the machine sees it. Left in file order, the bytes 00 00
    // 00 05 would read as 83886080 on a little-endian machine.
    std::memcpy(&machine, block.data() + kSliceTableFirst + kSliceTableEntry + 4, 4);
    EXPECT_EQ(machine, 5u);
    // The count takes bytes 10 and 11, so a block of 11 bytes is too short to hold even that.
    EXPECT_TRUE(read_slice_entries(block.data(), 11).empty());

    // No slices: a part of its first length with no events.
    track->channel = 0;
    AudioFileRecord* file = file_with_segment(88200)->file;
    ASSERT_EQ(import(slice_block({}), file, 1536, track), 1);
    ASSERT_EQ(parts_of(track).size(), 1u);
    EXPECT_TRUE(part_events(parts_of(track)[0]).empty());
    EXPECT_EQ(parts_of(track)[0]->length, 384);
}

TEST_F(SliceImportTest, PlayListOfASliceFileHasGapsAndCuts)
{
    // 44100 Hz, 120 bpm: a quarter (960) is 22050 frames.
    std::vector<uint8_t> body = {'S', 'L', 'X', ' '};
    const std::vector<uint8_t> block =
        slice_block({{0, 11025, 0}, {11025, 22050, 960}, {33075, 22050, 1920}, {44100, 100, 2400}});
    body.insert(body.end(), block.begin(), block.end());
    std::vector<uint8_t> chunks;
    add_chunk(chunks, "COMM", comm_body(1, 60000, 16), true);
    add_chunk(chunks, "APPL", body, true);
    // 120000 bytes are 60000 mono frames of 16 bits, the count stated in the COMM chunk.
    add_chunk(chunks, "SSND", ssnd_body(std::vector<uint8_t>(120000, 0)), true);
    const fs::path host = fs::temp_directory_path() / ("slice_list_" + std::to_string(getpid()) + ".slx");
    const std::vector<uint8_t> bytes = form("AIFF", chunks);
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before it is opened below.
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The song change message is answered here; the other messages go to the real file handler,
    // which reads the file from disk.
    device->handler = [](DeviceMessage* m) -> int32_t {
        if (m->code == kMsgSongChanged) return 1;
        return AAudioFileHandler::handleMessage(m);
    };
    static char buffer[261];
    std::string windows = "C:" + host.string();
    for (char& c : windows) c = c == '/' ? '\\' : c;
    std::snprintf(buffer, sizeof buffer, "%s", windows.c_str());
    DevicePath where{find_device(kAudioDeviceKey), buffer};
    AudioSegment* segment = create_audio_file_with_segment(kAudioDeviceKey, 60000, &where, 1, 0);
    ASSERT_NE(segment, nullptr);
    AudioFileRecord* file = segment->file;
    ASSERT_EQ(file_has_slice_table(file), 1);
    SlicePlayList list;
    ASSERT_EQ(build_slice_play_list(&list, file), &list);
    // Building also publishes the list through this global, which now points at a local variable;
    // the free below has to clear it before the test returns.
    EXPECT_EQ(current_slice_play_list, &list);
    struct Node {
        int16_t gap;
        int32_t ticks, first, end, samples;
        bool operator==(const Node&) const = default;
    };
    std::vector<Node> nodes;
    for (SlicePlayNode* n = list.first; n != nullptr; n = n->next) nodes.push_back({n->gap, n->ticks, n->first, n->end, n->samples});
    // Taken from the same conversion the list uses, so that rounding cannot make the expected
    // nodes differ.
    const int32_t quarter = ticks_to_samples(384, 44100);
    EXPECT_EQ(nodes, (std::vector<Node>{
                         {0, 0, 0, 11025, 0},
                         {-1, 384, 0, quarter - 11025, 11025},       // silence up to the second slice
                         {0, 384, 11025, 33075, quarter},             // it ends where the third begins
                         {0, 768, 33075, 33075 + ticks_to_samples(960, 44100) - 2 * quarter, 2 * quarter}, // cut where the fourth begins
                         {0, 960, 44100, 44200, ticks_to_samples(960, 44100)},
                     }));
    EXPECT_EQ(list.cursor, list.first);
    free_slice_play_list(&list);
    EXPECT_EQ(current_slice_play_list, nullptr);
    EXPECT_EQ(list.first, nullptr);
    fs::remove(host);
}

} // namespace
