#pragma once
// Groove templates: the sixteen one-bar parts on track 0 of arrangement 16 that every song
// carries, and the reference lists that match quantise and groove velocities read their
// timing and accents from. A reference list holds only notes, at positions relative to its
// part's start, one per position (merged notes average their velocities), each with its
// velocity's deviation from the list's average in percent as its work value.
//
// Older song files keep the templates as a block of sixteen 66-byte records of onset
// intervals; newer ones as a part stream in the song chunk "GR00".

#include <cstdint>
#include <vector>
#include "song/model/records.h"

constexpr int kGrooveTemplates = 16;
constexpr int kGrooveRecordBytes = 66;
constexpr int kGrooveBlockBytes = kGrooveTemplates * kGrooveRecordBytes;  // 1056
constexpr int kGrooveNameBytes = 8;
constexpr int kGrooveOnsetBytes = 55;
constexpr int kGrooveOffsetFlag = 65;  // record byte: the first onset byte is an offset
constexpr int32_t kTextGrooveQuestion = 15496;
constexpr int32_t kTextGrooveAnswerNo = 15459;
constexpr int32_t kTextGrooveAnswerAccents = 15540;
constexpr int32_t kTextGrooveAnswerCopy = 15538;

// The slot of the reference list most recently opened as the groove, -1 none.
extern int16_t current_groove_slot;

// A template part's signature (kept in its time_span bytes: numerator low, denominator high).
void set_groove_signature(TrackRecord* part, int16_t numerator, int16_t denominator);
void groove_signature(const TrackRecord* part, int16_t* numerator, int16_t* denominator);

int16_t load_groove_records(const uint8_t* records);
// The templates from the open song file: the 1056-byte block (from_records) or a part stream.
int16_t load_grooves(bool from_records);
// The "GR00" chunk: its body of size bytes read from the stream, as a part stream.
void load_grooves_from_chunk(int32_t size);
// The part stream of the templates, for the "GR00" chunk.
std::vector<uint8_t> groove_chunk_bytes();
int16_t groove_slot_from_record(const uint8_t* record);
void delete_grooves();
TrackRecord* groove_part(int16_t n);
int16_t groove_info(int16_t n, int16_t* bars, int16_t* numerator, int16_t* denominator, char* name);
int16_t open_groove(int16_t n, int16_t kind);
void make_reference_list(EventNode* head);
void clear_groove_slot(int16_t slot);
// A part opened as a reference list in a slot without player (-1 when it could not be);
// released again without storing.
int16_t open_reference_part(TrackRecord* part);
void release_reference_part(int16_t slot, TrackRecord* part);
int16_t groove_quantize_drop(TrackRecord* source, TrackRecord* target, int16_t grid);

// What the drop asks of the shell: the three-button question (answers 0..2).
extern int16_t (*ask_groove_question)();
