#pragma once
// The numbered audio file messages the pool sends to the device that owns a file. Each
// message carries the file record at argument 0 and, where the code needs one, a second
// address at argument 8 (a DevicePath or a TName) and a 32-bit value at argument 16.

#include <cstdint>

struct AudioFileRecord;

enum AudioFileMessage : int16_t {
    kMsgFileTime = 283,        // stores the file's modification time
    kMsgDeleteFile = 284,      // releases the file from the engine and deletes it
    kMsgOpenInEngine = 286,
    kMsgReleaseFromEngine = 287,
    kMsgLoadOverview = 288,
    kMsgSongChanged = 307,
    kMsgFileLength = 320,      // the length on disk
    kMsgTakePath = 327,        // the file takes the path's path and display name
    kMsgPathFileName = 328,    // a TName receives the file part of the path
    kMsgComparePath = 333,     // 0 when the file's path equals the path
};

// Sends a message about a file to its device; 0 when the device is missing.
int32_t send_audio_file_message(AudioFileRecord* file, int16_t code, const void* second = nullptr,
                                const void* third = nullptr);
