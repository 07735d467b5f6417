#pragma once
// A thin wrapper of an operating-system file for the drum machine's readers: opened for
// shared reading, with 16 and 32-bit integer reads in the file's byte order. Failures keep
// the system's error code in lastError and are not reported further.

#include <cstdint>

#include "platform/base/files.h"

class PlainFile {
public:
    static constexpr int32_t kNameSize = 2048;  // 2047 characters and the terminator
    enum OpenMode : int32_t { modeRead = 1 };

    PlainFile() = default;
    // A name longer than the buffer is not cut: the file then opens nothing.
    explicit PlainFile(const char* fileName);
    ~PlainFile() { close(); }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;

    // Mode 1: an existing file for reading, shared with other readers.
    bool open(int32_t mode);
    void seekStart() { seek(0, 0); }
    // Origin 0 start, 1 current position, 2 end; the new position, or -1 (lastError set).
    int64_t seek(int64_t offset, int32_t origin);
    // False when the file is not open or fewer bytes came; swapped from big-endian when
    // byteSwap is set.
    bool readInt32(uint32_t* out);
    bool readInt16(uint16_t* out);
    // Bytes read, 0 at the end or on failure.
    int32_t read(void* buffer, int32_t count);
    // Byte size, -1 on failure.
    int64_t size();
    void close();

    bool isOpen() const { return bool(handle); }
    int32_t getLastError() const { return lastError; }

    bool byteSwap = false;

private:
    void keepError();

    plat::fs::FileRef handle;
    int32_t lastError = 0;
    bool nameTooLong = false;
    char name[kNameSize] = {};
};
