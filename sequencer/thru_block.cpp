#include "sequencer/thru_block.h"

#include <cstring>

#include "platform/base/module.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/thru_output.h"
#include "song/edit_slot_loading.h"
#include "song/record_converters.h"

using namespace thru;

uint8_t* thru_block = nullptr;
uint8_t transform_conditions[4 * kRowBytes];
uint8_t transform_operations[4 * kRowBytes];
const uint8_t* note_to_drum = nullptr;
const uint8_t* drum_output = nullptr;
const uint8_t* style_state_image = nullptr;
const uint32_t* style_scale_masks = nullptr;
const uint8_t* style_tables[2] = {nullptr, nullptr};
uint8_t slot_port_flags[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint8_t thru_option_setting = 0;
bool thru_shutting_down = false;
const int8_t* controller_event_map = nullptr;

namespace {

alignas(64) uint8_t g_own_block[kThruBlockSize];
int16_t g_thru_mode = 0;
bool g_set_up = false;   // set up by setup_thru_block (not only used before the start)


const auto g_default_rows = [] {
    default_transform_rows(transform_conditions, transform_operations);
    return true;
}();

uint8_t* state_of(uint8_t* block) { return block + kInputStateOffset; }

void put_settings(uint8_t* st)
{
    const InputState& s = input_state;
    st[is::remoteLatched] = s.remoteLatched;
    st[is::remoteEnabled] = s.remoteEnabled;
    put16(st + is::neverEchoedChannel, static_cast<uint16_t>(s.neverEchoedChannel));
    st[is::thruTypeMask] = s.thruTypeMask;
    st[is::recordTypeMask] = s.recordTypeMask;
    put16(st + is::channelMask, s.channelMask);
    put16(st + is::thruOn, static_cast<uint16_t>(s.thruOn));
    put16(st + is::markerSlot, static_cast<uint16_t>(s.markerSlot));
    put16(st + is::recordSlotMode, static_cast<uint16_t>(s.recordSlotMode));
    std::memcpy(st + is::channelToSlot, s.channelToSlot, 16);
    std::memcpy(st + is::remoteKeys, s.remoteKeys, sizeof s.remoteKeys);
}

void put_play_options(uint8_t* st)
{
    put16(st + is::playOptions, play_options.flags);
    put16(st + is::playOptions + 2, play_options.flags2);
    st[is::playOptions + 4] = play_options.settingsLead;
    st[is::playOptions + 5] = play_options.noteShortening;
}

}  // namespace

void init_block_input_state(uint8_t* st)
{
    thru::init_input_state(st);
    put_play_options(st);
}

uint8_t* get_thru_block()
{
    if (const plat::ModuleRef m = plat::find_loaded_module("KELDM32")) {
        if (void* fn = plat::module_symbol(m, "ConfigThru16"))
            return static_cast<uint8_t*>(reinterpret_cast<void* (*)()>(fn)());
    }
    std::memset(g_own_block, 0, sizeof g_own_block);
    return g_own_block;
}

uint8_t* thru_input_state()
{
    if (thru_block == nullptr) {
        // Input before the sequencer started (tests): our own block at its set-up values.
        init_block_input_state(state_of(g_own_block));
        thru_block = g_own_block;
        input_key_table = state_of(g_own_block) + is::keyTable;
    }
    return state_of(thru_block);
}

void setup_thru_block()
{
    if (g_set_up) return;
    uint8_t* block = get_thru_block();
    if (block == nullptr) return;
    g_set_up = true;
    thru_block = block;
    uint8_t* st = state_of(block);
    init_block_input_state(st);
    // The program's input state reads the block's shared tables from here on.
    input_key_table = st + is::keyTable;
    bind_request_cells(reinterpret_cast<uint16_t*>(st + is::requestWord), input_state.remoteMessage);
    input_state.recordSlotMode = 0;
    input_state.thruTypeMask = input_state.recordTypeMask = 0x7F;
    input_state.neverEchoedChannel = -1;
    input_state.channelMask = 0xFFFF;
    input_state.sysexPort = -1;
    input_state.remoteEnabled = 0;
    input_state.thruOn = 1;
    for (int n = 0; n < 16; ++n) input_state.channelToSlot[n] = static_cast<uint8_t>(n & 3);
    put32(block + kContextOffset[0] + cx::receiveMask, kInputReceiveMask);
    for (uint8_t& f : slot_port_flags) f = 0xFF;
    std::memset(block + kPortFlagsCopy, 0xFF, 4);
    reset_player_lists();
    init_program_context();
    reset_player_lists();
    init_sysex_thru();
    publish_thru_settings();
}

void configure_midi_thru() { setup_thru_block(); }

void init_program_context()
{
    program_context = ThruContext{};
    program_context.recordTrack = &track_template;
    program_context.index = 1;
    if (thru_block != nullptr) put16(thru_block + kContextOffset[1] + cx::index, 1);
}

void publish_thru_settings()
{
    if (thru_shutting_down || thru_block == nullptr) return;
    uint8_t* b = thru_block;
    std::memcpy(b + kRemoteMapCopy, input_state.remoteMap, 128);
    std::memcpy(b + kConditionRowsCopy, transform_conditions, sizeof transform_conditions);
    std::memcpy(b + kOperationRowsCopy, transform_operations, sizeof transform_operations);
    if (note_to_drum != nullptr) std::memcpy(b + kNoteToDrumCopy, note_to_drum, 128);
    if (drum_output != nullptr) std::memcpy(b + kDrumOutputCopy, drum_output, 256);
    if (style_state_image != nullptr) std::memcpy(b + kStyleStateCopy, style_state_image, 188);
    if (style_scale_masks != nullptr)
        for (int i = 0; i < 22; ++i) put32(b + kScaleMasksCopy + 4 * i, style_scale_masks[i]);
    for (int i = 0; i < 2; ++i)
        if (style_tables[i] != nullptr) std::memcpy(b + kStyleTableCopy[i], style_tables[i], 144);
    track_to_image(track_template, b + kTrackTemplateCopy);
    put16(b + kCurrentSlotCopy, static_cast<uint16_t>(input_state.currentRecordSlot & 3));
    put16(b + kOptionCopy, thru_option_setting);
    put_settings(state_of(b));
    publish_record_tracks();
    std::memcpy(b + kPortFlagsCopy, slot_port_flags, 4);
}

ThruContext* publish_record_tracks()
{
    if (thru_block == nullptr) return &program_context;
    uint8_t* b = thru_block;
    b[kRecordTracksMark] = 0xFF;
    for (int slot = 0; slot < kRecordSlots; ++slot) {
        const TrackRecord* track = &track_template;
        const int16_t edit = slot_record_state.record_slots[slot];
        if (edit >= 0 && edit < kEditSlots && edit_slot_table.in_use[edit] != 0) {
            const EditSlotRecord* list = edit_slot_table.slots[edit];
            if (list != nullptr && list->head.part != nullptr) track = list->head.part;
        }
        if (input_state.editorRecordTrack != nullptr) track = input_state.editorRecordTrack;
        track_to_image(*track, b + kRecordTracksCopy + kTrackImageBytes * static_cast<size_t>(slot));
    }
    const uint32_t mask = kInputReceiveMask;
    put32(b + kContextOffset[0] + cx::receiveMask, mask);
    put32(b + kContextOffset[1] + cx::receiveMask, mask);
    return &program_context;
}

void update_midi_thru(int16_t mode)
{
    publish_thru_settings();
    if (time_record_now().running == 0 || mode == 0) g_thru_mode = mode;
}

int16_t get_midi_thru_mode() { return g_thru_mode; }
int16_t get_output_lock_depth() { return output_lock_depth(); }
uint8_t get_midi_activity() { return input_state_cells.activity->load(std::memory_order_relaxed); }
void clear_midi_activity() { input_state_cells.activity->store(0, std::memory_order_relaxed); }

void write_input_settings(uint8_t out[kInputSettingsBytes])
{
    uint8_t st[kContextOffset[0] - kInputStateOffset];
    std::memcpy(st, thru_input_state(), sizeof st);
    put_settings(st);
    put_play_options(st);
    put16(st + is::version, kInputSettingsVersion);
    std::memcpy(out, st + is::kSettingsFirst, is::kSettingsBytes);
    std::memcpy(out + 52, st + is::remoteKeys, 64);
    std::memcpy(out + 116, st + is::swallowedControllers, 16);
    std::memcpy(out + 132, st + is::controllerRemap, 128);
}

bool read_input_settings(const uint8_t* image, int32_t size)
{
    if (image == nullptr || size < kInputSettingsBytes) return false;
    const auto at = [&](size_t offset) { return image + offset - is::kSettingsFirst; };
    const auto never = static_cast<int16_t>(get16(at(is::neverEchoedChannel)));
    const uint16_t mode = get16(at(is::recordSlotMode));
    const uint16_t marker = get16(at(is::markerSlot));
    if (never < -1 || never > 15 || mode > 3 || marker > 3) return false;
    for (int i = 0; i < 16; ++i)
        if ((image[52 + 4 * i] & 0xF0) != 0x90 || image[52 + 4 * i + 1] > 127) return false;
    InputState& s = input_state;
    s.remoteLatched = *at(is::remoteLatched) != 0 ? 1 : 0;
    // Only a thru library working on the block may turn remote on.
    s.remoteEnabled = 0;
    s.neverEchoedChannel = never;
    s.thruTypeMask = *at(is::thruTypeMask);
    s.recordTypeMask = *at(is::recordTypeMask);
    s.channelMask = get16(at(is::channelMask));
    s.thruOn = get16(at(is::thruOn)) != 0 ? 1 : 0;
    s.markerSlot = static_cast<int16_t>(marker);
    s.recordSlotMode = static_cast<int16_t>(mode);
    std::memcpy(s.remoteKeys, image + 52, 64);
    // The output options always come back to their defaults; the rest of the record is
    // runtime state (capture, position) that a file does not set.
    play_options = kDefaultPlayOptions;
    uint8_t* st = thru_input_state();
    std::memcpy(st + is::swallowedControllers, image + 116, 16);
    for (int n = 0; n < 128; ++n) st[is::controllerRemap + n] = image[132 + n] & 0x7F;
    put16(st + is::version, kInputSettingsVersion);
    put_play_options(st);
    put_settings(st);
    return true;
}
