/*
 * Draws lines, areas, text and bitmaps on a device context that a subclass supplies. Setters only
 * note the wanted pen, brush, font and clip; before drawing, a select method compares them with
 * state_, the record of what the context already has, and sends just the differences. The main
 * select methods end in selectClip, whose answer decides whether to draw. The first object
 * replaced of each kind is remembered, and releaseObjects puts it back, so it has to run while the
 * context is still valid.
 */
#include "framework/ui/drawing/physical_draw_device.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/geometry/polygon.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/font.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/text.h"
#include "platform/win/painting/paint.h"

namespace gfx = plat::gfx;

namespace {

// Segments of up to this many points go to the context in one call.
constexpr int32_t kPolylineBatchPoints = 1024;
// Points of a polygon kept on the stack.
constexpr int32_t kPolygonStackPoints = 30;
constexpr uint32_t kWhiteValue = 0x00FFFFFF;

// Two points for each segment of one batched polyline call.
constexpr auto kSegmentCounts = [] {
    // The platform wants a point count for each line; 1024 points make at most 512 segments of two
    // points.
    std::array<uint32_t, kPolylineBatchPoints / 2> counts{};
    counts.fill(2);
    return counts;
}();

gfx::Rect toGfx(const URect& rect)
{
    return gfx::Rect{rect.left, rect.top, rect.right, rect.bottom};
}

gfx::Point toGfx(const UPoint& point)
{
    return gfx::Point{point.x, point.y};
}

// A mode that is neither merge nor not-xor copies; patternRopOf makes the same choice, so lines
// and fills agree.
gfx::Rop2 rop2Of(int16_t mode)
{
    switch (mode) {
    case UPen::kModeMerge:
        return gfx::Rop2::MergePen;
    case UPen::kModeNotXor:
        return gfx::Rop2::NotXorPen;
    default:
        return gfx::Rop2::CopyPen;
    }
}

// The ternary codes that paint the brush as the binary modes do: P, P or D, not (P xor D).
uint32_t patternRopOf(int16_t mode)
{
    switch (mode) {
    case UPen::kModeMerge:
        return 0x00FA0089;
    case UPen::kModeNotXor:
        return 0x00A50065;
    default:
        return gfx::rop::PatCopy;
    }
}

std::string_view textOf(const char* text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// What makes the platform font of a description: the name, or the bytes of a whole record.
std::string_view faceKeyOf(const UFont& font)
{
    const char* face = font.getFaceName();
    if (face == nullptr)
        return std::string_view();
    // A record may contain zero bytes, so its length is given instead of being searched for;
    // faceName must then point to at least that many bytes.
    if (font.getFaceCode() == UFont::kLogFontFace)
        return std::string_view(face, sizeof(gfx::FontDesc));
    return std::string_view(face);
}

// The far bound of dotted lines: the larger of the desktop's right and bottom edges (the
// screen's when there is no desktop).
int32_t dotBound()
{
    if (gDesktop != nullptr) {
        const URect& frame = gDesktop->getFrame();
        return std::max(frame.right, frame.bottom);
    }
    const gfx::DcId display = gfx::dc_display();
    const int32_t bound = std::max(gfx::dc_caps(display, gfx::Cap::HorzRes),
                                   gfx::dc_caps(display, gfx::Cap::VertRes));
    gfx::dc_delete(display);
    return bound;
}

// The first dot of a run that starts before 0: 0, or -1 for an odd start, so that the dots
// keep the parity of the start asked for.
int32_t firstDot(int32_t start)
{
    // Stepping by 2, a start of -7 becomes -1 and goes on with 1, 3, 5, while -8 becomes 0 and
    // goes on with 2, 4. The remainder of a negative odd number is -1, hence the test against 0
    // and not 1.
    if (start >= 0)
        return start;
    return (start % 2 != 0) ? -1 : 0;
}

}  // namespace

// Marks the settings as not known, so that the next select methods send them to the context again
// instead of trusting the record.
void UGdiState::reset()
{
    backColor = uint32_t(kUnknown);
    brushColor = uint32_t(kUnknown);
    penColor = uint32_t(kUnknown);
    penWidth = kUnknown;
    penStyle = kUnknown;
    rop2 = kUnknown;
    backMode = kUnknown;
    faceKind = kUnknown;
    face.clear();
    fontSize = kUnknown;
    fontStyle = kUnknown;
    textAlign = kUnknown;
    textColor = uint32_t(kUnknown);
    patternHandle = {};
    paletteRealized = 0;
    clip.set(-kUnknownClip, -kUnknownClip, kUnknownClip, kUnknownClip);
}

// Registered without factory: only its subclasses are made by name.
CM_DEFINE_CLASS_RECORD_(UPhysicalDrawDevice, 0, nullptr)
CmObject* UPhysicalDrawDevice::clone() const { return new (std::nothrow) UPhysicalDrawDevice(*this); }

UPhysicalDrawDevice::UPhysicalDrawDevice()
    : dc_{},
      owner_(nullptr),
      bound_(false),
      previousDevice_(nullptr),
      position_(0, 0),
      clip_(-kClipLimit, -kClipLimit, kClipLimit, kClipLimit),
      brush_(USystemColorTable::kWhite),
      pen_(USystemColorTable::kBlack),
      savedBrush_{},
      savedPen_{},
      savedFont_{},
      savedPalette_{},
      createdBrush_{},
      createdPen_{},
      createdFont_{}
{
}

UPhysicalDrawDevice::UPhysicalDrawDevice(const UPhysicalDrawDevice& other)
    : UPhysicalDrawDevice()
{
    // The context handle is shared, but the created and saved objects and the record are not: the
    // copy starts with none and selects its own objects when it first draws. It is not bound to
    // the owner either, so it has no registration to give back.
    dc_ = other.dc_;
    owner_ = other.owner_;
    position_ = other.position_;
    clip_ = other.clip_;
    brush_.assign(other.brush_);
    pen_.assign(other.pen_);
    font_.assign(other.font_);
}

UPhysicalDrawDevice::~UPhysicalDrawDevice()
{
    // The subclasses release before they give the context back; this only catches a device
    // that was never given to one.
    releaseObjects();
}

void UPhysicalDrawDevice::setHDC(gfx::DcId dc)
{
    // The old context must get its objects back before its handle is replaced. The same call
    // clears the record, which would not be true of the new context.
    releaseObjects();
    dc_ = dc;
}

void UPhysicalDrawDevice::bindToOwner()
{
    if (owner_ == nullptr)
        return;
    // The device bound before is remembered, so that nested devices on one view can hand the
    // registration back in turn.
    previousDevice_ = owner_->boundDrawDevice();
    owner_->bindDrawDevice(this);
    bound_ = true;
}

void UPhysicalDrawDevice::unbindFromOwner()
{
    // The earlier device returns only if this one is still bound; a device bound since then keeps
    // its place.
    if (bound_ && owner_ != nullptr && owner_->boundDrawDevice() == this)
        owner_->bindDrawDevice(previousDevice_);
    bound_ = false;
}

// ---- selection

void UPhysicalDrawDevice::reset()
{
    brush_.setColor(UColor(USystemColorTable::kWhite));
    brush_.setMode(UPen::kModeCopy);
    brush_.setStyle(0);
    brush_.setPattern(nullptr);
    pen_.setColor(UColor(USystemColorTable::kBlack));
    pen_.setMode(UPen::kModeCopy);
    pen_.setPattern(0);
    pen_.setWidth(1);
    clip_.set(-kClipLimit, -kClipLimit, kClipLimit, kClipLimit);
    font_.setFaceName(0, font_.getFaceName());
    // The created pen, brush and font stay in the context. Only the record of them goes, so the
    // next selection makes new ones and replaceSelected deletes the old.
    state_.reset();
}

// For use after something outside the device may have changed the context's clip: selectClip then
// sees a difference and selects clip_ again.
void UPhysicalDrawDevice::forgetSelectedClip()
{
    state_.clip.set(-UGdiState::kUnknownClip, -UGdiState::kUnknownClip, UGdiState::kUnknownClip,
                    UGdiState::kUnknownClip);
}

void UPhysicalDrawDevice::replaceSelected(gfx::GdiId object, gfx::GdiId& created,
                                          gfx::GdiId& saved)
{
    // With original pen A and then own pens B and C, saved stays A, B is deleted when C comes in,
    // and created ends as C. The new object goes in before the old one is deleted, since the
    // platform does not delete a selected pen or brush properly.
    const gfx::GdiId replaced = gfx::select(dc_, object);
    if (!saved)
        saved = replaced;
    if (created && created != object)
        gfx::object_delete(created);
    created = object;
}

void UPhysicalDrawDevice::selectRop2(int16_t mode)
{
    // Pen and brush share the context's single drawing mode, so each selection sets its own; the
    // call is spared when the mode is already right.
    const int16_t rop = int16_t(rop2Of(mode));
    if (state_.rop2 != rop) {
        gfx::set_rop2(dc_, gfx::Rop2(rop));
        state_.rop2 = rop;
    }
}

void UPhysicalDrawDevice::selectBackMode(int16_t mode)
{
    // Lines and text share this setting too: selectPen asks for opaque, selectFont for what the
    // font says.
    if (state_.backMode != mode) {
        gfx::set_bk_mode(dc_, gfx::BkMode(mode));
        state_.backMode = mode;
    }
}

void UPhysicalDrawDevice::realizePalette()
{
    if (state_.paletteRealized != 0)
        return;
    // Noted before the outcome is known, so a context without a usable palette is not asked again
    // for each drawing call.
    state_.paletteRealized = 1;
    UPalette* palette = dc_ ? displayPalette() : nullptr;
    const gfx::GdiId handle = palette != nullptr ? palette->getHandle() : gfx::GdiId{};
    if (!handle)
        return;
    const gfx::GdiId replaced = gfx::select_palette(dc_, handle, true);
    // Only the first palette replaced is the context's own; a later one would be the display
    // palette selected here earlier.
    if (!savedPalette_)
        savedPalette_ = replaced;
    gfx::realize_palette(dc_);
}

bool UPhysicalDrawDevice::selectClip()
{
    if (!dc_)
        return false;
    // The context takes a copy of the region, so the region can be deleted at once. The record
    // changes only when a region could be made, and the comparison at the end relies on that.
    if (state_.clip != clip_) {
        const gfx::GdiId region = gfx::rgn_rect(toGfx(clip_));
        if (region) {
            gfx::select_clip_rgn(dc_, region);
            gfx::object_delete(region);
            state_.clip = clip_;
        }
    }
    // A clip that could not be selected draws nothing rather than past it.
    return state_.clip == clip_ && !state_.clip.isEmpty();
}

bool UPhysicalDrawDevice::selectPen()
{
    if (!dc_)
        return false;
    const uint32_t color = pen_.getColor().toColorRef();
    const int16_t style =
        int16_t(pen_.getPattern() != 0 ? gfx::PenStyle::Dot : gfx::PenStyle::Solid);
    const int32_t width = pen_.getWidth();
    // The values are recorded only when the pen was made; after a failure the previous pen stays
    // selected and the next call tries again.
    if (state_.penColor != color || state_.penWidth != width || state_.penStyle != style) {
        const gfx::GdiId pen = gfx::pen_create(gfx::PenStyle(style), width, color);
        if (pen) {
            replaceSelected(pen, createdPen_, savedPen_);
            state_.penColor = color;
            state_.penWidth = width;
            state_.penStyle = style;
        }
    }
    selectBackMode(int16_t(gfx::BkMode::Opaque));
    selectRop2(pen_.getMode());
    realizePalette();
    // The answer speaks for the context and the clip only, not for whether a new pen could be
    // made.
    return selectClip();
}

void UPhysicalDrawDevice::selectBrushColor()
{
    const uint32_t color = brush_.getColor().toColorRef();
    if (state_.brushColor != color || !createdBrush_) {
        const gfx::GdiId brush = gfx::brush_solid(color);
        if (brush) {
            replaceSelected(brush, createdBrush_, savedBrush_);
            state_.brushColor = color;
        }
    }
}

// Leaves drawing mode and pattern alone, for a fill that depends on neither.
bool UPhysicalDrawDevice::selectFillColor()
{
    if (!dc_)
        return false;
    selectBrushColor();
    realizePalette();
    return selectClip();
}

bool UPhysicalDrawDevice::selectBrush()
{
    if (!dc_)
        return false;
    selectBrushColor();
    selectRop2(brush_.getMode());
    UBitmap* pattern = brush_.getPattern();
    // The pattern is not selected into this context; its handle is only noted here for fillRect,
    // which lays the tiles.
    state_.patternHandle = pattern != nullptr ? pattern->getHandle() : gfx::GdiId{};
    realizePalette();
    return selectClip();
}

// The mode does not matter here, because the bitmap applies it when it draws itself; the context
// needs only palette and clip.
bool UPhysicalDrawDevice::selectForBitmap(int32_t)
{
    if (!dc_)
        return false;
    realizePalette();
    return selectClip();
}

bool UPhysicalDrawDevice::selectFont()
{
    if (!dc_)
        return false;
    const uint32_t text = font_.getColor().toColorRef();
    if (state_.textColor != text) {
        gfx::set_text_color(dc_, text);
        state_.textColor = text;
    }
    // Text takes its background from the brush, so a change of fill colour also changes what
    // opaque text is painted on.
    const uint32_t back = brush_.getColor().toColorRef();
    if (state_.backColor != back) {
        gfx::set_bk_color(dc_, back);
        state_.backColor = back;
    }
    selectBackMode(int16_t(font_.getBackgroundMode() == UFont::kOpaque ? gfx::BkMode::Opaque
                                                                       : gfx::BkMode::Transparent));
    // Without a face name the context keeps the font it has, and text is still drawn and measured
    // with that.
    if (font_.getFaceName() != nullptr) {
        const std::string_view face = faceKeyOf(font_);
        // Faces are compared by content and the record keeps a copy, because the description does
        // not own the name and the caller may reuse the same memory for another one.
        if (state_.face != face || state_.faceKind != font_.getFaceCode() ||
            state_.fontSize != font_.getSize() || state_.fontStyle != font_.getStyle()) {
            const gfx::GdiId font = font_.createFont();
            if (font) {
                replaceSelected(font, createdFont_, savedFont_);
                state_.face.assign(face);
                state_.faceKind = font_.getFaceCode();
                state_.fontSize = font_.getSize();
                state_.fontStyle = font_.getStyle();
            }
        }
    }
    if (state_.textAlign != int16_t(gfx::ta::Bottom)) {
        gfx::set_text_align(dc_, gfx::ta::Bottom);
        state_.textAlign = int16_t(gfx::ta::Bottom);
    }
    realizePalette();
    return selectClip();
}

void UPhysicalDrawDevice::releaseObjects()
{
    const std::pair<gfx::GdiId*, gfx::GdiId*> kinds[] = {
        {&savedBrush_, &createdBrush_}, {&savedPen_, &createdPen_}, {&savedFont_, &createdFont_}};
    // Each original goes back in before the device's own object is deleted, so that nothing is
    // deleted while selected. All handles end empty, which makes a second call harmless; subclass
    // and base destructors both call this.
    for (const auto& [saved, created] : kinds) {
        if (*saved && dc_)
            gfx::select(dc_, *saved);
        if (*created)
            gfx::object_delete(*created);
        *saved = {};
        *created = {};
    }
    // The colour space's palette is not left in a context that outlives the device.
    if (savedPalette_ && dc_)
        gfx::select_palette(dc_, savedPalette_, true);
    savedPalette_ = {};
    state_.reset();
}

// ---- lines

void UPhysicalDrawDevice::segment(const UPoint& from, const UPoint& to)
{
    // The platform's line leaves out its end point, and the callers that want that pixel must ask
    // for one more.
    gfx::move_to(dc_, toGfx(from));
    gfx::line_to(dc_, toGfx(to));
}

bool UPhysicalDrawDevice::solidLine(UPoint from, UPoint to)
{
    const bool vertical = from.x == to.x;
    if (vertical || from.y == to.y) {
        // Along one axis: the other coordinate must lie in the limits, the run is cut to
        // them, drawn from its smaller end, and a thin pen's far end pixel is painted too.
        int32_t& fixed = vertical ? to.x : to.y;
        int32_t& start = vertical ? from.y : from.x;
        int32_t& end = vertical ? to.y : to.x;
        // From here the references change the method's own copies of the points, not the caller's.
        if (fixed < -kClipLimit || fixed > kClipLimit)
            return false;
        if (start < -kClipLimit) {
            if (end < -kClipLimit)
                return false;
            start = -kClipLimit;
        } else if (start > kClipLimit) {
            if (end > kClipLimit)
                return false;
            start = kClipLimit;
        }
        // Both ends beyond the same limit have already been turned away, so this clamp cannot pull
        // in a run that lies wholly outside.
        end = std::clamp(end, -kClipLimit, kClipLimit);
        // A thin line from 10, 5 to 4, 5 is turned into 4, 5 to 11, 5 and paints the seven pixels
        // 4 to 10. The fixed start side also makes both directions paint the same pixels.
        if (start > end)
            std::swap(start, end);
        // This is the width that selectPen recorded for the selected pen, so the pen must be
        // selected before this method runs.
        if (state_.penWidth == 1)
            ++end;
        if (vertical)
            from.x = to.x;
        else
            from.y = to.y;
        segment(from, to);
        return true;
    }
    // Starting from the left end makes a slanted line cover the same pixels whichever end is named
    // first, which a not-xor pen needs to take the line back.
    if (from.x > to.x)
        std::swap(from, to);
    const URect square(0, 0, kLineSquare, kLineSquare);
    // Only the part inside the square from 0 to kLineSquare is drawn; a slanted line wholly
    // outside it is not drawn at all.
    if (!square.clipSegment(from, to))
        return false;
    segment(from, to);
    return true;
}

void UPhysicalDrawDevice::dottedLine(UPoint from, UPoint to)
{
    const int32_t bound = dotBound();
    const uint32_t color = pen_.getColor().toColorRef();
    // Each dot is a single pixel in the pen's colour, whatever the pen's width.
    auto dot = [&](int64_t x, int64_t y) {
        gfx::set_pixel(dc_, gfx::Point{int32_t(x), int32_t(y)}, color);
    };
    const bool vertical = from.x == to.x;
    if (vertical || from.y == to.y) {
        const int32_t fixed = vertical ? from.x : from.y;
        int32_t low = vertical ? std::min(from.y, to.y) : std::min(from.x, to.x);
        int32_t high = vertical ? std::max(from.y, to.y) : std::max(from.x, to.x);
        if (fixed < 0 || fixed > bound || high < 0 || low > bound)
            return;
        low = firstDot(low);
        high = std::min(high, bound);
        // A run from 3 to 9 gives dots at 3, 5, 7 and 9. The 64-bit counter cannot wrap when the
        // end is close to the largest 32-bit value.
        for (int64_t at = low; at <= high; at += 2) {
            if (vertical)
                dot(fixed, at);
            else
                dot(at, fixed);
        }
        return;
    }
    // The line's own slope and intercept; the clipped ends give the run.
    const double slope = (double(to.y) - from.y) / (double(to.x) - from.x);
    // The division is defined because vertical lines have returned above. Both values are taken
    // before clipping moves the ends to whole pixels, which would tilt the line slightly.
    const double intercept = from.y - from.x * slope;
    const URect square(0, 0, bound, bound);
    if (!square.clipSegment(from, to))
        return;
    // The walk follows the longer axis so that the dots stay evenly spaced. From 0, 0 to 4, 8 the
    // slope is 2, so y runs 0, 2, 4, 6, 8 and x comes out as 0, 1, 2, 3, 4.
    if (std::fabs(slope) > 1.0) {
        for (int64_t y = std::min(from.y, to.y); y <= std::max(from.y, to.y); y += 2)
            dot(int64_t(std::trunc((double(y) - intercept) / slope)), y);
    } else {
        for (int64_t x = std::min(from.x, to.x); x <= std::max(from.x, to.x); x += 2)
            dot(x, int64_t(std::trunc(double(x) * slope + intercept)));
    }
}

void UPhysicalDrawDevice::lineTo(const UPoint& point)
{
    if (selectPen()) {
        if (pen_.getPattern() != 0)
            dottedLine(position_, point);
        else
            solidLine(position_, point);
    }
    // Whatever was drawn, the next line starts here, as a chain of lines expects.
    position_ = point;
}

void UPhysicalDrawDevice::moveTo(const UPoint& point)
{
    position_ = point;
}

void UPhysicalDrawDevice::moveBy(const UPoint& distance)
{
    position_ += distance;
}

void UPhysicalDrawDevice::polyline(int32_t* coordinates, int32_t count)
{
    if (!selectPen() || coordinates == nullptr || count < 4)
        return;
    // count is the number of integers, four for each separate segment: 10 integers give two
    // segments and the last two are ignored.
    const int32_t segments = count / 4;
    // Below 1024 points the stack array is large enough and one call draws everything; longer
    // lists go segment by segment and need no buffer.
    if (count / 2 < kPolylineBatchPoints) {
        std::array<gfx::Point, kPolylineBatchPoints> points;
        for (int32_t i = 0; i < segments * 2; ++i)
            points[size_t(i)] = gfx::Point{coordinates[2 * i], coordinates[2 * i + 1]};
        gfx::poly_polyline(dc_, std::span<const gfx::Point>(points.data(), size_t(segments) * 2),
                           std::span<const uint32_t>(kSegmentCounts.data(), size_t(segments)));
        return;
    }
    for (int32_t i = 0; i < segments; ++i) {
        const int32_t* at = coordinates + 4 * i;
        segment(UPoint(at[0], at[1]), UPoint(at[2], at[3]));
    }
}

void UPhysicalDrawDevice::framePolygon(const UPolygon& polygon)
{
    const int32_t points = polygon.pointCount();
    if (points == 0 || !selectPen())
        return;
    // The outline is not closed here: it closes only if the last point repeats the first. The
    // current position ends at the last point.
    moveTo(polygon.pointAt(0));
    for (int32_t i = 1; i < points; ++i)
        lineTo(polygon.pointAt(i));
}

// ---- areas

void UPhysicalDrawDevice::frameRect(const URect& rect)
{
    if (rect.isEmpty() || !selectPen())
        return;
    const int32_t left = std::max(rect.left, -kRectLimit);
    // The right and bottom edges are outside the rectangle, so 10, 10, 20, 15 is outlined through
    // columns 10 and 19 and rows 10 and 14.
    const int32_t right = rect.right < kRectLimit + 1 ? rect.right - 1 : kRectLimit;
    const int32_t top = rect.top;
    const int32_t bottom = rect.bottom - 1;
    gfx::move_to(dc_, gfx::Point{left, top});
    // A rectangle one pixel wide or high is one line: going round it would paint its inner
    // pixels twice, which a not-xor pen takes back.
    if (right <= left) {
        // One further than the last row, because the platform leaves out the end point.
        gfx::line_to(dc_, gfx::Point{left, bottom + 1});
        return;
    }
    if (bottom <= top) {
        gfx::line_to(dc_, gfx::Point{right + 1, top});
        return;
    }
    // Each side leaves out its last pixel, which is the first of the next side, so every corner is
    // painted once and a not-xor pen can take the frame back.
    gfx::line_to(dc_, gfx::Point{right, top});
    gfx::line_to(dc_, gfx::Point{right, bottom});
    gfx::line_to(dc_, gfx::Point{left, bottom});
    gfx::line_to(dc_, gfx::Point{left, top});
}

void UPhysicalDrawDevice::paintSolid(const URect& rect)
{
    // The brush by its mode: the platform's rectangle fill would copy it whatever the mode,
    // and invertRect would paint black instead of inverting.
    gfx::pat_blt(dc_, rect.left, rect.top, rect.width(), rect.height(),
                 patternRopOf(brush_.getMode()));
}

void UPhysicalDrawDevice::fillRect(const URect& rect)
{
    if (rect.isEmpty() || !selectBrush())
        return;
    URect target(rect);
    // Cutting to the clip first keeps the tile loops as short as the visible part, however large
    // the rectangle is.
    if (!target.intersectWith(state_.clip))
        return;
    const gfx::GdiId pattern = state_.patternHandle;
    if (!pattern) {
        paintSolid(target);
        return;
    }
    const gfx::Size size = gfx::bitmap_size(pattern);
    // The size is divided by and used as the loop step below, so it must be positive.
    if (size.cx <= 0 || size.cy <= 0)
        return;
    const gfx::DcId memory = gfx::dc_memory(dc_);
    // A bitmap can be in only one memory context at a time; if the pattern cannot be selected,
    // nothing is painted.
    const gfx::GdiId before = memory ? gfx::select(memory, pattern) : gfx::GdiId{};
    if (before) {
        // Whole tiles laid from the rectangle's corner, each cut to the part of the rectangle
        // that the clip shows; tiles wholly outside it are skipped.
        const int64_t firstY = rect.top + int64_t(target.top - rect.top) / size.cy * size.cy;
        // With the rectangle's left at 10, tiles 8 wide and the visible part starting at 30, the
        // first tile lies at 10 + 20 / 8 * 8 = 26. It is cut to start at 30 and read from its own
        // column 4.
        const int64_t firstX = rect.left + int64_t(target.left - rect.left) / size.cx * size.cx;
        for (int64_t y = firstY; y < target.bottom; y += size.cy) {
            for (int64_t x = firstX; x < target.right; x += size.cx) {
                URect tile(int32_t(x), int32_t(y), int32_t(std::min<int64_t>(x + size.cx, target.right)),
                           int32_t(std::min<int64_t>(y + size.cy, target.bottom)));
                tile.left = std::max(tile.left, target.left);
                tile.top = std::max(tile.top, target.top);
                gfx::bit_blt(dc_, tile.left, tile.top, tile.width(), tile.height(), memory,
                             int32_t(tile.left - x), int32_t(tile.top - y), gfx::rop::SrcCopy);
            }
        }
        // The pattern leaves the memory context before that is deleted, so that it is free to be
        // selected elsewhere.
        gfx::select(memory, before);
    }
    if (memory)
        gfx::dc_delete(memory);
}

void UPhysicalDrawDevice::invertRect(const URect& rect)
{
    // Not-xor with black turns each pixel into its complement: red 0x0000FF becomes 0xFFFF00, and
    // a second call restores it. The brush keeps this mode and colour afterwards, so a later fill
    // has to set its own.
    brush_.setMode(UPen::kModeNotXor);
    brush_.setColor(UColor(USystemColorTable::kBlack));
    fillRect(rect);
}

void UPhysicalDrawDevice::paintRect(const URect& rect)
{
    // Unlike fillRect, this paints the plain brush colour even when the brush has a pattern, and
    // leaves the cutting to the context's clip.
    if (!selectBrush())
        return;
    paintSolid(rect);
}

void UPhysicalDrawDevice::eraseRect(const URect& rect)
{
    if (!selectFillColor())
        return;
    // The white brush is handed to the fill directly and never selected, so it can be deleted
    // right after, and the device's own brush stays as it was.
    const gfx::GdiId white = gfx::brush_solid(kWhiteValue);
    if (!white)
        return;
    gfx::fill_rect(dc_, toGfx(rect), white);
    gfx::object_delete(white);
}

void UPhysicalDrawDevice::frameOval(const URect& rect)
{
    if (!selectPen())
        return;
    // Start and end on the same radial: the whole outline, nothing filled.
    gfx::arc(dc_, toGfx(rect), gfx::Point{0, 0}, gfx::Point{0, 0});
}

void UPhysicalDrawDevice::fillPolygon(const UPolygon& polygon)
{
    if (!selectBrush())
        return;
    const int32_t count = polygon.pointCount();
    const int32_t* coordinates = polygon.coordinates();
    if (coordinates == nullptr || count == 0)
        return;
    // One coordinate beyond the limit drops the whole polygon; since this comes before the
    // drawing, no partial figure appears.
    for (int32_t i = 0; i < count * 2; ++i) {
        if (coordinates[i] < -kPolygonLimit || coordinates[i] > kPolygonLimit)
            return;
    }
    std::array<gfx::Point, kPolygonStackPoints> onStack;
    std::vector<gfx::Point> allocated;
    gfx::Point* points = onStack.data();
    // Up to 30 points need no allocation; beyond that the vector owns the memory until the method
    // returns.
    if (count > kPolygonStackPoints) {
        allocated.resize(size_t(count));
        points = allocated.data();
    }
    for (int32_t i = 0; i < count; ++i)
        points[i] = gfx::Point{coordinates[2 * i], coordinates[2 * i + 1]};

    // The outline in the fill's colour, so that the figure is filled outline included.
    const UColor penColor(pen_.getColor());
    setPen(UPen(brush_.getColor()));
    if (selectPen())
        gfx::polygon(dc_, std::span<const gfx::Point>(points, size_t(count)));
    setPen(UPen(penColor));
    selectPen();
}

// ---- settings

void UPhysicalDrawDevice::setPenColor(int32_t index)
{
    // Replaces the whole pen: mode, pattern and width go back to copy, solid and 1 along with the
    // new colour.
    pen_.assign(UPen(index));
}

void UPhysicalDrawDevice::setPen(const UPen& pen)
{
    pen_.assign(pen);
}

void UPhysicalDrawDevice::setFillColor(int32_t index)
{
    // Mode and pattern are set as well, so the next fill is a plain copy of the colour whatever
    // the brush was used for before, invertRect included.
    brush_.setColor(UColor(index));
    brush_.setMode(UPen::kModeCopy);
    brush_.setStyle(1);
    brush_.setPattern(nullptr);
}

void UPhysicalDrawDevice::setBrush(const UBrush& brush)
{
    brush_.assign(brush);
}

void UPhysicalDrawDevice::setFont(const UFont& font)
{
    // The copy holds the same face name pointer, so that text must stay alive for as long as the
    // device may select the font.
    font_.assign(font);
}

void UPhysicalDrawDevice::setClipRect(const URect& rect)
{
    clip_ = rect;
    // An inside-out rectangle becomes an empty one: left 20 and right 10 give 10 and 10.
    // selectClip then answers false and nothing is drawn.
    if (clip_.right < clip_.left)
        clip_.left = clip_.right;
    if (clip_.bottom < clip_.top)
        clip_.top = clip_.bottom;
}

void UPhysicalDrawDevice::getClipRect(URect& out)
{
    out = clip_;
}

// ---- text

void UPhysicalDrawDevice::drawString(const char* text, const UPoint& point)
{
    if (!selectFont())
        return;
    gfx::set_text_align(dc_, gfx::ta::Baseline);
    if (text == nullptr || point.x < -kTextLimit - 1 || point.x > kTextLimit)
        return;
    gfx::text_out(dc_, point.x, point.y, textOf(text));
}

void UPhysicalDrawDevice::drawStringInRect(const char* text, const URect& rect,
                                           int32_t alignment, int32_t margin)
{
    if (text == nullptr)
        return;
    UFontMetrics metrics;
    getFontMetrics(metrics);
    const int32_t width = stringWidth(text);
    UPoint at;
    // The low byte of the alignment chooses the horizontal place, the next byte the vertical one;
    // values not listed centre the text.
    switch (alignment & 0xFF) {
    case kAlignLeft:
        at.x = rect.left + margin;
        break;
    case kAlignRight:
        at.x = rect.right - width - margin;
        break;
    default:
        // Text 40 wide in a rectangle from 0 to 100 starts at 30; the margin plays no part when
        // centring.
        at.x = rect.left + (rect.width() - width) / 2;
        break;
    }
    switch (alignment & 0xFF00) {
    case kAlignTop:
        at.y = rect.top + metrics.ascent;
        break;
    case kAlignBottom:
        at.y = rect.bottom;
        break;
    default:
        // This is the baseline, not the top: in a rectangle from 0 to 20 with ascent 10 it lies at
        // 15, so the letters fill 5 to 15.
        at.y = rect.top + (rect.height() + metrics.ascent) / 2;
        break;
    }
    drawString(text, at);
}

void UPhysicalDrawDevice::drawChar(int32_t character, const UPoint& point)
{
    // The character is taken apart low byte first: 0x4241 becomes the text AB. The fifth byte
    // stays zero and ends the text, and a zero byte before it ends the text earlier.
    char bytes[5] = {};
    const uint32_t code = uint32_t(character);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((code >> (8 * i)) & 0xFF);
    drawString(bytes, point);
}

int32_t UPhysicalDrawDevice::stringWidth(const char* text)
{
    // Measured whatever the clip: selectFont's answer only says whether it could be drawn.
    selectFont();
    gfx::Size size{};
    // Without context or text, or when measuring fails, the width is 0, so callers can calculate
    // with it unchecked.
    if (!dc_ || text == nullptr || !gfx::text_extent(dc_, textOf(text), &size))
        return 0;
    return size.cx;
}

void UPhysicalDrawDevice::getStringRect(const char* text, URect& out)
{
    UFontMetrics metrics;
    getFontMetrics(metrics);
    // The rectangle starts at 0, 0 and its height comes from the font, so an empty text still has
    // the full line height.
    out.set(0, 0, stringWidth(text), metrics.height);
}

void UPhysicalDrawDevice::getFontMetrics(UFontMetrics& out)
{
    // Cleared first, so that a failure leaves zeros and not the caller's old values.
    out = UFontMetrics{};
    selectFont();
    gfx::TextMetrics metrics;
    if (!dc_ || !gfx::text_metrics(dc_, &metrics))
        return;
    out.height = metrics.height;
    // The space for accents is taken off the ascent but stays in the height: an ascent of 16 with
    // internal leading 3 is reported as 13. Vertical centring thus goes by the letters themselves.
    out.ascent = metrics.ascent - metrics.internal_leading;
    out.descent = metrics.descent;
    out.leading = metrics.external_leading;
}

// ---- bitmaps and scrolling

void UPhysicalDrawDevice::drawBitmap(UBitmap& bitmap, const URect& source,
                                     const URect& destination, int32_t mode)
{
    if (selectForBitmap(mode))
        bitmap.draw(*this, source, destination, int16_t(mode));
}

void UPhysicalDrawDevice::drawBitmapAt(UBitmap& bitmap, const UPoint& point, int32_t mode)
{
    const int32_t width = bitmap.getWidth();
    const int32_t height = bitmap.getHeight();
    // Source and destination have the same size, so the bitmap is drawn unscaled.
    drawBitmap(bitmap, URect(0, 0, width, height),
               URect(point.x, point.y, point.x + width, point.y + height), mode);
}

void UPhysicalDrawDevice::scrollRect(const URect& rect, const UPoint& distance)
{
    if (!dc_)
        return;
    plat::win::WinId window{};
    if (owner_ != nullptr) {
        // Without an owner, or when its window is not a UWindow, the handle stays empty: the
        // pixels still move, but no repainting is asked for.
        if (auto* owning = dynamic_cast<UWindow*>(owner_->getWindow()))
            window = owning->getHWND();
    }
    gfx::GdiId uncovered{};
    if (window) {
        // Pending painting is finished before the scroll; otherwise stale pixels would move away
        // while the area marked for repainting stayed where it was.
        plat::win::update_window(window);
        // Starts as an empty region, which the scroll then fills with the part that it uncovers.
        uncovered = gfx::rgn_rect(gfx::Rect{});
    }
    // The paint changed the context's clip; the device's own goes back in.
    if (window)
        forgetSelectedClip();
    if (selectClip()) {
        const gfx::Rect area = toGfx(rect);
        // The same rectangle serves as scrolled area and as clip, so pixels pushed past its edge
        // are dropped and nothing outside changes.
        gfx::scroll_dc(dc_, distance.x, distance.y, &area, &area, uncovered, nullptr);
        if (window && uncovered) {
            // The uncovered part is repainted at once and without erasing the background first.
            // The region still belongs to this method and is deleted below.
            plat::win::invalidate_rgn(window, uncovered, false);
            plat::win::update_window(window);
        }
    }
    if (uncovered)
        gfx::object_delete(uncovered);
}
