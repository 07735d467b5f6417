#pragma once
// The score window record at the end of the settings of a song and of def.set: what the last
// closed score window left (tool, editor bar, header rows, place), so that the next window
// opens the same way, also after a restart. 48 bytes: one 24-byte group twice, big-endian.
// User-interface thread only.

#include <cstdint>

constexpr uint32_t kScoreRecordMark = 0x00890918;
constexpr uint32_t kScoreRecordOldMark = 0x00890328;  // without the reserved word and the flags
constexpr uint16_t kScoreRecordFlags = 0x5F0;
constexpr int32_t kScoreRecordBytes = 48;

// The record of the remembered state, as stored.
void write_score_settings_record(uint8_t* stored);
// Applies a stored record: 1 taken, 0 a foreign mark (nothing changes). Either way the key
// spelling table is made again from the preferences.
int16_t read_score_settings_record(const uint8_t* stored);
// The song files' hooks for the record.
void link_score_settings_record();
void unlink_score_settings_record();
