#include "framework/ui/views/frame.h"

#include "framework/core/class_registry.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"

namespace {

constexpr int32_t kFrameBorder = 2;     // pixels between the frame's edge and its content
constexpr int32_t kFrameTitleGap = 4;   // pixels below the title's text height

// The height of the title's text rectangle in the scheme's font 1, measured on the shared
// measuring device so that a frame in no window is laid out too.
int32_t frameTitleHeight(const char* title)
{
    URect box;
    UDrawDevice::textBounds(control_scheme().font(1), title, box);
    return box.height();
}

}  // namespace

CM_DEFINE_CLASS(UFrame, 0);

UFrame::UFrame() : style_(0) {}

UFrame::UFrame(const URect& frame, int style, const char* name)
    : UDecor(frame, name), style_(style)
{
    layout();
}

UFrame::UFrame(const UFrame& other) = default;

UFrame::~UFrame() = default;

void UFrame::layout()
{
    const int32_t w = getFrame().width();
    const int32_t h = getFrame().height();
    int32_t top = kFrameBorder;
    if (getName().length() > 0 && (style_ == UScheme::kGroupFrame || style_ == UScheme::kEtchedFrame))
        top = frameTitleHeight(getName().getText()) + kFrameTitleGap;
    setBounds(URect(kFrameBorder, top, w - kFrameBorder, h - kFrameBorder));
}

void UFrame::fitInnerSize(const URect& inner, bool redraw)
{
    layout();
    const int32_t dw = inner.width() - getBounds().width();
    const int32_t dh = inner.height() - getBounds().height();
    if (dw == 0 && dh == 0)
        return;
    URect grown(getFrame());
    grown.right += dw;
    grown.bottom += dh;
    setFrame(grown, redraw);
}

void UFrame::boundsFromFrame()
{
    layout();
}

void UFrame::setName(const char* name)
{
    UDecor::setName(name);
    layout();
}

bool UFrame::drawContent(const URect&)
{
    if (style_ < 0)
        return true;
    UDrawPort port(this);
    port.useFrameCoordinates();
    const char* title = getName().length() > 0 ? getName().getText() : nullptr;
    control_scheme().drawFrame(port, getFrameSize(), style_, title);
    return true;
}
