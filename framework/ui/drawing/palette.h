#pragma once
// UPalette: a colour list of at most 256 entries, allocated by colour value and counted by
// use, kept on a logical palette of the platform's graphics layer so that 256-colour displays
// share their colours. Entries 0-9 and 246-255 are the static system colours; drawing
// allocates from 10-245.
//
// Colour values are colour references: red in the low byte, green in the second, blue in the
// third; 0xFFFFFFFF is "no colour". Any colour change and any use count dropping to 0 mark the
// palette changed; getHandle brings the logical palette up to date before handing it out.

#include <cstdint>
#include <vector>
#include "framework/core/object.h"
#include "platform/gfx/types.h"

class UPalette : public CmObject {
    CM_DECLARE_CLASS(UPalette, CmObject)
public:
    static constexpr int32_t kMaxCount = 256;
    static constexpr uint32_t kNoColor = 0xFFFFFFFFu;
    static constexpr int32_t kFirstFree = 10;   // first entry drawing may allocate
    static constexpr int32_t kLastFree = 245;   // last one

    // 256 entries.
    UPalette();
    // count entries (at most 256), every colour 0xFFFFFFFF and every use count 0; the logical
    // palette is made at once. A count of 0 or less, or above 256, makes an empty palette
    // without logical palette.
    explicit UPalette(int count);
    // Own entries and its own logical palette.
    UPalette(const UPalette& other);
    UPalette& operator=(const UPalette&) = delete;
    ~UPalette() override;

    int32_t getCount() const { return int32_t(colors_.size()); }
    // Entries whose use count is not 0.
    int32_t getUsedCount() const;
    // The entry's colour; 0 for an index out of range.
    uint32_t colorAt(int32_t index) const;
    // The use count; 0 for an index out of range.
    int32_t useCount(int32_t index) const;

    // The first entry holding exactly the colour, else -1.
    int32_t indexOf(uint32_t color) const;
    // An exact entry gets one more use; else the first free entry of 10-245 takes the colour
    // with one use; else the nearest entry in use (smallest sum of the absolute differences of
    // red, green and blue, the first wins a tie) is answered without a use added (0 when none
    // is in use).
    int32_t allocate(uint32_t color);
    // One use less for the entry with that colour, not below 0; the remaining uses (0 when no
    // entry has the colour).
    int32_t releaseColor(uint32_t color);
    // Sets colour and use count of an entry below the palette size; nothing otherwise.
    void setEntry(uint32_t color, int32_t index, int32_t uses);
    // One more use for an entry below the palette size; the new count, else 0.
    int32_t retain(int32_t index);

    // Brings the logical palette up to date and answers it (none for an empty palette).
    plat::gfx::GdiId getHandle();
    bool isChanged() const { return changed_; }

private:
    bool inRange(int32_t index) const { return uint32_t(index) < uint32_t(colors_.size()); }
    void setColor(int32_t index, uint32_t color);
    void update();

    std::vector<uint32_t> colors_;
    std::vector<int32_t> uses_;
    bool changed_;
    plat::gfx::GdiId handle_;  // owned
};
