/*
 * Draws a view's name as static text in a font the label owns. The port's origin is moved to the
 * frame first, so the frame size serves as the text rectangle.
 */
#include "framework/ui/views/label.h"

#include "framework/core/class_registry.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"

CM_DEFINE_CLASS(ULabel, 0);

ULabel::ULabel() : UDecor(URect(), nullptr), alignment_(0) {}

ULabel::ULabel(const URect& frame, const char* text, int alignment)
    : UDecor(frame, text), font_(control_scheme().font(1)), alignment_(alignment)
{
    font_.setColor(control_scheme().colour(13));
}

ULabel::ULabel(const ULabel& other) = default;

ULabel::~ULabel() = default;

bool ULabel::drawContent(const URect&)
{
    UDrawPort port(this);
    port.setOriginToFrame();
    port.setFont(font_);
    port.drawStringInRect(getName().getText(), getFrameSize(), alignment_, 0);
    return true;
}

void ULabel::setName(const char* name)
{
    // The name is stored before the invalidation, since drawContent reads it back through
    // getName().
    UDecor::setName(name);
    invalidateAll();
}

void ULabel::setFont(const UFont& font)
{
    font_.assign(font);
}
