// Outside data through the style settings reader: a settings file image (program table and
// the 28 settings bytes) of any content. What is taken must be written back unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sequencer/style/style_files.h"
#include "sequencer/style/style_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2 * kStyleSettingsFileBytes) return 0;
    static StyleProgramTable table;
    StyleState s;
    if (!read_style_settings_image(data, size, table, s)) return 0;
    uint8_t once[kStyleSettingsFileBytes];
    write_style_settings_image(table, s, once);
    if (std::memcmp(once, data, sizeof once) != 0) std::abort();
    StyleState again;
    if (!read_style_settings_image(once, sizeof once, table, again)) std::abort();
    return 0;
}
