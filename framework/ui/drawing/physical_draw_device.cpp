#include "framework/ui/drawing/physical_draw_device.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/geometry/polygon.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/window.h"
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

gfx::Rect toGfx(const URect& rect)
{
    return gfx::Rect{rect.left, rect.top, rect.right, rect.bottom};
}

gfx::Point toGfx(const UPoint& point)
{
    return gfx::Point{point.x, point.y};
}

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
    if (font.getFaceCode() == UFont::kLogFontFace)
        return std::string_view(face, sizeof(gfx::FontDesc));
    return std::string_view(face);
}

}  // namespace

CM_DEFINE_CLASS(UPhysicalDrawDevice, 0);

UPhysicalDrawDevice::UPhysicalDrawDevice()
    : dc_{},
      owner_(nullptr),
      bound_(false),
      previousDevice_(nullptr),
      position_(0, 0),
      clip_(-kClipLimit, -kClipLimit, kClipLimit, kClipLimit),
      brush_(USystemColorTable::kWhite),
      pen_(USystemColorTable::kBlack),
      clipSelected_(false),
      penSelected_(false),
      selectedBrushColor_(gfx::kColorInvalid),
      selectedRop2_(0),
      fontSelected_(false),
      selectedFontSize_(0),
      selectedFontStyle_(0),
      selectedFaceCode_(0),
      selectedTextColor_(gfx::kColorInvalid),
      selectedBackColor_(gfx::kColorInvalid),
      selectedBackMode_(0),
      alignSelected_(false),
      paletteSelected_(false),
      createdPen_{},
      createdBrush_{},
      createdFont_{},
      previousPen_{},
      previousBrush_{},
      previousFont_{},
      previousPalette_{}
{
}

UPhysicalDrawDevice::UPhysicalDrawDevice(const UPhysicalDrawDevice& other)
    : UPhysicalDrawDevice()
{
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
    deselectObjects();
}

void UPhysicalDrawDevice::setHDC(gfx::DcId dc)
{
    deselectObjects();
    dc_ = dc;
}

void UPhysicalDrawDevice::bindToOwner()
{
    if (owner_ == nullptr)
        return;
    previousDevice_ = owner_->boundDrawDevice();
    owner_->bindDrawDevice(this);
    bound_ = true;
}

void UPhysicalDrawDevice::unbindFromOwner()
{
    if (bound_ && owner_ != nullptr && owner_->boundDrawDevice() == this)
        owner_->bindDrawDevice(previousDevice_);
    bound_ = false;
}

void UPhysicalDrawDevice::forgetSelection()
{
    clipSelected_ = false;
    penSelected_ = false;
    selectedBrushColor_ = gfx::kColorInvalid;
    selectedRop2_ = 0;
    fontSelected_ = false;
    selectedTextColor_ = gfx::kColorInvalid;
    selectedBackColor_ = gfx::kColorInvalid;
    selectedBackMode_ = 0;
    alignSelected_ = false;
}

void UPhysicalDrawDevice::resetState()
{
    brush_.setColor(UColor(USystemColorTable::kWhite));
    brush_.setMode(UPen::kModeCopy);
    brush_.setStyle(0);
    brush_.setPattern(nullptr);
    pen_.setColor(UColor(USystemColorTable::kBlack));
    pen_.setMode(UPen::kModeCopy);
    pen_.setDotted(0);
    pen_.setWidth(1);
    clip_.set(-kClipLimit, -kClipLimit, kClipLimit, kClipLimit);
    font_.setFaceName(0, font_.getFaceName());
    forgetSelection();
}

void UPhysicalDrawDevice::replaceSelected(gfx::GdiId object, gfx::GdiId& created,
                                          gfx::GdiId& previous)
{
    const gfx::GdiId replaced = gfx::select(dc_, object);
    if (!previous)
        previous = replaced;
    if (created && created != object)
        gfx::object_delete(created);
    created = object;
}

void UPhysicalDrawDevice::selectRop2(int16_t mode)
{
    const gfx::Rop2 rop = rop2Of(mode);
    if (selectedRop2_ != int32_t(rop)) {
        gfx::set_rop2(dc_, rop);
        selectedRop2_ = int32_t(rop);
    }
}

void UPhysicalDrawDevice::selectPalette()
{
    UPalette* palette = paletteSelected_ ? nullptr : displayPalette();
    if (palette == nullptr)
        return;
    const gfx::GdiId handle = palette->getHandle();
    if (!handle)
        return;
    const gfx::GdiId replaced = gfx::select_palette(dc_, handle, false);
    if (!previousPalette_)
        previousPalette_ = replaced;
    gfx::realize_palette(dc_);
    paletteSelected_ = true;
}

bool UPhysicalDrawDevice::selectClip()
{
    if (dc_ && (!clipSelected_ || selectedClip_ != clip_)) {
        const gfx::GdiId region = gfx::rgn_rect(toGfx(clip_));
        if (region) {
            gfx::select_clip_rgn(dc_, region);
            gfx::object_delete(region);
            selectedClip_ = clip_;
            clipSelected_ = true;
        }
    }
    return !clip_.isEmpty();
}

bool UPhysicalDrawDevice::selectPen()
{
    if (!dc_)
        return false;
    const bool dotted = pen_.getDotted() != 0;
    if (!penSelected_ || selectedPen_.getColor() != pen_.getColor() ||
        selectedPen_.getWidth() != pen_.getWidth() ||
        (selectedPen_.getDotted() != 0) != dotted) {
        const gfx::GdiId pen =
            gfx::pen_create(dotted ? gfx::PenStyle::Alternate : gfx::PenStyle::Solid,
                            pen_.getWidth(), pen_.getColor().toColorRef());
        if (pen) {
            replaceSelected(pen, createdPen_, previousPen_);
            selectedPen_.assign(pen_);
            penSelected_ = true;
        }
    }
    // The gaps of a dotted line keep what was there.
    if (dotted && selectedBackMode_ != int32_t(gfx::BkMode::Transparent)) {
        gfx::set_bk_mode(dc_, gfx::BkMode::Transparent);
        selectedBackMode_ = int32_t(gfx::BkMode::Transparent);
    }
    selectRop2(pen_.getMode());
    selectPalette();
    return selectClip();
}

bool UPhysicalDrawDevice::selectBrush()
{
    if (!dc_)
        return false;
    const gfx::ColorRef color = brush_.getColor().toColorRef();
    if (selectedBrushColor_ != color) {
        const gfx::GdiId brush = gfx::brush_solid(color);
        if (brush) {
            replaceSelected(brush, createdBrush_, previousBrush_);
            selectedBrushColor_ = color;
        }
    }
    selectRop2(brush_.getMode());
    selectPalette();
    return selectClip();
}

bool UPhysicalDrawDevice::selectFont()
{
    if (!dc_)
        return false;
    const gfx::ColorRef text = font_.getColor().toColorRef();
    if (selectedTextColor_ != text) {
        gfx::set_text_color(dc_, text);
        selectedTextColor_ = text;
    }
    const gfx::ColorRef back = brush_.getColor().toColorRef();
    if (selectedBackColor_ != back) {
        gfx::set_bk_color(dc_, back);
        selectedBackColor_ = back;
    }
    const gfx::BkMode mode = font_.getBackgroundMode() == UFont::kOpaque
                                 ? gfx::BkMode::Opaque
                                 : gfx::BkMode::Transparent;
    if (selectedBackMode_ != int32_t(mode)) {
        gfx::set_bk_mode(dc_, mode);
        selectedBackMode_ = int32_t(mode);
    }
    if (font_.getFaceName() != nullptr) {
        const std::string_view face = faceKeyOf(font_);
        if (!fontSelected_ || selectedFontSize_ != font_.getSize() ||
            selectedFontStyle_ != font_.getStyle() || selectedFaceCode_ != font_.getFaceCode() ||
            selectedFace_ != face) {
            const gfx::GdiId font = font_.createFont();
            if (font) {
                replaceSelected(font, createdFont_, previousFont_);
                fontSelected_ = true;
                selectedFontSize_ = font_.getSize();
                selectedFontStyle_ = font_.getStyle();
                selectedFaceCode_ = font_.getFaceCode();
                selectedFace_.assign(face);
            }
        }
    }
    if (!alignSelected_) {
        gfx::set_text_align(dc_, gfx::ta::Left | gfx::ta::Baseline | gfx::ta::NoUpdateCp);
        alignSelected_ = true;
    }
    selectPalette();
    return selectClip();
}

void UPhysicalDrawDevice::deselectObjects()
{
    if (dc_) {
        if (previousFont_)
            gfx::select(dc_, previousFont_);
        if (previousBrush_)
            gfx::select(dc_, previousBrush_);
        if (previousPen_)
            gfx::select(dc_, previousPen_);
        if (previousPalette_)
            gfx::select_palette(dc_, previousPalette_, false);
    }
    for (gfx::GdiId* created : {&createdFont_, &createdBrush_, &createdPen_}) {
        if (*created)
            gfx::object_delete(*created);
        *created = {};
    }
    previousFont_ = {};
    previousBrush_ = {};
    previousPen_ = {};
    previousPalette_ = {};
    paletteSelected_ = false;
    forgetSelection();
}

void UPhysicalDrawDevice::drawLine(const UPoint& from, const UPoint& to)
{
    gfx::move_to(dc_, toGfx(from));
    gfx::line_to(dc_, toGfx(to));
}

void UPhysicalDrawDevice::lineTo(const UPoint& point)
{
    if (selectPen())
        drawLine(position_, point);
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
    if (coordinates == nullptr || count < 4 || !selectPen())
        return;
    for (int32_t i = 0; i + 3 < count; i += 4)
        drawLine(UPoint(coordinates[i], coordinates[i + 1]),
                 UPoint(coordinates[i + 2], coordinates[i + 3]));
}

void UPhysicalDrawDevice::eraseRect(const URect& rect)
{
    if (rect.isEmpty() || !dc_ || !selectClip())
        return;
    gfx::fill_rect(dc_, toGfx(rect), gfx::stock(gfx::Stock::WhiteBrush));
}

void UPhysicalDrawDevice::frameRect(const URect& rect)
{
    if (rect.isEmpty() || !selectPen())
        return;
    const int32_t right = rect.right - 1;
    const int32_t bottom = rect.bottom - 1;
    const std::array<gfx::Point, 5> outline{gfx::Point{rect.left, rect.top},
                                            gfx::Point{right, rect.top},
                                            gfx::Point{right, bottom},
                                            gfx::Point{rect.left, bottom},
                                            gfx::Point{rect.left, rect.top}};
    gfx::move_to(dc_, outline[0]);
    // Every pixel of the outline is drawn once, so that not-xor outlines invert each pixel
    // once: a rectangle one pixel wide or high is a single line (its edges coincide), any
    // other closes on its first point, which the last line leaves out.
    if (rect.width() == 1)
        gfx::line_to(dc_, gfx::Point{rect.left, rect.bottom});
    else if (rect.height() == 1)
        gfx::line_to(dc_, gfx::Point{rect.right, rect.top});
    else
        gfx::polyline(dc_, outline);
}

void UPhysicalDrawDevice::paintSolid(const URect& rect)
{
    if (rect.isEmpty() || !selectBrush())
        return;
    gfx::pat_blt(dc_, rect.left, rect.top, rect.width(), rect.height(),
                 patternRopOf(brush_.getMode()));
}

void UPhysicalDrawDevice::fillRect(const URect& rect)
{
    UBitmap* pattern = brush_.getPattern();
    if (pattern == nullptr) {
        paintSolid(rect);
        return;
    }
    if (rect.isEmpty() || !dc_ || !selectClip())
        return;
    const int32_t width = pattern->getWidth();
    const int32_t height = pattern->getHeight();
    if (width <= 0 || height <= 0)
        return;
    // Whole tiles from the top-left corner while the tile's corner lies inside; tiles that
    // cannot reach the clip are skipped.
    const URect source(0, 0, width, height);
    for (int64_t y = rect.top; y < rect.bottom && y < clip_.bottom; y += height) {
        if (y + height <= clip_.top)
            continue;
        for (int64_t x = rect.left; x < rect.right && x < clip_.right; x += width) {
            if (x + width <= clip_.left)
                continue;
            const URect tile(int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height));
            pattern->draw(*this, source, tile, UBitmap::kModeOpaque);
        }
    }
}

void UPhysicalDrawDevice::fillRectNotXor(const URect& rect)
{
    brush_.setColor(UColor(USystemColorTable::kBlack));
    brush_.setMode(UPen::kModeNotXor);
    fillRect(rect);
}

void UPhysicalDrawDevice::frameOval(const URect& rect)
{
    if (rect.isEmpty() || !selectPen())
        return;
    // An arc whose start and end radials coincide is the whole outline, without fill.
    const gfx::Point corner{rect.right, rect.top + rect.height() / 2};
    gfx::arc(dc_, toGfx(rect), corner, corner);
}

void UPhysicalDrawDevice::paintRect(const URect& rect)
{
    paintSolid(rect);
}

void UPhysicalDrawDevice::framePolygon(const UPolygon& polygon)
{
    const int32_t points = polygon.pointCount();
    if (points == 0)
        return;
    moveTo(polygon.pointAt(0));
    for (int32_t i = 1; i < points; ++i)
        lineTo(polygon.pointAt(i));
}

void UPhysicalDrawDevice::fillPolygon(const UPolygon& polygon)
{
    const int32_t count = polygon.getCount();
    const int32_t* coordinates = polygon.coordinates();
    if (coordinates == nullptr || count < 2)
        return;
    for (int32_t i = 0; i < count; ++i) {
        if (coordinates[i] < -kPolygonLimit || coordinates[i] > kPolygonLimit)
            return;
    }
    const UColor penColor(pen_.getColor());
    // The outline in the fill's colour and mode, so that the figure is filled outline
    // included, each pixel once.
    pen_ = UPen(brush_.getColor());
    pen_.setMode(brush_.getMode());
    if (selectPen() && selectBrush()) {
        std::vector<gfx::Point> points;
        points.reserve(size_t(count / 2));
        for (int32_t i = 0; i + 1 < count; i += 2)
            points.push_back(gfx::Point{coordinates[i], coordinates[i + 1]});
        gfx::polygon(dc_, points);
    }
    pen_ = UPen(penColor);
}

void UPhysicalDrawDevice::setPenColor(int32_t index)
{
    pen_ = UPen(index);
}

void UPhysicalDrawDevice::setPen(const UPen& pen)
{
    pen_.assign(pen);
}

void UPhysicalDrawDevice::setFillColor(int32_t index)
{
    brush_.setColor(UColor(index));
    brush_.setMode(UPen::kModeCopy);
    brush_.setPattern(nullptr);
}

void UPhysicalDrawDevice::setBrush(const UBrush& brush)
{
    brush_.assign(brush);
}

void UPhysicalDrawDevice::setFont(const UFont& font)
{
    font_.assign(font);
}

void UPhysicalDrawDevice::drawString(const char* text, const UPoint& point)
{
    if (text == nullptr || point.x < -kTextLimit - 1 || point.x > kTextLimit || !selectFont())
        return;
    gfx::text_out(dc_, point.x, point.y, textOf(text));
}

void UPhysicalDrawDevice::drawStringInRect(const char* text, const URect& rect,
                                           int32_t alignment, int32_t margin)
{
    if (text == nullptr)
        return;
    const int32_t width = stringWidth(text);
    UFontMetrics metrics;
    getFontMetrics(metrics);
    UPoint at;
    switch (alignment & 0xFF) {
    case kAlignLeft:
        at.x = rect.left + margin;
        break;
    case kAlignRight:
        at.x = rect.right - width - margin;
        break;
    default:
        at.x = rect.left + (rect.right - rect.left - width) / 2;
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
        at.y = rect.top + (rect.bottom - rect.top + metrics.ascent) / 2;
        break;
    }
    drawString(text, at);
}

void UPhysicalDrawDevice::drawChar(int32_t character, const UPoint& point)
{
    char bytes[5] = {};
    const uint32_t code = uint32_t(character);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((code >> (8 * i)) & 0xFF);
    drawString(bytes, point);
}

int32_t UPhysicalDrawDevice::stringWidth(const char* text)
{
    if (text == nullptr || !dc_)
        return 0;
    selectFont();
    gfx::Size size{};
    if (!gfx::text_extent(dc_, textOf(text), &size))
        return 0;
    return size.cx;
}

void UPhysicalDrawDevice::stringRect(const char* text, URect& out)
{
    UFontMetrics metrics;
    getFontMetrics(metrics);
    out.set(0, 0, stringWidth(text), metrics.height);
}

void UPhysicalDrawDevice::getFontMetrics(UFontMetrics& out)
{
    out = UFontMetrics{};
    if (!dc_)
        return;
    selectFont();
    gfx::TextMetrics metrics;
    if (!gfx::text_metrics(dc_, &metrics))
        return;
    out.height = metrics.height;
    out.ascent = metrics.ascent - metrics.internal_leading;
    out.descent = metrics.descent;
    out.leading = metrics.external_leading;
}

void UPhysicalDrawDevice::drawBitmap(UBitmap& bitmap, const URect& source,
                                     const URect& destination, int32_t mode)
{
    if (!dc_ || !selectClip())
        return;
    bitmap.draw(*this, source, destination, int16_t(mode));
}

void UPhysicalDrawDevice::drawBitmapAt(UBitmap& bitmap, const UPoint& point, int32_t mode)
{
    const int32_t width = bitmap.getWidth();
    const int32_t height = bitmap.getHeight();
    drawBitmap(bitmap, URect(0, 0, width, height),
               URect(point.x, point.y, point.x + width, point.y + height), mode);
}

void UPhysicalDrawDevice::scrollRect(const URect& rect, const UPoint& distance)
{
    if (!dc_ || rect.isEmpty())
        return;
    plat::win::WinId window{};
    if (owner_ != nullptr) {
        if (auto* owning = dynamic_cast<UWindow*>(owner_->getWindow()))
            window = owning->getHWND();
    }
    if (window)
        plat::win::update_window(window);
    if (!selectClip())
        return;
    const gfx::Rect area = toGfx(rect);
    const gfx::GdiId uncovered = gfx::rgn_rect(gfx::Rect{});
    gfx::scroll_dc(dc_, distance.x, distance.y, &area, &area, uncovered, nullptr);
    if (window && uncovered) {
        plat::win::invalidate_rgn(window, uncovered, true);
        plat::win::update_window(window);
    }
    if (uncovered)
        gfx::object_delete(uncovered);
}

void UPhysicalDrawDevice::setClipRect(const URect& rect)
{
    clip_ = rect;
    if (clip_.right < clip_.left)
        clip_.left = clip_.right;
    if (clip_.bottom < clip_.top)
        clip_.top = clip_.bottom;
}

void UPhysicalDrawDevice::getClipRect(URect& out)
{
    out = clip_;
}
