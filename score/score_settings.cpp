#include "score/score_settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include "editors/arrangement_window.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/pointer.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/records.h"

namespace {

constexpr uint8_t kDefaultFont = 2;
constexpr uint8_t kDefaultSizes[kHeaderStyles] = {24, 10, 10};

// Items of the dialog, by style: the font menu, the size and its four toggles (size + 2, 4,
// 6, 8), whose style bits these are.
constexpr int16_t kFontItems[kHeaderStyles] = {20, 50, 80};
constexpr int16_t kSizeItems[kHeaderStyles] = {30, 60, 90};
constexpr uint8_t kToggleBits[4] = {0x01, 0x04, 0x08, 0x40};
constexpr int16_t kTextItems[kHeaderTexts] = {100, 110, 120, 130, 140, 150};
constexpr int16_t kOkItem = 1;

int16_t toggle_item(int style, int k) { return int16_t(kSizeItems[style] + 2 * (k + 1)); }

char* text_field(ScoreSettingsBlock& b, int text, int* size)
{
    switch (text) {
    case 1: *size = int(sizeof b.text1); return b.text1;
    case 2: *size = int(sizeof b.text2); return b.text2;
    case 3: *size = int(sizeof b.text3); return b.text3;
    case 4: *size = int(sizeof b.text4); return b.text4;
    case 5: *size = int(sizeof b.text5); return b.text5;
    case 6: *size = int(sizeof b.text6); return b.text6;
    default: *size = 0; return nullptr;
    }
}

uint8_t& style_bits(ScoreSettingsBlock& b, int style)
{
    return style == 0 ? b.styleA : style == 1 ? b.styleB : b.styleC;
}
uint8_t& size_byte(ScoreSettingsBlock& b, int style) { return style == 0 ? b.sizeA : style == 1 ? b.sizeB : b.sizeC; }
uint8_t& font_low(ScoreSettingsBlock& b, int style) { return style == 0 ? b.fontA : style == 1 ? b.fontB : b.fontC; }
uint8_t& font_high(ScoreSettingsBlock& b, int style)
{
    return style == 0 ? b.fontAHigh : style == 1 ? b.fontBHigh : b.fontCHigh;
}
int16_t font_number(const ScoreSettingsBlock& b, int style)
{
    auto& m = const_cast<ScoreSettingsBlock&>(b);
    return int16_t(font_low(m, style) | (font_high(m, style) & 0x7F) << 8);
}

// What one run of the dialog edits: a copy of the block and the records its items are bound to.
struct SettingsDialog {
    ScoreSettingsBlock local{};
    ItemListRecord fonts[kHeaderStyles]{};
    ItemValueRecord sizes[kHeaderStyles]{};
    ItemTextEntry texts[kHeaderTexts]{};
    int16_t fontIndex[kHeaderStyles]{};
    int16_t shownIndex[kHeaderStyles]{};   // as the menus opened
};
SettingsDialog* running = nullptr;

int style_of_item(int16_t id, const int16_t (&items)[kHeaderStyles])
{
    for (int s = 0; s < kHeaderStyles; ++s)
        if (items[s] == id)
            return s;
    return -1;
}

void show_style_toggles(ChildWindow* window, int style)
{
    const uint8_t bits = style_bits(running->local, style);
    for (int k = 0; k < 4; ++k)
        set_value(window, toggle_item(style, k), (bits & kToggleBits[k]) != 0 ? 1 : 0);
}

int16_t settings_open(ChildWindow* window)
{
    SettingsDialog& d = *running;
    for (int s = 0; s < kHeaderStyles; ++s)
        show_style_toggles(window, s);
    for (int t = 0; t < kHeaderTexts; ++t) {
        int size = 0;
        set_text_item_buffer(window, kTextItems[t], text_field(d.local, t + 1, &size));
    }
    const int16_t count = build_installed_font_list();
    for (int s = 0; s < kHeaderStyles; ++s) {
        d.fonts[s].count = count;
        d.fonts[s].entries = const_cast<const char**>(installed_fonts.pointers);
        d.fontIndex[s] = d.shownIndex[s] = count > 0 ? installed_index_for_font(font_number(d.local, s), count) : 0;
        set_value(window, kFontItems[s], d.fontIndex[s]);
    }
    for (int s = 0; s < kHeaderStyles; ++s)
        set_value(window, kSizeItems[s], size_byte(d.local, s));
    return 1;
}

int16_t settings_item(ChildWindow* window, int16_t id)
{
    SettingsDialog& d = *running;
    if (const int s = style_of_item(id, kFontItems); s >= 0) {
        d.fontIndex[s] = get_value(window, id);
        show_style_toggles(window, s);
        return 1;
    }
    if (const int s = style_of_item(id, kSizeItems); s >= 0) {
        size_byte(d.local, s) = uint8_t(std::clamp<int>(get_value(window, id), kHeaderSizeMin, kHeaderSizeMax));
        return 1;
    }
    for (int s = 0; s < kHeaderStyles; ++s)
        for (int k = 0; k < 4; ++k)
            if (toggle_item(s, k) == id) {
                uint8_t& bits = style_bits(d.local, s);
                if (ToggleButton(window, id) != 0)
                    bits = uint8_t(bits | kToggleBits[k]);
                else
                    bits = uint8_t(bits & ~kToggleBits[k]);
                return 1;
            }
    return 1;
}

void settings_close(ChildWindow* window)
{
    SettingsDialog& d = *running;
    if ((recorded_wparam & 0xFFFF) == uintptr_t(kOkItem)) {
        for (int s = 0; s < kHeaderStyles; ++s) {
            // A menu left as it opened keeps the style's font number (another number may stand
            // for the same face); a face the font table cannot take leaves it too.
            if (d.fontIndex[s] == d.shownIndex[s])
                continue;
            const int16_t number = d.fontIndex[s] > 0 ? font_number_for_installed(d.fontIndex[s]) : int16_t(-1);
            if (number >= 0)
                set_header_font(&d.local, s, number);
        }
        for (int16_t id : kTextItems)
            get_value(window, id);
    }
    free_installed_font_list();
    for (ItemListRecord& r : d.fonts)
        r.entries = nullptr;
}

}  // namespace

void score_settings_defaults(ScoreSettingsBlock* block)
{
    std::memset(block, 0, sizeof *block);
    for (int s = 0; s < kHeaderStyles; ++s) {
        font_low(*block, s) = kDefaultFont;
        size_byte(*block, s) = kDefaultSizes[s];
    }
}

const char* header_text(const ScoreSettingsBlock& block, int text, char* out)
{
    int size = 0;
    const char* field = text_field(const_cast<ScoreSettingsBlock&>(block), text, &size);
    const size_t n = field != nullptr ? strnlen(field, size_t(size)) : 0;
    if (n != 0)
        std::memcpy(out, field, n);
    out[n] = 0;
    return out;
}

int header_style_of_text(int text) { return text <= 1 ? 0 : text <= 3 ? 1 : 2; }

TextStyle header_style(const ScoreSettingsBlock& block, int style)
{
    auto& b = const_cast<ScoreSettingsBlock&>(block);
    return TextStyle{font_number(block, style), int16_t(size_byte(b, style)), uint16_t(style_bits(b, style)), 0};
}

void set_header_font(ScoreSettingsBlock* block, int style, int16_t number)
{
    // The low byte keeps all eight bits: with seven, every font number with bit 7 set would
    // come back as another font.
    font_low(*block, style) = uint8_t(number & 0xFF);
    font_high(*block, style) = uint8_t((number >> 8) & 0x7F);
}

TextStyle default_header_style() { return TextStyle{kDefaultFont, kDefaultSizes[0], 0, 0}; }

int16_t edit_score_settings()
{
    const int16_t slot = current_arrangement;
    if (slot < 0 || slot >= kSongArrangements || arrangement_table.heads[slot] == nullptr)
        return 0;
    uint8_t* stored = get_score_block(slot);
    SettingsDialog d;
    if (stored == nullptr) {
        score_settings_defaults(&d.local);
        char name[kHeaderTitleChars + 1]{};
        copy_arrangement_name(slot, name);
        std::memcpy(d.local.text1, name, strnlen(name, kHeaderTitleChars));
    } else {
        std::memcpy(&d.local, stored, kScoreBlockBytes);
    }
    // The text items read their texts as NUL-ended strings of their limits.
    d.local.text1[30] = d.local.text2[30] = d.local.text3[30] = d.local.text4[30] = d.local.text5[30] = 0;
    d.local.text6[24] = 0;
    for (int s = 0; s < kHeaderStyles; ++s)
        d.sizes[s] = ItemValueRecord{12, 5, kHeaderSizeMin, kHeaderSizeMax, nullptr, nullptr};
    for (int t = 0; t < kHeaderTexts; ++t) {
        int size = 0;
        d.texts[t] = ItemTextEntry{text_field(d.local, t + 1, &size), int16_t(size - 1)};
    }
    auto data = [](auto& record) { return reinterpret_cast<intptr_t>(&record); };
    DialogItem items[] = {
        {1, kItemPushButton, item_number(4099), kItemUp | kItemDefault, 0},
        {2, kItemPushButton, item_number(4243), kItemUp, 0},
        {20, kItemListRight, item_number(4429), kItemUp, data(d.fonts[0])},
        {30, kItemValueRight, item_number(4430), kItemUp, data(d.sizes[0])},
        {32, kItemCheckBox, item_number(4431), kItemUp, 0},
        {34, kItemCheckBox, item_number(4432), kItemUp, 0},
        {36, kItemCheckBox, item_number(4433), kItemUp, 0},
        {38, kItemCheckBox, item_number(4434), kItemUp, 0},
        {50, kItemListRight, item_number(4429), kItemUp, data(d.fonts[1])},
        {60, kItemValueRight, item_number(4430), kItemUp, data(d.sizes[1])},
        {62, kItemCheckBox, item_number(4431), kItemUp, 0},
        {64, kItemCheckBox, item_number(4432), kItemUp, 0},
        {66, kItemCheckBox, item_number(4433), kItemUp, 0},
        {68, kItemCheckBox, item_number(4434), kItemUp, 0},
        {80, kItemListRight, item_number(4429), kItemUp, data(d.fonts[2])},
        {90, kItemValueRight, item_number(4430), kItemUp, data(d.sizes[2])},
        {92, kItemCheckBox, item_number(4431), kItemUp, 0},
        {94, kItemCheckBox, item_number(4432), kItemUp, 0},
        {96, kItemCheckBox, item_number(4433), kItemUp, 0},
        {98, kItemCheckBox, item_number(4434), kItemUp, 0},
        {100, kItemTextEntry, nullptr, kItemUp, data(d.texts[0])},
        {110, kItemTextEntry, nullptr, kItemUp, data(d.texts[1])},
        {120, kItemTextEntry, nullptr, kItemUp, data(d.texts[2])},
        {130, kItemTextEntry, nullptr, kItemUp, data(d.texts[3])},
        {140, kItemTextEntry, nullptr, kItemUp, data(d.texts[4])},
        {150, kItemTextEntry, nullptr, kItemUp, data(d.texts[5])},
        {200, kItemGroup, item_number(4436), kItemUp, 0},
        {210, kItemGroup, item_number(4437), kItemUp, 0},
        {220, kItemGroup, item_number(4438), kItemUp, 0},
        {9999, kItemPushButton, item_number(4738), kItemUp, 0},
    };
    static_assert(std::size(items) == 30);
    SettingsDialog* outer = std::exchange(running, &d);
    push_clip();
    const int16_t closed = run_dialog(kScoreSettingsDialog, items, int16_t(std::size(items)), settings_open,
                                      settings_close, settings_item, nullptr, nullptr);
    pop_clip();
    running = outer;
    if (closed != kOkItem)
        return 0;
    if (stored == nullptr) {
        EventBlock* block = alloc_event_blocks(kPurposeScoreSettings);
        if (block == nullptr || block == &dummy_block)
            return 0;
        stored = block->payload;
        std::memcpy(stored, &d.local, kScoreBlockBytes);
        set_score_block(slot, stored);
        return 1;
    }
    std::memcpy(stored, &d.local, kScoreBlockBytes);
    set_score_block(slot, stored);
    return 1;
}
