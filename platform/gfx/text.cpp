/*
 * Measures and draws single-byte text, from plain strings at a point to wrapped, tabbed and
 * shortened paragraphs in a rectangle. Both drawing paths first work out character origins and a
 * total width in logical coordinates, then convert the top-left corner to surface coordinates and
 * hand it to draw_run, which paints background, glyphs and lines in that order. Each public call
 * reaches the shared mutex and looks up its device context before touching a font, and an unknown
 * context ends it early. Spacing, alignment, colours and the current position come from the state
 * kept in the context.
 */
#include "platform/gfx/text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/gfx/font_cache.h"
#include "platform/gfx/internal.h"

namespace plat::gfx {

using namespace detail;

namespace {

// The cast keeps bytes above 127 positive. A signed char of 0x80 would otherwise become -128 and
// be no valid glyph number.
uint8_t byte_at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Origins of the characters from the start of the text and the total width.
int layout(FontInstance& fi, std::string_view text, std::span<const int> dx, int extra, std::vector<int>* pos) {
    int x = 0;
    if (pos) pos->resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (pos) (*pos)[i] = x;
        // A given distance replaces both the advance and the extra. With dx {10, 10, 10} the
        // origins are 0, 10 and 20 and the width is 30, whatever the font says.
        x += i < dx.size() ? dx[i] : fi.advance(byte_at(text, i)) + extra;
    }
    return x;
}

// Writes the set bits of a one-bit glyph straight into the surface, without a raster operation.
// (gx, gy) is the bitmap's corner and may lie outside limit; the part outside is cut off.
void paint_glyph(const Target& t, const Rect& limit, int gx, int gy, const GlyphBitmap& g, uint32_t value) {
    if (g.width == 0 || g.rows == 0) return;
    const Rect box = intersect({gx, gy, gx + g.width, gy + g.rows}, limit);
    if (box.empty()) return;
    note_drawn(t, box);
    Surface& s = *t.surface;
    const bool rect_clip = t.clip->is_rect();
    for (int y = box.top; y < box.bottom; ++y) {
        // Rows are counted from the glyph's own top, so a glyph cut off above starts with a later
        // row of its bitmap.
        const uint8_t* bits = g.bits.data() + size_t(y - gy) * size_t(g.pitch);
        auto run = [&](int32_t a, int32_t e) {
            if (s.bpp() == 32) {
                uint32_t* row = s.row32(y);
                for (int x = a; x < e; ++x) {
                    const int k = x - gx;
                    // Bits run from the highest downwards: for k = 10 this reads byte 1 with the
                    // mask 0x80 >> 2 = 0x20. k starts above 0 when the left side is cut off.
                    if (bits[k >> 3] & (0x80 >> (k & 7))) row[x] = value;
                }
            } else {
                for (int x = a; x < e; ++x) {
                    const int k = x - gx;
                    if (bits[k >> 3] & (0x80 >> (k & 7))) s.set_raw(x, y, value);
                }
            }
        };
        // limit covers no more than the bounding box of the clip. A clip of another shape must be
        // split into its parts on every row, or glyphs would show in its gaps.
        if (rect_clip) run(box.left, box.right);
        else for_each_part(*t.clip, y, box.left, box.right, run);
    }
}

void fill_box(const Target& t, const Rect& limit, const Rect& r, uint32_t value) {
    const Rect box = intersect(r, limit);
    const Ink ink = solid_ink(value);
    // Copies the colour whatever binary operation the context has set, so text backgrounds and
    // underlines do not change with it.
    for (int y = box.top; y < box.bottom; ++y) paint_span(t, y, box.left, box.right, ink, int(Rop2::CopyPen));
}

// The lines to draw with a run. per_char only refers to flags stored elsewhere, so these must
// outlive the draw_run call.
struct Marks {
    bool underline = false;
    bool strike = false;
    std::span<const uint8_t> per_char; // prefix underlines, one flag per character
};

// Draws a run of text whose cell's top-left is (x, top), surface coordinates; limit bounds
// everything drawn (already inside the surface).
void draw_run(Dc& dc, FontInstance& fi, int x, int top, std::string_view text, const std::vector<int>& pos,
              int width, const Rect& limit, bool opaque, const Marks& marks, bool glyphs = true) {
    const Target t = target_of(dc);
    const TextMetrics& tm = fi.metrics();
    const uint32_t tv = value_of(dc, dc.st.text);
    // The background goes first, since it covers the whole cell and would wipe out glyphs already
    // drawn.
    if (opaque) fill_box(t, limit, {x, top, x + width, top + tm.height}, value_of(dc, dc.st.bk));
    const int base = top + tm.ascent;
    if (glyphs)
        for (size_t i = 0; i < text.size(); ++i) {
            const GlyphBitmap& g = fi.glyph(byte_at(text, i));
            // The glyph's left offset counts from the character's origin, and its top is a height
            // above the base line, hence the subtraction.
            paint_glyph(t, limit, x + pos[i] + g.left, base - g.top, g, tv);
        }
    // Moves the underline up when it would leave the cell. With a descent of 3, a thickness of 1
    // and a wished position of 4, the result is 2, which is the last row of the cell.
    const int ul = std::min(fi.underline_pos, std::max(1, tm.descent - fi.underline_thick));
    if (marks.underline) fill_box(t, limit, {x, base + ul, x + width, base + ul + fi.underline_thick}, tv);
    if (marks.strike)
        fill_box(t, limit, {x, base - fi.strike_pos, x + width, base - fi.strike_pos + fi.strike_thick}, tv);
    for (size_t i = 0; i < marks.per_char.size() && i < text.size(); ++i) {
        if (!marks.per_char[i]) continue;
        // A prefix underline runs to the origin of the next character, so it includes the spacing.
        // The last character has no next one and ends at the run's width.
        const int a = x + pos[i], e = i + 1 < text.size() ? x + pos[i + 1] : x + width;
        fill_box(t, limit, {a, base + ul, e, base + ul + 1}, tv);
    }
}

// The common path of text_out and ext_text_out: lay out the text, turn the reference point into
// the cell's top-left by the alignment flags, move the current position if asked, then fill and
// draw.
bool text_common(DcId id, int x, int y, uint32_t options, const Rect* rect, std::string_view text,
                 std::span<const int> dx) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    // An empty dx means the font's own advances. A given one must cover every character; a short
    // one is refused before anything is drawn or moved.
    if (!dx.empty() && dx.size() < text.size()) return fail(Error::InvalidParameter);
    FontInstance& fi = font_instance(*dc);
    const TextMetrics& tm = fi.metrics();
    std::vector<int> pos;
    const int width = layout(fi, text, dx, dc->st.char_extra, &pos);
    const uint32_t align = dc->st.align;
    const bool update_cp = align & ta::UpdateCp;
    // With UpdateCp the caller's x and y are ignored and the current position is the reference
    // point.
    const Point ref = update_cp ? dc->st.cp : Point{x, y};
    int left = ref.x;
    switch (align & ta::HorzMask) {
    case ta::Right: left = ref.x - width; break;
    case ta::Center: left = ref.x - width / 2; break;
    default: break;
    }
    int top = ref.y;
    switch (align & ta::VertMask) {
    case ta::Bottom: top = ref.y - tm.height; break;
    case ta::Baseline: top = ref.y - tm.ascent; break;
    default: break;
    }
    // The position moves to the end from which the next piece goes on: the right end for
    // left-aligned text, the left end for right-aligned text. Centred text leaves it alone, and y
    // does not change.
    if (update_cp) {
        if ((align & ta::HorzMask) == ta::Left) dc->st.cp.x = left + width;
        else if ((align & ta::HorzMask) == ta::Right) dc->st.cp.x = left;
    }
    Rect limit = clip_of(*dc).box();
    if (rect) {
        const Rect r = to_surface(*dc, normalized(*rect));
        if (options & eto::Opaque) fill_box(target_of(*dc), limit, r, value_of(*dc, dc->st.bk));
        // Narrowed after the rectangle's own fill, so that from here on the cell background,
        // glyphs and lines all stay inside the rectangle.
        if (options & eto::Clipped) limit = intersect(limit, r);
    }
    // Alignment is settled in logical coordinates, and only the finished corner is converted.
    const Point s = to_surface(*dc, Point{left, top});
    const FontObj& fo = font_of(*dc);
    Marks marks;
    marks.underline = fo.desc.underline;
    marks.strike = fo.desc.strike_out;
    draw_run(*dc, fi, s.x, s.y, text, pos, width, limit, dc->st.bk_mode == BkMode::Opaque, marks);
    return true;
}

// Formatted text: one line of characters with their prefix underline flags.
struct Line {
    std::string text;
    // Holds one entry per byte of text. Code that cuts or lengthens the text must keep the two in
    // step, or underlines land under the wrong characters.
    std::vector<uint8_t> marks;
};

// How formatted lines are measured.
struct LineRules {
    bool tabs = false; // tabs move to the next stop
    int tab_px = 8;    // distance between tab stops, pixels
    int extra = 0;     // pixels added after every character
    uint32_t flags = 0;
};

// Character origins of a line and its width.
int line_layout(FontInstance& fi, const std::string& s, const LineRules& r, std::vector<int>* pos) {
    int x = 0;
    if (pos) pos->resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (pos) (*pos)[i] = x;
        // Goes to the next stop strictly to the right: with stops every 40 pixels, x = 39 moves to
        // 40 and x = 40 moves to 80. tab_px must not be 0.
        if (r.tabs && s[i] == '\t') x = (x / r.tab_px + 1) * r.tab_px;
        else x += fi.advance(byte_at(s, i)) + r.extra;
    }
    return x;
}

// Cuts text and flags alike. a may equal the length, which gives an empty line, and an n that is
// too large stops at the end.
Line substr(const Line& l, size_t a, size_t n) {
    Line out;
    out.text = l.text.substr(a, n);
    out.marks.assign(l.marks.begin() + long(a), l.marks.begin() + long(std::min(l.marks.size(), a + n)));
    return out;
}

// Breaks one line into pieces no wider than max_w where spaces allow it. With 10 pixels a
// character and a limit of 35, "aa bb" overflows at the first b, goes back to the space and gives
// "aa" and "bb". Each round takes at least one character, so it ends even for a zero or negative
// width.
std::vector<Line> word_wrap(FontInstance& fi, const Line& line, int max_w, const LineRules& r) {
    std::vector<Line> out;
    size_t start = 0;
    const std::string& s = line.text;
    while (start < s.size()) {
        size_t brk = std::string::npos; // end of the text that may stay on this line
        size_t i = start;
        for (; i < s.size(); ++i) {
            // Recorded before the width test, so a space that itself overflows still counts as a
            // break and the word in front of it stays whole. A space at the very start is no
            // break, since it would give no progress.
            if (s[i] == ' ' && i > start) brk = i;
            // Measured afresh from the start of the line, because the width of a tab depends on
            // where it stands.
            const int w = line_layout(fi, s.substr(start, i + 1 - start), r, nullptr);
            if (w > max_w && i > start) break;
        }
        if (i >= s.size()) {
            out.push_back(substr(line, start, s.size() - start));
            break;
        }
        size_t end;
        if (brk != std::string::npos) end = brk;
        else if (r.flags & dt::EditControl) end = i; // a word longer than the line breaks inside
        else {
            // a word longer than the line stays whole
            end = s.find(' ', i);
            if (end == std::string::npos) end = s.size();
        }
        size_t len = end - start;
        while (len > 0 && s[start + len - 1] == ' ') --len;
        // Spaces around the break belong to neither line: those before it are trimmed here, those
        // after it are skipped below. The last piece keeps its trailing spaces.
        out.push_back(substr(line, start, len));
        start = end;
        while (start < s.size() && s[start] == ' ') ++start;
    }
    // An empty line still takes up a row, so it must come back as one line and not as none.
    if (out.empty()) out.push_back({});
    return out;
}

// Shortens a line that is too wide and puts "..." where text was removed. Path shortening is tried
// first, then whole words, then single characters. If even the dots are too wide they stay, with
// nothing in front of them.
void ellipsize(FontInstance& fi, Line* line, int max_w, const LineRules& r) {
    auto width = [&](const std::string& s) { return line_layout(fi, s, r, nullptr); };
    if (width(line->text) <= max_w) return;
    const std::string dots = "...";
    std::string& s = line->text;
    if (r.flags & dt::PathEllipsis) {
        const size_t slash = s.rfind('\\');
        // Keeps everything from the last backslash on and takes characters off the part before it.
        // If that part runs out the result may still be too wide. Without a backslash past the
        // first character, the cuts below apply.
        if (slash != std::string::npos && slash > 0) {
            const std::string last = s.substr(slash);
            std::string head = s.substr(0, slash);
            while (!head.empty() && width(head + dots + last) > max_w) head.pop_back();
            s = head + dots + last;
            // The characters have moved, so the old flags no longer match and the prefix underline
            // is dropped.
            line->marks.assign(s.size(), 0);
            return;
        }
    }
    if (r.flags & dt::WordEllipsis) {
        while (true) {
            // Cuts back one space at a time: "one two three" becomes "one two..." if that fits,
            // else "one...". A first word that is still too wide goes on to the character cut
            // below.
            const size_t sp = s.find_last_of(' ');
            if (sp == std::string::npos || sp == 0) break;
            s.resize(sp);
            if (width(s + dots) <= max_w) break;
        }
    }
    while (!s.empty() && width(s + dots) > max_w) s.pop_back();
    s += dots;
    line->marks.resize(s.size(), 0);
    // The resize keeps old flags where the dots now stand over removed characters. Clearing the
    // last three stops a dot from being underlined.
    std::fill(line->marks.end() - 3, line->marks.end(), uint8_t(0));
}

} // namespace

bool text_out(DcId dc, int x, int y, std::string_view text) { return text_common(dc, x, y, 0, nullptr, text, {}); }

bool ext_text_out(DcId dc, int x, int y, uint32_t options, const Rect* rect, std::string_view text,
                  std::span<const int> dx) {
    return text_common(dc, x, y, options, rect, text, dx);
}

bool text_extent(DcId id, std::string_view text, Size* out) { return text_extent_ex(id, text, 0, nullptr, {}, out); }

// Measures a text and counts how much of it fits. partial[i] is where character i ends, extra
// included, unlike the origins used for drawing. A partial shorter than the text is filled as far
// as it goes.
bool text_extent_ex(DcId id, std::string_view text, int max_width, int* fit, std::span<int> partial, Size* out) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    FontInstance& fi = font_instance(*dc);
    int x = 0, n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        x += fi.advance(byte_at(text, i)) + dc->st.char_extra;
        if (i < partial.size()) partial[i] = x;
        // A character that ends exactly on max_width still fits. Measuring goes on past the limit,
        // because the full width is wanted as well.
        if (x <= max_width) n = int(i) + 1;
    }
    if (fit) *fit = n;
    if (out) *out = {x, fi.metrics().height};
    return true;
}

bool text_metrics(DcId id, TextMetrics* out) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    if (!out) return fail(Error::InvalidParameter);
    *out = font_instance(*dc).metrics();
    return true;
}

bool char_widths(DcId id, uint32_t first, uint32_t last, std::span<int> out) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    // The order of the tests matters: once first <= last is known, last - first + 1 cannot wrap.
    // The range 0 to 255 needs 256 entries.
    if (first > last || last > 255 || out.size() < last - first + 1) return fail(Error::InvalidParameter);
    FontInstance& fi = font_instance(*dc);
    // These are the bare advances, without the context's character extra, so their sum can differ
    // from text_extent.
    for (uint32_t c = first; c <= last; ++c) out[c - first] = fi.advance(uint8_t(c));
    return true;
}

std::string text_face(DcId id) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return {};
    FontObj& f = font_of(*dc);
    // The length is bounded by the array, so a name that fills it without a closing zero is read
    // correctly.
    const std::string asked(f.desc.face, strnlen(f.desc.face, sizeof f.desc.face));
    // Answers with the name the font was asked for, even if another face stands in for it. The
    // face really used is given only when no name was asked for.
    return asked.empty() ? font_instance(f).face : asked;
}

int set_text_char_extra(DcId id, int extra) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    // The most negative int marks failure, since 0 is an ordinary earlier value.
    if (!dc) return int(0x80000000u);
    return std::exchange(dc->st.char_extra, extra);
}

// Works in stages that depend on their order: strip prefixes, split into lines, wrap, shorten,
// measure, then either report the size or draw. Prefixes go first so that "&" takes no width, and
// measuring comes after shortening so that it sees the text as it will be drawn.
int draw_text(DcId id, std::string_view text, Rect* rect, uint32_t fmt) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return 0;
    if (!rect) {
        set_last_error(Error::InvalidParameter);
        return 0;
    }
    // with a tab stop the length takes bits 8..15, which other flags use otherwise
    const uint32_t flags = (fmt & dt::TabStop) ? (fmt & ~uint32_t(0xFF00)) : fmt;
    // Internal text is measured and drawn in the stock system font without selecting it, so the
    // context keeps its own font.
    FontInstance& fi = (flags & dt::Internal)
                           ? font_instance(*find_as<FontObj>(state().stock[size_t(Stock::SystemFont)], ObjKind::Font))
                           : font_instance(*dc);
    const TextMetrics& tm = fi.metrics();
    LineRules rules;
    rules.tabs = flags & dt::ExpandTabs;
    // The count is read from fmt because its bits are already cleared in flags. A count or average
    // width of 0 is raised to 1, which keeps the division in line_layout valid.
    rules.tab_px = std::max(1, ((fmt & dt::TabStop) ? int((fmt >> 8) & 0xFF) : 8) * std::max(1, tm.ave_char_width));
    rules.extra = dc->st.char_extra;
    rules.flags = flags;
    if (text.empty()) {
        if (flags & dt::CalcRect) {
            // Empty text measures as an empty rectangle at the same corner, and the answer is 0.
            rect->right = rect->left;
            rect->bottom = rect->top;
        }
        return 0;
    }

    // prefix characters
    Line all;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        uint8_t mark = 0;
        if (c == '&' && !(flags & dt::NoPrefix)) {
            if (i + 1 >= text.size()) break; // a closing "&" prefixes nothing
            c = text[++i];
            // "&F" marks the F; "&&" gives a plain "&" with no mark. HidePrefix removes the "&" as
            // usual but leaves the character unmarked.
            if (c != '&') mark = (flags & dt::HidePrefix) ? 0 : 1;
        }
        all.text.push_back(c);
        all.marks.push_back(mark);
    }

    // lines
    std::vector<Line> lines;
    if (flags & dt::SingleLine) {
        lines.push_back(all);
    } else {
        size_t a = 0;
        // Runs one step past the end so that the last line is stored too. A closing line break
        // therefore adds an empty line, which counts in the height.
        for (size_t i = 0; i <= all.text.size(); ++i) {
            if (i < all.text.size() && all.text[i] != '\r' && all.text[i] != '\n') continue;
            lines.push_back(substr(all, a, i - a));
            // Skips the second half of a "\r\n" pair, which would otherwise give an empty line.
            if (i + 1 < all.text.size() && all.text[i] == '\r' && all.text[i + 1] == '\n') ++i;
            a = i + 1;
        }
    }
    const int max_w = rect->right - rect->left;
    if ((flags & dt::WordBreak) && !(flags & dt::SingleLine)) {
        std::vector<Line> wrapped;
        for (const Line& l : lines)
            for (Line& w : word_wrap(fi, l, max_w, rules)) wrapped.push_back(std::move(w));
        lines = std::move(wrapped);
    }
    if (flags & (dt::EndEllipsis | dt::PathEllipsis | dt::WordEllipsis))
        for (Line& l : lines) ellipsize(fi, &l, max_w, rules);

    const int line_h = tm.height + ((flags & dt::ExternalLeading) ? tm.external_leading : 0);
    const int total_h = line_h * int(lines.size());
    std::vector<std::vector<int>> pos(lines.size());
    std::vector<int> widths(lines.size());
    int widest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        widths[i] = line_layout(fi, lines[i].text, rules, &pos[i]);
        widest = std::max(widest, widths[i]);
    }
    int top = rect->top;
    if (flags & dt::SingleLine) {
        // Placement by VCenter or Bottom works for a single line; several lines start at the top.
        if (flags & dt::VCenter) top = rect->top + (rect->bottom - rect->top - line_h) / 2;
        else if (flags & dt::Bottom) top = rect->bottom - line_h;
    }
    const bool offset_answer = (flags & dt::SingleLine) && (flags & (dt::VCenter | dt::Bottom));
    // A moved line answers with its bottom counted from the rectangle's top. With top 10, bottom
    // 50 and a line of 15, the text starts at 22 and the answer is 12 + 15 = 27.
    const int answer = offset_answer ? top - rect->top + total_h : total_h;
    if (flags & dt::CalcRect) {
        // Only the right and bottom edges change. The width becomes that of the widest line, which
        // can exceed the old one when a long word stays whole.
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total_h;
        return answer;
    }

    Rect limit = clip_of(*dc).box();
    // NoClip lifts the limit of the rectangle; the context's own clip still holds.
    if (!(flags & dt::NoClip)) limit = intersect(limit, to_surface(*dc, normalized(*rect)));
    const bool opaque = dc->st.bk_mode == BkMode::Opaque;
    const bool glyphs = !(flags & dt::PrefixOnly);
    for (size_t i = 0; i < lines.size(); ++i) {
        int x = rect->left;
        if (flags & dt::Center) x = rect->left + (max_w - widths[i]) / 2;
        else if (flags & dt::Right) x = rect->right - widths[i];
        const Point s = to_surface(*dc, Point{x, top + line_h * int(i)});
        // tabs have no glyph when they are expanded
        std::string shown = lines[i].text;
        // One space for each tab keeps the number of characters, so the origins and flags measured
        // from the original line still match.
        if (flags & dt::ExpandTabs) std::replace(shown.begin(), shown.end(), '\t', ' ');
        Marks marks;
        const FontObj& fo = font_of(*dc);
        // The flags belong to the font selected in the context, which is not the one drawn with
        // for internal text.
        marks.underline = fo.desc.underline && !(flags & dt::Internal);
        marks.strike = fo.desc.strike_out && !(flags & dt::Internal);
        marks.per_char = lines[i].marks;
        // PrefixOnly switches off the background along with the glyphs, so the underline can be
        // added over text already on the surface.
        draw_run(*dc, fi, s.x, s.y, shown, pos[i], widths[i], limit, opaque && glyphs, marks, glyphs);
    }
    return answer;
}

} // namespace plat::gfx
