#pragma once
// The user's audio setup: the setup object with its values and the engine calls they make,
// the setup flags word that travels in the setup block, and the three preference records
// the registry keeps as binary values in the machine's byte order ("ORB Setup" 'NaSp': the
// open record and the engine options; "DRAV" 'AsPf': driver, clock source and rate;
// "FxLog" 'FxLg': the plug-in being loaded, so that a crash inside a load is named at the
// next start). A record of another kind, version or out of range is not taken: the open
// sequence keeps its defaults and nothing is written back. User-interface thread only.

#include <cstdint>

inline constexpr int32_t kChannelSetupBytes = 140;
inline constexpr int32_t kDriverPreferenceBytes = 600;
inline constexpr int32_t kPluginLogBytes = 256;
inline constexpr uint32_t kChannelSetupKind = 0x4E615370;    // 'NaSp'
inline constexpr uint32_t kDriverPreferenceKind = 0x41735066; // 'AsPf'
inline constexpr uint32_t kPluginLogKind = 0x46784C67;       // 'FxLg'
inline constexpr const char* kChannelSetupValue = "ORB Setup";
inline constexpr const char* kDriverPreferenceValue = "DRAV";
inline constexpr const char* kPluginLogValue = "FxLog";

// Setup flag bits (collected from the state, applied back to it).
enum SetupFlag : int32_t {
    kSetupNoDeviceMonitoring = 0x4,
    kSetupNoInputMonitoring = 0x8,
    kSetupSecondProcessor = 0x10,
    kSetupRecordFormat3 = 0x20,
    kSetupDriverStops = 0x40,
    kSetupDirectMonitoring = 0x80,
    kSetupLatencyCompensation = 0x100,
    kSetupTimeCodeRead = 0x200,
    kSetupMixerSwitch = 0x400,      // the mixer's parameter 4107
    kSetupPanLaw1 = 0x800,
    kSetupPanLaw2 = 0x1000,
};

class AAudioSetup {
public:
    explicit AAudioSetup(double rate);

    void setClickVolume(int32_t volume);         // 0..127
    void setFileCacheMode(int32_t mode);
    void setFileCacheOption(int32_t option);
    void setAudioPriority(int32_t priority);     // clamped to 0..4
    // True when the driver accepted; a refusal leaves the mark off.
    bool setDirectMonitoring(bool on);
    void setTimeCodeRead(bool on);
    void setTimeCodeOffset(int32_t offset);      // samples, with the current on state
    void setLatencyCompensation(bool on);
    void setPanLaw(int32_t law);                 // 0..2
    void setSecondProcessorOption(bool on);
    void reapplyClickAndPriority();
    void applyFlags(int32_t flags);
    int32_t collectFlags() const;
    // Takes a changed engine rate: a rate outside 5001..99999 only marks it invalid.
    void checkSampleRate();
    bool setSampleRate(double rate);
    // The index of the driver's current clock source (kept when none is marked current).
    int32_t currentClockSource();

    double sampleRate;
    int32_t clockSource = 0;
    int32_t clickVolume = 64;                    // 0..127
    int32_t audioPriority = 1;                   // 0..4
    int32_t fileCacheMode = 0;
    int32_t fileCacheOption = 0;
    int32_t timeCodeOffset = 0;                  // samples
    int32_t panLaw = 0;
    bool rateInvalid = true;
    bool secondProcessorOption = true;
    bool latencyCompensation = false;
    bool timeCodeRead = false;
    bool directMonitoring = false;
};

// The setup object while the audio system exists.
extern AAudioSetup* audio_setup;
// Module values: the latency offset (-10000..10000 samples, added to the heard position),
// the multiprocessing wish and the program's own input monitoring (kept off by the flags).
extern int32_t audio_latency_offset;
extern bool audio_multiprocessing_wish;
extern bool program_input_monitoring;

// Makes (and frees) the setup object.
void make_audio_setup(double rate);
void free_audio_setup();

// The open record's channel count; 0 without a setup object.
int16_t engine_channel_count();

// "ORB Setup" into `record` (window handle kept): 1 when a valid record was taken.
int16_t read_channel_setup(struct SmOpenRecord* record);
void write_channel_setup();
// "DRAV": the named driver, its clock source and rate; 1 whenever the record was accepted.
int16_t read_driver_preference();
void write_driver_preference();
void write_plugin_log(const char* name, int32_t value, int32_t flag, int32_t value2);
// A log left with its loading flag: the plug-in is named in a warning, the flag cleared.
void check_plugin_log();
