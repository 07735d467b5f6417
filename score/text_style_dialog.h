#pragma once
// The text style dialog (template 1504): font, size, bold, italic, underline and strike-out,
// and the frame kind (none, framed, boxed) of one score text style, with a live sample. While
// it runs the font is the 1-based index of the face in the installed font list; on OK it is a
// font number of the program's font table again. User-interface thread only.

#include <cstdint>

// The dialog template.
constexpr int16_t kStyleDialogTemplate = 1504;
// The size the dialog offers.
constexpr int16_t kTextStyleSmallest = 6;
constexpr int16_t kTextStyleLargest = 120;

// A text style as the dialog edits it: font number, size in points, style bits (1 bold,
// 4 italic, 8 underline, 0x40 strike-out; 0x8000 framed or 0x4000 boxed, never both).
struct TextStyleWords {
    int16_t font;
    int16_t size;
    int16_t style;
};

// Runs the dialog on the record: 1 for OK (the record holds the edited style), 0 for Cancel or
// when the dialog could not be shown (the record is left as it was).
int16_t edit_text_style(TextStyleWords* record);
