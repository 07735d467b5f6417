/*
 * Reads and writes little-endian numbers, length-prefixed text and names that may be numbers. A
 * failed read clears ok_, after which these reads return zero or empty without advancing, so a
 * caller can read several fields and test ok() once.
 */
#include "platform/res/byte_codec.h"

namespace plat::res {

uint8_t ByteReader::u8() {
    if (!ok_ || remaining() < 1) return ok_ = false, 0;
    return data_[pos_++];
}

uint16_t ByteReader::u16() {
    if (!ok_ || remaining() < 2) return ok_ = false, 0;
    uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
}

uint32_t ByteReader::u32() {
    uint32_t lo = u16();
    uint32_t hi = u16();
    // With 2 or 3 bytes left, the low half is consumed before the high half fails.
    return ok_ ? lo | hi << 16 : 0;
}

std::span<const uint8_t> ByteReader::bytes(size_t n) {
    if (!ok_ || remaining() < n) return ok_ = false, std::span<const uint8_t>();
    std::span<const uint8_t> s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

std::string_view ByteReader::text() {
    uint16_t len = u16();
    if (len == 0xFFFF) return ok_ = false, std::string_view();
    std::span<const uint8_t> b = bytes(len);
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

ResName ByteReader::name_or_number() {
    if (!ok_ || remaining() < 2) return ok_ = false, ResName();
    // Only peeked at: if it is not the number mark, these two bytes are the length that text()
    // reads.
    if (data_[pos_] == 0xFF && data_[pos_ + 1] == 0xFF) {
        pos_ += 2;
        return ResName(u16());
    }
    return ResName(text());
}

void ByteWriter::u16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
}

bool ByteWriter::text(std::string_view s) {
    // Length 0xFFFF marks a number, so text stops at 65534 bytes.
    if (s.size() >= 0xFFFF) return false;
    u16(static_cast<uint16_t>(s.size()));
    bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    return true;
}

bool ByteWriter::name_or_number(const ResName& n) {
    if (!n.is_number()) return text(n.text());
    u16(0xFFFF);
    u16(n.number());
    return true;
}

}  // namespace plat::res
