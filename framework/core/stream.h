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

#include <cstdint>
#include "framework/core/file_type.h"
#include "framework/core/object.h"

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

    bool getBytes(void* buffer, int32_t count);
    bool putBytes(const void* buffer, int32_t count);
    // size x count bytes in one byte operation; the bytes transferred (0 when the product
    // does not fit in 32 bits or either factor is negative).
    int32_t readBlock(void* buffer, int32_t size, int32_t count);
    int32_t writeBlock(const void* buffer, int32_t size, int32_t count);

    bool getBool(bool& value);
    bool putBool(bool value);
    bool getChar(char& value);
    bool getUChar(unsigned char& value);
    bool putChar(char value);
    bool putUChar(unsigned char value);
    bool getShort(int16_t& value);
    bool putShort(int16_t value);
    bool getUShort(uint16_t& value);
    bool putUShort(uint16_t value);
    bool getInt(int32_t& value);
    bool getUInt(uint32_t& value);
    bool putInt(int32_t value);
    bool putUInt(uint32_t value);
    bool getLong(int32_t& value);
    bool getULong(uint32_t& value);
    bool putLong(int32_t value);
    bool putULong(uint32_t value);
    bool getInt64(int64_t& value);
    bool getUInt64(uint64_t& value);
    bool putInt64(int64_t value);
    bool putUInt64(uint64_t value);
    bool getFloat(float& value);
    bool putFloat(float value);
    bool getDouble(double& value);
    bool putDouble(double value);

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

    FStream& readBool(bool& value);
    FStream& writeBool(bool value);
    FStream& readShort(int16_t& value);
    FStream& writeShort(int16_t value);
    FStream& readUShort(uint16_t& value);
    FStream& writeUShort(uint16_t value);
    FStream& readInt(int32_t& value);
    FStream& writeInt(int32_t value);
    FStream& readLong(int32_t& value);
    FStream& writeLong(int32_t value);
    FStream& readFloat(float& value);
    FStream& writeFloat(float value);
    FStream& readDouble(double& value);
    FStream& writeDouble(double value);
    // Stores the new buffer (or null) into text.
    FStream& readString(char*& text);
    FStream& writeString(const char* text);
    // One byte.
    FStream& operator>>(char& value);
    FStream& operator<<(char value);

    // Moves count bytes between the streams, 8 at a time while more than 8 are left, then
    // byte by byte. False (and stops) at the first short read or write, and for a negative
    // count.
    bool copyFrom(FStream& source, int32_t count);
    bool copyTo(FStream& target, int32_t count);

protected:
    // Copies the file type and the swap flag; the concrete class copies its own fields.
    FStream(const FStream& other);

private:
    // A 2-, 4- or 8-byte value in the stream's byte order.
    template <class T>
    bool getEncoded(T& value);
    template <class T>
    bool putEncoded(T value);
    template <class T>
    bool getValues(T* values, uint32_t count);
    template <class T>
    bool putValues(const T* values, uint32_t count);
    static bool copy(FStream& from, FStream& to, int32_t count);

    FFileType fileType_;
    int16_t swapBytes_;  // 0 little-endian, otherwise big-endian
};
