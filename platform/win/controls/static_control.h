#pragma once
// The system's "STATIC" class: text (left, centred, right, simple, without word wrap), the
// plain container (a text static without text draws only its background; with
// Style::ClipChildren its children stay untouched), icons and bitmaps given by
// Stm::SetIcon / Stm::SetImage or named by the text it is created with (the resource of its
// creation's module, "#n" for number n, as dialog templates give them: loaded then, sized to
// the image unless Ss::CenterImage or Ss::RealSizeImage, and freed with the static unless a
// new image replaced it), filled rectangles, frames and etched lines, and owner-draw
// statics.
//
// A static is transparent to the mouse (Ht::Transparent, so clicks go to the window below)
// unless it has Ss::Notify; then it sends STN_CLICKED and STN_DBLCLK, and STN_ENABLE and
// STN_DISABLE when enabled or disabled. It asks its parent for its colours with
// WM_CTLCOLORSTATIC.

#include <cstdint>

namespace plat::win {

namespace Ss {
inline constexpr uint32_t Left = 0x00;
inline constexpr uint32_t Center = 0x01;
inline constexpr uint32_t Right = 0x02;
inline constexpr uint32_t Icon = 0x03;
inline constexpr uint32_t BlackRect = 0x04;
inline constexpr uint32_t GrayRect = 0x05;
inline constexpr uint32_t WhiteRect = 0x06;
inline constexpr uint32_t BlackFrame = 0x07;
inline constexpr uint32_t GrayFrame = 0x08;
inline constexpr uint32_t WhiteFrame = 0x09;
inline constexpr uint32_t UserItem = 0x0A;
inline constexpr uint32_t Simple = 0x0B;
inline constexpr uint32_t LeftNoWordWrap = 0x0C;
inline constexpr uint32_t OwnerDraw = 0x0D;
inline constexpr uint32_t Bitmap = 0x0E;
inline constexpr uint32_t EnhMetaFile = 0x0F;
inline constexpr uint32_t EtchedHorz = 0x10;
inline constexpr uint32_t EtchedVert = 0x11;
inline constexpr uint32_t EtchedFrame = 0x12;
inline constexpr uint32_t TypeMask = 0x1F;
inline constexpr uint32_t NoPrefix = 0x0080;
inline constexpr uint32_t Notify = 0x0100;
inline constexpr uint32_t CenterImage = 0x0200;
inline constexpr uint32_t RightJust = 0x0400;
inline constexpr uint32_t RealSizeImage = 0x0800;
inline constexpr uint32_t Sunken = 0x1000;
inline constexpr uint32_t EndEllipsis = 0x4000;
inline constexpr uint32_t PathEllipsis = 0x8000;
inline constexpr uint32_t WordEllipsis = 0xC000;
inline constexpr uint32_t EllipsisMask = 0xC000;
}  // namespace Ss

namespace Stm {
inline constexpr uint32_t SetIcon = 0x0170;   // wp: icon; answers the previous one
inline constexpr uint32_t GetIcon = 0x0171;
inline constexpr uint32_t SetImage = 0x0172;  // wp: Image:: kind, lp: handle
inline constexpr uint32_t GetImage = 0x0173;
}  // namespace Stm

namespace Stn {
inline constexpr uint16_t Clicked = 0;
inline constexpr uint16_t DblClk = 1;
inline constexpr uint16_t Enable = 2;
inline constexpr uint16_t Disable = 3;
}  // namespace Stn

// Kinds of images of Stm::SetImage.
namespace Image {
inline constexpr uintptr_t Bitmap = 0;
inline constexpr uintptr_t Icon = 1;
inline constexpr uintptr_t Cursor = 2;
inline constexpr uintptr_t EnhMetaFile = 3;
}  // namespace Image

inline constexpr const char* kStaticClass = "STATIC";

// Registers the class (done when the library loads; repeated calls are harmless).
void register_static_class();

}  // namespace plat::win
