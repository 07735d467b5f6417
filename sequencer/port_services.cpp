/*
 * Joins the sequencer to the MIDI ports and to functions the rest of the program installs in
 * port_service_links. Outgoing system exclusive data goes to a port or to a hanger, while incoming
 * messages get a song position and pass to the input handlers. Stored port bytes are fitted to the
 * drivers open now, wherever a loaded song keeps them within reach. A link may be null, so each is
 * tested before its call, and what depends on it is then skipped or done by a built-in function.
 */
#include "sequencer/port_services.h"

#include "sequencer/instrument_queue.h"

#include "realtime/keld32/keld32.h"
#include "sequencer/engine_startup.h"
#include "sequencer/engine_steps.h"
#include "sequencer/hangers.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/thru_block.h"
#include "sequencer/thru_output.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"

PortServiceLinks port_service_links{};

namespace {

constexpr int kStylePrograms = 128;
constexpr int kStyleProgramBytes = 24;
constexpr int kStyleProgramPort = 16;
constexpr int kDrumPorts = 64;

int16_t answer_one() { return 1; }

// Without the audio side's conversion the input is stamped at the song position now.
int32_t song_ticks_of(int32_t sample_time)
{
    if (instrument_queue_links.samples_to_ticks != nullptr) return samples_to_song_ticks(sample_time);
    return time_record_now().position;
}

// The driver in a slot when it is registered and open with outputs, else null.
const IomDriver* output_driver(int slot)
{
    const intptr_t d = IOM(23, slot, static_cast<const char*>(nullptr));
    // Both values mean no driver here and must be caught before the cast, since the record is read
    // next.
    if (d == -2 || d == 0) return nullptr;
    const auto* driver = reinterpret_cast<const IomDriver*>(d);
    return driver->open.load() != 0 && driver->outputs > 0 ? driver : nullptr;
}

void remap_in_place(uint8_t* port)
{
    if (port != nullptr) *port = remap_port(*port);
}

}  // namespace

void reset_port_service_links()
{
    port_service_links = PortServiceLinks{};
}

// The entries go by position; the second is filled by a function that only answers 1.
const PortServiceTable port_service_table{send_block, answer_one, port_name_for_song, match_loaded_port};

// Only the numbers are fixed here; the texts stay null until load_scale_names has run. The last
// number stands apart from the run 15411 to 15431.
ScaleName scale_names[kScaleNames] = {
    {15411, nullptr}, {15412, nullptr}, {15413, nullptr}, {15414, nullptr}, {15415, nullptr}, {15416, nullptr},
    {15417, nullptr}, {15418, nullptr}, {15419, nullptr}, {15420, nullptr}, {15421, nullptr}, {15422, nullptr},
    {15423, nullptr}, {15424, nullptr}, {15425, nullptr}, {15426, nullptr}, {15427, nullptr}, {15428, nullptr},
    {15429, nullptr}, {15430, nullptr}, {15431, nullptr}, {15552, nullptr},
};

void start_midi()
{
    // Comes before start_sequencer because inserting a player needs the sentinels of its list
    // connected.
    reset_player_lists();
    setup_thru_block();
    init_sysex_thru();
    start_sequencer();
}

int16_t send_sysex(uint8_t port, const void* data, int16_t linked, int16_t mode)
{
    if (data == nullptr) return 0;
    // Linked data takes this way even with kNoPort, where send_block answers 1 without sending. So
    // what follows sees unlinked data only.
    if (linked == 1 || port != kNoPort) return port_service_table.send_block(port, data, linked, mode);
    // A hanger's parameter message: its id is the third byte.
    const auto* bytes = static_cast<const uint8_t*>(data);
    // An installed link replaces the sequencer's own function and gets the same arguments. The
    // data must hold at least three bytes.
    const int16_t answer = port_service_links.hanger_apply_message != nullptr
                               ? port_service_links.hanger_apply_message(bytes[2], mode, bytes)
                               : hanger_apply_message(bytes[2], mode, bytes);
    return answer < 0 ? 0 : answer;
}

int16_t send_block(uint8_t port, const void* data, int16_t linked, int16_t mode)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread changes it
    // meanwhile.
    SendGeneratedFn send = block_send_function.load();
    // No block send before the start, and none to "no output".
    if (send == nullptr || data == nullptr || port == kNoPort) return 1;
    // The port byte splits into driver slot and port index: 0x23 is slot 2, port 3. The linked
    // flag picks the function that steps through the data, and kBlockByteLimit is passed along as
    // the bound.
    send(static_cast<int16_t>(port >> 4), static_cast<int16_t>(port & 0x0F),
         linked == 1 ? next_linked_sysex_byte : next_sysex_byte, static_cast<const uint8_t*>(data), kBlockByteLimit,
         mode);
    return 1;
}

const char* port_name_for_song(uint8_t) { return nullptr; }

uint8_t match_loaded_port(const void*, uint8_t) { return 0xFF; }

int16_t feed_midi_input(uint8_t port, uint32_t message, int32_t sample_time)
{
    // The port replaces the message's top byte: port 0x12 with 0x00643C90, a note-on for note 60
    // at velocity 100, gives 0x12643C90.
    const uint32_t word = (static_cast<uint32_t>(port) << 24) | (message & 0x00FFFFFF);
    return handle_short_input(port, word, song_ticks_of(sample_time));
}

int16_t feed_sysex_input(uint8_t port, const uint8_t* chunk, int32_t sample_time)
{
    if (chunk == nullptr) return 0;
    return handle_sysex_input(port, chunk, song_ticks_of(sample_time));
}

// A byte whose own driver is open with outputs stays as it is, without a check of the index.
// Otherwise the same index is tried on driver 0, then on driver 1. For 0x35 with slot 3 closed, 4
// outputs on driver 0 and 8 on driver 1, index 5 is too high for the first and the answer is 0x15.
// When nothing fits, the answer is 0.
uint8_t remap_port(uint8_t p)
{
    const int index = p & 15;
    if (output_driver(p >> 4) != nullptr) return p;
    if (const IomDriver* d = output_driver(0); d != nullptr && index < d->outputs) return static_cast<uint8_t>(index);
    const IomDriver* one = output_driver(1);
    if (one != nullptr && index < one->outputs) return static_cast<uint8_t>(0x10 + index);
    if (one != nullptr) {
        // An older port numbering: q is an output of driver 1, so the byte carries its slot.
        const int q = p / 2 - 1;
        // With driver 0 closed and 4 outputs on driver 1, byte 6 gives q = 2 and so 0x12. Byte 1
        // against a single output gives q = -1 and falls through to 0.
        if (q >= 0 && q < one->outputs) return static_cast<uint8_t>(0x10 + q);
    }
    return 0;
}

int16_t remap_loaded_ports()
{
    const PortServiceLinks& l = port_service_links;
    if (l.sync_output_port != nullptr) {
        remap_in_place(l.sync_output_port());
        if (l.apply_sync_settings != nullptr) l.apply_sync_settings();
    }
    if (l.song_midi_messages != nullptr)
        if (uint8_t* m = l.song_midi_messages(); m != nullptr) {
            // Offsets 3 and 7 are the last bytes of two four-byte messages.
            remap_in_place(m + 3);
            remap_in_place(m + 7);
        }
    if (l.sync_ports != nullptr)
        if (uint8_t* s = l.sync_ports(); s != nullptr)
            for (int i = 0; i < 3; ++i) remap_in_place(s + i);
    // Entry e has its port at e * 24 + 16, so entry 2 at byte 64 and entry 127 at byte 3064.
    if (l.style_program_table != nullptr)
        if (uint8_t* table = l.style_program_table(); table != nullptr)
            for (int e = 0; e < kStylePrograms; ++e) remap_in_place(table + e * kStyleProgramBytes + kStyleProgramPort);
    uint8_t* output = l.drum_output != nullptr ? l.drum_output() : nullptr;
    // Runs only when both tables can be reached. The output table has four bytes an entry with the
    // port in the second, so entry 63 has it at byte 253.
    if (l.drum_map_port != nullptr && output != nullptr)
        for (int16_t e = 0; e < kDrumPorts; ++e) {
            remap_in_place(l.drum_map_port(e));
            remap_in_place(output + e * 4 + 1);
        }
    for (int a = 0; a < kArrangements; ++a) {
        TrackRecord* head = arrangement_table.heads[a];
        if (head == nullptr) continue;
        // The record with a null next ends the list and is not remapped itself.
        for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
            if (r->part_back != nullptr) break;   // the parts follow the tracks
            r->port = remap_port(r->port);
        }
    }
    // This port is reached through calls, not an address, so reading and storing need both links.
    if (l.get_midi_setup_port != nullptr && l.set_midi_setup_port != nullptr)
        l.set_midi_setup_port(remap_port(static_cast<uint8_t>(l.get_midi_setup_port())));
    return 1;
}

void reset_song_port_flags()
{
    if (port_service_links.clear_audio_channel_conversion != nullptr)
        port_service_links.clear_audio_channel_conversion();
}

void load_scale_names()
{
    // Looks up all the texts again on each call, replacing the earlier pointers.
    for (ScaleName& s : scale_names) s.text = get_message_text(s.number);
}
