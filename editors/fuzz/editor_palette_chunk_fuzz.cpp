// An editor palette chunk of any length: only one of exactly 176 bytes changes the palettes,
// and the palettes written from it read back to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "editors/parteditor/editor_colours.h"
#include "editors/part_colours.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::vector<uint8_t> chunk(data, data + size);
    const EditorPalettes before = editorPalettes;
    const int16_t taken = read_editor_palettes(chunk.data(), int32_t(chunk.size()));
    if ((taken == 1) != (size == size_t(kEditorPaletteChunkBytes)))
        std::abort();
    if (taken == 0 && std::memcmp(&before, &editorPalettes, sizeof before) != 0)
        std::abort();
    uint8_t written[kEditorPaletteChunkBytes];
    if (write_editor_palettes(written, sizeof written) != 1)
        std::abort();
    if (taken == 1 && std::memcmp(written, chunk.data(), sizeof written) != 0)
        std::abort();
    return 0;
}
