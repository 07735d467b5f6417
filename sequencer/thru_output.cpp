/*
 * Takes an input message through filtering, transforming, remote control and transposing, then
 * echoes it to the output of the record track. filter_and_transform leaves its verdict in
 * program_context.result and its words in workingMessage and finalMessage; thru_output reads
 * these, so it has to run second for the same message. Sysex bypasses that path: chunks gather in
 * one of two buffer halves and go out as a whole message. The remaining functions silence outputs,
 * for one port, one track or every open driver.
 */
#include "sequencer/thru_output.h"

#include "realtime/keld32/keld32.h"

#include <cstring>

#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/thru_block.h"
#include "song/model/records.h"


// Each word holds status, first and second data byte from the low end up; on_channel fills in
// channel and port. The order matters: track_notes_off sends just the first five, so all notes off
// must stay last.
const MidiOutWord reset_table[6] = {
    0xE0u | 0x00u << 8 | 0x40u << 16,   // pitch bend centre
    0xB0u | 1u << 8,                    // modulation 0
    0xD0u | 0xFFu << 16,                // channel pressure 0 (no second data byte)
    0xB0u | 64u << 8,                   // sustain off
    0xB0u | 121u << 8,                  // reset all controllers
    0xB0u | 123u << 8,                  // all notes off
};
SysexThruBuffer sysex_thru_buffer{};
// The default does nothing, so thru_output can call it without a null test.
void (*mark_track_input)(int16_t, uint8_t) = [](int16_t, uint8_t) {};

namespace {

thru::SnapTables g_snap_tables{};
uint8_t* g_sysex_halves[2] = {nullptr, nullptr};

const uint8_t* style_state_bytes() { return thru_block != nullptr ? thru_block + thru::kStyleStateCopy : nullptr; }

// Ports of one driver share the high nibble: with a base of 0x30, port 0x32 matches and 0x42 does
// not.
bool on_synth_driver(uint8_t port) { return synthPortBase != kNoSynthPort && (port & 0xF0) == (synthPortBase & 0xF0); }

// The mask clears the channel nibble and the port byte before both are set. Sustain off,
// 0x000040B0, on channel 3 and port 0x21 becomes 0x210040B3.
MidiOutWord on_channel(MidiOutWord word, uint8_t channel, uint8_t port)
{
    return (word & 0x00FFFFF0u) | (channel & 15u) | static_cast<uint32_t>(port) << 24;
}

// Byte supplier of a flat sysex block: its bytes up to and with the 0xF7.
int16_t next_flat_sysex_byte(SendNode* node)
{
    // recordByte serves as the end mark: the 0xF7 itself is still delivered, and the call after it
    // returns -1. The data must contain an 0xF7, as nothing else stops the pointer here.
    if (node->recordByte != 0) return -1;
    const uint8_t b = *node->data++;
    if (b == 0xF7) node->recordByte = 1;
    return b;
}

void send_block(uint8_t port, const uint8_t* data)
{
    SendGeneratedFn send = block_send_function.load();
    if (send == nullptr || port == kNoPort) return;
    // A port packs the driver in its high nibble and the output in its low one, so 0x21 is driver
    // 2, output 1.
    send(static_cast<int16_t>(port >> 4), static_cast<int16_t>(port & 0x0F), next_flat_sysex_byte, data,
         kBlockByteLimit, 1);
}

}  // namespace

bool match_transform_row(uint32_t message, const uint8_t* condition)
{
    return thru::match_transform_row(message, condition);
}

// Changes the message in place, but takes the type word from program_context, which must already
// describe the same message.
int16_t apply_transform_row(uint32_t* message, const uint8_t* operation)
{
    return thru::apply_transform_row(*message, operation, program_context.typeMessage, &g_snap_tables,
                                     style_state_bytes());
}

// typeMessage decides what kind of message this is, while the transformer and the remap change
// workingMessage and finalMessage.
void filter_and_transform()
{
    InputState& s = input_state;
    ThruContext& c = program_context;
    uint8_t* st = thru_input_state();
    const uint8_t bit = thru::type_bit(c.typeMessage);
    s.typeBit = bit;
    st[thru::is::typeBit] = bit;
    // Echo and record are masked separately, so a message can be recorded without being heard, or
    // the reverse.
    if ((s.thruTypeMask & bit) == 0) c.result |= kResultNotEchoed;
    if ((s.recordTypeMask & bit) == 0) c.result |= kResultNotRecorded;

    uint32_t m = c.workingMessage;
    const int16_t t = thru::transform_message(m, c.typeMessage, transform_conditions, transform_operations,
                                              &g_snap_tables, style_state_bytes());
    // A negative result drops the message; the assignment replaces any flags gathered so far.
    if (t < 0) {
        c.result = kResultSwallowed;
        return;
    }
    c.workingMessage = c.finalMessage = m;
    // This comes before recordTrack is used for transposing below.
    if (t > 0 && s.recordSlotMode == 1) select_record_target();

    uint8_t type[4];
    std::memcpy(type, &c.typeMessage, 4);
    const uint8_t status = type[0];
    if (status == 0xB0) {
        // The key is the controller number above a channel-free status, so controller 7 is 0x07B0.
        // All 32 bits must match, and an entry of zero matches nothing.
        const uint32_t key = static_cast<uint32_t>(type[1]) << 8 | 0xB0;
        for (int i = 0; i < 4; ++i)
            if (thru::get32(st + thru::is::swallowedControllers + 4 * i) == key) {
                c.result = kResultSwallowed;
                return;
            }
        // The remap is indexed by the number after transforming; an entry of 11 at index 1 turns
        // modulation into controller 11. remote_check still gets the bytes of typeMessage, not the
        // remapped number.
        const uint8_t to = st[thru::is::controllerRemap + (thru::byte_of(c.workingMessage, 1) & 0x7F)];
        c.workingMessage = thru::with_byte(c.workingMessage, 1, to);
        c.finalMessage = thru::with_byte(c.finalMessage, 1, to);
        if (remote_check(type) == 1) c.result = kResultSwallowed;
        return;
    }
    if (status == 0xC0) {
        if (remote_check(type) == 1) c.result = kResultSwallowed;
        return;
    }
    // Only note-off and note-on go further.
    if (status >= 0xA0) return;

    const uint8_t k = s.remoteKeys[0][1];
    const bool remote = s.remoteEnabled != 0;
    const uint8_t note = thru::byte_of(c.workingMessage, 1);
    // The first remote key acts as a shift key. Unlatched, the key itself is kept from the echo;
    // latched, each note goes to remote_check; otherwise notes go there while the key table shows
    // that key as down.
    if (k == note && remote && s.remoteLatched == 0) {
        c.result = kResultNotEchoed;
    } else if (s.remoteLatched != 0 && remote) {
        if (remote_check(type) == 1) c.result = kResultSwallowed;
    } else if (input_key_table != nullptr && input_key_table[k & 0x7F] != 0 && remote) {
        if (note_key_state(c.typeMessage) >= 0) c.result |= kResultNotEchoed;
        if (remote_check(type) == 1) c.result = kResultSwallowed;
    }
    if (st[thru::is::swallowedKeys + (note & 0x7F)] != 0) {
        c.result = kResultSwallowed;
        return;
    }
    uint8_t w[4];
    std::memcpy(w, &c.workingMessage, 4);
    // Only workingMessage is transposed. finalMessage keeps the untransposed note, and thru_output
    // starts thruMessage from it.
    apply_transpose_velocity(w, c.recordTrack);
    std::memcpy(&c.workingMessage, w, 4);
}

void thru_output()
{
    InputState& s = input_state;
    ThruContext& c = program_context;
    uint8_t* st = thru_input_state();
    TrackRecord* track = c.recordTrack != nullptr ? c.recordTrack : &track_template;
    const uint8_t inPort = thru::byte_of(c.typeMessage, 3);
    // Set before the first exit, so thruMessage is current even when nothing is sent.
    c.thruMessage = c.finalMessage;
    if (track->port == thru::kNoOutput || track->track_class == kTrackClassAudio) return;
    if (is_internal_port(inPort, 0) && is_internal_port(track->port, 1)) return;
    mark_track_input(track->track_number, thru::byte_of(c.workingMessage, 1));

    const auto link = static_cast<int16_t>(thru::get16(st + thru::is::controllerMixerLink));
    const int8_t* eventMap = controller_event_map;
    // The link is one-based, zero meaning no mixer, hence link - 1 below. A mapped controller goes
    // out as a mixer parameter instead of a controller; an unmapped one falls through to the
    // ordinary echo.
    if (link != 0 && (thru::byte_of(c.workingMessage, 0) & 0xF0) == 0xB0) {
        if (s.thruOn == 0 || (c.result & kResultNotEchoed) != 0) return;
        const int8_t column = eventMap != nullptr ? eventMap[thru::byte_of(c.workingMessage, 1) & 0x7F] : -1;
        if (column >= 0) {
            PlayEvent ev{};
            ev.aux = static_cast<uint8_t>(link - 1);
            if (send_mixer_map_parameter(&ev, track, column, thru::byte_of(c.workingMessage, 2)) == 0) return;
            if (ev.status == 0xF2) send_sysex(ev.port, ev.object, false);
            else midi_out_now(ev.status | ev.data1 << 8 | ev.data2 << 16 | static_cast<uint32_t>(ev.port) << 24);
            return;
        }
    }

    c.workingMessage = thru::with_byte(c.workingMessage, 3, track->port);
    // A channel with bit 0x80 set keeps the incoming channel. Otherwise only the low nibble is
    // replaced: status 0x93 on a track with channel 5 becomes 0x95.
    if ((static_cast<uint8_t>(track->channel) & 0x80) == 0)
        c.workingMessage = thru::with_byte(c.workingMessage, 0,
                                     static_cast<uint8_t>((thru::byte_of(c.workingMessage, 0) & 0xF0) | (track->channel & 15)));
    // Tests the outgoing channel, so it must follow the replacement above.
    if (s.neverEchoedChannel == (thru::byte_of(c.workingMessage, 0) & 15)) return;

    if (thru::byte_of(c.workingMessage, 0) < 0xA0) {
        if (track->track_class == kTrackClassDrum) {
            const uint8_t note = thru::byte_of(c.workingMessage, 1) & 0x7F;
            // Without a drum map the note number is its own index. workingMessage then goes
            // through apply_drum_map, while thruMessage keeps the index and takes over only the
            // resulting status.
            const uint8_t index = noteToDrum != nullptr ? noteToDrum[note] : note;
            c.workingMessage = thru::with_byte(c.workingMessage, 1, index);
            c.thruMessage = thru::with_byte(c.thruMessage, 1, index);
            uint8_t w[4];
            std::memcpy(w, &c.workingMessage, 4);
            apply_drum_map(w, track);
            std::memcpy(&c.workingMessage, w, 4);
            c.thruMessage = thru::with_byte(c.thruMessage, 0, thru::byte_of(c.workingMessage, 0));
        }
        if (note_key_state(c.workingMessage) > 0) thru::put16(st + thru::is::noteOnSeen, 1);
    }
    // Stored ahead of the echo test, so it is updated even with thru off.
    thru::put32(st + thru::is::lastThru, c.workingMessage);
    if (s.thruOn == 0 || (c.result & kResultNotEchoed) != 0) return;

    const uint8_t port = thru::byte_of(c.workingMessage, 3);
    // A message whose input port equals its output port is not sent back when that port is on the
    // synth driver. The last case looks at finalMessage because the port in workingMessage has
    // been replaced by the track's.
    if (on_synth_driver(inPort) && inPort != port) {
        midi_out_now(c.workingMessage);
    } else if (on_synth_driver(port)) {
        if (inPort != port) midi_out_now(c.workingMessage);
    } else if (is_internal_port(thru::byte_of(c.finalMessage, 3), 0)) {
        midi_out(c.workingMessage);
    }
    // Hardware input ports: KELDM32 echoes them on its own context.
}

// Both halves start with a fixed 0xF0 and fill counts only the bytes behind it.
void init_sysex_thru()
{
    SysexThruBuffer& b = sysex_thru_buffer;
    b.fill = 0;
    b.half = 0;
    b.bytes[0][0] = b.bytes[1][0] = 0xF0;
    g_sysex_halves[0] = b.bytes[0] + 1;
    g_sysex_halves[1] = b.bytes[1] + 1;
}

// Skips the chunk's first byte and appends the seven that follow. A zeroed buffer lacks its 0xF0,
// so the first chunk initialises it.
void sysex_thru_chunk(int16_t port, const uint8_t* chunk)
{
    SysexThruBuffer& b = sysex_thru_buffer;
    if (b.bytes[0][0] != 0xF0) init_sysex_thru();
    const uint8_t* data = chunk + 1;
    // A message that reaches the limit is dropped whole: its later chunks are ignored until a byte
    // with the high bit set ends it and fill returns to 0.
    if (b.fill >= kSysexThruLimit) {
        for (int i = 0; i < 7; ++i)
            if ((data[i] & 0x80) != 0) {
                b.fill = 0;
                break;
            }
        return;
    }
    const int h = b.half == 0 ? 0 : 1;
    uint8_t* half = b.bytes[h] + 1;
    for (int i = 0; i < 7; ++i) {
        // With fill at 14 and the end byte at i = 2, the 0xF7 lands in half[16] and the message is
        // 18 bytes long, 0xF0 included.
        half[b.fill + i] = data[i];
        if ((data[i] & 0x80) == 0) continue;
        // The message is complete: a status that cut it short ends it as 0xF7 would.
        half[b.fill + i] = 0xF7;
        if ((input_state.thruTypeMask & 0x80) == 0) return;
        const ThruContext& c = program_context;
        const TrackRecord* track = c.recordTrack != nullptr ? c.recordTrack : &track_template;
        const auto in = static_cast<uint8_t>(port);
        const bool echo = !(on_synth_driver(in) && in == (track->port & 0xF0)) &&
                          !(is_internal_port(in, 0) && is_internal_port(track->port, 1));
        if (echo) send_block(track->port, b.bytes[h]);
        // Switching halves keeps the next message from overwriting the bytes just passed to
        // send_block.
        b.half = b.half == 0 ? kSysexThruHalf : 0;
        b.fill = 0;
        return;
    }
    b.fill = static_cast<uint16_t>(b.fill + 7);
}

// Sends six messages on each of 16 channels, 96 per port; immediate chooses midi_out_now over
// midi_out.
void all_notes_off(uint8_t port, int16_t immediate)
{
    if (port == thru::kNoOutput) return;
    for (uint8_t ch = 0; ch < 16; ++ch)
        for (const MidiOutWord w : reset_table) {
            const MidiOutWord m = on_channel(w, ch, port);
            if (immediate != 0) midi_out_now(m);
            else midi_out(m);
        }
}

void track_notes_off(TrackRecord* track)
{
    if (track == nullptr || track->track_class == kTrackClassAudio) return;
    const bool any = track->channel < 0;
    const uint8_t ch = any ? 0 : static_cast<uint8_t>(track->channel & 15);
    // Each key marked as down is released by a note-on with velocity 0, which MIDI treats as
    // note-off. A track without a fixed channel uses channel 0 here.
    if (input_key_table != nullptr)
        for (uint32_t n = 0; n < 128; ++n)
            if (input_key_table[n] != 0) midi_out_now(on_channel(0x90u | n << 8, ch, track->port));
    // In the timer task the releases are all that is sent; the controller resets below also need
    // the option bit 0x0004.
    if (in_timer_task()) return;
    if ((play_options.flags2 & 0x0004) == 0) return;
    if (any) {
        all_notes_off(track->port, 1);
        return;
    }
    // Leaves out all notes off, the table's sixth entry, as the keys were released one by one
    // above.
    for (int i = 0; i < 5; ++i) midi_out_now(on_channel(reset_table[i], ch, track->port));
}

void reset_all_outputs()
{
    const bool immediate = thru_shutting_down;
    // The first IOM call starts the driver list over and the following ones step through it; 0 or
    // -2 ends the walk. Closed drivers and slot 7 are passed over.
    for (int16_t restart = 1;; restart = 0) {
        const intptr_t d = IOM(22, 0, restart);
        if (d == -2 || d == 0) break;
        const auto* driver = reinterpret_cast<const IomDriver*>(d);
        if (driver->open.load() == 0 || driver->slot == 7) continue;
        // Builds the port from driver slot and output number: slot 2, output 3 is 0x23.
        for (int16_t i = 0; i < driver->outputs; ++i)
            all_notes_off(static_cast<uint8_t>(driver->slot << 4 | i), immediate ? 1 : 0);
    }
    finish_record_input();
}

void reset_after_stop() {}
