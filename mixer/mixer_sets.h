#pragma once
// OrbMixerSets: the audio mixer's 32 mixer sets. Every set has the folders "Channels",
// "Tapline", "ORB Instruments" and "Groups"; sets 1 to 12 show fixed combinations of them,
// sets 13 to 32 show everything. The folder sizes follow the engine's channel count and the
// bus set's sub-mixer channels. Archive form: int32 set count, then each set.

#include <cstdint>
#include "devices/mixer_set.h"
#include "framework/core/array.h"

class OrbMixerSets : public FShared {
    CM_DECLARE_CLASS(OrbMixerSets, FShared)
public:
    static constexpr int32_t kSets = 32;
    enum Folder : int32_t { kChannels = 0, kTapline = 1, kInstruments = 2, kGroups = 3 };

    OrbMixerSets();
    OrbMixerSets(const OrbMixerSets& other);
    OrbMixerSets& operator=(const OrbMixerSets&) = delete;
    ~OrbMixerSets() override;

    // Reading replaces the whole list; a damaged list leaves it as it was.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    int32_t count() const { return count_; }
    PMixerSet* setAt(int32_t index) const;
    // 0 for a set that is not in the list.
    int32_t indexOf(const PMixerSet* set) const;
    void refreshFolderSizes();
    int32_t stripCount(const PMixerSet* set) const;

private:
    int32_t count_ = 0;
    CmArray sets_;   // owns
};
