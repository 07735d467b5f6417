/*
 * Holds a pen's fields as plain values and makes no platform object. The constructors lead from
 * the default through a table index to a colour, so the starting mode, pattern and width are set
 * in one place. read and write go through the fields in the same order and must be changed
 * together.
 */
#include "framework/ui/drawing/pen.h"

#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UPen, 0);

UPen::UPen() : UPen(USystemColorTable::kBlack) {}

UPen::UPen(int index) : UPen(UColor(index)) {}

UPen::UPen(const UColor& color) : mode(kModeCopy), pattern(0), width(1), colour(color) {}

UPen::UPen(const UPen& other)
    : CmObject(other), mode(other.mode), pattern(other.pattern), width(other.width), colour(other.colour)
{
}

UPen::~UPen() = default;

UPen& UPen::operator=(const UPen& other) { return assign(other); }

UPen& UPen::assign(const UPen& other)
{
    mode = other.mode;
    pattern = other.pattern;
    width = other.width;
    colour = other.colour;
    return *this;
}

void UPen::setColor(const UColor& color) { colour = color; }
void UPen::setMode(int16_t mode) { this->mode = mode; }
void UPen::setPattern(int16_t pattern) { this->pattern = pattern; }
void UPen::setWidth(int32_t width) { this->width = width; }

bool UPen::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    // The chain stops at the first failure, and fields read before it keep their new values, so
    // the pen is meaningful only after true.
    if (stream == nullptr || !colour.read(archive) || !stream->getShort(mode) || !stream->getShort(pattern) ||
        !stream->getLong(width))
        return false;
    return !archive.hasError();
}

bool UPen::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    return stream != nullptr && colour.write(archive) && stream->putShort(mode) && stream->putShort(pattern) &&
           stream->putLong(width) && !archive.hasError();
}
