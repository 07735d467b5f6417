/*
 * Turns colour references into pixel values through logical palettes and shares the 256 system
 * entries out among those palettes. Realising fills a palette's map with one system index per
 * logical entry, and value_of then takes pixels straight from that map. Changing or resizing a
 * palette empties the map, which sends lookups back to matching by colour. Selecting only records
 * the palette in the device context, so realisation has to follow before its colours get system
 * entries of their own. The public functions hold the shared mutex throughout, while the helpers
 * in detail take no lock themselves.
 */
#include "platform/gfx/palette.h"

#include <algorithm>

#include "platform/gfx/internal.h"

namespace plat::gfx {

namespace detail {

namespace {

uint32_t entry_rgb(const PalEntry& e) { return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue; }

// The table keeps the order of the entries, so the index found in it is also the index in the
// palette. Flags play no part here.
int nearest_entry(const std::vector<PalEntry>& entries, uint32_t rgb) {
    ColorTable t;
    t.reserve(entries.size());
    for (const PalEntry& e : entries) t.push_back(entry_rgb(e));
    return nearest_index(t, rgb);
}

// Asks whether the surface holds the system table itself; an 8-bit surface with an equal table of
// its own does not count.
bool uses_system_palette(const Surface& s) { return s.bpp() == 8 && s.colors() == state().system_palette; }

} // namespace

uint32_t rgb_of(Dc& dc, ColorRef c) {
    switch (c >> 24) {
    case 1: {
        const PaletteObj& p = palette_of(dc);
        size_t i = c & 0xFFFF;
        // Entry 0 exists because palette_create and palette_resize refuse an empty palette. With
        // 20 entries, 0x01000013 gives entry 19 and 0x01000014 falls back to entry 0.
        if (i >= p.entries.size()) i = 0;
        return entry_rgb(p.entries[i]);
    }
    case 2: {
        const PaletteObj& p = palette_of(dc);
        return entry_rgb(p.entries[size_t(nearest_entry(p.entries, pixel_of(c & 0xFFFFFF)))]);
    }
    default: return pixel_of(c & 0xFFFFFF);
    }
}

uint32_t value_of(Dc& dc, ColorRef c) {
    Surface& s = surface_of(dc);
    const uint32_t kind = c >> 24;
    if ((kind == 1 || kind == 2) && uses_system_palette(s)) {
        const PaletteObj& p = palette_of(dc);
        // An empty map means no realisation since the palette was made or changed; the colour is
        // then resolved to RGB and matched by the surface.
        if (!p.map.empty()) {
            size_t i = kind == 1 ? (c & 0xFFFF) : size_t(nearest_entry(p.entries, pixel_of(c & 0xFFFFFF)));
            if (i >= p.map.size()) i = 0;
            return p.map[i];
        }
    }
    return s.value_of(rgb_of(dc, c));
}

} // namespace detail

using namespace detail;

GdiId palette_create(std::span<const PalEntry> entries) {
    Lock lock(mutex());
    if (entries.empty() || entries.size() > 1024) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    PaletteObj p;
    p.entries.assign(entries.begin(), entries.end());
    return add_object(ObjKind::Palette, std::move(p));
}

int palette_size(GdiId id) {
    Lock lock(mutex());
    const PaletteObj* p = find_palette(id);
    return p ? int(p->entries.size()) : 0;
}

int palette_get_entries(GdiId id, int first, std::span<PalEntry> out) {
    Lock lock(mutex());
    const PaletteObj* p = find_palette(id);
    if (!p || first < 0 || size_t(first) >= p->entries.size()) return 0;
    // Cuts the copy at the end of the palette: with 20 entries, first 18 and room for 5, two are
    // copied.
    const size_t n = std::min(out.size(), p->entries.size() - size_t(first));
    std::copy_n(p->entries.begin() + first, n, out.begin());
    return int(n);
}

int palette_set_entries(GdiId id, int first, std::span<const PalEntry> in) {
    Lock lock(mutex());
    Object* o = find(id.v, ObjKind::Palette);
    if (!o || o->stock) return 0; // the default palette stays as it is
    PaletteObj& p = std::get<PaletteObj>(o->data);
    if (first < 0 || size_t(first) >= p.entries.size()) return 0;
    const size_t n = std::min(in.size(), p.entries.size() - size_t(first));
    std::copy_n(in.begin(), n, p.entries.begin() + first);
    // The old map describes the previous colours, so it goes until the palette is realised again.
    p.map.clear();
    return int(n);
}

bool palette_resize(GdiId id, int count) {
    Lock lock(mutex());
    Object* o = find(id.v, ObjKind::Palette);
    if (!o) return false;
    if (o->stock || count < 1 || count > 1024) return fail(Error::InvalidParameter);
    PaletteObj& p = std::get<PaletteObj>(o->data);
    // Added entries are black with no flags.
    p.entries.resize(size_t(count));
    p.map.clear();
    return true;
}

int palette_nearest_index(GdiId id, ColorRef color) {
    Lock lock(mutex());
    const PaletteObj* p = find_palette(id);
    if (!p) return -1;
    return nearest_entry(p->entries, pixel_of(color & 0xFFFFFF));
}

GdiId select_palette(DcId dcid, GdiId pal, bool background) {
    Lock lock(mutex());
    Dc* dc = find_dc(dcid);
    if (!dc || !find_palette(pal)) return {};
    const uint32_t old = dc->st.palette;
    // Retaining before releasing keeps the palette held throughout when the same one is selected
    // again.
    retain(pal.v);
    release(old);
    dc->st.palette = pal.v;
    dc->st.palette_background = background;
    return GdiId{old};
}

int realize_palette(DcId dcid) {
    Lock lock(mutex());
    Dc* dc = find_dc(dcid);
    if (!dc) return 0;
    State& s = state();
    if (!uses_system_palette(surface_of(*dc))) return 0;
    Object* o = find(dc->st.palette, ObjKind::Palette);
    if (!o) return 0;
    PaletteObj& p = std::get<PaletteObj>(o->data);
    ColorTable& sys = *s.system_palette;
    if (o->stock) {
        // the static colours are always in place
        p.map.resize(p.entries.size());
        // Entries 0..9 map to themselves and 10..19 to the top of the system palette: 10 becomes
        // 246 and 19 becomes 255.
        for (size_t i = 0; i < p.entries.size(); ++i) p.map[i] = uint8_t(i < 10 ? i : 236 + i);
        return 0;
    }
    // A foreground palette first frees the middle range. Only the marks are cleared, so a colour
    // that returns to the same slot does not count as changed.
    if (!dc->st.palette_background)
        for (int i = 10; i < 246; ++i) s.sys_used[size_t(i)] = false;
    int changed = 0;
    p.map.assign(p.entries.size(), 0);
    for (size_t i = 0; i < p.entries.size(); ++i) {
        const PalEntry& e = p.entries[i];
        const uint32_t rgb = entry_rgb(e);
        if (e.flags & pc::Explicit) {
            p.map[i] = e.red; // the low byte names a system entry directly
            continue;
        }
        int found = -1;
        // An exact match shares an entry already in use, so equal colours in one palette take one
        // slot. NoCollapse and Reserved entries skip this and go straight to a free slot.
        if (!(e.flags & (pc::NoCollapse | pc::Reserved)))
            for (int j = 0; j < 256 && found < 0; ++j)
                if (s.sys_used[size_t(j)] && (sys[size_t(j)] & 0xFFFFFF) == rgb) found = j;
        for (int j = 10; j < 246 && found < 0; ++j)
            if (!s.sys_used[size_t(j)]) {
                found = j;
                s.sys_used[size_t(j)] = true;
                if ((sys[size_t(j)] & 0xFFFFFF) != rgb) ++changed;
                sys[size_t(j)] = rgb;
            }
        if (found < 0) {
            // no free entry: the nearest colour in use
            int best = 0;
            // Above the largest possible squared distance, 3 * 255 * 255 = 195075, so the first
            // used entry replaces it.
            int best_d = 1 << 30;
            for (int j = 0; j < 256; ++j) {
                if (!s.sys_used[size_t(j)]) continue;
                const uint32_t c = sys[size_t(j)];
                const int dr = int(c >> 16 & 0xFF) - e.red, dg = int(c >> 8 & 0xFF) - e.green,
                          db = int(c & 0xFF) - e.blue;
                const int d = dr * dr + dg * dg + db * db;
                if (d < best_d) {
                    best_d = d;
                    best = j;
                }
            }
            found = best;
        }
        p.map[i] = uint8_t(found);
    }
    return changed;
}

int system_palette_entries(int first, std::span<PalEntry> out) {
    Lock lock(mutex());
    const ColorTable& sys = *state().system_palette;
    if (first < 0 || first >= 256) return 0;
    const size_t n = std::min(out.size(), size_t(256 - first));
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = sys[size_t(first) + i];
        out[i] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
    }
    return int(n);
}

ColorRef nearest_color(DcId dcid, ColorRef color) {
    Lock lock(mutex());
    Dc* dc = find_dc(dcid);
    if (!dc) return kColorInvalid;
    const Surface& s = surface_of(*dc);
    // Going through the pixel value and back gives the colour the surface can really hold, which
    // on few colours may differ from the one asked for.
    return color_of_pixel(s.rgb_of(value_of(*dc, color)));
}

} // namespace plat::gfx
