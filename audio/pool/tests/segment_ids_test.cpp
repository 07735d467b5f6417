#include "audio/tests/audio_fixture.h"

#include <cstdlib>

#include "song/files/file_stream.h"

namespace {

using SegmentIds = AudioTest;

int tables()
{
    int n = 0;
    for (SegmentIdTable* t = first_segment_table(); t != nullptr; t = t->next) ++n;
    return n;
}

TEST_F(SegmentIds, IdsFillTablesOfTwentyTwoAndAFreedIdIsTakenFirst)
{
    std::vector<AudioSegment*> segments;
    for (int i = 0; i < 22; ++i) segments.push_back(new_audio_segment(kAudioDeviceKey, 1));
    for (int i = 0; i < 22; ++i) EXPECT_EQ(segments[i]->id, i);
    EXPECT_EQ(tables(), 1);
    AudioSegment* s22 = new_audio_segment(kAudioDeviceKey, 1);
    EXPECT_EQ(s22->id, 22);
    EXPECT_EQ(tables(), 2);
    EXPECT_EQ(find_audio_segment(22), s22);

    delete_audio_segment(segments[5]);
    EXPECT_EQ(find_audio_segment(5), nullptr);
    AudioSegment* again = new_audio_segment(kAudioDeviceKey, 1);
    EXPECT_EQ(again->id, 5) << "the first table has room again";
    EXPECT_EQ(find_audio_segment(5), again);

    EXPECT_EQ(segment_slot(-1, 0), nullptr);
    EXPECT_EQ(segment_slot(44, 0), nullptr) << "beyond the last table";
    AudioSegment far{};
    far.id = 100;
    EXPECT_EQ(register_segment(&far), 0);
    ASSERT_EQ(ensure_segment_tables(100), 1);
    EXPECT_EQ(tables(), 5);
    EXPECT_EQ(register_segment(&far), 1);
    EXPECT_EQ(find_audio_segment(100), &far);
    release_segment_id(100);
}

// A segment of a file of `length` samples whose attached list holds the points.
struct Point {
    int32_t position;
    int8_t kind;
    uint16_t value;
};

class AttachedLists : public AudioTest {
protected:
    AudioSegment* segment_with(std::vector<Point> points, int32_t start, int32_t end, bool with_length = false)
    {
        AudioSegment* s = file_with_segment(100000);
        s->start = start;
        s->end = end;
        int16_t slot = 1;
        alloc_edit_slot(&slot);
        EventNode* tail = get_list_tail(slot);
        for (const Point& p : points) {
            EventNode* n = new_event_node();
            *n = EventNode{};
            n->position = p.position;
            n->status = static_cast<uint8_t>(p.kind);
            n->data1 = static_cast<uint8_t>(p.value);
            n->data2 = static_cast<uint8_t>(p.value >> 8);
            if (with_length) {
                n->length = 0x0102;
                n->flags = kNodeHasLength;
            }
            insert_node_before(tail, n);
        }
        EXPECT_EQ(events_to_attached_list(slot, s), 1);
        return s;
    }
    static std::vector<std::pair<int32_t, uint16_t>> points_of(const AudioSegment* s)
    {
        std::vector<std::pair<int32_t, uint16_t>> out;
        for (AttachedPoint* p = first_attached_point(s); p != nullptr && !is_attached_end(*p); p = next_attached_point(p))
            out.emplace_back(p->position, point_value(*p));
        return out;
    }
};

TEST_F(AttachedLists, PointsRunAcrossBlocksAndKeepTheirLengthsAndTheLinkRule)
{
    std::vector<Point> points;
    for (int i = 0; i < 30; ++i) points.push_back({i * 10, kPointLevel, static_cast<uint16_t>(i)});
    points.push_back({0x1FFFF, kPointPan, 7});
    AudioSegment* s = segment_with(points, 0, 200000, true);
    EXPECT_NE(s->flags & kSegmentAttached, 0);
    int records = 0;
    for (AttachedPoint* p = first_attached_point(s); p != nullptr && !is_attached_end(*p); p = next_attached_point(p))
        ++records;
    // Each point is followed by its length record; the pan curve gets a start point at 0.
    EXPECT_EQ(records, 64);
    EXPECT_NE(attached_list(s)->forward->forward, nullptr) << "64 records need three blocks";

    const int16_t slot = attached_list_to_events(s);
    ASSERT_GE(slot, 0);
    std::vector<std::pair<int32_t, uint16_t>> got;
    EventNode* tail = get_list_tail(slot);
    for (EventNode* n = get_edit_list(slot)->next; n != tail; n = n->next) {
        got.emplace_back(n->position, n->length);
        EXPECT_NE(n->flags & kNodeHasLength, 0);
    }
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got[30], std::make_pair(290, uint16_t{0x0102}));
    EXPECT_EQ(got[31].first, 0x1FFFE) << "low 16 bits all set are stored one lower";
    free_edit_slot(slot);
}

TEST_F(AttachedLists, ValuesInterpolateAlongTheCurve)
{
    AudioSegment* s = segment_with({{0, kPointLevel, 0}, {0, kPointPan, 9}, {100, kPointLevel, 1000}}, 0, 1000);
    AttachedPoint* first = find_attached_point(s, kPointLevel);
    ASSERT_EQ(first->position, 0);
    EXPECT_EQ(attached_value_at(first, 50, 0x7FFFFFFF), 500);
    EXPECT_EQ(attached_value_at(first, 50, 99), 0) << "the next point lies beyond the limit";
    const int16_t slot = attached_list_to_events(s);
    EventNode* level = get_edit_list(slot)->next;
    while (level->status != kPointLevel) level = level->next;
    EXPECT_EQ(event_value_at(level, 25, 0x7FFFFFFF), 250);
    free_edit_slot(slot);
}

TEST_F(AttachedLists, ClippingKeepsTheCurvesAtTheNewRange)
{
    AudioSegment* s = segment_with({{0, kPointLevel, 0}, {1000, kPointLevel, 1000}, {3000, kPointLevel, 5000}}, 0, 5000);
    s->start = 500;
    s->end = 2000;
    clip_attached_list(s);
    const std::vector<std::pair<int32_t, uint16_t>> expected = {{500, 500}, {1000, 1000}, {2000, 3000}};
    EXPECT_EQ(points_of(s), expected);
}

TEST_F(AttachedLists, AListWhollyOutsideItsSegmentGoesAndLeavesTheLastLevel)
{
    AudioSegment* s = segment_with({{10, kPointLevel, 300}, {20, kPointLevel, 400}}, 0, 5000);
    s->start = 1000;
    clip_attached_list(s);
    EXPECT_EQ(attached_list(s), nullptr);
    EXPECT_EQ(s->flags & kSegmentAttached, 0);
    EXPECT_EQ(s->level >> 8, 400);
}

TEST_F(AttachedLists, AMissingStartPointIsAddedForEachCurve)
{
    AudioSegment* s = segment_with({{700, kPointLevel, 70}, {800, kPointPan, 80}, {900, kPointLevel, 90}}, 500, 5000);
    const std::vector<std::pair<int32_t, uint16_t>> expected = {{500, 80}, {500, 70}, {700, 70}, {800, 80}, {900, 90}};
    EXPECT_EQ(points_of(s), expected);
}

TEST_F(AttachedLists, CopiesAndSwapsGoWithTheirSegments)
{
    AudioSegment* a = segment_with({{100, kPointLevel, 1}}, 0, 5000);
    AudioSegment* b = add_audio_segment(a->file);
    copy_audio_segment(a, b);
    EXPECT_NE(b->flags & kSegmentAttached, 0);
    EXPECT_NE(attached_list(b), attached_list(a));
    EXPECT_EQ(points_of(b), points_of(a));
    AudioSegment* c = add_audio_segment(a->file);
    const int16_t ida = a->id;
    const int16_t idc = c->id;
    EventBlock* list_a = attached_list(a);
    swap_segment_ids(ida, idc);
    EXPECT_EQ(a->id, idc);
    EXPECT_EQ(a->partner, ida);
    EXPECT_EQ(find_audio_segment(idc), a);
    EXPECT_EQ(attached_list(a), list_a) << "the list stays with its segment";
    EXPECT_EQ(attached_list(c), nullptr);
}

TEST_F(AttachedLists, APoolStreamListReadsBackBigEndianAndABadStreamRefuses)
{
    AudioSegment* s = file_with_segment(1000);
    s->flags |= kSegmentAttached;
    std::vector<uint8_t> bytes = {0, 1};          // one block
    const uint8_t first[8] = {0, 0, 0x01, 0x00,   // position 256
                              kPointLevel, 0, 0x12, 0x34}; // kind, byte 6, byte 5, byte 4
    bytes.insert(bytes.end(), first, first + 8);
    const uint8_t end[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    bytes.insert(bytes.end(), end, end + 8);
    bytes.resize(2 + 192);
    ASSERT_EQ(open_file_stream_on_bytes(bytes.data(), static_cast<int32_t>(bytes.size())), 1);
    EXPECT_EQ(read_attached_list(s), 1);
    close_file_stream();
    const std::vector<std::pair<int32_t, uint16_t>> expected = {{256, 0x1234}};
    EXPECT_EQ(points_of(s), expected);

    AudioSegment* cut = add_audio_segment(s->file);
    cut->flags |= kSegmentAttached;
    bytes.resize(100);
    ASSERT_EQ(open_file_stream_on_bytes(bytes.data(), static_cast<int32_t>(bytes.size())), 1);
    EXPECT_EQ(read_attached_list(cut), 0);
    close_file_stream();
}

} // namespace
