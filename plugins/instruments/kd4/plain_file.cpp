/*
 * Reads an operating-system file through one handle, which open sets and close clears. The integer
 * reads go through read, so they share its file position with seek and its way of failing. A call
 * that succeeds leaves lastError as it was, so the code means something only right after a
 * failure.
 */
#include "plugins/instruments/kd4/plain_file.h"

#include <cstring>

#include "platform/base/error.h"

PlainFile::PlainFile(const char* fileName) {
    const size_t n = std::strlen(fileName);
    nameTooLong = n >= sizeof name;
    if (!nameTooLong) std::memcpy(name, fileName, n + 1);
}

void PlainFile::keepError() { lastError = int32_t(plat::last_error()); }

bool PlainFile::open(int32_t mode) {
    close();
    if (mode != modeRead || nameTooLong) {
        lastError = int32_t(nameTooLong ? plat::Error::FilenameTooLong : plat::Error::InvalidParameter);
        return false;
    }
    handle = plat::fs::file_open(name, plat::fs::AccessRead, plat::fs::ShareRead, plat::fs::Disposition::OpenExisting);
    if (!handle) keepError();
    return bool(handle);
}

int64_t PlainFile::seek(int64_t offset, int32_t origin) {
    uint64_t position = 0;
    if (!handle || !plat::fs::file_seek(handle, offset, origin, &position)) {
        keepError();
        return -1;
    }
    return int64_t(position);
}

bool PlainFile::readInt32(uint32_t* out) {
    // Put together byte by byte, so the host's own byte order does not matter: 00 00 01 02 gives
    // 258 with byteSwap and 33619968 without.
    uint8_t b[4];
    if (read(b, 4) != 4) return false;
    *out = byteSwap ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                    : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    return true;
}

bool PlainFile::readInt16(uint16_t* out) {
    uint8_t b[2];
    if (read(b, 2) != 2) return false;
    *out = byteSwap ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
    return true;
}

int32_t PlainFile::read(void* buffer, int32_t count) {
    uint32_t done = 0;
    // A negative count would become a huge unsigned one in the cast below.
    if (!handle || count <= 0) return 0;
    if (!plat::fs::file_read(handle, buffer, uint32_t(count), &done)) {
        keepError();
        return 0;
    }
    return int32_t(done);
}

int64_t PlainFile::size() {
    uint64_t bytes = 0;
    if (!handle || !plat::fs::file_size(handle, &bytes)) {
        keepError();
        return -1;
    }
    return int64_t(bytes);
}

void PlainFile::close() {
    if (handle) plat::fs::file_close(handle);
    // Cleared so that a second close, such as the destructor's, does nothing.
    handle = {};
}
