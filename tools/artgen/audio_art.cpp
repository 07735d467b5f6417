/*
 * Draws the pictures with small functions over Canvas and collects them in numeric order of their
 * resources. all_pictures() walks one table, makes a canvas of the row or face size for each
 * entry, lets the entry's function draw on it and keeps the art. The functions share no state, but
 * within each one later shapes cover earlier ones, and several paint in kGrey to cut back to the
 * ground.
 */
#include "tools/artgen/audio_art.h"

#include <cstdlib>

#include "tools/artgen/art_canvas.h"

namespace artgen {

// Named, so that its short helper names stay apart from the other pictures' in one build unit.
namespace audio_pictures {

constexpr int kRowWidth = 14, kRowHeight = 13;
constexpr int kFaceWidth = 16, kFaceHeight = 12;

// Draws one upright line per column, each shorter by a pixel at both ends. Size 5 at y = 1 starts
// with rows 1 to 9 and ends in the single pixel at row 5, so the height is 2 * size - 1.
void triangle_right(Canvas& c, int x, int y, int size, uint8_t colour)
{
    for (int i = 0; i < size; ++i) c.line(x + i, y + i, x + i, y + 2 * size - 2 - i, colour);
}

void triangle_left(Canvas& c, int x, int y, int size, uint8_t colour)
{
    // The same columns as in triangle_right(), placed from the right edge inward, so x is still
    // the left edge and here marks the tip.
    for (int i = 0; i < size; ++i) c.line(x + size - 1 - i, y + i, x + size - 1 - i, y + 2 * size - 2 - i, colour);
}

void play(Canvas& c) { triangle_right(c, 5, 1, 5, kDarkGreen); }
void stop(Canvas& c) { c.fill(4, 2, 12, 10, kNavy); }
void record(Canvas& c)
{
    c.dot(8, 6, 4, kRed);
    // The ring has the radius of the dot and recolours its outer pixels, so it has to follow the
    // fill.
    c.dot(8, 6, 4, kDarkRed, true);
}
void rewind(Canvas& c)
{
    triangle_left(c, 2, 1, 5, kNavy);
    triangle_left(c, 8, 1, 5, kNavy);
}
void forward(Canvas& c)
{
    triangle_right(c, 3, 1, 5, kNavy);
    triangle_right(c, 9, 1, 5, kNavy);
}
void cycle(Canvas& c)
{
    c.frame(2, 3, 14, 10, kNavy);
    // Cuts a gap in the top edge of the frame before the arrowhead goes in. The triangle's middle
    // row is 1 + 3 - 1 = 3, the row of that edge.
    c.fill(9, 1, 11, 6, kGrey);
    triangle_right(c, 8, 1, 3, kNavy);
}
void speaker(Canvas& c)
{
    c.fill(2, 4, 5, 8, kBlack);
    // The horn widens by a pixel above and below per column, from rows 4 to 7 at x = 5 to rows 1
    // to 10 at x = 8.
    for (int x = 5; x < 9; ++x) c.line(x, 4 - (x - 5), x, 7 + (x - 5), kBlack);
    c.line(11, 3, 12, 5, kDarkGrey);
    c.line(12, 6, 11, 8, kDarkGrey);
    c.line(13, 1, 14, 5, kDarkGrey);
    c.line(14, 6, 13, 10, kDarkGrey);
}
void monitor_lamp(Canvas& c, bool lit)
{
    c.dot(8, 6, 4, lit ? kYellow : kOlive);
    c.dot(8, 6, 4, kBlack, true);
    if (lit) c.set(7, 4, kWhite);
}
void listed(Canvas& c, bool open)
{
    c.frame(1, 1, 12, 12, kDarkGrey);
    c.fill(2, 2, 11, 11, kWhite);
    if (open) {
        // A triangle pointing down, built from rows: columns 3 to 9 at row 4, shrinking to column
        // 6 alone at row 7.
        for (int i = 0; i < 4; ++i) c.line(3 + i, 4 + i, 9 - i, 4 + i, kBlack);
    } else {
        triangle_right(c, 5, 3, 4, kBlack);
    }
}
void segment_mark(Canvas& c)
{
    c.line(2, 3, 2, 9, kNavy);
    c.line(11, 3, 11, 9, kNavy);
    c.fill(3, 5, 11, 8, kCyan);
    c.line(3, 6, 10, 6, kNavy);
}
void channels(Canvas& c, bool stereo)
{
    if (stereo) {
        // The centres are 4 pixels apart and the outer radius is 3.9, so the two rings overlap and
        // still fit the 14-pixel width.
        c.ring(4.5, 6.0, 3.9, 2.6, kBlack);
        c.ring(8.5, 6.0, 3.9, 2.6, kBlack);
    } else {
        c.ring(6.5, 6.0, 3.9, 2.6, kBlack);
    }
}
void zoom(Canvas& c, bool in)
{
    c.ring(6.0, 5.0, 4.6, 3.4, kBlack);
    c.line(9, 8, 12, 11, kBlack);
    // A second line one column to the right makes the handle thicker.
    c.line(10, 8, 13, 11, kBlack);
    c.line(4, 5, 8, 5, kNavy);
    if (in) c.line(6, 3, 6, 7, kNavy);
}
// A waveform in a white box, drawn in `ink`.
void wave_box(Canvas& c, uint8_t ink)
{
    c.fill(0, 1, kRowWidth, kRowHeight - 1, kWhite);
    c.frame(0, 1, kRowWidth, kRowHeight - 1, kDarkGrey);
    // Half heights around row 6, one for each of the 12 columns inside the frame. The largest, 4,
    // reaches rows 2 to 10, just within the frame's rows 1 and 11; a larger value would draw over
    // it.
    constexpr int kHalf[12] = {0, 2, 4, 1, 3, 4, 2, 0, 3, 1, 2, 0};
    for (int i = 0; i < 12; ++i) c.line(1 + i, 6 - kHalf[i], 1 + i, 6 + kHalf[i], ink);
}
void overview(Canvas& c) { wave_box(c, kNavy); }
void stale_overview(Canvas& c)
{
    wave_box(c, kDarkGrey);
    c.line(1, 10, 12, 2, kRed);
}
void no_overview(Canvas& c)
{
    c.fill(0, 1, kRowWidth, kRowHeight - 1, kWhite);
    c.frame(0, 1, kRowWidth, kRowHeight - 1, kDarkGrey);
    c.line(1, 6, 12, 6, kDarkGrey);
}
void folder(Canvas& c)
{
    c.fill(1, 3, 7, 5, kOlive);
    c.fill(1, 4, 15, 11, kYellow);
    c.frame(1, 4, 15, 11, kOlive);
}
void snap(Canvas& c, int where)
{
    // The bar covers columns 3 to 12, so 2 and 13 lie just outside it and 7 falls within. Any
    // value other than 0 or 1 means right.
    const int x = where == 0 ? 2 : where == 1 ? 7 : 13;
    c.line(x, 1, x, 10, kRed);
    // Drawn after the red line, so in the middle position the line shows only above and below the
    // bar.
    c.fill(3, 4, 13, 8, kCyan);
    c.frame(3, 4, 13, 8, kNavy);
}
void lock(Canvas& c)
{
    c.ring(8.0, 4.0, 3.6, 2.4, kDarkGrey);
    // The body covers the lower part of the ring, leaving its upper arc as the shackle.
    c.fill(4, 5, 12, 11, kOlive);
    c.frame(4, 5, 12, 11, kBlack);
    c.set(8, 7, kBlack);
    c.set(8, 8, kBlack);
}
void loop(Canvas& c)
{
    c.ring(8.0, 6.0, 5.6, 4.4, kDarkGreen);
    // Clears part of the ring at the upper right so that the arrowhead stands in a gap.
    c.fill(9, 0, 12, 3, kGrey);
    triangle_right(c, 9, 0, 3, kDarkGreen);
}
void pencil(Canvas& c)
{
    for (int i = 0; i < 9; ++i) {
        c.line(4 + i, 9 - i, 5 + i, 10 - i, kYellow);
        // The yellow pixels form two diagonals, where x + y is 13 and 15; this one fills the
        // diagonal of 14 between them.
        c.set(4 + i, 10 - i, kOlive);
    }
    c.line(2, 11, 3, 10, kBlack);
    c.line(13, 1, 14, 2, kRed);
}
void eraser(Canvas& c)
{
    // Each row up moves one pixel right, giving a slanted block. The outline drawn afterwards
    // covers row 10, so of the two white rows only row 9 stays visible.
    for (int i = 0; i < 6; ++i) c.line(3 + i, 10 - i, 8 + i, 10 - i, i < 2 ? kWhite : kMagenta);
    c.line(3, 10, 8, 10, kBlack);
    c.line(8, 5, 13, 5, kBlack);
    c.line(3, 10, 8, 5, kBlack);
    c.line(8, 10, 13, 5, kBlack);
}
void solo_mark(Canvas& c)
{
    c.fill(3, 1, 13, 11, kYellow);
    c.frame(3, 1, 13, 11, kOlive);
    text(c, 5, 3, "S", kBlack);
}
void table(Canvas& c)
{
    c.fill(1, 1, 15, 11, kWhite);
    c.frame(1, 1, 15, 11, kDarkGrey);
    c.fill(2, 2, 14, 4, kNavy);
    for (int y : {6, 8}) c.line(2, y, 13, y, kGrey);
    // Starts at row 4, below the header band, and comes after the grey rules so that the column
    // lines run unbroken across them.
    for (int x : {6, 10}) c.line(x, 4, x, 10, kDarkGrey);
}

struct Picture {
    // Added to kFirstAudioBitmap to give the resource number, so 19 becomes 5019.
    int index;
    const char* file;
    bool row;   // a pool row picture, else a button face
    // A plain function pointer: functions with a further argument are wrapped in lambdas, which
    // must capture nothing to convert to it.
    void (*draw)(Canvas&);
};

std::vector<ColourArt> all_pictures()
{
    // Keep the entries and kAudioBitmapCount in step. One entry too many does not compile, while
    // one too few leaves a null draw pointer that the loop below would call.
    static const Picture kPictures[kAudioBitmapCount] = {
        {0, "audio_play", false, play},
        {1, "audio_stop", false, stop},
        {2, "audio_record", false, record},
        {3, "audio_rewind", false, rewind},
        {4, "audio_forward", false, forward},
        {5, "audio_cycle", false, cycle},
        {6, "audio_speaker", false, speaker},
        {7, "audio_monitor_off", false, [](Canvas& c) { monitor_lamp(c, false); }},
        {8, "audio_monitor_on", false, [](Canvas& c) { monitor_lamp(c, true); }},
        {9, "audio_file_listed", true, [](Canvas& c) { listed(c, true); }},
        {10, "audio_file_closed", true, [](Canvas& c) { listed(c, false); }},
        {11, "audio_segment", true, segment_mark},
        {12, "audio_file_mono", true, [](Canvas& c) { channels(c, false); }},
        {13, "audio_file_stereo", true, [](Canvas& c) { channels(c, true); }},
        {14, "audio_zoom_out", false, [](Canvas& c) { zoom(c, false); }},
        {15, "audio_zoom_in", false, [](Canvas& c) { zoom(c, true); }},
        {16, "audio_overview", true, overview},
        {17, "audio_overview_stale", true, stale_overview},
        {18, "audio_no_overview", true, no_overview},
        {19, "audio_folder", false, folder},
        {20, "audio_snap_left", false, [](Canvas& c) { snap(c, 0); }},
        {21, "audio_snap_middle", false, [](Canvas& c) { snap(c, 1); }},
        {22, "audio_snap_right", false, [](Canvas& c) { snap(c, 2); }},
        {23, "audio_lock", false, lock},
        {24, "audio_loop", false, loop},
        {25, "audio_pencil", false, pencil},
        {26, "audio_eraser", false, eraser},
        {27, "audio_solo", false, solo_mark},
        {28, "audio_columns", false, table},
    };
    std::vector<ColourArt> all;
    for (const Picture& p : kPictures) {
        // No background is passed, so the canvas starts in its default kGrey, the same colour the
        // drawing functions use to erase.
        Canvas c(kFirstAudioBitmap + p.index, p.file, p.row ? kRowWidth : kFaceWidth, p.row ? kRowHeight : kFaceHeight);
        p.draw(c);
        all.push_back(c.art);
    }
    return all;
}

}  // namespace audio_pictures

std::vector<ColourArt> audio_data_bitmaps() { return audio_pictures::all_pictures(); }

}  // namespace artgen
