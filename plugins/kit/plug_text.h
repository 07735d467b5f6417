#pragma once
// Text copies for the plug-ins' names and parameter texts.

#include <cstddef>

// Copies at most size - 1 characters of `from` and the terminator into `to`, and writes
// nothing past them: a longer text is cut.
void copy_text(char* to, const char* from, std::size_t size);

// Copies list[index] (of `count` texts) as a parameter text, cut to kOrbParamTextSize; an
// index outside the list leaves the text as it is.
void copy_listed_text(char* text, const char* const* list, int count, int index);
