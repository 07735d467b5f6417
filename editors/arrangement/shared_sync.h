#pragma once
// The synchronisation pass of a shared arrangement: every association applies what partners
// sent and announces what changed here, new tracks, parts, audio files and the tempo map get
// associations, the tracks are kept in groups by owner, and audio files that came from a
// partner are found in the cache folder. User-interface thread only.

#include <cstdint>
#include "editors/arrangement/shared_transfer.h"

// apply flags.
constexpr int16_t kApplyIncoming = 1;
constexpr int16_t kApplyOutgoing = 2;
constexpr int16_t kApplyFirstSweep = 4;

// Message codes the sharing module sets on what it is removing, so that no removal echoes.
constexpr int16_t kRemovingPart = 263;
constexpr int16_t kRemovingTrack = 264;
constexpr int16_t kReannouncing = 260;

constexpr int32_t kNewRawDataLength = 383616;
constexpr int16_t kReceivedTempoMapSlot = 17;
constexpr int16_t kTempoModeReceived = 0x20;
constexpr int32_t kTextDeleteTrackStep = 15536;
constexpr int32_t kTextInstrumentsCancel = 15459;
constexpr int32_t kTextInstrumentsContinue = 15460;

// The pseudo records that stand for the tempo map (class 6) and the settings (class 127).
TrackRecord* master_pseudo_record();
TrackRecord* settings_pseudo_record();

// The tempo-mode word: bit kTempoModeReceived once a partner's tempo map is in use.
extern int16_t shared_tempo_mode;

// The transport key's command: a pass when the shared arrangement is the current one.
void sync_shared_arrangement();
// Mode: kApplyIncoming and kApplyOutgoing bits.
void sync_pass(lum_drg_association_list* list, int16_t mode);
void add_new_associations();
void report_owned_tracks();
// 0 when MIDI tracks without an instrument were found and the user chose to stop.
int16_t check_instruments();
void mark_owner_groups(int16_t arrangement);
void order_tracks_by_owner(int16_t arrangement, int32_t local_id);
// part: a stand-in carrying the replaced data and the shared arrangement's index.
void apply_received_part_data(TrackRecord* part, PackedEvent* data, lum_drg_rawdata_association* raw);
// The editor list of a part held in an edit slot loaded anew from the part's events; 0 when
// the slot holds other parts' events too, or no new list could be had.
int16_t refresh_part_editor_list(TrackRecord* part);
// 1 when a file association without a file found its file.
int16_t resolve_pending_files();
// The song's audio file that a received file of this plain name (no separator, no "..")
// stands for, pointed at the name inside the cache folder; "NO CACHE" or the cache folder
// itself as folder. Null for another folder, a name that is not plain, or no such file.
const void* resolve_received_file(const char* folder, const char* name, int32_t owner_id, int32_t second_id);

// Makes the transport key reach the pass.
void install_sharing_links();
