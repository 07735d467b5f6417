#pragma once
// Little-endian field readers and writers for the resource payloads. The reader never reads
// past its span: a read beyond the end marks it failed and answers zeros, so a decoder checks
// ok() once at the end instead of after every field.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

    bool ok() const { return ok_; }
    bool at_end() const { return pos_ == data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }
    void fail() { ok_ = false; }

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int16_t i16() { return static_cast<int16_t>(u16()); }
    std::span<const uint8_t> bytes(size_t n);
    // A text as u16 length + bytes.
    std::string_view text();
    // A number or a text: u16 0xFFFF + u16 number, or a text as above.
    ResName name_or_number();

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // False when the text is 0xFFFF bytes or longer; the text is then not written.
    bool text(std::string_view s);
    bool name_or_number(const ResName& n);
    size_t size() const { return out_.size(); }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

}  // namespace plat::res
