#pragma once
// The stores that the pool's records and the audio event list's nodes come from.
//
// File records and segment id tables outgrow a 192-byte block payload at natural width, so
// they live in zeroed blocks of the shell's memory (Malloc), which never move; segments,
// audio list nodes and play nodes are records of block pools (kPurposeFixed, never moved).
// Attached event lists stay event blocks of purpose 23. A failed allocation answers null here
// and sets out_of_memory.

#include <cstdint>

#include "song/model/records.h"

struct AudioFileRecord;
struct AudioSegment;

// An audio event list node: the song's EventNode with the fields the play lists fill.
// The audio fields sit in the EventNode's words: data1 the channel byte, data2 and data3 the
// segment id (bits 8-14, then 0-7), value the channel word, length the length field, aux the
// segment id, work the time offset in ticks; flags kNodeHasLength and kNodeAudioStereoMark.
struct AudioListNode {
    EventNode node;
    int32_t start_samples;        // the event's start at its device's rate
    AudioSegment* segment;        // the segment it plays, set by the checksum pass
    AudioListNode* play_next;     // next node of the play chain
};
constexpr uint16_t kNodeAudioChannelBit8 = 0x1000; // bit 8 of the channel word
constexpr uint16_t kNodeAudioMuted = 0x0004;       // left out of the play chain
constexpr uint16_t kNodeAudioSolo = 0x0020;        // silenced by the audio solo

inline AudioListNode* audio_node(EventNode* node) { return reinterpret_cast<AudioListNode*>(node); }

AudioFileRecord* new_file_record_block();
void free_file_record_block(AudioFileRecord* file);
AudioSegment* new_segment_record();
void free_segment_record(AudioSegment* segment);
EventNode* new_audio_list_node();
void free_audio_list_node(EventNode* node);
EventNode* drop_audio_list_node(EventNode* node);
// Returns every node between the audio event list's sentinels to the store.
void flush_audio_list_nodes();
// Moves a file record to a new address, repointing its neighbours and segments.
void replace_audio_file_record(AudioFileRecord* old_record, AudioFileRecord* new_record);
// Frees the segment and node stores (the song is cleared).
void free_audio_record_stores();
