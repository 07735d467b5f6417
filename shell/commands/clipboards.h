#pragma once
// The two internal clipboards of cut, copy and paste (the system clipboard is not used for
// song data). Each is a slot that one owner at a time fills with content of its own kind: the
// shell keeps the owner's three callbacks, two content words and one extra word, and never
// looks inside them. Any nonzero selector means clipboard 1, zero clipboard 0. Content kinds
// in use: 1 part editor events, 2 arrangement parts and tracks, 4 mix automation, 5
// master-track data, 7 audio window data. User-interface thread only.

#include <cstdint>
#include "platform/base/export.h"

using ClipFree = void (*)(intptr_t data, intptr_t size);
// Adds a source to the content; it decides itself whether to replace or extend the words.
using ClipCopy = int16_t (*)(void* source, intptr_t* data, intptr_t* size);
using ClipPaste = intptr_t (*)(int16_t argument, intptr_t data, intptr_t size, intptr_t* extra);

struct InternalClipboard {
    int16_t kind;             // 0 empty
    ClipFree free;
    ClipCopy copy;
    ClipPaste paste;
    intptr_t data;            // owner-defined, usually a pointer
    intptr_t size;            // owner-defined
    intptr_t extra;           // the paste callback's own state
};

// Makes the caller the owner: the old content is released; with all three callbacks the
// kind and callbacks are stored (1), with any missing the clipboard is left empty and
// ownerless (0).
LUMISEL_EXPORT_C int16_t clip_register(int16_t selector, int16_t kind, ClipFree free, ClipCopy copy, ClipPaste paste);
// Releases the content and empties the kind; the callbacks stay. Answers 1.
LUMISEL_EXPORT_C int16_t clip_clear(int16_t selector);
LUMISEL_EXPORT_C int16_t clip_kind(int16_t selector);
// 1 after handing the source to the copy callback, 0 without one.
LUMISEL_EXPORT_C int16_t clip_copy(int16_t selector, void* source);
// The paste callback's answer, 0 without one.
LUMISEL_EXPORT_C intptr_t clip_paste(int16_t selector, int16_t argument);
// The record behind a selector (tests and the clipboards' owners read it).
InternalClipboard& internal_clipboard(int16_t selector);
