#pragma once
// Loop-slice files into song data: the slice table of a file (its 'APPL' block: the slice
// count at 10, then from 1016 one entry of 12 big-endian bytes per slice: first frame,
// length in frames, position in 960ths of a quarter) becomes one audio part with one audio
// event per slice, each playing the slice's region as its own segment; the same table gives
// the play list of a slice file previewed on its own. Main thread only.

#include <cstdint>
#include <vector>

struct AudioFileRecord;
struct AudioSegment;
struct ChildWindow;
struct TrackRecord;

constexpr int32_t kSliceTableCount = 10;
constexpr int32_t kSliceTableFirst = 1016;
constexpr int32_t kSliceTableEntry = 12;
constexpr int16_t kSliceChannelsTemplate = 1614;

// One slice of a table: first frame, length in frames, position in 960ths of a quarter.
struct SliceEntry {
    int32_t first, length, position;
};
// The entries of a slice table that lie inside its `size` bytes (a count that runs past the
// block is cut to the entries that fit), turned to machine order in place.
std::vector<SliceEntry> read_slice_entries(uint8_t* block, int32_t size);

// The file's slice table (from Malloc, freed with Mfree) and its size; null when it has none.
uint8_t* load_slice_table(AudioFileRecord* file, int32_t* size);
int16_t file_has_slice_table(AudioFileRecord* file);
// The first segment of the file spanning exactly first .. end, or null.
AudioSegment* find_segment_by_range(AudioFileRecord* file, int32_t first, int32_t end);

// The slices of the block (no entry read past `size`) as a new part at the song position on
// the track (or the selected one, or a new audio track "SLICEWISE"). The block's entries are
// turned to machine order: it is used up. 1 when a part was made.
int16_t import_slice_table(AudioFileRecord* file, uint8_t* block, int32_t size, int32_t position, TrackRecord* track);
// The audio system's import of a loop file's slices (a block whose count readLoopSlices
// checked against it) at the song position, or at the position a drop gave.
int16_t import_loop_slices_into_track(AudioFileRecord* file, uint8_t* slices, TrackRecord* track);
// A loop file dropped on a window (or the command): the track at the clicked row and the
// clicked position from an arrangement window, else the selected track at the song position.
int16_t import_slice_file_command(ChildWindow* window, int16_t from_window);
// The slices of the segment's file, when the segment spans a quarter of the file or more.
int16_t import_segment_slices(AudioSegment* segment, TrackRecord* track, int32_t position);

// The first channel and the extra channels of overlapping slices: the closing item, 1 (OK)
// writing both back. Tests replace it; the default runs the dialog (template 1614).
extern int16_t (*ask_slice_channels)(int16_t* first, int16_t* extra);
int16_t ask_slice_channels_dialog(int16_t* first, int16_t* extra);

struct SlicePlayNode {
    SlicePlayNode* next;
    int16_t gap;             // -1 a gap, 0 a slice
    int32_t ticks;           // the slice's position (a gap: the next slice's)
    int32_t first;           // slice: the segment's first frame; gap: 0
    int32_t end;             // slice: its end frame, cut where the next slice begins; gap: its length
    AudioSegment* segment;   // null for a gap
    int32_t samples;         // slice: its position in samples; gap: where it begins
};

struct SlicePlayList {
    AudioFileRecord* file = nullptr;
    SlicePlayNode* cursor = nullptr;
    SlicePlayNode* first = nullptr;
};
// The list of the current preview, null when none.
extern SlicePlayList* current_slice_play_list;

SlicePlayList* build_slice_play_list(SlicePlayList* list, AudioFileRecord* file);
// Deletes the file's segments when the file has left the pool, frees the nodes and clears
// the current list.
void free_slice_play_list(SlicePlayList* list);
