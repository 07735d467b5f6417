/*
 * Draws the transport panel's background, switches, slider handle and lit meters pixel by pixel on
 * a Canvas and returns them as one ordered list. Every switch goes through strip, which stacks its
 * frames, lets key draw the bevelled face and then puts a word or one of the symbol functions on
 * top. The symbols share one signature and draw around a given centre, so strip can shift them
 * with a pressed key. The background's bays and meter wells repeat the sizes of the switches and
 * meters, so they must change together.
 */
#include "tools/artgen/transport_art.h"

#include "tools/artgen/art_canvas.h"

namespace artgen {

namespace {

// Shared by the key faces, the strips and the bays in the background, which keeps the bays as wide
// as the keys.
constexpr int kSwitchWidth = 39;

// A bevelled key, raised or pressed in.
void key(Canvas& c, int top, int height, bool pressed, uint8_t face)
{
    c.fill(0, top, kSwitchWidth, top + height, face);
    // Pressing swaps the two edge colours, so the light seems to fall on the opposite sides and
    // the key looks sunk.
    const uint8_t light = pressed ? kDarkGrey : kWhite;
    const uint8_t dark = pressed ? kWhite : kDarkGrey;
    c.line(0, top, kSwitchWidth - 1, top, light);
    c.line(0, top, 0, top + height - 1, light);
    c.line(0, top + height - 1, kSwitchWidth - 1, top + height - 1, dark);
    c.line(kSwitchWidth - 1, top, kSwitchWidth - 1, top + height - 1, dark);
    // Drawn last, so the bottom row is black right across, including the corners that the side
    // lines reach.
    c.line(0, top + height - 1, kSwitchWidth - 1, top + height - 1, kBlack);
}

using Symbol = void (*)(Canvas& c, int cx, int cy, uint8_t ink);

void play_symbol(Canvas& c, int cx, int cy, uint8_t ink)
{
    // One upright line per column, each a pixel shorter at both ends: 11 rows at cx - 3 down to a
    // single pixel at cx + 2, the tip.
    for (int i = 0; i < 6; ++i) c.line(cx - 3 + i, cy - 5 + i, cx - 3 + i, cy + 5 - i, ink);
}
void stop_symbol(Canvas& c, int cx, int cy, uint8_t ink) { c.fill(cx - 4, cy - 4, cx + 5, cy + 5, ink); }
void forward_symbol(Canvas& c, int cx, int cy, uint8_t ink)
{
    // Two triangles of five columns, 9, 7, 5, 3 and 1 rows high; the second starts at cx, right
    // after the first one's tip at cx - 1.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 5; ++i) c.line(cx - 5 + 5 * k + i, cy - 4 + i, cx - 5 + 5 * k + i, cy + 4 - i, ink);
}
void rewind_symbol(Canvas& c, int cx, int cy, uint8_t ink)
{
    // The same two triangles as fast forward, built from the right edge leftwards so that they
    // point left.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 5; ++i) c.line(cx + 5 - 5 * k - i, cy - 4 + i, cx + 5 - 5 * k - i, cy + 4 - i, ink);
}
void record_symbol(Canvas& c, int cx, int cy, uint8_t ink) { c.dot(cx, cy, 4, ink); }
void cycle_symbol(Canvas& c, int cx, int cy, uint8_t ink)
{
    c.dot(cx, cy, 5, ink, true);
    c.line(cx + 3, cy - 5, cx + 6, cy - 5, ink);
    c.line(cx + 5, cy - 7, cx + 5, cy - 3, ink);
}
// A clock face: synchronisation to an outside clock.
void sync_symbol(Canvas& c, int cx, int cy, uint8_t ink)
{
    c.dot(cx, cy, 5, ink, true);
    c.line(cx, cy, cx, cy - 3, ink);
    c.line(cx, cy, cx + 3, cy, ink);
}
// A tempo curve over a base line.
void master_symbol(Canvas& c, int cx, int cy, uint8_t ink)
{
    c.line(cx - 7, cy + 4, cx + 7, cy + 4, ink);
    c.line(cx - 7, cy + 2, cx - 3, cy - 3, ink);
    c.line(cx - 3, cy - 3, cx + 2, cy + 1, ink);
    c.line(cx + 2, cy + 1, cx + 7, cy - 4, ink);
}

// Frames of the given height: off, off pressed, on, on pressed (or at rest, pressed).
// The strip's height may exceed the frames' by a spare row (65 for four frames of 16).
ColourArt strip(int number, const char* name, int frames, int frameHeight, Symbol symbol, uint8_t lit,
                const char* word = nullptr)
{
    // Four frames of 16 fill 64 rows and the bitmap has 65; strips of 24-row frames have no spare
    // row, so they are 96 or 48 high.
    const int height = frameHeight == 16 ? 65 : frames * frameHeight;
    Canvas c(number, name, kSwitchWidth, height);
    for (int f = 0; f < frames; ++f) {
        const bool pressed = (f % 2) == 1;
        // With two frames there is no lasting on state, so the pressed frame is the lit one. With
        // four, frames 2 and 3 are on, and the odd ones are pressed.
        const bool on = frames == 2 ? pressed : f >= 2;
        const int top = f * frameHeight;
        key(c, top, frameHeight, pressed, on ? kGrey : kGrey);
        // Moves the word or symbol one pixel right and down along with the pressed key.
        const int shift = pressed ? 1 : 0;
        const uint8_t ink = on ? lit : kBlack;
        if (word != nullptr) {
            // A word takes the symbol's place. It is centred as 7 rows high: in a 16-row frame it
            // starts (16 - 7) / 2 = 4 rows down.
            text(c, 3 + shift, top + (frameHeight - 7) / 2 + shift, word, ink);
        } else {
            symbol(c, kSwitchWidth / 2 + shift, top + frameHeight / 2 + shift, ink);
        }
        // A small lamp of 3 x 2 pixels at the upper right, only on switches that can stay on. It
        // does not shift when the key is pressed.
        if (on && frames == 4) c.fill(kSwitchWidth - 6, top + 3, kSwitchWidth - 3, top + 5, lit);
    }
    return c.art;
}

ColourArt background()
{
    Canvas c(17100, "transport_background", 402, 69, kDarkGrey);
    c.frame(0, 0, 402, 69, kBlack);
    c.line(1, 1, 400, 1, kGrey);
    c.line(1, 1, 1, 67, kGrey);
    // Display wells, a pixel around each display.
    const int wells[][4] = {{100, 5, 199, 21}, {5, 4, 87, 20}, {5, 38, 87, 54}, {208, 3, 264, 24}, {272, 3, 328, 24}};
    // Each well is left, top, right and bottom, the last two one past the black area, so the first
    // is 99 x 16.
    for (const auto& w : wells) {
        c.fill(w[0], w[1], w[2], w[3], kBlack);
        c.frame(w[0] - 1, w[1] - 1, w[2] + 1, w[3] + 1, kGrey);
    }
    // The slider's track: a groove along the middle of the slider's band.
    c.fill(99, 28, 329, 38, kDarkGrey);
    c.line(100, 32, 327, 32, kBlack);
    c.line(100, 33, 327, 33, kGrey);
    // Unlit meter wells.
    for (int y : {9, 39}) {
        c.fill(383, y, 393, y + 13, kBlack);
        // The wells have the 10 x 13 size and line spacing of the lit meters, so a lit meter drawn
        // at the same place covers the dark lines exactly.
        for (int row = y + 1; row < y + 13; row += 2) c.line(384, row, 391, row, kDarkGreen);
    }
    text(c, 358, 12, "OUT", kWhite);
    text(c, 364, 42, "IN", kWhite);
    // Bays under the switches.
    for (int x : {102, 148, 194, 240, 286}) c.frame(x - 1, 40, x + kSwitchWidth + 1, 66, kBlack);
    // The inside of each bay is 39 x 16, one frame of a small switch, and the bays follow each
    // other every 22 rows.
    for (int y : {3, 25, 47}) c.frame(333, y - 1, 334 + kSwitchWidth + 1, y + 17, kBlack);
    return c.art;
}

ColourArt handle()
{
    Canvas c(17013, "transport_slider_handle", 14, 9, kGrey);
    c.frame(0, 0, 14, 9, kBlack);
    c.line(1, 1, 12, 1, kWhite);
    c.line(1, 1, 1, 7, kWhite);
    c.line(7, 2, 7, 6, kBlack);
    return c.art;
}

ColourArt meter(int number, const char* name, uint8_t top, uint8_t rest)
{
    Canvas c(number, name, 10, 13, kBlack);
    // Lines on every second row leave black gaps between them. Rows 1 and 3 take the top colour,
    // rows 5 to 11 the other.
    for (int row = 1; row < 13; row += 2) c.line(1, row, 8, row, row < 5 ? top : rest);
    return c.art;
}

}  // namespace

std::vector<ColourArt> transport_bitmaps()
{
    return {background(),
            strip(17101, "transport_play", 4, 24, play_symbol, kGreen),
            strip(17102, "transport_stop", 4, 24, stop_symbol, kWhite),
            strip(17103, "transport_rewind", 2, 24, rewind_symbol, kYellow),
            strip(17104, "transport_forward", 2, 24, forward_symbol, kYellow),
            strip(17105, "transport_record", 4, 24, record_symbol, kRed),
            strip(17106, "transport_cycle", 4, 16, cycle_symbol, kCyan),
            strip(17107, "transport_sync", 4, 16, sync_symbol, kCyan, "SYNC"),
            strip(17108, "transport_master", 4, 16, master_symbol, kCyan, "TEMPO"),
            strip(1710, "transport_sync_symbol", 4, 16, sync_symbol, kCyan),
            strip(1712, "transport_master_symbol", 4, 16, master_symbol, kCyan),
            handle(),
            meter(17014, "transport_midi_in", kRed, kYellow),
            meter(17015, "transport_midi_out", kRed, kGreen)};
}

}  // namespace artgen
