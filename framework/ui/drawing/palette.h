#pragma once
// Palettes: colour lists whose entries are allocated by colour value and counted by use, so
// that displays of 256 colours or fewer share their colours through one system palette.
//
// UAbstractPalette is the interface (no factory: it cannot be made by class name). UPalette
// keeps at most 256 entries on a logical palette of the platform's graphics layer; entries
// 0-9 and 246-255 are the static system colours, and drawing allocates from 10-245.
// URgbPalette is the direct-colour variant: an index is the colour value itself.
//
// Colour values are colour references: red in the low byte, green in the second, blue in the
// third; 0xFFFFFFFF is "no colour". In a UPalette any colour change and any use count dropping
// to 0 mark the palette changed; getHandle brings the logical palette up to date first.
// Indexes are compared without sign, so a negative index is out of range.

#include <cstdint>
#include <memory>
#include "framework/core/object.h"
#include "platform/gfx/types.h"

class UAbstractPalette : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(UAbstractPalette, CmObject)
public:
    // Brings the system palette up to date with the entries.
    virtual void update() = 0;
    // update, then the logical palette (none for a direct-colour palette).
    virtual plat::gfx::GdiId getHandle() = 0;
    virtual int32_t getCount() const = 0;
    // Entries whose use count is not 0.
    virtual int32_t getUsedCount() const = 0;
    // Nothing in the toolkit calls it: both palettes answer true.
    virtual bool check(int32_t a, int32_t b) = 0;
    virtual uint32_t colorAt(int32_t index) const = 0;
    // The first index holding exactly the colour, else -1.
    virtual int32_t indexOf(uint32_t color) const = 0;
    // The index that stands for the colour, with a use added where one is taken.
    virtual int32_t allocate(uint32_t color) = 0;
    // One use less of the colour's entry; the remaining uses.
    virtual int32_t free(uint32_t color) = 0;
    // Stores the colour and adds a use.
    virtual void setEntry(uint32_t color, int32_t index) = 0;
    // Stores the colour and sets the use count.
    virtual void setEntryUse(uint32_t color, int32_t index, int32_t uses) = 0;
    virtual int32_t useCount(int32_t index) const = 0;
    // The new use count.
    virtual int32_t addUse(int32_t index) = 0;
    virtual int32_t releaseUse(int32_t index) = 0;
};

class UPalette : public UAbstractPalette {
    CM_DECLARE_CLASS(UPalette, UAbstractPalette)
public:
    static constexpr int32_t kMaxCount = 256;
    static constexpr uint32_t kNoColor = 0xFFFFFFFFu;
    static constexpr int32_t kFirstFree = 10;   // first entry drawing may allocate
    static constexpr int32_t kLastFree = 245;   // last one

    // 256 entries.
    UPalette();
    // count entries, every colour 0xFFFFFFFF and every use count 0, with the logical palette
    // made at once. A count of 0 or less, or above 256, leaves an empty palette without
    // logical palette (initialize answers false).
    explicit UPalette(int count);
    // Own entries and its own logical palette.
    UPalette(const UPalette& other);
    UPalette& operator=(const UPalette&) = delete;
    ~UPalette() override;

    // The second construction step: makes the arrays and the logical palette; false for an
    // empty palette.
    bool initialize() override;

    void update() override;
    plat::gfx::GdiId getHandle() override;
    int32_t getCount() const override { return count_; }
    int32_t getUsedCount() const override;
    bool check(int32_t a, int32_t b) override;
    // 0 for an index out of range.
    uint32_t colorAt(int32_t index) const override;
    int32_t indexOf(uint32_t color) const override;
    // An exact entry gets one more use; else the first entry of 10-245 without uses takes the
    // colour with one use; else the nearest entry in use (smallest sum of the absolute
    // differences of red, green and blue, the first wins a tie) is answered without a use
    // added (0 when none is in use).
    int32_t allocate(uint32_t color) override;
    // releaseUse of the colour's entry; 0 when no entry holds it.
    int32_t free(uint32_t color) override;
    // Nothing for an index out of range.
    void setEntry(uint32_t color, int32_t index) override;
    void setEntryUse(uint32_t color, int32_t index, int32_t uses) override;
    // 0 for an index out of range.
    int32_t useCount(int32_t index) const override;
    int32_t addUse(int32_t index) override;
    // Not below 0; reaching 0 marks the palette changed. 0 for an index out of range.
    int32_t releaseUse(int32_t index) override;

    bool isChanged() const { return changed_; }

private:
    bool inRange(int32_t index) const { return uint32_t(index) < uint32_t(count_); }
    void setColor(int32_t index, uint32_t color);

    std::unique_ptr<uint32_t[]> colors_;  // count colour references
    std::unique_ptr<int32_t[]> uses_;     // count use counts
    int32_t count_;                       // entries, at most 256
    bool changed_;                        // the logical palette must be made or rewritten
    plat::gfx::GdiId handle_;             // owned; none until first made
};

class URgbPalette : public UAbstractPalette {
    CM_DECLARE_CLASS(URgbPalette, UAbstractPalette)
public:
    URgbPalette() = default;
    URgbPalette(const URgbPalette& other) = default;
    ~URgbPalette() override;

    void update() override {}
    plat::gfx::GdiId getHandle() override;
    int32_t getCount() const override { return kColorCount; }
    int32_t getUsedCount() const override { return kColorCount; }
    bool check(int32_t a, int32_t b) override;
    uint32_t colorAt(int32_t index) const override { return uint32_t(index); }
    int32_t indexOf(uint32_t color) const override { return int32_t(color); }
    int32_t allocate(uint32_t color) override { return int32_t(color); }
    int32_t free(uint32_t) override { return 1; }
    void setEntry(uint32_t, int32_t) override {}
    void setEntryUse(uint32_t, int32_t, int32_t) override {}
    int32_t useCount(int32_t) const override { return 1; }
    int32_t addUse(int32_t) override { return 1; }
    int32_t releaseUse(int32_t) override { return 1; }

private:
    static constexpr int32_t kColorCount = 0x1000000;  // every 24-bit colour
    plat::gfx::GdiId handle_{};                       // always none
};
