#pragma once
// Dissolve: the events of a track between the locators spread over new parts, one per MIDI
// channel, drum instrument or audio channel, each on a track of its own (a MIDI channel's
// part goes onto an existing track of that channel and port when there is one). The events
// no channel holds (system exclusive data; on a drum track everything but notes) go onto one
// more track. Every new part is then split where a bar or more holds nothing sounding. The
// MIDI file import spreads a type-0 file over its channels the same way. Also the event
// filter of packed data, and opening a free record inside a part's data. User-interface
// thread.

#include <cstdint>
#include "song/model/records.h"

constexpr int32_t kTextDissolve = 15479;       // undo step
constexpr int32_t kTextDissolveRest = 15480;   // the track of the events no channel holds
constexpr int32_t kTextDissolveChannel = 15481; // a channel's track
constexpr int kMostDissolvedTracks = 63;
constexpr uint8_t kNoDrumMap = 255;
constexpr uint8_t kDrumTrackColour = 7;

// What dissolve asks of the editors and the audio side (defaults: no undo step, the wait
// cursor untouched, every track owned, nothing to refresh). The wait cursor is only put up:
// whoever called dissolve takes it down.
struct DissolveLinks {
    void (*begin_undo)(const char* name);
    void (*wait_cursor)(bool on);
    bool (*owns_track)(const TrackRecord* track);
    void (*refresh_audio_channels)();
};
extern DissolveLinks dissolve_links;
void reset_dissolve_links();

// 1 done, 0 refused (locators out of order, a time-locked part, no events between them).
int16_t dissolve_part(TrackRecord* part);
// The first owned track of the arrangement with that channel, class and port whose number
// is not `avoid`: its number, or -1.
int16_t find_track_for_channel(int16_t arrangement, int16_t channel, int16_t avoid, uint8_t track_class, uint8_t port);

// A filter of packed events: a position range and tests of data1, data2, the status class
// and the channel. Test kinds: 0 always, 1 greater, 2 less, 3 equal, 4 not equal,
// 5 inside [low, high], 6 outside.
constexpr uint16_t kPackedFilterRange = 0x0001;
constexpr uint16_t kPackedFilterData1 = 0x0004;
constexpr uint16_t kPackedFilterData2 = 0x0008;
constexpr uint16_t kPackedFilterChannel = 0x0020;
constexpr uint16_t kPackedFilterStatus = 0x0100;
struct PackedFilterTest {
    int16_t kind;
    int16_t low;
    int16_t high;
};
struct PackedEventFilter {
    uint16_t flags;
    int32_t range_start;   // [start, end) in part positions
    int32_t range_end;
    PackedFilterTest data1, data2, status, channel;   // status: the class (high nibble)
};
int16_t event_passes_filter(const PackedEvent* event, const PackedEventFilter* filter);

// Every channel event below 0xA0 plays the note; note-ons get the length.
void set_drum_note_and_length(TrackRecord* part, uint8_t note, uint16_t length);

// Leaves a free record at `at` in the part's data: the records from there to the end move
// one record on (a block is taken when the end record sat last in its block). 1, or 0 when
// no block could be had or `at` is not in the data.
int16_t open_record_gap(TrackRecord* part, PackedEvent* at);
// Copies records backwards: *to = *from, then both step back, until `stop` was copied. 1.
int16_t copy_packed_backwards(PackedEvent* from, PackedEvent* to, PackedEvent* stop);
