#pragma once
// Memory shared between KELDM32 and the MIDI extension: rings, their records and the
// out-structure of the long system-exclusive hand-shake. The layouts are fixed byte for byte.
//
// Ring: busy count, size, read index, write index (32-bit each), then `size` data bytes.
// Indices are byte offsets into the data and wrap at the size. Values inside the data are
// written and read byte by byte, little-endian, so a record may wrap anywhere. The ring is
// empty when read == write; a writer leaves at least one byte free, so a full ring is never
// mistaken for an empty one. One writer and one reader per ring: the writer raises the busy
// count around each record and publishes the record by moving the write index last; the
// reader leaves a ring alone while its busy count is nonzero (and tries again later) and
// frees a record by moving the read index. A record that does not fit is dropped and counted
// in the ring's drop counter (kept just before the ring, outside the shared layout); nothing
// overwrites unread bytes.
//
// Input record: time stamp (ms of the library clock), message (status, data 1, data 2, 0);
// for status 0xF0 the high 16 bits of the message are a byte count and that many bytes follow.
// Output record: due time (ms of the library clock; kAtOnce in the priority ring), then a
// message (three bytes and 0) or system exclusive: F0 FF, then the count, 0 and the count
// bytes (a short one, at most kMaxShortSysex bytes) or 0, 0 (a long one, whose bytes come
// through the out-structure).
//
// Out-structure (one per output device): the library sets kOutSending in the flag word while
// it sends the buffer; the extension fills the 64 data bytes and the count when the status
// has kReady and not kNotReady, then writes kChunk, kLastChunk, kFinished or kAborted.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace keldm {

static_assert(std::endian::native == std::endian::little, "ring values are little-endian");

struct RingHeader {
    uint32_t busy;     // writers at work on a record
    uint32_t size;     // data bytes
    uint32_t read;     // byte offset of the next record to read
    uint32_t write;    // byte offset where the next record goes
};
static_assert(sizeof(RingHeader) == 16);
static_assert(offsetof(RingHeader, busy) == 0 && offsetof(RingHeader, size) == 4 &&
              offsetof(RingHeader, read) == 8 && offsetof(RingHeader, write) == 12);

inline constexpr uint32_t kAtOnce = 0xFFFFFFFF;   // due time of priority records
inline constexpr uint32_t kMaxShortSysex = 16;    // longer messages go through the out-structure
inline constexpr uint8_t kSysexMark = 0xFF;       // second byte of a system-exclusive record

struct OutStruct {
    uint32_t flags;             // kOutSending
    uint8_t reserved0[12];
    uint8_t data[64];           // 0x10: the chunk
    uint8_t reserved1[4];
    uint32_t count;             // 0x54: bytes in data
    uint8_t reserved2[4];
    uint32_t status;            // 0x5C
};
static_assert(offsetof(OutStruct, flags) == 0x00);
static_assert(offsetof(OutStruct, data) == 0x10);
static_assert(offsetof(OutStruct, count) == 0x54);
static_assert(offsetof(OutStruct, status) == 0x5C);
static_assert(sizeof(OutStruct) == 0x60);

inline constexpr uint32_t kOutSending = 0x20;
inline constexpr uint32_t kReady = 0x04;
inline constexpr uint32_t kNotReady = 0x40;
inline constexpr uint32_t kChunk = 0x46;
inline constexpr uint32_t kLastChunk = 0xC6;
inline constexpr uint32_t kFinished = 0x81;
inline constexpr uint32_t kAborted = 0x01;

// Atomic access to a shared 32-bit word (busy count, indices, out-structure words).
inline uint32_t load(const uint32_t& word) {
    return std::atomic_ref<const uint32_t>(word).load(std::memory_order_acquire);
}
inline void store(uint32_t& word, uint32_t value) {
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_release);
}

// A ring together with its drop counter. Data follows the header directly.
struct RingBlock {
    uint32_t dropped;           // records dropped because they did not fit (not shared layout)
    uint32_t reserved[3];
    RingHeader ring;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(RingBlock) == 32);

inline uint8_t* ring_data(RingHeader* ring) { return reinterpret_cast<uint8_t*>(ring + 1); }
inline RingBlock* ring_block(RingHeader* ring) {
    return reinterpret_cast<RingBlock*>(reinterpret_cast<uint8_t*>(ring) - offsetof(RingBlock, ring));
}

// Bytes that can be read, and bytes that can still be written.
inline uint32_t ring_used(const RingHeader* ring) {
    const uint32_t size = ring->size;
    const uint32_t write = load(ring->write), read = load(ring->read);
    return write >= read ? write - read : write + size - read;
}
inline uint32_t ring_free(const RingHeader* ring) { return ring->size - 1 - ring_used(ring); }

// Writes a record of its parts, each copied byte by byte with wrap; false (and counted) when it
// does not fit. Used by the ring's one writer.
// The size and data address are taken once: the data bytes may alias the header for the
// compiler, which would otherwise load the size again after every byte.
class RingWriter {
public:
    explicit RingWriter(RingHeader* ring) : RingWriter(ring, load(ring->write)) {}
    RingWriter(RingHeader* ring, uint32_t at) : ring_(ring), data_(ring_data(ring)), size_(ring->size), at_(at) {}
    void u32(uint32_t value) {
        if (at_ + 4 < size_) {   // no wrap: the four bytes at once (little-endian host)
            std::memcpy(data_ + at_, &value, 4);
            at_ += 4;
            return;
        }
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(value >> (8 * i)));
    }
    void byte(uint8_t value) {
        data_[at_] = value;
        at_ = at_ + 1 == size_ ? 0 : at_ + 1;
    }
    void bytes(const uint8_t* from, size_t n) {
        for (size_t i = 0; i < n; ++i) byte(from[i]);
    }
    RingHeader* ring() const { return ring_; }
    uint32_t at() const { return at_; }

private:
    RingHeader* ring_;
    uint8_t* data_;
    uint32_t size_;
    uint32_t at_;
};

// Runs `fill(RingWriter&)` for a record of `length` bytes under the busy count; false when the
// ring lacks room (the record is dropped and counted, nothing written).
template <class Fill>
bool ring_write(RingHeader* ring, uint32_t length, Fill fill) {
    // The ring's one writer owns the count, so a plain store raises it; the record itself
    // is published by the write index.
    std::atomic_ref<uint32_t> busy(ring->busy);
    const uint32_t raised = busy.load(std::memory_order_relaxed) + 1;
    busy.store(raised, std::memory_order_relaxed);
    const uint32_t size = ring->size;
    const uint32_t write = load(ring->write), read = load(ring->read);
    const bool fits = length <= size - 1 - (write >= read ? write - read : write + size - read);
    if (fits) {
        RingWriter writer(ring, write);
        fill(writer);
        store(ring->write, writer.at());
    } else {
        std::atomic_ref<uint32_t>(ring_block(ring)->dropped).fetch_add(1, std::memory_order_relaxed);
    }
    busy.store(raised - 1, std::memory_order_release);
    return fits;
}

// Reads a ring's bytes from the read index on; the reader moves the read index with commit().
// A ring whose indices lie outside its data (damaged by its writer) reads as empty.
class RingReader {
public:
    explicit RingReader(const RingHeader* ring)
        : data_(ring_data(const_cast<RingHeader*>(ring))), size_(ring->size), at_(load(ring->read)), avail_(0) {
        const uint32_t write = load(ring->write);
        if (size_ > 0 && at_ < size_ && write < size_) avail_ = write >= at_ ? write - at_ : write + size_ - at_;
    }
    uint32_t available() const { return avail_; }
    uint8_t peek(uint32_t offset) const {   // offset < size
        uint32_t i = at_ + offset;
        if (i >= size_) i -= size_;
        return data_[i];
    }
    uint32_t peek_u32(uint32_t offset) const {
        uint32_t v = 0;
        if (at_ + offset + 4 <= size_) {
            std::memcpy(&v, data_ + at_ + offset, 4);
            return v;
        }
        for (uint32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(peek(offset + i)) << (8 * i);
        return v;
    }
    void skip(uint32_t n) {
        at_ += n;
        if (at_ >= size_) at_ -= size_;
        avail_ -= n;
    }
    void commit(RingHeader* ring) const { store(ring->read, at_); }

private:
    const uint8_t* data_;
    uint32_t size_;   // as the reader began: the size of a ring never changes while it is in use
    uint32_t at_;
    uint32_t avail_;
};

// Record writers of the extension's side (and of tests).
inline bool write_out_message(RingHeader* ring, uint32_t due, uint32_t message) {
    return ring_write(ring, 8, [&](RingWriter& w) {
        w.u32(due);
        w.u32(message & 0xFFFFFF);
    });
}
inline bool write_out_sysex(RingHeader* ring, uint32_t due, const uint8_t* bytes, uint8_t count) {
    return ring_write(ring, 8u + count, [&](RingWriter& w) {
        w.u32(due);
        w.byte(0xF0);
        w.byte(kSysexMark);
        w.byte(count);
        w.byte(0);
        w.bytes(bytes, count);
    });
}
inline bool write_out_long(RingHeader* ring, uint32_t due) {
    return ring_write(ring, 8, [&](RingWriter& w) {
        w.u32(due);
        w.byte(0xF0);
        w.byte(kSysexMark);
        w.byte(0);
        w.byte(0);
    });
}

// The length of the output record at the reader, 0 when it is not all there yet.
inline uint32_t out_record_length(const RingReader& r) {
    if (r.available() < 8) return 0;
    uint32_t length = 8;
    if (r.peek(4) == 0xF0 && r.peek(5) == kSysexMark) length += r.peek(6);
    return length <= r.available() ? length : 0;
}
// One output record as the reader takes it. A short system-exclusive record that claims more
// than kMaxShortSysex bytes is Damaged: it is skipped whole and nothing of it is sent.
struct OutRecord {
    enum class Kind : uint8_t { Message, ShortSysex, Long, Damaged };
    uint32_t due;
    Kind kind;
    uint8_t count;
    uint8_t bytes[kMaxShortSysex];
    uint32_t message;   // three bytes and 0
};
// Takes the record of `length` bytes (out_record_length) at the reader.
inline OutRecord take_out_record(RingReader& r, uint32_t length) {
    OutRecord rec{};
    rec.due = r.peek_u32(0);
    if (r.peek(4) == 0xF0 && r.peek(5) == kSysexMark) {
        const uint8_t count = r.peek(6);
        if (count == 0) {
            rec.kind = OutRecord::Kind::Long;
        } else if (count > kMaxShortSysex) {
            rec.kind = OutRecord::Kind::Damaged;
        } else {
            rec.kind = OutRecord::Kind::ShortSysex;
            rec.count = count;
            for (uint32_t i = 0; i < count; ++i) rec.bytes[i] = r.peek(8 + i);
        }
    } else {
        rec.kind = OutRecord::Kind::Message;
        rec.message = r.peek_u32(4) & 0xFFFFFF;
    }
    r.skip(length);
    return rec;
}

// The length of the input record at the reader, 0 when it is not all there yet.
inline uint32_t in_record_length(const RingReader& r) {
    if (r.available() < 8) return 0;
    uint32_t length = 8;
    const uint32_t message = r.peek_u32(4);
    if ((message & 0xFF) == 0xF0) length += message >> 16;
    return length <= r.available() ? length : 0;
}

}  // namespace keldm
