/*
 * Turns mix automation events into parameter messages and applies such messages, through one
 * hanger object per id held in hangerTable. A track's pan byte selects the hanger; hanger_output
 * then builds the 16-byte message in a buffer slot and marks the play event as sendable, skipped
 * or touched. A hanger with a parameter map checks parameters against the map's flags, while one
 * without a map keeps its values in a tree. Constructor and destructor keep hangerTable,
 * mixer_maps and hangerParamCounts in step, so a hanger has to be deleted, not just dropped from
 * the table. Calls to the audio mixer and the Edit menu go through hanger_links.
 */
#include "sequencer/hangers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "framework/core/binary_tree.h"
#include "framework/core/class_registry.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/mix_recorder.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "shell/commands/main_menu.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"

CM_DEFINE_CLASS(idHanger, 0);

Hanger* hangerTable[kHangerIds] = {};
// Ids from 8 up start with a count of 0, so in_range refuses every parameter there until a hanger
// registers its own count.
int16_t hangerParamCounts[kHangerIds] = {128, 128, 128, 128, 128, 128, 128, 128};

namespace {

void apply_mix_map_message(const uint8_t* message, int32_t length, bool chase)
{
    play_mix_event(kAudioMixHangerId, message, length, chase, -1);
}

bool in_range(int32_t parameter, int16_t count) { return parameter >= 0 && parameter < count; }

// The 32-bit value at bytes 2-5 of a packed record.
int32_t value_at(const PackedEvent* record)
{
    int32_t v = 0;
    // Copied bytewise because an address two bytes into a record need not be aligned for a 32-bit
    // read.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(record) + 2, sizeof v);
    return v;
}

void put_value_at(PackedEvent* record, int32_t value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(record) + 2, &value, sizeof value);
}

// An owner byte of an audio mix map entry: the parameter is applied by the audio mixer.
constexpr uint8_t kRoutedToAudioMixer = 2;

}  // namespace

namespace {

// Changes bit 0 alone and hands the other menu bits back as they were: 0x6 becomes 0x7 when on and
// stays 0x6 when off.
void undo_item_enabled(bool on)
{
    const int16_t bits = edit_menu_bits();
    set_edit_menu_state(static_cast<int16_t>(on ? bits | 0x1 : bits & ~0x1), nullptr);
}

// The audio text and audio name links stay null here, which is why their callers test them before
// each call.
HangerLinks default_links()
{
    HangerLinks l;
    l.apply_audio_mix = apply_mix_map_message;
    l.set_undo_menu_text = set_undo_menu_text;
    l.set_undo_enabled = undo_item_enabled;
    return l;
}

}  // namespace

HangerLinks hanger_links = default_links();

void reset_hanger_links() { hanger_links = default_links(); }

// ---- idHanger

bool idHanger::isEqual(const CmObject* other) const
{
    // The value takes no part in equality or order, so storeValue can search with a key whose
    // value is just 0.
    const auto* o = dynamic_cast<const idHanger*>(other);
    return o != nullptr && o->id == id;
}

int32_t idHanger::compare(const CmObject* other) const
{
    const auto* o = dynamic_cast<const idHanger*>(other);
    if (o == nullptr) return 1;
    // Compares instead of subtracting, since the difference of two far apart 32-bit ids could
    // overflow.
    return id < o->id ? -1 : (id > o->id ? 1 : 0);
}

// ---- Hanger

Hanger::Hanger(int16_t wanted, const char* text, int16_t parameters, HangerParam* map)
{
    // The search for a free id starts above the Audio Mix id and wants both the map entry and the
    // hanger slot empty. When none is free, wanted stays -1 and the range test below ends the
    // construction.
    if (wanted == -1) {
        for (int16_t i = 9; i < kHangerIds; ++i)
            if (mixer_maps[i].columns == nullptr && hangerTable[i] == nullptr) {
                wanted = i;
                break;
            }
    }
    // Leaving here keeps ok_ false and id at -1, with no tree made and no table entry written, so
    // the destructor has nothing to undo.
    if (wanted < 0 || wanted >= kHangerIds) return;
    if (map == nullptr) valueTree = new (std::nothrow) CmBinaryTree();
    paramMap = map;
    // The older hanger goes first: its destructor clears the id's entries.
    if (Hanger* older = hangerTable[wanted]; older != nullptr) delete older;
    id = wanted;
    if (id >= kAudioMixHangerId) {
        mixer_maps[id] = MixerMap{map, parameters};
        hangerParamCounts[id] = parameters;
        // The name array starts zeroed and its last byte is never written here, so a text of 31 or
        // more characters is cut but still ends properly.
        if (text != nullptr) std::strncpy(name, text, kHangerNameBytes - 1);
    }
    hangerTable[id] = this;
    recordSlot = -1;
    ok_ = true;
}

Hanger::~Hanger()
{
    if (valueTree != nullptr) {
        std::vector<CmObject*> entries;
        {
            // The entries are gathered first and the iterator's scope closes before the tree is
            // emptied, so nothing walks the tree while it changes. The map itself is not freed:
            // the hanger merely borrows it.
            CmIteratorRef it(valueTree->makeIterator());
            while (it.get() != nullptr && !it->isDone()) entries.push_back(it->next());
        }
        valueTree->removeAll();
        for (CmObject* e : entries) delete e;
        delete valueTree;
    }
    delete[] valueCache;
    // A hanger whose construction was refused never entered the tables, so it must not clear
    // entries that belong to another one.
    if (id < 0 || !ok_) return;
    // The maps of ids 0-7 belong to the MIDI mixer devices: only those this hanger registered go.
    if (id >= kAudioMixHangerId) {
        mixer_maps[id] = MixerMap{};
        hangerParamCounts[id] = 0;
    }
    if (hangerTable[id] == this) hangerTable[id] = nullptr;
}

int16_t Hanger::count() const { return id >= 0 ? hangerParamCounts[id] : int16_t{0}; }

// True while mixer_maps still points at this hanger's own map. A plain hanger has no map and gets
// false, which makes its touch functions do nothing.
bool Hanger::registeredMap() const { return paramMap != nullptr && id >= 0 && mixer_maps[id].columns == paramMap; }

// The value -1 means that nothing was stored. With a map a new cache is made at the present count;
// if that allocation fails the cache stays null, and storing and replaying are then skipped.
void Hanger::resetValues()
{
    if (paramMap != nullptr) {
        delete[] valueCache;
        const int16_t n = count();
        valueCache = n > 0 ? new (std::nothrow) int32_t[static_cast<size_t>(n)] : nullptr;
        if (valueCache != nullptr) std::fill(valueCache, valueCache + n, -1);
        return;
    }
    if (valueTree == nullptr) return;
    CmIteratorRef it(valueTree->makeIterator());
    while (it.get() != nullptr && !it->isDone())
        if (auto* e = dynamic_cast<idHanger*>(it->next())) e->value = -1;
}

// Without a map a value goes into an entry that already exists in the tree; a parameter without an
// entry is dropped, not added.
void Hanger::storeValue(int32_t parameter, int32_t value)
{
    if (!in_range(parameter, count())) return;
    if (paramMap != nullptr) {
        if (valueCache != nullptr) valueCache[parameter] = value;
        return;
    }
    if (valueTree == nullptr) return;
    const idHanger key(parameter, 0);
    if (auto* e = dynamic_cast<idHanger*>(valueTree->find(&key))) e->value = value;
}

// Applies the stored values with flag 1, which AudioMixHanger::applyMessage passes on as chase. A
// stored value of -1 can't be told from an empty entry and is not replayed.
void Hanger::replayValues()
{
    if (paramMap != nullptr) {
        if (valueCache == nullptr) return;
        for (int32_t p = 0; p < count(); ++p)
            if (valueCache[p] != -1) applyMessage(1, p, valueCache[p], nullptr);
        return;
    }
    if (valueTree == nullptr) return;
    CmIteratorRef it(valueTree->makeIterator());
    while (it.get() != nullptr && !it->isDone())
        if (auto* e = dynamic_cast<idHanger*>(it->next()); e != nullptr && e->value != -1)
            applyMessage(1, e->id, e->value, nullptr);
}

int16_t Hanger::parameterName(char* out, int32_t, int32_t)
{
    if (out != nullptr) std::strcpy(out, "Error");
    return 0;
}

int16_t Hanger::buildMessage(uint8_t* out, int32_t parameter, int32_t value)
{
    if (paramMap != nullptr && in_range(parameter, count())) {
        const HangerParam& entry = paramMap[parameter];
        if (entry.message != nullptr) std::memcpy(out, entry.message, kHangerMessageBytes);
        else std::memset(out, 0, kHangerMessageBytes);
        // Written after the template copy, so the message id and the hanger id hold whatever the
        // template has in these two bytes.
        out[1] = kHangerMessageId;
        out[2] = static_cast<uint8_t>(id & 0xFF);
        const int at = entry.valueOffset;
        // A damaged offset writes no value outside the message nor over its header (the route).
        if (at >= 3 && at + 3 <= kHangerMessageBytes) {
            // The value is split into three 7-bit groups, lowest first: 1000 is 7 * 128 + 104 and
            // gives 104, 7, 0. Bits above the 21st are lost.
            out[at] = static_cast<uint8_t>(value & 0x7F);
            out[at + 1] = static_cast<uint8_t>((value >> 7) & 0x7F);
            out[at + 2] = static_cast<uint8_t>((value >> 14) & 0x7F);
        }
        return kHangerRoute;
    }
    // The form without a map, also used for a parameter outside the count: hanger id in bytes 2-3,
    // parameter in 4-7 and value in 8-11, in the machine's byte order and not split into 7-bit
    // groups.
    out[0] = 0xF0;
    out[1] = kHangerMessageId;
    const int16_t hid = id;
    std::memcpy(out + 2, &hid, 2);
    std::memcpy(out + 4, &parameter, 4);
    std::memcpy(out + 8, &value, 4);
    out[12] = 0xF7;
    out[13] = out[14] = out[15] = 0;
    return 0;
}

bool Hanger::isTouched(int32_t parameter)
{
    return recordTrack != nullptr && registeredMap() && in_range(parameter, count()) &&
           (paramMap[parameter].flags & kHangerTouched) != 0;
}

bool Hanger::isValidParameter(int32_t parameter)
{
    if (!in_range(parameter, count())) return false;
    return paramMap == nullptr || (paramMap[parameter].flags & kHangerUnusable) == 0;
}

bool Hanger::needsLatencyCompensation() { return false; }

// Sets or clears the held flag; releasing does no more than that. Grabbing while recording with
// the transport running also marks this parameter's events from the latency span up to now. At
// position 1000 with a latency of 50 ticks, events from 950 to 1000 inclusive are marked; they
// stay in the list.
void Hanger::touch(int32_t parameter, int16_t on)
{
    if (recordTrack == nullptr || !registeredMap() || !in_range(parameter, count())) return;
    uint8_t& flags = paramMap[parameter].flags;
    flags = on != 0 ? static_cast<uint8_t>(flags | kHangerTouched) : static_cast<uint8_t>(flags & ~kHangerTouched);
    if (recordSlot < 0 || on == 0 || time_record_now().running == 0) return;
    // Values heard since the control was grabbed are recorded over: they no longer count.
    const int32_t now = song_position.load();
    const int32_t back = now - latency_ticks_now();
    int32_t from = std::max(0, back);
    const int32_t left = time_record_now().leftLocator;
    // After a cycle jump the span must not reach back over the left locator: with the locator at
    // 960, position 970 and latency 30, back is 940 and the span starts at 960.
    const bool lapped = time_record_now().cycleOn != 0 && cycle_state.jumpCounter != jumpsAtBegin_;
    if (lapped && back <= left) from = left;
    EventNode* head = get_edit_list(recordSlot);
    if (head == nullptr) return;
    // The early break relies on the list being sorted by position. The head and the last node are
    // not examined as events.
    for (EventNode* n = head->next; n != nullptr && n->next != nullptr; n = n->next) {
        if (n->position > now) break;
        if (n->position < from || (n->flags & kNodeOverwritten) != 0) continue;
        if (n->status < kKindValueFirst || n->status > kKindValueLast || idOfNode(n) != parameter) continue;
        n->flags |= kNodeOverwritten;
    }
}

void Hanger::applyMessage(int16_t, int32_t, int32_t, const uint8_t*) {}
void Hanger::applyText(int32_t, int32_t, const uint8_t*) {}
bool Hanger::reservedQuery() { return false; }
uint8_t Hanger::eventStatus() { return kKindValueFirst; }

void Hanger::clearTouches()
{
    if (recordTrack == nullptr || !registeredMap()) return;
    for (int32_t p = 0; p < count(); ++p) paramMap[p].flags &= static_cast<uint8_t>(~kHangerTouched);
}

// The number is two 7-bit halves, low half first: parameter 300 is stored as 44 and 2, since 2 *
// 128 + 44 = 300. The largest is 16383.
int32_t Hanger::idOfPacked(const PackedEvent* r) { return (r->data1 & 0x7F) + (r->data2 & 0x7F) * 128; }
int32_t Hanger::idOfNode(const EventNode* n) { return n->data1 + n->data2 * 128; }
int32_t Hanger::valueOfPacked(const PackedEvent* r) { return value_at(r); }
int32_t Hanger::valueOfNode(const EventNode* n) { return static_cast<int32_t>(n->long_value); }

void Hanger::writePackedId(int32_t parameter, PackedEvent* r)
{
    r->data1 = static_cast<uint8_t>(parameter & 0x7F);
    r->status = kKindValueFirst;
    r->data2 = static_cast<uint8_t>((parameter >> 7) & 0x7F);
}

void Hanger::writeNodeId(int32_t parameter, EventNode* n)
{
    n->data1 = static_cast<uint8_t>(parameter & 0x7F);
    n->status = kKindValueFirst;
    n->data2 = static_cast<uint8_t>((parameter >> 7) & 0x7F);
}

void Hanger::writePackedValue(int32_t value, PackedEvent* r) { put_value_at(r, value); }
void Hanger::writeNodeValue(int32_t value, EventNode* n) { n->long_value = static_cast<uint32_t>(value); }

// ---- AudioMixHanger

AudioMixHanger::AudioMixHanger(HangerParam* map, int16_t hangerId, int16_t parameters)
    : Hanger(hangerId, "Audio Mix", parameters, map)
{
}

int16_t AudioMixHanger::parameterName(char* out, int32_t parameter, int32_t value)
{
    if (out == nullptr) return 0;
    // Ended at once, so the caller gets an empty text when no name function is linked.
    out[0] = 0;
    if (hanger_links.audio_parameter_name != nullptr)
        hanger_links.audio_parameter_name(out, kParameterNameBytes, parameter, value);
    return 0;
}

bool AudioMixHanger::needsLatencyCompensation() { return true; }

// A given message is passed on as it is and parameter and value are ignored; hanger_apply_message
// relies on this and passes 0 for both. With a null message one is built from the two numbers in a
// message copy slot.
void AudioMixHanger::applyMessage(int16_t flag, int32_t parameter, int32_t value, const uint8_t* message)
{
    if (message == nullptr) {
        uint8_t* buffer = next_message_copy_slot(false);
        buildMessage(buffer, parameter, value);
        message = buffer;
    }
    if (hanger_links.apply_audio_mix != nullptr) hanger_links.apply_audio_mix(message, kHangerMessageBytes, flag != 0);
}

void AudioMixHanger::applyText(int32_t, int32_t, const uint8_t* message)
{
    if (message != nullptr && hanger_links.apply_audio_text != nullptr) hanger_links.apply_audio_text(message);
}

// ---- plain operations

void init_hangers()
{
    for (int16_t i = 0; i < kPlainHangers; ++i) {
        if (hangerTable[i] != nullptr) continue;
        // The constructor sets no count for ids below 8, so it is set here.
        hangerParamCounts[i] = kPlainHangerParameters;
        // The pointer is not kept here because the constructor enters the hanger in hangerTable,
        // which holds it until destroyHangers.
        auto* h = new (std::nothrow) Hanger(i, "", kPlainHangerParameters, nullptr);
        if (h != nullptr && !h->ok()) delete h;
    }
}

void destroyHangers()
{
    for (int i = 0; i < kHangerIds; ++i) {
        Hanger* h = hangerTable[i];
        hangerTable[i] = nullptr;
        delete h;
    }
    // The destructor zeroes counts from id 8 up, so just the plain ids need their standard count
    // put back for a later init_hangers.
    for (int i = 0; i < kPlainHangers; ++i) hangerParamCounts[i] = kPlainHangerParameters;
}

void clearAllTouches()
{
    for (int i = kAudioMixHangerId; i < kHangerIds; ++i)
        if (hangerTable[i] != nullptr) hangerTable[i]->clearTouches();
}

Hanger* createAudioMixHanger(HangerParam* map, int16_t hangerId, int16_t parameters)
{
    if (hangerId < 0 || hangerId >= kHangerIds) return nullptr;
    // An existing hanger is returned with its own map and count. Without this test the constructor
    // would delete it, leaving pointers to it dangling.
    if (hangerTable[hangerId] != nullptr) return hangerTable[hangerId];
    auto* h = new (std::nothrow) AudioMixHanger(map, hangerId, parameters);
    if (h != nullptr && !h->ok()) {
        delete h;
        return nullptr;
    }
    return h;
}

Hanger* hanger_of(const TrackRecord* track)
{
    if (track == nullptr) return nullptr;
    // The cast keeps the index within 0 to 255, exactly the size of the table, so no range test is
    // needed.
    return hangerTable[static_cast<uint8_t>(track->pan)];
}

bool trackHasHanger(const TrackRecord* track) { return hanger_of(track) != nullptr; }

int16_t hanger_output(PlayEvent* o, TrackRecord* track, int32_t parameter, int32_t value)
{
    Hanger* h = hanger_of(track);
    if (h == nullptr) {
        o->eventFlags |= kEventSkip;
        return 0;
    }
    uint8_t* buffer = next_message_copy_slot((o->eventFlags & kEventAbsolute) != 0);
    // For a mapped parameter the result -2 becomes port byte 0xFE; the form without a map gives
    // port 0.
    o->port = static_cast<uint8_t>(h->buildMessage(buffer, parameter, value));
    o->eventFlags = static_cast<uint8_t>(o->eventFlags & ~kEventSkip);
    o->end = 0;
    o->object = nullptr;
    o->status = kHangerMessageStatus;
    const bool touched = h->isTouched(parameter);
    if (h->isValidParameter(parameter)) {
        o->object = buffer;
        return touched ? int16_t{-1} : int16_t{1};
    }
    // An unusable parameter is skipped with a null object, yet -1 is still returned when it is
    // held, so the caller learns of the touch either way.
    o->eventFlags |= kEventSkip;
    return touched ? int16_t{-1} : int16_t{0};
}

bool hanger_valid(const TrackRecord* part) { return trackHasHanger(part); }

// The 0 given without a hanger is also a valid parameter number; hanger_valid tells the two cases
// apart.
int32_t hanger_packed_parameter(const TrackRecord* part, const PackedEvent* record)
{
    Hanger* h = hanger_of(part);
    return h != nullptr && record != nullptr ? h->idOfPacked(record) : 0;
}

int32_t hanger_packed_value(const TrackRecord* part, const PackedEvent* valueRecord)
{
    Hanger* h = hanger_of(part);
    return h != nullptr && valueRecord != nullptr ? h->valueOfPacked(valueRecord) : 0;
}

int32_t hanger_node_parameter(const TrackRecord* part, const EventNode* node)
{
    Hanger* h = hanger_of(part);
    return h != nullptr && node != nullptr ? h->idOfNode(node) : 0;
}

int32_t hanger_node_value(const TrackRecord* part, const EventNode* node)
{
    Hanger* h = hanger_of(part);
    return h != nullptr && node != nullptr ? h->valueOfNode(node) : 0;
}

bool is_audio_mix_parameter(int32_t parameter)
{
    const Hanger* h = hangerTable[kAudioMixHangerId];
    if (h == nullptr || h->paramMap == nullptr || !in_range(parameter, hangerParamCounts[kAudioMixHangerId])) return false;
    return h->paramMap[parameter].port == kRoutedToAudioMixer;
}

void apply_audio_mix_parameter(int32_t parameter, int32_t value)
{
    if (Hanger* h = hangerTable[kAudioMixHangerId]) h->applyMessage(1, parameter, value, nullptr);
}

// Returns 1 once the message was handed to the hanger, and 0 when the id has no hanger or the
// message is null.
int16_t hanger_apply_message(uint8_t hangerId, int16_t mode, const uint8_t* message)
{
    Hanger* h = hangerTable[hangerId];
    if (h == nullptr || message == nullptr) return 0;
    h->applyMessage(mode, 0, 0, message);
    return 1;
}
