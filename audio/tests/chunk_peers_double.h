/*
 * Lets the song chunk code save and load mixer and plug-in state without a real mixer or host. A
 * test fills the maps and slots, runs the chunk code through the AudioChunkPeers interface, then
 * inspects the maps, the records and the log in calls. Plug-ins are found by name, which gives a
 * key, and the key then fills a slot. The handles given out are bare pointers to records the slots
 * own, so a handle is valid only until its slot is filled again. Mixer sets and channels are each
 * reduced to one integer in the stream, enough to show what was read and in which order.
 */
#pragma once
// A mixer and plug-in host of the test's own behind the audio song chunks: channel parameters
// as normalised values by (channel, id), plug-ins as plain records in their slots, and a list
// of plug-in names whose position is the list key.

#include <array>
#include <cstring>
#include <strings.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/tracks/song_chunks.h"
#include "framework/core/archive.h"
#include "framework/core/stream.h"

// The defaulted comparison covers every field, the bank included, so a plug-in can be checked as a
// whole after a load. pendingActive stays -1 until setPendingActive makes it 0 or 1.
struct FakePlugin {
    std::string name;
    int32_t serial = 1, outputs = 2, program = 0, parameter = 0, mode = 0, midiPort = 0;
    bool active = true;
    int32_t pendingActive = -1;
    std::vector<uint8_t> bank;
    bool operator==(const FakePlugin&) const = default;
};

struct ChunkPeersDouble : AudioChunkPeers {
    int32_t channels = 64;
    std::map<std::pair<int32_t, int32_t>, double> values;   // (channel, id)
    std::map<int32_t, std::string> names;
    std::map<int32_t, std::array<int32_t, 3>> eqWindows;
    std::map<int32_t, bool> stereo;
    std::vector<std::string> calls;                          // stereo links, updates, inserts
    // The order matters: "DualRepeat" has key 2 because it stands third, and inserting a name
    // before it would change that key.
    std::vector<std::string> list{"Synth", "Piano", "DualRepeat", "Reverb"};
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<FakePlugin>> slots;   // (kind, index); inserts (2, channel * 4 + slot)
    std::vector<int32_t> pendingIds;
    // Starting the read value at -1 tells "not read yet" from a stored 0.
    int32_t mixerSetsValue = 0, mixerSetsRead = -1;
    std::vector<int32_t> channelsRead;

    // Gives the map key for a slot. Kind 0 with index 3 becomes {1, 1}, and an insert in slot 1 of
    // channel 3 becomes {2, 13}. Insert slots must stay within 0 to 3, or they would run into the
    // next channel's keys. The channel is ignored for the other kinds.
    static std::pair<int32_t, int32_t> place(int32_t kind, int32_t channel, int32_t index)
    {
        if (kind == 0 && index >= 2) return {1, index - 2};   // send numbers 2 and 3 reach master slots 0 and 1
        if (kind == 2) return {2, channel * 4 + index};
        return {kind, index};
    }
    // Uses find, so asking about an empty slot returns null and doesn't create an entry.
    FakePlugin* plugin(int32_t kind, int32_t channel, int32_t index)
    {
        auto it = slots.find(place(kind, channel, index));
        return it != slots.end() ? it->second.get() : nullptr;
    }
    // Replaces and frees a record already in the slot, so earlier pointers to it become invalid.
    // The channel passed is -1, which kinds 0 and 1 ignore; for kind 2 the key would come out as
    // index - 4.
    FakePlugin& put(int32_t kind, int32_t index, FakePlugin p)
    {
        auto& slot = slots[place(kind, -1, index)];
        slot = std::make_unique<FakePlugin>(std::move(p));
        return *slot;
    }
    // An unchecked cast: the accessors below follow the pointer at once, so they need a non-null
    // handle that came from slotPlugin.
    static FakePlugin* of(Plugin p) { return static_cast<FakePlugin*>(p); }

    int32_t mixerChannelCount() override { return channels; }
    bool channelExists(int32_t c) override { return c >= 0 && c < channels; }
    // A value that was not set gives false and leaves the caller's variable as it was.
    bool parameter(int32_t c, int32_t id, double* value) override
    {
        auto it = values.find({c, id});
        if (it == values.end()) return false;
        *value = it->second;
        return true;
    }
    void setParameter(int32_t c, int32_t id, double value) override { values[{c, id}] = value; }
    void eqWindow(int32_t c, int32_t* x, int32_t* y, int32_t* bands) override
    {
        auto it = eqWindows.find(c);
        const auto w = it != eqWindows.end() ? it->second : std::array<int32_t, 3>{};
        *x = w[0];
        *y = w[1];
        *bands = w[2];
    }
    // A band count of 0 or less keeps the old one: {10, 20, 3} set with 30, 40, 0 becomes {30, 40,
    // 3}. A channel without an entry starts from 0 bands.
    void setEqWindow(int32_t c, int32_t x, int32_t y, int32_t bands) override
    {
        eqWindows[c] = {x, y, bands > 0 ? bands : eqWindows[c][2]};
    }
    // Asking about an unknown channel answers false and also adds it to the map, so the map's size
    // doesn't tell how many links were set.
    bool stereoLink(int32_t c) override { return stereo[c]; }
    void setStereoLink(int32_t c, bool on) override
    {
        stereo[c] = on;
        calls.push_back("stereo " + std::to_string(c) + (on ? " on" : " off"));
    }
    std::string channelName(int32_t c) override
    {
        auto it = names.find(c);
        return it != names.end() ? it->second : std::string{};
    }
    void setChannelName(int32_t c, const char* name) override { names[c] = name; }
    void updateMixer() override { calls.push_back("update"); }
    void refreshBusses() override { calls.push_back("busses"); }
    // Writer and reader must move the same amount of data, here one integer, or whatever follows
    // in the stream is read from the wrong place.
    bool writeMixerSets(FArchive& archive) override { return archive.stream()->putInt(mixerSetsValue); }
    bool readMixerSets(FArchive& archive) override { return archive.stream()->getInt(mixerSetsRead); }
    bool writeChannel(FArchive& archive, int32_t c) override { return archive.stream()->putInt(c * 10); }
    // Channel 3 is written as 30, so channelsRead shows which channels' data came back and in what
    // order. The channel argument is not compared, and a failed read records nothing.
    bool readChannel(FArchive& archive, int32_t) override
    {
        int32_t v = 0;
        if (!archive.stream()->getInt(v)) return false;
        channelsRead.push_back(v);
        return true;
    }
    void flushDeferred() override { calls.push_back("flush"); }
    // The key must be a valid position in the list, as it is used without a check. The new record
    // keeps the default of being active, unlike one made by loadIntoSlot.
    int32_t installInsert(int32_t c, int32_t slot, int32_t key) override
    {
        auto& s = slots[place(2, c, slot)];
        s = std::make_unique<FakePlugin>();
        s->name = list[static_cast<size_t>(key)];
        calls.push_back("insert " + std::to_string(c) + " " + s->name);
        return 1;
    }
    // Only logged: the record's active field doesn't change, so a test checks the call itself.
    void setInsertOn(int32_t c, int32_t slot, bool on) override
    {
        calls.push_back("insert on " + std::to_string(c) + " " + std::to_string(slot) + (on ? " 1" : " 0"));
    }
    // Case is ignored, so "synth" finds key 0. No match gives -1, which loadIntoSlot refuses with
    // 0.
    int32_t findPlugin(const char* name) override
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (strcasecmp(list[i].c_str(), name) == 0) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t loadIntoSlot(int32_t kind, int32_t index, int32_t key) override
    {
        if (key < 0 || key >= static_cast<int32_t>(list.size())) return 0;
        FakePlugin p;
        p.name = list[static_cast<size_t>(key)];
        // Loaded switched off, so a plug-in that is active afterwards shows that setActive was
        // called.
        p.active = false;
        put(kind, index, p);
        return 1;
    }
    Plugin slotPlugin(int32_t kind, int32_t c, int32_t index) override { return plugin(kind, c, index); }
    int32_t outputCount(Plugin p) override { return of(p)->outputs; }
    int32_t serial(Plugin p) override { return of(p)->serial; }
    std::string pluginName(Plugin p) override { return of(p)->name; }
    bool active(Plugin p) override { return of(p)->active; }
    void setActive(Plugin p, bool on) override { of(p)->active = on; }
    void setPendingActive(Plugin p, bool on) override { of(p)->pendingActive = on ? 1 : 0; }
    int32_t program(Plugin p) override { return of(p)->program; }
    void setProgram(Plugin p, int32_t v) override { of(p)->program = v; }
    int32_t selectedParameter(Plugin p) override { return of(p)->parameter; }
    void selectParameter(Plugin p, int32_t v) override { of(p)->parameter = v; }
    int32_t mode(Plugin p) override { return of(p)->mode; }
    void setMode(Plugin p, int32_t v) override { of(p)->mode = v; }
    int32_t midiPort(Plugin p) override { return of(p)->midiPort; }
    void setMidiPort(Plugin p, int32_t v) override { of(p)->midiPort = v; }
    void setPendingUniqueId(int32_t id) override { pendingIds.push_back(id); }
    int32_t bankSize(Plugin p) override { return static_cast<int32_t>(of(p)->bank.size()); }
    // Returns the bytes written. A bank larger than the room gives 0 with the block untouched, and
    // an empty bank gives 0 too; bankSize tells the two apart.
    int32_t writeBank(Plugin p, void* block, int32_t room) override
    {
        const auto n = static_cast<int32_t>(of(p)->bank.size());
        if (n > room) return 0;
        std::memcpy(block, of(p)->bank.data(), static_cast<size_t>(n));
        return n;
    }
    // Replaces the whole bank with a copy, so the caller may free its block afterwards.
    void readBank(Plugin p, const void* block, int32_t size) override
    {
        const auto* b = static_cast<const uint8_t*>(block);
        of(p)->bank.assign(b, b + size);
    }
};
