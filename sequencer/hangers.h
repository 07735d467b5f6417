#pragma once
// Mix automation hangers. A mix track (class 3) names a hanger by its id (the track's pan
// byte); the hanger reads and writes the track's automation events (a parameter number of
// up to 14 bits and a 32-bit value) in both event forms, knows its parameters and which of
// them are usable, turns an event into a 16-byte parameter message for playback, applies
// such a message, and records new values while the user moves a control.
//
// Ids 0-7 are plain hangers without a parameter map (128 parameters); the audio system
// makes the "Audio Mix" hanger (id 8) with the audio mixer's parameters. The players, the
// editors and the edit functions reach hangers only through hangerTable and the virtual
// operations, so a further kind of automation needs only a further hanger class.
//
// Threads: recording, touches and the tables' set-up run on the user-interface thread; the
// players call hanger_output, the read operations and applyMessage on the timer thread (no
// allocation there: the message buffers come from the players' rings).

#include <atomic>
#include <cstdint>

#include "framework/core/object.h"
#include "sequencer/midi_output.h"
#include "song/model/records.h"

class CmBinaryTree;
struct PlayEvent;
struct PackedEvent;

// One parameter of a hanger's map: the column entry of the MIDI mixer maps (mixer_maps is
// the hangers' map table). flags: kHangerTouched while the user holds the control;
// kHangerUnusable (set as a whole when the entry has no message template); 32 and up make
// the players skip the entry.
using HangerParam = MixerColumn;
constexpr uint8_t kHangerTouched = 0x10;
constexpr uint8_t kHangerUnusable = 0xC0;

constexpr int kHangerIds = 256;
constexpr int16_t kPlainHangers = 8;          // ids 0-7, made at the sequencer start
constexpr int16_t kPlainHangerParameters = 128;
constexpr int16_t kAudioMixHangerId = 8;
constexpr int16_t kAudioMixParameters = 12480;
constexpr int16_t kHangerRoute = -2;          // buildMessage: the port byte that routes to the hanger
constexpr uint8_t kHangerMessageStatus = 0xF2;
constexpr uint8_t kHangerMessageId = 0x6E;    // byte 1 of every parameter message
constexpr int kHangerMessageBytes = 16;
constexpr int kHangerNameBytes = 32;
constexpr int kParameterNameBytes = 64;       // room parameterName may fill
constexpr uint16_t kNodeOverwritten = kNodeHidden;   // a recorded-over event: no longer a value

// Program-wide tables by hanger id. The maps are mixer_maps[id] (columns and count).
class Hanger;
extern Hanger* hangerTable[kHangerIds];
extern int16_t hangerParamCounts[kHangerIds];
// 1 while "Last Mix" can be undone.
extern int16_t lastMixPending;

// A value cache entry of a hanger without map.
class idHanger : public CmObject {
    CM_DECLARE_CLASS(idHanger, CmObject)
public:
    idHanger() = default;
    idHanger(int32_t id, int32_t value) : id(id), value(value) {}
    idHanger(const idHanger& other) : CmObject(other), id(other.id), value(other.value) {}
    ~idHanger() override = default;
    bool isEqual(const CmObject* other) const override;
    int32_t compare(const CmObject* other) const override;

    int32_t id = 0;
    int32_t value = 0;
};

class Hanger {
public:
    // id -1 takes the first id from 9 to 255 without a registered map; ok() is false when
    // none was free (or the id is out of range). An older hanger of the id is deleted.
    Hanger(int16_t id, const char* name, int16_t count, HangerParam* map);
    virtual ~Hanger();
    Hanger(const Hanger&) = delete;
    Hanger& operator=(const Hanger&) = delete;
    bool ok() const { return ok_; }

    virtual void resetValues();
    virtual void storeValue(int32_t parameter, int32_t value);
    virtual void replayValues();
    // Writes the parameter's name (at most kParameterNameBytes with its end) into out.
    virtual int16_t parameterName(char* out, int32_t parameter, int32_t value);
    // The parameter message into out (16 bytes): kHangerRoute with a map and a parameter
    // below the count, else 0 (the map-less form).
    virtual int16_t buildMessage(uint8_t* out, int32_t parameter, int32_t value);
    // 0 failed, 1 the mix track has events, 2 its part is empty.
    virtual int16_t beginRecording(HangerParam* map);
    // 1 closed, 0 while other users keep the slot open.
    virtual int16_t endRecording(int16_t discard);
    // 1 recorded, 0 refused.
    virtual int32_t recordValue(int32_t position, int32_t parameter, int32_t value, int32_t playNow,
                                int32_t insertStart, uint8_t matchLowBits);
    virtual bool isTouched(int32_t parameter);
    virtual bool isValidParameter(int32_t parameter);
    virtual bool needsLatencyCompensation();
    virtual void touch(int32_t parameter, int16_t on);
    virtual void applyMessage(int16_t flag, int32_t parameter, int32_t value, const uint8_t* message);
    virtual void applyText(int32_t a, int32_t b, const uint8_t* message);
    virtual bool reservedQuery();
    virtual uint8_t eventStatus();
    virtual void clearTouches();
    virtual int32_t idOfPacked(const PackedEvent* record);
    virtual int32_t idOfNode(const EventNode* node);
    virtual int32_t valueOfPacked(const PackedEvent* record);
    virtual int32_t valueOfNode(const EventNode* node);
    virtual void writePackedId(int32_t parameter, PackedEvent* record);
    virtual void writeNodeId(int32_t parameter, EventNode* node);
    virtual void writePackedValue(int32_t value, PackedEvent* record);
    virtual void writeNodeValue(int32_t value, EventNode* node);

    int16_t id = -1;
    int16_t recordingCount = 0;
    int16_t recordSlot = -1;
    TrackRecord* recordTrack = nullptr;
    HangerParam* paramMap = nullptr;
    CmBinaryTree* valueTree = nullptr;
    char name[kHangerNameBytes] = {};
    int32_t* valueCache = nullptr;

protected:
    int16_t count() const;
    // The recording's event at exactly this position with this parameter that still counts
    // as a value; with lowBits >= 0 its value's low 6 bits must equal lowBits.
    EventNode* recordedEventAt(int32_t position, int32_t parameter, int32_t lowBits);
    // Steps 5 of recordValue: a new event after those at the position.
    int32_t recordNewEvent(TrackRecord* part, int32_t position, int32_t parameter, int32_t value, int32_t playNow);
    // The part a value at the position goes into.
    TrackRecord* recordingPart(int32_t position);
    bool registeredMap() const;

    int16_t jumpsAtBegin_ = 0;

private:
    bool ok_ = false;
};

class AudioMixHanger : public Hanger {
public:
    AudioMixHanger(HangerParam* map, int16_t id, int16_t count);
    int16_t parameterName(char* out, int32_t parameter, int32_t value) override;
    int32_t recordValue(int32_t position, int32_t parameter, int32_t value, int32_t playNow, int32_t insertStart,
                        uint8_t matchLowBits) override;
    bool needsLatencyCompensation() override;
    void applyMessage(int16_t flag, int32_t parameter, int32_t value, const uint8_t* message) override;
    void applyText(int32_t a, int32_t b, const uint8_t* message) override;
};

// What the hangers reach in the audio mixer and the menus. The audio mixer's side is set
// by the audio system when it makes the Audio Mix hanger; the menu entries default to the
// shell's Edit menu.
struct HangerLinks {
    // The audio mixer applies a parameter message: chase form first when asked.
    void (*apply_audio_mix)(const uint8_t* message, int32_t length, bool chase) = nullptr;
    void (*apply_audio_text)(const uint8_t* message) = nullptr;
    // The mixer's readable name of an audio mix parameter ("" when none).
    void (*audio_parameter_name)(char* out, int32_t size, int32_t parameter, int32_t value) = nullptr;
    void (*set_undo_menu_text)(const char* name, int16_t kind) = nullptr;
    void (*set_undo_enabled)(bool on) = nullptr;
};
extern HangerLinks hanger_links;
void reset_hanger_links();

// Builds the plain hangers 0-7 (sequencer start).
void init_hangers();
// Deletes every hanger and clears the slots (release of the song engine's memory).
void destroyHangers();
// clearTouches on every hanger from id 8 up (locate of the players).
void clearAllTouches();
// The Audio Mix hanger for the id, unless the id already has a hanger; the hanger or null.
Hanger* createAudioMixHanger(HangerParam* map, int16_t id, int16_t count);
bool trackHasHanger(const TrackRecord* track);
Hanger* hanger_of(const TrackRecord* track);
// An automation event's output: 0 skipped, 1 to send, -1 touched (the user holds it).
int16_t hanger_output(PlayEvent* out, TrackRecord* track, int32_t parameter, int32_t value);

// The players' reading through the part's hanger (the event forms of automation events).
bool hanger_valid(const TrackRecord* part);
int32_t hanger_packed_parameter(const TrackRecord* part, const PackedEvent* record);
int32_t hanger_packed_value(const TrackRecord* part, const PackedEvent* valueRecord);
int32_t hanger_node_parameter(const TrackRecord* part, const EventNode* node);
int32_t hanger_node_value(const TrackRecord* part, const EventNode* node);

// The chase's route of audio mix values: parameters of the Audio Mix hanger go to the audio
// mixer at once (its chase form).
bool is_audio_mix_parameter(int32_t parameter);
void apply_audio_mix_parameter(int32_t parameter, int32_t value);

// A parameter message for port 0xFE reaches the hanger of its third byte: -1 when none.
int16_t hanger_apply_message(uint8_t id, int16_t mode, const uint8_t* message);

// ---- recording and Last Mix
TrackRecord* findOrCreateMixTrack(int16_t hangerId, const char* name);
void writeStartValue(Hanger* hanger, TrackRecord* part, int32_t parameter, int32_t value);
void registerLastMix(Hanger* hanger);
int16_t undoLastMix(Hanger* hanger);
// The users an edit slot has among the recordings.
int16_t edit_slot_users(int16_t slot);

// Entry points on hanger 8; each does nothing and answers 0 without it.
int16_t audioMixBeginRecording(HangerParam* map);
int32_t audioMixRecord(int32_t position, int16_t parameter, int32_t value, int16_t playNow, uint8_t matchLowBits);
int16_t audioMixEndRecording(int16_t discard);
int16_t audioMixMergeRecording();
int16_t audioMixTouch(int32_t parameter, int16_t on);
int16_t audioMixUndoLastMix();

// The mix recorder of the audio side, driving hanger 8 (install_mix_recorder).
class MixRecorder;
MixRecorder* hanger_mix_recorder();
