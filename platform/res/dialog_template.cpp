/*
 * Converts dialog templates between their byte payload and DialogTemplate, and turns dialog units
 * into pixels. The payload carries no field tags, so encode_dialog and decode_dialog must handle
 * the same fields in the same order, and a change to one needs the same change in the other. The
 * pixel functions do not touch the codec: a caller gets base units from dialog_base_units and
 * passes them to the rectangle functions, whose edges all go through mul_div_round.
 */
#include "platform/res/dialog_template.h"

#include <algorithm>

#include "platform/res/byte_codec.h"

namespace plat::res {

namespace {

constexpr size_t kMinControlBytes = 28;  // the fixed fields, empty class, text and data

void put_rect(ByteWriter& w, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    w.i16(x);
    w.i16(y);
    w.i16(cx);
    w.i16(cy);
}

void get_rect(ByteReader& r, int16_t* x, int16_t* y, int16_t* cx, int16_t* cy) {
    *x = r.i16();
    *y = r.i16();
    *cx = r.i16();
    *cy = r.i16();
}

// a * b / c rounded to the nearest integer, halves away from zero; c > 0.
int32_t mul_div_round(int32_t a, int32_t b, int32_t c) {
    // The product of two int32 values can need 64 bits. Division truncates toward zero, so half of
    // c is first added with the sign of p: for -3 * 6 / 4, p is -18 and (-18 - 2) / 4 gives -5.
    int64_t p = int64_t(a) * b;
    int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int32_t>(q);
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_dialog(const DialogTemplate& d) {
    if (d.controls.size() > 0xFFFF) return std::nullopt;
    ByteWriter w;
    w.u32(d.style);
    w.u32(d.ex_style);
    put_rect(w, d.x, d.y, d.cx, d.cy);
    w.u16(static_cast<uint16_t>(d.controls.size()));
    w.u16(0);
    // A text that is too long clears ok, and && then skips the texts after it. The buffer no
    // longer follows the layout from there on, so it is dropped at the end.
    bool ok = w.name_or_number(d.menu) && w.name_or_number(d.window_class) && w.text(d.title);
    w.u16(d.point_size);
    w.u16(d.weight);
    w.u8(d.italic ? 1 : 0);
    w.u8(d.charset);
    ok = ok && w.text(d.face);
    for (const DialogControl& c : d.controls) {
        if (c.creation_data.size() > 0xFFFF) return std::nullopt;
        w.u32(c.style);
        w.u32(c.ex_style);
        put_rect(w, c.x, c.y, c.cx, c.cy);
        w.u16(c.id);
        w.u16(0);
        ok = ok && w.name_or_number(c.window_class) && w.name_or_number(c.text);
        w.u16(static_cast<uint16_t>(c.creation_data.size()));
        w.bytes(c.creation_data);
    }
    if (!ok) return std::nullopt;
    return w.take();
}

std::optional<DialogTemplate> decode_dialog(std::span<const uint8_t> data) {
    ByteReader r(data);
    DialogTemplate d;
    d.style = r.u32();
    d.ex_style = r.u32();
    get_rect(r, &d.x, &d.y, &d.cx, &d.cy);
    uint16_t count = r.u16();
    // A read past the end answers 0 as well, so a cut payload passes this test and is caught by
    // r.ok() further down.
    if (r.u16() != 0) return std::nullopt;
    d.menu = r.name_or_number();
    d.window_class = r.name_or_number();
    d.title = std::string(r.text());
    d.point_size = r.u16();
    d.weight = r.u16();
    uint8_t italic = r.u8();
    d.charset = r.u8();
    d.face = std::string(r.text());
    if (!r.ok() || italic > 1 || count * kMinControlBytes > r.remaining()) return std::nullopt;
    d.italic = italic == 1;
    d.controls.resize(count);
    for (DialogControl& c : d.controls) {
        c.style = r.u32();
        c.ex_style = r.u32();
        get_rect(r, &c.x, &c.y, &c.cx, &c.cy);
        c.id = r.u16();
        if (r.u16() != 0) return std::nullopt;
        c.window_class = r.name_or_number();
        c.text = r.name_or_number();
        uint16_t n = r.u16();
        std::span<const uint8_t> cd = r.bytes(n);
        if (!r.ok()) return std::nullopt;
        c.creation_data.assign(cd.begin(), cd.end());
    }
    // Leftover bytes refuse the whole template, so a payload must end exactly with its last
    // control.
    if (!r.at_end()) return std::nullopt;
    return d;
}

std::optional<DialogTemplate> load_dialog(const Container& c, const ResName& name, uint16_t lang) {
    const Entry* e = c.find(ResType::Dialog, name, lang);
    return e ? decode_dialog(e->data) : std::nullopt;
}

BaseUnits dialog_base_units(std::string_view face, int point_size) {
    struct Row {
        std::string_view face;
        int point_size;
        BaseUnits units;
    };
    static constexpr Row kTable[] = {
        {"MS Sans Serif", 8, {6, 13}},
        {"Helv", 8, {6, 13}},
        {"MS Shell Dlg", 8, {6, 13}},
    };
    if (point_size <= 0 || face.empty() || compare_names(face, "System") == 0) return {8, 16};
    for (const Row& row : kTable)
        if (row.point_size == point_size && compare_names(face, row.face) == 0) return row.units;
    // Adding 4 before dividing by 8 rounds to the nearest pixel: 10 points give 64 / 8 = 8 by 134
    // / 8 = 16.
    return {std::max(1, (6 * point_size + 4) / 8), std::max(1, (13 * point_size + 4) / 8)};
}

int32_t dialog_x_to_pixels(int32_t x, BaseUnits base) { return mul_div_round(x, base.x, 4); }
int32_t dialog_y_to_pixels(int32_t y, BaseUnits base) { return mul_div_round(y, base.y, 8); }

DialogRect map_dialog_rect(DialogRect u, BaseUnits base) {
    return {dialog_x_to_pixels(u.left, base), dialog_y_to_pixels(u.top, base),
            dialog_x_to_pixels(u.right, base), dialog_y_to_pixels(u.bottom, base)};
}

DialogRect control_rect_pixels(const DialogControl& c, BaseUnits base) {
    // Maps the edges, not the size, so controls that touch in dialog units still touch in pixels.
    // With base.x 6, x = 1 and cx = 1 give edges 2 and 3, a width of 1, though cx alone would
    // round to 2. The int16 fields are added as int, so the sums cannot overflow.
    return map_dialog_rect({c.x, c.y, c.x + c.cx, c.y + c.cy}, base);
}

DialogRect dialog_rect_pixels(const DialogTemplate& d, BaseUnits base) {
    return map_dialog_rect({d.x, d.y, d.x + d.cx, d.y + d.cy}, base);
}

}  // namespace plat::res
