#pragma once
// The associations of a shared arrangement: while one arrangement of the song is shared with
// other users through a sharing module, one association per track, part, audio file and piece
// of raw song data (part events, the tempo map, the settings) remembers the state last
// exchanged, who owns the object and which local or remote changes are pending. Edits report
// to the one association list, which marks the associations for the next synchronisation.
// While nothing is shared (always so without a sharing module) every object counts as the
// local user's own and every report is ignored. User-interface thread only.

#include <climits>
#include <cstdint>
#include <cstring>
#include "framework/core/dlinked_list.h"
#include "song/model/arrangement_link.h"
#include "song/model/records.h"

// Local state bits.
constexpr int16_t kLocalRemoved = 0x01;
constexpr int16_t kLocalSettingsChanged = 0x04;
constexpr int16_t kLocalDataChanged = 0x08;
constexpr int16_t kLocalNew = 0x10;
// Remote state bits.
constexpr int16_t kRemoteRemoved = 0x01;
constexpr int16_t kRemoteDataReceived = 0x08;

// Raw-data kinds.
enum RawDataKind : int16_t {
    kRawPartData = 1,
    kRawAudioPartData = 2,
    kRawMasterData = 3,
    kRawSetupData = 4,
};

// Change report kinds and bits (notify_association_change).
// (kAssociationArrangement, kAssociationPart and kAssociationTrack as the song model reports.)
constexpr int16_t kReportAudioFile = 0x40;
constexpr int16_t kReportTempoMap = 0x100;
constexpr int32_t kReportRemoved = 0x01;
constexpr int32_t kReportChanged = 0x08;
constexpr int32_t kReportOwnEvents = 0x400;
constexpr uint8_t kRecordReportPending = 0x40;   // TrackRecord::flags75

constexpr int16_t kNoSharedArrangement = -2;
constexpr int32_t kEmptyPartLength = 134217727;
constexpr int kOwnerNameBytes = 48;
constexpr int kFileNameBytes = 128;
constexpr int kDisplayNameBytes = 64;
constexpr int kPathBytes = 260;
constexpr int kFileRecordBytes = 192;

// What the associations ask of the audio pool (the audio code fills it at start-up): the
// image of a file's 192-byte record, its name, and for the transfer the song's files, their
// ids and paths, and opening a received file. Until then the song has no audio files.
struct SharingAudioLink {
    void (*copy_file_record)(const void* file, uint8_t* image) = [](const void*, uint8_t* image) {
        std::memset(image, 0, kFileRecordBytes);
    };
    void (*file_name)(const void* file, char* buffer, int size) = [](const void*, char* buffer, int) { *buffer = 0; };
    int32_t (*file_count)() = [] { return int32_t{0}; };
    const void* (*file_at)(int32_t index) = [](int32_t) { return static_cast<const void*>(nullptr); };
    // Used by an audio event of the arrangement (segment count above 0).
    bool (*file_used)(const void* file, int16_t arrangement) = [](const void*, int16_t) { return false; };
    bool (*file_ready)(const void* file) = [](const void*) { return false; };
    void (*file_path)(const void* file, char* buffer, int size) = [](const void*, char* buffer, int) { *buffer = 0; };
    // The owner id and the sharing module's second id kept in the file's record.
    void (*file_ids)(const void* file, int32_t* owner, int32_t* second) = [](const void*, int32_t* o, int32_t* s) {
        *o = *s = 0;
    };
    void (*set_file_ids)(const void* file, int32_t owner, int32_t second) = [](const void*, int32_t, int32_t) {};
    // Engine files released around the module's copy of a file, and the outputs resumed.
    void (*release_engine_files)() = [] {};
    void (*resume_outputs)() = [] {};
    // Points the file at path and reads its format: true when readable and not empty (the
    // file then ready, its overview and segments brought up to date), else it is not ready.
    bool (*open_received)(const void* file, const char* path) = [](const void*, const char*) { return false; };
    void (*song_changed)() = [] {};
};
extern SharingAudioLink sharing_audio_link;

class lum_drg_association : public FShared {
    CM_DECLARE_CLASS(lum_drg_association, CmObject)
public:
    lum_drg_association() = default;
    lum_drg_association(const lum_drg_association& other);
    ~lum_drg_association() override = default;
    // One step of the synchronisation pass (flags kApply...); 0 takes the association out of
    // its list. The derived classes' steps are the transfer's (shared_sync.cpp).
    virtual int16_t apply(int16_t flags);
    virtual void* first_hook();
    virtual void* second_hook();
    virtual lum_drg_association* matches(const void* object, int32_t id);

    int32_t owner_id = 0;
    int16_t local_state = 0;
    int16_t remote_state = 0;
    int16_t word = 0;
    int32_t long_word = 0;
    int16_t message_code = 0;   // of the message handled for the object (260, 263, 264)
};

class lum_drg_rawdata_association : public lum_drg_association {
    CM_DECLARE_CLASS(lum_drg_rawdata_association, lum_drg_association)
public:
    lum_drg_rawdata_association() = default;
    // A copy leaves the received memory block with the original, which frees it.
    lum_drg_rawdata_association(const lum_drg_rawdata_association& other);
    ~lum_drg_rawdata_association() override;
    // The association of the event data (a part's data pointer) or of the raw-data id.
    lum_drg_association* matches(const void* object, int32_t id) override;
    int16_t apply(int16_t flags) override;
    // Frees the events unless a part still plays them, and forgets them; answers 0.
    int16_t free_data();

    PackedEvent* data = nullptr;
    TrackRecord* part = nullptr;            // the part using the data
    PackedEvent* replaced = nullptr;        // what the parts used before received data came
    uint8_t* received = nullptr;            // a temp-file image that came with audio part data
    int32_t received_size = 0;
    int32_t data_id = 0;                    // 0 new, -1 needs a new id
    int32_t length = INT32_MAX;             // ticks
    int16_t kind = kRawPartData;
    int32_t long_word2 = 0;
};

class lum_drg_track_association : public lum_drg_association {
    CM_DECLARE_CLASS(lum_drg_track_association, lum_drg_association)
public:
    lum_drg_track_association() = default;
    explicit lum_drg_track_association(TrackRecord* track);
    lum_drg_track_association(const lum_drg_track_association& other) = default;
    lum_drg_association* matches(const void* object, int32_t id) override;
    int16_t apply(int16_t flags) override;

    int16_t word2 = 0;
    TrackRecord copy{};
    TrackRecord* track = nullptr;
    int32_t track_id = 0;                   // 0 not yet announced
    char owner_name[kOwnerNameBytes] = {};
};

class lum_drg_part_association : public lum_drg_association {
    CM_DECLARE_CLASS(lum_drg_part_association, lum_drg_association)
public:
    lum_drg_part_association() = default;
    // For a part of the song; with no part, an empty part made on the track of track_id
    // (received from a partner), on the given data or on new empty data.
    lum_drg_part_association(TrackRecord* part, int32_t part_id, int32_t data_id, int32_t track_id, int32_t start,
                             PackedEvent* data);
    lum_drg_part_association(const lum_drg_part_association& other);
    ~lum_drg_part_association() override;
    lum_drg_association* matches(const void* object, int32_t id) override;
    int16_t apply(int16_t flags) override;

    TrackRecord* part = nullptr;
    TrackRecord copy{};                     // the part as last reported
    TrackRecord* track = nullptr;           // the track it was last reported on
    int32_t part_id = 0;                    // 0 not yet announced
    int32_t data_id = 0;
    int32_t track_id = 0;                   // 0 the track's association gives it
    lum_drg_rawdata_association* raw = nullptr;   // one reference held
};

class lum_drg_file_association : public lum_drg_association {
    CM_DECLARE_CLASS(lum_drg_file_association, lum_drg_association)
public:
    lum_drg_file_association() = default;
    lum_drg_file_association(const void* file, int32_t id, const char* path, const char* name, const char* display,
                             int32_t second_id);
    lum_drg_file_association(const lum_drg_file_association& other) = default;
    lum_drg_association* matches(const void* object, int32_t id) override;
    int16_t apply(int16_t flags) override;

    // The file's record and name as last reported.
    void refresh();

    uint8_t record[kFileRecordBytes] = {};
    const void* file = nullptr;             // the song's audio file record
    char name[kFileNameBytes] = {};
    char display_name[kDisplayNameBytes] = {};
    int32_t file_id = 0;
    int32_t second_id = 0;
    char path[kPathBytes] = {};
};

// A memory block handed to the sharing module; freed with the object when owned.
class desc_mem_assoc : public CmObject {
    CM_DECLARE_CLASS(desc_mem_assoc, CmObject)
public:
    desc_mem_assoc() = default;
    desc_mem_assoc(const desc_mem_assoc& other);
    ~desc_mem_assoc() override;

    int32_t size = 0;
    void* block = nullptr;
    int32_t owns = 0;
    int16_t word = 0;
};

class lum_drg_association_list : public CmObject {
    CM_DECLARE_CLASS(lum_drg_association_list, CmObject)
public:
    lum_drg_association_list();
    // A copy has the settings and empty lists.
    lum_drg_association_list(const lum_drg_association_list& other);
    ~lum_drg_association_list() override;

    CmDLinkedList parts, tracks, raw_data, files;
    int16_t shared_arrangement = kNoSharedArrangement;
    int32_t connection_id = 0;
    int32_t local_owner = -5;
    int32_t master_owner = 0;
    int16_t reset = 0;
    int32_t long_word = 0;
    PackedEvent* pending_tempo_map = nullptr;
    lum_drg_rawdata_association* master = nullptr;
    void* block = nullptr;
    int32_t long_word2 = 0;
    int16_t settings_changed = 0;
    lum_drg_rawdata_association* settings = nullptr;
    char cache_folder[kPathBytes] = {};
    int32_t announced_tempo = 0;    // beats per minute
};

// The one list, made at start-up; null before and after.
extern lum_drg_association_list* association_list;
// Set while the program applies a partner's changes: reports are ignored meanwhile.
extern uint8_t association_quiet;
// The track and part association being announced, during their message.
extern lum_drg_track_association* announcing_track;
extern lum_drg_part_association* announcing_part;

void create_association_list();
void destroy_association_list();

// True while an arrangement is shared.
bool arrangement_shared();
lum_drg_association* find_association(CmDLinkedList& list, const void* object, int32_t id);
// The association of a record's track, of a part, of event data; null without one.
lum_drg_track_association* track_association(const TrackRecord* record);
lum_drg_part_association* part_association(const TrackRecord* part);
lum_drg_rawdata_association* raw_association(const PackedEvent* data);
void set_association_state(lum_drg_association* association, int16_t bits, int16_t on);
int16_t association_state(const lum_drg_association* association);
int16_t association_remote_state(const lum_drg_association* association);

bool is_track_owner(const TrackRecord* record);
int16_t track_owned_by(const TrackRecord* record, int32_t owner_id);
int32_t owner_of_track(const TrackRecord* track);
// "owner:name" (the track name at most 10 characters); "Local" without an association.
void owner_label(const TrackRecord* record, char* buffer, int buffer_size);
bool is_local_owner(int32_t owner_id);
int16_t is_shared_event_data(const PackedEvent* data);
void report_part_changed(TrackRecord* part);
void detach_part_raw_data(TrackRecord* part, PackedEvent* data);
// The song model's change report: kinds and bits as above; extra is the new tempo map
// (kReportTempoMap), the audio file (kReportAudioFile) or the arrangement index
// (kAssociationArrangement).
int16_t notify_association_change(int16_t kinds, int32_t bits, TrackRecord* record, intptr_t extra);
void clear_association_lists(lum_drg_association_list* list);
void drop_association_references(lum_drg_association_list* list);
// Mode 4: the settings differ; mode 8: start, length or track number differ.
bool track_record_differs(const TrackRecord* copy, const TrackRecord* record, int16_t mode);

// Makes the ownership questions and the song model's reports reach the list.
void install_association_links();
