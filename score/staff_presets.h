#pragma once
// Named staff presets of the staff settings dialog: a growable block of 56-byte records kept
// in the song through the "N401" chunk; and small services of the score editor (cursor,
// layout cancel, argument callbacks). User-interface thread only.

#include <cstdint>
#include <vector>
#include "song/model/classic_geometry.h"

constexpr int32_t kPresetDataBytes = 42;
constexpr int kPresetNameChars = 11;

// One preset; the words of the data at 2, 4, 26, 30 and after are the staff settings' own.
struct StaffPreset {
    uint8_t data[kPresetDataBytes];
    char name[kPresetNameChars + 1];
    int16_t index;  // its place in the list
};
static_assert(sizeof(StaffPreset) == 56);

// The growable block: records of one size after a count.
struct GrowBlock {
    uint8_t* records = nullptr;
    int16_t count = 0;
};
// One record more (zeroed) at the end: its address, null when memory ran out (nothing changes).
uint8_t* grow_block(GrowBlock* block, int32_t recordSize, int16_t count);
// Removes the record at index; the block is freed when it held fewer than two. 1; 0 for an
// index outside the block.
int16_t shrink_block(GrowBlock* block, int32_t recordSize, int16_t index);

extern GrowBlock staffPresetList;
// The name shown for a preset without a name and for the empty list (setup text 4480).
extern char defaultPresetName[kPresetNameChars + 1];
constexpr int32_t kTextDefaultPresetName = 4480;
constexpr int32_t kTextDeletePreset = 8334;

int16_t preset_count();
void free_presets();
const StaffPreset* preset_at(int16_t index);
// The names the preset menu shows: each preset's, then the default name.
std::vector<const char*> preset_menu_entries();
// The popup of count + 1 names at (x, y) of the owner window: the chosen 0-based index, or -1.
int16_t preset_menu(int16_t x, int16_t y, void* owner);
// 1 with the 42 data bytes copied; 0 for an index outside the list.
int16_t get_preset(uint8_t* data, int16_t index);
// An existing index: its data (when given) and name replaced. A new index with data: a preset
// appended with index = count - 1. 1 done; 0 otherwise or when memory ran out.
int16_t store_preset(const uint8_t* data, const char* name, int16_t index);
struct PresetListItem {
    const char* name;
    int32_t value;
};
constexpr int kPresetListItems = 128;
// At most 128 entries of (name, 0) and a closing (null, 0): items holds 129. The count.
int16_t list_presets(PresetListItem* items);
// Asks first; 1 when the user keeps it, else the removal result of shrink_block.
int16_t delete_preset(int16_t index);
// The name of preset index - 1, or the default name.
void preset_name(int16_t index, char* out);

// Small services.
void show_cursor();
void hide_cursor();
// Whether a layout pass was cancelled: the progress box is asked until it once said yes.
int16_t poll_layout_cancel();
void reset_layout_cancel();
int16_t pass_first_argument(int32_t value);
// The format bits (plat::gfx::dt) of draw_text_in_rect_with_mode; left and top aligned until set.
void set_text_draw_mode(uint32_t mode);
uint32_t text_draw_mode();
// Draws length characters of the text (all of it for a negative length) in the rectangle of
// the current drawing (transformed to the device) with the text mode; answers what the
// classic layer's text-in-rectangle routine answers (the text's height), 0 for no text.
int16_t draw_text_in_rect_with_mode(const char* text, const ClassicRect& rect, int16_t length);
int32_t pass_second_argument(int32_t ignored, int32_t value);
