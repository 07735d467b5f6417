// The glyph table over any resource bytes: loading, the start-up normalisation and every
// lookup stay inside the table, and the table always answers for the glyphs 0..180.

#include <cstdint>
#include <cstdlib>
#include "score/glyph_table.h"
#include "song/model/event_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (init_block_manager(), true);
    (void)ready;
    if (load_glyph_table_from(data, size) == 0) {
        if (size >= kGlyphRecordBytes)
            std::abort();    // only a refused block may leave a resource of a record unread
        return 0;
    }
    normalise_glyph_table();
    for (int16_t g = -1; g <= kGlyphCount; ++g) {
        ClassicRect box{};
        const int16_t found = get_glyph_box(g, &box);
        if (found != (g >= 0 && g < kGlyphCount ? 1 : 0))
            std::abort();
        if (found == 1 && glyphTable[g].code >= 1 && box.right % 16 != 0 && g != kGlyphBlank)
            std::abort();    // every record before the end has whole-pixel right edges
    }
    free_glyph_table();
    return 0;
}
