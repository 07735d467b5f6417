#pragma once
// Dialog templates in dialog units, and the mapping of dialog units to pixels.
//
// Payload:
//   u32 style, u32 extended style, i16 x, y, cx, cy (dialog units), u16 control count,
//   u16 reserved 0, menu (ref), window class (ref), title (text),
//   u16 font point size (0: no font of its own, the System font), u16 weight, u8 italic,
//   u8 character set, face (text);
//   then per control: u32 style, u32 extended style, i16 x, y, cx, cy, u16 id, u16 reserved 0,
//   class (ref), text (ref), u16 creation-data size + the bytes.
// A text is u16 length + CP1252 bytes; a ref is either u16 0xFFFF + u16 number or a text,
// the empty text meaning none.
//
// Dialog units: one horizontal unit is a quarter of the dialog font's base width, one vertical
// unit an eighth of its base height. The base units come from a fixed table per face and size
// (dialog_base_units), never from the glyphs of whatever font stands in for the named face,
// so a layout is the same on every machine.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

// Class numbers of the predefined control classes.
namespace ControlClass {
inline constexpr uint16_t Button = 0x80;
inline constexpr uint16_t Edit = 0x81;
inline constexpr uint16_t Static = 0x82;
inline constexpr uint16_t ListBox = 0x83;
inline constexpr uint16_t ScrollBar = 0x84;
inline constexpr uint16_t ComboBox = 0x85;
}  // namespace ControlClass

// The id of controls that need none (labels); any number of them may share it.
inline constexpr uint16_t kStaticControlId = 0xFFFF;

struct DialogControl {
    uint32_t style = 0;
    uint32_t ex_style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    uint16_t id = 0;
    ResName window_class;                  // ControlClass number or a class name ("ValueClass")
    ResName text;                          // a text, or a resource number (an icon's, a bitmap's)
    std::vector<uint8_t> creation_data;
};

struct DialogTemplate {
    uint32_t style = 0;
    uint32_t ex_style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    ResName menu;                          // empty: no menu
    ResName window_class;                  // empty: the dialog class
    std::string title;
    uint16_t point_size = 0;               // points; 0: no font of its own
    uint16_t weight = 0;
    bool italic = false;
    uint8_t charset = 0;
    std::string face;
    std::vector<DialogControl> controls;
};

std::optional<std::vector<uint8_t>> encode_dialog(const DialogTemplate& d);
std::optional<DialogTemplate> decode_dialog(std::span<const uint8_t> data);
std::optional<DialogTemplate> load_dialog(const Container& c, const ResName& name, uint16_t lang = kLanguageNeutral);

struct BaseUnits {
    int x;  // pixels per 4 horizontal dialog units
    int y;  // pixels per 8 vertical dialog units
    friend bool operator==(const BaseUnits&, const BaseUnits&) = default;
};

// Base units of a dialog font, from this table (faces without regard to case):
//   "MS Sans Serif", "Helv", "MS Shell Dlg"   8 pt -> 6 x 13
//   "System", or no face (point size 0)       any  -> 8 x 16
// Any other face or size scales the 8-point entry: x = 6 * pt / 8, y = 13 * pt / 8, rounded
// to the nearest pixel (halves up), and at least 1 x 1.
BaseUnits dialog_base_units(std::string_view face, int point_size);
inline BaseUnits dialog_base_units(const DialogTemplate& d) { return dialog_base_units(d.face, d.point_size); }

struct DialogRect {
    int32_t left, top, right, bottom;
    friend bool operator==(const DialogRect&, const DialogRect&) = default;
};

// Pixels of dialog units: x * base.x / 4 and y * base.y / 8, each coordinate rounded to the
// nearest pixel with halves away from zero.
int32_t dialog_x_to_pixels(int32_t x, BaseUnits base);
int32_t dialog_y_to_pixels(int32_t y, BaseUnits base);
DialogRect map_dialog_rect(DialogRect units, BaseUnits base);
// A control's or the dialog's rectangle (x, y, x + cx, y + cy) in pixels.
DialogRect control_rect_pixels(const DialogControl& c, BaseUnits base);
DialogRect dialog_rect_pixels(const DialogTemplate& d, BaseUnits base);

}  // namespace plat::res
