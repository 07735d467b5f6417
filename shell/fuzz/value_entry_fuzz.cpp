// Feeds bytes as a text typed into the value entry (cut at the first NUL) through the reading
// of every stepped kind and time format, from a current value in the middle of the range and
// at its ends. Texts that do not read are fine; crashes, overflows and values outside the
// range are not.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "shell/dialogs/value_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = size != 0 ? reinterpret_cast<const char*>(data) : "";
    const std::string text(bytes, strnlen(bytes, size));
    for (int16_t kind = 1; kind <= 31; ++kind) {
        if (kind == kValueText || kind == kValueProgramName || kind == kValuePortAny || kind == kValuePortOutput)
            continue;
        for (int16_t option = 0; option <= 3; ++option) {
            ValueEntry e{};
            e.kind = kind;
            e.option = option;
            e.minimum = kind % 2 == 0 ? INT32_MIN : -1000;
            e.maximum = kind % 2 == 0 ? INT32_MAX : 1000;
            for (const int32_t current : {e.minimum, 0, e.maximum}) {
                int32_t value = current;
                if (value_from_text(e, current, text.c_str(), &value) == 0 && value != current)
                    std::abort();
                if (value < e.minimum || value > e.maximum)
                    std::abort();
            }
        }
    }
    return 0;
}
