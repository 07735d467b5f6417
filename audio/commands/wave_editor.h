#pragma once
// The external wave editor: a pool file or segment opened in the editor program whose path
// the audio setup keeps ("WaveEditor"), with the segment's range, two markers and the frame
// under the song position on its command line when the editor takes ranges
// ("OndelineSegmentRange"). The editor is started directly with the words of that command
// line as its arguments, never through a shell, so no file or segment name can run anything.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct AudioFileRecord;
struct AudioSegment;

constexpr int32_t kTextNoWaveEditor = 21044;
constexpr size_t kLongestEditorLine = 511;
constexpr size_t kLongestEditorFilePath = 255;

// The command line for the file at `file_path`: with `range`, the segment's first and last
// frame, its two markers and the frame at the song position (`cursor`); else the file path in
// double quotes. Empty when the file path or the line would be too long.
std::string wave_editor_command_line(const char* editor, const char* file_path, bool range,
                                     const AudioSegment* segment, int32_t cursor);
// The program and its arguments of a command line whose first word is the editor's path:
// the editor path whole (it may hold blanks), the rest split by the classic rules.
std::vector<std::string> wave_editor_arguments(const char* editor, const std::string& line);

// Starts the program (a Windows path) with the arguments: 0 when it started. Tests replace it.
extern int (*start_editor_program)(const std::vector<std::string>& argv);

// The entry (a file or a segment) opened in the editor: 1 when the editor started. Audio text
// 21044 when the editor program cannot be read; 0 without a message when the file's path
// cannot be had.
int16_t open_in_wave_editor(void* entry);
int16_t start_wave_editor(AudioFileRecord* file, int16_t kind, AudioSegment* segment);

// Song chunks 'A300' of exactly 12 bytes are the editor's (read and not used further); true
// when taken.
bool read_wave_editor_chunk(int32_t body_size);
