#include "framework/ui/drawing/palette.h"

#include <cstdlib>
#include "framework/core/class_registry.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/palette.h"

namespace gfx = plat::gfx;

namespace {

// Entry flags of the logical palette: the static colours collapse onto the system's, the
// others keep their own entries.
uint8_t entryFlags(int32_t index)
{
    return index >= UPalette::kFirstFree && index <= UPalette::kLastFree ? gfx::pc::NoCollapse
                                                                         : uint8_t(0);
}

int32_t distance(uint32_t a, uint32_t b)
{
    int32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF));
    return sum;
}

}  // namespace

CM_DEFINE_CLASS(UPalette, 0);

UPalette::UPalette() : UPalette(kMaxCount) {}

UPalette::UPalette(int count) : changed_(false), handle_{}
{
    if (count <= 0 || count > kMaxCount)
        return;
    colors_.assign(std::size_t(count), kNoColor);
    uses_.assign(std::size_t(count), 0);
    changed_ = true;
    update();
}

UPalette::UPalette(const UPalette& other)
    : CmObject(other), colors_(other.colors_), uses_(other.uses_), changed_(true), handle_{}
{
    if (!colors_.empty())
        update();
}

UPalette::~UPalette()
{
    if (handle_)
        gfx::object_delete(handle_);
}

int32_t UPalette::getUsedCount() const
{
    int32_t used = 0;
    for (int32_t uses : uses_)
        used += uses != 0 ? 1 : 0;
    return used;
}

uint32_t UPalette::colorAt(int32_t index) const
{
    return inRange(index) ? colors_[std::size_t(index)] : 0;
}

int32_t UPalette::useCount(int32_t index) const
{
    return inRange(index) ? uses_[std::size_t(index)] : 0;
}

int32_t UPalette::indexOf(uint32_t color) const
{
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        if (colors_[i] == color)
            return int32_t(i);
    }
    return -1;
}

void UPalette::setColor(int32_t index, uint32_t color)
{
    if (colors_[std::size_t(index)] != color) {
        colors_[std::size_t(index)] = color;
        changed_ = true;
    }
}

int32_t UPalette::allocate(uint32_t color)
{
    const int32_t exact = indexOf(color);
    if (exact >= 0) {
        ++uses_[std::size_t(exact)];
        return exact;
    }
    for (int32_t i = kFirstFree; i <= kLastFree && inRange(i); ++i) {
        if (uses_[std::size_t(i)] == 0) {
            setColor(i, color);
            uses_[std::size_t(i)] = 1;
            return i;
        }
    }
    int32_t nearest = 0;
    int32_t best = INT32_MAX;
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        if (uses_[i] == 0)
            continue;
        const int32_t d = distance(colors_[i], color);
        if (d < best) {
            best = d;
            nearest = int32_t(i);
        }
    }
    return nearest;
}

int32_t UPalette::releaseColor(uint32_t color)
{
    const int32_t index = indexOf(color);
    if (index < 0)
        return 0;
    int32_t& uses = uses_[std::size_t(index)];
    if (uses > 0 && --uses == 0)
        changed_ = true;
    return uses;
}

void UPalette::setEntry(uint32_t color, int32_t index, int32_t uses)
{
    if (!inRange(index))
        return;
    setColor(index, color);
    uses_[std::size_t(index)] = uses;
}

int32_t UPalette::retain(int32_t index)
{
    return inRange(index) ? ++uses_[std::size_t(index)] : 0;
}

gfx::GdiId UPalette::getHandle()
{
    update();
    return handle_;
}

void UPalette::update()
{
    if (!changed_ || colors_.empty())
        return;
    std::vector<gfx::PalEntry> entries(colors_.size());
    if (handle_)
        gfx::palette_get_entries(handle_, 0, entries);
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        entries[i].red = uint8_t(colors_[i]);
        entries[i].green = uint8_t(colors_[i] >> 8);
        entries[i].blue = uint8_t(colors_[i] >> 16);
        if (!handle_)
            entries[i].flags = entryFlags(int32_t(i));
    }
    if (handle_)
        gfx::palette_set_entries(handle_, 0, entries);
    else
        handle_ = gfx::palette_create(entries);
    changed_ = false;
}
