#pragma once
// Archive bytes for the tests and fuzz targets of objects that write and read themselves:
// the bytes an object's write gives, a read from bytes, and a round trip from one object
// into another.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"

// The bytes an object's write gives; empty when the write fails.
template <class T>
std::vector<uint8_t> written(T& object)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    if (!object.write(archive)) return {};
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.tell());
}

// The object's read of the first `size` bytes.
template <class T>
bool readFrom(T& object, const uint8_t* data, std::size_t size)
{
    FMemoryStream stream(const_cast<uint8_t*>(data), int32_t(size));
    FArchive archive(stream, false);
    return object.read(archive);
}

template <class T>
bool readFrom(T& object, const std::vector<uint8_t>& bytes)
{
    return readFrom(object, bytes.data(), bytes.size());
}

// What `from` writes, read into `to`.
template <class T>
bool roundTrip(T& from, T& to)
{
    const std::vector<uint8_t> bytes = written(from);
    return !bytes.empty() && readFrom(to, bytes);
}
