#pragma once
// The extension's settings in the registry: the local machine's "Software\Korvanell\KELD" and
// its subkeys. Reads open the subkey read-only; writes create it. Stored texts may lack their
// terminating zero; every read answers a terminated text cut to the buffer.

#include <cstddef>
#include <cstdint>

namespace keld {

// The value's bytes (a terminated text) when it exists and fits; false otherwise.
bool read_setting(const char* subkey, const char* name, char* buffer, size_t size);
// The stored text, or `fallback` cut to size - 1 characters.
void read_setting_text(const char* subkey, const char* name, const char* fallback, char* buffer, size_t size);
// The stored text (at most 50 bytes) as a decimal number: 0 when it does not parse, `fallback`
// when absent.
int32_t read_setting_number(const char* subkey, const char* name, int32_t fallback);
// Stores a text (without its terminator); false when the key cannot be created.
bool write_setting_text(const char* subkey, const char* name, const char* text);

// The preroll setting: read at every initialisation of the time record (500 when missing or
// outside 50..2000), written when the library goes away.
int32_t read_preroll_setting();
void save_preroll_setting();
// Ties the linked library's detachment to the program's exit (first build).
void library_entry_at_first_build();

}  // namespace keld
