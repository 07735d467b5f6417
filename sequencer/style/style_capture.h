#pragma once
// Capture of the style players' output while recording: each sent note or message of a style
// voice is copied (from the output node pool) into the voice's list, the style tick writes
// the lists into packed data, and when the take ends every voice's data becomes a MIDI part.
//
// Threads: capture and flush on the timer thread; make_parts_from_capture on the
// user-interface thread after the recording stopped.

#include <cstdint>

struct OutputNode;
struct TrackPlayer;
struct TrackRecord;

struct StyleCaptureLinks {
    // Registers a new part for the arrangement's undo.
    void (*register_part)(TrackRecord* part) = [](TrackRecord*) {};
};
extern StyleCaptureLinks style_capture_links;
// The take's end makes the parts of the capture; the takes count the loaded styles and the
// port remapping reaches the program table.
void install_style_links();

void capture_style_output(TrackPlayer* player, const OutputNode* node);
int16_t flush_style_capture();
int16_t make_parts_from_capture();
int16_t reset_style_capture();
// Whether a voice has captured data (tests, the take's end).
bool style_voice_captured(int16_t voice);
