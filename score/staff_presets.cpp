/*
 * Keeps named settings in one contiguous block that is resized by a record when a preset is added
 * or removed, so a record's address holds only until the next such change. Lookups go through
 * preset_at, whose null for an index outside the list becomes a refusal in get_preset and the
 * default name in the menu. A menu choice can go straight to store_preset, where the extra last
 * entry means append. Unrelated small services follow, among them a cancel answer that sticks and
 * a text mode shared by later draws.
 */
#include "score/staff_presets.h"

#include <algorithm>
#include <cstring>
#include <string>
#include "platform/gfx/text.h"
#include "platform/win/input/cursors.h"
#include "services/memory.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/texts.h"

GrowBlock staffPresetList;
char defaultPresetName[kPresetNameChars + 1];

// The caller passes the present number of records, which is also the place of the new one: with
// 56-byte records and count 2, the block becomes 168 bytes and the new record starts at byte 112.
// INT16_MAX is refused because count + 1 would not fit the field.
uint8_t* grow_block(GrowBlock* block, int32_t recordSize, int16_t count)
{
    if (count < 0 || count == INT16_MAX) return nullptr;
    const int32_t bytes = recordSize * (int32_t(count) + 1);
    void* grown = block->records == nullptr ? Malloc(bytes) : resize_block(block->records, bytes);
    if (grown == nullptr) return nullptr;
    block->records = static_cast<uint8_t*>(grown);
    block->count = int16_t(count + 1);
    uint8_t* added = block->records + size_t(recordSize) * size_t(count);
    std::memset(added, 0, size_t(recordSize));
    return added;
}

int16_t shrink_block(GrowBlock* block, int32_t recordSize, int16_t index)
{
    if (block->records == nullptr || index < 0 || index >= block->count) return 0;
    // The last record frees the block and nulls the pointer, so the next grow_block starts again
    // with Malloc instead of a resize.
    if (block->count < 2) {
        Mfree(block->records);
        *block = GrowBlock{};
        return 1;
    }
    uint8_t* at = block->records + size_t(recordSize) * size_t(index);
    // Closes the gap: removing index 1 of four 56-byte records moves 112 bytes from offset 112 to
    // 56. The ranges overlap, hence memmove.
    std::memmove(at, at + recordSize, size_t(recordSize) * size_t(block->count - index - 1));
    --block->count;
    // A smaller block that cannot be had keeps the larger one.
    if (void* smaller = resize_block(block->records, recordSize * block->count)) block->records = static_cast<uint8_t*>(smaller);
    return 1;
}

namespace {
StaffPreset* presets() { return reinterpret_cast<StaffPreset*>(staffPresetList.records); }

void copy_name(char* out, const char* name)
{
    // Clearing all 12 bytes first leaves a terminator after a name of 11 or more characters, where
    // strncpy writes none. The source must not lie inside out.
    std::memset(out, 0, kPresetNameChars + 1);
    if (name != nullptr) std::strncpy(out, name, kPresetNameChars);
}
}  // namespace

int16_t preset_count() { return staffPresetList.count; }

void free_presets()
{
    Mfree(staffPresetList.records);
    staffPresetList = GrowBlock{};
}

const StaffPreset* preset_at(int16_t index)
{
    return index >= 0 && index < staffPresetList.count ? &presets()[index] : nullptr;
}

int16_t get_preset(uint8_t* data, int16_t index)
{
    const StaffPreset* p = preset_at(index);
    if (p == nullptr) return 0;
    std::memcpy(data, p->data, kPresetDataBytes);
    return 1;
}

int16_t store_preset(const uint8_t* data, const char* name, int16_t index)
{
    if (index >= 0 && index < staffPresetList.count) {
        StaffPreset& p = presets()[index];
        if (data != nullptr) std::memcpy(p.data, data, kPresetDataBytes);
        // The name is replaced even when data is null, so a rename passes no data; a null name
        // empties it and the default name shows instead.
        copy_name(p.name, name);
        return 1;
    }
    if (data == nullptr) return 0;
    const int16_t count = staffPresetList.count;
    auto* added = reinterpret_cast<StaffPreset*>(grow_block(&staffPresetList, int32_t(sizeof(StaffPreset)), count));
    if (added == nullptr) return 0;
    std::memcpy(added->data, data, kPresetDataBytes);
    copy_name(added->name, name);
    added->index = count;
    return 1;
}

void preset_name(int16_t index, char* out)
{
    // Index counts from 1 here, so 0 looks up -1, finds nothing and gives the default name.
    const StaffPreset* p = preset_at(int16_t(index - 1));
    copy_name(out, p != nullptr && p->name[0] != 0 ? p->name : defaultPresetName);
}

std::vector<const char*> preset_menu_entries()
{
    std::vector<const char*> names;
    // Runs one past the last preset on purpose: preset_at answers null there, which adds the
    // closing default entry.
    for (int16_t i = 0; i <= staffPresetList.count; ++i) {
        const StaffPreset* p = preset_at(i);
        names.push_back(p != nullptr && p->name[0] != 0 ? p->name : defaultPresetName);
    }
    return names;
}

int16_t preset_menu(int16_t x, int16_t y, void*)
{
    const std::vector<const char*> names = preset_menu_entries();
    const int16_t chosen = popup_menu(names.data(), int16_t(names.size()), x, y);
    // The popup counts from 1. With three presets, choice 4 becomes index 3, which store_preset
    // appends and get_preset refuses.
    return chosen > 0 ? int16_t(chosen - 1) : int16_t(-1);
}

int16_t list_presets(PresetListItem* items)
{
    const int16_t count = std::min<int16_t>(staffPresetList.count, kPresetListItems);
    // The items borrow the names inside the block, so they must be dropped before a preset is
    // added or deleted.
    for (int16_t i = 0; i < count; ++i) items[i] = PresetListItem{presets()[i].name, 0};
    items[count] = PresetListItem{nullptr, 0};
    return count;
}

int16_t delete_preset(int16_t index)
{
    const StaffPreset* p = preset_at(index);
    if (p == nullptr) return 0;
    const std::string question = std::string(score_text(kTextDeletePreset)) + p->name + " ?";
    // Keeping the preset answers 1 just as a removal does; a caller that must tell them apart
    // compares preset_count.
    if (decide_box(question.c_str(), common_text(2), common_text(3)) == 1) return 1;
    const int16_t removed = shrink_block(&staffPresetList, int32_t(sizeof(StaffPreset)), index);
    // The presets after it move up a place, and their numbers with them.
    for (int16_t i = index; i < staffPresetList.count; ++i) presets()[i].index = i;
    return removed;
}

// ---- small services ----

void show_cursor() { plat::win::show_cursor(true); }
void hide_cursor() { plat::win::show_cursor(false); }

namespace {
int16_t layoutCancelSeen = 0;
}

int16_t poll_layout_cancel()
{
    // Once the progress service has said yes it is not asked again, so later polls of the same
    // pass still see the cancel until reset_layout_cancel.
    if (layoutCancelSeen == 0) layoutCancelSeen = progress_service(3, 0, 0) != 0 ? 1 : 0;
    return layoutCancelSeen;
}

void reset_layout_cancel() { layoutCancelSeen = 0; }

int16_t pass_first_argument(int32_t value) { return int16_t(value); }
int32_t pass_second_argument(int32_t, int32_t value) { return value; }

namespace {
uint32_t textDrawMode = plat::gfx::dt::Left | plat::gfx::dt::Top;
}

void set_text_draw_mode(uint32_t mode) { textDrawMode = mode; }

uint32_t text_draw_mode() { return textDrawMode; }

int16_t draw_text_in_rect_with_mode(const char* text, const ClassicRect& rect, int16_t length)
{
    if (text == nullptr)
        return 0;
    const size_t all = std::strlen(text);
    // A length beyond the terminator is cut to the text's real length; the negative case is taken
    // first because the cast would turn it into a huge size.
    const size_t n = length < 0 ? all : std::min(all, size_t(length));
    const ClassicRect r = transformed_rect(rect);
    plat::gfx::Rect device{r.left, r.top, r.right, r.bottom};
    return int16_t(plat::gfx::draw_text(draw_device(), std::string_view(text, n), &device, textDrawMode));
}
