/*
 * Keeps the list of mixer sets, each with four folders that say which strips the mixer shows. The
 * constructor builds default sets and gives the first twelve their names and visible folders; read
 * replaces the whole list from an archive. count_ must match sets_, because setAt and the loops go
 * by it. refreshFolderSizes fits the folders to the current channel counts, which stripCount also
 * takes from the host busses.
 */
#include "mixer/mixer_sets.h"

#include <cstdio>
#include <new>
#include "audio/system/audio_engine_calls.h"
#include "audio/system/host_busses.h"
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"
#include "mixer/bus_set_queries.h"

CM_DEFINE_CLASS(OrbMixerSets, 0);

namespace {

struct MixerSetDescriptor {
    // The same order as kFolders, as one index is used for both.
    uint8_t shows[4];   // Channels, Tapline, ORB Instruments, Groups
    char name[33];
};

const MixerSetDescriptor kDescriptors[12] = {
    {{1, 1, 1, 1}, " 1  All"},
    {{0, 1, 1, 1}, " 2  All but Tracks"},
    {{1, 0, 0, 0}, " 3  Tracks only"},
    {{0, 0, 0, 1}, " 4  Groups only"},
    {{0, 1, 0, 0}, " 5  Tapline only"},
    {{0, 0, 1, 0}, " 6  ORB Instruments only"},
    {{1, 0, 0, 1}, " 7 Tracks + Groups"},
    {{1, 1, 0, 0}, " 8 Tracks + Tapline"},
    {{1, 0, 1, 0}, " 9 Tracks + ORB Instruments"},
    {{0, 1, 0, 1}, "10 Groups + Tapline"},
    {{0, 0, 1, 1}, "11 Groups + ORB Instruments"},
    {{0, 1, 1, 0}, "12 Tapline + ORB Instruments"},
};

struct FolderDefault {
    int32_t size;
    const char* name;
};
const FolderDefault kFolders[4] = {{32, "Channels"}, {128, "Tapline"}, {4, "ORB Instruments"}, {12, "Groups"}};

int32_t orDefault(int32_t count, int32_t fallback) { return count < 0 ? fallback : count; }

}  // namespace

OrbMixerSets::OrbMixerSets() : sets_(0, 4)
{
    sets_.setOwnsObjects(true);
    for (int32_t n = 1; n <= kSets; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%2d Default", int(n));
        auto* set = new (std::nothrow) PMixerSet(name);
        if (set == nullptr) continue;
        // A set the list didn't take still belongs to this loop and must be released here.
        if (!sets_.add(set)) {
            set->release();
            continue;
        }
        ++count_;
        // The order of adding gives each folder its index, which the loop below uses to match it
        // with `shows`.
        for (const FolderDefault& f : kFolders) set->addFolder(f.size, f.name);
    }
    for (int32_t j = 0; j < 12; ++j) {
        PMixerSet* set = setAt(j);
        if (set == nullptr) continue;
        set->setName(kDescriptors[j].name);
        for (int32_t f = 0; f < 4; ++f) {
            const bool on = kDescriptors[j].shows[f] != 0;
            set->setFolderSwitchedOn(f, on);
            PMixerSetFolder* folder = set->folder(f);
            const int32_t entries = folder != nullptr ? folder->getCount() : 0;
            // Entries get the same state as their folder, so a hidden folder starts with hidden
            // entries.
            for (int32_t e = 0; e < entries; ++e) folder->setEntryBits(e, PMixerSetFolder::kVisible, on);
        }
    }
}

OrbMixerSets::OrbMixerSets(const OrbMixerSets& other) : FShared(other), count_(other.count_), sets_(other.sets_) {}

OrbMixerSets::~OrbMixerSets() = default;

PMixerSet* OrbMixerSets::setAt(int32_t index) const
{
    return index >= 0 && index < count_ ? static_cast<PMixerSet*>(sets_.at(index)) : nullptr;
}

// A set that isn't in the list gives 0, the same answer as the first set.
int32_t OrbMixerSets::indexOf(const PMixerSet* set) const
{
    for (int32_t i = 0; i < count_; ++i)
        if (sets_.at(i) == set) return i;
    return 0;
}

void OrbMixerSets::refreshFolderSizes()
{
    const int32_t channels = orDefault(audio_engine.SM_getNumChannels(), 32);
    const int32_t groups = host_busses != nullptr ? host_busses->groupChannelCount() : -1;
    const int32_t tapline = host_busses != nullptr ? host_busses->taplineChannelCount() : -1;
    const int32_t instruments = host_busses != nullptr ? host_busses->instrumentChannelCount() : -1;
    for (int32_t i = 0; i < count_; ++i) {
        PMixerSet* set = setAt(i);
        set->setFolderSize(kChannels, channels);
        // Group channels come in pairs and the folder has one entry per pair: 24 channels make 12
        // entries. A negative count means unknown and gives the default.
        set->setFolderSize(kGroups, groups < 0 ? 12 : groups / 2);
        set->setFolderSize(kTapline, orDefault(tapline, 128));
        set->setFolderSize(kInstruments, orDefault(instruments, 4));
    }
}

int32_t OrbMixerSets::stripCount(const PMixerSet* set) const
{
    if (set == nullptr) return 0;
    int32_t n = set->countVisibleChannels();
    const int32_t g = host_busses != nullptr ? host_busses->groupChannelCount() : 0;
    const int32_t tapline = host_busses != nullptr ? host_busses->taplineChannelCount() : 0;
    for (int32_t i = 0; i < tapline; ++i) {
        // Tapline channels are numbered after the groups, so with 8 group channels the first one
        // is asked for as 8. A visible one not in use is taken off the count.
        if (!tapline_channel_in_use(g + i) && set->isChannelVisible(kTapline, i)) --n;
    }
    for (int32_t i = 0; i < g / 2; ++i)
        if (set->isChannelVisible(kGroups, i)) ++n;
    return n;
}

bool OrbMixerSets::write(FArchive& archive)
{
    bool ok = archive.stream()->putInt(count_);
    for (int32_t i = 0; ok && i < count_; ++i) ok = setAt(i)->write(archive);
    return ok;
}

bool OrbMixerSets::read(FArchive& archive)
{
    int32_t count = 0;
    // A set takes at least its header and its name length.
    if (!archive.readCount(count, PMixerSet::kHeaderWords * 4 + 4)) return false;
    // Sets are gathered in a list of their own, so a failure halfway leaves the current sets in
    // place and this list releases those already read.
    CmArray read(0, 4);
    read.setOwnsObjects(true);
    for (int32_t i = 0; i < count; ++i) {
        auto* set = new (std::nothrow) PMixerSet();
        if (set == nullptr || !set->read(archive) || !read.add(set)) {
            if (set != nullptr) set->release();
            return false;
        }
    }
    // Only a list read whole replaces the one held.
    read.setOwnsObjects(false);
    sets_.removeAll();
    for (int32_t i = 0; i < count; ++i) sets_.add(read.at(i));
    count_ = count;
    return true;
}
