/*
 * Paints the view's name as wrapped text, laying it out anew on each drawContent call; with no
 * line breaks stored, a changed name, font or size needs only another paint.
 */
#include "framework/ui/views/text_view.h"

#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/views/text_layout.h"

namespace {

constexpr int kTextViewFace = 1;
constexpr int kTextViewSize = 12;  // points

}  // namespace

CM_DEFINE_CLASS(UTextView, 0);

// Alignment 0 has neither the left nor the right bit, so the layout centres the lines.
UTextView::UTextView() : UDecor(URect(), nullptr), alignment_(0) {}

UTextView::UTextView(const URect& frame, const char* text, int alignment)
    : UDecor(frame, text), font_(kTextViewFace, kTextViewSize, 0, 0), alignment_(alignment)
{
}

UTextView::UTextView(const UTextView& other) = default;

UTextView::~UTextView() = default;

bool UTextView::drawContent(const URect&)
{
    UDrawPort port(this);
    port.setFont(font_);
    UTextLayout::drawText(port, getName().getText(), getLocalBounds(), alignment_, font_, 0);
    return true;
}

void UTextView::setName(const char* name)
{
    UDecor::setName(name);
    invalidateAll();
}

void UTextView::setFont(const UFont& font)
{
    font_.assign(font);
}
