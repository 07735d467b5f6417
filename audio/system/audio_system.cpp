/*
 * Answers the messages that the device layer and the audio channels send to the audio system, and
 * moves the setup block in and out of a song in pieces. Free handler functions turn requests away
 * while the engine is closed, then pass them to handleMessage or handleChannelRequest, which do
 * the work or hand it on through the audio_system_links table. The periodic poll turns the
 * engine's error bits into transport moves, a driver reload or warnings. Suspend and resume share
 * an atomic flag that also silences channel requests. A block transfer spans several messages,
 * with its buffer, position and phase kept in the object between them.
 */
#include "audio/system/audio_system.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/audio_data_layer.h"

#include "audio/system/audio_engine_calls.h"
#include "audio/pool/audio_messages.h"
#include "audio/audio_system_links.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_transport.h"
#include "audio/system/audition.h"
#include "audio/tracks/channel_records.h"
#include "audio/system/click_generator.h"
#include "audio/system/tick_conversion.h"
#include "engine/api/errors.h"
#include "shell/devices/device_registry.h"
#include "realtime/keld32/time_record.h"
#include "shell/start/texts.h"

AAudioSystem* audio_system = nullptr;

namespace {

constexpr int32_t kSetupKind = 2;
constexpr int16_t kSetupVersion = 1;
constexpr int32_t kPieceBytes = 2048;
constexpr uint32_t kNoMemoryMarker = 0x4F6F4D65;
constexpr int32_t kShortestSegment = 256;   // samples
constexpr int32_t kTimecodeLead = 2000;     // samples added to a lost time code
constexpr int16_t kDefaultVolume = 0x6500;
constexpr int16_t kFullVolume = 0x7FFF;
constexpr int16_t kCentre = 0x4000;

// The second variable remembers that a load was attempted, so a missing text block is not looked
// for again on every request.
TextBlock* g_texts = nullptr;
bool g_texts_tried = false;

// Writes the high byte first whatever the machine's own order: 2048 (0x800) becomes 00 00 08 00.
// be32 is the exact reverse, so both must change together.
void put_chunk_word(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
uint32_t be32(const uint8_t* p)
{
    // Each byte is widened to unsigned 32 bits before the shift, because a top byte of 0x80 or
    // more would not fit a signed int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// Lays out ten bytes: the kind in four, the version in two and the length in four, starting at
// byte 6. readSetupBlock takes the kind and the length from these same places.
void put_header(uint8_t* p, int32_t kind, int32_t length)
{
    put_chunk_word(p, static_cast<uint32_t>(kind));
    p[4] = 0;
    p[5] = static_cast<uint8_t>(kSetupVersion);
    put_chunk_word(p + 6, static_cast<uint32_t>(length));
}

// The record-enable mask (three words, bit n = channel n) as a set of the channels that exist.
ChannelBitSet mask_to_set(const uint32_t* mask, int32_t channels)
{
    // Three words hold 96 bits, so the channel count is limited to that before the mask is read.
    // Channel 40, for instance, is bit 8 of word 1.
    ChannelBitSet set(std::clamp(channels, 0, 96));
    for (int32_t c = 0; c < set.count(); ++c) set.assign(c, (mask[c / 32] & (1u << (c % 32))) != 0);
    return set;
}
void set_to_mask(const ChannelBitSet& set, uint32_t* mask)
{
    // All three words are cleared first, so bits for channels that the set does not hold drop out
    // of the caller's mask.
    mask[0] = mask[1] = mask[2] = 0;
    for (int32_t c = 0; c < set.count(); ++c)
        if (set.test(c)) mask[c / 32] |= 1u << (c % 32);
}

// A negative answer counts as no channels, so callers can use the result as a size.
int32_t engine_channels() { return std::max(audio_engine.SM_getNumChannels(), 0); }

// The driver's time code in ticks at the current rate, with a lead in samples.
int32_t timecode_ticks(int32_t lead, double rate)
{
    return samples_to_ticks(audio_engine.SM_getDRAVTimeCode() + lead, static_cast<int32_t>(rate));
}

} // namespace

const char* audio_text(int32_t number) { return audio_system_links.audio_text(number); }

const char* audio_block_text(int32_t number)
{
    // The audio texts below the block's first number are the audio file texts.
    if (number > 0 && number < kAudioTextBlock - 1) return get_audio_text(number);
    if (!g_texts_tried) {
        g_texts_tried = true;
        g_texts = load_text_block(kAudioTextBlock);
    }
    // A block that could not be loaded gives an empty string and not null, so callers can print
    // the answer directly.
    return g_texts != nullptr ? block_text(g_texts, number) : "";
}

// Clearing the tried mark as well lets the next request load the block afresh.
void free_audio_texts()
{
    if (g_texts != nullptr) free_text_block(g_texts);
    g_texts = nullptr;
    g_texts_tried = false;
}

void show_audio_text(int32_t number) { audio_system_links.show_warning(audio_text(number)); }

// This test covers every message code, the startup reset included, so handleMessage can rely on an
// open engine when it is reached this way.
int32_t audio_device_handler(DeviceMessage* message)
{
    if (audio_system == nullptr || !audio_system->engineOpen) return 0;
    return audio_system->handleMessage(message);
}

int32_t audio_channel_handler(AudioChannelRecord* channel, int16_t request, int32_t* argument)
{
    if (audio_system == nullptr || !audio_system->engineOpen) return 0;
    return audio_system->handleChannelRequest(channel, request, argument);
}

int16_t attach_audio_channel(AudioChannelRecord* channel, void*)
{
    if (audio_system == nullptr || !audio_system->engineOpen || channel == nullptr) return 0;
    channel->handler = audio_channel_handler;
    channel->displayFlags = 1;
    // Channel numbers count from 0 but are shown from 1, so number 0 is named "Audio 1". The size
    // argument cuts a name that does not fit.
    std::snprintf(channel->name, sizeof channel->name, "Audio %d", channel->number + 1);
    channel->displayVolume = kDefaultVolume;
    channel->displayVolume2 = kFullVolume;
    channel->pan = kCentre;
    return 1;
}

// The system's own device and the device in the message are tested and cleared separately, since
// either may be missing. The transport and start hooks go on the system's own device only.
void AAudioSystem::startupReset(DeviceMessage* message)
{
    if (device != nullptr) {
        set_device_maps(device, nullptr, nullptr);
        device->transportHook = transport_request;
        device->startHook = start_request;
        device->latency = 0;
        device->latency2 = 0;
    }
    audio_system_links.create_audio_mix_table();
    install_timecode_hook();
    create_click_generator();
    audio_system_links.set_audio_menu_marks();
    if (message->device != nullptr) {
        message->device->latency = 0;
        message->device->latency2 = 0;
    }
}

// Serves three requests with one mask that is both input and answer: 273 enables recording, 274
// punches in and the remaining one, 275, punches out. Bits of channels that the engine lacks are
// removed before the links see the set.
int32_t AAudioSystem::recordMask(DeviceMessage* message)
{
    auto* mask = static_cast<uint32_t*>(arg_pointer(*message, 0));
    if (mask == nullptr) return 0;
    ChannelBitSet set = mask_to_set(mask, engine_channels());
    int32_t answer = 1;
    switch (message->code) {
    case 273: audio_system_links.record_enable(set); break;
    case 274:
        answer = audio_system_links.punch_in(set) ? 1 : 0;
        if (device != nullptr) {
            // The device gets the set as it stands after the punch-in call, in words of its own,
            // as the caller's mask is not rewritten until the end.
            uint32_t effective[3];
            set_to_mask(set, effective);
            write_record_mask(*device, true, effective);
        }
        break;
    default: answer = audio_system_links.punch_out(set) ? 1 : 0; break;
    }
    set_to_mask(set, mask);
    return answer;
}

// The meaning of the result depends on the code: for some a done mark, for others a value such as
// the channel count or the shortest segment. Codes that need no work are listed with an answer of
// 0, because any unlisted code goes on to the audio file messages.
int32_t AAudioSystem::handleMessage(DeviceMessage* message)
{
    switch (message->code) {
    case 2:
    case 4:
    case 8: return 0;
    case 256: startupReset(message); return 1;
    case 257: resume(); return 0;
    case 258: return close();
    case 259: suspend(); return 0;
    case 260:
    case 261:
    case 263:
    case 266:
    case 267:
    case 270: return 0;
    case 262: poll(); return 0;
    case 264: sync_song_sample_rate(); return 0;
    case 265:
        // The device record holds whole hertz, so any fraction of the rate is cut off.
        if (message->device != nullptr) message->device->sampleRate = static_cast<int32_t>(rate);
        return 0;
    // Only the low byte of the menu's answer counts, and it is read as signed: 255 comes back as
    // -1.
    case 268: return static_cast<int8_t>(audio_system_links.audio_menu_command(arg32(*message, 0)));
    case 269: put_arg32(*message, 0, kSetupTransferBytes); return 1;
    case 271: return kShortestSegment;
    case 272: return engine_channels();
    case 273:
    case 274:
    case 275: return recordMask(message);
    case 296:
        audio_system_links.take_recorded_file(static_cast<AudioFileRecord*>(arg_pointer(*message, 0)));
        return 0;
    case 299: return audition_play(static_cast<const AuditionRequest*>(arg_pointer(*message, 0)));
    case 300: {
        const auto* request = static_cast<const ScrubRequest*>(arg_pointer(*message, 0));
        if (request == nullptr) return 0;
        if (request->file != nullptr) scrub_file(*request);
        else scrub_arrangement(*request);
        return 1;
    }
    case 301: {
        // Indexes 0 to 2 select texts 24695 to 24697. Any other index is refused before the answer
        // field is written.
        const int16_t index = arg16(*message, kTextIndexArg);
        if (index < 0 || index > 2) return 0;
        put_arg_pointer(*message, kTextAnswerArg, audio_text(24695 + index));
        return 1;
    }
    case 302:
    case 303:
    case 304:
    case 305:
    case 306:
    case 307: return 0;
    case 308: return readSetupBlock(message);
    case 309: return writeSetupBlock(message);
    case 311:
    case 312:
        return static_cast<int16_t>(audio_system_links.audio_file_menu(message->code, arg_pointer(*message, 0),
                                                                      arg_pointer(*message, 8)));
    case 313: return 1;
    default: return audio_system_links.file_message(message);
    }
}

int32_t AAudioSystem::handleChannelRequest(AudioChannelRecord* channel, int16_t request, int32_t* argument)
{
    // The flag is atomic and is read before anything else, so meters, volumes and mutes are left
    // alone while the driver is suspended.
    if (suspended.load() || channel == nullptr) return 0;
    const int32_t c = channel->number;
    AudioSystemLinks& l = audio_system_links;
    switch (request) {
    case 0: return l.peak_meter(c);
    case 1: {
        // The caller has already changed the flag in its channel record, and that flag is the
        // request. Afterwards the flags of all the system's own channels are read back, as one
        // switch may affect others or be refused. Records with another key are left untouched.
        l.set_input_monitoring(c, (channel->deviceFlags & kChannelMonitoring) != 0);
        for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
            if (r->key != kAudioSystemKey) continue;
            if (l.input_monitoring(r->number)) r->deviceFlags = static_cast<int16_t>(r->deviceFlags | kChannelMonitoring);
            else r->deviceFlags = static_cast<int16_t>(r->deviceFlags & ~kChannelMonitoring);
        }
        return 0;
    }
    case 3:
        if (argument == nullptr) return 0;
        l.set_channel_pan(c, *argument);
        l.refresh_mixer();
        return 0;
    case 4: return l.channel_pan(c);
    case 5: return l.channel_volume(c);
    case 6:
        if (argument == nullptr) return 0;
        // Volume is held to 0..0x7FFF here, whereas the pan request above passes its value on
        // unchanged.
        l.set_channel_volume(c, std::clamp(*argument, 0, 0x7FFF));
        l.refresh_mixer();
        return 0;
    case 7:
        l.toggle_channel_mute(c);
        l.refresh_mixer();
        return 0;
    case 11: {
        const bool set = l.new_record_file(c);
        l.refresh_mixer();
        return set ? 1 : 0;
    }
    default: return 0;
    }
}

// Runs the regular upkeep first, then reads the engine's error bits once and works through that
// one copy. With no bits set it stops early, so everything below is reaction to an event.
void AAudioSystem::poll()
{
    AudioSystemLinks& l = audio_system_links;
    l.refresh_recording_state();
    l.reread_engine_rate();
    l.plugins_periodic();
    if (take_preview_start()) l.start_pending_preview();
    int32_t diskError = 0;
    const auto bits = static_cast<uint32_t>(audio_engine.SM_error(&diskError));
    if (bits == 0) return;
    // Only one of the three time code cases runs, and a lock comes before a loss or silence. On a
    // lock the transport is placed 2000 samples ahead of the time code, about 45 ms at 44100 Hz,
    // and continued. In the silent case a stopped transport just follows the position, without a
    // lead.
    if ((bits & kSmErrorTimeCodeLocked) != 0) {
        l.midi_locate(timecode_ticks(kTimecodeLead, rate));
        l.midi_continue();
    } else if ((bits & kSmErrorTimeCodeLost) != 0 && l.midi_running()) {
        l.midi_stop();
    } else if ((bits & kSmErrorTimeCodeSilent) != 0 && !l.midi_running()) {
        l.midi_locate(timecode_ticks(0, rate));
    }
    if ((bits & kSmErrorRateChanged) != 0) rereadSampleRate();
    if ((bits & kSmErrorDriverReset) != 0) {
        // The state of port 0 is noted before the driver is reloaded, so that a port that was off
        // can be switched off again afterwards.
        const bool port0 = l.input_port0_on();
        changeDriver(nullptr, false);
        if (!port0) l.set_input_port0(false);
    }
    // Under external sync only the engine is stopped, as the transport follows another clock.
    // Otherwise the transport is stopped and continued, and a warning appears if a recording is
    // active.
    if ((bits & kSmErrorDriverHeld) != 0 && l.midi_running()) {
        if (l.external_sync()) {
            audio_engine.SM_stop();
        } else {
            l.midi_stop();
            l.midi_continue();
            if (l.recording_active()) show_audio_text(24625);
        }
    }
    struct Warning {
        uint32_t bit;
        int32_t text;
    };
    static constexpr Warning kWarnings[] = {{kSmErrorOutOfMemory, 24581}, {kSmErrorRecordWrite, 24625},
                                            {kSmErrorNoDriverA, 24626},   {kSmErrorNoDriverB, 24627},
                                            {kSmErrorSegmentPoolEmpty, 24674}};
    // The bits are tested one by one, so a single poll can show several warnings.
    for (const Warning& w : kWarnings)
        if ((bits & w.bit) != 0) show_audio_text(w.text);
    if ((bits & (kSmErrorDiskRequest | kSmErrorUnknownRequest)) != 0)
        l.show_warning(diskError != 0 ? std::strerror(diskError) : "");
}

// The driver is halted before the flag goes up; resume works in the opposite order and lowers the
// flag before it wakes the driver.
void AAudioSystem::suspend()
{
    audio_engine.SM_suspendDRAVDriver();
    suspended.store(true);
}

// Without an earlier suspend this does nothing, so a stray resume cannot move the transport. The
// audio hold is released only if audio is on. The check for changed files runs even when the
// engine is closed.
void AAudioSystem::resume()
{
    if (!suspended.load()) return;
    suspended.store(false);
    if (audioOn) audio_hold.store(false);
    audio_system_links.check_audio_files_changed();
    if (!engineOpen) return;
    audio_engine.SM_resumeDRAVDriver();
    // The mark is set before locate so that the position is set up again although the time may not
    // have changed. Playback starts only if the MIDI transport is running.
    relocateNeeded = true;
    locate(time_record().time);
    if (audio_system_links.midi_running()) start();
}

// Works as a small state machine, one step per message. Phase 0 asks for the header, phase 1
// checks it and makes the buffer, and phase 2 collects bytes until the block is complete and can
// be applied. The wanted field tells the caller how many bytes to bring next.
int32_t AAudioSystem::readSetupBlock(DeviceMessage* message)
{
    SetupTransfer t = read_transfer(*message);
    if (!transfer_valid(t, transferPhaseFor(false), false)) return 0;
    // Every way out of a started transfer goes through here, so the buffer is freed and both
    // phases return to 0 on success as on refusal. It must come after the block has been applied.
    auto end = [&](int32_t wanted) {
        delete[] transferBlock_;
        transferBlock_ = nullptr;
        transferPhase_ = 0;
        t.wanted = wanted;
        t.phase = 0;
        t.done = 1;
    };
    int32_t used = 0;
    if (t.phase == 0) {
        // A transfer that was broken off may have left its buffer behind, so it is freed before a
        // new one begins.
        delete[] transferBlock_;
        transferBlock_ = nullptr;
        transferWrites_ = false;
        t.wanted = kSetupHeaderBytes;
        t.phase = transferPhase_ = 1;
        write_transfer(*message, t);
        return 1;
    }
    if (t.phase == 1) {
        if (t.count < kSetupHeaderBytes) {
            end(0);
            write_transfer(*message, t);
            return 1;
        }
        const int32_t kind = static_cast<int32_t>(be32(t.buffer));
        const auto length = static_cast<int32_t>(be32(t.buffer + 6));
        // A block of another length is not ours to apply: the reader skips it like another kind.
        if (kind != kSetupKind || length != kSetupBlockBytes) {
            end(0);
            write_transfer(*message, t);
            return 1;
        }
        transferBlock_ = new (std::nothrow) uint8_t[kSetupBlockBytes];
        if (transferBlock_ == nullptr) {
            end(0);
            write_transfer(*message, t);
            return 1;
        }
        transferAt_ = 0;
        // The bytes of the header are skipped in the copy below. Phase 1 runs straight on into
        // phase 2, so block data that came along with the header is used at once.
        used = kSetupHeaderBytes;
        t.phase = transferPhase_ = 2;
    }
    const int32_t remaining = kSetupBlockBytes - transferAt_;
    const int32_t unread = t.count - used;
    // Only the bytes still missing are copied, and anything beyond them in the caller's buffer is
    // ignored.
    if (unread >= remaining) {
        std::memcpy(transferBlock_ + transferAt_, t.buffer + used, static_cast<size_t>(remaining));
        audio_system_links.apply_setup_block(transferBlock_);
        end(0);
    } else {
        std::memcpy(transferBlock_ + transferAt_, t.buffer + used, static_cast<size_t>(unread));
        transferAt_ += unread;
        const int32_t left = kSetupBlockBytes - transferAt_;
        // With 3000 bytes left the next request is for 2048 and the one after that for 952.
        t.wanted = left < kPieceBytes ? left : kPieceBytes;
    }
    write_transfer(*message, t);
    return 1;
}

// On entry count is the room in the caller's buffer, and on return the bytes put there. The first
// message carries the header and as much of the block as fits; later ones continue from
// transferAt_ until done is set.
int32_t AAudioSystem::writeSetupBlock(DeviceMessage* message)
{
    SetupTransfer t = read_transfer(*message);
    if (!transfer_valid(t, transferPhaseFor(true), true)) return 0;
    int32_t used = 0;
    if (t.phase == 0) {
        delete[] transferBlock_;
        transferWrites_ = true;
        transferPhase_ = 0;
        transferBlock_ = new (std::nothrow) uint8_t[kSetupBlockBytes];
        if (transferBlock_ == nullptr) {
            // Without memory a header of kind 0 goes out, which readSetupBlock turns away, so no
            // settings are applied from it. The marker follows with its low byte first, unlike the
            // header's numbers.
            put_header(t.buffer, 0, 2);
            const uint32_t marker = kNoMemoryMarker;
            for (int i = 0; i < 4; ++i) t.buffer[kSetupHeaderBytes + i] = static_cast<uint8_t>(marker >> (8 * i));
            t.count = kSetupHeaderBytes + 4;
            t.done = 1;
            write_transfer(*message, t);
            return 1;
        }
        // The whole block is filled once, at the start. Later pieces come from this copy, so a
        // setting changed between two messages cannot give a mixed block.
        audio_system_links.fill_setup_block(transferBlock_);
        put_header(t.buffer, kSetupKind, kSetupBlockBytes);
        used = kSetupHeaderBytes;
        transferAt_ = 0;
        t.phase = transferPhase_ = 1;
    }
    const int32_t remaining = kSetupBlockBytes - transferAt_;
    const int32_t room = t.count - used;
    if (room >= remaining) {
        std::memcpy(t.buffer + used, transferBlock_ + transferAt_, static_cast<size_t>(remaining));
        delete[] transferBlock_;
        transferBlock_ = nullptr;
        // The last piece is usually shorter than the room, so count is lowered to the bytes really
        // written. In the other branch the buffer is filled to the end and count is already right.
        t.count = used + remaining;
        t.done = 1;
        t.phase = transferPhase_ = 0;
    } else {
        std::memcpy(t.buffer + used, transferBlock_ + transferAt_, static_cast<size_t>(room));
        transferAt_ += room;
    }
    write_transfer(*message, t);
    return 1;
}
