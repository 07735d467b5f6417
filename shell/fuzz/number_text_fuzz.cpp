// Feeds bytes as a typed text (cut at the first NUL) through every reader of numbers, notes,
// positions and times, and as a stored text with its 0xFF end. Texts that do not parse are
// fine; crashes, overruns and reads past the NUL are not.

#include <cstdint>
#include <cstring>
#include <string>
#include "shell/dialogs/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = size != 0 ? reinterpret_cast<const char*>(data) : "";
    const std::string text(bytes, strnlen(bytes, size));
    const char* t = text.c_str();
    int32_t value = 0;
    text_to_int(t);
    text_to_thousandths(t);
    text_to_hundredths(t);
    text_to_scaled(t, int16_t(size));
    text_to_beats_ticks(t);
    text_to_note(t);
    text_to_signature(t);
    text_to_number_or_off(t);
    text_to_index16_or_off(t);
    text_to_index_or_off(t);
    text_to_bar_position(t, &value);
    text_to_time(t, &value, false);
    text_to_time(t, &value, true);
    text_to_percent_choice(t);
    text_to_whole_and_hundredths(t);
    hex_to_int(t);

    // The digit-run reader on a copy of its own, to the end of the text.
    std::string runs = text;
    for (char* run = next_digit_run(runs.data()); run != nullptr; run = next_digit_run(nullptr))
        text_to_int(run);

    // A stored text: the bytes up to their 0xFF end, in a buffer that ends with a NUL.
    std::string stored(bytes, size);
    stored.push_back('\0');
    ff_to_c_string(stored.data());
    std::string shown = stored.c_str();
    shown.resize(shown.size() * 2 + 2, '\0');   // room for the separators
    localize_decimal_point(shown.data());
    group_digits(shown.data(), '.');
    bar_text_to_length_text(shown.data());
    return 0;
}
