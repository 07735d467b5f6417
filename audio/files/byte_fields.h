#pragma once
// Fields of stored record images read and written at byte offsets in the machine's order,
// whatever their alignment.

#include <cstdint>
#include <cstring>

template <typename T>
T get_field(const uint8_t* bytes, int32_t at)
{
    T v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
}

template <typename T>
void put_field(uint8_t* bytes, int32_t at, T v)
{
    std::memcpy(bytes + at, &v, sizeof v);
}
