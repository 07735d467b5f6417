#pragma once
// The score settings block of an arrangement: the six header texts of the printed score (a
// title and five further lines) and the three text styles they are drawn in, 192 bytes that
// are the same in memory and in song files; and the score settings dialog (template 1503)
// that edits it. The arrangement keeps the block through get_score_block/set_score_block.
// User-interface thread only.

#include <cstddef>
#include <cstdint>
#include "score/staff_metrics.h"

// One byte per character, no byte order: the layout is the stored one. Font numbers are the
// font list's (low byte | high byte << 8); style bits those of the styled texts.
struct ScoreSettingsBlock {
    uint8_t fontA;          // style A: text 1
    uint8_t sizeA;
    char text1[31];         // the title, at most 30 characters
    uint8_t styleA;
    uint8_t fontB;          // style B: texts 2 and 3
    uint8_t sizeB;
    char text2[31];
    char text3[31];
    uint8_t fontC;          // style C: texts 4, 5 and 6
    uint8_t sizeC;
    char text4[31];
    char text5[31];
    char text6[25];         // at most 24 characters
    uint8_t styleB;
    uint8_t styleC;
    uint8_t fontAHigh;
    uint8_t fontBHigh;
    uint8_t fontCHigh;
};
constexpr int kScoreBlockBytes = 192;
static_assert(sizeof(ScoreSettingsBlock) == kScoreBlockBytes);
static_assert(offsetof(ScoreSettingsBlock, text1) == 2 && offsetof(ScoreSettingsBlock, styleA) == 33 &&
              offsetof(ScoreSettingsBlock, text2) == 36 && offsetof(ScoreSettingsBlock, text3) == 67 &&
              offsetof(ScoreSettingsBlock, fontC) == 98 && offsetof(ScoreSettingsBlock, text4) == 100 &&
              offsetof(ScoreSettingsBlock, text5) == 131 && offsetof(ScoreSettingsBlock, text6) == 162 &&
              offsetof(ScoreSettingsBlock, styleB) == 187 && offsetof(ScoreSettingsBlock, fontCHigh) == 191);

constexpr int16_t kScoreSettingsDialog = 1503;
constexpr int kHeaderTexts = 6;
constexpr int kHeaderStyles = 3;          // A, B, C
constexpr int16_t kHeaderTitleChars = 12; // a title taken from the arrangement's file name
constexpr int16_t kHeaderSizeMin = 6;
constexpr int16_t kHeaderSizeMax = 120;

// The block in memory (the arrangement keeps it as bytes).
inline ScoreSettingsBlock* score_settings_of(uint8_t* bytes) { return reinterpret_cast<ScoreSettingsBlock*>(bytes); }
inline const ScoreSettingsBlock* score_settings_of(const uint8_t* bytes)
{
    return reinterpret_cast<const ScoreSettingsBlock*>(bytes);
}

// Zeroes the block; fonts 2, sizes 24, 10 and 10.
void score_settings_defaults(ScoreSettingsBlock* block);
// Text 1..6 into out (32 bytes), NUL-ended; a stored text without its end is read up to its
// field's length. Out of range: empty.
const char* header_text(const ScoreSettingsBlock& block, int text, char* out);
// The style (0 A, 1 B, 2 C) each text 1..6 is drawn in.
int header_style_of_text(int text);
// A style of the block as a text style: its font number, size and style bits, flags 0.
TextStyle header_style(const ScoreSettingsBlock& block, int style);
// Writes a font number into a style's two bytes.
void set_header_font(ScoreSettingsBlock* block, int style, int16_t number);
// What a header without a block shows: the arrangement's name, in style A's defaults.
TextStyle default_header_style();

// The dialog on the current arrangement's block: 1 when it was closed with OK and the block
// was stored, 0 on Cancel or when no block could be had.
int16_t edit_score_settings();
