#pragma once
// FFileStream: a stream on an open file of the platform layer. The file system opens and
// closes it; the stream reads and writes straight through (nothing is buffered, flush does
// nothing) and keeps working after a failed call, whose error code it records for ok() and
// lastError(). Positions and sizes are 32-bit: a position or size the 32-bit answer cannot
// hold is refused with InvalidParameter.
//
// The path is the caller's and is not owned. A null handle and kInvalidHandle both mean that
// no file is open; the stream closes an open file when it is destroyed.

#include <cstdint>
#include "framework/core/stream.h"
#include "platform/base/error.h"
#include "platform/base/files.h"

class FNPath;

class FFileStream : public FStream {
    CM_DECLARE_CLASS(FFileStream, FStream)
public:
    // Access flags of open; any combination.
    enum : int32_t {
        kRead = 1,
        kWrite = 2,
        kShareRead = 4,
        kShareWrite = 8,
        kNewOnly = 16,  // with create: only a file not there yet (nothing there is followed or emptied)
    };
    static constexpr plat::fs::FileRef kInvalidHandle{0xFFFFFFFF};
    static constexpr int32_t kInvalidPosition = -1;  // the answer of a failed seek or tell
    static constexpr int32_t kInvalidSize = -1;      // the answer of a failed fileSize

    // Unopened.
    FFileStream();
    // Over a file the caller opened; the stream closes it.
    FFileStream(FNPath* path, plat::fs::FileRef handle);
    // Unopened, with the same path: the copy never closes the original's file.
    FFileStream(const FFileStream& other);
    ~FFileStream() override;

    // Opens the file at a full path: an existing one, or with create a new or emptied one.
    // A file already open in this stream is closed first. False with the error recorded.
    bool open(const char* fullPath, int32_t access, bool create);
    // Closes an open file; the handle is null afterwards. True when nothing was open.
    bool close();

    // The count transferred (0 at the end of the file).
    int32_t readBytes(void* buffer, int32_t count) override;
    int32_t writeBytes(const void* buffer, int32_t count) override;
    // The new position, or kInvalidPosition; origins other than 0, 1 and 2 are refused
    // with InvalidParameter and do not move.
    int32_t seek(int32_t offset, int32_t origin) override;
    int32_t tell() override;
    void rewind() override;

    // The position is at or past the size; also true when either cannot be had, so that a
    // loop until the end always ends.
    bool atEnd();
    int32_t fileSize();
    // Ends the file at size bytes and keeps the position; false (with the error recorded)
    // when a step failed.
    bool truncate(int32_t size);
    // Reads one line into buffer: up to capacity - 1 bytes and a terminating zero, ending
    // after a carriage return and line feed (both kept) or at the end of the file. When
    // capacity bytes were read, the last of them gives way to the zero and is lost. The
    // length of the text in the buffer; 0 (buffer untouched) for no buffer or no room.
    int32_t readLine(char* buffer, uint32_t capacity);
    // The text's characters, without terminator or line end; the count written.
    int32_t writeText(const char* text);

    bool ok() const { return lastError_ == 0; }
    void clearError() { lastError_ = 0; }
    // The error code (plat::Error) of the last failed call; 0 for none.
    uint32_t lastError() const { return lastError_; }
    bool isOpen() const { return handle_ && handle_ != kInvalidHandle; }
    FNPath* path() const { return path_; }
    void setPath(FNPath* path) { path_ = path; }
    plat::fs::FileRef handle() const { return handle_; }

private:
    void recordError();
    void recordError(plat::Error error);
    // A count and buffer a transfer can use; false with InvalidParameter recorded.
    bool acceptsTransfer(const void* buffer, int32_t count);
    // Seeks to an absolute position; false with the error recorded.
    bool seekTo(int64_t position);

    FNPath* path_;                // not owned; may be null
    plat::fs::FileRef handle_;    // null or kInvalidHandle when no file is open
    uint32_t lastError_;          // plat::Error of the last failed call, 0 = none
};
