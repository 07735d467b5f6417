/*
 * Keeps colours and use counts in two parallel arrays and carries the colours over to a platform
 * palette only when needed. Changes merely raise changed_; update, which getHandle runs first,
 * writes all entries in one go and creates the platform palette the first time. A palette that
 * could not be set up has count 0, which puts every index out of range and so keeps the methods
 * away from the missing arrays.
 */
#include "framework/ui/drawing/palette.h"

#include <cstdlib>
#include <new>
#include <vector>
#include "framework/core/class_registry.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/palette.h"

namespace gfx = plat::gfx;

namespace {

// Entry flags of the logical palette: the static colours collapse onto the system's, the
// others keep their own entries.
uint8_t paletteEntryFlags(int32_t index)
{
    return index >= UPalette::kFirstFree && index <= UPalette::kLastFree ? gfx::pc::NoCollapse : uint8_t(0);
}

// Ranges from 0 to 765, since the top byte is ignored: 0x0000FF against 0x00FF00 gives 255 + 255 +
// 0 = 510.
int32_t colorDistance(uint32_t a, uint32_t b)
{
    int32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF));
    return sum;
}

}  // namespace

CM_DEFINE_ABSTRACT_CLASS(UAbstractPalette, 0);
CM_DEFINE_CLASS(UPalette, 0);
CM_DEFINE_CLASS(URgbPalette, 0);

UPalette::UPalette() : UPalette(kMaxCount) {}

UPalette::UPalette(int count) : count_(count), changed_(false), handle_{}
{
    // Called from a constructor, this is UPalette's own initialize even when a derived object is
    // being built.
    initialize();
}

UPalette::UPalette(const UPalette& other) : UAbstractPalette(other), count_(other.count_), changed_(false), handle_{}
{
    if (!initialize())
        return;
    for (int32_t i = 0; i < count_; ++i) {
        colors_[size_t(i)] = other.colors_[size_t(i)];
        uses_[size_t(i)] = other.uses_[size_t(i)];
    }
    // The loop wrote the arrays directly, past setColor, so the flag is raised by hand; without it
    // update would leave the platform palette with the blank entries from initialize.
    changed_ = true;
    update();
}

UPalette::~UPalette()
{
    if (handle_)
        gfx::object_delete(handle_);
}

bool UPalette::initialize()
{
    if (count_ <= 0 || count_ > kMaxCount) {
        count_ = 0;
        return false;
    }
    colors_.reset(new (std::nothrow) uint32_t[size_t(count_)]);
    uses_.reset(new (std::nothrow) int32_t[size_t(count_)]);
    // Both arrays or neither: the other methods check only the index, not the pointers.
    if (!colors_ || !uses_) {
        colors_.reset();
        uses_.reset();
        count_ = 0;
        return false;
    }
    for (int32_t i = 0; i < count_; ++i) {
        colors_[size_t(i)] = kNoColor;
        uses_[size_t(i)] = 0;
    }
    changed_ = true;
    update();
    return true;
}

int32_t UPalette::getUsedCount() const
{
    int32_t used = 0;
    for (int32_t i = 0; i < count_; ++i)
        used += uses_[size_t(i)] != 0 ? 1 : 0;
    return used;
}

bool UPalette::check(int32_t, int32_t) { return true; }

uint32_t UPalette::colorAt(int32_t index) const { return inRange(index) ? colors_[size_t(index)] : 0; }

int32_t UPalette::useCount(int32_t index) const { return inRange(index) ? uses_[size_t(index)] : 0; }

int32_t UPalette::indexOf(uint32_t color) const
{
    for (int32_t i = 0; i < count_; ++i) {
        if (colors_[size_t(i)] == color)
            return i;
    }
    return -1;
}

// The index must be in range already. Storing the same colour again leaves the flag alone and
// spares a rewrite of the platform palette.
void UPalette::setColor(int32_t index, uint32_t color)
{
    if (colors_[size_t(index)] != color) {
        colors_[size_t(index)] = color;
        changed_ = true;
    }
}

int32_t UPalette::allocate(uint32_t color)
{
    const int32_t exact = indexOf(color);
    // The search also meets entries whose uses fell to 0, because they keep their colour. A colour
    // that was freed and is asked for again thus gets its old entry back if nothing has
    // overwritten it.
    if (exact >= 0) {
        addUse(exact);
        return exact;
    }
    // The range test matters for short palettes: with 16 entries only 10 to 15 are tried, with 10
    // or fewer none.
    for (int32_t i = kFirstFree; i <= kLastFree && inRange(i); ++i) {
        if (uses_[size_t(i)] == 0) {
            setEntry(color, i);
            return i;
        }
    }
    // With black and white in use, 0x202020 is 96 from black and 669 from white, so black's index
    // is answered. While no entry holds the colour exactly, a later free of it finds nothing and
    // leaves the borrowed entry's count alone.
    int32_t nearest = 0;
    int32_t best = INT32_MAX;
    for (int32_t i = 0; i < count_; ++i) {
        if (uses_[size_t(i)] == 0)
            continue;
        const int32_t d = colorDistance(colors_[size_t(i)], color);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

// An unknown colour arrives in releaseUse as index -1, which fails the range test and gives 0.
int32_t UPalette::free(uint32_t color) { return releaseUse(indexOf(color)); }

void UPalette::setEntry(uint32_t color, int32_t index)
{
    if (!inRange(index))
        return;
    setColor(index, color);
    addUse(index);
}

void UPalette::setEntryUse(uint32_t color, int32_t index, int32_t uses)
{
    if (!inRange(index))
        return;
    setColor(index, color);
    uses_[size_t(index)] = uses;
}

int32_t UPalette::addUse(int32_t index) { return inRange(index) ? ++uses_[size_t(index)] : 0; }

int32_t UPalette::releaseUse(int32_t index)
{
    if (!inRange(index) || uses_[size_t(index)] <= 0)
        return 0;
    if (--uses_[size_t(index)] == 0)
        changed_ = true;
    return uses_[size_t(index)];
}

gfx::GdiId UPalette::getHandle()
{
    update();
    return handle_;
}

void UPalette::update()
{
    if (!changed_ || count_ == 0)
        return;
    std::vector<gfx::PalEntry> entries(static_cast<size_t>(count_));
    // The existing entries are read back first so that their flags survive; only the colours are
    // replaced. Flags are chosen by index just once, when the palette is created.
    if (handle_)
        gfx::palette_get_entries(handle_, 0, entries);
    for (int32_t i = 0; i < count_; ++i) {
        const uint32_t c = colors_[size_t(i)];
        gfx::PalEntry& e = entries[size_t(i)];
        e.red = uint8_t(c);
        e.green = uint8_t(c >> 8);
        e.blue = uint8_t(c >> 16);
        if (!handle_)
            e.flags = paletteEntryFlags(i);
    }
    if (handle_)
        gfx::palette_set_entries(handle_, 0, entries);
    else
        handle_ = gfx::palette_create(entries);
    changed_ = false;
}

URgbPalette::~URgbPalette() = default;

gfx::GdiId URgbPalette::getHandle()
{
    update();
    return handle_;
}

bool URgbPalette::check(int32_t, int32_t) { return true; }
