/*
 * Describes a fill and keeps the count of its pattern bitmap in balance. The other constructors,
 * save the copy constructor, end in the one that takes a colour, which sets the starting mode,
 * style and null pattern. Copying takes a further reference, the destructor gives one back, and
 * assignment leaves both steps to setPattern.
 */
#include "framework/ui/drawing/brush.h"

#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"

CM_DEFINE_CLASS(UBrush, 0);

namespace {
constexpr int16_t kMadeByConstructor = 1;
}

UBrush::UBrush() : UBrush(USystemColorTable::kWhite) {}

UBrush::UBrush(int index) : UBrush(UColor(index)) {}

UBrush::UBrush(const UColor& color) : mode(0), style(kMadeByConstructor), colour(color), pattern(nullptr) {}

UBrush::UBrush(UBitmap* pattern) : UBrush(USystemColorTable::kBlack)
{
    // The delegated constructor has already set the field to null, which setPattern needs because
    // it releases whatever the field holds.
    setPattern(pattern);
}

UBrush::UBrush(const UBrush& other)
    : CmObject(other), mode(other.mode), style(other.style), colour(other.colour), pattern(other.pattern)
{
    // The initialiser copied just the pointer; this reference is the one the new brush's
    // destructor gives back.
    if (pattern != nullptr)
        pattern->addRef();
}

UBrush::~UBrush()
{
    if (pattern != nullptr)
        pattern->release();
}

UBrush& UBrush::operator=(const UBrush& other) { return assign(other); }

UBrush& UBrush::assign(const UBrush& other)
{
    mode = other.mode;
    style = other.style;
    colour = other.colour;
    setPattern(other.pattern);
    return *this;
}

void UBrush::setColor(const UColor& color) { colour = color; }

void UBrush::setPattern(UBitmap* pattern)
{
    // Retained before the old one goes, so setting the same pattern again keeps it alive.
    if (pattern != nullptr)
        pattern->addRef();
    if (this->pattern != nullptr)
        this->pattern->release();
    this->pattern = pattern;
}

void UBrush::setMode(int16_t mode) { this->mode = mode; }
void UBrush::setStyle(int16_t style) { this->style = style; }

bool UBrush::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    // The short-circuit order is the stored order, so write must keep it.
    if (stream == nullptr || !colour.read(archive) || !stream->getShort(mode) || !stream->getShort(style))
        return false;
    return !archive.hasError();
}

bool UBrush::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    return stream != nullptr && colour.write(archive) && stream->putShort(mode) && stream->putShort(style) &&
           !archive.hasError();
}
