/*
 * Keeps the user's audio settings and carries them between the setup object, the engine and the
 * stored preference records. The setters store a value in the object and hand it on to the engine,
 * the channel levels or the audio system; applyFlags and collectFlags translate between that state
 * and one word of bits. A rate change passes through checkSampleRate, which takes the engine's
 * rate, tells the audio system and then rewrites the driver record. The records are byte blocks of
 * fixed size with fields at fixed offsets, and the two preference readers refuse a record whose
 * kind or version differs. The two preference writers do nothing until make_audio_setup has run.
 */
#include "audio/system/audio_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/system/audio_engine_calls.h"
#include "audio/commands/audio_menu.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/files/byte_fields.h"
#include "audio/system/channel_levels.h"
#include "audio/recording/recording.h"
#include "audio/pool/setup_block.h"
#include "drivers/common/drav_driver.h"
#include "engine/api/orbdll.h"
#include "shell/devices/device_registry.h"
#include "shell/start/edition_link.h"

AAudioSetup* audio_setup = nullptr;
int32_t audio_latency_offset = 0;
bool audio_multiprocessing_wish = false;
bool program_input_monitoring = false;

namespace {

constexpr double kLowestRate = 5001;
constexpr double kHighestRate = 99999;
constexpr int32_t kMaxClockSources = 128;
// The name takes the rest of the 600-byte driver record from here, which leaves 320 bytes
// including the closing 0.
constexpr int32_t kDriverNameOffset = 280;


// The kind and version 1 every preference record opens with.
bool record_is(const uint8_t* b, uint32_t kind)
{
    return get_field<uint32_t>(b, 0) == kind && get_field<int32_t>(b, 4) == 1;
}
void open_record(uint8_t* b, uint32_t kind)
{
    put_field<uint32_t>(b, 0, kind);
    put_field<int32_t>(b, 4, 1);
}

// The test for a null system comes first because the setup functions can be called while no audio
// system exists.
bool engine_open() { return audio_system != nullptr && audio_system->engineOpen; }

} // namespace

// The monitoring switch is a module value that outlives the object, so each new setup object has
// to put it back to off.
AAudioSetup::AAudioSetup(double rate) : sampleRate(rate) { program_input_monitoring = false; }

// The mask keeps the low seven bits and does not clamp, so 128 becomes 0. The engine gets the
// value shifted up by 8 bits: the default 64 is sent as 16384 and the top value 127 as 32512.
void AAudioSetup::setClickVolume(int32_t volume)
{
    clickVolume = volume & 0x7F;
    audio_engine.SM_setClickVolume(clickVolume << 8);
}

// The engine call takes mode and option together. The -1 fills the place of the one that is not
// being set, and setFileCacheOption does the same the other way round.
void AAudioSetup::setFileCacheMode(int32_t mode)
{
    fileCacheMode = mode;
    audio_engine.SM_setFileCacheOptions(mode, -1);
}

void AAudioSetup::setFileCacheOption(int32_t option)
{
    fileCacheOption = option;
    audio_engine.SM_setFileCacheOptions(-1, option);
}

void AAudioSetup::setAudioPriority(int32_t priority)
{
    audioPriority = std::clamp(priority, 0, 4);
    audio_engine.SM_setAudioPriority(audioPriority);
}

// Switching on is marked only when the engine's answer is not 0, so a refusal gives false and
// leaves directMonitoring off. Switching off ignores the answer: the mark becomes false and the
// method returns true.
bool AAudioSetup::setDirectMonitoring(bool on)
{
    directMonitoring = audio_engine.SM_setDRAVMonitor(on ? 1 : 0) != 0 && on;
    return directMonitoring == on;
}

void AAudioSetup::setTimeCodeRead(bool on)
{
    timeCodeRead = on;
    audio_engine.SM_setDRAVTimeCodeRead(timeCodeOffset, on ? 1 : 0);
}

// The engine takes the offset and the on state in one call, so the new offset must be stored
// before setTimeCodeRead sends both. Calling it with the stored state leaves reading on or off as
// it was.
void AAudioSetup::setTimeCodeOffset(int32_t offset)
{
    timeCodeOffset = offset;
    setTimeCodeRead(timeCodeRead);
}

void AAudioSetup::setLatencyCompensation(bool on)
{
    latencyCompensation = on;
    audio_engine.SM_setInsertsLatencyCompensation(on ? 1 : 0);
}

// The law is read back from the channel levels after it is set, so panLaw and the flags built from
// it show what was really taken.
void AAudioSetup::setPanLaw(int32_t law)
{
    channel_levels.setPanLaw(law);
    panLaw = channel_levels.panLaw();
}

// A running audio process is switched off and on again to restart it under the new option. This
// happens only on a real change, so applying the same flags twice does not interrupt the audio.
void AAudioSetup::setSecondProcessorOption(bool on)
{
    const bool changed = on != secondProcessorOption;
    secondProcessorOption = on;
    if (changed && audio_system != nullptr && audio_system->audioProcessOn) {
        audio_system->setAudioProcess(0);
        audio_system->setAudioProcess(1);
    }
}

void AAudioSetup::reapplyClickAndPriority()
{
    setClickVolume(clickVolume);
    setAudioPriority(audioPriority);
}

// Not every bit that collectFlags writes is used here. The two monitoring bits, the record format
// bit and the driver-stops bit are passed over, because those four states are set to fixed values
// or by the edition.
void AAudioSetup::applyFlags(int32_t flags)
{
    // Device and program monitoring always come back off.
    if (audio_system != nullptr && audio_system->device != nullptr)
        audio_system->device->flags &= static_cast<uint16_t>(~kDeviceInputMonitoring);
    program_input_monitoring = false;
    setSecondProcessorOption((flags & kSetupSecondProcessor) != 0);
    record_state.recordFormat = 2;   // the only format the engine records
    // Whether the driver stops with the transport is the edition's choice, not the block's.
    const bool stops = edkit32nais();
    if (audio_system != nullptr) audio_system->setKeepDriver(!stops);
    setDirectMonitoring((flags & kSetupDirectMonitoring) != 0);
    setLatencyCompensation((flags & kSetupLatencyCompensation) != 0);
    setTimeCodeRead((flags & kSetupTimeCodeRead) != 0);
    if (setup_mixer != nullptr) setup_mixer->setSwitch4107((flags & kSetupMixerSwitch) != 0);
    // Law 1 wins if both pan law bits are set, and neither bit means law 0.
    setPanLaw((flags & kSetupPanLaw1) != 0 ? 1 : (flags & kSetupPanLaw2) != 0 ? 2 : 0);
}

// Builds the word from the live state. With no audio system and no mixer, fresh defaults and a
// record format other than 3, the result is 0x8 + 0x10 = 0x18; latency compensation switched on
// makes it 0x118. The device monitoring bit needs a device, so without one it stays clear.
int32_t AAudioSetup::collectFlags() const
{
    int32_t flags = 0;
    const AAudioSystem* a = audio_system;
    if (a != nullptr && a->device != nullptr && (a->device->flags & kDeviceInputMonitoring) == 0)
        flags |= kSetupNoDeviceMonitoring;
    if (!program_input_monitoring) flags |= kSetupNoInputMonitoring;
    if (secondProcessorOption) flags |= kSetupSecondProcessor;
    if (record_state.recordFormat == 3) flags |= kSetupRecordFormat3;
    if (a != nullptr && !a->keepDriverRunning) flags |= kSetupDriverStops;
    if (directMonitoring) flags |= kSetupDirectMonitoring;
    if (latencyCompensation) flags |= kSetupLatencyCompensation;
    if (timeCodeRead) flags |= kSetupTimeCodeRead;
    if (setup_mixer != nullptr && setup_mixer->switch4107()) flags |= kSetupMixerSwitch;
    if (panLaw == 1) flags |= kSetupPanLaw1;
    if (panLaw == 2) flags |= kSetupPanLaw2;
    return flags;
}

// The engine is the authority on the rate. If the object holds 44100 and the engine reports 48000,
// the 48000 is stored, confirmed to the engine, applied to the audio system and saved.
void AAudioSetup::checkSampleRate()
{
    if (!engine_open()) return;
    // Starting from 0 means that a call which fills in nothing gives a rate below the lowest
    // limit, and that is never taken over.
    uint32_t current = 0;
    audio_engine.SM_getSampleRates(&current);
    const double engineRate = current;
    if (engineRate == sampleRate) return;
    if (engineRate < kLowestRate || engineRate > kHighestRate) {
        rateInvalid = true;
        return;
    }
    rateInvalid = false;
    // The member has to be set before write_driver_preference runs below, because the record is
    // filled from it.
    sampleRate = engineRate;
    audio_engine.SM_setSampleRate(static_cast<uint32_t>(engineRate));
    audio_system->applySampleRate(engineRate, false);
    write_driver_preference();
}

// The answer tells whether the engine accepted the request, while sampleRate follows what the
// engine reports afterwards. The two can differ when the driver settles on another rate.
bool AAudioSetup::setSampleRate(double rate)
{
    const bool accepted = audio_engine.SM_setSampleRate(static_cast<uint32_t>(rate)) != 0;
    checkSampleRate();
    return accepted;
}

int32_t AAudioSetup::currentClockSource()
{
    DravClockSource sources[kMaxClockSources] = {};
    // The count goes in as the room in the array and comes back as the number of sources. It is
    // clamped in the loop so that a larger answer cannot lead past the 128 entries.
    int32_t count = kMaxClockSources;
    if (audio_engine.SM_getClockSources(sources, &count) == 0) return clockSource;
    for (int32_t i = 0; i < std::clamp(count, 0, kMaxClockSources); ++i) {
        if (sources[i].isCurrent != 0) {
            clockSource = i;
            break;
        }
    }
    return clockSource;
}

// ---- the setup object

void make_audio_setup(double rate)
{
    delete audio_setup;
    audio_setup = new AAudioSetup(rate);
}

void free_audio_setup()
{
    delete audio_setup;
    audio_setup = nullptr;
}

int16_t engine_channel_count() { return audio_setup != nullptr ? audio_open_record.channels : 0; }

// ---- preference records

int16_t read_channel_setup(SmOpenRecord* record)
{
    // This comes before the record is read, so a plug-in left marked as loading is reported even
    // when no channel setup is stored.
    check_plugin_log();
    uint8_t b[kChannelSetupBytes] = {};
    if (!audioSettingsRead(b, sizeof b, kChannelSetupValue)) {
        audio_latency_offset = 0;
        return 0;
    }
    // The record is copied out and checked in full before the caller's record is touched, so a
    // refused one leaves the caller's defaults whole. The buffer size limit 0x40000 is 262144
    // bytes.
    SmOpenRecord stored;
    std::memcpy(&stored, b + 8, sizeof stored);
    const int16_t fileBuffers = stored.fileBuffers;
    const int32_t bufferBytes = stored.bufferBytes;
    if (!record_is(b, kChannelSetupKind) || stored.channels < 1 || stored.channels > 256 || fileBuffers < 1 ||
        fileBuffers > 2048 || bufferBytes < 1 || bufferBytes > 0x40000)
        return 0;
    // The open sequence applies the edition's channel rules to what is taken here.
    stored.window = record->window;
    *record = stored;
    audio_latency_offset = std::clamp(get_field<int32_t>(b, 72), -10000, 10000);
    audio_multiprocessing_wish = get_field<int16_t>(b, 78) != 0;
    return 1;
}

void write_channel_setup()
{
    if (audio_setup == nullptr) return;
    uint8_t b[kChannelSetupBytes] = {};
    open_record(b, kChannelSetupKind);
    // The open record starts at byte 8 and must end before byte 72, where the latency offset is
    // stored. It has 64 bytes to grow in.
    std::memcpy(b + 8, &audio_open_record, sizeof audio_open_record);
    put_field<int32_t>(b, 72, audio_latency_offset);
    // The argument -1 asks for the state without setting it. What is saved is therefore what the
    // engine reports, not the wish.
    const bool multi = engine_open() && audio_engine.SM_enableMultiprocessing(-1) > 0;
    put_field<int16_t>(b, 78, multi ? 1 : 0);
    put_field<int16_t>(b, 80, static_cast<int16_t>(audio_setup->audioPriority));
    put_field<int16_t>(b, 82, static_cast<int16_t>(audio_setup->fileCacheMode));
    put_field<int16_t>(b, 84, static_cast<int16_t>(audio_setup->fileCacheOption));
    b[92] = audio_setup->latencyCompensation ? 1 : 0;
    b[93] = audio_setup->timeCodeRead ? 1 : 0;
    b[94] = audio_setup->directMonitoring ? 1 : 0;
    audioSettingsWrite(b, sizeof b, kChannelSetupValue);
}

int16_t read_driver_preference()
{
    uint8_t b[kDriverPreferenceBytes] = {};
    if (!audioSettingsRead(b, sizeof b, kDriverPreferenceValue) || !record_is(b, kDriverPreferenceKind))
        return 0;
    char name[kDriverPreferenceBytes - kDriverNameOffset] = {};
    std::memcpy(name, b + kDriverNameOffset, sizeof name - 1);
    // Clock source and rate belong to the named driver, so they are sent only after the change to
    // it succeeded. A failed change still ends in 1, since the answer speaks for the record alone.
    if (audio_system != nullptr && audio_system->changeDriver(name, false) != 0) {
        audio_engine.SM_setClockSource(get_field<int16_t>(b, 14));
        audio_engine.SM_setSampleRate(get_field<uint32_t>(b, 16));
    }
    return 1;
}

void write_driver_preference()
{
    if (audio_setup == nullptr) return;
    uint8_t b[kDriverPreferenceBytes] = {};
    open_record(b, kDriverPreferenceKind);
    put_field<int16_t>(b, 14, static_cast<int16_t>(audio_setup->clockSource));
    put_field<int32_t>(b, 16, static_cast<int32_t>(audio_setup->sampleRate));
    // The engine writes at most a driver name's room; the record keeps its last byte 0.
    char name[kDriverPreferenceBytes - kDriverNameOffset] = {};
    if (engine_open()) audio_engine.SM_getCurrentDRAVDriverName(name);
    std::memcpy(b + kDriverNameOffset, name, sizeof name - 1);
    audioSettingsWrite(b, sizeof b, kDriverPreferenceValue);
}

// The block starts as zeros and at most 239 characters of the name are copied from byte 16 on, so
// byte 255 stays 0 and ends the name. A null name is stored as an empty one.
void write_plugin_log(const char* name, int32_t value, int32_t flag, int32_t value2)
{
    uint8_t b[kPluginLogBytes] = {};
    put_field<uint32_t>(b, 0, kPluginLogKind);
    put_field<int32_t>(b, 4, value);
    put_field<int32_t>(b, 8, flag);
    put_field<int32_t>(b, 12, value2);
    if (name != nullptr) std::strncpy(reinterpret_cast<char*>(b + 16), name, kPluginLogBytes - 17);
    audioSettingsWrite(b, sizeof b, kPluginLogValue);
}

void check_plugin_log()
{
    uint8_t b[kPluginLogBytes] = {};
    if (!audioSettingsRead(b, sizeof b, kPluginLogValue)) return;
    if (get_field<uint32_t>(b, 0) != kPluginLogKind || get_field<int32_t>(b, 8) == 0) return;
    b[kPluginLogBytes - 1] = 0;   // a damaged log cannot run the name past the record
    const char* name = reinterpret_cast<const char*>(b + 16);
    char text[512];
    // Text 24675 serves as the format string, so its wording must keep exactly one place for a
    // string.
    std::snprintf(text, sizeof text, audio_text(24675), name);
    // The flag is cleared in the stored log before the warning is shown, so the same plug-in is
    // not named again at the next start. The name stays valid because the writer fills a block of
    // its own.
    write_plugin_log(name, get_field<int32_t>(b, 4), 0, 0);
    audio_system_links.show_warning(text);
}
