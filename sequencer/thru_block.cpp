/*
 * Keeps the program's MIDI input settings and the thru block in step. Set-up picks a block, points
 * input_key_table and the request cells into it and gives input_state its start values; from then
 * on publish_thru_settings copies program-side state one way, into the block. Input that arrives
 * before set-up gets the static block through thru_input_state, so that path needs no null check.
 * The settings functions at the end pack the song's input settings into a 260-byte image and take
 * such an image back once it passes its range checks.
 */
#include "sequencer/thru_block.h"

#include <cstring>

#include "platform/base/module.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"
#include "sequencer/thru_output.h"
#include "song/model/edit_slot_loading.h"
#include "song/files/record_converters.h"


uint8_t* thru_block = nullptr;
uint8_t transform_conditions[4 * thru::kRowBytes];
uint8_t transform_operations[4 * thru::kRowBytes];
const uint8_t* noteToDrum = nullptr;
const uint8_t* drumOutput = nullptr;
const uint8_t* style_state_image = style_image;
const uint32_t* style_scale_masks = scaleMasks;
uint8_t slot_port_flags[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint8_t thru_option_setting = 0;
bool thru_shutting_down = false;
const int8_t* controller_event_map = nullptr;

namespace {

// Serves both as the early block of thru_input_state and as the fallback of get_thru_block. It is
// static, so nobody frees it.
alignas(64) uint8_t g_own_block[thru::kThruBlockSize];
int16_t g_thru_mode = 0;
// A non-null thru_block does not prove set-up ran, because thru_input_state also assigns it. This
// flag lets the full set-up still happen afterwards.
bool g_set_up = false;   // set up by setup_thru_block (not only used before the start)


// Fills the two row arrays during static initialisation; the bool exists only to give the lambda a
// variable to initialise.
const auto g_default_rows = [] {
    thru::default_transform_rows(transform_conditions, transform_operations);
    return true;
}();

uint8_t* state_of(uint8_t* block) { return block + thru::kInputStateOffset; }

// Copies input_state field by field at the record's own offsets, so the layout of InputState may
// change without moving anything in the block. Tables that live only in the block are left alone.
void put_settings(uint8_t* st)
{
    const InputState& s = input_state;
    st[thru::is::remoteLatched] = s.remoteLatched;
    st[thru::is::remoteEnabled] = s.remoteEnabled;
    thru::put16(st + thru::is::neverEchoedChannel, static_cast<uint16_t>(s.neverEchoedChannel));
    st[thru::is::thruTypeMask] = s.thruTypeMask;
    st[thru::is::recordTypeMask] = s.recordTypeMask;
    thru::put16(st + thru::is::channelMask, s.channelMask);
    thru::put16(st + thru::is::thruOn, static_cast<uint16_t>(s.thruOn));
    thru::put16(st + thru::is::markerSlot, static_cast<uint16_t>(s.markerSlot));
    thru::put16(st + thru::is::recordSlotMode, static_cast<uint16_t>(s.recordSlotMode));
    std::memcpy(st + thru::is::channelToSlot, s.channelToSlot, 16);
    std::memcpy(st + thru::is::remoteKeys, s.remoteKeys, sizeof s.remoteKeys);
}

// Packs six bytes: two 16-bit flag words at 0 and 2, then the two single bytes at 4 and 5.
void put_play_options(uint8_t* st)
{
    thru::put16(st + thru::is::playOptions, play_options.flags);
    thru::put16(st + thru::is::playOptions + 2, play_options.flags2);
    st[thru::is::playOptions + 4] = play_options.settingsLead;
    st[thru::is::playOptions + 5] = play_options.noteShortening;
}

}  // namespace

void init_block_input_state(uint8_t* st)
{
    thru::init_input_state(st);
    put_play_options(st);
}

// A library block is returned as it comes, null included, and the caller must test it. Our own
// block is wiped on each call, so whatever early input left there is lost and the record must be
// initialised again.
uint8_t* get_thru_block()
{
    if (const plat::ModuleRef m = plat::find_loaded_module("KELDM32")) {
        if (void* fn = plat::module_symbol(m, "ConfigThru16"))
            return static_cast<uint8_t*>(reinterpret_cast<void* (*)()>(fn)());
    }
    std::memset(g_own_block, 0, sizeof g_own_block);
    return g_own_block;
}

// The early path leaves g_set_up false, so a later setup_thru_block may move thru_block to the
// library's memory. Do not hold the returned pointer across that call.
uint8_t* thru_input_state()
{
    if (thru_block == nullptr) {
        // Input before the sequencer started (tests): our own block at its set-up values.
        init_block_input_state(state_of(g_own_block));
        thru_block = g_own_block;
        input_key_table = state_of(g_own_block) + thru::is::keyTable;
    }
    return state_of(thru_block);
}

void setup_thru_block()
{
    if (g_set_up) return;
    uint8_t* block = get_thru_block();
    // Leaving before g_set_up is set lets a later call try again.
    if (block == nullptr) return;
    g_set_up = true;
    thru_block = block;
    install_style_snap();
    uint8_t* st = state_of(block);
    init_block_input_state(st);
    // The program's input state reads the block's shared tables from here on.
    input_key_table = st + thru::is::keyTable;
    // Hands over the address of a word inside the block, so the block must be chosen before this.
    bind_request_cells(reinterpret_cast<uint16_t*>(st + thru::is::requestWord), input_state.remoteMessage);
    input_state.recordSlotMode = 0;
    input_state.thruTypeMask = input_state.recordTypeMask = 0x7F;
    // -1 equals no channel, since thru_output compares it with a value from 0 to 15.
    input_state.neverEchoedChannel = -1;
    input_state.channelMask = 0xFFFF;
    input_state.sysexPort = -1;
    input_state.remoteEnabled = 0;
    input_state.thruOn = 1;
    // Spreads the sixteen channels over four slots: channels 0, 4, 8 and 12 go to slot 0, channel
    // 5 to slot 1.
    for (int n = 0; n < 16; ++n) input_state.channelToSlot[n] = static_cast<uint8_t>(n & 3);
    thru::put32(block + thru::kContextOffset[0] + thru::cx::receiveMask, kInputReceiveMask);
    for (uint8_t& f : slot_port_flags) f = 0xFF;
    std::memset(block + thru::kPortFlagsCopy, 0xFF, 4);
    reset_player_lists();
    init_program_context();
    reset_player_lists();
    init_sysex_thru();
    // Must follow the assignments to input_state above, because it copies those values into the
    // block.
    publish_thru_settings();
}

void configure_midi_thru() { setup_thru_block(); }

// Starts the context afresh with the template as its track, so there is a destination before a
// record target is chosen. The index is mirrored into the block's second context when a block
// exists.
void init_program_context()
{
    program_context = ThruContext{};
    program_context.recordTrack = &track_template;
    program_context.index = 1;
    if (thru_block != nullptr) thru::put16(thru_block + thru::kContextOffset[1] + thru::cx::index, 1);
}

// Source tables behind a null pointer are skipped, which leaves the block's earlier copy of them
// in place.
void publish_thru_settings()
{
    if (thru_shutting_down || thru_block == nullptr) return;
    uint8_t* b = thru_block;
    std::memcpy(b + thru::kRemoteMapCopy, input_state.remoteMap, 128);
    std::memcpy(b + thru::kConditionRowsCopy, transform_conditions, sizeof transform_conditions);
    std::memcpy(b + thru::kOperationRowsCopy, transform_operations, sizeof transform_operations);
    if (noteToDrum != nullptr) std::memcpy(b + thru::kNoteToDrumCopy, noteToDrum, 128);
    if (drumOutput != nullptr) std::memcpy(b + thru::kDrumOutputCopy, drumOutput, 256);
    // The style state is encoded again only while the pointer still addresses our own buffer; an
    // image installed from elsewhere is copied as it stands.
    if (style_state_image == style_image) encode_style_state(style_state, style_image);
    if (style_state_image != nullptr) std::memcpy(b + thru::kStyleStateCopy, style_state_image, 188);
    if (style_scale_masks != nullptr)
        for (int i = 0; i < 22; ++i) thru::put32(b + thru::kScaleMasksCopy + 4 * i, style_scale_masks[i]);
    for (size_t at : thru::kStyleTableCopy) std::memset(b + at, 0, 144);
    track_to_image(track_template, b + thru::kTrackTemplateCopy);
    // The mask keeps the published slot within 0 to 3.
    thru::put16(b + thru::kCurrentSlotCopy, static_cast<uint16_t>(input_state.currentRecordSlot & 3));
    thru::put16(b + thru::kOptionCopy, thru_option_setting);
    put_settings(state_of(b));
    publish_record_tracks();
    std::memcpy(b + thru::kPortFlagsCopy, slot_port_flags, 4);
}

// Resolves a track for each record slot and writes its image. The template is the fallback, a
// valid edit slot that is in use and has a part replaces it, and an editor track overrides both
// for every slot.
ThruContext* publish_record_tracks()
{
    if (thru_block == nullptr) return &program_context;
    uint8_t* b = thru_block;
    b[thru::kRecordTracksMark] = 0xFF;
    for (int slot = 0; slot < kRecordSlots; ++slot) {
        const TrackRecord* track = &track_template;
        // The edit slot number is range-checked before it indexes the table, so a negative value
        // means the template stays.
        const int16_t edit = slot_record_state.record_slots[slot];
        if (edit >= 0 && edit < kEditSlots && edit_slot_table.in_use[edit] != 0) {
            const EditSlotRecord* list = edit_slot_table.slots[edit];
            if (list != nullptr && list->head.part != nullptr) track = list->head.part;
        }
        if (input_state.editorRecordTrack != nullptr) track = input_state.editorRecordTrack;
        track_to_image(*track, b + thru::kRecordTracksCopy + thru::kTrackImageBytes * static_cast<size_t>(slot));
    }
    const uint32_t mask = kInputReceiveMask;
    thru::put32(b + thru::kContextOffset[0] + thru::cx::receiveMask, mask);
    thru::put32(b + thru::kContextOffset[1] + thru::cx::receiveMask, mask);
    return &program_context;
}

// Settings are published on every call, but a new mode is taken only while time is stopped. Mode 0
// is taken at once: while running, a change from 1 to 2 is ignored and a change to 0 is not.
void update_midi_thru(int16_t mode)
{
    publish_thru_settings();
    if (time_record_now().running == 0 || mode == 0) g_thru_mode = mode;
}

int16_t get_midi_thru_mode() { return g_thru_mode; }
int16_t get_output_lock_depth() { return output_lock_depth(); }
// Relaxed order makes the access atomic without ordering other memory around it.
uint8_t get_midi_activity() { return input_state_cells.activity->load(std::memory_order_relaxed); }
void clear_midi_activity() { input_state_cells.activity->store(0, std::memory_order_relaxed); }

// Works on a local copy of the record, so the live block is not altered. The image holds the
// record part at 0, remote keys at 52, swallowed controllers at 116 and the remap at 132.
void write_input_settings(uint8_t out[kInputSettingsBytes])
{
    uint8_t st[thru::kContextOffset[0] - thru::kInputStateOffset];
    std::memcpy(st, thru_input_state(), sizeof st);
    put_settings(st);
    put_play_options(st);
    thru::put16(st + thru::is::version, thru::kInputSettingsVersion);
    std::memcpy(out, st + thru::is::kSettingsFirst, thru::is::kSettingsBytes);
    std::memcpy(out + 52, st + thru::is::remoteKeys, 64);
    std::memcpy(out + 116, st + thru::is::swallowedControllers, 16);
    std::memcpy(out + 132, st + thru::is::controllerRemap, 128);
}

// Every check comes before the first assignment, so a refused image changes nothing.
bool read_input_settings(const uint8_t* image, int32_t size)
{
    if (image == nullptr || size < kInputSettingsBytes) return false;
    // Turns a record offset into an image position: with the settings starting at offset 42,
    // offset 50 is read from image byte 8.
    const auto at = [&](size_t offset) { return image + offset - thru::is::kSettingsFirst; };
    const auto never = static_cast<int16_t>(thru::get16(at(thru::is::neverEchoedChannel)));
    const uint16_t mode = thru::get16(at(thru::is::recordSlotMode));
    const uint16_t marker = thru::get16(at(thru::is::markerSlot));
    // A stored 0xFFFF reads as channel -1 and passes, while 16 is refused. Mode and marker are
    // unsigned here, so 0xFFFF is 65535 and fails the upper limit.
    if (never < -1 || never > 15 || mode > 3 || marker > 3) return false;
    // Each of the sixteen four-byte keys must hold a note-on status, on any channel, and a note up
    // to 127.
    for (int i = 0; i < 16; ++i)
        if ((image[52 + 4 * i] & 0xF0) != 0x90 || image[52 + 4 * i + 1] > 127) return false;
    InputState& s = input_state;
    s.remoteLatched = *at(thru::is::remoteLatched) != 0 ? 1 : 0;
    // Only a thru library working on the block may turn remote on.
    s.remoteEnabled = 0;
    s.neverEchoedChannel = never;
    s.thruTypeMask = *at(thru::is::thruTypeMask);
    s.recordTypeMask = *at(thru::is::recordTypeMask);
    s.channelMask = thru::get16(at(thru::is::channelMask));
    s.thruOn = thru::get16(at(thru::is::thruOn)) != 0 ? 1 : 0;
    s.markerSlot = static_cast<int16_t>(marker);
    s.recordSlotMode = static_cast<int16_t>(mode);
    std::memcpy(s.remoteKeys, image + 52, 64);
    // The output options always come back to their defaults; the rest of the record is
    // runtime state (capture, position) that a file does not set.
    play_options = kDefaultPlayOptions;
    uint8_t* st = thru_input_state();
    std::memcpy(st + thru::is::swallowedControllers, image + 116, 16);
    // The mask keeps each target a valid data byte, 0x85 becoming 5, because filter_and_transform
    // writes it straight into a message.
    for (int n = 0; n < 128; ++n) st[thru::is::controllerRemap + n] = image[132 + n] & 0x7F;
    thru::put16(st + thru::is::version, thru::kInputSettingsVersion);
    put_play_options(st);
    put_settings(st);
    return true;
}
