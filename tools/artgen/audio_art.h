#pragma once
// The audio data's bitmaps 5000 to 5028, drawn by code over the sixteen colours with light
// grey as the transparent ground. The pool window's row pictures are 14 x 13 (the smallest
// row is 14 pixels high); the button pictures of the audio windows' toolbars and dialogs are
// 16 x 12 (the face of an 18-pixel button).
//   5000 play, 5001 stop, 5002 record; 5003 rewind, 5004 forward, 5005 cycle; 5006 a
//   loudspeaker (audition); 5007 the monitor lamp out, 5008 lit; 5009 a file whose segments
//   are listed (a triangle down), 5010 not listed (a triangle right); 5011 a segment (a range
//   bracket); 5012 a mono file (one ring), 5013 a stereo file (two rings); 5014 zoom out,
//   5015 zoom in; 5016 an overview (a waveform), 5017 an outdated overview (the waveform
//   struck through), 5018 no overview (a flat line); 5019 a folder; 5020, 5021, 5022 snap to
//   the left, the middle, the right; 5023 a lock; 5024 a loop; 5025 the pencil, 5026 the
//   eraser; 5027 a solo mark; 5028 the detailed columns (a table)

#include <vector>

#include "tools/artgen/program_art.h"

namespace artgen {

constexpr int kFirstAudioBitmap = 5000;
constexpr int kAudioBitmapCount = 29;

std::vector<ColourArt> audio_data_bitmaps();

}  // namespace artgen
