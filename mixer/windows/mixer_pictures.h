#pragma once
// The audio mixer windows' pictures, loaded once by resource number for every strip and
// released when the windows' unit shuts down.

#include <cstdint>

class UBitmap;

// The picture of a resource number (not counted: the table holds it); loaded on first use.
UBitmap* mixer_picture(int32_t number);
// Loads every picture the strips use; true.
bool load_mixer_pictures();
// Releases them all; true.
bool free_mixer_pictures();
