/*
 * Turns accelerator tables into their byte payload and back, refusing flag bits outside
 * AccelFlag::All in both directions.
 */
#include "platform/res/accelerators.h"

#include "platform/res/byte_codec.h"

namespace plat::res {

namespace {
constexpr size_t kAccelBytes = 8;
}

std::optional<std::vector<uint8_t>> encode_accelerators(const std::vector<Accelerator>& table) {
    ByteWriter w;
    w.u32(static_cast<uint32_t>(table.size()));
    for (const Accelerator& a : table) {
        if (a.flags & ~AccelFlag::All) return std::nullopt;
        w.u16(a.flags);
        w.u16(a.key);
        w.u16(a.command);
        w.u16(0);
    }
    return w.take();
}

std::optional<std::vector<Accelerator>> decode_accelerators(std::span<const uint8_t> data) {
    ByteReader r(data);
    uint32_t count = r.u32();
    // Compared in 64 bits, as a count of 0x20000001 times 8 would wrap to 8 in 32. Checking before
    // the table is allocated keeps its size in line with the data: 2 entries need exactly 16 more
    // bytes.
    if (!r.ok() || r.remaining() != uint64_t(count) * kAccelBytes) return std::nullopt;
    std::vector<Accelerator> table(count);
    for (Accelerator& a : table) {
        a.flags = r.u16();
        a.key = r.u16();
        a.command = r.u16();
        if (r.u16() != 0 || (a.flags & ~AccelFlag::All)) return std::nullopt;
    }
    return table;
}

// An absent entry and a malformed one both give nullopt.
std::optional<std::vector<Accelerator>> load_accelerators(const Container& c, const ResName& name, uint16_t lang) {
    const Entry* e = c.find(ResType::Accelerator, name, lang);
    return e ? decode_accelerators(e->data) : std::nullopt;
}

}  // namespace plat::res
