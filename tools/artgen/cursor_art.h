#pragma once
// The toolkit's cursors, drawn by code: classic 32 x 32 monochrome cursors (every pixel black,
// white or clear) with a hot spot. Drawing is pure integer arithmetic, so every run and every
// machine gives the same pictures.
//   5  an open hand, for dragging content by hand and moving a column
//   8  a left-right arrow through a vertical bar, for a column edge or a vertical separator
//   9  the same turned upright, for a horizontal separator
// and the program's own cursors, numbered as their resources:
//   114  four arrows out from the middle, for moving a dialog by its background and the part
//        editors' dividers
//   107 audition, 102 eraser, 106 pencil, 110 trim knife, 111 paint, 112 and 113 nudge left
//   and right, 115 a cross-hair: the part editors' tools in the event area
//   103 glue, 109 magnifier, 119 pointing hand, 123 scrub, 17004 range: the pool window's
//   tools (its pencil is 106)
//   203 to 223 rests and 303 to 323 notes of each note value: the score window's note input

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

inline constexpr int kCursorSize = 32;

enum class Ink : uint8_t { Clear, Black, White };

struct CursorArt {
    int number = 0;    // the toolkit's cursor number, or the program's (see resource)
    int resource = 0;  // its resource in the program's container: a toolkit cursor's number + 1000
    std::string name;  // names the image file ("cursor_<name>.png") and the hot spot constants
    int hot_x = 0, hot_y = 0;
    std::array<Ink, kCursorSize * kCursorSize> pixels{};  // rows from the top

    Ink at(int x, int y) const { return pixels[size_t(y) * kCursorSize + size_t(x)]; }
    void set(int x, int y, Ink ink) { pixels[size_t(y) * kCursorSize + size_t(x)] = ink; }
};

CursorArt hand_cursor();
CursorArt split_we_cursor();
CursorArt split_ns_cursor();
// 5, 8 and 9, in that order.
std::vector<CursorArt> toolkit_cursors();
CursorArt move_cursor();
// The part editors' tool cursors: 107, 102, 106, 110, 111, 112, 113, 115.
std::vector<CursorArt> editor_cursors();
// The pool window's own tool cursors: 103, 109, 119, 123, 17004.
std::vector<CursorArt> pool_cursors();
// The program's cursors: 114, then the editors', then the pool window's.
std::vector<CursorArt> program_cursors();
// The score window's note input cursors by note value index (3 the 64th triplet, 4 the 64th,
// then each value as triplet, straight and dotted entry up to 23 the dotted whole; no dotted
// 64th): 203.. the rests (tool 4), 303.. the notes (tool 5), named score_rest_N and
// score_note_N. The hot spot is on the note head and in the middle of the rest.
std::vector<CursorArt> score_note_cursors();

// The image file name of a cursor: "cursor_<name>.png".
std::string image_file_name(const CursorArt& art);
// A constants header for the resource sources: CURSOR_<NAME>_HOT_X and _HOT_Y of every cursor.
std::string hot_spot_header(const std::vector<CursorArt>& cursors);

}  // namespace artgen
