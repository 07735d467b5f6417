#pragma once
// FStream, the byte stream of the class library: six virtual byte operations that each
// concrete stream answers (memory, file, read window, counter), and on top of them one fixed
// binary encoding of every plain value type.
//
// Encoding: no padding, no alignment, no type tags. Multi-byte values (2, 4 or 8 bytes) are
// stored least significant byte first while the swap flag is 0 and most significant byte
// first while it is set; the flag is read at every operation, so it may change between
// values. Single bytes and the bytes of a text are never reordered. A boolean is a 16-bit
// 1 or 0 (any nonzero value reads as true); int and long are both 32 bits; float and double
// are their IEEE 754 bits as one 4- or 8-byte unit. A text is an int32 count n (its length
// plus 1) and then the n bytes with the terminating zero; a null text is an int32 0 alone.
//
// Checked forms (get/put) answer true when every byte was transferred; a failed read leaves
// the destination as it was. Chaining forms (read/write) drop that answer and return the
// stream. Reading outside data is safe: a text count read from the stream allocates only as
// the bytes actually arrive, so a damaged count cannot cause a huge allocation.
//
// Fast path: a stream whose content lies in one block of memory (the memory stream) keeps it
// in the direct window below; the typed values and byte transfers that fit inside it are
// done inline, and only the rest goes through the virtual byte operations. A subclass of such
// a stream that overrides its byte operations is therefore not asked for those values.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "framework/core/file_type.h"
#include "framework/core/object.h"

namespace stream_detail {
template <std::size_t N>
struct UnsignedOf;
template <>
struct UnsignedOf<2> {
    using type = uint16_t;
};
template <>
struct UnsignedOf<4> {
    using type = uint32_t;
};
template <>
struct UnsignedOf<8> {
    using type = uint64_t;
};
}  // namespace stream_detail

class FStream : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(FStream, FShared)
public:
    FStream();
    FStream& operator=(const FStream&) = delete;
    ~FStream() override;

    // Byte operations, each stream's own. Counts are bytes; a negative count moves nothing.
    virtual int32_t readBytes(void* buffer, int32_t count) = 0;
    virtual int32_t writeBytes(const void* buffer, int32_t count) = 0;
    // origin 0 from the start, 1 from the current position, 2 from the end; the new position.
    virtual int32_t seek(int32_t offset, int32_t origin) = 0;
    virtual int32_t tell() = 0;
    virtual void rewind() = 0;
    virtual void flush();

    // Nonzero: big-endian.
    void setSwapBytes(int16_t swap) { swapBytes_ = swap; }
    int16_t swapBytes() const { return swapBytes_; }
    // The type of the content, where it has one (empty after construction); a copy is kept.
    const FFileType& fileType() const { return fileType_; }
    void setFileType(const FFileType& type) { fileType_ = type; }

    bool getBytes(void* buffer, int32_t count)
    {
        if (direct_ != nullptr && count > 0 && buffer != nullptr && fitsDirect(directSize_, uint32_t(count))) {
            std::memcpy(buffer, direct_ + directPos_, std::size_t(count));
            directPos_ += count;
            return true;
        }
        return getBytesThrough(buffer, count);
    }
    bool putBytes(const void* buffer, int32_t count)
    {
        if (count > 0 && buffer != nullptr && fitsDirect(directCapacity_, uint32_t(count))) {
            unsigned char* at = direct_ + directPos_;
            directPos_ += count;
            directSize_ = directPos_ > directSize_ ? directPos_ : directSize_;
            std::memcpy(at, buffer, std::size_t(count));
            return true;
        }
        return putBytesThrough(buffer, count);
    }
    // size x count bytes in one byte operation; the bytes transferred (0 when the product
    // does not fit in 32 bits or either factor is negative).
    int32_t readBlock(void* buffer, int32_t size, int32_t count);
    int32_t writeBlock(const void* buffer, int32_t size, int32_t count);

    bool getBool(bool& value)
    {
        int16_t stored;
        if (!getEncoded(stored))
            return false;
        value = stored != 0;
        return true;
    }
    bool putBool(bool value) { return putEncoded(int16_t(value ? 1 : 0)); }
    bool getChar(char& value) { return getBytes(&value, 1); }
    bool getUChar(unsigned char& value) { return getBytes(&value, 1); }
    bool putChar(char value) { return putBytes(&value, 1); }
    bool putUChar(unsigned char value) { return putBytes(&value, 1); }
    bool getShort(int16_t& value) { return getEncoded(value); }
    bool putShort(int16_t value) { return putEncoded(value); }
    bool getUShort(uint16_t& value) { return getEncoded(value); }
    bool putUShort(uint16_t value) { return putEncoded(value); }
    bool getInt(int32_t& value) { return getEncoded(value); }
    bool getUInt(uint32_t& value) { return getEncoded(value); }
    bool putInt(int32_t value) { return putEncoded(value); }
    bool putUInt(uint32_t value) { return putEncoded(value); }
    bool getLong(int32_t& value) { return getEncoded(value); }
    bool getULong(uint32_t& value) { return getEncoded(value); }
    bool putLong(int32_t value) { return putEncoded(value); }
    bool putULong(uint32_t value) { return putEncoded(value); }
    bool getInt64(int64_t& value) { return getEncoded(value); }
    bool getUInt64(uint64_t& value) { return getEncoded(value); }
    bool putInt64(int64_t value) { return putEncoded(value); }
    bool putUInt64(uint64_t value) { return putEncoded(value); }
    bool getFloat(float& value) { return getEncoded(value); }
    bool putFloat(float value) { return putEncoded(value); }
    bool getDouble(double& value) { return getEncoded(value); }
    bool putDouble(double value) { return putEncoded(value); }

    // A new zero-terminated buffer (delete[] by the caller), or null for a stored count of 0
    // or less and for a failed read. A stored text without its zero still ends in one.
    char* getString();
    // The same into text; true when the count and all its bytes were read (a stored null
    // text is a success with text null; a negative count is not). text is null after a
    // failure.
    bool getString(char*& text);
    // False for a text longer than the 32-bit count can say.
    bool putString(const char* text);
    // The bytes putString writes: length + 5 for a text, 4 for null.
    static int32_t stringSize(const char* text);

    // count elements one after another, no count prefix; false at the first that fails.
    bool getShorts(int16_t* values, uint32_t count);
    bool getUShorts(uint16_t* values, uint32_t count);
    bool getInts(int32_t* values, uint32_t count);
    bool getUInts(uint32_t* values, uint32_t count);
    bool getLongs(int32_t* values, uint32_t count);
    bool getULongs(uint32_t* values, uint32_t count);
    bool getFloats(float* values, uint32_t count);
    bool getDoubles(double* values, uint32_t count);
    bool putShorts(const int16_t* values, uint32_t count);
    bool putUShorts(const uint16_t* values, uint32_t count);
    bool putInts(const int32_t* values, uint32_t count);
    bool putUInts(const uint32_t* values, uint32_t count);
    bool putLongs(const int32_t* values, uint32_t count);
    bool putULongs(const uint32_t* values, uint32_t count);
    bool putFloats(const float* values, uint32_t count);
    bool putDoubles(const double* values, uint32_t count);

    FStream& readBool(bool& value) { return getBool(value), *this; }
    FStream& writeBool(bool value) { return putBool(value), *this; }
    FStream& readShort(int16_t& value) { return getShort(value), *this; }
    FStream& writeShort(int16_t value) { return putShort(value), *this; }
    FStream& readUShort(uint16_t& value) { return getUShort(value), *this; }
    FStream& writeUShort(uint16_t value) { return putUShort(value), *this; }
    FStream& readInt(int32_t& value) { return getInt(value), *this; }
    FStream& writeInt(int32_t value) { return putInt(value), *this; }
    FStream& readLong(int32_t& value) { return getLong(value), *this; }
    FStream& writeLong(int32_t value) { return putLong(value), *this; }
    FStream& readFloat(float& value) { return getFloat(value), *this; }
    FStream& writeFloat(float value) { return putFloat(value), *this; }
    FStream& readDouble(double& value) { return getDouble(value), *this; }
    FStream& writeDouble(double value) { return putDouble(value), *this; }
    // Stores the new buffer (or null) into text.
    FStream& readString(char*& text);
    FStream& writeString(const char* text);
    // One byte.
    FStream& operator>>(char& value) { return getChar(value), *this; }
    FStream& operator<<(char value) { return putChar(value), *this; }

    // Moves count bytes between the streams, 8 at a time while more than 8 are left, then
    // byte by byte. False (and stops) at the first short read or write, and for a negative
    // count.
    bool copyFrom(FStream& source, int32_t count);
    bool copyTo(FStream& target, int32_t count);

protected:
    // Copies the file type and the swap flag; the concrete class copies its own fields.
    FStream(const FStream& other);

    // The direct window of a stream whose content lies in memory (null for the others): the
    // block, the next byte, the content's end and the bytes the block holds.
    unsigned char* direct_ = nullptr;
    int32_t directPos_ = 0;
    int32_t directSize_ = 0;
    int32_t directCapacity_ = 0;

private:
    static_assert(std::endian::native == std::endian::little, "the inline encoding assumes a little-endian host");
    // A 2-, 4- or 8-byte value in the stream's byte order.
    template <class T>
    bool getEncoded(T& value)
    {
        using U = typename stream_detail::UnsignedOf<sizeof(T)>::type;
        U u;
        if (direct_ != nullptr && fitsDirect(directSize_, sizeof(T))) {
            std::memcpy(&u, direct_ + directPos_, sizeof u);
            directPos_ += int32_t(sizeof(T));
        } else if (!getThrough(u)) {
            return false;
        }
        if (swapBytes_ != 0)
            u = swapped(u);
        value = std::bit_cast<T>(u);
        return true;
    }
    template <class T>
    bool putEncoded(T value)
    {
        using U = typename stream_detail::UnsignedOf<sizeof(T)>::type;
        U u = std::bit_cast<U>(value);
        if (swapBytes_ != 0)
            u = swapped(u);
        if (fitsDirect(directCapacity_, sizeof(T))) {
            unsigned char* at = direct_ + directPos_;
            directPos_ += int32_t(sizeof(T));
            directSize_ = directPos_ > directSize_ ? directPos_ : directSize_;
            std::memcpy(at, &u, sizeof u);
            return true;
        }
        return putThrough(u);
    }
    // Out of line, so that the inline path takes no value's address.
    template <class U>
    [[gnu::noinline]] bool getThrough(U& u)
    {
        U read;
        if (!getBytesThrough(&read, int32_t(sizeof read)))
            return false;
        u = read;
        return true;
    }
    template <class U>
    [[gnu::noinline]] bool putThrough(U u)
    {
        return putBytesThrough(&u, int32_t(sizeof u));
    }
    // True when count bytes from the position lie before end (the size for reading, the
    // capacity for writing); a negative position reads as a huge one and never fits. Without a
    // block the capacity is 0 (a detached block's stream keeps its size: reads check the block).
    bool fitsDirect(int32_t end, uint32_t count) const
    {
        return uint64_t(uint32_t(directPos_)) + count <= uint32_t(end);
    }
    static uint16_t swapped(uint16_t v) { return __builtin_bswap16(v); }
    static uint32_t swapped(uint32_t v) { return __builtin_bswap32(v); }
    static uint64_t swapped(uint64_t v) { return __builtin_bswap64(v); }
    // The byte operations' forms of getBytes and putBytes.
    bool getBytesThrough(void* buffer, int32_t count);
    bool putBytesThrough(const void* buffer, int32_t count);
    template <class T>
    bool getValues(T* values, uint32_t count);
    template <class T>
    bool putValues(const T* values, uint32_t count);
    static bool copy(FStream& from, FStream& to, int32_t count);

    FFileType fileType_;
    int16_t swapBytes_;  // 0 little-endian, otherwise big-endian
};
