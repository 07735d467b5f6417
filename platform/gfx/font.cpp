/*
 * Turns logical font descriptions into a chosen face, text metrics and one-bit glyphs, using
 * FreeType. Creating a font stores only its description; the first call of font_instance picks a
 * face, measures it and attaches a glyph cache, which then renders each byte's glyph when it is
 * first asked for. Registered files, substitutes, caches and recent results live in one
 * process-wide Fonts object. The public functions that touch it take the global lock, while the
 * helpers in detail take none and rely on their caller holding it.
 */
#include "platform/gfx/font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include "platform/gfx/font_cache.h"
#include "platform/gfx/internal.h"

namespace plat::gfx {

namespace detail {

namespace {

// The cast matters: a char from 0x80 up may be negative, and tolower is undefined for negative
// values other than EOF.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Unicode of the CP1252 bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80..0x9F differ from Unicode, so 0x80 gives 0x20AC while 0xE9 passes through unchanged.
uint32_t cp1252_to_unicode(uint8_t c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

// One face of a font file; a collection gives several with the same path and different indexes.
// Families, cache keys and glyph caches hold plain pointers to these records, so a record must
// keep its address and outlive them all.
struct FaceFile {
    std::string path;
    long index = 0;
    std::string family;
    std::string style;
    bool bold = false;
    bool italic = false;
    bool symbol = false; // has a symbol character map: codes live at 0xF000 + byte
    bool fixed = false;
    FT_Face face = nullptr; // opened on first use
};

// The family that stands in for a requested face name. With bold set, the name counts as bold even
// when the request has normal weight.
struct Substitute {
    std::string face; // as registered, for the font listing
    std::string family;
    bool bold = false;
};

// Owns the face records through files; everything else here points into it or can be built again
// from it.
struct Fonts {
    FT_Library lib = nullptr;
    std::vector<std::unique_ptr<FaceFile>> files;
    std::map<std::string, std::vector<FaceFile*>> families; // lower-case family name
    std::vector<std::string> family_names;                  // as found, in order of registration
    std::map<std::string, Substitute> subs;                 // lower-case face name
    // Lower-case keys in order of first registration, which the sorted map cannot give; font_enum
    // lists substitutes in this order.
    std::vector<std::string> sub_order;
    // Keyed by face, horizontal and vertical pixel size, synthetic bold, synthetic italic and
    // CP1252 mapping, which together decide how a glyph looks. The pointers are weak, so an entry
    // can outlive its cache; resolve then fills it again.
    std::map<std::tuple<FaceFile*, int, int, bool, bool, bool>, std::weak_ptr<GlyphCache>> caches;
    // The caches of the last fonts resolved, most recent first, kept alive so that a font
    // made and deleted around every string does not render its glyphs again each time.
    std::vector<std::shared_ptr<GlyphCache>> recent;
    // The last logical fonts resolved, most recent first: a font made again for every redraw
    // takes its face, metrics and glyphs from here instead of choosing and measuring again.
    // Emptied whenever a face file or a substitute is registered, as the choice may change.
    std::vector<std::pair<FontDesc, std::shared_ptr<FontInstance>>> resolved;
};

constexpr size_t kRecentCaches = 16;
constexpr size_t kResolvedFonts = 32;

// Moves the cache to the front, adding it if absent; when the list is full the least recently used
// one gives up its place. Fonts still holding that cache keep it alive.
void keep_recent(Fonts& f, const std::shared_ptr<GlyphCache>& cache) {
    auto it = std::find(f.recent.begin(), f.recent.end(), cache);
    if (it == f.recent.end()) {
        if (f.recent.size() < kRecentCaches) f.recent.push_back(cache);
        else f.recent.back() = cache;
        it = f.recent.end() - 1;
    }
    // Brings the found entry forward and keeps the order of the rest: using C in A, B, C gives C,
    // A, B.
    std::rotate(f.recent.begin(), it, it + 1);
}

// True when the file is already known or at least one of its faces was added. Faces are opened
// only to read their names and styles and are closed again; open_face reopens the one that gets
// used.
bool register_file(Fonts& f, const std::string& path) {
    if (!f.lib) return false;
    // A file registered again adds nothing.
    for (const auto& known : f.files)
        if (known->path == path) return true;
    // Index -1 opens no particular face and serves only to learn how many the file holds.
    FT_Face probe;
    if (FT_New_Face(f.lib, path.c_str(), -1, &probe)) return false;
    const long count = probe->num_faces;
    FT_Done_Face(probe);
    bool any = false;
    for (long i = 0; i < count; ++i) {
        FT_Face face;
        // A nonzero result is an error; that face is skipped and the others still get their
        // chance.
        if (FT_New_Face(f.lib, path.c_str(), i, &face)) continue;
        // Faces without a family name cannot be looked up, and those without scalable outlines
        // cannot be rendered at any requested size.
        if (!face->family_name || !FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            continue;
        }
        auto ff = std::make_unique<FaceFile>();
        ff->path = path;
        ff->index = i;
        ff->family = face->family_name;
        ff->style = face->style_name ? face->style_name : "";
        ff->bold = face->style_flags & FT_STYLE_FLAG_BOLD;
        ff->italic = face->style_flags & FT_STYLE_FLAG_ITALIC;
        ff->fixed = FT_IS_FIXED_WIDTH(face);
        for (int c = 0; c < face->num_charmaps; ++c)
            if (face->charmaps[c]->encoding == FT_ENCODING_MS_SYMBOL) ff->symbol = true;
        FT_Done_Face(face);
        const std::string key = lower(ff->family);
        // Must come before the next line, where operator[] creates the key and would make every
        // family look known.
        if (!f.families.count(key)) f.family_names.push_back(ff->family);
        // The plain pointer stays good after the move below, since only ownership changes hands
        // and the record stays where it is on the heap.
        f.families[key].push_back(ff.get());
        f.files.push_back(std::move(ff));
        any = true;
    }
    if (any) f.resolved.clear();
    return any;
}

// Answers how many files were accepted, not how many faces; files already registered count too. A
// directory that cannot be opened gives an empty walk and 0, as the error goes to ec instead of
// being thrown.
int register_dir(Fonts& f, const std::string& dir) {
    std::error_code ec;
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string ext = lower(e.path().extension().string());
        if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") paths.push_back(e.path().string());
    }
    // Order has an effect: choose keeps the first registered of equally good faces.
    std::sort(paths.begin(), paths.end()); // the same order on every machine
    int n = 0;
    for (const std::string& p : paths) n += register_file(f, p);
    return n;
}

// Registering a name again replaces its target but keeps its place in the listing.
void set_sub(Fonts& f, std::string_view face, std::string_view family, bool bold) {
    const std::string key = lower(face);
    if (!f.subs.count(key)) f.sub_order.push_back(key);
    f.subs[key] = {std::string(face), std::string(family), bold};
    f.resolved.clear();
}

// Built once, on first use, and never destroyed, so faces and caches remain usable while other
// static objects are torn down at exit.
Fonts& fonts() {
    static Fonts* const f = [] {
        auto* fs = new Fonts();
        // With a null library, register_file and open_face answer false, and fonts resolve to
        // instances without glyphs.
        if (FT_Init_FreeType(&fs->lib)) fs->lib = nullptr;
        register_dir(*fs, "/usr/share/fonts/truetype/liberation2");
        register_dir(*fs, "/usr/share/fonts/truetype/dejavu");
        for (const char* n : {"Arial", "Helvetica", "Helv", "MS Sans Serif", "Small Fonts"})
            set_sub(*fs, n, "Liberation Sans", false);
        for (const char* n : {"Times New Roman", "Times", "MS Serif"})
            set_sub(*fs, n, "Liberation Serif", false);
        for (const char* n : {"Courier New", "Courier", "Fixedsys", "Terminal"})
            set_sub(*fs, n, "Liberation Mono", false);
        set_sub(*fs, "System", "Liberation Sans", true);
        return fs;
    }();
    return *f;
}

// Tells plain styles from variants such as "Condensed Bold" or "Light", which choose takes only
// when the family has nothing plainer.
bool standard_style(const std::string& style) {
    static const char* const names[] = {"regular", "book", "normal", "roman", "bold", "italic", "oblique",
                                        "bold italic", "bold oblique"};
    const std::string s = lower(style);
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return s == n; });
}

struct Choice {
    FaceFile* file = nullptr;
    bool synth_bold = false;
    bool synth_italic = false;
};

// Settles the family first, then the face within it, and marks whatever style the face lacks for
// synthesis. The file is null only when no face is registered at all.
Choice choose(Fonts& f, const FontDesc& d) {
    // The length is bounded because the name may fill the array without a terminator.
    const std::string name(d.face, strnlen(d.face, sizeof d.face));
    bool bold = d.weight >= 550;
    std::string family;
    if (!name.empty()) {
        const std::string key = lower(name);
        if (auto it = f.subs.find(key); it != f.subs.end()) {
            family = it->second.family;
            bold = bold || it->second.bold;
        } else if (f.families.count(key)) {
            family = name;
        } else {
            family = "DejaVu Sans";
        }
    } else {
        // Without a name the request's family bits decide; the two low bits hold the pitch, and
        // fixed pitch also leads to the monospaced family.
        const uint8_t fam = d.pitch_and_family & 0xF0;
        if (fam == ff::Roman) family = "Liberation Serif";
        else if (fam == ff::Modern || (d.pitch_and_family & 3) == ff::FixedPitch) family = "Liberation Mono";
        else family = "Liberation Sans";
    }
    const std::vector<FaceFile*>* faces = nullptr;
    // The wanted family may not be registered, as with a substitute pointing at an absent one; the
    // two general families are then tried in turn.
    for (const std::string& cand : {lower(family), std::string("dejavu sans"), std::string("liberation sans")})
        if (auto it = f.families.find(cand); it != f.families.end()) {
            faces = &it->second;
            break;
        }
    if (!faces && !f.families.empty()) faces = &f.families.begin()->second;
    if (!faces) return {};
    const bool italic = d.italic;
    FaceFile* best = nullptr;
    // Above the worst possible score of 7, so the first face is always taken and best is not null
    // after the loop.
    int best_score = 1 << 20;
    for (FaceFile* ff : *faces) {
        // Lower is better. For bold upright, Bold scores 0, Bold Italic 1, Regular 2 and Condensed
        // Bold 4. The 4 outweighs both other penalties together, so any standard style beats a
        // variant.
        const int score =
            (ff->bold != bold ? 2 : 0) + (ff->italic != italic ? 1 : 0) + (standard_style(ff->style) ? 0 : 4);
        if (score < best_score) {
            best_score = score;
            best = ff;
        }
    }
    // Synthesis only adds: bold wanted from a family with just a regular face gives synth_bold,
    // but a bold face is not thinned for a regular request.
    return {best, bold && !best->bold, italic && !best->italic};
}

// Opens the face once and keeps it open for all sizes. After a failure the pointer is null again,
// so a later call retries.
bool open_face(Fonts& f, FaceFile* ff) {
    if (ff->face) return true;
    if (!f.lib || FT_New_Face(f.lib, ff->path.c_str(), ff->index, &ff->face)) {
        ff->face = nullptr;
        return false;
    }
    if (ff->symbol) FT_Select_Charmap(ff->face, FT_ENCODING_MS_SYMBOL);
    else FT_Select_Charmap(ff->face, FT_ENCODING_UNICODE);
    return true;
}

// Rounds to nearest, halves away from zero, for positive b: 7/2 gives (14 + 2) / 4 = 4 and -7/2
// gives -4.
int round_div(int64_t a, int64_t b) { return int((a * 2 + (a >= 0 ? b : -b)) / (2 * b)); }

} // namespace

// The glyphs of one face at one size and synthetic style.
class GlyphCache {
public:
    // The face must already be open. Each cache makes its own FT_Size, as several caches can share
    // a face; it has to be activated before the pixel sizes are set, since they apply to the
    // active size. If none can be made, every glyph stays empty.
    GlyphCache(FaceFile* file, int ppem_x, int ppem_y, bool bold, bool italic, bool cp1252)
        : file_(file), bold_(bold), italic_(italic), cp1252_(cp1252) {
        if (FT_New_Size(file->face, &size_)) {
            size_ = nullptr;
            return;
        }
        FT_Activate_Size(size_);
        FT_Set_Pixel_Sizes(file->face, FT_UInt(ppem_x), FT_UInt(ppem_y));
        ppem_y_ = ppem_y;
    }
    ~GlyphCache() {
        if (size_) FT_Done_Size(size_);
    }
    // A copy would release the same FT_Size twice.
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // A glyph that fails to render is marked loaded as well, so it stays empty and is not tried
    // again. The reference holds as long as the cache does.
    const GlyphBitmap& glyph(uint8_t c) {
        if (!loaded_[c]) {
            render(c, &glyphs_[c]);
            loaded_[c] = true;
        }
        return glyphs_[c];
    }

private:
    // Symbol faces are tried at 0xF000 + byte, then at the byte itself. With cp1252_ off, a byte
    // is looked up as the Unicode value of the same number. A character the face lacks gives index
    // 0, its missing-glyph shape.
    FT_UInt index_of(uint8_t c) const {
        FT_Face face = file_->face;
        if (file_->symbol) {
            if (FT_UInt g = FT_Get_Char_Index(face, 0xF000u + c)) return g;
            return FT_Get_Char_Index(face, c);
        }
        return FT_Get_Char_Index(face, cp1252_ ? cp1252_to_unicode(c) : c);
    }

    void render(uint8_t c, GlyphBitmap* g) {
        if (!size_) return;
        FT_Face face = file_->face;
        // Another cache of this face may have been active since the last call, so the size is
        // selected again for each glyph.
        FT_Activate_Size(size_);
        // The faces' own hints are made for smoothed text and distort bilevel glyphs at
        // small sizes; the automatic hinter keeps them clean. Advances stay the design
        // widths rounded to pixels, so text keeps the widths of the faces it stands for.
        FT_Int32 flags = FT_LOAD_TARGET_MONO | FT_LOAD_FORCE_AUTOHINT;
        // Embedded bitmaps have no outline to thicken or slant.
        if (bold_ || italic_) flags |= FT_LOAD_NO_BITMAP;
        if (FT_Load_Glyph(face, index_of(c), flags)) return;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // Outline units are 1/64 pixel: 48 pixels per em gives 128, two pixels, and sizes up
            // to 24 get the minimum of one.
            if (bold_) FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(64, ppem_y_ * 64 / 24));
            if (italic_) {
                FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000}; // about 12 degrees
                FT_Outline_Transform(&slot->outline, &shear);
            }
        }
        // The linear advance is 16.16 fixed point, so adding 0x8000 rounds it: 6.5 becomes 7.
        // Synthetic bold adds a pixel for the thicker stroke. It is set before rendering, so a
        // glyph whose bitmap fails still moves the text on.
        g->advance = int((slot->linearHoriAdvance + 0x8000) >> 16) + (bold_ ? 1 : 0);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) return;
        const FT_Bitmap& bm = slot->bitmap;
        g->left = slot->bitmap_left;
        g->top = slot->bitmap_top;
        g->width = int(bm.width);
        g->rows = int(bm.rows);
        g->pitch = (g->width + 7) / 8;
        g->bits.assign(size_t(g->pitch) * size_t(g->rows), 0);
        for (int y = 0; y < g->rows; ++y) {
            // FreeType's rows may be padded, so they are copied one by one into rows of just
            // enough bytes: a width of 9 takes 2.
            const uint8_t* src = bm.buffer + int64_t(y) * bm.pitch;
            std::memcpy(g->bits.data() + size_t(y) * size_t(g->pitch), src, size_t(g->pitch));
        }
    }

    FaceFile* file_;
    FT_Size size_ = nullptr;
    int ppem_y_ = 0;
    bool bold_, italic_, cp1252_;
    std::array<GlyphBitmap, 256> glyphs_;
    // Kept apart from the glyphs because a blank such as the space has no bits and would look
    // unrendered.
    std::array<bool, 256> loaded_{};
};

// An instance without a face has no cache and answers a shared empty glyph, so callers need no
// check.
const GlyphBitmap& FontInstance::glyph(uint8_t c) {
    static const GlyphBitmap none;
    return cache_ ? cache_->glyph(c) : none;
}

namespace {

// Does the full work for one description: choose a face, open it, derive size and metrics, then
// find or make the glyph cache. Without a usable face it still returns an instance, with a null
// cache and only the metrics taken from the request.
std::shared_ptr<FontInstance> resolve(const FontDesc& d) {
    Fonts& f = fonts();
    const Choice ch = choose(f, d);
    TextMetrics tm;
    tm.weight = d.weight > 0 ? d.weight : 400;
    tm.italic = d.italic;
    tm.underlined = d.underline;
    tm.struck_out = d.strike_out;
    tm.digitized_aspect_x = tm.digitized_aspect_y = 96;
    if (!ch.file || !open_face(f, ch.file)) return std::make_shared<FontInstance>(nullptr, tm);
    FT_Face face = ch.file->face;
    const int upem = face->units_per_EM ? face->units_per_EM : 2048;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const int win_a = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
    // Tests the ascent, not the descent, so that both values come from the same table.
    const int win_d = os2 && os2->usWinAscent ? os2->usWinDescent : -face->descender;
    const int cell_units = std::max(1, win_a + win_d);

    // A positive height is the whole cell, zero means a cell of 16, and a negative one gives the
    // em size directly. With 2048 units per em, win_a 1854 and win_d 434, height 16 gives 16 *
    // 2048 / 2288, so ppem 14, while -16 gives ppem 16.
    const int cell = d.height > 0 ? d.height : d.height == 0 ? 16 : 0;
    int ppem = cell ? round_div(int64_t(cell) * upem, cell_units) : -d.height;
    ppem = std::clamp(ppem, 1, 2048);
    if (cell) {
        tm.ascent = round_div(int64_t(win_a) * cell, cell_units);
        // Taken as the remainder so the two add up to exactly the requested cell: in the example
        // above, 13 and 3.
        tm.descent = cell - tm.ascent;
    } else {
        tm.ascent = round_div(int64_t(win_a) * ppem, upem);
        tm.descent = round_div(int64_t(win_d) * ppem, upem);
    }
    tm.height = tm.ascent + tm.descent;
    tm.internal_leading = std::max(0, tm.height - ppem);
    if (hhea) {
        // The line gap less whatever the cell already adds beyond the hhea ascent and descent; a
        // negative result becomes 0 below.
        const int gap = hhea->Line_Gap - ((win_a + win_d) - (hhea->Ascender - hhea->Descender));
        tm.external_leading = std::max(0, round_div(int64_t(gap) * ppem, upem));
    }
    const int avg_units = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    int ppem_x = ppem;
    tm.ave_char_width = std::max(1, round_div(int64_t(avg_units) * ppem, upem));
    if (d.width > 0) {
        // Stretches the face horizontally to reach the requested average width: ppem 16 with a
        // natural average of 8 and a width of 10 gives 20. The height is untouched.
        ppem_x = std::clamp(round_div(int64_t(ppem) * d.width, tm.ave_char_width), 1, 2048);
        tm.ave_char_width = d.width;
    }
    tm.max_char_width = round_div(int64_t(face->max_advance_width) * ppem_x, upem) + (ch.synth_bold ? 1 : 0);
    if (ch.synth_bold || ch.file->bold) tm.weight = std::max(tm.weight, 700);
    tm.first_char = 0x1E;
    tm.last_char = 0xFF;
    tm.default_char = 0x1F;
    tm.break_char = 0x20;
    const std::string fam = lower(ch.file->family);
    uint8_t family = ff::Swiss;
    if (ch.file->fixed || fam.find("mono") != std::string::npos) family = ff::Modern;
    else if (fam.find("serif") != std::string::npos && fam.find("sans") == std::string::npos) family = ff::Roman;
    // Family bits in the request override the family guessed from the face's name.
    if (d.pitch_and_family & 0xF0) family = d.pitch_and_family & 0xF0;
    tm.pitch_and_family = uint8_t(family | (ch.file->fixed ? 0 : kTmVariablePitch) | 0x02 | kTmTrueType);
    tm.charset = ch.file->symbol ? charset::Symbol : d.charset == charset::Default ? charset::Ansi : d.charset;

    const bool cp1252 = d.charset != charset::Symbol;
    const auto key = std::make_tuple(ch.file, ppem_x, ppem, ch.synth_bold, ch.synth_italic, cp1252);
    // Succeeds while a font instance or the recent list still holds the cache.
    std::shared_ptr<GlyphCache> cache = f.caches[key].lock();
    if (!cache) {
        cache = std::make_shared<GlyphCache>(ch.file, ppem_x, ppem, ch.synth_bold, ch.synth_italic, cp1252);
        f.caches[key] = cache;
    }
    keep_recent(f, cache);
    auto inst = std::make_shared<FontInstance>(cache, tm);
    inst->face = ch.file->family;
    const double scale = double(ppem) / upem;
    inst->underline_thick = std::max(1, int(std::lround(face->underline_thickness * scale)));
    // FreeType gives positions below the baseline as negative; the sign is turned so this is a
    // distance downwards, at least one pixel.
    inst->underline_pos = std::max(1, int(std::lround(-face->underline_position * scale)));
    if (os2 && os2->yStrikeoutSize > 0) {
        inst->strike_thick = std::max(1, int(std::lround(os2->yStrikeoutSize * scale)));
        inst->strike_pos = int(std::lround(os2->yStrikeoutPosition * scale));
    } else {
        inst->strike_thick = inst->underline_thick;
        inst->strike_pos = tm.ascent / 3;
    }
    return inst;
}

} // namespace

// Looks in three places, cheapest first: the font object itself, the recent list, then a full
// resolve. An object that has its instance keeps using it, even if files or substitutes are
// registered later.
FontInstance& font_instance(FontObj& f) {
    if (f.inst) return *f.inst;
    Fonts& fs = fonts();
    auto& list = fs.resolved;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) {
        // Compares whole records byte by byte, so differing bytes behind the name's terminator
        // also count as a different font and merely cost another resolve.
        return std::memcmp(&e.first, &f.desc, sizeof(FontDesc)) == 0;
    });
    if (it == list.end()) {
        auto inst = resolve(f.desc);
        if (list.size() < kResolvedFonts) list.emplace_back(f.desc, std::move(inst));
        else list.back() = {f.desc, std::move(inst)};
        it = list.end() - 1;
    }
    // Puts the entry at the front, which the next line relies on.
    std::rotate(list.begin(), it, it + 1);
    f.inst = list.front().second;
    return *f.inst;
}

FontInstance& font_instance(Dc& dc) { return font_instance(font_of(dc)); }

} // namespace detail

using namespace detail;

FontDesc font_desc(std::string_view face, int height, int weight) {
    FontDesc d;
    d.height = height;
    d.weight = weight;
    // Longer names are cut, leaving the last byte of the array unwritten.
    const size_t n = std::min(face.size(), sizeof d.face - 1);
    std::memcpy(d.face, face.data(), n);
    return d;
}

// Checks neither the name nor the presence of a face; an unknown name succeeds here and gets a
// fallback when first used.
GdiId font_create(const FontDesc& desc) {
    Lock lock(mutex());
    FontDesc d = desc;
    d.face[sizeof d.face - 1] = 0; // a name without its end stays inside the record
    return add_object(ObjKind::Font, FontObj{d, nullptr});
}

bool font_info(GdiId id, FontDesc* out) {
    Lock lock(mutex());
    const FontObj* f = find_font(id);
    if (!f) return false;
    if (!out) return fail(Error::InvalidParameter);
    *out = f->desc;
    return true;
}

bool font_add_file(std::string_view path) {
    Lock lock(mutex());
    if (!register_file(fonts(), std::string(path))) return fail(Error::InvalidData);
    return true;
}

int font_add_dir(std::string_view path) {
    Lock lock(mutex());
    return register_dir(fonts(), std::string(path));
}

// The limit is 31 characters for the face name. The family need not be registered yet: until it
// is, choose falls back and font_enum leaves the name out.
bool font_add_substitute(std::string_view face, std::string_view family) {
    Lock lock(mutex());
    if (face.empty() || face.size() > 31 || family.empty()) return fail(Error::InvalidParameter);
    set_sub(fonts(), face, family, false);
    return true;
}

// Gathers the list under the lock and calls fn after releasing it, so fn can use the font
// functions and sees the fonts as they stood at the start.
void font_enum(const std::function<bool(const FontDesc&, uint32_t type)>& fn) {
    std::vector<std::pair<FontDesc, uint32_t>> list;
    {
        Lock lock(mutex());
        Fonts& f = fonts();
        std::vector<std::string> seen;
        auto add = [&](const std::string& name, const std::string& family) {
            const std::string key = lower(name);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
            auto it = f.families.find(lower(family));
            if (it == f.families.end() || it->second.empty()) return;
            seen.push_back(key);
            // The first registered face speaks for the whole family in charset and pitch.
            const FaceFile* ff = it->second.front();
            FontDesc d = font_desc(name, 16, 400);
            d.charset = ff->symbol ? charset::Symbol : charset::Ansi;
            const std::string fam = lower(ff->family);
            if (ff->fixed) d.pitch_and_family = ff::Modern | ff::FixedPitch;
            else if (fam.find("serif") != std::string::npos && fam.find("sans") == std::string::npos)
                d.pitch_and_family = ff::Roman | ff::VariablePitch;
            else d.pitch_and_family = ff::Swiss | ff::VariablePitch;
            list.push_back({d, fonttype::TrueType});
        };
        for (const std::string& key : f.sub_order) add(f.subs[key].face, f.subs[key].family);
        for (const std::string& fam : f.family_names) add(fam, fam);
    }
    for (const auto& [d, type] : list)
        if (!fn(d, type)) break;
}

} // namespace plat::gfx
