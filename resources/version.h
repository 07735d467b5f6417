#pragma once
// The product version, shared by the code and by every module's version record (.lrs files
// read it with `constants "version.h"`). The module loader compares major.minor of the
// program with those of the language modules and of the modules it loads.

inline constexpr unsigned LUMISEL_VERSION_MAJOR = 0;
inline constexpr unsigned LUMISEL_VERSION_MINOR = 1;
inline constexpr unsigned LUMISEL_VERSION_BUILD = 0;
inline constexpr unsigned LUMISEL_VERSION_REVISION = 0;
