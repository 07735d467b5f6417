#pragma once
// Codes of the drawing layer. They keep the classic numbers because callers store, compare
// and compute with them (raster codes, stock numbers, colour indices, format flags).
// Single values are enums; flags that combine are constants in small namespaces.

#include <cstdint>

namespace plat::gfx {

enum class ObjKind : int {
    None = 0,
    Pen = 1,
    Brush = 2,
    Dc = 3,
    Palette = 5,
    Font = 6,
    Bitmap = 7,
    Region = 8,
    MemDc = 10,
    Icon = 0x100, // icons and cursors are not drawing objects but share the handle table
};

enum class Stock : int {
    WhiteBrush = 0,
    LtGrayBrush = 1,
    GrayBrush = 2,
    DkGrayBrush = 3,
    BlackBrush = 4,
    NullBrush = 5,
    WhitePen = 6,
    BlackPen = 7,
    NullPen = 8,
    OemFixedFont = 10,
    AnsiFixedFont = 11,
    AnsiVarFont = 12,
    SystemFont = 13,
    DeviceDefaultFont = 14,
    DefaultPalette = 15,
    SystemFixedFont = 16,
    DefaultGuiFont = 17,
};

enum class PenStyle : int {
    Solid = 0,
    Dash = 1,       // 18 on, 6 off
    Dot = 2,        // 3 on, 3 off
    DashDot = 3,    // 9 on, 6 off, 3 on, 6 off
    DashDotDot = 4, // 9 on, 3 off, 3 on, 3 off, 3 on, 3 off
    Null = 5,
    InsideFrame = 6,
    Alternate = 8,  // every other pixel
};

enum class BrushStyle : int { Solid = 0, Null = 1, Hatched = 2, Pattern = 3 };

enum class HatchStyle : int {
    Horizontal = 0, // -----
    Vertical = 1,   // |||||
    FDiagonal = 2,  // \\\\\ (top left to bottom right)
    BDiagonal = 3,  // ///// (bottom left to top right)
    Cross = 4,      // +++++
    DiagCross = 5,  // xxxxx
};

enum class Rop2 : int {
    Black = 1,
    NotMergePen = 2,
    MaskNotPen = 3,
    NotCopyPen = 4,
    MaskPenNot = 5,
    Not = 6,
    XorPen = 7,
    NotMaskPen = 8,
    MaskPen = 9,
    NotXorPen = 10,
    Nop = 11,
    MergeNotPen = 12,
    CopyPen = 13,
    MergePenNot = 14,
    MergePen = 15,
    White = 16,
};

enum class BkMode : int { Transparent = 1, Opaque = 2 };
enum class FillMode : int { Alternate = 1, Winding = 2 };
enum class StretchMode : int { BlackOnWhite = 1, WhiteOnBlack = 2, ColorOnColor = 3, Halftone = 4 };
enum class ArcDirection : int { CounterClockwise = 1, Clockwise = 2 };
enum class DibUsage : int { RgbColors = 0, PalColors = 1 };

enum class RgnOp : int { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };
enum class RgnType : int { Error = 0, Null = 1, Simple = 2, Complex = 3 };

constexpr int kMapModeText = 1; // the only mapping mode: one logical unit is one pixel

// Ternary raster codes: the high word's low byte is the truth table over pattern, source
// and destination (bit index P*4 + S*2 + D); the low word is the classic operation code.
namespace rop {
constexpr uint32_t SrcCopy = 0x00CC0020;
constexpr uint32_t SrcPaint = 0x00EE0086;
constexpr uint32_t SrcAnd = 0x008800C6;
constexpr uint32_t SrcInvert = 0x00660046;
constexpr uint32_t SrcErase = 0x00440328;
constexpr uint32_t NotSrcCopy = 0x00330008;
constexpr uint32_t NotSrcErase = 0x001100A6;
constexpr uint32_t MergeCopy = 0x00C000CA;
constexpr uint32_t MergePaint = 0x00BB0226;
constexpr uint32_t PatCopy = 0x00F00021;
constexpr uint32_t PatPaint = 0x00FB0A09;
constexpr uint32_t PatInvert = 0x005A0049;
constexpr uint32_t DstInvert = 0x00550009;
constexpr uint32_t Blackness = 0x00000042;
constexpr uint32_t Whiteness = 0x00FF0062;
constexpr uint32_t SrcXnorDst = 0x00990066; // not (source xor destination)

constexpr uint8_t table_of(uint32_t code) { return uint8_t(code >> 16); }
constexpr bool uses_source(uint8_t t) { return ((t >> 2) & 0x33) != (t & 0x33); }
constexpr bool uses_pattern(uint8_t t) { return (t >> 4) != (t & 0x0F); }
} // namespace rop

// Device capability indices.
enum class Cap : int {
    DriverVersion = 0,
    Technology = 2,
    HorzSize = 4, // millimetres
    VertSize = 6,
    HorzRes = 8, // pixels
    VertRes = 10,
    BitsPixel = 12,
    Planes = 14,
    NumBrushes = 16,
    NumPens = 18,
    NumMarkers = 20,
    NumFonts = 22,
    NumColors = 24,
    PDeviceSize = 26,
    CurveCaps = 28,
    LineCaps = 30,
    PolygonalCaps = 32,
    TextCaps = 34,
    ClipCaps = 36,
    RasterCaps = 38,
    AspectX = 40,
    AspectY = 42,
    AspectXY = 44,
    LogPixelsX = 88,
    LogPixelsY = 90,
    SizePalette = 104,
    NumReserved = 106,
    ColorRes = 108,
    PhysicalWidth = 110,
    PhysicalHeight = 111,
    PhysicalOffsetX = 112,
    PhysicalOffsetY = 113,
    ScalingFactorX = 114,
    ScalingFactorY = 115,
    VRefresh = 116,
    DesktopVertRes = 117,
    DesktopHorzRes = 118,
    BltAlignment = 119,
};

namespace rc { // raster capability bits
constexpr int BitBlt = 0x0001;
constexpr int Bitmap64 = 0x0008;
constexpr int Version20Output = 0x0010;
constexpr int DiBitmap = 0x0080;
constexpr int Palette = 0x0100;
constexpr int DibToDev = 0x0200;
constexpr int StretchBlt = 0x0800;
constexpr int StretchDib = 0x2000;
} // namespace rc

// System colour indices, 0..30.
enum class SysColor : int {
    ScrollBar = 0,
    Background = 1,
    ActiveCaption = 2,
    InactiveCaption = 3,
    Menu = 4,
    Window = 5,
    WindowFrame = 6,
    MenuText = 7,
    WindowText = 8,
    CaptionText = 9,
    ActiveBorder = 10,
    InactiveBorder = 11,
    AppWorkspace = 12,
    Highlight = 13,
    HighlightText = 14,
    BtnFace = 15, // 3-D face
    BtnShadow = 16, // 3-D shadow
    GrayText = 17,
    BtnText = 18,
    InactiveCaptionText = 19,
    BtnHighlight = 20, // 3-D highlight
    DkShadow3D = 21,
    Light3D = 22,
    InfoText = 23,
    InfoBk = 24,
    HotLight = 26,
    GradientActiveCaption = 27,
    GradientInactiveCaption = 28,
    MenuHilight = 29,
    MenuBar = 30,
};
constexpr int kSysColorCount = 31;

namespace ta { // text alignment
constexpr uint32_t NoUpdateCp = 0;
constexpr uint32_t UpdateCp = 1;
constexpr uint32_t Left = 0;
constexpr uint32_t Right = 2;
constexpr uint32_t Center = 6;
constexpr uint32_t Top = 0;
constexpr uint32_t Bottom = 8;
constexpr uint32_t Baseline = 24;
constexpr uint32_t HorzMask = 6;
constexpr uint32_t VertMask = 24;
} // namespace ta

namespace eto { // extended text output options
constexpr uint32_t Opaque = 2;
constexpr uint32_t Clipped = 4;
} // namespace eto

namespace dt { // formatted text
constexpr uint32_t Top = 0x0;
constexpr uint32_t Left = 0x0;
constexpr uint32_t Center = 0x1;
constexpr uint32_t Right = 0x2;
constexpr uint32_t VCenter = 0x4;
constexpr uint32_t Bottom = 0x8;
constexpr uint32_t WordBreak = 0x10;
constexpr uint32_t SingleLine = 0x20;
constexpr uint32_t ExpandTabs = 0x40;
constexpr uint32_t TabStop = 0x80; // tab length in average characters in bits 8..15
constexpr uint32_t NoClip = 0x100;
constexpr uint32_t ExternalLeading = 0x200;
constexpr uint32_t CalcRect = 0x400;
constexpr uint32_t NoPrefix = 0x800;
constexpr uint32_t Internal = 0x1000;
constexpr uint32_t EditControl = 0x2000;
constexpr uint32_t PathEllipsis = 0x4000;
constexpr uint32_t EndEllipsis = 0x8000;
constexpr uint32_t ModifyString = 0x10000;
constexpr uint32_t RtlReading = 0x20000;
constexpr uint32_t WordEllipsis = 0x40000;
constexpr uint32_t HidePrefix = 0x100000;
constexpr uint32_t PrefixOnly = 0x200000;
} // namespace dt

namespace bdr { // edge kinds
constexpr uint32_t RaisedOuter = 0x1;
constexpr uint32_t SunkenOuter = 0x2;
constexpr uint32_t RaisedInner = 0x4;
constexpr uint32_t SunkenInner = 0x8;
constexpr uint32_t Raised = 0x5; // raised outer and inner
constexpr uint32_t Sunken = 0xA;
constexpr uint32_t Etched = 0x6; // sunken outer, raised inner
constexpr uint32_t Bump = 0x9;   // raised outer, sunken inner
} // namespace bdr

namespace bf { // edge border flags
constexpr uint32_t Left = 0x1;
constexpr uint32_t Top = 0x2;
constexpr uint32_t Right = 0x4;
constexpr uint32_t Bottom = 0x8;
constexpr uint32_t TopLeft = 0x3;
constexpr uint32_t BottomRight = 0xC;
constexpr uint32_t Rect = 0xF;
constexpr uint32_t Diagonal = 0x10;
constexpr uint32_t DiagonalEndTopRight = 0x16;
constexpr uint32_t DiagonalEndTopLeft = 0x13;
constexpr uint32_t DiagonalEndBottomLeft = 0x19;
constexpr uint32_t DiagonalEndBottomRight = 0x1C;
constexpr uint32_t Middle = 0x800;
constexpr uint32_t Soft = 0x1000;
constexpr uint32_t Adjust = 0x2000;
constexpr uint32_t Flat = 0x4000;
constexpr uint32_t Mono = 0x8000;
} // namespace bf

namespace di { // icon drawing
constexpr uint32_t Mask = 0x1;
constexpr uint32_t Image = 0x2;
constexpr uint32_t Normal = 0x3;
constexpr uint32_t DefaultSize = 0x8;
} // namespace di

namespace pc { // palette entry flags
constexpr uint8_t Reserved = 0x1;
constexpr uint8_t Explicit = 0x2;
constexpr uint8_t NoCollapse = 0x4;
} // namespace pc

namespace ff { // pitch and family byte of a font description
constexpr uint8_t DefaultPitch = 0x0;
constexpr uint8_t FixedPitch = 0x1;
constexpr uint8_t VariablePitch = 0x2;
constexpr uint8_t DontCare = 0x00;
constexpr uint8_t Roman = 0x10;
constexpr uint8_t Swiss = 0x20;
constexpr uint8_t Modern = 0x30;
constexpr uint8_t Script = 0x40;
constexpr uint8_t Decorative = 0x50;
} // namespace ff

namespace charset {
constexpr uint8_t Ansi = 0;
constexpr uint8_t Default = 1;
constexpr uint8_t Symbol = 2;
constexpr uint8_t ShiftJis = 128;
constexpr uint8_t Oem = 255;
} // namespace charset

namespace fonttype { // kinds reported by the font listing
constexpr uint32_t Raster = 0x1;
constexpr uint32_t Device = 0x2;
constexpr uint32_t TrueType = 0x4;
} // namespace fonttype

} // namespace plat::gfx
