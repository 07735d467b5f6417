#pragma once
// Segment ids and the attached event lists kept with them.
//
// An id names its segment through a chain of tables of 22 slots (table k holds ids 22k to
// 22k + 21); each slot holds the segment and the first block of its attached event list.
// Tables are only added at the end and freed all together; an index beside the chain finds
// an id's table without a walk. The tables live in the shell's memory, which never moves them.
//
// An attached list is a chain of event blocks of purpose 23 holding 24 points of 8 bytes
// each: the position in samples of the segment's file, a 16-bit value (byte 4 low, byte 5
// high), a carried byte and the kind (1 level, 2 pan, -1 and -2 the same for the second
// channel, 0x50..0x5F slice markers, 0xE0 the length of the point before it: byte 5 high,
// byte 6 low). Position 0x7FFFFFFF ends the list. The slot after a block's 24th point is the
// block's forward link, read as a record whose first 16-bit word is 0xFFFF and whose second
// is not 0x7FFF, so no stored position may have its low 16 bits all set: such a position is
// stored with bit 0 and bit 31 cleared.

#include <cstdint>
#include <vector>

struct AudioSegment;
struct EventBlock;
struct EventNode;

constexpr int kIdsPerTable = 22;
constexpr int kPointsPerBlock = 24;
constexpr int32_t kAttachedEnd = 0x7FFFFFFF;
constexpr int8_t kPointLevel = 1;
constexpr int8_t kPointPan = 2;
constexpr uint8_t kPointLength = 0xE0;

struct SegmentIdSlot {
    AudioSegment* segment;
    EventBlock* attached;         // first block of the attached list, null when none
};

struct SegmentIdTable {
    SegmentIdTable* next;
    SegmentIdTable* prev;
    int16_t used;                 // slots counted as used, 0..22
    SegmentIdSlot slots[kIdsPerTable];
};

struct AttachedPoint {
    int32_t position;             // samples of the segment's file
    uint8_t value_low;            // byte 4
    uint8_t value_high;           // byte 5
    uint8_t extra;                // byte 6, carried
    int8_t kind;                  // byte 7
};
static_assert(sizeof(AttachedPoint) == 8);

SegmentIdTable* first_segment_table();

// Id tables.
int16_t reserve_segment_id(int16_t id);
int16_t ensure_segment_tables(int16_t highest);
int16_t take_free_segment_id();
SegmentIdSlot* segment_slot(int16_t id, int16_t delta);
int16_t register_segment(AudioSegment* segment);
int16_t release_segment_id(int16_t id);
AudioSegment* segment_by_id(int16_t id);
void free_segment_tables();
void swap_attached_lists(AudioSegment* a, AudioSegment* b);

// Attached lists.
EventBlock* attached_list(const AudioSegment* segment);
AttachedPoint* first_attached_point(const AudioSegment* segment);
AttachedPoint* next_attached_point(AttachedPoint* record);
AttachedPoint* find_attached_point(const AudioSegment* segment, int8_t kind);
AttachedPoint* new_attached_list(AudioSegment* segment);
void free_attached_list(AudioSegment* segment);
int16_t attached_list_to_events(const AudioSegment* segment);
int16_t events_to_attached_list(int16_t slot, AudioSegment* segment);
void clip_attached_list(AudioSegment* segment);
void shift_attached_list(AudioSegment* segment, int32_t samples);
int16_t copy_attached_list(const AudioSegment* from, AudioSegment* to);
// Reads a stored list (a big-endian block count, then 24 points of 8 bytes a block) from the
// song files' stream into the segment, which has kSegmentAttached; 0 when that failed.
int16_t read_attached_list(AudioSegment* segment);
// The stored form read_attached_list reads; empty when the segment has no list.
std::vector<uint8_t> attached_list_image(const AudioSegment* segment);
AttachedPoint* append_attached_point(AttachedPoint* record);
int32_t attached_value_at(AttachedPoint* record, int32_t position, int32_t limit);
int32_t event_value_at(const EventNode* node, int32_t position, int32_t limit);

inline uint16_t point_value(const AttachedPoint& p) { return static_cast<uint16_t>(p.value_low | p.value_high << 8); }
inline bool is_attached_end(const AttachedPoint& p) { return p.position == kAttachedEnd; }
