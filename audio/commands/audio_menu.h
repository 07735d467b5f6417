#pragma once
// The audio menu as the audio device receives it (device message 268), its check marks and
// texts, and the two audio values the program keeps as binary values in its settings key.
// User-interface thread.

#include <cstdint>

struct ClassicRect;
struct ImportListNode;

// A command of the audio menu, 125 or 8000..8027 and 8201..8208. Commands act only while the
// engine is open and not suspended; the answer is always 0.
int32_t audioMenuCommand(int32_t command);
// Item 8017 reads audio text 21009, or 21010 when the mixer windows are shown.
void updateAudioMenuText(bool shown);
// The check marks of 8002 (automatic overviews) and 8001 (the pool option).
void updateAudioMenuChecks();

// The pop-up routine a caller hands over: shows the items (each text begins with a space, or
// with "(" when the item is disabled) and answers the chosen item from 1, 0 for none.
using AudioPopupRoutine = int16_t (*)(const char* const* items, int16_t count);
// Message 311: the menu of the pool files in `list` (items 1 and 3 need a file); the chosen
// item's pool command is sent at once. Answers 1.
int32_t audioFilePopup(AudioPopupRoutine popup, const ImportListNode* list);
// Message 312: the pool's own menu; true when a command was sent.
int32_t audioPoolPopup(AudioPopupRoutine popup);
// Messages 311 and 312 as the audio device receives them.
int32_t audio_file_menu(int16_t code, void* popup, void* pointer);
// The selected tracks of the arrangement plus the audio events with a segment in its selected
// muted audio parts: what a removal would take away.
int32_t countAudioToRemove(int16_t arrangement);
// The rectangle filled with the button-face colour.
void fillButtonFace(const ClassicRect& rect);
// A value of any type read (or a binary value written) under the program's settings key;
// true on success.
bool audioSettingsRead(void* buffer, uint32_t size, const char* name);
bool audioSettingsWrite(const void* buffer, uint32_t size, const char* name);
